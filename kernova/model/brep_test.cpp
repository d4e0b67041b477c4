/*
 * Tests boundary representations, and sections more briefly, through the fixtures' cube and square
 * and one model built by hand. Reads go through the model and changes through a builder on it, so
 * a test edits with one and checks with the other. The fixtures keep the uuids of their components
 * in creation order beside the model, which lets a test predict relations and vertex ties from
 * plain indices. Many checks compare whole lists, so the order of components matters as well as
 * their presence.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/testing/model_fixtures.h>
#include <thread>
#include <vector>

namespace quarn
{
    namespace
    {
        // Reduces a component range to its uuids in iteration order, so that comparing the result
        // with a fixture's list also checks the order.
        template< typename Range >
        std::vector< uuid > ids( const Range& range )
        {
            std::vector< uuid > result;
            for ( const auto& component : range )
            {
                result.push_back( component.id() );
            }
            return result;
        }

        // Derives from the fixture's corner tables the mesh vertices that should be tied to one
        // cube corner. The order is part of the expectation: the corner itself, then lines and
        // surfaces by rising index, then the block. A cube corner touches three lines and three
        // surfaces, so the list has 1 + 3 + 3 + 1 = 8 entries.
        std::vector< ComponentMeshVertex > expected_cube_copies(
          const fixtures::CubeBRep& cube,
          index_t corner )
        {
            const auto& model = cube.model;
            std::vector< ComponentMeshVertex > result{
                { model.corner( cube.corners[corner] ).component_id(), 0 }
            };
            for ( index_t l = 0; l < 12; l++ )
            {
                const auto& ends = fixtures::CubeBRep::LINE_CORNERS[l];
                for ( index_t v = 0; v < 2; v++ )
                {
                    if ( ends[v] == corner )
                    {
                        result.push_back(
                          { model.line( cube.lines[l] ).component_id(), v } );
                    }
                }
            }
            for ( index_t s = 0; s < 6; s++ )
            {
                const auto& face = fixtures::CubeBRep::SURFACE_CORNERS[s];
                for ( index_t v = 0; v < 4; v++ )
                {
                    if ( face[v] == corner )
                    {
                        result.push_back(
                          { model.surface( cube.surfaces[s] ).component_id(),
                            v } );
                    }
                }
            }
            // The block's mesh numbers its vertices like the cube's corners, so no table is
            // needed.
            result.push_back(
              { model.block( cube.block ).component_id(), corner } );
            return result;
        }

        TEST( BRep, CubeComponentsRelationsAndUniqueVertices )
        {
            const auto cube = fixtures::cube_brep();
            const auto& model = cube.model;
            EXPECT_EQ( model.nb_corners(), 8u );
            EXPECT_EQ( model.nb_lines(), 12u );
            EXPECT_EQ( model.nb_surfaces(), 6u );
            EXPECT_EQ( model.nb_blocks(), 1u );
            EXPECT_EQ( model.nb_model_boundaries(), 1u );
            EXPECT_EQ( ids( model.corners() ), cube.corners );
            EXPECT_EQ( ids( model.surfaces() ), cube.surfaces );

            const auto& line = model.line( cube.lines[4] ); // corners 0, 2
            EXPECT_EQ(
              ids( model.boundaries( line ) ),
              ( std::vector< uuid >{ cube.corners[0], cube.corners[2] } ) );
            EXPECT_EQ(
              ids( model.incidences( line ) ),
              ( std::vector< uuid >{ cube.surfaces[0], cube.surfaces[4] } ) );
            EXPECT_EQ(
              ids( model.incidences( model.corner( cube.corners[7] ) ) ),
              ( std::vector< uuid >{
                cube.lines[3], cube.lines[7], cube.lines[11] } ) );
            const auto& face = model.surface( cube.surfaces[2] ); // 0 1 5 4
            EXPECT_EQ( ids( model.boundaries( face ) ),
                       ( std::vector< uuid >{ cube.lines[0],
                                              cube.lines[9],
                                              cube.lines[2],
                                              cube.lines[8] } ) );
            const auto& block = model.block( cube.block );
            EXPECT_EQ( ids( model.boundaries( block ) ), cube.surfaces );
            EXPECT_EQ( ids( model.incidences( face ) ),
                       ( std::vector< uuid >{ cube.block } ) );
            EXPECT_EQ( ids( model.model_boundary_items(
                         model.model_boundary( cube.boundary ) ) ),
                       cube.surfaces );
            EXPECT_TRUE(
              model.is_model_boundary_item( cube.surfaces[3], cube.boundary ) );
            EXPECT_TRUE( model.internal_lines( face ).empty() );
            EXPECT_EQ( model.nb_embedding_blocks( face ), 0u );
            EXPECT_TRUE( model.is_boundary( cube.lines[0], cube.surfaces[2] ) );

            EXPECT_EQ( model.nb_unique_vertices(), 8u );
            // Unique vertex i stands for cube corner i, so one index serves both as the vertex
            // queried and as the corner expected.
            for ( index_t corner = 0; corner < 8; corner++ )
            {
                EXPECT_EQ( model.component_mesh_vertices( corner ),
                           expected_cube_copies( cube, corner ) );
            }
            // The face lists corners 0 1 5 4, so its local vertex 2 is corner 5.
            EXPECT_EQ( model.unique_vertex( { face.component_id(), 2 } ), 5u );
            EXPECT_EQ( model.surface( cube.surfaces[0] ).mesh().nb_polygons(),
                       2u );
            EXPECT_EQ( block.mesh().nb_polyhedra(), 6u );
            EXPECT_EQ( block.mesh_type(), block.mesh().impl_name() );
            EXPECT_EQ( line.component_id().string(),
                       "Line " + line.id().string() );

            // A new uuid belongs to no component, so the lookup throws. The cast to void discards
            // the returned reference, as only the exception matters.
            EXPECT_THROW( static_cast< void >( model.corner( uuid{} ) ),
                          std::out_of_range );
            // This uuid exists in the model but names a line: lookups are separate for each
            // component type. has_block below answers false for a wrong type instead of throwing.
            EXPECT_THROW( static_cast< void >( model.surface( cube.lines[0] ) ),
                          std::out_of_range );
            EXPECT_FALSE( model.has_block( cube.surfaces[0] ) );

            const auto box = model.bounding_box();
            EXPECT_EQ( box.min(), ( Point< 3 >{ { 0, 0, 0 } } ) );
            EXPECT_EQ( box.max(), ( Point< 3 >{ { 1, 1, 1 } } ) );
            // The line ends at two different corners, 0 and 2, so it is not closed.
            EXPECT_FALSE( model.is_closed( line ) );
        }

        TEST( BRep, RemovingComponentsKeepsTheRestInOrder )
        {
            auto cube = fixtures::cube_brep();
            auto& model = cube.model;
            BRepBuilder builder{ model };
            builder.remove_line( model.line( cube.lines[4] ) );
            // The fixture's list is independent of the model and still holds the removed uuid.
            // Erasing it from a copy gives the expected remainder, in unchanged order.
            auto lines = cube.lines;
            lines.erase( lines.begin() + 4 );
            EXPECT_EQ( ids( model.lines() ), lines );
            EXPECT_EQ(
              ids( model.incidences( model.corner( cube.corners[0] ) ) ),
              ( std::vector< uuid >{ cube.lines[0], cube.lines[8] } ) );
            EXPECT_EQ(
              model.component_mesh_vertices( 2, ComponentType{ "Line" } )
                .size(),
              2u );
            builder.remove_block( model.block( cube.block ) );
            EXPECT_EQ( model.nb_blocks(), 0u );
            // The surface outlives the block it bounded, but no longer lists it as an incidence.
            EXPECT_TRUE(
              model.incidences( model.surface( cube.surfaces[0] ) ).empty() );

            // A component of another model is refused.
            const auto other = fixtures::cube_brep();
            EXPECT_THROW(
              builder.remove_corner( other.model.corner( other.corners[0] ) ),
              KernovaException );
        }

        TEST( BRep, ReplacingMeshes )
        {
            auto cube = fixtures::cube_brep();
            auto& model = cube.model;
            BRepBuilder builder{ model };
            // This reference stays in use through both mesh changes below: the surface component
            // remains in place and only the mesh it holds is exchanged.
            const auto& surface = model.surface( cube.surfaces[0] );
            const auto mesh_id = surface.mesh().id();

            // Replace only: the ties stay.
            builder.set_surface_mesh( surface.id(), surface.mesh().clone() );
            EXPECT_EQ( model.unique_vertex( { surface.component_id(), 3 } ),
                       1u );
            // The mesh installed was a clone, and a clone keeps its source's identifier, so the id
            // recorded before the replacement still matches.
            EXPECT_EQ( surface.mesh().id(), mesh_id );

            // Update: the ties go.
            builder.update_surface_mesh( surface, surface.mesh().clone() );
            EXPECT_EQ( model.unique_vertex( { surface.component_id(), 3 } ),
                       NO_ID );
            // Corner 1 had eight tied mesh vertices. The update released those of this surface,
            // which held one of them, so seven remain.
            EXPECT_EQ( model.component_mesh_vertices( 1 ).size(), 7u );
            EXPECT_THROW( builder.update_surface_mesh( surface, nullptr ),
                          KernovaException );

            // Write access through the builder's key.
            auto& modifiable =
              model.modifiable_corner( cube.corners[0], builder.key() );
            auto corner_builder =
              builder.corner_mesh_builder( cube.corners[0] );
            corner_builder->set_point( 0, Point< 3 >{ { -1, 0, 0 } } );
            EXPECT_EQ( modifiable.get_modifiable_mesh().point( 0 ),
                       ( Point< 3 >{ { -1, 0, 0 } } ) );
            builder.set_corner_name( cube.corners[0], "origin" );
            EXPECT_EQ( model.corner( cube.corners[0] ).name(), "origin" );
        }

        TEST( BRep, CreatingWithAUsedUuidIsRefused )
        {
            auto cube = fixtures::cube_brep();
            BRepBuilder builder{ cube.model };
            const auto nb_boundaries = cube.model.nb_model_boundaries();
            // Runs a creation that must fail and checks the whole message, including the type name
            // and the block's uuid. A creation that succeeds is reported by ADD_FAILURE, since no
            // exception would otherwise reveal it. An exception of another type is not caught
            // here.
            const auto expect_refused =
              [&]( const auto& create, std::string_view type )
            {
                try
                {
                    create();
                    ADD_FAILURE() << type << " created with a used uuid";
                }
                catch ( const KernovaException& exception )
                {
                    EXPECT_EQ( std::string{ exception.what() },
                               "[ModelBuilder] Cannot add a " +
                                 std::string{ type } + " with uuid " +
                                 cube.block.string() +
                                 ": a component of the model already has "
                                 "it" );
                }
            };
            // The used uuid belongs to a block while the attempts create a corner and a model
            // boundary, so uuids must be unique across component types, not just within one.
            expect_refused(
              [&]
              {
                  builder.create_component< Corner< 3 > >(
                    PointSet< 3 >::create(), cube.block );
              },
              "Corner" );
            expect_refused( [&]
                            { builder.create_model_boundary( cube.block ); },
                            "ModelBoundary" );
            // A refused creation must leave nothing behind, so both counts are as they were before
            // the attempts.
            EXPECT_EQ( cube.model.nb_corners(), 8u );
            EXPECT_EQ( cube.model.nb_model_boundaries(), nb_boundaries );

            // The counterpart of the refusals: an unused uuid is accepted, returned unchanged and
            // registered in the model.
            const auto id = uuid{};
            EXPECT_EQ( builder.create_model_boundary( id ), id );
            EXPECT_TRUE( cube.model.has_model_boundary( id ) );
        }

        TEST( BRep, CloneCopyAndMove )
        {
            auto cube = fixtures::cube_brep();
            BRepBuilder{ cube.model }.set_surface_name( cube.surfaces[1],
                                                        "top" );
            // Taken after the surface is named, so the name has to come through. A clone keeps
            // identifiers, which is why the fixture's uuids can query it directly below.
            const auto clone = cube.model.clone();
            EXPECT_EQ( clone.id(), cube.model.id() );
            EXPECT_EQ( ids( clone.lines() ), cube.lines );
            EXPECT_EQ( clone.surface( cube.surfaces[1] ).name(), "top" );
            EXPECT_EQ( clone.component_mesh_vertices( 3 ),
                       cube.model.component_mesh_vertices( 3 ) );
            EXPECT_EQ(
              ids( clone.boundaries( clone.line( cube.lines[5] ) ) ),
              ( std::vector< uuid >{ cube.corners[1], cube.corners[3] } ) );
            // Equal identifiers do not mean shared storage: the two blocks hold distinct mesh
            // objects.
            EXPECT_NE( &clone.block( cube.block ).mesh(),
                       &cube.model.block( cube.block ).mesh() );

            BRep copy;
            BRepBuilder builder{ copy };
            // Unlike clone(), copy() gives components new uuids. The returned mapping, split by
            // component type, leads from a source uuid to its copy through in2out, and the checks
            // below need it to find anything in the new model.
            const auto mapping = builder.copy( cube.model );
            const auto& corners = mapping.mapping( ComponentType{ "Corner" } );
            EXPECT_EQ( corners.size(), 8u );
            EXPECT_EQ( mapping.mapping( ComponentType{ "Line" } ).size(), 12u );
            EXPECT_EQ(
              mapping.mapping( ComponentType{ "ModelBoundary" } ).size(), 1u );
            const auto& new_line =
              copy.line( mapping.mapping( ComponentType{ "Line" } )
                           .in2out( cube.lines[5] ) );
            EXPECT_NE( new_line.id(), cube.lines[5] );
            EXPECT_EQ(
              ids( copy.boundaries( new_line ) ),
              ( std::vector< uuid >{ corners.in2out( cube.corners[1] ),
                                     corners.in2out( cube.corners[3] ) } ) );
            EXPECT_EQ( copy
                         .surface( mapping.mapping( ComponentType{ "Surface" } )
                                     .in2out( cube.surfaces[1] ) )
                         .name(),
                       "top" );
            EXPECT_EQ( copy.nb_unique_vertices(), 8u );
            EXPECT_EQ( copy.unique_vertex( { new_line.component_id(), 1 } ),
                       3u );
            EXPECT_EQ( new_line.mesh().nb_edges(), 1u );
            EXPECT_NE( new_line.mesh().id(),
                       cube.model.line( cube.lines[5] ).mesh().id() );
            // An identifier of the wrong side is refused.
            EXPECT_THROW(
              static_cast< void >( corners.in2out( new_line.id() ) ),
              std::out_of_range );

            BRep skeleton;
            BRepBuilder skeleton_builder{ skeleton };
            // Copies in two steps, without mesh contents or unique vertices. The components come
            // first because their mapping is what copy_relationships uses to translate the uuids
            // of the source.
            const auto skeleton_mapping =
              skeleton_builder.copy_components( cube.model );
            skeleton_builder.copy_relationships( skeleton_mapping, cube.model );
            const auto& new_block = skeleton.block(
              skeleton_mapping.mapping( ComponentType{ "Block" } )
                .in2out( cube.block ) );
            EXPECT_EQ( new_block.mesh().nb_vertices(), 0u );
            EXPECT_EQ( new_block.mesh_type(),
                       cube.model.block( cube.block ).mesh_type() );
            EXPECT_EQ( skeleton.boundaries( new_block ).size(), 6u );
            EXPECT_EQ( skeleton.nb_unique_vertices(), 0u );
            // An empty mapping has no entry for the source's components, so the first translation
            // throws.
            EXPECT_THROW( skeleton_builder.copy_relationships( {}, cube.model ),
                          std::out_of_range );

            // Kept for last because it empties cube.model, which the checks above still read.
            // Reading the source afterwards is intended: a moved-from model counts no lines and no
            // unique vertices.
            BRep moved{ std::move( cube.model ) };
            EXPECT_EQ( moved.nb_lines(), 12u );
            EXPECT_EQ( cube.model.nb_lines(), 0u );
            EXPECT_EQ( cube.model.nb_unique_vertices(), 0u );
        }

        TEST( BRep, ConcurrentCornerMeshesAndTies )
        {
            KernovaModelLibrary::initialize();
            BRep model;
            BRepBuilder builder{ model };
            std::vector< uuid > corners;
            // Corners and unique vertices are all created before a thread starts, so the threads
            // fill in existing entries and do not add components.
            for ( index_t c = 0; c < 16; c++ )
            {
                corners.push_back( builder.add_corner() );
            }
            builder.create_unique_vertices( 16 );
            std::vector< std::thread > threads;
            for ( index_t c = 0; c < 16; c++ )
            {
                // The index is captured by value because the loop changes c while earlier threads
                // may still be running. The rest is captured by reference, which holds because the
                // threads are joined before those objects go out of scope.
                threads.emplace_back(
                  [&, c]
                  {
                      // The threads share one builder, but each works on its own corner and its
                      // own unique vertex. The point is created before the tie, so vertex 0 exists
                      // when it is tied: thread 5 places (5, 0, 0) and ties it to unique vertex 5.
                      builder.corner_mesh_builder( corners[c] )
                        ->create_point( Point< 3 >{ { 1. * c, 0, 0 } } );
                      builder.set_unique_vertex(
                        { model.corner( corners[c] ).component_id(), 0 }, c );
                  } );
            }
            // All threads must finish before the results are read, and a std::thread destroyed
            // while still joinable would end the program.
            for ( auto& thread : threads )
            {
                thread.join();
            }
            for ( index_t c = 0; c < 16; c++ )
            {
                EXPECT_EQ( model.corner( corners[c] ).mesh().point( 0 ),
                           ( Point< 3 >{ { 1. * c, 0, 0 } } ) );
                EXPECT_EQ( model.component_mesh_vertices( c ).size(), 1u );
            }
        }

        TEST( Section, SquareComponentsRelationsAndUniqueVertices )
        {
            const auto square = fixtures::square_section();
            const auto& model = square.model;
            EXPECT_EQ( model.nb_corners(), 4u );
            EXPECT_EQ( model.nb_lines(), 4u );
            EXPECT_EQ( model.nb_surfaces(), 1u );
            const auto& surface = model.surface( square.surface );
            EXPECT_EQ( ids( model.boundaries( surface ) ), square.lines );
            EXPECT_EQ( ids( model.incidences( model.line( square.lines[1] ) ) ),
                       ( std::vector< uuid >{ square.surface } ) );
            EXPECT_EQ( ids( model.model_boundary_items(
                         model.model_boundary( square.boundary ) ) ),
                       square.lines );
            // Four of these are the square's corners. The fifth, index 4, belongs to the surface's
            // mesh alone, so the next check expects a single entry for it.
            EXPECT_EQ( model.nb_unique_vertices(), 5u );
            EXPECT_EQ( model.component_mesh_vertices( 4 ),
                       ( std::vector< ComponentMeshVertex >{
                         { surface.component_id(), 4 } } ) );
            // A corner of the square has its own vertex, one in each of two lines and one in the
            // surface: 1 + 2 + 1 = 4.
            EXPECT_EQ( model.component_mesh_vertices( 1 ).size(), 4u );
            const auto clone = model.clone();
            EXPECT_EQ( ids( clone.lines() ), square.lines );
            EXPECT_EQ( clone.unique_vertex( { surface.component_id(), 2 } ),
                       2u );
        }
    } // namespace
} // namespace quarn
