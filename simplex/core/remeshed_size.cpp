/*
 * Predicts how many triangles and line edges a remeshing will give, and raises an exception when
 * either count is above what half the physical memory can hold. estimate_remeshed_size walks the
 * polygons and line edges of a model and sums size ratios taken from the metric;
 * check_remeshed_size then compares both sums with max_remeshed_triangles. The model is read
 * through a const reference, so the estimate can be taken before anything is changed.
 */
#include <absl/container/inlined_vector.h>
#include <array>
#include <cmath>
#include <common/metric/metric.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/section.h>
#include <simplex/core/remeshed_size.h>
#include <unistd.h>

namespace
{
    /// Area of the equilateral triangle of unit side.
    const double REMESHED_SIZE_UNIT_AREA = std::sqrt( 3. ) / 4;
} // namespace

namespace quarn
{
    template< typename Model >
    RemeshedSizeEstimate estimate_remeshed_size(
      const Model& model,
      const Metric< Model::dim >& metric )
    {
        RemeshedSizeEstimate estimate;
        // Elements where the metric is not above GLOBAL_EPSILON are left out:
        // the stages refuse such values with their own messages.
        const auto mean_inverse = [&metric]( const auto& points, int power )
        {
            // The inverses are averaged, not the metric values: for values 1, 0.1 and 0.55 the
            // result is (1 + 10 + 1.82) / 3 = 4.27, while the inverse of their mean is 1.82.
            // Finely meshed zones thus keep their weight in the sum.
            double sum{ 0 };
            for ( const auto& point : points )
            {
                const auto value = metric.metric( point );
                // The negated comparison also catches a NaN, for which value > GLOBAL_EPSILON is
                // false.
                if ( !( value > GLOBAL_EPSILON ) )
                {
                    return 0.;
                }
                sum += 1 / std::pow( value, power );
            }
            return sum / static_cast< double >( points.size() );
        };
        for ( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.get_mesh();
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                // The four inline places fit the barycentre and the three vertices of a triangle;
                // a polygon with more vertices makes the vector allocate.
                absl::InlinedVector< Point< Model::dim >, 4 > samples{
                    mesh.polygon_barycenter( p )
                };
                for ( const auto vertex : mesh.polygon_vertices( p ) )
                {
                    samples.push_back( mesh.point( vertex ) );
                }
                // A unit square cut into two triangles under a constant metric of 0.1 adds 2 * 0.5
                // * 100 / 0.433, about 231 triangles.
                estimate.triangles += mesh.polygon_area( p ) *
                                      mean_inverse( samples, 2 ) /
                                      REMESHED_SIZE_UNIT_AREA;
            }
        }
        for ( const auto& line : model.lines() )
        {
            const auto& mesh = line.get_mesh();
            for ( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                const auto& a = mesh.point( mesh.edge_vertex( { e, 0 } ) );
                const auto& b = mesh.point( mesh.edge_vertex( { e, 1 } ) );
                const std::array< Point< Model::dim >, 3 > samples{
                    a, b, ( a + b ) / 2
                };
                estimate.line_edges +=
                  mesh.edge_length( e ) * mean_inverse( samples, 1 );
            }
        }
        return estimate;
    }

    double max_remeshed_triangles()
    {
        const auto pages = sysconf( _SC_PHYS_PAGES );
        const auto page_size = sysconf( _SC_PAGE_SIZE );
        // sysconf returns -1 for a value it cannot give.
        if ( pages <= 0 || page_size <= 0 )
        {
            return 4e6;
        }
        // Both factors become double before the product, which avoids integer overflow. For
        // 4194304 pages of 4096 bytes the bound is 17.18e9 / 2 / 2500, about 3.44e6.
        return static_cast< double >( pages ) *
               static_cast< double >( page_size ) / 2 /
               BYTES_PER_REMESHED_TRIANGLE;
    }

    void check_remeshed_size( const RemeshedSizeEstimate& estimate,
                              std::string_view owner )
    {
        const auto bound = max_remeshed_triangles();
        // Negating <= makes a NaN sum fail the check, where a plain > would let it through.
        if ( !( estimate.triangles <= bound ) ||
             !( estimate.line_edges <= bound ) )
        {
            throw KernovaException(
              "[",
              owner,
              "] The output would hold about ",
              estimate.triangles,
              " triangles and ",
              estimate.line_edges,
              " line edges, above the bound of ",
              bound,
              " of either (half the physical memory at ",
              BYTES_PER_REMESHED_TRIANGLE,
              " bytes per triangle): raise the target edge length" );
        }
    }

    // The template is defined in this source file, so callers can link only against the model
    // types instantiated here.
    template RemeshedSizeEstimate estimate_remeshed_size( const BRep&,
                                                          const Metric< 3 >& );
    template RemeshedSizeEstimate estimate_remeshed_size( const Section&,
                                                          const Metric< 2 >& );
} // namespace quarn
