#pragma once

#include <kernova/model/mapping.h>
#include <memory>
#include <vector>

namespace quarn
{
    class BRep;
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn_orvane::detail
{
    /// Where two surfaces of the remeshed model hold a triangle of the same
    /// three unique vertices (inputs within the tolerance of one another
    /// filling the same wedge between lines, each remeshed down to the
    /// triangle of the lines' vertices), splits the later surface's copy at
    /// the point of its inputs (through `mapping`, from the `inputs`' ids)
    /// nearest to the triangle's centre, when that point lies off the
    /// triangle's plane and inside the triangle seen along the axis nearest
    /// to its normal; the two surfaces then meet along the triangle's edges
    /// alone, as the inputs are apart. Copies that cannot be split so are
    /// left for the last check. The model's other triangles are left as they are.
    void split_doubled_triangles(
      quarn::BRep& model,
      const quarn::ModelGenericMapping& mapping,
      const std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >& inputs );
} // namespace quarn_orvane::detail
