#include <background/common/orchestrator.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <numeric>
#include <vector>

namespace
{
    using quarn::index_t;
    using Base = quarn::internal::Orchestrator< index_t >;

    /// Processes every element successfully; every `requeue_period`-th
    /// success queues its element again under a new stamp.
    class TrivialOrchestrator : public Base
    {
    public:
        explicit TrivialOrchestrator( index_t requeue_period )
          : requeue_period_{ requeue_period }
        {
        }

    private:
        bool skip_element( const ElementStamp& /*unused*/ ) override
        {
            return false;
        }

        ProcessInfo process_element( const ElementStamp& entry ) override
        {
            ProcessInfo info;
            info.success = true;
            if ( requeue_period_ != 0 && ++count_ % requeue_period_ == 0 )
            {
                info.updated_elements.push_back( entry.element );
            }
            return info;
        }

        bool stop_quietly_on_limit() const override
        {
            return true;
        }

        bool double_skip_limit() const override
        {
            return false;
        }

        index_t requeue_period_;
        index_t count_{ 0 };
    };

    std::size_t allocated_bytes()
    {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    /// Argument: number of queued elements. Every tenth success queues its
    /// element again, so that stale entries and new stamps are part of the
    /// work.
    void BM_OrchestratorVisits( benchmark::State& state )
    {
        const auto nb_elements = static_cast< index_t >( state.range( 0 ) );
        std::vector< index_t > elements( nb_elements );
        std::iota( elements.begin(), elements.end(), 0 );
        std::int64_t nb_visits{ 0 };
        double bytes_per_entry{ 0 };
        for ( auto _ : state )
        {
            const auto before = allocated_bytes();
            TrivialOrchestrator orchestrator{ 10 };
            orchestrator.add_elements( elements );
            const auto queued = allocated_bytes() - before;
            orchestrator.process_queue();
            // Entries ever queued: the elements and one requeue per ten
            // visits; the peak of memory is reached before the queue drains.
            const auto nb_entries = nb_elements + nb_elements / 9;
            bytes_per_entry = static_cast< double >( std::max(
                                queued, allocated_bytes() - before ) ) /
                              nb_entries;
            nb_visits += nb_entries;
        }
        state.SetItemsProcessed( nb_visits );
        state.counters["bytes_per_entry"] = bytes_per_entry;
    }
    BENCHMARK( BM_OrchestratorVisits )
      ->Arg( 100000 )
      ->Arg( 1000000 )
      ->Unit( benchmark::kMillisecond );
} // namespace
