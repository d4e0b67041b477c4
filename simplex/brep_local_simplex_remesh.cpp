/*
 * Remeshes chosen blocks in two steps: a selection that lists which blocks, surfaces and lines may
 * change, then a chain of line, surface and block stages run on those lists. The lists hold
 * identifiers of the input model. The remeshing stages that work through the shared RemeshingData
 * take them as they are, while the relaxations and the block mesher work on the output model and
 * get them translated first. The stages share that one data object, so their order matters: each
 * starts from the output its predecessors left.
 */
#include <absl/container/flat_hash_set.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/basic/exception.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <simplex/brep_local_simplex_remesh.h>
#include <simplex/line/relax_lines.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/solid/mesh_blocks.h>
#include <simplex/surface/remesh_surfaces.h>
#include <simplex/surface/surface_relaxer.h>
#include <string>
#include <utility>

namespace
{
    /// One list of the selection: identifiers in first-insertion order,
    /// each once (the stages run one task per entry).
    class LocalRemeshList
    {
    public:
        void add( const quarn::uuid& id )
        {
            // insert() reports false in second for an identifier already listed, so adding A, B, A
            // leaves ids_ as A, B.
            if ( listed_.insert( id ).second )
            {
                ids_.push_back( id );
            }
        }

        [[nodiscard]] bool contains( const quarn::uuid& id ) const
        {
            return listed_.contains( id );
        }

        [[nodiscard]] std::vector< quarn::uuid > take()
        {
            // Empties ids_ but leaves listed_ alone, so contains() still answers afterwards while
            // the ordered list is gone; take it once, at the end.
            return std::move( ids_ );
        }

    private:
        std::vector< quarn::uuid > ids_;
        // Holds the same identifiers as ids_, for lookups that do not scan the vector.
        absl::flat_hash_set< quarn::uuid > listed_;
    };

    /// Whether the component has incidences and all of them are listed.
    template< typename Range >
    bool local_remesh_only_listed_incidences( const Range& incidences,
                                              const LocalRemeshList& listed )
    {
        // Without this flag a component with no incidence at all would pass, since nothing in an
        // empty range is unlisted.
        bool any{ false };
        for ( const auto& incidence : incidences )
        {
            if ( !listed.contains( incidence.id() ) )
            {
                return false;
            }
            any = true;
        }
        return any;
    }

    const quarn::Block< 3 >& local_remesh_checked_block(
      const quarn::BRep& model,
      const quarn::Block< 3 >& block )
    {
        // A clone's block carries the same identifier as the original, so the address is compared
        // too. has_block comes first, so that block() is asked just for an identifier the model
        // knows.
        if ( !model.has_block( block.id() ) ||
             &model.block( block.id() ) != &block )
        {
            throw quarn::KernovaException( "[brep_local_simplex_remesh] ",
                                           block.component_id().string(),
                                           " is not a block of this model" );
        }
        return block;
    }

    /// The output identifiers of the listed background components.
    std::vector< quarn::uuid > local_remesh_output_ids(
      const quarn::RemeshingData< quarn::BRep >& data,
      const quarn::ComponentType& type,
      const std::vector< quarn::uuid >& ids )
    {
        // Keeps the order of ids: entry i is the output of ids[i].
        std::vector< quarn::uuid > outputs;
        outputs.reserve( ids.size() );
        for ( const auto& id : ids )
        {
            outputs.push_back( data.output_id( { type, id } ) );
        }
        return outputs;
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        RemeshingData< BRep >::ComponentFilter local_remesh_selection(
          const BRep& model,
          const std::vector< std::reference_wrapper< const Block< 3 > > >&
            blocks )
        {
            LocalRemeshList selected_blocks;
            LocalRemeshList surfaces;
            LocalRemeshList lines;
            for ( const auto& given : blocks )
            {
                const auto& block =
                  local_remesh_checked_block( model, given.get() );
                selected_blocks.add( block.id() );
                // Internal components are taken from the block directly, since the incidence
                // passes below look at boundaries and need not find them.
                for ( const auto& surface : model.internal_surfaces( block ) )
                {
                    surfaces.add( surface.id() );
                }
                for ( const auto& line : model.internal_lines( block ) )
                {
                    lines.add( line.id() );
                }
            }
            // Runs once all given blocks are listed: tested earlier, a face between two given
            // blocks would be turned down while the second was still missing. A face shared with a
            // block that is not given stays out, as that block keeps its mesh.
            for ( const auto& surface : model.surfaces() )
            {
                if ( local_remesh_only_listed_incidences(
                       model.incidences( surface ), selected_blocks ) )
                {
                    surfaces.add( surface.id() );
                }
            }
            // Comes after the surface pass for the same reason: a line qualifies by the complete
            // surface list, internal surfaces included.
            for ( const auto& line : model.lines() )
            {
                if ( local_remesh_only_listed_incidences(
                       model.incidences( line ), surfaces ) )
                {
                    lines.add( line.id() );
                }
            }
            // All three types get an entry, even when its list is empty, so the caller can use
            // at() without a missing key.
            RemeshingData< BRep >::ComponentFilter filter;
            filter.emplace( Block< 3 >::component_type_static(),
                            selected_blocks.take() );
            filter.emplace( Surface< 3 >::component_type_static(),
                            surfaces.take() );
            filter.emplace( Line< 3 >::component_type_static(), lines.take() );
            return filter;
        }
    } // namespace detail

    BRepRemeshResult brep_local_simplex_remesh(
      BRep&& model,
      const Metric< 3 >& metric,
      const std::vector< std::reference_wrapper< const Block< 3 > > >& blocks )
    {
        // Must precede the move below: a refused block throws here, while the caller's model is
        // still whole and the block references can be compared with it.
        const auto filter = detail::local_remesh_selection( model, blocks );
        const auto& block_type = Block< 3 >::component_type_static();
        const auto& surface_type = Surface< 3 >::component_type_static();
        const auto& line_type = Line< 3 >::component_type_static();
        BRepRemeshResult result;
        {
            // The inner scope ends data, which was handed result.model, before result is returned.
            RemeshingData< BRep > data{
                std::move( model ), result.model, metric, filter
            };
            if ( !blocks.empty() )
            {
                const auto& surfaces = filter.at( surface_type );
                remesh_lines( data, filter.at( line_type ) );
                remesh_surfaces( data, surfaces );
                const auto& output = data.output();
                auto& modifier = data.output_modifier();
                // Translated once and used for both relaxations of these surfaces.
                const auto output_surfaces =
                  local_remesh_output_ids( data, surface_type, surfaces );
                relax_surfaces(
                  output, modifier, { false, true, {} }, output_surfaces );
                // Cleans up after the swaps before mesh_blocks reads the same output.
                modifier.clean();
                mesh_blocks( output,
                             data.output_builder(),
                             metric,
                             local_remesh_output_ids(
                               data, block_type, filter.at( block_type ) ) );
                relax_lines( output,
                             modifier,
                             metric,
                             local_remesh_output_ids(
                               data, line_type, filter.at( line_type ) ) );
                // Second pass over the same surfaces, now with the metric and after the lines that
                // bound them have been relaxed.
                relax_surfaces( output,
                                modifier,
                                { true, true, std::cref( metric ) },
                                output_surfaces );
                modifier.clean();
            }
            // The mapping belongs to data and is moved out last, once no stage needs an identifier
            // translated.
            result.mapping = std::move( data.output_mapping() );
        }
        return result;
    }
} // namespace quarn
