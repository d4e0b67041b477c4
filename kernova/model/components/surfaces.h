/*
 * Holds the surfaces of a model in one collection and forwards lookups to it by uuid. Reading is
 * open to callers, while changing a surface takes either a ModelBuilderKey or the befriended
 * builder, which reaches the collection directly.
 */
#pragma once

#include <kernova/model/components/component_collection.h>
#include <kernova/model/components/model_builder_key.h>
#include <kernova/model/components/surface.h>

namespace quarn
{
    template< index_t dimension >
    class SurfacesBuilder;

    /// The surfaces of a model, in creation order.
    template< index_t dimension >
    class Surfaces
    {
        friend class SurfacesBuilder< dimension >;

    public:
        [[nodiscard]] index_t nb_surfaces() const { return surfaces_.size(); }

        [[nodiscard]] bool has_surface( const uuid& id ) const
        {
            return surfaces_.contains( id );
        }

        /// Raises std::out_of_range for an unknown uuid.
        [[nodiscard]] const Surface< dimension >& surface(
          const uuid& id ) const
        {
            return surfaces_.at( id );
        }

        [[nodiscard]] ComponentRange< Surface< dimension > > surfaces() const
        {
            return surfaces_.range();
        }

        // The key is not read; it only restricts the call to code able to supply a ModelBuilderKey
        // of the same dimension.
        [[nodiscard]] Surface< dimension >& modifiable_surface(
          const uuid& id,
          ModelBuilderKey< dimension > /*key*/ )
        {
            return surfaces_.modifiable( id );
        }

    protected:
        // Protected so that the class serves only as a base. Declaring the moves also suppresses
        // copying, and the protected destructor prevents outside code from deleting an object
        // through a Surfaces pointer.
        Surfaces() = default;
        Surfaces( Surfaces&& ) noexcept = default;
        Surfaces& operator=( Surfaces&& ) noexcept = default;
        ~Surfaces() = default;

    protected:
        internal::ComponentCollection< Surface< dimension > > surfaces_;
    };
} // namespace quarn
