#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <memory>
#include <string>

namespace quarn
{
    class BRepExplicitModelerRemainingException;
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn_orvane::detail
{
    /// What the explicit build's remaining-elements refusal involves, for its
    /// message: per input surface (by its place in `inputs`), the triangles
    /// its remaining polygons come from (the first five, then their count)
    /// and the barycentre of the first; then the points of the remaining
    /// line edges, corner points and polygons that come from no input (the
    /// first five in the order of their points, then their count). Empty
    /// when the refusal lists nothing.
    [[nodiscard]] std::string remaining_inputs_text(
      const quarn::BRepExplicitModelerRemainingException& error,
      absl::Span< const std::unique_ptr< quarn::TriangulatedSurface< 3 > > > inputs );
} // namespace quarn_orvane::detail
