#pragma once

#include <explicit/brep_explicit_modeler.h>
#include <explicit/local_strategy.h>

namespace quarn
{
    class MeshElementsMap;
} // namespace quarn

namespace quarn::detail
{
    /// Raises a KernovaException naming the fault when the meshes a group
    /// hands back would not give a conformal model: a piece vertex farther
    /// than 2e-6 from its input polygon (vertices merged within 1e-6 in
    /// turn); once the pieces are joined through
    /// their background vertices, triangles crossing or overlapping, a curve
    /// edge crossing a triangle, or a vertex or point within 1e-6 of a
    /// triangle without being one of its vertices. The same holds between
    /// those meshes and the stored elements in no group of `map`, which stay
    /// as they are: a remodelling can bring its pieces across or near
    /// elements its group did not hold. Triangles of minimum height and
    /// edges of length at most 1e-6, which the rebuild deletes, are left out
    /// (their vertices are checked all the same). A piece vertex standing
    /// for a stored vertex of its surface is taken where the rebuild puts
    /// it, at that vertex.
    void check_local_result( const BRepExplicitModeler::Impl& modeler,
                             const MeshElementsMap& map,
                             const LocalStrategyResult& result );
} // namespace quarn::detail
