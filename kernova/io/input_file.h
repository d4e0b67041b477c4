#pragma once

#include <fstream>
#include <string_view>

namespace quarn::detail
{
    /// Opens the file for reading when it is a regular file (or a link to
    /// one). Anything else (missing, a directory, a pipe, a device) raises
    /// KernovaException "[<function>] Cannot open file: <filename>" without
    /// being opened, so that a pipe cannot block the caller.
    std::ifstream open_input_file(
      std::string_view function,
      std::string_view filename,
      std::ios::openmode mode = std::ios::in );
} // namespace quarn::detail
