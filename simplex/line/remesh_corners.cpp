/*
 * Copies the first vertex of each background corner into its output corner under a newly created
 * unique vertex, and separately tags the corner vertices of a sampling model. Both jobs look at
 * every corner before they change anything. Remeshing then creates all the unique vertices in one
 * block on the calling thread and spawns one task per corner; a task fills its own output corner
 * and binds it to the number it was given when spawned. The tasks share the remeshing data and the
 * progress logger.
 */
#include <absl/container/inlined_vector.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section.h>
#include <kernova/model/section_builder.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/core/sampling_data.h>
#include <simplex/line/remesh_corners.h>
#include <vector>

namespace
{
    // Reads both sides ahead of any creation: vertex 0 of the background corner is copied later,
    // so it must exist, and the output corner must be empty for the copied point to be its sole
    // vertex.
    template< typename Model >
    void check_corners( quarn::RemeshingData< Model >& data )
    {
        const auto& output = data.output();
        for ( const auto& corner : data.background().corners() )
        {
            if ( corner.get_mesh().nb_vertices() == 0 )
            {
                throw quarn::KernovaException( "[remesh_corners] Corner ",
                  corner.id().string(), " has no vertex" );
            }
            const auto& output_id = data.output_id( corner.component_id() );
            if ( output.corner( output_id ).get_mesh().nb_vertices() != 0 )
            {
                throw quarn::KernovaException(
                  "[remesh_corners] Output Corner ", output_id.string(),
                  " is not empty" );
            }
        }
    }

    template< typename Model >
    void remesh_corners_impl( quarn::RemeshingData< Model >& data )
    {
        constexpr auto dimension = Model::dim;
        check_corners( data );
        const auto& background = data.background();
        const auto nb_corners = data.output().nb_corners();
        quarn::ProgressLogger progress{ "Remeshing Corners", nb_corners };
        // The block exists before any task starts, so numbers do not depend on scheduling: with 2
        // unique vertices already there and 3 corners, the corners get 2, 3 and 4. The count is
        // taken from the output while i runs over the background, so both need the same number of
        // corners.
        const auto first_unique_vertex =
          data.output_builder().create_unique_vertices( nb_corners );
        std::vector< quarn::async::Task< void > > tasks;
        tasks.reserve( background.nb_corners() );
        quarn::async::run_group(
          [&]( quarn::async::TaskGroup& group )
          {
              quarn::index_t i{ 0 };
              for ( const auto& corner : background.corners() )
              {
                  // The sum with i is stored in the task, because the loop goes on incrementing i
                  // while earlier tasks may already be running.
                  tasks.push_back( group.spawn(
                    [&data, &corner, &progress,
                      unique_vertex = first_unique_vertex + i]
                    {
                        const auto& id =
                          data.output_id( corner.component_id() );
                        auto builder =
                          data.output_builder().corner_mesh_builder( id );
                        const auto vertex = builder->create_point(
                          corner.get_mesh().point( 0 ) );
                        data.output_builder().set_unique_vertex(
                          { quarn::ComponentID{
                              quarn::Corner< dimension >::component_type_static(),
                              id },
                            vertex },
                          unique_vertex );
                        progress.increment();
                    } ) );
                  i++;
              }
          } );
        quarn::async::get_in_order( tasks );
    }
} // namespace

namespace quarn
{
    void remesh_corners( RemeshingData< BRep >& data )
    {
        remesh_corners_impl( data );
    }

    void remesh_corners( RemeshingData< Section >& data )
    {
        remesh_corners_impl( data );
    }

    void sample_corners( SamplingData< BRep >& data )
    {
        const auto& model = data.model();
        // Numbers are gathered here and tagged in one call after the loop, so a refused corner
        // leaves no earlier one tagged. Up to 64 of them need no heap allocation.
        absl::InlinedVector< index_t, 64 > unique_vertices;
        for ( const auto& corner : model.corners() )
        {
            const auto unique_vertex =
              model.unique_vertex( { corner.component_id(), 0 } );
            if ( unique_vertex == NO_ID )
            {
                throw KernovaException( "[sample_corners] Corner ",
                  corner.id().string(), " has no unique vertex" );
            }
            unique_vertices.push_back( unique_vertex );
        }
        data.tag_unique_vertices( unique_vertices );
        Logger::debug( "Remeshed Corners" );
    }
} // namespace quarn
