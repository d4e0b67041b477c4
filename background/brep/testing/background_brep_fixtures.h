/*
 * Checks that a background model is still sound after an edit, with expect_sound as the entry
 * point. It first examines each block alone through the editor's view of that block, then the
 * copies of unique vertices, and last the facets that blocks share, which border_triples makes
 * comparable. Inactive tetrahedra are left out of the facet and volume checks, so the caller must
 * pass the editor that knows which ones are active. Failures are reported as non-fatal
 * expectations, so one call can report several.
 */
#pragma once

// The checks run after each edit of a background model in the tests.

#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_library.h>
#include <background/brep/background_brep_modifier.h>
#include <background/brep/testing/background_brep_models.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_modifier.h>
#include <common/modifier/testing/model_conformity.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/block.h>
#include <kernova/model/model_library.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test
{
    /// Unique vertex triples of the active border facets of the block.
    inline absl::flat_hash_set< std::array< index_t, 3 > > border_triples(
      const BRep& model,
      const Block< 3 >& block,
      const internal::BackgroundBRepModifier& modifier )
    {
        absl::flat_hash_set< std::array< index_t, 3 > > triples;
        const auto& mesh = block.get_mesh();
        for ( index_t t = 0; t < mesh.nb_polyhedra(); t++ )
        {
            // Replaced tetrahedra remain in the mesh until it is cleaned, and their facets no
            // longer belong to the block's border.
            if ( !modifier.is_tetrahedron_active( block, t ) )
            {
                continue;
            }
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                // Adjacency lives within one block's mesh, so a facet between two blocks counts as
                // border in both of them.
                if ( !mesh.is_polyhedron_facet_on_border( { t, f } ) )
                {
                    continue;
                }
                std::array< index_t, 3 > triple;
                const auto vertices =
                  mesh.polyhedron_facet_vertices( { t, f } );
                for ( const local_index_t v : { 0, 1, 2 } )
                {
                    // Block vertex numbers mean nothing in another block, so the facet is
                    // described by unique vertices.
                    triple[v] = model.unique_vertex(
                      { block.component_id(), vertices[v] } );
                }
                // Sorting makes the key independent of the order in which a block lists the facet:
                // 7 2 5 and 5 7 2 both become 2 5 7.
                std::sort( triple.begin(), triple.end() );
                triples.insert( triple );
            }
        }
        return triples;
    }

    /// Every active border facet of a block whose unique vertices all have
    /// copies in another block is an active border facet there too.
    inline void expect_shared_block_facets(
      const BRep& model,
      const internal::BackgroundBRepModifier& modifier )
    {
        for ( const auto& block : model.blocks() )
        {
            for ( const auto& other : model.blocks() )
            {
                // Comparing a block with itself would prove nothing.
                if ( block.id() == other.id() )
                {
                    continue;
                }
                // Pairs are visited in both orders, so a facet missing on either side is found.
                const auto there = border_triples( model, other, modifier );
                for ( const auto& triple :
                      border_triples( model, block, modifier ) )
                {
                    // When one corner has no copy in the other block, the facet cannot be shared
                    // with it and nothing is required there.
                    if ( block_vertex( model, other, triple[0] ) != NO_ID &&
                         block_vertex( model, other, triple[1] ) != NO_ID &&
                         block_vertex( model, other, triple[2] ) != NO_ID )
                    {
                        EXPECT_TRUE( there.contains( triple ) )
                          << "facet " << triple[0] << " " << triple[1] << " "
                          << triple[2] << " missing from "
                          << other.component_id().string();
                    }
                }
            }
        }
    }

    /// What expect_sound requires of the volumes of active tetrahedra.
    enum struct VOLUMES
    {
        // The only value that runs the full solid and manifold checks.
        positive,
        // Flat tetrahedra pass, because only a negative sign is reported.
        not_inverted,
        // The mesh invariants are still checked, but the sign of the volumes is not.
        any
    };

    /// Every block sound over its active tetrahedra (volumes as asked),
    /// every copy of a unique vertex at one
    /// point, every shared element present in every component sharing it.
    inline void expect_sound( const internal::BackgroundBRep& brep,
                              internal::BackgroundBRepModifier& modifier,
                              VOLUMES volumes = VOLUMES::positive )
    {
        for ( const auto& block : brep.blocks() )
        {
            const auto& editor = modifier.block_modifier( block );
            std::vector< std::string > problems;
            // The two weaker modes replace the full checks with the mesh invariants over active
            // tetrahedra, plus a sign test when inverted ones are forbidden.
            if ( volumes != VOLUMES::positive )
            {
                const auto& mesh = brep.background_solid( block );
                detail::check_mesh_invariants(
                  mesh,
                  [&editor]( index_t t )
                  { return editor.is_tetrahedron_active( t ); },
                  &problems );
                for ( index_t t = 0; t < mesh.nb_polyhedra(); t++ )
                {
                    // The mode and the active state are tested first, so the volume sign is
                    // computed only where it can matter.
                    if ( volumes == VOLUMES::not_inverted &&
                         editor.is_tetrahedron_active( t ) &&
                         tetrahedron_volume_sign( mesh.tetrahedron( t ) ) ==
                           SIGN::negative )
                    {
                        problems.push_back( "inverted tetrahedron " +
                                            std::to_string( t ) );
                    }
                }
            }
            else
            {
                problems = solid_problems( editor );
                // The manifold problems are appended to the solid ones, so a single expectation
                // covers both.
                for ( auto& problem : manifold_problems( editor ) )
                {
                    problems.push_back( std::move( problem ) );
                }
            }
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // reached with an empty list. Only the first problem is printed.
            EXPECT_TRUE( problems.empty() )
              << block.component_id().string() << ": " << problems.front();
        }
        // A block can be sound alone and still disagree with its neighbours, hence these two
        // checks across the whole model.
        model_checks::expect_conformal( brep, modifier );
        expect_shared_block_facets( brep, modifier );
    }
} // namespace quarn::test
