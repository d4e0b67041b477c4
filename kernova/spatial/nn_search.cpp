#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/spatial/nn_search.h>

namespace
{
    /// Ranges of at most this many points are scanned linearly.
    constexpr quarn::index_t LEAF_SIZE = 8;

    /// Relative slack of the pruning tests, far above their rounding.
    constexpr double PRUNING_SLACK = 1e-9;

    struct Candidate
    {
        double distance2;
        double distance;
        quarn::index_t index;
    };

    /// Strict order of candidates: closer first (by the rounded Euclidean
    /// distance), then lower index.
    bool closer( const Candidate& a, const Candidate& b )
    {
        return a.distance < b.distance ||
               ( a.distance == b.distance && a.index < b.index );
    }

    template< typename Candidates >
    std::vector< quarn::index_t > indices_of( const Candidates& candidates )
    {
        std::vector< quarn::index_t > result;
        result.reserve( candidates.size() );
        for ( const auto& candidate : candidates )
        {
            result.push_back( candidate.index );
        }
        return result;
    }

    template< quarn::index_t dimension >
    void check_finite( const quarn::Point< dimension >& point,
                       const char* caller )
    {
        for ( quarn::local_index_t axis = 0; axis < dimension; axis++ )
        {
            if ( !std::isfinite( point.value( axis ) ) )
            {
                throw quarn::KernovaException(
                  "[NNSearch::",
                  caller,
                  "] Point coordinates must be finite, got ",
                  point.string() );
            }
        }
    }
} // namespace

namespace quarn
{
    /// Implicit k-d tree: the range [begin, end) of the tree-ordered points
    /// splits at mid = begin + (end - begin) / 2 on axis axes_[mid] at value
    /// splits_[mid]; the points of [begin, mid) are <= that value, those of
    /// [mid, end) are >= it. Queries keep the squared distance from the
    /// query to the current region, updated axis by axis.
    template< index_t dimension >
    class NNSearch< dimension >::Impl
    {
        using Offsets = std::array< double, dimension >;

        struct Entry
        {
            Point< dimension > point;
            index_t index;
        };

    public:
        explicit Impl( std::vector< Point< dimension > > points )
          : points_( std::move( points ) )
        {
            if ( points_.size() >= NO_ID )
            {
                throw KernovaException( "[NNSearch] Too many points: ",
                                        points_.size() );
            }
            std::vector< Entry > entries;
            entries.reserve( points_.size() );
            for ( const auto& point : points_ )
            {
                check_finite( point, "NNSearch" );
                entries.push_back(
                  { point, static_cast< index_t >( entries.size() ) } );
            }
            axes_.resize( points_.size() );
            splits_.resize( points_.size() );
            build( entries, 0, nb_points() );
            tree_points_.reserve( entries.size() );
            tree_indices_.reserve( entries.size() );
            for ( const auto& entry : entries )
            {
                tree_points_.push_back( entry.point );
                tree_indices_.push_back( entry.index );
            }
        }

        index_t nb_points() const
        {
            return static_cast< index_t >( points_.size() );
        }

        const Point< dimension >& point( index_t index ) const
        {
            if ( index >= nb_points() )
            {
                throw KernovaException( "[NNSearch::point] Index ",
                                        index,
                                        " is out of range (",
                                        nb_points(),
                                        " points)" );
            }
            return points_[index];
        }

        template< typename Heap >
        void k_nearest( const Point< dimension >& query,
                        index_t k,
                        Heap& heap ) const
        {
            if ( k == 0 )
            {
                return;
            }
            Offsets offsets{};
            k_nearest( query, k, 0, nb_points(), offsets, 0., heap );
        }

        void within( const Point< dimension >& query,
                     double radius,
                     std::vector< Candidate >& result ) const
        {
            if ( !( radius >= 0 ) )
            {
                return;
            }
            Offsets offsets{};
            within( query,
                    radius,
                    radius * radius * ( 1 + PRUNING_SLACK ),
                    0,
                    nb_points(),
                    offsets,
                    0.,
                    result );
        }

    private:
        double distance2( const Point< dimension >& query, index_t at ) const
        {
            double result{ 0 };
            const auto& point = tree_points_[at];
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                const auto delta = point.value( axis ) - query.value( axis );
                result += delta * delta;
            }
            return result;
        }

        void build( std::vector< Entry >& entries, index_t begin, index_t end )
        {
            if ( end - begin <= LEAF_SIZE )
            {
                return;
            }
            Point< dimension > low = entries[begin].point;
            Point< dimension > high = low;
            for ( auto at = begin + 1; at < end; at++ )
            {
                for ( local_index_t axis = 0; axis < dimension; axis++ )
                {
                    const auto value = entries[at].point.value( axis );
                    low.set_value( axis, std::min( low.value( axis ), value ) );
                    high.set_value( axis,
                                    std::max( high.value( axis ), value ) );
                }
            }
            local_index_t axis{ 0 };
            for ( local_index_t a = 1; a < dimension; a++ )
            {
                if ( high.value( a ) - low.value( a ) >
                     high.value( axis ) - low.value( axis ) )
                {
                    axis = a;
                }
            }
            const auto mid = begin + ( end - begin ) / 2;
            std::nth_element(
              entries.begin() + begin,
              entries.begin() + mid,
              entries.begin() + end,
              [axis]( const Entry& a, const Entry& b )
              { return a.point.value( axis ) < b.point.value( axis ); } );
            axes_[mid] = axis;
            splits_[mid] = entries[mid].point.value( axis );
            build( entries, begin, mid );
            build( entries, mid, end );
        }

        template< typename Heap >
        void k_nearest( const Point< dimension >& query,
                        index_t k,
                        index_t begin,
                        index_t end,
                        Offsets& offsets,
                        double region_distance2,
                        Heap& heap ) const
        {
            if ( end - begin <= LEAF_SIZE )
            {
                for ( auto at = begin; at < end; at++ )
                {
                    const auto d2 = distance2( query, at );
                    if ( heap.size() < k )
                    {
                        heap.push_back(
                          { d2, std::sqrt( d2 ), tree_indices_[at] } );
                        std::push_heap( heap.begin(), heap.end(), closer );
                        continue;
                    }
                    // Far enough above the worst squared distance, the
                    // rounded distance is above too: no square root.
                    if ( d2 > heap.front().distance2 * ( 1 + PRUNING_SLACK ) )
                    {
                        continue;
                    }
                    const Candidate candidate{ d2,
                                               std::sqrt( d2 ),
                                               tree_indices_[at] };
                    if ( closer( candidate, heap.front() ) )
                    {
                        std::pop_heap( heap.begin(), heap.end(), closer );
                        heap.back() = candidate;
                        std::push_heap( heap.begin(), heap.end(), closer );
                    }
                }
                return;
            }
            const auto mid = begin + ( end - begin ) / 2;
            const auto axis = axes_[mid];
            const auto offset = query.value( axis ) - splits_[mid];
            const bool left_first = offset < 0;
            if ( left_first )
            {
                k_nearest(
                  query, k, begin, mid, offsets, region_distance2, heap );
            }
            else
            {
                k_nearest(
                  query, k, mid, end, offsets, region_distance2, heap );
            }
            const auto previous = offsets[axis];
            const auto far_distance2 =
              region_distance2 - previous * previous + offset * offset;
            // With the slack, points of the worst distance and a lower
            // index are still reached.
            if ( heap.size() < k || far_distance2 <= heap.front().distance2 *
                                                       ( 1 + PRUNING_SLACK ) )
            {
                offsets[axis] = offset;
                if ( left_first )
                {
                    k_nearest(
                      query, k, mid, end, offsets, far_distance2, heap );
                }
                else
                {
                    k_nearest(
                      query, k, begin, mid, offsets, far_distance2, heap );
                }
                offsets[axis] = previous;
            }
        }

        void within( const Point< dimension >& query,
                     double radius,
                     double pruning_distance2,
                     index_t begin,
                     index_t end,
                     Offsets& offsets,
                     double region_distance2,
                     std::vector< Candidate >& result ) const
        {
            if ( end - begin <= LEAF_SIZE )
            {
                for ( auto at = begin; at < end; at++ )
                {
                    const auto d2 = distance2( query, at );
                    if ( d2 <= pruning_distance2 )
                    {
                        const auto d = std::sqrt( d2 );
                        if ( d <= radius )
                        {
                            result.push_back( { d2, d, tree_indices_[at] } );
                        }
                    }
                }
                return;
            }
            const auto mid = begin + ( end - begin ) / 2;
            const auto axis = axes_[mid];
            const auto offset = query.value( axis ) - splits_[mid];
            const auto previous = offsets[axis];
            const auto far_distance2 =
              region_distance2 - previous * previous + offset * offset;
            const auto visit_far = far_distance2 <= pruning_distance2;
            const auto visit = [&]( bool left, bool near )
            {
                if ( !near )
                {
                    offsets[axis] = offset;
                }
                within( query,
                        radius,
                        pruning_distance2,
                        left ? begin : mid,
                        left ? mid : end,
                        offsets,
                        near ? region_distance2 : far_distance2,
                        result );
                offsets[axis] = previous;
            };
            const bool left_near = offset < 0;
            visit( left_near, true );
            if ( visit_far )
            {
                visit( !left_near, false );
            }
        }

    private:
        std::vector< Point< dimension > > points_;
        std::vector< Point< dimension > > tree_points_;
        std::vector< index_t > tree_indices_;
        std::vector< local_index_t > axes_;
        std::vector< double > splits_;
    };

    template< index_t dimension >
    NNSearch< dimension >::NNSearch( std::vector< Point< dimension > > points )
      : impl_( std::make_unique< Impl >( std::move( points ) ) )
    {
    }

    template< index_t dimension >
    NNSearch< dimension >::NNSearch( NNSearch&& ) noexcept = default;

    template< index_t dimension >
    NNSearch< dimension >& NNSearch< dimension >::operator=(
      NNSearch&& ) noexcept = default;

    template< index_t dimension >
    NNSearch< dimension >::~NNSearch() = default;

    template< index_t dimension >
    index_t NNSearch< dimension >::nb_points() const
    {
        return impl_->nb_points();
    }

    template< index_t dimension >
    const Point< dimension >& NNSearch< dimension >::point(
      index_t index ) const
    {
        return impl_->point( index );
    }

    template< index_t dimension >
    index_t NNSearch< dimension >::closest_neighbor(
      const Point< dimension >& query ) const
    {
        check_finite( query, "closest_neighbor" );
        if ( nb_points() == 0 )
        {
            throw KernovaException(
              "[NNSearch::closest_neighbor] The search holds no point" );
        }
        absl::InlinedVector< Candidate, 1 > heap;
        impl_->k_nearest( query, 1, heap );
        return heap.front().index;
    }

    template< index_t dimension >
    std::vector< index_t > NNSearch< dimension >::neighbors(
      const Point< dimension >& query,
      index_t k ) const
    {
        check_finite( query, "neighbors" );
        absl::InlinedVector< Candidate, 16 > heap;
        const auto nb = std::min( k, nb_points() );
        heap.reserve( nb );
        impl_->k_nearest( query, nb, heap );
        std::sort_heap( heap.begin(), heap.end(), closer );
        return indices_of( heap );
    }

    template< index_t dimension >
    std::vector< index_t > NNSearch< dimension >::radius_neighbors(
      const Point< dimension >& query,
      double radius ) const
    {
        check_finite( query, "radius_neighbors" );
        if ( std::isnan( radius ) )
        {
            throw KernovaException(
              "[NNSearch::radius_neighbors] The radius is not a number" );
        }
        std::vector< Candidate > found;
        impl_->within( query, radius, found );
        std::sort( found.begin(), found.end(), closer );
        return indices_of( found );
    }

    template< index_t dimension >
    typename NNSearch< dimension >::ColocatedInfo
    NNSearch< dimension >::colocated_index_mapping( double epsilon ) const
    {
        if ( !( epsilon >= 0 ) )
        {
            throw KernovaException( "[NNSearch::colocated_index_mapping] "
                                    "The epsilon must be non-negative, got ",
                                    epsilon );
        }
        ColocatedInfo info;
        info.colocated_mapping.assign( nb_points(), NO_ID );
        std::vector< Candidate > found;
        for ( index_t leader = 0; leader < nb_points(); leader++ )
        {
            if ( info.colocated_mapping[leader] != NO_ID )
            {
                continue;
            }
            const auto cluster = info.nb_unique_points();
            const auto& point = impl_->point( leader );
            info.unique_points.push_back( point );
            info.colocated_mapping[leader] = cluster;
            found.clear();
            impl_->within( point, epsilon, found );
            for ( const auto& candidate : found )
            {
                if ( info.colocated_mapping[candidate.index] == NO_ID )
                {
                    info.colocated_mapping[candidate.index] = cluster;
                }
            }
        }
        return info;
    }

    template class NNSearch< 2 >;
    template class NNSearch< 3 >;
} // namespace quarn
