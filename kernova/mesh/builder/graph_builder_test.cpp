/*
 * Checks two views of a graph's edges: the two vertices stored per edge, and the ordered list of
 * edge ends kept per vertex. The fixture makes a new graph with 4 vertices for each test. The
 * first test attaches, moves and detaches ends; the second follows edges, vertices, lists and
 * attribute values through deletions that renumber them.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/graph_builder.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/mesh_library.h>

namespace quarn
{
    namespace
    {
        class GraphTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                KernovaMeshLibrary::initialize();
                graph_ = Graph::create();
                builder_ = GraphBuilder::create( *graph_ );
                builder_->create_vertices( 4 );
            }

            EdgesAroundVertex around( index_t vertex ) const
            {
                return graph_->edges_around_vertex( vertex );
            }

            std::unique_ptr< Graph > graph_;
            // Declared after graph_ so that it is destroyed first: the builder holds a reference
            // to the graph.
            std::unique_ptr< GraphBuilder > builder_;
        };
    } // namespace

    TEST_F( GraphTest, EdgeEndsInAttachmentOrder )
    {
        EXPECT_EQ( builder_->create_edge( 0, 1 ), 0 );
        EXPECT_EQ( builder_->create_edge( 2, 0 ), 1 );
        // Both ends of this loop go to vertex 3, which therefore lists edge 2 twice.
        EXPECT_EQ( builder_->create_edge( 3, 3 ), 2 );
        EXPECT_EQ( around( 0 ), ( EdgesAroundVertex{ { 0, 0 }, { 1, 1 } } ) );
        EXPECT_EQ( around( 3 ), ( EdgesAroundVertex{ { 2, 0 }, { 2, 1 } } ) );
        // Edge 1 was created from 2 to 0, so the lookup ignores direction.
        EXPECT_EQ( graph_->edge_from_vertices( 0, 2 ), 1 );
        EXPECT_EQ( graph_->edge_from_vertices( 3, 3 ), 2 );
        EXPECT_FALSE( graph_->edge_from_vertices( 1, 2 ) );

        // The moved end comes after {1, 0}, which was attached to vertex 2 earlier.
        builder_->set_edge_vertex( { 0, 0 }, 2 );
        EXPECT_EQ( around( 0 ), ( EdgesAroundVertex{ { 1, 1 } } ) );
        EXPECT_EQ( around( 2 ), ( EdgesAroundVertex{ { 1, 0 }, { 0, 0 } } ) );

        builder_->disassociate_edge_vertex_to_vertex( { 1, 1 } );
        EXPECT_TRUE( graph_->is_vertex_isolated( 0 ) );
        EXPECT_EQ( graph_->edge_vertex( { 1, 1 } ), 0 );

        const auto edge = builder_->create_edge();
        EXPECT_EQ( graph_->edge_vertices( edge ),
                   ( std::array< index_t, 2 >{ NO_ID, NO_ID } ) );
        // The vertices are 0 to 3, so 4 is one past the last.
        EXPECT_THROW( builder_->create_edge( 0, 4 ), KernovaException );
    }

    TEST_F( GraphTest, DeletionsCompactInOrder )
    {
        auto flag =
          graph_->edge_attribute_manager()
            .find_or_create_attribute< VariableAttribute, int >( "flag", -1 );
        for ( const auto& [v0, v1] : std::vector< std::array< index_t, 2 > >{
                { 0, 1 }, { 1, 2 }, { 2, 0 } } )
        {
            // Each edge stores its first vertex, giving the values 0, 1 and 2.
            flag->set_value( builder_->create_edge( v0, v1 ), int( v0 ) );
        }
        // The end of edge 2 was already detached: deleting it still works.
        builder_->disassociate_edge_vertex_to_vertex( { 2, 1 } );
        EXPECT_EQ( builder_->delete_edges( { false, false, true } ),
                   ( std::vector< index_t >{ 0, 1, NO_ID } ) );
        EXPECT_EQ( flag->value( 1 ), 1 );
        EXPECT_EQ( around( 2 ), ( EdgesAroundVertex{ { 1, 1 } } ) );

        // Vertex 0 still has {0, 0}, so only vertex 3 is isolated.
        EXPECT_EQ( builder_->delete_isolated_vertices(),
                   ( std::vector< index_t >{ 0, 1, 2, NO_ID } ) );
        EXPECT_EQ( graph_->nb_vertices(), 3 );
        // Vertices 1 and 2 become 0 and 1, so edge 0 changes from (0, 1) to (NO_ID, 0).
        EXPECT_EQ( builder_->delete_vertices( { true, false, false } ),
                   ( std::vector< index_t >{ NO_ID, 0, 1 } ) );
        EXPECT_EQ( graph_->edge_vertices( 0 ),
                   ( std::array< index_t, 2 >{ NO_ID, 0 } ) );
        EXPECT_EQ( graph_->edge_vertices( 1 ),
                   ( std::array< index_t, 2 >{ 0, 1 } ) );
        EXPECT_EQ( around( 0 ), ( EdgesAroundVertex{ { 0, 1 }, { 1, 0 } } ) );
        // Two edges remain, so a single flag is the wrong count.
        EXPECT_THROW( builder_->delete_edges( { true } ), KernovaException );
    }
} // namespace quarn
