/*
 * Checks that the redundant tables of a surface mesh or a graph agree with one another, and
 * returns whether no problem was found. For surfaces, storage sizes come first because the later
 * checks index into that storage; adjacencies, vertex links and the edges index follow, sharing
 * one report. The graph overload also compares sizes first, then verifies vertex lists against
 * edges and edges against vertex lists. The is_active predicate narrows the adjacency and link
 * checks and the graph's second pass, while the edges index and the graph's vertex lists are
 * checked whatever is active.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <kernova/mesh/core/detail/mesh_access.h>
#include <kernova/mesh/helpers/detail/invariant_report.h>
#include <kernova/mesh/helpers/mesh_invariants.h>

namespace quarn::detail
{
    namespace
    {
        using Report = InvariantReport;

        std::function< bool( index_t ) > all_active(
          const std::function< bool( index_t ) >& is_active )
        {
            // Calling an empty std::function throws, so an absent predicate is replaced by one
            // that accepts every index. The checks can then call it without testing it.
            if ( is_active )
            {
                return is_active;
            }
            return []( index_t ) { return true; };
        }

        template< index_t dimension >
        void check_adjacencies( const SurfaceMesh< dimension >& mesh,
                                const std::function< bool( index_t ) >& active,
                                Report& report )
        {
            for ( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                if ( !active( p ) )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); ++e )
                {
                    const auto adjacent = mesh.polygon_adjacent( { p, e } );
                    if ( !adjacent )
                    {
                        continue;
                    }
                    // The index has to be bounded before it is passed to the predicate or used to
                    // read the neighbour's edges below.
                    if ( *adjacent >= mesh.nb_polygons() )
                    {
                        report.add( "Polygon ",
                                    p,
                                    " edge ",
                                    e,
                                    " is adjacent to missing polygon ",
                                    *adjacent );
                        continue;
                    }
                    // The way back is only required between active polygons, so an active polygon
                    // may still point to an inactive one without a report.
                    if ( !active( *adjacent ) )
                    {
                        continue;
                    }
                    const auto vertices =
                      mesh.polygon_edge_vertices( { p, e } );
                    // The neighbour must point back to p along the same two vertices, not merely
                    // along some edge. The pairs are compared unordered because neighbours may run
                    // along the edge in opposite directions: (4, 7) and (7, 4) both become (4, 7).
                    // An edge without an adjacent polygon compares unequal to p.
                    bool symmetric{ false };
                    for ( local_index_t f = 0;
                          f < mesh.nb_polygon_edges( *adjacent );
                          ++f )
                    {
                        const auto other =
                          mesh.polygon_edge_vertices( { *adjacent, f } );
                        if ( std::minmax( other[0], other[1] ) ==
                               std::minmax( vertices[0], vertices[1] ) &&
                             mesh.polygon_adjacent( { *adjacent, f } ) == p )
                        {
                            symmetric = true;
                        }
                    }
                    report.expect(
                      symmetric,
                      "Polygon ",
                      p,
                      " edge ",
                      e,
                      " is adjacent to polygon ",
                      *adjacent,
                      " but not the other way along the same vertices" );
                }
            }
        }

        template< index_t dimension >
        void check_links( const SurfaceMesh< dimension >& mesh,
                          const std::function< bool( index_t ) >& active,
                          Report& report )
        {
            // Links are verified both ways. This loop checks that an existing link leads to a
            // corner that holds the vertex, in an active polygon; the next one checks that
            // vertices used by active polygons do have a link. A vertex without a link is
            // therefore only reported if an active polygon uses it.
            for ( index_t v = 0; v < mesh.nb_vertices(); ++v )
            {
                const auto link = mesh.polygon_around_vertex( v );
                if ( !link )
                {
                    continue;
                }
                // The polygon is tested first, so its vertex count is only read for a valid index.
                // Skipping the rest is needed too, because the arguments of the report below read
                // the corner even when the condition holds.
                if ( link->polygon_id >= mesh.nb_polygons() ||
                     link->vertex_id >=
                       mesh.nb_polygon_vertices( link->polygon_id ) )
                {
                    report.add(
                      "Vertex ", v, " is linked to a missing corner" );
                    continue;
                }
                report.expect( mesh.polygon_vertex( *link ) == v,
                               "Vertex ",
                               v,
                               " is linked to a corner of polygon ",
                               link->polygon_id,
                               " holding vertex ",
                               mesh.polygon_vertex( *link ) );
                report.expect( active( link->polygon_id ),
                               "Vertex ",
                               v,
                               " is linked to inactive polygon ",
                               link->polygon_id );
            }
            for ( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                if ( !active( p ) )
                {
                    continue;
                }
                for ( const auto vertex : mesh.polygon_vertices( p ) )
                {
                    // A missing vertex is reported and skipped, since asking whether it is
                    // isolated would use an index outside the mesh.
                    if ( vertex >= mesh.nb_vertices() )
                    {
                        report.add(
                          "Polygon ", p, " uses missing vertex ", vertex );
                        continue;
                    }
                    report.expect( !mesh.is_vertex_isolated( vertex ),
                                   "Vertex ",
                                   vertex,
                                   " of active polygon ",
                                   p,
                                   " is not linked" );
                }
            }
        }

        template< index_t dimension >
        void check_edges( const SurfaceMesh< dimension >& mesh, Report& report )
        {
            if ( !mesh.are_edges_enabled() )
            {
                return;
            }
            const auto& edges = mesh.edges();
            using Access = SurfaceEdgesAccess< dimension >;
            // Stored pairs, counters and attribute elements must be equally many before edges are
            // read one by one, as the loops below use the same index for all of them.
            if ( Access::nb_stored( edges ) != edges.nb_edges() ||
                 Access::nb_counted( edges ) != edges.nb_edges() )
            {
                report.add( "The edges index stores ",
                            Access::nb_stored( edges ),
                            " pairs and ",
                            Access::nb_counted( edges ),
                            " counters for ",
                            edges.nb_edges(),
                            " edge attribute elements" );
                return;
            }
            // User counts are rebuilt from the polygons and compared with the stored ones. An edge
            // between two polygons is met twice and must count 2, a border edge 1, and an edge no
            // polygon uses 0. Inactive polygons are counted as well.
            std::vector< index_t > users( edges.nb_edges(), 0 );
            for ( index_t p = 0; p < mesh.nb_polygons(); ++p )
            {
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); ++e )
                {
                    const auto edge = edges.edge_from_vertices(
                      mesh.polygon_edge_vertices( { p, e } ) );
                    if ( !edge )
                    {
                        report.add( "Polygon ",
                                    p,
                                    " edge ",
                                    e,
                                    " has no entry in the edges index" );
                        continue;
                    }
                    users[*edge]++;
                }
            }
            for ( index_t e = 0; e < edges.nb_edges(); ++e )
            {
                report.expect( users[e] == Access::nb_users( edges, e ),
                               "Edge ",
                               e,
                               " counts ",
                               Access::nb_users( edges, e ),
                               " users, ",
                               users[e],
                               " found" );
                const auto& vertices = edges.edge_vertices( e );
                report.expect( vertices[0] <= vertices[1],
                               "Edge ",
                               e,
                               " vertices are not sorted" );
                // Looking an edge up by its own vertices must give back the same edge. If edges 3
                // and 8 held the same pair, the lookup could return only one of them and the other
                // would be reported. Pairs whose second vertex is NO_ID are not looked up.
                if ( vertices[1] != NO_ID )
                {
                    report.expect( edges.edge_from_vertices( vertices ) == e,
                                   "Edge ",
                                   e,
                                   " is not found from its vertices" );
                }
            }
        }

        template< index_t dimension >
        void check_sizes( const SurfaceMesh< dimension >& mesh, Report& report )
        {
            using Access = SurfaceMeshAccess< dimension >;
            report.expect( Access::nb_points( mesh ) == mesh.nb_vertices() &&
                             Access::nb_links( mesh ) == mesh.nb_vertices(),
                           "Vertex storage does not match the ",
                           mesh.nb_vertices(),
                           " vertices" );
            // There must be one adjacent slot per corner, because a polygon has as many edges as
            // vertices: two triangles take 6 of each.
            report.expect( Access::nb_corners( mesh ) ==
                               Access::nb_described_corners( mesh ) &&
                             Access::nb_adjacents( mesh ) ==
                               Access::nb_corners( mesh ),
                           "Polygon storage does not match the ",
                           mesh.nb_polygons(),
                           " polygons" );
        }
    } // namespace

    template< index_t dimension >
    bool check_mesh_invariants(
      const SurfaceMesh< dimension >& mesh,
      const std::function< bool( index_t ) >& is_active,
      std::vector< std::string >* problems )
    {
        Report report{ problems };
        check_sizes( mesh, report );
        // Stops here on a size mismatch, since the remaining checks would read elements that may
        // not be stored.
        if ( !report.ok() )
        {
            return false;
        }
        const auto active = all_active( is_active );
        // None of these three stops because an earlier one found a problem, so one call can report
        // inconsistencies of several kinds.
        check_adjacencies( mesh, active, report );
        check_links( mesh, active, report );
        check_edges( mesh, report );
        return report.ok();
    }

    bool check_mesh_invariants(
      const Graph& graph,
      const std::function< bool( index_t ) >& is_active,
      std::vector< std::string >* problems )
    {
        Report report{ problems };
        // Both loops below index edges and vertex lists by these counts, so a mismatch ends the
        // check at once.
        if ( GraphAccess::nb_edge_slots( graph ) != graph.nb_edges() ||
             GraphAccess::nb_vertex_lists( graph ) != graph.nb_vertices() )
        {
            report.add( "Graph storage does not match its element counts" );
            return false;
        }
        for ( index_t v = 0; v < graph.nb_vertices(); ++v )
        {
            const auto& around = graph.edges_around_vertex( v );
            for ( std::size_t i = 0; i < around.size(); ++i )
            {
                const auto& end = around[i];
                // An edge has two ends, numbered 0 and 1. Both numbers must be valid before the
                // end is used to read a vertex.
                if ( end.edge_id >= graph.nb_edges() || end.vertex_id > 1 )
                {
                    report.add( "Vertex ", v, " lists a missing edge end" );
                    continue;
                }
                report.expect( graph.edge_vertex( end ) == v,
                               "Vertex ",
                               v,
                               " lists end ",
                               end.vertex_id,
                               " of edge ",
                               end.edge_id,
                               " which names vertex ",
                               graph.edge_vertex( end ) );
                // Only the rest of the list is searched, so an end listed twice is reported once,
                // at its first position. An edge with both ends on one vertex is no duplicate, as
                // its two entries differ in vertex_id.
                report.expect( std::find( around.begin() + i + 1,
                                          around.end(),
                                          end ) == around.end(),
                               "Vertex ",
                               v,
                               " lists end ",
                               end.vertex_id,
                               " of edge ",
                               end.edge_id,
                               " twice" );
            }
        }
        // The predicate only matters from here on. An inactive edge need not be listed by its
        // vertices, but the loop above still requires any end that is listed to name the right
        // vertex.
        const auto active = all_active( is_active );
        for ( index_t e = 0; e < graph.nb_edges(); ++e )
        {
            if ( !active( e ) )
            {
                continue;
            }
            for ( const local_index_t end : { 0, 1 } )
            {
                const auto vertex = graph.edge_vertex( { e, end } );
                // An end set to NO_ID is accepted even on an active edge, and no vertex has to
                // list it.
                if ( vertex == NO_ID )
                {
                    continue;
                }
                if ( vertex >= graph.nb_vertices() )
                {
                    report.add( "Edge ", e, " uses missing vertex ", vertex );
                    continue;
                }
                // This is the reverse of the first loop: an active edge's end must appear in the
                // list of the vertex it names.
                const auto& around = graph.edges_around_vertex( vertex );
                report.expect( std::find( around.begin(),
                                          around.end(),
                                          EdgeVertex{ e, end } ) !=
                                 around.end(),
                               "End ",
                               end,
                               " of active edge ",
                               e,
                               " is not listed by vertex ",
                               vertex );
            }
        }
        return report.ok();
    }

    // The template body is visible only in this source file, so other files can link only against
    // the dimensions instantiated here. A further dimension needs its own line.
    template bool check_mesh_invariants(
      const SurfaceMesh< 2 >&,
      const std::function< bool( index_t ) >&,
      std::vector< std::string >* );
    template bool check_mesh_invariants(
      const SurfaceMesh< 3 >&,
      const std::function< bool( index_t ) >&,
      std::vector< std::string >* );
} // namespace quarn::detail
