/*
 * Derives a graded grid metric from the spacing of a set of points. Points gather in the
 * implementation object along with their bounding box. The build moves them into a neighbour
 * search, measures for each the distance to its closest distinct point, and picks one spacing from
 * the upper half of these distances. That spacing sizes the grid cells and is the least value
 * painted at a point, before grading spreads the values. The points are used up by a build, while
 * the box is kept and grows from one build to the next.
 */
#include <absl/container/fixed_array.h>
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <cmath>
#include <common/metric/detail/modeler_metric_impl.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/spatial/nn_search.h>
#include <limits>

namespace
{
    using Distances = absl::FixedArray< double, 32 >;

    /// Distance from the point to its closest point farther than 1e-6, 0
    /// when there is none. Queries double their neighbours from 5 (copies
    /// of one point, many sheets laid on one another, are passed in a few
    /// queries).
    template< quarn::index_t dimension >
    double nearest_distinct_distance(
      const quarn::NNSearch< dimension >& search,
      quarn::index_t point )
    {
        const auto nb_points = search.nb_points();
        const auto& query = search.point( point );
        auto k = std::min< quarn::index_t >( nb_points, 5 );
        quarn::index_t examined{ 0 };
        while ( true )
        {
            const auto neighbors = search.neighbors( query, k );
            // examined is kept between queries, so a larger query resumes after the neighbours
            // already found too close. This relies on neighbours coming nearest first. The point
            // itself is among them, at distance 0.
            for ( ; examined < neighbors.size(); examined++ )
            {
                const auto distance = quarn::point_point_distance(
                  query, search.point( neighbors[examined] ) );
                if ( distance > quarn::GLOBAL_EPSILON )
                {
                    return distance;
                }
            }
            if ( k == nb_points )
            {
                return 0;
            }
            // Comparing with half the count keeps k from passing nb_points, so the loop ends on a
            // query of exactly all points. With 13 points the queries ask for 5, 10, then 13.
            k = k > nb_points / 2 ? nb_points : 2 * k;
        }
    }

    template< quarn::index_t dimension >
    Distances nearest_distinct_distances(
      const quarn::NNSearch< dimension >& search )
    {
        Distances distances( search.nb_points() );
        // Copies of one point (sheets laid on one another) share the answer.
        absl::flat_hash_map< quarn::Point< dimension >, double > found;
        for ( quarn::index_t p = 0; p < search.nb_points(); p++ )
        {
            const auto [it, inserted] =
              found.try_emplace( search.point( p ), 0. );
            if ( inserted )
            {
                // The 0 placed by try_emplace is only a placeholder and is overwritten here,
                // before it is read.
                it->second = nearest_distinct_distance( search, p );
            }
            distances[p] = it->second;
        }
        return distances;
    }

    template< quarn::index_t dimension >
    double acceptable_threshold( const quarn::BoundingBox< dimension >& box )
    {
        const auto diagonal = box.diagonal();
        double product{ 1 };
        for ( quarn::local_index_t axis = 0; axis < dimension; axis++ )
        {
            product *= diagonal.value( axis );
        }
        // The measure of the box is split into 4294967295 equal cells, and the root gives their
        // edge. A box of 12 by 2 by 2 has a volume of 48 and an edge of about 0.0022.
        const auto ratio = product / 4294967295.;
        return dimension == 2 ? std::sqrt( ratio ) : std::cbrt( ratio );
    }

    /// The smallest distance of rank n/2 or above (in ascending order) that
    /// exceeds the threshold, else the threshold. Ranks above n/2 hold the
    /// values not below the rank-n/2 one, so when that value does not
    /// exceed the threshold the answer is the smallest value that does.
    double acceptable_or_median( const Distances& distances, double threshold )
    {
        if ( distances.empty() )
        {
            return threshold;
        }
        // nth_element reorders its range, so it works on a copy: build later needs distances[p] to
        // still belong to point p.
        Distances work( distances.begin(), distances.end() );
        // For an even count this is the upper of the two middle ranks. With distances 1, 4, 6, 9
        // it is 6, so a threshold of 5 gives 6 and a threshold of 7 gives 9.
        const auto middle = work.begin() + work.size() / 2;
        std::nth_element( work.begin(), middle, work.end() );
        if ( *middle > threshold )
        {
            return *middle;
        }
        auto result = std::numeric_limits< double >::infinity();
        for ( auto it = middle + 1; it != work.end(); ++it )
        {
            if ( *it > threshold && *it < result )
            {
                result = *it;
            }
        }
        // Infinity is left when no later value exceeds the threshold.
        return std::isinf( result ) ? threshold : result;
    }
} // namespace

namespace quarn::internal
{
    template< index_t dimension >
    double smallest_acceptable_or_median_distance(
      const BoundingBox< dimension >& box,
      const NNSearch< dimension >& search )
    {
        return acceptable_or_median( nearest_distinct_distances( search ),
                                     acceptable_threshold( box ) );
    }

    template< index_t dimension >
    void ModelerMetric< dimension >::Impl::add_point(
      const Point< dimension >& point )
    {
        points_.push_back( point );
        bbox_.add_point( point );
    }

    template< index_t dimension >
    const Grid< dimension >& ModelerMetric< dimension >::Impl::grid() const
    {
        if ( !grid_ )
        {
            throw KernovaException( "[ModelerMetric::grid] No grid built" );
        }
        return *grid_;
    }

    template< index_t dimension >
    void ModelerMetric< dimension >::Impl::extend_bbox( double distance )
    {
        Point< dimension > low = bbox_.min();
        Point< dimension > high = bbox_.max();
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            low.set_value( axis, low.value( axis ) - distance );
            high.set_value( axis, high.value( axis ) + distance );
        }
        bbox_.add_point( low );
        bbox_.add_point( high );
    }

    template< index_t dimension >
    const GridMetric< dimension >& ModelerMetric< dimension >::Impl::build()
    {
        // Tested before anything changes, so a refused build leaves the box and the previous grid
        // and metric in place.
        if ( points_.empty() )
        {
            throw KernovaException( "[ModelerMetric::build] No point added" );
        }
        // Without the margin, points on one line or plane would give a box with a zero side, and
        // so a threshold of 0. The margin is added to the stored box, so it accumulates over
        // builds.
        extend_bbox( 1 );
        const NNSearch< dimension > search{ std::move( points_ ) };
        // A moved-from vector is valid but its content is unspecified. Clearing it makes the next
        // build start from no points.
        points_.clear();
        const auto distances = nearest_distinct_distances( search );
        const auto spacing =
          acceptable_or_median( distances, acceptable_threshold( bbox_ ) );
        // The metric was made from the old grid, so it is released first.
        metric_.reset();
        grid_.reset();
        grid_ = std::make_unique< LightRegularGrid< dimension > >(
          build_grid_from_bbox_target_length_and_maximum_cell_number(
            bbox_, spacing, 100000 ) );
        // A cell that neither painting nor grading reaches keeps this largest double.
        metric_ = std::make_unique< GridMetric< dimension > >(
          *grid_, std::numeric_limits< double >::max() );
        for ( index_t p = 0; p < search.nb_points(); p++ )
        {
            // 0 means that the point has no distinct neighbour. Painting it would lay down the
            // bare spacing as though it had been measured.
            if ( distances[p] != 0 )
            {
                // Points closer than the spacing do not refine the grid: with a spacing of 1, a
                // distance of 0.1 paints 1 and a distance of 9 paints 9.
                metric_->paint_point( search.point( p ),
                                      std::max( spacing, distances[p] ) );
            }
        }
        metric_->optimize( 2 );
        return *metric_;
    }

    template< index_t dimension >
    ModelerMetric< dimension >::ModelerMetric()
      : impl_( std::make_unique< Impl >() )
    {
    }

    // The move operations and the destructor are defaulted here, where Impl is complete, as
    // unique_ptr needs the full type to delete it. A moved-from object holds a null impl_ and must
    // not be called.
    template< index_t dimension >
    ModelerMetric< dimension >::ModelerMetric( ModelerMetric&& ) noexcept =
      default;

    template< index_t dimension >
    ModelerMetric< dimension >& ModelerMetric< dimension >::operator=(
      ModelerMetric&& ) noexcept = default;

    template< index_t dimension >
    ModelerMetric< dimension >::~ModelerMetric() = default;

    template< index_t dimension >
    void ModelerMetric< dimension >::add_point(
      const Point< dimension >& point )
    {
        impl_->add_point( point );
    }

    template< index_t dimension >
    const BoundingBox< dimension >& ModelerMetric< dimension >::bbox() const
    {
        return impl_->bbox();
    }

    template< index_t dimension >
    const Grid< dimension >& ModelerMetric< dimension >::grid() const
    {
        return impl_->grid();
    }

    template< index_t dimension >
    const GridMetric< dimension >& ModelerMetric< dimension >::build()
    {
        return impl_->build();
    }

    template double smallest_acceptable_or_median_distance(
      const BoundingBox< 2 >&,
      const NNSearch< 2 >& );
    template double smallest_acceptable_or_median_distance(
      const BoundingBox< 3 >&,
      const NNSearch< 3 >& );
    template class ModelerMetric< 2 >;
    template class ModelerMetric< 3 >;
} // namespace quarn::internal
