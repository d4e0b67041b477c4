/*
 * Checks the in-place remeshing from end to end on small models: normal runs, a model without
 * blocks, a refused model, a failure halfway, thread independence and random shapes. Where the
 * mesh may change but the shape may not, a test measures volume and areas first and hands them to
 * expect_given_back after the call. Where nothing at all may differ, it compares exact snapshots
 * instead. Captured log messages tell which components were sampled and how often, and the fixture
 * gives each test its own working directory to notice written files.
 */
#include <background/solid/background_solid.h>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/testing/model_conformity.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/kernova_polyhedral_solid.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/testing/model_fixtures.h>
#include <oneapi/tbb/global_control.h>
#include <random>
#include <simplex/solid/brep_volumic_simplex_remesh.h>
#include <simplex/testing/sampling_fixtures.h>
#include <string>
#include <vector>

namespace volumic_remesh_test
{
    /// The block volume, then each surface's area, of a plain model.
    std::vector< double > plain_measures( const quarn::BRep& model )
    {
        std::vector< double > result;
        double volume{ 0 };
        for ( const auto& block : model.blocks() )
        {
            // The cast to a reference throws std::bad_cast on another mesh type, so this helper
            // needs tetrahedral blocks and triangulated surfaces.
            const auto& mesh = dynamic_cast< const quarn::TetrahedralSolid< 3 >& >(
              block.get_mesh() );
            for ( quarn::index_t t = 0; t < mesh.nb_polyhedra(); t++ )
            {
                volume += quarn::tetrahedron_volume( mesh.tetrahedron( t ) );
            }
        }
        // Pushed even when the model has no block: entry 0 is then a volume of 0 and the areas
        // still start at entry 1.
        result.push_back( volume );
        for ( const auto& surface : model.surfaces() )
        {
            const auto& mesh =
              dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
                surface.get_mesh() );
            double area{ 0 };
            for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                area += quarn::triangle_area( mesh.triangle( t ) );
            }
            result.push_back( area );
        }
        return result;
    }

    /// A returned model: plain tetrahedral blocks of positive tetrahedra,
    /// no sampling attribute, conformal, its measures kept.
    void expect_given_back( quarn::BRep& model,
                            const std::vector< double >& measures )
    {
        for ( const auto& block : model.blocks() )
        {
            const auto& mesh = block.get_mesh();
            // The pointer cast gives null for any other type, which shows that the block no longer
            // holds the background mesh.
            EXPECT_EQ( dynamic_cast< const quarn::internal::BackgroundSolid* >(
                         &mesh ),
                       nullptr );
            const auto& solid =
              dynamic_cast< const quarn::TetrahedralSolid< 3 >& >( mesh );
            // The attribute is looked up by its literal name, which must stay the same as the one
            // the sampling uses, or this check passes without testing anything.
            EXPECT_FALSE( mesh.polyhedron_attribute_manager().attribute_exists(
              "SamplingData attribute" ) );
            for ( quarn::index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                EXPECT_GT( quarn::tetrahedron_volume( solid.tetrahedron( t ) ), 0 )
                  << "tetrahedron " << t;
            }
        }
        for ( const auto& surface : model.surfaces() )
        {
            EXPECT_FALSE(
              surface.get_mesh().polygon_attribute_manager().attribute_exists(
                "SamplingData attribute" ) );
        }
        quarn::BRepBuilder builder{ model };
        quarn::BRepGeometricModifier modifier{ model, builder };
        quarn::model_checks::expect_conformal( model, modifier );
        const auto after = plain_measures( model );
        // A fatal assertion, since the loop below indexes both lists with the same counter and
        // would read past the shorter one.
        ASSERT_EQ( after.size(), measures.size() );
        for ( std::size_t m = 0; m < after.size(); m++ )
        {
            // The measures are paired by position, so the surfaces must come in the same order
            // before and after. The tolerance is absolute and leaves room for rounding, because
            // the areas and volumes are now summed over more, smaller elements.
            EXPECT_NEAR( after[m], measures[m], 1e-9 ) << "measure " << m;
        }
    }

    /// Every point, element and unique vertex of the model, in model order.
    std::vector< double > snapshot( const quarn::BRep& model )
    {
        std::vector< double > values;
        const auto add_vertices = [&]( const auto& component )
        {
            const auto& mesh = component.get_mesh();
            // The vertex count goes before the points, so two models that split the same points
            // differently between components do not give the same list.
            values.push_back( mesh.nb_vertices() );
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                for ( quarn::local_index_t c = 0; c < 3; c++ )
                {
                    values.push_back( mesh.point( v ).value( c ) );
                }
                // Records how the component meshes are tied together: two models with equal points
                // but other unique vertices compare as different.
                values.push_back(
                  model.unique_vertex( { component.component_id(), v } ) );
            }
        };
        for ( const auto& line : model.lines() )
        {
            add_vertices( line );
            const auto& mesh = line.get_mesh();
            for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                for ( const auto v : mesh.edge_vertices( e ) )
                {
                    values.push_back( v );
                }
            }
        }
        for ( const auto& surface : model.surfaces() )
        {
            add_vertices( surface );
            const auto& mesh = surface.get_mesh();
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for ( const auto v : mesh.polygon_vertices( p ) )
                {
                    values.push_back( v );
                }
            }
        }
        for ( const auto& block : model.blocks() )
        {
            add_vertices( block );
            const auto& mesh = block.get_mesh();
            for ( quarn::index_t p = 0; p < mesh.nb_polyhedra(); p++ )
            {
                // Four vertices are read per polyhedron whatever the mesh type. This also fits the
                // general polyhedral block of the refusal test, whose one cell has four vertices.
                for ( quarn::local_index_t v = 0; v < 4; v++ )
                {
                    values.push_back( mesh.polyhedron_vertex( { p, v } ) );
                }
            }
        }
        return values;
    }

    /// Moves the unique vertex in every component mesh.
    void move_vertex( quarn::BRep& model,
                      quarn::index_t unique_vertex,
                      const quarn::Point< 3 >& point )
    {
        quarn::BRepBuilder builder{ model };
        quarn::BRepGeometricModifier modifier{ model, builder };
        modifier.move_point( unique_vertex, point );
    }

    /// A constant metric that raises inside a region.
    class RaisingMetric : public quarn::Metric< 3 >
    {
    public:
        RaisingMetric( double h,
                       std::function< bool( const quarn::Point< 3 >& ) > raises )
          : h_( h ), raises_( std::move( raises ) )
        {
        }

        using quarn::Metric< 3 >::minimal_metric;

        // Only this query at a point can raise. The minima over segments, triangles and tetrahedra
        // return the constant even inside the region, so a failure starts where the code evaluates
        // the metric at a point.
        double metric( const quarn::Point< 3 >& point ) const override
        {
            if ( raises_( point ) )
            {
                throw quarn::KernovaException( "test metric at ",
                                               point.string() );
            }
            return h_;
        }
        // Overriding some overloads would hide the others of the same name in the base class; the
        // using-declaration above keeps them callable.
        double minimal_metric( const quarn::Segment< 3 >& ) const override
        {
            return h_;
        }
        double minimal_metric( const quarn::Triangle< 3 >& ) const override
        {
            return h_;
        }
        double average_metric() const override { return h_; }
        double median_metric() const override { return h_; }

    private:
        double do_minimal_metric( const quarn::Tetrahedron& ) const override
        {
            return h_;
        }

    private:
        double h_;
        std::function< bool( const quarn::Point< 3 >& ) > raises_;
    };

    /// Runs each test in a fresh empty working directory, which must stay
    /// empty.
    class VolumicRemeshTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            quarn::sampling_testing::initialize_sampling();
            // Saved before the change of directory, so that TearDown can go back.
            previous_ = std::filesystem::current_path();
            std::random_device device;
            // The random suffix keeps test processes that run at the same time from sharing a
            // directory.
            directory_ = std::filesystem::temp_directory_path() /
                         ( "volumic_remesh_test_" + std::to_string( device() ) );
            std::filesystem::create_directory( directory_ );
            // From here on, a file written under a relative path lands in the watched directory.
            std::filesystem::current_path( directory_ );
        }

        void TearDown() override
        {
            // Leaves the directory before removing it, as some platforms refuse to delete the
            // current one.
            std::filesystem::current_path( previous_ );
            // Not a fatal assertion, so the directory is removed even when a stray file makes the
            // test fail.
            EXPECT_TRUE( std::filesystem::is_empty( directory_ ) );
            std::filesystem::remove_all( directory_ );
        }

    private:
        std::filesystem::path previous_;
        std::filesystem::path directory_;
    };
} // namespace volumic_remesh_test

using VolumicRemeshTest = volumic_remesh_test::VolumicRemeshTest;

TEST_F( VolumicRemeshTest, RemeshesBothFixturesInPlace )
{
    namespace t = volumic_remesh_test;
    struct Case
    {
        std::string name;
        // A factory rather than a model, since remeshing changes its argument and each row needs a
        // new one.
        std::function< quarn::BRep() > model;
        double h;
    };
    const std::vector< Case > cases{
        { "cube 0.5", [] { return quarn::fixtures::cube_brep().model; }, 0.5 },
        { "cube 0.3", [] { return quarn::fixtures::cube_brep().model; }, 0.3 },
        { "pyramids 0.5",
          [] { return quarn::fixtures::two_pyramids_brep().model; },
          0.5 },
        { "pyramids 0.3",
          [] { return quarn::fixtures::two_pyramids_brep().model; },
          0.3 },
    };
    for ( const auto& row : cases )
    {
        SCOPED_TRACE( row.name );
        auto model = row.model();
        const auto nb_unique = model.nb_unique_vertices();
        const auto measures = t::plain_measures( model );
        const quarn::ConstantMetric< 3 > metric{ row.h };
        // Must exist before the call, as the counts below read what was logged during it. The
        // level is lowered to debug so that the messages for single components are kept.
        quarn::detail::LoggerCapture capture{ quarn::Logger::LEVEL::debug };
        quarn::brep_volumic_simplex_remesh( model, metric );
        // Strictly more unique vertices than before: the samples were inserted and the later
        // decimation did not take all of them away.
        EXPECT_GT( model.nb_unique_vertices(), nb_unique );
        t::expect_given_back( model, measures );
        // Each component sampled once, counted once.
        for ( const auto& line : model.lines() )
        {
            EXPECT_EQ( capture.count( "Remeshed Line " + line.id().string() ), 1 );
        }
        for ( const auto& surface : model.surfaces() )
        {
            EXPECT_EQ(
              capture.count( "Remeshed Surface " + surface.id().string() ), 1 );
        }
        for ( const auto& block : model.blocks() )
        {
            EXPECT_EQ( capture.count( "Remeshed Block " + block.id().string() ), 1 );
        }
        // One step per component: the cube has 12 lines, 6 surfaces and 1 block, so the text
        // looked for ends in "19/19 ". The space after the total stops a longer number from
        // matching.
        const auto nb_steps = std::to_string(
          model.nb_lines() + model.nb_surfaces() + model.nb_blocks() );
        EXPECT_TRUE( capture.contains( "Sampling Components completed " +
                                       nb_steps + "/" + nb_steps + " " ) );
    }
}

TEST_F( VolumicRemeshTest, SamplesAModelWithoutBlocks )
{
    namespace t = volumic_remesh_test;
    auto cube = quarn::fixtures::cube_brep();
    {
        // The inner scope ends the builder before the remeshing works on the model.
        quarn::BRepBuilder builder{ cube.model };
        builder.remove_block( cube.model.block( cube.block ) );
    }
    // Measured after the removal, so the expected volume is 0 and the areas carry the comparison.
    const auto measures = t::plain_measures( cube.model );
    const auto nb_unique = cube.model.nb_unique_vertices();
    const quarn::ConstantMetric< 3 > metric{ 0.3 };
    quarn::brep_volumic_simplex_remesh( cube.model, metric );
    EXPECT_GT( cube.model.nb_unique_vertices(), nb_unique );
    for ( const auto& line : cube.model.lines() )
    {
        // More than the two end points, so each line received at least one sample although no
        // block was there.
        EXPECT_GT( line.get_mesh().nb_vertices(), 2 );
    }
    t::expect_given_back( cube.model, measures );
}

TEST_F( VolumicRemeshTest, RefusesABlockThatIsNotTetrahedral )
{
    namespace t = volumic_remesh_test;
    auto cube = quarn::fixtures::cube_brep();
    {
        quarn::BRepBuilder builder{ cube.model };
        const auto& id = builder.add_block( quarn::MeshImpl{
          quarn::KernovaPolyhedralSolid< 3 >::impl_name_static() } );
        auto mesh = builder.block_mesh_builder( id );
        mesh->create_point( quarn::sampling_testing::point( 2, 0, 0 ) );
        mesh->create_point( quarn::sampling_testing::point( 3, 0, 0 ) );
        mesh->create_point( quarn::sampling_testing::point( 2, 1, 0 ) );
        mesh->create_point( quarn::sampling_testing::point( 2, 0, 1 ) );
        // Each facet leaves out the vertex with its own index: the first, { 1, 3, 2 }, faces
        // vertex 0. The cell is thus a tetrahedron in shape, and it is the type of the mesh that
        // gets refused, not its geometry.
        const std::vector< std::vector< quarn::local_index_t > > facets{
            { 1, 3, 2 }, { 0, 2, 3 }, { 0, 3, 1 }, { 0, 1, 2 }
        };
        mesh->create_polyhedron(
          std::vector< quarn::index_t >{ 0, 1, 2, 3 }, facets );
    }
    const auto before = t::snapshot( cube.model );
    const quarn::ConstantMetric< 3 > metric{ 0.5 };
    try
    {
        quarn::brep_volumic_simplex_remesh( cube.model, metric );
        // Reached when the call returns normally, which would otherwise let the test pass without
        // checking the message.
        ADD_FAILURE() << "no exception";
    }
    catch ( const quarn::KernovaException& error )
    {
        EXPECT_STREQ( error.what(),
                      "[BackgroundBRep] At least one Block mesh is not a "
                      "TetrahedralSolid3D" );
    }
    EXPECT_EQ( cube.model.nb_blocks(), 2 );
    // Exact equality, with no tolerance: the refusal has to come before the first edit.
    EXPECT_EQ( t::snapshot( cube.model ), before );
}

TEST_F( VolumicRemeshTest, GivesTheModelBackWhenASurfaceFails )
{
    namespace t = volumic_remesh_test;
    auto cube = quarn::fixtures::cube_brep();
    const auto measures = t::plain_measures( cube.model );
    // Inside the top face only, away from its lines.
    const t::RaisingMetric metric{ 0.3, []( const quarn::Point< 3 >& p ) {
        // All bounds are strict: (0.5, 0.5, 1) raises, while (0.05, 0.5, 1) does not. The margin
        // of 0.1 lets the lines around the face be sampled, so the first failure falls in the
        // surface phase.
        return p.value( 2 ) > 0.99 && p.value( 0 ) > 0.1 &&
               p.value( 0 ) < 0.9 && p.value( 1 ) > 0.1 && p.value( 1 ) < 0.9;
    } };
    quarn::detail::LoggerCapture capture{ quarn::Logger::LEVEL::debug };
    try
    {
        quarn::brep_volumic_simplex_remesh( cube.model, metric );
        ADD_FAILURE() << "no exception";
    }
    catch ( const quarn::KernovaException& error )
    {
        // Searching backwards from position 0 can match at the start only, so this tests for a
        // prefix; the rest of the message holds the point, which the test does not fix.
        EXPECT_EQ( std::string{ error.what() }.rfind( "test metric at ", 0 ), 0 )
          << error.what();
    }
    const auto& top = cube.model.surface( cube.surfaces[1] );
    for ( const auto& surface : cube.model.surfaces() )
    {
        // The failing surface must not be inserted, but its five neighbours still are, since the
        // phase finishes its other components.
        EXPECT_EQ(
          capture.count( "Remeshed Surface " + surface.id().string() ),
          surface.id() == top.id() ? 0 : 1 );
    }
    EXPECT_EQ( capture.count( "Remeshed Block " + cube.block.string() ), 0 );
    // 12 lines and 5 surfaces make 17 steps; the failed surface and the block that was never
    // started are the two left out of 19.
    EXPECT_TRUE( capture.contains( "Sampling Components completed 17/19 " ) );
    // Only the other surfaces got interior points; the block none.
    const auto& block = cube.model.block( cube.block );
    for ( quarn::index_t v = 0; v < block.get_mesh().nb_vertices(); v++ )
    {
        const auto unique_vertex =
          cube.model.unique_vertex( { block.component_id(), v } );
        // A vertex on the boundary of the block is shared with the mesh of a surface or line, so
        // it has at least two component vertices. A point sampled inside the block would have just
        // one.
        EXPECT_GT( cube.model.component_mesh_vertices( unique_vertex ).size(), 1 );
    }
    t::expect_given_back( cube.model, measures );
}

TEST_F( VolumicRemeshTest, GivesTheSameModelWithAnyNumberOfThreads )
{
    namespace t = volumic_remesh_test;
    const quarn::ConstantMetric< 3 > metric{ 0.3 };
    // Builds its own model on each call, so the runs share nothing but the metric.
    const auto remeshed = [&metric]
    {
        auto model = quarn::fixtures::two_pyramids_brep().model;
        quarn::brep_volumic_simplex_remesh( model, metric );
        return t::snapshot( model );
    };
    std::vector< double > one_thread;
    {
        // The limit ends with this scope, so the two runs below use the default number of threads.
        const tbb::global_control limit{
            tbb::global_control::max_allowed_parallelism, 1
        };
        one_thread = remeshed();
    }
    EXPECT_EQ( remeshed(), one_thread );
    // Run a second time because the scheduling of the tasks can differ from one run to the next.
    EXPECT_EQ( remeshed(), one_thread );
}

TEST_F( VolumicRemeshTest, RandomPyramidsEndSoundOrGiveTheModelBack )
{
    namespace t = volumic_remesh_test;
    // The fixed seed repeats the same draws. Each run takes six offsets and then one size from
    // this generator, so adding or reordering a draw changes the cases that follow.
    std::mt19937 generator{ 46 };
    std::uniform_real_distribution< double > jitter{ -0.3, 0.3 };
    std::uniform_real_distribution< double > size{ 0.2, 0.6 };
    for ( int run = 0; run < 3; run++ )
    {
        auto pyramids = quarn::fixtures::two_pyramids_brep();
        auto& model = pyramids.model;
        for ( const quarn::index_t apex : { 4, 5 } )
        {
            // The same number serves as point index in the fixture and as unique vertex in the
            // model; the two must agree for the right vertex to move.
            auto point = quarn::fixtures::TwoPyramidsBRep::point( apex );
            point.set_value( 0, point.value( 0 ) + jitter( generator ) );
            point.set_value( 1, point.value( 1 ) + jitter( generator ) );
            point.set_value( 2, point.value( 2 ) + jitter( generator ) );
            t::move_vertex( model, apex, point );
        }
        // Measured after the apexes have moved, since it is the shifted shape that must be kept.
        const auto measures = t::plain_measures( model );
        const quarn::ConstantMetric< 3 > metric{ size( generator ) };
        SCOPED_TRACE( "run " + std::to_string( run ) + " metric " +
                      std::to_string( metric.average_metric() ) );
        try
        {
            quarn::brep_volumic_simplex_remesh( model, metric );
        }
        catch ( const quarn::KernovaException& error )
        {
            // Raising is an accepted outcome for a random shape, and the checks below apply to it
            // as well. An exception of another type is not caught here and fails the test.
            SUCCEED() << error.what();
        }
        t::expect_given_back( model, measures );
    }
}
