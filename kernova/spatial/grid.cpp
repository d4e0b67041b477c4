/*
 * Implements a regular grid given by an origin and, per axis, a cell count and a cell length. A
 * cell is addressed by one index per axis or by a flat index in which axis 0 varies fastest. Point
 * queries treat cells as closed, so a point on a shared face belongs to several cells. A free
 * function fits a grid with equal cell lengths around a box, coarsening a target length when it
 * would give too many cells. The Grid constructor checks the parameters, and the other methods
 * rely on its nonzero counts and positive finite lengths.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <kernova/basic/exception.h>
#include <kernova/spatial/grid.h>
#include <limits>

namespace
{
    /// Smallest count n >= max(1, ceil(extent / length)) such that the
    /// grid bound min + n * length reaches max; +inf when it is too large.
    double covering_count( double min, double max, double length )
    {
        // Doubles hold whole numbers of this size exactly, so adding 1 to the count below takes
        // full effect.
        constexpr double too_many = 1e15;
        const auto ratio = ( max - min ) / length;
        // The negated test also catches a NaN ratio, which would pass a plain >= comparison
        // unnoticed.
        if ( !( ratio < too_many ) )
        {
            return std::numeric_limits< double >::infinity();
        }
        // A flat extent gives a ratio of 0 and still needs one cell.
        auto count = std::max( 1., std::ceil( ratio ) );
        // Rounding can leave the ceiling short of max, so the bound itself is recomputed and the
        // count raised until it reaches. From 0 to 10 with length 4, the ratio 2.5 gives 3 cells,
        // and 12 already covers 10.
        while ( min + count * length < max )
        {
            count += 1;
        }
        return count;
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    Grid< dimension >::Grid( const Point< dimension >& origin,
                             std::array< index_t, dimension > cells_number,
                             std::array< double, dimension > cells_length )
      : origin_( origin )
      , cells_number_( cells_number )
      , cells_length_( cells_length )
      , nb_cells_( 1 )
    {
        // The product is kept in 64 bits and checked after each axis, so a new factor is only ever
        // applied to a value below NO_ID.
        std::uint64_t nb_cells{ 1 };
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            if ( !std::isfinite( origin.value( axis ) ) )
            {
                throw KernovaException(
                  "[Grid] The origin must be finite, got ", origin.string() );
            }
            if ( cells_number[axis] == 0 )
            {
                throw KernovaException(
                  "[Grid] Every axis needs at least one cell" );
            }
            // Negating the comparison rejects NaN along with zero and negative lengths.
            if ( !( cells_length[axis] > 0 ) ||
                 !std::isfinite( cells_length[axis] ) )
            {
                throw KernovaException(
                  "[Grid] Cell lengths must be positive and finite, got ",
                  cells_length[axis] );
            }
            // Finite inputs can still overflow once count and length are multiplied, so the far
            // bound is tested too. This reads the members, which the initializer list has already
            // set.
            if ( !std::isfinite( cell_bound( axis, cells_number[axis] ) ) )
            {
                throw KernovaException( "[Grid] The grid box is not finite" );
            }
            nb_cells *= cells_number[axis];
            if ( nb_cells >= NO_ID )
            {
                throw KernovaException(
                  "[Grid] Too many cells: the count must stay below ", NO_ID );
            }
        }
        // The count is below NO_ID here, so the conversion loses nothing. Attributes are sized
        // only after all axes have passed their checks.
        nb_cells_ = static_cast< index_t >( nb_cells );
        cell_attribute_manager_.resize( nb_cells_ );
    }

    template< index_t dimension >
    Grid< dimension >::Grid( Grid&& ) noexcept = default;

    template< index_t dimension >
    Grid< dimension >& Grid< dimension >::operator=( Grid&& ) noexcept =
      default;

    template< index_t dimension >
    Grid< dimension >::~Grid() = default;

    // Multiplies the lengths of all axes, giving the area of a cell in 2D and its volume in 3D;
    // all cells share it.
    template< index_t dimension >
    double Grid< dimension >::cell_size() const
    {
        double size{ 1 };
        for ( const auto length : cells_length_ )
        {
            size *= length;
        }
        return size;
    }

    // Folds the indices from the highest axis down, multiplying by the cell count of each axis
    // before adding its index. With 4 x 3 x 2 cells, { 1, 2, 1 } goes 1, then 1 * 3 + 2 = 5, then
    // 5 * 4 + 1 = 21.
    template< index_t dimension >
    index_t Grid< dimension >::cell_index( const CellIndices& indices ) const
    {
        index_t index{ 0 };
        for ( auto axis = static_cast< local_index_t >( dimension ); axis > 0; )
        {
            axis--;
            // Each axis is checked separately because an index too large on one axis could still
            // give a valid flat index. With 4 cells along axis 0, { 4, 0 } would share index 4
            // with { 0, 1 }.
            if ( indices[axis] >= cells_number_[axis] )
            {
                throw KernovaException( "[Grid::cell_index] Cell index ",
                                        indices[axis],
                                        " along axis ",
                                        static_cast< int >( axis ),
                                        " is out of range (",
                                        cells_number_[axis],
                                        " cells)" );
            }
            index = index * cells_number_[axis] + indices[axis];
        }
        return index;
    }

    // Inverse of cell_index: the remainder gives the index on the current axis and the quotient
    // carries the rest upwards. With 4 x 3 x 2 cells, 21 gives 1 and leaves 5, which gives 2 and
    // leaves 1.
    template< index_t dimension >
    typename Grid< dimension >::CellIndices Grid< dimension >::cell_indices(
      index_t index ) const
    {
        if ( index >= nb_cells_ )
        {
            throw KernovaException( "[Grid::cell_indices] Cell ",
                                    index,
                                    " is out of range (",
                                    nb_cells_,
                                    " cells)" );
        }
        CellIndices indices;
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            indices[axis] = index % cells_number_[axis];
            index /= cells_number_[axis];
        }
        return indices;
    }

    // Finds an index range per axis, then returns all combinations. A point inside a cell gives
    // one result, a point on an interior vertex of a 3D grid normally eight, and a point outside
    // the grid none.
    template< index_t dimension >
    typename Grid< dimension >::CellsAroundPoint Grid< dimension >::cells(
      const Point< dimension >& point ) const
    {
        // Per axis, the range [first, last] of cells whose closed interval
        // holds the coordinate.
        std::array< std::array< index_t, 2 >, dimension > ranges;
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            const auto value = point.value( axis );
            const auto nb = cells_number_[axis];
            // Both comparisons are false for NaN, so the negation sends such a point outside.
            if ( !( value >= cell_bound( axis, 0 ) &&
                    value <= cell_bound( axis, nb ) ) )
            {
                return {};
            }
            // The quotient is only a first guess. A point on the upper bound yields nb, one past
            // the last cell, so the guess is clamped before it becomes an index.
            const auto estimate = std::floor(
              ( value - origin_.value( axis ) ) / cells_length_[axis] );
            auto cell = static_cast< index_t >(
              std::clamp( estimate, 0., static_cast< double >( nb - 1 ) ) );
            // Rounding in the division may put the guess in a neighbouring cell. These two loops
            // move it until the cell's own bounds enclose the value, using the same cell_bound as
            // the other methods.
            while ( cell > 0 && value < cell_bound( axis, cell ) )
            {
                cell--;
            }
            while ( cell + 1 < nb && value > cell_bound( axis, cell + 1 ) )
            {
                cell++;
            }
            // Widens the range to neighbours that touch the value. With origin 0, unit cells and
            // value 2, cell 2 is found first and cell 1 joins because its upper bound is also 2.
            // Loops are used because several successive bounds may be equal as doubles.
            auto first = cell;
            while ( first > 0 && value <= cell_bound( axis, first ) )
            {
                first--;
            }
            auto last = cell;
            while ( last + 1 < nb && value >= cell_bound( axis, last + 1 ) )
            {
                last++;
            }
            ranges[axis] = { first, last };
        }
        CellsAroundPoint result;
        CellIndices indices;
        // Highest axis outermost, so that flat indices ascend.
        const auto fill = [&]( const auto& self, local_index_t axis ) -> void
        {
            // The lambda receives itself as an argument in order to recurse, one level per axis.
            // For ranges 1 to 2 on axis 0 and 0 to 1 on axis 1, the order is { 1, 0 }, { 2, 0 }, {
            // 1, 1 }, { 2, 1 }.
            for ( auto i = ranges[axis][0]; i <= ranges[axis][1]; i++ )
            {
                indices[axis] = i;
                if ( axis == 0 )
                {
                    result.push_back( indices );
                }
                else
                {
                    self( self, axis - 1 );
                }
            }
        };
        fill( fill, dimension - 1 );
        return result;
    }

    // Applies the same closed bounds as cells(), so it is true exactly when cells() returns at
    // least one cell. Keep the two tests in step.
    template< index_t dimension >
    bool Grid< dimension >::contains( const Point< dimension >& point ) const
    {
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            const auto value = point.value( axis );
            if ( !( value >= cell_bound( axis, 0 ) &&
                    value <= cell_bound( axis, cells_number_[axis] ) ) )
            {
                return false;
            }
        }
        return true;
    }

    // The far corner comes from cell_bound, as in contains(), so the box ends exactly where that
    // test does.
    template< index_t dimension >
    BoundingBox< dimension > Grid< dimension >::grid_bounding_box() const
    {
        BoundingBox< dimension > box;
        box.add_point( origin_ );
        Point< dimension > corner;
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            corner.set_value( axis, cell_bound( axis, cells_number_[axis] ) );
        }
        box.add_point( corner );
        return box;
    }

    // The indices are not checked against the cell counts; that is left to the caller.
    template< index_t dimension >
    Point< dimension > Grid< dimension >::cell_barycenter(
      const CellIndices& indices ) const
    {
        Point< dimension > center;
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            center.set_value( axis, cell_center( axis, indices[axis] ) );
        }
        return center;
    }

    // The upper bound is computed as the lower bound of the next index, so neighbouring boxes
    // share exactly the same face coordinate. Indices are not range checked.
    template< index_t dimension >
    BoundingBox< dimension > Grid< dimension >::cell_bounding_box(
      const CellIndices& indices ) const
    {
        Point< dimension > min;
        Point< dimension > max;
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            min.set_value( axis, cell_bound( axis, indices[axis] ) );
            max.set_value( axis, cell_bound( axis, indices[axis] + 1 ) );
        }
        BoundingBox< dimension > box;
        box.add_point( min );
        box.add_point( max );
        return box;
    }

    // Steps one cell up along the axis, or returns nothing from the last cell. Only the index on
    // that axis is examined.
    template< index_t dimension >
    std::optional< typename Grid< dimension >::CellIndices >
    Grid< dimension >::next_cell( const CellIndices& indices,
                                  local_index_t axis ) const
    {
        if ( indices[axis] + 1 >= cells_number_[axis] )
        {
            return std::nullopt;
        }
        auto next = indices;
        next[axis]++;
        return next;
    }

    // Testing for 0 before the decrement keeps the index from stepping below the first cell.
    template< index_t dimension >
    std::optional< typename Grid< dimension >::CellIndices >
    Grid< dimension >::previous_cell( const CellIndices& indices,
                                      local_index_t axis ) const
    {
        if ( indices[axis] == 0 )
        {
            return std::nullopt;
        }
        auto previous = indices;
        previous[axis]--;
        return previous;
    }

    // Adds no checks of its own; invalid parameters throw from the Grid constructor.
    template< index_t dimension >
    LightRegularGrid< dimension >::LightRegularGrid(
      const Point< dimension >& origin,
      std::array< index_t, dimension > cells_number,
      std::array< double, dimension > cells_length )
      : Grid< dimension >( origin, cells_number, cells_length )
    {
    }

    template< index_t dimension >
    LightRegularGrid< dimension >::LightRegularGrid(
      LightRegularGrid&& ) noexcept = default;

    template< index_t dimension >
    LightRegularGrid< dimension >& LightRegularGrid< dimension >::operator=(
      LightRegularGrid&& ) noexcept = default;

    template< index_t dimension >
    LightRegularGrid< dimension >::~LightRegularGrid() = default;

    // Starts the grid at the box minimum and gives all axes the same length. A valid target is
    // kept if its cell count fits; otherwise, or with a target that is zero, negative, NaN or
    // infinite, the smallest length that fits is searched for. The grid may extend past the box
    // maximum.
    template< index_t dimension >
    LightRegularGrid< dimension >
    build_grid_from_bbox_target_length_and_maximum_cell_number(
      const BoundingBox< dimension >& box,
      double target_length,
      index_t max_nb_cells )
    {
        const auto& min = box.min();
        const auto& max = box.max();
        double largest_extent{ 0 };
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            // An empty box, with its minimum above its maximum, is refused here along with NaN and
            // infinite bounds.
            if ( !std::isfinite( min.value( axis ) ) ||
                 !std::isfinite( max.value( axis ) ) ||
                 min.value( axis ) > max.value( axis ) )
            {
                throw KernovaException(
                  "[build_grid_from_bbox_target_length_and_maximum_cell_"
                  "number] The box must be finite and not empty" );
            }
            largest_extent =
              std::max( largest_extent, max.value( axis ) - min.value( axis ) );
        }
        if ( max_nb_cells == 0 )
        {
            throw KernovaException(
              "[build_grid_from_bbox_target_length_and_maximum_cell_"
              "number] The maximum number of cells must be positive" );
        }
        // The product stays in double so that it cannot wrap around. Each factor is at least 1, so
        // an infinite one makes the result infinite and it compares as too many.
        const auto nb_cells = [&]( double length )
        {
            double count{ 1 };
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                count *= covering_count(
                  min.value( axis ), max.value( axis ), length );
            }
            return count;
        };
        const auto valid_target =
          target_length > 0 && std::isfinite( target_length );
        // The fallback of 1 survives only for a box reduced to a point, which takes one cell per
        // axis whatever the length.
        auto length = valid_target ? target_length : 1.;
        if ( largest_extent > 0 &&
             ( !valid_target || nb_cells( length ) > max_nb_cells ) )
        {
            // The cell count does not increase with the length: bisect on
            // the ordered bit patterns of positive doubles for the smallest
            // length that fits.
            auto high = largest_extent;
            // At the largest extent each axis needs about one cell, but rounding can ask for a
            // second. Doubling ensures that the search starts from a length that fits.
            while ( nb_cells( high ) > max_nb_cells )
            {
                high *= 2;
            }
            std::uint64_t low_bits{ 0 };
            auto high_bits = std::bit_cast< std::uint64_t >( high );
            // Throughout, high_bits stands for a length that fits and low_bits for one that does
            // not, with zero as the untested start. The loop ends when they are adjacent doubles.
            // A unit square limited to 100 cells ends near length 0.1, with 10 cells per axis.
            while ( high_bits - low_bits > 1 )
            {
                const auto mid_bits = low_bits + ( high_bits - low_bits ) / 2;
                if ( nb_cells( std::bit_cast< double >( mid_bits ) ) <=
                     max_nb_cells )
                {
                    high_bits = mid_bits;
                }
                else
                {
                    low_bits = mid_bits;
                }
            }
            length = std::bit_cast< double >( high_bits );
        }
        std::array< index_t, dimension > cells_number;
        std::array< double, dimension > cells_length;
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            // Repeats the computation that accepted the length, so the counts are finite and their
            // product does not exceed max_nb_cells.
            cells_number[axis] = static_cast< index_t >(
              covering_count( min.value( axis ), max.value( axis ), length ) );
            cells_length[axis] = length;
        }
        return LightRegularGrid< dimension >{ min, cells_number, cells_length };
    }

    // The template bodies are in this source file, so other sources link against these
    // instantiations. Another dimension would need its own lines here, for the classes and for the
    // builder below.
    template class Grid< 2 >;
    template class Grid< 3 >;
    template class LightRegularGrid< 2 >;
    template class LightRegularGrid< 3 >;

    template LightRegularGrid< 2 >
    build_grid_from_bbox_target_length_and_maximum_cell_number(
      const BoundingBox< 2 >&,
      double,
      index_t );
    template LightRegularGrid< 3 >
    build_grid_from_bbox_target_length_and_maximum_cell_number(
      const BoundingBox< 3 >&,
      double,
      index_t );
} // namespace quarn
