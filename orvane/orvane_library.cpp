#include <conversion/conversion_model_library.h>
#include <explicit/explicit_brep_library.h>
#include <kernova/basic/basic_library.h>
#include <kernova/geometry/geometry_library.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/model/model_library.h>
#include <orvane/orvane_library.h>
#include <simplex/simplex_brep_library.h>

namespace quarn_orvane
{
    void QuarnOrvaneLibrary::do_initialize()
    {
        quarn::KernovaBasicLibrary::initialize();
        quarn::KernovaGeometryLibrary::initialize();
        quarn::KernovaMeshLibrary::initialize();
        quarn::KernovaModelLibrary::initialize();
        quarn::ConversionModelLibrary::initialize();
        quarn::ExplicitBRepLibrary::initialize();
        quarn::SimplexBRepLibrary::initialize();
    }
} // namespace quarn_orvane
