#pragma once

#include <kernova/basic/common.h>
#include <kernova/model/model_forward.h>
#include <type_traits>

namespace quarn
{
    namespace internal
    {
        /// Calls action( std::type_identity< C >{} ) for each component kind
        /// of the model of that dimension: corners, lines, surfaces, blocks
        /// (3D only), then model boundaries.
        template< index_t dimension, typename Action >
        void for_each_component_kind( Action&& action )
        {
            action( std::type_identity< Corner< dimension > >{} );
            action( std::type_identity< Line< dimension > >{} );
            action( std::type_identity< Surface< dimension > >{} );
            if constexpr ( dimension == 3 )
            {
                action( std::type_identity< Block< 3 > >{} );
            }
            action( std::type_identity< ModelBoundary< dimension > >{} );
        }
    } // namespace internal
} // namespace quarn
