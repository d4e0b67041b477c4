#pragma once

#include <array>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class TetrahedralSolid;

    /// Builder of a TetrahedralSolid.
    template< index_t dimension >
    class TetrahedralSolidBuilder : public SolidMeshBuilder< dimension >
    {
    public:
        ~TetrahedralSolidBuilder() override;

        /// The builder that the builder factory gives for the solid's
        /// implementation; throws KernovaException "Cannot create mesh
        /// builder with key: " when it is not a TetrahedralSolidBuilder.
        static std::unique_ptr< TetrahedralSolidBuilder > create(
          TetrahedralSolid< dimension >& solid );

        /// Links every vertex to the new tetrahedron; enabled indexes gain
        /// its facets 0 to 3, then its edges in local edge order.
        index_t create_tetrahedron( const std::array< index_t, 4 >& vertices );

        /// create_tetrahedron of each in turn (same indices, links, index
        /// entries and attribute values), the storage and attributes grown
        /// once; returns the first new index. When `elements` is not empty it
        /// has one entry per tetrahedron and receives each one's facets and
        /// edges in the indexes. Every vertex is checked before anything is
        /// created.
        index_t create_tetrahedra(
          absl::Span< const std::array< index_t, 4 > > tetrahedra,
          absl::Span< typename SolidMeshBuilder<
            dimension >::TetrahedronElements > elements = {} );

        /// Room for `nb` tetrahedra in all (never shrinks): creating up to
        /// that many then takes no more storage than they need.
        void reserve_tetrahedra( index_t nb );

        /// Copies points, tetrahedra, adjacencies, links, attributes and the
        /// enabled edge and facet indexes (same numbering) into this empty
        /// solid. The identifier is not copied.
        void copy( const TetrahedralSolid< dimension >& solid );

        /// Copy of a solid mesh made of tetrahedra only, whose facets are
        /// matched to the facets opposite the vertices they lack.
        using SolidMeshBuilder< dimension >::copy;

    protected:
        explicit TetrahedralSolidBuilder(
          TetrahedralSolid< dimension >& solid );

        [[nodiscard]] std::vector< std::vector< index_t > >
        get_polyhedron_facet_vertices(
          absl::Span< const index_t > vertices,
          absl::Span< const std::vector< local_index_t > > facets )
          const override;

        virtual void do_create_tetrahedron(
          const std::array< index_t, 4 >& vertices ) = 0;

        /// Room for `nb` tetrahedra in the storage; none by default.
        virtual void do_reserve_tetrahedra( index_t nb );

        /// Appends the tetrahedra, adjacencies unset.
        virtual void do_create_tetrahedra(
          absl::Span< const std::array< index_t, 4 > > tetrahedra ) = 0;
    };

    using TetrahedralSolidBuilder3D = TetrahedralSolidBuilder< 3 >;
} // namespace quarn
