#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

/// File helpers shared by the input/output tests.
namespace quarn::testing_files
{
    /// A path in the test temporary folder.
    inline std::string temporary_file( const std::string& name )
    {
        return ( std::filesystem::path{ ::testing::TempDir() } / name )
          .string();
    }

    inline std::string read_bytes( const std::string& filename )
    {
        std::ifstream file{ filename, std::ios::binary };
        return { std::istreambuf_iterator< char >{ file }, {} };
    }

    inline void write_bytes( const std::string& filename,
                             const std::string& bytes )
    {
        std::ofstream file{ filename, std::ios::binary | std::ios::trunc };
        file.write( bytes.data(),
                    static_cast< std::streamsize >( bytes.size() ) );
    }
} // namespace quarn::testing_files
