#pragma once

#include <conversion/testing/conversion_checks.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <type_traits>
#include <vector>

/// Helpers of the tests of the models built from one mesh.
namespace quarn::one_mesh_fixtures
{
    /// The point of a unique vertex, read in its first component mesh.
    template< typename Model >
    auto unique_vertex_point( const Model& model, index_t unique )
    {
        const auto& vertices = model.component_mesh_vertices( unique );
        EXPECT_FALSE( vertices.empty() ) << unique;
        const auto& vertex = vertices.front();
        if constexpr ( std::is_same_v< Model, BRep > )
        {
            if ( vertex.component_id.type().get() == "Block" )
            {
                return model.block( vertex.component_id.id() )
                  .mesh()
                  .point( vertex.vertex );
            }
        }
        return conversion_checks::vertex_point( model, vertex );
    }

    /// The solid's facets lying in the plane z = height.
    inline std::vector< index_t > facets_at_height( const SolidMesh< 3 >& solid,
                                                    double height )
    {
        solid.enable_facets();
        std::vector< index_t > facets;
        for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            bool in_plane = true;
            for ( const auto v : solid.facets().facet_vertices( f ) )
            {
                in_plane = in_plane && solid.point( v ).value( 2 ) == height;
            }
            if ( in_plane )
            {
                facets.push_back( f );
            }
        }
        return facets;
    }
} // namespace quarn::one_mesh_fixtures
