#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <background/common/internal_distance.h>
#include <cmath>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <limits>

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

    bool list_vertex_vertex( const Points& points,
                             double max_distance,
                             InternalDistances& distances )
    {
        bool listed{ false };
        for ( const auto& edge : EDGES )
        {
            listed |= list_if_close(
              distances,
              max_distance,
              quarn::point_point_distance( *points[edge[0]], *points[edge[1]] ),
              edge );
        }
        return listed;
    }

    bool list_edge_vertex( const Points& points,
                           double max_distance,
                           InternalDistances& distances )
    {
        bool listed{ false };
        for ( const auto& entry : EDGE_VERTICES )
        {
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

    bool list_facet_vertex( const Points& points,
                            double max_distance,
                            InternalDistances& distances )
    {
        bool listed{ false };
        for ( local_index_t v = 0; v < 4; v++ )
        {
            const auto& facet = FACET_VERTICES[v];
            listed |= list_if_close(
              distances,
              max_distance,
              quarn::point_triangle_distance(
                *points[v], quarn::Triangle< 3 >{ *points[facet[0]],
                                                  *points[facet[1]],
                                                  *points[facet[2]] } ),
              v );
        }
        return listed;
    }

    bool list_edge_edge( const Points& points,
                         double max_distance,
                         InternalDistances& distances )
    {
        bool listed{ false };
        for ( const auto& pair : OPPOSITE_EDGES )
        {
            const quarn::Segment< 3 > first{ *points[pair[0][0]],
                                             *points[pair[0][1]] };
            const quarn::Segment< 3 > second{ *points[pair[1][0]],
                                              *points[pair[1][1]] };
            if ( first.length() <= quarn::GLOBAL_EPSILON ||
                 second.length() <= quarn::GLOBAL_EPSILON )
            {
                continue;
            }
            const auto [distance, on_first, on_second] =
              quarn::segment_segment_distance( first, second );
            listed |= list_if_close(
              distances, max_distance, distance, pair[0], on_second );
        }
        return listed;
    }

    /// The steps after vertex_vertex and the adjacencies.
    void list_from_edge_vertex( const Points& points,
                                double max_distance,
                                InternalDistances& distances )
    {
        if ( list_edge_vertex( points, max_distance, distances ) ||
             list_facet_vertex( points, max_distance, distances ) )
        {
            return;
        }
        list_edge_edge( points, max_distance, distances );
    }

    bool list_adjacencies( const quarn::TetrahedralSolid< 3 >& solid,
                           index_t tetrahedron,
                           InternalDistances& distances )
    {
        std::array< index_t, 4 > adjacents;
        for ( local_index_t f = 0; f < 4; f++ )
        {
            adjacents[f] =
              solid.polyhedron_adjacent( { tetrahedron, f } ).value_or(
                quarn::NO_ID );
        }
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

    /// Four points in a canonical order: equal sets give equal keys.
    struct FourPoints
    {
        explicit FourPoints( const Points& unordered )
        {
            auto sorted = unordered;
            const auto less = []( const Point< 3 >* a, const Point< 3 >* b )
            { return *a < *b; };
            std::sort( sorted.begin(), sorted.end(), less );
            for ( local_index_t v = 0; v < 4; v++ )
            {
                points[v] = *sorted[v];
            }
        }

        friend bool operator==( const FourPoints&,
                                const FourPoints& ) = default;

        template< typename H >
        friend H AbslHashValue( H h, const FourPoints& value )
        {
            return H::combine( std::move( h ), value.points );
        }

        std::array< Point< 3 >, 4 > points;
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
            const auto points = points_of( geometry );
            InternalDistances distances;
            if ( list_vertex_vertex(
                   points, options.max_distance, distances ) )
            {
                return distances;
            }
            if ( options.with_adjacencies &&
                 list_adjacencies( solid, tetrahedron, distances ) )
            {
                return distances;
            }
            list_from_edge_vertex( points, options.max_distance, distances );
            return distances;
        }

        InternalDistances fast_tetrahedron_internal_distances(
          const Tetrahedron& tetrahedron,
          const InternalDistance::Options& options )
        {
            const auto points = points_of( tetrahedron );
            InternalDistances distances;
            if ( !list_vertex_vertex(
                   points, options.max_distance, distances ) )
            {
                list_from_edge_vertex(
                  points, options.max_distance, distances );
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
            double smallest_internal_distance( const Tetrahedron& tetrahedron )
            {
                const auto points = points_of( tetrahedron );
                if ( !is_finite( points ) )
                {
                    return minimal_tetrahedron_internal_distance( tetrahedron )
                      .distance;
                }
                const auto [entry, inserted] =
                  cache_.try_emplace( FourPoints{ points } );
                if ( inserted )
                {
                    entry->second =
                      minimal_tetrahedron_internal_distance( tetrahedron )
                        .distance;
                }
                return entry->second;
            }

        private:
            absl::flat_hash_map< FourPoints, double > cache_;
        };

        FourPointsInternalDistance::FourPointsInternalDistance()
          : impl_{ std::make_unique< Impl >() }
        {
        }

        FourPointsInternalDistance::FourPointsInternalDistance(
          FourPointsInternalDistance&& ) noexcept = default;

        FourPointsInternalDistance& FourPointsInternalDistance::operator=(
          FourPointsInternalDistance&& ) noexcept = default;

        FourPointsInternalDistance::~FourPointsInternalDistance() = default;

        double FourPointsInternalDistance::smallest_internal_distance(
          const Tetrahedron& tetrahedron )
        {
            return impl_->smallest_internal_distance( tetrahedron );
        }
    } // namespace internal
} // namespace quarn
