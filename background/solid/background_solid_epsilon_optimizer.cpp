#include <absl/cleanup/cleanup.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <array>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_epsilon_optimizer.h>
#include <background/solid/background_solid_orchestrator.h>
#include <background/solid/constrained_edit_rules.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/sign.h>
#include <numeric>
#include <vector>

namespace
{
    using namespace quarn;
    using namespace quarn::internal;
    using OrientedEdgeVertices =
      BackgroundSolidConstraintModifier::OrientedEdgeVertices;

    /// Removes degeneracies of 1e-6 or less by the first edit that leaves
    /// no inverted tetrahedron and at most as many flat ones as it removes
    /// (in the retry pass: any such edit, and split-collapses last).
    class BackgroundSolidEpsilonOptimizer
      : public BackgroundSolidInternalDistanceOptimizer
    {
    public:
        bool limit_reached() const
        {
            return limit_reached_;
        }

        BackgroundSolidEpsilonOptimizer(
          BackgroundSolidConstraintModifier& modifier,
          absl::Span< const index_t > tetrahedra )
          : BackgroundSolidInternalDistanceOptimizer( modifier )
          , given_( tetrahedra.begin(), tetrahedra.end() )
          , first_new_( modifier.solid().object.nb_polyhedra() )
        {
        }

    private:
        /// Some short distances cannot be removed: a vertex 1e-6 to 3e-6
        /// from another lies within 1e-6 of edges through it, whatever the
        /// edits around. Repairs of such positive tetrahedra undo one
        /// another until a limit, where the run ends quietly; it raises
        /// while a given or created tetrahedron is flat or inverted.
        bool stop_quietly_on_limit() const override
        {
            limit_reached_ = true;
            const auto& solid = mesh();
            const auto positive = [&]( index_t t ) {
                return !modifier().is_tetrahedron_active( t ) ||
                       tetrahedron_volume_sign( solid.tetrahedron( t ) ) ==
                         SIGN::positive;
            };
            for ( const auto t : given_ )
            {
                if ( !positive( t ) )
                {
                    return false;
                }
            }
            for ( index_t t = first_new_; t < solid.nb_polyhedra(); t++ )
            {
                if ( !positive( t ) )
                {
                    return false;
                }
            }
            return true;
        }

        bool double_skip_limit() const override
        {
            return true;
        }

        bool custom_skip_element( const ElementStamp& element ) override
        {
            return compute_tetrahedron_internal_distances(
              element.element, { GLOBAL_EPSILON, true } );
        }

        static ProcessInfo success( std::vector< index_t > tetrahedra )
        {
            return { true, {}, std::move( tetrahedra ) };
        }

        const BackgroundSolidConstraintModifier::Constraints&
          constraints() const
        {
            return constraint_modifier().constraints();
        }

        index_t vertex( index_t tetrahedron, local_index_t local ) const
        {
            return mesh().polyhedron_vertex( { tetrahedron, local } );
        }

        PolyhedronFacetEdge facet_edge( index_t tetrahedron,
                                        index_t from,
                                        index_t to ) const
        {
            return mesh()
              .polyhedron_facet_edge_from_vertices( { from, to }, tetrahedron )
              .value();
        }

        /// The number of tetrahedra that are not of positive volume.
        template< typename Tetrahedra >
        index_t nb_non_positive( const Tetrahedra& tetrahedra ) const
        {
            index_t count{ 0 };
            for ( const auto t : tetrahedra )
            {
                if ( tetrahedron_volume_sign( mesh().tetrahedron( t ) ) !=
                     SIGN::positive )
                {
                    count++;
                }
            }
            return count;
        }

        static const Tetrahedron& simulated_tetrahedron(
          const ModifiedTetrahedron& modified )
        {
            return modified.tetrahedron;
        }

        static const Tetrahedron& simulated_tetrahedron(
          const Tetrahedron& tetrahedron )
        {
            return tetrahedron;
        }

        /// The number of the simulated tetrahedra of an edit that are
        /// exactly flat; none when one is inverted, however thin: what the
        /// optimiser leaves must have positive volumes only.
        template< typename Simulated >
        static std::optional< index_t > nb_flat_after(
          const Simulated& simulated )
        {
            index_t count{ 0 };
            for ( const auto& modified : simulated )
            {
                const auto sign = tetrahedron_volume_sign( simulated_tetrahedron( modified ) );
                if ( sign == SIGN::negative )
                {
                    return std::nullopt;
                }
                if ( sign == SIGN::zero )
                {
                    count++;
                }
            }
            return count;
        }

        /// The tetrahedra on both sides of the facet.
        absl::InlinedVector< index_t, 2 > facet_tetrahedra(
          const PolyhedronFacet& facet ) const
        {
            absl::InlinedVector< index_t, 2 > tetrahedra{ facet.polyhedron_id };
            if ( const auto adjacent = mesh().polyhedron_adjacent( facet ) )
            {
                tetrahedra.push_back( *adjacent );
            }
            return tetrahedra;
        }

        /// Whether splitting the element of the given vertices (an edge or
        /// a facet; `tetrahedra` are those holding it) at the point, then
        /// merging the new vertex with what lies there, inverts no
        /// tetrahedron: the tetrahedra holding every `vanishing` vertex
        /// vanish, each other one is cut into one piece per element vertex,
        /// which the point replaces.
        template< typename Tetrahedra, typename Vertices, typename Vanishing >
        bool is_split_at_point_sound( const Tetrahedra& tetrahedra,
                                      const Vertices& vertices,
                                      const Point< 3 >& point,
                                      const Vanishing& vanishing ) const
        {
            const auto& solid = mesh();
            for ( const auto t : tetrahedra )
            {
                const auto corners = solid.polyhedron_vertices( t );
                if ( std::all_of( vanishing.begin(), vanishing.end(),
                                  [&corners]( index_t v ) {
                                      return std::find( corners.begin(),
                                                        corners.end(), v ) !=
                                             corners.end();
                                  } ) )
                {
                    continue;
                }
                for ( const auto replaced : vertices )
                {
                    std::array< const Point< 3 >*, 4 > points;
                    for ( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        points[v] = corners[v] == replaced
                                      ? &point
                                      : &solid.point( corners[v] );
                    }
                    if ( tetrahedron_volume_sign(
                           { *points[0], *points[1], *points[2], *points[3] } ) ==
                         SIGN::negative )
                    {
                        return false;
                    }
                }
            }
            return true;
        }

        /// The same for merging the new vertex with the apex.
        template< typename Tetrahedra, typename Vertices >
        bool is_split_at_vertex_sound( const Tetrahedra& tetrahedra,
                                       const Vertices& vertices,
                                       index_t apex ) const
        {
            return is_split_at_point_sound( tetrahedra, vertices,
                                            mesh().point( apex ),
                                            std::array< index_t, 1 >{ apex } );
        }

        /// Whether splitting both edges at the point and merging the two
        /// new vertices there inverts no tetrahedron: those holding both
        /// edges vanish.
        bool is_merge_sound( const PolyhedronFacetEdge& first,
                             const PolyhedronFacetEdge& second,
                             const Point< 3 >& point ) const
        {
            const auto& solid = mesh();
            const auto first_ends = solid.polyhedron_facet_edge_vertices( first );
            const auto second_ends =
              solid.polyhedron_facet_edge_vertices( second );
            return is_split_at_point_sound( solid.polyhedra_around_edge( first ),
                                            first_ends, point, second_ends ) &&
                   is_split_at_point_sound(
                     solid.polyhedra_around_edge( second ), second_ends, point,
                     first_ends );
        }

        /// Whether an edit whose simulated tetrahedra count `count` flat
        /// ones (none when some is inverted) is worth making in place of
        /// `nb_removed` non-positive tetrahedra.
        bool is_accepted( const std::optional< index_t >& count,
                          index_t nb_removed ) const
        {
            return count && ( retry_pass() || nb_removed >= *count );
        }

        /// Collapses `from` onto `to` when the rules allow it and the
        /// collapse is accepted.
        std::optional< ProcessInfo > try_collapse(
          const PolyhedronFacetEdge& edge,
          const PolyhedraAroundEdge& around,
          const OrientedEdgeVertices& vertices )
        {
            if ( !is_collapse_vertex_vertex_allowed(
                   modifiable_object(), vertices, constraints() ) )
            {
                return std::nullopt;
            }
            const auto simulated = tetrahedra_after_collapse_edge(
              mesh(), edge, mesh().point( vertices.to ) );
            if ( !is_accepted( nb_flat_after( simulated ),
                               nb_non_positive( around ) ) ||
                 is_collapse_edge_duplicating(
                   mesh(), { vertices.from, vertices.to } ) )
            {
                return std::nullopt;
            }
            return success( collapse_edge( edge, vertices ) );
        }

        /// The collapses of the edge in both directions, `first` onto
        /// `second` first.
        std::optional< ProcessInfo > try_collapses( index_t tetrahedron,
                                                    index_t first,
                                                    index_t second )
        {
            const auto edge = facet_edge( tetrahedron, first, second );
            const auto around = mesh().polyhedra_around_edge( edge );
            if ( auto result = try_collapse( edge, around, { first, second } ) )
            {
                return result;
            }
            return try_collapse( edge, around, { second, first } );
        }

        /// Swaps the edge around the apex when the rules allow it and the
        /// swap is accepted.
        std::optional< ProcessInfo > try_swap_edge(
          const PolyhedronFacetEdge& edge,
          const PolyhedraAroundEdge& around,
          index_t apex )
        {
            if ( !is_swap_edge_allowed(
                   modifiable_object(), edge, apex, constraints() ) ||
                 is_swap_edge_diagonal_existing( mesh(), edge, apex ) )
            {
                return std::nullopt;
            }
            const auto simulated = tetrahedra_after_swap_edge( mesh(), edge, apex );
            if ( !is_accepted(
                   nb_flat_after( simulated.tetrahedra ),
                   nb_non_positive( around ) ) )
            {
                return std::nullopt;
            }
            return success( swap_edge( edge, apex ) );
        }

        /// Merges the two close vertices, the second onto the first, else
        /// the first onto the second, whatever the constraints, by the
        /// first collapse that inverts no tetrahedron: moving a vertex by
        /// up to 1e-6 can turn a thin neighbour over.
        std::optional< ProcessInfo > process_vertex_vertex_configuration(
          index_t tetrahedron, const InternalDistance& distance ) override
        {
            const auto a = vertex( tetrahedron, distance.vertices[0] );
            const auto b = vertex( tetrahedron, distance.vertices[1] );
            const auto edge = facet_edge( tetrahedron, a, b );
            const auto around = mesh().polyhedra_around_edge( edge );
            for ( const auto& pair : { OrientedEdgeVertices{ b, a },
                                       OrientedEdgeVertices{ a, b } } )
            {
                if ( !keeps_border_in_place(
                       mesh(), pair.from, mesh().point( pair.to ) ) )
                {
                    continue;
                }
                const auto simulated = tetrahedra_after_collapse_edge(
                  mesh(), edge, mesh().point( pair.to ) );
                if ( is_accepted(
                       nb_flat_after( simulated ),
                       nb_non_positive( around ) ) &&
                     !is_collapse_edge_duplicating(
                       mesh(), { pair.from, pair.to } ) )
                {
                    return success( collapse_edge( edge, pair ) );
                }
            }
            return std::nullopt;
        }

        std::optional< ProcessInfo > process_triple_adjacency_configuration(
          index_t tetrahedron, const InternalDistance& distance ) override
        {
            return success(
              remove_triple_adjacency( { tetrahedron, distance.vertex } ) );
        }

        std::optional< ProcessInfo > process_double_adjacency_configuration(
          index_t tetrahedron, const InternalDistance& distance ) override
        {
            const auto a = vertex( tetrahedron, distance.vertices[0] );
            const auto b = vertex( tetrahedron, distance.vertices[1] );
            return success(
              remove_double_adjacency( facet_edge( tetrahedron, a, b ) ) );
        }

        std::optional< ProcessInfo > process_edge_vertex_configuration(
          index_t tetrahedron, const InternalDistance& distance ) override
        {
            const auto apex = vertex( tetrahedron, distance.vertex );
            const auto b = vertex( tetrahedron, distance.vertices[0] );
            const auto c = vertex( tetrahedron, distance.vertices[1] );
            for ( const auto end : { b, c } )
            {
                if ( auto result = try_collapses( tetrahedron, apex, end ) )
                {
                    return result;
                }
            }
            const auto edge = facet_edge( tetrahedron, b, c );
            if ( auto result = try_swap_edge(
                   edge, mesh().polyhedra_around_edge( edge ), apex ) )
            {
                return result;
            }
            if ( retry_pass() &&
                 !is_swap_edge_diagonal_existing( mesh(), edge, apex ) &&
                 is_split_at_vertex_sound( mesh().polyhedra_around_edge( edge ),
                                           mesh().polyhedron_facet_edge_vertices( edge ),
                                           apex ) )
            {
                return success( split_collapse_edge( edge, apex ) );
            }
            return std::nullopt;
        }

        std::optional< ProcessInfo > process_facet_vertex_configuration(
          index_t tetrahedron, const InternalDistance& distance ) override
        {
            const auto& solid = mesh();
            const PolyhedronFacet facet{ tetrahedron, distance.vertex };
            const auto apex = vertex( tetrahedron, distance.vertex );
            for ( const auto corner : solid.polyhedron_facet_vertices( facet ) )
            {
                if ( auto result = try_collapses( tetrahedron, apex, corner ) )
                {
                    return result;
                }
            }
            const auto diagonal_exists =
              is_swap_facet_diagonal_existing( solid, facet );
            if ( !diagonal_exists &&
                 is_swap_facet_allowed(
                   modifiable_object(), facet, constraints() ) )
            {
                const auto simulated = tetrahedra_after_swap_facet( solid, facet );
                const std::array< index_t, 2 > removed{
                    tetrahedron,
                    solid.polyhedron_adjacent( facet ).value()
                };
                if ( is_accepted( nb_flat_after(
                                    simulated.tetrahedra ),
                                  nb_non_positive( removed ) ) )
                {
                    return success( swap_facet( facet ) );
                }
            }
            if ( retry_pass() && !diagonal_exists &&
                 is_split_at_vertex_sound( facet_tetrahedra( facet ),
                                           solid.polyhedron_facet_vertices( facet ),
                                           apex ) )
            {
                return success( split_collapse_facet( facet, apex ) );
            }
            return std::nullopt;
        }

        /// Removes the edge by swapping it around one of its ring vertices,
        /// then forbids it.
        std::optional< ProcessInfo > try_remove_edge(
          const PolyhedronFacetEdge& edge )
        {
            if ( !is_edge_removal_allowed( modifiable_object(), edge ) )
            {
                return std::nullopt;
            }
            const auto& solid = mesh();
            const auto vertices = solid.polyhedron_facet_edge_vertices( edge );
            const auto around = solid.polyhedra_around_edge( edge );
            const auto ring = one_ring_vertices( solid, vertices, around );
            for ( const auto apex : ring.vertices )
            {
                if ( auto result = try_swap_edge( edge, around, apex ) )
                {
                    constraint_modifier().constraints().forbidden_edges.add(
                      vertices );
                    return result;
                }
            }
            return std::nullopt;
        }

        /// Whether the edge ends at a vertex that merging two edges made,
        /// or that such a vertex has become through later collapses (a
        /// collapse onto the joint gives it a new index): the pieces of
        /// merged edges pass as close to one another as the edges did, and
        /// merging them again would only move the joint a little further
        /// along, one new vertex at a time.
        bool is_merge_repeated( const PolyhedronFacetEdge& edge ) const
        {
            const auto ends = mesh().polyhedron_facet_edge_vertices( edge );
            for ( const auto merged : merged_ )
            {
                const auto current = modifier().updated_vertex( merged );
                if ( current == ends[0] || current == ends[1] )
                {
                    return true;
                }
            }
            return false;
        }

        /// Where the two close edges may be merged without moving the
        /// border: the given point of the second edge, or the closest point
        /// of the first edge to the second when only the first lies on the
        /// border; none when both do.
        std::optional< Point< 3 > > merge_point(
          const PolyhedronFacetEdge& first,
          const PolyhedronFacetEdge& second,
          const Point< 3 >& on_second ) const
        {
            const auto& solid = mesh();
            const auto first_ends = solid.polyhedron_facet_edge_vertices( first );
            if ( !solid.is_edge_on_border(
                   first_ends, first.polyhedron_facet.polyhedron_id ) )
            {
                return on_second;
            }
            const auto second_ends =
              solid.polyhedron_facet_edge_vertices( second );
            if ( solid.is_edge_on_border(
                   second_ends, second.polyhedron_facet.polyhedron_id ) )
            {
                return std::nullopt;
            }
            return std::get< 1 >( segment_segment_distance(
              Segment< 3 >{ solid.point( first_ends[0] ),
                            solid.point( first_ends[1] ) },
              Segment< 3 >{ solid.point( second_ends[0] ),
                            solid.point( second_ends[1] ) } ) );
        }

        std::optional< ProcessInfo > process_edge_edge_configuration(
          index_t tetrahedron, const InternalDistance& distance ) override
        {
            const auto& solid = mesh();
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                for ( const local_index_t e : { 0, 1, 2 } )
                {
                    const auto ends = solid.polyhedron_facet_edge_vertices(
                      { { tetrahedron, f }, e } );
                    if ( ends[1] < ends[0] )
                    {
                        continue;
                    }
                    if ( auto result =
                           try_collapses( tetrahedron, ends[0], ends[1] ) )
                    {
                        return result;
                    }
                }
            }
            std::array< local_index_t, 2 > opposite;
            local_index_t nb_opposite{ 0 };
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                if ( v != distance.vertices[0] && v != distance.vertices[1] )
                {
                    opposite[nb_opposite++] = v;
                }
            }
            const auto first = facet_edge(
              tetrahedron, vertex( tetrahedron, distance.vertices[0] ),
              vertex( tetrahedron, distance.vertices[1] ) );
            const auto second =
              facet_edge( tetrahedron, vertex( tetrahedron, opposite[0] ),
                          vertex( tetrahedron, opposite[1] ) );
            for ( const auto& edge : { first, second } )
            {
                if ( auto result = try_remove_edge( edge ) )
                {
                    return result;
                }
            }
            if ( !retry_pass() )
            {
                return std::nullopt;
            }
            if ( is_merge_repeated( first ) || is_merge_repeated( second ) ||
                 is_split_split_merge_joining_twice( mesh(), first, second ) )
            {
                return std::nullopt;
            }
            const auto point = merge_point( first, second, distance.point );
            if ( !point || !is_merge_sound( first, second, *point ) )
            {
                return std::nullopt;
            }
            auto merged = constraint_modifier().split_split_collapse(
              first, second, *point );
            merged_.push_back( merged.vertex );
            return success( std::move( merged.tetrahedra ) );
        }

        std::vector< index_t > given_;
        index_t first_new_;
        /// Set once the run meets a limit of its queue.
        mutable bool limit_reached_{ false };
        /// The vertices made by merging two edges in this run.
        std::vector< index_t > merged_;
    };

    std::vector< index_t > run( BackgroundSolidConstraintModifier& modifier,
                                absl::Span< const index_t > tetrahedra,
                                EpsilonRepairWork* work )
    {
        const auto& solid = modifier.solid().object;
        const auto nb_before = solid.nb_polyhedra();
        for ( const auto tetrahedron : tetrahedra )
        {
            if ( tetrahedron >= nb_before )
            {
                throw KernovaException(
                  "[epsilon_optimize_background_solid_elements] Tetrahedron ",
                  tetrahedron, " is not in the solid" );
            }
        }
        {
            BackgroundSolidEpsilonOptimizer optimizer{ modifier, tetrahedra };
            // Read at every exit: a limit may raise.
            const absl::Cleanup count_work = [work, &optimizer, &solid, nb_before] {
                if ( work && optimizer.limit_reached() )
                {
                    work->limited_tetrahedra += solid.nb_polyhedra() - nb_before;
                }
            };
            optimizer.add_elements( tetrahedra );
            try
            {
                optimizer.process_queue();
            }
            catch ( const KernovaException& error )
            {
                // Named: the callers' refusals carry it as their last one,
                // and a bare queue limit does not say which queue stopped.
                throw KernovaException(
                  "[epsilon_optimize_background_solid_elements] Degeneracies "
                  "of 1e-6 or less left: ",
                  error.what() );
            }
        }
        std::vector< index_t > created( solid.nb_polyhedra() - nb_before );
        std::iota( created.begin(), created.end(), nb_before );
        return created;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        std::vector< index_t > epsilon_optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier,
          absl::Span< const index_t > tetrahedra,
          EpsilonRepairWork* work )
        {
            return run( modifier, tetrahedra, work );
        }

        std::vector< index_t > epsilon_optimize_background_solid_elements(
          BackgroundSolidConstraintModifier& modifier,
          index_t first,
          EpsilonRepairWork* work )
        {
            const auto nb_tetrahedra = modifier.solid().object.nb_polyhedra();
            std::vector< index_t > tetrahedra(
              first < nb_tetrahedra ? nb_tetrahedra - first : 0 );
            std::iota( tetrahedra.begin(), tetrahedra.end(), first );
            return run( modifier, tetrahedra, work );
        }
    } // namespace internal
} // namespace quarn
