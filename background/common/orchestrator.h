#pragma once

#include <absl/hash/hash.h>
#include <absl/types/span.h>
#include <cstdint>
#include <kernova/basic/common.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quarn
{
    namespace internal
    {
        /// A work queue of mesh elements that edits may destroy, modify or
        /// create while it runs. Subclasses say whether an element is to be
        /// skipped and how it is processed; the queue decides the order of
        /// the visits, drops stale entries, retries refused elements once
        /// and stops at its limits.
        ///
        /// Each queued entry carries the element's stamp at queueing time;
        /// giving an element a new stamp makes its older entries stale. An
        /// element refused under a stamp cycles to the back of the queue,
        /// and each such pass-over counts as a skipped visit. Before each
        /// visit, the retry pass is on while the consecutive failed or
        /// passed-over visits are at least the queue length (its entries,
        /// stale ones included while queued): the retry pass tries each
        /// element refused once a second time (elements never tried are
        /// then passed over), until a success ends the pass.
        ///
        /// Limits: the step limit is max(1000, 100 x queued entries)
        /// successful processings (saturated at 4294967295), tested before
        /// each processing; the skip limit is reached after more
        /// consecutive failed or passed-over visits than the queue length
        /// (twice it when double_skip_limit() answers true); the visit
        /// budget is reached when the visits (every entry taken from the
        /// queue, and what processings count through count_visits) exceed
        /// max(10000, 16 x elements queued under a new stamp), tested
        /// before each visit. At a limit, process_queue() returns when
        /// stop_quietly_on_limit() answers true, and raises
        /// KernovaException "[Orchestrator::process_queue] Too many steps
        /// while orchestrating elements", "[...] Too many skipped elements"
        /// or "[...] Too many visits while orchestrating elements"
        /// otherwise. An emptied queue always returns.
        ///
        /// T must be hashable (absl) and equality comparable. One thread at
        /// a time.
        template< typename T >
        class Orchestrator
        {
        public:
            struct ElementStamp
            {
                friend bool operator==( const ElementStamp&,
                                        const ElementStamp& ) = default;

                template< typename H >
                friend H AbslHashValue( H h, const ElementStamp& value )
                {
                    return H::combine(
                      std::move( h ), value.element, value.stamp );
                }

                T element;
                std::uint32_t stamp{ 0 };
            };

            /// Fate of one element under one stamp.
            enum struct STAMP_STATUS : std::uint32_t
            {
                untried = 0,
                /// Refused outside the retry pass.
                failed = 1,
                /// Refused during the retry pass.
                failed_again = 2
            };

            struct ProcessInfo
            {
                /// Whether the element was processed (the mesh was edited).
                bool success{ false };
                /// Queued again under their current stamp; each must have
                /// been queued before.
                std::vector< T > requeued_elements;
                /// Queued under a new stamp: a fresh first try.
                std::vector< T > updated_elements;
            };

        public:
            virtual ~Orchestrator();

            Orchestrator( const Orchestrator& ) = delete;
            Orchestrator& operator=( const Orchestrator& ) = delete;

            /// Queues each element in order under a new stamp (0 the first
            /// time, else its stamp + 1), then resets the step limit from
            /// the queue length.
            void add_elements( absl::Span< const T > elements );

            /// Visits the queue until it is empty or a limit is reached.
            /// Exceptions of the subclass's operations propagate; the edits
            /// made so far stay.
            void process_queue();

        protected:
            Orchestrator();

            /// True while the queue retries elements refused once.
            bool retry_pass() const;

            /// The entry of the current or last visit (kept until the next
            /// visit begins, also after an exception); empty before the
            /// first visit. An entry of an index element that a later
            /// element of the same updated_elements list made stale is
            /// counted as a visit without becoming the current entry.
            const std::optional< ElementStamp >& current_entry() const;

            /// The elements of the queued entries that hold their element's
            /// current stamp, front to back, each once: what the queue would
            /// still process (the entry being visited has left the queue).
            std::vector< T > queued_elements() const;

            /// Counts elements that a processing examined instead of
            /// queueing them as visits, against the visit budget.
            void count_visits( std::uint64_t nb_visits );

        private:
            /// True when the element is not to be processed now; the entry
            /// is dropped without counting as passed over.
            virtual bool skip_element( const ElementStamp& element ) = 0;

            virtual ProcessInfo process_element(
              const ElementStamp& element ) = 0;

            /// At a limit: true returns normally, false raises.
            virtual bool stop_quietly_on_limit() const = 0;

            /// True makes the skip limit twice the queue length.
            virtual bool double_skip_limit() const = 0;

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };

        extern template class Orchestrator< index_t >;
    } // namespace internal
} // namespace quarn
