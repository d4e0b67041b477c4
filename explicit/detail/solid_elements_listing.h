#pragma once

#include <absl/types/span.h>
#include <explicit/solid_elements_indices.h>
#include <kernova/basic/uuid.h>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolid;
    } // namespace internal
} // namespace quarn

// The steps of the solid modeller's builds that work on its background
// solid (complete: edges and facets enabled).
namespace quarn::detail
{
    /// Deletes, in one call, every tetrahedron none of whose blocks is among
    /// the volumes, and rebuilds the point location over the rest.
    void delete_unpainted_tetrahedra( internal::BackgroundSolid& solid,
                                      absl::Span< const uuid > volumes );

    /// Deletes the vertices, edges and facets that no tetrahedron uses, with
    /// what the macro information recorded on them.
    void delete_unused_solid_elements( internal::BackgroundSolid& solid );

    /// The vertices carrying a vertex of one of the point sets, the edges
    /// carrying an edge of one of the curves and the facets carrying a
    /// triangle of one of the surfaces, each list in increasing order.
    [[nodiscard]] SolidElementsIndices carrying_solid_elements(
      const internal::BackgroundSolid& solid,
      absl::Span< const uuid > point_sets,
      absl::Span< const uuid > curves,
      absl::Span< const uuid > surfaces );
} // namespace quarn::detail
