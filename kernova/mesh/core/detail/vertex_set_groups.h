#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <algorithm>
#include <cstdint>
#include <kernova/basic/common.h>
#include <memory>
#include <numeric>
#include <vector>

namespace quarn::detail
{
    /// Groups the occurrences of vertex sets (the facets or the edges of
    /// every polyhedron, in order) by vertex set, without hashing: the
    /// occurrences are bucketed by their smallest vertex, then sorted within
    /// each bucket. Only the buckets are allocated (4 bytes per occurrence).
    ///
    /// `for_each_occurrence( visit )` calls visit( absl::Span< const index_t >
    /// vertices ) once per occurrence, always in the same order, which
    /// numbers the occurrences from 0; `occurrence_key( occurrence )` gives a
    /// key of the occurrence's vertex set, equal for equal sets among the
    /// occurrences sharing a smallest vertex, and ordered.
    /// `on_start( index_t nb_occurrences )` is called once they are counted;
    /// then `on_group( absl::Span< const index_t > occurrences )` receives
    /// each group's occurrences in increasing order (groups come in no
    /// particular order).
    template< typename ForEachOccurrence,
              typename OccurrenceKey,
              typename OnStart,
              typename OnGroup >
    void group_vertex_sets( index_t nb_vertices,
                            const ForEachOccurrence& for_each_occurrence,
                            const OccurrenceKey& occurrence_key,
                            const OnStart& on_start,
                            const OnGroup& on_group )
    {
        std::vector< index_t > starts( nb_vertices + 1, 0 );
        index_t nb_occurrences{ 0 };
        for_each_occurrence(
          [&]( absl::Span< const index_t > vertices )
          {
              starts[*std::min_element( vertices.begin(), vertices.end() ) +
                     1]++;
              nb_occurrences++;
          } );
        std::partial_sum( starts.begin(), starts.end(), starts.begin() );
        on_start( nb_occurrences );
        std::unique_ptr< index_t[] > occurrences{ new index_t[nb_occurrences] };
        {
            index_t occurrence{ 0 };
            for_each_occurrence(
              [&]( absl::Span< const index_t > vertices )
              {
                  const auto min =
                    *std::min_element( vertices.begin(), vertices.end() );
                  occurrences[starts[min]++] = occurrence++;
              } );
            // Each start moved to the next bucket's start: shift back.
            for ( auto v = nb_vertices; v > 0; v-- )
            {
                starts[v] = starts[v - 1];
            }
            starts[0] = 0;
        }

        using Key = decltype( occurrence_key( index_t{ 0 } ) );
        std::vector< std::pair< Key, index_t > > bucket;
        std::vector< index_t > group;
        for ( index_t v = 0; v < nb_vertices; v++ )
        {
            bucket.resize( starts[v + 1] - starts[v] );
            for ( auto i = starts[v]; i < starts[v + 1]; i++ )
            {
                auto& [key, occurrence] = bucket[i - starts[v]];
                occurrence = occurrences[i];
                key = occurrence_key( occurrence );
            }
            std::sort( bucket.begin(), bucket.end() );
            for ( std::size_t begin = 0; begin < bucket.size(); )
            {
                group.clear();
                auto end = begin;
                while ( end < bucket.size() &&
                        bucket[end].first == bucket[begin].first )
                {
                    group.push_back( bucket[end].second );
                    end++;
                }
                on_group( absl::MakeConstSpan( group ) );
                begin = end;
            }
        }
    }

    /// Group sizes recorded at each group's first occurrence, one byte per
    /// occurrence (0 elsewhere); sizes above 254 are kept aside.
    class GroupSizes
    {
    public:
        void start( index_t nb_occurrences )
        {
            sizes_.assign( nb_occurrences, 0 );
        }

        void record( absl::Span< const index_t > occurrences )
        {
            const auto first = occurrences.front();
            nb_groups_++;
            if ( occurrences.size() < LARGE )
            {
                sizes_[first] =
                  static_cast< std::uint8_t >( occurrences.size() );
                return;
            }
            sizes_[first] = LARGE;
            large_sizes_.emplace(
              first, static_cast< index_t >( occurrences.size() ) );
        }

        /// 0 unless the occurrence is its group's first.
        index_t size( index_t occurrence ) const
        {
            const auto size = sizes_[occurrence];
            return size == LARGE ? large_sizes_.at( occurrence ) : size;
        }

        index_t nb_groups() const { return nb_groups_; }

    private:
        static constexpr std::uint8_t LARGE{ 255 };
        std::vector< std::uint8_t > sizes_;
        absl::flat_hash_map< index_t, index_t > large_sizes_;
        index_t nb_groups_{ 0 };
    };

    /// Numbers the facets (or edges) of every polyhedron in order, given each
    /// polyhedron's count, and finds the polyhedron of a number.
    class PolyhedronElementNumbering
    {
    public:
        template< typename Count >
        PolyhedronElementNumbering( index_t nb_polyhedra, const Count& count )
        {
            starts_.resize( nb_polyhedra + 1, 0 );
            for ( index_t p = 0; p < nb_polyhedra; p++ )
            {
                starts_[p + 1] = starts_[p] + count( p );
            }
            if ( nb_polyhedra > 0 &&
                 starts_.back() == nb_polyhedra * starts_[1] )
            {
                uniform_ = starts_[1];
                for ( index_t p = 0; p < nb_polyhedra && uniform_ != 0; p++ )
                {
                    uniform_ =
                      starts_[p + 1] - starts_[p] == uniform_ ? uniform_ : 0;
                }
            }
            if ( uniform_ != 0 )
            {
                starts_.clear();
                starts_.shrink_to_fit();
            }
        }

        /// {polyhedron, local element}.
        std::pair< index_t, local_index_t > element( index_t number ) const
        {
            if ( uniform_ != 0 )
            {
                return { number / uniform_,
                         static_cast< local_index_t >( number % uniform_ ) };
            }
            const auto polyhedron = static_cast< index_t >(
              std::upper_bound( starts_.begin(), starts_.end(), number ) -
              starts_.begin() - 1 );
            return { polyhedron,
                     static_cast< local_index_t >( number -
                                                   starts_[polyhedron] ) };
        }

    private:
        std::vector< index_t > starts_;
        index_t uniform_{ 0 };
    };
} // namespace quarn::detail
