/*
 * Edits a tetrahedral mesh through a modifier while keeping constraints and macro information in
 * step with the changes. The public class forwards its calls to one Impl, which holds the solid,
 * the builder and the constraints. Swaps and split-collapses note the element about to vanish, let
 * the modifier edit, then search the replaced tetrahedra for a vertex lying on that element. If
 * there is one, the element is forbidden and its records pass to edges and facets that now cover
 * it.
 */
#include <absl/container/flat_hash_set.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>

namespace
{
    using quarn::index_t;
    using Modifier = quarn::internal::BackgroundSolidConstraintModifier;

    // A length in the units of the mesh coordinates. A vertex at this distance or less from an
    // edge or facet counts as lying on it, which decides whether an edit hands records over.
    constexpr double CONSTRAINT_FLAT_TOLERANCE{ 1e-6 };
    // A squared length: 1e-12 is 1e-6 times 1e-6, so two positions match up to 1e-6 apart.
    constexpr double POSITION_TOLERANCE2{ 1e-12 };

    const Modifier::Constraints EMPTY_CONSTRAINTS{};

    template< typename Mappings >
    void append_new_elements( std::vector< index_t >& elements,
                              const Mappings& mappings )
    {
        for ( const auto& mapping : mappings )
        {
            elements.push_back( mapping.new_element );
        }
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        BackgroundSolidConstraintModifier::Constraints::Constraints() = default;

        BackgroundSolidConstraintModifier::Constraints::Constraints(
          Constraints&& ) noexcept = default;

        auto BackgroundSolidConstraintModifier::Constraints::operator=(
          Constraints&& ) noexcept -> Constraints& = default;

        BackgroundSolidConstraintModifier::Constraints::~Constraints() =
          default;

        // Compares squared distances, without a square root. Gaps of 5e-7 on all three axes sum to
        // 7.5e-13, under 1e-12, so the point is forbidden; a gap of 2e-6 on one axis gives 4e-12
        // and does not match.
        bool
        BackgroundSolidConstraintModifier::Constraints::is_position_forbidden(
          const Point< 3 >& point ) const
        {
            for ( const auto& position : forbidden_positions )
            {
                double distance2{ 0 };
                for ( const local_index_t c : { 0, 1, 2 } )
                {
                    const auto gap = position.value( c ) - point.value( c );
                    distance2 += gap * gap;
                    // The sum cannot shrink, so the remaining axes are skipped once it is over the
                    // tolerance; the test after the loop then rejects this position.
                    if ( distance2 > POSITION_TOLERANCE2 )
                    {
                        break;
                    }
                }
                if ( distance2 <= POSITION_TOLERANCE2 )
                {
                    return true;
                }
            }
            return false;
        }

        // `vertex` is looked up as given, without being updated itself, so it must be a current
        // index and not one that a merge has replaced.
        bool BackgroundSolidConstraintModifier::Constraints::is_immuable(
          index_t vertex,
          const VerticesModifier& modifier ) const
        {
            return immuable_vertices.contains_updated( vertex, modifier );
        }

        /// The updated forms of the first nb_cached vertices under the merges
        /// of generation `generation` (0: none).
        class ImmuableVertices::Cache
        {
        public:
            absl::flat_hash_set< index_t > updated;
            // Length of the prefix of vertices_ already in `updated`; contains_updated resumes
            // from there.
            std::size_t nb_cached{ 0 };
            std::uint64_t generation{ 0 };
        };

        ImmuableVertices::ImmuableVertices() = default;

        ImmuableVertices::ImmuableVertices(
          std::initializer_list< index_t > vertices )
          : vertices_( vertices )
        {
        }

        ImmuableVertices::ImmuableVertices(
          ImmuableVertices&& other ) noexcept = default;

        ImmuableVertices& ImmuableVertices::operator=(
          ImmuableVertices&& other ) noexcept = default;

        ImmuableVertices& ImmuableVertices::operator=(
          std::initializer_list< index_t > vertices )
        {
            // The cache must go with the old list. nb_cached counts entries by position, so
            // replacing three cached vertices by three others within one generation would leave
            // contains_updated nothing to add and the old answers in place.
            vertices_.assign( vertices );
            cache_.reset();
            return *this;
        }

        ImmuableVertices::~ImmuableVertices() = default;

        void ImmuableVertices::clear()
        {
            vertices_.clear();
            cache_.reset();
        }

        // Tests `vertex` against the stored vertices as merges have renumbered them. The set is
        // filled on demand: with five stored vertices of which three are cached, just the last two
        // are updated and inserted. Though const, the method writes to cache_, so calls on one
        // object must not run at the same time.
        bool ImmuableVertices::contains_updated(
          index_t vertex, const VerticesModifier& modifier ) const
        {
            if ( vertices_.empty() )
            {
                return false;
            }
            if ( !cache_ )
            {
                cache_ = std::make_unique< Cache >();
            }
            auto& cache = *cache_;
            const auto generation = modifier.merge_generation();
            // After a new merge any cached index may be out of date, so the whole set is rebuilt.
            // A fresh cache is empty at generation 0, so nothing needs clearing if the modifier is
            // at 0 too.
            if ( generation != cache.generation )
            {
                cache.updated.clear();
                cache.nb_cached = 0;
                cache.generation = generation;
            }
            for ( ; cache.nb_cached < vertices_.size(); cache.nb_cached++ )
            {
                cache.updated.insert(
                  modifier.updated_vertex( vertices_[cache.nb_cached] ) );
            }
            return cache.updated.contains( vertex );
        }

        void BackgroundSolidConstraintModifier::Constraints::add_constraints(
          const Constraints& other )
        {
            // Uniting a set with itself adds nothing, and returning here keeps the code below from
            // reading a container while it writes to it.
            if ( &other == this )
            {
                return;
            }
            for ( const auto vertex : other.immuable_vertices )
            {
                // Indices are compared as stored, without following merges, so a vertex and its
                // replacement can both be listed. contains_updated brings them to the same index.
                if ( std::find( immuable_vertices.begin(),
                                immuable_vertices.end(),
                                vertex ) == immuable_vertices.end() )
                {
                    immuable_vertices.push_back( vertex );
                }
            }
            forbidden_edges.add( other.forbidden_edges );
            forbidden_facets.add( other.forbidden_facets );
            for ( const auto& position : other.forbidden_positions )
            {
                // Exact equality, not the tolerance of is_position_forbidden: two positions 1e-7
                // apart are both kept, since each forbids its own neighbourhood and dropping one
                // would shrink the forbidden region.
                const auto equal = [&position]( const Point< 3 >& stored )
                {
                    return stored.value( 0 ) == position.value( 0 ) &&
                           stored.value( 1 ) == position.value( 1 ) &&
                           stored.value( 2 ) == position.value( 2 );
                };
                if ( std::none_of( forbidden_positions.begin(),
                                   forbidden_positions.end(),
                                   equal ) )
                {
                    forbidden_positions.push_back( position );
                }
            }
        }

        // Each end follows its own replacements and the direction is kept. If both were merged
        // into one vertex, the result has that vertex at both ends.
        auto BackgroundSolidConstraintModifier::OrientedEdgeVertices::updated(
          const VerticesModifier& modifier ) const -> OrientedEdgeVertices
        {
            return { modifier.updated_vertex( from ),
                     modifier.updated_vertex( to ) };
        }

        auto BackgroundSolidConstraintModifier::empty_constraints()
          -> const Constraints&
        {
            return EMPTY_CONSTRAINTS;
        }

        // Carries out the edits. Replaced vertices, edges, facets and tetrahedra are still looked
        // up by their old indices after an edit, so the modifier must leave them readable until
        // the method is done.
        class BackgroundSolidConstraintModifier::Impl
        {
        public:
            // The modifier is asked once whether it already writes into this builder, and the
            // answer is kept for the life of the object. `builder` is held by reference and must
            // outlive it.
            Impl( ModifiableObject< BackgroundSolid > solid,
                  BackgroundSolidBuilder& builder,
                  Constraints constraints )
              : solid_( solid )
              , builder_( builder )
              , constraints_( std::move( constraints ) )
              , carried_( solid.modifier.carries_information_to( builder ) )
            {
            }

            ModifiableObject< BackgroundSolid >& solid() { return solid_; }

            Constraints& constraints() { return constraints_; }

            // Merges `from` into `to`: the collapse is made at the position of `to`, so that end
            // stays where it was. `vertices` must hold the ends of `edge`; this is not checked
            // here.
            ConstraintCollapseInfo collapse_edge(
              const PolyhedronFacetEdge& edge,
              const OrientedEdgeVertices& vertices )
            {
                // Both filters run before the collapse, while the modifier does not yet map `from`
                // to the merged vertex.
                constraints_.forbidden_edges.filter( vertices.from,
                                                     modifier() );
                constraints_.forbidden_facets.filter( vertices.from,
                                                      modifier() );
                const auto position = mesh().point( vertices.to );
                auto info = modifier().collapse_edge( edge, position );
                carry( info );
                const auto vertex = info.vertex_mapping.new_element;
                // The merge can leave an edge with the merged vertex at both ends. If a
                // tetrahedron still lies around it, it is collapsed too, at the merged vertex's
                // own position, and its macro information is carried like the first.
                const std::array< index_t, 2 > loop{ vertex, vertex };
                if ( const auto degenerate =
                       mesh().edges().edge_from_vertices( loop );
                     degenerate && mesh().polyhedron_around_edge( loop ) )
                {
                    const auto again = mesh().point( vertex );
                    carry( modifier().collapse_edge( *degenerate, again ) );
                }
                return { vertex,
                         info.vertex_mapping.old_elements,
                         std::move( info.modified_tetrahedra ) };
            }

            // Swaps the edge away in favour of `apex`. If a removed tetrahedron had a vertex on
            // the old edge, two edges through that vertex still cover it and take its records;
            // otherwise nothing is handed over and the edge is not forbidden.
            std::vector< index_t > swap_edge( const PolyhedronFacetEdge& edge,
                                              index_t apex )
            {
                // The ends and the index are read first, because `edge` names a tetrahedron that
                // the swap removes.
                const auto ends = mesh().polyhedron_facet_edge_vertices( edge );
                const auto old_edge = edge_index( ends[0], ends[1] );
                auto info = modifier().swap_edge( edge, apex );
                auto flat = vertex_on_segment( info.removed_tetrahedra, ends );
                if ( !flat )
                {
                    return std::move( info.new_tetrahedra );
                }
                // Within a band of the tolerance several ring vertices may
                // lie on the edge: its facets go over to the apex's, the
                // only facets the swap makes across the edge.
                if ( flat->vertex != apex && is_on_segment( apex, ends ) )
                {
                    flat->vertex = apex;
                }
                hand_edge_over( ends, old_edge, flat->vertex );
                // Say edge p-q has the ring a, b, c, d and the apex is a. Facet p-q-c passes its
                // records to p-a-c and q-a-c, and p-q-b and p-q-d do likewise. For p-q-a `other`
                // is the apex: that facet is flat and is skipped. With another flat vertex just
                // the edge is handed over.
                if ( flat->vertex == apex )
                {
                    for ( const auto& facet : info.removed_facets )
                    {
                        const auto other = first_vertex_off(
                          mesh().polyhedron_facet_vertices( facet ), ends );
                        if ( other == apex )
                        {
                            continue;
                        }
                        const auto old_facet =
                          facet_index( ends[0], ends[1], other );
                        for ( const auto end : ends )
                        {
                            builder_.update_facet(
                              { facet_index( end, apex, other ), old_facet } );
                        }
                    }
                }
                return std::move( info.new_tetrahedra );
            }

            // Replaces the tetrahedra on both sides of the facet by three new ones. If one of them
            // was flat against the facet, its three other facets cover the same surface, so the
            // facet is forbidden and its records go to them.
            std::array< index_t, 3 > swap_facet( const PolyhedronFacet& facet )
            {
                const auto vertices = mesh().polyhedron_facet_vertices( facet );
                const auto info = modifier().swap_facet( facet );
                const Triangle< 3 > triangle{ mesh().point( vertices[0] ),
                                              mesh().point( vertices[1] ),
                                              mesh().point( vertices[2] ) };
                for ( const auto tetrahedron : info.removed_tetrahedra )
                {
                    const auto apex = apex_off_facet( tetrahedron, vertices );
                    const auto point = mesh().point(
                      mesh().polyhedron_vertex( { tetrahedron, apex } ) );
                    if ( point_triangle_distance( point, triangle ) >
                         CONSTRAINT_FLAT_TOLERANCE )
                    {
                        continue;
                    }
                    constraints_.forbidden_facets.add( vertices );
                    const auto old_facet =
                      facet_index( vertices[0], vertices[1], vertices[2] );
                    for ( const local_index_t f : { 0, 1, 2, 3 } )
                    {
                        // Facet f lies opposite vertex f, so the one opposite the apex is the old
                        // facet itself. For facet a-b-c with flat apex d, the records go to b-c-d,
                        // a-c-d and a-b-d.
                        if ( f == apex )
                        {
                            continue;
                        }
                        const auto covering =
                          mesh()
                            .facets()
                            .facet_from_vertices(
                              mesh().polyhedron_facet_vertices(
                                { tetrahedron, f } ) )
                            .value();
                        builder_.update_facet( { covering, old_facet } );
                    }
                    // One flat tetrahedron covers the whole facet; going on could give the same
                    // records to a second layer.
                    break;
                }
                return info.new_tetrahedra;
            }

            // Leads the edge through `vertex`, which keeps its position: the edge is split there,
            // then the split vertex and `vertex` are merged. `vertex` has to belong to a
            // tetrahedron around the edge, or no edge joins the two after the split and edge_index
            // raises.
            ConstraintVertexInfo split_collapse_edge(
              const PolyhedronFacetEdge& edge,
              index_t vertex )
            {
                const auto ends = mesh().polyhedron_facet_edge_vertices( edge );
                const auto old_edge = edge_index( ends[0], ends[1] );
                const auto position = mesh().point( vertex );
                const auto split = modifier().split_edge( edge, position );
                auto result = collapse_onto( vertex, split.new_vertex );
                std::vector< index_t > replaced;
                for ( const auto& mapping : split.start_side.tetrahedra )
                {
                    replaced.push_back( mapping.old_element );
                }
                const auto flat = vertex_on_segment( replaced, ends );
                if ( !flat )
                {
                    return result;
                }
                hand_edge_over( ends, old_edge, flat->vertex );
                // The flat tetrahedron holds the two ends, the vertex on the edge and this fourth
                // one. Its facet through the old edge and `other` is covered by two smaller
                // facets, one from each end, that meet along the line from the flat vertex to
                // `other`.
                const auto other = first_vertex_off(
                  mesh().polyhedron_vertices( flat->tetrahedron ),
                  std::array< index_t, 3 >{ ends[0], ends[1], flat->vertex } );
                const auto old_facet = facet_index( ends[0], ends[1], other );
                // The flat vertex may be the one just merged, so the new facets are looked up with
                // its current index, while the old facet is still found by the old ends.
                const auto on_edge = modifier().updated_vertex( flat->vertex );
                for ( const auto end : ends )
                {
                    builder_.update_facet(
                      { facet_index( end, on_edge, other ), old_facet } );
                }
                return result;
            }

            // Same scheme as split_collapse_edge, for a facet: split at the position of `vertex`,
            // then merge. Here a tetrahedron is flat when its vertex off the facet lies within the
            // tolerance of the facet's triangle.
            ConstraintVertexInfo split_collapse_facet(
              const PolyhedronFacet& facet,
              index_t vertex )
            {
                const auto vertices = mesh().polyhedron_facet_vertices( facet );
                const auto position = mesh().point( vertex );
                const auto split = modifier().split_facet( facet, position );
                auto result = collapse_onto( vertex, split.new_vertex );
                const Triangle< 3 > triangle{ mesh().point( vertices[0] ),
                                              mesh().point( vertices[1] ),
                                              mesh().point( vertices[2] ) };
                std::optional< index_t > flat;
                for ( const auto& mapping : split.tetrahedra )
                {
                    for ( const auto candidate :
                          mesh().polyhedron_vertices( mapping.old_element ) )
                    {
                        if ( std::find( vertices.begin(),
                                        vertices.end(),
                                        candidate ) == vertices.end() &&
                             point_triangle_distance( mesh().point( candidate ),
                                                      triangle ) <=
                               CONSTRAINT_FLAT_TOLERANCE )
                        {
                            flat = candidate;
                            break;
                        }
                    }
                    if ( flat )
                    {
                        break;
                    }
                }
                if ( !flat )
                {
                    return result;
                }
                constraints_.forbidden_facets.add( vertices );
                const auto old_facet =
                  facet_index( vertices[0], vertices[1], vertices[2] );
                const auto h = modifier().updated_vertex( *flat );
                // The flat vertex h divides facet v0-v1-v2 into v0-v1-h, v1-v2-h and, since ( 2 +
                // 1 ) % 3 is 0, v2-v0-h. Each takes the records of the whole facet.
                for ( const local_index_t i : { 0, 1, 2 } )
                {
                    builder_.update_facet(
                      { facet_index( vertices[i], vertices[( i + 1 ) % 3], h ),
                        old_facet } );
                }
                return result;
            }

            // Makes two edges meet at one point: both are split at the same position and the two
            // new vertices are merged. For edges a-b and c-d of one tetrahedron, splitting a-b at
            // m puts m in both parts around c-d, so splitting c-d at n yields the edge m-n. If no
            // tetrahedron holds both edges, edge_index raises.
            ConstraintVertexInfo split_split_collapse(
              const PolyhedronFacetEdge& first,
              const PolyhedronFacetEdge& second,
              const Point< 3 >& point )
            {
                const auto first_ends =
                  mesh().polyhedron_facet_edge_vertices( first );
                const auto second_ends =
                  mesh().polyhedron_facet_edge_vertices( second );
                // A copy, because `point` may refer into the mesh that the edits change, and all
                // three edits must use the same coordinates.
                const Point< 3 > position = point;
                const auto first_split =
                  modifier().split_edge( first, position );
                // The first split can replace the tetrahedron that `second` names, so the handle
                // is found again from the vertices noted above. The two edges must differ, or this
                // lookup has no edge to find.
                const auto second_edge =
                  mesh()
                    .polyhedron_facet_edge_from_vertices( second_ends )
                    .value();
                const auto second_split =
                  modifier().split_edge( second_edge, position );
                const auto collapsed =
                  edge_index( first_split.new_vertex, second_split.new_vertex );
                auto info = modifier().collapse_edge( collapsed, position );
                constraints_.forbidden_edges.add( first_ends );
                constraints_.forbidden_edges.add( second_ends );
                return { info.vertex_mapping.new_element,
                         std::move( info.modified_tetrahedra ) };
            }

            // Takes away a tetrahedron at one of its vertices. If that vertex carries nothing and
            // is not immuable, its constraints are filtered and the result is empty. Otherwise the
            // vertex is put back by splitting the facet left behind, at the old position, and what
            // was attached to the old vertex goes to the new one.
            ConstraintAdjacencyInfo remove_triple_adjacency(
              const PolyhedronVertex& polyhedron_vertex )
            {
                const auto vertex =
                  mesh().polyhedron_vertex( polyhedron_vertex );
                // Facet i of a tetrahedron lies opposite vertex i, so the vertex's local index
                // also names the facet that remains.
                const auto opposite = mesh().polyhedron_facet_vertices(
                  { polyhedron_vertex.polyhedron_id,
                    polyhedron_vertex.vertex_id } );
                const auto position = mesh().point( vertex );
                modifier().remove_triple_adjacency( polyhedron_vertex );
                if ( mesh().component_vertices( vertex ).empty() &&
                     mesh().incident_component_edges( vertex ).empty() &&
                     mesh().incident_component_facets( vertex ).empty() &&
                     !constraints_.is_immuable( vertex, modifier() ) )
                {
                    constraints_.forbidden_edges.filter( vertex, modifier() );
                    constraints_.forbidden_facets.filter( vertex, modifier() );
                    return {};
                }
                constraints_.forbidden_facets.add( opposite );
                // Found again from its vertices, since a handle built before the removal would
                // name the removed tetrahedron.
                const auto facet =
                  mesh().polyhedron_facet_from_vertices( opposite ).value();
                const auto split = modifier().split_facet( facet, position );
                const auto created = split.new_vertex;
                // Maps the new vertex to the list of old ones it stands for. The modifier needs it
                // so that updated_vertex leads from `vertex` to `created`, which keeps an immuable
                // vertex recognised; the builder needs it for the macro information.
                const MultiMapping< index_t > replacement{ created,
                                                           { vertex } };
                modifier().set_updated_vertex( replacement );
                builder_.update_vertex( replacement );
                ConstraintAdjacencyInfo result{ created, {} };
                append_new_elements( result.tetrahedra, split.tetrahedra );
                for ( const auto other : opposite )
                {
                    builder_.update_edge( { edge_index( other, created ),
                                            edge_index( other, vertex ) } );
                }
                // With `opposite` a-b-c, the old facets a-b-v, b-c-v and c-a-v pass their records
                // to the same facets with the new vertex in place of v.
                for ( const local_index_t i : { 0, 1, 2 } )
                {
                    const auto v0 = opposite[i];
                    const auto v1 = opposite[( i + 1 ) % 3];
                    builder_.update_facet( { facet_index( v0, v1, created ),
                                             facet_index( v0, v1, vertex ) } );
                }
                return result;
            }

            // Removes the tetrahedron at `edge` and forbids that edge. If the edge carried
            // records, the opposite edge can take them in two cases: one of its vertices lies on
            // the old edge, or an end of the old edge lies on it. A vertex is created in the
            // second case alone; otherwise the result is empty.
            ConstraintAdjacencyInfo remove_double_adjacency(
              const PolyhedronFacetEdge& edge )
            {
                const auto ends = mesh().polyhedron_facet_edge_vertices( edge );
                const auto old_edge = edge_index( ends[0], ends[1] );
                const auto& facet = edge.polyhedron_facet;
                const auto tetrahedron = facet.polyhedron_id;
                // Asked before the removal, while the edge and its tetrahedron are still part of
                // the mesh.
                const auto carried =
                  !mesh().component_edges( old_edge ).empty() ||
                  mesh().edge_has_incident_component_facet( tetrahedron, ends );
                const auto x =
                  mesh().polyhedron_vertex( { tetrahedron, facet.facet_id } );
                // The facet's vertex off the edge: edge 1 joins facet vertices 1 and 2, and ( 1 +
                // 2 ) % 3 is 0. With x, the vertex opposite the facet, it forms the edge opposite
                // the removed one.
                const auto y = mesh().polyhedron_facet_vertex(
                  { facet,
                    static_cast< local_index_t >( ( edge.edge_id + 2 ) %
                                                  3 ) } );
                modifier().remove_double_adjacency( edge );
                constraints_.forbidden_edges.add( ends );
                if ( !carried )
                {
                    return {};
                }
                const auto other_edge = mesh()
                                          .polyhedron_facet_edge_from_vertices(
                                            { x, y }, tetrahedron )
                                          .value();
                const auto others =
                  mesh().polyhedron_facet_edge_vertices( other_edge );
                // First case: with old edge a-b, opposite edge q-r and q on a-b, the edge's
                // records go to a-q and b-q, and those of facet a-b-r to q-r-a and q-r-b. Facet
                // a-b-q is flat and hands nothing over.
                if ( const auto q = first_on_segment( others, ends ) )
                {
                    const auto r = others[0] == *q ? others[1] : others[0];
                    // No second forbidding: `ends` was already added right after the removal.
                    hand_edge_over( ends, old_edge, *q, false );
                    const auto old_facet = facet_index( ends[0], ends[1], r );
                    for ( const auto end : ends )
                    {
                        builder_.update_facet(
                          { facet_index( others[0], others[1], end ),
                            old_facet } );
                    }
                    return {};
                }
                // Second case: an end k of the old edge lies on the opposite edge. That edge has
                // no vertex there to take the records, so it is split at the position of k.
                const auto k = first_on_segment( ends, others );
                if ( !k )
                {
                    return {};
                }
                const auto k_other = ends[0] == *k ? ends[1] : ends[0];
                const auto position = mesh().point( *k );
                const auto split = modifier().split_edge(
                  edge_index( others[0], others[1] ), position );
                const auto middle = split.new_vertex;
                hand_edge_over( ends, old_edge, middle, false );
                // For old edge k-o and opposite edge x-y split at m, facet k-o-x passes to m-x-o
                // and k-o-y to m-y-o, as m lies at the position of k.
                for ( const auto other : others )
                {
                    builder_.update_facet(
                      { facet_index( middle, other, k_other ),
                        facet_index( ends[0], ends[1], other ) } );
                }
                ConstraintAdjacencyInfo result{ middle, {} };
                append_new_elements( result.tetrahedra,
                                     split.start_side.tetrahedra );
                append_new_elements( result.tetrahedra,
                                     split.end_side.tetrahedra );
                return result;
            }

            // Forbids nothing, since the two halves still cover the edge. The new tetrahedra are
            // listed start side first, then end side.
            ConstraintVertexInfo split_edge( const PolyhedronFacetEdge& edge,
                                             const Point< 3 >& point )
            {
                const auto info = modifier().split_edge( edge, point );
                carry( info );
                ConstraintVertexInfo result{ info.new_vertex, {} };
                append_new_elements( result.tetrahedra,
                                     info.start_side.tetrahedra );
                append_new_elements( result.tetrahedra,
                                     info.end_side.tetrahedra );
                return result;
            }

            ConstraintVertexInfo split_facet( const PolyhedronFacet& facet,
                                              const Point< 3 >& point )
            {
                const auto info = modifier().split_facet( facet, point );
                // The cast makes the template deduce SolidSplitInfo, so update_information is
                // called with that type and not with the facet split's own.
                carry( static_cast<
                       const TetrahedralSolidModifier::SolidSplitInfo& >( info ) );
                ConstraintVertexInfo result{ info.new_vertex, {} };
                append_new_elements( result.tetrahedra, info.tetrahedra );
                return result;
            }

        private:
            const BackgroundSolid& mesh() const { return solid_.object; }

            BackgroundSolidModifier& modifier() { return solid_.modifier; }

            /// Carries the macro information of an edit of the modifier into
            /// the builder, unless the modifier carried it there already
            /// (the records are lists without repeats: a second carry adds
            /// nothing).
            template< typename Info >
            void carry( const Info& info )
            {
                if ( !carried_ )
                {
                    builder_.update_information( info );
                }
            }

            // Callers pass the vertices in whatever order they have them, so the lookup must not
            // depend on it. value() raises when the mesh has no such edge.
            index_t edge_index( index_t v0, index_t v1 ) const
            {
                return mesh().edges().edge_from_vertices( { v0, v1 } ).value();
            }

            index_t facet_index( index_t v0, index_t v1, index_t v2 ) const
            {
                const std::array< index_t, 3 > vertices{ v0, v1, v2 };
                return mesh().facets().facet_from_vertices( vertices ).value();
            }

            /// Collapses the edge {vertex, split} at the vertex's position.
            ConstraintVertexInfo collapse_onto( index_t vertex, index_t split )
            {
                // Both callers made the split vertex at this same position, so the merge moves
                // neither vertex.
                const auto position = mesh().point( vertex );
                auto info = modifier().collapse_edge(
                  edge_index( vertex, split ), position );
                return { info.vertex_mapping.new_element,
                         std::move( info.modified_tetrahedra ) };
            }

            struct FlatVertex
            {
                index_t tetrahedron;
                index_t vertex;
            };

            /// The first vertex of the tetrahedra, in order, other than the
            /// segment's ends, within the tolerance of the segment.
            template< typename Tetrahedra >
            std::optional< FlatVertex > vertex_on_segment(
              const Tetrahedra& tetrahedra,
              const std::array< index_t, 2 >& segment ) const
            {
                for ( const auto tetrahedron : tetrahedra )
                {
                    for ( const auto vertex :
                          mesh().polyhedron_vertices( tetrahedron ) )
                    {
                        // The index tests matter: an end is at distance zero from its own segment
                        // and would be taken for a flat vertex.
                        if ( vertex != segment[0] && vertex != segment[1] &&
                             is_on_segment( vertex, segment ) )
                        {
                            return FlatVertex{ tetrahedron, vertex };
                        }
                    }
                }
                return std::nullopt;
            }

            std::optional< index_t > first_on_segment(
              const std::array< index_t, 2 >& candidates,
              const std::array< index_t, 2 >& segment ) const
            {
                for ( const auto candidate : candidates )
                {
                    if ( is_on_segment( candidate, segment ) )
                    {
                        return candidate;
                    }
                }
                return std::nullopt;
            }

            bool is_on_segment( index_t vertex,
                                const std::array< index_t, 2 >& segment ) const
            {
                // The distance is to the segment, not to its line. For a segment from x = 0 to x =
                // 1, a vertex at x = 0.5 and 5e-7 aside lies on it; one on the line at x = 1.1 is
                // 0.1 away and does not.
                const Segment< 3 > geometry{ mesh().point( segment[0] ),
                                             mesh().point( segment[1] ) };
                return point_segment_distance( mesh().point( vertex ),
                                               geometry ) <=
                       CONSTRAINT_FLAT_TOLERANCE;
            }

            /// The first vertex of the list that is none of the excluded.
            template< typename Vertices, typename Excluded >
            static index_t first_vertex_off( const Vertices& vertices,
                                             const Excluded& excluded )
            {
                for ( const auto vertex : vertices )
                {
                    if ( std::find( excluded.begin(),
                                    excluded.end(),
                                    vertex ) == excluded.end() )
                    {
                        return vertex;
                    }
                }
                // Callers use the result without testing for NO_ID, so the list must hold a vertex
                // that is not excluded.
                return NO_ID;
            }

            /// The local index of the tetrahedron's vertex off the facet.
            local_index_t apex_off_facet(
              index_t tetrahedron,
              const PolyhedronFacetVertices& facet ) const
            {
                for ( const local_index_t v : { 0, 1, 2, 3 } )
                {
                    const auto vertex =
                      mesh().polyhedron_vertex( { tetrahedron, v } );
                    if ( std::find( facet.begin(), facet.end(), vertex ) ==
                         facet.end() )
                    {
                        return v;
                    }
                }
                return NO_LID;
            }

            /// The edge's component edges go to the two edges from the
            /// vertex lying on it (followed through its replacements) to its
            /// ends; the destroyed edge is forbidden unless already done.
            void hand_edge_over( const std::array< index_t, 2 >& ends,
                                 index_t old_edge,
                                 index_t on_edge,
                                 bool forbid = true )
            {
                if ( forbid )
                {
                    constraints_.forbidden_edges.add( ends );
                }
                // A collapse may have merged `on_edge` into another vertex, and the new edges are
                // known under the current index.
                const auto vertex = modifier().updated_vertex( on_edge );
                for ( const auto end : ends )
                {
                    builder_.update_edge(
                      { edge_index( end, vertex ), old_edge } );
                }
            }

        private:
            ModifiableObject< BackgroundSolid > solid_;
            BackgroundSolidBuilder& builder_;
            Constraints constraints_;
            /// Whether the modifier's edits carry their macro information
            /// into `builder_`.
            bool carried_;
        };

        BackgroundSolidConstraintModifier::BackgroundSolidConstraintModifier(
          ModifiableObject< BackgroundSolid > solid,
          BackgroundSolidBuilder& builder,
          Constraints constraints )
          : impl_{ std::make_unique< Impl >( solid,
                                             builder,
                                             std::move( constraints ) ) }
        {
        }

        // Moving passes on impl_ alone, so references obtained from solid() or constraints()
        // remain valid. The moved-from object has no Impl left and may just be assigned to or
        // destroyed.
        BackgroundSolidConstraintModifier::BackgroundSolidConstraintModifier(
          BackgroundSolidConstraintModifier&& ) noexcept = default;

        BackgroundSolidConstraintModifier&
        BackgroundSolidConstraintModifier::operator=(
          BackgroundSolidConstraintModifier&& ) noexcept = default;

        BackgroundSolidConstraintModifier::
          ~BackgroundSolidConstraintModifier() = default;

        const ModifiableObject< BackgroundSolid >&
        BackgroundSolidConstraintModifier::solid() const
        {
            return impl_->solid();
        }

        ModifiableObject< BackgroundSolid >&
        BackgroundSolidConstraintModifier::solid()
        {
            return impl_->solid();
        }

        auto BackgroundSolidConstraintModifier::constraints() const
          -> const Constraints&
        {
            return impl_->constraints();
        }

        // Lets a caller change the constraints between edits. The edits below add to the lists and
        // filter them but do not refuse to act because of them, so testing for a forbidden edge,
        // facet or position is up to the caller.
        auto BackgroundSolidConstraintModifier::constraints() -> Constraints&
        {
            return impl_->constraints();
        }

        auto BackgroundSolidConstraintModifier::collapse_edge(
          const PolyhedronFacetEdge& edge,
          const OrientedEdgeVertices& vertices ) -> ConstraintCollapseInfo
        {
            return impl_->collapse_edge( edge, vertices );
        }

        std::vector< index_t > BackgroundSolidConstraintModifier::swap_edge(
          const PolyhedronFacetEdge& edge,
          index_t apex )
        {
            return impl_->swap_edge( edge, apex );
        }

        std::array< index_t, 3 > BackgroundSolidConstraintModifier::swap_facet(
          const PolyhedronFacet& facet )
        {
            return impl_->swap_facet( facet );
        }

        // Continue with the returned vertex, as the merge may have given it another index than the
        // one passed in.
        auto BackgroundSolidConstraintModifier::split_collapse_edge(
          const PolyhedronFacetEdge& edge,
          index_t vertex ) -> ConstraintVertexInfo
        {
            return impl_->split_collapse_edge( edge, vertex );
        }

        auto BackgroundSolidConstraintModifier::split_collapse_facet(
          const PolyhedronFacet& facet,
          index_t vertex ) -> ConstraintVertexInfo
        {
            return impl_->split_collapse_facet( facet, vertex );
        }

        auto BackgroundSolidConstraintModifier::split_split_collapse(
          const PolyhedronFacetEdge& first,
          const PolyhedronFacetEdge& second,
          const Point< 3 >& point ) -> ConstraintVertexInfo
        {
            return impl_->split_split_collapse( first, second, point );
        }

        auto BackgroundSolidConstraintModifier::remove_triple_adjacency(
          const PolyhedronVertex& vertex ) -> ConstraintAdjacencyInfo
        {
            return impl_->remove_triple_adjacency( vertex );
        }

        // An empty result does not tell whether records were handed over: it is also returned when
        // an existing vertex took them.
        auto BackgroundSolidConstraintModifier::remove_double_adjacency(
          const PolyhedronFacetEdge& edge ) -> ConstraintAdjacencyInfo
        {
            return impl_->remove_double_adjacency( edge );
        }

        auto BackgroundSolidConstraintModifier::split_edge(
          const PolyhedronFacetEdge& edge,
          const Point< 3 >& point ) -> ConstraintVertexInfo
        {
            return impl_->split_edge( edge, point );
        }

        auto BackgroundSolidConstraintModifier::split_facet(
          const PolyhedronFacet& facet,
          const Point< 3 >& point ) -> ConstraintVertexInfo
        {
            return impl_->split_facet( facet, point );
        }
    } // namespace internal
} // namespace quarn
