/*
 * Sets up the default logger as the library's initialization step.
 */
#include <kernova/basic/basic_library.h>
#include <kernova/basic/logger.h>

namespace quarn
{
    void KernovaBasicLibrary::do_initialize()
    {
        detail::set_default_logger();
    }
} // namespace quarn
