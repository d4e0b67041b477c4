#include <absl/container/flat_hash_set.h>
#include <kernova/basic/exception.h>
#include <simplex/core/finite_coordinates.h>
#include <simplex/surface/detail/remesh_surfaces_tasks.h>

namespace quarn::internal
{
    template< typename Model >
    void check_remeshed_surfaces( const RemeshingData< Model >& data,
                                  absl::Span< const uuid > surfaces )
    {
        const auto& background = data.background();
        absl::flat_hash_set< uuid > seen;
        seen.reserve( surfaces.size() );
        for ( const auto& id : surfaces )
        {
            if ( !background.has_surface( id ) )
            {
                throw KernovaException( "[remesh_surfaces] No Surface ",
                  id.string(), " in the background model" );
            }
            if ( !seen.insert( id ).second )
            {
                throw KernovaException( "[remesh_surfaces] Surface ",
                  id.string(), " listed twice" );
            }
            check_component_finite_coordinates< Model::dim >(
              background.surface( id ), "remesh_surfaces" );
        }
    }

    template< typename Model >
    absl::FixedArray< uuid, 16 > background_surfaces(
      const RemeshingData< Model >& data )
    {
        const auto& background = data.background();
        absl::FixedArray< uuid, 16 > surfaces( background.nb_surfaces() );
        index_t s{ 0 };
        for ( const auto& surface : background.surfaces() )
        {
            surfaces[s++] = surface.id();
        }
        return surfaces;
    }

    template void check_remeshed_surfaces(
      const RemeshingData< BRep >&, absl::Span< const uuid > );
    template void check_remeshed_surfaces(
      const RemeshingData< Section >&, absl::Span< const uuid > );
    template absl::FixedArray< uuid, 16 > background_surfaces(
      const RemeshingData< BRep >& );
    template absl::FixedArray< uuid, 16 > background_surfaces(
      const RemeshingData< Section >& );
} // namespace quarn::internal
