/*
 * Checks that points, edges and attributes stay attached to the right vertices while builders
 * create, delete and permute them. Each test builds a tiny mesh, edits it and compares the
 * returned old-to-new numbering with the data found at the new indices.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/mesh_library.h>

namespace quarn
{
    TEST( EdgedCurveBuilder, PointsFollowVertexEdits )
    {
        // Called in both tests, before the first create, so that either can run alone.
        KernovaMeshLibrary::initialize();
        auto curve = EdgedCurve< 2 >::create();
        EXPECT_EQ( curve->impl_name().get(), "KernovaEdgedCurve2D" );
        EXPECT_EQ( curve->native_extension(), "kn_edc2d" );
        auto builder = EdgedCurveBuilder< 2 >::create( *curve );
        builder->create_point( Point< 2 >( { 0, 0 } ) );
        // No edge uses this vertex, so it is the one removed later. Until then it sets the upper
        // corner of the bounding box.
        builder->create_point( Point< 2 >( { 9, 9 } ) );
        builder->create_point( Point< 2 >( { 3, 4 } ) );
        const auto edge = builder->create_edge( 0, 2 );
        // From (0, 0) to (3, 4) the length is the square root of 9 + 16, which is 5.
        EXPECT_DOUBLE_EQ( curve->edge_length( edge ), 5 );
        EXPECT_EQ( curve->edge_barycenter( edge ), Point< 2 >( { 1.5, 2 } ) );
        EXPECT_EQ( curve->segment( edge ).vertices()[1].get(),
                   curve->point( 2 ) );
        EXPECT_EQ( curve->bounding_box().max(), Point< 2 >( { 9, 9 } ) );
        builder->set_name( "curve" );

        const auto clone = curve->clone();
        EXPECT_EQ( clone->id(), curve->id() );
        EXPECT_EQ( clone->name(), "curve" );
        EXPECT_EQ( clone->edge_vertices( 0 ), curve->edge_vertices( 0 ) );
        // Vertex 2 was given second to create_edge, so it is end 1 of edge 0.
        EXPECT_EQ( clone->edges_around_vertex( 2 ),
                   ( EdgesAroundVertex{ { 0, 1 } } ) );

        // Vertex 1 goes away, vertex 0 stays and vertex 2 becomes 1.
        EXPECT_EQ( builder->delete_isolated_vertices(),
                   ( std::vector< index_t >{ 0, NO_ID, 1 } ) );
        EXPECT_EQ( curve->point( 1 ), Point< 2 >( { 3, 4 } ) );
        // The edge went from vertices { 0, 2 } to { 0, 1 }; a stale index would give another
        // length or read past the points.
        EXPECT_DOUBLE_EQ( curve->edge_length( edge ), 5 );
        // Two vertices are left, so index 2 is the first one out of range.
        EXPECT_THROW( builder->set_point( 2, Point< 2 >{} ), KernovaException );

        auto copy = EdgedCurve< 2 >::create();
        EdgedCurveBuilder< 2 >::create( *copy )->copy( *curve );
        // A clone keeps the identifier of its source, while copy fills a mesh that keeps its own.
        EXPECT_NE( copy->id(), curve->id() );
        EXPECT_EQ( copy->nb_edges(), 1 );
    }

    TEST( PointSetBuilder, PointsFollowVertexEdits )
    {
        KernovaMeshLibrary::initialize();
        auto points = PointSet< 3 >::create();
        EXPECT_EQ( points->type_name().get(), "PointSet3D" );
        EXPECT_EQ( points->native_extension(), "kn_pts3d" );
        auto builder = PointSetBuilder< 3 >::create( *points );
        for ( const double x : { 0., 1., 2., 3. } )
        {
            builder->create_point( Point< 3 >( { x, 0, 0 } ) );
        }
        auto weight =
          points->vertex_attribute_manager()
            .find_or_create_attribute< VariableAttribute, double >( "w", 0 );
        weight->set_value( 3, 7 );
        // Vertices 1 and 2 go away and vertex 3 becomes 1, taking its point and its weight of 7
        // along.
        EXPECT_EQ( builder->delete_vertices( { false, true, true, false } ),
                   ( std::vector< index_t >{ 0, NO_ID, NO_ID, 1 } ) );
        EXPECT_EQ( points->point( 1 ), Point< 3 >( { 3, 0, 0 } ) );
        EXPECT_EQ( weight->value( 1 ), 7 );
        // Swaps the two vertices, so the point and weight at index 1 move to index 0.
        builder->permute_vertices( std::vector< index_t >{ 1, 0 } );
        EXPECT_EQ( points->point( 0 ), Point< 3 >( { 3, 0, 0 } ) );
        EXPECT_EQ( weight->value( 0 ), 7 );
        const auto clone = points->clone();
        EXPECT_EQ( clone->id(), points->id() );
        EXPECT_EQ( clone->point( 0 ), points->point( 0 ) );
    }
} // namespace quarn
