#pragma once

// Models of tetrahedral blocks for the background model tests and
// benchmarks (no test framework needed).

#include <array>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_library.h>
#include <background/brep/background_brep_modifier.h>
#include <background/brep/block_element.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <functional>
#include <iterator>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/block.h>
#include <optional>
#include <vector>

namespace quarn::test
{
    /// A model whose block b holds the tetrahedra t of the solid with
    /// block_of( t ) == b; the solid's vertex v is unique vertex v. Blocks
    /// only: no corner, line or surface.
    inline BRep blocks_brep(
      const TetrahedralSolid< 3 >& solid,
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
                        local[vertex] =
                          mesh->create_point( solid.point( vertex ) );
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
    inline BRep cube_blocks_brep( index_t n,
                                  index_t nb_blocks,
                                  double jitter = 0 )
    {
        const auto cube = make_cube( n, jitter );
        return blocks_brep( *cube.solid,
                            nb_blocks,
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

    /// Every tetrahedron of every block, in block order.
    inline std::vector< internal::BlockElement< index_t > >
    every_block_tetrahedron( const BRep& model )
    {
        std::vector< internal::BlockElement< index_t > > all;
        for ( const auto& block : model.blocks() )
        {
            for ( index_t t = 0; t < block.get_mesh().nb_polyhedra(); t++ )
            {
                all.emplace_back( block, t );
            }
        }
        return all;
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
} // namespace quarn::test
