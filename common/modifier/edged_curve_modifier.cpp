/*
 * Edits a curve by flagging replaced edges inactive instead of deleting them, so edge indices stay
 * valid until a clean. The public methods check their arguments, then hand a copy of the point to
 * Impl, which reads through the curve and writes through the builder. Split and collapse first
 * create a vertex and interpolate its attributes, then detach or rewire the edge ends and clear
 * the flag of the edited edge. The flags live in an attribute on the curve that goes away with the
 * state holding it, so clean has to run before the modifier is destroyed.
 */
#include <absl/container/inlined_vector.h>
#include <common/modifier/detail/edit_checks.h>
#include <common/modifier/detail/modifier_state.h>
#include <common/modifier/detail/nearest_element.h>
#include <common/modifier/edged_curve_modifier.h>
#include <common/modifier/mesh_modifier_factory.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/geometry/barycentric.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>

namespace
{
    // The constructor and the destructor must use the same name, or the flags would outlive the
    // modifier on the curve.
    constexpr auto ACTIVE_ATTRIBUTE = "quarn_active";
} // namespace

namespace quarn
{
    template< index_t dimension >
    class EdgedCurveModifier< dimension >::Impl
    {
    public:
        // The default value true makes existing edges active, as well as those created later,
        // which is why split_edge never sets the flag of its two new edges. When the curve already
        // carries the attribute, it is found rather than created, and this state shares its flags.
        Impl( const EdgedCurve< dimension >& curve,
              EdgedCurveBuilder< dimension >& builder )
          : curve_( curve )
          , builder_( builder )
          , active_(
              curve.edge_attribute_manager()
                .template find_or_create_attribute< VariableAttribute, bool >(
                  ACTIVE_ATTRIBUTE,
                  true,
                  AttributeProperties{} ) )
        {
        }

        ~Impl()
        {
            // Null only after release_shared_attributes gave the attribute up; another state still
            // reads it then, and deleting it here would take it off the curve.
            if ( active_ )
            {
                curve_.edge_attribute_manager().delete_attribute(
                  ACTIVE_ATTRIBUTE );
            }
        }

        /// Keeps the activity attribute on the curve when this state is
        /// dropped in favour of another state sharing it.
        void release_shared_attributes( const Impl& kept )
        {
            // Compares the pointers, not the flags: states on different curves hold different
            // attributes, and this one must then still delete its own. After the reset this state
            // can only be destroyed, since is_edge_active and the edits dereference the pointer.
            if ( active_ == kept.active_ )
            {
                active_.reset();
            }
        }

        const EdgedCurve< dimension >& curve() const { return curve_; }

        EdgedCurveBuilder< dimension >& builder() const { return builder_; }

        bool is_edge_active( index_t edge ) const
        {
            return active_->value( edge );
        }

        /// Refuses an edge past the count or inactive.
        void check_edge( std::string_view operation, index_t edge ) const
        {
            detail::check_edited_element( operation,
                                          "Edge",
                                          "edges",
                                          edge,
                                          curve_.nb_edges(),
                                          [this]( index_t e )
                                          { return is_edge_active( e ); } );
        }

        // Replaces edge (v0, v1) by (v0, new) and (new, v1), keeping the direction of the
        // original. The old edge keeps its index and is only flagged inactive.
        index_t split_edge( index_t edge, const Point< dimension >& point )
        {
            const auto vertices = curve_.edge_vertices( edge );
            const auto new_vertex = builder_.create_point( point );
            interpolate_vertex_attribute(
              vertices[0], vertices[1], point, new_vertex );
            // Detaches the old edge from both ends, leaving the other edges there alone. Otherwise
            // move_point, which does not test activity, could still pick the inactive edge as the
            // nearest one around the vertex.
            for_each_edge_end(
              vertices,
              [this, edge]( const EdgeVertex& end )
              {
                  if ( end.edge_id == edge )
                  {
                      builder_.disassociate_edge_vertex_to_vertex( end );
                  }
              } );
            active_->set_value( edge, false );
            builder_.create_edge( vertices[0], new_vertex );
            builder_.create_edge( new_vertex, vertices[1] );
            return new_vertex;
        }

        // Merges both ends into a new vertex rather than reusing one of them. With edges (a, b),
        // (b, c) and (c, d), collapsing (b, c) into n leaves (a, n) and (n, d), while b and c have
        // no edge left and wait for clean_vertices.
        CollapseEdgeInfo collapse_edge( EdgedCurveModifier& modifier,
                                        index_t edge,
                                        const Point< dimension >& point )
        {
            const auto vertices = curve_.edge_vertices( edge );
            const auto new_vertex = builder_.create_point( point );
            interpolate_vertex_attribute(
              vertices[0], vertices[1], point, new_vertex );
            CollapseEdgeInfo info;
            info.vertices.new_element = new_vertex;
            info.vertices.old_elements = { vertices[0], vertices[1] };
            info.edge = edge;
            for_each_edge_end(
              vertices,
              [this, edge, new_vertex]( const EdgeVertex& end )
              {
                  if ( end.edge_id == edge )
                  {
                      builder_.disassociate_edge_vertex_to_vertex( end );
                  }
                  else
                  {
                      // Only the end that touched the old vertex moves; the far end of the
                      // neighbouring edge is untouched. A second edge joining the same two
                      // vertices has both of its ends visited, and so becomes a loop on the new
                      // vertex.
                      builder_.set_edge_vertex( end, new_vertex );
                  }
              } );
            active_->set_value( edge, false );
            // Comes last, so that the base class learns of the merge once the edges already use
            // the new vertex.
            modifier.set_updated_vertex( info.vertices );
            return info;
        }

        void move_point( index_t vertex, const Point< dimension >& point )
        {
            // An isolated vertex has no segment to interpolate along, so it moves with its
            // attributes unchanged.
            if ( !curve_.is_vertex_isolated( vertex ) &&
                 curve_.vertex_attribute_manager()
                   .has_interpolable_attributes() )
            {
                // The new attribute values are read along whichever incident edge passes closest
                // to the target point. For a vertex between two edges, moving it along one of them
                // picks that edge, whose distance is then about zero.
                const auto best_edge = detail::nearest_element(
                  curve_.edges_around_vertex( vertex ),
                  []( const EdgeVertex& end ) { return end.edge_id; },
                  [&]( index_t edge ) {
                      return point_segment_distance( point,
                                                     curve_.segment( edge ) );
                  } );
                // Without a usable nearest edge the attributes keep their values, and the point
                // still moves.
                if ( best_edge != NO_ID )
                {
                    const auto& vertices = curve_.edge_vertices( best_edge );
                    interpolate_vertex_attribute(
                      vertices[0], vertices[1], point, vertex );
                }
            }
            // Must follow the interpolation, which measures distances and coordinates on the
            // segments as they were before the move.
            builder_.set_point( vertex, point );
        }

        std::vector< index_t > clean_edges()
        {
            // Indexed by edge, true meaning delete; this turns the activity flags round.
            std::vector< bool > to_delete( curve_.nb_edges() );
            for ( index_t edge = 0; edge < curve_.nb_edges(); ++edge )
            {
                to_delete[edge] = !active_->value( edge );
            }
            return builder_.delete_edges( to_delete );
        }

        std::vector< index_t > clean_vertices()
        {
            // Removes vertices that had no edge before the edits too, not just those a collapse
            // left behind.
            return builder_.delete_isolated_vertices();
        }

    private:
        /// Visits the edge ends around both vertices, as they stand before
        /// the visit (a loop edge's vertex is visited once).
        template< typename Action >
        void for_each_edge_end( const std::array< index_t, 2 >& vertices,
                                Action&& action )
        {
            // Both lists are taken before the first action runs, because the actions detach or
            // reassign ends and so change what the curve would answer for the second vertex.
            const auto around0 = curve_.edges_around_vertex( vertices[0] );
            // Both ends of a loop are around the same vertex, so a second pass would apply the
            // action to each of them twice.
            if ( vertices[0] == vertices[1] )
            {
                for ( const auto& end : around0 )
                {
                    action( end );
                }
                return;
            }
            const auto around1 = curve_.edges_around_vertex( vertices[1] );
            for ( const auto& end : around0 )
            {
                action( end );
            }
            for ( const auto& end : around1 )
            {
                action( end );
            }
        }

        void interpolate_vertex_attribute( index_t v0,
                                           index_t v1,
                                           const Point< dimension >& point,
                                           index_t target )
        {
            auto& manager = curve_.vertex_attribute_manager();
            if ( !manager.has_interpolable_attributes() )
            {
                return;
            }
            // Weights are taken at the requested point. For a segment from x = 0 to x = 10 and a
            // point at 2.5, the lambdas are 0.75 and 0.25, so values 4 and 8 at the ends give 0.75
            // * 4 + 0.25 * 8 = 5 at the target.
            const auto lambdas = safe_segment_barycentric_coordinates(
              point,
              Segment< dimension >{ curve_.point( v0 ), curve_.point( v1 ) } );
            AttributeLinearInterpolation interpolation;
            interpolation.indices = { v0, v1 };
            interpolation.lambdas = { lambdas[0], lambdas[1] };
            manager.interpolate_attribute_value( interpolation, target );
        }

    private:
        // Neither is owned: both must outlive this state, whose destructor still uses the curve.
        // The builder has to be one that edits this same curve, since what it writes is read back
        // through curve_.
        const EdgedCurve< dimension >& curve_;
        EdgedCurveBuilder< dimension >& builder_;
        // One flag per edge. Split and collapse set it to false and nothing here sets it back to
        // true.
        std::shared_ptr< VariableAttribute< bool > > active_;
    };

    template< index_t dimension >
    EdgedCurveModifier< dimension >::EdgedCurveModifier(
      const EdgedCurve< dimension >& curve,
      EdgedCurveBuilder< dimension >& builder )
      : impl_{ std::make_unique< Impl >( curve, builder ) }
    {
    }

    // Starts from the general vertex set types; the template arguments name the curve and builder
    // types of this dimension that Impl works on.
    template< index_t dimension >
    EdgedCurveModifier< dimension >::EdgedCurveModifier(
      const VertexSet& curve,
      VertexSetBuilder& builder,
      MeshModifierFactoryKey )
      : impl_{ detail::make_modifier_state< Impl,
                                            EdgedCurve< dimension >,
                                            EdgedCurveBuilder< dimension > >(
          curve,
          builder ) }
    {
    }

    // Leaves the source without a state, so it may only be destroyed or assigned to afterwards.
    template< index_t dimension >
    EdgedCurveModifier< dimension >::EdgedCurveModifier(
      EdgedCurveModifier&& ) noexcept = default;

    template< index_t dimension >
    EdgedCurveModifier< dimension >& EdgedCurveModifier< dimension >::operator=(
      EdgedCurveModifier&& other ) noexcept
    {
        if ( this != &other )
        {
            // Moves only the base part; other.impl_ is still intact for the next statement.
            VerticesModifier::operator=( std::move( other ) );
            // The state dropped here deletes the activity attribute in its destructor. When both
            // modifiers edit the same curve, that attribute is shared, and
            // release_shared_attributes exists to keep it for the state taken over.
            detail::take_modifier_state( impl_, other.impl_ );
        }
        return *this;
    }

    // Defined here because destroying Impl needs its complete type.
    template< index_t dimension >
    EdgedCurveModifier< dimension >::~EdgedCurveModifier() = default;

    template< index_t dimension >
    const EdgedCurve< dimension >& EdgedCurveModifier< dimension >::curve()
      const
    {
        return impl_->curve();
    }

    template< index_t dimension >
    EdgedCurveBuilder< dimension >& EdgedCurveModifier< dimension >::builder()
      const
    {
        return impl_->builder();
    }

    template< index_t dimension >
    bool EdgedCurveModifier< dimension >::is_edge_active( index_t edge ) const
    {
        return impl_->is_edge_active( edge );
    }

    template< index_t dimension >
    typename EdgedCurveModifier< dimension >::CollapseEdgeInfo
    EdgedCurveModifier< dimension >::collapse_edge(
      index_t edge,
      const Point< dimension >& point )
    {
        static constexpr auto OPERATION = "EdgedCurveModifier::collapse_edge";
        // Both checks come before Impl is called, since the edit starts by creating a vertex and
        // has no way to undo it.
        impl_->check_edge( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        // The copy matters when the caller passes a reference to one of the curve's own points, as
        // in collapse_edge( e, curve.point( v ) ): creating a vertex may relocate the storage
        // behind it.
        return impl_->collapse_edge( *this, edge, Point< dimension >{ point } );
    }

    template< index_t dimension >
    index_t EdgedCurveModifier< dimension >::split_edge(
      index_t edge,
      const Point< dimension >& point )
    {
        static constexpr auto OPERATION = "EdgedCurveModifier::split_edge";
        impl_->check_edge( OPERATION, edge );
        detail::check_edit_point( OPERATION, point );
        return impl_->split_edge( edge, Point< dimension >{ point } );
    }

    template< index_t dimension >
    void EdgedCurveModifier< dimension >::move_point(
      index_t vertex,
      const Point< dimension >& point )
    {
        static constexpr auto OPERATION = "EdgedCurveModifier::move_point";
        detail::check_element( vertex,
                               impl_->curve().nb_vertices(),
                               "Vertex",
                               "vertices",
                               "",
                               OPERATION );
        detail::check_edit_point( OPERATION, point );
        impl_->move_point( vertex, Point< dimension >{ point } );
    }

    template< index_t dimension >
    typename EdgedCurveModifier< dimension >::CleanMappings
    EdgedCurveModifier< dimension >::clean()
    {
        // Edges go first, so that isolated vertices are looked for on a curve already rid of its
        // inactive edges. Both steps renumber, so indices kept from before have to be translated
        // through the returned mappings.
        CleanMappings mappings;
        mappings.edges = clean_edges();
        mappings.vertices = clean_vertices();
        return mappings;
    }

    template< index_t dimension >
    std::vector< index_t > EdgedCurveModifier< dimension >::clean_edges()
    {
        return impl_->clean_edges();
    }

    template< index_t dimension >
    std::vector< index_t > EdgedCurveModifier< dimension >::clean_vertices()
    {
        auto mapping = impl_->clean_vertices();
        // Has to accompany the deletion, so vertices should be cleaned through this method and not
        // through Impl directly.
        clean_vertices_modifier();
        return mapping;
    }

    // Accepts every input without reading it: a curve edge has no orientation or area that a split
    // could spoil. The index is not checked here; split_edge does that itself.
    template< index_t dimension >
    bool is_split_edge_valid( const EdgedCurve< dimension >&,
                              index_t,
                              const Point< dimension >& )
    {
        return true;
    }

    // The detailed counterpart of is_split_edge_valid, which reports nothing beyond the
    // default-constructed result.
    template< index_t dimension >
    EdgedCurveSplitEdgeValidity split_edge_validity(
      const EdgedCurve< dimension >&,
      index_t,
      const Point< dimension >& )
    {
        return {};
    }

    // A true result does not vouch for the vertex index, which move_point checks on its own.
    template< index_t dimension >
    bool is_move_point_valid( const EdgedCurve< dimension >&,
                              index_t,
                              const Point< dimension >& )
    {
        return true;
    }

    template< index_t dimension >
    EdgedCurveMovePointValidity move_point_validity(
      const EdgedCurve< dimension >&,
      index_t,
      const Point< dimension >& )
    {
        return {};
    }

// The template bodies are visible only in this source, so a dimension not instantiated below would
// fail to link. A new free function template has to be added to this list as well. The last line
// has no semicolon, leaving it to each use.
#define QUARN_INSTANTIATE_CURVE_MODIFIER( D )                                  \
    template class EdgedCurveModifier< D >;                                    \
    template bool is_split_edge_valid(                                         \
      const EdgedCurve< D >&, index_t, const Point< D >& );                    \
    template EdgedCurveSplitEdgeValidity split_edge_validity(                  \
      const EdgedCurve< D >&, index_t, const Point< D >& );                    \
    template bool is_move_point_valid(                                         \
      const EdgedCurve< D >&, index_t, const Point< D >& );                    \
    template EdgedCurveMovePointValidity move_point_validity(                  \
      const EdgedCurve< D >&, index_t, const Point< D >& )

    QUARN_INSTANTIATE_CURVE_MODIFIER( 2 );
    QUARN_INSTANTIATE_CURVE_MODIFIER( 3 );
} // namespace quarn
