#pragma once

#include <absl/container/flat_hash_map.h>
#include <array>
#include <kernova/geometry/point.h>
#include <kernova/model/model_forward.h>
#include <vector>

namespace quarn::detail
{
    /// Triangles of model surfaces gathered into one surface whose vertices
    /// are the model's unique vertices, each created once.
    class MergedSurface
    {
    public:
        /// Appends the triangles of the surface, whose mesh must be a
        /// triangulated surface (std::bad_cast otherwise). Raises
        /// KernovaException for a vertex without unique vertex.
        void add_surface( const BRep& model, const Surface< 3 >& surface );

        [[nodiscard]] const std::vector< Point< 3 > >& points() const
        {
            return points_;
        }

        [[nodiscard]] const std::vector< std::array< index_t, 3 > >& triangles()
          const
        {
            return triangles_;
        }

    private:
        absl::flat_hash_map< index_t, index_t > unique_to_vertex_;
        std::vector< Point< 3 > > points_;
        std::vector< std::array< index_t, 3 > > triangles_;
    };
} // namespace quarn::detail
