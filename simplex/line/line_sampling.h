#pragma once

#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <simplex/line/line_remesher_output.h>

namespace quarn
{
    class BRep;
    template< typename Model >
    class SamplingData;
} // namespace quarn

namespace quarn::internal
{
    /// The points that sampling would insert into the line between the two
    /// edge vertices (minimum vertex count 2, the line's own identifier on
    /// both sides of the record). Reads only the line mesh and the metric;
    /// raises the refusals of LocalLineRemesher.
    LineRemesherOutput< 3 > sample_line_step( SamplingData< BRep >& data,
                                              const uuid& line_id,
                                              const EdgeVertex& start,
                                              const EdgeVertex& end );

    /// Inserts the points of sample_line_step into the line through the
    /// model editor (a point within squared distance 1e-12 of a line vertex
    /// takes that vertex), tags the unique vertices of every placed point
    /// and logs "Remeshed Line <uuid>" at debug level. The caller holds the
    /// sampling data's mutex; points inserted before a failure stay.
    void insert_line_samples( SamplingData< BRep >& data,
                              const uuid& line_id,
                              const LineRemesherOutput< 3 >& output );
} // namespace quarn::internal

namespace quarn
{
    /// Samples one line of the sampling data's model in place: finds its
    /// ends (as internal::line_extremities, with its refusals) under the
    /// sampling data's mutex, places its points to the metric without the
    /// lock (sample_line_step), then inserts and tags them under the lock
    /// (insert_line_samples). Free ends and corners are not tagged here. Meant to run
    /// as one task per line, concurrently; the mutex is released on every
    /// exit, and points inserted before a failure stay.
    void line_sampling_task( SamplingData< BRep >& data, const uuid& line_id );
} // namespace quarn
