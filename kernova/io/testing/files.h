#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>
#include <system_error>
#include <string>

/// File helpers shared by the input/output tests.
namespace quarn::testing_files
{
    /// A fresh folder of its own in the system's temporary folder, removed
    /// with its content when destroyed.
    class TemporaryFolder
    {
    public:
        TemporaryFolder()
        {
            auto pattern = ( std::filesystem::temp_directory_path()
                             / "kernova_test_XXXXXX" )
                             .string();
            if ( ::mkdtemp( pattern.data() ) == nullptr )
            {
                throw std::runtime_error(
                  "Cannot create a temporary folder from " + pattern );
            }
            path_ = pattern;
        }

        TemporaryFolder( const TemporaryFolder& ) = delete;
        TemporaryFolder& operator=( const TemporaryFolder& ) = delete;

        ~TemporaryFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all( path_, ignored );
        }

        [[nodiscard]] std::string file( const std::string& name ) const
        {
            return ( path_ / name ).string();
        }

    private:
        std::filesystem::path path_;
    };

    /// A path in the temporary folder of this test run: a fresh folder, made
    /// on first use and removed when the run ends, so that runs at once never
    /// share a file.
    inline std::string temporary_file( const std::string& name )
    {
        static const TemporaryFolder folder;
        return folder.file( name );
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
