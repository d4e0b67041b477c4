#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/model_properties.h>
#include <explicit/testing/random_scene.h>
#include <explicit/testing/scratch_directory.h>
#include <background/solid/background_solid_inserter.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <explicit/meshes_extracterfrom_background_solid.h>
#include <memory>
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/testing/fixtures.h>
#include <oneapi/tbb/global_control.h>
#include <set>
#include <tuple>

namespace
{
    using quarn::index_t;
    namespace qet = quarn::explicit_testing;

    const std::string BUILD_TEST_ALL_FOUND{
        "[BRepExplicitModeler::build] All problematic mesh elements have been found."
    };
    const std::string BUILD_TEST_DONE{
        "[BRepExplicitModeler::build] Generation of a conformal BRep from input "
        "meshes done"
    };

    /// The caller's meshes of one build, stored in a modeller.
    struct BuildTestScene
    {
        BuildTestScene() { quarn::ExplicitBRepLibrary::initialize(); }

        void add( std::unique_ptr< quarn::TriangulatedSurface< 3 > > surface )
        {
            modeler.add_triangulated_surface( *surface );
            surfaces.push_back( std::move( surface ) );
        }

        void add( std::unique_ptr< quarn::EdgedCurve< 3 > > curve )
        {
            modeler.add_curve( *curve );
            curves.push_back( std::move( curve ) );
        }

        quarn::Meshes inputs() const
        {
            return qet::meshes_of( surfaces, curves, {} );
        }

        /// Builds, checking the model's properties and the stored copies.
        quarn::ModelFromMeshes< quarn::BRep > build()
        {
            auto result = modeler.build();
            EXPECT_EQ( qet::model_problems( result.model, result.mappings, inputs() ),
                       std::vector< std::string >{} );
            EXPECT_EQ( qet::stored_invariant_problems( modeler.impl() ),
                       std::vector< std::string >{} );
            return result;
        }

        /// Makes every insertion of the surface refuse all its polygons.
        void refuse( index_t surface )
        {
            modeler.impl().hooks.before_surface_insertion =
              [id = surfaces[surface]->id()]( const quarn::TriangulatedSurface< 3 >& mesh,
                                              absl::Span< const index_t > polygons ) {
                  if ( mesh.id() == id )
                  {
                      throw quarn::internal::BackgroundInsertionException(
                        "insert_surface", "polygons",
                        { polygons.begin(), polygons.end() } );
                  }
              };
        }

        std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > > surfaces;
        std::vector< std::unique_ptr< quarn::EdgedCurve< 3 > > > curves;
        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
    };

    std::unique_ptr< quarn::TriangulatedSurface< 3 > > build_test_triangle(
      const std::array< double, 3 >& a, const std::array< double, 3 >& b, const std::array< double, 3 >& c )
    {
        return qet::make_surface( { a, b, c }, { { 0, 1, 2 } } );
    }

    void add_build_test_crossing_pair( BuildTestScene& scene, double shift )
    {
        std::array< std::unique_ptr< quarn::TriangulatedSurface< 3 > >, 2 > pair{
            qet::crossing_surface_s1(), qet::crossing_surface_s2()
        };
        for ( auto& surface : pair )
        {
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
            for ( index_t v = 0; v < surface->nb_vertices(); v++ )
            {
                auto point = surface->point( v );
                point.set_value( 0, point.value( 0 ) + shift );
                builder->set_point( v, point );
            }
            scene.add( std::move( surface ) );
        }
    }

    /// A square of side 10 in the plane through (50, 50, 50) spanned by
    /// the orthonormal u and v, turned by `angle` in that plane and moved by
    /// (du, dv) along u and v, cut into cells x cells squares of two
    /// triangles (0: one triangle).
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > build_test_sheet(
      double angle, double du, double dv, index_t cells = 3 )
    {
        const qet::Xyz u{ 0.6, 0.8, 0 };
        const qet::Xyz v{ -0.48, 0.36, 0.8 };
        const auto c = std::cos( angle );
        const auto s = std::sin( angle );
        qet::SceneSheet sheet;
        sheet.centre = qet::scene_add( qet::scene_add( { 50, 50, 50 }, u, du ), v, dv );
        sheet.u = qet::scene_add( qet::scene_add( { 0, 0, 0 }, u, c ), v, s );
        sheet.v = qet::scene_add( qet::scene_add( { 0, 0, 0 }, u, -s ), v, c );
        sheet.half = 5;
        sheet.cells = cells;
        return qet::make_sheet_surface( sheet );
    }

    /// The total area of the model polygons of an input polygon.
    double build_test_mapped_area( const quarn::ModelFromMeshes< quarn::BRep >& result,
                                   const quarn::MeshElement& input )
    {
        double area{ 0 };
        for ( const auto& output :
              result.mappings.mesh_elements_mapping.surfaces.in2out( input ) )
        {
            area += quarn::triangle_area(
              qet::model_triangles( result.model.surface( output.mesh_id ) )
                .triangle( output.element_id ) );
        }
        return area;
    }

    /// A model and its mappings with component identifiers replaced by
    /// positions, mappings as sets.
    struct BuildTestSnapshot
    {
        using Entry = std::tuple< int, std::string, index_t, index_t, index_t >;

        explicit BuildTestSnapshot( const quarn::ModelFromMeshes< quarn::BRep >& result )
        {
            const auto& model = result.model;
            absl::flat_hash_map< quarn::uuid, index_t > positions;
            for ( const auto& corner : model.corners() )
            {
                positions.emplace( corner.id(), positions.size() );
                add_points( corner.mesh() );
            }
            for ( const auto& line : model.lines() )
            {
                positions.emplace( line.id(), positions.size() );
                add_points( line.mesh() );
                for ( index_t e = 0; e < line.mesh().nb_edges(); e++ )
                {
                    const auto& ends = line.mesh().edge_vertices( e );
                    elements.push_back( { ends[0], ends[1] } );
                }
            }
            for ( const auto& surface : model.surfaces() )
            {
                positions.emplace( surface.id(), positions.size() );
                add_points( surface.mesh() );
                for ( index_t p = 0; p < surface.mesh().nb_polygons(); p++ )
                {
                    const auto vertices = surface.mesh().polygon_vertices( p );
                    elements.emplace_back( vertices.begin(), vertices.end() );
                }
            }
            const auto& element_mappings = result.mappings.mesh_elements_mapping;
            int kind{ 0 };
            for ( const auto* mapping : { &element_mappings.corners, &element_mappings.lines,
                                          &element_mappings.surfaces } )
            {
                for ( const auto& entry : mapping->in2out_map() )
                {
                    for ( const auto& output : entry.second )
                    {
                        mappings.insert( { kind, entry.first.mesh_id.string(),
                                           entry.first.element_id,
                                           positions.at( output.mesh_id ),
                                           output.element_id } );
                    }
                }
                kind++;
            }
            const auto& vertex_mappings = result.mappings.mesh_vertices_mapping;
            for ( const auto* mapping : { &vertex_mappings.corners, &vertex_mappings.lines,
                                          &vertex_mappings.surfaces } )
            {
                for ( const auto& entry : mapping->in2out_map() )
                {
                    for ( const auto& output : entry.second )
                    {
                        mappings.insert( { kind, entry.first.component_id.string(),
                                           entry.first.vertex,
                                           positions.at( output.component_id ),
                                           output.vertex } );
                    }
                }
                kind++;
            }
        }

        template< typename Mesh >
        void add_points( const Mesh& mesh )
        {
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto& point = mesh.point( v );
                points.push_back( { point.value( 0 ), point.value( 1 ), point.value( 2 ) } );
            }
        }

        bool operator==( const BuildTestSnapshot& ) const = default;

        std::vector< std::array< double, 3 > > points;
        std::vector< std::vector< index_t > > elements;
        std::set< Entry > mappings;
    };
} // namespace

TEST( BRepExplicitModelerBuild, DisjointTrianglesAreConvertedAfterOneSearch )
{
    const qet::ScratchDirectory scratch;
    BuildTestScene scene;
    scene.add( build_test_triangle( { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } ) );
    scene.add( build_test_triangle( { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 } ) );
    const quarn::detail::LoggerCapture log;
    const auto result = scene.build();
    EXPECT_EQ( log.count( BUILD_TEST_ALL_FOUND ), 0 );
    EXPECT_EQ( log.count( BUILD_TEST_DONE ), 1 );
    EXPECT_EQ( log.count( "[ExplicitModeler3D::build with local strategy]" ), 1 );
    EXPECT_EQ( result.model.nb_surfaces(), 2 );
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( BRepExplicitModelerBuild, CrossingTrianglesAreResolvedInOneIteration )
{
    const qet::ScratchDirectory scratch;
    BuildTestScene scene;
    add_build_test_crossing_pair( scene, 0 );
    const quarn::detail::LoggerCapture log;
    const auto result = scene.build();
    EXPECT_EQ( log.count( BUILD_TEST_ALL_FOUND ), 1 );
    EXPECT_EQ( log.count( BUILD_TEST_DONE ), 1 );
    EXPECT_NEAR( build_test_mapped_area( result, { scene.surfaces[0]->id(), 0 } ), 2,
                 1e-9 );
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( BRepExplicitModelerBuild, SpheresMeetingAtTheirVerticesAreResolvedInOneIteration )
{
    // Built about centres 1 apart, the spheres share vertices on their
    // crossing up to a rounding: the remodelled pieces meet the untouched
    // triangles of the other sphere there.
    BuildTestScene scene;
    scene.add( quarn::fixtures::uv_sphere( { 0, 0, 0 }, 1, 8, 8 ) );
    scene.add( quarn::fixtures::uv_sphere( { 1, 0, 0 }, 1, 8, 8 ) );
    const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
    (void) scene.build();
    EXPECT_EQ( scene.modeler.impl().statistics.iterations, 1 );
    EXPECT_FALSE( log.contains( "left unresolved" ) );
}

TEST( BRepExplicitModelerBuild, MergeLossesAreRemovedOrLeftOut )
{
    {
        SCOPED_TRACE( "a degenerate triangle is removed" );
        BuildTestScene scene;
        scene.add( build_test_triangle( { 0, 0, 0 }, { 5e-7, 0, 0 }, { 0, 1, 0 } ) );
        scene.add( build_test_triangle( { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 } ) );
        const quarn::detail::LoggerCapture log;
        const auto result = scene.build();
        EXPECT_EQ( log.count( BUILD_TEST_ALL_FOUND ), 0 );
        EXPECT_EQ( scene.modeler.impl().surfaces[0]->nb_polygons(), 0 );
        EXPECT_EQ( result.model.nb_surfaces(), 1 );
    }
    {
        SCOPED_TRACE( "a sliver whose vertices merge stays out of the model" );
        BuildTestScene scene;
        scene.add( build_test_triangle( { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } ) );
        scene.add( build_test_triangle( { 0, 0, -0.9e-6 }, { 0, 0, 0.9e-6 },
                                        { 0, -1, 0 } ) );
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        const auto result = scene.build();
        EXPECT_TRUE( log.contains( "1 polygons whose vertices merge stay out" ) );
        EXPECT_EQ( scene.modeler.impl().surfaces[1]->nb_polygons(), 1 );
        EXPECT_EQ( result.model.nb_surfaces(), 1 );
    }
}

TEST( BRepExplicitModelerBuild, MovedCoincidentSheetsShareOneTriangulation )
{
    // Each polygon's piece is simplified on its own: where two sheets of one
    // plane overlap, the pieces must still keep the same triangles.
    struct Case
    {
        const char* name;
        double angle;
        double du;
        double dv;
    };
    for ( const auto& [name, angle, du, dv] :
          { Case{ "shifted", 0, 1.3, 0.7 }, Case{ "shifted by a cell", 0, 10. / 3, 0 },
            Case{ "rotated", 0.4, 0, 0 }, Case{ "rotated and shifted", 1.1, -0.9, 2.2 } } )
    {
        SCOPED_TRACE( name );
        BuildTestScene scene;
        scene.add( build_test_sheet( 0, 0, 0 ) );
        scene.add( build_test_sheet( angle, du, dv ) );
        (void) scene.build();
    }
}

TEST( BRepExplicitModelerBuild, CurveAlongAnEdgeOfAnOverlappedSheetKeepsItsVertices )
{
    // The curve runs along the border of the first sheet, through the
    // second: the facets the sheets share stay as they are, so every vertex
    // they keep on the curve must stay a vertex of the curve.
    struct Case
    {
        const char* name;
        double angle;
        double du;
        double dv;
        index_t cells;
    };
    for ( const auto& [name, angle, du, dv, cells] :
          { Case{ "triangles shifted", 0, -0.6, 0.5, 0 },
            Case{ "triangles rotated", 0.3, 0, 0, 0 },
            Case{ "squares shifted", 0, 1.3, -0.7, 3 } } )
    {
        SCOPED_TRACE( name );
        BuildTestScene scene;
        scene.add( build_test_sheet( 0, 0, 0, cells ) );
        scene.add( build_test_sheet( angle, du, dv, cells ) );
        const auto& sheet = *scene.surfaces.front();
        qet::Coordinates ends;
        for ( const index_t vertex : { index_t{ 0 }, std::max( cells, index_t{ 1 } ) } )
        {
            const auto& point = sheet.point( vertex );
            ends.push_back( { point.value( 0 ), point.value( 1 ), point.value( 2 ) } );
        }
        scene.add( qet::make_curve( ends, { { 0, 1 } } ) );
        (void) scene.build();
    }
}

TEST( BRepExplicitModelerBuild, UnresolvedGroupsRaiseTheRemainingElements )
{
    for ( const index_t max_iterations : { 32, 1 } )
    {
        // With the bound at 1, only S2 is refused: the iteration is partial.
        SCOPED_TRACE( max_iterations );
        BuildTestScene scene;
        add_build_test_crossing_pair( scene, 0 );
        scene.modeler.impl().max_iterations = max_iterations;
        if ( max_iterations == 1 )
        {
            scene.refuse( 1 );
        }
        else
        {
            scene.modeler.impl().hooks.before_surface_insertion =
              []( const quarn::TriangulatedSurface< 3 >&,
                  absl::Span< const index_t > polygons ) {
                  throw quarn::internal::BackgroundInsertionException(
                    "insert_surface", "polygons", { polygons.begin(), polygons.end() } );
              };
        }
        const quarn::detail::LoggerCapture log;
        try
        {
            (void) scene.modeler.build();
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::BRepExplicitModelerRemainingException& error )
        {
            EXPECT_EQ( qet::remaining_exception_problems( error ),
                       std::vector< std::string >{} );
            EXPECT_EQ( log.count( BUILD_TEST_DONE ), 0 );
            EXPECT_EQ( qet::stored_invariant_problems( scene.modeler.impl() ),
                       std::vector< std::string >{} );
            // The model is the one of the stored copies, and S2's polygon is
            // listed through the model polygons it became.
            std::vector< std::reference_wrapper< const quarn::SurfaceMesh< 3 > > > stored;
            for ( const auto& surface : scene.modeler.impl().surfaces )
            {
                stored.emplace_back( *surface );
            }
            const auto converted = quarn::convert_meshes_into_brep( {}, {}, stored );
            EXPECT_EQ( error.model.nb_surfaces(), converted.model.nb_surfaces() );
            const quarn::MeshElement s2{ scene.surfaces[1]->id(), 0 };
            for ( const auto& output :
                  error.mappings.mesh_elements_mapping.surfaces.in2out( s2 ) )
            {
                ASSERT_TRUE( error.surface_polygons.contains( output.mesh_id ) );
                const auto& listed = error.surface_polygons.at( output.mesh_id );
                EXPECT_NE( std::find( listed.begin(), listed.end(), output.element_id ),
                           listed.end() );
            }
        }
    }
}

TEST( BRepExplicitModelerBuild, ElementsFailingTwiceInARowEndTheLoop )
{
    // S2 is refused every time while S1's pieces around it are remodelled
    // again at each iteration: the second failure of S2 ends the loop.
    BuildTestScene scene;
    add_build_test_crossing_pair( scene, 0 );
    scene.refuse( 1 );
    const quarn::detail::LoggerCapture log;
    EXPECT_THROW( (void) scene.modeler.build(),
                  quarn::BRepExplicitModelerRemainingException );
    EXPECT_EQ( scene.modeler.impl().statistics.iterations, 2 );
    EXPECT_EQ( qet::stored_invariant_problems( scene.modeler.impl() ),
               std::vector< std::string >{} );
}

TEST( BRepExplicitModelerBuild, EmptyInputsGiveAModelOfTheOthers )
{
    BuildTestScene scene;
    EXPECT_EQ( scene.build().model.nb_surfaces(), 0 );
    scene.add( qet::make_surface( {}, {} ) );
    scene.add( qet::make_curve( {}, {} ) );
    scene.add( build_test_triangle( { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } ) );
    EXPECT_EQ( scene.build().model.nb_surfaces(), 1 );
}

TEST( BRepExplicitModelerBuild, OneThreadAndAllThreadsBuildTheSameModel )
{
    std::vector< BuildTestSnapshot > snapshots;
    for ( const std::size_t threads : { std::size_t{ 1 }, std::size_t{ 0 } } )
    {
        BuildTestScene scene;
        for ( index_t pair = 0; pair < 4; pair++ )
        {
            add_build_test_crossing_pair( scene, 10. * pair );
        }
        // The same caller identifiers in both runs.
        for ( index_t s = 0; s < scene.surfaces.size(); s++ )
        {
            const quarn::uuid id{ quarn::detail::concatenate(
              "00000000-0000-0000-0000-0000000000", s < 10 ? "0" : "", s ) };
            auto& impl = scene.modeler.impl();
            quarn::TriangulatedSurfaceBuilder< 3 >::create( *impl.surfaces[s] )->set_id( id );
            quarn::TriangulatedSurfaceBuilder< 3 >::create( *impl.input_surfaces[s] )
              ->set_id( id );
        }
        std::unique_ptr< tbb::global_control > limit;
        if ( threads != 0 )
        {
            limit = std::make_unique< tbb::global_control >(
              tbb::global_control::max_allowed_parallelism, threads );
        }
        snapshots.emplace_back( scene.modeler.build() );
    }
    EXPECT_FALSE( snapshots[0].points.empty() );
    EXPECT_TRUE( snapshots[0] == snapshots[1] );
}

TEST( BRepExplicitModelerBuild, AFailedGroupIsRetriedOnceOnAFinerBackground )
{
    // The remodelling of the group of the pair at x = 0 raises on its first
    // `failures` tries; the pair at x = 10 is resolved at once. A failed
    // group is tried once more within the budget, and never again in a later
    // iteration: failing always, it is tried in iteration 1, retried, and
    // tried once in iteration 2, whose failures end the build.
    const struct
    {
        const char* name;
        index_t failures;
        index_t budget;
        index_t tries;
        index_t retries;
        index_t iterations;
    } cases[] = { { "fails once", 1, 1000000, 2, 1, 1 },
                  { "fails always", 100, 1000000, 3, 1, 2 },
                  { "fails always, no budget", 100, 0, 2, 0, 2 } };
    for ( const auto& row : cases )
    {
        SCOPED_TRACE( row.name );
        BuildTestScene scene;
        add_build_test_crossing_pair( scene, 0 );
        add_build_test_crossing_pair( scene, 10 );
        auto& impl = scene.modeler.impl();
        impl.maximum_retry_tetrahedra = row.budget;
        auto tries = std::make_shared< std::atomic< index_t > >( 0 );
        impl.hooks.after_extraction =
          [tries, failures = row.failures, id = impl.surfaces[0]->id()](
            quarn::internal::MeshesExtracterfromBackgroundSolid& extracter ) {
              const auto pieces = extracter.surfaces().find( id );
              if ( pieces == extracter.surfaces().end() || pieces->second.empty() )
              {
                  return;
              }
              if ( ( *tries )++ < failures )
              {
                  throw quarn::KernovaException( "improvement failed" );
              }
          };
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        if ( row.failures == 1 )
        {
            (void) scene.build();
        }
        else
        {
            EXPECT_THROW( (void) scene.modeler.build(),
                          quarn::BRepExplicitModelerRemainingException );
            EXPECT_EQ( qet::stored_invariant_problems( impl ), std::vector< std::string >{} );
        }
        EXPECT_EQ( tries->load(), row.tries );
        EXPECT_EQ( impl.statistics.retries, row.retries );
        EXPECT_EQ( impl.statistics.iterations, row.iterations );
    }
}
