#pragma once

#include <kernova/basic/common.h>
#include <limits>

namespace quarn::detail
{
    /// The element nearest to a point among `elements`: `element_id` gives
    /// an element's index, `distance` the distance from the point to the
    /// element of that index. The search stops at the first element within
    /// GLOBAL_EPSILON; NO_ID when no distance is finite.
    template< typename Elements, typename ElementId, typename Distance >
    index_t nearest_element( const Elements& elements,
                             const ElementId& element_id,
                             const Distance& distance )
    {
        auto best_distance = std::numeric_limits< double >::max();
        auto best = NO_ID;
        for ( const auto& element : elements )
        {
            const auto id = element_id( element );
            const auto element_distance = distance( id );
            if ( element_distance < best_distance )
            {
                best_distance = element_distance;
                best = id;
                if ( best_distance <= GLOBAL_EPSILON )
                {
                    break;
                }
            }
        }
        return best;
    }
} // namespace quarn::detail
