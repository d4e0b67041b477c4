/*
 * Computes barycentric coordinates in two ways. The safe functions take them from a closest-point
 * search, so they stay within the element and accept degenerate ones. The plain functions build a
 * frame from the vertices, refuse a degenerate one, then divide the frame's weights by its scale,
 * which lets coordinates go negative outside.
 */
#include <kernova/basic/exception.h>
#include <kernova/geometry/barycentric.h>
#include <kernova/geometry/detail/element_frame.h>
#include <kernova/geometry/distance.h>

namespace quarn
{
    template< index_t dimension >
    std::array< double, 2 > safe_segment_barycentric_coordinates(
      const Point< dimension >& point,
      const Segment< dimension >& segment )
    {
        // Only the coordinates of the search result are kept; its clamping and degenerate handling
        // carry over unchanged.
        return detail::point_segment_closest( point, segment ).coordinates;
    }

    template< index_t dimension >
    std::array< double, 3 > safe_triangle_barycentric_coordinates(
      const Point< dimension >& point,
      const Triangle< dimension >& triangle )
    {
        return detail::point_triangle_closest( point, triangle ).coordinates;
    }

    std::array< double, 4 > safe_tetrahedron_barycentric_coordinates(
      const Point< 3 >& point,
      const Tetrahedron& tetrahedron )
    {
        return detail::point_tetrahedron_closest( point, tetrahedron )
          .coordinates;
    }

    template< index_t dimension >
    std::array< double, 3 > triangle_barycentric_coordinates(
      const Point< dimension >& point,
      const Triangle< dimension >& triangle )
    {
        const auto& vertices = triangle.vertices();
        // Vertex order is kept, so result[i] belongs to vertices[i].
        const detail::TriangleFrame< dimension > frame{ vertices[0].get(),
                                                        vertices[1].get(),
                                                        vertices[2].get() };
        // Has to come before the division below, whose divisor vanishes when the triangle has no
        // area.
        if ( frame.is_degenerate() )
        {
            throw KernovaException(
              "[triangle_barycentric_coordinates] Triangle is degenerated" );
        }
        auto result = frame.weights( point );
        for ( auto& coordinate : result )
        {
            // Brings the weights to a sum of 1.
            coordinate /= frame.area_norm2;
        }
        return result;
    }

    std::array< double, 4 > tetrahedron_barycentric_coordinates(
      const Point< 3 >& point,
      const Tetrahedron& tetrahedron )
    {
        const auto& vertices = tetrahedron.vertices();
        // The frame is given the addresses of the vertices, not copies, so the tetrahedron must
        // outlive it, as this parameter does.
        const detail::TetrahedronFrame frame{ { &vertices[0].get(),
                                                &vertices[1].get(),
                                                &vertices[2].get(),
                                                &vertices[3].get() } };
        if ( frame.is_degenerate() )
        {
            throw KernovaException( "[tetrahedron_barycentric_coordinates] "
                                    "Tetrahedron is degenerated" );
        }
        auto result = frame.weights( point );
        for ( auto& coordinate : result )
        {
            // The divisor is used with its sign, not as an absolute value, so the result does not
            // depend on the order in which the vertices turn.
            coordinate /= frame.determinant;
        }
        return result;
    }

    // The template bodies are in this source file, so other files can link only against the
    // instantiations listed here. Another dimension, or a new template function, needs its own
    // entry.
    template std::array< double, 2 > safe_segment_barycentric_coordinates(
      const Point< 2 >&,
      const Segment< 2 >& );
    template std::array< double, 2 > safe_segment_barycentric_coordinates(
      const Point< 3 >&,
      const Segment< 3 >& );
    template std::array< double, 3 > safe_triangle_barycentric_coordinates(
      const Point< 2 >&,
      const Triangle< 2 >& );
    template std::array< double, 3 > safe_triangle_barycentric_coordinates(
      const Point< 3 >&,
      const Triangle< 3 >& );
    template std::array< double, 3 > triangle_barycentric_coordinates(
      const Point< 2 >&,
      const Triangle< 2 >& );
    template std::array< double, 3 > triangle_barycentric_coordinates(
      const Point< 3 >&,
      const Triangle< 3 >& );
} // namespace quarn
