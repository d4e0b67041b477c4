/*
 * Predicts, without changing the mesh, whether a local edit of a tetrahedral solid (split,
 * collapse, swap or point move) would leave it valid. An edit is simulated as the list of
 * tetrahedra it would create. The is_..._valid functions test that list for positive volumes and
 * stop at the first failure, while the ..._validity functions collect the failures in a record.
 * Collapses add link and border rules, and an edge swap is refused when a diagonal it needs
 * already exists. Overloads taking a facet or edge index convert it to vertices or local corners
 * and then share the same simulations.
 */
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <algorithm>
#include <common/modifier/detail/kept_vertex.h>
#include <common/modifier/tetrahedral_solid_collapse_border.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>

namespace
{
    using namespace quarn;

    // Strict test: a flat tetrahedron of zero volume fails just like an inverted one.
    bool is_positive( const Tetrahedron& tetrahedron )
    {
        return tetrahedron_volume_sign( tetrahedron ) == SIGN::positive;
    }

    // Works on a copy, so the solid keeps its own points. The other three corners stay in place,
    // so a positive tetrahedron stays positive only while the point lies on the old corner's side
    // of the opposite facet.
    Tetrahedron moved( const TetrahedralSolid< 3 >& solid,
                       index_t tetrahedron,
                       local_index_t corner,
                       const Point< 3 >& point )
    {
        auto result = solid.tetrahedron( tetrahedron );
        result.set_point( corner, point );
        return result;
    }

    // The vertex must belong to the tetrahedron: the optional is unwrapped without a test, so a
    // foreign vertex makes value() fail.
    local_index_t local_vertex( const TetrahedralSolid< 3 >& solid,
                                index_t tetrahedron,
                                index_t vertex )
    {
        return solid.vertex_in_polyhedron( tetrahedron, vertex ).value();
    }

    // An empty list gives true, as std::all_of does. Callers for which an empty list means that
    // the edit cannot be built must test that first, as is_swap_edge_valid does.
    template< typename Tetrahedra >
    bool are_positive( const Tetrahedra& tetrahedra )
    {
        return std::all_of( tetrahedra.begin(), tetrahedra.end(), is_positive );
    }

    // Same test as are_positive, for entries that pair a new tetrahedron with the id of the one it
    // comes from. An edit that leaves no tetrahedron to check passes.
    bool are_valid( const TetrahedraAfter& tetrahedra )
    {
        return std::all_of( tetrahedra.begin(),
                            tetrahedra.end(),
                            []( const ModifiedTetrahedron& modified )
                            { return is_positive( modified.tetrahedron ); } );
    }

    /// Adds the tetrahedron to the record when it fails; true if it does.
    bool record_if_invalid( SolidTetrahedraValidity& result,
                            const Tetrahedron& tetrahedron )
    {
        // A positive tetrahedron leaves the record untouched, so earlier failures are kept.
        if ( is_positive( tetrahedron ) )
        {
            return false;
        }
        // The flag is only ever cleared here, so the record has to start out as valid and one
        // failure is enough to settle it.
        result.are_tetrahedra_valid = false;
        result.invalid_tetrahedra.push_back( tetrahedron );
        return true;
    }

    // Keeps invalid_tetrahedra and replaced_tetrahedra parallel: entry i of the second is the
    // tetrahedron that entry i of the first was made from. An id can therefore repeat: if both
    // halves of tetrahedron 7 fail in an edge split, the ids are 7, 7.
    template< typename Validity >
    Validity validity( const TetrahedraAfter& tetrahedra )
    {
        Validity result;
        for ( const auto& modified : tetrahedra )
        {
            if ( record_if_invalid( result, modified.tetrahedron ) )
            {
                result.replaced_tetrahedra.push_back( modified.tetrahedron_id );
            }
        }
        return result;
    }

    /// Geometric part of a swap record: every failing tetrahedron, then the
    /// replaced tetrahedra once.
    template< typename Validity >
    Validity swap_validity( const SwapTetrahedraAfter& simulation )
    {
        Validity result;
        // Unlike in validity(), no id is stored per failure: a swap rebuilds the region as a
        // whole, so a new tetrahedron does not stem from a single old one.
        for ( const auto& tetrahedron : simulation.tetrahedra )
        {
            record_if_invalid( result, tetrahedron );
        }
        // The replaced ids are copied only on failure, so a valid swap returns a record with both
        // lists empty.
        if ( !result.are_tetrahedra_valid )
        {
            result.replaced_tetrahedra.assign(
              simulation.replaced_tetrahedra.begin(),
              simulation.replaced_tetrahedra.end() );
        }
        return result;
    }

    // Goes from a global facet index to a tetrahedron and local facet by way of the facet's
    // vertices. Some tetrahedron must hold these vertices, or value() fails.
    PolyhedronFacet facet_from_index( const TetrahedralSolid< 3 >& solid,
                                      index_t facet )
    {
        return solid
          .polyhedron_facet_from_vertices(
            solid.facets().facet_vertices( facet ) )
          .value();
    }

    // The vertices must be joined by an edge of a tetrahedron, or value() fails. Which of the
    // facet edges around the edge comes back does not matter to callers here, since they use it to
    // reach the edge's surroundings.
    PolyhedronFacetEdge facet_edge_from_vertices(
      const TetrahedralSolid< 3 >& solid,
      const std::array< index_t, 2 >& vertices )
    {
        return solid.polyhedron_facet_edge_from_vertices( vertices ).value();
    }

    /// Simulation of an edge collapse: `corners` lists each remaining
    /// tetrahedron with the local corner that moves.
    TetrahedraAfter collapse_simulation(
      const TetrahedralSolid< 3 >& solid,
      absl::Span< const PolyhedronVertex > corners,
      const Point< 3 >& point )
    {
        // One entry per corner, in the order of the corners. With no corners the result is empty,
        // which are_valid accepts.
        TetrahedraAfter result( corners.size() );
        for ( std::size_t i = 0; i < corners.size(); i++ )
        {
            const auto& corner = corners[i];
            result[i] = {
                moved( solid, corner.polyhedron_id, corner.vertex_id, point ),
                corner.polyhedron_id
            };
        }
        return result;
    }

    // Compares tetrahedron ids only. The local corner in an entry depends on the vertex the star
    // was taken around, so the same tetrahedron appears with different corners in the stars of two
    // edge ends.
    bool contains( const PolyhedraAroundVertex& around, index_t tetrahedron )
    {
        return std::any_of( around.begin(),
                            around.end(),
                            [tetrahedron]( const PolyhedronVertex& corner )
                            { return corner.polyhedron_id == tetrahedron; } );
    }

    /// The tetrahedra around a vertex, scanned when few, else searched in
    /// sorted order.
    class TetrahedraAroundKept
    {
    public:
        // Keeps a reference to the star, so the star must outlive this object; callers hold it in
        // a named local for that reason.
        explicit TetrahedraAroundKept( const PolyhedraAroundVertex& around )
          : around_( around )
        {
            // A star of 16 is scanned as it is, one of 17 is copied and sorted.
            if ( around.size() > MAX_SCANNED )
            {
                sorted_.reserve( around.size() );
                for ( const auto& corner : around )
                {
                    sorted_.push_back( corner.polyhedron_id );
                }
                // std::binary_search in holds() needs this order.
                std::sort( sorted_.begin(), sorted_.end() );
            }
        }

        [[nodiscard]] bool holds( index_t tetrahedron ) const
        {
            // An empty sorted list is the sign that the star was small and was not copied. A
            // sorted star has at least 17 entries, so the two cases cannot be confused.
            if ( sorted_.empty() )
            {
                return contains( around_, tetrahedron );
            }
            return std::binary_search(
              sorted_.begin(), sorted_.end(), tetrahedron );
        }

    private:
        // Sets only the way of searching; the answers of holds() are the same for any value.
        static constexpr std::size_t MAX_SCANNED{ 16 };
        const PolyhedraAroundVertex& around_;
        std::vector< index_t > sorted_;
    };

    // Both ends move to the point. Tetrahedra holding both ends vanish in the collapse, so only
    // those in exactly one of the two stars are simulated, each with the corner that was its end
    // of the edge.
    TetrahedraAfter collapse_onto( const TetrahedralSolid< 3 >& solid,
                                   const std::array< index_t, 2 >& edge,
                                   const Point< 3 >& point )
    {
        // Both stars are needed in full before either loop, because each loop filters one star by
        // the other.
        const auto around0 = solid.polyhedra_around_vertex( edge[0] );
        const auto around1 = solid.polyhedra_around_vertex( edge[1] );
        absl::InlinedVector< PolyhedronVertex, 40 > corners;
        for ( const auto& corner : around0 )
        {
            if ( !contains( around1, corner.polyhedron_id ) )
            {
                corners.push_back( corner );
            }
        }
        // Mirror of the loop above. No tetrahedron can enter twice, since one found in both stars
        // is dropped by both loops.
        for ( const auto& corner : around1 )
        {
            if ( !contains( around0, corner.polyhedron_id ) )
            {
                corners.push_back( corner );
            }
        }
        return collapse_simulation( solid, corners, point );
    }

    /// Collapse onto the kept vertex of the edge whose other end has the
    /// given tetrahedra around it.
    TetrahedraAfter collapse_onto_kept(
      const TetrahedralSolid< 3 >& solid,
      index_t kept,
      const PolyhedraAroundVertex& around_removed )
    {
        // Named rather than passed as a temporary, because TetrahedraAroundKept only refers to it.
        const auto around = solid.polyhedra_around_vertex( kept );
        const TetrahedraAroundKept around_kept{ around };
        absl::InlinedVector< PolyhedronVertex, 20 > corners;
        // Only the removed vertex moves, so tetrahedra around the kept vertex alone keep their
        // shape and need no test. For example, with 20 tetrahedra around the removed vertex and 5
        // of them on the edge, 15 are simulated.
        for ( const auto& corner : around_removed )
        {
            if ( !around_kept.holds( corner.polyhedron_id ) )
            {
                corners.push_back( corner );
            }
        }
        return collapse_simulation( solid, corners, solid.point( kept ) );
    }

    /// Whether every tetrahedron that the collapse onto the kept vertex
    /// moves stays positive, as are_valid( collapse_onto_kept ) answers. A
    /// tetrahedron around the removed vertex without the kept one is moved
    /// whatever the kept vertex's star: those are tested first, and the
    /// star is walked only when they all pass, for the tetrahedra holding
    /// both.
    bool is_collapse_onto_kept_valid(
      const TetrahedralSolid< 3 >& solid,
      index_t kept,
      const PolyhedraAroundVertex& around_removed )
    {
        const auto& point = solid.point( kept );
        // Does the work of one entry of collapse_simulation, without storing the tetrahedron, so
        // the test can stop at the first failure.
        const auto is_moved_positive = [&]( const PolyhedronVertex& corner )
        {
            return is_positive(
              moved( solid, corner.polyhedron_id, corner.vertex_id, point ) );
        };
        // Tetrahedra with both vertices are set aside: they normally vanish, but whether they do
        // is decided by the kept vertex's star, as in collapse_onto_kept.
        absl::InlinedVector< PolyhedronVertex, 8 > holding_kept;
        for ( const auto& corner : around_removed )
        {
            // Tests that the optional is filled, not its value, so a kept vertex at local corner 0
            // is found too.
            if ( solid.vertex_in_polyhedron( corner.polyhedron_id, kept ) )
            {
                holding_kept.push_back( corner );
            }
            else if ( !is_moved_positive( corner ) )
            {
                // One inverted or flat tetrahedron settles the answer, and the star of the kept
                // vertex is never walked.
                return false;
            }
        }
        // Nothing is left to look up in the star, and all the moved tetrahedra have passed.
        if ( holding_kept.empty() )
        {
            return true;
        }
        const auto around = solid.polyhedra_around_vertex( kept );
        const TetrahedraAroundKept around_kept{ around };
        // A tetrahedron found in the kept star disappears and needs no test. One that holds the
        // kept vertex but is not reached by its star counts as moved, which keeps this answer
        // equal to that of collapse_onto_kept.
        return std::all_of( holding_kept.begin(),
                            holding_kept.end(),
                            [&]( const PolyhedronVertex& corner )
                            {
                                return around_kept.holds(
                                         corner.polyhedron_id ) ||
                                       is_moved_positive( corner );
                            } );
    }

    TetrahedraAfter collapse_onto( const TetrahedralSolid< 3 >& solid,
                                   const std::array< index_t, 2 >& edge,
                                   local_index_t kept_vertex )
    {
        // Must come before the indexing below: edge[kept_vertex] and edge[1 - kept_vertex] are
        // meaningful only for 0 and 1. With 0, edge[0] stays and the star of edge[1] is moved.
        quarn::detail::check_kept_vertex( kept_vertex, "collapse_edge" );
        return collapse_onto_kept(
          solid,
          edge[kept_vertex],
          solid.polyhedra_around_vertex( edge[1 - kept_vertex] ) );
    }

    // True when one tetrahedron has only its first facet set and another has only its second. A
    // tetrahedron with both or neither set counts for no side, so { (true, true), (true, false) }
    // gives false and { (true, false), (false, true) } gives true.
    bool has_opposite_border_classes( const EdgeBorderFacets& border )
    {
        bool has_a{ false };
        bool has_b{ false };
        for ( const auto& facets : border.tetrahedra )
        {
            // The flags accumulate over the whole loop, as the two halves of the condition usually
            // come from different tetrahedra.
            has_a = has_a || ( facets.first && !facets.second );
            has_b = has_b || ( !facets.first && facets.second );
        }
        return has_a && has_b;
    }

    /// The vertices around the end, from the star when it is the star's
    /// vertex.
    VerticesAroundVertex end_neighbours( const TetrahedralSolid< 3 >& solid,
                                         index_t end,
                                         const SolidVertexStar* star )
    {
        // The star serves one end of the edge only; for the other end, or with no star at all, the
        // mesh is walked.
        if ( star != nullptr && star->vertex == end )
        {
            return star->vertices;
        }
        return solid.vertices_around_vertex( end );
    }

    /// Whether every vertex joined to both ends of the edge lies on a
    /// tetrahedron with both (the link condition): on one around the edge,
    /// whose ring is read once, at the first such vertex.
    bool is_link_valid( const TetrahedralSolid< 3 >& solid,
                        const PolyhedronFacetEdge& edge,
                        const std::array< index_t, 2 >& vertices,
                        const SolidVertexStar* star )
    {
        const auto around0 = end_neighbours( solid, vertices[0], star );
        // Filled on demand: when the ends have no common neighbour, the walk around the edge is
        // never made.
        absl::InlinedVector< index_t, 16 > ring;
        bool is_ring_read{ false };
        const auto contains_vertex = []( const auto& list, index_t vertex ) {
            return std::find( list.begin(), list.end(), vertex ) != list.end();
        };
        // Only vertices joined to both ends matter, so walking the neighbours of one end and
        // looking each up in the other's list covers them all.
        for ( const auto w : end_neighbours( solid, vertices[1], star ) )
        {
            if ( !contains_vertex( around0, w ) )
            {
                continue;
            }
            if ( !is_ring_read )
            {
                for ( const auto t : solid.polyhedra_around_edge( edge ) )
                {
                    for ( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        // The two ends are left out, so the ring holds only the vertices facing
                        // the edge. Neighbouring tetrahedra around the edge share such vertices,
                        // hence the check for duplicates.
                        const auto corner = solid.polyhedron_vertex( { t, v } );
                        if ( corner != vertices[0] && corner != vertices[1] &&
                             !contains_vertex( ring, corner ) )
                        {
                            ring.push_back( corner );
                        }
                    }
                }
                // Set even if the ring came out empty; testing ring.empty() instead would repeat
                // the walk at each common neighbour.
                is_ring_read = true;
            }
            // This vertex is joined to both ends, but not through a tetrahedron on the edge.
            // Merging the ends would lay its two edges on top of each other, gluing together parts
            // of the mesh that were apart.
            if ( !contains_vertex( ring, w ) )
            {
                return false;
            }
        }
        return true;
    }

    /// Topological rules of an edge collapse. With `first_failure`, the
    /// rules after the first failing one are not checked.
    struct CollapseTopology
    {
        // Both flags start as true and are only cleared by collapse_topology. After a stop at the
        // first failure, a flag still true may just mean that its rule was not checked, so only
        // this combined answer is reliable then.
        [[nodiscard]] bool is_valid() const
        {
            return is_link_valid && is_border_preserved;
        }

        bool is_link_valid{ true };
        bool is_border_preserved{ true };
    };

    /// Whether an end of the edge lies on the border, the star's from the
    /// star.
    bool is_an_end_on_border( const TetrahedralSolid< 3 >& solid,
                              const std::array< index_t, 2 >& vertices,
                              const SolidVertexStar& star )
    {
        // The star already knows the answer for its own vertex, and one end on the border is
        // enough.
        if ( star.is_on_border )
        {
            return true;
        }
        // Assumes that the star's vertex is one of the two ends. The overload of
        // is_collapse_edge_valid that takes a star checks this before coming here.
        const auto other =
          vertices[0] == star.vertex ? vertices[1] : vertices[0];
        return solid.is_vertex_on_border( other );
    }

    /// With a star, the walks around its vertex are read from it.
    CollapseTopology collapse_topology(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      const std::array< index_t, 2 >& vertices,
      bool first_failure,
      const SolidVertexStar* star = nullptr )
    {
        CollapseTopology result;
        // With a star, whether an end is on the border is worked out first and handed over;
        // without one, the callee gets only the edge. The result is an optional, and when it is
        // empty both border rules below are skipped.
        const auto border =
          star == nullptr
            ? collapse_edge_border_facets( solid, edge )
            : collapse_edge_border_facets(
                solid, edge, is_an_end_on_border( solid, vertices, *star ) );
        // Opposite border classes are reported as a failure of the link, not of the border, so
        // they clear is_link_valid.
        if ( border && has_opposite_border_classes( *border ) )
        {
            result.is_link_valid = false;
            if ( first_failure )
            {
                return result;
            }
        }
        // Checked even when the first rule has failed and the caller wants a full record, so both
        // flags can be false together.
        if ( border && has_border_facet_conflict( border->tetrahedra,
                                                  border->is_edge_on_border ) )
        {
            result.is_border_preserved = false;
            if ( first_failure )
            {
                return result;
            }
        }
        // Comes last and is skipped when the link is already known to be broken, since it walks
        // the neighbours of both ends and could only clear the same flag again.
        if ( result.is_link_valid &&
             !is_link_valid( solid, edge, vertices, star ) )
        {
            result.is_link_valid = false;
        }
        return result;
    }

    // This overload and the next let the collapse templates take either a facet edge or an edge
    // index. The order of the two vertices matters: kept_vertex is an index into this pair.
    std::array< index_t, 2 > edge_vertices( const TetrahedralSolid< 3 >& solid,
                                            const PolyhedronFacetEdge& edge )
    {
        return solid.polyhedron_facet_edge_vertices( edge );
    }

    std::array< index_t, 2 > edge_vertices( const TetrahedralSolid< 3 >& solid,
                                            index_t edge )
    {
        return solid.edges().edge_vertices( edge );
    }

    /// The verdict checks a given facet edge, an edge index through one of
    /// its facet edges.
    PolyhedronFacetEdge verdict_facet_edge( const TetrahedralSolid< 3 >&,
                                            const PolyhedronFacetEdge& edge,
                                            const std::array< index_t, 2 >& )
    {
        // Returned as given, which spares the search by vertices that an edge index needs.
        return edge;
    }

    PolyhedronFacetEdge verdict_facet_edge(
      const TetrahedralSolid< 3 >& solid,
      index_t,
      const std::array< index_t, 2 >& vertices )
    {
        return facet_edge_from_vertices( solid, vertices );
    }

    // Target is either a point for both ends or the local index of the kept end; the overloads of
    // tetrahedra_after_collapse_edge tell them apart.
    template< typename Edge, typename Target >
    bool is_collapse_valid( const TetrahedralSolid< 3 >& solid,
                            const Edge& edge,
                            const Target& target )
    {
        // Geometry goes first, so the topological walks run only for a collapse whose tetrahedra
        // all stay positive.
        if ( !are_valid(
               tetrahedra_after_collapse_edge( solid, edge, target ) ) )
        {
            return false;
        }
        const auto vertices = edge_vertices( solid, edge );
        // Only a yes or no is wanted, so checking stops at the first broken rule.
        return collapse_topology( solid,
                                  verdict_facet_edge( solid, edge, vertices ),
                                  vertices,
                                  true )
          .is_valid();
    }

    // Unlike is_collapse_valid, it runs the topological rules even after a geometric failure, so
    // the record lists everything that stands against the collapse.
    template< typename Edge, typename Target >
    SolidCollapseEdgeValidity collapse_validity(
      const TetrahedralSolid< 3 >& solid,
      const Edge& edge,
      const Target& target )
    {
        auto result = validity< SolidCollapseEdgeValidity >(
          tetrahedra_after_collapse_edge( solid, edge, target ) );
        const auto vertices = edge_vertices( solid, edge );
        const auto topology = collapse_topology(
          solid, facet_edge_from_vertices( solid, vertices ), vertices, false );
        // Broken rules do not touch are_tetrahedra_valid, which speaks of volumes only. A caller
        // has to read both it and is_topology_valid.
        result.is_link_valid = topology.is_link_valid;
        result.is_border_preserved = topology.is_border_preserved;
        result.is_topology_valid = topology.is_valid();
        return result;
    }

    /// The edge's one ring rotated to start at the apex, and the positions
    /// [first_new, end_new) of the vertices a fan around the apex joins to
    /// it anew: all but its neighbours in the ring (a ring that is not
    /// closed has none across its two ends). Empty when the ring has fewer
    /// than three vertices or misses the apex.
    struct ApexRing
    {
        // An absl::FixedArray has no default constructor, so the empty array is spelled out. The
        // parentheses give a size of zero; braces would make one element holding 0.
        absl::FixedArray< index_t > vertices =
          absl::FixedArray< index_t >( 0 );
        // With first_new equal to end_new the range is empty, which is the default and the case of
        // a closed ring of three.
        std::size_t first_new{ 0 };
        std::size_t end_new{ 0 };
    };

    ApexRing ring_from_apex( const TetrahedralSolid< 3 >& solid,
                             const std::array< index_t, 2 >& vertices,
                             const PolyhedraAroundEdge& around,
                             index_t apex )
    {
        auto ring = internal::one_ring_vertices( solid, vertices, around );
        auto& ordered = ring.vertices;
        // Size and position are taken before the rotation: afterwards the apex is at the front,
        // and its place in the original ring, which tells whether it was at an end, is lost.
        const auto m = ordered.size();
        const auto position = static_cast< std::size_t >(
          std::find( ordered.begin(), ordered.end(), apex ) - ordered.begin() );
        // Position m means that the apex is not in the ring. The empty ApexRing returned here is
        // how callers learn that the swap cannot be built.
        if ( m < 3 || position == m )
        {
            return {};
        }
        internal::rotate_one_ring_from_apex( ordered, apex );
        // In a closed ring the apex's neighbours sit at 1 and m - 1 after the rotation, so the new
        // joints are [2, m - 1). With five vertices these are 2 and 3; with three there are none.
        ApexRing result{ std::move( ordered ), 2, m - 1 };
        // The apex starts an open ring, so the last vertex is not its neighbour and becomes a new
        // joint as well: for m = 5 the range grows to [2, 5).
        if ( !ring.closed && position == 0 )
        {
            result.end_new = m;
        }
        // The apex ends an open ring, so the vertex that follows it after the rotation is the
        // ring's other end, not a neighbour: for m = 5 the range is [1, 4).
        if ( !ring.closed && position == m - 1 )
        {
            result.first_new = 1;
        }
        return result;
    }

    /// The edge swap's simulation, with its ring from the apex (empty when
    /// the swap cannot be built).
    struct SwapEdgeSimulation
    {
        // The arrays get their final size here, so the number of tetrahedra must be known before
        // the simulation is built.
        SwapEdgeSimulation( std::size_t nb_tetrahedra,
                            std::size_t nb_replaced_tetrahedra,
                            ApexRing apex_ring )
          : tetrahedra{ nb_tetrahedra, nb_replaced_tetrahedra }
          , ring{ std::move( apex_ring ) }
        {
        }

        SwapTetrahedraAfter tetrahedra;
        ApexRing ring;
    };

    // Replaces the tetrahedra around an edge by a fan: the ring is cut into m - 2 triangles that
    // all start at the apex, and each triangle is joined to both ends of the edge. A closed ring
    // of three turns 3 tetrahedra into 2, and one of five turns 5 into 6.
    SwapEdgeSimulation simulate_swap_edge( const TetrahedralSolid< 3 >& solid,
                                           const PolyhedronFacetEdge& edge,
                                           index_t apex )
    {
        const auto vertices = solid.polyhedron_facet_edge_vertices( edge );
        const auto around = solid.polyhedra_around_edge( edge );
        auto ring = ring_from_apex( solid, vertices, around, apex );
        const auto m = ring.vertices.size();
        // Has to come before the sizes below: with m = 0, the unsigned m - 2 would wrap round to a
        // huge count.
        if ( m == 0 )
        {
            return { 0, 0, std::move( ring ) };
        }
        SwapEdgeSimulation result{ 2 * ( m - 2 ),
                                   around.size(),
                                   std::move( ring ) };
        auto& tetrahedra = result.tetrahedra.tetrahedra;
        // Read from the result, because the local ring has been moved from.
        const auto& rotated = result.ring.vertices;
        const auto& e0 = solid.point( vertices[0] );
        const auto& e1 = solid.point( vertices[1] );
        const auto& a = solid.point( apex );
        // Each step takes the triangle of the apex with two successive ring vertices and fills two
        // slots. For m = 5, i runs over 2, 3, 4 and fills slots 0 to 5.
        for ( std::size_t i = 2; i < m; i++ )
        {
            const auto& previous = solid.point( rotated[i - 1] );
            const auto& current = solid.point( rotated[i] );
            // The corner orders matter, since is_positive looks at the sign of the volume. The
            // edge's second vertex comes last and its first comes first, so that the two
            // tetrahedra on either side of the triangle are both positive in a proper swap.
            tetrahedra[2 * ( i - 2 )] = Tetrahedron{ a, previous, current, e1 };
            tetrahedra[2 * ( i - 2 ) + 1] =
              Tetrahedron{ e0, a, previous, current };
        }
        std::copy( around.begin(),
                   around.end(),
                   result.tetrahedra.replaced_tetrahedra.begin() );
        return result;
    }

    /// Whether an edge of an active tetrahedron joins the vertex to one of
    /// the others.
    template< typename Others >
    bool is_joined_to_any( const TetrahedralSolid< 3 >& solid,
                           index_t vertex,
                           const Others& others )
    {
        // Spares the walk around the vertex when there is nothing to find, as for a fan that adds
        // no new joint.
        if ( others.empty() )
        {
            return false;
        }
        // The index keeps the edges of tetrahedra an editor deactivated: a
        // hit is confirmed in the vertex's star below.
        if ( solid.are_edges_enabled() &&
             std::none_of( others.begin(),
                           others.end(),
                           [&edges = solid.edges(), vertex]( index_t other ) {
                               return edges
                                 .edge_from_vertices( { vertex, other } )
                                 .has_value();
                           } ) )
        {
            return false;
        }
        // The vertex itself must not be among the others: each tetrahedron of its star contains
        // it, so the answer would be true at once. Sharing a tetrahedron is the same as being
        // joined, since all four corners of a tetrahedron are linked by edges.
        for ( const auto& corner : solid.polyhedra_around_vertex( vertex ) )
        {
            const auto vertices =
              solid.polyhedron_vertices( corner.polyhedron_id );
            for ( const auto other : others )
            {
                if ( std::find( vertices.begin(), vertices.end(), other ) !=
                     vertices.end() )
                {
                    return true;
                }
            }
        }
        return false;
    }

    /// Whether an edge from the apex to a vertex its fan joins to it anew
    /// already exists, or, for a ring of three, an active tetrahedron holds
    /// the ring's triangle (the fan's two tetrahedra share it).
    bool has_fan_diagonal( const TetrahedralSolid< 3 >& solid,
                           const ApexRing& ring )
    {
        // A closed ring of three adds no edge, so the diagonal test below cannot see a conflict.
        // What it adds is the triangle itself, and a tetrahedron already resting on it would leave
        // the facet with too many neighbours.
        if ( ring.vertices.size() == 3 &&
             !solid
                .polyhedra_from_facet_vertices(
                  absl::MakeConstSpan( ring.vertices ) )
                .empty() )
        {
            return true;
        }
        // Also catches the empty ring, whose bounds are both 0, before vertices[0] is read.
        if ( ring.first_new >= ring.end_new )
        {
            return false;
        }
        // Index 0 is the apex after the rotation, and the subspan starts at 1 or later, so the
        // apex is never compared with itself.
        return is_joined_to_any(
          solid, ring.vertices[0],
          absl::MakeConstSpan( ring.vertices )
            .subspan( ring.first_new, ring.end_new - ring.first_new ) );
    }

    /// The tetrahedron with the edge's first, then its second vertex moved
    /// to the point.
    std::array< Tetrahedron, 2 > split_halves(
      const TetrahedralSolid< 3 >& solid,
      index_t tetrahedron,
      const std::array< index_t, 2 >& edge,
      const Point< 3 >& point )
    {
        // Moving one end of the edge to the point yields the half that keeps the other end: the
        // first result holds edge[1], the second edge[0].
        return { moved( solid,
                        tetrahedron,
                        local_vertex( solid, tetrahedron, edge[0] ),
                        point ),
                 moved( solid,
                        tetrahedron,
                        local_vertex( solid, tetrahedron, edge[1] ),
                        point ) };
    }

    TetrahedraAfter split_edge_simulation( const TetrahedralSolid< 3 >& solid,
                                           const std::array< index_t, 2 >& edge,
                                           const PolyhedraAroundEdge& around,
                                           const Point< 3 >& point )
    {
        // Two halves per tetrahedron, stored side by side: tetrahedron i of the walk fills entries
        // 2i and 2i + 1, both under its id.
        TetrahedraAfter result( 2 * around.size() );
        for ( std::size_t i = 0; i < around.size(); i++ )
        {
            const auto t = around[i];
            auto halves = split_halves( solid, t, edge, point );
            result[2 * i] = { std::move( halves[0] ), t };
            result[2 * i + 1] = { std::move( halves[1] ), t };
        }
        return result;
    }
} // namespace

namespace quarn
{
    // Each new tetrahedron is the old one with a different corner replaced by the point. All four
    // are positive only when the point lies strictly inside; on a facet, one of them is flat.
    std::array< Tetrahedron, 4 > tetrahedra_after_split_tetrahedron(
      const TetrahedralSolid< 3 >& solid,
      index_t tetrahedron,
      const Point< 3 >& point )
    {
        return { moved( solid, tetrahedron, 0, point ),
                 moved( solid, tetrahedron, 1, point ),
                 moved( solid, tetrahedron, 2, point ),
                 moved( solid, tetrahedron, 3, point ) };
    }

    bool is_split_tetrahedron_valid( const TetrahedralSolid< 3 >& solid,
                                     index_t tetrahedron,
                                     const Point< 3 >& point )
    {
        return are_positive(
          tetrahedra_after_split_tetrahedron( solid, tetrahedron, point ) );
    }

    // Writes its own loop because the simulation carries no ids: the source is always the one
    // tetrahedron passed in, and its id is added once per failing part.
    SolidSplitTetrahedronValidity split_tetrahedron_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t tetrahedron,
      const Point< 3 >& point )
    {
        SolidSplitTetrahedronValidity result;
        for ( const auto& simulated :
              tetrahedra_after_split_tetrahedron( solid, tetrahedron, point ) )
        {
            if ( record_if_invalid( result, simulated ) )
            {
                result.replaced_tetrahedra.push_back( tetrahedron );
            }
        }
        return result;
    }

    // Replaces in turn each corner of the facet, but not the apex facing it, on each side of the
    // facet. A facet on the border has one side and gives 3 tetrahedra, any other gives 6.
    TetrahedraAfter tetrahedra_after_split_facet(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacet& facet,
      const Point< 3 >& point )
    {
        const auto adjacent = solid.polyhedron_adjacent_facet( facet );
        TetrahedraAfter result( adjacent ? 6 : 3 );
        const auto fill = [&]( const PolyhedronFacet& side, std::size_t offset )
        {
            for ( const local_index_t j : { 1, 2, 3 } )
            {
                // The facet has the local index of the corner facing it, so the other three
                // corners are its vertices. For facet 2 they are 3, 0 and 1.
                const auto corner =
                  static_cast< local_index_t >( ( side.facet_id + j ) % 4 );
                // As j starts at 1, the entries run from offset to offset + 2: 0 to 2 for the
                // given side, 3 to 5 for the adjacent one.
                result[offset + j - 1] = {
                    moved( solid, side.polyhedron_id, corner, point ),
                    side.polyhedron_id
                };
            }
        };
        fill( facet, 0 );
        if ( adjacent )
        {
            // The adjacent facet has its own local index in its own tetrahedron, so its corners
            // are worked out afresh rather than taken from the first side.
            fill( *adjacent, 3 );
        }
        return result;
    }

    // Whichever side of the facet the lookup returns, both sides are simulated; only the order of
    // the entries can depend on it.
    TetrahedraAfter tetrahedra_after_split_facet(
      const TetrahedralSolid< 3 >& solid,
      index_t facet,
      const Point< 3 >& point )
    {
        return tetrahedra_after_split_facet(
          solid, facet_from_index( solid, facet ), point );
    }

    bool is_split_facet_valid( const TetrahedralSolid< 3 >& solid,
                               const PolyhedronFacet& facet,
                               const Point< 3 >& point )
    {
        return are_valid( tetrahedra_after_split_facet( solid, facet, point ) );
    }

    bool is_split_facet_valid( const TetrahedralSolid< 3 >& solid,
                               index_t facet,
                               const Point< 3 >& point )
    {
        return are_valid( tetrahedra_after_split_facet( solid, facet, point ) );
    }

    SolidSplitFacetValidity split_facet_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacet& facet,
      const Point< 3 >& point )
    {
        return validity< SolidSplitFacetValidity >(
          tetrahedra_after_split_facet( solid, facet, point ) );
    }

    SolidSplitFacetValidity split_facet_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t facet,
      const Point< 3 >& point )
    {
        return validity< SolidSplitFacetValidity >(
          tetrahedra_after_split_facet( solid, facet, point ) );
    }

    // The point is expected to split the edge for every tetrahedron around it, so each is cut in
    // two: five around the edge give ten entries.
    TetrahedraAfter tetrahedra_after_split_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point )
    {
        const auto vertices = solid.polyhedron_facet_edge_vertices( edge );
        return split_edge_simulation(
          solid,
          vertices,
          solid.polyhedra_around_edge( vertices,
                                       edge.polyhedron_facet.polyhedron_id ),
          point );
    }

    // Reaches the same simulation from an edge index, with the vertices read from the solid's
    // edges instead of a tetrahedron.
    TetrahedraAfter tetrahedra_after_split_edge(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      const Point< 3 >& point )
    {
        const auto vertices = solid.edges().edge_vertices( edge );
        return split_edge_simulation(
          solid, vertices, solid.polyhedra_around_edge( vertices ), point );
    }

    bool is_split_edge_valid( const TetrahedralSolid< 3 >& solid,
                              const PolyhedronFacetEdge& edge,
                              const Point< 3 >& point )
    {
        return are_valid( tetrahedra_after_split_edge( solid, edge, point ) );
    }

    bool is_split_edge_valid( const TetrahedralSolid< 3 >& solid,
                              index_t edge,
                              const Point< 3 >& point )
    {
        return are_valid( tetrahedra_after_split_edge( solid, edge, point ) );
    }

    SolidSplitEdgeValidity split_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point )
    {
        return validity< SolidSplitEdgeValidity >(
          tetrahedra_after_split_edge( solid, edge, point ) );
    }

    SolidSplitEdgeValidity split_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      const Point< 3 >& point )
    {
        return validity< SolidSplitEdgeValidity >(
          tetrahedra_after_split_edge( solid, edge, point ) );
    }

    TetrahedraAfter tetrahedra_after_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point )
    {
        return collapse_onto( solid, edge_vertices( solid, edge ), point );
    }

    TetrahedraAfter tetrahedra_after_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      const Point< 3 >& point )
    {
        return collapse_onto( solid, edge_vertices( solid, edge ), point );
    }

    // kept_vertex is 0 or 1, counted in the order of the edge's vertices. Only the tetrahedra
    // around the other end are returned, since those around the kept end do not change shape.
    TetrahedraAfter tetrahedra_after_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      local_index_t kept_vertex )
    {
        return collapse_onto(
          solid, edge_vertices( solid, edge ), kept_vertex );
    }

    TetrahedraAfter tetrahedra_after_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      local_index_t kept_vertex )
    {
        return collapse_onto(
          solid, edge_vertices( solid, edge ), kept_vertex );
    }

    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 const PolyhedronFacetEdge& edge,
                                 const Point< 3 >& point )
    {
        return is_collapse_valid( solid, edge, point );
    }

    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 index_t edge,
                                 const Point< 3 >& point )
    {
        return is_collapse_valid( solid, edge, point );
    }

    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 const PolyhedronFacetEdge& edge,
                                 local_index_t kept_vertex )
    {
        return is_collapse_valid( solid, edge, kept_vertex );
    }

    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 index_t edge,
                                 local_index_t kept_vertex )
    {
        return is_collapse_valid( solid, edge, kept_vertex );
    }

    // Gathers the walks around one vertex so that several edges ending there can be tested without
    // repeating them. It records the mesh as it is now and is not refreshed, so it must be built
    // again once the mesh around the vertex changes.
    SolidVertexStar::SolidVertexStar( const TetrahedralSolid< 3 >& solid,
                                      index_t star_vertex )
      : vertex( star_vertex )
      , polyhedra( solid.polyhedra_around_vertex( star_vertex ) )
      , vertices( solid.vertices_around_vertex( star_vertex ) )
      , is_on_border( solid.is_vertex_on_border( star_vertex ) )
    {
    }

    // Gives the verdict for a collapse onto a kept end while reusing the star of the removed end,
    // which suits a caller trying several edges of one vertex.
    bool is_collapse_edge_valid( const TetrahedralSolid< 3 >& solid,
                                 const PolyhedronFacetEdge& edge,
                                 local_index_t kept_vertex,
                                 const SolidVertexStar& removed )
    {
        quarn::detail::check_kept_vertex( kept_vertex, "collapse_edge" );
        const auto vertices = edge_vertices( solid, edge );
        // A star of another vertex would test the wrong tetrahedra and still give an answer, so a
        // mismatch throws. With kept_vertex 0, the star must be that of the edge's second vertex.
        if ( vertices[1 - kept_vertex] != removed.vertex )
        {
            throw KernovaException( "[is_collapse_edge_valid] The star of "
                                    "vertex ",
                                    removed.vertex,
                                    " is not around the removed end ",
                                    vertices[1 - kept_vertex] );
        }
        // As in is_collapse_valid, volumes are tested before the topological rules, here straight
        // from the star's tetrahedra.
        if ( !is_collapse_onto_kept_valid(
               solid, vertices[kept_vertex], removed.polyhedra ) )
        {
            return false;
        }
        return collapse_topology( solid, edge, vertices, true, &removed )
          .is_valid();
    }

    SolidCollapseEdgeValidity collapse_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point )
    {
        return collapse_validity( solid, edge, point );
    }

    SolidCollapseEdgeValidity collapse_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      const Point< 3 >& point )
    {
        return collapse_validity( solid, edge, point );
    }

    SolidCollapseEdgeValidity collapse_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      local_index_t kept_vertex )
    {
        return collapse_validity( solid, edge, kept_vertex );
    }

    SolidCollapseEdgeValidity collapse_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t edge,
      local_index_t kept_vertex )
    {
        return collapse_validity( solid, edge, kept_vertex );
    }

    // Looks for two tetrahedra that would end up with the same four vertices. If (a, x, y, z) and
    // (b, x, y, z) share the facet x, y, z, collapsing the edge a, b makes both (v, x, y, z).
    // around_first has to be the star of the first edge vertex, because its corners tell which
    // facet faces that vertex.
    bool is_collapse_edge_duplicating(
      const TetrahedralSolid< 3 >& solid,
      const std::array< index_t, 2 >& edge_vertices,
      const PolyhedraAroundVertex& around_first )
    {
        for ( const auto& corner : around_first )
        {
            const auto t = corner.polyhedron_id;
            // A tetrahedron with both ends disappears in the collapse, so it cannot become a
            // duplicate.
            if ( solid.vertex_in_polyhedron( t, edge_vertices[1] ) )
            {
                continue;
            }
            // The facet opposite a corner has the corner's local index.
            const auto adjacent =
              solid.polyhedron_adjacent( { t, corner.vertex_id } );
            // A facet on the border has no neighbour and so cannot lead to a duplicate.
            if ( adjacent &&
                 solid.vertex_in_polyhedron( *adjacent, edge_vertices[1] ) )
            {
                return true;
            }
        }
        return false;
    }

    bool is_collapse_edge_duplicating(
      const TetrahedralSolid< 3 >& solid,
      const std::array< index_t, 2 >& edge_vertices )
    {
        return is_collapse_edge_duplicating( solid, edge_vertices,
          solid.polyhedra_around_vertex( edge_vertices[0] ) );
    }

    SwapTetrahedraAfter tetrahedra_after_swap_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      index_t apex )
    {
        // The temporary simulation lives until the returned value has been built, so moving its
        // member out is fine; the ring is dropped. The result is empty when the swap cannot be
        // built.
        return std::move( simulate_swap_edge( solid, edge, apex ).tetrahedra );
    }

    // Looks at the ring alone, without volumes. It also gives false when the apex is not in the
    // ring or the ring is too short, so false does not mean that the swap can be done.
    bool is_swap_edge_diagonal_existing( const TetrahedralSolid< 3 >& solid,
                                         const PolyhedronFacetEdge& edge,
                                         index_t apex )
    {
        return has_fan_diagonal(
          solid, ring_from_apex( solid,
                                 solid.polyhedron_facet_edge_vertices( edge ),
                                 solid.polyhedra_around_edge( edge ), apex ) );
    }

    // A facet swap joins the two vertices that face the facet from either side; this tells whether
    // an edge between them exists already. A border facet has no second vertex and gives false.
    bool is_swap_facet_diagonal_existing( const TetrahedralSolid< 3 >& solid,
                                          const PolyhedronFacet& facet )
    {
        const auto adjacent = solid.polyhedron_adjacent_facet( facet );
        if ( !adjacent )
        {
            return false;
        }
        // A facet's local index is also that of the vertex facing it, so the facet ids serve as
        // vertex ids on both sides.
        return is_joined_to_any(
          solid,
          solid.polyhedron_vertex( { facet.polyhedron_id, facet.facet_id } ),
          std::array< index_t, 1 >{ solid.polyhedron_vertex(
            { adjacent->polyhedron_id, adjacent->facet_id } ) } );
    }

    bool is_swap_edge_valid( const TetrahedralSolid< 3 >& solid,
                             const PolyhedronFacetEdge& edge,
                             index_t apex )
    {
        const auto simulation = simulate_swap_edge( solid, edge, apex );
        const auto& tetrahedra = simulation.tetrahedra.tetrahedra;
        // Without this test, are_positive would accept the empty list and a swap that cannot be
        // built would pass.
        if ( tetrahedra.empty() )
        {
            return false;
        }
        // The diagonal is looked up only when all volumes are positive, which spares the walk
        // around the apex for a swap already refused.
        return are_positive( tetrahedra ) &&
               !has_fan_diagonal( solid, simulation.ring );
    }

    SolidSwapEdgeValidity swap_edge_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      index_t apex )
    {
        const auto simulation = simulate_swap_edge( solid, edge, apex );
        // A swap that cannot be built is reported as invalid with both lists empty, which sets it
        // apart from failures that name the replaced tetrahedra.
        if ( simulation.tetrahedra.tetrahedra.empty() )
        {
            SolidSwapEdgeValidity result;
            result.are_tetrahedra_valid = false;
            return result;
        }
        auto result =
          swap_validity< SolidSwapEdgeValidity >( simulation.tetrahedra );
        // A diagonal that exists already makes the swap invalid though no new tetrahedron fails,
        // so invalid_tetrahedra stays empty here. When volumes have failed, swap_validity has
        // already listed the replaced tetrahedra.
        if ( has_fan_diagonal( solid, simulation.ring ) &&
             result.are_tetrahedra_valid )
        {
            result.are_tetrahedra_valid = false;
            const auto& replaced = simulation.tetrahedra.replaced_tetrahedra;
            result.replaced_tetrahedra.assign( replaced.begin(),
                                               replaced.end() );
        }
        return result;
    }

    SwapTetrahedraAfter tetrahedra_after_swap_facet(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacet& facet )
    {
        const auto adjacent = solid.polyhedron_adjacent_facet( facet );
        // A border facet has no second tetrahedron to swap with. The validity functions below test
        // for this first and give an answer instead of throwing.
        if ( !adjacent )
        {
            throw KernovaException(
              "[SwapFacet] Facet should have an adjacent tetrahedron" );
        }
        const auto& apex0 = solid.point(
          solid.polyhedron_vertex( { facet.polyhedron_id, facet.facet_id } ) );
        const auto& apex1 = solid.point( solid.polyhedron_vertex(
          { adjacent->polyhedron_id, adjacent->facet_id } ) );
        const auto vertices = solid.polyhedron_facet_vertices( facet );
        SwapTetrahedraAfter result{ 3, 2 };
        // Replaces two tetrahedra by three around the new edge between the two apexes, one for
        // each side of the facet. The modulo closes the triangle: k = 2 pairs vertices 2 and 0. If
        // the new edge passes outside the facet, at least one of the three is not positive.
        for ( const local_index_t k : { 0, 1, 2 } )
        {
            result.tetrahedra[k] =
              Tetrahedron{ apex1,
                           apex0,
                           solid.point( vertices[k] ),
                           solid.point( vertices[( k + 1 ) % 3] ) };
        }
        result.replaced_tetrahedra[0] = facet.polyhedron_id;
        result.replaced_tetrahedra[1] = adjacent->polyhedron_id;
        return result;
    }

    bool is_swap_facet_valid( const TetrahedralSolid< 3 >& solid,
                              const PolyhedronFacet& facet )
    {
        // Must precede the simulation, which throws on a border facet. Only volumes are judged
        // after that; an existing edge between the apexes is left to
        // is_swap_facet_diagonal_existing.
        if ( solid.is_polyhedron_facet_on_border( facet ) )
        {
            return false;
        }
        return are_positive(
          tetrahedra_after_swap_facet( solid, facet ).tetrahedra );
    }

    SolidSwapFacetValidity swap_facet_validity(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacet& facet )
    {
        if ( solid.is_polyhedron_facet_on_border( facet ) )
        {
            // Returned with is_on_border set and the other fields at their defaults, so a caller
            // must read that flag as well as are_tetrahedra_valid.
            SolidSwapFacetValidity result;
            result.is_on_border = true;
            return result;
        }
        return swap_validity< SolidSwapFacetValidity >(
          tetrahedra_after_swap_facet( solid, facet ) );
    }

    TetrahedraAfter tetrahedra_after_move_point(
      const TetrahedralSolid< 3 >& solid,
      index_t vertex,
      const Point< 3 >& point )
    {
        const auto around = solid.polyhedra_around_vertex( vertex );
        // Moving a vertex is simulated like a collapse in which no tetrahedron disappears: the
        // whole star is passed, each entry with the corner that moves.
        return collapse_simulation( solid, around, point );
    }

    bool is_move_point_valid( const TetrahedralSolid< 3 >& solid,
                              index_t vertex,
                              const Point< 3 >& point )
    {
        return are_valid( tetrahedra_after_move_point( solid, vertex, point ) );
    }

    SolidMovePointValidity move_point_validity(
      const TetrahedralSolid< 3 >& solid,
      index_t vertex,
      const Point< 3 >& point )
    {
        return validity< SolidMovePointValidity >(
          tetrahedra_after_move_point( solid, vertex, point ) );
    }

    // Simulates splitting the edge and merging the new point into the given vertex. Tetrahedra
    // around the edge that hold the vertex would become flat, so they are dropped and the others
    // are cut in two. With five around the edge, two of them holding the vertex, the result has
    // six entries. It is empty when all of them hold the vertex.
    absl::FixedArray< Tetrahedron, 8 > tetrahedra_after_split_collapse_edge(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& edge,
      index_t vertex )
    {
        const auto vertices = solid.polyhedron_facet_edge_vertices( edge );
        absl::InlinedVector< index_t, 10 > kept;
        for ( const auto t : solid.polyhedra_around_edge( edge ) )
        {
            if ( !solid.vertex_in_polyhedron( t, vertex ) )
            {
                kept.push_back( t );
            }
        }
        const auto& point = solid.point( vertex );
        // The size is fixed at construction, which is why the kept tetrahedra are counted in a
        // first pass. The 8 is only the inline capacity, not a limit.
        absl::FixedArray< Tetrahedron, 8 > result( 2 * kept.size() );
        for ( std::size_t i = 0; i < kept.size(); i++ )
        {
            auto halves = split_halves( solid, kept[i], vertices, point );
            result[2 * i] = std::move( halves[0] );
            result[2 * i + 1] = std::move( halves[1] );
        }
        return result;
    }

    // A split joins its new point to each vertex of the edge's ring. A vertex in both rings is
    // thus joined to both new points, and merging these would give it two edges to the same point.
    // Rings { 4, 5, 6 } and { 6, 7, 8 } give true because of 6.
    bool is_split_split_merge_joining_twice(
      const TetrahedralSolid< 3 >& solid,
      const PolyhedronFacetEdge& first,
      const PolyhedronFacetEdge& second )
    {
        const auto first_ends = solid.polyhedron_facet_edge_vertices( first );
        const auto second_ends =
          solid.polyhedron_facet_edge_vertices( second );
        // The order around the edge plays no part, as only membership is compared.
        const auto first_ring = internal::unordered_one_ring_vertices(
          solid, first_ends, solid.polyhedra_around_edge( first ) );
        const auto second_ring = internal::unordered_one_ring_vertices(
          solid, second_ends, solid.polyhedra_around_edge( second ) );
        return std::any_of(
          first_ring.begin(), first_ring.end(),
          [&second_ring]( index_t vertex )
          {
              return std::find( second_ring.begin(), second_ring.end(),
                                vertex ) != second_ring.end();
          } );
    }
} // namespace quarn
