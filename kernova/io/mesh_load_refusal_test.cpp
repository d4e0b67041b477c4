/*
 * Produces mesh files that must not load and checks the error of each load. Surfaces are forged by
 * editing a correct SurfaceContent and writing it field by field, which reaches states that
 * builders reject; other defects are made with builder calls that change one side of a relation
 * and go through the normal save. The last test points the loader at paths that are not regular
 * files. A load counts as refused when it throws KernovaException, with the full message compared
 * in all cases but the tetrahedral one.
 */
#include <array>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/io/mesh_io.h>
#include <kernova/io/native_format.h>
#include <kernova/io/testing/files.h>
#include <kernova/mesh/builder/polygonal_surface_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/mesh/mesh_library.h>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

// One file per defect: each load is refused with a message naming the file
// and the defect, and a sound file still loads into a sound mesh.

namespace quarn
{
    namespace
    {
        // Its own prefix keeps these files from colliding with those of the other mesh tests.
        std::string refusal_file( const std::string& name )
        {
            return testing_files::temporary_file( "refusal_" + name );
        }

        /// A triangulated surface file in the native layout, written field by
        /// field so that it can hold what no builder accepts.
        struct SurfaceContent
        {
            // The unit square in the plane z = 0; a vertex is known by its position in this list.
            std::vector< std::array< double, 3 > > points{
                { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }
            };
            // Two triangles on either side of the diagonal 0-2.
            std::vector< std::array< index_t, 3 > > triangles{ { 0, 1, 2 },
                                                               { 0, 2, 3 } };
            // One entry per edge, where edge e goes from corner e to the next one and NO_ID marks
            // a border. Edge 2 of triangle 0 (2 to 0) leads to triangle 1, whose edge 0 (0 to 2)
            // leads back to triangle 0. The two entries must change together for the surface to
            // stay valid.
            std::vector< std::array< index_t, 3 > > adjacents{
                { NO_ID, NO_ID, 1 }, { 0, NO_ID, NO_ID }
            };
            // For each vertex, a polygon and the corner of it where the vertex sits. Vertex 3
            // appears only in triangle 1 (0 2 3), at corner 2, hence { 1, 2 }.
            std::vector< std::pair< index_t, std::uint8_t > > links{
                { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 2 }
            };
        };

        // The order of the writes is the file layout and must follow what the loader reads. Only
        // points and triangles are preceded by their number, so content must hold one adjacents
        // entry per triangle and one link per point; otherwise the later fields would be read from
        // shifted positions.
        void write_surface( const std::string& file,
                            const SurfaceContent& content )
        {
            // The type name goes in twice, as the kind given to the writer and as the first string
            // of the content.
            const auto type = TriangulatedSurface< 3 >::type_name_static();
            detail::NativeWriter writer{ type.get() };
            writer.write_string( type.get() );
            writer.write_string( "KernovaTriangulatedSurface3D" );
            writer.write_uuid( uuid{} );
            writer.write_string( "surface" );
            writer.write_u32( static_cast< index_t >( content.points.size() ) );
            for ( const auto& point : content.points )
            {
                for ( const auto value : point )
                {
                    writer.write_f64( value );
                }
            }
            writer.write_u32(
              static_cast< index_t >( content.triangles.size() ) );
            for ( const auto& triangle : content.triangles )
            {
                // The number of corners comes before the vertex indices of each triangle.
                writer.write_u8( 3 );
                for ( const auto vertex : triangle )
                {
                    writer.write_u32( vertex );
                }
            }
            // Adjacencies follow in a second pass, after all the triangles, and are not mixed with
            // the vertex indices.
            for ( const auto& adjacents : content.adjacents )
            {
                for ( const auto adjacent : adjacents )
                {
                    writer.write_u32( adjacent );
                }
            }
            for ( const auto& [polygon, corner] : content.links )
            {
                writer.write_u32( polygon );
                writer.write_u8( corner );
            }
            writer.write_bool( false ); // no edges index
            writer.write_u32( 0 );      // polygon attributes
            writer.write_u32( 0 );      // vertex attributes
            // The fields go to the writer first; the path is needed only here. An existing file is
            // replaced, which lets one path serve for all the defects.
            writer.save( "write_surface", file );
        }

        // The whole message must match, so a file refused for another reason than the intended one
        // fails the test. If load returns normally, the failure names the message that was
        // expected.
        void expect_load_refused( const std::function< void() >& load,
                             const std::string& message )
        {
            try
            {
                load();
                ADD_FAILURE() << "accepted, expected: " << message;
            }
            catch ( const KernovaException& error )
            {
                EXPECT_EQ( std::string{ error.what() }, message );
            }
        }

        TEST( MeshLoadRefusal, OneFilePerDefect )
        {
            KernovaMeshLibrary::initialize();
            const auto file = refusal_file( "surface.kn_tsf3d" );
            // Used for sound and damaged files alike: a damaged one throws in the load, so the
            // invariants are checked only on a mesh that was accepted.
            const auto load = [&file]
            {
                const auto surface = load_triangulated_surface< 3 >( file );
                EXPECT_TRUE( detail::check_mesh_invariants( *surface ) );
            };
            const auto prefix =
              "[load_triangulated_surface] Cannot load " + file + ": ";

            // The unmodified content has to load first. It shows that write_surface follows the
            // layout, so that the refusals below come from the defects and not from the way the
            // file is written.
            write_surface( file, SurfaceContent{} );
            load();

            // forge makes one change to a sound content, and reason is the text expected after the
            // common prefix.
            struct Defect
            {
                std::function< void( SurfaceContent& ) > forge;
                std::string reason;
            };
            constexpr auto NaN = std::numeric_limits< double >::quiet_NaN();
            constexpr auto INF = std::numeric_limits< double >::infinity();
            // In order: triangle 1 forgets triangle 0, which still points to it; vertex 3 loses
            // its link although triangle 1 uses it; vertex 3 is linked to corner 2 of triangle 0,
            // which is vertex 2; two points get a coordinate that is not finite; triangle 1 uses
            // vertex 0 twice. The last three reasons contain a message of the surface builder, so
            // those defects are caught while the mesh is being rebuilt, and rewording the
            // builder's message breaks this test.
            const std::vector< Defect > defects{
                { []( SurfaceContent& c ) { c.adjacents[1][0] = NO_ID; },
                  "file corrupted (Polygon 0 edge 2 is adjacent to polygon 1 "
                  "but not the other way along the same vertices)" },
                { []( SurfaceContent& c ) { c.links[3] = { NO_ID, 0xFF }; },
                  "file corrupted (Vertex 3 of active polygon 1 is not "
                  "linked)" },
                { []( SurfaceContent& c ) { c.links[3] = { 0, 2 }; },
                  "file corrupted (invalid vertex link)" },
                { []( SurfaceContent& c ) { c.points[2][1] = NaN; },
                  "file corrupted ([SurfaceMeshBuilder::create_point] Point "
                  "coordinates must be finite, got nan)" },
                { []( SurfaceContent& c ) { c.points[0][2] = -INF; },
                  "file corrupted ([SurfaceMeshBuilder::create_point] Point "
                  "coordinates must be finite, got -inf)" },
                { []( SurfaceContent& c ) { c.triangles[1] = { 0, 2, 0 }; },
                  "file corrupted ([SurfaceMeshBuilder::create_polygon] "
                  "Vertex 0 is repeated)" },
            };
            for ( const auto& defect : defects )
            {
                // Names the defect in any failure reported from this pass of the loop.
                SCOPED_TRACE( defect.reason );
                // A fresh content for each defect, so that changes do not add up and each file has
                // one thing wrong.
                SurfaceContent content;
                defect.forge( content );
                write_surface( file, content );
                expect_load_refused( load, prefix + defect.reason );
            }
        }

        // Defects that the builders let through (they edit one side at a
        // time) are saved as they are and refused on load.
        TEST( MeshLoadRefusal, SavedInconsistentTopology )
        {
            KernovaMeshLibrary::initialize();
            {
                // The triangle's first edge joins the quad's diagonal.
                auto surface = PolygonalSurface< 3 >::create();
                auto builder = PolygonalSurfaceBuilder< 3 >::create( *surface );
                for ( const auto& xy : std::vector< std::array< double, 3 > >{
                        { 0, 0, 0 },
                        { 1, 0, 0 },
                        { 1, 1, 0 },
                        { 0, 1, 0 },
                        { 2, 2, 0 } } )
                {
                    builder->create_point( Point< 3 >{ xy } );
                }
                builder->create_polygon( std::vector< index_t >{ 0, 1, 2, 3 } );
                builder->create_polygon( std::vector< index_t >{ 0, 2, 4 } );
                // Edge 0 of the triangle runs from 0 to 2, but the quad has only the edges 0-1,
                // 1-2, 2-3 and 3-0. The call sets the triangle's side alone, and no edge of the
                // quad could answer it.
                builder->set_polygon_adjacent( { 1, 0 }, 0 );
                const auto file = refusal_file( "polygons.kn_psf3d" );
                save_polygonal_surface( *surface, file );
                expect_load_refused(
                  [&] { (void) load_polygonal_surface< 3 >( file ); },
                  "[load_polygonal_surface] Cannot load " + file +
                    ": file corrupted (Polygon 1 edge 0 is adjacent to "
                    "polygon 0 but not the other way along the same "
                    "vertices)" );
            }
            {
                auto solid = TetrahedralSolid< 3 >::create();
                auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
                for ( const auto& xyz : std::vector< std::array< double, 3 > >{
                        { 0, 0, 0 },
                        { 1, 0, 0 },
                        { 0, 1, 0 },
                        { 0, 0, 1 },
                        { 1, 1, 1 } } )
                {
                    builder->create_point( Point< 3 >{ xyz } );
                }
                builder->create_tetrahedron( { 0, 1, 2, 3 } );
                builder->create_tetrahedron( { 1, 2, 3, 4 } );
                // Sets the adjacency across the shared facet 1 2 3 on both tetrahedra.
                builder->compute_polyhedron_adjacencies();
                // Facet 3 of tetrahedron 1 is the shared one, without its last vertex 4. Clearing
                // it leaves tetrahedron 0 pointing to a neighbour that no longer points back.
                builder->unset_polyhedron_adjacent( { 1, 3 } );
                const auto file = refusal_file( "solid.kn_tso3d" );
                save_tetrahedral_solid( *solid, file );
                try
                {
                    (void) load_tetrahedral_solid( file );
                    ADD_FAILURE() << "one-sided adjacency accepted";
                }
                catch ( const KernovaException& error )
                {
                    // Only the start is compared: the file must be reported as corrupted, whatever
                    // the detail in the parentheses.
                    EXPECT_TRUE( std::string{ error.what() }.starts_with(
                      "[load_tetrahedral_solid] Cannot load " + file +
                      ": file corrupted (" ) )
                      << error.what();
                }
            }
        }

        // Only regular files are read: anything else is refused without
        // being opened (a pipe would block the load).
        TEST( MeshLoadRefusal, NotARegularFile )
        {
            KernovaMeshLibrary::initialize();
            const auto directory = refusal_file( "folder.kn_tsf3d" );
            // Accepts a folder left by an earlier run, so the test can be repeated.
            std::filesystem::create_directories( directory );
            const auto pipe = refusal_file( "pipe.kn_tsf3d" );
            // mkfifo fails when the path already exists, so a pipe from an earlier run has to go
            // first.
            std::filesystem::remove( pipe );
            // Without the pipe the loop would only test one more missing file, so the test stops
            // here if it cannot be made.
            ASSERT_EQ( mkfifo( pipe.c_str(), 0600 ), 0 );
            for ( const auto& file :
                  { directory, pipe, refusal_file( "missing.kn_tsf3d" ) } )
            {
                // A folder, a pipe and a missing file share one message, "Cannot open file",
                // unlike the "Cannot load" given for damaged content.
                expect_load_refused(
                  [&] { (void) load_triangulated_surface< 3 >( file ); },
                  "[load_triangulated_surface] Cannot open file: " + file );
            }
        }
    } // namespace
} // namespace quarn
