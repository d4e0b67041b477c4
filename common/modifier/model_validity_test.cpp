/*
 * Tests the validity functions on small fixture models whose answers can be worked out by hand.
 * Each test initialises the library, builds a fixture and then a modifier on it, and only
 * afterwards asks for verdicts, because the modifier's constructor prepares the meshes being
 * examined. The BRep tests compare verdicts with records and look at simulated elements; the
 * Section tests use verdicts, as there are no records for them. A last test checks the cast from a
 * block's mesh to a tetrahedral one.
 */
#include <algorithm>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/detail/model_meshes.h>
#include <common/modifier/model_modifier_library.h>
#include <common/modifier/model_validity.h>
#include <common/modifier/section_geometric_modifier.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/mesh/core/kernova_polyhedral_solid.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/testing/model_fixtures.h>
#include <string>
#include <typeinfo>

namespace
{
    using namespace quarn;

    // The answers are stored as functions, so they are computed inside check_cases, where a
    // failure is reported under the case's name.
    struct ModelValidityCase
    {
        std::string name;
        std::function< bool() > verdict;
        // May be left empty, as the Section cases do with {}. When set, it returns true if the
        // record reports no problem, so it can be compared with the same expected value as the
        // verdict.
        std::function< bool() > record_valid;
        bool expected;
    };

    void check_cases( const std::vector< ModelValidityCase >& cases )
    {
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            // EXPECT rather than ASSERT lets the remaining cases run after a failure.
            EXPECT_EQ( test.verdict(), test.expected );
            // Calling an empty std::function throws, hence the test before the call.
            if ( test.record_valid )
            {
                EXPECT_EQ( test.record_valid(), test.expected );
            }
        }
    }

    // Works because components that accept the split get no key; a map with keys to empty lists
    // would wrongly count as a refusal here.
    bool is_empty( const BRepSplitEdgeValidity& validity )
    {
        return validity.surface_invalidities.empty() &&
               validity.block_invalidities.empty();
    }

    // Finds a facet edge by its two mesh vertices, in either order. An edge belongs to several
    // facets and tetrahedra, and the first match is returned, which is sufficient since each of
    // them names the same edge.
    PolyhedronFacetEdge block_edge_between( const TetrahedralSolid< 3 >& solid,
                                    index_t a,
                                    index_t b )
    {
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            // Four facets of three edges make 12 visits for the 6 edges of a tetrahedron, so each
            // edge is seen twice.
            for ( local_index_t f = 0; f < 4; f++ )
            {
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    const PolyhedronFacetEdge edge{ { t, f }, e };
                    const auto vertices =
                      solid.polyhedron_facet_edge_vertices( edge );
                    if ( ( vertices[0] == a && vertices[1] == b ) ||
                         ( vertices[0] == b && vertices[1] == a ) )
                    {
                        return edge;
                    }
                }
            }
        }
        // Throwing stops the test at once, where a default edge would let it go on with a
        // meaningless element.
        throw KernovaException( "no such block edge" );
    }
} // namespace

TEST( ModelValidity, BRepVerdictsAgreeWithRecords )
{
    // Comes before the fixture and the modifier, since factories can build only what has been
    // registered with them.
    CommonModifierModelLibrary::initialize();
    auto cube = fixtures::cube_brep();
    BRepBuilder builder{ cube.model };
    // Converts the meshes the validity functions work on.
    BRepGeometricModifier modifier{ cube.model, builder };
    const auto& model = cube.model;
    const auto& block = model.block( cube.block );
    // Casting to a reference throws if the mesh is of another type, so the code below never works
    // on a null pointer.
    const auto& solid =
      dynamic_cast< const TetrahedralSolid< 3 >& >( block.get_mesh() );
    const auto& line = cube.line( 0, 1 );
    const auto line_edge = block_edge_between( solid, 0, 1 );
    // A facet of tetrahedron 0 without a neighbour is on the block's boundary, hence on a surface.
    // If there are several, the last one is kept; the test needs at least one.
    PolyhedronFacet border;
    for ( local_index_t f = 0; f < 4; f++ )
    {
        if ( !solid.polyhedron_adjacent( { 0, f } ) )
        {
            border = { 0, f };
        }
    }

    check_cases( {
      { "split line edge at its middle",
        [&] {
            return is_split_edge_valid(
              model, line, 0, Point< 3 >{ { 0.5, 0, 0 } } );
        },
        [&]
        {
            return is_empty( split_edge_validity(
              model, line, 0, Point< 3 >{ { 0.5, 0, 0 } } ) );
        },
        true },
      { "split line edge beyond its end",
        [&] {
            // At x = 2 the point is past corner 1. A tetrahedron whose corner 0 is replaced by it
            // has its signed volume multiplied by 1 - 2 = -1, so it flips.
            return is_split_edge_valid(
              model, line, 0, Point< 3 >{ { 2, 0, 0 } } );
        },
        [&]
        {
            return is_empty( split_edge_validity(
              model, line, 0, Point< 3 >{ { 2, 0, 0 } } ) );
        },
        false },
      { "move corner inside",
        [&] {
            return is_move_point_valid(
              model, 0, Point< 3 >{ { 0.1, 0.1, 0.1 } } );
        },
        [&]
        {
            return move_point_validity(
                     model, 0, Point< 3 >{ { 0.1, 0.1, 0.1 } } )
              .block_invalidities.empty();
        },
        true },
      { "move corner through the block",
        [&] {
            // This carries corner 0 right across the cube and out at the far side, turning
            // tetrahedra attached to it inside out.
            return is_move_point_valid( model, 0, Point< 3 >{ { 2, 2, 2 } } );
        },
        [&]
        {
            return move_point_validity( model, 0, Point< 3 >{ { 2, 2, 2 } } )
                     .block_invalidities.size() == 0;
        },
        false },
      { "swap a facet on a surface",
        [&] { return is_swap_facet_valid( model, block, border ); },
        [&]
        {
            return swap_facet_validity( model, block, border )
              .invalid_surfaces.empty();
        },
        false },
      { "swap an edge on a line",
        // Corner 3 is a ring vertex of the edge 0-1.
        [&] { return is_swap_edge_valid( model, block, line_edge, 3 ); },
        [&] {
            // For a line edge is_on_line is the one field filled, so looking at the maps would
            // give the wrong answer. The negation turns it into "valid".
            return !swap_edge_validity( model, block, line_edge, 3 ).is_on_line;
        },
        false },
    } );
    // Corner 0 appears once in the block and once in the first surface. The second surface does
    // not touch it, and the count is then 0 and not an error.
    EXPECT_EQ( count_component_mesh_vertices( model, cube.block, 0 ), 1 );
    EXPECT_EQ( count_component_mesh_vertices( model, cube.surfaces[0], 0 ), 1 );
    EXPECT_EQ( count_component_mesh_vertices( model, cube.surfaces[1], 0 ), 0 );
}

// The square has corners 0 to 3 and its centre as vertex 4, which gives four triangles. The
// expected values follow from the signed areas of the triangles after the edit.
TEST( ModelValidity, SectionVerdicts )
{
    CommonModifierModelLibrary::initialize();
    auto square = fixtures::square_section();
    SectionBuilder builder{ square.model };
    SectionGeometricModifier modifier{ square.model, builder };
    const auto& model = square.model;
    const auto& surface = model.surface( square.surface );
    check_cases( {
      { "move the centre a little",
        [&] {
            // The four triangles get areas 0.3, 0.3, 0.2 and 0.2: all stay positive.
            return is_move_point_valid( model, 4, Point< 2 >{ { 0.4, 0.6 } } );
        },
        {},
        true },
      { "move the centre onto a border line",
        [&] {
            // Triangle (0,1,4) then has its three vertices on y = 0 and an area of 0, which counts
            // as invalid just as a flipped one does.
            return is_move_point_valid( model, 4, Point< 2 >{ { 0.5, 0 } } );
        },
        {},
        false },
      { "move the centre outside",
        [&] {
            return is_move_point_valid( model, 4, Point< 2 >{ { 2, 2 } } );
        },
        {},
        false },
      { "split a line edge at its middle",
        [&]
        {
            return is_split_edge_valid( model,
                                        model.line( square.lines[0] ),
                                        0,
                                        Point< 2 >{ { 0.5, 0 } } );
        },
        {},
        true },
      { "split an inner edge beyond the square",
        [&]
        {
            // The point is on the line through 1 and 4, but beyond corner 1. Putting it in place
            // of vertex 4 turns triangle (0,1,4) into one of area -0.25.
            return is_split_edge_valid(
              model, surface, { 0, 1 }, Point< 2 >{ { 1.5, -0.5 } } );
        },
        {},
        false },
      { "swap onto a diagonal through the centre",
        [&] {
            // Edge 1 of triangle 0 joins 1 and 4. Swapping it gives the edge 0-2, which passes
            // through the centre, so the new triangle (0,2,4) is flat.
            return is_swap_edge_valid( model, surface, { 0, 1 } );
        },
        {},
        false },
    } );
}

// Asks about the same swap twice, with only a model line added in between, so the change of answer
// must come from the line.
TEST( ModelValidity, SectionSwapOfAnInnerLineEdge )
{
    CommonModifierModelLibrary::initialize();
    auto square = fixtures::square_section();
    SectionBuilder builder{ square.model };
    SectionGeometricModifier modifier{ square.model, builder };
    const auto& model = square.model;
    const auto& surface = model.surface( square.surface );
    // With the centre above the diagonal 0-2, the edge 1-4 swaps onto it.
    modifier.move_point( 4, Point< 2 >{ { 0.3, 0.7 } } );
    // The new triangles are (0,1,2) with area 0.5 and (0,2,4) with area (0.7 - 0.3) / 2 = 0.2,
    // both positive.
    EXPECT_TRUE( is_swap_edge_valid( model, surface, { 0, 1 } ) );

    // A line along 1-4 inside the surface keeps its edge.
    const auto& id = builder.add_line();
    auto mesh = builder.line_mesh_builder( id );
    mesh->create_point( fixtures::SquareSection::point( 1 ) );
    mesh->create_point( Point< 2 >{ { 0.3, 0.7 } } );
    mesh->create_edge( 0, 1 );
    const auto& line = model.line( id );
    // These two calls tie the line's points to surface vertices 1 and 4. Equal coordinates alone
    // do not make the line's edge and the surface's edge the same model edge.
    builder.set_unique_vertex( { line.component_id(), 0 }, 1 );
    builder.set_unique_vertex( { line.component_id(), 1 }, 4 );
    EXPECT_FALSE( is_swap_edge_valid( model, surface, { 0, 1 } ) );
}

TEST( ModelValidity, SurfaceBetweenTwoBlocks )
{
    CommonModifierModelLibrary::initialize();
    auto pyramids = fixtures::two_pyramids_brep();
    BRepBuilder builder{ pyramids.model };
    BRepGeometricModifier modifier{ pyramids.model, builder };
    const auto& model = pyramids.model;
    const auto& upper = pyramids.block( 0 );
    const auto& solid =
      dynamic_cast< const TetrahedralSolid< 3 >& >( upper.get_mesh() );
    // The base facet of the upper tetrahedron on (0,1,2).
    PolyhedronFacet base;
    // Vertex 4 is the apex, and a tetrahedron has exactly one facet without a given vertex, so
    // this matches once.
    for ( local_index_t f = 0; f < 4; f++ )
    {
        const auto vertices = solid.polyhedron_facet_vertices( { 0, f } );
        if ( std::find( vertices.begin(), vertices.end(), 4 ) ==
             vertices.end() )
        {
            base = { 0, f };
        }
    }
    // Mean of the corners (0,0,0), (1,0,0) and (1,1,0).
    const Point< 3 > centre{ { 2. / 3, 1. / 3, 0 } };
    EXPECT_TRUE( is_split_facet_valid( model, upper, base, centre ) );
    EXPECT_TRUE( split_facet_validity( model, upper, base, centre )
                   .block_invalidities.empty() );
    // Above the upper apex: only the upper block flips.
    const Point< 3 > above{ { 2. / 3, 1. / 3, 1.5 } };
    EXPECT_FALSE( is_split_facet_valid( model, upper, base, above ) );
    const auto record = split_facet_validity( model, upper, base, above );
    EXPECT_TRUE( record.surface_invalidities.empty() );
    // ASSERT stops here on a wrong count, before at() is called with a key that might be absent.
    ASSERT_EQ( record.block_invalidities.size(), 1 );
    EXPECT_TRUE( record.block_invalidities.contains( pyramids.blocks[0] ) );
    EXPECT_EQ( record.block_invalidities.at( pyramids.blocks[0] ).size(), 1 );

    // The base diagonal 0-2: edge 2 of triangle (0,1,2), apex 1.
    const PolygonEdge diagonal{ 0, 2 };
    EXPECT_TRUE( is_swap_edge_valid( model, pyramids.base(), diagonal ) );
    const auto swap = swap_edge_validity( model, pyramids.base(), diagonal );
    EXPECT_FALSE( swap.is_on_line );
    EXPECT_TRUE( swap.invalid_surfaces.empty() );
    EXPECT_TRUE( swap.invalid_blocks.empty() );
    const auto after =
      elements_after_swap_edge( model, pyramids.base(), diagonal );
    // The swap replaces the two triangles of the base by two others, and likewise the two
    // tetrahedra around the diagonal in each block.
    ASSERT_EQ( after.triangles.size(), 1 );
    EXPECT_EQ( after.triangles.at( pyramids.surfaces[0] ).size(), 2 );
    ASSERT_EQ( after.tetrahedra.size(), 2 );
    for ( const auto& [id, tetrahedra] : after.tetrahedra )
    {
        EXPECT_EQ( tetrahedra.size(), 2 );
    }

    // Towards the upper apex: the lower block holds no copy of it.
    const auto upper_edge = block_edge_between( solid, 0, 2 );
    EXPECT_FALSE( is_swap_edge_valid( model, upper, upper_edge, 4 ) );
    const auto towards_apex = swap_edge_validity( model, upper, upper_edge, 4 );
    // Comparing the whole vector also proves that no other surface is listed.
    EXPECT_EQ( towards_apex.invalid_surfaces,
               std::vector< uuid >{ pyramids.surfaces[0] } );
    // Asks just that the lower block be present; other entries and their order are left open.
    EXPECT_NE( std::find( towards_apex.invalid_blocks.begin(),
                          towards_apex.invalid_blocks.end(),
                          pyramids.blocks[1] ),
               towards_apex.invalid_blocks.end() );
    const auto apex_after =
      elements_after_swap_edge( model, upper, upper_edge, 4 );
    ASSERT_EQ( apex_after.tetrahedra.size(), 2 );
    EXPECT_TRUE( apex_after.tetrahedra.at( pyramids.blocks[1] ).empty() );

    // A base corner lies in two tetrahedra of each block.
    const auto moved =
      elements_after_move_point( model, 0, Point< 3 >{ { 0.1, 0.1, 0 } } );
    // The point given to the call was a temporary and is gone by now, while the simulated
    // tetrahedra still refer to it. Counting them is fine; reading their coordinates here would
    // not be.
    ASSERT_EQ( moved.size(), 2 );
    for ( const auto& [id, tetrahedra] : moved )
    {
        EXPECT_EQ( tetrahedra.size(), 2 );
    }
    EXPECT_TRUE(
      elements_after_move_point( model, 0, Point< 3 >{ { 0.1, 0.1, 0 } } )
        .contains( pyramids.blocks[1] ) );
}

namespace
{
    /// The cast of a block's mesh remembers the type of the tetrahedral
    /// meshes it met: meshes of other types, met before or after, still
    /// raise, and each tetrahedral mesh is reached at its own address.
    TEST( ModelMeshes, TetrahedralCastOfEachMeshType )
    {
        using namespace quarn;
        CommonModifierModelLibrary::initialize();
        BRep model;
        BRepBuilder builder{ model };
        // The block gets a general polyhedral mesh, which is not a TetrahedralSolid, so the cast
        // has to refuse it.
        const auto& polyhedral = model.block( builder.add_block(
          MeshImpl{ KernovaPolyhedralSolid< 3 >::impl_name_static() } ) );
        const auto& first = model.block( builder.add_block() );
        const auto& second = model.block( builder.add_block() );
        // By the second round a tetrahedral type has certainly been met, so a cast relying on its
        // memory without comparing types would fail then.
        for ( int round = 0; round < 2; round++ )
        {
            SCOPED_TRACE( round );
            EXPECT_THROW( (void) detail::tetrahedral( polyhedral ),
                          std::bad_cast );
            for ( const auto* block : { &first, &second } )
            {
                // Comparing addresses catches a cast that returns the right type but the mesh of
                // another block.
                EXPECT_EQ( &detail::tetrahedral( *block ),
                           dynamic_cast< const TetrahedralSolid< 3 >* >(
                             &block->get_mesh() ) );
            }
        }
    }
} // namespace
