/*
 * Checks the surface relaxation on small surfaces whose outcome can be worked out by hand, most of
 * them both as a BRep and as a Section through templates. A fixture is built from plane
 * coordinates and counter-clockwise triangles, relaxed through one helper, then passed to a common
 * check of mesh invariants, orientation, corners and leftover attributes. Results are compared as
 * sets of sorted vertex triples, so polygon numbering does not matter. Later tests cover refusals,
 * the step limit, a block mesh that has to follow its faces, concurrent runs, and the internal
 * relaxer's holding of vertices.
 */
#include <simplex/surface/surface_relaxer.h>

#include <algorithm>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <common/modifier/testing/model_conformity.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <numbers>
#include <random>
#include <simplex/surface/detail/surface_relaxer.h>
#include <simplex/testing/block_relaxation_models.h>
#include <simplex/testing/surface_relaxation_models.h>
#include <string>
#include <thread>
#include <utility>

namespace
{
    namespace srt = quarn::surface_relaxation_testing;
    using quarn::BRep;
    using quarn::index_t;
    using quarn::Section;

    // Finds the active triangle with these three vertices by a linear search and returns its area
    // in the x-y plane, positive when counter-clockwise. The z coordinate is ignored, so it suits
    // planar fixtures only.
    template< typename Model >
    double surface_relaxer_signed_area( const srt::SurfaceModel< Model >& item,
                                        const std::array< index_t, 3 >& sorted )
    {
        // The sorted set loses the orientation: look the triangle up.
        const auto& mesh = item.mesh();
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            std::array< index_t, 3 > vertices{};
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                vertices[k] = mesh.polygon_vertex( { t, k } );
            }
            // Only the copy is sorted for the comparison; `vertices` keeps the mesh order that
            // gives the area its sign.
            auto key = vertices;
            std::sort( key.begin(), key.end() );
            // The activity test matters because a replaced triangle stays in the mesh and could
            // match the same three vertices.
            if ( key != sorted ||
                 !item.modifier->is_triangle_active(
                   item.model->surface( item.surface ), t ) )
            {
                continue;
            }
            const auto& a = mesh.point( vertices[0] );
            const auto& b = mesh.point( vertices[1] );
            const auto& c = mesh.point( vertices[2] );
            // Half the cross product of b - a and c - a: for (0, 0), (3, 0), (1, 1) it gives 0.5 *
            // (3 * 1 - 0 * 1) = 1.5.
            return 0.5 * ( ( b.value( 0 ) - a.value( 0 ) ) *
                             ( c.value( 1 ) - a.value( 1 ) ) -
                           ( b.value( 1 ) - a.value( 1 ) ) *
                             ( c.value( 0 ) - a.value( 0 ) ) );
        }
        // Zero for a triangle that was not found fails the caller's check for a positive area, so
        // a failed lookup cannot pass unnoticed.
        return 0;
    }

    /// After a run on a planar counter-clockwise fixture: mesh invariants,
    /// conformity, no flipped triangle, corners where they were, no
    /// relaxation attribute left; returns the active area.
    template< typename Model >
    double surface_relaxer_check( const srt::SurfaceModel< Model >& item,
                                  const std::vector< quarn::Point<
                                    srt::SurfaceModel< Model >::dimension > >&
                                    original )
    {
        const auto& surface = item.model->surface( item.surface );
        const auto& mesh = item.mesh();
        std::vector< std::string > problems;
        // Only active triangles count for the invariants, because the deactivated ones are still
        // stored next to their replacements. The first problem found is printed on failure.
        EXPECT_TRUE( quarn::detail::check_mesh_invariants(
          mesh,
          [&]( index_t t ) {
              return item.modifier->is_triangle_active( surface, t );
          },
          &problems ) )
          << ( problems.empty() ? "" : problems.front() );
        quarn::model_checks::expect_copies_at_one_point( *item.model );
        double area{ 0 };
        for ( const auto& triangle : item.active_triangles() )
        {
            // Each area must be positive on its own: a folded triangle could otherwise be hidden
            // in the sum by its neighbours.
            const auto signed_area =
              surface_relaxer_signed_area( item, triangle );
            EXPECT_GT( signed_area, 0 );
            area += signed_area;
        }
        for ( const auto corner : item.corner_vertices )
        {
            // The comparison is exact since a corner must not move at all. `original` is indexed
            // by mesh vertex, so callers have to list the points in the order of the mesh.
            EXPECT_EQ( mesh.point( corner ), original[corner] );
        }
        for ( const auto* name :
          { "stamp", "fixed", "BRepSurfaceRelaxer 2d" } )
        {
            EXPECT_FALSE( mesh.vertex_attribute_manager().attribute_exists(
              name ) );
        }
        for ( const auto* name : { "stamp", "quality" } )
        {
            EXPECT_FALSE( mesh.polygon_attribute_manager().attribute_exists(
              name ) );
        }
        return area;
    }

    // Turns plane coordinates into points of the model's dimension, so that one table of numbers
    // serves both model types.
    template< index_t dimension >
    std::vector< quarn::Point< dimension > > surface_relaxer_points(
      const std::vector< std::array< double, 2 > >& xy )
    {
        std::vector< quarn::Point< dimension > > points;
        for ( const auto& p : xy )
        {
            points.push_back( srt::planar_point< dimension >( p[0], p[1] ) );
        }
        return points;
    }

    // Triangles have to be listed counter-clockwise, as the common check expects positive areas.
    template< typename Model >
    srt::SurfaceModel< Model > surface_relaxer_model(
      const std::vector< std::array< double, 2 > >& xy,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        return srt::bordered_surface_model< Model >(
          surface_relaxer_points< srt::SurfaceModel< Model >::dimension >(
            xy ),
          triangles );
    }

    // A null metric leaves the option empty, so only valence collapses and moves remain when
    // vertices are relaxed. The metric is held by reference and must live until the call returns.
    template< typename Model >
    void surface_relaxer_run( srt::SurfaceModel< Model >& item,
                              bool relax_vertices,
                              bool swap_edges,
                              const quarn::Metric< srt::SurfaceModel<
                                Model >::dimension >* metric = nullptr )
    {
        quarn::SurfaceRelaxerOptions< srt::SurfaceModel< Model >::dimension >
          options{ relax_vertices, swap_edges, {} };
        if ( metric != nullptr )
        {
            options.metric = std::cref( *metric );
        }
        quarn::relax_surfaces( *item.model, *item.modifier, options );
    }

    // The kite A, B, C, D with diagonal AB, and the same kite along CD.
    const std::vector< std::array< double, 2 > > SURFACE_RELAXER_KITE{
        { 0, 0 }, { 3, 0 }, { 1, 1 }, { 1, -1 }
    };

    // Along AB both triangles have quality 0.5706; along CD they have 0.8284 and 0.9889. The ratio
    // 0.8284 / 0.5706 is about 1.45, above the required 1.01, so the diagonal moves to CD.
    template< typename Model >
    void surface_relaxer_kite_swaps()
    {
        const auto points = surface_relaxer_points<
          srt::SurfaceModel< Model >::dimension >( SURFACE_RELAXER_KITE );
        auto kite = surface_relaxer_model< Model >(
          SURFACE_RELAXER_KITE, { { 0, 1, 2 }, { 1, 0, 3 } } );
        surface_relaxer_run( kite, false, true );
        surface_relaxer_check( kite, points );
        EXPECT_EQ( kite.active_triangles(),
                   ( std::set< std::array< index_t, 3 > >{
                     { 0, 2, 3 }, { 1, 2, 3 } } ) );

        // Starting from the better diagonal, the swap back would have a ratio of about 0.69 and is
        // refused. Vertex relaxation is on as well, but all four vertices lie on the border, so
        // the kite stays as it is.
        auto split = surface_relaxer_model< Model >(
          SURFACE_RELAXER_KITE, { { 2, 0, 3 }, { 3, 1, 2 } } );
        surface_relaxer_run( split, true, true );
        surface_relaxer_check( split, points );
        EXPECT_EQ( split.active_triangles(),
                   ( std::set< std::array< index_t, 3 > >{
                     { 0, 2, 3 }, { 1, 2, 3 } } ) );
    }

    // A regular hexagon of radius 1 around vertex 0, displaced by (0.2, 0.1).
    std::vector< std::array< double, 2 > > surface_relaxer_hexagon()
    {
        std::vector< std::array< double, 2 > > xy{ { 0.2, 0.1 } };
        for ( index_t i = 0; i < 6; i++ )
        {
            const auto angle = std::numbers::pi * i / 3;
            xy.push_back( { std::cos( angle ), std::sin( angle ) } );
        }
        return xy;
    }

    std::vector< std::array< index_t, 3 > > surface_relaxer_fan(
      index_t nb_ring )
    {
        std::vector< std::array< index_t, 3 > > triangles;
        // The modulo closes the fan: with six ring vertices, i = 5 gives (0, 5, 6) and i = 6 gives
        // (0, 6, 1). The ring must be listed counter-clockwise for the triangles to be so.
        for ( index_t i = 1; i <= nb_ring; i++ )
        {
            triangles.push_back( { 0, i, i % nb_ring + 1 } );
        }
        return triangles;
    }

    // Each ring edge has length 1 and its equilateral apex falls on the origin, so their mean is
    // the origin and the displaced centre has to land there. With valence 6 and no metric, no
    // collapse applies to it.
    template< typename Model >
    void surface_relaxer_hexagon_move()
    {
        const auto xy = surface_relaxer_hexagon();
        const auto points = surface_relaxer_points<
          srt::SurfaceModel< Model >::dimension >( xy );
        auto hexagon =
          surface_relaxer_model< Model >( xy, surface_relaxer_fan( 6 ) );
        surface_relaxer_run( hexagon, true, false );
        surface_relaxer_check( hexagon, points );
        const auto& centre = hexagon.mesh().point( 0 );
        EXPECT_NEAR( centre.value( 0 ), 0, 1e-12 );
        EXPECT_NEAR( centre.value( 1 ), 0, 1e-12 );
        if constexpr ( srt::SurfaceModel< Model >::dimension == 3 )
        {
            // The surface lies in z = 0 and a move must not leave that plane, even by rounding.
            EXPECT_EQ( centre.value( 2 ), 0 );
        }
    }

    template< typename Model >
    void surface_relaxer_jittered_grid()
    {
        constexpr index_t n = 10;
        std::mt19937 engine{ 39 };
        std::uniform_real_distribution< double > jitter{ -0.03, 0.03 };
        std::vector< std::array< double, 2 > > shifts;
        // All shifts are drawn before the grid is built, so the grid does not depend on the order
        // in which its callback is called.
        for ( index_t k = 0; k < ( n + 1 ) * ( n + 1 ); k++ )
        {
            shifts.push_back( { jitter( engine ), jitter( engine ) } );
        }
        auto grid = srt::grid_surface_model< Model >( n, n, 1, 1,
          [&shifts]( index_t i, index_t j ) {
              // Border vertices stay in place, which keeps the outline a unit square and the
              // expected area 1.
              if ( i == 0 || j == 0 || i == n || j == n )
              {
                  return std::array< double, 2 >{ 0, 0 };
              }
              // Row j starts at j * 11, because ten cells have eleven vertices per row.
              return shifts[i + j * ( n + 1 )];
          } );
        std::vector< quarn::Point< srt::SurfaceModel< Model >::dimension > >
          points;
        for ( index_t v = 0; v < grid.mesh().nb_vertices(); v++ )
        {
            // The points are copied before the run, since the relaxation changes the mesh in
            // place.
            points.push_back( grid.mesh().point( v ) );
        }
        // Cells measure 0.1 and shifts reach 0.03, so an edge can shrink to about 0.04, below half
        // the metric: short-edge collapses may take part besides swaps and moves.
        const quarn::ConstantMetric< srt::SurfaceModel< Model >::dimension >
          metric{ 0.1 };
        surface_relaxer_run( grid, true, true, &metric );
        // All areas are positive and add up to the square's, so the result has neither a fold nor
        // a gap.
        EXPECT_NEAR( surface_relaxer_check( grid, points ), 1, 1e-9 );
        for ( index_t v = 0; v < grid.mesh().nb_vertices(); v++ )
        {
            if constexpr ( srt::SurfaceModel< Model >::dimension == 3 )
            {
                EXPECT_EQ( grid.mesh().point( v ).value( 2 ), 0 );
            }
        }
    }
    /// The 3 x 3 grid of [0, 3]^2 (vertex (i, j) is i + 4 j, cell diagonals
    /// from (i, j) to (i + 1, j + 1)), without the cells' triangles listed
    /// in `removed`, plus `added`.
    std::vector< std::array< index_t, 3 > > surface_relaxer_grid3_triangles(
      const std::vector< std::array< index_t, 3 > >& removed,
      const std::vector< std::array< index_t, 3 > >& added )
    {
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t j = 0; j < 3; j++ )
        {
            for ( index_t i = 0; i < 3; i++ )
            {
                const auto v = i + 4 * j;
                for ( const auto& triangle :
                  { std::array< index_t, 3 >{ v, v + 1, v + 5 },
                    std::array< index_t, 3 >{ v, v + 5, v + 4 } } )
                {
                    // Triangles are compared entry by entry in the order produced above. Cell (1,
                    // 1) has v = 5 and gives { 5, 6, 10 } and { 5, 10, 9 }; a rotated triple in
                    // `removed` would match nothing and leave the cell doubly covered.
                    if ( std::find( removed.begin(), removed.end(), triangle )
                         == removed.end() )
                    {
                        triangles.push_back( triangle );
                    }
                }
            }
        }
        triangles.insert( triangles.end(), added.begin(), added.end() );
        return triangles;
    }

    // Builds the sixteen points matching that numbering, with the vertices in `moved` placed
    // elsewhere.
    std::vector< std::array< double, 2 > > surface_relaxer_grid3_points(
      const std::vector< std::pair< index_t, std::array< double, 2 > > >&
        moved,
      const std::vector< std::array< double, 2 > >& added )
    {
        std::vector< std::array< double, 2 > > xy;
        for ( index_t j = 0; j < 4; j++ )
        {
            for ( index_t i = 0; i < 4; i++ )
            {
                xy.push_back(
                  { static_cast< double >( i ), static_cast< double >( j ) } );
            }
        }
        for ( const auto& [vertex, point] : moved )
        {
            xy[vertex] = point;
        }
        // Appended points take the indices from 16 on, which is how the added triangles refer to
        // them.
        xy.insert( xy.end(), added.begin(), added.end() );
        return xy;
    }

    // One surface and the state expected after relaxing its vertices with swaps off.
    struct SurfaceRelaxerCollapseCase
    {
        const char* name;
        std::vector< std::array< double, 2 > > xy;
        std::vector< std::array< index_t, 3 > > triangles;
        // Zero stands for no metric.
        double metric;
        // Vertices that an active triangle still uses, not the mesh's count, which also includes
        // those left behind.
        index_t used_vertices;
        index_t active_triangles;
        // The border does not change, so a collapse must keep the total area.
        double area;
    };

    // Runs one case, first through the common check and then by counts, since the surviving
    // indices are not fixed.
    template< typename Model >
    void surface_relaxer_collapse_case( const SurfaceRelaxerCollapseCase& item )
    {
        constexpr auto dimension = srt::SurfaceModel< Model >::dimension;
        auto surface = surface_relaxer_model< Model >( item.xy, item.triangles );
        const quarn::ConstantMetric< dimension > metric{ item.metric };
        surface_relaxer_run(
          surface, true, false, item.metric > 0 ? &metric : nullptr );
        EXPECT_NEAR( surface_relaxer_check(
                       surface, surface_relaxer_points< dimension >( item.xy ) ),
          item.area, 1e-9 );
        EXPECT_EQ( surface.active_triangles().size(), item.active_triangles );
        // A collapse may keep either end's index or make a new vertex: count.
        index_t used{ 0 };
        for ( index_t v = 0; v < surface.mesh().nb_vertices(); v++ )
        {
            used += surface.is_vertex_used( v ) ? 1 : 0;
        }
        EXPECT_EQ( used, item.used_vertices );
    }
} // namespace

TEST( SurfaceRelaxerHelpers, QualityAngleApex )
{
    const auto h = std::sqrt( 3. ) / 2;
    // A case holds the triangle, its expected quality and a tolerance. The thin one needs its own:
    // the default of 1e-12 would accept 0 for the expected 8e-16, which follows from 4 * 2e-8 *
    // 2e-8 * 4e-8 / 8e-8.
    const struct
    {
        std::array< quarn::Point< 2 >, 3 > triangle;
        double quality;
        double tolerance{ 1e-12 };
    } cases[] = {
        { { quarn::Point< 2 >{ { 0, 0 } }, quarn::Point< 2 >{ { 1, 0 } },
            quarn::Point< 2 >{ { 0.5, h } } },
          1 },
        { { quarn::Point< 2 >{ { 0, 0 } }, quarn::Point< 2 >{ { 1, 0 } },
            quarn::Point< 2 >{ { 2, 0 } } },
          0 },
        { { quarn::Point< 2 >{ { 0, 0 } }, quarn::Point< 2 >{ { 0, 0 } },
            quarn::Point< 2 >{ { 2, 1 } } },
          std::nan( "" ) },
        // Thin: angles of 2e-8, 2e-8 and pi - 4e-8, whose cosines round
        // to +-1 within a few units in the last place.
        { { quarn::Point< 2 >{ { 0, 0 } }, quarn::Point< 2 >{ { 1, 0 } },
            quarn::Point< 2 >{ { 0.5, 1e-8 } } },
          8e-16,
          1e-24 },
    };
    for ( const auto& item : cases )
    {
        const auto quality = quarn::detail::triangle_quality( item.triangle );
        // A value that is not a number compares unequal to everything, so it needs its own test,
        // and the lifted check is left out for it.
        if ( std::isnan( item.quality ) )
        {
            EXPECT_TRUE( std::isnan( quality ) );
            continue;
        }
        EXPECT_NEAR( quality, item.quality, item.tolerance );
        // The same triangle is repeated in the x-z plane of space, where its quality must not
        // change.
        std::array< quarn::Point< 3 >, 3 > lifted;
        for ( const quarn::local_index_t k : { 0, 1, 2 } )
        {
            lifted[k] = quarn::Point< 3 >{ { item.triangle[k].value( 0 ), 0,
                                             item.triangle[k].value( 1 ) } };
        }
        EXPECT_NEAR( quarn::detail::triangle_quality( lifted ), item.quality,
                     item.tolerance );
    }
    const quarn::Point< 3 > origin;
    // With a and b equal, b - a has no length and the angle is undefined, so the helper has to
    // raise instead of returning a number.
    EXPECT_THROW( static_cast< void >( quarn::detail::vertex_angle(
                    origin, origin, quarn::Point< 3 >{ { 1, 0, 0 } } ) ),
                  quarn::KernovaException );
    // The edge runs along +x, so its left side is +y and the apex has a positive second
    // coordinate.
    const auto apex = quarn::detail::equilateral_apex(
      quarn::Point< 2 >{ { 0, 0 } }, quarn::Point< 2 >{ { 1, 0 } } );
    EXPECT_NEAR( apex.value( 0 ), 0.5, 1e-15 );
    EXPECT_NEAR( apex.value( 1 ), h, 1e-15 );
}

// Pins down the border cases of both swap tests, including qualities that are not a number.
TEST( SurfaceRelaxerHelpers, SwapAcceptance )
{
    const auto nan = std::nan( "" );
    // Dividing by 0.5 is exact, so 0.505 / 0.5 lands on the limit 1.01 and passes, while 0.5049 /
    // 0.5 = 1.0098 does not. An undefined new quality refuses the swap, but an undefined old one
    // lets any defined pair through. The last two rows are the kite's swap and its reverse.
    const struct
    {
        double old, q1, q2;
        bool improving;
    } cases[] = {
        { 0.5, 0.505, 0.9, true },
        { 0.5, 0.5049, 0.9, false },
        { 0.5, nan, 0.9, false },
        { nan, 0.1, 0.9, true },
        { 0.57, 0.8284, 0.9889, true },
        { 0.8284, 0.5706, 0.9, false },
    };
    for ( const auto& item : cases )
    {
        EXPECT_EQ( quarn::detail::is_swap_improving(
                     item.old, item.q1, item.q2 ),
                   item.improving )
          << item.old << " " << item.q1;
    }
    // The two values lie just below and just above pi. The last check puts the excess at the
    // second end, so both arguments have to be tested.
    EXPECT_TRUE( quarn::detail::is_swap_convex( 3.14159, 1 ) );
    EXPECT_TRUE( quarn::detail::is_swap_convex( nan, 1 ) );
    EXPECT_FALSE( quarn::detail::is_swap_convex( 1, 3.1416 ) );
}

TEST( SurfaceRelaxer, KiteSwaps )
{
    surface_relaxer_kite_swaps< BRep >();
    surface_relaxer_kite_swaps< Section >();
}

TEST( SurfaceRelaxer, SwapTurningATriangleOverRefused )
{
    // Two slivers along the x axis whose swap improves their quality: the
    // angle sums at 0 round to pi, yet the new triangle (0, 3, 2) turns
    // over; 3 lies 1e-20 off the plane of the others.
    const std::vector< quarn::Point< 3 > > points{
        quarn::Point< 3 >{ { 0, 0, 0 } }, quarn::Point< 3 >{ { 1, 0, 0 } },
        quarn::Point< 3 >{ { -1, 1e-9, 0 } },
        quarn::Point< 3 >{ { 0.5, -1.5e-9, 1e-20 } }
    };
    // In the x-y plane, twice the area of (0, 1, 2) is 1e-9 and that of (0, 3, 2) would be 0.5e-9
    // - 1.5e-9 = -1e-9, so the sign shows the fold that the rounded angles miss.
    auto slivers =
      srt::bordered_surface_model< BRep >( points, { { 0, 1, 2 }, { 1, 0, 3 } } );
    surface_relaxer_run( slivers, false, true );
    // The original pair must still be active, meaning the swap was not made.
    EXPECT_EQ( slivers.active_triangles(),
               ( std::set< std::array< index_t, 3 > >{ { 0, 1, 2 },
                                                      { 0, 1, 3 } } ) );
}

// The plain grid has 16 vertices and 18 triangles. Collapsing an inner vertex removes one vertex
// and two triangles, giving 15 and 16. The first two cases insert vertex 16, which makes 17 and
// 20, so its removal leads back to 16 and 18. After the triangles, each row lists the metric, the
// vertices still used, the active triangles and the area.
TEST( SurfaceRelaxer, CollapsesOfInnerVertices )
{
    // Inner vertices of the grid: 5 (1, 1), 6 (2, 1), 9 (1, 2), 10 (2, 2).
    const std::vector< SurfaceRelaxerCollapseCase > cases{
        { "valence 3 inside a cell",
          surface_relaxer_grid3_points( {}, { { 5. / 3, 4. / 3 } } ),
          surface_relaxer_grid3_triangles(
            { { 5, 6, 10 } }, { { 5, 6, 16 }, { 6, 10, 16 }, { 10, 5, 16 } } ),
          0, 16, 18, 9 },
        { "valence 4 at a cell centre",
          surface_relaxer_grid3_points( {}, { { 1.5, 1.5 } } ),
          surface_relaxer_grid3_triangles( { { 5, 6, 10 }, { 5, 10, 9 } },
            { { 5, 6, 16 }, { 6, 10, 16 }, { 10, 9, 16 }, { 9, 5, 16 } } ),
          0, 16, 18, 9 },
        // Cell (1, 1) split along 6-9: 5 and 10 drop to valence 5 with no
        // neighbour of valence 5, so nothing merges.
        { "valence 5 without a valence-5 neighbour",
          surface_relaxer_grid3_points( {}, {} ),
          surface_relaxer_grid3_triangles( { { 5, 6, 10 }, { 5, 10, 9 } },
            { { 5, 6, 9 }, { 6, 10, 9 } } ),
          0, 16, 18, 9 },
        // Edges 6-7 and 10-14 swapped away: 6 and 10 have valence 5 and
        // share an edge, so one merges into the other.
        { "valence 5 towards valence 5", surface_relaxer_grid3_points( {}, {} ),
          surface_relaxer_grid3_triangles(
            { { 2, 7, 6 }, { 6, 7, 11 }, { 9, 10, 14 }, { 10, 15, 14 } },
            { { 2, 7, 11 }, { 2, 11, 6 }, { 9, 10, 15 }, { 9, 15, 14 } } ),
          0, 15, 16, 9 },
        // An edge of 0.14 between two valence-6 vertices: moved apart
        // without a metric, collapsed when shorter than half the metric.
        { "short edge without metric",
          surface_relaxer_grid3_points(
            { { 5, { 1.45, 1.45 } }, { 10, { 1.55, 1.55 } } }, {} ),
          surface_relaxer_grid3_triangles( {}, {} ), 0, 16, 18, 9 },
        // Edge 5-6 of 0.4, then of exactly 0.5, under metric 1: only the
        // edge shorter than half the metric is collapsed.
        { "edge of 0.4 under metric 1",
          surface_relaxer_grid3_points(
            { { 5, { 1.3, 1 } }, { 6, { 1.7, 1 } } }, {} ),
          surface_relaxer_grid3_triangles( {}, {} ), 1, 15, 16, 9 },
        { "edge of 0.5 under metric 1",
          surface_relaxer_grid3_points(
            { { 5, { 1.25, 1 } }, { 6, { 1.75, 1 } } }, {} ),
          surface_relaxer_grid3_triangles( {}, {} ), 1, 16, 18, 9 },
        // Every neighbour is a corner: a vertex on no line and no corner
        // never merges into one for its valence.
        { "valence 3 among corners",
          { { 0, 0 }, { 3, 0 }, { 0, 3 }, { 1, 1 } },
          { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } }, 0, 4, 3, 4.5 },
        // Under metric 1 its edge of 0.07 to corner 0 is short: it goes
        // onto the corner, which raises the smallest quality around it.
        { "beside a corner under metric 1",
          { { 0, 0 }, { 3, 0 }, { 0, 3 }, { 0.05, 0.05 } },
          { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } }, 1, 3, 1, 4.5 },
    };
    for ( const auto& item : cases )
    {
        // Names the case in each failure message, as all rows share the same checks.
        SCOPED_TRACE( item.name );
        surface_relaxer_collapse_case< BRep >( item );
        surface_relaxer_collapse_case< Section >( item );
    }
}

namespace
{
    // The fan of vertex 0 from 2 round to 1 and the triangle 3-2-1 leave
    // the hole 0-1-2: vertices 1 and 2 are pinched, and no line holds 0, 1
    // or 2 (as where a region left by the front was closed by collapses).
    // Under metric 2 the edges 0-1 and 0-2 are short and their collapses
    // valid, but the editor refuses a collapse at a pinched vertex: none
    // is tried, and the run ends normally.
    template< typename Model >
    void surface_relaxer_pinched_run()
    {
        constexpr auto dimension = srt::SurfaceModel< Model >::dimension;
        // The last argument names 0, 1 and 2, the vertices around the hole.
        auto pinched = srt::bordered_surface_model< Model >(
          surface_relaxer_points< dimension >( { { 0, 0 },
                                                 { 0.3, 0.5 },
                                                 { -0.3, 0.5 },
                                                 { 0, 1 },
                                                 { -1, 0 },
                                                 { -0.5, -1 },
                                                 { 0.5, -1 },
                                                 { 1, 0 } } ),
          { { 2, 4, 0 }, { 4, 5, 0 }, { 5, 6, 0 }, { 6, 7, 0 }, { 7, 1, 0 },
            { 3, 2, 1 } },
          { 0, 1, 2 } );
        // Half the metric is 1, while edges 0-1 and 0-2 measure about 0.58, so both qualify as
        // short and the run does meet the pinched vertices.
        const quarn::ConstantMetric< dimension > metric{ 2 };
        EXPECT_NO_THROW( surface_relaxer_run( pinched, true, false, &metric ) );
        // All six triangles remaining shows that no collapse was made, since each would remove at
        // least one.
        EXPECT_EQ( pinched.active_triangles().size(), 6 );
    }
} // namespace

TEST( SurfaceRelaxer, PinchedVertexNotCollapsed )
{
    surface_relaxer_pinched_run< BRep >();
    surface_relaxer_pinched_run< Section >();
}

TEST( SurfaceRelaxer, HexagonCentreMove )
{
    surface_relaxer_hexagon_move< BRep >();
    surface_relaxer_hexagon_move< Section >();
}

TEST( SurfaceRelaxer, JitteredGrid )
{
    surface_relaxer_jittered_grid< BRep >();
    surface_relaxer_jittered_grid< Section >();
}

TEST( SurfaceRelaxer, MoveFoldingOutsideKernelRefused )
{
    // Round a closed ring the turned edge vectors cancel, so the mean of the equilateral apexes is
    // the average of the ring, here about (-0.333, -0.253). Seen from there, triangle (0, 4, 5)
    // has an area of about -0.048, so the move would fold it.
    const std::vector< std::array< double, 2 > > xy{ { 0, 0 },
        { 0.695, 0.965 }, { -1.533, 0.29 }, { -1.426, 0.213 },
        { -0.271, -0.306 }, { -1.02, -1.218 }, { 0.675, -1.117 },
        { 0.549, -0.599 } };
    auto ring = surface_relaxer_model< BRep >( xy, surface_relaxer_fan( 7 ) );
    surface_relaxer_run( ring, true, false );
    surface_relaxer_check( ring, surface_relaxer_points< 3 >( xy ) );
    // The centre must stay exactly at its start, since the refused move may leave no partial step
    // behind.
    EXPECT_EQ( ring.mesh().point( 0 ), ( quarn::Point< 3 >{ { 0, 0, 0 } } ) );
}

TEST( SurfaceRelaxer, VertexOnFrameReferencePoint )
{
    // A valence-8 vertex at (1, 1, 0) in [0, 2.4] x [0, 2], and the same
    // surface translated by (0.25, 0.25).
    std::array< quarn::Point< 3 >, 2 > results;
    // The shift of 0.25 has an exact binary value. In the unshifted run the ring averages (1.2,
    // 1), so the centre at (1, 1) has somewhere to go.
    for ( const index_t shifted : { 0, 1 } )
    {
        const auto s = 0.25 * shifted;
        const std::vector< std::array< double, 2 > > xy{ { 1 + s, 1 + s },
            { s, s }, { 1.2 + s, s }, { 2.4 + s, s }, { 2.4 + s, 1 + s },
            { 2.4 + s, 2 + s }, { 1.2 + s, 2 + s }, { s, 2 + s },
            { s, 1 + s } };
        auto item =
          surface_relaxer_model< BRep >( xy, surface_relaxer_fan( 8 ) );
        EXPECT_NO_THROW( surface_relaxer_run( item, true, true ) );
        surface_relaxer_check( item, surface_relaxer_points< 3 >( xy ) );
        // The shift is taken off again so that the two results can be compared; they should agree
        // up to rounding, wherever the surface lies.
        results[shifted] = item.mesh().point( 0 );
        results[shifted].set_value( 0, results[shifted].value( 0 ) - s );
        results[shifted].set_value( 1, results[shifted].value( 1 ) - s );
    }
    for ( const quarn::local_index_t c : { 0, 1, 2 } )
    {
        EXPECT_NEAR( results[0].value( c ), results[1].value( c ), 1e-12 );
    }
}

// Goes through the runs that must change nothing on one and the same hexagon. The centre is
// compared with its first position after each, and the final full run shows that it could have
// moved all along.
TEST( SurfaceRelaxer, RefusalsAndIdleRuns )
{
    auto hexagon = surface_relaxer_model< BRep >(
      surface_relaxer_hexagon(), surface_relaxer_fan( 6 ) );
    // A copy, not a reference, because the mesh point itself changes in the last step.
    const auto before = hexagon.mesh().point( 0 );
    const quarn::SurfaceRelaxerOptions< 3 > full{ true, true, {} };
    // Both switches off: nothing edited, attributes gone.
    quarn::relax_surfaces( *hexagon.model, *hexagon.modifier,
                           quarn::SurfaceRelaxerOptions< 3 >{} );
    surface_relaxer_check(
      hexagon, surface_relaxer_points< 3 >( surface_relaxer_hexagon() ) );
    EXPECT_EQ( hexagon.mesh().point( 0 ), before );
    // An empty list and an unknown surface.
    quarn::relax_surfaces( *hexagon.model, *hexagon.modifier, full, {} );
    EXPECT_EQ( hexagon.mesh().point( 0 ), before );
    // The valid surface comes first in the list, so an implementation that checked identifiers as
    // it went would have moved the centre before raising.
    const std::vector< quarn::uuid > unknown{ hexagon.surface, quarn::uuid{} };
    EXPECT_THROW( quarn::relax_surfaces(
                    *hexagon.model, *hexagon.modifier, full, unknown ),
                  quarn::KernovaException );
    EXPECT_EQ( hexagon.mesh().point( 0 ), before );
    // A caller's polygon attribute "quality" is refused and kept.
    {
        // One stored value and one default are set, so that the check afterwards notices both a
        // deleted and an overwritten attribute.
        auto quality = hexagon.mesh()
                         .polygon_attribute_manager()
                         .find_or_create_attribute< quarn::VariableAttribute,
                                                    double >( "quality", 7. );
        quality->set_value( 2, 3. );
        // A try block is used instead of EXPECT_THROW because the message is examined: it has to
        // name the attribute in the way.
        try
        {
            quarn::relax_surfaces( *hexagon.model, *hexagon.modifier, full );
            ADD_FAILURE() << "no refusal";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_NE( std::string{ error.what() }.find( "quality" ),
                       std::string::npos );
        }
        EXPECT_EQ( quality->value( 2 ), 3. );
        EXPECT_EQ( quality->value( 1 ), 7. );
        EXPECT_EQ( hexagon.mesh().point( 0 ), before );
        // Without this deletion the later runs on the same mesh would be refused too.
        hexagon.mesh().polygon_attribute_manager().delete_attribute(
          "quality" );
    }
    // The step limit ends the surface quietly.
    {
        const auto& surface = hexagon.model->surface( hexagon.surface );
        // The scope ends the relaxer before the check below looks for leftover attributes.
        quarn::internal::BRepSurfaceRelaxer relaxer{ *hexagon.model,
          *hexagon.modifier, surface, full };
        // Three queue entries are far below the usual limit, 64 * (7 + 6) + 1000 = 1832 for this
        // hexagon, so the run stops before the centre is moved.
        EXPECT_NO_THROW( relaxer.relax( 3 ) );
    }
    surface_relaxer_check(
      hexagon, surface_relaxer_points< 3 >( surface_relaxer_hexagon() ) );
    EXPECT_EQ( hexagon.mesh().point( 0 ), before );
    // Now it is relaxed.
    quarn::relax_surfaces( *hexagon.model, *hexagon.modifier, full );
    // Only now may the centre differ, which shows that the earlier equalities were not due to a
    // hexagon with nothing to improve.
    EXPECT_NE( hexagon.mesh().point( 0 ), before );
}

// A surface with no vertices and no triangles has to pass through without an error and without a
// leftover attribute.
TEST( SurfaceRelaxer, EmptySurface )
{
    quarn::CommonModifierModelLibrary::initialize();
    BRep model;
    quarn::BRepBuilder builder{ model };
    const auto id = builder.add_surface();
    quarn::BRepGeometricModifier modifier{ model, builder };
    EXPECT_NO_THROW( quarn::relax_surfaces(
      model, modifier, quarn::SurfaceRelaxerOptions< 3 >{ true, true, {} } ) );
    EXPECT_FALSE( model.surface( id )
                    .get_mesh()
                    .vertex_attribute_manager()
                    .attribute_exists( "stamp" ) );
}

namespace
{
    /// Moves every surface-only vertex of the cube [0, 3]^3 within its face
    /// by up to `amplitude` along each of the face's axes, deterministically.
    void surface_relaxer_shift_face_vertices( const quarn::BRep& model,
      quarn::BRepGeometricModifier& modifier,
      double amplitude )
    {
        for ( index_t unique = 0; unique < model.nb_unique_vertices(); unique++ )
        {
            const auto& copies = model.component_mesh_vertices( unique );
            // A copy on a line or a corner rules the unique vertex out, so the cube's edges stay
            // straight. For an empty list of copies all_of is true, and the search below then
            // finds nothing and skips it.
            const auto surface_only = std::all_of( copies.begin(), copies.end(),
              []( const quarn::ComponentMeshVertex& copy ) {
                  return copy.component_id.type()
                           == quarn::Surface< 3 >::component_type_static()
                         || copy.component_id.type()
                              == quarn::Block< 3 >::component_type_static();
              } );
            if ( !surface_only )
            {
                continue;
            }
            const auto it = std::find_if( copies.begin(), copies.end(),
              []( const quarn::ComponentMeshVertex& copy ) {
                  return copy.component_id.type()
                         == quarn::Surface< 3 >::component_type_static();
              } );
            // Reached for vertices inside the block, which have no copy on a surface.
            if ( it == copies.end() )
            {
                continue;
            }
            auto point = model.surface( it->component_id.id() )
                           .get_mesh()
                           .point( it->vertex );
            for ( const quarn::local_index_t c : { 0, 1, 2 } )
            {
                const auto value = point.value( c );
                // A coordinate of exactly 0 or 3 is the one that places the vertex on its face;
                // leaving it untouched keeps the vertex exactly in that plane.
                if ( value == 0 || value == 3 )
                {
                    continue;
                }
                // The remainder runs from 0 to 2000 and maps to a factor from -1 to 1. For unique
                // vertex 1 and c = 0, 7919 % 2001 = 1916 gives 0.916, a shift of about 0.275 at
                // amplitude 0.3.
                const auto seed = 7919 * unique + 104729 * c;
                point.set_value( c, value + amplitude *
                  ( static_cast< double >( seed % 2001 ) / 1000. - 1 ) );
            }
            // The move goes by unique vertex, so that the copies on the surface and in the block
            // change together.
            modifier.move_point( unique, point );
        }
    }

    // Summarises the active tetrahedra of the first block, so the model must have one. The cast to
    // a reference raises std::bad_cast if its mesh is not tetrahedral.
    quarn::block_relaxation_testing::ActiveTetrahedra surface_relaxer_block(
      const quarn::BRep& model, const quarn::BRepGeometricModifier& modifier )
    {
        const auto& block = *model.blocks().begin();
        return quarn::block_relaxation_testing::summarize_active(
          dynamic_cast< const quarn::TetrahedralSolid< 3 >& >(
            block.get_mesh() ),
          [&]( index_t t ) { return modifier.is_tetrahedron_active( block, t ); },
          { 0, 0 } );
    }
} // namespace

TEST( SurfaceRelaxer, BlockTetrahedraStayPositive )
{
    // The cube [0, 3]^3 with its block mesh, inner vertices jittered and
    // face vertices shifted within their faces: the relaxation moves,
    // swaps and collapses face vertices, and the block follows.
    auto model = quarn::block_relaxation_testing::cube_brep( 3, 0.3 );
    quarn::BRepBuilder builder{ model };
    quarn::BRepGeometricModifier modifier{ model, builder };
    surface_relaxer_shift_face_vertices( model, modifier, 0.3 );
    // The cells are 1 long and two neighbours may each shift by 0.3 towards each other, which
    // leaves 0.4, below half the metric.
    const quarn::ConstantMetric< 3 > metric{ 1 };
    quarn::relax_surfaces(
      model, modifier, quarn::SurfaceRelaxerOptions< 3 >{ true, true, metric } );
    quarn::model_checks::expect_copies_at_one_point( model );
    double area{ 0 };
    for ( const auto& surface : model.surfaces() )
    {
        const auto& mesh = surface.get_mesh();
        // The face's axis: the coordinate its first triangle's corners share.
        const auto& first = mesh.point( mesh.polygon_vertex( { 0, 0 } ) );
        // A vertex on an edge of the cube has two coordinates at 0 or 3, for example (0, 1, 3), so
        // one vertex cannot tell the face. The axis is the one on which all three corners agree.
        quarn::local_index_t axis{ 0 };
        for ( const quarn::local_index_t c : { 0, 1, 2 } )
        {
            if ( first.value( c ) == 0 || first.value( c ) == 3 )
            {
                if ( mesh.point( mesh.polygon_vertex( { 0, 1 } ) ).value( c )
                       == first.value( c )
                     && mesh.point( mesh.polygon_vertex( { 0, 2 } ) ).value( c )
                          == first.value( c ) )
                {
                    axis = c;
                }
            }
        }
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            if ( !modifier.is_triangle_active( surface, t ) )
            {
                continue;
            }
            area += mesh.polygon_area( t );
            // Exactly in the face's plane: a vertex off it by one unit in the
            // last place lets a tetrahedron of four face vertices pass the
            // exact orientation test.
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                EXPECT_EQ( mesh.point( mesh.polygon_vertex( { t, k } ) )
                             .value( axis ),
                  first.value( axis ) );
            }
        }
    }
    // Six faces of 3 x 3 give 54. A fold would add area and a hole would lose some.
    EXPECT_NEAR( area, 54, 1e-9 );
    const auto block = surface_relaxer_block( model, modifier );
    // The volume of the whole cube is kept only if the block followed each edit of its faces
    // without gaps or overlaps.
    EXPECT_NEAR( block.volume, 27, 1e-9 );
    EXPECT_GT( block.smallest_quality, 1e-3 );
}

TEST( SurfaceRelaxer, TwoModelsOnTwoThreads )
{
    // Relaxations of different models share nothing: two plain threads
    // give what one thread gives, point for point.
    const auto make = [] {
        // The offsets depend on nothing but i and j, so each call builds the same grid. The
        // products are in floating point, which keeps 5 i - 2 j from wrapping around when it is
        // negative.
        return srt::grid_surface_model< BRep >( 12, 12, 1, 1,
          []( index_t i, index_t j ) {
              if ( i == 0 || j == 0 || i == 12 || j == 12 )
              {
                  return std::array< double, 2 >{ 0, 0 };
              }
              return std::array< double, 2 >{
                  0.02 * std::sin( 7. * i + 3. * j ),
                  0.02 * std::cos( 5. * i - 2. * j ) };
          } );
    };
    const quarn::ConstantMetric< 3 > metric{ 0.1 };
    const quarn::SurfaceRelaxerOptions< 3 > options{ true, true, metric };
    // The reference is relaxed on the calling thread before the others start.
    auto reference = make();
    quarn::relax_surfaces( *reference.model, *reference.modifier, options );
    std::array< srt::SurfaceModel< BRep >, 2 > items{ make(), make() };
    std::vector< std::thread > threads;
    for ( auto& item : items )
    {
        // Each thread edits its own model; they share only the options and the metric, which are
        // const and outlive the threads.
        threads.emplace_back( [&item, &options] {
            quarn::relax_surfaces( *item.model, *item.modifier, options );
        } );
    }
    // Both threads must be finished before their meshes are read.
    for ( auto& thread : threads )
    {
        thread.join();
    }
    for ( const auto& item : items )
    {
        EXPECT_EQ( item.active_triangles(), reference.active_triangles() );
        // An assertion that stops the test, because the loop below reads both meshes with the same
        // index.
        ASSERT_EQ( item.mesh().nb_vertices(), reference.mesh().nb_vertices() );
        for ( index_t v = 0; v < item.mesh().nb_vertices(); v++ )
        {
            EXPECT_EQ( item.mesh().point( v ), reference.mesh().point( v ) );
        }
    }
}

TEST( SurfaceRelaxer, HeldSurroundingsKeptThenRelaxedAround )
{
    // Held: the vertices within two edges of the centre keep their points
    // and the triangles around its first ring stay; a relaxation around the
    // centre afterwards moves some of them.
    constexpr index_t n = 12;
    auto grid = srt::grid_surface_model< BRep >( n, n, 1, 1,
      []( index_t i, index_t j ) {
          if ( i == 0 || j == 0 || i == n || j == n )
          {
              return std::array< double, 2 >{ 0, 0 };
          }
          return std::array< double, 2 >{ 0.02 * std::sin( 7. * i + 3. * j ),
              0.02 * std::cos( 5. * i - 2. * j ) };
      } );
    const auto& mesh = grid.mesh();
    // With thirteen vertices per row the centre (6, 6) is 6 + 6 * 13 = 84.
    const std::array< index_t, 1 > centre{ n / 2 + n / 2 * ( n + 1 ) };
    std::vector< quarn::Point< 3 > > before;
    for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
    {
        before.push_back( mesh.point( v ) );
    }
    // Holds the centre and its direct neighbours, gathered from the corners of the triangles
    // around it.
    std::set< index_t > ring{ centre[0] };
    for ( const auto& polygon : mesh.polygons_around_vertex( centre[0] ) )
    {
        for ( const quarn::local_index_t k : { 0, 1, 2 } )
        {
            ring.insert( mesh.polygon_vertex( { polygon.polygon_id, k } ) );
        }
    }
    // Both sets are taken before any relaxation, since swaps would change who is a neighbour.
    // Triangles touching the ring reach out to the second ring, so their corners are the vertices
    // within two edges of the centre.
    std::set< std::array< index_t, 3 > > around_ring;
    std::set< index_t > held;
    for ( const auto& triangle : grid.active_triangles() )
    {
        if ( std::any_of( triangle.begin(), triangle.end(),
               [&ring]( index_t v ) { return ring.count( v ) != 0; } ) )
        {
            around_ring.insert( triangle );
            held.insert( triangle.begin(), triangle.end() );
        }
    }
    const quarn::ConstantMetric< 3 > metric{ 0.1 };
    const quarn::SurfaceRelaxerOptions< 3 > options{ true, true, metric };
    const auto& surface = grid.model->surface( grid.surface );
    const auto moved = [&]( const std::set< index_t >& vertices ) {
        return std::count_if( vertices.begin(), vertices.end(),
          [&]( index_t v ) { return mesh.point( v ) != before[v]; } );
    };
    std::set< index_t > others;
    for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
    {
        if ( held.count( v ) == 0 )
        {
            others.insert( v );
        }
    }
    {
        // Each relaxer has its own scope, so the attributes it puts on the mesh are gone before
        // the next one is made.
        quarn::internal::BRepSurfaceRelaxer relaxer{ *grid.model,
            *grid.modifier, surface, options };
        // Holding has to come before the relaxation, which takes the held vertices into account.
        relaxer.hold_around( centre, {} );
        relaxer.relax();
    }
    EXPECT_EQ( moved( held ), 0 );
    // Without this check a relaxer that did nothing at all would pass.
    EXPECT_GT( moved( others ), 0 );
    const auto kept = grid.active_triangles();
    // std::includes needs both ranges in the same sorted order, which std::set provides.
    EXPECT_TRUE( std::includes(
      kept.begin(), kept.end(), around_ring.begin(), around_ring.end() ) );
    {
        quarn::internal::BRepSurfaceRelaxer relaxer{ *grid.model,
            *grid.modifier, surface, options };
        relaxer.relax_around( centre );
    }
    // The held vertices had room for improvement, so their earlier rest came from the holding and
    // not from the grid.
    EXPECT_GT( moved( held ), 0 );
}
