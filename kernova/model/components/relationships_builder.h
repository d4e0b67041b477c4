#pragma once

#include <kernova/model/components/relationships.h>

namespace quarn
{
    /// Write access to the relationships of a model. Every mutation
    /// serialises on the relationships' mutex.
    class RelationshipsBuilder
    {
    public:
        /// A component must be registered before it takes part in a
        /// relation; registering it again is a no-op.
        void register_component( const ComponentID& id );

        /// Removes the component and every relation it takes part in.
        void unregister_component( const uuid& id );

        /// Adds the relation. The same relation again is ignored; two
        /// components related in another way, an unregistered component or
        /// a component related to itself raise KernovaException.
        void add_boundary_relation( const ComponentID& boundary,
                                    const ComponentID& incidence );
        void add_internal_relation( const ComponentID& internal,
                                    const ComponentID& embedding );
        void add_item_in_collection( const ComponentID& item,
                                     const ComponentID& collection );

        /// Removes the relation joining the two, if any.
        void remove_relation( const uuid& id1, const uuid& id2 );

        /// Replaces everything by a copy of the other relationships.
        void replace_relationships( const Relationships& other );

    protected:
        explicit RelationshipsBuilder( Relationships& relationships )
          : relationships_( relationships )
        {
        }
        ~RelationshipsBuilder() = default;

        /// The relation of the given type, as the add_* above.
        void add_relation( const ComponentID& first,
                           const ComponentID& second,
                           RelationType type );

    private:
        Relationships& relationships_;
    };
} // namespace quarn
