#pragma once

#include <conversion/corners_lines_builder.h>
#include <conversion/mesh_inputs.h>
#include <kernova/model/mapping.h>
#include <memory>

namespace quarn::detail
{
    /// Builds a model (BRep or Section) from loose point sets, curves and
    /// surface meshes that already meet where they should: nothing is
    /// intersected, only points closer than 1e-6 are taken as one.
    ///
    /// The input surfaces are merged into one surface mesh (each keeps its
    /// own adjacencies; nothing is glued across inputs), and every input
    /// point gets one unique vertex of the model. Surface borders, curve
    /// edges and points become the wireframe of the corners and lines;
    /// every group of merged polygons connected without crossing a
    /// wireframe edge becomes one model surface.
    ///
    /// Steps, in this order: build_wireframe_step, the corner and line steps
    /// of the base, build_surfaces, then mappings (once).
    ///
    /// Preconditions: the input meshes outlive the builder and carry their
    /// polygon adjacencies; the model is empty. Non-finite coordinates raise
    /// KernovaException. A curve edge whose two ends are within 1e-6 is
    /// skipped (no line edge, no mapping entry).
    template< typename Model >
    class ModelBuilderFromMeshes : public CornersLinesBuilder< Model >
    {
    public:
        static constexpr index_t dimension = model_dimension< Model >;

        ModelBuilderFromMeshes( Model& model,
                                PointSetInputs< dimension > points,
                                CurveInputs< dimension > curves,
                                SurfaceInputs< dimension > surfaces );
        ~ModelBuilderFromMeshes() override;

        /// Clusters the input points into unique vertices and fills the
        /// wireframe: merged surface borders, interior points where two
        /// input vertices meet (not inside a band where inputs coincide: a
        /// vertex that comes once from each of two inputs or more, as does
        /// every polygon around it), point-set vertices (each a corner) and
        /// curve edges. The merged surface is then cut along every wireframe
        /// edge.
        void build_wireframe_step() override;

        /// A vertex without exactly two wireframe edges; or one whose two
        /// edges run along different groups of merged polygons; or, between
        /// two curve edges only, one on an input surface vertex or where the
        /// curves giving the two edges differ.
        [[nodiscard]] bool is_corner( index_t vertex ) const override;

        /// One surface per group of connected merged polygons, with its
        /// relations to lines and interior corners, its name (the names of
        /// its input surfaces), the input surfaces' attributes, and the final
        /// element and vertex mappings. Surface meshes are then split along
        /// their internal lines.
        void build_surfaces();

        /// The component mapping of the element mappings, and the element
        /// and vertex mappings, moved out of the builder.
        [[nodiscard]] ModelMappings mappings();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn::detail
