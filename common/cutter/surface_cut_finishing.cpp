#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <common/cutter/detail/path_loops.h>
#include <common/cutter/detail/surface_cut_state.h>
#include <common/cutter/mapping_chains.h>
#include <common/modifier/collapse_topology.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <common/modifier/triangulated_surface_validity.h>
#include <common/modifier/vertices_modifier.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <optional>
#include <utility>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::PolygonEdge;

    /// Edges of the new triangles up to this length are collapsed.
    constexpr double SHORT_EDGE_LENGTH = 1e-6;
    /// Squared lengths above this one have roots above SHORT_EDGE_LENGTH
    /// whatever the rounding.
    constexpr double SHORT_EDGE_LENGTH2_ABOVE = 1.0000001e-12;

    template< index_t dimension >
    class SurfaceCutFinishing
    {
        using State = quarn::detail::SurfaceCutState< dimension >;
        using EdgeMappings = std::vector< quarn::MultiMapping< PolygonEdge > >;
        /// Triangles whose edges are still to be measured (inline: a cut
        /// makes a few dozen).
        using PendingTriangles = absl::InlinedVector< index_t, 32 >;

    public:
        explicit SurfaceCutFinishing( State& state )
          : state_( state )
          , surface_( state.surface )
        {
        }

        void run()
        {
            state_.edges.resolve_origins();
            collapse_short_edges();
            remove_vertex_loops();
            assemble();
        }

    private:
        /// The end to keep (0 or 1) when collapsing the polygon edge.
        std::optional< local_index_t > kept_vertex( const PolygonEdge& edge,
                                                    index_t a,
                                                    index_t b ) const
        {
            if constexpr ( dimension == 2 )
            {
                for ( const local_index_t kept : { 0, 1 } )
                {
                    if ( quarn::is_vertex_pair_collapse_to_vertex_valid_2d(
                           surface_, { a, b }, kept ) )
                    {
                        return kept;
                    }
                }
                return std::nullopt;
            }
            else
            {
                if ( quarn::is_polygon_edge_collapse_blocked_3d( surface_,
                                                                 edge ) )
                {
                    return std::nullopt;
                }
                return local_index_t{ 0 };
            }
        }

        void collapse_short_edges()
        {
            PendingTriangles pending;
            for ( const auto& mapping : state_.info.polygons )
            {
                pending.push_back( mapping.new_element );
            }
            while ( !pending.empty() )
            {
                const auto triangle = pending.back();
                pending.pop_back();
                if ( !state_.modifier.is_triangle_active( triangle ) )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < 3; ++e )
                {
                    // Corners and length read inline: three edges of every
                    // triangle the cut made.
                    const PolygonEdge edge{ triangle, e };
                    const std::array< index_t, 2 > vertices{
                        surface_.polygon_vertex( { triangle, e } ),
                        surface_.polygon_vertex(
                          { triangle,
                            static_cast< local_index_t >( ( e + 1 ) % 3 ) } )
                    };
                    // The square decides all but the edges near the
                    // length, whose root is taken as before.
                    const auto length2 =
                      quarn::Vector< dimension >{ surface_.point( vertices[0] ),
                                                  surface_.point( vertices[1] ) }
                        .length2();
                    if ( length2 > SHORT_EDGE_LENGTH2_ABOVE ||
                         std::sqrt( length2 ) > SHORT_EDGE_LENGTH )
                    {
                        continue;
                    }
                    // Two vertices the surface had before the cut stay
                    // apart: a short edge between them is the caller's
                    // (a line edge of a remeshed surface, say). A vertex
                    // an earlier collapse merged one of them into stands
                    // for it.
                    if ( stands_for_old_vertex( vertices[0] ) &&
                         stands_for_old_vertex( vertices[1] ) )
                    {
                        continue;
                    }
                    const auto kept =
                      kept_vertex( edge, vertices[0], vertices[1] );
                    if ( !kept )
                    {
                        state_.invalid_collapses.push_back( edge );
                        continue;
                    }
                    collapse( edge, vertices[kept.value()], pending );
                    break;
                }
            }
        }

        void collapse( const PolygonEdge& edge,
                       index_t kept,
                       PendingTriangles& pending )
        {
            const auto point = surface_.point( kept );
            const auto collapsed = state_.modifier.collapse_edge( edge, point );
            for ( const auto& mapping : collapsed.polygon_edges )
            {
                for ( const auto& old : mapping.old_elements )
                {
                    merge_edge( mapping.new_element, old );
                }
            }
            quarn::update_vertex_mappings( state_.info.vertices,
                                           collapsed.vertex_mapping );
            const auto& merged = collapsed.vertex_mapping;
            if ( std::any_of( merged.old_elements.begin(),
                              merged.old_elements.end(),
                              [this]( index_t old )
                              { return stands_for_old_vertex( old ); } ) )
            {
                merged_old_vertices_.push_back( merged.new_element );
            }
            state_.edges.erase( edge );
            for ( const auto& corner : collapsed.moved_polygon_vertices )
            {
                pending.push_back( corner.polygon_id );
            }
        }

        /// Whether the vertex is one the surface had before the cut, or one
        /// a collapse merged such a vertex into.
        bool stands_for_old_vertex( index_t vertex ) const
        {
            return vertex < state_.first_new_vertex ||
                   std::find( merged_old_vertices_.begin(),
                              merged_old_vertices_.end(),
                              vertex ) != merged_old_vertices_.end();
        }

        /// The edge that takes over `old` takes its side and its record.
        void merge_edge( const PolygonEdge& edge, const PolygonEdge& old )
        {
            auto& sides = state_.sides;
            if ( const auto* side = sides.find( old.polygon_id ) )
            {
                const auto value = *side;
                sides.try_emplace( edge.polygon_id, value );
            }
            state_.edges.merge( edge, old );
        }

        /// When a collapse brought the cut back to a vertex, the entries
        /// between the two visits go and their edges leave the cut.
        void remove_vertex_loops()
        {
            auto& vertices = state_.info.vertices;
            const auto flags = quarn::detail::flag_vertex_loops(
              vertices,
              [this]( index_t a, index_t b ) { take_off_path( a, b ); } );
            quarn::detail::erase_flagged( vertices, flags );
        }

        void take_off_path( index_t a, index_t b )
        {
            if ( a == quarn::NO_ID || b == quarn::NO_ID )
            {
                return;
            }
            for ( const auto& edge :
                  { surface_.polygon_edge_from_vertices( a, b ),
                    surface_.polygon_edge_from_vertices( b, a ) } )
            {
                if ( !edge )
                {
                    continue;
                }
                state_.edges.set_off_path( edge.value(), true );
            }
        }

        std::uint8_t side( index_t triangle ) const
        {
            const auto* found = state_.sides.find( triangle );
            if ( found == nullptr )
            {
                throw quarn::KernovaException(
                  "[cut_along_path] Triangle ",
                  triangle,
                  " holds an edge of the cut but no side of it" );
            }
            return *found;
        }

        /// The list of the info that takes the edge of the record (0: off
        /// the cut, 1: forward, 2: backward); none for an edge of a
        /// deactivated triangle or one off the cut that the filter leaves
        /// out.
        std::optional< std::uint8_t > destination(
          const PolygonEdge& edge,
          const quarn::detail::CutEdgeRecords::Record& record )
        {
            // The records of a triangle's edges mostly follow one another:
            // its state is asked once for them.
            if ( edge.polygon_id != last_polygon_ )
            {
                last_polygon_ = edge.polygon_id;
                last_polygon_active_ =
                  state_.modifier.is_triangle_active( edge.polygon_id );
            }
            if ( !last_polygon_active_ )
            {
                return std::nullopt;
            }
            if ( record.off_path )
            {
                if ( !is_off_cut_edge_listed( edge, record ) )
                {
                    return std::nullopt;
                }
                return 0;
            }
            return side( edge.polygon_id ) == State::FORWARD ? 1 : 2;
        }

        /// Whether the workspace's filter, when there is one, accepts an
        /// origin of the edge off the cut.
        bool is_off_cut_edge_listed(
          const PolygonEdge& edge,
          const quarn::detail::CutEdgeRecords::Record& record ) const
        {
            const auto accepts = state_.buffers.off_cut_filter;
            if ( accepts == nullptr )
            {
                return true;
            }
            const auto* context = state_.buffers.off_cut_context;
            return state_.edges.any_origin(
              edge, record,
              [accepts, context, &edge]( const PolygonEdge& origin ) {
                  return origin != PolygonEdge{} &&
                         accepts( context, edge, origin );
              } );
        }

        void assemble()
        {
            auto& info = state_.info;
            const std::array< EdgeMappings*, 3 > lists{
                &info.edges, &info.forward_path_edges, &info.backward_path_edges
            };
            // Each edge with its list and its record, looked up once.
            auto& destinations = state_.buffers.destinations;
            destinations.clear();
            destinations.reserve( state_.edges.size() );
            std::array< std::size_t, 3 > sizes{ 0, 0, 0 };
            state_.edges.for_each_record(
              [&]( const PolygonEdge& edge,
                   const quarn::detail::CutEdgeRecords::Record& record )
              {
                  if ( const auto list = destination( edge, record ) )
                  {
                      destinations.push_back( { edge, list.value(), record } );
                      ++sizes[list.value()];
                  }
              } );
            for ( std::size_t l = 0; l < lists.size(); ++l )
            {
                lists[l]->reserve( lists[l]->size() + sizes[l] );
            }
            for ( const auto& [edge, list, record] : destinations )
            {
                auto& entry = lists[list]->emplace_back();
                entry.new_element = edge;
                state_.edges.append_origins( edge, record, entry.old_elements );
                if ( entry.old_elements.empty() )
                {
                    entry.old_elements.push_back( PolygonEdge{} );
                }
            }
            quarn::detail::resolve_mapping_chains(
              info.polygons, state_.first_new_polygon,
              state_.buffers.polygon_chains );
            info.polygons.erase(
              std::remove_if( info.polygons.begin(),
                              info.polygons.end(),
                              [this]( const quarn::Mapping< index_t >& mapping )
                              {
                                  return !state_.modifier.is_triangle_active(
                                    mapping.new_element );
                              } ),
              info.polygons.end() );
        }

    private:
        State& state_;
        const quarn::TriangulatedSurface< dimension >& surface_;
        /// The triangle destination() last asked about, and whether it is
        /// active (the assembly comes after every edit of the cut).
        index_t last_polygon_{ quarn::NO_ID };
        bool last_polygon_active_{ false };
        /// Vertices made by the cut's collapses that stand for a vertex the
        /// surface had before the cut (a few at most).
        absl::InlinedVector< index_t, 4 > merged_old_vertices_;
    };
} // namespace

namespace quarn::detail
{
    template< index_t dimension >
    void finish_surface_cut( SurfaceCutState< dimension >& state )
    {
        SurfaceCutFinishing< dimension >{ state }.run();
    }

    template void finish_surface_cut( SurfaceCutState< 2 >& );
    template void finish_surface_cut( SurfaceCutState< 3 >& );
} // namespace quarn::detail
