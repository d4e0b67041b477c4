/*
 * Checks the construction of solids from a metric: the size bound reached by splitting, the exact
 * threshold at which splitting starts, refused input, use as a background for inserted surfaces,
 * and the scale argument. A test metric with a fixed median and a replaceable minimal value
 * controls the starting grid and the splitting separately. A shared helper checks that a solid
 * fills the unit box with valid, positively oriented tetrahedra under an edge bound. The last two
 * tests work on metrics computed from the vertices of a generated scene.
 */
#include <absl/algorithm/container.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_inserter.h>
#include <common/metric/grid_metric.h>
#include <common/metric/metric.h>
#include <common/metric/modeler_metric.h>
#include <explicit/build_solid.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/random_scene.h>
#include <explicit/testing/scratch_directory.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/grid.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <limits>
#include <string>

namespace
{
    // Repeats the factor of the code under test, so that the bounds expected below are the ones
    // its split test applies.
    constexpr double SOLID_TEST_FACTOR{ 3.4641016151377544 };

    /// A metric with a fixed median whose minimal value over a tetrahedron
    /// is given by a function.
    class SolidTestMetric : public quarn::Metric< 3 >
    {
    public:
        SolidTestMetric( double median,
                         std::function< double( const quarn::Tetrahedron& ) >
                           minimal )
          : median_( median ), minimal_( std::move( minimal ) )
        {
        }

        // The point, segment and triangle queries are needed to make the class concrete and simply
        // return the median. The tests steer the splitting through the tetrahedron query alone.
        double metric( const quarn::Point< 3 >& ) const override
        {
            return median_;
        }
        double minimal_metric( const quarn::Segment< 3 >& ) const override
        {
            return median_;
        }
        double minimal_metric( const quarn::Triangle< 3 >& ) const override
        {
            return median_;
        }
        double average_metric() const override { return median_; }
        double median_metric() const override { return median_; }

    private:
        // May throw: the function given to the constructor is called as it is, which lets a test
        // play a failing metric.
        double do_minimal_metric(
          const quarn::Tetrahedron& tetrahedron ) const override
        {
            return minimal_( tetrahedron );
        }

        double median_;
        std::function< double( const quarn::Tetrahedron& ) > minimal_;
    };

    // Two opposite corners are enough to define the box.
    quarn::BoundingBox< 3 > solid_test_unit_box()
    {
        quarn::BoundingBox< 3 > box;
        box.add_point( quarn::Point< 3 >{ { 0, 0, 0 } } );
        box.add_point( quarn::Point< 3 >{ { 1, 1, 1 } } );
        return box;
    }

    // Reads the solid's own list of edges instead of the split candidate, so the check does not
    // depend on the computation it verifies.
    double solid_test_shortest_edge( const quarn::TetrahedralSolid< 3 >& solid,
                                     quarn::index_t tetrahedron )
    {
        double shortest = std::numeric_limits< double >::max();
        for ( const auto& edge : solid.polyhedron_edges_vertices( tetrahedron ) )
        {
            shortest = std::min(
              shortest, quarn::point_point_distance(
                          solid.point( edge[0] ), solid.point( edge[1] ) ) );
        }
        return shortest;
    }

    /// Checks the solid covers the unit box with positive tetrahedra whose
    /// shortest edges are at most `bound`.
    void expect_unit_box_solid( const quarn::TetrahedralSolid< 3 >& solid,
                                double bound )
    {
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( solid, {}, nullptr, true ) );
        double volume = 0;
        for ( quarn::index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            // The sign tells the orientation: an inverted tetrahedron gives a negative volume.
            // With every volume positive, a total of 1 shows that the splits lost and duplicated
            // nothing.
            const auto signed_volume =
              quarn::tetrahedron_signed_volume( solid.tetrahedron( t ) );
            EXPECT_GT( signed_volume, 0 ) << t;
            volume += signed_volume;
            EXPECT_LE( solid_test_shortest_edge( solid, t ), bound ) << t;
        }
        EXPECT_NEAR( volume, 1, 1e-12 );
    }
} // namespace

TEST( BuildSolid, splits_until_every_tetrahedron_fits_the_metric )
{
    quarn::ExplicitBRepLibrary::initialize();
    quarn::explicit_testing::ScratchDirectory scratch;
    // The median of 0.5 gives 2 x 2 x 2 cells, cut into 48 tetrahedra with shortest edges of 0.5.
    // The minimal metric of 0.1 allows 0.346 at most, so all of them have to be refined.
    const SolidTestMetric metric{ 0.5, []( const quarn::Tetrahedron& ) {
                                     return 0.1;
                                 } };
    // Must be in place before the construction, whose completion message is read below.
    quarn::detail::LoggerCapture capture{ quarn::Logger::LEVEL::info };
    const auto solid = quarn::internal::build_solid( solid_test_unit_box(), metric );
    EXPECT_GT( solid->nb_polyhedra(), 48 );
    expect_unit_box_solid( *solid, SOLID_TEST_FACTOR * 0.1 );
    std::string completed;
    for ( const auto& message : capture.messages( quarn::Logger::LEVEL::info ) )
    {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        if ( message.rfind( "Solid split completed ", 0 ) == 0 )
        {
            completed = message;
        }
    }
    // The prefix has 22 characters, so the counts start at index 22 and run to the next space, in
    // the form done/total.
    const auto counts = completed.substr( 22, completed.find( ' ', 22 ) - 22 );
    const auto slash = counts.find( '/' );
    ASSERT_NE( slash, std::string::npos ) << completed;
    EXPECT_GT( std::stoul( counts.substr( 0, slash ) ), 0 );
    // Equal counts mean that each queued candidate was popped, including the outdated ones that
    // were skipped without a split.
    EXPECT_EQ( counts.substr( 0, slash ), counts.substr( slash + 1 ) );
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( BuildSolid, keeps_the_grid_where_the_metric_asks_for_nothing )
{
    quarn::ExplicitBRepLibrary::initialize();
    // The grid of the unit box at 0.5 has cells of 0.5, so its shortest
    // tetrahedron edges are 0.5: a minimal metric m with 2√3 m = 0.5 splits
    // nothing.
    double exact = 0.5 / SOLID_TEST_FACTOR;
    // The division rounds, so the product may miss 0.5 by a last digit. This loop and the next
    // move the value by single representable steps until the product is 0.5, and the assertion
    // after them confirms it.
    while ( SOLID_TEST_FACTOR * exact < 0.5 )
    {
        exact = std::nextafter( exact, 1. );
    }
    while ( SOLID_TEST_FACTOR * exact > 0.5 )
    {
        exact = std::nextafter( exact, 0. );
    }
    ASSERT_EQ( SOLID_TEST_FACTOR * exact, 0.5 );
    const double nan = std::numeric_limits< double >::quiet_NaN();
    // Each case must leave the 48 tetrahedra of the grid alone, for different reasons: the first
    // because the comparison is strict, the second because the exception is caught for each
    // tetrahedron, and the others because a minimal metric has to be positive and finite.
    const std::vector< std::pair< std::string,
                                  std::function< double(
                                    const quarn::Tetrahedron& ) > > >
      cases{
          { "exactly 2√3 m", [exact]( const quarn::Tetrahedron& ) {
               return exact;
           } },
          { "raising", []( const quarn::Tetrahedron& ) -> double {
               throw quarn::KernovaException( "no metric here" );
           } },
          { "zero", []( const quarn::Tetrahedron& ) { return 0.; } },
          { "negative", []( const quarn::Tetrahedron& ) { return -1.; } },
          { "not a number", [nan]( const quarn::Tetrahedron& ) { return nan; } },
      };
    for ( const auto& [name, minimal] : cases )
    {
        SCOPED_TRACE( name );
        const SolidTestMetric metric{ 0.5, minimal };
        const auto solid =
          quarn::internal::build_solid( solid_test_unit_box(), metric );
        EXPECT_EQ( solid->nb_polyhedra(), 48 );
        expect_unit_box_solid( *solid, 0.5 );
    }

    // One step above: the tetrahedra are split.
    const SolidTestMetric finer{ 0.5, [exact]( const quarn::Tetrahedron& ) {
                                    // The next double below makes the product fall just under 0.5,
                                    // so the edges of 0.5 now exceed it. Together with the first
                                    // case this pins the threshold to one representable step.
                                    return std::nextafter( exact, 0. );
                                } };
    EXPECT_GT(
      quarn::internal::build_solid( solid_test_unit_box(), finer )->nb_polyhedra(),
      48 );
}

TEST( BuildSolid, refuses_an_empty_or_non_finite_box )
{
    quarn::ExplicitBRepLibrary::initialize();
    const SolidTestMetric metric{ 0.5, []( const quarn::Tetrahedron& ) {
                                     return 0.5;
                                 } };
    EXPECT_THROW( quarn::internal::build_solid( quarn::BoundingBox< 3 >{}, metric ),
                  quarn::KernovaException );
    // Starts from a valid box and stretches it to infinity along y only, so one bad axis must be
    // enough for a refusal.
    auto box = solid_test_unit_box();
    box.add_point( quarn::Point< 3 >{
      { 0, std::numeric_limits< double >::infinity(), 0 } } );
    EXPECT_THROW( quarn::internal::build_solid( box, metric ),
                  quarn::KernovaException );
}

TEST( BuildSolid, near_coincident_sheets_inserted_into_it_keep_every_facet_of_their_triangles )
{
    quarn::ExplicitBRepLibrary::initialize();
    // Surface 2 of the scene is surface 0 turned by 1e-7 to 1e-5 rad;
    // surface 1 crosses them. Short patch edges are collapsed while a
    // triangle is cut in, and its facets were looked up through vertices
    // gone in the collapse (first case), or recorded after a collapse had
    // replaced them (second case), so that parts of the triangle had no
    // facet.
    const auto scene = quarn::explicit_testing::make_stress_scene( 16042 );
    struct Case
    {
        std::vector< quarn::index_t > metric_surfaces;
        /// Surface and its triangles, in insertion order.
        std::vector< std::pair< quarn::index_t, std::vector< quarn::index_t > > > inserted;
    };
    for ( const auto& [metric_surfaces, inserted] :
          { Case{ { 0, 2 }, { { 2, { 2 } }, { 0, { 2 } } } },
            Case{ { 0, 1, 2 }, { { 0, { 0, 1 } }, { 2, { 1 } } } } } )
    {
        // The metric is built from the vertices of the listed surfaces only, and it decides the
        // background solid. Each case therefore has its own solid as well as its own insertion
        // order.
        quarn::internal::ModelerMetric< 3 > metric_builder;
        for ( const auto s : metric_surfaces )
        {
            const auto& surface = *scene.surfaces[s];
            for ( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                metric_builder.add_point( surface.point( v ) );
            }
        }
        const auto& metric = metric_builder.build();
        // The solid is moved out of the returned pointer into the background, so nothing else
        // refers to it during the insertions.
        quarn::internal::BackgroundSolid background{ std::move(
          *quarn::internal::build_solid( metric_builder.grid().grid_bounding_box(), metric ) ) };
        {
            // The inserter's scope ends before the facets are read.
            quarn::internal::BackgroundSolidInserter inserter{ background };
            for ( const auto& [s, triangles] : inserted )
            {
                inserter.insert_surface_triangles( *scene.surfaces[s], triangles );
            }
        }
        for ( const auto& [s, triangles] : inserted )
        {
            const auto& surface = *scene.surfaces[s];
            for ( const auto t : triangles )
            {
                // Facets are matched to a triangle through this pair of surface id and triangle
                // index.
                const quarn::MeshPolygon record{ surface.id(), t };
                double area{ 0 };
                for ( quarn::index_t f = 0; f < background.facets().nb_facets(); f++ )
                {
                    // A facet can carry several records, as when two sheets nearly coincide, and
                    // then counts towards the area of each triangle it belongs to.
                    if ( absl::c_linear_search( background.component_facets( f ), record ) )
                    {
                        const auto& vertices = background.facets().facet_vertices( f );
                        area += quarn::triangle_area( quarn::Triangle< 3 >{
                          background.point( vertices[0] ), background.point( vertices[1] ),
                          background.point( vertices[2] ) } );
                    }
                }
                // The facets recorded for a triangle must cover it completely, so a missing facet
                // shows up as a shortfall in the area. The tolerance leaves room for the small
                // displacements of the insertion.
                EXPECT_NEAR( area, quarn::triangle_area( surface.triangle( t ) ), 1e-5 )
                  << "surface " << s << ", triangle " << t;
            }
        }
    }
}

TEST( BuildSolid, a_scale_builds_the_solid_of_the_metric_times_it )
{
    quarn::ExplicitBRepLibrary::initialize();
    // The grid metric's cells scaled in the construction give the solid of
    // the metric whose every query is scaled.
    const auto scene = quarn::explicit_testing::make_stress_scene( 16042 );
    quarn::internal::ModelerMetric< 3 > metric_builder;
    for ( const auto s : { 0, 2 } )
    {
        const auto& surface = *scene.surfaces[s];
        for ( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            metric_builder.add_point( surface.point( v ) );
        }
    }
    const auto& metric = metric_builder.build();
    const auto box = metric_builder.grid().grid_bounding_box();
    {
        // A power of two, so scaling is exact in floating point: scaling each cell and then taking
        // the minimum gives the same number as scaling the minimum.
        const double scale{ 0.5 };
        // The median is scaled as well, because it sets the size of the starting grid. This
        // wrapper is not a grid metric, so it goes through the general query, whereas the scaled
        // call below can use the cell search: the comparison also checks one path against the
        // other.
        const SolidTestMetric scaled{ scale * metric.median_metric(),
                                      [&metric, scale]( const quarn::Tetrahedron& tetrahedron ) {
                                          return scale * metric.minimal_metric( tetrahedron );
                                      } };
        const auto expected = quarn::internal::build_solid( box, scaled );
        const auto solid = quarn::internal::build_solid( box, metric, scale );
        ASSERT_EQ( solid->nb_polyhedra(), expected->nb_polyhedra() );
        ASSERT_EQ( solid->nb_vertices(), expected->nb_vertices() );
        for ( quarn::index_t v = 0; v < solid->nb_vertices(); v++ )
        {
            // Compared exactly, not within a tolerance: both constructions must make the same
            // splits in the same order, which gives the same vertices under the same indices.
            EXPECT_EQ( solid->point( v ), expected->point( v ) ) << v;
        }
    }
    // Zero, the negative scale and NaN fail the positivity test, and infinity passes it but fails
    // the finiteness test.
    for ( const double scale : { 0., -1., std::numeric_limits< double >::infinity(),
                                 std::numeric_limits< double >::quiet_NaN() } )
    {
        EXPECT_THROW( (void)quarn::internal::build_solid( box, metric, scale ),
                      quarn::KernovaException )
          << scale;
    }
}
