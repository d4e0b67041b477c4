#pragma once

#include <absl/types/span.h>
#include <array>
#include <kernova/basic/common.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/vertex_set_builder.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <string_view>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class SolidEdgesBuilder;
    template< index_t dimension >
    class SolidFacetsBuilder;

    /// Builder of a SolidMesh. The public operations keep the vertex links,
    /// the edge and facet indexes and the attributes consistent; the
    /// protected do_* hooks only change the implementation's storage.
    template< index_t dimension >
    class SolidMeshBuilder : public VertexSetBuilder
    {
    public:
        ~SolidMeshBuilder() override;

        /// The builder that the builder factory gives for the mesh's
        /// implementation.
        static std::unique_ptr< SolidMeshBuilder > create(
          SolidMesh< dimension >& mesh );

        index_t create_point( const Point< dimension >& point );

        void set_point( index_t vertex, const Point< dimension >& point );

        /// `facets` lists, per facet, local vertex indices whose right-hand
        /// order points into the polyhedron. Every vertex is linked to the
        /// new polyhedron; enabled indexes gain its facets, then its edges.
        index_t create_polyhedron(
          absl::Span< const index_t > vertices,
          absl::Span< const std::vector< local_index_t > > facets );

        /// Links the new vertex to the corner. The old vertex, when linked
        /// to this corner, is linked to another polyhedron around it (or
        /// left isolated). Enabled indexes gain the new facets and edges.
        void set_polyhedron_vertex( const PolyhedronVertex& polyhedron_vertex,
                                    index_t vertex );

        /// The facets and edges through a tetrahedron's corner before and
        /// after set_tetrahedron_vertex; NO_ID where the index is disabled.
        struct TetrahedronCornerElements
        {
            /// The facets opposite the local vertices local + 1, local + 2,
            /// local + 3 (mod 4).
            std::array< index_t, 3 > old_facets{ NO_ID, NO_ID, NO_ID };
            std::array< index_t, 3 > new_facets{ NO_ID, NO_ID, NO_ID };
            /// The edges from the corner to the local vertices local + 1,
            /// local + 2, local + 3 (mod 4).
            std::array< index_t, 3 > old_edges{ NO_ID, NO_ID, NO_ID };
            std::array< index_t, 3 > new_edges{ NO_ID, NO_ID, NO_ID };
        };

        /// The facets (in local facet order) and edges (in local edge order)
        /// of a new tetrahedron in the indexes; NO_ID where the index is
        /// disabled.
        struct TetrahedronElements
        {
            std::array< index_t, 4 > facets;
            std::array< index_t, 6 > edges;
        };

        /// set_polyhedron_vertex on a corner of a polyhedron of four vertices
        /// (KernovaException otherwise), giving the facets and edges through
        /// the corner that the indexes held before and hold after.
        TetrahedronCornerElements set_tetrahedron_vertex(
          const PolyhedronVertex& polyhedron_vertex,
          index_t vertex );

        /// set_tetrahedron_vertex of each corner in turn, `elements` (as
        /// many) receiving what each gives. The corners and the vertex are
        /// all checked before any change; the index updates of corners of
        /// distinct tetrahedra not holding the vertex are made together, a
        /// facet or edge met several times probed once.
        void set_tetrahedra_vertex(
          absl::Span< const PolyhedronVertex > corners,
          index_t vertex,
          absl::Span< TetrahedronCornerElements > elements );

        /// One side only; NO_ID unsets.
        void set_polyhedron_adjacent( const PolyhedronFacet& facet,
                                      index_t adjacent );

        void unset_polyhedron_adjacent( const PolyhedronFacet& facet );

        /// Pairs every facet shared by exactly two polyhedra; the others are
        /// unset.
        void compute_polyhedron_adjacencies();

        /// Pairs the facets of the given polyhedra with each other and with
        /// the polyhedra found around their vertices from the vertex links.
        void compute_polyhedron_adjacencies(
          absl::Span< const index_t > polyhedra );

        void associate_polyhedron_vertex_to_vertex(
          const PolyhedronVertex& polyhedron_vertex,
          index_t vertex );

        void disassociate_polyhedron_vertex_to_vertex( index_t vertex );

        /// Nothing is cached around vertices: kept for the interface.
        void reset_polyhedra_around_vertex( index_t vertex );

        /// Returns old-to-new indices (NO_ID for deleted polyhedra). A
        /// vertex linked to a deleted polyhedron is linked to the first
        /// surviving corner using it, or left isolated.
        std::vector< index_t > delete_polyhedra(
          const std::vector< bool >& to_delete );

        /// `old2new` is a permutation of the polyhedra.
        void permute_polyhedra( absl::Span< const index_t > old2new );

        /// Deletes the vertices without link that no polyhedron uses.
        std::vector< index_t > delete_isolated_vertices();

        [[nodiscard]] SolidEdgesBuilder< dimension > edges_builder();

        [[nodiscard]] SolidFacetsBuilder< dimension > facets_builder();

        /// Copies points, polyhedra, adjacencies, links, attributes and the
        /// enabled indexes (same numbering) into this empty mesh. The
        /// identifier is not copied.
        void copy( const SolidMesh< dimension >& solid_mesh );

    protected:
        explicit SolidMeshBuilder( SolidMesh< dimension >& mesh );

        void do_create_vertices( index_t first, index_t nb ) override;

        /// Raises KernovaException, before any change, when a polyhedron
        /// uses a vertex to delete.
        void do_delete_vertices( const std::vector< bool >& to_delete,
                                 absl::Span< const index_t > old2new ) override;

        void do_permute_vertices(
          absl::Span< const index_t > old2new ) override;

        /// Renumbers the polyhedron vertices (NO_ID for deleted vertices).
        virtual void do_delete_solid_vertices(
          const std::vector< bool >& to_delete,
          absl::Span< const index_t > old2new ) = 0;

        virtual void do_permute_solid_vertices(
          absl::Span< const index_t > old2new ) = 0;

        virtual void do_set_polyhedron_vertex(
          const PolyhedronVertex& polyhedron_vertex,
          index_t vertex ) = 0;

        virtual void do_create_polyhedron(
          absl::Span< const index_t > vertices,
          absl::Span< const std::vector< local_index_t > > facets ) = 0;

        /// Compacts the polyhedra and renumbers the adjacencies (NO_ID
        /// towards deleted polyhedra).
        virtual void do_delete_polyhedra(
          const std::vector< bool >& to_delete,
          absl::Span< const index_t > old2new ) = 0;

        virtual void do_permute_polyhedra(
          absl::Span< const index_t > old2new ) = 0;

        virtual void do_set_polyhedron_adjacent( const PolyhedronFacet& facet,
                                                 index_t adjacent ) = 0;

        virtual void do_unset_polyhedron_adjacent(
          const PolyhedronFacet& facet ) = 0;

        /// The vertices of each facet of a polyhedron to create.
        [[nodiscard]] virtual std::vector< std::vector< index_t > >
        get_polyhedron_facet_vertices(
          absl::Span< const index_t > vertices,
          absl::Span< const std::vector< local_index_t > > facets ) const = 0;

        virtual void do_copy_points( const SolidMesh< dimension >& solid_mesh );

        /// Appends the polyhedra and adjacencies of `solid_mesh`.
        virtual void do_copy_polyhedra(
          const SolidMesh< dimension >& solid_mesh ) = 0;

        /// Shared by the public creations: attributes, links, indexes (the
        /// facets given, then the polyhedron's edges).
        void register_polyhedron(
          index_t polyhedron,
          absl::Span< const std::vector< index_t > > facet_vertices );

        /// Same for a tetrahedron (facets and edges in local order).
        void register_tetrahedron( index_t tetrahedron,
                                   const std::array< index_t, 4 >& vertices );

        /// register_tetrahedron of tetrahedra created together from `first`
        /// on, in turn, the attributes resized once; the index entries of
        /// each go to `elements` unless it is empty (then of the same size).
        void register_tetrahedra(
          index_t first,
          absl::Span< const std::array< index_t, 4 > > tetrahedra,
          absl::Span< TetrahedronElements > elements );

        void check_vertex( index_t vertex, std::string_view function ) const;

        void check_polyhedron( index_t polyhedron,
                               std::string_view function ) const;

        void check_facet( const PolyhedronFacet& facet,
                          std::string_view function ) const;

        void check_corner( const PolyhedronVertex& polyhedron_vertex,
                           std::string_view function ) const;

        /// Copy into this empty mesh; `empty_message` is raised otherwise.
        void copy_solid( const SolidMesh< dimension >& solid_mesh,
                         std::string_view empty_message );

        [[nodiscard]] SolidMesh< dimension >& solid_mesh() const
        {
            return solid_mesh_;
        }

    private:
        void remove_polyhedron_from_indexes( index_t polyhedron );

        /// Links the corner's old vertex, when linked to it, to another
        /// polyhedron around it (or leaves it isolated).
        void unlink_corner( const PolyhedronVertex& polyhedron_vertex,
                            index_t old_vertex );

    private:
        SolidMesh< dimension >& solid_mesh_;
    };

    using SolidMeshBuilder3D = SolidMeshBuilder< 3 >;
} // namespace quarn
