#pragma once

#include <kernova/mesh/core/polygonal_surface.h>

namespace quarn
{
    /// Default PolygonalSurface implementation
    /// ("KernovaPolygonalSurface2D/3D"). Derivable: the whole storage lives in
    /// its bases.
    template< index_t dimension >
    class KernovaPolygonalSurface : public PolygonalSurface< dimension >
    {
    public:
        KernovaPolygonalSurface();
        KernovaPolygonalSurface( KernovaPolygonalSurface&& other ) noexcept;
        KernovaPolygonalSurface& operator=(
          KernovaPolygonalSurface&& other ) noexcept;
        ~KernovaPolygonalSurface() override;

        static MeshImpl impl_name_static();

        MeshImpl impl_name() const override;

        /// "kn_psf2d" or "kn_psf3d".
        std::string_view native_extension() const override;
    };
} // namespace quarn
