#pragma once

#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/common.h>
#include <kernova/basic/identifier.h>
#include <kernova/basic/named_type.h>
#include <string_view>

namespace quarn
{
    class VertexSetBuilder;

    /// Root of the mesh hierarchy: a number of vertices with their attributes.
    /// Each mesh class keeps its own storage in flat arrays; builders of the
    /// same level edit it. Const queries never mutate anything.
    class VertexSet : public Identifier
    {
        friend class VertexSetBuilder;

    public:
        ~VertexSet() override;

        VertexSet( const VertexSet& ) = delete;
        VertexSet& operator=( const VertexSet& ) = delete;

        index_t nb_vertices() const { return vertex_attributes_.nb_elements(); }

        AttributeManager& vertex_attribute_manager() const
        {
            return vertex_attributes_;
        }

        virtual MeshImpl impl_name() const = 0;

        virtual MeshType type_name() const = 0;

        virtual std::string_view native_extension() const = 0;

        static MeshType type_name_static();

    protected:
        VertexSet();
        VertexSet( VertexSet&& other ) noexcept;
        VertexSet& operator=( VertexSet&& other ) noexcept;

    private:
        mutable AttributeManager vertex_attributes_;
    };
} // namespace quarn
