/*
 * Declares the state behind ModelerMetric: collected points with their bounding box, and the grid
 * and grid metric owned for them.
 */
#pragma once

#include <common/metric/grid_metric.h>
#include <common/metric/modeler_metric.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/point.h>
#include <kernova/spatial/grid.h>
#include <memory>
#include <vector>

namespace quarn::internal
{
    template< index_t dimension >
    class ModelerMetric< dimension >::Impl
    {
    public:
        void add_point( const Point< dimension >& point );

        [[nodiscard]] const BoundingBox< dimension >& bbox() const
        {
            return bbox_;
        }

        [[nodiscard]] const Grid< dimension >& grid() const;

        /// Enlarges the box by the distance on every side.
        void extend_bbox( double distance );

        const GridMetric< dimension >& build();

    private:
        std::vector< Point< dimension > > points_;
        BoundingBox< dimension > bbox_;
        std::unique_ptr< Grid< dimension > > grid_;
        // Declared after grid_ so that it is destroyed first: a GridMetric keeps a reference to
        // its grid, which must outlive it.
        std::unique_ptr< GridMetric< dimension > > metric_;
    };
} // namespace quarn::internal
