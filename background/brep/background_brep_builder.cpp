/*
 * Keeps the component information of the block tetrahedra in step with edits of the model, and
 * swaps block meshes between plain and background solids. Information arrives either as edit
 * records grouped by block, passed on to a builder of that block's solid, or by unique vertex, in
 * which case the tied block vertices are looked up first. The two conversions replace the meshes,
 * so solid builders obtained before a conversion must not be used after it.
 */
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/model/components/block.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <vector>

namespace
{
    // One body for the four kinds of edit information: it needs a map from block id to records,
    // and the record type selects the solid builder's overload. The builder is made once per block
    // and shared by the block's records.
    template< typename Info >
    void update_block_records( quarn::internal::BackgroundBRepBuilder& builder,
                               const Info& info )
    {
        for ( const auto& [block, records] : info.blocks )
        {
            const auto solid_builder = builder.background_solid_builder( block );
            for ( const auto& record : records )
            {
                solid_builder->update_information( record );
            }
        }
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        BackgroundBRepBuilder::BackgroundBRepBuilder( BackgroundBRep& model )
          : BRepBuilder( model )
          , model_( model )
        {
        }

        BackgroundBRepBuilder::~BackgroundBRepBuilder() = default;

        // Hides the base overload, so that a call on this class accepts a background model and not
        // a plain one.
        void BackgroundBRepBuilder::copy( const BackgroundBRep& from )
        {
            BRepBuilder::copy( from );
        }

        std::unique_ptr< BackgroundSolidBuilder >
        BackgroundBRepBuilder::background_solid_builder( const uuid& block )
        {
            auto& solid = dynamic_cast< BackgroundSolid& >(
              model_.modifiable_block( block, key() ).get_modifiable_mesh() );
            return quarn::detail::create_mesh_builder_as< BackgroundSolidBuilder >(
              solid );
        }

        BackgroundSolidBuilder& BackgroundBRepBuilder::cached_solid_builder(
          BackgroundBRepBuilder& builder,
          SolidBuilders& builders,
          const uuid& block )
        {
            // A missing block gets a null entry here, filled just below. If making the builder
            // raises, the null entry stays and the next call tries again.
            auto& cached = builders[block];
            if ( !cached )
            {
                cached = builder.background_solid_builder( block );
            }
            // The map owns the builder through a pointer, so the reference stays valid when later
            // insertions move the map's entries.
            return *cached;
        }

        void BackgroundBRepBuilder::add_macro_vertex_info(
          const uuid& component,
          index_t component_vertex,
          index_t unique_vertex )
        {
            // The cache lives for this call alone. Loops over many vertices should keep their own
            // and use the other overload, which saves making a builder per block at every vertex.
            SolidBuilders builders;
            add_macro_vertex_info(
              component, component_vertex, unique_vertex, builders );
        }

        void BackgroundBRepBuilder::add_macro_vertex_info(
          const uuid& component,
          index_t component_vertex,
          index_t unique_vertex,
          SolidBuilders& builders )
        {
            for ( const auto& copy :
                  model_.component_mesh_vertices( unique_vertex ) )
            {
                if ( !is_block_vertex( copy ) )
                {
                    continue;
                }
                // A unique vertex may have several vertices in one block: with one in a first
                // block and two in a second, three vertices are updated through two builders.
                cached_solid_builder( *this, builders, copy.component_id.id() )
                  .add_macro_vertex_info(
                    component, component_vertex, copy.vertex );
            }
        }

        void BackgroundBRepBuilder::update_information(
          const BRepGeometricModifier::BRepCollapsePolygonEdgeInfo& info )
        {
            update_block_records( *this, info );
        }

        void BackgroundBRepBuilder::update_information(
          const BRepGeometricModifier::BRepSplitPolygonEdgeInfo& info )
        {
            update_block_records( *this, info );
        }

        void BackgroundBRepBuilder::update_information(
          const BRepGeometricModifier::BRepSplitTetrahedronInfo& info )
        {
            update_block_records( *this, info );
        }

        void BackgroundBRepBuilder::update_information(
          const BRepGeometricModifier::BRepSplitTriangleInfo& info )
        {
            update_block_records( *this, info );
        }

        void BackgroundBRepBuilder::update_vertex(
          const MultiMapping< index_t >& unique_vertices )
        {
            const auto& kept =
              model_.component_mesh_vertices( unique_vertices.new_element );
            for ( const auto merged : unique_vertices.old_elements )
            {
                // The pairs are read from the ties of both unique vertices, so the merged ones
                // must still be tied when this is called. If the kept vertex is vertex 10 of block
                // A, and the merged one is vertex 22 of A and 3 of B, only A gives a pair, {10,
                // 22}.
                const auto pairs = component_mesh_vertex_pairs(
                  kept, model_.component_mesh_vertices( merged ),
                  Block< 3 >::component_type_static() );
                for ( const auto& [block, block_pairs] : pairs )
                {
                    const auto builder = background_solid_builder( block );
                    for ( const auto& pair : block_pairs )
                    {
                        // The kept vertex comes first, then the merged one whose information it
                        // receives.
                        builder->update_vertex( { pair[0], { pair[1] } } );
                    }
                }
            }
        }

        void BackgroundBRepBuilder::convert_blocks_to_background_solid()
        {
            // Vertex indices are kept, and so are the vertex ties, which
            // the mesh replacement does not touch.
            for ( const auto& block : model_.blocks() )
            {
                auto& mesh = dynamic_cast< TetrahedralSolid< 3 >& >(
                  model_.modifiable_block( block.id(), key() )
                    .get_modifiable_mesh() );
                // The new solid takes the content of the old mesh before set_block_mesh replaces
                // it; the reference above is not to be used afterwards.
                set_block_mesh(
                  block.id(), std::make_unique< BackgroundSolid >(
                                std::move( mesh ) ) );
            }
        }

        void BackgroundBRepBuilder::convert_blocks_to_tetrahedral_solid()
        {
            for ( const auto& block : model_.blocks() )
            {
                auto& solid = dynamic_cast< BackgroundSolid& >(
                  model_.modifiable_block( block.id(), key() )
                    .get_modifiable_mesh() );
                // The release drops the vertices that no tetrahedron uses;
                // the others keep their order.
                std::vector< index_t > old2new( solid.nb_vertices() );
                index_t nb_kept{ 0 };
                for ( index_t v = 0; v < solid.nb_vertices(); v++ )
                {
                    old2new[v] =
                      solid.is_vertex_isolated( v ) ? NO_ID : nb_kept++;
                }
                set_block_mesh(
                  block.id(), std::make_unique< KernovaTetrahedralSolid< 3 > >(
                                solid.release_solid() ) );
                // When no vertex was dropped the map changes nothing and the ties can stay.
                // Otherwise they are renumbered, or block vertices would be tied through their old
                // indices.
                if ( nb_kept != old2new.size() )
                {
                    update_unique_vertices( block.component_id(), old2new );
                }
            }
        }
    } // namespace internal
} // namespace quarn
