#pragma once

#include <absl/container/flat_hash_map.h>
#include <array>
#include <kernova/basic/uuid.h>
#include <kernova/inspector/inspection_issues.h>
#include <kernova/model/components/component_type.h>
#include <utility>
#include <vector>

namespace quarn
{
    class BRep;

    /// Degenerate elements per component; a collection holds an entry only
    /// for the components with issues.
    struct BRepMeshesDegenerationInspectionResult
    {
        /// Line edges not longer than GLOBAL_EPSILON.
        absl::flat_hash_map< uuid, InspectionIssues< index_t > >
          degenerated_edges;
        /// Surface polygons (SurfaceMesh::is_polygon_degenerated).
        absl::flat_hash_map< uuid, InspectionIssues< index_t > >
          degenerated_polygons;
        /// Block polyhedra with an edge not longer than GLOBAL_EPSILON, or
        /// tetrahedra whose smallest height is not greater than it.
        absl::flat_hash_map< uuid, InspectionIssues< index_t > >
          degenerated_polyhedra;

        index_t nb_issues() const;
    };

    /// Degeneration of every component mesh of a model.
    class BRepComponentMeshesDegeneration
    {
    public:
        explicit BRepComponentMeshesDegeneration( const BRep& model );

        BRepMeshesDegenerationInspectionResult
          inspect_elements_degeneration() const;

    private:
        const BRep& model_;
    };

    struct BRepMeshesManifoldInspectionResult
    {
        /// Surface vertices whose polygons form several fans (the surface
        /// adjacencies must be computed).
        absl::flat_hash_map< uuid, InspectionIssues< index_t > >
          meshes_non_manifold_vertices;
        /// Surface edges (sorted vertex pairs) of more than two polygons.
        absl::flat_hash_map< uuid, InspectionIssues< std::array< index_t, 2 > > >
          meshes_non_manifold_edges;
        /// Block facets (sorted vertices) of more than two polyhedra.
        absl::flat_hash_map< uuid, InspectionIssues< std::vector< index_t > > >
          meshes_non_manifold_facets;
        /// Unique-vertex pairs (sorted) joined by mesh edges of two surfaces
        /// or more, or by two mesh edges of one surface, that are not the
        /// edge of a line.
        InspectionIssues< std::array< index_t, 2 > > brep_non_manifold_edges;

        index_t nb_issues() const;
    };

    /// Manifold checks of every component mesh of a model and of the surfaces
    /// meeting along edges without a line.
    class BRepComponentMeshesManifold
    {
    public:
        explicit BRepComponentMeshesManifold( const BRep& model );

        BRepMeshesManifoldInspectionResult inspect_brep_manifold() const;

    private:
        const BRep& model_;
    };

    template< typename Model >
    class ModelMeshesIntersections;

    /// Pairs of surface polygons (of two surfaces or of one) that meet beyond
    /// the vertices they share: through a unique vertex, the same mesh
    /// vertex or equal points. Polygons of more than three vertices are
    /// tested through their fan of triangles; flat triangles are left out.
    /// Exact tests, run on the task pool.
    template<>
    class ModelMeshesIntersections< BRep >
    {
    public:
        explicit ModelMeshesIntersections( const BRep& model );

        bool model_has_intersecting_surfaces() const;

        /// In ascending order of the surfaces (model order) and polygons.
        InspectionIssues<
          std::pair< ComponentMeshElement, ComponentMeshElement > >
          intersecting_surfaces_elements() const;

    private:
        const BRep& model_;
    };
} // namespace quarn
