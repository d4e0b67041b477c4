/*
 * Checks AABBTree queries, largely by running them on boxes drawn from fixed seeds and comparing
 * the answer with a plain loop over the same boxes. Traversals hand element indices to a callback
 * that returns false to continue and true to stop. The order received depends on the tree, so
 * lists are sorted before they are compared with a loop's ascending result. Segments, rays and
 * lines are judged by a clipping test that leaves near contacts undecided. Other tests use
 * hand-placed shapes and degenerate input such as an empty tree, NaN or infinite coordinates.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/spatial/aabb.h>
#include <limits>
#include <oneapi/tbb/global_control.h>
#include <random>
#include <utility>
#include <vector>

namespace
{
    using quarn::BoundingBox;
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::Point;

    // Draws one coordinate per axis, in axis order, each from [low, high). The caller's generator
    // advances with every draw, so adding or reordering calls changes whatever is drawn from it
    // afterwards.
    template< index_t dimension >
    Point< dimension > random_point( std::mt19937& random,
                                     double low,
                                     double high )
    {
        std::uniform_real_distribution< double > distribution{ low, high };
        Point< dimension > point;
        for ( quarn::local_index_t i = 0; i < dimension; i++ )
        {
            point.set_value( i, distribution( random ) );
        }
        return point;
    }

    /// Small random boxes in [0, 1]^D; some flat on one axis.
    template< index_t dimension >
    std::vector< BoundingBox< dimension > > random_boxes( index_t nb,
                                                          unsigned seed )
    {
        // A local generator makes the boxes depend on nb and seed alone, so the same arguments
        // give the same boxes again.
        std::mt19937 random{ seed };
        std::uniform_real_distribution< double > size{ 0., 0.05 };
        std::vector< BoundingBox< dimension > > boxes( nb );
        for ( index_t b = 0; b < nb; b++ )
        {
            // The corner lies in the unit cube and a side adds less than 0.05, so the far corner
            // can reach just under 1.05 on an axis.
            const auto corner = random_point< dimension >( random, 0, 1 );
            auto other = corner;
            for ( quarn::local_index_t i = 0; i < dimension; i++ )
            {
                // Box b is flat on axis b % 7 when that axis exists. In 3D, box 8 gives 1 and has
                // no extent along axis 1, while box 10 gives 3 and gets a size on all three axes.
                // A skipped axis draws no random number.
                if ( b % 7 != i )
                {
                    other.set_value( i, corner.value( i ) + size( random ) );
                }
            }
            boxes[b].add_point( corner );
            boxes[b].add_point( other );
        }
        return boxes;
    }

    /// Parameter interval of p0 + t (p1 - p0) inside the box, in long
    /// double, with the box grown by `margin`; empty when low > high.
    template< index_t dimension >
    std::pair< long double, long double > clip(
      const BoundingBox< dimension >& box,
      const Point< dimension >& p0,
      const Point< dimension >& p1,
      long double low,
      long double high,
      double margin )
    {
        // Each axis turns the box into an interval of t, and the overlap of these intervals with
        // [low, high] is what remains. With origin 0, direction 2 and a slab from 0.5 to 1, the
        // axis allows t from 0.25 to 0.5.
        for ( quarn::local_index_t i = 0; i < dimension; i++ )
        {
            const long double origin = p0.value( i );
            const long double direction =
              static_cast< long double >( p1.value( i ) ) - origin;
            const long double min = box.min().value( i ) - margin;
            const long double max = box.max().value( i ) + margin;
            // An object parallel to the slab would divide by zero below. Either it stays within
            // the slab for all t, and the axis sets no limit, or it never enters, and { 1, 0 }
            // stands for an empty interval.
            if ( direction == 0 )
            {
                if ( origin < min || origin > max )
                {
                    return { 1, 0 };
                }
                continue;
            }
            auto t0 = ( min - origin ) / direction;
            auto t1 = ( max - origin ) / direction;
            // A negative direction reaches the max side first, which yields the two parameters in
            // reverse order.
            if ( t0 > t1 )
            {
                std::swap( t0, t1 );
            }
            // An infinite low or high survives until an axis with a nonzero direction narrows it,
            // which lets one function serve segments, rays and lines.
            low = std::max( low, t0 );
            high = std::min( high, t1 );
        }
        return { low, high };
    }

    /// 1: the object surely meets the box; -1: surely misses it; 0: too
    /// close to tell.
    template< index_t dimension >
    int reference_meets( const BoundingBox< dimension >& box,
                         const Point< dimension >& p0,
                         const Point< dimension >& p1,
                         long double low,
                         long double high )
    {
        // Coordinates in these tests are of order 1, so the margin is far above rounding error and
        // still small beside boxes up to 0.05 wide.
        constexpr double margin = 1e-7;
        const auto inner = clip( box, p0, p1, low, high, -margin );
        if ( inner.first <= inner.second )
        {
            return 1;
        }
        // Missing even the grown box is a certain miss. Meeting it after the first clip came out
        // empty means the object passes within about a margin of the surface, so the answer is
        // left open.
        const auto outer = clip( box, p0, p1, low, high, margin );
        return outer.first <= outer.second ? 0 : -1;
    }

    // Lists the elements reported for the query in traversal order, with repeats kept. Callers
    // need both: front() is compared with an early stop, and a repeated element makes the sorted
    // list differ from the expected one.
    template< index_t dimension >
    std::vector< index_t > visited_by_box(
      const quarn::AABBTree< dimension >& tree,
      const BoundingBox< dimension >& box )
    {
        std::vector< index_t > visited;
        tree.compute_bbox_element_bbox_intersections( box,
                                                      [&visited]( index_t e )
                                                      {
                                                          visited.push_back(
                                                            e );
                                                          return false;
                                                      } );
        return visited;
    }

    // Takes the list by value, so the caller's own list keeps its traversal order for later
    // checks.
    template< typename T >
    std::vector< T > sorted( std::vector< T > values )
    {
        std::sort( values.begin(), values.end() );
        return values;
    }
} // namespace

TEST( AABBTree, empty_tree_answers_no_element )
{
    const quarn::AABBTree< 3 > tree;
    EXPECT_EQ( tree.nb_bboxes(), 0u );
    // With no box added the minimum stays above the maximum, and this inverted state is how an
    // empty extent shows.
    EXPECT_GT( tree.bounding_box().min().value( 0 ),
               tree.bounding_box().max().value( 0 ) );
    // The callback fails the test if it runs, since there is nothing to evaluate. The result is
    // then NO_ID with a default point and distance 0.
    const auto [element, point, distance] = tree.closest_element_box(
      Point< 3 >{ { 1, 2, 3 } },
      []( const Point< 3 >&, index_t ) -> std::tuple< double, Point< 3 > >
      {
          ADD_FAILURE() << "no element to evaluate";
          return { 0., Point< 3 >{} };
      } );
    EXPECT_EQ( element, NO_ID );
    EXPECT_EQ( point, Point< 3 >{} );
    EXPECT_EQ( distance, 0. );
    EXPECT_TRUE( tree.containing_boxes( Point< 3 >{} ).empty() );
    // The query spans 1e300 in both directions on each axis, so an empty answer can only come from
    // the tree having no elements.
    BoundingBox< 3 > everything;
    everything.add_point( Point< 3 >{ { -1e300, -1e300, -1e300 } } );
    everything.add_point( Point< 3 >{ { 1e300, 1e300, 1e300 } } );
    EXPECT_TRUE( visited_by_box( tree, everything ).empty() );
    auto never = []( index_t, index_t )
    {
        ADD_FAILURE() << "no pair expected";
        return false;
    };
    // The empty tree is tried alone, then as the caller and as the argument against a tree of five
    // boxes, because either side of a pair query may be the empty one.
    tree.compute_self_element_bbox_intersections( never );
    const quarn::AABBTree< 3 > other{ quarn::AABBTree< 3 >{
      random_boxes< 3 >( 5, 1 ) } };
    tree.compute_other_element_bbox_intersections( other, never );
    other.compute_other_element_bbox_intersections( tree, never );
}

TEST( AABBTree, box_queries_match_brute_force )
{
    const auto boxes = random_boxes< 3 >( 3000, 7 );
    const quarn::AABBTree< 3 > tree{ boxes };
    EXPECT_EQ( tree.nb_bboxes(), 3000u );
    BoundingBox< 3 > all;
    for ( const auto& box : boxes )
    {
        all.add_box( box );
    }
    // A union needs only minima and maxima of existing coordinates and rounds nothing, so exact
    // equality is the right check.
    EXPECT_EQ( tree.bounding_box().min(), all.min() );
    EXPECT_EQ( tree.bounding_box().max(), all.max() );

    std::mt19937 random{ 3 };
    for ( int q = 0; q < 50; q++ )
    {
        BoundingBox< 3 > query;
        // The range passes the unit cube by 0.1 on both sides, so a query can stick out of the
        // region that holds the boxes. The two points may be opposite corners in any order.
        query.add_point( random_point< 3 >( random, -0.1, 1.1 ) );
        query.add_point( random_point< 3 >( random, -0.1, 1.1 ) );
        if ( q % 5 == 0 )
        {
            // A query box sharing a face with an element box.
            query = BoundingBox< 3 >{};
            // The box was reset above because add_point would only enlarge the random one. The new
            // query starts exactly at the maximum corner of box q, so the two touch without
            // overlapping, and the tree has to decide such contacts as BoundingBox::intersects
            // does.
            query.add_point( boxes[q].max() );
            query.add_point( boxes[q].max() + Point< 3 >{ { 1, 1, 1 } } );
        }
        std::vector< index_t > expected;
        for ( index_t b = 0; b < boxes.size(); b++ )
        {
            if ( boxes[b].intersects( query ) )
            {
                expected.push_back( b );
            }
        }
        const auto visited = visited_by_box( tree, query );
        EXPECT_EQ( sorted( visited ), expected );

        // Stopping at the first hit gives the first element of the order.
        index_t first{ NO_ID };
        // The counter catches a traversal that carries on after the callback has returned true, in
        // which case first would hold a later element.
        index_t calls{ 0 };
        tree.compute_bbox_element_bbox_intersections( query,
                                                      [&]( index_t e )
                                                      {
                                                          first = e;
                                                          calls++;
                                                          return true;
                                                      } );
        if ( visited.empty() )
        {
            EXPECT_EQ( calls, 0u );
        }
        else
        {
            EXPECT_EQ( calls, 1u );
            EXPECT_EQ( first, visited.front() );
        }

        const auto point = random_point< 3 >( random, 0, 1 );
        std::vector< index_t > containing;
        for ( index_t b = 0; b < boxes.size(); b++ )
        {
            if ( boxes[b].contains( point ) )
            {
                containing.push_back( b );
            }
        }
        EXPECT_EQ( sorted( tree.containing_boxes( point ) ), containing );
        // Corners of element boxes are contained (closed boxes).
        const auto at_corner = tree.containing_boxes( boxes[q].min() );
        // Other boxes may hold this corner too, so the check asks only that q is among the
        // results.
        EXPECT_NE( std::count( at_corner.begin(),
                               at_corner.end(),
                               static_cast< index_t >( q ) ),
                   0 );
    }
}

TEST( AABBTree, traversal_order_is_deterministic )
{
    // Large enough for the parallel build; one thread must give the same
    // tree as many.
    const auto boxes = random_boxes< 2 >( 20000, 11 );
    // Built before the thread limit below is set, so that limit does not apply to it.
    const quarn::AABBTree< 2 > parallel_tree{ boxes };
    std::vector< index_t > sequential_order;
    {
        // The limit lasts as long as this object, so the enclosing block confines it to the
        // sequential build and its query.
        tbb::global_control one_thread{
            tbb::global_control::max_allowed_parallelism, 1
        };
        const quarn::AABBTree< 2 > sequential_tree{ boxes };
        // Querying with the tree's own bounding box reaches every element, so the list shows the
        // complete order of the leaves. It is stored outside the block because the tree is
        // destroyed at its end.
        sequential_order =
          visited_by_box( sequential_tree, sequential_tree.bounding_box() );
    }
    const auto order =
      visited_by_box( parallel_tree, parallel_tree.bounding_box() );
    EXPECT_EQ( order, sequential_order );
    // A copy has to keep the layout as well as the elements, or its traversal order would differ.
    const auto copy = parallel_tree;
    EXPECT_EQ( visited_by_box( copy, copy.bounding_box() ), order );
    // ASSERT ends the test on a size mismatch, since back() below needs a non-empty list. With
    // 20000 entries, 20000 distinct values and a largest value of 19999, each index must appear
    // exactly once.
    ASSERT_EQ( order.size(), boxes.size() );
    // Every element is a leaf exactly once.
    EXPECT_EQ( sorted( order ).back(), boxes.size() - 1 );
    EXPECT_EQ(
      absl::flat_hash_set< index_t >( order.begin(), order.end() ).size(),
      boxes.size() );
}

TEST( AABBTree, self_and_other_pairs_match_brute_force )
{
    const auto boxes = random_boxes< 3 >( 1500, 5 );
    const auto other_boxes = random_boxes< 3 >( 700, 6 );
    const quarn::AABBTree< 3 > tree{ boxes };
    const quarn::AABBTree< 3 > other{ other_boxes };

    std::vector< std::pair< index_t, index_t > > expected;
    for ( index_t i = 0; i < boxes.size(); i++ )
    {
        // Starting at i + 1 lists each unordered pair once and leaves out a box paired with
        // itself. The pairs come out in lexicographic order, the same order std::sort gives them.
        for ( index_t j = i + 1; j < boxes.size(); j++ )
        {
            if ( boxes[i].intersects( boxes[j] ) )
            {
                expected.emplace_back( i, j );
            }
        }
    }
    // Two empty lists would compare equal and test nothing, so the data must contain at least one
    // pair.
    ASSERT_FALSE( expected.empty() );
    std::vector< std::pair< index_t, index_t > > pairs;
    tree.compute_self_element_bbox_intersections(
      [&pairs]( index_t i, index_t j )
      {
          // The smaller index has to come first, or the pair would not match the form of the
          // expected list.
          EXPECT_LT( i, j );
          pairs.emplace_back( i, j );
          return false;
      } );
    EXPECT_EQ( sorted( pairs ), expected );

    index_t calls{ 0 };
    // A second run on the same tree must begin with the same pair as the first and then stop. The
    // list of pairs is cleared only after this check because its front is the reference.
    tree.compute_self_element_bbox_intersections(
      [&]( index_t i, index_t j )
      {
          calls++;
          EXPECT_EQ( std::make_pair( i, j ), pairs.front() );
          return true;
      } );
    EXPECT_EQ( calls, 1u );

    expected.clear();
    for ( index_t i = 0; i < boxes.size(); i++ )
    {
        // The indices now refer to two different lists, so all combinations count, including equal
        // indices and j below i.
        for ( index_t j = 0; j < other_boxes.size(); j++ )
        {
            if ( boxes[i].intersects( other_boxes[j] ) )
            {
                expected.emplace_back( i, j );
            }
        }
    }
    pairs.clear();
    tree.compute_other_element_bbox_intersections(
      other,
      [&pairs]( index_t mine, index_t theirs )
      {
          // The first index belongs to the calling tree and the second to the argument, which is
          // how the expected pairs were stored.
          pairs.emplace_back( mine, theirs );
          return false;
      } );
    EXPECT_EQ( sorted( pairs ), expected );

    // A single box has no pair.
    const quarn::AABBTree< 3 > single{ std::vector< BoundingBox< 3 > >(
      boxes.begin(), boxes.begin() + 1 ) };
    single.compute_self_element_bbox_intersections(
      []( index_t, index_t )
      {
          ADD_FAILURE();
          return false;
      } );
}

TEST( AABBTree, closest_element_matches_brute_force )
{
    std::mt19937 random{ 9 };
    std::vector< Point< 2 > > points( 5000 );
    std::vector< BoundingBox< 2 > > boxes( points.size() );
    for ( index_t p = 0; p < points.size(); p++ )
    {
        points[p] = random_point< 2 >( random, 0, 1 );
        // Each box holds a single point, so the nearest box is also the nearest element.
        boxes[p].add_point( points[p] );
    }
    // Duplicates of point 10: ties keep one of them, at the same distance.
    points.push_back( points[10] );
    boxes.push_back( boxes[10] );
    const quarn::AABBTree< 2 > tree{ boxes };
    // The tree and the loop share this function, so their distances come from the same arithmetic
    // and can be compared exactly. It looks points up by element index, so points and boxes must
    // stay in the same order.
    auto eval = [&points]( const Point< 2 >& query, index_t element )
    {
        const quarn::Vector< 2 > delta{ query, points[element] };
        return std::make_tuple( delta.length(), points[element] );
    };
    for ( int q = 0; q < 200; q++ )
    {
        // Queries fall up to 0.5 outside the unit square that holds the points, so both inside and
        // outside positions can occur.
        const auto query = random_point< 2 >( random, -0.5, 1.5 );
        index_t expected{ NO_ID };
        double expected_distance{ std::numeric_limits< double >::max() };
        for ( index_t p = 0; p < points.size(); p++ )
        {
            const auto distance = std::get< 0 >( eval( query, p ) );
            // The strict comparison keeps the lowest index among equal distances, so the
            // duplicated point is recorded as 10 and never as 5000.
            if ( distance < expected_distance )
            {
                expected = p;
                expected_distance = distance;
            }
        }
        const auto [element, point, distance] =
          tree.closest_element_box( query, eval );
        EXPECT_EQ( distance, expected_distance );
        EXPECT_EQ( point, points[expected] );
        // For the duplicated point the tree may return 10 or 5000. Distance and position are the
        // same for both and are checked above, so only the index check is skipped.
        if ( expected != 10 )
        {
            EXPECT_EQ( element, expected );
        }
    }
    // The query sits on an element, so the difference is exactly zero and the distance needs no
    // tolerance.
    const auto [on_point, at, zero] =
      tree.closest_element_box( points[42], eval );
    EXPECT_EQ( on_point, 42u );
    EXPECT_EQ( zero, 0. );
}

TEST( AABBTree, bad_queries_end )
{
    const auto boxes = random_boxes< 3 >( 1000, 13 );
    const quarn::AABBTree< 3 > tree{ boxes };
    // Counts callback runs, to show that a degenerate query ends early instead of evaluating all
    // 1000 elements.
    index_t nb_evaluations{ 0 };
    auto eval = [&]( const Point< 3 >& query, index_t element )
    {
        nb_evaluations++;
        return std::make_tuple(
          quarn::Vector< 3 >{ query, boxes[element].center() }.length(),
          boxes[element].center() );
    };
    constexpr auto largest = std::numeric_limits< double >::max();
    constexpr auto nan = std::numeric_limits< double >::quiet_NaN();
    // Far point: every distance overflows; the first leaf is kept and the
    // rest is pruned.
    const auto far = std::get< 0 >( tree.closest_element_box(
      Point< 3 >{ { largest, largest, largest } }, eval ) );
    // The box query supplies the first leaf in traversal order, which is the element the far query
    // must have kept.
    EXPECT_EQ( far, visited_by_box( tree, tree.bounding_box() ).front() );
    EXPECT_LT( nb_evaluations, 3u );
    // The next limit applies to the NaN query alone, so the count starts again from zero.
    nb_evaluations = 0;
    const auto [element, point, distance] =
      tree.closest_element_box( Point< 3 >{ { nan, 0.5, 0.5 } }, eval );
    // A NaN distance never compares as smaller than another, yet the query must still return an
    // element together with that NaN.
    EXPECT_NE( element, NO_ID );
    EXPECT_TRUE( std::isnan( distance ) );
    EXPECT_LT( nb_evaluations, 3u );
    EXPECT_TRUE( tree.containing_boxes( Point< 3 >{ { nan, 0, 0 } } ).empty() );

    // Boxes with NaN, infinite or no extent do not break the build.
    auto bad = boxes;
    // Three kinds of bad box are planted among ordinary ones: one with no extent, one given a NaN
    // coordinate and one stretched to infinity along the first axis.
    bad[0] = BoundingBox< 3 >{};
    bad[1].add_point( Point< 3 >{ { nan, 0, 0 } } );
    bad[2].add_point(
      Point< 3 >{ { std::numeric_limits< double >::infinity(), 0, 0 } } );
    const quarn::AABBTree< 3 > bad_tree{ bad };
    EXPECT_EQ( bad_tree.nb_bboxes(), bad.size() );
    const auto all = visited_by_box( bad_tree, bad_tree.bounding_box() );
    // The box without extent must not be reported, while the one reaching infinity has to appear
    // exactly once. No expectation is set for box 1, which received the NaN.
    EXPECT_EQ( std::count( all.begin(), all.end(), 0u ), 0 );
    EXPECT_EQ( std::count( all.begin(), all.end(), 2u ), 1 );
}

TEST( AABBTree, segment_ray_line_traversals_match_reference )
{
    const auto boxes = random_boxes< 3 >( 2000, 21 );
    const quarn::AABBTree< 3 > tree{ boxes };
    std::mt19937 random{ 4 };
    constexpr auto infinity = std::numeric_limits< long double >::infinity();
    for ( int q = 0; q < 60; q++ )
    {
        auto p0 = random_point< 3 >( random, -0.2, 1.2 );
        auto p1 = random_point< 3 >( random, -0.2, 1.2 );
        if ( q % 6 == 0 )
        {
            // Axis-parallel, along the face of a box: flat contacts.
            p0 = boxes[q].min();
            // Only the first coordinate changes, so the other components of the direction are
            // exactly zero and clip takes its parallel branch on those axes.
            p1 = p0;
            p1.set_value( 0, p1.value( 0 ) + 0.5 );
        }
        const quarn::Segment< 3 > segment{ p0, p1 };
        const quarn::Vector< 3 > direction{ p0, p1 };
        const quarn::Ray< 3 > ray{ direction, p0 };
        const quarn::InfiniteLine< 3 > line{ direction, p0 };
        // The reference follows the direction stored in the ray. Its length does not matter here,
        // because the parameter limits used with it are 0 and infinity, which no positive scale
        // changes.
        const auto unit_end = p0 + ray.direction();
        // Holds the elements reported for one kind of query, with the second point and the
        // parameter range that describe the same object to clip. The first point, p0, is common to
        // all three.
        struct Case
        {
            std::vector< index_t > visited;
            Point< 3 > end;
            long double low;
            long double high;
        };
        // Segment, ray and line, in the order of the indices passed to collect. The parameter
        // covers 0 to 1, then 0 to infinity, then the whole axis.
        std::array< Case, 3 > cases{
            { { {}, p1, 0, 1 },
              { {}, unit_end, 0, infinity },
              { {}, unit_end, -infinity, infinity } }
        };
        auto collect = [&cases]( index_t c )
        {
            // The returned callback outlives this call, so c is copied into it, while cases is
            // held by reference so that results land in the shared array.
            return [&cases, c]( index_t e )
            {
                cases[c].visited.push_back( e );
                return false;
            };
        };
        tree.compute_segment_element_bbox_intersections( segment,
                                                         collect( 0 ) );
        tree.compute_ray_element_bbox_intersections( ray, collect( 1 ) );
        tree.compute_line_element_bbox_intersections( line, collect( 2 ) );
        for ( const auto& c : cases )
        {
            const absl::flat_hash_set< index_t > visited( c.visited.begin(),
                                                          c.visited.end() );
            // A set smaller than the list would mean that an element was reported twice.
            EXPECT_EQ( visited.size(), c.visited.size() );
            for ( index_t b = 0; b < boxes.size(); b++ )
            {
                // A verdict of 0 matches neither branch below, so the tree may report or omit a
                // box that is too close to call.
                const auto reference =
                  reference_meets( boxes[b], p0, c.end, c.low, c.high );
                if ( reference == 1 )
                {
                    EXPECT_TRUE( visited.contains( b ) ) << q << " " << b;
                }
                else if ( reference == -1 )
                {
                    EXPECT_FALSE( visited.contains( b ) ) << q << " " << b;
                }
            }
        }
        // On axis-parallel queries the reference cannot decide about box q: the segment runs along
        // its minimum on the other axes, so it misses the shrunk box and meets the grown one. The
        // contact is therefore asserted directly, and q % 6 != 0 exempts the random queries.
        EXPECT_TRUE( std::count( cases[0].visited.begin(),
                                 cases[0].visited.end(),
                                 static_cast< index_t >( q ) ) > 0 ||
                     q % 6 != 0 );
    }
}

TEST( AABBTree, flat_contacts_are_found )
{
    // The unit square in the plane z = 0 and objects touching it exactly at
    // an edge or a corner.
    BoundingBox< 3 > square;
    square.add_point( Point< 3 >{ { 0, 0, 0 } } );
    square.add_point( Point< 3 >{ { 1, 1, 0 } } );
    const quarn::AABBTree< 3 > tree{ std::vector< BoundingBox< 3 > >{
      square } };
    // With a single box in the tree, the count is 1 for a hit and 0 for a miss.
    auto count_segment = [&tree]( const Point< 3 >& a, const Point< 3 >& b )
    {
        index_t count{ 0 };
        tree.compute_segment_element_bbox_intersections(
          quarn::Segment< 3 >{ a, b },
          [&count]( index_t )
          {
              count++;
              return false;
          } );
        return count;
    };
    // These coordinates are exact in binary, and so are the midpoints. The first segment passes
    // through (0, 0, 0), a corner of the square, and the second through (0.5, 0, 0), on an edge.
    const Point< 3 > a{ { 0.25, 0.5, 0.75 } };
    const Point< 3 > through_corner{ { -0.25, -0.5, -0.75 } };
    const Point< 3 > through_edge{ { 0.75, -0.5, -0.75 } };
    EXPECT_EQ( count_segment( a, through_corner ), 1u );
    EXPECT_EQ( count_segment( a, through_edge ), 1u );
    const Point< 3 > corner{ { 1, 1, 0 } };
    const Point< 3 > above{ { 1, 1, 3 } };
    // The segment comes straight down and touches the square only with its end point.
    EXPECT_EQ( count_segment( above, corner ), 1u );
    // Passing beside the corner: separated by a cross axis only.
    const Point< 3 > beside0{ { 1.2, 0.9, -1 } };
    const Point< 3 > beside1{ { 0.9, 1.2, 1 } };
    // All three coordinate ranges overlap those of the square, so the coordinate axes cannot
    // separate them. Along this segment x + y stays at 2.1 while the square reaches only 2, and it
    // crosses z = 0 at (1.05, 1.05).
    EXPECT_EQ( count_segment( beside0, beside1 ), 0u );

    index_t count{ 0 };
    // Only this vertex touches the square, in the middle of its edge x = 1; the other two lie at x
    // = 2.
    const Point< 3 > t0{ { 1, 0.5, 0 } };
    const Point< 3 > t1{ { 2, 0.5, 1 } };
    const Point< 3 > t2{ { 2, 0.5, -1 } };
    tree.compute_triangle_element_bbox_intersections(
      quarn::Triangle< 3 >{ t0, t1, t2 },
      [&count]( index_t )
      {
          count++;
          return false;
      } );
    EXPECT_EQ( count, 1u );
    // A triangle beyond the corner, separated by a cross axis only.
    const Point< 3 > u0{ { 1.5, 1, 0 } };
    const Point< 3 > u1{ { 1, 1.5, 0 } };
    const Point< 3 > u2{ { 1.5, 1.5, 1 } };
    // The coordinate ranges still touch at x = 1, y = 1 and z = 0. What separates the shapes is x
    // + y, at least 2.5 on the triangle and at most 2 on the square.
    count = 0;
    tree.compute_triangle_element_bbox_intersections(
      quarn::Triangle< 3 >{ u0, u1, u2 },
      [&count]( index_t )
      {
          count++;
          return false;
      } );
    EXPECT_EQ( count, 0u );

    // 2D: a ray starting beyond the box and pointing away misses it; the
    // opposite ray and the line hit it.
    BoundingBox< 2 > box2;
    box2.add_point( Point< 2 >{ { 0, 0 } } );
    box2.add_point( Point< 2 >{ { 1, 1 } } );
    const quarn::AABBTree< 2 > tree2{ std::vector< BoundingBox< 2 > >{ box2 } };
    const Point< 2 > start{ { 2, 1 } };
    auto hits = [&tree2]( auto&& query )
    {
        index_t n{ 0 };
        auto count_action = [&n]( index_t )
        {
            n++;
            return false;
        };
        // The parameter is a forwarding reference, so const and reference are stripped before the
        // type is compared. Anything other than a ray goes to the line query.
        if constexpr ( std::is_same_v< std::decay_t< decltype( query ) >,
                                       quarn::Ray< 2 > > )
        {
            tree2.compute_ray_element_bbox_intersections( query, count_action );
        }
        else
        {
            tree2.compute_line_element_bbox_intersections( query,
                                                           count_action );
        }
        return n;
    };
    const quarn::Vector< 2 > away{ { 1, 1 } };
    EXPECT_EQ( hits( quarn::Ray< 2 >{ away, start } ), 0u );
    // Going back along the diagonal from (2, 1), the ray meets the box only at its corner (1, 0).
    // The full line touches it at the same point.
    EXPECT_EQ( hits( quarn::Ray< 2 >{ away * -1., start } ), 1u );
    EXPECT_EQ( hits( quarn::InfiniteLine< 2 >{ away, start } ), 1u );
    // This ray slides along the top edge y = 1 and touches the box from x = 1 onwards.
    const quarn::Vector< 2 > grazing{ { -1, 0 } };
    EXPECT_EQ( hits( quarn::Ray< 2 >{ grazing, start } ), 1u );
    // The slight rise is enough to miss: on reaching x = 1 the ray is already at y = 1.01.
    const quarn::Vector< 2 > missing{ { -1, 0.01 } };
    EXPECT_EQ( hits( quarn::Ray< 2 >{ missing, start } ), 0u );
}
