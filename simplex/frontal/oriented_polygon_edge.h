#pragma once

#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace quarn::internal
{
    /// A polygon edge walked in one direction: from its first vertex to its
    /// second when `forward`, the other way otherwise. The tail is the vertex
    /// the walk comes from, the head the vertex it goes to.
    struct OrientedPolygonEdge
    {
        OrientedPolygonEdge() = default;
        OrientedPolygonEdge( const PolygonEdge& polygon_edge, bool is_forward )
          : edge( polygon_edge )
          , start( polygon_edge )
          , forward( is_forward )
        {
        }

        template< index_t dimension >
        index_t head( const SurfaceMesh< dimension >& surface ) const
        {
            return surface.polygon_edge_vertex( edge, forward ? 1 : 0 );
        }

        template< index_t dimension >
        index_t tail( const SurfaceMesh< dimension >& surface ) const
        {
            return surface.polygon_edge_vertex( edge, forward ? 0 : 1 );
        }

        friend bool operator==( const OrientedPolygonEdge&,
                                const OrientedPolygonEdge& ) = default;

        PolygonEdge edge{};
        /// The corner at which `edge` begins.
        PolygonVertex start{};
        bool forward{ true };
    };
} // namespace quarn::internal
