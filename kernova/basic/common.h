/*
 * Index types and numeric tolerances shared by the library.
 */
#pragma once

#include <cstdint>

namespace quarn
{
    using index_t = std::uint32_t;
    using local_index_t = std::uint8_t;
    using signed_index_t = std::int32_t;

    // Largest index_t value, so usable indices stop at 4294967294.
    inline constexpr index_t NO_ID = 4294967295u;
    inline constexpr local_index_t NO_LID = 255u;

    inline constexpr double GLOBAL_EPSILON = 1e-6;
    // Square of GLOBAL_EPSILON, for comparing squared lengths.
    inline constexpr double GLOBAL_EPSILON2 = 1e-12;
    inline constexpr double DIVISION_EPSILON = 1e-30;
} // namespace quarn
