/*
 * Brings up the surface cutter, the metrics and the remeshing core, so that the 2D and 3D modules
 * need one call.
 */
#include <common/cutter/cutter_surface_library.h>
#include <common/metric/simplex_metric_library.h>
#include <simplex/core/simplex_core_library.h>
#include <simplex/surface/simplex_surface_common_library.h>

namespace quarn
{
    void SimplexSurfaceCommonLibrary::do_initialize()
    {
        CommonCutterSurfaceLibrary::initialize();
        SimplexMetricLibrary::initialize();
        SimplexCoreLibrary::initialize();
    }
} // namespace quarn
