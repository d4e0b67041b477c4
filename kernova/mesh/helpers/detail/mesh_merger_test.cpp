/*
 * Checks the surface and curve mergers on small meshes whose merged indices can be worked out by
 * hand. The tests build their inputs, run merge() with a tolerance of 1e-6 and compare the result;
 * the first two also check the lookups from input to merged and back to the origins. Their inputs
 * place points 1e-7 apart so that they fuse, and include repeated and collapsing elements. The
 * expected indices follow from the input order, so reordering points or elements changes them.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/helpers/detail/edged_curve_merger.h>
#include <kernova/mesh/helpers/detail/surface_mesh_merger.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/mesh/testing/fixtures.h>

namespace quarn::detail
{
    namespace
    {
        using Origins = std::vector< std::pair< index_t, index_t > >;
    } // namespace

    TEST( SurfaceMeshMerger, MergesColocatedVerticesAndDuplicates )
    {
        // Square 0 and a second surface: the square's triangle 1 again (its
        // vertices 1e-7 away), a triangle beside it, a triangle that
        // collapses onto a square edge and a triangle on the other side of
        // the square's edge (1,2).
        const auto square = fixtures::square< 3 >();
        // Vertices 0 and 4 both lie 1e-7 from the origin and fuse with square vertex 0; vertices
        // 5, 1 and 2 fuse with square vertices 1, 2 and 3.
        const auto other =
          fixtures::make_surface< 3,
                                  TriangulatedSurface< 3 >,
                                  TriangulatedSurfaceBuilder< 3 > >(
            { { 0, 1e-7 },
              { 1, 1 },
              { 0, 1 },
              { -1, 1 },
              { 1e-7, 0 },
              { 1, 0 },
              { 2, 0.5 } },
            { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 4, 1 }, { 5, 6, 1 } } );
        const std::vector< std::reference_wrapper< const SurfaceMesh< 3 > > >
          inputs{ *square.mesh, *other.mesh };
        SurfaceMeshMerger< 3 > merger{ inputs, 1e-6 };
        const auto merged = merger.merge();
        ASSERT_NE( dynamic_cast< TriangulatedSurface< 3 >* >( merged.get() ),
                   nullptr );
        EXPECT_NE( merged->id(), square.mesh->id() );

        // Square vertices 0..3, then the other surface's vertices 3 and 6.
        EXPECT_EQ( merged->nb_vertices(), 6 );
        EXPECT_EQ( merger.vertex_in_merged( 1, 0 ), 0 );
        EXPECT_EQ( merger.vertex_in_merged( 1, 3 ), 4 );
        // Two vertices of the same input can be origins of one merged vertex, listed by input,
        // then by vertex.
        EXPECT_EQ( merger.vertex_origins( 0 ),
                   ( Origins{ { 0, 0 }, { 1, 0 }, { 1, 4 } } ) );
        EXPECT_EQ( merged->point( 0 ), square.mesh->point( 0 ) );

        // Two square triangles plus four others, less the repeated one and the collapsed one.
        EXPECT_EQ( merged->nb_polygons(), 4 );
        EXPECT_EQ( merger.polygon_in_merged( 1, 0 ), 1 );
        EXPECT_EQ( merger.polygon_origins( 1 ),
                   ( Origins{ { 0, 1 }, { 1, 0 } } ) );
        // Its vertices 0, 4, 1 become 0, 0, 2.
        EXPECT_EQ( merger.polygon_in_merged( 1, 2 ), NO_ID );
        EXPECT_EQ( merged->polygon_vertices( 2 ),
                   ( PolygonVertices{ 0, 3, 4 } ) );

        // Adjacencies of the inputs are kept, also those of a duplicate's
        // second origin; nothing is glued across inputs.
        EXPECT_EQ( merged->polygon_adjacent( { 0, 2 } ), 1 );
        // This adjacency comes from the second surface: in the square, the edge from 3 to 0 is a
        // border, so the first origin left it free.
        EXPECT_EQ( merged->polygon_adjacent( { 1, 2 } ), 2 );
        EXPECT_EQ( merged->polygon_adjacent( { 2, 0 } ), 1 );
        EXPECT_EQ( merged->polygon_vertices( 3 ),
                   ( PolygonVertices{ 1, 5, 2 } ) );
        // Triangles 0 and 3 both have the edge (1, 2), yet no input joined them, so it stays a
        // border on both sides.
        EXPECT_FALSE( merged->polygon_adjacent( { 0, 1 } ) );
        EXPECT_FALSE( merged->polygon_adjacent( { 3, 2 } ) );
        EXPECT_TRUE( check_mesh_invariants( *merged ) );
        // Valid merged polygons are 0 to 3, so 4 is the first index to be rejected.
        EXPECT_THROW( merger.polygon_origins( 4 ), KernovaException );

        const auto quads = fixtures::two_quads< 2 >();
        const auto square2d = fixtures::square< 2 >();
        const std::vector< std::reference_wrapper< const SurfaceMesh< 2 > > >
          polygonal{ *quads.mesh, *square2d.mesh };
        SurfaceMeshMerger< 2 > mixed{ polygonal, 1e-6 };
        const auto mixed_mesh = mixed.merge();
        EXPECT_EQ( mixed_mesh->type_name().get(), "PolygonalSurface2D" );
        EXPECT_EQ( mixed_mesh->nb_polygons(), 4 );
    }

    TEST( EdgedCurveMerger, MergesColocatedVerticesAndDuplicates )
    {
        KernovaMeshLibrary::initialize();
        const auto make_curve =
          []( const std::vector< std::array< double, 2 > >& points,
              const std::vector< std::array< index_t, 2 > >& edges )
        {
            auto curve = EdgedCurve< 2 >::create();
            auto builder = EdgedCurveBuilder< 2 >::create( *curve );
            for ( const auto& point : points )
            {
                builder->create_point( Point< 2 >( point ) );
            }
            for ( const auto& edge : edges )
            {
                builder->create_edge( edge[0], edge[1] );
            }
            return curve;
        };
        const auto first = make_curve( { { 0, 0 }, { 1, 0 } }, { { 0, 1 } } );
        // Edge 0 repeats the first curve's edge in the other direction, and edge 1 is shorter than
        // the tolerance, so it collapses.
        const auto second = make_curve( { { 1, 0 }, { 0, 0 }, { 0, 1e-7 } },
                                        { { 0, 1 }, { 1, 2 } } );
        const std::vector< std::reference_wrapper< const EdgedCurve< 2 > > >
          inputs{ *first, *second };
        EdgedCurveMerger< 2 > merger{ inputs, 1e-6 };
        const auto merged = merger.merge();
        EXPECT_EQ( merged->nb_vertices(), 2 );
        EXPECT_EQ( merged->nb_edges(), 1 );
        // The direction of the first curve wins: 0 to 1, though the second curve runs from merged
        // 1 to 0.
        EXPECT_EQ( merged->edge_vertices( 0 ),
                   ( std::array< index_t, 2 >{ 0, 1 } ) );
        EXPECT_EQ( merger.edge_origins( 0 ),
                   ( Origins{ { 0, 0 }, { 1, 0 } } ) );
        EXPECT_EQ( merger.edge_in_merged( 1, 1 ), NO_ID );
        EXPECT_EQ( merger.vertex_origins( 0 ),
                   ( Origins{ { 0, 0 }, { 1, 1 }, { 1, 2 } } ) );
        EXPECT_THROW( merger.vertex_in_merged( 2, 0 ), KernovaException );
    }
    TEST( SurfaceMeshMerger, EdgesOfSeveralInputsCrossingAreBorders )
    {
        KernovaMeshLibrary::initialize();
        // Two surfaces of two triangles each, folded along the same segment
        // (0,0,0)-(0,1,0): four merged triangles share it.
        const auto folded = []( double x, double z ) {
            auto mesh = TriangulatedSurface< 3 >::create();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
            builder->create_point( Point< 3 >{ { 0, 0, 0 } } );
            builder->create_point( Point< 3 >{ { 0, 1, 0 } } );
            builder->create_point( Point< 3 >{ { x, 0.5, z } } );
            builder->create_point( Point< 3 >{ { -x, 0.5, -z } } );
            builder->create_triangle( { 0, 1, 2 } );
            // Listing 1 before 0 makes the two triangles run along the shared edge in opposite
            // directions, and puts that edge at local index 0 in both.
            builder->create_triangle( { 1, 0, 3 } );
            builder->compute_polygon_adjacencies();
            return mesh;
        };
        // One surface lies in the plane z = 0, the other in the plane x = 0, so they meet only
        // along the segment.
        const auto first = folded( 1, 0 );
        const auto second = folded( 0, 1 );
        const std::vector< std::reference_wrapper< const SurfaceMesh< 3 > > >
          inputs{ *first, *second };
        SurfaceMeshMerger< 3 > merger{ inputs, 1e-6 };
        const auto merged = merger.merge();
        ASSERT_EQ( merged->nb_polygons(), 4 );
        for ( index_t p = 0; p < 4; p++ )
        {
            // Vertices 0 and 1 have two origins each and their edge has four users, so each side
            // is cleared.
            EXPECT_TRUE( merged->is_edge_on_border( { p, 0 } ) );
        }
        // Alone, a surface keeps its own adjacency.
        const std::vector< std::reference_wrapper< const SurfaceMesh< 3 > > >
          alone{ *first };
        SurfaceMeshMerger< 3 > single{ alone, 1e-6 };
        // Each vertex has a single origin here, so the edge is not even counted.
        EXPECT_FALSE( single.merge()->is_edge_on_border( { 0, 0 } ) );
    }
} // namespace quarn::detail
