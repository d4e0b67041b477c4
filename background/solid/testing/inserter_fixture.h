#pragma once

// A cube-grid background solid with an inserter, and the checks the inserter
// tests run after every insertion call.

#include <background/solid/background_solid_inserter.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <cmath>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <memory>
#include <string>
#include <vector>

namespace quarn::test
{
    inline double total_volume( const TetrahedralSolid< 3 >& solid )
    {
        double volume{ 0 };
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            volume += tetrahedron_signed_volume( solid.tetrahedron( t ) );
        }
        return volume;
    }

    /// The cube [0, n]^3 of make_cube as a background solid, with an
    /// inserter on it.
    struct InserterFixture
    {
        explicit InserterFixture( index_t n, double jitter = 0 )
          : background{ make_background( make_cube( n, jitter ) ) }
          , volume{ total_volume( *background.solid ) }
          , inserter{ std::make_unique< internal::BackgroundSolidInserter >(
              *background.solid ) }
        {
        }

        const internal::BackgroundSolid& solid() const
        {
            return *background.solid;
        }

        /// What is wrong with the cleaned solid: mesh invariants, a
        /// tetrahedron that is not positive, a total volume that changed,
        /// macro information out of step. Empty when sound.
        std::vector< std::string > problems() const
        {
            std::vector< std::string > found;
            quarn::detail::check_mesh_invariants( solid(), {}, &found, true );
            const auto now = total_volume( solid() );
            if ( std::abs( now - volume ) > 1e-9 * volume )
            {
                found.push_back( "Volume " + std::to_string( now ) +
                                 " instead of " + std::to_string( volume ) );
            }
            for ( auto& problem : macro_info_problems( solid() ) )
            {
                found.push_back( std::move( problem ) );
            }
            return found;
        }

        BackgroundFixture background;
        double volume;
        std::unique_ptr< internal::BackgroundSolidInserter > inserter;
    };
} // namespace quarn::test
