/*
 * Checks the surface inspectors in two ways: small fixtures with answers worked out by hand, and
 * random or generated meshes compared with a slower reference. Most meshes come from surface() or
 * from the triangle soups, and the references call the detail predicates directly on every
 * candidate pair, so they check which pairs are found and not the predicates themselves. Those
 * predicates are covered by the fixtures and by the last test, which compares two of them with
 * each other. Listings are compared as ordered vectors, so a right set of pairs in another order
 * fails. The larger comparisons are repeated with 1 and 8 threads, and the answer must not change.
 */
#include <gtest/gtest.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/inspector/surface_inspection.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/testing/surfaces.h>
#include <oneapi/tbb/global_control.h>
#include <random>

namespace
{
    using namespace quarn;
    using Pairs = std::vector< std::pair< index_t, index_t > >;

    // Builds a triangulated surface whose vertices are numbered in the order of the points given.
    // Equal points stay separate vertices, which lets fixtures tell a vertex shared by index from
    // two vertices that merely coincide.
    std::unique_ptr< TriangulatedSurface< 3 > > surface(
      const std::vector< Point< 3 > >& points,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        // Done here, before the mesh is created, so that no test using this helper needs a setup
        // of its own.
        KernovaMeshLibrary::initialize();
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        for ( const auto& point : points )
        {
            builder->create_point( point );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        // Has to follow the last triangle. The vertex manifold check walks these adjacencies, and
        // without them the two-triangle mesh below would be reported as non manifold.
        builder->compute_polygon_adjacencies();
        return mesh;
    }

    Point< 3 > p3( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    // Each case holds exactly two triangles, so the listing is either empty or the single pair {0,
    // 1}, and both queries can be checked from one flag.
    TEST( SurfaceInspection, TwoTriangleFixtures )
    {
        const auto o = p3( 0, 0, 0 );
        const auto x = p3( 1, 0, 0 );
        const auto y = p3( 0, 1, 0 );
        struct Case
        {
            const char* name;
            std::vector< Point< 3 > > points;
            std::vector< std::array< index_t, 3 > > triangles;
            bool intersecting;
        };
        // The rule under test: contact limited to a common vertex or edge does not count, whether
        // it is common by index or only by coordinates, but contact beyond it does. In "crossing",
        // the second triangle cuts z = 0 at (0.25, 0.2) and (0.2, 0.25), where x + y is 0.45,
        // inside the first. In "coplanar apart" the bounding boxes meet at (1, 1, 0) although the
        // triangles do not, so boxes alone cannot decide. The last case reverses the second
        // triangle, so orientation must not matter.
        const std::vector< Case > cases{
            { "shared edge", { o, x, y, p3( 1, 1, 0.5 ) }, { { 0, 1, 2 }, { 2, 1, 3 } }, false },
            { "shared edge folded onto the first", { o, x, y, p3( 0.2, 0.2, 0 ) }, { { 0, 1, 2 }, { 2, 1, 3 } }, true },
            { "crossing", { o, x, y, p3( 0.2, 0.2, -1 ), p3( 0.3, 0.2, 1 ), p3( 0.2, 0.3, 1 ) }, { { 0, 1, 2 }, { 3, 4, 5 } }, true },
            { "coplanar overlap", { o, x, y, p3( 0.1, 0.1, 0 ), p3( 2, 0.1, 0 ), p3( 0.1, 2, 0 ) }, { { 0, 1, 2 }, { 3, 4, 5 } }, true },
            { "coplanar apart", { o, x, y, p3( 1, 1, 0 ), p3( 2, 1, 0 ), p3( 1, 2, 0 ) }, { { 0, 1, 2 }, { 3, 4, 5 } }, false },
            { "equal points at one vertex only", { o, x, y, x, p3( 2, 0, 1 ), p3( 2, 1, -1 ) }, { { 0, 1, 2 }, { 3, 4, 5 } }, false },
            { "equal vertex, crossing beyond it", { o, x, y, o, p3( 0.2, 0.2, -1 ), p3( 0.3, 0.3, 1 ) }, { { 0, 1, 2 }, { 3, 4, 5 } }, true },
            { "shared vertex, coplanar overlap", { o, x, y, p3( 1, 1, 0 ), p3( 0.5, 2, 0 ) }, { { 0, 1, 2 }, { 0, 3, 4 } }, true },
            { "shared vertex, coplanar apart", { o, x, y, p3( -1, -0.5, 0 ), p3( -0.5, -1, 0 ) }, { { 0, 1, 2 }, { 0, 3, 4 } }, false },
            { "touching at an inner point", { o, x, y, p3( 0.2, 0.2, 0 ), p3( 0.2, 0.2, 1 ), p3( 0.5, 0.1, 1 ) }, { { 0, 1, 2 }, { 3, 4, 5 } }, true },
            { "same three points", { o, x, y, o, x, y }, { { 0, 1, 2 }, { 3, 5, 4 } }, true },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            const auto mesh = surface( test.points, test.triangles );
            const TriangulatedSurfaceIntersections< 3 > inspector{ *mesh };
            EXPECT_EQ( inspector.mesh_has_self_intersections(),
                       test.intersecting );
            // The smaller triangle index comes first in a pair.
            EXPECT_EQ( inspector.intersecting_elements(),
                       ( test.intersecting ? Pairs{ { 0, 1 } } : Pairs{} ) );
        }
    }

    // Covers both sides of each check: a mesh with degenerate parts, a clean pair of triangles,
    // three triangles on one edge, and two triangles joined at a single vertex.
    TEST( SurfaceInspection, DegenerationAndManifoldFixtures )
    {
        // 0-1-2 fine, 0-1-3 of height 1e-7, 1-4-2 with an edge of 1e-7.
        const auto mesh = surface( { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ),
                                     p3( 0.5, 1e-7, 0 ), p3( 1, 1e-7, 0 ) },
                                   { { 0, 1, 2 }, { 0, 1, 3 }, { 1, 4, 2 } } );
        // degenerated_edges() needs the edges index; the polygon checks would work without it.
        mesh->enable_edges();
        const SurfaceMeshDegeneration< 3 > degeneration{ *mesh };
        EXPECT_TRUE( degeneration.is_mesh_degenerated() );
        // Triangle 1 has sides of about 1, 0.5 and 0.5, so only its height makes it degenerate.
        // Triangle 2 is caught by its short side. That is why two polygons but just one edge are
        // expected.
        EXPECT_EQ( degeneration.degenerated_polygons().issues,
                   ( std::vector< index_t >{ 1, 2 } ) );
        const auto edges = degeneration.degenerated_edges();
        // Stops the test here on a wrong count, since issues[0] is read next.
        ASSERT_EQ( edges.nb_issues(), 1u );
        // Compares the vertices of the edge rather than its index, so the test does not rely on
        // how the edges are numbered.
        EXPECT_EQ( mesh->edges().edge_vertices( edges.issues[0] ),
                   ( std::array< index_t, 2 >{ 1, 4 } ) );
        EXPECT_EQ( edges.messages.size(), 1u );

        // The two triangles share edge 1-2. It is used twice, which is still manifold, and
        // vertices 1 and 2 each have two corners in one fan of two.
        const auto fine = surface(
          { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ), p3( 1, 1, 0 ) },
          { { 0, 1, 2 }, { 2, 1, 3 } } );
        EXPECT_FALSE( SurfaceMeshDegeneration< 3 >{ *fine }.is_mesh_degenerated() );
        EXPECT_TRUE( SurfaceMeshEdgeManifold< 3 >{ *fine }.mesh_edges_are_manifold() );
        EXPECT_TRUE( SurfaceMeshVertexManifold< 3 >{ *fine }.mesh_vertices_are_manifold() );

        // The same edge used by three triangles.
        const auto fin = surface( { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ),
                                    p3( 0, -1, 0 ), p3( 0, 0, 1 ) },
                                  { { 0, 1, 2 }, { 1, 0, 3 }, { 0, 1, 4 } } );
        // The triangles use this edge as {0, 1}, {1, 0} and {0, 1}. The count reaches 3 only if
        // both directions fall on the same key.
        const SurfaceMeshEdgeManifold< 3 > fin_edges{ *fin };
        EXPECT_FALSE( fin_edges.mesh_edges_are_manifold() );
        EXPECT_EQ( fin_edges.non_manifold_edges().issues,
                   ( std::vector< std::array< index_t, 2 > >{ { 0, 1 } } ) );

        // Two triangles with vertex 0 in common but no edge, so no adjacency links them and the
        // fan around vertex 0 holds one of its two corners.
        const auto bow_tie = surface( { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ),
                                        p3( -1, 0, 0 ), p3( 0, -1, 0 ) },
                                      { { 0, 1, 2 }, { 0, 3, 4 } } );
        const SurfaceMeshVertexManifold< 3 > bow_tie_vertices{ *bow_tie };
        EXPECT_FALSE( bow_tie_vertices.mesh_vertices_are_manifold() );
        EXPECT_EQ( bow_tie_vertices.non_manifold_vertices().issues,
                   ( std::vector< index_t >{ 0 } ) );
        // All six edges are used once. A mesh can pass the edge check and still fail the vertex
        // check, so neither replaces the other.
        EXPECT_TRUE( SurfaceMeshEdgeManifold< 3 >{ *bow_tie }.mesh_edges_are_manifold() );
    }

    // Six edges against one triangle, each a different kind of contact.
    TEST( SurfaceInspection, SurfaceCurveFixtures )
    {
        KernovaMeshLibrary::initialize();
        const auto mesh = surface(
          { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ) }, { { 0, 1, 2 } } );
        auto curve = EdgedCurve< 3 >::create();
        auto builder = EdgedCurveBuilder< 3 >::create( *curve );
        for ( const auto& point :
              { p3( 0.2, 0.2, -1 ), p3( 0.2, 0.2, 1 ),        // 0: piercing
                p3( 1, 0, 0 ), p3( 2, 0, 1 ),                 // 1: from a vertex
                p3( 0, 0, 0 ), p3( 1, 0, 0 ),                 // 2: along an edge
                p3( 0, 0, 0 ), p3( 0.5, 0.5, 0 ),             // 3: from a vertex, inside
                p3( 0.5, 0.5, -1 ), p3( 0.5, 0.5, 0 ),        // 4: ending on an edge
                p3( 2, 2, -1 ), p3( 2, 2, 1 ) } )             // 5: away
        {
            builder->create_point( point );
        }
        // Points were added in pairs, so edge e joins points 2e and 2e + 1; edge 3, for example,
        // joins points 6 and 7. A point inserted into the list above must keep this pairing.
        for ( index_t e = 0; e < 6; e++ )
        {
            builder->create_edge( 2 * e, 2 * e + 1 );
        }
        const SurfaceCurveIntersections< 3 > inspector{ *mesh, *curve };
        // Pairs are {triangle, edge}. Edges 1 and 2 touch the triangle only at its vertex or along
        // its side and are left out. Edge 3 also starts at a vertex but goes on through the
        // interior, so it counts. Edge 4 ends at (0.5, 0.5, 0), the middle of side 1-2 and not a
        // vertex, so it counts too.
        EXPECT_EQ( inspector.intersecting_elements(),
                   ( Pairs{ { 0, 0 }, { 0, 3 }, { 0, 4 } } ) );
    }

    // Reference listing: tests every pair of triangles, at a cost quadratic in their number, with
    // no search structure that could miss one.
    template< index_t dimension >
    Pairs brute_force( const TriangulatedSurface< dimension >& mesh )
    {
        std::vector< detail::TrianglePoints< dimension > > triangles;
        std::vector< BoundingBox< dimension > > boxes;
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            const auto vertices = mesh.polygon_vertices( t );
            triangles.push_back( { mesh.point( vertices[0] ),
                                   mesh.point( vertices[1] ),
                                   mesh.point( vertices[2] ) } );
            // Starts from an empty box and grows it by the three corners, keeping boxes[t] in step
            // with triangles[t].
            boxes.emplace_back();
            for ( const auto& point : triangles.back() )
            {
                boxes.back().add_point( point );
            }
        }
        Pairs result;
        for ( index_t i = 0; i < triangles.size(); i++ )
        {
            // Starting at i + 1 skips a triangle against itself, visits each pair once and yields
            // pairs in ascending order, the order the inspector's listing is compared in.
            for ( index_t j = i + 1; j < triangles.size(); j++ )
            {
                // The cheap box test comes first. Flat triangles are dropped before the exact
                // test, so they never appear in the expected pairs, whatever they touch.
                if ( boxes[i].intersects( boxes[j] )
                     && !detail::is_triangle_flat( triangles[i] )
                     && !detail::is_triangle_flat( triangles[j] )
                     && detail::triangles_intersect( triangles[i], triangles[j] ) )
                {
                    result.emplace_back( i, j );
                }
            }
        }
        return result;
    }

    // Compares the full listing of the inspector with brute_force() on one random mesh.
    template< index_t dimension >
    void check_against_brute_force( index_t nb_triangles, double size )
    {
        const auto mesh =
          spatial_testing::triangle_soup< dimension >( nb_triangles, 5, size );
        const auto expected = brute_force( *mesh );
        // Guards against an empty comparison: with too few pairs, an inspector that finds nothing
        // could pass.
        ASSERT_GT( expected.size(), 10u );
        for ( const std::size_t threads : { 1, 8 } )
        {
            // The limit holds only while this object lives, so declaring it inside the loop body
            // ends it before the next pass sets its own.
            tbb::global_control control{
                tbb::global_control::max_allowed_parallelism, threads
            };
            EXPECT_EQ( TriangulatedSurfaceIntersections< dimension >{ *mesh }
                         .intersecting_elements(),
                       expected );
        }
    }

    TEST( SurfaceInspection, SelfIntersectionsMatchBruteForce )
    {
        check_against_brute_force< 3 >( 2500, 0.05 );
        check_against_brute_force< 2 >( 2500, 0.02 );
    }

    // The number of points is deduced, so one helper boxes both the three corners of a triangle
    // and the two ends of a segment.
    template< index_t dimension, std::size_t nb >
    BoundingBox< dimension > box_of( const std::array< Point< dimension >, nb >& points )
    {
        BoundingBox< dimension > box;
        for ( const auto& point : points )
        {
            box.add_point( point );
        }
        return box;
    }

    /// Random short edges (one edge of each triangle of a soup), a few of
    /// zero length.
    template< index_t dimension >
    std::unique_ptr< EdgedCurve< dimension > > segment_soup(
      index_t nb_edges, unsigned seed, double size )
    {
        const auto soup =
          spatial_testing::triangle_soup< dimension >( nb_edges, seed, size );
        auto curve = EdgedCurve< dimension >::create();
        auto builder = EdgedCurveBuilder< dimension >::create( *curve );
        for ( index_t e = 0; e < nb_edges; e++ )
        {
            const auto vertices = soup->polygon_vertices( e );
            const auto start = builder->create_point( soup->point( vertices[0] ) );
            // For e = 0, 50, 100 and so on, the start is used again as the end. With 1500 edges
            // this gives 30 of zero length, each joining two distinct vertices at the same place.
            const auto end = builder->create_point(
              soup->point( vertices[e % 50 == 0 ? 0 : 1] ) );
            builder->create_edge( start, end );
        }
        return curve;
    }

    // The surface and curve counterpart of check_against_brute_force(), with the reference
    // computed in place by testing every triangle against every edge.
    template< index_t dimension >
    void check_curve_against_brute_force( double size )
    {
        const auto mesh =
          spatial_testing::triangle_soup< dimension >( 1500, 7, size );
        // Uses another seed than the mesh, 11 against 7, so that the edges are not simply sides of
        // the mesh's own triangles.
        const auto curve = segment_soup< dimension >( 1500, 11, size );
        Pairs expected;
        for ( index_t t = 0; t < mesh->nb_polygons(); t++ )
        {
            const auto vertices = mesh->polygon_vertices( t );
            const detail::TrianglePoints< dimension > triangle{
                mesh->point( vertices[0] ), mesh->point( vertices[1] ),
                mesh->point( vertices[2] )
            };
            // A flat triangle adds no expected pair, matching the rule in brute_force().
            if ( detail::is_triangle_flat( triangle ) )
            {
                continue;
            }
            for ( index_t e = 0; e < curve->nb_edges(); e++ )
            {
                const auto& ends = curve->edge_vertices( e );
                const detail::SegmentPoints< dimension > segment{
                    curve->point( ends[0] ), curve->point( ends[1] )
                };
                // Zero-length edges are left out of the expected pairs, so the inspector must not
                // report them even where their point lies on a triangle.
                if ( segment[0] != segment[1]
                     && box_of( triangle ).intersects( box_of( segment ) )
                     && detail::segment_triangle_intersect( segment, triangle ) )
                {
                    // Triangles are the outer loop, so pairs are ordered by triangle and then by
                    // edge.
                    expected.emplace_back( t, e );
                }
            }
        }
        ASSERT_GT( expected.size(), 10u );
        for ( const std::size_t threads : { 1, 8 } )
        {
            tbb::global_control control{
                tbb::global_control::max_allowed_parallelism, threads
            };
            EXPECT_EQ( ( SurfaceCurveIntersections< dimension >{ *mesh, *curve }
                           .intersecting_elements() ),
                       expected );
        }
    }

    TEST( SurfaceInspection, SurfaceCurveIntersectionsMatchBruteForce )
    {
        check_curve_against_brute_force< 3 >( 0.08 );
        check_curve_against_brute_force< 2 >( 0.03 );
    }

    /// A closed torus of n x n cells (the seams share their vertices),
    /// optionally pierced at `pierced` cells by a thin triangle crossing the
    /// first triangle of the cell along the radius of the tube.
    std::unique_ptr< TriangulatedSurface< 3 > > pierced_torus(
      index_t n, const std::vector< index_t >& pierced )
    {
        // Maps u, the turn around the main axis, and v, the turn around the tube, to a point; both
        // are fractions of a full turn. The main radius is 1 and tube is the tube's radius, so
        // point( 0, 0, 0.4 ) is (1.4, 0, 0).
        const auto point = []( double u, double v, double tube ) {
            const auto a = 2 * 3.141592653589793 * u;
            const auto b = 2 * 3.141592653589793 * v;
            return p3( ( 1 + tube * std::cos( b ) ) * std::cos( a ),
                       ( 1 + tube * std::cos( b ) ) * std::sin( a ),
                       tube * std::sin( b ) );
        };
        std::vector< Point< 3 > > points;
        std::vector< std::array< index_t, 3 > > triangles;
        // Vertices are stored row by row, i running fastest. The vertex() lambda relies on this
        // layout.
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                points.push_back( point( static_cast< double >( i ) / n,
                                         static_cast< double >( j ) / n, 0.4 ) );
            }
        }
        // The modulo closes the torus: with n = 60, vertex( 60, 0 ) is 0 again, so the last cells
        // reuse the first vertices and no seam of coincident points is left.
        const auto vertex = [n]( index_t i, index_t j ) {
            return ( j % n ) * n + i % n;
        };
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                // Cell c = j * n + i yields triangles 2c and 2c + 1, split along one diagonal and
                // wound the same way. The expected pairs in the test depend on this numbering.
                triangles.push_back(
                  { vertex( i, j ), vertex( i + 1, j ), vertex( i + 1, j + 1 ) } );
                triangles.push_back( { vertex( i, j ), vertex( i + 1, j + 1 ),
                                       vertex( i, j + 1 ) } );
            }
        }
        for ( const auto cell : pierced )
        {
            // The first triangle has corners (0, 0), (1, 0) and (1, 1) in its cell, so its centre
            // is at (2/3, 1/3). Cell 1234 with n = 60 is row 20, column 34. Aiming at the centre
            // keeps the piercing triangle away from the neighbours.
            const auto u = ( cell % n + 2. / 3 ) / n;
            const auto v = ( cell / n + 1. / 3 ) / n;
            const auto first = static_cast< index_t >( points.size() );
            // One point lies inside the tube of radius 0.4 and one outside. The flat facets
            // deviate from the round tube by far less than this 0.02 margin at n = 60, so the line
            // between the points crosses the facet.
            points.push_back( point( u, v, 0.38 ) );
            points.push_back( point( u, v, 0.42 ) );
            // Takes a copy, as the vector may reallocate when the point is added. The shift along
            // z gives the triangle some width; with the first two points alone it would be flat
            // and be ignored.
            auto side = points.back();
            side.set_value( 2, side.value( 2 ) + 1e-3 );
            points.push_back( side );
            // Added after all the torus triangles, so piercing triangle k has index 2 * n * n + k.
            // It shares no vertex with the torus.
            triangles.push_back( { first, first + 1, first + 2 } );
        }
        return surface( points, triangles );
    }

    // Compares the yes/no query with the listing for no, one and five intersecting pairs. The
    // query may stop at whichever pair a thread finds first, but its answer must stay the same.
    TEST( SurfaceInspection, YesNoQueryStopsAtAnyPairWithTheSameAnswer )
    {
        constexpr index_t n = 60;
        const auto clean = pierced_torus( n, {} );
        const auto once = pierced_torus( n, { 1234 } );
        const auto many = pierced_torus( n, { 7, 400, 1234, 2000, 3333 } );
        // Number of torus triangles, 7200 for n = 60, and therefore also the index of the first
        // piercing triangle.
        const auto torus_size = 2 * n * n;
        for ( const std::size_t threads : { 1, 8 } )
        {
            SCOPED_TRACE( threads );
            tbb::global_control control{
                tbb::global_control::max_allowed_parallelism, threads
            };
            // Neighbours meeting only at shared vertices and edges do not
            // count.
            EXPECT_FALSE(
              TriangulatedSurfaceIntersections< 3 >{ *clean }.mesh_has_self_intersections() );
            EXPECT_TRUE( TriangulatedSurfaceIntersections< 3 >{ *clean }
                           .intersecting_elements()
                           .empty() );
            const TriangulatedSurfaceIntersections< 3 > single{ *once };
            EXPECT_TRUE( single.mesh_has_self_intersections() );
            // Cell 1234 starts at triangle 2468, so the only pair is {2468, 7200}.
            EXPECT_EQ( single.intersecting_elements(),
                       ( Pairs{ { 2 * 1234, torus_size } } ) );
            const TriangulatedSurfaceIntersections< 3 > several{ *many };
            EXPECT_TRUE( several.mesh_has_self_intersections() );
            Pairs expected;
            index_t injected{ torus_size };
            // Must list the same cells in the same order as the mesh above. They ascend, so the
            // pairs do too: {14, 7200}, {800, 7201}, {2468, 7202} and so on.
            for ( const index_t cell : { 7, 400, 1234, 2000, 3333 } )
            {
                expected.emplace_back( 2 * cell, injected++ );
            }
            EXPECT_EQ( several.intersecting_elements(), expected );
        }
    }

    // No minimum number of pairs is asserted here, since an empty listing is a valid outcome and
    // the query has to answer false for it.
    TEST( SurfaceInspection, YesNoQueryAgreesWithTheListingOnSoups )
    {
        // Sparse soups: from none to a few intersecting pairs.
        for ( const unsigned seed : { 1u, 2u, 3u, 4u, 5u, 6u } )
        {
            const auto mesh =
              spatial_testing::triangle_soup< 3 >( 400, seed, 0.012 );
            const auto flat_mesh =
              spatial_testing::triangle_soup< 2 >( 400, seed, 0.006 );
            for ( const std::size_t threads : { 1, 8 } )
            {
                tbb::global_control control{
                    tbb::global_control::max_allowed_parallelism, threads
                };
                const TriangulatedSurfaceIntersections< 3 > inspector{ *mesh };
                EXPECT_EQ( inspector.mesh_has_self_intersections(),
                           !brute_force( *mesh ).empty() );
                const TriangulatedSurfaceIntersections< 2 > flat{ *flat_mesh };
                EXPECT_EQ( flat.mesh_has_self_intersections(),
                           !brute_force( *flat_mesh ).empty() );
            }
        }
    }

    // Checks triangles_intersect() against segment_triangle_intersect() on 20000 random pairs of
    // triangles with one common vertex.
    TEST( SurfaceInspection, TrianglesSharingOneVertexMatchTheirEdgeTests )
    {
        // Small integer coordinates: many coplanar and touching cases. Two
        // triangles sharing only a vertex meet beyond it exactly when the
        // edge opposite it in one of them meets the other.
        std::mt19937 random{ 17 };
        // Both bounds are included, so each coordinate takes one of five values and a point one of
        // 125.
        std::uniform_int_distribution< int > coordinate{ -2, 2 };
        const auto any_point = [&] {
            return p3( coordinate( random ), coordinate( random ),
                       coordinate( random ) );
        };
        index_t nb_meeting{ 0 };
        index_t nb_tested{ 0 };
        while ( nb_tested < 20000 )
        {
            const auto v = any_point();
            const detail::TrianglePoints< 3 > first{ v, any_point(), any_point() };
            // The common vertex is in slot 1 here and in slot 0 of the first triangle, so the
            // match cannot depend on equal positions.
            const detail::TrianglePoints< 3 > second{ any_point(), v, any_point() };
            bool distinct = true;
            for ( local_index_t a = 0; a < 3; a++ )
            {
                for ( local_index_t b = 0; b < 3; b++ )
                {
                    // Of the nine corner pairs, only (0, 1), which is v in both, may coincide. Any
                    // other match would make a shared edge, or a second common vertex, for which
                    // the edge criterion is not meant.
                    distinct = distinct
                               && ( ( a == 0 && b == 1 ) || first[a] != second[b] );
                }
            }
            if ( !distinct || detail::is_triangle_flat( first )
                 || detail::is_triangle_flat( second ) )
            {
                continue;
            }
            // Rejected samples are not counted, so the loop runs until 20000 valid pairs have been
            // compared.
            nb_tested++;
            // Both directions are needed. If a small triangle lies within a larger coplanar one
            // from the same corner, its opposite edge meets the large triangle, but the large
            // one's opposite edge does not reach the small one.
            const auto expected =
              detail::segment_triangle_intersect(
                detail::SegmentPoints< 3 >{ first[1], first[2] }, second )
              || detail::segment_triangle_intersect(
                detail::SegmentPoints< 3 >{ second[0], second[2] }, first );
            nb_meeting += expected ? 1 : 0;
            // Stops at the first mismatch and prints v and the four other corners, enough to
            // rebuild both triangles.
            ASSERT_EQ( detail::triangles_intersect( first, second ), expected )
              << first[1].string() << " " << first[2].string() << " / "
              << second[0].string() << " " << second[2].string() << " at "
              << v.string();
        }
        // Both answers must occur often, or a predicate that always returns the same value could
        // pass. The bounds are wide because the sampled points may vary between standard libraries
        // even with a fixed seed.
        EXPECT_GT( nb_meeting, 1000u );
        EXPECT_LT( nb_meeting, 19000u );
    }
} // namespace
