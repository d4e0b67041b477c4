/*
 * Exposes the values of a named cell attribute as a metric, without ever writing a value to a
 * cell. Queries are passed on to GridCellValues, which finds the cells concerned and reads the
 * attribute at that moment, so changes the caller makes later are seen by the next query. What
 * this layer adds is the exceptions for a point outside the grid and for a tetrahedron in 2D.
 */
#include <common/metric/custom_grid_metric.h>
#include <common/metric/detail/grid_cell_values.h>
#include <kernova/basic/exception.h>

namespace quarn
{
    // Only inherits the constructors. Wrapping the base class in Impl keeps its header out of the
    // public one.
    template< index_t dimension >
    class CustomGridMetric< dimension >::Impl
      : public detail::GridCellValues< dimension >
    {
    public:
        using detail::GridCellValues< dimension >::GridCellValues;
    };

    template< index_t dimension >
    CustomGridMetric< dimension >::CustomGridMetric(
      const Grid< dimension >& grid,
      std::string_view attribute_name )
      : impl_( std::make_unique< Impl >( grid, attribute_name ) )
    {
    }

    // Has to be defined where Impl is complete, since the unique_ptr deletes it.
    template< index_t dimension >
    CustomGridMetric< dimension >::~CustomGridMetric() = default;

    template< index_t dimension >
    const Grid< dimension >& CustomGridMetric< dimension >::grid() const
    {
        return impl_->grid();
    }

    template< index_t dimension >
    double CustomGridMetric< dimension >::metric(
      const Point< dimension >& point ) const
    {
        // An empty optional means that no cell contains the point. The test is on the optional and
        // not on the number, so a stored 0 is still returned.
        if ( const auto value = impl_->value_at( point ) )
        {
            return *value;
        }
        throw KernovaException(
          "[CustomGridMetric::metric] Query point is outisde the grid" );
    }

    template< index_t dimension >
    double CustomGridMetric< dimension >::metric( index_t cell ) const
    {
        return impl_->checked_value( cell );
    }

    template< index_t dimension >
    double CustomGridMetric< dimension >::minimal_metric(
      const Segment< dimension >& segment ) const
    {
        return impl_->minimal_value( segment );
    }

    template< index_t dimension >
    double CustomGridMetric< dimension >::minimal_metric(
      const Triangle< dimension >& triangle ) const
    {
        return impl_->minimal_value( triangle );
    }

    template< index_t dimension >
    double CustomGridMetric< dimension >::do_minimal_metric(
      const Tetrahedron& tetrahedron ) const
    {
        // The branch must be chosen at compile time: minimal_value of a tetrahedron is constrained
        // to dimension 3, so a plain if would not compile for the 2D class.
        if constexpr ( dimension == 3 )
        {
            return impl_->minimal_value( tetrahedron );
        }
        else
        {
            throw KernovaException( "[GridMetric::do_minimal_metric] Cannot "
                                    "call minimal_metric of a Tetrahdron on "
                                    "a 2D GridMetric." );
        }
    }

    template< index_t dimension >
    double CustomGridMetric< dimension >::average_metric() const
    {
        // With no cell set, this returns the unset value and does not raise; median_metric does
        // the same.
        return impl_->average();
    }

    template< index_t dimension >
    double CustomGridMetric< dimension >::median_metric() const
    {
        return impl_->median();
    }

    // These match the extern template declarations in the header, which stop other files from
    // instantiating the class themselves.
    template class CustomGridMetric< 2 >;
    template class CustomGridMetric< 3 >;
} // namespace quarn
