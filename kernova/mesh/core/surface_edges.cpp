/*
 * Keeps one numbered entry per distinct vertex pair and counts the polygon edges that use it. The
 * vertex pairs, user counts and attributes are parallel containers indexed by edge, while a hash
 * map leads from the packed, sorted pair back to that index. Adding a user may append to all of
 * them, whereas removing one only lowers a count, so edge indices hold until entries are deleted.
 * Renumbering vertices or compacting entries makes the map stale, so both end by rebuilding it.
 * Lengths and barycenters are read from the mesh on request and not stored.
 */
#include <algorithm>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/detail/mesh_storage.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace quarn
{
    template< index_t dimension >
    SurfaceEdges< dimension >::SurfaceEdges(
      const SurfaceMesh< dimension >& mesh )
      : mesh_( &mesh )
    {
    }

    template< index_t dimension >
    SurfaceEdges< dimension >::~SurfaceEdges() = default;

    template< index_t dimension >
    std::optional< index_t > SurfaceEdges< dimension >::edge_from_vertices(
      const std::array< index_t, 2 >& vertices ) const
    {
        // The key sorts the pair, so both orders reach the same entry. An edge whose last user was
        // removed is still found here; is_edge_isolated() tells the two cases apart.
        const auto found = lookup_.find( key( vertices[0], vertices[1] ) );
        if ( found == lookup_.end() )
        {
            return std::nullopt;
        }
        return found->second;
    }

    template< index_t dimension >
    double SurfaceEdges< dimension >::edge_length( index_t edge ) const
    {
        return mesh_->edge_length( edge_vertices_[edge] );
    }

    template< index_t dimension >
    Point< dimension > SurfaceEdges< dimension >::edge_barycenter(
      index_t edge ) const
    {
        const auto& vertices = edge_vertices_[edge];
        return ( mesh_->point( vertices[0] ) + mesh_->point( vertices[1] ) ) *
               0.5;
    }

    template< index_t dimension >
    index_t SurfaceEdges< dimension >::add_user( index_t v0, index_t v1 )
    {
        // The current count is the index a new entry will get. With 4 edges, the pair (7, 3)
        // becomes edge 4, stored as {3, 7}; a later (3, 7) finds it and raises its count to 2.
        const auto [entry, inserted] =
          lookup_.try_emplace( key( v0, v1 ), nb_edges() );
        if ( !inserted )
        {
            nb_users_[entry->second]++;
            return entry->second;
        }
        edge_vertices_.push_back( { std::min( v0, v1 ), std::max( v0, v1 ) } );
        nb_users_.push_back( 1 );
        // nb_edges() reads the size of the attributes, so it still gives the old count here;
        // growing by one brings it level with the two vectors.
        edge_attributes_.resize( nb_edges() + 1 );
        return entry->second;
    }

    template< index_t dimension >
    void SurfaceEdges< dimension >::reserve( std::size_t nb_edges )
    {
        edge_vertices_.reserve( nb_edges );
        nb_users_.reserve( nb_edges );
        lookup_.reserve( nb_edges );
        edge_attributes_.reserve( static_cast< index_t >( nb_edges ) );
    }

    template< index_t dimension >
    void SurfaceEdges< dimension >::remove_user( index_t v0, index_t v1 )
    {
        const auto found = lookup_.find( key( v0, v1 ) );
        // Counts are unsigned, so the test against zero keeps an extra removal from wrapping
        // around.
        if ( found != lookup_.end() && nb_users_[found->second] > 0 )
        {
            nb_users_[found->second]--;
        }
    }

    template< index_t dimension >
    void SurfaceEdges< dimension >::update_vertices(
      absl::Span< const index_t > old2new )
    {
        for ( auto& vertices : edge_vertices_ )
        {
            vertices = { detail::renumber( vertices[0], old2new ),
                         detail::renumber( vertices[1], old2new ) };
            // Renumbering can reverse the order: {2, 5} with 2 becoming 4 and 5 becoming 1 gives
            // {4, 1}, stored as {1, 4}.
            if ( vertices[1] < vertices[0] )
            {
                std::swap( vertices[0], vertices[1] );
            }
        }
        rebuild_lookup();
    }

    template< index_t dimension >
    std::vector< index_t > SurfaceEdges< dimension >::delete_edges(
      const std::vector< bool >& to_delete )
    {
        detail::check_deletion_flags(
          to_delete, nb_edges(), "SurfaceEdgesBuilder::delete_edges" );
        // The flags are all checked before anything is compacted, so a throw leaves the entries as
        // they were.
        for ( index_t e = 0; e < nb_edges(); ++e )
        {
            if ( to_delete[e] && nb_users_[e] != 0 )
            {
                throw KernovaException( "[SurfaceEdgesBuilder::delete_edges] "
                                        "Edge ",
                                        e,
                                        " is still used by ",
                                        nb_users_[e],
                                        " polygon edges" );
            }
        }
        auto old2new = detail::old2new_from_deletion( to_delete );
        if ( !detail::has_flag( to_delete ) )
        {
            return old2new;
        }
        detail::compact( edge_vertices_, to_delete );
        detail::compact( nb_users_, to_delete );
        edge_attributes_.delete_elements( to_delete );
        rebuild_lookup();
        return old2new;
    }

    template< index_t dimension >
    void SurfaceEdges< dimension >::copy( const SurfaceEdges& from )
    {
        // mesh_ is left alone: the copy keeps reading points from the mesh it was built for.
        edge_vertices_ = from.edge_vertices_;
        nb_users_ = from.nb_users_;
        lookup_ = from.lookup_;
        edge_attributes_.copy( from.edge_attributes_ );
    }

    template< index_t dimension >
    void SurfaceEdges< dimension >::rebuild_lookup()
    {
        lookup_.clear();
        lookup_.reserve( edge_vertices_.size() );
        for ( index_t e = 0; e < edge_vertices_.size(); ++e )
        {
            const auto& vertices = edge_vertices_[e];
            // Entries that lost a vertex could share a key: {2, 5} and {2, 7} both become 2 with
            // NO_ID once 5 and 7 are deleted.
            if ( vertices[0] != NO_ID && vertices[1] != NO_ID )
            {
                lookup_.emplace( key( vertices[0], vertices[1] ), e );
            }
        }
    }

    template class SurfaceEdges< 2 >;
    template class SurfaceEdges< 3 >;
} // namespace quarn
