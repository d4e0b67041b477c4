#pragma once

#include <kernova/basic/common.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class BoundingBox;
    template< index_t dimension >
    class Metric;
    template< index_t dimension >
    class TetrahedralSolid;
} // namespace quarn

namespace quarn::internal
{
    /// A tetrahedral solid over the box: a grid of at most 100,000 cells of
    /// the metric's median length cut into tetrahedra, whose longest edges
    /// are then split, largest first, until no tetrahedron has its shortest
    /// edge above 2√3 times its minimal metric, every metric value taken
    /// times `scale`. A tetrahedron whose minimal metric is not positive
    /// and finite, or whose query raises KernovaException, is left as it
    /// is. Raises KernovaException for an empty or non-finite box, a scale
    /// not positive and finite, and "[build_solid] Too many tetrahedra for
    /// the metric" when the solid would pass 16 million tetrahedra. Reads
    /// the metric only; the returned solid has no deactivated tetrahedra.
    std::unique_ptr< TetrahedralSolid< 3 > > build_solid(
      const BoundingBox< 3 >& box,
      const Metric< 3 >& metric,
      double scale = 1 );
} // namespace quarn::internal
