/*
 * Feeds invalid edits to the surface, solid and curve editors and requires an exact message, an
 * unchanged mesh and a sound mesh after every one. A shared loop takes a table of edits with their
 * messages and compares snapshots of the mesh around each call. The tests first make a valid split
 * where they need an inactive element, so the counts quoted in the messages include elements that
 * were replaced but are still stored. Other tests cover the opposite side: adjacency removals
 * whose precondition holds, and collapses away from a pinched vertex, must go through.
 */
#include <algorithm>
#include <array>
#include <common/metric/testing/expect_refused.h>
#include <common/modifier/edged_curve_modifier.h>
#include <common/modifier/modifier_library.h>
#include <common/modifier/testing/mesh_snapshot.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <limits>
#include <string>
#include <vector>

// Every public edit of the mesh editors refuses, before changing anything,
// an inactive element, a local index out of range, an element index at or
// past the count and a non-finite point.

namespace
{
    using namespace quarn;

    // The messages quote the offending coordinate, so the cases expect these values printed as
    // inf, -inf and nan.
    constexpr auto REFUSED_INF = std::numeric_limits< double >::infinity();
    constexpr auto REFUSED_NAN = std::numeric_limits< double >::quiet_NaN();

    // One row of a refusal table. The edit receives the editor as its argument, and the message is
    // the full expected text, including the bracketed operation name.
    template< typename Modifier >
    struct RefusalCase
    {
        std::function< void( Modifier& ) > edit;
        std::string message;
    };

    /// Each case raises exactly its message and leaves the mesh as it was
    /// and sound.
    template< typename Modifier, typename Mesh, typename IsSound >
    void expect_refusals( Modifier& modifier,
                          const Mesh& mesh,
                          const std::vector< RefusalCase< Modifier > >& cases,
                          const IsSound& is_sound )
    {
        // The cases share one editor and one mesh and run in order, so an edit that wrongly
        // succeeds also alters the starting state of the cases after it.
        for ( const auto& refusal : cases )
        {
            // Names the failing case in the test output, as the checks below are on the same lines
            // for the whole table.
            SCOPED_TRACE( refusal.message );
            // Taken again for each case, so the comparison covers this edit alone. The mesh must
            // be the very object the editor works on, or the comparison would prove nothing.
            const auto before = quarn::modifier_testing::snapshot( mesh );
            fixtures::expect_refused( [&] { refusal.edit( modifier ); },
                                      refusal.message );
            EXPECT_EQ( quarn::modifier_testing::snapshot( mesh ), before );
            // Checked in addition to the snapshot, through the caller's own test, because
            // soundness is judged differently for surfaces, solids and curves and depends on which
            // elements are active.
            is_sound();
        }
    }

    TEST( EditorRefusal, TriangulatedSurface )
    {
        // A unit square cut along its diagonal from vertex 0 to vertex 2 into triangles 0 and 1.
        auto fixture = quarn::modifier_testing::make_surface< 3 >(
          { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } },
          { { 0, 1, 2 }, { 0, 2, 3 } } );
        auto& surface = *fixture.surface;
        surface.enable_edges();
        // The split below leaves 2 + 3 = 5 triangles and 4 + 1 = 5 vertices in the counts, because
        // triangle 0 stays stored while inactive. Triangle 5 is therefore the first index past the
        // end.
        TriangulatedSurfaceModifier< 3 > modifier{ surface, *fixture.builder };
        // Triangle 0 becomes inactive, triangles 2 to 4 and vertex 4 appear.
        modifier.split_triangle( 0, quarn::modifier_testing::planar< 3 >( 0.6, 0.3 ) );
        // This point has y > x and so lies inside triangle 1, which is still active. It is finite,
        // so the cases that use it are refused for their index or inactive element and not for the
        // point.
        const auto p = quarn::modifier_testing::planar< 3 >( 0.2, 0.7 );
        // Read from the mesh after the split instead of being written out. It stays right for the
        // whole table because no refused edit may add an edge.
        const auto nb_edges = std::to_string( surface.edges().nb_edges() );
        using Modifier = TriangulatedSurfaceModifier< 3 >;
        const std::string op = "[TriangulatedSurfaceModifier::";
        // The rows mix the ways to name an element: triangle index, triangle with local edge, and
        // global edge index. Rows that test the point use the active triangle 1 or the existing
        // vertex 0, so the coordinate is the one thing wrong with them.
        expect_refusals< Modifier >(
          modifier,
          surface,
          { { [&]( Modifier& m ) { m.split_triangle( 0, p ); },
              op + "split_triangle] Triangle 0 is inactive" },
            { [&]( Modifier& m ) { m.split_triangle( 5, p ); },
              op + "split_triangle] Triangle 5 does not exist (5 triangles)" },
            { [&]( Modifier& m ) { m.split_edge( { 1, 5 }, p ); },
              op + "split_edge] Local edge 5 of triangle 1 does not exist (3)" },
            { [&]( Modifier& m ) { m.split_edge( { 0, 0 }, p ); },
              op + "split_edge] Triangle 0 is inactive" },
            { [&]( Modifier& m ) { m.collapse_edge( PolygonEdge{ 0, 1 }, p ); },
              op + "collapse_edge] Triangle 0 is inactive" },
            { [&]( Modifier& m ) { m.collapse_edge( 99, p ); },
              op + "collapse_edge] Edge 99 does not exist (" + nb_edges +
                " edges)" },
            { [&]( Modifier& m ) { m.swap_edge( { 0, 1 } ); },
              op + "swap_edge] Triangle 0 is inactive" },
            { [&]( Modifier& m ) { m.swap_edge( { 9, 0 } ); },
              op + "swap_edge] Triangle 9 does not exist (5 triangles)" },
            { [&]( Modifier& m )
              { m.split_triangle( 1, Point< 3 >{ { 0.1, REFUSED_INF, 0 } } ); },
              op + "split_triangle] Point coordinates must be finite, got inf" },
            { [&]( Modifier& m )
              { m.collapse_edge( PolygonEdge{ 1, 0 }, Point< 3 >{ { REFUSED_NAN, 0, 0 } } ); },
              op + "collapse_edge] Point coordinates must be finite, got nan" },
            { [&]( Modifier& m ) { m.move_point( 9, p ); },
              op + "move_point] Vertex 9 does not exist (5 vertices)" },
            { [&]( Modifier& m ) { m.move_point( 0, Point< 3 >{ { 0, 0, -REFUSED_INF } } ); },
              op + "move_point] Point coordinates must be finite, got -inf" } },
          [&] { EXPECT_TRUE( quarn::modifier_testing::is_consistent( modifier ) ); } );
    }

    TEST( EditorRefusal, TetrahedralSolid )
    {
        auto fixture = test::make_two_tetrahedra();
        auto& solid = *fixture.solid;
        // Edges and facets are enabled before the editor is built, as the table also names them by
        // global index and quotes their counts.
        solid.enable_edges();
        solid.enable_facets();
        // After the split below, the counts are 2 + 4 = 6 tetrahedra and 5 + 1 = 6 vertices, with
        // tetrahedron 0 still stored but inactive.
        TetrahedralSolidModifier modifier{ solid, *fixture.builder };
        // Tetrahedron 0 becomes inactive, tetrahedra 2 to 5 and vertex 5
        // appear.
        modifier.split_tetrahedron( 0, Point< 3 >{ { 0.2, 0.2, 0.2 } } );
        const Point< 3 > p{ { 0.4, 0.4, 0.4 } };
        // Both counts are taken after the split, so they match what the editor sees when it
        // refuses edge 99 or facet 99.
        const auto nb_edges = std::to_string( solid.edges().nb_edges() );
        const auto nb_facets = std::to_string( solid.facets().nb_facets() );
        using Modifier = TetrahedralSolidModifier;
        const std::string op = "[TetrahedralSolidModifier::";
        // Local indices have their own limits: 4 facets per tetrahedron and 3 edges per facet, so
        // facet 4 is the first one refused. The two adjacency removals are different: they name an
        // active tetrahedron and valid local indices, and are refused because the tetrahedra
        // around the edge or vertex do not have the required arrangement.
        expect_refusals< Modifier >(
          modifier,
          solid,
          { { [&]( Modifier& m ) { m.split_tetrahedron( 0, p ); },
              op + "split_tetrahedron] Tetrahedron 0 is inactive" },
            { [&]( Modifier& m ) { m.split_tetrahedron( 6, p ); },
              op + "split_tetrahedron] Tetrahedron 6 does not exist (6 "
                   "tetrahedra)" },
            { [&]( Modifier& m ) { m.split_facet( PolyhedronFacet{ 1, 9 }, p ); },
              op + "split_facet] Local facet 9 of tetrahedron 1 does not "
                   "exist (4)" },
            { [&]( Modifier& m ) { m.split_facet( PolyhedronFacet{ 0, 0 }, p ); },
              op + "split_facet] Tetrahedron 0 is inactive" },
            { [&]( Modifier& m ) { m.split_facet( 99, p ); },
              op + "split_facet] Facet 99 does not exist (" + nb_facets +
                " facets)" },
            { [&]( Modifier& m )
              { m.split_edge( PolyhedronFacetEdge{ { 1, 0 }, 9 }, p ); },
              op + "split_edge] Local facet edge 9 of tetrahedron 1 does not "
                   "exist (3)" },
            { [&]( Modifier& m ) { m.split_edge( 99, p ); },
              op + "split_edge] Edge 99 does not exist (" + nb_edges +
                " edges)" },
            { [&]( Modifier& m )
              { m.collapse_edge( PolyhedronFacetEdge{ { 0, 0 }, 0 }, p ); },
              op + "collapse_edge] Tetrahedron 0 is inactive" },
            { [&]( Modifier& m ) { m.swap_facet( { 0, 0 } ); },
              op + "swap_facet] Tetrahedron 0 is inactive" },
            { [&]( Modifier& m ) { m.swap_facet( { 1, 4 } ); },
              op + "swap_facet] Local facet 4 of tetrahedron 1 does not "
                   "exist (4)" },
            { [&]( Modifier& m ) { m.swap_edge( { { 1, 0 }, 0 }, 99 ); },
              op + "swap_edge] Vertex 99 does not exist (6 vertices)" },
            { [&]( Modifier& m ) { m.remove_double_adjacency( { { 1, 0 }, 0 } ); },
              op + "remove_double_adjacency] Tetrahedron 1 does not share the "
                   "two facets containing the edge with one other "
                   "tetrahedron on the same four vertices" },
            { [&]( Modifier& m ) { m.remove_triple_adjacency( { 1, 0 } ); },
              op + "remove_triple_adjacency] Vertex 1 is not inside exactly "
                   "two tetrahedra sharing its three facets on the same four "
                   "vertices" },
            { [&]( Modifier& m )
              { m.split_tetrahedron( 1, Point< 3 >{ { REFUSED_INF, 0, 0 } } ); },
              op + "split_tetrahedron] Point coordinates must be finite, got "
                   "inf" },
            { [&]( Modifier& m ) { m.move_point( 99, p ); },
              op + "move_point] Vertex 99 does not exist (6 vertices)" } },
          [&] { EXPECT_TRUE( test::solid_problems( modifier ).empty() ); } );
    }

    // The adjacency removals accept their precondition: two tetrahedra on
    // the same four vertices, sharing two (respectively three) facets.
    TEST( EditorRefusal, AdjacencyRemovalPreconditionHolds )
    {
        // A removal consumes the pair of tetrahedra, so each pass builds a fresh solid.
        for ( const bool triple : { false, true } )
        {
            // Tetrahedra 1 and 2 lie on the vertices {0, 1, 2, 3} and share
            // the facets around vertex 0 (and so around the edge {0, 1}).
            auto fixture = test::make_solid(
              { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
                Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 0, 0, 1 } } },
              { { 0, 1, 2, 3 }, { 0, 1, 3, 2 } } );
            auto& solid = *fixture.solid;
            auto& builder = *fixture.builder;
            // Links the two tetrahedra through facets 1, 2 and 3, from both sides so that the
            // adjacency is symmetric. Tetrahedron 1 lists vertices 2 and 3 in swapped order, so
            // equal local numbers need not mean the same facet. That does not matter here, because
            // all three facets lead to the other tetrahedron. Facet 0 is left as it was.
            for ( const local_index_t f : { 1, 2, 3 } )
            {
                builder.set_polyhedron_adjacent( { 0, f }, 1 );
                builder.set_polyhedron_adjacent( { 1, f }, 0 );
            }
            // The editor is built after the adjacencies are set by hand, so it starts from the
            // finished arrangement.
            TetrahedralSolidModifier modifier{ solid, builder };
            // The triple removal is given vertex 0 of tetrahedron 0, and the double removal the
            // edge between vertices 0 and 1. Both accept the same solid, since three shared facets
            // around vertex 0 include the two that contain that edge.
            auto removed =
              ( triple ? modifier.remove_triple_adjacency( { 0, 0 } )
                       : modifier.remove_double_adjacency(
                           test::facet_edge( solid, 0, 1 ) ) )
                .removed_tetrahedra;
            // Sorted because the order in which the removed tetrahedra are reported is not part of
            // what is tested.
            std::sort( removed.begin(), removed.end() );
            EXPECT_EQ( removed, ( std::array< index_t, 2 >{ 0, 1 } ) );
        }
    }

    /// The facet edge of the tetrahedron running from v0 to v1 (a lookup
    /// around v0 sees one fan of a pinched vertex).
    PolyhedronFacetEdge edge_in( const TetrahedralSolid< 3 >& solid,
                                 index_t tetrahedron,
                                 index_t v0,
                                 index_t v1 )
    {
        for ( const local_index_t f : { 0, 1, 2, 3 } )
        {
            for ( const local_index_t e : { 0, 1, 2 } )
            {
                const PolyhedronFacetEdge edge{ { tetrahedron, f }, e };
                // The comparison is ordered, so direction matters: asking for (5, 0) does not
                // match an edge stored as (0, 5).
                if ( solid.polyhedron_facet_edge_vertices( edge ) ==
                     std::array< index_t, 2 >{ v0, v1 } )
                {
                    return edge;
                }
            }
        }
        // A wrong pair of vertices in a test stops it here, instead of passing an arbitrary edge
        // on to the editor.
        throw KernovaException( "no such facet edge" );
    }

    // Two fans meet only at vertex 0: a collapse of an edge at 0 would
    // leave the fan that the walk around 0 does not reach on the replaced
    // vertex. A collapse away from 0 is still made.
    TEST( EditorRefusal, PinchedCollapseEnd )
    {
        {
            // Tetrahedra 0 and 1 share the facet on vertices 0, 2 and 3 and form one fan.
            // Tetrahedron 2 has just vertex 0 in common with them, which makes that vertex
            // pinched.
            auto fixture = test::make_solid(
              { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
                Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 0, 0, 1 } },
                Point< 3 >{ { -1, 0.5, 0.5 } }, Point< 3 >{ { 0, 0, -1 } },
                Point< 3 >{ { 0, -1, 0 } }, Point< 3 >{ { -1, -1, -1 } } },
              { { 0, 1, 2, 3 }, { 0, 3, 2, 4 }, { 0, 5, 6, 7 } } );
            auto& solid = *fixture.solid;
            solid.enable_edges();
            TetrahedralSolidModifier modifier{ solid, *fixture.builder };
            // The number reached is asked of the mesh because it depends on the fan in which the
            // walk starts: 2 from tetrahedron 0 or 1, but 1 from tetrahedron 2.
            const auto message =
              "[TetrahedralSolidModifier::collapse_edge] Vertex 0 is pinched: "
              "3 active tetrahedra use it but only " +
              std::to_string( solid.polyhedra_around_vertex( 0 ).size() ) +
              " are reached around it; the collapse would leave the others "
              "on it";
            const Point< 3 > p{ { 0.1, 0, 0 } };
            using Modifier = TetrahedralSolidModifier;
            // The pinched vertex is tried as the first end of an edge, as the second end from the
            // other fan, and through the global edge index, so that neither direction nor overload
            // escapes the check.
            expect_refusals< Modifier >(
              modifier,
              solid,
              { { [&]( Modifier& m )
                  { m.collapse_edge( edge_in( solid, 0, 0, 1 ), p ); },
                  message },
                { [&]( Modifier& m )
                  { m.collapse_edge( edge_in( solid, 2, 5, 0 ), p ); },
                  message },
                { [&]( Modifier& m )
                  {
                      m.collapse_edge(
                        solid.edges().edge_from_vertices( { 0, 6 } ).value(),
                        p );
                  },
                  message } },
              [&] { EXPECT_TRUE( test::solid_problems( modifier ).empty() ); } );
            // Edge (1, 2) belongs to tetrahedron 0, which uses the pinched vertex, yet neither of
            // its ends is pinched, so the collapse must succeed. The target is the midpoint of (1,
            // 0, 0) and (0, 1, 0).
            modifier.collapse_edge(
              edge_in( solid, 0, 1, 2 ), Point< 3 >{ { 0.5, 0.5, 0 } } );
            EXPECT_TRUE( test::solid_problems( modifier ).empty() );
        }
        {
            // The same arrangement one dimension lower: triangles 0 and 1 share the edge between
            // vertices 0 and 2, and triangle 2 touches them at vertex 0 alone.
            auto fixture = quarn::modifier_testing::make_surface< 3 >(
              { { 0, 0 }, { 1, 0 }, { 1, 1 }, { -1, 0 }, { -1, -1 }, { 0, 1 } },
              { { 0, 1, 2 }, { 0, 2, 5 }, { 0, 3, 4 } } );
            auto& surface = *fixture.surface;
            surface.enable_edges();
            TriangulatedSurfaceModifier< 3 > modifier{ surface,
                                                       *fixture.builder };
            const auto message =
              "[TriangulatedSurfaceModifier::collapse_edge] Vertex 0 is "
              "pinched: 3 active triangles use it but only " +
              std::to_string( surface.polygons_around_vertex( 0 ).size() ) +
              " are reached around it; the collapse would leave the others "
              "on it";
            const auto p = quarn::modifier_testing::planar< 3 >( 0.1, 0 );
            using Modifier = TriangulatedSurfaceModifier< 3 >;
            // Local edge 0 of triangles 0 and 2 starts at vertex 0, which covers both fans. The
            // last case reaches the border edge between vertices 0 and 5 by its global index.
            expect_refusals< Modifier >(
              modifier,
              surface,
              { { [&]( Modifier& m ) { m.collapse_edge( PolygonEdge{ 0, 0 }, p ); },
                  message },
                { [&]( Modifier& m ) { m.collapse_edge( PolygonEdge{ 2, 0 }, p ); },
                  message },
                { [&]( Modifier& m )
                  {
                      m.collapse_edge(
                        surface.edges().edge_from_vertices( { 0, 5 } ).value(),
                        p );
                  },
                  message } },
              [&] { EXPECT_TRUE( quarn::modifier_testing::is_consistent( modifier ) ); } );
            // The non-raising form agrees with the refusals.
            EXPECT_TRUE( modifier.is_collapse_edge_end_pinched( PolygonEdge{ 0, 0 } ) );
            EXPECT_TRUE( modifier.is_collapse_edge_end_pinched( PolygonEdge{ 2, 0 } ) );
            // Local edge 1 of triangle 0 joins vertices 1 and 2, both away from the pinch. The
            // collapse that follows uses this edge and its midpoint (1, 0.5).
            EXPECT_FALSE( modifier.is_collapse_edge_end_pinched( PolygonEdge{ 0, 1 } ) );
            modifier.collapse_edge(
              PolygonEdge{ 0, 1 }, quarn::modifier_testing::planar< 3 >( 1, 0.5 ) );
            EXPECT_TRUE( quarn::modifier_testing::is_consistent( modifier ) );
        }
    }

    TEST( EditorRefusal, EdgedCurve )
    {
        CommonModifierEdgedCurveLibrary::initialize();
        auto curve = EdgedCurve< 3 >::create();
        auto builder = EdgedCurveBuilder< 3 >::create( *curve );
        builder->create_point( Point< 3 >{ { 0, 0, 0 } } );
        builder->create_point( Point< 3 >{ { 1, 0, 0 } } );
        builder->create_point( Point< 3 >{ { 2, 0, 0 } } );
        builder->create_edge( 0, 1 );
        builder->create_edge( 1, 2 );
        // Gives the splits below a vertex attribute to carry along as well as the points.
        curve->vertex_attribute_manager()
          .find_or_create_attribute< VariableAttribute, double >(
            "height", 0, AttributeProperties{ false, true } );
        EdgedCurveModifier< 3 > modifier{ *curve, *builder };
        // A point of the curve itself, while splits grow the point array:
        // the editor reads its own copy.
        for ( index_t i = 0; i < 40; i++ )
        {
            // The last edge ends at vertex 2 in every round: the first split turns edge 1 into
            // edges 2 (1, 3) and 3 (3, 2), the next one splits edge 3, and so on. From the second
            // round on, the edge being split has zero length, because its other end was already
            // placed on vertex 2.
            const auto edge = curve->nb_edges() - 1;
            const auto vertex = modifier.split_edge( edge, curve->point( 2 ) );
            // Stops at the first mismatch, since later rounds would build on a wrong vertex.
            ASSERT_EQ( curve->point( vertex ), curve->point( 2 ) );
        }
        // Replaced edges still count: 40 splits add 80 edges and 40 vertices, giving 2 + 80 = 82
        // edges and 3 + 40 = 43 vertices. Indices 99 and 999 are therefore past the end.
        const auto nb_edges = std::to_string( curve->nb_edges() );
        const auto nb_vertices = std::to_string( curve->nb_vertices() );
        const Point< 3 > p{ { 0.5, 0, 0 } };
        using Modifier = EdgedCurveModifier< 3 >;
        const std::string op = "[EdgedCurveModifier::";
        // Edge 1 was replaced in the first round of the loop, so it is inactive by now. Edge 0 was
        // not touched and is still active, which leaves the NaN coordinate as the reason for its
        // refusal.
        expect_refusals< Modifier >(
          modifier,
          *curve,
          { { [&]( Modifier& m ) { m.split_edge( 1, p ); },
              op + "split_edge] Edge 1 is inactive" },
            { [&]( Modifier& m ) { m.collapse_edge( 99, p ); },
              op + "collapse_edge] Edge 99 does not exist (" + nb_edges +
                " edges)" },
            { [&]( Modifier& m )
              { m.split_edge( 0, Point< 3 >{ { 0, REFUSED_NAN, 0 } } ); },
              op + "split_edge] Point coordinates must be finite, got nan" },
            { [&]( Modifier& m ) { m.move_point( 999, p ); },
              op + "move_point] Vertex 999 does not exist (" + nb_vertices +
                " vertices)" } },
          [&]
          {
              // The activity predicate is needed because the replaced edges are still stored: no
              // clean-up runs in this test.
              EXPECT_TRUE( detail::check_mesh_invariants(
                *curve, [&]( index_t e ) { return modifier.is_edge_active( e ); } ) );
          } );
    }
} // namespace
