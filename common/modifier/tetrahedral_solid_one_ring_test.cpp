/*
 * Checks the ring of vertices around an edge on small solids whose answer can be worked out by
 * hand. Most cases build a fixture, ask for the ring of one edge and compare its vertices, its
 * closed flag and the volume sign of each consecutive pair through ring_signs. The cases cover
 * closed and open rings, both orientations, flat tetrahedra, shuffled lists, lists too short to
 * walk and a list that does not chain. The last test covers the helpers that rotate, collect and
 * intersect vertex lists.
 */
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/sign.h>
#include <optional>

namespace
{
    using namespace quarn;
    using testing::ElementsAre;
    using testing::IsEmpty;

    /// Sign of (e0, e1, r[i], r[i + 1]) for every consecutive ring pair.
    std::vector< SIGN > ring_signs( const TetrahedralSolid< 3 >& solid,
                                    const std::array< index_t, 2 >& edge,
                                    const internal::OneRingVertices& ring )
    {
        std::vector< SIGN > signs;
        const auto& r = ring.vertices;
        // A closed ring has one more pair, from the last vertex back to the first: 2, 3, 4, 5
        // gives (2, 3), (3, 4), (4, 5) and (5, 2). The ring must not be empty, or the unsigned
        // size() - 1 of an open one would wrap around.
        const auto nb_pairs = ring.closed ? r.size() : r.size() - 1;
        for ( std::size_t i = 0; i < nb_pairs; i++ )
        {
            signs.push_back( tetrahedron_volume_sign(
              Tetrahedron{ solid.point( edge[0] ),
                           solid.point( edge[1] ),
                           solid.point( r[i] ),
                           solid.point( r[( i + 1 ) % r.size()] ) } ) );
        }
        return signs;
    }

    TEST( TetrahedralSolidOneRing, ClosedRingFromEveryStart )
    {
        auto fixture = test::make_octahedron();
        const auto& solid = *fixture.solid;
        const std::array< index_t, 2 > axis{ 0, 1 };
        // Listing the tetrahedra from another one changes the pivot and so the first ring vertex.
        // That is why the vertices are compared without order while the signs are checked for
        // every pair.
        for ( index_t first = 0; first < 4; first++ )
        {
            const auto ring = internal::one_ring_vertices(
              solid, axis, solid.polyhedra_around_edge( axis, first ) );
            EXPECT_TRUE( ring.closed );
            EXPECT_THAT( ring.vertices,
                         testing::UnorderedElementsAre( 2, 3, 4, 5 ) );
            EXPECT_THAT( ring_signs( solid, axis, ring ),
                         testing::Each( SIGN::positive ) );
        }
        // The other orientation of the edge reverses the ring.
        const auto reversed = internal::one_ring_vertices(
          solid, { 1, 0 }, solid.polyhedra_around_edge( axis ) );
        // The edge is given to ring_signs as { 1, 0 } as well. With { 0, 1 } the same ring would
        // read as negative.
        EXPECT_THAT( ring_signs( solid, { 1, 0 }, reversed ),
                     testing::Each( SIGN::positive ) );
    }

    TEST( TetrahedralSolidOneRing, OpenRingOfABorderEdge )
    {
        auto fixture = test::make_octahedron();
        const auto& solid = *fixture.solid;
        const std::array< index_t, 2 > edge{ 0, 2 };
        const auto around = solid.polyhedra_around_edge( edge );
        // Asserted rather than expected, as the indexing that follows relies on these sizes.
        ASSERT_EQ( around.size(), 2 );
        const auto ring = internal::one_ring_vertices( solid, edge, around );
        EXPECT_FALSE( ring.closed );
        ASSERT_EQ( ring.vertices.size(), 3 );
        // Vertex 1 belongs to both tetrahedra around the edge, so it is the link in the middle:
        // pairs {1, x} and {1, y} chain as x, 1, y.
        EXPECT_EQ( ring.vertices[1], 1 );
        EXPECT_THAT( ring_signs( solid, edge, ring ),
                     testing::Each( SIGN::positive ) );
        // The two ends belong to one tetrahedron each, so the facet they form with the edge has
        // nothing on its other side.
        for ( const auto end : { ring.vertices[0], ring.vertices[2] } )
        {
            const auto facet = solid
                                 .polyhedron_facet_from_vertices(
                                   std::array< index_t, 3 >{ 0, 2, end } )
                                 .value();
            EXPECT_TRUE( solid.is_polyhedron_facet_on_border( facet ) );
        }
    }

    TEST( TetrahedralSolidOneRing, OrientationFollowsTheSolid )
    {
        // The octahedron mirrored: every tetrahedron is negative, and so is
        // every ring pair.
        auto fixture = test::make_solid(
          { Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 0, 0, -1 } },
            Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } },
            Point< 3 >{ { -1, 0, 0 } },
            Point< 3 >{ { 0, -1, 0 } } },
          { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 2 } } );
        // Vertex 0 is above vertex 1 here, which makes the first tetrahedron negative. Both the
        // pivot and the pair read after the edge are then negative, and the pair is not swapped.
        const std::array< index_t, 2 > axis{ 0, 1 };
        const auto ring = internal::one_ring_vertices(
          *fixture.solid, axis, fixture.solid->polyhedra_around_edge( axis ) );
        EXPECT_TRUE( ring.closed );
        EXPECT_THAT( ring_signs( *fixture.solid, axis, ring ),
                     testing::Each( SIGN::negative ) );
    }

    TEST( TetrahedralSolidOneRing, FlatTetrahedraDoNotOrientTheRing )
    {
        // Ring vertex 3 lies in the plane of the axis and vertex 2: the
        // tetrahedra {0, 1, 2, 3} and {0, 1, 3, 4} are flat, the ring starts
        // from the first other one.
        auto fixture = test::make_solid(
          { Point< 3 >{ { 0, 0, -1 } },
            Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 1, 0, 0 } },
            Point< 3 >{ { 0.3, 0, 0.2 } },
            Point< 3 >{ { -1, 0, 0 } },
            Point< 3 >{ { 0, -1, 0 } } },
          { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 2 } } );
        const std::array< index_t, 2 > axis{ 0, 1 };
        const absl::InlinedVector< index_t, 10 > around{ 0, 1, 2, 3 };
        // The pivot is tetrahedron 2 with the pair {4, 5}. Tetrahedron 3 then adds 2, tetrahedron
        // 0 adds 3 and tetrahedron 1 adds 4 again, which closes the ring and is dropped. The exact
        // order can be tested because the list is written out above.
        const auto ring =
          internal::one_ring_vertices( *fixture.solid, axis, around );
        EXPECT_TRUE( ring.closed );
        EXPECT_THAT( ring.vertices, ElementsAre( 4, 5, 2, 3 ) );
    }

    TEST( TetrahedralSolidOneRing, OpenRingListedFromAFlatTetrahedron )
    {
        // Listed from the flat tetrahedron, the walk gives {1, 2, 0}: the
        // ring grows from tetrahedron 2 towards both ends.
        auto fixture = test::make_open_fan_with_a_flat_middle();
        const auto& solid = *fixture.solid;
        const std::array< index_t, 2 > axis{ 0, 1 };
        for ( index_t first = 0; first < 3; first++ )
        {
            const auto around = solid.polyhedra_around_edge( axis, first );
            ASSERT_EQ( around.size(), 3 );
            const auto ring = internal::one_ring_vertices( solid, axis, around );
            EXPECT_FALSE( ring.closed );
            EXPECT_THAT( ring.vertices, ElementsAre( 2, 3, 4, 5 ) )
              << "listed from " << first;
        }
        // Every order of a chain gives the same ring.
        const std::array< absl::InlinedVector< index_t, 10 >, 3 > orders{
            { { 2, 0, 1 }, { 0, 2, 1 }, { 1, 0, 2 } }
        };
        for ( const auto& order : orders )
        {
            EXPECT_THAT(
              internal::one_ring_vertices( solid, axis, order ).vertices,
              ElementsAre( 2, 3, 4, 5 ) );
        }
    }

    TEST( TetrahedralSolidOneRing, SmallLists )
    {
        auto fixture = test::make_octahedron();
        const auto& solid = *fixture.solid;
        // A border edge with one tetrahedron: its two other vertices come back in local order,
        // without any sign being tested.
        const std::array< index_t, 2 > edge{ 2, 3 };
        const auto single = internal::one_ring_vertices(
          solid, edge, solid.polyhedra_around_edge( edge ) );
        EXPECT_FALSE( single.closed );
        EXPECT_THAT( single.vertices, ElementsAre( 0, 1 ) );
        // An empty list returns before the solid is read, so the pair { 2, 4 } need not be an
        // edge.
        const auto none = internal::one_ring_vertices( solid, { 2, 4 }, {} );
        EXPECT_FALSE( none.closed );
        EXPECT_THAT( none.vertices, IsEmpty() );
        // Two tetrahedra that do not touch each other's ring vertices.
        EXPECT_THROW( internal::one_ring_vertices( solid, { 0, 1 }, { 0, 2 } ),
                      KernovaException );
    }

    TEST( TetrahedralSolidOneRing, RingHelpers )
    {
        absl::FixedArray< index_t > ring{ 2, 3, 4, 5 };
        // An apex that is absent leaves the ring as it was, and the next call therefore starts
        // from the same 2, 3, 4, 5.
        internal::rotate_one_ring_from_apex( ring, 9 );
        EXPECT_THAT( ring, ElementsAre( 2, 3, 4, 5 ) );
        internal::rotate_one_ring_from_apex( ring, 4 );
        EXPECT_THAT( ring, ElementsAre( 4, 5, 2, 3 ) );

        auto fixture = test::make_octahedron();
        const auto& solid = *fixture.solid;
        const std::array< index_t, 2 > axis{ 0, 1 };
        EXPECT_THAT( internal::unordered_one_ring_vertices(
                       solid, axis, solid.polyhedra_around_edge( axis ) ),
                     testing::UnorderedElementsAre( 2, 3, 4, 5 ) );
        // Tetrahedron 1 is read first and gives 3 and 4; tetrahedron 0 then adds only 2, as its 3
        // is already listed.
        EXPECT_THAT(
          internal::unordered_one_ring_vertices( solid, { 0, 1 }, { 1, 0 } ),
          ElementsAre( 3, 4, 2 ) );
        // Vertex 4 is around 0 but not around 2, its opposite in the ring, so it is left out.
        EXPECT_THAT( internal::intersect_one_ring_vertices( solid, 0, 2 ),
                     testing::UnorderedElementsAre( 1, 3, 5 ) );
        // The two vertices are opposite in the ring, and the four others are around both.
        EXPECT_THAT( internal::intersect_one_ring_vertices( solid, 2, 4 ),
                     testing::UnorderedElementsAre( 0, 1, 3, 5 ) );
    }
} // namespace
