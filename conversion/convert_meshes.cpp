/*
 * Builds a BRep or a Section from loose meshes, and a Section from one surface split by a polygon
 * attribute. The two mesh conversions share one template, which hands the work to a builder and
 * returns the model with its mappings. The attribute conversion first opens the adjacencies where
 * the value changes, then converts the surface as a lone input: the cuts must come first, since
 * surfaces are grouped by the adjacencies found.
 */
#include <conversion/convert_meshes.h>
#include <conversion/from_meshes_builder.h>
#include <kernova/async/parallel_for.h>
#include <kernova/async/task.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace quarn
{
    namespace
    {
        template< typename Model >
        ModelFromMeshes< Model > convert_meshes(
          PointSetInputs< Model::dim > points,
          CurveInputs< Model::dim > curves,
          SurfaceInputs< Model::dim > surfaces )
        {
            // The builder writes straight into the model of the returned struct, so the result has
            // to exist before the builder.
            ModelFromMeshes< Model > result;
            detail::FromMeshesBuilder< Model > builder{
                result.model, points, curves, surfaces
            };
            // Chosen at compile time: a Section has no blocks, so only the BRep takes the path
            // that builds them.
            if constexpr ( std::is_same_v< Model, BRep > )
            {
                result.mappings = builder.build_brep_with_blocks();
            }
            else
            {
                result.mappings = builder.build_section();
            }
            return result;
        }
    } // namespace

    ModelFromMeshes< BRep > convert_meshes_into_brep(
      PointSetInputs< 3 > points,
      CurveInputs< 3 > curves,
      SurfaceInputs< 3 > surfaces )
    {
        return convert_meshes< BRep >( points, curves, surfaces );
    }

    ModelFromMeshes< Section > convert_meshes_into_section(
      PointSetInputs< 2 > points,
      CurveInputs< 2 > curves,
      SurfaceInputs< 2 > surfaces )
    {
        return convert_meshes< Section >( points, curves, surfaces );
    }

    SectionFromAttribute convert_surface_into_section_from_attribute(
      SurfaceMesh< 2 >& surface,
      std::string_view attribute_name )
    {
        Logger::trace( "Converting Surface into Section from attribute" );
        const auto attribute =
          surface.polygon_attribute_manager().find_attribute_base(
            attribute_name );
        // Refused before the first cut, so a wrong name leaves the caller's surface unchanged.
        if ( !attribute )
        {
            throw KernovaException( "[convert_surface_into_section_from_"
                                    "attribute] Attribute not found." );
        }
        auto builder = SurfaceMeshBuilder< 2 >::create( surface );
        const auto nb = surface.nb_polygons();
        // Each task reads and cuts the adjacencies of its own polygons only.
        async::parallel_for(
          0,
          nb,
          async::default_grain( nb ),
          [&]( index_t polygon )
          {
              const auto value = attribute->generic_value( polygon );
              for ( local_index_t e = 0;
                    e < surface.nb_polygon_edges( polygon );
                    e++ )
              {
                  const auto adjacent =
                    surface.polygon_adjacent( { polygon, e } );
                  // The test gives the same answer from both sides, so each of two neighbours
                  // opens its own side of the edge. With values 0 and 1, polygon 3 cuts towards 4
                  // and polygon 4 cuts towards 3.
                  if ( adjacent &&
                       !( attribute->generic_value( *adjacent ) == value ) )
                  {
                      builder->unset_polygon_adjacent( { polygon, e } );
                  }
              }
          } );
        const std::array< std::reference_wrapper< const SurfaceMesh< 2 > >, 1 >
          surfaces{ surface };
        auto converted = convert_meshes_into_section( {}, {}, surfaces );
        // The component mapping is left out: there is a single input surface, so it would add no
        // distinction.
        return { std::move( converted.mappings.mesh_elements_mapping ),
                 std::move( converted.mappings.mesh_vertices_mapping ),
                 std::move( converted.model ) };
    }
} // namespace quarn
