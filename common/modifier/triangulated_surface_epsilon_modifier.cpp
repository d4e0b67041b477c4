/*
 * Inserts a point in a triangle or on an edge, reusing an existing vertex when the point is close
 * enough to one. Both operations first check their target, then compare the point with the
 * target's vertices, and only without a match pass it on to the base class split. The result pairs
 * the split information with a position telling which case occurred; for a reused vertex, just the
 * vertex index is filled in and the mesh is unchanged.
 */
#include <common/modifier/detail/edit_checks.h>
#include <common/modifier/snapping_detection.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/triangulated_surface.h>

namespace
{
    /// Refuses, before any snapping, what the split would refuse.
    template< typename Modifier >
    void check_triangle( const Modifier& modifier,
                         std::string_view operation,
                         quarn::index_t triangle )
    {
        quarn::detail::check_edited_element(
          operation,
          "Triangle",
          "triangles",
          triangle,
          modifier.surface().nb_polygons(),
          [&modifier]( quarn::index_t t )
          { return modifier.is_triangle_active( t ); } );
    }

    // Relies on vertex0, vertex1 and vertex2 having consecutive values: local index 2 gives
    // vertex0 + 2, which is vertex2. The index must be local to a triangle or an edge, not a
    // surface vertex.
    quarn::POSITION vertex_position( quarn::local_index_t vertex )
    {
        return static_cast< quarn::POSITION >(
          static_cast< std::uint32_t >( quarn::POSITION::vertex0 ) + vertex );
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    TriangulatedSurfaceEpsilonModifier< dimension >::
      TriangulatedSurfaceEpsilonModifier(
        const TriangulatedSurface< dimension >& surface,
        TriangulatedSurfaceBuilder< dimension >& builder )
      : Base( surface, builder )
    {
    }

    template< index_t dimension >
    TriangulatedSurfaceEpsilonModifier< dimension >::
      TriangulatedSurfaceEpsilonModifier(
        TriangulatedSurfaceEpsilonModifier&& ) noexcept = default;

    template< index_t dimension >
    TriangulatedSurfaceEpsilonModifier< dimension >&
    TriangulatedSurfaceEpsilonModifier< dimension >::operator=(
      TriangulatedSurfaceEpsilonModifier&& ) noexcept = default;

    template< index_t dimension >
    TriangulatedSurfaceEpsilonModifier<
      dimension >::~TriangulatedSurfaceEpsilonModifier() = default;

    template< index_t dimension >
    auto
    TriangulatedSurfaceEpsilonModifier< dimension >::insert_point_in_triangle(
      index_t triangle,
      const Point< dimension >& point )
      -> std::pair< SplitTriangleInfo, POSITION >
    {
        // A snapped point returns without reaching split_triangle, so an inactive triangle would
        // otherwise yield a vertex as if it were part of the surface.
        check_triangle( *this,
                        "TriangulatedSurfaceEpsilonModifier::insert_point_in_"
                        "triangle",
                        triangle );
        const auto& surface = this->surface();
        // Tests whether a vertex was found, not its number, so local index 0 counts as a match.
        if ( const auto vertex =
               detail::snapping_detection( surface, triangle, point ) )
        {
            std::pair< SplitTriangleInfo, POSITION > snapped{
                {}, vertex_position( vertex.value() )
            };
            // Converts the local index to the surface's vertex index. The rest of the information
            // stays empty, which tells callers that no triangle was replaced.
            snapped.first.new_vertex =
              surface.polygon_vertex( { triangle, vertex.value() } );
            return snapped;
        }
        std::pair< SplitTriangleInfo, POSITION > split{ {}, POSITION::inside };
        split.first = this->split_triangle( triangle, point );
        return split;
    }

    template< index_t dimension >
    auto TriangulatedSurfaceEpsilonModifier< dimension >::insert_point_on_edge(
      const PolygonEdge& edge,
      const Point< dimension >& point )
      -> std::pair< SplitPolygonEdgeInfo, POSITION >
    {
        static constexpr auto OPERATION =
          "TriangulatedSurfaceEpsilonModifier::insert_point_on_edge";
        check_triangle( *this, OPERATION, edge.polygon_id );
        // Comes before the edge's vertices are read, and after the check on the triangle that the
        // edge belongs to.
        detail::check_triangle_edge( OPERATION, edge );
        const auto vertices = this->surface().polygon_edge_vertices( edge );
        for ( const local_index_t v : { 0, 1 } )
        {
            // The start is tested first, so it wins on an edge so short that the point matches
            // both ends.
            if ( this->surface().point( vertices[v] ).inexact_equal( point ) )
            {
                // The position is relative to the edge, not the triangle. On edge 1 of triangle
                // (4, 7, 9), which runs from 7 to 9, a point at 9 gives vertex1, although 9 is the
                // triangle's local vertex 2.
                std::pair< SplitPolygonEdgeInfo, POSITION > snapped{
                    {}, vertex_position( v )
                };
                snapped.first.new_vertex = vertices[v];
                return snapped;
            }
        }
        std::pair< SplitPolygonEdgeInfo, POSITION > split{ {},
                                                           POSITION::inside };
        split.first = this->split_edge( edge, point );
        return split;
    }

    // The definitions live in this source file, so only these two dimensions are available to
    // other code.
    template class TriangulatedSurfaceEpsilonModifier< 2 >;
    template class TriangulatedSurfaceEpsilonModifier< 3 >;
} // namespace quarn
