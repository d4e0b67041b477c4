/*
 * Decides whether a surface mesh or a whole model can go to remeshing, by asking one inspector
 * after another and answering false at the first that finds a problem. Both functions go from
 * degenerate elements to manifoldness and end with intersections. The surface version gets a plain
 * yes or no from each inspector, while the model version gets reports of issues per component and
 * reduces them with a shared helper.
 */
#include <kernova/inspector/brep_inspection.h>
#include <kernova/inspector/surface_inspection.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <simplex/remeshable.h>

namespace
{
    // Stops at the first component that has an issue. An empty collection gives false, so a model
    // without such components passes.
    template< typename Collection >
    bool any_component_issue( const Collection& per_component )
    {
        for ( const auto& [id, issues] : per_component )
        {
            if ( issues.nb_issues() != 0 )
            {
                return true;
            }
        }
        return false;
    }
} // namespace

namespace quarn
{
    // Each inspector lives only for its one query, so that a failed check
    // never builds the later ones.
    bool is_triangulated_surface_remeshable(
      const TriangulatedSurface< 3 >& surface )
    {
        if ( SurfaceMeshDegeneration< 3 >{ surface }.is_mesh_degenerated() )
        {
            return false;
        }
        if ( !SurfaceMeshEdgeManifold< 3 >{ surface }
                .mesh_edges_are_manifold() )
        {
            return false;
        }
        if ( !SurfaceMeshVertexManifold< 3 >{ surface }
                .mesh_vertices_are_manifold() )
        {
            return false;
        }
        return !TriangulatedSurfaceIntersections< 3 >{ surface }
                  .mesh_has_self_intersections();
    }

    bool is_brep_remeshable( const BRep& model )
    {
        {
            const auto degeneration = BRepComponentMeshesDegeneration{ model }
                                        .inspect_elements_degeneration();
            if ( any_component_issue( degeneration.degenerated_edges ) ||
                 any_component_issue( degeneration.degenerated_polygons ) ||
                 any_component_issue( degeneration.degenerated_polyhedra ) )
            {
                return false;
            }
        }
        {
            const auto manifold =
              BRepComponentMeshesManifold{ model }.inspect_brep_manifold();
            // The first three reports are collections per component; the last is a single list for
            // the whole model, so its issues are counted directly.
            if ( any_component_issue( manifold.meshes_non_manifold_vertices ) ||
                 any_component_issue( manifold.meshes_non_manifold_edges ) ||
                 any_component_issue( manifold.meshes_non_manifold_facets ) ||
                 manifold.brep_non_manifold_edges.nb_issues() != 0 )
            {
                return false;
            }
        }
        // The inspector reports the presence of intersections, hence the negation.
        return !ModelMeshesIntersections< BRep >{ model }
                  .model_has_intersecting_surfaces();
    }
} // namespace quarn
