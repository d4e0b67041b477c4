/*
 * Checks the edit rules of a block model on small cubes cut into tetrahedra, by hand-picked
 * verdicts and by comparing overloads that must agree. One group of tests shows that a verdict
 * asked in one block also depends on the other blocks holding the element. Another runs over the
 * edges of whole meshes and compares each rule with its variant fed by data read beforehand, a
 * vertex star or the block edges of an edge. Such data hold only for the element and mesh state
 * they were read from, so data of another element, or read before a collapse, must raise. Rules
 * are asked through an object pairing the model with its modifier, while fixtures edit the model
 * directly through the builder or modifier.
 */
#include <array>
#include <background/brep/background_brep_edit_rules.h>
#include <background/brep/background_brep_internal_distance_optimizer.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <background/solid/background_solid_builder.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <optional>
#include <stdexcept>

namespace
{
    using quarn::index_t;
    using quarn::Point;
    using quarn::uuid;
    using quarn::internal::BackgroundBRepConstraintModifier;
    using quarn::test::cube_vertex;
    using ConstraintsMap = BackgroundBRepConstraintModifier::ConstraintsMap;

    /// The cube of side 2 cut by the plane x = 1 into two blocks.
    struct TwoBlocks : quarn::test::BackgroundBRepFixture
    {
        TwoBlocks()
          : BackgroundBRepFixture{ quarn::test::cube_blocks_brep( 2, 2 ) }
        {
        }

        // The returned object follows the fixture's model: edits made later through the builder or
        // modifier change the verdicts it gives, so a test can take it once at its start.
        quarn::ModifiableObject< quarn::internal::BackgroundBRep > object()
        {
            return { brep, *modifier };
        }

        // Turns grid coordinates into the numbering of block `b`. A point of the cut plane has a
        // copy in each block, so (1, 1, 1) must be looked up once for block 0 and once for block
        // 1, and the two results must not be mixed.
        index_t vertex( index_t b, index_t x, index_t y, index_t z ) const
        {
            return quarn::test::block_vertex(
              brep, block( b ), cube_vertex( 2, x, y, z ) );
        }

        // Both ends are in the numbering of block `b`. The call raises instead of returning when
        // the block has no edge between them.
        quarn::PolyhedronFacetEdge edge( index_t b,
                                         index_t v0,
                                         index_t v1 ) const
        {
            return brep.background_solid( block( b ) )
              .polyhedron_facet_edge_from_vertices( { v0, v1 } )
              .value();
        }
    };

    TEST( BackgroundBRepEditRules, SharedElementsAreJudgedInEveryBlock )
    {
        TwoBlocks cube;
        const auto object = cube.object();
        const ConstraintsMap none;
        const auto& upper = cube.block( 1 );
        // (1, 1, 1) onto (1, 1, 2), both on the cut plane.
        const auto from = cube.vertex( 1, 1, 1, 1 );
        const auto to = cube.vertex( 1, 1, 1, 2 );
        // Reference verdict on the untouched model: it shows that the refusals of the same
        // collapse below come from the added corner.
        EXPECT_TRUE( quarn::internal::is_collapse_vertex_vertex_allowed(
          object, upper, { from, to }, none ) );
        const auto plane_edge = cube.edge( 1, from, to );

        // A corner carried in the lower block only: its refusal is enough.
        cube.builder.background_solid_builder( cube.block( 0 ).id() )
          ->add_macro_vertex_info( uuid{}, 0, cube.vertex( 0, 1, 1, 1 ) );
        // The question is still asked in the upper block, whose own data did not change; the
        // refusal can only come from following the unique vertices to the lower block.
        EXPECT_FALSE( quarn::internal::is_collapse_vertex_vertex_allowed(
          object, upper, { from, to }, none ) );
        // The same collapse asked from the other side, hence with the lower block's own vertex
        // numbers.
        EXPECT_FALSE( quarn::internal::is_collapse_vertex_vertex_allowed(
          object, cube.block( 0 ),
          { cube.vertex( 0, 1, 1, 1 ), cube.vertex( 0, 1, 1, 2 ) }, none ) );

        // A vertex of the upper block only, against an edge of both.
        const auto inner = cube.vertex( 1, 2, 1, 1 );
        // `inner` lies at x = 2, so the lower block holds both ends of the edge but no copy of the
        // vertex.
        EXPECT_FALSE( quarn::internal::is_collapse_edge_vertex_allowed(
          object, upper, plane_edge, inner, none ) );
        // For the same reason the apex is on no tetrahedron around the edge in the lower block.
        EXPECT_FALSE( quarn::internal::is_swap_edge_allowed(
          object, upper, plane_edge, inner, none ) );
        // The same edge with an edge of the upper block only.
        const auto upper_edge = cube.edge( 1, from, inner );
        EXPECT_FALSE( quarn::internal::is_collapse_edge_edge_allowed(
          object, upper, plane_edge, upper_edge ) );

        // A facet of the cut plane is on the border of each block.
        const auto facet = upper_edge.polyhedron_facet;
        const auto& solid = cube.brep.background_solid( upper );
        for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
        {
            const quarn::PolyhedronFacet each{ facet.polyhedron_id, f };
            // Only border facets have a verdict known in advance; those inside the block are
            // passed over.
            if ( solid.is_polyhedron_facet_on_border( each ) )
            {
                EXPECT_FALSE( quarn::internal::is_swap_facet_allowed(
                  object, upper, each, none ) );
            }
        }
    }

    TEST( BackgroundBRepEditRules, VertexStarsGiveTheSameVerdicts )
    {
        // Two blocks (inner vertices in the thicker one only) and one
        // block; a corner makes some collapses refused.
        for ( const index_t nb_blocks : { 2, 1 } )
        {
            SCOPED_TRACE( nb_blocks );
            quarn::test::BackgroundBRepFixture cube{
                quarn::test::cube_blocks_brep( 3, nb_blocks )
            };
            // The corner is added before any star is read, so both variants judge the same model.
            cube.builder.background_solid_builder( cube.block( 0 ).id() )
              ->add_macro_vertex_info( uuid{}, 0, 0 );
            const quarn::ModifiableObject< quarn::internal::BackgroundBRep >
              object{ cube.brep, *cube.modifier };
            const ConstraintsMap none;
            // These counters prove at the end that the loops met refused collapses and inner
            // vertices, since comparing equal verdicts alone would also pass on trivial cases.
            index_t nb_refused{ 0 };
            index_t nb_inner{ 0 };
            for ( const auto& block : cube.brep.blocks() )
            {
                const auto& solid = cube.brep.background_solid( block );
                for ( index_t v = 0; v < solid.nb_vertices(); v++ )
                {
                    // One star serves all the collapses from `v`; this is valid because nothing in
                    // the loop edits the mesh.
                    const quarn::SolidVertexStar star{ solid, v };
                    // Counted outside the loop over neighbours, so each vertex counts once
                    // whatever its number of edges.
                    nb_inner += star.is_on_border ? 0 : 1;
                    for ( const auto w : solid.vertices_around_vertex( v ) )
                    {
                        const auto allowed =
                          quarn::internal::is_collapse_vertex_vertex_allowed(
                            object, block, { v, w }, none );
                        EXPECT_EQ(
                          quarn::internal::is_collapse_vertex_vertex_allowed(
                            object, block, { v, w }, none, star ),
                          allowed );
                        // Compared on its own as well, because a difference here could be hidden
                        // when another condition already refuses the collapse.
                        EXPECT_EQ( quarn::internal::keeps_border_in_place(
                                     solid, star, solid.point( w ) ),
                                   quarn::internal::keeps_border_in_place(
                                     solid, v, solid.point( w ) ) );
                        nb_refused += allowed ? 0 : 1;
                    }
                }
                // The star of vertex 1 is offered for a collapse from vertex 0, which must raise
                // rather than give a verdict on the wrong star.
                const quarn::SolidVertexStar other{ solid, 1 };
                EXPECT_THROW(
                  static_cast< void >(
                    quarn::internal::is_collapse_vertex_vertex_allowed(
                      object,
                      block,
                      { 0, solid.vertices_around_vertex( 0 ).front() },
                      none,
                      other ) ),
                  quarn::KernovaException );
            }
            EXPECT_GT( nb_refused, 0 );
            // With 3 cells per side, one block has 2 x 2 x 2 = 8 grid vertices off the border.
            // With two blocks, only the one 2 cells thick has any: 1 x 2 x 2 = 4.
            EXPECT_EQ( nb_inner, nb_blocks == 1 ? 8 : 4 );
        }
    }

    TEST( BackgroundBRepEditRules, BlockEdgesReadOnceGiveTheSameVerdicts )
    {
        // Edges inside a block, on the border and on the interface held by
        // both blocks; one edge forbidden in the first block.
        TwoBlocks cube;
        const auto object = cube.object();
        ConstraintsMap constraints;
        // Ends are in the numbering of the first block, the one whose id keys the entry. The
        // second block gets no entry and so has no constraints.
        constraints[cube.block( 0 ).id()].forbidden_edges.add(
          { cube.vertex( 0, 0, 0, 0 ), cube.vertex( 0, 1, 1, 1 ) } );
        index_t nb_allowed{ 0 };
        index_t nb_refused{ 0 };
        // Indexed by the verdict: [0] counts refused removals, [1] allowed ones.
        std::array< index_t, 2 > nb_removals{ 0, 0 };
        for ( const index_t b : { 0, 1 } )
        {
            const auto& block = cube.block( b );
            const auto& solid = cube.brep.background_solid( block );
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                // The six pairs of the four corners, so all edges of the tetrahedron. An edge
                // shared by several tetrahedra comes back once for each, through a different facet
                // edge.
                for ( const auto& [v0, v1] :
                      std::array< std::array< quarn::local_index_t, 2 >, 6 >{
                        { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 },
                          { 2, 3 } } } )
                {
                    const auto ends =
                      std::array< index_t, 2 >{ solid.polyhedron_vertex(
                                                  { t, v0 } ),
                                                solid.polyhedron_vertex(
                                                  { t, v1 } ) };
                    const auto edge =
                      solid.polyhedron_facet_edge_from_vertices( ends, t )
                        .value();
                    SCOPED_TRACE( testing::Message()
                                  << "block " << b << " edge " << ends[0]
                                  << " " << ends[1] );
                    // Built once per edge and shared by all the apices and the removal below, so
                    // later swaps also meet what earlier ones left in the lists.
                    const quarn::internal::SwapEdgeBlockEdges lists{
                        cube.brep, block, edge
                    };
                    // Neighbours of one end include the edge's other end and vertices away from
                    // the edge, which gives unsuitable apices as well as possible ones.
                    for ( const auto apex :
                          solid.vertices_around_vertex( ends[0] ) )
                    {
                        const auto allowed =
                          quarn::internal::is_swap_edge_allowed(
                            object, block, edge, apex, constraints );
                        EXPECT_EQ( quarn::internal::is_swap_edge_allowed(
                                     object, block, edge, apex, constraints,
                                     lists ),
                                   allowed );
                        ( allowed ? nb_allowed : nb_refused )++;
                    }
                    const auto removable =
                      quarn::internal::is_edge_removal_allowed(
                        object, block, edge );
                    EXPECT_EQ( quarn::internal::is_edge_removal_allowed(
                                 object, block, edge, lists ),
                               removable );
                    nb_removals[removable]++;
                    // The lists of the tetrahedron's opposite edge.
                    const auto opposite =
                      quarn::internal::opposite_local_edge( { v0, v1 } );
                    // For corners 0 and 1 this is the edge of corners 2 and 3. It shares no vertex
                    // with the edge the lists were read for, yet lies in the same tetrahedron and
                    // block.
                    const auto other =
                      solid
                        .polyhedron_facet_edge_from_vertices(
                          { solid.polyhedron_vertex( { t, opposite[0] } ),
                            solid.polyhedron_vertex( { t, opposite[1] } ) },
                          t )
                        .value();
                    // `ends[0]` is a corner of a tetrahedron around `other`, so the apex itself is
                    // plausible and the lists are what must be rejected.
                    EXPECT_THROW( static_cast< void >(
                                    quarn::internal::is_swap_edge_allowed(
                                      object, block, other, ends[0],
                                      constraints, lists ) ),
                                  quarn::KernovaException );
                    EXPECT_THROW( static_cast< void >(
                                    quarn::internal::is_edge_removal_allowed(
                                      object, block, other, lists ) ),
                                  quarn::KernovaException );
                }
            }
        }
        EXPECT_GT( nb_allowed, 0 );
        EXPECT_GT( nb_refused, 0 );
        EXPECT_GT( nb_removals[0], 0 );
        EXPECT_GT( nb_removals[1], 0 );
    }

    /// Lists read for an edge, then a collapse re-points the corner of its
    /// tetrahedron: the same facet edge now joins other vertices, and the
    /// rules refuse the old lists for it.
    TEST( BackgroundBRepEditRules, BlockEdgesReadBeforeAnEditAreRefused )
    {
        TwoBlocks cube;
        const auto object = cube.object();
        const ConstraintsMap none;
        const auto& block = cube.block( 1 );
        const auto& solid = cube.brep.background_solid( block );
        const auto from = cube.vertex( 1, 1, 1, 1 );
        const auto to = cube.vertex( 1, 1, 1, 2 );
        // An edge from the vanishing vertex in a tetrahedron without the
        // kept one.
        std::optional< quarn::PolyhedronFacetEdge > kept_edge;
        // Tetrahedra holding both `from` and `to` vanish in the collapse; one holding only `from`
        // survives with that corner replaced.
        for ( const auto& around : solid.polyhedra_around_vertex( from ) )
        {
            const auto t = around.polyhedron_id;
            if ( solid.vertex_in_polyhedron( t, to ) )
            {
                continue;
            }
            // The next corner, wrapping from 3 to 0, is always different from the corner of
            // `from`.
            const auto other = solid.polyhedron_vertex(
              { t, static_cast< quarn::local_index_t >(
                     ( around.vertex_id + 1 ) % 4 ) } );
            kept_edge =
              solid.polyhedron_facet_edge_from_vertices( { from, other }, t );
            break;
        }
        ASSERT_TRUE( kept_edge );
        const auto edge = *kept_edge;
        // Must be read before the collapse, as the test is about lists that outlive the mesh state
        // they describe.
        const quarn::internal::SwapEdgeBlockEdges lists{ cube.brep, block,
                                                         edge };
        // Kept by value, to compare with the vertices the same facet edge joins after the
        // collapse.
        const auto ends = solid.polyhedron_facet_edge_vertices( edge );
        static_cast< void >( cube.modifier->collapse_edge(
          block, cube.edge( 1, from, to ), solid.point( to ) ) );
        // The tetrahedron must still be there, or the rules would be asked about a facet edge that
        // is no longer in the mesh.
        ASSERT_TRUE( cube.modifier->is_tetrahedron_active(
          block, edge.polyhedron_facet.polyhedron_id ) );
        ASSERT_NE( solid.polyhedron_facet_edge_vertices( edge ), ends );
        // Block and facet edge are still those the lists were read for, so only the remembered end
        // vertices reveal that the lists are stale.
        EXPECT_THROW( static_cast< void >( quarn::internal::is_swap_edge_allowed(
                        object, block, edge, to, none, lists ) ),
                      quarn::KernovaException );
        EXPECT_THROW( static_cast< void >(
                        quarn::internal::is_edge_removal_allowed(
                          object, block, edge, lists ) ),
                      quarn::KernovaException );
    }

    TEST( BackgroundBRepEditRules, MovesNeedEveryConstraintsEntry )
    {
        TwoBlocks cube;
        const auto object = cube.object();
        const Point< 3 > target{ { 1, 1, 1.5 } };
        // Used directly as a unique vertex, without going through a block's numbering. It lies on
        // the cut plane, so both blocks have a say.
        const auto shared = cube_vertex( 2, 1, 1, 1 );
        ConstraintsMap constraints;
        // Unlike the collapse and swap rules, the move does not take a missing entry as no
        // constraints.
        EXPECT_THROW( (void) quarn::internal::is_move_point_allowed(
                        object, shared, target, constraints ),
                      std::out_of_range );
        // Indexing the map inserts an empty entry, which is enough for the block to be consulted
        // and to forbid nothing.
        constraints[cube.block( 0 ).id()];
        constraints[cube.block( 1 ).id()];
        EXPECT_TRUE( quarn::internal::is_move_point_allowed(
          object, shared, target, constraints ) );
        // The forbidden point is 1e-7 away from the target, not equal to it, so the refusal shows
        // that positions are compared with a tolerance. One block forbidding it is enough.
        constraints[cube.block( 0 ).id()].forbidden_positions.push_back(
          Point< 3 >{ { 1, 1, 1.5 + 1e-7 } } );
        EXPECT_FALSE( quarn::internal::is_move_point_allowed(
          object, shared, target, constraints ) );
        // At z = 1.6 the point is about 0.1 from the forbidden one, well outside that tolerance.
        EXPECT_TRUE( quarn::internal::is_move_point_allowed(
          object, shared, Point< 3 >{ { 1, 1, 1.6 } }, constraints ) );
        // A new unique vertex is in no block yet, so no entry is looked up and even an empty map
        // does not raise.
        const auto loose = cube.builder.create_unique_vertex();
        EXPECT_TRUE( quarn::internal::is_move_point_allowed(
          object, loose, target, ConstraintsMap{} ) );
    }
} // namespace
