/*
 * Checks trees built from meshes against brute force over all their elements, on random input with
 * fixed seeds. The usual pattern is to build a mesh, its tree and a distance functor, then run
 * both searches on the same queries and compare. Traversal callbacks gather ids and return false
 * so that the search goes on to the next candidate. The tests rely on no visiting order, so
 * gathered ids are sorted or counted before comparison.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/async/parallel_for.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/spatial/aabb.h>
#include <kernova/spatial/testing/surfaces.h>
#include <random>

namespace
{
    using namespace quarn;

    // The generator is taken by reference so that each call advances it; a copy would yield the
    // same point every time. The range reaches 0.2 beyond the unit interval on both sides, so
    // about 2 in 7 coordinates fall outside it.
    template< index_t dimension >
    Point< dimension > random_point( std::mt19937& random )
    {
        std::uniform_real_distribution< double > coordinate{ -0.2, 1.2 };
        Point< dimension > point;
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            point.set_value( i, coordinate( random ) );
        }
        return point;
    }

    // Holds the tree to the smallest distance found by scanning every triangle, for 100 queries.
    // The dimension is a parameter so that 2D and 3D go through the same checks.
    template< index_t dimension >
    void check_closest_triangles()
    {
        const auto mesh =
          spatial_testing::triangle_soup< dimension >( 2000, 3 );
        const auto tree = create_aabb_tree( *mesh );
        // Asserted rather than expected, because the checks below use ids from the tree to index
        // the mesh.
        ASSERT_EQ( tree.nb_bboxes(), mesh->nb_polygons() );
        const DistanceToTriangle< dimension > distance{ *mesh };
        std::mt19937 random{ 8 };
        for ( int q = 0; q < 100; q++ )
        {
            const auto query = random_point< dimension >( random );
            // Infinity is the neutral start for a minimum: the first triangle replaces it whatever
            // its distance.
            double expected{ std::numeric_limits< double >::infinity() };
            for ( index_t t = 0; t < mesh->nb_polygons(); t++ )
            {
                expected = std::min(
                  expected,
                  point_triangle_distance( query, mesh->triangle( t ) ) );
            }
            const auto [triangle, point, found] =
              tree.closest_element_box( query, distance );
            // Exact equality is reasonable because a minimum picks one of the computed distances
            // and adds no rounding of its own.
            EXPECT_EQ( found, expected );
            // The id isn't compared with a brute-force id, since two triangles can be equally
            // close. Recomputing the distance accepts either of them and still rejects a wrong
            // one.
            EXPECT_EQ(
              point_triangle_distance( query, mesh->triangle( triangle ) ),
              expected );
            // The point has rounded coordinates, so measuring its distance again needs a small
            // tolerance.
            EXPECT_NEAR(
              point_point_distance( query, point ), expected, 1e-15 );
        }
    }

    TEST( AABBMesh, closest_triangle_matches_brute_force )
    {
        check_closest_triangles< 2 >();
        check_closest_triangles< 3 >();
    }

    // All threads share one tree and one functor without a lock. Any state changed by a query
    // would risk making the parallel results differ from the sequential ones.
    TEST( AABBMesh, concurrent_queries_match_sequential_ones )
    {
        const auto mesh = spatial_testing::triangle_soup< 3 >( 5000, 9 );
        const auto tree = create_aabb_tree( *mesh );
        const DistanceToTriangle< 3 > distance{ *mesh };
        std::mt19937 random{ 10 };
        std::vector< Point< 3 > > queries( 2000 );
        for ( auto& query : queries )
        {
            query = random_point< 3 >( random );
        }
        std::vector< index_t > closest( queries.size() );
        std::vector< index_t > nb_crossed( queries.size() );
        // Handles a single index, not a range, and writes only entry q of the two vectors, so
        // parallel calls never touch the same element.
        auto run = [&]( index_t q )
        {
            closest[q] =
              std::get< 0 >( tree.closest_element_box( queries[q], distance ) );
            // Each segment runs to the next query point and the last one wraps around: q = 1999
            // gives index 2000 % 2000 = 0.
            const Segment< 3 > segment{ queries[q], queries[( q + 1 ) % 2000] };
            // Each index is run twice, once per pass; without this reset the second pass would add
            // to the first and double the counts.
            nb_crossed[q] = 0;
            tree.compute_segment_element_bbox_intersections(
              segment,
              [&]( index_t )
              {
                  nb_crossed[q]++;
                  return false;
              } );
        };
        async::parallel_for( 0, 2000, run );
        // Copies are taken now because the sequential pass overwrites both vectors.
        const auto parallel_closest = closest;
        const auto parallel_crossed = nb_crossed;
        for ( index_t q = 0; q < 2000; q++ )
        {
            run( q );
        }
        EXPECT_EQ( parallel_closest, closest );
        EXPECT_EQ( parallel_crossed, nb_crossed );
    }

    TEST( AABBMesh, segment_traversal_finds_every_crossed_triangle )
    {
        const auto mesh = spatial_testing::triangle_soup< 3 >( 3000, 5, 0.1 );
        const auto tree = create_aabb_tree( *mesh );
        std::mt19937 random{ 12 };
        for ( int q = 0; q < 30; q++ )
        {
            const auto a = random_point< 3 >( random );
            const auto b = random_point< 3 >( random );
            const Segment< 3 > segment{ a, b };
            // Any position other than outside counts as a crossing, so a segment that merely
            // touches a triangle is included in both searches.
            auto crosses = [&]( index_t t )
            {
                return segment_triangle_intersection_detection(
                         segment, mesh->triangle( t ) )
                         .second != POSITION::outside;
            };
            // Filled in increasing id order, which is the order that sorting gives the other list.
            std::vector< index_t > expected;
            for ( index_t t = 0; t < mesh->nb_polygons(); t++ )
            {
                if ( crosses( t ) )
                {
                    expected.push_back( t );
                }
            }
            std::vector< index_t > found;
            tree.compute_segment_element_bbox_intersections(
              segment,
              [&]( index_t t )
              {
                  // The traversal reports triangles whose box meets the segment, which can include
                  // some that the segment itself misses. Filtering with the same predicate as the
                  // scan leaves exactly the crossed ones, if no box was skipped. Repeated visits
                  // aren't removed, so they would also make the lists differ.
                  if ( crosses( t ) )
                  {
                      found.push_back( t );
                  }
                  return false;
              } );
            std::sort( found.begin(), found.end() );
            EXPECT_EQ( found, expected );
        }
    }

    TEST( AABBMesh, triangle_pairs_of_two_surfaces )
    {
        const auto first = spatial_testing::triangle_soup< 3 >( 800, 1 );
        const auto second = spatial_testing::triangle_soup< 3 >( 600, 2 );
        const auto first_tree = create_aabb_tree( *first );
        const auto second_tree = create_aabb_tree( *second );
        std::vector< std::pair< index_t, index_t > > expected;
        for ( index_t i = 0; i < first->nb_polygons(); i++ )
        {
            for ( index_t j = 0; j < second->nb_polygons(); j++ )
            {
                // Pairs are defined by overlapping boxes, not by intersecting triangles, because
                // that is what the tree traversal promises. The scan makes 800 x 600 = 480,000 box
                // tests and stores the pairs already in the order of std::pair comparison.
                if ( first->triangle( i ).bounding_box().intersects(
                       second->triangle( j ).bounding_box() ) )
                {
                    expected.emplace_back( i, j );
                }
            }
        }
        std::vector< std::pair< index_t, index_t > > found;
        first_tree.compute_other_element_bbox_intersections(
          second_tree,
          [&found]( index_t i, index_t j )
          {
              // The first id belongs to the tree the method is called on and the second to its
              // argument; swapping them would break the match with the expected pairs.
              found.emplace_back( i, j );
              return false;
          } );
        std::sort( found.begin(), found.end() );
        EXPECT_EQ( found, expected );
        // Triangle traversal: every triangle of the second surface whose box
        // meets a triangle of the first.
        const auto triangle = first->triangle( 0 );
        std::vector< index_t > visited;
        second_tree.compute_triangle_element_bbox_intersections(
          triangle,
          [&visited]( index_t t )
          {
              visited.push_back( t );
              return false;
          } );
        // Counting visits per triangle catches a missed box, a box reported without reason and a
        // box reported twice. The condition tests the box against the triangle itself, which is
        // stricter than box against box: two boxes can overlap while the triangle passes beside
        // the other box.
        for ( index_t t = 0; t < second->nb_polygons(); t++ )
        {
            EXPECT_EQ(
              std::count( visited.begin(), visited.end(), t ),
              second->triangle( t ).bounding_box().intersects( triangle ) ? 1
                                                                          : 0 );
        }
    }

    TEST( AABBMesh, point_sets_and_curves )
    {
        KernovaMeshLibrary::initialize();
        auto points = PointSet< 3 >::create();
        auto point_builder = PointSetBuilder< 3 >::create( *points );
        auto curve = EdgedCurve< 2 >::create();
        auto curve_builder = EdgedCurveBuilder< 2 >::create( *curve );
        std::mt19937 random{ 4 };
        for ( index_t v = 0; v < 500; v++ )
        {
            point_builder->create_point( random_point< 3 >( random ) );
            curve_builder->create_point( random_point< 2 >( random ) );
        }
        // A duplicate point: both vertices contain it.
        point_builder->create_point( points->point( 7 ) );
        // Steps by two, so edges share no vertex: (0, 1), (2, 3) and so on up to (498, 499), which
        // makes 250. Writing e + 1 < 500 keeps the second vertex in range.
        for ( index_t e = 0; e + 1 < 500; e += 2 )
        {
            curve_builder->create_edge( e, e + 1 );
        }
        const auto point_tree = create_aabb_tree( *points );
        EXPECT_EQ( point_tree.nb_bboxes(), 501u );
        // Boxes of single points have no extent, so only vertices at exactly this position contain
        // it: number 7 and its copy, which was created last and so has id 500. Bounds must be
        // inclusive for this to find anything.
        auto containing = point_tree.containing_boxes( points->point( 7 ) );
        std::sort( containing.begin(), containing.end() );
        EXPECT_EQ( containing, ( std::vector< index_t >{ 7, 500 } ) );

        const auto curve_tree = create_aabb_tree( *curve );
        EXPECT_EQ( curve_tree.nb_bboxes(), 250u );
        const DistanceToEdge< 2 > distance{ *curve };
        for ( int q = 0; q < 50; q++ )
        {
            const auto query = random_point< 2 >( random );
            double expected{ std::numeric_limits< double >::infinity() };
            for ( index_t e = 0; e < curve->nb_edges(); e++ )
            {
                expected = std::min(
                  expected,
                  point_segment_distance( query, curve->segment( e ) ) );
            }
            EXPECT_EQ( std::get< 2 >(
                         curve_tree.closest_element_box( query, distance ) ),
                       expected );
        }

        // An empty mesh gives an empty tree, which answers no element.
        const auto empty = TriangulatedSurface< 3 >::create();
        // No box means no candidate for the functor, so the id is NO_ID. Callers must test for it
        // before using the id on a mesh.
        const auto empty_tree = create_aabb_tree( *empty );
        EXPECT_EQ( empty_tree.nb_bboxes(), 0u );
        EXPECT_EQ( std::get< 0 >( empty_tree.closest_element_box(
                     Point< 3 >{}, DistanceToTriangle< 3 >{ *empty } ) ),
                   NO_ID );
    }

    TEST( AABBMesh, closest_tetrahedron )
    {
        // A cube of 3 x 3 x 3 cells, each split into 6 positive tetrahedra
        // around its main diagonal.
        KernovaMeshLibrary::initialize();
        auto solid = TetrahedralSolid< 3 >::create();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        constexpr index_t n = 3;
        for ( index_t k = 0; k <= n; k++ )
        {
            for ( index_t j = 0; j <= n; j++ )
            {
                for ( index_t i = 0; i <= n; i++ )
                {
                    builder->create_point(
                      Point< 3 >{ { static_cast< double >( i ),
                                    static_cast< double >( j ),
                                    static_cast< double >( k ) } } );
                }
            }
        }
        // Must follow the creation order above, where i varies fastest and k slowest. With n = 3
        // there are 4 points per axis, so vertex(1, 2, 3) is 1 + 4 * (2 + 4 * 3) = 57, and the
        // last corner is 63 of 64 points.
        auto vertex = [n]( index_t i, index_t j, index_t k )
        { return i + ( n + 1 ) * ( j + ( n + 1 ) * k ); };
        for ( index_t k = 0; k < n; k++ )
        {
            for ( index_t j = 0; j < n; j++ )
            {
                for ( index_t i = 0; i < n; i++ )
                {
                    const auto v0 = vertex( i, j, k );
                    const auto v7 = vertex( i + 1, j + 1, k + 1 );
                    // The six corners of the cell off the diagonal, ordered so that neighbours in
                    // the ring differ along one axis only. Each neighbouring pair forms a
                    // tetrahedron with v0 and v7. In the first cell the first one is (0,0,0),
                    // (1,0,0), (1,1,0), (1,1,1), with determinant 1 and volume 1/6, so six of them
                    // fill the unit cell. Reversing the ring would turn every volume negative.
                    const std::array< index_t, 6 > ring{
                        vertex( i + 1, j, k ), vertex( i + 1, j + 1, k ),
                        vertex( i, j + 1, k ), vertex( i, j + 1, k + 1 ),
                        vertex( i, j, k + 1 ), vertex( i + 1, j, k + 1 )
                    };
                    for ( index_t r = 0; r < 6; r++ )
                    {
                        // The modulo closes the ring: r = 5 joins ring[5] to ring[0].
                        builder->create_tetrahedron(
                          { v0, ring[r], ring[( r + 1 ) % 6], v7 } );
                    }
                }
            }
        }
        const auto tree = create_aabb_tree( *solid );
        // 27 cells of 6 tetrahedra make 162 boxes.
        ASSERT_EQ( tree.nb_bboxes(), 6 * n * n * n );
        const DistanceToTetrahedron< 3 > distance{ *solid };
        std::mt19937 random{ 30 };
        // The cube spans 0 to 3 on each axis, so this range puts queries both inside and around
        // it. About (3/5)^3, or 22 in 100, fall inside and have distance 0.
        std::uniform_real_distribution< double > coordinate{ -1, 4 };
        for ( int q = 0; q < 100; q++ )
        {
            const Point< 3 > query{ { coordinate( random ),
                                      coordinate( random ),
                                      coordinate( random ) } };
            double expected{ std::numeric_limits< double >::infinity() };
            for ( index_t t = 0; t < solid->nb_polyhedra(); t++ )
            {
                expected = std::min( expected,
                                     point_tetrahedron_distance(
                                       query, solid->tetrahedron( t ) ) );
            }
            const auto [tetrahedron, point, found] =
              tree.closest_element_box( query, distance );
            EXPECT_EQ( found, expected );
            // Neighbouring tetrahedra share faces and edges, so ties are common; only the distance
            // of the returned element is checked, not its id.
            EXPECT_EQ( point_tetrahedron_distance(
                         query, solid->tetrahedron( tetrahedron ) ),
                       expected );
        }
        // Inside, just outside, far away.
        const Point< 3 > inside{ { 1.2, 2.3, 0.4 } };
        EXPECT_EQ(
          std::get< 2 >( tree.closest_element_box( inside, distance ) ), 0 );
        // Lies 2e-6 below the bottom face with x and y well within it, so the closest point is
        // (1.5, 1.5, 0). A distance this small must not collapse to zero.
        const Point< 3 > near{ { 1.5, 1.5, -2e-6 } };
        EXPECT_NEAR(
          std::get< 2 >( tree.closest_element_box( near, distance ) ),
          2e-6,
          1e-15 );
        constexpr auto largest = std::numeric_limits< double >::max();
        // Squaring a coordinate this large overflows to infinity, so computed distances may no
        // longer tell the candidates apart. The check therefore asks only for the id of some
        // existing tetrahedron, not for a particular one or for a distance.
        const auto far = tree.closest_element_box(
          Point< 3 >{ { largest, largest, largest } }, distance );
        EXPECT_LT( std::get< 0 >( far ), solid->nb_polyhedra() );
    }
} // namespace
