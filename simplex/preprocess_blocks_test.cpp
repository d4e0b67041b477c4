/*
 * Runs the block preprocessing on a small fan-shaped sheet placed in a block in three ways, and on
 * an empty model. One builder makes the sheet, its border line and the block, and the role decides
 * only how they are related. Each case preprocesses the model, cleans it, and then compares
 * triangle count, area and vertices, as the splits leave inactive triangles behind until the
 * cleaning. Captured log output confirms the number of progress steps.
 */
#include <array>
#include <common/modifier/brep_geometric_modifier.h>
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <simplex/preprocess_blocks.h>
#include <simplex/simplex_brep_library.h>
#include <string>
#include <vector>

namespace
{
    // Only `embedded` gives edges to split. With `embedded_shared_border` the line bounds a second
    // surface and is no longer free; with `block_boundary` the line is free, but the sheet is not
    // inside the block.
    enum struct PreprocessSheetRole
    {
        embedded,
        embedded_shared_border,
        block_boundary
    };

    /// A fan of three triangles around vertex 0 whose five vertices lie on
    /// its border, one closed line along that border, and one block; the
    /// middle triangle holds both interior edges 0-2 and 0-3.
    struct PreprocessFanModel
    {
        quarn::BRep model;
        quarn::uuid sheet;
    };

    PreprocessFanModel preprocess_fan_model( PreprocessSheetRole role )
    {
        PreprocessFanModel fan;
        auto& model = fan.model;
        quarn::BRepBuilder builder{ model };
        const std::array< quarn::Point< 3 >, 5 > points{ {
          quarn::Point< 3 >{ { 0., 0., 0.5 } },
          quarn::Point< 3 >{ { 1., 0., 0.5 } },
          quarn::Point< 3 >{ { 1., 1., 0.5 } },
          quarn::Point< 3 >{ { -1., 1., 0.5 } },
          quarn::Point< 3 >{ { -1., 0., 0.5 } },
        } };
        // Creates unique vertices 0 to 4, so the point index v can also serve as the unique vertex
        // below.
        builder.create_unique_vertices( 5 );
        const auto& line = model.line( builder.add_line() );
        const auto& sheet = model.surface( builder.add_surface() );
        fan.sheet = sheet.id();
        const auto& block = model.block( builder.add_block() );
        {
            auto line_mesh = builder.line_mesh_builder( line.id() );
            auto sheet_mesh = builder.surface_mesh_builder( sheet.id() );
            for ( quarn::index_t v = 0; v < 5; v++ )
            {
                line_mesh->create_point( points[v] );
                sheet_mesh->create_point( points[v] );
                // The line and the sheet meet only through these shared unique vertices; without
                // them no sheet vertex would be flagged as lying on the line.
                builder.set_unique_vertex( { line.component_id(), v }, v );
                builder.set_unique_vertex( { sheet.component_id(), v }, v );
            }
            for ( quarn::index_t v = 0; v < 5; v++ )
            {
                // The modulo closes the loop: the last edge joins 4 to ( 4 + 1 ) % 5 = 0.
                line_mesh->create_edge( v, ( v + 1 ) % 5 );
            }
            // Gives the triangles { 0, 1, 2 }, { 0, 2, 3 } and { 0, 3, 4 }, so 0-2 and 0-3 each
            // lie between two of them.
            for ( quarn::index_t t = 1; t < 4; t++ )
            {
                sheet_mesh->create_polygon(
                  std::vector< quarn::index_t >{ 0, t, t + 1 } );
            }
            // Border edges are skipped by the preprocessing, so the triangles must know their
            // neighbours for 0-2 and 0-3 to count as interior.
            sheet_mesh->compute_polygon_adjacencies();
        }
        builder.add_line_surface_boundary_relationship( line, sheet );
        if ( role == PreprocessSheetRole::block_boundary )
        {
            builder.add_surface_block_boundary_relationship( sheet, block );
            return fan;
        }
        builder.add_surface_block_internal_relationship( sheet, block );
        if ( role == PreprocessSheetRole::embedded_shared_border )
        {
            // The other surface needs no mesh: its relation to the line is enough to raise the
            // line's incidences to two.
            const auto& other = model.surface( builder.add_surface() );
            builder.add_line_surface_boundary_relationship( line, other );
        }
        return fan;
    }
} // namespace

TEST( PreprocessBlocks, splits_embedded_edges_joining_free_border_vertices )
{
    quarn::SimplexBRepLibrary::initialize();
    struct Case
    {
        std::string name;
        PreprocessSheetRole role;
        // Expected after cleaning. Each split turns two triangles into four, so two splits give 3
        // + 2 + 2 = 7.
        quarn::index_t nb_triangles;
    };
    for ( const auto& test : std::vector< Case >{
            { "two interior edges in one triangle",
              PreprocessSheetRole::embedded,
              7 },
            { "border line bounding another surface",
              PreprocessSheetRole::embedded_shared_border,
              3 },
            { "block boundary", PreprocessSheetRole::block_boundary, 3 } } )
    {
        SCOPED_TRACE( test.name );
        auto fan = preprocess_fan_model( test.role );
        auto& model = fan.model;
        quarn::BRepBuilder builder{ model };
        {
            quarn::BRepGeometricModifier modifier{ model, builder };
            // Has to exist before the call, or the progress messages would not be captured.
            quarn::detail::LoggerCapture capture;
            quarn::detail::preprocess_blocks( model, modifier );
            EXPECT_TRUE(
              capture.contains( "Pre-process Blocks completed 1/1" ) );
            // Removes the triangles replaced by the splits, which would otherwise be counted
            // below.
            modifier.clean();
        }
        const auto& mesh = model.surface( fan.sheet ).get_mesh();
        ASSERT_EQ( mesh.nb_polygons(), test.nb_triangles );
        // The fan covers 0.5 + 1 + 0.5 = 2, and splitting edges at their middle within the plane
        // must keep that area.
        EXPECT_NEAR(
          quarn::surface_area( model.surface( fan.sheet ) ), 2., 1e-12 );
        const auto nb_new = test.nb_triangles == 7 ? 2u : 0u;
        ASSERT_EQ( mesh.nb_vertices(), 5 + nb_new );
        // Each new vertex must also have brought one unique vertex of its own.
        EXPECT_EQ( model.nb_unique_vertices(), 5 + nb_new );
        if ( nb_new == 0 )
        {
            continue;
        }
        // The middles of 0-2 and 0-3, each made once.
        const std::array< quarn::Point< 3 >, 2 > middles{ {
          quarn::Point< 3 >{ { 0.5, 0.5, 0.5 } },
          quarn::Point< 3 >{ { -0.5, 0.5, 0.5 } },
        } };
        for ( const auto& middle : middles )
        {
            quarn::index_t found{ 0 };
            // The five original vertices come first, so only the added ones are searched.
            for ( quarn::index_t v = 5; v < mesh.nb_vertices(); v++ )
            {
                found += mesh.point( v ).inexact_equal( middle ) ? 1 : 0;
            }
            EXPECT_EQ( found, 1u );
        }
        for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            // The outer triangles split into halves of 0.25; the middle one, of area 1, into 0.5,
            // 0.25 and 0.25. The bound lies below the smallest piece and catches degenerate
            // triangles.
            EXPECT_GT( mesh.polygon_area( p ), 0.1 );
        }
    }
}

// With no block the loop body is not entered, yet the logger must still report completion, as 0/0.
TEST( PreprocessBlocks, counts_no_step_without_blocks )
{
    quarn::SimplexBRepLibrary::initialize();
    quarn::BRep model;
    quarn::BRepBuilder builder{ model };
    quarn::BRepGeometricModifier modifier{ model, builder };
    quarn::detail::LoggerCapture capture;
    quarn::detail::preprocess_blocks( model, modifier );
    EXPECT_TRUE( capture.contains( "Pre-process Blocks completed 0/0" ) );
}
