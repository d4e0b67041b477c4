#include <conversion/conversion_model_library.h>
#include <cstdlib>
#include <explicit/explicit_brep_library.h>
#include <kernova/basic/basic_library.h>
#include <kernova/geometry/geometry_library.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/model/model_library.h>
#include <orvane/orvane_library.h>
#include <simplex/simplex_brep_library.h>
#include <string_view>
#if defined( __GLIBC__ )
#include <malloc.h>
#endif

namespace
{
    /// Whether the process was started with allocator settings of its own.
    bool has_own_allocator_settings()
    {
        for ( const auto* name :
              { "MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_" } )
        {
            if ( std::getenv( name ) != nullptr )
            {
                return true;
            }
        }
        const auto* tunables = std::getenv( "GLIBC_TUNABLES" );
        return tunables != nullptr &&
               std::string_view{ tunables }.find( "glibc.malloc." ) !=
                 std::string_view::npos;
    }

    /// The C allocator maps each block above its threshold (128 KiB at
    /// start) afresh and unmaps it when freed, until a freed block raises
    /// the threshold: a first build grows its meshes' arrays through such
    /// blocks, every page of each faulted in anew and each unmapping
    /// flushing the threads' address caches. From the start the allocator
    /// is left as it is after a large block was freed.
    void set_allocator_thresholds()
    {
#if defined( __GLIBC__ )
        if ( has_own_allocator_settings() )
        {
            return;
        }
        mallopt( M_MMAP_THRESHOLD, quarn_orvane::ORVANE_MMAP_THRESHOLD );
        mallopt( M_TRIM_THRESHOLD, quarn_orvane::ORVANE_TRIM_THRESHOLD );
#endif
    }
} // namespace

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
        set_allocator_thresholds();
    }
} // namespace quarn_orvane
