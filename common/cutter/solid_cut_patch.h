#pragma once

#include <absl/types/span.h>
#include <common/cutter/solid_patcher.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/mapping.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <vector>

namespace quarn
{
    class TetrahedralSolidModifier;
    template< index_t dimension >
    class TetrahedralSolid;
} // namespace quarn

namespace quarn
{
    /// What a solid cut along a patch did. Indices refer to the uncleaned
    /// solid; every old element existed before the cut (or is NO_ID).
    struct SolidCutInfo
    {
        /// The solid vertices of the patch and the vertices they come from.
        std::vector< MultiMapping< index_t > > vertices;
        /// The facets lying on the patch; an existing facet maps to itself.
        std::vector< MultiMapping< index_t > > patch_facets;
        /// The other active facets the cut created, with their origins.
        std::vector< MultiMapping< index_t > > facets;
        /// The edges the cut created, with their origins.
        std::vector< MultiMapping< index_t > > edges;
        /// {new, old} tetrahedra of the edge splits, active ones only.
        std::vector< Mapping< index_t > > tetrahedra;
        /// Edges shorter than 1e-6 whose collapse was refused.
        std::vector< index_t > degenerate_edges;
    };

    /// An edge crossing the patch and the point where it was to be split.
    struct PatchEdgeCut
    {
        Point< 3 > point;
        PolyhedronFacetEdge edge;
    };

    /// Raised when a cut along a patch cannot finish; the solid keeps every
    /// edit made and `info` describes them.
    class CutPatchException : public KernovaException
    {
    public:
        CutPatchException();

        /// No solid vertex could close a patch triangle on a front edge.
        bool front_blocked{ false };
        /// The refused splits of crossing edges, in order.
        std::vector< PatchEdgeCut > failed_cuts;
        /// The vertices made by the edge splits, in order.
        std::vector< index_t > created_vertices;
        SolidCutInfo info;
    };

    /// Makes the part of the triangle bounded by the front edges a set of
    /// solid facets: splits every solid edge crossing the triangle, then
    /// advances the front over the patch from solid vertex to solid vertex,
    /// and collapses the edges shorter than 1e-6 that the splits made.
    /// Edits go through the modifier and are never undone; a cut that
    /// cannot finish raises CutPatchException with its record, and one whose
    /// front takes more than 100 advance steps per vertex the patch starts
    /// with (front vertices, split crossing edges, solid vertices on the
    /// triangle) raises KernovaException "[FindAndCutAlongPatchImpl::process]
    /// Too many steps while cutting along patch. (<barycentre>)".
    ///
    /// The front edges must follow each other in closed loops (each one's
    /// end is the next one's start); a loop may touch itself at a vertex.
    /// The solid must be the modifier's; its edge and facet indexes are
    /// enabled when they are not. The triangle's points are copied first
    /// (they may be points of the solid). Refused before any edit, with
    /// KernovaException: an empty front, a front edge the solid does not
    /// have, a triangle with non-finite coordinates or without normal,
    /// front edges closing no loop, and a front enclosing no area (to
    /// rounding) whose smallest point, across the projection along the
    /// triangle's main normal axis, makes no turn.
    SolidCutInfo cut_along_patch( const TetrahedralSolid< 3 >& solid,
                                  TetrahedralSolidModifier& modifier,
                                  absl::Span< const PatchFrontEdge > front,
                                  const Triangle< 3 >& triangle );

    namespace detail
    {
        /// cut_along_patch with at most `max_steps` front advance steps
        /// instead of 100 per vertex the patch starts with.
        SolidCutInfo cut_along_patch_with_step_limit(
          const TetrahedralSolid< 3 >& solid,
          TetrahedralSolidModifier& modifier,
          absl::Span< const PatchFrontEdge > front,
          const Triangle< 3 >& triangle,
          index_t max_steps );
    } // namespace detail
} // namespace quarn
