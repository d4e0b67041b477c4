#pragma once

#include <kernova/model/components/blocks.h>
#include <memory>
#include <string_view>

namespace quarn
{
    /// Write access to the blocks of a model.
    template< index_t dimension >
    class BlocksBuilder
    {
    public:
        void set_block_name( const uuid& id, std::string_view name )
        {
            blocks_.blocks_.set_name( id, name );
        }

        /// Replaces the mesh only: the vertex identifier is not touched. The
        /// old mesh is destroyed.
        void set_block_mesh( const uuid& id,
                             std::unique_ptr< SolidMesh< dimension > > mesh )
        {
            blocks_.blocks_.set_mesh( id, std::move( mesh ) );
        }

    protected:
        explicit BlocksBuilder( Blocks< dimension >& blocks )
          : blocks_( blocks )
        {
        }

        [[nodiscard]] internal::ComponentCollection< Block< dimension > >&
        modifiable_blocks()
        {
            return blocks_.blocks_;
        }

    private:
        Blocks< dimension >& blocks_;
    };
} // namespace quarn
