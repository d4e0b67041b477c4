/*
 * Initialises the basic library first, then checks the floating-point environment, so an
 * unsuitable environment raises from do_initialize.
 */
#include <kernova/basic/basic_library.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/geometry_library.h>

namespace quarn
{
    void KernovaGeometryLibrary::do_initialize()
    {
        KernovaBasicLibrary::initialize();
        detail::initialize_exact_predicates();
    }
} // namespace quarn
