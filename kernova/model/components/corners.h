/*
 * Holds the corners of a model and forwards each query to a ComponentCollection, leaving changes
 * to CornersBuilder or to holders of a builder key.
 */
#pragma once

#include <kernova/model/components/component_collection.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/model_builder_key.h>

namespace quarn
{
    template< index_t dimension >
    class CornersBuilder;

    /// The corners of a model, in creation order.
    template< index_t dimension >
    class Corners
    {
        // Lets the builder reach the protected collection, which has no public mutable accessor.
        friend class CornersBuilder< dimension >;

    public:
        [[nodiscard]] index_t nb_corners() const { return corners_.size(); }

        [[nodiscard]] bool has_corner( const uuid& id ) const
        {
            return corners_.contains( id );
        }

        /// Raises std::out_of_range for an unknown uuid.
        [[nodiscard]] const Corner< dimension >& corner( const uuid& id ) const
        {
            return corners_.at( id );
        }

        [[nodiscard]] ComponentRange< Corner< dimension > > corners() const
        {
            return corners_.range();
        }

        // The key is never read: requiring one as an argument is what restricts the callers. An
        // unknown uuid raises as in corner().
        [[nodiscard]] Corner< dimension >& modifiable_corner(
          const uuid& id,
          ModelBuilderKey< dimension > /*key*/ )
        {
            return corners_.modifiable( id );
        }

    protected:
        // Protected so that this class serves only as a base; declaring the moves also rules out
        // copies.
        Corners() = default;
        Corners( Corners&& ) noexcept = default;
        Corners& operator=( Corners&& ) noexcept = default;
        ~Corners() = default;

    protected:
        internal::ComponentCollection< Corner< dimension > > corners_;
    };
} // namespace quarn
