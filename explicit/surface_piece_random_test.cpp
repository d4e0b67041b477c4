/*
 * Simplifies surface pieces cut from randomly placed triangles and reports whatever the
 * simplification broke. A scene is drawn from a seed, inserted into a background solid and
 * extracted, and then each piece of an inserted polygon is simplified and compared with its input
 * triangle. Problems are gathered as strings instead of being asserted on the spot, so the scenes
 * can run as tasks while the test body reports their findings with the seed. Each scene has its
 * own generator, so the order of the draws is part of what a seed stands for.
 */
#include <background/solid/background_solid_inserter.h>
#include <explicit/surface_polygon_simplifier.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/extraction_fixture.h>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
    using RandomPieceProblems = std::vector< std::string >;

    /// The input vertices the piece's vertices carry.
    std::set< std::pair< std::string, quarn::index_t > > random_piece_carried(
      const quarn::internal::ExtractedSurfacePiece& piece )
    {
        // A set of pairs does not depend on the numbering of the piece's vertices, which
        // simplification changes, nor on how many vertices carry the same input vertex.
        std::set< std::pair< std::string, quarn::index_t > > carried;
        for ( quarn::index_t v = 0; v < piece.mesh->nb_vertices(); v++ )
        {
            for ( const auto& vertex : piece.component_vertices->value( v ) )
            {
                carried.emplace( vertex.component_id.string(), vertex.vertex );
            }
        }
        return carried;
    }

    /// What is wrong with the simplified piece of the input triangle.
    void check_random_piece( const quarn::internal::ExtractedSurfacePiece& piece,
                             const quarn::Triangle< 3 >& input,
                             const std::set< std::pair< std::string, quarn::index_t > >&
                               carried_before,
                             RandomPieceProblems& problems )
    {
        const auto& mesh = *piece.mesh;
        const auto name = "piece of polygon " + std::to_string( piece.polygon );
        std::vector< std::string > invariants;
        quarn::detail::check_mesh_invariants( mesh, {}, &invariants );
        for ( auto& problem : invariants )
        {
            problems.push_back( name + ": " + problem );
        }
        // The simplifier ends with the editor's clean(), after which this attribute must be gone.
        if ( mesh.polygon_attribute_manager().attribute_exists( "quarn_active" ) )
        {
            problems.push_back( name + ": the editor's flags were left" );
        }
        const auto input_area = quarn::triangle_area( input );
        // The input must have a normal, as value() is taken without a test: a flat input triangle
        // cannot be checked here.
        const auto input_normal = input.normal().value();
        double area{ 0 };
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            const auto triangle = mesh.triangle( t );
            area += quarn::triangle_area( triangle );
            const auto normal = triangle.normal();
            // A triangle too flat to have a normal is passed over. A product of exactly 0, a
            // triangle at right angles to the input, counts as facing away.
            if ( normal && normal->dot( input_normal ) <= 0 )
            {
                problems.push_back( name + ": triangle " + std::to_string( t ) +
                                    " faces away" );
            }
            for ( quarn::local_index_t e = 0; e < 3; e++ )
            {
                if ( !mesh.is_edge_on_border( { t, e } ) )
                {
                    continue;
                }
                // Only the first vertex of the border edge is measured: the next border edge
                // starts at the other one, so going round the border covers them all.
                const auto& point =
                  mesh.point( mesh.polygon_vertex( { t, e } ) );
                const auto& vertices = input.vertices();
                double distance = std::numeric_limits< double >::max();
                for ( quarn::local_index_t s = 0; s < 3; s++ )
                {
                    // The modulo closes the triangle: s = 2 gives the side from vertex 2 to vertex
                    // ( 2 + 1 ) % 3 = 0. The smallest of the three distances is kept.
                    distance = std::min(
                      distance, quarn::point_segment_distance(
                                  point, quarn::Segment< 3 >{
                                           vertices[s], vertices[( s + 1 ) % 3] } ) );
                }
                if ( distance > 1e-6 )
                {
                    problems.push_back( name + ": a border vertex off the border" );
                }
            }
        }
        // The tolerance is relative: an input area of 2 allows a difference of 2e-9. A hole lowers
        // the sum and a fold raises it, so both show up here.
        if ( std::abs( area - input_area ) > 1e-9 * input_area )
        {
            problems.push_back( name + ": area " + std::to_string( area ) +
                                " instead of " + std::to_string( input_area ) );
        }
        // The comparison is for equality, so an input vertex gained is reported like one lost.
        if ( random_piece_carried( piece ) != carried_before )
        {
            problems.push_back( name + ": lost a vertex carrying an input vertex" );
        }
    }

    /// Random triangles in two surfaces and segments in one curve, inside
    /// the cube [0, 4]^3, inserted into it, extracted and simplified.
    RandomPieceProblems random_piece_scene( unsigned seed )
    {
        // The engine gives the same numbers for a seed everywhere, but the standard leaves the
        // distribution's algorithm open: a seed may draw another scene with another standard
        // library.
        std::mt19937 random{ seed };
        std::uniform_real_distribution< double > coordinate{ 0.5, 3.5 };
        auto random_point = [&] {
            // Braced lists are evaluated from left to right, so the coordinates are drawn in a
            // fixed order.
            return std::array< double, 3 >{ coordinate( random ),
                                            coordinate( random ),
                                            coordinate( random ) };
        };
        std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > > surfaces;
        for ( int s = 0; s < 2; s++ )
        {
            quarn::explicit_testing::Coordinates points;
            std::vector< std::array< quarn::index_t, 3 > > triangles;
            for ( quarn::index_t t = 0; t < 2; t++ )
            {
                for ( int v = 0; v < 3; v++ )
                {
                    points.push_back( random_point() );
                }
                // The triangles share no vertex: triangle 1 takes points 3, 4 and 5.
                triangles.push_back( { 3 * t, 3 * t + 1, 3 * t + 2 } );
            }
            surfaces.push_back(
              quarn::explicit_testing::make_surface( points, triangles ) );
        }
        const auto curve = quarn::explicit_testing::make_curve(
          { random_point(), random_point(), random_point(), random_point() },
          { { 0, 1 }, { 2, 3 } } );
        quarn::Meshes inputs;
        for ( const auto& surface : surfaces )
        {
            inputs.surfaces.emplace_back( *surface );
        }
        inputs.curves.emplace_back( *curve );

        RandomPieceProblems problems;
        quarn::explicit_testing::ExtractionSolid scene{ { 4, 4, 4 }, { 0, 0, 0 } };
        std::vector< std::set< quarn::index_t > > inserted( surfaces.size() );
        {
            quarn::internal::BackgroundSolidInserter inserter{ scene.solid() };
            for ( quarn::index_t s = 0; s < surfaces.size(); s++ )
            {
                // Both polygons are taken as inserted until the exception lists those that remain.
                // If it lists polygon 1, the set becomes { 0 } and only polygon 0 must have a
                // piece.
                inserted[s] = { 0, 1 };
                try
                {
                    inserter.insert_surface( *surfaces[s] );
                }
                catch ( const quarn::internal::BackgroundInsertionException& error )
                {
                    for ( const auto polygon : error.remaining_elements )
                    {
                        inserted[s].erase( polygon );
                    }
                }
            }
            try
            {
                // A curve that could not be inserted in full is accepted, since the checks below
                // look up surface pieces only.
                inserter.insert_curve( *curve );
            }
            catch ( const quarn::internal::BackgroundInsertionException& )
            {
            }
        }
        for ( auto& problem : scene.problems() )
        {
            problems.push_back( "after insertion: " + problem );
        }
        quarn::internal::MeshesExtracterfromBackgroundSolid extracter{
            scene.solid(), inputs
        };
        quarn::explicit_testing::extract_everything( extracter );
        for ( auto& problem : quarn::explicit_testing::piece_problems( extracter ) )
        {
            problems.push_back( "after extraction: " + problem );
        }
        for ( quarn::index_t s = 0; s < surfaces.size(); s++ )
        {
            auto& pieces = extracter.surfaces().at( surfaces[s]->id() );
            for ( const auto polygon : inserted[s] )
            {
                const auto found = pieces.find( polygon );
                if ( found == pieces.end() )
                {
                    problems.push_back( "no piece for an inserted polygon" );
                    continue;
                }
                auto& piece = found->second;
                // Taken before the simplifier runs, because it edits the piece in place.
                const auto carried = random_piece_carried( piece );
                try
                {
                    quarn::internal::SurfacePolygonSimplifier{ scene.solid(),
                                                               piece }
                      .apply();
                }
                catch ( const quarn::KernovaException& error )
                {
                    const std::string message = error.what();
                    // These two refusals are accepted outcomes, and the piece is then left
                    // unchecked. The test matches the wording of exceptions thrown by the
                    // simplifier: rewording them there would turn such scenes into failures here.
                    if ( message.find( "Max safety count reached" ) ==
                           std::string::npos &&
                         message.find( "Non manifold vertex result" ) ==
                           std::string::npos )
                    {
                        problems.push_back( "simplification: " + message );
                    }
                    continue;
                }
                check_random_piece(
                  piece, surfaces[s]->triangle( polygon ), carried, problems );
            }
        }
        for ( auto& problem : scene.problems() )
        {
            problems.push_back( "after simplification: " + problem );
        }
        return problems;
    }
} // namespace

TEST( SurfacePieceRandom, simplified_pieces_keep_their_polygons )
{
    quarn::ExplicitBRepLibrary::initialize();
    constexpr unsigned nb_scenes{ 8 };
    std::vector< quarn::async::Task< RandomPieceProblems > > scenes;
    quarn::async::run_group( [&scenes]( quarn::async::TaskGroup& group ) {
        for ( unsigned seed = 0; seed < nb_scenes; seed++ )
        {
            // The tasks are stored in seed order, so scenes[seed] below is the scene drawn from
            // 1000 + seed. The inner lambda copies the seed because the loop moves on while the
            // task runs.
            scenes.push_back(
              group.spawn( [seed] { return random_piece_scene( 1000 + seed ); } ) );
        }
    } );
    for ( unsigned seed = 0; seed < nb_scenes; seed++ )
    {
        for ( const auto& problem : scenes[seed].get() )
        {
            // This does not stop the test, so every problem of every scene is listed. The seed
            // shown, 1003 for the fourth scene, is the one that draws the scene again.
            ADD_FAILURE() << "seed " << 1000 + seed << ": " << problem;
        }
    }
}
