#pragma once

#include <absl/types/span.h>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <kernova/basic/common.h>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

/// Task pool over the process-wide default arena.
///
/// A task stores its result or its exception; a failure never cancels another
/// task and never reaches the pool. Results are taken after a join, in the
/// caller's chosen order (get_in_order).
///
/// Groups are isolated: a thread waiting for a group only runs that group's
/// tasks (never an unrelated task that might take a lock the waiter holds).
/// Hence a group may depend, through then/when_all, on tasks of groups nested
/// inside its own tasks, but never on pending tasks of an enclosing group.
namespace quarn::async
{
    template< typename T >
    class Task;
    class TaskGroup;

    namespace detail
    {
        /// Work triggered by the end of a task (continuation submission,
        /// join countdown). Runs on the thread that ended the task.
        class CompletionHook
        {
        public:
            virtual ~CompletionHook() = default;
            virtual void fire() noexcept = 0;
        };

        /// Shared state of a task: status, stored exception, pending hooks.
        class TaskStateBase
        {
        public:
            TaskStateBase() = default;
            TaskStateBase( const TaskStateBase& ) = delete;
            TaskStateBase& operator=( const TaskStateBase& ) = delete;
            virtual ~TaskStateBase();

            bool is_ready() const noexcept
            {
                return ready_.load( std::memory_order_acquire );
            }

            bool has_failed() const noexcept
            {
                return is_ready() && error_ != nullptr;
            }

            /// Throws when the task has not ended, rethrows its failure.
            void check_result( const char* caller ) const;

            /// Runs the body, stores its result or exception, then ends.
            void run() noexcept;

            /// Ends the task and fires the hooks registered so far, in
            /// registration order.
            void complete() noexcept;

            /// Registers a hook, or fires it at once when the task has ended.
            void add_hook( std::unique_ptr< CompletionHook > hook );

        protected:
            virtual void execute() {}
            virtual void release_body() noexcept {}

        private:
            std::atomic< bool > ready_{ false };
            std::exception_ptr error_;
            std::mutex mutex_;
            std::vector< std::unique_ptr< CompletionHook > > hooks_;
        };

        template< typename T >
        class TaskState : public TaskStateBase
        {
        public:
            const T& value() const { return *value_; }

        protected:
            std::optional< T > value_;
        };

        template<>
        class TaskState< void > : public TaskStateBase
        {
        };

        template< typename T, typename F >
        class SpawnedState final : public TaskState< T >
        {
        public:
            template< typename G >
            explicit SpawnedState( G&& body )
              : body_( std::forward< G >( body ) )
            {
            }

        private:
            void execute() override
            {
                if constexpr ( std::is_void_v< T > )
                {
                    std::invoke( *body_ );
                }
                else
                {
                    this->value_.emplace( std::invoke( *body_ ) );
                }
            }

            void release_body() noexcept override { body_.reset(); }

            std::optional< F > body_;
        };

        template< typename T >
        struct ResultReference
        {
            using type = const T&;
        };

        template<>
        struct ResultReference< void >
        {
            using type = void;
        };

        template< typename F, typename... Args >
        using TaskResult =
          std::remove_cvref_t< std::invoke_result_t< F&, Args... > >;

        [[noreturn]] void throw_empty_task();

        /// A task ended when every given task has ended; it never fails.
        std::shared_ptr< TaskState< void > > join(
          absl::Span< TaskStateBase* const > predecessors );

        struct TaskAccess;
    } // namespace detail

    /// Copyable handle to the shared state of a task (T may be void).
    template< typename T >
    class Task
    {
    public:
        Task() = default;

        /// Ended, successfully or not.
        bool is_ready() const { return state().is_ready(); }

        bool has_failed() const { return state().has_failed(); }

        /// The result (a reference valid while a handle of the task lives),
        /// or the stored exception rethrown (on every call). Throws
        /// KernovaException when the task has not ended.
        typename detail::ResultReference< T >::type get() const
        {
            state().check_result( "[Task::get]" );
            if constexpr ( !std::is_void_v< T > )
            {
                return state_->value();
            }
        }

    private:
        friend class TaskGroup;
        friend struct detail::TaskAccess;

        explicit Task( std::shared_ptr< detail::TaskState< T > > state )
          : state_( std::move( state ) )
        {
        }

        detail::TaskState< T >& state() const
        {
            if ( !state_ )
            {
                detail::throw_empty_task();
            }
            return *state_;
        }

        std::shared_ptr< detail::TaskState< T > > state_;
    };

    namespace detail
    {
        struct TaskAccess
        {
            template< typename T >
            static TaskState< T >& state( const Task< T >& task )
            {
                return task.state();
            }

            template< typename T >
            static Task< T > make( std::shared_ptr< TaskState< T > > state )
            {
                return Task< T >{ std::move( state ) };
            }
        };

        template< typename T, typename P, typename F >
        class ContinuationState final : public TaskState< T >
        {
        public:
            template< typename G >
            ContinuationState( Task< P > predecessor, G&& body )
              : predecessor_( std::move( predecessor ) )
              , body_( std::forward< G >( body ) )
            {
            }

        private:
            void execute() override
            {
                const Task< P >& predecessor = predecessor_;
                if constexpr ( std::is_void_v< T > )
                {
                    std::invoke( *body_, predecessor );
                }
                else
                {
                    this->value_.emplace( std::invoke( *body_, predecessor ) );
                }
            }

            void release_body() noexcept override
            {
                body_.reset();
                predecessor_ = Task< P >{};
            }

            Task< P > predecessor_;
            std::optional< F > body_;
        };
    } // namespace detail

    /// Scope object owning the tasks it spawns; its destructor waits for them.
    /// spawn, then and when_all may also be called from the group's own tasks;
    /// only the owning thread waits.
    class TaskGroup
    {
    public:
        TaskGroup();
        TaskGroup( const TaskGroup& ) = delete;
        TaskGroup& operator=( const TaskGroup& ) = delete;
        ~TaskGroup();

        /// Runs f() on the pool.
        template< typename F >
        auto spawn( F&& f ) -> Task< detail::TaskResult< F > >
        {
            using T = detail::TaskResult< F >;
            auto state =
              std::make_shared< detail::SpawnedState< T, std::decay_t< F > > >(
                std::forward< F >( f ) );
            submit( state );
            return detail::TaskAccess::make< T >( std::move( state ) );
        }

        /// A task that ends when every given task has ended (at once for an
        /// empty list). It never fails: callers read each task themselves.
        template< typename T >
        Task< void > when_all( absl::Span< const Task< T > > tasks )
        {
            std::vector< detail::TaskStateBase* > states;
            states.reserve( tasks.size() );
            for ( const auto& task : tasks )
            {
                states.push_back( &detail::TaskAccess::state( task ) );
            }
            return detail::TaskAccess::make< void >( detail::join( states ) );
        }

        template< typename T >
        Task< void > when_all( const std::vector< Task< T > >& tasks )
        {
            return when_all( absl::MakeConstSpan( tasks ) );
        }

        /// Runs f(predecessor) on the pool once the predecessor has ended,
        /// whether it succeeded or failed. The group's wait covers it from
        /// this call on.
        template< typename T, typename F >
        auto then( const Task< T >& predecessor, F&& f )
          -> Task< detail::TaskResult< F, const Task< T >& > >
        {
            using U = detail::TaskResult< F, const Task< T >& >;
            auto& predecessor_state = detail::TaskAccess::state( predecessor );
            auto state = std::make_shared<
              detail::ContinuationState< U, T, std::decay_t< F > > >(
              predecessor, std::forward< F >( f ) );
            submit_after( predecessor_state, state );
            return detail::TaskAccess::make< U >( std::move( state ) );
        }

        /// Joins every task of the group, continuations included. Never
        /// throws: failures stay in their tasks. The calling thread runs tasks
        /// of this group meanwhile.
        void wait() noexcept;

    private:
        void submit( std::shared_ptr< detail::TaskStateBase > state );
        void submit_after( detail::TaskStateBase& predecessor,
                           std::shared_ptr< detail::TaskStateBase > state );

        struct Impl;
        std::unique_ptr< Impl > impl_;
    };

    namespace detail
    {
        /// Runs body() isolated: waits inside only run tasks started inside.
        void isolate( void ( *call )( void* ), void* body );
    } // namespace detail

    /// Isolated { TaskGroup group; body( group ); group.wait(); }. Every task
    /// has ended when this returns or throws; an exception of the body is
    /// rethrown after the wait. Failures of tasks stay in their tasks.
    template< typename Body >
    void run_group( Body&& body )
    {
        std::exception_ptr body_error;
        auto scope = [&body, &body_error]
        {
            TaskGroup group;
            try
            {
                std::invoke( body, group );
            }
            catch ( ... )
            {
                body_error = std::current_exception();
            }
            group.wait();
        };
        detail::isolate(
          []( void* scope_ptr )
          { ( *static_cast< decltype( scope )* >( scope_ptr ) )(); },
          &scope );
        if ( body_error )
        {
            std::rethrow_exception( body_error );
        }
    }

    /// Rethrows the failure of the first failed task by index. Throws
    /// KernovaException on a task that has not ended.
    template< typename T >
    void get_in_order( absl::Span< const Task< T > > tasks )
    {
        for ( const auto& task : tasks )
        {
            detail::TaskAccess::state( task ).check_result( "[get_in_order]" );
        }
    }

    template< typename T >
    void get_in_order( const std::vector< Task< T > >& tasks )
    {
        get_in_order( absl::MakeConstSpan( tasks ) );
    }

    /// Concurrency of the pool: the arena's, bounded by any active limit.
    index_t hardware_concurrency();

    /// Loop grain for n items: 1 when n < 8h, else min(n / (8h), 2048), h
    /// being hardware_concurrency().
    index_t default_grain( index_t n );
} // namespace quarn::async
