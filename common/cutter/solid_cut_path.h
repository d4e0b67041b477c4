#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <array>
#include <common/cutter/solid_cut_points.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/mapping.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <vector>

namespace quarn
{
    class TetrahedralSolidModifier;
} // namespace quarn

namespace quarn
{
    /// An edge of the cut chain.
    struct CutPathEdge
    {
        index_t edge{ NO_ID };
        /// The edges it comes from, {NO_ID} when none.
        absl::InlinedVector< index_t, 2 > old_edges;
        /// Whether the edge's first vertex is the earlier of the two path
        /// vertices it joins.
        bool aligned{ false };
    };

    /// What a solid cut along a path did. Indices refer to the uncleaned
    /// solid; path_edges are sorted by edge, edges by new edge and, after a
    /// collapse, facets and tetrahedra by new element.
    struct SolidCutPathInfo
    {
        /// One entry per cut record still on the cut, in order: the vertex
        /// standing there and the input vertices it comes from ({NO_ID} for
        /// a vertex made by a split; {NO_ID, {NO_ID}} for a refused split).
        std::vector< MultiMapping< index_t > > vertices;
        /// The edges of the chain joining consecutive cut vertices.
        std::vector< CutPathEdge > path_edges;
        /// The other edges the cut created or replaced, with their origins.
        std::vector< MultiMapping< index_t > > edges;
        /// The facets the cut created or replaced, with their origins.
        std::vector< MultiMapping< index_t > > facets;
        /// {new, old} tetrahedra of the splits.
        std::vector< Mapping< index_t > > tetrahedra;
        /// Edges of coincident vertices left after a refused collapse.
        std::vector< index_t > degenerated_edges;
    };

    /// Raised at the end of a cut along a path when a split was refused or
    /// consecutive cut vertices are not joined by an edge; the solid keeps
    /// every edit made and `info` describes them.
    class CutPathException : public KernovaException
    {
    public:
        struct InvalidFacetSplit
        {
            /// Index of the record in `info.vertices`.
            index_t path_index{ NO_ID };
            Point< 3 > point;
            PolyhedronFacet facet;
        };

        struct InvalidEdgeSplit
        {
            /// Index of the record in `info.vertices`.
            index_t path_index{ NO_ID };
            Point< 3 > point;
            PolyhedronFacetEdge edge;
        };

        CutPathException();

        std::vector< InvalidFacetSplit > invalid_facet_splits;
        std::vector< InvalidEdgeSplit > invalid_edge_splits;
        /// Consecutive cut vertices that no edge joins.
        std::vector< std::array< index_t, 2 > > missing_edges;
        SolidCutPathInfo info;
    };

    /// Cuts the solid along the records of determine_cuts so that a chain
    /// of edges joins them: splits the crossed facets, then the crossed
    /// edges (later records first) through the modifier, collapses the
    /// edges of coincident vertices that the splits made, and removes the
    /// loops those collapses leave in the cut. Edits are never undone; a
    /// refused split or a missing chain edge raises CutPathException once
    /// everything else is done. The solid must be the modifier's; its edge
    /// and facet indexes are enabled when they are not. Refuses an empty
    /// span and records naming elements out of range (before any edit); a
    /// first or last record that is not a vertex raises KernovaException
    /// after the splits.
    SolidCutPathInfo cut_along_path(
      const TetrahedralSolid< 3 >& solid,
      TetrahedralSolidModifier& modifier,
      absl::Span< const GeometricSolidPath > cuts );

    /// Finds the path with SolidPathFinder (std::bad_optional_access when
    /// there is none), its cut points with determine_cuts, and cuts along
    /// them.
    SolidCutPathInfo cut_along_path( const TetrahedralSolid< 3 >& solid,
                                     TetrahedralSolidModifier& modifier,
                                     index_t begin,
                                     index_t end );
} // namespace quarn
