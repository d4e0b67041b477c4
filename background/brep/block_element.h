#pragma once

#include <absl/hash/hash.h>
#include <background/common/orchestrator.h>
#include <kernova/basic/common.h>
#include <kernova/model/components/block.h>
#include <utility>

namespace quarn
{
    namespace internal
    {
        /// An element of one block's mesh (a tetrahedron or a vertex, by
        /// index). The block is referenced, not owned. Two elements are equal
        /// when their blocks have the same uuid and their indices are equal.
        template< typename T >
        class BlockElement
        {
        public:
            BlockElement( const Block< 3 >& block, T element )
              : element( std::move( element ) )
              , block_( &block )
            {
            }

            [[nodiscard]] const Block< 3 >& block() const { return *block_; }

            friend bool operator==( const BlockElement& a,
                                    const BlockElement& b )
            {
                return a.element == b.element &&
                       a.block_->id() == b.block_->id();
            }

            template< typename H >
            friend H AbslHashValue( H h, const BlockElement& value )
            {
                return H::combine(
                  std::move( h ), value.block_->id(), value.element );
            }

            T element;

        private:
            const Block< 3 >* block_;
        };

        extern template class Orchestrator< BlockElement< index_t > >;
    } // namespace internal
} // namespace quarn
