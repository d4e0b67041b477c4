/*
 * Keeps one size per grid cell, lowered by paints and then smoothed so that it grows no faster
 * than a gradation allows. Public methods forward to the cell values held by Impl, which adds the
 * filling of unset cells and the sweeps along each axis. Paints take an atomic minimum, so their
 * order does not matter, whereas optimize writes plain doubles and must not run beside paints or
 * queries of the same grid. A paint made after optimize lowers its cells but spreads to their
 * neighbours only when optimize runs again.
 */
#include <algorithm>
#include <common/metric/detail/grid_cell_values.h>
#include <common/metric/detail/metric_values.h>
#include <common/metric/grid_metric.h>
#include <kernova/async/parallel_for.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <limits>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class GridMetric< dimension >::Impl
    {
    public:
        // The default is kept here and not in the shared attribute, so two metrics on one grid
        // read the same cells yet may answer differently outside it.
        Impl( const Grid< dimension >& grid, double default_metric )
          : cells_( grid, "metric" )
          , default_metric_( default_metric )
        {
        }

        const detail::GridCellValues< dimension >& cells() const
        {
            return cells_;
        }

        detail::GridCellValues< dimension >& cells() { return cells_; }

        double default_metric() const { return default_metric_; }

        // Filling comes first so that unset cells are capped at the default; after a sweep they
        // could hold a larger computed value and no longer count as unset. One pass per axis is
        // enough because the allowed growth adds up axis by axis: with steps of 1 and a source of
        // 1, the cell 2 over and 1 up gets 3 after the first pass and 4 after the second.
        void optimize( double gradation )
        {
            ProgressLogger progress{ "Optimizing GridMetric", dimension };
            fill_unset_cells();
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                sweep_axis( axis, gradation );
                progress.increment();
            }
        }

    private:
        void fill_unset_cells()
        {
            auto values = cells_.mutable_values();
            const auto unset = std::numeric_limits< double >::max();
            // Each task reads and writes its own cell alone, so plain assignments are enough here.
            async::parallel_for( 0,
                                 cells_.grid().nb_cells(),
                                 [&values, unset, this]( index_t cell )
                                 {
                                     if ( values[cell] == unset )
                                     {
                                         values[cell] = default_metric_;
                                     }
                                 } );
        }

        /// One step of a sweep: the `to` cell takes the smaller of its value
        /// and (gradation - 1) * length + value(from).
        static void update_metric( double* values,
                                   index_t from,
                                   index_t to,
                                   double gradation,
                                   double length )
        {
            // With gradation 1.2, length 2 and a neighbour at 1, the candidate is 0.2 * 2 + 1 =
            // 1.4: a cell at 5 drops to 1.4, a cell at 1.1 keeps its value.
            const double candidate = ( gradation - 1. ) * length + values[from];
            if ( candidate < values[to] )
            {
                values[to] = candidate;
            }
        }

        /// update_metric from each cell of a row to the cell of the next row
        /// at the same place, places [begin, end).
        static void update_metric_row( const double* __restrict from,
                                       double* __restrict to,
                                       index_t begin,
                                       index_t end,
                                       double gradation,
                                       double length )
        {
            // The step is the same for the whole row and is computed once. The caller must pass
            // two different rows, since __restrict promises the compiler that they do not overlap.
            const double step = ( gradation - 1. ) * length;
            for ( auto j = begin; j < end; j++ )
            {
                to[j] = std::min( to[j], step + from[j] );
            }
        }

        /// Forward then backward sweep of the line of n cells starting at
        /// flat index first, stride apart.
        static void sweep_line( double* values,
                                index_t first,
                                index_t stride,
                                index_t n,
                                double gradation,
                                double length )
        {
            // Each step reads the cell the previous step has just updated, so a low value travels
            // down the whole line in one pass: 9, 1, 9, 9 with a step of 1 becomes 9, 1, 2, 3.
            for ( index_t i = 1; i < n; i++ )
            {
                update_metric( values,
                               first + ( i - 1 ) * stride,
                               first + i * stride,
                               gradation,
                               length );
            }
            // The way back carries low values toward the start: 9, 1, 2, 3 becomes 2, 1, 2, 3. The
            // test precedes the decrement, so i runs from n - 2 down to 0 and a line of one cell
            // takes no step.
            for ( index_t i = n - 1; i-- > 0; )
            {
                update_metric( values,
                               first + ( i + 1 ) * stride,
                               first + i * stride,
                               gradation,
                               length );
            }
        }

        /// Flat index of the first cell of every grid line parallel to the
        /// axis, the index along (axis + 2) mod 3 in the outer loop.
        std::vector< index_t > line_starts( local_index_t axis ) const
        {
            const auto& grid = cells_.grid();
            std::vector< index_t > starts;
            // A line holds as many cells as the axis has, so the division gives the number of
            // lines: a grid of 5 x 1 x 4 cells has 20 / 5 = 4 lines along its first axis.
            starts.reserve( grid.nb_cells() /
                            grid.nb_cells_in_direction( axis ) );
            // The index along the axis itself stays 0 throughout, which makes each flat index
            // pushed below the start of its line.
            CellIndices< dimension > cell{};
            if constexpr ( dimension == 2 )
            {
                const local_index_t other = 1 - axis;
                for ( index_t j = 0; j < grid.nb_cells_in_direction( other );
                      j++ )
                {
                    cell[other] = j;
                    starts.push_back( grid.cell_index( cell ) );
                }
            }
            else
            {
                const local_index_t inner = ( axis + 1 ) % 3;
                const local_index_t outer = ( axis + 2 ) % 3;
                for ( index_t o = 0; o < grid.nb_cells_in_direction( outer );
                      o++ )
                {
                    cell[outer] = o;
                    for ( index_t i = 0;
                          i < grid.nb_cells_in_direction( inner );
                          i++ )
                    {
                        cell[inner] = i;
                        starts.push_back( grid.cell_index( cell ) );
                    }
                }
            }
            return starts;
        }

        void sweep_axis( local_index_t axis, double gradation )
        {
            const auto& grid = cells_.grid();
            const auto n = grid.nb_cells_in_direction( axis );
            const auto length = grid.cell_length_in_direction( axis );
            index_t stride{ 1 };
            for ( local_index_t a = 0; a < axis; a++ )
            {
                // Cells are numbered fastest along axis 0, so neighbours along an axis lie the
                // product of the earlier counts apart: 1, 5 and 5 for a grid of 5 x 1 x 4 cells.
                stride *= grid.nb_cells_in_direction( a );
            }
            double* values = cells_.mutable_values().data();
            // True for axis 0, and for a later axis when the axes before it are all one cell
            // thick. Lines are then contiguous in memory and are swept one by one.
            if ( stride == 1 )
            {
                // The lines are disjoint: a loop over them, not a task each
                // (a grid one cell thick has millions of lines of one cell).
                const auto starts = line_starts( axis );
                async::parallel_for( 0, static_cast< index_t >( starts.size() ),
                  [&]( index_t line ) {
                      sweep_line(
                        values, starts[line], stride, n, gradation, length );
                  } );
                return;
            }
            // Each block of n x stride cells holds stride lines side by side:
            // a chunk of them is swept together, cell rows read in order.
            // Each line sees the same steps as alone.
            constexpr index_t CHUNK{ 256 };
            // On 20 x 20 x 20 cells, axis 1 has a stride of 20, hence 20 blocks of one chunk; axis
            // 2 has a stride of 400, hence one block of (400 + 255) / 256 = 2 chunks.
            const auto nb_blocks = grid.nb_cells() / ( n * stride );
            const auto nb_chunks = ( stride + CHUNK - 1 ) / CHUNK;
            async::parallel_for( 0, nb_blocks * nb_chunks,
              [&]( index_t task ) {
                  const auto block = static_cast< std::size_t >( task / nb_chunks );
                  // For a stride of 400, chunk 0 covers places 0 to 255 and chunk 1 places 256 to
                  // 399. Chunks split the places without overlap and a sweep stays within its
                  // places, so no two tasks touch the same cell.
                  const auto begin = task % nb_chunks * CHUNK;
                  const auto end = std::min( stride, begin + CHUNK );
                  double* lines = values + block * n * stride;
                  const auto update_row = [&]( index_t from, index_t to ) {
                      update_metric_row( lines + static_cast< std::size_t >( from ) * stride,
                                         lines + static_cast< std::size_t >( to ) * stride,
                                         begin, end, gradation, length );
                  };
                  // Rows must be taken in order inside a task, because each one reads the final
                  // values of the row before it; only whole chunks may run in parallel.
                  for ( index_t i = 1; i < n; i++ )
                  {
                      update_row( i - 1, i );
                  }
                  for ( index_t i = n - 1; i-- > 0; )
                  {
                      update_row( i + 1, i );
                  }
              } );
        }

    private:
        detail::GridCellValues< dimension > cells_;
        double default_metric_;
    };

    template< index_t dimension >
    GridMetric< dimension >::GridMetric( const Grid< dimension >& grid,
                                         double default_metric )
      : impl_( std::make_unique< Impl >( grid, default_metric ) )
    {
    }

    template< index_t dimension >
    GridMetric< dimension >::~GridMetric() = default;

    template< index_t dimension >
    const Grid< dimension >& GridMetric< dimension >::grid() const
    {
        return impl_->cells().grid();
    }

    template< index_t dimension >
    double GridMetric< dimension >::metric(
      const Point< dimension >& point ) const
    {
        // The fallback serves points outside the grid only. A point in an unset cell gets the
        // largest finite double until optimize has filled that cell.
        return impl_->cells().value_at( point ).value_or(
          impl_->default_metric() );
    }

    template< index_t dimension >
    double GridMetric< dimension >::metric( index_t cell ) const
    {
        return impl_->cells().checked_value( cell );
    }

    template< index_t dimension >
    double GridMetric< dimension >::minimal_metric(
      const Segment< dimension >& segment ) const
    {
        return impl_->cells().minimal_value( segment );
    }

    template< index_t dimension >
    double GridMetric< dimension >::minimal_metric(
      const Triangle< dimension >& triangle ) const
    {
        return impl_->cells().minimal_value( triangle );
    }

    template< index_t dimension >
    double GridMetric< dimension >::do_minimal_metric(
      const Tetrahedron& tetrahedron ) const
    {
        // Decided at compile time because the tetrahedron query of the cell values requires
        // dimension 3; the 2D instantiation contains just the throw.
        if constexpr ( dimension == 3 )
        {
            return impl_->cells().minimal_value( tetrahedron );
        }
        else
        {
            throw KernovaException( "[GridMetric::do_minimal_metric] Cannot "
                                    "call minimal_metric of a Tetrahdron on "
                                    "a 2D GridMetric" );
        }
    }

    template< index_t dimension >
    double GridMetric< dimension >::average_metric() const
    {
        return impl_->cells().average();
    }

    template< index_t dimension >
    double GridMetric< dimension >::median_metric() const
    {
        return impl_->cells().median();
    }

    template< index_t dimension >
    void GridMetric< dimension >::paint_point( const Point< dimension >& point,
                                               double value )
    {
        // Checked before any cell is touched, so a refused value leaves the grid as it was. The
        // other paints keep the same order.
        detail::check_metric_value( value );
        impl_->cells().lower_at( point, value );
    }

    template< index_t dimension >
    void GridMetric< dimension >::paint_segment(
      const Segment< dimension >& segment,
      double value )
    {
        detail::check_metric_value( value );
        impl_->cells().lower_along( segment, value );
    }

    template< index_t dimension >
    void GridMetric< dimension >::paint_triangle(
      const Triangle< dimension >& triangle,
      double value )
    {
        detail::check_metric_value( value );
        impl_->cells().lower_over( triangle, value );
    }

    template< index_t dimension >
    void GridMetric< dimension >::paint_mesh( const PointSet< dimension >& mesh,
                                              double value )
    {
        detail::check_metric_value( value );
        auto& cells = impl_->cells();
        // Several vertices may fall in one cell on different threads; the atomic minimum in
        // lower_at makes the result independent of scheduling.
        async::parallel_for( 0,
                             mesh.nb_vertices(),
                             [&]( index_t vertex ) {
                                 cells.lower_at( mesh.point( vertex ), value );
                             } );
    }

    template< index_t dimension >
    void GridMetric< dimension >::paint_mesh(
      const EdgedCurve< dimension >& mesh,
      double value )
    {
        // One check covers the whole mesh and comes before the loop, so a bad value is refused
        // even when the mesh has no edges.
        detail::check_metric_value( value );
        auto& cells = impl_->cells();
        async::parallel_for(
          0,
          mesh.nb_edges(),
          [&]( index_t edge )
          { cells.lower_along( mesh.segment( edge ), value ); } );
    }

    template< index_t dimension >
    void GridMetric< dimension >::paint_mesh(
      const TriangulatedSurface< dimension >& mesh,
      double value )
    {
        detail::check_metric_value( value );
        auto& cells = impl_->cells();
        async::parallel_for(
          0,
          mesh.nb_polygons(),
          [&]( index_t triangle )
          { cells.lower_over( mesh.triangle( triangle ), value ); } );
    }

    template< index_t dimension >
    void GridMetric< dimension >::optimize( double gradation )
    {
        // The sweeps rely on a positive step: with a gradation of 0.5 it would be negative, and
        // values would sink below the smallest painted one as they spread.
        detail::check_gradation( gradation );
        impl_->optimize( gradation );
    }

    // Member definitions live in this file, and the header declares both instantiations extern, so
    // users link against these two.
    template class GridMetric< 2 >;
    template class GridMetric< 3 >;
} // namespace quarn
