#pragma once

#include <absl/container/flat_hash_map.h>
#include <cstdint>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <vector>

namespace quarn
{
    /// Element indices per mesh uuid: surface polygons, curve edges and
    /// point-set vertices.
    struct MeshElementLists
    {
        using Lists = absl::flat_hash_map< uuid, std::vector< index_t > >;

        /// The sum of the lengths of every list.
        [[nodiscard]] std::uint32_t nb_elements() const
        {
            std::uint32_t count{ 0 };
            for ( const auto* lists : { &polygons, &edges, &points } )
            {
                for ( const auto& entry : *lists )
                {
                    count += static_cast< std::uint32_t >( entry.second.size() );
                }
            }
            return count;
        }

        Lists polygons;
        Lists edges;
        Lists points;
    };
} // namespace quarn
