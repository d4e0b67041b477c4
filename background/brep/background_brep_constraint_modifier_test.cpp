/*
 * Checks the constrained edits on small tetrahedral models whose results can be counted by hand.
 * The edit tests attach component edges, facets or a corner to elements about to disappear, run an
 * edit, then compare the returned tetrahedra, the forbidden elements and the component elements
 * with expected values. The flat variants put a vertex exactly on the element to be destroyed,
 * which is what makes an edit hand component elements over; the plain variants check that nothing
 * is forbidden otherwise. The expected indices rely on a block appending new tetrahedra after the
 * existing ones, while replaced ones stay as inactive entries.
 */
#include <algorithm>
#include <background/brep/background_brep_constraint_modifier.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <background/solid/background_solid_builder.h>
#include <gtest/gtest.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::MeshEdge;
    using quarn::MeshPolygon;
    using quarn::Point;
    using quarn::uuid;
    using quarn::internal::BackgroundBRepConstraintModifier;
    using quarn::test::make_solid;
    using quarn::test::solid_brep;
    using BlockTetrahedra = BackgroundBRepConstraintModifier::BlockTetrahedra;

    /// A background model with its editor and a constrained editor.
    struct ConstrainedBRep : quarn::test::BackgroundBRepFixture
    {
        // The constrained editor starts with an empty constraint map, so whatever a test finds
        // forbidden was put there by the test itself or by the edit it ran.
        explicit ConstrainedBRep( quarn::BRep model )
          : BackgroundBRepFixture{ std::move( model ) }
          , constrained{ { brep, *modifier }, builder, {} }
        {
        }

        const quarn::internal::BackgroundSolid& solid( index_t b = 0 ) const
        {
            return brep.background_solid( block( b ) );
        }

        index_t edge( index_t a, index_t b, index_t blk = 0 ) const
        {
            // A pair that is not an edge of the block makes value() throw, so a wrong expectation
            // ends the test instead of reading the components of some other edge.
            return solid( blk ).edges().edge_from_vertices( { a, b } ).value();
        }

        index_t facet( index_t a, index_t b, index_t c, index_t blk = 0 ) const
        {
            const std::array< index_t, 3 > vertices{ a, b, c };
            return solid( blk ).facets().facet_from_vertices( vertices ).value();
        }

        quarn::PolyhedronFacetEdge facet_edge( index_t a,
                                               index_t b,
                                               index_t blk = 0 ) const
        {
            return solid( blk )
              .polyhedron_facet_edge_from_vertices( { a, b } )
              .value();
        }

        std::unique_ptr< quarn::internal::BackgroundSolidBuilder > solid_builder(
          index_t b = 0 )
        {
            return builder.background_solid_builder( block( b ).id() );
        }

        const BackgroundBRepConstraintModifier::Constraints& constraints(
          index_t b = 0 ) const
        {
            // The lookup inserts an empty record when the block has none, so a test may ask
            // whether a list is empty even after an edit that left the map alone.
            return constrained.constraints( block( b ) );
        }

        /// The result lists of the given block, the only one expected.
        std::vector< index_t > only( const BlockTetrahedra& result,
                                     index_t b = 0 ) const
        {
            // This check does not stop the test; at() then throws when the wanted block is
            // missing, so a list from another block cannot be taken for it.
            EXPECT_EQ( result.size(), 1 );
            return result.at( block( b ).id() );
        }

        // As a member of the derived struct it is built after the model, editor and builder of the
        // base and destroyed before them, which it needs since it works on them during its whole
        // life.
        BackgroundBRepConstraintModifier constrained;
    };

    /// The octahedron of the editor tests; with `flat`, ring vertex 2 lies
    /// on the axis edge {0, 1}.
    quarn::BRep octahedron( bool flat )
    {
        // Vertices 0 and 1 are the ends of the axis and 2 to 5 form the ring around it. With
        // vertex 2 at the origin, 0, 1 and 2 are in line, so the tetrahedra {0, 1, 2, 3} and {0,
        // 1, 5, 2} have no volume while the other two keep theirs.
        return solid_brep( make_solid(
          { Point< 3 >{ { 0, 0, -1 } }, Point< 3 >{ { 0, 0, 1 } },
            flat ? Point< 3 >{ { 0, 0, 0 } } : Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { -1, 0, 0 } },
            Point< 3 >{ { 0, -1, 0 } } },
          { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 2 } } ) );
    }

    /// {0, 1, 2, 3} and {1, 2, 3, 4} sharing {1, 2, 3}; with `flat`, vertex 0
    /// lies on that facet.
    quarn::BRep two_tetrahedra( bool flat )
    {
        // The facet {1, 2, 3} lies in the plane x + y + z = 1. The flat position gives 0.25 + 0.25
        // + 0.5 = 1, strictly inside the facet, so the first tetrahedron has no volume and the
        // second is unchanged.
        return solid_brep( make_solid(
          { flat ? Point< 3 >{ { 0.25, 0.25, 0.5 } } : Point< 3 >{ { 0, 0, 0 } },
            Point< 3 >{ { 1, 0, 0 } }, Point< 3 >{ { 0, 1, 0 } },
            Point< 3 >{ { 0, 0, 1 } }, Point< 3 >{ { 1, 1, 1 } } },
          { { 0, 1, 2, 3 }, { 1, 2, 3, 4 } } ) );
    }

    // The range is half open: new_elements( 2, 5 ) gives 2, 3 and 4. An edit that replaces n
    // tetrahedra is thus checked against indices starting at the former count.
    std::vector< index_t > new_elements( index_t first, index_t last )
    {
        std::vector< index_t > elements;
        for ( auto t = first; t < last; t++ )
        {
            elements.push_back( t );
        }
        return elements;
    }

    TEST( BackgroundBRepConstraintModifier, CollapseFiltersEveryBlockHoldingTheVertex )
    {
        ConstrainedBRep cube{ quarn::test::cube_blocks_brep( 2, 2 ) };
        const auto from = quarn::test::cube_vertex( 2, 1, 1, 1 );
        const auto to = quarn::test::cube_vertex( 2, 1, 1, 2 );
        const uuid corner;
        // The corner sits on the vertex that vanishes, so finding it afterwards on the surviving
        // vertex shows that the collapse carries component vertices over.
        cube.builder.add_macro_vertex_info( corner, 0, from );
        std::array< index_t, 2 > kept_pair;
        for ( const index_t b : { 0, 1 } )
        {
            // Both vertices are on the interface and have a different index in each block, hence
            // the translation from unique to block vertices for each block.
            const auto& block = cube.block( b );
            const auto f = quarn::test::block_vertex( cube.brep, block, from );
            const auto t = quarn::test::block_vertex( cube.brep, block, to );
            // The kept pair must not hold f: elements on the vanishing vertex are dropped, and the
            // pair is there to show that the others stay.
            const auto other = cube.solid( b ).vertices_around_vertex( t ).back();
            kept_pair = { t, other };
            // The reference is taken anew for each block and not kept, because inserting the
            // record of the next block may move the records of a flat hash map.
            auto& constraints = cube.constrained.constraints( block );
            constraints.forbidden_edges.add( { f, t } );
            constraints.forbidden_edges.add( kept_pair );
            constraints.forbidden_facets.add( { f, t, other } );
        }
        const auto& block = cube.block( 1 );
        const auto f = quarn::test::block_vertex( cube.brep, block, from );
        const auto t = quarn::test::block_vertex( cube.brep, block, to );
        // The collapse is asked of block 1 alone, yet it acts on the unique vertices, so block 0
        // has to change and be reported as well.
        const auto result =
          cube.constrained.collapse_edge( block, cube.facet_edge( f, t, 1 ), { f, t } );
        // Fatal on purpose: the loop below looks both blocks up in the result.
        ASSERT_EQ( result.size(), 2 );
        for ( const index_t b : { 0, 1 } )
        {
            const auto& each = cube.block( b );
            const auto& constraints = cube.constraints( b );
            // The pair {t, other} does not touch the vanishing vertex and survives, whereas the
            // edge {f, t} and the facet {f, t, other} go. Emptying the whole record, or filtering
            // only the block named in the call, would fail here.
            EXPECT_FALSE( constraints.forbidden_edges.empty() );
            EXPECT_TRUE( constraints.forbidden_facets.empty() );
            EXPECT_FALSE( result.at( each.id() ).empty() );
            for ( const auto tetrahedron : result.at( each.id() ) )
            {
                EXPECT_TRUE( cube.modifier->is_tetrahedron_active( each, tetrahedron ) );
            }
            // The unique index of the surviving vertex may have been replaced by the collapse, so
            // it is asked of the editor before the block vertex is looked up.
            const auto kept = quarn::test::block_vertex(
              cube.brep, each,
              cube.modifier->updated_unique_vertex( to ) );
            EXPECT_TRUE( cube.brep.is_vertex_part_of_component_vertices(
              each, kept, corner ) );
        }
        quarn::test::expect_sound( cube.brep, *cube.modifier,
                                   quarn::test::VOLUMES::not_inverted );
    }

    TEST( BackgroundBRepConstraintModifier, SwapsHandFlatElementsOver )
    {
        const uuid curve;
        const uuid surface;
        {
            // Not flat: only the new tetrahedra.
            ConstrainedBRep plain{ octahedron( false ) };
            const auto nb = plain.solid().nb_polyhedra();
            // The ring 2, 3, 4, 5 is cut from the apex 2 into the triangles {2, 3, 4} and {2, 4,
            // 5}. Each makes one tetrahedron with either end of the axis, hence 2 x 2 = 4 new
            // ones.
            EXPECT_EQ( plain.only( plain.constrained.swap_edge(
                         plain.block( 0 ), plain.facet_edge( 0, 1 ), 2 ) ),
                       new_elements( nb, nb + 4 ) );
            EXPECT_TRUE( plain.constraints().forbidden_edges.empty() );
            quarn::test::expect_sound( plain.brep, *plain.modifier );
        }
        {
            // Ring vertex 2 on the axis, the apex.
            ConstrainedBRep flat{ octahedron( true ) };
            // Vertex 2 cuts the edge {0, 1} into {0, 2} and {2, 1}, and the facet {0, 1, 3} into
            // {0, 2, 3} and {1, 2, 3}. Those are the elements expected to receive the curve and
            // the surface once the axis is gone.
            flat.solid_builder()->add_macro_edge_info(
              curve, 0, std::vector< index_t >{ flat.edge( 0, 1 ) } );
            flat.solid_builder()->add_macro_facet_info(
              surface, 3, std::vector< index_t >{ flat.facet( 0, 1, 3 ) } );
            const auto nb = flat.solid().nb_polyhedra();
            // The count is the same as in the plain case. The two flat tetrahedra disappear with
            // the axis, and the four built on the apex all have volume, so the default soundness
            // check applies afterwards.
            EXPECT_EQ( flat.only( flat.constrained.swap_edge(
                         flat.block( 0 ), flat.facet_edge( 0, 1 ), 2 ) ),
                       new_elements( nb, nb + 4 ) );
            EXPECT_TRUE( flat.constraints().forbidden_edges.is_forbidden( { 0, 1 }, flat.modifier->solid_modifier( flat.block( 0 ) ) ) );
            const std::vector< MeshEdge > line{ { curve, 0 } };
            const std::vector< MeshPolygon > patch{ { surface, 3 } };
            for ( const index_t end : { 0, 1 } )
            {
                EXPECT_EQ( flat.solid().component_edges( flat.edge( end, 2 ) ), line );
                EXPECT_EQ( flat.solid().component_facets( flat.facet( end, 2, 3 ) ),
                           patch );
            }
            quarn::test::expect_sound( flat.brep, *flat.modifier );
        }
        {
            ConstrainedBRep plain{ two_tetrahedra( false ) };
            const auto facet = plain.solid().polyhedron_facet_from_vertices(
              std::vector< index_t >{ 1, 2, 3 } ).value();
            // The segment from 0 to 4 runs from the origin to (1, 1, 1) and crosses the shared
            // facet at (1/3, 1/3, 1/3), so three tetrahedra around it can replace the two. They
            // follow indices 0 and 1, hence 2, 3 and 4.
            EXPECT_EQ( plain.only( plain.constrained.swap_facet( plain.block( 0 ), facet ) ),
                       new_elements( 2, 5 ) );
            EXPECT_TRUE( plain.constraints().forbidden_facets.empty() );
            quarn::test::expect_sound( plain.brep, *plain.modifier );
        }
        {
            // Vertex 0 on the swapped facet.
            ConstrainedBRep flat{ two_tetrahedra( true ) };
            flat.solid_builder()->add_macro_facet_info(
              surface, 7, std::vector< index_t >{ flat.facet( 1, 2, 3 ) } );
            const auto facet = flat.solid().polyhedron_facet_from_vertices(
              std::vector< index_t >{ 1, 2, 3 } ).value();
            EXPECT_EQ( flat.only( flat.constrained.swap_facet( flat.block( 0 ), facet ) ),
                       new_elements( 2, 5 ) );
            EXPECT_TRUE( flat.constraints().forbidden_facets.is_forbidden( { 1, 2, 3 }, flat.modifier->solid_modifier( flat.block( 0 ) ) ) );
            const std::vector< MeshPolygon > patch{ { surface, 7 } };
            // Vertex 0 is inside the facet {1, 2, 3}, so the triangles it forms with the three
            // sides cover that facet exactly. Each must carry the surface, or the patch would have
            // a hole.
            for ( const auto& [a, b] : { std::pair{ 1, 2 }, std::pair{ 2, 3 },
                                        std::pair{ 3, 1 } } )
            {
                EXPECT_EQ( flat.solid().component_facets(
                             flat.facet( a, b, 0 ) ),
                           patch );
            }
            quarn::test::expect_sound( flat.brep, *flat.modifier );
        }
    }

    TEST( BackgroundBRepConstraintModifier, SplitCollapsesMoveTheTargetIn )
    {
        const uuid curve;
        const uuid surface;
        {
            // The edge {0, 1} through ring vertex 2.
            ConstrainedBRep flat{ octahedron( true ) };
            flat.solid_builder()->add_macro_edge_info(
              curve, 0, std::vector< index_t >{ flat.edge( 0, 1 ) } );
            flat.solid_builder()->add_macro_facet_info(
              surface, 3, std::vector< index_t >{ flat.facet( 0, 1, 3 ) } );
            // Each of the two surfaces lies on a facet of a different flat tetrahedron: {0, 1, 3}
            // belongs to {0, 1, 2, 3} and {0, 1, 5} to {0, 1, 5, 2}.
            flat.solid_builder()->add_macro_facet_info(
              surface, 5, std::vector< index_t >{ flat.facet( 0, 1, 5 ) } );
            const auto result = flat.only( flat.constrained.split_collapse_edge(
              flat.block( 0 ), flat.facet_edge( 0, 1 ), 2 ) );
            // Eight split tetrahedra, then those the collapse modified.
            EXPECT_GT( result.size(), 8 );
            // Splitting the axis halves each of its four tetrahedra, which gives eight, with
            // indices 4 to 11. They are sorted because the test settles which ones come first in
            // the result, not their order among themselves.
            std::vector< index_t > split( result.begin(), result.begin() + 8 );
            std::sort( split.begin(), split.end() );
            EXPECT_EQ( split, new_elements( 4, 12 ) );
            EXPECT_TRUE( flat.constraints().forbidden_edges.is_forbidden( { 0, 1 }, flat.modifier->solid_modifier( flat.block( 0 ) ) ) );
            const std::vector< MeshEdge > line{ { curve, 0 } };
            for ( const index_t end : { 0, 1 } )
            {
                EXPECT_EQ( flat.solid().component_edges( flat.edge( end, 2 ) ), line );
                // The facets of the flat tetrahedron found first go over.
                const auto& on_3 =
                  flat.solid().component_facets( flat.facet( end, 2, 3 ) );
                const auto& on_5 =
                  flat.solid().component_facets( flat.facet( end, 2, 5 ) );
                // Which flat tetrahedron is met first depends on the walk around the edge, so
                // either surface being handed over is accepted, as long as one is.
                EXPECT_TRUE(
                  on_3 == ( std::vector< MeshPolygon >{ { surface, 3 } } ) ||
                  on_5 == ( std::vector< MeshPolygon >{ { surface, 5 } } ) );
            }
            quarn::test::expect_sound( flat.brep, *flat.modifier );
        }
        {
            // Vertex 0 on the facet {1, 2, 3}.
            ConstrainedBRep flat{ two_tetrahedra( true ) };
            flat.solid_builder()->add_macro_facet_info(
              surface, 7, std::vector< index_t >{ flat.facet( 1, 2, 3 ) } );
            const auto facet = flat.solid().polyhedron_facet_from_vertices(
              std::vector< index_t >{ 1, 2, 3 } ).value();
            const auto result = flat.only(
              flat.constrained.split_collapse_facet( flat.block( 0 ), facet, 0 ) );
            // Splitting the facet cuts each of the two tetrahedra into three, giving six with
            // indices 2 to 7. Unlike in the edge case, their order is checked too.
            EXPECT_EQ( std::vector< index_t >( result.begin(), result.begin() + 6 ),
                       new_elements( 2, 8 ) );
            EXPECT_TRUE( flat.constraints().forbidden_facets.is_forbidden( { 1, 2, 3 }, flat.modifier->solid_modifier( flat.block( 0 ) ) ) );
            for ( const auto& [a, b] : { std::pair{ 1, 2 }, std::pair{ 2, 3 },
                                        std::pair{ 3, 1 } } )
            {
                EXPECT_EQ( flat.solid().component_facets( flat.facet( a, b, 0 ) ),
                           ( std::vector< MeshPolygon >{ { surface, 7 } } ) );
            }
            quarn::test::expect_sound( flat.brep, *flat.modifier );
        }
        {
            // The square 0 1 2 3 between two pyramids, triangulated along
            // 0-2 above and 1-3 below: the flat tetrahedron's diagonals
            // cross at the origin.
            ConstrainedBRep square{ solid_brep( make_solid(
              { Point< 3 >{ { 1, 0, 0 } }, Point< 3 >{ { 0, 1, 0 } },
                Point< 3 >{ { -1, 0, 0 } }, Point< 3 >{ { 0, -1, 0 } },
                Point< 3 >{ { 0, 0, 1 } }, Point< 3 >{ { 0, 0, -1 } } },
              { { 0, 1, 2, 4 }, { 0, 2, 3, 4 }, { 1, 0, 3, 5 }, { 1, 3, 2, 5 },
                { 0, 2, 1, 3 } } ) ) };
            // Both diagonals pass through the origin, so the two split points coincide and merging
            // them moves nothing. The flat tetrahedron {0, 2, 1, 3} between the pyramids then has
            // no extent left and has to vanish.
            const auto result = square.only( square.constrained.split_split_collapse(
              square.block( 0 ), square.facet_edge( 0, 2 ), square.facet_edge( 1, 3 ),
              Point< 3 >{ { 0, 0, 0 } } ) );
            EXPECT_FALSE( result.empty() );
            // Replaced tetrahedra stay in the block, so nb_polyhedra() counts more than the live
            // ones and activity has to be asked for each index.
            index_t nb_active{ 0 };
            for ( index_t t = 0; t < square.solid().nb_polyhedra(); t++ )
            {
                nb_active +=
                  square.modifier->is_tetrahedron_active( square.block( 0 ), t );
            }
            // Each pyramid now has one tetrahedron per side of the square, all meeting at the
            // origin: 4 above and 4 below.
            EXPECT_EQ( nb_active, 8 );
            EXPECT_TRUE( square.constraints().forbidden_edges.empty() );
            quarn::test::expect_sound( square.brep, *square.modifier );
        }
    }

    quarn::BRep triple_adjacency()
    {
        // The tetrahedra 2 and 3 have the same four vertices in opposite orientation, so one has
        // positive and the other negative volume. They sit between tetrahedron 0 below the facet
        // {0, 1, 2} and tetrahedron 1 above it, and vertex 3 belongs to these two alone.
        auto fixture = make_solid(
          { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 0.2, 0.2, 0.1 } },
            Point< 3 >{ { 0, 0, -1 } }, Point< 3 >{ { 0, 0, 1 } } },
          { { 0, 2, 1, 4 }, { 0, 1, 2, 5 }, { 0, 1, 2, 3 }, { 0, 2, 1, 3 } } );
        auto& builder = *fixture.builder;
        for ( const quarn::local_index_t f : { 0, 1, 2 } )
        {
            // All four tetrahedra hold the facet {0, 1, 2}, so its vertices do not tell which ones
            // are glued together; the adjacencies are set by hand. The three facets around vertex
            // 3 join 2 and 3. Only the neighbouring tetrahedron is stored, so the differing local
            // numbering of the two does not matter.
            builder.set_polyhedron_adjacent( { 2, f }, 3 );
            builder.set_polyhedron_adjacent( { 3, f }, 2 );
        }
        // Facet 3 is the one opposite local vertex 3, that is {0, 1, 2}. These four lines finish
        // the chain 0, 2, 3, 1, so that taking out 2 and 3 leaves 0 and 1 to be glued directly.
        builder.set_polyhedron_adjacent( { 2, 3 }, 0 );
        builder.set_polyhedron_adjacent( { 0, 3 }, 2 );
        builder.set_polyhedron_adjacent( { 3, 3 }, 1 );
        builder.set_polyhedron_adjacent( { 1, 3 }, 3 );
        return solid_brep( std::move( fixture ) );
    }

    TEST( BackgroundBRepConstraintModifier, AdjacencyRemovals )
    {
        const uuid corner;
        {
            // A free vertex goes; its forbidden elements with it.
            ConstrainedBRep free{ triple_adjacency() };
            free.constrained.constraints( free.block( 0 ) )
              .forbidden_edges.add( { 3, 4 } );
            // Local vertex 3 of tetrahedron 2 is vertex 3. Its removal creates no tetrahedron, so
            // there is nothing to look at again and the result has no entry, not even an empty
            // list for the block.
            EXPECT_TRUE( free.constrained
                           .remove_triple_adjacency( free.block( 0 ), { 2, 3 } )
                           .empty() );
            EXPECT_TRUE( free.constraints().forbidden_edges.empty() );
            quarn::test::expect_sound( free.brep, *free.modifier );
        }
        {
            // A vertex carrying a corner comes back.
            ConstrainedBRep kept{ triple_adjacency() };
            kept.builder.add_macro_vertex_info( corner, 0, 3 );
            const auto result = kept.only( kept.constrained.remove_triple_adjacency(
              kept.block( 0 ), { 2, 3 } ) );

            // The facet {0, 1, 2} is left between two tetrahedra, and bringing the vertex back
            // cuts each into three: 2 x 3 = 6.
            EXPECT_EQ( result.size(), 6 );
            const auto created = kept.modifier->updated_unique_vertex( 3 );
            // Fatal on purpose: were the index still 3, the comparisons below would look at the
            // removed vertex itself and prove nothing.
            ASSERT_NE( created, 3 );
            const auto vertex =
              quarn::test::block_vertex( kept.brep, kept.block( 0 ), created );
            EXPECT_EQ( kept.solid().point( vertex ), kept.solid().point( 3 ) );
            EXPECT_TRUE( kept.brep.is_vertex_part_of_component_vertices(
              kept.block( 0 ), vertex, corner ) );
            EXPECT_TRUE( kept.constraints().forbidden_facets.is_forbidden( { 0, 1, 2 }, kept.modifier->solid_modifier( kept.block( 0 ) ) ) );
            quarn::test::expect_sound( kept.brep, *kept.modifier );
        }
        {
            // Nothing carried: the edge is only forbidden.
            ConstrainedBRep pair{ solid_brep( quarn::test::make_double_adjacency() ) };
            EXPECT_TRUE( pair.constrained
                           .remove_double_adjacency( pair.block( 0 ),
                                                     pair.facet_edge( 0, 1, 0 ) )
                           .empty() );
            EXPECT_TRUE( pair.constraints().forbidden_edges.is_forbidden( { 0, 1 }, pair.modifier->solid_modifier( pair.block( 0 ) ) ) );
            // The pair's neighbours are not all positive.
            quarn::test::expect_sound( pair.brep, *pair.modifier,
                                       quarn::test::VOLUMES::any );
        }
    }

    TEST( BackgroundBRepConstraintModifier, ConstraintsOfABlockAreInsertedEmpty )
    {
        ConstrainedBRep cube{ quarn::test::cube_blocks_brep( 1, 1 ) };
        // The const reference selects the const overloads, which also insert the missing record.
        const auto& constrained = cube.constrained;
        EXPECT_TRUE( constrained.constraints().empty() );
        EXPECT_TRUE( constrained.constraints( cube.block( 0 ) ).forbidden_positions.empty() );
        // The read on the line before is what added this record, so the map grows from no entry to
        // one without any edit.
        EXPECT_EQ( constrained.constraints().size(), 1 );
    }
} // namespace
