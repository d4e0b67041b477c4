/*
 * Remeshes a whole model in two stages: points are sampled on corners, lines, surfaces and blocks
 * in turn, then the background mesh is decimated and relaxed. All steps share one SamplingData
 * object, which holds the working model, its modifier and builder, and a mutex. Within a sampling
 * phase the points are computed in parallel but inserted one component at a time, so the next
 * phase starts from a model that already holds them. The caller's model is replaced at the end,
 * and also after a failure as far as the cleanup succeeds.
 */
#include <simplex/solid/brep_volumic_simplex_remesh.h>

#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_decimator.h>
#include <background/brep/background_brep_modifier.h>
#include <exception>
#include <kernova/async/task.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <mutex>
#include <optional>
#include <simplex/core/sampling_data.h>
#include <simplex/line/line_sampling.h>
#include <simplex/line/relax_lines.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/solid/meshed_block_sampler.h>
#include <simplex/solid/relax_background_blocks.h>
#include <simplex/solid/surface_sampler.h>
#include <simplex/surface/surface_relaxer.h>
#include <vector>

namespace
{
    // Gives the components positions, so that tasks and result slots can be matched by index. The
    // range must yield references to stored components, since the address of a temporary would
    // dangle.
    template< typename Range >
    auto volumic_components( const Range& range )
    {
        std::vector< const std::remove_cvref_t< decltype( *range.begin() ) >* >
          components;
        for ( const auto& component : range )
        {
            components.push_back( &component );
        }
        return components;
    }

    // The three overloads let volumic_phase name the editor by component type alone. The returned
    // editor is dropped: the call is made for its effect on the modifier.
    void volumic_create_editor( quarn::BRepGeometricModifier& modifier,
                                const quarn::Line< 3 >& line )
    {
        modifier.line_modifier( line );
    }

    void volumic_create_editor( quarn::BRepGeometricModifier& modifier,
                                const quarn::Surface< 3 >& surface )
    {
        modifier.surface_modifier( surface );
    }

    void volumic_create_editor( quarn::BRepGeometricModifier& modifier,
                                const quarn::Block< 3 >& block )
    {
        modifier.block_modifier( block );
    }

    /// Computes every component's points on the pool (compute(component)),
    /// then inserts them one component after the other, in order, under the
    /// sampling data's mutex (insert(component, points)), each success
    /// counting a progress step. Raises the first failure in component
    /// order once every component is done.
    template< typename Points, typename Component, typename Compute,
      typename Insert >
    void volumic_phase( quarn::SamplingData< quarn::BRep >& data,
                        const std::vector< const Component* >& components,
                        quarn::ProgressLogger& progress,
                        Compute&& compute,
                        Insert&& insert )
    {
        // The component editors are created on first use, in a shared map:
        // they must exist before the computations run in parallel.
        for ( const auto* component : components )
        {
            volumic_create_editor( data.modifier(), *component );
        }
        const auto nb_components = components.size();
        // One slot per component, sized before the tasks start and never resized. Each task writes
        // to its own index, so these vectors need no lock.
        std::vector< std::optional< Points > > points( nb_components );
        std::vector< std::exception_ptr > failures( nb_components );
        quarn::async::run_group(
          [&]( quarn::async::TaskGroup& group )
          {
              for ( std::size_t c = 0; c < nb_components; c++ )
              {
                  // The index is captured by value because the loop goes on while the task runs.
                  // The rest is captured by reference and has to live until the group is done.
                  group.spawn(
                    [&, c]
                    {
                        // Catching inside the task keeps one failing component from stopping the
                        // others, and ties the failure to its index.
                        try
                        {
                            points[c].emplace( compute( *components[c] ) );
                        }
                        catch ( ... )
                        {
                            failures[c] = std::current_exception();
                        }
                    } );
              }
          } );
        std::exception_ptr first;
        // Inserting in component order makes the sequence independent of which task finished
        // first.
        for ( std::size_t c = 0; c < nb_components; c++ )
        {
            if ( !failures[c] )
            {
                try
                {
                    // Covers both the insertion and the progress step, and is released before the
                    // next component.
                    std::scoped_lock lock{ data.mutex() };
                    insert( *components[c], *points[c] );
                    progress.increment();
                }
                catch ( ... )
                {
                    // Uses the same slot as a failed computation, so both kinds are ranked by
                    // position. If computing component 3 and inserting component 1 fail, the
                    // failure of 1 is raised although it happened later; the other components are
                    // still inserted.
                    failures[c] = std::current_exception();
                }
            }
            if ( failures[c] && !first )
            {
                first = failures[c];
            }
        }
        if ( first )
        {
            std::rethrow_exception( first );
        }
    }

    /// Corners, then the phases of lines, surfaces and blocks; the first
    /// failing phase raises its first failure and ends the sampling.
    void volumic_sampling( quarn::SamplingData< quarn::BRep >& data )
    {
        using quarn::internal::Sampler;
        const auto& model = data.model();
        const auto lines = volumic_components( model.lines() );
        const auto surfaces = volumic_components( model.surfaces() );
        const auto blocks = volumic_components( model.blocks() );
        // One step per line, surface and block; corners are not counted. A model with 12 lines, 6
        // surfaces and 1 block has 19 steps.
        quarn::ProgressLogger progress{ "Sampling Components",
          static_cast< quarn::index_t >(
            lines.size() + surfaces.size() + blocks.size() ) };
        quarn::sample_corners( data );
        // The phases must keep this order: each returns after its insertions, so surfaces are
        // computed with the line points in place, and blocks with those of lines and surfaces.
        volumic_phase< quarn::internal::LineRemesherOutput< 3 > >(
          data, lines, progress,
          [&]( const quarn::Line< 3 >& line )
          {
              // The extremities are looked up inside the task, on the shared model, which no
              // insertion changes while the computations run.
              const auto ends = quarn::internal::line_extremities( model, line );
              return quarn::internal::sample_line_step(
                data, line.id(), ends[0], ends[1] );
          },
          [&]( const quarn::Line< 3 >& line, const auto& points )
          { quarn::internal::insert_line_samples( data, line.id(), points ); } );
        volumic_phase< Sampler< quarn::internal::Edge >::AcceptedPoints >(
          data, surfaces, progress,
          [&]( const quarn::Surface< 3 >& surface )
          { return quarn::internal::compute_surface_samples( data, surface ); },
          [&]( const quarn::Surface< 3 >& surface, const auto& points )
          { quarn::internal::insert_surface_samples( data, surface, points ); } );
        // Last phase, and the one with the fewest steps to share out in a model of few blocks, as
        // a block is a single task.
        volumic_phase< Sampler< quarn::internal::Triangle >::AcceptedPoints >(
          data, blocks, progress,
          [&]( const quarn::Block< 3 >& block )
          { return quarn::internal::compute_block_samples( data, block ); },
          [&]( const quarn::Block< 3 >& block, const auto& points )
          { quarn::internal::insert_block_samples( data, block, points ); } );
    }
} // namespace

namespace quarn
{
    void brep_volumic_simplex_remesh( BRep& model, const Metric< 3 >& metric )
    {
        // From here on the work happens on data.model(). The caller's `model` is not touched again
        // until release_model hands the result back.
        SamplingData< BRep > data{ model, metric };
        try
        {
            volumic_sampling( data );
            // A cast without a check at run time: it relies on the working model really being a
            // BackgroundBRep.
            const auto& background =
              static_cast< const internal::BackgroundBRep& >( data.model() );
            auto& modifier = data.modifier();
            auto& builder = data.builder();
            internal::decimate_background_brep( { background, modifier },
                                                builder );
            // Comes after the decimation and before the relaxation, which therefore runs without
            // the tags.
            data.release_tagged_vertices();
            // Blocks are relaxed first, then lines, then surfaces, all on the same background
            // model and through the same modifier.
            relax_background_blocks( background, modifier, builder, metric );
            relax_lines( background, modifier, metric );
            relax_surfaces( background, modifier,
                            SurfaceRelaxerOptions< 3 >{ true, true, metric } );
            // Cleaning must come before release_model, which ends the use of the working model;
            // the failure path keeps the same order.
            static_cast< void >( data.clean_model() );
            model = data.release_model();
        }
        catch ( ... )
        {
            // Saved before the cleanup starts, so that the first error is the one raised at the
            // end even if the cleanup raises another.
            const auto failure = std::current_exception();
            try
            {
                // May be the second call, when the failure came during relaxation, so releasing
                // has to bear being repeated. The model given back can then be partly sampled or
                // partly relaxed.
                data.release_tagged_vertices();
                static_cast< void >( data.clean_model() );
                model = data.release_model();
            }
            catch ( const std::exception& error )
            {
                // Logged and not raised, since the caller needs the original failure.
                Logger::error( "[brep_volumic_simplex_remesh] The model could "
                               "not be given back: ",
                               error.what() );
            }
            std::rethrow_exception( failure );
        }
    }
} // namespace quarn
