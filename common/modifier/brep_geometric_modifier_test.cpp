/*
 * Exercises BRepGeometricModifier on small boundary representations: a cube with one block, two
 * pyramids sharing a base, and flat surfaces cut by internal lines. A test builds the model, gives
 * it and its BRepBuilder to a modifier, then moves points or splits, collapses or swaps elements
 * of a line, surface or block. Components are tied through unique vertices, so the checks ask
 * whether an edit reached the copies in the neighbouring components and left the meshes conformal.
 * Edited elements stay stored but inactive until clean() removes them and returns mappings indexed
 * by the old numbers, so indices read before a clean may be stale after it.
 */
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/model_modifier_library.h>
#include <common/modifier/testing/model_conformity.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/testing/model_fixtures.h>

namespace
{
    using namespace quarn;

    // Holds a fresh cube per test, since gtest constructs a new fixture object for each TEST_F.
    // The modifier is deliberately not a member: several tests first change the model through
    // builder and must build the modifier afterwards, and one checks what remains once it is
    // destroyed.
    class BRepGeometricModifierTest : public ::testing::Test
    {
    protected:
        BRepGeometricModifierTest()
        {
            // Runs after the member initialisers, so cube and builder already exist here, but
            // before a test body can construct a modifier.
            CommonModifierModelLibrary::initialize();
        }

        // The two arguments are corner numbers of the cube, not line indices: line( 0, 1 ) is the
        // edge from corner 0 to corner 1. The result refers into cube.model, so it shows later
        // edits made through the modifier.
        const Line< 3 >& line( index_t a, index_t b ) const
        {
            return cube.line( a, b );
        }

        // Translates a face number into the identifier stored by the fixture, then looks the
        // surface up in the model. Since it looks up again on each call, tests can call it before
        // and after an edit.
        const Surface< 3 >& surface( index_t s ) const
        {
            return cube.model.surface( cube.surfaces[s] );
        }

        const Block< 3 >& block() const
        {
            return cube.model.block( cube.block );
        }

        // Counts the component vertices tied to one unique vertex. It is the measure of how far an
        // edit spread: a split on a surface of the cube gives 2, one copy in the surface and one
        // in the block. A result of 0 marks a unique vertex that cleaning would drop.
        index_t nb_copies( index_t unique_vertex ) const
        {
            return static_cast< index_t >(
              cube.model.component_mesh_vertices( unique_vertex ).size() );
        }

        // States what must hold after modifier.clean(): no inactive edge, triangle or tetrahedron
        // is still stored, no line vertex is isolated, and no unique vertex is left without a
        // copy. Calling it between a split and the clean would fail, because the replaced elements
        // are still stored as inactive.
        void expect_clean( BRepGeometricModifier& modifier ) const
        {
            for ( const auto& l : cube.model.lines() )
            {
                for ( index_t e = 0; e < l.get_mesh().nb_edges(); e++ )
                {
                    EXPECT_TRUE( modifier.is_edge_active( l, e ) );
                }
                for ( index_t v = 0; v < l.get_mesh().nb_vertices(); v++ )
                {
                    EXPECT_FALSE( l.get_mesh().is_vertex_isolated( v ) );
                }
            }
            for ( const auto& s : cube.model.surfaces() )
            {
                for ( index_t t = 0; t < s.get_mesh().nb_polygons(); t++ )
                {
                    EXPECT_TRUE( modifier.is_triangle_active( s, t ) );
                }
            }
            for ( index_t t = 0; t < block().get_mesh().nb_polyhedra(); t++ )
            {
                EXPECT_TRUE( modifier.is_tetrahedron_active( block(), t ) );
            }
            // Unique vertices belong to the model and not to a mesh, so walking the components
            // above cannot reveal one that lost its last copy. Printing u tells which one failed.
            for ( index_t u = 0; u < cube.model.nb_unique_vertices(); u++ )
            {
                EXPECT_GT( nb_copies( u ), 0 ) << u;
            }
        }

        // Must stay declared before builder: members are initialised in declaration order and
        // builder is constructed from cube.model. Destruction runs the other way, so builder goes
        // before the model it refers to.
        fixtures::CubeBRep cube{ fixtures::cube_brep() };
        BRepBuilder builder{ cube.model };
    };

    /// No active triangle of the surface still has an edge joining a and b,
    /// then the model is conformal.
    void expect_slit_edge_split( const BRep& model,
                                 const BRepGeometricModifier& modifier,
                                 const Surface< 3 >& surface,
                                 index_t a,
                                 index_t b )
    {
        // Here a and b are vertex indices of this surface's mesh, as they are compared with
        // polygon_edge_vertices. The callers number unique vertices and mesh vertices alike, which
        // lets them pass the ends of the line edge directly.
        const auto& mesh = surface.get_mesh();
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            // The triangles replaced by the split are still stored with their old edge from a to
            // b. Without this skip they would be reported as failures even when both sides were
            // split correctly.
            if ( !modifier.is_triangle_active( surface, t ) )
            {
                continue;
            }
            for ( local_index_t e = 0; e < 3; e++ )
            {
                // The two sides of a slit run along the edge in opposite directions, for example
                // 0-1 in one triangle and 1-0 in the other. Sorting both pairs makes the
                // comparison independent of direction.
                const auto ends = mesh.polygon_edge_vertices( { t, e } );
                EXPECT_FALSE( model_checks::sorted( ends[0], ends[1] ) ==
                              model_checks::sorted( a, b ) )
                  << "triangle " << t << " still spans the split line edge";
            }
        }
        model_checks::expect_conformal( model, modifier );
    }
} // namespace

TEST_F( BRepGeometricModifierTest, ConstructionConvertsMeshes )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    for ( const auto& s : cube.model.surfaces() )
    {
        // The pointer form of dynamic_cast yields nullptr on a type mismatch, so a surface that
        // was not converted shows up as a failed expectation. The reference form would throw and
        // end the loop at the first one.
        EXPECT_NE(
          dynamic_cast< const TriangulatedSurface< 3 >* >( &s.get_mesh() ),
          nullptr );
    }
    EXPECT_NE(
      dynamic_cast< const TetrahedralSolid< 3 >* >( &block().get_mesh() ),
      nullptr );
    // Compares addresses, not values: a second request for the same surface must return the same
    // editor object. A new editor per call would not share the record of which triangles are
    // inactive.
    auto& editor = modifier.surface_modifier( surface( 0 ) );
    EXPECT_EQ( &modifier.surface_modifier( surface( 0 ) ), &editor );
    // Asks about surface 1 before this test has requested its editor, so the activity query must
    // work on a surface that was not yet edited.
    EXPECT_TRUE( modifier.is_triangle_active( surface( 1 ), 0 ) );
    EXPECT_EQ( &modifier.surface_modifier( surface( 1 ) ),
               &modifier.surface_modifier( surface( 1 ) ) );
}

TEST_F( BRepGeometricModifierTest, PointMovesReachEveryCopy )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    // Corner, three lines, three surfaces and the block.
    ASSERT_EQ( nb_copies( 0 ), 8 );
    // Reads the position through one copy only. That is enough to represent the unique vertex as
    // long as expect_copies_at_one_point holds, which is why that check comes before the first
    // read and again at the end.
    const auto first = [this]
    {
        return model_checks::component_point(
          cube.model, cube.model.component_mesh_vertices( 0 ).front() );
    };
    modifier.move_point( 0, Point< 3 >{ { 0.5, 0.25, 0.125 } } );
    model_checks::expect_copies_at_one_point( cube.model );
    EXPECT_EQ( first(), ( Point< 3 >{ { 0.5, 0.25, 0.125 } } ) );

    // The steps build on each other, so their order fixes the expected numbers. Adding 1 turns
    // (0.5, 0.25, 0.125) into (1.5, 1.25, 1.125), the factor 2 gives (3, 2.5, 2.25), and the
    // factors (1, 0, -1) give (3, 0, -2.25). Scaling is therefore about the origin, and zero or
    // negative factors are accepted. The coordinates are exact in binary, so comparing with == is
    // sound.
    modifier.translate_point( 0, Vector< 3 >{ { 1, 1, 1 } } );
    EXPECT_EQ( first(), ( Point< 3 >{ { 1.5, 1.25, 1.125 } } ) );
    modifier.rescale_point( 0, 2. );
    EXPECT_EQ( first(), ( Point< 3 >{ { 3, 2.5, 2.25 } } ) );
    modifier.rescale_point( 0, std::array< double, 3 >{ 1, 0, -1 } );
    EXPECT_EQ( first(), ( Point< 3 >{ { 3, 0, -2.25 } } ) );
    model_checks::expect_copies_at_one_point( cube.model );
}

TEST_F( BRepGeometricModifierTest, PositionOfAVertexWithoutCopies )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    // This unique vertex is tied to no component vertex, so it has no position of its own.
    const auto lonely = builder.create_unique_vertex();
    // An absolute move needs no earlier position: with no copies there is nothing to write and the
    // call must return normally. The translation and the scaling below start from the current
    // position, which does not exist here, so they must throw.
    modifier.move_point( lonely, Point< 3 >{ { 1, 2, 3 } } );
    EXPECT_THROW(
      modifier.translate_point( lonely, Vector< 3 >{ { 1, 0, 0 } } ),
      KernovaException );
    EXPECT_THROW( modifier.rescale_point( lonely, 2. ), KernovaException );
    model_checks::expect_copies_at_one_point( cube.model );
}

TEST_F( BRepGeometricModifierTest, LineEdgeSplitReachesSurfacesAndBlock )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    const Point< 3 > middle{ { 0.5, 0, 0 } };
    const auto info = modifier.split_edge( line( 0, 1 ), 0, middle );
    // The cube's corners use unique vertices 0 to 7, so the vertex created by the split is number
    // 8.
    EXPECT_EQ( info.new_unique_vertex, 8 );
    EXPECT_EQ( info.lines.size(), 1 );
    EXPECT_EQ( info.surfaces.size(), 2 );
    EXPECT_EQ( info.blocks.size(), 1 );
    // One copy in the split line, one in each of the two faces that meet at it, and one in the
    // block: 1 + 2 + 1 = 4.
    EXPECT_EQ( nb_copies( info.new_unique_vertex ), 4 );
    // The line's entry lists the new vertex in the numbering of that line's mesh. Pairing it with
    // the component identifier leads back to the unique vertex, which shows that the new mesh
    // vertex was registered and not merely created.
    const auto new_line_vertex = info.lines.at( line( 0, 1 ).id() ).front();
    EXPECT_EQ( cube.model.unique_vertex(
                 { line( 0, 1 ).component_id(), new_line_vertex } ),
               info.new_unique_vertex );
    model_checks::expect_conformal( cube.model, modifier );

    const auto mappings = modifier.clean();
    // Element mappings are returned just for components that lost elements: here the one line, its
    // two faces and the block. The other lines and faces were not touched and have no entry.
    EXPECT_EQ( mappings.elements.lines.size(), 1 );
    EXPECT_EQ( mappings.elements.surfaces.size(), 2 );
    EXPECT_EQ( mappings.elements.blocks.size(), 1 );
    // Splits leave no isolated vertex: nothing to renumber.
    EXPECT_TRUE( mappings.vertices.lines.empty() );
    EXPECT_TRUE( mappings.vertices.surfaces.empty() );
    EXPECT_TRUE( mappings.vertices.blocks.empty() );
    // The unique vertex mapping is filled even when nothing is removed and has one entry per old
    // unique vertex: eight corners plus the split vertex.
    EXPECT_EQ( mappings.vertices.unique_vertices.size(), 9 );
    expect_clean( modifier );
    model_checks::expect_conformal( cube.model, modifier );
}

TEST_F( BRepGeometricModifierTest, TriangleAndFacetSplits )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    // Triangle 0 of this face has corners 0, 2 and 3, at (0,0), (0,1) and (1,1) in the plane z =
    // 0. The point (0.25, 0.5) has x below y, so it lies strictly inside and no edge is touched.
    const auto info = modifier.split_triangle(
      surface( 0 ), 0, Point< 3 >{ { 0.25, 0.5, 0 } } );
    EXPECT_EQ( info.surfaces.size(), 1 );
    EXPECT_EQ( info.blocks.size(), 1 );
    EXPECT_EQ( nb_copies( info.new_unique_vertex ), 2 );
    model_checks::expect_conformal( cube.model, modifier );

    // An inner facet: no surface on it, one split for both sides.
    const auto& solid = block().get_mesh();
    PolyhedronFacet inner;
    for ( local_index_t f = 0; f < 4; f++ )
    {
        // A facet with a neighbour on its other side is shared by two tetrahedra, so it cannot lie
        // on a border face. The first such facet of tetrahedron 1 is taken.
        if ( solid.polyhedron_adjacent( { 1, f } ) )
        {
            inner = { 1, f };
            break;
        }
    }
    Point< 3 > centre;
    for ( const auto v : solid.polyhedron_facet_vertices( inner ) )
    {
        // A third of each of the three facet vertices adds up to the barycentre, which lies
        // strictly inside the facet. The sum relies on a default Point being the origin.
        centre = centre + solid.point( v ) / 3.;
    }
    const auto facet_info = modifier.split_facet( block(), inner, centre );
    EXPECT_TRUE( facet_info.surfaces.empty() );
    // Fatal, because the next line dereferences begin() of this map.
    ASSERT_EQ( facet_info.blocks.size(), 1 );
    EXPECT_EQ( facet_info.blocks.begin()->second.size(), 1 );
    model_checks::expect_conformal( cube.model, modifier );
}

TEST_F( BRepGeometricModifierTest, InactiveElementsAreSkipped )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    const Point< 3 > point{ { 0.25, 0.5, 0 } };
    modifier.split_triangle( surface( 0 ), 0, point );
    // Triangle 0 became inactive in the first call, so this one must edit neither the surface nor
    // the block. It still creates a unique vertex, which stays without copies until clean()
    // removes it.
    const auto again = modifier.split_triangle( surface( 0 ), 0, point );
    EXPECT_NE( again.new_unique_vertex, NO_ID );
    EXPECT_EQ( nb_copies( again.new_unique_vertex ), 0 );
    EXPECT_TRUE( again.surfaces.empty() );
    EXPECT_TRUE( again.blocks.empty() );

    const Point< 3 > inside{ { 0.6, 0.3, 0.5 } };
    index_t tetrahedron = NO_ID;
    for ( index_t t = 0; t < block().get_mesh().nb_polyhedra(); t++ )
    {
        // The first split also reached the block and left an inactive tetrahedron there, so index
        // 0 cannot be assumed usable. The search picks the first one that is still active.
        if ( modifier.is_tetrahedron_active( block(), t ) )
        {
            tetrahedron = t;
            break;
        }
    }
    modifier.split_tetrahedron( block(), tetrahedron, inside );
    const auto inactive =
      modifier.split_tetrahedron( block(), tetrahedron, inside );
    // Differs from the surface case above: splitting an inactive tetrahedron reports NO_ID instead
    // of the number of an unused unique vertex. Callers have to check for this before they use the
    // result as an index.
    EXPECT_EQ( inactive.new_unique_vertex, NO_ID );
    EXPECT_TRUE( inactive.blocks.empty() );

    // Taken before the clean because the mapping is indexed by the old numbering. Exactly one
    // unique vertex disappears, the unused one from the repeated triangle split.
    const auto unique_before = cube.model.nb_unique_vertices();
    const auto mappings = modifier.clean();
    ASSERT_EQ( mappings.vertices.unique_vertices.size(), unique_before );
    EXPECT_EQ( mappings.vertices.unique_vertices[again.new_unique_vertex],
               NO_ID );
    EXPECT_EQ( cube.model.nb_unique_vertices(), unique_before - 1 );
    expect_clean( modifier );
    model_checks::expect_conformal( cube.model, modifier );
}

TEST_F( BRepGeometricModifierTest, CleanWithNothingToRemove )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    // Components without changes get no entry, so the five component maps checked below stay
    // empty. The unique vertex mapping is the exception: it is complete and is the identity, 0 to
    // 0 up to 7 to 7.
    const auto mappings = modifier.clean();
    EXPECT_TRUE( mappings.elements.lines.empty() );
    EXPECT_TRUE( mappings.elements.surfaces.empty() );
    EXPECT_TRUE( mappings.elements.blocks.empty() );
    EXPECT_TRUE( mappings.vertices.lines.empty() );
    EXPECT_TRUE( mappings.vertices.surfaces.empty() );
    EXPECT_TRUE( mappings.vertices.blocks.empty() );
    ASSERT_EQ( mappings.vertices.unique_vertices.size(), 8 );
    for ( index_t u = 0; u < 8; u++ )
    {
        EXPECT_EQ( mappings.vertices.unique_vertices[u], u );
    }
}

TEST_F( BRepGeometricModifierTest, IsolatedVerticesAreRenumbered )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    // A surface vertex used by no triangle, tied to its own unique vertex.
    const auto& s = surface( 0 );
    // The vertex has to be added before the split, so that it sits between the face's own vertices
    // and the new one. The face has four corners, 0 to 3, so this one is 4 and the split vertex is
    // 5. Removing 4 moves the split vertex down to 4, which forces a real renumbering.
    const auto extra = builder.surface_mesh_builder( s.id() )->create_point(
      Point< 3 >{ { 2, 2, 2 } } );
    const auto lonely = builder.create_unique_vertex();
    builder.set_unique_vertex( { s.component_id(), extra }, lonely );
    modifier.split_triangle( s, 0, Point< 3 >{ { 0.25, 0.5, 0 } } );

    // Cleans vertices without cleaning elements: the split triangle stays stored as inactive. Its
    // corners are still used by other triangles, so the added vertex is the one removed, and its
    // unique vertex goes with it because that was its sole copy.
    const auto mappings = modifier.clean_vertices();
    ASSERT_EQ( mappings.surfaces.size(), 1 );
    EXPECT_EQ( mappings.surfaces.at( s.id() )[extra], NO_ID );
    EXPECT_EQ( mappings.unique_vertices[lonely], NO_ID );
    // After the renumbering, each remaining surface vertex must still be tied to a unique vertex.
    // A link left on the old index would show up here as NO_ID or in the conformity check below.
    for ( index_t v = 0; v < s.get_mesh().nb_vertices(); v++ )
    {
        const auto u = cube.model.unique_vertex( { s.component_id(), v } );
        ASSERT_NE( u, NO_ID );
        EXPECT_EQ(
          model_checks::component_point( cube.model, { s.component_id(), v } ),
          s.get_mesh().point( v ) );
    }
    model_checks::expect_conformal( cube.model, modifier );
}

TEST_F( BRepGeometricModifierTest, NonManifoldLineEdgeWarns )
{
    // A second line over the corners 0 and 1.
    const auto twin = builder.add_line();
    {
        // The twin gets its own two mesh vertices, tied to unique vertices 0 and 1 like those of
        // the cube's line. The two lines then cover the same edge although no relationship links
        // them.
        auto mesh = builder.line_mesh_builder( twin );
        mesh->create_point( fixtures::CubeBRep::corner_point( 0 ) );
        mesh->create_point( fixtures::CubeBRep::corner_point( 1 ) );
        mesh->create_edge( 0, 1 );
        builder.set_unique_vertex(
          { cube.model.line( twin ).component_id(), 0 }, 0 );
        builder.set_unique_vertex(
          { cube.model.line( twin ).component_id(), 1 }, 1 );
    }
    BRepGeometricModifier modifier{ cube.model, builder };
    // Created after the modifier and before the split, so the count covers messages logged by the
    // split alone.
    detail::LoggerCapture capture;
    const auto info =
      modifier.split_edge( line( 0, 1 ), 0, Point< 3 >{ { 0.5, 0, 0 } } );
    EXPECT_EQ( capture.count(
                 "[BRepGeometricModifier::split_edge] Invalid split edge on "
                 "brep non manifold line edge. Operation will probably "
                 "remove mesh conformity." ),
               1 );
    EXPECT_EQ( info.lines.size(), 1 );
    EXPECT_TRUE( info.lines.contains( line( 0, 1 ).id() ) );
    EXPECT_EQ( info.surfaces.size(), 2 );
    // The warning does not stop the operation: the given line and its two faces are split, while
    // the twin keeps its whole edge.
    EXPECT_TRUE( modifier.is_edge_active( cube.model.line( twin ), 0 ) );
}

TEST_F( BRepGeometricModifierTest, EditorsLeaveNoActivityAttribute )
{
    {
        BRepGeometricModifier modifier{ cube.model, builder };
        modifier.split_edge( line( 0, 1 ), 0, Point< 3 >{ { 0.5, 0, 0 } } );
    }
    for ( const auto& s : cube.model.surfaces() )
    {
        EXPECT_FALSE( s.get_mesh().polygon_attribute_manager().attribute_exists(
          "quarn_active" ) );
    }
}

TEST_F( BRepGeometricModifierTest, LineEdgeCollapseMergesUniqueVertices )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    const Point< 3 > middle{ { 0.5, 0, 0 } };
    // A collapse replaces both ends by a new unique vertex instead of keeping one of them. The
    // record keeps the two old numbers and, for each, the eight component vertices it had before
    // the merge, since the model no longer lists them afterwards.
    const auto info = modifier.collapse_edge( line( 0, 1 ), 0, middle );
    const auto merged = info.unique_vertices.new_element;
    EXPECT_EQ( info.unique_vertices.old_elements,
               ( absl::InlinedVector< index_t, 4 >{ 0, 1 } ) );
    EXPECT_EQ( info.old_component_vertices[0].size(), 8 );
    EXPECT_EQ( info.old_component_vertices[1].size(), 8 );
    // Holds the components that contain the edge itself. Other lines and faces ending at corner 0
    // or 1 have their vertex moved and tied to the merged vertex, but lose no element and are not
    // listed.
    EXPECT_EQ( info.lines.size(), 1 );
    EXPECT_EQ( info.surfaces.size(), 2 );
    EXPECT_EQ( info.blocks.size(), 1 );
    EXPECT_TRUE( cube.model.component_mesh_vertices( 0 ).empty() );
    EXPECT_TRUE( cube.model.component_mesh_vertices( 1 ).empty() );
    EXPECT_EQ( modifier.updated_unique_vertex( 0 ), merged );
    EXPECT_EQ( modifier.updated_unique_vertex( 1 ), merged );
    // Both corners now sit on the merged unique vertex, at the point.
    for ( const auto c : { 0, 1 } )
    {
        // A corner is a single mesh vertex, hence index 0. The two corners remain separate
        // components although they now share one position and one unique vertex.
        const auto& corner = cube.model.corner( cube.corners[c] );
        EXPECT_EQ( cube.model.unique_vertex( { corner.component_id(), 0 } ),
                   merged );
        EXPECT_EQ( corner.get_mesh().point( 0 ), middle );
    }
    model_checks::expect_conformal( cube.model, modifier );

    const auto mappings = modifier.clean();
    // The merged vertex was appended as number 8. Cleaning drops 0 and 1, leaving seven unique
    // vertices numbered 0 to 6, so its number changes. The value returned by updated_unique_vertex
    // therefore refers to the numbering before the clean and has to go through this mapping to be
    // used on the model.
    EXPECT_EQ( mappings.vertices.unique_vertices[0], NO_ID );
    EXPECT_EQ( mappings.vertices.unique_vertices[1], NO_ID );
    // The map of merges is neither renumbered nor emptied by cleaning.
    EXPECT_EQ( modifier.updated_unique_vertex( 0 ), merged );
    expect_clean( modifier );
    model_checks::expect_conformal( cube.model, modifier );
}

TEST_F( BRepGeometricModifierTest, SurfaceEdgeSwapFollowsInTheBlock )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    // Face 0 holds corners (0, 2, 3, 1) as triangles (0,2,3), (0,3,1): its
    // diagonal 0-3 is local edge 2 of triangle 0, also a block edge.
    const auto info = modifier.swap_edge( surface( 0 ), { 0, 2 } );
    EXPECT_EQ( info.surfaces.size(), 1 );
    ASSERT_EQ( info.blocks.size(), 1 );
    model_checks::expect_conformal( cube.model, modifier );
    modifier.clean();
    expect_clean( modifier );
    model_checks::expect_conformal( cube.model, modifier );
}

TEST_F( BRepGeometricModifierTest, FacetSwapRefusesSurfaceFacets )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    const auto& solid = block().get_mesh();
    PolyhedronFacet border;
    PolyhedronFacet inner;
    for ( local_index_t f = 0; f < 4; f++ )
    {
        ( solid.polyhedron_adjacent( { 0, f } ) ? inner : border ) = { 0, f };
    }
    // Catches by hand instead of using EXPECT_THROW because the message is compared too. FAIL()
    // leaves the test by returning, so it does not land in the catch block.
    try
    {
        modifier.swap_facet( block(), border );
        FAIL() << "a facet on a surface must not be swapped";
    }
    catch ( const KernovaException& error )
    {
        EXPECT_STREQ( error.what(),
                      "[BRepGeometricModifier::swap_facet] "
                      "Invalid swap facet on brep solid border." );
    }
    // The refusal must come before an edit is made. That also keeps inner valid for the swap that
    // follows.
    EXPECT_TRUE( modifier.is_tetrahedron_active( block(), 0 ) );
    const auto records = modifier.swap_facet( block(), inner );
    ASSERT_EQ( records.size(), 1 );
    EXPECT_EQ( records.begin()->second.size(), 1 );
    model_checks::expect_conformal( cube.model, modifier );
}

TEST( BRepGeometricModifierBetweenBlocks, SplitAndSwapReachBothBlocks )
{
    // These tests have no fixture, so the library is initialised here before the model and
    // modifier are created.
    CommonModifierModelLibrary::initialize();
    auto pyramids = fixtures::two_pyramids_brep();
    BRepBuilder builder{ pyramids.model };
    BRepGeometricModifier modifier{ pyramids.model, builder };
    const auto split = modifier.split_triangle(
      pyramids.base(), 0, Point< 3 >{ { 0.6, 0.3, 0 } } );
    EXPECT_EQ( split.surfaces.size(), 1 );
    EXPECT_EQ( split.blocks.size(), 2 );
    // The shared base holds one copy and each of the two blocks on either side holds another,
    // which makes 3.
    EXPECT_EQ(
      pyramids.model.component_mesh_vertices( split.new_unique_vertex ).size(),
      3 );
    model_checks::expect_conformal( pyramids.model, modifier );
    modifier.clean();
    model_checks::expect_conformal( pyramids.model, modifier );

    // The base diagonal 0-2 is edge 2 of the base's triangle 0 after the
    // clean only if untouched: look it up again.
    const auto& mesh = pyramids.base().get_mesh();
    // The lookup uses the base's local vertices 0 and 2 and returns an optional. The assertion
    // stops the test before value() is called on an empty one.
    const auto diagonal = mesh.polygon_edge_from_vertices( 0, 2 );
    ASSERT_TRUE( diagonal );
    const auto swap = modifier.swap_edge( pyramids.base(), diagonal.value() );
    EXPECT_EQ( swap.surfaces.size(), 1 );
    EXPECT_EQ( swap.blocks.size(), 2 );
    model_checks::expect_conformal( pyramids.model, modifier );
    modifier.clean();
    model_checks::expect_conformal( pyramids.model, modifier );
}

TEST_F( BRepGeometricModifierTest, NonManifoldSurfaceEdgeSplitWarns )
{
    // A second surface over the diagonal 0-3 of face 0, which is an interior
    // edge of face 0 and a border edge of the new surface.
    const auto fin = builder.add_surface();
    {
        auto mesh = builder.surface_mesh_builder( fin );
        mesh->create_point( fixtures::CubeBRep::corner_point( 0 ) );
        mesh->create_point( fixtures::CubeBRep::corner_point( 3 ) );
        mesh->create_point( Point< 3 >{ { 0.5, 0.5, -1 } } );
        mesh->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
        const auto& id = cube.model.surface( fin ).component_id();
        builder.set_unique_vertex( { id, 0 }, 0 );
        // Local vertex 1 is tied to corner 3, not to corner 1: the numbers inside a mesh and the
        // unique vertex numbers are independent.
        builder.set_unique_vertex( { id, 1 }, 3 );
        builder.set_unique_vertex( { id, 2 },
                                   builder.create_unique_vertex() );
    }
    BRepGeometricModifier modifier{ cube.model, builder };
    const auto& face = surface( 0 );
    // Looks the edge up by the face's local vertices. Its local order is corners 0, 2, 3, 1, so
    // local 0 and 2 are corners 0 and 3, the ends of the diagonal.
    const auto diagonal =
      face.get_mesh().polygon_edge_from_vertices( 0, 2 ).value();
    detail::LoggerCapture capture;
    const auto info =
      modifier.split_edge( face, diagonal, Point< 3 >{ { 0.5, 0.5, 0 } } );
    EXPECT_EQ( capture.count(
                 "[BRepGeometricModifier::split_edge] Invalid split edge on "
                 "brep non manifold surface edge with meshed Blocks. "
                 "Operation will probably remove mesh conformity." ),
               1 );
    // Only the given surface is split, with the block around the edge.
    EXPECT_EQ( info.surfaces.size(), 1 );
    EXPECT_TRUE( info.surfaces.contains( face.id() ) );
    EXPECT_EQ( info.blocks.size(), 1 );
    // The added surface keeps its triangle over the whole diagonal while the face now has a vertex
    // in the middle. This is the lost conformity the warning announces, so no conformity check
    // follows.
    EXPECT_TRUE(
      modifier.is_triangle_active( cube.model.surface( fin ), 0 ) );
}

TEST_F( BRepGeometricModifierTest, SurfaceAndBlockEdgeCollapses )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    // The diagonal of face 0, from corner 0 to corner 3: held by the face
    // and by the block.
    const auto& face = surface( 0 );
    const Point< 3 > target{ { 0.5, 0.5, 0 } };
    const auto diagonal =
      face.get_mesh().polygon_edge_from_vertices( 0, 2 ).value();
    const auto on_face = modifier.collapse_edge( face, diagonal, target );
    // The record names unique vertices, hence 0 and 3, although the edge was looked up with the
    // face's local vertices 0 and 2.
    EXPECT_EQ( on_face.unique_vertices.old_elements,
               ( absl::InlinedVector< index_t, 4 >{ 0, 3 } ) );
    // No line of the cube joins corners 0 and 3, so no line loses an edge. The corners themselves
    // must still move to the target, as the loop below verifies.
    EXPECT_TRUE( on_face.lines.empty() );
    EXPECT_EQ( on_face.surfaces.size(), 1 );
    EXPECT_EQ( on_face.blocks.size(), 1 );
    for ( const auto c : { 0, 3 } )
    {
        EXPECT_EQ(
          cube.model.corner( cube.corners[c] ).get_mesh().point( 0 ), target );
    }
    // Both triangles of the face are gone (the validity test would refuse
    // this collapse): only the merge of the copies is checked.
    model_checks::expect_copies_at_one_point( cube.model );
}

TEST_F( BRepGeometricModifierTest, CollapsesTakeTheVerticesReservedForTheirSurface )
{
    // Empties the block before the modifier is built. An edge inside a face is then held by that
    // face alone, which is the case the reservations are for.
    builder.update_block_mesh( block(), TetrahedralSolid< 3 >::create() );
    BRepGeometricModifier modifier{ cube.model, builder };
    // Splits an inner vertex into the face's first active triangle and
    // collapses one of its edges, held by the face alone, onto a corner.
    const auto collapse_inner_edge = [&]( index_t s ) {
        const auto& mesh = surface( s ).get_mesh();
        index_t t{ 0 };
        // Earlier calls leave inactive triangles at the front of the list, so the first active one
        // has to be searched. The loop has no upper bound and relies on the face having an active
        // triangle left.
        while ( !modifier.is_triangle_active( surface( s ), t ) )
        {
            t++;
        }
        const auto corner = mesh.polygon_vertex( { t, 0 } );
        Point< 3 > centre;
        for ( local_index_t v = 0; v < 3; v++ )
        {
            centre = centre + mesh.point( mesh.polygon_vertex( { t, v } ) ) / 3.;
        }
        modifier.split_triangle( surface( s ), t, centre );
        // The split appends its vertex, so it is the last one of the mesh. That vertex belongs
        // only to triangles made by the split, so the edge found cannot come from an inactive
        // triangle.
        const auto edge = mesh.polygon_edge_from_vertices(
          mesh.nb_vertices() - 1, corner );
        return modifier
          .collapse_edge( surface( s ), edge.value(), mesh.point( corner ) )
          .unique_vertices.new_element;
    };
    // Two entries for the same surface are refused rather than added up, and so is an identifier
    // that matches no surface of the model.
    EXPECT_THROW(
      modifier.reserve_collapse_vertices(
        { { surface( 0 ).id(), 1 }, { surface( 0 ).id(), 1 } } ),
      KernovaException );
    EXPECT_THROW( modifier.reserve_collapse_vertices( { { uuid{}, 1 } } ),
                  KernovaException );
    const auto first = cube.model.nb_unique_vertices();
    // All reserved unique vertices are created at once and handed out in the order of the list:
    // surface 1 gets first, surface 0 gets first + 1 and first + 2. The numbers do not depend on
    // which surface collapses first, as the two calls below show by running in the other order.
    modifier.reserve_collapse_vertices(
      { { surface( 1 ).id(), 1 }, { surface( 0 ).id(), 2 } } );
    EXPECT_EQ( cube.model.nb_unique_vertices(), first + 3 );
    EXPECT_EQ( collapse_inner_edge( 0 ), first + 1 );
    EXPECT_EQ( collapse_inner_edge( 1 ), first );
    // An unreserved surface and a line edge would append a unique vertex
    // while other surfaces may read the list: refused, nothing edited.
    const auto appended = cube.model.nb_unique_vertices();
    // Walks every stored triangle and counts the active ones, because nb_polygons() still includes
    // those replaced by a split.
    const auto nb_active = [&]( index_t s ) {
        index_t nb{ 0 };
        for ( index_t t = 0; t < surface( s ).get_mesh().nb_polygons(); t++ )
        {
            nb += modifier.is_triangle_active( surface( s ), t ) ? 1 : 0;
        }
        return nb;
    };
    const auto nb_triangles = nb_active( 2 );
    EXPECT_THROW( collapse_inner_edge( 2 ), KernovaException );
    // The split made three triangles of one; the collapse removed none.
    EXPECT_EQ( nb_active( 2 ), nb_triangles + 2 );
    EXPECT_THROW( static_cast< void >( modifier.collapse_edge( line( 0, 4 ), 0,
                    Point< 3 >{ cube.model.corner( cube.corners[0] )
                                  .get_mesh()
                                  .point( 0 ) } ) ),
      KernovaException );
    // The split inside the refused call on surface 2 still appended its own unique vertex, which
    // accounts for the + 1. Neither refused collapse added another.
    EXPECT_EQ( cube.model.nb_unique_vertices(), appended + 1 );
    // Uses up the second and last vertex reserved for surface 0. Surface 1 had a single one,
    // already taken, so its next collapse is refused just like that of an unreserved surface.
    EXPECT_EQ( collapse_inner_edge( 0 ), first + 2 );
    EXPECT_THROW( collapse_inner_edge( 1 ), KernovaException );
    // An empty list ends the reservation, and a collapse may append again. The split inside the
    // helper takes number last, so the collapse gets last + 1.
    modifier.reserve_collapse_vertices( {} );
    const auto last = cube.model.nb_unique_vertices();
    EXPECT_EQ( collapse_inner_edge( 3 ), last + 1 );
    model_checks::expect_copies_at_one_point( cube.model );
}

TEST_F( BRepGeometricModifierTest, InnerBlockEdgeCollapse )
{
    // The block diagonal 0-7 lies on no surface: only the block collapses,
    // and the copies of its ends elsewhere follow the merge.
    BRepGeometricModifier modifier{ cube.model, builder };
    // The two numbers are vertices of the block's mesh. value() would throw if the mesh did not
    // contain this diagonal, so the test relies on how the fixture cuts the cube into tetrahedra.
    const auto inner = block()
                         .get_mesh()
                         .polyhedron_facet_edge_from_vertices( { 0, 7 } )
                         .value();
    const Point< 3 > centre{ { 0.5, 0.5, 0.5 } };
    const auto info = modifier.collapse_edge( block(), inner, centre );
    EXPECT_TRUE( info.surfaces.empty() );
    ASSERT_EQ( info.blocks.size(), 1 );
    EXPECT_EQ( info.blocks.begin()->second.size(), 1 );
    // Two corners, six lines and six surfaces keep their copies; the block
    // has the one vertex of the collapse.
    EXPECT_EQ( nb_copies( info.unique_vertices.new_element ), 15 );
    // Besides the block, the corners, lines and faces ending at 0 or 7 must have moved to the
    // centre, although none of them contains the edge.
    for ( const auto& copy : cube.model.component_mesh_vertices(
            info.unique_vertices.new_element ) )
    {
        EXPECT_EQ( model_checks::component_point( cube.model, copy ), centre );
    }
}

TEST_F( BRepGeometricModifierTest, BlockEdgeSwaps )
{
    BRepGeometricModifier modifier{ cube.model, builder };
    const auto& solid = block().get_mesh();
    // The face diagonal 0-3 lies on face 0: the face and the block swap it
    // towards corner 1.
    const auto on_face =
      solid.polyhedron_facet_edge_from_vertices( { 0, 3 } ).value();
    // Around an edge inside a block there can be several vertices to swap towards, so the block
    // version takes the target vertex as an extra argument. The edge lies on a face, so that face
    // has to swap as well.
    const auto info = modifier.swap_edge( block(), on_face, 1 );
    EXPECT_EQ( info.surfaces.size(), 1 );
    ASSERT_EQ( info.blocks.size(), 1 );
    EXPECT_EQ( info.blocks.begin()->second.size(), 1 );
    model_checks::expect_conformal( cube.model, modifier );
    modifier.clean();
    expect_clean( modifier );
    model_checks::expect_conformal( cube.model, modifier );
}

TEST( BRepGeometricModifierSlit, LineEdgeSplitReachesBothSidesOfTheSlit )
{
    // The square [0,2]^2 (z = 0) holds the internal line from (0.5, 1) to
    // (1.5, 1) as a slit: triangles 0 and 1 share its two vertices without
    // being adjacent across it.
    CommonModifierModelLibrary::initialize();
    BRep model;
    BRepBuilder builder{ model };
    const std::array< Point< 3 >, 6 > points{
        { Point< 3 >{ { 0.5, 1, 0 } }, Point< 3 >{ { 1.5, 1, 0 } },
          Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 2, 0, 0 } },
          Point< 3 >{ { 2, 2, 0 } }, Point< 3 >{ { 0, 2, 0 } } }
    };
    // Unique vertices, mesh vertices and entries of points share one numbering here. This is what
    // allows set_unique_vertex to map v to v, and the mesh indices 0 and 1 to stand for the ends
    // of the line in the final check.
    builder.create_unique_vertices( 6 );
    const auto corners = fixtures::add_corners(
      model, builder, 2, [&]( index_t c ) { return points[c]; } );
    const auto line_id = fixtures::add_lines( model, builder, corners,
      std::vector< std::array< index_t, 2 > >{ { 0, 1 } },
      [&]( index_t c ) { return points[c]; } )
                           .front();
    const auto surface_id = builder.add_surface();
    {
        auto mesh = builder.surface_mesh_builder( surface_id );
        for ( const auto& point : points )
        {
            mesh->create_point( point );
        }
        for ( const auto& triangle : std::vector< std::vector< index_t > >{
                { 0, 1, 4 }, { 1, 0, 2 }, { 2, 3, 1 }, { 3, 4, 1 },
                { 4, 5, 0 }, { 5, 2, 0 } } )
        {
            mesh->create_polygon( triangle );
        }
        // The order matters: computing adjacencies links triangles 0 and 1 across their common
        // edge 0-1, and the two calls below cut that link again. Both are needed, since the
        // adjacency is stored separately on each side.
        mesh->compute_polygon_adjacencies();
        mesh->unset_polygon_adjacent( { 0, 0 } );
        mesh->unset_polygon_adjacent( { 1, 0 } );
    }
    const auto& surface = model.surface( surface_id );
    const auto& line = model.line( line_id );
    for ( index_t v = 0; v < 6; v++ )
    {
        builder.set_unique_vertex( { surface.component_id(), v }, v );
    }
    // Nothing in the mesh says that the line lies inside the surface, so the relationship is
    // declared explicitly, and the same is done for its two corners.
    builder.add_line_surface_internal_relationship( line, surface );
    for ( const auto& corner : corners )
    {
        builder.add_corner_surface_internal_relationship(
          model.corner( corner ), surface );
    }

    BRepGeometricModifier modifier{ model, builder };
    const auto info =
      modifier.split_edge( line, 0, Point< 3 >{ { 1, 1, 0 } } );
    ASSERT_EQ( info.surfaces.size(), 1 );
    // One entry per side of the slit: triangle 0 on one side and triangle 1 on the other are both
    // split, with no adjacency leading from one to the other.
    EXPECT_EQ( info.surfaces.at( surface_id ).size(), 2 );
    expect_slit_edge_split( model, modifier, surface, 0, 1 );
}

TEST( BRepGeometricModifierSlit, LineEdgeSplitReachesBothSidesOfALongSlit )
{
    // The rectangle [0,4]x[0,2] (z = 0) holds three internal lines along
    // y = 1, from x = 0.5 to 3.5, as one slit: the two inner vertices 1 and
    // 2 each have one fan of triangles on either side. Splitting the middle
    // line edge must reach both sides, whichever side is built first.
    CommonModifierModelLibrary::initialize();
    const std::array< Point< 3 >, 8 > points{
        { Point< 3 >{ { 0.5, 1, 0 } }, Point< 3 >{ { 1.5, 1, 0 } },
          Point< 3 >{ { 2.5, 1, 0 } }, Point< 3 >{ { 3.5, 1, 0 } },
          Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 4, 0, 0 } },
          Point< 3 >{ { 4, 2, 0 } }, Point< 3 >{ { 0, 2, 0 } } }
    };
    // Local edge 0 of the first four triangles of each side runs along the
    // slit for the first three.
    const std::vector< std::array< index_t, 3 > > above{ { 0, 1, 7 },
        { 1, 2, 6 }, { 2, 3, 6 }, { 1, 6, 7 }, { 3, 5, 6 }, { 0, 7, 4 } };
    const std::vector< std::array< index_t, 3 > > below{ { 1, 0, 4 },
        { 2, 1, 5 }, { 3, 2, 5 }, { 1, 4, 5 } };
    // Changing the build order changes which side has the lower triangle indices. A search that
    // starts from one triangle at a vertex and follows adjacencies stays in one fan, so a single
    // order could hide a side that is missed.
    for ( const auto above_first : { true, false } )
    {
        SCOPED_TRACE( above_first ? "above first" : "below first" );
        BRep model;
        BRepBuilder builder{ model };
        builder.create_unique_vertices( 8 );
        const auto corners = fixtures::add_corners(
          model, builder, 4, [&]( index_t c ) { return points[c]; } );
        const auto lines = fixtures::add_lines( model, builder, corners,
          std::vector< std::array< index_t, 2 > >{
            { 0, 1 }, { 1, 2 }, { 2, 3 } },
          [&]( index_t c ) { return points[c]; } );
        const auto surface_id = builder.add_surface();
        {
            auto mesh = builder.surface_mesh_builder( surface_id );
            for ( const auto& point : points )
            {
                mesh->create_point( point );
            }
            // Keeps the indices under which the triangles along the slit were created, as they
            // depend on the order. With the upper side first they are 0, 1, 2 and 6, 7, 8; with
            // the lower side first they are 0, 1, 2 and 4, 5, 6.
            std::vector< index_t > slit_polygons;
            for ( const auto* side : above_first
                                       ? std::array{ &above, &below }
                                       : std::array{ &below, &above } )
            {
                for ( index_t t = 0; t < side->size(); t++ )
                {
                    const auto& triangle = ( *side )[t];
                    const auto polygon = mesh->create_polygon(
                      std::vector< index_t >{
                        triangle[0], triangle[1], triangle[2] } );
                    if ( t < 3 )
                    {
                        slit_polygons.push_back( polygon );
                    }
                }
            }
            mesh->compute_polygon_adjacencies();
            // Cuts the slit after the adjacencies are computed, in all six triangles that touch
            // it. Their local edge 0 lies on the slit because the tables list its two vertices
            // first.
            for ( const auto polygon : slit_polygons )
            {
                mesh->unset_polygon_adjacent( { polygon, 0 } );
            }
        }
        const auto& surface = model.surface( surface_id );
        for ( index_t v = 0; v < 8; v++ )
        {
            builder.set_unique_vertex( { surface.component_id(), v }, v );
        }
        for ( const auto& line : lines )
        {
            builder.add_line_surface_internal_relationship(
              model.line( line ), surface );
        }
        for ( const auto& corner : corners )
        {
            builder.add_corner_surface_internal_relationship(
              model.corner( corner ), surface );
        }

        BRepGeometricModifier modifier{ model, builder };
        const auto info = modifier.split_edge(
          model.line( lines[1] ), 0, Point< 3 >{ { 2, 1, 0 } } );
        // The middle edge 1-2 belongs to (1, 2, 6) above and (2, 1, 5) below. Both must be split
        // whichever was created first, so two entries are expected in both rounds.
        EXPECT_EQ( info.surfaces.at( surface_id ).size(), 2 );
        expect_slit_edge_split( model, modifier, surface, 1, 2 );
    }
}
