#pragma once

#include <common/metric/metric.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <optional>

namespace quarn::internal::detail
{
    /// Two lines leaving a corner at less than 35 degrees (cosine above
    /// this) within a surface they both bound make a narrow corner of it:
    /// the strip of triangles between them keeps wider angles when their
    /// first edges are longer than the metric (at an 18 degree corner, 16.6
    /// degrees with first edges of 1 metric, about 20 with 1.25).
    inline constexpr double NARROW_CORNER_COSINE = 0.8191520442889918;
    inline constexpr double NARROW_CORNER_FACTOR = 1.25;

    /// The unit direction in which the line leaves the vertex of the edge
    /// vertex, towards the first line vertex at least `reach` away (else
    /// the last one met); empty when that vertex is the same point.
    template< index_t dimension >
    inline std::optional< Vector< dimension > > narrow_corner_leaving(
      const EdgedCurve< dimension >& mesh,
      EdgeVertex edge_vertex,
      double reach )
    {
        const auto& origin = mesh.point( mesh.edge_vertex( edge_vertex ) );
        const Point< dimension >* point{ &origin };
        for ( index_t step = 0; step < mesh.nb_edges(); step++ )
        {
            const EdgeVertex far{ edge_vertex.edge_id,
                                  static_cast< local_index_t >(
                                    1 - edge_vertex.vertex_id ) };
            const auto vertex = mesh.edge_vertex( far );
            point = &mesh.point( vertex );
            const auto& around = mesh.edges_around_vertex( vertex );
            if ( point_point_distance( origin, *point ) >= reach
                 || around.size() != 2 )
            {
                break;
            }
            edge_vertex = around[0] != far ? around[0] : around[1];
        }
        const Vector< dimension > leaving{ origin, *point };
        const auto length = leaving.length();
        if ( !( length > 0 ) )
        {
            return std::nullopt;
        }
        return leaving / length;
    }

    /// The first edge of the line at that extremity over the metric: more
    /// than 1 at a narrow corner of a surface the line bounds.
    template< typename Model >
    double narrow_corner_factor( const Model& model,
      const Line< Model::dim >& line,
      const EdgeVertex& extremity,
      const Metric< Model::dim >& metric )
    {
        constexpr auto dimension = Model::dim;
        const auto& mesh = line.get_mesh();
        const auto vertex = mesh.edge_vertex( extremity );
        const auto unique_vertex =
          model.unique_vertex( { line.component_id(), vertex } );
        if ( unique_vertex == NO_ID
             || !model.has_component_mesh_vertices( unique_vertex,
               Corner< dimension >::component_type_static() ) )
        {
            return 1;
        }
        const auto reach = 0.5 * metric.metric( mesh.point( vertex ) );
        const auto leaving = narrow_corner_leaving( mesh, extremity, reach );
        if ( !leaving )
        {
            return 1;
        }
        for ( const auto& copy : model.component_mesh_vertices( unique_vertex,
                Line< dimension >::component_type_static() ) )
        {
            const auto& other = model.line( copy.component_id.id() );
            bool shared{ false };
            for ( const auto& surface : model.incidences( line ) )
            {
                if ( model.is_boundary( other.id(), surface.id() ) )
                {
                    shared = true;
                    break;
                }
            }
            if ( !shared )
            {
                continue;
            }
            for ( const auto& other_extremity :
                  other.get_mesh().edges_around_vertex( copy.vertex ) )
            {
                if ( other.id() == line.id() && other_extremity == extremity )
                {
                    continue;
                }
                const auto other_leaving = narrow_corner_leaving(
                  other.get_mesh(), other_extremity, reach );
                if ( other_leaving
                     && leaving->dot( *other_leaving )
                          > NARROW_CORNER_COSINE )
                {
                    return NARROW_CORNER_FACTOR;
                }
            }
        }
        return 1;
    }
} // namespace quarn::internal::detail
