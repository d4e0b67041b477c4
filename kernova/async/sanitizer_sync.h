#pragma once

// oneTBB is not built with ThreadSanitizer, which cannot see the ordering
// the pool gives (a submission before its task, a task before the wait that
// joins it): the pool states it on a synchronisation address. Nothing in
// other builds.
#if defined( __SANITIZE_THREAD__ )
extern "C" void __tsan_acquire( void* address );
extern "C" void __tsan_release( void* address );
#endif

namespace quarn::async::detail
{
    /// What the calling thread did so far happens before what a thread does
    /// after its next sync_after on the same address.
    inline void sync_before( [[maybe_unused]] const void* address )
    {
#if defined( __SANITIZE_THREAD__ )
        __tsan_release( const_cast< void* >( address ) );
#endif
    }

    inline void sync_after( [[maybe_unused]] const void* address )
    {
#if defined( __SANITIZE_THREAD__ )
        __tsan_acquire( const_cast< void* >( address ) );
#endif
    }
} // namespace quarn::async::detail
