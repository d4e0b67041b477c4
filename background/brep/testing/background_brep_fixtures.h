#pragma once

// Models of tetrahedral blocks for the background model tests, and the checks
// run after each edit.

#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_library.h>
#include <background/brep/background_brep_modifier.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_modifier.h>
#include <common/modifier/testing/model_conformity.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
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
    /// A model whose block b holds the tetrahedra t of the solid with
    /// block_of( t ) == b; the solid's vertex v is unique vertex v. Blocks
    /// only: no corner, line or surface.
    inline BRep blocks_brep( const TetrahedralSolid< 3 >& solid,
                             index_t nb_blocks,
                             const std::function< index_t( index_t ) >& block_of )
    {
        BackgroundBRepLibrary::initialize();
        BRep model;
        BRepBuilder builder{ model };
        builder.create_unique_vertices( solid.nb_vertices() );
        for ( index_t b = 0; b < nb_blocks; b++ )
        {
            const auto& id = builder.add_block();
            auto mesh = builder.block_mesh_builder( id );
            auto& tetrahedra =
              dynamic_cast< TetrahedralSolidBuilder< 3 >& >( *mesh );
            std::vector< index_t > local( solid.nb_vertices(), NO_ID );
            std::vector< index_t > global;
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                if ( block_of( t ) != b )
                {
                    continue;
                }
                std::array< index_t, 4 > vertices;
                for ( const local_index_t v : { 0, 1, 2, 3 } )
                {
                    const auto vertex = solid.polyhedron_vertex( { t, v } );
                    if ( local[vertex] == NO_ID )
                    {
                        local[vertex] = mesh->create_point( solid.point( vertex ) );
                        global.push_back( vertex );
                    }
                    vertices[v] = local[vertex];
                }
                tetrahedra.create_tetrahedron( vertices );
            }
            mesh->compute_polyhedron_adjacencies();
            const auto& block = model.block( id );
            for ( index_t v = 0; v < global.size(); v++ )
            {
                builder.set_unique_vertex( { block.component_id(), v },
                                           global[v] );
            }
        }
        return model;
    }

    /// A one-block model whose block mesh is the fixture's solid (its
    /// adjacencies kept); block vertex v is unique vertex v.
    inline BRep solid_brep( SolidFixture fixture )
    {
        BackgroundBRepLibrary::initialize();
        BRep model;
        BRepBuilder builder{ model };
        const auto nb_vertices = fixture.solid->nb_vertices();
        builder.create_unique_vertices( nb_vertices );
        const auto& id = builder.add_block();
        const auto& block = model.block( id );
        fixture.builder.reset();
        builder.update_block_mesh( block, std::move( fixture.solid ) );
        for ( index_t v = 0; v < nb_vertices; v++ )
        {
            builder.set_unique_vertex( { block.component_id(), v }, v );
        }
        return model;
    }

    /// make_cube( n, jitter ) as one block, or as two blocks cut by the
    /// plane x = n / 2 (block 0 on the lower side).
    inline BRep cube_blocks_brep( index_t n, index_t nb_blocks, double jitter = 0 )
    {
        const auto cube = make_cube( n, jitter );
        return blocks_brep( *cube.solid, nb_blocks,
                            [n, nb_blocks]( index_t t )
                            {
                                const auto x = ( t / 6 ) % n;
                                return nb_blocks == 1 || 2 * x < n ? 0 : 1;
                            } );
    }

    /// The block's vertex tied to the unique vertex; NO_ID when none.
    inline index_t block_vertex( const BRep& model,
                                 const Block< 3 >& block,
                                 index_t unique_vertex )
    {
        const auto vertices =
          model.component_mesh_vertices( unique_vertex, block.id() );
        return vertices.empty() ? NO_ID : vertices.front();
    }

    /// A background model with its builder and editor.
    struct BackgroundBRepFixture
    {
        explicit BackgroundBRepFixture( BRep model )
          : brep{ std::move( model ) }
          , builder{ brep }
        {
            modifier.emplace( brep, builder );
        }

        /// Ends the editor, then releases the model.
        BRep release()
        {
            modifier.reset();
            return brep.release_brep();
        }

        [[nodiscard]] const Block< 3 >& block( index_t b ) const
        {
            auto it = brep.blocks().begin();
            std::advance( it, b );
            return *it;
        }

        internal::BackgroundBRep brep;
        internal::BackgroundBRepBuilder builder;
        std::optional< internal::BackgroundBRepModifier > modifier;
    };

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
            if ( !modifier.is_tetrahedron_active( block, t ) )
            {
                continue;
            }
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                if ( !mesh.is_polyhedron_facet_on_border( { t, f } ) )
                {
                    continue;
                }
                std::array< index_t, 3 > triple;
                const auto vertices = mesh.polyhedron_facet_vertices( { t, f } );
                for ( const local_index_t v : { 0, 1, 2 } )
                {
                    triple[v] = model.unique_vertex(
                      { block.component_id(), vertices[v] } );
                }
                std::sort( triple.begin(), triple.end() );
                triples.insert( triple );
            }
        }
        return triples;
    }

    /// Every active border facet of a block whose unique vertices all have
    /// copies in another block is an active border facet there too.
    inline void expect_shared_block_facets(
      const BRep& model, const internal::BackgroundBRepModifier& modifier )
    {
        for ( const auto& block : model.blocks() )
        {
            for ( const auto& other : model.blocks() )
            {
                if ( block.id() == other.id() )
                {
                    continue;
                }
                const auto there = border_triples( model, other, modifier );
                for ( const auto& triple :
                      border_triples( model, block, modifier ) )
                {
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
        positive,
        not_inverted,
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
            }
            EXPECT_TRUE( problems.empty() )
              << block.component_id().string() << ": " << problems.front();
        }
        model_checks::expect_conformal( brep, modifier );
        expect_shared_block_facets( brep, modifier );
    }
} // namespace quarn::test
