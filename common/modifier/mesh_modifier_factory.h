#pragma once

#include <kernova/basic/factory.h>
#include <kernova/basic/named_type.h>

namespace quarn
{
    class VertexSet;
    class VertexSetBuilder;
    class VerticesModifier;
} // namespace quarn

namespace quarn
{
    /// Access key passed to the factory constructors of the mesh editors.
    struct MeshModifierFactoryKey
    {
    };

    /// Creates the editor of a mesh known as a vertex set, keyed by the
    /// mesh's implementation name.
    using MeshModifierFactory = Factory< MeshImpl,
                                         VerticesModifier,
                                         const VertexSet&,
                                         VertexSetBuilder&,
                                         MeshModifierFactoryKey >;
} // namespace quarn
