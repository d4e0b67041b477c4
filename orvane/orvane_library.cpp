#include <kernova/basic/basic_library.h>
#include <orvane/orvane_library.h>

namespace quarn_orvane
{
    void QuarnOrvaneLibrary::do_initialize()
    {
        quarn::KernovaBasicLibrary::initialize();
    }
} // namespace quarn_orvane
