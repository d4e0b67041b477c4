#include <common/modifier/section_geometric_modifier.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/section_builder.h>

namespace quarn
{
    class SectionGeometricModifier::Impl
      : public internal::ModelGeometricModifier< Section >
    {
    public:
        using internal::ModelGeometricModifier<
          Section >::ModelGeometricModifier;

        SectionSplitPolygonEdgeInfo split_edges(
          const SectionComponentMeshEdges& edges,
          const Point< 2 >& point )
        {
            SectionSplitPolygonEdgeInfo info;
            info.new_unique_vertex = builder().create_unique_vertex();
            split_line_edges(
              edges.line_edges, point, info.new_unique_vertex, info.lines );
            split_surface_edges( edges.surface_edges,
                                 point,
                                 info.new_unique_vertex,
                                 info.surfaces );
            return info;
        }
    };

    SectionGeometricModifier::SectionGeometricModifier(
      const Section& model,
      SectionBuilder& builder )
      : impl_( std::make_unique< Impl >( model, builder ) )
    {
    }

    SectionGeometricModifier::SectionGeometricModifier(
      SectionGeometricModifier&& ) noexcept = default;
    SectionGeometricModifier::~SectionGeometricModifier() = default;

    const Section& SectionGeometricModifier::model() const
    {
        return impl_->model();
    }

    EdgedCurveModifier< 2 >& SectionGeometricModifier::line_modifier(
      const Line< 2 >& line )
    {
        return impl_->line_modifier( line );
    }

    TriangulatedSurfaceModifier< 2 >&
    SectionGeometricModifier::surface_modifier( const Surface< 2 >& surface )
    {
        return impl_->surface_modifier( surface );
    }

    bool SectionGeometricModifier::is_edge_active( const Line< 2 >& line,
                                                   index_t edge ) const
    {
        return impl_->line_modifier( line ).is_edge_active( edge );
    }

    bool SectionGeometricModifier::is_edge_active( const Surface< 2 >& surface,
                                                   index_t edge ) const
    {
        return impl_->surface_modifier( surface ).is_edge_active( edge );
    }

    bool SectionGeometricModifier::is_triangle_active(
      const Surface< 2 >& surface,
      index_t triangle ) const
    {
        return impl_->surface_modifier( surface ).is_triangle_active(
          triangle );
    }

    index_t SectionGeometricModifier::updated_vertex( const Line< 2 >& line,
                                                      index_t vertex ) const
    {
        return impl_->line_modifier( line ).updated_vertex( vertex );
    }

    index_t SectionGeometricModifier::updated_vertex(
      const Surface< 2 >& surface,
      index_t vertex ) const
    {
        return impl_->surface_modifier( surface ).updated_vertex( vertex );
    }

    index_t SectionGeometricModifier::updated_unique_vertex(
      index_t unique_vertex ) const
    {
        return VerticesModifier::updated_vertex( unique_vertex );
    }

    void SectionGeometricModifier::move_point( index_t unique_vertex,
                                               const Point< 2 >& point )
    {
        impl_->move_point( unique_vertex, point );
    }

    void SectionGeometricModifier::translate_point(
      index_t unique_vertex,
      const Vector< 2 >& translation )
    {
        impl_->translate_point( unique_vertex, translation );
    }

    void SectionGeometricModifier::rescale_point( index_t unique_vertex,
                                                  double factor )
    {
        impl_->rescale_point( unique_vertex, factor );
    }

    void SectionGeometricModifier::rescale_point(
      index_t unique_vertex,
      const std::array< double, 2 >& factors )
    {
        impl_->rescale_point( unique_vertex, factors );
    }

    SectionGeometricModifier::SectionSplitTriangleInfo
    SectionGeometricModifier::split_triangle( const Surface< 2 >& surface,
                                              index_t triangle,
                                              const Point< 2 >& point )
    {
        SectionSplitTriangleInfo info;
        info.new_unique_vertex = impl_->builder().create_unique_vertex();
        impl_->split_surface_triangles( { { surface.id(), { triangle } } },
                                        point,
                                        info.new_unique_vertex,
                                        info.surfaces );
        return info;
    }

    SectionGeometricModifier::SectionSplitPolygonEdgeInfo
    SectionGeometricModifier::split_edge( const Surface< 2 >& surface,
                                          const PolygonEdge& edge,
                                          const Point< 2 >& point )
    {
        auto edges = component_mesh_edges( impl_->model(), surface, edge );
        impl_->narrow_surface_edges( edges.surface_edges, surface, edge );
        return impl_->split_edges( edges, point );
    }

    SectionGeometricModifier::SectionSplitPolygonEdgeInfo
    SectionGeometricModifier::split_edge( const Line< 2 >& line,
                                          index_t edge,
                                          const Point< 2 >& point )
    {
        auto edges = component_mesh_edges( impl_->model(), line, edge );
        if ( Impl::narrow_line_edges( edges.line_edges, line ) &&
             !edges.surface_edges.empty() )
        {
            Logger::log_warn(
              "[SectionGeometricModifier::split_edge] Invalid split edge on "
              "section non manifold line edge. Operation will probably "
              "remove mesh conformity." );
        }
        return impl_->split_edges( edges, point );
    }

    SectionGeometricModifier::SectionCollapsePolygonEdgeInfo
    SectionGeometricModifier::collapse_edge( const Surface< 2 >& surface,
                                             const PolygonEdge& edge,
                                             const Point< 2 >& point )
    {
        SectionCollapsePolygonEdgeInfo info;
        const auto edges =
          component_mesh_edges( impl_->model(), surface, edge );
        impl_->collapse_edges( edges.unique_vertices,
                               edges.line_edges,
                               edges.surface_edges,
                               nullptr,
                               point,
                               *this,
                               info,
                               nullptr );
        return info;
    }

    SectionGeometricModifier::SectionCollapsePolygonEdgeInfo
    SectionGeometricModifier::collapse_edge( const Line< 2 >& line,
                                             index_t edge,
                                             const Point< 2 >& point )
    {
        SectionCollapsePolygonEdgeInfo info;
        const auto edges = component_mesh_edges( impl_->model(), line, edge );
        impl_->collapse_edges( edges.unique_vertices,
                               edges.line_edges,
                               edges.surface_edges,
                               nullptr,
                               point,
                               *this,
                               info,
                               nullptr );
        return info;
    }

    ComponentRecords< TriangulatedSurfaceModifier< 2 >::SwapEdgeInfo >
    SectionGeometricModifier::swap_edge( const Surface< 2 >& surface,
                                         const PolygonEdge& edge )
    {
        ComponentRecords< TriangulatedSurfaceModifier< 2 >::SwapEdgeInfo >
          records;
        impl_->swap_surface_edges( surface, { edge }, records );
        return records;
    }

    ComponentMapping SectionGeometricModifier::clean_edges_lines()
    {
        return impl_->clean_edges_lines();
    }

    ComponentMapping SectionGeometricModifier::clean_triangles_surfaces()
    {
        return impl_->clean_triangles_surfaces();
    }

    SectionGeometricModifier::SectionCleanElementsMappings
    SectionGeometricModifier::clean_elements()
    {
        SectionCleanElementsMappings mappings;
        mappings.lines = clean_edges_lines();
        mappings.surfaces = clean_triangles_surfaces();
        return mappings;
    }

    ComponentMapping SectionGeometricModifier::clean_vertices_lines()
    {
        return impl_->clean_vertices_lines();
    }

    ComponentMapping SectionGeometricModifier::clean_vertices_surfaces()
    {
        return impl_->clean_vertices_surfaces();
    }

    std::vector< index_t > SectionGeometricModifier::clean_unique_vertices()
    {
        return impl_->clean_unique_vertices();
    }

    SectionGeometricModifier::SectionCleanVerticesMappings
    SectionGeometricModifier::clean_vertices()
    {
        SectionCleanVerticesMappings mappings;
        mappings.lines = clean_vertices_lines();
        mappings.surfaces = clean_vertices_surfaces();
        mappings.unique_vertices = clean_unique_vertices();
        return mappings;
    }

    SectionGeometricModifier::SectionCleanMappings
    SectionGeometricModifier::clean()
    {
        SectionCleanMappings mappings;
        mappings.elements = clean_elements();
        mappings.vertices = clean_vertices();
        return mappings;
    }
} // namespace quarn
