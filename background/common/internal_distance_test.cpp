/*
 * Checks the internal distance functions in two ways: against hand-made tetrahedra whose distances
 * are known, and against a direct computation of every distance on pseudo-random ones. The cache
 * tests then rely on rounding: a distance computed with the points in another order may differ in
 * its last bits, so exact equality shows which order a stored value was computed in. For that
 * reason many comparisons here allow no tolerance, and the order of points in the tables and
 * permutations matters.
 */
#include <background/common/internal_distance.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <gtest/gtest.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    using namespace quarn;
    using quarn::internal::InternalDistance;
    using KIND = InternalDistance::KIND;
    using Points = std::array< Point< 3 >, 4 >;

    Point< 3 > distance_point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    // Keeps the local order of the points, which decides the volume sign and the vertex indices
    // reported. Callers here keep the points alive while the tetrahedron is in use.
    Tetrahedron tetrahedron_of( const Points& points )
    {
        return { points[0], points[1], points[2], points[3] };
    }

    /// The next value in [0, 1) of a linear congruential sequence.
    double next_uniform( std::uint64_t& state )
    {
        // Unsigned overflow wraps, which gives the modulus 2^64.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the upper 53 bits, as many as a double holds exactly, and the divisor is
        // 2^53; the largest result is therefore 1 - 2^-53, never 1.
        return static_cast< double >( state >> 11 ) / 9007199254740992.;
    }

    /// The smallest facet_vertex or edge_edge distance, computed in the
    /// order of the points.
    double exact_smallest( const Points& points )
    {
        return internal::minimal_tetrahedron_internal_distance( tetrahedron_of( points ) ).distance;
    }

    /// Regular, edge 1, positive.
    Points regular()
    {
        return { distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0.5, std::sqrt( 3. ) / 2, 0 ),
                 distance_point( 0.5, std::sqrt( 3. ) / 6, std::sqrt( 2. / 3 ) ) };
    }

    /// What one listed entry must hold.
    struct Expected
    {
        KIND kind;
        local_index_t vertex;
        std::array< local_index_t, 2 > vertices;
        double distance;
        // Set only for edge_edge; the other kinds leave the default point on both sides of the
        // comparison.
        Point< 3 > point{};
    };

    // One tetrahedron with its threshold and the whole list it must give, in order; an empty list
    // means that nothing is close enough.
    struct DistanceCase
    {
        std::string name;
        Points points;
        double max_distance;
        std::vector< Expected > expected;
    };

    constexpr local_index_t NONE = NO_LID;

    // Each shape is built so that one kind is the first to fall within the threshold. In the
    // wedge, vertex 3 is 1e-3 away from edge (0, 1) in both y and z, hence sqrt(2) * 1e-3. In the
    // sliver, edge (0, 1) runs along x at height 0 and edge (2, 3) along y at height 1e-3, so the
    // closest point on the latter is (0.5, 0, 1e-3). The inverted case has the lengths of the
    // regular one and must give the same empty list: orientation plays no part.
    std::vector< DistanceCase > distance_cases()
    {
        const auto r = regular();
        const auto sqrt2 = std::sqrt( 2. );
        return {
            { "regular below its edges", r, 0.5, {} },
            { "regular above its edges",
              r,
              1.5,
              { { KIND::vertex_vertex, NONE, { 0, 1 }, 1 },
                { KIND::vertex_vertex, NONE, { 0, 2 }, 1 },
                { KIND::vertex_vertex, NONE, { 0, 3 }, 1 },
                { KIND::vertex_vertex, NONE, { 1, 2 }, 1 },
                { KIND::vertex_vertex, NONE, { 1, 3 }, 1 },
                { KIND::vertex_vertex, NONE, { 2, 3 }, 1 } } },
            { "needle",
              { distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0.5, 1, 0 ), distance_point( 1, 0, 1e-3 ) },
              1e-2,
              { { KIND::vertex_vertex, NONE, { 1, 3 }, 1e-3 } } },
            { "wedge",
              { distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0.5, 1, 0 ),
                distance_point( 0.5, 1e-3, 1e-3 ) },
              1e-2,
              { { KIND::edge_vertex, 3, { 0, 1 }, sqrt2 * 1e-3 } } },
            { "cap",
              { distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0.5, 1, 0 ),
                distance_point( 0.5, 0.4, 1e-3 ) },
              1e-2,
              { { KIND::facet_vertex, 3, { NONE, NONE }, 1e-3 } } },
            { "vertex inside the opposite facet",
              { distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0.5, 1, 0 ), distance_point( 0.5, 0.3, 0 ) },
              1e-2,
              { { KIND::facet_vertex, 3, { NONE, NONE }, 0 } } },
            { "sliver",
              { distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0.5, -0.5, 1e-3 ),
                distance_point( 0.5, 0.5, 1e-3 ) },
              1e-2,
              { { KIND::edge_edge, NONE, { 0, 1 }, 1e-3,
                  distance_point( 0.5, 0, 1e-3 ) } } },
            { "flat square",
              { distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 1, 1, 0 ), distance_point( 0, 1, 0 ) },
              1e-2,
              { { KIND::edge_edge, NONE, { 0, 2 }, 0, distance_point( 0.5, 0.5, 0 ) } } },
            { "inverted, well shaped",
              { r[0], r[1], r[3], r[2] },
              0.5,
              {} },
            { "short edge below epsilon",
              { distance_point( 0, 0, 0 ), distance_point( 5e-7, 0, 0 ), distance_point( 0.5, 1, 0 ),
                distance_point( 0.5, 0.3, 1 ) },
              1e-6,
              { { KIND::vertex_vertex, NONE, { 0, 1 }, 5e-7 } } },
        };
    }

    void expect_listed( const internal::InternalDistances& distances,
                        const std::vector< Expected >& expected )
    {
        // Stops here on a different size, since the loop indexes both lists up to the expected
        // one. Order counts too: entries are compared position by position.
        ASSERT_EQ( distances.size(), expected.size() );
        for ( std::size_t i = 0; i < expected.size(); i++ )
        {
            SCOPED_TRACE( i );
            EXPECT_EQ( distances[i].kind, expected[i].kind );
            EXPECT_EQ( distances[i].vertex, expected[i].vertex );
            EXPECT_EQ( distances[i].vertices, expected[i].vertices );
            EXPECT_NEAR( distances[i].distance, expected[i].distance, 1e-12 );
            EXPECT_TRUE(
              distances[i].point.inexact_equal( expected[i].point ) );
        }
    }

    /// A solid of the points as one tetrahedron (0, 1, 2, 3).
    test::SolidFixture single( const Points& points )
    {
        // All four facets of this lone tetrahedron are on the border, so asking for adjacencies
        // finds none and the solid form must agree with the form that ignores the flag.
        return test::make_solid(
          { points.begin(), points.end() }, { { 0, 1, 2, 3 } } );
    }
} // namespace

TEST( InternalDistance, ListsTheFirstKindFound )
{
    for ( const auto& test : distance_cases() )
    {
        SCOPED_TRACE( test.name );
        // The flag is on for both calls: the first ignores it, the second finds no neighbour to
        // report.
        const InternalDistance::Options options{ test.max_distance, true };
        expect_listed( internal::fast_tetrahedron_internal_distances(
                         tetrahedron_of( test.points ), options ),
                       test.expected );
        const auto fixture = single( test.points );
        expect_listed( internal::fast_tetrahedron_internal_distances(
                         *fixture.solid, 0, options ),
                       test.expected );
    }
}

TEST( InternalDistance, Ordering )
{
    // The kind outranks the distance: the edge of length 0.5 comes before the facet distance of
    // 0.01, because vertex_vertex is 0 and facet_vertex is 2.
    const InternalDistance short_edge{ 0.5, { 0, 1 } };
    const InternalDistance shorter_edge{ 0.1, { 2, 3 } };
    const InternalDistance close_to_facet{ 0.01, 2 };
    EXPECT_TRUE( shorter_edge < short_edge );
    EXPECT_FALSE( short_edge < shorter_edge );
    EXPECT_TRUE( short_edge < close_to_facet );
    EXPECT_TRUE( close_to_facet < InternalDistance{} );
    // Its 1e-3 is larger than the 0 of both adjacencies, yet it sorts first as kind 3 before 4 and
    // 5. This order is not that of the listing steps, which look for triple, then double
    // adjacencies before edge_vertex.
    const InternalDistance crossing{ 1e-3, { 0, 1 }, distance_point( 0, 0, 0 ) };
    const InternalDistance double_adjacency{ std::array< local_index_t, 2 >{
      0, 1 } };
    const InternalDistance triple_adjacency{ local_index_t{ 3 } };
    EXPECT_EQ( double_adjacency.kind, KIND::double_adjacency );
    EXPECT_EQ( triple_adjacency.kind, KIND::triple_adjacency );
    EXPECT_TRUE( crossing < double_adjacency );
    EXPECT_TRUE( double_adjacency < triple_adjacency );
}

TEST( InternalDistance, AdjacencyKinds )
{
    // The same four vertices twice, opposite orientations: every facet of
    // one is glued to the other until unset.
    const auto r = regular();
    // Takes the local facets of tetrahedron 0 to turn into borders; the facets not named stay
    // glued to tetrahedron 1.
    const auto make_pillow = [&r]( std::vector< local_index_t > borders )
    {
        auto fixture = test::make_solid(
          { r.begin(), r.end() }, { { 0, 1, 2, 3 }, { 0, 1, 3, 2 } } );
        for ( const auto facet : borders )
        {
            const PolyhedronFacet own{ 0, facet };
            // Looked up before the link is removed, because it can no longer be found from this
            // side afterwards. Both sides are then unset, so that neither tetrahedron still points
            // to the other through this facet.
            const auto across =
              fixture.solid->polyhedron_adjacent_facet( own ).value();
            fixture.builder->unset_polyhedron_adjacent( own );
            fixture.builder->unset_polyhedron_adjacent( across );
        }
        return fixture;
    };
    // The threshold of 1e-3 is far below every distance of the regular shape (the smallest is
    // about 0.707), so whatever is listed comes from the adjacencies.
    const InternalDistance::Options with{ 1e-3, true };
    const InternalDistance::Options without{ 1e-3, false };
    {
        SCOPED_TRACE( "glued along three facets" );
        // Facet i is opposite vertex i. With facet 3 on the border, facets 0, 1 and 2 stay glued,
        // and vertex 3 is the one they share.
        const auto fixture = make_pillow( { 3 } );
        expect_listed( internal::fast_tetrahedron_internal_distances(
                         *fixture.solid, 0, with ),
                       { { KIND::triple_adjacency, 3, { NONE, NONE }, 0 } } );
        // The same solid with the flag off lists nothing, which shows that the entry above came
        // from the adjacency step.
        expect_listed( internal::fast_tetrahedron_internal_distances(
                         *fixture.solid, 0, without ),
                       {} );
    }
    {
        SCOPED_TRACE( "glued along two facets" );
        // Facets 0 and 1 stay glued; they share the edge of the two other vertices, (2, 3).
        const auto fixture = make_pillow( { 2, 3 } );
        expect_listed( internal::fast_tetrahedron_internal_distances(
                         *fixture.solid, 0, with ),
                       { { KIND::double_adjacency, NONE, { 2, 3 }, 0 } } );
    }
    {
        SCOPED_TRACE( "a short edge comes first" );
        const auto fixture = make_pillow( { 3 } );
        // At 1.5 all edges of length 1 are within the threshold, so the listing ends at its first
        // step although a triple adjacency exists.
        EXPECT_EQ( internal::fast_tetrahedron_internal_distances(
                     *fixture.solid, 0, { 1.5, true } )
                     .front()
                     .kind,
                   KIND::vertex_vertex );
    }
}

TEST( InternalDistance, Minimal )
{
    const auto r = regular();
    // Opposite edges of a regular tetrahedron are 1 / sqrt(2) apart, below
    // its height sqrt(2 / 3).
    const auto regular_minimum =
      internal::minimal_tetrahedron_internal_distance( tetrahedron_of( r ) );
    EXPECT_EQ( regular_minimum.kind, KIND::edge_edge );
    // The three edge pairs are equally far apart by symmetry; the first one in order is expected.
    EXPECT_EQ( regular_minimum.vertices,
               ( std::array< local_index_t, 2 >{ 0, 1 } ) );
    EXPECT_NEAR( regular_minimum.distance, std::sqrt( 0.5 ), 1e-12 );

    // Vertex 3 in the middle of edge (0, 2): its facet distance and the
    // distance between edges (0, 2) and (1, 3) are both 0.
    const Points tie{ distance_point( 0, 0, 0 ), distance_point( 1, -1, 0 ), distance_point( 2, 0, 0 ),
                      distance_point( 1, 0, 0 ) };
    const auto tied =
      internal::minimal_tetrahedron_internal_distance( tetrahedron_of( tie ) );
    // Both candidates are exactly 0, and facets are examined before edge pairs, so the facet must
    // win the tie.
    EXPECT_EQ( tied.kind, KIND::facet_vertex );
    EXPECT_EQ( tied.vertex, 3 );
    EXPECT_EQ( tied.distance, 0 );

    // The two edges cross 1e-3 apart, while each vertex is about 0.5 away from its opposite facet,
    // so the edge pair wins clearly.
    const Points sliver{ distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0.5, -0.5, 1e-3 ),
                         distance_point( 0.5, 0.5, 1e-3 ) };
    const auto crossing = internal::minimal_tetrahedron_internal_distance(
      tetrahedron_of( sliver ) );
    EXPECT_EQ( crossing.kind, KIND::edge_edge );
    EXPECT_NEAR( crossing.distance, 1e-3, 1e-12 );

    // Every facet and edge-pair distance takes all four points, so one coordinate that is not a
    // number affects all the candidates, and the default record is expected back.
    const auto nan = std::numeric_limits< double >::quiet_NaN();
    const Points broken{ distance_point( nan, 0, 0 ), r[1], r[2], r[3] };
    const auto none = internal::minimal_tetrahedron_internal_distance(
      tetrahedron_of( broken ) );
    EXPECT_EQ( none.kind, KIND::none );
    EXPECT_EQ( none.distance, std::numeric_limits< double >::max() );
}

TEST( InternalDistance, VolumeStatusAndNegativeCount )
{
    const auto r = regular();
    const Points positive = r;
    // The apex is only 1e-9 above the facet, well under 1e-6, but the volume sign is positive:
    // status 0 shows that the sign decides before closeness is looked at.
    const Points almost_flat{ distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0, 1, 0 ),
                              distance_point( 0.2, 0.2, 1e-9 ) };
    const Points flat{ distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0, 1, 0 ),
                       distance_point( 0.2, 0.2, 0 ) };
    // Negative volume with the apex exactly 1e-6 below the facet: the limit is inclusive, so this
    // counts as flat (1) and not as inverted (2).
    const Points slightly_below{ distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 0, 1, 0 ),
                                 distance_point( 0.2, 0.2, -1e-6 ) };
    // Swapping the last two points reverses the volume sign without changing any length. The
    // distances stay large, so the status is 2.
    const Points inverted{ r[0], r[1], r[3], r[2] };
    EXPECT_EQ( internal::tetrahedron_volume_status( tetrahedron_of( positive ) ),
               0 );
    EXPECT_EQ(
      internal::tetrahedron_volume_status( tetrahedron_of( almost_flat ) ), 0 );
    EXPECT_EQ( internal::tetrahedron_volume_status( tetrahedron_of( flat ) ),
               1 );
    EXPECT_EQ(
      internal::tetrahedron_volume_status( tetrahedron_of( slightly_below ) ),
      1 );
    EXPECT_EQ( internal::tetrahedron_volume_status( tetrahedron_of( inverted ) ),
               2 );
    EXPECT_TRUE( internal::has_internal_distance_below_epsilon(
      tetrahedron_of( slightly_below ) ) );

    // Only the two flat ones are counted; the positive one adds nothing.
    const std::vector< Tetrahedron > one_zero_one{ tetrahedron_of( flat ),
                                                   tetrahedron_of( positive ),
                                                   tetrahedron_of( flat ) };
    EXPECT_EQ( internal::compute_number_of_negative_tetrahedra( one_zero_one ),
               2 );
    // The inverted one in the middle leaves no count at all, even though there are flat ones on
    // either side of it.
    const std::vector< Tetrahedron > one_two_one{ tetrahedron_of( flat ),
                                                  tetrahedron_of( inverted ),
                                                  tetrahedron_of( flat ) };
    EXPECT_FALSE(
      internal::compute_number_of_negative_tetrahedra( one_two_one ) );
    // No tetrahedra gives a count of 0, which is a present value and differs from the empty result
    // above.
    EXPECT_EQ( internal::compute_number_of_negative_tetrahedra(
                 absl::Span< const Tetrahedron >{} ),
               0 );

    const std::vector< ModifiedTetrahedron > simulated{
        { tetrahedron_of( positive ), 0 }, { tetrahedron_of( flat ), 1 }
    };
    EXPECT_EQ( internal::compute_number_of_negative_tetrahedra( simulated ),
               1 );
}

TEST( InternalDistance, CacheIgnoresPointOrder )
{
    internal::FourPointsInternalDistance cache;
    const auto r = regular();
    const auto first = cache.smallest_internal_distance( tetrahedron_of( r ) );
    EXPECT_NEAR( first, std::sqrt( 0.5 ), 1e-12 );
    // The same four points in another order. Equality is exact because the second call must return
    // the stored value instead of computing it again in this order.
    const Points moved{ r[2], r[0], r[3], r[1] };
    EXPECT_EQ( cache.smallest_internal_distance( tetrahedron_of( moved ) ),
               first );

    // Coincident points.
    const Points twice_a{ distance_point( 0, 0, 0 ), distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ),
                          distance_point( 0, 1, 0 ) };
    const Points twice_b{ distance_point( 0, 0, 0 ), distance_point( 1, 0, 0 ), distance_point( 1, 0, 0 ),
                          distance_point( 0, 1, 0 ) };
    EXPECT_EQ( cache.smallest_internal_distance( tetrahedron_of( twice_a ) ),
               0 );
    EXPECT_EQ( cache.smallest_internal_distance( tetrahedron_of( twice_b ) ),
               0 );
    const auto nan = std::numeric_limits< double >::quiet_NaN();
    const Points broken{ distance_point( nan, 0, 0 ), r[1], r[2], r[3] };
    // The distance of the none record, the largest double, comes through the cache unchanged.
    EXPECT_EQ( cache.smallest_internal_distance( tetrahedron_of( broken ) ),
               std::numeric_limits< double >::max() );
}

namespace
{
    /// Every distance of one listing step, in table order, by direct
    /// computation.
    std::vector< double > step_distances( const Points& points, int step )
    {
        // The first two indices are the edge, the third a vertex outside it: six edges with two
        // such vertices each.
        static constexpr std::array< std::array< local_index_t, 3 >, 12 >
          EDGE_VERTEX{ { { 0, 1, 2 }, { 0, 1, 3 }, { 0, 2, 1 }, { 0, 2, 3 },
                         { 0, 3, 1 }, { 0, 3, 2 }, { 1, 2, 0 }, { 1, 2, 3 },
                         { 1, 3, 0 }, { 1, 3, 2 }, { 2, 3, 0 }, { 2, 3, 1 } } };
        // Row v holds the three vertices of the facet opposite vertex v.
        static constexpr std::array< std::array< local_index_t, 3 >, 4 >
          FACETS{ { { 1, 2, 3 }, { 2, 3, 0 }, { 3, 0, 1 }, { 0, 1, 2 } } };
        static constexpr std::array< std::array< local_index_t, 4 >, 3 >
          OPPOSITE{ { { 0, 1, 2, 3 }, { 0, 2, 1, 3 }, { 0, 3, 1, 2 } } };
        std::vector< double > result;
        if ( step == 0 )
        {
            for ( const auto& e : EDGE_VERTEX )
            {
                result.push_back( point_segment_distance(
                  points[e[2]], Segment< 3 >{ points[e[0]], points[e[1]] } ) );
            }
        }
        else if ( step == 1 )
        {
            for ( local_index_t v = 0; v < 4; v++ )
            {
                const auto& f = FACETS[v];
                result.push_back( point_triangle_distance(
                  points[v],
                  Triangle< 3 >{ points[f[0]], points[f[1]], points[f[2]] } ) );
            }
        }
        else
        {
            for ( const auto& o : OPPOSITE )
            {
                const Segment< 3 > first{ points[o[0]], points[o[1]] };
                const Segment< 3 > second{ points[o[2]], points[o[3]] };
                // An edge of 1e-6 or less takes its pair out of the listing. Infinity keeps the
                // pair's place in the result while never being within a finite threshold.
                result.push_back(
                  first.length() <= 1e-6 || second.length() <= 1e-6
                    ? std::numeric_limits< double >::infinity()
                    : std::get< 0 >( segment_segment_distance( first, second ) ) );
            }
        }
        return result;
    }

    /// The distances the listing must give: those of the first step, after
    /// vertex_vertex, that has any within the threshold.
    std::vector< double > expected_distances( const Points& points,
                                              double max_distance )
    {
        for ( const auto step : { 0, 1, 2 } )
        {
            std::vector< double > listed;
            for ( const auto distance : step_distances( points, step ) )
            {
                // Inclusive, so a threshold equal to a distance lists that distance.
                if ( distance <= max_distance )
                {
                    listed.push_back( distance );
                }
            }
            if ( !listed.empty() )
            {
                return listed;
            }
        }
        return {};
    }
} // namespace

TEST( InternalDistance, MatchesDirectComputation )
{
    // Deterministic pseudo-random tetrahedra, some flattened along one axis,
    // each listed at thresholds equal to its own distances and next to them.
    std::uint64_t state{ 12345 };
    const auto next = [&state]()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast< double >( state >> 11 ) / 9007199254740992.;
    };
    for ( int i = 0; i < 120; i++ )
    {
        Points points;
        // Cycles through nearly flat (1e-7, under the 1e-6 limit), thin (1e-3) and unflattened
        // shapes.
        const auto flattening = i % 3 == 0 ? 1e-7 : i % 3 == 1 ? 1e-3 : 1.;
        for ( auto& point : points )
        {
            point = distance_point( next(), next(), flattening * next() );
        }
        // Keep edges above the vertex_vertex step's reach.
        bool short_edge{ false };
        for ( local_index_t a = 0; a < 4; a++ )
        {
            for ( local_index_t b = a + 1; b < 4; b++ )
            {
                // Edges shorter than 0.05 are turned away and thresholds are capped at 0.04 below,
                // so the vertex_vertex step, absent from the expected values, can never match.
                short_edge = short_edge ||
                             point_point_distance( points[a], points[b] ) < 0.05;
            }
        }
        if ( short_edge )
        {
            continue;
        }
        // The smallest facet or edge-pair distance, the first on ties.
        auto facets_then_pairs = step_distances( points, 1 );
        for ( const auto distance : step_distances( points, 2 ) )
        {
            facets_then_pairs.push_back( distance );
        }
        // The first smallest element is returned, as the function's tie rule requires. Positions 0
        // to 3 are facets and 4 to 6 edge pairs, which is how the expected kind is read from the
        // position.
        const auto smallest = std::min_element( facets_then_pairs.begin(),
                                                facets_then_pairs.end() );
        const auto minimal = internal::minimal_tetrahedron_internal_distance(
          tetrahedron_of( points ) );
        ASSERT_EQ( minimal.distance, *smallest ) << i;
        ASSERT_EQ( minimal.kind, smallest - facets_then_pairs.begin() < 4
                                   ? KIND::facet_vertex
                                   : KIND::edge_edge )
          << i;
        for ( const auto step : { 0, 1, 2 } )
        {
            for ( const auto distance : step_distances( points, step ) )
            {
                // Just below, exactly at and just above the distance: the first must leave it out,
                // the second must include it. Only distances up to about 0.04 are probed this way;
                // for larger ones the cap replaces the threshold.
                for ( const auto factor : { 1 - 1e-9, 1., 1 + 1e-9 } )
                {
                    const auto threshold = std::min( distance * factor, 0.04 );
                    std::vector< double > listed;
                    for ( const auto& entry :
                          internal::fast_tetrahedron_internal_distances(
                            tetrahedron_of( points ), { threshold, false } ) )
                    {
                        listed.push_back( entry.distance );
                    }
                    // Exact values in the same order are required, so any difference in how a
                    // distance is computed or in the order of a step shows up.
                    ASSERT_EQ( listed, expected_distances( points, threshold ) )
                      << i << " " << threshold;
                }
            }
        }
    }
}

TEST( InternalDistance, CacheAndRelativeThresholdMatchDirectComputation )
{
    // Regular, flattened, needle and far-apex tetrahedra, one cache for all.
    std::uint64_t state{ 987 };
    const auto next = [&state]()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast< double >( state >> 11 ) / 9007199254740992.;
    };
    // The third row stretches x by 20 to make needles. The fourth looks like the first, but its
    // last point is then moved to an x between 10 and 20.
    const std::array< std::array< double, 3 >, 4 > scales{
        { { 1, 1, 1 }, { 1, 1, 1e-3 }, { 20, 1, 1 }, { 1, 1, 1 } }
    };
    internal::FourPointsInternalDistance cache;
    for ( int i = 0; i < 400; i++ )
    {
        const auto& scale = scales[i % 4];
        Points points;
        for ( auto& point : points )
        {
            point = distance_point(
              scale[0] * next(), scale[1] * next(), scale[2] * next() );
        }
        if ( i % 4 == 3 )
        {
            points[3] = distance_point( 10 + 10 * next(), next(), next() );
        }
        auto all = step_distances( points, 1 );
        for ( const auto distance : step_distances( points, 2 ) )
        {
            all.push_back( distance );
        }
        const auto tetrahedron = tetrahedron_of( points );
        // The cache has met all the earlier sets by now, so an answer taken from another set would
        // show as a wrong distance.
        ASSERT_EQ( cache.smallest_internal_distance( tetrahedron ),
                   *std::min_element( all.begin(), all.end() ) )
          << i;
        double longest{ 0 };
        for ( local_index_t a = 0; a < 4; a++ )
        {
            for ( local_index_t b = a + 1; b < 4; b++ )
            {
                longest = std::max(
                  longest, point_point_distance( points[a], points[b] ) );
            }
        }
        for ( const auto ratio : { 0.01, 0.1, 0.5 } )
        {
            // The two calls must agree entry by entry, which needs the longest edge measured
            // inside to equal the one measured here. At ratio 0.5 short edges can be listed as
            // well, so vertex_vertex is covered too.
            const auto relative =
              internal::fast_tetrahedron_internal_distances_relative(
                tetrahedron, ratio );
            const auto absolute = internal::fast_tetrahedron_internal_distances(
              tetrahedron, { ratio * longest, false } );
            ASSERT_EQ( relative.size(), absolute.size() ) << i << " " << ratio;
            for ( std::size_t d = 0; d < relative.size(); d++ )
            {
                EXPECT_EQ( relative[d].kind, absolute[d].kind );
                EXPECT_EQ( relative[d].distance, absolute[d].distance );
                EXPECT_EQ( relative[d].vertex, absolute[d].vertex );
                EXPECT_EQ( relative[d].vertices, absolute[d].vertices );
            }
        }
    }
}

TEST( InternalDistance, ThresholdTestAnswersAsTheCachedDistance )
{
    // Each set is met first through the threshold test in one order, then
    // looked up in another: the answers are those of the distance, and the
    // distance is the one computed in the order the set was first met in.
    std::uint64_t state{ 4242 };
    const auto next = [&state]()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast< double >( state >> 11 ) / 9007199254740992.;
    };
    const auto nan = std::numeric_limits< double >::quiet_NaN();
    internal::FourPointsInternalDistance cache;
    for ( int i = 0; i < 300; i++ )
    {
        Points points;
        for ( auto& point : points )
        {
            point = distance_point( next(), next(), ( i % 3 == 0 ? 1e-3 : 1 ) * next() );
        }
        // The same set, permuted so that no point keeps its place.
        const Points other_order{ points[2], points[0], points[3], points[1] };
        // A fresh cache has met nothing, so its distance is the one computed in the order of
        // `points`.
        internal::FourPointsInternalDistance reference;
        const auto distance =
          reference.smallest_internal_distance( tetrahedron_of( points ) );
        // Covers clearly below, slightly below, equal, above and not a number. Five choices
        // against three shapes in turn make every threshold meet both flattened and full
        // tetrahedra within fifteen rounds.
        const auto threshold = std::array< double, 5 >{
            0.01 * distance, 0.9 * distance, distance,
            2 * distance, nan }[static_cast< std::size_t >( i ) % 5];
        SCOPED_TRACE( i );
        // Written as a negation so that a threshold that is not a number gives true; `distance >
        // threshold` would give false there.
        EXPECT_EQ( cache.is_smallest_internal_distance_above(
                     tetrahedron_of( points ), threshold ),
                   !( distance <= threshold ) );
        // At equality the answer must be false even for the permuted points. Computing the
        // distance again in this order could round it slightly higher and turn the answer to true.
        EXPECT_EQ( cache.is_smallest_internal_distance_above(
                     tetrahedron_of( other_order ), distance ),
                   false );
        EXPECT_EQ( cache.smallest_internal_distance(
                     tetrahedron_of( other_order ) ),
                   distance );
    }
}

TEST( InternalDistance, BoundsHoldTheCachedDistance )
{
    // Regular, flattened, needle, cap, sliver and tiny tetrahedra far from
    // the origin: the bounds hold the distance computed later for the same
    // set, in the order it was met in first, and become it once computed.
    std::uint64_t state{ 2718 };
    const auto next = [&state]()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast< double >( state >> 11 ) / 9007199254740992.;
    };
    internal::FourPointsInternalDistance cache;
    for ( int i = 0; i < 6000; i++ )
    {
        const auto kind = i % 6;
        // Edges near 1e-5 at coordinates near 1000, where neighbouring doubles are about 1e-13
        // apart: the rounding of the coordinates is then no longer negligible beside the size of
        // the tetrahedron.
        const auto scale = kind == 5 ? 1e-5 : 1.;
        const auto offset = kind == 5 ? 1e3 : 0.;
        Points points;
        for ( auto& point : points )
        {
            point = distance_point( offset + scale * next(), offset + scale * next(),
                                    offset + scale * next() );
        }
        // Ranges from 0.1 down to just above 1e-9, so the squeezed shapes fall on both sides of
        // the 1e-6 limit. It is drawn for every kind, used or not.
        const auto squeeze = std::pow( 10., -1 - 8 * next() );
        if ( kind == 1 )
        {
            // Flattened towards the plane z = offset.
            for ( auto& point : points )
            {
                point.set_value( 2, offset + squeeze * ( point.value( 2 ) - offset ) );
            }
        }
        else if ( kind == 2 )
        {
            // Needle: three points close together.
            for ( local_index_t v = 1; v < 3; v++ )
            {
                // Pulls points 1 and 2 towards point 0. With a small factor these edges drop to
                // twice 1e-6 or less, where the upper bound is allowed to be infinite.
                points[v] = points[0] + ( points[v] - points[0] ) * squeeze;
            }
        }
        else if ( kind == 3 )
        {
            // Cap: the fourth point close to the first three's plane.
            points[3] = ( points[0] + points[1] + points[2] ) / 3. +
                        distance_point( 0, 0, squeeze );
        }
        else if ( kind == 4 )
        {
            // Sliver: a square folded along a diagonal.
            points = { distance_point( 0, 0, 0 ), distance_point( 1, 1, 0 ),
                       distance_point( 1, 0, squeeze ), distance_point( 0, 1, squeeze ) };
        }
        const Points other_order{ points[2], points[0], points[3], points[1] };
        SCOPED_TRACE( i );
        // Asked before any distance of this set, so the bounds have to come from the cheaper
        // quantities and not from a stored distance.
        const auto [lower, upper] =
          cache.smallest_internal_distance_bounds( tetrahedron_of( points ) );
        // Looked up in another order on purpose; the comparison with the reference then shows that
        // the order of the bounds call was kept for the computation.
        const auto distance =
          cache.smallest_internal_distance( tetrahedron_of( other_order ) );
        internal::FourPointsInternalDistance reference;
        ASSERT_EQ( distance,
                   reference.smallest_internal_distance( tetrahedron_of( points ) ) );
        // No tolerance on either side: a bound that is off by a single rounding would let the
        // threshold test contradict the distance.
        ASSERT_LE( lower, distance );
        ASSERT_GE( upper, distance );
        // Once the distance is known, both bounds must be that very value.
        EXPECT_EQ( cache.smallest_internal_distance_bounds( tetrahedron_of( points ) ),
                   std::make_pair( distance, distance ) );
    }
}

TEST( InternalDistance, CacheMadeAfterAGrownOneAnswersFromItsOwnMeetings )
{
    // The cache destroyed first met far more sets than a new one starts
    // with room for: the one taking over its storage answers neither from
    // those sets nor from stale slots, and finds its own again as it grows.
    std::uint64_t state{ 2718 };
    const auto next = [&state]() { return next_uniform( state ); };
    const auto exact = exact_smallest;
    // Kept for the whole test, so the same sets can be met again by each later cache.
    std::vector< Points > sets( 3000 );
    for ( auto& points : sets )
    {
        for ( auto& point : points )
        {
            point = Point< 3 >{ { next(), next(), 1e-3 * next() } };
        }
    }
    {
        internal::FourPointsInternalDistance first;
        for ( const auto& points : sets )
        {
            (void) first.smallest_internal_distance( tetrahedron_of( points ) );
        }
    }
    // Two rounds, because the first cache made here follows the large one above, while the second
    // follows a cache that met the sets in the permuted order.
    for ( const int round : { 0, 1 } )
    {
        SCOPED_TRACE( round );
        internal::FourPointsInternalDistance cache;
        std::vector< double > met;
        for ( const auto& points : sets )
        {
            // Meeting the set in this order first fixes the order of its distance. A value left
            // over from the first cache would be the one computed in the order of `points`, which
            // may differ in the last bits.
            const Points other_order{ points[3], points[1], points[0], points[2] };
            (void) cache.smallest_internal_distance_bounds( tetrahedron_of( other_order ) );
            met.push_back( cache.smallest_internal_distance( tetrahedron_of( points ) ) );
            ASSERT_EQ( met.back(), exact( other_order ) );
        }
        // A second pass after all 3000 sets are in: each must still be found with the distance it
        // gave when met, so none may be lost or mixed up while the cache grows.
        for ( std::size_t s = 0; s < sets.size(); s++ )
        {
            ASSERT_EQ( cache.smallest_internal_distance_bounds( tetrahedron_of( sets[s] ) ),
                       std::make_pair( met[s], met[s] ) );
        }
    }
}

TEST( InternalDistance, CacheMadeAfterAnotherAnswersFromItsOwnMeetings )
{
    // A cache takes over the storage of the last one destroyed on its
    // thread: what that one met (in another order, or through the bounds
    // alone) is not answered from. Sets whose distance rounds differently in
    // the two orders show it; -0 coordinates are met as such.
    std::uint64_t state{ 1618 };
    const auto next = [&state]() { return next_uniform( state ); };
    const auto exact = exact_smallest;
    int nb_rounded_apart{ 0 };
    for ( int i = 0; i < 400; i++ )
    {
        Points points;
        for ( auto& point : points )
        {
            point = distance_point( next(), next(), 1e-3 * next() );
        }
        if ( i % 4 == 0 )
        {
            // Equal to 0 in comparisons but with different bits, so these sets test how such
            // coordinates are told apart or matched.
            points[0] = distance_point( -0., 0., -0. );
        }
        const Points other_order{ points[2], points[0], points[3], points[1] };
        // Counts the sets on which an answer carried over from the first cache would be visible,
        // namely those whose two orders round differently.
        nb_rounded_apart += exact( points ) != exact( other_order ) ? 1 : 0;
        SCOPED_TRACE( i );
        {
            internal::FourPointsInternalDistance first;
            // Alternates what the destroyed cache leaves behind: bounds alone on even rounds, a
            // computed distance on odd ones.
            if ( i % 2 == 0 )
            {
                (void) first.smallest_internal_distance_bounds( tetrahedron_of( points ) );
            }
            else
            {
                (void) first.smallest_internal_distance( tetrahedron_of( points ) );
            }
        }
        // Made only after the first cache has gone out of scope. It meets the set in the other
        // order, so the distance looked up next must be the one computed in that order.
        internal::FourPointsInternalDistance second;
        (void) second.smallest_internal_distance_bounds( tetrahedron_of( other_order ) );
        ASSERT_EQ( second.smallest_internal_distance( tetrahedron_of( points ) ),
                   exact( other_order ) );
    }
    // Without at least one such set, the equality above would hold even for an answer taken from
    // the first cache and would prove nothing.
    EXPECT_GT( nb_rounded_apart, 0 );
}
