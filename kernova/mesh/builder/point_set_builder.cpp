/*
 * Edits a point set by keeping its vertices and their coordinates in step. The do_* overrides run
 * the vertex part of VertexSetBuilder first and then apply the same change to points_, so
 * coordinates stay aligned with vertex indices. Points enter through create_point or copy, and the
 * derived builder at the end is the one that can be constructed from a plain VertexSet.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/detail/point_creation.h>
#include <kernova/mesh/builder/kernova_point_set_builder.h>
#include <kernova/mesh/core/kernova_point_set.h>
#include <kernova/mesh/core/mesh_factory.h>

namespace quarn
{
    template< index_t dimension >
    PointSetBuilder< dimension >::PointSetBuilder( PointSet< dimension >& mesh )
      : VertexSetBuilder( mesh )
      , mesh_( mesh )
    {
    }

    template< index_t dimension >
    PointSetBuilder< dimension >::~PointSetBuilder() = default;

    template< index_t dimension >
    std::unique_ptr< PointSetBuilder< dimension > >
    PointSetBuilder< dimension >::create( PointSet< dimension >& mesh )
    {
        return detail::create_mesh_builder_as< PointSetBuilder >( mesh );
    }

    template< index_t dimension >
    index_t PointSetBuilder< dimension >::create_point(
      const Point< dimension >& point )
    {
        // The helper gets the builder as well as the point storage, since a new point also needs a
        // new vertex. The text names the method for error messages.
        return detail::create_point(
          *this, mesh_.points_, point, "PointSetBuilder::create_point" );
    }

    template< index_t dimension >
    void PointSetBuilder< dimension >::set_point(
      index_t vertex,
      const Point< dimension >& point )
    {
        mesh_.points_.set_point( vertex, point, "PointSetBuilder::set_point" );
    }

    template< index_t dimension >
    void PointSetBuilder< dimension >::copy( const PointSet< dimension >& from )
    {
        // Copying gives vertices the source's indices, which leaves no room for existing ones.
        if ( mesh_.nb_vertices() != 0 )
        {
            throw KernovaException(
              "[PointSetBuilder::copy] Mesh should be empty" );
        }
        this->copy_vertices( from );
        mesh_.points_.copy( from.points_ );
    }

    template< index_t dimension >
    void PointSetBuilder< dimension >::do_create_vertices( index_t first,
                                                           index_t nb )
    {
        VertexSetBuilder::do_create_vertices( first, nb );
        // Points are appended at the end, so the count is enough and `first` serves the base class
        // only.
        mesh_.points_.create_vertices( nb );
    }

    template< index_t dimension >
    void PointSetBuilder< dimension >::do_delete_vertices(
      const std::vector< bool >& to_delete,
      absl::Span< const index_t > old2new )
    {
        VertexSetBuilder::do_delete_vertices( to_delete, old2new );
        // The flags alone tell which coordinates go; the remaining ones keep their relative order,
        // as the vertices do.
        mesh_.points_.delete_vertices( to_delete );
    }

    template< index_t dimension >
    void PointSetBuilder< dimension >::do_permute_vertices(
      absl::Span< const index_t > old2new )
    {
        VertexSetBuilder::do_permute_vertices( old2new );
        mesh_.points_.permute_vertices( old2new );
    }

    template< index_t dimension >
    KernovaPointSetBuilder< dimension >::KernovaPointSetBuilder(
      KernovaPointSet< dimension >& mesh )
      : PointSetBuilder< dimension >( mesh )
    {
    }

    // The cast to a reference throws std::bad_cast when the mesh is of another implementation.
    template< index_t dimension >
    KernovaPointSetBuilder< dimension >::KernovaPointSetBuilder(
      VertexSet& mesh,
      MeshBuilderFactoryKey )
      : KernovaPointSetBuilder(
          dynamic_cast< KernovaPointSet< dimension >& >( mesh ) )
    {
    }

    template< index_t dimension >
    KernovaPointSetBuilder< dimension >::~KernovaPointSetBuilder() = default;

    // The template bodies are in this source file, so only dimensions 2 and 3 can be linked.
    template class PointSetBuilder< 2 >;
    template class PointSetBuilder< 3 >;
    template class KernovaPointSetBuilder< 2 >;
    template class KernovaPointSetBuilder< 3 >;
} // namespace quarn
