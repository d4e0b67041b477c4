/*
 * Tests the OFF reader by writing small texts to a file and reading them back as triangulated
 * surfaces. Accepted texts are checked through triangle counts and areas, refused ones through a
 * fragment of the exception message. Each test initializes the library and creates a
 * ScratchDirectory before its first file is written.
 */
#include <cmath>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/off_mesh.h>
#include <explicit/testing/scratch_directory.h>
#include <fstream>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    /// The surface read from a file holding `text`, at its own size when
    /// the largest side of its box is `size`.
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > read_off_text( const std::string& text,
                                                                      double size = 2 )
    {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before it is read.
        std::ofstream{ "mesh.off" } << text;
        // With the box [0,2] on each axis and size 2, a coordinate x becomes (x - 1) * 2 / 2 + 1 =
        // x, so areas can be compared with those of the text.
        return quarn::explicit_testing::read_off_surface( "mesh.off", size, { 1, 1, 1 } );
    }

    /// An L-shaped hexagon of area 3 in [0,2]x[0,2] (the square less its
    /// quarter [0,1]x[0,1]), its vertices on z = a x + b y + 1 (|a|, |b| at
    /// most 1/2), with the corners (-1, -1, -1) and (3, 3, 3) fixing the box.
    std::string l_shape_file( double a, double b, bool reversed )
    {
        // The two box corners are vertices 0 and 1, so the L uses 2 to 7. The box has centre (1,
        // 1, 1) and side 4, so reading with size 4 leaves the points in place.
        std::string text = "OFF\n8 1 0\n-1 -1 -1\n3 3 3\n";
        const double xy[6][2]{ { 0, 1 }, { 1, 1 }, { 1, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 } };
        for ( const auto& p : xy )
        {
            text += std::to_string( p[0] ) + " " + std::to_string( p[1] ) + " " +
                    std::to_string( a * p[0] + b * p[1] + 1 ) + "\n";
        }
        // Both orders trace the same outline; the reversed one flips the normal, which exercises
        // the reader's turn to counterclockwise.
        return text + ( reversed ? "6 7 6 5 4 3 2\n" : "6 2 3 4 5 6 7\n" );
    }
} // namespace

TEST( OffMesh, reads_comments_colours_and_headers )
{
    quarn::ExplicitBRepLibrary::initialize();
    quarn::explicit_testing::ScratchDirectory scratch;
    const std::string tetrahedron = "0 0 0\n2 0 0\n0 2 0\n0 0 2\n";
    const std::string faces = "3 0 2 1\n3 0 1 3\n3 1 2 3\n3 0 3 2\n";
    for ( const auto& text : std::vector< std::string >{
            "# made by hand\nOFF\n# counts\n4 4 6\n" + tetrahedron + "\n# faces\n" + faces,
            "OFF 4 4 6\n" + tetrahedron + faces,
            "COFF\n4 4 6\n0 0 0 1 0 0 1\n2 0 0 1 0 0 1 # red\n0 2 0 1 0 0 1\n"
            "0 0 2 1 0 0 1\n3 0 2 1 0 255 0\n3 0 1 3\n3 1 2 3\n3 0 3 2 0 0 255\n",
          } )
    {
        const auto surface = read_off_text( text );
        ASSERT_EQ( surface->nb_polygons(), 4 ) << text;
        // The last face joins (0,0,0), (0,0,2) and (0,2,0), a right triangle of area 2 * 2 / 2 =
        // 2.
        EXPECT_NEAR( surface->polygon_area( 3 ), 2, 1e-12 ) << text;
    }
}

TEST( OffMesh, clips_non_convex_faces_keeping_their_area )
{
    quarn::ExplicitBRepLibrary::initialize();
    quarn::explicit_testing::ScratchDirectory scratch;
    // A fan from the first vertex of the L covers 4 instead of 3.
    for ( const auto& [a, b, reversed] : std::vector< std::tuple< double, double, bool > >{
            { 0, 0, false }, { 0, 0, true }, { 0.25, 0.5, false }, { -0.5, 0.25, true } } )
    {
        const auto surface = read_off_text( l_shape_file( a, b, reversed ), 4 );
        // A polygon of n vertices splits into n - 2 triangles, here 6 - 2 = 4.
        ASSERT_EQ( surface->nb_polygons(), 4 );
        double area{ 0 };
        for ( quarn::index_t p = 0; p < 4; p++ )
        {
            area += surface->polygon_area( p );
        }
        // Tilting the plane multiplies the flat area 3 by sqrt(1 + a² + b²): for a = 0.25 and b =
        // 0.5 that is 3 * sqrt(1.3125), about 3.437.
        EXPECT_NEAR( area, 3 * std::sqrt( 1 + a * a + b * b ), 1e-12 )
          << a << " " << b << " " << reversed;
    }
}

TEST( OffMesh, refuses_bad_files_clearly )
{
    quarn::ExplicitBRepLibrary::initialize();
    quarn::explicit_testing::ScratchDirectory scratch;
    const std::string points = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
    // Each text is paired with a part of the expected message; vertices and faces are numbered
    // from 0. With "5 1 0", the face line is taken as the fifth vertex (3, 0, 1), so no face is
    // left and the file counts as truncated. The crossed square and the four aligned points both
    // have a zero normal, hence the same message.
    for ( const auto& [text, message] : std::vector< std::pair< std::string, std::string > >{
            { "", "Not a 3D OFF file" },
            { "PLY\n4 1 0\n" + points + "3 0 1 2\n", "Not a 3D OFF file" },
            { "4OFF\n4 1 0\n" + points + "3 0 1 2\n", "Not a 3D OFF file" },
            { "OFF BINARY\n", "Binary" },
            { "OFF\n", "Truncated" },
            { "OFF\n-4 1 0\n" + points + "3 0 1 2\n", "Bad counts" },
            { "OFF\n4 2 0\n" + points + "3 0 1 2\n", "Truncated" },
            { "OFF\n5 1 0\n" + points + "3 0 1 2\n", "Truncated" },
            { "OFF\n4 1 0\n0 0 0\n1 x 0\n1 1 0\n0 1 0\n3 0 1 2\n", "Bad vertex 1" },
            { "OFF\n4 1 0\n0 0 nan\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n", "Bad vertex 0" },
            { "OFF\n4 1 0\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n3 0 1 2\n", "no extent" },
            { "OFF\n4 1 0\n" + points + "3 0 1 4\n", "Bad face 0" },
            { "OFF\n4 1 0\n" + points + "3 0 1 -1\n", "Bad face 0" },
            { "OFF\n4 1 0\n" + points + "2 0 1\n", "Bad face 0" },
            { "OFF\n4 1 0\n" + points + "99999999999 0 1 2\n", "Bad face 0" },
            { "OFF\n4 1 0\n" + points + "4 0 1 1 2\n", "repeats a vertex" },
            { "OFF\n4 1 0\n" + points + "4 0 2 1 3\n", "crosses itself" },
            { "OFF\n4 1 0\n0 0 0\n1 0 0\n2 0 0\n3 0 0\n4 0 1 2 3\n", "crosses itself" },
          } )
    {
        try
        {
            read_off_text( text );
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // texts are still tried.
            ADD_FAILURE() << "read: " << text;
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_NE( std::string{ error.what() }.find( message ), std::string::npos )
              << error.what() << " for " << text;
        }
    }
}
