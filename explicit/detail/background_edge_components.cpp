/*
 * Gathers the input edges lying on a background edge and the input polygons on the facets around
 * it, reaching those facets through the tetrahedra that share the edge.
 */
#include <absl/algorithm/container.h>
#include <absl/container/inlined_vector.h>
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
        // A facet holding the edge is the edge and a third vertex of a
        // tetrahedron around it; the tetrahedra on either side of a facet
        // give its third vertex twice, and each facet is looked up once.
        absl::InlinedVector< index_t, 16 > apexes;
        for ( const auto tetrahedron : solid.polyhedra_around_edge( vertices ) )
        {
            for ( const auto vertex : solid.polyhedron_vertices( tetrahedron ) )
            {
                // The list stays short, so a linear search is enough to drop repeats. Four
                // tetrahedra closed around an edge offer eight vertices besides its ends, but just
                // four distinct ones.
                if ( vertex != vertices[0] && vertex != vertices[1]
                     && absl::c_find( apexes, vertex ) == apexes.end() )
                {
                    apexes.push_back( vertex );
                }
            }
        }
        std::vector< index_t > incident;
        for ( const auto apex : apexes )
        {
            const std::array< index_t, 3 > facet_vertices{ vertices[0],
                                                           vertices[1], apex };
            // The call to value() relies on each apex coming from a tetrahedron that also holds
            // both edge vertices, so the three of them form one of its facets.
            const auto facet =
              solid.facets().facet_from_vertices( facet_vertices ).value();
            if ( !solid.component_facets( facet ).empty() )
            {
                incident.push_back( facet );
            }
        }
        // Ordering by facet index makes the result independent of the order in which the
        // tetrahedra were walked.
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
