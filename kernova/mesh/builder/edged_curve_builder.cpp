/*
 * Edits a curve by letting GraphBuilder handle vertices and edges while this class keeps one point
 * per vertex in mesh_.points_. The do_ methods apply the same creation, deletion or renumbering to
 * the points as to the graph, so a vertex index leads to its own point after any of these edits.
 * The builder works on the mesh it was given, which must outlive it.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/detail/point_creation.h>
#include <kernova/mesh/builder/kernova_edged_curve_builder.h>
#include <kernova/mesh/core/kernova_edged_curve.h>
#include <kernova/mesh/core/mesh_factory.h>

namespace quarn
{
    template< index_t dimension >
    EdgedCurveBuilder< dimension >::EdgedCurveBuilder(
      EdgedCurve< dimension >& mesh )
      : GraphBuilder( mesh )
      , mesh_( mesh )
    {
    }

    template< index_t dimension >
    EdgedCurveBuilder< dimension >::~EdgedCurveBuilder() = default;

    template< index_t dimension >
    std::unique_ptr< EdgedCurveBuilder< dimension > >
    EdgedCurveBuilder< dimension >::create( EdgedCurve< dimension >& mesh )
    {
        return detail::create_mesh_builder_as< EdgedCurveBuilder >( mesh );
    }

    template< index_t dimension >
    index_t EdgedCurveBuilder< dimension >::create_point(
      const Point< dimension >& point )
    {
        // Passing the builder itself lets the helper create the vertex through it, which grows the
        // point array before the point is stored.
        return detail::create_point(
          *this, mesh_.points_, point, "EdgedCurveBuilder::create_point" );
    }

    template< index_t dimension >
    void EdgedCurveBuilder< dimension >::set_point(
      index_t vertex,
      const Point< dimension >& point )
    {
        mesh_.points_.set_point(
          vertex, point, "EdgedCurveBuilder::set_point" );
    }

    template< index_t dimension >
    void EdgedCurveBuilder< dimension >::copy(
      const EdgedCurve< dimension >& from )
    {
        // Must come first: it throws when this mesh already has vertices or edges, and the points
        // are then still untouched.
        this->copy_graph( from );
        mesh_.points_.copy( from.points_ );
    }

    template< index_t dimension >
    void EdgedCurveBuilder< dimension >::do_create_vertices( index_t first,
                                                             index_t nb )
    {
        // The qualified name is needed, since a plain call would call this same method again
        // without end.
        GraphBuilder::do_create_vertices( first, nb );
        mesh_.points_.create_vertices( nb );
    }

    template< index_t dimension >
    void EdgedCurveBuilder< dimension >::do_delete_vertices(
      const std::vector< bool >& to_delete,
      absl::Span< const index_t > old2new )
    {
        GraphBuilder::do_delete_vertices( to_delete, old2new );
        // The flags are enough for the points, which hold no vertex index. The graph also needs
        // old2new to renumber the ends of its edges.
        mesh_.points_.delete_vertices( to_delete );
    }

    template< index_t dimension >
    void EdgedCurveBuilder< dimension >::do_permute_vertices(
      absl::Span< const index_t > old2new )
    {
        GraphBuilder::do_permute_vertices( old2new );
        mesh_.points_.permute_vertices( old2new );
    }

    template< index_t dimension >
    KernovaEdgedCurveBuilder< dimension >::KernovaEdgedCurveBuilder(
      KernovaEdgedCurve< dimension >& mesh )
      : EdgedCurveBuilder< dimension >( mesh )
    {
    }

    // Takes the general mesh type and casts it to the concrete one. A mesh of another type raises
    // std::bad_cast.
    template< index_t dimension >
    KernovaEdgedCurveBuilder< dimension >::KernovaEdgedCurveBuilder(
      VertexSet& mesh,
      MeshBuilderFactoryKey )
      : KernovaEdgedCurveBuilder(
          dynamic_cast< KernovaEdgedCurve< dimension >& >( mesh ) )
    {
    }

    template< index_t dimension >
    KernovaEdgedCurveBuilder< dimension >::~KernovaEdgedCurveBuilder() =
      default;

    // The templates are defined in this source file, so the dimensions in use must be instantiated
    // here. Another dimension would compile for a caller but fail to link.
    template class EdgedCurveBuilder< 2 >;
    template class EdgedCurveBuilder< 3 >;
    template class KernovaEdgedCurveBuilder< 2 >;
    template class KernovaEdgedCurveBuilder< 3 >;
} // namespace quarn
