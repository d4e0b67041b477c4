#include <absl/container/flat_hash_set.h>
#include <common/cutter/testing/cut_surfaces.h>
#include <gtest/gtest.h>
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
        std::vector< double > digest;
        std::string failures;
    };

    /// Remeshes the surface, fills every region into the output as the
    /// drivers do, and checks the joined output.
    template< index_t D >
    RandomRemeshRun random_remesh_run( quarn::cutter_testing::CutSurface< D > mesh,
                                       const std::vector< index_t >& locked,
                                       double target,
                                       double area )
    {
        RandomRemeshRun run;
        std::ostringstream failures;
        const auto& surface = *mesh.surface;
        quarn::TriangulatedSurfaceEpsilonModifier< D > modifier{ surface,
                                                                 *mesh.builder };
        const quarn::ConstantMetric< D > metric{ target };
        quarn::internal::RemeshedSurface< D > result;
        {
            frontal::Remesher< D > remesher{ surface, *mesh.builder, modifier,
                                             metric, locked };
            try
            {
                result = remesher.remesh();
            }
            catch ( const std::exception& error )
            {
                run.failures = std::string{ "remesh raised: " } + error.what();
                return run;
            }
            // Every locked vertex has one output vertex marked locked.
            absl::flat_hash_set< index_t > kept;
            for ( const auto vertex : locked )
            {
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
            if ( nb_locked != kept.size() )
            {
                failures << nb_locked << " locked entries for " << kept.size()
                         << " locked vertices\n";
            }
        }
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
        auto& output = *result.remeshed;
        double signed_area = 0;
        for ( index_t t = 0; t < output.nb_polygons(); ++t )
        {
            const auto vertices = output.polygon_vertices( t );
            if constexpr ( D == 2 )
            {
                const auto& a = output.point( vertices[0] );
                const auto& b = output.point( vertices[1] );
                const auto& c = output.point( vertices[2] );
                const auto twice = ( b.value( 0 ) - a.value( 0 ) ) *
                                     ( c.value( 1 ) - a.value( 1 ) ) -
                                   ( b.value( 1 ) - a.value( 1 ) ) *
                                     ( c.value( 0 ) - a.value( 0 ) );
                if ( !( twice > 0 ) )
                {
                    failures << "front triangle " << t << " not positive\n";
                }
            }
            else
            {
                const auto normal = output.polygon_normal( t );
                quarn::Vector< 3 > expected;
                for ( const auto vertex : vertices )
                {
                    if ( const auto around = surface.polygon_vertex_normal(
                           result.mapping[vertex].vertex ) )
                    {
                        expected += around.value();
                    }
                }
                if ( !normal || !( normal->dot( expected ) > 0 ) )
                {
                    failures << "front triangle " << t << " flipped\n";
                }
            }
        }
        auto builder = quarn::TriangulatedSurfaceBuilder< D >::create( output );
        for ( auto& region : result.remaining )
        {
            const auto filled = quarn::internal::FillRemaining< D >{ region }.fill();
            const auto& leftover = *region.surface;
            if ( leftover.vertex_attribute_manager().attribute_exists( "locks" ) )
            {
                failures << "\"locks\" left\n";
            }
            std::vector< index_t > joined( leftover.nb_vertices() );
            for ( index_t v = 0; v < leftover.nb_vertices(); ++v )
            {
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
        builder->compute_polygon_adjacencies();
        std::vector< std::string > problems;
        quarn::detail::check_mesh_invariants( output, {}, &problems );
        for ( const auto& problem : problems )
        {
            failures << problem << "\n";
        }
        for ( index_t t = 0; t < output.nb_polygons(); ++t )
        {
            if constexpr ( D == 2 )
            {
                const auto vertices = output.polygon_vertices( t );
                const auto& a = output.point( vertices[0] );
                const auto& b = output.point( vertices[1] );
                const auto& c = output.point( vertices[2] );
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

    /// A jittered grid with its border locked at a random spacing, the
    /// corners always.
    template< index_t D >
    RandomRemeshRun random_remesh_grid( unsigned seed )
    {
        constexpr index_t SIZE = 12;
        std::mt19937 random{ seed };
        const auto spacing = 1 + random() % 4;
        const auto target = std::uniform_real_distribution< double >{ 1.5, 4 }( random );
        std::vector< index_t > locked;
        const auto vertex = []( index_t i, index_t j ) { return i + j * ( SIZE + 1 ); };
        for ( index_t k = 0; k < SIZE; ++k )
        {
            if ( k % spacing == 0 )
            {
                locked.push_back( vertex( k, 0 ) );
                locked.push_back( vertex( SIZE, k ) );
                locked.push_back( vertex( SIZE - k, SIZE ) );
                locked.push_back( vertex( 0, SIZE - k ) );
            }
        }
        return random_remesh_run< D >(
          quarn::cutter_testing::make_cut_grid< D >( SIZE, SIZE, 0.15, seed, 2 ),
          locked, target, SIZE * SIZE );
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
            EXPECT_EQ( random_remesh_grid< 3 >( seed ).digest, lifted.digest );
        }
        const auto torus = random_remesh_run< 3 >(
          quarn::cutter_testing::make_torus( 12, 8 ), {}, 1.2, 0 );
        EXPECT_EQ( torus.failures, "" );
    }
} // namespace
