/*
 * Finds the corners that touch a surface away from its mesh border and relates them to it. Each
 * mesh vertex leads through its unique vertex to the corners there, so the unique vertices and the
 * polygon adjacencies of the surface must be set before the call.
 */
#include <conversion/detail/surface_internal_corners.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section_builder.h>

namespace quarn::detail
{
    template< typename Model >
    void add_internal_corners(
      const Model& model,
      ModelBuilderOf< Model >& builder,
      const Surface< model_dimension< Model > >& surface )
    {
        const auto& mesh = surface.mesh();
        const auto component = surface.component_id();
        const auto& corner_type =
          Corner< model_dimension< Model > >::component_type_static();
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto unique = model.unique_vertex( { component, v } );
            // NO_ID is tested first, so that it never reaches the lookup by unique vertex. The
            // border test comes last, after the vertices without a corner are gone.
            if ( unique == NO_ID ||
                 !model.has_component_mesh_vertices( unique, corner_type ) ||
                 mesh.is_vertex_on_border( v ) )
            {
                continue;
            }
            for ( const auto& corner :
                  model.component_mesh_vertices( unique, corner_type ) )
            {
                builder.add_corner_surface_internal_relationship(
                  model.corner( corner.component_id.id() ), surface );
            }
        }
    }

    template void add_internal_corners( const BRep&,
                                        BRepBuilder&,
                                        const Surface< 3 >& );
    template void add_internal_corners( const Section&,
                                        SectionBuilder&,
                                        const Surface< 2 >& );
} // namespace quarn::detail
