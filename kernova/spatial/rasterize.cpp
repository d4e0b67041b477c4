/*
 * Finds the grid cells met by segments, triangles and tetrahedra, and the cells whose centre lies
 * in or on a closed surface. For a simplex, the cells of its bounding box are halved repeatedly,
 * and each block is dropped, taken whole or split according to an intersection test. For a
 * surface, each triangle records where it crosses the rows of cell centres along x; once all
 * triangles are in, a parity count along each row gives the inside cells. In both parts a
 * floating-point division only guesses an index, which comparisons or predicates then settle.
 */
#include <absl/types/span.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <kernova/basic/exception.h>
#include <kernova/geometry/detail/box_simplex_intersection.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/rasterize.h>
#include <optional>

namespace
{
    using quarn::CellIndices;
    using quarn::Grid;
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::Point;

    using IndexRange = std::array< index_t, 2 >;

    // Both ends of each axis range are included, so a range holds at least one cell per axis.
    template< index_t dimension >
    using CellRange = std::array< IndexRange, dimension >;

    /// Ranges of at most this many cells are tested cell by cell.
    constexpr std::uint64_t LEAF_CELLS = 8;

    /// A prescan that finds at most this many wanted cells in the box tests
    /// them one by one instead of descending the box.
    constexpr std::size_t FEW_WANTED_CELLS = 64;

    // Clamps before the cast, because converting a double outside the integer's range is
    // undefined. With nb = 5, an estimate of 7 gives 4 and one of -2 gives 0. nb must be at least
    // 1 and the estimate must not be NaN, which clamp would pass on.
    index_t clamped_index( double estimate, index_t nb )
    {
        return static_cast< index_t >(
          std::clamp( estimate, 0., static_cast< double >( nb - 1 ) ) );
    }

    /// The cells whose closed interval along the axis meets [low, high].
    template< index_t dimension >
    std::optional< IndexRange > cell_range( const Grid< dimension >& grid,
                                            local_index_t axis,
                                            double low,
                                            double high )
    {
        const auto nb = grid.nb_cells_in_direction( axis );
        // An interval that only touches the grid's border still counts. Passing this test also
        // guarantees that the correcting loops below stop inside the grid, and the negation turns
        // NaN bounds away.
        if ( !( high >= grid.cell_bound( axis, 0 ) &&
                low <= grid.cell_bound( axis, nb ) ) )
        {
            return std::nullopt;
        }
        // The division may round to a neighbouring cell, so its result only starts the search; the
        // loops compare with cell_bound itself.
        const auto estimate = [&grid, axis, nb]( double value )
        {
            return clamped_index(
              std::floor( ( value - grid.origin().value( axis ) ) /
                          grid.cell_length_in_direction( axis ) ),
              nb );
        };
        auto first = estimate( low );
        // Steps back onto a cell that touches low from below. With unit cells from 0 and low = 2,
        // the estimate is cell 2, but cell [1, 2] also contains 2, so first becomes 1.
        while ( first > 0 && grid.cell_bound( axis, first ) >= low )
        {
            first--;
        }
        while ( grid.cell_bound( axis, first + 1 ) < low )
        {
            first++;
        }
        auto last = estimate( high );
        while ( last + 1 < nb && grid.cell_bound( axis, last + 1 ) <= high )
        {
            last++;
        }
        while ( grid.cell_bound( axis, last ) > high )
        {
            last--;
        }
        return IndexRange{ first, last };
    }

    /// The cells whose centre along the axis lies in [low, high].
    std::optional< IndexRange > center_range( const Grid< 3 >& grid,
                                              local_index_t axis,
                                              double low,
                                              double high )
    {
        const auto nb = grid.nb_cells_in_direction( axis );
        // Same scheme as in cell_range, shifted by half a cell because the centre of cell i lies i
        // + 0.5 cell lengths from the origin.
        const auto estimate = [&grid, axis, nb]( double value )
        {
            return clamped_index(
              std::floor( ( value - grid.origin().value( axis ) ) /
                            grid.cell_length_in_direction( axis ) -
                          0.5 ),
              nb );
        };
        auto first = estimate( low );
        while ( first > 0 && grid.cell_center( axis, first - 1 ) >= low )
        {
            first--;
        }
        while ( first < nb && grid.cell_center( axis, first ) < low )
        {
            first++;
        }
        auto last = estimate( high );
        while ( last + 1 < nb && grid.cell_center( axis, last + 1 ) <= high )
        {
            last++;
        }
        // The index is compared with 0 before the decrement, which would otherwise leave the range
        // when even the first centre is above high.
        while ( grid.cell_center( axis, last ) > high )
        {
            if ( last == 0 )
            {
                return std::nullopt;
            }
            last--;
        }
        // An interval can fall between two centres. With unit cells from 0, [1.6, 2.4] gives first
        // = 2 (centre 2.5) and last = 1 (centre 1.5), so no centre is inside.
        if ( first >= nb || first > last )
        {
            return std::nullopt;
        }
        return IndexRange{ first, last };
    }

    template< index_t dimension >
    std::uint64_t nb_cells_in( const CellRange< dimension >& range )
    {
        std::uint64_t count{ 1 };
        for ( const auto& axis_range : range )
        {
            count *= axis_range[1] - axis_range[0] + 1;
        }
        return count;
    }

    /// Calls action(indices, flat index) for every cell of the range (within
    /// the grid) in ascending flat index.
    template< index_t dimension, typename Action >
    void for_each_cell_index( const Grid< dimension >& grid,
                              const CellRange< dimension >& range,
                              Action&& action )
    {
        // Flat index distance between neighbours on each axis, x being the fastest. A grid of 2 x
        // 3 x 2 cells has strides 1, 2 and 6, so cell (1, 2, 1) has index 1 + 4 + 6 = 11.
        std::array< index_t, dimension > strides;
        index_t stride{ 1 };
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            strides[axis] = stride;
            stride *= grid.nb_cells_in_direction( axis );
        }
        CellIndices< dimension > indices;
        // Nests one loop per axis by recursion, from the last axis down to axis 0, which is what
        // makes the flat indices ascend. The lambda receives itself as an argument since it cannot
        // name itself, and the indices array is shared by all the levels.
        const auto visit =
          [&]( const auto& self, local_index_t axis, index_t base ) -> void
        {
            for ( auto i = range[axis][0]; i <= range[axis][1]; i++ )
            {
                indices[axis] = i;
                const auto index = base + i * strides[axis];
                if ( axis == 0 )
                {
                    action( indices, index );
                }
                else
                {
                    self( self, axis - 1, index );
                }
            }
        };
        visit( visit, dimension - 1, 0 );
    }

    // Searches a grid for the cells that meet the convex hull of a few vertices. The constructor
    // checks the vertices and gathers their box; run() then collects all the cells met, while
    // search() can stop at the first one taken. The grid is held by reference and must outlive the
    // object. The hull is built on demand inside const methods, so one object must not be used
    // from several threads at once.
    template< index_t dimension, index_t nb_vertices >
    class HullRasterizer
    {
    public:
        HullRasterizer(
          const Grid< dimension >& grid,
          const std::array< Point< dimension >, nb_vertices >& vertices )
          : grid_( grid )
          , vertices_( vertices )
        {
            // Checked here because the hull is made on demand: a search that ends early would
            // otherwise let a non-finite vertex pass unnoticed.
            for ( const auto& vertex : vertices_ )
            {
                for ( local_index_t axis = 0; axis < dimension; axis++ )
                {
                    if ( !std::isfinite( vertex.value( axis ) ) )
                    {
                        // Raises the hull's refusal.
                        hull();
                    }
                }
                box_.add_point( vertex );
            }
        }

        std::vector< CellIndices< dimension > > run()
        {
            // The take callback returns false each time, so the search goes through all the cells.
            // The halving visits blocks rather than rows, hence the sort, which puts the cells in
            // ascending flat index. The blocks are disjoint, so no cell comes twice.
            std::vector< index_t > cells;
            search< false >( []( index_t ) { return true; },
                             [&cells]( index_t cell )
                             {
                                 cells.push_back( cell );
                                 return false;
                             } );
            std::sort( cells.begin(), cells.end() );
            std::vector< CellIndices< dimension > > result;
            result.reserve( cells.size() );
            for ( const auto cell : cells )
            {
                result.push_back( grid_.cell_indices( cell ) );
            }
            return result;
        }

        /// Offers `take` every cell met whose flat index `wants` accepts
        /// (asked before the geometric test, which it spares), until `take`
        /// returns true; returns whether it did. With `prescan`, the cells
        /// of the bounding box are asked first: none wanted ends the search
        /// before any geometric test, a few wanted are tested one by one.
        template< bool prescan, typename Wants, typename Take >
        bool search( const Wants& wants, const Take& take )
        {
            CellRange< dimension > range;
            const auto& box = box_;
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                const auto axis_range = cell_range( grid_,
                                                    axis,
                                                    box.min().value( axis ),
                                                    box.max().value( axis ) );
                if ( !axis_range )
                {
                    return false;
                }
                range[axis] = *axis_range;
            }
            if constexpr ( prescan )
            {
                // Each cell's own test answers as the descent does (the
                // tests are exact, and a range's box is its cells' union):
                // a few wanted cells cost less than the descent's boxes.
                std::array< CellIndices< dimension >, FEW_WANTED_CELLS > few;
                std::size_t nb_wanted{ 0 };
                for_each_cell_index< dimension >(
                  grid_,
                  range,
                  [&]( const CellIndices< dimension >& indices, index_t cell )
                  {
                      // The walk cannot be broken off, so the counter ends the questions instead:
                      // it runs to 65 at most, where 65 means too many. Only the first 64 cells
                      // are stored.
                      if ( nb_wanted <= FEW_WANTED_CELLS && wants( cell ) )
                      {
                          if ( nb_wanted < FEW_WANTED_CELLS )
                          {
                              few[nb_wanted] = indices;
                          }
                          nb_wanted++;
                      }
                  } );
                if ( nb_wanted == 0 )
                {
                    return false;
                }
                // From 1 to 64 wanted cells are tested directly. With more, the stored ones are
                // ignored and the descent asks wants again, so it must give the same answer for
                // the same cell each time.
                if ( nb_wanted <= FEW_WANTED_CELLS )
                {
                    return offer_each(
                      absl::MakeConstSpan( few.data(), nb_wanted ), take );
                }
            }
            return visit( range, wants, take );
        }

    private:
        void bounds( const CellRange< dimension >& range,
                     Point< dimension >& min,
                     Point< dimension >& max ) const
        {
            // The upper bound is the lower bound of the cell after the last one: cells 2 to 4 span
            // bounds 2 to 5.
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                min.set_value( axis, grid_.cell_bound( axis, range[axis][0] ) );
                max.set_value( axis,
                               grid_.cell_bound( axis, range[axis][1] + 1 ) );
            }
        }

        /// Offers each of the cells whose box meets the hull; true once
        /// taken.
        template< typename Take >
        bool offer_each( absl::Span< const CellIndices< dimension > > cells,
                         const Take& take ) const
        {
            for ( const auto& indices : cells )
            {
                if ( cell_meets_hull( indices ) &&
                     take( grid_.cell_index( indices ) ) )
                {
                    return true;
                }
            }
            return false;
        }

        /// Whether the closed box of the cell meets the hull.
        bool cell_meets_hull( const CellIndices< dimension >& indices ) const
        {
            CellRange< dimension > single;
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                single[axis] = { indices[axis], indices[axis] };
            }
            Point< dimension > min;
            Point< dimension > max;
            bounds( single, min, max );
            return hull().intersects( min, max );
        }

        /// Offers every wanted cell of the range; true once taken.
        template< typename Wants, typename Take >
        bool offer_all( const CellRange< dimension >& range,
                        const Wants& wants,
                        const Take& take ) const
        {
            bool taken{ false };
            // Once a cell is taken the remaining ones are still walked, but the flag keeps wants
            // and take from being called again.
            for_each_cell_index< dimension >(
              grid_,
              range,
              [&]( const CellIndices< dimension >&, index_t cell )
              { taken = taken || ( wants( cell ) && take( cell ) ); } );
            return taken;
        }

        /// Splits the range until it is small, pruning the parts whose box
        /// misses the hull and taking whole the parts inside it.
        template< typename Wants, typename Take >
        bool visit( const CellRange< dimension >& range,
                    const Wants& wants,
                    const Take& take ) const
        {
            Point< dimension > min;
            Point< dimension > max;
            if ( nb_cells_in< dimension >( range ) <= LEAF_CELLS )
            {
                bool taken{ false };
                for_each_cell_index< dimension >(
                  grid_,
                  range,
                  [&]( const CellIndices< dimension >& indices, index_t cell )
                  {
                      taken =
                        taken || ( wants( cell ) &&
                                   cell_meets_hull( indices ) && take( cell ) );
                  } );
                return taken;
            }
            bounds( range, min, max );
            if ( !hull().intersects( min, max ) )
            {
                return false;
            }
            // When the hull contains the whole block, each of its cells meets the hull and the
            // geometric tests can be left out.
            if ( hull().contains( min, max ) )
            {
                return offer_all( range, wants, take );
            }
            // Splits the axis with the most cells, the lowest on a tie. A block of more than 8
            // cells in at most three dimensions has at least 3 cells on its longest axis, so both
            // halves are non-empty.
            local_index_t split{ 0 };
            for ( local_index_t axis = 1; axis < dimension; axis++ )
            {
                if ( range[axis][1] - range[axis][0] >
                     range[split][1] - range[split][0] )
                {
                    split = axis;
                }
            }
            // Cells 2 to 6 are five: middle = 2 + 5 / 2 = 4 gives 2 to 3 and 4 to 6, without
            // overlap or gap.
            const auto middle =
              range[split][0] + ( range[split][1] - range[split][0] + 1 ) / 2;
            auto lower = range;
            lower[split][1] = middle - 1;
            auto upper = range;
            upper[split][0] = middle;
            return visit( lower, wants, take ) || visit( upper, wants, take );
        }

    private:
        const Grid< dimension >& grid_;
        /// Made at the first geometric test: a search that a prescan ends
        /// needs none.
        const quarn::detail::BoxSimplexIntersection< dimension, nb_vertices >&
        hull() const
        {
            if ( !hull_ )
            {
                hull_.emplace( vertices_ );
            }
            return *hull_;
        }

        std::array< Point< dimension >, nb_vertices > vertices_;
        quarn::BoundingBox< dimension > box_;
        mutable std::optional<
          quarn::detail::BoxSimplexIntersection< dimension, nb_vertices > >
          hull_;
    };

    // nb_vertices has to match the element, as it sets how many vertices are read and which hull
    // is built. The vertices are copied, so the element is not needed once the rasterizer exists.
    template< index_t dimension, index_t nb_vertices, typename Element >
    std::vector< CellIndices< dimension > > rasterize_element(
      const Grid< dimension >& grid,
      const Element& element )
    {
        std::array< Point< dimension >, nb_vertices > vertices;
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            vertices[v] = element.vertices()[v].get();
        }
        return HullRasterizer< dimension, nb_vertices >{ grid, vertices }.run();
    }

    /// Inside test of cell centres against a closed triangulated surface by
    /// the parity of crossings along +x, row of centres by row.
    class SurfaceRasterizer
    {
    public:
        // Each row gets nx + 1 entries: a crossing index runs from 0 to nx, nx standing for a
        // triangle beyond the last centre. marks_ is declared after the three counts because its
        // size reads them.
        explicit SurfaceRasterizer( const Grid< 3 >& grid )
          : grid_( grid )
          , nx_( grid.nb_cells_in_direction( 0 ) )
          , ny_( grid.nb_cells_in_direction( 1 ) )
          , nz_( grid.nb_cells_in_direction( 2 ) )
          , marks_( static_cast< std::size_t >( nx_ + 1 ) * ny_ * nz_, 0 )
        {
        }

        // Triangles may be added in any order, because their marks are combined by xor and or. The
        // sign of the (y, z) projection decides the path: nonzero means that a ray along x can
        // cross the triangle, 0 that it is parallel to x or degenerate.
        void add_triangle( const std::array< const Point< 3 >*, 3 >& vertices )
        {
            for ( const auto* vertex : vertices )
            {
                for ( local_index_t axis = 0; axis < 3; axis++ )
                {
                    if ( !std::isfinite( vertex->value( axis ) ) )
                    {
                        throw quarn::KernovaException(
                          "[rasterize_closed_surface] Vertex coordinates "
                          "must be finite, got ",
                          vertex->string() );
                    }
                }
            }
            const auto sign = quarn::detail::orient2d(
              *vertices[0], *vertices[1], *vertices[2], 0 );
            const auto rows = row_ranges( vertices );
            if ( !rows )
            {
                return;
            }
            if ( sign == 0 )
            {
                add_vertical_triangle( vertices, *rows );
            }
            else
            {
                add_crossing_triangle( vertices, sign, *rows );
            }
        }

        std::vector< CellIndices< 3 > > result() const
        {
            std::vector< CellIndices< 3 > > cells;
            for ( index_t k = 0; k < nz_; k++ )
            {
                for ( index_t j = 0; j < ny_; j++ )
                {
                    const auto* row = &marks_[row_offset( j, k )];
                    // A centre is inside when an odd number of crossings lies beyond it, which
                    // total xor prefix gives. With nx = 4 and crossings at 1 and 3, the total is 0
                    // and the prefixes for i = 0 to 3 are 0, 1, 1, 0, so cells 1 and 2 are inside.
                    // Centres marked as on the surface are added whatever the parity.
                    std::uint8_t total{ 0 };
                    for ( index_t i = 0; i <= nx_; i++ )
                    {
                        total ^= row[i] & CROSSING;
                    }
                    // Cell i is crossed by the triangles whose crossing
                    // index is above i.
                    std::uint8_t prefix{ 0 };
                    for ( index_t i = 0; i < nx_; i++ )
                    {
                        prefix ^= row[i] & CROSSING;
                        if ( ( total ^ prefix ) != 0 ||
                             ( row[i] & ON_SURFACE ) != 0 )
                        {
                            cells.push_back( { i, j, k } );
                        }
                    }
                }
            }
            return cells;
        }

    private:
        // Two bits of one byte: the first is toggled, so an even number of crossings at one index
        // cancels; the second is set and stays.
        static constexpr std::uint8_t CROSSING = 1;
        static constexpr std::uint8_t ON_SURFACE = 2;

        // With nx = 4 and ny = 3, row (j = 2, k = 1) starts at (1 * 3 + 2) * 5 = 25.
        std::size_t row_offset( index_t j, index_t k ) const
        {
            return ( static_cast< std::size_t >( k ) * ny_ + j ) * ( nx_ + 1 );
        }

        Point< 3 > center( index_t i, index_t j, index_t k ) const
        {
            return Point< 3 >{ { grid_.cell_center( 0, i ),
                                 grid_.cell_center( 1, j ),
                                 grid_.cell_center( 2, k ) } };
        }

        /// The rows (j, k) and columns i of centres in the triangle's box.
        std::optional< std::array< IndexRange, 3 > > row_ranges(
          const std::array< const Point< 3 >*, 3 >& vertices ) const
        {
            std::array< IndexRange, 3 > ranges;
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                const auto [low, high] =
                  std::minmax( { vertices[0]->value( axis ),
                                 vertices[1]->value( axis ),
                                 vertices[2]->value( axis ) } );
                const auto range = center_range( grid_, axis, low, high );
                // A triangle entirely to the left or right of the centres in x must still be
                // counted, or the parity of its rows would be wrong; only a miss in y or z drops
                // it.
                if ( !range && axis != 0 )
                {
                    return std::nullopt;
                }
                // The range {1, 0} stands for no column, so a loop over it runs zero times.
                ranges[axis] = range.value_or( IndexRange{ 1, 0 } );
            }
            return ranges;
        }

        /// Sign of orient2d(p, q, x) in the (y, z) plane when x is moved by
        /// (delta, delta^2), delta infinitesimal, and orient2d(p, q, x) = 0.
        static int perturbed_sign( const Point< 3 >& p, const Point< 3 >& q )
        {
            // Moving x by (delta, delta^2) changes the determinant by dy * delta^2 - dz * delta.
            // The dz term dominates, so it decides with a reversed sign, and dy decides when dz is
            // 0. Swapping p and q flips the answer, so two triangles that share an edge and lie on
            // either side of it do not both count a ray through that edge.
            const auto dy = q.value( 1 ) - p.value( 1 );
            const auto dz = q.value( 2 ) - p.value( 2 );
            if ( dz != 0 )
            {
                return dz > 0 ? -1 : 1;
            }
            return ( dy > 0 ) - ( dy < 0 );
        }

        /// A triangle whose (y, z) projection has the orientation `sign`:
        /// toggles the crossing at the first centre of each row that is not
        /// strictly before it along +x, and marks the centres on it.
        void add_crossing_triangle(
          const std::array< const Point< 3 >*, 3 >& vertices,
          int sign,
          const std::array< IndexRange, 3 >& ranges )
        {
            const auto& a = *vertices[0];
            const quarn::Vector< 3 > ab{ a, *vertices[1] };
            const quarn::Vector< 3 > ac{ a, *vertices[2] };
            const auto normal = ab.cross( ac );
            for ( auto k = ranges[2][0]; k <= ranges[2][1]; k++ )
            {
                for ( auto j = ranges[1][0]; j <= ranges[1][1]; j++ )
                {
                    const Point< 3 > row_point{ { 0.,
                                                  grid_.cell_center( 1, j ),
                                                  grid_.cell_center( 2, k ) } };
                    // closed tells whether the row's line meets the triangle, edges included;
                    // perturbed tells whether the slightly moved line does. On a shared edge or
                    // vertex the first may hold for several triangles, while the second decides
                    // which of them count.
                    bool closed{ true };
                    bool perturbed{ true };
                    for ( local_index_t e = 0; e < 3 && closed; e++ )
                    {
                        const auto& p = *vertices[e];
                        const auto& q = *vertices[( e + 1 ) % 3];
                        auto side =
                          quarn::detail::orient2d( p, q, row_point, 0 );
                        // Read before the perturbation replaces a zero, so that a line through an
                        // edge still counts as meeting the triangle.
                        closed = side != -sign;
                        if ( side == 0 )
                        {
                            side = perturbed_sign( p, q );
                        }
                        perturbed = perturbed && side == sign;
                    }
                    if ( !closed )
                    {
                        continue;
                    }
                    const auto side = [&]( index_t i )
                    {
                        return quarn::detail::orient3d(
                          a, *vertices[1], *vertices[2], center( i, j, k ) );
                    };
                    // Solves the plane's equation for x at this row. For the plane x + y = 2 with
                    // a = (2, 0, 0) and normal (1, 1, 0), the row y = 1 gives 2 - 1 / 1 = 1. The
                    // rounded normal can have a zero x component although the sign is nonzero,
                    // hence the test for a finite result.
                    const auto crossing_x =
                      a.value( 0 ) -
                      ( normal.value( 1 ) *
                          ( row_point.value( 1 ) - a.value( 1 ) ) +
                        normal.value( 2 ) *
                          ( row_point.value( 2 ) - a.value( 2 ) ) ) /
                        normal.value( 0 );
                    // Guesses the first centre at or past the crossing: with unit cells from 0, x
                    // = 1.7 gives ceil(1.2) = 2, whose centre is 2.5. The guess may be nx, past
                    // the last centre. The loops below correct it with orient3d, so a poor guess
                    // costs time, not accuracy.
                    auto i =
                      std::isfinite( crossing_x )
                        ? clamped_index(
                            std::ceil(
                              ( crossing_x - grid_.origin().value( 0 ) ) /
                                grid_.cell_length_in_direction( 0 ) -
                              0.5 ),
                            nx_ + 1 )
                        : 0;
                    // Centres strictly before the triangle have side -sign.
                    while ( i > 0 && side( i - 1 ) != -sign )
                    {
                        i--;
                    }
                    while ( i < nx_ && side( i ) == -sign )
                    {
                        i++;
                    }
                    auto& mark = marks_[row_offset( j, k ) + i];
                    if ( perturbed )
                    {
                        mark ^= CROSSING;
                    }
                    // The row's line meets the triangle's plane in a single point, so centre i is
                    // the only one that can lie on it; entry nx has no centre to mark.
                    if ( i < nx_ && side( i ) == 0 )
                    {
                        mark |= ON_SURFACE;
                    }
                }
            }
        }

        /// A triangle parallel to x: no ray crosses it once perturbed, but
        /// centres may lie on it.
        void add_vertical_triangle(
          const std::array< const Point< 3 >*, 3 >& vertices,
          const std::array< IndexRange, 3 >& ranges )
        {
            // Looks for a coordinate plane in which the triangle keeps an area, dropping y first
            // and then z. If there is none, its three vertices are collinear and no centre is
            // marked.
            local_index_t axis{ 1 };
            auto sign = quarn::detail::orient2d(
              *vertices[0], *vertices[1], *vertices[2], 1 );
            if ( sign == 0 )
            {
                axis = 2;
                sign = quarn::detail::orient2d(
                  *vertices[0], *vertices[1], *vertices[2], 2 );
            }
            if ( sign == 0 || ranges[0][0] > ranges[0][1] )
            {
                return;
            }
            // The (y, z) projection is a segment: its line holds the rows of
            // the triangle's plane.
            local_index_t line{ 0 };
            // An edge parallel to x projects to a single point and would make each row look
            // aligned, so the longest projected edge is used.
            double longest{ -1 };
            for ( local_index_t e = 0; e < 3; e++ )
            {
                const auto& p = *vertices[e];
                const auto& q = *vertices[( e + 1 ) % 3];
                const auto extent =
                  std::max( std::fabs( q.value( 1 ) - p.value( 1 ) ),
                            std::fabs( q.value( 2 ) - p.value( 2 ) ) );
                if ( extent > longest )
                {
                    longest = extent;
                    line = e;
                }
            }
            const auto& p = *vertices[line];
            const auto& q = *vertices[( line + 1 ) % 3];
            for ( auto k = ranges[2][0]; k <= ranges[2][1]; k++ )
            {
                for ( auto j = ranges[1][0]; j <= ranges[1][1]; j++ )
                {
                    const Point< 3 > row_point{ { 0.,
                                                  grid_.cell_center( 1, j ),
                                                  grid_.cell_center( 2, k ) } };
                    // Rows off this line are off the triangle's plane. For the others, the inside
                    // test below can work in two dimensions.
                    if ( quarn::detail::orient2d( p, q, row_point, 0 ) != 0 )
                    {
                        continue;
                    }
                    for ( auto i = ranges[0][0]; i <= ranges[0][1]; i++ )
                    {
                        const auto point = center( i, j, k );
                        bool inside{ true };
                        for ( local_index_t e = 0; e < 3 && inside; e++ )
                        {
                            inside =
                              quarn::detail::orient2d( *vertices[e],
                                                       *vertices[( e + 1 ) % 3],
                                                       point,
                                                       axis ) != -sign;
                        }
                        if ( inside )
                        {
                            // Only the surface bit is set, since a triangle parallel to x does not
                            // change the parity.
                            marks_[row_offset( j, k ) + i] |= ON_SURFACE;
                        }
                    }
                }
            }
        }

    private:
        const Grid< 3 >& grid_;
        index_t nx_;
        index_t ny_;
        index_t nz_;
        /// Per row, nx + 1 entries: CROSSING toggled at the crossing index of
        /// each crossed triangle, ON_SURFACE for the centres on the surface.
        std::vector< std::uint8_t > marks_;
    };
} // namespace

namespace quarn
{
    template< index_t dimension >
    std::vector< CellIndices< dimension > > rasterize_segment(
      const Grid< dimension >& grid,
      const Segment< dimension >& segment )
    {
        return rasterize_element< dimension, 2 >( grid, segment );
    }

    template< index_t dimension >
    std::vector< CellIndices< dimension > > conservative_rasterize_triangle(
      const Grid< dimension >& grid,
      const Triangle< dimension >& triangle )
    {
        return rasterize_element< dimension, 3 >( grid, triangle );
    }

    std::vector< CellIndices< 3 > > rasterize_tetrahedron(
      const Grid< 3 >& grid,
      const Tetrahedron& tetrahedron )
    {
        return rasterize_element< 3, 4 >( grid, tetrahedron );
    }

    // Stops at the first accepted cell that meets the tetrahedron. accept is asked before any
    // geometric test and may be asked twice for the same cell, so its answer should stay the same
    // during the call.
    bool tetrahedron_meets_cell_where(
      const Grid< 3 >& grid,
      const Tetrahedron& tetrahedron,
      absl::FunctionRef< bool( index_t ) > accept )
    {
        std::array< Point< 3 >, 4 > vertices;
        for ( local_index_t v = 0; v < 4; v++ )
        {
            vertices[v] = tetrahedron.vertices()[v].get();
        }
        return HullRasterizer< 3, 4 >{ grid, vertices }.search< true >(
          accept, []( index_t ) { return true; } );
    }

    // The result is read after the loop because a row's parity means something only once all the
    // triangles of the surface are in.
    std::vector< CellIndices< 3 > > rasterize_closed_surface(
      const Grid< 3 >& grid,
      const TriangulatedSurface< 3 >& surface )
    {
        SurfaceRasterizer rasterizer{ grid };
        for ( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            const auto triangle = surface.triangle( t );
            const auto& vertices = triangle.vertices();
            rasterizer.add_triangle(
              { &vertices[0].get(), &vertices[1].get(), &vertices[2].get() } );
        }
        return rasterizer.result();
    }

    namespace detail
    {
        // Same computation from plain arrays, without a mesh object. Points that no triangle
        // refers to are not checked.
        std::vector< CellIndices< 3 > > rasterize_closed_surface(
          const Grid< 3 >& grid,
          absl::Span< const Point< 3 > > points,
          absl::Span< const std::array< index_t, 3 > > triangles )
        {
            SurfaceRasterizer rasterizer{ grid };
            for ( const auto& triangle : triangles )
            {
                std::array< const Point< 3 >*, 3 > vertices;
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    if ( triangle[v] >= points.size() )
                    {
                        throw KernovaException(
                          "[rasterize_closed_surface] Vertex index ",
                          triangle[v],
                          " is out of range (",
                          points.size(),
                          " points)" );
                    }
                    vertices[v] = &points[triangle[v]];
                }
                rasterizer.add_triangle( vertices );
            }
            return rasterizer.result();
        }
    } // namespace detail

    // The templates are defined in this file, so code elsewhere can link only to the versions
    // instantiated here, in 2D and 3D.
    template std::vector< CellIndices< 2 > > rasterize_segment< 2 >(
      const Grid< 2 >&,
      const Segment< 2 >& );
    template std::vector< CellIndices< 3 > > rasterize_segment< 3 >(
      const Grid< 3 >&,
      const Segment< 3 >& );
    template std::vector< CellIndices< 2 > >
    conservative_rasterize_triangle< 2 >( const Grid< 2 >&,
                                          const Triangle< 2 >& );
    template std::vector< CellIndices< 3 > >
    conservative_rasterize_triangle< 3 >( const Grid< 3 >&,
                                          const Triangle< 3 >& );
} // namespace quarn
