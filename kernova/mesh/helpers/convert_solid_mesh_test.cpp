/*
 * Tests general polyhedral solids and their conversion to tetrahedral ones. The helpers build
 * small meshes with hand-numbered vertices, and the expected values are worked out from those
 * numbers, so changing a point, a vertex list or a facet order in a helper changes the results
 * expected further down. One mesh mixes a prism and a tetrahedron to exercise queries, cloning,
 * deletion and the refusal to convert; the other has two tetrahedra and checks that conversion
 * keeps numbering, adjacency and attributes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/polyhedral_solid_builder.h>
#include <kernova/mesh/core/polyhedral_solid.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/helpers/convert_solid_mesh.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <kernova/mesh/mesh_library.h>

namespace quarn
{
    namespace
    {
        using Edge = std::array< index_t, 2 >;

        // Initializes the library before the first create, so tests built on this helper need no
        // setup of their own. Points are created in span order, which lets callers use positions
        // in their array as vertex indexes.
        std::unique_ptr< PolyhedralSolid< 3 > > make_polyhedral_solid(
          absl::Span< const Point< 3 > > points )
        {
            KernovaMeshLibrary::initialize();
            auto solid = PolyhedralSolid< 3 >::create();
            auto builder = PolyhedralSolidBuilder< 3 >::create( *solid );
            for ( const auto& point : points )
            {
                builder->create_point( point );
            }
            return solid;
        }

        /// A prism {0..5} under a tetrahedron {3, 4, 5, 6} on its top.
        std::unique_ptr< PolyhedralSolid< 3 > > make_prism_and_tetrahedron()
        {
            // Vertices 0, 1, 2 form the base at height 0, and 3, 4, 5 lie directly above them at
            // height 1. Vertex 6 is the apex over the top triangle.
            const std::array< Point< 3 >, 7 > points{
                Point< 3 >{ { 0, 0, 0 } },    Point< 3 >{ { 1, 0, 0 } },
                Point< 3 >{ { 0, 1, 0 } },    Point< 3 >{ { 0, 0, 1 } },
                Point< 3 >{ { 1, 0, 1 } },    Point< 3 >{ { 0, 1, 1 } },
                Point< 3 >{ { 0.3, 0.3, 2 } }
            };
            auto solid = make_polyhedral_solid( points );
            auto builder = PolyhedralSolidBuilder< 3 >::create( *solid );
            // Facets hold positions in the polyhedron's own vertex list, not mesh vertices. Their
            // order makes normals point inward: 0, 1, 2 turns from the x axis to the y axis, so
            // its normal points up into the prism. GeneralPolyhedra checks this for the five
            // facets.
            const std::vector< std::vector< local_index_t > > prism_facets{
                { 0, 1, 2 },
                { 3, 5, 4 },
                { 0, 3, 4, 1 },
                { 1, 4, 5, 2 },
                { 2, 5, 3, 0 }
            };
            builder->create_polyhedron(
              std::vector< index_t >{ 0, 1, 2, 3, 4, 5 }, prism_facets );
            // Here positions 0 to 3 stand for mesh vertices 3 to 6. Facet 0 is therefore 3, 4, 5,
            // the prism's top, listed the opposite way round from the prism's own 3, 5, 4.
            const std::vector< std::vector< local_index_t > >
              tetrahedron_facets{
                  { 0, 1, 2 }, { 0, 3, 1 }, { 1, 3, 2 }, { 2, 3, 0 }
              };
            builder->create_polyhedron( std::vector< index_t >{ 3, 4, 5, 6 },
                                        tetrahedron_facets );
            // Run once both polyhedra exist, so that prism facet 1 and tetrahedron facet 0 can be
            // matched through their shared vertices 3, 4, 5.
            builder->compute_polyhedron_adjacencies();
            return solid;
        }
    } // namespace

    // A polyhedral solid's indexes do not follow the tetrahedron tables: the
    // elements are looked up around the replacement; a polyhedron of six
    // vertices is refused untouched.
    TEST( PolyhedralSolid, SetTetrahedronVertex )
    {
        const auto solid = make_prism_and_tetrahedron();
        // Edges and facets must be enabled before the replacement, as the test looks up their
        // indexes on both sides of it.
        solid->enable_edges();
        solid->enable_facets();
        auto builder = PolyhedralSolidBuilder< 3 >::create( *solid );
        const auto moved =
          builder->create_point( Point< 3 >{ { 0.3, 0.3, 3 } } );
        EXPECT_THROW( builder->set_tetrahedron_vertex( { 0, 0 }, moved ),
                      KernovaException );
        // Position 0 of the prism was created with vertex 0, so reading 0 again shows that the
        // refused call did not write the new vertex.
        EXPECT_EQ( solid->polyhedron_vertex( { 0, 0 } ), 0 );
        // Both lambdas query the solid at the time of the call, so the same helpers give old
        // indexes before the replacement and new ones after it. A missing element makes value()
        // throw and fails the test.
        const auto facet = [&]( std::array< index_t, 3 > vertices )
        { return solid->facets().facet_from_vertices( vertices ).value(); };
        const auto edge = [&]( index_t v0, index_t v1 )
        { return solid->edges().edge_from_vertices( { v0, v1 } ).value(); };
        // Local vertex 3 of {3, 4, 5, 6}: the facets opposite 3, 4, 5 (locals
        // 0, 1, 2) and the edges towards them.
        const std::array< index_t, 3 > old_facets{ facet( { 4, 5, 6 } ),
                                                   facet( { 3, 5, 6 } ),
                                                   facet( { 3, 4, 6 } ) };
        const std::array< index_t, 3 > old_edges{ edge( 6, 3 ), edge( 6, 4 ),
                                                  edge( 6, 5 ) };
        // Position 3 of polyhedron 1 holds vertex 6, so the tetrahedron goes from 3, 4, 5, 6 to 3,
        // 4, 5, moved.
        const auto elements = builder->set_tetrahedron_vertex( { 1, 3 }, moved );
        EXPECT_EQ( elements.old_facets, old_facets );
        EXPECT_EQ( elements.old_edges, old_edges );
        // New elements come in the same order as the old ones, so entry i of one array replaces
        // entry i of the other: the facet lacking vertex 3 is first in both.
        EXPECT_EQ( elements.new_facets,
                   ( std::array< index_t, 3 >{ facet( { 4, 5, moved } ),
                                               facet( { 3, 5, moved } ),
                                               facet( { 3, 4, moved } ) } ) );
        EXPECT_EQ( elements.new_edges,
                   ( std::array< index_t, 3 >{ edge( moved, 3 ),
                                               edge( moved, 4 ),
                                               edge( moved, 5 ) } ) );
        // Vertex 6 stays in the mesh without a polyhedron; replacing it does not delete it.
        EXPECT_TRUE( solid->is_vertex_isolated( 6 ) );
    }

    TEST( PolyhedralSolid, GeneralPolyhedra )
    {
        const auto solid = make_prism_and_tetrahedron();
        EXPECT_EQ( solid->type_name().get(), "PolyhedralSolid3D" );
        EXPECT_EQ( solid->impl_name().get(), "KernovaPolyhedralSolid3D" );
        EXPECT_EQ( solid->native_extension(), "kn_pso3d" );
        EXPECT_EQ( solid->nb_polyhedron_facet_vertices( { 0, 2 } ), 4 );
        // Three edges at the bottom, three at the top and three upright ones; the edges shared by
        // two facets count once.
        EXPECT_EQ( solid->polyhedron_edges_vertices( 0 ).size(), 9 );
        EXPECT_EQ( solid->polyhedron_adjacent_facet( { 0, 1 } ),
                   ( PolyhedronFacet{ 1, 0 } ) );
        EXPECT_EQ( solid->polyhedron_adjacent( { 1, 0 } ), 0 );
        EXPECT_TRUE( solid->is_polyhedron_facet_on_border( { 0, 2 } ) );
        // Only vertices joined by an edge are around a vertex.
        EXPECT_THAT( solid->vertices_around_vertex( 0 ),
                     ::testing::UnorderedElementsAre( 1, 2, 3 ) );
        // The matcher checks order too: the tetrahedron is expected first, with vertex 4 at its
        // position 1, then the prism, with it at position 4.
        EXPECT_THAT( solid->polyhedra_around_vertex( 4 ),
                     ::testing::ElementsAre( PolyhedronVertex{ 1, 1 },
                                             PolyhedronVertex{ 0, 4 } ) );
        EXPECT_THAT( solid->polyhedra_around_edge( Edge{ 4, 5 } ),
                     ::testing::ElementsAre( 1, 0 ) );
        // Two polyhedra share this edge, yet it is on the border because prism quad 1, 4, 5, 2 and
        // tetrahedron facet 4, 5, 6 have no neighbour.
        EXPECT_TRUE( solid->is_edge_on_border( { 4, 5 } ) );
        for ( local_index_t f = 0; f < 5; f++ )
        {
            const auto normal = solid->polyhedron_facet_normal( { 0, f } );
            ASSERT_TRUE( normal.has_value() );
            // Runs from the facet's barycenter to the prism's, so a positive dot product means
            // that the normal points inside.
            const Vector< 3 > inward{ solid->polyhedron_facet_barycenter(
                                        { 0, f } ),
                                      solid->polyhedron_barycenter( 0 ) };
            EXPECT_GT( normal->dot( inward ), 0 ) << int{ f };
        }
        // Two quads contain this edge in opposite directions: 0, 3, 4, 1 goes from 4 to 1, while
        // 1, 4, 5, 2 goes from 1 to 4. The expected result keeps the requested direction.
        const auto facet_edge =
          solid->polyhedron_facet_edge_from_vertices( { 4, 1 }, 0 );
        ASSERT_TRUE( facet_edge.has_value() );
        EXPECT_EQ( solid->polyhedron_facet_edge_vertices( facet_edge.value() ),
                   ( Edge{ 4, 1 } ) );
        std::vector< std::string > problems;
        EXPECT_TRUE( detail::check_mesh_invariants( *solid, {}, &problems ) )
          << ::testing::PrintToString( problems );
        // The six-vertex prism alone is enough for refusal, although the other polyhedron is a
        // tetrahedron.
        EXPECT_FALSE( convert_solid_mesh_into_tetrahedral_solid( *solid ) );

        const auto clone = solid->clone();
        EXPECT_EQ( clone->id(), solid->id() );
        EXPECT_EQ( clone->polyhedron_facets_vertices( 0 ),
                   solid->polyhedron_facets_vertices( 0 ) );
        auto builder = PolyhedralSolidBuilder< 3 >::create( *clone );
        // One flag per polyhedron: the prism goes and the tetrahedron moves from index 1 to 0. Its
        // vertices keep the numbers 3 to 6, and its facet 0 loses its neighbour.
        builder->delete_polyhedra( { true, false } );
        EXPECT_EQ( clone->polyhedron_vertices( 0 ),
                   ( PolyhedronVertices{ 3, 4, 5, 6 } ) );
        EXPECT_FALSE( clone->polyhedron_adjacent( { 0, 0 } ) );
        EXPECT_TRUE( detail::check_mesh_invariants( *clone ) );
    }

    // Facets listed in another order than the tetrahedral convention map
    // to the facet opposite the vertex they lack.
    TEST( ConvertSolidMesh, TetrahedraKeepNumbering )
    {
        const std::array< Point< 3 >, 5 > points{ Point< 3 >{ { 0, 0, 0 } },
                                                  Point< 3 >{ { 1, 0, 0 } },
                                                  Point< 3 >{ { 0, 1, 0 } },
                                                  Point< 3 >{ { 0, 0, 1 } },
                                                  Point< 3 >{ { 1, 1, 1 } } };
        auto solid = make_polyhedral_solid( points );
        auto builder = PolyhedralSolidBuilder< 3 >::create( *solid );
        // These facets lack positions 3, 2, 0 and 1 in turn, so source facet 2 becomes facet 0
        // after conversion.
        const std::vector< std::vector< local_index_t > > facets{
            { 0, 1, 2 }, { 0, 3, 1 }, { 1, 3, 2 }, { 0, 2, 3 }
        };
        builder->create_polyhedron( std::vector< index_t >{ 0, 1, 2, 3 },
                                    facets );
        // Facet 2 is 1, 3, 2 in the first tetrahedron and 1, 2, 3 in this one: the same triangle
        // seen from opposite sides.
        builder->create_polyhedron( std::vector< index_t >{ 4, 1, 3, 2 },
                                    facets );
        builder->compute_polyhedron_adjacencies();
        // Edges are left disabled on the source, so finding them on the result shows that the
        // conversion enables them itself.
        solid->enable_facets();
        solid->polyhedron_attribute_manager()
          .find_or_create_attribute< VariableAttribute, int >( "region", 0 )
          ->set_value( 1, 4 );

        const auto converted =
          convert_solid_mesh_into_tetrahedral_solid( *solid );
        ASSERT_TRUE( converted.has_value() );
        const auto& tetrahedra = *converted.value();
        EXPECT_EQ( tetrahedra.impl_name().get(), "KernovaTetrahedralSolid3D" );
        EXPECT_EQ( tetrahedra.polyhedron_vertices( 1 ),
                   ( PolyhedronVertices{ 4, 1, 3, 2 } ) );
        // Facet 0 lies opposite vertex 0 in one tetrahedron and vertex 4 in the other, which is
        // the shared triangle 1, 2, 3 in both. Facet 1 of the second is 4, 3, 2, on the border.
        EXPECT_EQ( tetrahedra.polyhedron_adjacent( { 0, 0 } ), 1 );
        EXPECT_EQ( tetrahedra.polyhedron_adjacent( { 1, 0 } ), 0 );
        EXPECT_FALSE( tetrahedra.polyhedron_adjacent( { 1, 1 } ) );
        ASSERT_TRUE( tetrahedra.are_edges_enabled() );
        ASSERT_TRUE( tetrahedra.are_facets_enabled() );
        ASSERT_EQ( tetrahedra.facets().nb_facets(),
                   solid->facets().nb_facets() );
        // Equal counts alone would not show that the numbering is kept, so the vertices are
        // compared index by index.
        for ( index_t f = 0; f < solid->facets().nb_facets(); f++ )
        {
            EXPECT_EQ( tetrahedra.facets().facet_vertices( f ),
                       solid->facets().facet_vertices( f ) );
        }
        EXPECT_EQ( tetrahedra.polyhedron_attribute_manager()
                     .find_attribute< int >( "region" )
                     ->value( 1 ),
                   4 );
        EXPECT_EQ( tetrahedra.polyhedron_around_vertex( 4 ),
                   solid->polyhedron_around_vertex( 4 ) );
        EXPECT_TRUE( detail::check_mesh_invariants( tetrahedra ) );
    }
} // namespace quarn
