/*
 * Tests the border walk, the candidate search and the insertion apart, then the whole run on one
 * face of a cube. The walk uses small meshes built here, with lambdas standing for tags and active
 * triangles, so it needs no model. The insertion tests pass hand-made points keyed by triangle,
 * which fixes the branch each point takes. Tests that edit the cube through insertion record its
 * measures first and compare them at the end, since a split must leave the geometry as it was.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/position.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <simplex/core/sampling_data.h>
#include <simplex/solid/surface_sampler.h>
#include <simplex/testing/sampling_fixtures.h>
#include <vector>

namespace surface_sampler_test
{
    /// A fan around vertex 0 whose ring (vertices 1..n) is its border,
    /// walked by increasing vertex.
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > fan( quarn::index_t n )
    {
        quarn::KernovaMeshLibrary::initialize();
        auto mesh = quarn::TriangulatedSurface< 3 >::create();
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        builder->create_point( quarn::sampling_testing::point( 0, 0, 0 ) );
        for ( quarn::index_t i = 0; i < n; i++ )
        {
            const auto angle = 2. * M_PI * i / n;
            builder->create_point( quarn::sampling_testing::point( std::cos( angle ), std::sin( angle ), 0 ) );
        }
        // Triangle i is (0, 1 + i, next ring vertex), and the modulo closes the ring: for n = 4
        // the last one is (0, 4, 1). Edge 1 of each triangle is therefore its ring edge.
        for ( quarn::index_t i = 0; i < n; i++ )
        {
            builder->create_triangle( { 0, 1 + i, 1 + ( i + 1 ) % n } );
        }
        // Joins neighbours across the spokes, so that only the ring edges are left as border.
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    /// The closed surface of a tetrahedron.
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > closed_surface()
    {
        quarn::KernovaMeshLibrary::initialize();
        auto mesh = quarn::TriangulatedSurface< 3 >::create();
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        builder->create_point( quarn::sampling_testing::point( 0, 0, 0 ) );
        builder->create_point( quarn::sampling_testing::point( 1, 0, 0 ) );
        builder->create_point( quarn::sampling_testing::point( 0, 1, 0 ) );
        builder->create_point( quarn::sampling_testing::point( 0, 0, 1 ) );
        // Each edge is used once in each direction by the four triangles, as in 2 to 1 here and 1
        // to 2 in the third, so the adjacencies leave no border.
        builder->create_triangle( { 0, 2, 1 } );
        builder->create_triangle( { 0, 1, 3 } );
        builder->create_triangle( { 1, 2, 3 } );
        builder->create_triangle( { 0, 3, 2 } );
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    /// The active triangle of the surface holding the point.
    quarn::index_t triangle_holding( quarn::SamplingData< quarn::BRep >& data,
                                     const quarn::Surface< 3 >& surface,
                                     const quarn::Point< 3 >& p )
    {
        // Replaced triangles are still in the mesh and still contain the point, so the activity
        // test is needed. A point on a shared edge belongs to both sides and the lowest index
        // wins; NO_ID means that no active triangle holds it.
        const auto& mesh = dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
          surface.get_mesh() );
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            if ( data.modifier().is_triangle_active( surface, t ) &&
                 quarn::point_triangle_position( p, mesh.triangle( t ) ) !=
                   quarn::POSITION::outside )
            {
                return t;
            }
        }
        return quarn::NO_ID;
    }

    // The polygon count of the mesh will not do, because it includes the triangles that splits
    // have replaced.
    quarn::index_t nb_active_triangles( quarn::SamplingData< quarn::BRep >& data,
                                        const quarn::Surface< 3 >& surface )
    {
        quarn::index_t count{ 0 };
        for ( quarn::index_t t = 0; t < surface.get_mesh().nb_polygons(); t++ )
        {
            if ( data.modifier().is_triangle_active( surface, t ) )
            {
                count++;
            }
        }
        return count;
    }
} // namespace surface_sampler_test

TEST( SurfaceSampler, FillsACubeFaceFromItsSampledBorder )
{
    namespace t = surface_sampler_test;
    quarn::sampling_testing::CubeSampling sampling{ 0.5 };
    auto& data = sampling.data;
    const auto& cube = sampling.cube;
    // Tags the border that the front starts from; without this step the run would add nothing, as
    // the next test shows.
    quarn::sampling_testing::sample_corners_and_lines( data );
    const auto before = quarn::sampling_testing::measures( data );
    const auto& model = data.model();
    const auto& bottom = model.surface( cube.surfaces[0] );
    const auto& mesh = bottom.get_mesh();
    // Taken after the lines are sampled and before the face is, so indices from here on belong to
    // points the run adds. `mesh` is a reference and sees them.
    const auto nb_border = mesh.nb_vertices();
    quarn::internal::sample_surface_for_remesh( data, bottom );

    ASSERT_GT( mesh.nb_vertices(), nb_border );
    std::vector< quarn::Point< 3 > > placed;
    for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
    {
        const auto unique_vertex =
          model.unique_vertex( { bottom.component_id(), v } );
        EXPECT_TRUE( quarn::sampling_testing::is_tagged( data, unique_vertex ) )
          << "vertex " << v;
        // Filled for all vertices before the distance check, so that placed[w] matches vertex w.
        placed.push_back( mesh.point( v ) );
    }
    for ( quarn::index_t v = nb_border; v < mesh.nb_vertices(); v++ )
    {
        const auto& p = mesh.point( v );
        // New points must lie in the plane of the face and strictly within the unit square, since
        // the border was already complete.
        EXPECT_NEAR( p.value( 2 ), 0, 1e-12 );
        EXPECT_GT( p.value( 0 ), 0 );
        EXPECT_LT( p.value( 0 ), 1 );
        EXPECT_GT( p.value( 1 ), 0 );
        EXPECT_LT( p.value( 1 ), 1 );
        // Compares with each lower index, so a new point is checked against the border and against
        // the new points before it, and each pair is measured once.
        for ( quarn::index_t w = 0; w < v; w++ )
        {
            // The least spacing is a share of the metric, 0.5 here; the 1e-9 leaves room for
            // rounding.
            EXPECT_GE( quarn::point_point_distance( p, placed[w] ),
                       quarn::internal::Edge::DISTANCE * 0.5 - 1e-9 )
              << v << " and " << w;
        }
    }
    quarn::sampling_testing::expect_sound_and_measures( data, before );
}

TEST( SurfaceSampler, LogsAndEditsNothingWithoutTaggedBorder )
{
    namespace t = surface_sampler_test;
    quarn::sampling_testing::CubeSampling sampling{ 0.5 };
    auto& data = sampling.data;
    const auto& cube = sampling.cube;
    const auto& bottom = data.model().surface( cube.surfaces[0] );
    const auto nb_unique = data.model().nb_unique_vertices();
    quarn::detail::LoggerCapture capture{ quarn::Logger::LEVEL::debug };
    // Nothing is tagged, so the front is empty and no point comes out. The insertion still runs on
    // the empty set and writes its debug line.
    quarn::internal::sample_surface_for_remesh( data, bottom );
    EXPECT_EQ( data.model().nb_unique_vertices(), nb_unique );
    // Just the four corners of the face.
    EXPECT_EQ( bottom.get_mesh().nb_vertices(), 4 );
    EXPECT_TRUE( quarn::sampling_testing::has_debug_line(
      capture, "Remeshed Surface " + bottom.id().string() ) );
}

TEST( SurfaceSampler, WalksTheBorderBetweenTaggedVertices )
{
    namespace t = surface_sampler_test;
    struct Case
    {
        std::string name;
        std::unique_ptr< quarn::TriangulatedSurface< 3 > > mesh;
        std::vector< quarn::index_t > tagged;
        /// Chords as pairs of vertices.
        std::vector< std::array< quarn::index_t, 2 > > expected;
    };
    std::vector< Case > cases;
    // All vertices are tagged, yet there is no chord, because a closed surface has no border edge
    // to start from.
    cases.push_back( { "closed", t::closed_surface(), { 0, 1, 2, 3 }, {} } );
    cases.push_back( { "no tag", t::fan( 5 ), {}, {} } );
    // Border edge 1 -> 2 joins the two tagged vertices.
    cases.push_back( { "one edge", t::fan( 4 ), { 1, 2 }, { { 1, 2 }, { 2, 1 } } } );
    // The walk from 3 passes 4, 5, 6, 1 and 2 and ends at 3 again, on its sixth step of six
    // allowed.
    cases.push_back( { "one tag on a loop", t::fan( 6 ), { 3 }, { { 3, 3 } } } );
    // 999, then 1000 untagged vertices in a row.
    cases.push_back(
      { "999 untagged", t::fan( 1001 ), { 1, 1001 }, { { 1, 1001 }, { 1001, 1 } } } );
    // From 1 the walk takes 1001 steps to reach 1002, below the limit of 1002 border edges.
    // Together with the row before, this shows that the limit grows with the border and is not a
    // fixed number.
    cases.push_back(
      { "1000 untagged", t::fan( 1002 ), { 1, 1002 }, { { 1, 1002 }, { 1002, 1 } } } );
    for ( const auto& row : cases )
    {
        SCOPED_TRACE( row.name );
        const auto& mesh = *row.mesh;
        const auto chords = quarn::internal::detail::border_chords(
          mesh, []( quarn::index_t ) { return true; },
          [&row]( quarn::index_t v )
          {
              return std::find( row.tagged.begin(), row.tagged.end(), v ) !=
                     row.tagged.end();
          } );
        ASSERT_EQ( chords.size(), row.expected.size() );
        for ( std::size_t c = 0; c < chords.size(); c++ )
        {
            // Exact equality is right here, because the chords take their points straight from the
            // mesh without arithmetic.
            EXPECT_EQ( chords[c].first, mesh.point( row.expected[c][0] ) );
            EXPECT_EQ( chords[c].second, mesh.point( row.expected[c][1] ) );
        }
    }

    // Inactive triangles start no chord; a walk that goes round without
    // meeting a tagged vertex is refused.
    const auto mesh = t::fan( 4 );
    // All vertices are tagged, so the empty result can only come from the inactive triangles.
    EXPECT_TRUE( quarn::internal::detail::border_chords(
                   *mesh, []( quarn::index_t ) { return false; },
                   []( quarn::index_t ) { return true; } )
                   .empty() );
    // Makes the tag of vertex 1 vanish between the two passes. The first pass asks about 1, 2, 3
    // and 4 and keeps the edge leaving 1 as the only start. The walk then asks about 2, 3, 4 and
    // again 1, finds none tagged, and throws at count 4 of 4.
    bool asked{ false };
    try
    {
        (void) quarn::internal::detail::border_chords(
          *mesh, []( quarn::index_t ) { return true; },
          [&asked]( quarn::index_t v )
          {
              // Vertex 1 is tagged only the first time it is asked about.
              const auto tagged = v == 1 && !asked;
              // Updated after `tagged` is computed; the other way round, vertex 1 would not be
              // tagged even once.
              asked = asked || v == 1;
              return tagged;
          } );
        ADD_FAILURE() << "no exception";
    }
    catch ( const quarn::KernovaException& error )
    {
        EXPECT_STREQ( error.what(),
                      "[SurfaceSampler::initial_queue_elements] Safety count "
                      "exceeded" );
    }
}

TEST( SurfaceSampler, InsertsPointsOnVerticesEdgesAndTriangles )
{
    namespace t = surface_sampler_test;
    quarn::sampling_testing::initialize_sampling();
    struct Case
    {
        std::string name;
        std::vector< quarn::Point< 3 > > points;
        quarn::index_t new_vertices;
        quarn::index_t active_triangles;
        quarn::index_t tagged;
    };
    // Bottom face, triangle 0: (0,0,0), (0,1,0), (1,1,0); its edge 2 is the
    // diagonal shared with triangle 1, its edge 0 lies on a line.
    const std::vector< Case > cases{
        { "on a vertex", { quarn::sampling_testing::point( 0, 1, 0 ) }, 0, 2, 1 },
        { "near the diagonal", { quarn::sampling_testing::point( 0.4999997, 0.5000003, 0 ) }, 1, 4, 1 },
        { "on a line", { quarn::sampling_testing::point( 0, 0.5, 0 ) }, 1, 3, 1 },
        { "inside", { quarn::sampling_testing::point( 0.25, 0.75, 0 ) }, 1, 4, 1 },
        { "inside twice",
          { quarn::sampling_testing::point( 0.2, 0.7, 0 ), quarn::sampling_testing::point( 0.3, 0.8, 0 ) },
          2,
          6,
          2 },
        // The second point splits the edge between two pieces of the
        // first split; the third lies in the remaining piece.
        { "across replaced candidates",
          { quarn::sampling_testing::point( 0.25, 0.75, 0 ),
            quarn::sampling_testing::point( 0.125, 0.875, 0 ),
            quarn::sampling_testing::point( 0.5, 0.55, 0 ) },
          3,
          8,
          3 },
        // In triangle 1: the split of triangle 0 would invert a
        // tetrahedron; the next point of the entry is dropped with it.
        { "refused",
          { quarn::sampling_testing::point( 0.75, 0.25, 0 ), quarn::sampling_testing::point( 0.25, 0.75, 0 ) },
          0,
          2,
          0 },
    };
    // The counts follow from the two triangles of the untouched face. A split inside a triangle
    // turns one into three and so adds two: 2, 4, 6 for "inside twice". Splitting the diagonal
    // cuts both its triangles and also adds two, while an edge on a line has one triangle of this
    // face and adds one. The point near the diagonal is about 4.2e-7 away from it, within the 1e-6
    // tolerance, so it splits the edge and not the triangle.
    for ( const auto& row : cases )
    {
        SCOPED_TRACE( row.name );
        // Each row needs a fresh cube, since the edits of the row before would change triangle 0
        // and the counts.
        quarn::sampling_testing::CubeSampling sampling{ 0.5 };
        auto& data = sampling.data;
        const auto& cube = sampling.cube;
        const auto before = quarn::sampling_testing::measures( data );
        const auto& model = data.model();
        const auto& bottom = model.surface( cube.surfaces[0] );
        const auto nb_unique = model.nb_unique_vertices();
        quarn::internal::Sampler< quarn::internal::Edge >::AcceptedPoints points;
        // All points are filed under triangle 0, including the one of "refused" that lies in
        // triangle 1; insertion trusts the key and does not look for a better triangle.
        points[0] = row.points;
        quarn::internal::insert_surface_samples( data, bottom, points );
        EXPECT_EQ( model.nb_unique_vertices(), nb_unique + row.new_vertices );
        EXPECT_EQ( t::nb_active_triangles( data, bottom ), row.active_triangles );
        // Counts tags over the whole model. For "on a vertex" the one tag is on a corner that
        // existed before, so it differs from the number of new vertices.
        quarn::index_t tagged{ 0 };
        for ( quarn::index_t u = 0; u < model.nb_unique_vertices(); u++ )
        {
            tagged += quarn::sampling_testing::is_tagged( data, u ) ? 1 : 0;
        }
        EXPECT_EQ( tagged, row.tagged );
        // Unique vertices are appended, so those from nb_unique on are the ones this insertion
        // made.
        for ( quarn::index_t u = nb_unique; u < model.nb_unique_vertices(); u++ )
        {
            EXPECT_TRUE( quarn::sampling_testing::is_tagged( data, u ) );
        }
        quarn::sampling_testing::expect_sound_and_measures( data, before );
    }
}

TEST( SurfaceSampler, OffersCandidatesOnActiveTrianglesOnly )
{
    namespace t = surface_sampler_test;
    quarn::sampling_testing::CubeSampling sampling{ 0.5 };
    auto& data = sampling.data;
    const auto& cube = sampling.cube;
    const auto& bottom = data.model().surface( cube.surfaces[0] );
    quarn::internal::detail::SurfaceSampler sampler{ data, bottom };
    // The circle crosses the face once in each triangle.
    const quarn::internal::Edge edge{ quarn::sampling_testing::point( 0.3, 0.3, 0 ),
      quarn::sampling_testing::point( 0.7, 0.7, 0 ) };
    const auto all = sampler.compute_potential_points( edge );
    EXPECT_EQ( all.h, 0.5 );
    ASSERT_EQ( all.points.size(), 2 );
    // The crossings lie on opposite sides of the diagonal, near (0.146, 0.854, 0) and (0.854,
    // 0.146, 0), hence in different triangles.
    EXPECT_NE( all.points[0].element, all.points[1].element );
    (void) data.modifier().split_triangle( bottom, 0, quarn::sampling_testing::point( 0.2, 0.7, 0 ) );
    // The tree covers the triangles that exist at construction.
    const quarn::internal::detail::SurfaceSampler later{ data, bottom };
    const auto after = later.compute_potential_points( edge );
    // Still two: the crossing that was in triangle 0 now falls in one of its three pieces, and the
    // replaced triangle does not offer it again.
    EXPECT_EQ( after.points.size(), 2 );
    for ( const auto& candidate : after.points )
    {
        EXPECT_NE( candidate.element, 0 );
        EXPECT_TRUE(
          data.modifier().is_triangle_active( bottom, candidate.element ) );
        // The radius is the metric, 0.5, and the middle of the edge is (0.5, 0.5, 0).
        EXPECT_NEAR( quarn::point_point_distance( candidate.point,
                                                  quarn::sampling_testing::point( 0.5, 0.5, 0 ) ),
                     0.5, 1e-12 );
    }
}

TEST( SurfaceSampler, InsertsThroughTheDescendantsOfReplacedTriangles )
{
    namespace t = surface_sampler_test;
    quarn::sampling_testing::CubeSampling sampling{ 0.5 };
    auto& data = sampling.data;
    const auto& cube = sampling.cube;
    const auto before = quarn::sampling_testing::measures( data );
    const auto& model = data.model();
    // The bottom and the front face share the line from corner 0 to 1.
    const auto& bottom = model.surface( cube.surfaces[0] );
    const auto& front = model.surface( cube.surfaces[2] );
    const auto inside_front = quarn::sampling_testing::point( 0.6, 0, 0.2 );
    // Looked up before any edit, so that the index can go out of date as it would if a
    // neighbouring surface were changed between sampling and insertion.
    const auto stale = t::triangle_holding( data, front, inside_front );
    ASSERT_NE( stale, quarn::NO_ID );
    quarn::internal::Sampler< quarn::internal::Edge >::AcceptedPoints first;
    // The point lies on the shared line while its key is a triangle of the bottom face. The edge
    // split it causes also replaces the triangle of the front face on that line.
    first[t::triangle_holding( data, bottom, quarn::sampling_testing::point( 0.5, 0.1, 0 ) )] = {
        quarn::sampling_testing::point( 0.5, 0, 0 )
    };
    quarn::internal::insert_surface_samples( data, bottom, first );
    // A precondition of the rest: if the triangle were still active, the second insertion would
    // use it directly and the descendants would not be tried.
    ASSERT_FALSE( data.modifier().is_triangle_active( front, stale ) );

    const auto nb_unique = model.nb_unique_vertices();
    quarn::internal::Sampler< quarn::internal::Edge >::AcceptedPoints second;
    second[stale] = { inside_front };
    quarn::internal::insert_surface_samples( data, front, second );
    // One more vertex shows that the point was inserted through a descendant, neither dropped nor
    // snapped to a vertex.
    EXPECT_EQ( model.nb_unique_vertices(), nb_unique + 1 );
    const auto& mesh = front.get_mesh();
    // The new vertex is the last of the mesh and keeps the exact coordinates passed in.
    EXPECT_EQ( mesh.point( mesh.nb_vertices() - 1 ), inside_front );
    quarn::sampling_testing::expect_sound_and_measures( data, before );
}
