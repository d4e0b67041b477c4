#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quarn::explicit_testing
{
    /// Runs its scope in a fresh empty working directory of its own, removed
    /// at the end; tells whether the directory is still empty.
    class ScratchDirectory
    {
    public:
        ScratchDirectory() : previous_{ std::filesystem::current_path() }
        {
            std::string pattern = ( std::filesystem::temp_directory_path() /
                                    "explicit_test_XXXXXX" )
                                    .string();
            directory_ = mkdtemp( pattern.data() );
            std::filesystem::current_path( directory_ );
        }

        ScratchDirectory( const ScratchDirectory& ) = delete;
        ScratchDirectory& operator=( const ScratchDirectory& ) = delete;

        ~ScratchDirectory()
        {
            std::filesystem::current_path( previous_ );
            std::filesystem::remove_all( directory_ );
        }

        [[nodiscard]] bool is_empty() const
        {
            return std::filesystem::is_empty( directory_ );
        }

    private:
        std::filesystem::path previous_;
        std::filesystem::path directory_;
    };
} // namespace quarn::explicit_testing
