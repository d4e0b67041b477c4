/*
 * Applies split, collapse, swap and clean edits to a BRep so that matching elements of lines,
 * surfaces and blocks change together. Splits and collapses of a shared edge or facet follow one
 * path: check the input, look up the element's copies across the model, then hand these lists to
 * Impl, which edits each kind of component and fills a record. Unique vertices tie together meshes
 * that number their vertices separately. The clean methods run apart from the edits and return
 * mappings.
 */
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/detail/edit_checks.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/helpers/component_mesh_polygons.h>
#include <optional>
#include <utility>
#include <vector>

namespace
{
    // This only reports, and the caller carries on with the swap. It stays silent when no block
    // edge was found, since there is then no block mesh to fall out of step with the surfaces.
    void warn_non_manifold_swap( const quarn::BRepComponentMeshEdges& edges )
    {
        if ( !edges.block_edges.empty() )
        {
            quarn::Logger::log_warn(
              "[BRepGeometricModifier::swap_edge] Invalid swap edge on brep "
              "non manifold surface edge with meshed Blocks. Operation "
              "probably will remove mesh conformity." );
        }
    }
} // namespace

namespace quarn
{
    // The methods here receive a finished lookup of the element's copies and pass it, kind by
    // kind, to the helpers of the base. They neither validate nor search, so callers must run the
    // checks first.
    class BRepGeometricModifier::Impl
      : public internal::ModelGeometricModifier< BRep >
    {
    public:
        using internal::ModelGeometricModifier< BRep >::ModelGeometricModifier;

        // Serves split_triangle and split_facet alike, because both lookups give the same pair of
        // lists. For a facet that no surface holds, the surface list is empty and info.surfaces
        // gets no entry.
        BRepSplitTriangleInfo split_polygons(
          const BRepComponentMeshPolygons& polygons,
          const Point< 3 >& point )
        {
            BRepSplitTriangleInfo info;
            // Created before any mesh is split, because surfaces and blocks are all handed this
            // one index. One index per component would leave the copies of the new point
            // unrelated.
            info.new_unique_vertex = builder().create_unique_vertex();
            split_surface_triangles( polygons.surface_polygons,
                                     point,
                                     info.new_unique_vertex,
                                     info.surfaces );
            split_block_facets( polygons.block_facets,
                                point,
                                info.new_unique_vertex,
                                info.blocks );
            return info;
        }

        // unique_map is the model editor itself, passed by the collapse_edge overloads, so that
        // the replacement of the edge's unique vertices reaches the map it keeps.
        BRepCollapsePolygonEdgeInfo collapse(
          const BRepComponentMeshEdges& edges,
          const Point< 3 >& point,
          VerticesModifier& unique_map )
        {
            BRepCollapsePolygonEdgeInfo info;
            // The block edges and info.blocks travel as a separate pair of pointers, because
            // blocks is declared in the derived record and not in ModelCollapseEdgeInfo.
            collapse_edges( edges.unique_vertices,
                            edges.line_edges,
                            edges.surface_edges,
                            &edges.block_edges,
                            point,
                            unique_map,
                            info,
                            &info.blocks );
            return info;
        }

        // The lists decide how far the split reaches. A component left out by an earlier narrowing
        // keeps its edge unsplit.
        BRepSplitPolygonEdgeInfo split_edges(
          const BRepComponentMeshEdges& edges,
          const Point< 3 >& point )
        {
            BRepSplitPolygonEdgeInfo info;
            // An edge held by one line, two surfaces and one block gains a vertex in four meshes,
            // and all four splits are given this single index.
            info.new_unique_vertex = builder().create_unique_vertex();
            split_line_edges(
              edges.line_edges, point, info.new_unique_vertex, info.lines );
            split_surface_edges( edges.line_edges,
                                 edges.surface_edges,
                                 point,
                                 info.new_unique_vertex,
                                 info.surfaces );
            split_block_edges(
              edges.block_edges, point, info.new_unique_vertex, info.blocks );
            return info;
        }
    };

    // The base takes ownership of the Impl built here. Its concrete type matters, because impl()
    // casts back to it.
    BRepGeometricModifier::BRepGeometricModifier( const BRep& model,
                                                  BRepBuilder& builder )
      : ModelGeometricModifierFront(
          std::make_unique< Impl >( model, builder ) )
    {
    }

    BRepGeometricModifier::BRepGeometricModifier(
      BRepGeometricModifier&& ) noexcept = default;
    BRepGeometricModifier& BRepGeometricModifier::operator=(
      BRepGeometricModifier&& ) noexcept = default;
    BRepGeometricModifier::~BRepGeometricModifier() = default;

    auto BRepGeometricModifier::impl() const -> Impl&
    {
        // The cast is unchecked and holds because the constructor hands the base an Impl. The
        // result is mutable although the method is const, which lets the const queries below reach
        // the block editors.
        return static_cast< Impl& >( base_impl() );
    }

    // The check comes before the editor lookup, so a block from another model is refused before an
    // editor is requested for it.
    TetrahedralSolidModifier& BRepGeometricModifier::block_modifier(
      const Block< 3 >& block )
    {
        impl().check_component( "BRepGeometricModifier::block_modifier",
                                block );
        return impl().block_modifier( block );
    }

    // Although const, this goes through the same lookup as an edit, so the first query on a block
    // can create its editor.
    bool BRepGeometricModifier::is_tetrahedron_active(
      const Block< 3 >& block,
      index_t tetrahedron ) const
    {
        impl().check_component( "BRepGeometricModifier::is_tetrahedron_active",
                                block );
        return impl().block_modifier( block ).is_tetrahedron_active(
          tetrahedron );
    }

    // The vertex is numbered in the block's own mesh. Replacements of unique vertices are kept
    // apart in the base's map, so the two kinds of index must not be mixed.
    index_t BRepGeometricModifier::updated_vertex( const Block< 3 >& block,
                                                   index_t vertex ) const
    {
        impl().check_component( "BRepGeometricModifier::updated_vertex",
                                block );
        return impl().block_modifier( block ).updated_vertex( vertex );
    }

    BRepGeometricModifier::BRepSplitTriangleInfo
    BRepGeometricModifier::split_triangle( const Surface< 3 >& surface,
                                           index_t triangle,
                                           const Point< 3 >& point )
    {
        static constexpr auto OPERATION =
          "BRepGeometricModifier::split_triangle";
        impl().check_surface_triangle( OPERATION, surface, triangle );
        detail::check_edit_point( OPERATION, point );
        // The lookup is complete before split_polygons starts, so it describes the meshes as they
        // were before this split. The point is copied because the caller may pass a reference into
        // a mesh being edited, while every component needs the same position.
        return impl().split_polygons(
          component_mesh_polygons( impl().model(), surface, triangle ),
          Point< 3 >{ point } );
    }

    BRepGeometricModifier::BRepSplitTriangleInfo
    BRepGeometricModifier::split_facet( const Block< 3 >& block,
                                        const PolyhedronFacet& facet,
                                        const Point< 3 >& point )
    {
        static constexpr auto OPERATION = "BRepGeometricModifier::split_facet";
        impl().check_block_facet( OPERATION, block, facet );
        detail::check_edit_point( OPERATION, point );
        return impl().split_polygons(
          component_mesh_polygons( impl().model(), block, facet ),
          Point< 3 >{ point } );
    }

    // The inside of a tetrahedron belongs to a single block, so no lookup of copies is needed, and
    // the new vertex is linked to its unique vertex right here.
    BRepGeometricModifier::BRepSplitTetrahedronInfo
    BRepGeometricModifier::split_tetrahedron( const Block< 3 >& block,
                                              index_t tetrahedron,
                                              const Point< 3 >& point )
    {
        static constexpr auto OPERATION =
          "BRepGeometricModifier::split_tetrahedron";
        impl().check_block_tetrahedron( OPERATION, block, tetrahedron );
        detail::check_edit_point( OPERATION, point );
        BRepSplitTetrahedronInfo info;
        auto& editor = impl().block_modifier( block );
        // Tested before the unique vertex is created, so an inactive tetrahedron returns NO_ID
        // with no block record and leaves no unique vertex behind without a mesh vertex.
        if ( !editor.is_tetrahedron_active( tetrahedron ) )
        {
            return info;
        }
        info.new_unique_vertex = impl().builder().create_unique_vertex();
        auto split = editor.split_tetrahedron( tetrahedron, point );
        // The new vertex is numbered in the block's mesh, so it needs the component id to identify
        // it in the model. It must be read before split is moved into the record.
        impl().builder().set_unique_vertex(
          { block.component_id(), split.new_vertex }, info.new_unique_vertex );
        info.blocks[block.id()].push_back( std::move( split ) );
        return info;
    }

    // Starting from a block, the lists are used as found, without the narrowing and the warning of
    // the surface and line overloads.
    BRepGeometricModifier::BRepSplitPolygonEdgeInfo
    BRepGeometricModifier::split_edge( const Block< 3 >& block,
                                       const PolyhedronFacetEdge& edge,
                                       const Point< 3 >& point )
    {
        static constexpr auto OPERATION = "BRepGeometricModifier::split_edge";
        impl().check_block_edge( OPERATION, block, edge );
        detail::check_edit_point( OPERATION, point );
        return impl().split_edges(
          component_mesh_edges( impl().model(), block, edge ),
          Point< 3 >{ point } );
    }

    BRepGeometricModifier::BRepSplitPolygonEdgeInfo
    BRepGeometricModifier::split_edge( const Surface< 3 >& surface,
                                       const PolygonEdge& edge,
                                       const Point< 3 >& point )
    {
        static constexpr auto OPERATION = "BRepGeometricModifier::split_edge";
        impl().check_surface_edge( OPERATION, surface, edge );
        detail::check_edit_point( OPERATION, point );
        auto edges = component_mesh_edges( impl().model(), surface, edge );
        // The narrowing stands first in the condition because the split below depends on its
        // effect on edges. With the operands reversed, an edge without blocks would skip it and
        // the split would run on the full list.
        if ( impl().narrow_surface_edges(
               edges.surface_edges, surface, edge ) &&
             !edges.block_edges.empty() )
        {
            Logger::log_warn(
              "[BRepGeometricModifier::split_edge] Invalid split edge on "
              "brep non manifold surface edge with meshed Blocks. Operation "
              "will probably remove mesh conformity." );
        }
        return impl().split_edges( edges, Point< 3 >{ point } );
    }

    BRepGeometricModifier::BRepSplitPolygonEdgeInfo
    BRepGeometricModifier::split_edge( const Line< 3 >& line,
                                       index_t edge,
                                       const Point< 3 >& point )
    {
        static constexpr auto OPERATION = "BRepGeometricModifier::split_edge";
        impl().check_line_edge( OPERATION, line, edge );
        detail::check_edit_point( OPERATION, point );
        auto edges = component_mesh_edges( impl().model(), line, edge );
        // Here too the narrowing must be evaluated whatever the second test gives. Surface and
        // block edges stay in the lists and are still split, hence the warning when the line list
        // was narrowed.
        if ( Impl::narrow_line_edges( edges.line_edges, line ) &&
             ( !edges.surface_edges.empty() || !edges.block_edges.empty() ) )
        {
            Logger::log_warn(
              "[BRepGeometricModifier::split_edge] Invalid split edge on "
              "brep non manifold line edge. Operation will probably remove "
              "mesh conformity." );
        }
        return impl().split_edges( edges, Point< 3 >{ point } );
    }

    // Unlike split_edge from a surface, this does not narrow the lists, so the collapse receives
    // every copy of the edge that the lookup found.
    BRepGeometricModifier::BRepCollapsePolygonEdgeInfo
    BRepGeometricModifier::collapse_edge( const Surface< 3 >& surface,
                                          const PolygonEdge& edge,
                                          const Point< 3 >& point )
    {
        static constexpr auto OPERATION =
          "BRepGeometricModifier::collapse_edge";
        impl().check_surface_edge( OPERATION, surface, edge );
        detail::check_edit_point( OPERATION, point );
        return impl().collapse(
          component_mesh_edges( impl().model(), surface, edge ),
          Point< 3 >{ point },
          *this );
    }

    // The three overloads differ just in the check and the lookup that turn their edge into lists
    // for the whole model; from there they share Impl::collapse.
    BRepGeometricModifier::BRepCollapsePolygonEdgeInfo
    BRepGeometricModifier::collapse_edge( const Line< 3 >& line,
                                          index_t edge,
                                          const Point< 3 >& point )
    {
        static constexpr auto OPERATION =
          "BRepGeometricModifier::collapse_edge";
        impl().check_line_edge( OPERATION, line, edge );
        detail::check_edit_point( OPERATION, point );
        return impl().collapse(
          component_mesh_edges( impl().model(), line, edge ),
          Point< 3 >{ point },
          *this );
    }

    BRepGeometricModifier::BRepCollapsePolygonEdgeInfo
    BRepGeometricModifier::collapse_edge( const Block< 3 >& block,
                                          const PolyhedronFacetEdge& edge,
                                          const Point< 3 >& point )
    {
        static constexpr auto OPERATION =
          "BRepGeometricModifier::collapse_edge";
        impl().check_block_edge( OPERATION, block, edge );
        detail::check_edit_point( OPERATION, point );
        return impl().collapse(
          component_mesh_edges( impl().model(), block, edge ),
          Point< 3 >{ point },
          *this );
    }

    ComponentRecords< TetrahedralSolidModifier::SolidSwapFacetInfo >
    BRepGeometricModifier::swap_facet( const Block< 3 >& block,
                                       const PolyhedronFacet& facet )
    {
        static constexpr auto OPERATION = "BRepGeometricModifier::swap_facet";
        impl().check_block_facet( OPERATION, block, facet );
        ComponentRecords< TetrahedralSolidModifier::SolidSwapFacetInfo >
          records;
        // This ends the call before the border tests, so an inactive tetrahedron gives an empty
        // record and no exception, even if its facet lies on a surface.
        if ( !impl().block_modifier( block ).is_tetrahedron_active(
               facet.polyhedron_id ) )
        {
            return records;
        }
        const auto polygons =
          component_mesh_polygons( impl().model(), block, facet );
        // Swapping the facet in the blocks alone would leave the surface triangle without a
        // matching facet.
        if ( !polygons.surface_polygons.empty() )
        {
            throw KernovaException(
              "[BRepGeometricModifier::swap_facet] "
              "Invalid swap facet on brep solid border." );
        }
        // Each block swaps its own copy of the facet (the given one in the
        // given block); every copy is checked before anything is swapped.
        std::vector< std::pair< uuid, PolyhedronFacet > > swaps;
        for ( const auto& [id, facets] : polygons.block_facets )
        {
            const auto& other = impl().model().block( id );
            auto& editor = impl().block_modifier( other );
            std::optional< PolyhedronFacet > copy;
            // The given block keeps the caller's facet, whose tetrahedron was found active above.
            // Another block takes the first listed facet with an active tetrahedron, and is
            // skipped if it has none.
            if ( id == block.id() )
            {
                copy = facet;
            }
            for ( const auto& listed : facets )
            {
                if ( !copy && editor.is_tetrahedron_active( listed.polyhedron_id ) )
                {
                    copy = listed;
                }
            }
            if ( !copy )
            {
                continue;
            }
            // Up to here swaps is only a plan. If a first block passes and a second has its facet
            // on the border, the first has been listed but not swapped when the exception leaves.
            if ( other.get_mesh().is_polyhedron_facet_on_border( *copy ) )
            {
                throw KernovaException( "[",
                                        OPERATION,
                                        "] The facet is on the border of "
                                        "block ",
                                        id.string(),
                                        " and cannot be swapped there: no "
                                        "block is swapped" );
            }
            swaps.emplace_back( id, *copy );
        }
        for ( const auto& [id, copy] : swaps )
        {
            auto& editor = impl().block_modifier( impl().model().block( id ) );
            records[id].push_back( editor.swap_facet( copy ) );
        }
        return records;
    }

    BRepGeometricModifier::BRepSwapEdgeInfo BRepGeometricModifier::swap_edge(
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge,
      index_t apex )
    {
        static constexpr auto OPERATION = "BRepGeometricModifier::swap_edge";
        impl().check_block_edge( OPERATION, block, edge );
        // With 8 vertices in the block mesh, apex may run from 0 to 7. It is checked before it
        // serves to look up a unique vertex.
        detail::check_element( apex,
                               block.get_mesh().nb_vertices(),
                               "Vertex",
                               "vertices",
                               "",
                               OPERATION );
        BRepSwapEdgeInfo info;
        // The apex index has a meaning in this block only. Vertex 5 here and vertex 2 in another
        // block may be the same corner, and the unique vertex is what lets each block find its own
        // copy.
        const auto apex_unique =
          impl().model().unique_vertex( { block.component_id(), apex } );
        const auto edges = component_mesh_edges( impl().model(), block, edge );
        // This must precede both swaps. The surface goes first, so a missing apex discovered at
        // the block step would leave the surface already changed.
        impl().check_block_apexes( OPERATION, edges.block_edges, apex_unique );
        if ( !edges.surface_edges.empty() )
        {
            if ( edges.surface_edges.size() >= 2 )
            {
                warn_non_manifold_swap( edges );
            }
            // One surface is swapped, the first entry of the record, with all its listed edges.
            // When several surfaces hold the edge, the warning above has been logged if blocks
            // hold it too.
            const auto& [id, surface_edges] = *edges.surface_edges.begin();
            impl().swap_surface_edges(
              impl().model().surface( id ), surface_edges, info.surfaces );
        }
        impl().swap_block_edges( edges.block_edges, apex_unique, info.blocks );
        return info;
    }

    BRepGeometricModifier::BRepSwapEdgeInfo BRepGeometricModifier::swap_edge(
      const Surface< 3 >& surface,
      const PolygonEdge& edge )
    {
        static constexpr auto OPERATION = "BRepGeometricModifier::swap_edge";
        impl().check_surface_edge( OPERATION, surface, edge );
        BRepSwapEdgeInfo info;
        const auto& mesh = surface.get_mesh();
        // The previous edge starts at the corner facing the given edge. For edge 0, which joins
        // corners 0 and 1, the previous edge is 2 and starts at corner 2, so that vertex becomes
        // the apex for the blocks.
        const auto opposite = mesh.polygon_vertex(
          PolygonVertex{ mesh.previous_polygon_edge( edge ) } );
        const auto apex_unique =
          impl().model().unique_vertex( { surface.component_id(), opposite } );
        const auto edges =
          component_mesh_edges( impl().model(), surface, edge );
        impl().check_block_apexes( OPERATION, edges.block_edges, apex_unique );
        if ( edges.surface_edges.size() >= 2 )
        {
            warn_non_manifold_swap( edges );
        }
        // The surface swaps just the caller's edge, while the blocks get the full list of the
        // lookup. The apex and the lists had to be read earlier, because the swap changes the
        // triangles they come from.
        impl().swap_surface_edges( surface, { edge }, info.surfaces );
        impl().swap_block_edges( edges.block_edges, apex_unique, info.blocks );
        return info;
    }

    ComponentRecords<
      TetrahedralSolidModifier::SolidRemoveMultipleAdjacencyInfo >
    BRepGeometricModifier::remove_double_adjacency(
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge )
    {
        ComponentRecords<
          TetrahedralSolidModifier::SolidRemoveMultipleAdjacencyInfo >
          records;
        impl().check_block_edge(
          "BRepGeometricModifier::remove_double_adjacency", block, edge );
        auto& editor = impl().block_modifier( block );
        // For an inactive tetrahedron the block id is absent from records, not mapped to an empty
        // list, because the entry is created by the access inside this branch.
        if ( editor.is_tetrahedron_active(
               edge.polyhedron_facet.polyhedron_id ) )
        {
            records[block.id()].push_back(
              editor.remove_double_adjacency( edge ) );
        }
        return records;
    }

    ComponentRecords<
      TetrahedralSolidModifier::SolidRemoveMultipleAdjacencyInfo >
    BRepGeometricModifier::remove_triple_adjacency(
      const Block< 3 >& block,
      const PolyhedronVertex& vertex )
    {
        ComponentRecords<
          TetrahedralSolidModifier::SolidRemoveMultipleAdjacencyInfo >
          records;
        impl().check_block_tetrahedron(
          "BRepGeometricModifier::remove_triple_adjacency",
          block,
          vertex.polyhedron_id );
        auto& editor = impl().block_modifier( block );
        // As in remove_double_adjacency, the edit stays within this block, and its record is added
        // only for an active tetrahedron.
        if ( editor.is_tetrahedron_active( vertex.polyhedron_id ) )
        {
            records[block.id()].push_back(
              editor.remove_triple_adjacency( vertex ) );
        }
        return records;
    }

    ComponentMapping BRepGeometricModifier::clean_tetrahedra_blocks()
    {
        return impl().clean_tetrahedra_blocks();
    }

    // Lines, surfaces and blocks number their elements separately, so each kind gets its own
    // mapping: edges, triangles and tetrahedra.
    BRepGeometricModifier::BRepCleanElementsMappings
    BRepGeometricModifier::clean_elements()
    {
        BRepCleanElementsMappings mappings;
        mappings.lines = clean_edges_lines();
        mappings.surfaces = clean_triangles_surfaces();
        mappings.blocks = clean_tetrahedra_blocks();
        return mappings;
    }

    ComponentMapping BRepGeometricModifier::clean_vertices_blocks()
    {
        return impl().clean_vertices_blocks();
    }

    BRepGeometricModifier::BRepCleanVerticesMappings
    BRepGeometricModifier::clean_vertices()
    {
        BRepCleanVerticesMappings mappings;
        mappings.lines = clean_vertices_lines();
        mappings.surfaces = clean_vertices_surfaces();
        mappings.blocks = clean_vertices_blocks();
        // Unique vertices come last, once the line, surface and block meshes have finished
        // cleaning their own vertices.
        mappings.unique_vertices = clean_unique_vertices();
        return mappings;
    }

    BRepGeometricModifier::BRepCleanMappings BRepGeometricModifier::clean()
    {
        BRepCleanMappings mappings;
        // Elements go before vertices, although BRepCleanMappings declares them the other way
        // round. The vertex mappings therefore start from the meshes as the element pass left
        // them, not as they were on entry.
        mappings.elements = clean_elements();
        mappings.vertices = clean_vertices();
        return mappings;
    }
} // namespace quarn
