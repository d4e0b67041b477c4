#pragma once

#include <common/modifier/testing/model_conformity.h>
#include <gtest/gtest.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <simplex/testing/surface_repair_fixture.h>
#include <string>
#include <vector>

/// Checks of the output models of the surface repair tests.
namespace quarn::surface_repair_testing
{
    /// Mesh invariants of every output surface, conformity of the output
    /// model (unless its blocks are left without mesh) and no inactive
    /// triangle left.
    inline void expect_sound_output( RepairModel& model,
                                     bool with_blocks = true )
    {
        const auto& output = model.output();
        auto& modifier = model.modifier();
        for ( const auto& surface : output.surfaces() )
        {
            std::vector< std::string > problems;
            EXPECT_TRUE( detail::check_mesh_invariants(
              surface.get_mesh(), {}, &problems ) )
              << surface.component_id().string() << ": "
              << ( problems.empty() ? "" : problems.front() );
            for ( index_t t = 0; t < surface.get_mesh().nb_polygons(); t++ )
            {
                EXPECT_TRUE( modifier.is_triangle_active( surface, t ) )
                  << surface.component_id().string() << " triangle " << t;
            }
        }
        if ( with_blocks )
        {
            model_checks::expect_conformal( output, modifier );
        }
        else
        {
            model_checks::expect_copies_at_one_point( output );
        }
    }

    inline bool has_crossings( const BRep& output )
    {
        return ModelMeshesIntersections< BRep >{ output }
          .model_has_intersecting_surfaces();
    }
} // namespace quarn::surface_repair_testing
