#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/local_strategy_task.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/intersection_search.h>
#include <explicit/meshes_extracterfrom_background_solid.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/scratch_directory.h>
#include <background/solid/background_solid_inserter.h>
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/helpers/detail/graph_identifier.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <set>

namespace
{
    using quarn::index_t;
    namespace qet = quarn::explicit_testing;

    /// A modeller holding the given meshes, with the groups of its first
    /// search.
    struct LocalStrategyTestScene
    {
        LocalStrategyTestScene()
        {
            quarn::ExplicitBRepLibrary::initialize();
        }

        void search()
        {
            auto result = quarn::detail::search_crossing_elements(
              modeler.impl().meshes() );
            map = std::make_unique< quarn::MeshElementsMap >( std::move( result.map ) );
            quarn::detail::GraphIdentifier identifier{ map->graph() };
            identifier.identify_vertices();
            groups = identifier.identified_connected_vertices();
        }

        quarn::LocalStrategyResult run( index_t group ) const
        {
            return quarn::detail::run_local_strategy( modeler.impl(), groups, group,
                                                      *map );
        }

        const quarn::uuid& surface( index_t s ) const
        {
            return modeler.impl().surfaces[s]->id();
        }

        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
        std::unique_ptr< quarn::MeshElementsMap > map;
        std::vector< std::vector< index_t > > groups;
    };

    double local_strategy_test_area( const quarn::TriangulatedSurface< 3 >& mesh )
    {
        double area{ 0 };
        for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            area += quarn::triangle_area( mesh.triangle( p ) );
        }
        return area;
    }

    /// Every stored mesh has its entry, with valid meshes.
    void expect_local_strategy_entries( const LocalStrategyTestScene& scene,
                                        const quarn::LocalStrategyResult& result )
    {
        const auto& impl = scene.modeler.impl();
        for ( const auto& surface : impl.surfaces )
        {
            ASSERT_TRUE( result.surfaces.contains( surface->id() ) );
            for ( const auto& [polygon, piece] : result.surfaces.at( surface->id() ) )
            {
                EXPECT_TRUE( quarn::detail::check_mesh_invariants( *piece.mesh ) );
            }
        }
        for ( const auto& curve : impl.curves )
        {
            ASSERT_TRUE( result.curves.contains( curve->id() ) );
        }
        for ( const auto& point_set : impl.point_sets )
        {
            ASSERT_TRUE( result.point_sets.contains( point_set->id() ) );
        }
    }

    /// S1 and S2 crossing, with a far surface, curve and point set that the
    /// group does not touch.
    void add_local_strategy_test_meshes( LocalStrategyTestScene& scene )
    {
        scene.modeler.add_triangulated_surface( *qet::crossing_surface_s1() );
        scene.modeler.add_triangulated_surface( *qet::crossing_surface_s2() );
        scene.modeler.add_triangulated_surface( *qet::make_surface(
          { { 10, 10, 10 }, { 11, 10, 10 }, { 10, 11, 10 } }, { { 0, 1, 2 } } ) );
        scene.modeler.add_curve(
          *qet::make_curve( { { 20, 0, 0 }, { 21, 0, 0 } }, { { 0, 1 } } ) );
        scene.modeler.add_point_set( *qet::make_point_set( { { 30, 0, 0 } } ) );
    }

    std::set< quarn::index_t > local_strategy_test_origins(
      const quarn::internal::ExtractedSurfacePiece& piece )
    {
        std::set< index_t > origins;
        for ( index_t v = 0; v < piece.mesh->nb_vertices(); v++ )
        {
            origins.insert( piece.vertex_origin->value( v ) );
        }
        return origins;
    }
} // namespace

TEST( LocalStrategy, CrossingTrianglesAreResolvedIntoOnePieceEach )
{
    const qet::ScratchDirectory scratch;
    LocalStrategyTestScene scene;
    add_local_strategy_test_meshes( scene );
    scene.search();
    ASSERT_EQ( scene.groups.size(), 1 );
    const auto result = scene.run( 0 );
    EXPECT_EQ( result.status, quarn::LocalStrategyStatus::resolved );
    EXPECT_TRUE( result.failed_polygons.empty() );
    EXPECT_TRUE( result.failed_edges.empty() );
    EXPECT_TRUE( result.failed_points.empty() );
    expect_local_strategy_entries( scene, result );
    const auto& pieces1 = result.surfaces.at( scene.surface( 0 ) );
    const auto& pieces2 = result.surfaces.at( scene.surface( 1 ) );
    ASSERT_EQ( pieces1.size(), 1 );
    ASSERT_EQ( pieces2.size(), 1 );
    EXPECT_TRUE( result.surfaces.at( scene.surface( 2 ) ).empty() );
    for ( const auto& curve : result.curves )
    {
        EXPECT_EQ( curve.second.mesh->nb_edges(), 0 );
    }
    for ( const auto* pieces : { &pieces1, &pieces2 } )
    {
        EXPECT_NEAR( local_strategy_test_area( *pieces->at( 0 ).mesh ), 2, 1e-9 );
    }
    const auto origins1 = local_strategy_test_origins( pieces1.at( 0 ) );
    index_t nb_shared{ 0 };
    for ( const auto origin : local_strategy_test_origins( pieces2.at( 0 ) ) )
    {
        nb_shared += origins1.count( origin );
    }
    EXPECT_GE( nb_shared, 2 );
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( LocalStrategy, PointOfAPointSetBecomesAVertexOfThePiece )
{
    LocalStrategyTestScene scene;
    add_local_strategy_test_meshes( scene );
    scene.modeler.add_point_set( *qet::make_point_set( { { 1, 0.5, 0 } } ) );
    scene.search();
    ASSERT_EQ( scene.groups.size(), 1 );
    const auto result = scene.run( 0 );
    EXPECT_EQ( result.status, quarn::LocalStrategyStatus::resolved );
    const auto& piece = result.surfaces.at( scene.surface( 0 ) ).at( 0 );
    const quarn::MeshVertex point{ scene.modeler.impl().point_sets[1]->id(), 0 };
    bool found{ false };
    for ( index_t v = 0; v < piece.mesh->nb_vertices(); v++ )
    {
        for ( const auto& component : piece.component_vertices->value( v ) )
        {
            if ( component == point )
            {
                found = true;
                EXPECT_TRUE( piece.mesh->point( v ).inexact_equal(
                  quarn::Point< 3 >{ { 1, 0.5, 0 } } ) );
            }
        }
    }
    EXPECT_TRUE( found );
}

TEST( LocalStrategy, FailuresSetTheStatus )
{
    struct Case
    {
        const char* name;
        /// The second surface (or the first with `folded`) is refused.
        bool refuse_second;
        /// One surface folding onto itself instead of S1 and S2.
        bool folded;
        /// S2's piece is dropped after the extraction.
        bool drop_piece;
        /// The improvement stage raises.
        bool improvement_raises;
        /// A corner of S1's piece is pulled towards the piece's inside
        /// after the extraction: the piece no longer covers its polygon.
        bool piece_shrunk;
        quarn::LocalStrategyStatus status;
    };
    const std::vector< Case > cases{
        { "second surface refused", true, false, false, false, false,
          quarn::LocalStrategyStatus::partial },
        { "one surface refused", true, true, false, false, false,
          quarn::LocalStrategyStatus::unresolved },
        { "polygon without piece", false, false, true, false, false,
          quarn::LocalStrategyStatus::partial },
        { "improvement raises", false, false, false, true, false,
          quarn::LocalStrategyStatus::unresolved },
        { "piece not covering its polygon", false, false, false, false, true,
          quarn::LocalStrategyStatus::unresolved },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        LocalStrategyTestScene scene;
        if ( test.folded )
        {
            scene.modeler.add_triangulated_surface( *qet::make_surface(
              { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 }, { 0.5, -0.5, -1 },
                { 0.5, -0.5, 1 }, { 0.5, 1.5, 0 } },
              { { 0, 1, 2 }, { 3, 4, 5 } } ) );
        }
        else
        {
            add_local_strategy_test_meshes( scene );
        }
        auto& hooks = scene.modeler.impl().hooks;
        const auto refused = scene.surface( test.folded ? 0 : 1 );
        if ( test.refuse_second )
        {
            hooks.before_surface_insertion =
              [refused]( const quarn::TriangulatedSurface< 3 >& surface,
                         absl::Span< const index_t > polygons ) {
                  if ( surface.id() == refused )
                  {
                      throw quarn::internal::BackgroundInsertionException(
                        "insert_surface", "polygons",
                        { polygons.begin(), polygons.end() } );
                  }
              };
        }
        if ( test.drop_piece )
        {
            hooks.after_extraction =
              [refused]( quarn::internal::MeshesExtracterfromBackgroundSolid& extracter ) {
                  extracter.surfaces().at( refused ).clear();
              };
        }
        if ( test.improvement_raises )
        {
            hooks.after_extraction =
              []( quarn::internal::MeshesExtracterfromBackgroundSolid& ) {
                  throw quarn::KernovaException( "improvement failed" );
              };
        }
        if ( test.piece_shrunk )
        {
            hooks.after_extraction =
              [first = scene.surface( 0 )](
                quarn::internal::MeshesExtracterfromBackgroundSolid& extracter ) {
                  // S1's corner (0, 0, 0) moves to (0.2, 0.2, 0).
                  auto& piece = extracter.surfaces().at( first ).at( 0 );
                  for ( index_t v = 0; v < piece.mesh->nb_vertices(); v++ )
                  {
                      if ( piece.mesh->point( v ).inexact_equal(
                             quarn::Point< 3 >{ { 0, 0, 0 } } ) )
                      {
                          piece.builder->set_point(
                            v, quarn::Point< 3 >{ { 0.2, 0.2, 0 } } );
                      }
                  }
              };
        }
        scene.search();
        ASSERT_EQ( scene.groups.size(), 1 );
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        const auto result = scene.run( 0 );
        EXPECT_EQ( result.status, test.status );
        expect_local_strategy_entries( scene, result );
        EXPECT_TRUE( result.failed_edges.empty() );
        EXPECT_EQ( log.contains( "improvement failed" ), test.improvement_raises );
        EXPECT_EQ( log.contains( "The piece of polygon 0 of surface " ), test.piece_shrunk );
        if ( test.improvement_raises || test.piece_shrunk )
        {
            EXPECT_EQ( result.failed_polygons,
                       scene.map->get_connected_component_elements( scene.groups[0] )
                         .polygons );
            for ( const auto& entry : result.surfaces )
            {
                EXPECT_TRUE( entry.second.empty() );
            }
            continue;
        }
        ASSERT_EQ( result.failed_polygons.size(), 1 );
        auto failed = result.failed_polygons.at( refused );
        std::sort( failed.begin(), failed.end() );
        const std::vector< index_t > expected =
          test.folded ? std::vector< index_t >{ 0, 1 } : std::vector< index_t >{ 0 };
        EXPECT_EQ( failed, expected );
    }
}
