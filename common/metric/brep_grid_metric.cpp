/*
 * Lowers the metric of the grid cells inside a block of the model. Painting checks the value,
 * merges the block's boundary surfaces into one surface, rasterizes it and hands the cells to
 * GridCellValues. Since cells are only ever lowered, blocks can be painted in any order with the
 * same result.
 */
#include <common/metric/brep_grid_metric.h>
#include <common/metric/detail/grid_cell_values.h>
#include <common/metric/detail/metric_values.h>
#include <common/metric/detail/merged_surface.h>
#include <kernova/model/brep.h>
#include <kernova/spatial/rasterize.h>

namespace quarn
{
    class BRepGridMetric::Impl
    {
    public:
        // The attribute name is fixed, so two such metrics on one grid share their cell values.
        Impl( const Grid< 3 >& grid, const BRep& model )
          : cells_( grid, "metric" )
          , model_( model )
        {
        }

        void paint_block( const Block< 3 >& block, double value )
        {
            detail::MergedSurface surface;
            for ( const auto& boundary : model_.boundaries( block ) )
            {
                surface.add_surface( model_, boundary );
            }
            cells_.lower(
              detail::rasterize_closed_surface(
                cells_.grid(), surface.points(), surface.triangles() ),
              value );
        }

    private:
        detail::GridCellValues< 3 > cells_;
        const BRep& model_;
    };

    BRepGridMetric::BRepGridMetric( const BRep& model,
                                    const Grid< 3 >& grid,
                                    double default_metric )
      : GridMetric< 3 >( grid, default_metric )
      , impl_( std::make_unique< Impl >( grid, model ) )
    {
    }

    // Defined here because destroying the unique_ptr needs the complete Impl, which the header
    // only declares.
    BRepGridMetric::~BRepGridMetric() = default;

    void BRepGridMetric::paint_block( const Block< 3 >& block, double value )
    {
        // Runs before any cell is touched.
        detail::check_metric_value( value );
        impl_->paint_block( block, value );
    }
} // namespace quarn
