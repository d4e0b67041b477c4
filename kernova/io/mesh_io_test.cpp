/*
 * Builds small meshes of several kinds, saves them in the native format, loads them back and
 * compares the result with the mesh still in memory. Point sets, curves and surfaces share a typed
 * fixture that runs in 2D and 3D, while solids and graphs have plain tests. Within a test the
 * order matters: elements are created first, then decorate fills attributes for them, and the file
 * is written last. Files of another kind, a shortened file and a missing folder must end in a
 * KernovaException.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/io/mesh_io.h>
#include <kernova/io/testing/files.h>
#include <kernova/io/testing/mesh_comparison.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/graph_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/polygonal_surface_builder.h>
#include <kernova/mesh/builder/polyhedral_solid_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/builder/vertex_set_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/polyhedral_solid.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <string>

namespace quarn
{
    namespace
    {
        using testing_files::expect_same_mesh;
        using testing_files::expect_same_vertices;
        using testing_files::read_bytes;
        using testing_files::write_bytes;

        // The prefix keeps these files apart from those of other tests using the same temporary
        // place. One name has to give one path on each call: the solids test saves through the
        // path for "part" and loads the path for "part.kn_tso3d".
        std::string mesh_io_file( const std::string& name )
        {
            return testing_files::temporary_file( "mesh_io_" + name );
        }

        // Lets the typed tests write the same coordinates for both dimensions; z is dropped in 2D.
        template< index_t dimension >
        Point< dimension > make_point( double x, double y, double z = 0 )
        {
            Point< dimension > point;
            point.set_value( 0, x );
            point.set_value( 1, y );
            // Decided at compile time, since a 2D point has only coordinates 0 and 1 and index 2
            // would be out of its range.
            if constexpr ( dimension == 3 )
            {
                point.set_value( 2, z );
            }
            return point;
        }

        /// Attributes of several codecs and storages on a manager.
        void decorate( AttributeManager& manager, index_t nb )
        {
            // The elements must exist before this runs, and nb must be their number and at least
            // 1: the loop covers 0 to nb - 1 and the last statement writes at nb - 1.
            auto weights =
              manager.find_or_create_attribute< VariableAttribute, double >(
                "weight", 0.5, { true, true } );
            auto flags =
              manager.find_or_create_attribute< VariableAttribute, bool >(
                "flag", false );
            auto tags =
              manager.find_or_create_attribute< SparseAttribute, int >( "tag",
                                                                        -1 );
            auto owners =
              manager.find_or_create_attribute< VariableAttribute, uuid >(
                "owner", uuid{} );
            for ( index_t e = 0; e < nb; e++ )
            {
                // The small term makes the low bits count: element 0 gets 1e-17, and element 1
                // gets the double just above 0.1. Storing the weights with fewer digits or as
                // float would change them.
                weights->set_value( e, 0.1 * e + 1e-17 );
                // Even elements differ from the default false; with nb = 3 the flags are true,
                // false, true.
                flags->set_value( e, e % 2 == 0 );
                owners->set_value( e, uuid{} );
            }
            // One element departs from the default -1, so the sparse attribute has a single
            // explicit value among nb.
            tags->set_value( nb - 1, 42 );
        }

        // The builder must be the one editing the given curve: points and edges go in through the
        // builder, then the attributes are reached through the curve itself. The counts 4 and 3
        // passed to decorate match the points and edges created here.
        template< index_t dimension >
        void fill_curve( EdgedCurveBuilder< dimension >& builder,
                         const EdgedCurve< dimension >& curve )
        {
            for ( index_t v = 0; v < 4; v++ )
            {
                // Gives (0, 0), (1, 1), (2, 4) and (3, 9), all different, so that vertices loaded
                // in another order cannot pass for the same curve.
                builder.create_point( make_point< dimension >( v, v * v ) );
            }
            builder.create_edge( 0, 1 );
            // Goes from 2 to 1, against the vertex numbering, so the order of the two ends is part
            // of what has to survive the file.
            builder.create_edge( 2, 1 );
            builder.create_edge( 2, 3 );
            builder.set_name( "curve" );
            decorate( curve.vertex_attribute_manager(), 4 );
            decorate( curve.edge_attribute_manager(), 3 );
        }

        // T is one of the Dimension types below; the fixture has no state of its own and serves to
        // prepare the library.
        template< typename T >
        class MeshIO : public ::testing::Test
        {
        protected:
            // GoogleTest constructs a new fixture for each test, so this runs several times in one
            // program, before any mesh is created by the test body.
            MeshIO() { KernovaMeshLibrary::initialize(); }
        };

        // Typed tests are parameterised by types, not by values, so the number is wrapped in a
        // type and read back as TypeParam::dimension.
        template< index_t value >
        struct Dimension
        {
            static constexpr index_t dimension = value;
        };
        using Dimensions = ::testing::Types< Dimension< 2 >, Dimension< 3 > >;
        // Each TYPED_TEST on this fixture is instantiated twice, once in 2D and once in 3D.
        TYPED_TEST_SUITE( MeshIO, Dimensions );

        TYPED_TEST( MeshIO, PointSetAndEdgedCurve )
        {
            constexpr auto dimension = TypeParam::dimension;
            auto points = PointSet< dimension >::create();
            auto points_builder =
              PointSetBuilder< dimension >::create( *points );
            for ( index_t v = 0; v < 3; v++ )
            {
                points_builder->create_point(
                  make_point< dimension >( 1. / 3 * v, -v ) );
            }
            decorate( points->vertex_attribute_manager(), 3 );
            // The mesh is asked for its extension because the same body runs for both dimensions.
            const auto points_file = mesh_io_file(
              "points." + std::string{ points->native_extension() } );
            save_point_set( *points, points_file );
            expect_same_mesh( *points,
                              *load_point_set< dimension >( points_file ) );

            auto curve = EdgedCurve< dimension >::create();
            auto curve_builder =
              EdgedCurveBuilder< dimension >::create( *curve );
            // Called before the save, so the curve's name and both sets of attributes are in the
            // file as well as its geometry.
            fill_curve( *curve_builder, *curve );
            const auto curve_file = mesh_io_file(
              "curve." + std::string{ curve->native_extension() } );
            save_edged_curve( *curve, curve_file );
            const auto loaded = load_edged_curve< dimension >( curve_file );
            expect_same_mesh( *curve, *loaded );

            // Another kind of file is refused.
            EXPECT_THROW(
              static_cast< void >( load_point_set< dimension >( curve_file ) ),
              KernovaException );
        }

        TYPED_TEST( MeshIO, Surfaces )
        {
            constexpr auto dimension = TypeParam::dimension;
            // A square and a triangle: polygons 0 (0 1 2 3) and 1 (1 4 2).
            auto polygonal = PolygonalSurface< dimension >::create();
            auto builder =
              PolygonalSurfaceBuilder< dimension >::create( *polygonal );
            for ( const auto& xy : std::vector< std::array< double, 2 > >{
                    { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 2, 0.5 } } )
            {
                builder->create_point(
                  make_point< dimension >( xy[0], xy[1] ) );
            }
            // Edge 1 of this square runs from vertex 1 to vertex 2.
            builder->create_polygon( std::vector< index_t >{ 0, 1, 2, 3 } );
            // Edge 2 of the triangle runs from 2 back to 1, the same edge as in the square but in
            // the opposite direction.
            builder->create_polygon( std::vector< index_t >{ 1, 4, 2 } );
            // Needs both polygons to exist: it finds the neighbours across the edge 1-2. The link
            // changed next concerns vertex 1, which is corner 1 of polygon 0 and corner 0 of
            // polygon 1, so a load that merely rebuilt the links could pick the other corner.
            builder->compute_polygon_adjacencies();
            // A link that is not the one creation would give.
            builder->associate_polygon_vertex_to_vertex( { 0, 1 }, 1 );
            // Has to come before edges() is used below, and after the polygons whose edges it
            // covers.
            polygonal->enable_edges();
            decorate( polygonal->vertex_attribute_manager(), 5 );
            decorate( polygonal->polygon_attribute_manager(), 2 );
            // 4 edges of the square plus 3 of the triangle, less the shared one, make 6.
            decorate( polygonal->edges().edge_attribute_manager(), 6 );
            const auto polygonal_file = mesh_io_file(
              "polygons." + std::string{ polygonal->native_extension() } );
            save_polygonal_surface( *polygonal, polygonal_file );
            expect_same_mesh(
              *polygonal,
              *load_polygonal_surface< dimension >( polygonal_file ) );

            // Edges are not enabled on this surface, so it also covers saving and loading without
            // them.
            auto triangles = TriangulatedSurface< dimension >::create();
            auto triangles_builder =
              TriangulatedSurfaceBuilder< dimension >::create( *triangles );
            for ( index_t v = 0; v < 4; v++ )
            {
                // The two bits of v give the unit square: 0 is (0, 0), 1 is (1, 0), 2 is (0, 1)
                // and 3 is (1, 1).
                triangles_builder->create_point(
                  make_point< dimension >( v & 1, v >> 1 ) );
            }
            // The two triangles share the diagonal between vertices 0 and 3.
            triangles_builder->create_triangle( { 0, 1, 3 } );
            triangles_builder->create_triangle( { 0, 3, 2 } );
            triangles_builder->compute_polygon_adjacencies();
            decorate( triangles->vertex_attribute_manager(), 4 );
            decorate( triangles->polygon_attribute_manager(), 2 );
            const auto triangles_file = mesh_io_file(
              "triangles." + std::string{ triangles->native_extension() } );
            save_triangulated_surface( *triangles, triangles_file );
            expect_same_mesh(
              *triangles,
              *load_triangulated_surface< dimension >( triangles_file ) );

            // Both files hold surfaces, yet the polygonal one must not load as a triangulated one:
            // the kind has to match exactly.
            EXPECT_THROW(
              static_cast< void >(
                load_triangulated_surface< dimension >( polygonal_file ) ),
              KernovaException );
        }

        // Creates the five points only; the caller then creates the tetrahedra on them. Vertices 0
        // to 3 are the origin and the unit points of the axes, and vertex 4 is (1, 1, 1), on the
        // other side of the facet 1 2 3.
        template< typename Builder >
        void two_tetrahedra( Builder& builder )
        {
            for ( const auto& p :
                  std::vector< std::array< double, 3 > >{ { 0, 0, 0 },
                                                          { 1, 0, 0 },
                                                          { 0, 1, 0 },
                                                          { 0, 0, 1 },
                                                          { 1, 1, 1 } } )
            {
                builder.create_point( Point< 3 >{ p } );
            }
        }

        // Covers both solid kinds and the extraction of a part. The first solid is kept until the
        // end because the extracted file is compared with it.
        TEST( MeshIOSolids, PolyhedralAndTetrahedralSolids )
        {
            KernovaMeshLibrary::initialize();
            auto tetrahedra = TetrahedralSolid< 3 >::create();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *tetrahedra );
            two_tetrahedra( *builder );
            builder->create_tetrahedron( { 0, 1, 2, 3 } );
            // Shares the facet 1 2 3 with the first tetrahedron, which gives the adjacency
            // computation one pair to find.
            builder->create_tetrahedron( { 1, 2, 3, 4 } );
            builder->compute_polyhedron_adjacencies();
            tetrahedra->enable_edges();
            tetrahedra->enable_facets();
            decorate( tetrahedra->vertex_attribute_manager(), 5 );
            decorate( tetrahedra->polyhedron_attribute_manager(), 2 );
            // Two tetrahedra have 4 facets each and share one, hence 4 + 4 - 1 = 7. Facets must
            // have been enabled first.
            decorate( tetrahedra->facets().facet_attribute_manager(), 7 );
            const auto tetrahedra_file = mesh_io_file( "solid.kn_tso3d" );
            save_tetrahedral_solid( *tetrahedra, tetrahedra_file );
            expect_same_mesh( *tetrahedra,
                               *load_tetrahedral_solid( tetrahedra_file ) );

            // A pyramid: 5 vertices, a square base and 4 triangles.
            auto pyramid = PolyhedralSolid< 3 >::create();
            auto pyramid_builder =
              PolyhedralSolidBuilder< 3 >::create( *pyramid );
            for ( const auto& p :
                  std::vector< std::array< double, 3 > >{ { 0, 0, 0 },
                                                          { 1, 0, 0 },
                                                          { 1, 1, 0 },
                                                          { 0, 1, 0 },
                                                          { 0.5, 0.5, 1 } } )
            {
                pyramid_builder->create_point( Point< 3 >{ p } );
            }
            // The facets use positions in the vertex list of this polyhedron, not vertex indices
            // of the solid; here the two coincide because the list is 0 to 4. Each base edge is
            // walked in opposite directions by its two facets: 0 to 1 in the base, 1 to 0 in the
            // facet 0 4 1.
            pyramid_builder->create_polyhedron(
              std::vector< index_t >{ 0, 1, 2, 3, 4 },
              std::vector< std::vector< local_index_t > >{ { 0, 1, 2, 3 },
                                                           { 0, 4, 1 },
                                                           { 1, 4, 2 },
                                                           { 2, 4, 3 },
                                                           { 3, 4, 0 } } );
            decorate( pyramid->vertex_attribute_manager(), 5 );
            decorate( pyramid->polyhedron_attribute_manager(), 1 );
            const auto pyramid_file = mesh_io_file( "pyramid.kn_pso3d" );
            save_polyhedral_solid( *pyramid, pyramid_file );
            expect_same_mesh( *pyramid,
                               *load_polyhedral_solid( pyramid_file ) );

            // The name is given without extension because save_tetrahedra appends it, so the file
            // to load is "part.kn_tso3d".
            detail::save_tetrahedra( *tetrahedra,
                                     std::vector< index_t >{ 1 },
                                     mesh_io_file( "part" ) );
            const auto part =
              load_tetrahedral_solid( mesh_io_file( "part.kn_tso3d" ) );
            // Tetrahedron 1 uses vertices 1, 2, 3 and 4, which become 0, 1, 2 and 3 in the part;
            // vertex 0 is left out.
            EXPECT_EQ( part->nb_polyhedra(), 1u );
            EXPECT_EQ( part->nb_vertices(), 4u );
            // Old vertex 4 is the fourth one met, so it has index 3 in the part.
            EXPECT_EQ( part->point( 3 ), tetrahedra->point( 4 ) );
            // The solid has tetrahedra 0 and 1, so 2 is the first index out of range and must be
            // refused.
            EXPECT_THROW( detail::save_tetrahedra( *tetrahedra,
                                                   std::vector< index_t >{ 2 },
                                                   mesh_io_file( "x" ) ),
                          KernovaException );
        }

        TEST( MeshIOGraphs, VertexSetAndGraph )
        {
            KernovaMeshLibrary::initialize();
            auto graph = Graph::create();
            auto builder = GraphBuilder::create( *graph );
            builder->create_vertices( 3 );
            builder->create_edge( 0, 1 );
            // A loop, with both ends on vertex 1.
            builder->create_edge( 1, 1 );
            // An edge created without vertices; its ends must come back from the file just as the
            // graph reports them.
            builder->create_edge();
            decorate( graph->vertex_attribute_manager(), 3 );
            decorate( graph->edge_attribute_manager(), 3 );
            const auto file = mesh_io_file( "graph.kn_grp" );
            save_graph( *graph, file );
            const auto loaded = load_graph( file );
            expect_same_vertices( *graph, *loaded );
            // Stops the test if the count is wrong, since the next lines read edges 1 and 2.
            ASSERT_EQ( loaded->nb_edges(), 3u );
            EXPECT_EQ( loaded->edge_vertices( 1 ), graph->edge_vertices( 1 ) );
            EXPECT_EQ( loaded->edge_vertices( 2 ), graph->edge_vertices( 2 ) );

            const auto vertex_file = mesh_io_file( "vertices.kn_vts" );
            // A graph is accepted as a vertex set; the resulting file is read back as a plain
            // vertex set with the same 3 vertices.
            save_vertex_set( *graph, vertex_file );
            EXPECT_EQ( load_vertex_set( vertex_file )->nb_vertices(), 3u );
        }

        TEST( MeshIOErrors, DamagedMeshFileNamesTheFile )
        {
            KernovaMeshLibrary::initialize();
            auto points = PointSet< 3 >::create();
            PointSetBuilder< 3 >::create( *points )->create_point(
              Point< 3 >{ { 1, 2, 3 } } );
            const auto file = mesh_io_file( "damaged.kn_pts3d" );
            save_point_set( *points, file );
            // Cuts off the last 9 bytes, so the beginning of the file stays intact and the load
            // has to notice that the end is gone.
            std::filesystem::resize_file(
              file, std::filesystem::file_size( file ) - 9 );
            try
            {
                static_cast< void >( load_point_set< 3 >( file ) );
                // Records a failure without throwing, so it does not get mixed up with the
                // exception caught below.
                ADD_FAILURE() << "no error";
            }
            catch ( const KernovaException& error )
            {
                // Looks for the function and file name only, leaving the reason that follows free
                // to change.
                EXPECT_NE( std::string{ error.what() }.find(
                             "[load_point_set] Cannot load " + file ),
                           std::string::npos );
            }
            // The save must not create the missing folders but report that it cannot write there.
            EXPECT_THROW(
              save_point_set( *points,
                              mesh_io_file( "no/such/folder.kn_pts3d" ) ),
              KernovaException );
        }
    } // namespace
} // namespace quarn
