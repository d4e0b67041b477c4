/*
 * Declares the concrete edged curve for a given dimension. It adds no data members, only its names
 * and move operations, so the storage and the queries are those inherited from EdgedCurve.
 */
#pragma once

#include <kernova/mesh/core/edged_curve.h>

namespace quarn
{
    /// Default EdgedCurve implementation ("KernovaEdgedCurve2D/3D").
    template< index_t dimension >
    class KernovaEdgedCurve : public EdgedCurve< dimension >
    {
    public:
        KernovaEdgedCurve();
        KernovaEdgedCurve( KernovaEdgedCurve&& other ) noexcept;
        KernovaEdgedCurve& operator=( KernovaEdgedCurve&& other ) noexcept;
        ~KernovaEdgedCurve() override;

        static MeshImpl impl_name_static();

        MeshImpl impl_name() const override;

        /// "kn_edc2d" or "kn_edc3d".
        std::string_view native_extension() const override;
    };
} // namespace quarn
