/*
 * Makes the background solid available through the mesh factories, after initializing the
 * libraries it builds on. One implementation name keys the type registration and the creators of
 * the mesh, the builder and the editor.
 */
#include <background/common/background_common_library.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_library.h>
#include <background/solid/background_solid_modifier.h>
#include <common/cutter/cutter_solid_library.h>
#include <common/modifier/mesh_modifier_factory.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/mesh_library.h>

namespace quarn
{
    void BackgroundSolidLibrary::do_initialize()
    {
        KernovaMeshLibrary::initialize();
        CommonCutterSolidLibrary::initialize();
        BackgroundCommonLibrary::initialize();
        const auto impl = internal::BackgroundSolid::impl_name_static();
        MeshFactory::register_type( TetrahedralSolid< 3 >::type_name_static(),
                                    impl );
        VertexSetFactory::register_creator< internal::BackgroundSolid >( impl );
        // The editor's factory constructor casts both the mesh and the builder to the background
        // kinds, so the creators sharing this name must stay matched.
        MeshBuilderFactory::register_creator<
          internal::BackgroundSolidBuilder >( impl );
        MeshModifierFactory::register_creator<
          internal::BackgroundSolidModifier >( impl );
    }
} // namespace quarn
