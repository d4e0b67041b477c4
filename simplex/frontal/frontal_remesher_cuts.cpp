/*
 * Works out the geometry of one front step: where the apex of a new triangle goes above a front
 * edge, and where the triangle's sides cross the background surface. For the apex,
 * compute_new_apex builds a cut at right angles to the edge (a plane in 3D, a line in 2D),
 * apex_path follows it over the surface up to the edge's height, and frontal_apex turns the steps
 * into a point. For a side, propagate_along_path gives the steps, find_cuts the crossings, and
 * refined_cuts picks those that stray from the chord. In 3D the first stores the plane the second
 * reads, so that order is required.
 */
#include <common/cutter/surface_cut_points.h>
#include <common/modifier/snapping_detection.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/vector.h>
#include <simplex/frontal/detail/frontal_remesher_impl.h>
#include <simplex/frontal/propagate_along_plane.h>
#include <simplex/frontal/propagate_along_surface_macro_edge.h>

namespace
{
    /// The crossing of the step's edge with the cut when it is a single
    /// point, the edge's midpoint otherwise; the vertex of a vertex step.
    template< quarn::index_t dimension, typename Cut, typename Intersect >
    quarn::Point< dimension > frontal_step_point(
      const quarn::TriangulatedSurface< dimension >& surface,
      const Cut& cut,
      const quarn::SurfacePath& step,
      const Intersect& intersect )
    {
        if ( step.is_vertex() )
        {
            return surface.point( step.vertex );
        }
        const auto vertices = surface.polygon_edge_vertices( step.edge );
        const auto& p0 = surface.point( vertices[0] );
        const auto& p1 = surface.point( vertices[1] );
        // An edge that misses the cut or lies within it gives no single point. The midpoint used
        // then is at most half the edge's length away from any other point of the edge.
        const auto result = intersect( quarn::Segment< dimension >{ p0, p1 }, cut );
        if ( result.type == quarn::INTERSECTION_TYPE::intersect && result.result )
        {
            return result.result.value();
        }
        return ( p0 + p1 ) * 0.5;
    }

    /// The apex at the end of an apex path; the snapping of the apex onto a
    /// corner of its polygon is `snap`.
    template< typename Remesher, typename Cut, typename Snap >
    std::optional< typename Remesher::Apex > frontal_apex(
      const Remesher& remesher,
      const typename Remesher::MacroEdge& edge,
      const Cut& cut,
      const std::vector< quarn::SurfacePath >& path,
      const Snap& snap )
    {
        using Apex = typename Remesher::Apex;
        // Every distance here is a straight line from the cut's origin, not a length measured
        // along the surface, and edge.height is compared with that same measure.
        const auto& origin = cut.origin();
        const auto start_point = remesher.compute_intersection( cut, path.front() );
        const auto start_distance =
          quarn::point_point_distance( origin, start_point );
        const auto& last = path.back();
        const auto polygon = last.edge.polygon_id;
        const auto end_point = remesher.compute_intersection( cut, last );
        const auto end_distance = quarn::point_point_distance( origin, end_point );
        // The path ended before the height was passed, so the apex can only sit on a macro edge
        // met at the last step. With a height of 1 and an end at 0.7, the apex is put at 0.7 and
        // carries that macro edge's id. If no such edge is found there is no apex.
        if ( end_distance <= edge.height )
        {
            const auto macro_edge =
              remesher.last_active_macro_edge_id( last.edge, edge.id );
            if ( !macro_edge )
            {
                return std::nullopt;
            }
            return Apex{ end_point,  polygon,        macro_edge.value(),
                         end_distance, start_distance, start_point };
        }
        // From here on the last step lies beyond the height. Placing the apex needs the step
        // before it as well, so a path of one step gives none.
        if ( path.size() < 2 )
        {
            return std::nullopt;
        }
        const auto before =
          remesher.compute_intersection( cut, path[path.size() - 2] );
        // Makes sure the height falls between the last two steps: with a height of 1, distances of
        // 0.8 and 1.3 are accepted, while 1.1 and 1.3 are refused.
        if ( quarn::point_point_distance( origin, before ) > edge.height )
        {
            return std::nullopt;
        }
        const auto target =
          Remesher::target_point( before, end_point, origin, edge.height );
        // A snapped apex takes the corner's own position, so its distance is measured again and
        // may differ from the height. Its macro edge is set even when the snapping found none, in
        // which case it holds NO_ID; callers must test for that value and not just for presence.
        if ( const auto snapped = snap( polygon, target ) )
        {
            return Apex{ snapped->second,
                         polygon,
                         snapped->first,
                         quarn::point_point_distance( snapped->second, origin ),
                         start_distance,
                         start_point };
        }
        // Built without a macro edge: the apex lies free on the surface, which process_point takes
        // as leave to insert a new vertex there.
        return Apex{ target, polygon,
                     quarn::point_point_distance( target, origin ),
                     start_distance, start_point };
    }
} // namespace

namespace quarn::internal
{
    // Stores the plane of the side from a to b in cutting_plane_ although the method is const.
    // Each call replaces it, and a failed one leaves it empty.
    std::optional< std::vector< SurfacePath > > FrontalRemesher3D::propagate_along_path(
      const MacroEdge& edge,
      index_t a,
      index_t b ) const
    {
        cutting_plane_ = compute_plane( edge, a, b );
        if ( !cutting_plane_ )
        {
            return std::nullopt;
        }
        return PropagateAlongSurfaceMacroEdge3D{ *this, a, b,
                                                 cutting_plane_.value() }
          .along_segment();
    }

    // Valid only after propagate_along_path has succeeded for the same a and b: the plane is read
    // from cutting_plane_, and value() throws when that is empty.
    std::vector< GeometricSurfacePath< 3 > > FrontalRemesher3D::find_cuts(
      index_t a,
      index_t b,
      absl::Span< const SurfacePath > path ) const
    {
        return determine_cuts(
          background_mesh(), a, b, cutting_plane_.value(), path );
    }

    // Returns indices into cuts, in increasing order, of the crossings at least `distance` away
    // from the straight segment a-b. With a distance of 0.1, a crossing 0.1 away is listed and one
    // 0.09 away is not. A crossing at a vertex is judged by distance alone, while one inside an
    // edge is left out if that edge already carries a macro edge.
    std::vector< index_t > FrontalRemesher3D::refined_cuts(
      index_t a,
      index_t b,
      absl::Span< const GeometricSurfacePath< 3 > > cuts,
      double distance ) const
    {
        const auto& surface = background_mesh();
        const Segment< 3 > segment{ surface.point( a ), surface.point( b ) };
        std::vector< index_t > result;
        for ( index_t c = 0; c < cuts.size(); ++c )
        {
            const auto& cut = cuts[c];
            if ( cut.is_vertex() )
            {
                if ( !is_point_valid(
                       segment, surface.point( cut.vertex ), distance ) )
                {
                    result.push_back( c );
                }
            }
            else if ( !is_point_valid( segment, cut.point, distance ) &&
                      last_macro_edge_id( cut.edge ) == NO_ID )
            {
                result.push_back( c );
            }
        }
        return result;
    }

    std::optional< FrontalRemesher3D::Apex > FrontalRemesher3D::compute_new_apex(
      const MacroEdge& edge,
      const Point< 3 >& origin )
    {
        // The edge's direction becomes the plane's normal, so an edge with nearly coincident ends
        // has no usable plane.
        if ( point_point_distance( edge.point0, edge.point1 ) <= GLOBAL_EPSILON )
        {
            return std::nullopt;
        }
        // The normal runs along the edge, so the plane stands across it at `origin`. That is the
        // edge's midpoint on a first try and the start point of the earlier apex on a retry.
        const Plane plane{ Vector< 3 >{ edge.point0, edge.point1 }, origin };
        const auto path = apex_path( edge, plane );
        if ( !path )
        {
            return std::nullopt;
        }
        return frontal_apex( *this, edge, plane, path.value(),
                             [this]( index_t polygon, const Point< 3 >& point )
                             { return should_snap_on_macro_edge( polygon, point ); } );
    }

    // Compares the triangle made with a candidate vertex to the one made with the computed apex.
    // They must face the same side, with normals less than 90 degrees apart; a flat triangle has
    // no normal and is refused.
    bool FrontalRemesher3D::is_triangle_orientation_ok( const MacroEdge& edge,
                                                        const Apex& apex,
                                                        index_t vertex ) const
    {
        const auto ideal =
          Triangle< 3 >{ edge.point0, edge.point1, apex.point }.normal();
        const auto candidate =
          Triangle< 3 >{ edge.point0, edge.point1,
                         background_mesh().point( vertex ) }
            .normal();
        return ideal && candidate && ideal->dot( candidate.value() ) > 0;
    }

    std::optional< std::vector< SurfacePath > > FrontalRemesher3D::apex_path(
      const MacroEdge& edge,
      const Plane& plane ) const
    {
        // The walk starts from the background edges that make up the macro edge, not from its
        // straight chord.
        const auto path = macro_edge_path( edge.vertex0, edge.vertex1, edge.id );
        return PropagateAlongPlane{ *this, plane }.along_plane( path, edge.height );
    }

    Point< 3 > FrontalRemesher3D::compute_intersection(
      const Plane& plane,
      const SurfacePath& step ) const
    {
        return frontal_step_point< 3 >(
          background_mesh(), plane, step,
          []( const Segment< 3 >& segment, const Plane& cut )
          { return segment_plane_intersection( segment, cut ); } );
    }

    // Builds the plane that holds the chord a-b and the mean direction of the surface normals at
    // its ends, so that it cuts the surface roughly upright.
    std::optional< Plane > FrontalRemesher3D::compute_plane(
      const MacroEdge& edge,
      index_t a,
      index_t b ) const
    {
        const auto& surface = background_mesh();
        const Vector< 3 > chord{ surface.point( a ), surface.point( b ) };
        Vector< 3 > normal;
        // A vertex without a normal is skipped, so one valid normal is enough. The sum is not
        // normalised, as only its direction matters.
        for ( const auto vertex : { a, b } )
        {
            if ( const auto vertex_normal = impl().vertex_normal( vertex ) )
            {
                normal += vertex_normal.value();
            }
        }
        // Reached when neither end has a normal or when the two cancel out. The normal of the
        // triangle being built stands in, which needs edge.apex_vertex to be set already.
        if ( normal.length2() == 0 )
        {
            if ( edge.apex_vertex == NO_ID )
            {
                return std::nullopt;
            }
            const auto triangle_normal =
              Triangle< 3 >{ edge.point0, edge.point1,
                             surface.point( edge.apex_vertex ) }
                .normal();
            if ( !triangle_normal )
            {
                return std::nullopt;
            }
            normal = triangle_normal.value();
        }
        // For a chord along x and a normal along z, the cross product points along -y: the plane
        // then holds both the x and z directions.
        const auto plane_normal = chord.cross( normal );
        // Written as a negated comparison so that a NaN length is refused too, along with a chord
        // that is null or parallel to the normal.
        if ( !( plane_normal.length() > DIVISION_EPSILON ) )
        {
            return std::nullopt;
        }
        // Anchoring at b is enough: the plane's normal is perpendicular to the chord, so a lies in
        // the plane as well.
        return Plane{ plane_normal, surface.point( b ) };
    }

    bool FrontalRemesher3D::is_point_valid( const Segment< 3 >& segment,
                                            const Point< 3 >& point,
                                            double distance ) const
    {
        return point_segment_distance( point, segment ) < distance;
    }

    std::optional< std::vector< SurfacePath > > FrontalRemesher2D::propagate_along_path(
      const MacroEdge& /*edge*/,
      index_t a,
      index_t b ) const
    {
        return PropagateAlongSurfaceMacroEdge2D{ *this, a, b }.along_segment();
    }

    std::vector< GeometricSurfacePath< 2 > > FrontalRemesher2D::find_cuts(
      index_t a,
      index_t b,
      absl::Span< const SurfacePath > path ) const
    {
        return determine_cuts( background_mesh(), a, b, path );
    }

    // No crossing is ever singled out in 2D, where the surface cannot rise away from the chord as
    // it can in 3D.
    std::vector< index_t > FrontalRemesher2D::refined_cuts(
      index_t /*a*/,
      index_t /*b*/,
      absl::Span< const GeometricSurfacePath< 2 > > /*cuts*/,
      double /*distance*/ ) const
    {
        return {};
    }

    std::optional< FrontalRemesher2D::Apex > FrontalRemesher2D::compute_new_apex(
      const MacroEdge& edge,
      const Point< 2 >& origin )
    {
        if ( point_point_distance( edge.point0, edge.point1 ) <= GLOBAL_EPSILON )
        {
            return std::nullopt;
        }
        // The line passes through `origin` across the edge. The edge's ends are taken in the
        // opposite order to the 3D plane's.
        const InfiniteLine< 2 > line{
            perpendicular( Vector< 2 >{ edge.point1, edge.point0 } ), origin
        };
        const auto path = apex_path( edge, line );
        if ( !path )
        {
            return std::nullopt;
        }
        const auto& surface = background_mesh();
        const auto& state = impl();
        return frontal_apex(
          *this,
          edge,
          line,
          path.value(),
          [&surface, &state]( index_t polygon, const Point< 2 >& point )
            -> std::optional< std::pair< index_t, Point< 2 > > >
          {
              // The corner comes back as a local index of the polygon. It is turned into the macro
              // edge id that snap_on_vertex gives, which may be NO_ID, and the exact position of
              // the background vertex.
              const auto corner =
                quarn::detail::snapping_detection( surface, polygon, point );
              if ( !corner )
              {
                  return std::nullopt;
              }
              return std::pair< index_t, Point< 2 > >{
                  state.snap_on_vertex( polygon, corner.value() ),
                  surface.point(
                    surface.polygon_vertex( { polygon, corner.value() } ) )
              };
          } );
    }

    bool FrontalRemesher2D::is_triangle_orientation_ok(
      const MacroEdge& /*edge*/,
      const Apex& /*apex*/,
      index_t /*vertex*/ ) const
    {
        // Accepts every candidate, so in 2D process_point filters nothing by orientation. The
        // corner closing in front_corner_to_close does its own turning test in both dimensions.
        return true;
    }

    std::optional< std::vector< SurfacePath > > FrontalRemesher2D::apex_path(
      const MacroEdge& edge,
      const InfiniteLine< 2 >& line ) const
    {
        const auto path = macro_edge_path( edge.vertex0, edge.vertex1, edge.id );
        return PropagateAlongLine2D{ *this, line }.along_line( path, edge.height );
    }

    Point< 2 > FrontalRemesher2D::compute_intersection(
      const InfiniteLine< 2 >& line,
      const SurfacePath& step ) const
    {
        return frontal_step_point< 2 >(
          background_mesh(), line, step,
          []( const Segment< 2 >& segment, const InfiniteLine< 2 >& cut )
          { return segment_line_intersection( segment, cut ); } );
    }
} // namespace quarn::internal
