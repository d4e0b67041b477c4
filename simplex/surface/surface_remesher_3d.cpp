/*
 * Remeshes a surface in space by running a front on the background mesh, then a flat front on each
 * region the first one leaves open, then edge collapses on what the flat front leaves. A region is
 * flattened, its chains are closed by fans around added vertices, and the flat result is lifted
 * back through the "3d" vertex attribute. Each pass hands the next a vertex mapping into the
 * output surface, so a pass must be transferred before the regions it left are worked on. A region
 * whose flat remeshing raises KernovaException goes straight to the collapses. Output adjacencies
 * across the passes are rebuilt at the end.
 */
#include <simplex/surface/surface_remesher_3d.h>

#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <common/metric/constant_metric.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <optional>
#include <numerics/lscm_parameterization.h>
#include <simplex/frontal/frontal_remesher.h>
#include <simplex/surface/detail/fill_swap.h>
#include <simplex/surface/detail/flat_remaining_surface.h>
#include <simplex/surface/remesh_surface_2d.h>
#include <utility>

namespace
{
    using quarn::index_t;

    /// A surface in space with the triangles and adjacencies of the flat
    /// one, vertex i at lifted_point( i ).
    template< typename LiftedPoint >
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > lift_flat_surface(
      const quarn::TriangulatedSurface< 2 >& flat,
      const LiftedPoint& lifted_point )
    {
        auto lifted = quarn::TriangulatedSurface< 3 >::create();
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *lifted );
        // Points are created in index order, so the flat vertex indices can be reused unchanged in
        // the triangles below.
        for ( index_t v = 0; v < flat.nb_vertices(); ++v )
        {
            builder->create_point( lifted_point( v ) );
        }
        builder->reserve_triangles( flat.nb_polygons() );
        for ( index_t t = 0; t < flat.nb_polygons(); ++t )
        {
            builder->create_triangle( { flat.polygon_vertex( { t, 0 } ),
                                        flat.polygon_vertex( { t, 1 } ),
                                        flat.polygon_vertex( { t, 2 } ) } );
        }
        // Adjacencies need a second pass because a neighbour may have a higher index than t and
        // must exist before it is linked. Each link is set from its own side only; the neighbour's
        // turn sets the other direction.
        for ( index_t t = 0; t < flat.nb_polygons(); ++t )
        {
            for ( const quarn::local_index_t e : { 0, 1, 2 } )
            {
                if ( const auto adjacent = flat.polygon_adjacent( { t, e } ) )
                {
                    builder->set_polygon_adjacent( { t, e }, adjacent.value() );
                }
            }
        }
        return lifted;
    }

    /// The metric's value at the region's vertex 0, refused unless finite
    /// and positive.
    double parameterization_target( const quarn::TriangulatedSurface< 3 >& region,
                                    const quarn::Metric< 3 >& metric )
    {
        // Checked first because the target is read at vertex 0, which an empty region does not
        // have.
        if ( region.nb_vertices() == 0 )
        {
            throw quarn::KernovaException(
              "[remesh_surface_using_parameterization] The region has no "
              "vertex" );
        }
        const auto& point = region.point( 0 );
        const auto target = metric.metric( point );
        // An infinite value passes the test against zero, so finiteness is tested separately; NaN,
        // zero and negative values are refused too.
        if ( !std::isfinite( target ) || !( target > 0 ) )
        {
            throw quarn::KernovaException(
              "[remesh_surface_using_parameterization] Invalid metric value ",
              target, " at point (", point.value( 0 ), ", ", point.value( 1 ),
              ", ", point.value( 2 ), ")" );
        }
        return target;
    }

    /// Twice the signed area of the flat triangle (apex, p, q).
    double fan_orientation( const quarn::Point< 2 >& apex,
                            const quarn::Point< 2 >& p,
                            const quarn::Point< 2 >& q )
    {
        // Positive when apex lies to the left of the edge from p to q. With p (0, 0), q (1, 0) and
        // apex (0, 1) the result is 1 * 1 - 0 * 0 = 1, twice the area 0.5.
        return ( q.value( 0 ) - p.value( 0 ) ) *
                 ( apex.value( 1 ) - p.value( 1 ) ) -
               ( q.value( 1 ) - p.value( 1 ) ) *
                 ( apex.value( 0 ) - p.value( 0 ) );
    }

    /// The plane point of the vertex closing a chain: the midpoint of its
    /// last and first vertices. A chain bulging out of its chord puts that
    /// midpoint inside the region, and its fan would fold over the region's
    /// own triangles; the point is then moved off the chord, along its left
    /// normal (the side away from the region), until every fan triangle
    /// turns counter-clockwise with a height of at least a hundredth of the
    /// chord. A chain too bent for that keeps the midpoint.
    quarn::Point< 2 > fan_apex( const quarn::TriangulatedSurface< 2 >& flat,
                                absl::Span< const index_t > chain )
    {
        const auto& first = flat.point( chain.front() );
        const auto& last = flat.point( chain.back() );
        const auto middle = ( last + first ) * 0.5;
        bool folded = false;
        for ( std::size_t k = 1; k < chain.size(); ++k )
        {
            // Written as a negated comparison so that a zero area counts as folded as well. A
            // straight chain (0, 0), (1, 0), (2, 0) has its midpoint on its own edges, gives 0 for
            // both, and is therefore moved.
            folded = folded || !( fan_orientation( middle,
                                                   flat.point( chain[k - 1] ),
                                                   flat.point( chain[k] ) ) > 0 );
        }
        const auto dx = last.value( 0 ) - first.value( 0 );
        const auto dy = last.value( 1 ) - first.value( 1 );
        const auto chord = std::sqrt( dx * dx + dy * dy );
        // A closed or zero-length chord has no direction to move along and would divide by zero
        // below, so the midpoint is returned even when the fan folds.
        if ( !folded || !( chord > 0 ) )
        {
            return middle;
        }
        // The chord direction (dx, dy) turned a quarter counter-clockwise and scaled to length
        // one, so an offset along it is a plain distance.
        const quarn::Point< 2 > normal{ { -dy / chord, dx / chord } };
        // Each fan orientation is affine in the offset t along the normal:
        // base + t * slope; it must reach the edge's length times the
        // height asked.
        const auto height = 0.01 * chord;
        // The admissible offsets form an interval that each edge of the chain can only narrow. It
        // starts at 0, so the point is never moved to the right of the chord.
        double lowest = 0;
        double highest = std::numeric_limits< double >::infinity();
        for ( std::size_t k = 1; k < chain.size(); ++k )
        {
            const auto& p = flat.point( chain[k - 1] );
            const auto& q = flat.point( chain[k] );
            const auto base = fan_orientation( middle, p, q );
            // Moving the point by exactly one unit and subtracting the base gives the slope, since
            // the orientation is affine in the offset.
            const auto slope = fan_orientation( middle + normal, p, q ) - base;
            // Twice a triangle's area is edge length times height, hence the edge length here. For
            // the straight chain above, the chord is 2, the height 0.02 and each edge 1 long, so
            // needed is 0.02, the slope is 1 and the offset becomes 0.02: the apex lands at (1,
            // 0.02).
            const auto needed =
              height * std::hypot( q.value( 0 ) - p.value( 0 ),
                                   q.value( 1 ) - p.value( 1 ) ) -
              base;
            // An edge advancing along the chord gains area as the point moves left, so it sets a
            // lower bound on the offset.
            if ( slope > 0 )
            {
                lowest = std::max( lowest, needed / slope );
            }
            else if ( slope == 0 && needed > 0 )
            {
                // An edge parallel to the normal keeps the same area at each offset; if that area
                // is too small, no move can help.
                return middle;
            }
            else if ( slope < 0 )
            {
                // An edge running back against the chord loses area as the point moves left.
                // Dividing by the negative slope reverses the inequality, which makes this an
                // upper bound.
                highest = std::min( highest, needed / slope );
            }
        }
        // The bounds cross when one edge asks for a larger offset than another allows, so no
        // single point on the normal serves the whole fan.
        if ( !( lowest <= highest ) || !std::isfinite( lowest ) )
        {
            return middle;
        }
        // The smallest admissible offset keeps the added vertex as close to the chord as the
        // height condition permits.
        return middle + normal * lowest;
    }

    /// Twice the area vector of a triangle of the surface.
    quarn::Vector< 3 > fill_swap_area(
      const quarn::TriangulatedSurface< 3 >& surface,
      const std::array< index_t, 3 >& triangle )
    {
        const auto& a = surface.point( triangle[0] );
        return quarn::Vector< 3 >{ a, surface.point( triangle[1] ) }.cross(
          quarn::Vector< 3 >{ a, surface.point( triangle[2] ) } );
    }

    /// The flat front of a flattened region that places no apex inside the
    /// fans closing its chains: a point there lifts into the strip between
    /// a chord and the border under it, where its triangles stand across
    /// the surface or turn over. An apex is inside when the vertex
    /// attribute "fan" interpolated at it exceeds 1e-6; an apex landing on
    /// a macro edge is left to the front.
    class FanFreeFrontalRemesher2D : public quarn::internal::FrontalRemesher2D
    {
    public:
        // The attribute is kept by reference, so the flattened region that holds it must outlive
        // the remesher.
        FanFreeFrontalRemesher2D(
          const quarn::TriangulatedSurface< 2 >& surface,
          quarn::TriangulatedSurfaceBuilder< 2 >& builder,
          quarn::TriangulatedSurfaceEpsilonModifier< 2 >& modifier,
          const quarn::Metric< 2 >& metric,
          absl::Span< const index_t > lock_vertices,
          const quarn::VariableAttribute< double >& fan )
            : FrontalRemesher2D{ surface, builder, modifier, metric,
                                 lock_vertices },
              fan_( fan )
        {
        }

        std::optional< Apex > compute_new_apex(
          const MacroEdge& edge, const quarn::Point< 2 >& origin ) override
        {
            auto apex = FrontalRemesher2D::compute_new_apex( edge, origin );
            // The base class picks the apex; this override can only withdraw it, never move it.
            // The macro edge test comes first, so such an apex is returned without looking at the
            // fan attribute.
            if ( apex && !apex->macro_edge && is_in_fan( apex.value() ) )
            {
                return std::nullopt;
            }
            return apex;
        }

    private:
        bool is_in_fan( const Apex& apex ) const
        {
            // The attribute is 1 at the vertex added for a chain and 0 at the region's own
            // vertices. Inside a fan triangle its interpolated value is thus the barycentric
            // weight of the added vertex: 1/3 at the centroid, and 0 on the chain edge opposite
            // it, where an apex is still accepted.
            const auto& surface = background_mesh();
            std::array< quarn::Point< 2 >, 3 > corners;
            std::array< double, 3 > weights{};
            bool any = false;
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                const auto vertex = surface.polygon_vertex( { apex.polygon, k } );
                corners[k] = surface.point( vertex );
                weights[k] = fan_.value( vertex );
                any = any || weights[k] > 0;
            }
            // With no positive weight at the corners the interpolated value cannot be positive, so
            // the common case ends here without computing areas.
            if ( !any )
            {
                return false;
            }
            const auto area = fan_orientation( corners[0], corners[1], corners[2] );
            // A flat triangle has no barycentric coordinates and would divide by zero. As it
            // touches a fan vertex, the apex is treated as inside.
            if ( !( std::abs( area ) > 0 ) )
            {
                return true;
            }
            double weight = 0;
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                // The weight of corner k is the area spanned by the apex and the two other
                // corners, over the whole area. Both carry the same sign for a point inside, so
                // the ratio does not depend on how the triangle is oriented.
                weight += weights[k] *
                          fan_orientation( apex.point, corners[( k + 1 ) % 3],
                                           corners[( k + 2 ) % 3] ) /
                          area;
            }
            return weight > 1e-6;
        }

        const quarn::VariableAttribute< double >& fan_;
    };

    /// The border loop of triangles forming a disc without inner vertex
    /// (each vertex once on the loop, two triangles fewer than vertices),
    /// in the triangles' orientation from its smallest vertex; none
    /// otherwise.
    std::optional< std::vector< index_t > > fill_swap_loop(
      const std::vector< std::array< index_t, 3 > >& triangles,
      const absl::flat_hash_map< std::pair< index_t, index_t >, index_t >& edges )
    {
        // Maps each border vertex to the one after it. A directed edge is on the border when no
        // triangle holds its reverse.
        absl::flat_hash_map< index_t, index_t > next;
        for ( const auto& [edge, triangle] : edges )
        {
            // The emplace fails when two border edges leave the same vertex, as where the border
            // touches itself; such a border is not a simple loop.
            if ( !edges.contains( std::pair{ edge.second, edge.first } ) &&
                 !next.emplace( edge.first, edge.second ).second )
            {
                return std::nullopt;
            }
        }
        // A disc with its vertices all on the border has two triangles fewer than vertices: a quad
        // has 4 and 2. Four triangles around one inner vertex give 4 border vertices against 6
        // expected, and are refused.
        if ( next.size() != triangles.size() + 2 )
        {
            return std::nullopt;
        }
        // Hash map iteration order is unspecified; starting from the smallest vertex makes the
        // loop, and the choice among equal triangulations later, independent of it. The map is not
        // empty here, since its size is at least 2.
        auto start = next.begin()->first;
        for ( const auto& entry : next )
        {
            start = std::min( start, entry.first );
        }
        std::vector< index_t > loop{ start };
        while ( loop.size() < next.size() )
        {
            const auto found = next.find( loop.back() );
            // Coming back to the start before all border vertices were visited means the border
            // has several loops. The count test above cannot exclude that alone.
            if ( found == next.end() || found->second == loop.front() )
            {
                return std::nullopt;
            }
            loop.push_back( found->second );
        }
        const auto closing = next.find( loop.back() );
        if ( closing == next.end() || closing->second != loop.front() )
        {
            return std::nullopt;
        }
        return loop;
    }

    /// Loops longer than this are not retriangulated (cubic cost).
    constexpr std::size_t FILL_SWAP_MAX_LOOP = 32;

    /// The triangulation of the loop (triangles of loop vertices in loop
    /// order) whose smallest facing cosine is largest, when that cosine is
    /// larger than worst; none otherwise or when the loop is too long.
    template< typename FacingCosine >
    std::optional< std::vector< std::array< index_t, 3 > > >
      fill_swap_best_triangulation( const std::vector< index_t >& loop,
                                    const FacingCosine& facing_cosine,
                                    double worst )
    {
        const auto n = loop.size();
        // The search below evaluates one triangle per triple of loop vertices, which is 4960 at
        // the limit of 32, and each evaluation scans the whole reference surface.
        if ( n < 3 || n > FILL_SWAP_MAX_LOOP )
        {
            return std::nullopt;
        }
        // best[i][k]: the largest smallest cosine over the triangulations of
        // the loop stretch i..k closed by the chord (i, k); split[i][k] the
        // third corner of the triangle on that chord.
        std::vector< std::vector< double > > best(
          n, std::vector< double >( n, std::numeric_limits< double >::max() ) );
        std::vector< std::vector< std::size_t > > split(
          n, std::vector< std::size_t >( n, 0 ) );
        // Stretches are solved from short to long, so both parts of a split are final when read.
        // Neighbouring vertices keep the initial maximum and so never lower a minimum.
        for ( std::size_t length = 2; length < n; ++length )
        {
            for ( std::size_t i = 0; i + length < n; ++i )
            {
                const auto k = i + length;
                best[i][k] = -std::numeric_limits< double >::max();
                for ( std::size_t j = i + 1; j < k; ++j )
                {
                    // For a loop of four, the full stretch 0..3 is tried with j = 1, triangle (0,
                    // 1, 3) plus stretch 1..3, and with j = 2, triangle (0, 2, 3) plus stretch
                    // 0..2.
                    const auto value = std::min(
                      { facing_cosine( { loop[i], loop[j], loop[k] } ),
                        best[i][j], best[j][k] } );
                    // The strict comparison keeps the smallest j among equal values.
                    if ( value > best[i][k] )
                    {
                        best[i][k] = value;
                        split[i][k] = j;
                    }
                }
            }
        }
        // A tie is refused too: replacing the present triangles is only worthwhile when their
        // worst one improves.
        if ( !( best[0][n - 1] > worst ) )
        {
            return std::nullopt;
        }
        std::vector< std::array< index_t, 3 > > result;
        // Unfolds the recorded splits from the full loop down. A stretch of one edge has no
        // triangle, and a loop of n vertices yields exactly n - 2. Corners are emitted in loop
        // order, so the triangles keep the orientation of the loop.
        std::vector< std::pair< std::size_t, std::size_t > > stack{ { 0, n - 1 } };
        while ( !stack.empty() )
        {
            const auto [i, k] = stack.back();
            stack.pop_back();
            if ( k - i < 2 )
            {
                continue;
            }
            const auto j = split[i][k];
            result.push_back( { loop[i], loop[j], loop[k] } );
            stack.emplace_back( i, j );
            stack.emplace_back( j, k );
        }
        return result;
    }

    void check_parameterization_indices(
      const quarn::TriangulatedSurface< 3 >& region,
      absl::Span< const index_t > lock_vertices,
      absl::Span< const index_t > added_triangles,
      const std::vector< std::vector< index_t > >& chains )
    {
        // Run before the flattening, which uses these values as plain indices without a bounds
        // test of its own. The message names the kind of index, its value and the bound it
        // reached.
        const auto check = []( index_t value, index_t bound, const char* what )
        {
            if ( value >= bound )
            {
                throw quarn::KernovaException(
                  "[remesh_surface_using_parameterization] ", what, " ", value,
                  " is out of the region's ", bound );
            }
        };
        for ( const auto vertex : lock_vertices )
        {
            check( vertex, region.nb_vertices(), "Locked vertex" );
        }
        for ( const auto triangle : added_triangles )
        {
            check( triangle, region.nb_polygons(), "Added triangle" );
        }
        for ( const auto& chain : chains )
        {
            for ( const auto vertex : chain )
            {
                check( vertex, region.nb_vertices(), "Chain vertex" );
            }
        }
    }
} // namespace

namespace quarn::internal
{
    FlatRemainingSurface::FlatRemainingSurface() = default;
    FlatRemainingSurface::FlatRemainingSurface(
      FlatRemainingSurface&& ) noexcept = default;
    FlatRemainingSurface::~FlatRemainingSurface() = default;

    FlatRemainingSurface flatten_remaining_surface(
      const TriangulatedSurface< 3 >& surface,
      absl::Span< const index_t > added_triangles,
      const std::vector< std::vector< index_t > >& chains )
    {
        // The flattening writes its coordinates under the attribute name "lscm" and the conversion
        // reads them by that name, so both calls must use the same one. The added triangles still
        // take part at this point and are removed only afterwards.
        compute_LSCM_parameterization( surface, "lscm" );
        FlatRemainingSurface flat;
        flat.surface = convert_surface3d_into_2d( surface, "lscm" );
        flat.builder = TriangulatedSurfaceBuilder< 2 >::create( *flat.surface );
        flat.position =
          flat.surface->vertex_attribute_manager()
            .find_or_create_attribute< VariableAttribute, Point< 3 > >(
              "3d", Point< 3 >{ { 0, 0, 0 } }, AttributeProperties{ false, true } );
        flat.fan = flat.surface->vertex_attribute_manager()
                     .find_or_create_attribute< VariableAttribute, double >(
                       "fan", 0., AttributeProperties{ false, true } );
        auto& position = *flat.position;
        // Relies on the flat surface numbering its vertices like the surface in space. The locked
        // vertices and the chains rest on the same correspondence.
        for ( index_t v = 0; v < surface.nb_vertices(); ++v )
        {
            position.set_value( v, surface.point( v ) );
        }
        // Removed before the fans are built, because the fans close the same chains in their
        // place. The chains hold vertex indices and are still used after this deletion.
        if ( !added_triangles.empty() )
        {
            std::vector< bool > to_delete( flat.surface->nb_polygons(), false );
            for ( const auto triangle : added_triangles )
            {
                to_delete[triangle] = true;
            }
            flat.builder->delete_polygons( to_delete );
        }
        for ( const auto& chain : chains )
        {
            // Fewer than three vertices make at most one edge, whose midpoint lies on it, so a fan
            // would have no area.
            if ( chain.size() < 3 )
            {
                continue;
            }
            const auto first = chain.front();
            const auto last = chain.back();
            // The apex is computed from the present points before the new vertex is added. Its
            // index then serves both attributes and the fan.
            const auto middle = flat.builder->create_point(
              fan_apex( *flat.surface, chain ) );
            // In space the vertex stays at the chord's midpoint, even when fan_apex moved its
            // plane point off the chord.
            position.set_value(
              middle, ( position.value( last ) + position.value( first ) ) * 0.5 );
            // The mark that FanFreeFrontalRemesher2D interpolates to recognise the fans.
            flat.fan->set_value( middle, 1. );
            for ( std::size_t k = 1; k < chain.size(); ++k )
            {
                // A chain a, b, c, d gives (m, a, b), (m, b, c) and (m, c, d). This corner order
                // matches fan_orientation, so a positive value there means a counter-clockwise
                // triangle here.
                flat.builder->create_triangle( { middle, chain[k - 1], chain[k] } );
            }
        }
        // Done once after all fans exist, so that they are linked both to each other and to the
        // region along the chains.
        flat.builder->compute_polygon_adjacencies();
        return flat;
    }

    FrontalRemesherResult< 3 > remesh_surface_using_plane(
      const TriangulatedSurface< 3 >& surface,
      TriangulatedSurfaceBuilder< 3 >& builder,
      TriangulatedSurfaceEpsilonModifier< 3 >& modifier,
      const Metric< 3 >& metric,
      absl::Span< const index_t > lock_vertices )
    {
        return run_frontal_remesher< FrontalRemesher3D >(
          surface, builder, modifier, metric, lock_vertices );
    }

    FrontalRemesherResult< 3 > remesh_surface_using_parameterization(
      const TriangulatedSurface< 3 >& surface,
      const Metric< 3 >& metric,
      absl::Span< const index_t > lock_vertices,
      absl::Span< const index_t > added_triangles,
      std::vector< std::vector< index_t > > chains )
    {
        // One value, taken at vertex 0, applies to the whole region; a metric that varies across
        // it is not followed by the flat front.
        const ConstantMetric< 2 > flat_metric{ parameterization_target(
          surface, metric ) };
        check_parameterization_indices(
          surface, lock_vertices, added_triangles, chains );

        const auto flat =
          flatten_remaining_surface( surface, added_triangles, chains );
        const auto& position = flat.position;

        FrontalRemesherResult< 3 > result;
        {
            // The modifier and the remesher edit the flat copy through its builder. The surface in
            // space keeps its points and triangles, so the caller can still use it as a reference
            // or close it another way after a failure.
            TriangulatedSurfaceEpsilonModifier< 2 > flat_modifier{
                *flat.surface, *flat.builder
            };
            auto flat_result = [&]
            {
                FanFreeFrontalRemesher2D remesher{ *flat.surface, *flat.builder,
                                                   flat_modifier, flat_metric,
                                                   lock_vertices, *flat.fan };
                return remesher.remesh();
            }();
            const auto& origins = flat_result.mapping;
            // An output vertex takes the space position stored at its origin in the flat
            // background mesh, not one computed from its plane coordinates. The lambda reads the
            // mapping through a reference, so the lifting must precede the move of that mapping
            // below.
            result.remeshed = lift_flat_surface(
              *flat_result.remeshed, [&position, &origins]( index_t v )
              { return position->value( origins[v].vertex ); } );
            result.mapping = std::move( flat_result.mapping );
            // Only the surface and the remeshed vertices are filled in. The added triangles and
            // cycle vertices stay at their defaults, as these leftovers are closed by collapses
            // and not flattened again.
            for ( auto& flat_region : flat_result.remaining )
            {
                const auto& copied = flat_region.background_vertices;
                auto& lifted = result.remaining.emplace_back();
                lifted.surface = lift_flat_surface(
                  *flat_region.surface, [&position, &copied]( index_t v )
                  { return position->value( copied[v] ); } );
                lifted.remeshed_vertices =
                  std::move( flat_region.remeshed_vertices );
            }
        }
        return result;
    }

    void swap_fill_triangles_upright(
      TriangulatedSurface< 3 >& surface,
      const TriangulatedSurface< 3 >& reference )
    {
        const auto nb_triangles = surface.nb_polygons();
        // Without a reference triangle the nearest one would be read at index 0, which does not
        // exist.
        if ( reference.nb_polygons() == 0 )
        {
            return;
        }
        // Swaps are made on this copy of the corners; the surface itself is written once at the
        // end, and only if something changed.
        std::vector< std::array< index_t, 3 > > triangles( nb_triangles );
        for ( index_t t = 0; t < nb_triangles; ++t )
        {
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                triangles[t][k] = surface.polygon_vertex( { t, k } );
            }
        }
        // The cosine between the triangle's normal and that of the
        // reference triangle nearest to its centre; -2 when degenerate.
        const auto facing_cosine =
          [&]( const std::array< index_t, 3 >& triangle )
        {
            const auto centre =
              ( surface.point( triangle[0] ) + surface.point( triangle[1] ) +
                surface.point( triangle[2] ) ) /
              3.;
            auto nearest = std::numeric_limits< double >::max();
            index_t closest = 0;
            for ( index_t r = 0; r < reference.nb_polygons(); ++r )
            {
                // A linear scan over the reference for each cosine, so the cost is the product of
                // both triangle counts. At equal distance the lower index wins.
                const auto distance = quarn::point_triangle_distance(
                  centre, reference.triangle( r ) );
                if ( distance < nearest )
                {
                    nearest = distance;
                    closest = r;
                }
            }
            const std::array< index_t, 3 > near{
                reference.polygon_vertex( { closest, 0 } ),
                reference.polygon_vertex( { closest, 1 } ),
                reference.polygon_vertex( { closest, 2 } )
            };
            const auto area = fill_swap_area( surface, triangle );
            const auto normal = fill_swap_area( reference, near );
            const auto lengths = area.length() * normal.length();
            // A cosine is at least -1, so -2 ranks a degenerate triangle below each real one and
            // it never counts as facing.
            return lengths > 0 ? area.dot( normal ) / lengths : -2.;
        };
        const auto faces = [&]( const std::array< index_t, 3 >& triangle )
        { return facing_cosine( triangle ) > 0; };
        using DirectedEdge = std::pair< index_t, index_t >;
        // Reads the current corners at each call, so edges must be erased before a triangle is
        // overwritten and inserted after.
        const auto edge_of = [&triangles]( index_t t, quarn::local_index_t k )
        {
            return DirectedEdge{ triangles[t][k], triangles[t][( k + 1 ) % 3] };
        };
        // Maps each directed edge to its triangle. With consistent orientation a neighbour holds
        // the same edge reversed, which is how it is found.
        absl::flat_hash_map< DirectedEdge, index_t > edges;
        std::vector< bool > facing( nb_triangles );
        for ( index_t t = 0; t < nb_triangles; ++t )
        {
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                edges.emplace( edge_of( t, k ), t );
            }
            facing[t] = faces( triangles[t] );
        }
        std::vector< bool > changed( nb_triangles, false );
        const auto try_swap = [&]( index_t t )
        {
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                const auto [a, b] = edge_of( t, k );
                const auto c = triangles[t][( k + 2 ) % 3];
                const auto across = edges.find( DirectedEdge{ b, a } );
                if ( across == edges.end() )
                {
                    continue;
                }
                const auto other = across->second;
                auto d = quarn::NO_ID;
                for ( const auto vertex : triangles[other] )
                {
                    d = vertex != a && vertex != b ? vertex : d;
                }
                // Skipped when both triangles have the same three vertices, or when the new
                // diagonal already exists in either direction: a swap would then put too many
                // triangles on one edge.
                if ( d == quarn::NO_ID || d == c ||
                     edges.contains( DirectedEdge{ c, d } ) ||
                     edges.contains( DirectedEdge{ d, c } ) )
                {
                    continue;
                }
                // The swap keeps the orientation and the outline a, d, b, c of the pair. Triangles
                // (0, 1, 2) and (1, 0, 3) have a = 0, b = 1, c = 2, d = 3 and become (0, 3, 2) and
                // (3, 1, 2).
                const std::array< index_t, 3 > first{ a, d, c };
                const std::array< index_t, 3 > second{ d, b, c };
                // Both results must face the reference, so a swap never corrects one triangle by
                // turning its neighbour over.
                if ( !faces( first ) || !faces( second ) )
                {
                    continue;
                }
                // All six directed edges are removed, not just the diagonal, because two outer
                // edges change owner: (b, c) passes to the other triangle and (a, d) to t.
                for ( const auto u : { t, other } )
                {
                    for ( const quarn::local_index_t j : { 0, 1, 2 } )
                    {
                        edges.erase( edge_of( u, j ) );
                    }
                }
                triangles[t] = first;
                triangles[other] = second;
                for ( const auto u : { t, other } )
                {
                    for ( const quarn::local_index_t j : { 0, 1, 2 } )
                    {
                        edges.emplace( edge_of( u, j ), u );
                    }
                    changed[u] = true;
                    facing[u] = true;
                }
                return true;
            }
            return false;
        };
        bool swapped = true;
        // A swap starts from a triangle that does not face and leaves both facing, and no facing
        // flag is ever cleared. Their number drops with each swap, so the loop ends. Passes repeat
        // because a swap can open the way for a triangle already visited.
        while ( swapped )
        {
            swapped = false;
            for ( index_t t = 0; t < nb_triangles; ++t )
            {
                // The attempt stands before the or, so it still runs when an earlier triangle of
                // the pass has swapped.
                swapped = ( !facing[t] && try_swap( t ) ) || swapped;
            }
        }
        // Single swaps can get stuck when two or more are needed together. If the triangles form
        // one simple disc, all its triangulations are then compared at once.
        if ( std::find( facing.begin(), facing.end(), false ) != facing.end() )
        {
            if ( const auto polygon = fill_swap_loop( triangles, edges ) )
            {
                auto worst = std::numeric_limits< double >::max();
                for ( const auto& triangle : triangles )
                {
                    worst = std::min( worst, facing_cosine( triangle ) );
                }
                if ( auto retriangulated = fill_swap_best_triangulation(
                       *polygon, facing_cosine, worst ) )
                {
                    // The loop has two vertices more than there are triangles, so the new
                    // triangulation has exactly nb_triangles entries and fits the existing
                    // polygons. The edge map and facing flags are now outdated and must not be
                    // read after this.
                    triangles = std::move( retriangulated ).value();
                    changed.assign( nb_triangles, true );
                }
            }
        }
        if ( std::find( changed.begin(), changed.end(), true ) ==
             changed.end() )
        {
            return;
        }
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( surface );
        for ( index_t t = 0; t < nb_triangles; ++t )
        {
            // All links are dropped before any corner is changed; one kept from the old corners
            // could join triangles that no longer share that edge.
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                builder->unset_polygon_adjacent( { t, k } );
            }
        }
        for ( index_t t = 0; t < nb_triangles; ++t )
        {
            if ( changed[t] )
            {
                for ( const quarn::local_index_t k : { 0, 1, 2 } )
                {
                    builder->set_polygon_vertex( { t, k }, triangles[t][k] );
                }
            }
        }
        builder->compute_polygon_adjacencies();
    }

    SurfaceRemesher3D::~SurfaceRemesher3D() = default;

    void SurfaceRemesher3D::close_region_by_collapses(
      const RemainingSurface< 3 >& region,
      absl::Span< const index_t > planar_mapping )
    {
        const auto& surface = *region.surface;
        std::vector< bool > added( surface.nb_polygons(), false );
        for ( const auto triangle : region.added_triangles )
        {
            // An index outside the region raises std::out_of_range here.
            added.at( triangle ) = true;
        }
        // The region less its added triangles, on the vertices they use.
        RemainingSurface< 3 > left;
        left.surface = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *left.surface );
        // Translates region vertices to vertices of the copy, NO_ID until first used. Corners 5,
        // 2, 7 of the first kept triangle become 0, 1, 2, and vertices used only by added
        // triangles are left out.
        std::vector< index_t > vertices( surface.nb_vertices(), NO_ID );
        for ( index_t t = 0; t < surface.nb_polygons(); ++t )
        {
            if ( added[t] )
            {
                continue;
            }
            std::array< index_t, 3 > triangle;
            for ( const local_index_t k : { 0, 1, 2 } )
            {
                const auto vertex = surface.polygon_vertex( { t, k } );
                if ( vertices[vertex] == NO_ID )
                {
                    vertices[vertex] = builder->create_point( surface.point( vertex ) );
                    // Appended together with the point, so entry i always belongs to vertex i of
                    // the copy, as fill_remaining needs to look it up in the planar mapping.
                    left.remeshed_vertices.push_back(
                      region.remeshed_vertices.at( vertex ) );
                }
                triangle[k] = vertices[vertex];
            }
            builder->create_triangle( triangle );
        }
        builder->compute_polygon_adjacencies();
        const auto mapping = fill_remaining( left, planar_mapping );
        // The swaps change corners but neither create nor renumber vertices, so the mapping
        // obtained before them still holds for the transfer. The untouched region serves as
        // reference.
        swap_fill_triangles_upright( *left.surface, surface );
        transfer_remeshed_polygons( *left.surface, mapping );
    }

    void SurfaceRemesher3D::do_remesh()
    {
        auto planar = remesh_surface_using_plane( background_mesh(),
                                                  background_builder(),
                                                  background_modifier(),
                                                  metric(), lock_vertices() );
        // Writes the planar result first; its mapping gives the output vertices that the regions
        // below attach to.
        const auto planar_mapping = transfer_remeshed( planar );
        for ( auto& region : planar.remaining )
        {
            QUARN_DEBUG( "2D" );
            std::vector< index_t > locked;
            const auto& mapped = region.remeshed_vertices;
            for ( index_t v = 0; v < mapped.size(); ++v )
            {
                // A region vertex that already has a remeshed vertex lies on the planar result and
                // is locked, so that both sides meet on the same vertices.
                if ( mapped[v] != NO_ID )
                {
                    locked.push_back( v );
                }
            }
            // Optional so that the result can be built inside the try and used after it.
            std::optional< FrontalRemesherResult< 3 > > remeshed;
            try
            {
                // The try covers only this call, which has no access to the output surface. When
                // it fails nothing of the region has been written, and the fallback cannot double
                // any triangle. The region is passed without being moved from, as the fallback and
                // the fills still need it.
                remeshed.emplace( remesh_surface_using_parameterization(
                  *region.surface, metric(), locked, region.added_triangles,
                  region.cycle_vertices ) );
            }
            catch ( const KernovaException& error )
            {
                // The flat front fails on some regions (a vertex the region
                // passes through twice, as in a pinch of a thin part): the
                // region is closed by collapses as the flat front's leftovers
                // are, and the model's checks judge the result.
                Logger::warn( "[SurfaceRemesher3D] A region of ",
                              region.surface->nb_polygons(),
                              " triangles left by the front is closed by "
                              "collapses, its flat remeshing failed: ",
                              error.what() );
                close_region_by_collapses( region, planar_mapping );
                continue;
            }
            auto& flattened = remeshed.value();
            // This overload maps vertices and writes no triangle, so the polygons are transferred
            // separately.
            const auto flat_mapping =
              transfer_remeshed( region, flattened, planar_mapping );
            transfer_remeshed_polygons( *flattened.remeshed, flat_mapping );
            for ( auto& left : flattened.remaining )
            {
                QUARN_DEBUG( "FILL" );
                // The leftovers come from the flat front, so their remeshed vertices index its
                // result and go through flat_mapping, not planar_mapping.
                const auto filled_mapping = fill_remaining( left, flat_mapping );
                // Compared with the whole region because fill_remaining has already edited the
                // leftover's own mesh.
                swap_fill_triangles_upright( *left.surface, *region.surface );
                transfer_remeshed_polygons( *left.surface, filled_mapping );
            }
        }
        // Each transfer links only its own polygons, leaving the seams between the planar part,
        // the flat parts and the fills open. Without a region there was a single transfer and no
        // seam.
        if ( !planar.remaining.empty() )
        {
            compute_remaining_adjacencies();
        }
    }
} // namespace quarn::internal
