#pragma once

#include <functional>
#include <kernova/basic/common.h>
#include <memory>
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

    /// The record of owned meshes, in their order.
    inline Meshes meshes_of(
      const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& surfaces,
      const std::vector< std::unique_ptr< EdgedCurve< 3 > > >& curves,
      const std::vector< std::unique_ptr< PointSet< 3 > > >& point_sets )
    {
        Meshes result;
        result.surfaces.reserve( surfaces.size() );
        for ( const auto& mesh : surfaces )
        {
            result.surfaces.emplace_back( *mesh );
        }
        result.curves.reserve( curves.size() );
        for ( const auto& mesh : curves )
        {
            result.curves.emplace_back( *mesh );
        }
        result.point_sets.reserve( point_sets.size() );
        for ( const auto& mesh : point_sets )
        {
            result.point_sets.emplace_back( *mesh );
        }
        return result;
    }
} // namespace quarn
