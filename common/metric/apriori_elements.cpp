/*
 * Estimates how many triangles or tetrahedra a remeshing needs by dividing a measured area or
 * volume by the measure of an ideal element. A constant metric takes a single division over the
 * model's total measure. Both grid metrics go through grid_estimate, which first marks the covered
 * cells and then adds up one quotient per marked cell. Either way the metric value is checked
 * before it divides anything, and rounding comes once, on the final total.
 */
#include <cmath>
#include <common/metric/apriori_elements.h>
#include <common/metric/constant_metric.h>
#include <common/metric/custom_grid_metric.h>
#include <common/metric/detail/merged_surface.h>
#include <common/metric/grid_metric.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <kernova/model/section.h>
#include <kernova/spatial/rasterize.h>
#include <vector>

namespace
{
    using namespace quarn;

    /// Area of the equilateral triangle or volume of the regular
    /// tetrahedron of edge m.
    template< index_t dimension >
    double element_measure( double m )
    {
        if constexpr ( dimension == 2 )
        {
            // The area is sqrt(3)/4 times m squared: m = 1 gives 0.4330 and m = 0.5 gives 0.1083,
            // so halving the edge quadruples the count.
            return ( ( 1.7320508075688772 * m ) * m ) * 0.25;
        }
        else
        {
            // The volume is sqrt(2)/12 times m cubed: m = 1 gives 0.11785 and m = 0.5 gives
            // 0.01473, an eighth of it.
            return ( ( ( 1.4142135623730951 * m ) * m ) * m ) / 12;
        }
    }

    void check_positive( double metric )
    {
        // The comparison is negated so that NaN, for which every ordering test is false, is
        // refused along with zero and negative values. Writing metric <= 0 would let NaN through.
        if ( !( metric > 0 ) )
        {
            throw KernovaException(
              "[nb_minimum_apriori_simplex_elements] Metric should be "
              "positive, provided ",
              metric );
        }
    }

    /// Rounded up, saturated at the largest 32-bit count.
    index_t rounded_count( double estimate )
    {
        const auto rounded = std::ceil( estimate );
        // Converting a double that does not fit the integer type is undefined, so the range is
        // tested before the cast. The negated form also sends infinity and NaN to the saturated
        // branch. An estimate of 67.88 passes as 68.
        if ( !( rounded < 4294967295. ) )
        {
            return NO_ID;
        }
        return static_cast< index_t >( rounded );
    }

    // A Section without surfaces measures 0, which leads to an estimate of 0 elements.
    double total_measure( const Section& model )
    {
        double area{ 0 };
        for ( const auto& surface : model.surfaces() )
        {
            area += surface_area( surface );
        }
        return area;
    }

    double total_measure( const BRep& model )
    {
        double volume{ 0 };
        for ( const auto& block : model.blocks() )
        {
            volume += block_volume( model, block );
        }
        return volume;
    }

    /// The cells met by the triangles of the section's surfaces.
    std::vector< bool > covered_cells( const Grid< 2 >& grid,
                                       const Section& model )
    {
        // One flag per cell makes a cell count once, however many triangles or surfaces meet it.
        std::vector< bool > covered( grid.nb_cells(), false );
        for ( const auto& surface : model.surfaces() )
        {
            // The cast is to a reference, so a surface whose mesh is not triangulated raises
            // std::bad_cast instead of being skipped.
            const auto& mesh =
              dynamic_cast< const TriangulatedSurface< 2 >& >( surface.mesh() );
            for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                // The rasterization is conservative: a cell that a triangle only partly overlaps
                // is marked too, and later counts with its full area. The sum can therefore exceed
                // the one the section's true area would give.
                for ( const auto& cell : conservative_rasterize_triangle(
                        grid, mesh.triangle( t ) ) )
                {
                    covered[grid.cell_index( cell )] = true;
                }
            }
        }
        return covered;
    }

    /// The cells whose centre lies inside the model's outer boundary.
    std::vector< bool > covered_cells( const Grid< 3 >& grid,
                                       const BRep& model )
    {
        // The surfaces are merged first because the rasterization needs one closed surface, which
        // a single boundary surface need not be.
        detail::MergedSurface boundary;
        for ( const auto& model_boundary : model.model_boundaries() )
        {
            for ( const auto& surface :
                  model.model_boundary_items( model_boundary ) )
            {
                boundary.add_surface( model, surface );
            }
        }
        std::vector< bool > covered( grid.nb_cells(), false );
        for ( const auto& cell : detail::rasterize_closed_surface(
                grid, boundary.points(), boundary.triangles() ) )
        {
            covered[grid.cell_index( cell )] = true;
        }
        return covered;
    }

    // Works for any metric type offering grid() and metric( cell ). The type of the model selects
    // the covered_cells overload, and with it the rule for what counts as covered.
    template< typename Model, typename GridMetricType >
    index_t grid_estimate( const GridMetricType& metric, const Model& model )
    {
        constexpr auto dimension = detail::model_dimension< Model >;
        const auto& grid = metric.grid();
        const auto covered = covered_cells( grid, model );
        double sum{ 0 };
        for ( index_t cell = 0; cell < grid.nb_cells(); cell++ )
        {
            // Values are read and checked for covered cells only, so a zero stored outside the
            // model does not raise.
            if ( covered[cell] )
            {
                const auto value = metric.metric( cell );
                check_positive( value );
                // A 3D cell of side 0.25 with a value of 1 adds 0.015625 / 0.11785 = 0.1326. A
                // cell holding the largest double adds 0, because its element measure overflows to
                // infinity.
                sum += grid.cell_size() / element_measure< dimension >( value );
            }
        }
        // Rounding each cell instead would turn 64 quotients of 0.1326 into 64 elements, where
        // their sum of 8.49 gives 9.
        return rounded_count( sum );
    }
} // namespace

namespace quarn
{
    template< typename Model >
    index_t nb_minimum_apriori_simplex_elements(
      const ConstantMetric< detail::model_dimension< Model > >& metric,
      const Model& model )
    {
        // For a constant metric the average is the constant itself, and asking for it needs no
        // query point.
        const auto value = metric.average_metric();
        check_positive( value );
        return rounded_count(
          total_measure( model ) /
          element_measure< detail::model_dimension< Model > >( value ) );
    }

    template< typename Model >
    index_t nb_minimum_apriori_simplex_elements(
      const GridMetric< detail::model_dimension< Model > >& metric,
      const Model& model )
    {
        return grid_estimate( metric, model );
    }

    template< typename Model >
    index_t nb_minimum_apriori_simplex_elements(
      const CustomGridMetric< detail::model_dimension< Model > >& metric,
      const Model& model )
    {
        return grid_estimate( metric, model );
    }

    // The template definitions are visible in this source file only, so other code can link
    // against just the pairs instantiated below. A new pair of metric and model needs its own line
    // here.
    template index_t nb_minimum_apriori_simplex_elements(
      const ConstantMetric< 2 >&,
      const Section& );
    template index_t nb_minimum_apriori_simplex_elements(
      const ConstantMetric< 3 >&,
      const BRep& );
    template index_t nb_minimum_apriori_simplex_elements(
      const GridMetric< 2 >&,
      const Section& );
    template index_t nb_minimum_apriori_simplex_elements(
      const GridMetric< 3 >&,
      const BRep& );
    template index_t nb_minimum_apriori_simplex_elements(
      const CustomGridMetric< 2 >&,
      const Section& );
    template index_t nb_minimum_apriori_simplex_elements(
      const CustomGridMetric< 3 >&,
      const BRep& );
} // namespace quarn
