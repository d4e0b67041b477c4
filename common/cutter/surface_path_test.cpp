/*
 * Tests walks over a triangulated surface from one vertex to another, in 2D along a straight
 * segment and in 3D along an oriented plane. A walk is a sequence of steps, each at a vertex or
 * inside a crossed edge; check_walk tests the rules of such a sequence, and path_vertices reduces
 * it to the vertices it meets. Expected walks come from small grids that can be worked out by
 * hand, from comparing 3D with 2D over one plan view, and from a torus where both directions reach
 * the end. Other cases force a walk to fail and check the exception.
 */
#include <common/cutter/cutter_surface_library.h>
#include <common/cutter/surface_path.h>
#include <common/cutter/testing/cut_surfaces.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/sign.h>
#include <optional>
#include <string>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    using quarn::POSITION;
    using quarn::SurfacePath;
    using quarn::SurfacePathFinderException;

    /// Every step as the finders make it: outgoing; vertex steps on the
    /// segment, edge steps crossing it inside the edge; consecutive steps
    /// in one triangle.
    template< index_t D >
    void check_walk( const quarn::TriangulatedSurface< D >& surface,
                     const std::vector< SurfacePath >& path,
                     index_t begin,
                     index_t end )
    {
        // An empty path has no front() or back(). This check leaves check_walk only; the calling
        // test goes on.
        ASSERT_GE( path.size(), 1 );
        EXPECT_EQ( path.front().vertex, begin );
        EXPECT_EQ( path.back().vertex, end );
        for ( std::size_t s = 0; s < path.size(); ++s )
        {
            SCOPED_TRACE( s );
            const auto& step = path[s];
            EXPECT_TRUE( step.outgoing );
            if ( step.is_vertex() )
            {
                if ( step.edge.polygon_id != NO_ID )
                {
                    EXPECT_EQ(
                      surface.polygon_edge_vertex(
                        step.edge, step.position == POSITION::vertex0 ? 0 : 1 ),
                      step.vertex );
                }
                continue;
            }
            EXPECT_EQ( step.position, POSITION::inside );
            // In 3D the straight segment generally leaves the surface, so this check is 2D only.
            if constexpr ( D == 2 )
            {
                const quarn::Segment< 2 > segment{ surface.point( begin ),
                                                   surface.point( end ) };
                const auto vertices =
                  surface.polygon_edge_vertices( step.edge );
                const auto positions =
                  quarn::segment_segment_intersection_detection(
                    { surface.point( vertices[0] ),
                      surface.point( vertices[1] ) },
                    segment );
                // An edge step must not touch an end of its edge: that crossing belongs to a
                // vertex step.
                EXPECT_EQ( positions.first, POSITION::inside );
            }
        }
    }

    /// The vertices of the vertex steps.
    std::vector< index_t > path_vertices(
      const std::vector< SurfacePath >& path )
    {
        std::vector< index_t > result;
        for ( const auto& step : path )
        {
            if ( step.is_vertex() )
            {
                result.push_back( step.vertex );
            }
        }
        return result;
    }

    TEST( SurfacePath, steps_and_equality )
    {
        const auto grid = quarn::modifier_testing::make_grid< 2 >( 1, 1 );
        const SurfacePath vertex{ 3 };
        EXPECT_EQ( vertex.edge, PolygonEdge{} );
        EXPECT_EQ( vertex.position, POSITION::outside );
        EXPECT_TRUE( vertex.outgoing );
        // Local edge 2 of triangle 0 runs from vertex 3 back to vertex 0, so vertex0 gives 3 and
        // vertex1 gives 0.
        const SurfacePath start{ *grid.surface, { 0, 2 }, POSITION::vertex0 };
        const SurfacePath finish{ *grid.surface, { 0, 2 }, POSITION::vertex1 };
        const SurfacePath inside{ *grid.surface, { 0, 2 }, POSITION::inside };
        EXPECT_EQ( start.vertex, 3 );
        EXPECT_EQ( finish.vertex, 0 );
        EXPECT_EQ( inside.vertex, NO_ID );
        // A vertex step equals any step of its vertex; an edge step compares
        // polygon and local edge only.
        EXPECT_TRUE( vertex == start );
        EXPECT_FALSE( vertex == finish );
        EXPECT_TRUE( inside ==
                     ( SurfacePath{ { 0, 2 }, POSITION::vertex1, 0, false } ) );
        // { 1, 0 } is the same diagonal 0-3 seen from the other triangle, yet it differs: the
        // comparison does not translate an edge to its neighbour.
        EXPECT_FALSE( inside == ( SurfacePath{
                                  { 1, 0 }, POSITION::inside, NO_ID, true } ) );
    }

    TEST( SurfaceSegmentFinder, walks_on_grids )
    {
        quarn::CommonCutterSurfaceLibrary::initialize();
        struct Case
        {
            std::string name;
            index_t begin;
            index_t end;
            std::vector< index_t > vertices;
            // Vertex and edge steps together: 5 steps with 3 vertices mean 2 crossed edges.
            std::size_t nb_steps;
        };
        // 4 x 4 grid: vertex (i, j) is i + 5 j.
        const std::vector< Case > cases{
            { "begin equal to end", 6, 6, { 6 }, 1 },
            { "begin and end sharing a triangle", 6, 12, { 6, 12 }, 2 },
            { "along a row of edges", 5, 9, { 5, 6, 7, 8, 9 }, 5 },
            { "through an intermediate vertex", 0, 22, { 0, 11, 22 }, 5 },
            { "crossing edges only", 1, 24, { 1, 24 }, 7 },
        };
        const auto grid = quarn::modifier_testing::make_grid< 2 >( 4, 4 );
        const auto& surface = *grid.surface;
        // The walk from 1 at (1, 0) to 24 at (4, 4) follows x = 1 + 0.75 y. It crosses y = 1, x =
        // 2, y = 2, x = 3 and y = 3 and meets no diagonal on the way, so five edge steps and two
        // ends make 7.
        for ( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            const quarn::SurfaceSegmentFinder2D finder{ surface,
                                                        c.begin,
                                                        c.end };
            const auto path = finder.find_path();
            check_walk( surface, path, c.begin, c.end );
            EXPECT_EQ( path_vertices( path ), c.vertices );
            EXPECT_EQ( path.size(), c.nb_steps );
        }

        // The step after an intermediate vertex lies on an edge opposite it.
        const quarn::SurfaceSegmentFinder2D finder{ surface, 0, 22 };
        const auto path = finder.find_path();
        for ( std::size_t s = 1; s + 1 < path.size(); ++s )
        {
            if ( path[s].vertex == 11 )
            {
                ASSERT_FALSE( path[s + 1].is_vertex() );
                const auto after =
                  surface.polygon_edge_vertices( path[s + 1].edge );
                EXPECT_NE( after[0], 11 );
                EXPECT_NE( after[1], 11 );
                const auto before = path[s - 1].edge;
                EXPECT_NE( path[s + 1].edge, before );
                // An inner edge has one name in each of its two triangles, so the edge crossed
                // before the vertex is ruled out under both names.
                EXPECT_NE( surface.polygon_adjacent_edge( path[s + 1].edge ),
                           before );
            }
        }
    }

    TEST( SurfaceSegmentFinder, refusals )
    {
        // A 4 x 4 grid without its four central squares.
        std::vector< std::array< double, 2 > > points;
        // All 25 points are created to keep the numbering i + 5 j, although vertex 12 in the
        // middle ends up in no triangle.
        for ( index_t j = 0; j <= 4; ++j )
        {
            for ( index_t i = 0; i <= 4; ++i )
            {
                points.push_back( { double( i ), double( j ) } );
            }
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t j = 0; j < 4; ++j )
        {
            for ( index_t i = 0; i < 4; ++i )
            {
                if ( i >= 1 && i <= 2 && j >= 1 && j <= 2 )
                {
                    continue;
                }
                // Lower left corner of the square; + 1 is right, + 5 up, + 6 across. Square (0, 2)
                // has v00 = 10 and gives 10, 11, 16 and 10, 16, 15, both counter-clockwise.
                const auto v00 = i + j * 5;
                triangles.push_back( { v00, v00 + 1, v00 + 6 } );
                triangles.push_back( { v00, v00 + 6, v00 + 5 } );
            }
        }
        const auto holed =
          quarn::modifier_testing::make_surface< 2 >( points, triangles );
        // Into the hole through an edge, then from a vertex of its border.
        const std::vector< std::pair< index_t, std::string > > walks{
            { 19, "Cannot find a path in the surface" },
            { 14,
              "[SurfaceSegmentFinder2D::next_intersection] From a vertex, next "
              "path should be found on an opposite edge" }
        };
        // From 10 at (0, 2), the segment to 19 at (4, 3) reaches x = 1 at y = 2.25, inside the
        // border edge 11-16 with no triangle behind it. The segment to 14 at (4, 2) follows an
        // edge to vertex 11, where the way ahead lies in the hole.
        for ( const auto& [end, message] : walks )
        {
            try
            {
                static_cast< void >(
                  quarn::SurfaceSegmentFinder2D{ *holed.surface, 10, end }
                    .find_path() );
                // Without this, a walk that returns normally would let the test pass.
                ADD_FAILURE() << "a walk across the hole";
            }
            catch ( const SurfacePathFinderException& error )
            {
                EXPECT_EQ( error.what(), message );
            }
        }
        const quarn::SurfacePathFinder< 2 > finder{ *holed.surface };
        // This edge joins vertices 0 and 1 on the outer border, so no triangle across it can
        // supply an opposite vertex.
        EXPECT_THROW( static_cast< void >( finder.adjacent_opposite_vertex(
                        PolygonEdge{ 0, 0 } ) ),
                      SurfacePathFinderException );
        EXPECT_THROW( quarn::SurfaceSegmentFinder2D( *holed.surface, 0, 25 ),
                      quarn::KernovaException );
    }

    TEST( SurfaceSegmentFinder3D, follows_the_plane_of_its_orientation )
    {
        // The same seed and jitter give the same shifts in the same order, so the three grids
        // share x, y and numbering. lifted stays at z = 0, as amplitude defaults to 0; only curved
        // has relief.
        const auto flat = quarn::cutter_testing::make_cut_grid< 2 >( 6, 6, 0.15, 7 );
        const auto lifted = quarn::cutter_testing::make_cut_grid< 3 >( 6, 6, 0.15, 7 );
        const auto curved =
          quarn::cutter_testing::make_cut_grid< 3 >( 6, 6, 0.15, 7, 1 );
        const std::vector< std::array< index_t, 2 > > cuts{
            { 0, 48 }, { 2, 45 }, { 43, 8 }, { 15, 20 }
        };
        for ( const auto& [begin, end] : cuts )
        {
            SCOPED_TRACE( begin );
            const auto path2d =
              quarn::SurfaceSegmentFinder2D{ *flat.surface, begin, end }
                .find_path();
            for ( const auto* surface :
                  { lifted.surface.get(), curved.surface.get() } )
            {
                const auto& from = surface->point( begin );
                const auto& to = surface->point( end );
                const auto plane = quarn::cutter_testing::cutting_plane( from, to );
                const auto path =
                  quarn::SurfaceSegmentFinder3D{ *surface, begin, end, plane }
                    .find_path();
                check_walk( *surface, path, begin, end );
                // Over the same plan view the plane meets the same elements.
                ASSERT_EQ( path.size(), path2d.size() );
                for ( std::size_t s = 0; s < path.size(); ++s )
                {
                    EXPECT_EQ( path[s].vertex, path2d[s].vertex );
                    EXPECT_EQ( path[s].edge, path2d[s].edge );
                }
                // The sign of the normal sets the heading. Reversed, the walk turns away from end
                // and this open grid has no way round: from 15 near (1, 2), with end at (6, 2), it
                // heads for the border x = 0.
                const quarn::Plane reversed{ plane.normal() * -1., from };
                EXPECT_THROW(
                  static_cast< void >( quarn::SurfaceSegmentFinder3D{
                    *surface, begin, end, reversed }
                                         .find_path() ),
                  SurfacePathFinderException );
            }
        }
    }

    /// A walk that goes back through every edge it crosses.
    class BouncingFinder : public quarn::SurfaceSegmentFinder< 2 >
    {
    public:
        using quarn::SurfaceSegmentFinder< 2 >::SurfaceSegmentFinder;

        // Takes one triangle around the vertex; the edge that follows the one starting there is
        // opposite the vertex.
        SurfacePath next_vertex_intersection( const SurfacePath& /*previous*/,
                                              index_t vertex ) const override
        {
            const auto corner =
              surface().polygon_around_vertex( vertex ).value();
            return { surface().next_polygon_edge( PolygonEdge{ corner } ),
                     POSITION::inside,
                     NO_ID,
                     true };
        }

        // Hands back the edge it was given, so the walk never advances and never reaches a vertex.
        SurfacePath next_edge_intersection(
          const PolygonEdge& entry ) const override
        {
            return { entry, POSITION::inside, NO_ID, true };
        }
    };

    TEST( SurfaceSegmentFinder, a_lost_walk_ends )
    {
        const auto grid = quarn::modifier_testing::make_grid< 2 >( 4, 4 );
        // Vertex 0 lies in no triangle around 12 and in none just across from these, so the
        // bouncing cannot reach it and only the step limit ends the walk.
        const BouncingFinder finder{ *grid.surface, 12, 0 };
        try
        {
            static_cast< void >( finder.find_path() );
            ADD_FAILURE() << "an endless walk";
        }
        catch ( const SurfacePathFinderException& error )
        {
            EXPECT_NE( std::string{ error.what() }.find(
                         "walk from vertex 12 to vertex 0 took more steps" ),
                       std::string::npos )
              << error.what();
        }
    }

    TEST( SurfaceSegmentFinder3D, planes_on_a_closed_surface )
    {
        const auto torus = quarn::cutter_testing::make_torus( 24, 12 );
        const auto& surface = *torus.surface;
        // Around the outer equator, in the plane z = 0; the triangles turn
        // counter-clockwise around the outer normal.
        const quarn::Point< 3 > origin{ { 0, 0, 0 } };
        // The normal is the heading crossed with the outer normal, as in cutting_plane. At vertex
        // 0 the heading is about + y and the outer normal + x, which gives (0, 0, -1).
        const quarn::Plane ahead{ quarn::Vector< 3 >{ { 0, 0, -1 } }, origin };
        const quarn::Plane behind{ quarn::Vector< 3 >{ { 0, 0, 1 } }, origin };
        const auto path =
          quarn::SurfaceSegmentFinder3D{ surface, 0, 5, ahead }.find_path();
        EXPECT_EQ( path_vertices( path ),
                   ( std::vector< index_t >{ 0, 1, 2, 3, 4, 5 } ) );
        // Reversed, the walk goes the other way round the equator.
        const auto around =
          quarn::SurfaceSegmentFinder3D{ surface, 0, 5, behind }.find_path();
        // The ring has 24 vertices, so the vertex before 0 is 23.
        std::vector< index_t > expected{ 0 };
        for ( index_t i = 23; i >= 5; --i )
        {
            expected.push_back( i );
        }
        EXPECT_EQ( path_vertices( around ), expected );
        // Across the tube: a tilted plane through two vertices of different
        // rings.
        const auto& from = surface.point( 0 );
        // Vertex i + 24 j with i = 6 and j = 3 is 78, the top of the tube at (0, 3, 1); vertex 0
        // is at (4, 0, 0).
        const auto& to = surface.point( 24 * 3 + 6 );
        const quarn::Vector< 3 > direction{ from, to };
        // This product is perpendicular to direction, so the plane through from also holds to; the
        // second vector only sets the tilt.
        const auto normal =
          direction.cross( quarn::Vector< 3 >{ { 0.3, 0.2, 1 } } );
        for ( const auto sign : { 1., -1. } )
        {
            const quarn::Plane plane{ normal * sign, from };
            try
            {
                const auto walk =
                  quarn::SurfaceSegmentFinder3D{ surface, 0, 78, plane }
                    .find_path();
                // A tilted plane may also raise, which the catch accepts; a walk that returns must
                // satisfy check_walk.
                check_walk( surface, walk, 0, 78 );
            }
            catch ( const SurfacePathFinderException& )
            {
            }
        }
    }
} // namespace
