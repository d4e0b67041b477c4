/*
 * Builds bounding box trees over the elements of point sets, curves, surfaces and solids, and
 * defines the distance functors that closest-element queries take. Each create_aabb_tree overload
 * describes its mesh to element_tree through three lambdas, and element_tree fills one box per
 * element in parallel before constructing the tree. Box i belongs to mesh element i, so an id
 * coming out of a query can be used directly on the mesh, as the functors do. The templates are
 * defined in this source, so the explicit instantiations at the end decide which dimensions can be
 * linked from elsewhere.
 */
#include <kernova/async/parallel_for.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/aabb.h>

namespace
{
    using quarn::BoundingBox;
    using quarn::index_t;
    using quarn::local_index_t;

    /// Box of each element from its vertices: nb_vertices(e) and
    /// vertex(e, v) give them, point(vertex) their points.
    template< index_t dimension,
              typename NbVertices,
              typename Vertex,
              typename PointOf >
    quarn::AABBTree< dimension > element_tree( index_t nb_elements,
                                               const NbVertices& nb_vertices,
                                               const Vertex& vertex,
                                               const PointOf& point )
    {
        // Sized up front so that each range writes only its own entries and no lock is needed;
        // growing the vector inside the parallel loop would be a data race. With no elements it
        // stays empty and the tree gets no boxes.
        std::vector< BoundingBox< dimension > > boxes( nb_elements );
        quarn::async::parallel_for(
          0,
          nb_elements,
          [&]( index_t first, index_t last )
          {
              for ( auto e = first; e < last; e++ )
              {
                  // Asked once per element, since the count can differ from one polygon or
                  // polyhedron to the next.
                  const auto nb = nb_vertices( e );
                  for ( local_index_t v = 0; v < nb; v++ )
                  {
                      // For an element with straight edges and flat faces, the box of its vertices
                      // encloses the whole element.
                      boxes[e].add_point( point( vertex( e, v ) ) );
                  }
              }
          } );
        return quarn::AABBTree< dimension >{ boxes };
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    AABBTree< dimension > create_aabb_tree( const PointSet< dimension >& mesh )
    {
        // Each vertex is its own single-vertex element, so its box shrinks to the point itself.
        // The explicit reference return type of the last lambda avoids a copy, as a plain lambda
        // would return the point by value.
        return element_tree< dimension >(
          mesh.nb_vertices(),
          []( index_t ) { return local_index_t{ 1 }; },
          []( index_t v, local_index_t ) { return v; },
          [&mesh]( index_t v ) -> const auto& { return mesh.point( v ); } );
    }

    template< index_t dimension >
    AABBTree< dimension > create_aabb_tree(
      const EdgedCurve< dimension >& mesh )
    {
        // Bounds are taken per coordinate: an edge from (0, 3) to (2, 1) gets the box from (0, 1)
        // to (2, 3).
        return element_tree< dimension >(
          mesh.nb_edges(),
          []( index_t ) { return local_index_t{ 2 }; },
          [&mesh]( index_t e, local_index_t v )
          { return mesh.edge_vertices( e )[v]; },
          [&mesh]( index_t v ) -> const auto& { return mesh.point( v ); } );
    }

    template< index_t dimension >
    AABBTree< dimension > create_aabb_tree(
      const SurfaceMesh< dimension >& mesh )
    {
        // The count comes from the polygon, so triangles and larger polygons can be mixed in one
        // surface.
        return element_tree< dimension >(
          mesh.nb_polygons(),
          [&mesh]( index_t p ) { return mesh.nb_polygon_vertices( p ); },
          [&mesh]( index_t p, local_index_t v ) {
              return mesh.polygon_vertex( { p, v } );
          },
          [&mesh]( index_t v ) -> const auto& { return mesh.point( v ); } );
    }

    // An ordinary function for dimension 3 only, so it needs no instantiation below.
    AABBTree< 3 > create_aabb_tree( const SolidMesh< 3 >& mesh )
    {
        return element_tree< 3 >(
          mesh.nb_polyhedra(),
          [&mesh]( index_t p ) { return mesh.nb_polyhedron_vertices( p ); },
          [&mesh]( index_t p, local_index_t v ) {
              return mesh.polyhedron_vertex( { p, v } );
          },
          [&mesh]( index_t v ) -> const auto& { return mesh.point( v ); } );
    }

    template< index_t dimension >
    std::tuple< double, Point< dimension > >
    DistanceToTetrahedron< dimension >::operator()(
      const Point< dimension >& query,
      index_t tetrahedron ) const
    {
        // Repacks the result as distance first, point second. A query inside the tetrahedron has
        // distance 0.
        const auto closest = detail::point_tetrahedron_closest(
          query, mesh_.tetrahedron( tetrahedron ) );
        return { closest.distance, closest.point };
    }

    template< index_t dimension >
    std::tuple< double, Point< dimension > >
    DistanceToTriangle< dimension >::operator()(
      const Point< dimension >& query,
      index_t triangle ) const
    {
        // Const and without writes to members, as one functor is shared by concurrent queries.
        const auto closest =
          detail::point_triangle_closest( query, mesh_.triangle( triangle ) );
        return { closest.distance, closest.point };
    }

    template< index_t dimension >
    std::tuple< double, Point< dimension > >
    DistanceToEdge< dimension >::operator()( const Point< dimension >& query,
                                             index_t edge ) const
    {
        const auto closest =
          detail::point_segment_closest( query, mesh_.segment( edge ) );
        return { closest.distance, closest.point };
    }

    // A dimension absent from this list fails at link time, even where the declaration alone
    // compiles.
    template AABBTree< 2 > create_aabb_tree( const PointSet< 2 >& );
    template AABBTree< 3 > create_aabb_tree( const PointSet< 3 >& );
    template AABBTree< 2 > create_aabb_tree( const EdgedCurve< 2 >& );
    template AABBTree< 3 > create_aabb_tree( const EdgedCurve< 3 >& );
    template AABBTree< 2 > create_aabb_tree( const SurfaceMesh< 2 >& );
    template AABBTree< 3 > create_aabb_tree( const SurfaceMesh< 3 >& );
    template class DistanceToTriangle< 2 >;
    template class DistanceToTriangle< 3 >;
    template class DistanceToTetrahedron< 3 >;
    template class DistanceToEdge< 2 >;
    template class DistanceToEdge< 3 >;
} // namespace quarn
