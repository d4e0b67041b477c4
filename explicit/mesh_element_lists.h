#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <cstdint>
#include <utility>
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

        /// Appends, per mesh and kind, the elements of `other` the lists do
        /// not hold yet, in their order.
        void add_missing( const MeshElementLists& other )
        {
            for ( const auto& [from, to] : { std::pair{ &other.polygons, &polygons },
                                             std::pair{ &other.edges, &edges },
                                             std::pair{ &other.points, &points } } )
            {
                for ( const auto& [id, elements] : *from )
                {
                    auto& listed = ( *to )[id];
                    absl::flat_hash_set< index_t > held( listed.begin(), listed.end() );
                    for ( const auto element : elements )
                    {
                        if ( held.insert( element ).second )
                        {
                            listed.push_back( element );
                        }
                    }
                }
            }
        }

        Lists polygons;
        Lists edges;
        Lists points;
    };
} // namespace quarn
