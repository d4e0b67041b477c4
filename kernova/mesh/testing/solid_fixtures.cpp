/*
 * Builds small tetrahedral solids with a known numbering for tests. The fixture functions lay out
 * points and vertex quadruples, then hand both to make_solid, which turns them into a mesh.
 * Vertices and tetrahedra are created in array order, so a position in an array is the index a
 * test can expect. Orientation is settled before that call: the two small solids list their
 * vertices in positive order by hand, while the cube checks and corrects each generated
 * tetrahedron.
 */
#include <kernova/geometry/sign.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/mesh/testing/solid_fixtures.h>

namespace quarn::test
{
    namespace
    {
        std::unique_ptr< TetrahedralSolid< 3 > > make_solid(
          absl::Span< const Point< 3 > > points,
          absl::Span< const std::array< index_t, 4 > > tetrahedra )
        {
            KernovaMeshLibrary::initialize();
            auto solid = TetrahedralSolid< 3 >::create();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            for ( const auto& point : points )
            {
                builder->create_point( point );
            }
            // Tetrahedra name their vertices by index, so every point has to be created before
            // this loop.
            for ( const auto& tetrahedron : tetrahedra )
            {
                builder->create_tetrahedron( tetrahedron );
            }
            // Runs after the last tetrahedron, when both sides of a shared facet exist and can be
            // matched.
            builder->compute_polyhedron_adjacencies();
            return solid;
        }
    } // namespace

    std::unique_ptr< TetrahedralSolid< 3 > > make_octahedron_solid()
    {
        const std::array< Point< 3 >, 6 > points{
            Point< 3 >{ { 0, 0, -1 } }, Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 1, 0, 0 } },  Point< 3 >{ { 0, 1, 0 } },
            Point< 3 >{ { -1, 0, 0 } }, Point< 3 >{ { 0, -1, 0 } }
        };
        // The order inside each quadruple sets its sign. For {0, 1, 2, 3} the edges from vertex 0
        // are (0, 0, 2), (1, 0, 1) and (0, 1, 1), with determinant 2, so it is positive; swapping
        // two vertices would make it negative.
        const std::array< std::array< index_t, 4 >, 4 > tetrahedra{
            { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 2 } }
        };
        return make_solid( points, tetrahedra );
    }

    std::unique_ptr< TetrahedralSolid< 3 > > make_two_tetrahedra_solid()
    {
        const std::array< Point< 3 >, 5 > points{ Point< 3 >{ { 0, 0, 0 } },
                                                  Point< 3 >{ { 1, 0, 0 } },
                                                  Point< 3 >{ { 0, 1, 0 } },
                                                  Point< 3 >{ { 0, 0, 1 } },
                                                  Point< 3 >{ { 1, 1, 1 } } };
        const std::array< std::array< index_t, 4 >, 2 > tetrahedra{
            { { 0, 1, 2, 3 }, { 1, 2, 3, 4 } }
        };
        return make_solid( points, tetrahedra );
    }

    std::unique_ptr< TetrahedralSolid< 3 > > make_cube_solid( index_t n )
    {
        const auto side = n + 1;
        std::vector< Point< 3 > > points;
        points.reserve( side * side * side );
        for ( index_t z = 0; z < side; z++ )
        {
            for ( index_t y = 0; y < side; y++ )
            {
                for ( index_t x = 0; x < side; x++ )
                {
                    points.emplace_back(
                      std::array< double, 3 >{ static_cast< double >( x ),
                                               static_cast< double >( y ),
                                               static_cast< double >( z ) } );
                }
            }
        }
        // Paths from the cell's lowest corner to its highest, one axis at a
        // time: one tetrahedron per axis order.
        constexpr std::array< std::array< index_t, 3 >, 6 > axis_orders{
            { { 0, 1, 2 },
              { 0, 2, 1 },
              { 1, 0, 2 },
              { 1, 2, 0 },
              { 2, 0, 1 },
              { 2, 1, 0 } }
        };
        // Index offset of one step along x, y and z, matching the loops above where x runs
        // fastest. For n = 1 they are 1, 2 and 4.
        const std::array< index_t, 3 > steps{ 1, side, side * side };
        std::vector< std::array< index_t, 4 > > tetrahedra;
        tetrahedra.reserve( 6 * n * n * n );
        for ( index_t z = 0; z < n; z++ )
        {
            for ( index_t y = 0; y < n; y++ )
            {
                for ( index_t x = 0; x < n; x++ )
                {
                    // For n = 2, side is 3 and cell (1, 0, 1) starts at 1 + 3 * (0 + 3 * 1) = 10.
                    const auto origin = x + side * ( y + side * z );
                    for ( const auto& order : axis_orders )
                    {
                        std::array< index_t, 4 > tetrahedron{ origin, 0, 0, 0 };
                        // With n = 1, order {0, 2, 1} gives 0, 1, 5, 7. Every cell is split along
                        // the same paths, so neighbouring cells cut their common face along the
                        // same diagonal.
                        for ( index_t i = 0; i < 3; i++ )
                        {
                            tetrahedron[i + 1] =
                              tetrahedron[i] + steps[order[i]];
                        }
                        const Tetrahedron shape{ points[tetrahedron[0]],
                                                 points[tetrahedron[1]],
                                                 points[tetrahedron[2]],
                                                 points[tetrahedron[3]] };
                        // Odd axis orders give a negative volume: 0, 1, 5, 7 becomes 0, 1, 7, 5.
                        // The swap keeps the same four vertices, but the cell's highest corner is
                        // then third instead of last.
                        if ( tetrahedron_volume_sign( shape ) !=
                             SIGN::positive )
                        {
                            std::swap( tetrahedron[2], tetrahedron[3] );
                        }
                        tetrahedra.push_back( tetrahedron );
                    }
                }
            }
        }
        return make_solid( points, tetrahedra );
    }
} // namespace quarn::test
