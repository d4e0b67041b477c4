/*
 * Cuts a triangulated surface along a path given as records, each a vertex of the mesh or a point
 * where the path crosses a polygon edge. Vertex records are linked first, then the crossings are
 * split from last to first, and each new vertex is joined to its neighbours on the path. All steps
 * write to one shared state: the path's vertices, the edges with their origins and an on-path
 * flag, and the side of the cut each triangle lies on. The finishing pass turns this state into
 * the resulting info, and refused operations are thrown only after it, so the exception carries
 * that info too.
 */
#include <common/cutter/detail/surface_cut_state.h>
#include <common/cutter/surface_cut_path.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <common/modifier/triangulated_surface_validity.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <optional>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    using quarn::PolygonVertex;

    // Performs one cut. It keeps references to the surface and the buffers and a view of the
    // records, so these must outlive it.
    template< index_t dimension >
    class SurfaceCut
    {
        using State = quarn::detail::SurfaceCutState< dimension >;
        using Modifier = quarn::TriangulatedSurfaceModifier< dimension >;
        using SplitInfo = typename Modifier::SplitPolygonEdgeInfo;
        using SideInfo = typename Modifier::SplitEdgeSideInfo;

    public:
        SurfaceCut(
          const quarn::TriangulatedSurface< dimension >& surface,
          Modifier& modifier,
          index_t begin,
          index_t end,
          absl::Span< const quarn::GeometricSurfacePath< dimension > > cuts,
          quarn::detail::SurfaceCutBuffers< dimension >& buffers )
          : state_( surface, modifier, buffers )
          , surface_( surface )
          , begin_( begin )
          , end_( end )
          , cuts_( cuts )
        {
            // Checked before the first split, so bad input throws while the mesh is still
            // untouched.
            check_input();
        }

        /// Leaves the information in the buffers.
        void run()
        {
            const auto nb_cuts = cuts_.size();
            // A single record leaves nothing to link or split, so even the finishing pass is
            // skipped.
            if ( nb_cuts == 1 )
            {
                return;
            }
            auto& vertices = state_.info.vertices;
            // With two records the path is one existing edge. Only begin and end are used here,
            // and the records themselves are not read.
            if ( nb_cuts == 2 )
            {
                vertices = { { begin_, { begin_ } }, { end_, { end_ } } };
                state_.record_cut_edge( begin_, end_ );
            }
            else
            {
                // NO_ID marks an entry that has no vertex yet. It stays on a crossing whose split
                // is refused, and the link methods test for it.
                vertices.assign( nb_cuts, { NO_ID, {} } );
                reserve();
                link_vertex_records();
                // Going backwards means that the vertex of record i + 1 exists, unless it was
                // refused, when record i is linked forward to it. The condition compares before it
                // decrements, so an unsigned index is enough: 3 records give 2, 1, 0.
                for ( auto i = nb_cuts; i-- > 0; )
                {
                    if ( !cuts_[i].is_vertex() )
                    {
                        split_crossing( i );
                    }
                }
            }
            quarn::detail::finish_surface_cut( state_ );
            state_.throw_if_refused();
        }

    private:
        void check_input() const
        {
            // Compares addresses, not contents: splits go through the modifier while lookups read
            // this surface, so an equal copy would not show the splits.
            if ( &surface_ != &state_.modifier.surface() )
            {
                throw quarn::KernovaException(
                  "[cut_along_path] The surface must be the modifier's "
                  "surface" );
            }
            const auto nb_vertices = surface_.nb_vertices();
            for ( const auto vertex : { begin_, end_ } )
            {
                if ( vertex >= nb_vertices )
                {
                    throw quarn::KernovaException( "[cut_along_path] Vertex ",
                                                   vertex,
                                                   " is out of range (",
                                                   nb_vertices,
                                                   " vertices)" );
                }
            }
            for ( const auto& cut : cuts_ )
            {
                // A vertex record is judged by its vertex alone. A crossing needs an existing
                // polygon and a local edge of 0, 1 or 2.
                if ( cut.is_vertex()
                       ? cut.vertex >= nb_vertices
                       : cut.edge.polygon_id >= surface_.nb_polygons() ||
                           cut.edge.edge_id >= 3 )
                {
                    throw quarn::KernovaException(
                      "[cut_along_path] A cut record names vertex ",
                      cut.vertex,
                      ", polygon ",
                      cut.edge.polygon_id,
                      " local edge ",
                      static_cast< int >( cut.edge.edge_id ),
                      ": a vertex or a polygon edge of the surface is "
                      "needed" );
                }
            }
        }

        /// Room for the records the cut makes: a split makes four
        /// triangles of three new polygon edges each; two vertex records in
        /// a row add the one or two polygon edges between them.
        void reserve()
        {
            std::size_t nb_crossings{ 0 };
            std::size_t nb_links{ 0 };
            for ( std::size_t i = 0; i < cuts_.size(); ++i )
            {
                if ( !cuts_[i].is_vertex() )
                {
                    ++nb_crossings;
                }
                else if ( i > 0 && cuts_[i - 1].is_vertex() )
                {
                    ++nb_links;
                }
            }
            // For the records vertex, crossing, crossing, vertex, vertex there are 2 crossings and
            // 1 link, which reserves 12 * 2 + 2 = 26 edges, 4 * 2 + 2 = 10 sides and 4 * 2 = 8
            // polygons.
            state_.edges.reserve( 12 * nb_crossings + 2 * nb_links );
            state_.sides.reserve( 4 * nb_crossings + 2 * nb_links );
            state_.info.polygons.reserve( 4 * nb_crossings );
        }

        // The mesh vertex of record i, or NO_ID while its crossing is not split or after its split
        // was refused.
        index_t new_vertex( std::size_t i ) const
        {
            return state_.info.vertices[i].new_element;
        }

        // Fills the entries of the vertex records, each mapped to itself, before any split,
        // because split_crossing looks at the entries on both sides of a crossing. Two vertex
        // records in a row are linked here, as no split will do it.
        void link_vertex_records()
        {
            for ( std::size_t i = 0; i < cuts_.size(); ++i )
            {
                const auto vertex = cuts_[i].vertex;
                if ( vertex == NO_ID )
                {
                    continue;
                }
                state_.info.vertices[i] = { vertex, { vertex } };
                if ( i > 0 && cuts_[i - 1].is_vertex() )
                {
                    state_.record_cut_edge( new_vertex( i - 1 ), vertex );
                }
            }
        }

        // The corner facing the edge: local edge 0 runs from corner 0 to corner 1, so the corner
        // before its start is corner 2.
        index_t corner_before( const PolygonEdge& edge ) const
        {
            return surface_.polygon_vertex(
              surface_.previous_polygon_vertex( PolygonVertex{ edge } ) );
        }

        /// The corner the cut goes to after the crossing: across the edge
        /// through the current adjacency when outgoing, else in the edge's
        /// own triangle as stored.
        std::optional< index_t > apex_ahead(
          const quarn::GeometricSurfacePath< dimension >& cut ) const
        {
            if ( !cut.outgoing )
            {
                return corner_before( cut.edge );
            }
            if ( const auto adjacent =
                   surface_.polygon_adjacent_edge( cut.edge ) )
            {
                return corner_before( adjacent.value() );
            }
            // On a border there is no triangle across. The empty result equals no vertex, so
            // link_forward falls back on its lookup.
            return std::nullopt;
        }

        /// The crossed edge in the current mesh: a later split may have
        /// replaced its triangle.
        PolygonEdge current_edge( const PolygonEdge& edge ) const
        {
            if ( state_.modifier.is_triangle_active( edge.polygon_id ) )
            {
                return edge;
            }
            // The corners of a deactivated triangle are still read here, so this relies on the
            // modifier leaving them in place. The lookup is directed, so the edge found runs the
            // same way as the recorded one.
            const auto vertices = surface_.polygon_edge_vertices( edge );
            const auto current =
              surface_.polygon_edge_from_vertices( vertices[0], vertices[1] );
            // If neither end pair nor direction is found any more, the edge itself has been split,
            // which happens when a second record crosses it.
            if ( !current )
            {
                throw quarn::KernovaException(
                  "[cut_along_path] No polygon edge runs from vertex ",
                  vertices[0],
                  " to vertex ",
                  vertices[1],
                  " any more: the cut records cross it twice" );
            }
            return current.value();
        }

        // Splits the edge of record i and links the new vertex to its neighbours. The corner ahead
        // is read before the split, which changes the adjacency. The split is recorded before the
        // linking, because recording marks the new edges off the path and sets default sides,
        // which the link methods then correct.
        void split_crossing( std::size_t i )
        {
            const auto& cut = cuts_[i];
            const auto apex = apex_ahead( cut );
            const auto edge = current_edge( cut.edge );
            // A refused crossing is noted and skipped rather than thrown at once, so that one
            // exception can report the refusals of the whole path.
            if ( !quarn::is_split_edge_valid( surface_, edge, cut.point ) )
            {
                state_.invalid_splits.push_back( { cut.point, edge } );
                return;
            }
            const auto split = state_.modifier.split_edge( edge, cut.point );
            const auto vertex = split.new_vertex;
            // The vertex did not exist before the cut, so NO_ID stands as its old element.
            state_.info.vertices[i] = { vertex, { NO_ID } };
            record_split( split );
            link_forward( i, split, apex );
            link_backward( i, split, edge );
        }

        // Registers what a split made, every edge off the path at first. Edges inside the old
        // triangles have no origin and get an empty one, while the others keep the edge they come
        // from. The sides set here fit a cut that leaves across the edge; link_forward exchanges
        // them when it goes the other way.
        void record_split( const SplitInfo& split )
        {
            auto& edges = state_.edges;
            for ( const auto* side : { &split.start_side, &split.end_side } )
            {
                for ( const auto& edge : side->new_polygon_edges )
                {
                    edges.add( edge, PolygonEdge{}, true );
                }
                for ( const auto* mappings : { &side->split_polygon_edges,
                                               &side->outer_polygon_edges } )
                {
                    for ( const auto& mapping : *mappings )
                    {
                        edges.add(
                          mapping.new_element, mapping.old_element, true );
                    }
                }
            }
            add_polygons( split.start_side, State::BACKWARD );
            add_polygons( split.end_side, State::FORWARD );
        }

        void add_polygons( const SideInfo& side, std::uint8_t value )
        {
            for ( const auto& mapping : side.polygons )
            {
                state_.info.polygons.push_back( mapping );
                state_.sides.insert_or_assign( mapping.new_element, value );
            }
        }

        // Changes the sides only. Using add_polygons for this would list the same polygon mappings
        // twice in the info.
        void set_sides( const SideInfo& side, std::uint8_t value )
        {
            for ( const auto& mapping : side.polygons )
            {
                state_.sides.insert_or_assign( mapping.new_element, value );
            }
        }

        /// Puts entry `entry` of both sides' new edges on the cut.
        bool put_new_edges_on_path( const SplitInfo& split, std::size_t entry )
        {
            const auto& start = split.start_side.new_polygon_edges;
            const auto& end = split.end_side.new_polygon_edges;
            // Entry 0 belongs to the triangle of the split edge and entry 1 to the one across.
            // Both lists are checked before either flag changes, so on false nothing has been
            // modified and the caller can look the edge up instead.
            if ( entry >= start.size() || entry >= end.size() )
            {
                return false;
            }
            state_.edges.set_off_path( start[entry], false );
            state_.edges.set_off_path( end[entry], false );
            return true;
        }

        // Puts the edge from the new vertex to the next record on the path. When the next vertex
        // is the corner ahead, the split has already made that edge and only its flags change;
        // otherwise it is looked up in the mesh.
        void link_forward( std::size_t i,
                           const SplitInfo& split,
                           const std::optional< index_t >& apex )
        {
            // The last record has no successor, and a refused one has no vertex to link to.
            if ( i + 1 >= cuts_.size() || new_vertex( i + 1 ) == NO_ID )
            {
                return;
            }
            const auto next = new_vertex( i + 1 );
            const auto outgoing = cuts_[i].outgoing;
            if ( apex == next &&
                 put_new_edges_on_path( split, outgoing ? 1 : 0 ) )
            {
                // Here the cut continues inside the edge's own triangle, against the direction the
                // default sides assume, so left and right trade places.
                if ( !outgoing )
                {
                    set_sides( split.start_side, State::FORWARD );
                    set_sides( split.end_side, State::BACKWARD );
                }
                return;
            }
            state_.record_cut_edge( split.new_vertex, next );
        }

        // Links the new vertex to a vertex record just before it. A crossing there is not split
        // yet and will make the link itself through its own link_forward.
        void link_backward( std::size_t i,
                            const SplitInfo& split,
                            const PolygonEdge& edge )
        {
            if ( i == 0 || !cuts_[i - 1].is_vertex() ||
                 new_vertex( i - 1 ) == NO_ID )
            {
                return;
            }
            const auto previous = new_vertex( i - 1 );
            // When the cut enters through the edge's own triangle, the split has already joined
            // the previous corner to the new vertex. The sides from record_split hold, since
            // link_forward exchanges them only for a crossing that is not outgoing.
            if ( cuts_[i].outgoing && previous == corner_before( edge ) &&
                 put_new_edges_on_path( split, 0 ) )
            {
                return;
            }
            // The order is that of the cut, previous vertex first, because it decides which
            // triangle counts as forward.
            state_.record_cut_edge( previous, split.new_vertex );
        }

    private:
        State state_;
        const quarn::TriangulatedSurface< dimension >& surface_;
        index_t begin_;
        index_t end_;
        absl::Span< const quarn::GeometricSurfacePath< dimension > > cuts_;
    };
} // namespace

namespace quarn
{
    template< index_t dimension >
    SurfaceCutPathException< dimension >::SurfaceCutPathException()
      : KernovaException( "Invalid operation in cut_along_path on surface" )
    {
    }

    template< index_t dimension >
    SurfaceCutWorkspace< dimension >::SurfaceCutWorkspace()
      : buffers_( std::make_unique< detail::SurfaceCutBuffers< dimension > >() )
    {
    }

    // Defined here, where the buffers are a complete type, as the unique_ptr needs that to delete
    // them.
    template< index_t dimension >
    SurfaceCutWorkspace< dimension >::~SurfaceCutWorkspace() = default;

    template< index_t dimension >
    void SurfaceCutWorkspace< dimension >::set_off_cut_filter(
      OffCutFilter accepts,
      const void* context )
    {
        // Only the pointer to the context is stored, so the context must stay alive for the cuts
        // that use the filter. With a null filter, the finishing pass lists the off-cut edges of
        // active triangles without asking. With one set, an edge that has no real origin is left
        // out.
        buffers_->off_cut_filter = accepts;
        buffers_->off_cut_context = context;
    }

    // The source loses its buffers to the new workspace and holds a null pointer afterwards.
    template< index_t dimension >
    SurfaceCutWorkspace< dimension >::SurfaceCutWorkspace(
      SurfaceCutWorkspace&& ) noexcept = default;

    template< index_t dimension >
    SurfaceCutWorkspace< dimension >& SurfaceCutWorkspace< dimension >::operator=(
      SurfaceCutWorkspace&& ) noexcept = default;

    template< index_t dimension >
    SurfaceCutPathInfo< dimension > cut_along_path(
      const TriangulatedSurface< dimension >& surface,
      TriangulatedSurfaceModifier< dimension >& modifier,
      index_t begin,
      index_t end,
      absl::Span< const GeometricSurfacePath< dimension > > cuts )
    {
        detail::SurfaceCutBuffers< dimension > buffers;
        SurfaceCut< dimension >{ surface, modifier, begin, end, cuts, buffers }
          .run();
        // The info is a member of a local object, so without the explicit move it would be copied.
        return std::move( buffers.info );
    }

    template< index_t dimension >
    const SurfaceCutPathInfo< dimension >& cut_along_path(
      const TriangulatedSurface< dimension >& surface,
      TriangulatedSurfaceModifier< dimension >& modifier,
      index_t begin,
      index_t end,
      absl::Span< const GeometricSurfacePath< dimension > > cuts,
      SurfaceCutWorkspace< dimension >& workspace )
    {
        auto& buffers = workspace.buffers();
        SurfaceCut< dimension >{ surface, modifier, begin, end, cuts, buffers }
          .run();
        // The reference points into the workspace: it ends with it, and a later cut through the
        // same workspace writes to the same info.
        return buffers.info;
    }

    SurfaceCutPathInfo< 2 > cut_along_path(
      const TriangulatedSurface< 2 >& surface,
      TriangulatedSurfaceModifier< 2 >& modifier,
      index_t begin,
      index_t end )
    {
        const auto path =
          SurfaceSegmentFinder2D{ surface, begin, end }.find_path();
        const auto cuts = determine_cuts( surface, begin, end, path );
        // Naming the dimension selects the template and lets the cuts convert to the span, which
        // deduction would not do.
        return cut_along_path< 2 >( surface, modifier, begin, end, cuts );
    }

    namespace detail
    {
        template< index_t dimension >
        void SurfaceCutState< dimension >::put_on_path( const PolygonEdge& edge,
                                                        std::uint8_t side )
        {
            edges.put_on_path( edge );
            sides.insert_or_assign( edge.polygon_id, side );
        }

        // Puts the edge between two vertices on the path, seen from both sides. With triangles {1,
        // 2, 3} and {2, 1, 4}, the call (1, 2) marks the first FORWARD and the second BACKWARD,
        // and (2, 1) does the reverse. On a border one of them is absent, and if no edge joins the
        // vertices nothing is recorded.
        template< index_t dimension >
        void SurfaceCutState< dimension >::record_cut_edge( index_t a,
                                                            index_t b )
        {
            if ( const auto edge = surface.polygon_edge_from_vertices( a, b ) )
            {
                put_on_path( edge.value(), FORWARD );
            }
            if ( const auto edge = surface.polygon_edge_from_vertices( b, a ) )
            {
                put_on_path( edge.value(), BACKWARD );
            }
        }

        template< index_t dimension >
        void SurfaceCutState< dimension >::throw_if_refused()
        {
            // Called after the finishing pass, which can add refused collapses to the refused
            // splits.
            if ( invalid_splits.empty() && invalid_collapses.empty() )
            {
                return;
            }
            SurfaceCutPathException< dimension > exception;
            exception.invalid_splits = std::move( invalid_splits );
            exception.invalid_collapses = std::move( invalid_collapses );
            // The info is moved into the exception, so after a throw the result must be read from
            // there and not from the buffers.
            exception.info = std::move( info );
            throw exception;
        }

        template struct SurfaceCutState< 2 >;
        template struct SurfaceCutState< 3 >;
    } // namespace detail

    // The templates are defined in this source file, so the dimensions 2 and 3 are instantiated
    // here for other sources to link against.
    template class SurfaceCutPathException< 2 >;
    template class SurfaceCutPathException< 3 >;
    template class SurfaceCutWorkspace< 2 >;
    template class SurfaceCutWorkspace< 3 >;
    template SurfaceCutPathInfo< 2 > cut_along_path(
      const TriangulatedSurface< 2 >&,
      TriangulatedSurfaceModifier< 2 >&,
      index_t,
      index_t,
      absl::Span< const GeometricSurfacePath< 2 > > );
    template SurfaceCutPathInfo< 3 > cut_along_path(
      const TriangulatedSurface< 3 >&,
      TriangulatedSurfaceModifier< 3 >&,
      index_t,
      index_t,
      absl::Span< const GeometricSurfacePath< 3 > > );
    template const SurfaceCutPathInfo< 2 >& cut_along_path(
      const TriangulatedSurface< 2 >&,
      TriangulatedSurfaceModifier< 2 >&,
      index_t,
      index_t,
      absl::Span< const GeometricSurfacePath< 2 > >,
      SurfaceCutWorkspace< 2 >& );
    template const SurfaceCutPathInfo< 3 >& cut_along_path(
      const TriangulatedSurface< 3 >&,
      TriangulatedSurfaceModifier< 3 >&,
      index_t,
      index_t,
      absl::Span< const GeometricSurfacePath< 3 > >,
      SurfaceCutWorkspace< 3 >& );
} // namespace quarn
