/*
 * Initializing this library initializes the model library it depends on.
 */
#include <common/metric/common_metric_library.h>
#include <kernova/model/model_library.h>

namespace quarn
{
    void CommonMetricLibrary::do_initialize()
    {
        KernovaModelLibrary::initialize();
    }
} // namespace quarn
