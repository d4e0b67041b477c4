/*
 * Collapses an edge of a tetrahedral solid into one new vertex and tells beforehand whether such a
 * collapse would conflict with the border. Each collapse entry point first gathers the tetrahedra
 * around both ends and around the edge, runs the refusals, and only then creates the vertex and
 * passes everything to do_collapse_edge. That order matters twice: a refusal leaves the solid as
 * it was, and the gathered lists describe the connectivity before the change. Tetrahedra around
 * the edge are tagged inactive, the others at its ends are re-pointed, and the neighbours left
 * facing each other are joined. The border functions at the end only read the solid.
 */
#include <absl/algorithm/container.h>
#include <absl/container/fixed_array.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <algorithm>
#include <common/modifier/detail/tetrahedral_solid_modifier_impl.h>
#include <common/modifier/tetrahedral_solid_collapse_border.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/basic/exception.h>
#include <optional>
#include <string_view>

namespace
{
    using namespace quarn;

    /// One tetrahedron around a collapsed edge (a, b).
    struct CollapseEdgeTetrahedron
    {
        // Stays NO_ID until do_collapse_edge fills the record, which it does for every record
        // before the first change to the solid.
        index_t tetrahedron{ NO_ID };
        // Local indices of the edge's two ends in this tetrahedron. Facet f of a tetrahedron is
        // the one opposite its vertex f, so a also names the facet opposite a, which holds b.
        local_index_t a{ NO_LID };
        local_index_t b{ NO_LID };
        // Neighbour's side of the facet opposite a, and below it the same for b. No value means
        // that the facet is on the border.
        std::optional< PolyhedronFacet > adjacent_a;
        std::optional< PolyhedronFacet > adjacent_b;
    };

    using CollapseEdgeTetrahedra =
      absl::FixedArray< CollapseEdgeTetrahedron, 10 >;

    // A linear search is enough here: there is one record per tetrahedron around the edge, and ten
    // of them fit inline in the array.
    bool is_around_edge( const CollapseEdgeTetrahedra& records,
                         index_t tetrahedron )
    {
        return std::any_of( records.begin(),
                            records.end(),
                            [tetrahedron]( const CollapseEdgeTetrahedron& r )
                            { return r.tetrahedron == tetrahedron; } );
    }

    /// Whether a border facet through the vertex of one of the tetrahedra
    /// has all its vertices in another tetrahedron holding the vertex (one
    /// of `holders`, which must list every tetrahedron holding it).
    bool has_border_facet_twin( const TetrahedralSolid< 3 >& solid,
                                absl::Span< const index_t > tetrahedra,
                                absl::Span< const index_t > holders,
                                index_t vertex )
    {
        // Every facet of every candidate is tried, and the search ends at the first match. Holders
        // are compared by vertices and not by adjacency, since two facets that the collapse made
        // identical are not yet known as neighbours.
        for ( const auto tetrahedron : tetrahedra )
        {
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                // Facet f lacks vertex f, so when vertex f is the searched one the facet does not
                // pass through it. An inner facet already has its neighbour and cannot be waiting
                // for a twin.
                if ( solid.polyhedron_vertex( { tetrahedron, f } ) == vertex ||
                     !solid.is_polyhedron_facet_on_border( { tetrahedron, f } ) )
                {
                    continue;
                }
                const auto facet =
                  solid.polyhedron_facet_vertices( { tetrahedron, f } );
                for ( const auto holder : holders )
                {
                    // A tetrahedron holds all the vertices of its own facet, so without the first
                    // test every border facet would match itself.
                    if ( holder != tetrahedron &&
                         std::all_of( facet.begin(), facet.end(),
                                      [&solid, holder]( index_t v ) {
                                          return solid
                                            .vertex_in_polyhedron( holder, v )
                                            .has_value();
                                      } ) )
                    {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    /// Refuses, before any change, an edge that no tetrahedron holds, whose
    /// tetrahedra are not all reached around it (a tetrahedron of the end's
    /// fan holds both ends but lies outside the walk): the collapse would
    /// leave that tetrahedron holding the new vertex twice; or whose
    /// collapse would leave two tetrahedra on the same vertices.
    void check_collapse_shell( const TetrahedralSolid< 3 >& solid,
                               std::string_view operation,
                               const std::array< index_t, 2 >& edge,
                               const PolyhedraAroundEdge& around,
                               const PolyhedraAroundVertex& around_first )
    {
        // With no tetrahedron to remove there is no shell to close, so an empty walk is refused
        // instead of merging two unrelated vertices.
        if ( around.empty() )
        {
            throw KernovaException( "[", operation, "] No tetrahedron holds "
                                    "the edge between vertices ", edge[0],
                                    " and ", edge[1] );
        }
        // The first end's fan is enough: a tetrahedron holding both ends holds the first one, so
        // it must appear there.
        for ( const auto& corner : around_first )
        {
            const auto t = corner.polyhedron_id;
            if ( solid.vertex_in_polyhedron( t, edge[1] ) &&
                 std::find( around.begin(), around.end(), t ) == around.end() )
            {
                throw KernovaException( "[", operation, "] Tetrahedron ", t,
                  " holds both vertices ", edge[0], " and ", edge[1],
                  " but is not reached around their edge" );
            }
        }
        // Two tetrahedra {a, c, d, e} and {b, c, d, e} would both become {v, c, d, e}. Neither is
        // around the edge, so the walk alone cannot reveal them.
        if ( is_collapse_edge_duplicating( solid, edge, around_first ) )
        {
            throw KernovaException( "[", operation, "] Collapsing the edge "
              "between vertices ", edge[0], " and ", edge[1],
              " would leave two tetrahedra on the same vertices" );
        }
    }

    enum struct BorderClass
    {
        N,
        A,
        B,
        X
    };

    // The first flag stands for the facet opposite a and the second for the one opposite b: (true,
    // false) gives A, (false, true) gives B and (true, true) gives X.
    BorderClass border_class( const std::pair< bool, bool >& facets )
    {
        if ( facets.first )
        {
            return facets.second ? BorderClass::X : BorderClass::A;
        }
        return facets.second ? BorderClass::B : BorderClass::N;
    }
} // namespace

namespace quarn
{
    // Gathers the fans of both ends, in the order of edge_vertices, and returns them only if the
    // check accepts them. The caller passes the same fans on to do_collapse_edge, so they are not
    // computed again.
    std::array< PolyhedraAroundVertex, 2 >
      TetrahedralSolidModifier::Impl::collapse_edge_ends(
        std::string_view operation,
        const std::array< index_t, 2 >& edge_vertices )
    {
        std::array< PolyhedraAroundVertex, 2 > around_ends{
            solid_.polyhedra_around_vertex( edge_vertices[0] ),
            solid_.polyhedra_around_vertex( edge_vertices[1] )
        };
        check_collapse_edge_ends( operation, edge_vertices, around_ends );
        return around_ends;
    }

    // Kept apart from the gathering so that fans already at hand can be checked as they are. Entry
    // i of around_ends must be the fan of edge_vertices[i].
    void TetrahedralSolidModifier::Impl::check_collapse_edge_ends(
      std::string_view operation,
      const std::array< index_t, 2 >& edge_vertices,
      const std::array< PolyhedraAroundVertex, 2 >& around_ends )
    {
        vertex_uses_.check_collapse_ends( TetrahedronUses{ *this },
                                          operation,
                                          "tetrahedra",
                                          edge_vertices,
                                          around_ends );
    }

    // Throws before anything is created when one of the checks refuses the edge. The returned
    // record lists the vertex, tetrahedra, facets and edges that the collapse replaced or removed.
    auto TetrahedralSolidModifier::Impl::collapse_edge(
      TetrahedralSolidModifier& modifier,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point ) -> SolidCollapseEdgeInfo
    {
        const auto edge_vertices =
          solid_.polyhedron_facet_edge_vertices( edge );
        const auto around_ends = collapse_edge_ends(
          "TetrahedralSolidModifier::collapse_edge", edge_vertices );
        // The walk starts from the tetrahedron that the given edge names, so what it reaches
        // depends on that tetrahedron. The shell check then compares it with the fan of the first
        // end.
        const auto around = solid_.polyhedra_around_edge(
          edge_vertices, edge.polyhedron_facet.polyhedron_id );
        check_collapse_shell( solid_, "TetrahedralSolidModifier::collapse_edge",
                              edge_vertices, around, around_ends[0] );
        // Creating the vertex is the first change to the solid, so it must stay after both checks:
        // a throw here or earlier would otherwise leave an unused vertex behind.
        const auto vertex = create_edge_vertex( edge_vertices, point );
        return do_collapse_edge(
          modifier, vertex, edge_vertices, around, around_ends );
    }

    // Gathers and checks the fans, then hands over to the overload that takes them. Both read the
    // ends from the same edge index, so the fans match the order of the vertices there.
    auto TetrahedralSolidModifier::Impl::collapse_edge(
      TetrahedralSolidModifier& modifier,
      index_t edge,
      const Point< 3 >& point ) -> SolidCollapseEdgeInfo
    {
        const auto edge_vertices = solid_.edges().edge_vertices( edge );
        return collapse_edge( modifier,
                              edge,
                              point,
                              collapse_edge_ends(
                                "TetrahedralSolidModifier::collapse_edge",
                                edge_vertices ) );
    }

    // For a caller that already holds the fans. They must be current and in the order of the
    // edge's vertices, and this overload does not run check_collapse_edge_ends on them again: only
    // the shell is checked here.
    auto TetrahedralSolidModifier::Impl::collapse_edge(
      TetrahedralSolidModifier& modifier,
      index_t edge,
      const Point< 3 >& point,
      const std::array< PolyhedraAroundVertex, 2 >& around_ends )
      -> SolidCollapseEdgeInfo
    {
        const auto edge_vertices = solid_.edges().edge_vertices( edge );
        const auto around = solid_.polyhedra_around_edge( edge_vertices );
        check_collapse_shell( solid_, "TetrahedralSolidModifier::collapse_edge",
                              edge_vertices, around, around_ends[0] );
        const auto vertex = create_edge_vertex( edge_vertices, point );
        return do_collapse_edge(
          modifier, vertex, edge_vertices, around, around_ends );
    }

    // Expects an edge that passed the checks, a vertex already created, and lists gathered before
    // any change. It works in a fixed order: record the shell, re-point both fans, map facets and
    // edges, join the neighbours across the shell, then look for border facets that became
    // identical.
    auto TetrahedralSolidModifier::Impl::do_collapse_edge(
      TetrahedralSolidModifier& modifier,
      index_t new_vertex,
      const std::array< index_t, 2 >& edge,
      const PolyhedraAroundEdge& around,
      const std::array< PolyhedraAroundVertex, 2 >& around_ends )
      -> SolidCollapseEdgeInfo
    {
        // Local indices and neighbours are read in full now because the steps below rewrite the
        // vertices and adjacencies of the surrounding tetrahedra.
        CollapseEdgeTetrahedra records( around.size() );
        for ( std::size_t i = 0; i < around.size(); i++ )
        {
            const auto t = around[i];
            auto& record = records[i];
            record.tetrahedron = t;
            const auto local = solid_.edge_vertices_in_polyhedron( t, edge );
            record.a = local.value()[0];
            record.b = local.value()[1];
            record.adjacent_a =
              solid_.polyhedron_adjacent_facet( { t, record.a } );
            record.adjacent_b =
              solid_.polyhedron_adjacent_facet( { t, record.b } );
        }

        SolidCollapseEdgeInfo info;
        info.vertex_mapping.new_element = new_vertex;
        info.vertex_mapping.old_elements = { edge[0], edge[1] };
        // Room for every corner re-pointed (at most those around the ends)
        // and its three facets or edges, made once.
        const auto nb_corners = around_ends[0].size() + around_ends[1].size();
        // The tetrahedra around the edge are in both fans, so nb_corners is an upper bound. With
        // fans of 24 and 24 sharing 6, it is 48 while only 36 corners are re-pointed.
        info.removed_tetrahedra.reserve( records.size() );
        info.modified_tetrahedra.reserve( nb_corners );
        if ( are_facets_enabled() )
        {
            // Three facets meet at each corner, and each removed tetrahedron adds at most two
            // merged ones: 48 corners and 6 removed tetrahedra reserve 3 * 48 + 2 * 6 = 156
            // entries.
            info.facets.reserve( 3 * nb_corners + 2 * records.size() );
        }
        // The index entries that the re-pointed corners leave and reach.
        std::vector< std::pair< index_t, index_t > > edge_map;
        if ( are_edges_enabled() )
        {
            edge_map.reserve( 3 * nb_corners );
        }
        absl::InlinedVector< PolyhedronVertex, 32 > corners;
        absl::InlinedVector< TetrahedralSolidBuilder< 3 >::TetrahedronCornerElements,
                             32 >
          corner_elements;
        for ( const local_index_t e : { 0, 1 } )
        {
            builder_.disassociate_polyhedron_vertex_to_vertex( edge[e] );
            corners.clear();
            for ( const auto& corner : around_ends[e] )
            {
                // A tetrahedron around the edge would hold the new vertex twice. It is left with
                // its old vertices, which the merged facets and the final tagging below still
                // read.
                if ( is_around_edge( records, corner.polyhedron_id ) )
                {
                    continue;
                }
                corners.push_back( corner );
                info.modified_tetrahedra.push_back( corner.polyhedron_id );
            }
            // An end held only by tetrahedra around the edge has no corner left to move, so there
            // is no use to hand to the new vertex.
            if ( !corners.empty() )
            {
                vertex_uses_.replace( TetrahedronUses{ *this }, edge[e],
                                      new_vertex,
                                      static_cast< index_t >( corners.size() ) );
            }
            // The corners' index updates are made together; what each
            // corner left and reached is read below in the same order.
            corner_elements.resize( corners.size() );
            builder_.set_tetrahedra_vertex(
              corners, new_vertex, absl::MakeSpan( corner_elements ) );
            for ( std::size_t c = 0; c < corners.size(); c++ )
            {
                const auto t = corners[c].polyhedron_id;
                const auto l = corners[c].vertex_id;
                const auto& elements = corner_elements[c];
                // The three other corners, wrapping past 3: for l = 2 they are 3, 0 and 1.
                for ( const local_index_t j : { 1, 2, 3 } )
                {
                    const PolyhedronVertex other{
                        t, static_cast< local_index_t >( ( l + j ) % 4 )
                    };
                    // This tetrahedron outlives the collapse. A vertex it shares with a removed
                    // tetrahedron could otherwise remain associated with the removed one.
                    builder_.associate_polyhedron_vertex_to_vertex(
                      other, solid_.polyhedron_vertex( other ) );
                }
                if ( are_facets_enabled() )
                {
                    // A facet between two re-pointed tetrahedra is met from both sides, and
                    // nothing here drops the second entry, so info.facets may list the same
                    // mapping twice.
                    for ( const local_index_t j : { 0, 1, 2 } )
                    {
                        info.facets.push_back( { elements.new_facets[j],
                                                 elements.old_facets[j] } );
                        tag_facet_inactive( elements.old_facets[j] );
                    }
                }
                if ( are_edges_enabled() )
                {
                    for ( const local_index_t j : { 0, 1, 2 } )
                    {
                        // Old edge first, the reverse of Mapping, so that the pairs sort by old
                        // edge.
                        edge_map.emplace_back(
                          elements.old_edges[j], elements.new_edges[j] );
                    }
                }
            }
        }
        // Covers only the facets of re-pointed corners, since the merged ones are added further
        // down. With facets disabled the list is empty.
        assign_facet_attributes( info.facets );

        if ( are_edges_enabled() )
        {
            // Sorted by old edge: the mappings' order decides the attribute
            // copies and what their users meet first, so it must not follow
            // a hash order.
            absl::c_sort( edge_map );
            // An edge is recorded once by each re-pointed tetrahedron holding it. Whole pairs are
            // compared, so (7, 20), (7, 20), (9, 20) becomes (7, 20), (9, 20): two old edges
            // merging into one keep an entry each.
            edge_map.erase( std::unique( edge_map.begin(), edge_map.end() ),
                            edge_map.end() );
            info.edges.reserve( edge_map.size() );
            for ( const auto& [old_edge, new_edge] : edge_map )
            {
                info.edges.push_back( { new_edge, old_edge } );
            }
            assign_edge_attributes( info.edges );
        }

        if ( are_facets_enabled() )
        {
            for ( const auto& record : records )
            {
                // Without a neighbour on either side the merged facet vanishes with the
                // tetrahedron, so there is no new facet to map to.
                if ( !record.adjacent_a && !record.adjacent_b )
                {
                    continue;
                }
                // In a tetrahedron {a, b, c, d} the facets {b, c, d} and {a, c, d} both flatten
                // onto {v, c, d}. Each gets its own mapping to that one facet.
                for ( const auto f : { record.a, record.b } )
                {
                    const auto old_vertices = solid_.polyhedron_facet_vertices(
                      { record.tetrahedron, f } );
                    auto new_vertices = old_vertices;
                    for ( auto& v : new_vertices )
                    {
                        if ( v == edge[0] || v == edge[1] )
                        {
                            v = new_vertex;
                        }
                    }
                    const Mapping< index_t > mapping{
                        facet_index( new_vertices ), facet_index( old_vertices )
                    };
                    info.facets.push_back( mapping );
                    // The assignment made for the re-pointed corners ran before this mapping
                    // existed, so it is handled on its own.
                    assign_facet_attributes(
                      std::array< Mapping< index_t >, 1 >{ mapping } );
                }
            }
        }

        // Surviving neighbours of the removed tetrahedra. One may appear several times, when it
        // touches more than one of them.
        absl::InlinedVector< index_t, 20 > glued;
        const auto counts =
          [&records]( const std::optional< PolyhedronFacet >& adjacent )
        {
            // A neighbour that is itself around the edge is removed too, so it must not be joined
            // to a survivor.
            return adjacent.has_value() &&
                   !is_around_edge( records, adjacent->polyhedron_id );
        };
        for ( const auto& record : records )
        {
            const auto& adjacent_a = record.adjacent_a;
            const auto& adjacent_b = record.adjacent_b;
            const auto a_counts = counts( adjacent_a );
            const auto b_counts = counts( adjacent_b );
            if ( !a_counts )
            {
                if ( adjacent_b )
                {
                    // The facet opposite a leads to no survivor, so the neighbour across the facet
                    // opposite b now faces the outside.
                    builder_.unset_polyhedron_adjacent( *adjacent_b );
                }
            }
            else if ( !b_counts )
            {
                builder_.unset_polyhedron_adjacent( *adjacent_a );
            }
            else
            {
                // Each side is told about the other, so the adjacency stays symmetric. For a = 0
                // and b = 1 in {0, 1, 2, 3}, the tetrahedra beyond {1, 2, 3} and {0, 2, 3} become
                // neighbours through {v, 2, 3}.
                builder_.set_polyhedron_adjacent( *adjacent_a,
                                                  adjacent_b->polyhedron_id );
                builder_.set_polyhedron_adjacent( *adjacent_b,
                                                  adjacent_a->polyhedron_id );
            }
            // The tetrahedron is only tagged and keeps its index, so indices held by the caller
            // remain meaningful after the collapse.
            tag_tetrahedron_inactive( record.tetrahedron );
            info.removed_tetrahedra.push_back( record.tetrahedron );
            if ( a_counts )
            {
                glued.push_back( adjacent_a->polyhedron_id );
            }
            if ( b_counts )
            {
                glued.push_back( adjacent_b->polyhedron_id );
            }
        }
        if ( are_facets_enabled() )
        {
            // Any facet of these tetrahedra holds at least one old end, and the survivors have
            // already left those ends, so no facet still in use is tagged. A facet between two of
            // them is met twice.
            for ( const auto& record : records )
            {
                for ( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    tag_facet_inactive(
                      facet_index( { record.tetrahedron, f } ) );
                }
            }
        }
        // The joins above are what a recomputation of the glued tetrahedra's
        // adjacencies finds when each of their facets through the new vertex
        // has a neighbour: that neighbour holds the same facet, and facets
        // without the new vertex did not change. Only a border facet through
        // it may meet another border facet that the collapse made identical,
        // held by another tetrahedron re-pointed to the new vertex (no other
        // tetrahedron holds it).
        if ( !glued.empty() &&
             has_border_facet_twin(
               solid_, glued, info.modified_tetrahedra, new_vertex ) )
        {
            std::sort( glued.begin(), glued.end() );
            // Sorting first brings repeats together, so that each tetrahedron is recomputed once.
            glued.erase( std::unique( glued.begin(), glued.end() ),
                         glued.end() );
            builder_.compute_polyhedron_adjacencies( glued );
        }
        modifier.set_updated_vertex( info.vertex_mapping );
        return info;
    }

    // Reads the border state of both ends itself, for callers that do not know it yet. One end on
    // the border is enough.
    std::optional< EdgeBorderFacets > collapse_edge_border_facets(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge )
    {
        const auto vertices = solid.polyhedron_facet_edge_vertices( edge );
        return collapse_edge_border_facets(
          solid,
          edge,
          solid.is_vertex_on_border( vertices[0] ) ||
            solid.is_vertex_on_border( vertices[1] ) );
    }

    std::optional< EdgeBorderFacets > collapse_edge_border_facets(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      bool is_an_end_on_border )
    {
        // The facet opposite one end holds the other end. With both ends inside, no such facet can
        // be on the border, so the walk is skipped.
        if ( !is_an_end_on_border )
        {
            return std::nullopt;
        }
        const auto vertices = solid.polyhedron_facet_edge_vertices( edge );
        const auto around = solid.polyhedra_around_edge( edge );
        std::optional< EdgeBorderFacets > result;
        // The array's size is fixed at construction, so the walk has to come first. All flags
        // start as false and are only ever raised.
        result.emplace( around.size() );
        for ( std::size_t i = 0; i < around.size(); i++ )
        {
            auto& facets = result->tetrahedra[i];
            for ( const local_index_t j : { 0, 1, 2, 3 } )
            {
                // Index j serves as both a vertex and the facet opposite it, so finding an end at
                // j also gives the facet to test.
                const PolyhedronFacet facet{ around[i], j };
                const auto v = solid.polyhedron_vertex( { around[i], j } );
                if ( v == vertices[0] &&
                     solid.is_polyhedron_facet_on_border( facet ) )
                {
                    facets.first = true;
                }
                if ( v == vertices[1] &&
                     solid.is_polyhedron_facet_on_border( facet ) )
                {
                    facets.second = true;
                }
            }
        }
        result->is_edge_on_border = solid.is_edge_on_border(
          vertices, edge.polyhedron_facet.polyhedron_id );
        return result;
    }

    // An empty walk has no conflict. Otherwise the function compares direct neighbours in the walk
    // and can return before its end.
    bool has_border_facet_conflict(
      absl::Span< const std::pair< bool, bool > > tetrahedra,
      bool is_edge_on_border )
    {
        if ( tetrahedra.empty() )
        {
            return false;
        }
        const auto first = border_class( tetrahedra.front() );
        index_t nb_events{ 0 };
        auto previous = first;
        for ( const auto& facets : tetrahedra.subspan( 1 ) )
        {
            const auto current = border_class( facets );
            // Only the direct predecessor counts: A, N, B has no event because N separates the
            // two, while N, A, B has one at B.
            if ( ( previous == BorderClass::A && current == BorderClass::B ) ||
                 ( previous == BorderClass::B && current == BorderClass::A ) ||
                 ( previous == BorderClass::X && current != BorderClass::X ) )
            {
                nb_events++;
                // A walk starting on X may leave it once. X, N, X has one event and goes on, while
                // X, N, X, N reaches a second one and conflicts.
                if ( first != BorderClass::X || nb_events >= 2 )
                {
                    return true;
                }
            }
            previous = current;
        }
        // Reached with at most one event, and that only for a start on X. X, N conflicts for an
        // inner edge and not for a border edge.
        return first == BorderClass::X && !is_edge_on_border &&
               previous != BorderClass::X;
    }

    bool is_collapse_edge_border_conflicting(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge )
    {
        // No value means that both ends are inside the solid, where no border facet can conflict.
        const auto facets = collapse_edge_border_facets( solid, edge );
        if ( !facets )
        {
            return false;
        }
        return has_border_facet_conflict( facets->tetrahedra,
                                          facets->is_edge_on_border );
    }
} // namespace quarn
