#pragma once

#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SurfaceMesh;
} // namespace quarn

namespace quarn::detail
{
    /// Groups of polygons connected through the mesh's current adjacencies
    /// (either side of an adjacency joins). A group is numbered by its lowest
    /// polygon.
    template< index_t dimension >
    class SurfaceIdentifier
    {
    public:
        explicit SurfaceIdentifier( const SurfaceMesh< dimension >& mesh );

        /// Returns the number of groups.
        index_t identify_polygons();

        /// NO_ID before identify_polygons().
        index_t polygon_identifier( index_t polygon ) const;

        /// The polygons of each group, in ascending order.
        std::vector< std::vector< index_t > > identified_connected_polygons()
          const;

    private:
        const SurfaceMesh< dimension >& mesh_;
        std::vector< index_t > identifiers_;
        index_t nb_groups_{ 0 };
    };
} // namespace quarn::detail
