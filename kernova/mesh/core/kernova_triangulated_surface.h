#pragma once

#include <kernova/mesh/core/triangulated_surface.h>

namespace quarn
{
    /// Default TriangulatedSurface implementation
    /// ("KernovaTriangulatedSurface2D/3D"). Derivable: the whole storage lives
    /// in its bases.
    template< index_t dimension >
    class KernovaTriangulatedSurface : public TriangulatedSurface< dimension >
    {
    public:
        KernovaTriangulatedSurface();
        KernovaTriangulatedSurface(
          KernovaTriangulatedSurface&& other ) noexcept;
        KernovaTriangulatedSurface& operator=(
          KernovaTriangulatedSurface&& other ) noexcept;
        ~KernovaTriangulatedSurface() override;

        static MeshImpl impl_name_static();

        MeshImpl impl_name() const override;

        /// "kn_tsf2d" or "kn_tsf3d".
        std::string_view native_extension() const override;
    };
} // namespace quarn
