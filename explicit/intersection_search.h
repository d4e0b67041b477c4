#pragma once

#include <absl/types/span.h>
#include <explicit/mesh_elements_map.h>
#include <explicit/meshes.h>
#include <kernova/async/task.h>
#include <memory>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;
    namespace detail
    {
        template< index_t dimension >
        class SurfaceMeshMerger;
        template< index_t dimension >
        class EdgedCurveMerger;
    } // namespace detail
} // namespace quarn

/// The search for stored elements that are not conformal with the others:
/// three passes over one search context, each filling its own element map,
/// then a join into the main map.
namespace quarn::detail
{
    /// The stored meshes with their surfaces and curves merged at 1e-6. The
    /// meshes must outlive the context and not change while it lives.
    class SearchContext
    {
    public:
        explicit SearchContext( Meshes meshes_in );
        SearchContext( const SearchContext& ) = delete;
        SearchContext& operator=( const SearchContext& ) = delete;
        ~SearchContext();

        Meshes meshes;
        std::unique_ptr< SurfaceMeshMerger< 3 > > surface_merger;
        std::unique_ptr< EdgedCurveMerger< 3 > > curve_merger;
        const TriangulatedSurface< 3 >* merged_surface{ nullptr };
        std::unique_ptr< EdgedCurve< 3 > > merged_curve;

    private:
        std::unique_ptr< SurfaceMesh< 3 > > merged_surface_mesh_;
    };

    /// Pairs of merged polygons the inspector finds crossing, then pairs of
    /// merged polygons and edges of each stored curve.
    [[nodiscard]] MeshElementsMap inspector_pass( const SearchContext& context );

    /// Contacts within 1e-6 found through trees of the merged meshes (boxes
    /// widened by 1e-6, so that elements apart by less meet):
    /// polygon-polygon, point-polygon, point-edge, stored curve
    /// edge-polygon and edge-edge. A point or a curve edge is paired with
    /// every polygon or edge it touches.
    [[nodiscard]] MeshElementsMap tree_pass( const SearchContext& context );

    /// Isolated nodes for the stored polygons the merge dropped.
    [[nodiscard]] MeshElementsMap merge_loss_pass(
      const SearchContext& context );

    /// The stored polygons the merge dropped, per stored surface, in
    /// increasing order.
    [[nodiscard]] std::vector< std::vector< index_t > > merge_losses(
      const SearchContext& context );

    /// Takes the three pass results in order (rethrowing a failed one),
    /// copies the pairs of each map holding elements into the main map, in
    /// pair order, and tells whether any map held elements.
    bool join_search_passes( absl::Span< const async::Task< MeshElementsMap > > passes,
                             MeshElementsMap& main_map );

    struct SearchResult
    {
        MeshElementsMap map;
        /// Some pass found an element, possibly only isolated ones.
        bool found{ false };
        /// The stored polygons the merge dropped.
        index_t nb_merge_losses{ 0 };
        /// Those polygons per stored surface, in increasing order.
        std::vector< std::vector< index_t > > merge_losses;
    };

    /// The whole search over the stored meshes: context, the three passes
    /// run at once on the task pool, and the join.
    [[nodiscard]] SearchResult search_crossing_elements( const Meshes& meshes );
} // namespace quarn::detail
