/*
 * Brings up the basic library when the NumericsCore module is initialised.
 */
#include <kernova/basic/basic_library.h>
#include <numerics/numerics_core_library.h>

namespace quarn
{
    void NumericsCoreLibrary::do_initialize()
    {
        KernovaBasicLibrary::initialize();
    }
} // namespace quarn
