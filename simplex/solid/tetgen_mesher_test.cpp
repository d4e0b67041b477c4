/*
 * Runs the TetgenMesher wrapper on small hand-built complexes and inspects what it leaves in the
 * solid, or the exception it raises. Most tests describe the input as plain vectors, pass it
 * through the wrapper's calling order into a fresh solid, and compare volume, adjacencies, border
 * facets and vertex numbering with that input. Unique vertices in these complexes are the point
 * index plus a fixed offset, which is how an output vertex is traced back to its input point. The
 * last two tests skip the mesher: one checks the text for failure codes, the other feeds a
 * handwritten output to assign_tetgen_output.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/testing/model_fixtures.h>
#include <limits>
#include <memory>
#include <random>
#include <simplex/solid/simplex_solid_library.h>
#include <simplex/solid/tetgen_mesher.h>
#include <simplex/testing/child_process.h>
#include <string>
#include <vector>

// The mesher library keeps a few lists of its boundary recovery when it
// fails (144 bytes per failure), out of our reach: not reported.
extern "C" __attribute__( ( used ) ) const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this hook up by its unmangled name and reads one pattern per line. A
    // leak is dropped when a frame of its allocation stack matches the text after "leak:", so
    // other leaks allocated through that library go unreported too. Nothing in the program calls
    // the function, hence the used attribute.
    return "leak:libtet.so\n";
}

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::Point;
    using TetgenMesherTriangles = std::vector< std::array< index_t, 3 > >;
    using TetgenMesherEdges = std::vector< std::array< index_t, 2 > >;

    // Non-zero, so that a point index returned in place of a unique vertex shows up: the cube's
    // points 0 to 7 carry 10 to 17, and point 3 must come back as 13.
    constexpr index_t TETGEN_MESHER_FIRST_UNIQUE = 10;

    std::unique_ptr< quarn::TetrahedralSolid< 3 > > tetgen_mesher_new_solid()
    {
        // Done before each creation, so a test does not depend on another one having run first.
        quarn::SimplexSolidLibrary::initialize();
        return quarn::TetrahedralSolid< 3 >::create();
    }

    /// A piecewise linear complex: point i carries unique vertex 10 + i.
    struct TetgenMesherComplex
    {
        // The position in this vector is the index that triangles and edges refer to.
        std::vector< Point< 3 > > points;
        // Border triangles must come first: tetgen_mesher_check compares the border with the
        // leading entries only.
        TetgenMesherTriangles triangles;
        // May stay empty, in which case no segment call is made on the wrapper.
        TetgenMesherEdges edges;
        // Handed to the wrapper as a span, so the complex must outlive the meshing. An empty list
        // selects the quality refinement.
        std::vector< Point< 3 > > extra_points;
    };

    /// Appends the 12 outward triangles of the box [lo, hi]^3 (inward when
    /// `inward`), corner k at bit 0: x, bit 1: y, bit 2: z.
    void tetgen_mesher_add_box( TetgenMesherComplex& complex,
                                double lo,
                                double hi,
                                bool inward )
    {
        // Offset of this box's corners, which lets several boxes share one complex: after a first
        // box, corner 0 of the second one is point 8.
        const auto first = static_cast< index_t >( complex.points.size() );
        for ( index_t k = 0; k < 8; k++ )
        {
            // For example k = 5 has bits 0 and 2 set and gives (hi, lo, hi).
            complex.points.push_back(
              Point< 3 >{ { ( k & 1 ) ? hi : lo, ( k & 2 ) ? hi : lo,
                            ( k & 4 ) ? hi : lo } } );
        }
        // Faces as outward counter-clockwise cycles.
        for ( const auto& face : quarn::fixtures::CubeBRep::SURFACE_CORNERS )
        {
            // Splits the quad along the diagonal from face[0] to face[2]. Both halves keep the
            // cyclic order of the face and therefore its outward side.
            for ( const auto& triangle :
                  { std::array< index_t, 3 >{ face[0], face[1], face[2] },
                    std::array< index_t, 3 >{ face[0], face[2], face[3] } } )
            {
                // A copy, since the elements of the list are const and the swap below modifies the
                // corners.
                auto t = triangle;
                if ( inward )
                {
                    // Exchanging two corners reverses the cycle, so the normal points into the
                    // box. This suits a box that bounds a hole.
                    std::swap( t[1], t[2] );
                }
                complex.triangles.push_back(
                  { first + t[0], first + t[1], first + t[2] } );
            }
        }
    }

    // Gives points 0 to 7 and triangles 0 to 11. Tests that append to it rely on this: their first
    // new point is 8 and their first new triangle is 12.
    TetgenMesherComplex tetgen_mesher_unit_cube()
    {
        TetgenMesherComplex complex;
        tetgen_mesher_add_box( complex, 0, 1, false );
        return complex;
    }

    struct TetgenMesherRun
    {
        // The vertex numbers in the result refer to this solid, so the two are kept together.
        std::unique_ptr< quarn::TetrahedralSolid< 3 > > solid;
        quarn::internal::TetgenMesherResult result;
    };

    // Goes through the whole calling order of the wrapper, from the constructor to assign_result,
    // and lets its exceptions pass. The solid belongs to the caller, so it can still be examined
    // after a failure.
    quarn::internal::TetgenMesherResult tetgen_mesher_fill(
      const TetgenMesherComplex& complex, quarn::TetrahedralSolid< 3 >& solid )
    {
        quarn::internal::TetgenMesher mesher{
            quarn::TetrahedralSolidBuilder< 3 >::create( solid ),
            complex.extra_points
        };
        mesher.create_input_vertices(
          static_cast< index_t >( complex.points.size() ) );
        for ( index_t p = 0; p < complex.points.size(); p++ )
        {
            mesher.set_input_point(
              p, complex.points[p], TETGEN_MESHER_FIRST_UNIQUE + p );
        }
        mesher.create_input_triangles(
          static_cast< index_t >( complex.triangles.size() ) );
        for ( index_t t = 0; t < complex.triangles.size(); t++ )
        {
            mesher.set_input_triangle( t, complex.triangles[t] );
        }
        // Segments are optional: the create call is left out altogether when there are none.
        if ( !complex.edges.empty() )
        {
            mesher.create_input_edges(
              static_cast< index_t >( complex.edges.size() ) );
            for ( index_t e = 0; e < complex.edges.size(); e++ )
            {
                mesher.set_input_edge(
                  e, complex.edges[e][0], complex.edges[e][1] );
            }
        }
        // Must come after the last set call, because a point, triangle or segment that was never
        // set is refused here.
        mesher.do_tetrahedralize();
        return mesher.assign_result();
    }

    // The solid is destroyed with the local run if meshing raises. A test that looks at the solid
    // after a failure calls tetgen_mesher_fill itself.
    TetgenMesherRun tetgen_mesher_run( const TetgenMesherComplex& complex )
    {
        TetgenMesherRun run;
        run.solid = tetgen_mesher_new_solid();
        run.result = tetgen_mesher_fill( complex, *run.solid );
        return run;
    }

    // Makes a facet key independent of its starting corner and orientation: (12, 10, 11) and (10,
    // 12, 11) both become (10, 11, 12).
    std::array< index_t, 3 > tetgen_mesher_sorted(
      std::array< index_t, 3 > key )
    {
        std::sort( key.begin(), key.end() );
        return key;
    }

    /// Volume, positivity, adjacency symmetry, every vertex used, and the
    /// border facets (by unique vertex) equal to the complex's triangles
    /// listed in `border`. Volume and positivity are measured on the points
    /// brought back by (point - origin) / side.
    void tetgen_mesher_check( const TetgenMesherRun& run,
                              const TetgenMesherComplex& complex,
                              index_t nb_border_triangles,
                              double volume,
                              const Point< 3 >& origin = Point< 3 >{},
                              double side = 1 )
    {
        const auto& solid = *run.solid;
        const auto& unique_vertices = run.result.second;
        // A fatal failure only leaves this helper, not the calling test. It guards the indexing of
        // unique_vertices by solid vertex further down.
        ASSERT_EQ( unique_vertices.size(), solid.nb_vertices() );
        std::vector< bool > used( solid.nb_vertices(), false );
        double total{ 0 };
        // Sorted unique vertices of the facets that have no adjacent tetrahedron.
        absl::flat_hash_set< std::array< index_t, 3 > > border;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            std::array< Point< 3 >, 4 > points;
            for ( quarn::local_index_t v = 0; v < 4; v++ )
            {
                const auto vertex = solid.polyhedron_vertex( { t, v } );
                used[vertex] = true;
                // Bringing the points back to unit size first keeps the volume representable: a
                // cube of side 1e300 would overflow it, and one of side 1e-200 would underflow it
                // to 0.
                points[v] = ( solid.point( vertex ) - origin ) * ( 1 / side );
            }
            // The signed value is six times the volume, so its sign also tells the orientation of
            // the four vertices.
            const auto six_volume = quarn::fixtures::six_signed_volume( points );
            EXPECT_GT( six_volume, 0 ) << "tetrahedron " << t;
            total += six_volume / 6;
            for ( quarn::local_index_t f = 0; f < 4; f++ )
            {
                const auto adjacent = solid.polyhedron_adjacent( { t, f } );
                if ( adjacent )
                {
                    // The neighbour must name t through one of its own four facets. An empty
                    // adjacency compares unequal to t, so border facets of the neighbour do not
                    // count.
                    bool back{ false };
                    for ( quarn::local_index_t g = 0; g < 4; g++ )
                    {
                        back = back || solid.polyhedron_adjacent(
                                         { *adjacent, g } ) == t;
                    }
                    EXPECT_TRUE( back ) << "tetrahedron " << t;
                    // Shared facets stop here; only facets without a neighbour go into the border
                    // set.
                    continue;
                }
                const auto vertices = solid.polyhedron_facet_vertices( { t, f } );
                // A failed insertion means that two border facets have the same three unique
                // vertices. A facet using an added point would hold NO_ID in its key, and no input
                // triangle matches that.
                EXPECT_TRUE(
                  border
                    .insert( tetgen_mesher_sorted(
                      { unique_vertices[vertices[0]],
                        unique_vertices[vertices[1]],
                        unique_vertices[vertices[2]] } ) )
                    .second );
            }
        }
        EXPECT_NEAR( total, volume, 1e-12 );
        EXPECT_TRUE( std::all_of( used.begin(), used.end(),
                                  []( bool value ) { return value; } ) );
        // The equal count and the lookups below together show that the border is exactly the
        // listed triangles, neither split nor completed by others. This needs the listed triangles
        // to be distinct.
        EXPECT_EQ( border.size(), nb_border_triangles );
        for ( index_t t = 0; t < nb_border_triangles; t++ )
        {
            const auto& triangle = complex.triangles[t];
            EXPECT_TRUE( border.contains( tetgen_mesher_sorted(
              { TETGEN_MESHER_FIRST_UNIQUE + triangle[0],
                TETGEN_MESHER_FIRST_UNIQUE + triangle[1],
                TETGEN_MESHER_FIRST_UNIQUE + triangle[2] } ) ) )
              << "triangle " << t;
        }
    }

    TEST( TetgenMesher, MeshesUnitCubeInQualityMode )
    {
        const auto complex = tetgen_mesher_unit_cube();
        const auto run = tetgen_mesher_run( complex );
        tetgen_mesher_check( run, complex, 12, 1 );
        // The mapping covers extra points only, and this complex has none.
        EXPECT_EQ( run.result.first.size(), 0 );
        std::vector< index_t > inputs;
        for ( const auto unique_vertex : run.result.second )
        {
            // Refinement may add points, and these carry NO_ID, so they are skipped.
            if ( unique_vertex != NO_ID )
            {
                inputs.push_back( unique_vertex );
            }
        }
        std::sort( inputs.begin(), inputs.end() );
        // Sorting removes the dependence on output order. The comparison then requires each corner
        // exactly once, since a duplicate or a lost corner changes the list.
        EXPECT_EQ( inputs, ( std::vector< index_t >{ 10, 11, 12, 13, 14, 15,
                                                      16, 17 } ) );
    }

    TEST( TetgenMesher, KeepsExtraPointsInsideAndDropsOutside )
    {
        auto complex = tetgen_mesher_unit_cube();
        // The fixed seed makes the same points come back on each run with a given standard
        // library.
        std::mt19937 random{ 7 };
        std::uniform_real_distribution< double > jitter{ -0.05, 0.05 };
        for ( index_t k = 0; k < 27; k++ )
        {
            // Grid positions 0.25, 0.5 and 0.75 moved by at most 0.05 stay between 0.2 and 0.8,
            // strictly inside the cube. For k = 14 the centre is (0.75, 0.5, 0.5). The braces fix
            // the order of the random draws as x, y, z.
            complex.extra_points.push_back(
              Point< 3 >{ { 0.25 * ( 1 + k % 3 ) + jitter( random ),
                            0.25 * ( 1 + ( k / 3 ) % 3 ) + jitter( random ),
                            0.25 * ( 1 + k / 9 ) + jitter( random ) } } );
        }
        // Extra point 27 lies beyond the face x = 1, so it belongs to no kept tetrahedron.
        complex.extra_points.push_back( Point< 3 >{ { 1.5, 0.5, 0.5 } } );
        const auto run = tetgen_mesher_run( complex );
        tetgen_mesher_check( run, complex, 12, 1 );
        const auto& mapping = run.result.first;
        EXPECT_EQ( mapping.size(), 27 );
        for ( index_t k = 0; k < 27; k++ )
        {
            // Fatal, so that the lookup below is not made for an unmapped point.
            ASSERT_TRUE( mapping.has_mapping_input( k ) ) << k;
            const auto vertex = mapping.in2out( k );
            EXPECT_EQ( run.solid->point( vertex ), complex.extra_points[k] );
            // Extra points are found through the mapping alone; they have no unique vertex.
            EXPECT_EQ( run.result.second[vertex], NO_ID );
        }
        EXPECT_FALSE( mapping.has_mapping_input( 27 ) );
        // Extra points switch the refinement off, so the count is exact: 8 corners and 27 inner
        // points, without the outer point or any added one.
        EXPECT_EQ( run.solid->nb_vertices(), 8 + 27 );
    }

    TEST( TetgenMesher, DropsEnclosedCavity )
    {
        auto complex = tetgen_mesher_unit_cube();
        // The inner box becomes points 8 to 15 and triangles 12 to 23, facing into the cavity.
        tetgen_mesher_add_box( complex, 0.3, 0.7, true );
        const auto run = tetgen_mesher_run( complex );
        // The cavity region has no facet on the mesh boundary and is dropped, which turns its 12
        // triangles into border facets: 12 + 12 = 24. The volume left is 1 - 0.064 = 0.936.
        tetgen_mesher_check( run, complex, 24, 1 - 0.4 * 0.4 * 0.4 );
    }

    TEST( TetgenMesher, KeepsSegmentsAsEdges )
    {
        auto complex = tetgen_mesher_unit_cube();
        for ( const double x : { 0.2, 0.45, 0.8 } )
        {
            // Points 8, 9 and 10 lie inside the cube on one line, up to rounding, so the two
            // segments continue each other.
            complex.points.push_back( Point< 3 >{ { x, 0.4, 0.55 + x / 10 } } );
        }
        complex.edges = { { 8, 9 }, { 9, 10 } };
        const auto run = tetgen_mesher_run( complex );
        tetgen_mesher_check( run, complex, 12, 1 );
        // Finds the output vertex of an input point by its unique vertex. When the point is absent
        // the result is the number of vertices, which no tetrahedron holds, so the search below
        // fails as it should.
        const auto vertex_of = [&run]( index_t input )
        {
            const auto& unique_vertices = run.result.second;
            return static_cast< index_t >(
              std::find( unique_vertices.begin(), unique_vertices.end(),
                         TETGEN_MESHER_FIRST_UNIQUE + input ) -
              unique_vertices.begin() );
        };
        for ( const auto& edge : complex.edges )
        {
            const auto a = vertex_of( edge[0] );
            const auto b = vertex_of( edge[1] );
            bool found{ false };
            for ( index_t t = 0; t < run.solid->nb_polyhedra() && !found; t++ )
            {
                const auto vertices = run.solid->polyhedron_vertices( t );
                // Any two vertices of a tetrahedron are joined by an edge, so finding both ends in
                // one tetrahedron proves that the segment is an edge of the mesh.
                found = std::find( vertices.begin(), vertices.end(), a ) !=
                          vertices.end() &&
                        std::find( vertices.begin(), vertices.end(), b ) !=
                          vertices.end();
            }
            EXPECT_TRUE( found ) << edge[0] << "-" << edge[1];
        }
    }

    void tetgen_mesher_expect_failure( const TetgenMesherComplex& complex,
                                       const std::string& message )
    {
        try
        {
            tetgen_mesher_run( complex );
            // Reached only when nothing was raised.
            ADD_FAILURE() << "expected " << message;
        }
        catch ( const quarn::KernovaException& error )
        {
            // A substring search, so callers may give just the start of the message. Exceptions of
            // other types are not caught here and fail the test through GoogleTest.
            EXPECT_NE( std::string{ error.what() }.find( message ),
                       std::string::npos )
              << error.what();
        }
    }

    TEST( TetgenMesher, ReportsFailures )
    {
        {
            SCOPED_TRACE( "crossing internal triangles" );
            auto complex = tetgen_mesher_unit_cube();
            complex.points.push_back( Point< 3 >{ { 0.2, 0.2, 0.5 } } );
            complex.points.push_back( Point< 3 >{ { 0.8, 0.3, 0.5 } } );
            complex.points.push_back( Point< 3 >{ { 0.5, 0.8, 0.5 } } );
            complex.points.push_back( Point< 3 >{ { 0.5, 0.5, 0.2 } } );
            complex.points.push_back( Point< 3 >{ { 0.45, 0.45, 0.8 } } );
            complex.points.push_back( Point< 3 >{ { 0.6, 0.3, 0.7 } } );
            complex.triangles.push_back( { 8, 9, 10 } );
            // The edge from point 11 to point 12 crosses the plane z = 0.5 at (0.475, 0.475),
            // inside triangle (8, 9, 10), so the two triangles pierce each other away from the
            // cube's surface.
            complex.triangles.push_back( { 11, 12, 13 } );
            tetgen_mesher_expect_failure(
              complex, "[TetgenMesher] A self-intersection was detected" );
        }
        {
            SCOPED_TRACE( "empty input" );
            tetgen_mesher_expect_failure( TetgenMesherComplex{},
              "[TetgenMesher::do_tetrahedralize] The input is empty: no "
              "points" );
        }
        {
            SCOPED_TRACE( "open boundary" );
            auto complex = tetgen_mesher_unit_cube();
            // Without this triangle the surface encloses no region and no tetrahedron is left. The
            // mesher itself reports nothing; the failure comes from assign_result.
            complex.triangles.pop_back();
            auto solid = tetgen_mesher_new_solid();
            try
            {
                tetgen_mesher_fill( complex, *solid );
                ADD_FAILURE();
            }
            catch ( const quarn::KernovaException& error )
            {
                EXPECT_STREQ( error.what(), "[TetgenMesher::assign_result] "
                                            "Generated mesh is empty" );
            }
            // The emptiness is detected before anything is written, so the solid is still empty.
            EXPECT_EQ( solid->nb_vertices(), 0 );
            EXPECT_EQ( solid->nb_polyhedra(), 0 );
        }
        const auto nan = std::numeric_limits< double >::quiet_NaN();
        {
            SCOPED_TRACE( "non-finite point" );
            auto complex = tetgen_mesher_unit_cube();
            complex.points[3] = Point< 3 >{ { nan, 1, 0 } };
            tetgen_mesher_expect_failure(
              complex, "[TetgenMesher::set_input_point] Point 3" );
        }
        {
            SCOPED_TRACE( "non-finite extra point" );
            auto complex = tetgen_mesher_unit_cube();
            complex.extra_points.push_back( Point< 3 >{ { 0.5, nan, 0.5 } } );
            // Extra points are checked when the vertices are created, not in the constructor or at
            // meshing time.
            tetgen_mesher_expect_failure(
              complex, "[TetgenMesher::create_input_vertices] Extra point" );
        }
        {
            SCOPED_TRACE( "triangle index out of range" );
            auto complex = tetgen_mesher_unit_cube();
            // The cube has points 0 to 7, so 8 is the first index out of range.
            complex.triangles[5][1] = 8;
            tetgen_mesher_expect_failure(
              complex, "[TetgenMesher::set_input_triangle] Triangle 5 has "
                       "point 8 out of range" );
        }
        {
            SCOPED_TRACE( "repeated triangle index" );
            auto complex = tetgen_mesher_unit_cube();
            complex.triangles[2][2] = complex.triangles[2][0];
            tetgen_mesher_expect_failure(
              complex, "[TetgenMesher::set_input_triangle] Triangle 2 repeats" );
        }
        {
            SCOPED_TRACE( "edge index out of range" );
            auto complex = tetgen_mesher_unit_cube();
            // Edge 0 uses the highest valid index, 7, and is accepted, so the message must name
            // edge 1.
            complex.edges = { { 0, 7 }, { 7, 9 } };
            tetgen_mesher_expect_failure(
              complex, "[TetgenMesher::set_input_edge] Edge 1 has point 9" );
        }
    }

    /// What meshing `complex` gives: the message raised, or the number of
    /// tetrahedra.
    std::string tetgen_mesher_outcome( const TetgenMesherComplex& complex )
    {
        try
        {
            // The temporary run, and the solid it owns, live until the end of the full expression,
            // so reading the count through it is valid. Callers rely on the "meshed" prefix to
            // tell success from a message.
            return "meshed " +
                   std::to_string(
                     tetgen_mesher_run( complex ).solid->nb_polyhedra() ) +
                   " tetrahedra";
        }
        catch ( const quarn::KernovaException& error )
        {
            return error.what();
        }
    }

    /// Inputs the mesher would abort on, crash on or answer with merged
    /// points are refused before it runs; a valid cube meshes afterwards.
    TEST( TetgenMesher, RefusesInputsTheMesherCannotTake )
    {
        struct Case
        {
            std::string name;
            // Applied to a fresh unit cube, so each case describes only its departure from a valid
            // input.
            std::function< void( TetgenMesherComplex& ) > edit;
            // Without the do_tetrahedralize prefix, which the comparison puts in front.
            std::string message;
        };
        const std::vector< Case > cases{
            { "all points in the plane z = 0",
              []( TetgenMesherComplex& complex )
              {
                  for ( auto& point : complex.points )
                  {
                      point.set_value( 2, 0 );
                  }
              },
              "Input points without volume: their extent along z is 0" },
            { "all points within 1e-9 of a tilted plane",
              []( TetgenMesherComplex& complex )
              {
                  for ( auto& point : complex.points )
                  {
                      // Each axis still has an extent of about 1, so a check per axis would not
                      // notice the flatness. The limit in the message is 1e-7 times the diagonal,
                      // sqrt(3) = 1.73205, while the points are only about 1e-9 thick across the
                      // plane.
                      point.set_value( 2,
                                       1e-9 * point.value( 2 ) +
                                         0.3 * point.value( 0 ) +
                                         0.7 * point.value( 1 ) );
                  }
              },
              "Input points without volume: all lie within 1.73205e-07 of "
              "one plane" },
            { "segment between points 1e-14 apart",
              []( TetgenMesherComplex& complex )
              {
                  complex.points.push_back( Point< 3 >{ { 0.5, 0.5, 0.5 } } );
                  complex.points.push_back(
                    Point< 3 >{ { 0.5 + 1e-14, 0.5, 0.5 } } );
                  // The distance of 1e-14 is far below the limit of about 1.7e-7. The refusal
                  // concerns the segment that joins the two points.
                  complex.edges = { { 8, 9 } };
              },
              "Edge 0 joins points 8 and 9" },
            { "triangle joining points 1e-9 apart",
              []( TetgenMesherComplex& complex )
              {
                  complex.points.push_back( Point< 3 >{ { 0.5, 0.5, 0.5 } } );
                  complex.points.push_back(
                    Point< 3 >{ { 0.5, 0.5 + 1e-9, 0.5 } } );
                  complex.points.push_back( Point< 3 >{ { 0.7, 0.5, 0.6 } } );
                  // Triangle 12 is the first after the cube's twelve. Its points 8 and 9 are 1e-9
                  // apart, again below about 1.7e-7.
                  complex.triangles.push_back( { 8, 9, 10 } );
              },
              "Triangle 12 joins points 8 and 9" },
        };
        quarn::child_process_testing::expect_sound_in_child(
          [&cases]
          {
              for ( const auto& test : cases )
              {
                  SCOPED_TRACE( test.name );
                  auto complex = tetgen_mesher_unit_cube();
                  test.edit( complex );
                  const auto outcome = tetgen_mesher_outcome( complex );
                  // The prefix matters: it shows that the wrapper refused the input, not that the
                  // mesher failed on it.
                  EXPECT_NE(
                    outcome.find( "[TetgenMesher::do_tetrahedralize] " +
                                  test.message ),
                    std::string::npos )
                    << outcome;
                  // rfind with position 0 is a prefix test. Meshing a plain cube after each
                  // refused case shows that the refusal leaves nothing behind that blocks a later
                  // run.
                  EXPECT_EQ( tetgen_mesher_outcome( tetgen_mesher_unit_cube() )
                               .rfind( "meshed", 0 ),
                             0 );
              }
          } );
    }

    /// Far from unit size or from the origin, the mesher works on a scaled
    /// copy: the cube meshes, its corners keep their exact coordinates.
    TEST( TetgenMesher, MeshesCubesOfAnySizeAndPlace )
    {
        // Each corner is exactly representable after the shift, e.g. 1e12 + 3 or -7e5 + 0.125, so
        // subtracting the origin in the check recovers the box without loss. With side 1e300 and
        // offset -1e300 the cube spans -1e300 to 0.
        const std::vector< std::pair< double, double > > sides_and_offsets{
            { 1e80, 0 },
            { 1e300, -1e300 },
            { 1e-200, 0 },
            { 3, 1e12 },
            { 0.125, -7e5 }
        };
        quarn::child_process_testing::expect_sound_in_child(
          [&sides_and_offsets]
          {
              for ( const auto& [side, offset] : sides_and_offsets )
              {
                  SCOPED_TRACE( ::testing::Message()
                                << side << " at " << offset );
                  TetgenMesherComplex complex;
                  tetgen_mesher_add_box( complex, 0, side, false );
                  const Point< 3 > origin{ { offset, offset, offset } };
                  for ( auto& point : complex.points )
                  {
                      point += origin;
                  }
                  const auto run = tetgen_mesher_run( complex );
                  // Origin and side are passed along, so the expected volume is 1 for each size.
                  tetgen_mesher_check( run, complex, 12, 1, origin, side );
                  for ( index_t v = 0; v < run.solid->nb_vertices(); v++ )
                  {
                      const auto unique = run.result.second[v];
                      // Points added by the refinement have no input coordinates to compare with.
                      if ( unique != NO_ID )
                      {
                          // Undoes the numbering offset: unique vertex 13 is compared with input
                          // point 3.
                          EXPECT_EQ(
                            run.solid->point( v ),
                            complex
                              .points[unique - TETGEN_MESHER_FIRST_UNIQUE] );
                      }
                  }
              }
          } );
    }

    TEST( TetgenMesher, RefusesUnsetInput )
    {
        auto solid = tetgen_mesher_new_solid();
        quarn::internal::TetgenMesher mesher{
            quarn::TetrahedralSolidBuilder< 3 >::create( *solid ), {}
        };
        mesher.create_input_vertices( 4 );
        // Sets points 0 to 2 to (1, 0, 0), (0, 1, 0) and the origin; point 3 is left unset.
        for ( index_t p = 0; p < 3; p++ )
        {
            mesher.set_input_point(
              p, Point< 3 >{ { 1. * ( p == 0 ), 1. * ( p == 1 ), 0 } }, p );
        }
        mesher.create_input_triangles( 1 );
        // Only one triangle was created, so index 1 is already out of range.
        EXPECT_THROW( mesher.set_input_triangle( 1, { 0, 1, 2 } ),
                      quarn::KernovaException );
        // With the triangle set, the missing point 3 is the only input never set when meshing is
        // asked for.
        mesher.set_input_triangle( 0, { 0, 1, 2 } );
        EXPECT_THROW( mesher.do_tetrahedralize(), quarn::KernovaException );
        EXPECT_THROW( mesher.set_input_point(
                        4, Point< 3 >{ { 0, 0, 1 } }, 3 ),
                      quarn::KernovaException );
        // 3 * 2^30 = 3,221,225,472 coordinates exceed the signed 32-bit maximum of 2,147,483,647.
        EXPECT_THROW( mesher.create_input_vertices( 1u << 30 ),
                      std::bad_array_new_length );
        // 2 * 2^30 = 2,147,483,648 exceeds that maximum by exactly one.
        EXPECT_THROW( mesher.create_input_edges( 1u << 30 ),
                      std::bad_array_new_length );
        EXPECT_EQ( solid->nb_vertices(), 0 );
    }

    TEST( TetgenMesher, TranslatesFailureCodes )
    {
        // Code 6 has no text of its own here and falls back to the general message, which carries
        // the number.
        const std::vector< std::pair< int, std::string > > codes{
            { 1, "[TetgenMesher] Out of memory" },
            { 2, "[TetgenMesher] Internal Error" },
            { 3, "[TetgenMesher] A self-intersection was detected" },
            { 4, "[TetgenMesher] A very small input feature size was detected" },
            { 5, "[TetgenMesher] Two very close input polygons were detected" },
            { 10, "[TetgenMesher] An input error was detected" },
            { 200, "[TetgenMesher] Boundary contains Steiner points" },
            { 6, "[TetgenMesher] Tetrahedralize failed (6)" },
        };
        for ( const auto& [code, message] : codes )
        {
            EXPECT_EQ( quarn::internal::tetgen_failure_message( code ), message );
        }
    }

    TEST( TetgenMesher, RefusesNeighbourOutsideOutput )
    {
        // Two tetrahedra sharing the facet (1, 2, 3).
        const std::vector< double > points{ 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                            0, 0, 1, 1, 1, 1 };
        // Markers are the unique vertex plus 1, so these stand for unique vertices 0 to 4.
        const std::vector< int > markers{ 1, 2, 3, 4, 5 };
        // In both tetrahedra corner 0 is the one opposite the shared facet, so the matching
        // neighbour entries are 0 and 4. The order 2, 1 in the second keeps its volume positive.
        const std::vector< int > tetrahedra{ 0, 1, 2, 3, 4, 2, 1, 3 };
        // Equal attributes put both tetrahedra in one region, which touches the mesh boundary and
        // is therefore kept.
        const std::vector< double > attributes{ 1, 1 };
        // Facet f of tetrahedron t is at 4 * t + f. The final 2 is the first index outside an
        // output of two tetrahedra.
        std::vector< int > neighbours{ 1, -1, -1, -1, -1, -1, -1, 2 };
        // The view owns nothing: the vectors must outlive it and must not be reallocated while it
        // is used.
        quarn::internal::TetgenOutputView view;
        view.input_points = points;
        view.input_markers = markers;
        // The same arrays serve as input and output, so each output point is recognised as an
        // input point.
        view.points = points;
        view.markers = markers;
        view.tetrahedra = tetrahedra;
        view.attributes = attributes;
        view.neighbours = neighbours;
        auto solid = tetgen_mesher_new_solid();
        auto builder = quarn::TetrahedralSolidBuilder< 3 >::create( *solid );
        try
        {
            quarn::internal::assign_tetgen_output( *builder, view );
            ADD_FAILURE();
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_STREQ( error.what(), "[TetgenMesher::assign_tetrahedra_"
                                        "adjacencies] Wrong adjacent value" );
        }
        // The neighbour is refused before any write. The second call below depends on this, as it
        // needs an empty solid.
        EXPECT_EQ( solid->nb_vertices(), 0 );
        // Edits in place, which the existing view sees. Entries 0 and 4 now name each other and
        // the other facets are on the boundary.
        neighbours[7] = -1;
        neighbours[0] = 1;
        neighbours[4] = 0;
        const auto result = quarn::internal::assign_tetgen_output( *builder, view );
        EXPECT_EQ( solid->nb_polyhedra(), 2 );
        // Each marker minus 1, in vertex order.
        EXPECT_EQ( result.second,
                   ( std::vector< index_t >{ 0, 1, 2, 3, 4 } ) );
        EXPECT_EQ( solid->polyhedron_adjacent( { 0, 0 } ), 1 );
        EXPECT_EQ( solid->polyhedron_adjacent( { 1, 0 } ), 0 );
    }
} // namespace
