#pragma once

#include <kernova/geometry/basic_objects.h>
#include <optional>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;

    /// Nearest polygon of a surface hit by a ray, fed polygon by polygon
    /// (typically by AABBTree::compute_ray_element_bbox_intersections).
    /// Polygons are split into fans from their first vertex; each triangle is
    /// tested exactly against the segment from the ray's origin to a point
    /// 2^100 times farther along it, and the hit distance is computed in
    /// doubles. Triangles coplanar with the ray and degenerate ones are never
    /// hit. The mesh must outlive the object.
    class RayTracing3D
    {
    public:
        struct PolygonDistance
        {
            index_t polygon;
            /// Along the ray from its origin, >= 0.
            double distance;
        };

        /// Raises KernovaException when a coordinate of the ray is not finite.
        RayTracing3D( const SurfaceMesh< 3 >& mesh, const Ray< 3 >& ray );

        /// Tests one polygon; returns false so that a traversal goes on.
        bool operator()( index_t polygon );

        /// The nearest hit so far; the first polygon fed wins ties.
        std::optional< PolygonDistance > closest_polygon() const
        {
            return closest_;
        }

    private:
        const SurfaceMesh< 3 >& mesh_;
        Ray< 3 > ray_;
        Point< 3 > far_;
        std::optional< PolygonDistance > closest_;
    };
} // namespace quarn
