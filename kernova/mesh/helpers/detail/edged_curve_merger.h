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
    class EdgedCurve;
} // namespace quarn

namespace quarn::detail
{
    /// Merges edged curves into one, with the vertex rule of
    /// SurfaceMeshMerger. Edges whose ends merge together (or that miss an
    /// end) are dropped; edges joining the same two merged vertices become
    /// one edge with several origins, oriented as the first origin.
    template< index_t dimension >
    class EdgedCurveMerger : public MeshVertexMerger
    {
    public:
        EdgedCurveMerger( absl::Span< const std::reference_wrapper<
                            const EdgedCurve< dimension > > > curves,
                          double epsilon );
        ~EdgedCurveMerger();

        std::unique_ptr< EdgedCurve< dimension > > merge();

        /// NO_ID when the edge was dropped.
        index_t edge_in_merged( index_t curve, index_t edge ) const;

        /// (curve, edge) pairs merged into the edge.
        absl::Span< const MergedElements::Origin > edge_origins(
          index_t merged_edge ) const;

    private:
        std::vector< std::reference_wrapper< const EdgedCurve< dimension > > >
          curves_;
        double epsilon_;
        MergedElements edges_;
    };
} // namespace quarn::detail
