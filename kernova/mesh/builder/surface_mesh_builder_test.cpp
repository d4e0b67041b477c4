/*
 * Edits small meshes with hand-numbered corners through their builders, then reads corners,
 * adjacencies, vertex links, attributes and edge entries back against literal indices. Each test
 * builds its own meshes, so nothing passes between tests, but inside a test the edits accumulate
 * and later expected numbers depend on the earlier steps. A new polygon takes over the links of
 * its vertices, so before an edit a vertex is linked to the last polygon created on it. That rule
 * decides which links die in a deletion and which fan a vertex replacement reaches. Several tests
 * finish with check_mesh_invariants to cover what the literals leave out.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/mesh/testing/fixtures.h>
#include <limits>

namespace quarn
{
    namespace
    {
        using Edge = std::array< index_t, 2 >;

        // Returns the vertex pairs in entry order, so one comparison checks both the numbering and
        // the smaller-first storage of each pair.
        std::vector< Edge > edge_table( const SurfaceEdges< 3 >& edges )
        {
            std::vector< Edge > result;
            for ( index_t e = 0; e < edges.nb_edges(); ++e )
            {
                result.push_back( edges.edge_vertices( e ) );
                // The lookup gets the two vertices in reverse of the stored order and must still
                // find entry e, because the polygons on either side of an edge can walk it in
                // opposite directions.
                EXPECT_EQ( edges.edge_from_vertices(
                             { result.back()[1], result.back()[0] } ),
                           e );
            }
            return result;
        }
    } // namespace

    TEST( SurfaceMeshBuilder, EdgesIndexLifeCycle )
    {
        auto square = fixtures::square< 3 >();
        auto& mesh = *square.mesh;
        auto& builder = *square.builder;
        EXPECT_FALSE( mesh.are_edges_enabled() );
        EXPECT_THROW( mesh.edges(), KernovaException );

        // Enabling indexes the polygons in order, edges in local order.
        const auto& const_mesh = mesh;
        // Enabling works through a const mesh, and the second call must add nothing. The six
        // polygon edges of (0,1,2) and (0,2,3) give five entries, since the second triangle finds
        // {0,2} already indexed by the first.
        const_mesh.enable_edges();
        const_mesh.enable_edges();
        // This reference is taken once and read again after every edit below, so the builder has
        // to update this same index in place.
        const auto& edges = mesh.edges();
        EXPECT_EQ( edge_table( edges ),
                   ( std::vector< Edge >{
                     { 0, 1 }, { 1, 2 }, { 0, 2 }, { 2, 3 }, { 0, 3 } } ) );
        // The default of -1 marks entries appended after the loop below, while the values 0 to 4
        // show whether an attribute followed its edge through later deletions.
        auto tag =
          edges.edge_attribute_manager()
            .find_or_create_attribute< VariableAttribute, int >( "tag", -1 );
        for ( index_t e = 0; e < edges.nb_edges(); ++e )
        {
            tag->set_value( e, static_cast< int >( e ) );
        }

        // Creation and corner changes append the missing entries at once.
        const auto v4 = builder.create_point( Point< 3 >( { 2, 0, 0 } ) );
        // Triangle (1,4,2) adds {1,4} as entry 5 and {2,4} as entry 6. Its last edge, (2,1),
        // reuses entry 1, so the count goes from 5 to 7 and not to 8.
        const auto t2 = builder.create_triangle( { 1, v4, 2 } );
        EXPECT_EQ( edges.nb_edges(), 7 );
        EXPECT_EQ( edges.edge_from_vertices( { v4, 1 } ), 5 );
        EXPECT_EQ( edges.edge_from_vertices( { 2, v4 } ), 6 );
        EXPECT_EQ( tag->value( 6 ), -1 );
        // The triangle becomes (1,3,2). Edge {1,3} is new and gets entry 7, {2,3} is found as
        // entry 3 and gains a second user, and entries 5 and 6 lose their only one. Vertex 4 has
        // no other polygon, so it is left without a link.
        builder.set_polygon_vertex( { t2, 1 }, 3 );
        EXPECT_EQ( edges.edge_vertices( 7 ), ( Edge{ 1, 3 } ) );
        EXPECT_TRUE( edges.is_edge_isolated( 5 ) );
        EXPECT_TRUE( edges.is_edge_isolated( 6 ) );
        EXPECT_FALSE( edges.is_edge_isolated( 3 ) );

        // Entries outlive their last user until delete_isolated_edges, also
        // across the deletion of their vertex.
        builder.delete_polygons( { false, false, true } );
        // The deleted triangle was the only user of entry 7, whose count drops to zero while the
        // table keeps all 8 entries.
        EXPECT_EQ( edges.nb_edges(), 8 );
        EXPECT_TRUE( edges.is_edge_isolated( 7 ) );
        // Vertices 1, 2 and 3 were linked to the deleted triangle. Only their re-linking to the
        // two remaining polygons keeps them from counting as isolated here, so vertex 4 alone
        // goes.
        EXPECT_EQ( builder.delete_isolated_vertices(),
                   ( std::vector< index_t >{ 0, 1, 2, 3, NO_ID } ) );
        EXPECT_FALSE( edges.edge_from_vertices( { 1, 3 } ) == std::nullopt );
        // Entry 0 still has triangle 0 as a user, so the request is refused and the eight entries
        // stay for the next call.
        EXPECT_THROW(
          builder.edges_builder().delete_edges(
            { true, false, false, false, false, false, false, false } ),
          KernovaException );
        EXPECT_EQ(
          builder.edges_builder().delete_isolated_edges(),
          ( std::vector< index_t >{ 0, 1, 2, 3, 4, NO_ID, NO_ID, NO_ID } ) );
        EXPECT_EQ( edge_table( edges ),
                   ( std::vector< Edge >{
                     { 0, 1 }, { 1, 2 }, { 0, 2 }, { 2, 3 }, { 0, 3 } } ) );
        EXPECT_EQ( tag->value( 4 ), 4 );
        EXPECT_FALSE( edges.edge_from_vertices( { 1, 3 } ) );

        // A vertex renumbering re-sorts and re-hashes the entries.
        builder.permute_vertices( std::vector< index_t >{ 3, 2, 1, 0 } );
        // Vertex v becomes 3 - v while entries keep their positions. Entry 0 goes from {0,1} to
        // {3,2}, stored as {2,3}, and entry 2 goes from {0,2} to {3,1}, stored as {1,3}.
        EXPECT_EQ( edge_table( edges ),
                   ( std::vector< Edge >{
                     { 2, 3 }, { 1, 2 }, { 1, 3 }, { 0, 1 }, { 0, 3 } } ) );
        // Corners are renumbered but not sorted, unlike edge pairs: (0,1,2) becomes (3,2,1), which
        // keeps the local edge numbers and the adjacencies valid.
        EXPECT_EQ( mesh.polygon_vertices( 0 ), ( PolygonVertices{ 3, 2, 1 } ) );
        EXPECT_EQ( mesh.point( 0 ), Point< 3 >( { 0, 1, 0 } ) );

        EXPECT_TRUE( detail::check_mesh_invariants( mesh ) );
        mesh.disable_edges();
        EXPECT_FALSE( mesh.are_edges_enabled() );
        EXPECT_THROW( builder.edges_builder(), KernovaException );
    }

    TEST( SurfaceMeshBuilder, DeletePolygonsCompactsAndRelinks )
    {
        auto hexagon = fixtures::hexagon< 3 >();
        auto& mesh = *hexagon.mesh;
        auto& builder = *hexagon.builder;
        auto id = mesh.polygon_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, index_t >(
                      "id", NO_ID );
        for ( index_t p = 0; p < 6; ++p )
        {
            // Each polygon carries its original index, so after the compaction the values tell
            // which old polygon landed where.
            id->set_value( p, p );
        }
        // With nothing flagged the mapping is the identity, and the mesh goes unchanged into the
        // real deletion below.
        EXPECT_EQ( builder.delete_polygons( std::vector< bool >( 6, false ) ),
                   ( std::vector< index_t >{ 0, 1, 2, 3, 4, 5 } ) );

        // The two triangles around vertex 1 go. Survivors 1 to 4 move down by one in order, which
        // is why the attribute check expects p + 1.
        EXPECT_EQ(
          builder.delete_polygons( { true, false, false, false, false, true } ),
          ( std::vector< index_t >{ NO_ID, 0, 1, 2, 3, NO_ID } ) );
        EXPECT_EQ( mesh.nb_polygons(), 4 );
        for ( index_t p = 0; p < 4; ++p )
        {
            EXPECT_EQ( id->value( p ), p + 1 );
        }
        // Old triangle 1 = (0,2,3) lost its neighbour across (0,2).
        EXPECT_EQ( mesh.polygon_vertices( 0 ), ( PolygonVertices{ 0, 2, 3 } ) );
        EXPECT_FALSE( mesh.polygon_adjacent( { 0, 0 } ) );
        // Surviving adjacencies are renumbered along with the polygons. Edge (3,0) of new triangle
        // 0 led to old triangle 2, now 1, and edge (0,5) of new triangle 3 led to old triangle 3,
        // now 2.
        EXPECT_EQ( mesh.polygon_adjacent( { 0, 2 } ), 1 );
        EXPECT_EQ( mesh.polygon_adjacent( { 3, 0 } ), 2 );
        // Dead links go to the first surviving corner in index order.
        EXPECT_EQ( mesh.polygon_around_vertex( 0 ), PolygonVertex( 0, 0 ) );
        EXPECT_EQ( mesh.polygon_around_vertex( 6 ), PolygonVertex( 3, 2 ) );
        // This link was still alive, so it is only renumbered, from old triangle 3 to 2. Searching
        // again in index order would have given corner 2 of triangle 1 instead.
        EXPECT_EQ( mesh.polygon_around_vertex( 4 ), PolygonVertex( 2, 1 ) );
        EXPECT_TRUE( mesh.is_vertex_isolated( 1 ) );

        // A vertex still used by a polygon cannot be deleted.
        std::vector< bool > used( mesh.nb_vertices(), false );
        used[2] = true;
        EXPECT_THROW( builder.delete_vertices( used ), KernovaException );
        EXPECT_EQ( mesh.nb_vertices(), 7 );

        // Only vertex 1 has no link, so vertices 2 to 6 move down by one and the last triangle
        // (0,5,6) reads (0,4,5) afterwards.
        EXPECT_EQ( builder.delete_isolated_vertices(),
                   ( std::vector< index_t >{ 0, NO_ID, 1, 2, 3, 4, 5 } ) );
        EXPECT_EQ( mesh.polygon_vertices( 3 ), ( PolygonVertices{ 0, 4, 5 } ) );
        EXPECT_EQ( mesh.polygon_around_vertex( 5 ), PolygonVertex( 3, 2 ) );
        EXPECT_EQ( mesh.point( 0 ), Point< 3 >{} );
        EXPECT_TRUE( detail::check_mesh_invariants( mesh ) );
        // The flags must match the polygon count: two flags for four polygons are refused.
        EXPECT_THROW( builder.delete_polygons( { true, false } ),
                      KernovaException );
    }

    TEST( SurfaceMeshBuilder, DeletePolygonsOfMixedSizes )
    {
        // Quads 0 and 1, then triangle 2 = (2,6,5) and pentagon 3 =
        // (2,7,8,9,6) beyond them: deleting 0 moves polygons of three
        // sizes down over each other.
        auto quads = fixtures::two_quads< 3 >();
        auto& mesh = *quads.mesh;
        auto& builder = *quads.builder;
        for ( const auto& point : std::vector< std::array< double, 2 > >{
                { 3, 1 }, { 3, -1 }, { 4, -1 }, { 4, 1 } } )
        {
            // The quads use vertices 0 to 5, so these four points become vertices 6 to 9 in the
            // order listed.
            builder.create_point(
              fixtures::planar_point< 3 >( point[0], point[1] ) );
        }
        builder.create_polygon( std::vector< index_t >{ 2, 6, 5 } );
        builder.create_polygon( std::vector< index_t >{ 2, 7, 8, 9, 6 } );
        // create_polygon leaves edges without neighbours, so the adjacencies checked after the
        // deletion exist only because of this call.
        builder.compute_polygon_adjacencies();
        EXPECT_EQ( builder.delete_polygons( { true, false, false, false } ),
                   ( std::vector< index_t >{ NO_ID, 0, 1, 2 } ) );
        EXPECT_EQ( mesh.nb_polygons(), 3 );
        EXPECT_EQ( mesh.polygon_vertices( 0 ),
                   ( PolygonVertices{ 1, 2, 5, 4 } ) );
        EXPECT_EQ( mesh.polygon_vertices( 1 ), ( PolygonVertices{ 2, 6, 5 } ) );
        EXPECT_EQ( mesh.polygon_vertices( 2 ),
                   ( PolygonVertices{ 2, 7, 8, 9, 6 } ) );
        // Local edge 3 is (4,1), the side shared with the deleted quad, so it turns into a border.
        EXPECT_FALSE( mesh.polygon_adjacent( { 0, 3 } ) );
        EXPECT_EQ( mesh.polygon_adjacent( { 0, 1 } ), 1 );
        EXPECT_EQ( mesh.polygon_adjacent( { 1, 2 } ), 0 );
        EXPECT_EQ( mesh.polygon_adjacent( { 1, 0 } ), 2 );
        // Local edge 4 closes the pentagon from vertex 6 back to vertex 2. It is the side shared
        // with the triangle, whose index went from 2 to 1.
        EXPECT_EQ( mesh.polygon_adjacent( { 2, 4 } ), 1 );
        EXPECT_TRUE( detail::check_mesh_invariants( mesh ) );
    }

    TEST( SurfaceMeshBuilder, PermutePolygons )
    {
        auto square = fixtures::square< 2 >();
        auto& mesh = *square.mesh;
        auto id =
          mesh.polygon_attribute_manager()
            .find_or_create_attribute< VariableAttribute, int >( "id", -1 );
        id->set_value( 1, 1 );
        // The swap has to reach everything that names a polygon: corners, adjacents, vertex links
        // and attributes. For example, the link of vertex 3 goes from corner 2 of polygon 1 to
        // corner 2 of polygon 0.
        square.builder->permute_polygons( std::vector< index_t >{ 1, 0 } );
        EXPECT_EQ( mesh.polygon_vertices( 0 ), ( PolygonVertices{ 0, 2, 3 } ) );
        EXPECT_EQ( mesh.polygon_adjacent( { 1, 2 } ), 0 );
        EXPECT_EQ( mesh.polygon_around_vertex( 3 ), PolygonVertex( 0, 2 ) );
        EXPECT_EQ( id->value( 0 ), 1 );
        // Both polygons are sent to 0 and none to 1, so this is not a permutation.
        EXPECT_THROW(
          square.builder->permute_polygons( std::vector< index_t >{ 0, 0 } ),
          KernovaException );
    }

    TEST( SurfaceMeshBuilder, CornerChangesRelink )
    {
        auto square = fixtures::square< 2 >();
        auto& mesh = *square.mesh;
        auto& builder = *square.builder;
        const auto v4 = builder.create_point( Point< 2 >( { 2, 2 } ) );
        const auto v5 = builder.create_point( Point< 2 >( { 3, 3 } ) );
        EXPECT_TRUE( mesh.is_vertex_isolated( v4 ) );

        // Vertex 2 was linked to the changed corner: it moves to the next
        // polygon of its fan.
        EXPECT_EQ( mesh.polygon_around_vertex( 2 ), PolygonVertex( 1, 1 ) );
        // Polygon 1 becomes (0,4,3). The other polygon around vertex 2 is found through the shared
        // edge (0,2), which is why the walk comes before the corner is overwritten.
        builder.set_polygon_vertex( { 1, 1 }, v4 );
        EXPECT_EQ( mesh.polygon_around_vertex( 2 ), PolygonVertex( 0, 2 ) );
        EXPECT_EQ( mesh.polygon_around_vertex( v4 ), PolygonVertex( 1, 1 ) );
        // Vertex 3 had no other polygon: it becomes isolated.
        builder.set_polygon_vertex( { 1, 2 }, v5 );
        EXPECT_TRUE( mesh.is_vertex_isolated( 3 ) );

        // Links are set and cleared as told, never to a wrong corner.
        builder.disassociate_polygon_vertex_to_vertex( 0 );
        EXPECT_TRUE( mesh.is_vertex_isolated( 0 ) );
        builder.associate_polygon_vertex_to_vertex( { 0, 0 }, 0 );
        EXPECT_EQ( mesh.polygon_around_vertex( 0 ), PolygonVertex( 0, 0 ) );
        // Corner 1 of polygon 0 holds vertex 1, so linking vertex 0 to it would break the rule
        // that a link points to a corner using the vertex.
        EXPECT_THROW( builder.associate_polygon_vertex_to_vertex( { 0, 1 }, 0 ),
                      KernovaException );
        builder.reset_polygons_around_vertex( 0 );
        EXPECT_EQ( mesh.polygon_around_vertex( 0 ), PolygonVertex( 0, 0 ) );

        EXPECT_THROW( builder.create_triangle( { 0, 1, 9 } ),
                      KernovaException );
        // These four vertices exist and are distinct, so it is the polygon size that this builder
        // refuses.
        EXPECT_THROW(
          builder.create_polygon( std::vector< index_t >{ 0, 1, 2, 3 } ),
          KernovaException );
        EXPECT_THROW( builder.create_point( Point< 2 >(
                        { 0, std::numeric_limits< double >::quiet_NaN() } ) ),
                      KernovaException );
        // Four square corners plus v4 and v5 make six: the refused point left no vertex behind.
        EXPECT_EQ( mesh.nb_vertices(), 6 );
        // A triangle has local edges 0 to 2, so edge 3 is refused. The next call names polygon 2
        // when only 0 and 1 exist.
        EXPECT_THROW( builder.set_polygon_adjacent( { 0, 3 }, 1 ),
                      KernovaException );
        EXPECT_THROW( builder.set_polygon_adjacent( { 0, 0 }, 2 ),
                      KernovaException );
    }

    TEST( SurfaceMeshBuilder, ReplaceVertexOnOneFan )
    {
        // Two fans around vertex 0 that touch only at it.
        auto bowtie = fixtures::make_surface< 2,
                                              TriangulatedSurface< 2 >,
                                              TriangulatedSurfaceBuilder< 2 > >(
          { { 0, 0 }, { 1, 0 }, { 1, 1 }, { -1, 0 }, { -1, -1 }, { 0, -1 } },
          { { 0, 1, 2 }, { 0, 3, 4 }, { 0, 4, 5 } } );
        auto& mesh = *bowtie.mesh;
        // Enabled before the replacement, so the index has to follow the corner changes instead of
        // being built from the final mesh.
        mesh.enable_edges();
        const auto copy =
          bowtie.builder->create_point( Point< 2 >( { 0, 0 } ) );
        // Vertex 0 is linked to polygon 2, the last one created on it. The walk crosses edge (0,4)
        // to polygon 1 and stops there, because polygon 0 shares no edge with either.
        bowtie.builder->replace_vertex( 0, copy );
        EXPECT_EQ( mesh.polygon_vertices( 0 ), ( PolygonVertices{ 0, 1, 2 } ) );
        EXPECT_EQ( mesh.polygon_vertices( 1 ),
                   ( PolygonVertices{ copy, 3, 4 } ) );
        EXPECT_EQ( mesh.polygon_vertices( 2 ),
                   ( PolygonVertices{ copy, 4, 5 } ) );
        EXPECT_EQ( mesh.polygon_around_vertex( copy ), PolygonVertex( 2, 0 ) );
        EXPECT_TRUE( mesh.is_vertex_isolated( 0 ) );
        // Both users of {0,4} moved to {copy,4}, so the old entry remains with no user and a new
        // one is added.
        EXPECT_TRUE( mesh.edges().is_edge_isolated(
          *mesh.edges().edge_from_vertices( { 0, 4 } ) ) );
        EXPECT_TRUE( mesh.edges().edge_from_vertices( { copy, 4 } ) );
        // The other fan keeps vertex 0, to be linked again by the caller.
        EXPECT_FALSE( detail::check_mesh_invariants( mesh ) );
        bowtie.builder->associate_polygon_vertex_to_vertex( { 0, 0 }, 0 );
        EXPECT_TRUE( detail::check_mesh_invariants( mesh ) );
    }

    TEST( SurfaceMeshBuilder, ComputeAdjacencies )
    {
        // Three triangles on the edge (0,1): non-manifold, left unset.
        auto fin = fixtures::make_surface< 3,
                                           TriangulatedSurface< 3 >,
                                           TriangulatedSurfaceBuilder< 3 > >(
          { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 0, -1 }, { 1, 1 } },
          { { 0, 1, 2 }, { 1, 0, 3 }, { 0, 1, 4 }, { 1, 4, 2 } } );
        const auto& mesh = *fin.mesh;
        for ( index_t p = 0; p < 3; ++p )
        {
            EXPECT_TRUE( mesh.is_edge_on_border( { p, 0 } ) );
        }
        EXPECT_EQ( mesh.polygon_adjacent( { 0, 1 } ), 3 );
        EXPECT_EQ( mesh.polygon_adjacent( { 3, 2 } ), 0 );
        // Polygons 2 and 3 both walk this edge from 1 to 4. Pairing looks only at which two
        // vertices are joined, so inconsistent orientations still become neighbours, as
        // repair_polygon_orientations needs.
        EXPECT_EQ( mesh.polygon_adjacent( { 2, 1 } ), 3 );

        // Recomputing unsets what no longer pairs, and the span form pairs
        // the listed polygons.
        auto square = fixtures::square< 3 >();
        // Edge (0,1) belongs to one polygon only, so this adjacency is deliberately false and the
        // full recomputation has to erase it.
        square.builder->set_polygon_adjacent( { 0, 0 }, 1 );
        square.builder->compute_polygon_adjacencies();
        EXPECT_FALSE( square.mesh->polygon_adjacent( { 0, 0 } ) );
        // Both sides of the shared edge (0,2) are cleared, since each side is stored separately,
        // and the span form has to restore both.
        square.builder->unset_polygon_adjacent( { 0, 2 } );
        square.builder->unset_polygon_adjacent( { 1, 0 } );
        square.builder->compute_polygon_adjacencies(
          std::vector< index_t >{ 1, 0 } );
        EXPECT_EQ( square.mesh->polygon_adjacent( { 0, 2 } ), 1 );
        EXPECT_EQ( square.mesh->polygon_adjacent( { 1, 0 } ), 0 );
    }

    TEST( SurfaceMeshBuilder, CreateTrianglesAtOnce )
    {
        // The square grows by the fan (1, 4, 2), (4, 5, 2) on its edge
        // (1, 2): the same mesh as one create_triangle after the other with
        // the adjacencies set, or nothing when refused.
        auto square = fixtures::square< 3 >();
        auto& mesh = *square.mesh;
        auto& builder = *square.builder;
        mesh.enable_edges();
        const auto v4 = builder.create_point( Point< 3 >( { 2, 0, 0 } ) );
        const auto v5 = builder.create_point( Point< 3 >( { 2, 1, 0 } ) );
        using Triples = std::vector< std::array< index_t, 3 > >;
        const Triples fan{ { 1, v4, 2 }, { v4, v5, 2 } };
        struct Refused
        {
            Triples vertices;
            Triples adjacents;
        };
        // In order: one adjacent triple for two triangles; adjacent 4 when only 0 to 3 will exist;
        // a repeated vertex; a vertex 9 beyond the six present. In the last two the first triangle
        // is valid, so the whole input must be checked before anything is appended.
        for ( const auto& refused : std::vector< Refused >{
                { fan, { { NO_ID, 3, 0 } } },
                { fan, { { NO_ID, 4, 0 }, { NO_ID, NO_ID, 2 } } },
                { { { 1, v4, 2 }, { v4, v5, v4 } },
                  { { NO_ID, NO_ID, NO_ID }, { NO_ID, NO_ID, NO_ID } } },
                { { { 1, v4, 2 }, { v4, 9, 2 } },
                  { { NO_ID, NO_ID, NO_ID }, { NO_ID, NO_ID, NO_ID } } } } )
        {
            EXPECT_THROW(
              builder.create_triangles( refused.vertices, refused.adjacents ),
              KernovaException );
            EXPECT_EQ( mesh.nb_polygons(), 2 );
            EXPECT_EQ( mesh.edges().nb_edges(), 5 );
            EXPECT_EQ( mesh.polygon_vertex( { 1, 0 } ), 0 );
        }

        // Adjacent 3 in the first triple names the second triangle before it exists: with two
        // polygons present, the appended ones become 2 and 3.
        EXPECT_EQ( builder.create_triangles(
                     fan, Triples{ { NO_ID, 3, 0 }, { NO_ID, NO_ID, 2 } } ),
                   2 );
        // create_triangles fills only the sides of the new triangles. Polygon 0 has to be told
        // about its neighbour across (1,2), or the adjacency would hold in one direction only.
        builder.set_polygon_adjacent( { 0, 1 }, 2 );
        EXPECT_EQ( mesh.nb_polygons(), 4 );
        EXPECT_EQ( mesh.polygon_adjacent( { 2, 1 } ), 3 );
        EXPECT_EQ( mesh.polygon_adjacent( { 2, 2 } ), 0 );
        EXPECT_EQ( mesh.polygon_adjacent( { 3, 2 } ), 2 );
        EXPECT_FALSE( mesh.polygon_adjacent( { 3, 0 } ) );
        // Both new triangles use v4 and the later one takes the link, as with successive
        // create_triangle calls.
        EXPECT_EQ( mesh.polygon_around_vertex( v4 ), ( PolygonVertex{ 3, 0 } ) );
        EXPECT_EQ( mesh.polygon_around_vertex( 2 ), ( PolygonVertex{ 3, 2 } ) );
        // The first triangle adds {1,4} and {2,4} as entries 5 and 6, the second {4,5} and {2,5}
        // as 7 and 8. Edges (2,1) and (2,4) are found again.
        EXPECT_EQ( mesh.edges().nb_edges(), 9 );
        EXPECT_EQ( mesh.edges().edge_from_vertices( { v5, 2 } ), 8 );
        EXPECT_TRUE( detail::check_mesh_invariants( mesh ) );
    }

    TEST( SurfaceMeshBuilder, RepairOrientations )
    {
        // Triangles 0 and 1 both walk their shared edge from 2 to 0, so they disagree and the
        // higher one must flip. Triangle 2 shares no vertex with them and is wound the other way,
        // which shows that groups are not compared with each other.
        auto square = fixtures::make_surface< 3,
                                              TriangulatedSurface< 3 >,
                                              TriangulatedSurfaceBuilder< 3 > >(
          { { 0, 0 },
            { 1, 0 },
            { 1, 1 },
            { 0, 1 },
            { 5, 5 },
            { 6, 5 },
            { 5, 6 } },
          { { 0, 1, 2 }, { 0, 3, 2 }, { 4, 6, 5 } } );
        auto& mesh = *square.mesh;
        square.builder->repair_polygon_orientations();
        EXPECT_EQ( mesh.polygon_vertices( 0 ), ( PolygonVertices{ 0, 1, 2 } ) );
        EXPECT_EQ( mesh.polygon_vertices( 1 ), ( PolygonVertices{ 0, 2, 3 } ) );
        // A component of its own keeps its orientation.
        EXPECT_EQ( mesh.polygon_vertices( 2 ), ( PolygonVertices{ 4, 6, 5 } ) );
        // Flipping keeps corner 0 and reverses the rest, so the shared edge moves from local edge
        // 2 to local edge 0. Its adjacent must move with it, and so must the link of vertex 3,
        // from corner 1 to corner 2.
        EXPECT_EQ( mesh.polygon_adjacent( { 1, 0 } ), 0 );
        EXPECT_EQ( mesh.polygon_adjacent_edge( { 0, 2 } ),
                   PolygonEdge( 1, 0 ) );
        EXPECT_EQ( mesh.polygon_around_vertex( 3 ), PolygonVertex( 1, 2 ) );
        EXPECT_EQ( mesh.polygon_normal( 1 ), Vector< 3 >( { 0, 0, 1 } ) );
        EXPECT_TRUE( detail::check_mesh_invariants( mesh ) );
    }
} // namespace quarn
