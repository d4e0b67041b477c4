/*
 * Converts a general solid to a tetrahedral one by checking its shape first and copying only if
 * the check passes, so a refused solid costs no allocation of a new mesh.
 */
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/helpers/convert_solid_mesh.h>

namespace
{
    // A solid without polyhedra passes, since the loop never runs. The count test comes first so
    // that facets 0 to 3 exist when they are queried.
    bool is_tetrahedral( const quarn::SolidMesh< 3 >& solid )
    {
        for ( quarn::index_t p = 0; p < solid.nb_polyhedra(); p++ )
        {
            if ( solid.nb_polyhedron_vertices( p ) != 4 ||
                 solid.nb_polyhedron_facets( p ) != 4 )
            {
                return false;
            }
            for ( quarn::local_index_t f = 0; f < 4; f++ )
            {
                if ( solid.nb_polyhedron_facet_vertices( { p, f } ) != 3 )
                {
                    return false;
                }
            }
        }
        return true;
    }
} // namespace

namespace quarn
{
    std::optional< std::unique_ptr< TetrahedralSolid< 3 > > >
    convert_solid_mesh_into_tetrahedral_solid( const SolidMesh< 3 >& solid )
    {
        if ( !is_tetrahedral( solid ) )
        {
            return std::nullopt;
        }
        auto tetrahedral_solid = TetrahedralSolid< 3 >::create();
        auto builder =
          TetrahedralSolidBuilder< 3 >::create( *tetrahedral_solid );
        builder->copy( solid );
        // Enabled whatever the source had, so the result offers edges and facets even when the
        // source had neither.
        tetrahedral_solid->enable_edges();
        tetrahedral_solid->enable_facets();
        return tetrahedral_solid;
    }
} // namespace quarn
