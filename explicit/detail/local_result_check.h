#pragma once

#include <explicit/brep_explicit_modeler.h>
#include <explicit/local_strategy.h>
#include <explicit/mesh_element_lists.h>
#include <kernova/basic/exception.h>
#include <string>

namespace quarn
{
    class MeshElementsMap;
} // namespace quarn

namespace quarn::detail
{
    /// Puts every extracted vertex (pieces, curves, point sets) of a
    /// background vertex where the first stored vertex one of them stands
    /// for lies (point sets first, which are stored unedited, then the
    /// surfaces and curves in the modeller's order): the rebuild reuses the
    /// stored vertices and moves them to their extracted vertex, so that
    /// copies of a background vertex standing for input vertices of several
    /// meshes apart by up to the tolerance end at one place, where the
    /// check of the group sees them.
    void place_extracted_vertices( const BRepExplicitModeler::Impl& modeler,
                                   LocalStrategyResult& result );

    /// Inserts each vertex of the pieces, and each curve vertex or point of
    /// no piece (a curve's end or a point near a triangle), that lies
    /// within 1e-6 of a triangle of the pieces joined through their
    /// background vertices, without being one of its vertices (a vertex
    /// farther than 1e-6 from each of the triangle's), into that triangle:
    /// the triangle is split at the vertex, on its edge when the vertex lies
    /// within 1e-6 of one (the triangle across that edge too), in every
    /// piece holding it, so that the surfaces and curves meet there at a
    /// shared vertex. The vertex keeps its place and what it stands for;
    /// where a split would leave a triangle within 1e-6 of height, it is
    /// merged with the triangle's nearest corner instead, both moved half
    /// way (to the point when either is a point-set point, which stays). A
    /// few rounds at most, for vertices inserted near a triangle in turn;
    /// whatever is left, and every other fault, is for `check_local_result`
    /// to refuse. With `refuse_far_merges`, a merge that would move either
    /// vertex farther than 2e-6 (a thin triangle passing within 1e-6 of a
    /// vertex far from its corners) raises GroupFarMergeException instead,
    /// the snaps of the rounds before it done (the pieces are for dropping).
    void snap_vertices_into_triangles( const BRepExplicitModeler::Impl& modeler,
                                       LocalStrategyResult& result,
                                       bool refuse_far_merges = false );

    /// Raised where the pieces of a group, each simplified alone, cross or
    /// come within 1e-6 of one another away from the vertices they share:
    /// simplified again, each against the others, they do not.
    class GroupPiecesMeetException : public KernovaException
    {
    public:
        using KernovaException::KernovaException;
    };

    /// Raised by `check_local_result` when the remodelled surfaces of the
    /// group cross one another.
    class GroupSurfacesCrossException : public GroupPiecesMeetException
    {
    public:
        using GroupPiecesMeetException::GroupPiecesMeetException;
    };

    /// Raised by `snap_vertices_into_triangles` for a merge that would move
    /// a vertex farther than 2e-6.
    class GroupFarMergeException : public GroupPiecesMeetException
    {
    public:
        using GroupPiecesMeetException::GroupPiecesMeetException;
    };

    /// The refusal of `check_local_result` when the group's meshes cross or
    /// come within 1e-6 of stored elements in no group: it lists every such
    /// element (polygons, edges and point-set vertices of the stored
    /// meshes), which a group grown to take them in remodels with its own.
    class LocalStoredCollision : public KernovaException
    {
    public:
        LocalStoredCollision( const std::string& message, MeshElementLists stored );

        MeshElementLists elements;
    };

    /// Raises a KernovaException naming the fault (a
    /// GroupSurfacesCrossException for its own triangles crossing) when the
    /// meshes a group hands back would not give a conformal model: a piece vertex farther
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
    /// it, at that vertex. The elements of `taken_in` (stored elements in no
    /// group that the group was grown to take in, if any) count as the
    /// group's. A fault between the group's meshes and the stored elements
    /// outside is raised as a LocalStoredCollision.
    void check_local_result( const BRepExplicitModeler::Impl& modeler,
                             const MeshElementsMap& map,
                             const LocalStrategyResult& result,
                             const MeshElementLists* taken_in = nullptr );
} // namespace quarn::detail
