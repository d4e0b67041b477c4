#pragma once

#include <absl/types/span.h>
#include <functional>
#include <kernova/basic/common.h>
#include <kernova/mesh/helpers/detail/mesh_merger.h>
#include <memory>
#include <utility>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;
} // namespace quarn

namespace quarn::detail
{
    /// Merges surface meshes into one. Input vertices closer than epsilon
    /// (<=) become one merged vertex: clusters of the concatenated vertices
    /// (leader clustering in input order), numbered by first occurrence and
    /// placed at the first occurrence's point. Every input vertex is kept.
    /// Polygons whose merged vertices repeat are dropped; polygons with the
    /// same merged vertex set become one polygon with several origins, in
    /// the first origin's vertex order. Adjacencies come from the inputs only
    /// (nothing is glued across inputs or input borders) and are kept where
    /// both sides agree, except along edges of more than two merged polygons
    /// (inputs meeting inside their polygons), which are borders. The result is a triangulated surface when every
    /// input is one, a polygonal surface otherwise, with a fresh identifier.
    template< index_t dimension >
    class SurfaceMeshMerger : public MeshVertexMerger
    {
    public:
        SurfaceMeshMerger( absl::Span< const std::reference_wrapper<
                             const SurfaceMesh< dimension > > > surfaces,
                           double epsilon );
        ~SurfaceMeshMerger();

        std::unique_ptr< SurfaceMesh< dimension > > merge();

        /// NO_ID when the polygon was dropped.
        index_t polygon_in_merged( index_t surface, index_t polygon ) const;

        /// (surface, polygon) pairs merged into the polygon.
        absl::Span< const MergedElements::Origin > polygon_origins(
          index_t merged_polygon ) const;

    private:
        std::vector< std::reference_wrapper< const SurfaceMesh< dimension > > >
          surfaces_;
        double epsilon_;
        MergedElements polygons_;
    };
} // namespace quarn::detail
