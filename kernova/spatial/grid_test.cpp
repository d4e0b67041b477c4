/*
 * Exercises grid indexing, the lookup of cells around a point, the checks on grid definitions, and
 * the builder that derives a grid from a bounding box. Hand-computed values cover small grids,
 * while the point lookup and the parallel update are compared with a slow serial computation of
 * the same result. Most coordinates are compared with exact equality, because the grid promises
 * that neighbouring cells share identical bounds. The builder tests go through two helpers, one
 * that makes a box from two corners and one that checks that a grid covers it.
 */
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/async/parallel_for.h>
#include <kernova/basic/exception.h>
#include <kernova/spatial/grid.h>
#include <limits>
#include <random>

namespace
{
    using namespace quarn;

    // Every bound is a multiple of 0.5, which a double holds exactly, so the tests using this grid
    // can compare coordinates with EXPECT_EQ. The grid box runs from (1, -2, 0) to (4, 2, 2).
    LightRegularGrid< 3 > small_grid()
    {
        // Cells of 1 x 2 x 0.5 from (1, -2, 0): 3 x 2 x 4 cells.
        return { Point< 3 >{ { 1., -2., 0. } }, { 3, 2, 4 }, { 1., 2., 0.5 } };
    }

    TEST( Grid, IndexingAndGeometry )
    {
        const auto grid = small_grid();
        EXPECT_EQ( grid.nb_cells(), 24 );
        EXPECT_EQ( grid.nb_cells_in_direction( 2 ), 4 );
        EXPECT_EQ( grid.cell_length_in_direction( 1 ), 2 );
        EXPECT_EQ( grid.cell_size(), 1 );
        // x fastest: i + nx * (j + ny * k).
        EXPECT_EQ( grid.cell_index( { 2, 1, 3 } ), 2 + 3 * ( 1 + 2 * 3 ) );
        // Round trip over all flat indices: an error in either conversion, or a different axis
        // order between the two, breaks the equality for some cell.
        for ( index_t cell = 0; cell < grid.nb_cells(); cell++ )
        {
            EXPECT_EQ( grid.cell_index( grid.cell_indices( cell ) ), cell );
        }
        // Centre of the last cell: 1 + 2.5 * 1 = 3.5, -2 + 1.5 * 2 = 1 and 0 + 3.5 * 0.5 = 1.75.
        EXPECT_EQ( grid.cell_barycenter( { 2, 1, 3 } ),
                   ( Point< 3 >{ { 3.5, 1., 1.75 } } ) );
        const auto cell_box = grid.cell_bounding_box( { 2, 1, 3 } );
        EXPECT_EQ( cell_box.min(), ( Point< 3 >{ { 3., 0., 1.5 } } ) );
        EXPECT_EQ( cell_box.max(), ( Point< 3 >{ { 4., 2., 2. } } ) );
        const auto box = grid.grid_bounding_box();
        EXPECT_EQ( box.min(), ( Point< 3 >{ { 1., -2., 0. } } ) );
        EXPECT_EQ( box.max(), ( Point< 3 >{ { 4., 2., 2. } } ) );
        // Cells are closed, so the highest corner still belongs to the grid; the next check steps
        // just past it along x only.
        EXPECT_TRUE( grid.contains( box.max() ) );
        EXPECT_FALSE( grid.contains( Point< 3 >{ { 4.000001, 0., 1. } } ) );
        EXPECT_EQ( grid.next_cell( { 1, 0, 3 }, 0 ),
                   ( CellIndices< 3 >{ 2, 0, 3 } ) );
        // k = 3 is the last of the 4 layers, so there is no cell above and the optional is empty.
        // The same index has a neighbour along x because i = 1 is not the last of 3.
        EXPECT_FALSE( grid.next_cell( { 1, 0, 3 }, 2 ) );
        EXPECT_EQ( grid.previous_cell( { 1, 0, 3 }, 2 ),
                   ( CellIndices< 3 >{ 1, 0, 2 } ) );
        EXPECT_FALSE( grid.previous_cell( { 1, 0, 3 }, 1 ) );
        // Index 3 is one past the end along x, yet the flat formula would turn it into 3, the
        // valid index of cell (0, 1, 0). Only a check per axis catches this.
        EXPECT_THROW( grid.cell_index( { 3, 0, 0 } ), KernovaException );
        EXPECT_THROW( grid.cell_indices( 24 ), KernovaException );
        EXPECT_EQ( grid.cell_attribute_manager().nb_elements(), 24 );
    }

    // Each case lists its cells in ascending flat index, since the vectors are compared element by
    // element and a right set in another order fails.
    TEST( Grid, CellsOfPoints )
    {
        const auto grid = small_grid();
        struct Case
        {
            Point< 3 > point;
            std::vector< CellIndices< 3 > > cells;
        };
        // First case: (2.5 - 1) / 1 = 1.5, (-1 + 2) / 2 = 0.5 and 0.2 / 0.5 = 0.4, all strictly
        // inside a cell, hence the single cell (1, 0, 0). Each coordinate that falls on an inner
        // bound doubles the number of cells, up to 8 at a corner. The last two cases, just outside
        // and NaN, expect an empty result.
        const std::vector< Case > cases{
            { Point< 3 >{ { 2.5, -1., 0.2 } }, { { 1, 0, 0 } } },
            // Face x = 2 between cells 0 and 1.
            { Point< 3 >{ { 2., -1., 0.2 } }, { { 0, 0, 0 }, { 1, 0, 0 } } },
            // Edge x = 2, y = 0.
            { Point< 3 >{ { 2., 0., 0.2 } },
              { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } } },
            // Corner x = 2, y = 0, z = 1.
            { Point< 3 >{ { 2., 0., 1. } },
              { { 0, 0, 1 },
                { 1, 0, 1 },
                { 0, 1, 1 },
                { 1, 1, 1 },
                { 0, 0, 2 },
                { 1, 0, 2 },
                { 0, 1, 2 },
                { 1, 1, 2 } } },
            // Grid corners belong to the first and the last cells.
            { Point< 3 >{ { 1., -2., 0. } }, { { 0, 0, 0 } } },
            { Point< 3 >{ { 4., 2., 2. } }, { { 2, 1, 3 } } },
            { Point< 3 >{ { 0.999, 0., 1. } }, {} },
            { Point< 3 >{ { 2., 0., std::nan( "" ) } }, {} },
        };
        for ( const auto& test : cases )
        {
            // The result is an inlined vector, copied into a std::vector so that it can be
            // compared with the expected one.
            const auto cells = grid.cells( test.point );
            EXPECT_EQ(
              std::vector< CellIndices< 3 > >( cells.begin(), cells.end() ),
              test.cells )
              << test.point.string();
        }

        const LightRegularGrid< 2 > plane{ Point< 2 >{ { 0., 0. } },
                                           { 2, 2 },
                                           { 0.1, 0.1 } };
        // x equals bound 1, computed as 0 + 1 * 0.1, while y is halfway up the first row, so two
        // cells share the point although 0.1 has no exact binary form.
        const auto cells = plane.cells( Point< 2 >{ { 0.1, 0.05 } } );
        EXPECT_EQ(
          std::vector< CellIndices< 2 > >( cells.begin(), cells.end() ),
          ( std::vector< CellIndices< 2 > >{ { 0, 0 }, { 1, 0 } } ) );
    }

    TEST( Grid, CellsAgreeWithCellBoxes )
    {
        // Inexact lengths: the cells of a point are exactly the cells whose
        // computed box contains it.
        const LightRegularGrid< 3 > grid{ Point< 3 >{ { 0.1, 0.3, -0.7 } },
                                          { 7, 5, 3 },
                                          { 0.1, 0.3, 0.7 } };
        // The fixed seed makes a failure repeatable with the same standard library.
        std::mt19937 random{ 7 };
        // The range suits the longest axis, with 7 cells. The minimum taken below folds larger
        // draws onto the last bound of the shorter axes: with 3 cells, draws 3 to 7 all give bound
        // 3, so the grid border is hit often.
        std::uniform_int_distribution< index_t > bound( 0, 7 );
        std::uniform_real_distribution< double > inside( 0, 1 );
        for ( int test = 0; test < 500; test++ )
        {
            Point< 3 > point;
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                // Mostly on cell bounds, sometimes inside a cell.
                const auto b = std::min( bound( random ),
                                         grid.nb_cells_in_direction( axis ) );
                auto value = grid.cell_bound( axis, b );
                // One test in three moves off the bounds. A coordinate on the last bound stays
                // there, since no cell follows it.
                if ( test % 3 == 0 && b < grid.nb_cells_in_direction( axis ) )
                {
                    value +=
                      inside( random ) * grid.cell_length_in_direction( axis );
                }
                point.set_value( axis, value );
            }
            std::vector< CellIndices< 3 > > expected;
            // Brute-force reference: scanning flat indices upwards also yields the ascending order
            // that cells() promises.
            for ( index_t cell = 0; cell < grid.nb_cells(); cell++ )
            {
                const auto indices = grid.cell_indices( cell );
                if ( grid.cell_bounding_box( indices ).contains( point ) )
                {
                    expected.push_back( indices );
                }
            }
            const auto cells = grid.cells( point );
            ASSERT_EQ(
              std::vector< CellIndices< 3 > >( cells.begin(), cells.end() ),
              expected )
              << point.string();
        }
    }

    // Each definition breaks one rule and is valid otherwise, so a throw can be traced to a single
    // check.
    TEST( Grid, RefusesInvalidDefinitions )
    {
        const Point< 3 > origin{ { 0., 0., 0. } };
        const auto infinity = std::numeric_limits< double >::infinity();
        EXPECT_THROW(
          LightRegularGrid< 3 >( origin, { 0, 1, 1 }, { 1., 1., 1. } ),
          KernovaException );
        EXPECT_THROW(
          LightRegularGrid< 3 >( origin, { 1, 1, 1 }, { 1., 0., 1. } ),
          KernovaException );
        EXPECT_THROW( LightRegularGrid< 3 >(
                        origin, { 1, 1, 1 }, { 1., std::nan( "" ), 1. } ),
                      KernovaException );
        EXPECT_THROW( LightRegularGrid< 3 >( Point< 3 >{ { 0., infinity, 0. } },
                                             { 1, 1, 1 },
                                             { 1., 1., 1. } ),
                      KernovaException );
        // Each count is fine alone, but the product is 10^10. Computed in 32 bits it would wrap to
        // 1410065408 and look acceptable, so the check has to hold for the true product.
        EXPECT_THROW( LightRegularGrid< 3 >(
                        origin, { 100000, 100000, 1 }, { 1., 1., 1. } ),
                      KernovaException );
        // The length 1e308 is finite, but 4 * 1e308 exceeds the largest double, so the far side of
        // the grid box would be infinite.
        EXPECT_THROW( LightRegularGrid< 2 >(
                        Point< 2 >{ { 0., 0. } }, { 4, 1 }, { 1e308, 1. } ),
                      KernovaException );
    }

    TEST( Grid, CellValuesLoweredAtomicallyInParallel )
    {
        const LightRegularGrid< 3 > grid{ Point< 3 >{ { 0., 0., 0. } },
                                          { 8, 8, 8 },
                                          { 1., 1., 1. } };
        // Starting from the largest double lets any painted value lower the cell, and a cell never
        // painted would keep it.
        auto metric = grid.cell_attribute_manager()
                        .find_or_create_attribute< VariableAttribute, double >(
                          "metric", std::numeric_limits< double >::max() );
        auto values = metric->mutable_values();
        ASSERT_EQ( values.size(), grid.nb_cells() );
        constexpr index_t nb_paints = 100000;
        // 7919 is odd, hence coprime with 512: any 512 successive paints visit every cell once.
        // Each cell thus gets about 195 competing paints.
        const auto cell_of = []( index_t paint )
        { return ( paint * 7919u ) % 512u; };
        // The product reaches about 1.05e10 and may wrap in unsigned arithmetic. That is well
        // defined, and both passes call this same lambda, so they see the same values.
        const auto value_of = []( index_t paint )
        { return static_cast< double >( ( paint * 104729u ) % 1000u ); };
        async::parallel_for(
          0,
          nb_paints,
          [&]( index_t paint )
          {
              // Several threads may lower the same element, so every access during the loop goes
              // through an atomic_ref; the plain reads come after the loop.
              std::atomic_ref< double > cell{ values[cell_of( paint )] };
              auto current = cell.load();
              const auto value = value_of( paint );
              // A failed exchange reloads current, and the condition is tested again. With current
              // 500 and value 300, if another thread stores 200 first, the exchange fails, current
              // becomes 200 and the loop ends without overwriting the lower value. Spurious
              // failures merely cause another turn.
              while ( value < current &&
                      !cell.compare_exchange_weak( current, value ) )
              {
              }
          } );
        // The minimum does not depend on the order of the paints, so this serial pass must match
        // the parallel one exactly.
        std::vector< double > expected( grid.nb_cells(),
                                        std::numeric_limits< double >::max() );
        for ( index_t paint = 0; paint < nb_paints; paint++ )
        {
            auto& value = expected[cell_of( paint )];
            value = std::min( value, value_of( paint ) );
        }
        for ( index_t cell = 0; cell < grid.nb_cells(); cell++ )
        {
            EXPECT_EQ( metric->value( cell ), expected[cell] );
        }
    }

    // Passing the same point twice gives a box without extent, which is how the point box below is
    // made.
    BoundingBox< 3 > box_of( const Point< 3 >& min, const Point< 3 >& max )
    {
        BoundingBox< 3 > box;
        box.add_point( min );
        box.add_point( max );
        return box;
    }

    // Both boxes are axis-aligned, so checking the two extreme corners is enough. The comparison
    // has no tolerance: a grid that falls short of the maximum by one rounding step fails.
    void expect_covers( const Grid< 3 >& grid, const BoundingBox< 3 >& box )
    {
        EXPECT_EQ( grid.origin(), box.min() );
        EXPECT_TRUE( grid.contains( box.max() ) ) << box.max().string();
    }

    TEST( GridBuilder, KeepsTheTargetLengthWhenItFits )
    {
        const auto box = box_of( Point< 3 >{ { -1., 0., 0.5 } },
                                 Point< 3 >{ { 2., 1., 0.9 } } );
        const auto grid =
          build_grid_from_bbox_target_length_and_maximum_cell_number(
            box, 0.25, 1000 );
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            EXPECT_EQ( grid.cell_length_in_direction( axis ), 0.25 );
        }
        // The extents 3, 1 and 0.4 divided by 0.25 give 12, 4 and 1.6, the last rounded up to 2.
        // That makes 96 cells, well under the maximum of 1000.
        EXPECT_EQ( grid.nb_cells_in_direction( 0 ), 12 );
        EXPECT_EQ( grid.nb_cells_in_direction( 1 ), 4 );
        EXPECT_EQ( grid.nb_cells_in_direction( 2 ), 2 );
        expect_covers( grid, box );
    }

    TEST( GridBuilder, CapsTheNumberOfCells )
    {
        const auto box = box_of( Point< 3 >{ { 0.1, 0.2, 0.3 } },
                                 Point< 3 >{ { 10.7, 3.3, 1.9 } } );
        // The target 0.01 would need over 50 million cells, and the other four are not positive
        // and finite, so each of them makes the builder search for the smallest length that fits.
        for ( const auto target :
              { 0.01,
                0.,
                -1.,
                std::nan( "" ),
                std::numeric_limits< double >::infinity() } )
        {
            for ( const index_t maximum : { 1u, 7u, 1000u, 123457u } )
            {
                const auto grid =
                  build_grid_from_bbox_target_length_and_maximum_cell_number(
                    box, target, maximum );
                EXPECT_LE( grid.nb_cells(), maximum );
                expect_covers( grid, box );
                // The length is the smallest one that fits.
                const auto length = grid.cell_length_in_direction( 0 );
                // The cell count can only grow as the length shrinks, so trying the next double
                // below is enough to prove minimality. The limit NO_ID - 1 keeps the cap from
                // interfering. For a maximum of 1, the length is about 10.6, and anything shorter
                // needs a second cell along x.
                const auto smaller =
                  build_grid_from_bbox_target_length_and_maximum_cell_number(
                    box, std::nextafter( length, 0. ), NO_ID - 1 );
                EXPECT_GT( smaller.nb_cells(), maximum );
            }
        }
    }

    TEST( GridBuilder, FlatAndPointBoxes )
    {
        const auto flat =
          box_of( Point< 3 >{ { 0., 0., 5. } }, Point< 3 >{ { 4., 2., 5. } } );
        const auto grid =
          build_grid_from_bbox_target_length_and_maximum_cell_number(
            flat, 0., 8 );
        // An axis without extent still gets one cell, so the 8 cells are shared by x and y only:
        // length 1 gives 4 * 2 * 1 = 8.
        EXPECT_EQ( grid.nb_cells_in_direction( 2 ), 1 );
        EXPECT_EQ( grid.nb_cells(), 8 );
        EXPECT_EQ( grid.cell_length_in_direction( 0 ), 1 );
        expect_covers( grid, flat );

        const auto point =
          box_of( Point< 3 >{ { 1., 2., 3. } }, Point< 3 >{ { 1., 2., 3. } } );
        // One target is unusable and one is valid; both must end in a single cell of positive
        // length, as no extent is there to derive a length from.
        for ( const auto target : { 0., 0.5 } )
        {
            const auto single =
              build_grid_from_bbox_target_length_and_maximum_cell_number(
                point, target, 10 );
            EXPECT_EQ( single.nb_cells(), 1 );
            EXPECT_GT( single.cell_length_in_direction( 0 ), 0 );
            expect_covers( single, point );
        }
    }

    TEST( GridBuilder, RefusesInvalidInput )
    {
        EXPECT_THROW(
          build_grid_from_bbox_target_length_and_maximum_cell_number(
            BoundingBox< 3 >{}, 1., 10 ),
          KernovaException );
        const auto box =
          box_of( Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 1., 1., 1. } } );
        // Every axis has at least one cell, so no length could satisfy a maximum of 0.
        EXPECT_THROW(
          build_grid_from_bbox_target_length_and_maximum_cell_number(
            box, 1., 0 ),
          KernovaException );
    }
} // namespace
