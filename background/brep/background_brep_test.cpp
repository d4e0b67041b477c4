/*
 * Tests a background model through its whole life: conversion from a plain model, edits through a
 * builder and an editor, then release or cloning back to a plain model. Unique vertices are the
 * common reference throughout, because a block may renumber its own vertices while the ties to
 * unique vertices have to survive. Conversion takes the model by move, so values to be compared
 * later are recorded beforehand. Edits leave replaced tetrahedra in the mesh as inactive ones, and
 * the editor has to clean them away before a release is accepted.
 */
#include <background/brep/testing/background_brep_fixtures.h>
#include <background/solid/background_solid_builder.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/core/kernova_polyhedral_solid.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/model/testing/model_fixtures.h>
#include <string>
#include <vector>

namespace
{
    using quarn::BRep;
    using quarn::BRepBuilder;
    using quarn::index_t;
    using quarn::MeshVertex;
    using quarn::NO_ID;
    using quarn::uuid;
    using quarn::internal::BackgroundBRep;
    using quarn::internal::BackgroundBRepBuilder;
    using quarn::internal::BackgroundBRepModifier;
    using quarn::internal::BackgroundSolid;
    using quarn::test::BackgroundBRepFixture;
    using quarn::test::cube_blocks_brep;
    using quarn::test::cube_vertex;

    using Ties = std::vector< std::vector< index_t > >;

    /// Per block in block order, the unique vertex of each vertex.
    Ties block_ties( const BRep& model )
    {
        // The position in an inner list is the block's vertex index, so comparing two results
        // checks block order, vertex counts and vertex numbering along with the ties.
        Ties ties;
        for ( const auto& block : model.blocks() )
        {
            // This reference is used only until the next emplace_back, which may move the inner
            // lists.
            auto& vertices = ties.emplace_back();
            for ( index_t v = 0; v < block.get_mesh().nb_vertices(); v++ )
            {
                vertices.push_back(
                  model.unique_vertex( { block.component_id(), v } ) );
            }
        }
        return ties;
    }

    // True when at least one of the four named attributes is still present on the vertices,
    // tetrahedra, edges or facets of the mesh. Used to check that a model handed back carries none
    // of them.
    bool has_brep_macro_attribute( const quarn::SolidMesh< 3 >& mesh )
    {
        for ( const auto* name : { "init_vertex_id", "init_edge_id",
                                   "init_facet_id", "quarn_macro_block_id" } )
        {
            // The enabled tests stand on the left of each && so that edges() and facets() are not
            // called on a mesh that has none.
            if ( mesh.vertex_attribute_manager().attribute_exists( name ) ||
                 mesh.polyhedron_attribute_manager().attribute_exists( name ) ||
                 ( mesh.are_edges_enabled() &&
                   mesh.edges().edge_attribute_manager().attribute_exists(
                     name ) ) ||
                 ( mesh.are_facets_enabled() &&
                   mesh.facets().facet_attribute_manager().attribute_exists(
                     name ) ) )
            {
                return true;
            }
        }
        return false;
    }

    // Runs the action and returns the text of the KernovaException it throws. An action that ends
    // normally gives "no exception", so a missing refusal shows up as a plain string mismatch.
    // Exceptions of other types pass through to the test framework.
    std::string brep_message_of( const std::function< void() >& action )
    {
        try
        {
            action();
        }
        catch ( const quarn::KernovaException& error )
        {
            return error.what();
        }
        return "no exception";
    }

    // The ties are compared by vertex index, so for a model without edits neither conversion nor
    // release may reorder, add or drop a block vertex.
    TEST( BackgroundBRep, ConversionAndReleaseKeepTheVertexTies )
    {
        std::vector< BRep > models;
        models.push_back( quarn::fixtures::cube_brep().model );
        models.push_back( quarn::fixtures::two_pyramids_brep().model );
        models.push_back( cube_blocks_brep( 2, 2 ) );
        for ( auto& model : models )
        {
            // Both values must be read here, since the model is moved into the background model
            // just below.
            const auto ties = block_ties( model );
            const auto nb_unique = model.nb_unique_vertices();
            BackgroundBRep brep{ std::move( model ) };
            EXPECT_EQ( block_ties( brep ), ties );
            for ( const auto& block : brep.blocks() )
            {
                // The mesh implementation changes on the way in and again on the way out:
                // BackgroundSolid while the model is held, KernovaTetrahedralSolid after release.
                EXPECT_EQ( block.get_mesh().impl_name(),
                           BackgroundSolid::impl_name_static() );
                EXPECT_NO_THROW( (void) brep.background_solid( block ) );
            }
            auto released = brep.release_brep();
            EXPECT_EQ( block_ties( released ), ties );
            EXPECT_EQ( released.nb_unique_vertices(), nb_unique );
            for ( const auto& block : released.blocks() )
            {
                EXPECT_EQ(
                  block.get_mesh().impl_name(),
                  quarn::KernovaTetrahedralSolid< 3 >::impl_name_static() );
                // The attributes that carry macro information must not leak into the released
                // meshes.
                EXPECT_FALSE( has_brep_macro_attribute( block.get_mesh() ) );
            }
        }
    }

    // With its only block removed, the model has no mesh to convert, yet its surfaces and unique
    // vertices still have to pass through conversion and release.
    TEST( BackgroundBRep, ModelWithoutBlockIsKeptAsItWas )
    {
        auto cube = quarn::fixtures::cube_brep();
        BRepBuilder builder{ cube.model };
        builder.remove_block( cube.model.block( cube.block ) );
        // Counted after the removal, so the comparison covers only what conversion and release do.
        const auto nb_unique = cube.model.nb_unique_vertices();
        BackgroundBRep brep{ std::move( cube.model ) };
        const auto released = brep.release_brep();
        EXPECT_EQ( released.nb_blocks(), 0 );
        // The six faces of the cube stay although the block they bounded is gone.
        EXPECT_EQ( released.nb_surfaces(), 6 );
        EXPECT_EQ( released.nb_unique_vertices(), nb_unique );
        quarn::model_checks::expect_copies_at_one_point( released );
    }

    TEST( BackgroundBRep, RefusesBlocksThatAreNotTetrahedralSolids )
    {
        // The models here are built by hand instead of through blocks_brep, which makes this call
        // itself, so it has to be made before blocks are added.
        quarn::BackgroundBRepLibrary::initialize();
        const auto add_polyhedral_block = []( BRepBuilder& builder )
        {
            // Naming the polyhedral implementation gives a block that is meshed but not with a
            // tetrahedral solid. Its single cell has the shape of a tetrahedron, so the refusal
            // must depend on the mesh type and not on the shape.
            const auto& id = builder.add_block( quarn::MeshImpl{
              quarn::KernovaPolyhedralSolid< 3 >::impl_name_static() } );
            auto mesh = builder.block_mesh_builder( id );
            mesh->create_point( quarn::Point< 3 >{ { 0, 0, 0 } } );
            mesh->create_point( quarn::Point< 3 >{ { 1, 0, 0 } } );
            mesh->create_point( quarn::Point< 3 >{ { 0, 1, 0 } } );
            mesh->create_point( quarn::Point< 3 >{ { 0, 0, 1 } } );
            // Facet i leaves out vertex i: the first one, 1 3 2, lacks vertex 0, and the last one,
            // 0 1 2, lacks vertex 3.
            const std::vector< std::vector< quarn::local_index_t > > facets{
                { 1, 3, 2 }, { 0, 2, 3 }, { 0, 3, 1 }, { 0, 1, 2 }
            };
            mesh->create_polyhedron( std::vector< index_t >{ 0, 1, 2, 3 },
                                     facets );
        };
        // Blocks are tested in order, meshing first.
        BRep unmeshed_first;
        {
            // The inner scope ends the builder before the model it refers to is moved.
            BRepBuilder builder{ unmeshed_first };
            // This block has no mesh content and comes before the polyhedral one, so its message
            // is the one expected although both blocks are unsuitable.
            builder.add_block();
            add_polyhedral_block( builder );
        }
        EXPECT_EQ( brep_message_of( [&] { BackgroundBRep{ std::move( unmeshed_first ) }; } ),
                   "[BackgroundBRep] At least one Block is not meshed" );
        BRep polyhedral;
        {
            BRepBuilder builder{ polyhedral };
            add_polyhedral_block( builder );
        }
        EXPECT_EQ(
          brep_message_of( [&] { BackgroundBRep{ std::move( polyhedral ) }; } ),
          "[BackgroundBRep] At least one Block mesh is not a "
          "TetrahedralSolid3D" );
    }

    // Release and clone_brep treat inactive tetrahedra differently: release refuses the model
    // while there are some, whereas clone_brep leaves them out of the copy and does not touch the
    // source.
    TEST( BackgroundBRep, ReleaseRefusesDeactivatedTetrahedraAndCloneBRepCleans )
    {
        BackgroundBRepFixture fixture{ cube_blocks_brep( 2, 2 ) };
        auto& brep = fixture.brep;
        const auto& block = fixture.block( 1 );
        // An edge of the cut plane x = 1, shared by both blocks.
        const auto& mesh = block.get_mesh();
        // The ends of the edge are found through unique vertices, since each block numbers its
        // vertices in its own way.
        const auto a = quarn::test::block_vertex( brep, block, cube_vertex( 2, 1, 1, 1 ) );
        const auto b = quarn::test::block_vertex( brep, block, cube_vertex( 2, 1, 1, 2 ) );
        const auto edge =
          mesh.polyhedron_facet_edge_from_vertices( { a, b } ).value();
        // The new point is the middle of the edge, between (1, 1, 1) and (1, 1, 2).
        fixture.modifier->split_edge(
          block, edge, quarn::Point< 3 >{ { 1, 1, 1.5 } } );
        // The two lists are indexed by block order: all stored tetrahedra, and those still active
        // after the split.
        std::vector< index_t > nb_tetrahedra;
        std::vector< index_t > nb_active;
        for ( const auto& each : brep.blocks() )
        {
            nb_tetrahedra.push_back( each.get_mesh().nb_polyhedra() );
            index_t active{ 0 };
            for ( index_t t = 0; t < each.get_mesh().nb_polyhedra(); t++ )
            {
                // The bool adds 0 or 1, so this counts the active tetrahedra.
                active += fixture.modifier->is_tetrahedron_active( each, t );
            }
            nb_active.push_back( active );
            // Strictly fewer in both blocks, although the split was asked of one only: the edge is
            // shared, so each side must have replaced tetrahedra. Without this check the
            // comparisons below could pass with nothing inactive.
            EXPECT_LT( active, nb_tetrahedra.back() );
        }

        const auto copy = brep.clone_brep();
        index_t b_index{ 0 };
        for ( const auto& each : copy.blocks() )
        {
            // The copy holds exactly the active tetrahedra, without the attribute that marks them.
            EXPECT_EQ( each.get_mesh().nb_polyhedra(), nb_active[b_index] );
            EXPECT_FALSE( each.get_mesh().polyhedron_attribute_manager()
                            .attribute_exists( "quarn_active" ) );
            EXPECT_FALSE( has_brep_macro_attribute( each.get_mesh() ) );
            b_index++;
        }
        quarn::model_checks::expect_copies_at_one_point( copy );
        b_index = 0;
        // The source still stores its inactive tetrahedra, so cloning did not clean it in passing.
        for ( const auto& each : brep.blocks() )
        {
            EXPECT_EQ( each.get_mesh().nb_polyhedra(), nb_tetrahedra[b_index++] );
        }
        quarn::test::expect_sound( brep, *fixture.modifier );

        // Refused with the editor alive and after it was destroyed without
        // cleaning: its replaced tetrahedra overlap their replacements.
        for ( const bool editor_alive : { true, false } )
        {
            if ( !editor_alive )
            {
                // With the editor gone, the refusal can rest only on what the model itself still
                // holds.
                fixture.modifier.reset();
            }
            const auto message =
              brep_message_of( [&] { (void) brep.release_brep(); } );
            EXPECT_NE( message.find( "[BackgroundBRep::release_brep]" ),
                       std::string::npos )
              << editor_alive;
            // Both blocks hold inactive tetrahedra, so the message may name either one.
            EXPECT_TRUE( message.find( fixture.block( 0 ).id().string() ) !=
                           std::string::npos ||
                         message.find( block.id().string() ) !=
                           std::string::npos )
              << message;
            // A refused release must leave the blocks in place, because the second round of this
            // loop and the new editor below go on using the same model.
            EXPECT_EQ( brep.nb_blocks(), 2 );
        }

        // A later editor finds what the first one left and cleans it.
        fixture.modifier.emplace( brep, fixture.builder );
        // After cleaning, the stored count of each block has to drop to the active count recorded
        // before the first refusal.
        fixture.modifier->clean();
        b_index = 0;
        for ( const auto& each : brep.blocks() )
        {
            EXPECT_EQ( each.get_mesh().nb_polyhedra(), nb_active[b_index++] );
        }
        // The fixture destroys the new editor first and then releases the model, which is accepted
        // now that it was cleaned.
        const auto released = fixture.release();
        quarn::model_checks::expect_copies_at_one_point( released );
        for ( const auto& each : released.blocks() )
        {
            for ( index_t v = 0; v < each.get_mesh().nb_vertices(); v++ )
            {
                // Cleaning may renumber vertices, so each remaining one is checked to still have
                // its unique vertex.
                EXPECT_NE( released.unique_vertex( { each.component_id(), v } ),
                           NO_ID );
            }
        }
    }

    // Release drops block vertices that no tetrahedron uses. The ties must follow: the dropped
    // vertex leaves its unique vertex, and the vertices after it keep theirs under a lower index.
    TEST( BackgroundBRep, ReleaseUntiesTheVerticesItDrops )
    {
        BackgroundBRep brep{ cube_blocks_brep( 2, 2 ) };
        BackgroundBRepBuilder builder{ brep };
        const auto& block = *brep.blocks().begin();
        // Serves both as the old vertex count and as the index of the first vertex created below.
        const auto n = block.get_mesh().nb_vertices();
        const auto loose = builder.create_unique_vertex();
        const auto used = builder.create_unique_vertex();
        {
            // Vertex n is used by no tetrahedron, vertex n + 1 is.
            const auto solid = builder.background_solid_builder( block.id() );
            solid->create_point( quarn::Point< 3 >{ { 5, 5, 5 } } );
            solid->create_point( quarn::Point< 3 >{ { 6, 5, 5 } } );
            // Of the two new points only n + 1 gets a tetrahedron, which puts the unused vertex
            // before a used one and forces a shift.
            solid->create_tetrahedron( { n + 1, 0, 1, 2 } );
        }
        // Both new vertices are tied, so release has one tie to remove and one to move.
        builder.set_unique_vertex( { block.component_id(), n }, loose );
        builder.set_unique_vertex( { block.component_id(), n + 1 }, used );
        auto expected = block_ties( brep );
        // Vertices 0 to n - 1 keep their place and the old vertex n + 1 becomes n, so erasing
        // entry n gives the expected list.
        expected.front().erase( expected.front().begin() + n );
        const auto released = brep.release_brep();
        // Of the n + 2 vertices only one goes.
        EXPECT_EQ( released.blocks().begin()->get_mesh().nb_vertices(), n + 1 );
        // The unique vertex has lost its one mesh vertex.
        EXPECT_TRUE( released.component_mesh_vertices( loose ).empty() );
        EXPECT_EQ( block_ties( released ), expected );
        quarn::model_checks::expect_copies_at_one_point( released );
    }

    // Information added through a unique vertex is stored on its copies in the blocks, while
    // information added through one block's solid stays in that block. The queries have to tell
    // the two cases apart.
    TEST( BackgroundBRep, MacroVertexInformationOfSharedVertices )
    {
        BackgroundBRepFixture fixture{ cube_blocks_brep( 2, 2 ) };
        auto& brep = fixture.brep;
        auto& builder = fixture.builder;
        const auto& lower = fixture.block( 0 );
        const auto& upper = fixture.block( 1 );
        // This vertex lies on the cut plane x = 1, so both blocks have a copy of it.
        const auto center = cube_vertex( 2, 1, 1, 1 );
        // Gives the vertex in the lower block, then in the upper one, with NO_ID for a block that
        // has no copy.
        const auto copies = [&]( index_t unique_vertex )
        {
            return std::array< index_t, 2 >{
                quarn::test::block_vertex( brep, lower, unique_vertex ),
                quarn::test::block_vertex( brep, upper, unique_vertex )
            };
        };
        // No component of the model has this id; the test only needs it to differ from the other
        // ids.
        const uuid corner;
        builder.add_macro_vertex_info( corner, 5, center );
        // The same pair is added twice on purpose and must be kept once, as the expected list
        // shows.
        builder.add_macro_vertex_info( corner, 5, center );
        builder.add_macro_vertex_info( corner, 6, center );
        const std::vector< MeshVertex > expected{ { corner, 5 },
                                                  { corner, 6 } };
        EXPECT_EQ( brep.component_vertices( lower, copies( center )[0] ),
                   expected );
        EXPECT_EQ( brep.component_vertices( upper, copies( center )[1] ),
                   expected );
        EXPECT_TRUE( brep.is_vertex_part_of_component_vertices( center, corner ) );
        EXPECT_FALSE( brep.is_vertex_part_of_component_vertices( center, uuid{} ) );

        // Only the second block carries the line.
        const uuid line;
        // Written straight to the solid of the upper block, which bypasses the copy in the lower
        // one.
        builder.background_solid_builder( upper.id() )
          ->add_macro_vertex_info( line, 0, copies( center )[1] );
        EXPECT_FALSE( brep.is_vertex_part_of_component_vertices(
          lower, copies( center )[0], line ) );
        EXPECT_TRUE( brep.is_vertex_part_of_component_vertices(
          upper, copies( center )[1], line ) );
        // Asked by unique vertex, the answer is true as soon as one copy carries the id.
        EXPECT_TRUE( brep.is_vertex_part_of_component_vertices( center, line ) );

        // A unique vertex without block vertex.
        const auto loose = builder.create_unique_vertex();
        // There is no copy to write to, so the call must be harmless and the query below stays
        // false.
        builder.add_macro_vertex_info( corner, 9, loose );
        EXPECT_FALSE( brep.is_vertex_part_of_component_vertices( loose, corner ) );

        // Merging a shared vertex into another.
        const auto merged = cube_vertex( 2, 1, 0, 1 );
        const uuid surface;
        builder.add_macro_vertex_info( surface, 7, merged );
        // The first entry is the vertex that stays and the list holds those merged into it, so the
        // information of merged has to arrive on center, in each block that has copies of both.
        builder.update_vertex( { center, { merged } } );
        for ( const auto& [block, vertex] :
              { std::pair{ &lower, copies( center )[0] },
                std::pair{ &upper, copies( center )[1] } } )
        {
            EXPECT_TRUE( brep.is_vertex_part_of_component_vertices(
              *block, vertex, surface ) );
        }
        // Vertices of distinct blocks only: nothing merged.
        const auto lower_only = cube_vertex( 2, 0, 0, 0 );
        const auto upper_only = cube_vertex( 2, 2, 2, 2 );
        // Gives the source something to pass on, so that an unwanted transfer would be seen.
        builder.add_macro_vertex_info( surface, 8, upper_only );
        builder.update_vertex( { lower_only, { upper_only } } );
        // Only the lower copy is looked at, because lower_only has no vertex in the upper block.
        EXPECT_TRUE(
          brep.component_vertices( lower, copies( lower_only )[0] ).empty() );
    }

    // Each of the four kinds of update carries one edge mapping. The information of the old edge
    // must appear on the new edge of that mapping, which shows that the record was forwarded to
    // the block's solid.
    TEST( BackgroundBRep, UpdateInformationForwardsEveryBlockRecord )
    {
        using Solid = quarn::TetrahedralSolidModifier;
        using Model = quarn::BRepGeometricModifier;
        BackgroundBRepFixture fixture{ cube_blocks_brep( 2, 2 ) };
        auto& brep = fixture.brep;
        const auto& block = fixture.block( 1 );
        const auto& solid = brep.background_solid( block );
        // Both unique vertices need a copy in the upper block and an edge between them.
        const auto edge_of = [&]( index_t u0, index_t u1 )
        {
            return solid.edges()
              .edge_from_vertices(
                { quarn::test::block_vertex( brep, block, u0 ),
                  quarn::test::block_vertex( brep, block, u1 ) } )
              .value();
        };
        const auto old_edge = edge_of( cube_vertex( 2, 1, 0, 0 ), cube_vertex( 2, 2, 0, 0 ) );
        const uuid line;
        // Record 3 of the line starts on old_edge alone, so finding it on another edge proves that
        // an update carried it there.
        fixture.builder.background_solid_builder( block.id() )
          ->add_macro_edge_info( line, 3, std::vector< index_t >{ old_edge } );
        // Four more edges running from x = 1 to x = 2, hence inside the upper block. Each kind of
        // update gets its own, so a kind that is not forwarded fails on its own edge.
        const std::vector< index_t > new_edges{
            edge_of( cube_vertex( 2, 1, 1, 0 ), cube_vertex( 2, 2, 1, 0 ) ),
            edge_of( cube_vertex( 2, 1, 2, 0 ), cube_vertex( 2, 2, 2, 0 ) ),
            edge_of( cube_vertex( 2, 1, 0, 1 ), cube_vertex( 2, 2, 0, 1 ) ),
            edge_of( cube_vertex( 2, 1, 0, 2 ), cube_vertex( 2, 2, 0, 2 ) )
        };
        // The new edge comes first and the old one second; swapped, nothing would reach the new
        // edges.
        const quarn::Mapping< index_t > mapping0{ new_edges[0], old_edge };
        const quarn::Mapping< index_t > mapping1{ new_edges[1], old_edge };
        const quarn::Mapping< index_t > mapping2{ new_edges[2], old_edge };
        const quarn::Mapping< index_t > mapping3{ new_edges[3], old_edge };

        Model::BRepCollapsePolygonEdgeInfo collapse;
        Solid::SolidCollapseEdgeInfo collapse_record;
        // Maps vertex 0 onto itself, which leaves the edge mapping as the part that matters here.
        collapse_record.vertex_mapping = { 0, { 0 } };
        collapse_record.edges.push_back( mapping0 );
        // Records are filed by block uuid, with a list for each block, since one edit may change a
        // block several times.
        collapse.blocks[block.id()].push_back( collapse_record );
        fixture.builder.update_information( collapse );

        Model::BRepSplitPolygonEdgeInfo split_edge;
        Solid::SolidSplitEdgeInfo split_edge_record;
        // Of the two sides of a split edge only the start side is filled in.
        split_edge_record.start_side.edges.push_back( mapping1 );
        split_edge.blocks[block.id()].push_back( split_edge_record );
        fixture.builder.update_information( split_edge );

        Model::BRepSplitTetrahedronInfo split_tetrahedron;
        Solid::SolidSplitInfo split_record;
        split_record.edges.push_back( mapping2 );
        split_tetrahedron.blocks[block.id()].push_back( split_record );
        fixture.builder.update_information( split_tetrahedron );

        Model::BRepSplitTriangleInfo split_triangle;
        Solid::SolidSplitFacetInfo split_facet_record;
        split_facet_record.edges.push_back( mapping3 );
        split_triangle.blocks[block.id()].push_back( split_facet_record );
        fixture.builder.update_information( split_triangle );

        // The match is exact: each new edge carries this one record and nothing else.
        const std::vector< quarn::MeshEdge > expected{ { line, 3 } };
        for ( const auto edge : new_edges )
        {
            EXPECT_EQ( solid.component_edges( edge ), expected );
        }
        // Records of other blocks only: nothing there.
        EXPECT_TRUE( brep.background_solid( fixture.block( 0 ) )
                       .component_edges( 0 )
                       .empty() );
        // An update without block records has to be accepted as well; the check is that the call
        // returns.
        fixture.builder.update_information( Model::BRepSplitTetrahedronInfo{} );
    }
} // namespace
