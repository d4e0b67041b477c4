/*
 * Checks the cut points computed for hand-written paths, in the plane and in space. The steps are
 * given directly instead of coming from a finder, so a case can feed in sequences such as a
 * repeated vertex or an edge the segment misses. Records are compared field by field with the
 * expected ones, through one helper for both dimensions. The 2D test runs a table of cases over
 * one surface, while the 3D test cuts a single path with a plane.
 */
#include <common/cutter/surface_cut_points.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>
#include <string>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    using quarn::POSITION;
    using quarn::SurfacePath;

    /// Crossing step of a polygon edge, as the finders record it.
    SurfacePath crossing( index_t polygon, quarn::local_index_t edge )
    {
        // NO_ID makes this an edge step, and outgoing is true because the edge is given from the
        // triangle the path leaves.
        return { { polygon, edge }, POSITION::inside, NO_ID, true };
    }

    // What one record must hold. The point has two coordinates in both dimensions; check() turns
    // it into a point of the surface's dimension.
    struct Expected
    {
        // NO_ID for a crossing that stays inside its edge, the vertex it was moved to otherwise.
        index_t vertex;
        // Compared as polygon and local edge, so the same edge named from its other triangle does
        // not match.
        PolygonEdge edge;
        POSITION position;
        std::array< double, 2 > point;
    };

    // One row of the table. There may be fewer records than steps, since steps merge or drop out.
    struct CutPointsCase
    {
        std::string name;
        index_t begin;
        index_t end;
        std::vector< SurfacePath > steps;
        // When a path comes back to a vertex or edge, the edge expected here tells which of the
        // two steps was kept.
        std::vector< Expected > records;
    };

    template< index_t D >
    void check( const quarn::TriangulatedSurface< D >& surface,
                const std::vector< quarn::GeometricSurfacePath< D > >& records,
                const std::vector< Expected >& expected )
    {
        // A failed ASSERT_EQ leaves check() only: the loop never indexes past the shorter list,
        // and the caller's remaining cases still run.
        ASSERT_EQ( records.size(), expected.size() );
        for ( std::size_t r = 0; r < records.size(); ++r )
        {
            SCOPED_TRACE( r );
            EXPECT_EQ( records[r].vertex, expected[r].vertex );
            EXPECT_EQ( records[r].edge, expected[r].edge );
            EXPECT_EQ( records[r].position, expected[r].position );
            EXPECT_TRUE( records[r].outgoing );
            const auto point = quarn::modifier_testing::planar< D >(
              expected[r].point[0], expected[r].point[1] );
            // Computed crossings carry rounding error, hence a tolerance. It stays far below the
            // 1e-7 shifts that the lowered vertex 6 causes.
            EXPECT_LE( quarn::point_point_distance( records[r].point, point ),
                       1e-12 );
            if ( records[r].is_vertex() )
            {
                // A record with a vertex, snapped ones included, must carry exactly the surface's
                // point, not a crossing close to it.
                EXPECT_EQ( records[r].point,
                           surface.point( records[r].vertex ) );
            }
        }
    }

    TEST( DetermineCuts, cut_points_2d )
    {
        // 3 x 1 grid: bottom vertices 0 to 3, top ones 4 to 7; triangle 2 i
        // is (i, i + 1, i + 5), triangle 2 i + 1 is (i, i + 5, i + 4).
        std::vector< std::array< double, 2 > > points{
            { 0, 0 }, { 1, 0 }, { 2, 0 },        { 3, 0 },
            { 0, 1 }, { 1, 1 }, { 2, 1 - 2e-7 }, { 3, 1 }
        };
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t i = 0; i < 3; ++i )
        {
            // Local edge k starts at corner k, so edge 1 of triangle 0 is 1 -> 5. Triangle 3 is
            // (1, 6, 5) and has the same edge as its local edge 2, 5 -> 1.
            triangles.push_back( { i, i + 1, i + 5 } );
            triangles.push_back( { i, i + 5, i + 4 } );
        }
        const auto grid =
          quarn::modifier_testing::make_surface< 2 >( points, triangles );
        const auto& surface = *grid.surface;
        const PolygonEdge none{};
        const auto vertex = [&surface, none]( index_t v )
        {
            const auto& p = surface.point( v );
            return Expected{
                v, none, POSITION::outside, { p.value( 0 ), p.value( 1 ) }
            };
        };
        // A crossing moved onto a vertex keeps its edge and its inside position; only the vertex
        // and the point change.
        const auto snapped = [&surface]( index_t v, PolygonEdge edge )
        {
            const auto& p = surface.point( v );
            return Expected{
                v, edge, POSITION::inside, { p.value( 0 ), p.value( 1 ) }
            };
        };
        // Vertex 6 sits 2e-7 low, so the segment 4 -> 6 passes x = 1 at 1 - 1e-7 and snaps to
        // vertex 5, while 0 -> 6 passes it at 0.5 - 1e-7 and stays a crossing. Along the border,
        // the edge 1 -> 2 lies on the segment: both ends are at distance 0 and the second one, 2,
        // is taken. For 4 -> 5, the edge 1 -> 2 is missed: vertex 1 is at distance 1 and vertex 2
        // at sqrt(2), so 1 is taken.
        const std::vector< CutPointsCase > cases{
            { "an empty path", 0, 5, {}, {} },
            { "begin and end sharing a triangle",
              0,
              5,
              { SurfacePath{ 0 }, SurfacePath{ 5 } },
              { vertex( 0 ), vertex( 5 ) } },
            { "a crossing within 1e-6 of an edge end",
              4,
              6,
              { SurfacePath{ 4 }, crossing( 0, 1 ), SurfacePath{ 6 } },
              { vertex( 4 ), snapped( 5, { 0, 1 } ), vertex( 6 ) } },
            { "a snapped crossing after its vertex",
              4,
              6,
              { SurfacePath{ 4 },
                SurfacePath{ 5 },
                crossing( 0, 1 ),
                SurfacePath{ 6 } },
              { vertex( 4 ), vertex( 5 ), vertex( 6 ) } },
            { "parallel crossings along the border",
              0,
              3,
              { SurfacePath{ 0 },
                crossing( 2, 0 ),
                crossing( 0, 0 ),
                SurfacePath{ 3 } },
              { vertex( 0 ),
                snapped( 2, { 2, 0 } ),
                snapped( 1, { 0, 0 } ),
                vertex( 3 ) } },
            { "no crossing: the nearer vertex",
              4,
              5,
              { SurfacePath{ 4 }, crossing( 2, 0 ), SurfacePath{ 5 } },
              { vertex( 4 ), snapped( 1, { 2, 0 } ), vertex( 5 ) } },
            { "no crossing: a tie goes to the second vertex",
              4,
              5,
              { SurfacePath{ 4 }, crossing( 0, 0 ), SurfacePath{ 5 } },
              { vertex( 4 ), snapped( 1, { 0, 0 } ), vertex( 5 ) } },
            { "one edge seen from both triangles",
              0,
              6,
              { SurfacePath{ 0 },
                crossing( 0, 1 ),
                crossing( 3, 2 ),
                SurfacePath{ 6 } },
              { vertex( 0 ),
                { NO_ID, { 0, 1 }, POSITION::inside, { 1, 0.5 - 1e-7 } },
                vertex( 6 ) } },
            { "a path back to a vertex",
              0,
              7,
              { SurfacePath{ 0 },
                SurfacePath{ surface, { 1, 1 }, POSITION::vertex0 },
                crossing( 0, 1 ),
                crossing( 2, 1 ),
                SurfacePath{ 5 },
                SurfacePath{ 7 } },
              { vertex( 0 ), vertex( 5 ), vertex( 7 ) } },
            { "a path back to an edge",
              0,
              7,
              { SurfacePath{ 0 },
                crossing( 0, 1 ),
                crossing( 2, 1 ),
                crossing( 3, 2 ),
                SurfacePath{ 7 } },
              { vertex( 0 ),
                { NO_ID, { 3, 2 }, POSITION::inside, { 1, 1. / 3 } },
                vertex( 7 ) } },
        };
        for ( const auto& c : cases )
        {
            SCOPED_TRACE( c.name );
            check( surface,
                   quarn::determine_cuts( surface, c.begin, c.end, c.steps ),
                   c.records );
        }
        // A default step has neither vertex nor edge, so it is refused. The cast discards the
        // result, which the macro does not use.
        EXPECT_THROW( static_cast< void >( quarn::determine_cuts(
                        surface, 0, 7, { SurfacePath{ 0 }, SurfacePath{} } ) ),
                      quarn::KernovaException );
    }

    TEST( DetermineCuts, plane_crossings_3d )
    {
        const auto grid = quarn::modifier_testing::make_grid< 3 >( 3, 1 );
        const auto& surface = *grid.surface;
        // A plane away from the segment: the crossing is the plane's.
        const quarn::Plane plane{ quarn::Vector< 3 >{ { 1, 0, 0 } },
                                  quarn::modifier_testing::planar< 3 >( 0.25, 0 ) };
        // The edge { 1, 0 } runs along the segment itself, so only the plane x = 0.25 gives it a
        // definite point, (0.25, 0.25).
        const std::vector< SurfacePath > steps{ SurfacePath{ 0 },
                                                crossing( 1, 0 ),
                                                crossing( 0, 1 ),
                                                SurfacePath{ 5 } };
        // Four steps give three records: the crossing moved to vertex 5 comes first, and the
        // vertex step 5 merges into it, so the last record keeps the edge { 0, 1 }.
        const auto records =
          quarn::determine_cuts( surface, 0, 5, plane, steps );
        // The edge 1 -> 5 lies parallel to the plane and does not meet it:
        // it goes to the vertex nearer the segment.
        check( surface,
               records,
               { { 0, {}, POSITION::outside, { 0, 0 } },
                 { NO_ID, { 1, 0 }, POSITION::inside, { 0.25, 0.25 } },
                 { 5, { 0, 1 }, POSITION::inside, { 1, 1 } } } );
    }
} // namespace
