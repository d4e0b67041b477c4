/*
 * Runs the component cleaning on fake components, without any mesh, to pin down which results come
 * back and how failures are raised. A fixture builds one component per (dirty, fails) pair and
 * hands the cleaning a range over them, with callbacks that select, clean or throw, and log the
 * finished uuids. The last test passes its own callbacks in order to fail during the scan itself.
 */
#include <atomic>
#include <common/modifier/detail/component_cleaning.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <stdexcept>
#include <string>

namespace
{
    using quarn::index_t;

    // Stands for both the component and its editor. The atomic flag is written by a task and read
    // by the test, and it makes the type neither copyable nor movable.
    struct FakeComponent
    {
        quarn::uuid identifier;
        bool dirty{ true };
        bool fails{ false };
        std::atomic< bool > cleaned{ false };

        const quarn::uuid& id() const { return identifier; }
    };

    struct Fixture
    {
        // The vector gets its full size at once, since its elements cannot be moved; the pointers
        // taken in the loop therefore stay valid for the life of the fixture.
        explicit Fixture(
          std::initializer_list< std::pair< bool, bool > > specs )
          : components( specs.size() )
        {
            index_t c = 0;
            for ( const auto& [dirty, fails] : specs )
            {
                components[c].dirty = dirty;
                components[c].fails = fails;
                pointers.push_back( &components[c] );
                c++;
            }
        }

        // Offers just what a range-based for loop needs, and yields the components by const
        // reference as the cleaning expects.
        struct Range
        {
            const std::vector< FakeComponent* >* items;
            struct Iterator
            {
                std::vector< FakeComponent* >::const_iterator it;
                const FakeComponent& operator*() const { return **it; }
                Iterator& operator++()
                {
                    ++it;
                    return *this;
                }
                bool operator!=( const Iterator& other ) const
                {
                    return it != other.it;
                }
            };
            Iterator begin() const { return { items->begin() }; }
            Iterator end() const { return { items->end() }; }
        };

        auto run( std::vector< quarn::uuid >& finished )
        {
            return quarn::detail::clean_components(
              Range{ &pointers },
              static_cast< index_t >( components.size() ),
              []( const FakeComponent& component ) -> FakeComponent*
              {
                  // The cast is legal because the components themselves are not const; only the
                  // range shows them as such. A null pointer leaves the component out of the
                  // mapping.
                  return component.dirty
                           ? const_cast< FakeComponent* >( &component )
                           : nullptr;
              },
              []( FakeComponent& component )
              {
                  // Throws inside the task, so the error surfaces when the cleaning asks that task
                  // for its result. The uuid in the message tells which failure was raised.
                  if ( component.fails )
                  {
                      throw std::runtime_error( "failed " +
                                                component.id().string() );
                  }
                  component.cleaned = true;
                  return std::vector< index_t >{ 0, quarn::NO_ID, 1 };
              },
              [&finished]( const quarn::uuid& id,
                           const std::vector< index_t >& )
              { finished.push_back( id ); } );
        }

        std::vector< FakeComponent > components;
        std::vector< FakeComponent* > pointers;
    };
} // namespace

TEST( ComponentCleaning, OneResultPerComponentToClean )
{
    Fixture fixture{ { true, false }, { false, false }, { true, false } };
    std::vector< quarn::uuid > finished;
    const auto mapping = fixture.run( finished );
    // Of three components the middle one is not dirty: it gets no task and no entry, rather than
    // an empty one.
    ASSERT_EQ( mapping.size(), 2 );
    EXPECT_TRUE( mapping.contains( fixture.components[0].id() ) );
    EXPECT_FALSE( mapping.contains( fixture.components[1].id() ) );
    EXPECT_EQ( mapping.at( fixture.components[2].id() ),
               ( std::vector< index_t >{ 0, quarn::NO_ID, 1 } ) );
    // Finish order follows the range, whichever task ends first.
    EXPECT_EQ( finished,
               ( std::vector< quarn::uuid >{ fixture.components[0].id(),
                                             fixture.components[2].id() } ) );
}

TEST( ComponentCleaning, FailureFinishesEverySuccessThenRaisesTheFirst )
{
    Fixture fixture{ { true, false },
                     { true, true },
                     { true, false },
                     { true, true },
                     { true, false } };
    std::vector< quarn::uuid > finished;
    try
    {
        fixture.run( finished );
        FAIL() << "the failure of a task must leave the cleaning";
    }
    catch ( const std::runtime_error& error )
    {
        // Components 1 and 3 both fail. The error of 1 is expected even when 3 fails earlier in
        // time, as results are read in spawn order.
        EXPECT_EQ( std::string{ error.what() },
                   "failed " + fixture.components[1].id().string() );
    }
    // Every task has ended, and every success was finished, also after the
    // first failure.
    EXPECT_EQ( finished,
               ( std::vector< quarn::uuid >{ fixture.components[0].id(),
                                             fixture.components[2].id(),
                                             fixture.components[4].id() } ) );
    for ( const auto c : { 0, 2, 4 } )
    {
        EXPECT_TRUE( fixture.components[c].cleaned );
    }
}

TEST( ComponentCleaning, ScanFailureJoinsTheSpawnedTasks )
{
    Fixture fixture{ { true, false }, { true, false } };
    std::vector< quarn::uuid > finished;
    // Counts the calls of the select callback, which run one after another in the scan, so a plain
    // integer is enough.
    index_t seen = 0;
    EXPECT_THROW(
      quarn::detail::clean_components(
        Fixture::Range{ &fixture.pointers },
        2,
        [&seen]( const FakeComponent& component ) -> FakeComponent*
        {
            // The first call sees 0 and spawns a task; the second sees 1 and throws while that
            // task may still be running.
            if ( seen++ == 1 )
            {
                throw quarn::KernovaException( "no editor" );
            }
            return const_cast< FakeComponent* >( &component );
        },
        []( FakeComponent& component )
        {
            component.cleaned = true;
            return std::vector< index_t >{};
        },
        [&finished]( const quarn::uuid& id, const std::vector< index_t >& )
        { finished.push_back( id ); } ),
      quarn::KernovaException );
    // The scan error is held back until the spawned task has ended and its result has been
    // finished.
    EXPECT_TRUE( fixture.components[0].cleaned );
    EXPECT_EQ( finished,
               std::vector< quarn::uuid >{ fixture.components[0].id() } );
}
