#pragma once

#include <absl/types/span.h>
#include <common/cutter/solid_path.h>
#include <kernova/geometry/point.h>
#include <vector>

namespace quarn
{
    class Plane;
} // namespace quarn

namespace quarn
{
    /// A path element with the point where the cut meets it (the vertex's
    /// point for a vertex).
    struct GeometricSolidPath : public SolidPath
    {
        GeometricSolidPath() = default;
        GeometricSolidPath( const SolidPath& path, const Point< 3 >& cut_point )
          : SolidPath( path )
          , point( cut_point )
        {
        }

        Point< 3 > point;
    };

    /// The cut records of the segment from the path's first vertex to its
    /// last one: the point where the segment meets each element, moved onto
    /// the element's vertex within 1e-6 of it (which makes the record that
    /// bare vertex). A facet crossing within 1e-6 of an edge of the facet
    /// is that edge's crossing, cut where the segment passes the edge:
    /// splitting the facet there would leave a flat tetrahedron.
    /// Consecutive records of the same element merge into the first, and
    /// when the path comes back to an element only its later meeting stays
    /// (unless the path is closed). Refuses an empty path, a
    /// path that does not begin and end with vertices, and elements out of
    /// range; raises KernovaException when a crossed facet has no plane or
    /// the bisection of a crossing parallel to a facet does not converge.
    std::vector< GeometricSolidPath > determine_cuts(
      const TetrahedralSolid< 3 >& solid,
      absl::Span< const SolidPath > path );

    /// The same with the crossings of the plane, which must cross every
    /// edge of the path; refuses facet interiors.
    std::vector< GeometricSolidPath > determine_cuts(
      const TetrahedralSolid< 3 >& solid,
      const Plane& plane,
      absl::Span< const SolidPath > path );
} // namespace quarn
