/*
 * Answers nearest-neighbour queries with a k-d tree whose slices are computed rather than stored.
 * The constructor permutes the points once so that each node covers a contiguous slice, and
 * building and searching derive the slices from the same midpoint formula. One recursive search
 * serves the k-nearest and the radius queries, which differ in two callbacks: one says whether a
 * squared distance is still of interest, the other receives the points. The public neighbour
 * queries check the query point first and order what was found last. Colocation clustering repeats
 * the radius query from successive leaders.
 */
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

    // Both distances are kept because they serve different tests: the squared one is compared with
    // the squared region distances for pruning, the rounded root decides the order and the radius
    // test. Two different squares may round to the same root, and then the lower index wins.
    struct Candidate
    {
        double distance2;
        double distance;
        quarn::index_t index;
    };

    /// Strict order of candidates: closer first (by the rounded Euclidean
    /// distance), then lower index. A lambda, so that the heap and sort
    /// algorithms inline it.
    constexpr auto closer = []( const Candidate& a, const Candidate& b )
    {
        return a.distance < b.distance ||
               ( a.distance == b.distance && a.index < b.index );
    };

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

    // A NaN would break the ordering that nth_element and the heaps rely on, and an infinite
    // coordinate could turn a difference into NaN, so both are refused before any comparison.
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
    /// Balanced k-d tree over the points in tree order. Node n (the root is
    /// 0, its children 2n + 1 and 2n + 2) covers a range [begin, end): ranges
    /// of at most LEAF_SIZE points are leaves, the others split at mid =
    /// begin + (end - begin) / 2, the points of [begin, mid) being <= the
    /// node's split value along its axis and those of [mid, end) >= it.
    /// Searches keep the squared distance from the query to the region of
    /// the current node, updated axis by axis.
    template< index_t dimension >
    class NNSearch< dimension >::Impl
    {
        using Offsets = std::array< double, dimension >;

        struct Split
        {
            double value;
            local_index_t axis;
        };

        struct Entry
        {
            Point< dimension > point;
            index_t index;
        };

        // A node number and its slice travel together, since the slices are not stored: build and
        // search must compute the same mid from the same bounds.
        struct Range
        {
            index_t node;
            index_t begin;
            index_t end;
        };

    public:
        explicit Impl( std::vector< Point< dimension > > points )
        {
            // Keeps each index below NO_ID, which colocated_index_mapping uses to mark points
            // without a cluster.
            if ( points.size() >= NO_ID )
            {
                throw KernovaException( "[NNSearch] Too many points: ",
                                        points.size() );
            }
            std::vector< Entry > entries;
            entries.reserve( points.size() );
            for ( const auto& point : points )
            {
                check_finite( point, "NNSearch" );
                entries.push_back(
                  { point, static_cast< index_t >( entries.size() ) } );
            }
            points = {};
            std::size_t nb_nodes{ 0 };
            // Counts whole levels for as long as the largest slice of a level still splits; the
            // right half takes the odd point, hence the rounding up. With 17 points the largest
            // slices are 17, 9 and 5, giving 1 + 2 = 3 slots. Node 2 holds 9 points and splits,
            // while node 1 holds 8 and is a leaf, so its slot stays unused.
            for ( std::size_t largest = entries.size(), level = 1;
                  largest > LEAF_SIZE;
                  largest = ( largest + 1 ) / 2, level *= 2 )
            {
                nb_nodes += level;
            }
            splits_.resize( nb_nodes );
            build( entries,
                   { 0, 0, static_cast< index_t >( entries.size() ) } );
            tree_points_.reserve( entries.size() );
            tree_indices_.reserve( entries.size() );
            positions_.resize( entries.size() );
            for ( const auto& entry : entries )
            {
                // Read before the push, the size is the tree position of this entry. positions_
                // thus inverts tree_indices_, and point() can look up a point by its input index.
                positions_[entry.index] =
                  static_cast< index_t >( tree_points_.size() );
                tree_points_.push_back( entry.point );
                tree_indices_.push_back( entry.index );
            }
        }

        index_t nb_points() const
        {
            return static_cast< index_t >( tree_points_.size() );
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
            return tree_points_[positions_[index]];
        }

        /// The k closest points as a heap of candidates (worst on top).
        template< typename Heap >
        void k_nearest( const Point< dimension >& query,
                        index_t k,
                        Heap& heap ) const
        {
            // With k at 0 the heap would count as full while empty, and front() would read a
            // missing element.
            if ( k == 0 )
            {
                return;
            }
            search(
              query,
              [&heap, k]( double region_distance2 )
              {
                  // With the slack, points of the worst distance and a
                  // lower index are still reached.
                  return heap.size() < k ||
                         region_distance2 <=
                           heap.front().distance2 * ( 1 + PRUNING_SLACK );
              },
              [&heap, k]( const Candidate& candidate )
              {
                  // The heap is ordered by closer, so its front is the worst candidate kept. The
                  // first k points enter freely; after that a closer one replaces the front, which
                  // tightens the pruning bound. With k = 2 and distances 5, 3, 4 in turn, the 4
                  // pushes out the 5.
                  if ( heap.size() < k )
                  {
                      heap.push_back( candidate );
                      std::push_heap( heap.begin(), heap.end(), closer );
                  }
                  else if ( closer( candidate, heap.front() ) )
                  {
                      std::pop_heap( heap.begin(), heap.end(), closer );
                      heap.back() = candidate;
                      std::push_heap( heap.begin(), heap.end(), closer );
                  }
              } );
        }

        /// Every point at distance <= radius, unordered.
        void within( const Point< dimension >& query,
                     double radius,
                     std::vector< Candidate >& result ) const
        {
            // Written as a negation so that NaN leaves here too. A negative radius would have a
            // positive square and start a pointless walk.
            if ( !( radius >= 0 ) )
            {
                return;
            }
            const auto pruning = radius * radius * ( 1 + PRUNING_SLACK );
            search(
              query,
              [pruning]( double region_distance2 )
              { return region_distance2 <= pruning; },
              [&result, radius]( const Candidate& candidate )
              {
                  // Pruning lets slightly more through than asked; membership is decided here, on
                  // the rounded distance.
                  if ( candidate.distance <= radius )
                  {
                      result.push_back( candidate );
                  }
              } );
        }

    private:
        void build( std::vector< Entry >& entries, const Range& range )
        {
            if ( range.end - range.begin <= LEAF_SIZE )
            {
                return;
            }
            Point< dimension > low = entries[range.begin].point;
            Point< dimension > high = low;
            for ( auto at = range.begin + 1; at < range.end; at++ )
            {
                for ( local_index_t axis = 0; axis < dimension; axis++ )
                {
                    const auto value = entries[at].point.value( axis );
                    low.set_value( axis, std::min( low.value( axis ), value ) );
                    high.set_value( axis,
                                    std::max( high.value( axis ), value ) );
                }
            }
            // Splits along the widest axis, the lowest one on a tie. The split is by count, so a
            // slice of identical points, with no extent on any axis, still halves and the
            // recursion ends.
            local_index_t axis{ 0 };
            for ( local_index_t a = 1; a < dimension; a++ )
            {
                if ( high.value( a ) - low.value( a ) >
                     high.value( axis ) - low.value( axis ) )
                {
                    axis = a;
                }
            }
            const auto mid = range.begin + ( range.end - range.begin ) / 2;
            // Only partitions around mid, without a full sort. Points equal to the split value can
            // land on both sides of it.
            std::nth_element(
              entries.begin() + range.begin,
              entries.begin() + mid,
              entries.begin() + range.end,
              [axis]( const Entry& a, const Entry& b )
              { return a.point.value( axis ) < b.point.value( axis ); } );
            // Must come before the recursion, since building the right child reorders the slice
            // that starts at mid.
            splits_[range.node] = { entries[mid].point.value( axis ), axis };
            build( entries, { 2 * range.node + 1, range.begin, mid } );
            build( entries, { 2 * range.node + 2, mid, range.end } );
        }

        /// Depth first, nearer child first; a child is entered when
        /// admits(squared distance to its region) holds, and every point of
        /// an entered leaf is offered to take(candidate).
        template< typename Admits, typename Take >
        void search( const Point< dimension >& query,
                     const Admits& admits,
                     const Take& take ) const
        {
            Offsets offsets{};
            search( query, { 0, 0, nb_points() }, offsets, 0., admits, take );
        }

        template< typename Admits, typename Take >
        void search( const Point< dimension >& query,
                     const Range& range,
                     Offsets& offsets,
                     double region_distance2,
                     const Admits& admits,
                     const Take& take ) const
        {
            if ( range.end - range.begin <= LEAF_SIZE )
            {
                for ( auto at = range.begin; at < range.end; at++ )
                {
                    double d2{ 0 };
                    const auto& point = tree_points_[at];
                    for ( local_index_t axis = 0; axis < dimension; axis++ )
                    {
                        const auto delta =
                          point.value( axis ) - query.value( axis );
                        d2 += delta * delta;
                    }
                    // Far enough above the pruning bound, the rounded
                    // distance is beyond it too: no square root.
                    if ( admits( d2 ) )
                    {
                        take(
                          Candidate{ d2, std::sqrt( d2 ), tree_indices_[at] } );
                    }
                }
                return;
            }
            const auto [value, axis] = splits_[range.node];
            const auto offset = query.value( axis ) - value;
            const auto mid = range.begin + ( range.end - range.begin ) / 2;
            const Range left{ 2 * range.node + 1, range.begin, mid };
            const Range right{ 2 * range.node + 2, mid, range.end };
            const auto near_left = offset < 0;
            // The near child holds the part of the region closest to the query, so its distance is
            // that of the parent and it needs no test. An offset of 0 goes right.
            search( query,
                    near_left ? left : right,
                    offsets,
                    region_distance2,
                    admits,
                    take );
            // Swaps this axis' share of the squared distance for the new one instead of summing
            // over the axes again. With offsets (3, 4) the region is at 25; a split at offset 5 on
            // axis 0 puts the far child at 25 - 9 + 25 = 41, which is 5 * 5 + 4 * 4.
            const auto previous = offsets[axis];
            const auto far_distance2 =
              region_distance2 - previous * previous + offset * offset;
            // Asked after the near child has been searched, when a k-nearest heap may already have
            // filled and lowered its bound.
            if ( admits( far_distance2 ) )
            {
                offsets[axis] = offset;
                search( query,
                        near_left ? right : left,
                        offsets,
                        far_distance2,
                        admits,
                        take );
                // The array is shared by the whole recursion, so callers must find it as they left
                // it.
                offsets[axis] = previous;
            }
        }

    private:
        std::vector< Point< dimension > > tree_points_;
        std::vector< index_t > tree_indices_;
        /// Tree position of each point.
        std::vector< index_t > positions_;
        // Indexed by node number; the slots of nodes that turned out to be leaves are not read.
        std::vector< Split > splits_;
    };

    template< index_t dimension >
    NNSearch< dimension >::NNSearch( std::vector< Point< dimension > > points )
      : impl_( std::make_unique< Impl >( std::move( points ) ) )
    {
    }

    // The move operations and the destructor are defaulted here because unique_ptr needs the
    // complete Impl to delete it. A moved-from search has no Impl left and may only be destroyed
    // or assigned to.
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
        // Not empty here: there is at least one point, and the pruning admits every region until
        // the heap holds one.
        return heap.front().index;
    }

    template< index_t dimension >
    std::vector< index_t > NNSearch< dimension >::neighbors(
      const Point< dimension >& query,
      index_t k ) const
    {
        check_finite( query, "neighbors" );
        absl::InlinedVector< Candidate, 16 > heap;
        // Bounded by the point count, so that a huge k does not reserve excess memory or keep the
        // heap from filling.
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
        // The negation also refuses a NaN epsilon.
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
            // Taken before the push below, the count of unique points is the number of the new
            // cluster.
            const auto cluster = info.nb_unique_points();
            const auto& point = impl_->point( leader );
            info.unique_points.push_back( point );
            info.colocated_mapping[leader] = cluster;
            found.clear();
            impl_->within( point, epsilon, found );
            for ( const auto& candidate : found )
            {
                // The query also returns the leader itself and points taken by earlier leaders;
                // those keep their first cluster.
                if ( info.colocated_mapping[candidate.index] == NO_ID )
                {
                    info.colocated_mapping[candidate.index] = cluster;
                }
            }
        }
        return info;
    }

    // The header declares these two as extern templates, so their code must be produced here.
    template class NNSearch< 2 >;
    template class NNSearch< 3 >;
} // namespace quarn
