/*
 * Makes the modifier factory able to create a TetrahedralSolidModifier for the tetrahedral solid
 * mesh implementation, after initialising the common modifier library.
 */
#include <common/modifier/mesh_modifier_factory.h>
#include <common/modifier/modifier_library.h>
#include <common/modifier/tetrahedral_solid_modifier.h>

namespace quarn
{
    void CommonModifierSolidLibrary::do_initialize()
    {
        CommonModifierCommonLibrary::initialize();
        MeshModifierFactory::register_creator< TetrahedralSolidModifier >(
          MeshImpl{ "KernovaTetrahedralSolid3D" } );
    }
} // namespace quarn
