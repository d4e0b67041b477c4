#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <utility>
#include <vector>

namespace quarn::detail
{
    /// Elements of several input meshes mapped onto the elements of one
    /// merged mesh.
    class MergedElements
    {
    public:
        using Origin = std::pair< index_t, index_t >;

        /// Sizes the table for inputs of the given element counts; every
        /// element starts unmapped (NO_ID).
        void reset( const std::vector< index_t >& nb_elements );

        /// Maps element `element` of input `input` onto `merged` (NO_ID for a
        /// dropped element).
        void map( index_t input, index_t element, index_t merged );

        /// Lists the origins of every merged element, once all are mapped.
        void finish();

        /// The merged element of an input element, NO_ID when dropped.
        /// Raises KernovaException for an unknown input or element.
        index_t in_merged( index_t input, index_t element ) const;

        /// The input elements merged into `merged`, in input order. Raises
        /// KernovaException for an unknown merged element.
        absl::Span< const Origin > origins( index_t merged ) const;

    private:
        std::vector< index_t > offsets_;
        std::vector< index_t > in_merged_;
        index_t nb_merged_{ 0 };
        /// Origins of merged element m: origins_[origin_offsets_[m]] up to
        /// origins_[origin_offsets_[m + 1]].
        std::vector< index_t > origin_offsets_;
        std::vector< Origin > origins_;
    };

    /// The vertex part shared by the mesh mergers.
    class MeshVertexMerger
    {
    public:
        /// The merged vertex of a vertex of input `mesh`.
        index_t vertex_in_merged( index_t mesh, index_t vertex ) const
        {
            return vertices_.in_merged( mesh, vertex );
        }

        /// (input, vertex) pairs merged into the vertex, in input order.
        absl::Span< const MergedElements::Origin > vertex_origins(
          index_t merged_vertex ) const
        {
            return vertices_.origins( merged_vertex );
        }

    protected:
        MergedElements vertices_;
    };
} // namespace quarn::detail
