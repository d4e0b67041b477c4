#include <background/solid/background_solid_builder.h>
#include <background/solid/testing/background_fixtures.h>
#include <cmath>
#include <explicit/explicit_brep_library.h>
#include <explicit/extracted_surface_piece.h>
#include <explicit/surface_polygon_simplifier.h>
#include <gtest/gtest.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <string>
#include <vector>

namespace
{
    /// A hand-made piece over a background solid carrying nothing but the
    /// input vertices of its locked vertices: piece vertex i stands on
    /// background vertex i.
    struct SimplifierTestPiece
    {
        SimplifierTestPiece(
          const std::vector< std::array< double, 3 > >& points,
          const std::vector< std::array< quarn::index_t, 3 > >& triangles,
          const std::vector< quarn::index_t >& locked )
          : background(
              quarn::test::make_background( quarn::test::make_cube( 2 ) ) ),
            piece( 0 )
        {
            for ( const auto vertex : locked )
            {
                background.builder->add_macro_vertex_info( input, vertex, vertex );
            }
            for ( quarn::index_t v = 0; v < points.size(); v++ )
            {
                piece.builder->create_point( quarn::Point< 3 >{ points[v] } );
                piece.vertex_origin->set_value( v, v );
                piece.vertices.emplace( v, v );
            }
            for ( const auto& triangle : triangles )
            {
                const auto t = piece.builder->create_triangle( triangle );
                piece.polygon_origin->set_value( t, 0 );
            }
            piece.builder->compute_polygon_adjacencies();
            piece.create_edge_attributes();
        }

        /// Marks the edge joining the two vertices as lying on an input edge.
        void constrain_edge( quarn::index_t vertex0, quarn::index_t vertex1 )
        {
            const auto edge =
              piece.mesh->edges().edge_from_vertices( { vertex0, vertex1 } ).value();
            piece.edge_components->set_value( edge, { { input, 0 } } );
        }

        void apply()
        {
            quarn::internal::SurfacePolygonSimplifier{ *background.solid, piece }
              .apply();
        }

        /// A valid piece of so many vertices and triangles, all facing +z,
        /// covering the area.
        void expect_upright( quarn::index_t nb_vertices,
                             quarn::index_t nb_triangles,
                             double area ) const
        {
            const auto& mesh = *piece.mesh;
            EXPECT_TRUE( quarn::detail::check_mesh_invariants( mesh ) );
            EXPECT_EQ( mesh.nb_vertices(), nb_vertices );
            EXPECT_EQ( mesh.nb_polygons(), nb_triangles );
            double covered{ 0 };
            for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                covered += mesh.polygon_area( t );
                EXPECT_GT( mesh.triangle( t ).normal().value().value( 2 ), 0 );
            }
            EXPECT_NEAR( covered, area, 1e-12 );
        }

        bool has_triangle_with( quarn::index_t vertex0, quarn::index_t vertex1 ) const
        {
            for ( quarn::index_t t = 0; t < piece.mesh->nb_polygons(); t++ )
            {
                const auto vertices = piece.mesh->polygon_vertices( t );
                if ( std::count( vertices.begin(), vertices.end(), vertex0 ) == 1 &&
                     std::count( vertices.begin(), vertices.end(), vertex1 ) == 1 )
                {
                    return true;
                }
            }
            return false;
        }

        quarn::uuid input;
        quarn::test::BackgroundFixture background;
        quarn::internal::ExtractedSurfacePiece piece;
    };

    /// The quad a=(0,0,0), b=(1,-s,0), c=(2,0,0), d=(1,1,0) with diagonal
    /// a-c and locked corners.
    SimplifierTestPiece simplifier_test_quad( double s )
    {
        return SimplifierTestPiece{
            { { 0, 0, 0 }, { 1, -s, 0 }, { 2, 0, 0 }, { 1, 1, 0 } },
            { { 0, 1, 2 }, { 0, 2, 3 } },
            { 0, 1, 2, 3 }
        };
    }

    /// Whether the swap of the quad's diagonal is wanted as the simplifier
    /// computes it: its smaller new area above 1.01 times the smaller old.
    bool simplifier_test_swap_wanted( double s )
    {
        const auto quad = simplifier_test_quad( s );
        const auto& mesh = *quad.piece.mesh;
        const auto smallest =
          std::min( mesh.polygon_area( 0 ), mesh.polygon_area( 1 ) );
        const auto& a = mesh.point( 0 );
        const auto& b = mesh.point( 1 );
        const auto& c = mesh.point( 2 );
        const auto& d = mesh.point( 3 );
        const auto new_smallest =
          std::min( quarn::triangle_area( quarn::Triangle< 3 >{ b, d, a } ),
                    quarn::triangle_area( quarn::Triangle< 3 >{ d, b, c } ) );
        return new_smallest > 1.01 * smallest;
    }
} // namespace

TEST( SurfacePolygonSimplifier, swaps_only_above_one_percent_more_area )
{
    quarn::ExplicitBRepLibrary::initialize();
    // The new triangles have areas (1 + s) / 2 and the old ones s and 1:
    // the swap is wanted below s = 1 / 1.02. Find the two neighbouring
    // values of s around that limit as computed.
    double wanted = 0.9;
    double refused = 1;
    ASSERT_TRUE( simplifier_test_swap_wanted( wanted ) );
    ASSERT_FALSE( simplifier_test_swap_wanted( refused ) );
    while ( std::nextafter( wanted, refused ) != refused )
    {
        const auto middle = wanted + ( refused - wanted ) / 2;
        if ( middle == wanted || middle == refused )
        {
            break;
        }
        ( simplifier_test_swap_wanted( middle ) ? wanted : refused ) = middle;
    }
    ASSERT_EQ( std::nextafter( wanted, refused ), refused );
    for ( const auto& [s, swapped] :
          { std::pair{ wanted, true }, std::pair{ refused, false } } )
    {
        auto quad = simplifier_test_quad( s );
        quad.apply();
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( *quad.piece.mesh ) );
        EXPECT_EQ( quad.piece.mesh->nb_polygons(), 2 );
        EXPECT_EQ( quad.piece.mesh->nb_vertices(), 4 );
        EXPECT_EQ( quad.has_triangle_with( 1, 3 ), swapped ) << s;
        EXPECT_EQ( quad.has_triangle_with( 0, 2 ), !swapped ) << s;
    }
}

TEST( SurfacePolygonSimplifier, collapses_a_free_inner_vertex )
{
    quarn::ExplicitBRepLibrary::initialize();
    // The square with a free vertex inside: collapsed onto a corner.
    SimplifierTestPiece square{
        { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 0.4, 0.45, 0 } },
        { { 0, 1, 4 }, { 1, 2, 4 }, { 2, 3, 4 }, { 3, 0, 4 } },
        { 0, 1, 2, 3 }
    };
    square.apply();
    const auto& mesh = *square.piece.mesh;
    square.expect_upright( 4, 2, 1 );
    std::vector< quarn::index_t > origins;
    for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
    {
        const auto origin = square.piece.vertex_origin->value( v );
        origins.push_back( origin );
        EXPECT_EQ( square.piece.vertices.at( origin ), v );
    }
    std::sort( origins.begin(), origins.end() );
    EXPECT_EQ( origins, ( std::vector< quarn::index_t >{ 0, 1, 2, 3 } ) );
}

TEST( SurfacePolygonSimplifier, keeps_a_vertex_it_can_never_remove )
{
    quarn::ExplicitBRepLibrary::initialize();
    // A free vertex at the centre of a five-pointed star: every collapse
    // onto a neighbour flips a triangle, and the spokes lie on input edges,
    // so no swap unlocks it. Iterating again would refuse the same
    // collapses: the star is kept as it is.
    std::vector< std::array< double, 3 > > points{ { 0, 0, 0 } };
    std::vector< std::array< quarn::index_t, 3 > > triangles;
    std::vector< quarn::index_t > locked;
    double area{ 0 };
    for ( quarn::index_t k = 0; k < 10; k++ )
    {
        const double radius = k % 2 == 0 ? 2 : 0.5;
        const double angle = M_PI * k / 5;
        points.push_back(
          { radius * std::cos( angle ), radius * std::sin( angle ), 0 } );
        triangles.push_back( { 0, k + 1, ( k + 1 ) % 10 + 1 } );
        locked.push_back( k + 1 );
        area += 0.5 * 2 * 0.5 * std::sin( M_PI / 5 );
    }
    SimplifierTestPiece star{ points, triangles, locked };
    for ( quarn::index_t k = 1; k <= 10; k++ )
    {
        star.constrain_edge( 0, k );
    }
    star.apply();
    star.expect_upright( 11, 10, area );
    for ( quarn::index_t k = 1; k <= 10; k++ )
    {
        EXPECT_TRUE( star.has_triangle_with( 0, k ) ) << k;
    }
}

TEST( SurfacePolygonSimplifier, leaves_a_pinched_vertex_to_the_other_collapses )
{
    quarn::ExplicitBRepLibrary::initialize();
    // A free vertex x at the centre of the square p a b c, whose corner p
    // is also the corner of a triangle p d e touching the square there
    // alone: the first edge tried collapses x onto p, which the editor
    // refuses (p is pinched); x goes onto another corner instead.
    SimplifierTestPiece bowtie{ { { 0.5, 0.5, 0 },
                                  { 0, 0, 0 },
                                  { 1, 0, 0 },
                                  { 1, 1, 0 },
                                  { 0, 1, 0 },
                                  { -1, 0, -1 },
                                  { 0, -1, -1 } },
                                { { 0, 1, 2 }, { 2, 3, 0 }, { 3, 4, 0 }, { 4, 1, 0 },
                                  { 1, 5, 6 } },
                                { 1, 2, 3, 4, 5, 6 } };
    bowtie.apply();
    const auto& mesh = *bowtie.piece.mesh;
    EXPECT_EQ( mesh.nb_polygons(), 3 );
    std::vector< quarn::index_t > origins;
    for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
    {
        origins.push_back( bowtie.piece.vertex_origin->value( v ) );
    }
    std::sort( origins.begin(), origins.end() );
    EXPECT_EQ( origins, ( std::vector< quarn::index_t >{ 1, 2, 3, 4, 5, 6 } ) );
}

TEST( SurfacePolygonSimplifier, nearby_triangles_met_by_a_new_triangle )
{
    // The new triangle (0,0,0) (4,0,0) (0,1,0) against one nearby triangle
    // of another piece: a vertex of it within 1e-6 of the new triangle meets
    // it whatever their angle (the group would snap the vertex into it);
    // crossing meets it only near-parallel (pieces crossing at a wider
    // angle share the chain of their crossing).
    using Triangle = std::array< quarn::Point< 3 >, 3 >;
    const Triangle created{ quarn::Point< 3 >{ { 0, 0, 0 } }, quarn::Point< 3 >{ { 4, 0, 0 } },
                            quarn::Point< 3 >{ { 0, 1, 0 } } };
    const struct
    {
        const char* name;
        Triangle nearby;
        bool met;
    } cases[] = {
        { "upright, a vertex 5e-7 above",
          { quarn::Point< 3 >{ { 1, 0.2, 5e-7 } }, quarn::Point< 3 >{ { 2, 0.2, 1 } },
            quarn::Point< 3 >{ { 1, 0.3, 1 } } },
          true },
        { "upright, a vertex 5e-7 off the long edge beyond it",
          { quarn::Point< 3 >{ { 3.5, -5e-7, 0 } }, quarn::Point< 3 >{ { 3.5, -1, 1 } },
            quarn::Point< 3 >{ { 3.6, -1, 1 } } },
          true },
        { "upright, crossing it",
          { quarn::Point< 3 >{ { 1, 0.2, -1 } }, quarn::Point< 3 >{ { 2, 0.2, 1 } },
            quarn::Point< 3 >{ { 1, 0.3, 1 } } },
          false },
        { "upright, on its corner",
          { quarn::Point< 3 >{ { 4, 0, 0 } }, quarn::Point< 3 >{ { 5, 0, 1 } },
            quarn::Point< 3 >{ { 4, 1, 1 } } },
          false },
        { "near-parallel, crossing it",
          { quarn::Point< 3 >{ { -1, -1, -1e-7 } }, quarn::Point< 3 >{ { 5, -1, -1e-7 } },
            quarn::Point< 3 >{ { 2, 3, 3e-7 } } },
          true },
        { "upright, 1e-5 away",
          { quarn::Point< 3 >{ { 1, 0.2, 1e-5 } }, quarn::Point< 3 >{ { 2, 0.2, 1 } },
            quarn::Point< 3 >{ { 1, 0.3, 1 } } },
          false },
    };
    for ( const auto& test : cases )
    {
        const quarn::internal::NearbyPieceTriangles nearby{ std::vector< Triangle >{ test.nearby } };
        EXPECT_EQ( nearby.meets( created ), test.met ) << test.name;
    }
}
