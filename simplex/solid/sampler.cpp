/*
 * Places points by an advancing front over a regular grid that serves as a spatial index. Points
 * already in the component are listed in the cells first, then a first-in, first-out queue of
 * front elements is worked off. Each element proposes candidates, which are compared only with
 * points in nearby cells, and an accepted candidate may add new elements to the queue. Accepted
 * points are listed in the grid at once, so every later candidate is tested against them. The run
 * ends when the queue is empty or throws when a cap is passed.
 */
#include <simplex/solid/sampler.h>

#include <algorithm>
#include <cmath>
#include <common/metric/metric.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <numeric>

namespace quarn::internal
{
    // Only a reference to the metric is kept, so the metric must outlive the sampler.
    template< typename E >
    Sampler< E >::Sampler( const Metric< 3 >& metric ) : metric_( metric )
    {
    }

    template< typename E >
    Sampler< E >::~Sampler() = default;

    // The grid comes first because add_cell_point uses it, and the existing points must be listed
    // before any candidate is tested against them. The result is moved out of the member, which is
    // why a sampler serves for a single run.
    template< typename E >
    typename Sampler< E >::AcceptedPoints Sampler< E >::sample()
    {
        set_up_grid();
        insert_existing_points();
        for ( auto& element : initial_queue_elements() )
        {
            queue_.push_back( std::move( element ) );
        }
        while ( !queue_.empty() )
        {
            // The element is moved out and popped before processing, because process appends to
            // the same queue.
            const auto element = std::move( queue_.front() );
            queue_.pop_front();
            process( element );
        }
        return std::move( accepted_points_ );
    }

    // Every limit is checked in floating point before anything is converted to index_t or
    // allocated, so a huge or invalid box ends in an exception instead of an overflowing cell
    // count.
    template< typename E >
    void Sampler< E >::set_up_grid()
    {
        const auto box = compute_bbox();
        const auto average = metric_.average_metric();
        // The finiteness test also catches not a number, for which average <= 0 would be false.
        if ( !std::isfinite( average ) || average <= 0 )
        {
            throw KernovaException( "[Sampler::sample] Average metric ",
                                    average, " is not positive and finite" );
        }
        const auto length = E::DISTANCE * average;
        const auto extent = ( box.max() - box.min() ) / length;
        std::array< double, 3 > counts{};
        double nb_cells{ 1 };
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            const auto count = std::ceil( extent.value( axis ) );
            if ( !std::isfinite( box.min().value( axis ) ) ||
                 !std::isfinite( count ) || count < 0 )
            {
                throw KernovaException( "[Sampler::sample] Bounding box [",
                                        box.min().string(), ", ",
                                        box.max().string(),
                                        "] is empty or not finite" );
            }
            // A flat box still needs one cell across its thickness. With a cell length of 0.5,
            // extents of 2.2, 0 and 1 give 5, 1 and 2 cells.
            counts[axis] = std::max( count, 1. );
            nb_cells *= counts[axis];
        }
        if ( nb_cells > static_cast< double >( MAX_NB_CELLS ) )
        {
            throw KernovaException( "[Sampler::sample] The grid over [",
                                    box.min().string(), ", ",
                                    box.max().string(), "] with cell length ",
                                    length, " would have ", nb_cells,
                                    " cells, more than ", MAX_NB_CELLS );
        }
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            cells_number_[axis] = static_cast< index_t >( counts[axis] );
        }
        cell_length_ = length;
        grid_ = std::make_unique< LightRegularGrid< 3 > >(
          box.min(), cells_number_,
          std::array< double, 3 >{ length, length, length } );
        cell_points_ =
          grid_->cell_attribute_manager()
            .template find_or_create_attribute< VariableAttribute, CellPoints >(
              "cell points", CellPoints{} );
    }

    // A point outside the grid belongs to no cell, so it is not listed and false is returned.
    template< typename E >
    bool Sampler< E >::add_cell_point( const Point< 3 >& point )
    {
        const auto cells = grid_->cells( point );
        list_point( cells, point );
        return !cells.empty();
    }

    // A point on a face, edge or corner shared by several cells is stored in each of them, up to
    // eight times. Later visits therefore meet it once per cell.
    template< typename E >
    void Sampler< E >::list_point(
      const typename Grid< 3 >::CellsAroundPoint& cells,
      const Point< 3 >& point )
    {
        for ( const auto& cell : cells )
        {
            cell_points_->modify_value(
              grid_->cell_index( cell ),
              [&point]( CellPoints& points ) { points.push_back( point ); } );
        }
    }

    // Two points less than distance apart lie at most ceil( distance / cell length ) cells apart
    // on each axis, so widening by that many steps misses none. With cells of 0.5, a distance of
    // 1.5 gives 3 steps, and cell 2 of 8 yields the range from 0 up to, but not including, 6. An
    // empty cell list gives an empty range.
    template< typename E >
    SamplerCellRange Sampler< E >::cells_range_around(
      absl::Span< const CellIndices< 3 > > cells, double distance ) const
    {
        SamplerCellRange range{};
        if ( cells.empty() )
        {
            return range;
        }
        // Clipped in floating point: a huge distance covers the grid.
        const auto steps = std::ceil( distance / cell_length_ );
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            const auto nb = grid_->nb_cells_in_direction( axis );
            const auto k = steps >= static_cast< double >( nb )
                             ? nb
                             : static_cast< index_t >( std::max( steps, 0. ) );
            index_t min = cells.front()[axis];
            index_t max = cells.front()[axis];
            for ( const auto& cell : cells )
            {
                min = std::min( min, cell[axis] );
                max = std::max( max, cell[axis] );
            }
            // Compared before subtracting, so the result cannot fall below the first cell.
            range.begin[axis] = min > k ? min - k : 0;
            range.end[axis] = std::min( nb, max + k + 1 );
        }
        return range;
    }

    // Walks the cells by linear index, with x varying fastest, then y, then z. In a grid of 8 * 8
    // * 8 cells, one step in y moves the index by 8 and one in z by 64. The visitor returns false
    // to end the whole walk, not just the current row.
    template< typename E >
    template< typename Visitor >
    void Sampler< E >::visit_cells( const SamplerCellRange& range,
                                    Visitor&& visitor ) const
    {
        const auto nx = cells_number_[0];
        const auto ny = cells_number_[1];
        const auto origin = grid_->cell_index( range.begin );
        for ( index_t z = 0; z < range.end[2] - range.begin[2]; z++ )
        {
            for ( index_t y = 0; y < range.end[1] - range.begin[1]; y++ )
            {
                for ( index_t x = 0; x < range.end[0] - range.begin[0]; x++ )
                {
                    if ( !visitor( cell_points_->value(
                           origin + x + nx * ( y + ny * z ) ) ) )
                    {
                        return;
                    }
                }
            }
        }
    }

    // The comparison is strict, so a point exactly at the distance is not too close, and a
    // distance of zero rejects nothing. The walk stops at the first point found.
    template< typename E >
    bool Sampler< E >::is_too_close(
      const typename Grid< 3 >::CellsAroundPoint& cells,
      const Point< 3 >& point,
      double distance ) const
    {
        bool too_close{ false };
        visit_cells( cells_range_around( cells, distance ),
                     [&]( const CellPoints& points )
                     {
                         for ( const auto& other : points )
                         {
                             if ( point_point_distance( point, other ) <
                                  distance )
                             {
                                 too_close = true;
                                 return false;
                             }
                         }
                         return true;
                     } );
        return too_close;
    }

    // A point listed in several visited cells is returned once for each of them.
    template< typename E >
    std::vector< std::pair< double, Point< 3 > > > Sampler< E >::neighbours(
      const typename Grid< 3 >::CellsAroundPoint& cells,
      const Point< 3 >& point,
      double distance ) const
    {
        std::vector< std::pair< double, Point< 3 > > > found;
        visit_cells( cells_range_around( cells, distance ),
                     [&]( const CellPoints& points )
                     {
                         for ( const auto& other : points )
                         {
                             const auto d = point_point_distance( point, other );
                             if ( d < distance )
                             {
                                 found.emplace_back( d, other );
                             }
                         }
                         return true;
                     } );
        // The stable sort keeps equally distant points in visiting order, so the same input gives
        // the same elements.
        std::stable_sort( found.begin(), found.end(),
                          []( const auto& a, const auto& b )
                          { return a.first < b.first; } );
        return found;
    }

    // Candidates are handled in order and each accepted one is listed before the next is tested,
    // so two candidates of the same element can also exclude each other.
    template< typename E >
    void Sampler< E >::process( const E& element )
    {
        const auto candidates = compute_potential_points( element );
        const auto h = candidates.h;
        std::vector< Point< 3 > > sorted;
        for ( const auto& candidate : candidates.points )
        {
            const auto& point = candidate.point;
            const auto cells = grid_->cells( point );
            if ( cells.empty() ||
                 is_too_close( cells, point, E::DISTANCE * h ) )
            {
                continue;
            }
            // Searched before the point is listed, so it cannot turn up as its own neighbour.
            const auto found = neighbours( cells, point, E::NEIGHBORHOOD * h );
            // Fewer than two neighbours build no element, but the point is still placed. Repeated
            // entries of one point count separately here.
            if ( found.size() >= 2 )
            {
                sorted.clear();
                for ( const auto& neighbour : found )
                {
                    sorted.push_back( neighbour.second );
                }
                for ( auto& created : compute_new_elements( sorted, h, point ) )
                {
                    queue_.push_back( std::move( created ) );
                }
            }
            list_point( cells, point );
            accepted_points_[candidate.element].push_back( point );
            nb_placed_++;
            // A new element arises only together with a placed point, so capping the points also
            // bounds the queue and the run, even if h is tiny or zero. The product can reach 64 *
            // 2^25 = 2^31, hence the 64-bit type.
            const auto limit = static_cast< std::uint64_t >( MAX_POINTS_PER_CELL ) *
                               grid_->nb_cells();
            if ( nb_placed_ > limit )
            {
                throw KernovaException( "[Sampler::sample] Too many sampled "
                                        "points: ",
                                        nb_placed_, " placed in ",
                                        grid_->nb_cells(), " cells (at most ",
                                        limit, ")" );
            }
        }
    }

    // The member templates are defined in this source file, so another element type needs its own
    // instantiation here to link.
    template class Sampler< Edge >;
    template class Sampler< Triangle >;
} // namespace quarn::internal
