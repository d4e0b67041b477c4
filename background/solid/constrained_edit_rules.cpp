/*
 * Decides whether a collapse, swap or edge removal may be done on a tetrahedral solid, without
 * editing it. The collapse and swap rules compare the component records (vertex, edge and facet
 * lists kept on the solid) of what vanishes with those of what remains, and some add exact tests
 * that border planes and facet sides are kept. Forbidden and immuable elements are looked up in
 * the constraints together with the solid's modifier. The swap rule draws its edge data through a
 * lazily filled SwapEdgeReads, which can serve several apices. Verdicts and cached reads describe
 * the solid as it was when read, so an edit makes them stale.
 */
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <background/common/detail/record_lists.h>
#include <background/solid/background_solid.h>
#include <background/solid/constrained_edit_rules.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>

namespace
{
    using quarn::index_t;
    using Constraints =
      quarn::internal::BackgroundSolidConstraintModifier::Constraints;
    using Solid = quarn::ModifiableObject< quarn::internal::BackgroundSolid >;

    // An absolute distance in the units of the points, not scaled to edge lengths. It serves the
    // flat cases of the swaps; the border tests use exact signs and do not depend on it.
    constexpr double FLAT_TOLERANCE{ 1e-6 };

    // Gate for the forbidden-element searches of the vertex collapse and the edge swap: when both
    // sets are empty, the walk around the vertex or the copy of the ring is skipped.
    bool has_forbidden_elements( const Constraints& constraints )
    {
        return !constraints.forbidden_edges.empty() ||
               !constraints.forbidden_facets.empty();
    }

    // The distance is to the segment, not to its supporting line. With ends at x = 0 and x = 1, a
    // vertex at x = 1.5 on the same line is 0.5 away from the nearer end and so is not on the
    // segment.
    bool is_on_segment( const quarn::internal::BackgroundSolid& solid,
                        index_t vertex,
                        const std::array< index_t, 2 >& ends )
    {
        const quarn::Segment< 3 > segment{ solid.point( ends[0] ),
                                           solid.point( ends[1] ) };
        return quarn::point_segment_distance( solid.point( vertex ),
                                              segment ) <= FLAT_TOLERANCE;
    }

    /// Whether the apex lies exactly in the plane of every border facet
    /// through the edge: swapping the edge around it then keeps the border
    /// where it is.
    bool is_apex_in_border_planes( const quarn::internal::BackgroundSolid& solid,
                                   const std::array< index_t, 2 >& ends,
                                   const quarn::PolyhedraAroundEdge& around,
                                   index_t apex )
    {
        const auto& position = solid.point( apex );
        for ( const auto t : around )
        {
            for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
            {
                // The local index f names both a facet and the vertex opposite it, so a facet
                // passes through the edge exactly when its opposite vertex is neither end. In a
                // tetrahedron (e0, e1, p, q) that leaves the facets opposite p and q.
                const quarn::PolyhedronFacet facet{ t, f };
                const auto opposite = solid.polyhedron_vertex( { t, f } );
                if ( opposite == ends[0] || opposite == ends[1] ||
                     !solid.is_polyhedron_facet_on_border( facet ) )
                {
                    continue;
                }
                const auto vertices = solid.polyhedron_facet_vertices( facet );
                // The sign is exact, with no tolerance: an apex even slightly off the plane would
                // shift the border and is refused. An apex that is a vertex of the border facet
                // itself gives a zero volume and passes.
                if ( quarn::tetrahedron_volume_sign(
                       { solid.point( vertices[0] ), solid.point( vertices[1] ),
                         solid.point( vertices[2] ), position } ) !=
                     quarn::SIGN::zero )
                {
                    return false;
                }
            }
        }
        // Also reached when no border facet passes through the edge, so this answer alone does not
        // tell that the edge is on the border; the swap rule asks that first.
        return true;
    }

    // An empty result means that no such edge is recorded. The vertex collapse and edge-vertex
    // collapse rules turn it into a refusal, while the other callers take value() and raise.
    std::optional< index_t > find_edge(
      const quarn::internal::BackgroundSolid& solid,
      const std::array< index_t, 2 >& vertices )
    {
        return solid.edges().edge_from_vertices( vertices );
    }

    // As with edges, an empty result means an absent facet; the edge-vertex collapse reads it as a
    // refusal.
    std::optional< index_t > find_facet(
      const quarn::internal::BackgroundSolid& solid,
      const std::array< index_t, 3 >& vertices )
    {
        return solid.facets().facet_from_vertices( vertices );
    }

    /// Whether every record is a component facet of some facet around the
    /// edge. The facets are read in turn until all records are met, with
    /// no list of them built: the collapse rules ask this of most short
    /// edges they test.
    bool are_component_facets_around(
      const quarn::internal::BackgroundSolid& solid,
      const std::array< index_t, 2 >& edge_vertices,
      const std::vector< quarn::MeshPolygon >& records )
    {
        // A vertex on no component facet asks for nothing, so the answer is yes without visiting
        // the facets around the edge.
        if ( records.empty() )
        {
            return true;
        }
        // One flag per record keeps a record from being counted twice when several facets around
        // the edge carry it. With records {A, B} and A on two facets, a bare counter would reach 2
        // with B still unseen.
        absl::InlinedVector< bool, 8 > met( records.size(), false );
        std::size_t nb_met{ 0 };
        return solid.visit_edge_incident_component_facets( edge_vertices,
          [&]( index_t, const std::vector< quarn::MeshPolygon >& around ) {
              for ( std::size_t r = 0; r < records.size(); r++ )
              {
                  if ( !met[r] && std::find( around.begin(), around.end(),
                                             records[r] ) != around.end() )
                  {
                      met[r] = true;
                      nb_met++;
                  }
              }
              return nb_met == records.size();
          } );
    }

    /// Whether every facet carrying component facets that keeps `from`
    /// after the collapse onto `to` (the facets of the tetrahedra around
    /// `from` that do not vanish) keeps its side: over a band where sheets
    /// lie within the tolerance of each other the tetrahedra may all stay
    /// positive while such a facet turns over, folding the surface onto
    /// itself. A facet turns over when it turns by more than a right angle
    /// around its edge off `from`, decided exactly (a degenerate facet
    /// never does).
    bool keeps_component_facets_sides( const quarn::internal::BackgroundSolid& solid,
                                       index_t from,
                                       index_t to,
                                       const quarn::PolyhedraAroundVertex& around )
    {
        const auto& facets = solid.facets();
        const auto& target = solid.point( to );
        for ( const auto& corner : around )
        {
            const auto tetrahedron = corner.polyhedron_id;
            const auto vertices = solid.polyhedron_vertices( tetrahedron );
            // A tetrahedron holding both `from` and `to` loses its volume in the collapse and
            // vanishes, so its own facets are not judged here. A facet it shares with a surviving
            // tetrahedron is still met from that neighbour.
            if ( std::find( vertices.begin(), vertices.end(), to ) != vertices.end() )
            {
                continue;
            }
            for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
            {
                // The facet opposite `from` does not contain it, so the collapse leaves that facet
                // where it is.
                if ( f == corner.vertex_id )
                {
                    continue;
                }
                // The facet is (a, b, from), a and b the tetrahedron's
                // vertices off the facet's opposite vertex and off `from`;
                // the exact sign is the same in either order of a and b.
                // Its side first: few facets turn over, and most lookups of
                // the facet's records would be for nothing.
                std::array< index_t, 3 > facet_vertices;
                // The two remaining local indices fill slots 0 and 1. With `from` at local index 2
                // and f = 0, v takes 1 and 3, which gives (vertices[1], vertices[3], from).
                std::size_t nb_others{ 0 };
                for ( const quarn::local_index_t v : { 0, 1, 2, 3 } )
                {
                    if ( v != f && v != corner.vertex_id )
                    {
                        facet_vertices[nb_others++] = vertices[v];
                    }
                }
                facet_vertices[2] = from;
                // Strictly negative means more than a right angle; a sign of zero, exactly a right
                // angle or a degenerate facet, is accepted. The facet lookup behind it needs the
                // solid's facets enabled, since value() raises when the facet is not found.
                if ( quarn::detail::normals_dot_sign(
                       solid.point( facet_vertices[0] ),
                       solid.point( facet_vertices[1] ),
                       solid.point( from ), target ) < 0 &&
                     !solid
                        .component_facets(
                          facets.facet_from_vertices( facet_vertices ).value() )
                        .empty() )
                {
                    return false;
                }
            }
        }
        return true;
    }

    // Looks a facet up by its three vertices, passing the modifier along with the constraints. The
    // callers use it for facets that do not have to exist yet, so no facet index is needed.
    bool is_forbidden_facet( const Constraints& constraints,
                             const Solid& solid,
                             index_t v0,
                             index_t v1,
                             index_t v2 )
    {
        return constraints.forbidden_facets.is_forbidden( { v0, v1, v2 },
                                                          solid.modifier );
    }

    /// Whether collapsing `from` onto `to` creates a forbidden edge or
    /// facet: those joining `to` to the facets opposite `from`.
    bool creates_forbidden_elements( const Solid& solid,
                                     index_t from,
                                     index_t to,
                                     const Constraints& constraints )
    {
        const auto& mesh = solid.object;
        absl::flat_hash_set< index_t > tested_vertices;
        absl::flat_hash_set< std::pair< index_t, index_t > > tested_pairs;
        for ( const auto& around : mesh.polyhedra_around_vertex( from ) )
        {
            // The handle's local index is that of `from`, so this is the facet facing it. Once
            // `from` has moved, its three vertices and three edges are what gets joined to `to`.
            const auto opposite = mesh.polyhedron_facet_vertices(
              { around.polyhedron_id, around.vertex_id } );
            for ( const auto s : opposite )
            {
                // insert().second is true only the first time a vertex is met. Neighbouring
                // tetrahedra share vertices, so without the set the same edge would be looked up
                // again for each of them.
                if ( tested_vertices.insert( s ).second &&
                     constraints.forbidden_edges.is_forbidden(
                       { to, s }, solid.modifier ) )
                {
                    return true;
                }
            }
            // Local positions of the facet's three edges; each edge, joined to `to`, gives one
            // facet to look up.
            for ( const auto& [i, j] : { std::pair< int, int >{ 0, 1 },
                                         std::pair< int, int >{ 0, 2 },
                                         std::pair< int, int >{ 1, 2 } } )
            {
                // Sorting makes the key independent of the order in which a tetrahedron lists its
                // vertices: an edge read as (7, 3) from one and (3, 7) from its neighbour is
                // stored once as (3, 7).
                const auto a = std::min( opposite[i], opposite[j] );
                const auto b = std::max( opposite[i], opposite[j] );
                if ( tested_pairs.emplace( a, b ).second &&
                     is_forbidden_facet( constraints, solid, to, a, b ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    /// Whether the swap fan from the apex creates a forbidden edge or
    /// facet.
    bool swap_creates_forbidden_elements(
      const Solid& solid,
      absl::FixedArray< index_t > ring,
      index_t apex,
      const std::array< index_t, 2 >& edge_vertices,
      const Constraints& constraints )
    {
        // The ring is a by-value parameter because this reorders it, and the caller's ring, cached
        // for other apices, must keep its order. Both loops below rely on the apex being at
        // ring[0] afterwards; the apex must therefore belong to the ring.
        quarn::internal::rotate_one_ring_from_apex( ring, apex );
        const auto size = ring.size();
        // Takes the spokes of the fan. For a ring (a, p, q, r) with apex a, they are the edges
        // a-p, a-q and a-r, each with the two facets that join it to the ends of the swapped edge.
        for ( std::size_t i = 1; i < size; i++ )
        {
            if ( constraints.forbidden_edges.is_forbidden( { apex, ring[i] },
                                                           solid.modifier ) ||
                 is_forbidden_facet(
                   constraints, solid, apex, ring[i], edge_vertices[0] ) ||
                 is_forbidden_facet(
                   constraints, solid, apex, ring[i], edge_vertices[1] ) )
            {
                return true;
            }
        }
        // Takes the facets of the fan that lie across the edge: (a, p, q) then (a, q, r) for the
        // ring (a, p, q, r). Writing the bound as i + 2 < size keeps the unsigned arithmetic from
        // wrapping on a ring of fewer than two vertices.
        for ( std::size_t i = 0; i + 2 < size; i++ )
        {
            if ( is_forbidden_facet(
                   constraints, solid, apex, ring[i + 1], ring[i + 2] ) )
            {
                return true;
            }
        }
        return false;
    }

    // A ring that meets the same vertex twice cannot be fanned: the fan would create the same
    // facets twice, or a tetrahedron with the apex repeated. The swap rule refuses such a ring
    // whatever the apex.
    bool has_distinct_vertices( const absl::FixedArray< index_t >& ring )
    {
        // Rings are short: comparing every pair costs less than a set.
        constexpr std::size_t MAX_PAIRWISE{ 32 };
        // At the limit of 32 vertices this is at most 32 * 31 / 2 = 496 comparisons, with no
        // allocation. Both branches give the same answer.
        if ( ring.size() <= MAX_PAIRWISE )
        {
            for ( std::size_t i = 0; i < ring.size(); i++ )
            {
                for ( std::size_t j = i + 1; j < ring.size(); j++ )
                {
                    if ( ring[i] == ring[j] )
                    {
                        return false;
                    }
                }
            }
            return true;
        }
        absl::flat_hash_set< index_t > seen;
        for ( const auto vertex : ring )
        {
            if ( !seen.insert( vertex ).second )
            {
                return false;
            }
        }
        return true;
    }
    /// Whether every border facet of the tetrahedra around a vertex, off
    /// the vertex, lies in a plane through the position.
    bool are_border_planes_through(
      const quarn::internal::BackgroundSolid& solid,
      const quarn::PolyhedraAroundVertex& around,
      const quarn::Point< 3 >& position )
    {
        for ( const auto& corner : around )
        {
            for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
            {
                const quarn::PolyhedronFacet facet{ corner.polyhedron_id, f };
                // The facet opposite the vertex does not follow it when it moves, so it puts no
                // condition on the position.
                if ( f == corner.vertex_id ||
                     !solid.is_polyhedron_facet_on_border( facet ) )
                {
                    continue;
                }
                const auto vertices = solid.polyhedron_facet_vertices( facet );
                // All planes must hold at once, exactly. On a flat border at z = 0 the vertex may
                // slide to any position with z = 0, on a ridge between two planes only along their
                // common line, and at a corner of three independent planes it may not leave its
                // place.
                if ( quarn::tetrahedron_volume_sign(
                       { solid.point( vertices[0] ),
                         solid.point( vertices[1] ),
                         solid.point( vertices[2] ),
                         position } ) != quarn::SIGN::zero )
                {
                    return false;
                }
            }
        }
        return true;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        // A vertex off the border is free, whatever the position. Only the border's planes are
        // looked at, so a true answer does not mean that the tetrahedra around the vertex stay
        // positive.
        bool keeps_border_in_place( const BackgroundSolid& solid,
                                    index_t vertex,
                                    const Point< 3 >& position )
        {
            if ( !solid.is_vertex_on_border( vertex ) )
            {
                return true;
            }
            return are_border_planes_through(
              solid, solid.polyhedra_around_vertex( vertex ), position );
        }

        // Takes the border flag and the tetrahedra from the star instead of walking the solid
        // again. A star read before an edit would give the answer for the former neighbourhood.
        bool keeps_border_in_place( const BackgroundSolid& solid,
                                    const SolidVertexStar& star,
                                    const Point< 3 >& position )
        {
            if ( !star.is_on_border )
            {
                return true;
            }
            return are_border_planes_through( solid, star.polyhedra, position );
        }

        namespace
        {
            // Common body of the two public overloads. A null from_star means that the tetrahedra
            // around `from` and its border state are read from the solid; otherwise the star
            // supplies both. The steps go from record lookups to geometry and end with the
            // forbidden elements, and the first failure refuses the collapse.
            bool is_collapse_vertex_vertex_allowed_around(
              const Solid& solid,
              const BackgroundSolidConstraintModifier::OrientedEdgeVertices&
                edge,
              const Constraints& constraints,
              const SolidVertexStar* from_star )
            {
                const auto& mesh = solid.object;
                const auto [from, to] = edge;
                // `from` vanishes, so each component vertex, edge and facet record it carries must
                // also be on `to`. The test is one-way: `to` may carry more, which is why a
                // surface vertex may collapse onto a line of that surface but not the reverse.
                if ( constraints.is_immuable( from, solid.modifier ) ||
                     !detail::is_contained( mesh.component_vertices( from ),
                                            mesh.component_vertices( to ) ) ||
                     !detail::is_contained(
                       mesh.incident_component_edges( from ),
                       mesh.incident_component_edges( to ) ) ||
                     !detail::is_contained(
                       mesh.incident_component_facets( from ),
                       mesh.incident_component_facets( to ) ) )
                {
                    return false;
                }
                // Sharing a line at both ends is not enough. Two vertices of a bent line can be
                // joined by an edge that cuts the bend, and collapsing along it would pull the
                // line off its path; the edge itself must carry each line incident to `from`.
                const auto solid_edge = find_edge( mesh, { from, to } );
                if ( !solid_edge || !detail::is_contained(
                                      mesh.incident_component_edges( from ),
                                      mesh.component_edges( *solid_edge ) ) )
                {
                    return false;
                }
                const auto& facets = mesh.incident_component_facets( from );
                // The same condition for surfaces. Two vertices of one surface may be joined by an
                // edge through the volume; no facet around that edge carries the surface, so the
                // collapse is refused.
                if ( !are_component_facets_around( mesh, { from, to }, facets ) )
                {
                    return false;
                }
                // With no component facet at `from`, no facet that moves carries a record, and the
                // side test would have nothing to refuse.
                if ( !facets.empty() &&
                     !keeps_component_facets_sides(
                       mesh, from, to,
                       from_star == nullptr ? mesh.polyhedra_around_vertex( from )
                                            : from_star->polyhedra ) )
                {
                    return false;
                }
                // `from` ends up at the point of `to`, so that point must lie in each border plane
                // through `from`. Being on the border as well does not suffice: a vertex round a
                // corner is outside the first plane.
                if ( from_star == nullptr
                       ? !keeps_border_in_place( mesh, from, mesh.point( to ) )
                       : !keeps_border_in_place(
                           mesh, *from_star, mesh.point( to ) ) )
                {
                    return false;
                }
                return !has_forbidden_elements( constraints ) ||
                       !creates_forbidden_elements(
                         solid, from, to, constraints );
            }
        } // namespace

        bool is_collapse_vertex_vertex_allowed(
          const Solid& solid,
          const BackgroundSolidConstraintModifier::OrientedEdgeVertices& edge,
          const Constraints& constraints )
        {
            return is_collapse_vertex_vertex_allowed_around(
              solid, edge, constraints, nullptr );
        }

        bool is_collapse_vertex_vertex_allowed(
          const Solid& solid,
          const BackgroundSolidConstraintModifier::OrientedEdgeVertices& edge,
          const Constraints& constraints,
          const SolidVertexStar& from_star )
        {
            // Only the vertex index is compared. A star around another vertex would make the side
            // and border tests examine the wrong tetrahedra and still return a plausible verdict,
            // hence the exception rather than a refusal.
            if ( from_star.vertex != edge.from )
            {
                throw KernovaException(
                  "[is_collapse_vertex_vertex_allowed] The star of vertex ",
                  from_star.vertex,
                  " is not around the vanishing vertex ",
                  edge.from );
            }
            return is_collapse_vertex_vertex_allowed_around(
              solid, edge, constraints, &from_star );
        }

        bool is_collapse_edge_vertex_allowed( const Solid& solid,
                                              const PolyhedronFacetEdge& edge,
                                              index_t vertex,
                                              const Constraints& constraints )
        {
            const auto& mesh = solid.object;
            // The vertex is the one that moves, so it may be neither a component vertex nor
            // immuable, even if its destination is very close.
            if ( !mesh.component_vertices( vertex ).empty() ||
                 constraints.is_immuable( vertex, solid.modifier ) )
            {
                return false;
            }
            const auto ends = mesh.polyhedron_facet_edge_vertices( edge );
            const auto solid_edge = find_edge( mesh, ends );
            // Either the edge or the vertex may be on a component line, but not both, since the
            // merge would join two lines there. A missing edge is a refusal here, not an
            // exception.
            if ( !solid_edge ||
                 ( !mesh.component_edges( *solid_edge ).empty() &&
                   !mesh.incident_component_edges( vertex ).empty() ) )
            {
                return false;
            }
            // The edge and the vertex must already span a facet of the solid: it is across this
            // facet that the vertex travels to the edge.
            const auto facet = find_facet( mesh, { ends[0], ends[1], vertex } );
            if ( !facet )
            {
                return false;
            }
            const auto& facets = mesh.incident_component_facets( vertex );
            // Each surface through the vertex must contain the crossed facet, so that the vertex
            // moves within it, and must be found around the edge it lands on. A vertex on surfaces
            // S and T is refused when the facet carries only S.
            return detail::is_contained( facets,
                                         mesh.component_facets( *facet ) ) &&
                   are_component_facets_around( mesh, ends, facets );
        }

        bool is_collapse_facet_vertex_allowed( const Solid& solid,
                                               const PolyhedronFacet& facet,
                                               const Constraints& constraints )
        {
            const auto& mesh = solid.object;
            const auto index =
              mesh.facets()
                .facet_from_vertices( mesh.polyhedron_facet_vertices( facet ) )
                .value();
            if ( mesh.component_facets( index ).empty() )
            {
                return true;
            }
            // A facet handle and the handle of the vertex opposite it share the same local index,
            // so facet_id names the vertex that would move.
            const auto vertex =
              mesh.polyhedron_vertex( { facet.polyhedron_id, facet.facet_id } );
            // Landing on a component facet makes the vertex part of that surface, so it must be
            // movable and carry no component vertex, line or surface of its own.
            return mesh.component_vertices( vertex ).empty() &&
                   !constraints.is_immuable( vertex, solid.modifier ) &&
                   mesh.incident_component_edges( vertex ).empty() &&
                   mesh.incident_component_facets( vertex ).empty();
        }

        bool is_collapse_edge_edge_allowed( const Solid& solid,
                                            const PolyhedronFacetEdge& first,
                                            const PolyhedronFacetEdge& second )
        {
            const auto& mesh = solid.object;
            const auto first_ends =
              mesh.polyhedron_facet_edge_vertices( first );
            const auto second_ends =
              mesh.polyhedron_facet_edge_vertices( second );
            // At most one of the two edges may touch component facets; two such edges merged
            // through a point would bring their surfaces into contact.
            if ( mesh.has_component_facet_around_edge( first_ends ) &&
                 mesh.has_component_facet_around_edge( second_ends ) )
            {
                return false;
            }
            // Both edges come from tetrahedron handles and are expected in the solid's edges;
            // value() raises when one is not found.
            const auto first_edge = find_edge( mesh, first_ends ).value();
            const auto second_edge = find_edge( mesh, second_ends ).value();
            // The same rule for lines: one edge on a component line and one without is accepted,
            // two edges on lines are refused, even when it is the same line.
            return mesh.component_edges( first_edge ).empty() ||
                   mesh.component_edges( second_edge ).empty();
        }

        // One-shot form: its reads are dropped on return. To test several apices of one edge, keep
        // a SwapEdgeReads and call the other overload, so that the ring and the tetrahedra around
        // the edge are read once.
        bool is_swap_edge_allowed( const Solid& solid,
                                   const PolyhedronFacetEdge& edge,
                                   index_t apex,
                                   const Constraints& constraints )
        {
            SwapEdgeReads reads{ edge };
            return is_swap_edge_allowed( solid, apex, constraints, reads );
        }

        // Stores the handle and reads nothing; the solid is first needed by the accessors.
        SwapEdgeReads::SwapEdgeReads( const PolyhedronFacetEdge& edge )
          : edge_( edge )
        {
        }

        // The solid matters only on the first call; later calls return the stored value without
        // looking at it. The other reads go through this one, so they agree on the order of the
        // two ends.
        const std::array< index_t, 2 >& SwapEdgeReads::ends(
          const BackgroundSolid& solid )
        {
            if ( !ends_ )
            {
                ends_ = solid.polyhedron_facet_edge_vertices( edge_ );
            }
            return *ends_;
        }

        // The walk starts from the tetrahedron of the handle, which therefore has to be active.
        // The reference returned points into this object and lives as long as it does.
        const PolyhedraAroundEdge& SwapEdgeReads::around(
          const BackgroundSolid& solid )
        {
            if ( !around_ )
            {
                around_ = solid.polyhedra_around_edge(
                  ends( solid ), edge_.polyhedron_facet.polyhedron_id );
            }
            return *around_;
        }

        bool SwapEdgeReads::is_on_border( const BackgroundSolid& solid )
        {
            // Tests whether the answer is known, not what it is: a stored false is kept and
            // returned as is. The other cached booleans work the same way.
            if ( !on_border_ )
            {
                on_border_ = solid.is_edge_on_border(
                  ends( solid ), edge_.polyhedron_facet.polyhedron_id );
            }
            return *on_border_;
        }

        const absl::FixedArray< index_t >& SwapEdgeReads::ring(
          const BackgroundSolid& solid )
        {
            if ( !ring_ )
            {
                // Built in place because absl::FixedArray cannot be assigned to. Asking for the
                // ring also fills the ends and the tetrahedra around the edge.
                ring_.emplace(
                  one_ring_vertices( solid, ends( solid ), around( solid ) )
                    .vertices );
            }
            return *ring_;
        }

        // Depends on the ring alone, so one answer serves all the apices tried for the edge.
        bool SwapEdgeReads::has_distinct_ring( const BackgroundSolid& solid )
        {
            if ( !distinct_ring_ )
            {
                distinct_ring_ = has_distinct_vertices( ring( solid ) );
            }
            return *distinct_ring_;
        }

        // Looks at the whole ring rather than at one apex, which is what allows the answer to be
        // shared. It uses the same segment distance and tolerance as the test of the apex itself.
        bool SwapEdgeReads::is_ring_on_edge( const BackgroundSolid& solid )
        {
            if ( !ring_on_edge_ )
            {
                const auto& vertices = ring( solid );
                const auto& edge_ends = ends( solid );
                ring_on_edge_ = std::any_of(
                  vertices.begin(), vertices.end(),
                  [&solid, &edge_ends]( index_t vertex )
                  { return is_on_segment( solid, vertex, edge_ends ); } );
            }
            return *ring_on_edge_;
        }

        // Raises when the edge is not found, in which case nothing is stored and a later call
        // searches again.
        index_t SwapEdgeReads::solid_edge( const BackgroundSolid& solid )
        {
            if ( !solid_edge_ )
            {
                solid_edge_ = find_edge( solid, ends( solid ) ).value();
            }
            return *solid_edge_;
        }

        bool SwapEdgeReads::has_incident_component_facet(
          const BackgroundSolid& solid )
        {
            if ( !incident_component_facet_ )
            {
                incident_component_facet_ =
                  solid.edge_has_incident_component_facet(
                    edge_.polyhedron_facet.polyhedron_id, ends( solid ) );
            }
            return *incident_component_facet_;
        }

        bool is_swap_edge_allowed( const Solid& solid,
                                   index_t apex,
                                   const Constraints& constraints,
                                   SwapEdgeReads& reads )
        {
            const auto& mesh = solid.object;
            // A swap moves a border edge's facets onto the apex, so the apex must be on the border
            // and in the plane of each border facet through the edge. The tetrahedra around the
            // edge are read here only when both earlier conditions hold.
            if ( reads.is_on_border( mesh ) &&
                 ( !mesh.is_vertex_on_border( apex ) ||
                   !is_apex_in_border_planes(
                     mesh, reads.ends( mesh ), reads.around( mesh ), apex ) ) )
            {
                return false;
            }
            const auto& vertices = reads.ring( mesh );
            // A fan needs at least three ring vertices; a border edge with a single tetrahedron
            // has a ring of two. Checking that the apex is in the ring must come before the
            // forbidden search, which rotates the ring to it.
            if ( vertices.size() <= 2 || !reads.has_distinct_ring( mesh ) ||
                 std::find( vertices.begin(), vertices.end(), apex ) ==
                   vertices.end() )
            {
                return false;
            }
            const auto& ends = reads.ends( mesh );
            // Placed before the flat case below, so that an apex lying on the edge does not let a
            // forbidden edge or facet through.
            if ( has_forbidden_elements( constraints ) &&
                 swap_creates_forbidden_elements(
                   solid, vertices, apex, ends, constraints ) )
            {
                return false;
            }
            // With the apex on the edge, the two halves through the apex cover the same place as
            // the edge, so its component records do not block the swap and the tests below are
            // skipped.
            if ( is_on_segment( mesh, apex, ends ) )
            {
                return true;
            }
            const auto solid_edge = reads.solid_edge( mesh );
            // The apex is known to be off the edge here, so a ring vertex found on it is another
            // one. For a ring (5, 8, 9) with apex 5 and vertex 8 on the edge, a component edge
            // does not refuse the swap by itself; the facet test still decides.
            if ( !reads.is_ring_on_edge( mesh ) &&
                 !mesh.component_edges( solid_edge ).empty() )
            {
                return false;
            }
            // The facets around the edge vanish with it, so one of them carrying a component facet
            // is enough to refuse.
            return !reads.has_incident_component_facet( mesh );
        }

        bool is_swap_facet_allowed( const Solid& solid,
                                    const PolyhedronFacet& facet,
                                    const Constraints& constraints )
        {
            const auto& mesh = solid.object;
            const auto adjacent = mesh.polyhedron_adjacent_facet( facet );
            if ( !adjacent )
            {
                return false;
            }
            // b and c are the vertices facing the facet from its two sides. The swap removes the
            // facet and joins them by the edge b-c, around which stand the three facets (b, c, v),
            // v being a vertex of the removed facet.
            const auto b =
              mesh.polyhedron_vertex( { facet.polyhedron_id, facet.facet_id } );
            const auto c = mesh.polyhedron_vertex(
              { adjacent->polyhedron_id, adjacent->facet_id } );
            if ( constraints.forbidden_edges.is_forbidden( { b, c },
                                                           solid.modifier ) )
            {
                return false;
            }
            const auto vertices = mesh.polyhedron_facet_vertices( facet );
            for ( const auto vertex : vertices )
            {
                if ( is_forbidden_facet( constraints, solid, b, c, vertex ) )
                {
                    return false;
                }
            }
            // Flat case: with b on the facet's triangle within the tolerance, the facets of b's
            // tetrahedron through b cover nearly the same place, so a component facet does not
            // block the swap. The distance is to the triangle, so b in its plane but outside it
            // does not count. The forbidden tests have already been passed.
            if ( point_triangle_distance(
                   mesh.point( b ), mesh.triangle( facet ) ) <= FLAT_TOLERANCE )
            {
                return true;
            }
            // Outside the flat case the facet disappears with nothing to take its place, so it
            // must carry no component facet.
            return mesh
              .component_facets(
                mesh.facets().facet_from_vertices( vertices ).value() )
              .empty();
        }

        bool is_edge_removal_allowed( const Solid& solid,
                                      const PolyhedronFacetEdge& edge )
        {
            const auto& mesh = solid.object;
            const auto ends = mesh.polyhedron_facet_edge_vertices( edge );
            const auto tetrahedron = edge.polyhedron_facet.polyhedron_id;
            // Removing a border edge would change the border, so it is refused before any record
            // is read.
            if ( mesh.is_edge_on_border( ends, tetrahedron ) )
            {
                return false;
            }
            // An edge of a component line has to stay. value() raises when the solid's edges do
            // not hold this edge, rather than taking it for one without records.
            if ( !mesh.component_edges( find_edge( mesh, ends ).value() )
                    .empty() )
            {
                return false;
            }
            // The facets around the edge go with it, so none of them may carry a component facet.
            // Unlike the swap rule, no flat case is accepted here.
            return !mesh.edge_has_incident_component_facet( tetrahedron, ends );
        }
    } // namespace internal
} // namespace quarn
