#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    /// Raises KernovaException "[Repair::line_part] At least 2 edges around
    /// vertex (<nb_edges>)": a walk along a line met a vertex where the line
    /// branches.
    [[noreturn]] void construct_line_part_vertex_exception( index_t nb_edges );
} // namespace quarn
