#include <background/common/detail/orchestrator_impl.h>

namespace quarn
{
    namespace internal
    {
        template class Orchestrator< index_t >;
    } // namespace internal
} // namespace quarn
