#pragma once

// Index checks of the read-only mesh queries. The queries stay unchecked in
// a regular build; a build that defines QUARN_INDEX_CHECKS (CMake option
// ORVANE_INDEX_CHECKS, on in the sanitizer test build) raises
// KernovaException "[<where>] <Element> <index> does not exist (<count>
// <elements>)" instead of reading out of bounds. The arguments are not
// evaluated when the checks are off.

#include <kernova/mesh/core/detail/mesh_storage.h>

#ifdef QUARN_INDEX_CHECKS
#    define QUARN_CHECK_INDEX( index, count, element, elements, where )         \
        ::quarn::detail::check_element(                                        \
          index, count, element, elements, "", where )
#else
#    define QUARN_CHECK_INDEX( index, count, element, elements, where )         \
        static_cast< void >( 0 )
#endif
