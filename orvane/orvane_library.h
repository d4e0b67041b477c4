#pragma once

#include <kernova/basic/library.h>

namespace quarn_orvane
{
    /// Blocks below this size come from the C allocator's heaps once the
    /// library is initialised (glibc).
    inline constexpr int ORVANE_MMAP_THRESHOLD{ 32 << 20 };
    /// Free memory kept at the top of a heap of the C allocator (glibc).
    inline constexpr int ORVANE_TRIM_THRESHOLD{ 64 << 20 };

    /// The product's top module: initialising it brings up every module the
    /// mesher needs. Under glibc it also sets the process's allocator to
    /// serve blocks below ORVANE_MMAP_THRESHOLD from its heaps and to keep up
    /// to ORVANE_TRIM_THRESHOLD free at a heap's top (the allocator's own
    /// state once a large block was freed), unless the process was started
    /// with allocator settings of its own (MALLOC_MMAP_THRESHOLD_,
    /// MALLOC_TRIM_THRESHOLD_ or glibc.malloc tunables in GLIBC_TUNABLES):
    /// the first build no longer maps each growing mesh array afresh.
    class QuarnOrvaneLibrary : public quarn::Library
    {
    public:
        static void initialize()
        {
            quarn::detail::initialize_library< QuarnOrvaneLibrary >(
              "QuarnOrvane" );
        }

    private:
        void do_initialize() override;
    };
} // namespace quarn_orvane
