#pragma once

#include <common/modifier/tetrahedral_solid_modifier.h>

namespace quarn
{
    /// Tetrahedral solid editor whose point insertions reuse a vertex of the
    /// element lying within 1e-6 of the point instead of splitting.
    class TetrahedralSolidEpsilonModifier : public TetrahedralSolidModifier
    {
    public:
        TetrahedralSolidEpsilonModifier(
          const TetrahedralSolid< 3 >& solid,
          TetrahedralSolidBuilder< 3 >& builder );
        ~TetrahedralSolidEpsilonModifier() override;

        /// A snapped result names the existing vertex and has empty lists.
        SolidSplitInfo insert_point_in_tetrahedron( index_t tetrahedron,
                                                    const Point< 3 >& point );

        SolidSplitInfo insert_point_on_facet( const PolyhedronFacet& facet,
                                              const Point< 3 >& point );

        /// Needs the solid's edges enabled. Snaps to an end strictly closer
        /// than 1e-6.
        SolidSplitEdgeInfo insert_point_on_edge( index_t edge,
                                                 const Point< 3 >& point );

        SolidSplitEdgeInfo insert_point_on_edge(
          const PolyhedronFacetEdge& edge,
          const Point< 3 >& point );
    };
} // namespace quarn
