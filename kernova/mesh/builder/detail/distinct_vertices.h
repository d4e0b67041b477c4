#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <string_view>

namespace quarn::detail
{
    /// Raises KernovaException "[<where>] Vertex <v> is repeated" when a
    /// vertex appears twice in the element's list.
    void check_distinct_vertices( absl::Span< const index_t > vertices,
                                  std::string_view where );
} // namespace quarn::detail
