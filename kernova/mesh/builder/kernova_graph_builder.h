/*
 * Declares a graph builder constructed from the concrete graph, or from a VertexSet reference and
 * a factory key.
 */
#pragma once

#include <kernova/mesh/builder/graph_builder.h>

namespace quarn
{
    class KernovaGraph;

    class KernovaGraphBuilder : public GraphBuilder
    {
    public:
        explicit KernovaGraphBuilder( KernovaGraph& graph );
        KernovaGraphBuilder( VertexSet& graph, MeshBuilderFactoryKey key );
        ~KernovaGraphBuilder() override;
    };
} // namespace quarn
