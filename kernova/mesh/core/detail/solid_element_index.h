#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/core/detail/element_index.h>
#include <kernova/mesh/core/detail/solid_element_groups.h>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

namespace quarn::detail
{
    /// Vertex lists of `size` vertices merged by vertex set: each set once,
    /// in order of first occurrence (as first given), with the number of
    /// times it was added.
    template< std::size_t size >
    class MergedVertexLists
    {
    public:
        using Vertices = std::array< index_t, size >;

        /// `capacity`: the number of lists to be added, at most.
        explicit MergedVertexLists( std::size_t capacity )
        {
            std::size_t nb_slots{ 16 };
            shift_ = 60;
            while ( nb_slots < 2 * capacity )
            {
                nb_slots *= 2;
                shift_--;
            }
            slots_.assign( nb_slots, NO_ID );
        }

        /// Counts the list; returns the position of its set.
        index_t add( const Vertices& vertices )
        {
            const auto sorted = sorted_vertex_key< size >( vertices ).vertices;
            const auto mask = slots_.size() - 1;
            // The top bits of a multiplicative hash, enough for a few
            // hundred lists.
            std::uint64_t hash{ 0 };
            for ( const auto vertex : sorted )
            {
                hash = ( hash + vertex ) * 0x9e3779b97f4a7c15ULL;
            }
            for ( auto slot = hash >> shift_;; slot = ( slot + 1 ) & mask )
            {
                const auto position = slots_[slot];
                if ( position == NO_ID )
                {
                    slots_[slot] = static_cast< index_t >( lists_.size() );
                    lists_.push_back( vertices );
                    sorted_.push_back( sorted );
                    counts_.push_back( 1 );
                    return slots_[slot];
                }
                bool same{ true };
                for ( std::size_t v = 0; v < size; v++ )
                {
                    same &= sorted_[position][v] == sorted[v];
                }
                if ( same )
                {
                    counts_[position]++;
                    return position;
                }
            }
        }

        absl::Span< const Vertices > lists() const { return lists_; }

        absl::Span< const index_t > counts() const { return counts_; }

    private:
        absl::InlinedVector< Vertices, 64 > lists_;
        absl::InlinedVector< Vertices, 64 > sorted_;
        absl::InlinedVector< index_t, 64 > counts_;
        absl::InlinedVector< index_t, 256 > slots_;
        unsigned shift_;
    };

    /// Storage shared by the edge and facet indexes of a solid: the entries
    /// with their usage counters and look-up, the attributes, and the solid
    /// (for geometry and indexing). Traits: Entry, KIND, static Entry
    /// make( absl::Span< const index_t > ) (the stored form of a vertex
    /// list), static absl::Span< const index_t > vertices( const Entry& ).
    template< typename Traits >
    class SolidElementIndex
    {
    public:
        using Entry = typename Traits::Entry;

        explicit SolidElementIndex( const SolidMesh< 3 >& mesh )
        {
            set_mesh( mesh );
        }

        const SolidMesh< 3 >& mesh() const { return *mesh_; }

        void set_mesh( const SolidMesh< 3 >& mesh )
        {
            mesh_ = &mesh;
            tetrahedral_ =
              dynamic_cast< const TetrahedralSolid< 3 >* >( &mesh ) != nullptr;
        }

        /// The mesh's polyhedra are tetrahedra whose facets and edges follow
        /// the fixed local tables.
        bool is_tetrahedral() const { return tetrahedral_; }

        index_t size() const { return index_.size(); }

        const Entry& entry( index_t id ) const { return index_.entry( id ); }

        std::optional< index_t > find(
          absl::Span< const index_t > vertices ) const
        {
            return index_.find( vertices );
        }

        index_t nb_uses( index_t id ) const { return index_.nb_uses( id ); }

        AttributeManager& attributes() const { return attributes_; }

        index_t add_use( absl::Span< const index_t > vertices )
        {
            const auto id = index_.add_use( vertices, &Traits::make );
            if ( id >= attributes_.nb_elements() )
            {
                attributes_.resize( id + 1 );
            }
            return id;
        }

        /// Room for `capacity` entries in all, their look-up and attributes
        /// included: adding up to that many grows nothing.
        void reserve( index_t capacity )
        {
            index_.reserve( capacity );
            attributes_.reserve( capacity );
        }

        void remove_use( absl::Span< const index_t > vertices )
        {
            index_.remove_use( vertices );
        }

        /// The uses of the tetrahedron's facets or edges (in
        /// TETRAHEDRON_FACET_VERTICES or TETRAHEDRON_EDGE_VERTICES order),
        /// added or removed together; adding returns their entries.
        auto add_tetrahedron_uses( const std::array< index_t, 4 >& vertices )
        {
            const auto ids =
              index_.add_uses( tetrahedron_keys( vertices ), &Traits::make );
            resize_attributes();
            return ids;
        }

        /// add_tetrahedron_uses of each tetrahedron in turn, the slots of
        /// several fetched at once and the attributes resized once;
        /// `store( t, entries )` receives the entries of tetrahedron t of the
        /// list.
        template< typename Store >
        void add_tetrahedra_uses(
          absl::Span< const std::array< index_t, 4 > > tetrahedra,
          const Store& store )
        {
            for ( std::size_t start = 0; start < tetrahedra.size();
                  start += BATCH )
            {
                const auto batch = tetrahedra.subspan( start, BATCH );
                Keys keys;
                std::array< index_t, BATCH * NB_KEYS > ids;
                const auto nb_keys = tetrahedra_keys( batch, keys );
                index_.add_uses( absl::MakeConstSpan( keys.data(), nb_keys ),
                                 &Traits::make,
                                 absl::MakeSpan( ids.data(), nb_keys ) );
                for ( std::size_t t = 0; t < batch.size(); t++ )
                {
                    std::array< index_t, NB_KEYS > entries;
                    std::copy_n( ids.begin() + t * NB_KEYS, NB_KEYS,
                                 entries.begin() );
                    store( start + t, entries );
                }
            }
            resize_attributes();
        }

        void remove_tetrahedron_uses( const std::array< index_t, 4 >& vertices )
        {
            index_.remove_uses( tetrahedron_keys( vertices ) );
        }

        /// remove_tetrahedron_uses of each tetrahedron, the slots of
        /// several fetched at once.
        void remove_tetrahedra_uses(
          absl::Span< const std::array< index_t, 4 > > tetrahedra )
        {
            for ( std::size_t start = 0; start < tetrahedra.size();
                  start += BATCH )
            {
                Keys keys;
                const auto nb_keys =
                  tetrahedra_keys( tetrahedra.subspan( start, BATCH ), keys );
                index_.remove_uses(
                  absl::MakeConstSpan( keys.data(), nb_keys ), {} );
            }
        }

        /// The entries of the tetrahedron's three facets or edges holding
        /// one of its local vertices, before and after a change of it, in
        /// TETRAHEDRON_FACET_VERTICES or TETRAHEDRON_EDGE_VERTICES order.
        struct ReplacedUses
        {
            std::array< index_t, 3 > old_entries;
            std::array< index_t, 3 > new_entries;
        };

        /// The uses of the tetrahedron's facets or edges holding its local
        /// vertex `local`, moved from `vertices` to the same with `vertex` at
        /// `local` (entries appended in TETRAHEDRON_FACET_VERTICES or
        /// TETRAHEDRON_EDGE_VERTICES order).
        ReplacedUses replace_tetrahedron_vertex_uses(
          const std::array< index_t, 4 >& vertices,
          local_index_t local,
          index_t vertex )
        {
            ReplacedUses uses;
            uses.old_entries = index_.remove_uses( vertex_keys( vertices, local ) );
            auto replaced = vertices;
            replaced[local] = vertex;
            uses.new_entries =
              index_.add_uses( vertex_keys( replaced, local ), &Traits::make );
            resize_attributes();
            return uses;
        }

        /// replace_tetrahedron_vertex_uses of each tetrahedron in turn
        /// (its local vertex locals[t]), the uses of a facet or edge met
        /// several times counted at once and the slots of all fetched
        /// together; `store( t, uses )` receives the entries of tetrahedron
        /// t of the list. The tetrahedra are distinct and none holds
        /// `vertex`.
        template< typename Store >
        void replace_tetrahedra_vertex_uses(
          absl::Span< const std::array< index_t, 4 > > tetrahedra,
          absl::Span< const local_index_t > locals,
          index_t vertex,
          const Store& store )
        {
            using Merged = MergedVertexLists< std::tuple_size_v< Key > >;
            Merged old_keys{ 3 * tetrahedra.size() };
            Merged new_keys{ 3 * tetrahedra.size() };
            absl::InlinedVector< std::array< index_t, 6 >, 64 > positions(
              tetrahedra.size() );
            for ( std::size_t t = 0; t < tetrahedra.size(); t++ )
            {
                auto replaced = tetrahedra[t];
                replaced[locals[t]] = vertex;
                const auto old_ones = vertex_keys( tetrahedra[t], locals[t] );
                const auto new_ones = vertex_keys( replaced, locals[t] );
                for ( std::size_t k = 0; k < 3; k++ )
                {
                    positions[t][k] = old_keys.add( old_ones[k] );
                    positions[t][3 + k] = new_keys.add( new_ones[k] );
                }
            }
            absl::InlinedVector< index_t, 64 > old_ids(
              old_keys.lists().size() );
            absl::InlinedVector< index_t, 64 > new_ids(
              new_keys.lists().size() );
            index_.remove_uses( old_keys.lists(), absl::MakeSpan( old_ids ),
                                old_keys.counts() );
            index_.add_uses( new_keys.lists(), &Traits::make,
                             absl::MakeSpan( new_ids ), new_keys.counts() );
            resize_attributes();
            for ( std::size_t t = 0; t < tetrahedra.size(); t++ )
            {
                ReplacedUses uses;
                for ( std::size_t k = 0; k < 3; k++ )
                {
                    uses.old_entries[k] = old_ids[positions[t][k]];
                    uses.new_entries[k] = new_ids[positions[t][3 + k]];
                }
                store( t, uses );
            }
        }

        void update_vertices( absl::Span< const index_t > old2new )
        {
            index_.update_entries(
              [&old2new]( Entry& entry )
              {
                  Entry renumbered{ entry };
                  for ( auto& vertex : renumbered )
                  {
                      if ( vertex != NO_ID )
                      {
                          vertex = old2new[vertex];
                      }
                  }
                  entry = Traits::make( renumbered );
              } );
        }

        std::vector< index_t > delete_isolated()
        {
            const auto to_delete = index_.unused_entries();
            if ( std::find( to_delete.begin(), to_delete.end(), true ) ==
                 to_delete.end() )
            {
                // Nothing removed: the identity, the lookup left as it is.
                std::vector< index_t > identity( to_delete.size() );
                std::iota( identity.begin(), identity.end(), index_t{ 0 } );
                return identity;
            }
            auto old2new = index_.delete_entries( to_delete );
            attributes_.delete_elements( to_delete );
            return old2new;
        }

        void copy( const SolidElementIndex& from )
        {
            index_.copy( from.index_ );
            attributes_.copy( from.attributes_ );
        }

        /// Indexes every polyhedron of the (unindexed) solid, in order.
        void index_polyhedra()
        {
            GroupSizes sizes;
            const SolidElementOccurrences occurrences{ *mesh_, Traits::KIND };
            occurrences.group( [&sizes]( index_t nb ) { sizes.start( nb ); },
                               [&sizes]( absl::Span< const index_t > group )
                               { sizes.record( group ); } );
            FlatArray< Entry > entries;
            FlatArray< index_t > uses;
            entries.reserve( sizes.nb_groups() );
            uses.reserve( sizes.nb_groups() );
            index_t occurrence{ 0 };
            occurrences.for_each(
              [&]( absl::Span< const index_t > vertices )
              {
                  if ( const auto size = sizes.size( occurrence++ ) )
                  {
                      entries.push_back( Traits::make( vertices ) );
                      uses.push_back( size );
                  }
              } );
            index_.assign( std::move( entries ), std::move( uses ) );
            attributes_.resize( index_.size() );
        }

        /// Counts the uses again over the mesh's polyhedra; entries stay,
        /// those no polyhedron uses with no use.
        void recount_uses()
        {
            index_.clear_uses();
            const SolidElementOccurrences occurrences{ *mesh_, Traits::KIND };
            occurrences.for_each( [this]( absl::Span< const index_t > vertices )
                                  { add_use( vertices ); } );
        }

    private:
        /// Facets or edges of a tetrahedron.
        static constexpr std::size_t NB_KEYS =
          Traits::KIND == SolidElementOccurrences::KIND::facets ? 4 : 6;
        /// Tetrahedra whose slots are fetched together.
        static constexpr std::size_t BATCH = 16;
        using Key = typename ElementIndex< Traits >::Vertices;

        using Keys = std::array< Key, BATCH * NB_KEYS >;

        /// tetrahedron_keys of each tetrahedron (BATCH at most), one after
        /// the other; returns their number.
        static std::size_t tetrahedra_keys(
          absl::Span< const std::array< index_t, 4 > > tetrahedra,
          Keys& keys )
        {
            for ( std::size_t t = 0; t < tetrahedra.size(); t++ )
            {
                const auto each = tetrahedron_keys( tetrahedra[t] );
                std::copy( each.begin(), each.end(),
                           keys.begin() + t * NB_KEYS );
            }
            return NB_KEYS * tetrahedra.size();
        }

        void resize_attributes()
        {
            if ( index_.size() > attributes_.nb_elements() )
            {
                attributes_.resize( index_.size() );
            }
        }

        static auto tetrahedron_keys( const std::array< index_t, 4 >& vertices )
        {
            if constexpr ( Traits::KIND == SolidElementOccurrences::KIND::facets )
            {
                std::array< std::array< index_t, 3 >, 4 > keys;
                for ( std::size_t f = 0; f < 4; f++ )
                {
                    const auto& locals = TETRAHEDRON_FACET_VERTICES[f];
                    keys[f] = { vertices[locals[0]],
                                vertices[locals[1]],
                                vertices[locals[2]] };
                }
                return keys;
            }
            else
            {
                std::array< std::array< index_t, 2 >, 6 > keys;
                for ( std::size_t e = 0; e < 6; e++ )
                {
                    const auto& locals = TETRAHEDRON_EDGE_VERTICES[e];
                    keys[e] = { vertices[locals[0]], vertices[locals[1]] };
                }
                return keys;
            }
        }

        /// The three facets or edges of the tetrahedron holding its local
        /// vertex, in tetrahedron_keys order.
        static auto vertex_keys( const std::array< index_t, 4 >& vertices,
                                 local_index_t local )
        {
            const auto all = tetrahedron_keys( vertices );
            std::array< typename decltype( all )::value_type, 3 > keys;
            std::size_t nb{ 0 };
            for ( std::size_t k = 0; k < all.size(); k++ )
            {
                if ( holds_local( k, local ) )
                {
                    keys[nb++] = all[k];
                }
            }
            return keys;
        }

        static bool holds_local( std::size_t key, local_index_t local )
        {
            if constexpr ( Traits::KIND ==
                           SolidElementOccurrences::KIND::facets )
            {
                return key != local;
            }
            else
            {
                const auto& locals = TETRAHEDRON_EDGE_VERTICES[key];
                return locals[0] == local || locals[1] == local;
            }
        }

    private:
        ElementIndex< Traits > index_;
        mutable AttributeManager attributes_;
        const SolidMesh< 3 >* mesh_{ nullptr };
        bool tetrahedral_{ false };
    };
} // namespace quarn::detail
