#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <kernova/basic/common.h>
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
            /// Raises std::out_of_range when the input has no mapping.
            [[nodiscard]] const typename Map1::mapped_type& in2out(
              const T1& in ) const
            {
                return in2out_.at( in );
            }

            /// Raises std::out_of_range when the output has no mapping.
            [[nodiscard]] const typename Map2::mapped_type& out2in(
              const T2& out ) const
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

        /// A hash map, or dense per-group arrays for indexed keys (element
        /// indices of meshes), from keys to non-empty lists.
        template< typename Key, typename Values >
        using MappingStore =
          std::conditional_t< IndexedKey< Key >::indexed,
                              IndexedStore< Key, Values >,
                              absl::flat_hash_map< Key, Values > >;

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
    } // namespace detail

    /// Many-to-many mapping kept in both directions. Each side lists its
    /// counterparts in insertion order. Mesh element keys (index_t,
    /// MeshElement, MeshVertex) are stored in arrays indexed by element, other
    /// keys in hash maps; in2out_map() and out2in_map() read as maps either
    /// way.
    template< typename T1, typename T2 = T1 >
    class GenericMapping
      : public detail::MappingMaps<
          T1,
          T2,
          detail::MappingStore< T1, absl::InlinedVector< T2, 1 > >,
          detail::MappingStore< T2, absl::InlinedVector< T1, 1 > > >
    {
    public:
        using Outputs = absl::InlinedVector< T2, 1 >;
        using Inputs = absl::InlinedVector< T1, 1 >;

        /// Adds the pair; an existing pair is left as it is.
        void map( const T1& in, const T2& out )
        {
            const T1 input{ in };
            const T2 output{ out };
            auto* outputs = detail::find_values( this->in2out_, input );
            if ( outputs == nullptr )
            {
                outputs = &detail::insert_values( this->in2out_, input );
            }
            else if ( std::find( outputs->begin(), outputs->end(), output ) !=
                      outputs->end() )
            {
                return;
            }
            outputs->push_back( output );
            auto* inputs = detail::find_values( this->out2in_, output );
            if ( inputs == nullptr )
            {
                inputs = &detail::insert_values( this->out2in_, output );
            }
            inputs->push_back( input );
        }

        /// Removes the pair; a side left without counterpart is erased.
        void unmap( const T1& in, const T2& out )
        {
            const T1 input{ in };
            const T2 output{ out };
            remove_pair( this->in2out_, input, output );
            remove_pair( this->out2in_, output, input );
        }

        /// Removes the input and every pair it is in.
        void erase_in( const T1& in )
        {
            erase_key( this->in2out_, this->out2in_, T1{ in } );
        }

        /// Removes the output and every pair it is in.
        void erase_out( const T2& out )
        {
            erase_key( this->out2in_, this->in2out_, T2{ out } );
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

    private:
        template< typename Map, typename Key, typename Value >
        static void remove_pair( Map& map, const Key& key, const Value& value )
        {
            auto* values = detail::find_values( map, key );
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

        template< typename Map, typename OtherMap, typename Key >
        static void erase_key( Map& map, OtherMap& other, const Key& key )
        {
            const auto* values = detail::find_values( map, key );
            if ( values == nullptr )
            {
                return;
            }
            for ( const auto& value : *values )
            {
                remove_pair( other, value, key );
            }
            map.erase( key );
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
