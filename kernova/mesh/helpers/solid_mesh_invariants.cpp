/*
 * Walks a solid and reports where its adjacencies, vertex links, edge and facet indices, attribute
 * sizes and, on request, tetrahedron signs disagree with its polyhedra. The entry function builds
 * a report and a checker that share it; a check adds messages and carries on, so one run can list
 * several problems. The vertex range check comes first and ends the run on failure, because the
 * later checks look things up from those vertices. Adjacency, link and volume checks skip inactive
 * polyhedra, while the edge and facet recounts cover them all.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/helpers/detail/invariant_report.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;

    using Report = quarn::detail::InvariantReport;

    // Makes a key that ignores vertex order, since two polyhedra may list their common facet from
    // different starts and in opposite directions: (2,0,1) and (0,2,1) both become (0,1,2). Up to
    // four vertices stay in the inline storage; larger facets still work but allocate.
    template< typename Container >
    absl::InlinedVector< index_t, 4 > sorted( const Container& vertices )
    {
        absl::InlinedVector< index_t, 4 > result( vertices.begin(),
                                                  vertices.end() );
        std::sort( result.begin(), result.end() );
        return result;
    }

    // Keeps references only, so the solid, the predicate and the report must outlive the checker.
    // Apart from the vertex range check, which must pass first, the public checks do not depend on
    // each other's results.
    class SolidChecker
    {
    public:
        SolidChecker( const quarn::SolidMesh< 3 >& solid,
                      const std::function< bool( index_t ) >& is_active,
                      Report& report )
          : solid_( solid )
          , is_active_( is_active )
          , report_( report )
        {
        }

        // An empty function means that every polyhedron is in use. It has to be tested before the
        // call, because calling an empty std::function throws.
        bool active( index_t polyhedron ) const
        {
            return !is_active_ || is_active_( polyhedron );
        }

        // Covers inactive polyhedra too, because the edge and facet recounts read their vertices
        // as well. With 6 vertices, index 5 is accepted and 6 is reported.
        void check_vertices_of_polyhedra()
        {
            for ( index_t p = 0; p < solid_.nb_polyhedra(); p++ )
            {
                const auto vertices = solid_.polyhedron_vertices( p );
                for ( const auto vertex : vertices )
                {
                    if ( vertex >= solid_.nb_vertices() )
                    {
                        report_.add( "Polyhedron ",
                                     p,
                                     " uses vertex ",
                                     vertex,
                                     " out of ",
                                     solid_.nb_vertices() );
                    }
                }
            }
        }

        // Visits facets from each active polyhedron, so a pair is examined from both sides and a
        // one-sided adjacency is found from the side that still has it.
        void check_adjacencies()
        {
            for ( index_t p = 0; p < solid_.nb_polyhedra(); p++ )
            {
                if ( !active( p ) )
                {
                    continue;
                }
                for ( local_index_t f = 0; f < solid_.nb_polyhedron_facets( p );
                      f++ )
                {
                    check_adjacency( { p, f } );
                }
            }
        }

        // Works in two passes: the first marks the vertices held by active polyhedra, the second
        // compares the marks with the links. An unlinked vertex is a problem only when marked, so
        // isolated vertices pass, but a link that exists must be valid even on an unmarked vertex.
        void check_links()
        {
            std::vector< bool > used( solid_.nb_vertices(), false );
            for ( index_t p = 0; p < solid_.nb_polyhedra(); p++ )
            {
                if ( !active( p ) )
                {
                    continue;
                }
                for ( const auto vertex : solid_.polyhedron_vertices( p ) )
                {
                    // Out-of-range vertices are the business of check_vertices_of_polyhedra; the
                    // guard keeps this method from writing past the marks if it is called alone.
                    if ( vertex < used.size() )
                    {
                        used[vertex] = true;
                    }
                }
            }
            for ( index_t v = 0; v < solid_.nb_vertices(); v++ )
            {
                const auto link = solid_.polyhedron_around_vertex( v );
                if ( !link )
                {
                    if ( used[v] )
                    {
                        report_.add(
                          "Vertex ",
                          v,
                          " is used by an active polyhedron but not linked" );
                    }
                    continue;
                }
                // The order of the tests matters, as each one makes the next read valid: the
                // polyhedron must exist before its activity and corner count are asked for, and
                // the corner must be in range before its vertex is read. On a tetrahedron, corner
                // 4 stops at 4 >= 4.
                if ( link->polyhedron_id >= solid_.nb_polyhedra() ||
                     !active( link->polyhedron_id ) ||
                     link->vertex_id >=
                       solid_.nb_polyhedron_vertices( link->polyhedron_id ) ||
                     solid_.polyhedron_vertex( link.value() ) != v )
                {
                    report_.add( "Vertex ",
                                 v,
                                 " is linked to polyhedron ",
                                 link->polyhedron_id,
                                 " corner ",
                                 static_cast< index_t >( link->vertex_id ),
                                 ", which is not an active corner holding it" );
                }
            }
        }

        // Recounts how many polyhedra use each edge and compares the result with the index.
        // Inactive polyhedra count as users too, so the activity predicate plays no part here.
        void check_edges()
        {
            if ( !solid_.are_edges_enabled() )
            {
                return;
            }
            const auto& edges = solid_.edges();
            std::vector< index_t > uses( edges.nb_edges(), 0 );
            for ( index_t p = 0; p < solid_.nb_polyhedra(); p++ )
            {
                for ( const auto& edge : solid_.polyhedron_edges_vertices( p ) )
                {
                    const auto id = edges.edge_from_vertices( edge );
                    if ( !id )
                    {
                        report_.add( "Edge ",
                                     edge[0],
                                     " ",
                                     edge[1],
                                     " of polyhedron ",
                                     p,
                                     " is not indexed" );
                        // Without an index there is no counter to increase, so the search goes on
                        // with the next edge.
                        continue;
                    }
                    uses[id.value()]++;
                }
            }
            for ( index_t e = 0; e < edges.nb_edges(); e++ )
            {
                const auto& vertices = edges.edge_vertices( e );
                if ( vertices[0] > vertices[1] )
                {
                    report_.add( "Edge ", e, " vertices are not sorted" );
                }
                // Only zero against non-zero is compared: an edge with no user in the recount must
                // be isolated, and one with 1 or 5 users must not be.
                if ( ( uses[e] == 0 ) != edges.is_edge_isolated( e ) )
                {
                    report_.add( "Edge ", e, " usage differs from a recount" );
                }
                // An edge whose second vertex is NO_ID is left out of the look-up. For the others,
                // a look-up that finds nothing compares unequal to e and is reported, as is one
                // that names another edge: if edges 2 and 5 held the same pair, at least one of
                // them would fail here.
                if ( vertices[1] != quarn::NO_ID &&
                     edges.edge_from_vertices( vertices ) != e )
                {
                    report_.add(
                      "Edge ", e, " is not found from its vertices" );
                }
            }
            check_size( edges.edge_attribute_manager().nb_elements(),
                        edges.nb_edges(),
                        "edge" );
        }

        // Follows the same recount as check_edges over all polyhedra. A facet between two
        // polyhedra gets 2 users and a border facet 1, but the comparison only separates used from
        // isolated.
        void check_facets()
        {
            if ( !solid_.are_facets_enabled() )
            {
                return;
            }
            const auto& facets = solid_.facets();
            std::vector< index_t > uses( facets.nb_facets(), 0 );
            for ( index_t p = 0; p < solid_.nb_polyhedra(); p++ )
            {
                for ( const auto& facet :
                      solid_.polyhedron_facets_vertices( p ) )
                {
                    const auto id = facets.facet_from_vertices( facet );
                    if ( !id )
                    {
                        report_.add(
                          "A facet of polyhedron ", p, " is not indexed" );
                        continue;
                    }
                    uses[id.value()]++;
                }
            }
            for ( index_t f = 0; f < facets.nb_facets(); f++ )
            {
                const auto& vertices = facets.facet_vertices( f );
                if ( ( uses[f] == 0 ) != facets.is_facet_isolated( f ) )
                {
                    report_.add( "Facet ", f, " usage differs from a recount" );
                }
                // A facet has a variable number of vertices and no order is checked here, so NO_ID
                // is searched at every position before the look-up is tried.
                if ( std::find( vertices.begin(),
                                vertices.end(),
                                quarn::NO_ID ) == vertices.end() &&
                     facets.facet_from_vertices( vertices ) != f )
                {
                    report_.add(
                      "Facet ", f, " is not found from its vertices" );
                }
            }
            check_size( facets.facet_attribute_manager().nb_elements(),
                        facets.nb_facets(),
                        "facet" );
        }

        // Covers the two managers read directly from the solid; those of edges and facets are
        // compared in their own checks, which run only when these are enabled.
        void check_attribute_sizes()
        {
            check_size( solid_.vertex_attribute_manager().nb_elements(),
                        solid_.nb_vertices(),
                        "vertex" );
            check_size( solid_.polyhedron_attribute_manager().nb_elements(),
                        solid_.nb_polyhedra(),
                        "polyhedron" );
        }

        // Applies to active polyhedra with exactly four vertices; other shapes are skipped. The
        // sign depends on vertex order, so swapping two vertices of a valid tetrahedron makes it
        // fail, and a flat one fails too.
        void check_volumes()
        {
            for ( index_t p = 0; p < solid_.nb_polyhedra(); p++ )
            {
                if ( !active( p ) || solid_.nb_polyhedron_vertices( p ) != 4 )
                {
                    continue;
                }
                const auto v = solid_.polyhedron_vertices( p );
                const quarn::Tetrahedron tetrahedron{ solid_.point( v[0] ),
                                                      solid_.point( v[1] ),
                                                      solid_.point( v[2] ),
                                                      solid_.point( v[3] ) };
                if ( quarn::tetrahedron_volume_sign( tetrahedron ) !=
                     quarn::SIGN::positive )
                {
                    report_.add( "Tetrahedron ", p, " is not positive" );
                }
            }
        }

    private:
        // Follows one facet to its neighbour and back. A facet without neighbour is a border and
        // passes; otherwise the neighbour must exist, be active, own a facet with the same vertex
        // set, and name p through that facet. The first failure ends the check, so a facet yields
        // at most one message.
        void check_adjacency( const quarn::PolyhedronFacet& facet )
        {
            const auto adjacent = solid_.polyhedron_adjacent( facet );
            if ( !adjacent )
            {
                return;
            }
            const auto p = facet.polyhedron_id;
            const auto f = static_cast< index_t >( facet.facet_id );
            const auto q = adjacent.value();
            // Existence is tested before activity, so that a caller's predicate is not asked about
            // an index beyond the polyhedra.
            if ( q >= solid_.nb_polyhedra() )
            {
                report_.add( "Facet ",
                             p,
                             ":",
                             f,
                             " is adjacent to polyhedron ",
                             q,
                             ", which does not exist" );
                return;
            }
            if ( !active( q ) )
            {
                report_.add( "Facet ",
                             p,
                             ":",
                             f,
                             " is adjacent to inactive polyhedron ",
                             q );
                return;
            }
            const auto key =
              sorted( solid_.polyhedron_facet_vertices( facet ) );
            // Facet numbers differ between neighbours, so the matching facet is found by its
            // vertices: facet 2 of one tetrahedron may be facet 3 of the next.
            for ( local_index_t g = 0; g < solid_.nb_polyhedron_facets( q );
                  g++ )
            {
                if ( sorted( solid_.polyhedron_facet_vertices( { q, g } ) ) !=
                     key )
                {
                    continue;
                }
                // A matching facet with no neighbour holds an empty value, which differs from p
                // and is reported as well.
                if ( solid_.polyhedron_adjacent( { q, g } ) != p )
                {
                    report_.add( "Facet ",
                                 p,
                                 ":",
                                 f,
                                 " is adjacent to ",
                                 q,
                                 " but facet ",
                                 q,
                                 ":",
                                 static_cast< index_t >( g ),
                                 " is not adjacent to ",
                                 p );
                }
                return;
            }
            // Reached only when no facet of q has the key, since a match returns from inside the
            // loop.
            report_.add( "Facet ",
                         p,
                         ":",
                         f,
                         " is adjacent to ",
                         q,
                         ", which has no facet with the same vertices" );
        }

        void check_size( index_t size, index_t expected, std::string_view what )
        {
            if ( size != expected )
            {
                report_.add( "The ",
                             what,
                             " attribute manager has ",
                             size,
                             " elements instead of ",
                             expected );
            }
        }

    private:
        // A predicate left to its default is a temporary of the caller's expression. It outlives
        // the checker, which is local to check_mesh_invariants.
        const quarn::SolidMesh< 3 >& solid_;
        const std::function< bool( index_t ) >& is_active_;
        Report& report_;
    };
} // namespace

namespace quarn::detail
{
    // The result comes from the report rather than from `problems`, so callers that need only the
    // verdict can pass null.
    bool check_mesh_invariants(
      const SolidMesh< 3 >& solid,
      const std::function< bool( index_t ) >& is_active,
      std::vector< std::string >* problems,
      bool check_positive_volumes )
    {
        Report report{ problems };
        SolidChecker checker{ solid, is_active, report };
        checker.check_vertices_of_polyhedra();
        // An out-of-range vertex would be used later to look up edges and facets or to read
        // points, so only the range problems are reported in that case.
        if ( !report.ok() )
        {
            return false;
        }
        checker.check_adjacencies();
        checker.check_links();
        checker.check_edges();
        checker.check_facets();
        checker.check_attribute_sizes();
        // Signs depend on point positions rather than on stored relations, so a solid can pass
        // everything above and still fail here.
        if ( check_positive_volumes )
        {
            checker.check_volumes();
        }
        return report.ok();
    }
} // namespace quarn::detail
