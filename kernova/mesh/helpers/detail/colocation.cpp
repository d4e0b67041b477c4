/*
 * Groups points lying within a tolerance of a leader, using a hash grid so that a point is
 * compared with nearby leaders instead of all of them. A first pass validates the coordinates and
 * finds their magnitude, which sets the cell size. The second pass takes points in order, searches
 * the cells around each one for the lowest matching cluster and, failing that, registers the point
 * as a new leader. The grid holds leaders alone, so its content depends on the points already
 * treated.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <kernova/basic/exception.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/helpers/detail/colocation.h>
#include <limits>

namespace quarn::detail
{
    template< index_t dimension >
    Colocation colocate_points( absl::Span< const Point< dimension > > points,
                                double epsilon )
    {
        // Written as a negated comparison so that a NaN epsilon is rejected as well.
        if ( !( epsilon >= 0 ) )
        {
            throw KernovaException(
              "[colocate_points] Epsilon must be non-negative, got ", epsilon );
        }
        double largest{ 0 };
        for ( const auto& point : points )
        {
            for ( local_index_t d = 0; d < dimension; ++d )
            {
                const auto value = point.value( d );
                // Tested explicitly because std::max would drop a NaN silently, its comparison
                // being false.
                if ( std::isnan( value ) )
                {
                    throw KernovaException(
                      "[colocate_points] Point coordinates must not be NaN" );
                }
                largest = std::max( largest, std::abs( value ) );
            }
        }
        // Cells several epsilon wide: a point's cluster leader lies in its
        // cell or in a neighbouring one, which is looked at only when the
        // point is near that side. Wider cells keep the cell indices in range
        // and the margin above rounding.
        const auto cell_size =
          std::max( { 4 * epsilon,
                      largest * 0x1p-44,
                      std::numeric_limits< double >::min() } );
        // As epsilon is at most a quarter of a cell, the margin is at most 3/8 of one: the search
        // never needs to go beyond the adjacent cell. With epsilon 1 and cells of 4 it is 1.5.
        const auto margin = epsilon + cell_size / 8;
        using Cell = std::array< std::int64_t, dimension >;
        const auto cell_index = [cell_size]( double coordinate )
        {
            const auto value = std::floor( coordinate / cell_size );
            // Converting a non-finite double to an integer is undefined, hence the clamping to the
            // ends of the range.
            return std::isfinite( value )
                     ? static_cast< std::int64_t >( value )
                     : ( value > 0
                           ? std::numeric_limits< std::int64_t >::max()
                           : std::numeric_limits< std::int64_t >::min() );
        };
        const auto cell_of = [&cell_index]( const Point< dimension >& point )
        {
            Cell cell;
            for ( local_index_t d = 0; d < dimension; ++d )
            {
                cell[d] = cell_index( point.value( d ) );
            }
            return cell;
        };

        const auto squared_epsilon = epsilon * epsilon;
        Colocation result;
        result.clusters.resize( points.size() );
        // Maps a cell to the clusters whose leader lies in it. There may be several, since a cell
        // is wider than epsilon.
        absl::flat_hash_map< Cell, absl::InlinedVector< index_t, 1 > > cells;
        for ( index_t p = 0; p < points.size(); ++p )
        {
            const auto& point = points[p];
            const auto cell = cell_of( point );
            auto best = NO_ID;
            // The sides near enough to hold a leader within epsilon.
            std::array< bool, dimension > lower;
            std::array< bool, dimension > upper;
            for ( local_index_t d = 0; d < dimension; ++d )
            {
                const auto value = point.value( d );
                // The tests against the integer limits keep cell[d] + offset from overflowing.
                // With cells of 4 and a margin of 1.5, the coordinate 0 looks at cell -1 too,
                // whereas 1.9 stays within cell 0.
                lower[d] =
                  cell[d] != std::numeric_limits< std::int64_t >::min() &&
                  cell_index( value - margin ) < cell[d];
                upper[d] =
                  cell[d] != std::numeric_limits< std::int64_t >::max() &&
                  cell_index( value + margin ) > cell[d];
            }
            Cell neighbour;
            // Recurses over the axes, fixing one component of neighbour per level, and looks the
            // cell up once all are set. The lambda receives itself as an argument because it
            // cannot name itself.
            const auto visit = [&]( const auto& self, local_index_t d ) -> void
            {
                if ( d == dimension )
                {
                    const auto found = cells.find( neighbour );
                    if ( found == cells.end() )
                    {
                        return;
                    }
                    for ( const auto cluster : found->second )
                    {
                        // Keeping the lowest number makes the result independent of the order in
                        // which cells are visited. It relies on NO_ID comparing above any cluster
                        // number. For leaders at 0 and 1.5 with epsilon 1, a point at 0.8 joins
                        // the first although the second is nearer.
                        if ( cluster < best &&
                             Vector< dimension >{
                               point, points[result.leaders[cluster]] }
                                 .length2() <= squared_epsilon )
                        {
                            best = cluster;
                        }
                    }
                    return;
                }
                for ( const std::int64_t offset : { -1, 0, 1 } )
                {
                    if ( ( offset < 0 && !lower[d] ) ||
                         ( offset > 0 && !upper[d] ) )
                    {
                        continue;
                    }
                    neighbour[d] = cell[d] + offset;
                    self( self, d + 1 );
                }
            };
            visit( visit, 0 );
            // Distances are measured to leaders, not members, so clusters do not grow by chaining:
            // after 0 and 0.8 with epsilon 1, the point 1.5 opens a cluster although 0.8 is only
            // 0.7 away.
            if ( best == NO_ID )
            {
                best = static_cast< index_t >( result.leaders.size() );
                result.leaders.push_back( p );
                cells[cell].push_back( best );
            }
            result.clusters[p] = best;
        }
        return result;
    }

    template Colocation colocate_points< 2 >( absl::Span< const Point< 2 > >,
                                              double );
    template Colocation colocate_points< 3 >( absl::Span< const Point< 3 > >,
                                              double );
} // namespace quarn::detail
