/*
 * Calls several mesh builders with an index that does not exist and compares the whole exception
 * message, including the method name, the element kind and the element count. Small meshes are
 * built first, then a table of calls and expected messages is run in one loop.
 */
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/graph_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/testing/fixtures.h>

namespace quarn
{
    TEST( MeshStorage, MissingElementsAreNamedInTheMessage )
    {
        // The expected messages below rely on this fixture having 4 vertices and 2 polygons.
        auto square = fixtures::square< 2 >();
        auto& surface = *square.builder;
        auto graph = Graph::create();
        auto graph_builder = GraphBuilder::create( *graph );
        graph_builder->create_vertices( 2 );
        auto points = PointSet< 3 >::create();
        auto point_builder = PointSetBuilder< 3 >::create( *points );
        auto solid = TetrahedralSolid< 3 >::create();
        auto solid_builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        solid_builder->create_vertices( 4 );
        solid_builder->create_tetrahedron( { 0, 1, 2, 3 } );

        // The calls are stored and run later, on meshes captured by reference and shared between
        // cases. A failing call must therefore leave the counts alone: if the rejected
        // create_triangle had added its polygon, the next message would report 3 polygons.
        const std::vector< std::pair< std::function< void() >, std::string > >
          cases{
              { [&] {
                   surface.create_triangle( { 0, 1, 9 } );
               },
                "[SurfaceMeshBuilder::create_polygon] Vertex 9 does not "
                "exist (4 vertices)" },
              { [&] {
                   surface.set_polygon_vertex( { 5, 0 }, 0 );
               },
                "[SurfaceMeshBuilder::set_polygon_vertex] Polygon 5 does "
                "not exist (2 polygons)" },
              { [&] { graph_builder->create_edge( 0, 2 ); },
                "[GraphBuilder::create_edge] Vertex 2 does not exist (2 "
                "vertices)" },
              { [&] { point_builder->set_point( 0, Point< 3 >{} ); },
                "[PointSetBuilder::set_point] Vertex 0 does not exist (0 "
                "vertices)" },
              { [&] {
                   // Vertex 4 of 4 is the first invalid index, so this case covers the exact
                   // bound.
                   solid_builder->set_polyhedron_vertex( { 0, 0 }, 4 );
               },
                "[SolidMeshBuilder::set_polyhedron_vertex] Vertex 4 does "
                "not exist (4 vertices)" },
              { [&] {
                   solid_builder->set_polyhedron_adjacent( { 0, 0 }, 3 );
               },
                "[SolidMeshBuilder::set_polyhedron_adjacent] Polyhedron 3 "
                "does not exist (1 polyhedra)" },
          };
        for ( const auto& [call, message] : cases )
        {
            try
            {
                call();
                // ADD_FAILURE records the failure without leaving the test, so the remaining cases
                // still run.
                ADD_FAILURE() << "no exception, expected: " << message;
            }
            catch ( const KernovaException& exception )
            {
                EXPECT_EQ( std::string{ exception.what() }, message );
            }
        }
    }
} // namespace quarn
