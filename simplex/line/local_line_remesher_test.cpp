/*
 * Checks LocalLineRemesher on polylines built in memory, with the tests run in both 2D and 3D.
 * make_curve turns coordinates into a mesh and its two extremities, place runs the remesher on it
 * under a constant metric, and expect_consistent_queues checks what has to hold for a result
 * whatever the input. The tests add their own expectations: exact points for a table of small
 * cases, messages for refused input, and counts, spacings or order for longer lines. The
 * remesher's points leave out the end of the line, so tests that need the last gap append it.
 */
#include <algorithm>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/mesh_library.h>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <simplex/line/local_line_remesher.h>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace local_line_remesher_test
{
    using XY = std::array< double, 2 >;

    // In 3D the third coordinate is left as the default constructor of Point sets it, so the same
    // table of plane coordinates serves both dimensions.
    template< quarn::index_t D >
    quarn::Point< D > point_of( const XY& xy )
    {
        quarn::Point< D > point;
        point.set_value( 0, xy[0] );
        point.set_value( 1, xy[1] );
        return point;
    }

    /// A polyline through the points, edge i joining vertex i to i + 1 (to
    /// 0 for the last edge of a closed one); edges listed in `reversed` are
    /// stored from i + 1 to i.
    struct Polyline
    {
        std::vector< XY > points;
        bool closed{ false };
        std::vector< quarn::index_t > reversed{};
    };

    // Owns the mesh to which a remesher keeps a reference, so a curve has to outlive the remesher
    // built on it.
    template< quarn::index_t D >
    struct Curve
    {
        std::unique_ptr< quarn::EdgedCurve< D > > mesh;
        quarn::EdgeVertex start;
        quarn::EdgeVertex end;
    };

    template< quarn::index_t D >
    Curve< D > make_curve( const Polyline& line )
    {
        quarn::KernovaMeshLibrary::initialize();
        Curve< D > curve{ quarn::EdgedCurve< D >::create(), {}, {} };
        auto builder = quarn::EdgedCurveBuilder< D >::create( *curve.mesh );
        for ( const auto& xy : line.points )
        {
            builder->create_point( point_of< D >( xy ) );
        }
        const auto nb = static_cast< quarn::index_t >( line.points.size() );
        // A closed line has one more edge than an open one, from the last vertex back to the
        // first.
        const auto nb_edges = line.closed ? nb : nb - 1;
        for ( quarn::index_t e = 0; e < nb_edges; e++ )
        {
            const bool reversed = std::find( line.reversed.begin(),
                                    line.reversed.end(), e )
                                  != line.reversed.end();
            // The modulo matters for the closing edge: with 3 points, edge 2 joins vertex 2 to (2
            // + 1) % 3 = 0.
            const auto next = ( e + 1 ) % nb;
            builder->create_edge( reversed ? next : e, reversed ? e : next );
        }
        const auto first_reversed = std::find( line.reversed.begin(),
                                      line.reversed.end(), 0u )
                                    != line.reversed.end();
        const auto last_reversed = std::find( line.reversed.begin(),
                                     line.reversed.end(), nb_edges - 1 )
                                   != line.reversed.end();
        // The walk enters edge 0 at vertex 0 of the line. Stored backwards, from 1 to 0, the edge
        // has that vertex in slot 1.
        curve.start = { 0, static_cast< quarn::local_index_t >(
                             first_reversed ? 1 : 0 ) };
        // The mirror case: the last vertex of the line is in slot 1 of the last edge, or in slot 0
        // when that edge is stored backwards.
        curve.end = { nb_edges - 1, static_cast< quarn::local_index_t >(
                                      last_reversed ? 0 : 1 ) };
        return curve;
    }

    // Not zero, so that output vertices differ from positions in the list of points: point 1
    // becomes vertex 7, point 2 vertex 8.
    constexpr quarn::index_t FIRST_OUTPUT = 7;

    template< quarn::index_t D >
    using Result = std::pair< std::vector< quarn::Point< D > >,
      quarn::internal::LineRemesherOutput< D > >;

    // The remesher refers to the metric, which lives as long as this call; the result is returned
    // by value and does not depend on it.
    template< quarn::index_t D >
    Result< D > place( const Curve< D >& curve,
                       double target,
                       quarn::index_t min_nb_vertices )
    {
        const quarn::ConstantMetric< D > metric{ target };
        quarn::internal::LocalLineRemesher< D > remesher{ metric, *curve.mesh,
            curve.start, curve.end, min_nb_vertices, FIRST_OUTPUT, {}, {} };
        return remesher.compute_line_points();
    }

    /// Every queued point lies on its edge, queues are ordered from the
    /// edge's vertex 0, and output vertex o stands for placed point o -
    /// FIRST_OUTPUT + 1, each exactly once.
    template< quarn::index_t D >
    void expect_consistent_queues( const quarn::EdgedCurve< D >& mesh,
                                   const Result< D >& result )
    {
        const auto& [points, output] = result;
        std::set< quarn::index_t > outputs;
        for ( const auto& [edge, queue] : output.edge_points )
        {
            const auto& origin = mesh.point( mesh.edge_vertices( edge )[0] );
            // Below any distance, so that a point right at the edge's vertex 0 passes the first
            // comparison.
            double previous{ -1 };
            for ( const auto& [point, vertex] : queue )
            {
                EXPECT_LT( quarn::point_segment_distance(
                             point, mesh.segment( edge ) ),
                  1e-9 );
                const auto distance =
                  quarn::point_point_distance( origin, point );
                EXPECT_GE( distance, previous ) << "edge " << edge;
                previous = distance;
                // These two bounds are assertions because k is used as an index below: a vertex
                // under FIRST_OUTPUT or past the last point must end the check before points is
                // read.
                ASSERT_GE( vertex, FIRST_OUTPUT );
                const auto k = vertex - FIRST_OUTPUT + 1;
                ASSERT_LT( k, points.size() );
                EXPECT_EQ( points[k], point );
                // insert reports whether the vertex is new, so a point queued on two edges, or
                // twice on one, fails here.
                EXPECT_TRUE( outputs.insert( vertex ).second );
            }
        }
        // The start has no output vertex and is in no queue, hence the one added. Together with
        // the uniqueness above, this shows that no other point is left out.
        EXPECT_EQ( outputs.size() + 1, points.size() );
    }

    struct PlacementCase
    {
        std::string name;
        Polyline line;
        double target;
        quarn::index_t min_nb_vertices;
        // The points in walk order from the start, without the end of the line.
        std::vector< XY > expected;
    };

    // Two rows traced. On the line of 2.5, the points at 1 and 2 leave 0.5, which is not below the
    // cut-off, so two steps and half a step are scaled by 2.5 / 3 into three equal edges. On the
    // four edges of 0.2, the walk at a metric of 1 places no point after the start, which with the
    // end makes two vertices for a minimum of 3, and the equal spacing of 0.4 takes over.
    std::vector< PlacementCase > placement_cases()
    {
        const double root3 = std::sqrt( 3. );
        std::vector< XY > sixteen;
        for ( quarn::index_t i = 0; i <= 16; i++ )
        {
            sixteen.push_back( { 0.125 * i, 0 } );
        }
        // Equal edges of `length` from 0, `nb` points.
        const auto spaced = []( double length, quarn::index_t nb )
        {
            std::vector< XY > points;
            for ( quarn::index_t i = 0; i < nb; i++ )
            {
                points.push_back( { length * i, 0 } );
            }
            return points;
        };
        // Positions 0 to 9: the tenth unit edge ends on the end of the line, which is not output.
        const auto units = spaced( 1, 10 );
        // Height of an equilateral triangle of side 0.3, so the three edges of the closed case are
        // equal.
        const double h = 0.3 * root3 / 2;
        // More rows traced. On the L, the sphere of radius 2 around (4, 0) meets the second edge
        // at height root3; the corner is 0.87 off that chord, far over the tolerance of 0.1, and
        // is kept. On the zigzag no vertex is 0.05 off the chord from 1 to 2, but the path between
        // them is about 4.2 long, over four times the chord, so the second scan keeps (1.1,
        // 0.001), from where the first scan keeps (1.9, 0.002).
        return {
            { "one edge of 10", { { { 0, 0 }, { 10, 0 } } }, 1, 3, units },
            { "leftover spread over the edges",
              { { { 0, 0 }, { 10.4, 0 } } }, 1, 3, spaced( 1.04, 10 ) },
            { "leftover over one and a half targets spread over the edges",
              { { { 0, 0 }, { 2.5, 0 } } }, 1, 3, spaced( 2.5 / 3, 3 ) },
            { "second edge stored against the walk, junction at a placed point",
              { { { 0, 0 }, { 4, 0 }, { 10, 0 } }, false, { 1 } }, 1, 3,
              units },
            { "collinear input vertex after the last point not kept",
              { { { 0, 0 }, { 2.7, 0 }, { 2.93, 0 } } }, 1, 3,
              spaced( 2.93 / 3, 3 ) },
            { "four short collinear edges spaced uniformly",
              { { { 0, 0 }, { 0.2, 0 }, { 0.4, 0 }, { 0.6, 0 }, { 0.8, 0 } } },
              1, 3, { { 0, 0 }, { 0.4, 0 } } },
            { "bend of a short line kept by the closing scan",
              { { { 0, 0 }, { 0.4, 0 }, { 0.4, 0.4 } } }, 1, 3,
              { { 0, 0 }, { 0.4, 0 } } },
            { "collinear junction after a long edge not kept",
              { { { 0, 0 }, { 8.5, 0 }, { 9.5, 0 } } }, 1, 3,
              spaced( 0.95, 10 ) },
            { "uniform pass on a short edge", { { { 0, 0 }, { 0.6, 0 } } }, 1,
              3, { { 0, 0 }, { 0.3, 0 } } },
            { "closed triangle kept whole",
              { { { 0, 0 }, { 0.3, 0 }, { 0.15, h } }, true }, 1, 4,
              { { 0, 0 }, { 0.3, 0 }, { 0.15, h } } },
            { "corner of an L",
              { { { 0, 0 }, { 5, 0 }, { 5, 4 + root3 } } }, 2, 3,
              { { 0, 0 }, { 2, 0 }, { 4, 0 }, { 5, 0 }, { 5, root3 },
                { 5, 2 + root3 } } },
            { "point within the tolerance of a bend put onto it",
              { { { 0, 0 }, { 2.01, 0 }, { 2.01, 2 } } }, 1, 3,
              { { 0, 0 }, { 1, 0 }, { 2.01, 0 }, { 2.01, 1 } } },
            { "sixteen collinear edges of 0.125", { sixteen }, 1, 3,
              { { 0, 0 }, { 1, 0 } } },
            { "zigzag within the tolerance kept by the second scan",
              { { { 0, 0 }, { 1.9, 0 }, { 1.1, 0.001 }, { 1.9, 0.002 },
                  { 1.1, 0.003 }, { 3, 0.004 } } },
              1, 3,
              { { 0, 0 }, { 1, 0 }, { 1.1, 0.001 }, { 1.9, 0.002 },
                { 1.99999396675183, 0.00347368103513254 } } },
            { "minimum 2 never spaces uniformly",
              { { { 0, 0 }, { 0.6, 0 } } }, 1, 2, { { 0, 0 } } },
        };
    }

    template< typename T >
    class LocalLineRemesherTest : public ::testing::Test
    {
    };
    using LocalLineRemesherDimensions =
      ::testing::Types< std::integral_constant< quarn::index_t, 2 >,
        std::integral_constant< quarn::index_t, 3 > >;
    // A typed suite is parameterised by types, so the dimension travels as an integral_constant
    // and the tests read it back through TypeParam::value.
    TYPED_TEST_SUITE( LocalLineRemesherTest, LocalLineRemesherDimensions );

    template< quarn::index_t D >
    void expect_failure( const Curve< D >& curve,
                         double target,
                         quarn::index_t min_nb_vertices,
                         const std::string& message )
    {
        try
        {
            (void) place( curve, target, min_nb_vertices );
            // Reached when place returns normally. An exception of another type is not caught here
            // and fails the test through the framework.
            ADD_FAILURE() << "no exception, expected " << message;
        }
        catch ( const quarn::KernovaException& error )
        {
            // A substring is searched, so callers may give the part of the message that tells one
            // refusal from another.
            EXPECT_NE( std::string{ error.what() }.find( message ),
              std::string::npos )
              << error.what();
        }
    }

    TYPED_TEST( LocalLineRemesherTest, PlacesPointsOfEveryCase )
    {
        constexpr auto D = TypeParam::value;
        for ( const auto& row : placement_cases() )
        {
            SCOPED_TRACE( row.name );
            const auto curve = make_curve< D >( row.line );
            const auto result =
              place( curve, row.target, row.min_nb_vertices );
            const auto& points = result.first;
            // An assertion, since the loop below indexes expected with positions of points.
            ASSERT_EQ( points.size(), row.expected.size() );
            for ( std::size_t p = 0; p < points.size(); p++ )
            {
                EXPECT_LT( quarn::point_point_distance(
                             points[p], point_of< D >( row.expected[p] ) ),
                  1e-9 )
                  << "point " << p;
            }
            expect_consistent_queues( *curve.mesh, result );
        }
    }

    TYPED_TEST( LocalLineRemesherTest, RefusesWhatItCannotPlace )
    {
        constexpr auto D = TypeParam::value;
        const auto straight = make_curve< D >( { { { 0, 0 }, { 10, 0 } } } );
        const std::string invalid = "Invalid metric value: ";
        // NaN fails any ordering comparison, so this case checks that the metric test is written
        // to refuse it.
        expect_failure( straight, std::numeric_limits< double >::quiet_NaN(),
          3, invalid );
        // The bound itself is refused, as the metric has to be strictly greater.
        expect_failure( straight, 1e-6, 3, invalid );
        expect_failure( straight, 0, 3, invalid );
        expect_failure( straight, -1, 3, invalid );
        // Two vertices at one place: the walk makes no step, two vertices are below the minimum of
        // 3, and the equal spacing then finds a length of zero.
        expect_failure( make_curve< D >( { { { 1, 1 }, { 1, 1 } } } ), 1, 3,
          "[LocalLineRemesher] Found a Line of null length" );
        // A closed line given an end the walk never meets.
        auto closed =
          make_curve< D >( { { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } },
            true } );
        // Walking forward, the far vertices met are in slot 1, so slot 0 of edge 1 does not match
        // although it is a valid edge vertex of the mesh.
        closed.end = { 1, 0 };
        expect_failure( closed, 10, 4, "End of line not reached" );
        // The four edges are numbered 0 to 3, so 4 is the first number out of range.
        closed.end = { 4, 0 };
        expect_failure( closed, 10, 4, "is not in the line mesh" );
        closed.end = { 3, 1 };
        // The end is valid again, which leaves the slot of the start, 2, as the reason for the
        // refusal.
        closed.start = { 0, 2 };
        expect_failure( closed, 10, 4, "is not in the line mesh" );

        // A vertex with three edges on the way.
        auto branched = make_curve< D >(
          { { { 0, 0 }, { 1, 0 }, { 2, 0 } } } );
        {
            auto builder =
              quarn::EdgedCurveBuilder< D >::create( *branched.mesh );
            // The added edge takes a new number, so the extremities stored in branched still
            // denote the same places; vertex 1 now has three edges.
            const auto tip = builder->create_point( point_of< D >( { 1, 1 } ) );
            builder->create_edge( 1, tip );
        }
        expect_failure( branched, 10, 3,
          "[LocalLineRemesher::compute_line_points] Vertex should have two "
          "edges around" );
    }

    TYPED_TEST( LocalLineRemesherTest, DenseZigzagFromAPoolTask )
    {
        constexpr auto D = TypeParam::value;
        // add_feature_vertices spends one round per vertex it keeps, so this input drives tens of
        // thousands of rounds in a single call. Written as a recursion, it would go as deep.
        constexpr quarn::index_t NB_EDGES = 100000;
        Polyline zigzag;
        for ( quarn::index_t i = 0; i <= NB_EDGES; i++ )
        {
            // Edges of about 0.2 going up and down while x advances by 1e-5. The whole line is 1
            // wide, less than the target of 2, so no step is made and the points after the start
            // come from the closing scan.
            zigzag.points.push_back( { i * 1e-5, i % 2 == 0 ? 0. : 0.2 } );
        }
        const auto curve = make_curve< D >( zigzag );
        std::optional< Result< D > > result;
        quarn::async::run_group( [&]( quarn::async::TaskGroup& group ) {
            group.spawn( [&] { result.emplace( place( curve, 2, 3 ) ); } );
        } );
        // The task writes through a reference to result, which is read once run_group has
        // returned.
        ASSERT_TRUE( result.has_value() );
        // Most vertices leave the chord by more than 5% of the target.
        EXPECT_GT( result->first.size(), NB_EDGES / 2 );
        expect_consistent_queues( *curve.mesh, *result );
    }

    TYPED_TEST( LocalLineRemesherTest, StepsFromEveryKeptBend )
    {
        constexpr auto D = TypeParam::value;
        // A quarter circle of radius 0.3 in 100 edges (turns of 0.9
        // degrees), every vertex a kept bend, at a target of ten edges: the
        // output is the input, with no walk point beside a kept vertex.
        Polyline line;
        constexpr quarn::index_t nb_edges = 100;
        for ( quarn::index_t v = 0; v <= nb_edges; v++ )
        {
            const auto angle = 0.5 * M_PI * v / nb_edges;
            line.points.push_back( { 0.3 * std::cos( angle ), 0.3 * std::sin( angle ) } );
        }
        const auto curve = make_curve< D >( line );
        // At this target 5% is 0.0025, while an arc of radius 0.3 leaves a chord of 0.05 by about
        // 0.05 * 0.05 / (8 * 0.3) = 0.001. Without the flags its vertices would be within the
        // tolerance.
        const quarn::ConstantMetric< D > metric{ 0.05 };
        quarn::internal::LocalLineRemesher< D > remesher{ metric, *curve.mesh,
            curve.start, curve.end, 3, FIRST_OUTPUT, {}, {} };
        // One flag per mesh vertex, which on an open line is one more than its edges.
        remesher.keep_bends_at( std::vector< bool >( nb_edges + 1, true ) );
        const auto result = remesher.compute_line_points();
        expect_consistent_queues( *curve.mesh, result );
        const auto& points = result.first;
        // The input has 101 vertices, and the last one is the end, which is not output.
        EXPECT_EQ( points.size(), nb_edges );
        const auto input_edge = curve.mesh->edge_length( 0 );
        for ( std::size_t p = 1; p < points.size(); p++ )
        {
            // A walk point squeezed in beside a kept vertex would show up as a gap shorter than an
            // input edge; the margin of 1% absorbs rounding.
            EXPECT_GT( quarn::point_point_distance( points[p - 1], points[p] ),
                       0.99 * input_edge )
              << "point " << p;
        }
    }

    TYPED_TEST( LocalLineRemesherTest, KeepsNoInputVertexBesideAWalkPointOfASampledCurve )
    {
        constexpr auto D = TypeParam::value;
        // An arc of radius 20 in edges of 2.1 (turns of 6 degrees) at a
        // target of 1: each second step stops 0.1 short of an input vertex,
        // which leaves the next chord by far less than 5% of the target.
        Polyline line;
        constexpr quarn::index_t nb_edges = 12;
        for ( quarn::index_t v = 0; v <= nb_edges; v++ )
        {
            // A chord of length 2.1 on a circle of radius 20 spans an angle of 2 * asin( 2.1 / 40
            // ), about 0.105 rad.
            const auto angle = 2 * std::asin( 2.1 / 40 ) * v;
            line.points.push_back( { 20 * std::sin( angle ), 20 - 20 * std::cos( angle ) } );
        }
        const auto curve = make_curve< D >( line );
        const auto result = place( curve, 1, 3 );
        expect_consistent_queues( *curve.mesh, result );
        auto points = result.first;
        // Appended so that the last gap is checked like the others.
        points.push_back( point_of< D >( line.points.back() ) );
        for ( std::size_t p = 1; p < points.size(); p++ )
        {
            // A vertex kept right after a walk point would leave a gap of about 0.1, far below
            // this bound.
            EXPECT_GT( quarn::point_point_distance( points[p - 1], points[p] ), 0.5 )
              << "point " << p;
        }
    }

    TYPED_TEST( LocalLineRemesherTest, SpacesStraightLinesEvenly )
    {
        constexpr auto D = TypeParam::value;
        struct Straight
        {
            double target;
            /// Length over the target.
            double ratio;
            /// Collinear input vertices, as fractions of the length.
            std::vector< double > cuts;
        };
        // The ratios lie on both sides of a half, 2.49 against 2.51 for instance, because half a
        // target is where the number of edges changes. Some cuts are close to an extremity or to
        // each other, to show that collinear vertices do not disturb the spacing.
        const std::vector< Straight > straights{ { 1, 1.6, {} },
            { 0.3, 2.49, { 0.5 } }, { 0.05, 2.51, { 0.1, 0.97 } },
            { 0.7, 3.3, { 0.33, 0.34, 0.99 } }, { 0.02, 7.7, { 0.9 } },
            { 1, 10.4, { 0.25, 0.5, 0.75 } }, { 0.011, 17.5, { 0.001 } },
            { 0.9, 31.2, { 0.6, 0.61, 0.62, 0.63 } } };
        for ( const auto& straight : straights )
        {
            SCOPED_TRACE( straight.ratio );
            const auto length = straight.ratio * straight.target;
            Polyline line;
            line.points.push_back( { 0, 0 } );
            for ( const auto cut : straight.cuts )
            {
                // The direction (0.6, 0.8) has length 1, so a cut times the length is the distance
                // from the start.
                line.points.push_back( { 0.6 * cut * length, 0.8 * cut * length } );
            }
            line.points.push_back( { 0.6 * length, 0.8 * length } );
            const auto curve = make_curve< D >( line );
            const auto result = place( curve, straight.target, 3 );
            expect_consistent_queues( *curve.mesh, result );
            const auto& points = result.first;
            const auto nb_edges = static_cast< double >( points.size() );
            // The points without the end are as many as the edges. A leftover of at least half a
            // target gets its own edge and a smaller one is shared out, which amounts to rounding:
            // 2.49 gives 2 edges, 2.51 gives 3 and 17.5 gives 18.
            EXPECT_EQ( nb_edges, std::round( straight.ratio ) );
            const auto spacing = length / nb_edges;
            for ( std::size_t p = 0; p < points.size(); p++ )
            {
                // Distances are measured from the start rather than between neighbours, so an
                // error in the spacing adds up along the line instead of hiding in a single gap.
                EXPECT_NEAR( quarn::point_point_distance(
                               points[p], points.front() ),
                  spacing * static_cast< double >( p ), 1e-9 * length )
                  << "point " << p;
            }
        }
    }

    TYPED_TEST( LocalLineRemesherTest, LengthensTheEdgesAtItsExtremitiesAsAsked )
    {
        constexpr auto D = TypeParam::value;
        const auto curve = make_curve< D >( { { { 0, 0 }, { 10.4, 0 } } } );
        const quarn::ConstantMetric< D > metric{ 1 };
        struct Factors
        {
            double start;
            double end;
        };
        // For factors 1.25 and 1, the first walk stops at 9.25 after nine steps and leaves 1.15.
        // The scale becomes 10.4 / (9.25 + 1) = 1.0146, so the first edge is about 1.268 and the
        // others about 1.0146.
        for ( const auto factors : { Factors{ 1.25, 1 }, Factors{ 1, 1.25 },
                Factors{ 1.25, 1.25 }, Factors{ 1.5, 1.1 } } )
        {
            SCOPED_TRACE( factors.start );
            SCOPED_TRACE( factors.end );
            quarn::internal::LocalLineRemesher< D > remesher{ metric,
                *curve.mesh, curve.start, curve.end, 3, FIRST_OUTPUT, {}, {} };
            remesher.set_extremity_factors( factors.start, factors.end );
            const auto result = remesher.compute_line_points();
            expect_consistent_queues( *curve.mesh, result );
            auto points = result.first;
            points.push_back( point_of< D >( { 10.4, 0 } ) );
            // Ten edges whatever the factors. It is an assertion because the checks below index
            // points up to 10.
            ASSERT_EQ( points.size(), 11 );
            const auto spacing =
              quarn::point_point_distance( points[1], points[2] );
            EXPECT_NEAR( quarn::point_point_distance( points[0], points[1] ),
              factors.start * spacing, 0.01 * spacing );
            // Runs over the edges from point 2 to point 9. The edge before them gave the spacing,
            // and the first and last ones carry the factors.
            for ( std::size_t p = 2; p + 2 < points.size(); p++ )
            {
                EXPECT_NEAR( quarn::point_point_distance( points[p], points[p + 1] ),
                  spacing, 1e-9 ) << "edge " << p;
            }
            // Held to 1% rather than to rounding, because the remesher stops walking again once
            // the last gap is within 0.01 of its factor.
            EXPECT_NEAR( quarn::point_point_distance( points[9], points[10] ),
              factors.end * spacing, 0.01 * spacing );
        }
        quarn::internal::LocalLineRemesher< D > remesher{ metric, *curve.mesh,
            curve.start, curve.end, 3, FIRST_OUTPUT, {}, {} };
        // One factor below the range, one above it, and a NaN, which has to be refused although it
        // is neither.
        for ( const auto factors : { Factors{ 0.9, 1 }, Factors{ 1, 1.6 },
                Factors{ std::numeric_limits< double >::quiet_NaN(), 1 } } )
        {
            EXPECT_THROW( remesher.set_extremity_factors( factors.start, factors.end ),
              quarn::KernovaException );
        }
    }

    /// Arc length at which the point first lies on the polyline.
    template< quarn::index_t D >
    double arc_length_of( const quarn::EdgedCurve< D >& mesh,
                          const quarn::Point< D >& point )
    {
        double arc{ 0 };
        for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
        {
            const auto segment = mesh.segment( e );
            // At a vertex shared by two edges the earlier one answers, and the distance along it
            // gives the same arc length as the later one would.
            if ( quarn::point_segment_distance( point, segment ) <= 1e-9 )
            {
                // Counting from slot 0 supposes edges stored in the direction of the line, which
                // holds for the polylines given to this function.
                return arc
                       + quarn::point_point_distance(
                         mesh.point( mesh.edge_vertices( e )[0] ), point );
            }
            arc += mesh.edge_length( e );
        }
        ADD_FAILURE() << "point off the line";
        return arc;
    }

    TYPED_TEST( LocalLineRemesherTest, RandomSmoothPolylines )
    {
        constexpr auto D = TypeParam::value;
        // A fixed seed, so a failing round can be run again and found by the number in its trace.
        std::mt19937 random{ 105 };
        std::uniform_real_distribution< double > unit{ 0, 1 };
        for ( quarn::index_t round = 0; round < 30; round++ )
        {
            SCOPED_TRACE( round );
            Polyline line;
            // Between 2 and 201 vertices, so lines of a single edge may occur as well.
            const auto nb = 2 + static_cast< quarn::index_t >( 200 * unit( random ) );
            const auto amplitude = 2 * unit( random );
            const auto frequency = 0.2 + 2 * unit( random );
            double x{ 0 };
            for ( quarn::index_t i = 0; i < nb; i++ )
            {
                line.points.push_back(
                  { x, amplitude * std::sin( frequency * x ) } );
                // x grows by at least 0.01 per vertex, so the line does not cross itself and a
                // point on it has one arc length.
                x += 0.01 + 0.2 * unit( random );
            }
            const auto curve = make_curve< D >( line );
            const auto target = 0.05 + 2 * unit( random );
            const auto result = place( curve, target, 3 );
            expect_consistent_queues( *curve.mesh, result );
            double previous{ -1 };
            for ( const auto& point : result.first )
            {
                const auto arc = arc_length_of( *curve.mesh, point );
                // Strictly greater, so both a step backwards and a repeated point fail; starting
                // from -1 lets the first point, at arc length 0, pass.
                EXPECT_GT( arc, previous );
                previous = arc;
            }
        }
    }
} // namespace local_line_remesher_test
