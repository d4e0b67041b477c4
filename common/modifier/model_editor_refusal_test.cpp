/*
 * Runs model-level edits through BRepGeometricModifier and checks the model afterwards. For a
 * refused edit, the model is written out as text before and after, and the two texts must be
 * equal; for an accepted one, the positions or records are read back and the conformity check
 * runs. Single-block cases share a cube fixture, while the multi-block and pinched cases build
 * small models from tables of points, vertex numbering and tetrahedra. A modifier is made on a
 * finished model, since it works on that model and its builder by reference.
 */
#include <common/metric/testing/expect_refused.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/model_modifier_library.h>
#include <common/modifier/section_geometric_modifier.h>
#include <common/modifier/testing/mesh_snapshot.h>
#include <common/modifier/testing/model_conformity.h>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/testing/model_fixtures.h>
#include <limits>
#include <string>
#include <vector>

// The model editors refuse components of another model and indices out of
// range before changing anything; their mends of multi-block swaps and of
// points taken from the edited meshes.

namespace
{
    using namespace quarn;

    // Non-finite coordinate for the refused points; the expected messages print it as inf.
    constexpr auto MODEL_REFUSED_INF = std::numeric_limits< double >::infinity();

    /// Every component mesh and the unique vertices, as text.
    std::string model_snapshot( const BRep& model )
    {
        // Lines, surfaces and blocks contribute their mesh; any other component shows only through
        // its vertex copies in the last part. The casts to a reference throw if a mesh is not of
        // the simplicial type expected.
        std::string text;
        for ( const auto& line : model.lines() )
        {
            text += quarn::modifier_testing::snapshot( line.get_mesh() );
        }
        for ( const auto& surface : model.surfaces() )
        {
            text += quarn::modifier_testing::snapshot(
              dynamic_cast< const TriangulatedSurface< 3 >& >(
                surface.get_mesh() ) );
        }
        for ( const auto& block : model.blocks() )
        {
            text += quarn::modifier_testing::snapshot(
              dynamic_cast< const TetrahedralSolid< 3 >& >( block.get_mesh() ) );
        }
        // Each unique vertex ends its own row, even with no copies, so adding an unused one still
        // changes the text. Copies are written in the order the model lists them, so a reordering
        // counts as a change too.
        for ( index_t u = 0; u < model.nb_unique_vertices(); u++ )
        {
            for ( const auto& copy : model.component_mesh_vertices( u ) )
            {
                text += copy.component_id.string() + ":" +
                        std::to_string( copy.vertex ) + " ";
            }
            text += "\n";
        }
        return text;
    }

    /// A model of blocks only: block b's mesh vertex v is unique vertex
    /// uniques[b][v], at points[uniques[b][v]].
    struct BlocksModel
    {
        BRep model;
        // Ids in creation order: blocks[b] goes with uniques[b] and tetrahedra[b] of the builder
        // function.
        std::vector< uuid > blocks;
    };

    // Builds one block per entry of uniques. The tetrahedra are given in the block's own mesh
    // numbering, not in unique vertices: with uniques {4, 3, 2, 1, 0}, mesh vertex 0 lies at
    // points[4] and is linked to unique vertex 4. Preconditions: tetrahedra has an entry for every
    // block, and each value in uniques is a valid index in points.
    BlocksModel blocks_model(
      const std::vector< Point< 3 > >& points,
      const std::vector< std::vector< index_t > >& uniques,
      const std::vector< std::vector< std::array< index_t, 4 > > >& tetrahedra )
    {
        CommonModifierModelLibrary::initialize();
        BlocksModel result;
        // This builder refers to the local result and ends with the function; callers make their
        // own on the returned model.
        BRepBuilder builder{ result.model };
        builder.create_unique_vertices(
          static_cast< index_t >( points.size() ) );
        for ( index_t b = 0; b < uniques.size(); b++ )
        {
            const auto id = builder.add_block();
            result.blocks.push_back( id );
            auto mesh = builder.block_mesh_builder( id );
            // The pointer in mesh keeps the builder alive; solid is only a typed reference to it,
            // needed for create_tetrahedron.
            auto& solid = dynamic_cast< TetrahedralSolidBuilder< 3 >& >( *mesh );
            for ( const auto u : uniques[b] )
            {
                solid.create_point( points[u] );
            }
            for ( const auto& tetrahedron : tetrahedra[b] )
            {
                solid.create_tetrahedron( tetrahedron );
            }
            // Adjacency is computed once the block's tetrahedra are all present. Facet swaps and
            // walks around a vertex depend on it to pass from one tetrahedron to its neighbour.
            solid.compute_polyhedron_adjacencies();
            const auto& block = result.model.block( id );
            for ( index_t v = 0; v < uniques[b].size(); v++ )
            {
                // Blocks are tied together only here: vertices of different blocks given the same
                // unique vertex become copies of one another.
                builder.set_unique_vertex( { block.component_id(), v },
                                           uniques[b][v] );
            }
        }
        return result;
    }

    // Googletest makes a fresh fixture for each test, so an edit in one test never reaches the
    // cube of another.
    class ModelEditorRefusal : public ::testing::Test
    {
    protected:
        ModelEditorRefusal() { CommonModifierModelLibrary::initialize(); }

        const Surface< 3 >& surface( index_t s ) const
        {
            return cube.model.surface( cube.surfaces[s] );
        }

        const Block< 3 >& block() const
        {
            return cube.model.block( cube.block );
        }

        // Must stay declared before the builder, which is initialized from cube.model; members are
        // initialized in declaration order.
        fixtures::CubeBRep cube{ fixtures::cube_brep() };
        BRepBuilder builder{ cube.model };
    };
} // namespace

TEST_F( ModelEditorRefusal, RefusalsChangeNothing )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    // A second cube with components of its own. Index 0 is valid there, so the refusals that use
    // it can come only from the component not belonging to the edited model.
    const auto other = fixtures::cube_brep();
    const Point< 3 > p{ { 0.5, 0.5, 0.5 } };
    const auto& line = cube.line( 0, 1 );
    // Read once before the edits; it stays right for the whole table because no entry may add a
    // unique vertex.
    const auto nb_unique = std::to_string( cube.model.nb_unique_vertices() );
    const std::string op = "[BRepGeometricModifier::";
    struct Refusal
    {
        // The edits capture by reference and run later in the loop, so the locals they use have to
        // outlive the table.
        std::function< void() > edit;
        std::string message;
    };
    // Indices start at 0, so most entries use the count itself as the first value out of range:
    // triangle 2 of 2, local edge 3 of 3, local facet 4 of 4, tetrahedron 6 of 6. The entries with
    // an infinite coordinate use a valid index, so that the point is what gets refused. Point
    // moves report under ModelGeometricModifier, hence their messages do not start with op.
    const std::vector< Refusal > refusals{
        { [&] { modifier.split_triangle( surface( 0 ), 2, p ); },
          op + "split_triangle] Triangle 2 does not exist (2 triangles)" },
        { [&] { modifier.split_edge( surface( 0 ), PolygonEdge{ 0, 3 }, p ); },
          op + "split_edge] Local edge 3 of triangle 0 does not exist (3)" },
        { [&] { modifier.split_edge( line, 1, p ); },
          op + "split_edge] Edge 1 does not exist (1 edges)" },
        { [&] { modifier.split_facet( block(), PolyhedronFacet{ 0, 4 }, p ); },
          op + "split_facet] Local facet 4 of tetrahedron 0 does not exist "
               "(4)" },
        { [&] { modifier.split_tetrahedron( block(), 6, p ); },
          op + "split_tetrahedron] Tetrahedron 6 does not exist (6 "
               "tetrahedra)" },
        { [&]
          {
              modifier.split_tetrahedron(
                block(), 0, Point< 3 >{ { 0.5, MODEL_REFUSED_INF, 0.5 } } );
          },
          op + "split_tetrahedron] Point coordinates must be finite, got "
               "inf" },
        { [&]
          {
              modifier.collapse_edge(
                block(), PolyhedronFacetEdge{ { 0, 0 }, 3 }, p );
          },
          op + "collapse_edge] Local facet edge 3 of tetrahedron 0 does not "
               "exist (3)" },
        { [&] { modifier.swap_facet( block(), PolyhedronFacet{ 9, 0 } ); },
          op + "swap_facet] Tetrahedron 9 does not exist (6 tetrahedra)" },
        { [&]
          {
              modifier.swap_edge( block(), PolyhedronFacetEdge{ { 0, 0 }, 0 }, 8 );
          },
          op + "swap_edge] Vertex 8 does not exist (8 vertices)" },
        { [&]
          {
              modifier.remove_triple_adjacency(
                block(), PolyhedronVertex{ 6, 0 } );
          },
          op + "remove_triple_adjacency] Tetrahedron 6 does not exist (6 "
               "tetrahedra)" },
        { [&] { modifier.split_triangle( other.model.surface( other.surfaces[0] ), 0, p ); },
          op + "split_triangle] Surface " + other.surfaces[0].string() +
            " is not a component of the edited model" },
        { [&] { modifier.block_modifier( other.model.block( other.block ) ); },
          op + "block_modifier] Block " + other.block.string() +
            " is not a component of the edited model" },
        { [&] { modifier.move_point( 99, p ); },
          "[ModelGeometricModifier::move_point] Unique vertex 99 does not "
          "exist (" + nb_unique + " unique vertices)" },
        { [&] { modifier.translate_point( 0, Vector< 3 >{ { MODEL_REFUSED_INF, 0, 0 } } ); },
          "[ModelGeometricModifier::translate_point] Point coordinates must "
          "be finite, got inf" },
    };
    for ( const auto& refusal : refusals )
    {
        SCOPED_TRACE( refusal.message );
        // Taken again for every entry, so a change is blamed on the edit that made it and not on
        // those after it.
        const auto before = model_snapshot( cube.model );
        fixtures::expect_refused( refusal.edit, refusal.message );
        EXPECT_EQ( model_snapshot( cube.model ), before );
    }
    model_checks::expect_conformal( cube.model, modifier );
}

// A point read from one of the edited meshes is copied before any mesh
// grows: the collapse lands exactly there and every copy follows.
TEST_F( ModelEditorRefusal, PointOfAnEditedMesh )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    const auto& mesh = surface( 0 ).get_mesh();
    // Declared by value, so this is a copy that the collapse cannot alter, unlike the argument
    // below, which is read straight from the mesh being edited.
    const auto expected = mesh.point( mesh.polygon_vertex( { 0, 0 } ) );
    const auto info = modifier.collapse_edge(
      surface( 0 ), PolygonEdge{ 0, 0 }, mesh.point( mesh.polygon_vertex( { 0, 0 } ) ) );
    // The copies are listed from the new unique vertex of the record, so every component holding
    // it is checked, not just the surface given to the call.
    for ( const auto& copy : cube.model.component_mesh_vertices(
            info.unique_vertices.new_element ) )
    {
        EXPECT_EQ( model_checks::component_point( cube.model, copy ), expected );
    }
    model_checks::expect_conformal( cube.model, modifier );
}

// Two blocks holding the same two tetrahedra, numbered differently and
// with no surface between them: each block swaps its own copy of the facet.
TEST( ModelEditorMultiBlock, FacetSwapTranslatesTheFacet )
{
    // The apexes (0, 0, 0) and (1, 1, 1) are joined by a segment that crosses the plane of the
    // shared facet, x + y + z = 1, at (1/3, 1/3, 1/3), inside the facet. The two tetrahedra can
    // therefore be replaced by three around that segment.
    auto blocks = blocks_model(
      { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
        Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 0, 0, 1 } },
        Point< 3 >{ { 1, 1, 1 } } },
      { { 0, 1, 2, 3, 4 }, { 4, 3, 2, 1, 0 } },
      { { { 0, 1, 2, 3 }, { 1, 2, 3, 4 } },
        { { 3, 4, 1, 2 }, { 3, 2, 1, 0 } } } );
    BRepBuilder builder{ blocks.model };
    BRepGeometricModifier modifier{ blocks.model, builder };
    const auto& first = blocks.model.block( blocks.blocks[0] );
    // Facet {1, 2, 3} of tetrahedron 0 (opposite vertex 0) in the first
    // block is the facet opposite local vertex 1 in the second one, whose
    // tetrahedron 0 holds unique vertices (1, 0, 3, 2).
    const auto records = modifier.swap_facet( first, PolyhedronFacet{ 0, 0 } );
    // Only the first block was passed, yet both must have a record: the swap has to reach every
    // block holding the facet.
    ASSERT_EQ( records.size(), 2 );
    for ( const auto& id : blocks.blocks )
    {
        const auto& block = blocks.model.block( id );
        ASSERT_EQ( records.at( id ).size(), 1 );
        const auto& info = records.at( id ).front();
        // Both apexes (unique vertices 0 and 4) are the swapped pair.
        std::array< index_t, 2 > apexes;
        // Apexes are recorded as mesh vertices of each block, and unique vertex 0 is mesh vertex 0
        // in the first block but 4 in the second. They are translated to unique vertices, then
        // sorted because their order may differ between blocks.
        for ( const auto i : { 0, 1 } )
        {
            apexes[i] = blocks.model.unique_vertex(
              { block.component_id(), info.apexes[i] } );
        }
        std::sort( apexes.begin(), apexes.end() );
        // The outer parentheses keep the comma of the template arguments from splitting the macro
        // argument.
        EXPECT_EQ( apexes, ( std::array< index_t, 2 >{ 0, 4 } ) );
        // Two old tetrahedra (0 and 1) plus three new ones (2, 3 and 4) put the last at index 4:
        // the old ones still hold their places, as clean() was not called.
        EXPECT_EQ( info.new_tetrahedra[2], 4 );
    }
    model_checks::expect_conformal( blocks.model, modifier );
}

// A block holding the edge without a copy of the apex: no block is swapped.
TEST( ModelEditorMultiBlock, EdgeSwapNeedsTheApexInEveryBlock )
{
    // The first block: four tetrahedra around the edge {0, 1}; the second:
    // one tetrahedron on that edge, away from the ring.
    auto blocks = blocks_model(
      { Point< 3 >{ { 0, 0, -1 } }, Point< 3 >{ { 0, 0, 1 } },
        Point< 3 >{ { 1, 0, 0 } }, Point< 3 >{ { 0, 1, 0 } },
        Point< 3 >{ { -1, 0, 0 } }, Point< 3 >{ { 0, -1, 0 } },
        Point< 3 >{ { 3, 3, 0 } }, Point< 3 >{ { 3, 4, 0 } } },
      { { 0, 1, 2, 3, 4, 5 }, { 0, 1, 6, 7 } },
      { { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 2 } },
        { { 0, 1, 2, 3 } } } );
    BRepBuilder builder{ blocks.model };
    BRepGeometricModifier modifier{ blocks.model, builder };
    const auto& ring = blocks.model.block( blocks.blocks[0] );
    // The edge is looked up in the ring's mesh, whose numbering equals the unique one, so the apex
    // 2 passed below is also unique vertex 2. In the second block, mesh vertex 2 is unique vertex
    // 6, which is not a copy of the apex.
    const auto edge = ring.get_mesh()
                        .polyhedron_facet_edge_from_vertices( { 0, 1 } )
                        .value();
    const auto before = model_snapshot( blocks.model );
    fixtures::expect_refused(
      [&] { modifier.swap_edge( ring, edge, 2 ); },
      "[BRepGeometricModifier::swap_edge] Block " +
        blocks.blocks[1].string() +
        " holds the edge but no copy of the apex unique vertex 2: no block "
        "is swapped" );
    // Covers the ring as well: it holds the apex and could be swapped alone, but that would leave
    // the two blocks disagreeing about the edge.
    EXPECT_EQ( model_snapshot( blocks.model ), before );
}

// Two fans of the block meet only at unique vertex 0: the collapse of an
// edge at it is refused before the model or any mesh changes.
TEST( ModelEditorMultiBlock, CollapseAtAPinchedVertex )
{
    // The first two tetrahedra share facet {0, 2, 3}; the third shares nothing with them but
    // vertex 0, so no walk across facets joins the two groups.
    auto blocks = blocks_model(
      { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
        Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 0, 0, 1 } },
        Point< 3 >{ { -1, 0.5, 0.5 } }, Point< 3 >{ { 0, 0, -1 } },
        Point< 3 >{ { 0, -1, 0 } }, Point< 3 >{ { -1, -1, -1 } } },
      { { 0, 1, 2, 3, 4, 5, 6, 7 } },
      { { { 0, 1, 2, 3 }, { 0, 3, 2, 4 }, { 0, 5, 6, 7 } } } );
    BRepBuilder builder{ blocks.model };
    BRepGeometricModifier modifier{ blocks.model, builder };
    const auto& block = blocks.model.block( blocks.blocks[0] );
    const auto& solid = block.get_mesh();
    // The edge from vertex 0 to 1 in tetrahedron 0 (a lookup around vertex
    // 0 sees one fan only).
    PolyhedronFacetEdge edge{ { 0, 0 }, 0 };
    // The starting value of edge is a placeholder. The loop keeps the last matching slot of
    // tetrahedron 0, and the assertion after it stops the test if none matched.
    for ( const local_index_t f : { 0, 1, 2, 3 } )
    {
        for ( const local_index_t e : { 0, 1, 2 } )
        {
            const PolyhedronFacetEdge candidate{ { 0, f }, e };
            if ( solid.polyhedron_facet_edge_vertices( candidate ) ==
                 std::array< index_t, 2 >{ 0, 1 } )
            {
                edge = candidate;
            }
        }
    }
    ASSERT_EQ( solid.polyhedron_facet_edge_vertices( edge ),
               ( std::array< index_t, 2 >{ 0, 1 } ) );
    // The block's editor flags the tetrahedra active when it is made.
    (void)modifier.block_modifier( block );
    // Taken after the block's editor is made, so whatever its creation adds to the mesh is in both
    // texts and is not mistaken for an effect of the refused collapse.
    const auto before = model_snapshot( blocks.model );
    // Three tetrahedra use vertex 0, but the number reached depends on the group where the walk
    // starts: 2 in the first, 1 in the second. The expected message therefore reads that count
    // from the mesh instead of fixing it.
    fixtures::expect_refused(
      [&] { modifier.collapse_edge( block, edge, Point< 3 >{ { 0.1, 0, 0 } } ); },
      "[TetrahedralSolidModifier::collapse_edge] Vertex 0 is pinched: 3 "
      "active tetrahedra use it but only " +
        std::to_string( solid.polyhedra_around_vertex( 0 ).size() ) +
        " are reached around it; the collapse would leave the others on "
        "it" );
    EXPECT_EQ( model_snapshot( blocks.model ), before );
}
