/*
 * Checks the ray tracer in two ways: against hand-computed hits on a unit cube, and against an
 * exhaustive scan of a random triangle set. Both tests build a mesh and a box tree over it, then
 * send rays through a shared helper that lets the tree choose the polygons to test. The cube
 * covers edges, corners, ties and rejected input, while the random set checks that going through
 * the tree loses no nearest hit.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/polygonal_surface_builder.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/spatial/aabb.h>
#include <kernova/spatial/ray_tracing.h>
#include <kernova/spatial/testing/surfaces.h>
#include <limits>
#include <random>

namespace
{
    using namespace quarn;

    using P3 = Point< 3 >;

    /// The unit cube's six faces as quads; face order -x, +x, -y, +y, -z, +z.
    std::unique_ptr< PolygonalSurface< 3 > > cube()
    {
        // Runs before the mesh and its builder are created.
        KernovaMeshLibrary::initialize();
        auto mesh = PolygonalSurface< 3 >::create();
        auto builder = PolygonalSurfaceBuilder< 3 >::create( *mesh );
        for ( index_t v = 0; v < 8; v++ )
        {
            // The bits of v are the coordinates, lowest bit for x: v = 5 is binary 101 and gives
            // (1, 0, 1).
            builder->create_point(
              P3{ { static_cast< double >( v & 1 ),
                    static_cast< double >( ( v >> 1 ) & 1 ),
                    static_cast< double >( v >> 2 ) } } );
        }
        // Each list runs around its face so that the normal points outwards. The first vertex
        // matters too, as it fixes the fan diagonal: face 1 starts at vertex 1, so its diagonal
        // goes to vertex 7, along y = z.
        const std::vector< std::vector< index_t > > faces{
            { 0, 4, 6, 2 }, { 1, 3, 7, 5 }, { 0, 1, 5, 4 },
            { 2, 6, 7, 3 }, { 0, 2, 3, 1 }, { 4, 5, 7, 6 }
        };
        for ( const auto& face : faces )
        {
            builder->create_polygon( face );
        }
        return mesh;
    }

    // The tree must have been built from the same mesh, because the indices it passes to the
    // tracer are looked up there. The result is empty when no polygon is hit.
    std::optional< RayTracing3D::PolygonDistance > trace(
      const SurfaceMesh< 3 >& mesh,
      const AABBTree< 3 >& tree,
      const Ray< 3 >& ray )
    {
        RayTracing3D tracing{ mesh, ray };
        tree.compute_ray_element_bbox_intersections( ray, tracing );
        return tracing.closest_polygon();
    }

    TEST( RayTracing3D, cube_faces_edges_and_corners )
    {
        const auto mesh = cube();
        const auto tree = create_aabb_tree( *mesh );
        const P3 center{ { 0.5, 0.5, 0.5 } };
        // Several polygons are listed where the hit is shared, and any of them is accepted. The
        // direction of length 3 still expects 0.5, so distances are lengths and not multiples of
        // the vector given.
        const struct
        {
            P3 origin;
            Vector< 3 > direction;
            std::vector< index_t > polygons;
            double distance;
        } cases[] = {
            { center, Vector< 3 >{ { 1, 0, 0 } }, { 1 }, 0.5 },
            { center, Vector< 3 >{ { 0, 0, -3 } }, { 4 }, 0.5 },
            { P3{ { -2, 0.5, 0.5 } }, Vector< 3 >{ { 1, 0, 0 } }, { 0 }, 2 },
            // Through an edge and a corner: any face of it.
            { center, Vector< 3 >{ { 1, 1, 0 } }, { 1, 3 }, std::sqrt( 0.5 ) },
            { center,
              Vector< 3 >{ { -1, -1, -1 } },
              { 0, 2, 4 },
              std::sqrt( 0.75 ) },
            // Along a quad's fan diagonal.
            { P3{ { 2, 0.25, 0.25 } }, Vector< 3 >{ { -1, 0, 0 } }, { 1 }, 1 },
            { P3{ { 2, 0.5, 0.5 } }, Vector< 3 >{ { -1, 0, 0 } }, { 1 }, 1 },
            // Origin on a face.
            { P3{ { 1, 0.5, 0.5 } }, Vector< 3 >{ { 1, 0.2, 0 } }, { 1 }, 0 },
        };
        for ( const auto& test : cases )
        {
            // Ray takes the direction first, the reverse of the order in the table.
            const Ray< 3 > ray{ test.direction, test.origin };
            const auto hit = trace( *mesh, tree, ray );
            ASSERT_TRUE( hit ) << test.origin.string();
            EXPECT_NE( std::count( test.polygons.begin(),
                                   test.polygons.end(),
                                   hit->polygon ),
                       0 )
              << test.origin.string();
            EXPECT_NEAR( hit->distance, test.distance, 1e-15 );
        }
        // Pointing away, passing beside, grazing a face in its plane.
        for ( const auto& ray :
              { Ray< 3 >{ Vector< 3 >{ { 1, 0, 0 } }, P3{ { 2, 0.5, 0.5 } } },
                Ray< 3 >{ Vector< 3 >{ { 1, 0, 0 } }, P3{ { -2, 1.5, 0.5 } } },
                Ray< 3 >{ Vector< 3 >{ { 1, 0, 0 } },
                          P3{ { -2, std::nextafter( 1., 2. ), 0.5 } } } } )
        {
            EXPECT_FALSE( trace( *mesh, tree, ray ) ) << ray.origin().string();
        }
        // This ray lies in the plane of face 1, which therefore does not count. It enters through
        // the edge shared with face 2 at (1, 0, 0.5), one unit from its origin, and reaches face 3
        // only at distance 2.
        const Ray< 3 > grazing{ Vector< 3 >{ { 0, 1, 0 } },
                                P3{ { 1, -1, 0.5 } } };
        const auto hit = trace( *mesh, tree, grazing );
        ASSERT_TRUE( hit );
        EXPECT_EQ( hit->polygon, 2u );
        EXPECT_EQ( hit->distance, 1 );

        // Ties keep the polygon fed first.
        RayTracing3D tie{ *mesh,
                          Ray< 3 >{ Vector< 3 >{ { 1, 1, 0 } }, center } };
        // Polygons are fed by hand here to fix their order. Faces 3 and 1 meet the ray at the same
        // distance on their common edge, and feeding the higher index first shows that order
        // decides, not index. Face 0 lies behind the origin and changes nothing.
        tie( 3 );
        tie( 1 );
        tie( 0 );
        ASSERT_TRUE( tie.closest_polygon() );
        EXPECT_EQ( tie.closest_polygon()->polygon, 3u );

        const Ray< 3 > bad{
            Vector< 3 >{ { 1, 0, 0 } },
            P3{ { std::numeric_limits< double >::infinity(), 0, 0 } }
        };
        EXPECT_THROW( RayTracing3D( *mesh, bad ), KernovaException );
    }

    TEST( RayTracing3D, matches_brute_force_on_random_triangles )
    {
        const auto mesh = spatial_testing::triangle_soup< 3 >( 3000, 21, 0.1 );
        const auto tree = create_aabb_tree( *mesh );
        std::mt19937 random{ 6 };
        std::uniform_real_distribution< double > coordinate{ -0.5, 1.5 };
        int nb_hits{ 0 };
        for ( int q = 0; q < 50; q++ )
        {
            // Braced initialisers are evaluated left to right, so with the fixed seed the
            // coordinates are drawn in a defined order.
            const P3 origin{ { coordinate( random ),
                               coordinate( random ),
                               coordinate( random ) } };
            const P3 target{ { coordinate( random ),
                               coordinate( random ),
                               coordinate( random ) } };
            const Ray< 3 > ray{ Vector< 3 >{ origin, target }, origin };
            // The reference answer tests every polygon without the tree, so a difference points to
            // the traversal.
            RayTracing3D all{ *mesh, ray };
            for ( index_t t = 0; t < mesh->nb_polygons(); t++ )
            {
                all( t );
            }
            const auto expected = all.closest_polygon();
            const auto hit = trace( *mesh, tree, ray );
            ASSERT_EQ( hit.has_value(), expected.has_value() );
            if ( hit )
            {
                nb_hits++;
                // Exact equality is fair because both paths run the same arithmetic on the same
                // triangles. Polygon indices are not compared, since a tie could be settled
                // differently by another visiting order.
                EXPECT_EQ( hit->distance, expected->distance );
                // The reported distance reaches the polygon.
                const auto point = origin + ray.direction() * hit->distance;
                EXPECT_LE( point_triangle_distance(
                             point, mesh->triangle( hit->polygon ) ),
                           1e-12 );
            }
        }
        // Two misses also agree, so without this count the test could pass with no distance ever
        // compared.
        EXPECT_GT( nb_hits, 10 );
    }
} // namespace
