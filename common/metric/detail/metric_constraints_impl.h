#pragma once

#include <absl/container/flat_hash_map.h>
#include <array>
#include <common/metric/detail/metric_values.h>
#include <common/metric/grid_metric.h>
#include <common/metric/metric_constraints.h>
#include <functional>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/spatial/grid.h>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::internal
{
    /// The component kinds that carry values, in the order of the maps.
    enum struct MetricComponent : local_index_t
    {
        corner = 0,
        line = 1,
        surface = 2,
        block = 3
    };
    inline constexpr local_index_t NB_METRIC_COMPONENTS = 4;

    using ComponentMetrics = absl::flat_hash_map< uuid, double >;

    template< typename Model >
    class MetricConstraintsImpl
    {
    public:
        static constexpr index_t dimension = detail::model_dimension< Model >;

        explicit MetricConstraintsImpl( const Model& model );
        virtual ~MetricConstraintsImpl();

        void set_default_metric( double metric );
        [[nodiscard]] double default_metric() const { return default_metric_; }

        void set_gradation( double gradation );
        [[nodiscard]] double gradation() const { return gradation_; }

        /// Raises KernovaException unless the model holds a component of
        /// that kind with that uuid, and for a value check_metric_value
        /// refuses.
        void set_component_metric( MetricComponent kind,
                                   const uuid& id,
                                   double metric );

        /// True when the model holds a component of that kind with that
        /// uuid; a section takes any block uuid (it only carries block
        /// values through documents).
        [[nodiscard]] bool has_component( MetricComponent kind,
                                          const uuid& id ) const;

        /// Raises KernovaException "[MetricConstraints] <Kind> <uuid> is not
        /// a component of the model" unless has_component.
        void check_component( MetricComponent kind, const uuid& id ) const;
        [[nodiscard]] std::optional< double > component_metric(
          MetricComponent kind,
          const uuid& id ) const;
        [[nodiscard]] const ComponentMetrics& component_metrics(
          MetricComponent kind ) const
        {
            return components_[static_cast< local_index_t >( kind )];
        }

        void set_point_set_metric( const PointSet< dimension >& mesh,
                                   double metric );
        void set_edged_curve_metric( const EdgedCurve< dimension >& mesh,
                                     double metric );
        void set_triangulated_surface_metric(
          TriangulatedSurface< dimension >& mesh,
          double metric );

        const Metric< dimension >& build_metric();

    protected:
        /// Makes the empty grid metric that build_metric paints.
        virtual std::unique_ptr< GridMetric< dimension > > create_grid_metric(
          const Grid< dimension >& grid,
          double default_metric );

        [[nodiscard]] const Model& model() const { return model_; }

        /// Replaces the default, the gradation and adds the component
        /// values absent so far (the values must have been checked).
        void merge( double default_metric,
                    double gradation,
                    const std::array< ComponentMetrics, NB_METRIC_COMPONENTS >&
                      components );

    private:
        template< typename Mesh >
        using MeshMetrics = std::vector<
          std::pair< std::reference_wrapper< const Mesh >, double > >;

        [[nodiscard]] bool has_local_values() const;
        [[nodiscard]] bool has_line_shorter_than_default() const;
        void clamp_line_values();
        [[nodiscard]] std::unique_ptr< GridMetric< dimension > > paint(
          const Grid< dimension >& grid );

    private:
        const Model& model_;
        BoundingBox< dimension > bbox_;
        double default_metric_{ 0 };
        double gradation_{ 1.2 };
        std::array< ComponentMetrics, NB_METRIC_COMPONENTS > components_;
        MeshMetrics< PointSet< dimension > > point_sets_;
        MeshMetrics< EdgedCurve< dimension > > edged_curves_;
        MeshMetrics< TriangulatedSurface< dimension > > triangulated_surfaces_;
        std::unique_ptr< Metric< dimension > > metric_;
        std::unique_ptr< Grid< dimension > > grid_;
    };

    /// Adds the metric constraints document (JSON) to the constraints.
    template< typename Model >
    class JsonMetricConstraintsImpl : public MetricConstraintsImpl< Model >
    {
    public:
        using MetricConstraintsImpl< Model >::MetricConstraintsImpl;

        void import_constraints( std::string_view filename );
        void export_constraints( std::string_view filename ) const;
    };

    extern template class MetricConstraintsImpl< BRep >;
    extern template class MetricConstraintsImpl< Section >;
    extern template class JsonMetricConstraintsImpl< BRep >;
    extern template class JsonMetricConstraintsImpl< Section >;
} // namespace quarn::internal
