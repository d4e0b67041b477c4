/*
 * Checks the predictions of what a split, move, collapse or swap would do to a triangulated
 * surface, without changing the surface. A table of named cases runs each operation twice, once
 * through the quick yes/no function and once through the detailed record, and expects the same
 * answer from both. The tests after it look inside the records and the simulated triangles: which
 * triangles and vertices are listed, in what order, and which point objects they refer to. Small
 * grids, a hexagon, an annulus and a tetrahedron supply the shapes. As simulated triangles refer
 * to points instead of holding them, points whose triangles are read later are kept in named
 * variables.
 */
#include <common/modifier/testing/surface_fixtures.h>
#include <common/modifier/triangulated_surface_validity.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/polygonal_surface_builder.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/surface_edges.h>
#include <memory>
#include <optional>
#include <string>

namespace
{
    using quarn::index_t;
    using quarn::PolygonEdge;
    using quarn::modifier_testing::planar;
    using Triangles = std::vector< std::array< index_t, 3 > >;
    using Points = std::vector< std::array< double, 2 > >;

    // Shared ownership lets the lambdas of a case keep their mesh alive after the function that
    // built it has returned.
    template< index_t D >
    using Surface = std::shared_ptr< quarn::TriangulatedSurface< D > >;

    // Keeps just the surface of what the fixture returns; the rest of that result is dropped when
    // the statement ends. Points and triangles are numbered by their position in the two lists,
    // which is what the indices in the cases rely on.
    template< index_t D >
    Surface< D > surface( const Points& points, const Triangles& triangles )
    {
        return std::move(
          quarn::modifier_testing::make_surface< D >( points, triangles ).surface );
    }

    template< index_t D >
    Surface< D > grid( index_t nx, index_t ny )
    {
        return std::move( quarn::modifier_testing::make_grid< D >( nx, ny ).surface );
    }

    template< index_t D >
    Surface< D > hexagon()
    {
        return std::move( quarn::modifier_testing::make_hexagon< D >().surface );
    }

    // Vertex 0 is the centre and vertex i + 1 lies on the unit circle at i times 60 degrees,
    // counterclockwise. So vertex 1 is (1, 0) and vertex 2 is about (0.5, 0.87), and a triangle
    // such as (0, 1, 2) has a positive area.
    Points hexagon_points()
    {
        Points points{ { 0, 0 } };
        for ( int i = 0; i < 6; ++i )
        {
            const double angle = i * 3.14159265358979323846 / 3;
            points.push_back( { std::cos( angle ), std::sin( angle ) } );
        }
        return points;
    }

    // Turns every triangle over by exchanging its last two corners; the list is taken by value, so
    // the caller's constant stays as it is. (0, 1, 4) becomes (0, 4, 1), whose edges run 0 -> 4, 4
    // -> 1 and 1 -> 0, so the polygon edge 0 -> 1 is now found as 1 -> 0.
    Triangles reversed( Triangles triangles )
    {
        for ( auto& triangle : triangles )
        {
            std::swap( triangle[1], triangle[2] );
        }
        return triangles;
    }

    /// Hexagon fan plus (2, 1, 3): the ends of 0 -> 1 share 2, 3 and 6.
    const Triangles THIRD_COMMON{ { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 },
                                  { 0, 4, 5 }, { 0, 5, 6 }, { 0, 6, 1 },
                                  { 2, 1, 3 } };

    /// Annulus of three quadrilaterals: outer vertices 0 to 2, inner ones
    /// 3 to 5. The ends of the border edge 0 -> 1 share 4 and 2.
    const Points ANNULUS_POINTS{ { 2, 0 }, { -1, 1.7 },    { -1, -1.7 },
                                 { 1, 0 }, { -0.5, 0.85 }, { -0.5, -0.85 } };
    // Vertex 4 is a common neighbour of 0 and 1 through the triangle (0, 1, 4), but 2 is one
    // through the outer border alone: (0, 1, 2) is the hole's outline, not a triangle. Local edge
    // 0 of triangle 0 is the border edge 0 -> 1 that the cases collapse.
    const Triangles ANNULUS{ { 0, 1, 4 }, { 0, 4, 3 }, { 1, 2, 5 },
                             { 1, 5, 4 }, { 2, 0, 3 }, { 2, 3, 5 } };

    /// The closed surface of a tetrahedron: every swap's other diagonal
    /// exists already.
    const Triangles TETRAHEDRON{ { 0, 2, 1 },
                                 { 0, 1, 3 },
                                 { 0, 3, 2 },
                                 { 1, 2, 3 } };

    // Reduces a record to one answer comparable with the quick verdict. The border flag of a
    // collapse is not read: for the ladder rung in collapse_records, a pinched border clears
    // is_topology_valid too. A swap on the border leaves both flags read here true, so the swap
    // cases test is_on_border themselves.
    template< typename Record >
    bool collapse_or_swap_valid( const Record& record )
    {
        return record.are_triangles_valid && record.is_topology_valid;
    }

    // One operation on one mesh, asked in two ways. The calls are stored, not run, so that they
    // happen inside the test loop, under the trace that names the case.
    struct SurfaceValidityCase
    {
        std::string name;
        // Answer of the is_..._valid function.
        std::function< bool() > verdict;
        // Answer drawn from the flags of the matching ..._validity record.
        std::function< bool() > record;
        // Expected answer of both functions above.
        bool valid;
    };

    // Builds the whole table. The helper lambdas below each wrap one operation, so that a new case
    // needs just a mesh, its arguments and the expected answer.
    std::vector< SurfaceValidityCase > surface_validity_cases()
    {
        std::vector< SurfaceValidityCase > result;
        // Takes closures of any type and turns them into std::function on insertion. It holds a
        // reference to the local result, so it must not be stored in a case.
        const auto add =
          [&result]( std::string name, auto verdict, auto record, bool valid ) {
              result.push_back( { std::move( name ), verdict, record, valid } );
          };
        const auto hexagon2 = hexagon< 2 >();
        const auto hexagon3 = hexagon< 3 >();
        const auto split_triangle = [&add]( std::string name,
                                            Surface< 2 > mesh,
                                            quarn::Point< 2 > point,
                                            bool valid )
        {
            // Both closures share one heap copy of the point, which lives as long as the case and
            // keeps its address when the std::function objects are copied or moved with the
            // vector.
            auto p = std::make_shared< quarn::Point< 2 > >( point );
            add(
              name,
              [mesh, p] { return is_split_triangle_valid( *mesh, 0, *p ); },
              [mesh, p] {
                  return split_triangle_validity( *mesh, 0, *p )
                    .are_triangles_valid;
              },
              valid );
        };
        split_triangle( "2D split triangle inside",
                        hexagon2,
                        planar< 2 >( 0.5, 0.25 ),
                        true );
        // With the point on an edge, one of the three simulated triangles is flat. Its zero area
        // is not a positive sign, so the split is refused.
        split_triangle( "2D split triangle on its edge",
                        hexagon2,
                        planar< 2 >( 0.5, 0 ),
                        false );

        // The mesh and the point are generic so that one helper serves 2D and 3D; their dimensions
        // must match, or the calls inside do not compile.
        const auto split_edge = [&add]( std::string name,
                                        auto mesh,
                                        PolygonEdge edge,
                                        auto point,
                                        bool valid )
        {
            auto p = std::make_shared< decltype( point ) >( point );
            add(
              name,
              [mesh, edge, p]
              { return is_split_edge_valid( *mesh, edge, *p ); },
              [mesh, edge, p] {
                  return split_edge_validity( *mesh, edge, *p )
                    .are_triangles_valid;
              },
              valid );
        };
        split_edge( "2D split edge at its middle",
                    grid< 2 >( 2, 1 ),
                    PolygonEdge{ 0, 2 },
                    planar< 2 >( 0.5, 0.5 ),
                    true );
        // Edge { 0, 2 } is the diagonal between (1, 1) and (0, 0), and the point lies beyond (1,
        // 0), the third corner of triangle 0. Both halves of triangle 0 turn over, while those of
        // triangle 1 keep a positive area.
        split_edge( "2D split edge past an opposite vertex",
                    grid< 2 >( 2, 1 ),
                    PolygonEdge{ 0, 2 },
                    planar< 2 >( 1.5, -0.5 ),
                    false );
        // Same edge with a point far outside the mesh: it passes because no geometric test is made
        // in 3D.
        split_edge( "3D split edge far off",
                    grid< 3 >( 2, 1 ),
                    PolygonEdge{ 0, 2 },
                    planar< 3 >( 100, -50 ),
                    true );

        const auto move = [&add]( std::string name,
                                  auto mesh,
                                  index_t vertex,
                                  auto point,
                                  bool valid )
        {
            auto p = std::make_shared< decltype( point ) >( point );
            add(
              name,
              [mesh, vertex, p]
              { return is_move_point_valid( *mesh, vertex, *p ); },
              [mesh, vertex, p] {
                  return move_point_validity( *mesh, vertex, *p )
                    .are_triangles_valid;
              },
              valid );
        };
        move( "2D move inside its star",
              hexagon2,
              0,
              planar< 2 >( 0.1, 0.1 ),
              true );
        // Moving vertex 1 from (1, 0) to (-0.5, 0) carries it over the centre. In triangle (0, 1,
        // 2) the doubled area becomes -0.5 * 0.87, which is negative.
        move( "2D move across an opposite edge",
              hexagon2,
              1,
              planar< 2 >( -0.5, 0 ),
              false );
        // The same move as the case before, accepted here for want of an area test in 3D. The pair
        // pins down that difference between the dimensions.
        move( "3D move across an opposite edge",
              hexagon3,
              1,
              planar< 3 >( -0.5, 0 ),
              true );
        {
            // The hexagon has vertices 0 to 6, so the added point becomes vertex 7. No triangle
            // uses it, hence the move has nothing to simulate and is valid wherever it goes.
            auto points = hexagon_points();
            points.push_back( { 5, 5 } );
            move( "2D move of an isolated vertex",
                  surface< 2 >( points, { { 0, 1, 2 } } ),
                  7,
                  planar< 2 >( -5, -5 ),
                  true );
        }

        // The edge may be a PolygonEdge or an edge index, and the target a point or a kept vertex;
        // the argument types choose the overload. A kept vertex works with 3D meshes only, since
        // the record function for it has no 2D form and the second closure would not compile.
        const auto collapse =
          [&add](
            std::string name, auto mesh, auto edge, auto target, bool valid )
        {
            add(
              name,
              [mesh, edge, target]
              { return is_collapse_edge_valid( *mesh, edge, target ); },
              [mesh, edge, target]
              {
                  return collapse_or_swap_valid(
                    collapse_edge_validity( *mesh, edge, target ) );
              },
              valid );
        };
        // The edge joins vertices 5 and 10, whose common neighbours are the two corners facing it
        // in triangles 8 and 9. That is what an inner edge must have, and the middle point keeps
        // the areas positive.
        collapse( "2D collapse with two common neighbours",
                  grid< 2 >( 3, 3 ),
                  PolygonEdge{ 9, 0 },
                  planar< 2 >( 1.5, 1.5 ),
                  true );
        // Same edge, so the topology still passes; the target lies outside the grid and turns
        // triangles over, so the area test alone refuses it.
        collapse( "2D collapse folding its star",
                  grid< 2 >( 3, 3 ),
                  PolygonEdge{ 9, 0 },
                  planar< 2 >( 3.5, 3.5 ),
                  false );
        collapse( "3D collapse onto a far point",
                  grid< 3 >( 3, 3 ),
                  PolygonEdge{ 9, 0 },
                  planar< 3 >( 30, 30 ),
                  true );
        // The ends share 2 and 6 across the edge's two triangles, and also 3 through the extra
        // triangle (2, 1, 3). The third shared neighbour is what makes the link test fail.
        collapse( "3D collapse with a third common neighbour",
                  surface< 3 >( hexagon_points(), THIRD_COMMON ),
                  PolygonEdge{ 0, 0 },
                  planar< 3 >( 0.5, 0 ),
                  false );
        // A border edge has one triangle and so should have one common neighbour, vertex 4. Vertex
        // 2 is one too many, although two would be right for an inner edge.
        collapse( "3D collapse of a border edge with two common neighbours",
                  surface< 3 >( ANNULUS_POINTS, ANNULUS ),
                  PolygonEdge{ 0, 0 },
                  planar< 3 >( 0.5, 0 ),
                  false );
        // The rung is an inner edge whose two ends, 1 and 5, both lie on the border. Merging them
        // would pinch the strip into two parts joined at a single vertex. The common neighbours
        // are in order here, so the border test is what refuses.
        collapse( "3D collapse of a ladder rung",
                  grid< 3 >( 3, 1 ),
                  PolygonEdge{ 0, 1 },
                  planar< 3 >( 1, 0.5 ),
                  false );
        collapse( "3D collapse onto a kept vertex of a ladder rung",
                  grid< 3 >( 3, 1 ),
                  PolygonEdge{ 0, 1 },
                  quarn::local_index_t{ 0 },
                  false );

        // Edges have to be enabled before edges() is used, and the index forms of the collapse
        // functions need them too. As the mesh is shared, enabling them here also serves the case
        // that is added with it. Calling value() throws if no edge joins the two vertices.
        const auto by_index = []( Surface< 3 > mesh, index_t v0, index_t v1 )
        {
            mesh->enable_edges();
            return mesh->edges().edge_from_vertices( { v0, v1 } ).value();
        };
        {
            // Edge (0, 1) whose only polygon edge runs from 1 to 0.
            const auto mesh =
              surface< 3 >( ANNULUS_POINTS, reversed( ANNULUS ) );
            // The index gives no direction, so the polygon edge has to be found from 1 to 0 as
            // well. The expected refusal is the one of the unreversed annulus: vertex 2 is an
            // extra common neighbour.
            collapse( "3D collapse by index of a reverse-only border edge",
                      mesh,
                      by_index( mesh, 0, 1 ),
                      planar< 3 >( 0.5, 0 ),
                      false );
            collapse(
              "3D collapse by index onto a kept vertex of a reverse-only "
              "border edge",
              mesh,
              by_index( mesh, 0, 1 ),
              quarn::local_index_t{ 1 },
              false );
        }
        {
            const auto mesh = grid< 3 >( 3, 3 );
            // Edge 5 to 10 is the one given as PolygonEdge { 9, 0 } above, so the index form must
            // accept it just like the polygon edge form.
            collapse( "3D collapse by index of an inner edge",
                      mesh,
                      by_index( mesh, 5, 10 ),
                      planar< 3 >( 1.5, 1.5 ),
                      true );
        }

        // The record answer also requires that the edge is not on the border, because a border
        // edge is reported by that flag alone and leaves the other two true.
        const auto swap =
          [&add]( std::string name, auto mesh, PolygonEdge edge, bool valid )
        {
            add(
              name,
              [mesh, edge] { return is_swap_edge_valid( *mesh, edge ); },
              [mesh, edge]
              {
                  const auto record = swap_edge_validity( *mesh, edge );
                  return collapse_or_swap_valid( record ) &&
                         !record.is_on_border;
              },
              valid );
        };
        swap( "2D swap in a convex quadrilateral",
              grid< 2 >( 1, 1 ),
              PolygonEdge{ 0, 2 },
              true );
        // The quadrilateral has its reflex corner at vertex 1. The new diagonal from 2 to 3 passes
        // on the wrong side of it: triangle (0, 3, 2) keeps a positive area, but (3, 1, 2) has a
        // doubled area of -1.9.
        swap( "2D swap in a concave quadrilateral",
              surface< 2 >( { { 0, 0 }, { 1, 1 }, { 0, 1 }, { 3, 2.9 } },
                            { { 0, 1, 2 }, { 1, 0, 3 } } ),
              PolygonEdge{ 0, 0 },
              false );
        swap( "2D swap of a border edge",
              grid< 2 >( 1, 1 ),
              PolygonEdge{ 0, 0 },
              false );
        // Edge 0 -> 1 lies between vertices 3 and 2, and the tetrahedron already joins those two.
        // Swapping would create a second edge between them.
        swap( "3D swap onto an existing diagonal",
              surface< 3 >( { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } },
                            TETRAHEDRON ),
              PolygonEdge{ 1, 0 },
              false );
        return result;
    }

    // Comparing each answer with the expected value, not just with each other, also catches a
    // mistake made by both functions alike.
    TEST( SurfaceValidity, verdicts_agree_with_records )
    {
        for ( const auto& c : surface_validity_cases() )
        {
            SCOPED_TRACE( c.name );
            EXPECT_EQ( c.verdict(), c.valid );
            EXPECT_EQ( c.record(), c.valid );
        }
    }

    TEST( SurfaceValidity, split_records_list_failing_triangles )
    {
        const auto mesh = hexagon< 2 >();
        // Named because the record's triangles refer to this very object, which must still exist
        // when they are inspected.
        const auto on_edge = planar< 2 >( 0.5, 0 );
        const auto triangle = split_triangle_validity( *mesh, 0, on_edge );
        // Stops the test on a wrong size, as the first element is read below.
        ASSERT_EQ( triangle.invalid_triangles.size(), 1 );
        EXPECT_EQ( triangle.replaced_triangles, std::vector< index_t >{ 0 } );
        // Compares addresses, not coordinates: the simulated triangle has to refer to the caller's
        // point in its last corner, where a copy would fail.
        EXPECT_EQ( &triangle.invalid_triangles[0].vertices()[2].get(),
                   &on_edge );

        const auto strip = grid< 2 >( 2, 1 );
        const auto past = planar< 2 >( 1.5, -0.5 );
        const auto edge = split_edge_validity( *strip, { 0, 2 }, past );
        // A surface triangle is listed once per failing half. Both halves of triangle 0 fail and
        // those of triangle 1 pass, which gives 0 twice and no 1.
        EXPECT_EQ( edge.replaced_triangles,
                   ( std::vector< index_t >{ 0, 0 } ) );

        // The simulation returns all four halves, valid or not: the pair for triangle 0 first,
        // then from index 2 the pair for its neighbour.
        const auto after = quarn::triangles_after_split_edge(
          *strip, PolygonEdge{ 0, 2 }, past );
        ASSERT_EQ( after.size(), 4 );
        EXPECT_EQ( after[2].triangle_id, 1 );
        // Local edge 2 of triangle 0 starts at its last corner, vertex 4, and the first half
        // starts there as well.
        EXPECT_EQ( &after[0].triangle.vertices()[0].get(), &strip->point( 4 ) );
    }

    TEST( SurfaceValidity, collapse_records )
    {
        const auto third = surface< 3 >( hexagon_points(), THIRD_COMMON );
        // The point is a temporary that ends with this statement. Just flags and vertex indices
        // are read from the record later; triangles in it would refer to a point that is gone.
        const auto record =
          collapse_edge_validity( *third, { 0, 0 }, planar< 3 >( 0.5, 0 ) );
        // An edge has two ends, so a kept vertex of 2 is refused by an exception and not by a
        // record marked invalid.
        EXPECT_THROW(
          static_cast< void >( collapse_edge_validity(
            *third, PolygonEdge{ 0, 0 }, quarn::local_index_t{ 2 } ) ),
          quarn::KernovaException );
        // The expected list is gathered by walking around vertex 1, the second end of the edge, so
        // the test fixes the order of the record as well as its content. All common neighbours are
        // expected, including 2 and 6, which a valid collapse would have too.
        std::vector< index_t > expected;
        for ( const auto vertex : third->vertices_around_vertex( 1 ) )
        {
            if ( vertex == 2 || vertex == 3 || vertex == 6 )
            {
                expected.push_back( vertex );
            }
        }
        EXPECT_EQ( record.conflicting_vertices, expected );
        EXPECT_TRUE( record.is_border_preserved );
        EXPECT_TRUE( record.are_triangles_valid );

        const auto ladder = grid< 3 >( 3, 1 );
        const auto rung =
          collapse_edge_validity( *ladder, { 0, 1 }, planar< 3 >( 1, 0.5 ) );
        EXPECT_FALSE( rung.is_topology_valid );
        EXPECT_FALSE( rung.is_border_preserved );
        // The link test found nothing wrong, so an invalid topology can come with an empty list.
        // Code that explains a refusal has to look at is_border_preserved as well.
        EXPECT_TRUE( rung.conflicting_vertices.empty() );

        const auto folded = grid< 2 >( 3, 3 );
        // Kept in a variable because this record does hold invalid triangles, and they refer to
        // the point.
        const auto far = planar< 2 >( 3.5, 3.5 );
        const auto geometry =
          collapse_edge_validity( *folded, PolygonEdge{ 9, 0 }, far );
        EXPECT_FALSE( geometry.are_triangles_valid );
        EXPECT_TRUE( geometry.is_topology_valid );
        // The two lists run in parallel: each failing triangle has the surface triangle it stands
        // for at the same position.
        EXPECT_EQ( geometry.invalid_triangles.size(),
                   geometry.replaced_triangles.size() );
    }

    TEST( SurfaceValidity, vertex_pair_collapse_2d )
    {
        // Hides the type of the same name above within this test.
        struct SurfaceValidityCase
        {
            std::string name;
            Surface< 2 > mesh;
            std::array< index_t, 2 > pair;
            // Position in pair, not a vertex index: with pair { 5, 1 } and kept 1, vertex 1 stays.
            quarn::local_index_t kept;
            bool valid;
        };
        const auto square = grid< 2 >( 3, 3 );
        const auto ladder = grid< 2 >( 3, 1 );
        // The pairs { 1, 5 } keeping 0 and { 5, 1 } keeping 1 describe the same merge and must
        // agree. The pair { 5, 7 } has no edge, so areas alone decide. In { 1, 0 } the polygon
        // edge runs from 0 to 1, so the lookup has to try the way back.
        const std::vector< SurfaceValidityCase > cases{
            { "inner edge onto its first end", square, { 5, 6 }, 0, true },
            { "inner edge onto its second end", square, { 5, 6 }, 1, true },
            { "pair without an edge folding its star",
              square,
              { 5, 7 },
              0,
              false },
            { "rung pinching the border", ladder, { 1, 5 }, 0, false },
            { "rung given the other way", ladder, { 5, 1 }, 1, false },
            { "border edge given against its direction",
              ladder,
              { 1, 0 },
              1,
              true },
        };
        for ( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            EXPECT_EQ( quarn::is_vertex_pair_collapse_to_vertex_valid_2d(
                         *c.mesh, c.pair, c.kept ),
                       c.valid );
        }
        EXPECT_THROW( static_cast< void >(
                        quarn::is_vertex_pair_collapse_to_vertex_valid_2d(
                          *square, { 5, 6 }, 2 ) ),
                      quarn::KernovaException );
        // A grid of 3 by 3 cells has 4 * 4 = 16 vertices, so 16 is the first index out of range.
        EXPECT_THROW( static_cast< void >(
                        quarn::is_vertex_pair_collapse_to_vertex_valid_2d(
                          *square, { 5, 16 }, 0 ) ),
                      quarn::KernovaException );
        // Builds a quadrangle and a triangle glued along the edge between vertices 1 and 2. A
        // polygonal surface is used because the function takes any SurfaceMesh< 2 >, which may
        // hold polygons that are not triangles.
        auto polygons = quarn::PolygonalSurface< 2 >::create();
        auto builder = quarn::PolygonalSurfaceBuilder< 2 >::create( *polygons );
        for ( const auto& [x, y] : std::vector< std::array< double, 2 > >{
                { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 2, 0.5 } } )
        {
            builder->create_point( planar< 2 >( x, y ) );
        }
        builder->create_polygon( std::vector< index_t >{ 0, 1, 2, 3 } );
        builder->create_polygon( std::vector< index_t >{ 1, 4, 2 } );
        // Comes after both polygons exist, since it links them across their common edge.
        builder->compute_polygon_adjacencies();
        // Moving vertex 0 onto vertex 4 would have to move the quadrangle.
        EXPECT_THROW( static_cast< void >(
                        quarn::is_vertex_pair_collapse_to_vertex_valid_2d(
                          *polygons, { 4, 0 }, 0 ) ),
                      quarn::KernovaException );
    }

    TEST( SurfaceValidity, vertex_pair_collapse_onto_a_point )
    {
        struct PairOntoPointCase
        {
            std::string name;
            std::array< index_t, 2 > pair;
            // Vertex whose position the pair is merged onto.
            index_t target;
            bool valid_2d;
            bool valid_3d;
        };
        // A fan around vertex 0 whose vertex 1 lies behind edge (2, 3).
        const Points points{ { 0, 0 }, { 2, 0 }, { 0.5, 0.1 }, { -1, 0.5 },
                             { 0, -1 } };
        // Merging 0 and 1 at (2, 0) turns (0, 2, 3) into a triangle with a doubled area of -0.45.
        // Merging 1 and 3 there gives (0, 2, 1), with -0.2. Merging 0 and 1 at the centre just
        // removes the two triangles on their edge and leaves the others unchanged.
        const Triangles triangles{ { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 },
                                   { 0, 4, 1 } };
        const auto fan_2d = surface< 2 >( points, triangles );
        const auto fan_3d = surface< 3 >( points, triangles );
        const auto ladder_2d = grid< 2 >( 3, 1 );
        const auto ladder_3d = grid< 3 >( 3, 1 );
        const std::vector< PairOntoPointCase > cases{
            { "edge folding a triangle", { 0, 1 }, 1, false, true },
            { "pair without an edge folding a triangle", { 1, 3 }, 1, false,
              true },
            { "edge onto its inner end", { 0, 1 }, 0, true, true },
        };
        for ( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            EXPECT_EQ( quarn::is_vertex_pair_collapse_valid_2d(
                         *fan_2d, c.pair, fan_2d->point( c.target ) ),
                       c.valid_2d );
            // In 3D the folded triangles no longer matter, and for the pair { 1, 3 } there is no
            // edge to test either, so all these cases are valid.
            EXPECT_EQ( quarn::is_vertex_pair_collapse_valid_3d(
                         *fan_3d, c.pair, fan_3d->point( c.target ) ),
                       c.valid_3d );
        }
        // A rung joining two border stretches, in both dimensions.
        EXPECT_FALSE( quarn::is_vertex_pair_collapse_valid_2d(
          *ladder_2d, { 1, 5 }, ladder_2d->point( 1 ) ) );
        EXPECT_FALSE( quarn::is_vertex_pair_collapse_valid_3d(
          *ladder_3d, { 1, 5 }, ladder_3d->point( 1 ) ) );
        // The fan has vertices 0 to 4, so 5 must raise an exception.
        EXPECT_THROW( static_cast< void >( quarn::is_vertex_pair_collapse_valid_3d(
                        *fan_3d, { 0, 5 }, fan_3d->point( 0 ) ) ),
                      quarn::KernovaException );
    }

    TEST( SurfaceValidity, collapse_simulations )
    {
        const auto mesh = grid< 3 >( 3, 3 );
        const auto p = planar< 3 >( 1.5, 1.5 );
        const auto onto_point =
          quarn::triangles_after_collapse_edge( *mesh, PolygonEdge{ 9, 0 }, p );
        // Vertices 5 and 10 have six triangles each and share two. The shared ones vanish and the
        // other 4 + 4 are simulated with the new point.
        EXPECT_EQ( onto_point.size(), 8 );
        for ( const auto& modified : onto_point )
        {
            // Triangles 8 and 9 contain the collapsed edge, so they must not appear among the
            // results.
            EXPECT_NE( modified.triangle_id, 8 );
            EXPECT_NE( modified.triangle_id, 9 );
        }
        // Keeping vertex 10 moves the corners of vertex 5 onto it.
        const auto onto_vertex = quarn::triangles_after_collapse_edge(
          *mesh, PolygonEdge{ 9, 0 }, quarn::local_index_t{ 1 } );
        // Only the triangles of the vertex that moves are simulated: six around vertex 5 less the
        // two on the edge. Those around vertex 10 keep their shape.
        ASSERT_EQ( onto_vertex.size(), 4 );
        for ( const auto& modified : onto_vertex )
        {
            const auto& corners = modified.triangle.vertices();
            EXPECT_TRUE(
              std::any_of( corners.begin(),
                           corners.end(),
                           [&mesh]( const auto& corner )
                           { return &corner.get() == &mesh->point( 10 ); } ) );
        }
    }

    TEST( SurfaceValidity, swap_records )
    {
        const auto border = grid< 2 >( 1, 1 );
        const auto on_border = swap_edge_validity( *border, { 0, 0 } );
        EXPECT_TRUE( on_border.is_on_border );
        EXPECT_TRUE( on_border.is_topology_valid );
        EXPECT_TRUE( on_border.are_triangles_valid );
        try
        {
            // Unlike the record function, which just sets a flag, the simulation throws on a
            // border edge. The test catches the exception by hand so that it can also compare the
            // message.
            quarn::triangles_after_swap_edge( *border, PolygonEdge{ 0, 0 } );
            ADD_FAILURE() << "swap simulated on a border edge";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_STREQ( error.what(),
                          "[triangles_after_swap_edge] Swap edge "
                          "can only be simulated on edge with an "
                          "adjacent" );
        }

        const auto tetrahedron = surface< 3 >(
          { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }, TETRAHEDRON );
        const auto existing = swap_edge_validity( *tetrahedron, { 1, 0 } );
        EXPECT_FALSE( existing.is_topology_valid );
        // The two ends of the diagonal that exists already: first the corner facing the edge in
        // the given triangle (0, 1, 3), then the one in its neighbour (0, 2, 1).
        EXPECT_EQ( existing.conflicting_vertices,
                   ( std::vector< index_t >{ 3, 2 } ) );
        EXPECT_TRUE( existing.are_triangles_valid );

        const auto concave =
          surface< 2 >( { { 0, 0 }, { 1, 1 }, { 0, 1 }, { 3, 2.9 } },
                        { { 0, 1, 2 }, { 1, 0, 3 } } );
        const auto folded = swap_edge_validity( *concave, { 0, 0 } );
        EXPECT_EQ( folded.invalid_triangles.size(), 1 );
        // A swap lists both triangles of the edge even when one simulated triangle fails, so here
        // the two lists do not match up one to one as they do for a collapse.
        EXPECT_EQ( folded.replaced_triangles,
                   ( std::vector< index_t >{ 0, 1 } ) );
    }

    TEST( SurfaceValidity, flipped_triangles )
    {
        const auto mesh = grid< 3 >( 1, 1 );
        // The reference return type matters: without it the lambda would return a copy, and the
        // triangles below would refer to temporaries that no longer exist.
        const auto& p = [&mesh]( index_t v ) -> const quarn::Point< 3 >&
        { return mesh->point( v ); };
        const quarn::Triangle< 3 > same{ p( 0 ), p( 1 ), p( 3 ) };
        const quarn::Triangle< 3 > flipped{ p( 0 ), p( 3 ), p( 1 ) };
        EXPECT_FALSE(
          quarn::detail::is_modified_triangle_flipped( *mesh, same, 0u ) );
        EXPECT_TRUE(
          quarn::detail::is_modified_triangle_flipped( *mesh, flipped, 0u ) );
        // The edge form compares with the sum of the normals on both sides of the diagonal, which
        // point the same way in a flat grid.
        EXPECT_TRUE( quarn::detail::is_modified_triangle_flipped(
          *mesh, flipped, PolygonEdge{ 0, 2 } ) );
        // With a corner repeated the triangle has no direction of its own, so it cannot point
        // against anything and is not called flipped.
        const quarn::Triangle< 3 > flat{ p( 0 ), p( 0 ), p( 1 ) };
        EXPECT_FALSE(
          quarn::detail::is_modified_triangle_flipped( *mesh, flat, 0u ) );

        // Here it is the surface that has no direction: its points are all on one line, so there
        // is no normal to compare with. Even the triangle that counted as flipped above must then
        // give false, for an edge as for a single triangle.
        const auto degenerate =
          surface< 3 >( { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 } },
                        { { 0, 1, 2 }, { 2, 1, 3 } } );
        EXPECT_FALSE( quarn::detail::is_modified_triangle_flipped(
          *degenerate, flipped, PolygonEdge{ 0, 1 } ) );
        EXPECT_FALSE( quarn::detail::is_modified_triangle_flipped(
          *degenerate, same, 0u ) );
    }
} // namespace
