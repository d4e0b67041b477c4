#pragma once

#include <absl/container/fixed_array.h>
#include <kernova/basic/common.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <simplex/frontal/remesh_algo.h>

namespace quarn
{
    template< index_t dimension >
    class Point;
} // namespace quarn

namespace quarn::internal
{
    /// Collapses a region left by the frontal remesher onto the vertices it
    /// shares with the remeshed surface (the locked ones: those with a
    /// remeshed vertex), which are never merged nor moved. The region must
    /// outlive the object; its surface is edited in place through the
    /// vertex attribute "locks" (created here, deleted by the destructor)
    /// and the modifier's activity attribute.
    template< index_t dimension >
    class FillRemaining
    {
    public:
        class Impl;

        /// Refuses a region without surface or whose remeshed_vertices do
        /// not hold one entry per vertex of its surface.
        explicit FillRemaining( RemainingSurface< dimension >& remaining );
        FillRemaining( const FillRemaining& ) = delete;
        FillRemaining& operator=( const FillRemaining& ) = delete;
        ~FillRemaining();

        /// Collapses every valid edge with an unlocked vertex, then each
        /// border edge with an unlocked vertex (without validity test, but
        /// never at a pinched vertex), and cleans the surface. Returns, per
        /// vertex of the cleaned surface, its remeshed vertex (NO_ID when
        /// unlocked). Call once.
        absl::FixedArray< index_t > fill();

        Impl& impl() { return *impl_; }

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn::internal
