#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <optional>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class SolidMeshBuilder;
    template< index_t dimension >
    class SolidFacetsBuilder;

    /// Index of the facets of a solid: each entry keeps the vertex order of
    /// the polyhedron facet that created it, and counts the polyhedra using
    /// it. Lookups ignore the vertex order. Entries are appended as polyhedra
    /// need them and stay until delete_isolated_facets().
    template< index_t dimension >
    class SolidFacets
    {
        friend class SolidMesh< dimension >;
        friend class SolidMeshBuilder< dimension >;
        friend class SolidFacetsBuilder< dimension >;

    public:
        SolidFacets( const SolidFacets& ) = delete;
        SolidFacets& operator=( const SolidFacets& ) = delete;
        ~SolidFacets();

        [[nodiscard]] index_t nb_facets() const;

        [[nodiscard]] const PolyhedronFacetVertices& facet_vertices(
          index_t facet ) const;

        /// Any vertex order.
        [[nodiscard]] std::optional< index_t > facet_from_vertices(
          absl::Span< const index_t > vertices ) const;

        [[nodiscard]] Point< dimension > facet_barycenter(
          index_t facet ) const;

        /// True when no polyhedron uses the facet.
        [[nodiscard]] bool is_facet_isolated( index_t facet ) const;

        [[nodiscard]] AttributeManager& facet_attribute_manager() const;

    private:
        explicit SolidFacets( const SolidMesh< dimension >& mesh );

        void set_mesh( const SolidMesh< dimension >& mesh );

        /// Indexes every polyhedron of the mesh, in order (empty index).
        void index_polyhedra();

        /// Finds or appends the facet and counts one more user.
        index_t add_facet_use( absl::Span< const index_t > vertices );

        /// Counts one user less; the facet stays.
        void remove_facet_use( absl::Span< const index_t > vertices );

        index_t nb_facet_uses( index_t facet ) const;

        /// Counts the users again over the mesh's polyhedra; every entry
        /// stays.
        void recount_uses();

        /// Vertex renumbering (NO_ID for removed vertices).
        void update_vertices( absl::Span< const index_t > old2new );

        std::vector< index_t > delete_isolated_facets();

        /// Room for `capacity` facets in all.
        void reserve( index_t capacity );

        /// Same entries, counters and attributes as `from`.
        void copy( const SolidFacets& from );

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    using SolidFacets3D = SolidFacets< 3 >;
} // namespace quarn
