/*
 * Works through each insertion in two passes: the first labels every vertex with the index of the
 * isovalue it equals, the second walks the tetrahedra and keeps the facets whose three vertices
 * carry the same label. One label array serves all insertions and is rewritten in full for each.
 * Insertions are never compared with each other, which is why a facet can come back once for each.
 */
#include <array>
#include <explicit/detail/isovalue_block_facets.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/core/tetrahedral_solid.h>

namespace quarn::detail
{
    std::vector< PolyhedronFacet > isovalue_block_facets(
      const TetrahedralSolid< 3 >& mesh,
      absl::Span< const IsovalueInsertion > insertions )
    {
        std::vector< PolyhedronFacet > facets;
        // Per vertex, the first isovalue its value equals (NO_ID for none):
        // a facet lies on an isovalue when its three vertices share one.
        std::vector< index_t > levels( mesh.nb_vertices() );
        for ( const auto& insertion : insertions )
        {
            const auto attribute =
              mesh.vertex_attribute_manager().find_attribute< double >(
                insertion.attribute_name );
            const auto& isovalues = insertion.isovalues;
            for ( index_t v = 0; v < levels.size(); v++ )
            {
                const auto value = attribute->value( v );
                // Reset even when nothing matches below, since the array still holds the previous
                // insertion's labels.
                levels[v] = NO_ID;
                for ( index_t i = 0; i < isovalues.size(); i++ )
                {
                    if ( value == isovalues[i] )
                    {
                        levels[v] = i;
                        // The first match wins, so a repeated isovalue does no harm: with { 2, 2 }
                        // every vertex at 2 gets label 0.
                        break;
                    }
                }
            }
            for ( index_t t = 0; t < mesh.nb_polyhedra(); t++ )
            {
                std::array< index_t, 4 > level;
                for ( const local_index_t v : { 0, 1, 2, 3 } )
                {
                    level[v] = levels[mesh.polyhedron_vertex( { t, v } )];
                }
                // Local facet f is opposite local vertex f.
                for ( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    // The label of the facet's first vertex, the others being compared with it.
                    // With labels { 0, 1, 1, 1 }, facet 0 starts from 1 and is kept, while facet 1
                    // starts from 0 and fails at vertex 2.
                    const auto first = level[f == 0 ? 1 : 0];
                    bool on_isovalue{ first != NO_ID };
                    for ( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        on_isovalue = on_isovalue &&
                                      ( v == f || level[v] == first );
                    }
                    if ( !on_isovalue )
                    {
                        continue;
                    }
                    const auto adjacent = mesh.polyhedron_adjacent( { t, f } );
                    // A facet between tetrahedra 3 and 7 is kept at 3 and skipped at 7. This
                    // relies on the mesh's adjacencies: a facet without one is taken for a border.
                    if ( adjacent && adjacent.value() < t )
                    {
                        continue;
                    }
                    facets.push_back( { t, f } );
                }
            }
        }
        return facets;
    }
} // namespace quarn::detail
