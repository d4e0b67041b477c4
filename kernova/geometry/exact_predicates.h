#pragma once

#include <kernova/geometry/vector.h>

/// Signs of polynomial expressions evaluated exactly on the input doubles: a
/// floating-point filter with a certified error bound, and an exact fallback
/// (expansion arithmetic, or big integers when the exponent range of the
/// inputs is too wide for expansions). Each returns +1, -1 or 0; non-finite
/// coordinates raise KernovaException.
namespace quarn::detail
{
    /// Sign of det(b - a, c - a): +1 when a, b, c turn counter-clockwise.
    int orient2d( const Point< 2 >& a,
                  const Point< 2 >& b,
                  const Point< 2 >& c );

    /// orient2d of the points projected on the coordinates
    /// ((axis + 1) mod 3, (axis + 2) mod 3): the sign of component `axis` of
    /// (b - a) x (c - a).
    int orient2d( const Point< 3 >& a,
                  const Point< 3 >& b,
                  const Point< 3 >& c,
                  local_index_t axis );

    /// Sign of det(b - a, c - a, d - a): +1 when d lies on the side of the
    /// right-hand normal of the triangle (a, b, c).
    int orient3d( const Point< 3 >& a,
                  const Point< 3 >& b,
                  const Point< 3 >& c,
                  const Point< 3 >& d );

    /// Sign of (point - origin) . direction.
    template< index_t dimension >
    int dot_sign( const Point< dimension >& point,
                  const Point< dimension >& origin,
                  const Vector< dimension >& direction );

    /// Sign of the dot product of the normals (b - a) x (c - a) and
    /// (b - a) x (d - a) of two triangles on the edge a-b: -1 when the
    /// triangle turns over as its third vertex moves from c to d (by more
    /// than a right angle around the edge), 0 when either is degenerate.
    int normals_dot_sign( const Point< 3 >& a,
                          const Point< 3 >& b,
                          const Point< 3 >& c,
                          const Point< 3 >& d );

    /// The exact stage of normals_dot_sign alone (tests and benchmarks).
    int normals_dot_sign_exact( const Point< 3 >& a,
                                const Point< 3 >& b,
                                const Point< 3 >& c,
                                const Point< 3 >& d );

    /// Arithmetic of the exact stage: `automatic` uses expansions when the
    /// inputs' exponent range allows it and big integers otherwise.
    enum struct ExactArithmetic
    {
        automatic,
        big_integer
    };

    /// The exact stage alone, without the filter (tests and benchmarks).
    int orient2d_exact(
      const Point< 2 >& a,
      const Point< 2 >& b,
      const Point< 2 >& c,
      ExactArithmetic arithmetic = ExactArithmetic::automatic );

    int orient3d_exact(
      const Point< 3 >& a,
      const Point< 3 >& b,
      const Point< 3 >& c,
      const Point< 3 >& d,
      ExactArithmetic arithmetic = ExactArithmetic::automatic );

    template< index_t dimension >
    int dot_sign_exact(
      const Point< dimension >& point,
      const Point< dimension >& origin,
      const Vector< dimension >& direction,
      ExactArithmetic arithmetic = ExactArithmetic::automatic );

    /// Checks that the floating-point environment is the one the error
    /// bounds assume (IEEE doubles rounding to nearest); raises
    /// KernovaException otherwise.
    void initialize_exact_predicates();
} // namespace quarn::detail
