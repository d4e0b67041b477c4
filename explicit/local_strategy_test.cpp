/*
 * Tests the remodelling of one group of crossing mesh elements, and the insertion of sheets into a
 * background solid that it relies on. Most tests fill a scene's modeller with small meshes, search
 * it for crossings, run the strategy on a group and check the pieces, failed elements, status and
 * warnings handed back. Failures and counts come from hooks on the modeller, called before a
 * surface is inserted and after pieces are extracted. Meshes must be added before the search and
 * the search must precede a run, since a run reads the map and groups the search stored. One test
 * skips the modeller and drives the inserter directly.
 */
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/local_strategy_task.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/build_solid.h>
#include <explicit/intersection_search.h>
#include <explicit/meshes_extracterfrom_background_solid.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/random_scene.h>
#include <explicit/testing/scene_outcome.h>
#include <explicit/testing/scratch_directory.h>
#include <background/solid/background_solid_inserter.h>
#include <background/solid/testing/inserter_fixture.h>
#include <common/metric/grid_metric.h>
#include <common/metric/modeler_metric.h>
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/helpers/detail/graph_identifier.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/spatial/grid.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace
{
    using quarn::index_t;
    namespace qet = quarn::explicit_testing;

    /// A modeller holding the given meshes, with the groups of its first
    /// search.
    struct LocalStrategyTestScene
    {
        // The modeller member is already constructed when this body runs, so the library is
        // initialised after it but before a mesh can be added.
        LocalStrategyTestScene()
        {
            quarn::ExplicitBRepLibrary::initialize();
        }

        // Rebuilds the map and the groups from the meshes stored at this moment. A mesh added
        // afterwards is in neither, so call this again after adding one.
        void search()
        {
            auto result = quarn::detail::search_crossing_elements(
              modeler.impl().meshes() );
            // The map is stored before the identifier is made, because the identifier works on the
            // graph of the stored map and the groups are numbered from it.
            map = std::make_unique< quarn::MeshElementsMap >( std::move( result.map ) );
            quarn::detail::GraphIdentifier identifier{ map->graph() };
            identifier.identify_vertices();
            groups = identifier.identified_connected_vertices();
        }

        // Needs an earlier search(), as it dereferences the map, which is null until then. The
        // group is an index into `groups`.
        quarn::LocalStrategyResult run( index_t group ) const
        {
            return quarn::detail::run_local_strategy( modeler.impl(), groups, group,
                                                      *map );
        }

        // The index is the storage position, which the tests take to be the order of addition. The
        // reference belongs to the stored surface, so it lasts no longer than that surface.
        const quarn::uuid& surface( index_t s ) const
        {
            return modeler.impl().surfaces[s]->id();
        }

        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
        std::unique_ptr< quarn::MeshElementsMap > map;
        // One entry per connected component of the map's graph, holding that component's graph
        // vertices. The position here is the number that warnings print, as in "Group 0".
        std::vector< std::vector< index_t > > groups;
    };

    // Sums the triangle areas, giving 0 for a mesh without polygons. Overlapping triangles would
    // count twice, so comparing with the input area catches both gaps and doubled parts.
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
        // Walks the stored meshes rather than the result, so that an entry missing for an
        // untouched mesh is noticed. A failed ASSERT leaves this helper only; the calling test
        // goes on.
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
        // The order fixes the indices the tests use: surface 0 is S1, 1 is S2 and 2 the far
        // triangle, while point set 0 is the far point. Inserting a mesh earlier in this list
        // would shift them.
        scene.modeler.add_triangulated_surface( *qet::crossing_surface_s1() );
        scene.modeler.add_triangulated_surface( *qet::crossing_surface_s2() );
        scene.modeler.add_triangulated_surface( *qet::make_surface(
          { { 10, 10, 10 }, { 11, 10, 10 }, { 10, 11, 10 } }, { { 0, 1, 2 } } ) );
        scene.modeler.add_curve(
          *qet::make_curve( { { 20, 0, 0 }, { 21, 0, 0 } }, { { 0, 1 } } ) );
        scene.modeler.add_point_set( *qet::make_point_set( { { 30, 0, 0 } } ) );
    }

    // Gathers the distinct origin values of a piece's vertices. Being a set, it lets a caller
    // count a value shared by two pieces once, however many vertices carry it.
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
    // Declared before the scene so that it is in place for the whole run; the last check of the
    // test is that nothing was left in it.
    const qet::ScratchDirectory scratch;
    LocalStrategyTestScene scene;
    add_local_strategy_test_meshes( scene );
    scene.search();
    // The far surface, curve and point set cross nothing and so add no group. This is an ASSERT
    // because the run below indexes group 0.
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
    // The far surface is outside the group: it still has its entry, but without a piece.
    EXPECT_TRUE( result.surfaces.at( scene.surface( 2 ) ).empty() );
    for ( const auto& curve : result.curves )
    {
        EXPECT_EQ( curve.second.mesh->nb_edges(), 0 );
    }
    for ( const auto* pieces : { &pieces1, &pieces2 } )
    {
        // Cutting a triangle along the crossing must neither lose nor repeat area, so the
        // triangles of each piece still add up to the input's 2.
        EXPECT_NEAR( local_strategy_test_area( *pieces->at( 0 ).mesh ), 2, 1e-9 );
    }
    const auto origins1 = local_strategy_test_origins( pieces1.at( 0 ) );
    index_t nb_shared{ 0 };
    for ( const auto origin : local_strategy_test_origins( pieces2.at( 0 ) ) )
    {
        nb_shared += origins1.count( origin );
    }
    // The triangles cross along a segment, whose two ends at least must be the same background
    // vertices in both pieces. Fewer would mean the pieces do not join along the crossing.
    EXPECT_GE( nb_shared, 2 );
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( LocalStrategy, PointOfAPointSetBecomesAVertexOfThePiece )
{
    LocalStrategyTestScene scene;
    add_local_strategy_test_meshes( scene );
    scene.modeler.add_point_set( *qet::make_point_set( { { 1, 0.5, 0 } } ) );
    scene.search();
    // Still one group: the added point lies on S1 and makes no group of its own.
    ASSERT_EQ( scene.groups.size(), 1 );
    const auto result = scene.run( 0 );
    EXPECT_EQ( result.status, quarn::LocalStrategyStatus::resolved );
    const auto& piece = result.surfaces.at( scene.surface( 0 ) ).at( 0 );
    // Point set 0 is the far point from the shared setup, so the one added in this test is number
    // 1, and its single vertex is 0.
    const quarn::MeshVertex point{ scene.modeler.impl().point_sets[1]->id(), 0 };
    bool found{ false };
    for ( index_t v = 0; v < piece.mesh->nb_vertices(); v++ )
    {
        // A piece vertex can stand for several input vertices, so the whole list is searched. The
        // position is checked too, as a link kept on a displaced vertex would not be enough.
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

// Each row provokes one failure in a fresh scene through the hooks, then checks the status, the
// warning and the polygons reported as failed.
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
        /// The warning naming the group's reason.
        const char* logged;
    };
    // The status follows what survives. Losing S2 alone leaves S1's polygon inserted, hence
    // partial; refusing both polygons of the folded surface leaves nothing, hence unresolved. A
    // failure of the improvement or of the coverage check gives up the whole group, whatever had
    // been inserted.
    const std::vector< Case > cases{
        { "second surface refused", true, false, false, false, false,
          quarn::LocalStrategyStatus::partial,
          "Group 0 left unresolved: no room for it (1 of 2 elements failed)" },
        { "one surface refused", true, true, false, false, false,
          quarn::LocalStrategyStatus::unresolved,
          "Group 0 left unresolved: no room for it (2 of 2 elements failed)" },
        { "polygon without piece", false, false, true, false, false,
          quarn::LocalStrategyStatus::partial,
          ") has no piece (1 of 2 elements failed)" },
        { "improvement raises", false, false, false, true, false,
          quarn::LocalStrategyStatus::unresolved,
          "Group 0 left unresolved: improvement failed" },
        { "piece not covering its polygon", false, false, false, false, true,
          quarn::LocalStrategyStatus::unresolved,
          "Group 0 left unresolved: [BRepExplicitModeler::build] The piece of polygon 0" },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        // Hooks stay installed on the modeller, so a scene shared between rows would carry one
        // row's failure into the next.
        LocalStrategyTestScene scene;
        if ( test.folded )
        {
            // The first triangle lies in z = 0 and the second in x = 0.5. The second meets z = 0
            // from y = -0.5 to 1.5, so they cross from (0.5, 0, 0) to (0.5, 1.5, 0) without
            // sharing a vertex.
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
        // The folded scene holds a single surface, so index 1 would not exist there. The hooks
        // capture this id by value.
        const auto refused = scene.surface( test.folded ? 0 : 1 );
        if ( test.refuse_second )
        {
            hooks.before_surface_insertion =
              [refused]( const quarn::TriangulatedSurface< 3 >& surface,
                         absl::Span< const index_t > polygons ) {
                  if ( surface.id() == refused )
                  {
                      // The exception lists the polygons that were to be inserted, and these come
                      // back as failed: {0} for S2, {0, 1} for the folded surface.
                      throw quarn::internal::BackgroundInsertionException(
                        "insert_surface", "polygons",
                        { polygons.begin(), polygons.end() }, "no room for it" );
                  }
              };
        }
        if ( test.drop_piece )
        {
            hooks.after_extraction =
              [refused]( quarn::internal::MeshesExtracterfromBackgroundSolid& extracter ) {
                  // Clears the pieces but keeps the surface's entry, which the entry check below
                  // still requires.
                  extracter.surfaces().at( refused ).clear();
              };
        }
        if ( test.improvement_raises )
        {
            hooks.after_extraction =
              []( quarn::internal::MeshesExtracterfromBackgroundSolid& ) {
                  // Unlike the insertion exception, this one names no elements, so the failure
                  // cannot be pinned on some polygons and falls on the whole group.
                  throw quarn::KernovaException( "improvement failed" );
              };
        }
        if ( test.piece_shrunk )
        {
            hooks.after_extraction =
              [first = scene.surface( 0 )](
                quarn::internal::MeshesExtracterfromBackgroundSolid& extracter ) {
                  // S1's corner (0, 0, 0) moves to (0.2, 0.2, 0), standing
                  // for no input vertex (one standing for an input vertex
                  // is put back at it).
                  auto& piece = extracter.surfaces().at( first ).at( 0 );
                  for ( index_t v = 0; v < piece.mesh->nb_vertices(); v++ )
                  {
                      if ( piece.mesh->point( v ).inexact_equal(
                             quarn::Point< 3 >{ { 0, 0, 0 } } ) )
                      {
                          piece.builder->set_point(
                            v, quarn::Point< 3 >{ { 0.2, 0.2, 0 } } );
                          piece.component_vertices->set_value( v, {} );
                      }
                  }
              };
        }
        scene.search();
        ASSERT_EQ( scene.groups.size(), 1 );
        // Capturing starts after the search, so the warnings examined below are those of the run.
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        const auto result = scene.run( 0 );
        EXPECT_EQ( result.status, test.status );
        expect_local_strategy_entries( scene, result );
        EXPECT_TRUE( result.failed_edges.empty() );
        // Comparing with the flag also proves the message absent from the rows that do not provoke
        // it.
        EXPECT_EQ( log.contains( "improvement failed" ), test.improvement_raises );
        EXPECT_EQ( log.contains( "The piece of polygon 0 of surface " ), test.piece_shrunk );
        // The difference and what S1's perimeter allows, beside the areas.
        EXPECT_EQ( log.contains( " instead of 2 (" ) &&
                     log.contains( " off, 6.82843e-06 allowed)" ),
                   test.piece_shrunk );
        EXPECT_TRUE( log.contains( test.logged ) );
        if ( test.improvement_raises || test.piece_shrunk )
        {
            // When the whole group is given up, its listed polygons are all reported as failed and
            // no surface keeps a piece, not even one whose insertion had succeeded.
            EXPECT_EQ( result.failed_polygons,
                       scene.map->get_connected_component_elements( scene.groups[0] )
                         .polygons );
            for ( const auto& entry : result.surfaces )
            {
                EXPECT_TRUE( entry.second.empty() );
            }
            // The checks below expect a single failed surface, whereas here both S1 and S2 have
            // failed.
            continue;
        }
        ASSERT_EQ( result.failed_polygons.size(), 1 );
        auto failed = result.failed_polygons.at( refused );
        // Sorted because the order in which failed polygons are reported is not part of what is
        // tested.
        std::sort( failed.begin(), failed.end() );
        const std::vector< index_t > expected =
          test.folded ? std::vector< index_t >{ 0, 1 } : std::vector< index_t >{ 0 };
        EXPECT_EQ( failed, expected );
    }
}

// The same failure is raised for every row and only the arguments of the run change, so the
// warnings differ just in how they name the try.
TEST( LocalStrategy, TheWarningNamesTheKindOfTry )
{
    struct Case
    {
        double spacing_factor;
        bool reversed_order;
        bool taken_in;
        quarn::internal::StepRepair step_repair;
        const char* logged;
    };
    // A retry variant after a grown try takes in what that try took in: it
    // is still a retry on another background.
    using Repair = quarn::internal::StepRepair;
    // A spacing factor other than 1 or a reversed order makes a plain retry, even with elements
    // taken in. With neither, taken-in elements make it a grown retry, and the tenth repair has
    // its own wording. The text up to the colon is matched, so "unresolved:" cannot be found in a
    // retry's message.
    const std::vector< Case > cases{
        { 1, false, false, Repair::alone, "Group 0 left unresolved: improvement failed" },
        { 1, false, false, Repair::alone_at_a_tenth,
          "Group 0 left unresolved on its try again at a tenth: improvement failed" },
        { 1, false, true, Repair::around_each_edit,
          "Group 0 left unresolved on its grown retry: improvement failed" },
        { 0.5, false, true, Repair::around_each_edit,
          "Group 0 left unresolved on its retry: improvement failed" },
        { 1, true, true, Repair::around_each_edit,
          "Group 0 left unresolved on its retry: improvement failed" },
        { 2, false, false, Repair::around_each_edit,
          "Group 0 left unresolved on its retry: improvement failed" },
    };
    LocalStrategyTestScene scene;
    add_local_strategy_test_meshes( scene );
    scene.modeler.impl().hooks.after_extraction =
      []( quarn::internal::MeshesExtracterfromBackgroundSolid& ) {
          throw quarn::KernovaException( "improvement failed" );
      };
    scene.search();
    ASSERT_EQ( scene.groups.size(), 1 );
    // An empty list: passing its address rather than null is what marks the try as grown, without
    // adding any element to the group.
    const quarn::MeshElementLists nothing;
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.logged );
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        const auto result = quarn::detail::run_local_strategy(
          scene.modeler.impl(), scene.groups, 0, *scene.map, nullptr, test.spacing_factor,
          test.taken_in ? &nothing : nullptr, test.reversed_order, test.step_repair );
        EXPECT_EQ( result.status, quarn::LocalStrategyStatus::unresolved );
        EXPECT_TRUE( log.contains( test.logged ) );
    }
}

// Four sheets of a random scene's group, inserted as the local strategy does
// into the background solid of their metric. As drawn, the last sheet's
// triangle cannot be inserted: its cut fails on edges it cannot split, then
// again after the repair, making as many vertices or more, which ends the
// triangle's visit instead of a new repair; the insertion reports it, the
// solid sound. Moved by less than 1e-6, its cut's front met a triangle whose
// new side passes within 1e-6 of a front vertex, blocked there, and was
// refused again after the repair: the front now closes that triangle, and the
// triangle is inserted (an empty `logged`).
TEST( LocalStrategy, GivesUpATriangleWhoseRepairFails )
{
    // No scene is built in this test, so the library has to be initialised here.
    quarn::ExplicitBRepLibrary::initialize();
    struct Sheet
    {
        qet::Coordinates points;
        std::vector< std::array< index_t, 3 > > triangles;
    };
    // Coordinates are kept to their last digits because a shift below 1e-6 changes the outcome.
    // Point 1 of the first sheet and point 3 of the third are identical, so those sheets touch
    // exactly there.
    const std::vector< Sheet > first_sheets{
        { {
              { 50.465114758342452, 49.063625222987731, 45.268198260525828 },
              { 48.707733044603927, 51.847613225289528, 48.032781442197738 },
              { 47.811775767062088, 49.246069576634731, 46.740426565421735 },
              { 46.054394053323563, 52.030057578936528, 49.505009747093645 },
              { 45.158436775781723, 49.428513930281731, 48.212654870317643 },
              { 49.603690322145766, 54.449156873944325, 49.32513631897374 },
              { 46.950351330865402, 54.631601227591325, 50.797364623869647 },
          },
          { { 0, 1, 2 }, { 2, 1, 3 }, { 2, 3, 4 }, { 1, 5, 6 }, { 1, 6, 3 } } },
        { {
              { 50.567626123926658, 50.660768743615009, 48.892402138480705 },
              { 48.833542785476524, 51.554840206443835, 47.900662516072749 },
              { 49.60061518907257, 50.891332806165906, 45.961251744367345 },
          },
          { { 0, 1, 2 } } },
        { {
              { 49.980908573871552, 54.394771077942899, 49.096717940257385 },
              { 47.486520609359417, 54.954505096651857, 50.741611990754244 },
              { 46.213345080091791, 52.407347243998487, 49.677675492694597 },
              { 48.707733044603927, 51.847613225289528, 48.032781442197738 },
              { 44.940169550824166, 49.860189391345116, 48.61373899463495 },
              { 47.434557515336301, 49.300455372636158, 46.968844944138091 },
              { 52.475296538383688, 53.83503705923394, 47.451823889760526 },
              { 51.202121009116063, 51.28787920658057, 46.387887391700879 },
          },
          { { 0, 1, 2 }, { 3, 4, 5 }, { 6, 3, 7 } } },
    };
    struct Case
    {
        qet::Coordinates last_sheet;
        std::string_view logged;
    };
    // The two last sheets differ by less than 1e-6 in each coordinate; the first corner's x, for
    // instance, moves by about 6.3e-7. The text is looked for in both the exception's reason and
    // the log.
    const std::vector< Case > cases{
        { { { 50.590648937685316, 49.428137159622381, 45.449271798665926 },
            { 47.075887874954191, 54.996110040359838, 50.978442811013586 },
            { 45.283973319870512, 49.793022743050244, 48.393733057461581 } },
          ") is refused again (failed cuts) after a cut that made " },
        { { { 50.590648307849477, 49.428138022704111, 45.449272694127146 },
            { 47.075887844452382, 54.996109681432714, 50.978442119866941 },
            { 45.283973717595892, 49.793021982951331, 48.393733027813411 } },
          "" },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.logged );
        // Copied so that each case adds its own last sheet to the same three.
        auto sheets = first_sheets;
        sheets.push_back( { test.last_sheet, { { 0, 1, 2 } } } );
        std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >
          surfaces;
        // Takes the points of all four sheets, the last included, before it is built, so the solid
        // is sized for the triangle under test as well.
        quarn::internal::ModelerMetric< 3 > metric;
        for ( const auto& sheet : sheets )
        {
            surfaces.push_back(
              qet::make_surface( sheet.points, sheet.triangles ) );
            // Every vertex is first used in storage order, as the strategy
            // adds them.
            for ( const auto& point : sheet.points )
            {
                metric.add_point( quarn::Point< 3 >{ point } );
            }
        }
        const auto& grid_metric = metric.build();
        quarn::test::InserterFixture fixture{ quarn::test::SolidFixture{
          quarn::internal::build_solid(
            metric.grid().grid_bounding_box(), grid_metric ),
          nullptr } };
        // Debug level, so that a refusal logged below warning level is caught too.
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::debug };
        // Stops before the last sheet, which is handled apart: with four sheets, s runs from 0 to
        // 2. Checking for problems after each one shows that a later refusal does not start from a
        // damaged solid.
        for ( std::size_t s = 0; s + 1 < surfaces.size(); s++ )
        {
            SCOPED_TRACE( s );
            EXPECT_NO_THROW( fixture.inserter->insert_surface( *surfaces[s] ) );
            EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
        }
        if ( test.logged.empty() )
        {
            EXPECT_NO_THROW( fixture.inserter->insert_surface( *surfaces.back() ) );
            EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
            continue;
        }
        try
        {
            fixture.inserter->insert_surface( *surfaces.back() );
            // Without this, an insertion that succeeded would skip the catch block and its checks
            // unnoticed.
            ADD_FAILURE() << "the last triangle is inserted";
        }
        catch ( const quarn::internal::BackgroundInsertionException& error )
        {
            EXPECT_EQ( error.remaining_elements, std::vector< index_t >{ 0 } );
            EXPECT_NE( error.reason.find( test.logged ), std::string::npos ) << error.reason;
        }
        // The refused insertion must leave the solid as sound as a successful one.
        EXPECT_EQ( fixture.problems(), std::vector< std::string >{} );
        // The lambda is evaluated only if the expectation fails; it then prints the captured lines
        // about refusals, to show what was logged instead.
        EXPECT_TRUE( log.contains( test.logged ) ) << [&log] {
            std::string refusals;
            for ( const auto& line : log.lines() )
            {
                if ( line.message.find( "refused" ) != std::string::npos )
                {
                    refusals += line.message + "\n";
                }
            }
            return refusals;
        }();
    }
}

TEST( LocalStrategy, PiecesSimplifiedAgainComeFromTheSameBackground )
{
    // Near-parallel stress scene 24062: the pieces of its group, each
    // simplified alone, cross over the band the sheets share and are
    // simplified again, each against the others. The group's elements were
    // inserted into a second background for it, as costly as the first.
    LocalStrategyTestScene scene;
    qet::add_scene_inputs( scene.modeler, qet::make_stress_scene( 24062 ) );
    scene.search();
    // Captured by reference in the hooks, so resetting them before a run restarts the count for
    // that group.
    index_t insertions{ 0 };
    index_t extractions{ 0 };
    auto& hooks = scene.modeler.impl().hooks;
    hooks.before_surface_insertion = [&insertions]( const quarn::TriangulatedSurface< 3 >&,
                                                    absl::Span< const index_t > ) {
        insertions++;
    };
    hooks.after_extraction = [&extractions]( quarn::internal::MeshesExtracterfromBackgroundSolid& ) {
        extractions++;
    };
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    bool simplified_again{ false };
    for ( index_t g = 0; g < scene.groups.size(); g++ )
    {
        insertions = 0;
        extractions = 0;
        const auto result = scene.run( g );
        const auto listed =
          scene.map->get_connected_component_elements( scene.groups[g] ).polygons;
        index_t nb_surfaces{ 0 };
        for ( const auto& entry : listed )
        {
            // A surface listed without polygons has nothing to insert and is not counted.
            nb_surfaces += entry.second.empty() ? 0 : 1;
        }
        SCOPED_TRACE( g );
        // One insertion per listed surface means one background. Filling a second one would double
        // the count, for example 6 insertions for 3 surfaces.
        EXPECT_EQ( insertions, nb_surfaces );
        // A second extraction in the same run is the sign that the pieces were simplified again.
        simplified_again = simplified_again || extractions == 2;
    }
    // At least one group must have taken that path; otherwise the insertion counts above would
    // hold without showing that the background was reused.
    EXPECT_TRUE( simplified_again );
}
