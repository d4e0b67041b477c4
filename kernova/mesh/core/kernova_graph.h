/*
 * Declares the concrete graph, which adds names and move operations but no data members; edges,
 * vertex lists and edge attributes all stay in Graph.
 */
#pragma once

#include <kernova/mesh/core/graph.h>

namespace quarn
{
    /// Default Graph implementation ("KernovaGraph").
    class KernovaGraph : public Graph
    {
    public:
        KernovaGraph();
        KernovaGraph( KernovaGraph&& other ) noexcept;
        KernovaGraph& operator=( KernovaGraph&& other ) noexcept;
        ~KernovaGraph() override;

        static MeshImpl impl_name_static();

        MeshImpl impl_name() const override;

        /// "kn_grp".
        std::string_view native_extension() const override;
    };
} // namespace quarn
