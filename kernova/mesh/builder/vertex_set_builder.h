#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/basic/identifier_builder.h>
#include <memory>
#include <vector>

namespace quarn
{
    class VertexSet;

    /// Access key passed by the mesh builder factory to the builders' factory
    /// constructors.
    struct MeshBuilderFactoryKey
    {
        explicit MeshBuilderFactoryKey() = default;
    };

    /// Edits a VertexSet. Every builder level implements its rules in the
    /// non-virtual public layer; the protected do_* hooks let the levels below
    /// keep their per-vertex storage in step (each override calls its base
    /// class's first).
    class VertexSetBuilder : public IdentifierBuilder
    {
    public:
        ~VertexSetBuilder() override;

        /// Appends one vertex and returns its index.
        index_t create_vertex();

        /// Appends `nb` vertices and returns the index of the first one.
        index_t create_vertices( index_t nb );

        /// Removes the flagged vertices (one flag per vertex), keeping the
        /// order of the others. Returns old-to-new indices, NO_ID for the
        /// removed ones.
        std::vector< index_t > delete_vertices(
          const std::vector< bool >& to_delete );

        /// Moves vertex i to old2new[i] (a permutation).
        void permute_vertices( absl::Span< const index_t > old2new );

        /// A builder for the mesh, from the builder factory under the mesh's
        /// implementation name.
        static std::unique_ptr< VertexSetBuilder > create( VertexSet& mesh );

    protected:
        explicit VertexSetBuilder( VertexSet& mesh );

        /// Grows the per-vertex storage of each level; the vertex attributes
        /// are already resized.
        virtual void do_create_vertices( index_t first, index_t nb );

        /// Compacts the per-vertex storage of each level and renumbers the
        /// vertex indices that the level stores. Called before the vertex
        /// attributes are compacted; an override may raise before changing
        /// anything.
        virtual void do_delete_vertices( const std::vector< bool >& to_delete,
                                         absl::Span< const index_t > old2new );

        /// Permutes the per-vertex storage of each level and renumbers the
        /// vertex indices that the level stores.
        virtual void do_permute_vertices( absl::Span< const index_t > old2new );

        /// Copies the vertex count and the vertex attributes.
        void copy_vertices( const VertexSet& from );

    private:
        VertexSet& vertex_set_;
    };
} // namespace quarn
