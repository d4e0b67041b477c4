/*
 * Builds polyhedral solids on top of SolidMeshBuilder, adding only the way facets given in local
 * numbering become lists of mesh vertices.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/polyhedral_solid_builder.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/polyhedral_solid.h>

namespace quarn
{
    template< index_t dimension >
    PolyhedralSolidBuilder< dimension >::PolyhedralSolidBuilder(
      PolyhedralSolid< dimension >& solid )
      : SolidMeshBuilder< dimension >( solid )
    {
    }

    template< index_t dimension >
    PolyhedralSolidBuilder< dimension >::~PolyhedralSolidBuilder() = default;

    template< index_t dimension >
    std::unique_ptr< PolyhedralSolidBuilder< dimension > >
    PolyhedralSolidBuilder< dimension >::create(
      PolyhedralSolid< dimension >& solid )
    {
        return detail::create_mesh_builder_as< PolyhedralSolidBuilder >(
          solid );
    }

    template< index_t dimension >
    std::vector< std::vector< index_t > >
    PolyhedralSolidBuilder< dimension >::get_polyhedron_facet_vertices(
      absl::Span< const index_t > vertices,
      absl::Span< const std::vector< local_index_t > > facets ) const
    {
        // Facet order and vertex order are kept. With vertices {10, 20, 30, 40}, the facet {0, 2,
        // 1} becomes {10, 30, 20}. Local indices are not checked here: the caller ensures they are
        // below vertices.size(), as create_polyhedron does.
        std::vector< std::vector< index_t > > result( facets.size() );
        for ( std::size_t f = 0; f < facets.size(); f++ )
        {
            for ( const auto local : facets[f] )
            {
                result[f].push_back( vertices[local] );
            }
        }
        return result;
    }

    // Solids are instantiated in dimension 3 only.
    template class PolyhedralSolidBuilder< 3 >;
} // namespace quarn
