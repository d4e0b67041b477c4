/*
 * Checks the search for paths through a tetrahedral solid and the turning of such paths into
 * points. The path tests build a small solid with a known vertex numbering, run a finder between
 * two vertices, and compare the result as one short text made by describe. The cut tests mostly
 * hand-write a path, pass it to determine_cuts and compare a text that adds the coordinates, made
 * by describe_cuts. The expected texts and many local facet and edge numbers are tied to the
 * vertex order of the fixtures, so renumbering a fixture breaks them. Failing calls are checked by
 * exception type or by the full message.
 */
#include <common/cutter/cutter_solid_library.h>
#include <common/cutter/solid_cut_points.h>
#include <common/cutter/testing/cut_solids.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <stdexcept>
#include <string>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::Point;
    using quarn::PolyhedronFacet;
    using quarn::POSITION;
    using quarn::SolidPath;
    using quarn::test::cube_vertex;
    using quarn::test::SolidFixture;

    /// make_two_tetrahedra with isolated vertices 5 = (2, 2, -1) and
    /// 6 = (-1, 1, 0).
    SolidFixture two_tetrahedra_and_points()
    {
        quarn::CommonCutterSolidLibrary::initialize();
        auto fixture = quarn::test::make_two_tetrahedra();
        // The order of these two calls gives the indices: the solid already has vertices 0 to 4,
        // so this point becomes 5 and the next 6. No tetrahedron uses either, which lets a test
        // aim a segment at a place outside the solid.
        fixture.builder->create_point( Point< 3 >{ { 2, 2, -1 } } );
        fixture.builder->create_point( Point< 3 >{ { -1, 1, 0 } } );
        return fixture;
    }

    /// Kinds of path elements, to compare paths in one string: v3 for a
    /// bare vertex, fv3 for a facet vertex, e{1,2} for an edge, f{1,2,3}
    /// for a facet interior (facet vertices as stored).
    std::string describe( const quarn::TetrahedralSolid< 3 >& solid,
                          const std::vector< SolidPath >& path )
    {
        std::string text;
        for ( const auto& element : path )
        {
            if ( !text.empty() )
            {
                text += " ";
            }
            // This test has to come before is_vertex, which is also true for a facet vertex
            // because its vertex is set. In the other order "fv13" would be written as "v13".
            if ( element.is_facet_vertex() )
            {
                text += "fv" + std::to_string( element.vertex );
            }
            else if ( element.is_vertex() )
            {
                text += "v" + std::to_string( element.vertex );
            }
            else if ( element.is_edge() )
            {
                // The stored order of an edge's ends depends on the facet it is seen from, so they
                // are sorted: an edge stored as {1, 0} gives "e0,1" from either side.
                auto vertices = solid.polyhedron_facet_edge_vertices(
                  { element.facet, element.get_edge_index() } );
                std::sort( vertices.begin(), vertices.end() );
                text += "e" + std::to_string( vertices[0] ) + "," +
                        std::to_string( vertices[1] );
            }
            else if ( element.is_facet() )
            {
                auto vertices =
                  solid.polyhedron_facet_vertices( element.facet );
                std::sort( vertices.begin(), vertices.end() );
                text += "f" + std::to_string( vertices[0] ) + "," +
                        std::to_string( vertices[1] ) + "," +
                        std::to_string( vertices[2] );
            }
            else
            {
                // Reached by a default-constructed element, whose position is outside and whose
                // vertex is NO_ID. It gives a visible mismatch instead of dropping the element
                // from the text.
                text += "?";
            }
        }
        return text;
    }

    TEST( SolidPathFinder, paths )
    {
        // An empty expected text stands for a search that returns no path. A path that is found
        // holds at least the begin vertex, so the two cannot be confused.
        struct Case
        {
            std::string name;
            // A plain function pointer, so each case builds its own solid. Lambdas fit here as
            // long as they capture nothing.
            SolidFixture ( *solid )();
            index_t begin;
            index_t end;
            std::string expected;
        };
        const auto cube = []() { return quarn::test::make_cube( 2 ); };
        const auto v = []( index_t x, index_t y, index_t z )
        { return cube_vertex( 2, x, y, z ); };
        // Traced examples: from 0 = (0, 0, 0) to 4 = (1, 1, 1) the segment crosses facet {1, 2,
        // 3}, on x + y + z = 1, at one third of its length. From 3 = (0, 0, 1) to 5 = (2, 2, -1)
        // it runs through {1, 2, 3, 4} and goes out at (2/3, 2/3, 1/3), inside the border facet
        // {1, 2, 4}, so there is no path. From 0 to 6 = (-1, 1, 0) the sum x + y + z stays 0, so
        // the one facet opposite vertex 0 is not met.
        const std::vector< Case > cases{
            { "facet interior",
              two_tetrahedra_and_points,
              0,
              4,
              "v0 f1,2,3 v4" },
            { "along an edge",
              quarn::test::make_octahedron,
              2,
              4,
              "v2 e0,1 fv4" },
            { "intermediate vertex",
              cube,
              v( 0, 0, 0 ),
              v( 2, 2, 2 ),
              "v0 fv13 fv26" },
            { "begin is end", two_tetrahedra_and_points, 2, 2, "v2" },
            { "one tetrahedron", two_tetrahedra_and_points, 3, 0, "v3 v0" },
            { "leaves through a border facet",
              two_tetrahedra_and_points,
              3,
              5,
              "" },
            { "no first crossing", two_tetrahedra_and_points, 0, 6, "" },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            // Held in a local for the whole iteration, because the finder keeps a reference to the
            // solid.
            const auto fixture = test.solid();
            const quarn::SolidPathFinder finder{ *fixture.solid,
                                                 test.begin,
                                                 test.end };
            const auto path = finder.find_path();
            EXPECT_EQ( path ? describe( *fixture.solid, path.value() ) : "",
                       test.expected );
        }
    }

    TEST( SolidPathFinder, random_segments_meet_their_elements )
    {
        // The computed pairs below give many segments in general position, where the expected
        // elements are not known in advance. The test therefore checks properties of each path,
        // not its exact text.
        const auto fixture = quarn::test::make_cube( 4, 0.2 );
        const auto& solid = *fixture.solid;
        const auto nb = solid.nb_vertices();
        for ( index_t begin = 0; begin < nb; begin += 7 )
        {
            // The pairs are computed, not drawn, so a failing pair comes back on the next run:
            // begin 0 goes with end 11. The remainder keeps the end in range, and a pair with
            // equal ends would still satisfy the checks, its path being [begin].
            const auto end = ( begin * 37 + 11 ) % nb;
            const quarn::SolidPathFinder finder{ solid, begin, end };
            const auto path = finder.find_path();
            // Has to be an assertion that stops the test, since the lines after it dereference the
            // optional. The message names the pair to replay.
            ASSERT_TRUE( path ) << begin << " " << end;
            EXPECT_EQ( path->front().vertex, begin );
            EXPECT_EQ( path->back().vertex, end );
            for ( const auto& element : *path )
            {
                if ( element.is_vertex() )
                {
                    // The distance is compared with a small tolerance, not zero, because it is
                    // computed in floating point.
                    EXPECT_LE(
                      quarn::point_segment_distance(
                        solid.point( element.vertex ), finder.segment() ),
                      1e-9 );
                }
                else
                {
                    // For elements without a vertex, just the kind is checked, not where the
                    // segment crosses them. A default-constructed element would fail here.
                    EXPECT_TRUE( element.is_edge() || element.is_facet() );
                }
            }
        }
    }

    TEST( SolidPathFinder, refuses_vertices_out_of_range )
    {
        const auto fixture = two_tetrahedra_and_points();
        // The solid has vertices 0 to 6, so 99 is refused at construction, before a search starts.
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_THROW( ( quarn::SolidPathFinder{ *fixture.solid, 0, 99 } ),
                      quarn::KernovaException );
    }

    TEST( SolidPath, kinds_and_equality )
    {
        const auto fixture = quarn::test::make_octahedron();
        const auto& solid = *fixture.solid;
        // Tetrahedra 0 {0, 1, 2, 3} and 1 {0, 1, 3, 4} share the facet
        // {0, 1, 3}: facet 2 of the first, facet 3 of the second.
        const PolyhedronFacet shared{ 0, 2 };
        // value() throws if the facet has no neighbour, so a change of fixture that puts this
        // facet on the border fails here and not in a later comparison.
        const auto twin = solid.polyhedron_adjacent_facet( shared ).value();
        const SolidPath facet{ solid, shared, POSITION::inside };
        const SolidPath facet_twin{ solid, twin, POSITION::inside };
        EXPECT_TRUE( facet.is_facet() );
        EXPECT_FALSE( facet.is_vertex() );
        EXPECT_TRUE( facet.are_same_paths( solid, facet_twin ) );

        // Finds an edge by its two vertices in a given direction: a must be stored first and b
        // second. Searches for (0, 1) and (1, 0) thus give different elements, which is what the
        // comparison of reversed edges needs.
        const auto edge_from =
          [&solid]( index_t tetrahedron, index_t a, index_t b )
        {
            for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
            {
                for ( const quarn::local_index_t e : { 0, 1, 2 } )
                {
                    const auto vertices = solid.polyhedron_facet_edge_vertices(
                      { { tetrahedron, f }, e } );
                    if ( vertices[0] == a && vertices[1] == b )
                    {
                        return SolidPath{ solid,
                                          { tetrahedron, f },
                                          SolidPath::get_edge_position( e ) };
                    }
                }
            }
            // An exception, as the lambda has no element to return when the tetrahedron lacks the
            // edge in that direction; it makes the test fail.
            throw std::logic_error( "no such facet edge" );
        };
        const auto axis = edge_from( 0, 0, 1 );
        // The same edge as axis but taken from the neighbouring tetrahedron and in the opposite
        // direction, so equality cannot rest on comparing facets or stored order.
        const auto axis_reversed = edge_from( 1, 1, 0 );
        EXPECT_TRUE( axis.is_edge() );
        // Facet edge e runs from local vertex e to (e + 1) mod 3, so end 1 is the next vertex; for
        // edge 2 it wraps round to vertex 0.
        EXPECT_EQ( axis.get_edge_vertex_id( 1 ),
                   ( axis.get_edge_index() + 1 ) % 3 );
        EXPECT_TRUE( axis.are_same_paths( solid, axis_reversed ) );
        // The edges {0, 1} and {1, 2} have vertex 1 in common, which must not be enough to make
        // them equal.
        EXPECT_FALSE( axis.are_same_paths( solid, edge_from( 0, 1, 2 ) ) );

        const SolidPath bare{ 3 };
        const SolidPath facet_vertex{ solid, shared, POSITION::vertex2 };
        ASSERT_TRUE( facet_vertex.is_facet_vertex() );
        // Read from the element and not written as a number, because which vertex sits at local
        // place 2 depends on the order the facet stores.
        const auto vertex = facet_vertex.vertex;
        // A bare vertex and a facet vertex have different positions but denote the same element;
        // the comparison is made both ways round to check that it is symmetric.
        EXPECT_TRUE(
          SolidPath{ vertex }.are_same_paths( solid, facet_vertex ) );
        EXPECT_TRUE(
          facet_vertex.are_same_paths( solid, SolidPath{ vertex } ) );
        EXPECT_EQ( facet_vertex.get_vertex_index(), 2 );
        EXPECT_FALSE( bare.is_facet_vertex() );
        // Elements of different kinds must differ even when one lies on the other: the edge {0, 1}
        // is a side of facet {0, 1, 3}, and vertex 3 is one of its corners.
        EXPECT_FALSE( facet.are_same_paths( solid, axis ) );
        EXPECT_FALSE( axis.are_same_paths( solid, bare ) );
        EXPECT_FALSE( bare.are_same_paths( solid, facet ) );

        EXPECT_EQ( SolidPath::get_vertex_position( 2 ), POSITION::vertex2 );
        EXPECT_EQ( SolidPath::get_edge_position( 0 ), POSITION::edge0 );
        // Three is the first index past the end of the three-entry table, so it tests the bound
        // itself.
        EXPECT_THROW( SolidPath::get_vertex_position( 3 ), std::out_of_range );
        EXPECT_THROW( SolidPath::get_edge_position( 3 ), std::out_of_range );
    }

    TEST( SolidBorderPathFinder, construction_refusals )
    {
        const auto fixture = quarn::test::make_cube( 2 );
        const auto& solid = *fixture.solid;
        const Point< 3 > a{ { 0, 0, 0 } };
        const Point< 3 > b{ { 2, 2, 0 } };
        const Point< 3 > c{ { 0, 2, 0 } };
        const quarn::Triangle< 3 > triangle{ a, b, c };
        // The repeated corner reduces the triangle to a segment, which has no area and so no
        // normal.
        const quarn::Triangle< 3 > flat{ a, b, b };
        // The centre (1, 1, 1) of a cube running from 0 to 2 is its one vertex off the border.
        const auto inner = cube_vertex( 2, 1, 1, 1 );
        const auto corner = cube_vertex( 2, 0, 0, 0 );
        const auto other = cube_vertex( 2, 2, 2, 0 );
        const auto& message = quarn::cutter_testing::failure_message;
        const std::string prefix{
            "[SolidBorderPathFinder::SolidBorderPathFinder] Given "
        };
        EXPECT_EQ(
          message(
            [&] {
                // Both ends are off the border, yet the expected message names the begin vertex,
                // which fixes the order of the two checks.
                quarn::SolidBorderPathFinder{ solid, inner, inner, triangle };
            } ),
          prefix + "begin vertex is not on border" );
        EXPECT_EQ(
          message(
            [&] {
                // The begin vertex is valid here, so the refusal can come from the end vertex
                // alone.
                quarn::SolidBorderPathFinder{ solid, corner, inner, triangle };
            } ),
          prefix + "end vertex is not on border" );
        EXPECT_EQ(
          message(
            [&] {
                // Both vertices are on the border, which leaves the triangle as the one cause of
                // refusal.
                quarn::SolidBorderPathFinder{ solid, corner, other, flat };
            } ),
          prefix + "triangle has no normal" );
    }

    TEST( SolidBorderPathFinder, loop_back_to_the_begin_vertex )
    {
        // The plane z = 1 meets the border of the cube in a ring of eight
        // edges through (0, 0, 1).
        const auto fixture = quarn::test::make_cube( 2 );
        const auto& solid = *fixture.solid;
        // The triangle has to cover the whole square from (0, 0) to (2, 2) at z = 1. Its long side
        // follows x + y = 4 and so passes exactly through (2, 2, 1): moving a corner inwards would
        // cut the ring there.
        const Point< 3 > a{ { -1, -1, 1 } };
        const Point< 3 > b{ { 5, -1, 1 } };
        const Point< 3 > c{ { -1, 5, 1 } };
        const quarn::Triangle< 3 > triangle{ a, b, c };
        const auto begin = cube_vertex( 2, 0, 0, 1 );
        // Equal ends ask for a full turn here, unlike SolidPathFinder, which gives the single
        // begin vertex for them.
        const auto paths =
          quarn::SolidBorderPathFinder{ solid, begin, begin, triangle }
            .find_paths();
        ASSERT_FALSE( paths.empty() );
        for ( const auto& path : paths )
        {
            // Eight ring vertices plus the begin vertex again at the end. The count is the same
            // whichever way round the walk goes.
            ASSERT_EQ( path.size(), 9 );
            EXPECT_EQ( path.front().vertex, begin );
            EXPECT_EQ( path.back().vertex, begin );
            // The opposite corner (2, 2, 1) is four steps from the begin vertex along the ring, so
            // meeting it shows that the walk reached the far side.
            bool far_corner{ false };
            for ( const auto& element : path )
            {
                EXPECT_TRUE( element.is_vertex() );
                far_corner |= element.vertex == cube_vertex( 2, 2, 2, 1 );
            }
            EXPECT_TRUE( far_corner );
        }
    }

    TEST( SolidBorderPathFinder, paths_along_a_face )
    {
        const auto fixture = quarn::test::make_cube( 2 );
        const auto& solid = *fixture.solid;
        // The index is x + 3y + 9z for this cube, which is how the expected texts are read: (1, 1,
        // 0) is 4, (2, 1, 0) is 5 and (2, 2, 0) is 8.
        const auto v = []( index_t x, index_t y, index_t z )
        { return cube_vertex( 2, x, y, z ); };
        using Corners = std::array< std::array< double, 3 >, 3 >;
        struct Case
        {
            std::string name;
            index_t begin;
            index_t end;
            Corners triangle;
            std::string expected;
        };
        // A thin triangle of the face z = 0 along its diagonal goes
        // through the cells' face diagonals; a triangle across the face
        // meets the interior of one of its edges.
        const Corners diagonal{
            { { -0.1, -0.1, 0 }, { 2.1, 2.1, 0 }, { 1, 1.2, 0 } }
        };
        // The second case ends at vertex 4 although the triangle reaches on to vertex 8, so the
        // walk must stop at its end vertex. In the third, the line from (0, 0, 0) to (2, 1, 0)
        // crosses the edge from (1, 0, 0) to (1, 1, 0) at (1, 0.5, 0), hence "e1,4".
        const std::vector< Case > cases{
            { "face diagonals",
              v( 0, 0, 0 ),
              v( 2, 2, 0 ),
              diagonal,
              "v0 v4 v8" },
            { "one border facet",
              v( 0, 0, 0 ),
              v( 1, 1, 0 ),
              diagonal,
              "v0 v4" },
            { "through an edge",
              v( 0, 0, 0 ),
              v( 2, 1, 0 ),
              { { { 0, 0, 0 }, { 2, 1, 0 }, { 1, 0.5, 2 } } },
              "v0 e1,4 v5" },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            const Point< 3 > a{ test.triangle[0] };
            const Point< 3 > b{ test.triangle[1] };
            const Point< 3 > c{ test.triangle[2] };
            // A named local, because the triangle must outlive the finder that is given it.
            const quarn::Triangle< 3 > triangle{ a, b, c };
            const auto paths = quarn::SolidBorderPathFinder{ solid,
                                                             test.begin,
                                                             test.end,
                                                             triangle }
                                 .find_paths();
            // Without this the loop below would pass on an empty result without checking anything.
            ASSERT_FALSE( paths.empty() );
            for ( const auto& path : paths )
            {
                EXPECT_EQ( describe( solid, path ), test.expected );
            }
        }
    }

    /// Records as kinds with the points: "v3(0 0 1)".
    std::string describe_cuts(
      const quarn::TetrahedralSolid< 3 >& solid,
      const std::vector< quarn::GeometricSolidPath >& cuts )
    {
        std::string text;
        for ( const auto& cut : cuts )
        {
            if ( !text.empty() )
            {
                text += " ";
            }
            // The one-element list keeps just the path element of the record for describe; the
            // point is then added from the record itself.
            text += describe( solid, { cut } ) + "(" + cut.point.string() + ")";
        }
        return text;
    }

    TEST( DetermineCuts, records )
    {
        const auto two = two_tetrahedra_and_points();
        const auto& solid = *two.solid;
        const auto octahedron = quarn::test::make_octahedron();
        // Facet {1, 2, 3}, local facet 0 of tetrahedron 0.
        const SolidPath facet123{ solid, { 0, 0 }, POSITION::inside };
        // Facet {0, 1, 2}, local facet 3 of tetrahedron 0; its edge {0, 2}.
        const SolidPath facet012{ solid, { 0, 3 }, POSITION::inside };
        // Used by the last case: from 1 = (1, 0, 0) to 6 = (-1, 1, 0) the segment stays in the
        // plane z = 0 and crosses this edge halfway, at (0, 0.5, 0).
        const SolidPath edge02{ solid, { 0, 3 }, POSITION::edge2 };
        // Local edge numbers depend on the facet's stored order, so the choice of edge2 is
        // confirmed before a case relies on it.
        ASSERT_EQ( describe( solid, { edge02 } ), "e0,2" );
        const auto& octa = *octahedron.solid;
        // Looks for edge {0, 1} in either direction, hence the sort. Facets 2 and 3 are enough,
        // since both tetrahedra list vertices 0 and 1 first and a facet lies opposite the local
        // vertex of its number.
        const auto axis_from = [&octa]( index_t tetrahedron )
        {
            for ( const quarn::local_index_t f : { 2, 3 } )
            {
                for ( const quarn::local_index_t e : { 0, 1, 2 } )
                {
                    auto vertices = octa.polyhedron_facet_edge_vertices(
                      { { tetrahedron, f }, e } );
                    std::sort( vertices.begin(), vertices.end() );
                    if ( vertices == std::array< index_t, 2 >{ 0, 1 } )
                    {
                        return SolidPath{ octa,
                                          { tetrahedron, f },
                                          SolidPath::get_edge_position( e ) };
                    }
                }
            }
            throw std::logic_error( "no axis edge" );
        };
        struct Case
        {
            std::string name;
            // A reference, so the fixtures declared above must stay alive until the last case has
            // run.
            const quarn::TetrahedralSolid< 3 >& solid;
            std::vector< SolidPath > path;
            std::string expected;
        };
        // Consecutive elements that are the same edge seen from two tetrahedra give one record. A
        // return to vertex 1 removes the detour through 2, while a path whose first and last
        // vertices are equal is kept whole. When both ends are vertex 3 the segment has no length,
        // and the facet's record takes that point, (0 0 1), though the facet lies in z = 0.
        const std::vector< Case > cases{
            { "crossing",
              solid,
              { SolidPath{ 0 }, facet123, SolidPath{ 4 } },
              "v0(0 0 0) f1,2,3(0.333333333333333 0.333333333333333 "
              "0.333333333333333) v4(1 1 1)" },
            { "one vertex", solid, { SolidPath{ 2 } }, "v2(0 1 0)" },
            { "merged repeats",
              octa,
              { SolidPath{ 2 },
                axis_from( 0 ),
                axis_from( 1 ),
                SolidPath{ 4 } },
              "v2(1 0 0) e0,1(0 0 0) v4(-1 0 0)" },
            { "loop",
              solid,
              { SolidPath{ 0 },
                SolidPath{ 1 },
                SolidPath{ 2 },
                SolidPath{ 1 },
                SolidPath{ 4 } },
              "v0(0 0 0) v1(1 0 0) v4(1 1 1)" },
            { "closed path",
              solid,
              { SolidPath{ 0 },
                SolidPath{ 1 },
                SolidPath{ 2 },
                SolidPath{ 0 } },
              "v0(0 0 0) v1(1 0 0) v2(0 1 0) v0(0 0 0)" },
            { "degenerate segment",
              solid,
              { SolidPath{ 3 }, facet012, SolidPath{ 3 } },
              "v3(0 0 1) f0,1,2(0 0 1) v3(0 0 1)" },
            { "parallel facet, last point on its edge",
              solid,
              { SolidPath{ 1 }, edge02, facet012, SolidPath{ 6 } },
              "v1(1 0 0) e0,2(0 0.5 0) v6(-1 1 0)" },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            EXPECT_EQ(
              describe_cuts( test.solid,
                             quarn::determine_cuts( test.solid, test.path ) ),
              test.expected );
        }
    }

    TEST( DetermineCuts, snapping )
    {
        // Vertex 4 moved so that the segment from 0 passes 1e-7 from
        // vertex 1.
        const auto fixture =
          quarn::test::make_solid( { Point< 3 >{ { 0, 0, 0 } },
                                     Point< 3 >{ { 1, 0, 0 } },
                                     Point< 3 >{ { 0, 1, 0 } },
                                     Point< 3 >{ { 0, 0, 1 } },
                                     Point< 3 >{ { 2, 2e-7, 2e-7 } } },
                                   { { 0, 1, 2, 3 }, { 1, 2, 3, 4 } } );
        const auto& solid = *fixture.solid;
        const SolidPath facet123{ solid, { 0, 0 }, POSITION::inside };
        // The path names the facet's interior, but the crossing is near (1 - 2e-7, 1e-7, 1e-7), so
        // close to vertex 1 that the record becomes that vertex with its own point (1 0 0).
        const auto cuts = quarn::determine_cuts(
          solid, { SolidPath{ 0 }, facet123, SolidPath{ 4 } } );
        EXPECT_EQ( describe_cuts( solid, cuts ),
                   "v0(0 0 0) v1(1 0 0) v4(2 2e-07 2e-07)" );
    }

    /// A segment lying, to rounding, in the plane of the facet it crosses
    /// at its end: the line meets the plane in no finite point, and the
    /// crossing is sought as for a parallel one, here from the begin vertex
    /// far from the facet, which ends in the bisection's error.
    TEST( DetermineCuts, nearly_parallel_facet )
    {
        // The digits matter: the case depends on how these coordinates round, so shortening them
        // may turn the facet into an ordinary crossed one.
        std::vector< Point< 3 > > points{
            Point< 3 >{
              { 2.2418540066360619, 3.695466815144766, 5.112454006636062 } },
            Point< 3 >{ { 3.0362, 4.1715999999999998, 5.9067999999999996 } },
            Point< 3 >{ { 1.9456, 3.081, 4.8162000000000003 } },
            Point< 3 >{ { 2.5, 3.5, 6.5 } },
            Point< 3 >{ { 2.1248, 3.8599999999999999, 4.9954000000000001 } },
            Point< 3 >{
              { 5.1218000000000004, 0.85699999999999998, 7.9923999999999999 } }
        };
        std::array< index_t, 4 > tetrahedron{ 0, 1, 2, 3 };
        if ( quarn::tetrahedron_volume_sign( quarn::Tetrahedron{
               points[0], points[1], points[2], points[3] } ) !=
             quarn::SIGN::positive )
        {
            // Swapping two vertices reverses the sign of the volume. Vertices 1 and 2 are chosen
            // so that vertex 3 stays last and facet 3, used below, is still the one on points 0, 1
            // and 2.
            std::swap( tetrahedron[1], tetrahedron[2] );
        }
        const auto fixture = quarn::test::make_solid( points, { tetrahedron } );
        const auto& solid = *fixture.solid;
        const SolidPath facet{ solid, { 0, 3 }, POSITION::inside };
        EXPECT_EQ( quarn::cutter_testing::failure_message(
                     [&]
                     {
                         quarn::determine_cuts(
                           solid, { SolidPath{ 4 }, facet, SolidPath{ 5 } } );
                     } ),
                   "[SolidDetermineCutsSegmentImpl::parallel_facet_"
                   "intersection] Too much steps before finding result in "
                   "dichotomic algorithm" );
    }

    TEST( DetermineCuts, failures )
    {
        const auto fixture = two_tetrahedra_and_points();
        const auto& solid = *fixture.solid;
        const SolidPath facet012{ solid, { 0, 3 }, POSITION::inside };
        const SolidPath facet123{ solid, { 0, 0 }, POSITION::inside };
        const auto& message = quarn::cutter_testing::failure_message;
        // In the plane of {0, 1, 2} from its vertex 1: the crossing is that
        // vertex, merged into the first record.
        EXPECT_EQ( describe_cuts(
                     solid,
                     quarn::determine_cuts(
                       solid, { SolidPath{ 1 }, facet012, SolidPath{ 6 } } ) ),
                   "v1(1 0 0) v6(-1 1 0)" );
        // From 3 = (0, 0, 1) to 4 = (1, 1, 1), parallel to {0, 1, 2} at
        // distance 1: a bisection that cannot converge.
        EXPECT_EQ( message(
                     [&]
                     {
                         // Each point of the segment is at distance 1 from the facet's plane, so
                         // halving the interval brings it no closer and the search runs out of
                         // steps.
                         quarn::determine_cuts(
                           solid,
                           { SolidPath{ 3 }, facet012, SolidPath{ 4 } } );
                     } ),
                   "[SolidDetermineCutsSegmentImpl::parallel_facet_"
                   "intersection] Too much steps before finding result in "
                   "dichotomic algorithm" );
        const Point< 3 > origin{ { 0, 0, 0.5 } };
        const quarn::Plane plane{ quarn::Vector< 3 >{ { 0, 0, 1 } }, origin };
        EXPECT_EQ(
          message(
            [&]
            {
                // A plane generally meets a facet in a line and not in one point, so the form that
                // takes a plane refuses a facet interior between the ends.
                quarn::determine_cuts(
                  solid, plane, { SolidPath{ 0 }, facet123, SolidPath{ 4 } } );
            } ),
          "[SolidDetermineCutsPlaneImpl::facet_intersection] Should not try "
          "to get an intersection between a Solid facet and the Plane" );
        EXPECT_THROW( quarn::determine_cuts( solid, {} ),
                      quarn::KernovaException );
        // A single vertex is a valid path, as the "one vertex" case shows, but a lone facet
        // interior has no segment to give it a point.
        EXPECT_THROW( quarn::determine_cuts( solid, { facet123 } ),
                      quarn::KernovaException );
        // The vertices end at 6, so 77 names none of the solid's.
        EXPECT_THROW( quarn::determine_cuts( solid, { SolidPath{ 77 } } ),
                      quarn::KernovaException );
    }

    TEST( DetermineCuts, plane_form_cuts_edges )
    {
        const auto fixture = quarn::test::make_octahedron();
        const auto& solid = *fixture.solid;
        // Edge {0, 2} of tetrahedron 0 crossed by the plane z = -0.5.
        std::optional< SolidPath > edge;
        for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
        {
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                auto vertices =
                  solid.polyhedron_facet_edge_vertices( { { 0, f }, e } );
                std::sort( vertices.begin(), vertices.end() );
                if ( vertices == std::array< index_t, 2 >{ 0, 2 } )
                {
                    // The search goes on after a match and the last one stays. The edge belongs to
                    // two facets of the tetrahedron, and either one denotes the same edge.
                    edge = SolidPath{ solid,
                                      { 0, f },
                                      SolidPath::get_edge_position( e ) };
                }
            }
        }
        ASSERT_TRUE( edge );
        const Point< 3 > origin{ { 0, 0, -0.5 } };
        const quarn::Plane plane{ quarn::Vector< 3 >{ { 0, 0, 1 } }, origin };
        const auto cuts = quarn::determine_cuts(
          solid, plane, { SolidPath{ 0 }, edge.value(), SolidPath{ 2 } } );
        // The edge runs from (0, 0, -1) to (1, 0, 0), so z = -0.5 is met at its midpoint. The end
        // vertices keep their own points, although neither lies in the plane.
        EXPECT_EQ( describe_cuts( solid, cuts ),
                   "v0(0 0 -1) e0,2(0.5 0 -0.5) v2(1 0 0)" );
    }
} // namespace
