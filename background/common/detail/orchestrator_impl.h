#pragma once

// Definitions of Orchestrator<T>, included only by the files that
// instantiate it.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <background/common/orchestrator.h>
#include <deque>
#include <kernova/basic/exception.h>

namespace quarn
{
    namespace internal
    {
        template< typename T >
        class Orchestrator< T >::Impl
        {
            /// The current stamp of an element and the status of the
            /// element under that stamp. An entry reaches the status test
            /// only with its element's current stamp, so the statuses of
            /// older stamps are never read again: keeping the current one
            /// answers as a map of every (element, stamp) pair would, in
            /// one lookup.
            struct StampRecord
            {
                std::uint32_t stamp{ 0 };
                STAMP_STATUS status{ STAMP_STATUS::untried };
            };

            static constexpr std::uint64_t MAX_COUNT = 4294967295u;
            /// Visits allowed per element queued under a new stamp.
            static constexpr std::uint64_t VISITS_PER_QUEUED_ELEMENT = 16;
            static constexpr std::uint64_t MIN_VISIT_BUDGET = 10000;
            static constexpr std::size_t PREFETCH_DISTANCE = 8;

        public:
            void add_elements( absl::Span< const T > elements )
            {
                stamps_.reserve( stamps_.size() + elements.size() );
                for ( const auto& element : elements )
                {
                    push( { element, renew_stamp( element ) }, true );
                }
                visit_budget_ += VISITS_PER_QUEUED_ELEMENT * elements.size();
                const auto steps =
                  std::max< std::uint64_t >( 1000, 100 * queue_.size() );
                max_steps_ = static_cast< std::uint32_t >(
                  std::min( steps, MAX_COUNT ) );
            }

            void process_queue( Orchestrator& orchestrator )
            {
                while ( !queue_.empty() )
                {
                    if ( ++nb_visits_ >
                         std::max( visit_budget_, MIN_VISIT_BUDGET ) )
                    {
                        stop_on_limit( orchestrator,
                                       "Too many visits while orchestrating "
                                       "elements" );
                        return;
                    }
                    const std::uint64_t nb_entries = queue_.size();
                    // With no untried entry queued, the whole queue would be
                    // passed over before the retry pass begins at this same
                    // front entry: one walk of the queue per retry,
                    // quadratic in the number of refused elements. The
                    // retry pass begins at once instead.
                    retry_pass_ = nb_untried_entries_ == 0 ||
                                  nb_skipped_ >= nb_entries;
                    max_skipped_ = static_cast< std::uint32_t >(
                      std::min( orchestrator.double_skip_limit()
                                  ? 2 * nb_entries
                                  : nb_entries,
                                MAX_COUNT ) );
                    const auto front = queue_.front();
                    queue_.pop_front();
                    current_ = front.entry;
                    if ( front.untried )
                    {
                        nb_untried_entries_--;
                    }
                    // The stamp lookups of large queues miss the caches:
                    // start the one of a later visit now.
                    if ( queue_.size() > PREFETCH_DISTANCE )
                    {
                        stamps_.prefetch(
                          queue_[PREFETCH_DISTANCE].entry.element );
                    }
                    if ( !visit( orchestrator, *current_ ) )
                    {
                        return;
                    }
                }
            }

            bool retry_pass() const
            {
                return retry_pass_;
            }

            void count_visits( std::uint64_t nb_visits )
            {
                nb_visits_ += nb_visits;
            }

            const std::optional< ElementStamp >& current_entry() const
            {
                return current_;
            }

            std::vector< T > queued_elements() const
            {
                std::vector< T > elements;
                absl::flat_hash_set< T > listed;
                for ( const auto& queued : queue_ )
                {
                    const auto& entry = queued.entry;
                    const auto record = stamps_.find( entry.element );
                    if ( record != stamps_.end() &&
                         record->second.stamp == entry.stamp &&
                         listed.insert( entry.element ).second )
                    {
                        elements.push_back( entry.element );
                    }
                }
                return elements;
            }

        private:
            /// Returns false when the queue stops quietly at a limit.
            bool visit( Orchestrator& orchestrator, const ElementStamp& entry )
            {
                const auto record = stamps_.find( entry.element );
                if ( record == stamps_.end() )
                {
                    throw std::out_of_range(
                      "[Orchestrator::process_queue] Element without stamp" );
                }
                if ( record->second.stamp != entry.stamp )
                {
                    return true;
                }
                // Copied: the subclass's operations may queue elements.
                const auto status = record->second.status;
                if ( orchestrator.skip_element( entry ) )
                {
                    return true;
                }
                const auto processed =
                  retry_pass_ ? status == STAMP_STATUS::failed
                              : status == STAMP_STATUS::untried;
                if ( !processed )
                {
                    if ( ++nb_skipped_ > max_skipped_ )
                    {
                        return stop_on_limit(
                          orchestrator, "Too many skipped elements" );
                    }
                    push( entry, status == STAMP_STATUS::untried );
                    return true;
                }
                if ( nb_steps_ >= max_steps_ )
                {
                    return stop_on_limit( orchestrator,
                                          "Too many steps while orchestrating "
                                          "elements" );
                }
                auto result = orchestrator.process_element( entry );
                if ( result.success )
                {
                    nb_steps_++;
                    nb_skipped_ = 0;
                }
                else
                {
                    stamps_.at( entry.element ).status =
                      retry_pass_ ? STAMP_STATUS::failed_again
                                  : STAMP_STATUS::failed;
                    if ( ++nb_skipped_ > max_skipped_ )
                    {
                        return stop_on_limit(
                          orchestrator, "Too many skipped elements" );
                    }
                }
                for ( const auto& element : result.requeued_elements )
                {
                    const auto& record = stamps_.at( element );
                    push( { element, record.stamp },
                          record.status == STAMP_STATUS::untried );
                }
                for ( const auto& element : result.updated_elements )
                {
                    push( { element, renew_stamp( element ) }, true );
                }
                visit_budget_ +=
                  VISITS_PER_QUEUED_ELEMENT * result.updated_elements.size();
                return true;
            }

            /// Appends an entry of the element's current stamp; `untried`
            /// tells whether that stamp's status is untried.
            void push( const ElementStamp& entry, bool untried )
            {
                queue_.push_back( { entry, untried } );
                if ( untried )
                {
                    nb_untried_entries_++;
                }
            }

            std::uint32_t renew_stamp( const T& element )
            {
                const auto [record, inserted] = stamps_.try_emplace( element );
                if ( !inserted )
                {
                    record->second = { record->second.stamp + 1,
                                       STAMP_STATUS::untried };
                }
                return record->second.stamp;
            }

            static bool stop_on_limit( const Orchestrator& orchestrator,
                                       const char* message )
            {
                if ( orchestrator.stop_quietly_on_limit() )
                {
                    return false;
                }
                throw KernovaException(
                  "[Orchestrator::process_queue] ", message );
            }

        private:
            /// A queued entry, and whether it was pushed untried (its
            /// element's status may change after: the count of such entries
            /// only bounds the entries still processable outside the retry
            /// pass from above).
            struct QueuedEntry
            {
                ElementStamp entry;
                bool untried{ false };
            };

        private:
            std::deque< QueuedEntry > queue_;
            absl::flat_hash_map< T, StampRecord > stamps_;
            std::uint32_t nb_skipped_{ 0 };
            std::uint32_t nb_steps_{ 0 };
            std::uint32_t max_steps_{ 0 };
            bool retry_pass_{ false };
            std::uint64_t nb_untried_entries_{ 0 };
            std::uint32_t max_skipped_{ 0 };
            /// Visits made, and allowed: each element queued under a new
            /// stamp adds to the allowance, so that entries walked round the
            /// queue between rare successes cannot take time out of
            /// proportion with the elements queued.
            std::uint64_t nb_visits_{ 0 };
            std::uint64_t visit_budget_{ 0 };
            std::optional< ElementStamp > current_;
        };

        template< typename T >
        Orchestrator< T >::Orchestrator() : impl_{ std::make_unique< Impl >() }
        {
        }

        template< typename T >
        Orchestrator< T >::~Orchestrator() = default;

        template< typename T >
        void Orchestrator< T >::add_elements( absl::Span< const T > elements )
        {
            impl_->add_elements( elements );
        }

        template< typename T >
        void Orchestrator< T >::process_queue()
        {
            impl_->process_queue( *this );
        }

        template< typename T >
        bool Orchestrator< T >::retry_pass() const
        {
            return impl_->retry_pass();
        }

        template< typename T >
        void Orchestrator< T >::count_visits( std::uint64_t nb_visits )
        {
            impl_->count_visits( nb_visits );
        }

        template< typename T >
        auto Orchestrator< T >::current_entry() const
          -> const std::optional< ElementStamp >&
        {
            return impl_->current_entry();
        }

        template< typename T >
        std::vector< T > Orchestrator< T >::queued_elements() const
        {
            return impl_->queued_elements();
        }
    } // namespace internal
} // namespace quarn
