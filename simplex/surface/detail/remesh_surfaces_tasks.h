#pragma once

#include <absl/container/fixed_array.h>
#include <absl/types/span.h>
#include <algorithm>
#include <kernova/async/task.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>
#include <numeric>
#include <simplex/core/remeshing_data.h>
#include <simplex/surface/component_unique_vertices.h>

namespace quarn::internal
{
    /// The refusals of remesh_surfaces: an identifier naming no background
    /// surface, an identifier listed twice, a non-finite coordinate in a
    /// listed surface mesh (KernovaException).
    template< typename Model >
    void check_remeshed_surfaces( const RemeshingData< Model >& data,
                                  absl::Span< const uuid > surfaces );

    /// The identifiers of the background surfaces, in their range's order.
    template< typename Model >
    absl::FixedArray< uuid, 16 > background_surfaces(
      const RemeshingData< Model >& data );

    /// The tasks of remesh_surfaces with any per-surface driver: Driver is
    /// built from (data, background surface), copying the surface mesh, and
    /// its remesh() returns the ComponentUniqueVertices record of the
    /// surface; the background mesh is emptied in between when the data
    /// frees the surfaces once copied. One task per surface,
    /// all spawned before the join; the continuation binds the records in
    /// identifier order and stops at the first failed task, whose failure
    /// is raised here.
    template< typename Driver, typename Model >
    void remesh_surfaces_with( RemeshingData< Model >& data,
                               absl::Span< const uuid > surfaces )
    {
        check_remeshed_surfaces( data, surfaces );
        ProgressLogger progress{ "Remeshing Surfaces",
                                 static_cast< index_t >( surfaces.size() ) };
        absl::FixedArray< async::Task< ComponentUniqueVertices >, 32 > tasks(
          surfaces.size() );
        async::Task< void > binding;
        async::run_group(
          [&]( async::TaskGroup& group )
          {
              const auto& background = data.background();
              // The largest background meshes first, for the balance of
              // the threads; the records are bound in the listed order.
              absl::FixedArray< index_t, 32 > order( surfaces.size() );
              std::iota( order.begin(), order.end(), index_t{ 0 } );
              std::stable_sort( order.begin(), order.end(),
                [&background, surfaces]( index_t a, index_t b ) {
                    return background.surface( surfaces[a] )
                             .get_mesh()
                             .nb_polygons() >
                           background.surface( surfaces[b] )
                             .get_mesh()
                             .nb_polygons();
                } );
              for ( const auto s : order )
              {
                  const auto& surface = background.surface( surfaces[s] );
                  tasks[s] = group.spawn(
                    [&data, &surface, &progress]
                    {
                        auto record = [&data, &surface]
                        {
                            Driver driver{ data, surface };
                            if ( data.frees_surfaces_once_copied() )
                            {
                                // The driver works on its own copy.
                                data.free_copied_surface( surface.id() );
                            }
                            return driver.remesh();
                        }();
                        progress.increment();
                        return record;
                    } );
              }
              const auto joined = group.when_all(
                absl::Span< const async::Task< ComponentUniqueVertices > >{
                  tasks.data(), tasks.size() } );
              binding = group.then( joined,
                [&data, &tasks]( const async::Task< void >& all )
                {
                    all.get();
                    for ( const auto& task : tasks )
                    {
                        register_component_unique_vertices(
                          data.output_builder(), task.get() );
                    }
                } );
          } );
        binding.get();
    }
} // namespace quarn::internal
