/*
 * Checks how paths are walked across a triangulated surface, where those paths are cut, and where
 * the new apex of a front macro edge is placed. Each test builds a mesh of known coordinates,
 * wraps it in a fixture, lays macro edges or paints triangles on it, and only then queries the
 * remesher, since the answers depend on that front state. The planar helpers are templates on the
 * dimension, so one expected result can serve the 2D and the 3D remesher. In 3D the remesher also
 * keeps the cutting plane of its latest path query, which the cut computation reads afterwards.
 * Expected values are small enough to be checked by hand from the coordinates.
 */
#include <cmath>
#include <common/cutter/testing/cut_surfaces.h>
#include <gtest/gtest.h>
#include <optional>
#include <simplex/frontal/propagate_along_plane.h>
#include <simplex/frontal/propagate_along_surface_macro_edge.h>
#include <simplex/frontal/testing/frontal_fixtures.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    namespace frontal = quarn::frontal_testing;

    /// Points and triangles of a planar surface.
    struct PropagationMesh
    {
        // The position in this list is the vertex index used by the triangles, the macro edge
        // chains and the expected paths.
        std::vector< std::array< double, 2 > > points;
        std::vector< std::array< index_t, 3 > > triangles;
    };

    // Triangle 0 lies below the diagonal 0 - 3 and triangle 1 above it. Edge e of a triangle
    // starts at its corner e, so the diagonal is edge 2 of triangle 0 (3 to 0) and edge 0 of
    // triangle 1 (0 to 3). The expected polygon edges further down rely on this corner order.
    const PropagationMesh PROPAGATION_SQUARE{
        { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }, { { 0, 1, 3 }, { 0, 3, 2 } }
    };

    /// make_grid(2, 2): vertex (i, j) is i + 3 j.
    PropagationMesh propagation_grid()
    {
        PropagationMesh mesh;
        for ( index_t j = 0; j <= 2; ++j )
        {
            for ( index_t i = 0; i <= 2; ++i )
            {
                mesh.points.push_back( { double( i ), double( j ) } );
            }
        }
        for ( index_t j = 0; j < 2; ++j )
        {
            for ( index_t i = 0; i < 2; ++i )
            {
                // The lower left corner of the cell; its upper right corner is v + 4, and the
                // diagonal joins the two. Cell (1, 0) has v = 1 and gives the triangles 1, 2, 5
                // and 1, 5, 4.
                const index_t v = i + 3 * j;
                mesh.triangles.push_back( { v, v + 1, v + 4 } );
                mesh.triangles.push_back( { v, v + 4, v + 3 } );
            }
        }
        return mesh;
    }

    /// A border dipping above the segment from 0 to 4 between them.
    const PropagationMesh PROPAGATION_NOTCH{
        { { 0, 0 }, { 1, -1 }, { 2, 0.5 }, { 3, -1 }, { 4, 0 }, { 4, 2 }, { 0, 2 } },
        { { 0, 1, 2 }, { 0, 2, 6 }, { 2, 5, 6 }, { 2, 3, 4 }, { 2, 4, 5 } }
    };

    template< index_t D >
    frontal::FrontalFixture< D > propagation_fixture( const PropagationMesh& mesh )
    {
        return frontal::FrontalFixture< D >{ quarn::modifier_testing::make_surface< D >(
          mesh.points, mesh.triangles ) };
    }

    // One path query on a mesh: the chains in macro_edges are laid first, in order, then the path
    // from begin to end is compared with steps.
    struct PropagationCase
    {
        std::string name;
        PropagationMesh mesh;
        std::vector< std::vector< index_t > > macro_edges;
        index_t begin;
        index_t end;
        /// Vertex of each step, NO_ID for an edge crossing; none: no path.
        std::optional< std::vector< index_t > > steps;
    };

    // The front is built on vertices 0 and 1 whatever begin and end are, so a mesh used here needs
    // at least these two vertices. In 3D the call also sets or clears the cutting plane that
    // find_cuts reads later.
    template< index_t D >
    std::optional< std::vector< quarn::SurfacePath > > propagation_path(
      frontal::FrontalFixture< D >& fixture,
      index_t begin,
      index_t end )
    {
        const frontal::MacroEdge< D > front{
            *fixture.remesher, 0, 1, frontal::BORDER_TYPE< D >::border
        };
        return fixture.remesher->propagate_along_path( front, begin, end );
    }

    template< index_t D >
    void check_propagation_paths()
    {
        // On the square, the way from 1 to 2 meets the diagonal at (0.5, 0.5), hence the single
        // NO_ID, and a macro edge 0 - 3 there stops it. On the grid, the way from 1 to 3 meets the
        // macro edge 4, 0, 3 between 4 and 0, follows it to 0 and reaches 3. On the notch, the
        // line y = 0 leaves the surface through the edge 1 - 2 at x = 5/3, and no macro edge is
        // there to follow.
        const std::vector< PropagationCase > cases{
            { "existing edge", PROPAGATION_SQUARE, {}, 0, 1,
              std::vector< index_t >{ 0, 1 } },
            { "across the diagonal", PROPAGATION_SQUARE, {}, 1, 2,
              std::vector< index_t >{ 1, NO_ID, 2 } },
            { "blocked by a macro edge between macro vertices",
              PROPAGATION_SQUARE, { { 0, 3 } }, 1, 2, std::nullopt },
            { "along a macro edge leading to the end", propagation_grid(),
              { { 4, 0, 3 } }, 1, 3, std::vector< index_t >{ 1, NO_ID, 0, 3 } },
            { "through a border edge without macro edge", PROPAGATION_NOTCH,
              {}, 0, 4, std::nullopt },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            // A new fixture for each case keeps the macro edges of one case from blocking the
            // paths of the next.
            auto fixture = propagation_fixture< D >( test.mesh );
            for ( const auto& chain : test.macro_edges )
            {
                fixture.lay( chain );
            }
            const auto path = propagation_path( fixture, test.begin, test.end );
            // This must abort on a mismatch, because the value of test.steps is read below
            // whenever a path exists.
            ASSERT_EQ( path.has_value(), test.steps.has_value() );
            if ( path )
            {
                std::vector< index_t > vertices;
                for ( const auto& step : path.value() )
                {
                    vertices.push_back( step.vertex );
                    if ( !step.is_vertex() )
                    {
                        // A crossing has to lie strictly between the ends of its edge; a path
                        // through an end must report that vertex instead.
                        EXPECT_EQ( step.position, quarn::POSITION::inside );
                    }
                }
                EXPECT_EQ( vertices, test.steps.value() );
            }
            // The query must leave the front consistent, also when it finds no path.
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        }
    }

    TEST( FrontalPropagation, paths_along_macro_edges )
    {
        check_propagation_paths< 2 >();
        check_propagation_paths< 3 >();
    }

    TEST( FrontalPropagation, leaving_a_macro_edge_needs_both_ends_ahead )
    {
        // From 0 (0, 0) up to 5 (0, 4): the macro edge 2, 1, 3, 4 bounds the
        // painted triangles 1 and 2 and crosses the way at 1 - 2 and again
        // at 3 - 4; the way leaves it at 3 - 4 only when 4 lies strictly
        // above 0.
        for ( const double height : { 0., 0.5 } )
        {
            SCOPED_TRACE( height );
            // The way is the line x = 0. It meets 1 - 2 at y = 1, and 3 - 4 at y = 2.25 for height
            // 0 or y = 2.375 for height 0.5. Only vertex 4 moves between the two runs, so the
            // crossing itself exists in both and the height of 4 alone decides the result.
            auto fixture = propagation_fixture< 3 >(
              { { { 0, 0 }, { 1, 1 }, { -1, 1 }, { 1, 3 }, { -3, height }, { 0, 4 } },
                { { 0, 1, 2 }, { 2, 1, 3 }, { 4, 2, 3 }, { 0, 2, 4 }, { 4, 3, 5 } } } );
            fixture.lay( { 2, 1, 3, 4 } );
            fixture.paint( { 1, 2 }, 0 );
            const auto path = propagation_path( fixture, 0, 5 );
            if ( height == 0 )
            {
                // Vertex 4 is level with the start here, not ahead of it, so the macro edge cannot
                // be left at 3 - 4 and no path remains.
                EXPECT_FALSE( path.has_value() );
                continue;
            }
            ASSERT_TRUE( path.has_value() );
            std::vector< index_t > vertices;
            for ( const auto& step : path.value() )
            {
                vertices.push_back( step.vertex );
            }
            // The path joins the macro edge at the crossing of 1 - 2, follows it through 1 and 3,
            // and leaves it at the crossing of 3 - 4, without a step inside the painted triangles.
            EXPECT_EQ( vertices,
                       ( std::vector< index_t >{ 0, NO_ID, 1, 3, NO_ID, 5 } ) );
            // The leaving step is given on triangle 4, the unpainted side of 3 - 4, where edge 0
            // runs from 4 to 3; it is not given on the painted triangle 2.
            EXPECT_EQ( path->at( 4 ).edge, ( PolygonEdge{ 4, 0 } ) );
            EXPECT_FALSE( path->at( 4 ).outgoing );
        }
    }

    TEST( FrontalPropagation, cut_points_of_a_path )
    {
        auto flat = propagation_fixture< 2 >( PROPAGATION_SQUARE );
        const auto path2 = propagation_path( flat, 1, 2 ).value();
        // There is one cut per step: the begin vertex, the crossing of the diagonal and the end
        // vertex. The crossing lies on the straight segment from 1 to 2, so no cut is far enough
        // from it to be refined.
        const auto cuts2 = flat.remesher->find_cuts( 1, 2, path2 );
        ASSERT_EQ( cuts2.size(), 3 );
        EXPECT_NEAR( cuts2[1].point.value( 0 ), 0.5, 1e-12 );
        EXPECT_NEAR( cuts2[1].point.value( 1 ), 0.5, 1e-12 );
        EXPECT_TRUE( flat.remesher->refined_cuts( 1, 2, cuts2, 1e-3 ).empty() );

        auto lifted = propagation_fixture< 3 >( PROPAGATION_SQUARE );
        // In 3D find_cuts needs the cutting plane of an earlier propagate_along_path on the same
        // remesher. None has run on this one yet, so reading the empty optional throws, although
        // path2 itself fits the mesh.
        EXPECT_THROW( (void) lifted.remesher->find_cuts( 1, 2, path2 ),
                      std::bad_optional_access );
        // Begin = end gives no cutting plane.
        EXPECT_FALSE( propagation_path( lifted, 1, 1 ).has_value() );
        EXPECT_FALSE( lifted.remesher->cutting_plane().has_value() );
        // This query has to come before find_cuts, since it is what stores the cutting plane.
        const auto path3 = propagation_path( lifted, 1, 2 ).value();
        ASSERT_TRUE( lifted.remesher->cutting_plane().has_value() );
        const auto cuts3 = lifted.remesher->find_cuts( 1, 2, path3 );
        ASSERT_EQ( cuts3.size(), 3 );
        EXPECT_NEAR( cuts3[1].point.value( 0 ), 0.5, 1e-12 );
        EXPECT_NEAR( cuts3[1].point.value( 1 ), 0.5, 1e-12 );
        EXPECT_TRUE( lifted.remesher->refined_cuts( 1, 2, cuts3, 1e-3 ).empty() );

        // Begin = end walks to a one-step path.
        const quarn::Plane plane{ quarn::Vector< 3 >{ { 1, 0, 0 } },
                                  quarn::Point< 3 >{} };
        // The walker gets its plane from the caller, so it can start where propagate_along_path
        // gives up for want of one. The plane x = 0 contains vertex 2, at (0, 1).
        const auto single =
          quarn::internal::PropagateAlongSurfaceMacroEdge3D{
            *lifted.remesher, 2, 2, plane
          }.along_segment();
        ASSERT_TRUE( single.has_value() );
        ASSERT_EQ( single->size(), 1 );
        EXPECT_EQ( single->front().vertex, 2 );
    }

    TEST( FrontalPropagation, refined_cuts_are_far_and_free )
    {
        // The cuts are written by hand and need not form a path the walk would return. Measured
        // from the segment 1 - 2, on the line x + y = 1, the inner ones lie about 0.35, 0.57 and
        // 0.71 away. A threshold of 0.1 therefore keeps the indices 1, 2 and 3, and a threshold of
        // 1 keeps none.
        auto fixture = propagation_fixture< 3 >( PROPAGATION_SQUARE );
        using Cut = quarn::GeometricSurfacePath< 3 >;
        const auto cut = []( const quarn::SurfacePath& step, double x, double y )
        {
            return Cut{ step, quarn::Point< 3 >{ { x, y, 0 } } };
        };
        const std::vector< Cut > cuts{
            cut( quarn::SurfacePath{ 1 }, 1, 0 ),
            cut( { PolygonEdge{ 0, 1 }, quarn::POSITION::inside, NO_ID, true },
                 1, 0.5 ),
            cut( { PolygonEdge{ 0, 2 }, quarn::POSITION::inside, NO_ID, true },
                 0.9, 0.9 ),
            cut( quarn::SurfacePath{ 3 }, 1, 1 ),
            cut( quarn::SurfacePath{ 2 }, 0, 1 ),
        };
        EXPECT_EQ( fixture.remesher->refined_cuts( 1, 2, cuts, 0.1 ),
                   ( std::vector< index_t >{ 1, 2, 3 } ) );
        EXPECT_EQ( fixture.remesher->refined_cuts( 1, 2, cuts, 1 ),
                   std::vector< index_t >{} );
        // The macro edge now covers the diagonal, which carries cut 2, so that cut is no longer
        // free and drops out. Cut 3 stays, although its vertex 3 is an end of the macro edge.
        fixture.lay( { 3, 0 } );
        EXPECT_EQ( fixture.remesher->refined_cuts( 1, 2, cuts, 0.1 ),
                   ( std::vector< index_t >{ 1, 3 } ) );
        auto flat = propagation_fixture< 2 >( PROPAGATION_SQUARE );
        // An empty list of cuts is valid input and gives an empty result.
        EXPECT_TRUE( flat.remesher->refined_cuts( 1, 2, {}, 0.1 ).empty() );
    }

    /// The front macro edge with the index of the queued one.
    template< index_t D >
    frontal::MacroEdge< D > apex_front( frontal::FrontalFixture< D >& fixture,
                                        index_t id )
    {
        // The front is rebuilt from the ends recorded for this index, so its direction is that of
        // the queued macro edge. The constructor takes no index, hence the assignment to id
        // afterwards; id must already exist, or at() throws.
        const auto ends = fixture.impl().macro_edge_ends.at( id );
        frontal::MacroEdge< D > front{ *fixture.remesher, ends.first,
                                       ends.second,
                                       frontal::BORDER_TYPE< D >::border };
        front.id = id;
        return front;
    }

    template< typename Front >
    auto apex_midpoint( const Front& front )
    {
        return ( front.point0 + front.point1 ) * 0.5;
    }

    // Only x and y are compared, so that the same expectation serves both dimensions.
    template< index_t D >
    void expect_apex_point( const quarn::Point< D >& point, double x, double y )
    {
        EXPECT_NEAR( point.value( 0 ), x, 1e-9 );
        EXPECT_NEAR( point.value( 1 ), y, 1e-9 );
    }

    /// Queues the four sides of a quadrilateral 0, 1, 3, 2 along its border.
    template< index_t D >
    index_t apex_queue_sides( frontal::FrontalFixture< D >& fixture )
    {
        // On a fresh fixture the indices follow the order of laying: bottom 0, right 1, top 2 and
        // left 3. The checks on the low rectangle use index 2 for the top side, so this order must
        // stay.
        const auto bottom = fixture.lay( { 0, 1 } );
        fixture.lay( { 1, 3 } );
        fixture.lay( { 3, 2 } );
        fixture.lay( { 2, 0 } );
        return bottom;
    }

    template< index_t D >
    void check_apex_on_squares()
    {
        // The height of an equilateral triangle on a side of length 1, about 0.866. All the fronts
        // measured against it run from (0, 0) to (1, 0), which puts the ideal apex at (0.5, h).
        const double h = std::sqrt( 3. ) / 2;
        {
            SCOPED_TRACE( "unit square" );
            auto fixture = propagation_fixture< D >( PROPAGATION_SQUARE );
            const auto front = apex_front( fixture, apex_queue_sides( fixture ) );
            EXPECT_NEAR( front.height, h, 1e-12 );
            const auto path = [&]
            {
                // Both branches describe the same walk, straight up from the middle of the front.
                // In 3D it is a plane whose normal runs along the front, in 2D a line
                // perpendicular to it.
                if constexpr ( D == 3 )
                {
                    return fixture.remesher->apex_path(
                      front, quarn::Plane{ quarn::Vector< 3 >{ front.point0,
                                                               front.point1 },
                                           apex_midpoint( front ) } );
                }
                else
                {
                    return fixture.remesher->apex_path(
                      front, quarn::InfiniteLine< 2 >{
                               quarn::perpendicular( quarn::Vector< 2 >{
                                 front.point1, front.point0 } ),
                               apex_midpoint( front ) } );
                }
            }();
            ASSERT_TRUE( path.has_value() );
            // The walk along x = 0.5 meets the bottom at y = 0, the diagonal at y = 0.5 and the
            // top at y = 1. The apex at y = 0.866 falls between the last two, so it belongs to
            // triangle 1 and touches no macro edge.
            ASSERT_EQ( path->size(), 3 );
            EXPECT_EQ( path->at( 0 ).edge, ( PolygonEdge{ 0, 0 } ) );
            EXPECT_EQ( path->at( 1 ).edge, ( PolygonEdge{ 0, 2 } ) );
            EXPECT_EQ( path->at( 2 ).edge, ( PolygonEdge{ 1, 1 } ) );
            const auto apex = fixture.remesher->compute_new_apex(
              front, apex_midpoint( front ) );
            ASSERT_TRUE( apex.has_value() );
            expect_apex_point< D >( apex->point, 0.5, h );
            EXPECT_EQ( apex->polygon, 1 );
            EXPECT_FALSE( apex->macro_edge.has_value() );
            EXPECT_NEAR( apex->distance, h, 1e-12 );
            EXPECT_NEAR( apex->start_distance, 0, 1e-12 );
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        }
        {
            SCOPED_TRACE( "low rectangle" );
            auto fixture = propagation_fixture< D >(
              { { { 0, 0 }, { 1, 0 }, { 0, 0.5 }, { 1, 0.5 } },
                { { 0, 1, 3 }, { 0, 3, 2 } } } );
            const auto front = apex_front( fixture, apex_queue_sides( fixture ) );
            const auto apex = fixture.remesher->compute_new_apex(
              front, apex_midpoint( front ) );
            ASSERT_TRUE( apex.has_value() );
            // The ideal height of 0.866 would leave this surface, which ends at y = 0.5. The apex
            // is held on the top side instead, and that macro edge is reported with it.
            expect_apex_point< D >( apex->point, 0.5, 0.5 );
            EXPECT_EQ( apex->macro_edge, std::optional< index_t >{ 2 } );
            EXPECT_NEAR( apex->distance, 0.5, 1e-12 );
            // With a second triangle entered, macro edge 2 has one on both sides and can no longer
            // take an apex. This writes directly into the front state, so it has to stay the last
            // step on this fixture.
            fixture.impl().macro_edge_triangles[2].second = 0;
            EXPECT_FALSE( fixture.remesher
                            ->compute_new_apex( front, apex_midpoint( front ) )
                            .has_value() );
        }
        {
            SCOPED_TRACE( "a vertex at the ideal apex" );
            // Vertex 4 lies only 5e-7 above the ideal apex, and the apex must move onto it exactly
            // rather than leave a tiny gap.
            auto fixture = propagation_fixture< D >(
              { { { 0, 0 }, { 1, 0 }, { 0, 2 }, { 1, 2 }, { 0.5, h + 5e-7 } },
                { { 0, 1, 4 }, { 1, 3, 4 }, { 4, 3, 2 }, { 0, 4, 2 } } } );
            const auto bottom = fixture.lay( { 0, 1 } );
            const auto front = apex_front( fixture, bottom );
            auto apex = fixture.remesher->compute_new_apex(
              front, apex_midpoint( front ) );
            ASSERT_TRUE( apex.has_value() );
            expect_apex_point< D >( apex->point, 0.5, h + 5e-7 );
            // NO_ID inside the optional differs from an empty optional: the apex sits on an
            // existing vertex, but no macro edge ends there yet. Once 1 - 4 is laid, the same
            // query returns the index of that side.
            EXPECT_EQ( apex->macro_edge, std::optional< index_t >{ NO_ID } );
            const auto side = fixture.lay( { 1, 4 } );
            apex = fixture.remesher->compute_new_apex(
              front, apex_midpoint( front ) );
            ASSERT_TRUE( apex.has_value() );
            EXPECT_EQ( apex->macro_edge, std::optional< index_t >{ side } );
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        }
        {
            SCOPED_TRACE( "a macro edge of a single macro vertex" );
            auto fixture = propagation_fixture< D >( PROPAGATION_SQUARE );
            // The chain closes on itself, so both ends of the front are vertex 0. Its length is
            // zero, it gives no direction to walk in, and no apex can result.
            const auto loop = fixture.lay( { 0, 1, 3, 2, 0 } );
            EXPECT_FALSE( fixture.remesher
                            ->compute_new_apex( apex_front( fixture, loop ),
                                                quarn::Point< D >{} )
                            .has_value() );
        }
    }

    TEST( FrontalApex, apex_of_border_macro_edges )
    {
        check_apex_on_squares< 2 >();
        check_apex_on_squares< 3 >();
    }

    TEST( FrontalApex, painted_triangle_beyond_the_first_crossing )
    {
        // The diagonal laid on triangle 0's side, triangle 1 painted: the
        // walk is the crossing of the diagonal alone.
        auto fixture = propagation_fixture< 3 >( PROPAGATION_SQUARE );
        const auto diagonal = fixture.lay( { 3, 0 } );
        fixture.paint( { 1 }, 0 );
        auto front = apex_front( fixture, diagonal );
        const quarn::Plane plane{ quarn::Vector< 3 >{ front.point0, front.point1 },
                                  apex_midpoint( front ) };
        const auto path = fixture.remesher->apex_path( front, plane );
        ASSERT_TRUE( path.has_value() );
        EXPECT_EQ( path->size(), 1 );
        EXPECT_FALSE( fixture.remesher->compute_new_apex( front, apex_midpoint( front ) )
                        .has_value() );
        // Another open macro edge along the diagonal takes the apex.
        const auto other = fixture.lay( { 0, 3 } );
        const auto apex =
          fixture.remesher->compute_new_apex( front, apex_midpoint( front ) );
        ASSERT_TRUE( apex.has_value() );
        EXPECT_EQ( apex->macro_edge, std::optional< index_t >{ other } );
        // The two macro edges run along the same diagonal in opposite directions, so the apex is
        // found at the front itself and the distance is zero.
        EXPECT_NEAR( apex->distance, 0, 1e-12 );
    }

    TEST( FrontalApex, cutting_plane_fallback_and_orientation )
    {
        // Triangle 0 faces up, triangle 1 down: vertex normals of 0 and 3
        // cancel.
        auto fixture = propagation_fixture< 3 >(
          { { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 2, 0 }, { 3, 0 }, { 2, 1 } },
            { { 0, 1, 2 }, { 3, 5, 4 } } } );
        frontal::MacroEdge< 3 > front{ *fixture.remesher, 0, 1,
                                       frontal::BORDER_TYPE< 3 >::border };
        const auto& remesher = *fixture.remesher;
        // Without an apex vertex the plane has only the vertex normals of 0 and 3 to rely on, and
        // their sum is zero, so there is none.
        EXPECT_FALSE( remesher.compute_plane( front, 0, 3 ).has_value() );
        // The triangle 0, 1, 2 now supplies a vertical normal. Together with the direction from 0
        // to 3, along x, it gives the plane y = 0; its normal may point either way, hence the
        // absolute value below.
        front.apex_vertex = 2;
        const auto plane = remesher.compute_plane( front, 0, 3 );
        ASSERT_TRUE( plane.has_value() );
        EXPECT_NEAR( std::abs( plane->normal().value( 1 ) ), 1, 1e-12 );
        EXPECT_NEAR( plane->plane_constant(), 0, 1e-12 );
        // Vertex 4 is on the line through 0 and 1, so the triangle 0, 1, 4 is flat and has no
        // normal to fall back on.
        front.apex_vertex = 4;
        EXPECT_FALSE( remesher.compute_plane( front, 0, 3 ).has_value() );

        using Apex3 = quarn::internal::FrontalRemesher3D::Apex;
        const Apex3 apex{ quarn::Point< 3 >{ { 0.5, 0.8, 0 } }, 0, 0.8, 0,
                          quarn::Point< 3 >{ { 0.5, 0, 0 } } };
        EXPECT_TRUE( remesher.is_triangle_orientation_ok( front, apex, 2 ) );
        // The only triangle lies below the front 0 - 1, while the apex is above it at y = 0.8. The
        // 3D check rejects this layout, and the 2D check further down accepts it.
        auto below = propagation_fixture< 3 >(
          { { { 0, 0 }, { 1, 0 }, { 0.5, -0.5 } }, { { 0, 2, 1 } } } );
        frontal::MacroEdge< 3 > under{ *below.remesher, 0, 1,
                                       frontal::BORDER_TYPE< 3 >::border };
        EXPECT_FALSE( below.remesher->is_triangle_orientation_ok( under, apex, 2 ) );
        auto flat = propagation_fixture< 2 >(
          { { { 0, 0 }, { 1, 0 }, { 0.5, -0.5 } }, { { 0, 2, 1 } } } );
        frontal::MacroEdge< 2 > flat_under{ *flat.remesher, 0, 1,
                                            frontal::BORDER_TYPE< 2 >::border };
        const quarn::internal::FrontalRemesher2D::Apex flat_apex{
            quarn::Point< 2 >{ { 0.5, 0.8 } }, 0, 0.8, 0, quarn::Point< 2 >{}
        };
        EXPECT_TRUE(
          flat.remesher->is_triangle_orientation_ok( flat_under, flat_apex, 2 ) );
    }

    TEST( FrontalApex, walk_around_a_closed_tube_is_bounded )
    {
        auto torus = quarn::cutter_testing::make_torus( 12, 8 );
        // The surface and its builder are moved into the fixture, so from here on they are reached
        // through the fixture only.
        frontal::FrontalFixture< 3 > fixture{ quarn::modifier_testing::SurfaceFixture< 3 >{
          std::move( torus.surface ), std::move( torus.builder ) } };
        const auto edge = fixture.lay( { 0, 1 } );
        const auto& surface = *fixture.surface;
        const quarn::Plane plane{
            quarn::Vector< 3 >{ surface.point( 0 ), surface.point( 1 ) },
            ( surface.point( 0 ) + surface.point( 1 ) ) * 0.5
        };
        const auto path = fixture.remesher->macro_edge_path( 0, 1, edge );
        const quarn::internal::PropagateAlongPlane walker{ *fixture.remesher,
                                                           plane };
        // The section of the tube is a closed ring without a border to end the walk, and one turn
        // is far shorter than 1e9. The walk must notice this and return nothing instead of
        // circling on; a distance of 0.5 is reached within the ring.
        EXPECT_FALSE( walker.along_plane( path, 1e9 ).has_value() );
        EXPECT_TRUE( walker.along_plane( path, 0.5 ).has_value() );
    }
} // namespace
