/*
 * Exercises module initialisation with small modules whose run() either records its name, fails,
 * calls itself or takes time. TestLibrary turns each such struct into a library type of its own,
 * hence a separate singleton. Modules stay initialised for the life of the process, so each test
 * works on its own modules and expects them untouched at its start.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <kernova/basic/basic_library.h>
#include <kernova/basic/exception.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Order in which the nested modules finished their work, shared by the whole test program.
    std::vector< std::string >& journal()
    {
        static std::vector< std::string > entries;
        return entries;
    }

    // A test module: Module::NAME is its name, Module::run() its work.
    template< typename Module >
    class TestLibrary : public quarn::Library
    {
    public:
        static void initialize()
        {
            quarn::detail::initialize_library< TestLibrary >( Module::NAME );
        }

    private:
        void do_initialize() override { Module::run(); }
    };

    struct Shared
    {
        static constexpr auto NAME = "TestShared";
        static void run() { journal().emplace_back( NAME ); }
    };
    using SharedLibrary = TestLibrary< Shared >;

    // Two modules standing on the shared one.
    template< int INDEX >
    struct Middle
    {
        static constexpr auto NAME = INDEX == 0 ? "TestFirst" : "TestSecond";
        static void run()
        {
            // Dependencies come first, so their names precede this one in the journal.
            SharedLibrary::initialize();
            journal().emplace_back( NAME );
        }
    };
    using FirstLibrary = TestLibrary< Middle< 0 > >;
    using SecondLibrary = TestLibrary< Middle< 1 > >;

    struct Top
    {
        static constexpr auto NAME = "TestTop";
        static void run()
        {
            FirstLibrary::initialize();
            SecondLibrary::initialize();
            journal().emplace_back( NAME );
        }
    };
    using TopLibrary = TestLibrary< Top >;

    struct Flaky
    {
        static constexpr auto NAME = "TestFlaky";
        static inline int nb_calls{ 0 };
        static void run()
        {
            // Only the first call throws; the count then shows whether a success is run again.
            if ( ++nb_calls == 1 )
            {
                throw std::runtime_error( "first attempt fails" );
            }
        }
    };
    using FlakyLibrary = TestLibrary< Flaky >;

    struct Cyclic
    {
        static constexpr auto NAME = "TestCyclic";
        static void run();
    };
    using CyclicLibrary = TestLibrary< Cyclic >;
    // Defined after the alias because it needs CyclicLibrary, which itself takes Cyclic as its
    // argument. The inner call comes from the thread that is already running the module.
    void Cyclic::run()
    {
        CyclicLibrary::initialize();
    }

    struct Slow
    {
        static constexpr auto NAME = "TestSlow";
        static inline std::atomic< int > nb_calls{ 0 };
        static void run()
        {
            // Long enough for the other threads to be likely to arrive while the first one is
            // still initialising.
            std::this_thread::sleep_for( std::chrono::milliseconds{ 20 } );
            nb_calls++;
        }
    };
    using SlowLibrary = TestLibrary< Slow >;
} // namespace

TEST( Library, nested_modules_initialise_once_depth_first )
{
    EXPECT_FALSE( quarn::Library::is_initialized( "TestTop" ) );
    TopLibrary::initialize();
    TopLibrary::initialize();
    SecondLibrary::initialize();
    // TestTop starts TestFirst, which starts TestShared. TestSecond then finds TestShared done, so
    // that name appears once, and the repeated calls above add nothing.
    EXPECT_EQ( journal(),
               ( std::vector< std::string >{
                 "TestShared", "TestFirst", "TestSecond", "TestTop" } ) );
    for ( const auto* name :
          { "TestShared", "TestFirst", "TestSecond", "TestTop" } )
    {
        EXPECT_TRUE( quarn::Library::is_initialized( name ) ) << name;
    }
    // Taken only after the initialize calls, which lock the same mutex themselves and would hang
    // if it were held here.
    std::lock_guard< std::mutex > lock{ quarn::Singleton::lock() };
    EXPECT_NE( dynamic_cast< SharedLibrary* >(
                 quarn::Singleton::instance( typeid( SharedLibrary ) ) ),
               nullptr );
}

TEST( Library, failed_initialisation_is_retried )
{
    EXPECT_THROW( FlakyLibrary::initialize(), std::runtime_error );
    EXPECT_FALSE( quarn::Library::is_initialized( "TestFlaky" ) );
    FlakyLibrary::initialize();
    FlakyLibrary::initialize();
    // One failed and one successful run; the third call returns without running the module.
    EXPECT_EQ( Flaky::nb_calls, 2 );
    EXPECT_TRUE( quarn::Library::is_initialized( "TestFlaky" ) );
}

TEST( Library, cycle_fails_instead_of_hanging )
{
    try
    {
        CyclicLibrary::initialize();
        ADD_FAILURE() << "cycle accepted";
    }
    catch ( const quarn::KernovaException& e )
    {
        // The inner call throws this, and the outer one resets its state and rethrows it
        // unchanged.
        EXPECT_STREQ( e.what(),
                      "[Library::call_initialize] Module TestCyclic "
                      "is initialised again while it initialises" );
    }
    EXPECT_FALSE( quarn::Library::is_initialized( "TestCyclic" ) );
}

TEST( Library, concurrent_callers_wait_for_one_initialisation )
{
    std::vector< std::thread > threads;
    for ( int t = 0; t < 4; t++ )
    {
        threads.emplace_back(
          []
          {
              SlowLibrary::initialize();
              // Checked in each thread, so callers that merely waited must also see the finished
              // module.
              EXPECT_TRUE( quarn::Library::is_initialized( "TestSlow" ) );
          } );
    }
    for ( auto& thread : threads )
    {
        thread.join();
    }
    EXPECT_EQ( Slow::nb_calls, 1 );
}

TEST( Library, basic_module )
{
    quarn::KernovaBasicLibrary::initialize();
    EXPECT_TRUE( quarn::Library::is_initialized( "KernovaBasic" ) );
}
