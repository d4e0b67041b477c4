/*
 * Checks the records that a background solid keeps of the component vertices, edges, facets and
 * blocks its own elements lie on. The tests write records through the builder on a solid of two
 * tetrahedra and read them back through the solid's queries, so a failure can come from either
 * side. The first two tests cover adding, removing and carrying over; the last two cover what the
 * solid works out for an edge from those lists. Lists are compared as vectors, so the order of the
 * records counts as well as their content.
 */
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/uuid.h>

namespace
{
    using quarn::index_t;
    using quarn::MeshEdge;
    using quarn::MeshPolygon;
    using quarn::MeshVertex;
    using quarn::NO_ID;
    using quarn::uuid;
    using quarn::internal::EdgeConfiguration;

    // One solid serves the whole test and the steps build on each other: records left by one step
    // are still there for the next, and the consistency check at the end sees what remains of them
    // all.
    TEST( MacroInfo, ListsHoldEachRecordOnceInInsertionOrder )
    {
        auto background =
          quarn::test::make_background( quarn::test::make_two_tetrahedra() );
        const auto& solid = *background.solid;
        auto& builder = *background.builder;
        const uuid surface;
        const uuid other;
        builder.add_macro_vertex_info( surface, 1, 0 );
        builder.add_macro_vertex_info( surface, 1, 0 );
        builder.add_macro_vertex_info( other, 2, 0 );
        builder.add_macro_vertex_info( surface, 3, 0 );
        // The repeated add left one entry, so vertex 0 holds { surface, 1 }, { other, 2 }, {
        // surface, 3 } here. Removing the first must keep the other two in order. Index 9 was not
        // recorded, so its removal must change nothing.
        builder.remove_macro_vertex_info( surface, 1, 0 );
        builder.remove_macro_vertex_info( surface, 9, 0 );
        EXPECT_EQ(
          solid.component_vertices( 0 ),
          ( std::vector< MeshVertex >{ { other, 2 }, { surface, 3 } } ) );
        EXPECT_TRUE( solid.is_vertex_part_of_component_vertices( 0, other ) );
        EXPECT_FALSE( solid.is_vertex_part_of_component_vertices( 1, other ) );

        // Two edges sharing vertex 0: the incident edge is held once there.
        const auto e01 = quarn::test::edge_index( solid, 0, 1 );
        const auto e02 = quarn::test::edge_index( solid, 0, 2 );
        // Vertex 0 is reached three times, vertex 1 and e01 twice, yet each must end up with a
        // single record. The empty list that follows must add nothing.
        builder.add_macro_edge_info( surface, 5, { e01, e02, e01 } );
        builder.add_macro_edge_info( surface, 5, {} );
        const std::vector< MeshEdge > line{ { surface, 5 } };
        for ( const auto vertex : { 0u, 1u, 2u } )
        {
            EXPECT_EQ( solid.incident_component_edges( vertex ), line );
        }
        EXPECT_EQ( solid.component_edges( e01 ), line );
        // Removing from an edge leaves its vertices alone, so vertex 1 needs its own removal to
        // keep the lists in step. Vertices 0 and 2 rightly keep component edge 5, because e02
        // still carries it.
        builder.remove_macro_edge_info_on_edge( surface, 5, e01 );
        builder.remove_macro_edge_info_on_vertex( surface, 5, 1 );
        EXPECT_TRUE( solid.component_edges( e01 ).empty() );
        EXPECT_TRUE( solid.incident_component_edges( 1 ).empty() );
        EXPECT_EQ( solid.component_edges( e02 ), line );

        const auto f123 = quarn::test::facet_index( solid, 1, 2, 3 );
        const auto f012 = quarn::test::facet_index( solid, 0, 1, 2 );
        builder.add_macro_facet_info( surface, 7, { f123 } );
        builder.add_macro_facet_info( other, 8, { f123 } );
        // f012 shares vertices 1 and 2 with f123 but does not hold this record, so f123 must keep
        // both of its own.
        builder.remove_macro_facet_info( surface, 7, f012 );
        EXPECT_EQ(
          solid.component_facets( f123 ),
          ( std::vector< MeshPolygon >{ { surface, 7 }, { other, 8 } } ) );
        EXPECT_EQ( solid.incident_component_facets( 0 ),
                   std::vector< MeshPolygon >{} );
        // This time the facet does hold the record: it goes from the facet and from its three
        // vertices in one call, while the record of the other component stays on all of them.
        builder.remove_macro_facet_info( surface, 7, f123 );
        for ( const auto vertex : { 1u, 2u, 3u } )
        {
            EXPECT_EQ( solid.incident_component_facets( vertex ),
                       ( std::vector< MeshPolygon >{ { other, 8 } } ) );
        }
        EXPECT_TRUE( solid.is_facet_part_of_component_elements( f123, other ) );
        EXPECT_FALSE(
          solid.is_facet_part_of_component_elements( f123, surface ) );

        builder.add_block_to_background_tetrahedron( surface, 0 );
        builder.add_block_to_background_tetrahedron( other, 0 );
        builder.add_block_to_background_tetrahedron( other, 0 );
        EXPECT_EQ( solid.component_blocks( 0 ),
                   ( std::vector< uuid >{ surface, other } ) );
        // The reset empties the block lists but leaves them usable: the add right after it needs
        // no new set-up. Tetrahedron 1 then holds only the block added since.
        builder.reset_all_blocks_of_background_tetrahedra();
        builder.add_block_to_background_tetrahedron( other, 1 );
        EXPECT_TRUE( solid.component_blocks( 0 ).empty() );
        EXPECT_TRUE( solid.is_tetrahedron_part_of_block( 1, other ) );
        EXPECT_FALSE( solid.is_tetrahedron_part_of_block( 1, surface ) );
        EXPECT_TRUE( quarn::test::macro_info_problems( solid ).empty() );
    }

    // Updates copy records from old elements onto a new one and take away none that it had. The
    // braced mappings name the new element first, then the old one or ones: { 4, { NO_ID, 0 } }
    // reads from vertex 0 and writes to vertex 4.
    TEST( MacroInfo, UpdatesAddTheOldRecordsAndSkipNullEntries )
    {
        auto background =
          quarn::test::make_background( quarn::test::make_two_tetrahedra() );
        const auto& solid = *background.solid;
        auto& builder = *background.builder;
        const uuid component;
        builder.add_macro_vertex_info( component, 0, 0 );
        builder.add_macro_vertex_info( component, 4, 4 );
        // Gives vertex 4 the record of vertex 0 in advance, so that the later merge of 0 into 4
        // meets a duplicate and must not list it twice.
        builder.add_macro_vertex_info( component, 0, 4 );
        const auto e01 = quarn::test::edge_index( solid, 0, 1 );
        const auto e24 = quarn::test::edge_index( solid, 2, 4 );
        const auto f012 = quarn::test::facet_index( solid, 0, 1, 2 );
        const auto f234 = quarn::test::facet_index( solid, 2, 3, 4 );
        builder.add_macro_edge_info( component, 1, { e01 } );
        builder.add_macro_facet_info( component, 2, { f012 } );

        // The surviving vertex keeps its records first, then gains the
        // others once each.
        builder.update_vertex( { 4, { NO_ID, 0 } } );
        EXPECT_EQ(
          solid.component_vertices( 4 ),
          ( std::vector< MeshVertex >{ { component, 4 }, { component, 0 } } ) );
        // Vertex 4 lies on neither e01 nor f012, so these incident records can only have come over
        // from vertex 0.
        EXPECT_EQ( solid.incident_component_edges( 4 ),
                   ( std::vector< MeshEdge >{ { component, 1 } } ) );
        EXPECT_EQ( solid.incident_component_facets( 4 ),
                   ( std::vector< MeshPolygon >{ { component, 2 } } ) );

        // A null entry is skipped and the entries after it are processed.
        builder.update_edge(
          quarn::MultiMapping< index_t >{ e24, { NO_ID, e01 } } );
        EXPECT_EQ( solid.component_edges( e24 ),
                   ( std::vector< MeshEdge >{ { component, 1 } } ) );
        // Vertex 2 is not an end of e01. Finding the record here shows that updating an edge also
        // writes to the vertices of the new edge, not just to the edge itself.
        EXPECT_EQ( solid.incident_component_edges( 2 ),
                   ( std::vector< MeshEdge >{ { component, 1 } } ) );
        builder.update_facet(
          quarn::MultiMapping< index_t >{ f234, { NO_ID, f012 } } );
        EXPECT_EQ( solid.component_facets( f234 ),
                   ( std::vector< MeshPolygon >{ { component, 2 } } ) );
        // Likewise for facets: vertex 3 is not on f012 and gets the record as a vertex of f234.
        EXPECT_EQ( solid.incident_component_facets( 3 ),
                   ( std::vector< MeshPolygon >{ { component, 2 } } ) );

        // Nothing for a null old element or an element onto itself.
        builder.update_edge( quarn::Mapping< index_t >{ e01, NO_ID } );
        builder.update_edge( quarn::Mapping< index_t >{ e01, e01 } );
        builder.update_facet( quarn::Mapping< index_t >{ f012, f012 } );
        builder.update_tetrahedron( { 1, NO_ID } );
        EXPECT_EQ( solid.component_edges( e01 ).size(), 1 );
        EXPECT_EQ( solid.component_facets( f012 ).size(), 1 );
        EXPECT_TRUE( solid.component_blocks( 1 ).empty() );

        const uuid block;
        builder.add_block_to_background_tetrahedron( block, 0 );
        // The same mapping is given twice, from tetrahedron 0 to tetrahedron 1, and the block must
        // still be listed once.
        builder.update_tetrahedra( { { 1, 0 }, { 1, 0 } } );
        EXPECT_EQ( solid.component_blocks( 1 ), std::vector< uuid >{ block } );
        EXPECT_TRUE( quarn::test::macro_info_problems( solid ).empty() );
    }

    /// Sets the vertex's incident component facets directly, bypassing the
    /// builder (a list no edit makes).
    void set_incident_facets( const quarn::internal::BackgroundSolid& solid,
                              index_t vertex,
                              std::vector< MeshPolygon > records )
    {
        // Replaces the vertex's whole list and leaves the lists on the facets as they are, so the
        // two no longer agree afterwards. The name and value type must be those of the attribute
        // the solid reads, or the queries would not see the change.
        solid.vertex_attribute_manager()
          .find_or_create_attribute< quarn::VariableAttribute >(
            "init_facet_id", std::vector< MeshPolygon >{} )
          ->set_value( vertex, std::move( records ) );
    }

    // Runs a table of cases on the edge between vertices 1 and 2. Each case puts records around
    // that edge and states the code expected for each end, which depends on how the records of the
    // two ends compare.
    TEST( MacroInfo, EdgeConfigurationCodesEachEnd )
    {
        using CODE = EdgeConfiguration::CODE;
        const uuid surface;
        const uuid other;
        struct Case
        {
            const char* name;
            // Adds the records of the case to a newly built solid. The solid is passed too, as
            // facets have to be looked up by their vertices.
            std::function< void( quarn::internal::BackgroundSolidBuilder&,
                                 const quarn::internal::BackgroundSolid& ) >
              records;
            // Expected code of vertex 1; the next field is that of vertex 2. The order matters in
            // the cases where the two ends differ.
            index_t first;
            index_t second;
        };
        // Pairs the component with the index of the facet, so that a case can unpack both at once.
        // The cases hold this lambda and the ids by reference, which works because they are run
        // before the test returns.
        const auto facet = [&]( const auto& solid,
                                const uuid& component,
                                index_t a,
                                index_t b,
                                index_t c ) {
            return std::pair{ component,
                              quarn::test::facet_index( solid, a, b, c ) };
        };
        const std::vector< Case > cases{
            { "free ends",
              []( auto&, const auto& ) {},
              CODE::free_vertex,
              CODE::free_vertex },
            { "corner and free vertex",
              [&]( auto& builder, const auto& )
              { builder.add_macro_vertex_info( surface, 0, 2 ); },
              CODE::free_vertex,
              CODE::locked_vertex },
            { "two corners",
              [&]( auto& builder, const auto& )
              {
                  // The ends lie on two different component vertices, 0 and 1, which gives a code
                  // of its own instead of locked_vertex on both ends.
                  builder.add_macro_vertex_info( surface, 0, 1 );
                  builder.add_macro_vertex_info( surface, 1, 2 );
              },
              CODE::both_component_vertices,
              CODE::both_component_vertices },
            { "one surface",
              [&]( auto& builder, const auto& solid )
              {
                  // The facet has both ends among its vertices, so they get the same single
                  // record.
                  const auto [id, f] = facet( solid, surface, 1, 2, 3 );
                  builder.add_macro_facet_info( id, 0, { f } );
              },
              CODE::same_constraints,
              CODE::same_constraints },
            { "strict subset",
              [&]( auto& builder, const auto& solid )
              {
                  // Vertex 1 gets the surface only, while vertex 2 is on both facets and gets both
                  // records. The records of 1 are thus a strict subset of those of 2: vertex 1 is
                  // included and vertex 2 is locked.
                  const auto [id, f] = facet( solid, surface, 1, 2, 3 );
                  builder.add_macro_facet_info( id, 0, { f } );
                  const auto [id2, f2] = facet( solid, other, 2, 3, 4 );
                  builder.add_macro_facet_info( id2, 1, { f2 } );
              },
              CODE::included_constraints,
              CODE::locked_vertex },
            { "corner inside a surface",
              [&]( auto& builder, const auto& solid )
              {
                  // Both ends are on the surface, and vertex 2 is also a component vertex. That
                  // extra record has the same effect as a second surface: vertex 1 is included,
                  // vertex 2 is locked.
                  const auto [id, f] = facet( solid, surface, 1, 2, 3 );
                  builder.add_macro_facet_info( id, 0, { f } );
                  builder.add_macro_vertex_info( surface, 0, 2 );
              },
              CODE::included_constraints,
              CODE::locked_vertex },
            { "different surfaces",
              [&]( auto& builder, const auto& solid )
              {
                  // Vertex 1 gets only the first surface and vertex 2 only the second, so neither
                  // set includes the other and both ends are locked. Vertex 3 is on both facets
                  // but is not an end of the edge.
                  const auto [id, f] = facet( solid, surface, 0, 1, 3 );
                  builder.add_macro_facet_info( id, 0, { f } );
                  const auto [id2, f2] = facet( solid, other, 2, 3, 4 );
                  builder.add_macro_facet_info( id2, 1, { f2 } );
              },
              CODE::locked_vertex,
              CODE::locked_vertex },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            // A new solid for each case, so that records of one case cannot change the codes of
            // the next.
            auto background = quarn::test::make_background(
              quarn::test::make_two_tetrahedra() );
            const auto& solid = *background.solid;
            test.records( *background.builder, solid );
            const auto edge = quarn::test::edge_index( solid, 1, 2 );
            const auto configuration = solid.edge_configuration( edge, solid );
            EXPECT_EQ( configuration.edge, edge );
            EXPECT_EQ( configuration.first, test.first );
            EXPECT_EQ( configuration.second, test.second );
        }
    }

    // Here the edge is given by its two vertices, not by an edge index. Facets 123 and 012 both
    // contain it, and each gets a record of a different component.
    TEST( MacroInfo, ComponentFacetsThroughAnEdge )
    {
        auto background =
          quarn::test::make_background( quarn::test::make_two_tetrahedra() );
        const auto& solid = *background.solid;
        const uuid surface;
        const uuid other;
        const auto f123 = quarn::test::facet_index( solid, 1, 2, 3 );
        const auto f012 = quarn::test::facet_index( solid, 0, 1, 2 );
        const std::array< index_t, 2 > edge{ 1, 2 };
        EXPECT_FALSE( solid.edge_has_incident_component_facet( 0, edge ) );
        EXPECT_TRUE( solid.edge_incident_component_facets( edge ).empty() );

        background.builder->add_macro_facet_info( surface, 0, { f123 } );
        background.builder->add_macro_facet_info( other, 4, { f012 } );
        EXPECT_TRUE( solid.edge_has_incident_component_facet( 0, edge ) );
        EXPECT_TRUE( solid.edge_has_incident_component_facet( 1, edge ) );
        // The result is keyed by background facet, with the component facets recorded on that
        // facet as the value.
        const auto around = solid.edge_incident_component_facets( edge );
        EXPECT_EQ( around.size(), 2 );
        EXPECT_EQ( around.at( f123 ),
                   ( std::vector< MeshPolygon >{ { surface, 0 } } ) );
        EXPECT_EQ( around.at( f012 ),
                   ( std::vector< MeshPolygon >{ { other, 4 } } ) );

        // A facet carrying a component facet lies around the edge, but one
        // end has no incident facet.
        set_incident_facets( solid, 1, {} );
        // The list on f123 is untouched, so a false answer shows that the query depends on the
        // lists of the edge's ends.
        EXPECT_FALSE( solid.edge_has_incident_component_facet( 0, edge ) );
        // The ends share a facet that no ring vertex carries.
        set_incident_facets( solid, 1, { { surface, 9 } } );
        // Vertex 3 carries { surface, 0 } and vertex 0 carries { other, 4 }. The component of the
        // first is the one set here but the facet index is not 9, so a match on the component
        // alone would wrongly answer true.
        set_incident_facets( solid, 2, { { surface, 9 } } );
        EXPECT_FALSE( solid.edge_has_incident_component_facet( 0, edge ) );
    }
} // namespace
