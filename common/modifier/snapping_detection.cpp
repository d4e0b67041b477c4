/*
 * Finds which vertex of a mesh element, if any, a point falls on. Each snapping_detection overload
 * passes first_coinciding a vertex count and a function turning a local index into a mesh vertex.
 * That helper refuses non-finite points, then tries the vertices in order with coincide and stops
 * at the first match. The curve and surface versions are templates instantiated at the end for
 * dimensions 2 and 3, while the solid versions exist in 3D only.
 */
#include <cmath>
#include <common/modifier/snapping_detection.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace
{
    /// Squared distance at most 1e-12, giving up once a partial sum exceeds
    /// it.
    template< quarn::index_t dimension >
    bool coincide( const quarn::Point< dimension >& first,
                   const quarn::Point< dimension >& second )
    {
        double squared_distance{ 0 };
        for ( quarn::local_index_t c = 0; c < dimension; ++c )
        {
            const auto difference = first.value( c ) - second.value( c );
            squared_distance += difference * difference;
            // The sum can only grow, so leaving early gives the same answer as the full sum: a
            // first difference of 2e-6 already gives 4e-12. A NaN sum compares false here and
            // would end as a match, which is why first_coinciding checks the point beforehand.
            if ( squared_distance > quarn::GLOBAL_EPSILON2 )
            {
                return false;
            }
        }
        return true;
    }

    /// First of the n vertices given by vertex(i) that coincides with point.
    template< typename Mesh, typename Vertex, quarn::index_t dimension >
    std::optional< quarn::local_index_t > first_coinciding(
      const Mesh& mesh,
      quarn::local_index_t nb_vertices,
      const Vertex& vertex,
      const quarn::Point< dimension >& point )
    {
        // Done before the search, so a NaN or infinite coordinate throws even when no vertex would
        // have been compared.
        for ( quarn::local_index_t c = 0; c < dimension; ++c )
        {
            if ( !std::isfinite( point.value( c ) ) )
            {
                throw quarn::KernovaException(
                  "[snapping_detection] The point has a non-finite "
                  "coordinate" );
            }
        }
        // The lowest local index wins, not the nearest vertex. With vertices at 0 and 1e-6 on an
        // axis, a point at 0.9e-6 gives 0 although vertex 1 is closer.
        for ( quarn::local_index_t v = 0; v < nb_vertices; ++v )
        {
            if ( coincide( mesh.point( vertex( v ) ), point ) )
            {
                return v;
            }
        }
        // Index 0 is a valid answer, so callers must test whether a value is present and not
        // whether it is non-zero.
        return std::nullopt;
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        template< index_t dimension >
        std::optional< local_index_t > snapping_detection(
          const EdgedCurve< dimension >& curve,
          index_t edge,
          const Point< dimension >& point )
        {
            // The result is 0 or 1, the end of the edge. The lambda may hold the curve by
            // reference because it is used only during this call.
            return first_coinciding(
              curve,
              2,
              [&curve, edge]( local_index_t v ) {
                  return curve.edge_vertex( { edge, v } );
              },
              point );
        }

        template< index_t dimension >
        std::optional< local_index_t > snapping_detection(
          const SurfaceMesh< dimension >& surface,
          index_t polygon,
          const Point< dimension >& point )
        {
            // The count is asked of the mesh, so polygons need not be triangles.
            return first_coinciding(
              surface,
              surface.nb_polygon_vertices( polygon ),
              [&surface, polygon]( local_index_t v ) {
                  return surface.polygon_vertex( { polygon, v } );
              },
              point );
        }

        std::optional< local_index_t > snapping_detection(
          const SolidMesh< 3 >& solid,
          index_t polyhedron,
          const Point< 3 >& point )
        {
            // The index is local to the polyhedron. The facet overload below numbers the same
            // vertices differently.
            return first_coinciding(
              solid,
              solid.nb_polyhedron_vertices( polyhedron ),
              [&solid, polyhedron]( local_index_t v ) {
                  return solid.polyhedron_vertex( { polyhedron, v } );
              },
              point );
        }

        std::optional< local_index_t > snapping_detection(
          const SolidMesh< 3 >& solid,
          const PolyhedronFacet& facet,
          const Point< 3 >& point )
        {
            // For a facet listing polyhedron vertices 1, 3 and 2, a point on vertex 3 gives 1, its
            // position in that list.
            return first_coinciding(
              solid,
              solid.nb_polyhedron_facet_vertices( facet ),
              [&solid, &facet]( local_index_t v ) {
                  return solid.polyhedron_facet_vertex( { facet, v } );
              },
              point );
        }

        std::optional< local_index_t > snapping_detection(
          const SolidMesh< 3 >& solid,
          const PolyhedronFacetEdge& edge,
          const Point< 3 >& point )
        {
            // Both ends are fetched once, so the lambda only reads them and needs neither the mesh
            // nor the edge handle.
            const auto vertices = solid.polyhedron_facet_edge_vertices( edge );
            return first_coinciding(
              solid,
              2,
              [&vertices]( local_index_t v ) { return vertices[v]; },
              point );
        }

        // The template bodies are visible in this source file only, so other sources link against
        // these instantiations. Using another dimension elsewhere would fail at link time.
        template std::optional< local_index_t > snapping_detection(
          const EdgedCurve< 2 >&,
          index_t,
          const Point< 2 >& );
        template std::optional< local_index_t > snapping_detection(
          const EdgedCurve< 3 >&,
          index_t,
          const Point< 3 >& );
        template std::optional< local_index_t > snapping_detection(
          const SurfaceMesh< 2 >&,
          index_t,
          const Point< 2 >& );
        template std::optional< local_index_t > snapping_detection(
          const SurfaceMesh< 3 >&,
          index_t,
          const Point< 3 >& );
    } // namespace detail
} // namespace quarn
