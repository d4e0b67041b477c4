/*
 * Checks the verdicts and records for collapsing an edge inside a model, on a cube BRep, a square
 * section and a section built by hand. The usual pattern takes an edge that the mesh-only check
 * accepts, adds a copy of one end in a line, a corner or a second surface vertex, and expects the
 * model-level check to refuse the same collapse. Record functions are called beside the boolean
 * ones to show which rule failed. The modifier library is initialized first in each test, and
 * where edges are split, clean() runs before the meshes are read again.
 */
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/model_collapse_validity.h>
#include <common/modifier/model_modifier_library.h>
#include <common/modifier/section_geometric_modifier.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/testing/model_fixtures.h>

namespace
{
    using namespace quarn;

    // Finds the facet edge running from mesh vertex a to mesh vertex b by trying every slot of the
    // solid. Direction counts: an edge stored from b to a does not match, so callers may rely on
    // end 0 being a and end 1 being b. The first match wins, and a missing edge throws instead of
    // giving an unusable index.
    PolyhedronFacetEdge block_edge_from_to( const TetrahedralSolid< 3 >& solid,
                                    index_t a,
                                    index_t b )
    {
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            // Four facets of three edges give 12 slots for the 6 edges of a tetrahedron, so each
            // edge is met on two facets.
            for ( local_index_t f = 0; f < 4; f++ )
            {
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    const PolyhedronFacetEdge edge{ { t, f }, e };
                    const auto vertices =
                      solid.polyhedron_facet_edge_vertices( edge );
                    if ( vertices[0] == a && vertices[1] == b )
                    {
                        return edge;
                    }
                }
            }
        }
        throw KernovaException( "no such block edge" );
    }
} // namespace

// Both ends start strictly inside the block, where its mesh alone decides; a line added through
// one end then brings the rest of the model into the verdict.
TEST( ModelCollapseValidity, InnerBlockEdgeWithCopiesElsewhere )
{
    CommonModifierModelLibrary::initialize();
    auto cube = fixtures::cube_brep();
    BRepBuilder builder{ cube.model };
    const auto& block = cube.model.block( cube.block );
    index_t a = NO_ID;
    index_t b = NO_ID;
    {
        // The scope ends the modifier before the model is edited directly through the builder
        // below. The indices a and b outlive it and are still used after clean().
        BRepGeometricModifier modifier{ cube.model, builder };
        const auto centre = modifier.split_tetrahedron(
          block, 0, Point< 3 >{ { 0.6, 0.4, 0.2 } } );
        a = centre.blocks.at( block.id() ).front().new_vertex;
        const auto& solid = modifier.block_modifier( block ).solid();
        // The split point is halfway between a at (0.6, 0.4, 0.2) and (1, 1, 1): (0.6 + 1) / 2 =
        // 0.8, (0.4 + 1) / 2 = 0.7, (0.2 + 1) / 2 = 0.6.
        const auto middle = modifier.split_edge(
          block, block_edge_from_to( solid, a, 7 ), Point< 3 >{ { 0.8, 0.7, 0.6 } } );
        b = middle.blocks.at( block.id() ).front().new_vertex;
        modifier.clean();
    }
    const auto& solid =
      dynamic_cast< const TetrahedralSolid< 3 >& >( block.get_mesh() );
    const auto edge = block_edge_from_to( solid, a, b );
    // Midpoint of a and b, for instance (0.6 + 0.8) / 2 = 0.7 in x, so neither end stays where it
    // was.
    const Point< 3 > target{ { 0.7, 0.55, 0.4 } };
    ASSERT_FALSE( solid.is_vertex_on_border( a ) );
    ASSERT_FALSE( solid.is_vertex_on_border( b ) );
    EXPECT_TRUE( is_collapse_edge_valid( solid, edge, target ) );
    EXPECT_TRUE( is_collapse_edge_valid( cube.model, block, edge, target ) );
    EXPECT_TRUE( is_collapse_edge_valid(
      cube.model, block, edge, static_cast< unsigned char >( 1 ) ) );
    // The same verdicts with the removed end's star read beforehand; a star
    // around another vertex is refused.
    const auto removed_star = [&solid, &edge]( unsigned char kept )
    {
        // The removed end sits at index 1 - kept: keeping end 1 reads the star of end 0, which is
        // a here.
        return SolidVertexStar{
            solid, solid.polyhedron_facet_edge_vertices( edge )[1 - kept]
        };
    };
    const auto one = static_cast< unsigned char >( 1 );
    EXPECT_TRUE( is_collapse_edge_valid(
      cube.model, block, edge, one, removed_star( 1 ) ) );
    // removed_star( 0 ) is read around end 1, the very end that stays when 1 is kept, so it breaks
    // the precondition on the star.
    EXPECT_THROW( static_cast< void >( is_collapse_edge_valid(
                    cube.model, block, edge, one, removed_star( 0 ) ) ),
                  KernovaException );

    // An internal line through b: the block alone no longer decides.
    const auto line = builder.add_line();
    {
        auto mesh = builder.line_mesh_builder( line );
        mesh->create_point( solid.point( b ) );
        mesh->create_point( solid.point( 7 ) );
        mesh->create_edge( 0, 1 );
        const auto id = cube.model.line( line ).component_id();
        // Sharing the unique vertex, not just the coordinates, is what makes line vertex 0 a copy
        // of b. From here b is held by the block and the line, while a is held by the block only.
        builder.set_unique_vertex(
          { id, 0 }, cube.model.unique_vertex( { block.component_id(), b } ) );
        builder.set_unique_vertex( { id, 1 }, 7 );
    }
    // The block mesh has not changed, so the mesh-only verdict stays true; the refusal that
    // follows comes from the model.
    EXPECT_TRUE( is_collapse_edge_valid( solid, edge, target ) );
    EXPECT_FALSE( is_collapse_edge_valid( cube.model, block, edge, target ) );
    const auto record =
      collapse_edge_validity( cube.model, block, edge, target );
    EXPECT_FALSE( record.same_components );
    // Keeping b (on the line) and removing a passes the one-way inclusion;
    // removing b would take it off the line.
    const auto keep_b = static_cast< unsigned char >(
      solid.polyhedron_facet_edge_vertices( edge )[0] == b ? 0 : 1 );
    EXPECT_FALSE( is_collapse_edge_valid(
      cube.model, block, edge, static_cast< unsigned char >( 1 - keep_b ) ) );
    EXPECT_FALSE( is_collapse_edge_valid(
      cube.model,
      block,
      edge,
      static_cast< unsigned char >( 1 - keep_b ),
      removed_star( static_cast< unsigned char >( 1 - keep_b ) ) ) );
    // The two overloads are compared with each other rather than with a fixed verdict: a star read
    // beforehand must not change the answer.
    EXPECT_EQ( is_collapse_edge_valid( cube.model, block, edge, keep_b ),
               is_collapse_edge_valid(
                 cube.model, block, edge, keep_b, removed_star( keep_b ) ) );
    // The record by kept vertex compares the components both ways.
    EXPECT_FALSE( collapse_edge_validity( cube.model, block, edge, keep_b )
                    .same_components );
}

TEST( ModelCollapseValidity, CornerEndsAndLineEdges )
{
    CommonModifierModelLibrary::initialize();
    auto cube = fixtures::cube_brep();
    BRepBuilder builder{ cube.model };
    BRepGeometricModifier modifier{ cube.model, builder };
    const Point< 3 > middle{ { 0.5, 0, 0 } };
    EXPECT_FALSE(
      is_collapse_edge_valid( cube.model, cube.line( 0, 1 ), 0, middle ) );
    // The record separates the causes: the components of the two ends differ, while the line
    // reports no invalidity of its own.
    const auto record =
      collapse_edge_validity( cube.model, cube.line( 0, 1 ), 0, middle );
    EXPECT_FALSE( record.same_components );
    EXPECT_TRUE( record.line_invalidities.empty() );
    const auto elements =
      elements_after_collapse_edge( cube.model, cube.line( 0, 1 ), 0, middle );
    // One key is expected per component holding the edge: two surfaces meet along this line, and
    // one block contains it. The elements are simulated even though the collapse is refused above.
    EXPECT_EQ( elements.triangles.size(), 2 );
    EXPECT_EQ( elements.tetrahedra.size(), 1 );

    const auto& surface = cube.model.surface( cube.surfaces[0] );
    // An edge has ends 0 and 1, so 2 is the first kept index out of range. The cast to void
    // discards the [[nodiscard]] result.
    EXPECT_THROW( static_cast< void >( collapse_edge_validity(
                    cube.model, surface, PolygonEdge{ 0, 0 }, 2 ) ),
                  KernovaException );
}

TEST( ModelCollapseValidity, SectionInnerEdgeWithCornerCopy )
{
    CommonModifierModelLibrary::initialize();
    auto square = fixtures::square_section();
    SectionBuilder builder{ square.model };
    const auto& surface = square.model.surface( square.surface );
    index_t inner = NO_ID;
    {
        SectionGeometricModifier modifier{ square.model, builder };
        inner =
          modifier.split_edge( surface, { 0, 1 }, Point< 2 >{ { 0.7, 0.3 } } )
            .surfaces.at( surface.id() )
            .front()
            .new_vertex;
        modifier.clean();
    }
    const auto& mesh =
      dynamic_cast< const TriangulatedSurface< 2 >& >( surface.get_mesh() );
    // Either direction of the edge will do; the reverse lookup runs only when the first finds
    // nothing.
    std::optional< PolygonEdge > edge =
      mesh.polygon_edge_from_vertices( inner, 4 );
    if ( !edge )
    {
        edge = mesh.polygon_edge_from_vertices( 4, inner );
    }
    ASSERT_TRUE( edge );
    // Coordinates of the split point (0.7, 0.3) and of this target both sum to 1, so the target
    // stays on the same diagonal.
    const Point< 2 > target{ { 0.55, 0.45 } };
    EXPECT_TRUE(
      is_collapse_edge_valid( square.model, surface, *edge, target ) );
    const auto corner = builder.add_corner();
    builder.corner_mesh_builder( corner )->create_point(
      fixtures::SquareSection::point( 4 ) );
    // The corner's single point becomes a copy of unique vertex 4. The other end of the edge has
    // no copy in the corner, so the two ends no longer lie in the same components.
    builder.set_unique_vertex(
      { square.model.corner( corner ).component_id(), 0 }, 4 );
    EXPECT_TRUE( is_collapse_edge_valid< 2 >( mesh, *edge, target ) );
    EXPECT_FALSE(
      is_collapse_edge_valid( square.model, surface, *edge, target ) );
    EXPECT_FALSE( collapse_edge_validity( square.model, surface, *edge, target )
                    .same_components );
}

TEST( ModelCollapseValidity, SectionVertexCopyOffTheEdgeMustStayPositive )
{
    // Unique vertex 0 has two surface copies at the origin: mesh vertex 0 in
    // the fan (0, 2, 3), (0, 3, 4) and mesh vertex 1 in the triangle
    // (1, 5, 6), which flips once moved to the collapse target.
    CommonModifierModelLibrary::initialize();
    Section model;
    SectionBuilder builder{ model };
    builder.create_unique_vertices( 6 );
    const auto surface_id = builder.add_surface();
    const std::array< std::array< double, 2 >, 7 > points{ { { 0, 0 },
                                                             { 0, 0 },
                                                             { 1, 0 },
                                                             { 1, 1 },
                                                             { 0, 1 },
                                                             { 0.25, -1 },
                                                             { 0.25, -0.1 } } };
    {
        auto mesh = builder.surface_mesh_builder( surface_id );
        for ( const auto& point : points )
        {
            mesh->create_point( Point< 2 >{ point } );
        }
        mesh->create_polygon( std::vector< index_t >{ 0, 2, 3 } );
        mesh->create_polygon( std::vector< index_t >{ 0, 3, 4 } );
        mesh->create_polygon( std::vector< index_t >{ 1, 5, 6 } );
        // Adjacency joins the first two triangles across edge 0-3. Triangle (1, 5, 6) shares no
        // mesh vertex with them, so nothing in the mesh links it to vertex 0; only the unique
        // vertex does.
        mesh->compute_polygon_adjacencies();
    }
    const auto& surface = model.surface( surface_id );
    for ( index_t v = 0; v < points.size(); v++ )
    {
        // Mesh vertices 0 and 1 both map to unique vertex 0, and the others shift down by one, up
        // to 6 mapping to 5. That is why six unique vertices serve seven points.
        builder.set_unique_vertex( { surface.component_id(), v },
                                   v == 0 ? 0 : v - 1 );
    }
    const auto& mesh =
      dynamic_cast< const TriangulatedSurface< 2 >& >( surface.get_mesh() );
    const auto edge = mesh.polygon_edge_from_vertices( 0, 2 );
    ASSERT_TRUE( edge );
    // With its first vertex at (x, 0), triangle (1, 5, 6) has twice the signed area 0.9 * (0.25 -
    // x): 0.225 at the origin but -0.225 at x = 0.5. The mesh-only check passes because it does
    // not move mesh vertex 1.
    const Point< 2 > target{ { 0.5, 0 } };
    EXPECT_TRUE( is_collapse_edge_valid< 2 >( mesh, *edge, target ) );
    EXPECT_FALSE( is_collapse_edge_valid( model, surface, *edge, target ) );
    // At x = 0.1 the same formula gives 0.9 * 0.15 = 0.135, still positive, so the copy may follow
    // and the collapse is accepted.
    EXPECT_TRUE( is_collapse_edge_valid(
      model, surface, *edge, Point< 2 >{ { 0.1, 0 } } ) );
}

TEST( ModelCollapseValidity, SectionLineInsideTheSurface )
{
    // A line through the centre of the square, from corner 1 to corner 0:
    // it holds both ends of the surface edge 0-1 without holding that edge.
    CommonModifierModelLibrary::initialize();
    auto square = fixtures::square_section();
    SectionBuilder builder{ square.model };
    const auto& surface = square.model.surface( square.surface );
    const auto& mesh =
      dynamic_cast< const TriangulatedSurface< 2 >& >( surface.get_mesh() );
    const auto edge = mesh.polygon_edge_from_vertices( 0, 1 ).value();
    const Point< 2 > target{ { 0.5, 0 } };
    // Baseline before the line is added: no line is broken by this collapse, so the entry found
    // later can only come from the new line.
    EXPECT_TRUE(
      collapse_edge_validity( square.model, surface, edge, target )
        .invalid_lines.empty() );

    const auto inner = builder.add_line();
    {
        auto line = builder.line_mesh_builder( inner );
        const index_t uniques[3]{ 1, 4, 0 };
        for ( const auto u : uniques )
        {
            line->create_point( fixtures::SquareSection::point( u ) );
        }
        // The line's edges join unique vertices 1-4 and 4-0. Merging 0 and 1 removes neither edge,
        // yet leaves both joining the same pair of vertices.
        line->create_edge( 0, 1 );
        line->create_edge( 1, 2 );
        const auto& id = square.model.line( inner ).component_id();
        for ( index_t v = 0; v < 3; v++ )
        {
            builder.set_unique_vertex( { id, v }, uniques[v] );
        }
    }
    const auto validity =
      collapse_edge_validity( square.model, surface, edge, target );
    // Comparing the whole list also checks that no other line is reported.
    EXPECT_EQ( validity.invalid_lines, std::vector< uuid >{ inner } );
    EXPECT_FALSE(
      is_collapse_edge_valid( square.model, surface, edge, target ) );
}
