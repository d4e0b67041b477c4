/*
 * Checks that storage growth keeps element values, first for std::vector through grow_storage and
 * reserve_storage, then for FlatArray. Sizes are derived from LARGE_STORAGE_BYTES, so the tests on
 * both sides of that threshold follow it if it changes. A templated helper pushes, resizes, copies
 * and moves a FlatArray whose elements own memory, and rebuilds each expected value from its
 * index. The final test forces an exception in the middle of a copy through a static counter,
 * which has to be reset before the copy under test.
 */
#include <absl/container/inlined_vector.h>
#include <array>
#include <gtest/gtest.h>
#include <kernova/basic/storage_growth.h>
#include <memory>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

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
            // Trimming is only a request to the library, so the capacity is read back afterwards
            // instead of being taken as equal to size.
            values.shrink_to_fit();
            const auto capacity = values.capacity();
            // The requested size already fits, so the capacity must stay exactly as it was.
            grow_storage( values, size );
            EXPECT_EQ( values.capacity(), capacity );
            // One element more than the size has to at least double a full buffer: from a capacity
            // of 5, asking for 6 must give 10 or more.
            grow_storage( values, size + 1 );
            EXPECT_GE( values.capacity(), 2 * capacity );
            ASSERT_EQ( values.size(), size );
            EXPECT_EQ( values.front(), 0 );
            EXPECT_EQ( values.back(), static_cast< int >( size - 1 ) );
            // A reservation below the current capacity must leave it alone, so 3 must not shrink
            // the grown buffer.
            reserve_storage( values, 3 );
            EXPECT_GE( values.capacity(), 2 * capacity );
        }
    }

    TEST( StorageGrowth, ReserveMovesMoveOnlyValues )
    {
        // Just enough pointers to fill LARGE_STORAGE_BYTES. As unique_ptr has no copy constructor,
        // this test compiles only if the growth path relocates elements by moving them.
        const auto size =
          LARGE_STORAGE_BYTES / sizeof( std::unique_ptr< int > );
        std::vector< std::unique_ptr< int > > values;
        values.push_back( std::make_unique< int >( 7 ) );
        reserve_storage( values, size );
        // Reserving gives exactly the requested capacity here, with no doubling.
        EXPECT_EQ( values.capacity(), size );
        ASSERT_EQ( values.size(), 1u );
        EXPECT_EQ( *values.front(), 7 );
    }
} // namespace

namespace
{
    using quarn::detail::FlatArray;

    /// Element i of a FlatArray under test: 1 to 3 ints, held inline or not.
    template< typename Value >
    Value flat_array_test_value( std::size_t i )
    {
        // The length cycles through 1, 2 and 3 while the content is i itself: i = 4 gives { 4, 4
        // }. A misplaced or mixed-up element therefore compares unequal.
        const std::vector< int > ints( i % 3 + 1, static_cast< int >( i ) );
        if constexpr ( std::is_same_v< Value, std::vector< int > > )
        {
            return ints;
        }
        else
        {
            // Arrays of inlined vectors, one of them spilled past its inline
            // room from two ints on.
            Value value;
            // For i = 4 the array becomes { {}, { 4, 4 }, { -1 } }: one entry filled from ints,
            // the next holding only -1 and the remaining one empty.
            value[i % 3] = typename Value::value_type( ints.begin(), ints.end() );
            value[( i + 1 ) % 3].push_back( -1 );
            return value;
        }
    }

    template< typename Value >
    void flat_array_keeps_values_as_it_grows()
    {
        // Values holding memory of their own, across small and large
        // buffers (the large ones reallocated by moving their pages).
        const auto large = LARGE_STORAGE_BYTES / sizeof( Value );
        FlatArray< Value > values;
        for ( std::size_t i = 0; i < 2 * large + 5; i++ )
        {
            values.push_back( flat_array_test_value< Value >( i ) );
        }
        // The fill value is a reference into the array being resized, so it has to survive a
        // reallocation caused by this very call.
        values.resize( values.size() + 3, values[1] );
        // The copy is taken before the source shrinks to 4 elements; if the two shared any memory,
        // the checks on the copy below would fail.
        auto copied = values;
        values.resize( 4 );
        const auto moved = std::move( copied );
        ASSERT_EQ( values.size(), 4u );
        // 2 * large + 5 pushed elements plus the 3 added by the resize.
        ASSERT_EQ( moved.size(), 2 * large + 8 );
        for ( std::size_t i = 0; i < 2 * large + 5; i++ )
        {
            // A fatal assertion, so a broken buffer reports its first wrong index instead of
            // thousands; it leaves only this helper, not the calling test.
            ASSERT_EQ( moved[i], flat_array_test_value< Value >( i ) ) << i;
        }
        // The three appended elements must all equal element 1, which was the fill value.
        for ( std::size_t i = 2 * large + 5; i < moved.size(); i++ )
        {
            EXPECT_EQ( moved[i], flat_array_test_value< Value >( 1 ) );
        }
        EXPECT_EQ( values[3], flat_array_test_value< Value >( 3 ) );
    }

    TEST( StorageGrowth, FlatArrayKeepsValuesAsItGrows )
    {
        flat_array_keeps_values_as_it_grows< std::vector< int > >();
        flat_array_keeps_values_as_it_grows<
          std::array< absl::InlinedVector< int, 1 >, 3 > >();
    }

    TEST( StorageGrowth, FlatArrayResizesWithItsOwnValue )
    {
        // The fill value is read before the buffer moves.
        for ( const std::size_t size :
              { std::size_t{ 2 }, LARGE_STORAGE_BYTES / sizeof( double ) } )
        {
            FlatArray< double > values;
            // With size 2 the array goes from { 0.5, 0.5 } to { 0.5, 2.5 }, then to six values of
            // which all but the first are 2.5. The checks read the first old element and both ends
            // of the appended range.
            values.resize( size, 0.5 );
            values[size - 1] = 2.5;
            values.resize( 3 * size, values[size - 1] );
            EXPECT_GE( values.capacity(), 3 * size );
            EXPECT_EQ( values[0], 0.5 );
            EXPECT_EQ( values[size], 2.5 );
            EXPECT_EQ( values[3 * size - 1], 2.5 );
        }
    }

    TEST( StorageGrowth, FlatArrayBuffersOfWholeHugePages )
    {
        using quarn::detail::flat_array_bytes;
        constexpr std::size_t huge = std::size_t{ 2 } << 20;
        // A small request is returned unchanged, without rounding.
        EXPECT_EQ( flat_array_bytes( 100 ), 100u );
        for ( const auto bytes :
              { LARGE_STORAGE_BYTES, 3 * huge - 1, 3 * huge, 3 * huge + 1 } )
        {
            // The three checks together leave one possible answer, the smallest multiple of huge
            // that holds the request: 3 * huge - 1 and 3 * huge both give 3 * huge, while 3 * huge
            // + 1 gives 4 * huge.
            const auto held = flat_array_bytes( bytes );
            EXPECT_GE( held, bytes );
            EXPECT_LT( held - bytes, huge );
            EXPECT_EQ( held % huge, 0u ) << bytes;
        }
    }
} // namespace

namespace
{
    /// Copies raise from the third one on.
    struct FlatArrayCopyThrower
    {
        // Shared by all instances, so it counts copies across every vector in the test and keeps
        // its value until it is reset.
        static inline int copies{ 0 };
        FlatArrayCopyThrower() = default;
        FlatArrayCopyThrower( const FlatArrayCopyThrower& )
        {
            // The increment comes first: copies one and two succeed, and the third throws.
            if ( ++copies > 2 )
            {
                throw std::bad_alloc{};
            }
        }
        FlatArrayCopyThrower& operator=( const FlatArrayCopyThrower& ) = default;
    };

    TEST( StorageGrowth, FlatArrayCopyThatRaisesLeaksNothing )
    {
        quarn::detail::FlatArray< std::vector< FlatArrayCopyThrower > > values;
        for ( int i = 0; i < 4; i++ )
        {
            // The single element is default-constructed, which does not touch the counter.
            values.push_back( std::vector< FlatArrayCopyThrower >( 1 ) );
        }
        // Restarts the count at the copy under test. With four vectors of one element each, two
        // are copied before the third throws, so the unfinished array has two built elements to
        // destroy and a buffer to release.
        FlatArrayCopyThrower::copies = 0;
        EXPECT_THROW( { auto copied = values; }, std::bad_alloc );
    }
} // namespace
