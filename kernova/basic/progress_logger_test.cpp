/*
 * Runs ProgressLogger under a log capture and checks its counts and its first and last lines. In
 * both tests an inner block ends the logger's life before the capture is read, because the
 * completion line comes from the destructor.
 */
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/basic/progress_logger.h>
#include <thread>
#include <vector>

namespace
{
    // The first line announces the start, the last one the completion.
    void expect_start_and_completion(
      const quarn::detail::LoggerCapture& capture,
      std::string_view started,
      std::string_view completed )
    {
        const auto lines = capture.messages( quarn::Logger::LEVEL::info );
        // Stops the helper here when lines are missing, since front() and back() need a non-empty
        // list.
        ASSERT_GE( lines.size(), 2u );
        EXPECT_EQ( lines.front(), started );
        // rfind from position 0 can match only at the start, so this is a prefix check: the
        // elapsed time that follows varies.
        EXPECT_EQ( lines.back().rfind( completed, 0 ), 0u ) << lines.back();
    }
} // namespace

TEST( ProgressLogger, counts_concurrently_and_reports_completion )
{
    quarn::detail::LoggerCapture capture;
    {
        quarn::ProgressLogger progress{ "Remeshing Surfaces", 0 };
        EXPECT_EQ( progress.increment_nb_steps(), 1u );
        EXPECT_EQ( progress.increment_nb_steps( 3999 ), 4000u );
        std::vector< std::thread > threads;
        // Four threads of 1000 increments make 4000; the increment after the joins must then
        // return 4001, which shows that no count was lost.
        for ( int t = 0; t < 4; t++ )
        {
            threads.emplace_back(
              [&progress]
              {
                  for ( int i = 0; i < 1000; i++ )
                  {
                      progress.increment();
                  }
              } );
        }
        for ( auto& thread : threads )
        {
            thread.join();
        }
        EXPECT_EQ( progress.increment(), 4001u );
    }
    expect_start_and_completion( capture,
                                 "Remeshing Surfaces started",
                                 "Remeshing Surfaces completed 4001/4000 in " );
}

TEST( ProgressLogger, empty_logger_and_title_ending_with_a_blank )
{
    quarn::detail::LoggerCapture capture;
    {
        quarn::ProgressLogger progress{ "Insertion of point set x: ", 0 };
    }
    EXPECT_EQ( capture.lines().size(), 2u );
    expect_start_and_completion(
      capture,
      "Insertion of point set x: started",
      "Insertion of point set x: completed 0/0 in " );
}
