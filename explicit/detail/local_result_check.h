#pragma once

#include <explicit/brep_explicit_modeler.h>
#include <explicit/local_strategy.h>

namespace quarn::detail
{
    /// Raises a KernovaException naming the fault when the meshes a group
    /// hands back would not give a conformal model: a piece vertex farther
    /// than 1e-6 from its input polygon; once the pieces are joined through
    /// their background vertices, triangles crossing or overlapping, a curve
    /// edge crossing a triangle, or a vertex or point within 1e-6 of a
    /// triangle without being one of its vertices. Triangles of minimum
    /// height and edges of length at most 1e-6, which the rebuild deletes,
    /// are left out (their vertices are checked all the same).
    void check_local_result( const BRepExplicitModeler::Impl& modeler,
                             const LocalStrategyResult& result );
} // namespace quarn::detail
