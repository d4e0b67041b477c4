/*
 * Finds the pairs of triangles of one surface that intersect, and the pairs made of a surface
 * triangle and a curve edge that do. Both searches take the same path: bounding boxes pick
 * candidate pairs, then a test drops degenerate elements and compares the points themselves. The
 * self-intersection queries share one routine and differ in the search they hand it, a yes-or-no
 * one or a listing one. That routine works out boxes and flatness on demand, while the curve
 * search prepares both in arrays beforehand. The inspectors keep references, so the meshes must
 * outlive them.
 */
#include <algorithm>
#include <atomic>
#include <memory>
#include <kernova/async/parallel_for.h>
#include <kernova/inspector/detail/box_pairs.h>
#include <kernova/inspector/detail/self_box_pairs.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/triangulated_surface.h>

namespace quarn
{
    namespace
    {
        // Takes the corners in the polygon's own vertex order. Corners 0 to 2 are read without a
        // check, so the polygon must have at least three vertices.
        template< index_t dimension >
        inline detail::TrianglePoints< dimension > triangle_points(
          const TriangulatedSurface< dimension >& mesh,
          index_t triangle )
        {
            return { mesh.point( mesh.polygon_vertex( { triangle, 0 } ) ),
                     mesh.point( mesh.polygon_vertex( { triangle, 1 } ) ),
                     mesh.point( mesh.polygon_vertex( { triangle, 2 } ) ) };
        }

        // The number of points is deduced from the array, so the same function serves triangles (3
        // points) and segments (2 points).
        template< index_t dimension, size_t nb >
        BoundingBox< dimension > box_of(
          const std::array< Point< dimension >, nb >& points )
        {
            BoundingBox< dimension > box;
            for ( const auto& point : points )
            {
                box.add_point( point );
            }
            return box;
        }

        /// The box of a triangle, inline.
        template< index_t dimension >
        class TriangleBounds
        {
        public:
            // Both corners start at the first point, so no infinite start value is needed and the
            // loop begins at vertex 1. For (0,5), (2,1), (1,3), low_ goes from (0,5) to (0,1) and
            // high_ from (0,5) to (2,5); the third point changes neither.
            explicit TriangleBounds(
              const detail::TrianglePoints< dimension >& triangle )
              : low_( triangle[0] ), high_( triangle[0] )
            {
                for ( local_index_t v = 1; v < 3; v++ )
                {
                    for ( local_index_t d = 0; d < dimension; d++ )
                    {
                        const auto value = triangle[v].value( d );
                        low_.set_value( d, std::min( low_.value( d ), value ) );
                        high_.set_value( d, std::max( high_.value( d ), value ) );
                    }
                }
            }

            const Point< dimension >& min() const { return low_; }

            const Point< dimension >& max() const { return high_; }

        private:
            Point< dimension > low_;
            Point< dimension > high_;
        };

        /// Triangles whose points are collinear: left out of the tests.
        template< index_t dimension >
        std::unique_ptr< bool[] > flat_triangles(
          const TriangulatedSurface< dimension >& mesh )
        {
            const auto nb = mesh.nb_polygons();
            // An array of bool, not a std::vector of bool: the vector packs several flags into one
            // word, and tasks writing neighbouring flags would race. The array starts
            // uninitialised, which is fine because the loop writes each entry before the function
            // returns it.
            auto flat = std::make_unique_for_overwrite< bool[] >( nb );
            async::parallel_for( 0, nb, [&]( index_t t ) {
                flat[t] = detail::is_triangle_flat( triangle_points( mesh, t ) );
            } );
            return flat;
        }

        /// Whether triangles are flat (collinear points), computed at the
        /// first question: 0 not known yet, 1 flat, 2 not flat. Tasks may
        /// compute one twice, to the same value.
        template< index_t dimension >
        class LazyFlatness
        {
        public:
            // The empty parentheses after the array zero the states, and 0 is what marks a
            // triangle as not known yet.
            explicit LazyFlatness( const TriangulatedSurface< dimension >& mesh )
              : mesh_( mesh ), states_( new std::atomic< char >[mesh.nb_polygons()]() )
            {
            }

            bool is_flat( index_t triangle ) const
            {
                // The method is const yet updates the state, since constness stops at the pointer.
                // Relaxed order is enough: the state is the whole answer and publishes no other
                // data.
                auto& state = states_[triangle];
                auto known = state.load( std::memory_order_relaxed );
                if ( known == 0 )
                {
                    known = detail::is_triangle_flat(
                              triangle_points( mesh_, triangle ) )
                              ? 1
                              : 2;
                    state.store( known, std::memory_order_relaxed );
                }
                return known == 1;
            }

        private:
            const TriangulatedSurface< dimension >& mesh_;
            std::unique_ptr< std::atomic< char >[] > states_;
        };

        /// Searches the pairs of intersecting triangles of the mesh with
        /// `search`, one of the self box pair searches.
        template< index_t dimension, typename Search >
        auto search_self_intersections(
          const TriangulatedSurface< dimension >& mesh,
          const Search& search )
        {
            // The cache and both lambdas live in this call and are passed by reference, so the
            // search must be done with them when it returns.
            const LazyFlatness< dimension > flatness{ mesh };
            const auto box = [&mesh]( index_t t ) {
                // Built again at each request; no array of boxes is kept.
                return TriangleBounds< dimension >{ triangle_points( mesh, t ) };
            };
            return search( mesh.nb_polygons(), box, [&]( index_t i, index_t j ) {
                // Flatness comes first, so the intersection test receives only triangles with a
                // proper plane or area.
                return !flatness.is_flat( i ) && !flatness.is_flat( j )
                       && detail::triangles_intersect(
                         triangle_points( mesh, i ), triangle_points( mesh, j ) );
            } );
        }

    } // namespace

    template< index_t dimension >
    TriangulatedSurfaceIntersections< dimension >::
      TriangulatedSurfaceIntersections(
        const TriangulatedSurface< dimension >& mesh )
      : mesh_( mesh )
    {
    }

    // The return type of the shared routine follows the search it is given: a bool here, a vector
    // of pairs in intersecting_elements.
    template< index_t dimension >
    bool TriangulatedSurfaceIntersections<
      dimension >::mesh_has_self_intersections() const
    {
        return search_self_intersections(
          mesh_, []( index_t nb, const auto& box, const auto& test ) {
              return detail::has_self_box_pair< dimension >( nb, box, test );
          } );
    }

    template< index_t dimension >
    std::vector< std::pair< index_t, index_t > >
      TriangulatedSurfaceIntersections< dimension >::intersecting_elements()
        const
    {
        return search_self_intersections(
          mesh_, []( index_t nb, const auto& box, const auto& test ) {
              return detail::self_box_pairs< dimension >( nb, box, test );
          } );
    }

    template< index_t dimension >
    SurfaceCurveIntersections< dimension >::SurfaceCurveIntersections(
      const TriangulatedSurface< dimension >& surface,
      const EdgedCurve< dimension >& curve )
      : surface_( surface ), curve_( curve )
    {
    }

    template< index_t dimension >
    std::vector< std::pair< index_t, index_t > >
      SurfaceCurveIntersections< dimension >::intersecting_elements() const
    {
        // Computed for the whole surface at once, unlike the on-demand cache of the
        // self-intersection search.
        const auto flat = flat_triangles( surface_ );
        const auto nb_triangles = surface_.nb_polygons();
        std::vector< BoundingBox< dimension > > triangle_boxes( nb_triangles );
        async::parallel_for( 0, nb_triangles, [&]( index_t t ) {
            // Each task writes its own entry of a vector sized beforehand, so no lock is needed.
            triangle_boxes[t] = box_of( triangle_points( surface_, t ) );
        } );
        const auto nb_edges = curve_.nb_edges();
        std::vector< detail::SegmentPoints< dimension > > segments( nb_edges );
        std::vector< BoundingBox< dimension > > edge_boxes( nb_edges );
        for ( index_t e = 0; e < nb_edges; e++ )
        {
            const auto& vertices = curve_.edge_vertices( e );
            // The end points are copied once here and reused for the box, the zero-length check
            // and the final test.
            segments[e] = { curve_.point( vertices[0] ),
                            curve_.point( vertices[1] ) };
            edge_boxes[e] = box_of( segments[e] );
        }
        // The triangle boxes go first, which makes the triangle the first index of the test and of
        // the resulting pairs.
        return detail::box_pairs< dimension >(
          triangle_boxes, edge_boxes,
                                [&]( index_t t, index_t e ) {
                                    // The cheap rejections run before the geometric test, which
                                    // therefore sees neither flat triangles nor segments whose
                                    // ends are equal.
                                    return !flat[t]
                                           && segments[e][0] != segments[e][1]
                                           && detail::segment_triangle_intersect(
                                             segments[e],
                                             triangle_points( surface_, t ) );
                                } );
    }

    // The member templates are defined in this source file, so a dimension not instantiated here
    // would fail at link time.
    template class TriangulatedSurfaceIntersections< 2 >;
    template class TriangulatedSurfaceIntersections< 3 >;
    template class SurfaceCurveIntersections< 2 >;
    template class SurfaceCurveIntersections< 3 >;
} // namespace quarn
