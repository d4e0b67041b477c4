#pragma once

#include <background/brep/background_brep.h>
#include <kernova/model/brep.h>
#include <simplex/core/sampling_data.h>
#include <vector>

/// Reading the state of a sampling data in tests.
namespace quarn::sampling_testing
{
    /// The values of the vertex tags on the block vertex.
    inline std::vector< index_t > vertex_tags( const SamplingData< BRep >& data,
                                               const Block< 3 >& block,
                                               index_t vertex )
    {
        const auto& model =
          static_cast< const internal::BackgroundBRep& >( data.model() );
        std::vector< index_t > tags;
        for ( const auto& entry : model.component_vertices( block, vertex ) )
        {
            if ( entry.component_id == model.id() )
            {
                tags.push_back( entry.vertex );
            }
        }
        return tags;
    }
} // namespace quarn::sampling_testing
