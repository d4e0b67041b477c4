/*
 * Scans a surface mesh for degenerate elements, for edges used by more than two polygons and for
 * vertices whose polygons do not form a single fan. Each inspector keeps only a reference to the
 * mesh, which must therefore outlive it, and rescans on every call, so later changes to the mesh
 * are seen. The degeneration query stops at the first hit, while the two manifold queries build
 * the full listing and test whether it is empty. The edge check reads polygon vertices alone,
 * whereas the vertex check compares them with what the polygon adjacencies can reach.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>
#include <algorithm>
#include <kernova/inspector/surface_inspection.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace quarn
{
    template< index_t dimension >
    SurfaceMeshDegeneration< dimension >::SurfaceMeshDegeneration(
      const SurfaceMesh< dimension >& mesh )
      : mesh_( mesh )
    {
    }

    template< index_t dimension >
    bool SurfaceMeshDegeneration< dimension >::is_mesh_degenerated() const
    {
        // Polygons are enough here: one with a degenerate edge is itself degenerate, so the mesh
        // edges need not be enabled for this query.
        for ( index_t p = 0; p < mesh_.nb_polygons(); p++ )
        {
            if ( mesh_.is_polygon_degenerated( p ) )
            {
                return true;
            }
        }
        return false;
    }

    template< index_t dimension >
    InspectionIssues< index_t >
      SurfaceMeshDegeneration< dimension >::degenerated_edges() const
    {
        const auto& edges = mesh_.edges();
        InspectionIssues< index_t > result{ "Degenerated edges" };
        for ( index_t e = 0; e < edges.nb_edges(); e++ )
        {
            const auto& vertices = edges.edge_vertices( e );
            // The bound is inclusive, so an edge exactly GLOBAL_EPSILON long is reported, as is
            // one joining two vertices at the same place.
            if ( mesh_.edge_length( vertices ) <= GLOBAL_EPSILON )
            {
                result.add_issue(
                  e, absl::StrCat( "Edge ", e, " between vertices ",
                                   vertices[0], " and ", vertices[1],
                                   " is degenerated" ) );
            }
        }
        return result;
    }

    template< index_t dimension >
    InspectionIssues< index_t >
      SurfaceMeshDegeneration< dimension >::degenerated_polygons() const
    {
        InspectionIssues< index_t > result{ "Degenerated polygons" };
        for ( index_t p = 0; p < mesh_.nb_polygons(); p++ )
        {
            if ( mesh_.is_polygon_degenerated( p ) )
            {
                result.add_issue(
                  p, absl::StrCat( "Polygon ", p, " is degenerated" ) );
            }
        }
        return result;
    }

    template< index_t dimension >
    SurfaceMeshEdgeManifold< dimension >::SurfaceMeshEdgeManifold(
      const SurfaceMesh< dimension >& mesh )
      : mesh_( mesh )
    {
    }

    template< index_t dimension >
    bool SurfaceMeshEdgeManifold< dimension >::mesh_edges_are_manifold() const
    {
        // Counts every polygon edge before answering; there is no early exit on the first bad
        // edge.
        return non_manifold_edges().nb_issues() == 0;
    }

    template< index_t dimension >
    InspectionIssues< std::array< index_t, 2 > >
      SurfaceMeshEdgeManifold< dimension >::non_manifold_edges() const
    {
        absl::flat_hash_map< std::array< index_t, 2 >, index_t > counts;
        for ( index_t p = 0; p < mesh_.nb_polygons(); p++ )
        {
            for ( local_index_t e = 0; e < mesh_.nb_polygon_edges( p ); e++ )
            {
                auto vertices = mesh_.polygon_edge_vertices( { p, e } );
                // Neighbouring polygons may run along an edge in opposite directions. Ordering the
                // pair makes {0, 1} and {1, 0} the same key; otherwise one edge would have its
                // count split over two entries.
                if ( vertices[1] < vertices[0] )
                {
                    std::swap( vertices[0], vertices[1] );
                }
                // A new key starts at 0, so the first use of an edge gives 1.
                counts[vertices]++;
            }
        }
        std::vector< std::array< index_t, 2 > > found;
        for ( const auto& [vertices, count] : counts )
        {
            // One use is a border edge and two an inner edge; three or more cannot be paired off.
            if ( count > 2 )
            {
                found.push_back( vertices );
            }
        }
        // The hash map iterates in no fixed order, so this sort is what makes the listing
        // ascending and repeatable.
        std::sort( found.begin(), found.end() );
        InspectionIssues< std::array< index_t, 2 > > result{
            "Non manifold edges"
        };
        for ( const auto& vertices : found )
        {
            result.add_issue(
              vertices, absl::StrCat( "Edge between vertices ", vertices[0],
                                      " and ", vertices[1],
                                      " is shared by ", counts.at( vertices ),
                                      " polygons" ) );
        }
        return result;
    }

    template< index_t dimension >
    SurfaceMeshVertexManifold< dimension >::SurfaceMeshVertexManifold(
      const SurfaceMesh< dimension >& mesh )
      : mesh_( mesh )
    {
    }

    template< index_t dimension >
    bool
      SurfaceMeshVertexManifold< dimension >::mesh_vertices_are_manifold() const
    {
        return non_manifold_vertices().nb_issues() == 0;
    }

    template< index_t dimension >
    InspectionIssues< index_t >
      SurfaceMeshVertexManifold< dimension >::non_manifold_vertices() const
    {
        // Polygon corners per vertex, against the fan reached from its link.
        std::vector< index_t > nb_corners( mesh_.nb_vertices(), 0 );
        for ( index_t p = 0; p < mesh_.nb_polygons(); p++ )
        {
            for ( local_index_t v = 0; v < mesh_.nb_polygon_vertices( p ); v++ )
            {
                // Counts corners from the polygon vertices alone, so the total does not depend on
                // the adjacencies.
                nb_corners[mesh_.polygon_vertex( { p, v } )]++;
            }
        }
        InspectionIssues< index_t > result{ "Non manifold vertices" };
        for ( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            // An isolated vertex has no polygon to start a fan from; it is skipped and thus never
            // reported.
            if ( nb_corners[v] == 0 )
            {
                continue;
            }
            const auto fan = mesh_.polygons_around_vertex( v ).size();
            // Equal numbers mean one fan holds all the corners. For triangles {0, 1, 2} and {0, 3,
            // 4}, vertex 0 has 2 corners but a fan of 1, so it is reported.
            if ( fan < nb_corners[v] )
            {
                result.add_issue(
                  v, absl::StrCat( "Vertex ", v, " is used by ", nb_corners[v],
                                   " polygon corners, of which ", fan,
                                   " form its fan" ) );
            }
        }
        return result;
    }

    // The template bodies live in this source file, so only the dimensions instantiated here can
    // be linked from elsewhere.
    template class SurfaceMeshDegeneration< 2 >;
    template class SurfaceMeshDegeneration< 3 >;
    template class SurfaceMeshEdgeManifold< 2 >;
    template class SurfaceMeshEdgeManifold< 3 >;
    template class SurfaceMeshVertexManifold< 2 >;
    template class SurfaceMeshVertexManifold< 3 >;
} // namespace quarn
