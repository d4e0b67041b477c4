#pragma once

#include <kernova/spatial/grid.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;

    /// A conformal tetrahedral solid of the default implementation covering
    /// the grid box: the grid points become vertices (x fastest), each cell
    /// is split into 6 positive tetrahedra around its diagonal from its
    /// lowest to its highest corner, cell after cell in flat index order,
    /// and the polyhedron adjacencies are set.
    std::unique_ptr< TetrahedralSolid< 3 > >
    convert_grid_into_tetrahedral_solid( const Grid< 3 >& grid );
} // namespace quarn
