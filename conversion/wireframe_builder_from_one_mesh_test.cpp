/*
 * Tests how a wireframe builder turns chosen corner vertices and line edges of one 2D mesh into
 * the corners, lines and surfaces of a Section. The tests share a fixture holding a 4 by 4 grid of
 * vertices split into triangles. A test fills the corner and line lists, builds the wireframe,
 * then passes a surface mesh with the same vertex numbering to the surface stage. That second mesh
 * is cut along the inner lines beforehand, because the cuts in its adjacencies are what separates
 * or slits the surfaces. The expected counts follow from the grid, where vertex v lies at x = v %
 * 4, y = v / 4.
 */
#include <conversion/conversion_model_library.h>
#include <conversion/testing/mesh_fixtures.h>
#include <conversion/wireframe_builder_from_one_mesh.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/polygonal_surface_builder.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/model/section_builder.h>

namespace quarn
{
    namespace
    {
        namespace fx = conversion_fixtures;

        /// The smallest Section builder over a 2D mesh: the caller names
        /// corners and line edges and gives the surface mesh.
        class TestSectionBuilder
          : public detail::WireframeBuilderFromOneMesh< Section,
                                                        SurfaceMesh< 2 > >
        {
        public:
            // The base constructor fills the model with one unique vertex per mesh vertex, so the
            // model must have none yet. Mesh vertex indices then serve as unique vertex indices
            // throughout the tests.
            TestSectionBuilder( Section& model, const SurfaceMesh< 2 >& mesh )
              : WireframeBuilderFromOneMesh( model, mesh )
            {
            }

            // Call it once the corner and line lists are complete and before any surface is built,
            // since the surface stage looks up its border edges among the lines made here.
            void build_corners_and_lines()
            {
                build_wireframe_step();
                build_corners_step();
                build_lines_step();
                // Comes last because it relates corners and lines that the steps above have
                // created; the tests read the result through mappings().
                update_corner_line_mappings();
            }
        };

        /// The mesh's polygons in a polygonal surface (same numbering), cut
        /// along the given vertex pairs.
        std::unique_ptr< SurfaceMesh< 2 > > surface_mesh_of(
          const SurfaceMesh< 2 >& mesh,
          const std::vector< std::array< index_t, 2 > >& cuts,
          bool polygonal,
          bool with_quad = false )
        {
            // The two concrete types let a test run the same cuts on both. Only the polygonal one
            // can hold a quad, so with_quad needs polygonal to be true.
            std::unique_ptr< SurfaceMesh< 2 > > result;
            if ( polygonal )
            {
                result = PolygonalSurface< 2 >::create();
            }
            else
            {
                result = TriangulatedSurface< 2 >::create();
            }
            auto builder = SurfaceMeshBuilder< 2 >::create( *result );
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                // Points are created in index order, so vertex v is the same in both meshes and
                // the identity map of the fixture stays valid.
                builder->create_point( mesh.point( v ) );
            }
            // With a quad, the first two triangles make one.
            if ( with_quad )
            {
                builder->create_polygon( std::vector< index_t >{ 0, 1, 5, 4 } );
            }
            // With the quad the numbering shifts by one: triangle 2 of the input becomes polygon 1
            // here. Without it, polygon p stays polygon p.
            for ( index_t p = with_quad ? 2 : 0; p < mesh.nb_polygons(); p++ )
            {
                const auto vertices = mesh.polygon_vertices( p );
                builder->create_polygon(
                  std::vector< index_t >( vertices.begin(), vertices.end() ) );
            }
            // Adjacencies have to exist before the cuts: computing them afterwards would join the
            // two sides of a cut again through their common vertices.
            builder->compute_polygon_adjacencies();
            for ( const auto& cut : cuts )
            {
                // The lookup gives the edge as seen from each polygon that holds it, so both sides
                // lose their neighbour. Vertices are not duplicated: the cut lives in the
                // adjacencies alone.
                for ( const auto& edge :
                      result->polygons_from_edge_vertices( cut ) )
                {
                    builder->unset_polygon_adjacent( edge );
                }
            }
            return result;
        }

        // GoogleTest constructs a new fixture object for each test, so a test gets its own mesh
        // and lists and cannot disturb another one.
        class WireframeBuilderFromOneMeshTest : public ::testing::Test
        {
        protected:
            // Runs once before the first test of the suite, ahead of the fixture constructor,
            // which already creates a mesh.
            static void SetUpTestSuite()
            {
                ConversionModelLibrary::initialize();
            }

            WireframeBuilderFromOneMeshTest()
              : mesh_( fx::sheet< 2 >( 0, 3, 3 ) )
            {
                // Edges must be enabled before edges() is used, both in the loop below and in
                // edge().
                mesh_->enable_edges();
                for ( index_t p = 0; p < mesh_->nb_polygons(); p++ )
                {
                    // A border edge belongs to a single polygon, so it is collected once. The 3 by
                    // 3 cells give 12 of them, forming one closed loop.
                    for ( const auto& edge :
                          mesh_->polygon_edges_on_border( p ) )
                    {
                        border_edges_.push_back(
                          *mesh_->edges().edge_from_vertices(
                            mesh_->polygon_edge_vertices( edge ) ) );
                    }
                }
                for ( index_t v = 0; v < mesh_->nb_vertices(); v++ )
                {
                    identity_.emplace( v, v );
                }
                for ( index_t p = 0; p < mesh_->nb_polygons(); p++ )
                {
                    // The offset keeps origins distinct from polygon indices, so a mapping that
                    // confused the two would show: polygon 7 has origin 107.
                    origins_.push_back( 100 + p );
                }
            }

            // The pair must be the two ends of an existing edge, since the lookup result is
            // dereferenced unchecked.
            index_t edge( index_t a, index_t b ) const
            {
                return *mesh_->edges().edge_from_vertices( { a, b } );
            }

            std::unique_ptr< SurfaceMesh< 2 > > mesh_;
            std::vector< index_t > border_edges_;
            absl::flat_hash_map< index_t, index_t > identity_;
            std::vector< index_t > origins_;
        };

        // Both lists stay sorted and without duplicates over several calls: {3, 0, 3} followed by
        // {1, 0} gives {0, 1, 3}.
        TEST_F( WireframeBuilderFromOneMeshTest, ListMerges )
        {
            Section model;
            TestSectionBuilder builder{ model, *mesh_ };
            EXPECT_EQ( model.nb_unique_vertices(), mesh_->nb_vertices() );
            builder.add_corner_vertices( std::vector< index_t >{ 3, 0, 3 } );
            builder.add_corner_vertices( std::vector< index_t >{ 1, 0 } );
            EXPECT_EQ( builder.corner_vertices(),
                       ( std::vector< index_t >{ 0, 1, 3 } ) );
            // Vertex 16 is one past the last, as the grid has vertices 0 to 15. The valid 2 in the
            // same call must not be added either: a refused list leaves the stored one unchanged.
            EXPECT_THROW(
              builder.add_corner_vertices( std::vector< index_t >{ 2, 16 } ),
              KernovaException );
            EXPECT_EQ( builder.corner_vertices(),
                       ( std::vector< index_t >{ 0, 1, 3 } ) );
            builder.add_line_edges( std::vector< index_t >{ 5, 2, 5 } );
            EXPECT_EQ( builder.line_edges(),
                       ( std::vector< index_t >{ 2, 5 } ) );
            // The number of edges is itself the first invalid edge index, so this tests the exact
            // upper bound.
            EXPECT_THROW( builder.add_line_edges( std::vector< index_t >{
                            mesh_->edges().nb_edges() } ),
                          KernovaException );
            EXPECT_EQ( builder.line_edges(),
                       ( std::vector< index_t >{ 2, 5 } ) );

            // A model with unique vertices already is refused.
            EXPECT_THROW( TestSectionBuilder( model, *mesh_ ),
                          KernovaException );
        }

        // Empty lists are valid input: the steps run without throwing and leave the model and the
        // mappings empty.
        TEST_F( WireframeBuilderFromOneMeshTest, EmptyListsGiveNoCornerNoLine )
        {
            Section model;
            TestSectionBuilder builder{ model, *mesh_ };
            builder.build_corners_and_lines();
            EXPECT_EQ( model.nb_corners(), 0u );
            EXPECT_EQ( model.nb_lines(), 0u );
            EXPECT_EQ( builder.mappings().corners.size_in(), 0u );
            EXPECT_EQ( builder.mappings().lines.size_in(), 0u );
        }

        TEST_F( WireframeBuilderFromOneMeshTest, SurfacesRelationsAndSplit )
        {
            for ( const bool polygonal : { false, true } )
            {
                SCOPED_TRACE( polygonal );
                // A new model for each pass, because a builder refuses one that already has unique
                // vertices.
                Section model;
                TestSectionBuilder builder{ model, *mesh_ };
                // The border loop through corner 0; a one-edge line 5-6
                // inside; corner 5 also listed.
                builder.add_line_edges( border_edges_ );
                builder.add_line_edges(
                  std::vector< index_t >{ edge( 5, 6 ) } );
                builder.add_corner_vertices( std::vector< index_t >{ 5, 0 } );
                builder.build_corners_and_lines();
                EXPECT_EQ( model.nb_corners(), 3u );
                EXPECT_EQ( model.nb_lines(), 2u );
                const auto mappings = builder.mappings();
                EXPECT_EQ( mappings.corners.size_in(), 3u );
                // The mapping has one entry per mesh edge, not per line: 12 edges of the border
                // loop plus the inner one.
                ASSERT_EQ( mappings.lines.size_in(), 13u );
                const auto& inside = model.line(
                  mappings.lines.in2out( edge( 5, 6 ) )[0].mesh_id );
                EXPECT_EQ( inside.mesh().nb_edges(), 1u );

                SectionBuilder section_builder{ model };
                SectionGeometricModifier modifier{ model, section_builder };
                const auto surface_mesh =
                  surface_mesh_of( *mesh_, { { 5, 6 } }, polygonal );
                // The cut 5-6 has both its tips inside the surface, so its two sides still share
                // both end vertices. Splitting the edge gives the slit a vertex of its own between
                // them.
                const auto splits = builder.build_surfaces(
                  *surface_mesh, identity_, origins_, modifier );
                // The slit does not divide the sheet: polygons on its two sides are still
                // connected around its tips, so they form one surface.
                ASSERT_EQ( model.nb_surfaces(), 1u );
                const auto& surface = *model.surfaces().begin();
                EXPECT_EQ( model.nb_boundaries( surface.id() ), 1u );
                EXPECT_TRUE( model.is_internal( inside.id(), surface.id() ) );
                // The corners at the ends of the inner line lie inside.
                EXPECT_EQ( model.nb_internals( surface.id() ), 3u );
                const auto& surfaces = builder.mappings().surfaces;
                EXPECT_EQ( surfaces.size_in(), mesh_->nb_polygons() );
                // The mapping starts from the caller's origins, so polygon 7 is looked up as 107.
                EXPECT_EQ( surfaces.in2out( 107 )[0].element_id, 7u );

                ASSERT_EQ( splits.size(), 1u );
                EXPECT_EQ( splits[0].edge_unique_vertices,
                           ( std::array< index_t, 2 >{ 5, 6 } ) );
                // The split point is the middle of vertex 5 at (1, 1) and vertex 6 at (2, 1).
                EXPECT_EQ( splits[0].point, Point< 2 >( { 1.5, 1 } ) );
                // Unique vertices 0 to 15 come from the mesh, so the one added by the split is
                // number 16.
                EXPECT_EQ( splits[0].split_info.new_unique_vertex,
                           mesh_->nb_vertices() );
                EXPECT_EQ( splits[0].split_info.lines.at( inside.id() ).size(),
                           1u );
            }
        }

        // A polygonal surface made of triangles alone is accepted by the test above, so what is
        // refused here is the quad, not the mesh type. The quad 0, 1, 5, 4 touches the line at
        // vertex 5 without holding the edge 5-6.
        TEST_F( WireframeBuilderFromOneMeshTest, SplitNeedsTriangles )
        {
            Section model;
            TestSectionBuilder builder{ model, *mesh_ };
            builder.add_line_edges( border_edges_ );
            builder.add_line_edges( std::vector< index_t >{ edge( 5, 6 ) } );
            builder.build_corners_and_lines();
            SectionBuilder section_builder{ model };
            SectionGeometricModifier modifier{ model, section_builder };
            // A quad in the surface around the line.
            const auto surface_mesh =
              surface_mesh_of( *mesh_, { { 5, 6 } }, true, true );
            EXPECT_THROW( static_cast< void >( builder.build_surfaces(
                            *surface_mesh, identity_, origins_, modifier ) ),
                          KernovaException );
        }

        // No line is listed, so no border edge of the sheet can be matched to the wireframe and
        // the surface stage has to throw.
        TEST_F( WireframeBuilderFromOneMeshTest, BorderWithoutLineIsReported )
        {
            Section model;
            TestSectionBuilder builder{ model, *mesh_ };
            builder.build_corners_and_lines();
            try
            {
                builder.build_surfaces_without_split(
                  *mesh_, identity_, origins_ );
                // FAIL records the failure and returns from the test, so reaching it means that
                // nothing was thrown.
                FAIL() << "a border edge without line must be reported";
            }
            catch ( const KernovaException& error )
            {
                // The whole message is compared, so any change to its wording has to be made here
                // too.
                EXPECT_STREQ(
                  error.what(),
                  "[WireframeBuilderFromOneMesh::Impl::find_surface_line_"
                  "relations] Should have found an edge in the wireframe "
                  "corresponding to a border edge of the identified surface "
                  "polygons." );
            }
        }

        TEST_F( WireframeBuilderFromOneMeshTest, GroupsShareVertices )
        {
            // Cut along x = 1: two surfaces sharing the cut's vertices.
            Section model;
            TestSectionBuilder builder{ model, *mesh_ };
            builder.add_line_edges( border_edges_ );
            builder.add_line_edges( std::vector< index_t >{
              edge( 1, 5 ), edge( 5, 9 ), edge( 9, 13 ) } );
            builder.build_corners_and_lines();
            // Corners appear at vertices 1 and 13, where the cut meets the border. Vertices 5 and
            // 9 have only two line edges each and stay inside the line.
            EXPECT_EQ( model.nb_corners(), 2u );
            // The two corners divide the border loop into two lines; the cut is the third.
            EXPECT_EQ( model.nb_lines(), 3u );
            const auto surface_mesh = surface_mesh_of(
              *mesh_, { { 1, 5 }, { 5, 9 }, { 9, 13 } }, false );
            builder.build_surfaces_without_split(
              *surface_mesh, identity_, origins_ );
            // The cut runs from border to border, so no adjacency links its two sides and the
            // polygons fall into two groups.
            EXPECT_EQ( model.nb_surfaces(), 2u );
            // Vertex 5 has one copy in the cut's line and one in each of the two surfaces.
            EXPECT_EQ( model.component_mesh_vertices( 5 ).size(), 3u );
            for ( const auto& line : model.lines() )
            {
                EXPECT_EQ( model.nb_embedding_surfaces( line ), 0u );
            }
        }
    } // namespace
} // namespace quarn
