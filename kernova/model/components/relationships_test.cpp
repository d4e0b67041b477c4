/*
 * Exercises relation bookkeeping through a concrete relationships object and a builder that writes
 * into it. The first test adds relations, checks order, counts and direction, then removes a
 * relation and a component and checks what is left. The second adds one valid relation and expects
 * each conflicting addition to throw without changing that state. Both work on components
 * registered beforehand, since adding a relation requires registration.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/model/components/relationships.h>
#include <kernova/model/components/relationships_builder.h>
#include <vector>

namespace quarn
{
    namespace
    {
        // The constructor and destructor of the base are protected, so a derived class is needed
        // to create an object on its own.
        class TestRelationships : public Relationships
        {
        };

        // Makes the protected constructor of the base callable from the tests. The builder keeps a
        // reference, so the relationships must be declared before it and outlive it.
        class TestRelationshipsBuilder : public RelationshipsBuilder
        {
        public:
            explicit TestRelationshipsBuilder( Relationships& relationships )
              : RelationshipsBuilder( relationships )
            {
            }
        };

        // The tests need a different id from each call, even for the same type: two corners must
        // count as two components.
        ComponentID make( const char* type )
        {
            return { ComponentType{ type }, uuid{} };
        }

        // Lists the other end of each relation of the component, in the order the relations were
        // added. The id must be registered, otherwise the lookup throws std::out_of_range.
        std::vector< ComponentID > partners( const Relationships& relationships,
                                             const uuid& id )
        {
            std::vector< ComponentID > result;
            relationships.for_each_relation(
              id,
              [&]( const Relation& r ) {
                  // The component may be stored on either side of a relation, so the partner is
                  // whichever end does not carry its id.
                  result.push_back( r.first.id() == id ? r.second : r.first );
              } );
            return result;
        }

        TEST( Relationships, RecordsRelationsInOrder )
        {
            TestRelationships relationships;
            TestRelationshipsBuilder builder{ relationships };
            const auto corner0 = make( "Corner" );
            const auto corner1 = make( "Corner" );
            const auto line = make( "Line" );
            const auto surface = make( "Surface" );
            const auto boundary = make( "ModelBoundary" );
            for ( const auto& id :
                  { corner0, corner1, line, surface, boundary } )
            {
                builder.register_component( id );
            }
            // Corner1 is tied before corner0, the reverse of the registration order, so the
            // expected list can only come from the order of addition.
            builder.add_boundary_relation( corner1, line );
            builder.add_boundary_relation( corner0, line );
            // An exact repeat is ignored: line must still have 2 boundaries, not 3.
            builder.add_boundary_relation( corner0, line );
            builder.add_internal_relation( line, surface );
            builder.add_item_in_collection( line, boundary );

            EXPECT_EQ( partners( relationships, line.id() ),
                       ( std::vector< ComponentID >{
                         corner1, corner0, surface, boundary } ) );
            EXPECT_EQ( relationships.nb_boundaries( line.id() ), 2u );
            EXPECT_EQ( relationships.nb_incidences( corner0.id() ), 1u );
            EXPECT_EQ( relationships.nb_embeddings( line.id() ), 1u );
            EXPECT_EQ( relationships.nb_internals( surface.id() ), 1u );
            EXPECT_EQ( relationships.nb_items( boundary.id() ), 1u );
            EXPECT_EQ( relationships.nb_collections( line.id() ), 1u );
            EXPECT_TRUE( relationships.is_boundary( corner0.id(), line.id() ) );
            // Direction matters here: corner0 bounds line, so the swapped question must be false,
            // whereas relation_index accepts either order.
            EXPECT_FALSE(
              relationships.is_boundary( line.id(), corner0.id() ) );
            EXPECT_TRUE( relationships.is_internal( line.id(), surface.id() ) );
            EXPECT_TRUE( relationships.is_item( line.id(), boundary.id() ) );
            EXPECT_EQ(
              relationships.relation_index( line.id(), corner0.id() ),
              relationships.relation_index( corner0.id(), line.id() ) );
            // This tests whether the optional holds a value, not the index itself, so a relation
            // with index 0 would still count as found.
            EXPECT_FALSE(
              relationships.relation_index( corner0.id(), corner1.id() ) );

            // The arguments are given in the opposite order to the addition. Removal must leave
            // the remaining relations of line in their order.
            builder.remove_relation( line.id(), corner1.id() );
            EXPECT_EQ(
              partners( relationships, line.id() ),
              ( std::vector< ComponentID >{ corner0, surface, boundary } ) );
            // Unregistering surface must also take its relation out of the list of line, which was
            // not touched directly.
            builder.unregister_component( surface.id() );
            EXPECT_EQ( partners( relationships, line.id() ),
                       ( std::vector< ComponentID >{ corner0, boundary } ) );
            EXPECT_FALSE( relationships.is_registered( surface.id() ) );
            EXPECT_THROW(
              static_cast< void >( relationships.nb_relations( surface.id() ) ),
              std::out_of_range );

            index_t nb_relations{ 0 };
            relationships.for_each_relation( [&]( const Relation& )
                                             { nb_relations++; } );
            // Four distinct relations were added, one was removed directly and one went with
            // surface, which leaves 2.
            EXPECT_EQ( nb_relations, 2u );
        }

        TEST( Relationships, RefusesContradictions )
        {
            TestRelationships relationships;
            TestRelationshipsBuilder builder{ relationships };
            const auto corner = make( "Corner" );
            const auto line = make( "Line" );
            builder.register_component( corner );
            builder.register_component( line );
            builder.add_boundary_relation( corner, line );
            // The pair is already joined by a boundary relation, so a second kind of relation is
            // refused.
            EXPECT_THROW( builder.add_internal_relation( corner, line ),
                          KernovaException );
            // Same pair and same type, but with the roles swapped: this contradicts the stored
            // relation instead of repeating it.
            EXPECT_THROW( builder.add_boundary_relation( line, corner ),
                          KernovaException );
            EXPECT_THROW( builder.add_boundary_relation( line, line ),
                          KernovaException );
            // The inner make call creates a new id that was never registered, although its type
            // matches that of line.
            EXPECT_THROW(
              builder.add_boundary_relation( corner, make( "Line" ) ),
              KernovaException );
            // The id is registered, but as a Corner. Reusing it with type Surface must be refused,
            // so the type is checked along with the id.
            EXPECT_THROW(
              builder.add_boundary_relation(
                ComponentID{ ComponentType{ "Surface" }, corner.id() }, line ),
              KernovaException );
            // Only the first addition counts: none of the refused ones may leave a partial
            // relation behind.
            EXPECT_EQ( relationships.nb_relations( line.id() ), 1u );
        }
    } // namespace
} // namespace quarn
