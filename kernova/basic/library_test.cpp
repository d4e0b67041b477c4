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
    std::vector< std::string >& journal()
    {
        static std::vector< std::string > entries;
        return entries;
    }

    class SharedLibrary : public quarn::Library
    {
    public:
        static void initialize()
        {
            quarn::detail::initialize_library< SharedLibrary >( "TestShared" );
        }

    private:
        void do_initialize() override
        {
            journal().emplace_back( "TestShared" );
        }
    };

    class FirstLibrary : public quarn::Library
    {
    public:
        static void initialize()
        {
            quarn::detail::initialize_library< FirstLibrary >( "TestFirst" );
        }

    private:
        void do_initialize() override
        {
            SharedLibrary::initialize();
            journal().emplace_back( "TestFirst" );
        }
    };

    class SecondLibrary : public quarn::Library
    {
    public:
        static void initialize()
        {
            quarn::detail::initialize_library< SecondLibrary >( "TestSecond" );
        }

    private:
        void do_initialize() override
        {
            SharedLibrary::initialize();
            journal().emplace_back( "TestSecond" );
        }
    };

    class TopLibrary : public quarn::Library
    {
    public:
        static void initialize()
        {
            quarn::detail::initialize_library< TopLibrary >( "TestTop" );
        }

    private:
        void do_initialize() override
        {
            FirstLibrary::initialize();
            SecondLibrary::initialize();
            journal().emplace_back( "TestTop" );
        }
    };

    class FlakyLibrary : public quarn::Library
    {
    public:
        static inline int nb_calls{ 0 };

        static void initialize()
        {
            quarn::detail::initialize_library< FlakyLibrary >( "TestFlaky" );
        }

    private:
        void do_initialize() override
        {
            if ( ++nb_calls == 1 )
            {
                throw std::runtime_error( "first attempt fails" );
            }
        }
    };

    class CyclicLibrary : public quarn::Library
    {
    public:
        static void initialize()
        {
            quarn::detail::initialize_library< CyclicLibrary >( "TestCyclic" );
        }

    private:
        void do_initialize() override { initialize(); }
    };

    class SlowLibrary : public quarn::Library
    {
    public:
        static inline std::atomic< int > nb_calls{ 0 };

        static void initialize()
        {
            quarn::detail::initialize_library< SlowLibrary >( "TestSlow" );
        }

    private:
        void do_initialize() override
        {
            std::this_thread::sleep_for( std::chrono::milliseconds{ 20 } );
            nb_calls++;
        }
    };
} // namespace

TEST( Library, nested_modules_initialise_once_depth_first )
{
    EXPECT_FALSE( quarn::Library::is_initialized( "TestTop" ) );
    TopLibrary::initialize();
    TopLibrary::initialize();
    SecondLibrary::initialize();
    EXPECT_EQ( journal(),
               ( std::vector< std::string >{
                 "TestShared", "TestFirst", "TestSecond", "TestTop" } ) );
    for ( const auto* name :
          { "TestShared", "TestFirst", "TestSecond", "TestTop" } )
    {
        EXPECT_TRUE( quarn::Library::is_initialized( name ) ) << name;
    }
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
    EXPECT_EQ( FlakyLibrary::nb_calls, 2 );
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
              EXPECT_TRUE( quarn::Library::is_initialized( "TestSlow" ) );
          } );
    }
    for ( auto& thread : threads )
    {
        thread.join();
    }
    EXPECT_EQ( SlowLibrary::nb_calls, 1 );
}

TEST( Library, basic_module )
{
    quarn::KernovaBasicLibrary::initialize();
    EXPECT_TRUE( quarn::Library::is_initialized( "KernovaBasic" ) );
}
