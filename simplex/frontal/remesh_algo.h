#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <memory>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class Metric;
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class TriangulatedSurfaceBuilder;
} // namespace quarn

namespace quarn::internal
{
    /// Where an output vertex comes from; entry i describes output vertex i.
    struct VertexOrigin
    {
        /// The background vertex the output vertex copies; for a locked
        /// vertex that the preparation merged into another, the locked one.
        index_t vertex{ NO_ID };
        /// Registered from the locked vertices rather than by the front.
        bool locked{ false };

        friend bool operator==( const VertexOrigin&,
                                const VertexOrigin& ) = default;
    };

    /// A region of the background surface that the front left unremeshed.
    template< index_t dimension >
    struct RemainingSurface
    {
        /// The region's triangles; vertex i is leftover vertex i.
        std::unique_ptr< TriangulatedSurface< dimension > > surface;
        /// Per leftover vertex, the output vertex it coincides with (NO_ID
        /// when none).
        std::vector< index_t > remeshed_vertices;
        /// Per leftover vertex, the background vertex it was copied from.
        std::vector< index_t > background_vertices;
        /// Per macro edge of the region's border, in cycle order, its
        /// leftover vertices from its second vertex to its first.
        std::vector< std::vector< index_t > > cycle_vertices;
        /// Leftover triangles added around painted macro edge sides.
        std::vector< index_t > added_triangles;
    };

    /// What a remesher hands out.
    template< index_t dimension >
    struct RemeshedSurface
    {
        std::unique_ptr< TriangulatedSurface< dimension > > remeshed;
        /// One entry per output vertex.
        std::vector< VertexOrigin > mapping;
        absl::InlinedVector< RemainingSurface< dimension >, 1 > remaining;
    };

    /// The result of one frontal remesh: the output with the regions left.
    template< index_t dimension >
    using FrontalRemesherResult = RemeshedSurface< dimension >;

    /// Owns the output surface of a remesher and the origin of its vertices.
    /// The metric and the locked vertices are views: the caller keeps them
    /// alive as long as the remesher.
    template< index_t dimension >
    class RemeshAlgo
    {
    public:
        RemeshAlgo( const Metric< dimension >& metric,
                    absl::Span< const index_t > lock_vertices );
        RemeshAlgo( RemeshAlgo&& other ) noexcept;
        RemeshAlgo& operator=( RemeshAlgo&& other ) noexcept;
        ~RemeshAlgo();

        const Metric< dimension >& metric() const;

        /// Raises KernovaException once common_output has moved it out.
        const TriangulatedSurface< dimension >& remeshed() const;

        /// Raises KernovaException once common_output has moved it out.
        TriangulatedSurfaceBuilder< dimension >& remeshed_builder();

        absl::Span< const index_t > lock_vertices() const;

        const std::vector< VertexOrigin >& mapping() const;

        void add_mapping( index_t vertex, bool locked );

        void set_mapping( std::vector< VertexOrigin >&& mapping );

        /// Moves the output surface and the mapping out, with no remaining
        /// region; afterwards this holds neither.
        RemeshedSurface< dimension > common_output();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn::internal
