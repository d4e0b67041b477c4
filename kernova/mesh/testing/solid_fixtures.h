#pragma once

#include <kernova/basic/common.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <memory>

namespace quarn::test
{
    /// OCT: four positive tetrahedra around the axis edge {0, 1}.
    /// Vertices: 0 = (0, 0, -1), 1 = (0, 0, 1), ring 2..5 = (1, 0, 0),
    /// (0, 1, 0), (-1, 0, 0), (0, -1, 0). Tetrahedron i = {0, 1, 2 + i,
    /// 2 + (i + 1) % 4}. Adjacencies computed; no index enabled.
    std::unique_ptr< TetrahedralSolid< 3 > > make_octahedron_solid();

    /// Two positive tetrahedra {0, 1, 2, 3} and {1, 2, 3, 4} sharing the
    /// facet {1, 2, 3}. Vertices: (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1),
    /// (1, 1, 1). Adjacencies computed; no index enabled.
    std::unique_ptr< TetrahedralSolid< 3 > > make_two_tetrahedra_solid();

    /// The cube [0, n]^3 with n^3 unit cells, each split in 6 positive
    /// tetrahedra around its diagonal from its lowest to its highest corner.
    /// Vertex (x, y, z) has index x + (n + 1) (y + (n + 1) z). Adjacencies
    /// computed; no index enabled.
    std::unique_ptr< TetrahedralSolid< 3 > > make_cube_solid( index_t n = 1 );
} // namespace quarn::test
