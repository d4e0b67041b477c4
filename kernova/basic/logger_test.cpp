/*
 * Checks level filtering, message text, capture nesting and logging from several threads. The
 * logger's state is shared by the whole process, so the tests work through a LoggerCapture, which
 * records lines and restores the sink and level when it goes out of scope.
 */
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/basic/named_type.h>
#include <kernova/basic/uuid.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    struct Counted
    {
        // A pointer, so the const string() can count its calls and copies share one counter.
        int* nb_calls;
        std::string string() const
        {
            ( *nb_calls )++;
            return "counted";
        }
    };

    using LEVEL = quarn::Logger::LEVEL;
} // namespace

TEST( Logger, levels_filter_and_skip_formatting )
{
    quarn::detail::LoggerCapture capture{ LEVEL::warn };
    int nb_calls{ 0 };
    quarn::Logger::info( "dropped ", Counted{ &nb_calls } );
    quarn::Logger::debug( "dropped" );
    quarn::Logger::trace( "dropped" );
    // The level is tested before the arguments are joined, so the dropped info line never called
    // string().
    EXPECT_EQ( nb_calls, 0 );
    quarn::Logger::warn( "kept ", Counted{ &nb_calls } );
    quarn::Logger::log_error( "error ", 3 );
    EXPECT_EQ( nb_calls, 1 );

    quarn::Logger::set_level( LEVEL::trace );
    quarn::Logger::log_trace( "t" );
    quarn::Logger::log_debug( "d" );
    quarn::Logger::log_info( "i" );
    quarn::Logger::log_warn( "w" );
    quarn::Logger::error( "e" );

    const auto lines = capture.lines();
    // Two lines passed at warn and five after the change to trace. The assertion stops the test
    // here on a mismatch, as the loop below indexes expected by position.
    ASSERT_EQ( lines.size(), 7u );
    const std::vector< std::pair< LEVEL, std::string > > expected{
        { LEVEL::warn, "kept counted" },
        { LEVEL::error, "error 3" },
        { LEVEL::trace, "t" },
        { LEVEL::debug, "d" },
        { LEVEL::info, "i" },
        { LEVEL::warn, "w" },
        { LEVEL::error, "e" }
    };
    for ( std::size_t i = 0; i < lines.size(); i++ )
    {
        EXPECT_EQ( lines[i].level, expected[i].first );
        EXPECT_EQ( lines[i].message, expected[i].second );
    }
    EXPECT_EQ( capture.messages( LEVEL::warn ),
               ( std::vector< std::string >{ "kept counted", "w" } ) );
    EXPECT_EQ( capture.count( "w" ), 1u );
    EXPECT_TRUE( capture.contains( "ror" ) );
}

TEST( Logger, capture_restores_previous_sink_and_level )
{
    // Sets a known level, because the capture must bring back exactly this one.
    quarn::Logger::set_level( LEVEL::info );
    std::vector< std::string > outer;
    quarn::Logger::set_sink( [&outer]( LEVEL, std::string_view message )
                             { outer.emplace_back( message ); } );
    {
        quarn::detail::LoggerCapture capture;
        EXPECT_EQ( quarn::Logger::level(), LEVEL::trace );
        quarn::Logger::debug( "inner" );
        EXPECT_EQ( capture.count( "inner" ), 1u );
    }
    EXPECT_EQ( quarn::Logger::level(), LEVEL::info );
    quarn::Logger::info( "outer" );
    // Removes the sink before outer, which it refers to, goes out of scope.
    quarn::Logger::set_sink( nullptr );
    EXPECT_EQ( outer, std::vector< std::string >{ "outer" } );
}

TEST( Logger, debug_macro_names_the_expression )
{
    quarn::detail::LoggerCapture capture;
    const int count{ 4 };
    const quarn::MeshImpl impl{ "KernovaTetrahedralSolid3D" };
    const quarn::uuid id{ "01234567-89ab-cdef-0123-456789abcdef" };
    QUARN_DEBUG( count );
    QUARN_DEBUG( impl );
    QUARN_DEBUG( id );
    // The macro turns its argument into source text, so the quotes of a literal show on the left
    // side only.
    QUARN_DEBUG( "2D" );
    EXPECT_EQ(
      capture.messages( LEVEL::debug ),
      ( std::vector< std::string >{ "count = 4",
                                    "impl = KernovaTetrahedralSolid3D",
                                    "id = 01234567-89ab-cdef-0123-456789abcdef",
                                    "\"2D\" = 2D" } ) );
}

TEST( Logger, concurrent_lines_are_whole )
{
    quarn::detail::LoggerCapture capture;
    std::vector< std::thread > threads;
    for ( int t = 0; t < 4; t++ )
    {
        threads.emplace_back(
          [t]
          {
              for ( int i = 0; i < 200; i++ )
              {
                  quarn::Logger::info( "thread ", t, " line ", i );
              }
          } );
    }
    for ( auto& thread : threads )
    {
        // Joined before reading, so all 4 * 200 = 800 lines are in and no thread logs once the
        // capture ends.
        thread.join();
    }
    EXPECT_EQ( capture.lines().size(), 800u );
    EXPECT_EQ( capture.count( "thread 3 line 199" ), 1u );
}
