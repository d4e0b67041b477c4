#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <memory>
#include <utility>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurface;
    class uuid;
    namespace internal
    {
        class BackgroundSolid;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Records a block on the tetrahedra of a background solid that lie
        /// inside a volume bounded by inserted surfaces.
        class BackgroundSolidPainter
        {
        public:
            /// A surface inserted into the solid and the side it walls off:
            /// true for the side its triangles' normals point to.
            using OrientedSurface =
              std::pair< const TriangulatedSurface< 3 >&, bool >;

            /// The solid must be complete and outlive the painter.
            explicit BackgroundSolidPainter( BackgroundSolid& solid );
            ~BackgroundSolidPainter();

            /// Walks the solid from one border facet, region by region, a
            /// region being tetrahedra joined through facets that carry none
            /// of the bounding surfaces; the region of the border facet is
            /// outside and each crossing of a bounding surface toggles
            /// inside and outside. Inside, a facet of an oriented surface is
            /// a wall when the opposite vertex of the current tetrahedron
            /// lies on the side its flag names (the positive side for true,
            /// the other for false): it is not crossed. Every tetrahedron
            /// reached inside gets the block. Surfaces are matched to the
            /// solid's component facets by identifier; a solid without
            /// border facet is left as it is.
            ///
            /// Raises KernovaException when a component facet of an oriented
            /// surface names a triangle it does not have.
            void paint_volume( const uuid& block,
                               absl::Span< const uuid > bounding_surfaces,
                               absl::Span< const OrientedSurface >
                                 oriented_surfaces );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
