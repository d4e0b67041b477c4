#include <common/modifier/modifier_library.h>

namespace quarn
{
    void CommonModifierSolidLibrary::do_initialize()
    {
        CommonModifierCommonLibrary::initialize();
        // The tetrahedral solid editor registers its creator here, under
        // "KernovaTetrahedralSolid3D", once it exists.
    }
} // namespace quarn
