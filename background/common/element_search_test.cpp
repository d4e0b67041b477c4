/*
 * Checks the element search against hand-placed points and against the closest-element query of a
 * tree built directly from the same mesh. The comparison helper demands the same element index,
 * not merely an equal distance, so it also covers the choice among elements that share a facet, an
 * edge or a vertex. Its probe points come from the mesh's own vertices and elements, completed by
 * random points and points near one side. The remaining tests cover the border element, searches
 * without elements, and rebuilding.
 */
#include <background/common/element_search.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/aabb.h>
#include <optional>
#include <random>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::Point;
    using Search =
      quarn::internal::ElementSearch< quarn::TetrahedralSolid< 3 > >;

    TEST( ElementSearch, FindsTheElementWithinTheTolerance )
    {
        const auto cube = quarn::test::make_cube( 2 );
        const Search search{ *cube.solid };
        // Measures against the live solid, not the search's copy, so it is used only before the
        // solid is changed below.
        const auto distance =
          [&]( index_t tetrahedron, const Point< 3 >& point )
        {
            return quarn::point_tetrahedron_distance(
              point, cube.solid->tetrahedron( tetrahedron ) );
        };
        const Point< 3 > inside{ { 0.3, 0.2, 0.1 } };
        const auto found = search.initial_containing_element( inside );
        ASSERT_TRUE( found.has_value() );
        // Exactly 0: an interior point has to come from an element that holds it, not from one
        // merely within the tolerance.
        EXPECT_EQ( distance( *found, inside ), 0 );

        // 2e-6 beyond the side x = 0, which is twice the tolerance.
        EXPECT_FALSE(
          search.initial_containing_element( Point< 3 >{ { -2e-6, 0.5, 0.5 } } )
            .has_value() );
        // 5e-7 beyond the same side, half the tolerance, so the nearest element is still given.
        const Point< 3 > near{ { -5e-7, 0.5, 0.5 } };
        const auto nearest = search.initial_containing_element( near );
        ASSERT_TRUE( nearest.has_value() );
        EXPECT_NEAR( distance( *nearest, near ), 5e-7, 1e-12 );

        // The search holds a snapshot: a changed solid is not seen.
        cube.builder->set_point( 0, Point< 3 >{ { -1, -1, -1 } } );
        // Moving vertex 0 to (-1, -1, -1) stretches the live solid towards this point, which stays
        // half a unit beyond the copied cube on each axis.
        EXPECT_FALSE(
          search
            .initial_containing_element( Point< 3 >{ { -0.5, -0.5, -0.5 } } )
            .has_value() );
    }

    /// What the closest-element query of a tree over the mesh answers
    /// within the search's tolerance.
    template< index_t dimension, typename Mesh, typename Distance >
    void expect_closest_element_answers(
      const Mesh& mesh,
      const std::vector< Point< dimension > >& points )
    {
        const quarn::internal::ElementSearch< Mesh > search{ mesh };
        const auto tree = quarn::create_aabb_tree( mesh );
        const Distance distance{ mesh };
        for ( const auto& point : points )
        {
            // The reference answer, obtained without the search's shortcut for points inside an
            // element.
            const auto [element, nearest, gap] =
              tree.closest_element_box( point, distance );
            // The limit is included, as in the search, which refuses only distances above 1e-6.
            const auto expected =
              gap <= 1e-6 ? std::optional< index_t >{ element } : std::nullopt;
            // Compares indices, so where several elements are at distance 0 the search must pick
            // the same one as the tree. The streamed point identifies a failing probe.
            EXPECT_EQ( search.initial_containing_element( point ), expected )
              << point.string();
        }
    }

    /// Vertices, edge middles and element centres (on shared facets and
    /// edges: several elements at distance 0), points just outside and
    /// random points in and around the mesh.
    template< index_t dimension, typename Elements >
    std::vector< Point< dimension > > probe_points(
      const std::vector< Point< dimension > >& vertices,
      const Elements& elements,
      double size )
    {
        auto points = vertices;
        for ( const auto& element : elements )
        {
            // The centre is accumulated from the default point, so it relies on that being the
            // origin.
            Point< dimension > centre;
            for ( const auto a : element )
            {
                centre = centre + vertices[a] / element.size();
                for ( const auto b : element )
                {
                    // Pairs are taken in both orders and with themselves: a tetrahedron adds 16
                    // points, its 4 vertices again and its 6 edge middles twice. The repeats are
                    // harmless.
                    points.push_back( ( vertices[a] + vertices[b] ) / 2 );
                }
            }
            points.push_back( centre );
        }
        // The fixed seed repeats the same points from run to run, so a failure can be reproduced.
        std::mt19937 random{ 5 };
        // Reaches 0.1 beyond each side, so that some points have no element within the tolerance.
        std::uniform_real_distribution< double > coordinate{ -0.1, size + 0.1 };
        for ( index_t p = 0; p < 500; p++ )
        {
            Point< dimension > point;
            for ( index_t c = 0; c < dimension; c++ )
            {
                point.set_value( c, coordinate( random ) );
            }
            points.push_back( point );
        }
        // Offsets from the side x = 0: within the tolerance, beyond it, and inside by so little
        // that adding it to an ordinary coordinate changes nothing. With a size of 3 the other
        // coordinates are 1, on the grid lines of a regular cube.
        for ( const auto offset : { -5e-7, -2e-6, 1e-300 } )
        {
            Point< dimension > point;
            for ( index_t c = 1; c < dimension; c++ )
            {
                point.set_value( c, size / 3 );
            }
            point.set_value( 0, offset );
            points.push_back( point );
        }
        return points;
    }

    TEST( ElementSearch, AnswersAsTheClosestElementQuery )
    {
        const index_t n{ 3 };
        // Without jitter the regular cube gives many exact ties between elements; with it, the
        // coordinates are no longer round numbers and rounding matters.
        for ( const auto jitter : { 0., 0.2 } )
        {
            const auto cube = quarn::test::make_cube( n, jitter );
            const auto& solid = *cube.solid;
            std::vector< Point< 3 > > vertices;
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                vertices.push_back( solid.point( v ) );
            }
            std::vector< std::vector< index_t > > tetrahedra;
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                const auto v = solid.polyhedron_vertices( t );
                tetrahedra.push_back( { v.begin(), v.end() } );
            }
            // Adds the jitter to failure messages, which would otherwise not tell the two cubes
            // apart.
            SCOPED_TRACE( jitter );
            expect_closest_element_answers< 3,
                                            quarn::TetrahedralSolid< 3 >,
                                            quarn::DistanceToTetrahedron< 3 > >(
              solid, probe_points< 3 >( vertices, tetrahedra, n ) );
        }

        quarn::KernovaMeshLibrary::initialize();
        auto surface = quarn::TriangulatedSurface< 2 >::create();
        auto builder =
          quarn::TriangulatedSurfaceBuilder< 2 >::create( *surface );
        std::vector< Point< 2 > > vertices;
        for ( index_t y = 0; y <= n; y++ )
        {
            for ( index_t x = 0; x <= n; x++ )
            {
                // Shifts the grid points unevenly so the triangles differ in shape: x = 2 and y =
                // 2 give (2.1, 2), since 4 % 3 is 1 and 4 % 2 is 0.
                vertices.push_back(
                  Point< 2 >{ { x + 0.1 * ( ( x * y ) % 3 ),
                                y + 0.1 * ( ( x + y ) % 2 ) } } );
                builder->create_point( vertices.back() );
            }
        }
        std::vector< std::vector< index_t > > triangles;
        for ( index_t y = 0; y < n; y++ )
        {
            for ( index_t x = 0; x < n; x++ )
            {
                // Vertices are numbered row by row, n + 1 to a row. For x = 1 and y = 2, v is 9
                // and the cell is cut along its diagonal into (9, 10, 14) and (9, 14, 13).
                const auto v = x + ( n + 1 ) * y;
                triangles.push_back( { v, v + 1, v + n + 2 } );
                triangles.push_back( { v, v + n + 2, v + n + 1 } );
                // The first of the two triangles just appended; the second follows from back().
                builder->create_triangle(
                  { triangles[triangles.size() - 2][0],
                    triangles[triangles.size() - 2][1],
                    triangles[triangles.size() - 2][2] } );
                builder->create_triangle( { triangles.back()[0],
                                            triangles.back()[1],
                                            triangles.back()[2] } );
            }
        }
        expect_closest_element_answers< 2,
                                        quarn::TriangulatedSurface< 2 >,
                                        quarn::DistanceToTriangle< 2 > >(
          *surface, probe_points< 2 >( vertices, triangles, n ) );
    }

    TEST( ElementSearch, BorderElementTouchesTheMaximumCorner )
    {
        const index_t n{ 3 };
        const auto cube = quarn::test::make_cube( n, 0.1 );
        const Search search{ *cube.solid };
        const auto border = search.initial_border_element();
        ASSERT_NE( border, NO_ID );
        const auto vertices = cube.solid->polyhedron_vertices( border );
        // Several tetrahedra may share the maximum corner, so the test asks only that the one
        // found has it as a vertex.
        EXPECT_NE( std::find( vertices.begin(),
                              vertices.end(),
                              quarn::test::cube_vertex( n, n, n, n ) ),
                   vertices.end() );
    }

    TEST( ElementSearch, EmptySearchesFindNothing )
    {
        const auto empty = quarn::test::make_solid( {}, {} );
        const Point< 3 > origin{ { 0, 0, 0 } };
        // One search has no snapshot at all, the other a snapshot without elements: they reach the
        // empty answer through different conditions.
        const Search unset;
        const Search of_empty{ *empty.solid };
        for ( const auto* search : { &unset, &of_empty } )
        {
            EXPECT_FALSE( search->initial_containing_element( origin ) );
            EXPECT_EQ( search->initial_border_element(), NO_ID );
        }
    }

    TEST( ElementSearch, LocatesPointsInPlanarTriangles )
    {
        quarn::KernovaMeshLibrary::initialize();
        auto surface = quarn::TriangulatedSurface< 2 >::create();
        auto builder =
          quarn::TriangulatedSurfaceBuilder< 2 >::create( *surface );
        for ( const auto& point : { Point< 2 >{ { 0, 0 } },
                                    Point< 2 >{ { 1, 0 } },
                                    Point< 2 >{ { 0, 1 } },
                                    Point< 2 >{ { 1, 1 } } } )
        {
            builder->create_point( point );
        }
        // The two triangles split the unit square along x + y = 1, with triangle 0 below the line
        // and triangle 1 above it.
        builder->create_triangle( { 0, 1, 2 } );
        builder->create_triangle( { 1, 3, 2 } );
        quarn::internal::ElementSearch< quarn::TriangulatedSurface< 2 > >
          search{ *surface };
        // 0.9 + 0.8 is 1.7, above the diagonal; 0.1 + 0.2 in the next check is 0.3, below it.
        EXPECT_EQ(
          search.initial_containing_element( Point< 2 >{ { 0.9, 0.8 } } ), 1 );
        EXPECT_EQ(
          search.initial_containing_element( Point< 2 >{ { 0.1, 0.2 } } ), 0 );
        // About 1.41 from the nearest corner, (1, 1), far past the tolerance.
        EXPECT_FALSE(
          search.initial_containing_element( Point< 2 >{ { 2, 2 } } ) );
        // The search starts from (2, 2), whose nearest mesh point is (1, 1), a vertex of triangle
        // 1 alone.
        EXPECT_EQ( search.initial_border_element(), 1 );

        // Rebuilding from a surface without triangles must drop the old snapshot: the point found
        // in triangle 1 above now has no element.
        quarn::internal::ElementSearchBuilder<
          quarn::TriangulatedSurface< 2 > >{ search }
          .reinitialize_elements_tree(
            *quarn::TriangulatedSurface< 2 >::create() );
        EXPECT_FALSE(
          search.initial_containing_element( Point< 2 >{ { 0.9, 0.8 } } ) );
    }
} // namespace
