#pragma once

// A cube-grid background solid with an inserter, and the checks the inserter
// tests run after every insertion call.

#include <background/solid/background_solid_inserter.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <absl/container/flat_hash_map.h>
#include <array>
#include <cmath>
#include <functional>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <memory>
#include <sstream>
#include <utility>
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

    inline double total_border_area( const TetrahedralSolid< 3 >& solid )
    {
        double area{ 0 };
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                if ( solid.is_polyhedron_facet_on_border( { t, f } ) )
                {
                    area += triangle_area( solid.triangle( { t, f } ) );
                }
            }
        }
        return area;
    }

    /// The box [0, nx] x [0, ny] x [0, nz] of unit cells split as in
    /// make_cube, keeping the cells that `keep` accepts (by their lowest
    /// corner); only the vertices of kept cells are created.
    inline SolidFixture make_grid_solid(
      const std::array< index_t, 3 >& size,
      const std::function< bool( index_t, index_t, index_t ) >& keep )
    {
        std::vector< Point< 3 > > points;
        absl::flat_hash_map< std::array< index_t, 3 >, index_t > vertices;
        const auto vertex = [&]( const std::array< index_t, 3 >& corner )
        {
            const auto [entry, inserted] =
              vertices.try_emplace( corner, points.size() );
            if ( inserted )
            {
                points.push_back( Point< 3 >{
                  { static_cast< double >( corner[0] ),
                    static_cast< double >( corner[1] ),
                    static_cast< double >( corner[2] ) } } );
            }
            return entry->second;
        };
        std::vector< std::array< index_t, 4 > > tetrahedra;
        for ( index_t z = 0; z < size[2]; z++ )
        {
            for ( index_t y = 0; y < size[1]; y++ )
            {
                for ( index_t x = 0; x < size[0]; x++ )
                {
                    if ( !keep( x, y, z ) )
                    {
                        continue;
                    }
                    add_cell_tetrahedra( points, { x, y, z }, vertex,
                                         tetrahedra );
                }
            }
        }
        return make_solid( points, tetrahedra );
    }

    /// The cube [0, n]^3 of make_cube as a background solid, with an
    /// inserter on it.
    struct InserterFixture
    {
        explicit InserterFixture( index_t n, double jitter = 0 )
          : InserterFixture{ make_cube( n, jitter ) }
        {
        }

        explicit InserterFixture( SolidFixture fixture )
          : background{ make_background( std::move( fixture ) ) }
          , volume{ total_volume( *background.solid ) }
          , border_area{ total_border_area( *background.solid ) }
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
            // Vertices within 1e-6 of the border may bend it by as much
            // (the repairs of points just inside it do).
            const auto now = total_volume( solid() );
            if ( std::abs( now - volume ) > 1e-6 * border_area )
            {
                std::ostringstream message;
                message.precision( 17 );
                message << "Volume " << now << " instead of " << volume;
                found.push_back( message.str() );
            }
            for ( auto& problem : macro_info_problems( solid() ) )
            {
                found.push_back( std::move( problem ) );
            }
            return found;
        }

        BackgroundFixture background;
        double volume;
        double border_area;
        std::unique_ptr< internal::BackgroundSolidInserter > inserter;
    };
} // namespace quarn::test
