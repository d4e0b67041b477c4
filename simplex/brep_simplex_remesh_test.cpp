/*
 * Runs the remeshing drivers on cubes whose areas, lengths and volumes are known. One test passes
 * the unit cube through several combinations of switches and compares the results with a shared
 * set of checks. The other two run in a child process, for a huge cube filled from its boundary
 * and for an output refused as too large. Each test initializes the library before it builds a
 * model.
 */
#include <algorithm>
#include <array>
#include <common/metric/constant_metric.h>
#include <common/modifier/testing/model_conformity.h>
#include <conversion/convert_meshes.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <kernova/model/testing/model_fixtures.h>
#include <optional>
#include <set>
#include <simplex/brep_simplex_remesh.h>
#include <simplex/simplex_brep_library.h>
#include <simplex/testing/child_process.h>
#include <simplex/testing/remeshed_block_checks.h>
#include <simplex/testing/remeshed_model_comparison.h>
#include <string>
#include <vector>

namespace
{
    // Checks a remeshed unit cube: each surface keeps area 1 and each line length 1, since
    // remeshing must not move the boundary. The flag tells whether the block should hold
    // tetrahedra filling volume 1 or none.
    void expect_sound_remeshed_cube( const quarn::BRep& model, bool meshed )
    {
        quarn::remeshed_block_checks::expect_sound_model_meshes( model );
        quarn::model_checks::expect_copies_at_one_point( model );
        for ( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.get_mesh();
            EXPECT_NEAR( quarn::surface_area( surface ), 1., 1e-9 );
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for ( quarn::local_index_t e = 0; e < 3; e++ )
                {
                    const auto length =
                      mesh.edge_length( quarn::PolygonEdge{ p, e } );
                    // The bounds are half and twice the target of 0.25 used by the test below, so
                    // a change of that metric must change them too.
                    EXPECT_GT( length, 0.125 );
                    EXPECT_LT( length, 0.5 );
                }
            }
        }
        for ( const auto& line : model.lines() )
        {
            EXPECT_NEAR(
              quarn::remeshed_block_checks::line_length( line.get_mesh() ),
              1.,
              1e-9 );
        }
        if ( meshed )
        {
            // The cube has a single block, so checking the first one is enough.
            EXPECT_NEAR( quarn::remeshed_block_checks::checked_block_volume(
                           model, *model.blocks().begin() ),
                         1.,
                         1e-9 );
            return;
        }
        for ( const auto& block : model.blocks() )
        {
            EXPECT_EQ( block.get_mesh().nb_polyhedra(), 0 );
        }
    }
} // namespace

TEST( SimplexRemesh, runs_the_switched_stages_on_the_unit_cube )
{
    namespace compare = quarn::remeshed_model_comparison;
    quarn::SimplexBRepLibrary::initialize();
    // Shared by the cases: each remeshing consumes the model it is given, so each works on a
    // clone.
    const auto cube = quarn::fixtures::cube_brep();
    const quarn::ConstantMetric< 3 > metric{ 0.25 };
    struct Case
    {
        // Not only a label: the loop compares it to pick the public entry point and the comparison
        // with the first result, so renaming a case can silently drop a check.
        std::string name;
        quarn::detail::BRepRemeshOptions options;
    };
    // Flags follow the field order: line repair, line relaxation, surface repair, surface
    // relaxation, block relaxation, block meshing. The second case thus switches on the three
    // relaxations without block meshing. The case with all stages off must stay first, as its
    // result is the reference for a later one.
    const std::vector< Case > cases{
        { "all off", {} },
        { "the mesher's", { false, true, false, true, true, false } },
        { "block relaxation alone",
          { false, false, false, false, true, false } },
        { "block meshing", { false, false, false, false, false, true } },
        { "every stage", { true, true, true, true, true, true } },
    };
    std::optional< quarn::BRepRemeshResult > all_off;
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        // The last case goes through the public function, so its own options only tell the checks
        // below to expect a meshed block.
        auto result =
          test.name == "every stage"
            ? quarn::brep_simplex_remesh( cube.model.clone(), metric )
            : quarn::detail::simplex_remesh(
                cube.model.clone(), metric, test.options );
        quarn::index_t nb_mapped{ 0 };
        for ( const auto* type : { "Corner", "Line", "Surface", "Block" } )
        {
            nb_mapped +=
              result.mapping
                .mapping( quarn::ComponentType{ std::string{ type } } )
                .size();
        }
        // 8 corners, 12 lines, 6 surfaces and 1 block make 27, so no component is lost or mapped
        // twice.
        EXPECT_EQ( nb_mapped, 27 );
        // The original surface ids must be on the input side of the mapping.
        for ( const auto& id : cube.surfaces )
        {
            EXPECT_TRUE(
              result.mapping
                .mapping( quarn::Surface< 3 >::component_type_static() )
                .has_mapping_input( id ) );
        }
        expect_sound_remeshed_cube( result.model, test.options.block_meshing );
        if ( !all_off )
        {
            // The result is moved from here, so the rest of the loop body must be skipped.
            all_off.emplace( std::move( result ) );
            continue;
        }
        if ( test.name == "block relaxation alone" )
        {
            // Without block meshing there is nothing for the block relaxation to work on, so the
            // model must equal the one with all stages off. Each mapping is paired with its own
            // model, as the two results are separate models.
            compare::expect_same_models( all_off->model, result.model );
            EXPECT_EQ(
              compare::positioned_mapping( result.mapping, result.model ),
              compare::positioned_mapping( all_off->mapping, all_off->model ) );
        }
    }
}

// Block meshing works on a scaled copy of each block: a closed cube of side
// 1e80 (whose block meshing used to end the process) meshes as the unit one.
TEST( SimplexRemesh, constrained_meshing_fills_a_huge_cube )
{
    // In a child process, a failure that ends the process fails this test without stopping the
    // others. The lambda captures nothing and initializes the library itself.
    quarn::child_process_testing::expect_sound_in_child(
      []
      {
          quarn::SimplexBRepLibrary::initialize();
          constexpr double side = 1e80;
          auto surface = quarn::TriangulatedSurface< 3 >::create();
          {
              auto builder =
                quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
              // The bits of k choose the coordinates: k = 5, binary 101, gives (side, 0, side).
              for ( quarn::index_t k = 0; k < 8; k++ )
              {
                  builder->create_point(
                    quarn::Point< 3 >{ { ( k & 1 ) ? side : 0.,
                                         ( k & 2 ) ? side : 0.,
                                         ( k & 4 ) ? side : 0. } } );
              }
              // Each square face is cut along the diagonal from its first to its third corner. The
              // indices refer to the points created above, so their numbering must match the
              // fixture's.
              for ( const auto& face :
                    quarn::fixtures::CubeBRep::SURFACE_CORNERS )
              {
                  builder->create_triangle( { face[0], face[1], face[2] } );
                  builder->create_triangle( { face[0], face[2], face[3] } );
              }
              builder->compute_polygon_adjacencies();
          }
          // Holds a reference, so the surface must outlive the conversion. No corners or curves
          // are given: the closed surface alone must yield the one block expected below.
          std::vector< std::reference_wrapper< const quarn::SurfaceMesh< 3 > > >
            surfaces{ *surface };
          auto built = quarn::convert_meshes_into_brep( {}, {}, surfaces );
          EXPECT_EQ( built.model.nb_blocks(), 1 );
          quarn::brep_simplex_constrained_mesh( built.model );
          const auto volume =
            quarn::remeshed_block_checks::checked_block_volume(
              built.model, *built.model.blocks().begin() );
          // Dividing makes the tolerance relative. The cube of 1e80 is 1e240, still within the
          // range of a double.
          EXPECT_NEAR( volume / ( side * side * side ), 1., 1e-12 );
      } );
}

// The unit cube at a target of 1e-4 would give some 1.4e9 triangles: the
// driver refuses at once (the child is stopped after a minute), before the
// model is moved from.
TEST( SimplexRemesh, refuses_at_once_an_output_above_its_bound )
{
    quarn::child_process_testing::expect_sound_in_child(
      []
      {
          quarn::SimplexBRepLibrary::initialize();
          auto cube = quarn::fixtures::cube_brep();
          // Counted before the call, to be compared afterwards as evidence that the model was left
          // in place.
          const auto nb_triangles =
            cube.model.surface( cube.surfaces.front() ).mesh().nb_polygons();
          // std::move only casts to an rvalue, so the model can still be read after the refusal,
          // which comes before anything is moved out of it.
          try
          {
              (void)quarn::brep_simplex_remesh(
                std::move( cube.model ), quarn::ConstantMetric< 3 >{ 1e-4 } );
              ADD_FAILURE() << "nothing raised";
          }
          catch ( const quarn::KernovaException& error )
          {
              const std::string message = error.what();
              // Searching backwards from position 0 makes this a prefix test. Six unit faces
              // divided by the area of an equilateral triangle of side 1e-4, about 4.33e-9, give
              // some 1.386e9, in line with the digits expected.
              EXPECT_EQ(
                message.rfind(
                  "[RemeshingData] The output would hold about 1.38", 0 ),
                0 )
                << message;
          }
          EXPECT_EQ(
            cube.model.surface( cube.surfaces.front() ).mesh().nb_polygons(),
            nb_triangles );
      } );
}
