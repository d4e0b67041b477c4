/*
 * Merges hand-built group results into a small modeller, one unit square and one segment of length
 * two, and compares the stored meshes with the expected ones. The scene hands out results that
 * already have an entry for each stored mesh; a test fills some entries with pieces or edges and
 * passes the results to the scene's rebuild helper. That helper runs the merge by group index and
 * then requires the stored meshes to keep their invariants. Expectations are read from the stored
 * meshes, from the returned record and from captured debug lines. Stored elements are named by
 * mesh id and index, so ids must come from the scene being rebuilt.
 */
#include <explicit/component_meshes_rebuild.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/model_properties.h>
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <stdexcept>

namespace
{
    using quarn::index_t;
    namespace qet = quarn::explicit_testing;

    /// One extracted vertex: position, background origin, stored vertices.
    struct RebuildTestVertex
    {
        std::array< double, 3 > point;
        // Two pieces of one surface and group that give the same origin to a vertex without a
        // stored counterpart get a single new stored vertex.
        index_t origin;
        // Empty for a vertex known from the background alone, which the rebuild has to create.
        // Entries may name other meshes than the one being rebuilt.
        std::vector< quarn::MeshVertex > components;
    };

    // Builds a piece together with the attributes that the merge reads. The corners in `triangles`
    // are positions in `vertices`, because points are created in list order. The list beside each
    // triangle names the stored polygons it stands for, and these decide what it replaces and
    // which origins it inherits.
    quarn::internal::ExtractedSurfacePiece rebuild_test_piece(
      index_t polygon,
      const std::vector< RebuildTestVertex >& vertices,
      const std::vector< std::pair< std::array< index_t, 3 >,
                                    std::vector< quarn::MeshPolygon > > >& triangles )
    {
        quarn::internal::ExtractedSurfacePiece piece{ polygon };
        for ( const auto& vertex : vertices )
        {
            const auto v = piece.builder->create_point( quarn::Point< 3 >{ vertex.point } );
            piece.vertex_origin->set_value( v, vertex.origin );
            piece.component_vertices->set_value( v, vertex.components );
        }
        for ( const auto& [triangle, facets] : triangles )
        {
            const auto t = piece.builder->create_triangle( triangle );
            piece.component_facets->set_value( t, facets );
        }
        return piece;
    }

    /// A modeller storing the unit square S (polygons (0,1,2) and (0,2,3),
    /// origins [4] and [7]) and the curve C from (0,0,1) to (2,0,1).
    struct RebuildTestScene
    {
        RebuildTestScene()
        {
            quarn::ExplicitBRepLibrary::initialize();
            modeler.add_triangulated_surface( *qet::make_surface(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
              { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            modeler.add_curve(
              *qet::make_curve( { { 0, 0, 1 }, { 2, 0, 1 } }, { { 0, 1 } } ) );
            // Origins that differ from the polygon indices show whether a new polygon inherited
            // its origin or merely took an index: polygon 0 carries 4 and polygon 1 carries 7.
            auto origins = impl().surfaces[0]->polygon_attribute_manager()
                             .find_or_create_attribute< quarn::VariableAttribute,
                                                        quarn::MeshElementOrigins >(
                               quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE, {} );
            origins->set_value( 0, { 4 } );
            origins->set_value( 1, { 7 } );
        }

        quarn::BRepExplicitModeler::Impl& impl() { return modeler.impl(); }
        const quarn::uuid& s() { return impl().surfaces[0]->id(); }
        const quarn::uuid& c() { return impl().curves[0]->id(); }

        /// A result without any extracted element, of the given status.
        quarn::LocalStrategyResult empty_result( quarn::LocalStrategyStatus status )
        {
            // A try_emplace with the key alone default-constructs the entry. Each stored mesh
            // needs one even when nothing was extracted for it, since a missing entry makes the
            // merge throw.
            quarn::LocalStrategyResult result;
            result.status = status;
            for ( const auto& surface : impl().surfaces )
            {
                result.surfaces.try_emplace( surface->id() );
            }
            for ( const auto& curve : impl().curves )
            {
                result.curves.try_emplace( curve->id() );
            }
            return result;
        }

        quarn::detail::ComponentMeshesRebuild rebuild(
          const std::vector< quarn::LocalStrategyResult >& results )
        {
            // The explicit return type matters: without it the lambda would return a copy, and the
            // reference handed on to the merge would refer to a destroyed temporary.
            auto rebuilt = quarn::detail::rebuild_component_meshes(
              impl(), static_cast< index_t >( results.size() ),
              [&results]( index_t g ) -> const quarn::LocalStrategyResult& {
                  return results[g];
              } );
            EXPECT_TRUE( qet::stored_invariant_problems( impl() ).empty() );
            return rebuilt;
        }

        // Lists the origins of the first stored surface in polygon order. The attribute must
        // exist, which the scene's constructor ensures.
        std::vector< std::vector< index_t > > origins()
        {
            const auto& surface = *impl().surfaces[0];
            const auto attribute =
              surface.polygon_attribute_manager().find_attribute< quarn::MeshElementOrigins >(
                quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE );
            std::vector< std::vector< index_t > > lists;
            for ( index_t p = 0; p < surface.nb_polygons(); p++ )
            {
                const auto& list = attribute->value( p );
                lists.emplace_back( list.begin(), list.end() );
            }
            return lists;
        }

        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
    };
} // namespace

TEST( ComponentMeshesRebuild, StatusesCombineInGroupOrder )
{
    using Status = quarn::LocalStrategyStatus;
    // In the mixed case the first group sets 2, the second brings 0, and as the two differ the
    // status becomes 1. With no group the unset value 3 remains.
    const std::vector< std::pair< std::vector< Status >, std::int32_t > > cases{
        { { Status::resolved, Status::resolved, Status::resolved }, 2 },
        { { Status::unresolved, Status::unresolved }, 0 },
        { { Status::resolved, Status::unresolved }, 1 },
        { { Status::partial, Status::partial }, 1 },
        { {}, 3 },
    };
    // Each case gets a fresh scene because a rebuild edits the stored meshes in place.
    for ( const auto& [statuses, expected] : cases )
    {
        RebuildTestScene scene;
        std::vector< quarn::LocalStrategyResult > results;
        for ( const auto status : statuses )
        {
            results.push_back( scene.empty_result( status ) );
        }
        const auto rebuilt = scene.rebuild( results );
        EXPECT_EQ( rebuilt.status, expected );
        // Empty results leave every stored mesh as it was.
        EXPECT_EQ( rebuilt.nb_appended + rebuilt.nb_removed, 0 );
        EXPECT_EQ( scene.impl().surfaces[0]->nb_polygons(), 2 );
        EXPECT_EQ( scene.impl().surfaces[0]->nb_vertices(), 4 );
        EXPECT_EQ( scene.impl().curves[0]->nb_edges(), 1 );
        EXPECT_EQ( scene.origins(), ( std::vector< std::vector< index_t > >{ { 4 }, { 7 } } ) );
    }
}

TEST( ComponentMeshesRebuild, PiecesReplaceTheirPolygonsSharingVertices )
{
    RebuildTestScene scene;
    auto result = scene.empty_result( quarn::LocalStrategyStatus::resolved );
    const auto s = scene.s();
    // Both pieces receive all five vertices. Corner 2 names a vertex of the curve before that of
    // the square, so the merge has to pick the entry of the mesh it rebuilds and not simply the
    // first one.
    const std::vector< RebuildTestVertex > corners{
        { { 0, 0, 0 }, 10, { { s, 0 } } },
        { { 1, 0, 0 }, 11, { { s, 1 } } },
        { { 1, 1, 0 }, 12, { { scene.c(), 0 }, { s, 2 } } },
        { { 0, 1, 0 }, 13, { { s, 3 } } },
        // On the diagonal, from the background only: shared by both pieces.
        { { 0.5, 0.5, 0 }, 100, {} },
    };
    auto& pieces = result.surfaces.at( s );
    // The first triangle names both stored polygons, so it counts as a replacement of polygon 1 as
    // well and inherits both origins, 4 and 7.
    pieces.emplace( 0, rebuild_test_piece(
                         0, corners,
                         { { { 0, 1, 4 }, { { s, 0 }, { s, 1 } } },
                           { { 1, 2, 4 }, { { s, 0 } } } } ) );
    // The last triangle also names an element of the curve, which must leave its origins at 7
    // alone.
    pieces.emplace( 1, rebuild_test_piece(
                         1, corners,
                         { { { 0, 4, 3 }, { { s, 1 } } },
                           { { 4, 2, 3 }, { { s, 1 }, { scene.c(), 0 } } } } ) );
    std::vector< quarn::LocalStrategyResult > results;
    results.push_back( std::move( result ) );
    const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::debug };
    const auto rebuilt = scene.rebuild( results );
    EXPECT_EQ( rebuilt.status, 2 );
    // The logged count keeps repeats: the first piece names polygons 0, 1 and 0, the second names
    // 1 and 1, which makes five entries for two removed polygons.
    EXPECT_EQ( log.count( "triangles_to_remove.size() = 5" ), 1 );
    const auto& surface = *scene.impl().surfaces[0];
    // The four stored corners are reused and the diagonal vertex is created once for both pieces,
    // hence 4 + 1 vertices. Two polygons plus four appended minus two removed leave four.
    EXPECT_EQ( surface.nb_vertices(), 5 );
    ASSERT_EQ( surface.nb_polygons(), 4 );
    EXPECT_TRUE( surface.point( 4 ).inexact_equal( quarn::Point< 3 >{ { 0.5, 0.5, 0 } } ) );
    EXPECT_EQ( scene.origins(),
               ( std::vector< std::vector< index_t > >{ { 4, 7 }, { 4 }, { 7 }, { 7 } } ) );
    // Both replaced polygons are carried to what replaced them.
    const auto& record = rebuilt.meshes.at( s );
    // The appended polygons first take indices 2 to 5, and removing 0 and 1 shifts them to 0 to 3.
    // Polygon 0 was named by the first two triangles, polygon 1 by the first, third and fourth.
    EXPECT_EQ( record.carry( 0 ), ( absl::InlinedVector< index_t, 2 >{ 0, 1 } ) );
    EXPECT_EQ( record.carry( 1 ), ( absl::InlinedVector< index_t, 2 >{ 0, 2, 3 } ) );
}

TEST( ComponentMeshesRebuild, CurvesAreRebuiltWithoutSharedVertices )
{
    RebuildTestScene scene;
    auto result = scene.empty_result( quarn::LocalStrategyStatus::resolved );
    auto& curve = result.curves.at( scene.c() );
    const auto c = scene.c();
    // The end points reuse stored vertices 0 and 1, while the middle one names none and becomes
    // the third stored vertex.
    const std::vector< std::pair< std::array< double, 3 >, std::vector< quarn::MeshVertex > > > points{
        { { 0, 0, 1 }, { { c, 0 } } }, { { 1, 0, 1 }, {} }, { { 2, 0, 1 }, { { c, 1 } } }
    };
    for ( const auto& [xyz, components] : points )
    {
        const auto v = curve.builder->create_point( quarn::Point< 3 >{ xyz } );
        curve.component_vertices->set_value( v, components );
    }
    for ( index_t e = 0; e < 2; e++ )
    {
        curve.builder->create_edge( e, e + 1 );
        // Both halves name stored edge 0, so the log below counts two entries although a single
        // edge is removed.
        curve.component_edges->set_value( e, { { c, 0 } } );
    }
    std::vector< quarn::LocalStrategyResult > results;
    results.push_back( std::move( result ) );
    const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::debug };
    scene.rebuild( results );
    EXPECT_EQ( log.count( "edges_to_remove.size() = 2" ), 1 );
    const auto& stored = *scene.impl().curves[0];
    EXPECT_EQ( stored.nb_vertices(), 3 );
    ASSERT_EQ( stored.nb_edges(), 2 );
    const auto origins = stored.edge_attribute_manager().find_attribute< quarn::MeshElementOrigins >(
      quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE );
    for ( index_t e = 0; e < 2; e++ )
    {
        EXPECT_EQ( origins->value( e ), quarn::MeshElementOrigins{ 0 } );
        EXPECT_NEAR( stored.edge_length( e ), 1, 1e-12 );
    }
}

TEST( ComponentMeshesRebuild, DegenerateElementsAreRemovedEverywhere )
{
    RebuildTestScene scene;
    // A needle untouched by any group, and an edge of 5e-7.
    scene.modeler.add_triangulated_surface( *qet::make_surface(
      { { 0, 0, 5 }, { 1, 0, 5 }, { 0.5, 1e-7, 5 }, { 0, 1, 5 } },
      { { 0, 1, 2 }, { 0, 1, 3 } } ) );
    scene.modeler.add_curve( *qet::make_curve(
      { { 0, 0, 6 }, { 5e-7, 0, 6 }, { 1, 0, 6 } }, { { 0, 1 }, { 1, 2 } } ) );
    // With no group at all, the removal of degenerate elements still visits each stored mesh. The
    // needle has height 1e-7 over a base of length 1 and the short edge measures 5e-7, both under
    // 1e-6, so two elements go.
    const auto rebuilt = scene.rebuild( {} );
    EXPECT_EQ( rebuilt.status, 3 );
    EXPECT_EQ( rebuilt.nb_removed, 2 );
    const auto& surface = *scene.impl().surfaces[1];
    ASSERT_EQ( surface.nb_polygons(), 1 );
    EXPECT_GT( surface.triangle( 0 ).minimum_height(), 1e-6 );
    const auto& curve = *scene.impl().curves[1];
    ASSERT_EQ( curve.nb_edges(), 1 );
    EXPECT_GT( curve.edge_length( 0 ), 1e-6 );
    // The removed polygon is carried nowhere, the kept one renumbered.
    const auto& record = rebuilt.meshes.at( surface.id() );
    EXPECT_TRUE( record.carry( 0 ).empty() );
    EXPECT_EQ( record.carry( 1 ), ( absl::InlinedVector< index_t, 2 >{ 0 } ) );
}

TEST( ComponentMeshesRebuild, AResultMissingAStoredMeshIsRefused )
{
    RebuildTestScene scene;
    auto result = scene.empty_result( quarn::LocalStrategyStatus::resolved );
    // The surface entry and the status stay in place, so the missing curve entry alone has to
    // cause the exception.
    result.curves.clear();
    std::vector< quarn::LocalStrategyResult > results;
    results.push_back( std::move( result ) );
    EXPECT_THROW( scene.rebuild( results ), std::out_of_range );
}
