/*
 * Keeps the state behind RemeshAlgo out of the header: the output surface, the builder bound to it
 * and the origins of the output vertices. A derived remesher or caller fills the surface through
 * remeshed_builder and records origins with add_mapping or set_mapping, then calls common_output
 * once at the end. From that call on, whatever needs the surface raises, while the metric and the
 * locked vertices stay readable.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <simplex/frontal/remesh_algo.h>

namespace quarn::internal
{
    template< index_t dimension >
    class RemeshAlgo< dimension >::Impl
    {
    public:
        Impl( const Metric< dimension >& metric_field,
              absl::Span< const index_t > locked )
          : metric( metric_field )
          , remeshed( TriangulatedSurface< dimension >::create() )
          , remeshed_builder(
              TriangulatedSurfaceBuilder< dimension >::create( *remeshed ) )
          , lock_vertices( locked )
        {
            mapping.reserve( locked.size() );
        }

        void check_output() const
        {
            if ( !remeshed )
            {
                throw KernovaException( "[RemeshAlgo] The remeshed surface "
                                        "has already been handed out" );
            }
        }

        const Metric< dimension >& metric;
        // Declared before the builder because members are initialised in declaration order and the
        // builder is created from *remeshed.
        std::unique_ptr< TriangulatedSurface< dimension > > remeshed;
        std::unique_ptr< TriangulatedSurfaceBuilder< dimension > >
          remeshed_builder;
        absl::Span< const index_t > lock_vertices;
        std::vector< VertexOrigin > mapping;
    };

    template< index_t dimension >
    RemeshAlgo< dimension >::RemeshAlgo(
      const Metric< dimension >& metric,
      absl::Span< const index_t > lock_vertices )
      : impl_( std::make_unique< Impl >( metric, lock_vertices ) )
    {
    }

    // A moved-from object has a null impl_, so it may only be destroyed or assigned to.
    template< index_t dimension >
    RemeshAlgo< dimension >::RemeshAlgo( RemeshAlgo&& ) noexcept = default;

    template< index_t dimension >
    RemeshAlgo< dimension >& RemeshAlgo< dimension >::operator=(
      RemeshAlgo&& ) noexcept = default;

    // Defaulted here, where Impl is complete; the unique_ptr in the header could not delete an
    // incomplete type.
    template< index_t dimension >
    RemeshAlgo< dimension >::~RemeshAlgo() = default;

    template< index_t dimension >
    const Metric< dimension >& RemeshAlgo< dimension >::metric() const
    {
        return impl_->metric;
    }

    template< index_t dimension >
    const TriangulatedSurface< dimension >&
      RemeshAlgo< dimension >::remeshed() const
    {
        impl_->check_output();
        return *impl_->remeshed;
    }

    template< index_t dimension >
    TriangulatedSurfaceBuilder< dimension >&
      RemeshAlgo< dimension >::remeshed_builder()
    {
        impl_->check_output();
        return *impl_->remeshed_builder;
    }

    template< index_t dimension >
    absl::Span< const index_t > RemeshAlgo< dimension >::lock_vertices() const
    {
        return impl_->lock_vertices;
    }

    template< index_t dimension >
    const std::vector< VertexOrigin >& RemeshAlgo< dimension >::mapping() const
    {
        return impl_->mapping;
    }

    template< index_t dimension >
    void RemeshAlgo< dimension >::add_mapping( index_t vertex, bool locked )
    {
        // Appends, so calls have to follow the numbering of the output vertices: the fourth call
        // describes output vertex 3.
        impl_->mapping.push_back( { vertex, locked } );
    }

    template< index_t dimension >
    void RemeshAlgo< dimension >::set_mapping(
      std::vector< VertexOrigin >&& mapping )
    {
        impl_->mapping = std::move( mapping );
    }

    template< index_t dimension >
    RemeshedSurface< dimension > RemeshAlgo< dimension >::common_output()
    {
        impl_->check_output();
        RemeshedSurface< dimension > result;
        // The builder works on the surface, so it goes before the surface changes owner. Both
        // disappear together, which is why check_output can test the surface alone.
        impl_->remeshed_builder.reset();
        result.remeshed = std::move( impl_->remeshed );
        result.mapping = std::move( impl_->mapping );
        // A moved-from vector has an unspecified content; clearing it makes mapping() surely
        // empty.
        impl_->mapping.clear();
        return result;
    }

    template class RemeshAlgo< 2 >;
    template class RemeshAlgo< 3 >;
} // namespace quarn::internal
