#pragma once

#include <explicit/brep_explicit_modeler.h>

namespace quarn::detail
{
    /// Sheets that lie within the tolerance of each other over a band are
    /// made one sheet there before any search, so that the band's triangles
    /// come out coplanar with the other sheet's instead of a second layer
    /// within 1e-6 that the insertion, the simplification and the snaps
    /// must keep apart. First each stored surface in order is snapped onto
    /// the earlier ones as they stand (snapped before it): every vertex
    /// within 1.5e-6 of a nearly parallel triangle of theirs is moved onto
    /// it, onto its vertex or side when within 1.5e-6 of one; the closest
    /// target wins (ties: earlier surface, then lower triangle). Then each
    /// surface in order is snapped so onto the later ones as they stand,
    /// within 1e-6, moving none of its vertices moved already nor any within
    /// 1e-6 of two later surfaces. Vertices of a triangle thinner than 1e-4,
    /// or shared by a nearly parallel and a crossing triangle, or lying
    /// exactly on a curve vertex or a point, stay: their moves could fold a
    /// triangle or part a contact the caller made.
    void snap_near_parallel_sheets( BRepExplicitModeler::Impl& modeler );
} // namespace quarn::detail
