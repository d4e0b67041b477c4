#pragma once

#include <kernova/model/components/surfaces.h>
#include <memory>
#include <string_view>

namespace quarn
{
    /// Write access to the surfaces of a model.
    template< index_t dimension >
    class SurfacesBuilder
    {
    public:
        void set_surface_name( const uuid& id, std::string_view name )
        {
            surfaces_.surfaces_.set_name( id, name );
        }

        /// Replaces the mesh only: the vertex identifier is not touched. The
        /// old mesh is destroyed.
        void set_surface_mesh(
          const uuid& id,
          std::unique_ptr< SurfaceMesh< dimension > > mesh )
        {
            surfaces_.surfaces_.set_mesh( id, std::move( mesh ) );
        }

    protected:
        explicit SurfacesBuilder( Surfaces< dimension >& surfaces )
          : surfaces_( surfaces )
        {
        }

        [[nodiscard]] internal::ComponentCollection< Surface< dimension > >&
        modifiable_surfaces()
        {
            return surfaces_.surfaces_;
        }

    private:
        Surfaces< dimension >& surfaces_;
    };
} // namespace quarn
