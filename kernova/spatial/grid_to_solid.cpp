/*
 * Turns a 3D grid into a tetrahedral mesh by cutting each cell into six tetrahedra around its
 * diagonal from lowest to highest corner. Grid points are created once, x fastest, and cells find
 * their vertices by index arithmetic, so neighbours share vertices. Every cell is cut the same
 * way, so the diagonals on shared faces coincide.
 */
#include <cstdint>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/spatial/grid_to_solid.h>

namespace quarn
{
    std::unique_ptr< TetrahedralSolid< 3 > >
    convert_grid_into_tetrahedral_solid( const Grid< 3 >& grid )
    {
        std::array< index_t, 3 > nb_points;
        // Counted in 64 bits so that the limit test below sees the true product, before anything
        // is built.
        std::uint64_t nb_vertices{ 1 };
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            nb_points[axis] = grid.nb_cells_in_direction( axis ) + 1;
            nb_vertices *= nb_points[axis];
        }
        if ( nb_vertices >= NO_ID ||
             6 * static_cast< std::uint64_t >( grid.nb_cells() ) >= NO_ID )
        {
            throw KernovaException( "[convert_grid_into_tetrahedral_solid] "
                                    "The grid has too many cells: ",
                                    grid.nb_cells() );
        }
        auto solid = TetrahedralSolid< 3 >::create();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        // This nesting fixes the vertex numbering that the strides rely on; reordering the loops
        // would connect the wrong points.
        for ( index_t k = 0; k < nb_points[2]; k++ )
        {
            for ( index_t j = 0; j < nb_points[1]; j++ )
            {
                for ( index_t i = 0; i < nb_points[0]; i++ )
                {
                    builder->create_point(
                      Point< 3 >{ { grid.cell_bound( 0, i ),
                                    grid.cell_bound( 1, j ),
                                    grid.cell_bound( 2, k ) } } );
                }
            }
        }
        // The 6 paths from the lowest to the highest corner of a cell, one
        // axis at a time; the odd permutations swap their last two vertices
        // to stay positive.
        constexpr std::array< std::array< local_index_t, 3 >, 6 > orders{ {
          { 0, 1, 2 },
          { 1, 2, 0 },
          { 2, 0, 1 },
          { 0, 2, 1 },
          { 2, 1, 0 },
          { 1, 0, 2 },
        } };
        // Index step to the next point along each axis: 3 x 2 x 4 cells have 4 x 3 x 5 points,
        // hence strides 1, 4 and 12.
        const std::array< index_t, 3 > strides{ 1,
                                                nb_points[0],
                                                nb_points[0] * nb_points[1] };
        for ( index_t cell = 0; cell < grid.nb_cells(); cell++ )
        {
            const auto indices = grid.cell_indices( cell );
            const auto lowest =
              indices[0] + strides[1] * indices[1] + strides[2] * indices[2];
            for ( std::size_t order = 0; order < orders.size(); order++ )
            {
                std::array< index_t, 4 > vertices;
                vertices[0] = lowest;
                // In that grid, order { 0, 1, 2 } from vertex 0 gives 0, 1, 5, 17, and { 0, 2, 1 }
                // gives 0, 1, 13, 17, swapped to 0, 1, 17, 13.
                for ( local_index_t step = 0; step < 3; step++ )
                {
                    vertices[step + 1] =
                      vertices[step] + strides[orders[order][step]];
                }
                if ( order >= 3 )
                {
                    std::swap( vertices[2], vertices[3] );
                }
                builder->create_tetrahedron( vertices );
            }
        }
        // Runs last, once all the tetrahedra to be linked exist.
        builder->compute_polyhedron_adjacencies();
        return solid;
    }
} // namespace quarn
