#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quarn::child_process_testing
{
    /// Runs `body` in a child process, for inputs that used to end the
    /// process or to run without end: the child must exit with no
    /// expectation failed (its failures are written to the error stream)
    /// within `seconds`, after which it is stopped.
    inline void expect_sound_in_child( const std::function< void() >& body,
                                       unsigned seconds = 60 )
    {
        GTEST_FLAG_SET( death_test_style, "threadsafe" );
        EXPECT_EXIT(
          {
              std::fflush( stdout );
              dup2( STDERR_FILENO, STDOUT_FILENO );
              alarm( seconds );
              body();
              std::exit( ::testing::Test::HasFailure() ? 1 : 0 );
          },
          ::testing::ExitedWithCode( 0 ),
          "" );
    }
} // namespace quarn::child_process_testing
