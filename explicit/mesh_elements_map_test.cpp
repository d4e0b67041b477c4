/*
 * Checks the element-to-node map on one small set of meshes: pairs are stored once, node lists are
 * turned back into element lists by type, and elements outside the meshes are refused. Each test
 * initialises the library, builds the meshes, then builds the map from them. The expected values
 * rely on nodes being numbered from 0 in the order in which elements are first added.
 */
#include <explicit/explicit_brep_library.h>
#include <explicit/mesh_elements_map.h>
#include <explicit/meshes.h>
#include <explicit/testing/explicit_meshes.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/helpers/mesh_invariants.h>

namespace
{
    quarn::ComponentMeshElement map_test_element( const char* type,
                                                  const quarn::uuid& id,
                                                  quarn::index_t element )
    {
        return { quarn::ComponentID{ quarn::ComponentType{ std::string{ type } },
                                     id },
                 element };
    }

    /// A surface of two triangles, a curve of two edges and two points.
    struct MapTestMeshes
    {
        // The surface has polygons 0 and 1, the curve edges 0 and 1, and the point set vertices 0
        // and 1, so index 2 is the first one out of range for each.
        MapTestMeshes()
          : surface( quarn::explicit_testing::make_surface(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
              { { 0, 1, 2 }, { 0, 2, 3 } } ) ),
            curve( quarn::explicit_testing::make_curve(
              { { 0, 0, 1 }, { 1, 0, 1 }, { 2, 0, 1 } }, { { 0, 1 }, { 1, 2 } } ) ),
            points( quarn::explicit_testing::make_point_set(
              { { 0, 0, 2 }, { 1, 0, 2 } } ) )
        {
            meshes.surfaces.emplace_back( *surface );
            meshes.curves.emplace_back( *curve );
            meshes.point_sets.emplace_back( *points );
        }

        // The meshes are declared before the record that refers to them, so they are built first
        // and destroyed last.
        std::unique_ptr< quarn::TriangulatedSurface< 3 > > surface;
        std::unique_ptr< quarn::EdgedCurve< 3 > > curve;
        std::unique_ptr< quarn::PointSet< 3 > > points;
        quarn::Meshes meshes;
    };
} // namespace

TEST( MeshElementsMap, keeps_one_edge_per_pair_in_its_vertex_order )
{
    quarn::ExplicitBRepLibrary::initialize();
    const MapTestMeshes inputs;
    quarn::MeshElementsMap map{ inputs.meshes };
    EXPECT_FALSE( map.contains_elements() );
    const auto polygon = map_test_element( "Surface", inputs.surface->id(), 1 );
    const auto edge = map_test_element( "Line", inputs.curve->id(), 0 );
    map.add_pair( polygon, edge );
    map.add_pair( polygon, edge );
    // The reversed pair must find the existing edge too, whichever element comes first.
    map.add_pair( edge, polygon );
    EXPECT_TRUE( map.contains_elements() );
    ASSERT_EQ( map.nb_pairs(), 1 );
    // The first call created the polygon's node 0 before the edge's node 1, which fixes the order
    // of the pair.
    EXPECT_EQ( map.pair( 0 ), std::make_pair( polygon, edge ) );
    EXPECT_EQ( map.graph().nb_vertices(), 2 );
    EXPECT_TRUE( quarn::detail::check_mesh_invariants( map.graph() ) );
    // Polygon 0 was never added and keeps NO_ID, while polygon 1 holds node 0.
    EXPECT_EQ( map.surface_polygons().at( inputs.surface->id() ),
               ( std::vector< quarn::index_t >{ quarn::NO_ID, 0 } ) );
    EXPECT_EQ( map.curve_edges().at( inputs.curve->id() ),
               ( std::vector< quarn::index_t >{ 1, quarn::NO_ID } ) );
    EXPECT_EQ( map.point_set_points().at( inputs.points->id() ),
               ( std::vector< quarn::index_t >{ quarn::NO_ID, quarn::NO_ID } ) );
    EXPECT_EQ( &map.element_maps().polygons, &map.surface_polygons() );
}

TEST( MeshElementsMap, lists_the_elements_of_nodes_by_type )
{
    quarn::ExplicitBRepLibrary::initialize();
    const MapTestMeshes inputs;
    quarn::MeshElementsMap map{ inputs.meshes };
    // A braced list is evaluated from left to right, so these calls number the nodes 0 to 4 in the
    // order written.
    const std::vector< quarn::index_t > nodes{
        map.find_or_create_graph_vertex(
          map_test_element( "Line", inputs.curve->id(), 1 ) ),
        map.find_or_create_graph_vertex(
          map_test_element( "undefined", inputs.points->id(), 1 ) ),
        map.add_isolated_graph_node(
          map_test_element( "Corner", inputs.points->id(), 0 ) ),
        map.find_or_create_graph_vertex(
          map_test_element( "Surface", inputs.surface->id(), 1 ) ),
        map.find_or_create_graph_vertex(
          map_test_element( "Surface", inputs.surface->id(), 0 ) ),
    };
    EXPECT_EQ( nodes, ( std::vector< quarn::index_t >{ 0, 1, 2, 3, 4 } ) );
    // Asking again for polygon 1 returns its node 3 instead of creating a node 5.
    EXPECT_EQ( map.find_or_create_graph_vertex(
                 map_test_element( "Surface", inputs.surface->id(), 1 ) ),
               3 );
    const auto lists = map.get_connected_component_elements( nodes );
    // Polygon 1 precedes polygon 0 because its node comes first in the list, so the result is not
    // sorted by index.
    EXPECT_EQ( lists.polygons.at( inputs.surface->id() ),
               ( std::vector< quarn::index_t >{ 1, 0 } ) );
    EXPECT_EQ( lists.edges.at( inputs.curve->id() ),
               ( std::vector< quarn::index_t >{ 1 } ) );
    // Only the "Corner" vertex 0 is listed. Vertex 1 was added as "undefined", which gives it a
    // node but no place in the lists.
    EXPECT_EQ( lists.points.at( inputs.points->id() ),
               ( std::vector< quarn::index_t >{ 0 } ) );
    // Two polygons, one edge and one point make 4, one less than the five nodes.
    EXPECT_EQ( lists.nb_elements(), 4 );
    EXPECT_EQ( map.nb_pairs(), 0 );
}

TEST( MeshElementsMap, refuses_elements_outside_its_meshes )
{
    quarn::ExplicitBRepLibrary::initialize();
    const MapTestMeshes inputs;
    quarn::MeshElementsMap map{ inputs.meshes };
    const auto inside = map_test_element( "Line", inputs.curve->id(), 0 );
    // In turn: an index equal to the polygon count, a surface uuid looked up among the curves, a
    // uuid that belongs to no mesh, and NO_ID as an index.
    for ( const auto& outside :
          { map_test_element( "Surface", inputs.surface->id(), 2 ),
            map_test_element( "Line", inputs.surface->id(), 0 ),
            map_test_element( "Corner", quarn::uuid{}, 0 ),
            map_test_element( "Corner", inputs.points->id(), quarn::NO_ID ) } )
    {
        EXPECT_THROW( map.find_or_create_graph_vertex( outside ),
                      quarn::KernovaException );
        // The valid element comes first, so the refusal has to come from the check of the second
        // one.
        EXPECT_THROW( map.add_pair( inside, outside ), quarn::KernovaException );
    }
    EXPECT_EQ( map.nb_pairs(), 0 );
}
