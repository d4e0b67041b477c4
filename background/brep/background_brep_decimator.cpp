/*
 * Simplifies a background model by collapsing block vertices onto a neighbour, driven by a queue
 * of block vertices. For each vertex taken from the queue, neighbours are tried in turn and the
 * first collapse that both the edit rules and the validity test accept is made; the vertices of
 * the tetrahedra it modified are handed back to be looked at again. On the retry pass the first
 * neighbour the rules allow is forced instead: the surroundings are optimised, then the edge is
 * collapsed, or the vertex is moved so that a tetrahedron becomes flat and the repair removes it.
 * Forbidden elements of the collapses are kept in one shared constraint modifier, while
 * optimisations and repairs use short-lived ones with empty records.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_decimator.h>
#include <background/brep/background_brep_edit_rules.h>
#include <background/brep/background_brep_epsilon_optimizer.h>
#include <background/brep/background_brep_generic_optimizer.h>
#include <background/brep/background_brep_internal_distance_optimizer.h>
#include <background/brep/background_brep_modifier.h>
#include <background/brep/background_brep_orchestrator.h>
#include <background/solid/background_solid.h>
#include <common/modifier/model_collapse_validity.h>
#include <common/modifier/model_validity.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/sign.h>

namespace
{
    using namespace quarn;
    using namespace quarn::internal;
    using BlockVertex = BlockElement< index_t >;
    using OrientedEdgeVertices =
      BackgroundBRepConstraintModifier::OrientedEdgeVertices;

    /// Updates of the bisection after which a forced collapse is abandoned.
    constexpr index_t MAX_BISECTION_UPDATES = 200;

    /// Where the vertex of one tetrahedron that a collapse would invert is
    /// to be moved so that the tetrahedron becomes flat.
    struct ForcedTarget
    {
        // Points into the model the target was computed on and is not owned. To use the target on
        // a copy of the model, the block has to be found again by its uuid.
        const Block< 3 >* block;
        index_t tetrahedron;
        local_index_t vertex;
        Point< 3 > point;
        // Measured from the present position of the vanishing vertex; the target with the smallest
        // value is the one the vertex is moved to.
        double distance;
    };

    bool has_nothing_invalid( const BRepCollapseEdgeValidity& validity )
    {
        // same_components has to be true and all the lists empty. A collapse that fails only on
        // lines or surfaces is therefore refused as well, though it gives no tetrahedron to
        // flatten.
        return validity.same_components && validity.line_invalidities.empty() &&
               validity.invalid_lines.empty() &&
               validity.surface_invalidities.empty() &&
               validity.invalid_surfaces.empty() &&
               validity.block_invalidities.empty() &&
               validity.invalid_blocks.empty();
    }

    /// The end index of the edge at which the vertex lies.
    local_index_t edge_end( const BackgroundSolid& solid,
                            const PolyhedronFacetEdge& edge,
                            index_t vertex )
    {
        // The vertex must be one of the two ends, since any other vertex is answered with 1. The
        // end is looked up because the facet edge may list its vertices in the opposite order to
        // the pair it was searched with.
        return solid.polyhedron_facet_edge_vertices( edge )[0] == vertex ? 0
                                                                         : 1;
    }

    /// The point of the segment from `from` to `to` at which the tetrahedron,
    /// its local vertex placed there, becomes flat (its smallest internal
    /// distance at most 1e-6), found by bisection; none after 200 updates.
    std::optional< Point< 3 > > flattening_point(
      const Tetrahedron& tetrahedron,
      local_index_t vertex,
      const Point< 3 >& from,
      const Point< 3 >& to )
    {
        auto lo = from;
        auto hi = to;
        auto current = ( lo + hi ) / 2.;
        auto moved = tetrahedron;
        moved.set_point( vertex, current );
        for ( index_t updates = 0;
              minimal_tetrahedron_internal_distance( moved ).distance >
              GLOBAL_EPSILON;
              updates++ )
        {
            if ( updates == MAX_BISECTION_UPDATES )
            {
                return std::nullopt;
            }
            if ( tetrahedron_volume_sign( moved ) != SIGN::positive )
            {
                hi = current;
            }
            else
            {
                lo = current;
            }
            current = ( lo + hi ) / 2.;
        }
        return current;
    }

    /// The facet edge from the vertex to each neighbour that a search around
    /// the vertex finds: in the first tetrahedron of the vertex's star, in
    /// walk order, holding the neighbour. The star is read once for all
    /// neighbours.
    class DecimatorStarEdges
    {
    public:
        DecimatorStarEdges( const BackgroundSolid& solid,
                            const PolyhedraAroundVertex& star,
                            index_t vertex )
          : solid_( solid ), vertex_( vertex )
        {
            // One slot per tetrahedron is a size hint, not a bound: a star of a single tetrahedron
            // already has three neighbours, and the map then grows.
            first_holders_.reserve( star.size() );
            for ( const auto& corner : star )
            {
                for ( const local_index_t local : { 0, 1, 2, 3 } )
                {
                    const auto v = solid.polyhedron_vertex(
                      { corner.polyhedron_id, local } );
                    if ( v != vertex )
                    {
                        // try_emplace leaves an existing entry alone, so the first tetrahedron of
                        // the walk wins. If tetrahedra 7 and then 9 both hold neighbour 12, the
                        // entry stays 12 to 7. Overwriting would change which facet edge
                        // represents the pair.
                        first_holders_.try_emplace( v, corner.polyhedron_id );
                    }
                }
            }
        }

        PolyhedronFacetEdge edge_to( index_t neighbour ) const
        {
            const auto holder = first_holders_.find( neighbour );
            if ( holder == first_holders_.end() )
            {
                // A vertex that shares no tetrahedron with the centre is a caller's error, as the
                // neighbours and the star are expected to come from the same state of the mesh.
                throw KernovaException( "[BackgroundBRepDecimator] No "
                                        "tetrahedron around vertex ",
                                        vertex_, " holds vertex ", neighbour );
            }
            // The search is limited to the recorded tetrahedron, which holds both vertices, so no
            // walk around the vertex is repeated for each neighbour.
            return solid_
              .polyhedron_facet_edge_from_vertices(
                { vertex_, neighbour }, holder->second )
              .value();
        }

    private:
        // Kept by reference, and the recorded tetrahedra are those present at construction, so the
        // object must be dropped once the mesh has been edited.
        const BackgroundSolid& solid_;
        index_t vertex_;
        absl::flat_hash_map< index_t, index_t > first_holders_;
    };

    /// Collapses every block vertex that carries no component vertex, in a
    /// queue of block vertices.
    class BackgroundBRepDecimator : public BackgroundBRepOrchestrator< index_t >
    {
    public:
        explicit BackgroundBRepDecimator(
          BackgroundBRepConstraintModifier& modifier )
          : BackgroundBRepOrchestrator< index_t >( modifier )
        {
        }

    private:
        bool stop_quietly_on_limit() const override { return true; }

        bool double_skip_limit() const override { return true; }

        bool skip_element( const ElementStamp& element ) override
        {
            // A queued vertex may have vanished in an earlier collapse and is then isolated. That
            // is tested first, so component vertices are asked only of a vertex still in use. One
            // that carries a component vertex is a corner that has to stay.
            const auto& vertex = element.element;
            return solid( vertex.block() )
                     .is_vertex_isolated( vertex.element ) ||
                   !mesh()
                      .component_vertices( vertex.block(), vertex.element )
                      .empty();
        }

        ProcessInfo process_element( const ElementStamp& element ) override
        {
            const auto& block = element.element.block();
            const auto vertex = element.element.element;
            const auto& block_mesh = solid( block );
            // Read once for every neighbour's tests: the edge is looked for
            // in the first tetrahedron of the walk holding the neighbour.
            const SolidVertexStar star{ block_mesh, vertex };
            const DecimatorStarEdges star_edges{ block_mesh, star.polyhedra,
                                                 vertex };
            // The star and its edges describe the mesh before any edit. That holds because both
            // branches that edit the mesh also leave the loop, so no neighbour is tested against a
            // stale star.
            for ( const auto neighbour : star.vertices )
            {
                const auto edge = star_edges.edge_to( neighbour );
                const OrientedEdgeVertices vertices{ vertex, neighbour };
                // The rules look at components and constraints and come before validity, because
                // they also apply to the forced collapse, which does without the validity test
                // made below.
                if ( !is_collapse_vertex_vertex_allowed(
                       modifiable_object(),
                       block,
                       vertices,
                       constraint_modifier().constraints(),
                       star ) )
                {
                    continue;
                }
                if ( retry_pass() )
                {
                    // The first neighbour allowed by the rules settles the matter: even when the
                    // forcing is abandoned and answers no vertex, the remaining neighbours are not
                    // tried.
                    return { true, {}, force_collapse( block, vertices ) };
                }
                if ( !is_collapse_edge_valid(
                       mesh(),
                       block,
                       edge,
                       edge_end( block_mesh, edge, neighbour ),
                       star ) )
                {
                    continue;
                }
                return { true,
                         {},
                         vertices_of( collapsed( block, edge, vertices ) ) };
            }
            // No neighbour was accepted: the vertex itself is handed back and there is nothing new
            // to look at.
            return { false, { element.element }, {} };
        }

        std::vector< BlockTetrahedron > collapsed(
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          const OrientedEdgeVertices& vertices )
        {
            // The edit answers indices grouped by block uuid; they are turned into a flat list of
            // block tetrahedra, which is what the queue and the optimisers work with.
            return report_tetrahedra(
              mesh(),
              constraint_modifier().collapse_edge( block, edge, vertices ) );
        }

        /// The four vertices of each active tetrahedron, appended in order.
        void append_vertices(
          std::vector< BlockVertex >& vertices,
          absl::Span< const BlockTetrahedron > tetrahedra ) const
        {
            for ( const auto& tetrahedron : tetrahedra )
            {
                const auto& block = tetrahedron.block();
                // Later edits may have replaced a tetrahedron since it was reported, and its
                // vertices would then send the queue to outdated places.
                if ( !modifier().is_tetrahedron_active( block,
                                                        tetrahedron.element ) )
                {
                    continue;
                }
                for ( const auto v : solid( block ).polyhedron_vertices(
                        tetrahedron.element ) )
                {
                    // A vertex is added once for each tetrahedron that holds it, so two tetrahedra
                    // sharing a facet give eight entries for five vertices.
                    vertices.emplace_back( block, v );
                }
            }
        }

        std::vector< BlockVertex > vertices_of(
          absl::Span< const BlockTetrahedron > tetrahedra ) const
        {
            std::vector< BlockVertex > vertices;
            append_vertices( vertices, tetrahedra );
            return vertices;
        }

        /// Optimises around the vertex, then collapses the edge when valid,
        /// or moves the vertex towards the other end until the first
        /// tetrahedron the collapse would invert becomes flat. Answers the
        /// vertices to look at again, those of the optimised tetrahedra last.
        std::vector< BlockVertex > force_collapse(
          const Block< 3 >& block,
          const OrientedEdgeVertices& vertices )
        {
            auto& brep = modifiable_object();
            std::vector< BlockTetrahedron > optimized;
            {
                // It edits the same model through the same editor and builder but starts with no
                // forbidden elements, so those gathered by the decimation do not restrict the
                // optimisation. What it forbids itself is dropped at the closing brace.
                BackgroundBRepConstraintModifier local{
                    brep, constraint_modifier().builder(), {}
                };
                // The unique vertex is used so that the tetrahedra around it in every block
                // sharing it are optimised, not just those of the block at hand.
                optimized = optimize_background_brep_elements(
                  local,
                  tetrahedra_around_unique_vertex(
                    mesh(), unique_vertex( block, vertices.from ) ) );
            }
            auto answer = try_force_collapse_edge( block, vertices );
            // Added after the collapse attempt, which may have replaced some of the optimised
            // tetrahedra; those are inactive by now and are left out.
            append_vertices( answer, optimized );
            return answer;
        }

        std::vector< BlockVertex > try_force_collapse_edge(
          const Block< 3 >& block,
          const OrientedEdgeVertices& vertices )
        {
            // The optimisation may have given the two vertices new indices, so the pair the caller
            // tested is brought up to date before anything is read from the mesh.
            const OrientedEdgeVertices updated{
                modifier().updated_vertex( block, vertices.from ),
                modifier().updated_vertex( block, vertices.to )
            };
            const auto& block_mesh = solid( block );
            // The optimisation may have removed the edge or the vertices, or
            // merged the vanishing vertex into one that must stay.
            if ( updated.from == updated.to ||
                 block_mesh.is_vertex_isolated( updated.from ) ||
                 block_mesh.is_vertex_isolated( updated.to ) )
            {
                return {};
            }
            // Both vertices may have survived without still being joined by an edge, for example
            // after a swap, hence the optional.
            const auto edge = block_mesh.polyhedron_facet_edge_from_vertices(
              { updated.from, updated.to } );
            const auto moved =
              updated.from != vertices.from || updated.to != vertices.to;
            // The rules were asked for the original pair before the optimisation, so they are
            // asked again only when an index changed. The star read earlier no longer describes
            // the mesh and is not passed here.
            if ( !edge || ( moved && !is_collapse_vertex_vertex_allowed(
                                       modifiable_object(),
                                       block,
                                       updated,
                                       constraint_modifier().constraints() ) ) )
            {
                return {};
            }
            // The full report is needed rather than a yes or no, since the forced move is computed
            // from the tetrahedra listed in it.
            const auto validity = collapse_edge_validity(
              mesh(), block, *edge, edge_end( block_mesh, *edge, updated.to ) );
            if ( has_nothing_invalid( validity ) )
            {
                return vertices_of( collapsed( block, *edge, updated ) );
            }
            auto targets = forced_targets( block, updated, validity );
            // No value means that the forcing is abandoned, whereas an empty list means that the
            // collapse is invalid for reasons other than inverted tetrahedra, which moving the
            // vertex would not cure.
            if ( !targets || targets->empty() )
            {
                return {};
            }
            // The nearest target is the first one met on the way. With points ahead of the vertex
            // at distances 0.1 and 0.4, going straight to 0.4 would pass the plane met at 0.1 and
            // turn that tetrahedron over.
            const auto closest = std::min_element(
              targets->begin(),
              targets->end(),
              []( const ForcedTarget& a, const ForcedTarget& b )
              { return a.distance < b.distance; } );
            if ( !is_forced_move_allowed( block, updated.from, *closest ) )
            {
                return {};
            }
            // All targets are passed along with the closest, because their tetrahedra are also
            // given to the repair once the vertex has moved.
            return forced_move(
              *targets, *closest, unique_vertex( block, updated.from ) );
        }

        /// Per tetrahedron that the collapse would invert, where its copy of
        /// the vanishing vertex flattens it; none when the forcing is
        /// abandoned (a facet without normal, a bisection that does not end).
        std::optional< std::vector< ForcedTarget > > forced_targets(
          const Block< 3 >& block,
          const OrientedEdgeVertices& vertices,
          const BRepCollapseEdgeValidity& validity ) const
        {
            const auto& block_mesh = solid( block );
            const auto& from = block_mesh.point( vertices.from );
            const auto& to = block_mesh.point( vertices.to );
            const Segment< 3 > segment{ from, to };
            // The invalid tetrahedra may belong to several blocks, each with its own index for the
            // vanishing vertex; the unique vertex is the common name to search for.
            const auto vanishing = unique_vertex( block, vertices.from );
            std::vector< ForcedTarget > targets;
            for ( const auto& [id, invalidities] : validity.block_invalidities )
            {
                const auto& other = mesh().block( id );
                const auto& other_mesh = solid( other );
                for ( const auto& invalidity : invalidities )
                {
                    for ( const auto t :
                          invalidity.validity.replaced_tetrahedra )
                    {
                        const auto local =
                          from_local_vertex( other, t, vanishing );
                        // A facet is named by the local vertex opposite to it, so this is the one
                        // facet of the tetrahedron without the vanishing vertex. It stays in place
                        // during the move, and the volume becomes zero when the vertex reaches its
                        // plane.
                        const PolyhedronFacet facet{ t, local };
                        const auto normal =
                          other_mesh.polyhedron_facet_normal( facet );
                        // Without a normal the fixed facet has no area, so the tetrahedron would
                        // be flat wherever its vertex is put and no target makes sense. The whole
                        // forcing is dropped, including the targets already found.
                        if ( !normal )
                        {
                            return std::nullopt;
                        }
                        // Any point of the facet would define the same plane, so its first vertex
                        // is taken.
                        const Plane plane{
                            *normal,
                            other_mesh.point(
                              other_mesh.polyhedron_facet_vertices( facet )[0] )
                        };
                        std::optional< Point< 3 > > point;
                        // The segment is tried first, to get a point between the two ends. For a
                        // vertex at (0, 0, 1) collapsing onto (0, 0, -1) over a facet in the plane
                        // z = 0, it gives (0, 0, 0) at distance 1.
                        const auto crossing =
                          segment_plane_intersection( segment, plane );
                        if ( crossing.type == INTERSECTION_TYPE::intersect )
                        {
                            point = crossing.result.value();
                        }
                        else if ( const auto line_crossing =
                                    line_plane_intersection(
                                      InfiniteLine< 3 >{ segment }, plane );
                                  line_crossing.type ==
                                  INTERSECTION_TYPE::intersect )
                        {
                            // The segment can fail to report a single crossing, for instance when
                            // it stops short of the plane. The endless line through it then still
                            // gives a point, possibly outside the segment.
                            point = line_crossing.result.value();
                        }
                        else
                        {
                            point = flattening_point(
                              other_mesh.tetrahedron( t ), local, from, to );
                            if ( !point )
                            {
                                return std::nullopt;
                            }
                        }
                        targets.push_back(
                          { &other,
                            t,
                            local,
                            *point,
                            point_point_distance( from, *point ) } );
                    }
                }
            }
            return targets;
        }

        /// The local vertex of the tetrahedron tied to the unique vertex.
        local_index_t from_local_vertex( const Block< 3 >& block,
                                         index_t tetrahedron,
                                         index_t unique ) const
        {
            const auto& block_mesh = solid( block );
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                // Block indices cannot be compared across blocks, so each of the four vertices is
                // translated to its unique vertex first.
                if ( unique_vertex( block,
                                    block_mesh.polyhedron_vertex(
                                      { tetrahedron, v } ) ) == unique )
                {
                    return v;
                }
            }
            // The callers pass tetrahedra that a collapse of the vertex would replace, so each
            // must hold it; failing to find it means that the report and the mesh disagree.
            throw KernovaException(
              "[BackgroundBRepDecimator::from_local_vertex] Vertex not found" );
        }

        /// Whether the rules allow the move of the target, and the edit that
        /// the flattened tetrahedron calls for.
        bool is_forced_move_allowed( const Block< 3 >& block,
                                     index_t vertex,
                                     const ForcedTarget& target )
        {
            const auto unique = unique_vertex( block, vertex );
            // The local reference hides the method of the same name, including in its own
            // initialiser, hence the explicit this.
            auto& constraint_modifier = this->constraint_modifier();
            for ( const auto& copy : mesh().component_mesh_vertices( unique ) )
            {
                if ( is_block_vertex( copy ) )
                {
                    // The call is made for its side effect, the insertion of an empty record when
                    // the block has none, and its result is dropped. The rules below receive the
                    // map as const and cannot insert, so each block holding the vertex gets its
                    // record here.
                    static_cast< void >( constraint_modifier.constraints(
                      mesh().block( copy.component_id.id() ) ) );
                }
            }
            const auto& constraints = constraint_modifier.constraints();
            // The move is judged over all blocks sharing the vertex, before the edit that would
            // follow in the target's block.
            if ( !is_move_point_allowed(
                   modifiable_object(), unique, target.point, constraints ) )
            {
                return false;
            }
            const auto& target_block = *target.block;
            const auto& target_mesh = solid( target_block );
            // The model is still unmoved at this point, so the flattened shape is built on a copy
            // of the tetrahedron.
            auto moved = target_mesh.tetrahedron( target.tetrahedron );
            moved.set_point( target.vertex, target.point );
            const auto distances = fast_tetrahedron_internal_distances(
              moved, { GLOBAL_EPSILON, false } );
            // The target was meant to make the tetrahedron flat, so finding no pair of its
            // elements close together contradicts it and is treated as an error, not as a refusal.
            if ( distances.empty() )
            {
                throw KernovaException(
                  "[BackgroundBRepDecimator::try_force_collapse_edge] Failed "
                  "to compute internal distances" );
            }
            // The closest elements decide which edit would remove the flat tetrahedron; its
            // vertices are given as local indices from 0 to 3.
            const auto& distance = distances.front();
            const auto t = target.tetrahedron;
            const auto at = [&]( local_index_t v ) {
                return target_mesh.polyhedron_vertex( { t, v } );
            };
            // The edge is searched within this tetrahedron, which holds any two of its own
            // vertices, so the value exists. For vertices {5, 8, 9, 12}, the local pair 0 and 2
            // names the edge {5, 9}.
            const auto edge = [&]( local_index_t a, local_index_t b )
            {
                return target_mesh
                  .polyhedron_facet_edge_from_vertices( { at( a ), at( b ) },
                                                        t )
                  .value();
            };
            const auto& brep = modifiable_object();
            using KIND = InternalDistance::KIND;
            switch ( distance.kind )
            {
                case KIND::vertex_vertex:
                {
                    const OrientedEdgeVertices pair{
                        at( distance.vertices[0] ), at( distance.vertices[1] )
                    };
                    // Either vertex may be the one that vanishes, so one permitted direction is
                    // enough.
                    return is_collapse_vertex_vertex_allowed(
                             brep, target_block, pair, constraints ) ||
                           is_collapse_vertex_vertex_allowed(
                             brep, target_block, pair.opposite(), constraints );
                }
                case KIND::edge_vertex:
                    return is_collapse_edge_vertex_allowed(
                      brep,
                      target_block,
                      edge( distance.vertices[0], distance.vertices[1] ),
                      at( distance.vertex ),
                      constraints );
                case KIND::facet_vertex:
                    // The vertex close to the facet is opposite to it, so its local index also
                    // names the facet.
                    return is_collapse_facet_vertex_allowed(
                      brep, target_block, { t, distance.vertex }, constraints );
                case KIND::edge_edge:
                {
                    // Only one of the two edges is reported; the other joins the two remaining
                    // local vertices, so 0 and 2 are paired with 1 and 3. This rule takes no
                    // constraints, in line with split_split_collapse, which does not touch them
                    // either.
                    const auto opposite =
                      opposite_local_edge( distance.vertices );
                    return is_collapse_edge_edge_allowed(
                      brep,
                      target_block,
                      edge( distance.vertices[0], distance.vertices[1] ),
                      edge( opposite[0], opposite[1] ) );
                }
                default:
                    // Other kinds of distance name no edit that would remove the tetrahedron, so
                    // the move is refused.
                    return false;
            }
        }

        /// Forbids the target's position in its block, moves the unique
        /// vertex there and repairs the tetrahedra of the targets and around
        /// the vertex. The repair is made on a copy of the model first: when
        /// it fails there (no sound edit removes a flat tetrahedron, or it
        /// processes more than ten degenerate tetrahedra per tetrahedron
        /// given, plus 1000), nothing is moved and nothing is to be looked at
        /// again. Should it fail on the model all the same, the vertex goes
        /// back to its former point if every tetrahedron around it and every
        /// one the repair created is then positive (else the failure
        /// propagates).
        std::vector< BlockVertex > forced_move(
          absl::Span< const ForcedTarget > targets,
          const ForcedTarget& closest,
          index_t unique )
        {
            const auto point = closest.point;
            // Recorded before the trial on the copy, so the position stays forbidden even when the
            // repair fails there. Without that, a later attempt could choose the same point and
            // pay for another copy of the model.
            constraint_modifier()
              .constraints( *closest.block )
              .forbidden_positions.push_back( point );
            if ( !is_forced_move_repaired_on_copy( targets, unique, point ) )
            {
                return {};
            }
            // The former point and the tetrahedron counts have to be read before the move: the
            // first is what the vertex goes back to, the second tells later which tetrahedra the
            // repair created.
            const auto former = unique_vertex_point( unique );
            const auto counts = block_tetrahedron_counts( mesh() );
            modifier().move_point( unique, point );
            const auto repaired =
              forced_move_repaired_tetrahedra( mesh(), targets, unique );
            // Starts with empty records, as the trial on the copy did, so that the repair works
            // under the same conditions and its forbidden elements do not reach the decimation.
            BackgroundBRepConstraintModifier local{
                modifiable_object(), constraint_modifier().builder(), {}
            };
            std::vector< BlockTetrahedron > epsilon;
            try
            {
                epsilon = epsilon_optimize_background_brep_elements(
                  local, repaired, max_forced_move_repairs( repaired ) );
            }
            catch ( const KernovaException& )
            {
                // The edits already made by the repair are not undone; only the vertex can be put
                // back. That is acceptable when the resulting tetrahedra are positive, otherwise
                // the model is left in a state the caller has to hear about.
                if ( !is_move_back_sound( unique, former, counts ) )
                {
                    throw;
                }
                modifier().move_point( unique, former );
                return {};
            }
            // Removing flat tetrahedra comes first, and the quality optimisation then starts from
            // the tetrahedra the repair reported rather than from those around the vertex.
            const auto optimized =
              optimize_background_brep_elements( local, epsilon );
            auto answer = vertices_of( epsilon );
            append_vertices( answer, optimized );
            return answer;
        }

        /// The targets' tetrahedra in the given model (the decimated one
        /// or a copy), then those around the unique vertex.
        static std::vector< BlockTetrahedron > forced_move_repaired_tetrahedra(
          const BackgroundBRep& brep,
          absl::Span< const ForcedTarget > targets,
          index_t unique )
        {
            std::vector< BlockTetrahedron > repaired;
            for ( const auto& target : targets )
            {
                // The block is looked up by uuid in the given model because the target points into
                // the decimated one. On a copy this relies on blocks keeping their uuids and
                // tetrahedra their indices.
                repaired.emplace_back(
                  brep.block( target.block->id() ), target.tetrahedron );
            }
            const auto around = tetrahedra_around_unique_vertex( brep, unique );
            // The targets hold the vertex themselves, so the same tetrahedron may appear in both
            // parts of the list.
            repaired.insert( repaired.end(), around.begin(), around.end() );
            return repaired;
        }

        /// Ten degenerate tetrahedra processed per tetrahedron to repair,
        /// plus 1000: a repair that has not settled then is given up.
        static std::size_t max_forced_move_repairs(
          absl::Span< const BlockTetrahedron > repaired )
        {
            // For 24 tetrahedra this allows 10 x 24 + 1000 = 1240. The fixed part leaves room for
            // a small list whose repair spreads to its surroundings.
            return 10 * repaired.size() + 1000;
        }

        /// Whether, on a copy of the model, the move of the unique vertex to
        /// the point is repaired: every flat tetrahedron removed by sound
        /// edits within the repair budget.
        bool is_forced_move_repaired_on_copy(
          absl::Span< const ForcedTarget > targets,
          index_t unique,
          const Point< 3 >& point ) const
        {
            // The copy gets its own builder and editor, declared after it and so destroyed before
            // it. Nothing done here reaches the decimated model, at the price of one full copy for
            // each attempt.
            auto copy = mesh().clone();
            BackgroundBRepBuilder builder{ copy };
            BackgroundBRepModifier modifier{ copy, builder };
            modifier.move_point( unique, point );
            const auto repaired =
              forced_move_repaired_tetrahedra( copy, targets, unique );
            BackgroundBRepConstraintModifier local{ { copy, modifier },
                                                    builder,
                                                    {} };
            try
            {
                // The repaired tetrahedra belong to the copy and are dropped with it; all that
                // counts is whether the call returns. Exceptions of other types are not taken as a
                // failed repair and propagate.
                static_cast< void >( epsilon_optimize_background_brep_elements(
                  local, repaired, max_forced_move_repairs( repaired ) ) );
            }
            catch ( const KernovaException& )
            {
                return false;
            }
            return true;
        }

        Point< 3 > unique_vertex_point( index_t unique ) const
        {
            for ( const auto& copy : mesh().component_mesh_vertices( unique ) )
            {
                // Copies on lines or surfaces are passed over. The first block copy is enough,
                // since a unique vertex has one position shared by the blocks holding it.
                if ( is_block_vertex( copy ) )
                {
                    return solid( mesh().block( copy.component_id.id() ) )
                      .point( copy.vertex );
                }
            }
            throw KernovaException( "[BackgroundBRepDecimator] Unique vertex ",
                                    unique, " is in no block" );
        }

        /// Whether, the unique vertex back at the point, every active
        /// tetrahedron around it and every active one created since the
        /// counts is positive.
        bool is_move_back_sound(
          index_t unique,
          const Point< 3 >& point,
          const std::vector< std::pair< uuid, index_t > >& counts ) const
        {
            // The positions are tried without editing the model: the tetrahedra come with the
            // vertex placed at the given point while it is still at the target.
            for ( const auto& [id, tetrahedra] :
                  elements_after_move_point( mesh(), unique, point ) )
            {
                for ( const auto& tetrahedron : tetrahedra )
                {
                    // Zero volume is refused along with negative volume, because going back must
                    // not leave a flat tetrahedron behind.
                    if ( tetrahedron_volume_sign( tetrahedron.tetrahedron ) !=
                         SIGN::positive )
                    {
                        return false;
                    }
                }
            }
            for ( const auto& created : created_tetrahedra( mesh(), counts ) )
            {
                const auto& block = created.block();
                // The repair may have created a tetrahedron and replaced it again; such an
                // inactive entry does not count, whatever its volume.
                if ( modifier().is_tetrahedron_active( block,
                                                       created.element ) &&
                     tetrahedron_volume_sign( solid( block ).tetrahedron(
                       created.element ) ) != SIGN::positive )
                {
                    return false;
                }
            }
            return true;
        }
    };
} // namespace

namespace quarn
{
    namespace internal
    {
        void decimate_background_brep( ModifiableObject< BackgroundBRep > brep,
                                       BackgroundBRepBuilder& builder )
        {
            // One constraint modifier serves the whole decimation, so elements and positions
            // forbidden by one collapse restrict all the later ones. It starts empty and must
            // outlive the decimator built on it.
            BackgroundBRepConstraintModifier modifier{ brep, builder, {} };
            std::vector< BlockVertex > vertices;
            for ( const auto& block : brep.object.blocks() )
            {
                const auto nb_vertices = block.get_mesh().nb_vertices();
                for ( index_t v = 0; v < nb_vertices; v++ )
                {
                    // A vertex shared by two blocks is queued once for each of them, as every
                    // block has its own index for it. After one copy has been collapsed, the other
                    // is found isolated and skipped.
                    vertices.emplace_back( block, v );
                }
            }
            {
                BackgroundBRepDecimator decimator{ modifier };
                decimator.add_elements( vertices );
                decimator.process_queue();
            }
            Logger::log_trace( "decimation done" );
        }
    } // namespace internal
} // namespace quarn
