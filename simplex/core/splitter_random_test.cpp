/*
 * Remeshes one random model twice, with the default number of threads and with one, and checks
 * that both runs give the same background mesh and that it meets the size metric. The helpers
 * build the input from three jittered grids that touch along the axes, and measure triangles apart
 * from the code under test, with the same longest-edge rule. The input is first shown to hold too
 * long triangles, so that finding none afterwards means something. Surfaces and lines are matched
 * by id between the input, its clones and the backgrounds.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <common/metric/metric.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_meshes.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <oneapi/tbb/global_control.h>
#include <random>
#include <simplex/core/remeshing_data.h>
#include <simplex/core/simplex_core_library.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <utility>
#include <vector>

namespace splitter_random_test
{
    /// 0.02 at the origin, growing tenfold where x + y + z = 2.
    class RampMetric : public quarn::Metric< 3 >
    {
    public:
        using quarn::Metric< 3 >::minimal_metric;

        // At (0.5, 0.5, 0) the sum is 1 and the value 0.02 * 5.5 = 0.11; at (1, 1, 0) it is 0.2.
        // The value would reach zero at a sum of about -0.22, but grid coordinates are never
        // negative, so it stays at 0.02 or more, far above the splitter's floor of 1e-6.
        double metric( const quarn::Point< 3 >& point ) const override
        {
            return 0.02 * ( 1 + 4.5 * ( point.value( 0 ) + point.value( 1 ) +
                                        point.value( 2 ) ) );
        }
        // A lower bound rather than the exact minimum: it holds wherever the coordinates sum to
        // zero or more, as on the grids.
        double minimal_metric( const quarn::Segment< 3 >& ) const override
        {
            return 0.02;
        }
        double minimal_metric( const quarn::Triangle< 3 >& ) const override
        {
            return 0.02;
        }
        // A constant near 0.11, the ramp's value at the centre of a grid, where the two free
        // coordinates sum to 1.
        double average_metric() const override { return 0.1; }
        double median_metric() const override { return 0.1; }

    private:
        double do_minimal_metric( const quarn::Tetrahedron& ) const override
        {
            return 0.02;
        }
    };

    /// An n x n grid of the unit square in the plane of the two given axes
    /// (the third coordinate 0), inner vertices jittered in the plane.
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > jittered_grid(
      quarn::index_t n,
      std::array< quarn::local_index_t, 2 > axes,
      std::mt19937& random )
    {
        // At most 0.3 of a cell along each axis, so neighbours in a row stay at least 0.4 of a
        // cell apart along that row.
        std::uniform_real_distribution< double > jitter{ -0.3 / n, 0.3 / n };
        auto mesh = quarn::TriangulatedSurface< 3 >::create();
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        for ( quarn::index_t j = 0; j <= n; j++ )
        {
            for ( quarn::index_t i = 0; i <= n; i++ )
            {
                std::array< double, 2 > uv{ static_cast< double >( i ) / n,
                                            static_cast< double >( j ) / n };
                // Border vertices stay at exact multiples of 1 / n: two grids sharing an axis then
                // compute identical points on it, which lets the conversion join them along one
                // line.
                if ( i > 0 && i < n && j > 0 && j < n )
                {
                    uv[0] += jitter( random );
                    uv[1] += jitter( random );
                }
                // With axes { 0, 2 }, the pair (0.3, 0.7) becomes the point (0.3, 0, 0.7).
                std::array< double, 3 > xyz{ 0, 0, 0 };
                xyz[axes[0]] = uv[0];
                xyz[axes[1]] = uv[1];
                builder->create_point( quarn::Point< 3 >{ xyz } );
            }
        }
        for ( quarn::index_t j = 0; j < n; j++ )
        {
            for ( quarn::index_t i = 0; i < n; i++ )
            {
                // Rows hold n + 1 vertices. For n = 10, i = 2, j = 1, v is 13 and the cell gives
                // the triangles 13, 14, 25 and 13, 25, 24, which share the diagonal 13-25.
                const auto v = j * ( n + 1 ) + i;
                builder->create_triangle( { v, v + 1, v + n + 2 } );
                builder->create_triangle( { v, v + n + 2, v + n + 1 } );
            }
        }
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    /// Three jittered grids on the planes z = 0, y = 0 and x = 0, sharing
    /// the lines along the axes.
    quarn::BRep three_grids( std::uint32_t seed )
    {
        quarn::ConversionModelLibrary::initialize();
        // One generator runs through the three calls, so each grid gets its own jitter and the
        // order of the calls is part of what the seed determines.
        std::mt19937 random{ seed };
        std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > > grids;
        grids.push_back( jittered_grid( 10, { 0, 1 }, random ) );
        grids.push_back( jittered_grid( 10, { 0, 2 }, random ) );
        grids.push_back( jittered_grid( 10, { 1, 2 }, random ) );
        // Holds references only: the grids must stay alive until the conversion returns.
        std::vector< std::reference_wrapper< const quarn::SurfaceMesh< 3 > > >
          surfaces;
        for ( const auto& grid : grids )
        {
            surfaces.emplace_back( *grid );
        }
        return std::move(
          quarn::convert_meshes_into_brep( {}, {}, surfaces ).model );
    }

    /// The longest edge of the triangle (the first of equal ones) and its
    /// midpoint.
    std::pair< double, quarn::Point< 3 > > longest_edge(
      const quarn::TriangulatedSurface< 3 >& mesh,
      quarn::index_t p )
    {
        double longest = 0;
        quarn::Point< 3 > middle;
        for ( quarn::local_index_t e = 0; e < 3; e++ )
        {
            const auto& a = mesh.point( mesh.polygon_vertex( { p, e } ) );
            // Edge e runs from vertex e to the next one, edge 2 closing back on vertex 0.
            const auto& b = mesh.point( mesh.polygon_vertex(
              { p, static_cast< quarn::local_index_t >( ( e + 1 ) % 3 ) } ) );
            const auto length = quarn::point_point_distance( a, b );
            // The strict comparison decides which midpoint is returned on a tie, and the ramp
            // differs from one midpoint to another: taking the last equal edge could disagree with
            // the splitter. A triangle without length returns 0 and a default point.
            if ( length > longest )
            {
                longest = length;
                middle = ( a + b ) / 2.;
            }
        }
        return { longest, middle };
    }

    /// The triangles whose longest edge is longer than twice the metric.
    quarn::index_t nb_long_triangles(
      const quarn::TriangulatedSurface< 3 >& mesh,
      const quarn::Metric< 3 >& metric )
    {
        quarn::index_t nb = 0;
        for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            const auto [length, middle] = longest_edge( mesh, p );
            nb += length > 2 * metric.metric( middle ) ? 1 : 0;
        }
        return nb;
    }

    double area( const quarn::TriangulatedSurface< 3 >& mesh )
    {
        double total = 0;
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            total += quarn::triangle_area( mesh.triangle( t ) );
        }
        return total;
    }

    // The cast to a reference throws std::bad_cast when the mesh is of another kind. The result
    // belongs to the surface and must not outlive it.
    const quarn::TriangulatedSurface< 3 >& mesh_of(
      const quarn::Surface< 3 >& surface )
    {
        return dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
          surface.get_mesh() );
    }

    /// Same points and elements, bit for bit, component by component.
    void expect_same_meshes( const quarn::BRep& a, const quarn::BRep& b )
    {
        for ( const auto& surface : a.surfaces() )
        {
            const auto& left = surface.get_mesh();
            const auto& right = b.surface( surface.id() ).get_mesh();
            // The counts come first because the loops index both meshes with the left one's range.
            // A failed ASSERT leaves this helper only; the calling test goes on.
            ASSERT_EQ( left.nb_polygons(), right.nb_polygons() );
            ASSERT_EQ( left.nb_vertices(), right.nb_vertices() );
            for ( quarn::index_t v = 0; v < left.nb_vertices(); v++ )
            {
                ASSERT_EQ( left.point( v ), right.point( v ) );
            }
            for ( quarn::index_t p = 0; p < left.nb_polygons(); p++ )
            {
                ASSERT_EQ( left.polygon_vertices( p ),
                           right.polygon_vertices( p ) );
            }
        }
        for ( const auto& line : a.lines() )
        {
            const auto& left = line.get_mesh();
            const auto& right = b.line( line.id() ).get_mesh();
            ASSERT_EQ( left.nb_edges(), right.nb_edges() );
            for ( quarn::index_t e = 0; e < left.nb_edges(); e++ )
            {
                ASSERT_EQ( left.edge_vertices( e ), right.edge_vertices( e ) );
            }
        }
        ASSERT_EQ( a.nb_unique_vertices(), b.nb_unique_vertices() );
    }
} // namespace splitter_random_test

TEST( SplitterRandom, ThreeGridsMeetTheMetricOnAnyNumberOfThreads )
{
    namespace t = splitter_random_test;
    quarn::SimplexCoreLibrary::initialize();
    const auto input = t::three_grids( 20261215 );
    ASSERT_EQ( input.nb_surfaces(), 3 );
    const t::RampMetric metric;
    for ( const auto& surface : input.surfaces() )
    {
        // An unjittered cell's diagonal is about 0.141, longer than twice the metric where the
        // coordinates sum to less than about 0.56. That covers 15 cells, or 30 triangles, near the
        // origin, so 20 leaves room for the jitter.
        EXPECT_GT( t::nb_long_triangles( t::mesh_of( surface ), metric ), 20 );
    }
    quarn::BRep output_all;
    quarn::RemeshingData< quarn::BRep > all{ input.clone(),
                                             output_all,
                                             metric };
    quarn::BRep output_one;
    // Held by pointer so that the object can be built inside the block below and still be read
    // after it.
    std::unique_ptr< quarn::RemeshingData< quarn::BRep > > one;
    {
        // The limit lasts as long as this object, so the construction must happen within the
        // block.
        const tbb::global_control one_thread{
            tbb::global_control::max_allowed_parallelism, 1
        };
        one = std::make_unique< quarn::RemeshingData< quarn::BRep > >(
          input.clone(), output_one, metric );
    }
    const auto& background = all.background();
    for ( const auto& surface : background.surfaces() )
    {
        const auto& mesh = t::mesh_of( surface );
        // Each grid starts with 2 * 10 * 10 = 200 triangles, so a larger count shows that some
        // were added.
        EXPECT_GT( mesh.nb_polygons(), 200 );
        // Midpoint splits keep the points in the surface's plane and cover the same region; the
        // tolerance absorbs rounding in the sums.
        EXPECT_NEAR( t::area( mesh ),
                     t::area( t::mesh_of( input.surface( surface.id() ) ) ),
                     1e-9 );
        EXPECT_EQ( t::nb_long_triangles( mesh, metric ), 0 );
    }
    quarn::simplex_core_testing::expect_sound_model(
      background, all.background_modifier() );
    t::expect_same_meshes( background, one->background() );
    EXPECT_EQ( output_all.nb_lines(), output_one.nb_lines() );
    EXPECT_EQ( output_all.nb_surfaces(), output_one.nb_surfaces() );
    for ( const auto& line : background.lines() )
    {
        // Output lines are reached through each run's own id mapping and only the numbers of
        // incident surfaces are compared, so the two outputs need not share ids.
        quarn::index_t nb_all = 0;
        for ( const auto& surface : output_all.incidences(
                output_all.line( all.output_id( line.component_id() ) ) ) )
        {
            EXPECT_TRUE( background.has_surface(
              all.from_output_id( surface.component_id() ) ) );
            nb_all++;
        }
        quarn::index_t nb_one = 0;
        for ( const auto& surface : output_one.incidences(
                output_one.line( one->output_id( line.component_id() ) ) ) )
        {
            static_cast< void >( surface );
            nb_one++;
        }
        EXPECT_EQ( nb_all, nb_one );
        // Equal counts could both be zero; this also requires the line to bound a surface in the
        // output.
        EXPECT_GT( nb_all, 0 );
    }
}
