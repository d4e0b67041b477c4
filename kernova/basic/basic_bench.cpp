/*
 * Measures four hot paths of the basic library: a log call below the active level, default
 * construction of a uuid, object creation through the factory, and filling a two-way mapping.
 * Setup stays outside the timed loops where its cost must not count, and results pass through
 * DoNotOptimize so that the compiler cannot drop the work.
 */
#include <benchmark/benchmark.h>
#include <kernova/basic/factory.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/named_type.h>
#include <kernova/basic/uuid.h>

namespace
{
    struct Product
    {
        virtual ~Product() = default;
    };

    struct Concrete : Product
    {
        explicit Concrete( int ) {}
    };

    using ProductFactory = quarn::Factory< quarn::MeshImpl, Product, int >;

    // A filtered-out message must cost a level check, no formatting.
    void BM_disabled_debug_log( benchmark::State& state )
    {
        quarn::Logger::set_level( quarn::Logger::LEVEL::info );
        const quarn::uuid id;
        for ( auto _ : state )
        {
            quarn::Logger::debug( "value ", 3.5, " of ", id );
        }
    }
    BENCHMARK( BM_disabled_debug_log );

    void BM_uuid_generation( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            benchmark::DoNotOptimize( quarn::uuid{} );
        }
    }
    BENCHMARK( BM_uuid_generation );

    void BM_factory_create( benchmark::State& state )
    {
        const quarn::MeshImpl key{ "KernovaTriangulatedSurface3D" };
        // With several threads, more than one may find the key absent; registration then keeps the
        // first creator and logs a warning for the others.
        if ( !ProductFactory::has_creator( key ) )
        {
            ProductFactory::register_creator< Concrete >( key );
        }
        for ( auto _ : state )
        {
            benchmark::DoNotOptimize( ProductFactory::create( key, 1 ) );
        }
    }
    // Runs with 1, 2 and 4 threads, so the shared lock taken by create is also measured under
    // concurrent readers.
    BENCHMARK( BM_factory_create )->ThreadRange( 1, 4 );

    void BM_bijective_mapping( benchmark::State& state )
    {
        const auto size = static_cast< quarn::index_t >( state.range( 0 ) );
        for ( auto _ : state )
        {
            quarn::BijectiveMapping< quarn::index_t > mapping;
            mapping.reserve( size );
            for ( quarn::index_t i = 0; i < size; i++ )
            {
                // Outputs run from size down to 1, so no two inputs share one: with 10000, input 0
                // gives 10000 and input 9999 gives 1.
                mapping.map( i, size - i );
            }
            benchmark::DoNotOptimize( mapping.in2out( size / 2 ) );
        }
    }
    BENCHMARK( BM_bijective_mapping )->Arg( 10000 );
} // namespace
