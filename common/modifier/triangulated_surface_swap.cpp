/*
 * Swaps the edge shared by two triangles and moves single vertices of a triangulated surface,
 * writing through the modifier's builder. A swap first copies the edges, start vertices and
 * neighbours of both triangles, then creates two new triangles, links them together and to the old
 * neighbours, and tags the old pair inactive. A move interpolates the vertex's attributes in the
 * old triangles before the builder changes the point.
 */
#include <common/modifier/detail/nearest_element.h>
#include <common/modifier/detail/triangulated_surface_modifier_impl.h>
#include <kernova/geometry/distance.h>

namespace quarn
{
    /// Replaces the two triangles of an inner edge by the two triangles on
    /// the other diagonal of their quadrilateral.
    template< index_t dimension >
    class TriangulatedSurfaceModifier< dimension >::Impl::DoSwapEdge
    {
        // Values are read once in the constructor, so they still describe the old mesh while new
        // triangles and adjacencies are being written.
        struct PolygonEdgeData
        {
            PolygonEdgeData( const TriangulatedSurface< dimension >& surface,
                             const PolygonEdge& polygon_edge )
              : edge( polygon_edge )
              , vertex( surface.polygon_edge_vertex( polygon_edge, 0 ) )
              , adjacent( surface.polygon_adjacent_edge( polygon_edge ) )
            {
            }

            PolygonEdge edge;
            index_t vertex;
            std::optional< PolygonEdge > adjacent;
        };

        /// The previous, next and given edges of a triangle.
        struct PolygonData
        {
            PolygonData( const TriangulatedSurface< dimension >& surface,
                         const PolygonEdge& polygon_edge )
              : previous( surface,
                          surface.previous_polygon_edge( polygon_edge ) )
              , next( surface, surface.next_polygon_edge( polygon_edge ) )
              , edge( surface, polygon_edge )
            {
            }

            PolygonEdgeData previous;
            PolygonEdgeData next;
            PolygonEdgeData edge;
        };

    public:
        // The edge must have a neighbour: value() throws std::bad_optional_access on a border
        // edge, before anything in the mesh has changed.
        DoSwapEdge( Impl& impl, const PolygonEdge& edge )
          : impl_( impl )
          , first_( impl.surface_, edge )
          , second_( impl.surface_, first_.edge.adjacent.value() )
        {
        }

        SwapEdgeInfo swap()
        {
            auto& builder = impl_.builder_;
            // Take start = 0, end = 1, opposite = 2 and other_opposite = 3. The old triangles are
            // (0, 1, 2) and (1, 0, 3), the new ones (0, 3, 2) and (2, 3, 1), with the same
            // orientation.
            const auto start = first_.edge.vertex;
            const auto end = first_.next.vertex;
            const auto opposite = first_.previous.vertex;
            const auto other_opposite = second_.previous.vertex;
            const auto first_new =
              builder.create_triangle( { start, other_opposite, opposite } );
            const auto second_new =
              builder.create_triangle( { opposite, other_opposite, end } );
            // Local edge e starts at local vertex e, so edge 1 of the first triangle and edge 0 of
            // the second are the new diagonal seen from either side.
            impl_.set_adjacent( { first_new, 1 }, { second_new, 0 } );
            SwapEdgeInfo info;
            info.old_polygons = { first_.edge.edge.polygon_id,
                                  second_.edge.edge.polygon_id };
            info.new_polygons = { first_new, second_new };
            // Each new outer edge is paired with the old edge between the same vertices. In the
            // example above, edge 2 of (2, 3, 1) runs from 1 to 2, as first_.next did.
            info.outer_polygon_edges = {
                take_over( { second_new, 2 }, first_.next ),
                take_over( { first_new, 2 }, first_.previous ),
                take_over( { first_new, 0 }, second_.next ),
                take_over( { second_new, 1 }, second_.previous )
            };
            info.new_diagonal = { PolygonEdge{ first_new, 1 },
                                  PolygonEdge{ second_new, 0 } };
            info.old_diagonal = { first_.edge.edge, second_.edge.edge };
            // The old triangles go last, once their neighbours point to the new ones.
            impl_.tag_triangle_inactive( first_.edge.edge.polygon_id );
            impl_.tag_triangle_inactive( second_.edge.edge.polygon_id );
            return info;
        }

    private:
        /// The new edge takes the old edge's neighbour over, if any.
        Mapping< PolygonEdge > take_over( const PolygonEdge& new_edge,
                                          const PolygonEdgeData& old_edge )
        {
            if ( !old_edge.adjacent )
            {
                return { new_edge, PolygonEdge{} };
            }
            impl_.set_adjacent( old_edge.adjacent.value(), new_edge );
            return { new_edge, old_edge.edge };
        }

    private:
        Impl& impl_;
        // Must stay declared before second_: members are initialised in declaration order, and
        // second_ reads first_.edge.adjacent.
        PolygonData first_;
        PolygonData second_;
    };

    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::SwapEdgeInfo
    TriangulatedSurfaceModifier< dimension >::Impl::swap_edge(
      const PolygonEdge& edge )
    {
        DoSwapEdge swapper{ *this, edge };
        return swapper.swap();
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::move_point(
      index_t vertex,
      const Point< dimension >& point )
    {
        auto& manager = surface_.vertex_attribute_manager();
        if ( !surface_.is_vertex_isolated( vertex ) &&
             manager.has_interpolable_attributes() )
        {
            const auto best_triangle = detail::nearest_element(
              surface_.polygons_around_vertex( vertex ),
              []( const PolygonVertex& corner ) { return corner.polygon_id; },
              [&]( index_t triangle ) {
                  return point_triangle_distance(
                    point, surface_.triangle( triangle ) );
              } );
            if ( best_triangle != NO_ID )
            {
                // These weights need the old geometry, so set_point comes after. If the vertex
                // moved first, the point would coincide with a corner and the attributes would
                // keep their old values. A point halfway between the vertex and another corner
                // gives weights 0.5, 0.5 and 0.
                const auto lambdas = safe_triangle_barycentric_coordinates(
                  point, surface_.triangle( best_triangle ) );
                const auto vertices =
                  surface_.polygon_vertices( best_triangle );
                AttributeLinearInterpolation interpolation;
                interpolation.indices = { vertices[0],
                                          vertices[1],
                                          vertices[2] };
                interpolation.lambdas = { lambdas[0], lambdas[1], lambdas[2] };
                manager.interpolate_attribute_value( interpolation, vertex );
            }
        }
        builder_.set_point( vertex, point );
    }

// The templates are defined in a source file, so other translation units link against these
// explicit instantiations.
#define QUARN_INSTANTIATE_SURFACE_SWAP( D )                                    \
    template TriangulatedSurfaceModifier< D >::SwapEdgeInfo                    \
    TriangulatedSurfaceModifier< D >::Impl::swap_edge( const PolygonEdge& );   \
    template void TriangulatedSurfaceModifier< D >::Impl::move_point(          \
      index_t, const Point< D >& )

    QUARN_INSTANTIATE_SURFACE_SWAP( 2 );
    QUARN_INSTANTIATE_SURFACE_SWAP( 3 );
} // namespace quarn
