/*
 * Gives callers a checked entry into the shared model editing code, for models in 3D and 2D. Calls
 * that take a component or a unique vertex check it first under the operation's name, then forward
 * to the implementation object, which holds the mesh editors and does the work. Cleanings and
 * reservations are forwarded directly. The object keeps one piece of state beside that
 * implementation: the inherited map of replaced unique vertices, which answers queries without
 * going through it.
 */
#include <common/modifier/detail/edit_checks.h>
#include <common/modifier/detail/model_geometric_modifier_front.h>
#include <kernova/geometry/vector.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>

namespace quarn::internal
{
    // Takes sole ownership of the implementation. A derived implementation may be passed, since
    // its base has a virtual destructor.
    template< typename Model >
    ModelGeometricModifierFront< Model >::ModelGeometricModifierFront(
      std::unique_ptr< ModelGeometricModifier< Model > > impl )
      : impl_( std::move( impl ) )
    {
    }

    // Moves the replacement map together with the implementation pointer. References to component
    // editors stay valid because the implementation itself does not move, but the source is left
    // with a null pointer, so it may only be destroyed or assigned to.
    template< typename Model >
    ModelGeometricModifierFront< Model >::ModelGeometricModifierFront(
      ModelGeometricModifierFront&& ) noexcept = default;

    // Destroys the implementation held until then, and with it every component editor handed out
    // by reference.
    template< typename Model >
    ModelGeometricModifierFront< Model >&
    ModelGeometricModifierFront< Model >::operator=(
      ModelGeometricModifierFront&& ) noexcept = default;

    template< typename Model >
    ModelGeometricModifierFront< Model >::~ModelGeometricModifierFront() =
      default;

    template< typename Model >
    const Model& ModelGeometricModifierFront< Model >::model() const
    {
        return impl_->model();
    }

    template< typename Model >
    auto ModelGeometricModifierFront< Model >::line_modifier(
      const Line< dimension >& line ) -> EdgedCurveModifier< dimension >&
    {
        // Checked before the lookup because editors are stored by component uuid and created on
        // demand: a line from elsewhere must not get an entry.
        impl_->check_component( "ModelGeometricModifier::line_modifier", line );
        return impl_->line_modifier( line );
    }

    template< typename Model >
    auto ModelGeometricModifierFront< Model >::surface_modifier(
      const Surface< dimension >& surface )
      -> TriangulatedSurfaceModifier< dimension >&
    {
        impl_->check_component( "ModelGeometricModifier::surface_modifier",
                                surface );
        return impl_->surface_modifier( surface );
    }

    // Although const, this query can create the line's editor on first use, as constness does not
    // extend through the implementation pointer. The same holds for the other activity and vertex
    // queries.
    template< typename Model >
    bool ModelGeometricModifierFront< Model >::is_edge_active(
      const Line< dimension >& line,
      index_t edge ) const
    {
        impl_->check_component( "ModelGeometricModifier::is_edge_active", line );
        return impl_->line_modifier( line ).is_edge_active( edge );
    }

    template< typename Model >
    bool ModelGeometricModifierFront< Model >::is_edge_active(
      const Surface< dimension >& surface,
      index_t edge ) const
    {
        impl_->check_component( "ModelGeometricModifier::is_edge_active",
                                surface );
        return impl_->surface_modifier( surface ).is_edge_active( edge );
    }

    template< typename Model >
    bool ModelGeometricModifierFront< Model >::is_triangle_active(
      const Surface< dimension >& surface,
      index_t triangle ) const
    {
        impl_->check_component( "ModelGeometricModifier::is_triangle_active",
                                surface );
        return impl_->surface_modifier( surface ).is_triangle_active(
          triangle );
    }

    // The index is in the line's own mesh numbering, not that of the unique vertices, hence the
    // need for the component.
    template< typename Model >
    index_t ModelGeometricModifierFront< Model >::updated_vertex(
      const Line< dimension >& line,
      index_t vertex ) const
    {
        impl_->check_component( "ModelGeometricModifier::updated_vertex", line );
        return impl_->line_modifier( line ).updated_vertex( vertex );
    }

    template< typename Model >
    index_t ModelGeometricModifierFront< Model >::updated_vertex(
      const Surface< dimension >& surface,
      index_t vertex ) const
    {
        impl_->check_component( "ModelGeometricModifier::updated_vertex",
                                surface );
        return impl_->surface_modifier( surface ).updated_vertex( vertex );
    }

    template< typename Model >
    index_t ModelGeometricModifierFront< Model >::updated_unique_vertex(
      index_t unique_vertex ) const
    {
        // The qualified call is required: the two-argument overloads of this class hide the base's
        // function of the same name.
        return VerticesModifier::updated_vertex( unique_vertex );
    }

    template< typename Model >
    void ModelGeometricModifierFront< Model >::move_point(
      index_t unique_vertex,
      const Point< dimension >& point )
    {
        static constexpr auto OPERATION = "ModelGeometricModifier::move_point";
        impl_->check_unique_vertex( OPERATION, unique_vertex );
        detail::check_edit_point( OPERATION, point );
        // Passes a copy because the caller's reference may point at the coordinates of a mesh
        // vertex that this very move overwrites.
        impl_->move_point( unique_vertex, Point< dimension >{ point } );
    }

    // Unlike a move to a given point, the result depends on the current position, so an in-range
    // unique vertex can still be refused.
    template< typename Model >
    void ModelGeometricModifierFront< Model >::translate_point(
      index_t unique_vertex,
      const Vector< dimension >& translation )
    {
        impl_->check_unique_vertex( "ModelGeometricModifier::translate_point",
                                    unique_vertex );
        impl_->translate_point( unique_vertex, translation );
    }

    template< typename Model >
    void ModelGeometricModifierFront< Model >::rescale_point(
      index_t unique_vertex,
      double factor )
    {
        impl_->check_unique_vertex( "ModelGeometricModifier::rescale_point",
                                    unique_vertex );
        impl_->rescale_point( unique_vertex, factor );
    }

    // Takes one factor per axis: three for a BRep, two for a Section.
    template< typename Model >
    void ModelGeometricModifierFront< Model >::rescale_point(
      index_t unique_vertex,
      const std::array< double, dimension >& factors )
    {
        impl_->check_unique_vertex( "ModelGeometricModifier::rescale_point",
                                    unique_vertex );
        impl_->rescale_point( unique_vertex, factors );
    }

    template< typename Model >
    ComponentMapping ModelGeometricModifierFront< Model >::clean_edges_lines()
    {
        return impl_->clean_edges_lines();
    }

    template< typename Model >
    ComponentMapping
    ModelGeometricModifierFront< Model >::clean_triangles_surfaces()
    {
        return impl_->clean_triangles_surfaces();
    }

    template< typename Model >
    ComponentMapping
    ModelGeometricModifierFront< Model >::clean_vertices_lines()
    {
        return impl_->clean_vertices_lines();
    }

    template< typename Model >
    ComponentMapping
    ModelGeometricModifierFront< Model >::clean_vertices_surfaces()
    {
        return impl_->clean_vertices_surfaces();
    }

    // Returns a single old-to-new list, as unique vertices belong to the whole model. The
    // replacement map is not passed along, so callers must renumber the indices they hold from
    // this list.
    template< typename Model >
    std::vector< index_t >
    ModelGeometricModifierFront< Model >::clean_unique_vertices()
    {
        return impl_->clean_unique_vertices();
    }

    // For example, with 10 unique vertices, reserving 3 for a first surface and 2 for a second
    // gives them 10 to 12 and 13 to 14. If the first collapses only twice, 12 stays unused until
    // the unique vertices are cleaned.
    template< typename Model >
    void ModelGeometricModifierFront< Model >::reserve_collapse_vertices(
      absl::Span< const std::pair< uuid, index_t > > surfaces )
    {
        impl_->reserve_collapse_vertices( surfaces );
    }

    // The member definitions are visible only here, so other sources link against these two
    // instantiations. Another model type would need its own line here, besides its traits and an
    // instantiated implementation.
    template class ModelGeometricModifierFront< BRep >;
    template class ModelGeometricModifierFront< Section >;
} // namespace quarn::internal
