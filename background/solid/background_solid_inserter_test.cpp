/*
 * Tests the insertion of points, scalar isovalues, curves and surfaces into a tetrahedral
 * background solid, through a fixture's public inserter or directly through Impl. Typical tests
 * build a small grid of cubes, insert an element, then compare the records left on vertices, edges
 * and facets with counts, lengths or areas worked out by hand, and expect fixture.problems() to be
 * empty. Two lifetimes matter throughout: an inserter's border records stay on the solid until
 * that inserter is destroyed, and tetrahedra deactivated by an edit stay in the solid until it is
 * cleaned.
 */
#include <absl/container/flat_hash_set.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <background/solid/detail/background_solid_inserter_impl.h>
#include <background/solid/testing/inserter_fixture.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_edges.h>
#include <absl/algorithm/container.h>
#include <common/cutter/solid_cut_path.h>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>

namespace
{
    using quarn::index_t;
    using quarn::KernovaException;
    using quarn::MeshPolygon;
    using quarn::MeshVertex;
    using quarn::NO_ID;
    using quarn::Point;
    using quarn::PolyhedronFacet;
    using quarn::uuid;
    using quarn::internal::BackgroundInsertionException;
    using quarn::internal::BackgroundSolid;
    using Impl = quarn::internal::BackgroundSolidInserter::Impl;
    using EdgeChainBudget = Impl::EdgeChainBudget;
    using InserterConstraints = quarn::internal::BackgroundSolidConstraintModifier;
    using quarn::test::InserterFixture;

    Point< 3 > point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    // The point at position i of the list becomes vertex i of the set, which lets the tests
    // compare a record {set id, i} with their own list of positions. The builder throws on a
    // non-finite coordinate, so no such set reaches an inserter.
    std::unique_ptr< quarn::PointSet< 3 > > make_point_set(
      const std::vector< Point< 3 > >& points )
    {
        auto point_set = quarn::PointSet< 3 >::create();
        auto builder = quarn::PointSetBuilder< 3 >::create( *point_set );
        for ( const auto& p : points )
        {
            builder->create_point( p );
        }
        return point_set;
    }

    /// The vertices recording {component, vertex}.
    std::vector< index_t > vertices_recording( const BackgroundSolid& solid,
                                               const MeshVertex& record )
    {
        std::vector< index_t > found;
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            for ( const auto& held : solid.component_vertices( v ) )
            {
                if ( held == record )
                {
                    // The search goes on after a match, so a vertex holding the same record twice
                    // is listed twice. Tests that expect a list of one thereby catch duplicated
                    // records as well as duplicated vertices.
                    found.push_back( v );
                }
            }
        }
        return found;
    }

    /// Facets and vertices holding a facet record of the component.
    index_t nb_facet_records_of( const BackgroundSolid& solid,
                                 const uuid& component )
    {
        // A facet recorded for the component counts four times: once on the facet and once on each
        // of its three vertices. A vertex shared by several recorded facets adds one per record it
        // holds, not one in total, which is why the border test can expect 4 * nb_border.
        index_t nb{ 0 };
        for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            for ( const auto& record : solid.component_facets( f ) )
            {
                nb += record.mesh_id == component ? 1 : 0;
            }
        }
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            for ( const auto& record : solid.incident_component_facets( v ) )
            {
                nb += record.mesh_id == component ? 1 : 0;
            }
        }
        return nb;
    }

    // A border facet belongs to a single tetrahedron, so walking the four facets of each
    // tetrahedron counts it once. With 2 cells per side, the cube has 6 faces of 4 squares, each
    // cut in two triangles: 6 * 4 * 2 = 48.
    index_t nb_border_facets( const BackgroundSolid& solid )
    {
        index_t nb{ 0 };
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            for ( quarn::local_index_t f = 0; f < 4; f++ )
            {
                nb += solid.is_polyhedron_facet_on_border( { t, f } ) ? 1 : 0;
            }
        }
        return nb;
    }
} // namespace

TEST( BackgroundSolidInserter, BorderComponentLivesWithTheInserter )
{
    InserterFixture fixture{ 2 };
    // A live inserter keeps its own border component recorded on the border facets. Left in place,
    // the fixture's one would add a second record to them and break the comparison with the single
    // record { border, t } below.
    fixture.inserter.reset();
    auto& solid = *fixture.background.solid;
    auto impl = std::make_unique< Impl >( solid );
    // Taken as copies before the edits and before impl is destroyed: the id is still needed at the
    // end, to ask the solid whether any record of that component is left.
    const auto border = impl->border_component_id;
    const auto nb_border = nb_border_facets( solid );
    EXPECT_EQ( nb_border, 48 );
    // The loop below uses t both as a polygon of border_surface and as an index into
    // border_facet_vertices, so a size mismatch has to stop the test here rather than be read past
    // the end.
    ASSERT_EQ( impl->border_surface->nb_polygons(), nb_border );
    ASSERT_EQ( impl->border_facet_vertices.size(), nb_border );
    for ( index_t t = 0; t < nb_border; t++ )
    {
        const auto& vertices = impl->border_facet_vertices[t];
        // value() throws when the solid holds no facet with these vertices, so a stale vertex
        // triple ends the test instead of being compared with some other facet.
        const auto facet =
          solid.facets().facet_from_vertices( vertices ).value();
        EXPECT_EQ( solid.component_facets( facet ),
                   ( std::vector< MeshPolygon >{ { border, t } } ) );
        // Corner v of polygon t has to be the point of vertices[v]: the order of the corners must
        // agree between the two descriptions, not just the set of the three points.
        for ( quarn::local_index_t v = 0; v < 3; v++ )
        {
            EXPECT_EQ( impl->border_surface->point(
                         impl->border_surface->polygon_vertex( { t, v } ) ),
                       solid.point( vertices[v] ) );
        }
    }
    EXPECT_EQ( nb_facet_records_of( solid, border ), 4 * nb_border );

    // Split a border facet and an edge of another one: the pieces inherit
    // the records, and lose them with the inserter.
    const auto facet_vertices = impl->border_facet_vertices[0];
    const auto facet = solid.polyhedron_facet_from_vertices( facet_vertices );
    impl->modifier.split_facet(
      *facet, solid.polyhedron_facet_barycenter( *facet ) );
    const auto edge = solid.polyhedron_facet_edge_from_vertices(
      { impl->border_facet_vertices[5][0], impl->border_facet_vertices[5][1] } );
    impl->modifier.split_edge(
      *edge, solid.edge_barycenter( { impl->border_facet_vertices[5][0],
                                      impl->border_facet_vertices[5][1] } ) );
    // Until the clean, the tetrahedra deactivated by the two splits still count in nb_polyhedra(),
    // and nb_border_facets walks that whole range. Counting has to wait for the clean.
    impl->clean_solid();
    // Facet 0 turns into three facets, and the two border facets along the split edge turn into
    // two each, so 48 grows by 2 + 2 to 52. The checks ask for growth without fixing the number.
    EXPECT_GT( nb_border_facets( solid ), nb_border );
    EXPECT_GT( nb_facet_records_of( solid, border ), 4 * nb_border );
    // Destroying Impl is what removes its border records. The solid has to be alive at this point,
    // since the records are taken off it.
    impl.reset();
    EXPECT_EQ( nb_facet_records_of( solid, border ), 0 );
    EXPECT_TRUE( fixture.problems().empty() );
}

TEST( BackgroundSolidInserter, LocatesPoints )
{
    InserterFixture fixture{ 2, 0.1 };
    auto impl = std::make_unique< Impl >( *fixture.background.solid );
    const auto& solid = fixture.solid();
    // A point counts as held when it is less than 1e-6 away from the tetrahedron. The cases sit on
    // both sides of that bound: 5e-7 above the top face z = 2 is still inside, 1e-5 above it is
    // outside.
    const auto contains = [&]( index_t t, const Point< 3 >& p )
    {
        return quarn::point_tetrahedron_distance( p, solid.tetrahedron( t ) ) <
               1e-6;
    };
    // The facet shared by the first two tetrahedra of the first cell.
    const auto shared = solid.polyhedron_adjacent_facet( { 0, 0 } ).has_value()
                          ? PolyhedronFacet{ 0, 0 }
                          : PolyhedronFacet{ 0, 1 };
    const std::vector< std::pair< Point< 3 >, bool > > cases{
        { point( 0.3, 0.6, 1.2 ), true },
        { solid.polyhedron_facet_barycenter( shared ), true },
        // At a vertex: every tetrahedron around it is at distance 0.
        { solid.point( solid.polyhedron_vertex( { 0, 2 } ) ), true },
        { point( 1, 1, 2 + 5e-7 ), true },
        { point( 1, 1, 2 + 1e-5 ), false },
        { point( -3, 0.5, 0.5 ), false },
    };
    // For a point on a facet or at a vertex several tetrahedra are right answers, so the loop
    // checks that the one returned holds the point and does not expect a given index.
    for ( const auto& [p, inside] : cases )
    {
        const auto found = impl->locate_point_in_solid( p );
        ASSERT_EQ( found.has_value(), inside ) << p.string();
        if ( inside )
        {
            EXPECT_TRUE( contains( *found, p ) ) << p.string();
        }
    }

    // Edits before a clean: the answer is an active tetrahedron of the
    // current solid.
    const auto target = point( 0.3, 0.6, 1.2 );
    const auto first = *impl->locate_point_in_solid( target );
    // Splits the very tetrahedron that was just returned. The split deactivates it, so an answer
    // remembered from before the edit would fail the activity check below.
    impl->modifier.split_tetrahedron( first, solid.polyhedron_barycenter( first ) );
    const auto after = impl->locate_point_in_solid( target );
    ASSERT_TRUE( after.has_value() );
    EXPECT_TRUE( impl->modifier.is_tetrahedron_active( *after ) );
    EXPECT_TRUE( contains( *after, target ) );
    impl->clean_solid();
}

TEST( BackgroundSolidInserter, LocatesPointsFromANearVertex )
{
    // The interior vertices may be moved by the 0.1 jitter, which keeps the tetrahedra from being
    // copies of one another; points that must lie on a facet, an edge or a vertex are therefore
    // computed from the solid and not written as constants.
    InserterFixture fixture{ 3, 0.1 };
    auto impl = std::make_unique< Impl >( *fixture.background.solid );
    const auto& solid = fixture.solid();
    // Inside, on a shared facet, at a vertex, just outside (within 1e-6 and
    // not), far outside, and random points of the cube.
    std::vector< Point< 3 > > points{
        point( 0.3, 0.6, 1.2 ),
        solid.polyhedron_facet_barycenter(
          solid.polyhedron_adjacent_facet( { 0, 0 } ).has_value()
            ? PolyhedronFacet{ 0, 0 }
            : PolyhedronFacet{ 0, 1 } ),
        solid.point( solid.polyhedron_vertex( { 0, 2 } ) ),
        point( 1.5, 1.5, 3 + 5e-7 ),
        point( 1.5, 1.5, 3 + 1e-5 ),
        point( -3, 0.5, 0.5 ),
    };
    // On the facets and edges of a few tetrahedra, and 5e-7 inside their
    // facets.
    for ( const index_t t : { 0, 17, 40 } )
    {
        // Each of the three tetrahedra adds 4 * 3 = 12 points: for each facet its barycentre, the
        // same point moved slightly inwards, and the middle of one of its edges. With the 6 points
        // above and the 20 random ones below, 6 + 36 + 20 = 62 points are located.
        const auto centre = solid.polyhedron_barycenter( t );
        for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
        {
            const auto on_facet = solid.polyhedron_facet_barycenter( { t, f } );
            points.push_back( on_facet );
            const quarn::Vector< 3 > inward{ on_facet, centre };
            // Dividing by the length makes the shift 5e-7 whatever the size of the tetrahedron.
            // The moved point is inside this tetrahedron but still within 1e-6 of the one across
            // the facet, so both are acceptable holders and the choice between them has to be the
            // same from any start.
            points.push_back( on_facet + inward * ( 5e-7 / inward.length() ) );
            const auto ends = solid.polyhedron_facet_vertices( { t, f } );
            points.push_back(
              ( solid.point( ends[0] ) + solid.point( ends[1] ) ) / 2. );
        }
    }
    // The fixed seed gives the same engine output in each run, so a failure can be run again. The
    // standard fixes the sequence of mt19937 but not how the distribution maps it, so the
    // coordinates can differ between standard libraries.
    std::mt19937 random{ 5 };
    std::uniform_real_distribution< double > coordinate{ 0, 3 };
    for ( index_t p = 0; p < 20; p++ )
    {
        points.push_back( point(
          coordinate( random ), coordinate( random ), coordinate( random ) ) );
    }
    // Every answer, from any vertex, is the one of the walk from the search
    // alone: which of the tetrahedra near a point on or near a facet is
    // returned decides how the point is placed.
    const auto check_all = [&]( std::string_view stage )
    {
        for ( const auto& p : points )
        {
            const auto expected = impl->locate_point_in_solid( p );
            // Runs over vertex indices and not over active tetrahedra, so after the collapse below
            // the start may also be a vertex that has been replaced by another.
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                const auto found = impl->locate_point_in_solid( p, v );
                // Compares the optionals themselves: a point outside must give no answer from each
                // start, and a point inside the same tetrahedron index. A failing ASSERT leaves
                // this lambda only; the test then goes on with its next stage.
                ASSERT_EQ( found, expected )
                  << stage << " " << p.string() << " from " << v;
                if ( found )
                {
                    EXPECT_TRUE( impl->modifier.is_tetrahedron_active( *found ) )
                      << stage << " " << p.string() << " from " << v;
                    EXPECT_LT( quarn::point_tetrahedron_distance(
                                 p, solid.tetrahedron( *found ) ),
                               1e-6 )
                      << stage << " " << p.string() << " from " << v;
                }
                // Any holder: found exactly when the search walk finds one.
                const auto held = impl->locate_point_in_solid( p, v, true );
                // With the third argument true, any tetrahedron near the point will do. Only the
                // presence of an answer is compared with the search, and the index may differ from
                // expected, so activity and distance are checked again below.
                ASSERT_EQ( held.has_value(), expected.has_value() )
                  << stage << " " << p.string() << " from " << v;
                if ( held )
                {
                    EXPECT_TRUE( impl->modifier.is_tetrahedron_active( *held ) );
                    EXPECT_LT( quarn::point_tetrahedron_distance(
                                 p, solid.tetrahedron( *held ) ),
                               1e-6 );
                }
            }
        }
    };
    check_all( "start" );
    // Edits before a clean: splits deactivate tetrahedra, and a collapse
    // leaves a vertex that stands for another.
    for ( const auto& p : { point( 0.3, 0.6, 1.2 ), point( 2.2, 1.4, 0.4 ) } )
    {
        // The second point is located after the first one's tetrahedron was split, so this lookup
        // already runs on an edited, uncleaned solid.
        const auto t = *impl->locate_point_in_solid( p );
        impl->modifier.split_tetrahedron( t, solid.polyhedron_barycenter( t ) );
    }
    const std::array< index_t, 2 > ends{ solid.polyhedron_vertex( { 0, 0 } ),
                                         solid.polyhedron_vertex( { 0, 1 } ) };
    const auto edge = solid.polyhedron_facet_edge_from_vertices( ends, 0 );
    ASSERT_TRUE( edge.has_value() );
    // Both ends are merged at the position of ends[0]. From here updated_vertex gives the same
    // vertex for the two, so at least one of the old indices is out of date, yet check_all still
    // starts from it.
    impl->modifier.collapse_edge( *edge, solid.point( ends[0] ) );
    ASSERT_EQ( impl->modifier.updated_vertex( ends[0] ),
               impl->modifier.updated_vertex( ends[1] ) );
    // Has to run before clean_solid: the aim is the state in which deactivated tetrahedra and
    // replaced vertices are still present.
    check_all( "edited" );
    impl->clean_solid();
}

TEST( BackgroundSolidInserter, SolidWithoutTetrahedraHasEveryPointOutside )
{
    // This test builds no InserterFixture, so it initialises the library itself before creating a
    // solid.
    quarn::BackgroundSolidLibrary::initialize();
    auto empty = quarn::test::make_solid( { point( 0, 0, 0 ) }, {} );
    BackgroundSolid solid{ std::move( *empty.solid ) };
    // Declared after solid and so destroyed before it, which Impl needs because it takes its
    // border records off the solid when it goes.
    Impl impl{ solid };
    EXPECT_EQ( impl.border_surface->nb_polygons(), 0 );
    // The point asked for is the solid's one vertex, at distance 0, and is still outside: holding
    // a point is decided by tetrahedra, and there are none.
    EXPECT_FALSE( impl.locate_point_in_solid( point( 0, 0, 0 ) ) );
    const auto points = make_point_set( { point( 0, 0, 0 ) } );
    // The capture has to exist before the insertion, since the message on outside points is logged
    // during the call.
    quarn::detail::LoggerCapture capture;
    impl.insert_point_set_points_body( *points, std::vector< index_t >{ 0 } );
    EXPECT_TRUE( capture.contains( "1 point outside (not inserted)" ) );
}

TEST( BackgroundSolidInserter, InsertsPoints )
{
    InserterFixture fixture{ 2, 0.1 };
    const auto& solid = fixture.solid();
    const auto corner = quarn::test::cube_vertex( 2, 1, 1, 1 );
    // Built from the vertex's actual position, because the jitter may have moved this interior
    // vertex away from (1, 1, 1). The offset has length sqrt(16 + 9 + 4) * 1e-7, about 5.4e-7,
    // which is close enough to snap onto the vertex rather than split.
    const auto near_corner =
      solid.point( corner ) + point( 4e-7, -3e-7, 2e-7 );
    const std::vector< Point< 3 > > positions{
        point( 0.3, 0.6, 1.2 ), near_corner,      point( 1.5, 0.2, 0.7 ),
        point( 5, 5, 5 ),       point( 0, 1, 1 ), point( 1.7, 1.6, 1.9 )
    };
    const auto points = make_point_set( positions );
    const auto nb_vertices = solid.nb_vertices();
    quarn::detail::LoggerCapture capture{ quarn::Logger::LEVEL::info };
    fixture.inserter->insert_point_set( *points );
    EXPECT_TRUE( fixture.problems().empty() );
    EXPECT_EQ( capture.count( "Insertion of point set " + points->id().string() +
                              ": 1 point outside (not inserted)" ),
               1 );
    // Three points inside split, the one near a vertex and the one on the
    // border vertex snap.
    EXPECT_EQ( solid.nb_vertices(), nb_vertices + 3 );
    EXPECT_EQ( vertices_recording( solid, { points->id(), 1 } ),
               std::vector< index_t >{ corner } );
    // Point 4 is (0, 1, 1), the grid position of a border vertex. It is recorded on that vertex
    // without adding one, even though the solid was built with jitter.
    EXPECT_EQ( vertices_recording( solid, { points->id(), 4 } ),
               std::vector< index_t >{ quarn::test::cube_vertex( 2, 0, 1, 1 ) } );
    EXPECT_TRUE( vertices_recording( solid, { points->id(), 3 } ).empty() );
    // Points 0, 2 and 5 are those that split a tetrahedron. The vertex made for each has to sit at
    // the point asked for, not at a barycentre or some other nearby place.
    for ( const index_t i : { 0, 2, 5 } )
    {
        const auto vertices = vertices_recording( solid, { points->id(), i } );
        ASSERT_EQ( vertices.size(), 1 ) << i;
        EXPECT_EQ( solid.point( vertices[0] ), positions[i] ) << i;
    }

    // Inserting again adds no vertex and no record.
    fixture.inserter->insert_point_set( *points );
    // Points 0, 2 and 5 now coincide with vertices made by the first call, and point 1 is again
    // near corner. The second call therefore finds a vertex for each of the inside points, and the
    // record already present must not be added twice.
    EXPECT_EQ( solid.nb_vertices(), nb_vertices + 3 );
    EXPECT_EQ( vertices_recording( solid, { points->id(), 0 } ).size(), 1 );
    EXPECT_EQ( solid.component_vertices( corner ).size(), 1 );
    EXPECT_TRUE( fixture.problems().empty() );

    // Two outside points: plural.
    const auto outside = make_point_set( { point( 9, 0, 0 ), point( 0, 9, 0 ) } );
    fixture.inserter->insert_point_set( *outside );
    EXPECT_EQ( capture.count( "Insertion of point set " +
                              outside->id().string() +
                              ": 2 points outside (not inserted)" ),
               1 );

    // Points so far apart that their spread is not finite, around one
    // inside: the inside one is placed, the others are outside.
    const auto spread = make_point_set( { point( 1e308, 0.5, 0.5 ),
                                          point( -1e308, -1e308, 0.5 ),
                                          point( 1.25, 1.5, 1.75 ) } );
    // The spread along x is 1e308 - (-1e308) = 2e308, above the largest double of about 1.8e308,
    // so it overflows to infinity. Anything that orders or scales the points by their spread has
    // to cope with that and still place point 2.
    fixture.inserter->insert_point_set( *spread );
    EXPECT_EQ( vertices_recording( solid, { spread->id(), 2 } ).size(), 1 );
    EXPECT_TRUE( vertices_recording( solid, { spread->id(), 0 } ).empty() );
    EXPECT_TRUE( fixture.problems().empty() );
}

// A point set cannot hold a non-finite point (its builder refuses it); a
// listed point out of range is refused before any edit.
TEST( BackgroundSolidInserter, RefusesBadPointsBeforeAnyEdit )
{
    InserterFixture fixture{ 1 };
    const auto infinite = std::numeric_limits< double >::infinity();
    EXPECT_THROW( make_point_set( { point( 0.5, infinite, 0.5 ) } ),
                  KernovaException );
    const auto points = make_point_set( { point( 0.5, 0.5, 0.2 ) } );
    const auto nb_tetrahedra = fixture.solid().nb_polyhedra();
    // Index 0 is valid and inside the cube, index 2 is out of range in a set of one point. If the
    // indices were checked one at a time during the insertion, point 0 would already have changed
    // the solid; the tetrahedron count below shows that it has not.
    EXPECT_THROW( fixture.inserter->insert_point_set_points(
                    *points, std::vector< index_t >{ 0, 2 } ),
                  KernovaException );
    EXPECT_EQ( fixture.solid().nb_polyhedra(), nb_tetrahedra );
}

TEST( BackgroundSolidInserter, EmptyPointSpanStillCleans )
{
    InserterFixture fixture{ 1 };
    fixture.inserter.reset();
    auto& solid = *fixture.background.solid;
    Impl impl{ solid };
    // Leaves an edit pending: tetrahedron 0 is deactivated but still stored. The call below lists
    // no point, so the only thing it can do to the solid is the clean.
    impl.modifier.split_tetrahedron( 0, solid.polyhedron_barycenter( 0 ) );
    const auto points = make_point_set( { point( 0.5, 0.5, 0.5 ) } );
    impl.insert_point_set_points_body( *points, {} );
    for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
    {
        EXPECT_TRUE( impl.modifier.is_tetrahedron_active( t ) );
    }
    // One of the six tetrahedra of the cube is replaced by four, and the clean drops the old one:
    // 6 - 1 + 4 = 9. The same 9 marks a kept split in the queue tests below.
    EXPECT_EQ( solid.nb_polyhedra(), 6 + 3 );
    EXPECT_TRUE( fixture.problems().empty() );
}

namespace
{
    /// Inserts elements by the behaviour; element e of a split behaviour
    /// splits tetrahedron 0 first, so that edits are seen.
    class TestInserterOrchestrator : public Impl::InserterOrchestrator
    {
    public:
        TestInserterOrchestrator( quarn::ProgressLogger& logger,
                                  ::Impl& inserter,
                                  std::function< void( index_t ) > behaviour )
          : InserterOrchestrator( logger, inserter )
          , behaviour_( std::move( behaviour ) )
        {
        }

    private:
        // Reached through the base class when process_insertion_queue visits an element. What the
        // behaviour does decides the visit: returning means inserted, a KernovaException is a
        // refusal, and another exception escapes from the queue.
        void insert_element( index_t element ) override
        {
            behaviour_( element );
        }

        std::function< void( index_t ) > behaviour_;
    };

    // One run of the queue: the elements handed in, what happens at each visit, and the elements
    // expected to be left. An empty optional means that no exception is expected, which differs
    // from an exception with an empty list.
    struct FrameCase
    {
        std::string name;
        std::vector< index_t > elements;
        std::function< void( index_t ) > behaviour;
        /// Empty when the insertion succeeds.
        std::optional< std::vector< index_t > > remaining;
    };
} // namespace

TEST( BackgroundSolidInserter, ReportsEveryElementNotInserted )
{
    // A KernovaException stands for an element that cannot go in for now. Its text comes back at
    // the end of the reported reason, so "refused" here must match the expectation further down.
    const auto kernova_failure = []( index_t ) -> void
    { throw KernovaException( "refused" ); };
    const std::vector< FrameCase > cases{
        { "all inserted", { 0, 1, 2 }, []( index_t ) {}, std::nullopt },
        { "one always refused",
          { 0, 1, 2 },
          [&]( index_t e )
          {
              if ( e == 1 )
              {
                  kernova_failure( e );
              }
          },
          std::vector< index_t >{ 1 } },
        { "all refused", { 0, 1, 2 }, kernova_failure,
          std::vector< index_t >{ 0, 1, 2 } },
    };
    for ( const auto& test : cases )
    {
        // Each case starts from a new solid of six tetrahedra, so the count of 9 at the end of the
        // loop body holds for each case by itself.
        InserterFixture fixture{ 1 };
        fixture.inserter.reset();
        auto& solid = *fixture.background.solid;
        Impl impl{ solid };
        quarn::ProgressLogger logger{ "test", 3 };
        index_t nb_calls{ 0 };
        TestInserterOrchestrator orchestrator{
            logger, impl,
            [&]( index_t e )
            {
                // Counts visits, not elements. A refused element can be visited again, while
                // tetrahedron 0 can be split once only, since the split deactivates it; tying the
                // split to the first visit keeps it from being repeated.
                if ( nb_calls++ == 0 )
                {
                    impl.modifier.split_tetrahedron(
                      0, solid.polyhedron_barycenter( 0 ) );
                }
                test.behaviour( e );
            }
        };
        try
        {
            impl.process_insertion_queue(
              orchestrator, test.elements, "insert_curve", "edges" );
            // Reached when the queue returned normally, so the case must have expected nothing to
            // be left. The catch block checks the opposite, and together they cover a missing
            // exception as well as an unexpected one.
            EXPECT_FALSE( test.remaining.has_value() ) << test.name;
        }
        catch ( const BackgroundInsertionException& e )
        {
            ASSERT_TRUE( test.remaining.has_value() ) << test.name;
            EXPECT_EQ( e.remaining_elements, *test.remaining ) << test.name;
            // The message is built from the last two arguments of process_insertion_queue:
            // "insert_curve" names the function and "edges" the kind of element. The cause of the
            // failure is kept apart, in reason.
            EXPECT_STREQ( e.what(), "[BackgroundSolidInserter::insert_curve] "
                                    "Not all edges have been inserted in "
                                    "BackgroundSolid" );
            EXPECT_EQ( e.reason, "[Orchestrator::process_queue] Too many skipped "
                                 "elements; last refusal: refused" )
              << test.name;
        }
        // Cleaned, the split kept.
        EXPECT_EQ( solid.nb_polyhedra(), 9 ) << test.name;
        EXPECT_TRUE( fixture.problems().empty() ) << test.name;
    }
}

TEST( BackgroundSolidInserter, RaisesAFaultOfAnElementAsItIs )
{
    // Not a refusal: the fault escapes the queue, the solid cleaned, the
    // split of the first visit kept.
    InserterFixture fixture{ 1 };
    fixture.inserter.reset();
    auto& solid = *fixture.background.solid;
    Impl impl{ solid };
    quarn::ProgressLogger logger{ "test", 3 };
    TestInserterOrchestrator orchestrator{ logger, impl, [&]( index_t e ) {
                                              // Element 3 comes first and makes a valid edit,
                                              // element 4 then raises the fault. The numbers start
                                              // at 3 so that an element's value and its position
                                              // in the list differ.
                                              if ( e == 3 )
                                              {
                                                  impl.modifier.split_tetrahedron(
                                                    0, solid.polyhedron_barycenter( 0 ) );
                                              }
                                              // value() on an empty optional throws
                                              // std::bad_optional_access, a standard exception and
                                              // not a KernovaException, so the queue must not take
                                              // it for a refusal to be tried again.
                                              if ( e == 4 )
                                              {
                                                  (void) std::optional< index_t >{}.value();
                                              }
                                          } };
    const std::vector< index_t > elements{ 3, 4, 5 };
    EXPECT_THROW(
      impl.process_insertion_queue( orchestrator, elements, "insert_curve", "edges" ),
      std::bad_optional_access );
    // 6 - 1 + 4 = 9: the solid is sound after the split, so that work is kept although the call
    // ended with an exception. The next test has the opposite outcome.
    EXPECT_EQ( solid.nb_polyhedra(), 9 );
    EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
}

TEST( BackgroundSolidInserter, AFaultLeavingTheSolidUnsoundPutsItBack )
{
    // The fault comes after a split whose vertex was moved out of its
    // tetrahedron: a caller catching it must not go on with that solid,
    // whether the call was alone or in a batch.
    for ( const bool in_batch : { false, true } )
    {
        InserterFixture fixture{ 1 };
        fixture.inserter.reset();
        auto& solid = *fixture.background.solid;
        Impl impl{ solid };
        quarn::ProgressLogger logger{ "test", 2 };
        TestInserterOrchestrator orchestrator{
            logger, impl,
            [&]( index_t e )
            {
                if ( e == 0 )
                {
                    impl.modifier.split_tetrahedron(
                      0, solid.polyhedron_barycenter( 0 ) );
                    // A split appends its vertex, so the new one has the last index, nb_vertices()
                    // - 1. Moving it to (9, 9, 9), far outside the unit cube, means the four
                    // tetrahedra around it no longer fill the one they replaced.
                    impl.builder.set_point(
                      solid.nb_vertices() - 1, point( 9, 9, 9 ) );
                }
                if ( e == 1 )
                {
                    (void) std::optional< index_t >{}.value();
                }
            }
        };
        const std::vector< index_t > elements{ 0, 1 };
        // The same call serves both cases: run directly, or handed to insert_batch, which runs it
        // inside a batch. The exception has to reach the caller with its type unchanged either
        // way.
        const auto insert = [&]
        {
            impl.process_insertion_queue(
              orchestrator, elements, "insert_curve", "edges" );
        };
        if ( in_batch )
        {
            EXPECT_THROW( impl.insert_batch( insert ), std::bad_optional_access );
        }
        else
        {
            EXPECT_THROW( insert(), std::bad_optional_access );
        }
        // Six and not nine: because the edited solid was unsound, it goes back to its state before
        // the call and the split is lost with it.
        EXPECT_EQ( solid.nb_polyhedra(), 6 ) << in_batch;
        EXPECT_EQ( fixture.problems(), std::vector< std::string >{} )
          << in_batch;
    }
}


namespace
{
    // Being linear, the field varies linearly along an edge, so a vertex placed by interpolating
    // the end values lies on the level up to rounding. The isovalue test relies on this for its
    // 1e-12 tolerance.
    double linear_field( const Point< 3 >& p )
    {
        return p.value( 0 ) + 0.3 * p.value( 1 ) + 0.1 * p.value( 2 );
    }

    /// The field's values on the solid's vertices, under "field".
    std::shared_ptr< quarn::VariableAttribute< double > > set_field(
      const BackgroundSolid& solid,
      const std::function< double( const Point< 3 >& ) >& field )
    {
        auto attribute = solid.vertex_attribute_manager()
                           .find_or_create_attribute< quarn::VariableAttribute,
                                                      double >( "field", 0. );
        // Fills the vertices that exist now. Vertices made later get their value from the
        // insertion, which the tests check by reading the attribute again on the new vertices.
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            attribute->set_value( v, field( solid.point( v ) ) );
        }
        return attribute;
    }

    /// Vertices carrying a component vertex record, by component.
    absl::flat_hash_map< uuid, std::vector< index_t > > marked_vertices(
      const BackgroundSolid& solid )
    {
        absl::flat_hash_map< uuid, std::vector< index_t > > marked;
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            for ( const auto& record : solid.component_vertices( v ) )
            {
                // Vertices on a level are marked with a component but with no vertex of it, hence
                // NO_ID: a level has no mesh whose vertices could be named.
                EXPECT_EQ( record.vertex, NO_ID );
                marked[record.component_id].push_back( v );
            }
        }
        return marked;
    }

    index_t nb_crossing_edges( const BackgroundSolid& solid,
                               const quarn::VariableAttribute< double >& field,
                               double isovalue )
    {
        index_t nb{ 0 };
        quarn::test::for_each_edge(
          solid,
          [&]( const std::array< index_t, 2 >& edge )
          {
              // The product is negative when the ends lie strictly on opposite sides. With an end
              // exactly on the isovalue it is 0 and the edge is not counted, so once the level is
              // inserted, with its vertices set to the isovalue, the count has to drop to 0.
              nb += ( field.value( edge[0] ) - isovalue ) *
                            ( field.value( edge[1] ) - isovalue ) <
                        0
                      ? 1
                      : 0;
          } );
        return nb;
    }

    // Adds up records on the edges and on the vertices, so that a record left in either place
    // shows. Inserting isovalues marks vertices and must leave this at 0.
    index_t nb_edge_records( const BackgroundSolid& solid )
    {
        index_t nb{ 0 };
        for ( index_t e = 0; e < solid.edges().nb_edges(); e++ )
        {
            nb += solid.component_edges( e ).size();
        }
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            nb += solid.incident_component_edges( v ).size();
        }
        return nb;
    }
} // namespace

TEST( BackgroundSolidInserter, InsertsIsovalueOfLinearField )
{
    InserterFixture fixture{ 3, 0.1 };
    const auto& solid = fixture.solid();
    const auto field = set_field( solid, linear_field );
    // At integer coordinates the field is a multiple of 0.1, such as 1 + 0.3 * 1 = 1.3 at (1, 1,
    // 0), so 1.37 falls between the values of unmoved vertices. Edges are then crossed in their
    // inner part and split, rather than snapped to an end.
    const double isovalue{ 1.37 };
    const auto nb_crossing = nb_crossing_edges( solid, *field, isovalue );
    // Guards against a test that passes for nothing: with no crossed edge, the comparisons below
    // would hold without any insertion.
    ASSERT_GT( nb_crossing, 10 );
    const auto nb_vertices = solid.nb_vertices();
    fixture.inserter->insert_scalar_function_isovalues(
      "field", std::vector< double >{ isovalue } );
    EXPECT_TRUE( fixture.problems().empty() );
    // One new vertex per crossed edge: edges meeting the level share no split, and no extra vertex
    // is added to complete the cut tetrahedra.
    EXPECT_EQ( solid.nb_vertices(), nb_vertices + nb_crossing );
    EXPECT_EQ( nb_crossing_edges( solid, *field, isovalue ), 0 );
    const auto marked = marked_vertices( solid );
    ASSERT_EQ( marked.size(), 1 );
    const auto& on_level = marked.begin()->second;
    EXPECT_EQ( on_level.size(), nb_crossing );
    for ( const auto v : on_level )
    {
        // The stored value must equal the isovalue to the last bit, since the sign test in
        // nb_crossing_edges depends on it. The position is computed, so it is allowed a rounding
        // error.
        EXPECT_EQ( field->value( v ), isovalue );
        EXPECT_NEAR( linear_field( solid.point( v ) ), isovalue, 1e-12 );
    }
    EXPECT_EQ( nb_edge_records( solid ), 0 );
    // The inserter's border component is recorded on facets as long as it lives. It has to go
    // first for the loop below to show that the isovalue itself left no facet record.
    fixture.inserter.reset();
    for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
    {
        EXPECT_TRUE( solid.component_facets( f ).empty() );
    }
}

TEST( BackgroundSolidInserter, MarksExactAndNearIsovaluesWithoutSplits )
{
    // Vertex values x: the level x = 1 holds vertices; the level 1 + 1e-8
    // snaps onto them and moves their value.
    InserterFixture fixture{ 2 };
    const auto& solid = fixture.solid();
    // Without jitter the field takes just the values 0, 1 and 2 on the grid, so the 3 x 3 = 9
    // vertices of the middle plane hold the value 1 itself.
    const auto field =
      set_field( solid, []( const Point< 3 >& p ) { return p.value( 0 ); } );
    const auto nb_vertices = solid.nb_vertices();
    const auto nb_tetrahedra = solid.nb_polyhedra();
    // The levels are taken in one call on the same vertices. The first finds the value 1; the
    // second, 1e-8 away, snaps to those vertices and leaves 1 + 1e-8 as their value. Each level
    // has its own component, hence two entries with the same nine vertices.
    fixture.inserter->insert_scalar_function_isovalues(
      "field", std::vector< double >{ 1, 1 + 1e-8 } );
    EXPECT_TRUE( fixture.problems().empty() );
    EXPECT_EQ( solid.nb_vertices(), nb_vertices );
    EXPECT_EQ( solid.nb_polyhedra(), nb_tetrahedra );
    const auto marked = marked_vertices( solid );
    ASSERT_EQ( marked.size(), 2 );
    for ( const auto& [component, vertices] : marked )
    {
        EXPECT_EQ( vertices.size(), 9 );
        for ( const auto v : vertices )
        {
            EXPECT_EQ( solid.point( v ).value( 0 ), 1 );
            EXPECT_EQ( field->value( v ), 1 + 1e-8 );
        }
    }
    EXPECT_EQ( nb_edge_records( solid ), 0 );
}

TEST( BackgroundSolidInserter, RefusesMissingOrNonFiniteFields )
{
    InserterFixture fixture{ 1 };
    const auto& solid = fixture.solid();
    try
    {
        fixture.inserter->insert_scalar_function_isovalues(
          "missing", std::vector< double >{ 0.5 } );
        FAIL() << "missing field accepted";
    }
    catch ( const KernovaException& e )
    {
        EXPECT_STREQ( e.what(),
                      "[BackgroundMeshInserter:insert_scalar_function_"
                      "isovalues_from_background_solid] Given scalar function "
                      "does not exist in the background mesh solid." );
    }
    // An empty list of isovalues does not excuse a missing field: the field is checked even when
    // there is nothing to insert.
    EXPECT_THROW( fixture.inserter->insert_scalar_function_isovalues(
                    "missing", {} ),
                  KernovaException );
    const auto field = set_field( solid, linear_field );
    EXPECT_THROW( fixture.inserter->insert_scalar_function_isovalues(
                    "field", std::vector< double >{
                               std::numeric_limits< double >::infinity() } ),
                  KernovaException );
    // The isovalue passed next is finite, so the refusal can come only from this one value. One
    // vertex with a non-finite value is enough to refuse the field.
    field->set_value( 3, -std::numeric_limits< double >::infinity() );
    EXPECT_THROW( fixture.inserter->insert_scalar_function_isovalues(
                    "field", std::vector< double >{ 0.5 } ),
                  KernovaException );
    // Checked once for the calls above: none of the refusals may have cut the six tetrahedra or
    // marked a vertex.
    EXPECT_EQ( solid.nb_polyhedra(), 6 );
    EXPECT_TRUE( marked_vertices( solid ).empty() );
}

namespace
{
    // Edge i of the list becomes edge i of the curve, and its two entries are positions in points.
    // Records {curve id, i} can then be read against the lists given here.
    std::unique_ptr< quarn::EdgedCurve< 3 > > make_curve(
      const std::vector< Point< 3 > >& points,
      const std::vector< std::array< index_t, 2 > >& edges )
    {
        auto curve = quarn::EdgedCurve< 3 >::create();
        auto builder = quarn::EdgedCurveBuilder< 3 >::create( *curve );
        for ( const auto& p : points )
        {
            builder->create_point( p );
        }
        for ( const auto& edge : edges )
        {
            builder->create_edge( edge[0], edge[1] );
        }
        return curve;
    }

    /// Summed length of the background edges carrying the component edge.
    double carried_length( const BackgroundSolid& solid,
                           const quarn::MeshEdge& record )
    {
        // The edge can be cut into many background edges, each carrying the same record, so their
        // lengths add up. The sum equals the part of the segment inside the solid when the chain
        // is straight, without gaps and without branches.
        double length{ 0 };
        for ( index_t e = 0; e < solid.edges().nb_edges(); e++ )
        {
            if ( absl::c_linear_search( solid.component_edges( e ), record ) )
            {
                const auto& vertices = solid.edges().edge_vertices( e );
                length += quarn::point_point_distance(
                  solid.point( vertices[0] ), solid.point( vertices[1] ) );
            }
        }
        return length;
    }

    struct SegmentCase
    {
        std::string name;
        Point< 3 > from;
        Point< 3 > to;
        /// The segment's length inside the solid.
        double clipped;
        /// Which ends lie in the solid.
        std::array< bool, 2 > inside;
    };
} // namespace

TEST( BackgroundSolidInserter, InsertsSegmentsClippedToTheSolid )
{
    // The box [0, 3]^3 without the cells x = 1, z >= 1: a groove that a
    // segment at z = 2.5 leaves and re-enters.
    const auto groove = []( index_t x, index_t, index_t z )
    { return x != 1 || z == 0; };
    // The expected lengths are fractions of the segment. From x = 2.2 to 4.2 the border x = 3 is
    // reached after (3 - 2.2) / 2 = 0.4 of it. From x = 0.5 to 2.5 the groove takes x = 1 to 2,
    // half of the segment, and the other half is carried in two separate pieces.
    const std::vector< SegmentCase > cases{
        { "one tetrahedron", point( 0.6, 0.3, 0.1 ), point( 0.65, 0.31, 0.12 ),
          std::hypot( 0.05, 0.01, 0.02 ), { true, true } },
        { "inside to outside", point( 2.2, 1.4, 0.3 ), point( 4.2, 1.6, 0.7 ),
          0.4 * std::hypot( 2., 0.2, 0.4 ), { true, false } },
        { "end on the border", point( 2.5, 1.5, 1.5 ), point( 3, 1.7, 1.2 ),
          std::hypot( 0.5, 0.2, 0.3 ), { true, true } },
        { "leaves and re-enters", point( 0.5, 1.3, 2.5 ), point( 2.5, 1.7, 2.5 ),
          0.5 * std::hypot( 2., 0.4 ), { true, true } },
        { "outside", point( 4, 4, 4 ), point( 5, 4, 4 ), 0, { false, false } },
    };
    for ( const auto& test : cases )
    {
        InserterFixture fixture{ quarn::test::make_grid_solid( { 3, 3, 3 },
                                                              groove ) };
        const auto& solid = fixture.solid();
        const auto curve = make_curve( { test.from, test.to }, { { 0, 1 } } );
        fixture.inserter->insert_curve( *curve );
        EXPECT_EQ( fixture.problems(), std::vector< std::string >{} )
          << test.name;
        EXPECT_NEAR( carried_length( solid, { curve->id(), 0 } ), test.clipped,
                     1e-9 )
          << test.name;
        for ( const index_t v : { 0, 1 } )
        {
            const auto vertices = vertices_recording( solid, { curve->id(), v } );
            // An end in the solid or on its border must be recorded on one vertex, and an end
            // outside on none. The vertices where the segment crosses the border are not ends and
            // carry no such record.
            ASSERT_EQ( vertices.size(), test.inside[v] ? 1 : 0 ) << test.name;
            if ( test.inside[v] )
            {
                EXPECT_EQ( solid.point( vertices[0] ), curve->point( v ) )
                  << test.name;
            }
        }
    }
}

TEST( BackgroundSolidInserter, RecordsACurveAlongAnInsertedOneWithoutCuts )
{
    InserterFixture fixture{ 3, 0.1 };
    const auto& solid = fixture.solid();
    const std::vector< Point< 3 > > points{ point( 0.5, 0.4, 0.3 ),
                                            point( 2.6, 2.2, 2.4 ) };
    const auto first = make_curve( points, { { 0, 1 } } );
    fixture.inserter->insert_curve( *first );
    const auto nb_tetrahedra = solid.nb_polyhedra();
    // The same two points with the edge turned round: finding the inserted chain must not depend
    // on the direction in which the edge is given.
    const auto second = make_curve( points, { { 1, 0 } } );
    fixture.inserter->insert_curve( *second );
    EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
    // An unchanged count shows that the second curve reused the background edges of the first.
    // Both records then lie on the same chain, each over the full length.
    EXPECT_EQ( solid.nb_polyhedra(), nb_tetrahedra );
    const auto length = quarn::point_point_distance( points[0], points[1] );
    EXPECT_NEAR( carried_length( solid, { first->id(), 0 } ), length, 1e-9 );
    EXPECT_NEAR( carried_length( solid, { second->id(), 0 } ), length, 1e-9 );
}

TEST( BackgroundSolidInserter, TracksChainsOfUpToAThousandAndOneEdges )
{
    // A row of 1003 cells; the component edge runs along the axis y = z = 0
    // over `length` grid edges from x = 0.
    InserterFixture fixture{ quarn::test::make_grid_solid(
      { 1003, 1, 1 }, []( index_t, index_t, index_t ) { return true; } ) };
    fixture.inserter.reset();
    auto& solid = *fixture.background.solid;
    // Maps the x coordinate to the vertex on the axis. The cells are unit cubes without jitter, so
    // x is a whole number and the cast loses nothing; keys run from 0 to 1003, enough for the end
    // at x = 1002.
    absl::flat_hash_map< index_t, index_t > axis;
    for ( index_t v = 0; v < solid.nb_vertices(); v++ )
    {
        const auto& p = solid.point( v );
        if ( p.value( 1 ) == 0 && p.value( 2 ) == 0 )
        {
            axis.emplace( static_cast< index_t >( p.value( 0 ) ), v );
        }
    }
    // The two lengths sit on both sides of the limit: 1001 edges are followed to the end, 1002
    // make the tracking throw rather than return a cut-off path.
    for ( const index_t length : { 1001, 1002 } )
    {
        Impl impl{ solid };
        const uuid component;
        std::vector< index_t > edges;
        for ( index_t x = 0; x < length; x++ )
        {
            edges.push_back( quarn::test::edge_index(
              solid, axis.at( x ), axis.at( x + 1 ) ) );
        }
        // Writes the records straight onto the listed edges instead of inserting a curve. The
        // chain length is then known exactly, and no cut changes the row of cells.
        impl.builder.add_macro_edge_info( component, 0, edges );
        std::array< index_t, 2 > ends{ axis.at( 0 ), axis.at( length ) };
        if ( length == 1001 )
        {
            const auto path = impl.track_inserted_edge( ends, { component, 0 } );
            ASSERT_TRUE( path.has_value() );
            ASSERT_EQ( path->size(), length );
            for ( index_t x = 0; x < length; x++ )
            {
                // The path has to follow the edges in order from ends[0], without skipping or
                // repeating one; checking the size alone would not show that.
                EXPECT_EQ( ( *path )[x].edge, edges[x] );
            }
            // The walk from the far end runs backwards.
            std::array< index_t, 2 > reversed{ ends[1], ends[0] };
            EXPECT_EQ( impl.track_inserted_edge( reversed, { component, 0 } )
                         ->size(),
                       length );
        }
        else
        {
            EXPECT_THROW( impl.track_inserted_edge( ends, { component, 0 } ),
                          KernovaException );
        }
    }
}

namespace
{
    /// An inserter's state on four tetrahedra around the axis {0, 1}, with
    /// a constraint modifier: ring vertices 2 = (1, 0, 0) and 4 = (-1, 0, 0)
    /// are joined by no edge, their segment crosses the axis at the origin.
    struct OctahedronChain
    {
        // The order of the steps is fixed by what each one uses: the fixture's inserter goes
        // before impl takes over the solid, and the constraint modifier is built last because it
        // refers to the modifier and builder of impl.
        OctahedronChain()
          : fixture{ quarn::test::make_octahedron() }
        {
            fixture.inserter.reset();
            impl = std::make_unique< Impl >( solid() );
            constrained = std::make_unique< InserterConstraints >(
              quarn::ModifiableObject< BackgroundSolid >{ solid(),
                                                          impl->modifier },
              impl->builder, InserterConstraints::Constraints{} );
        }

        BackgroundSolid& solid()
        {
            return *fixture.background.solid;
        }

        bool at_origin( index_t vertex )
        {
            return solid().point( vertex ) == point( 0, 0, 0 );
        }

        /// A cut from 2 to 4 that placed no vertex on the axis.
        static quarn::CutPathException refused_cut()
        {
            // Made by hand so that repair_edge_chain can be tested without provoking a real
            // refusal. The ends 2 and 4 are known, and the NO_ID entry between them is the gap
            // where the axis is crossed.
            quarn::CutPathException refused;
            refused.info.vertices = { { 2, { 2 } }, { NO_ID, { NO_ID } },
                                      { 4, { 4 } } };
            return refused;
        }

        // The declaration order matters: members are destroyed in reverse, so constrained goes
        // before the impl it refers to, and impl before the fixture whose solid it still writes to
        // when it is destroyed.
        InserterFixture fixture;
        std::unique_ptr< Impl > impl;
        std::unique_ptr< InserterConstraints > constrained;
    };
} // namespace

TEST( BackgroundSolidInserter, BuildsEdgeChains )
{
    {
        OctahedronChain octahedron;
        auto& impl = *octahedron.impl;
        // 0 and 2 are already joined by an edge, so the chain is that edge and nothing is cut.
        // This has to come first, while the four tetrahedra are untouched.
        EXPECT_EQ( impl.build_edge_chain( { 0, 2 }, *octahedron.constrained ),
                   ( std::vector< index_t >{ 0, 2 } ) );
        // 2 and 4 are joined by no edge, so the axis {0, 1} must be split where the segment meets
        // it. The chain goes 2, new vertex at the origin, 4.
        const auto chain =
          impl.build_edge_chain( { 2, 4 }, *octahedron.constrained );
        ASSERT_EQ( chain.size(), 3 );
        EXPECT_EQ( chain[0], 2 );
        EXPECT_TRUE( octahedron.at_origin( chain[1] ) );
        EXPECT_EQ( chain[2], 4 );
        // A chain built without repair leaves no constraint behind in the modifier, unlike the
        // repairs tested below, which protect vertices and forbid edges.
        const auto& constraints = octahedron.constrained->constraints();
        EXPECT_TRUE( constraints.immuable_vertices.empty() );
        EXPECT_TRUE( constraints.forbidden_edges.empty() );
        impl.clean_solid();
        EXPECT_TRUE( octahedron.fixture.problems().empty() );
    }
    {
        // A refused split of the axis at the origin is forced.
        OctahedronChain octahedron;
        auto& impl = *octahedron.impl;
        auto refused = OctahedronChain::refused_cut();
        // Names the split that the cut refused: the axis edge, at the origin. The repair uses this
        // entry to force the split, where the next block has no such entry and must build the gap
        // itself.
        refused.invalid_edge_splits.push_back(
          { 1, point( 0, 0, 0 ),
            quarn::test::facet_edge( octahedron.solid(), 0, 1 ) } );
        EdgeChainBudget budget;
        const auto chain = impl.repair_edge_chain(
          refused, *octahedron.constrained, budget, 0 );
        ASSERT_EQ( chain.size(), 3 );
        EXPECT_TRUE( octahedron.at_origin( chain[1] ) );
        const auto& constraints = octahedron.constrained->constraints();
        EXPECT_TRUE( constraints.forbidden_edges.is_forbidden(
          { 0, 1 }, impl.modifier ) );
        EXPECT_EQ( constraints.immuable_vertices,
                   ( std::vector< index_t >{ 2, 4 } ) );
        // Forcing the split closes the gap at once, so no recursive call is spent. The next block
        // gets the same chain at the price of one call.
        EXPECT_EQ( budget.nb_calls, 0 );
        impl.clean_solid();
        EXPECT_TRUE( octahedron.fixture.problems().empty() );
    }
    {
        // The cut left a gap: it is built recursively and protected; past
        // the bound the chain is refused, not returned with the gap.
        OctahedronChain octahedron;
        auto& impl = *octahedron.impl;
        EdgeChainBudget budget;
        const auto chain = impl.repair_edge_chain(
          OctahedronChain::refused_cut(), *octahedron.constrained, budget, 0 );
        ASSERT_EQ( chain.size(), 3 );
        EXPECT_TRUE( octahedron.at_origin( chain[1] ) );
        EXPECT_EQ( budget.nb_calls, 1 );
        EXPECT_EQ( octahedron.constrained->constraints().immuable_vertices.size(),
                   5 );
        EdgeChainBudget spent;
        // The budget starts at its bound, so the one recursive call needed for the gap is no
        // longer allowed. A caller gets an exception and can try the edge again, instead of using
        // a chain with a NO_ID in it.
        spent.nb_calls = Impl::MAX_EDGE_CHAIN_CALLS;
        EXPECT_THROW( (void) impl.repair_edge_chain( OctahedronChain::refused_cut(),
                                                     *octahedron.constrained, spent, 0 ),
                      KernovaException );
        impl.clean_solid();
        EXPECT_TRUE( octahedron.fixture.problems().empty() );
    }
}

TEST( BackgroundSolidInserter, SimplifiesVertexLists )
{
    OctahedronChain octahedron;
    // Vertex 2 comes twice, with a detour through 3 between the two visits. The detour is dropped
    // along with the second visit, leaving 0, 2, 4; the first and last vertices stay.
    std::vector< index_t > vertices{ 0, 2, 3, 2, 4 };
    octahedron.impl->simplify_vertex_list( vertices );
    EXPECT_EQ( vertices, ( std::vector< index_t >{ 0, 2, 4 } ) );
    // Here the repeated vertex is the first one: 0, 2, 0 shrinks to 0 and the list becomes 0, 1.
    vertices = { 0, 2, 0, 1 };
    octahedron.impl->simplify_vertex_list( vertices );
    EXPECT_EQ( vertices, ( std::vector< index_t >{ 0, 1 } ) );
}


namespace
{
    // Triangle i of the list becomes polygon i of the surface, so records {surface id, i} can be
    // read against the lists given here. The corners are positions in points.
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > make_surface(
      const std::vector< Point< 3 > >& points,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        auto surface = quarn::TriangulatedSurface< 3 >::create();
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
        for ( const auto& p : points )
        {
            builder->create_point( p );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        return surface;
    }

    /// Summed area of the facets recording the component facet.
    double recorded_area( const BackgroundSolid& solid,
                          const MeshPolygon& record )
    {
        // The facets cut from one triangle carry the same record, so their areas add up to the
        // part of the triangle inside the solid. A hole makes the sum too small, a facet recorded
        // off the plane or twice over makes it too large.
        double area{ 0 };
        for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            if ( absl::c_linear_search( solid.component_facets( f ), record ) )
            {
                const auto& vertices = solid.facets().facet_vertices( f );
                area += quarn::triangle_area( quarn::Triangle< 3 >{
                  solid.point( vertices[0] ), solid.point( vertices[1] ),
                  solid.point( vertices[2] ) } );
            }
        }
        return area;
    }

    struct TriangleCase
    {
        std::string name;
        std::array< Point< 3 >, 3 > corners;
        /// The triangle's area inside the solid.
        double clipped;
    };
} // namespace

TEST( BackgroundSolidInserter, InsertsTrianglesClippedToTheSolid )
{
    const auto inside = std::array< Point< 3 >, 3 >{
        point( 0.5, 0.6, 0.7 ), point( 2.3, 0.9, 1.1 ), point( 1.2, 2.4, 1.9 )
    };
    // The second triangle has area 4 * 1.2 / 2 = 2.4; beyond x = 3 lies a copy at half size, 2 *
    // 0.6 / 2 = 0.6, which leaves 1.8. The third is bounded by x + y = 8 and the cube's corner has
    // x + y = 6, so it covers the whole 3 x 3 section of area 9 while its own edges miss the
    // solid.
    const std::vector< TriangleCase > cases{
        { "inside",
          inside,
          quarn::triangle_area( quarn::Triangle< 3 >{ inside[0], inside[1],
                                                      inside[2] } ) },
        { "crossing the border",
          { point( 1, 1, 1.5 ), point( 5, 1, 1.5 ), point( 1, 2.2, 1.5 ) },
          1.8 },
        { "around the solid",
          { point( -2, -2, 1.5 ), point( 10, -2, 1.5 ), point( -2, 10, 1.5 ) },
          9 },
        { "disjoint",
          { point( 5, 5, 5 ), point( 6, 5, 5 ), point( 5, 6, 5 ) },
          0 },
    };
    for ( const auto& test : cases )
    {
        InserterFixture fixture{ 3, 0.1 };
        const auto surface =
          make_surface( { test.corners[0], test.corners[1], test.corners[2] },
                        { { 0, 1, 2 } } );
        fixture.inserter->insert_surface( *surface );
        EXPECT_EQ( fixture.problems(), std::vector< std::string >{} )
          << test.name;
        EXPECT_NEAR( recorded_area( fixture.solid(), { surface->id(), 0 } ),
                     test.clipped, 1e-9 )
          << test.name;
    }
}

TEST( BackgroundSolidInserter, ReportsATriangleThatCannotBeInserted )
{
    // Triangle 1 is flat and crosses the border: its border stretch is
    // refused on every visit, so the queue gives up while visiting it.
    InserterFixture fixture{ 3, 0.1 };
    // Points 3, 4 and 5 all have y = z = 1.5, so triangle 1 has no area and no plane of its own.
    // It runs from x = 2 to x = 5 and leaves the cube at x = 3.
    const auto surface = make_surface(
      { point( 0.5, 0.6, 0.7 ), point( 2.3, 0.9, 1.1 ), point( 1.2, 2.4, 1.9 ),
        point( 2, 1.5, 1.5 ), point( 4, 1.5, 1.5 ), point( 5, 1.5, 1.5 ) },
      { { 0, 1, 2 }, { 3, 4, 5 } } );
    try
    {
        fixture.inserter->insert_surface( *surface );
        FAIL() << "flat triangle inserted";
    }
    catch ( const BackgroundInsertionException& e )
    {
        EXPECT_STREQ( e.what(), "[BackgroundSolidInserter::insert_surface] "
                                "Not all polygons have been inserted in "
                                "BackgroundSolid" );
        EXPECT_EQ( e.remaining_elements, std::vector< index_t >{ 1 } );
    }
    EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
    // The failure of triangle 1 must not cost triangle 0: its facets still cover it in full after
    // the exception.
    EXPECT_NEAR( recorded_area( fixture.solid(), { surface->id(), 0 } ),
                 quarn::triangle_area( surface->triangle( 0 ) ), 1e-9 );
}

TEST( BackgroundSolidInserter, FrontOverAMissingEdgeChainIsAFailedVisit )
{
    // Triangle edges reported inserted whose chains the solid does not hold
    // (later cuts can break them): the front cannot be built, which must be
    // a KernovaException (the triangle is tried again later), not an error
    // that ends the whole insertion.
    InserterFixture fixture{ 2 };
    fixture.inserter.reset();
    Impl impl{ *fixture.background.solid };
    // Three grid vertices on the plane z = 1. Neighbouring grid vertices are 1 apart, while each
    // side of this triangle spans two cells, so a side would need a chain of several edges, and
    // none has been inserted.
    const std::array< index_t, 3 > corners{
        quarn::test::cube_vertex( 2, 0, 0, 1 ),
        quarn::test::cube_vertex( 2, 2, 0, 1 ),
        quarn::test::cube_vertex( 2, 0, 2, 1 )
    };
    Impl::EdgeSlots slots;
    // Slot k describes the side from corner k to corner ( k + 1 ) % 3, so slot 2 closes the
    // triangle from corner 2 back to corner 0. Each side has two points and hence a single
    // subsegment status.
    for ( quarn::local_index_t k = 0; k < 3; k++ )
    {
        for ( const auto v : { corners[k], corners[( k + 1 ) % 3] } )
        {
            slots[k].segment_points.push_back(
              { fixture.solid().point( v ), v, {}, {} } );
        }
        slots[k].subsegment_status = { 0 };
    }
    const quarn::Triangle< 3 > triangle{ fixture.solid().point( corners[0] ),
                                         fixture.solid().point( corners[1] ),
                                         fixture.solid().point( corners[2] ) };
    try
    {
        impl.build_patch_front( slots, triangle );
        FAIL() << "front built over missing chains";
    }
    catch ( const KernovaException& e )
    {
        // Compares just the start of the message, because the two vertex indices that follow
        // depend on the side at which the front fails first.
        EXPECT_TRUE( std::string_view{ e.what() }.starts_with(
          "[BackgroundSolid::insert_facet] No inserted edge chain between "
          "vertices " ) )
          << e.what();
    }
}

namespace
{
    /// Inserts three rounds of random segments and triangles crossing one
    /// another and the border of the fixture's solid; each call returns or
    /// reports the elements it could not insert, and leaves the solid sound.
    void insert_random_elements( InserterFixture& fixture, unsigned seed )
    {
        std::mt19937 random{ seed };
        // The cube spans 0 to 3, so points may lie up to 0.7 outside on each side. About (3 /
        // 4.4)^3, roughly a third of them, fall inside, which gives a mix of elements within the
        // solid, across its border and outside.
        std::uniform_real_distribution< double > coordinate{ -0.7, 3.7 };
        const auto random_points = [&]( index_t nb )
        {
            std::vector< Point< 3 > > points;
            for ( index_t p = 0; p < nb; p++ )
            {
                points.push_back( point( coordinate( random ),
                                         coordinate( random ),
                                         coordinate( random ) ) );
            }
            return points;
        };
        for ( index_t round = 0; round < 3; round++ )
        {
            std::vector< std::array< index_t, 2 > > edges;
            for ( index_t e = 0; e < 8; e++ )
            {
                // Each edge takes two points of its own, 2e and 2e + 1, so 8 edges use the 16
                // points and share no ends. The three triangles below likewise use 9 points
                // without sharing any.
                edges.push_back( { 2 * e, 2 * e + 1 } );
            }
            const auto curve = make_curve( random_points( 16 ), edges );
            std::vector< std::array< index_t, 3 > > triangles;
            for ( index_t t = 0; t < 3; t++ )
            {
                triangles.push_back( { 3 * t, 3 * t + 1, 3 * t + 2 } );
            }
            const auto surface = make_surface( random_points( 9 ), triangles );
            // The curve goes in before the surface, and later rounds work on the solid left by
            // earlier ones, so the elements also meet the cuts of those inserted before.
            for ( const auto is_curve : { true, false } )
            {
                try
                {
                    if ( is_curve )
                    {
                        fixture.inserter->insert_curve( *curve );
                    }
                    else
                    {
                        fixture.inserter->insert_surface( *surface );
                    }
                }
                catch ( const BackgroundInsertionException& e )
                {
                    // Random elements may be refused, which is accepted as long as the exception
                    // names at least one of them. Other exceptions are not caught here and fail
                    // the test.
                    EXPECT_FALSE( e.remaining_elements.empty() );
                }
                // Checked after each insertion, refused or not, so that the round and the element
                // kind in the message point at the call that left the solid unsound.
                EXPECT_EQ( fixture.problems(), std::vector< std::string >{} )
                  << seed << " " << round << " " << is_curve;
            }
        }
    }
} // namespace

TEST( BackgroundSolidInserter, InsertsRandomCrossingSegmentsAndTriangles )
{
    InserterFixture fixture{ 3, 0.1 };
    insert_random_elements( fixture, 1234 );
}

TEST( BackgroundSolidInserter, InsertsIntoSeveralSolidsOnSeveralTasks )
{
    // Inserters on distinct solids share no mutable state.
    constexpr index_t NB_SOLIDS = 3;
    std::vector< std::unique_ptr< InserterFixture > > fixtures;
    for ( index_t s = 0; s < NB_SOLIDS; s++ )
    {
        // The fixtures are created one after another before a task starts. The vector is then no
        // longer resized, so the references used by the tasks stay valid.
        fixtures.push_back( std::make_unique< InserterFixture >( 3, 0.1 ) );
    }
    quarn::async::TaskGroup group;
    std::vector< quarn::async::Task< void > > tasks;
    for ( index_t s = 0; s < NB_SOLIDS; s++ )
    {
        // s is captured by value because the loop changes it while tasks may already run. fixtures
        // is captured by reference, and the wait below keeps it alive until the tasks are done.
        // The seeds 40, 41 and 42 give each solid its own elements.
        tasks.push_back( group.spawn(
          [&fixtures, s] { insert_random_elements( *fixtures[s], 40 + s ); } ) );
    }
    group.wait();
    for ( auto& task : tasks )
    {
        task.get();
    }
}

namespace
{
    /// A solid of 3 x 3 x 3 jittered cubes, a triangle at z = 1.5 and a
    /// second one crossing it along y = 1.2.
    class CrossingTrianglesInsertion : public testing::Test
    {
    protected:
        const BackgroundSolid& solid() const
        {
            return fixture.solid();
        }

        /// Both triangles in one call, the flat one first.
        std::vector< quarn::internal::BackgroundSolidInserter::SurfaceRemaining >
          insert_both()
        {
            // The order of the list is the order of insertion, and the result has one entry per
            // surface in that same order, so entry 0 is for flat and entry 1 for upright.
            return fixture.inserter->insert_surfaces_triangles(
              { { *flat, first }, { *upright, first } } );
        }

        /// The facets recording the surface's triangle 0 cover it.
        void expect_recorded( const quarn::TriangulatedSurface< 3 >& surface )
        {
            // A triangle cut by the other one must still be covered in full: facets split during
            // the second insertion have to keep the records of the first.
            EXPECT_NEAR( recorded_area( solid(), { surface.id(), 0 } ),
                         quarn::triangle_area( surface.triangle( 0 ) ), 1e-9 );
        }

        InserterFixture fixture{ 3, 0.1 };
        std::unique_ptr< quarn::TriangulatedSurface< 3 > > flat{ make_surface(
          { point( 0.5, 0.5, 1.5 ), point( 2.5, 0.5, 1.5 ),
            point( 0.5, 2.5, 1.5 ) },
          { { 0, 1, 2 } } ) };
        std::unique_ptr< quarn::TriangulatedSurface< 3 > > upright{ make_surface(
          { point( 0.8, 1.2, 0.5 ), point( 1.6, 1.2, 2.6 ),
            point( 1.9, 1.2, 0.6 ) },
          { { 0, 1, 2 } } ) };
        const std::vector< index_t > first{ 0 };
    };
} // namespace

TEST_F( CrossingTrianglesInsertion, InsertsCrossingTrianglesOfTwoSurfaces )
{
    fixture.inserter->insert_surface( *flat );
    fixture.inserter->insert_surface( *upright );
    EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
    expect_recorded( *flat );
    expect_recorded( *upright );
    // The vertices carrying both lie on the crossing segment.
    index_t nb_shared{ 0 };
    for ( index_t v = 0; v < solid().nb_vertices(); v++ )
    {
        const auto& records = solid().incident_component_facets( v );
        const auto carries = [&]( const uuid& id )
        {
            return absl::c_any_of( records, [&]( const MeshPolygon& record )
                                   { return record.mesh_id == id; } );
        };
        if ( carries( flat->id() ) && carries( upright->id() ) )
        {
            nb_shared++;
            EXPECT_NEAR( solid().point( v ).value( 1 ), 1.2, 1e-6 );
            EXPECT_NEAR( solid().point( v ).value( 2 ), 1.5, 1e-6 );
        }
    }
    // At z = 1.5 the upright triangle spans x from about 1.18 to 1.765, and at y = 1.2 the flat
    // one spans 0.5 to 1.8. The crossing segment thus lies inside both, and its two ends give at
    // least two shared vertices.
    EXPECT_GE( nb_shared, 2 );
}


TEST_F( CrossingTrianglesInsertion, InsertsSurfacesInOneCall )
{
    // Its triangle 1 is flat and crosses the border: refused on every visit.
    const auto refused = make_surface(
      { point( 0.5, 0.6, 0.7 ), point( 2.3, 0.9, 1.1 ), point( 1.2, 2.4, 1.9 ),
        point( 2, 1.5, 1.5 ), point( 4, 1.5, 1.5 ), point( 5, 1.5, 1.5 ) },
      { { 0, 1, 2 }, { 3, 4, 5 } } );
    const std::vector< index_t > both{ 0, 1 };
    // The surface has two triangles, so index 2 is out of range. It stands in the second entry on
    // purpose: the first entry is valid and would be inserted if the entries were checked one at a
    // time.
    const std::vector< index_t > out_of_range{ 0, 1, 2 };
    const auto nb_tetrahedra = solid().nb_polyhedra();
    EXPECT_THROW( (void) fixture.inserter->insert_surfaces_triangles(
                    { { *flat, first }, { *refused, out_of_range } } ),
                  KernovaException );
    // Neither a cut nor a record may come from the valid first entry: the whole list is checked
    // before the solid is touched.
    EXPECT_EQ( solid().nb_polyhedra(), nb_tetrahedra );
    EXPECT_EQ( nb_facet_records_of( solid(), flat->id() ), 0 );

    // Those after a refused triangle are inserted too, each on the solid as
    // the ones before left it.
    const auto remaining = fixture.inserter->insert_surfaces_triangles(
      { { *flat, first }, { *refused, both }, { *upright, first } } );
    ASSERT_EQ( remaining.size(), 3 );
    std::vector< std::vector< index_t > > triangles;
    for ( const auto& entry : remaining )
    {
        triangles.push_back( entry.triangles );
        // The reason is empty exactly when nothing is left for that surface, so a caller can test
        // either of the two.
        EXPECT_EQ( entry.reason.empty(), entry.triangles.empty() );
    }
    EXPECT_EQ( triangles, ( std::vector< std::vector< index_t > >{ {}, { 1 }, {} } ) );
    EXPECT_NE( remaining[1].reason.find( "Too many skipped elements; last refusal: " ),
               std::string::npos )
      << remaining[1].reason;
    EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
    for ( const auto* surface : { flat.get(), refused.get(), upright.get() } )
    {
        expect_recorded( *surface );
    }
}

TEST_F( CrossingTrianglesInsertion, RefusesEveryElementOnceItsWorkBoundIsSpent )
{
    // Bound 0: the first triangle goes in, and its work spends the bound.
    fixture.inserter->limit_created_tetrahedra( 0 );
    // The bound is compared before an element starts, and nothing has been created yet when flat
    // is visited. It goes in whole, creates more than 0 tetrahedra, and upright then finds the
    // bound spent.
    const auto remaining = insert_both();
    ASSERT_EQ( remaining.size(), 2 );
    EXPECT_TRUE( remaining[0].triangles.empty() );
    EXPECT_EQ( remaining[1].triangles, first );
    EXPECT_NE( remaining[1].reason.find( "work bound of 0 tetrahedra created is spent" ),
               std::string::npos )
      << remaining[1].reason;
    const auto created = fixture.inserter->created_tetrahedra();
    EXPECT_GT( created, 0 );
    EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
    expect_recorded( *flat );
    // A refusal for lack of work must come before the element is begun: no facet or vertex may
    // carry a record of a triangle that was only started.
    EXPECT_EQ( nb_facet_records_of( solid(), upright->id() ), 0 );

    // Later calls refuse all their elements without an edit.
    const auto nb_tetrahedra = solid().nb_polyhedra();
    try
    {
        fixture.inserter->insert_surface( *upright );
        // ADD_FAILURE does not leave the test, so the counts after the catch block are still
        // compared and show whether the solid was edited.
        ADD_FAILURE() << "the upright triangle was inserted";
    }
    catch ( const BackgroundInsertionException& error )
    {
        EXPECT_EQ( error.remaining_elements, first );
    }
    EXPECT_EQ( solid().nb_polyhedra(), nb_tetrahedra );
    // The count adds up over the inserter's calls and is not reset by a new one. That is why the
    // bound stays spent, and why a call that refuses everything must leave the count unchanged.
    EXPECT_EQ( fixture.inserter->created_tetrahedra(), created );
}

TEST_F( CrossingTrianglesInsertion, CountsOnlyRepairsEndingAtTheirLimitAgainstTheirBound )
{
    // Insertions whose repairs end on their own spend none of the bound of
    // futile repairs, even at 0: both triangles go in.
    fixture.inserter->limit_limited_repair_tetrahedra( 0 );
    const auto remaining = insert_both();
    ASSERT_EQ( remaining.size(), 2 );
    EXPECT_TRUE( remaining[0].triangles.empty() );
    EXPECT_TRUE( remaining[1].triangles.empty() ) << remaining[1].reason;
    EXPECT_GT( fixture.inserter->created_tetrahedra(), 0 );
    // The two counts are separate: tetrahedra were created, but none by a repair that was stopped
    // at its limit. With this bound also at 0, a single one charged by mistake could have caused
    // the second triangle to be refused.
    EXPECT_EQ( fixture.inserter->limited_repair_tetrahedra(), 0 );
    EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
    expect_recorded( *flat );
    expect_recorded( *upright );
}
