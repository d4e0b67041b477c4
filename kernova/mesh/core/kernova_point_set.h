/*
 * Declares the concrete point set for a given dimension. With no data members of its own, it
 * leaves storage to PointSet and contributes its names and move operations.
 */
#pragma once

#include <kernova/mesh/core/point_set.h>

namespace quarn
{
    /// Default PointSet implementation ("KernovaPointSet2D/3D").
    template< index_t dimension >
    class KernovaPointSet : public PointSet< dimension >
    {
    public:
        KernovaPointSet();
        KernovaPointSet( KernovaPointSet&& other ) noexcept;
        KernovaPointSet& operator=( KernovaPointSet&& other ) noexcept;
        ~KernovaPointSet() override;

        static MeshImpl impl_name_static();

        MeshImpl impl_name() const override;

        /// "kn_pts2d" or "kn_pts3d".
        std::string_view native_extension() const override;
    };
} // namespace quarn
