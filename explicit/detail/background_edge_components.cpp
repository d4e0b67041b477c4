#include <algorithm>
#include <background/solid/background_solid.h>
#include <explicit/detail/background_edge_components.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>

namespace quarn::detail
{
    std::optional< BackgroundEdgeComponents > background_edge_components(
      const internal::BackgroundSolid& solid,
      const std::array< index_t, 2 >& vertices )
    {
        const auto edge = solid.edges().edge_from_vertices( vertices );
        if ( !edge )
        {
            return std::nullopt;
        }
        BackgroundEdgeComponents result;
        result.edges = solid.component_edges( *edge );
        std::vector< index_t > incident;
        for ( const auto tetrahedron : solid.polyhedra_around_edge( vertices ) )
        {
            for ( local_index_t f = 0; f < 4; f++ )
            {
                const auto facet_vertices =
                  solid.polyhedron_facet_vertices( { tetrahedron, f } );
                const auto holds = [&facet_vertices]( index_t vertex ) {
                    return std::find( facet_vertices.begin(),
                                      facet_vertices.end(),
                                      vertex ) != facet_vertices.end();
                };
                if ( !holds( vertices[0] ) || !holds( vertices[1] ) )
                {
                    continue;
                }
                const auto facet =
                  solid.facets().facet_from_vertices( facet_vertices ).value();
                if ( !solid.component_facets( facet ).empty() )
                {
                    incident.push_back( facet );
                }
            }
        }
        std::sort( incident.begin(), incident.end() );
        incident.erase(
          std::unique( incident.begin(), incident.end() ), incident.end() );
        result.incident_facets.reserve( incident.size() );
        for ( const auto facet : incident )
        {
            result.incident_facets.push_back( solid.component_facets( facet ) );
        }
        return result;
    }
} // namespace quarn::detail
