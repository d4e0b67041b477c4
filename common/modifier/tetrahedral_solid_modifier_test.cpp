/*
 * Checks what surrounds the individual edits of the tetrahedral solid editor: the lifetime of its
 * activity flags, their agreement with the facets, cleaning, vertex moves and creation through the
 * factory. A test builds a small solid with its builder, enables the edge or facet index where it
 * matters, edits, then compares flags, mappings and geometry with values worked out by hand. Edits
 * leave replaced elements in place, so indices taken before clean() stay usable until then and
 * must go through its mappings afterwards. test::solid_problems serves as the general consistency
 * check, an empty list meaning that nothing was found.
 */
#include <algorithm>
#include <array>
#include <common/modifier/mesh_modifier_factory.h>
#include <common/modifier/modifier_library.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/graph_builder.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
    using namespace quarn;
    using testing::IsEmpty;

    // Looks at the solid and not at an editor, so it tells whether the shared attribute is still
    // there whichever editor created it.
    bool has_tetrahedron_flag( const TetrahedralSolid< 3 >& solid )
    {
        return solid.polyhedron_attribute_manager().attribute_exists(
          "quarn_active" );
    }

    // Call it with the solid's facets enabled, as the attribute lives in the facet index.
    bool has_facet_flag( const TetrahedralSolid< 3 >& solid )
    {
        return solid.facets().facet_attribute_manager().attribute_exists(
          "quarn_active" );
    }

    // Follows the flags through a move construction, a move assignment within one solid and one
    // across solids. The attribute is found by name on the solid, so editors of the same solid
    // read and write the same flags.
    TEST( TetrahedralSolidModifier, ActivityFlagsLeaveWithTheEditor )
    {
        // Declared ahead of the editors so that it outlives third, which ends up editing this
        // solid.
        auto other = test::make_two_tetrahedra();
        auto fixture = test::make_octahedron();
        const auto& solid = *fixture.solid;
        solid.enable_facets();
        // Held by pointer so that the editor can be destroyed in the middle of the test, after it
        // has been moved from.
        auto first = std::make_unique< TetrahedralSolidModifier >(
          solid, *fixture.builder );
        EXPECT_TRUE( has_tetrahedron_flag( solid ) );
        EXPECT_TRUE( has_facet_flag( solid ) );

        // A moved-from editor removes nothing.
        TetrahedralSolidModifier second{ std::move( *first ) };
        first.reset();
        EXPECT_TRUE( has_tetrahedron_flag( solid ) );
        // Shows that the moved-to editor is fully usable, not merely that the attribute survived.
        second.split_tetrahedron( 0, solid.polyhedron_barycenter( 0 ) );
        EXPECT_FALSE( second.is_tetrahedron_active( 0 ) );

        // Assigning another editor of the same solid keeps the shared flags
        // on it for the editor that stays.
        TetrahedralSolidModifier third{ solid, *fixture.builder };
        // third made no edit itself: it reads the flag that second cleared by splitting
        // tetrahedron 0.
        EXPECT_FALSE( third.is_tetrahedron_active( 0 ) );
        // third gives up its own hold on the flags while taking over that of second. Removing the
        // attribute at this point would lose the inactive state of tetrahedron 0, which is read
        // again below.
        third = std::move( second );
        EXPECT_TRUE( has_tetrahedron_flag( solid ) );
        EXPECT_TRUE( has_facet_flag( solid ) );
        EXPECT_FALSE( third.is_tetrahedron_active( 0 ) );
        third.split_tetrahedron( 1, solid.polyhedron_barycenter( 1 ) );
        EXPECT_FALSE( third.is_tetrahedron_active( 1 ) );
        // New tetrahedra are appended, so the last index is one the split has just created and
        // must read active.
        EXPECT_TRUE( third.is_tetrahedron_active( solid.nb_polyhedra() - 1 ) );

        // Assigning an editor of another solid drops this solid's flags.
        third = TetrahedralSolidModifier{ *other.solid, *other.builder };
        // third was the last live editor holding this solid's flags, second having been moved
        // from.
        EXPECT_FALSE( has_tetrahedron_flag( solid ) );
        EXPECT_FALSE( has_facet_flag( solid ) );
        EXPECT_TRUE( has_tetrahedron_flag( *other.solid ) );
    }

    // Asking for a facet flag without the facet index is an error, whereas cleaning simply answers
    // with empty lists for indexes that are not enabled.
    TEST( TetrahedralSolidModifier, FacetFlagsNeedEnabledFacets )
    {
        auto fixture = test::make_two_tetrahedra();
        TetrahedralSolidModifier modifier{ *fixture.solid, *fixture.builder };
        try
        {
            static_cast< void >( modifier.is_facet_active( 0 ) );
            // Reached if no exception was raised; without it the test would pass silently.
            ADD_FAILURE();
        }
        catch ( const KernovaException& e )
        {
            EXPECT_STREQ( e.what(),
                          "[TetrahedralSolidModifier::is_facet_active] Facets "
                          "should be enabled to use facet indexing" );
        }
        const auto mappings = modifier.clean();
        EXPECT_THAT( mappings.edges, IsEmpty() );
        EXPECT_THAT( mappings.facets, IsEmpty() );
        // The separate steps follow the same rule as clean(): no index, no mapping and no
        // exception.
        EXPECT_THAT( modifier.clean_facets(), IsEmpty() );
        EXPECT_THAT( modifier.clean_edges(), IsEmpty() );
    }

    TEST( TetrahedralSolidModifier, FacetFlagsFollowTheActiveTetrahedra )
    {
        // Facets enabled after the edit: only the facet used by replaced
        // tetrahedra alone reads inactive.
        auto fixture = test::make_two_tetrahedra();
        const auto& solid = *fixture.solid;
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        // Facet 0 of tetrahedron 0 is the shared facet {1, 2, 3}. Its two tetrahedra are
        // deactivated and three new ones stand around segment 0-4, but the old ones remain stored,
        // so enabling the facets afterwards still indexes {1, 2, 3}.
        modifier.swap_facet( { 0, 0 } );
        solid.enable_facets();
        const auto swapped =
          solid.facets().facet_from_vertices( { 1, 2, 3 } ).value();
        for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            // The six outer facets belong both to a replaced tetrahedron and to a new one, and one
            // active user is enough. The three facets through 0-4 have new users alone, so {1, 2,
            // 3} is the single inactive facet.
            EXPECT_EQ( modifier.is_facet_active( f ), f != swapped ) << f;
        }
    }

    TEST( TetrahedralSolidModifier, FacetSwapActivatesFacetsItMakesAgain )
    {
        // The edge swap back deactivates the facets through {0, 4}; the
        // second facet swap makes them again from their index entries.
        auto fixture = test::make_two_tetrahedra();
        const auto& solid = *fixture.solid;
        solid.enable_facets();
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        modifier.swap_facet( { 0, 0 } );
        // The ring of edge 0-4 is the triangle 1, 2, 3, so a fan from 1 has one position and
        // yields two tetrahedra, on {0, 1, 2, 3} and {4, 1, 2, 3}: the starting shape under new
        // indices.
        modifier.swap_edge( test::facet_edge( solid, 0, 4 ), 1 );
        ASSERT_EQ( test::solid_problems( modifier ),
                   std::vector< std::string >{} );
        const auto facet = solid.facets().facet_from_vertices( { 1, 2, 3 } );
        ASSERT_TRUE( facet );
        const auto holder = solid.polyhedra_from_facet_vertices( { 1, 2, 3 } );
        // The replaced tetrahedra 0 and 1 have the same three vertices on a facet and may be
        // listed too. swap_facet refuses an inactive tetrahedron, so an active user has to be
        // picked.
        const auto active = std::find_if(
          holder.begin(),
          holder.end(),
          [&modifier]( const PolyhedronFacet& user )
          { return modifier.is_tetrahedron_active( user.polyhedron_id ); } );
        ASSERT_NE( active, holder.end() );
        modifier.swap_facet( *active );
        // The facets made again are {0, 4, 1}, {0, 4, 2} and {0, 4, 3}. A flag left over from the
        // edge swap would make them read inactive although new tetrahedra use them.
        for ( const local_index_t k : { 1, 2, 3 } )
        {
            const auto again = solid.facets().facet_from_vertices(
              { 0, 4, static_cast< index_t >( k ) } );
            ASSERT_TRUE( again );
            EXPECT_TRUE( modifier.is_facet_active( *again ) ) << k;
        }
        EXPECT_EQ( test::solid_problems( modifier ),
                   std::vector< std::string >{} );
    }

    // Cleans once with nothing to remove, then after an edge split, and checks that mappings,
    // flags and volume agree with the compacted solid.
    TEST( TetrahedralSolidModifier, CleanRemovesWhatEditsReplaced )
    {
        auto fixture = test::make_octahedron();
        const auto& solid = *fixture.solid;
        solid.enable_edges();
        solid.enable_facets();
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        const auto volume = test::active_volume( modifier );

        // With no edit made, every element keeps its index and no element is dropped.
        const auto identity = modifier.clean();
        EXPECT_THAT( identity.tetrahedra, testing::ElementsAre( 0, 1, 2, 3 ) );
        EXPECT_EQ( identity.vertices.size(), 6 );
        EXPECT_EQ( identity.edges.size(), solid.edges().nb_edges() );

        const auto axis = solid.edges().edge_from_vertices( { 0, 1 } ).value();
        // The axis 0-1 has the four tetrahedra around it. The split turns each into two, so
        // tetrahedra 4 to 11 are new, 0 to 3 are inactive, and the new vertex brings the count
        // from 6 to 7.
        const auto info = modifier.split_edge( axis, Point< 3 >{} );
        // Read between the split and clean(): the mapping has one entry per facet of the uncleaned
        // solid, and the count changes once clean() has run.
        const auto nb_facets = solid.facets().nb_facets();
        const auto mappings = modifier.clean();
        // Survivors keep their relative order and close the gap, so old index 4 becomes 0 and old
        // index 11 becomes 7.
        EXPECT_THAT( mappings.tetrahedra,
                     testing::ElementsAre(
                       NO_ID, NO_ID, NO_ID, NO_ID, 0, 1, 2, 3, 4, 5, 6, 7 ) );
        EXPECT_EQ( mappings.vertices.size(), 7 );
        EXPECT_EQ( mappings.edges[axis], NO_ID );
        ASSERT_EQ( mappings.facets.size(), nb_facets );
        // The recorded indices predate the cleaning, so they serve as keys into the mapping: the
        // replaced facet is gone and its successor has a new index.
        for ( const auto& mapping : info.start_side.facets )
        {
            EXPECT_EQ( mappings.facets[mapping.old_element], NO_ID );
            EXPECT_NE( mappings.facets[mapping.new_element], NO_ID );
        }
        EXPECT_EQ( solid.nb_polyhedra(), 8 );
        // The flags must be compacted together with the elements. If they kept their old
        // positions, the first four tetrahedra would read inactive.
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            EXPECT_TRUE( modifier.is_tetrahedron_active( t ) );
        }
        for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            EXPECT_TRUE( modifier.is_facet_active( f ) );
        }
        EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        // The new vertex lies on the axis, so the eight tetrahedra fill the same space as the four
        // before them.
        EXPECT_NEAR( test::active_volume( modifier ), volume, 1e-12 );
    }

    /// Each edge and facet by its vertices, in index order.
    std::vector< std::vector< index_t > > clean_test_elements(
      const TetrahedralSolid< 3 >& solid )
    {
        std::vector< std::vector< index_t > > elements;
        for ( index_t e = 0; e < solid.edges().nb_edges(); e++ )
        {
            const auto vertices = solid.edges().edge_vertices( e );
            elements.emplace_back( vertices.begin(), vertices.end() );
            // Looking the element up by its own vertices must give its index back, which fails if
            // cleaning renumbers the elements without their lookup entries.
            EXPECT_EQ( solid.edges().edge_from_vertices( vertices ), e );
        }
        for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            const auto vertices = solid.facets().facet_vertices( f );
            elements.emplace_back( vertices.begin(), vertices.end() );
            EXPECT_EQ( solid.facets().facet_from_vertices( vertices ), f );
        }
        return elements;
    }

    // Runs the same edits on two equal cubes, cleans one in a single call and the other step by
    // step, then compares mappings, points, tetrahedra and indexes.
    TEST( TetrahedralSolidModifier, CleanEndsAsItsStepsInTheirOrder )
    {
        // Collapses leave isolated vertices, edges and facets; clean() and
        // its four steps called one by one leave the same solid.
        std::array< test::SolidFixture, 2 > fixtures{ test::make_cube( 3, 0.1 ),
                                                      test::make_cube( 3, 0.1 ) };
        std::array< TetrahedralSolidModifier::CleanMappings, 2 > mappings;
        for ( const index_t s : { 0, 1 } )
        {
            const auto& solid = *fixtures[s].solid;
            solid.enable_edges();
            solid.enable_facets();
            TetrahedralSolidModifier modifier{ solid, *fixtures[s].builder };
            for ( const auto& [from, to] :
                  { std::pair{ std::array< index_t, 3 >{ 1, 1, 1 },
                               std::array< index_t, 3 >{ 2, 1, 1 } },
                    { { 1, 2, 2 }, { 1, 2, 1 } } } )
            {
                const auto kept = test::cube_vertex( 3, to[0], to[1], to[2] );
                // Looked up again on each pass, because a collapse replaces both end vertices by a
                // new one. The two edges have no vertex in common, so the second is still found
                // after the first collapse.
                const auto edge = solid.edges().edge_from_vertices(
                  { test::cube_vertex( 3, from[0], from[1], from[2] ), kept } );
                ASSERT_TRUE( edge );
                // The new vertex takes the place of kept, although kept itself is replaced like
                // the other end and is left isolated.
                modifier.collapse_edge( edge.value(), solid.point( kept ) );
            }
            // Adds a tetrahedron replaced by a split to those removed by the collapses, so that
            // cleaning meets both kinds.
            modifier.split_tetrahedron( 0, solid.polyhedron_barycenter( 0 ) );
            if ( s == 0 )
            {
                mappings[s] = modifier.clean();
            }
            else
            {
                // The order is part of what is compared: tetrahedra go first, since vertices,
                // edges and facets become free for removal once no stored tetrahedron uses them.
                mappings[s].tetrahedra = modifier.clean_tetrahedra();
                mappings[s].vertices = modifier.clean_vertices();
                mappings[s].edges = modifier.clean_edges();
                mappings[s].facets = modifier.clean_facets();
            }
            EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
        }
        EXPECT_EQ( mappings[0].tetrahedra, mappings[1].tetrahedra );
        EXPECT_EQ( mappings[0].vertices, mappings[1].vertices );
        EXPECT_EQ( mappings[0].edges, mappings[1].edges );
        EXPECT_EQ( mappings[0].facets, mappings[1].facets );
        // Guards against an empty success: two identical mappings would prove little if no vertex,
        // edge or facet had been removed.
        EXPECT_THAT( mappings[0].vertices, testing::Contains( NO_ID ) );
        EXPECT_THAT( mappings[0].edges, testing::Contains( NO_ID ) );
        EXPECT_THAT( mappings[0].facets, testing::Contains( NO_ID ) );
        const auto& cleaned = *fixtures[0].solid;
        const auto& stepped = *fixtures[1].solid;
        ASSERT_EQ( cleaned.nb_vertices(), stepped.nb_vertices() );
        for ( index_t v = 0; v < cleaned.nb_vertices(); v++ )
        {
            EXPECT_EQ( cleaned.point( v ), stepped.point( v ) ) << v;
        }
        ASSERT_EQ( cleaned.nb_polyhedra(), stepped.nb_polyhedra() );
        for ( index_t t = 0; t < cleaned.nb_polyhedra(); t++ )
        {
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                // Compared by local position, so a different vertex order within a tetrahedron
                // counts as a difference, not just a different vertex set.
                EXPECT_EQ( cleaned.polyhedron_vertex( { t, v } ),
                           stepped.polyhedron_vertex( { t, v } ) );
            }
        }
        EXPECT_EQ( clean_test_elements( cleaned ), clean_test_elements( stepped ) );
    }

    // Moves a vertex inside its star, one outside the solid and one that no tetrahedron uses,
    // which are the three cases for the value it receives.
    TEST( TetrahedralSolidModifier, MovePointInterpolatesVertexAttributes )
    {
        auto fixture = test::make_cube( 2 );
        const auto& solid = *fixture.solid;
        // The attribute has to be interpolable, otherwise move_point would leave its values alone.
        auto field = solid.vertex_attribute_manager()
                       .find_or_create_attribute< VariableAttribute, double >(
                         "field", 0, AttributeProperties{ false, true } );
        // Interpolating within a tetrahedron reproduces a linear function exactly, so the expected
        // value can be computed straight from the position.
        const auto linear = []( const Point< 3 >& p )
        { return p.value( 0 ) + 2 * p.value( 1 ) + 3 * p.value( 2 ); };
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            field->set_value( v, linear( solid.point( v ) ) );
        }
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };

        // Inside the star of the vertex: the linear field is reproduced.
        const auto center = test::cube_vertex( 2, 1, 1, 1 );
        const Point< 3 > inside{ { 1.2, 1.1, 0.9 } };
        modifier.move_point( center, inside );
        EXPECT_EQ( solid.point( center ), inside );
        // The value goes from 1 + 2 + 3 = 6 to 1.2 + 2.2 + 2.7 = 6.1, so a field left untouched
        // would fail the check.
        EXPECT_NEAR( field->value( center ), linear( inside ), 1e-12 );

        // Outside the solid: the value at the nearest point of the nearest
        // tetrahedron.
        const auto corner = test::cube_vertex( 2, 0, 0, 0 );
        modifier.move_point( corner, Point< 3 >{ { -0.5, -0.5, -0.5 } } );
        // The nearest point of the solid is the old corner, where the field is 0. Extending the
        // field to the new position would give -0.5 - 1 - 1.5 = -3 instead.
        EXPECT_NEAR( field->value( corner ), 0, 1e-12 );

        // An isolated vertex only moves.
        const auto isolated = fixture.builder->create_point( Point< 3 >{} );
        // Set after the vertex exists. With no tetrahedron around it there is nothing to
        // interpolate from, so this value must survive the move.
        field->set_value( isolated, 42 );
        modifier.move_point( isolated, Point< 3 >{ { 5, 5, 5 } } );
        EXPECT_EQ( field->value( isolated ), 42 );
        EXPECT_EQ( solid.point( isolated ), ( Point< 3 >{ { 5, 5, 5 } } ) );
    }

    TEST( TetrahedralSolidModifier, FactoryConstructorChecksTheMeshKind )
    {
        // Has to come before the factory is used, as it registers the editor that create() looks
        // up by the mesh type name.
        CommonModifierSolidLibrary::initialize();
        auto fixture = test::make_two_tetrahedra();
        const VertexSet& mesh = *fixture.solid;
        auto created = MeshModifierFactory::create(
          MeshImpl{ "KernovaTetrahedralSolid3D" }, mesh, *fixture.builder, {} );
        // The factory returns a base class pointer; the cast confirms that the tetrahedral editor
        // was chosen for this type name.
        auto* modifier =
          dynamic_cast< TetrahedralSolidModifier* >( created.get() );
        ASSERT_NE( modifier, nullptr );
        // Compares addresses: the editor must refer to the caller's solid and not to a copy.
        EXPECT_EQ( &modifier->solid(), fixture.solid.get() );
        EXPECT_TRUE( modifier->is_tetrahedron_active( 1 ) );

        // A graph is also a vertex set, so both calls below compile and the mismatch has to be
        // caught at run time. The first passes a wrong builder with a right solid, the second the
        // reverse.
        auto graph = Graph::create();
        auto graph_builder = GraphBuilder::create( *graph );
        EXPECT_THROW( TetrahedralSolidModifier( *fixture.solid,
                                                *graph_builder,
                                                MeshModifierFactoryKey{} ),
                      std::bad_cast );
        EXPECT_THROW( TetrahedralSolidModifier(
                        *graph, *fixture.builder, MeshModifierFactoryKey{} ),
                      std::bad_cast );
    }
} // namespace
