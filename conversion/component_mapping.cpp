/*
 * Reduces element mappings to component mappings by walking the components of a model and looking
 * up their elements in the output-to-input direction. One template does the lookup for a single
 * component type, a second applies it to corners, lines and surfaces of either model type, and the
 * public functions choose the model. The BRep variant with blocks then adds its own entry to that
 * shared result.
 */
#include <absl/container/flat_hash_set.h>
#include <conversion/component_mapping.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>

namespace quarn
{
    namespace
    {
        /// Maps each component to the sources of its first nb_elements(C)
        /// elements.
        template< typename Components, typename NbElements >
        GenericMapping< uuid > component_mapping(
          const Components& components,
          const GenericMapping< MeshElement >& elements,
          const NbElements& nb_elements )
        {
            GenericMapping< uuid > result;
            const auto& sources_of = elements.out2in_map();
            // Holds the sources already recorded for the current component; it is declared outside
            // the loop so that its storage can be reused.
            absl::flat_hash_set< uuid > sources;
            for ( const auto& component : components )
            {
                // Without this, a source split over two components would be recorded for the first
                // one alone.
                sources.clear();
                const auto nb = nb_elements( component );
                for ( index_t e = 0; e < nb; e++ )
                {
                    const auto found =
                      sources_of.find( MeshElement{ component.id(), e } );
                    // An element without source is skipped, and the later elements of the
                    // component are still looked up.
                    if ( found == sources_of.end() )
                    {
                        continue;
                    }
                    for ( const auto& source : found->second )
                    {
                        // The insertion succeeds for the first occurrence only: polygon 0 from A
                        // and polygon 1 from A and B give the pairs A, B.
                        if ( sources.insert( source.mesh_id ).second )
                        {
                            result.map( source.mesh_id, component.id() );
                        }
                    }
                }
            }
            return result;
        }

        template< typename Model >
        ModelGenericMapping corners_lines_surfaces_mapping(
          const Model& model,
          const GenericMapping< MeshElement >& corners,
          const GenericMapping< MeshElement >& lines,
          const GenericMapping< MeshElement >& surfaces )
        {
            // Taken from the model, so that the same body serves both BRep and Section.
            constexpr auto dimension = Model::dim;
            ModelGenericMapping result;
            result.set_mapping(
              Corner< dimension >::component_type_static(),
              component_mapping( model.corners(),
                                 corners,
                                 []( const Corner< dimension >& corner )
                                 { return corner.mesh().nb_vertices(); } ) );
            // Lines are counted by edges because their mapping is keyed by edge; an open line of 2
            // edges has 3 vertices, so a vertex count would look up an edge 2 that does not exist.
            result.set_mapping(
              Line< dimension >::component_type_static(),
              component_mapping( model.lines(),
                                 lines,
                                 []( const Line< dimension >& line )
                                 { return line.mesh().nb_edges(); } ) );
            result.set_mapping(
              Surface< dimension >::component_type_static(),
              component_mapping( model.surfaces(),
                                 surfaces,
                                 []( const Surface< dimension >& surface )
                                 { return surface.mesh().nb_polygons(); } ) );
            return result;
        }
    } // namespace

    ModelGenericMapping build_model_component_mapping(
      const BRep& model,
      const ModelMeshesElementMapping& elements )
    {
        return corners_lines_surfaces_mapping(
          model, elements.corners, elements.lines, elements.surfaces );
    }

    ModelGenericMapping build_model_component_mapping(
      const Section& model,
      const ModelMeshesElementMapping& elements )
    {
        return corners_lines_surfaces_mapping(
          model, elements.corners, elements.lines, elements.surfaces );
    }

    ModelGenericMapping build_brep_component_mapping(
      const BRep& model,
      const BRepMeshesElementMapping& elements )
    {
        auto result = corners_lines_surfaces_mapping(
          model, elements.corners, elements.lines, elements.surfaces );
        // The callback ignores the block and returns 1, so polyhedron 0 is looked up even when the
        // block mesh is empty.
        result.set_mapping( Block< 3 >::component_type_static(),
                            component_mapping( model.blocks(),
                                               elements.blocks,
                                               []( const Block< 3 >& )
                                               { return index_t{ 1 }; } ) );
        return result;
    }
} // namespace quarn
