/*
 * Checks the two topology tests on small hand-made input: vertex lists that differ in order,
 * length and vertex index, and flat surfaces of three or four triangles. The expected answers
 * follow from the vertex indices of the triangles, so the positions given by the mesh helper play
 * no part in them.
 */
#include <common/modifier/collapse_topology.h>
#include <gtest/gtest.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <vector>

namespace
{
    using namespace quarn;

    // Points zigzag in the plane z = 0, vertex 3 landing on (3, 1, 0), so triangles may overlap;
    // only their connectivity counts here.
    std::unique_ptr< TriangulatedSurface< 3 > > surface(
      index_t nb_vertices,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        KernovaMeshLibrary::initialize();
        auto mesh = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        for ( index_t v = 0; v < nb_vertices; v++ )
        {
            builder->create_point( Point< 3 >{ { static_cast< double >( v ),
                                                 static_cast< double >( v % 2 ),
                                                 0 } } );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        // Comes after the last triangle, so that inner edges are paired and the remaining ones
        // count as border.
        builder->compute_polygon_adjacencies();
        return mesh;
    }
} // namespace

TEST( CollapseTopology, ComponentMeshVertexInclusion )
{
    const ComponentType line_type{ std::string{ "Line" } };
    const ComponentType surface_type{ std::string{ "Surface" } };
    // The expectations rely on these default-built uuids differing from one another.
    const uuid line;
    const uuid other_line;
    const uuid surface_a;
    const uuid surface_b;
    const std::vector< ComponentMeshVertex > on_line{
        { { line_type, line }, 3 },
        { { surface_type, surface_a }, 7 },
        { { surface_type, surface_b }, 1 }
    };
    const std::vector< ComponentMeshVertex > corner_like{
        { { surface_type, surface_b }, 0 },
        { { line_type, other_line }, 0 },
        { { surface_type, surface_a }, 2 },
        { { line_type, line }, 0 }
    };
    const std::vector< ComponentMeshVertex > duplicated{
        { { surface_type, surface_a }, 4 }, { { surface_type, surface_a }, 5 }
    };
    const std::vector< ComponentMeshVertex > none;
    EXPECT_TRUE( are_component_mesh_vertices_included( { none, on_line } ) );
    EXPECT_FALSE( are_component_mesh_vertices_included( { on_line, none } ) );
    EXPECT_TRUE(
      are_component_mesh_vertices_included( { on_line, corner_like } ) );
    // One missing uuid is enough: other_line has no match in on_line.
    EXPECT_FALSE(
      are_component_mesh_vertices_included( { corner_like, on_line } ) );
    // Both checked vertices match the single vertex of surface_a, so the list lengths need not
    // agree.
    EXPECT_TRUE(
      are_component_mesh_vertices_included( { duplicated, on_line } ) );
}

TEST( CollapseTopology, PolygonEdgeCollapseBlocked )
{
    // Triangle 0-1-2 split into a fan around 3: the border edge 0-1 has two
    // common neighbours (2 and 3).
    const auto fan = surface( 4, { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } } );
    EXPECT_TRUE( is_polygon_edge_collapse_blocked_3d( *fan, { 0, 0 } ) );
    // Edge 1 of triangle 0 is 1-3. Its ends share 0 and 2, the two neighbours an inner edge may
    // have.
    EXPECT_FALSE( is_polygon_edge_collapse_blocked_3d( *fan, { 0, 1 } ) );

    // A strip: the inner edge 2-3 joins border vertices whose opposite
    // vertices (1 and 4) lie in two triangles each.
    const auto strip =
      surface( 6, { { 0, 1, 2 }, { 1, 3, 2 }, { 2, 3, 4 }, { 3, 5, 4 } } );
    EXPECT_TRUE( is_polygon_edge_collapse_blocked_3d( *strip, { 2, 0 } ) );
    // The inner edge 1-2: the opposite vertex 0 lies in one triangle only.
    EXPECT_FALSE( is_polygon_edge_collapse_blocked_3d( *strip, { 0, 1 } ) );
}
