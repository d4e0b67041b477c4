/*
 * Checks the stored meshes of a model's lines, then its surfaces, then its blocks, and returns the
 * problems as one list of texts; corner meshes are not visited, so an empty list says nothing
 * about them.
 */
#pragma once

#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <string>
#include <vector>

namespace quarn::explicit_testing
{
    /// The storage invariant problems of every line, surface and block mesh
    /// of the model; empty when sound.
    inline std::vector< std::string > model_mesh_problems( const BRep& model )
    {
        // Every call below gets the address of this one list, so the result relies on the check
        // adding to it rather than clearing it.
        std::vector< std::string > problems;
        for ( const auto& line : model.lines() )
        {
            quarn::detail::check_mesh_invariants( line.mesh(), {}, &problems );
        }
        for ( const auto& surface : model.surfaces() )
        {
            quarn::detail::check_mesh_invariants(
              surface.mesh(), {}, &problems );
        }
        for ( const auto& block : model.blocks() )
        {
            quarn::detail::check_mesh_invariants( block.mesh(), {}, &problems );
        }
        return problems;
    }
} // namespace quarn::explicit_testing
