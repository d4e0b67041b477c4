/*
 * Exercises the tetrahedral builder on small solids whose numbering is known, and against itself:
 * a batch call on one solid must leave the same state as single calls on another. Helpers list the
 * edge and facet indexes in order, so that comparing lists also compares numbering. Two extra
 * implementations go into the factories, one that reuses the default storage and one whose builder
 * is of the wrong kind; a test that uses them calls register_test_solids first. Deleting polyhedra
 * serves as a probe of the use counts, which show through the entries that become isolated.
 */
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/kernova_tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/solid_edges_builder.h>
#include <kernova/mesh/builder/solid_facets_builder.h>
#include <kernova/mesh/core/kernova_tetrahedral_solid.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <kernova/mesh/mesh_library.h>
#include <kernova/mesh/testing/solid_fixtures.h>
#include <thread>

namespace quarn
{
    namespace
    {
        using Edge = std::array< index_t, 2 >;
        using Facet = PolyhedronFacetVertices;

        // The checker fills `problems`, which is printed on failure, so a broken solid is
        // explained at the step that broke it. EXPECT rather than ASSERT lets the calling test go
        // on.
        void expect_valid( const SolidMesh< 3 >& solid )
        {
            std::vector< std::string > problems;
            EXPECT_TRUE(
              detail::check_mesh_invariants( solid, {}, &problems, true ) )
              << ::testing::PrintToString( problems );
        }

        // Position e of the result is edge e, so two equal lists have the same numbering and not
        // just the same edges. Callers that run without an edge index skip this call.
        std::vector< Edge > edge_list( const SolidMesh< 3 >& solid )
        {
            std::vector< Edge > edges;
            for ( index_t e = 0; e < solid.edges().nb_edges(); e++ )
            {
                edges.push_back( solid.edges().edge_vertices( e ) );
            }
            return edges;
        }

        // Position f of the result is facet f, with its vertices as the index gives them: facet 0
        // of the two-tetrahedra solid reads 1, 3, 2. As with edge_list, callers skip it when the
        // facet index is off.
        std::vector< Facet > facet_list( const SolidMesh< 3 >& solid )
        {
            std::vector< Facet > facets;
            for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
            {
                facets.push_back( solid.facets().facet_vertices( f ) );
            }
            return facets;
        }

        /// A solid taking over a default solid's storage, as the project's
        /// background solid does.
        class TestSolid : public KernovaTetrahedralSolid< 3 >
        {
        public:
            // Has to be spelled out, since the constructor below suppresses the implicit one and
            // the factory creates empty solids of this type.
            TestSolid() = default;
            // The base is first built empty and then move-assigned, so the argument gives up its
            // content: DerivedSolidTakesStorageOver finds it with no polyhedra and no vertices
            // afterwards.
            explicit TestSolid( KernovaTetrahedralSolid< 3 >&& solid )
            {
                // A named rvalue reference is an lvalue inside the body, so std::move is needed
                // for the move assignment to be chosen. The qualified name selects the base's
                // operator.
                KernovaTetrahedralSolid< 3 >::operator=( std::move( solid ) );
            }

            // Static so that the case tables can name the implementation without building a solid.
            // impl_name returns the same value, which keeps the registered key and the key of the
            // object in step.
            static MeshImpl impl_name_static()
            {
                return MeshImpl{ "TestSolid" };
            }

            // The builder factory is searched with this name, so the override is what makes
            // TetrahedralSolidBuilder::create return a TestSolidBuilder for such a solid.
            MeshImpl impl_name() const override { return impl_name_static(); }
        };

        // Adds no behaviour to the default builder. Being a distinct type is enough for a
        // dynamic_cast to tell which registered creator has run.
        class TestSolidBuilder : public KernovaTetrahedralSolidBuilder< 3 >
        {
        public:
            TestSolidBuilder( VertexSet& mesh, MeshBuilderFactoryKey key )
              : KernovaTetrahedralSolidBuilder< 3 >( mesh, key )
            {
            }
        };

        // Works like the default solid but reports a key whose registered builder is not a
        // tetrahedral one, which leads create into its failure path.
        class WrongBuilderSolid : public KernovaTetrahedralSolid< 3 >
        {
        public:
            MeshImpl impl_name() const override
            {
                return MeshImpl{ "WrongBuilderSolid" };
            }
        };

        // Derives from VertexSetBuilder directly, so it can never be cast to a
        // TetrahedralSolidBuilder. Its constructor ignores the key but takes it, to have the same
        // form as that of TestSolidBuilder.
        class WrongBuilder : public VertexSetBuilder
        {
        public:
            WrongBuilder( VertexSet& mesh, MeshBuilderFactoryKey /*unused*/ )
              : VertexSetBuilder( mesh )
            {
            }
        };

        void register_test_solids()
        {
            KernovaMeshLibrary::initialize();
            // Several tests call this function in one process. A known creator for TestSolid means
            // that an earlier call did all the registrations below, so they are not repeated.
            if ( VertexSetFactory::has_creator( MeshImpl{ "TestSolid" } ) )
            {
                return;
            }
            const auto type = TetrahedralSolid< 3 >::type_name_static();
            MeshFactory::register_type( type, MeshImpl{ "TestSolid" } );
            VertexSetFactory::register_creator< TestSolid >(
              MeshImpl{ "TestSolid" } );
            MeshBuilderFactory::register_creator< TestSolidBuilder >(
              MeshImpl{ "TestSolid" } );
            // This type gets no VertexSetFactory creator because the test constructs the solid
            // directly. The registered builder is what create has to find before it can reject it.
            MeshFactory::register_type( type, MeshImpl{ "WrongBuilderSolid" } );
            MeshBuilderFactory::register_creator< WrongBuilder >(
              MeshImpl{ "WrongBuilderSolid" } );
        }

        /// A copy of the solid in the given implementation, with one more
        /// vertex at `point` and the indexes asked for, and its builder.
        std::pair< std::unique_ptr< TetrahedralSolid< 3 > >,
                   std::unique_ptr< TetrahedralSolidBuilder< 3 > > >
          indexed_copy( const TetrahedralSolid< 3 >& from,
                        const MeshImpl& impl,
                        const Point< 3 >& point,
                        bool edges,
                        bool facets )
        {
            auto solid = TetrahedralSolid< 3 >::create( impl );
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            // The copy comes before create_point because it throws unless the solid is empty. The
            // extra vertex then takes the index after the last vertex of `from`: 27 for a cube
            // with 27 vertices.
            builder->copy( from );
            builder->create_point( point );
            if ( edges )
            {
                // Enabled once the tetrahedra are there, so the index is filled from the populated
                // solid. When neither flag is set, and `from` has no index itself, the copy has
                // none either.
                solid->enable_edges();
            }
            if ( facets )
            {
                solid->enable_facets();
            }
            // Moving the unique_ptrs leaves the solid at its address, so the reference the builder
            // was made with stays good. In the pair the solid comes first, so it is destroyed
            // after its builder.
            return { std::move( solid ), std::move( builder ) };
        }
    } // namespace

    // Creation appends facets 0..3, then the edges in local order; enabling
    // on a populated solid indexes in the same order.
    TEST( TetrahedralSolidBuilder, IndexesOnCreation )
    {
        KernovaMeshLibrary::initialize();
        auto solid = TetrahedralSolid< 3 >::create();
        // Both indexes are enabled on the empty solid, so every entry listed below was added by
        // create_tetrahedron, in the order in which it registers them.
        solid->enable_edges();
        solid->enable_facets();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        const auto reference = test::make_two_tetrahedra_solid();
        for ( index_t v = 0; v < reference->nb_vertices(); v++ )
        {
            builder->create_point( reference->point( v ) );
        }
        EXPECT_EQ( builder->create_tetrahedron( { 0, 1, 2, 3 } ), 0 );
        EXPECT_EQ( builder->create_tetrahedron( { 1, 2, 3, 4 } ), 1 );
        // The second tetrahedron 1, 2, 3, 4 adds three facets and not four: its facet 3 is 1, 2,
        // 3, already present as facet 0 of the first. Its facets 0, 1 and 2 become entries 4, 5
        // and 6.
        EXPECT_THAT( facet_list( *solid ),
                     ::testing::ElementsAre( Facet{ 1, 3, 2 },
                                             Facet{ 0, 2, 3 },
                                             Facet{ 3, 1, 0 },
                                             Facet{ 0, 1, 2 },
                                             Facet{ 2, 4, 3 },
                                             Facet{ 1, 3, 4 },
                                             Facet{ 4, 2, 1 } ) );
        // Local edges run 01, 02, 03, 12, 13, 23. For 1, 2, 3, 4 these are 12, 13, 14, 23, 24, 34,
        // of which 12, 13 and 23 exist already, so only 14, 24 and 34 are appended, as entries 6,
        // 7 and 8.
        EXPECT_THAT( edge_list( *solid ),
                     ::testing::ElementsAre( Edge{ 0, 1 },
                                             Edge{ 0, 2 },
                                             Edge{ 0, 3 },
                                             Edge{ 1, 2 },
                                             Edge{ 1, 3 },
                                             Edge{ 2, 3 },
                                             Edge{ 1, 4 },
                                             Edge{ 2, 4 },
                                             Edge{ 3, 4 } ) );
        // Look-ups do not depend on vertex order: 4, 2 finds the edge listed as 2, 4, and 2, 1, 3
        // finds the facet listed as 1, 3, 2.
        EXPECT_EQ( solid->edges().edge_from_vertices( { 4, 2 } ), 7 );
        EXPECT_EQ( solid->facets().facet_from_vertices(
                     std::array< index_t, 3 >{ 2, 1, 3 } ),
                   0 );
        // The reference already holds both tetrahedra when its indexes are enabled, and facets
        // come first here. Equal lists show that neither the moment nor the order of enabling
        // changes the numbering.
        reference->enable_facets();
        reference->enable_edges();
        EXPECT_EQ( facet_list( *reference ), facet_list( *solid ) );
        EXPECT_EQ( edge_list( *reference ), edge_list( *solid ) );
        builder->compute_polyhedron_adjacencies();
        expect_valid( *solid );

        // Each call below breaks one precondition: a repeated vertex, a vertex beyond the five
        // that exist, a local facet or corner 4 where 3 is the last, a polyhedron 2 where 1 is the
        // last, and a coordinate that is not a number.
        EXPECT_THROW( builder->create_tetrahedron( { 0, 1, 2, 2 } ),
                      KernovaException );
        EXPECT_THROW( builder->create_tetrahedron( { 0, 1, 2, 9 } ),
                      KernovaException );
        EXPECT_THROW( builder->set_polyhedron_adjacent( { 0, 4 }, 1 ),
                      KernovaException );
        EXPECT_THROW(
          builder->associate_polyhedron_vertex_to_vertex( { 1, 4 }, 0 ),
          KernovaException );
        EXPECT_THROW( builder->set_polyhedron_vertex( { 2, 0 }, 0 ),
                      KernovaException );
        EXPECT_THROW(
          builder->create_point( Point< 3 >{ { 0, std::nan( "" ), 0 } } ),
          KernovaException );
        // The counts show that the refused creations appended nothing, neither a tetrahedron nor
        // the point with the bad coordinate.
        EXPECT_EQ( solid->nb_polyhedra(), 2 );
        EXPECT_EQ( solid->nb_vertices(), 5 );
    }

    // The new vertex's facets and edges exist right away; the old ones stay,
    // unused, until the isolated entries are deleted.
    TEST( TetrahedralSolidBuilder, SetPolyhedronVertex )
    {
        auto solid = test::make_two_tetrahedra_solid();
        solid->enable_edges();
        solid->enable_facets();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        // The solid has vertices 0 to 4, so the new point is vertex 5, the number that appears in
        // the expected lists.
        const auto moved =
          builder->create_point( Point< 3 >{ { 1.5, 1.5, 1.5 } } );
        // Tetrahedron 1 goes from 1, 2, 3, 4 to 1, 2, 3, 5. Its facet 3 lacks the changed corner
        // and stays shared with tetrahedron 0, while the other three facets and the edges to the
        // corner get new entries at the end.
        builder->set_polyhedron_vertex( { 1, 3 }, moved );
        EXPECT_EQ( solid->polyhedron_vertex( { 1, 3 } ), moved );
        EXPECT_EQ( solid->polyhedron_around_vertex( moved ),
                   ( PolyhedronVertex{ 1, 3 } ) );
        EXPECT_TRUE( solid->is_vertex_isolated( 4 ) );
        EXPECT_THAT( facet_list( *solid ),
                     ::testing::ElementsAre( Facet{ 1, 3, 2 },
                                             Facet{ 0, 2, 3 },
                                             Facet{ 3, 1, 0 },
                                             Facet{ 0, 1, 2 },
                                             Facet{ 2, 4, 3 },
                                             Facet{ 1, 3, 4 },
                                             Facet{ 4, 2, 1 },
                                             Facet{ 2, 5, 3 },
                                             Facet{ 1, 3, 5 },
                                             Facet{ 5, 2, 1 } ) );
        EXPECT_THAT( edge_list( *solid ),
                     ::testing::ElementsAre( Edge{ 0, 1 },
                                             Edge{ 0, 2 },
                                             Edge{ 0, 3 },
                                             Edge{ 1, 2 },
                                             Edge{ 1, 3 },
                                             Edge{ 2, 3 },
                                             Edge{ 1, 4 },
                                             Edge{ 2, 4 },
                                             Edge{ 3, 4 },
                                             Edge{ 1, 5 },
                                             Edge{ 2, 5 },
                                             Edge{ 3, 5 } ) );
        // Entries 4 to 6 are the three facets that held vertex 4, which no tetrahedron uses any
        // more. Facet 0 is the shared one and is still in use.
        for ( index_t f = 4; f < 7; f++ )
        {
            EXPECT_TRUE( solid->facets().is_facet_isolated( f ) );
        }
        EXPECT_FALSE( solid->facets().is_facet_isolated( 0 ) );
        // The vertices are those of facet 1 of tetrahedron 1, listed as 1, 3, 5, but given in
        // another order.
        const std::array< index_t, 3 > new_facet{ 5, 3, 1 };
        EXPECT_EQ( solid->polyhedron_facet_from_vertices( new_facet ),
                   ( PolyhedronFacet{ 1, 1 } ) );
        expect_valid( *solid );

        // The old vertex, linked to the changed corner, is linked to another
        // tetrahedron when one holds it.
        builder->set_polyhedron_vertex( { 1, 0 }, 0 );
        // Tetrahedron 1 is now 0, 2, 3, 5. Vertex 1 was linked to its corner 0 and passes to
        // corner 1 of tetrahedron 0, the one tetrahedron that still holds it.
        EXPECT_EQ( solid->polyhedron_around_vertex( 1 ),
                   ( PolyhedronVertex{ 0, 1 } ) );

        auto edges_builder = builder->edges_builder();
        const auto edge_mapping = edges_builder.delete_isolated_edges();
        // Edges 6, 7 and 8 lost their use with vertex 4, and edge 9, between 1 and 5, with the
        // second change. That change also appended the edge 0, 5 as entry 12. The kept entries 10,
        // 11 and 12 close the gap as 6, 7 and 8, in their old order.
        EXPECT_THAT(
          edge_mapping,
          ::testing::ElementsAre(
            0, 1, 2, 3, 4, 5, NO_ID, NO_ID, NO_ID, NO_ID, 6, 7, 8 ) );
        EXPECT_EQ( solid->edges().edge_from_vertices( { 5, 0 } ), 8 );
        auto facets_builder = builder->facets_builder();
        const auto facet_mapping = facets_builder.delete_isolated_facets();
        // The second change left facets 8 and 9, the two that held both 1 and 5, without a use,
        // and appended 10 and 11. Facet 7, made of 2, 5, 3, is still facet 0 of tetrahedron 1 and
        // moves to 4.
        EXPECT_THAT(
          facet_mapping,
          ::testing::ElementsAre(
            0, 1, 2, 3, NO_ID, NO_ID, NO_ID, 4, NO_ID, NO_ID, 5, 6 ) );
        // Nothing left to delete: the identity, and the look-ups still find
        // every entry.
        EXPECT_THAT( edges_builder.delete_isolated_edges(),
                     ::testing::ElementsAre( 0, 1, 2, 3, 4, 5, 6, 7, 8 ) );
        EXPECT_THAT( facets_builder.delete_isolated_facets(),
                     ::testing::ElementsAre( 0, 1, 2, 3, 4, 5, 6 ) );
        // Renumbering has to update the look-up tables as well as the lists, so each entry is
        // searched by its own vertices and must come back as its own index.
        for ( index_t e = 0; e < 9; e++ )
        {
            EXPECT_EQ( solid->edges().edge_from_vertices(
                         solid->edges().edge_vertices( e ) ),
                       e );
        }
        for ( index_t f = 0; f < 7; f++ )
        {
            EXPECT_EQ( solid->facets().facet_from_vertices(
                         solid->facets().facet_vertices( f ) ),
                       f );
        }
        // The two facets were adjacent as 1, 2, 3. Facet 3 of tetrahedron 1 has since become 0, 2,
        // 3, so the pair no longer matches and is cleared on both sides before the invariants are
        // checked.
        builder->set_polyhedron_adjacent( { 0, 0 }, NO_ID );
        builder->set_polyhedron_adjacent( { 1, 3 }, NO_ID );
        const auto vertex_mapping = builder->delete_isolated_vertices();
        // Only vertex 4 is isolated, so vertex 5 becomes 4. The two checks after this show that
        // the indexes follow: edge 0, 5 now reads 0, 4 and facet 0, 3, 5 now reads 0, 3, 4.
        EXPECT_THAT( vertex_mapping,
                     ::testing::ElementsAre( 0, 1, 2, 3, NO_ID, 4 ) );
        EXPECT_EQ( solid->edges().edge_vertices( 8 ), ( Edge{ 0, 4 } ) );
        EXPECT_EQ( solid->facets().facet_vertices( 5 ), ( Facet{ 0, 3, 4 } ) );
        EXPECT_TRUE( detail::check_mesh_invariants( *solid ) );
    }

    // Every corner of both tetrahedra, with both indexes, the facets only and
    // none: the reported facets and edges are those the indexes give before
    // and after, and the solid ends as set_polyhedron_vertex leaves it (links
    // and indexes; the moved corner may turn its tetrahedron over).
    TEST( TetrahedralSolidBuilder, SetTetrahedronVertexReportsItsElements )
    {
        struct Case
        {
            bool edges;
            bool facets;
        };
        for ( const auto& indexes : { Case{ true, true }, Case{ false, true },
                                      Case{ false, false } } )
        {
            for ( const PolyhedronVertex corner :
                  { PolyhedronVertex{ 0, 0 }, PolyhedronVertex{ 0, 1 },
                    PolyhedronVertex{ 0, 2 }, PolyhedronVertex{ 0, 3 },
                    PolyhedronVertex{ 1, 0 }, PolyhedronVertex{ 1, 1 },
                    PolyhedronVertex{ 1, 2 }, PolyhedronVertex{ 1, 3 } } )
            {
                SCOPED_TRACE( ::testing::Message()
                              << "edges " << indexes.edges << ", facets "
                              << indexes.facets << ", corner "
                              << corner.polyhedron_id << "/"
                              << static_cast< int >( corner.vertex_id ) );
                auto solid = test::make_two_tetrahedra_solid();
                // The twin gets the same change through set_polyhedron_vertex, so the two entry
                // points can be compared. The solids are built afresh for each corner, which keeps
                // one change from affecting the next.
                auto twin = test::make_two_tetrahedra_solid();
                for ( auto* mesh : { solid.get(), twin.get() } )
                {
                    if ( indexes.edges )
                    {
                        mesh->enable_edges();
                    }
                    if ( indexes.facets )
                    {
                        mesh->enable_facets();
                    }
                }
                using Ids = std::array< index_t, 3 >;
                // Gives the three facets and three edges that hold the corner, in the order in
                // which the builder reports them. It reads the solid at the time of the call, so
                // the same lambda serves before and after the change.
                const auto look_up = [&]( Ids& facets, Ids& edges )
                {
                    const auto t = corner.polyhedron_id;
                    const auto l = corner.vertex_id;
                    for ( const local_index_t j : { 1, 2, 3 } )
                    {
                        // Walks the other corners cyclically from the one after `l`: for corner 2
                        // the order is 3, 0, 1. Facet `other` is the one without vertex `other`,
                        // so it holds the moved corner; facet `l` does not, and is left out.
                        const auto other =
                          static_cast< local_index_t >( ( l + j ) % 4 );
                        // value() throws when the index lacks the facet, so a missing entry fails
                        // the test. NO_ID is what the builder is expected to report when the index
                        // is off.
                        facets[j - 1] =
                          indexes.facets
                            ? solid->facets()
                                .facet_from_vertices(
                                  solid->polyhedron_facet_vertices( { t, other } ) )
                                .value()
                            : NO_ID;
                        edges[j - 1] =
                          indexes.edges
                            ? solid->edges()
                                .edge_from_vertices(
                                  { solid->polyhedron_vertex( corner ),
                                    solid->polyhedron_vertex( { t, other } ) } )
                                .value()
                            : NO_ID;
                    }
                };
                Ids old_facets, old_edges, new_facets, new_edges;
                // Has to come before the change. Afterwards the corner holds the new vertex, and
                // the same calls would give the new facets and edges.
                look_up( old_facets, old_edges );
                auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
                auto twin_builder = TetrahedralSolidBuilder< 3 >::create( *twin );
                const Point< 3 > point{ { 0.4, 0.4, 0.4 } };
                // Both solids get the point before the corner is set, so the new vertex has the
                // same index in each and the links and lists can be compared directly.
                const auto moved = builder->create_point( point );
                twin_builder->set_polyhedron_vertex(
                  corner, twin_builder->create_point( point ) );
                const auto elements =
                  builder->set_tetrahedron_vertex( corner, moved );
                look_up( new_facets, new_edges );
                EXPECT_EQ( elements.old_facets, old_facets );
                EXPECT_EQ( elements.new_facets, new_facets );
                EXPECT_EQ( elements.old_edges, old_edges );
                EXPECT_EQ( elements.new_edges, new_edges );
                EXPECT_EQ( solid->polyhedron_vertex( corner ), moved );
                EXPECT_EQ( solid->polyhedron_around_vertex( moved ), corner );
                // All vertices are compared, not just the new one, because the vertex that left
                // the corner may have to be linked to another tetrahedron or to none.
                for ( index_t v = 0; v < solid->nb_vertices(); v++ )
                {
                    EXPECT_EQ( solid->polyhedron_around_vertex( v ),
                               twin->polyhedron_around_vertex( v ) );
                }
                if ( indexes.edges )
                {
                    EXPECT_EQ( edge_list( *solid ), edge_list( *twin ) );
                }
                if ( indexes.facets )
                {
                    EXPECT_EQ( facet_list( *solid ), facet_list( *twin ) );
                }
            }
        }
    }

    TEST( TetrahedralSolidBuilder, DeletionsFollowAttributes )
    {
        auto solid = test::make_cube_solid( 1 );
        solid->enable_edges();
        solid->enable_facets();
        auto polyhedron_ids =
          solid->polyhedron_attribute_manager()
            .find_or_create_attribute< VariableAttribute, index_t >( "id",
                                                                     NO_ID );
        for ( index_t t = 0; t < solid->nb_polyhedra(); t++ )
        {
            // Each value is the old index of its polyhedron, so after a deletion the attribute
            // tells where each survivor came from.
            polyhedron_ids->set_value( t, t );
        }
        auto edge_ids =
          solid->edges()
            .edge_attribute_manager()
            .find_or_create_attribute< VariableAttribute, index_t >( "id",
                                                                     NO_ID );
        for ( index_t e = 0; e < solid->edges().nb_edges(); e++ )
        {
            edge_ids->set_value( e, e );
        }
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        // Tetrahedra 1 and 4 of the six go. The survivors 0, 2, 3 and 5 become 0, 1, 2 and 3, and
        // the id values must move with them.
        const auto old2new = builder->delete_polyhedra(
          { false, true, false, false, true, false } );
        EXPECT_THAT( old2new,
                     ::testing::ElementsAre( 0, NO_ID, 1, 2, NO_ID, 3 ) );
        EXPECT_THAT( polyhedron_ids->values(),
                     ::testing::ElementsAre( 0, 2, 3, 5 ) );
        expect_valid( *solid );
        for ( index_t t = 0; t < solid->nb_polyhedra(); t++ )
        {
            for ( local_index_t f = 0; f < 4; f++ )
            {
                // Four tetrahedra are left, so an adjacency that still used an old number such as
                // 5 would show up here. An unset adjacency is accepted.
                const auto adjacent = solid->polyhedron_adjacent( { t, f } );
                EXPECT_TRUE( !adjacent || adjacent.value() < 4 );
            }
        }
        // Read before the edges are deleted, because the mapping has one entry per old edge and
        // not per remaining one.
        const auto nb_edges = solid->edges().nb_edges();
        const auto edge_mapping =
          builder->edges_builder().delete_isolated_edges();
        ASSERT_EQ( edge_mapping.size(), nb_edges );
        for ( index_t e = 0; e < nb_edges; e++ )
        {
            if ( edge_mapping[e] != NO_ID )
            {
                // The attribute holds old edge indices, so the value found at the new place must
                // be the old index e.
                EXPECT_EQ( edge_ids->value( edge_mapping[e] ), e );
            }
        }
        builder->facets_builder().delete_isolated_facets();
        // With nothing to delete the mapping is the identity. A list whose size is not the number
        // of polyhedra is refused, as the one-entry list shows against four.
        EXPECT_EQ( builder->delete_polyhedra( std::vector< bool >( 4, false ) ),
                   ( std::vector< index_t >{ 0, 1, 2, 3 } ) );
        EXPECT_THROW( builder->delete_polyhedra( { true } ), KernovaException );
        expect_valid( *solid );

        // A vertex still used cannot be deleted; nothing changes.
        std::vector< bool > to_delete( solid->nb_vertices(), false );
        to_delete[0] = true;
        EXPECT_THROW( builder->delete_vertices( to_delete ), KernovaException );
        EXPECT_EQ( solid->nb_vertices(), 8 );
        expect_valid( *solid );

        // Once the last tetrahedra are gone, all eight vertices are isolated. They are deleted
        // while edge entries still exist, which covers an index whose remaining entries are all
        // unused.
        builder->delete_polyhedra( { true, true, true, true } );
        EXPECT_EQ( builder->delete_isolated_vertices().size(), 8 );
        EXPECT_EQ( solid->nb_vertices(), 0 );
        const auto last_edges =
          builder->edges_builder().delete_isolated_edges();
        // Each also passes on an empty list, so the mapping is first required to have entries.
        EXPECT_FALSE( last_edges.empty() );
        EXPECT_THAT( last_edges, ::testing::Each( NO_ID ) );
        EXPECT_EQ( solid->edges().nb_edges(), 0 );
    }

    TEST( TetrahedralSolidBuilder, DeletingFewOrMostPolyhedraKeepsUseCounts )
    {
        // A third or five sixths of the polyhedra deleted: the element uses
        // are removed one by one, or counted again over those left.
        for ( const index_t kept_one_in : { 3, 6 } )
        {
            // The flag turns the selection round. On the 48 tetrahedra of this cube the four runs
            // delete 16, 32, 8 and 40.
            for ( const bool keep : { false, true } )
            {
                auto solid = test::make_cube_solid( 2 );
                solid->enable_edges();
                solid->enable_facets();
                const auto nb_edges = solid->edges().nb_edges();
                const auto nb_facets = solid->facets().nb_facets();
                auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
                std::vector< bool > to_delete( solid->nb_polyhedra() );
                for ( index_t t = 0; t < to_delete.size(); t++ )
                {
                    // With 3 and keep false, tetrahedra 0, 3, 6 and so on are deleted; with keep
                    // true these are the ones that stay.
                    to_delete[t] = ( t % kept_one_in == 0 ) != keep;
                }
                builder->delete_polyhedra( to_delete );
                SCOPED_TRACE( solid->nb_polyhedra() );
                // Deleting polyhedra leaves unused entries in both indexes, so the counts stay the
                // same until the isolated ones are deleted below.
                EXPECT_EQ( solid->edges().nb_edges(), nb_edges );
                EXPECT_EQ( solid->facets().nb_facets(), nb_facets );
                expect_valid( *solid );
                builder->edges_builder().delete_isolated_edges();
                builder->facets_builder().delete_isolated_facets();
                builder->delete_isolated_vertices();
                // Checked a second time because edges, facets and vertices have all been
                // renumbered since the first check.
                expect_valid( *solid );
            }
        }
    }

    TEST( TetrahedralSolidBuilder, PermutationsAndPartialAdjacencies )
    {
        auto solid = test::make_octahedron_solid();
        solid->enable_edges();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        // A full reversal is its own inverse, so the expected values hold whether the list is read
        // as old to new or as new to old.
        builder->permute_polyhedra( std::vector< index_t >{ 3, 2, 1, 0 } );
        EXPECT_EQ( solid->polyhedron_vertices( 0 ),
                   ( PolyhedronVertices{ 0, 1, 5, 2 } ) );
        EXPECT_EQ( solid->polyhedron_around_vertex( 0 ),
                   ( PolyhedronVertex{ 0, 0 } ) );
        // Vertex v becomes 5 - v, so 0, 1, 5, 2 turns into 5, 4, 0, 3.
        builder->permute_vertices( std::vector< index_t >{ 5, 4, 3, 2, 1, 0 } );
        EXPECT_EQ( solid->polyhedron_vertices( 0 ),
                   ( PolyhedronVertices{ 5, 4, 0, 3 } ) );
        // Edge 0 keeps its index under the vertex permutation. Its ends 0 and 1 become 5 and 4,
        // listed with the smaller first.
        EXPECT_EQ( solid->edges().edge_vertices( 0 ), ( Edge{ 4, 5 } ) );
        expect_valid( *solid );
        // The list names 0 twice and leaves out 3, so it is not a permutation.
        EXPECT_THROW(
          builder->permute_polyhedra( std::vector< index_t >{ 0, 0, 1, 2 } ),
          KernovaException );

        // Recompute the adjacencies of one tetrahedron whose facets were
        // all unset, from its own side only.
        for ( local_index_t f = 0; f < 4; f++ )
        {
            builder->unset_polyhedron_adjacent( { 1, f } );
        }
        builder->unset_polyhedron_adjacent( { 0, 3 } );
        EXPECT_FALSE( detail::check_mesh_invariants( *solid ) );
        // Only tetrahedron 1 is listed, yet the solid must be valid afterwards, so the call has to
        // write the neighbours' entries too, not just those of the listed tetrahedron.
        const std::array< index_t, 1 > listed{ 1 };
        builder->compute_polyhedron_adjacencies( listed );
        expect_valid( *solid );
        // All four tetrahedra of the octahedron share the edge between vertices 4 and 5, so the
        // look-up has to reach each of them through the recomputed solid.
        EXPECT_EQ( solid->polyhedra_around_edge( Edge{ 5, 4 } ).size(), 4 );
    }

    // Reserving room for tetrahedra, facets or edges, below or beyond what the
    // solid holds, changes nothing it holds (entries, look-ups, attributes);
    // tetrahedra created afterwards are indexed and attributed as usual, on
    // the default solid and on one that took its storage over.
    TEST( TetrahedralSolidBuilder, ReserveTetrahedraKeepsTheSolid )
    {
        register_test_solids();
        for ( const auto& impl :
              { MeshFactory::default_impl(
                  TetrahedralSolid< 3 >::type_name_static() ),
                TestSolid::impl_name_static() } )
        {
            SCOPED_TRACE( impl.get() );
            const auto cube = test::make_cube_solid( 1 );
            auto solid = TetrahedralSolid< 3 >::create( impl );
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            // The copy fills a solid of either implementation from the same cube, which stays
            // untouched and serves as the reference for vertices and adjacencies below.
            builder->copy( *cube );
            solid->enable_edges();
            solid->enable_facets();
            auto ids =
              solid->polyhedron_attribute_manager()
                .find_or_create_attribute< VariableAttribute, index_t >(
                  "id", NO_ID );
            for ( index_t t = 0; t < solid->nb_polyhedra(); t++ )
            {
                ids->set_value( t, t );
            }
            auto facet_ids =
              solid->facets()
                .facet_attribute_manager()
                .find_or_create_attribute< VariableAttribute, index_t >(
                  "id", NO_ID );
            auto edge_ids =
              solid->edges()
                .edge_attribute_manager()
                .find_or_create_attribute< VariableAttribute, index_t >(
                  "id", NO_ID );
            // Lists taken before the reservations, used both to check that nothing moved and to
            // tell old entries from new ones at the end.
            const auto edges = edge_list( *solid );
            const auto facets = facet_list( *solid );
            for ( index_t f = 0; f < facets.size(); f++ )
            {
                facet_ids->set_value( f, f );
            }
            for ( index_t e = 0; e < edges.size(); e++ )
            {
                edge_ids->set_value( e, e );
            }
            // The first request is below the six tetrahedra held and must not drop any. The second
            // goes beyond them, so the storage may move while its content stays.
            builder->reserve_tetrahedra( 2 );
            builder->reserve_tetrahedra( 40 );
            // The same pair of situations for the two indexes: 3 is fewer than either holds, 500
            // is more.
            for ( const index_t capacity : { 3, 500 } )
            {
                builder->facets_builder().reserve_facets( capacity );
                builder->edges_builder().reserve_edges( capacity );
            }
            ASSERT_EQ( solid->nb_polyhedra(), 6u );
            for ( index_t t = 0; t < 6; t++ )
            {
                EXPECT_EQ( solid->polyhedron_vertices( t ),
                           cube->polyhedron_vertices( t ) );
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    EXPECT_EQ( solid->polyhedron_adjacent( { t, f } ),
                               cube->polyhedron_adjacent( { t, f } ) );
                }
            }
            EXPECT_THAT( ids->values(),
                         ::testing::ElementsAre( 0, 1, 2, 3, 4, 5 ) );
            EXPECT_EQ( edge_list( *solid ), edges );
            EXPECT_EQ( facet_list( *solid ), facets );
            // The cube has vertices 0 to 7, so the apex is vertex 8.
            const auto apex = builder->create_point( Point< 3 >{ { 2, 2, 2 } } );
            EXPECT_EQ( builder->create_tetrahedron( { 6, 5, 7, apex } ), 6u );
            // Room for 40 tetrahedra was reserved, but the new one must still get the default
            // value and not whatever the spare room held.
            EXPECT_EQ( ids->value( 6 ), NO_ID );
            EXPECT_EQ( solid->polyhedron_around_vertex( apex ),
                       ( PolyhedronVertex{ 6, 3 } ) );
            // All four facets are new, which means that 6, 5, 7 is not a facet of any tetrahedron
            // in the cube.
            EXPECT_EQ( solid->facets().nb_facets(), facets.size() + 4 );
            // New entries follow the old ones, found, with default values.
            const auto new_facets = facet_list( *solid );
            const auto new_edges = edge_list( *solid );
            EXPECT_GT( new_edges.size(), edges.size() );
            for ( index_t f = 0; f < new_facets.size(); f++ )
            {
                EXPECT_EQ( solid->facets().facet_from_vertices( new_facets[f] ),
                           f );
                // Old facets keep the value equal to their index, while the four appended ones
                // read the default NO_ID. The edge loop below checks the same.
                EXPECT_EQ( facet_ids->value( f ),
                           f < facets.size() ? f : NO_ID );
            }
            for ( index_t e = 0; e < new_edges.size(); e++ )
            {
                EXPECT_EQ( solid->edges().edge_from_vertices( new_edges[e] ),
                           e );
                EXPECT_EQ( edge_ids->value( e ), e < edges.size() ? e : NO_ID );
            }
            expect_valid( *solid );
        }
    }

    // A batch leaves what one creation at a time leaves (indices, links,
    // index entries and their uses, attributes) and reports each
    // tetrahedron's facets and edges; a refused batch creates nothing.
    TEST( TetrahedralSolidBuilder, CreateTetrahedraAsOneAtATime )
    {
        register_test_solids();
        using Elements = TetrahedralSolidBuilder3D::TetrahedronElements;
        // On the 2x2x2 cube (27 corners, 48 tetrahedra) and a new vertex 27:
        // facets and edges shared with the cube, inside the batch, and new;
        // then a copy of each of the first 36 tetrahedra of the cube. The
        // batch spans several fetches, and deleting it removes fewer than
        // half the tetrahedra (one by one, not recounted).
        const auto cube = test::make_cube_solid( 2 );
        const index_t nb_cube = cube->nb_polyhedra();
        ASSERT_EQ( nb_cube, 48u );
        // The first and last tetrahedra share the facet 5, 6, 27, and the second and third share
        // 1, 2, 27. A batch therefore has to find entries that it added itself, not just those
        // already in the cube.
        std::vector< std::array< index_t, 4 > > batch{
            { 6, 5, 7, 27 }, { 0, 1, 2, 27 }, { 1, 2, 27, 3 }, { 27, 5, 6, 4 }
        };
        for ( index_t t = 0; t < 36; t++ )
        {
            const auto vertices = cube->polyhedron_vertices( t );
            batch.push_back(
              { vertices[0], vertices[1], vertices[2], vertices[3] } );
        }
        // The batch holds 4 + 36 = 40 tetrahedra, so the total is 88. Deleting those 40 later
        // stays below half of it.
        const auto nb_all = nb_cube + static_cast< index_t >( batch.size() );
        struct Case
        {
            bool edges;
            bool facets;
            MeshImpl impl;
        };
        const auto default_impl =
          MeshFactory::default_impl( TetrahedralSolid< 3 >::type_name_static() );
        for ( const auto& [edges, facets, impl] :
              { Case{ true, true, default_impl },
                Case{ true, true, TestSolid::impl_name_static() },
                Case{ false, true, default_impl },
                Case{ true, false, default_impl },
                Case{ false, false, default_impl } } )
        {
            SCOPED_TRACE( ::testing::Message()
                          << impl.get() << " edges " << edges << " facets "
                          << facets );
            const auto make = [&]
            {
                // Each call gives a fresh, equal solid, so one can be filled singly and the other
                // in a batch. The default value 7 is no tetrahedron's natural zero, so an
                // attribute that was grown without its default is noticed.
                auto made = indexed_copy(
                  *cube, impl, Point< 3 >{ { 3, 3, 3 } }, edges, facets );
                made.first->polyhedron_attribute_manager()
                  .find_or_create_attribute< VariableAttribute, index_t >(
                    "id", 7 );
                return made;
            };
            auto [single, single_builder] = make();
            auto [batched, batched_builder] = make();
            // This loop sets the reference state. The order of the batch matters, since it decides
            // the numbering of the new facets and edges.
            for ( const auto& tetrahedron : batch )
            {
                single_builder->create_tetrahedron( tetrahedron );
            }
            // One record per tetrahedron, as the call requires. MakeSpan gives a writable view,
            // through which the records are filled.
            std::vector< Elements > elements( batch.size() );
            EXPECT_EQ(
              batched_builder->create_tetrahedra( batch,
                                                  absl::MakeSpan( elements ) ),
              nb_cube );
            ASSERT_EQ( batched->nb_polyhedra(), single->nb_polyhedra() );
            for ( index_t t = 0; t < single->nb_polyhedra(); t++ )
            {
                EXPECT_EQ( batched->polyhedron_vertices( t ),
                           single->polyhedron_vertices( t ) );
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    EXPECT_EQ( batched->polyhedron_adjacent( { t, f } ),
                               single->polyhedron_adjacent( { t, f } ) );
                }
            }
            // Every vertex is compared, because a batch may relink old vertices of the cube as
            // well as vertex 27.
            for ( index_t v = 0; v < single->nb_vertices(); v++ )
            {
                EXPECT_EQ( batched->polyhedron_around_vertex( v ),
                           single->polyhedron_around_vertex( v ) );
            }
            const auto ids = batched->polyhedron_attribute_manager()
                               .find_attribute< index_t >( "id" );
            EXPECT_EQ( batched->polyhedron_attribute_manager().nb_elements(),
                       nb_all );
            // The last tetrahedron, number 87, must read the attribute default, so the attribute
            // has grown over the whole batch and not just its start.
            EXPECT_EQ( ids->value( nb_all - 1 ), 7u );
            if ( edges )
            {
                EXPECT_EQ( edge_list( *batched ), edge_list( *single ) );
            }
            if ( facets )
            {
                EXPECT_EQ( facet_list( *batched ), facet_list( *single ) );
            }
            for ( index_t t = 0; t < batch.size(); t++ )
            {
                // Record t belongs to tetrahedron 48 + t. Its facets are looked up through the
                // solid afterwards, independently of what the call reported.
                const auto p = nb_cube + t;
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    EXPECT_EQ( elements[t].facets[f],
                               facets ? batched->facets()
                                          .facet_from_vertices(
                                            batched->polyhedron_facet_vertices(
                                              { p, f } ) )
                                          .value()
                                      : NO_ID );
                }
                for ( local_index_t e = 0; e < 6; e++ )
                {
                    // The table gives the two local ends of edge e. For the first tetrahedron 6,
                    // 5, 7, 27, edge 0 joins locals 0 and 1, that is vertices 6 and 5.
                    const auto& locals = detail::TETRAHEDRON_EDGE_VERTICES[e];
                    EXPECT_EQ( elements[t].edges[e],
                               edges ? batched->edges()
                                         .edge_from_vertices(
                                           { batch[t][locals[0]],
                                             batch[t][locals[1]] } )
                                         .value()
                                     : NO_ID );
                }
            }
            // Same uses: deleting the batch frees the same entries.
            std::vector< bool > to_delete( nb_all, false );
            // Marks tetrahedra 48 to 87, the whole batch, and leaves the cube.
            std::fill( to_delete.begin() + nb_cube, to_delete.end(), true );
            single_builder->delete_polyhedra( to_delete );
            batched_builder->delete_polyhedra( to_delete );
            // The flag comes first in the condition, so without an edge index the loop ends before
            // the index is touched. The facet loop is built the same way.
            for ( index_t e = 0; edges && e < single->edges().nb_edges(); e++ )
            {
                EXPECT_EQ( batched->edges().is_edge_isolated( e ),
                           single->edges().is_edge_isolated( e ) );
            }
            for ( index_t f = 0; facets && f < single->facets().nb_facets();
                  f++ )
            {
                EXPECT_EQ( batched->facets().is_facet_isolated( f ),
                           single->facets().is_facet_isolated( f ) );
            }
            expect_valid( *batched );

            // Refusals: a vertex out of range, a repeated vertex, a record
            // list of another size.
            const auto nb_edges = edges ? batched->edges().nb_edges() : 0;
            // The first tetrahedron of each list is valid and the fault is in the second, so the
            // unchanged counts show that checking ends before any creation starts.
            const std::vector< std::array< index_t, 4 > > bad_vertex{
                { 0, 1, 2, 3 }, { 0, 1, 2, 99 }
            };
            const std::vector< std::array< index_t, 4 > > repeated{
                { 0, 1, 2, 3 }, { 0, 1, 1, 3 }
            };
            std::vector< Elements > one( 1 );
            EXPECT_THROW( batched_builder->create_tetrahedra( bad_vertex ),
                          KernovaException );
            EXPECT_THROW( batched_builder->create_tetrahedra( repeated ),
                          KernovaException );
            EXPECT_THROW( batched_builder->create_tetrahedra(
                            batch, absl::MakeSpan( one ) ),
                          KernovaException );
            EXPECT_EQ( batched->nb_polyhedra(), nb_cube );
            EXPECT_EQ( edges ? batched->edges().nb_edges() : 0, nb_edges );
            // An empty batch creates nothing and returns the index that the next tetrahedron would
            // take.
            EXPECT_EQ( batched_builder->create_tetrahedra( {} ), nb_cube );
        }
    }

    // Corners set together: every corner around the centre of the 2x2x2
    // cube (facets and edges shared by several corners, merged), corners
    // of one tetrahedron twice and a vertex some corners' tetrahedra hold
    // (set one at a time), against the same corners set one at a time.
    TEST( TetrahedralSolidBuilder, SetTetrahedraVertexAsOneAtATime )
    {
        register_test_solids();
        using Elements = TetrahedralSolidBuilder3D::TetrahedronCornerElements;
        const auto cube = test::make_cube_solid( 2 );
        // The middle one of the 27 vertices, numbered 0 to 26. Of the 48 tetrahedra, 24 meet
        // there, so many corners share facets and edges.
        constexpr index_t centre{ 13 };
        const auto star = cube->polyhedra_around_vertex( centre );
        ASSERT_EQ( star.size(), 24u );
        const std::vector< PolyhedronVertex > around( star.begin(), star.end() );
        // The third corner lies in the same tetrahedron as the first and is the next one
        // cyclically: after corner 3 comes (3 + 1) % 4 = 0. The second call on that tetrahedron
        // thus meets the result of the first.
        const std::vector< PolyhedronVertex > same_tetrahedron{
            around[0], around[1],
            { around[0].polyhedron_id,
              static_cast< local_index_t >( ( around[0].vertex_id + 1 ) % 4 ) }
        };
        struct Case
        {
            bool edges;
            bool facets;
            MeshImpl impl;
            // Points to one of the two lists above, which outlive the loop over the cases.
            const std::vector< PolyhedronVertex >* corners;
            /// NO_ID: a new vertex.
            index_t vertex;
        };
        const auto default_impl =
          MeshFactory::default_impl( TetrahedralSolid< 3 >::type_name_static() );
        const auto test_impl = TestSolid::impl_name_static();
        for ( const auto& [edges, facets, impl, corners, target] :
              { Case{ true, true, default_impl, &around, NO_ID },
                Case{ true, true, test_impl, &around, NO_ID },
                Case{ false, true, default_impl, &around, NO_ID },
                Case{ true, false, default_impl, &around, NO_ID },
                Case{ false, false, default_impl, &around, NO_ID },
                Case{ true, true, default_impl, &same_tetrahedron, NO_ID },
                Case{ true, true, default_impl, &around, 14 } } )
        {
            SCOPED_TRACE( ::testing::Message()
                          << impl.get() << " edges " << edges << " facets "
                          << facets << " corners " << corners->size()
                          << " vertex " << target );
            const auto make = [&]
            {
                return indexed_copy(
                  *cube, impl, Point< 3 >{ { 1.1, 1, 1 } }, edges, facets );
            };
            // A NO_ID target stands for the point that indexed_copy adds, whose index is the
            // vertex count of the cube, 27. The last case uses vertex 14, which belongs to the
            // cube.
            const auto vertex = target == NO_ID ? cube->nb_vertices() : target;
            auto [single, single_builder] = make();
            auto [batched, batched_builder] = make();
            std::vector< Elements > expected;
            // The corners are set in list order and each report is kept, because a later corner
            // can find facets and edges that an earlier one has already changed.
            for ( const auto& corner : *corners )
            {
                expected.push_back(
                  single_builder->set_tetrahedron_vertex( corner, vertex ) );
            }
            std::vector< Elements > elements( corners->size() );
            batched_builder->set_tetrahedra_vertex(
              *corners, vertex, absl::MakeSpan( elements ) );
            // The reports must agree record by record, so the merged path has to give each corner
            // the old and new entries that it would have seen in its own turn.
            for ( std::size_t c = 0; c < corners->size(); c++ )
            {
                EXPECT_EQ( elements[c].old_facets, expected[c].old_facets );
                EXPECT_EQ( elements[c].new_facets, expected[c].new_facets );
                EXPECT_EQ( elements[c].old_edges, expected[c].old_edges );
                EXPECT_EQ( elements[c].new_edges, expected[c].new_edges );
            }
            // Called both before and after the deletion below, and reads the solids by reference
            // so that each call sees their current state. A failed ASSERT in it leaves only the
            // lambda, not the test.
            const auto expect_same = [&, &single = single, &batched = batched]
            {
                ASSERT_EQ( batched->nb_polyhedra(), single->nb_polyhedra() );
                for ( index_t t = 0; t < single->nb_polyhedra(); t++ )
                {
                    EXPECT_EQ( batched->polyhedron_vertices( t ),
                               single->polyhedron_vertices( t ) );
                }
                for ( index_t v = 0; v < single->nb_vertices(); v++ )
                {
                    EXPECT_EQ( batched->polyhedron_around_vertex( v ),
                               single->polyhedron_around_vertex( v ) );
                }
                if ( edges )
                {
                    EXPECT_EQ( edge_list( *batched ), edge_list( *single ) );
                    // Equal edge lists do not show whether the use counts agree, so the isolated
                    // state of each entry is compared too.
                    for ( index_t e = 0; e < single->edges().nb_edges(); e++ )
                    {
                        EXPECT_EQ( batched->edges().is_edge_isolated( e ),
                                   single->edges().is_edge_isolated( e ) );
                    }
                }
                if ( facets )
                {
                    EXPECT_EQ( facet_list( *batched ), facet_list( *single ) );
                    for ( index_t f = 0; f < single->facets().nb_facets(); f++ )
                    {
                        EXPECT_EQ( batched->facets().is_facet_isolated( f ),
                                   single->facets().is_facet_isolated( f ) );
                    }
                }
            };
            expect_same();
            // Same uses: deleting the changed tetrahedra frees the same
            // entries (a use counted twice too few would raise).
            std::vector< bool > to_delete( single->nb_polyhedra(), false );
            for ( const auto& corner : *corners )
            {
                // A tetrahedron listed through two corners is marked twice, which has no further
                // effect: it is deleted once.
                to_delete[corner.polyhedron_id] = true;
            }
            single_builder->delete_polyhedra( to_delete );
            batched_builder->delete_polyhedra( to_delete );
            expect_same();
        }

        // Refusals change nothing: a record list of another size, a corner
        // out of range, a vertex out of range.
        auto solid = test::make_cube_solid( 2 );
        solid->enable_edges();
        solid->enable_facets();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        const auto nb_edges = solid->edges().nb_edges();
        std::vector< Elements > one( 1 );
        std::vector< Elements > two( 2 );
        // The first corner is valid and the second names tetrahedron 99 of 48, so a call that
        // changed corners while still checking would alter the solid.
        const std::vector< PolyhedronVertex > out_of_range{ around[0],
                                                            { 99, 0 } };
        EXPECT_THROW( builder->set_tetrahedra_vertex(
                        around, 0, absl::MakeSpan( one ) ),
                      KernovaException );
        EXPECT_THROW( builder->set_tetrahedra_vertex(
                        out_of_range, 0, absl::MakeSpan( two ) ),
                      KernovaException );
        // Here corner and record count are fine and the target is at fault: vertex 99 does not
        // exist among the 27.
        EXPECT_THROW( builder->set_tetrahedra_vertex(
                        std::vector< PolyhedronVertex >{ around[0] }, 99,
                        absl::MakeSpan( one ) ),
                      KernovaException );
        // The cube was never modified in this test, so it still gives the vertices that the solid
        // must have kept. The edge count after the loop shows that no entry was appended either.
        for ( index_t t = 0; t < solid->nb_polyhedra(); t++ )
        {
            EXPECT_EQ( solid->polyhedron_vertices( t ),
                       cube->polyhedron_vertices( t ) );
        }
        EXPECT_EQ( solid->edges().nb_edges(), nb_edges );
    }

    TEST( TetrahedralSolidBuilder, NonManifoldFacetsStayUnset )
    {
        auto solid = test::make_two_tetrahedra_solid();
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        const auto apex = builder->create_point( Point< 3 >{ { 1, 1, 2 } } );
        // The facet 1, 2, 3 now belongs to three tetrahedra: it is facet 0 of the first, and facet
        // 3 of the second and of the third.
        builder->create_tetrahedron( { 1, 2, 3, apex } );
        builder->compute_polyhedron_adjacencies();
        // An adjacency links two facets, so with three candidates none is chosen, and the facet is
        // left unset from all three sides.
        EXPECT_FALSE( solid->polyhedron_adjacent( { 0, 0 } ) );
        EXPECT_FALSE( solid->polyhedron_adjacent( { 1, 3 } ) );
        EXPECT_FALSE( solid->polyhedron_adjacent( { 2, 3 } ) );
        const std::array< index_t, 3 > shared{ 1, 2, 3 };
        // The look-up gives one polyhedron although three hold the facet, so its size cannot be
        // used to detect such a facet.
        EXPECT_EQ( solid->polyhedra_from_facet_vertices( shared ).size(), 1 );
    }

    TEST( TetrahedralSolidBuilder, CopyAndClone )
    {
        auto solid = test::make_octahedron_solid();
        solid->enable_edges();
        solid->vertex_attribute_manager()
          .find_or_create_attribute< VariableAttribute, double >( "weight", 0. )
          ->set_value( 3, 2.5 );
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        // Puts the new vertex 6 in a corner of tetrahedron 0. Its edges are appended at the end,
        // where an index rebuilt from the tetrahedra would number them among the first six, so
        // equal edge lists show that the index itself is duplicated.
        builder->set_polyhedron_vertex(
          { 0, 3 }, builder->create_point( Point< 3 >{ { 0, 2, 0 } } ) );

        const auto clone = solid->clone();
        // A clone keeps the identifier of its source, unlike the copy made further down, which has
        // its own.
        EXPECT_EQ( clone->id(), solid->id() );
        EXPECT_EQ( clone->impl_name(), solid->impl_name() );
        ASSERT_TRUE( clone->are_edges_enabled() );
        // Only the edge index was enabled on the source, and cloning must not add the other one.
        EXPECT_FALSE( clone->are_facets_enabled() );
        EXPECT_EQ( edge_list( *clone ), edge_list( *solid ) );
        for ( index_t e = 0; e < solid->edges().nb_edges(); e++ )
        {
            EXPECT_EQ( clone->edges().is_edge_isolated( e ),
                       solid->edges().is_edge_isolated( e ) );
        }
        for ( index_t t = 0; t < 4; t++ )
        {
            EXPECT_EQ( clone->polyhedron_vertices( t ),
                       solid->polyhedron_vertices( t ) );
            for ( local_index_t f = 0; f < 4; f++ )
            {
                EXPECT_EQ( clone->polyhedron_adjacent( { t, f } ),
                           solid->polyhedron_adjacent( { t, f } ) );
            }
        }
        for ( index_t v = 0; v < solid->nb_vertices(); v++ )
        {
            EXPECT_EQ( clone->polyhedron_around_vertex( v ),
                       solid->polyhedron_around_vertex( v ) );
            EXPECT_EQ( clone->point( v ), solid->point( v ) );
        }
        EXPECT_EQ( clone->vertex_attribute_manager()
                     .find_attribute< double >( "weight" )
                     ->value( 3 ),
                   2.5 );

        auto copy = TetrahedralSolid< 3 >::create();
        auto copy_builder = TetrahedralSolidBuilder< 3 >::create( *copy );
        copy_builder->copy( *solid );
        EXPECT_NE( copy->id(), solid->id() );
        EXPECT_EQ( copy->nb_polyhedra(), 4 );
        EXPECT_EQ( edge_list( *copy ), edge_list( *solid ) );
        try
        {
            // The target is no longer empty after the first copy, so the same call is now refused.
            copy_builder->copy( *solid );
            // FAIL records the failure and returns from the test; with its default settings it
            // throws nothing that the catch below could take for the expected exception.
            FAIL() << "copy into a non-empty solid";
        }
        catch ( const KernovaException& exception )
        {
            EXPECT_STREQ(
              exception.what(),
              "[TetrahedralSolidBuilder::copy] Mesh should be empty" );
        }
    }

    TEST( TetrahedralSolidBuilder, DerivedSolidTakesStorageOver )
    {
        register_test_solids();
        auto source = test::make_octahedron_solid();
        source->enable_facets();
        // The attribute handle is obtained before the move and used after it, to follow the
        // attribute itself from one solid to the other.
        auto weights = source->polyhedron_attribute_manager()
                         .find_or_create_attribute< VariableAttribute, double >(
                           "weight", 1. );
        weights->set_value( 2, 7. );
        const auto id = source->id();
        // The fixture returns the abstract type, while the move needs the concrete one. A
        // reference cast throws std::bad_cast if the fixture ever used another implementation.
        auto& kernova =
          dynamic_cast< KernovaTetrahedralSolid< 3 >& >( *source );
        TestSolid derived{ std::move( kernova ) };
        // The moved-from solid must be a consistent empty one, with its index gone as well, not
        // just its vertices and tetrahedra.
        EXPECT_EQ( source->nb_polyhedra(), 0 );
        EXPECT_EQ( source->nb_vertices(), 0 );
        EXPECT_FALSE( source->are_facets_enabled() );
        EXPECT_EQ( derived.impl_name().get(), "TestSolid" );
        EXPECT_EQ( derived.native_extension(), "kn_tso3d" );
        EXPECT_EQ( derived.id(), id );
        EXPECT_EQ( derived.nb_polyhedra(), 4 );
        ASSERT_TRUE( derived.are_facets_enabled() );
        // The barycenter needs points, and the source has none left, so the facet index has to
        // read those of its new owner.
        EXPECT_EQ( derived.facets().facet_barycenter( 0 ),
                   derived.polyhedron_facet_barycenter( { 0, 0 } ) );
        // The old handle writes and the derived solid reads the value back: the attribute was
        // moved over, not duplicated.
        weights->set_value( 3, 5. );
        EXPECT_EQ( derived.polyhedron_attribute_manager()
                     .find_attribute< double >( "weight" )
                     ->value( 3 ),
                   5. );

        auto builder = TetrahedralSolidBuilder< 3 >::create( derived );
        // create found the builder by the reported implementation name, so the derived builder is
        // expected and not the default one.
        EXPECT_NE( dynamic_cast< TestSolidBuilder* >( builder.get() ),
                   nullptr );
        const auto apex = builder->create_point( Point< 3 >{ { 0, 0, -2 } } );
        // The octahedron has six vertices and four tetrahedra, so the apex is vertex 6 and the new
        // tetrahedron is number 4. The weight read below through the old handle is the default 1,
        // so the attribute still grows with the solid.
        EXPECT_EQ( builder->create_tetrahedron( { 5, 4, 0, apex } ), 4 );
        builder->compute_polyhedron_adjacencies();
        expect_valid( derived );
        EXPECT_EQ( weights->value( 4 ), 1. );

        const auto clone = derived.clone();
        // Cloning goes by the implementation of the object, so the result is again a TestSolid
        // with the same identifier.
        EXPECT_NE( dynamic_cast< const TestSolid* >( clone.get() ), nullptr );
        EXPECT_EQ( clone->id(), id );
        EXPECT_EQ( clone->nb_polyhedra(), 5 );
        expect_valid( *clone );

        // The cast to the base selects the base's move constructor. The result is a plain default
        // solid that reports its own implementation name, and `derived` is left empty.
        KernovaTetrahedralSolid< 3 > released{ std::move(
          static_cast< KernovaTetrahedralSolid< 3 >& >( derived ) ) };
        EXPECT_EQ( released.impl_name().get(), "KernovaTetrahedralSolid3D" );
        EXPECT_EQ( released.nb_polyhedra(), 5 );
        EXPECT_EQ( derived.nb_polyhedra(), 0 );
        expect_valid( released );

        // Constructed directly, as no creator is registered for it. create then gets a
        // WrongBuilder from the factory and must throw with the key in the message.
        WrongBuilderSolid wrong;
        try
        {
            (void)TetrahedralSolidBuilder< 3 >::create( wrong );
            FAIL() << "a builder of another kind";
        }
        catch ( const KernovaException& exception )
        {
            EXPECT_STREQ(
              exception.what(),
              "Cannot create mesh builder with key: WrongBuilderSolid" );
        }
    }

    // The two indexes may be enabled at once, from two threads.
    TEST( TetrahedralSolidBuilder, EnableIndexesConcurrently )
    {
        // The reference enables its indexes one after the other. Edges and facets are compared by
        // list, so the concurrent run has to give the same numbering too.
        const auto reference = test::make_cube_solid( 3 );
        reference->enable_edges();
        reference->enable_facets();
        const auto solid = test::make_cube_solid( 3 );
        // The lambda holds `solid` by reference, which is sound because the thread is joined
        // before the end of the test.
        std::thread facets{ [&solid] { solid->enable_facets(); } };
        solid->enable_edges();
        // Joined before the lists are read, so that the facet index is complete by then and no
        // read overlaps its construction.
        facets.join();
        EXPECT_EQ( edge_list( *solid ), edge_list( *reference ) );
        EXPECT_EQ( facet_list( *solid ), facet_list( *reference ) );
        expect_valid( *solid );
    }
} // namespace quarn
