/*
 * Turns the triangles of one model surface into triples of merged vertex indices, going from mesh
 * vertex to the model's unique vertex and from there to a position in points_. The map lives as
 * long as the object, so surfaces added by later calls reuse the vertices they share with earlier
 * ones.
 */
#include <common/metric/detail/merged_surface.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>

namespace quarn::detail
{
    void MergedSurface::add_surface( const BRep& model,
                                     const Surface< 3 >& surface )
    {
        const auto& mesh =
          dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() );
        const auto component = surface.component_id();
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            std::array< index_t, 3 > triangle{};
            for ( local_index_t v = 0; v < 3; v++ )
            {
                const auto vertex = mesh.polygon_vertex( { t, v } );
                const auto unique =
                  model.unique_vertex( { component, vertex } );
                if ( unique == NO_ID )
                {
                    throw KernovaException( "[MergedSurface] Vertex ",
                                            vertex,
                                            " of Surface ",
                                            surface.id(),
                                            " has no unique vertex" );
                }
                // The candidate index is the current number of points, which is the slot push_back
                // fills next: with 5 points stored, a new unique vertex gets index 5, while a
                // known one keeps its earlier index.
                const auto [entry, inserted] = unique_to_vertex_.try_emplace(
                  unique, static_cast< index_t >( points_.size() ) );
                if ( inserted )
                {
                    points_.push_back( mesh.point( vertex ) );
                }
                triangle[v] = entry->second;
            }
            triangles_.push_back( triangle );
        }
    }
} // namespace quarn::detail
