#pragma once

#include <absl/container/fixed_array.h>
#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <memory>
#include <simplex/core/remeshing_data.h>
#include <simplex/frontal/remesh_algo.h>
#include <simplex/surface/component_unique_vertices.h>

namespace quarn
{
    template< index_t dimension >
    class Surface;
    template< index_t dimension >
    class SurfaceMesh;
    template< index_t dimension >
    class SurfaceMeshBuilder;
    template< index_t dimension >
    class TriangulatedSurfaceEpsilonModifier;
} // namespace quarn

namespace quarn::internal
{
    /// Remeshes one surface of the background model of a remeshing state
    /// (RemeshingData< BRep > or RemeshingData< Section >) into the output
    /// surface it was copied to. Before the subclass's do_remesh, every
    /// background surface vertex that carries a remeshed line point
    /// ("remeshed_line_attribute" of its boundary and internal lines) or an
    /// internal corner is locked and given an output point; do_remesh then
    /// works on the background surface mesh and moves its results into the
    /// output surface through the transfers below. Afterwards every
    /// triangle present more than once is deleted (all its copies), and
    /// remesh hands back, per output vertex, the output unique vertex to
    /// bind it to (NO_ID: a new one).
    ///
    /// Preconditions: the corners and lines were remeshed (remesh_corners,
    /// remesh_lines), the output surface mesh is empty. One driver per
    /// surface; drivers of different surfaces may run at once, they write
    /// only their own background and output surface meshes. Construction
    /// raises std::bad_cast when the background surface mesh is not a
    /// triangulated surface and std::out_of_range when the surface has no
    /// output counterpart.
    template< typename Data >
    class SurfaceRemesher
    {
    public:
        static constexpr index_t dimension = Data::dimension;
        /// One output vertex per vertex of the mesh it maps.
        using VertexMapping = absl::FixedArray< index_t, 64 >;

        SurfaceRemesher( Data& data, const Surface< dimension >& surface );
        SurfaceRemesher( const SurfaceRemesher& ) = delete;
        SurfaceRemesher& operator=( const SurfaceRemesher& ) = delete;
        virtual ~SurfaceRemesher();

    protected:
        /// The dimension-specific step, run by remesh.
        virtual void do_remesh() = 0;

    public:
        /// Locks the line and corner vertices, runs do_remesh, deletes the
        /// duplicated triangles and returns one entry per output vertex.
        /// Call once. Raises KernovaException "[SurfaceRemesher::remesh]
        /// Remeshed surface <id> empty (<n> triangles built, dropped as
        /// doubled on the same three vertices)" when no triangle is left,
        /// and the
        /// attribute lookup failure for a line without
        /// "remeshed_line_attribute".
        ComponentUniqueVertices remesh();

        const Surface< dimension >& background_surface() const;
        /// A copy of the background surface's mesh, made by the
        /// constructor, that the remesh edits and frees with the remesher;
        /// the background model's mesh is never edited.
        const TriangulatedSurface< dimension >& background_mesh() const;
        TriangulatedSurfaceBuilder< dimension >& background_builder();
        TriangulatedSurfaceEpsilonModifier< dimension >& background_modifier();
        const SurfaceMesh< dimension >& remeshed() const;
        SurfaceMeshBuilder< dimension >& remeshed_builder();
        const Metric< dimension >& metric() const;
        /// Locked background vertices, in registration order, once each.
        absl::Span< const index_t > lock_vertices() const;

        /// Whether the background vertex has an output vertex.
        bool is_locked( index_t vertex ) const;

        /// The output vertex of the background vertex, created (at its
        /// point) and locked when it has none.
        index_t add_remeshed_point( index_t vertex );

        /// After merges of background vertices: each new vertex without an
        /// output vertex takes the one of its first old vertex that has
        /// one (NO_ID and the new vertex itself among the old ones are
        /// skipped). lock_vertices is left as is.
        void update_vertices(
          absl::Span< const MultiMapping< index_t > > mappings );

        /// Appends the remeshed surface (worked on the background mesh):
        /// vertices whose origin is locked take the output vertex of that
        /// background vertex, the others become new points; then its
        /// triangles with their mutual adjacencies. Raises
        /// std::out_of_range for a locked origin without output vertex
        /// (the points already written stay).
        VertexMapping transfer_remeshed( const RemeshedSurface< dimension >& surface );

        /// The vertex mapping of a surface remeshed on the region's mesh:
        /// a locked origin v takes parent_mapping[region's remeshed vertex
        /// of v], the others become new points. No triangle is written.
        /// Raises std::out_of_range for an index outside the region or the
        /// parent mapping.
        VertexMapping transfer_remeshed(
          const RemainingSurface< dimension >& region,
          const RemeshedSurface< dimension >& surface,
          absl::Span< const index_t > parent_mapping );

        /// Appends the mesh's polygons through the vertex mapping, with the
        /// adjacencies between them. Raises std::out_of_range for a vertex
        /// outside the mapping (the polygons already written stay).
        void transfer_remeshed_polygons( const SurfaceMesh< dimension >& mesh,
                                         absl::Span< const index_t > mapping );

        /// Closes the region by collapsing its edges onto its vertices that
        /// have a remeshed vertex, then maps each surviving region vertex:
        /// parent_mapping[its remeshed vertex], else a new point. The
        /// caller transfers the region's polygons with the result. The
        /// region's "locks" attribute is deleted on every path.
        VertexMapping fill_remaining( RemainingSurface< dimension >& region,
                                      absl::Span< const index_t > parent_mapping );

        /// Recomputes every adjacency of the output surface.
        void compute_remaining_adjacencies();

    public:
        class Impl;

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn::internal
