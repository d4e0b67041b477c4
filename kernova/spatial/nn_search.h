#pragma once

#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <memory>
#include <vector>

namespace quarn
{
    /// Nearest-neighbour search over a fixed list of points (a k-d tree).
    /// Const queries may run concurrently. Distances are Euclidean; equal
    /// distances are ordered by lower point index.
    template< index_t dimension >
    class NNSearch
    {
    public:
        /// Leader clustering of the points: see colocated_index_mapping().
        struct ColocatedInfo
        {
            /// Cluster of each point, in point order.
            std::vector< index_t > colocated_mapping;
            /// Point of each cluster's leader, in cluster order.
            std::vector< Point< dimension > > unique_points;

            index_t nb_unique_points() const
            {
                return static_cast< index_t >( unique_points.size() );
            }
        };

        /// Raises KernovaException when a coordinate is not finite.
        explicit NNSearch( std::vector< Point< dimension > > points );
        NNSearch( NNSearch&& ) noexcept;
        NNSearch& operator=( NNSearch&& ) noexcept;
        ~NNSearch();

        index_t nb_points() const;

        const Point< dimension >& point( index_t index ) const;

        /// The closest point; raises KernovaException when there is none.
        index_t closest_neighbor( const Point< dimension >& query ) const;

        /// The min(k, nb_points()) closest points, closest first.
        std::vector< index_t > neighbors( const Point< dimension >& query,
                                          index_t k ) const;

        /// Every point at distance <= radius, closest first.
        std::vector< index_t > radius_neighbors(
          const Point< dimension >& query,
          double radius ) const;

        /// Point i, when not yet clustered, opens the next cluster and takes
        /// every unclustered point within epsilon (<=) of it; clusters are
        /// thus numbered by first occurrence and a point joins the
        /// lowest-numbered leader within epsilon. The unique point of a
        /// cluster is its leader's point.
        ColocatedInfo colocated_index_mapping(
          double epsilon = GLOBAL_EPSILON ) const;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    extern template class NNSearch< 2 >;
    extern template class NNSearch< 3 >;
} // namespace quarn
