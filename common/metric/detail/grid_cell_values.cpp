/*
 * Keeps one double per grid cell in a grid attribute, and reads or lowers those values by cell,
 * point or shape. Shapes are first turned into a list of cells by rasterization, then a shared
 * loop takes the minimum or lowers each cell. Unset cells hold the largest finite double, which
 * lets minimum and lowering work without a special case, while average and median have to skip
 * them. The attribute belongs to the grid, so objects built with the same grid and name share
 * their values.
 */
#include <algorithm>
#include <atomic>
#include <common/metric/detail/grid_cell_values.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/spatial/rasterize.h>
#include <limits>

namespace quarn::detail
{
    // The default is the largest finite double so that the first smaller value passed to lower
    // replaces it.
    template< index_t dimension >
    GridCellValues< dimension >::GridCellValues(
      const Grid< dimension >& grid,
      std::string_view attribute_name )
      : grid_( grid )
      , attribute_(
          grid.cell_attribute_manager()
            .template find_or_create_attribute< VariableAttribute, double >(
              attribute_name,
              std::numeric_limits< double >::max(),
              AttributeProperties{ false, false } ) )
    {
    }

    template< index_t dimension >
    std::optional< double > GridCellValues< dimension >::value_at(
      const Point< dimension >& point ) const
    {
        const auto cells = grid_.cells( point );
        if ( cells.empty() )
        {
            return std::nullopt;
        }
        // A point on a border between cells can belong to several of them, and the first one
        // decides.
        return value( grid_.cell_index( cells.front() ) );
    }

    template< index_t dimension >
    double GridCellValues< dimension >::minimal_value(
      const std::vector< CellIndices< dimension > >& cells ) const
    {
        const auto values = attribute_->values();
        // This start value is also the result for an empty list, so a shape that meets no cell
        // reads like one that meets only unset cells.
        double result = std::numeric_limits< double >::max();
        for ( const auto& cell : cells )
        {
            result = std::min( result, values[grid_.cell_index( cell )] );
        }
        return result;
    }

    template< index_t dimension >
    double GridCellValues< dimension >::minimal_value(
      const Segment< dimension >& segment ) const
    {
        return minimal_value( rasterize_segment( grid_, segment ) );
    }

    template< index_t dimension >
    double GridCellValues< dimension >::minimal_value(
      const Triangle< dimension >& triangle ) const
    {
        return minimal_value(
          conservative_rasterize_triangle( grid_, triangle ) );
    }

    // The constraint removes this overload from the 2D class, where a tetrahedron has no meaning.
    template< index_t dimension >
    double GridCellValues< dimension >::minimal_value(
      const Tetrahedron& tetrahedron ) const requires( dimension == 3 )
    {
        return minimal_value( rasterize_tetrahedron( grid_, tetrahedron ) );
    }

    template< index_t dimension >
    double GridCellValues< dimension >::average() const
    {
        const auto unset = unset_value();
        double sum{ 0 };
        index_t count{ 0 };
        for ( const auto value : attribute_->values() )
        {
            // Including an unset cell would swamp the sum: values 2, 4 and one unset cell must
            // average to 3.
            if ( value != unset )
            {
                sum += value;
                count++;
            }
        }
        // Avoids dividing by zero when no cell is set. Callers get the unset value, not an error.
        if ( count == 0 )
        {
            return unset;
        }
        return sum / static_cast< double >( count );
    }

    template< index_t dimension >
    double GridCellValues< dimension >::median() const
    {
        const auto unset = unset_value();
        std::vector< double > set;
        for ( const auto value : attribute_->values() )
        {
            if ( value != unset )
            {
                set.push_back( value );
            }
        }
        if ( set.empty() )
        {
            return unset;
        }
        // For an even count this is the upper of the two middle values, with no averaging: 1, 2,
        // 3, 4 gives index 2 and so 3. nth_element puts just that position in order, which is
        // cheaper than a full sort.
        const auto middle = set.begin() + set.size() / 2;
        std::nth_element( set.begin(), middle, set.end() );
        return *middle;
    }

    // Stores the smaller of the old and new values atomically, so that concurrent calls on one
    // cell leave the smallest. Relaxed ordering is enough for the value itself but publishes no
    // other memory to readers.
    template< index_t dimension >
    void GridCellValues< dimension >::lower( index_t cell, double value )
    {
        std::atomic_ref< double > stored{ attribute_->mutable_values()[cell] };
        auto current = stored.load( std::memory_order_relaxed );
        // A failed exchange reloads current, so the comparison is made again against what another
        // thread stored, and the loop ends once that is small enough. A NaN value fails the first
        // comparison and changes nothing.
        while ( value < current &&
                !stored.compare_exchange_weak(
                  current, value, std::memory_order_relaxed ) )
        {
        }
    }

    template< index_t dimension >
    void GridCellValues< dimension >::lower(
      const std::vector< CellIndices< dimension > >& cells,
      double value )
    {
        for ( const auto& cell : cells )
        {
            lower( grid_.cell_index( cell ), value );
        }
    }

    template< index_t dimension >
    void GridCellValues< dimension >::lower_at( const Point< dimension >& point,
                                                double value )
    {
        // Unlike value_at, which reads one cell, this lowers every cell containing the point, so a
        // later read there gets at most this value whichever cell comes first.
        for ( const auto& cell : grid_.cells( point ) )
        {
            lower( grid_.cell_index( cell ), value );
        }
    }

    template< index_t dimension >
    void GridCellValues< dimension >::lower_along(
      const Segment< dimension >& segment,
      double value )
    {
        lower( rasterize_segment( grid_, segment ), value );
    }

    template< index_t dimension >
    void GridCellValues< dimension >::lower_over(
      const Triangle< dimension >& triangle,
      double value )
    {
        // Uses the same rasterization as minimal_value for triangles, so asking for the same
        // triangle afterwards visits exactly the cells lowered here.
        lower( conservative_rasterize_triangle( grid_, triangle ), value );
    }

    // The member definitions live in this source file, so the two supported dimensions are
    // instantiated here.
    template class GridCellValues< 2 >;
    template class GridCellValues< 3 >;
} // namespace quarn::detail
