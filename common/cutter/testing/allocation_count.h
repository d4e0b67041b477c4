#pragma once

#include <cstdint>

/// Counting of the allocations made through operator new, for the
/// benchmarks (the counting operators are defined once in the benchmark
/// executable).
namespace quarn::cutter_testing
{
    /// Net bytes allocated on one thread while counting, and their peak.
    struct AllocationCount
    {
        bool counting{ false };
        std::int64_t live{ 0 };
        std::int64_t peak{ 0 };
    };

    /// The count of the calling thread.
    AllocationCount& allocation_count();
} // namespace quarn::cutter_testing
