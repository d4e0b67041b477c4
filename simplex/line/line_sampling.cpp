/*
 * Samples one line in two steps: a computation that reads the mesh and the metric, and an
 * insertion that edits the model. The mutex is held while the ends are found and again for the
 * insertion, but not for the computation between, so tasks on different lines can compute side by
 * side. The record names edges by index, so nothing may edit the line between the two steps.
 */
#include <background/brep/background_brep_modifier.h>
#include <kernova/basic/logger.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/brep.h>
#include <mutex>
#include <simplex/core/sampling_data.h>
#include <simplex/line/detail/insert_line_points.h>
#include <simplex/line/line_sampling.h>
#include <simplex/line/local_line_remesher.h>
#include <simplex/line/remesh_lines.h>
#include <vector>

namespace quarn::internal
{
    LineRemesherOutput< 3 > sample_line_step( SamplingData< BRep >& data,
                                              const uuid& line_id,
                                              const EdgeVertex& start,
                                              const EdgeVertex& end )
    {
        const auto& mesh = data.model().line( line_id ).get_mesh();
        LocalLineRemesher< 3 > remesher{ data.metric(), mesh, start, end, 2,
          mesh.nb_vertices(), line_id, line_id };
        return std::move( remesher.compute_line_points().second );
    }

    void insert_line_samples( SamplingData< BRep >& data,
                              const uuid& line_id,
                              const LineRemesherOutput< 3 >& output )
    {
        const auto& model = data.model();
        const auto& line = model.line( line_id );
        std::vector< index_t > unique_vertices;
        // The callback ignores whether a point split an edge or took an existing vertex, so both
        // kinds are tagged. Tagging waits until the whole line is inserted.
        detail::insert_line_points( data.modifier(), line, output.edge_points,
          [&]( index_t /*output_vertex*/, index_t vertex, bool /*split*/ )
          {
              unique_vertices.push_back(
                model.unique_vertex( { line.component_id(), vertex } ) );
          } );
        data.tag_unique_vertices( unique_vertices );
        Logger::debug( "Remeshed Line ", line_id.string() );
    }
} // namespace quarn::internal

namespace quarn
{
    void line_sampling_task( SamplingData< BRep >& data, const uuid& line_id )
    {
        const auto& model = data.model();
        // Declared outside the block so that the ends outlive the lock, which is released before
        // the computation starts.
        std::array< EdgeVertex, 2 > ends;
        {
            std::scoped_lock lock{ data.mutex() };
            ends = internal::line_extremities( model, model.line( line_id ) );
        }
        const auto output =
          internal::sample_line_step( data, line_id, ends[0], ends[1] );
        std::scoped_lock lock{ data.mutex() };
        internal::insert_line_samples( data, line_id, output );
    }
} // namespace quarn
