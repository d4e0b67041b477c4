/*
 * Initializing this module brings up the model library it depends on.
 */
#include <common/metric/simplex_metric_library.h>
#include <kernova/model/model_library.h>

namespace quarn
{
    void SimplexMetricLibrary::do_initialize()
    {
        KernovaModelLibrary::initialize();
    }
} // namespace quarn
