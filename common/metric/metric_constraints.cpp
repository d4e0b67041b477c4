/*
 * Turns target edge lengths set on model components and free meshes into one metric that a mesher
 * can query. Setters check and store the values; build_metric() then picks a constant metric when
 * nothing local matters, or else limits line values by line length, sizes a grid from the smallest
 * value, paints the values into it and grades the result. The public classes forward to an
 * implementation object that owns the grid and the metric, so the returned reference depends on
 * that object. A default metric must be set before building.
 */
#include <algorithm>
#include <cmath>
#include <common/metric/brep_grid_metric.h>
#include <common/metric/constant_metric.h>
#include <common/metric/detail/metric_constraints_impl.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>

namespace
{
    // Upper bound handed to the grid builder. It keeps a tiny target length in a large box from
    // asking for an unbounded amount of memory.
    constexpr quarn::index_t MAX_NB_CELLS = 10000000;

    /// Sum of the edge lengths of the line mesh.
    template< quarn::index_t dimension >
    double line_length( const quarn::Line< dimension >& line )
    {
        // A mesh without edges gives a length of 0.
        const auto& mesh = line.mesh();
        double length{ 0 };
        for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
        {
            length += mesh.edge_length( e );
        }
        return length;
    }

    // Indexed by the numeric value of MetricComponent, so the order must follow that enum. There
    // is no entry for blocks, because paint() looks up words only for corners, lines and surfaces.
    constexpr std::array< std::string_view, 3 > COMPONENT_WORDS{ "corner",
                                                                 "line",
                                                                 "surface" };

    // Also indexed by MetricComponent, here with blocks included, since check_component() may be
    // asked about any of the four kinds.
    constexpr std::array< std::string_view, 4 > COMPONENT_TYPES{ "Corner",
                                                                 "Line",
                                                                 "Surface",
                                                                 "Block" };

    /// Checks the value, keeps the mesh with it and widens the box to the
    /// mesh.
    template< typename MeshMetrics, typename Mesh, quarn::index_t dimension >
    void add_mesh_metric( MeshMetrics& entries,
                          quarn::BoundingBox< dimension >& bbox,
                          const Mesh& mesh,
                          double metric )
    {
        // The check comes first so that a rejected value leaves both the list and the box
        // unchanged. The box must contain the mesh because the grid is later built from it, and
        // painting needs cells where the mesh lies.
        quarn::detail::check_metric_value( metric );
        entries.emplace_back( mesh, metric );
        bbox.add_box( mesh.bounding_box() );
    }
} // namespace

namespace quarn::detail
{
    void check_metric_value( double metric )
    {
        // The negated comparison also rejects NaN, for which every ordering test is false; writing
        // it as metric <= GLOBAL_EPSILON would let NaN through.
        if ( !( metric > GLOBAL_EPSILON ) )
        {
            throw KernovaException(
              "[MetricConstraints] Metric should be larger than epsilon, "
              "provided ",
              metric );
        }
        // Only positive infinity can reach this test, as negative infinity has already failed the
        // one above.
        if ( std::isinf( metric ) )
        {
            throw KernovaException(
              "[MetricConstraints] Metric should be finite, provided ",
              metric );
        }
    }

    void check_gradation( double gradation )
    {
        // Exactly 1 is refused, and so is NaN, through the same negated form as in
        // check_metric_value().
        if ( !( gradation > 1 ) )
        {
            throw KernovaException(
              "[MetricConstraints] Gradation should be larger than 1, "
              "provided ",
              gradation );
        }
    }
} // namespace quarn::detail

namespace quarn::internal
{
    template< typename Model >
    MetricConstraintsImpl< Model >::MetricConstraintsImpl( const Model& model )
      : model_( model )
      , bbox_( model.bounding_box() )
    {
    }

    template< typename Model >
    MetricConstraintsImpl< Model >::~MetricConstraintsImpl()
    {
        // The metric refers to the grid.
        metric_.reset();
    }

    template< typename Model >
    void MetricConstraintsImpl< Model >::set_default_metric( double metric )
    {
        // Throws before the assignment, so the previous default survives a bad value.
        detail::check_metric_value( metric );
        default_metric_ = metric;
    }

    template< typename Model >
    void MetricConstraintsImpl< Model >::set_gradation( double gradation )
    {
        detail::check_gradation( gradation );
        gradation_ = gradation;
    }

    template< typename Model >
    void MetricConstraintsImpl< Model >::set_component_metric(
      MetricComponent kind,
      const uuid& id,
      double metric )
    {
        // Both checks run before the map is touched. A second call for the same component replaces
        // its value, unlike merge(), which keeps the existing one.
        check_component( kind, id );
        detail::check_metric_value( metric );
        components_[static_cast< local_index_t >( kind )].insert_or_assign(
          id, metric );
    }

    template< typename Model >
    bool MetricConstraintsImpl< Model >::has_component( MetricComponent kind,
                                                        const uuid& id ) const
    {
        switch ( kind )
        {
            case MetricComponent::corner:
                return model_.has_corner( id );
            case MetricComponent::line:
                return model_.has_line( id );
            case MetricComponent::surface:
                return model_.has_surface( id );
            case MetricComponent::block:
                // The compile-time branch keeps has_block() from being instantiated for
                // two-dimensional models. In that case a block id is accepted without a lookup.
                if constexpr ( dimension == 3 )
                {
                    return model_.has_block( id );
                }
                else
                {
                    return true;
                }
        }
        return false;
    }

    template< typename Model >
    void MetricConstraintsImpl< Model >::check_component( MetricComponent kind,
                                                          const uuid& id ) const
    {
        if ( !has_component( kind, id ) )
        {
            throw KernovaException(
              "[MetricConstraints] ",
              COMPONENT_TYPES[static_cast< local_index_t >( kind )],
              " ",
              id.string(),
              " is not a component of the model" );
        }
    }

    template< typename Model >
    std::optional< double > MetricConstraintsImpl< Model >::component_metric(
      MetricComponent kind,
      const uuid& id ) const
    {
        // An empty result means that no value is stored for the component; the default metric is
        // not substituted. For a line, the value may be one that clamp_line_values() lowered or
        // added during an earlier build.
        const auto& values = component_metrics( kind );
        const auto found = values.find( id );
        if ( found == values.end() )
        {
            return std::nullopt;
        }
        return found->second;
    }

    template< typename Model >
    void MetricConstraintsImpl< Model >::set_point_set_metric(
      const PointSet< dimension >& mesh,
      double metric )
    {
        // Entries are appended, so giving the same mesh twice keeps both values, and each is
        // painted. The same goes for curves and surfaces.
        add_mesh_metric( point_sets_, bbox_, mesh, metric );
    }

    template< typename Model >
    void MetricConstraintsImpl< Model >::set_edged_curve_metric(
      const EdgedCurve< dimension >& mesh,
      double metric )
    {
        add_mesh_metric( edged_curves_, bbox_, mesh, metric );
    }

    template< typename Model >
    void MetricConstraintsImpl< Model >::set_triangulated_surface_metric(
      TriangulatedSurface< dimension >& mesh,
      double metric )
    {
        add_mesh_metric( triangulated_surfaces_, bbox_, mesh, metric );
    }

    template< typename Model >
    void MetricConstraintsImpl< Model >::merge(
      double default_metric,
      double gradation,
      const std::array< ComponentMetrics, NB_METRIC_COMPONENTS >& components )
    {
        // The default and the gradation are overwritten without a check here, so callers must pass
        // values that are already valid.
        default_metric_ = default_metric;
        gradation_ = gradation;
        for ( local_index_t kind = 0; kind < NB_METRIC_COMPONENTS; kind++ )
        {
            for ( const auto& [id, metric] : components[kind] )
            {
                // Leaves the value alone when the id is already present: with 2 stored and 5
                // merged for the same line, the line keeps 2.
                components_[kind].try_emplace( id, metric );
            }
        }
    }

    template< typename Model >
    bool MetricConstraintsImpl< Model >::has_local_values() const
    {
        // Block values count as well, since they sit in the same array as those of corners, lines
        // and surfaces.
        return std::any_of( components_.begin(),
                            components_.end(),
                            []( const ComponentMetrics& values )
                            { return !values.empty(); } ) ||
               !point_sets_.empty() || !edged_curves_.empty() ||
               !triangulated_surfaces_.empty();
    }

    template< typename Model >
    bool MetricConstraintsImpl< Model >::has_line_shorter_than_default() const
    {
        for ( const auto& line : model_.lines() )
        {
            // Strictly shorter, the same test as in clamp_line_values(). A line exactly as long as
            // the default does not force a grid, and no value would be added for it.
            if ( line_length( line ) < default_metric_ )
            {
                return true;
            }
        }
        return false;
    }

    template< typename Model >
    void MetricConstraintsImpl< Model >::clamp_line_values()
    {
        // Modified in place: limited and added values stay for later builds and show up in
        // component_metric().
        auto& values =
          components_[static_cast< local_index_t >( MetricComponent::line )];
        for ( const auto& line : model_.lines() )
        {
            const auto length = line_length( line );
            const auto found = values.find( line.id() );
            if ( found != values.end() )
            {
                // An explicit value is limited by the length whatever the default is. For a line
                // of length 0.4, a value of 0.6 becomes 0.4, while a value of 0.2 is kept.
                found->second = std::min( found->second, length );
            }
            else if ( length < default_metric_ )
            {
                // Reached only for lines without a value of their own. With a default of 1, a line
                // of length 0.4 receives 0.4 and a line of length 3 receives nothing. The next
                // build finds the added value, so the warning is not repeated for that line.
                Logger::warn( "The length of one Line is less than the "
                              "default metric, so the constraint will take "
                              "the value of this length." );
                values.emplace( line.id(), length );
            }
        }
    }

    template< typename Model >
    std::unique_ptr< GridMetric< MetricConstraintsImpl< Model >::dimension > >
    MetricConstraintsImpl< Model >::create_grid_metric(
      const Grid< dimension >& grid,
      double default_metric )
    {
        // Hook that paint() calls before any mesh is painted. The override for boundary
        // representations uses it to supply a metric that already carries the block values.
        return std::make_unique< GridMetric< dimension > >( grid,
                                                            default_metric );
    }

    template< typename Model >
    std::unique_ptr< GridMetric< MetricConstraintsImpl< Model >::dimension > >
    MetricConstraintsImpl< Model >::paint( const Grid< dimension >& grid )
    {
        const auto& corners = component_metrics( MetricComponent::corner );
        const auto& lines = component_metrics( MetricComponent::line );
        const auto& surfaces = component_metrics( MetricComponent::surface );
        // One step per painted entry, plus one for creating the metric. Block values have no step
        // of their own because they are handled inside create_grid_metric().
        ProgressLogger progress{ "Creating GridMetric",
                                 static_cast< index_t >(
                                   corners.size() + lines.size() +
                                   surfaces.size() + point_sets_.size() +
                                   edged_curves_.size() +
                                   triangulated_surfaces_.size() + 1 ) };
        // Must come first: it sets the background value on which all the meshes below are painted.
        auto metric = create_grid_metric( grid, default_metric_ );
        progress.increment();

        // The smallest cell side over all axes becomes the lower limit for painted values. Cells
        // of 0.1 by 0.05 by 0.2 give a limit of 0.05.
        double cell_size = grid.cell_length_in_direction( 0 );
        for ( local_index_t axis = 1; axis < dimension; axis++ )
        {
            cell_size =
              std::min( cell_size, grid.cell_length_in_direction( axis ) );
        }
        Logger::warn( "If the value of the metric is less than the size of a "
                      "cell, it is currently replaced locally by the cell "
                      "size. " );

        const auto paint_components =
          [&]( MetricComponent kind, const auto& mesh_of )
        {
            const auto word =
              COMPONENT_WORDS[static_cast< local_index_t >( kind )];
            for ( const auto& [id, value] : component_metrics( kind ) )
            {
                if ( !( value > cell_size ) )
                {
                    Logger::warn( "The value of the metric for ",
                                  word,
                                  ": ",
                                  id,
                                  " is: ",
                                  value,
                                  " so less than the size of a cell: ",
                                  cell_size,
                                  ". This metric value will therefore be "
                                  "replaced locally by the cell size." );
                }
                // The value is raised to the cell size only for painting; the stored constraint is
                // unchanged. With cells of 0.05, a value of 0.02 is painted as 0.05 and a value of
                // 0.3 as 0.3.
                metric->paint_mesh( mesh_of( id ),
                                    std::max( value, cell_size ) );
                progress.increment();
            }
        };
        // The explicit const auto& return type matters in these lambdas: a plain auto return would
        // try to copy the mesh instead of referring to the one in the model.
        paint_components(
          MetricComponent::corner, [this]( const uuid& id ) -> const auto& {
              return model_.corner( id ).mesh();
          } );
        paint_components(
          MetricComponent::line, [this]( const uuid& id ) -> const auto& {
              return model_.line( id ).mesh();
          } );
        paint_components(
          MetricComponent::surface, [this]( const uuid& id ) -> const auto& {
              // paint_mesh() is given a triangulated surface, while the model exposes a more
              // general mesh type. The cast is made on a reference, so a surface with another kind
              // of mesh throws std::bad_cast instead of being skipped.
              return dynamic_cast< const TriangulatedSurface< dimension >& >(
                model_.surface( id ).mesh() );
          } );

        // Same limit as for components, but the entries are visited in the order they were added
        // and have no id to report in the warning.
        const auto paint_meshes =
          [&]( const auto& entries, std::string_view kind )
        {
            for ( const auto& [mesh, value] : entries )
            {
                auto painted = value;
                if ( cell_size > value )
                {
                    Logger::warn(
                      "The value of the metric for one ",
                      kind,
                      " is: ",
                      value,
                      " so less than the size of a cell: ",
                      cell_size,
                      ". This metric value will therefore be replaced "
                      "locally by the cell size." );
                    painted = cell_size;
                }
                metric->paint_mesh( mesh.get(), painted );
                progress.increment();
            }
        };
        paint_meshes( point_sets_, "point_set" );
        paint_meshes( edged_curves_, "edge_curve" );
        paint_meshes( triangulated_surfaces_, "triangulated_surface" );
        return metric;
    }

    template< typename Model >
    const Metric< MetricConstraintsImpl< Model >::dimension >&
    MetricConstraintsImpl< Model >::build_metric()
    {
        // set_default_metric() refuses zero, so zero here stands for a default that was not given.
        if ( default_metric_ == 0 )
        {
            throw KernovaException(
              "[MetricConstraints] Define at least the default metric" );
        }
        // Avoids a grid when every point would get the same value. The gradation plays no part in
        // this case.
        if ( !has_local_values() && !has_line_shorter_than_default() )
        {
            metric_ = std::make_unique< ConstantMetric< dimension > >(
              default_metric_ );
            // The object keeps ownership, so a later build replaces the metric and leaves
            // references obtained earlier dangling.
            return *metric_;
        }
        // Has to precede the search for the smallest value, because it can lower line values or
        // add new ones. Otherwise the grid would be sized for a target that is too large.
        clamp_line_values();
        // Becomes the smallest value requested anywhere, blocks and free meshes included. A
        // default of 10, a surface at 2 and a point set at 0.5 give a target of 0.5.
        double target = default_metric_;
        for ( const auto& values : components_ )
        {
            for ( const auto& [id, value] : values )
            {
                target = std::min( target, value );
            }
        }
        const auto lower_target = [&target]( const auto& entries )
        {
            for ( const auto& entry : entries )
            {
                target = std::min( target, entry.second );
            }
        };
        lower_target( point_sets_ );
        lower_target( edged_curves_ );
        lower_target( triangulated_surfaces_ );

        // The cap on the number of cells can make the cells larger than the target, which is why
        // paint() compares every value it paints with the cell size.
        auto grid = std::make_unique< LightRegularGrid< dimension > >(
          build_grid_from_bbox_target_length_and_maximum_cell_number(
            bbox_, target, MAX_NB_CELLS ) );
        // The work is done on local objects, so an exception while painting or grading leaves the
        // previous metric and grid in place. The grid is declared before the metric and therefore
        // outlives it during unwinding.
        auto metric = paint( *grid );
        // Grading comes after all the painting, since it has to see every local value to limit how
        // fast sizes grow between them.
        metric->optimize( gradation_ );
        // The metric is replaced before the grid: the old metric still refers to the old grid,
        // which must not be freed first.
        metric_ = std::move( metric );
        grid_ = std::move( grid );
        return *metric_;
    }

    // The member templates are defined in this source file, so these instantiations are what other
    // translation units link against. Another model type would need its own line here.
    template class MetricConstraintsImpl< BRep >;
    template class MetricConstraintsImpl< Section >;
} // namespace quarn::internal

namespace quarn
{
    // Adds block values to the shared build by replacing the step that creates the grid metric.
    // Everything else, constructors included, is inherited.
    class BRepMetricConstraints::Impl
      : public internal::JsonMetricConstraintsImpl< BRep >
    {
    public:
        using internal::JsonMetricConstraintsImpl<
          BRep >::JsonMetricConstraintsImpl;

    private:
        std::unique_ptr< GridMetric< 3 > > create_grid_metric(
          const Grid< 3 >& grid,
          double default_metric ) override
        {
            // Block values go in while the metric still has its concrete type, which offers
            // paint_block(). The base class then paints corners, lines, surfaces and free meshes
            // on top of them.
            auto metric = std::make_unique< BRepGridMetric >(
              model(), grid, default_metric );
            for ( const auto& [id, value] :
                  component_metrics( internal::MetricComponent::block ) )
            {
                metric->paint_block( model().block( id ), value );
            }
            return metric;
        }
    };

    // Sections have no blocks to paint, so the plain grid metric of the base class is enough.
    class SectionMetricConstraints::Impl
      : public internal::JsonMetricConstraintsImpl< Section >
    {
    public:
        using internal::JsonMetricConstraintsImpl<
          Section >::JsonMetricConstraintsImpl;
    };

    namespace detail
    {
        template< typename Model >
        MetricConstraints< Model >::MetricConstraints(
          std::unique_ptr< internal::JsonMetricConstraintsImpl< Model > > impl )
          : impl_( std::move( impl ) )
        {
        }

        // Defined here, where the implementation type is complete, as std::unique_ptr needs in
        // order to delete it.
        template< typename Model >
        MetricConstraints< Model >::~MetricConstraints() = default;

        template< typename Model >
        void MetricConstraints< Model >::set_default_metric( double metric )
        {
            impl_->set_default_metric( metric );
        }

        template< typename Model >
        double MetricConstraints< Model >::default_metric() const
        {
            return impl_->default_metric();
        }

        template< typename Model >
        void MetricConstraints< Model >::set_corner_metric(
          const Corner< dimension >& corner,
          double metric )
        {
            // Only the id is passed on, and it is looked up in the model. A corner that belongs to
            // another model therefore throws, and the same holds for lines and surfaces.
            impl_->set_component_metric(
              internal::MetricComponent::corner, corner.id(), metric );
        }

        template< typename Model >
        std::optional< double > MetricConstraints< Model >::corner_metric(
          const Corner< dimension >& corner ) const
        {
            // Reading does not check membership: a corner unknown to the model gives an empty
            // result instead of an exception.
            return impl_->component_metric( internal::MetricComponent::corner,
                                            corner.id() );
        }

        template< typename Model >
        void MetricConstraints< Model >::set_line_metric(
          const Line< dimension >& line,
          double metric )
        {
            impl_->set_component_metric(
              internal::MetricComponent::line, line.id(), metric );
        }

        template< typename Model >
        std::optional< double > MetricConstraints< Model >::line_metric(
          const Line< dimension >& line ) const
        {
            return impl_->component_metric( internal::MetricComponent::line,
                                            line.id() );
        }

        template< typename Model >
        void MetricConstraints< Model >::set_surface_metric(
          const Surface< dimension >& surface,
          double metric )
        {
            impl_->set_component_metric(
              internal::MetricComponent::surface, surface.id(), metric );
        }

        template< typename Model >
        std::optional< double > MetricConstraints< Model >::surface_metric(
          const Surface< dimension >& surface ) const
        {
            return impl_->component_metric( internal::MetricComponent::surface,
                                            surface.id() );
        }

        template< typename Model >
        void MetricConstraints< Model >::set_point_set_metric(
          const PointSet< dimension >& mesh,
          double metric )
        {
            impl_->set_point_set_metric( mesh, metric );
        }

        template< typename Model >
        void MetricConstraints< Model >::set_edged_curve_metric(
          const EdgedCurve< dimension >& mesh,
          double metric )
        {
            impl_->set_edged_curve_metric( mesh, metric );
        }

        template< typename Model >
        void MetricConstraints< Model >::set_triangulated_surface_metric(
          TriangulatedSurface< dimension >& mesh,
          double metric )
        {
            impl_->set_triangulated_surface_metric( mesh, metric );
        }

        template< typename Model >
        void MetricConstraints< Model >::set_gradation( double gradation )
        {
            impl_->set_gradation( gradation );
        }

        template< typename Model >
        double MetricConstraints< Model >::gradation() const
        {
            return impl_->gradation();
        }

        template< typename Model >
        const Metric< MetricConstraints< Model >::dimension >&
        MetricConstraints< Model >::build_metric()
        {
            // The reference stays valid until the next build or until this object is destroyed,
            // whichever comes first.
            return impl_->build_metric();
        }

        template< typename Model >
        void MetricConstraints< Model >::import_constraints(
          std::string_view filename )
        {
            impl_->import_constraints( filename );
        }

        template< typename Model >
        void MetricConstraints< Model >::export_constraints(
          std::string_view filename ) const
        {
            impl_->export_constraints( filename );
        }

        template class MetricConstraints< BRep >;
        template class MetricConstraints< Section >;
    } // namespace detail

    BRepMetricConstraints::BRepMetricConstraints( const BRep& model )
      : MetricConstraints( std::make_unique< Impl >( model ) )
    {
    }

    BRepMetricConstraints::~BRepMetricConstraints() = default;

    void BRepMetricConstraints::set_block_metric( const Block< 3 >& block,
                                                  double metric )
    {
        // Goes through impl() directly because the shared base class offers no block setters. The
        // id and the value are checked as for the other components.
        impl().set_component_metric(
          internal::MetricComponent::block, block.id(), metric );
    }

    std::optional< double > BRepMetricConstraints::block_metric(
      const Block< 3 >& block ) const
    {
        return impl().component_metric( internal::MetricComponent::block,
                                        block.id() );
    }

    SectionMetricConstraints::SectionMetricConstraints( const Section& model )
      : MetricConstraints( std::make_unique< Impl >( model ) )
    {
    }

    SectionMetricConstraints::~SectionMetricConstraints() = default;
} // namespace quarn
