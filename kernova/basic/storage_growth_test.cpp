#include <gtest/gtest.h>
#include <kernova/basic/storage_growth.h>
#include <memory>
#include <numeric>

namespace
{
    using quarn::detail::grow_storage;
    using quarn::detail::LARGE_STORAGE_BYTES;
    using quarn::detail::reserve_storage;

    TEST( StorageGrowth, GrowKeepsValuesAndDoublesCapacity )
    {
        // Below and above the size from which buffers are advised.
        for ( const std::size_t size :
              { std::size_t{ 5 }, LARGE_STORAGE_BYTES / sizeof( int ) + 3 } )
        {
            std::vector< int > values( size );
            std::iota( values.begin(), values.end(), 0 );
            values.shrink_to_fit();
            const auto capacity = values.capacity();
            grow_storage( values, size );
            EXPECT_EQ( values.capacity(), capacity );
            grow_storage( values, size + 1 );
            EXPECT_GE( values.capacity(), 2 * capacity );
            ASSERT_EQ( values.size(), size );
            EXPECT_EQ( values.front(), 0 );
            EXPECT_EQ( values.back(), static_cast< int >( size - 1 ) );
            reserve_storage( values, 3 );
            EXPECT_GE( values.capacity(), 2 * capacity );
        }
    }

    TEST( StorageGrowth, ReserveMovesMoveOnlyValues )
    {
        const auto size =
          LARGE_STORAGE_BYTES / sizeof( std::unique_ptr< int > );
        std::vector< std::unique_ptr< int > > values;
        values.push_back( std::make_unique< int >( 7 ) );
        reserve_storage( values, size );
        EXPECT_EQ( values.capacity(), size );
        ASSERT_EQ( values.size(), 1u );
        EXPECT_EQ( *values.front(), 7 );
    }
} // namespace
