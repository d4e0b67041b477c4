/*
 * Splits a triangle at an inner point, or an edge together with the one or two triangles beside
 * it, by adding new triangles and flagging the old ones inactive. Both paths create the vertex and
 * interpolate its attributes, read the old neighbours, create the triangles, link them and copy
 * attributes from the elements they replace. The old triangles are not deleted, so the returned
 * mappings from new to old elements can still be looked up. Edge numbers carry the logic
 * throughout: edge e of a triangle runs from corner e to the following corner.
 */
#include <common/modifier/detail/adjacent_triangle_edge.h>
#include <common/modifier/detail/triangulated_surface_modifier_impl.h>

namespace
{
    // Wraps around the triangle: 0, 1, 2 give 1, 2, 0.
    quarn::local_index_t next( quarn::local_index_t v )
    {
        return static_cast< quarn::local_index_t >( ( v + 1 ) % 3 );
    }

    // Adding 2 steps back without passing through a negative number: 0 gives 2, where 0 - 1 would
    // not wrap to a valid corner.
    quarn::local_index_t previous( quarn::local_index_t v )
    {
        return static_cast< quarn::local_index_t >( ( v + 2 ) % 3 );
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::SplitTriangleInfo
    TriangulatedSurfaceModifier< dimension >::Impl::split_triangle(
      index_t triangle,
      const Point< dimension >& point )
    {
        // The vertex must exist before attribute values can be written for it.
        const auto new_vertex = builder_.create_point( point );
        interpolate_vertex_attribute_from_triangle( triangle, new_vertex );
        const auto vertices = surface_.polygon_vertices( triangle );
        // Read before any link changes, because the second loop redirects these neighbours to the
        // new triangles. An empty entry marks a border side.
        std::array< std::optional< PolygonEdge >, 3 > adjacents;
        for ( local_index_t e = 0; e < 3; ++e )
        {
            adjacents[e] =
              detail::adjacent_triangle_edge( surface_, { triangle, e } );
        }
        SplitTriangleInfo info;
        info.new_vertex = new_vertex;
        std::array< index_t, 3 > created;
        for ( local_index_t e = 0; e < 3; ++e )
        {
            // Edge 0 of each new triangle is the old side e. Edge 1 leads to the new vertex and
            // edge 2 comes back from it, and the numbers used below rely on this corner order.
            created[e] = builder_.create_triangle(
              { vertices[e], vertices[next( e )], new_vertex } );
            info.polygons.push_back( { created[e], triangle } );
            info.outer_polygon_edges.push_back(
              { PolygonEdge{ created[e], 0 }, PolygonEdge{ triangle, e } } );
            info.new_polygon_edges.push_back( { created[e], 1 } );
            info.new_polygon_edges.push_back( { created[e], 2 } );
        }
        // A separate loop, since linking needs the indices of all three triangles.
        for ( local_index_t e = 0; e < 3; ++e )
        {
            // Edge 1 of triangle e is the same segment as edge 2 of the following one. For e = 0
            // it joins corner 1 to the new vertex, as does edge 2 of triangle 1.
            builder_.set_polygon_adjacent( { created[e], 1 },
                                           created[next( e )] );
            builder_.set_polygon_adjacent( { created[e], 2 },
                                           created[previous( e )] );
            if ( const auto& adjacent = adjacents[e] )
            {
                set_adjacent( adjacent.value(), { created[e], 0 } );
            }
            else
            {
                builder_.unset_polygon_adjacent( { created[e], 0 } );
            }
        }
        tag_triangle_inactive( triangle );
        copy_polygon_attributes( info.polygons );
        return info;
    }

    /// Splits the one or two triangles of a polygon edge at a new vertex.
    template< index_t dimension >
    class TriangulatedSurfaceModifier< dimension >::Impl::DoSplitEdge
    {
        /// The two triangles replacing a split one: first the one on the
        /// split edge's end vertex, then the one on its start vertex.
        struct Halves
        {
            index_t end;
            index_t start;
        };

    public:
        // Reads the end vertices and the neighbour before any triangle is created. The member
        // initializers use surface_, so it must stay declared before vertices_ and adjacent_.
        DoSplitEdge( Impl& impl, const PolygonEdge& edge )
          : impl_( impl )
          , surface_( impl.surface_ )
          , edge_( edge )
          , vertices_( surface_.polygon_edge_vertices( edge ) )
          , adjacent_( detail::adjacent_triangle_edge( surface_, edge ) )
        {
        }

        // Splits the given triangle first, then its neighbour if there is one. Afterwards, entry 0
        // on each side comes from the given triangle and entry 1 from the neighbour; on a border
        // there is no entry 1.
        SplitPolygonEdgeInfo split( index_t new_vertex )
        {
            SplitPolygonEdgeInfo info;
            info.new_vertex = new_vertex;
            // The halves across the split edge do not exist yet, so NO_ID holds their place until
            // the neighbour is split.
            const auto halves =
              split_polygon_along_edge( edge_, new_vertex, { NO_ID, NO_ID } );
            // Corner 1 of the start half (s, v, o) is the new vertex, which links that vertex to
            // one of its triangles.
            impl_.builder_.associate_polygon_vertex_to_vertex(
              { halves.start, 1 }, new_vertex );
            record_start_half( info.start_side, halves.start, edge_ );
            record_end_half( info.end_side, halves.end, edge_ );
            if ( adjacent_ )
            {
                const auto& adjacent = adjacent_.value();
                const auto adjacent_triangle = adjacent.polygon_id;
                // The split edge runs the other way in the adjacent triangle:
                // its start half faces this end half, and the other way.
                const auto adjacent_halves = split_polygon_along_edge(
                  adjacent, new_vertex, { halves.end, halves.start } );
                auto& builder = impl_.builder_;
                // Replaces the NO_ID placeholders. For edge 4 -> 0 of a four-triangle grid, the
                // first halves are 4 (start) and 5 (end), the neighbour's are 6 and 7, and the
                // links are 4 with 7 and 5 with 6.
                builder.set_polygon_adjacent( { halves.start, 0 },
                                              adjacent_halves.end );
                builder.set_polygon_adjacent( { halves.end, 0 },
                                              adjacent_halves.start );
                fix_adjacencies( halves, adjacent_halves, adjacent_triangle );
                record_start_half(
                  info.end_side, adjacent_halves.start, adjacent );
                record_end_half(
                  info.start_side, adjacent_halves.end, adjacent );
            }
            // Runs after the triangles are created, because the edges to the new vertex must exist
            // before values can be assigned to them.
            copy_edge_attributes( new_vertex );
            impl_.copy_polygon_attributes( info.start_side.polygons,
                                           info.end_side.polygons );
            return info;
        }

    private:
        /// Replaces the triangle (s, n, o) of the edge s -> n by (s, v, o)
        /// and (v, n, o), created together with their adjacents; the halves'
        /// edges on the split edge join `split_adjacents` (start half first).
        Halves split_polygon_along_edge(
          const PolygonEdge& edge,
          index_t new_vertex,
          const std::array< index_t, 2 >& split_adjacents )
        {
            auto& builder = impl_.builder_;
            const auto triangle = edge.polygon_id;
            const auto start =
              surface_.polygon_vertex( { triangle, edge.edge_id } );
            const auto end =
              surface_.polygon_vertex( { triangle, next( edge.edge_id ) } );
            const auto opposite =
              surface_.polygon_vertex( { triangle, previous( edge.edge_id ) } );
            // Both outer neighbours are found before the new triangles exist, while they are still
            // linked to the old triangle.
            const auto end_adjacent = detail::adjacent_triangle_edge(
              surface_, { triangle, next( edge.edge_id ) } );
            const auto start_adjacent = detail::adjacent_triangle_edge(
              surface_, { triangle, previous( edge.edge_id ) } );
            const auto polygon_of = []( const std::optional< PolygonEdge >& e )
            { return e ? e->polygon_id : NO_ID; };
            // The halves name each other as neighbours on creation, so their indices are worked
            // out in advance. With 4 triangles stored, the start half is 4 and the end half is 5,
            // and the arrays below must list them in that order.
            const auto start_half = surface_.nb_polygons();
            const auto end_half = start_half + 1;
            const std::array< std::array< index_t, 3 >, 2 > vertices{ {
              { start, new_vertex, opposite },
              { new_vertex, end, opposite } } };
            // One entry per edge. The inner edge is number 1 in the start half and number 2 in the
            // end half, which is why the two rows differ in order.
            const std::array< std::array< index_t, 3 >, 2 > adjacents{ {
              { split_adjacents[0], end_half, polygon_of( start_adjacent ) },
              { split_adjacents[1], polygon_of( end_adjacent ), start_half } } };
            builder.create_triangles( vertices, adjacents );
            // Creation sets the link on the new triangles' side, so the outer neighbours still
            // have to be pointed at the halves.
            if ( end_adjacent )
            {
                builder.set_polygon_adjacent( end_adjacent.value(), end_half );
            }
            if ( start_adjacent )
            {
                builder.set_polygon_adjacent(
                  start_adjacent.value(), start_half );
            }
            impl_.tag_triangle_inactive( triangle );
            // The struct holds the end half first, the reverse of the order of creation.
            return { end_half, start_half };
        }

        /// Two triangles sharing more than the split edge: their other
        /// shared edge must join the new halves.
        void fix_adjacencies( const Halves& halves,
                              const Halves& adjacent_halves,
                              index_t adjacent_triangle )
        {
            auto& builder = impl_.builder_;
            // True if the outer edge of the start half still names the triangle that has just been
            // replaced. That edge runs o -> s and matches edge 1 of the neighbour's end half, so
            // both directions are linked.
            if ( surface_.polygon_adjacent( { halves.start, 2 } ) ==
                 adjacent_triangle )
            {
                builder.set_polygon_adjacent( { halves.start, 2 },
                                              adjacent_halves.end );
                builder.set_polygon_adjacent( { adjacent_halves.end, 1 },
                                              halves.start );
            }
            // The same for the edge n -> o of the end half, which matches edge 2 of the
            // neighbour's start half.
            if ( surface_.polygon_adjacent( { halves.end, 1 } ) ==
                 adjacent_triangle )
            {
                builder.set_polygon_adjacent( { halves.end, 1 },
                                              adjacent_halves.start );
                builder.set_polygon_adjacent( { adjacent_halves.start, 2 },
                                              halves.end );
            }
        }

        /// The half (s, v, o): inner edge 1, outer edge 2 taking over the
        /// split triangle's previous edge.
        void record_start_half( SplitEdgeSideInfo& side,
                                index_t half,
                                const PolygonEdge& split_edge )
        {
            record_half( side,
                         half,
                         1,
                         2,
                         split_edge,
                         { split_edge.polygon_id,
                           previous( split_edge.edge_id ) } );
        }

        /// The half (v, n, o): inner edge 2, outer edge 1 taking over the
        /// split triangle's next edge.
        void record_end_half( SplitEdgeSideInfo& side,
                              index_t half,
                              const PolygonEdge& split_edge )
        {
            record_half( side,
                         half,
                         2,
                         1,
                         split_edge,
                         { split_edge.polygon_id, next( split_edge.edge_id ) } );
        }

        // Edge 0 lies on the split edge in both kinds of half, so only the inner and outer numbers
        // are passed in. One entry goes to each list, so equal positions in the four lists
        // describe the same triangle.
        static void record_half( SplitEdgeSideInfo& side,
                                 index_t half,
                                 local_index_t inner_edge,
                                 local_index_t outer_edge,
                                 const PolygonEdge& split_edge,
                                 const PolygonEdge& old_outer_edge )
        {
            side.new_polygon_edges.push_back( { half, inner_edge } );
            side.split_polygon_edges.push_back(
              { PolygonEdge{ half, 0 }, split_edge } );
            side.outer_polygon_edges.push_back(
              { PolygonEdge{ half, outer_edge }, old_outer_edge } );
            side.polygons.push_back( { half, split_edge.polygon_id } );
        }

        // Gives both parts of the split edge the values of the whole edge. The edges towards the
        // opposite vertices replace nothing and are left alone.
        void copy_edge_attributes( index_t new_vertex )
        {
            if ( !surface_.are_edges_enabled() )
            {
                return;
            }
            const auto& edges = surface_.edges();
            auto& manager = edges.edge_attribute_manager();
            if ( !manager.has_assignable_attributes() )
            {
                return;
            }
            // The old edge can still be found here because its triangles are flagged inactive and
            // not deleted.
            const auto old_edge = edges.edge_from_vertices( vertices_ ).value();
            for ( const auto vertex : vertices_ )
            {
                manager.assign_attribute_value(
                  old_edge,
                  edges.edge_from_vertices( { vertex, new_vertex } ).value() );
            }
        }

    private:
        Impl& impl_;
        const TriangulatedSurface< dimension >& surface_;
        PolygonEdge edge_;
        std::array< index_t, 2 > vertices_;
        std::optional< PolygonEdge > adjacent_;
    };

    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::SplitPolygonEdgeInfo
    TriangulatedSurfaceModifier< dimension >::Impl::split_edge(
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        // The new vertex takes its values from the two ends of the edge, and the edge is flagged
        // before the splitter replaces its triangles.
        const auto new_vertex = builder_.create_point( point );
        interpolate_vertex_attribute_from_edge( edge, new_vertex );
        tag_edge_inactive( edge );
        DoSplitEdge splitter{ *this, edge };
        return splitter.split( new_vertex );
    }

// The member templates are defined in this source file, so other code can link to them only for
// the dimensions instantiated here. A new dimension needs its own line below.
#define QUARN_INSTANTIATE_SURFACE_SPLITS( D )                                  \
    template TriangulatedSurfaceModifier< D >::SplitTriangleInfo               \
    TriangulatedSurfaceModifier< D >::Impl::split_triangle(                    \
      index_t, const Point< D >& );                                            \
    template TriangulatedSurfaceModifier< D >::SplitPolygonEdgeInfo            \
    TriangulatedSurfaceModifier< D >::Impl::split_edge( const PolygonEdge&,    \
                                                        const Point< D >& )

    QUARN_INSTANTIATE_SURFACE_SPLITS( 2 );
    QUARN_INSTANTIATE_SURFACE_SPLITS( 3 );
} // namespace quarn
