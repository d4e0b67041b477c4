/*
 * Checks that solid and volumic model builds give the same result whatever the number of threads.
 * Two helpers each set up a fixture, run one builder and turn the model and its mappings into
 * text, in which positions or fixed names stand in for the component identifiers. The test makes
 * its reference builds with the parallelism capped at one, then spawns two tasks that each repeat
 * both builds, and compares every result with its reference.
 */
#include <explicit/brep_solid_modeler.h>
#include <explicit/brep_volumic_inserter.h>
#include <explicit/testing/model_signature.h>
#include <explicit/testing/solid_modeling_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <oneapi/tbb/global_control.h>
#include <string>
#include <vector>

// The solid modeller and the volumic inserter build the same model and
// mappings on one thread and on all, several at once.

namespace
{
    using quarn::index_t;

    /// What a build gave, without the random component identifiers.
    struct ConcurrencyTestBuild
    {
        std::string model;
        std::vector< std::vector< std::string > > mappings;

        // Compares the texts string by string, so the same mapping lines in another order count as
        // a difference.
        friend bool operator==( const ConcurrencyTestBuild&,
                                const ConcurrencyTestBuild& ) = default;
    };

    ConcurrencyTestBuild concurrency_test_solid_build()
    {
        namespace fixtures = quarn::explicit_testing;
        auto modeler = fixtures::cube_solid_modeler( 4, 0.2 );
        const auto surface = fixtures::octahedron_surface();
        const auto points = fixtures::make_point_set(
          { { 2.1, 1.9, 2.05 }, { 0.5, 0.5, 0.5 } } );
        const auto curve = fixtures::make_curve(
          { { 1.5, 1.6, 1.7 }, { 2.7, 2.2, 2.3 }, { 3.5, 3.4, 3.6 } },
          { { 0, 1 }, { 1, 2 } } );
        modeler.add_triangulated_surface( *surface );
        modeler.add_point_set( *points );
        modeler.add_curve( *curve );
        const std::vector< quarn::uuid > bounds{ surface->id() };
        modeler.paint_volume( quarn::uuid{}, bounds );
        const auto [mappings, model] = modeler.build();
        // The inputs get fixed names before the components of the built model are added, so that
        // the mappings can be written without identifiers that change from build to build.
        fixtures::ComponentPositions positions{ { surface->id(), "surface" },
                                                { points->id(), "points" },
                                                { curve->id(), "curve" } };
        fixtures::add_component_positions( model, positions );
        return { fixtures::model_text( model ),
                 fixtures::mappings_text( mappings.component_mapping,
                                          mappings.mesh_elements_mapping,
                                          mappings.mesh_vertices_mapping,
                                          positions ) };
    }

    ConcurrencyTestBuild concurrency_test_volumic_build()
    {
        namespace fixtures = quarn::explicit_testing;
        auto input = fixtures::unit_cube_model(
          4,
          []( const quarn::Point< 3 >& p )
          { return p.value( 0 ) + 0.3 * p.value( 1 ) + 0.1 * p.value( 2 ); },
          0.2 );
        fixtures::ComponentPositions positions;
        // The block identifiers are collected here because the input model is moved into the
        // inserter just below.
        for ( const auto& block : input.blocks() )
        {
            positions.emplace( block.id(), "input block" );
        }
        quarn::BRepVolumicInserter inserter{ std::move( input ) };
        // With coordinates from 0 to 1 the field runs from 0 to 1 + 0.3 + 0.1 = 1.4, so both
        // isovalues lie strictly inside its range.
        const std::vector< double > isovalues{ 0.3, 0.9 };
        inserter.add_scalar_isovalues( "f", isovalues );
        const auto result = inserter.build();
        fixtures::add_component_positions( result.brep, positions );
        return { fixtures::model_text( result.brep ),
                 fixtures::mappings_text( result.component_mapping,
                                          result.element_mapping,
                                          result.vertex_mapping,
                                          positions ) };
    }
} // namespace

TEST( SolidModelingConcurrency, same_builds_on_one_thread_and_two_tasks )
{
    ConcurrencyTestBuild solid;
    ConcurrencyTestBuild volumic;
    {
        // The cap lasts as long as this object lives: the enclosing block ends it before the tasks
        // are spawned.
        const tbb::global_control one_thread{
            tbb::global_control::max_allowed_parallelism, 1
        };
        solid = concurrency_test_solid_build();
        volumic = concurrency_test_volumic_build();
    }
    // Equality alone would also hold between builds that mapped nothing, so the references must
    // have some mappings.
    EXPECT_FALSE( solid.mappings[3].empty() );
    EXPECT_FALSE( volumic.mappings[0].empty() );
    std::vector< quarn::async::Task< std::vector< ConcurrencyTestBuild > > >
      tasks;
    quarn::async::TaskGroup group;
    for ( index_t task = 0; task < 2; task++ )
    {
        tasks.push_back( group.spawn(
          []
          {
              // The order fixes the indexes read below: 0 is the solid build, 1 the volumic one.
              return std::vector< ConcurrencyTestBuild >{
                  concurrency_test_solid_build(),
                  concurrency_test_volumic_build()
              };
          } ) );
    }
    group.wait();
    for ( const auto& task : tasks )
    {
        const auto& builds = task.get();
        EXPECT_TRUE( builds[0] == solid );
        EXPECT_TRUE( builds[1] == volumic );
    }
}
