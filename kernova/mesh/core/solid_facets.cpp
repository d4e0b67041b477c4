/*
 * Answers queries on the distinct facets of a solid mesh and lets the mesh and its builders update
 * them, handing nearly every call to an Impl that holds the entries, use counters and attributes.
 * The mesh is given at construction and again through set_mesh when it moves, since the barycenter
 * reads vertex positions from it. Uses are added and removed by vertex list; a facet whose count
 * falls to zero keeps its entry until delete_isolated_facets.
 */
#include <kernova/mesh/core/detail/solid_index_impls.h>

namespace quarn
{
    template< index_t dimension >
    SolidFacets< dimension >::SolidFacets( const SolidMesh< dimension >& mesh )
      : impl_( std::make_unique< Impl >( mesh ) )
    {
    }

    // Defaulted here, where Impl is complete: the unique_ptr needs the full type to delete it, and
    // the header only declares it.
    template< index_t dimension >
    SolidFacets< dimension >::~SolidFacets() = default;

    template< index_t dimension >
    void SolidFacets< dimension >::set_mesh(
      const SolidMesh< dimension >& mesh )
    {
        impl_->set_mesh( mesh );
    }

    template< index_t dimension >
    void SolidFacets< dimension >::index_polyhedra()
    {
        impl_->index_polyhedra();
    }

    template< index_t dimension >
    void SolidFacets< dimension >::recount_uses()
    {
        impl_->recount_uses();
    }

    template< index_t dimension >
    index_t SolidFacets< dimension >::nb_facets() const
    {
        return impl_->size();
    }

    template< index_t dimension >
    const PolyhedronFacetVertices& SolidFacets< dimension >::facet_vertices(
      index_t facet ) const
    {
        return impl_->entry( facet );
    }

    template< index_t dimension >
    std::optional< index_t > SolidFacets< dimension >::facet_from_vertices(
      absl::Span< const index_t > vertices ) const
    {
        return impl_->find( vertices );
    }

    template< index_t dimension >
    Point< dimension > SolidFacets< dimension >::facet_barycenter(
      index_t facet ) const
    {
        const auto& vertices = facet_vertices( facet );
        // The sum starts from a default-constructed Point, which has to be the origin. The result
        // is the mean of the vertices, not the centroid of the area.
        Point< dimension > barycenter;
        for ( const auto vertex : vertices )
        {
            barycenter += impl_->mesh().point( vertex );
        }
        return barycenter / static_cast< double >( vertices.size() );
    }

    template< index_t dimension >
    bool SolidFacets< dimension >::is_facet_isolated( index_t facet ) const
    {
        return impl_->nb_uses( facet ) == 0;
    }

    template< index_t dimension >
    AttributeManager& SolidFacets< dimension >::facet_attribute_manager() const
    {
        return impl_->attributes();
    }

    template< index_t dimension >
    index_t SolidFacets< dimension >::add_facet_use(
      absl::Span< const index_t > vertices )
    {
        return impl_->add_use( vertices );
    }

    template< index_t dimension >
    void SolidFacets< dimension >::remove_facet_use(
      absl::Span< const index_t > vertices )
    {
        impl_->remove_use( vertices );
    }

    template< index_t dimension >
    index_t SolidFacets< dimension >::nb_facet_uses( index_t facet ) const
    {
        return impl_->nb_uses( facet );
    }

    template< index_t dimension >
    void SolidFacets< dimension >::update_vertices(
      absl::Span< const index_t > old2new )
    {
        impl_->update_vertices( old2new );
    }

    template< index_t dimension >
    std::vector< index_t > SolidFacets< dimension >::delete_isolated_facets()
    {
        return impl_->delete_isolated();
    }

    template< index_t dimension >
    void SolidFacets< dimension >::reserve( index_t capacity )
    {
        impl_->reserve( capacity );
    }

    template< index_t dimension >
    void SolidFacets< dimension >::copy( const SolidFacets& from )
    {
        impl_->copy( *from.impl_ );
    }

    // The members are defined in this file, so other files link to this instantiation; another
    // dimension needs its own line here.
    template class SolidFacets< 3 >;
} // namespace quarn
