#pragma once

namespace quarn::detail
{
    /// Gives the whole free pages that the C allocator keeps in its heaps
    /// back to the system (glibc; nothing elsewhere, nor under the address
    /// or thread sanitizer, whose allocator serves every allocation and
    /// leaves glibc's heaps unused). Threads that worked
    /// side by side each keep the pages of their last work free in heaps of
    /// their own, where no other thread's work can reuse them.
    void release_free_heap_pages();
} // namespace quarn::detail
