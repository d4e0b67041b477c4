/*
 * Finds where an infinite line meets the boundary surfaces of a block and groups the crossings by
 * surface id. Both public overloads go through boundary_crossings and differ in how they choose
 * the polygons to visit: a plain loop over the mesh, or a tree query sorted back into polygon
 * order. A visited polygon is cut into a fan of triangles; those that pass a widened box test go
 * to crossing, which classifies the hit and picks a point to suit that classification.
 */
#include <algorithm>
#include <cmath>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/helpers/boundary_intersections.h>
#include <kernova/spatial/aabb.h>

namespace quarn
{
    namespace
    {
        /// The point of the segment closest to the line.
        Point< 3 > edge_crossing( const InfiniteLine< 3 >& line,
                                  Point< 3 > a,
                                  Point< 3 > b )
        {
            // Two polygons on an edge may hand over its ends in opposite orders. Sorting them
            // first makes the arithmetic below identical, so the rounded result is too.
            if ( b < a )
            {
                std::swap( a, b );
            }
            const auto& d = line.direction();
            const Vector< 3 > e{ a, b };
            const Vector< 3 > w{ line.origin(), a };
            const auto de = d.dot( e );
            const auto ee = e.dot( e );
            const auto denominator = ee - de * de;
            // A zero-length edge, or one parallel to the line, has no single closest point. The
            // smaller end is returned, again whatever the order given.
            if ( ee <= 0 || denominator <= 0 )
            {
                return a;
            }
            // Minimises the distance between a + e * s and the line, then keeps s on the edge.
            // With the line along x through the origin, a = (2, -1, 0) and b = (2, 3, 0): de = 0,
            // ee = 16, e.w = -4, so s = 0.25 and the point is (2, 0, 0).
            const auto s = std::clamp(
              ( de * d.dot( w ) - e.dot( w ) ) / denominator, 0., 1. );
            return a + e * s;
        }

        // Signed length of the projection on the line; it is a distance only because the direction
        // is a unit vector. Points behind the origin give negative values.
        double along( const InfiniteLine< 3 >& line, const Point< 3 >& point )
        {
            return line.direction().dot( Vector< 3 >{ line.origin(), point } );
        }

        std::optional< LineBoundaryIntersection > crossing(
          const InfiniteLine< 3 >& line,
          const std::array< Point< 3 >, 3 >& corners,
          index_t polygon )
        {
            // A segment along the line reaching past the triangle.
            double reach{ 1 };
            for ( const auto& corner : corners )
            {
                // A corner at distance r from the origin projects at most r along the line, so 2r
                // + 1 on either side goes past it. Corners at distances 3, 4 and 5 give a reach of
                // 11.
                reach = std::max(
                  reach,
                  2 * Vector< 3 >{ line.origin(), corner }.length() + 1 );
            }
            const Point< 3 > start = line.origin() - line.direction() * reach;
            const Point< 3 > end = line.origin() + line.direction() * reach;
            const Triangle< 3 > triangle{ corners[0], corners[1], corners[2] };
            const auto position = segment_triangle_intersection_detection(
                                    Segment< 3 >{ start, end }, triangle )
                                    .second;
            Point< 3 > point;
            switch ( position )
            {
                case POSITION::outside:
                    return std::nullopt;
                case POSITION::parallel:
                {
                    if ( !triangle.normal() )
                    {
                        // Degenerate: no plane, no area to cross.
                        return std::nullopt;
                    }
                    // The whole overlap is reduced to one point on the line, which need not lie
                    // within the triangle.
                    const auto barycenter = triangle.barycenter();
                    point = line.origin() +
                            line.direction() * along( line, barycenter );
                    break;
                }
                case POSITION::vertex0:
                case POSITION::vertex1:
                case POSITION::vertex2:
                    // Takes the corner itself, not a computed point, so polygons sharing the
                    // vertex agree exactly. The subtraction relies on vertex0 to vertex2 being
                    // consecutive.
                    point =
                      corners[static_cast< index_t >( position ) -
                              static_cast< index_t >( POSITION::vertex0 )];
                    break;
                case POSITION::edge0:
                case POSITION::edge1:
                case POSITION::edge2:
                {
                    // Edge e joins corners e and e + 1, wrapping round: edge2 runs from corner 2
                    // to corner 0.
                    const auto e = static_cast< index_t >( position ) -
                                   static_cast< index_t >( POSITION::edge0 );
                    point =
                      edge_crossing( line, corners[e], corners[( e + 1 ) % 3] );
                    break;
                }
                default:
                {
                    const auto result =
                      line_triangle_intersection( line, triangle );
                    if ( !result.result )
                    {
                        return std::nullopt;
                    }
                    point = *result.result;
                }
            }
            return LineBoundaryIntersection{
                along( line, point ), position, point, polygon
            };
        }

        /// The crossings of the line with one polygon's fan, the fan
        /// triangles whose box the line misses rejected first.
        void polygon_crossings( const InfiniteLine< 3 >& line,
                                const SurfaceMesh< 3 >& mesh,
                                index_t polygon,
                                std::vector< LineBoundaryIntersection >& found )
        {
            const auto vertices = mesh.polygon_vertices( polygon );
            const auto& first = mesh.point( vertices[0] );
            // A polygon of n vertices gives n - 2 triangles: a quad gives (0, 1, 2) and (0, 2, 3).
            // A line through its diagonal can yield two entries with the same point, edge2 then
            // edge0. Writing i + 1 < size avoids an unsigned wrap on small sizes.
            for ( std::size_t i = 1; i + 1 < vertices.size(); i++ )
            {
                const auto& second = mesh.point( vertices[i] );
                const auto& third = mesh.point( vertices[i + 1] );
                BoundingBox< 3 > box;
                box.add_point( first );
                box.add_point( second );
                box.add_point( third );
                // The exact test runs on a rounded segment along the line:
                // keep every box it might graze.
                double scale{ 1 };
                for ( local_index_t d = 0; d < 3; d++ )
                {
                    scale += std::abs( line.origin().value( d ) ) +
                             std::max( std::abs( box.min().value( d ) ),
                                       std::abs( box.max().value( d ) ) );
                }
                // The margin grows with the coordinates, as rounding does: an origin at zero and a
                // box from 0 to 10 on each axis give scale 31 and a margin of 3.1e-11. It also
                // gives thickness to the flat box of an axis-aligned triangle.
                box.extends( 1e-12 * scale );
                if ( !box.intersects( line ) )
                {
                    continue;
                }
                if ( auto crossing_point =
                       crossing( line, { first, second, third }, polygon ) )
                {
                    found.push_back( *crossing_point );
                }
            }
        }

        template< typename VisitPolygons >
        absl::flat_hash_map< uuid, std::vector< LineBoundaryIntersection > >
        boundary_crossings( const InfiniteLine< 3 >& line,
                            const BRep& model,
                            const Block< 3 >& block,
                            const VisitPolygons& visit_polygons )
        {
            absl::flat_hash_map< uuid, std::vector< LineBoundaryIntersection > >
              result;
            for ( const auto& surface : model.boundaries( block ) )
            {
                const auto& mesh = surface.mesh();
                std::vector< LineBoundaryIntersection > crossings;
                visit_polygons(
                  surface,
                  [&]( index_t polygon )
                  { polygon_crossings( line, mesh, polygon, crossings ); } );
                // Surfaces the line does not cross get no key, so callers must not assume that an
                // id is present.
                if ( !crossings.empty() )
                {
                    result.emplace( surface.id(), std::move( crossings ) );
                }
            }
            return result;
        }
    } // namespace

    absl::flat_hash_map< uuid, std::vector< LineBoundaryIntersection > >
    find_intersections_with_boundaries( const InfiniteLine< 3 >& line,
                                        const BRep& model,
                                        const Block< 3 >& block )
    {
        return boundary_crossings(
          line,
          model,
          block,
          []( const Surface< 3 >& surface, const auto& visit )
          {
              for ( index_t p = 0; p < surface.mesh().nb_polygons(); p++ )
              {
                  visit( p );
              }
          } );
    }

    absl::flat_hash_map< uuid, std::vector< LineBoundaryIntersection > >
    find_intersections_with_boundaries(
      const InfiniteLine< 3 >& line,
      const BRep& model,
      const Block< 3 >& block,
      absl::FunctionRef< const AABBTree< 3 >&( const Surface< 3 >& ) >
        surface_tree )
    {
        return boundary_crossings(
          line,
          model,
          block,
          [&line, &surface_tree]( const Surface< 3 >& surface,
                                  const auto& visit )
          {
              // Polygon order, whatever the order of the traversal.
              std::vector< index_t > polygons;
              // Element ids from the tree are used directly as polygon indices, so the tree must
              // be built on this surface's own mesh. The callback only records them; crossings are
              // tested after the sort.
              surface_tree( surface ).compute_line_element_bbox_intersections(
                line,
                [&polygons]( index_t polygon )
                {
                    polygons.push_back( polygon );
                    return false;
                } );
              std::sort( polygons.begin(), polygons.end() );
              for ( const auto polygon : polygons )
              {
                  visit( polygon );
              }
          } );
    }
} // namespace quarn
