/*
 * Checks the rasterisers against independent reference answers and against hand-worked cases. The
 * random tests draw elements around a small grid, run the rasteriser, and compare its list with
 * that of a scan over all the cells using a floating-point clipping or plane test. The remaining
 * tests place vertices, edges and faces exactly on cell bounds or cell centres, where the expected
 * cells follow from simple index ranges or inequalities. Lists are compared whole, so order and
 * duplicates count as much as content; the reference scans walk the flat index upwards to match
 * the order the rasterisers promise.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/spatial/rasterize.h>
#include <random>

namespace
{
    using namespace quarn;

    // Reference tests in floating point by clipping: on random elements
    // they agree with the exact tests (touching cases have no measure).

    template< index_t dimension >
    bool segment_meets_box( const Point< dimension >& p,
                            const Point< dimension >& q,
                            const BoundingBox< dimension >& box )
    {
        // The part of the segment still inside the box is kept as a parameter range, 0 at p and 1
        // at q. Each axis narrows it to the stretch between its two bounds. From (0, 0) to (2, 2)
        // with the box [1, 3] x [0, 0.5], x leaves [0.5, 1] and y then lowers t1 to 0.25, so the
        // answer is false.
        double t0{ 0 };
        double t1{ 1 };
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            const auto start = p.value( axis );
            const auto delta = q.value( axis ) - start;
            const auto low = box.min().value( axis );
            const auto high = box.max().value( axis );
            // A segment that does not move along this axis would divide by zero below. It is
            // either between the bounds for its whole length, the bounds included, or misses the
            // box.
            if ( delta == 0 )
            {
                if ( start < low || start > high )
                {
                    return false;
                }
                continue;
            }
            auto ta = ( low - start ) / delta;
            auto tb = ( high - start ) / delta;
            // With a negative delta the upper bound is reached first, so the two parameters are
            // put in order before they narrow the range.
            if ( ta > tb )
            {
                std::swap( ta, tb );
            }
            t0 = std::max( t0, ta );
            t1 = std::min( t1, tb );
            // Equality passes: the range is then a single point, and a segment that just touches
            // the closed box still meets it.
            if ( t0 > t1 )
            {
                return false;
            }
        }
        return true;
    }

    // Clips the polygon against the two bounds of each axis in turn and reports whether anything
    // is left. The polygon is taken by value because each pass replaces it with its clipped form.
    // It must be convex and flat, as the triangles given here are, and it stays so after each cut.
    template< index_t dimension >
    bool polygon_meets_box( std::vector< Point< dimension > > polygon,
                            const BoundingBox< dimension >& box )
    {
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            for ( const auto upper : { false, true } )
            {
                const auto bound =
                  upper ? box.max().value( axis ) : box.min().value( axis );
                // Points on the bound are inside, so a polygon that only touches the box keeps
                // those points and is not emptied.
                const auto inside = [&]( const Point< dimension >& point ) {
                    return upper ? point.value( axis ) <= bound
                                 : point.value( axis ) >= bound;
                };
                std::vector< Point< dimension > > clipped;
                for ( std::size_t v = 0; v < polygon.size(); v++ )
                {
                    const auto& current = polygon[v];
                    // The modulo closes the loop, pairing the last vertex with the first. An empty
                    // polygon never gets here, since the loop body does not run.
                    const auto& next = polygon[( v + 1 ) % polygon.size()];
                    if ( inside( current ) )
                    {
                        clipped.push_back( current );
                    }
                    // The edge crosses the bound, so its crossing point becomes a vertex. One end
                    // is inside and the other is not, so their coordinates differ and the division
                    // is never by zero. From 1 to 3 with an upper bound of 2.5, t is 0.75.
                    if ( inside( current ) != inside( next ) )
                    {
                        const auto t =
                          ( bound - current.value( axis ) ) /
                          ( next.value( axis ) - current.value( axis ) );
                        clipped.push_back( current + ( next - current ) * t );
                    }
                }
                // The old vertices are read until the end of the pass, so the result replaces them
                // only here. Once nothing is left, the other bounds cannot bring anything back.
                polygon = std::move( clipped );
                if ( polygon.empty() )
                {
                    return false;
                }
            }
        }
        return true;
    }

    // Replaces each vertex in turn by the point and compares the sign of the resulting volume with
    // that of the whole. Comparing through a product makes the test work for either vertex order,
    // and a zero part, a point on a face plane, counts as inside. The tetrahedron must have a
    // volume: with a zero total every product is zero and any point would be accepted.
    bool point_in_tetrahedron( const std::array< Point< 3 >, 4 >& tet,
                               const Point< 3 >& point )
    {
        const auto volume = [&]( const Point< 3 >& a,
                                 const Point< 3 >& b,
                                 const Point< 3 >& c,
                                 const Point< 3 >& d )
        {
            return Vector< 3 >{ a, b }
              .cross( Vector< 3 >{ a, c } )
              .dot( Vector< 3 >{ a, d } );
        };
        const auto total = volume( tet[0], tet[1], tet[2], tet[3] );
        const std::array< double, 4 > parts{
            volume( point, tet[1], tet[2], tet[3] ),
            volume( tet[0], point, tet[2], tet[3] ),
            volume( tet[0], tet[1], point, tet[3] ),
            volume( tet[0], tet[1], tet[2], point )
        };
        return std::all_of( parts.begin(),
                            parts.end(),
                            [total]( double part )
                            { return part * total >= 0; } );
    }

    // Two checks cover all the ways to meet. Either the box lies wholly in the tetrahedron, and
    // then its corners do too, or the box holds some point of the tetrahedron's boundary, and then
    // one of the four faces meets it. The second check also finds a tetrahedron wholly inside the
    // box.
    bool tetrahedron_meets_box( const std::array< Point< 3 >, 4 >& tet,
                                const BoundingBox< 3 >& box )
    {
        for ( int corner = 0; corner < 8; corner++ )
        {
            Point< 3 > point;
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                // Bit `axis` of the corner number picks the upper or lower bound: corner 5, binary
                // 101, takes the maximum in x and z and the minimum in y.
                point.set_value( axis,
                                 ( corner >> axis ) & 1
                                   ? box.max().value( axis )
                                   : box.min().value( axis ) );
            }
            if ( point_in_tetrahedron( tet, point ) )
            {
                return true;
            }
        }
        for ( int face = 0; face < 4; face++ )
        {
            // The face opposite vertex `face`: for 1 these are vertices 2, 3 and 0. Their winding
            // does not matter to the clipping.
            if ( polygon_meets_box< 3 >( { tet[( face + 1 ) % 4],
                                           tet[( face + 2 ) % 4],
                                           tet[( face + 3 ) % 4] },
                                         box ) )
            {
                return true;
            }
        }
        return false;
    }

    // Asks the reference test about every cell of the grid. Cells are visited by flat index, so
    // the list comes out ascending and without duplicates and can be compared directly with a
    // rasteriser's result.
    template< index_t dimension, typename Meets >
    std::vector< CellIndices< dimension > > brute_force(
      const Grid< dimension >& grid,
      const Meets& meets )
    {
        std::vector< CellIndices< dimension > > cells;
        for ( index_t cell = 0; cell < grid.nb_cells(); cell++ )
        {
            const auto indices = grid.cell_indices( cell );
            if ( meets( grid.cell_bounding_box( indices ) ) )
            {
                cells.push_back( indices );
            }
        }
        return cells;
    }

    // Picks one anchor near the grid and scatters the points around it, so that the scale sets the
    // element's size whatever the grid's extent. The elements depend on the order of the draws:
    // adding or moving one changes all that follow for the same seed.
    template< index_t dimension, index_t nb >
    std::array< Point< dimension >, nb > random_points(
      std::mt19937& random,
      const Grid< dimension >& grid,
      double scale )
    {
        // Around the grid box, partly outside, of size about `scale` cells.
        const auto box = grid.grid_bounding_box();
        // Fractions of the grid box, 15% beyond it on both sides. For grid3 in x, which starts at
        // 0.3 and is 6 * 0.37 = 2.22 long, the anchor falls between -0.033 and 2.853.
        std::uniform_real_distribution< double > unit( -0.15, 1.15 );
        std::uniform_real_distribution< double > offset( -1, 1 );
        Point< dimension > anchor;
        for ( local_index_t axis = 0; axis < dimension; axis++ )
        {
            anchor.set_value( axis,
                              box.min().value( axis ) +
                                unit( random ) * ( box.max().value( axis ) -
                                                   box.min().value( axis ) ) );
        }
        std::array< Point< dimension >, nb > points;
        for ( auto& point : points )
        {
            point = anchor;
            for ( local_index_t axis = 0; axis < dimension; axis++ )
            {
                // Each point moves by up to `scale` cells either way on each axis, so two points
                // of an element are at most 2 * scale cells apart along an axis.
                point.set_value( axis,
                                 point.value( axis ) +
                                   offset( random ) * scale *
                                     grid.cell_length_in_direction( axis ) );
            }
        }
        return points;
    }

    // Cell counts and cell lengths differ on each axis, so a mix-up of axes changes the result.
    // The 120 cells keep the full scan of each random test cheap.
    const LightRegularGrid< 3 > grid3{ Point< 3 >{ { 0.3, -0.2, 0.1 } },
                                       { 6, 5, 4 },
                                       { 0.37, 0.5, 0.61 } };
    const LightRegularGrid< 2 > grid2{ Point< 2 >{ { -0.4, 0.25 } },
                                       { 9, 7 },
                                       { 0.3, 0.45 } };

    // Compares both rasterisers with their references on 300 random triples of points: the first
    // two make the segment, all three the triangle. The fixed seed makes a failure repeatable.
    template< index_t dimension >
    void check_segments_and_triangles( const Grid< dimension >& grid )
    {
        std::mt19937 random{ 11 };
        for ( int test = 0; test < 300; test++ )
        {
            // One element in three is large and spans many cells; the others stay within a few
            // cells, where a cell missed or added at the border shows most.
            const auto scale = test % 3 == 0 ? 4. : 1.;
            const auto points =
              random_points< dimension, 3 >( random, grid, scale );
            const Segment< dimension > segment{ points[0], points[1] };
            EXPECT_EQ( rasterize_segment( grid, segment ),
                       brute_force( grid,
                                    [&]( const BoundingBox< dimension >& box ) {
                                        return segment_meets_box(
                                          points[0], points[1], box );
                                    } ) );
            const Triangle< dimension > triangle{ points[0],
                                                  points[1],
                                                  points[2] };
            EXPECT_EQ( conservative_rasterize_triangle( grid, triangle ),
                       brute_force( grid,
                                    [&]( const BoundingBox< dimension >& box )
                                    {
                                        return polygon_meets_box< dimension >(
                                          { points[0], points[1], points[2] },
                                          box );
                                    } ) );
        }
    }

    TEST( Rasterize, RandomSegmentsAndTriangles2D )
    {
        check_segments_and_triangles( grid2 );
    }

    TEST( Rasterize, RandomSegmentsAndTriangles3D )
    {
        check_segments_and_triangles( grid3 );
    }

    // Checks the tetrahedron's cell list against the reference first, then uses that list to
    // predict the answers of the filtered search.
    TEST( Rasterize, RandomTetrahedra )
    {
        std::mt19937 random{ 5 };
        for ( int test = 0; test < 300; test++ )
        {
            const auto scale = test % 3 == 0 ? 5. : 1.;
            const auto points = random_points< 3, 4 >( random, grid3, scale );
            const Tetrahedron tetrahedron{
                points[0], points[1], points[2], points[3]
            };
            const auto cells = rasterize_tetrahedron( grid3, tetrahedron );
            EXPECT_EQ(
              cells,
              brute_force( grid3,
                           [&]( const BoundingBox< 3 >& box )
                           { return tetrahedron_meets_box( points, box ); } ) );
            // The search answers whether an accepted cell is among them,
            // whichever cells the filter keeps.
            const auto chosen =
              static_cast< index_t >( test * 37 ) % grid3.nb_cells();
            // The filters cover four cases: any cell will do, so the answer is whether the list is
            // empty; no cell will do, so the search must run out and give false; one given cell;
            // and a sparse set. `chosen` steps by 37, which has no common factor with the 120
            // cells, so the first 120 tests choose each cell once; test 4 chooses 148 - 120 = 28.
            const std::vector< std::function< bool( index_t ) > > filters{
                []( index_t ) { return true; },
                []( index_t ) { return false; },
                [chosen]( index_t cell ) { return cell == chosen; },
                []( index_t cell ) { return cell % 7 == 3; },
            };
            for ( const auto& filter : filters )
            {
                // The filter takes a flat index while the list holds cell indices, hence the
                // conversion.
                const auto expected =
                  std::any_of( cells.begin(),
                               cells.end(),
                               [&]( const CellIndices< 3 >& cell )
                               { return filter( grid3.cell_index( cell ) ); } );
                EXPECT_EQ(
                  tetrahedron_meets_cell_where( grid3, tetrahedron, filter ),
                  expected )
                  << "tetrahedron " << test;
            }
        }
    }

    // The block of cells between two index triples, both ends included, in ascending flat index so
    // that it compares directly with a rasteriser's list.
    std::vector< CellIndices< 3 > > cells_of( const Grid< 3 >& grid,
                                              std::array< index_t, 3 > low,
                                              std::array< index_t, 3 > high )
    {
        std::vector< CellIndices< 3 > > cells;
        for ( index_t cell = 0; cell < grid.nb_cells(); cell++ )
        {
            const auto indices = grid.cell_indices( cell );
            if ( indices[0] >= low[0] && indices[0] <= high[0] &&
                 indices[1] >= low[1] && indices[1] <= high[1] &&
                 indices[2] >= low[2] && indices[2] <= high[2] )
            {
                cells.push_back( indices );
            }
        }
        return cells;
    }

    // The cell bounds are whole numbers, which doubles hold exactly, so these elements truly touch
    // the bounds and no rounding moves them to one side.
    TEST( Rasterize, ElementsTouchingCellBounds )
    {
        const LightRegularGrid< 3 > grid{ Point< 3 >{ { 0., 0., 0. } },
                                          { 4, 4, 4 },
                                          { 1., 1., 1. } };
        // Along a grid edge: the four columns around it.
        const Point< 3 > a{ { 1., 1., 0.5 } };
        const Point< 3 > b{ { 1., 1., 2.5 } };
        // In z the segment runs from 0.5 to 2.5 and passes through layers 0 to 2, which makes 4 *
        // 3 = 12 cells.
        EXPECT_EQ( rasterize_segment( grid, Segment< 3 >{ a, b } ),
                   cells_of( grid, { 0, 0, 0 }, { 1, 1, 2 } ) );

        // In the plane z = 2, its hypotenuse x + y = 3 through the cell
        // corners (1, 2) and (2, 1): both layers, cells with i + j <= 3.
        const Point< 3 > c{ { 0.5, 0.5, 2. } };
        const Point< 3 > d{ { 2.5, 0.5, 2. } };
        const Point< 3 > e{ { 0.5, 2.5, 2. } };
        std::vector< CellIndices< 3 > > expected;
        for ( const auto& cell : cells_of( grid, { 0, 0, 1 }, { 2, 2, 2 } ) )
        {
            // The corner of cell (i, j) nearest the origin is at x + y = i + j, so the cell
            // reaches the triangle only if that sum is at most 3. This drops just (2, 2) from the
            // nine cells of each layer and leaves 16 in the two layers.
            if ( cell[0] + cell[1] <= 3 )
            {
                expected.push_back( cell );
            }
        }
        EXPECT_EQ(
          conservative_rasterize_triangle( grid, Triangle< 3 >{ c, d, e } ),
          expected );

        // Three faces on the planes through the corner (2, 2, 2): the eight
        // cells around that corner.
        const Point< 3 > o{ { 2., 2., 2. } };
        // The other vertices are half a cell away, so the solid itself stays in cell (2, 2, 2);
        // the seven others are met only through their closed boundaries.
        const Point< 3 > x{ { 2.5, 2., 2. } };
        const Point< 3 > y{ { 2., 2.5, 2. } };
        const Point< 3 > z{ { 2., 2., 2.5 } };
        EXPECT_EQ( rasterize_tetrahedron( grid, Tetrahedron{ o, x, y, z } ),
                   cells_of( grid, { 1, 1, 1 }, { 2, 2, 2 } ) );
        // A large tetrahedron holding the whole grid.
        const Point< 3 > p0{ { -1., -1., -1. } };
        const Point< 3 > p1{ { 20., -1., -1. } };
        const Point< 3 > p2{ { -1., 20., -1. } };
        const Point< 3 > p3{ { -1., -1., 20. } };
        // Its faces lie on x = -1, y = -1, z = -1 and x + y + z = 18, while the grid's far corner
        // sums to 12. No cell touches a face, so they are all found through the interior.
        EXPECT_EQ( rasterize_tetrahedron( grid, Tetrahedron{ p0, p1, p2, p3 } ),
                   cells_of( grid, { 0, 0, 0 }, { 3, 3, 3 } ) );

        // Degenerate elements: a point on a grid corner, a flat tetrahedron.
        EXPECT_EQ( rasterize_segment( grid, Segment< 3 >{ o, o } ),
                   cells_of( grid, { 1, 1, 1 }, { 2, 2, 2 } ) );
        // With its first vertex repeated, the tetrahedron is the triangle c, d, e and must give
        // the same cells.
        EXPECT_EQ( rasterize_tetrahedron( grid, Tetrahedron{ c, d, e, c } ),
                   expected );

        // Outside the grid, or touching it from outside.
        const Point< 3 > far0{ { 5., 5., 5. } };
        const Point< 3 > far1{ { 6., 5., 4.5 } };
        EXPECT_TRUE(
          rasterize_segment( grid, Segment< 3 >{ far0, far1 } ).empty() );
        // The segment shares only its end at x = 4 with the grid, on the outer side of the last
        // cell in x, and the closed box makes that enough.
        const Point< 3 > touch0{ { 4., 1.5, 1.5 } };
        const Point< 3 > touch1{ { 5., 1.5, 1.5 } };
        EXPECT_EQ( rasterize_segment( grid, Segment< 3 >{ touch0, touch1 } ),
                   cells_of( grid, { 3, 1, 1 }, { 3, 1, 1 } ) );
    }

    // One vertex with a single NaN coordinate must be enough to raise the exception, even when the
    // others are finite.
    TEST( Rasterize, RefusesNonFiniteCoordinates )
    {
        const Point< 3 > a{ { 0., 0., 0. } };
        const Point< 3 > b{ { std::nan( "" ), 0., 0. } };
        EXPECT_THROW( rasterize_segment( grid3, Segment< 3 >{ a, b } ),
                      KernovaException );
        EXPECT_THROW(
          conservative_rasterize_triangle( grid3, Triangle< 3 >{ a, a, b } ),
          KernovaException );
        // The filter accepts every cell, so the test fails if the search answers true before it
        // has looked at the NaN.
        EXPECT_THROW( static_cast< void >( tetrahedron_meets_cell_where(
                        grid3,
                        Tetrahedron{ a, a, b, a },
                        []( index_t ) { return true; } ) ),
                      KernovaException );
    }

    /// Triangles of the box [low, high], outward.
    void add_box( std::vector< Point< 3 > >& points,
                  std::vector< std::array< index_t, 3 > >& triangles,
                  const Point< 3 >& low,
                  const Point< 3 >& high )
    {
        // Indices are shifted by the points already present, so several boxes can share the lists.
        // The second box added starts at 8, with its low corner at 8 and its high corner at 15.
        const auto first = static_cast< index_t >( points.size() );
        for ( int corner = 0; corner < 8; corner++ )
        {
            Point< 3 > point;
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                point.set_value( axis,
                                 ( corner >> axis ) & 1 ? high.value( axis )
                                                        : low.value( axis ) );
            }
            points.push_back( point );
        }
        // Corner numbers carry x in bit 0, y in bit 1 and z in bit 2. Each face lists its corners
        // counterclockwise seen from outside, in the order low z, high z, low y, high y, low x,
        // high x. The first, 0, 2, 3, 1, has its normal along -z.
        const std::array< std::array< index_t, 4 >, 6 > faces{ {
          { 0, 2, 3, 1 },
          { 4, 5, 7, 6 },
          { 0, 1, 5, 4 },
          { 2, 6, 7, 3 },
          { 0, 4, 6, 2 },
          { 1, 3, 7, 5 },
        } };
        for ( const auto& face : faces )
        {
            // Both halves share the diagonal from face[0] to face[2] and keep the face's winding,
            // so they also point outward. A box gives 12 triangles.
            triangles.push_back(
              { first + face[0], first + face[1], first + face[2] } );
            triangles.push_back(
              { first + face[0], first + face[2], first + face[3] } );
        }
    }

    // The counterpart of brute_force for closed surfaces: the predicate gets the cell's centre
    // instead of its box, and the order is again the ascending flat index.
    template< typename Inside >
    std::vector< CellIndices< 3 > > cells_with_center( const Grid< 3 >& grid,
                                                       const Inside& inside )
    {
        std::vector< CellIndices< 3 > > cells;
        for ( index_t cell = 0; cell < grid.nb_cells(); cell++ )
        {
            const auto indices = grid.cell_indices( cell );
            if ( inside( grid.cell_barycenter( indices ) ) )
            {
                cells.push_back( indices );
            }
        }
        return cells;
    }

    // Maps the unit cube to a random parallelepiped. As the solid is convex, a centre is inside
    // when it is on the inner side of every triangle's plane, which gives a reference that counts
    // no ray crossings.
    TEST( RasterizeClosedSurface, RandomParallelepipeds )
    {
        std::mt19937 random{ 17 };
        std::uniform_real_distribution< double > coefficient( -1, 1 );
        for ( int test = 0; test < 50; test++ )
        {
            std::vector< Point< 3 > > points;
            std::vector< std::array< index_t, 3 > > triangles;
            add_box( points,
                     triangles,
                     Point< 3 >{ { 0., 0., 0. } },
                     Point< 3 >{ { 1., 1., 1. } } );
            // A random affine map of positive determinant.
            std::array< Vector< 3 >, 3 > columns;
            // Draws again until the determinant is at least 0.1. A positive one keeps the
            // triangles facing outward, which the sign test below relies on, and the margin keeps
            // out nearly flat solids.
            do
            {
                for ( auto& column : columns )
                {
                    column = Vector< 3 >{ { coefficient( random ),
                                            coefficient( random ),
                                            coefficient( random ) } };
                }
            } while ( columns[0].cross( columns[1] ).dot( columns[2] ) < 0.1 );
            const Vector< 3 > shift{ { 1. + coefficient( random ),
                                       1. + coefficient( random ),
                                       1. + coefficient( random ) } };
            for ( auto& point : points )
            {
                // The cube's coordinates are 0 or 1, so they choose which columns are added:
                // corner 3 becomes shift + columns[0] + columns[1].
                point = shift + columns[0] * point.value( 0 ) +
                        columns[1] * point.value( 1 ) +
                        columns[2] * point.value( 2 );
            }
            const auto cells =
              detail::rasterize_closed_surface( grid3, points, triangles );
            EXPECT_EQ( cells,
                       cells_with_center(
                         grid3,
                         [&]( const Point< 3 >& center )
                         {
                             return std::all_of(
                               triangles.begin(),
                               triangles.end(),
                               [&]( const std::array< index_t, 3 >& t )
                               {
                                   // For triangles facing outward, a negative value puts the
                                   // centre on the inner side and zero puts it on the plane, which
                                   // counts as inside.
                                   return detail::orient3d( points[t[0]],
                                                            points[t[1]],
                                                            points[t[2]],
                                                            center ) <= 0;
                               } );
                         } ) );
        }
    }

    // Centres lie at i + 0.5, which doubles hold exactly, so a surface can be made to pass right
    // through them.
    const LightRegularGrid< 3 > unit_grid{ Point< 3 >{ { 0., 0., 0. } },
                                           { 7, 7, 7 },
                                           { 1., 1., 1. } };

    // Centres from 0.5 to 5.5 in x and all seven in y and z are in the outer box, 6 * 7 * 7 = 294
    // cells. Strictly inside the cavity there is only the centre (2.5, 3.5, 2.5), so 293 cells
    // remain.
    TEST( RasterizeClosedSurface, CentresOnTheSurfaceAreInside )
    {
        // A box through centres, with a cavity whose faces also pass
        // through centres: those count as inside.
        std::vector< Point< 3 > > points;
        std::vector< std::array< index_t, 3 > > triangles;
        add_box( points,
                 triangles,
                 Point< 3 >{ { 0.5, 0.2, 0.5 } },
                 Point< 3 >{ { 5.5, 6.8, 6.5 } } );
        // The cavity's triangles face outward like those of the outer box. Only parity makes it a
        // hole: a ray from within it crosses the cavity once and the outer box once, an even
        // count.
        add_box( points,
                 triangles,
                 Point< 3 >{ { 1.5, 2.5, 1.7 } },
                 Point< 3 >{ { 3.5, 4.5, 3.5 } } );
        // The comparisons are strict so that a centre on a cavity face is not removed from the
        // expected cells.
        const auto strictly_in = []( const Point< 3 >& point,
                                     const Point< 3 >& low,
                                     const Point< 3 >& high )
        {
            for ( local_index_t axis = 0; axis < 3; axis++ )
            {
                if ( !( point.value( axis ) > low.value( axis ) &&
                        point.value( axis ) < high.value( axis ) ) )
                {
                    return false;
                }
            }
            return true;
        };
        // Points 0 and 7 are the low and high corners of the outer box; 8 and 15 are those of the
        // cavity, which was added second.
        BoundingBox< 3 > outer;
        outer.add_point( points[0] );
        outer.add_point( points[7] );
        const auto expected = cells_with_center(
          unit_grid,
          [&]( const Point< 3 >& center )
          {
              return outer.contains( center ) &&
                     !strictly_in( center, points[8], points[15] );
          } );
        EXPECT_EQ(
          detail::rasterize_closed_surface( unit_grid, points, triangles ),
          expected );

        // The same surface as a mesh.
        KernovaMeshLibrary::initialize();
        auto surface = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        // Points go in first and in list order, because the triangles refer to them by index.
        for ( const auto& point : points )
        {
            builder->create_point( point );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        EXPECT_EQ( rasterize_closed_surface( unit_grid, *surface ), expected );
    }

    // The ray from (0.5, 3.5, 3.5) passes through the vertices at x = 1.5 and 5.5, and the one
    // from (0.5, 3.5, 2.5) meets edges at x = 2.5 and 4.5. Four triangles share each vertex and
    // two share each edge, so counting every triangle touched would give a wrong parity.
    TEST( RasterizeClosedSurface, RaysThroughVerticesAndEdges )
    {
        // An octahedron |x - 3.5| + |y - 3.5| + |z - 3.5| <= 2 whose
        // vertices and edges lie on rows of centres.
        const std::vector< Point< 3 > > points{
            Point< 3 >{ { 1.5, 3.5, 3.5 } }, Point< 3 >{ { 5.5, 3.5, 3.5 } },
            Point< 3 >{ { 3.5, 1.5, 3.5 } }, Point< 3 >{ { 3.5, 5.5, 3.5 } },
            Point< 3 >{ { 3.5, 3.5, 1.5 } }, Point< 3 >{ { 3.5, 3.5, 5.5 } }
        };
        std::vector< std::array< index_t, 3 > > triangles;
        // Takes one end of each axis, which gives the eight faces. Their windings are mixed, which
        // the rasteriser must accept since orientation does not matter.
        for ( const index_t x : { 0u, 1u } )
        {
            for ( const index_t y : { 2u, 3u } )
            {
                for ( const index_t z : { 4u, 5u } )
                {
                    triangles.push_back( { x, y, z } );
                }
            }
        }
        // The differences are whole numbers, so the comparison with 2 is exact and includes the
        // centres on the surface. It holds for 1 + 6 + 18 = 25 cells.
        EXPECT_EQ(
          detail::rasterize_closed_surface( unit_grid, points, triangles ),
          cells_with_center( unit_grid,
                             []( const Point< 3 >& center )
                             {
                                 return std::fabs( center.value( 0 ) - 3.5 ) +
                                          std::fabs( center.value( 1 ) - 3.5 ) +
                                          std::fabs( center.value( 2 ) -
                                                     3.5 ) <=
                                        2;
                             } ) );
    }

    // No triangles means no cells rather than an error, whereas a bad index or a NaN vertex must
    // raise the exception.
    TEST( RasterizeClosedSurface, EmptyAndInvalidSurfaces )
    {
        EXPECT_TRUE(
          detail::rasterize_closed_surface( unit_grid, {}, {} ).empty() );
        const std::vector< Point< 3 > > points{
            Point< 3 >{ { 0., 0., 0. } },
            Point< 3 >{ { 1., 0., 0. } },
            Point< 3 >{ { 0., std::nan( "" ), 0. } }
        };
        // With three points the last valid index is 2, so 3 is the first one out of range.
        const std::vector< std::array< index_t, 3 > > out_of_range{
            { 0, 1, 3 }
        };
        EXPECT_THROW(
          detail::rasterize_closed_surface( unit_grid, points, out_of_range ),
          KernovaException );
        // These indices are all valid, but vertex 2 has a NaN in y.
        const std::vector< std::array< index_t, 3 > > not_finite{ { 0, 1, 2 } };
        EXPECT_THROW(
          detail::rasterize_closed_surface( unit_grid, points, not_finite ),
          KernovaException );
    }
} // namespace
