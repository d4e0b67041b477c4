/*
 * Flattens a triangulated 3D surface by solving one sparse least-squares system, and builds a 2D
 * surface from the stored result. Vertex v owns unknowns 2v and 2v + 1 and triangle t owns
 * equations 2t and 2t + 1, a numbering the helpers and the final read-back share. Data flows from
 * the polygon normals to two in-plane axes, then to projected start values with two locked
 * vertices, then to the triangle equations and the solve. The conversion solves nothing: it needs
 * the attribute to have been filled beforehand.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <limits>
#include <numerics/linear_solver.h>
#include <numerics/lscm_parameterization.h>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::Point;
    using quarn::TriangulatedSurface;
    using quarn::Vector;

    /// A triangle's angle at its first vertex stays within acos of these
    /// bounds, so that a flat triangle keeps finite weights.
    constexpr double MAX_COSINE = 0.999999;

    // Must run before any arithmetic on the points: a NaN coordinate compares false in both tests
    // of CoordinateExtent::add, so the extents would skip it silently while it still became a
    // start value of the solver.
    void check_finite_points( const TriangulatedSurface< 3 >& surface )
    {
        for ( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            const auto& point = surface.point( v );
            for ( local_index_t d = 0; d < 3; d++ )
            {
                if ( !std::isfinite( point.value( d ) ) )
                {
                    throw quarn::KernovaException(
                      "[compute_LSCM_parameterization] Vertex ",
                      v,
                      " of surface ",
                      surface.name(),
                      " has a non-finite coordinate" );
                }
            }
        }
    }

    /// The two in-plane axes of the average plane of the polygons, through
    /// vertex 0: the first from the plane's point one step along the two
    /// coordinate axes that follow the normal's first non-zero component,
    /// the second the normal's cross product with the first.
    std::array< Vector< 3 >, 2 > average_plane_axes(
      const TriangulatedSurface< 3 >& surface )
    {
        Vector< 3 > normal_sum;
        for ( index_t p = 0; p < surface.nb_polygons(); p++ )
        {
            // A polygon without a normal is left out of the sum, so some degenerate triangles are
            // tolerated as long as the others still give a direction.
            if ( const auto normal = surface.polygon_normal( p ) )
            {
                normal_sum += normal.value();
            }
        }
        // The negated comparison also rejects a NaN length, which a plain "<=" would let through.
        // With no polygon the sum stays zero and throws here, before vertex 0 is read, so an empty
        // surface never gets that far.
        if ( !( normal_sum.length() > quarn::GLOBAL_EPSILON ) )
        {
            throw quarn::KernovaException(
              "[LSCM::average_plane] All triangles are degenerated" );
        }
        const auto& origin = surface.point( 0 );
        const quarn::Plane plane{ normal_sum, origin };
        const auto& normal = plane.normal();
        local_index_t i{ 0 };
        // Looks for a component large enough to divide by further down. The search stops at 2
        // without testing that component, because a unit normal whose first two components vanish
        // has its whole length in the third.
        while ( i < 2 &&
                std::fabs( normal.value( i ) ) <= quarn::GLOBAL_EPSILON )
        {
            i++;
        }
        const local_index_t j = ( i + 1 ) % 3;
        const local_index_t k = ( i + 2 ) % 3;
        Point< 3 > in_plane;
        in_plane.set_value( j, origin.value( j ) + 1 );
        in_plane.set_value( k, origin.value( k ) + 1 );
        // Solves the plane equation for coordinate i, which puts the point back on the plane. With
        // normal (0, 0, 1) through the origin, i = 2, j = 0 and k = 1, the point is (1, 1, 0) and
        // the axes become (1, 1, 0) / sqrt(2) and (-1, 1, 0) / sqrt(2).
        in_plane.set_value( i,
                            -( normal.value( j ) * in_plane.value( j ) +
                               normal.value( k ) * in_plane.value( k ) +
                               plane.plane_constant() ) /
                              normal.value( i ) );
        // Coordinates j and k each moved by 1, so the vector is at least sqrt(2) long and can be
        // normalised.
        const auto first_axis = Vector< 3 >{ origin, in_plane }.normalize();
        return { first_axis, normal.cross( first_axis ) };
    }

    /// Smallest and largest coordinate, each with the first vertex reaching
    /// it.
    struct CoordinateExtent
    {
        void add( double value, index_t vertex )
        {
            // The two tests are independent, not an else-if, because the first value added has to
            // become both the minimum and the maximum. Being strict, they keep the earlier vertex
            // on a tie.
            if ( value < min )
            {
                min = value;
                min_vertex = vertex;
            }
            if ( value > max )
            {
                max = value;
                max_vertex = vertex;
            }
        }

        double length() const { return max - min; }

        // The range starts inverted so that the first finite value replaces both ends.
        double min{ std::numeric_limits< double >::max() };
        double max{ -std::numeric_limits< double >::max() };
        index_t min_vertex{ 0 };
        index_t max_vertex{ 0 };
    };

    /// Starts every vertex at its projection onto the axes and locks the two
    /// vertices of extreme coordinates along the axis of longer extent (the
    /// second one on equality).
    void set_projections( const TriangulatedSurface< 3 >& surface,
                          const std::array< Vector< 3 >, 2 >& axes,
                          quarn::LinearSolver& solver )
    {
        std::array< CoordinateExtent, 2 > extents;
        for ( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            const Vector< 3 > position{ surface.point( v ) };
            for ( local_index_t axis = 0; axis < 2; axis++ )
            {
                const auto coordinate = axes[axis].dot( position );
                solver.set_variable( 2 * v + axis, coordinate );
                extents[axis].add( coordinate, v );
            }
        }
        const auto& pinned =
          extents[0].length() > extents[1].length() ? extents[0] : extents[1];
        // Both unknowns of each vertex are locked, four in all. The equations have a zero
        // right-hand side, so without these fixed values collapsing the surface to one point would
        // satisfy them perfectly.
        for ( const auto vertex : { pinned.min_vertex, pinned.max_vertex } )
        {
            solver.lock_variable( 2 * vertex );
            solver.lock_variable( 2 * vertex + 1 );
        }
    }

    /// The real (equation 2t) and imaginary (2t + 1) parts of
    /// sum_k W_k (u_k + i v_k) = 0, W_k from the triangle in its own frame.
    void add_triangle_equations( const TriangulatedSurface< 3 >& surface,
                                 index_t triangle,
                                 quarn::LinearSolver& solver )
    {
        const std::array< index_t, 3 > vertices{
            surface.polygon_vertex( { triangle, 0 } ),
            surface.polygon_vertex( { triangle, 1 } ),
            surface.polygon_vertex( { triangle, 2 } )
        };
        const auto& p0 = surface.point( vertices[0] );
        const Vector< 3 > e1{ p0, surface.point( vertices[1] ) };
        const Vector< 3 > e2{ p0, surface.point( vertices[2] ) };
        const auto l1 = e1.length();
        const auto l2 = e2.length();
        // The bound keeps the sine at about 0.0014 or more, so a flat triangle with distinct
        // points still has a positive y2. It cannot help when the first point coincides with
        // another: l1 * l2 is then zero.
        const auto cosine =
          std::clamp( e1.dot( e2 ) / ( l1 * l2 ), -MAX_COSINE, MAX_COSINE );
        const auto sine = std::sin( std::acos( cosine ) );
        const auto x1 = l1;
        const auto x2 = l2 * cosine;
        const auto y2 = l2 * sine;
        // The root is taken of twice the triangle's area, which makes the weights independent of
        // the triangle's size.
        const auto weight = 1. / std::sqrt( x1 * y2 );
        // In the local frame the corners are (0, 0), (x1, 0) and (x2, y2), and each weight is the
        // edge opposite its corner. They sum to zero, so translating the map changes no residual.
        // For a right angle with l1 = l2 = 1 they are -1 + i, -i and 1.
        const std::array< std::array< double, 2 >, 3 > complex_weights{
            { { ( x2 - x1 ) * weight, y2 * weight },
              { -x2 * weight, -y2 * weight },
              { x1 * weight, 0. } }
        };
        const auto real = 2 * triangle;
        const auto imaginary = real + 1;
        for ( local_index_t k = 0; k < 3; k++ )
        {
            const auto alpha = complex_weights[k][0];
            const auto beta = complex_weights[k][1];
            const auto u = 2 * vertices[k];
            const auto v = u + 1;
            // Expands (alpha + i beta)(u + i v): the real part is alpha u - beta v, the imaginary
            // part beta u + alpha v.
            solver.add_coefficient( { real, u, alpha } );
            solver.add_coefficient( { real, v, -beta } );
            solver.add_coefficient( { imaginary, u, beta } );
            solver.add_coefficient( { imaginary, v, alpha } );
        }
    }
} // namespace

namespace quarn
{
    void compute_LSCM_parameterization( const TriangulatedSurface< 3 >& surface,
                                        std::string_view attribute_name )
    {
        check_finite_points( surface );
        const auto attribute =
          surface.vertex_attribute_manager()
            .find_or_create_attribute< VariableAttribute, Point< 2 > >(
              attribute_name,
              Point< 2 >{ { 0, 0 } },
              AttributeProperties{ false, true } );
        const auto nb_vertices = surface.nb_vertices();
        LinearSolver solver{ 2 * nb_vertices };
        // Can throw when the attribute already exists, which is why a fully degenerate surface
        // ends up with an unfilled one.
        const auto axes = average_plane_axes( surface );
        set_projections( surface, axes, solver );
        solver.create_system( 2 * surface.nb_polygons() );
        for ( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            add_triangle_equations( surface, t, solver );
        }
        // The attribute is written after this call returns, so a failed solve leaves its previous
        // values alone.
        solver.solve();
        for ( index_t v = 0; v < nb_vertices; v++ )
        {
            attribute->set_value(
              v,
              Point< 2 >{
                { solver.variable( 2 * v ), solver.variable( 2 * v + 1 ) } } );
        }
    }

    std::unique_ptr< TriangulatedSurface< 2 > > convert_surface3d_into_2d(
      const TriangulatedSurface< 3 >& surface,
      std::string_view attribute_name )
    {
        const auto attribute =
          surface.vertex_attribute_manager().find_attribute< Point< 2 > >(
            attribute_name );
        auto result = TriangulatedSurface< 2 >::create();
        auto builder = TriangulatedSurfaceBuilder< 2 >::create( *result );
        builder->create_vertices( surface.nb_vertices() );
        for ( index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            // Vertices keep their indices, so the triangles below can be copied without a mapping.
            builder->set_point( v, attribute->value( v ) );
        }
        builder->reserve_triangles( surface.nb_polygons() );
        for ( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            builder->create_triangle( { surface.polygon_vertex( { t, 0 } ),
                                        surface.polygon_vertex( { t, 1 } ),
                                        surface.polygon_vertex( { t, 2 } ) } );
        }
        // Adjacencies need a second pass, since a triangle may neighbour one with a higher index
        // that the first pass has not created yet.
        for ( index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            for ( local_index_t e = 0; e < 3; e++ )
            {
                // A border edge has no neighbour and is left unset in the result.
                if ( const auto adjacent =
                       surface.polygon_adjacent( { t, e } ) )
                {
                    builder->set_polygon_adjacent( { t, e }, adjacent.value() );
                }
            }
        }
        return result;
    }
} // namespace quarn
