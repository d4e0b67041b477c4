/*
 * Turns single meshes into models from lists of element indices. The two converters create an
 * empty model, let a builder fill it from the mesh and the lists, and move the model out together
 * with the builder's mappings. A separate helper derives a list of solid facets from a polyhedron
 * attribute, in the form the solid converter takes as its surface facets.
 */
#include <conversion/brep_from_solid_elements_builder.h>
#include <conversion/convert_mesh_elements.h>
#include <conversion/section_from_surface_elements_builder.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <utility>

namespace quarn
{
    BRepFromSolidElements convert_solid_elements_into_brep(
      SolidMesh< 3 >& solid,
      absl::Span< const index_t > corner_vertices,
      absl::Span< const index_t > line_edges,
      absl::Span< const index_t > surface_facets )
    {
        // The builder fills this local model through a reference, so the model is moved out only
        // after the build has returned.
        BRep brep;
        detail::BRepFromSolidElementsBuilder builder{
            brep, solid, corner_vertices, line_edges, surface_facets
        };
        auto mappings = builder.build_brep_with_block_mesh();
        return { std::move( mappings.mesh_elements ),
                 std::move( mappings.blocks ),
                 std::move( mappings.vertices ),
                 std::move( brep ) };
    }

    SectionFromSurfaceElements convert_surface_elements_into_section(
      SurfaceMesh< 2 >& surface,
      absl::Span< const index_t > corner_vertices,
      absl::Span< const index_t > line_edges )
    {
        Section section;
        detail::SectionFromSurfaceElementsBuilder builder{
            section, surface, corner_vertices, line_edges
        };
        auto mappings = builder.build_section_with_surface_mesh();
        return { std::move( mappings.mesh_elements ),
                 std::move( mappings.vertices ),
                 std::move( section ) };
    }

    std::vector< index_t > surface_facets_from_attribute(
      SolidMesh< 3 >& solid, std::string_view attribute_name )
    {
        const auto attribute =
          solid.polyhedron_attribute_manager().find_attribute_base(
            attribute_name );
        // Checked before the facets are enabled, so a wrong name leaves the solid as it was.
        if ( !attribute )
        {
            throw KernovaException(
              "[surface_facets_from_attribute] Attribute not found" );
        }
        solid.enable_facets();
        std::vector< index_t > facets;
        for ( index_t p = 0; p < solid.nb_polyhedra(); p++ )
        {
            const auto value = attribute->generic_value( p );
            for ( local_index_t f = 0; f < solid.nb_polyhedron_facets( p ); f++ )
            {
                const auto adjacent = solid.polyhedron_adjacent( { p, f } );
                // An inner facet is met from both its polyhedra; only the lower one records it.
                // Between polyhedra 2 and 5 it is taken at p = 2 and skipped at p = 5. Border
                // facets have no neighbour.
                if ( !adjacent || p >= *adjacent )
                {
                    continue;
                }
                if ( value == attribute->generic_value( *adjacent ) )
                {
                    continue;
                }
                // The facet index is looked up by vertices, which needs the facets enabled above.
                facets.push_back(
                  solid.facets()
                    .facet_from_vertices(
                      solid.polyhedron_facet_vertices( { p, f } ) )
                    .value() );
            }
        }
        return facets;
    }
} // namespace quarn
