#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/basic/progress_logger.h>
#include <thread>
#include <vector>

TEST( ProgressLogger, counts_concurrently_and_reports_completion )
{
    quarn::detail::LoggerCapture capture;
    {
        quarn::ProgressLogger progress{ "Remeshing Surfaces", 0 };
        EXPECT_EQ( progress.increment_nb_steps(), 1u );
        EXPECT_EQ( progress.increment_nb_steps( 3999 ), 4000u );
        std::vector< std::thread > threads;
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
    const auto lines = capture.messages( quarn::Logger::LEVEL::info );
    ASSERT_GE( lines.size(), 2u );
    EXPECT_EQ( lines.front(), "Remeshing Surfaces started" );
    EXPECT_EQ(
      lines.back().rfind( "Remeshing Surfaces completed 4001/4000 in ", 0 ),
      0u )
      << lines.back();
}

TEST( ProgressLogger, empty_logger_and_title_ending_with_a_blank )
{
    quarn::detail::LoggerCapture capture;
    {
        quarn::ProgressLogger progress{ "Insertion of point set x: ", 0 };
    }
    const auto lines = capture.messages( quarn::Logger::LEVEL::info );
    ASSERT_EQ( lines.size(), 2u );
    EXPECT_EQ( lines.front(), "Insertion of point set x: started" );
    EXPECT_EQ(
      lines.back().rfind( "Insertion of point set x: completed 0/0 in ", 0 ),
      0u )
      << lines.back();
}
