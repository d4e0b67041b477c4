/*
 * Holds the lines of a model and forwards each query to a ComponentCollection, leaving changes to
 * LinesBuilder or to holders of a builder key.
 */
#pragma once

#include <kernova/model/components/component_collection.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/model_builder_key.h>

namespace quarn
{
    template< index_t dimension >
    class LinesBuilder;

    /// The lines of a model, in creation order.
    template< index_t dimension >
    class Lines
    {
        // The builder needs this to name the protected lines_ member from outside the class
        // hierarchy.
        friend class LinesBuilder< dimension >;

    public:
        [[nodiscard]] index_t nb_lines() const { return lines_.size(); }

        [[nodiscard]] bool has_line( const uuid& id ) const
        {
            return lines_.contains( id );
        }

        /// Raises std::out_of_range for an unknown uuid.
        [[nodiscard]] const Line< dimension >& line( const uuid& id ) const
        {
            return lines_.at( id );
        }

        [[nodiscard]] ComponentRange< Line< dimension > > lines() const
        {
            return lines_.range();
        }

        // The key carries no data and is ignored; it only limits who can call. An unknown uuid
        // raises as in line().
        [[nodiscard]] Line< dimension >& modifiable_line(
          const uuid& id,
          ModelBuilderKey< dimension > /*key*/ )
        {
            return lines_.modifiable( id );
        }

    protected:
        Lines() = default;
        // Moving leaves the source with no lines, and references to the moved lines remain valid.
        Lines( Lines&& ) noexcept = default;
        Lines& operator=( Lines&& ) noexcept = default;
        ~Lines() = default;

    protected:
        internal::ComponentCollection< Line< dimension > > lines_;
    };
} // namespace quarn
