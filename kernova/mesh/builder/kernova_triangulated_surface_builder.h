/*
 * Declares a triangulated surface builder, templated on dimension, with one constructor for the
 * concrete surface and one for a VertexSet reference with a factory key.
 */
#pragma once

#include <kernova/mesh/builder/triangulated_surface_builder.h>

namespace quarn
{
    template< index_t dimension >
    class KernovaTriangulatedSurface;

    template< index_t dimension >
    class KernovaTriangulatedSurfaceBuilder
      : public TriangulatedSurfaceBuilder< dimension >
    {
    public:
        // Explicit, so a surface never turns into a builder by implicit conversion.
        explicit KernovaTriangulatedSurfaceBuilder(
          KernovaTriangulatedSurface< dimension >& mesh );
        KernovaTriangulatedSurfaceBuilder( VertexSet& mesh,
                                           MeshBuilderFactoryKey key );
        ~KernovaTriangulatedSurfaceBuilder() override;
    };
} // namespace quarn
