/*
 * Names the spans of const mesh references that the conversions take as input. The mesh classes
 * are only declared, which keeps this header light; code that uses a mesh must include the header
 * of its class.
 */
#pragma once

#include <absl/types/span.h>
#include <functional>
#include <kernova/basic/common.h>

namespace quarn
{
    template< index_t dimension >
    class PointSet;
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class SurfaceMesh;

    /// The loose meshes a model is built from, held by the caller.
    template< index_t dimension >
    using PointSetInputs =
      absl::Span< const std::reference_wrapper< const PointSet< dimension > > >;
    template< index_t dimension >
    using CurveInputs = absl::Span<
      const std::reference_wrapper< const EdgedCurve< dimension > > >;
    template< index_t dimension >
    using SurfaceInputs = absl::Span<
      const std::reference_wrapper< const SurfaceMesh< dimension > > >;
} // namespace quarn
