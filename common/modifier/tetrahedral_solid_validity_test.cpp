/*
 * Tests the checks that predict whether an edit of a tetrahedral solid (split, move, collapse,
 * swap) keeps it sound. The checks come in three forms: a quick yes or no verdict, a record that
 * says what fails, and the simulated tetrahedra the edit would leave. The helpers build small
 * solids with a known defect or border shape, and the `is_valid` overloads reduce a record to one
 * answer so that it can be compared with the verdict. The tests then hold verdict and record to
 * the same expected value, read the details of records, and compare simulated tetrahedra with
 * counts taken from the solid. Some also carry out the edit through a modifier and look at the
 * solid that results.
 */
#include <algorithm>
#include <cmath>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_collapse_border.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/solid_edges.h>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace
{
    using namespace quarn;
    using testing::IsEmpty;

    /// A point strictly inside the facet, exactly on its plane for integer
    /// coordinates.
    Point< 3 > inside_facet( const TetrahedralSolid< 3 >& solid,
                             const PolyhedronFacet& facet )
    {
        // The weights 1/4, 1/4 and 1/2 are positive and sum to one, so the point is inside the
        // facet. Unlike the thirds of a barycenter, they are exact in binary, so small integer
        // coordinates give a point with no rounding off the plane.
        const auto vertices = solid.polyhedron_facet_vertices( facet );
        return ( solid.point( vertices[0] ) + solid.point( vertices[1] ) +
                 solid.point( vertices[2] ) * 2. ) /
               4.;
    }

    /// An edit is valid by its record when nothing in the record fails.
    bool is_valid( const SolidTetrahedraValidity& record )
    {
        return record.are_tetrahedra_valid;
    }

    // The border flag has to be read as well: for a border facet the record still reports its
    // tetrahedra as valid, so testing that flag alone would accept a swap that has no second
    // tetrahedron to work with.
    bool is_valid( const SolidSwapFacetValidity& record )
    {
        return record.are_tetrahedra_valid && !record.is_on_border;
    }

    // The four flags are independent reasons to refuse. A hollow triangle, for example, fails
    // topology and link while the border stays preserved, so none of them can stand in for the
    // others.
    bool is_valid( const SolidCollapseEdgeValidity& record )
    {
        return record.are_tetrahedra_valid && record.is_topology_valid &&
               record.is_border_preserved && record.is_link_valid;
    }


    /// Four tetrahedra around vertex 0, the two holding vertex 1 (in the
    /// plane y = 0 and z = 0 sides) joined through the other two but
    /// sharing no facet: the edge {0, 1} has two fans, and a walk around
    /// vertex 1 reaches only one of them. Moving vertex 0 onto vertex 1
    /// keeps the tetrahedra without vertex 1 positive.
    test::SolidFixture make_edge_with_two_fans()
    {
        const std::vector< Point< 3 > > points{
            Point< 3 >{ { 0, 0, 0 } },  Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 5, 2, 0 } },  Point< 3 >{ { 5, 0, 2 } },
            Point< 3 >{ { 5, -2, 0 } }, Point< 3 >{ { 5, 0, -2 } }
        };
        // The first and last tetrahedra both hold {0, 1}, but their other corners are 2, 3 and 4,
        // 5, so they have just that edge in common. The middle two link them through the facets
        // {0, 2, 3}, {0, 3, 4} and {0, 4, 5}.
        std::vector< std::array< index_t, 4 > > tetrahedra{
            { 0, 1, 2, 3 }, { 0, 2, 3, 4 }, { 0, 3, 4, 5 }, { 0, 1, 4, 5 }
        };
        for ( auto& tetrahedron : tetrahedra )
        {
            if ( tetrahedron_volume_sign( Tetrahedron{
                   points[tetrahedron[0]], points[tetrahedron[1]],
                   points[tetrahedron[2]], points[tetrahedron[3]] } ) !=
                 SIGN::positive )
            {
                // Exchanging two corners reverses the orientation, so a tetrahedron listed with
                // negative volume becomes positive. A flat one would stay flat, so the points
                // above must not put four corners of a tetrahedron in one plane.
                std::swap( tetrahedron[2], tetrahedron[3] );
            }
        }
        return test::make_solid( points, tetrahedra );
    }

    /// The two interior ends of an edge of the jittered cube, and a valid
    /// swap of a facet around it: the ends and the facet's third vertex
    /// stay pairwise joined without a triangle.
    struct HollowTriangle
    {
        // Holds the solid and its builder, so references taken from them are good only while this
        // object lives.
        test::SolidFixture fixture;
        std::array< index_t, 2 > edge;
    };

    // Searches the facets around the edge for the first one that may be swapped and swaps it,
    // using the verdict under test to choose. The edge is given by vertex numbers because the
    // facets and tetrahedra that held it change with the swap.
    HollowTriangle make_hollow_triangle()
    {
        HollowTriangle result{ test::make_cube( 3, 0.15 ),
                               { test::cube_vertex( 3, 1, 1, 1 ),
                                 test::cube_vertex( 3, 2, 1, 1 ) } };
        const auto& solid = *result.fixture.solid;
        TetrahedralSolidModifier modifier{ solid, *result.fixture.builder };
        for ( const auto t : solid.polyhedra_around_edge( result.edge ) )
        {
            for ( const auto facet :
                  solid.edge_incident_facets( t, result.edge ) )
            {
                if ( is_swap_facet_valid( solid, facet ) )
                {
                    modifier.swap_facet( facet );
                    // Cleaning comes before the return, so callers get a solid without leftovers
                    // of the swap. They look the edge up again with the same two vertex numbers,
                    // which therefore have to survive this step.
                    modifier.clean();
                    // Leaving at once matters: the swap has changed the tetrahedra around the
                    // edge, so the lists being looped over no longer describe the solid.
                    return result;
                }
            }
        }
        // This marks the test as failed without stopping it, so the caller still receives the
        // cube, but without a hollow triangle in it.
        ADD_FAILURE() << "no valid facet swap around the edge";
        return result;
    }

    /// The bipyramid around {0, 1} with the ring 2, 3, 4, and the far
    /// tetrahedron {2, 3, 4, 5} holding the ring's triangle, reached from
    /// the bipyramid through {1, 2, 3, 5} so that the tetrahedra around 2
    /// are one star.
    test::SolidFixture make_ring_of_three_with_its_triangle()
    {
        // The bipyramid uses vertices 0 to 4, so the one added point becomes vertex 5, which both
        // new tetrahedra refer to. {1, 2, 3, 5} shares the facet {1, 2, 3} with the bipyramid and
        // {2, 3, 5} with the far tetrahedron.
        return test::make_extended_solid( test::make_bipyramid( 3 ), {},
                                          { Point< 3 >{ { 0, 0, 5 } } },
                                          { { 2, 3, 4, 5 }, { 1, 2, 3, 5 } } );
    }

    /// The bipyramid with the diagonal {2, 4}, whose far tetrahedra the
    /// collapse of {7, 8} deactivates: the edge index keeps {2, 4}.
    struct BipyramidWithDeactivatedDiagonal
    {
        BipyramidWithDeactivatedDiagonal()
        {
            // The edges must be indexed before the collapse, otherwise {2, 4} would not be on
            // record when its tetrahedra are deactivated and the solid would no longer show the
            // stale entry that the tests need.
            fixture.solid->enable_edges();
            // A copy of the position, not a reference, so the target of the collapse does not
            // depend on what the edit does to the stored points.
            const auto kept = fixture.solid->point( 7 );
            editor.collapse_edge( test::facet_edge( *fixture.solid, 7, 8 ),
                                  kept );
            // Guards the premise of the fixture: if the index dropped {2, 4}, a check that ignores
            // stale edges could not be told from one that trusts the index.
            EXPECT_TRUE(
              fixture.solid->edges().edge_from_vertices( { 2, 4 } ) );
        }

        // Must stay declared before `editor`, whose initializer dereferences it; members are built
        // in the order of declaration. No `clean` follows the collapse, so the deactivated
        // tetrahedra are still stored in the solid.
        test::SolidFixture fixture{ test::make_bipyramid_with_diagonal() };
        TetrahedralSolidModifier editor{ *fixture.solid, *fixture.builder };
    };

    /// Three tetrahedra around the border edge {0, 1} on the open ring 2..5,
    /// a half circle whose two ends lie with the edge in the plane y = 0;
    /// with `joined`, a tetrahedron beyond that plane, created last, holds
    /// the edge {2, 5} between the ring's ends.
    test::SolidFixture make_half_fan( bool joined )
    {
        std::vector< Point< 3 > > points{ Point< 3 >{ { 0, 0, -1 } },
                                          Point< 3 >{ { 0, 0, 1 } } };
        std::vector< std::array< index_t, 4 > > tetrahedra;
        for ( index_t i = 0; i < 4; i++ )
        {
            // The product with pi is taken first, in floating point, so the division by 3 loses
            // nothing. The angles are 0, 60, 120 and 180 degrees, which gives vertex 2 at x = 1,
            // vertex 5 at x = -1, and 3 and 4 on the side y > 0.
            const auto angle = std::numbers::pi * i / 3;
            points.push_back(
              Point< 3 >{ { std::cos( angle ), std::sin( angle ), 0 } } );
        }
        for ( index_t i = 2; i < 5; i++ )
        {
            // For i = 2, 3, 4 this gives {0, 1, 2, 3}, {0, 1, 3, 4} and {0, 1, 4, 5}. Nothing
            // joins 5 back to 2, which leaves the ring open and the edge {0, 1} on the border.
            tetrahedra.push_back( { 0, 1, i, i + 1 } );
        }
        auto fan = test::make_solid( points, tetrahedra );
        if ( !joined )
        {
            return fan;
        }
        // The fan has vertices 0 to 5, so the added points are 6 and 7. With y = -3 they lie
        // opposite the fan, and the new tetrahedron meets it in the edge {2, 5} alone.
        return test::make_extended_solid(
          fan, {}, { Point< 3 >{ { 0, -3, 0 } }, Point< 3 >{ { 0, -3, 1 } } },
          { { 2, 5, 6, 7 } } );
    }

    // Runs each edit through verdict and record and compares both with a written answer. Comparing
    // them only with each other would let a mistake shared by the two pass unnoticed.
    TEST( TetrahedralSolidValidity, VerdictsAgreeWithRecords )
    {
        auto cube = test::make_cube( 3 );
        const auto& big = *cube.solid;
        // The edge index is needed for the lookup of `inner_index` below and for the overloads
        // that take an edge by its index.
        big.enable_edges();
        auto octahedron = test::make_octahedron();
        const auto& octa = *octahedron.solid;
        auto two = test::make_two_tetrahedra();
        const auto& pair = *two.solid;
        auto pentagon = test::make_bipyramid( 5 );
        auto diagonal = test::make_bipyramid_with_diagonal();
        auto diagonal_indexed = test::make_bipyramid_with_diagonal();
        // Same shape as `diagonal`, but with indexed edges, so the search for an existing diagonal
        // is tested both with and without an index.
        diagonal_indexed.solid->enable_edges();
        const BipyramidWithDeactivatedDiagonal gone;
        const auto triangle = make_ring_of_three_with_its_triangle();
        const auto half_fan = make_half_fan( false );
        const auto joined_half_fan = make_half_fan( true );
        // The swap of the axis {0, 1} towards 2, by verdict and by record.
        const auto axis_swap = []( const TetrahedralSolid< 3 >& solid )
        {
            return is_swap_edge_valid(
              solid, test::facet_edge( solid, 0, 1 ), 2 );
        };
        const auto axis_swap_record =
          []( const TetrahedralSolid< 3 >& solid )
        {
            return is_valid( swap_edge_validity(
              solid, test::facet_edge( solid, 0, 1 ), 2 ) );
        };
        const auto hollow = make_hollow_triangle();
        const auto& holed = *hollow.fixture.solid;

        const auto a = test::cube_vertex( 3, 1, 1, 1 );
        const auto b = test::cube_vertex( 3, 2, 1, 1 );
        const auto inner = test::facet_edge( big, a, b );
        // The same edge as `inner`, in the other form the checks accept. Several cases give one
        // form to the verdict and the other to the record, which covers both overloads. `value`
        // throws if the index does not know the edge.
        const auto inner_index =
          big.edges().edge_from_vertices( { a, b } ).value();
        const auto middle = big.edge_barycenter( { a, b } );
        const auto axis = test::facet_edge( octa, 0, 1 );
        const Point< 3 > origin{ { 0, 0, 0 } };
        const Point< 3 > far{ { 5, 5, 5 } };
        const auto inside = big.polyhedron_barycenter( 0 );
        // Lies on facet 0 of tetrahedron 0, so splitting there leaves one of the new tetrahedra
        // without volume.
        const auto on_facet = inside_facet( big, { 0, 0 } );
        const auto shared_center = pair.polyhedron_facet_barycenter( { 0, 0 } );
        const auto border_center = pair.polyhedron_facet_barycenter( { 0, 1 } );
        const Point< 3 > beyond{ { -2, 0, 0 } };
        const Point< 3 > nudged{ { 1.1, 0.95, 1.05 } };
        const auto hollow_edge =
          test::facet_edge( holed, hollow.edge[0], hollow.edge[1] );
        const auto hollow_middle = holed.edge_barycenter( hollow.edge );

        // The two functions run only in the loop at the end, and many capture the solids and
        // points above by reference, so those locals must outlive the list.
        struct Case
        {
            const char* name;
            std::function< bool() > verdict;
            std::function< bool() > record;
            bool valid;
        };
        const std::vector< Case > cases{
            { "split tetrahedron inside",
              [&] { return is_split_tetrahedron_valid( big, 0, inside ); },
              [&] {
                  return is_valid(
                    split_tetrahedron_validity( big, 0, inside ) );
              },
              true },
            { "split tetrahedron on a facet",
              [&] { return is_split_tetrahedron_valid( big, 0, on_facet ); },
              [&] {
                  return is_valid(
                    split_tetrahedron_validity( big, 0, on_facet ) );
              },
              false },
            { "split inner facet",
              [&] {
                  return is_split_facet_valid( pair, { 0, 0 }, shared_center );
              },
              [&] {
                  return is_valid(
                    split_facet_validity( pair, { 0, 0 }, shared_center ) );
              },
              true },
            { "split border facet",
              [&] {
                  // A border facet has a tetrahedron on one side only. That is no obstacle to a
                  // split, in contrast to the facet swap further down.
                  return is_split_facet_valid( pair, { 0, 1 }, border_center );
              },
              [&] {
                  return is_valid(
                    split_facet_validity( pair, { 0, 1 }, border_center ) );
              },
              true },
            { "split facet far from it",
              [&] {
                  return is_split_facet_valid( pair, { 0, 0 }, far );
              },
              [&] {
                  return is_valid(
                    split_facet_validity( pair, { 0, 0 }, far ) );
              },
              false },
            { "split edge at its middle",
              [&] { return is_split_edge_valid( big, inner_index, middle ); },
              [&]
              { return is_valid( split_edge_validity( big, inner, middle ) ); },
              true },
            { "split edge far from it",
              [&] { return is_split_edge_valid( big, inner, far ); },
              [&] {
                  return is_valid(
                    split_edge_validity( big, inner_index, far ) );
              },
              false },
            { "move point inside its star",
              [&] { return is_move_point_valid( big, a, nudged ); },
              [&] { return is_valid( move_point_validity( big, a, nudged ) ); },
              true },
            { "move point across a facet",
              [&] { return is_move_point_valid( octa, 2, beyond ); },
              [&]
              { return is_valid( move_point_validity( octa, 2, beyond ) ); },
              false },
            { "collapse inner edge on its middle",
              [&] { return is_collapse_edge_valid( big, inner, middle ); },
              [&] {
                  return is_valid(
                    collapse_edge_validity( big, inner, middle ) );
              },
              true },
            { "collapse inner edge on its first vertex",
              [&] {
                  // A local vertex in place of a point chooses which end of the edge stays where
                  // it is; the other end moves onto it.
                  return is_collapse_edge_valid(
                    big, inner_index, local_index_t{ 0 } );
              },
              [&]
              {
                  return is_valid(
                    collapse_edge_validity( big, inner, local_index_t{ 0 } ) );
              },
              true },
            { "collapse inner edge far away",
              [&] { return is_collapse_edge_valid( big, inner_index, far ); },
              [&] {
                  return is_valid(
                    collapse_edge_validity( big, inner_index, far ) );
              },
              false },
            { "collapse across a hollow triangle",
              [&] {
                  // The two ends and a third vertex are joined in pairs with no triangle between
                  // them. Merging the ends would lay two separate edges to that third vertex on
                  // top of each other.
                  return is_collapse_edge_valid(
                    holed, hollow_edge, hollow_middle );
              },
              [&]
              {
                  return is_valid( collapse_edge_validity(
                    holed, hollow_edge, hollow_middle ) );
              },
              false },
            { "swap edge around a ring vertex",
              [&] { return is_swap_edge_valid( octa, axis, 2 ); },
              [&] { return is_valid( swap_edge_validity( octa, axis, 2 ) ); },
              true },
            { "swap edge around a vertex off the ring",
              [&] { return is_swap_edge_valid( octa, axis, 0 ); },
              [&] { return is_valid( swap_edge_validity( octa, axis, 0 ) ); },
              false },
            { "swap edge with a ring of two vertices",
              [&] {
                  // The edge {2, 3} lies in a single tetrahedron, whose other two vertices, 0 and
                  // 1, form its ring. Two ring vertices make no triangle, so there is nothing to
                  // build the new tetrahedra from.
                  return is_swap_edge_valid(
                    octa, test::facet_edge( octa, 2, 3 ), 0 );
              },
              [&]
              {
                  return is_valid( swap_edge_validity(
                    octa, test::facet_edge( octa, 2, 3 ), 0 ) );
              },
              false },
            { "swap edge of a pentagonal ring",
              [&]
              {
                  // A fan from one vertex cuts a ring of five into three triangles. Each is joined
                  // to both ends of the axis, so six tetrahedra take the place of five.
                  return is_swap_edge_valid(
                    *pentagon.solid,
                    test::facet_edge( *pentagon.solid, 0, 1 ),
                    2 );
              },
              [&]
              {
                  return is_valid( swap_edge_validity(
                    *pentagon.solid,
                    test::facet_edge( *pentagon.solid, 0, 1 ),
                    2 ) );
              },
              true },
            { "swap edge onto an existing diagonal",
              [&]
              {
                  // The fan from 2 needs the diagonal {2, 4}, which tetrahedra beyond the
                  // bipyramid already hold. The swap would make that edge a second time, although
                  // its tetrahedra have good volumes.
                  return is_swap_edge_valid(
                    *diagonal.solid,
                    test::facet_edge( *diagonal.solid, 0, 1 ),
                    2 );
              },
              [&]
              {
                  return is_valid( swap_edge_validity(
                    *diagonal.solid,
                    test::facet_edge( *diagonal.solid, 0, 1 ),
                    2 ) );
              },
              false },
            { "swap edge onto an existing indexed diagonal",
              [&]
              {
                  return is_swap_edge_valid(
                    *diagonal_indexed.solid,
                    test::facet_edge( *diagonal_indexed.solid, 0, 1 ),
                    2 );
              },
              [&]
              {
                  return is_valid( swap_edge_validity(
                    *diagonal_indexed.solid,
                    test::facet_edge( *diagonal_indexed.solid, 0, 1 ),
                    2 ) );
              },
              false },
            { "swap edge onto a diagonal of a deactivated tetrahedron",
              [&] { return axis_swap( *gone.fixture.solid ); },
              [&] { return axis_swap_record( *gone.fixture.solid ); },
              true },
            { "swap edge of a ring of three onto its existing triangle",
              [&] { return axis_swap( *triangle.solid ); },
              [&] { return axis_swap_record( *triangle.solid ); },
              false },
            { "swap border edge from its ring's end",
              [&] { return axis_swap( *half_fan.solid ); },
              [&] { return axis_swap_record( *half_fan.solid ); },
              true },
            { "swap border edge from its ring's end onto an existing edge",
              [&] { return axis_swap( *joined_half_fan.solid ); },
              [&] { return axis_swap_record( *joined_half_fan.solid ); },
              false },
            { "swap inner facet",
              [&] {
                  return is_swap_facet_valid( pair, { 0, 0 } );
              },
              [&] {
                  return is_valid( swap_facet_validity( pair, { 0, 0 } ) );
              },
              true },
            { "swap border facet",
              [&] {
                  // Facet 1 of tetrahedron 0 has no neighbour, so there is no opposite vertex to
                  // join across it.
                  return is_swap_facet_valid( pair, { 0, 1 } );
              },
              [&] {
                  return is_valid( swap_facet_validity( pair, { 0, 1 } ) );
              },
              false },
        };
        for ( const auto& c : cases )
        {
            EXPECT_EQ( c.verdict(), c.valid ) << c.name;
            EXPECT_EQ( c.record(), c.valid ) << c.name;
        }
        // An edge has the local vertices 0 and 1 only, so 2 must be refused with an exception, not
        // answered with a record. The cast discards the result on purpose.
        EXPECT_THROW( static_cast< void >( collapse_edge_validity(
                        big, inner, local_index_t{ 2 } ) ),
                      quarn::KernovaException );
    }

    // Looks inside the records: which tetrahedra they list as replaced or invalid, and which flag
    // carries the refusal. Two records that both fail can differ here, and callers that report a
    // cause depend on it.
    TEST( TetrahedralSolidValidity, RecordsListWhatFails )
    {
        auto cube = test::make_cube( 1 );
        const auto& solid = *cube.solid;
        const auto on_facet = inside_facet( solid, { 0, 0 } );
        const auto split = split_tetrahedron_validity( solid, 0, on_facet );
        // Has to stop the test on failure, because the first element is read just below.
        ASSERT_EQ( split.invalid_tetrahedra.size(), 1 );
        EXPECT_THAT( split.replaced_tetrahedra, testing::ElementsAre( 0 ) );
        // The copy whose moved corner is opposite the facet.
        EXPECT_EQ( &split.invalid_tetrahedra[0].vertices()[0].get(),
                   &on_facet );

        auto octahedron = test::make_octahedron();
        const auto& octa = *octahedron.solid;
        const Point< 3 > beyond{ { -2, 0, 0 } };
        const auto moved = move_point_validity( octa, 2, beyond );
        EXPECT_FALSE( moved.are_tetrahedra_valid );
        // The four tetrahedra around the axis each hold two neighbouring ring vertices, so vertex
        // 2 belongs to just two of them, the first and the last.
        EXPECT_THAT( moved.replaced_tetrahedra,
                     testing::UnorderedElementsAre( 0, 3 ) );

        auto two = test::make_two_tetrahedra();
        const auto facet = tetrahedra_after_split_facet(
          *two.solid, { 0, 0 }, Point< 3 >{ { 0.4, 0.3, 0.3 } } );
        // Splitting a facet cuts each tetrahedron beside it in three, hence 2 x 3 = 6. The loop
        // then checks the order: the three from tetrahedron 0 come before the three from
        // tetrahedron 1.
        ASSERT_EQ( facet.size(), 6 );
        for ( std::size_t i = 0; i < 6; i++ )
        {
            EXPECT_EQ( facet[i].tetrahedron_id, i < 3 ? 0u : 1u );
        }
        const auto border = swap_facet_validity( *two.solid, { 0, 1 } );
        EXPECT_TRUE( border.is_on_border );
        // The flag for the tetrahedra stays true on a border facet, so a reader of the record must
        // test `is_on_border` too.
        EXPECT_TRUE( border.are_tetrahedra_valid );

        // Simulation and record of a swap that cannot be built.
        const auto axis = test::facet_edge( octa, 0, 1 );
        // Vertex 0 is an end of the axis, not on its ring, so no fan starts there. The simulation
        // returns nothing, and an empty list must not be read as a swap without bad tetrahedra;
        // the record below fails with an empty invalid list.
        EXPECT_TRUE(
          tetrahedra_after_swap_edge( octa, axis, 0 ).tetrahedra.empty() );
        const auto off_ring = swap_edge_validity( octa, axis, 0 );
        EXPECT_FALSE( off_ring.are_tetrahedra_valid );
        EXPECT_THAT( off_ring.invalid_tetrahedra, IsEmpty() );

        // An existing fan diagonal: every simulated tetrahedron is positive,
        // the record names the tetrahedra around the edge.
        auto diagonal = test::make_bipyramid_with_diagonal();
        const auto edge = test::facet_edge( *diagonal.solid, 0, 1 );
        const auto record = swap_edge_validity( *diagonal.solid, edge, 2 );
        EXPECT_FALSE( record.are_tetrahedra_valid );
        EXPECT_THAT( record.invalid_tetrahedra, IsEmpty() );
        // The matcher also compares order, so the record has to list the tetrahedra as the walk
        // around the edge returns them.
        EXPECT_THAT( record.replaced_tetrahedra,
                     testing::ElementsAreArray(
                       diagonal.solid->polyhedra_around_edge( edge ) ) );

        // A hollow triangle fails the link, not the border.
        const auto hollow = make_hollow_triangle();
        const auto& holed = *hollow.fixture.solid;
        const auto collapse = collapse_edge_validity(
          holed,
          test::facet_edge( holed, hollow.edge[0], hollow.edge[1] ),
          holed.edge_barycenter( hollow.edge ) );
        EXPECT_FALSE( collapse.is_topology_valid );
        EXPECT_FALSE( collapse.is_link_valid );
        EXPECT_TRUE( collapse.is_border_preserved );
    }

    // Checks the simulated collapse against sets and counts worked out from the stars of the two
    // ends, first with an end kept in place, then onto a free point, then for a split followed by
    // a collapse.
    TEST( TetrahedralSolidValidity, CollapseOntoAVertexMovesTheOtherStar )
    {
        auto cube = test::make_cube( 3 );
        const auto& solid = *cube.solid;
        const auto a = test::cube_vertex( 3, 1, 1, 1 );
        const auto b = test::cube_vertex( 3, 2, 1, 1 );
        const auto edge = test::facet_edge( solid, a, b );
        // Local vertex 0 is taken to be `a` here, so `b` is the end that moves; the expected set
        // below is built on that.
        const auto kept =
          tetrahedra_after_collapse_edge( solid, edge, local_index_t{ 0 } );
        std::set< index_t > expected;
        for ( const auto& corner : solid.polyhedra_around_vertex( b ) )
        {
            // A tetrahedron holding both ends loses its volume when they merge and disappears, so
            // only those around `b` without `a` are expected to survive in modified form.
            if ( !solid.vertex_in_polyhedron( corner.polyhedron_id, a ) )
            {
                expected.insert( corner.polyhedron_id );
            }
        }
        std::set< index_t > listed;
        for ( const auto& modified : kept )
        {
            listed.insert( modified.tetrahedron_id );
            EXPECT_TRUE( std::any_of( modified.tetrahedron.vertices().begin(),
                                      modified.tetrahedron.vertices().end(),
                                      [&]( const auto& p ) {
                                          // Identity again, not equal coordinates: the moved
                                          // corner must refer to the stored point of `a`, as the
                                          // kept end does not move.
                                          return &p.get() == &solid.point( a );
                                      } ) );
        }
        EXPECT_EQ( listed, expected );
        // Sets hide repeats, so the sizes are compared as well: with this, no tetrahedron can be
        // listed twice.
        EXPECT_EQ( kept.size(), expected.size() );
        const auto onto_point = tetrahedra_after_collapse_edge(
          solid, edge, solid.edge_barycenter( { a, b } ) );
        // With a free target both stars change. The tetrahedra around the edge are counted in each
        // star and vanish, so they are taken off twice: stars of 20 and 18 tetrahedra with 4 in
        // common would leave 20 + 18 - 8 = 30.
        EXPECT_EQ( onto_point.size(),
                   solid.polyhedra_around_vertex( a ).size() +
                     solid.polyhedra_around_vertex( b ).size() -
                     2 * solid.polyhedra_around_edge( edge ).size() );
        const auto split_collapse = tetrahedra_after_split_collapse_edge(
          solid, edge, test::cube_vertex( 3, 2, 2, 1 ) );
        // Each tetrahedron around the edge is halved by the split, and its halves stay or vanish
        // together, hence an even count. Those that hold the target vertex vanish, so the count is
        // strictly below two for each tetrahedron around the edge.
        EXPECT_EQ( split_collapse.size() % 2, 0 );
        EXPECT_LT( split_collapse.size(),
                   2 * solid.polyhedra_around_edge( edge ).size() );
    }

    // Tries both ends of each edge of a small jittered cube. Verdict, record and border check must
    // agree, and each collapse they allow is then carried out and the resulting solid inspected.
    TEST( TetrahedralSolidValidity, CollapseVerdictsMatchRecordsOnACube )
    {
        auto cube = test::make_cube( 2, 0.1 );
        const auto& solid = *cube.solid;
        // Counted so that the test cannot pass on a cube where nothing may collapse, or where no
        // edge conflicts with the border.
        index_t nb_valid{ 0 };
        index_t nb_conflicts{ 0 };
        test::for_each_edge(
          solid,
          [&]( const std::array< index_t, 2 >& edge_vertices )
          {
              const auto edge =
                test::facet_edge( solid, edge_vertices[0], edge_vertices[1] );
              for ( const local_index_t kept : { 0, 1 } )
              {
                  const auto record =
                    collapse_edge_validity( solid, edge, kept );
                  SCOPED_TRACE( testing::Message()
                                << edge_vertices[0] << " " << edge_vertices[1]
                                << " kept " << int{ kept } );
                  EXPECT_EQ( is_collapse_edge_valid( solid, edge, kept ),
                             is_valid( record ) );
                  // The removed end's star read beforehand gives the same
                  // verdict; a star around the kept end is refused.
                  EXPECT_EQ(
                    is_collapse_edge_valid(
                      solid,
                      edge,
                      kept,
                      SolidVertexStar{ solid, edge_vertices[1 - kept] } ),
                    is_valid( record ) );
                  EXPECT_THROW(
                    static_cast< void >( is_collapse_edge_valid(
                      solid,
                      edge,
                      kept,
                      SolidVertexStar{ solid, edge_vertices[kept] } ) ),
                    KernovaException );
                  // The border conflict is asked of the edge alone, without `kept`, so the two
                  // passes of the loop must give the same answer for it.
                  EXPECT_EQ(
                    !record.is_border_preserved,
                    is_collapse_edge_border_conflicting( solid, edge ) );
                  nb_valid += is_valid( record ) ? 1 : 0;
                  nb_conflicts += record.is_border_preserved ? 0 : 1;
                  if ( !is_valid( record ) )
                  {
                      continue;
                  }
                  // The collapse changes the solid, so each one works on a fresh cube and `solid`
                  // stays as it was for the next edge. Building with the same arguments must give
                  // the same numbering, since `edge` was looked up in the first cube.
                  auto fixture = test::make_cube( 2, 0.1 );
                  TetrahedralSolidModifier modifier{ *fixture.solid,
                                                     *fixture.builder };
                  modifier.collapse_edge(
                    edge, fixture.solid->point( edge_vertices[kept] ) );
                  // Checked before and after `clean`, because a solid can be consistent while
                  // deactivated tetrahedra are skipped and still be damaged when they are removed.
                  EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
                  modifier.clean();
                  EXPECT_THAT( test::solid_problems( modifier ), IsEmpty() );
              }
          } );
        EXPECT_GT( nb_valid, 0 );
        EXPECT_GT( nb_conflicts, 0 );
    }

    /// The removed end's star reaches both fans of the edge, the kept end's
    /// walk one: a tetrahedron holding both ends is left in place only when
    /// that walk reaches it, the other one is flattened.
    TEST( TetrahedralSolidValidity, CollapseVerdictOfAnEdgeWithTwoFans )
    {
        const auto fixture = make_edge_with_two_fans();
        const auto& solid = *fixture.solid;
        ASSERT_EQ( solid.polyhedra_around_vertex( 0 ).size(), 4 );
        // Two tetrahedra hold vertex 1, yet the walk crosses facets and they share none, so it
        // finds one. The whole test depends on this difference, so it is asserted first.
        ASSERT_EQ( solid.polyhedra_around_vertex( 1 ).size(), 1 );
        const auto edge = test::facet_edge( solid, 0, 1 );
        // The edge may list its two vertices in either order, so the local index of vertex 1, the
        // end to keep, is read from it.
        const local_index_t kept =
          solid.polyhedron_facet_edge_vertices( edge )[0] == 1 ? 0 : 1;
        const auto record = collapse_edge_validity( solid, edge, kept );
        // Of the two tetrahedra holding both ends, the one outside the walk around vertex 1 is
        // treated as moved. Two of its corners then coincide, which makes it the single invalid
        // one; the two without vertex 1 stay positive.
        ASSERT_EQ( record.invalid_tetrahedra.size(), 1 );
        EXPECT_TRUE( record.is_topology_valid );
        EXPECT_FALSE( is_collapse_edge_valid( solid, edge, kept ) );
        // The star read beforehand around vertex 0, the end that goes, must lead to the same
        // refusal.
        EXPECT_FALSE( is_collapse_edge_valid(
          solid, edge, kept, SolidVertexStar{ solid, 0 } ) );
    }

    /// Vertex pairs of active tetrahedra that a walk around the edge from
    /// one of them does not reach all of (tetrahedra in several fans).
    std::set< std::array< index_t, 2 > > edges_in_several_fans(
      const TetrahedralSolidModifier& modifier )
    {
        const auto& solid = modifier.solid();
        std::map< std::array< index_t, 2 >, std::vector< index_t > > holders;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            // Edits leave deactivated tetrahedra in the solid until it is cleaned, and counting
            // them would report fans that no longer exist.
            if ( !modifier.is_tetrahedron_active( t ) )
            {
                continue;
            }
            for ( auto edge : solid.polyhedron_edges_vertices( t ) )
            {
                // Tetrahedra may list the same edge as {3, 1} or {1, 3}; sorting gives both the
                // same key.
                std::sort( edge.begin(), edge.end() );
                holders[edge].push_back( t );
            }
        }
        std::set< std::array< index_t, 2 > > result;
        for ( const auto& [edge, tetrahedra] : holders )
        {
            // A key exists only once a tetrahedron has been added under it, so there is a first
            // one to start from.
            if ( solid.polyhedra_around_edge( edge, tetrahedra.front() )
                   .size() != tetrahedra.size() )
            {
                result.insert( edge );
            }
        }
        return result;
    }

    /// Two edges of a tetrahedron split at one point and their new vertices
    /// merged: the merged vertex would be joined twice to a vertex that both
    /// rings hold (ring vertex 4 of the bipyramid for two opposite sides),
    /// the edge to it in two fans and a tetrahedron made twice, so the
    /// collapse is refused; the axis and a ring side share no ring vertex,
    /// nor do opposite edges of a lone pair.
    TEST( TetrahedralSolidValidity, SplitSplitMergeJoiningAVertexTwice )
    {
        struct Case
        {
            std::string name;
            std::function< test::SolidFixture() > make;
            std::array< index_t, 2 > first;
            std::array< index_t, 2 > second;
            bool expected;
        };
        const auto bipyramid = [] { return test::make_bipyramid( 3 ); };
        // In the bipyramid, {0, 2} has ring vertices 1, 3, 4 and {1, 3} has 0, 2, 4. Apart from
        // the ends of the two edges they share 4, hence true. The axis has the ring 2, 3, 4 and
        // the side {2, 3} has 0, 1, with nothing in common.
        const std::vector< Case > cases{
            { "axis and ring side", bipyramid, { 0, 1 }, { 2, 3 }, false },
            { "sides 0-2 and 1-3", bipyramid, { 0, 2 }, { 1, 3 }, true },
            { "sides 0-3 and 1-2", bipyramid, { 0, 3 }, { 1, 2 }, true },
            { "pair", test::make_two_tetrahedra, { 0, 1 }, { 2, 3 }, false },
        };
        for ( const auto& test : cases )
        {
            const auto fixture = test.make();
            const auto& solid = *fixture.solid;
            // Looks the edge up at each call and does not store it, because the splits below
            // change which tetrahedra hold it.
            const auto edge = [&solid]( const std::array< index_t, 2 >& ends )
            { return test::facet_edge( solid, ends[0], ends[1] ); };
            // The prediction is asked before the modifier touches the solid, since it describes
            // the edges as they are before the splits.
            EXPECT_EQ( is_split_split_merge_joining_twice(
                         solid, edge( test.first ), edge( test.second ) ),
                       test.expected )
              << test.name;
            TetrahedralSolidModifier modifier{ solid, *fixture.builder };
            // The four ends are 0, 1, 2 and 3 in each case, so the average is the barycenter of
            // the tetrahedron with those corners. Both edges are split at this one point, which
            // makes the two new vertices coincide.
            const auto point =
              ( solid.point( test.first[0] ) + solid.point( test.first[1] ) +
                solid.point( test.second[0] ) +
                solid.point( test.second[1] ) ) /
              4.;
            const auto split = [&]( const std::array< index_t, 2 >& ends )
            { return modifier.split_edge( edge( ends ), point ).new_vertex; };
            const auto a = split( test.first );
            // The two edges have no vertex in common, so the first split divides the tetrahedra
            // around the second edge but leaves that edge whole.
            const auto b = split( test.second );
            if ( test.expected )
            {
                // Each ring vertex's tetrahedra with the two split ends
                // would become one tetrahedron twice over.
                EXPECT_THROW( modifier.collapse_edge( edge( { a, b } ), point ),
                              KernovaException )
                  << test.name;
                // The refused collapse ends this case; the next one builds its own solid, so the
                // two splits made here do not carry over.
                continue;
            }
            modifier.collapse_edge( edge( { a, b } ), point );
            EXPECT_THAT( edges_in_several_fans( modifier ), IsEmpty() )
              << test.name;
        }
    }

    /// Whether a fan around an apex, or the facet swap, would remake an
    /// existing edge: the bipyramid's {2, 4}; {2, 5} beside the open ring
    /// 2..5 of the border edge {0, 1}, whose two ends are not neighbours;
    /// {0, 4} beside the pair's shared facet.
    TEST( TetrahedralSolidValidity, DiagonalsThatAlreadyExist )
    {
        const auto diagonal = test::make_bipyramid_with_diagonal();
        const auto open = test::make_extended_solid(
          test::make_open_fan_with_a_flat_middle(), {},
          { Point< 3 >{ { 0, -3, 0 } }, Point< 3 >{ { 0, -3, 1 } } },
          { { 2, 5, 6, 7 } } );
        // Extending by nothing gives a second solid of the same shape, so indexing its edges
        // leaves `open` without an index.
        auto open_indexed = test::make_extended_solid( open, {}, {}, {} );
        open_indexed.solid->enable_edges();
        const double third = 1. / 3.;
        const auto pair = test::make_two_tetrahedra_with_diagonal(
          Point< 3 >{ { third, third, third - 1e-3 } } );
        const auto plain_pair = test::make_two_tetrahedra();
        const BipyramidWithDeactivatedDiagonal gone;
        const auto triangle = make_ring_of_three_with_its_triangle();
        struct Case
        {
            std::string name;
            // Borrowed from the fixtures above, which must stay alive until the loop has run.
            const TetrahedralSolid< 3 >* solid;
            index_t apex;
            bool expected;
        };
        // From apex 2 the open ring fans into {2, 3, 4} and {2, 4, 5}, from apex 5 into {2, 3, 5}
        // and {3, 4, 5}. Both use {2, 5}, which {2, 5, 6, 7} already holds. A ring of three needs
        // no diagonal, but its only fan triangle {2, 3, 4} is itself held by the far tetrahedron.
        const std::vector< Case > edge_cases{
            { "closed ring, apex 2", diagonal.solid.get(), 2, true },
            { "closed ring, apex 4", diagonal.solid.get(), 4, true },
            { "closed ring, apex 3", diagonal.solid.get(), 3, false },
            { "closed ring, diagonal deactivated", gone.fixture.solid.get(),
              2, false },
            { "closed ring of three, triangle held", triangle.solid.get(), 2,
              true },
            { "open ring, first end", open.solid.get(), 2, true },
            { "open ring, last end", open.solid.get(), 5, true },
            { "open ring, middle", open.solid.get(), 3, false },
            { "indexed open ring, first end", open_indexed.solid.get(), 2,
              true },
            { "indexed open ring, last end", open_indexed.solid.get(), 5,
              true },
            { "off the ring", open.solid.get(), 6, false },
        };
        for ( const auto& test : edge_cases )
        {
            // This check answers only whether something would be made twice. For a vertex off the
            // ring it says no, although `is_swap_edge_valid` refuses such an apex, so it cannot
            // replace that verdict.
            EXPECT_EQ( is_swap_edge_diagonal_existing(
                         *test.solid, test::facet_edge( *test.solid, 0, 1 ),
                         test.apex ),
                       test.expected )
              << test.name;
        }
        EXPECT_TRUE( is_swap_facet_diagonal_existing( *pair.solid, { 0, 0 } ) );
        EXPECT_FALSE(
          is_swap_facet_diagonal_existing( *plain_pair.solid, { 0, 0 } ) );
        // The same solid does hold the diagonal, but a border facet has no vertex on its far side,
        // so there is no new edge that could already exist.
        EXPECT_FALSE( is_swap_facet_diagonal_existing( *pair.solid, { 0, 1 } ) );
    }
} // namespace
