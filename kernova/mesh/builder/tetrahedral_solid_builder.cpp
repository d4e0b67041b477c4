/*
 * Adds tetrahedra to a solid in two stages: a do_create hook of the derived builder appends them
 * to the storage, then a register call of the base builder records them under the index read just
 * before. All input is checked ahead of both stages, so a refused call throws while the solid is
 * unchanged. Reserving also pairs a storage hook with shared code, while copying is left to the
 * base class.
 */
#include <kernova/mesh/builder/detail/distinct_vertices.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>

namespace quarn
{
    template< index_t dimension >
    TetrahedralSolidBuilder< dimension >::TetrahedralSolidBuilder(
      TetrahedralSolid< dimension >& solid )
      : SolidMeshBuilder< dimension >( solid )
    {
    }

    template< index_t dimension >
    TetrahedralSolidBuilder< dimension >::~TetrahedralSolidBuilder() = default;

    template< index_t dimension >
    std::unique_ptr< TetrahedralSolidBuilder< dimension > >
    TetrahedralSolidBuilder< dimension >::create(
      TetrahedralSolid< dimension >& solid )
    {
        return detail::create_mesh_builder_as< TetrahedralSolidBuilder >(
          solid );
    }

    // The facets argument is ignored because the local table fixes the four facets, facet f being
    // the one without local vertex f. For vertices 1, 2, 3, 4, facet 0 is 2, 4, 3. `vertices` must
    // hold at least four entries.
    template< index_t dimension >
    std::vector< std::vector< index_t > >
    TetrahedralSolidBuilder< dimension >::get_polyhedron_facet_vertices(
      absl::Span< const index_t > vertices,
      absl::Span< const std::vector< local_index_t > > /*unused*/ ) const
    {
        std::vector< std::vector< index_t > > facets( 4 );
        for ( local_index_t f = 0; f < 4; f++ )
        {
            for ( const auto local : detail::TETRAHEDRON_FACET_VERTICES[f] )
            {
                facets[f].push_back( vertices[local] );
            }
        }
        return facets;
    }

    template< index_t dimension >
    index_t TetrahedralSolidBuilder< dimension >::create_tetrahedron(
      const std::array< index_t, 4 >& vertices )
    {
        for ( const auto vertex : vertices )
        {
            this->check_vertex( vertex, "create_tetrahedron" );
        }
        detail::check_distinct_vertices(
          vertices, "TetrahedralSolidBuilder::create_tetrahedron" );
        auto& solid = this->solid_mesh();
        // Read before the append: the count at this point is the index that the new tetrahedron
        // gets.
        const auto tetrahedron = solid.nb_polyhedra();
        do_create_tetrahedron( vertices );
        this->register_tetrahedron( tetrahedron, vertices );
        return tetrahedron;
    }

    template< index_t dimension >
    index_t TetrahedralSolidBuilder< dimension >::create_tetrahedra(
      absl::Span< const std::array< index_t, 4 > > tetrahedra,
      absl::Span< typename SolidMeshBuilder< dimension >::TetrahedronElements >
        elements )
    {
        if ( !elements.empty() && elements.size() != tetrahedra.size() )
        {
            throw KernovaException(
              "[TetrahedralSolidBuilder::create_tetrahedra] ",
              elements.size(),
              " element records given for ",
              tetrahedra.size(),
              " tetrahedra" );
        }
        // The whole batch is checked before the first append, so a bad last entry leaves no
        // earlier one behind.
        for ( const auto& vertices : tetrahedra )
        {
            for ( const auto vertex : vertices )
            {
                this->check_vertex( vertex, "create_tetrahedra" );
            }
            detail::check_distinct_vertices(
              vertices, "TetrahedralSolidBuilder::create_tetrahedra" );
        }
        const auto first = this->solid_mesh().nb_polyhedra();
        // An empty batch gives the index that the next tetrahedron would get.
        if ( tetrahedra.empty() )
        {
            return first;
        }
        do_create_tetrahedra( tetrahedra );
        this->register_tetrahedra( first, tetrahedra, elements );
        return first;
    }

    template< index_t dimension >
    void TetrahedralSolidBuilder< dimension >::reserve_tetrahedra( index_t nb )
    {
        do_reserve_tetrahedra( nb );
        // Attributes are reserved here for every implementation, so an override of the hook deals
        // with its own storage only.
        this->solid_mesh().polyhedron_attribute_manager().reserve( nb );
    }

    template< index_t dimension >
    void TetrahedralSolidBuilder< dimension >::do_reserve_tetrahedra(
      index_t /*unused*/ )
    {
    }

    template< index_t dimension >
    void TetrahedralSolidBuilder< dimension >::copy(
      const TetrahedralSolid< dimension >& solid )
    {
        this->copy_solid(
          solid, "[TetrahedralSolidBuilder::copy] Mesh should be empty" );
    }

    // The member definitions live in this source file, so a dimension without an instantiation
    // here fails to link.
    template class TetrahedralSolidBuilder< 3 >;
} // namespace quarn
