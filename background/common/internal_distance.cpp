#include <algorithm>
#include <bit>
#include <background/common/internal_distance.h>
#include <cmath>
#include <cstring>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/sign.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <limits>
#include <optional>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::Point;
    using quarn::internal::InternalDistance;
    using quarn::internal::InternalDistances;
    using Points = std::array< const Point< 3 >*, 4 >;
    using LocalEdge = std::array< local_index_t, 2 >;

    constexpr double MAX_DOUBLE = std::numeric_limits< double >::max();

    /// Relative margin by which a lower bound stays below the distance that
    /// the base library computes for the same entry.
    constexpr double BOUND_MARGIN = 1e-6;

    /// (0,1), (0,2), (0,3), (1,2), (1,3), (2,3).
    constexpr auto& EDGES = quarn::detail::TETRAHEDRON_EDGE_VERTICES;

    struct EdgeAndVertex
    {
        LocalEdge edge;
        local_index_t vertex;
    };

    constexpr std::array< EdgeAndVertex, 12 > EDGE_VERTICES{
        { { { 0, 1 }, 2 },
          { { 0, 1 }, 3 },
          { { 0, 2 }, 1 },
          { { 0, 2 }, 3 },
          { { 0, 3 }, 1 },
          { { 0, 3 }, 2 },
          { { 1, 2 }, 0 },
          { { 1, 2 }, 3 },
          { { 1, 3 }, 0 },
          { { 1, 3 }, 2 },
          { { 2, 3 }, 0 },
          { { 2, 3 }, 1 } }
    };

    /// Facet i, opposite vertex i.
    constexpr std::array< std::array< local_index_t, 3 >, 4 > FACET_VERTICES{
        { { 1, 2, 3 }, { 2, 3, 0 }, { 3, 0, 1 }, { 0, 1, 2 } }
    };

    constexpr std::array< std::array< LocalEdge, 2 >, 3 > OPPOSITE_EDGES{
        { { { { 0, 1 }, { 2, 3 } } },
          { { { 0, 2 }, { 1, 3 } } },
          { { { 0, 3 }, { 1, 2 } } } }
    };

    Points points_of( const quarn::Tetrahedron& tetrahedron )
    {
        const auto& vertices = tetrahedron.vertices();
        return { &vertices[0].get(), &vertices[1].get(), &vertices[2].get(),
                 &vertices[3].get() };
    }

    /// Lists the distance built from the arguments when it is at most the
    /// threshold.
    template< typename... Args >
    bool list_if_close( InternalDistances& distances,
                        double max_distance,
                        double distance,
                        const Args&... args )
    {
        if ( distance <= max_distance )
        {
            distances.emplace_back( distance, args... );
            return true;
        }
        return false;
    }

    /// The squared lengths of the six edges in table order.
    std::array< double, 6 > edge_squared_lengths( const Points& points )
    {
        std::array< double, 6 > squared;
        for ( local_index_t e = 0; e < 6; e++ )
        {
            squared[e] =
              quarn::Vector< 3 >{ *points[EDGES[e][0]], *points[EDGES[e][1]] }
                .length2();
        }
        return squared;
    }

    /// The lengths of the edges of those squared lengths, as
    /// point_point_distance gives them.
    std::array< double, 6 > edge_lengths( const std::array< double, 6 >& squared )
    {
        std::array< double, 6 > lengths;
        for ( local_index_t e = 0; e < 6; e++ )
        {
            lengths[e] = std::sqrt( squared[e] );
        }
        return lengths;
    }

    bool list_vertex_vertex( const std::array< double, 6 >& lengths,
                             double max_distance,
                             InternalDistances& distances )
    {
        bool listed{ false };
        for ( local_index_t e = 0; e < 6; e++ )
        {
            listed |=
              list_if_close( distances, max_distance, lengths[e], EDGES[e] );
        }
        return listed;
    }

    /// Lower bounds of the facet_vertex distances (facet order), then of
    /// the edge_edge ones (table order), when known.
    using EntryBounds = std::optional< std::array< double, 7 > >;

    /// Whether the entry of that bound may be within the threshold.
    bool may_be_close( const EntryBounds& bounds,
                       local_index_t entry,
                       double max_distance )
    {
        return !bounds || !( ( *bounds )[entry] > max_distance );
    }

    bool list_edge_vertex( const Points& points,
                           double max_distance,
                           InternalDistances& distances,
                           const EntryBounds& bounds = std::nullopt )
    {
        bool listed{ false };
        for ( const auto& entry : EDGE_VERTICES )
        {
            if ( !may_be_close( bounds, entry.vertex, max_distance ) )
            {
                continue;
            }
            listed |= list_if_close(
              distances,
              max_distance,
              quarn::point_segment_distance(
                *points[entry.vertex],
                quarn::Segment< 3 >{ *points[entry.edge[0]],
                                     *points[entry.edge[1]] } ),
              entry.vertex,
              entry.edge );
        }
        return listed;
    }

    double facet_vertex_distance( const Points& points, local_index_t vertex )
    {
        const auto& facet = FACET_VERTICES[vertex];
        return quarn::point_triangle_distance(
          *points[vertex], quarn::Triangle< 3 >{ *points[facet[0]],
                                                 *points[facet[1]],
                                                 *points[facet[2]] } );
    }

    /// The edge_edge entry of the pair of opposite edges; none when either
    /// edge is 1e-6 long or shorter.
    std::optional< InternalDistance > edge_edge_distance( const Points& points,
                                                          local_index_t pair )
    {
        const auto& edges = OPPOSITE_EDGES[pair];
        const quarn::Segment< 3 > first{ *points[edges[0][0]],
                                         *points[edges[0][1]] };
        const quarn::Segment< 3 > second{ *points[edges[1][0]],
                                          *points[edges[1][1]] };
        if ( first.length() <= quarn::GLOBAL_EPSILON ||
             second.length() <= quarn::GLOBAL_EPSILON )
        {
            return std::nullopt;
        }
        const auto [distance, on_first, on_second] =
          quarn::segment_segment_distance( first, second );
        return InternalDistance{ distance, edges[0], on_second };
    }

    bool list_facet_vertex( const Points& points,
                            double max_distance,
                            InternalDistances& distances,
                            const EntryBounds& bounds = std::nullopt )
    {
        bool listed{ false };
        for ( local_index_t v = 0; v < 4; v++ )
        {
            if ( !may_be_close( bounds, v, max_distance ) )
            {
                continue;
            }
            listed |= list_if_close( distances, max_distance,
                                     facet_vertex_distance( points, v ), v );
        }
        return listed;
    }

    bool list_edge_edge( const Points& points,
                         double max_distance,
                         InternalDistances& distances,
                         const EntryBounds& bounds = std::nullopt )
    {
        bool listed{ false };
        for ( local_index_t pair = 0; pair < 3; pair++ )
        {
            if ( !may_be_close( bounds, static_cast< local_index_t >( 4 + pair ),
                                max_distance ) )
            {
                continue;
            }
            const auto entry = edge_edge_distance( points, pair );
            if ( entry && entry->distance <= max_distance )
            {
                distances.push_back( *entry );
                listed = true;
            }
        }
        return listed;
    }

    /// |6 volume| less its rounding error, that error's scale for a cross
    /// product's length, and the squared lengths of the seven area
    /// vectors and cross products of lower_bounds, in its order.
    struct VolumeAndNormals
    {
        double volume;
        double cross_error;
        std::array< double, 7 > squared_lengths;
    };

    /// The six edge vectors in table order.
    std::array< quarn::Vector< 3 >, 6 > edge_vectors( const Points& points )
    {
        std::array< quarn::Vector< 3 >, 6 > vectors;
        for ( local_index_t e = 0; e < 6; e++ )
        {
            vectors[e] = quarn::Vector< 3 >{ *points[EDGES[e][0]],
                                             *points[EDGES[e][1]] };
        }
        return vectors;
    }

    std::optional< VolumeAndNormals > volume_and_normals( const Points& points )
    {
        const auto [e1, e2, e3, e12, e13, e23] = edge_vectors( points );
        const auto longest = std::sqrt(
          std::max( { e1.length2(), e2.length2(), e3.length2(), e12.length2(),
                      e13.length2(), e23.length2() } ) );
        // Absolute rounding errors of a cross product's length and of the
        // determinant, far above the few ulps they take.
        const auto cross_error = 1e-14 * longest * longest;
        const auto volume = std::abs( e1.dot( e2.cross( e3 ) ) ) -
                            cross_error * longest;
        if ( !( volume > 0 ) )
        {
            return std::nullopt;
        }
        return VolumeAndNormals{
            volume, cross_error,
            { e12.cross( e13 ).length2(), e2.cross( e3 ).length2(),
              e1.cross( e3 ).length2(), e1.cross( e2 ).length2(),
              e1.cross( e23 ).length2(), e2.cross( e13 ).length2(),
              e3.cross( e12 ).length2() }
        };
    }

    /// The bound of a normal of that squared length: smaller for a longer
    /// normal.
    double normal_bound( const VolumeAndNormals& normals, double squared )
    {
        return normals.volume / ( std::sqrt( squared ) + normals.cross_error ) /
               ( 1 + BOUND_MARGIN );
    }

    /// Lower bounds of the distance from each vertex to its opposite facet
    /// (facet order), then between each pair of opposite edges (table
    /// order): |6 volume| over the facet's area vector or the edges' cross
    /// product, which give the distances to the facet's plane and between
    /// the edges' lines, taken with their rounding errors so that a bound
    /// never exceeds the distance computed. Empty for a (nearly) flat
    /// tetrahedron. A vertex's opposite facet holds the edges it is
    /// measured to, so its bound also bounds its edge_vertex distances.
    EntryBounds lower_bounds( const std::optional< VolumeAndNormals >& normals )
    {
        if ( !normals )
        {
            return std::nullopt;
        }
        std::array< double, 7 > bounds;
        for ( local_index_t i = 0; i < 7; i++ )
        {
            bounds[i] = normal_bound( *normals, normals->squared_lengths[i] );
        }
        return bounds;
    }

    EntryBounds lower_bounds( const Points& points )
    {
        return lower_bounds( volume_and_normals( points ) );
    }

    /// A cheaper sufficient test for is_far_from_flat: each area vector
    /// or cross product of two edges is no longer than the longest edge
    /// squared, so the bound taken with that length (and a margin far above
    /// the rounding of the lengths) is not above the smallest bound.
    /// `squared` holds the squared lengths of the edges in table order.
    bool is_surely_far_from_flat( const Points& points,
                                  const std::array< double, 6 >& squared,
                                  double max_distance )
    {
        using quarn::Vector;
        const Vector< 3 > e1{ *points[0], *points[1] };
        const Vector< 3 > e2{ *points[0], *points[2] };
        const Vector< 3 > e3{ *points[0], *points[3] };
        const auto longest2 = std::max( { squared[0], squared[1], squared[2],
                                          squared[3], squared[4], squared[5] } );
        // The same volume and error as volume_and_normals.
        const auto longest = std::sqrt( longest2 );
        const auto cross_error = 1e-14 * longest * longest;
        const auto volume =
          std::abs( e1.dot( e2.cross( e3 ) ) ) - cross_error * longest;
        const auto normal = longest2 * ( 1 + 1e-9 );
        if ( !( volume > 0 ) || !std::isfinite( normal * normal ) )
        {
            return false;
        }
        return volume / ( normal + cross_error ) / ( 1 + BOUND_MARGIN ) >
               max_distance;
    }

    bool is_surely_far_from_flat( const Points& points, double max_distance )
    {
        return is_surely_far_from_flat(
          points, edge_squared_lengths( points ), max_distance );
    }

    /// True when no distance of the edge-vertex, facet-vertex and edge-edge
    /// steps is within the threshold: when the smallest bound, that of the
    /// longest normal, exceeds it.
    bool is_far_from_flat( const std::optional< VolumeAndNormals >& normals,
                           double max_distance )
    {
        if ( !normals )
        {
            return false;
        }
        double longest{ 0 };
        for ( const auto squared : normals->squared_lengths )
        {
            if ( std::isnan( squared ) )
            {
                return false;
            }
            longest = std::max( longest, squared );
        }
        return normal_bound( *normals, longest ) > max_distance;
    }

    /// Relative margin by which an upper bound stays above the distance
    /// computed: the measurements of the narrowest direction are well
    /// conditioned, and their rounding is far below it.
    constexpr double UPPER_MARGIN = 1e-3;

    /// Lower and upper bounds of smallest_facet_or_edge_pair_distance. In
    /// exact arithmetic that distance is the tetrahedron's smallest width:
    /// each facet_vertex or edge_edge distance is at least the width across
    /// its facet's plane or its edges' lines (|6 volume| over the area
    /// vector or the cross product), and at the narrowest of these
    /// directions the vertex projects into its facet, or the edges cross in
    /// projection (else tilting the direction would narrow the width
    /// further), so that distance is the width. The lower bound is that of
    /// lower_bounds (0 for a nearly flat tetrahedron), the upper one the
    /// width with a far larger margin and an absolute term above the
    /// rounding of a flat tetrahedron's distances; infinite when an edge is
    /// short enough for its edge_edge distances to be left out, or the
    /// points are not finite. Both allow for the rounding of closest
    /// points placed in coordinates far larger than the tetrahedron.
    std::pair< double, double > smallest_distance_bounds( const Points& points )
    {
        const auto [e1, e2, e3, e12, e13, e23] = edge_vectors( points );
        const auto longest2 = std::max( { e1.length2(), e2.length2(), e3.length2(),
                                          e12.length2(), e13.length2(), e23.length2() } );
        const auto shortest2 = std::min( { e1.length2(), e2.length2(), e3.length2(),
                                           e12.length2(), e13.length2(), e23.length2() } );
        const auto longest = std::sqrt( longest2 );
        const auto cross_error = 1e-14 * longest2;
        // The seven area vectors and cross products from three of them:
        // e12 x e13 = a + c - b, e1 x e23 = b - c, e2 x e13 = a + c and
        // e3 x e12 = b - a (their rounding is far below cross_error).
        const auto a = e2.cross( e3 );
        const auto b = e1.cross( e3 );
        const auto c = e1.cross( e2 );
        const auto volume = std::abs( e1.dot( a ) );
        const auto normal = std::sqrt( std::max(
          { ( a + c - b ).length2(), a.length2(), b.length2(), c.length2(),
            ( b - c ).length2(), ( a + c ).length2(), ( b - a ).length2() } ) );
        if ( !std::isfinite( volume ) || !std::isfinite( normal ) )
        {
            return { 0., std::numeric_limits< double >::infinity() };
        }
        // The distances computed place closest points in absolute
        // coordinates: their rounding grows with the coordinates' size.
        double largest{ 0 };
        for ( const auto* point : points )
        {
            for ( const local_index_t axis : { 0, 1, 2 } )
            {
                largest = std::max( largest, std::abs( point->value( axis ) ) );
            }
        }
        const auto placement_error = 1e-14 * largest;
        const auto low_volume = volume - cross_error * longest;
        const auto lower = std::max(
          low_volume > 0
            ? low_volume / ( normal + cross_error ) / ( 1 + BOUND_MARGIN ) -
                placement_error
            : 0.,
          0. );
        const auto edge_floor = 2 * quarn::GLOBAL_EPSILON;
        if ( !( shortest2 > edge_floor * edge_floor ) ||
             !( normal > 2 * cross_error ) )
        {
            return { lower, std::numeric_limits< double >::infinity() };
        }
        const auto upper =
          ( volume + cross_error * longest ) / ( normal - cross_error ) *
            ( 1 + UPPER_MARGIN ) +
          1e-10 * longest + placement_error;
        return { lower, upper };
    }

    /// The smallest facet_vertex or edge_edge distance; those whose lower
    /// bound exceeds the smallest one computed so far are not computed.
    double smallest_facet_or_edge_pair_distance( const Points& points,
                                                 const EntryBounds& bounds )
    {
        local_index_t first{ 0 };
        if ( bounds )
        {
            first = static_cast< local_index_t >(
              std::min_element( bounds->begin(), bounds->end() ) -
              bounds->begin() );
        }
        auto smallest = MAX_DOUBLE;
        const auto measure = [&points, &smallest]( local_index_t entry )
        {
            if ( entry < 4 )
            {
                const auto distance = facet_vertex_distance( points, entry );
                if ( distance < smallest )
                {
                    smallest = distance;
                }
                return;
            }
            const auto pair = edge_edge_distance(
              points, static_cast< local_index_t >( entry - 4 ) );
            if ( pair && pair->distance < smallest )
            {
                smallest = pair->distance;
            }
        };
        measure( first );
        for ( local_index_t entry = 0; entry < 7; entry++ )
        {
            if ( entry != first && !( bounds && ( *bounds )[entry] > smallest ) )
            {
                measure( entry );
            }
        }
        return smallest;
    }

    double smallest_facet_or_edge_pair_distance( const Points& points )
    {
        return smallest_facet_or_edge_pair_distance(
          points, lower_bounds( points ) );
    }

    /// The steps after vertex_vertex and the adjacencies.
    void list_from_edge_vertex( const Points& points,
                                const std::array< double, 6 >& squared,
                                double max_distance,
                                InternalDistances& distances )
    {
        if ( is_surely_far_from_flat( points, squared, max_distance ) )
        {
            return;
        }
        const auto normals = volume_and_normals( points );
        if ( is_far_from_flat( normals, max_distance ) )
        {
            return;
        }
        // A distance whose bound exceeds the threshold is not listed: it is
        // not measured.
        const auto bounds = lower_bounds( normals );
        if ( list_edge_vertex( points, max_distance, distances, bounds ) ||
             list_facet_vertex( points, max_distance, distances, bounds ) )
        {
            return;
        }
        list_edge_edge( points, max_distance, distances, bounds );
    }

    bool list_adjacencies( const std::array< index_t, 4 >& adjacents,
                           InternalDistances& distances )
    {
        // The facets around vertex v are the three others; those around
        // edge (a, b) are the two facets opposite neither end.
        bool listed{ false };
        for ( local_index_t v = 0; v < 4; v++ )
        {
            const auto& facets = FACET_VERTICES[v];
            const auto adjacent = adjacents[facets[0]];
            if ( adjacent != quarn::NO_ID &&
                 adjacent == adjacents[facets[1]] &&
                 adjacent == adjacents[facets[2]] )
            {
                distances.emplace_back( v );
                listed = true;
            }
        }
        if ( listed )
        {
            return true;
        }
        for ( const auto& edge : EDGES )
        {
            std::array< index_t, 2 > around;
            local_index_t nb_around{ 0 };
            for ( local_index_t f = 0; f < 4; f++ )
            {
                if ( f != edge[0] && f != edge[1] )
                {
                    around[nb_around++] = adjacents[f];
                }
            }
            if ( around[0] != quarn::NO_ID && around[0] == around[1] )
            {
                distances.emplace_back( edge );
                listed = true;
            }
        }
        return listed;
    }

    /// The number of tetrahedra of volume status 1, empty at the first of
    /// status 2.
    template< typename Element, typename Geometry >
    std::optional< index_t > count_flat( absl::Span< const Element > elements,
                                         const Geometry& geometry )
    {
        index_t count{ 0 };
        for ( const auto& element : elements )
        {
            const auto status =
              quarn::internal::tetrahedron_volume_status( geometry( element ) );
            if ( status == 2 )
            {
                return std::nullopt;
            }
            count += status;
        }
        return count;
    }

    /// Four finite points in a canonical order, -0 stored as 0, compared
    /// as plain bits and hashed by their digests: equal sets give equal
    /// keys. The order is
    /// that of a cheap digest of each point; two distinct points with equal
    /// digests may make two keys for one set, which costs a recomputation.
    struct FourPoints
    {
        explicit FourPoints( const Points& points )
        {
            std::array< std::array< std::uint64_t, 3 >, 4 > point_bits;
            std::array< std::pair< std::uint64_t, local_index_t >, 4 > order;
            for ( local_index_t v = 0; v < 4; v++ )
            {
                for ( local_index_t c = 0; c < 3; c++ )
                {
                    // Adding 0 turns -0 into 0 and keeps every other value.
                    const auto value = points[v]->value( c ) + 0.;
                    std::memcpy( &point_bits[v][c], &value, sizeof( value ) );
                }
                // Any function of the bits orders them; this one is cheap.
                order[v] = { point_bits[v][0] * 0x9E3779B97F4A7C15ULL +
                               point_bits[v][1] * 0xC2B2AE3D27D4EB4FULL +
                               point_bits[v][2] * 0x165667B19E3779F9ULL,
                             v };
            }
            const auto sort = [&order]( local_index_t a, local_index_t b )
            {
                if ( order[b] < order[a] )
                {
                    std::swap( order[a], order[b] );
                }
            };
            sort( 0, 1 );
            sort( 2, 3 );
            sort( 0, 2 );
            sort( 1, 3 );
            sort( 1, 2 );
            for ( local_index_t v = 0; v < 4; v++ )
            {
                for ( local_index_t c = 0; c < 3; c++ )
                {
                    bits[3 * v + c] = point_bits[order[v].second][c];
                }
                digest = digest * 0x9E3779B97F4A7C15ULL + order[v].first;
                met[v] = order[v].second;
            }
        }

        friend bool operator==( const FourPoints& a, const FourPoints& b )
        {
            std::uint64_t difference{ 0 };
            for ( std::size_t i = 0; i < a.bits.size(); i++ )
            {
                difference |= a.bits[i] ^ b.bits[i];
            }
            return difference == 0;
        }

        /// The digest of the points in order: equal keys have equal
        /// digests, and hashing it hashes 8 bytes instead of 96.
        template< typename H >
        friend H AbslHashValue( H h, const FourPoints& value )
        {
            return H::combine( std::move( h ), value.digest );
        }

        std::array< std::uint64_t, 12 > bits;
        std::uint64_t digest{ 0 };
        /// The place of each point in the order the key was made from (not
        /// compared).
        std::array< local_index_t, 4 > met;
    };

    /// Open-addressing table of FourPoints keys: the entries in a vector in
    /// the order they were made, the slots holding their positions (4 bytes
    /// each), so that growing moves no entry and emptying keeps the
    /// storage.
    template< typename Value >
    class FourPointsTable
    {
    public:
        struct Entry
        {
            FourPoints key;
            Value value;
        };

        explicit FourPointsTable( index_t nb_entries )
            : first_nb_slots_{ std::bit_ceil( 2 * std::size_t{ nb_entries } ) }
        {
            entries_.reserve( nb_entries );
            resize_slots( first_nb_slots_ );
        }

        /// The entry of the key, made with a default value when there was
        /// none; whether it was made. The reference lasts until the next
        /// entry is made.
        std::pair< Entry&, bool > find_or_make( const FourPoints& key )
        {
            if ( 2 * ( entries_.size() + 1 ) > slots_.size() )
            {
                resize_slots( 2 * slots_.size() );
            }
            auto slot = first_slot( key.digest );
            while ( slots_[slot] != 0 )
            {
                auto& entry = entries_[slots_[slot] - 1];
                if ( entry.key == key )
                {
                    return { entry, false };
                }
                slot = ( slot + 1 ) & mask_;
            }
            entries_.push_back( { key, Value{} } );
            slots_[slot] = static_cast< std::uint32_t >( entries_.size() );
            return { entries_.back(), true };
        }

        /// Removes every entry, keeping the storage; the slots in use go
        /// back to their first count, so that a table grown once neither
        /// clears nor spreads its probes over all of its storage again.
        void clear()
        {
            entries_.clear();
            resize_slots( first_nb_slots_ );
        }

        /// The entries the storage holds without growing.
        std::size_t capacity() const
        {
            return std::max( entries_.capacity(), slots_.capacity() / 2 );
        }

    private:
        std::size_t first_slot( std::uint64_t digest ) const
        {
            return static_cast< std::size_t >(
                     ( digest ^ ( digest >> 31 ) ) * 0x9E3779B97F4A7C15ULL >>
                     shift_ ) &
                   mask_;
        }

        /// Slots for `count` (a power of two), the entries placed again.
        void resize_slots( std::size_t count )
        {
            slots_.assign( count, 0 );
            mask_ = count - 1;
            shift_ = 64 - static_cast< unsigned >( std::countr_zero( count ) );
            for ( std::size_t e = 0; e < entries_.size(); e++ )
            {
                auto slot = first_slot( entries_[e].key.digest );
                while ( slots_[slot] != 0 )
                {
                    slot = ( slot + 1 ) & mask_;
                }
                slots_[slot] = static_cast< std::uint32_t >( e + 1 );
            }
        }

        std::size_t first_nb_slots_;
        std::vector< Entry > entries_;
        /// 0 for an empty slot, else the entry's position + 1.
        std::vector< std::uint32_t > slots_;
        std::size_t mask_{ 0 };
        unsigned shift_{ 64 };
    };

    bool is_finite( const Points& points )
    {
        for ( const auto* point : points )
        {
            for ( local_index_t c = 0; c < 3; c++ )
            {
                if ( !std::isfinite( point->value( c ) ) )
                {
                    return false;
                }
            }
        }
        return true;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        InternalDistance::InternalDistance(
          double distance, const std::array< local_index_t, 2 >& vertices )
          : kind{ KIND::vertex_vertex }
          , distance{ distance }
          , vertices( vertices )
        {
        }

        InternalDistance::InternalDistance(
          const std::array< local_index_t, 2 >& vertices )
          : kind{ KIND::double_adjacency }
          , distance{ 0 }
          , vertices( vertices )
        {
        }

        InternalDistance::InternalDistance(
          double distance,
          local_index_t vertex,
          const std::array< local_index_t, 2 >& vertices )
          : kind{ KIND::edge_vertex }
          , distance{ distance }
          , vertex{ vertex }
          , vertices( vertices )
        {
        }

        InternalDistance::InternalDistance( double distance,
                                            local_index_t vertex )
          : kind{ KIND::facet_vertex }
          , distance{ distance }
          , vertex{ vertex }
        {
        }

        InternalDistance::InternalDistance( local_index_t vertex )
          : kind{ KIND::triple_adjacency }
          , distance{ 0 }
          , vertex{ vertex }
        {
        }

        InternalDistance::InternalDistance(
          double distance,
          const std::array< local_index_t, 2 >& vertices,
          const Point< 3 >& point )
          : kind{ KIND::edge_edge }
          , distance{ distance }
          , vertices( vertices )
          , point( point )
        {
        }

        InternalDistances fast_tetrahedron_internal_distances(
          const TetrahedralSolid< 3 >& solid,
          index_t tetrahedron,
          const InternalDistance::Options& options )
        {
            const auto geometry = solid.tetrahedron( tetrahedron );
            std::array< index_t, 4 > adjacents{ NO_ID, NO_ID, NO_ID, NO_ID };
            for ( local_index_t f = 0; options.with_adjacencies && f < 4; f++ )
            {
                adjacents[f] =
                  solid.polyhedron_adjacent( { tetrahedron, f } ).value_or(
                    NO_ID );
            }
            return fast_tetrahedron_internal_distances(
              points_of( geometry ), adjacents, options );
        }

        InternalDistances fast_tetrahedron_internal_distances(
          const std::array< const Point< 3 >*, 4 >& points,
          const std::array< index_t, 4 >& adjacents,
          const InternalDistance::Options& options )
        {
            const auto squared = edge_squared_lengths( points );
            InternalDistances distances;
            if ( list_vertex_vertex(
                   edge_lengths( squared ), options.max_distance, distances ) )
            {
                return distances;
            }
            if ( options.with_adjacencies &&
                 list_adjacencies( adjacents, distances ) )
            {
                return distances;
            }
            list_from_edge_vertex(
              points, squared, options.max_distance, distances );
            return distances;
        }

        InternalDistances fast_tetrahedron_internal_distances(
          const Tetrahedron& tetrahedron,
          const InternalDistance::Options& options )
        {
            return fast_tetrahedron_internal_distances(
              points_of( tetrahedron ), {}, { options.max_distance, false } );
        }

        InternalDistances fast_tetrahedron_internal_distances_relative(
          const Tetrahedron& tetrahedron, double ratio )
        {
            return fast_tetrahedron_internal_distances_relative(
              points_of( tetrahedron ), ratio );
        }

        InternalDistances fast_tetrahedron_internal_distances_relative(
          const std::array< const Point< 3 >*, 4 >& points, double ratio )
        {
            const auto squared = edge_squared_lengths( points );
            const auto lengths = edge_lengths( squared );
            double longest{ 0 };
            for ( const auto length : lengths )
            {
                longest = std::max( longest, length );
            }
            const auto max_distance = ratio * longest;
            InternalDistances distances;
            if ( !list_vertex_vertex( lengths, max_distance, distances ) )
            {
                list_from_edge_vertex(
                  points, squared, max_distance, distances );
            }
            return distances;
        }

        InternalDistance minimal_tetrahedron_internal_distance(
          const Tetrahedron& tetrahedron )
        {
            const auto points = points_of( tetrahedron );
            InternalDistances distances;
            list_facet_vertex( points, MAX_DOUBLE, distances );
            list_edge_edge( points, MAX_DOUBLE, distances );
            InternalDistance result;
            for ( const auto& distance : distances )
            {
                if ( distance.distance < result.distance ||
                     result.kind == InternalDistance::KIND::none )
                {
                    result = distance;
                }
            }
            return result;
        }

        bool has_internal_distance_below_epsilon(
          const Tetrahedron& tetrahedron )
        {
            const auto points = points_of( tetrahedron );
            InternalDistances distances;
            return list_facet_vertex( points, GLOBAL_EPSILON, distances ) ||
                   list_edge_edge( points, GLOBAL_EPSILON, distances );
        }

        local_index_t tetrahedron_volume_status(
          const Tetrahedron& tetrahedron )
        {
            if ( tetrahedron_volume_sign( tetrahedron ) == SIGN::positive )
            {
                return 0;
            }
            return has_internal_distance_below_epsilon( tetrahedron ) ? 1 : 2;
        }

        std::optional< index_t > compute_number_of_negative_tetrahedra(
          absl::Span< const Tetrahedron > tetrahedra )
        {
            return count_flat( tetrahedra,
                               []( const Tetrahedron& tetrahedron )
                               -> const Tetrahedron& { return tetrahedron; } );
        }

        std::optional< index_t > compute_number_of_negative_tetrahedra(
          absl::Span< const ModifiedTetrahedron > tetrahedra )
        {
            return count_flat( tetrahedra,
                               []( const ModifiedTetrahedron& modified )
                               -> const Tetrahedron&
                               { return modified.tetrahedron; } );
        }

        class FourPointsInternalDistance::Impl
        {
        public:
            /// Room for the few hundred sets of one local optimisation.
            Impl() : cache_( 256 ) {}

            /// A cache emptied by the last one destroyed on this thread,
            /// whose storage the next one made here takes over: an optimiser
            /// makes one per run, and runs follow one another by the
            /// thousand.
            static std::unique_ptr< Impl >& spare()
            {
                thread_local std::unique_ptr< Impl > spare;
                return spare;
            }

            /// Empties the cache for a reuse, keeping its storage unless it
            /// grew past what a reuse should hold; whether it may be reused.
            bool make_reusable()
            {
                // About 8 MiB of entries.
                constexpr std::size_t MAX_KEPT_ENTRIES{ 65536 };
                if ( cache_.capacity() > MAX_KEPT_ENTRIES )
                {
                    return false;
                }
                cache_.clear();
                return true;
            }

            double smallest_internal_distance( const Tetrahedron& tetrahedron )
            {
                const auto points = points_of( tetrahedron );
                if ( !is_finite( points ) )
                {
                    return minimal_tetrahedron_internal_distance( tetrahedron )
                      .distance;
                }
                const auto [entry, inserted] =
                  cache_.find_or_make( FourPoints{ points } );
                if ( inserted )
                {
                    entry.value.value =
                      smallest_facet_or_edge_pair_distance( points );
                }
                else if ( entry.value.pending )
                {
                    compute_first_seen( entry );
                }
                return entry.value.value;
            }

            bool is_smallest_internal_distance_above(
              const Tetrahedron& tetrahedron, double threshold )
            {
                const auto points = points_of( tetrahedron );
                if ( !is_finite( points ) )
                {
                    return !( minimal_tetrahedron_internal_distance( tetrahedron )
                                .distance <= threshold );
                }
                const auto [entry, inserted] =
                  cache_.find_or_make( FourPoints{ points } );
                auto& value = entry.value;
                if ( !inserted && !value.pending )
                {
                    return !( value.value <= threshold );
                }
                // The bounds hold for the distances of every order of the
                // points: their margin is far above the rounding.
                std::optional< VolumeAndNormals > normals;
                if ( is_surely_far_from_flat( points, threshold ) ||
                     is_far_from_flat(
                       normals = volume_and_normals( points ), threshold ) )
                {
                    if ( inserted )
                    {
                        remember_first_seen( entry, points );
                    }
                    return true;
                }
                if ( inserted )
                {
                    value.value = smallest_facet_or_edge_pair_distance(
                      points, lower_bounds( normals ) );
                }
                else
                {
                    compute_first_seen( entry );
                }
                return !( value.value <= threshold );
            }

            std::pair< double, double > smallest_internal_distance_bounds(
              const Tetrahedron& tetrahedron )
            {
                const auto points = points_of( tetrahedron );
                if ( !is_finite( points ) )
                {
                    const auto value =
                      minimal_tetrahedron_internal_distance( tetrahedron )
                        .distance;
                    return { value, value };
                }
                const auto [entry, inserted] =
                  cache_.find_or_make( FourPoints{ points } );
                if ( !inserted && !entry.value.pending )
                {
                    return { entry.value.value, entry.value.value };
                }
                if ( inserted )
                {
                    remember_first_seen( entry, points );
                }
                return smallest_distance_bounds( points );
            }

        private:
            /// A set's distance, computed in the order of the points the
            /// set was first met in; until it is needed (pending), that
            /// order is the key's `met` order, and bit 3 v + c of
            /// `negative_zeros` marks coordinate c of the key's point v met
            /// as -0 (which the key stores as 0).
            struct Value
            {
                double value{ 0 };
                std::uint16_t negative_zeros{ 0 };
                bool pending{ false };
            };
            using Table = FourPointsTable< Value >;

            /// Keeps what the distance of a set met now for the first time,
            /// computed later, needs of the order of its points.
            static void remember_first_seen( Table::Entry& entry,
                                             const Points& points )
            {
                std::uint16_t negative_zeros{ 0 };
                for ( local_index_t v = 0; v < 4; v++ )
                {
                    const auto& point = *points[entry.key.met[v]];
                    for ( local_index_t c = 0; c < 3; c++ )
                    {
                        const auto value = point.value( c );
                        if ( value == 0 && std::signbit( value ) )
                        {
                            negative_zeros |=
                              static_cast< std::uint16_t >( 1U << ( 3 * v + c ) );
                        }
                    }
                }
                entry.value.negative_zeros = negative_zeros;
                entry.value.pending = true;
            }

            static void compute_first_seen( Table::Entry& entry )
            {
                const auto& key = entry.key;
                std::array< Point< 3 >, 4 > corners;
                for ( local_index_t v = 0; v < 4; v++ )
                {
                    std::array< double, 3 > coordinates;
                    for ( local_index_t c = 0; c < 3; c++ )
                    {
                        std::memcpy( &coordinates[c], &key.bits[3 * v + c],
                                     sizeof( double ) );
                        if ( ( entry.value.negative_zeros >> ( 3 * v + c ) ) & 1U )
                        {
                            coordinates[c] = -0.;
                        }
                    }
                    corners[key.met[v]] = Point< 3 >{ coordinates };
                }
                entry.value.value = smallest_facet_or_edge_pair_distance(
                  { &corners[0], &corners[1], &corners[2], &corners[3] } );
                entry.value.pending = false;
            }

            Table cache_;
        };

        FourPointsInternalDistance::FourPointsInternalDistance()
          : impl_{ Impl::spare() ? std::move( Impl::spare() )
                                 : std::make_unique< Impl >() }
        {
        }

        FourPointsInternalDistance::FourPointsInternalDistance(
          FourPointsInternalDistance&& ) noexcept = default;

        FourPointsInternalDistance& FourPointsInternalDistance::operator=(
          FourPointsInternalDistance&& ) noexcept = default;

        FourPointsInternalDistance::~FourPointsInternalDistance()
        {
            if ( impl_ && !Impl::spare() && impl_->make_reusable() )
            {
                Impl::spare() = std::move( impl_ );
            }
        }

        double FourPointsInternalDistance::smallest_internal_distance(
          const Tetrahedron& tetrahedron )
        {
            return impl_->smallest_internal_distance( tetrahedron );
        }

        std::pair< double, double >
          FourPointsInternalDistance::smallest_internal_distance_bounds(
            const Tetrahedron& tetrahedron )
        {
            return impl_->smallest_internal_distance_bounds( tetrahedron );
        }

        bool FourPointsInternalDistance::is_smallest_internal_distance_above(
          const Tetrahedron& tetrahedron, double threshold )
        {
            return impl_->is_smallest_internal_distance_above(
              tetrahedron, threshold );
        }
    } // namespace internal
} // namespace quarn
