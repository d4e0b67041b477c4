#pragma once

#include <kernova/basic/common.h>
#include <kernova/mesh/core/mesh_handles.h>

namespace quarn::internal
{
    /// Where a line starts or ends in the output: the extremity on the input
    /// line and the output line vertex placed there.
    struct LineConstraint
    {
        EdgeVertex input_vertex;
        index_t output_vertex{ NO_ID };
    };
} // namespace quarn::internal
