#pragma once

// Definitions of Orchestrator<T>, included only by the files that
// instantiate it.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <background/common/detail/paged_records.h>
#include <background/common/orchestrator.h>
#include <deque>
#include <kernova/basic/exception.h>
#include <type_traits>
#include <vector>

namespace quarn
{
    namespace internal
    {
        namespace detail
        {
            /// Records keyed by element, in a hash map.
            template< typename T, typename Record >
            class HashedOrchestratorRecords
            {
            public:
                Record* find( const T& element )
                {
                    const auto found = records_.find( element );
                    return found == records_.end() ? nullptr : &found->second;
                }

                const Record* find( const T& element ) const
                {
                    const auto found = records_.find( element );
                    return found == records_.end() ? nullptr : &found->second;
                }

                /// The element's record, default-made when it had none, and
                /// whether it was made.
                std::pair< Record*, bool > find_or_make( const T& element )
                {
                    const auto [found, inserted] =
                      records_.try_emplace( element );
                    return { &found->second, inserted };
                }


                void prefetch( const T& element ) const
                {
                    records_.prefetch( element );
                }

                void reserve_more( std::size_t size )
                {
                    records_.reserve( records_.size() + size );
                }

            private:
                absl::flat_hash_map< T, Record > records_;
            };

            template< typename T, typename Record >
            using OrchestratorRecords =
              std::conditional_t< std::is_same_v< T, index_t >,
                                  PagedRecords< Record >,
                                  HashedOrchestratorRecords< T, Record > >;
        } // namespace detail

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
                /// The last place of the element in the updated elements of
                /// the result being queued, once they are walked from the
                /// back (a place of an earlier list until then).
                std::uint32_t last_listed{ 0 };
            };

            static constexpr std::uint64_t MAX_COUNT = 4294967295u;
            /// Visits allowed per element queued under a new stamp.
            static constexpr std::uint64_t VISITS_PER_QUEUED_ELEMENT = 16;
            static constexpr std::uint64_t MIN_VISIT_BUDGET = 10000;
            static constexpr std::size_t PREFETCH_DISTANCE = 8;

        public:
            void add_elements( absl::Span< const T > elements )
            {
                if constexpr ( !std::is_same_v< T, index_t > )
                {
                    stamps_.reserve_more( elements.size() );
                }
                for ( const auto& element : elements )
                {
                    push( { element, renew_stamp( element ).stamp } );
                }
                visit_budget_ += VISITS_PER_QUEUED_ELEMENT * elements.size();
                const auto steps =
                  std::max< std::uint64_t >( 1000, 100 * queue_length() );
                max_steps_ = static_cast< std::uint32_t >(
                  std::min( steps, MAX_COUNT ) );
            }

            void process_queue( Orchestrator& orchestrator )
            {
                while ( !queue_.empty() )
                {
                    if ( !pass_merged_entries( orchestrator ) )
                    {
                        return;
                    }
                    if ( ++nb_visits_ >
                         std::max( visit_budget_, MIN_VISIT_BUDGET ) )
                    {
                        stop_on_limit( orchestrator,
                                       "Too many visits while orchestrating "
                                       "elements" );
                        return;
                    }
                    const std::uint64_t nb_entries = queue_length();
                    retry_pass_ = nb_skipped_ >= nb_entries;
                    max_skipped_ = static_cast< std::uint32_t >(
                      std::min( orchestrator.double_skip_limit()
                                  ? 2 * nb_entries
                                  : nb_entries,
                                MAX_COUNT ) );
                    current_ = queue_.front().entry;
                    queue_.pop_front();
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
                    const auto* record = stamps_.find( entry.element );
                    if ( record && record->stamp == entry.stamp &&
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
                const auto* record = stamps_.find( entry.element );
                if ( !record )
                {
                    throw std::out_of_range(
                      "[Orchestrator::process_queue] Element without stamp" );
                }
                if ( record->stamp != entry.stamp )
                {
                    return true;
                }
                // Copied: the subclass's operations may queue elements.
                const auto status = record->status;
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
                    push( entry );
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
                    record_of( entry.element ).status =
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
                    push( { element, record_of( element ).stamp } );
                }
                push_updated( result.updated_elements );
                visit_budget_ +=
                  VISITS_PER_QUEUED_ELEMENT * result.updated_elements.size();
                return true;
            }

            /// Appends an entry of the element's current stamp, after
            /// `nb_merged` entries already stale.
            void push( const ElementStamp& entry, std::uint32_t nb_merged = 0 )
            {
                queue_.push_back( { entry, nb_merged } );
                nb_merged_entries_ += nb_merged;
            }

            /// Queues each element under a new stamp, in order. An index
            /// element listed again later in the same list makes its earlier
            /// entry stale at once: that entry is only counted, merged into
            /// the next entry kept (other elements, whose records are
            /// hashed, are queued one entry each, as a second lookup per
            /// element would cost more than the stale entries).
            void push_updated( const std::vector< T >& elements )
            {
                if constexpr ( !std::is_same_v< T, index_t > )
                {
                    for ( const auto& element : elements )
                    {
                        push( { element, renew_stamp( element ).stamp } );
                    }
                    return;
                }
                // From the back, an element's first meeting is its last
                // place in the list: its record then points at a later place
                // holding it (a place left by an earlier list cannot: that
                // place was met before, and its record was pointed there).
                const auto nb_elements =
                  static_cast< std::uint32_t >( elements.size() );
                last_places_.assign( nb_elements, false );
                for ( auto i = nb_elements; i-- > 0; )
                {
                    auto& record = renew_stamp( elements[i] );
                    const auto later = record.last_listed;
                    if ( later > i && later < nb_elements &&
                         elements[later] == elements[i] )
                    {
                        continue;
                    }
                    record.last_listed = i;
                    last_places_[i] = true;
                }
                std::uint32_t nb_merged{ 0 };
                for ( std::uint32_t i = 0; i < nb_elements; i++ )
                {
                    if ( !last_places_[i] )
                    {
                        nb_merged++;
                        continue;
                    }
                    push( { elements[i], record_of( elements[i] ).stamp },
                          nb_merged );
                    nb_merged = 0;
                }
            }

            /// Visits the stale entries merged before the front entry, as
            /// process_queue would visit them: each counts as a visit
            /// (against the visit budget) and leaves the queue. Returns
            /// false when the queue stops quietly at the visit limit.
            bool pass_merged_entries( const Orchestrator& orchestrator )
            {
                auto& front = queue_.front();
                const std::uint64_t nb_merged = front.nb_merged_before;
                if ( nb_merged == 0 )
                {
                    return true;
                }
                const auto limit = std::max( visit_budget_, MIN_VISIT_BUDGET );
                if ( nb_visits_ + nb_merged > limit )
                {
                    nb_visits_ = limit + 1;
                    return stop_on_limit(
                      orchestrator,
                      "Too many visits while orchestrating elements" );
                }
                nb_visits_ += nb_merged;
                nb_merged_entries_ -= nb_merged;
                front.nb_merged_before = 0;
                return true;
            }

            /// The entries queued, merged ones included.
            std::uint64_t queue_length() const
            {
                return queue_.size() + nb_merged_entries_;
            }

            StampRecord& renew_stamp( const T& element )
            {
                const auto [record, made] = stamps_.find_or_make( element );
                if ( !made )
                {
                    record->stamp++;
                    record->status = STAMP_STATUS::untried;
                }
                return *record;
            }

            /// The record of a queued element.
            StampRecord& record_of( const T& element )
            {
                auto* record = stamps_.find( element );
                if ( !record )
                {
                    throw std::out_of_range(
                      "[Orchestrator::process_queue] Element without stamp" );
                }
                return *record;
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
            struct QueuedEntry
            {
                ElementStamp entry;
                /// Stale entries merged before this one (push_updated): they
                /// count in the queue length until this one reaches the
                /// front, as they would stand in the queue before it.
                std::uint32_t nb_merged_before{ 0 };
            };

        private:
            std::deque< QueuedEntry > queue_;
            detail::OrchestratorRecords< T, StampRecord > stamps_;
            std::uint32_t nb_skipped_{ 0 };
            std::uint32_t nb_steps_{ 0 };
            std::uint32_t max_steps_{ 0 };
            bool retry_pass_{ false };
            /// Stale entries merged into the queued ones.
            std::uint64_t nb_merged_entries_{ 0 };
            std::uint32_t max_skipped_{ 0 };
            /// Visits made, and allowed: each element queued under a new
            /// stamp adds to the allowance, so that entries walked round the
            /// queue between rare successes cannot take time out of
            /// proportion with the elements queued.
            std::uint64_t nb_visits_{ 0 };
            std::uint64_t visit_budget_{ 0 };
            std::optional< ElementStamp > current_;
            /// Scratch of push_updated: whether each place of the list is
            /// its element's last.
            std::vector< bool > last_places_;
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
