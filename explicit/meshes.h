#pragma once

#include <functional>
#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class PointSet;

    /// The explicit modeller's stored meshes, in storage order. Positions in
    /// these lists are the mesh indices the mergers report in their origins.
    struct Meshes
    {
        std::vector< std::reference_wrapper< const TriangulatedSurface< 3 > > >
          surfaces;
        std::vector< std::reference_wrapper< const EdgedCurve< 3 > > > curves;
        std::vector< std::reference_wrapper< const PointSet< 3 > > >
          point_sets;
    };
} // namespace quarn
