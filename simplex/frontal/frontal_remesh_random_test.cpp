/*
 * Remeshes small generated surfaces with the frontal remesher, fills the regions the front left,
 * joins them into the output and checks the joined mesh. Each run comes back as a digest of
 * doubles and a failure text, so two runs compare by plain equality. The first test repeats seeded
 * grids in one process and adds a torus. The second reduces four scenes to hashes and compares a
 * sequential pass, a pass on tasks and a pass in a child process. Within a run the order matters:
 * the remesher must be gone before its attributes are looked for, and the regions are recorded
 * before they are filled.
 */
#include <absl/container/flat_hash_set.h>
#include <bit>
#include <common/cutter/testing/cut_surfaces.h>
#include <algorithm>
#include <common/metric/metric.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <cstdint>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <kernova/async/task.h>
#include <random>
#include <simplex/frontal/fill_remaining.h>
#include <simplex/frontal/testing/frontal_fixtures.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    namespace frontal = quarn::frontal_testing;

    /// What one remeshing gave, to compare runs, and what went wrong.
    struct RandomRemeshRun
    {
        // Indices and flags are stored as doubles next to the coordinates. Integers up to 2^53
        // convert exactly, so equal digests mean equal indices.
        std::vector< double > digest;
        std::string failures;
    };

    /// Appends the mapping and the regions the front left, before any fill.
    template< index_t D >
    void random_remesh_digest_regions(
      const quarn::internal::RemeshedSurface< D >& result,
      std::vector< double >& digest )
    {
        // The length goes in front of the values so that a value moving from one list to the next
        // changes the digest: [1], [2, 3] gives 1 1 2 2 3, while [1, 2], [3] gives 2 1 2 1 3.
        const auto add_list = [&digest]( const std::vector< index_t >& list ) {
            digest.push_back( static_cast< double >( list.size() ) );
            for ( const auto value : list )
            {
                digest.push_back( static_cast< double >( value ) );
            }
        };
        for ( const auto& origin : result.mapping )
        {
            digest.push_back( static_cast< double >( origin.vertex ) );
            digest.push_back( origin.locked ? 1 : 0 );
        }
        for ( const auto& region : result.remaining )
        {
            const auto& leftover = *region.surface;
            for ( index_t v = 0; v < leftover.nb_vertices(); ++v )
            {
                // Coordinates go in unrounded, so a difference in the last bit between two runs
                // shows up.
                for ( index_t c = 0; c < D; ++c )
                {
                    digest.push_back( leftover.point( v ).value( c ) );
                }
            }
            for ( index_t t = 0; t < leftover.nb_polygons(); ++t )
            {
                for ( const auto vertex : leftover.polygon_vertices( t ) )
                {
                    digest.push_back( static_cast< double >( vertex ) );
                }
            }
            add_list( region.remeshed_vertices );
            add_list( region.background_vertices );
            for ( const auto& cycle : region.cycle_vertices )
            {
                add_list( cycle );
            }
            add_list( region.added_triangles );
        }
    }

    /// Remeshes the surface, fills every region into the output as the
    /// drivers do, and checks the joined output. The digest holds the
    /// mapping, the regions and the joined output.
    template< index_t D >
    RandomRemeshRun random_remesh_run( quarn::cutter_testing::CutSurface< D > mesh,
                                       const std::vector< index_t >& locked,
                                       const quarn::Metric< D >& metric,
                                       double area )
    {
        RandomRemeshRun run;
        std::ostringstream failures;
        // The mesh came in by value and this reference is const, but the surface still changes
        // during the run, through the builder and the modifier.
        const auto& surface = *mesh.surface;
        // The remesher's constructor throws unless the modifier was made on this very surface and
        // this very builder.
        quarn::TriangulatedSurfaceEpsilonModifier< D > modifier{ surface,
                                                                 *mesh.builder };
        quarn::internal::RemeshedSurface< D > result;
        {
            // The block ends the remesher's life before the attribute checks below, because its
            // destructor is what deletes the attributes. The result is declared outside so that it
            // survives.
            frontal::Remesher< D > remesher{ surface, *mesh.builder, modifier,
                                             metric, locked };
            try
            {
                result = remesher.remesh();
            }
            catch ( const std::exception& error )
            {
                // The digest is still empty here and no other check runs. Two runs that both raise
                // would have equal digests, so callers must look at the failures as well.
                run.failures = std::string{ "remesh raised: " } + error.what();
                return run;
            }
            // Every locked vertex has one output vertex marked locked.
            absl::flat_hash_set< index_t > kept;
            for ( const auto vertex : locked )
            {
                // Remeshing can renumber background vertices, so the input number is translated to
                // the current one before it is compared with the mapping. The set counts a vertex
                // listed twice once.
                kept.insert( modifier.updated_vertex( vertex ) );
            }
            index_t nb_locked = 0;
            for ( const auto& origin : result.mapping )
            {
                if ( origin.locked )
                {
                    ++nb_locked;
                    if ( !kept.contains( origin.vertex ) )
                    {
                        failures << "locked entry of vertex " << origin.vertex
                                 << "\n";
                    }
                }
            }
            // The membership test above cannot notice an absent entry. With 3 and 7 kept and a
            // single locked entry for 3, that test passes, but the count is 1 against 2.
            if ( nb_locked != kept.size() )
            {
                failures << nb_locked << " locked entries for " << kept.size()
                         << " locked vertices\n";
            }
        }
        // The remesher is destroyed by now, so an attribute still found here was missed by its
        // destructor. This name is looked up among the vertex attributes, the next two among the
        // polygon attributes.
        for ( const auto* name : { "vertex info" } )
        {
            if ( surface.vertex_attribute_manager().attribute_exists( name ) )
            {
                failures << "\"" << name << "\" left\n";
            }
        }
        for ( const auto* name : { "triangle info", "edge info" } )
        {
            if ( surface.polygon_attribute_manager().attribute_exists( name ) )
            {
                failures << "\"" << name << "\" left\n";
            }
        }
        random_remesh_digest_regions( result, run.digest );
        auto& output = *result.remeshed;
        double signed_area = 0;
        // The output holds just the front's own triangles at this point, since the leftover
        // regions are joined further down. A failure here therefore points at the front and not at
        // the fill.
        for ( index_t t = 0; t < output.nb_polygons(); ++t )
        {
            const auto vertices = output.polygon_vertices( t );
            if constexpr ( D == 2 )
            {
                const auto& a = output.point( vertices[0] );
                const auto& b = output.point( vertices[1] );
                const auto& c = output.point( vertices[2] );
                // Twice the signed area, positive for counterclockwise corners: (0,0), (1,0),
                // (0,1) gives 1 * 1 - 0 * 0 = 1, and swapping the last two corners gives -1.
                const auto twice = ( b.value( 0 ) - a.value( 0 ) ) *
                                     ( c.value( 1 ) - a.value( 1 ) ) -
                                   ( b.value( 1 ) - a.value( 1 ) ) *
                                     ( c.value( 0 ) - a.value( 0 ) );
                // Written as a negated comparison so that a NaN area is reported too, as is a flat
                // triangle with area 0.
                if ( !( twice > 0 ) )
                {
                    failures << "front triangle " << t << " not positive\n";
                }
            }
            else
            {
                // A surface in space has no fixed up direction, so the triangle's normal is
                // compared with the sum of the background normals at the vertices its corners come
                // from. The mapping is indexed by output vertex and gives that background vertex.
                const auto normal = output.polygon_normal( t );
                quarn::Vector< 3 > expected;
                for ( const auto vertex : vertices )
                {
                    // A background vertex without a normal adds nothing to the sum, and the other
                    // corners decide.
                    if ( const auto around = surface.polygon_vertex_normal(
                           result.mapping[vertex].vertex ) )
                    {
                        expected += around.value();
                    }
                }
                // A triangle without a normal is reported as flipped as well, and so is one whose
                // dot product is zero or NaN.
                if ( !normal || !( normal->dot( expected ) > 0 ) )
                {
                    failures << "front triangle " << t << " flipped\n";
                }
            }
        }
        auto builder = quarn::TriangulatedSurfaceBuilder< D >::create( output );
        for ( auto& region : result.remaining )
        {
            // The result gives, for each leftover vertex, the output vertex it coincides with, or
            // NO_ID when the output has none yet.
            const auto filled = quarn::internal::FillRemaining< D >{ region }.fill();
            const auto& leftover = *region.surface;
            // The temporary that did the fill is destroyed at the end of the statement above, so
            // this looks at the state it leaves behind.
            if ( leftover.vertex_attribute_manager().attribute_exists( "locks" ) )
            {
                failures << "\"locks\" left\n";
            }
            std::vector< index_t > joined( leftover.nb_vertices() );
            for ( index_t v = 0; v < leftover.nb_vertices(); ++v )
            {
                // Reusing the output's vertex is what sews the region to the front; a second point
                // at the same place would leave the two unconnected. With filled = { 4, NO_ID },
                // leftover vertex 0 becomes output vertex 4 and vertex 1 becomes a new point.
                joined[v] = filled[v] != NO_ID
                              ? filled[v]
                              : builder->create_point( leftover.point( v ) );
            }
            for ( index_t t = 0; t < leftover.nb_polygons(); ++t )
            {
                const auto vertices = leftover.polygon_vertices( t );
                builder->create_triangle(
                  { joined[vertices[0]], joined[vertices[1]], joined[vertices[2]] } );
            }
        }
        // The triangles were added by vertex number alone, so the adjacencies between them and the
        // front must be computed before the invariants are checked.
        builder->compute_polygon_adjacencies();
        std::vector< std::string > problems;
        quarn::detail::check_mesh_invariants( output, {}, &problems );
        for ( const auto& problem : problems )
        {
            failures << problem << "\n";
        }
        // This second pass also covers the triangles joined from the regions, which the
        // orientation loop above did not see.
        for ( index_t t = 0; t < output.nb_polygons(); ++t )
        {
            if constexpr ( D == 2 )
            {
                const auto vertices = output.polygon_vertices( t );
                const auto& a = output.point( vertices[0] );
                const auto& b = output.point( vertices[1] );
                const auto& c = output.point( vertices[2] );
                // The sum is signed so that a folded triangle subtracts its area instead of hiding
                // in the total.
                signed_area += 0.5 * ( ( b.value( 0 ) - a.value( 0 ) ) *
                                         ( c.value( 1 ) - a.value( 1 ) ) -
                                       ( b.value( 1 ) - a.value( 1 ) ) *
                                         ( c.value( 0 ) - a.value( 0 ) ) );
            }
            for ( const auto vertex : output.polygon_vertices( t ) )
            {
                run.digest.push_back( static_cast< double >( vertex ) );
            }
        }
        // In 3D the sum stays 0 and the area argument is not looked at. In 2D the tolerance is
        // relative: for the 12 by 12 grid it is 144 * 1e-6, or 0.000144. A hole or an overlap
        // larger than that moves the sum away from the expected area.
        if ( D == 2 && std::abs( signed_area - area ) > 1e-6 * area )
        {
            failures << "signed areas add up to " << signed_area << ", not "
                     << area << "\n";
        }
        for ( index_t v = 0; v < output.nb_vertices(); ++v )
        {
            for ( index_t c = 0; c < D; ++c )
            {
                run.digest.push_back( output.point( v ).value( c ) );
            }
        }
        run.failures = failures.str();
        return run;
    }

    // Counted in cells per side, so a row has 13 vertices and the grid 169.
    constexpr index_t RANDOM_REMESH_GRID_SIZE = 12;

    /// The border vertices of the grid at the given spacing, the corners
    /// always.
    std::vector< index_t > random_remesh_grid_locks( index_t spacing )
    {
        constexpr auto size = RANDOM_REMESH_GRID_SIZE;
        std::vector< index_t > locked;
        // Must agree with the way make_cut_grid numbers its vertices. With 13 vertices per row,
        // the corners are 0, 12, 168 and 156.
        const auto vertex = []( index_t i, index_t j ) { return i + j * ( size + 1 ); };
        // The four sides are walked around the border, and each gives its starting corner but not
        // its last one. Stopping before size therefore keeps a corner from being listed twice.
        for ( index_t k = 0; k < size; ++k )
        {
            // k = 0 passes for every spacing, which keeps the corners. Spacing 1 locks all 48
            // border vertices, and spacing 4 takes k = 0, 4, 8 on each side, 12 vertices in all.
            // The spacing must not be 0.
            if ( k % spacing == 0 )
            {
                locked.push_back( vertex( k, 0 ) );
                locked.push_back( vertex( size, k ) );
                locked.push_back( vertex( size - k, size ) );
                locked.push_back( vertex( 0, size - k ) );
            }
        }
        return locked;
    }

    /// A jittered grid with its border locked at a random spacing, the
    /// corners always, under a random constant metric.
    template< index_t D >
    RandomRemeshRun random_remesh_grid( unsigned seed )
    {
        constexpr auto size = RANDOM_REMESH_GRID_SIZE;
        std::mt19937 random{ seed };
        // Gives 1 to 4. The spacing is drawn before the target, and swapping the two draws would
        // change the scene behind every seed.
        const auto spacing = 1 + random() % 4;
        const auto target = std::uniform_real_distribution< double >{ 1.5, 4 }( random );
        const quarn::ConstantMetric< D > metric{ target };
        return random_remesh_run< D >(
          quarn::cutter_testing::make_cut_grid< D >( size, size, 0.15, seed, 2 ),
          random_remesh_grid_locks( spacing ), metric, size * size );
    }

    TEST( FrontalRemeshRandom, remeshed_and_filled_surfaces_join )
    {
        for ( unsigned seed = 0; seed < 4; ++seed )
        {
            SCOPED_TRACE( "seed " + std::to_string( seed ) );
            const auto flat = random_remesh_grid< 2 >( seed );
            EXPECT_EQ( flat.failures, "" );
            const auto lifted = random_remesh_grid< 3 >( seed );
            EXPECT_EQ( lifted.failures, "" );
            // The same seed is run again and compared exactly, value by value, which catches any
            // dependence on addresses or on hash container order.
            EXPECT_EQ( random_remesh_grid< 3 >( seed ).digest, lifted.digest );
        }
        const quarn::ConstantMetric< 3 > torus_metric{ 1.2 };
        // The torus has no border, so nothing needs locking. The area of 0 is a filler that the 3D
        // run ignores.
        const auto torus = random_remesh_run< 3 >(
          quarn::cutter_testing::make_torus( 12, 8 ), {}, torus_metric, 0 );
        EXPECT_EQ( torus.failures, "" );
    }

    /// A metric shared by the scenes below, read only: 1.2 at the origin
    /// (the torus's hole), growing by 0.15 per unit of distance up to 3.5.
    class RandomRemeshSharedMetric : public quarn::Metric< 3 >
    {
    public:
        using quarn::Metric< 3 >::minimal_metric;

        // The class has no data members and its methods are const, so tasks can call it at the
        // same time without a lock.
        double metric( const quarn::Point< 3 >& point ) const override
        {
            return at_distance( quarn::point_point_distance( point, {} ) );
        }

        double minimal_metric( const quarn::Segment< 3 >& segment ) const override
        {
            // The metric never decreases with distance from the origin, so its minimum over a
            // segment lies at the segment's point nearest the origin. The triangle version rests
            // on the same argument.
            return at_distance( quarn::point_segment_distance( {}, segment ) );
        }

        double minimal_metric( const quarn::Triangle< 3 >& triangle ) const override
        {
            return at_distance( quarn::point_triangle_distance( {}, triangle ) );
        }

        // The middle of the metric's range, (1.2 + 3.5) / 2, as a constant: it is not measured on
        // a surface.
        double average_metric() const override { return 2.35; }

        double median_metric() const override { return 2.35; }

    private:
        static double at_distance( double distance )
        {
            // At distance 4 this gives 1.2 + 0.6 = 1.8. The cap takes over a little past distance
            // 15.3, where 0.15 * distance reaches 2.3.
            return std::min( 1.2 + 0.15 * distance, 3.5 );
        }

        // The lowest value the metric can take, so it is a lower bound for any tetrahedron and the
        // exact minimum for one that holds the origin.
        double do_minimal_metric( const quarn::Tetrahedron& ) const override
        {
            return 1.2;
        }
    };

    constexpr index_t RANDOM_REMESH_NB_SHARED_SCENES = 4;

    /// Scene 0 to 2: the lifted grid of that seed with its random locks;
    /// scene 3: the torus without locks.
    RandomRemeshRun random_remesh_shared_scene( index_t scene,
                                                const quarn::Metric< 3 >& metric )
    {
        if ( scene == 3 )
        {
            return random_remesh_run< 3 >(
              quarn::cutter_testing::make_torus( 12, 8 ), {}, metric, 0 );
        }
        constexpr auto size = RANDOM_REMESH_GRID_SIZE;
        // This is the same first draw as in random_remesh_grid, so a scene gets the spacing of the
        // grid with that seed. No target is drawn, since the metric is given.
        std::mt19937 random{ scene };
        const auto spacing = 1 + random() % 4;
        return random_remesh_run< 3 >(
          quarn::cutter_testing::make_cut_grid< 3 >( size, size, 0.15, scene, 2 ),
          random_remesh_grid_locks( spacing ), metric, size * size );
    }

    /// The bits of the digest hashed (FNV-1a), in hexadecimal.
    std::string random_remesh_hash( const std::vector< double >& digest )
    {
        std::uint64_t hash = 14695981039346656037ull;
        for ( const auto value : digest )
        {
            // Hashing the bits and not the value makes 0.0 and -0.0 differ, as a comparison to the
            // bit needs.
            const auto bits = std::bit_cast< std::uint64_t >( value );
            for ( unsigned byte = 0; byte < 8; ++byte )
            {
                // Bytes are taken by shifting, lowest first, so the hash does not depend on the
                // machine's byte order.
                hash ^= ( bits >> ( 8 * byte ) ) & 0xff;
                // The product is meant to wrap modulo 2^64, which is well defined for unsigned
                // integers.
                hash *= 1099511628211ull;
            }
        }
        std::ostringstream text;
        text << std::hex << hash;
        return text.str();
    }

    /// One line per scene: its hash, then its failures if any.
    std::string random_remesh_shared_report( bool on_tasks,
                                             const quarn::Metric< 3 >& metric )
    {
        std::vector< RandomRemeshRun > runs;
        if ( on_tasks )
        {
            std::vector< quarn::async::Task< RandomRemeshRun > > tasks;
            quarn::async::run_group( [&tasks, &metric]( quarn::async::TaskGroup& group ) {
                for ( index_t scene = 0; scene < RANDOM_REMESH_NB_SHARED_SCENES; ++scene )
                {
                    // The scene is captured by value because the loop variable moves on while the
                    // task runs. The metric is captured by reference, so the tasks really share
                    // one object.
                    tasks.push_back( group.spawn( [&metric, scene] {
                        return random_remesh_shared_scene( scene, metric );
                    } ) );
                }
            } );
            // Results are read in the order of spawning, not of finishing, so the lines match
            // those of the sequential report.
            for ( const auto& task : tasks )
            {
                runs.push_back( task.get() );
            }
        }
        else
        {
            for ( index_t scene = 0; scene < RANDOM_REMESH_NB_SHARED_SCENES; ++scene )
            {
                runs.push_back( random_remesh_shared_scene( scene, metric ) );
            }
        }
        std::string report;
        for ( const auto& run : runs )
        {
            report += random_remesh_hash( run.digest );
            if ( !run.failures.empty() )
            {
                // The test below searches the report for the word "failures", so this label and
                // that search must change together.
                report += " failures:\n" + run.failures;
            }
            report += "\n";
        }
        return report;
    }

    // Remeshers share nothing but the metric: on four tasks they give the
    // same outputs, mappings and regions, to the bit, as one after the other
    // and as in another process (whose hash containers take other seeds).
    TEST( FrontalRemeshRandom, remeshers_on_tasks_sharing_a_metric_match_sequential_runs )
    {
        const RandomRemeshSharedMetric metric;
        const auto sequential = random_remesh_shared_report( false, metric );
        // Checked first, because two reports that match could still both hold the same failures.
        EXPECT_THAT( sequential, ::testing::Not( ::testing::HasSubstr( "failures" ) ) );
        EXPECT_EQ( random_remesh_shared_report( true, metric ), sequential );
        // In this style the child process starts the test program afresh instead of going on from
        // a fork, which is what gives its hash containers new seeds.
        GTEST_FLAG_SET( death_test_style, "threadsafe" );
        // The child passes its report through the standard error stream, the one the matcher
        // reads, and must exit with 0. A substring is enough, as other text may be written to that
        // stream too.
        EXPECT_EXIT(
          {
              std::cerr << random_remesh_shared_report( true, metric );
              std::exit( 0 );
          },
          ::testing::ExitedWithCode( 0 ), ::testing::HasSubstr( sequential ) );
    }
} // namespace
