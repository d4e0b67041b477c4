#pragma once

namespace quarn
{
    class BRep;
    class Section;
    template< typename Model >
    class RemeshingData;
    template< typename Model >
    class SamplingData;
} // namespace quarn

namespace quarn
{
    /// Gives every output corner one point, at vertex 0 of its background
    /// corner, bound to a new unique vertex: corner i of the background
    /// corner range takes the i-th of the unique vertices created here (the
    /// first of them is unique vertex 0 when the output holds none yet).
    /// One task per corner; progress "Remeshing Corners".
    ///
    /// Refused with KernovaException before any unique vertex is created: a
    /// background corner without vertex ("[remesh_corners] Corner <uuid> has
    /// no vertex") and an output corner whose mesh is not empty
    /// ("[remesh_corners] Output Corner <uuid> is not empty"); a corner
    /// without output counterpart raises std::out_of_range. A failure in a
    /// task is raised after every task has ended, the first in corner order;
    /// the other corners' work stays.
    void remesh_corners( RemeshingData< BRep >& data );
    void remesh_corners( RemeshingData< Section >& data );

    /// Tags, in corner order and on the calling thread, the unique vertex of
    /// vertex 0 of every corner of the sampling data's model. A corner
    /// vertex without unique vertex is refused before anything is tagged
    /// ("[sample_corners] Corner <uuid> has no unique vertex"). The caller
    /// holds no lock the sampling tasks need: nothing else may edit the
    /// model meanwhile.
    void sample_corners( SamplingData< BRep >& data );
} // namespace quarn
