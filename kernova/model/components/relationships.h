#pragma once

#include <absl/container/flat_hash_map.h>
#include <cstdint>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/components/component_type.h>
#include <mutex>
#include <optional>
#include <vector>

namespace quarn
{
    class RelationshipsBuilder;

    /// Kind of a relation between two components. In a relation {first,
    /// second}: boundary = first bounds second (second is incident to first);
    /// internal = first lies inside second (second embeds first); item =
    /// first is an item of the collection second.
    enum struct RelationType : std::uint8_t
    {
        boundary = 0,
        internal = 1,
        item = 2
    };

    struct Relation
    {
        ComponentID first;
        ComponentID second;
        RelationType type{ RelationType::boundary };
    };

    /// Relations between the registered components of a model. Each
    /// component lists its relations in the order they were added.
    class Relationships
    {
        friend class RelationshipsBuilder;

    public:
        /// Raises std::out_of_range for an unregistered component.
        [[nodiscard]] index_t nb_relations( const uuid& id ) const;
        [[nodiscard]] index_t nb_boundaries( const uuid& id ) const;
        [[nodiscard]] index_t nb_incidences( const uuid& id ) const;
        [[nodiscard]] index_t nb_internals( const uuid& id ) const;
        [[nodiscard]] index_t nb_embeddings( const uuid& id ) const;
        [[nodiscard]] index_t nb_items( const uuid& id ) const;
        [[nodiscard]] index_t nb_collections( const uuid& id ) const;

        /// The index of the relation joining the two (either order); empty
        /// when they are not related.
        [[nodiscard]] std::optional< index_t > relation_index(
          const uuid& id1,
          const uuid& id2 ) const;

        /// The relation of that index (see relation_index).
        [[nodiscard]] const Relation& relation( index_t index ) const;

        [[nodiscard]] bool is_boundary( const uuid& boundary,
                                        const uuid& incidence ) const;
        [[nodiscard]] bool is_internal( const uuid& internal,
                                        const uuid& embedding ) const;
        [[nodiscard]] bool is_item( const uuid& item,
                                    const uuid& collection ) const;

        [[nodiscard]] bool is_registered( const uuid& id ) const
        {
            return components_.contains( id );
        }

        /// Calls action( relation ) for each relation of the component, in
        /// the order they were added.
        template< typename Action >
        void for_each_relation( const uuid& id, Action&& action ) const
        {
            for ( const auto index : components_.at( id ).relations )
            {
                action( relations_[index].relation );
            }
        }

        /// Calls action( relation ) for each relation of the model, in the
        /// order they were added.
        template< typename Action >
        void for_each_relation( Action&& action ) const
        {
            for ( const auto& slot : relations_ )
            {
                if ( slot.alive )
                {
                    action( slot.relation );
                }
            }
        }

    protected:
        Relationships();
        Relationships( Relationships&& other ) noexcept;
        Relationships& operator=( Relationships&& other ) noexcept;
        ~Relationships();

    private:
        struct Slot
        {
            Relation relation;
            bool alive{ true };
        };
        struct Entry
        {
            ComponentID id;
            std::vector< index_t > relations;
        };

        [[nodiscard]] index_t count( const uuid& id,
                                     RelationType type,
                                     bool as_first ) const;

    private:
        absl::flat_hash_map< uuid, Entry > components_;
        std::vector< Slot > relations_;
        mutable std::mutex mutex_;
    };
} // namespace quarn
