/*
 * Forwards the edge index of a solid to a hidden implementation, so the header needs no knowledge
 * of how entries are stored. Adding a use finds or appends an edge and raises its counter, and
 * removing a use only lowers the counter. Edges left without users stay in place until
 * delete_isolated_edges() drops them. Lengths and barycenters are asked of the mesh, using the
 * vertex pair stored for the edge.
 */
#include <kernova/mesh/core/detail/solid_index_impls.h>

namespace quarn
{
    template< index_t dimension >
    SolidEdges< dimension >::SolidEdges( const SolidMesh< dimension >& mesh )
      : impl_( std::make_unique< Impl >( mesh ) )
    {
    }

    // Defined here because deleting the implementation needs its complete type, which the header
    // only declares.
    template< index_t dimension >
    SolidEdges< dimension >::~SolidEdges() = default;

    template< index_t dimension >
    void SolidEdges< dimension >::set_mesh( const SolidMesh< dimension >& mesh )
    {
        // The geometry queries go through the mesh known to the implementation, so it must be the
        // one whose vertices the entries refer to.
        impl_->set_mesh( mesh );
    }

    template< index_t dimension >
    void SolidEdges< dimension >::index_polyhedra()
    {
        impl_->index_polyhedra();
    }

    template< index_t dimension >
    void SolidEdges< dimension >::recount_uses()
    {
        impl_->recount_uses();
    }

    template< index_t dimension >
    index_t SolidEdges< dimension >::nb_edges() const
    {
        return impl_->size();
    }

    template< index_t dimension >
    const std::array< index_t, 2 >& SolidEdges< dimension >::edge_vertices(
      index_t edge ) const
    {
        return impl_->entry( edge );
    }

    template< index_t dimension >
    std::optional< index_t > SolidEdges< dimension >::edge_from_vertices(
      const std::array< index_t, 2 >& vertices ) const
    {
        // Since entries are stored sorted, { 7, 3 } finds the edge { 3, 7 }. An unknown pair is
        // not added, so callers must handle an empty result.
        return impl_->find( vertices );
    }

    template< index_t dimension >
    double SolidEdges< dimension >::edge_length( index_t edge ) const
    {
        // Computed on each call from the edge's two vertices; no length is kept here.
        return impl_->mesh().edge_length( edge_vertices( edge ) );
    }

    template< index_t dimension >
    Point< dimension > SolidEdges< dimension >::edge_barycenter(
      index_t edge ) const
    {
        return impl_->mesh().edge_barycenter( edge_vertices( edge ) );
    }

    template< index_t dimension >
    bool SolidEdges< dimension >::is_edge_isolated( index_t edge ) const
    {
        // An edge used by three polyhedra becomes isolated after its third removed use, yet it
        // still counts in nb_edges().
        return impl_->nb_uses( edge ) == 0;
    }

    template< index_t dimension >
    AttributeManager& SolidEdges< dimension >::edge_attribute_manager() const
    {
        // Gives write access to the attributes even on a const index.
        return impl_->attributes();
    }

    template< index_t dimension >
    index_t SolidEdges< dimension >::add_edge_use(
      const std::array< index_t, 2 >& vertices )
    {
        // Each call counts once, even for an edge that already exists, so it needs one matching
        // remove_edge_use().
        return impl_->add_use( vertices );
    }

    template< index_t dimension >
    void SolidEdges< dimension >::remove_edge_use(
      const std::array< index_t, 2 >& vertices )
    {
        impl_->remove_use( vertices );
    }

    template< index_t dimension >
    index_t SolidEdges< dimension >::nb_edge_uses( index_t edge ) const
    {
        return impl_->nb_uses( edge );
    }

    template< index_t dimension >
    void SolidEdges< dimension >::update_vertices(
      absl::Span< const index_t > old2new )
    {
        // Indexed by old vertex. Removing vertex 1 of four gives { 0, NO_ID, 1, 2 }, so edge { 2,
        // 3 } becomes { 1, 2 }.
        impl_->update_vertices( old2new );
    }

    template< index_t dimension >
    std::vector< index_t > SolidEdges< dimension >::delete_isolated_edges()
    {
        // Edge indices obtained before this call may no longer name the same edges.
        return impl_->delete_isolated();
    }

    template< index_t dimension >
    void SolidEdges< dimension >::reserve( index_t capacity )
    {
        // A total, not an increment: with 10 edges and 5 to come, pass 15.
        impl_->reserve( capacity );
    }

    template< index_t dimension >
    void SolidEdges< dimension >::copy( const SolidEdges& from )
    {
        // Copies the contents and not the pointer, so both indexes stay independent.
        impl_->copy( *from.impl_ );
    }

    template class SolidEdges< 3 >;
} // namespace quarn
