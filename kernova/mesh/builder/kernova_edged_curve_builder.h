/*
 * Declares an edged curve builder that can be constructed from the concrete curve, or from a
 * VertexSet reference together with a factory key.
 */
#pragma once

#include <kernova/mesh/builder/edged_curve_builder.h>

namespace quarn
{
    template< index_t dimension >
    class KernovaEdgedCurve;

    template< index_t dimension >
    class KernovaEdgedCurveBuilder : public EdgedCurveBuilder< dimension >
    {
    public:
        explicit KernovaEdgedCurveBuilder(
          KernovaEdgedCurve< dimension >& mesh );
        KernovaEdgedCurveBuilder( VertexSet& mesh, MeshBuilderFactoryKey key );
        ~KernovaEdgedCurveBuilder() override;
    };
} // namespace quarn
