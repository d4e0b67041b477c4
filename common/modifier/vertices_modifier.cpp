/*
 * Keeps a record of vertices merged into others and answers which vertex a given one has become.
 * Records go into a hash map from old vertex to replacement, with flags beside it so that a lookup
 * of an unmerged vertex can skip the hashing. A lookup follows the map's chain and then points the
 * visited entries at its end. Recording and clearing both take a fresh number from a process-wide
 * counter, which lets a cache see that its answers are stale. The free functions at the end work
 * on plain lists and touch none of this state.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <atomic>
#include <common/modifier/vertices_modifier.h>
#include <mutex>

namespace
{
    // The counter is shared by all editors and atomic, so two of them recording on different
    // threads still get different numbers.
    std::uint64_t next_merge_generation()
    {
        static std::atomic< std::uint64_t > last{ 0 };
        return ++last;
    }
} // namespace

namespace quarn
{
    class VerticesModifier::Impl
    {
    public:
        index_t updated_vertex( index_t vertex )
        {
            // Most vertices asked were never merged away: told by a flag.
            if ( is_never_merged( vertex ) )
            {
                return vertex;
            }
            auto it = map_.find( vertex );
            if ( it == map_.end() )
            {
                return vertex;
            }
            // These pointers into the map hold only because the loop below does nothing but look
            // up; an insertion could rehash the flat map and leave them dangling.
            absl::InlinedVector< index_t*, 3 > visited;
            visited.push_back( &it->second );
            auto result = it->second;
            for ( it = map_.find( result ); it != map_.end();
                  it = map_.find( result ) )
            {
                visited.push_back( &it->second );
                result = it->second;
            }
            // With 0 to 1, 1 to 2 and 2 to 3 recorded, asking for 0 makes all three entries say 3,
            // so the next query needs one hop.
            for ( auto* entry : visited )
            {
                *entry = result;
            }
            return result;
        }

        void set_updated_vertex( const MultiMapping< index_t >& mapping )
        {
            const std::lock_guard< std::mutex > lock{ mutex_ };
            // Pointing at the end of the new vertex's chain keeps the map free
            // of cycles, even when the new vertex is among the old ones or was
            // itself merged into one of them.
            const auto target = updated_vertex( mapping.new_element );
            for ( const auto old : mapping.old_elements )
            {
                // An entry from a vertex to itself would keep the lookup loop running forever.
                if ( old == target )
                {
                    continue;
                }
                // A vertex recorded before gets the newer replacement.
                map_.insert_or_assign( old, target );
                flag_merged( old );
            }
            generation_ = next_merge_generation();
        }

        void clear()
        {
            map_.clear();
            merged_.clear();
            far_merged_ = false;
            generation_ = next_merge_generation();
        }

        std::uint64_t generation() const { return generation_; }

    private:
        /// Vertices from this index on are not flagged one by one.
        static constexpr index_t MAX_FLAGGED_VERTEX = index_t{ 1 } << 28;

        void flag_merged( index_t vertex )
        {
            if ( vertex >= MAX_FLAGGED_VERTEX )
            {
                far_merged_ = true;
                return;
            }
            if ( vertex >= merged_.size() )
            {
                merged_.resize( std::size_t{ vertex } + 1, false );
            }
            merged_[vertex] = true;
        }

        // True means the map has no such key. False can also mean that some other vertex past the
        // limit was merged, and the map then decides.
        bool is_never_merged( index_t vertex ) const
        {
            if ( vertex < merged_.size() )
            {
                return !merged_[vertex];
            }
            return vertex < MAX_FLAGGED_VERTEX || !far_merged_;
        }

        absl::flat_hash_map< index_t, index_t > map_;
        /// Whether the vertex was merged away (a key of map_), below
        /// MAX_FLAGGED_VERTEX; far_merged_ when some key is not below.
        std::vector< bool > merged_;
        bool far_merged_{ false };
        /// Records made side by side take turns.
        std::mutex mutex_;
        std::uint64_t generation_{ next_merge_generation() };
    };

    VerticesModifier::VerticesModifier()
      : impl_{ std::make_unique< Impl >() }
    {
    }

    // Moving hands over impl_ and leaves the source without one, so the source may only be
    // destroyed or assigned to.
    VerticesModifier::VerticesModifier( VerticesModifier&& ) noexcept = default;

    VerticesModifier& VerticesModifier::operator=(
      VerticesModifier&& ) noexcept = default;

    VerticesModifier::~VerticesModifier() = default;

    // Const covers only the pointer: the lookup may rewrite map entries, so it counts as a write
    // to the shared state.
    index_t VerticesModifier::updated_vertex( index_t vertex ) const
    {
        return impl_->updated_vertex( vertex );
    }

    void VerticesModifier::set_updated_vertex(
      const MultiMapping< index_t >& mapping )
    {
        impl_->set_updated_vertex( mapping );
    }

    void VerticesModifier::clean_vertices_modifier()
    {
        impl_->clear();
    }

    std::uint64_t VerticesModifier::merge_generation() const
    {
        return impl_->generation();
    }

    void update_vertex_mappings(
      std::vector< MultiMapping< index_t > >& mappings,
      const MultiMapping< index_t >& mapping )
    {
        absl::InlinedVector< std::size_t, 4 > touched;
        for ( std::size_t i = 0; i < mappings.size(); ++i )
        {
            const auto& olds = mapping.old_elements;
            if ( std::find( olds.begin(),
                            olds.end(),
                            mappings[i].new_element ) != olds.end() )
            {
                touched.push_back( i );
            }
        }
        if ( touched.empty() )
        {
            return;
        }
        // Starting with NO_ID in the set keeps that placeholder out of the union.
        absl::flat_hash_set< index_t > seen{ NO_ID };
        decltype( mapping.old_elements ) merged;
        for ( const auto i : touched )
        {
            for ( const auto old : mappings[i].old_elements )
            {
                if ( seen.insert( old ).second )
                {
                    merged.push_back( old );
                }
            }
        }
        if ( merged.empty() )
        {
            merged.push_back( NO_ID );
        }
        // Written in a second pass, because the union needs the old lists of all touched entries
        // intact.
        for ( const auto i : touched )
        {
            mappings[i].new_element = mapping.new_element;
            mappings[i].old_elements = merged;
        }
    }

    absl::FixedArray< std::pair< index_t, index_t >, 32 >
    extract_mappings_from_split_info( absl::Span< const SplitInfo > infos )
    {
        absl::FixedArray< std::pair< index_t, index_t >, 32 > result(
          infos.size(), std::make_pair( NO_ID, NO_ID ) );
        for ( std::size_t i = 0; i < infos.size(); ++i )
        {
            result[i] = { infos[i].first, infos[i].second };
        }
        return result;
    }
} // namespace quarn
