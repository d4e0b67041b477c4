/*
 * Converts a small grid into tetrahedra and checks the result from several sides: element counts,
 * mesh invariants, vertex positions, orientation and border. The border check walks the facets
 * without a neighbour, so it relies on the adjacencies set by the conversion: one missing between
 * two interior tetrahedra shows up both as a facet outside the box faces and as a wrong final
 * count.
 */
#include <gtest/gtest.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/spatial/grid_to_solid.h>

namespace
{
    using namespace quarn;

    TEST( GridToSolid, ConformalPositiveTetrahedra )
    {
        KernovaMeshLibrary::initialize();
        const LightRegularGrid< 3 > grid{ Point< 3 >{ { -1., 0., 2. } },
                                          { 2, 3, 2 },
                                          { 1., 0.5, 2. } };
        const auto solid = convert_grid_into_tetrahedral_solid( grid );
        ASSERT_EQ( solid->nb_vertices(), 3 * 4 * 3 );
        ASSERT_EQ( solid->nb_polyhedra(), 6 * grid.nb_cells() );
        std::vector< std::string > problems;
        EXPECT_TRUE(
          detail::check_mesh_invariants( *solid, {}, &problems, true ) )
          << problems.front();
        // Vertex 35 is the last of the 3 * 4 * 3 grid points, at (1, 1.5, 6): the origin plus 2 *
        // 1, 3 * 0.5 and 2 * 2.
        EXPECT_EQ( solid->point( 3 * 4 * 3 - 1 ),
                   grid.grid_bounding_box().max() );
        EXPECT_EQ( solid->point( 1 ), ( Point< 3 >{ { 0., 0., 2. } } ) );
        const auto box = grid.grid_bounding_box();
        const auto on_box_border =
          [&box]( const Point< 3 >& point, local_index_t axis )
        {
            return point.value( axis ) == box.min().value( axis ) ||
                   point.value( axis ) == box.max().value( axis );
        };
        index_t nb_border_facets{ 0 };
        for ( index_t t = 0; t < solid->nb_polyhedra(); t++ )
        {
            EXPECT_EQ( tetrahedron_volume_sign( solid->tetrahedron( t ) ),
                       SIGN::positive );
            for ( local_index_t f = 0; f < 4; f++ )
            {
                const PolyhedronFacet facet{ t, f };
                if ( solid->polyhedron_adjacent( facet ) )
                {
                    continue;
                }
                // A border facet lies in a face of the grid box.
                nb_border_facets++;
                const auto vertices = solid->polyhedron_facet_vertices( facet );
                bool in_face{ false };
                for ( local_index_t axis = 0; axis < 3; axis++ )
                {
                    // The three vertices must share one axis. Accepting either end of it is
                    // enough, since each axis has at least two cells and a tetrahedron stays in
                    // one cell, so no facet reaches from min to max.
                    bool all{ true };
                    for ( const auto v : vertices )
                    {
                        all = all && on_box_border( solid->point( v ), axis );
                    }
                    in_face = in_face || all;
                }
                EXPECT_TRUE( in_face );
            }
        }
        // Two triangles per cell face on the box border.
        EXPECT_EQ( nb_border_facets, 2 * 2 * ( 2 * 3 + 3 * 2 + 2 * 2 ) );
    }
} // namespace
