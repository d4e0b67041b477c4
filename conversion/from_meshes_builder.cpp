/*
 * Runs the inherited building steps in their fixed order, then adds blocks and model boundaries
 * where the chosen entry point asks for them. Impl keeps the model and a second builder on it for
 * this last part, while the base class keeps the wireframe, the merged surface and the mappings.
 */
#include <conversion/build_blocks.h>
#include <conversion/from_meshes_builder.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/model_boundaries.h>
#include <kernova/model/section_builder.h>

namespace quarn::detail
{
    template< typename Model >
    class FromMeshesBuilder< Model >::Impl
    {
    public:
        explicit Impl( Model& model )
          : model_( model )
          , builder_( model )
        {
        }

        void build_model_boundaries()
        {
            detail::build_model_boundaries( model_, builder_ );
        }

        Model& model() { return model_; }

    private:
        Model& model_;
        ModelBuilderOf< Model > builder_;
    };

    template< typename Model >
    FromMeshesBuilder< Model >::FromMeshesBuilder(
      Model& model,
      PointSetInputs< dimension > points,
      CurveInputs< dimension > curves,
      SurfaceInputs< dimension > surfaces )
      : ModelBuilderFromMeshes< Model >( model, points, curves, surfaces )
      , impl_( std::make_unique< Impl >( model ) )
    {
    }

    template< typename Model >
    FromMeshesBuilder< Model >::~FromMeshesBuilder() = default;

    template< typename Model >
    void FromMeshesBuilder< Model >::build_components()
    {
        // The order is fixed: corners and lines are made from the wireframe, and build_surfaces
        // then relates its surfaces to lines that must already be in the model.
        this->build_wireframe_step();
        this->build_corners_step();
        this->build_lines_step();
        this->build_surfaces();
    }

    template< typename Model >
    ModelMappings
    FromMeshesBuilder< Model >::build_brep_without_blocks() requires is_brep
    {
        build_components();
        return this->mappings();
    }

    template< typename Model >
    ModelMappings FromMeshesBuilder< Model >::build_brep_with_blocks() requires
      is_brep
    {
        build_components();
        // Taken before build_blocks because the component mapping is computed from the model as it
        // stands at this call. The call also moves the stored mappings out, so it is made once per
        // build.
        auto mappings = this->mappings();
        build_blocks( impl_->model() );
        impl_->build_model_boundaries();
        return mappings;
    }

    template< typename Model >
    ModelMappings FromMeshesBuilder< Model >::build_section() requires(
      !is_brep )
    {
        build_components();
        impl_->build_model_boundaries();
        return this->mappings();
    }

    template class FromMeshesBuilder< BRep >;
    template class FromMeshesBuilder< Section >;
} // namespace quarn::detail
