#pragma once

#include <common/metric/metric_constraints.h>

namespace quarn
{
    template< index_t dimension >
    class ConstantMetric;
    template< index_t dimension >
    class GridMetric;
    template< index_t dimension >
    class CustomGridMetric;

    /// A lower estimate of the number of simplices (triangles for a
    /// Section, tetrahedra for a BRep) of a remeshing of the model to the
    /// metric: the measure to mesh divided by the measure of the ideal
    /// element of the local target length, summed over the grid cells that
    /// the model covers for grid metrics, rounded up and saturated at
    /// 4294967295. Raises KernovaException for a metric value that is not
    /// positive.
    template< typename Model >
    [[nodiscard]] index_t nb_minimum_apriori_simplex_elements(
      const ConstantMetric< detail::model_dimension< Model > >& metric,
      const Model& model );

    template< typename Model >
    [[nodiscard]] index_t nb_minimum_apriori_simplex_elements(
      const GridMetric< detail::model_dimension< Model > >& metric,
      const Model& model );

    template< typename Model >
    [[nodiscard]] index_t nb_minimum_apriori_simplex_elements(
      const CustomGridMetric< detail::model_dimension< Model > >& metric,
      const Model& model );
} // namespace quarn
