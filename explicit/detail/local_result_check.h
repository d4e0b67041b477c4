#pragma once

#include <explicit/brep_explicit_modeler.h>
#include <explicit/local_strategy.h>

namespace quarn
{
    class MeshElementsMap;
} // namespace quarn

namespace quarn::detail
{
    /// Inserts each vertex of the pieces that lies within 1e-6 of a
    /// triangle of the pieces joined through their background vertices,
    /// without being one of its vertices (a vertex farther than 1e-6 from
    /// each of the triangle's), into that triangle: the triangle is split
    /// at the vertex, on its edge when the vertex lies within 1e-6 of one
    /// (the triangle across that edge too), in every piece holding it, so
    /// that the surfaces meet there at a shared vertex. The vertex keeps its
    /// place and what it stands for. A few rounds at most, for vertices
    /// inserted near a triangle in turn; whatever is left, and every other
    /// fault, is for `check_local_result` to refuse.
    void snap_vertices_into_triangles( const BRepExplicitModeler::Impl& modeler,
                                       LocalStrategyResult& result );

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
