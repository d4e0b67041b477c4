/*
 * Edits a triangulated surface by flagging replaced elements as inactive and compacting the mesh
 * later on request. The public methods check their arguments, then hand the work to Impl, which
 * holds the surface, its builder, the counts in vertex_uses_ and the Boolean attributes on
 * triangles and edges. Triangle flags exist from construction, while edge flags are created either
 * then or at first need, since edges may be enabled later. Cleaning runs on triangles first, then
 * vertices, then edges, and it renumbers elements, so indices held from before must go through the
 * returned mappings.
 */
#include <common/modifier/detail/edit_checks.h>
#include <common/modifier/detail/modifier_state.h>
#include <common/modifier/detail/triangulated_surface_modifier_impl.h>
#include <common/modifier/mesh_modifier_factory.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <kernova/basic/exception.h>

namespace
{
    constexpr auto SURFACE_ACTIVE_ATTRIBUTE = "quarn_active";

    // The default value true makes an element created after this call start as active without
    // being written. An attribute of that name already on the manager is reused, so two editors of
    // one surface share the same flags.
    std::shared_ptr< quarn::VariableAttribute< bool > > find_or_create_active(
      quarn::AttributeManager& manager )
    {
        return manager
          .find_or_create_attribute< quarn::VariableAttribute, bool >(
            SURFACE_ACTIVE_ATTRIBUTE, true, quarn::AttributeProperties{} );
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    TriangulatedSurfaceModifier< dimension >::Impl::Impl(
      const TriangulatedSurface< dimension >& surface,
      TriangulatedSurfaceBuilder< dimension >& builder )
      : surface_( surface )
      , builder_( builder )
      , triangle_active_{ find_or_create_active(
          surface.polygon_attribute_manager() ) }
    {
        // With edges disabled the handle stays null, and ensure_edge_active_attribute() fills it
        // in if edges are enabled later.
        if ( surface_.are_edges_enabled() )
        {
            edge_active_ = find_or_create_active(
              surface_.edges().edge_attribute_manager() );
        }
    }

    // Takes the flags off the surface. A null handle means there is nothing for this object to
    // delete, which is how release_shared_attributes() keeps a shared attribute alive.
    template< index_t dimension >
    TriangulatedSurfaceModifier< dimension >::Impl::~Impl()
    {
        if ( triangle_active_ )
        {
            surface_.polygon_attribute_manager().delete_attribute(
              SURFACE_ACTIVE_ATTRIBUTE );
        }
        // Edges may have been disabled since the handle was obtained, so the surface is asked
        // again before its edges are accessed.
        if ( edge_active_ && surface_.are_edges_enabled() )
        {
            surface_.edges().edge_attribute_manager().delete_attribute(
              SURFACE_ACTIVE_ATTRIBUTE );
        }
    }

    // Drops the handles that point to the same attribute objects as those of kept. The destructor
    // then skips their deletion, and kept goes on with valid flags. Identity of the attribute is
    // compared, not its values.
    template< index_t dimension >
    void
    TriangulatedSurfaceModifier< dimension >::Impl::release_shared_attributes(
      const Impl& kept )
    {
        if ( triangle_active_ == kept.triangle_active_ )
        {
            triangle_active_.reset();
        }
        if ( edge_active_ && edge_active_ == kept.edge_active_ )
        {
            edge_active_.reset();
        }
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::tag_triangle_inactive(
      index_t triangle )
    {
        // The use counts are updated while the triangle's flag has not yet been changed; keep this
        // before the flag is cleared.
        vertex_uses_.deactivate( TriangleUses{ *this }, triangle );
        triangle_active_->set_value( triangle, false );
        // The builder caches no list around vertices: nothing to reset
        // (every split of the surface cuts deactivates two triangles).
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::tag_edge_inactive(
      index_t edge )
    {
        // Returning here makes the call a no-op without edges, where
        // ensure_edge_active_attribute() would throw.
        if ( !surface_.are_edges_enabled() )
        {
            return;
        }
        // The flags must exist before the write. If they are built just now, they come from the
        // triangles' current states, and the write below then overrides this one edge.
        ensure_edge_active_attribute();
        edge_active_->set_value( edge, false );
    }

    // Goes from the polygon edge to the index of the edge joining the same two vertices, since the
    // flags are stored by edge index.
    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::tag_edge_inactive(
      const PolygonEdge& edge )
    {
        if ( !surface_.are_edges_enabled() )
        {
            return;
        }
        const auto index = surface_.edges().edge_from_vertices(
          surface_.polygon_edge_vertices( edge ) );
        // No edge joins these two vertices, so there is no flag to clear.
        if ( !index )
        {
            return;
        }
        ensure_edge_active_attribute();
        edge_active_->set_value( index.value(), false );
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::check_triangle(
      std::string_view operation,
      index_t triangle ) const
    {
        // The activity test is passed as a callable, so the flag is not read here for an index
        // that may be past the count.
        detail::check_edited_element( operation,
                                      "Triangle",
                                      "triangles",
                                      triangle,
                                      surface_.nb_polygons(),
                                      [this]( index_t t )
                                      { return is_triangle_active( t ); } );
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::check_polygon_edge(
      std::string_view operation,
      const PolygonEdge& edge ) const
    {
        // The triangle is checked before the local edge, so a bad triangle index is reported first
        // when both are wrong.
        check_triangle( operation, edge.polygon_id );
        detail::check_triangle_edge( operation, edge );
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::check_edge(
      std::string_view operation,
      index_t edge )
    {
        // Comes first because it throws when edges are disabled, before surface_.edges() is used
        // for the count. It may also create the attribute, which is why this check is not const.
        ensure_edge_active_attribute();
        detail::check_edited_element( operation,
                                      "Edge",
                                      "edges",
                                      edge,
                                      surface_.edges().nb_edges(),
                                      [this]( index_t e )
                                      { return edge_active_->value( e ); } );
    }

    // Checks the range alone, as no activity flag is kept for vertices here. A vertex left behind
    // by inactive triangles therefore passes until it is cleaned.
    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::check_vertex(
      std::string_view operation,
      index_t vertex ) const
    {
        detail::check_element(
          vertex, surface_.nb_vertices(), "Vertex", "vertices", "", operation );
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier<
      dimension >::Impl::ensure_edge_active_attribute()
    {
        // Once the handle is set the flags are not recomputed; from then on tag_edge_inactive()
        // has to keep them up to date.
        if ( edge_active_ )
        {
            return;
        }
        if ( !surface_.are_edges_enabled() )
        {
            throw KernovaException( "[TriangulatedSurfaceModifier::is_edge_"
                                    "active] Edges should be enabled to use "
                                    "edge indexing" );
        }
        edge_active_ =
          find_or_create_active( surface_.edges().edge_attribute_manager() );
        // New flags default to true, which would be wrong for edges whose triangles were
        // deactivated before the attribute existed, so they are derived from the triangles.
        compute_edge_statuses();
    }

    // Clears every flag, then sets those of the edges of active triangles. An edge between an
    // inactive and an active triangle thus ends up active, whatever the order of the triangles.
    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::compute_edge_statuses()
    {
        const auto& edges = surface_.edges();
        for ( index_t e = 0; e < edges.nb_edges(); ++e )
        {
            edge_active_->set_value( e, false );
        }
        for ( index_t t = 0; t < surface_.nb_polygons(); ++t )
        {
            if ( !is_triangle_active( t ) )
            {
                continue;
            }
            const auto vertices = surface_.polygon_vertices( t );
            for ( local_index_t v = 0; v < 3; ++v )
            {
                // The modulo closes the loop: for v = 2 the pair is vertices 2 and 0.
                const auto edge = edges.edge_from_vertices(
                  { vertices[v], vertices[( v + 1 ) % 3] } );
                // Relies on each edge of an active triangle being present among the surface's
                // edges; the optional is read without a test.
                edge_active_->set_value( edge.value(), true );
            }
        }
    }

    // Uses the barycentric coordinates of the vertex in the triangle as weights for its attribute
    // values. The vertex must already have its final position, and the triangle its original
    // corners. At the centroid each weight is 1/3, so corner values 0, 3 and 6 give 3.
    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::
      interpolate_vertex_attribute_from_triangle( index_t triangle,
                                                  index_t vertex )
    {
        auto& manager = surface_.vertex_attribute_manager();
        // Skips the geometric computation when no attribute would use its result.
        if ( !manager.has_interpolable_attributes() )
        {
            return;
        }
        const auto vertices = surface_.polygon_vertices( triangle );
        const auto lambdas = safe_triangle_barycentric_coordinates(
          surface_.point( vertex ), surface_.triangle( triangle ) );
        AttributeLinearInterpolation interpolation;
        interpolation.indices = { vertices[0], vertices[1], vertices[2] };
        interpolation.lambdas = { lambdas[0], lambdas[1], lambdas[2] };
        manager.interpolate_attribute_value( interpolation, vertex );
    }

    // Same scheme along a segment, with two weights. At the midpoint both are 0.5, so end values 2
    // and 6 give 4.
    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::
      interpolate_vertex_attribute_from_edge( index_t first,
                                              index_t second,
                                              index_t vertex )
    {
        auto& manager = surface_.vertex_attribute_manager();
        if ( !manager.has_interpolable_attributes() )
        {
            return;
        }
        const auto lambdas = safe_segment_barycentric_coordinates(
          surface_.point( vertex ),
          Segment< dimension >{ surface_.point( first ),
                                surface_.point( second ) } );
        AttributeLinearInterpolation interpolation;
        interpolation.indices = { first, second };
        interpolation.lambdas = { lambdas[0], lambdas[1] };
        manager.interpolate_attribute_value( interpolation, vertex );
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::
      interpolate_vertex_attribute_from_edge( const PolygonEdge& edge,
                                              index_t vertex )
    {
        const auto vertices = surface_.polygon_edge_vertices( edge );
        interpolate_vertex_attribute_from_edge(
          vertices[0], vertices[1], vertex );
    }

    // Deletes the inactive triangles, then repairs the link from vertices to triangles. The
    // returned mapping is indexed by the triangle numbers from before the deletion.
    template< index_t dimension >
    std::vector< index_t >
    TriangulatedSurfaceModifier< dimension >::Impl::clean_triangles()
    {
        const auto nb_triangles = surface_.nb_polygons();
        std::vector< bool > to_delete( nb_triangles );
        for ( index_t t = 0; t < nb_triangles; ++t )
        {
            // With a single triangle split at an inner point, triangle 0 is inactive and its three
            // replacements are active, so the array reads true, false, false, false and three
            // triangles remain.
            to_delete[t] = !is_triangle_active( t );
        }
        auto mapping = builder_.delete_polygons( to_delete );
        // Counts gathered before the deletion no longer match the triangles, so they are dropped.
        vertex_uses_.reset();
        // The count is read again because the deletion has lowered it.
        for ( index_t t = 0; t < surface_.nb_polygons(); ++t )
        {
            for ( local_index_t v = 0; v < 3; ++v )
            {
                const PolygonVertex corner{ t, v };
                const auto vertex = surface_.polygon_vertex( corner );
                // A vertex can be reported as isolated although a remaining triangle has it as a
                // corner. Without a new association, clean_vertices() would delete it from under
                // that triangle.
                if ( surface_.is_vertex_isolated( vertex ) )
                {
                    builder_.associate_polygon_vertex_to_vertex( corner,
                                                                 vertex );
                }
            }
        }
        return mapping;
    }

    template< index_t dimension >
    std::vector< index_t >
    TriangulatedSurfaceModifier< dimension >::Impl::clean_vertices()
    {
        // Deleting vertices shifts the indices of the others, so counts kept per vertex would be
        // attributed to the wrong ones.
        vertex_uses_.reset();
        return builder_.delete_isolated_vertices();
    }

    template< index_t dimension >
    std::vector< index_t >
    TriangulatedSurfaceModifier< dimension >::Impl::clean_edges()
    {
        // An empty result here means that edges are disabled; callers must not index it by edge.
        if ( !surface_.are_edges_enabled() )
        {
            return {};
        }
        // Edges are chosen by being isolated, not by their activity flag, so inactive triangles
        // have to be deleted beforehand for their edges to go.
        return builder_.edges_builder().delete_isolated_edges();
    }

    // The state works on the caller's surface and builder, and its destructor still accesses the
    // surface, so both must outlive this object.
    template< index_t dimension >
    TriangulatedSurfaceModifier< dimension >::TriangulatedSurfaceModifier(
      const TriangulatedSurface< dimension >& surface,
      TriangulatedSurfaceBuilder< dimension >& builder )
      : impl_{ std::make_unique< Impl >( surface, builder ) }
    {
    }

    // Accepts the base types and leaves it to make_modifier_state() to obtain the triangulated
    // ones named in its template arguments. The key is not read.
    template< index_t dimension >
    TriangulatedSurfaceModifier< dimension >::TriangulatedSurfaceModifier(
      const VertexSet& surface,
      VertexSetBuilder& builder,
      MeshModifierFactoryKey )
      : impl_{ detail::make_modifier_state<
          Impl,
          TriangulatedSurface< dimension >,
          TriangulatedSurfaceBuilder< dimension > >( surface, builder ) }
    {
    }

    // Defaulted here, where Impl is a complete type. The source is left with a null impl_, so it
    // may be destroyed or assigned to, but its other methods would dereference null.
    template< index_t dimension >
    TriangulatedSurfaceModifier< dimension >::TriangulatedSurfaceModifier(
      TriangulatedSurfaceModifier&& ) noexcept = default;

    template< index_t dimension >
    TriangulatedSurfaceModifier< dimension >&
    TriangulatedSurfaceModifier< dimension >::operator=(
      TriangulatedSurfaceModifier&& other ) noexcept
    {
        // Guards against self-assignment, which would otherwise hand the state over to itself.
        if ( this != &other )
        {
            // The cast moves the base part alone, so other.impl_ is still intact for the next
            // step.
            VerticesModifier::operator=( std::move( other ) );
            // Destroying the old state deletes its flags, which the incoming state also uses when
            // both edit the same surface. The handover therefore goes through a helper instead of
            // a plain pointer move.
            detail::take_modifier_state( impl_, other.impl_ );
        }
        return *this;
    }

    // Destruction removes the activity flags. Without a prior clean(), replaced triangles stay in
    // the surface with nothing to tell them apart.
    template< index_t dimension >
    TriangulatedSurfaceModifier< dimension >::~TriangulatedSurfaceModifier() =
      default;

    template< index_t dimension >
    const TriangulatedSurface< dimension >&
    TriangulatedSurfaceModifier< dimension >::surface() const
    {
        return impl_->surface();
    }

    template< index_t dimension >
    TriangulatedSurfaceBuilder< dimension >&
    TriangulatedSurfaceModifier< dimension >::builder() const
    {
        return impl_->builder();
    }

    // Queries pass the index on without the range check that edits make.
    template< index_t dimension >
    bool TriangulatedSurfaceModifier< dimension >::is_triangle_active(
      index_t triangle ) const
    {
        return impl_->is_triangle_active( triangle );
    }

    template< index_t dimension >
    bool TriangulatedSurfaceModifier< dimension >::is_edge_active(
      const PolygonEdge& edge ) const
    {
        return impl_->is_edge_active( edge );
    }

    template< index_t dimension >
    bool TriangulatedSurfaceModifier< dimension >::is_edge_active(
      index_t edge ) const
    {
        return impl_->is_edge_active( edge );
    }

    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::SplitTriangleInfo
    TriangulatedSurfaceModifier< dimension >::split_triangle(
      index_t triangle,
      const Point< dimension >& point )
    {
        static constexpr auto OPERATION =
          "TriangulatedSurfaceModifier::split_triangle";
        impl_->check_triangle( OPERATION, triangle );
        detail::check_edit_point( OPERATION, point );
        // The point is copied because the caller may pass a reference to one of the surface's own
        // points, which creating a vertex could move in memory.
        return impl_->split_triangle( triangle, Point< dimension >{ point } );
    }

    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::SplitPolygonEdgeInfo
    TriangulatedSurfaceModifier< dimension >::split_edge(
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        static constexpr auto OPERATION =
          "TriangulatedSurfaceModifier::split_edge";
        // Both checks precede the edit, so a refused call leaves the mesh as it was.
        impl_->check_polygon_edge( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        return impl_->split_edge( edge, Point< dimension >{ point } );
    }

    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::CollapsePolygonEdgeInfo
    TriangulatedSurfaceModifier< dimension >::collapse_edge(
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        static constexpr auto OPERATION =
          "TriangulatedSurfaceModifier::collapse_edge";
        impl_->check_polygon_edge( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        return impl_->collapse_edge(
          *this, edge, Point< dimension >{ point } );
    }

    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::CollapseEdgeInfo
    TriangulatedSurfaceModifier< dimension >::collapse_edge(
      index_t edge,
      const Point< dimension >& point )
    {
        static constexpr auto OPERATION =
          "TriangulatedSurfaceModifier::collapse_edge";
        // Unlike the polygon edge form, this check throws if edges are disabled and may build the
        // edge flags on its first use.
        impl_->check_edge( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        return impl_->collapse_edge(
          *this, edge, Point< dimension >{ point } );
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::check_collapse_edge_ends(
      const PolygonEdge& edge )
    {
        // Uses the name of collapse_edge so that the error reads the same as if the collapse
        // itself had been refused.
        static constexpr auto OPERATION =
          "TriangulatedSurfaceModifier::collapse_edge";
        impl_->check_polygon_edge( OPERATION, edge );
        (void)impl_->collapse_edge_ends(
          OPERATION, surface().polygon_edge_vertices( edge ) );
    }

    template< index_t dimension >
    bool TriangulatedSurfaceModifier< dimension >::is_collapse_edge_end_pinched(
      const PolygonEdge& edge )
    {
        // An invalid edge still throws; the Boolean answers just the pinching question. The check
        // must come first because the edge's vertices are read next.
        impl_->check_polygon_edge(
          "TriangulatedSurfaceModifier::is_collapse_edge_end_pinched", edge );
        return impl_->is_collapse_edge_end_pinched(
          surface().polygon_edge_vertices( edge ) );
    }

    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::SwapEdgeInfo
    TriangulatedSurfaceModifier< dimension >::swap_edge(
      const PolygonEdge& edge )
    {
        impl_->check_polygon_edge( "TriangulatedSurfaceModifier::swap_edge",
                                   edge );
        return impl_->swap_edge( edge );
    }

    template< index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::move_point(
      index_t vertex,
      const Point< dimension >& point )
    {
        static constexpr auto OPERATION =
          "TriangulatedSurfaceModifier::move_point";
        impl_->check_vertex( OPERATION, vertex );
        detail::check_edit_point( OPERATION, point );
        impl_->move_point( vertex, Point< dimension >{ point } );
    }

    // Each step depends on the one before: once inactive triangles are gone, the vertices and
    // edges that they alone used become isolated and can be deleted.
    template< index_t dimension >
    typename TriangulatedSurfaceModifier< dimension >::CleanMappings
    TriangulatedSurfaceModifier< dimension >::clean()
    {
        CleanMappings mappings;
        mappings.triangles = clean_triangles();
        mappings.vertices = clean_vertices();
        mappings.edges = clean_edges();
        return mappings;
    }

    template< index_t dimension >
    std::vector< index_t >
    TriangulatedSurfaceModifier< dimension >::clean_triangles()
    {
        return impl_->clean_triangles();
    }

    template< index_t dimension >
    std::vector< index_t >
    TriangulatedSurfaceModifier< dimension >::clean_vertices()
    {
        auto mapping = impl_->clean_vertices();
        // The base class does its own cleaning after the vertices are renumbered, so callers
        // should come through this method instead of going to Impl directly.
        clean_vertices_modifier();
        return mapping;
    }

    template< index_t dimension >
    std::vector< index_t >
    TriangulatedSurfaceModifier< dimension >::clean_edges()
    {
        return impl_->clean_edges();
    }

    // The template bodies are in this source file, so other code can link against these two
    // dimensions alone; another one needs its own line here.
    template class TriangulatedSurfaceModifier< 2 >;
    template class TriangulatedSurfaceModifier< 3 >;
} // namespace quarn
