/*
 * Checks the flattening against cases with a known answer, the state left by each failure, the
 * conversion into a 2D surface, and the solver's result on random height fields. Most tests build
 * a small surface, run the parameterisation under the attribute name "lscm" and read the values
 * back through a shared helper. Planar and developable patches have exact flat images to compare
 * with. For random fields there is none, so the last test recomputes the start projection and the
 * conformal energy independently and requires that solving did not raise that energy.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/testing/surfaces.h>
#include <limits>
#include <memory>
#include <numerics/lscm_parameterization.h>
#include <numerics/numerics_surface_library.h>
#include <random>
#include <string>
#include <vector>

namespace
{
    using LscmTestSurface = std::unique_ptr< quarn::TriangulatedSurface< 3 > >;

    // Builds a surface from plain lists, with vertex and triangle indices following the order of
    // the lists. The library is initialised here, before the surface is created, so no test has to
    // do it. The caller owns the result.
    LscmTestSurface make_lscm_test_surface(
      const std::vector< std::array< double, 3 > >& points,
      const std::vector< std::array< quarn::index_t, 3 > >& triangles )
    {
        quarn::NumericsSurfaceLibrary::initialize();
        auto surface = quarn::TriangulatedSurface< 3 >::create();
        auto builder =
          quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
        for ( const auto& point : points )
        {
            builder->create_point( quarn::Point< 3 >{ point } );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        // Runs once all triangles exist, since neighbours are found from shared edges; the
        // conversion test compares these adjacencies.
        builder->compute_polygon_adjacencies();
        return surface;
    }

    // Copies the attribute into a vector indexed by vertex. The lookup throws when "lscm" is
    // missing, so a call to this helper also proves that the attribute exists, even on a surface
    // without vertices.
    std::vector< quarn::Point< 2 > > lscm_test_values(
      const quarn::TriangulatedSurface< 3 >& surface )
    {
        const auto attribute = surface.vertex_attribute_manager()
                                 .find_attribute< quarn::Point< 2 > >( "lscm" );
        std::vector< quarn::Point< 2 > > values;
        for ( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            values.push_back( attribute->value( v ) );
        }
        return values;
    }

    // Half the cross product of the two edges leaving a: positive when a, b, c turn
    // counter-clockwise, negative when the triangle is flipped. The points (0, 0), (1, 0), (0, 1)
    // give 0.5.
    double lscm_test_signed_area( const quarn::Point< 2 >& a,
                                  const quarn::Point< 2 >& b,
                                  const quarn::Point< 2 >& c )
    {
        return ( ( b.value( 0 ) - a.value( 0 ) ) *
                   ( c.value( 1 ) - a.value( 1 ) ) -
                 ( b.value( 1 ) - a.value( 1 ) ) *
                   ( c.value( 0 ) - a.value( 0 ) ) ) /
               2;
    }

    // Requires both that the call throws and that the message matches in full. An exception of
    // another type is not caught here and fails the test by itself.
    void expect_lscm_test_failure( const std::function< void() >& call,
                                   const std::string& message )
    {
        try
        {
            call();
            // Reached when the call returned normally; without this line a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& exception )
        {
            EXPECT_EQ( exception.what(), message );
        }
    }
} // namespace

// A flat surface satisfies the conformal equations exactly with its own projection, so the solve
// has to give back the start values.
TEST( LSCMParameterization, maps_the_unit_square_onto_its_projection )
{
    // n = (0, 0, 1), a = (1, 1, 0) / sqrt(2), b = (-1, 1, 0) / sqrt(2): both
    // extents are sqrt(2), so vertices 1 and 3 (smallest and largest v) are
    // pinned.
    const auto surface = make_lscm_test_surface(
      { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
      { { 0, 1, 2 }, { 0, 2, 3 } } );
    quarn::compute_LSCM_parameterization( *surface, "lscm" );
    const auto half = 1 / std::sqrt( 2. );
    // Each entry is the dot product of the vertex with a and b. Vertex 1 = (1, 0, 0) gives (half,
    // -half), and vertex 2 = (1, 1, 0) gives (2 half, 0).
    const std::vector< std::array< double, 2 > > expected{
        { 0, 0 }, { half, -half }, { 2 * half, 0 }, { half, half }
    };
    const auto values = lscm_test_values( *surface );
    for ( quarn::index_t v = 0; v < 4; v++ )
    {
        EXPECT_NEAR( values[v].value( 0 ), expected[v][0], 1e-6 ) << v;
        EXPECT_NEAR( values[v].value( 1 ), expected[v][1], 1e-6 ) << v;
    }
}

TEST( LSCMParameterization, maps_a_tilted_planar_patch_onto_its_projection )
{
    // Plane of normal (1, 2, 3) through (0.3, -0.2, 0.5): the in-plane axis
    // starts along x, a = (-5, 1, 1) / sqrt(27), b = n x a.
    const quarn::Vector< 3 > normal =
      quarn::Vector< 3 >{ { 1, 2, 3 } }.normalize();
    // The normal's x component is not zero, so y and z each step by 1 and x follows from x + 2 + 3
    // = 0, which gives (-5, 1, 1).
    const quarn::Vector< 3 > a = quarn::Vector< 3 >{ { -5, 1, 1 } }.normalize();
    const auto b = normal.cross( a );
    const quarn::Vector< 3 > origin{ { 0.3, -0.2, 0.5 } };
    // The patch's own axes turn counter-clockwise around the normal.
    const auto s_axis = quarn::Vector< 3 >{ { 2, -1, 0 } }.normalize();
    const auto t_axis = normal.cross( s_axis );
    const auto surface = quarn::spatial_testing::grid_surface(
      6,
      [&]( double s, double t )
      {
          // The quadratic term bends the grid lines inside the plane, so the triangles differ in
          // shape while the patch stays flat.
          return quarn::Point< 3 >{ origin + s_axis * ( 3 * s ) +
                                    t_axis * ( 2 * t + 0.3 * s * s ) };
      } );
    quarn::compute_LSCM_parameterization( *surface, "lscm" );
    const auto values = lscm_test_values( *surface );
    for ( quarn::index_t v = 0; v < surface->nb_vertices(); v++ )
    {
        const quarn::Vector< 3 > position{ surface->point( v ) };
        // The expected values use the position itself, not its offset from vertex 0, because the
        // projection is not shifted to the plane's origin.
        EXPECT_NEAR( values[v].value( 0 ), a.dot( position ), 3e-6 ) << v;
        EXPECT_NEAR( values[v].value( 1 ), b.dot( position ), 3e-6 ) << v;
    }
}

// A developable surface unrolls without distortion, so the flat edges must all be the original
// ones times one factor. That factor need not be 1: the two pinned vertices stay at their
// projected distance, which is shorter than the distance along the curved surface.
TEST( LSCMParameterization, unfolds_a_developable_patch_up_to_one_scale )
{
    // A quarter cylinder of radius 1 cut into 20 x 20 planar rectangles.
    const auto surface = quarn::spatial_testing::grid_surface(
      20,
      []( double s, double t )
      {
          // acos(0) is a quarter turn, so s from 0 to 1 sweeps the angle from 0 to 90 degrees.
          const auto angle = s * std::acos( 0. );
          return quarn::Point< 3 >{
              { std::cos( angle ), std::sin( angle ), t }
          };
      } );
    quarn::compute_LSCM_parameterization( *surface, "lscm" );
    const auto values = lscm_test_values( *surface );
    // The bounds start at opposite extremes so that the first edge ratio replaces both.
    double min_ratio{ std::numeric_limits< double >::max() };
    double max_ratio{ 0 };
    for ( quarn::index_t t = 0; t < surface->nb_polygons(); t++ )
    {
        std::array< quarn::Point< 2 >, 3 > flat;
        for ( quarn::local_index_t e = 0; e < 3; e++ )
        {
            const auto vertices = surface->polygon_edge_vertices( { t, e } );
            const quarn::Vector< 2 > edge{ values[vertices[0]],
                                           values[vertices[1]] };
            const auto ratio = edge.length() / surface->edge_length( vertices );
            min_ratio = std::min( min_ratio, ratio );
            max_ratio = std::max( max_ratio, ratio );
            // The first vertex of each edge is kept, so after three edges the array holds the
            // triangle's corners in order.
            flat[e] = values[vertices[0]];
        }
        // Edge lengths alone cannot reveal a mirrored triangle, so the orientation is checked as
        // well.
        EXPECT_GT( lscm_test_signed_area( flat[0], flat[1], flat[2] ), 0 ) << t;
    }
    // The spread is measured relative to the largest ratio, which makes the test independent of
    // the overall scale.
    EXPECT_LT( max_ratio - min_ratio, 1e-3 * max_ratio );
}

// Runs each failing surface through the same check: the exact message, then the attribute values
// left behind. The attribute must exist afterwards in each case, because it is created before the
// step that throws.
TEST( LSCMParameterization, fails_with_the_stated_state )
{
    // Another attribute value than the default shows which values are kept.
    const quarn::Point< 2 > previous{ { 7, -7 } };
    struct FailureCase
    {
        std::string name;
        LscmTestSurface surface;
        // When set, the attribute is filled with a recognisable value before the call, to tell
        // values that were kept from values reset to the default.
        bool attribute_before;
        std::string message;
    };
    std::vector< FailureCase > cases;
    const std::vector< std::array< double, 3 > > triangle_points{ { 0, 0, 0 },
                                                                  { 1, 0, 0 },
                                                                  { 0, 1, 0 } };
    // The two triangles share their vertices but turn opposite ways, so their normals (0, 0, 1)
    // and (0, 0, -1) add up to zero.
    cases.push_back(
      { "normals cancelling out",
        make_lscm_test_surface( triangle_points, { { 0, 1, 2 }, { 0, 2, 1 } } ),
        false,
        "[LSCM::average_plane] All triangles are degenerated" } );
    cases.push_back(
      { "no polygon",
        make_lscm_test_surface( triangle_points, {} ),
        false,
        "[LSCM::average_plane] All triangles are degenerated" } );
    // With no vertices the finite check has nothing to reject, and the missing normals must raise
    // the error before vertex 0 is read.
    cases.push_back(
      { "empty surface",
        make_lscm_test_surface( {}, {} ),
        false,
        "[LSCM::average_plane] All triangles are degenerated" } );
    // Vertex 3 sits on vertex 0, first point of triangle (0, 3, 1).
    const auto coinciding = [&]
    {
        // Works on a copy, so the shared list keeps its three points for the other cases.
        auto points = triangle_points;
        points.push_back( { 0, 0, 0 } );
        return make_lscm_test_surface( points, { { 0, 1, 2 }, { 0, 3, 1 } } );
    };
    // Triangle (0, 1, 2) still provides a normal, so the average plane is found and the failure
    // comes from the solve instead.
    cases.push_back( { "first point on another one",
                       coinciding(),
                       false,
                       "[LinearSolver::solve] Solving failed" } );
    cases.push_back( { "first point on another one, values kept",
                       coinciding(),
                       true,
                       "[LinearSolver::solve] Solving failed" } );
    for ( auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        auto& manager = test.surface->vertex_attribute_manager();
        if ( test.attribute_before )
        {
            auto attribute =
              manager.find_or_create_attribute< quarn::VariableAttribute,
                                                quarn::Point< 2 > >(
                "lscm", quarn::Point< 2 >{ { 0, 0 } } );
            for ( quarn::index_t v = 0; v < test.surface->nb_vertices(); v++ )
            {
                attribute->set_value( v, previous );
            }
        }
        expect_lscm_test_failure(
          [&]
          { quarn::compute_LSCM_parameterization( *test.surface, "lscm" ); },
          test.message );
        // The attribute exists, with the values it had.
        const auto kept =
          test.attribute_before ? previous : quarn::Point< 2 >{ { 0, 0 } };
        for ( const auto& value : lscm_test_values( *test.surface ) )
        {
            EXPECT_EQ( value, kept );
        }
    }
}

// The border and interior checks at the end guard against a comparison that would also pass if
// both surfaces had lost their adjacencies.
TEST( LSCMParameterization, converts_a_surface_into_two_dimensions )
{
    // A bordered fan: triangle t of the result is polygon t, same vertices,
    // same adjacencies, none on the border.
    const auto surface = make_lscm_test_surface(
      { { 0, 0, 0 }, { 1, 0, 0.1 }, { 1, 1, 0 }, { 0, 1, 0.2 }, { -1, 0, 0 } },
      { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 } } );
    quarn::compute_LSCM_parameterization( *surface, "lscm" );
    const auto flat = quarn::convert_surface3d_into_2d( *surface, "lscm" );
    const auto values = lscm_test_values( *surface );
    ASSERT_EQ( flat->nb_vertices(), surface->nb_vertices() );
    ASSERT_EQ( flat->nb_polygons(), surface->nb_polygons() );
    for ( quarn::index_t v = 0; v < flat->nb_vertices(); v++ )
    {
        // Compared without a tolerance, as the points are copied from the attribute and not
        // computed again.
        EXPECT_EQ( flat->point( v ), values[v] ) << v;
    }
    for ( quarn::index_t t = 0; t < flat->nb_polygons(); t++ )
    {
        for ( quarn::local_index_t e = 0; e < 3; e++ )
        {
            EXPECT_EQ( flat->polygon_vertex( { t, e } ),
                       surface->polygon_vertex( { t, e } ) );
            EXPECT_EQ( flat->polygon_adjacent( { t, e } ),
                       surface->polygon_adjacent( { t, e } ) );
        }
    }
    // Edge 0 of triangle 0 runs from vertex 0 to vertex 1 and belongs to no other triangle.
    EXPECT_FALSE( flat->polygon_adjacent( { 0, 0 } ).has_value() );
    // Edge 2 of triangle (0, 2, 3) joins vertices 3 and 0, which triangle 2 = (0, 3, 4) also uses.
    EXPECT_EQ( flat->polygon_adjacent( { 1, 2 } ), 2u );
}

// Covers both ways the lookup can fail, a name that does not exist and a name whose values have
// another type. Both must give the same message.
TEST( LSCMParameterization, refuses_to_convert_without_its_attribute )
{
    const auto surface = make_lscm_test_surface(
      { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { { 0, 1, 2 } } );
    const std::string message =
      "[AttributeManager::find_attribute] You have to create an attribute "
      "before using it. See find_or_create_attribute method and derived "
      "classes of ReadOnlyAttribute.";
    expect_lscm_test_failure(
      [&] { quarn::convert_surface3d_into_2d( *surface, "lscm" ); }, message );
    // Takes the name with three-dimensional points, so the lookup for two-dimensional ones finds
    // the name but not the type.
    surface->vertex_attribute_manager()
      .find_or_create_attribute< quarn::VariableAttribute, quarn::Point< 3 > >(
        "lscm", quarn::Point< 3 >{} );
    expect_lscm_test_failure(
      [&] { quarn::convert_surface3d_into_2d( *surface, "lscm" ); }, message );
}

namespace
{
    /// The projection the parameterisation starts from, computed as its
    /// documentation states, and the two vertices it pins.
    struct LscmTestStart
    {
        // Indexed by vertex, with the coordinate along the first axis and then along the second.
        std::vector< std::array< double, 2 > > projections;
        // The vertex of smallest coordinate comes first, then the one of largest.
        std::array< quarn::index_t, 2 > pinned;
    };

    // Repeats the choice of axes and pinned vertices with separate code, so that an error in the
    // parameterisation does not hide in its own expected values. It has to follow the same rules
    // for ties and for the first usable normal component, or it would pin other vertices.
    LscmTestStart lscm_test_start(
      const quarn::TriangulatedSurface< 3 >& surface )
    {
        quarn::Vector< 3 > sum;
        for ( quarn::index_t p = 0; p < surface.nb_polygons(); p++ )
        {
            // Unlike the parameterisation, this needs a normal on each polygon; value() throws on
            // an empty result.
            sum += surface.polygon_normal( p ).value();
        }
        const auto normal = sum.normalize();
        const quarn::Vector< 3 > origin{ surface.point( 0 ) };
        int i = 0;
        // No upper bound is needed: a unit vector has at least one component of 1 / sqrt(3), about
        // 0.58, or more.
        while ( std::fabs( normal.value( i ) ) <= 1e-6 )
        {
            i++;
        }
        const int j = ( i + 1 ) % 3;
        const int k = ( i + 2 ) % 3;
        quarn::Vector< 3 > step;
        step.set_value( j, 1 );
        step.set_value( k, 1 );
        // A direction in the plane is perpendicular to the normal, so the plane's constant drops
        // out and the step needs no origin.
        step.set_value(
          i, -( normal.value( j ) + normal.value( k ) ) / normal.value( i ) );
        const auto a = step.normalize();
        const auto b = normal.cross( a );
        LscmTestStart start;
        // Both extremes start at vertex 0, and the strict comparisons below replace it just for a
        // value that is really smaller or larger, so the first vertex wins a tie.
        std::array< std::array< quarn::index_t, 2 >, 2 > extreme{};
        for ( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            const quarn::Vector< 3 > position{ surface.point( v ) };
            start.projections.push_back(
              { a.dot( position ), b.dot( position ) } );
            for ( int axis = 0; axis < 2; axis++ )
            {
                const auto& values = start.projections;
                if ( values[v][axis] < values[extreme[axis][0]][axis] )
                {
                    extreme[axis][0] = v;
                }
                if ( values[v][axis] > values[extreme[axis][1]][axis] )
                {
                    extreme[axis][1] = v;
                }
            }
        }
        const auto extent = [&]( int axis )
        {
            return start.projections[extreme[axis][1]][axis] -
                   start.projections[extreme[axis][0]][axis];
        };
        // On equal extents the second axis is taken, as in the parameterisation.
        start.pinned = extreme[extent( 0 ) > extent( 1 ) ? 0 : 1];
        return start;
    }

    /// Sum over the triangles of the squares of both conformal equations.
    template< typename Value >
    double lscm_test_energy( const quarn::TriangulatedSurface< 3 >& surface,
                             const Value& value )
    {
        // Accepts any callable that returns two indexable coordinates for a vertex, so the solved
        // map and the projection go through the same formula and their energies can be compared
        // directly.
        double energy{ 0 };
        for ( quarn::index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            const auto corner = [&]( quarn::local_index_t k ) {
                return surface.point( surface.polygon_vertex( { t, k } ) );
            };
            const quarn::Vector< 3 > e1{ corner( 0 ), corner( 1 ) };
            const quarn::Vector< 3 > e2{ corner( 0 ), corner( 2 ) };
            const auto l1 = e1.length();
            const auto l2 = e2.length();
            // Uses the same cosine bound as the parameterisation; another bound would weight
            // nearly flat triangles differently and measure another energy.
            const auto c =
              std::clamp( e1.dot( e2 ) / ( l1 * l2 ), -0.999999, 0.999999 );
            const auto x2 = l2 * c;
            const auto y2 = l2 * std::sin( std::acos( c ) );
            const auto w = 1 / std::sqrt( l1 * y2 );
            const std::array< std::array< double, 2 >, 3 > weights{
                { { ( x2 - l1 ) * w, y2 * w },
                  { -x2 * w, -y2 * w },
                  { l1 * w, 0 } }
            };
            double real{ 0 };
            double imaginary{ 0 };
            for ( quarn::local_index_t k = 0; k < 3; k++ )
            {
                const auto uv = value( surface.polygon_vertex( { t, k } ) );
                // The real and imaginary parts of the weight times (u + i v), summed over the
                // corners; both are zero when the triangle is mapped by a similarity that keeps
                // its orientation.
                real += weights[k][0] * uv[0] - weights[k][1] * uv[1];
                imaginary += weights[k][1] * uv[0] + weights[k][0] * uv[1];
            }
            energy += real * real + imaginary * imaginary;
        }
        return energy;
    }
} // namespace

// There is no closed-form result for a random surface, so the test relies on a property: the
// projection is itself a candidate with the same pinned vertices, hence the least-squares solution
// cannot have a larger energy.
TEST( LSCMParameterization, lowers_the_conformal_residual_of_random_fields )
{
    // The fixed seed makes the engine produce the same sequence on each run, so a failing run
    // number can be repeated.
    std::mt19937 random{ 2024 };
    std::uniform_real_distribution< double > height{ -1. / 3, 1. / 3 };
    for ( int run = 0; run < 20; run++ )
    {
        SCOPED_TRACE( run );
        // A grid of 10 x 10 cells has 11 x 11 = 121 vertices, one height for each.
        std::vector< double > heights( 121 );
        std::generate(
          heights.begin(), heights.end(), [&] { return height( random ); } );
        const auto surface = quarn::spatial_testing::grid_surface(
          10,
          [&]( double s, double t )
          {
              // Rounding recovers the grid index; plain truncation could turn a product such as
              // 2.9999999 into 2.
              const auto i = static_cast< int >( std::lround( s * 10 ) );
              const auto j = static_cast< int >( std::lround( t * 10 ) );
              // Heights are stored in rows of 11 along s. The point (0.3, 0.2) has i = 3 and j = 2
              // and reads entry 25.
              return quarn::Point< 3 >{ { s, t, heights[j * 11 + i] } };
          } );
        quarn::compute_LSCM_parameterization( *surface, "lscm" );
        const auto values = lscm_test_values( *surface );
        for ( const auto& value : values )
        {
            // Checked first and fatally, as a NaN would make the later comparisons fail without
            // showing the cause.
            ASSERT_TRUE( std::isfinite( value.value( 0 ) ) &&
                         std::isfinite( value.value( 1 ) ) );
        }
        const auto start = lscm_test_start( *surface );
        for ( const auto pinned : start.pinned )
        {
            // The tolerance is far tighter than for solved values, because a locked vertex keeps
            // its projection and carries no solver error, just the rounding between two ways of
            // computing it.
            EXPECT_NEAR(
              values[pinned].value( 0 ), start.projections[pinned][0], 1e-12 );
            EXPECT_NEAR(
              values[pinned].value( 1 ), start.projections[pinned][1], 1e-12 );
        }
        const auto written = lscm_test_energy(
          *surface,
          [&]( quarn::index_t v )
          {
              return std::array< double, 2 >{ values[v].value( 0 ),
                                              values[v].value( 1 ) };
          } );
        const auto projected = lscm_test_energy(
          *surface, [&]( quarn::index_t v ) { return start.projections[v]; } );
        // The small factor leaves room for rounding in the two sums, which matters if the solve
        // barely improves on its start.
        EXPECT_LE( written, projected * ( 1 + 1e-12 ) );
    }
}
