/*
 * Instantiates the 2D and 3D vectors that the header declares extern.
 */
#include <kernova/geometry/vector.h>

namespace quarn
{
    template class Vector< 2 >;
    template class Vector< 3 >;
} // namespace quarn
