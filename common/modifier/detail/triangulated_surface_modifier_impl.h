#pragma once

// Private state of TriangulatedSurfaceModifier, shared by the files that
// implement its edits.

#include <common/modifier/detail/vertex_use_counts.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/geometry/barycentric.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/surface_edges_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <string_view>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurfaceModifier< dimension >::Impl
    {
    public:
        using Modifier = TriangulatedSurfaceModifier< dimension >;

        Impl( const TriangulatedSurface< dimension >& surface,
              TriangulatedSurfaceBuilder< dimension >& builder );
        ~Impl();

        Impl( const Impl& ) = delete;
        Impl& operator=( const Impl& ) = delete;

        /// Keeps the activity attributes on the surface when this state is
        /// dropped in favour of another state sharing them.
        void release_shared_attributes( const Impl& kept );

        const TriangulatedSurface< dimension >& surface() const
        {
            return surface_;
        }

        TriangulatedSurfaceBuilder< dimension >& builder() const
        {
            return builder_;
        }

        bool is_triangle_active( index_t triangle ) const
        {
            return triangle_active_->value( triangle );
        }

        bool is_edge_active( const PolygonEdge& edge ) const
        {
            return is_triangle_active( edge.polygon_id );
        }

        bool is_edge_active( index_t edge )
        {
            ensure_edge_active_attribute();
            return edge_active_->value( edge );
        }

        /// Refusals of the public edits (KernovaException "[<operation>] ...").
        void check_triangle( std::string_view operation,
                             index_t triangle ) const;
        void check_polygon_edge( std::string_view operation,
                                 const PolygonEdge& edge ) const;
        void check_edge( std::string_view operation, index_t edge );
        void check_vertex( std::string_view operation, index_t vertex ) const;
        /// The triangles around each end of the edge, refusing an end that
        /// active triangles outside its around-vertex walk also use (a
        /// pinched vertex): the collapse would leave them on it.
        std::array< PolygonsAroundVertex, 2 > collapse_edge_ends(
          std::string_view operation,
          const std::array< index_t, 2 >& edge_vertices );

        /// Whether collapse_edge_ends would refuse the edge; changes nothing.
        bool is_collapse_edge_end_pinched(
          const std::array< index_t, 2 >& edge_vertices );

        /// Flags the triangle inactive and resets the polygon links of its
        /// vertices.
        void tag_triangle_inactive( index_t triangle );

        void tag_edge_inactive( index_t edge );
        void tag_edge_inactive( const PolygonEdge& edge );
        void ensure_edge_active_attribute();
        void compute_edge_statuses();

        void interpolate_vertex_attribute_from_triangle( index_t triangle,
                                                         index_t vertex );
        void interpolate_vertex_attribute_from_edge( index_t first,
                                                     index_t second,
                                                     index_t vertex );
        void interpolate_vertex_attribute_from_edge( const PolygonEdge& edge,
                                                     index_t vertex );

        /// Copies the assignable polygon attributes of each old triangle
        /// onto its new one, for each list of mappings in turn.
        template< typename... Mappings >
        void copy_polygon_attributes( const Mappings&... polygons )
        {
            auto& manager = surface_.polygon_attribute_manager();
            if ( !manager.has_assignable_attributes() )
            {
                return;
            }
            const auto copy = [&manager]( const auto& mappings )
            {
                for ( const auto& mapping : mappings )
                {
                    manager.assign_attribute_value( mapping.old_element,
                                                    mapping.new_element );
                }
            };
            ( copy( polygons ), ... );
        }

        /// Makes each polygon edge adjacent to the other one's triangle.
        void set_adjacent( const PolygonEdge& first, const PolygonEdge& second )
        {
            builder_.set_polygon_adjacent( first, second.polygon_id );
            builder_.set_polygon_adjacent( second, first.polygon_id );
        }

        SplitTriangleInfo split_triangle( index_t triangle,
                                          const Point< dimension >& point );
        SplitPolygonEdgeInfo split_edge( const PolygonEdge& edge,
                                         const Point< dimension >& point );
        CollapsePolygonEdgeInfo collapse_edge(
          Modifier& modifier,
          const PolygonEdge& edge,
          const Point< dimension >& point );
        CollapseEdgeInfo collapse_edge( Modifier& modifier,
                                        index_t edge,
                                        const Point< dimension >& point );
        SwapEdgeInfo swap_edge( const PolygonEdge& edge );
        void move_point( index_t vertex, const Point< dimension >& point );

        std::vector< index_t > clean_triangles();
        std::vector< index_t > clean_vertices();
        std::vector< index_t > clean_edges();

    private:
        class DoSplitEdge;
        class DoCollapseEdge;
        class DoSwapEdge;

        /// The surface's triangles as VertexUseCounts reads them.
        struct TriangleUses
        {
            const Impl& impl;

            index_t nb_vertices() const { return impl.surface_.nb_vertices(); }
            index_t nb_elements() const { return impl.surface_.nb_polygons(); }
            local_index_t nb_element_vertices( index_t /*unused*/ ) const
            {
                return 3;
            }
            index_t element_vertex( index_t triangle,
                                    local_index_t vertex ) const
            {
                return impl.surface_.polygon_vertex( { triangle, vertex } );
            }
            bool is_active( index_t triangle ) const
            {
                return impl.is_triangle_active( triangle );
            }
        };

    private:
        const TriangulatedSurface< dimension >& surface_;
        TriangulatedSurfaceBuilder< dimension >& builder_;
        std::shared_ptr< VariableAttribute< bool > > triangle_active_;
        std::shared_ptr< VariableAttribute< bool > > edge_active_;
        detail::VertexUseCounts vertex_uses_;
    };
} // namespace quarn
