/*
 * Splits a solid mesh into its connected groups of polyhedra and copies each group into a block
 * mesh of its own. The calling thread first adds an empty block per group, then one task per group
 * fills its block while reading the shared solid, and the calling thread finally merges the task
 * results into the mappings. The group index ties everything together: entry g of the groups, the
 * blocks and the tasks concerns the same group.
 */
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <conversion/blocks_builder_from_solid.h>
#include <kernova/async/task.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/helpers/detail/solid_identifier.h>
#include <kernova/model/brep_builder.h>
#include <vector>

namespace quarn
{
    class BlocksBuilderFromSolid::Impl
    {
        /// What one group became: its block, and the solid vertex of each
        /// block vertex (block polyhedron i is the group's polyhedron i).
        struct GroupResult
        {
            uuid block;
            std::vector< index_t > vertex_origins;
        };

    public:
        Impl( BRep& model, const SolidMesh< 3 >& solid )
          : model_( model )
          , builder_( model )
          , solid_( solid )
          , identifier_( solid )
        {
        }

        BlocksFromSolidMappings build_blocks_step()
        {
            // Must run before the groups are fetched below; its count also sizes the block and
            // task lists.
            const auto nb_groups = identifier_.identify_polyhedra();
            std::vector< uuid > blocks;
            blocks.reserve( nb_groups );
            for ( index_t g = 0; g < nb_groups; g++ )
            {
                // Blocks are added one after another before any task starts, so the model's set of
                // blocks no longer changes while the tasks look theirs up.
                blocks.push_back( builder_.add_block( solid_.impl_name() ) );
            }
            const auto groups = identifier_.identified_connected_polyhedra();
            std::vector< async::Task< GroupResult > > tasks;
            tasks.reserve( nb_groups );
            async::run_group(
              [&]( async::TaskGroup& group )
              {
                  for ( index_t g = 0; g < nb_groups; g++ )
                  {
                      // The loop variable g is captured by value because it changes while earlier
                      // tasks may still be waiting to start. The groups and blocks are captured by
                      // reference, so these locals must outlive the tasks.
                      tasks.push_back( group.spawn(
                        [this, &groups, &blocks, g]
                        { return fill_block( groups[g], blocks[g] ); } ) );
                  }
              } );
            // A failure leaves the method here, so the merge below runs only when every group has
            // delivered its result. Going by group order makes the reported failure independent of
            // which task failed first in time.
            async::get_in_order( tasks );
            BlocksFromSolidMappings mappings;
            mappings.polyhedra.reserve( solid_.nb_polyhedra() );
            mappings.vertices.reserve( solid_.nb_vertices() );
            for ( index_t g = 0; g < nb_groups; g++ )
            {
                const auto& result = tasks[g].get();
                // Each block's reverse tables sized once, to what it holds.
                mappings.vertices.reserve_output_group(
                  { result.block, 0 },
                  static_cast< index_t >( result.vertex_origins.size() ) );
                mappings.polyhedra.reserve_output_group(
                  { result.block, 0 },
                  static_cast< index_t >( groups[g].size() ) );
                for ( index_t v = 0; v < result.vertex_origins.size(); v++ )
                {
                    // The block vertex is plain v, without the offset that fill_block adds, which
                    // relies on the block's mesh having been empty when it was filled.
                    mappings.vertices.map( result.vertex_origins[v],
                                           { result.block, v } );
                }
                for ( index_t p = 0; p < groups[g].size(); p++ )
                {
                    mappings.polyhedra.map( groups[g][p], { result.block, p } );
                }
            }
            return mappings;
        }

    private:
        // Several of these run at the same time on the same solid, model and builder, so a change
        // here must keep writes to locals and to this block's own mesh.
        GroupResult fill_block( const std::vector< index_t >& polyhedra,
                                const uuid& block ) const
        {
            auto mesh_builder = builder_.block_mesh_builder( block );
            auto* tetrahedra = dynamic_cast< TetrahedralSolidBuilder< 3 >* >(
              mesh_builder.get() );
            // The short path needs both sides to be tetrahedral: the builder to offer
            // create_tetrahedron, the solid to guarantee four vertices per polyhedron.
            const auto from_tetrahedra =
              tetrahedra != nullptr &&
              dynamic_cast< const TetrahedralSolid< 3 >* >( &solid_ ) !=
                nullptr;
            GroupResult result{ block, {} };
            // Block vertices numbered in first-use order, created at once so
            // that the block's arrays are sized to what it holds.
            std::vector< index_t > block_vertex( solid_.nb_vertices(), NO_ID );
            // With tetrahedra {0,1,2,3} and {5,0,1,2}, the origins become 0, 1, 2, 3, 5: solid
            // vertex 5 gets block vertex 4, and the repeated 0, 1 and 2 are skipped.
            for ( const auto polyhedron : polyhedra )
            {
                for ( const auto vertex :
                      solid_.polyhedron_vertices( polyhedron ) )
                {
                    if ( block_vertex[vertex] == NO_ID )
                    {
                        block_vertex[vertex] = static_cast< index_t >(
                          result.vertex_origins.size() );
                        result.vertex_origins.push_back( vertex );
                    }
                }
            }
            const auto nb_vertices =
              static_cast< index_t >( result.vertex_origins.size() );
            const auto first = mesh_builder->create_vertices( nb_vertices );
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                mesh_builder->set_point(
                  first + v, solid_.point( result.vertex_origins[v] ) );
            }
            if ( from_tetrahedra )
            {
                tetrahedra->reserve_tetrahedra(
                  static_cast< index_t >( polyhedra.size() ) );
            }
            absl::InlinedVector< index_t, 64 > vertices;
            std::vector< std::vector< local_index_t > > facets;
            for ( const auto polyhedron : polyhedra )
            {
                vertices.clear();
                for ( const auto vertex :
                      solid_.polyhedron_vertices( polyhedron ) )
                {
                    vertices.push_back( first + block_vertex[vertex] );
                }
                if ( from_tetrahedra )
                {
                    // Same local numbering on both sides.
                    tetrahedra->create_tetrahedron(
                      { vertices[0], vertices[1], vertices[2], vertices[3] } );
                    continue;
                }
                // The facet lists are kept across polyhedra and only cleared, which reuses their
                // memory.
                facets.resize( solid_.nb_polyhedron_facets( polyhedron ) );
                for ( local_index_t f = 0; f < facets.size(); f++ )
                {
                    facets[f].clear();
                    for ( const auto vertex : solid_.polyhedron_facet_vertices(
                            { polyhedron, f } ) )
                    {
                        // Facets are given as positions within the polyhedron, not as mesh
                        // vertices. They fit the vertices list because it was filled in the order
                        // of polyhedron_vertices.
                        facets[f].push_back(
                          solid_.vertex_in_polyhedron( polyhedron, vertex )
                            .value() );
                    }
                }
                mesh_builder->create_polyhedron( vertices, facets );
            }
            // Adjacent polyhedra are in the group, whose list is ascending.
            for ( index_t p = 0; p < polyhedra.size(); p++ )
            {
                // This needs a second pass because a neighbour may come later in the group, and it
                // must exist in the block before it can be linked.
                for ( local_index_t f = 0;
                      f < solid_.nb_polyhedron_facets( polyhedra[p] );
                      f++ )
                {
                    const auto adjacent =
                      solid_.polyhedron_adjacent( { polyhedra[p], f } );
                    if ( !adjacent )
                    {
                        continue;
                    }
                    // The position found is also the neighbour's index in the block. In group {0,
                    // 2}, solid polyhedron 2 is found at position 1, so the facet is linked to
                    // block polyhedron 1.
                    const auto found = std::lower_bound(
                      polyhedra.begin(), polyhedra.end(), *adjacent );
                    if ( found != polyhedra.end() && *found == *adjacent )
                    {
                        mesh_builder->set_polyhedron_adjacent(
                          { p, f },
                          static_cast< index_t >( found - polyhedra.begin() ) );
                    }
                }
            }
            const auto& mesh = model_.block( block ).mesh();
            // Entry i of the origins names the solid vertex whose values go to block vertex i, so
            // the vertices must already have been created in that order.
            mesh.vertex_attribute_manager().import_by_target(
              solid_.vertex_attribute_manager(), result.vertex_origins );
            mesh.polyhedron_attribute_manager().import_by_target(
              solid_.polyhedron_attribute_manager(), polyhedra );
            return result;
        }

    private:
        BRep& model_;
        // Mutable so that the const fill_block can ask it for a mesh builder.
        mutable BRepBuilder builder_;
        const SolidMesh< 3 >& solid_;
        detail::SolidIdentifier identifier_;
    };

    BlocksBuilderFromSolid::BlocksBuilderFromSolid(
      BRep& model,
      const SolidMesh< 3 >& solid )
      : impl_( std::make_unique< Impl >( model, solid ) )
    {
    }

    // Defined here because destroying the unique_ptr needs the complete Impl, which the header
    // only declares.
    BlocksBuilderFromSolid::~BlocksBuilderFromSolid() = default;

    BlocksFromSolidMappings BlocksBuilderFromSolid::build_blocks_step()
    {
        return impl_->build_blocks_step();
    }
} // namespace quarn
