/*
 * Edits the line, surface and block meshes of a model and keeps the links from their vertices to
 * the unique vertices in step. Editors are created on first use and cached by uuid next to their
 * mesh builders. Splits, collapses and swaps take edges or cells listed per component, pass over
 * inactive elements and append a record per edit; splits and collapses also relink vertices. The
 * check methods are separate: edits do not call them, so callers validate arguments first.
 * Cleaning runs one task per component, then renumbers vertex links in the calling thread.
 */
#include <common/modifier/detail/component_cleaning.h>
#include <common/modifier/detail/border_loop.h>
#include <common/modifier/detail/edit_checks.h>
#include <common/modifier/detail/model_geometric_modifier.h>
#include <common/modifier/mesh_modifier_factory.h>
#include <algorithm>
#include <array>
#include <exception>
#include <kernova/basic/exception.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/convert_model_meshes.h>
#include <kernova/model/section_builder.h>
#include <optional>
#include <utility>

namespace
{
    // Creates the editor matching the mesh implementation and stores it under the uuid. The map
    // owns it through a unique_ptr, so the returned reference survives a rehash of the map.
    template< typename Editor, typename Entries >
    Editor& store_modifier( Entries& editors,
                            const quarn::uuid& id,
                            const quarn::VertexSet& mesh,
                            quarn::VertexSetBuilder& builder )
    {
        const auto key = mesh.impl_name();
        auto product = quarn::MeshModifierFactory::create(
          key, mesh, builder, quarn::MeshModifierFactoryKey{} );
        // The factory product is cast while it still owns the object: if the type is wrong, the
        // throw below also destroys it.
        auto* editor = dynamic_cast< Editor* >( product.get() );
        if ( editor == nullptr )
        {
            throw quarn::KernovaException(
              "Cannot create mesh modifier with key: ", key.get() );
        }
        // Ownership is given up after the cast has succeeded and taken again by the unique_ptr on
        // the next statement; editor points to the same object throughout.
        product.release();
        return *editors.try_emplace( id, std::unique_ptr< Editor >{ editor } )
                  .first->second;
    }

    // Same scheme as store_modifier, except that an existing builder is reused. This happens when
    // an earlier call stored the builder and then failed to create the modifier that goes with it.
    template< typename MeshBuilder, typename Entries >
    MeshBuilder& store_builder( Entries& builders,
                                const quarn::uuid& id,
                                quarn::VertexSet& mesh )
    {
        if ( const auto it = builders.find( id ); it != builders.end() )
        {
            return *it->second;
        }
        const auto key = mesh.impl_name();
        auto product = quarn::MeshBuilderFactory::create(
          key, mesh, quarn::MeshBuilderFactoryKey{} );
        auto* builder = dynamic_cast< MeshBuilder* >( product.get() );
        if ( builder == nullptr )
        {
            throw quarn::KernovaException(
              "Cannot create mesh builder with key: ", key.get() );
        }
        product.release();
        return *builders
                  .try_emplace( id, std::unique_ptr< MeshBuilder >{ builder } )
                  .first->second;
    }

    template< typename Record >
    void append_record( quarn::ComponentRecords< Record >& records,
                        const quarn::uuid& id,
                        Record&& record )
    {
        // The list is created by its first record, so a component whose elements were all skipped
        // has no entry. Within a component, records keep the order of the edits.
        records[id].push_back( std::move( record ) );
    }

    /// Refuses a component that is not the model's own one of that uuid.
    template< typename Component, typename Has, typename Get >
    void check_own_component( std::string_view operation,
                              const Component& component,
                              const Has& has,
                              const Get& get )
    {
        // The address is compared as well as the uuid, because a component of another model can
        // carry the same uuid while owning a different mesh. The has test comes first, so get is
        // asked for known uuids alone.
        const auto& id = component.id();
        if ( !has( id ) || &get( id ) != &component )
        {
            throw quarn::KernovaException( "[",
                                           operation,
                                           "] ",
                                           Component::component_type_static()
                                             .get(),
                                           " ",
                                           id.string(),
                                           " is not a component of the "
                                           "edited model" );
        }
    }

    /// An active polygon edge joining the two vertices, if any.
    template< typename Editor, typename Mesh >
    std::optional< quarn::PolygonEdge > active_polygon_edge(
      const Editor& editor,
      const Mesh& mesh,
      const std::array< quarn::index_t, 2 >& ends )
    {
        // Edited meshes still hold their inactive triangles, so a match on the vertices is not
        // enough. The editor and the mesh must belong to the same surface.
        for ( const auto& edge : mesh.polygons_from_edge_vertices( ends ) )
        {
            if ( editor.is_triangle_active( edge.polygon_id ) )
            {
                return edge;
            }
        }
        return std::nullopt;
    }

    /// The active polygon edge on the other side of a slit (an internal line
    /// whose two sides keep the same vertices without adjacency across it):
    /// the border loop of one side runs along the slit, round its tip and
    /// back along the other side, whichever fans the vertices are linked to.
    /// Walks the loop both ways at once, so the walk is as long as the way to
    /// the nearer tip, and stops once the whole loop is walked.
    template< typename Editor, typename Mesh >
    std::optional< quarn::PolygonEdge > far_side_of_slit(
      const Editor& editor, const Mesh& mesh, const quarn::PolygonEdge& edge )
    {
        // An edge with a neighbour across it is not on a border, so it cannot be one side of a
        // slit.
        if ( mesh.polygon_adjacent_edge( edge ) )
        {
            return std::nullopt;
        }
        const auto ends = mesh.polygon_edge_vertices( edge );
        // Walker 0 follows the border loop forward and walker 1 backward, both from the given
        // edge.
        std::array< std::optional< quarn::PolygonEdge >, 2 > walkers{ edge,
            edge };
        // Three edges per triangle bound the length of any border loop: with 4 triangles the walk
        // gives up after 12 steps. The tests inside normally end it much earlier.
        for ( quarn::index_t step = 0; step < 3 * mesh.nb_polygons(); step++ )
        {
            for ( const auto w : { 0, 1 } )
            {
                auto& walker = walkers[w];
                if ( !walker )
                {
                    continue;
                }
                walker = quarn::detail::next_border_loop_edge(
                  mesh, walker.value(), w == 0 );
                // Back at the start, the whole loop has been seen without finding the other side.
                // No next edge means that the turn found no border. Either way this walker is
                // done, though the other one still gets its move in this step.
                if ( !walker || walker.value() == edge )
                {
                    walker.reset();
                    continue;
                }
                auto vertices = mesh.polygon_edge_vertices( walker.value() );
                // The far side may list the same two vertices in the opposite order. With ends {5,
                // 8}, an edge {8, 5} is turned into {5, 8} and matches, while {8, 6} becomes {6,
                // 8} and does not.
                if ( vertices[0] == ends[1] )
                {
                    std::swap( vertices[0], vertices[1] );
                }
                // A match in an inactive triangle is passed over and the walk goes on.
                if ( vertices == ends &&
                     editor.is_triangle_active( walker->polygon_id ) )
                {
                    return walker;
                }
            }
            // Walkers meeting on one edge have covered the loop between them. On a loop of 6 edges
            // they meet after 3 steps; on a loop of 5 they cross without meeting and go on until
            // they are back at the start.
            if ( !walkers[0] || !walkers[1] || walkers[0] == walkers[1] )
            {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    template< typename Mesh >
    bool has_isolated_vertex( const Mesh& mesh )
    {
        // Isolation is asked of the mesh itself, without regard to the active state known to an
        // editor. Stops at the first hit; a mesh without vertices gives false.
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            if ( mesh.is_vertex_isolated( v ) )
            {
                return true;
            }
        }
        return false;
    }
} // namespace

namespace quarn::internal
{
    // The model and the builder are kept as references and must outlive this object. The builder
    // has to be the one of this very model, since reads go through model_ and changes through
    // builder_.
    template< typename Model >
    ModelGeometricModifier< Model >::ModelGeometricModifier( const Model& model,
                                                             Builder& builder )
      : model_( model )
      , builder_( builder )
    {
        line_builders_.reserve( model.nb_lines() );
        line_modifiers_.reserve( model.nb_lines() );
        surface_builders_.reserve( model.nb_surfaces() );
        surface_modifiers_.reserve( model.nb_surfaces() );
        // Must precede any edit: surface_modifier casts each mesh to a triangulated surface and
        // would throw on another surface type. The model is held as const, hence the cast to reach
        // its meshes.
        convert_surface_meshes_into_triangulated_surfaces(
          const_cast< Model& >( model ), builder );
        // Blocks exist in 3D alone. Their meshes are converted for the same reason, as
        // block_modifier expects tetrahedral solids.
        if constexpr ( dimension == 3 )
        {
            block_builders_.reserve( model.nb_blocks() );
            block_modifiers_.reserve( model.nb_blocks() );
            convert_block_meshes_into_tetrahedral_solids(
              const_cast< Model& >( model ), builder );
        }
    }

    template< typename Model >
    ModelGeometricModifier< Model >::~ModelGeometricModifier() = default;

    template< typename Model >
    EdgedCurveModifier< ModelGeometricModifier< Model >::dimension >&
    ModelGeometricModifier< Model >::line_modifier(
      const Line< dimension >& line )
    {
        // The editor is cached, so repeated calls for a line give the same object, and with it the
        // same knowledge of inactive edges.
        const auto& id = line.id();
        if ( const auto it = line_modifiers_.find( id );
             it != line_modifiers_.end() )
        {
            return *it->second;
        }
        // The builder is stored before the modifier that receives it is created. If an earlier
        // call left one in the map, try_emplace keeps it and drops the new one.
        auto& mesh_builder =
          *line_builders_.try_emplace( id, builder_.line_mesh_builder( id ) )
             .first->second;
        return store_modifier< EdgedCurveModifier< dimension > >(
          line_modifiers_, id, line.get_mesh(), mesh_builder );
    }

    template< typename Model >
    TriangulatedSurfaceModifier< ModelGeometricModifier< Model >::dimension >&
    ModelGeometricModifier< Model >::surface_modifier(
      const Surface< dimension >& surface )
    {
        const auto& id = surface.id();
        if ( const auto it = surface_modifiers_.find( id );
             it != surface_modifiers_.end() )
        {
            return *it->second;
        }
        // The reference cast throws std::bad_cast if the mesh is not a triangulated surface; the
        // conversion done in the constructor is what makes it succeed. The mesh is fetched as
        // modifiable because the builder writes to it.
        auto& mesh = dynamic_cast< TriangulatedSurface< dimension >& >(
          const_cast< Model& >( model_ )
            .modifiable_surface( id, builder_.key() )
            .get_modifiable_mesh() );
        auto& mesh_builder =
          store_builder< TriangulatedSurfaceBuilder< dimension > >(
            surface_builders_, id, mesh );
        return store_modifier< TriangulatedSurfaceModifier< dimension > >(
          surface_modifiers_, id, surface.get_mesh(), mesh_builder );
    }

    template< typename Model >
    TetrahedralSolidModifier& ModelGeometricModifier< Model >::block_modifier(
      const Block< 3 >& block )
    {
        // The class is also instantiated for sections, where the block members do not exist. The
        // 3D code is therefore discarded at compile time and a call ends in the exception below.
        if constexpr ( dimension == 3 )
        {
            const auto& id = block.id();
            if ( const auto it = block_modifiers_.find( id );
                 it != block_modifiers_.end() )
            {
                return *it->second;
            }
            // Relies on the conversion made in the constructor, as for surfaces: any other kind of
            // solid would raise std::bad_cast here.
            auto& mesh = dynamic_cast< TetrahedralSolid< 3 >& >(
              const_cast< Model& >( model_ )
                .modifiable_block( id, builder_.key() )
                .get_modifiable_mesh() );
            auto& mesh_builder = store_builder< TetrahedralSolidBuilder< 3 > >(
              block_builders_, id, mesh );
            return store_modifier< TetrahedralSolidModifier >(
              block_modifiers_, id, block.get_mesh(), mesh_builder );
        }
        else
        {
            throw KernovaException(
              "[ModelGeometricModifier::block_modifier] A section has no "
              "blocks" );
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_component(
      std::string_view operation,
      const Line< dimension >& line ) const
    {
        // The explicit reference return type of the second lambda matters: with a plain auto it
        // would return a copy, whose address never equals that of the line being checked.
        check_own_component(
          operation,
          line,
          [this]( const uuid& id ) { return model_.has_line( id ); },
          [this]( const uuid& id ) -> const auto& { return model_.line( id ); } );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_component(
      std::string_view operation,
      const Surface< dimension >& surface ) const
    {
        check_own_component(
          operation,
          surface,
          [this]( const uuid& id ) { return model_.has_surface( id ); },
          [this]( const uuid& id ) -> const auto& {
              return model_.surface( id );
          } );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_component(
      std::string_view operation,
      const Block< 3 >& block ) const
    {
        // In a section the check cannot succeed, so any block is refused with a message instead of
        // a failed lookup.
        if constexpr ( dimension == 3 )
        {
            check_own_component(
              operation,
              block,
              [this]( const uuid& id ) { return model_.has_block( id ); },
              [this]( const uuid& id ) -> const auto& {
                  return model_.block( id );
              } );
        }
        else
        {
            throw KernovaException(
              "[", operation, "] A section has no blocks" );
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_line_edge(
      std::string_view operation,
      const Line< dimension >& line,
      index_t edge ) const
    {
        // The owner is checked first, so that the edge count is not read from a line of another
        // model. An inactive edge passes: just its index is tested here.
        check_component( operation, line );
        detail::check_element(
          edge, line.get_mesh().nb_edges(), "Edge", "edges", "", operation );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_surface_triangle(
      std::string_view operation,
      const Surface< dimension >& surface,
      index_t triangle ) const
    {
        // As for lines, ownership comes before the index, and an inactive triangle is not refused
        // at this level.
        check_component( operation, surface );
        detail::check_element( triangle,
                               surface.get_mesh().nb_polygons(),
                               "Triangle",
                               "triangles",
                               "",
                               operation );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_surface_edge(
      std::string_view operation,
      const Surface< dimension >& surface,
      const PolygonEdge& edge ) const
    {
        // From the outside in: the surface, then the triangle, then the local edge. For a surface
        // of 12 triangles, {12, 0} fails on the triangle and {11, 3} on the local edge.
        check_surface_triangle( operation, surface, edge.polygon_id );
        detail::check_triangle_edge( operation, edge );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_block_tetrahedron(
      std::string_view operation,
      const Block< 3 >& block,
      index_t tetrahedron ) const
    {
        check_component( operation, block );
        detail::check_element( tetrahedron,
                               block.get_mesh().nb_polyhedra(),
                               "Tetrahedron",
                               "tetrahedra",
                               "",
                               operation );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_block_facet(
      std::string_view operation,
      const Block< 3 >& block,
      const PolyhedronFacet& facet ) const
    {
        // The tetrahedron index is settled before the local facet, so the message names the
        // outermost wrong index first.
        check_block_tetrahedron( operation, block, facet.polyhedron_id );
        detail::check_tetrahedron_facet( operation, facet );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_block_edge(
      std::string_view operation,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge ) const
    {
        // The same order one level deeper: block, tetrahedron, local facet (0 to 3), then the edge
        // within that facet (0 to 2).
        check_block_tetrahedron(
          operation, block, edge.polyhedron_facet.polyhedron_id );
        detail::check_tetrahedron_facet_edge( operation, edge );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_unique_vertex(
      std::string_view operation,
      index_t unique_vertex ) const
    {
        // Passing means that the index exists. The unique vertex may still have no mesh vertex
        // linked to it, a case which current_point refuses on its own.
        detail::check_element( unique_vertex,
                               model_.nb_unique_vertices(),
                               "Unique vertex",
                               "unique vertices",
                               "",
                               operation );
    }

    template< typename Model >
    const Point< ModelGeometricModifier< Model >::dimension >&
    ModelGeometricModifier< Model >::component_mesh_vertex_point(
      const ComponentMeshVertex& vertex ) const
    {
        // Finds the mesh from the component type. Anything that is not a block, surface or line is
        // looked up as a corner, so the caller must pass a vertex of one of these four types.
        const auto& type = vertex.component_id.type();
        const auto& id = vertex.component_id.id();
        if constexpr ( dimension == 3 )
        {
            if ( type == Block< 3 >::component_type_static() )
            {
                return model_.block( id ).get_mesh().point( vertex.vertex );
            }
        }
        if ( type == Surface< dimension >::component_type_static() )
        {
            return model_.surface( id ).get_mesh().point( vertex.vertex );
        }
        if ( type == Line< dimension >::component_type_static() )
        {
            return model_.line( id ).get_mesh().point( vertex.vertex );
        }
        return model_.corner( id ).get_mesh().point( vertex.vertex );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::set_component_mesh_vertex_point(
      const ComponentMeshVertex& vertex,
      const Point< dimension >& point )
    {
        // Blocks, surfaces and lines go through their cached editors and corners through a mesh
        // builder. Unlike the read above, the corner type is tested explicitly, and a vertex of
        // another type is left alone without an error.
        const auto& type = vertex.component_id.type();
        const auto& id = vertex.component_id.id();
        if constexpr ( dimension == 3 )
        {
            if ( type == Block< 3 >::component_type_static() )
            {
                block_modifier( model_.block( id ) )
                  .move_point( vertex.vertex, point );
                return;
            }
        }
        if ( type == Surface< dimension >::component_type_static() )
        {
            surface_modifier( model_.surface( id ) )
              .move_point( vertex.vertex, point );
        }
        else if ( type == Line< dimension >::component_type_static() )
        {
            line_modifier( model_.line( id ) )
              .move_point( vertex.vertex, point );
        }
        else if ( type == Corner< dimension >::component_type_static() )
        {
            builder_.corner_mesh_builder( id )->set_point( vertex.vertex,
                                                           point );
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::move_point(
      index_t unique_vertex,
      const Point< dimension >& point )
    {
        // Every mesh vertex linked to the unique vertex receives the same position, which keeps
        // neighbouring components coincident. Without linked vertices nothing happens. The point
        // is not checked here; translate_point and rescale_point check theirs before calling.
        for ( const auto& vertex :
              model_.component_mesh_vertices( unique_vertex ) )
        {
            set_component_mesh_vertex_point( vertex, point );
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::translate_point(
      index_t unique_vertex,
      const Vector< dimension >& translation )
    {
        // The sum starts from one current position and the result is written to all copies, so
        // they end up identical. A point (1, 2, 3) moved by (0.5, 0, -1) goes to (1.5, 2, 2).
        auto point = current_point( unique_vertex, "translate_point" );
        for ( local_index_t d = 0; d < dimension; d++ )
        {
            point.set_value( d, point.value( d ) + translation.value( d ) );
        }
        // The result is tested rather than the translation, because two finite values can still
        // add up to infinity. At this stage no mesh has been changed.
        detail::check_edit_point( "ModelGeometricModifier::translate_point",
                                  point );
        move_point( unique_vertex, point );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::rescale_point( index_t unique_vertex,
                                                         double factor )
    {
        // The same factor on each axis, passed on to the per-axis overload, which does the checks
        // and the move.
        std::array< double, dimension > factors;
        factors.fill( factor );
        rescale_point( unique_vertex, factors );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::rescale_point(
      index_t unique_vertex,
      const std::array< double, dimension >& factors )
    {
        // Coordinates are multiplied as they stand, so the scaling is about the origin: (2, 4)
        // with factors (0.5, 3) gives (1, 12). A zero factor puts the point on the matching axis
        // plane or line.
        auto point = current_point( unique_vertex, "rescale_point" );
        for ( local_index_t d = 0; d < dimension; d++ )
        {
            point.set_value( d, point.value( d ) * factors[d] );
        }
        // Catches overflow as well as an infinite factor applied to a zero coordinate, which gives
        // NaN, before any copy is moved.
        detail::check_edit_point( "ModelGeometricModifier::rescale_point",
                                  point );
        move_point( unique_vertex, point );
    }

    template< typename Model >
    Point< ModelGeometricModifier< Model >::dimension >
    ModelGeometricModifier< Model >::current_point(
      index_t unique_vertex,
      const char* operation ) const
    {
        // The first copy speaks for all of them, which presumes that linked vertices coincide;
        // move_point maintains this. The position is returned by value, so later edits of the mesh
        // do not change it.
        const auto& vertices = model_.component_mesh_vertices( unique_vertex );
        if ( vertices.empty() )
        {
            throw KernovaException(
              "[ModelGeometricModifier::",
              operation,
              "] Unique vertex ",
              unique_vertex,
              " has no component mesh vertex, its position is unknown" );
        }
        return component_mesh_vertex_point( vertices.front() );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::split_line_edges(
      const LineEdges& edges,
      const Point< dimension >& point,
      index_t unique_vertex,
      ComponentRecords< index_t >& records )
    {
        // Each split edge yields its own new mesh vertex, and all of them are linked to the one
        // unique vertex given. Edges on different lines thus stay joined at the new point.
        for ( const auto& [id, line_edges] : edges )
        {
            const auto& line = model_.line( id );
            auto& editor = line_modifier( line );
            for ( const auto edge : line_edges )
            {
                // An inactive edge is no longer part of the line, so it gets neither a split nor a
                // record. The records can therefore be fewer than the edges listed.
                if ( !editor.is_edge_active( edge ) )
                {
                    continue;
                }
                // Left non-const because the index is moved into the records once the link has
                // been set.
                auto vertex = editor.split_edge( edge, point );
                builder_.set_unique_vertex( { line.component_id(), vertex },
                                            unique_vertex );
                append_record( records, id, std::move( vertex ) );
            }
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::split_surface_edges(
      const LineEdges& line_edges,
      const SurfaceEdges& edges,
      const Point< dimension >& point,
      index_t unique_vertex,
      ComponentRecords< typename TriangulatedSurfaceModifier<
        dimension >::SplitPolygonEdgeInfo >& records )
    {
        for ( const auto& [id, surface_edges] : edges )
        {
            const auto& surface = model_.surface( id );
            auto& editor = surface_modifier( surface );
            const auto& mesh = surface.mesh();
            // True when at least one of the lines split together with this surface is internal to
            // it. Other surfaces have no slit to look for, which spares them the border walk.
            const auto on_internal_line = std::any_of( line_edges.begin(),
              line_edges.end(),
              [this, &id]( const auto& line )
              { return model_.is_internal( line.first, id ); } );
            // Splits, links and records in one step. The new vertex is read from the info before
            // the info is moved into the records.
            const auto split_one = [&]( const PolygonEdge& edge )
            {
                auto info = editor.split_edge( edge, point );
                builder_.set_unique_vertex(
                  { surface.component_id(), info.new_vertex }, unique_vertex );
                append_record( records, id, std::move( info ) );
            };
            for ( const auto& edge : surface_edges )
            {
                // Also covers edges handled by an earlier pass of this loop: a far side or a
                // further match found below may appear again later in the list.
                if ( !editor.is_triangle_active( edge.polygon_id ) )
                {
                    continue;
                }
                // The vertex pair is read before the split, as it is used afterwards to search for
                // triangles that still join the same two vertices. The far side must be found
                // beforehand too, while the border loop still runs along this edge.
                const auto ends = mesh.polygon_edge_vertices( edge );
                // Along a slit the pair also bounds the triangles of the
                // other side: each side gets its own copy of the new vertex.
                const auto far_side =
                  on_internal_line ? far_side_of_slit( editor, mesh, edge )
                                   : std::nullopt;
                split_one( edge );
                // Tested again because the first split may have made this triangle inactive since
                // the walk found it.
                if ( far_side && editor.is_triangle_active(
                                   far_side->polygon_id ) )
                {
                    split_one( far_side.value() );
                }
                if ( line_edges.empty() )
                {
                    // Off the lines the pair bounds the edge and its
                    // adjacent triangle alone, both split now: the search
                    // below (two walks around its ends) finds nothing.
                    continue;
                }
                // Handles triangles that hold the same two vertices without being adjacent to the
                // edge just split. The loop ends because a split leaves the triangle it was given
                // inactive, and the new edges run from an end to the new vertex, never from end to
                // end.
                while ( const auto other =
                          active_polygon_edge( editor, mesh, ends ) )
                {
                    split_one( other.value() );
                }
            }
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::split_surface_triangles(
      const SurfacePolygons& triangles,
      const Point< dimension >& point,
      index_t unique_vertex,
      ComponentRecords<
        typename TriangulatedSurfaceModifier< dimension >::SplitTriangleInfo >&
        records )
    {
        for ( const auto& [id, surface_triangles] : triangles )
        {
            const auto& surface = model_.surface( id );
            auto& editor = surface_modifier( surface );
            // Each triangle gets its own new vertex at the point, linked to the common unique
            // vertex. Inactive ones are skipped without a record.
            for ( const auto triangle : surface_triangles )
            {
                if ( !editor.is_triangle_active( triangle ) )
                {
                    continue;
                }
                auto info = editor.split_triangle( triangle, point );
                builder_.set_unique_vertex(
                  { surface.component_id(), info.new_vertex }, unique_vertex );
                append_record( records, id, std::move( info ) );
            }
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::split_block_edges(
      const BlockEdges& edges,
      const Point< 3 >& point,
      index_t unique_vertex,
      ComponentRecords< TetrahedralSolidModifier::SolidSplitEdgeInfo >&
        records )
    {
        // For a section this body is empty: the method compiles and returns without touching the
        // records.
        if constexpr ( dimension == 3 )
        {
            for ( const auto& [id, block_edges] : edges )
            {
                const auto& block = model_.block( id );
                auto& editor = block_modifier( block );
                for ( const auto& edge : block_edges )
                {
                    // Tested just before each split, not for the list as a whole, since an earlier
                    // split in the same block can make a tetrahedron named further down inactive.
                    if ( !editor.is_tetrahedron_active(
                           edge.polyhedron_facet.polyhedron_id ) )
                    {
                        continue;
                    }
                    auto info = editor.split_edge( edge, point );
                    // Linking is done per block, because two blocks sharing the edge each get a
                    // mesh vertex of their own for the same point.
                    builder_.set_unique_vertex(
                      { block.component_id(), info.new_vertex },
                      unique_vertex );
                    append_record( records, id, std::move( info ) );
                }
            }
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::split_block_facets(
      const BlockFacets& facets,
      const Point< 3 >& point,
      index_t unique_vertex,
      ComponentRecords< TetrahedralSolidModifier::SolidSplitFacetInfo >&
        records )
    {
        if constexpr ( dimension == 3 )
        {
            // The same sequence as for edges. A facet shared by two blocks is expected once under
            // each of them, so that both sides receive a vertex linked to the same unique vertex.
            for ( const auto& [id, block_facets] : facets )
            {
                const auto& block = model_.block( id );
                auto& editor = block_modifier( block );
                for ( const auto& facet : block_facets )
                {
                    if ( !editor.is_tetrahedron_active( facet.polyhedron_id ) )
                    {
                        continue;
                    }
                    auto info = editor.split_facet( facet, point );
                    builder_.set_unique_vertex(
                      { block.component_id(), info.new_vertex },
                      unique_vertex );
                    append_record( records, id, std::move( info ) );
                }
            }
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::relink_collapse(
      const ComponentID& component,
      const MultiMapping< index_t >& mapping,
      index_t unique_vertex )
    {
        // Links the surviving vertex, then removes the links of those it replaces. If 4 and 9
        // merge into 9, vertex 9 is linked to the merged unique vertex and 4 is unlinked; if they
        // merge into a new 12, both are unlinked.
        builder_.set_unique_vertex( { component, mapping.new_element },
                                    unique_vertex );
        for ( const auto old : mapping.old_elements )
        {
            // The surviving vertex can be one of the old ones; going on would remove the link set
            // just above.
            if ( old == mapping.new_element )
            {
                continue;
            }
            const ComponentMeshVertex vertex{ component, old };
            const auto previous = model_.unique_vertex( vertex );
            // A vertex without a link has nothing to remove.
            if ( previous != NO_ID )
            {
                builder_.unset_unique_vertex( vertex, previous );
            }
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::reserve_collapse_vertices(
      absl::Span< const std::pair< uuid, index_t > > surfaces )
    {
        static constexpr auto OPERATION = "[reserve_collapse_vertices] ";
        // Ranges are first built from 0 in a local map. An unknown, repeated or oversized entry
        // thus throws before the model or the current reservation has changed.
        absl::flat_hash_map< uuid, ReservedVertices > reserved;
        index_t total{ 0 };
        for ( const auto& [id, nb] : surfaces )
        {
            if ( !model_.has_surface( id ) )
            {
                throw KernovaException(
                  OPERATION, "No Surface ", id.string(), " in the model" );
            }
            // Written as a subtraction so that the sum cannot wrap around. It keeps the total
            // number of unique vertices below NO_ID, which marks the absence of an index.
            if ( nb > NO_ID - 1 - model_.nb_unique_vertices() - total )
            {
                throw KernovaException( OPERATION, "Too many unique vertices" );
            }
            // Half-open ranges laid end to end: 3 vertices for surface A and 2 for B give [0, 3)
            // and [3, 5). A count of 0 gives an empty range, so that surface is listed but has
            // nothing to hand out.
            if ( !reserved.try_emplace( id, ReservedVertices{ total, total + nb } )
                    .second )
            {
                throw KernovaException(
                  OPERATION, "Surface ", id.string(), " is listed twice" );
            }
            total += nb;
        }
        // A new call replaces the former reservation. With an empty list, or zero counts
        // throughout, it ends the reservation, and collapses create their unique vertices one by
        // one again.
        reserved_.clear();
        if ( total == 0 )
        {
            return;
        }
        const auto first = builder_.create_unique_vertices( total );
        // Shifts the ranges to the indices really created: with first = 10, [0, 3) and [3, 5)
        // become [10, 13) and [13, 15).
        for ( auto& [id, range] : reserved )
        {
            range.next += first;
            range.end += first;
        }
        reserved_ = std::move( reserved );
    }

    template< typename Model >
    index_t ModelGeometricModifier< Model >::merged_unique_vertex(
      const LineEdges& line_edges,
      const SurfaceEdges& surface_edges,
      const BlockEdges* block_edges )
    {
        // Without a reservation, a unique vertex is created for each collapse, whatever components
        // it involves.
        if ( reserved_.empty() )
        {
            return builder_.create_unique_vertex();
        }
        const bool in_blocks = block_edges != nullptr && !block_edges->empty();
        // During a reservation, lines, blocks or a second surface rule the collapse out. The size
        // test comes before begin(), so the map is read when it holds exactly one surface.
        const auto found = !line_edges.empty() || in_blocks ||
                               surface_edges.size() != 1
                             ? reserved_.end()
                             : reserved_.find( surface_edges.begin()->first );
        if ( found == reserved_.end() )
        {
            throw KernovaException( "[collapse_edge] While unique vertices are "
                                    "reserved for the collapses of Surfaces, "
                                    "only an edge of one listed Surface alone "
                                    "can be collapsed" );
        }
        auto& range = found->second;
        // Reached when the surface has used its whole range, or was listed with a count of 0.
        // Going further would hand out a vertex reserved for another surface.
        if ( range.next == range.end )
        {
            throw KernovaException( "[collapse_edge] The unique vertices "
                                    "reserved for the collapses of Surface ",
              found->first.string(), " are used up" );
        }
        // A range [10, 13) hands out 10, 11 and 12, then is used up. The value is taken before the
        // increment.
        return range.next++;
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::collapse_edges(
      const std::array< index_t, 2 >& ends,
      const LineEdges& line_edges,
      const SurfaceEdges& surface_edges,
      const BlockEdges* block_edges,
      const Point< dimension >& point,
      VerticesModifier& unique_map,
      ModelCollapseEdgeInfo< dimension >& info,
      ComponentRecords< TetrahedralSolidModifier::SolidCollapseEdgeInfo >*
        blocks )
    {
        // A pinched end in one mesh refuses the collapse before any mesh is
        // edited.
        for ( const auto& [id, edges] : surface_edges )
        {
            // This pass also creates the surface editors that are missing, so a failure to create
            // one shows up before any edit as well.
            auto& editor = surface_modifier( model_.surface( id ) );
            for ( const auto& edge : edges )
            {
                if ( editor.is_triangle_active( edge.polygon_id ) )
                {
                    editor.check_collapse_edge_ends( edge );
                }
            }
        }
        if constexpr ( dimension == 3 )
        {
            if ( block_edges != nullptr )
            {
                for ( const auto& [id, edges] : *block_edges )
                {
                    auto& editor = block_modifier( model_.block( id ) );
                    for ( const auto& edge : edges )
                    {
                        if ( editor.is_tetrahedron_active(
                               edge.polyhedron_facet.polyhedron_id ) )
                        {
                            editor.check_collapse_edge_ends( edge );
                        }
                    }
                }
            }
        }
        // Taken after the end checks, so a collapse they refuse uses up no unique vertex. This
        // call may itself throw during a reservation, still before any mesh has changed.
        const auto merged =
          merged_unique_vertex( line_edges, surface_edges, block_edges );
        info.unique_vertices.new_element = merged;
        info.unique_vertices.old_elements = { ends[0], ends[1] };
        // The links of both ends are copied now because the relinking below takes them apart; the
        // record could not be filled afterwards.
        for ( const auto i : { 0, 1 } )
        {
            const auto& copies = model_.component_mesh_vertices( ends[i] );
            info.old_component_vertices[i].assign( copies.begin(),
                                                   copies.end() );
        }
        unique_map.set_updated_vertex( info.unique_vertices );
        for ( const auto& [id, edges] : line_edges )
        {
            const auto& line = model_.line( id );
            auto& editor = line_modifier( line );
            for ( const auto edge : edges )
            {
                if ( !editor.is_edge_active( edge ) )
                {
                    continue;
                }
                // The editor tells which vertices were merged and which one remains;
                // relink_collapse carries this over to the unique vertices before the result is
                // moved into the records.
                auto result = editor.collapse_edge( edge, point );
                relink_collapse( line.component_id(), result.vertices, merged );
                append_record( info.lines, id, std::move( result ) );
            }
        }
        for ( const auto& [id, edges] : surface_edges )
        {
            const auto& surface = model_.surface( id );
            auto& editor = surface_modifier( surface );
            for ( const auto& edge : edges )
            {
                // The active state is asked again, although the first pass did so, because a
                // collapse made in this loop can remove a triangle listed after it.
                if ( !editor.is_triangle_active( edge.polygon_id ) )
                {
                    continue;
                }
                auto result = editor.collapse_edge( edge, point );
                relink_collapse(
                  surface.component_id(), result.vertex_mapping, merged );
                append_record( info.surfaces, id, std::move( result ) );
            }
        }
        if constexpr ( dimension == 3 )
        {
            // Without blocks the caller may pass null for the edges. When edges are given, the
            // blocks argument must point to a record list, as it is dereferenced for each
            // collapse.
            if ( block_edges != nullptr )
            {
                for ( const auto& [id, edges] : *block_edges )
                {
                    const auto& block = model_.block( id );
                    auto& editor = block_modifier( block );
                    for ( const auto& edge : edges )
                    {
                        if ( !editor.is_tetrahedron_active(
                               edge.polyhedron_facet.polyhedron_id ) )
                        {
                            continue;
                        }
                        auto result = editor.collapse_edge( edge, point );
                        relink_collapse(
                          block.component_id(), result.vertex_mapping, merged );
                        append_record( *blocks, id, std::move( result ) );
                    }
                }
            }
        }
        // Gathers the copies that no collapse has relinked, such as a corner at an end, or a
        // surface touching the edge at one end alone. Afterwards no mesh vertex is linked to
        // either old unique vertex.
        for ( const auto end : ends )
        {
            // Held by value, since setting a new link in the loop can alter the list being read.
            const auto copies = model_.component_mesh_vertices( end );
            for ( const auto& copy : copies )
            {
                builder_.set_unique_vertex( copy, merged );
            }
        }
        // Comes last because it moves the vertices linked to merged at this moment, including
        // those relinked just above, which no mesh collapse has put at the point.
        move_point( merged, point );
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::swap_surface_edges(
      const Surface< dimension >& surface,
      const std::vector< PolygonEdge >& edges,
      ComponentRecords<
        typename TriangulatedSurfaceModifier< dimension >::SwapEdgeInfo >&
        records )
    {
        // Vertex links are left untouched: the edit changes how triangles join the vertices. The
        // active test is made before each swap, as an earlier one may have replaced the triangle.
        auto& editor = surface_modifier( surface );
        for ( const auto& edge : edges )
        {
            if ( editor.is_triangle_active( edge.polygon_id ) )
            {
                append_record(
                  records, surface.id(), editor.swap_edge( edge ) );
            }
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::check_block_apexes(
      std::string_view operation,
      const BlockEdges& edges,
      index_t apex ) const
    {
        // Looks at all blocks before any swap, so that one block without the apex refuses the
        // whole operation. swap_block_edges does not repeat this check; there, such a block would
        // simply be passed over.
        for ( const auto& [id, block_edges] : edges )
        {
            if ( model_.component_mesh_vertices( apex, id ).empty() )
            {
                throw KernovaException( "[",
                                        operation,
                                        "] Block ",
                                        id.string(),
                                        " holds the edge but no copy of the "
                                        "apex unique vertex ",
                                        apex,
                                        ": no block is swapped" );
            }
        }
    }

    template< typename Model >
    void ModelGeometricModifier< Model >::swap_block_edges(
      const BlockEdges& edges,
      index_t apex,
      ComponentRecords< TetrahedralSolidModifier::SolidSwapEdgeInfo >& records )
    {
        if constexpr ( dimension == 3 )
        {
            for ( const auto& [id, block_edges] : edges )
            {
                const auto& block = model_.block( id );
                const auto& mesh = dynamic_cast< const TetrahedralSolid< 3 >& >(
                  block.get_mesh() );
                // A block can hold several mesh vertices for one unique vertex, so the candidates
                // are listed once per block and the right one is picked for each edge.
                const auto apexes = model_.component_mesh_vertices( apex, id );
                auto& editor = block_modifier( block );
                for ( const auto& edge : block_edges )
                {
                    if ( !editor.is_tetrahedron_active(
                           edge.polyhedron_facet.polyhedron_id ) )
                    {
                        continue;
                    }
                    // Picks the first copy of the apex that belongs to a tetrahedron around the
                    // edge. If the apex has copies 3 and 17 and the tetrahedra around the edge use
                    // 17, then 17 is chosen, although 3 is listed first.
                    const auto chosen = [&]() -> std::optional< index_t >
                    {
                        for ( const auto tetrahedron :
                              mesh.polyhedra_around_edge( edge ) )
                        {
                            for ( const auto vertex : apexes )
                            {
                                if ( mesh.vertex_in_polyhedron( tetrahedron,
                                                                vertex ) )
                                {
                                    return vertex;
                                }
                            }
                        }
                        return std::nullopt;
                    }();
                    // When no copy of the apex lies around this edge, it is left unswapped and has
                    // no record; the other edges of the block are still handled.
                    if ( chosen )
                    {
                        append_record(
                          records, id, editor.swap_edge( edge, *chosen ) );
                    }
                }
            }
        }
    }

    template< typename Model >
    bool ModelGeometricModifier< Model >::narrow_surface_edges(
      SurfaceEdges& edges,
      const Surface< dimension >& surface,
      const PolygonEdge& edge ) const
    {
        // The size counts surfaces, not edges: with a single surface there is nothing to narrow. A
        // border edge may be shared with other surfaces, so the list is then left whole. The
        // return value tells whether the list was narrowed.
        if ( edges.size() < 2 || surface.get_mesh().is_edge_on_border( edge ) )
        {
            return false;
        }
        narrow_to_component( edges, surface.id() );
        return true;
    }

    template< typename Model >
    bool ModelGeometricModifier< Model >::narrow_line_edges(
      LineEdges& edges,
      const Line< dimension >& line )
    {
        // Unlike the surface version, this one asks nothing about borders: as soon as two lines
        // are listed, the list is narrowed to the given line.
        if ( edges.size() < 2 )
        {
            return false;
        }
        narrow_to_component( edges, line.id() );
        return true;
    }

    template< typename Model >
    ComponentMapping ModelGeometricModifier< Model >::clean_edges_lines()
    {
        // The selection runs in the scan, one line after another, and creates the editors there,
        // so the tasks never touch the editor maps. A line whose edges are all active gets no task
        // and no entry in the mapping.
        return detail::clean_components(
          model_.lines(),
          model_.nb_lines(),
          [this](
            const Line< dimension >& line ) -> EdgedCurveModifier< dimension >*
          {
              // Tested first to avoid creating an editor for a line that has nothing to clean.
              if ( line.get_mesh().nb_edges() == 0 )
              {
                  return nullptr;
              }
              auto& editor = line_modifier( line );
              // One inactive edge is enough to select the line. The finish step is empty because
              // vertex links are handled by the vertex cleaning, not here.
              for ( index_t e = 0; e < line.get_mesh().nb_edges(); e++ )
              {
                  if ( !editor.is_edge_active( e ) )
                  {
                      return &editor;
                  }
              }
              return nullptr;
          },
          []( EdgedCurveModifier< dimension >& editor )
          { return editor.clean_edges(); },
          []( const uuid&, const std::vector< index_t >& ) {} );
    }

    template< typename Model >
    ComponentMapping ModelGeometricModifier< Model >::clean_triangles_surfaces()
    {
        // Follows the same pattern as the lines. An editor is created for each surface with
        // triangles, even if nothing turns out to be inactive, because the editor alone knows the
        // active state.
        return detail::clean_components(
          model_.surfaces(),
          model_.nb_surfaces(),
          [this]( const Surface< dimension >& surface )
            -> TriangulatedSurfaceModifier< dimension >*
          {
              if ( surface.get_mesh().nb_polygons() == 0 )
              {
                  return nullptr;
              }
              auto& editor = surface_modifier( surface );
              for ( index_t t = 0; t < surface.get_mesh().nb_polygons(); t++ )
              {
                  if ( !editor.is_triangle_active( t ) )
                  {
                      return &editor;
                  }
              }
              return nullptr;
          },
          []( TriangulatedSurfaceModifier< dimension >& editor )
          { return editor.clean_triangles(); },
          []( const uuid&, const std::vector< index_t >& ) {} );
    }

    template< typename Model >
    ComponentMapping ModelGeometricModifier< Model >::clean_tetrahedra_blocks()
    {
        // A section has no blocks, so it gets an empty mapping, just like a model in which there
        // is nothing to clean.
        if constexpr ( dimension == 3 )
        {
            return detail::clean_components(
              model_.blocks(),
              model_.nb_blocks(),
              [this]( const Block< 3 >& block ) -> TetrahedralSolidModifier*
              {
                  if ( block.get_mesh().nb_polyhedra() == 0 )
                  {
                      return nullptr;
                  }
                  auto& editor = block_modifier( block );
                  for ( index_t t = 0; t < block.get_mesh().nb_polyhedra();
                        t++ )
                  {
                      if ( !editor.is_tetrahedron_active( t ) )
                      {
                          return &editor;
                      }
                  }
                  return nullptr;
              },
              []( TetrahedralSolidModifier& editor )
              { return editor.clean_tetrahedra(); },
              []( const uuid&, const std::vector< index_t >& ) {} );
        }
        else
        {
            return {};
        }
    }

    template< typename Model >
    ComponentMapping ModelGeometricModifier< Model >::clean_vertices_lines()
    {
        // Isolated vertices can be found on the mesh alone, so an editor is created only for lines
        // that have some.
        return detail::clean_components(
          model_.lines(),
          model_.nb_lines(),
          [this](
            const Line< dimension >& line ) -> EdgedCurveModifier< dimension >*
          {
              return has_isolated_vertex( line.get_mesh() )
                       ? &line_modifier( line )
                       : nullptr;
          },
          []( EdgedCurveModifier< dimension >& editor )
          { return editor.clean_vertices(); },
          [this]( const uuid& id, const std::vector< index_t >& old2new )
          {
              // Runs in the calling thread after the task has ended, since all components share
              // the one builder. Skipping it would leave links on old indices: removing vertex 1
              // of four gives {0, NO_ID, 1, 2}, so the former vertex 3 must now be found as 2.
              builder_.update_unique_vertices( model_.line( id ).component_id(),
                                               old2new );
          } );
    }

    template< typename Model >
    ComponentMapping ModelGeometricModifier< Model >::clean_vertices_surfaces()
    {
        return detail::clean_components(
          model_.surfaces(),
          model_.nb_surfaces(),
          [this]( const Surface< dimension >& surface )
            -> TriangulatedSurfaceModifier< dimension >*
          {
              // Surfaces without an isolated vertex keep their numbering and are absent from the
              // result; callers must read a missing uuid as unchanged.
              return has_isolated_vertex( surface.get_mesh() )
                       ? &surface_modifier( surface )
                       : nullptr;
          },
          []( TriangulatedSurfaceModifier< dimension >& editor )
          { return editor.clean_vertices(); },
          [this]( const uuid& id, const std::vector< index_t >& old2new )
          {
              // If another surface fails to clean, this step still runs for those that succeeded,
              // so their links match their renumbered meshes before the error is raised.
              builder_.update_unique_vertices(
                model_.surface( id ).component_id(), old2new );
          } );
    }

    template< typename Model >
    ComponentMapping ModelGeometricModifier< Model >::clean_vertices_blocks()
    {
        if constexpr ( dimension == 3 )
        {
            return detail::clean_components(
              model_.blocks(),
              model_.nb_blocks(),
              [this]( const Block< 3 >& block ) -> TetrahedralSolidModifier*
              {
                  // The tasks each work on the mesh of one block; whatever involves the shared
                  // model links waits for the finish step.
                  return has_isolated_vertex( block.get_mesh() )
                           ? &block_modifier( block )
                           : nullptr;
              },
              []( TetrahedralSolidModifier& editor )
              { return editor.clean_vertices(); },
              [this]( const uuid& id, const std::vector< index_t >& old2new )
              {
                  builder_.update_unique_vertices(
                    model_.block( id ).component_id(), old2new );
              } );
        }
        else
        {
            return {};
        }
    }

    template< typename Model >
    std::vector< index_t >
    ModelGeometricModifier< Model >::clean_unique_vertices()
    {
        // Collapses leave both old ends without any mesh vertex, and this is where such unique
        // vertices go. Remaining ones may be renumbered, so indices noted earlier, including those
        // of a reservation, must not be used afterwards.
        return builder_.delete_isolated_vertices();
    }

    // The member definitions live in this source file, so a model type has to be instantiated here
    // to be usable elsewhere. Both instantiations compile every method, which is why the 3D parts
    // sit behind if constexpr.
    template class ModelGeometricModifier< BRep >;
    template class ModelGeometricModifier< Section >;
} // namespace quarn::internal
