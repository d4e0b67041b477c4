/*
 * Fills the mesh modifier factory with the edged curve and triangulated surface editors in 2D and
 * 3D, after initialising the libraries they depend on.
 */
#include <absl/strings/str_cat.h>
#include <common/modifier/edged_curve_modifier.h>
#include <common/modifier/mesh_modifier_factory.h>
#include <common/modifier/modifier_library.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <kernova/mesh/mesh_library.h>

namespace
{
    // The key is the mesh name followed by the dimension and "D", so "KernovaEdgedCurve" and 2
    // give "KernovaEdgedCurve2D". It must equal the mesh type's own name, or a lookup by that name
    // finds no editor.
    template< typename Modifier >
    void register_modifier( const char* mesh_name, int dimension )
    {
        quarn::MeshModifierFactory::register_creator< Modifier >(
          quarn::MeshImpl{ absl::StrCat( mesh_name, dimension, "D" ) } );
    }
} // namespace

namespace quarn
{
    // This module has nothing to register; it exists so that others can depend on it.
    void CommonCoreLibrary::do_initialize() {}

    void CommonModifierCommonLibrary::do_initialize()
    {
        KernovaMeshLibrary::initialize();
        CommonCoreLibrary::initialize();
    }

    void CommonModifierEdgedCurveLibrary::do_initialize()
    {
        CommonModifierCommonLibrary::initialize();
        register_modifier< EdgedCurveModifier< 2 > >( "KernovaEdgedCurve", 2 );
        register_modifier< EdgedCurveModifier< 3 > >( "KernovaEdgedCurve", 3 );
    }

    void CommonModifierSurfaceLibrary::do_initialize()
    {
        // Dependencies come first, so the mesh library is ready before editors are registered.
        CommonModifierCommonLibrary::initialize();
        register_modifier< TriangulatedSurfaceModifier< 2 > >(
          "KernovaTriangulatedSurface", 2 );
        register_modifier< TriangulatedSurfaceModifier< 3 > >(
          "KernovaTriangulatedSurface", 3 );
    }
} // namespace quarn
