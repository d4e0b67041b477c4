/*
 * Stores the relations between components as a graph: each registered uuid has a list of indexes
 * into one shared array of relation slots. A live relation appears in the lists of both its ends,
 * and a pair of components has at most one. Components must be registered before they are related.
 * Removal marks the slot as dead and takes its index out of the lists, so the indexes of other
 * relations do not change. The builder methods lock the mutex, whereas the queries do not, so
 * reads must not overlap changes.
 */
#include <algorithm>
#include <kernova/basic/exception.h>
#include <kernova/model/components/relationships.h>
#include <kernova/model/components/relationships_builder.h>
#include <utility>

namespace quarn
{
    namespace
    {
        // Tells whether id plays the given part in a relation of this type. The first end is the
        // boundary, internal or item; the second is the incidence, embedding or collection.
        bool has_role( const Relation& relation,
                       const uuid& id,
                       RelationType type,
                       bool as_first )
        {
            return relation.type == type &&
                   ( as_first ? relation.first.id() : relation.second.id() ) ==
                     id;
        }
    } // namespace

    Relationships::Relationships() = default;
    Relationships::~Relationships() = default;

    // The exchange leaves the source empty but usable. The mutex is not moved.
    Relationships::Relationships( Relationships&& other ) noexcept
      : components_( std::exchange( other.components_, {} ) )
      , relations_( std::exchange( other.relations_, {} ) )
    {
    }

    Relationships& Relationships::operator=( Relationships&& other ) noexcept
    {
        components_ = std::exchange( other.components_, {} );
        relations_ = std::exchange( other.relations_, {} );
        return *this;
    }

    index_t Relationships::nb_relations( const uuid& id ) const
    {
        // Counts relations of every type. Dead ones need no filter, as their indexes have left the
        // list. An unregistered uuid raises.
        return static_cast< index_t >( components_.at( id ).relations.size() );
    }

    index_t Relationships::count( const uuid& id,
                                  RelationType type,
                                  bool as_first ) const
    {
        index_t result{ 0 };
        for_each_relation( id,
                           [&]( const Relation& relation )
                           {
                               if ( has_role( relation, id, type, as_first ) )
                               {
                                   result++;
                               }
                           } );
        return result;
    }

    // Counts the relations where id is the second end. With corners a and b bounding line l,
    // nb_boundaries( l ) is 2 and nb_incidences( a ) is 1.
    index_t Relationships::nb_boundaries( const uuid& id ) const
    {
        return count( id, RelationType::boundary, false );
    }

    index_t Relationships::nb_incidences( const uuid& id ) const
    {
        return count( id, RelationType::boundary, true );
    }

    index_t Relationships::nb_internals( const uuid& id ) const
    {
        return count( id, RelationType::internal, false );
    }

    index_t Relationships::nb_embeddings( const uuid& id ) const
    {
        return count( id, RelationType::internal, true );
    }

    index_t Relationships::nb_items( const uuid& id ) const
    {
        return count( id, RelationType::item, false );
    }

    index_t Relationships::nb_collections( const uuid& id ) const
    {
        return count( id, RelationType::item, true );
    }

    std::optional< index_t > Relationships::relation_index(
      const uuid& id1,
      const uuid& id2 ) const
    {
        const auto found1 = components_.find( id1 );
        const auto found2 = components_.find( id2 );
        if ( found1 == components_.end() || found2 == components_.end() )
        {
            return std::nullopt;
        }
        // Either list would do, since a relation is listed at both ends, so the shorter one is
        // scanned: with 2 and 500 relations, at most 2 slots are read.
        const auto& list1 = found1->second.relations;
        const auto& list2 = found2->second.relations;
        const auto& shorter = list1.size() <= list2.size() ? list1 : list2;
        const auto& other = list1.size() <= list2.size() ? id2 : id1;
        for ( const auto index : shorter )
        {
            // The alive flag needs no test here because the lists hold live indexes only.
            const auto& relation = relations_[index].relation;
            if ( relation.first.id() == other || relation.second.id() == other )
            {
                return index;
            }
        }
        return std::nullopt;
    }

    const Relation& Relationships::relation( index_t index ) const
    {
        // The range test must come first, as it guards the slot access. A removed relation raises
        // just like an index that was never given out.
        if ( index >= relations_.size() || !relations_[index].alive )
        {
            throw KernovaException(
              "[Relationships::relation] No relation of index ", index );
        }
        return relations_[index].relation;
    }

    bool Relationships::is_boundary( const uuid& boundary,
                                     const uuid& incidence ) const
    {
        // One look-up is enough because a pair has at most one relation; has_role then checks its
        // type and direction. If corner a bounds line l, is_boundary( a, l ) is true and
        // is_boundary( l, a ) is false.
        const auto index = relation_index( boundary, incidence );
        return index && has_role( relations_[*index].relation,
                                  boundary,
                                  RelationType::boundary,
                                  true );
    }

    bool Relationships::is_internal( const uuid& internal,
                                     const uuid& embedding ) const
    {
        const auto index = relation_index( internal, embedding );
        return index && has_role( relations_[*index].relation,
                                  internal,
                                  RelationType::internal,
                                  true );
    }

    bool Relationships::is_item( const uuid& item,
                                 const uuid& collection ) const
    {
        const auto index = relation_index( item, collection );
        return index &&
               has_role(
                 relations_[*index].relation, item, RelationType::item, true );
    }

    void RelationshipsBuilder::register_component( const ComponentID& id )
    {
        std::lock_guard< std::mutex > lock{ relationships_.mutex_ };
        const auto [entry, inserted] =
          relationships_.components_.try_emplace( id.id() );
        // Registering the same component again changes nothing and keeps its relations; only a
        // different type for a known uuid raises.
        if ( inserted )
        {
            entry->second.id = id;
        }
        else if ( entry->second.id.type() != id.type() )
        {
            throw KernovaException(
              "[RelationshipsBuilder::register_component] "
              "Component ",
              id.id().string(),
              " is already registered as a ",
              entry->second.id.type().get() );
        }
    }

    void RelationshipsBuilder::unregister_component( const uuid& id )
    {
        std::lock_guard< std::mutex > lock{ relationships_.mutex_ };
        auto& components = relationships_.components_;
        const auto found = components.find( id );
        if ( found == components.end() )
        {
            return;
        }
        // The loop edits the lists of the other ends, never the one it iterates over, because
        // add_relation refuses to relate a component to itself.
        for ( const auto index : found->second.relations )
        {
            auto& slot = relationships_.relations_[index];
            slot.alive = false;
            const auto& relation = slot.relation;
            const auto& other = relation.first.id() == id ? relation.second.id()
                                                          : relation.first.id();
            auto& list = components.at( other ).relations;
            // The search relies on the index being in both lists; erasing the end iterator would
            // be undefined.
            list.erase( std::find( list.begin(), list.end(), index ) );
        }
        // Must come last: the loop above reads the list stored in this entry.
        components.erase( found );
    }

    void RelationshipsBuilder::add_relation( const ComponentID& first,
                                             const ComponentID& second,
                                             RelationType type )
    {
        std::lock_guard< std::mutex > lock{ relationships_.mutex_ };
        auto& components = relationships_.components_;
        // Compares the whole ComponentID, so a known uuid given with the wrong type is refused
        // too. The returned pointers stay valid because add_relation inserts nothing into the map.
        const auto check = [&components]( const ComponentID& id )
        {
            const auto found = components.find( id.id() );
            if ( found == components.end() || found->second.id != id )
            {
                throw KernovaException(
                  "[RelationshipsBuilder] Component ",
                  id.string(),
                  " is not registered in the relationships" );
            }
            return &found->second;
        };
        auto* first_entry = check( first );
        auto* second_entry = check( second );
        if ( first.id() == second.id() )
        {
            throw KernovaException( "[RelationshipsBuilder] Component ",
                                    first.string(),
                                    " cannot be related to itself" );
        }
        // relation_index takes no lock, so it can be called while the mutex is held. Repeating a
        // relation is a no-op, but the same pair with another type or with its ends swapped
        // raises.
        if ( const auto index =
               relationships_.relation_index( first.id(), second.id() ) )
        {
            const auto& existing = relationships_.relations_[*index].relation;
            if ( existing.type == type && existing.first.id() == first.id() )
            {
                return;
            }
            throw KernovaException( "[RelationshipsBuilder] Components ",
                                    first.string(),
                                    " and ",
                                    second.string(),
                                    " are already related in another way" );
        }
        // Dead slots are not reused: with 5 slots of which 2 are dead, the new relation gets index
        // 5.
        const auto index =
          static_cast< index_t >( relationships_.relations_.size() );
        relationships_.relations_.push_back(
          { { first, second, type }, true } );
        // Both ends must list the index, since look-ups may scan either list and removal searches
        // both.
        first_entry->relations.push_back( index );
        second_entry->relations.push_back( index );
    }

    void RelationshipsBuilder::add_boundary_relation(
      const ComponentID& boundary,
      const ComponentID& incidence )
    {
        // The order of the arguments sets the direction: the boundary is the first end.
        add_relation( boundary, incidence, RelationType::boundary );
    }

    void RelationshipsBuilder::add_internal_relation(
      const ComponentID& internal,
      const ComponentID& embedding )
    {
        add_relation( internal, embedding, RelationType::internal );
    }

    void RelationshipsBuilder::add_item_in_collection(
      const ComponentID& item,
      const ComponentID& collection )
    {
        add_relation( item, collection, RelationType::item );
    }

    void RelationshipsBuilder::remove_relation( const uuid& id1,
                                                const uuid& id2 )
    {
        std::lock_guard< std::mutex > lock{ relationships_.mutex_ };
        const auto index = relationships_.relation_index( id1, id2 );
        if ( !index )
        {
            return;
        }
        // The slot stays in the array, so later relations keep their indexes, and relation() now
        // raises for this one.
        relationships_.relations_[*index].alive = false;
        for ( const auto& id : { id1, id2 } )
        {
            auto& list = relationships_.components_.at( id ).relations;
            list.erase( std::find( list.begin(), list.end(), *index ) );
        }
    }

    void RelationshipsBuilder::replace_relationships(
      const Relationships& other )
    {
        // Copying a graph onto itself has nothing to do, so it returns before locking.
        if ( &other == &relationships_ )
        {
            return;
        }
        // Only the mutex of the target is held, so other must not be modified during the copy.
        std::lock_guard< std::mutex > lock{ relationships_.mutex_ };
        // The lists hold positions in the relation array, so both are copied as they are, dead
        // slots included, and indexes taken from other mean the same here.
        relationships_.components_ = other.components_;
        relationships_.relations_ = other.relations_;
    }
} // namespace quarn
