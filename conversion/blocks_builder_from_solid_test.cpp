/*
 * Checks the conversion of a solid into blocks on a small tetrahedral solid whose adjacencies are
 * cut to leave two groups, and on an empty one. The fixture registers an extra mesh implementation
 * whose builder can be told to throw, and two_groups builds the same solid in whichever
 * implementation a test asks for. The tests then compare block contents and mappings with values
 * worked out by hand, compare runs with different thread limits, and look at what remains in the
 * model after a failure.
 */
#include <atomic>
#include <conversion/blocks_builder_from_solid.h>
#include <conversion/conversion_model_library.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/kernova_tetrahedral_solid_builder.h>
#include <kernova/mesh/core/kernova_tetrahedral_solid.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/model/brep_builder.h>
#include <oneapi/tbb/global_control.h>
#include <string>

namespace quarn
{
    namespace
    {
        /// A tetrahedral solid whose builder, once armed, refuses every
        /// tetrahedron whose first vertex lies at x >= 10.
        class FailingSolid : public KernovaTetrahedralSolid< 3 >
        {
        public:
            static MeshImpl impl_name_static()
            {
                return MeshImpl{ "FailingTetrahedralSolid" };
            }

            // The conversion creates its blocks with the solid's implementation name, so this
            // override is what brings the failing builder into the blocks.
            MeshImpl impl_name() const override { return impl_name_static(); }
        };

        // Atomic because the filling tasks read it concurrently. It must stay false while a test
        // builds its input solid, since that solid goes through the same builder and would be
        // refused too.
        std::atomic< bool > armed{ false };

        class FailingSolidBuilder : public KernovaTetrahedralSolidBuilder< 3 >
        {
        public:
            // The casts to a reference throw std::bad_cast when the mesh is not a FailingSolid.
            FailingSolidBuilder( VertexSet& mesh, MeshBuilderFactoryKey )
              : KernovaTetrahedralSolidBuilder< 3 >(
                  dynamic_cast< FailingSolid& >( mesh ) )
              , solid_( dynamic_cast< FailingSolid& >( mesh ) )
            {
            }

        protected:
            void do_create_tetrahedron(
              const std::array< index_t, 4 >& vertices ) override
            {
                // Reads the coordinates back from the mesh, so the points must be set before the
                // tetrahedron is created, as both two_groups and the conversion do.
                const auto x = solid_.point( vertices[0] ).value( 0 );
                if ( armed && x >= 10 )
                {
                    // Thrown before the base class is called, so a refused tetrahedron is never
                    // added to the mesh.
                    throw KernovaException( "refused at x = ", x );
                }
                KernovaTetrahedralSolidBuilder< 3 >::do_create_tetrahedron(
                  vertices );
            }

        private:
            const FailingSolid& solid_;
        };

        class BlocksFromSolid : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                ConversionModelLibrary::initialize();
                const auto impl = FailingSolid::impl_name_static();
                // The type, the mesh and its builder are all registered under one implementation
                // name, so that a mesh created by that name also finds its builder.
                MeshFactory::register_type(
                  TetrahedralSolid< 3 >::type_name_static(), impl );
                VertexSetFactory::register_creator< FailingSolid >( impl );
                MeshBuilderFactory::register_creator< FailingSolidBuilder >(
                  impl );
            }

            /// Tetrahedra {0,1,2,3}, {4,1,3,2} and {5,0,1,2} (each first vertex
            /// shifted along x), adjacent, then cut between the first two;
            /// vertex 6 unused. Vertex attribute "weight" = index, polyhedron
            /// "tag" = 10 p.
            static std::unique_ptr< TetrahedralSolid< 3 > > two_groups(
              const MeshImpl& impl,
              std::vector< double > shifts = { 0, 0, 0 } )
            {
                auto solid = TetrahedralSolid< 3 >::create( impl );
                auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
                for ( const auto& p :
                      std::vector< std::array< double, 3 > >{ { 0, 0, 0 },
                                                              { 1, 0, 0 },
                                                              { 0, 1, 0 },
                                                              { 0, 0, 1 },
                                                              { 1, 1, 1 },
                                                              { 0, 0, -1 },
                                                              { 5, 5, 5 } } )
                {
                    builder->create_point( Point< 3 >{ p } );
                }
                const std::vector< std::array< index_t, 4 > > tetrahedra{
                    { 0, 1, 2, 3 }, { 4, 1, 3, 2 }, { 5, 0, 1, 2 }
                };
                for ( index_t t = 0; t < tetrahedra.size(); t++ )
                {
                    // The first vertex's x drives the failing builder.
                    builder->set_point( tetrahedra[t][0],
                                        solid->point( tetrahedra[t][0] ) +
                                          Point< 3 >{ { shifts[t], 0, 0 } } );
                    // Shifts { 20, 10, 0 } put vertex 0 at x = 20, vertex 4 at 1 + 10 = 11 and
                    // leave vertex 5 at 0. Tetrahedra 0 and 1 would then be refused by an armed
                    // builder, but not tetrahedron 2, whose first vertex is 5.
                    builder->create_tetrahedron( tetrahedra[t] );
                }
                // Tetrahedra 0 and 1 share vertices 1, 2, 3, and tetrahedra 0 and 2 share 0, 1, 2.
                // Tetrahedra 1 and 2 have only two vertices in common, so cutting the first pair
                // leaves the groups {0, 2} and {1}.
                builder->compute_polyhedron_adjacencies();
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    // The facet is searched for by its neighbour, so no local facet numbering is
                    // assumed. A border facet has no neighbour and compares unequal.
                    if ( solid->polyhedron_adjacent( { 0, f } ) == 1u )
                    {
                        builder->unset_polyhedron_adjacent( { 0, f } );
                    }
                    // The link is removed from the other side as well, so that neither tetrahedron
                    // still leads to the other.
                    if ( solid->polyhedron_adjacent( { 1, f } ) == 0u )
                    {
                        builder->unset_polyhedron_adjacent( { 1, f } );
                    }
                }
                // The default of -1 matches no vertex index, so a value that was not copied cannot
                // pass for a copied one.
                auto weights =
                  solid->vertex_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, double >(
                      "weight", -1 );
                for ( index_t v = 0; v < solid->nb_vertices(); v++ )
                {
                    weights->set_value( v, v );
                }
                auto tags =
                  solid->polyhedron_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, int >( "tag",
                                                                         -1 );
                for ( index_t p = 0; p < solid->nb_polyhedra(); p++ )
                {
                    tags->set_value( p, 10 * p );
                }
                return solid;
            }
        };

        TEST_F( BlocksFromSolid, GroupsBecomeBlocks )
        {
            const auto solid = two_groups( MeshFactory::default_impl(
              TetrahedralSolid< 3 >::type_name_static() ) );
            BRep model;
            // The builder is a temporary that ends with this statement; the mappings are returned
            // by value and stay usable.
            const auto mappings =
              BlocksBuilderFromSolid{ model, *solid }.build_blocks_step();
            // Fatal on a mismatch, because the code below indexes both blocks.
            ASSERT_EQ( model.nb_blocks(), 2u );
            std::vector< const Block< 3 >* > blocks;
            for ( const auto& block : model.blocks() )
            {
                blocks.push_back( &block );
            }
            // Group {0, 2} first, numbered by first use; then group {1}.
            const auto& first = blocks[0]->mesh();
            const auto& second = blocks[1]->mesh();
            EXPECT_EQ( first.nb_polyhedra(), 2u );
            // Group {0, 2} uses vertices 0, 1, 2, 3 and 5, and group {1} uses 4, 1, 3 and 2.
            // Vertices 1, 2 and 3 are therefore copied into both blocks.
            EXPECT_EQ( first.nb_vertices(), 5u );
            EXPECT_EQ( second.nb_polyhedra(), 1u );
            EXPECT_EQ( second.nb_vertices(), 4u );
            EXPECT_EQ( first.impl_name(), solid->impl_name() );
            const auto expect_image =
              [&]( index_t vertex, const Block< 3 >& block, index_t image )
            {
                // Searches all images because a vertex on the cut has one in each block.
                const auto& images = mappings.vertices.in2out( vertex );
                EXPECT_NE( std::find( images.begin(),
                                      images.end(),
                                      MeshElement{ block.id(), image } ),
                           images.end() );
                EXPECT_EQ( block.mesh().point( image ),
                           solid->point( vertex ) );
            };
            // Vertex 5 is first met in tetrahedron 2, after 0 to 3 have been numbered, hence 4.
            // Vertex 4 opens tetrahedron 1, hence 0 in the other block.
            expect_image( 5, *blocks[0], 4 );
            expect_image( 4, *blocks[1], 0 );
            for ( const index_t shared : { 1, 2, 3 } )
            {
                EXPECT_EQ( mappings.vertices.in2out( shared ).size(), 2u );
            }
            EXPECT_FALSE( mappings.vertices.has_mapping_input( 6 ) );
            // Polyhedron 2 comes second in its group, so its block index is 1.
            EXPECT_EQ( mappings.polyhedra.in2out( 2 )[0],
                       ( MeshElement{ blocks[0]->id(), 1 } ) );
            EXPECT_EQ( mappings.polyhedra.in2out( 1 )[0],
                       ( MeshElement{ blocks[1]->id(), 0 } ) );
            // Adjacency within the group only.
            index_t adjacent{ 0 };
            for ( local_index_t f = 0; f < 4; f++ )
            {
                adjacent += first.polyhedron_adjacent( { 0, f } ).has_value();
                EXPECT_FALSE( second.polyhedron_adjacent( { 0, f } ) );
            }
            // Tetrahedron 0 keeps only its link to tetrahedron 2; the facet it shared with
            // tetrahedron 1 was cut.
            EXPECT_EQ( adjacent, 1u );
            // Attributes come along.
            const auto weights =
              second.vertex_attribute_manager().find_attribute< double >(
                "weight" );
            // Vertex 0 of the second block comes from solid vertex 4, so a value of 0 would mean
            // the copy had ignored the origins. Likewise, the tag 20 below belongs to solid
            // polyhedron 2.
            EXPECT_EQ( weights->value( 0 ), 4. );
            const auto tags =
              first.polyhedron_attribute_manager().find_attribute< int >(
                "tag" );
            EXPECT_EQ( tags->value( 1 ), 20 );
        }

        TEST_F( BlocksFromSolid, SameResultOnOneAndAllThreads )
        {
            const auto solid = two_groups( MeshFactory::default_impl(
              TetrahedralSolid< 3 >::type_name_static() ) );
            const auto run = [&]
            {
                BRep model;
                const auto mappings =
                  BlocksBuilderFromSolid{ model, *solid }.build_blocks_step();
                std::vector< std::vector< index_t > > images;
                // Block ids cannot be compared between two models, so each block is replaced by
                // its rank in the model's iteration.
                absl::flat_hash_map< uuid, index_t > rank;
                for ( const auto& block : model.blocks() )
                {
                    rank.emplace( block.id(), rank.size() );
                }
                for ( index_t v = 0; v < solid->nb_vertices(); v++ )
                {
                    // The list is added before the check, so an unused vertex keeps an empty entry
                    // and the outer index remains the vertex.
                    auto& list = images.emplace_back();
                    if ( !mappings.vertices.has_mapping_input( v ) )
                    {
                        continue;
                    }
                    for ( const auto& image : mappings.vertices.in2out( v ) )
                    {
                        // Block rank and vertex fit in one number because the vertex indices here
                        // stay far below 100. Solid vertex 1 is vertex 1 in both blocks, which
                        // gives 1 and 101.
                        list.push_back( rank.at( image.mesh_id ) * 100 +
                                        image.element_id );
                    }
                }
                return images;
            };
            // This run must come before the limit below, which holds until the end of the test.
            const auto all = run();
            tbb::global_control one_thread{
                tbb::global_control::max_allowed_parallelism, 1
            };
            // The order of each vertex's images is compared too, so the merge must not depend on
            // the order in which tasks finish.
            EXPECT_EQ( run(), all );
        }

        TEST_F( BlocksFromSolid, FirstFailureInGroupOrderAfterAllTasks )
        {
            // Groups {0, 2} and {1}: both refused, the first one reported.
            const auto solid =
              two_groups( FailingSolid::impl_name_static(), { 20, 10, 0 } );
            // Set only now, once the input solid has been built.
            armed = true;
            BRep model;
            try
            {
                static_cast< void >(
                  BlocksBuilderFromSolid{ model, *solid }.build_blocks_step() );
                // Records the failure without leaving the test, so the flag is still reset below.
                ADD_FAILURE() << "the refusal must reach the caller";
            }
            catch ( const KernovaException& error )
            {
                // Group {0, 2} is refused at x = 20 and group {1} at x = 11, so the text shows
                // which group's failure was raised.
                EXPECT_STREQ( error.what(), "refused at x = 20" );
            }
            // The flag is shared by the whole program and would otherwise still be set for later
            // users of the failing builder.
            armed = false;
            // Both blocks stay; both groups ran: the second made its points.
            EXPECT_EQ( model.nb_blocks(), 2u );
            for ( const auto& block : model.blocks() )
            {
                EXPECT_GT( block.mesh().nb_vertices(), 0u );
                // The first tetrahedron of each group is the refused one, so neither block gets as
                // far as holding a polyhedron, although its points were already placed.
                EXPECT_EQ( block.mesh().nb_polyhedra(), 0u );
            }
        }

        TEST_F( BlocksFromSolid, EmptySolid )
        {
            // Without polyhedra there are no groups, so no block is added, no task is spawned and
            // both mappings stay empty.
            const auto solid = TetrahedralSolid< 3 >::create();
            BRep model;
            const auto mappings =
              BlocksBuilderFromSolid{ model, *solid }.build_blocks_step();
            EXPECT_EQ( model.nb_blocks(), 0u );
            EXPECT_EQ( mappings.vertices.size_in(), 0u );
            EXPECT_EQ( mappings.polyhedra.size_in(), 0u );
        }
    } // namespace
} // namespace quarn
