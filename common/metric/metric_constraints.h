#pragma once

#include <common/metric/metric.h>
#include <kernova/model/model_forward.h>
#include <memory>
#include <optional>
#include <string_view>

namespace quarn
{
    template< index_t dimension >
    class PointSet;
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class TriangulatedSurface;

    namespace internal
    {
        template< typename Model >
        class JsonMetricConstraintsImpl;
    } // namespace internal

    namespace detail
    {
        template< typename Model >
        inline constexpr index_t model_dimension = 0;
        template<>
        inline constexpr index_t model_dimension< BRep > = 3;
        template<>
        inline constexpr index_t model_dimension< Section > = 2;

        /// What a caller wants of the size field of one model: a default
        /// target edge length, a gradation, values per component and per
        /// loose mesh. Sizes must be larger than 1e-6 and the gradation
        /// larger than 1; a refused call changes nothing. The model and the
        /// loose meshes must outlive the constraints.
        template< typename Model >
        class MetricConstraints
        {
        public:
            static constexpr index_t dimension = model_dimension< Model >;

            MetricConstraints( const MetricConstraints& ) = delete;
            MetricConstraints& operator=( const MetricConstraints& ) = delete;

            void set_default_metric( double metric );

            /// 0 while unset.
            [[nodiscard]] double default_metric() const;

            void set_corner_metric( const Corner< dimension >& corner,
                                    double metric );
            [[nodiscard]] std::optional< double > corner_metric(
              const Corner< dimension >& corner ) const;

            void set_line_metric( const Line< dimension >& line,
                                  double metric );
            [[nodiscard]] std::optional< double > line_metric(
              const Line< dimension >& line ) const;

            void set_surface_metric( const Surface< dimension >& surface,
                                     double metric );
            [[nodiscard]] std::optional< double > surface_metric(
              const Surface< dimension >& surface ) const;

            /// Loose meshes, held by reference; their boxes enlarge the
            /// domain of the metric.
            void set_point_set_metric( const PointSet< dimension >& mesh,
                                       double metric );
            void set_edged_curve_metric( const EdgedCurve< dimension >& mesh,
                                         double metric );
            void set_triangulated_surface_metric(
              TriangulatedSurface< dimension >& mesh,
              double metric );

            void set_gradation( double gradation );
            [[nodiscard]] double gradation() const;

            /// A constant metric when only the default is given and no model
            /// line is shorter, else a graded grid metric. The metric is
            /// owned here and replaced by the next build.
            const Metric< dimension >& build_metric();

            /// The JSON document of the default, the gradation and the
            /// component values. An import that is refused changes nothing.
            void import_constraints( std::string_view filename );
            void export_constraints( std::string_view filename ) const;

        protected:
            explicit MetricConstraints(
              std::unique_ptr< internal::JsonMetricConstraintsImpl< Model > >
                impl );
            ~MetricConstraints();

            [[nodiscard]] internal::JsonMetricConstraintsImpl< Model >& impl()
            {
                return *impl_;
            }

            [[nodiscard]] const internal::JsonMetricConstraintsImpl< Model >&
            impl() const
            {
                return *impl_;
            }

        private:
            std::unique_ptr< internal::JsonMetricConstraintsImpl< Model > >
              impl_;
        };
    } // namespace detail

    class BRepMetricConstraints : public detail::MetricConstraints< BRep >
    {
    public:
        explicit BRepMetricConstraints( const BRep& model );
        ~BRepMetricConstraints();

        void set_block_metric( const Block< 3 >& block, double metric );
        [[nodiscard]] std::optional< double > block_metric(
          const Block< 3 >& block ) const;

    private:
        class Impl;
    };

    class SectionMetricConstraints : public detail::MetricConstraints< Section >
    {
    public:
        explicit SectionMetricConstraints( const Section& model );
        ~SectionMetricConstraints();

    private:
        class Impl;
    };
} // namespace quarn
