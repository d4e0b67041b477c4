/*
 * Declares the plain vertex set builder, constructed from the concrete mesh or from a VertexSet
 * reference with a factory key.
 */
#pragma once

#include <kernova/mesh/builder/vertex_set_builder.h>

namespace quarn
{
    class KernovaVertexSet;

    class KernovaVertexSetBuilder : public VertexSetBuilder
    {
    public:
        explicit KernovaVertexSetBuilder( KernovaVertexSet& mesh );
        KernovaVertexSetBuilder( VertexSet& mesh, MeshBuilderFactoryKey key );
        ~KernovaVertexSetBuilder() override;
    };
} // namespace quarn
