/*
 * Runs constrained edits on small hand-made solids and compares the indices, component records and
 * forbidden elements they leave with values worked out by hand. The first three tests exercise the
 * constraint record on its own; the rest go through a fixture that stacks a constrained editor on
 * a plain editor and a background solid. Each of those attaches component records through the
 * builder, applies an edit, then looks elements up again by their vertices, since an edit may
 * replace tetrahedra and vertices. The plain editor is shared state: it knows which tetrahedra are
 * still active and what a vertex has become, so queries about forbidden elements and the
 * consistency checks both take it.
 */
#include <background/solid/background_solid_constraint_modifier.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/basic/uuid.h>
#include <limits>

namespace
{
    using quarn::index_t;
    using quarn::MeshEdge;
    using quarn::MeshPolygon;
    using quarn::MeshVertex;
    using quarn::Point;
    using quarn::PolyhedronFacet;
    using quarn::uuid;
    using quarn::internal::BackgroundSolid;
    using quarn::internal::BackgroundSolidModifier;
    using ConstraintModifier =
      quarn::internal::BackgroundSolidConstraintModifier;
    using Constraints = ConstraintModifier::Constraints;

    // The limit applies to the squared distance and is inclusive, so the probes sit just around
    // 1e-12.
    TEST( Constraints, ForbidPositionsWithinTheTolerance )
    {
        Constraints constraints;
        EXPECT_FALSE(
          constraints.is_position_forbidden( Point< 3 >{ { 0, 0, 0 } } ) );
        EXPECT_TRUE( constraints.forbidden_edges.empty() );
        EXPECT_TRUE( constraints.forbidden_facets.empty() );
        // A far position is stored first, so a match depends on the search going past the first
        // entry.
        constraints.forbidden_positions.push_back( Point< 3 >{ { 5, 5, 5 } } );
        constraints.forbidden_positions.push_back( Point< 3 >{ { 0, 0, 0 } } );
        EXPECT_TRUE(
          constraints.is_position_forbidden( Point< 3 >{ { 1e-6, 0, 0 } } ) );
        // Here the squared distance is 1.21e-12, just over the limit.
        EXPECT_FALSE(
          constraints.is_position_forbidden( Point< 3 >{ { 1.1e-6, 0, 0 } } ) );
        // Each coordinate is under 1e-6, but the squares add up to 1.28e-12. A test per axis would
        // wrongly accept this point; the region is a ball, not a box.
        EXPECT_FALSE( constraints.is_position_forbidden(
          Point< 3 >{ { 8e-7, 8e-7, 0 } } ) );

        // Comparing addresses shows that repeated calls hand out the same object, so callers may
        // keep the reference.
        const auto& empty = ConstraintModifier::empty_constraints();
        EXPECT_EQ( &empty, &ConstraintModifier::empty_constraints() );
        EXPECT_TRUE( empty.immuable_vertices.empty() );
        EXPECT_TRUE( empty.forbidden_positions.empty() );
        EXPECT_TRUE( empty.forbidden_edges.empty() );
        EXPECT_TRUE( empty.forbidden_facets.empty() );
    }

    // The list stores vertex 7 throughout, while the question is about current vertices. Once 7
    // has become 3, the answer is true for 3 and false for 7.
    TEST( Constraints, FollowReplacedVertices )
    {
        quarn::VerticesModifier modifier;
        Constraints constraints;
        EXPECT_FALSE( constraints.is_immuable( 7, modifier ) );
        constraints.immuable_vertices.push_back( 7 );
        EXPECT_TRUE( constraints.is_immuable( 7, modifier ) );
        // The new vertex comes first and the vertices it replaces follow: 3 takes the place of 7.
        modifier.set_updated_vertex( { 3, { 7 } } );
        EXPECT_TRUE( constraints.is_immuable( 3, modifier ) );
        EXPECT_FALSE( constraints.is_immuable( 7, modifier ) );

        const ConstraintModifier::OrientedEdgeVertices edge{ 7, 4 };
        EXPECT_EQ( edge.opposite().from, 4 );
        EXPECT_EQ( edge.opposite().opposite().from, 7 );
        EXPECT_EQ( edge.opposite().opposite().to, 4 );
        // Only the end that was replaced changes: 7 becomes 3, and 4 stays itself because nothing
        // replaced it.
        EXPECT_EQ( edge.updated( modifier ).from, 3 );
        EXPECT_EQ( edge.updated( modifier ).to, 4 );

        // The answers kept between merges follow additions, merges, a
        // clear, a new list, a move and another editor.
        constraints.immuable_vertices.push_back( 9 );
        // Questions were already asked before 9 was added, so an answer kept from then must not
        // hide the new entry.
        EXPECT_TRUE( constraints.is_immuable( 9, modifier ) );
        // A second merge on top of the first makes a chain: 7 became 3 and now 5, and 9 becomes 5
        // directly. Neither 3 nor 9 is current any more, so both stop being immutable.
        modifier.set_updated_vertex( { 5, { 3, 9 } } );
        EXPECT_TRUE( constraints.is_immuable( 5, modifier ) );
        EXPECT_FALSE( constraints.is_immuable( 3, modifier ) );
        EXPECT_FALSE( constraints.is_immuable( 9, modifier ) );
        constraints.immuable_vertices.clear();
        EXPECT_FALSE( constraints.is_immuable( 5, modifier ) );
        constraints.immuable_vertices.push_back( 1 );
        EXPECT_TRUE( constraints.is_immuable( 1, modifier ) );
        EXPECT_FALSE( constraints.is_immuable( 5, modifier ) );
        // The list again holds the old index 7, which must be followed through both merges, 7 to 3
        // to 5, although the merges happened before this assignment.
        constraints.immuable_vertices = { 7 };
        EXPECT_TRUE( constraints.is_immuable( 5, modifier ) );
        EXPECT_FALSE( constraints.is_immuable( 1, modifier ) );
        const auto moved = std::move( constraints );
        EXPECT_TRUE( moved.is_immuable( 5, modifier ) );
        // An editor without merges leaves 7 as 7. Answers worked out with the first editor would
        // say 5, so what is kept has to be tied to the editor it came from.
        const quarn::VerticesModifier other;
        EXPECT_TRUE( moved.is_immuable( 7, other ) );
        EXPECT_FALSE( moved.is_immuable( 5, other ) );
    }

    TEST( Constraints, MergeWithoutExactDuplicates )
    {
        // The record can be moved but not copied, so a function builds an equal one each time it
        // is needed.
        const auto make = []
        {
            Constraints constraints;
            constraints.immuable_vertices = { 4, 2 };
            constraints.forbidden_edges.add( { 1, 2 } );
            constraints.forbidden_facets.add( { 1, 2, 3 } );
            constraints.forbidden_positions.push_back(
              Point< 3 >{ { 1, 2, 3 } } );
            return constraints;
        };
        auto constraints = make();
        constraints.add_constraints( make() );
        // Merging a record into itself must add nothing, and must cope with the source being the
        // very lists that are being extended.
        constraints.add_constraints( constraints );
        EXPECT_EQ( constraints.immuable_vertices,
                   ( std::vector< index_t >{ 4, 2 } ) );
        EXPECT_EQ( constraints.forbidden_positions.size(), 1 );

        auto other = make();
        // Vertex 2 is already stored and 9 is not, so 9 is appended and the earlier order 4, 2 is
        // kept.
        other.immuable_vertices = { 2, 9 };
        other.forbidden_positions = { Point< 3 >{ { 1 + 1e-9, 2, 3 } },
                                      Point< 3 >{ { std::nan( "" ), 0, 0 } } };
        other.forbidden_edges.add( { 5, 6 } );
        constraints.add_constraints( other );
        // The second merge shows which positions count as known. The count goes from 1 to 3 with
        // the first merge, then to 4: the shifted point now equals a stored one, but the NaN point
        // is added again.
        constraints.add_constraints( other );
        EXPECT_EQ( constraints.immuable_vertices,
                   ( std::vector< index_t >{ 4, 2, 9 } ) );
        // Exact comparison: a position 1e-9 away is new; NaN never matches.
        EXPECT_EQ( constraints.forbidden_positions.size(), 4 );
        const quarn::VerticesModifier modifier;
        // Forbidden elements are sets of vertices: the edge was added as 5, 6 and the facet as 1,
        // 2, 3, and another order must find them too.
        EXPECT_TRUE(
          constraints.forbidden_edges.is_forbidden( { 6, 5 }, modifier ) );
        EXPECT_TRUE(
          constraints.forbidden_facets.is_forbidden( { 3, 1, 2 }, modifier ) );
    }

    /// A background solid, its editor and a constrained editor over them.
    struct ConstrainedSolid
    {
        // Members are initialised in the order of their declaration, and each uses the one before:
        // the plain editor refers to the solid and builder, the constrained one to all three.
        // Reordering the fields would build an editor on objects that do not exist yet.
        explicit ConstrainedSolid( quarn::test::SolidFixture fixture,
                              Constraints constraints = {} )
          : background{ quarn::test::make_background( std::move( fixture ) ) }
          , modifier{ *background.solid, *background.builder }
          , constrained{ { *background.solid, modifier },
                         *background.builder,
                         std::move( constraints ) }
        {
        }

        const BackgroundSolid& solid() const { return *background.solid; }

        quarn::internal::BackgroundSolidBuilder& builder()
        {
            return *background.builder;
        }

        // Gathers what two checks find into one list of texts. Callers compare it with an empty
        // list, so a failure prints the problems themselves instead of a bare false.
        std::vector< std::string > problems( bool check_volumes ) const
        {
            std::vector< std::string > found;
            // Removed tetrahedra stay in the solid and are merely marked inactive by the editor,
            // so the check needs the filter to skip them.
            quarn::detail::check_mesh_invariants(
              solid(),
              [this]( index_t t )
              { return modifier.is_tetrahedron_active( t ); },
              &found,
              check_volumes );
            for ( auto& problem :
                  quarn::test::macro_info_problems( solid(), &modifier ) )
            {
                found.push_back( std::move( problem ) );
            }
            return found;
        }

        // Finds the facet by its vertices in the solid as it is now. Ask again after an edit
        // rather than keeping an index from before it.
        index_t facet( index_t v0, index_t v1, index_t v2 ) const
        {
            return quarn::test::facet_index( solid(), v0, v1, v2 );
        }

        index_t edge( index_t v0, index_t v1 ) const
        {
            return quarn::test::edge_index( solid(), v0, v1 );
        }

        quarn::test::BackgroundFixture background;
        BackgroundSolidModifier modifier;
        ConstraintModifier constrained;
    };

    /// The octahedron of the editor tests with ring vertex 2 moved onto the
    /// axis edge {0, 1}: tetrahedra 0 and 3 are flat.
    quarn::test::SolidFixture make_flat_octahedron()
    {
        // Vertices 0 and 1 are the ends of the axis and 2 is its midpoint. Tetrahedra 0 and 3
        // contain these three collinear points, so their volume is zero, while 1 and 2 keep
        // theirs.
        return quarn::test::make_solid(
          { Point< 3 >{ { 0, 0, -1 } },
            Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 0, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } },
            Point< 3 >{ { -1, 0, 0 } },
            Point< 3 >{ { 0, -1, 0 } } },
          { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 2 } } );
    }

    /// The two tetrahedra of the editor tests with vertex 0 moved onto the
    /// shared facet {1, 2, 3}: tetrahedron 0 is flat.
    quarn::test::SolidFixture make_flat_two_tetrahedra()
    {
        // The facet {1, 2, 3} lies in the plane x + y + z = 1, and 0.25 + 0.25 + 0.5 = 1 puts
        // vertex 0 strictly inside it.
        return quarn::test::make_solid( { Point< 3 >{ { 0.25, 0.25, 0.5 } },
                                          Point< 3 >{ { 1, 0, 0 } },
                                          Point< 3 >{ { 0, 1, 0 } },
                                          Point< 3 >{ { 0, 0, 1 } },
                                          Point< 3 >{ { 1, 1, 1 } } },
                                        { { 0, 1, 2, 3 }, { 1, 2, 3, 4 } } );
    }

    /// Records on the flat octahedron: the curve on the axis edge, one
    /// surface facet on each inner facet {0, 1, 3} and {0, 1, 4}.
    struct FlatOctahedron : ConstrainedSolid
    {
        FlatOctahedron()
          : ConstrainedSolid{ make_flat_octahedron() }
        {
            // The records go in before any edit, while the axis edge and the two inner facets
            // still exist. The surface records are numbered 3 and 4 like the ring vertex of their
            // facet, which lets the later check use one number for both.
            builder().add_macro_edge_info( curve, 0, { edge( 0, 1 ) } );
            builder().add_macro_facet_info( surface, 3, { facet( 0, 1, 3 ) } );
            builder().add_macro_facet_info( surface, 4, { facet( 0, 1, 4 ) } );
        }

        /// The axis edge's records now lie on {0, v} and {1, v}, the facet
        /// {0, 1, u} ones on {0, v, u} and {1, v, u} (u = 3, 4).
        void expect_handed_over( index_t v ) const
        {
            // Both halves of the axis must carry the same single record: the curve is divided by
            // the vertex, not shared out between the halves.
            const std::vector< MeshEdge > line{ { curve, 0 } };
            EXPECT_EQ( solid().component_edges( edge( 0, v ) ), line );
            EXPECT_EQ( solid().component_edges( edge( 1, v ) ), line );
            for ( const index_t u : { 3, 4 } )
            {
                const std::vector< MeshPolygon > record{ { surface, u } };
                EXPECT_EQ( solid().component_facets( facet( 0, v, u ) ),
                           record );
                EXPECT_EQ( solid().component_facets( facet( 1, v, u ) ),
                           record );
            }
            // The ends are given in reverse on purpose, and the question goes through the editor
            // so that it holds after merges too.
            EXPECT_TRUE( constrained.constraints().forbidden_edges.is_forbidden(
              { 1, 0 }, modifier ) );
        }

        uuid curve;
        uuid surface;
    };

    TEST( BackgroundSolidConstraintModifier, SwapsHandTheirFlatElementsOver )
    {
        {
            SCOPED_TRACE( "edge swap around an apex on the edge" );
            FlatOctahedron flat;
            const auto created = flat.constrained.swap_edge(
              quarn::test::facet_edge( flat.solid(), 0, 1 ), 2 );
            // The ring 2, 3, 4, 5 seen from apex 2 is cut into the triangles 2 3 4 and 2 4 5. Each
            // is joined to both ends of the axis, which makes 2 x 2 = 4 tetrahedra.
            EXPECT_EQ( created.size(), 4 );
            flat.expect_handed_over( 2 );
            EXPECT_EQ( flat.problems( true ), std::vector< std::string >{} );
        }
        {
            SCOPED_TRACE( "edge swap around an apex on the edge, another ring "
                          "vertex on it too" );
            // Vertex 4 moved within 1e-6 of the axis edge as well: vertex 2
            // comes first around the edge, but the swap makes no facet on
            // it across the edge.
            auto fixture = make_flat_octahedron();
            // The point is 5e-7 away from the axis, inside the 1e-6 limit, so vertices 2 and 4
            // both count as lying on the edge.
            fixture.builder->set_point( 4, Point< 3 >{ { -5e-7, 0, 0.5 } } );
            ConstrainedSolid flat{ std::move( fixture ) };
            const uuid surface;
            flat.builder().add_macro_facet_info( surface, 3, { flat.facet( 0, 1, 3 ) } );
            static_cast< void >( flat.constrained.swap_edge(
              quarn::test::facet_edge( flat.solid(), 0, 1 ), 4 ) );
            // The apex is 4, so the record of {0, 1, 3} must end on the facets through 4. Choosing
            // vertex 2 because it is met first would leave these two without it.
            const std::vector< MeshPolygon > record{ { surface, 3 } };
            EXPECT_EQ( flat.solid().component_facets( flat.facet( 0, 4, 3 ) ), record );
            EXPECT_EQ( flat.solid().component_facets( flat.facet( 1, 4, 3 ) ), record );
        }
        {
            SCOPED_TRACE( "edge swap without a vertex on the edge" );
            // No ring vertex lies on the axis here, so no new edge covers the same place. The
            // curve is not passed to {2, 0}, and the axis is not forbidden either.
            ConstrainedSolid plain{ quarn::test::make_octahedron() };
            const uuid curve;
            plain.builder().add_macro_edge_info(
              curve, 0, { plain.edge( 0, 1 ) } );
            const auto created = plain.constrained.swap_edge(
              quarn::test::facet_edge( plain.solid(), 0, 1 ), 2 );
            EXPECT_EQ( created.size(), 4 );
            EXPECT_TRUE(
              plain.constrained.constraints().forbidden_edges.empty() );
            EXPECT_TRUE(
              plain.solid().component_edges( plain.edge( 2, 0 ) ).empty() );
        }
        {
            SCOPED_TRACE( "facet swap with the apex on the facet" );
            ConstrainedSolid flat{ make_flat_two_tetrahedra() };
            const uuid surface;
            flat.builder().add_macro_facet_info(
              surface, 0, { flat.facet( 1, 2, 3 ) } );
            // Facet 0 of tetrahedron 0 is the one opposite its first vertex, that is {1, 2, 3}.
            // Vertex 0 lies on it, so the three facets joining 0 to its sides cover it exactly and
            // each takes the record.
            const auto created =
              flat.constrained.swap_facet( PolyhedronFacet{ 0, 0 } );
            EXPECT_EQ( created.size(), 3 );
            const std::vector< MeshPolygon > record{ { surface, 0 } };
            for ( const auto& [a, b] : { std::pair< index_t, index_t >{ 1, 2 },
                                         { 2, 3 },
                                         { 3, 1 } } )
            {
                EXPECT_EQ(
                  flat.solid().component_facets( flat.facet( a, b, 0 ) ),
                  record );
            }
            EXPECT_TRUE(
              flat.constrained.constraints().forbidden_facets.is_forbidden(
                { 3, 2, 1 }, flat.modifier ) );
            EXPECT_EQ( flat.problems( true ), std::vector< std::string >{} );
        }
    }

    TEST( BackgroundSolidConstraintModifier,
          SplitCollapsesHandTheirFlatElementsOver )
    {
        {
            SCOPED_TRACE( "vertex onto an edge" );
            FlatOctahedron flat;
            const auto info = flat.constrained.split_collapse_edge(
              quarn::test::facet_edge( flat.solid(), 0, 1 ), 2 );
            // The result may have another index than the vertex that was moved, so the checks
            // below use the returned vertex and the editor must lead from 2 to it.
            EXPECT_EQ( flat.modifier.updated_vertex( 2 ), info.vertex );
            EXPECT_EQ( flat.solid().point( info.vertex ),
                       ( Point< 3 >{ { 0, 0, 0 } } ) );
            EXPECT_FALSE( info.tetrahedra.empty() );
            EXPECT_EQ(
              flat.solid().component_edges( flat.edge( 0, info.vertex ) ),
              ( std::vector< MeshEdge >{ { flat.curve, 0 } } ) );
            EXPECT_EQ(
              flat.solid().component_facets( flat.facet( 0, info.vertex, 3 ) ),
              ( std::vector< MeshPolygon >{ { flat.surface, 3 } } ) );
            EXPECT_TRUE(
              flat.constrained.constraints().forbidden_edges.is_forbidden(
                { 0, 1 }, flat.modifier ) );
            EXPECT_EQ( flat.problems( true ), std::vector< std::string >{} );
        }
        {
            SCOPED_TRACE( "vertex onto a facet" );
            ConstrainedSolid flat{ make_flat_two_tetrahedra() };
            const uuid surface;
            flat.builder().add_macro_facet_info(
              surface, 0, { flat.facet( 1, 2, 3 ) } );
            // This names {1, 2, 3} from the other side: facet 3 of tetrahedron 1 is opposite its
            // last vertex, 4.
            const auto info = flat.constrained.split_collapse_facet(
              PolyhedronFacet{ 1, 3 }, 0 );
            EXPECT_EQ( flat.modifier.updated_vertex( 0 ), info.vertex );
            const std::vector< MeshPolygon > record{ { surface, 0 } };
            for ( const auto& [a, b] : { std::pair< index_t, index_t >{ 1, 2 },
                                         { 2, 3 },
                                         { 3, 1 } } )
            {
                EXPECT_EQ( flat.solid().component_facets(
                             flat.facet( a, b, info.vertex ) ),
                           record );
            }
            EXPECT_TRUE(
              flat.constrained.constraints().forbidden_facets.is_forbidden(
                { 1, 2, 3 }, flat.modifier ) );
            EXPECT_EQ( flat.problems( true ), std::vector< std::string >{} );
        }
    }

    /// Two tetrahedra on the vertices 0 to 3 sharing the three facets around
    /// 3, with outer neighbours on {0, 1, 2}.
    quarn::test::SolidFixture make_triple_adjacency()
    {
        // Vertex 3 sits slightly above {0, 1, 2}. Tetrahedra 2 and 3 have the same four vertices
        // in opposite orientation, so they fill the same place with volumes of opposite sign.
        auto fixture = quarn::test::make_solid(
          { Point< 3 >{ { 0, 0, 0 } },
            Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } },
            Point< 3 >{ { 0.2, 0.2, 0.1 } },
            Point< 3 >{ { 0, 0, -1 } },
            Point< 3 >{ { 0, 0, 1 } } },
          { { 0, 2, 1, 4 }, { 0, 1, 2, 5 }, { 0, 1, 2, 3 }, { 0, 2, 1, 3 } } );
        auto& builder = *fixture.builder;
        // Adjacency is set by hand because {0, 1, 2} belongs to four tetrahedra, so vertices alone
        // do not tell which pairs are neighbours. Facets 1 and 2 are exchanged between the two
        // vertex orders, but a link names just the neighbouring tetrahedron, so setting all three
        // on both sides is enough.
        for ( const quarn::local_index_t f : { 0, 1, 2 } )
        {
            builder.set_polyhedron_adjacent( { 2, f }, 3 );
            builder.set_polyhedron_adjacent( { 3, f }, 2 );
        }
        // The outer links complete the chain 0, 2, 3, 1: crossing {0, 1, 2} from tetrahedron 0
        // leads into 2, and leaving 3 through its own copy leads to 1.
        builder.set_polyhedron_adjacent( { 2, 3 }, 0 );
        builder.set_polyhedron_adjacent( { 0, 3 }, 2 );
        builder.set_polyhedron_adjacent( { 3, 3 }, 1 );
        builder.set_polyhedron_adjacent( { 1, 3 }, 3 );
        return fixture;
    }

    TEST( BackgroundSolidConstraintModifier,
          TripleAdjacencyBringsCarryingVerticesBack )
    {
        {
            SCOPED_TRACE( "vertex carrying a corner" );
            ConstrainedSolid triple{ make_triple_adjacency() };
            const uuid corner;
            triple.builder().add_macro_vertex_info( corner, 0, 3 );
            // The edge to the vertex carries a record as well, which must survive the removal of
            // both tetrahedra and reappear on the edge to the new vertex.
            triple.builder().add_macro_edge_info(
              corner, 1, { triple.edge( 0, 3 ) } );
            const auto info =
              triple.constrained.remove_triple_adjacency( { 2, 3 } );
            ASSERT_TRUE( info.vertex.has_value() );
            const auto created = *info.vertex;
            EXPECT_EQ( triple.solid().point( created ),
                       triple.solid().point( 3 ) );
            EXPECT_EQ( triple.modifier.updated_vertex( 3 ), created );
            EXPECT_EQ( triple.solid().component_vertices( created ),
                       ( std::vector< MeshVertex >{ { corner, 0 } } ) );
            EXPECT_EQ(
              triple.solid().component_edges( triple.edge( 0, created ) ),
              ( std::vector< MeshEdge >{ { corner, 1 } } ) );
            // With the pair gone, 0 and 1 meet at {0, 1, 2}. Putting the vertex back divides each
            // of them into three, hence 2 x 3 = 6.
            EXPECT_EQ( info.tetrahedra.size(), 6 );
            EXPECT_TRUE(
              triple.constrained.constraints().forbidden_facets.is_forbidden(
                { 0, 1, 2 }, triple.modifier ) );
            EXPECT_EQ( triple.problems( false ), std::vector< std::string >{} );
        }
        {
            SCOPED_TRACE( "free vertex" );
            Constraints constraints;
            // Two of these elements contain vertex 3 and must go with it; the edge {4, 5} does not
            // and must stay.
            constraints.forbidden_edges.add( { 3, 4 } );
            constraints.forbidden_edges.add( { 4, 5 } );
            constraints.forbidden_facets.add( { 3, 4, 5 } );
            ConstrainedSolid triple{ make_triple_adjacency(),
                                std::move( constraints ) };
            const auto nb_vertices = triple.solid().nb_vertices();
            const auto info =
              triple.constrained.remove_triple_adjacency( { 2, 3 } );
            EXPECT_FALSE( info.vertex.has_value() );
            EXPECT_TRUE( info.tetrahedra.empty() );
            // The count is the same because no vertex was inserted, and the removed one still has
            // its place in the solid.
            EXPECT_EQ( triple.solid().nb_vertices(), nb_vertices );
            const auto& kept = triple.constrained.constraints();
            EXPECT_FALSE(
              kept.forbidden_edges.is_forbidden( { 3, 4 }, triple.modifier ) );
            EXPECT_TRUE(
              kept.forbidden_edges.is_forbidden( { 4, 5 }, triple.modifier ) );
            // Besides dropping {3, 4, 5}, this shows that {0, 1, 2} is not forbidden when the
            // vertex does not come back, unlike in the case above.
            EXPECT_TRUE( kept.forbidden_facets.empty() );
        }
    }

    TEST( BackgroundSolidConstraintModifier,
          FreeDoubleAdjacencyIsOnlyForbidden )
    {
        ConstrainedSolid pair{ quarn::test::make_double_adjacency() };
        // An edge alone does not say which tetrahedron to start from, so the lookup also names
        // tetrahedron 4, one of the two to be removed.
        const auto info = pair.constrained.remove_double_adjacency(
          pair.solid()
            .polyhedron_facet_edge_from_vertices( { 0, 1 }, 4 )
            .value() );
        EXPECT_FALSE( info.vertex.has_value() );
        EXPECT_TRUE( info.tetrahedra.empty() );
        EXPECT_FALSE( pair.modifier.is_tetrahedron_active( 4 ) );
        EXPECT_TRUE(
          pair.constrained.constraints().forbidden_edges.is_forbidden(
            { 0, 1 }, pair.modifier ) );
        // What gets forbidden is the edge, not a facet, even though nothing was carried and no
        // vertex came back.
        EXPECT_TRUE( pair.constrained.constraints().forbidden_facets.empty() );
        EXPECT_EQ( pair.problems( false ), std::vector< std::string >{} );
    }

    TEST( BackgroundSolidConstraintModifier,
          CollapseDropsTheForbiddenElementsOfItsVertex )
    {
        Constraints constraints;
        // Vertex 2 is the one that vanishes, so {2, 4} and {2, 3, 4} are expected to disappear
        // with it, while the elements without it serve as controls.
        constraints.forbidden_edges.add( { 2, 4 } );
        constraints.forbidden_edges.add( { 3, 5 } );
        constraints.forbidden_facets.add( { 2, 3, 4 } );
        constraints.forbidden_facets.add( { 3, 4, 5 } );
        ConstrainedSolid octahedron{ quarn::test::make_octahedron(),
                                std::move( constraints ) };
        const uuid corner;
        octahedron.builder().add_macro_vertex_info( corner, 0, 1 );
        const auto info = octahedron.constrained.collapse_edge(
          quarn::test::facet_edge( octahedron.solid(), 2, 1 ), { 2, 1 } );
        // The vanishing end comes first, then the one it goes to, as in the pair passed in.
        EXPECT_EQ( info.old_vertices,
                   ( absl::InlinedVector< index_t, 4 >{ 2, 1 } ) );
        EXPECT_EQ( octahedron.modifier.updated_vertex( 2 ), info.vertex );
        EXPECT_EQ( octahedron.solid().point( info.vertex ),
                   octahedron.solid().point( 1 ) );
        // The corner was on the end that keeps its position, and it must follow to the resulting
        // vertex, whatever its index.
        EXPECT_EQ( octahedron.solid().component_vertices( info.vertex ),
                   ( std::vector< MeshVertex >{ { corner, 0 } } ) );
        EXPECT_FALSE( info.tetrahedra.empty() );
        const auto& kept = octahedron.constrained.constraints();
        const auto& modifier = octahedron.modifier;
        // If {2, 4} had stayed, following 2 through the merge would turn it into the edge between
        // the result and 4, and forbid an edge nobody had excluded.
        EXPECT_FALSE(
          kept.forbidden_edges.is_forbidden( { info.vertex, 4 }, modifier ) );
        EXPECT_TRUE( kept.forbidden_edges.is_forbidden( { 3, 5 }, modifier ) );
        EXPECT_FALSE( kept.forbidden_facets.is_forbidden( { info.vertex, 3, 4 },
                                                          modifier ) );
        EXPECT_TRUE(
          kept.forbidden_facets.is_forbidden( { 3, 4, 5 }, modifier ) );
        EXPECT_EQ( octahedron.problems( true ), std::vector< std::string >{} );
    }

    TEST( BackgroundSolidConstraintModifier, SplitsReturnTheirTetrahedra )
    {
        ConstrainedSolid octahedron{ quarn::test::make_octahedron() };
        const uuid curve;
        octahedron.builder().add_macro_edge_info(
          curve, 0, { octahedron.edge( 0, 1 ) } );
        const auto edge = octahedron.constrained.split_edge(
          quarn::test::facet_edge( octahedron.solid(), 0, 1 ),
          Point< 3 >{ { 0, 0, 0.1 } } );
        // Four tetrahedra surround the axis and the new point cuts each in two, giving 8.
        EXPECT_EQ( edge.tetrahedra.size(), 8 );
        // Both halves carry the curve, yet it is listed once: the query gathers distinct records,
        // not one per edge.
        EXPECT_EQ( octahedron.solid().incident_component_edges( edge.vertex ),
                   ( std::vector< MeshEdge >{ { curve, 0 } } ) );
        // The facet is looked up after the first split, because that split may have replaced the
        // tetrahedron an earlier lookup would name.
        const auto facet = octahedron.constrained.split_facet(
          octahedron.solid()
            .polyhedron_facet_from_vertices(
              std::array< index_t, 3 >{ 1, 2, 3 } )
            .value(),
          Point< 3 >{ { 0.3, 0.3, 0.4 } } );
        // The facet is on the outside of the solid, so a single tetrahedron is divided into three;
        // a facet between two would give six.
        EXPECT_EQ( facet.tetrahedra.size(), 3 );
        EXPECT_EQ( octahedron.problems( true ), std::vector< std::string >{} );
    }
} // namespace
