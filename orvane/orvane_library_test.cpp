#include <gtest/gtest.h>
#include <orvane/orvane_library.h>
#include <simplex/testing/module_checks.h>

// The modules below "SimplexBRep" are checked with it.
TEST( QuarnOrvaneLibrary, initialises_every_module_of_the_mesher_once )
{
    quarn::module_checks::expect_modules_initialized(
      &quarn_orvane::QuarnOrvaneLibrary::initialize,
      { "QuarnOrvane",
        "KernovaBasic",
        "KernovaGeometry",
        "KernovaMesh",
        "KernovaModel",
        "ConversionModel",
        "ExplicitBRep",
        "SimplexBRep" } );
}

#if defined( __GLIBC__ )
#include <cstdlib>
#include <malloc.h>

// Blocks of a few MiB, as a first build's growing mesh arrays, come from the
// allocator's heaps instead of fresh mappings (none where the allocator is
// replaced, as under sanitisers, or set by the environment).
TEST( QuarnOrvaneLibrary, serves_blocks_of_a_few_mebibytes_from_the_heaps )
{
    if ( std::getenv( "GLIBC_TUNABLES" ) != nullptr ||
         std::getenv( "MALLOC_MMAP_THRESHOLD_" ) != nullptr ||
         std::getenv( "MALLOC_TRIM_THRESHOLD_" ) != nullptr )
    {
        GTEST_SKIP() << "allocator set by the environment";
    }
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto mapped = mallinfo2().hblks;
    for ( const std::size_t size : { std::size_t{ 1 } << 20, std::size_t{ 24 } << 20 } )
    {
        char* volatile block = static_cast< char* >( std::malloc( size ) );
        ASSERT_NE( block, nullptr );
        block[size - 1] = 1;
        EXPECT_EQ( mallinfo2().hblks, mapped ) << size << " bytes";
        std::free( block );
    }
}
#endif
