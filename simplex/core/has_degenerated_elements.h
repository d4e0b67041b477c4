#pragma once

#include <common/modifier/model_collapse_validity.h>

namespace quarn
{
    class BRep;
    class Section;
} // namespace quarn

namespace quarn::internal
{
    /// Whether an element simulated by a collapse would be degenerate: a
    /// triangle of area below 1e-6 (or not a number), a triangle without
    /// normal or facing against the surface polygon it replaces (a dot
    /// product of exactly 0 passes), a tetrahedron of unsigned volume below
    /// 1e-6. Thresholds are absolute. Every surface of the record must be a
    /// surface of the model meshed with triangles, and every replaced index
    /// a polygon of its mesh. Reads only.
    [[nodiscard]] bool has_degenerated_elements(
      const BRep& model,
      const BRepElementsAfterCollapseEdge& elements );

    /// The area test alone.
    [[nodiscard]] bool has_degenerated_elements(
      const Section& section,
      const SectionElementsAfterCollapseEdge& elements );
} // namespace quarn::internal
