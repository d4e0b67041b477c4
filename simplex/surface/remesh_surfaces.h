#pragma once

#include <absl/types/span.h>
#include <kernova/basic/uuid.h>

namespace quarn
{
    class BRep;
    class Section;
    template< typename Model >
    class RemeshingData;
} // namespace quarn

namespace quarn
{
    /// Remeshes surfaces of the background model into their output
    /// surfaces to the metric, one task per surface, then binds, in one
    /// continuation and in the order of the identifiers, every output
    /// surface vertex to an output unique vertex: the one of the line or
    /// corner point it stands on, a new one inside the surface. Progress:
    /// "Remeshing Surfaces", one step per surface.
    ///
    /// Preconditions: remesh_corners and the line remeshing ran on the
    /// state (the background lines carry "remeshed_line_attribute"), the
    /// output surface meshes are empty, every background surface mesh is a
    /// triangulated surface.
    ///
    /// Refused with KernovaException before any task starts and any edit:
    /// an identifier naming no background surface ("[remesh_surfaces] No
    /// Surface <uuid> in the background model"), an identifier listed twice
    /// ("[remesh_surfaces] Surface <uuid> listed twice") and a vertex of a
    /// listed surface with a non-finite coordinate ("[remesh_surfaces]
    /// Surface <uuid> vertex <index> has a non-finite coordinate").
    ///
    /// A failing surface (for instance "[SurfaceRemesher::remesh] Remeshed
    /// surface empty") raises after every task has ended: the first failing
    /// surface in identifier order decides; the surfaces before it are
    /// bound, the later ones are not; the output surfaces keep what was
    /// written. The background surfaces are left as they were: each task
    /// cuts a copy of its surface mesh and frees it when it ends.
    ///
    /// A model surface is remeshed by the plane-guided front with its line
    /// and corner vertices locked (also a vertex where a line or corner
    /// that neither bounds it nor lies in it touches it, sharing its unique
    /// vertex, when the remeshed line or the corner keeps that point), each
    /// region it leaves through a flat
    /// copy by the two-dimensional front, each region left then closed by
    /// collapsing its edges onto its locked vertices.
    void remesh_surfaces( RemeshingData< BRep >& data );

    /// The same on the listed surfaces, spawned in the given order.
    void remesh_surfaces( RemeshingData< BRep >& data,
                          absl::Span< const uuid > surfaces );

    /// The same for a section: each surface goes to the two-dimensional
    /// front, the regions it leaves are closed by collapsing.
    void remesh_surfaces( RemeshingData< Section >& data );

    /// The same on the listed surfaces, spawned in the given order.
    void remesh_surfaces( RemeshingData< Section >& data,
                          absl::Span< const uuid > surfaces );
} // namespace quarn
