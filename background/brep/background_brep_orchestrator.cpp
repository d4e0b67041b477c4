/*
 * Instantiates the queue template for index block elements, which block_element.h declares extern.
 */
#include <background/brep/block_element.h>
#include <background/common/detail/orchestrator_impl.h>

namespace quarn
{
    namespace internal
    {
        template class Orchestrator< BlockElement< index_t > >;
    } // namespace internal
} // namespace quarn
