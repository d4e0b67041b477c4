/*
 * Runs edits on a small square section and checks that the corner, line and surface meshes sharing
 * a vertex or an edge change together. Each test builds its own modifier on the fixture's model
 * and builder, edits, then reads the model back through the fixture's accessors. Split, collapse
 * and swap results are also passed to the conformity checks, which skip inactive elements and so
 * hold both before and after clean().
 */
#include <common/modifier/model_modifier_library.h>
#include <common/modifier/section_geometric_modifier.h>
#include <common/modifier/testing/model_conformity.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/testing/model_fixtures.h>

namespace
{
    using namespace quarn;

    // The modifier is a local of each test body, so it is destroyed before these members, as its
    // need for a living model and builder requires.
    class SectionGeometricModifierTest : public ::testing::Test
    {
    protected:
        // Runs before each test body, so the library is initialised by the time a modifier is
        // built.
        SectionGeometricModifierTest()
        {
            CommonModifierModelLibrary::initialize();
        }

        const Surface< 2 >& surface() const
        {
            return square.model.surface( square.surface );
        }

        // The argument is a position in square.lines, not a component id. The line is looked up
        // again on each call instead of being kept across edits.
        const Line< 2 >& line( index_t l ) const
        {
            return square.model.line( square.lines[l] );
        }

        // The count shows which meshes an edit linked to a vertex: 1 for a vertex inside the
        // surface, 2 for one inside a border line, since the line and the surface each hold a
        // copy.
        index_t nb_copies( index_t unique_vertex ) const
        {
            return static_cast< index_t >(
              square.model.component_mesh_vertices( unique_vertex ).size() );
        }

        fixtures::SquareSection square{ fixtures::square_section() };
        // Declared after square because members are initialised in declaration order and the
        // builder needs the model.
        SectionBuilder builder{ square.model };
    };
} // namespace

TEST_F( SectionGeometricModifierTest, PointMoves )
{
    SectionGeometricModifier modifier{ square.model, builder };
    // Corner, two lines and the surface.
    ASSERT_EQ( nb_copies( 2 ), 4 );
    // Unique vertex 2 starts at (1, 1), so the move gives (1 + 0.5, 1 - 0.5) = (1.5, 0.5).
    modifier.translate_point( 2, Vector< 2 >{ { 0.5, -0.5 } } );
    model_checks::expect_copies_at_one_point( square.model );
    EXPECT_EQ( surface().get_mesh().point( 2 ),
               ( Point< 2 >{ { 1.5, 0.5 } } ) );
    modifier.rescale_point( 2, 0. );
    EXPECT_EQ( line( 2 ).get_mesh().point( 0 ), ( Point< 2 >{ { 0, 0 } } ) );
    model_checks::expect_copies_at_one_point( square.model );

    // No mesh vertex is linked to this unique vertex, so there is no position to rescale and the
    // call must throw.
    const auto lonely = builder.create_unique_vertex();
    EXPECT_THROW(
      modifier.rescale_point( lonely, std::array< double, 2 >{ 1, 1 } ),
      KernovaException );
}

TEST_F( SectionGeometricModifierTest, EdgeSplits )
{
    SectionGeometricModifier modifier{ square.model, builder };
    // Inner edge 1 -> 4 of triangle 0: the surface alone.
    const auto inner =
      modifier.split_edge( surface(), { 0, 1 }, Point< 2 >{ { 0.75, 0.25 } } );
    // No line runs along the inner edge, so the new vertex exists in the surface mesh only.
    EXPECT_TRUE( inner.lines.empty() );
    ASSERT_EQ( inner.surfaces.size(), 1 );
    EXPECT_EQ( nb_copies( inner.new_unique_vertex ), 1 );
    model_checks::expect_conformal( square.model, modifier );

    // Border edge 0 -> 1 lies on line 0.
    const auto border =
      modifier.split_edge( line( 0 ), 0, Point< 2 >{ { 0.5, 0 } } );
    EXPECT_EQ( border.lines.size(), 1 );
    EXPECT_EQ( border.surfaces.size(), 1 );
    EXPECT_EQ( nb_copies( border.new_unique_vertex ), 2 );
    model_checks::expect_conformal( square.model, modifier );

    // A point strictly inside a triangle touches no line, hence a record for surfaces only.
    const auto triangle =
      modifier.split_triangle( surface(), 2, Point< 2 >{ { 0.5, 0.75 } } );
    EXPECT_EQ( triangle.surfaces.size(), 1 );
    model_checks::expect_conformal( square.model, modifier );

    const auto mappings = modifier.clean();
    EXPECT_EQ( mappings.elements.lines.size(), 1 );
    EXPECT_EQ( mappings.elements.surfaces.size(), 1 );
    // Splits only add vertices, so none is lost here and the mapping has as many entries as the
    // model has unique vertices after the cleaning.
    EXPECT_EQ( mappings.vertices.unique_vertices.size(),
               square.model.nb_unique_vertices() );
    // Cleaning removes the triangles that the splits had replaced, so each index left must be
    // active.
    for ( index_t t = 0; t < surface().get_mesh().nb_polygons(); t++ )
    {
        EXPECT_TRUE( modifier.is_triangle_active( surface(), t ) );
    }
    model_checks::expect_conformal( square.model, modifier );
}

TEST_F( SectionGeometricModifierTest, NonManifoldLineEdgeWarns )
{
    const auto twin = builder.add_line();
    {
        auto mesh = builder.line_mesh_builder( twin );
        mesh->create_point( fixtures::SquareSection::point( 0 ) );
        mesh->create_point( fixtures::SquareSection::point( 1 ) );
        mesh->create_edge( 0, 1 );
        builder.set_unique_vertex(
          { square.model.line( twin ).component_id(), 0 }, 0 );
        builder.set_unique_vertex(
          { square.model.line( twin ).component_id(), 1 }, 1 );
    }
    SectionGeometricModifier modifier{ square.model, builder };
    // Created after the modifier and just before the split, so the count covers the messages of
    // the split.
    detail::LoggerCapture capture;
    const auto info =
      modifier.split_edge( line( 0 ), 0, Point< 2 >{ { 0.5, 0 } } );
    EXPECT_EQ( capture.count(
                 "[SectionGeometricModifier::split_edge] Invalid split edge "
                 "on section non manifold line edge. Operation will probably "
                 "remove mesh conformity." ),
               1 );
    EXPECT_EQ( info.lines.size(), 1 );
    EXPECT_EQ( info.surfaces.size(), 1 );
    EXPECT_TRUE( modifier.is_edge_active( square.model.line( twin ), 0 ) );
}

TEST_F( SectionGeometricModifierTest, InnerEdgeCollapseRelinksCornersAndLines )
{
    SectionGeometricModifier modifier{ square.model, builder };
    // This is where unique vertex 1 already stands, so the square keeps its shape and only vertex
    // 4 moves.
    const Point< 2 > target{ { 1, 0 } };
    // Edge 1 -> 4 of triangle 0.
    const auto info = modifier.collapse_edge( surface(), { 0, 1 }, target );
    const auto merged = info.unique_vertices.new_element;
    EXPECT_TRUE( info.lines.empty() );
    EXPECT_EQ( info.surfaces.size(), 1 );
    // The collapse creates a new unique vertex. Both old indices must lead to it, so that callers
    // holding 1 or 4 can still find the merged vertex.
    EXPECT_EQ( modifier.updated_unique_vertex( 1 ), merged );
    EXPECT_EQ( modifier.updated_unique_vertex( 4 ), merged );
    const auto& corner = square.model.corner( square.corners[1] );
    // The corner has no edge to collapse, yet its single vertex must be linked to the merged
    // vertex or it would stay on the old one.
    EXPECT_EQ( square.model.unique_vertex( { corner.component_id(), 0 } ),
               merged );
    // Corner, two lines and the surface.
    EXPECT_EQ( nb_copies( merged ), 4 );
    model_checks::expect_conformal( square.model, modifier );
    modifier.clean();
    model_checks::expect_conformal( square.model, modifier );
}

TEST_F( SectionGeometricModifierTest, EdgeSwapOnActiveTrianglesOnly )
{
    SectionGeometricModifier modifier{ square.model, builder };
    const auto records = modifier.swap_edge( surface(), { 0, 1 } );
    ASSERT_EQ( records.size(), 1 );
    model_checks::expect_conformal( square.model, modifier );
    // The first swap replaced triangle 0, so the same handle now names an inactive triangle and
    // the second call returns no record.
    EXPECT_TRUE( modifier.swap_edge( surface(), { 0, 1 } ).empty() );
}
