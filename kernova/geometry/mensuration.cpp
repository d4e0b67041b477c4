/*
 * Computes triangle areas from a frame built on the three vertices, and tetrahedron volumes from
 * the three edges leaving vertex 0.
 */
#include <cmath>
#include <kernova/geometry/detail/element_frame.h>
#include <kernova/geometry/mensuration.h>

namespace
{
    template< quarn::index_t dimension >
    quarn::detail::TriangleFrame< dimension > frame_of(
      const quarn::Triangle< dimension >& triangle )
    {
        const auto& vertices = triangle.vertices();
        return { vertices[0].get(), vertices[1].get(), vertices[2].get() };
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    double triangle_area( const Triangle< dimension >& triangle )
    {
        return 0.5 * std::sqrt( frame_of( triangle ).area_norm2 );
    }

    double triangle_signed_area( const Triangle< 2 >& triangle )
    {
        return 0.5 * frame_of( triangle ).area_vector;
    }

    double tetrahedron_signed_volume( const Tetrahedron& tetrahedron )
    {
        const auto& vertices = tetrahedron.vertices();
        const Vector< 3 > e1{ vertices[0].get(), vertices[1].get() };
        const Vector< 3 > e2{ vertices[0].get(), vertices[2].get() };
        const Vector< 3 > e3{ vertices[0].get(), vertices[3].get() };
        // The box spanned by the three edges has six times the volume. Edges of length 1 along x,
        // y and z give 1 / 6, and exchanging two vertices flips the sign.
        return e1.dot( e2.cross( e3 ) ) / 6;
    }

    double tetrahedron_volume( const Tetrahedron& tetrahedron )
    {
        return std::abs( tetrahedron_signed_volume( tetrahedron ) );
    }

    // The body is not in the header, so another dimension needs its own line here to link.
    template double triangle_area( const Triangle< 2 >& );
    template double triangle_area( const Triangle< 3 >& );
} // namespace quarn
