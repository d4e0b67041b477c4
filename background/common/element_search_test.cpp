#include <background/common/element_search.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>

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
        const auto distance =
          [&]( index_t tetrahedron, const Point< 3 >& point )
        {
            return quarn::point_tetrahedron_distance(
              point, cube.solid->tetrahedron( tetrahedron ) );
        };
        const Point< 3 > inside{ { 0.3, 0.2, 0.1 } };
        const auto found = search.initial_containing_element( inside );
        ASSERT_TRUE( found.has_value() );
        EXPECT_EQ( distance( *found, inside ), 0 );

        EXPECT_FALSE(
          search.initial_containing_element( Point< 3 >{ { -2e-6, 0.5, 0.5 } } )
            .has_value() );
        const Point< 3 > near{ { -5e-7, 0.5, 0.5 } };
        const auto nearest = search.initial_containing_element( near );
        ASSERT_TRUE( nearest.has_value() );
        EXPECT_NEAR( distance( *nearest, near ), 5e-7, 1e-12 );

        // The search holds a snapshot: a changed solid is not seen.
        cube.builder->set_point( 0, Point< 3 >{ { -1, -1, -1 } } );
        EXPECT_FALSE(
          search
            .initial_containing_element( Point< 3 >{ { -0.5, -0.5, -0.5 } } )
            .has_value() );
    }

    TEST( ElementSearch, BorderElementTouchesTheMaximumCorner )
    {
        const index_t n{ 3 };
        const auto cube = quarn::test::make_cube( n, 0.1 );
        const Search search{ *cube.solid };
        const auto border = search.initial_border_element();
        ASSERT_NE( border, NO_ID );
        const auto vertices = cube.solid->polyhedron_vertices( border );
        EXPECT_NE( std::find( vertices.begin(),
                              vertices.end(),
                              quarn::test::cube_vertex( n, n, n, n ) ),
                   vertices.end() );
    }

    TEST( ElementSearch, EmptySearchesFindNothing )
    {
        const auto empty = quarn::test::make_solid( {}, {} );
        const Point< 3 > origin{ { 0, 0, 0 } };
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
        builder->create_triangle( { 0, 1, 2 } );
        builder->create_triangle( { 1, 3, 2 } );
        quarn::internal::ElementSearch< quarn::TriangulatedSurface< 2 > >
          search{ *surface };
        EXPECT_EQ(
          search.initial_containing_element( Point< 2 >{ { 0.9, 0.8 } } ), 1 );
        EXPECT_EQ(
          search.initial_containing_element( Point< 2 >{ { 0.1, 0.2 } } ), 0 );
        EXPECT_FALSE(
          search.initial_containing_element( Point< 2 >{ { 2, 2 } } ) );
        EXPECT_EQ( search.initial_border_element(), 1 );

        quarn::internal::ElementSearchBuilder<
          quarn::TriangulatedSurface< 2 > >{ search }
          .reinitialize_elements_tree(
            *quarn::TriangulatedSurface< 2 >::create() );
        EXPECT_FALSE(
          search.initial_containing_element( Point< 2 >{ { 0.9, 0.8 } } ) );
    }
} // namespace
