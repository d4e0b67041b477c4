#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class SolidMeshBuilder;
} // namespace quarn

namespace quarn::detail
{
    /// Old-to-new indices of a solid edit: each old element listed maps to
    /// one or more current elements.
    struct SolidMeshesElementsMapping
    {
        GenericMapping< index_t > vertices;
        GenericMapping< index_t > edges;
        GenericMapping< index_t > facets;
    };

    /// Cuts a solid apart along polyhedron facets, in place.
    class SplitAlongSolidFacets
    {
    public:
        SplitAlongSolidFacets( const SolidMesh< 3 >& solid,
                               SolidMeshBuilder< 3 >& builder );
        ~SplitAlongSolidFacets();

        /// Unsets the adjacency across each facet (both sides). Then every
        /// vertex of these facets whose polyhedra fall into several groups
        /// connected through facets containing it is duplicated: the group
        /// of its lowest polyhedron keeps it, each other group gets a new
        /// vertex (assignable attributes copied). Edges and facets are
        /// duplicated accordingly when enabled. Each duplicated vertex, and
        /// each old edge and facet on one, maps to its current copies (itself
        /// among them while polyhedra use it); the other elements are
        /// unchanged and have no entry, so that the cost follows the cut
        /// rather than the solid.
        SolidMeshesElementsMapping split_solid_along_facets(
          absl::Span< const PolyhedronFacet > facets );

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn::detail
