/*
 * Measures the cost per element of growing, reading and writing attributes, with plain std::vector
 * growth as the yardstick. The manager benchmarks share one set of four attributes from
 * add_attributes. In the growth benchmark the manager is built inside the timed loop, while the
 * read and write ones prepare it beforehand so that only element access is timed. Each benchmark
 * reports items processed, so the results read as elements per second and can be compared.
 */
#include <array>
#include <benchmark/benchmark.h>
#include <kernova/basic/attribute_manager.h>
#include <vector>

namespace
{
    using namespace quarn;

    constexpr index_t NB_ELEMENTS = 1 << 16;

    // The returned handles can be dropped because the manager shares ownership of its attributes.
    // The value type is deduced from the default, so `1.` makes "metric" a double.
    void add_attributes( AttributeManager& manager )
    {
        manager.find_or_create_attribute< VariableAttribute >( "quarn_active",
                                                               true );
        manager.find_or_create_attribute< VariableAttribute >( "metric", 1. );
        manager.find_or_create_attribute< VariableAttribute >( "id", NO_ID );
        manager.find_or_create_attribute< VariableAttribute >(
          "point", std::array< double, 3 >{} );
    }

    // Creating elements one at a time, four attributes: to compare with the
    // push_back baseline below.
    void BM_create_elements_one_by_one( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            AttributeManager manager;
            add_attributes( manager );
            // The attributes exist before the first element, so each of the 65536 resize calls has
            // to extend four storages by one default value.
            for ( index_t e = 0; e < NB_ELEMENTS; e++ )
            {
                manager.resize( manager.nb_elements() + 1 );
            }
            benchmark::DoNotOptimize( manager.nb_elements() );
        }
        state.SetItemsProcessed( state.iterations() * NB_ELEMENTS );
    }
    BENCHMARK( BM_create_elements_one_by_one );

    void BM_push_back_baseline( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            // One byte per flag; std::vector< bool > would pack bits and cost differently.
            std::vector< unsigned char > active;
            std::vector< double > metric;
            std::vector< index_t > id;
            std::vector< std::array< double, 3 > > point;
            for ( index_t e = 0; e < NB_ELEMENTS; e++ )
            {
                active.push_back( true );
                metric.push_back( 1. );
                id.push_back( NO_ID );
                point.push_back( {} );
            }
            benchmark::DoNotOptimize( point.data() );
        }
        state.SetItemsProcessed( state.iterations() * NB_ELEMENTS );
    }
    BENCHMARK( BM_push_back_baseline );

    // Reads through the read-only interface (no virtual call per element).
    void BM_read_only_value( benchmark::State& state )
    {
        AttributeManager manager;
        manager.resize( NB_ELEMENTS );
        add_attributes( manager );
        // The type must be exactly double, or the lookup throws. Looking up once here keeps the
        // name search out of the timing.
        const auto metric = manager.find_attribute< double >( "metric" );
        for ( auto _ : state )
        {
            double sum{ 0 };
            for ( index_t e = 0; e < NB_ELEMENTS; e++ )
            {
                sum += metric->value( e );
            }
            benchmark::DoNotOptimize( sum );
        }
        state.SetItemsProcessed( state.iterations() * NB_ELEMENTS );
    }
    BENCHMARK( BM_read_only_value );

    void BM_set_value( benchmark::State& state )
    {
        AttributeManager manager;
        manager.resize( NB_ELEMENTS );
        add_attributes( manager );
        // Finds the attribute made by add_attributes, this time as a writable handle, since
        // find_attribute returns a const one.
        const auto active =
          manager.find_or_create_attribute< VariableAttribute >( "quarn_active",
                                                                 true );
        for ( auto _ : state )
        {
            for ( index_t e = 0; e < NB_ELEMENTS; e++ )
            {
                active->set_value( e, ( e & 1 ) != 0 );
            }
            benchmark::DoNotOptimize( active->values().data() );
        }
        state.SetItemsProcessed( state.iterations() * NB_ELEMENTS );
    }
    BENCHMARK( BM_set_value );
} // namespace
