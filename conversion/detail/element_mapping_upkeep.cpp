/*
 * Keeps the input-to-model element mappings in step with two kinds of mesh edit: the renumbering
 * done by a clean, and the split of a model edge. The split step adds images and removes none, so
 * a replaced element stays findable until the tables of a later clean, given to the other
 * function, erase or renumber it. Both go from a model element back to its inputs, and skip
 * elements that no input maps to.
 */
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <conversion/detail/element_mapping_upkeep.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>
#include <utility>

namespace quarn::detail
{
    void update_element_mapping_after_clean(
      GenericMapping< index_t, MeshElement >& mapping,
      const absl::flat_hash_map< uuid, std::vector< index_t > >& old2new )
    {
        std::vector< std::pair< index_t, MeshElement > > moved;
        for ( const auto& [component, table] : old2new )
        {
            moved.clear();
            for ( index_t old = 0; old < table.size(); old++ )
            {
                const auto new_index = table[old];
                if ( new_index == old )
                {
                    continue;
                }
                const MeshElement element{ component, old };
                if ( !mapping.has_mapping_output( element ) )
                {
                    continue;
                }
                // Copied: the mapping is edited below.
                const GenericMapping< index_t, MeshElement >::Inputs inputs =
                  mapping.out2in( element );
                mapping.erase_out( element );
                if ( new_index == NO_ID )
                {
                    continue;
                }
                for ( const auto input : inputs )
                {
                    moved.emplace_back(
                      input, MeshElement{ component, new_index } );
                }
            }
            // Written back after the whole table is read. With the table {1, 0}, mapping old 0 to
            // 1 at once would let the visit of old 1 pick up the inputs of 0 as well and send them
            // back to 0.
            for ( const auto& [input, element] : moved )
            {
                mapping.map( input, element );
            }
        }
    }

    template< typename Model, typename SplitInfo >
    void record_model_edge_split( const Model& model,
                                  IndexToModelMeshElementsMapping& mappings,
                                  const SplitInfo& info,
                                  index_t input_edge )
    {
        for ( const auto& [surface, records] : info.surfaces )
        {
            for ( const auto& record : records )
            {
                for ( const auto* side :
                      { &record.start_side, &record.end_side } )
                {
                    for ( const auto& pair : side->polygons )
                    {
                        const MeshElement old{ surface, pair.old_element };
                        if ( !mappings.surfaces.has_mapping_output( old ) )
                        {
                            continue;
                        }
                        // A copy, so that the map call below may grow the storage behind the list.
                        // The lookup above guarantees that there is a first input.
                        const auto polygon =
                          mappings.surfaces.out2in( old ).front();
                        mappings.surfaces.map(
                          polygon, { surface, pair.new_element } );
                    }
                }
            }
        }
        // Placed after the surface loop: an edge without line images still has its polygons
        // updated.
        if ( !mappings.lines.has_mapping_input( input_edge ) )
        {
            return;
        }
        for ( const auto& [line, vertices] : info.lines )
        {
            const auto& mesh = model.line( line ).mesh();
            for ( const auto vertex : vertices )
            {
                // The edges are read from the current line mesh, so the split must already be
                // applied to the model when this runs.
                for ( const auto& around : mesh.edges_around_vertex( vertex ) )
                {
                    mappings.lines.map( input_edge, { line, around.edge_id } );
                }
            }
        }
    }

    // The template body is visible in this file alone; another model kind needs its own
    // instantiation here to link.
    template void record_model_edge_split(
      const BRep&,
      IndexToModelMeshElementsMapping&,
      const BRepGeometricModifier::BRepSplitPolygonEdgeInfo&,
      index_t );
    template void record_model_edge_split(
      const Section&,
      IndexToModelMeshElementsMapping&,
      const SectionGeometricModifier::SectionSplitPolygonEdgeInfo&,
      index_t );
} // namespace quarn::detail
