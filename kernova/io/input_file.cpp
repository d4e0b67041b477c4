/*
 * Turns a file name into an open stream, checking the kind of file first so that both a failed
 * check and a failed open end in the same exception.
 */
#include <filesystem>
#include <kernova/basic/exception.h>
#include <kernova/io/input_file.h>
#include <string>

namespace quarn::detail
{
    std::ifstream open_input_file( std::string_view function,
                                   std::string_view filename,
                                   std::ios::openmode mode )
    {
        const std::filesystem::path path{ std::string{ filename } };
        std::error_code error;
        // With the error_code overload a failed query returns false instead of throwing
        // filesystem_error.
        if ( std::filesystem::is_regular_file( path, error ) )
        {
            std::ifstream file{ path, mode };
            if ( file )
            {
                return file;
            }
        }
        throw KernovaException( "[", function, "] Cannot open file: ", filename );
    }
} // namespace quarn::detail
