/*
 * Runs path, cut and apex queries on random partly remeshed grids and checks properties that must
 * hold for any seed. Each run paints some cells, queues their sides as the front, cuts clones of
 * the surface along random paths, and then asks for the apex of each macro edge. Problems are
 * gathered as text and numeric results as a digest, so a run needs no test macros and can execute
 * inside a task. The runs are done one after another and then in parallel with the same seeds, and
 * the digests must agree.
 */
#include <common/cutter/surface_cut_path.h>
#include <common/cutter/testing/cut_surfaces.h>
#include <common/metric/constant_metric.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <kernova/geometry/distance.h>
#include <random>
#include <simplex/frontal/testing/frontal_fixtures.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    namespace frontal = quarn::frontal_testing;

    /// What one random run found, to compare runs, and what went wrong.
    struct RandomFrontRun
    {
        // Holds path sizes and then apex coordinates in query order, with -1 where a query found
        // nothing. The order matters, because two runs are compared element by element.
        std::vector< double > digest;
        std::string failures;
    };

    constexpr index_t RANDOM_FRONT_SIZE = 14;

    /// Lattice cells of 2 x 2 squares, one grid line apart, painted at
    /// random with their four macro edges laid on the painted side and
    /// queued reversed, as the front leaves a built region.
    template< index_t D >
    RandomFrontRun run_random_front( unsigned seed,
                                     const quarn::ConstantMetric< D >& metric )
    {
        RandomFrontRun run;
        std::ostringstream failures;
        auto grid = quarn::cutter_testing::make_cut_grid< D >(
          RANDOM_FRONT_SIZE, RANDOM_FRONT_SIZE, 0.15, seed, 2 );
        const auto& surface = *grid.surface;
        quarn::TriangulatedSurfaceEpsilonModifier< D > modifier{ surface,
                                                                 *grid.builder };
        const std::vector< index_t > locked;
        frontal::Remesher< D > remesher{ surface, *grid.builder, modifier, metric,
                                         locked };
        auto& impl = remesher.impl();
        impl.initialize_attributes();
        std::mt19937 random{ seed };
        // A row has one more vertex than squares: vertex (2, 1) is 2 + 15 = 17.
        const auto vertex = []( index_t i, index_t j )
        { return i + j * ( RANDOM_FRONT_SIZE + 1 ); };
        std::vector< bool > excluded( surface.nb_vertices(), false );
        for ( index_t ci = 0; ci < 4; ++ci )
        {
            for ( index_t cj = 0; cj < 4; ++cj )
            {
                // One number is drawn per cell, painted or not, so the layout and the later
                // queries depend on the seed alone.
                if ( random() % 2 == 0 )
                {
                    continue;
                }
                const index_t x = 1 + 3 * ci;
                const index_t y = 1 + 3 * cj;
                // The middle vertex is surrounded by painted triangles, so no path may begin or
                // end there. The vertices on the ring remain allowed.
                excluded[vertex( x + 1, y + 1 )] = true;
                // Goes once around the cell with corners at even positions and side middles at odd
                // ones. The first corner is repeated so that the last side can read ring[8] as its
                // end.
                const std::vector< index_t > ring{
                    vertex( x, y ),         vertex( x + 1, y ),
                    vertex( x + 2, y ),     vertex( x + 2, y + 1 ),
                    vertex( x + 2, y + 2 ), vertex( x + 1, y + 2 ),
                    vertex( x, y + 2 ),     vertex( x, y + 1 ),
                    vertex( x, y )
                };
                // Three of the four corners are enough: a single output triangle stands for the
                // whole cell and is the one recorded for its paint and its four sides.
                std::array< index_t, 3 > corners{};
                for ( index_t c = 0; c < 3; ++c )
                {
                    corners[c] = impl.add_remeshed_point( ring[2 * c], false );
                }
                const auto output =
                  remesher.remeshed_builder().create_triangle( corners );
                std::vector< index_t > painted;
                for ( index_t i = x; i < x + 2; ++i )
                {
                    for ( index_t j = y; j < y + 2; ++j )
                    {
                        // Each square holds two consecutive triangles, numbered row by row. Square
                        // (1, 1) is 1 + 14 = 15 and owns the triangles 30 and 31.
                        const auto square = 2 * ( i + j * RANDOM_FRONT_SIZE );
                        painted.push_back( square );
                        painted.push_back( square + 1 );
                    }
                }
                impl.update_macro_triangle_info( painted, output );
                for ( index_t side = 0; side < 4; ++side )
                {
                    const auto from = ring[2 * side];
                    const auto to = ring[2 * side + 2];
                    // For the first side of the cell at (1, 1), the chain runs 16, 17, 18 while
                    // the queue element runs from 18 to 16. The element is added first because its
                    // index is needed to lay the chain.
                    const auto id = impl.add_queue_element(
                      to, from, output, frontal::BORDER_TYPE< D >::internal );
                    impl.update_macro_edge(
                      std::vector< quarn::PolygonEdge >{
                        surface.polygon_edge_from_vertices( from, ring[2 * side + 1] )
                          .value(),
                        surface.polygon_edge_from_vertices( ring[2 * side + 1], to )
                          .value() },
                      id );
                }
            }
        }
        // Checked before any query, so that a badly built front is reported as such.
        const auto invariants = frontal::check_front_invariants( remesher );
        if ( !invariants )
        {
            failures << invariants.message() << "\n";
        }
        // Both bounds are inclusive, hence the - 1.
        std::uniform_int_distribution< index_t > pick{ 0,
                                                       surface.nb_vertices() - 1 };
        for ( index_t query = 0; query < 20; ++query )
        {
            const auto a = pick( random );
            const auto b = pick( random );
            // Equal ends span no path. A skipped pair leaves nothing in the digest, but its two
            // numbers are already drawn, so later pairs do not shift.
            if ( a == b || excluded[a] || excluded[b] )
            {
                continue;
            }
            const frontal::MacroEdge< D > front{
                remesher, a, b, frontal::BORDER_TYPE< D >::internal
            };
            const auto path = remesher.propagate_along_path( front, a, b );
            run.digest.push_back( path ? double( path->size() ) : -1. );
            if ( !path )
            {
                continue;
            }
            const auto cuts = remesher.find_cuts( a, b, path.value() );
            // The cut edits its surface, so it works on a clone; the original and the painted
            // front on it stay unchanged for the next query.
            auto copy = surface.clone();
            auto copy_builder =
              quarn::TriangulatedSurfaceBuilder< D >::create( *copy );
            quarn::TriangulatedSurfaceModifier< D > copy_modifier{ *copy,
                                                                   *copy_builder };
            quarn::SurfaceCutPathInfo< D > info;
            try
            {
                info = quarn::cut_along_path< D >( *copy, copy_modifier, a, b, cuts );
            }
            catch ( const quarn::SurfaceCutPathException< D >& error )
            {
                // The edits made stay; they must spare painted triangles too.
                info = error.info;
            }
            // A painted triangle the cut replaces (a path leaving a macro
            // edge through the interior of one of its polygon edges splits
            // it) must be handed to the triangles replacing it, which take
            // its paint; any other painted triangle must stay.
            std::vector< bool > handed( surface.nb_polygons(), false );
            for ( const auto& mapping : info.polygons )
            {
                // Triangles created by the cut have indices past the original count and are not
                // tracked. A replacement counts only if it is still active once the whole cut is
                // done.
                if ( mapping.old_element < handed.size() &&
                     copy_modifier.is_triangle_active( mapping.new_element ) )
                {
                    handed[mapping.old_element] = true;
                }
            }
            for ( index_t t = 0; t < surface.nb_polygons(); ++t )
            {
                // Triangle indices of the original are used on the clone, which holds because both
                // number the original triangles alike.
                if ( remesher.is_macro_triangle( t ) && !handed[t] &&
                     !copy_modifier.is_triangle_active( t ) )
                {
                    failures << "cut " << a << " -> " << b
                             << " deactivates painted triangle " << t << "\n";
                }
            }
        }
        // Runs after the path queries on the same remesher. Each front is rebuilt from its
        // recorded ends and needs its id set by hand, since the constructor does not take one.
        for ( index_t id = 0; id < impl.nb_macro_edges(); ++id )
        {
            const auto ends = impl.macro_edge_ends[id];
            frontal::MacroEdge< D > front{ remesher, ends.first, ends.second,
                                           frontal::BORDER_TYPE< D >::internal };
            front.id = id;
            const auto origin = ( front.point0 + front.point1 ) * 0.5;
            const auto apex = remesher.compute_new_apex( front, origin );
            if ( !apex )
            {
                run.digest.push_back( -1 );
                continue;
            }
            for ( index_t c = 0; c < D; ++c )
            {
                run.digest.push_back( apex->point.value( c ) );
            }
            // The walk starts at the middle of the front and may stop early at an obstacle, so the
            // height is an upper limit; 1e-6 allows for rounding and for moving onto a nearby
            // vertex.
            if ( quarn::point_point_distance( apex->point, origin ) >
                 front.height + 1e-6 )
            {
                failures << "apex of " << id << " beyond the height\n";
            }
            // The reported polygon must really contain the apex, up to the same tolerance.
            if ( quarn::point_triangle_distance(
                   apex->point, surface.triangle( apex->polygon ) ) > 1e-6 )
            {
                failures << "apex of " << id << " off its polygon\n";
            }
        }
        run.failures = failures.str();
        return run;
    }

    template< index_t D >
    void check_random_front()
    {
        const quarn::ConstantMetric< D > metric{ 1.5 };
        constexpr unsigned NB_RUNS = 4;
        std::vector< RandomFrontRun > sequential;
        for ( unsigned seed = 0; seed < NB_RUNS; ++seed )
        {
            sequential.push_back( run_random_front< D >( seed + 11, metric ) );
            EXPECT_EQ( sequential.back().failures, "" ) << "seed " << seed + 11;
        }
        // One remesher per task, sharing the metric.
        std::vector< RandomFrontRun > parallel( NB_RUNS );
        std::vector< quarn::async::Task< void > > tasks;
        quarn::async::run_group(
          [&]( quarn::async::TaskGroup& group )
          {
              for ( unsigned seed = 0; seed < NB_RUNS; ++seed )
              {
                  // The seed is captured by value because the loop variable changes while tasks
                  // run; the results and the metric outlive the group and are captured by
                  // reference.
                  tasks.push_back( group.spawn(
                    [&parallel, &metric, seed]
                    { parallel[seed] = run_random_front< D >( seed + 11, metric ); } ) );
              }
          } );
        quarn::async::get_in_order( tasks );
        for ( unsigned seed = 0; seed < NB_RUNS; ++seed )
        {
            // Exact equality is intended: the same seed must repeat the same arithmetic, and any
            // difference would point to state shared between remeshers.
            EXPECT_EQ( parallel[seed].digest, sequential[seed].digest );
        }
    }

    TEST( FrontalRandomFront, cuts_spare_painted_regions_and_apexes_stay_near )
    {
        check_random_front< 3 >();
        check_random_front< 2 >();
    }
} // namespace
