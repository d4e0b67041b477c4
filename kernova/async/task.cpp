#include <algorithm>
#include <kernova/async/sanitizer_sync.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

namespace quarn::async
{
    namespace detail
    {
        namespace
        {
            /// Submits a continuation deferred at registration time, so that
            /// the group's wait already counted it.
            class SubmitHook final : public CompletionHook
            {
            public:
                SubmitHook( tbb::isolated_task_group& group,
                            tbb::task_handle handle )
                  : group_( group )
                  , handle_( std::move( handle ) )
                {
                }

                void fire() noexcept override
                {
                    group_.run( std::move( handle_ ) );
                }

            private:
                tbb::isolated_task_group& group_;
                tbb::task_handle handle_;
            };

            /// Memory the pool's allocator hands out again out of
            /// ThreadSanitizer's sight: the end of an object there comes
            /// before the making of the next one (a base is made before
            /// the members and ended after them).
            struct RecycledAddress
            {
                RecycledAddress() noexcept
                {
                    sync_after( this );
                }

                RecycledAddress( const RecycledAddress& ) = delete;
                RecycledAddress& operator=( const RecycledAddress& ) = delete;

                ~RecycledAddress()
                {
                    sync_before( this );
                }
            };

            /// The state a submitted task holds. The pool copies its task
            /// out of ThreadSanitizer's sight: each copy states that its
            /// making comes before the run that starts with `get` (the
            /// last capture of the task, made after the others).
            class SubmittedState : RecycledAddress
            {
            public:
                explicit SubmittedState(
                  std::shared_ptr< TaskStateBase > state ) noexcept
                  : state_( std::move( state ) )
                {
                    sync_before( this );
                }

                SubmittedState( const SubmittedState& other ) noexcept
                  : RecycledAddress()
                  , state_( other.state_ )
                {
                    sync_before( this );
                }

                SubmittedState( SubmittedState&& other ) noexcept
                  : RecycledAddress()
                  , state_( std::move( other.state_ ) )
                {
                    sync_before( this );
                }

                SubmittedState& operator=( const SubmittedState& ) = delete;
                SubmittedState& operator=( SubmittedState&& ) = delete;
                ~SubmittedState() = default;

                TaskStateBase& get() const noexcept
                {
                    sync_after( this );
                    return *state_;
                }

            private:
                std::shared_ptr< TaskStateBase > state_;
            };

            class JoinState final : public TaskState< void >
            {
            public:
                explicit JoinState( std::size_t count )
                  : remaining_( count )
                {
                }

                void arrive() noexcept
                {
                    if ( remaining_.fetch_sub( 1, std::memory_order_acq_rel ) ==
                         1 )
                    {
                        complete();
                    }
                }

            private:
                std::atomic< std::size_t > remaining_;
            };

            class JoinHook final : public CompletionHook
            {
            public:
                explicit JoinHook( std::shared_ptr< JoinState > join )
                  : join_( std::move( join ) )
                {
                }

                void fire() noexcept override { join_->arrive(); }

            private:
                std::shared_ptr< JoinState > join_;
            };
        } // namespace

        TaskStateBase::~TaskStateBase() = default;

        void TaskStateBase::check_result( const char* caller ) const
        {
            if ( !is_ready() )
            {
                throw KernovaException( caller, " The task has not ended" );
            }
            if ( error_ )
            {
                std::rethrow_exception( error_ );
            }
        }

        void TaskStateBase::run() noexcept
        {
            try
            {
                execute();
            }
            catch ( ... )
            {
                error_ = std::current_exception();
            }
            release_body();
            complete();
        }

        void TaskStateBase::complete() noexcept
        {
            std::vector< std::unique_ptr< CompletionHook > > hooks;
            {
                std::lock_guard< std::mutex > lock( mutex_ );
                ready_.store( true, std::memory_order_release );
                hooks.swap( hooks_ );
            }
            sync_before( this );
            for ( auto& hook : hooks )
            {
                hook->fire();
            }
        }

        void TaskStateBase::add_hook( std::unique_ptr< CompletionHook > hook )
        {
            {
                std::lock_guard< std::mutex > lock( mutex_ );
                if ( !ready_.load( std::memory_order_relaxed ) )
                {
                    hooks_.push_back( std::move( hook ) );
                    return;
                }
            }
            hook->fire();
        }

        void throw_empty_task()
        {
            throw KernovaException( "[Task] Empty task handle" );
        }

        std::shared_ptr< TaskState< void > > join(
          absl::Span< TaskStateBase* const > predecessors )
        {
            // One extra count, released last, so that the join cannot end
            // while hooks are still being registered.
            auto state =
              std::make_shared< JoinState >( predecessors.size() + 1 );
            for ( auto* predecessor : predecessors )
            {
                predecessor->add_hook( std::make_unique< JoinHook >( state ) );
            }
            state->arrive();
            return state;
        }

        void isolate( void ( *call )( void* ), void* body )
        {
            tbb::this_task_arena::isolate( [call, body] { call( body ); } );
        }
    } // namespace detail

    /// The context is isolated: an enclosing algorithm that gets cancelled
    /// never skips a task of the group (each task must end to release its
    /// continuations). The group tags its tasks with its own isolation, so
    /// its wait only runs its tasks, whichever thread submitted them.
    struct TaskGroup::Impl
    {
        tbb::task_group_context context{
            tbb::task_group_context::isolated,
            tbb::task_group_context::concurrent_wait
        };
        tbb::isolated_task_group group{ context };
    };

    TaskGroup::TaskGroup()
      : impl_( std::make_unique< Impl >() )
    {
    }

    TaskGroup::~TaskGroup()
    {
        wait();
    }

    void TaskGroup::wait() noexcept
    {
        impl_->group.wait();
        detail::sync_after( impl_.get() );
    }

    void TaskGroup::submit( std::shared_ptr< detail::TaskStateBase > state )
    {
        impl_->group.run(
          [joined = impl_.get(),
           state = detail::SubmittedState{ std::move( state ) }]
          {
              state.get().run();
              detail::sync_before( joined );
          } );
    }

    void TaskGroup::submit_after(
      detail::TaskStateBase& predecessor,
      std::shared_ptr< detail::TaskStateBase > state )
    {
        // The predecessor's end (its hooks fire after it) comes before the
        // continuation's start.
        auto handle = impl_->group.defer(
          [joined = impl_.get(),
           before = &predecessor,
           state = detail::SubmittedState{ std::move( state ) }]
          {
              detail::sync_after( before );
              state.get().run();
              detail::sync_before( joined );
          } );
        predecessor.add_hook( std::make_unique< detail::SubmitHook >(
          impl_->group, std::move( handle ) ) );
    }

    index_t hardware_concurrency()
    {
        const auto arena = static_cast< std::size_t >(
          std::max( tbb::this_task_arena::max_concurrency(), 1 ) );
        const auto limit = tbb::global_control::active_value(
          tbb::global_control::max_allowed_parallelism );
        return static_cast< index_t >(
          std::max< std::size_t >( std::min( arena, limit ), 1 ) );
    }

    index_t default_grain( index_t n )
    {
        const auto pieces = std::uint64_t{ 8 } * hardware_concurrency();
        if ( n < pieces )
        {
            return 1;
        }
        return static_cast< index_t >(
          std::min< std::uint64_t >( n / pieces, 2048 ) );
    }
} // namespace quarn::async
