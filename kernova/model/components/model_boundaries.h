/*
 * Holds the boundaries of a model as named components and forwards each query to a
 * ComponentCollection; the surfaces or lines that form a boundary are not stored here.
 */
#pragma once

#include <kernova/model/components/component_collection.h>
#include <kernova/model/components/model_boundary.h>
#include <kernova/model/components/model_builder_key.h>

namespace quarn
{
    template< index_t dimension >
    class ModelBoundariesBuilder;

    /// The model_boundaries of a model, in creation order.
    template< index_t dimension >
    class ModelBoundaries
    {
        // Gives the builder the protected collection, through which it renames boundaries and
        // exposes insertion and removal to derived builders.
        friend class ModelBoundariesBuilder< dimension >;

    public:
        [[nodiscard]] index_t nb_model_boundaries() const
        {
            return model_boundaries_.size();
        }

        [[nodiscard]] bool has_model_boundary( const uuid& id ) const
        {
            return model_boundaries_.contains( id );
        }

        /// Raises std::out_of_range for an unknown uuid.
        [[nodiscard]] const ModelBoundary< dimension >& model_boundary(
          const uuid& id ) const
        {
            return model_boundaries_.at( id );
        }

        [[nodiscard]] ComponentRange< ModelBoundary< dimension > >
        model_boundaries() const
        {
            return model_boundaries_.range();
        }

        // The unnamed key is there for access control only. An unknown uuid raises as in
        // model_boundary().
        [[nodiscard]] ModelBoundary< dimension >& modifiable_model_boundary(
          const uuid& id,
          ModelBuilderKey< dimension > /*key*/ )
        {
            return model_boundaries_.modifiable( id );
        }

    protected:
        ModelBoundaries() = default;
        ModelBoundaries( ModelBoundaries&& ) noexcept = default;
        ModelBoundaries& operator=( ModelBoundaries&& ) noexcept = default;
        // Protected and not virtual: a model cannot be deleted through a pointer to this base.
        ~ModelBoundaries() = default;

    protected:
        // The mesh operations of the collection must not be used here, because ModelBoundary
        // defines no Mesh type.
        internal::ComponentCollection< ModelBoundary< dimension > >
          model_boundaries_;
    };
} // namespace quarn
