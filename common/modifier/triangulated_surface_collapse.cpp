/*
 * Collapses a surface edge, given either as a triangle's side or as an edge index, into a new
 * vertex. Both routes gather and check the triangles around the two ends first, then create the
 * vertex, interpolate its attributes and hand over to a single-use worker object. The worker
 * records the neighbourhood in its constructor, because later steps overwrite it; it then
 * re-points corners, joins the outer neighbours and reports which old elements became which new
 * ones. Removed triangles and edges are tagged inactive here, not erased, so the returned records
 * can still name them by index.
 */
#include <absl/container/flat_hash_set.h>
#include <common/modifier/detail/triangulated_surface_modifier_impl.h>
#include <kernova/basic/exception.h>
#include <string_view>
#include <utility>

namespace quarn
{
    /// Merges the two vertices of a polygon edge into a new vertex and
    /// removes the one or two triangles of the edge.
    template< index_t dimension >
    class TriangulatedSurfaceModifier< dimension >::Impl::DoCollapseEdge
    {
        /// A removed triangle: its collapsed edge, its two side edges and
        /// their neighbours. The polygon index is NO_ID when absent.
        struct PolygonEdgeGroup
        {
            PolygonEdge edge;
            PolygonEdge next;
            PolygonEdge previous;
            // Empty when the side lies on the border. Both neighbours are stored as read before
            // the collapse, so they stay valid as a record while the adjacencies are being
            // rewritten.
            std::optional< PolygonEdge > next_adjacent;
            std::optional< PolygonEdge > previous_adjacent;
        };

    public:
        /// `around` holds the triangles around each end of the edge.
        DoCollapseEdge( Modifier& modifier,
                        Impl& impl,
                        const PolygonEdge& edge,
                        std::array< PolygonsAroundVertex, 2 > around )
          : modifier_( modifier )
          , impl_( impl )
          , surface_( impl.surface_ )
          , vertices_( surface_.polygon_edge_vertices( edge ) )
          , around_( std::move( around ) )
        {
            // Each end is erased from the other's ring below, so the later pass over the ring
            // edges never meets the collapsed edge. It has to be tagged here.
            impl_.tag_edge_inactive( edge );
            fill_group( first_, edge );
            if ( !surface_.is_edge_on_border( edge ) )
            {
                fill_group( second_,
                            surface_.polygon_adjacent_edge( edge ).value() );
            }
            // The rings are read from the triangles' current vertices, so they must be built
            // before any corner is re-pointed. Afterwards the triangles around an end would show
            // the new vertex in place of that end.
            if ( surface_.are_edges_enabled() )
            {
                for ( const local_index_t v : { 0, 1 } )
                {
                    auto& ring = rings_[v];
                    for ( const auto& corner : around_[v] )
                    {
                        const auto vertices =
                          surface_.polygon_vertices( corner.polygon_id );
                        for ( const auto vertex : vertices )
                        {
                            if ( vertex != vertices_[v] )
                            {
                                // Neighbouring triangles share a vertex, and the set keeps it
                                // once. With triangles (4, 7, 9) and (4, 9, 8) around end 4 of
                                // edge 4-7, the ring becomes {7, 9, 8}, and erasing the other end
                                // leaves {9, 8}.
                                ring.insert( vertex );
                            }
                        }
                    }
                    ring.erase( vertices_[1 - v] );
                }
            }
        }

        // Variant for callers that work with triangle sides. The mappings come from the two
        // recorded groups alone, so they are available even when the surface has no edges enabled.
        CollapsePolygonEdgeInfo polygon_edge_collapse( index_t new_vertex )
        {
            CollapsePolygonEdgeInfo info;
            do_collapse( info, new_vertex );
            compute_polygon_edge_mappings( info );
            finish( info, new_vertex );
            return info;
        }

        CollapseEdgeInfo edge_collapse( index_t new_vertex )
        {
            CollapseEdgeInfo info;
            do_collapse( info, new_vertex );
            // Must follow do_collapse: this looks up edges leaving the new vertex, and there are
            // none until triangle corners have been moved to it.
            compute_edge_mappings( info, new_vertex );
            finish( info, new_vertex );
            return info;
        }

    private:
        void fill_group( PolygonEdgeGroup& group, const PolygonEdge& edge )
        {
            group.edge = edge;
            group.next = surface_.next_polygon_edge( edge );
            group.previous = surface_.previous_polygon_edge( edge );
            group.next_adjacent = surface_.polygon_adjacent_edge( group.next );
            group.previous_adjacent =
              surface_.polygon_adjacent_edge( group.previous );
        }

        // A group that was never filled keeps its default edge, whose polygon index is NO_ID. That
        // is the case when the collapsed edge is on the border.
        bool has_second_group() const
        {
            return second_.edge.polygon_id != NO_ID;
        }

        void do_collapse( SurfaceCollapseInfo& info, index_t new_vertex )
        {
            reassign_edge_vertices( info, new_vertex );
            // Both groups are updated before either triangle is tagged inactive. The search for
            // another triangle counts on this: it subtracts the corners of the removed triangles
            // from a use count that still includes them.
            update_adjacencies( first_, second_ );
            if ( has_second_group() )
            {
                update_adjacencies( second_, first_ );
            }
            impl_.tag_triangle_inactive( first_.edge.polygon_id );
            // The triangle of the edge passed in comes first and the one across it second. A
            // border edge yields a single entry.
            info.removed_polygons.push_back( first_.edge.polygon_id );
            if ( has_second_group() )
            {
                impl_.tag_triangle_inactive( second_.edge.polygon_id );
                info.removed_polygons.push_back( second_.edge.polygon_id );
            }
            info.vertex_mapping.new_element = new_vertex;
            info.vertex_mapping.old_elements = { vertices_[0], vertices_[1] };
        }

        void finish( const SurfaceCollapseInfo& info, index_t new_vertex )
        {
            if ( surface_.are_edges_enabled() )
            {
                process_one_ring_edges( new_vertex );
            }
            modifier_.set_updated_vertex( info.vertex_mapping );
        }

        /// Re-points every corner of both vertices, but those of the
        /// removed triangles, to the new vertex.
        void reassign_edge_vertices( SurfaceCollapseInfo& info,
                                     index_t new_vertex )
        {
            // The corners come from the lists gathered before the collapse, so dropping the vertex
            // links first does not disturb the walk.
            auto& builder = impl_.builder_;
            for ( const local_index_t v : { 0, 1 } )
            {
                builder.disassociate_polygon_vertex_to_vertex( vertices_[v] );
                for ( const auto& corner : around_[v] )
                {
                    // Removed triangles keep their old vertices, which the later steps still read
                    // to find the opposite vertex. Without a second triangle its index is NO_ID,
                    // which matches no corner.
                    if ( corner.polygon_id == first_.edge.polygon_id ||
                         corner.polygon_id == second_.edge.polygon_id )
                    {
                        continue;
                    }
                    // One use moves from the old end to the new vertex for each corner, which
                    // keeps the use counts in step with the corner written just below.
                    impl_.vertex_uses_.replace( TriangleUses{ impl_ },
                                                vertices_[v],
                                                new_vertex );
                    builder.set_polygon_vertex( corner, new_vertex );
                    info.moved_polygon_vertices.push_back( corner );
                }
            }
        }

        /// Glues the two outer neighbours of the removed triangle of group
        /// to each other and re-links the triangle's opposite vertex.
        void update_adjacencies( const PolygonEdgeGroup& group,
                                 const PolygonEdgeGroup& other )
        {
            auto& builder = impl_.builder_;
            // The next edge starts at the end of the collapsed one, so its second vertex is the
            // one facing the collapsed edge. In triangle (4, 7, 9) with edge 4-7 collapsed, the
            // next edge is 7-9 and the opposite vertex is 9.
            const auto opposite = surface_.polygon_edge_vertex( group.next, 1 );
            // Read before the link is dropped on the next line, as link_to_other_triangle may put
            // it back.
            const auto link = surface_.polygon_around_vertex( opposite );
            builder.disassociate_polygon_vertex_to_vertex( opposite );
            // With no neighbour on one side, the edge of the neighbour on the other side becomes a
            // border edge. With none on either side, this triangle offers no neighbour to link the
            // opposite vertex to, and a wider search is needed.
            if ( !group.next_adjacent )
            {
                if ( !group.previous_adjacent )
                {
                    link_to_other_triangle( opposite, link );
                    return;
                }
                builder.unset_polygon_adjacent(
                  group.previous_adjacent.value() );
                link_after( group.previous_adjacent.value(), opposite );
                return;
            }
            const auto& next_adjacent = group.next_adjacent.value();
            if ( !group.previous_adjacent )
            {
                builder.unset_polygon_adjacent( next_adjacent );
            }
            else
            {
                const auto& previous_adjacent = group.previous_adjacent.value();
                // Two triangles sharing an edge run along it in opposite directions. If the other
                // removed triangle lies across this one's previous side, it is entered through its
                // own next side, so the triangle beyond it is the one across its previous side.
                // The second call mirrors this.
                glue( next_adjacent,
                      previous_adjacent.polygon_id,
                      other.previous_adjacent,
                      other );
                glue( previous_adjacent,
                      next_adjacent.polygon_id,
                      other.next_adjacent,
                      other );
                link_after( previous_adjacent, opposite );
            }
            builder.associate_polygon_vertex_to_vertex(
              { next_adjacent.polygon_id, next_adjacent.edge_id }, opposite );
        }

        /// Makes edge adjacent to triangle, or, when that triangle is the
        /// other removed one, to the triangle across the other's side.
        void glue( const PolygonEdge& edge,
                   index_t triangle,
                   const std::optional< PolygonEdge >& other_side,
                   const PolygonEdgeGroup& other )
        {
            auto& builder = impl_.builder_;
            // Applies when the two removed triangles share a second side. If triangle 5 should be
            // glued to removed triangle 6, and 8 lies across the remaining side of 6, then 5 is
            // made adjacent to 8; with nothing there, its edge becomes a border. When there is no
            // other triangle, the index compared against is NO_ID and the test fails.
            if ( triangle == other.edge.polygon_id )
            {
                if ( !other_side )
                {
                    builder.unset_polygon_adjacent( edge );
                    return;
                }
                triangle = other_side->polygon_id;
            }
            builder.set_polygon_adjacent( edge, triangle );
        }

        /// Links vertex, whose removed triangle has no neighbour, to a
        /// triangle that still holds it (a vertex where fans meet): the one
        /// of its former link when that one stays, else the first found.
        void link_to_other_triangle( index_t vertex,
                                     const std::optional< PolygonVertex >& link )
        {
            // The two triangles are still active while this runs, so an activity test alone would
            // not exclude them.
            const auto is_removed = [this]( index_t triangle ) {
                return triangle == first_.edge.polygon_id ||
                       triangle == second_.edge.polygon_id;
            };
            if ( link && !is_removed( link->polygon_id ) )
            {
                impl_.builder_.associate_polygon_vertex_to_vertex( *link,
                                                                   vertex );
                return;
            }
            // Counts the corners of the removed triangles that hold the vertex, each comparison
            // adding 0 or 1.
            index_t removed_uses{ 0 };
            for ( const auto triangle :
                  { first_.edge.polygon_id, second_.edge.polygon_id } )
            {
                if ( triangle == NO_ID )
                {
                    continue;
                }
                for ( const local_index_t v : { 0, 1, 2 } )
                {
                    removed_uses +=
                      surface_.polygon_vertex( { triangle, v } ) == vertex;
                }
            }
            // Avoids scanning the whole surface when no other triangle can hold the vertex, and
            // leaves it unlinked. With a count of 1 and one removed corner, 1 <= 1 returns; with a
            // count of 3, two other uses remain and the scan goes ahead.
            if ( impl_.vertex_uses_.count( TriangleUses{ impl_ }, vertex )
                 <= removed_uses )
            {
                return;
            }
            // Linear in the number of triangles, stopping at the first match. It is reached only
            // for a vertex with no neighbour across either side and a former link that is missing
            // or in a removed triangle.
            for ( index_t triangle = 0; triangle < surface_.nb_polygons();
                  triangle++ )
            {
                if ( is_removed( triangle )
                     || !impl_.is_triangle_active( triangle ) )
                {
                    continue;
                }
                for ( const local_index_t v : { 0, 1, 2 } )
                {
                    if ( surface_.polygon_vertex( { triangle, v } ) == vertex )
                    {
                        impl_.builder_.associate_polygon_vertex_to_vertex(
                          { triangle, v }, vertex );
                        return;
                    }
                }
            }
        }

        /// Links vertex to the corner starting the edge after edge.
        void link_after( const PolygonEdge& edge, index_t vertex )
        {
            // The following edge starts where the given one ends, and an edge shares its local
            // index with its starting corner, so its edge_id serves as the corner's index.
            const auto following = surface_.next_polygon_edge( edge );
            impl_.builder_.associate_polygon_vertex_to_vertex(
              { following.polygon_id, following.edge_id }, vertex );
        }

        void compute_polygon_edge_mappings( CollapsePolygonEdgeInfo& info )
        {
            add_polygon_edge_mappings( info, first_ );
            if ( has_second_group() )
            {
                add_polygon_edge_mappings( info, second_ );
            }
        }

        static void add_polygon_edge_mappings( CollapsePolygonEdgeInfo& info,
                                               const PolygonEdgeGroup& group )
        {
            // Sides are paired by direction. In triangle (4, 7, 9) with 4-7 collapsed, the
            // neighbour across 7-9 holds 9-7 and the removed previous side is 9-4; both become 9
            // to the new vertex, so they share a record. The block below pairs the two running
            // towards 9. A side without a neighbour gives no record.
            if ( const auto& adjacent = group.next_adjacent )
            {
                info.polygon_edges.push_back(
                  { adjacent.value(), { adjacent.value(), group.previous } } );
            }
            if ( const auto& adjacent = group.previous_adjacent )
            {
                info.polygon_edges.push_back(
                  { adjacent.value(), { adjacent.value(), group.next } } );
            }
        }

        void compute_edge_mappings( CollapseEdgeInfo& info, index_t new_vertex )
        {
            if ( !surface_.are_edges_enabled() )
            {
                return;
            }
            const auto& edges = surface_.edges();
            for ( const local_index_t v : { 0, 1 } )
            {
                for ( const auto vertex : rings_[v] )
                {
                    // A ring vertex comes from a triangle around this end, so the two are joined
                    // by an edge and the lookup has a value. This relies on old edges remaining
                    // findable after the corners have moved.
                    const auto old_edge =
                      edges.edge_from_vertices( { vertices_[v], vertex } )
                        .value();
                    const auto new_edge =
                      edges.edge_from_vertices( { new_vertex, vertex } );
                    if ( !new_edge )
                    {
                        continue;
                    }
                    // The vertex facing a removed triangle belongs to both rings, so two old edges
                    // merge into one. Collapsing 4-7 with 9 opposite gives one record for the edge
                    // from the new vertex to 9, with 4-9 and 7-9 as old elements; a vertex in one
                    // ring only gives a record with one old edge.
                    const auto record = std::find_if(
                      info.edges.begin(),
                      info.edges.end(),
                      [&new_edge]( const auto& mapping )
                      { return mapping.new_element == new_edge.value(); } );
                    if ( record != info.edges.end() )
                    {
                        record->old_elements.push_back( old_edge );
                    }
                    else
                    {
                        info.edges.push_back(
                          { new_edge.value(), { old_edge } } );
                    }
                }
            }
        }

        /// Deactivates every old edge of the one rings and copies their
        /// assignable attributes onto the edges from the new vertex.
        void process_one_ring_edges( index_t new_vertex )
        {
            const auto& edges = surface_.edges();
            auto& manager = edges.edge_attribute_manager();
            // Without assignable attributes the loop still runs, because the old edges must be
            // tagged either way.
            const auto copy = manager.has_assignable_attributes();
            for ( const local_index_t v : { 0, 1 } )
            {
                for ( const auto vertex : rings_[v] )
                {
                    const auto old_edge =
                      edges.edge_from_vertices( { vertices_[v], vertex } )
                        .value();
                    impl_.tag_edge_inactive( old_edge );
                    if ( !copy )
                    {
                        continue;
                    }
                    // A removed triangle whose two sides were on the border
                    // leaves no edge from the new vertex to its apex.
                    if ( const auto new_edge =
                           edges.edge_from_vertices( { new_vertex, vertex } ) )
                    {
                        // For a vertex in both rings the new edge is assigned twice, and the value
                        // from the second end is the one that stays.
                        manager.assign_attribute_value( old_edge,
                                                        new_edge.value() );
                    }
                }
            }
        }

    private:
        Modifier& modifier_;
        Impl& impl_;
        // Read-only view of the mesh; changes go through the builder held by impl_. It is declared
        // before vertices_ because members are initialised in declaration order and that
        // initialiser reads it.
        const TriangulatedSurface< dimension >& surface_;
        // Start and end of the collapsed edge. around_ and rings_ use the same index, so position
        // 0 must mean the same end in all three.
        std::array< index_t, 2 > vertices_;
        std::array< PolygonsAroundVertex, 2 > around_;
        // Vertices sharing a triangle with each end, without the two ends themselves. Both sets
        // stay empty when edges are not enabled.
        std::array< absl::flat_hash_set< index_t >, 2 > rings_;
        PolygonEdgeGroup first_{ {}, {}, {}, {}, {} };
        PolygonEdgeGroup second_{ {}, {}, {}, {}, {} };
    };

    // Returns the triangles in the order of the given vertices, which the worker's indexing
    // depends on. Callers run it before creating the new vertex, so an edge rejected by the check
    // has not yet changed the surface.
    template< index_t dimension >
    std::array< PolygonsAroundVertex, 2 >
      TriangulatedSurfaceModifier< dimension >::Impl::collapse_edge_ends(
        std::string_view operation,
        const std::array< index_t, 2 >& edge_vertices )
    {
        std::array< PolygonsAroundVertex, 2 > around_ends{
            surface_.polygons_around_vertex( edge_vertices[0] ),
            surface_.polygons_around_vertex( edge_vertices[1] )
        };
        vertex_uses_.check_collapse_ends( TriangleUses{ *this },
                                          operation,
                                          "triangles",
                                          edge_vertices,
                                          around_ends );
        return around_ends;
    }

    // Lets a caller ask about the ends beforehand: it gathers the same triangles as
    // collapse_edge_ends but reports the result as a boolean, and it modifies nothing.
    template< index_t dimension >
    bool TriangulatedSurfaceModifier< dimension >::Impl::
      is_collapse_edge_end_pinched(
        const std::array< index_t, 2 >& edge_vertices )
    {
        const std::array< PolygonsAroundVertex, 2 > around_ends{
            surface_.polygons_around_vertex( edge_vertices[0] ),
            surface_.polygons_around_vertex( edge_vertices[1] )
        };
        return vertex_uses_
          .pinched_end( TriangleUses{ *this }, edge_vertices, around_ends )
          .has_value();
    }

    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::CollapsePolygonEdgeInfo
    TriangulatedSurfaceModifier< dimension >::Impl::collapse_edge(
      Modifier& modifier,
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        auto around = collapse_edge_ends( "TriangulatedSurfaceModifier::"
                                          "collapse_edge",
                                          surface_.polygon_edge_vertices( edge ) );
        const auto new_vertex = builder_.create_point( point );
        interpolate_vertex_attribute_from_edge( edge, new_vertex );
        DoCollapseEdge collapser{ modifier, *this, edge, std::move( around ) };
        return collapser.polygon_edge_collapse( new_vertex );
    }

    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::CollapseEdgeInfo
    TriangulatedSurfaceModifier< dimension >::Impl::collapse_edge(
      Modifier& modifier,
      index_t edge,
      const Point< dimension >& point )
    {
        const auto vertices = surface_.edges().edge_vertices( edge );
        auto polygon_edge =
          surface_.polygon_edge_from_vertices( vertices[0], vertices[1] );
        // An edge is stored without regard to direction, while a triangle's side has one. A border
        // edge has a side in one direction only: for vertices 3 and 5 the sole triangle may run 5
        // to 3, which the second lookup finds.
        if ( !polygon_edge )
        {
            polygon_edge =
              surface_.polygon_edge_from_vertices( vertices[1], vertices[0] );
        }
        // The ends are taken from the side that was found, not from the edge's own vertices, since
        // the two orders may differ and the worker reads its ends from that side. An edge with no
        // side in either direction makes value() throw before a point is created.
        auto around = collapse_edge_ends(
          "TriangulatedSurfaceModifier::collapse_edge",
          surface_.polygon_edge_vertices( polygon_edge.value() ) );
        const auto new_vertex = builder_.create_point( point );
        interpolate_vertex_attribute_from_edge(
          vertices[0], vertices[1], new_vertex );
        DoCollapseEdge collapser{
            modifier, *this, polygon_edge.value(), std::move( around )
        };
        return collapser.edge_collapse( new_vertex );
    }

// The member templates are defined in this source file, so other translation units can link to
// them only for the dimensions instantiated here. A new overload needs its own entry in the macro.
#define QUARN_INSTANTIATE_SURFACE_COLLAPSES( D )                               \
    template TriangulatedSurfaceModifier< D >::CollapsePolygonEdgeInfo         \
    TriangulatedSurfaceModifier< D >::Impl::collapse_edge(                     \
      TriangulatedSurfaceModifier< D >&,                                       \
      const PolygonEdge&,                                                      \
      const Point< D >& );                                                     \
    template TriangulatedSurfaceModifier< D >::CollapseEdgeInfo                \
    TriangulatedSurfaceModifier< D >::Impl::collapse_edge(                     \
      TriangulatedSurfaceModifier< D >&, index_t, const Point< D >& );          \
    template std::array< PolygonsAroundVertex, 2 >                             \
    TriangulatedSurfaceModifier< D >::Impl::collapse_edge_ends(                \
      std::string_view, const std::array< index_t, 2 >& );                     \
    template bool                                                              \
    TriangulatedSurfaceModifier< D >::Impl::is_collapse_edge_end_pinched(      \
      const std::array< index_t, 2 >& )

    QUARN_INSTANTIATE_SURFACE_COLLAPSES( 2 );
    QUARN_INSTANTIATE_SURFACE_COLLAPSES( 3 );
} // namespace quarn
