#pragma once

#include <kernova/basic/common.h>
#include <type_traits>
#include <utility>

namespace quarn
{
    /// Keys made of a group and an index within it (a mesh and an element
    /// of it). Mappings keep such keys in one array per group, indexed by
    /// the element. A specialisation sets `indexed` to true and provides:
    ///   using Group = ...;  (hashable; an empty type when there is one)
    ///   static Group group( const Key& );
    ///   static index_t index( const Key& );
    ///   static Key key( const Group&, index_t );
    template< typename Key >
    struct IndexedKey
    {
        static constexpr bool indexed = false;
    };

    template<>
    struct IndexedKey< index_t >
    {
        struct Group
        {
        };
        static constexpr bool indexed = true;
        static Group group( index_t ) { return {}; }
        static index_t index( index_t key ) { return key; }
        static index_t key( const Group&, index_t index ) { return index; }
    };

    /// The IndexedKey of a struct with a group member and an index member.
    template< typename Key, auto group_member, auto index_member >
    struct IndexedKeyOfMembers
    {
        using Group = std::remove_cvref_t< decltype( std::declval< Key >().*
                                                     group_member ) >;
        static constexpr bool indexed = true;
        static const Group& group( const Key& key )
        {
            return key.*group_member;
        }
        static index_t index( const Key& key ) { return key.*index_member; }
        static Key key( const Group& group, index_t index )
        {
            Key result{};
            result.*group_member = group;
            result.*index_member = index;
            return result;
        }
    };
} // namespace quarn
