#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <kernova/basic/common.h>
#include <kernova/basic/compact_list_store.h>
#include <kernova/basic/indexed_store.h>
#include <type_traits>
#include <utility>

namespace quarn
{
    /// One new element and the element it replaces (NO_ID when none).
    template< typename T >
    struct Mapping
    {
        T new_element;
        T old_element;

        friend bool operator==( const Mapping&, const Mapping& ) = default;
    };

    /// One new element and the old elements merged into it, in edit order.
    template< typename T >
    struct MultiMapping
    {
        T new_element;
        absl::InlinedVector< T, 4 > old_elements;

        friend bool operator==( const MultiMapping&,
                                const MultiMapping& ) = default;
    };

    namespace detail
    {
        /// The two maps of a mapping, forward then reverse, with the look-ups
        /// both kinds of mapping share.
        template< typename T1,
                  typename T2,
                  typename Map1 = absl::flat_hash_map< T1, T2 >,
                  typename Map2 = absl::flat_hash_map< T2, T1 > >
        class MappingMaps
        {
        public:
            /// Raises std::out_of_range when the input has no mapping. A
            /// reference to the input's list, or a read-only view of it
            /// (CompactListStore::List) where the map stores compact slots;
            /// either is valid until the mapping changes.
            [[nodiscard]] decltype( auto ) in2out( const T1& in ) const
            {
                return in2out_.at( in );
            }

            /// Raises std::out_of_range when the output has no mapping.
            [[nodiscard]] decltype( auto ) out2in( const T2& out ) const
            {
                return out2in_.at( out );
            }

            [[nodiscard]] bool has_mapping_input( const T1& in ) const
            {
                return in2out_.contains( in );
            }

            [[nodiscard]] bool has_mapping_output( const T2& out ) const
            {
                return out2in_.contains( out );
            }

            void reserve( index_t capacity )
            {
                in2out_.reserve( capacity );
                out2in_.reserve( capacity );
            }

            [[nodiscard]] const Map1& in2out_map() const { return in2out_; }

            [[nodiscard]] const Map2& out2in_map() const { return out2in_; }

        protected:
            Map1 in2out_;
            Map2 out2in_;
        };

        template< typename Key, typename Values >
        Values* find_values( IndexedStore< Key, Values >& store,
                             const Key& key )
        {
            return store.find_value( key );
        }

        template< typename Key, typename Values >
        Values* find_values( absl::flat_hash_map< Key, Values >& map,
                             const Key& key )
        {
            const auto found = map.find( key );
            return found == map.end() ? nullptr : &found->second;
        }

        template< typename Key, typename Values >
        Values& insert_values( IndexedStore< Key, Values >& store,
                               const Key& key )
        {
            return store.insert_absent( key );
        }

        template< typename Key, typename Values >
        Values& insert_values( absl::flat_hash_map< Key, Values >& map,
                               const Key& key )
        {
            return map[key];
        }
        /// A hash map, or dense per-group arrays for indexed keys (element
        /// indices of meshes), from keys to non-empty lists; between indexed
        /// keys on both sides, compact slots read by copy.
        template< typename Key, typename Value >
        using MappingStore = std::conditional_t<
          IndexedKey< Key >::indexed,
          std::conditional_t<
            IndexedKey< Value >::indexed,
            CompactListStore< Key, Value >,
            IndexedStore< Key, absl::InlinedVector< Value, 1 > > >,
          absl::flat_hash_map< Key, absl::InlinedVector< Value, 1 > > >;

        template< typename Map >
        inline constexpr bool IS_COMPACT_LIST_STORE = false;

        template< typename Key, typename Element >
        inline constexpr bool
          IS_COMPACT_LIST_STORE< CompactListStore< Key, Element > > = true;

        /// Appends the value to the key's list; with `unique`, a value
        /// already listed is left and false returned.
        template< typename Map, typename Key, typename Value >
        bool add_mapped_value( Map& map,
                               const Key& key,
                               const Value& value,
                               bool unique )
        {
            if constexpr ( IS_COMPACT_LIST_STORE< Map > )
            {
                return map.add( key, value, unique );
            }
            else
            {
                auto* values = find_values( map, key );
                if ( values == nullptr )
                {
                    values = &insert_values( map, key );
                }
                else if ( unique && std::find( values->begin(),
                                               values->end(),
                                               value ) != values->end() )
                {
                    return false;
                }
                values->push_back( value );
                return true;
            }
        }

        /// Removes the value from the key's list; a key left without value
        /// is erased.
        template< typename Map, typename Key, typename Value >
        void remove_mapped_value( Map& map, const Key& key, const Value& value )
        {
            if constexpr ( IS_COMPACT_LIST_STORE< Map > )
            {
                map.remove( key, value );
            }
            else
            {
                auto* values = find_values( map, key );
                if ( values == nullptr )
                {
                    return;
                }
                const auto position =
                  std::find( values->begin(), values->end(), value );
                if ( position != values->end() )
                {
                    values->erase( position );
                }
                if ( values->empty() )
                {
                    map.erase( key );
                }
            }
        }

        /// Erases the key and returns its list (empty when it had none).
        template< typename Map, typename Key >
        auto take_mapped_values( Map& map, const Key& key )
        {
            if constexpr ( IS_COMPACT_LIST_STORE< Map > )
            {
                return map.erase( key );
            }
            else
            {
                typename Map::mapped_type taken;
                if ( auto* values = find_values( map, key ) )
                {
                    taken = std::move( *values );
                    map.erase( key );
                }
                return taken;
            }
        }
    } // namespace detail

    /// Many-to-many mapping kept in both directions. Each side lists its
    /// counterparts in insertion order. Mesh element keys (index_t,
    /// MeshElement, MeshVertex) are stored in arrays indexed by element, other
    /// keys in hash maps; in2out_map() and out2in_map() read as maps either
    /// way. Between mesh element keys on both sides, each key holds one
    /// compact slot, and in2out(), out2in() and the maps' iteration give
    /// read-only views of the lists (CompactListStore::List: they iterate,
    /// index, compare with and convert to absl::InlinedVector< T, 1 >),
    /// valid until the mapping changes.
    template< typename T1, typename T2 = T1 >
    class GenericMapping
      : public detail::MappingMaps<
          T1,
          T2,
          detail::MappingStore< T1, T2 >,
          detail::MappingStore< T2, T1 > >
    {
    public:
        using Outputs = absl::InlinedVector< T2, 1 >;
        using Inputs = absl::InlinedVector< T1, 1 >;

        /// Adds the pair; an existing pair is left as it is.
        void map( const T1& in, const T2& out )
        {
            const T1 input{ in };
            const T2 output{ out };
            if ( detail::add_mapped_value( this->in2out_, input, output, true ) )
            {
                detail::add_mapped_value( this->out2in_, output, input, false );
            }
        }

        /// Removes the pair; a side left without counterpart is erased.
        void unmap( const T1& in, const T2& out )
        {
            const T1 input{ in };
            const T2 output{ out };
            detail::remove_mapped_value( this->in2out_, input, output );
            detail::remove_mapped_value( this->out2in_, output, input );
        }

        /// Removes the input and every pair it is in.
        void erase_in( const T1& in )
        {
            const T1 input{ in };
            for ( const auto& output :
                  detail::take_mapped_values( this->in2out_, input ) )
            {
                detail::remove_mapped_value( this->out2in_, output, input );
            }
        }

        /// Removes the output and every pair it is in.
        void erase_out( const T2& out )
        {
            const T2 output{ out };
            for ( const auto& input :
                  detail::take_mapped_values( this->out2in_, output ) )
            {
                detail::remove_mapped_value( this->in2out_, input, output );
            }
        }

        /// Room for the outputs of indices below `capacity` in the group
        /// (the mesh) of `out`, which takes its place in the output order
        /// if it had none; nothing for keys that are not indexed.
        void reserve_output_group( const T2& out, index_t capacity )
        {
            if constexpr ( IndexedKey< T2 >::indexed )
            {
                this->out2in_.reserve_group( out, capacity );
            }
        }

        [[nodiscard]] index_t size_in() const
        {
            return static_cast< index_t >( this->in2out_.size() );
        }

        [[nodiscard]] index_t size_out() const
        {
            return static_cast< index_t >( this->out2in_.size() );
        }
    };

    /// One-to-one mapping kept in both directions.
    template< typename T1, typename T2 = T1 >
    class BijectiveMapping : public detail::MappingMaps< T1, T2 >
    {
    public:
        /// Maps in to out after removing any pair holding either of them.
        void map( const T1& in, const T2& out )
        {
            const T1 input{ in };
            const T2 output{ out };
            erase_in( input );
            erase_out( output );
            this->in2out_.emplace( input, output );
            this->out2in_.emplace( output, input );
        }

        void erase_in( const T1& in )
        {
            erase_key( this->in2out_, this->out2in_, in );
        }

        void erase_out( const T2& out )
        {
            erase_key( this->out2in_, this->in2out_, out );
        }

        [[nodiscard]] index_t size() const
        {
            return static_cast< index_t >( this->in2out_.size() );
        }

    private:
        template< typename Map, typename OtherMap, typename Key >
        static void erase_key( Map& map, OtherMap& other, const Key& key )
        {
            const auto found = map.find( key );
            if ( found == map.end() )
            {
                return;
            }
            other.erase( found->second );
            map.erase( found );
        }
    };
} // namespace quarn
