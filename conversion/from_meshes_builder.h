#pragma once

#include <conversion/model_builder_from_meshes.h>
#include <type_traits>

namespace quarn::detail
{
    /// Runs the model builder from meshes once on a new model: wireframe,
    /// corners, lines and surfaces, then what the model kind needs (blocks
    /// and model boundaries for a BRep, model boundaries for a Section), and
    /// hands back the mappings from the input meshes. The mappings never name
    /// a block. The input meshes must outlive the builder (see
    /// ModelBuilderFromMeshes for what they must satisfy).
    template< typename Model >
    class FromMeshesBuilder : public ModelBuilderFromMeshes< Model >
    {
        static constexpr bool is_brep = std::is_same_v< Model, BRep >;

    public:
        using ModelBuilderFromMeshes< Model >::dimension;

        FromMeshesBuilder( Model& model,
                           PointSetInputs< dimension > points,
                           CurveInputs< dimension > curves,
                           SurfaceInputs< dimension > surfaces );
        ~FromMeshesBuilder() override;

        /// Corners, lines and surfaces only.
        ModelMappings build_brep_without_blocks() requires is_brep;

        /// Corners, lines and surfaces; the mappings are taken, then blocks
        /// (build_blocks) and model boundaries are built.
        ModelMappings build_brep_with_blocks() requires is_brep;

        /// Corners, lines, surfaces and model boundaries.
        ModelMappings build_section() requires( !is_brep );

    private:
        void build_components();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    using BRepFromMeshesBuilder = FromMeshesBuilder< BRep >;
    using SectionFromMeshesBuilder = FromMeshesBuilder< Section >;
} // namespace quarn::detail
