#pragma once

#include <absl/types/span.h>
#include <common/cutter/surface_cut_points.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/mapping.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurfaceModifier;

    namespace detail
    {
        template< index_t dimension >
        struct SurfaceCutBuffers;
    } // namespace detail
} // namespace quarn

namespace quarn
{
    /// What a surface cut did. Edge lists hold edges of active triangles
    /// only, each with the input polygon edges it lies on (the no-element
    /// edge when it lies on none); their order is not specified.
    template< index_t dimension >
    struct SurfaceCutPathInfo
    {
        /// One entry per cut record still on the cut, in order: the vertex
        /// the cut passes there and the input vertices it stands for (NO_ID
        /// for a vertex made by a split; no vertex and no old element when
        /// the split was refused).
        std::vector< MultiMapping< index_t > > vertices;
        /// Every active triangle made by the cut and the input triangle it
        /// lies in.
        std::vector< Mapping< index_t > > polygons;
        /// Edges touched by the cut that are not on it.
        std::vector< MultiMapping< PolygonEdge > > edges;
        /// Edges on the cut running from an earlier cut vertex to a later
        /// one (in 2D, in the triangles on the left of the cut).
        std::vector< MultiMapping< PolygonEdge > > forward_path_edges;
        /// Their twins, running back.
        std::vector< MultiMapping< PolygonEdge > > backward_path_edges;
    };

    /// Raised at the end of a cut when some split or clean-up collapse was
    /// refused; the surface keeps every edit made and `info` describes them.
    template< index_t dimension >
    class SurfaceCutPathException : public KernovaException
    {
    public:
        struct InvalidSplit
        {
            Point< dimension > point;
            PolygonEdge edge;
        };

        SurfaceCutPathException();

        /// Crossings left unsplit.
        std::vector< InvalidSplit > invalid_splits;
        /// Edges of length at most 1e-6 that no allowed collapse removed.
        std::vector< PolygonEdge > invalid_collapses;
        SurfaceCutPathInfo< dimension > info;
    };

    /// Cuts the surface along the cut points of determine_cuts from `begin`
    /// to `end`, so that a chain of polygon edges joins them: splits every
    /// crossed edge through the modifier's split_edge (later crossings
    /// first), collapses the edges of at most 1e-6 that the splits made
    /// through its collapse_edge, and removes the loops those collapses
    /// leave in the cut. `surface` must be the modifier's surface; its
    /// deactivated triangles stay until the caller cleans it. In 2D a split
    /// that would leave a triangle without a positive area is refused, as is
    /// a collapse that would fold or pinch the surface. Edits are never
    /// undone: a refused split or collapse raises SurfaceCutPathException
    /// once everything else is done. Refuses a surface other than the
    /// modifier's and records naming vertices or edges out of range.
    template< index_t dimension >
    SurfaceCutPathInfo< dimension > cut_along_path(
      const TriangulatedSurface< dimension >& surface,
      TriangulatedSurfaceModifier< dimension >& modifier,
      index_t begin,
      index_t end,
      absl::Span< const GeometricSurfacePath< dimension > > cuts );

    /// The tables and lists of surface cuts, kept between them: a caller
    /// making many cuts passes one workspace to each, which reuses the room
    /// the earlier ones took. One cut at a time.
    template< index_t dimension >
    class SurfaceCutWorkspace
    {
    public:
        SurfaceCutWorkspace();
        ~SurfaceCutWorkspace();
        SurfaceCutWorkspace( SurfaceCutWorkspace&& ) noexcept;
        SurfaceCutWorkspace& operator=( SurfaceCutWorkspace&& ) noexcept;

        /// Tells whether an edge off the cut, of the given origin, is listed.
        using OffCutFilter = bool ( * )( const void* context,
                                         const PolygonEdge& edge,
                                         const PolygonEdge& origin );

        /// Which edges off the cut the information of the next cuts lists:
        /// an edge goes in when `accepts( context, edge, origin )` holds for
        /// one of its origins other than the no-element edge (a caller
        /// carrying data of a few input edges over skips the others); every
        /// edge off the cut with a null filter, as at first. The context must
        /// outlive the cuts. The other lists are kept whole.
        void set_off_cut_filter( OffCutFilter accepts, const void* context );

        /// For the cut itself.
        detail::SurfaceCutBuffers< dimension >& buffers() { return *buffers_; }

    private:
        std::unique_ptr< detail::SurfaceCutBuffers< dimension > > buffers_;
    };

    /// cut_along_path in the workspace's room, with the same refusals: the
    /// information returned lives in the workspace until its next cut (a
    /// refused cut's exception takes it).
    template< index_t dimension >
    const SurfaceCutPathInfo< dimension >& cut_along_path(
      const TriangulatedSurface< dimension >& surface,
      TriangulatedSurfaceModifier< dimension >& modifier,
      index_t begin,
      index_t end,
      absl::Span< const GeometricSurfacePath< dimension > > cuts,
      SurfaceCutWorkspace< dimension >& workspace );

    /// Finds the path with SurfaceSegmentFinder2D (which raises
    /// SurfacePathFinderException when the segment leaves the surface or
    /// an end is in no triangle, as a vertex an earlier cut's collapse
    /// removed until the surface is cleaned), its
    /// cut points with determine_cuts, and cuts along them.
    SurfaceCutPathInfo< 2 > cut_along_path(
      const TriangulatedSurface< 2 >& surface,
      TriangulatedSurfaceModifier< 2 >& modifier,
      index_t begin,
      index_t end );
} // namespace quarn
