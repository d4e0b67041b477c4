/*
 * Checks the two-way link between unique vertices and component mesh vertices. The fixture owns
 * one identifier and a builder that refers to it: the tests write through the builder, then read
 * back through the identifier. Reads go both ways, from a mesh vertex to its unique vertex and
 * from a unique vertex to its list of ties, because each change has to keep both sides in
 * agreement. Components must be registered and unique vertices created before they can be tied, so
 * the tests start with that setup. The last test makes ties from several threads at once.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/model/components/vertex_identifier.h>
#include <kernova/model/components/vertex_identifier_builder.h>
#include <thread>
#include <vector>

namespace quarn
{
    namespace
    {
        // VertexIdentifier has protected constructors and a protected destructor, so a derived
        // type is needed to create one on its own.
        class TestIdentifier : public VertexIdentifier
        {
        };

        // GoogleTest builds a new fixture for each test, so every test starts with no unique
        // vertices and two registered components.
        class VertexIdentifierTest : public ::testing::Test
        {
        protected:
            VertexIdentifierTest()
            {
                builder.register_mesh_component( line );
                builder.register_mesh_component( surface );
            }

            std::vector< ComponentMeshVertex > copies( index_t unique ) const
            {
                return identifier.component_mesh_vertices( unique );
            }

            // Must stay declared before the builder, which binds a reference to it during member
            // initialisation.
            TestIdentifier identifier;
            VertexIdentifierBuilder builder{ identifier };
            // The tests rely on each uuid{} giving a different id; line and surface would
            // otherwise be the same entry, as components are keyed by uuid.
            const ComponentID line{ ComponentType{ "Line" }, uuid{} };
            const ComponentID surface{ ComponentType{ "Surface" }, uuid{} };
        };

        TEST_F( VertexIdentifierTest, TiesKeepTheirOrderAndMoveOnReset )
        {
            // Three vertices take indices 0 to 2, so the single creation that follows gets 3.
            EXPECT_EQ( builder.create_unique_vertices( 3 ), 0u );
            EXPECT_EQ( builder.create_unique_vertex(), 3u );
            EXPECT_EQ( identifier.nb_unique_vertices(), 4u );
            builder.set_unique_vertex( { line, 0 }, 0 );
            builder.set_unique_vertex( { surface, 5 }, 0 );
            builder.set_unique_vertex( { line, 1 }, 1 );
            EXPECT_EQ( copies( 0 ),
                       ( std::vector< ComponentMeshVertex >{
                         { line, 0 }, { surface, 5 } } ) );
            EXPECT_EQ( identifier.unique_vertex( { surface, 5 } ), 0u );
            // Vertex 4 sits below the tied vertex 5 and has a slot without a tie, while 99 lies
            // past the end of the surface's table. Both give NO_ID.
            EXPECT_EQ( identifier.unique_vertex( { surface, 4 } ), NO_ID );
            EXPECT_EQ( identifier.unique_vertex( { surface, 99 } ), NO_ID );
            // Same type as the registered line but a new uuid, so this is a component the
            // identifier does not know.
            EXPECT_EQ( identifier.unique_vertex(
                         { { ComponentType{ "Line" }, uuid{} }, 0 } ),
                       NO_ID );
            EXPECT_EQ(
              identifier.component_mesh_vertices( 0,
                                                  ComponentType{ "Surface" } ),
              ( std::vector< ComponentMeshVertex >{ { surface, 5 } } ) );
            // The overload taking an id returns bare mesh vertex indices, since the component is
            // already known to the caller.
            EXPECT_EQ( identifier.component_mesh_vertices( 0, line.id() ),
                       ( std::vector< index_t >{ 0 } ) );
            EXPECT_TRUE( identifier.has_component_mesh_vertices(
              0, ComponentType{ "Line" } ) );
            EXPECT_FALSE( identifier.has_component_mesh_vertices(
              1, ComponentType{ "Surface" } ) );

            // Setting again moves the tie from its previous unique vertex.
            builder.set_unique_vertex( { line, 0 }, 1 );
            EXPECT_EQ(
              copies( 0 ),
              ( std::vector< ComponentMeshVertex >{ { surface, 5 } } ) );
            // The moved tie goes to the end: line vertex 1 was there first, so line vertex 0
            // follows it.
            EXPECT_EQ( copies( 1 ),
                       ( std::vector< ComponentMeshVertex >{ { line, 1 },
                                                             { line, 0 } } ) );
            // Repeating an existing tie must leave the order alone. Removing and appending it
            // again would put line vertex 0 first.
            builder.set_unique_vertex( { line, 1 }, 1 );
            EXPECT_EQ( copies( 1 ),
                       ( std::vector< ComponentMeshVertex >{ { line, 1 },
                                                             { line, 0 } } ) );

            builder.unset_unique_vertex( { line, 1 }, 1 );
            // Line vertex 0 is tied to unique vertex 1, not 2, so this call must leave that tie in
            // place.
            builder.unset_unique_vertex( { line, 0 }, 2 );
            EXPECT_EQ( identifier.unique_vertex( { line, 1 } ), NO_ID );
            EXPECT_EQ( identifier.unique_vertex( { line, 0 } ), 1u );
            EXPECT_EQ( copies( 1 ),
                       ( std::vector< ComponentMeshVertex >{ { line, 0 } } ) );
        }

        TEST_F( VertexIdentifierTest, UpdateRenumbersOneComponent )
        {
            builder.create_unique_vertices( 3 );
            builder.set_unique_vertex( { surface, 0 }, 0 );
            builder.set_unique_vertex( { line, 7 }, 1 );
            builder.set_unique_vertex( { surface, 2 }, 1 );
            builder.set_unique_vertex( { surface, 4 }, 2 );
            builder.set_unique_vertex( { surface, 3 }, 2 );
            // Vertices 0 and 3 deleted.
            const std::vector< index_t > old2new{ NO_ID, 0, 1, NO_ID, 2 };
            builder.update_unique_vertices( surface, old2new );
            // Surface vertex 0 was its sole tie and is removed; the unique vertex itself stays,
            // with an empty list.
            EXPECT_TRUE( copies( 0 ).empty() );
            // Surface vertex 2 becomes 1 and keeps its place after line vertex 7, which belongs to
            // another component and is not renumbered.
            EXPECT_EQ( copies( 1 ),
                       ( std::vector< ComponentMeshVertex >{
                         { line, 7 }, { surface, 1 } } ) );
            // Surface vertex 4 becomes 2, and vertex 3 disappears from the list.
            EXPECT_EQ(
              copies( 2 ),
              ( std::vector< ComponentMeshVertex >{ { surface, 2 } } ) );
            EXPECT_EQ( identifier.unique_vertex( { surface, 1 } ), 1u );
            EXPECT_EQ( identifier.unique_vertex( { surface, 2 } ), 2u );
            // New vertex 0 is the former vertex 1, which had no tie. A stale entry would still
            // give unique vertex 0 here.
            EXPECT_EQ( identifier.unique_vertex( { surface, 0 } ), NO_ID );
            EXPECT_EQ( identifier.unique_vertex( { surface, 4 } ), NO_ID );

            // A permutation of tied vertices.
            builder.update_unique_vertices( surface,
                                            std::vector< index_t >{ 0, 2, 1 } );
            // Vertices 1 and 2 swap, so their unique vertices swap too. Renumbering in place, one
            // entry at a time, could overwrite a tie before it was read.
            EXPECT_EQ( identifier.unique_vertex( { surface, 2 } ), 1u );
            EXPECT_EQ( identifier.unique_vertex( { surface, 1 } ), 2u );

            // Refused mappings change nothing.
            EXPECT_THROW( builder.update_unique_vertices(
                            surface, std::vector< index_t >{ 0, 1 } ),
                          KernovaException );
            // Tied vertices 1 and 2 would both become 0. The mapping before it fails because it
            // has no entry for tied vertex 2.
            EXPECT_THROW( builder.update_unique_vertices(
                            surface, std::vector< index_t >{ 0, 0, 0 } ),
                          KernovaException );
            EXPECT_EQ( identifier.unique_vertex( { surface, 2 } ), 1u );
            EXPECT_EQ( identifier.unique_vertex( { surface, 1 } ), 2u );
        }

        TEST_F( VertexIdentifierTest, DeleteIsolatedVertices )
        {
            builder.create_unique_vertices( 4 );
            builder.set_unique_vertex( { line, 0 }, 1 );
            builder.set_unique_vertex( { line, 1 }, 3 );
            builder.set_unique_vertex( { surface, 0 }, 3 );
            // Unique vertices 0 and 2 have no ties, so 1 moves down to 0 and 3 moves down to 1.
            EXPECT_EQ( builder.delete_isolated_vertices(),
                       ( std::vector< index_t >{ NO_ID, 0, NO_ID, 1 } ) );
            EXPECT_EQ( identifier.nb_unique_vertices(), 2u );
            EXPECT_EQ( identifier.unique_vertex( { line, 1 } ), 1u );
            EXPECT_EQ( identifier.unique_vertex( { surface, 0 } ), 1u );
            EXPECT_EQ( copies( 1 ),
                       ( std::vector< ComponentMeshVertex >{
                         { line, 1 }, { surface, 0 } } ) );
            // Nothing is isolated any more, so the mapping is the identity.
            EXPECT_EQ( builder.delete_isolated_vertices(),
                       ( std::vector< index_t >{ 0, 1 } ) );

            builder.unregister_mesh_component( line );
            // Unique vertex 0 loses its last tie yet keeps its index, so unique vertex 1 is not
            // shifted.
            EXPECT_TRUE( copies( 0 ).empty() );
            EXPECT_EQ(
              copies( 1 ),
              ( std::vector< ComponentMeshVertex >{ { surface, 0 } } ) );
            EXPECT_EQ( identifier.unique_vertex( { line, 1 } ), NO_ID );
        }

        TEST_F( VertexIdentifierTest, RefusesBadRequests )
        {
            builder.create_unique_vertices( 1 );
            const ComponentID unknown{ ComponentType{ "Block" }, uuid{} };
            EXPECT_THROW( builder.set_unique_vertex( { unknown, 0 }, 0 ),
                          KernovaException );
            EXPECT_THROW( builder.set_unique_vertex( { line, 0 }, 1 ),
                          KernovaException );
            // The uuid is registered, but as a Line. A matching id with a different type is
            // refused.
            EXPECT_THROW(
              builder.set_unique_vertex(
                { { ComponentType{ "Corner" }, line.id() }, 0 }, 0 ),
              KernovaException );
            EXPECT_THROW( builder.register_mesh_component( ComponentID{
                            ComponentType{ "Corner" }, line.id() } ),
                          KernovaException );
            // The cast to void discards the [[nodiscard]] result, as the call is made just for its
            // exception.
            EXPECT_THROW(
              static_cast< void >( identifier.component_mesh_vertices( 1 ) ),
              KernovaException );
            // An empty mapping does not excuse an unregistered component.
            EXPECT_THROW( builder.update_unique_vertices( unknown, {} ),
                          KernovaException );
        }

        TEST_F( VertexIdentifierTest, ConcurrentTiesOnDistinctComponents )
        {
            constexpr index_t nb_components = 4;
            constexpr index_t nb_vertices = 500;
            std::vector< ComponentID > components;
            for ( index_t c = 0; c < nb_components; c++ )
            {
                components.emplace_back( ComponentType{ "Line" }, uuid{} );
                builder.register_mesh_component( components.back() );
            }
            // Creation has to finish before the threads start, as they tie to indices that must
            // already exist.
            builder.create_unique_vertices( nb_vertices );
            std::vector< std::thread > threads;
            for ( const auto& component : components )
            {
                // The lambda refers to an element of components, so that vector must not grow or
                // die before the threads are joined.
                threads.emplace_back(
                  [this, &component]
                  {
                      // Each thread has its own builder, but all of them lock the mutex of the one
                      // shared identifier.
                      VertexIdentifierBuilder own{ identifier };
                      for ( index_t v = 0; v < nb_vertices; v++ )
                      {
                          own.set_unique_vertex( { component, v }, v );
                      }
                  } );
            }
            // Joining comes before the reads below, and destroying a thread that is still joinable
            // would end the program.
            for ( auto& thread : threads )
            {
                thread.join();
            }
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                // Each unique vertex holds one tie per component, four in all. Just the size is
                // checked because the order depends on how the threads interleave.
                ASSERT_EQ( copies( v ).size(), nb_components );
            }
        }
    } // namespace
} // namespace quarn
