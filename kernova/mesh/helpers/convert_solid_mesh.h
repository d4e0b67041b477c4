#pragma once

#include <kernova/basic/common.h>
#include <memory>
#include <optional>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class TetrahedralSolid;

    /// A tetrahedral solid of the default implementation with the same
    /// numbering of vertices, polyhedra, edges and facets (edges and facets
    /// are enabled on it), the same adjacencies, links and attributes; empty
    /// unless every polyhedron is a tetrahedron (4 vertices, 4 triangular
    /// facets). Vertex orders are kept, so a polyhedron listed with a
    /// negative orientation stays negative.
    std::optional< std::unique_ptr< TetrahedralSolid< 3 > > >
    convert_solid_mesh_into_tetrahedral_solid( const SolidMesh< 3 >& solid );
} // namespace quarn
