/*
 * Holds the blocks of a model in one collection, open to reading by uuid or as a range, while
 * changes go through the befriended BlocksBuilder or need a key.
 */
#pragma once

#include <kernova/model/components/block.h>
#include <kernova/model/components/component_collection.h>
#include <kernova/model/components/model_builder_key.h>

namespace quarn
{
    template< index_t dimension >
    class BlocksBuilder;

    /// The blocks of a model, in creation order.
    template< index_t dimension >
    class Blocks
    {
        friend class BlocksBuilder< dimension >;

    public:
        [[nodiscard]] index_t nb_blocks() const { return blocks_.size(); }

        [[nodiscard]] bool has_block( const uuid& id ) const
        {
            return blocks_.contains( id );
        }

        /// Raises std::out_of_range for an unknown uuid.
        [[nodiscard]] const Block< dimension >& block( const uuid& id ) const
        {
            return blocks_.at( id );
        }

        [[nodiscard]] ComponentRange< Block< dimension > > blocks() const
        {
            return blocks_.range();
        }

        // The key's value is not used: asking for it limits write access to callers that can
        // supply one, such as through a builder's key().
        [[nodiscard]] Block< dimension >& modifiable_block(
          const uuid& id,
          ModelBuilderKey< dimension > /*key*/ )
        {
            return blocks_.modifiable( id );
        }

    protected:
        // Construction and destruction are protected, so Blocks serves as a base class and cannot
        // be deleted through a pointer to it.
        Blocks() = default;
        Blocks( Blocks&& ) noexcept = default;
        Blocks& operator=( Blocks&& ) noexcept = default;
        ~Blocks() = default;

    protected:
        internal::ComponentCollection< Block< dimension > > blocks_;
    };
} // namespace quarn
