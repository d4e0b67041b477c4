#pragma once

#include <absl/container/fixed_array.h>
#include <absl/types/span.h>
#include <cstdint>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <memory>
#include <utility>
#include <vector>

namespace quarn
{
    /// Base of every mesh and model editor: follows a vertex merged away by
    /// an edit to the vertex that replaced it.
    class VerticesModifier
    {
    public:
        VerticesModifier();
        VerticesModifier( VerticesModifier&& other ) noexcept;
        VerticesModifier& operator=( VerticesModifier&& other ) noexcept;
        virtual ~VerticesModifier();

        /// The vertex that the given vertex has become after every recorded
        /// merge (itself when never merged). Compresses the chain it follows.
        index_t updated_vertex( index_t vertex ) const;

        /// Records that every old vertex of the mapping was merged into its
        /// new vertex. Records may be made from several threads at once
        /// (they take turns); no query may overlap them.
        void set_updated_vertex( const MultiMapping< index_t >& mapping );

        /// Forgets every recorded merge.
        void clean_vertices_modifier();

        /// A value that changes whenever the recorded merges do, never
        /// shared with another state of any editor: caches of updated
        /// vertices compare it.
        [[nodiscard]] std::uint64_t merge_generation() const;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    /// Three indices describing one split.
    struct SplitInfo
    {
        index_t first{ NO_ID };
        index_t second{ NO_ID };
        index_t third{ NO_ID };
    };

    /// Folds a later vertex merge into earlier ones: every entry whose new
    /// vertex is among the old vertices of the later mapping takes its new
    /// vertex and the union of the old vertices of all such entries.
    void update_vertex_mappings(
      std::vector< MultiMapping< index_t > >& mappings,
      const MultiMapping< index_t >& mapping );

    /// The first two indices of each record, in input order.
    absl::FixedArray< std::pair< index_t, index_t >, 32 >
    extract_mappings_from_split_info( absl::Span< const SplitInfo > infos );
} // namespace quarn
