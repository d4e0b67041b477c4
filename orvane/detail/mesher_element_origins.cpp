/*
 * Strips the element origin attribute from a model's meshes, at the level where each kind of
 * component holds its elements: vertices for corners, edges for lines and polygons for surfaces.
 */
#include <orvane/detail/mesher_element_origins.h>

#include <explicit/brep_explicit_modeler.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>

namespace quarn_orvane::detail
{
    void delete_mesher_element_origins( const quarn::BRep& model )
    {
        for ( const auto& corner : model.corners() )
        {
            // The model is const, yet its meshes' attributes do change: get_mesh() gives access to
            // managers that can still delete.
            corner.get_mesh().vertex_attribute_manager().delete_attribute(
              quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE );
        }
        for ( const auto& line : model.lines() )
        {
            line.get_mesh().edge_attribute_manager().delete_attribute(
              quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE );
        }
        for ( const auto& surface : model.surfaces() )
        {
            surface.get_mesh().polygon_attribute_manager().delete_attribute(
              quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE );
        }
    }
} // namespace quarn_orvane::detail
