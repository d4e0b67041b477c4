/*
 * Remeshes the surfaces of a boundary model or a section by handing a list of identifiers to the
 * shared task runner, together with the remesher class that suits the model. Calls without a list
 * first collect all background surfaces, then take the same path as calls with one. The checks on
 * a list and the remesher for sections are defined here too; that remesher runs the planar front,
 * then fills the regions the front left open.
 */
#include <simplex/surface/remesh_surfaces.h>

#include <absl/container/flat_hash_set.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <simplex/core/finite_coordinates.h>
#include <simplex/surface/detail/remesh_surfaces_tasks.h>
#include <simplex/surface/remesh_surface_2d.h>
#include <simplex/surface/surface_remesher.h>
#include <simplex/surface/surface_remesher_3d.h>

namespace
{
    /// A section surface goes whole to the two-dimensional front; the
    /// regions it leaves are closed by collapsing.
    class SurfaceRemesher2D final
      : public quarn::internal::SurfaceRemesher<
          quarn::RemeshingData< quarn::Section > >
    {
    public:
        using SurfaceRemesher::SurfaceRemesher;
        ~SurfaceRemesher2D() override = default;

    private:
        void do_remesh() override
        {
            auto result = quarn::internal::remesh_surface( background_mesh(),
              background_builder(), background_modifier(), metric(),
              lock_vertices() );
            // The front's triangles go to the output first, because the mapping this returns is
            // what fill_remaining needs to attach each region to them.
            const auto mapping = transfer_remeshed( result );
            for ( auto& region : result.remaining )
            {
                const auto filled = fill_remaining( region, mapping );
                transfer_remeshed_polygons( *region.surface, filled );
            }
            // The region triangles were added after the main transfer, so adjacencies have to be
            // completed once all regions are in. Without regions there is nothing to add.
            if ( !result.remaining.empty() )
            {
                compute_remaining_adjacencies();
            }
        }
    };
} // namespace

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
            // Tested before the surface is fetched below. Identifiers are checked in list order,
            // so the first bad one decides which message is raised.
            if ( !background.has_surface( id ) )
            {
                throw KernovaException( "[remesh_surfaces] No Surface ",
                  id.string(), " in the background model" );
            }
            // insert reports false for an identifier already seen. A repeated one would give two
            // tasks the same output surface.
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
        // Sized once at run time; up to 16 identifiers stay inside the object without a heap
        // allocation. Their order is that of the background's iteration, and later the order of
        // binding.
        absl::FixedArray< uuid, 16 > surfaces( background.nb_surfaces() );
        index_t s{ 0 };
        for ( const auto& surface : background.surfaces() )
        {
            surfaces[s++] = surface.id();
        }
        return surfaces;
    }

    // The templates are defined in this source file, so other sources link against these
    // instantiations; another model type needs its own lines here.
    template void check_remeshed_surfaces(
      const RemeshingData< BRep >&, absl::Span< const uuid > );
    template void check_remeshed_surfaces(
      const RemeshingData< Section >&, absl::Span< const uuid > );
    template absl::FixedArray< uuid, 16 > background_surfaces(
      const RemeshingData< BRep >& );
    template absl::FixedArray< uuid, 16 > background_surfaces(
      const RemeshingData< Section >& );
} // namespace quarn::internal

namespace quarn
{
    void remesh_surfaces( RemeshingData< BRep >& data )
    {
        // The span passed on does not own the identifiers, so this array must live until the call
        // returns.
        const auto surfaces = internal::background_surfaces( data );
        remesh_surfaces( data, surfaces );
    }

    void remesh_surfaces( RemeshingData< BRep >& data,
                          absl::Span< const uuid > surfaces )
    {
        internal::remesh_surfaces_with< internal::SurfaceRemesher3D >(
          data, surfaces );
    }

    void remesh_surfaces( RemeshingData< Section >& data )
    {
        const auto surfaces = internal::background_surfaces( data );
        remesh_surfaces( data, surfaces );
    }

    void remesh_surfaces( RemeshingData< Section >& data,
                          absl::Span< const uuid > surfaces )
    {
        internal::remesh_surfaces_with< SurfaceRemesher2D >( data, surfaces );
    }
} // namespace quarn
