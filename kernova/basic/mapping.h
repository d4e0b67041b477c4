#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <kernova/basic/common.h>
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
        template< typename T1, typename T2, typename Outputs, typename Inputs >
        class MappingMaps
        {
        public:
            /// Raises std::out_of_range when the input has no mapping.
            [[nodiscard]] const Outputs& in2out( const T1& in ) const
            {
                return in2out_.at( in );
            }

            /// Raises std::out_of_range when the output has no mapping.
            [[nodiscard]] const Inputs& out2in( const T2& out ) const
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

            [[nodiscard]] const absl::flat_hash_map< T1, Outputs >& in2out_map()
              const
            {
                return in2out_;
            }

            [[nodiscard]] const absl::flat_hash_map< T2, Inputs >& out2in_map()
              const
            {
                return out2in_;
            }

        protected:
            absl::flat_hash_map< T1, Outputs > in2out_;
            absl::flat_hash_map< T2, Inputs > out2in_;
        };
    } // namespace detail

    /// Many-to-many mapping kept in both directions. Each side lists its
    /// counterparts in insertion order.
    template< typename T1, typename T2 = T1 >
    class GenericMapping
      : public detail::MappingMaps< T1,
                                    T2,
                                    absl::InlinedVector< T2, 1 >,
                                    absl::InlinedVector< T1, 1 > >
    {
    public:
        using Outputs = absl::InlinedVector< T2, 1 >;
        using Inputs = absl::InlinedVector< T1, 1 >;

        /// Adds the pair; an existing pair is left as it is.
        void map( const T1& in, const T2& out )
        {
            const T1 input{ in };
            const T2 output{ out };
            auto& outputs = this->in2out_[input];
            if ( std::find( outputs.begin(), outputs.end(), output ) !=
                 outputs.end() )
            {
                return;
            }
            outputs.push_back( output );
            this->out2in_[output].push_back( input );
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
            const auto found = map.find( key );
            if ( found == map.end() )
            {
                return;
            }
            auto& values = found->second;
            const auto position =
              std::find( values.begin(), values.end(), value );
            if ( position != values.end() )
            {
                values.erase( position );
            }
            if ( values.empty() )
            {
                map.erase( found );
            }
        }

        template< typename Map, typename OtherMap, typename Key >
        static void erase_key( Map& map, OtherMap& other, const Key& key )
        {
            const auto found = map.find( key );
            if ( found == map.end() )
            {
                return;
            }
            for ( const auto& value : found->second )
            {
                remove_pair( other, value, key );
            }
            map.erase( found );
        }
    };

    /// One-to-one mapping kept in both directions.
    template< typename T1, typename T2 = T1 >
    class BijectiveMapping : public detail::MappingMaps< T1, T2, T2, T1 >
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
