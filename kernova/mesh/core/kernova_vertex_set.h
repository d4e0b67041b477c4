/*
 * Declares the concrete mesh of vertices alone, adding names and move operations but no data
 * members to VertexSet. Unlike KernovaGraph, it also overrides type_name itself.
 */
#pragma once

#include <kernova/mesh/core/vertex_set.h>

namespace quarn
{
    /// Default VertexSet implementation ("KernovaVertexSet").
    class KernovaVertexSet : public VertexSet
    {
    public:
        KernovaVertexSet();
        KernovaVertexSet( KernovaVertexSet&& other ) noexcept;
        KernovaVertexSet& operator=( KernovaVertexSet&& other ) noexcept;
        ~KernovaVertexSet() override;

        static MeshImpl impl_name_static();

        MeshImpl impl_name() const override;

        MeshType type_name() const override;

        std::string_view native_extension() const override;
    };
} // namespace quarn
