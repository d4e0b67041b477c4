#pragma once

#include <background/brep/background_brep.h>
#include <background/brep/background_brep_modifier.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <gtest/gtest.h>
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

    /// The background model is sound and every block's macro information
    /// agrees with its solid.
    inline void expect_sound_sampling( SamplingData< BRep >& data )
    {
        const auto& model =
          static_cast< const internal::BackgroundBRep& >( data.model() );
        test::expect_sound( model, data.modifier() );
        for ( const auto& block : model.blocks() )
        {
            const auto problems = test::macro_info_problems(
              model.background_solid( block ),
              &data.modifier().block_modifier( block ) );
            EXPECT_TRUE( problems.empty() ) << problems.front();
        }
    }
} // namespace quarn::sampling_testing
