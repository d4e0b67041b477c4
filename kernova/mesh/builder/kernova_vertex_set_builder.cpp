/*
 * Defines a vertex set builder that only passes its mesh on to the base class.
 */
#include <kernova/mesh/builder/kernova_vertex_set_builder.h>
#include <kernova/mesh/core/kernova_vertex_set.h>

namespace quarn
{
    KernovaVertexSetBuilder::KernovaVertexSetBuilder( KernovaVertexSet& mesh )
      : VertexSetBuilder( mesh )
    {
    }

    // The reference cast throws std::bad_cast when the mesh is not a KernovaVertexSet.
    KernovaVertexSetBuilder::KernovaVertexSetBuilder( VertexSet& mesh,
                                                      MeshBuilderFactoryKey )
      : KernovaVertexSetBuilder( dynamic_cast< KernovaVertexSet& >( mesh ) )
    {
    }

    KernovaVertexSetBuilder::~KernovaVertexSetBuilder() = default;
} // namespace quarn
