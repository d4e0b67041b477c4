/*
 * Adds, removes and reorders vertices while keeping the vertex attributes and the storage of
 * derived builders in step. Public methods check their input, then update the attributes and call
 * a do_* hook, which does nothing at this level. Creation resizes the attributes before the hook,
 * whereas deletion and permutation call the hook first.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/vertex_set_builder.h>
#include <kernova/mesh/core/detail/mesh_storage.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/vertex_set.h>

namespace quarn
{
    VertexSetBuilder::VertexSetBuilder( VertexSet& mesh )
      : IdentifierBuilder( mesh )
      , vertex_set_( mesh )
    {
    }

    VertexSetBuilder::~VertexSetBuilder() = default;

    index_t VertexSetBuilder::create_vertex()
    {
        return create_vertices( 1 );
    }

    index_t VertexSetBuilder::create_vertices( index_t nb )
    {
        const auto first = vertex_set_.nb_vertices();
        // Comparing with the room left avoids a wrapping first + nb. The total stays at most NO_ID
        // - 1, so no vertex gets NO_ID as its index.
        if ( nb > NO_ID - 1 - first )
        {
            throw KernovaException( "[VertexSetBuilder::create_vertices] Too "
                                    "many vertices: ",
                                    first,
                                    " + ",
                                    nb );
        }
        vertex_set_.vertex_attributes_.resize( first + nb );
        do_create_vertices( first, nb );
        return first;
    }

    std::vector< index_t > VertexSetBuilder::delete_vertices(
      const std::vector< bool >& to_delete )
    {
        detail::check_deletion_flags( to_delete,
                                      vertex_set_.nb_vertices(),
                                      "VertexSetBuilder::delete_vertices" );
        auto old2new = detail::old2new_from_deletion( to_delete );
        // Without a flagged vertex the mapping is the identity and no hook runs. Flags { false,
        // true, false } would give { 0, NO_ID, 1 } and go on.
        if ( !detail::has_flag( to_delete ) )
        {
            return old2new;
        }
        // The hook may raise, so it runs while the attributes are still untouched.
        do_delete_vertices( to_delete, old2new );
        vertex_set_.vertex_attributes_.delete_elements( to_delete );
        return old2new;
    }

    void VertexSetBuilder::permute_vertices(
      absl::Span< const index_t > old2new )
    {
        detail::check_permutation( old2new,
                                   vertex_set_.nb_vertices(),
                                   "VertexSetBuilder::permute_vertices" );
        do_permute_vertices( old2new );
        vertex_set_.vertex_attributes_.permute_elements( old2new );
    }

    std::unique_ptr< VertexSetBuilder > VertexSetBuilder::create(
      VertexSet& mesh )
    {
        return MeshBuilderFactory::create(
          mesh.impl_name(), mesh, MeshBuilderFactoryKey{} );
    }

    void VertexSetBuilder::do_create_vertices( index_t, index_t ) {}

    void VertexSetBuilder::do_delete_vertices( const std::vector< bool >&,
                                               absl::Span< const index_t > )
    {
    }

    void VertexSetBuilder::do_permute_vertices( absl::Span< const index_t > ) {}

    void VertexSetBuilder::copy_vertices( const VertexSet& from )
    {
        // Runs no do_* hook: a level with its own per-vertex storage has to copy that itself.
        vertex_set_.vertex_attributes_.copy( from.vertex_attributes_ );
    }
} // namespace quarn
