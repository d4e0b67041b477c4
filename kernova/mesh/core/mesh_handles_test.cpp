/*
 * Checks the null defaults of the mesh handles, then the conversions between corner and edge, the
 * sort order, and the removal of duplicates in hash sets.
 */
#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>
#include <kernova/mesh/core/mesh_handles.h>

namespace quarn
{
    TEST( MeshHandles, DefaultsAreNull )
    {
        EXPECT_EQ( PolygonVertex{}.polygon_id, NO_ID );
        EXPECT_EQ( PolygonVertex{}.vertex_id, NO_LID );
        EXPECT_EQ( PolygonEdge{}, PolygonEdge( NO_ID, NO_LID ) );
        EXPECT_EQ( PolyhedronFacet{}.polyhedron_id, NO_ID );
        EXPECT_EQ( PolyhedronFacet{}.facet_id, NO_LID );
        EXPECT_EQ( PolyhedronVertex{}.vertex_id, NO_LID );
        // The nested facet must be null as well, not only the local edge index.
        const PolyhedronFacetEdge facet_edge{};
        EXPECT_EQ( facet_edge.polyhedron_facet, PolyhedronFacet{} );
        EXPECT_EQ( facet_edge.edge_id, NO_LID );
        EXPECT_EQ( EdgeVertex{}.edge_id, NO_ID );
        EXPECT_EQ( MeshElement{}.element_id, NO_ID );
    }

    TEST( MeshHandles, ConversionOrderAndHash )
    {
        // Converted to an edge and back, the corner must keep both numbers.
        const PolygonVertex corner{ 4, 2 };
        EXPECT_EQ( PolygonEdge{ corner }, PolygonEdge( 4, 2 ) );
        EXPECT_EQ( PolygonVertex{ PolygonEdge( 4, 2 ) }, corner );

        // Polygon 1 comes before polygon 2 even though its local edge is the larger one; the next
        // line ties on the polygon and falls to the local edge.
        EXPECT_LT( PolygonEdge( 1, 2 ), PolygonEdge( 2, 0 ) );
        EXPECT_LT( PolygonEdge( 2, 0 ), PolygonEdge( 2, 1 ) );
        // The outer parentheses stop the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_LT( ( PolyhedronFacetEdge{ { 1, 3 }, 0 } ),
                   ( PolyhedronFacetEdge{ { 2, 0 }, 0 } ) );
        EXPECT_NE( ( EdgeVertex{ 1, 0 } ), ( EdgeVertex{ 1, 1 } ) );

        // { 0, 1 } appears twice and counts once, while { 1, 0 } is a different edge, which leaves
        // two entries.
        absl::flat_hash_set< PolygonEdge > edges{ PolygonEdge( 0, 1 ),
                                                  PolygonEdge( 0, 1 ),
                                                  PolygonEdge( 1, 0 ) };
        EXPECT_EQ( edges.size(), 2 );
        // One uuid is shared by the three handles, so only the vertex index can tell them apart.
        const uuid id;
        absl::flat_hash_set< MeshVertex > vertices{ { id, 1 },
                                                    { id, 1 },
                                                    { id, 2 } };
        EXPECT_EQ( vertices.size(), 2 );
    }
} // namespace quarn
