#include <algorithm>
#include <cmath>
#include <common/cutter/surface_cut_path.h>
#include <common/cutter/surface_cut_points.h>
#include <common/cutter/surface_path.h>
#include <common/cutter/testing/cut_surfaces.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/vector.h>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <simplex/frontal/testing/frontal_fixtures.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    namespace frontal = quarn::frontal_testing;

    template< index_t D >
    using CasesImpl = frontal::RemesherImpl< D >;

    /// The queued macro edge from `from` to `to`, taken out of the queue.
    template< index_t D >
    frontal::MacroEdge< D > cases_take( CasesImpl< D >& impl, index_t from, index_t to )
    {
        std::vector< frontal::MacroEdge< D > > others;
        std::optional< frontal::MacroEdge< D > > found;
        while ( !impl.queue.empty() )
        {
            auto edge = impl.queue.top();
            impl.queue.pop();
            if ( !found && edge.vertex0 == from && edge.vertex1 == to )
            {
                found = edge;
            }
            else
            {
                others.push_back( edge );
            }
        }
        for ( auto& edge : others )
        {
            impl.queue.push( edge );
        }
        EXPECT_TRUE( found ) << "no queued macro edge " << from << " -> " << to;
        return found.value();
    }

    /// The triangle of the surface (read in its plane z = 0) holding (x, y).
    template< index_t D >
    index_t cases_triangle_at( const quarn::TriangulatedSurface< D >& surface,
                               double x,
                               double y )
    {
        for ( index_t t = 0; t < surface.nb_polygons(); ++t )
        {
            const auto vertices = surface.polygon_vertices( t );
            bool inside = true;
            for ( index_t c = 0; c < 3; ++c )
            {
                const auto& p = surface.point( vertices[c] );
                const auto& q = surface.point( vertices[( c + 1 ) % 3] );
                const auto cross = ( q.value( 0 ) - p.value( 0 ) ) * ( y - p.value( 1 ) ) -
                                   ( q.value( 1 ) - p.value( 1 ) ) * ( x - p.value( 0 ) );
                inside = inside && cross > 0;
            }
            if ( inside )
            {
                return t;
            }
        }
        return NO_ID;
    }

    /// Whether some edge list of the background holds the index.
    template< typename Impl >
    bool cases_is_laid( const Impl& impl, index_t macro_edge )
    {
        for ( index_t t = 0; t < impl.background.nb_polygons(); ++t )
        {
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                for ( const auto id : impl.macro_edges( { t, e } ) )
                {
                    if ( id == macro_edge )
                    {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    /// Alters the cut points of every path, and lets the refining hook
    /// reject chosen crossings and record the distances it is given.
    template< index_t D >
    class CasesCutHooks : public frontal::Remesher< D >
    {
        using Base = frontal::Remesher< D >;

    public:
        using Base::Base;

        std::vector< quarn::GeometricSurfacePath< D > > find_cuts(
          index_t a,
          index_t b,
          absl::Span< const quarn::SurfacePath > path ) const override
        {
            if ( forced_cuts )
            {
                return forced_cuts.value();
            }
            auto cuts = Base::find_cuts( a, b, path );
            if ( alter_cuts )
            {
                alter_cuts( cuts );
            }
            return cuts;
        }

        std::vector< index_t > refined_cuts(
          index_t a,
          index_t b,
          absl::Span< const quarn::GeometricSurfacePath< D > > cuts,
          double distance ) const override
        {
            distances.push_back( distance );
            if ( distances.size() > nb_rejecting_calls )
            {
                return Base::refined_cuts( a, b, cuts, distance );
            }
            std::vector< index_t > result;
            for ( index_t c = 1; c + 1 < cuts.size(); ++c )
            {
                if ( cuts[c].is_vertex() ? reject_vertices : reject_edges )
                {
                    result.push_back( c );
                }
            }
            return result;
        }

        std::optional< std::vector< quarn::SurfacePath > > propagate_along_path(
          const typename Base::MacroEdge& edge,
          index_t a,
          index_t b ) const override
        {
            if ( forced_cuts )
            {
                return std::vector< quarn::SurfacePath >{ quarn::SurfacePath{ a },
                                                          quarn::SurfacePath{ b } };
            }
            return Base::propagate_along_path( edge, a, b );
        }

        std::optional< typename Base::Apex > compute_new_apex(
          const typename Base::MacroEdge& edge,
          const quarn::Point< D >& origin ) override
        {
            auto apex = Base::compute_new_apex( edge, origin );
            apexes.push_back( { origin, edge.height, apex } );
            return apex;
        }

        struct ApexCall
        {
            quarn::Point< D > origin;
            double height;
            std::optional< typename Base::Apex > apex;
        };
        std::vector< ApexCall > apexes;
        std::function< void( std::vector< quarn::GeometricSurfacePath< D > >& ) >
          alter_cuts;
        std::optional< std::vector< quarn::GeometricSurfacePath< D > > > forced_cuts;
        bool reject_vertices{ false };
        bool reject_edges{ false };
        std::size_t nb_rejecting_calls{ std::numeric_limits< std::size_t >::max() };
        mutable std::vector< double > distances;
    };

    template< index_t D >
    using CasesHooked = CasesCutHooks< D >;

    /// A remesher with cut hooks over a surface, its modifier and a metric.
    template< index_t D >
    struct CasesHookedFixture
    {
        /// Takes the surface and builder of a fixture mesh.
        template< typename Mesh >
        CasesHookedFixture( Mesh&& mesh,
                            double target,
                            std::vector< index_t > locked_vertices )
          : surface( std::move( mesh.surface ) )
          , builder( std::move( mesh.builder ) )
          , modifier( *surface, *builder )
          , metric( target )
          , locked( std::move( locked_vertices ) )
          , remesher( *surface, *builder, modifier, metric, locked )
        {
        }

        CasesImpl< D >& impl() { return remesher.impl(); }

        std::unique_ptr< quarn::TriangulatedSurface< D > > surface;
        std::unique_ptr< quarn::TriangulatedSurfaceBuilder< D > > builder;
        quarn::TriangulatedSurfaceEpsilonModifier< D > modifier;
        quarn::ConstantMetric< D > metric;
        std::vector< index_t > locked;
        CasesHooked< D > remesher;
    };

    TEST( FrontalCutCases, failed_cuts )
    {
        {
            SCOPED_TRACE( "a refused 2D split" );
            // The 4 x 4 grid, vertex (i, j) = i + 5 j: the straight path
            // from 0 to 23 = (3, 4) holds seven records; the fifth is moved
            // past the end of its edge, so that its split is refused.
            CasesHookedFixture< 2 > fixture{
                quarn::cutter_testing::make_cut_grid< 2 >( 4, 4, 0, 0 ), 1, {}
            };
            auto& impl = fixture.impl();
            impl.initialize_attributes();
            const auto path =
              quarn::SurfaceSegmentFinder2D{ *fixture.surface, 0, 23 }.find_path();
            const auto cuts = quarn::determine_cuts( *fixture.surface, 0, 23, path );
            ASSERT_EQ( cuts.size(), 7 );
            ASSERT_FALSE( cuts[2].is_vertex() );
            // A macro edge along the side of a split triangle that the path
            // does not cross: its list must follow the splits.
            const auto sorted_ends = [&fixture]( const PolygonEdge& edge )
            {
                auto ends = fixture.surface->polygon_edge_vertices( edge );
                std::sort( ends.begin(), ends.end() );
                return ends;
            };
            const auto split_triangle = cuts[2].edge.polygon_id;
            std::optional< PolygonEdge > side;
            for ( const auto& candidate :
                  { fixture.surface->next_polygon_edge( cuts[2].edge ),
                    fixture.surface->previous_polygon_edge( cuts[2].edge ) } )
            {
                if ( std::none_of( cuts.begin(), cuts.end(),
                                   [&]( const auto& cut ) {
                                       return !cut.is_vertex() &&
                                              sorted_ends( cut.edge ) ==
                                                sorted_ends( candidate );
                                   } ) )
                {
                    side = candidate;
                }
            }
            ASSERT_TRUE( side );
            const auto crossed = fixture.surface->polygon_edge_vertices( side.value() );
            const auto laid = impl.add_queue_element(
              crossed[0], crossed[1], 0, frontal::BORDER_TYPE< 2 >::internal );
            impl.add_macro_edge_info( side.value(), laid );
            fixture.remesher.alter_cuts =
              [&fixture]( std::vector< quarn::GeometricSurfacePath< 2 > >& altered )
            {
                const auto ends =
                  fixture.surface->polygon_edge_vertices( altered[4].edge );
                altered[4].point = fixture.surface->point( ends[1] ) * 2. -
                                   fixture.surface->point( ends[0] );
            };
            const frontal::MacroEdge< 2 > front{ fixture.remesher, 0, 1,
                                                 frontal::BORDER_TYPE< 2 >::internal };
            typename CasesImpl< 2 >::ImproveCheck check{ front.point0 };
            const auto nb_vertices = fixture.surface->nb_vertices();
            const auto id = impl.nb_macro_edges();
            EXPECT_FALSE(
              impl.find_or_create_macro_edge( 0, 23, id, 0.05, check, front ) );
            // The kept splits stay (four new vertices), the new index is on
            // no list, and the crossed macro edge walks through its split.
            EXPECT_EQ( fixture.surface->nb_vertices(), nb_vertices + 4 );
            EXPECT_FALSE( cases_is_laid( impl, id ) );
            EXPECT_FALSE( fixture.modifier.is_triangle_active( split_triangle ) );
            EXPECT_EQ( impl.macro_edge_path( crossed[0], crossed[1], laid ).size(), 1 );
            EXPECT_TRUE( impl.is_macro_vertex( crossed[0] ) );
            EXPECT_FALSE( impl.is_macro_vertex( nb_vertices ) );
            EXPECT_TRUE( frontal::check_front_invariants( fixture.remesher ) );
        }
        {
            SCOPED_TRACE( "a short edge the cut did not make" );
            // A strip pinched between vertices 1 and 5, 1e-7 apart (two
            // locked line vertices, say): the cut from 4 across the middle
            // of 0 -> 5 to 1 leaves their edge as it was, and the macro edge
            // is laid with both kept.
            CasesHookedFixture< 3 > fixture{
                quarn::modifier_testing::make_surface< 3 >(
                  { { 0, 0 },
                    { 1, 0.5 - 5e-8 },
                    { 2, 0 },
                    { 3, 0 },
                    { 0, 1 },
                    { 1, 0.5 + 5e-8 },
                    { 2, 1 },
                    { 3, 1 } },
                  { { 0, 1, 5 }, { 0, 5, 4 }, { 1, 2, 6 }, { 1, 6, 5 }, { 2, 3, 7 }, { 2, 7, 6 } } ),
                1, {}
            };
            auto& impl = fixture.impl();
            impl.initialize_attributes();
            const auto& surface = *fixture.surface;
            fixture.remesher.forced_cuts = std::vector< quarn::GeometricSurfacePath< 3 > >{
                { quarn::SurfacePath{ 4 }, surface.point( 4 ) },
                { { { 1, 0 }, quarn::POSITION::inside, NO_ID, true },
                  ( surface.point( 0 ) + surface.point( 5 ) ) * 0.5 },
                { quarn::SurfacePath{ 1 }, surface.point( 1 ) }
            };
            const frontal::MacroEdge< 3 > front{ fixture.remesher, 0, 2,
                                                 frontal::BORDER_TYPE< 3 >::internal };
            typename CasesImpl< 3 >::ImproveCheck check{ front.point0 };
            const auto id = impl.nb_macro_edges();
            EXPECT_TRUE( impl.find_or_create_macro_edge( 4, 1, id, 0.05, check, front ) );
            EXPECT_TRUE( cases_is_laid( impl, id ) );
            EXPECT_TRUE( surface.polygon_edge_from_vertices( 1, 5 ) ||
                         surface.polygon_edge_from_vertices( 5, 1 ) );
        }
    }

    /// One request of improved apexes on the 3 x 3 grid in 3D (vertex
    /// (i, j) = i + 4 j): the path from 3 = (3, 0) to 12 = (0, 3) crosses
    /// the diagonals at (2.5, 0.5), (1.5, 1.5) and (0.5, 2.5) and the
    /// vertices 6 = (2, 1) and 9 = (1, 2); the front runs from (3, 0) to
    /// (3, 3).
    struct CasesImprovedApex
    {
        std::string name;
        bool reject_vertices;
        bool reject_edges;
        double min_distance;
        double check_distance;
        /// NO_ID: nothing proposed; NO_ID - 1: a new vertex.
        index_t vertex;
        double x;
        double y;
    };

    TEST( FrontalCutCases, improved_apexes )
    {
        const auto infinite = std::numeric_limits< double >::max();
        const index_t inserted = NO_ID - 1;
        const std::vector< CasesImprovedApex > cases{
            { "tie: the earlier", true, false, 0.05, infinite, 6, 2, 1 },
            { "near a front end", true, false, 1.5, infinite, 9, 1, 2 },
            { "edge crossing inserted", false, true, 0.05, infinite, inserted, 1.5, 1.5 },
            { "none nearer the check point", true, true, 0.05, 1.1, NO_ID, 0, 0 },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            CasesHookedFixture< 3 > fixture{
                quarn::modifier_testing::make_grid< 3 >( 3, 3 ), 1, {}
            };
            auto& impl = fixture.impl();
            impl.initialize_attributes();
            fixture.remesher.reject_vertices = test.reject_vertices;
            fixture.remesher.reject_edges = test.reject_edges;
            const frontal::MacroEdge< 3 > front{ fixture.remesher, 3, 15,
                                                 frontal::BORDER_TYPE< 3 >::internal };
            typename CasesImpl< 3 >::ImproveCheck check{
                ( front.point0 + front.point1 ) * 0.5, test.check_distance
            };
            const auto nb_vertices = fixture.surface->nb_vertices();
            const auto nb_polygons = fixture.surface->nb_polygons();
            const auto side = impl.find_or_create_macro_edge(
              3, 12, 0, test.min_distance, check, front );
            if ( test.vertex == NO_ID )
            {
                EXPECT_FALSE( side );
                EXPECT_EQ( check.distance, test.check_distance );
                EXPECT_EQ( fixture.surface->nb_polygons(), nb_polygons );
                continue;
            }
            ASSERT_TRUE( side );
            ASSERT_TRUE( side->is_vertex );
            const auto expected = quarn::modifier_testing::planar< 3 >( test.x, test.y );
            EXPECT_TRUE( fixture.surface->point( side->vertex ).inexact_equal( expected ) );
            EXPECT_EQ( side->vertex == nb_vertices, test.vertex == inserted );
            EXPECT_EQ( fixture.surface->nb_vertices(),
                       nb_vertices + ( test.vertex == inserted ? 1 : 0 ) );
            if ( test.vertex != inserted )
            {
                EXPECT_EQ( side->vertex, test.vertex );
            }
            EXPECT_NEAR( check.distance,
                         quarn::point_point_distance( expected, check.point ), 1e-12 );
            // The same request again: the chosen point is not strictly
            // nearer the check point any more.
            if ( test.vertex != inserted )
            {
                const auto distance = check.distance;
                const auto again = impl.find_or_create_macro_edge(
                  3, 12, 0, test.min_distance, check, front );
                EXPECT_TRUE( !again || again->vertex != side->vertex );
                EXPECT_LE( check.distance, distance );
            }
        }
    }

    /// The 4 x 2 grid bent into a roof along x = 2 (z = 0.6 x up to the
    /// ridge, vertex (i, j) = i + 5 j). The plane path from 0 = (0, 0, 0)
    /// to 14 = (4, 2, 0) runs over the roof in the plane y = x / 2: it
    /// crosses the edges x = 1 and x = 3 at (1, 0.5, 0.6) and (3, 1.5, 0.6)
    /// and passes the ridge vertex 7 = (2, 1, 1.2), 1.2 above the chord.
    frontal::FrontalFixture< 3 > cases_roof_strip()
    {
        auto mesh = quarn::modifier_testing::make_grid< 3 >( 4, 2 );
        for ( index_t v = 0; v < mesh.surface->nb_vertices(); ++v )
        {
            const auto& point = mesh.surface->point( v );
            const auto x = point.value( 0 );
            mesh.builder->set_point(
              v,
              quarn::Point< 3 >{
                { x, point.value( 1 ), 0.6 * std::min( x, 4 - x ) } } );
        }
        return frontal::FrontalFixture< 3 >{ std::move( mesh ) };
    }

    struct CasesRoofApex
    {
        std::string name;
        /// The front macro edge runs from this vertex to 4 = (4, 0, 0).
        index_t front_start;
        double min_distance;
        double check_distance;
        enum struct Outcome
        {
            ridge_vertex,
            inserted,
            none,
            cut
        } outcome;
    };

    TEST( FrontalCutCases, improved_apexes_on_a_roof )
    {
        // The real rejection step: a crossing at min_distance or farther
        // from the chord is rejected, and the best rejected one is proposed.
        using Outcome = CasesRoofApex::Outcome;
        const auto infinite = std::numeric_limits< double >::max();
        const std::vector< CasesRoofApex > cases{
            { "the ridge vertex, nearest the chord's midpoint",
              0,
              0.05,
              infinite,
              Outcome::ridge_vertex },
            { "the ridge vertex not nearer the check point: an edge crossing "
              "inserted",
              0,
              0.05,
              1.4,
              Outcome::inserted },
            { "nothing nearer the check point", 0, 0.05, 1.0, Outcome::none },
            { "the ridge vertex alone rejected, near the front's start 2",
              2,
              1.1,
              infinite,
              Outcome::none },
            { "nothing rejected: the path is cut",
              0,
              1.3,
              infinite,
              Outcome::cut },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            auto fixture = cases_roof_strip();
            auto& impl = fixture.impl();
            const frontal::MacroEdge< 3 > front{
                *fixture.remesher,
                test.front_start,
                4,
                frontal::BORDER_TYPE< 3 >::internal
            };
            const quarn::Point< 3 > check_point{ { 2, 0, 0 } };
            typename CasesImpl< 3 >::ImproveCheck check{ check_point,
                                                         test.check_distance };
            const auto nb_vertices = fixture.surface->nb_vertices();
            const auto nb_polygons = fixture.surface->nb_polygons();
            const auto id = impl.nb_macro_edges();
            const auto side = impl.find_or_create_macro_edge(
              0, 14, id, test.min_distance, check, front );
            if ( test.outcome == Outcome::cut )
            {
                // Laid, queued only once its triangle is built.
                EXPECT_TRUE( cases_is_laid( impl, id ) );
            }
            else
            {
                EXPECT_TRUE(
                  frontal::check_front_invariants( *fixture.remesher ) );
            }
            switch ( test.outcome )
            {
                case Outcome::none:
                    EXPECT_FALSE( side );
                    EXPECT_EQ( check.distance, test.check_distance );
                    EXPECT_EQ( fixture.surface->nb_polygons(), nb_polygons );
                    continue;
                case Outcome::cut:
                    ASSERT_TRUE( side );
                    EXPECT_FALSE( side->is_vertex );
                    EXPECT_TRUE( side->created );
                    EXPECT_EQ( fixture.surface->nb_vertices(),
                               nb_vertices + 2 );
                    EXPECT_EQ( check.distance, test.check_distance );
                    continue;
                default:
                    break;
            }
            ASSERT_TRUE( side );
            ASSERT_TRUE( side->is_vertex );
            const auto ridge = test.outcome == Outcome::ridge_vertex;
            const quarn::Point< 3 > expected =
              ridge ? quarn::Point< 3 >{ { 2, 1, 1.2 } }
                    : quarn::Point< 3 >{ { 1, 0.5, 0.6 } };
            EXPECT_TRUE( fixture.surface->point( side->vertex )
                           .inexact_equal( expected ) );
            EXPECT_EQ( side->vertex, ridge ? 7 : nb_vertices );
            EXPECT_EQ( fixture.surface->nb_vertices(),
                       nb_vertices + ( ridge ? 0 : 1 ) );
            EXPECT_NEAR( check.distance,
                         quarn::point_point_distance( expected, check_point ),
                         1e-12 );
        }
    }

    TEST( FrontalMacroTriangleCases, restart_on_a_met_vertex )
    {
        // 3 x 3 grid in 3D, corners locked, metric 3; the bottom macro edge
        // 0 -> 3 with the apex 10 = (2, 2): the first cut, along the
        // diagonal through 5 = (1, 1), has 5 rejected once, so 5 is
        // proposed and the triangle is retried with it at 0.05 x target.
        CasesHookedFixture< 3 > fixture{
            quarn::modifier_testing::make_grid< 3 >( 3, 3 ), 3, { 0, 3, 12, 15 }
        };
        auto& impl = fixture.impl();
        impl.prepare_background_surface();
        impl.initialize_attributes();
        impl.initialize_queue();
        auto edge = cases_take< 3 >( impl, 0, 3 );
        fixture.remesher.reject_vertices = true;
        fixture.remesher.nb_rejecting_calls = 1;
        edge.apex_vertex = 10;
        typename CasesImpl< 3 >::ImproveCheck check{ ( edge.point0 + edge.point1 ) * 0.5 };
        EXPECT_TRUE( impl.process_macro_triangle( edge, 0.3, check ) );
        EXPECT_EQ( edge.apex_vertex, 5 );
        ASSERT_GE( fixture.remesher.distances.size(), 2 );
        EXPECT_EQ( fixture.remesher.distances.front(), 0.3 );
        for ( std::size_t d = 1; d < fixture.remesher.distances.size(); ++d )
        {
            EXPECT_DOUBLE_EQ( fixture.remesher.distances[d], 0.05 * 3 );
        }
        ASSERT_EQ( fixture.remesher.remeshed().nb_polygons(), 1 );
        EXPECT_EQ( fixture.remesher.remeshed().polygon_vertex( { 0, 2 } ),
                   impl.vertex_info->value( 5 ) );
        EXPECT_TRUE( frontal::check_front_invariants( fixture.remesher ) );
    }

    template< index_t D >
    void check_rectangle_retry()
    {
        // Corners locked, metric 2: the bottom macro edge's apex lands on
        // the top macro edge 0.1 away, under a tenth of the height sqrt(3);
        // the height becomes 0.05 and the apex is searched again from the
        // point under the midpoint.
        CasesHookedFixture< D > fixture{
            quarn::modifier_testing::make_surface< D >(
              { { 0, 0 }, { 2, 0 }, { 2, 0.1 }, { 0, 0.1 } }, { { 0, 1, 2 }, { 0, 2, 3 } } ),
            2, { 0, 1, 2, 3 }
        };
        auto& impl = fixture.impl();
        impl.prepare_background_surface();
        impl.initialize_attributes();
        impl.initialize_queue();
        const auto top = cases_take< D >( impl, 2, 3 );
        impl.queue.push( top );
        auto edge = cases_take< D >( impl, 0, 1 );
        static_cast< void >( impl.process_queue_element( edge ) );
        const auto& calls = fixture.remesher.apexes;
        ASSERT_EQ( calls.size(), 2 );
        EXPECT_NEAR( calls[0].height, std::sqrt( 3. ), 1e-12 );
        ASSERT_TRUE( calls[0].apex );
        EXPECT_EQ( calls[0].apex->macro_edge, top.id );
        EXPECT_NEAR( calls[0].apex->distance, 0.1, 1e-12 );
        const auto below = quarn::modifier_testing::planar< D >( 1, 0 );
        EXPECT_TRUE( calls[1].origin.inexact_equal( below ) );
        EXPECT_NEAR( calls[1].height, 0.05, 1e-12 );
        ASSERT_TRUE( calls[1].apex );
        EXPECT_FALSE( calls[1].apex->macro_edge );
        EXPECT_TRUE( calls[1].apex->point.inexact_equal(
          quarn::modifier_testing::planar< D >( 1, 0.05 ) ) );
        EXPECT_TRUE( frontal::check_front_invariants( fixture.remesher ) );
    }

    TEST( FrontalApexCases, rectangle_apex_retry )
    {
        check_rectangle_retry< 2 >();
        check_rectangle_retry< 3 >();
    }

    /// A macro triangle on the bottom macro edge 0 -> 2 of the 2 x 2 grid
    /// (vertex (i, j) = i + 3 j) with the apex 7 = (1, 2), whose region
    /// holds the locked centre 4 = (1, 1): a corner twice the target or
    /// farther from the apex shows sides enclosing no small disc, and the
    /// apex is refused, leaving the front as it was.
    struct CasesInnerCorner
    {
        std::string name;
        double target;
        index_t retries_made;
        bool built;
    };

    template< index_t D >
    void check_inner_corners()
    {
        const std::vector< CasesInnerCorner > cases{
            { "the inner corner is tried", 2, 0, true },
            { "past the nesting bound", 2, 32, false },
            { "corner too far away", 0.5, 0, false },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            frontal::FrontalFixture< D > fixture{
                quarn::modifier_testing::make_grid< D >( 2, 2 ), 2, { 0, 2, 6, 8, 4 }, false
            };
            auto& impl = fixture.impl();
            impl.prepare_background_surface();
            impl.initialize_attributes();
            impl.initialize_queue();
            auto edge = cases_take< D >( impl, 0, 2 );
            edge.apex_vertex = 7;
            edge.target = test.target;
            impl.nb_macro_triangle_retries = test.retries_made;
            typename CasesImpl< D >::ImproveCheck check{ ( edge.point0 + edge.point1 ) *
                                                         0.5 };
            const auto first_new = impl.nb_macro_edges();
            EXPECT_EQ( impl.process_macro_triangle( edge, 0.1, check ), test.built );
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
            if ( test.built )
            {
                EXPECT_EQ( edge.apex_vertex, 4 );
                ASSERT_EQ( fixture.remesher->remeshed().nb_polygons(), 1 );
                EXPECT_EQ( impl.macro_edge_triangles[edge.id].second, 0 );
            }
            else
            {
                EXPECT_EQ( fixture.remesher->remeshed().nb_polygons(), 0 );
                EXPECT_EQ( impl.macro_edge_triangles[edge.id].second, NO_ID );
                EXPECT_EQ( impl.nb_macro_edges(), first_new );
                EXPECT_FALSE( cases_is_laid( impl, first_new ) );
                EXPECT_FALSE( cases_is_laid( impl, first_new + 1 ) );
            }
        }
    }

    TEST( FrontalMacroTriangleCases, inner_corners_and_the_nesting_bound )
    {
        check_inner_corners< 2 >();
        check_inner_corners< 3 >();
    }

    template< index_t D >
    void check_second_side_failing()
    {
        // The 2 x 2 grid, corners locked; bottom macro edge 0 -> 2 with the
        // apex 8: the first side is cut along the diagonal, the second would
        // close the right macro edge 2 -> 8, closed already.
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_grid< D >( 2, 2 ), 2, { 0, 2, 6, 8 }, false
        };
        auto& impl = fixture.impl();
        impl.prepare_background_surface();
        impl.initialize_attributes();
        impl.initialize_queue();
        const auto right = cases_take< D >( impl, 2, 8 );
        auto edge = cases_take< D >( impl, 0, 2 );
        edge.apex_vertex = 8;
        impl.macro_edge_triangles[right.id].second = 0;
        typename CasesImpl< D >::ImproveCheck check{ ( edge.point0 + edge.point1 ) * 0.5 };
        const auto first_new = impl.nb_macro_edges();
        EXPECT_FALSE( impl.process_macro_triangle( edge, 0.1, check ) );
        impl.macro_edge_triangles[right.id].second = NO_ID;
        EXPECT_FALSE( cases_is_laid( impl, first_new ) );
        EXPECT_EQ( impl.nb_macro_edges(), first_new );
        EXPECT_EQ( fixture.remesher->remeshed().nb_polygons(), 0 );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
    }

    TEST( FrontalMacroTriangleCases, second_side_failing_removes_the_first )
    {
        check_second_side_failing< 2 >();
        check_second_side_failing< 3 >();
    }

    template< index_t D >
    void check_insert_point()
    {
        // An apex 1e-7 above the bottom edge 0 -> 1 of the unit square's
        // triangle 0: that edge is split unless a macro edge runs along it.
        for ( const bool laid : { false, true } )
        {
            SCOPED_TRACE( laid ? "edge on a macro edge" : "free edge" );
            frontal::FrontalFixture< D > fixture{
                quarn::modifier_testing::make_grid< D >( 1, 1 )
            };
            auto& impl = fixture.impl();
            if ( laid )
            {
                fixture.lay( { 0, 1 } );
            }
            const auto point = quarn::modifier_testing::planar< D >( 0.5, 1e-7 );
            const typename frontal::Remesher< D >::Apex apex{
                point, cases_triangle_at( *fixture.surface, 0.5, 1e-7 ), 0.5, 0, point
            };
            const auto vertex = impl.insert_point( apex );
            EXPECT_EQ( vertex, 4 );
            EXPECT_EQ( fixture.surface->polygon_edge_from_vertices( 0, 1 ).has_value(),
                       laid );
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        }
    }

    TEST( FrontalApexCases, insert_point_never_splits_a_macro_edge )
    {
        check_insert_point< 2 >();
        check_insert_point< 3 >();
    }

    /// The 2 x 2 grid (vertex (i, j) = i + 3 j) with vertex 1 moved up to
    /// (1.2, 0.95), under the front macro edge 4 = (1, 1) -> 5 = (2, 1);
    /// vertex 1 is a macro vertex near the apex (1.5, 1.8): the triangle
    /// (4, 5, 1) is flipped against the ideal one and the apex is inserted
    /// instead. In 3D the candidate is skipped; in 2D its sides are cut, but
    /// the triangle, turning clockwise, is refused before it is built.
    template< index_t D >
    void check_flipped_candidate()
    {
        SCOPED_TRACE( D );
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_surface< D >( { { 0, 0 },
                                                          { 1.2, 0.95 },
                                                          { 2, 0 },
                                                          { 0, 1 },
                                                          { 1, 1 },
                                                          { 2, 1 },
                                                          { 0, 2 },
                                                          { 1, 2 },
                                                          { 2, 2 } },
                                                        { { 0, 1, 4 },
                                                          { 0, 4, 3 },
                                                          { 1, 2, 5 },
                                                          { 1, 5, 4 },
                                                          { 3, 4, 7 },
                                                          { 3, 7, 6 },
                                                          { 4, 5, 8 },
                                                          { 4, 8, 7 } } )
        };
        auto& impl = fixture.impl();
        // Laid on the built side, below the front, with no output triangle
        // there.
        const auto id = impl.add_queue_element(
          4, 5, NO_ID, frontal::BORDER_TYPE< D >::border );
        impl.update_macro_edge( fixture.chain_edges( { 5, 4 } ), id );
        impl.add_remeshed_point( 1, false );
        auto edge = cases_take< D >( impl, 4, 5 );
        const auto point = quarn::modifier_testing::planar< D >( 1.5, 1.8 );
        const typename frontal::Remesher< D >::Apex apex{
            point,
            cases_triangle_at( *fixture.surface, 1.5, 1.8 ),
            0.8,
            0,
            ( edge.point0 + edge.point1 ) * 0.5
        };
        ASSERT_EQ( impl.close_points( edge, apex ).size(), 1 );
        const auto nb_vertices = fixture.surface->nb_vertices();
        EXPECT_TRUE( impl.process_point( edge, apex ) );
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
        EXPECT_EQ( edge.apex_vertex, nb_vertices );
        EXPECT_TRUE(
          fixture.surface->point( edge.apex_vertex ).inexact_equal( point ) );
    }

    TEST( FrontalApexCases, flipped_candidate_never_built )
    {
        check_flipped_candidate< 2 >();
        check_flipped_candidate< 3 >();
    }

    /// The 2 x 2 grid (vertex (i, j) = i + 3 j) with a macro edge under the
    /// front 4 = (1, 1) -> 5 = (2, 1). An apex at (1.5, 2 - 1e-7), 1e-7
    /// from the top border, would make a vertex the border's tolerance
    /// cannot tell from the border, off it, its triangles free to turn over
    /// across it: no vertex is made there.
    template< index_t D >
    void check_apex_on_border()
    {
        SCOPED_TRACE( D );
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_grid< D >( 2, 2 )
        };
        auto& impl = fixture.impl();
        const auto id = impl.add_queue_element(
          4, 5, NO_ID, frontal::BORDER_TYPE< D >::border );
        impl.update_macro_edge( fixture.chain_edges( { 5, 4 } ), id );
        auto edge = cases_take< D >( impl, 4, 5 );
        const typename frontal::Remesher< D >::Apex apex{
            quarn::modifier_testing::planar< D >( 1.5, 2 - 1e-7 ),
            cases_triangle_at( *fixture.surface, 1.5, 2 - 1e-7 ),
            0.8,
            0,
            ( edge.point0 + edge.point1 ) * 0.5
        };
        static_cast< void >( impl.process_point( edge, apex ) );
        for ( index_t v = 0; v < fixture.surface->nb_vertices(); ++v )
        {
            EXPECT_FALSE( fixture.surface->point( v ).inexact_equal( apex.point ) );
        }
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher ) );
    }

    TEST( FrontalApexCases, apex_within_tolerance_of_the_border_refused )
    {
        check_apex_on_border< 2 >();
        check_apex_on_border< 3 >();
    }

    template< index_t D >
    void check_close_points()
    {
        // The 3 x 3 grid with every vertex locked, metric 2; the front
        // macro edge 5 = (1, 1) -> 6 = (2, 1), its apex (1.5, 1 + height)
        // on the top row.
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_grid< D >( 3, 3 ), 2,
            { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, false
        };
        auto& impl = fixture.impl();
        impl.prepare_background_surface();
        impl.initialize_attributes();
        impl.initialize_queue();
        fixture.lay( { 5, 6 }, 0 );
        const auto edge = cases_take< D >( impl, 5, 6 );
        const auto point = quarn::modifier_testing::planar< D >( 1.5, 1 + edge.height );
        const typename frontal::Remesher< D >::Apex apex{
            point, cases_triangle_at( *fixture.surface, 1.5, 1 + edge.height ), edge.height, 0,
            ( edge.point0 + edge.point1 ) * 0.5
        };
        const auto candidates = impl.close_points( edge, apex );
        std::vector< index_t > vertices;
        for ( std::size_t c = 0; c < candidates.size(); ++c )
        {
            const auto& candidate = candidates[c];
            EXPECT_NE( candidate.vertex, 5 );
            EXPECT_NE( candidate.vertex, 6 );
            if ( c > 0 )
            {
                EXPECT_FALSE( candidate < candidates[c - 1] );
                EXPECT_NE( candidate.vertex, candidates[c - 1].vertex );
            }
            vertices.push_back( candidate.vertex );
        }
        std::sort( vertices.begin(), vertices.end() );
        vertices.erase( std::unique( vertices.begin(), vertices.end() ), vertices.end() );
        // Near the sides: 9 and 10; near the apex: 13 and 14; at the ends of
        // the top macro edges near the apex: 12 and 15.
        EXPECT_EQ( vertices, ( std::vector< index_t >{ 9, 10, 12, 13, 14, 15 } ) );
    }

    TEST( FrontalApexCases, close_points_of_an_apex )
    {
        check_close_points< 2 >();
        check_close_points< 3 >();
    }

    /// The front macro edge 1 = (0, 0) -> 2 = (1, 0) on a nearly straight
    /// front that goes on behind its start to the macro vertex 0 =
    /// (-0.25, 0.05), 0.26 from it: vertex 0 is within the reach of the side
    /// from the apex to vertex 1, but only through that side's end, and the
    /// triangle (1, 2, 0) would have an angle of 2.3 degrees. The macro
    /// vertex 3 = (0.1, 0.35), beside that side, stays a candidate.
    template< index_t D >
    void check_close_points_behind_the_edge()
    {
        SCOPED_TRACE( D );
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_surface< D >(
              { { -0.25, 0.05 }, { 0, 0 }, { 1, 0 }, { 0.1, 0.35 },
                { 0.5, 1.6 }, { -0.5, 1 }, { 1.5, 1 } },
              { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 6, 4 }, { 2, 4, 3 },
                { 3, 4, 5 }, { 0, 3, 5 } } )
        };
        auto& impl = fixture.impl();
        const auto id = impl.add_queue_element(
          1, 2, NO_ID, frontal::BORDER_TYPE< D >::border );
        impl.update_macro_edge( fixture.chain_edges( { 1, 2 } ), id );
        impl.add_remeshed_point( 0, false );
        impl.add_remeshed_point( 3, false );
        const auto edge = cases_take< D >( impl, 1, 2 );
        const auto height = std::sqrt( 3. ) / 2;
        const typename frontal::Remesher< D >::Apex apex{
            quarn::modifier_testing::planar< D >( 0.5, height ),
            cases_triangle_at( *fixture.surface, 0.5, height ), height, 0,
            ( edge.point0 + edge.point1 ) * 0.5
        };
        std::vector< index_t > vertices;
        for ( const auto& candidate : impl.close_points( edge, apex ) )
        {
            vertices.push_back( candidate.vertex );
        }
        EXPECT_EQ( vertices, std::vector< index_t >{ 3 } );
    }

    TEST( FrontalApexCases, close_points_leave_out_vertices_behind_the_edge )
    {
        check_close_points_behind_the_edge< 2 >();
        check_close_points_behind_the_edge< 3 >();
    }
    /// Smallest angle in degrees of the remeshed triangles holding `vertex`
    /// (output index), and how many they are.
    template< index_t D >
    std::pair< double, index_t > cases_angles_at(
      const quarn::TriangulatedSurface< D >& mesh,
      index_t vertex )
    {
        double smallest = 180;
        index_t nb = 0;
        for ( index_t t = 0; t < mesh.nb_polygons(); ++t )
        {
            const auto vertices = mesh.polygon_vertices( t );
            if ( std::find( vertices.begin(), vertices.end(), vertex ) ==
                 vertices.end() )
            {
                continue;
            }
            ++nb;
            for ( index_t c = 0; c < 3; ++c )
            {
                const auto& a = mesh.point( vertices[c] );
                const quarn::Vector< D > ab{ a, mesh.point( vertices[( c + 1 ) % 3] ) };
                const quarn::Vector< D > ac{ a, mesh.point( vertices[( c + 2 ) % 3] ) };
                const auto cosine = ab.dot( ac ) / ( ab.length() * ac.length() );
                smallest = std::min( smallest, std::acos( std::clamp( cosine, -1., 1. ) ) *
                                                 180 / std::numbers::pi );
            }
        }
        return { smallest, nb };
    }

    template< index_t D >
    void check_sharp_front_corner()
    {
        // A wedge of 18.19 degrees at vertex 0, its border locked: 1, 2, 3
        // on one side at 0.536, 1.536 and 2.536 from the corner, 5 and 4 on
        // the other at 0.946 and 1.946, metric 1. One triangle closes the
        // corner (its side 1-5, 0.47 long, the shortest), so no triangle at
        // the corner is sharper than the corner itself.
        const double angle = 18.19 * std::numbers::pi / 180;
        const auto on_second = [angle]( double distance ) -> std::array< double, 2 > {
            return { distance * std::cos( angle ), distance * std::sin( angle ) };
        };
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_surface< D >(
              { { 0, 0 }, { 0.536, 0 }, { 1.536, 0 }, { 2.536, 0 },
                on_second( 1.946 ), on_second( 0.946 ) },
              { { 0, 1, 5 }, { 1, 2, 5 }, { 5, 2, 4 }, { 2, 3, 4 } } ),
            1, { 0, 1, 2, 3, 4, 5 }, false
        };
        const auto result = fixture.remesher->remesh();
        index_t corner = NO_ID;
        for ( index_t v = 0; v < result.mapping.size(); ++v )
        {
            if ( result.mapping[v].vertex == fixture.modifier->updated_vertex( 0 ) )
            {
                corner = v;
            }
        }
        ASSERT_NE( corner, NO_ID );
        const auto [smallest, nb] = cases_angles_at( *result.remeshed, corner );
        EXPECT_EQ( nb, 1 );
        EXPECT_NEAR( smallest, 18.19, 1e-6 );
    }

    TEST( FrontalApexCases, sharp_front_corner_closed_with_one_triangle )
    {
        check_sharp_front_corner< 2 >();
        check_sharp_front_corner< 3 >();
    }
} // namespace
