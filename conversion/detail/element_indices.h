#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <string_view>
#include <vector>

namespace quarn::detail
{
    /// Raises KernovaException "[where] <list> index <i> is out of range
    /// (<count> <elements>)" for the first index at or past count.
    void check_element_indices( std::string_view where,
                                std::string_view list,
                                absl::Span< const index_t > indices,
                                index_t count,
                                std::string_view elements );

    /// The indices ascending and without repeats (all below count).
    [[nodiscard]] std::vector< index_t > sorted_unique_indices(
      absl::Span< const index_t > indices, index_t count );
} // namespace quarn::detail
