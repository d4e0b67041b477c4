/*
 * Drives remeshing of a boundary model to a metric. One RemeshingData carries the background
 * model, the output and its modifier through corners, lines and surfaces in that order, then
 * through the optional stages, which edit the output in place. The result is declared outside the
 * data's scope because the data writes into its model. The last two entry points skip all this and
 * mesh the blocks of the caller's model directly.
 */
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/heap_pages.h>
#include <kernova/model/brep_builder.h>
#include <simplex/brep_simplex_remesh.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/relax_lines.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/line/repair_model_lines.h>
#include <simplex/preprocess_blocks.h>
#include <simplex/repair_brep_surfaces.h>
#include <simplex/solid/mesh_blocks.h>
#include <simplex/solid/relax_blocks.h>
#include <simplex/surface/remesh_surfaces.h>
#include <simplex/surface/surface_relaxer.h>
#include <utility>

namespace quarn
{
    namespace
    {
        void remesh_model_surfaces( RemeshingData< BRep >& data )
        {
            remesh_surfaces( data );
        }

        // Block meshing is tested twice so that the surface repair falls between the swap pass and
        // the block pre-processing. The relaxations come last, and each works on whatever the
        // earlier switches left in the output.
        void run_optional_remesh_stages(
          RemeshingData< BRep >& data,
          const detail::BRepRemeshOptions& options )
        {
            const auto& output = data.output();
            auto& modifier = data.output_modifier();
            if ( options.block_meshing )
            {
                // This pass is given no metric, unlike the surface relaxation further down, which
                // passes one by reference.
                relax_surfaces( output, modifier, { false, true, {} } );
                modifier.clean();
            }
            if ( options.surface_repair )
            {
                detail::repair_surfaces( data );
            }
            if ( options.block_meshing )
            {
                detail::preprocess_blocks( output, modifier );
                modifier.clean();
                mesh_blocks( output, data.output_builder(), data.metric() );
            }
            if ( options.line_relaxation )
            {
                relax_lines( output, modifier, data.metric() );
            }
            if ( options.surface_relaxation )
            {
                relax_surfaces( output,
                                modifier,
                                { true, true, std::cref( data.metric() ) } );
            }
            // Block relaxation needs the tetrahedra made above, so its switch has no effect
            // without block meshing.
            if ( options.block_meshing && options.block_relaxation )
            {
                relax_blocks( output, modifier, data.metric() );
            }
            modifier.clean();
        }
    } // namespace

    namespace detail
    {
        BRepRemeshResult simplex_remesh( BRep&& model,
                                         const Metric< 3 >& metric,
                                         const BRepRemeshOptions& options )
        {
            BRepRemeshResult result;
            {
                RemeshingData< BRep > data{ std::move( model ),
                                            result.model,
                                            metric };
                remesh_corners( data );
                remesh_lines( data );
                // Lines are repaired before the surfaces are remeshed.
                if ( options.line_repair )
                {
                    repair_lines( data );
                }
                // Must be requested before the surfaces are remeshed. With the surface repair on,
                // the background is kept until the data is destroyed.
                if ( !options.surface_repair )
                {
                    // The background surfaces are read again by the repair
                    // alone.
                    data.free_surfaces_once_copied();
                }
                remesh_model_surfaces( data );
                if ( !options.surface_repair )
                {
                    // The later stages read the output alone.
                    data.release_background();
                    // Its pages, freed on this thread, serve the later
                    // stages' threads too.
                    quarn::detail::release_free_heap_pages();
                }
                run_optional_remesh_stages( data, options );
                // Taken after the last stage and before the data that holds it goes out of scope.
                result.mapping = std::move( data.output_mapping() );
            }
            return result;
        }
    } // namespace detail

    BRepRemeshResult brep_simplex_remesh( BRep&& model,
                                          const Metric< 3 >& metric )
    {
        // The switches are set by position, in the order BRepRemeshOptions declares them. A field
        // added there would stay false here until this list grows.
        return detail::simplex_remesh(
          std::move( model ), metric, { true, true, true, true, true, true } );
    }

    void brep_simplex_mesh( BRep& model, const Metric< 3 >& metric )
    {
        // The builder edits the caller's model itself, so no copy or mapping is produced.
        BRepBuilder builder{ model };
        mesh_blocks( model, builder, metric );
    }

    void brep_simplex_constrained_mesh( BRep& model )
    {
        BRepBuilder builder{ model };
        constrained_mesh_blocks( model, builder );
    }
} // namespace quarn
