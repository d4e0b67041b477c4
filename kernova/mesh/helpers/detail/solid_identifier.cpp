/*
 * Numbers the connected groups of polyhedra in a solid by joining each polyhedron with its
 * neighbours in a ConnectedGroups, then keeping the resulting numbers for later lookups.
 * identify_polyhedra() has to run first, and again after the adjacencies change, as the lookups
 * read the stored result.
 */
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/helpers/detail/connected_groups.h>
#include <kernova/mesh/helpers/detail/solid_identifier.h>

namespace quarn::detail
{
    SolidIdentifier::SolidIdentifier( const SolidMesh< 3 >& solid )
      : solid_( solid )
    {
    }

    index_t SolidIdentifier::identify_polyhedra()
    {
        const auto nb_polyhedra = solid_.nb_polyhedra();
        ConnectedGroups groups{ nb_polyhedra };
        for ( index_t p = 0; p < nb_polyhedra; p++ )
        {
            const auto nb_facets = solid_.nb_polyhedron_facets( p );
            for ( local_index_t f = 0; f < nb_facets; f++ )
            {
                const auto adjacent = solid_.polyhedron_adjacent( { p, f } );
                // Joining from each side means that an adjacency recorded by only one of the two
                // polyhedra still connects them.
                if ( adjacent && adjacent.value() < nb_polyhedra )
                {
                    groups.join( p, adjacent.value() );
                }
            }
        }
        nb_groups_ = groups.number_groups( identifiers_ );
        return nb_groups_;
    }

    index_t SolidIdentifier::polyhedron_identifier( index_t polyhedron ) const
    {
        if ( polyhedron >= identifiers_.size() )
        {
            return NO_ID;
        }
        return identifiers_[polyhedron];
    }

    std::vector< std::vector< index_t > >
    SolidIdentifier::identified_connected_polyhedra() const
    {
        return ConnectedGroups::group_lists( identifiers_, nb_groups_ );
    }
} // namespace quarn::detail
