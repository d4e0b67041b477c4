#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_optimizer.h>
#include <background/solid/background_solid_orchestrator.h>
#include <background/solid/constrained_edit_rules.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/solid_edges.h>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    using namespace quarn;
    using namespace quarn::internal;
    using OrientedEdgeVertices =
      BackgroundSolidConstraintModifier::OrientedEdgeVertices;

    /// New tetrahedra of a swap must beat the local worst distance by this.
    constexpr double SWAP_IMPROVEMENT = 1.01;

    /// A tetrahedron is repaired when an internal distance is at most this
    /// times its longest edge.
    constexpr double REPAIRED_RELATIVE_DISTANCE = 0.1;
    /// The same for the repairs of what a step made alone: a tenth leaves
    /// slivers of each cut that the next steps cut again, and the solid of
    /// many crossing sheets grows to 2.1 to 2.3 times as many tetrahedra
    /// (1.3 to 1.4 times at a fifth).
    constexpr double STEP_REPAIRED_RELATIVE_DISTANCE = 0.3;

    /// The collapses and edge swaps an optimiser refused since its last
    /// edit. Its tests read the solid and its constraints alone, which only
    /// its edits change: asked again before the next edit, they refuse
    /// again. A short edge is met from every tetrahedron around it, and the
    /// retry pass asks again what no edit has touched since.
    class BackgroundSolidOptimizerRefusals
    {
    public:
        /// A collapse of the edge (its ends in the order of the tetrahedron
        /// it was met in) onto `to`, one of them, or a swap of the edge
        /// towards `to`, a vertex of its ring; with the internal distance
        /// the tests were given.
        struct Edit
        {
            friend bool operator==( const Edit&, const Edit& ) = default;

            template< typename H >
            friend H AbslHashValue( H h, const Edit& edit )
            {
                return H::combine( std::move( h ), edit.vertices, edit.distance );
            }

            std::array< index_t, 3 > vertices;
            double distance;
        };

        bool is_refused( const Edit& edit ) const
        {
            return refused_.contains( edit );
        }

        void refuse( const Edit& edit )
        {
            refused_.insert( edit );
        }

        /// Forgets every refusal: the solid changed. Clearing keeps the
        /// table to the refusals since the last edit.
        void count_edit()
        {
            refused_.clear();
        }

    private:
        absl::flat_hash_set< Edit > refused_;
    };

    /// Collapses short edges and swaps edges and facets towards close
    /// vertices when the local worst internal distance does not get worse.
    class BackgroundSolidOptimizerImpl
      : public BackgroundSolidInternalDistanceOptimizer
    {
    public:
        BackgroundSolidOptimizerImpl(
          BackgroundSolidConstraintModifier& modifier,
          double relative_distance )
          : BackgroundSolidInternalDistanceOptimizer( modifier )
          , relative_distance_( relative_distance )
        {
        }

        using BackgroundSolidInternalDistanceOptimizer::leave_unvisited_below;

    private:
        bool stop_quietly_on_limit() const override
        {
            return true;
        }

        bool double_skip_limit() const override
        {
            return false;
        }

        bool custom_skip_element( const ElementStamp& element ) override
        {
            return compute_relative_tetrahedron_internal_distances(
              element.element, relative_distance_ );
        }

        double smallest( const Tetrahedron& tetrahedron )
        {
            return cache_.smallest_internal_distance( tetrahedron );
        }

        /// smallest() of a tetrahedron of the solid, kept by index while
        /// its vertices are those it was read with (points do not move in
        /// this optimiser): the distance cache would give the same value,
        /// computed once for its points.
        double smallest_of( index_t tetrahedron )
        {
            auto& entry = indexed( tetrahedron );
            if ( !entry.exact )
            {
                entry.lower = smallest( mesh().tetrahedron( tetrahedron ) );
                entry.upper = entry.lower;
                entry.exact = true;
                entry.bounded = true;
            }
            return entry.lower;
        }

        /// Bounds of smallest_of( tetrahedron ), as the distance cache
        /// gives them (the value itself once known), kept by index as it
        /// is.
        std::pair< double, double > bounds_of( index_t tetrahedron )
        {
            auto& entry = indexed( tetrahedron );
            if ( !entry.bounded )
            {
                std::tie( entry.lower, entry.upper ) =
                  cache_.smallest_internal_distance_bounds(
                    mesh().tetrahedron( tetrahedron ) );
                entry.bounded = true;
            }
            return { entry.lower, entry.upper };
        }

        /// The entry of the tetrahedron by index, emptied when its
        /// vertices are no longer those it was read with.
        struct IndexedDistance;
        IndexedDistance& indexed( index_t tetrahedron )
        {
            std::array< index_t, 4 > vertices;
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                vertices[v] = mesh().polyhedron_vertex( { tetrahedron, v } );
            }
            const auto [entry, made] = by_index_.try_emplace( tetrahedron );
            if ( made || entry->second.vertices != vertices )
            {
                entry->second = IndexedDistance{};
                entry->second.vertices = vertices;
            }
            return entry->second;
        }

        /// The tetrahedron with one vertex's point replaced.
        Tetrahedron moved( index_t tetrahedron,
                           local_index_t vertex,
                           const Point< 3 >& point ) const
        {
            auto result = mesh().tetrahedron( tetrahedron );
            result.set_point( vertex, point );
            return result;
        }

        ProcessInfo success( std::vector< index_t > tetrahedra )
        {
            refusals_.count_edit();
            return { true, {}, std::move( tetrahedra ) };
        }

        std::optional< ProcessInfo > process_vertex_vertex_configuration(
          index_t tetrahedron, const InternalDistance& distance ) override
        {
            const auto& solid = mesh();
            const std::array< index_t, 2 > ends{
                solid.polyhedron_vertex( { tetrahedron, distance.vertices[0] } ),
                solid.polyhedron_vertex( { tetrahedron, distance.vertices[1] } )
            };
            const auto edge = solid.edges().edge_from_vertices( ends ).value();
            const auto facet_edge =
              solid.polyhedron_facet_edge_from_vertices( ends, tetrahedron )
                .value();
            for ( const auto& pair :
                  { OrientedEdgeVertices{ ends[0], ends[1] },
                    OrientedEdgeVertices{ ends[1], ends[0] } } )
            {
                const BackgroundSolidOptimizerRefusals::Edit edit{
                    { ends[0], ends[1], pair.to }, distance.distance
                };
                if ( refusals_.is_refused( edit ) )
                {
                    continue;
                }
                const auto point = solid.point( pair.to );
                if ( !is_collapse_vertex_vertex_allowed(
                       modifiable_object(),
                       pair,
                       constraint_modifier().constraints() ) ||
                     !keeps_quality( ends, point, distance.distance ) ||
                     !is_collapse_edge_valid( solid, edge, point ) )
                {
                    refusals_.refuse( edit );
                    continue;
                }
                return success( collapse_edge( facet_edge, pair ) );
            }
            return std::nullopt;
        }

        /// Whether the tetrahedra left by collapsing the edge onto the
        /// point are no worse than the worst internal distance around it.
        bool keeps_quality( const std::array< index_t, 2 >& ends,
                            const Point< 3 >& point,
                            double distance )
        {
            if ( const auto decided =
                   collapse_decided_by_bounds( ends, point, distance ) )
            {
                return *decided;
            }
            const auto& solid = mesh();
            auto before = distance;
            auto after = std::numeric_limits< double >::max();
            for ( const local_index_t e : { 0, 1 } )
            {
                const auto other = ends[1 - e];
                for ( const auto& around :
                      solid.polyhedra_around_vertex( ends[e] ) )
                {
                    const auto t = around.polyhedron_id;
                    before =
                      std::min( before, smallest_of( t ) );
                    if ( !solid.vertex_in_polyhedron( t, other ) )
                    {
                        after = std::min(
                          after,
                          smallest( moved( t, around.vertex_id, point ) ) );
                    }
                    if ( before > after )
                    {
                        return false;
                    }
                }
            }
            return true;
        }

        /// keeps_quality's answer when the bounds of the distances decide
        /// it at each of its steps; no value at the first step undecided.
        /// The worst distance before is that of the tetrahedra that move or
        /// vanish (and `distance`) and of those that stay, the worst after
        /// that of the moved ones and of those that stay: a step fails when
        /// the moved ones are worse than both others. Meets the same
        /// tetrahedra in the same order as keeps_quality.
        std::optional< bool > collapse_decided_by_bounds(
          const std::array< index_t, 2 >& ends,
          const Point< 3 >& point,
          double distance )
        {
            if ( !std::isfinite( distance ) )
            {
                return std::nullopt;
            }
            using Bounds = std::pair< double, double >;
            constexpr auto NONE = std::numeric_limits< double >::max();
            Bounds changed{ distance, distance };
            Bounds moved_ones{ NONE, NONE };
            Bounds staying{ NONE, NONE };
            const auto lower = []( Bounds& bounds, const Bounds& other ) {
                bounds.first = std::min( bounds.first, other.first );
                bounds.second = std::min( bounds.second, other.second );
            };
            const auto& solid = mesh();
            for ( const local_index_t e : { 0, 1 } )
            {
                const auto other = ends[1 - e];
                // Moving the end onto its own point leaves its tetrahedra
                // as they are.
                const auto stays = solid.point( ends[e] ) == point;
                for ( const auto& around :
                      solid.polyhedra_around_vertex( ends[e] ) )
                {
                    const auto t = around.polyhedron_id;
                    if ( solid.vertex_in_polyhedron( t, other ) )
                    {
                        lower( changed, bounds_of( t ) );
                    }
                    else if ( stays )
                    {
                        lower( staying, bounds_of( t ) );
                    }
                    else
                    {
                        lower( changed, bounds_of( t ) );
                        lower( moved_ones,
                               cache_.smallest_internal_distance_bounds(
                                 moved( t, around.vertex_id, point ) ) );
                    }
                    if ( moved_ones.second <
                         std::min( changed.first, staying.first ) )
                    {
                        return false;
                    }
                    if ( !( moved_ones.first >=
                            std::min( changed.second, staying.second ) ) )
                    {
                        return std::nullopt;
                    }
                }
            }
            return true;
        }

        std::optional< ProcessInfo > process_triple_adjacency_configuration(
          index_t /*unused*/, const InternalDistance& /*unused*/ ) override
        {
            return std::nullopt;
        }

        std::optional< ProcessInfo > process_double_adjacency_configuration(
          index_t /*unused*/, const InternalDistance& /*unused*/ ) override
        {
            return std::nullopt;
        }

        std::optional< ProcessInfo > process_edge_vertex_configuration(
          index_t tetrahedron, const InternalDistance& distance ) override
        {
            const auto& solid = mesh();
            const auto apex =
              solid.polyhedron_vertex( { tetrahedron, distance.vertex } );
            const std::array< local_index_t, 2 > ends = distance.vertices;
            const std::array< index_t, 2 > edge_vertices{
                solid.polyhedron_vertex( { tetrahedron, ends[0] } ),
                solid.polyhedron_vertex( { tetrahedron, ends[1] } )
            };
            const auto edge =
              solid.polyhedron_facet_edge_from_vertices( edge_vertices,
                                                         tetrahedron )
                .value();
            const BackgroundSolidOptimizerRefusals::Edit edit{
                { edge_vertices[0], edge_vertices[1], apex }, distance.distance
            };
            if ( refusals_.is_refused( edit ) )
            {
                return std::nullopt;
            }
            // The quality test first: it refuses most swaps, and the three
            // tests only read the solid.
            if ( !improves_by_swapping_edge( edge, edge_vertices, apex,
                                             distance.distance ) ||
                 !is_swap_edge_allowed( modifiable_object(), edge, apex,
                                        constraint_modifier().constraints() ) ||
                 !is_swap_edge_valid( solid, edge, apex ) )
            {
                refusals_.refuse( edit );
                return std::nullopt;
            }
            return success( swap_edge( edge, apex ) );
        }

        /// Whether every tetrahedron made by swapping the edge towards the
        /// apex beats the worst internal distance around the edge by the
        /// swap margin (each around the edge without the apex, with either
        /// end moved onto it).
        bool improves_by_swapping_edge(
          const PolyhedronFacetEdge& edge,
          const std::array< index_t, 2 >& edge_vertices,
          index_t apex,
          double distance )
        {
            const auto& solid = mesh();
            const auto around = solid.polyhedra_around_edge( edge );
            if ( const auto decided = swap_decided_by_bounds(
                   around, edge_vertices, apex, distance ) )
            {
                return *decided;
            }
            auto minimum = distance;
            for ( const auto t : around )
            {
                minimum = std::min( minimum, smallest_of( t ) );
            }
            const auto threshold = SWAP_IMPROVEMENT * minimum;
            // Stops at the first one that fails.
            return !first_swapped_answer(
                      around, edge_vertices, apex,
                      [this, threshold]( const Tetrahedron& swapped )
                        -> std::optional< bool > {
                          if ( !cache_.is_smallest_internal_distance_above(
                                 swapped, threshold ) )
                          {
                              return true;
                          }
                          return std::nullopt;
                      } )
                      .has_value();
        }

        /// The first value `answer` gives over the tetrahedra that swapping
        /// the edge towards the apex makes (each around the edge without
        /// the apex, with either end moved onto it, in that order); none
        /// when it gives none.
        template< typename Answer >
        std::optional< bool > first_swapped_answer(
          const PolyhedraAroundEdge& around,
          const std::array< index_t, 2 >& edge_vertices,
          index_t apex,
          const Answer& answer )
        {
            const auto& solid = mesh();
            const auto& apex_point = solid.point( apex );
            for ( const auto t : around )
            {
                if ( solid.vertex_in_polyhedron( t, apex ) )
                {
                    continue;
                }
                for ( const auto end : edge_vertices )
                {
                    const auto local = solid.vertex_in_polyhedron( t, end ).value();
                    if ( const auto given =
                           answer( moved( t, local, apex_point ) ) )
                    {
                        return given;
                    }
                }
            }
            return std::nullopt;
        }

        /// improves_by_swapping_edge's answer when the bounds of the
        /// distances decide it: the threshold lies between the margin times
        /// the smallest lower and upper bounds around the edge, and the new
        /// tetrahedra are read in the same order up to the first one that
        /// surely fails, or all surely pass; no value at the first one
        /// undecided. Meets the same tetrahedra in the same order as the
        /// full test (the cache keeps the order of the first meeting).
        std::optional< bool > swap_decided_by_bounds(
          const PolyhedraAroundEdge& around,
          const std::array< index_t, 2 >& edge_vertices,
          index_t apex,
          double distance )
        {
            auto lower = distance;
            auto upper = distance;
            for ( const auto t : around )
            {
                const auto [low, high] = bounds_of( t );
                lower = std::min( lower, low );
                upper = std::min( upper, high );
            }
            const auto fails_below = SWAP_IMPROVEMENT * lower;
            const auto passes_above = SWAP_IMPROVEMENT * upper;
            // Stops at the first one that surely fails (true) or may fail
            // (false).
            const auto stop = first_swapped_answer(
              around, edge_vertices, apex,
              [this, fails_below, passes_above](
                const Tetrahedron& swapped ) -> std::optional< bool > {
                  const auto [low, high] =
                    cache_.smallest_internal_distance_bounds( swapped );
                  if ( high <= fails_below )
                  {
                      return true;
                  }
                  if ( !( low > passes_above ) )
                  {
                      return false;
                  }
                  return std::nullopt;
              } );
            if ( !stop )
            {
                return true;
            }
            if ( *stop )
            {
                return false;
            }
            return std::nullopt;
        }

        std::optional< ProcessInfo > process_facet_vertex_configuration(
          index_t tetrahedron, const InternalDistance& distance ) override
        {
            const auto& solid = mesh();
            const PolyhedronFacet facet{ tetrahedron, distance.vertex };
            if ( !is_swap_facet_allowed( modifiable_object(), facet,
                                         constraint_modifier().constraints() ) ||
                 !is_swap_facet_valid( solid, facet ) )
            {
                return std::nullopt;
            }
            const auto across = solid.polyhedron_adjacent_facet( facet ).value();
            const auto threshold =
              SWAP_IMPROVEMENT *
              std::min( { distance.distance,
                          smallest_of( tetrahedron ),
                          smallest_of( across.polyhedron_id ) } );
            const auto& apex_point =
              solid.point( solid.polyhedron_vertex( { tetrahedron, distance.vertex } ) );
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                if ( v == across.facet_id )
                {
                    continue;
                }
                if ( !cache_.is_smallest_internal_distance_above(
                       moved( across.polyhedron_id, v, apex_point ),
                       threshold ) )
                {
                    return std::nullopt;
                }
            }
            return success( swap_facet( facet ) );
        }

        std::optional< ProcessInfo > process_edge_edge_configuration(
          index_t /*unused*/, const InternalDistance& /*unused*/ ) override
        {
            return std::nullopt;
        }

        /// The skip test's threshold over the longest edge.
        double relative_distance_;
        FourPointsInternalDistance cache_;
        /// The values of smallest_of and bounds_of with the vertices they
        /// were read for.
        struct IndexedDistance
        {
            std::array< index_t, 4 > vertices;
            double lower{ 0 };
            double upper{ 0 };
            /// Whether lower and upper are smallest_of's value.
            bool exact{ false };
            /// Whether they are bounds_of's.
            bool bounded{ false };
        };
        absl::flat_hash_map< index_t, IndexedDistance > by_index_;
        BackgroundSolidOptimizerRefusals refusals_;
    };

} // namespace

namespace quarn
{
    namespace internal
    {
        void optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier,
          index_t first,
          index_t first_vertex,
          bool at_a_tenth )
        {
            const auto& solid = modifier.solid().object;
            const auto nb_tetrahedra = solid.nb_polyhedra();
            std::vector< index_t > tetrahedra;
            if ( first < nb_tetrahedra )
            {
                tetrahedra.resize( nb_tetrahedra - first );
                std::iota( tetrahedra.begin(), tetrahedra.end(), first );
            }
            // Then the older tetrahedra changed in place, in increasing
            // order.
            const auto nb_new = static_cast< std::ptrdiff_t >( tetrahedra.size() );
            for ( auto vertex = first_vertex; vertex < solid.nb_vertices();
                  vertex++ )
            {
                if ( solid.is_vertex_isolated( vertex ) )
                {
                    continue;
                }
                for ( const auto& around : solid.polyhedra_around_vertex( vertex ) )
                {
                    if ( around.polyhedron_id < first )
                    {
                        tetrahedra.push_back( around.polyhedron_id );
                    }
                }
            }
            std::sort( tetrahedra.begin() + nb_new, tetrahedra.end() );
            tetrahedra.erase(
              std::unique( tetrahedra.begin() + nb_new, tetrahedra.end() ),
              tetrahedra.end() );
            if ( tetrahedra.empty() )
            {
                return;
            }
            BackgroundSolidOptimizerImpl optimizer{
                modifier, at_a_tenth ? REPAIRED_RELATIVE_DISTANCE
                                     : STEP_REPAIRED_RELATIVE_DISTANCE
            };
            optimizer.leave_unvisited_below( first, first_vertex );
            optimizer.add_elements( tetrahedra );
            optimizer.process_queue();
        }

        void optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier, index_t first )
        {
            const auto nb_tetrahedra = modifier.solid().object.nb_polyhedra();
            if ( first >= nb_tetrahedra )
            {
                return;
            }
            std::vector< index_t > tetrahedra( nb_tetrahedra - first );
            std::iota( tetrahedra.begin(), tetrahedra.end(), first );
            BackgroundSolidOptimizerImpl optimizer{ modifier,
                                                    REPAIRED_RELATIVE_DISTANCE };
            optimizer.add_elements( tetrahedra );
            optimizer.process_queue();
        }
    } // namespace internal
} // namespace quarn
