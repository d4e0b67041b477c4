/*
 * Edits the meshes of a Section so that lines and surfaces sharing an edge or vertex change
 * together. A public method checks its arguments, collects the copies of the edited edge in the
 * components, and passes them to Impl, whose base class does the mesh work and fills one record
 * per component. The clean methods are a second phase: they compact the meshes after editing and
 * return mappings from old to new numbering.
 */
#include <common/modifier/detail/edit_checks.h>
#include <common/modifier/section_geometric_modifier.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/section_builder.h>

namespace quarn
{
    // Adds just the sequences that need Section types; the per-component steps are inherited from
    // the template base.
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
            // Created before any mesh is touched, because the new point in each line and surface
            // is attached to this one vertex, which is what keeps the components joined there.
            info.new_unique_vertex = builder().create_unique_vertex();
            split_line_edges(
              edges.line_edges, point, info.new_unique_vertex, info.lines );
            // The line edges are passed again, so that the surface step knows which of the split
            // edges lie on a line.
            split_surface_edges( edges.line_edges,
                                 edges.surface_edges,
                                 point,
                                 info.new_unique_vertex,
                                 info.surfaces );
            return info;
        }

        // unique_map is the public modifier itself, which the collapse_edge methods pass as *this.
        SectionCollapsePolygonEdgeInfo collapse(
          const SectionComponentMeshEdges& edges,
          const Point< 2 >& point,
          VerticesModifier& unique_map )
        {
            SectionCollapsePolygonEdgeInfo info;
            collapse_edges( edges.unique_vertices,
                            edges.line_edges,
                            edges.surface_edges,
                            nullptr,
                            point,
                            unique_map,
                            info,
                            nullptr );
            return info;
        }
    };

    // The model is given for reading and the builder for writing, so the builder must be one made
    // for this same model.
    SectionGeometricModifier::SectionGeometricModifier(
      const Section& model,
      SectionBuilder& builder )
      : ModelGeometricModifierFront(
          std::make_unique< Impl >( model, builder ) )
    {
    }

    // Defaulted here and not in the header because Impl is a complete type only in this file.
    SectionGeometricModifier::SectionGeometricModifier(
      SectionGeometricModifier&& ) noexcept = default;
    SectionGeometricModifier::~SectionGeometricModifier() = default;

    auto SectionGeometricModifier::impl() const -> Impl&
    {
        // The cast holds because the constructor installs an Impl and nothing else.
        return static_cast< Impl& >( base_impl() );
    }

    SectionGeometricModifier::SectionSplitTriangleInfo
    SectionGeometricModifier::split_triangle( const Surface< 2 >& surface,
                                              index_t triangle,
                                              const Point< 2 >& point )
    {
        static constexpr auto OPERATION =
          "SectionGeometricModifier::split_triangle";
        // Both checks come before create_unique_vertex, so input they reject does not leave an
        // unused unique vertex in the model.
        impl().check_surface_triangle( OPERATION, surface, triangle );
        detail::check_edit_point( OPERATION, point );
        SectionSplitTriangleInfo info;
        info.new_unique_vertex = impl().builder().create_unique_vertex();
        // The point is copied first: the caller's reference might lead into the very mesh being
        // split, whose points can move in memory as new ones are added.
        impl().split_surface_triangles( { { surface.id(), { triangle } } },
                                        Point< 2 >{ point },
                                        info.new_unique_vertex,
                                        info.surfaces );
        return info;
    }

    SectionGeometricModifier::SectionSplitPolygonEdgeInfo
    SectionGeometricModifier::split_edge( const Surface< 2 >& surface,
                                          const PolygonEdge& edge,
                                          const Point< 2 >& point )
    {
        static constexpr auto OPERATION =
          "SectionGeometricModifier::split_edge";
        impl().check_surface_edge( OPERATION, surface, edge );
        detail::check_edit_point( OPERATION, point );
        // The edge may exist in lines and in other surfaces too, and splitting it in one alone
        // would leave a vertex on one side without a match on the other.
        auto edges = component_mesh_edges( impl().model(), surface, edge );
        // Has to run before the split, which works on whatever edges are left in the list.
        impl().narrow_surface_edges( edges.surface_edges, surface, edge );
        return impl().split_edges( edges, Point< 2 >{ point } );
    }

    SectionGeometricModifier::SectionSplitPolygonEdgeInfo
    SectionGeometricModifier::split_edge( const Line< 2 >& line,
                                          index_t edge,
                                          const Point< 2 >& point )
    {
        static constexpr auto OPERATION =
          "SectionGeometricModifier::split_edge";
        impl().check_line_edge( OPERATION, line, edge );
        detail::check_edit_point( OPERATION, point );
        auto edges = component_mesh_edges( impl().model(), line, edge );
        // narrow_line_edges changes the list as well as answering, so it must stay the first
        // operand; put second, it would be skipped when there are no surface edges. With no
        // surface around the line there is no conformity to lose, hence no warning.
        if ( Impl::narrow_line_edges( edges.line_edges, line ) &&
             !edges.surface_edges.empty() )
        {
            Logger::log_warn(
              "[SectionGeometricModifier::split_edge] Invalid split edge on "
              "section non manifold line edge. Operation will probably "
              "remove mesh conformity." );
        }
        // The warning does not stop the edit: the split goes ahead with the narrowed list.
        return impl().split_edges( edges, Point< 2 >{ point } );
    }

    SectionGeometricModifier::SectionCollapsePolygonEdgeInfo
    SectionGeometricModifier::collapse_edge( const Surface< 2 >& surface,
                                             const PolygonEdge& edge,
                                             const Point< 2 >& point )
    {
        static constexpr auto OPERATION =
          "SectionGeometricModifier::collapse_edge";
        impl().check_surface_edge( OPERATION, surface, edge );
        detail::check_edit_point( OPERATION, point );
        // Unlike split_edge, this passes on the edges found without narrowing them, because a
        // collapse merges the end vertices for the model as a whole.
        return impl().collapse(
          component_mesh_edges( impl().model(), surface, edge ),
          Point< 2 >{ point },
          *this );
    }

    SectionGeometricModifier::SectionCollapsePolygonEdgeInfo
    SectionGeometricModifier::collapse_edge( const Line< 2 >& line,
                                             index_t edge,
                                             const Point< 2 >& point )
    {
        static constexpr auto OPERATION =
          "SectionGeometricModifier::collapse_edge";
        impl().check_line_edge( OPERATION, line, edge );
        detail::check_edit_point( OPERATION, point );
        // Starting from the line leads to the same collapse as starting from a surface; only the
        // lookup of the edges differs.
        return impl().collapse(
          component_mesh_edges( impl().model(), line, edge ),
          Point< 2 >{ point },
          *this );
    }

    ComponentRecords< TriangulatedSurfaceModifier< 2 >::SwapEdgeInfo >
    SectionGeometricModifier::swap_edge( const Surface< 2 >& surface,
                                         const PolygonEdge& edge )
    {
        ComponentRecords< TriangulatedSurfaceModifier< 2 >::SwapEdgeInfo >
          records;
        impl().check_surface_edge(
          "SectionGeometricModifier::swap_edge", surface, edge );
        // No point or unique vertex is involved, as a swap reconnects existing vertices. The
        // shared routine takes a list, here of one edge.
        impl().swap_surface_edges( surface, { edge }, records );
        return records;
    }

    // The mappings are the sole link between old and new element indices, so any index kept from
    // before the call has to be translated through them.
    SectionGeometricModifier::SectionCleanElementsMappings
    SectionGeometricModifier::clean_elements()
    {
        SectionCleanElementsMappings mappings;
        mappings.lines = clean_edges_lines();
        mappings.surfaces = clean_triangles_surfaces();
        return mappings;
    }

    SectionGeometricModifier::SectionCleanVerticesMappings
    SectionGeometricModifier::clean_vertices()
    {
        SectionCleanVerticesMappings mappings;
        mappings.lines = clean_vertices_lines();
        mappings.surfaces = clean_vertices_surfaces();
        // Comes after the lines and surfaces, since a unique vertex can be dropped only once no
        // component vertex is attached to it.
        mappings.unique_vertices = clean_unique_vertices();
        return mappings;
    }

    SectionGeometricModifier::SectionCleanMappings
    SectionGeometricModifier::clean()
    {
        SectionCleanMappings mappings;
        // Elements go first: a vertex used by a removed element becomes isolated only then, and
        // cleaning vertices earlier would miss it.
        mappings.elements = clean_elements();
        mappings.vertices = clean_vertices();
        return mappings;
    }
} // namespace quarn
