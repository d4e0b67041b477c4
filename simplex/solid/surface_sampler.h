#pragma once

#include <functional>
#include <memory>
#include <simplex/solid/sampler.h>
#include <vector>

namespace quarn
{
    class BRep;
    template< typename Model >
    class SamplingData;
    template< index_t dimension >
    class Surface;
    template< index_t dimension >
    class SurfaceMesh;
    template< index_t dimension >
    class TriangulatedSurface;
    class BRepGeometricModifier;
    namespace internal
    {
        class BackgroundBRep;
    } // namespace internal
} // namespace quarn

namespace quarn::internal
{
    /// Surface side of the point sampler over a surface of a sampling data's
    /// background model: candidates are the points of the surface's active
    /// triangles on the circle of radius h (metric at the edge's middle)
    /// centred at the middle of the front edge, in the plane bisecting it.
    /// Accepted points are grouped by the triangle holding them. Reads the
    /// model only; the editor's component editors must exist before several
    /// samplers run at once.
    class SurfaceSampler3D : public Sampler< Edge >
    {
    public:
        /// Raises std::bad_cast when the surface mesh is not a triangulated
        /// surface and KernovaException naming the surface when the metric's
        /// average is not positive and finite.
        SurfaceSampler3D( SamplingData< BRep >& data,
                          const Surface< 3 >& surface );
        ~SurfaceSampler3D() override;

        /// h = metric at the edge's middle m and the points where the circle
        /// of centre m and radius h, normal to the edge, crosses the active
        /// triangles, found through the triangle tree. An edge whose ends
        /// are within 1e-6 gives h = 0 and nothing. Raises KernovaException
        /// naming the surface and m when h is not positive and finite.
        [[nodiscard]] PotentialPoints compute_potential_points(
          const Edge& edge ) const override;

        /// The edges from the point to each neighbour farther than 1e-6.
        [[nodiscard]] std::vector< Edge > compute_new_elements(
          absl::Span< const Point< 3 > > points,
          double h,
          const Point< 3 >& point ) const override;

        /// The box of the surface mesh.
        [[nodiscard]] BoundingBox< 3 > compute_bbox() const override;

    protected:
        [[nodiscard]] const BackgroundBRep& model() const;
        [[nodiscard]] const Surface< 3 >& surface() const;
        [[nodiscard]] const TriangulatedSurface< 3 >& mesh() const;
        [[nodiscard]] bool is_triangle_active( index_t triangle ) const;
        /// Whether the surface vertex's unique vertex carries a tag.
        [[nodiscard]] bool is_tagged( index_t vertex ) const;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    namespace detail
    {
        /// The sampler that sample_surface_for_remesh runs: the tagged
        /// surface vertices are the existing points, the chords between
        /// consecutive tagged border vertices the initial front.
        class SurfaceSampler : public SurfaceSampler3D
        {
        public:
            using SurfaceSampler3D::SurfaceSampler3D;

            void insert_existing_points() override;

            /// border_chords over the active triangles and tagged vertices.
            [[nodiscard]] std::vector< Edge > initial_queue_elements() override;
        };

        /// For each border edge of an accepted triangle, in triangle then
        /// edge order, whose first vertex is tagged: the chord from it to the
        /// next tagged vertex along the border (itself after a whole loop).
        /// Raises "[SurfaceSampler::initial_queue_elements] Safety count
        /// exceeded" when a walk passes as many border edges as the mesh
        /// holds without meeting a tagged vertex.
        [[nodiscard]] std::vector< Edge > border_chords(
          const SurfaceMesh< 3 >& mesh,
          const std::function< bool( index_t ) >& is_triangle_active,
          const std::function< bool( index_t ) >& is_tagged );
    } // namespace detail

    /// The points sampling would add to the surface, by triangle: runs the
    /// sampler, reads only. Raises what the sampler raises.
    [[nodiscard]] Sampler< Edge >::AcceptedPoints compute_surface_samples(
      SamplingData< BRep >& data, const Surface< 3 >& surface );

    /// Inserts the points into the surface of the sampling data's model, in
    /// ascending triangle order, and tags their unique vertices; logs
    /// "Remeshed Surface <uuid>" at debug level. A point on a vertex of its
    /// triangle only tags it; one within 1e-6 of an edge whose split is
    /// valid splits the edge (the line and every surface on it too), else a
    /// valid triangle split takes it; a point that no candidate triangle
    /// takes is dropped with the later points of its triangle. A triangle
    /// that an edit made since the sampling replaced stands for its active
    /// descendants; a candidate that an edge split replaced is passed
    /// over. The caller holds the sampling data's mutex; edits made
    /// before a failure stay.
    void insert_surface_samples( SamplingData< BRep >& data,
                                 const Surface< 3 >& surface,
                                 const Sampler< Edge >::AcceptedPoints& points );

    /// compute_surface_samples without the lock, then, under the sampling
    /// data's mutex, insert_surface_samples. Nothing may edit the model
    /// while the points are computed.
    void sample_surface_for_remesh( SamplingData< BRep >& data,
                                    const Surface< 3 >& surface );
} // namespace quarn::internal
