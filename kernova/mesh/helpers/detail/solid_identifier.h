#pragma once

#include <kernova/basic/common.h>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
} // namespace quarn

namespace quarn::detail
{
    /// Groups the polyhedra of a solid connected through the current
    /// adjacencies (either side). A group is numbered by its lowest
    /// polyhedron; each group lists its polyhedra in increasing order.
    class SolidIdentifier
    {
    public:
        explicit SolidIdentifier( const SolidMesh< 3 >& solid );

        /// Returns the number of groups.
        index_t identify_polyhedra();

        /// NO_ID before identify_polyhedra().
        [[nodiscard]] index_t polyhedron_identifier( index_t polyhedron ) const;

        [[nodiscard]] std::vector< std::vector< index_t > >
        identified_connected_polyhedra() const;

    private:
        const SolidMesh< 3 >& solid_;
        std::vector< index_t > identifiers_;
        index_t nb_groups_{ 0 };
    };
} // namespace quarn::detail
