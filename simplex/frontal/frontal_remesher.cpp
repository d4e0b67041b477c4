/*
 * Checks the arguments of a frontal remesher, computes the geometry of its macro edges and passes
 * the remeshing itself on to Impl. Construction validates the arguments first and builds Impl
 * afterwards; the destructor takes the working attributes off the background surface again. A
 * macro edge reads its end points, its target size and its id through the remesher, so it can be
 * built only once Impl exists. The templates are instantiated here for dimensions 2 and 3.
 */
#include <algorithm>
#include <cmath>
#include <common/metric/metric.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <simplex/frontal/detail/frontal_remesher_impl.h>
#include <simplex/frontal/frontal_remesher.h>

namespace
{
    /// The locked vertices, once the arguments of a remesher are checked.
    template< quarn::index_t dimension >
    absl::Span< const quarn::index_t > checked_remesher_arguments(
      const quarn::TriangulatedSurface< dimension >& background,
      const quarn::TriangulatedSurfaceBuilder< dimension >& builder,
      const quarn::TriangulatedSurfaceEpsilonModifier< dimension >& modifier,
      absl::Span< const quarn::index_t > lock_vertices )
    {
        // Addresses are compared, not contents: an equal copy of the surface would not receive the
        // modifier's edits, and the remesher would read stale triangles.
        if ( &modifier.surface() != &background )
        {
            throw quarn::KernovaException( "[FrontalRemesher] The modifier "
                                           "edits another surface than the "
                                           "background surface" );
        }
        if ( &modifier.builder() != &builder )
        {
            throw quarn::KernovaException( "[FrontalRemesher] The builder "
                                           "is not the modifier's builder" );
        }
        // With 10 vertices, 9 is accepted and 10 is rejected. An empty list passes, as a surface
        // may have nothing locked.
        for ( const auto vertex : lock_vertices )
        {
            if ( vertex >= background.nb_vertices() )
            {
                throw quarn::KernovaException(
                  "[FrontalRemesher] Locked vertex ", vertex,
                  " is past the background surface's ",
                  background.nb_vertices(), " vertices" );
            }
        }
        // The span is handed back so that the checks can run inside the base class initializer. It
        // is a view, so the vertices stay in the caller's storage.
        return lock_vertices;
    }
} // namespace

namespace quarn::internal
{
    // The target size is the metric at the middle of the edge. The id is the number of macro edges
    // that exist at this moment, so an edge has to be registered before the next one is built, or
    // the two would share an id.
    template< index_t dimension >
    FrontalRemesher< dimension >::MacroEdge::MacroEdge(
      const FrontalRemesher& remesher,
      index_t v0,
      index_t v1,
      BORDER_TYPE border_type )
      : vertex0( v0 )
      , vertex1( v1 )
      , point0( remesher.background_mesh().point( v0 ) )
      , point1( remesher.background_mesh().point( v1 ) )
      , length( point_point_distance( point0, point1 ) )
      , target( remesher.metric().metric( ( point0 + point1 ) * 0.5 ) )
      , height( 0 )
      , type( border_type )
      , id( remesher.impl().nb_macro_edges() )
    {
        // Refuses zero, negative, infinite and NaN values, which would otherwise spread into the
        // height and the points placed with it.
        if ( !std::isfinite( target ) || !( target > 0 ) )
        {
            throw KernovaException(
              "[FrontalRemesher::MacroEdge] Invalid metric value: ", target );
        }
        // g is the length of the two equal sides of an isosceles triangle on this edge, and the
        // height follows from it by Pythagoras. When target and length are both 1, g is 1 and the
        // height is 0.866, an equilateral triangle.
        double g = target;
        if ( target > length )
        {
            // Caps the sides at twice the edge, so a short edge does not get a needle. With length
            // 1 and target 3, g is 2 and the height is the root of 3.75, about 1.94.
            g = std::min( target, 2 * length );
        }
        else
        {
            // Sides of half the length or less could not meet above the edge. The blend stays
            // above that half as the target is positive, so the root below never sees a negative
            // number. With length 4 and target 1, g is 2.25 and the height about 1.03.
            g = std::max( target, 0.5 * length + 0.25 * target );
        }
        height = std::sqrt( g * g - length * length / 4 );
    }

    template< index_t dimension >
    bool FrontalRemesher< dimension >::MacroEdge::operator<(
      const MacroEdge& other ) const
    {
        if ( type != other.type )
        {
            // Between two types, a border edge ranks above one that is not on the border, whatever
            // their lengths.
            return type != BORDER_TYPE::border;
        }
        return other.length <= length;
    }

    // Call this after the modifier has renumbered vertices. Only the numbers are refreshed; the
    // points, length, target and height keep their values from construction.
    template< index_t dimension >
    void FrontalRemesher< dimension >::MacroEdge::update(
      const VerticesModifier& modifier )
    {
        vertex0 = modifier.updated_vertex( vertex0 );
        vertex1 = modifier.updated_vertex( vertex1 );
        // NO_ID stands for no apex yet and is not a vertex the modifier could look up.
        if ( apex_vertex != NO_ID )
        {
            apex_vertex = modifier.updated_vertex( apex_vertex );
        }
    }

    // For an apex that belongs to no given macro edge: macro_edge keeps the value its declaration
    // gives it. The overload below sets it.
    template< index_t dimension >
    FrontalRemesher< dimension >::Apex::Apex(
      const Point< dimension >& apex_point,
      index_t apex_polygon,
      double apex_distance,
      double apex_start_distance,
      const Point< dimension >& apex_start_point )
      : point( apex_point )
      , polygon( apex_polygon )
      , distance( apex_distance )
      , start_distance( apex_start_distance )
      , start_point( apex_start_point )
    {
    }

    template< index_t dimension >
    FrontalRemesher< dimension >::Apex::Apex(
      const Point< dimension >& apex_point,
      index_t apex_polygon,
      index_t apex_macro_edge,
      double apex_distance,
      double apex_start_distance,
      const Point< dimension >& apex_start_point )
      : point( apex_point )
      , polygon( apex_polygon )
      , macro_edge( apex_macro_edge )
      , distance( apex_distance )
      , start_distance( apex_start_distance )
      , start_point( apex_start_point )
    {
    }

    // The checks run while the base class is initialized, ahead of Impl, so bad arguments throw
    // before any remeshing state is built.
    template< index_t dimension >
    FrontalRemesher< dimension >::FrontalRemesher(
      const TriangulatedSurface< dimension >& background,
      TriangulatedSurfaceBuilder< dimension >& builder,
      TriangulatedSurfaceEpsilonModifier< dimension >& modifier,
      const Metric< dimension >& metric,
      absl::Span< const index_t > lock_vertices )
      : RemeshAlgo< dimension >( metric,
                                 checked_remesher_arguments(
                                   background, builder, modifier, lock_vertices ) )
      , impl_( std::make_unique< Impl >( *this, background, builder, modifier ) )
    {
    }

    // Impl is still alive in this body and gives access to the background, which must therefore
    // outlive the remesher.
    template< index_t dimension >
    FrontalRemesher< dimension >::~FrontalRemesher()
    {
        auto& vertices = impl_->background.vertex_attribute_manager();
        vertices.delete_attribute( "vertex info" );
        auto& polygons = impl_->background.polygon_attribute_manager();
        polygons.delete_attribute( "edge info" );
        polygons.delete_attribute( "triangle info" );
    }

    template< index_t dimension >
    const TriangulatedSurface< dimension >&
      FrontalRemesher< dimension >::background_mesh() const
    {
        return impl_->background;
    }

    // This and the queries below hold no logic of their own, so a change in their behaviour
    // belongs in Impl.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::is_macro_vertex( index_t vertex ) const
    {
        return impl_->is_macro_vertex( vertex );
    }

    template< index_t dimension >
    bool FrontalRemesher< dimension >::is_macro_triangle(
      index_t triangle ) const
    {
        return impl_->is_macro_triangle( triangle );
    }

    // Finds a point on the line from a to b whose distance to c is about the given value, by
    // treating that distance as linear along the way. With c at (0,0), a at (1,0), b at (3,0) and
    // value 2, t is 0.5 and the result is (2,0). Off such a line it is an estimate: for a at
    // (0,3), b at (4,3) and value 4 it gives (2,3), at distance 3.61.
    template< index_t dimension >
    Point< dimension > FrontalRemesher< dimension >::target_point(
      const Point< dimension >& a,
      const Point< dimension >& b,
      const Point< dimension >& c,
      double value )
    {
        if ( point_point_distance( a, b ) < GLOBAL_EPSILON )
        {
            return b;
        }
        const auto da = point_point_distance( c, a );
        const auto db = point_point_distance( c, b );
        // Guards the division below, and also catches a b that is nearer to c than a is. The order
        // of the arguments matters: a is the near end.
        if ( db - da < GLOBAL_EPSILON )
        {
            return b;
        }
        // t is not clamped, so a value outside the range from da to db gives a point beyond the
        // segment.
        const auto t = ( value - da ) / ( db - da );
        return a + ( b - a ) * t;
    }

    template< index_t dimension >
    MacroEdgeIndices FrontalRemesher< dimension >::active_macro_edges(
      const PolygonEdge& edge ) const
    {
        return impl_->active_macro_edges( edge );
    }

    template< index_t dimension >
    MacroEdgeIndices FrontalRemesher< dimension >::all_macro_edges(
      const PolygonEdge& edge ) const
    {
        return impl_->all_macro_edges( edge );
    }

    template< index_t dimension >
    std::optional< index_t >
      FrontalRemesher< dimension >::last_active_macro_edge_id(
        const PolygonEdge& edge,
        index_t excluded ) const
    {
        return impl_->last_active_macro_edge_id( edge, excluded );
    }

    template< index_t dimension >
    index_t FrontalRemesher< dimension >::last_macro_edge_id(
      const PolygonEdge& edge ) const
    {
        return impl_->last_macro_edge_id( edge );
    }

    template< index_t dimension >
    bool FrontalRemesher< dimension >::is_edge_on_macro_edge(
      const PolygonEdge& edge ) const
    {
        return impl_->is_edge_on_macro_edge( edge );
    }

    template< index_t dimension >
    std::optional< OrientedPolygonEdge >
      FrontalRemesher< dimension >::find_next_edge_on_macro_edge(
        const OrientedPolygonEdge& edge,
        index_t macro_edge ) const
    {
        return impl_->find_next_edge_on_macro_edge( edge, macro_edge );
    }

    template< index_t dimension >
    OrientedPolygonEdges
      FrontalRemesher< dimension >::find_edges_around_vertex_on_macro_edge(
        index_t macro_edge,
        index_t vertex ) const
    {
        return impl_->find_edges_around_vertex_on_macro_edge( macro_edge,
                                                              vertex );
    }

    template< index_t dimension >
    std::vector< OrientedPolygonEdge >
      FrontalRemesher< dimension >::macro_edge_path( index_t from,
                                                     index_t to,
                                                     index_t macro_edge ) const
    {
        return impl_->macro_edge_path( from, to, macro_edge );
    }

    template< index_t dimension >
    std::optional< std::pair< index_t, Point< dimension > > >
      FrontalRemesher< dimension >::should_snap_on_macro_edge(
        index_t triangle,
        const Point< dimension >& point ) const
    {
        return impl_->should_snap_on_macro_edge( triangle, point );
    }

    // The result is returned by value, and the random test goes on using it after the remesher is
    // destroyed.
    template< index_t dimension >
    RemeshedSurface< dimension > FrontalRemesher< dimension >::remesh()
    {
        return impl_->remesh();
    }

    // The member definitions are in this source file, so other files can link only against the
    // dimensions listed here.
    template class FrontalRemesher< 2 >;
    template class FrontalRemesher< 3 >;
} // namespace quarn::internal
