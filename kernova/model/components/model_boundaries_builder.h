/*
 * Lets a model builder rename boundaries and, through a protected accessor, insert or remove them.
 */
#pragma once

#include <kernova/model/components/model_boundaries.h>
#include <string_view>

namespace quarn
{
    /// Write access to the model boundaries of a model.
    template< index_t dimension >
    class ModelBoundariesBuilder
    {
    public:
        // An unknown uuid raises std::out_of_range from the collection look-up.
        void set_model_boundary_name( const uuid& id, std::string_view name )
        {
            model_boundaries_.model_boundaries_.set_name( id, name );
        }

    protected:
        explicit ModelBoundariesBuilder(
          ModelBoundaries< dimension >& model_boundaries )
          : model_boundaries_( model_boundaries )
        {
        }

        [[nodiscard]] internal::ComponentCollection<
          ModelBoundary< dimension > >&
        modifiable_model_boundaries()
        {
            return model_boundaries_.model_boundaries_;
        }

    private:
        // Not owned: the model part must outlive this builder and stay at the same address.
        ModelBoundaries< dimension >& model_boundaries_;
    };
} // namespace quarn
