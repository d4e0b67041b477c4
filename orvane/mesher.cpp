#include <algorithm>
#include <cmath>
#include <common/metric/metric_constraints.h>
#include <conversion/add_sharp_features.h>
#include <explicit/brep_explicit_modeler.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <orvane/detail/mesher_model_check.h>
#include <orvane/mesher.h>
#include <simplex/brep_simplex_remesh.h>
#include <utility>

namespace
{
    /// The remeshing's tolerances are absolute (1e-6): from coordinates of
    /// about 1e10 the rounding of coordinates alone exceeds them, and a
    /// scene no longer meshes as its copy at scale 1.
    constexpr double MESHER_MAX_COORDINATE = 1e9;

    void check_mesher_box( const quarn::BoundingBox< 3 >& box )
    {
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            const auto min = box.min().value( c );
            const auto max = box.max().value( c );
            if ( !std::isfinite( min ) || !std::isfinite( max ) ||
                 !( min < max ) )
            {
                throw quarn::KernovaException(
                  "[Mesher] The bounding box should be finite and not empty, "
                  "given min ",
                  box.min().string(),
                  " and max ",
                  box.max().string() );
            }
        }
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            if ( std::max( std::fabs( box.min().value( c ) ),
                           std::fabs( box.max().value( c ) ) ) >
                 MESHER_MAX_COORDINATE )
            {
                throw quarn::KernovaException(
                  "[Mesher] The bounding box's coordinates are out of the "
                  "supported range (magnitude up to ",
                  MESHER_MAX_COORDINATE,
                  "), given min ",
                  box.min().string(),
                  " and max ",
                  box.max().string() );
            }
        }
    }
} // namespace

namespace quarn_orvane
{
    Mesher::Mesher( quarn::BoundingBox< 3 > box )
    {
        check_mesher_box( box );
        modeler_ =
          std::make_unique< quarn::BRepExplicitModeler >( std::move( box ) );
    }

    Mesher::~Mesher() = default;

    void Mesher::add_surface( const quarn::TriangulatedSurface< 3 >& surface )
    {
        modeler_->add_triangulated_surface( surface );
    }

    std::tuple< quarn::BRep, quarn::ModelGenericMapping >
    Mesher::build_and_mesh( const MesherOptions& options )
    {
        quarn::ModelMappings merged;
        quarn::BRepRemeshResult remeshed;
        {
            quarn::ModelFromMeshes< quarn::BRep > sharp;
            {
                auto built = modeler_->build();
                sharp = quarn::add_sharp_features(
                  built.model, options.sharp_feature_angle );
                merged = quarn::detail::merge_mappings( built.mappings,
                                                        sharp.mappings );
            }
            quarn::BRepMetricConstraints constraints{ sharp.model };
            constraints.set_default_metric(
              options.target_element_edge_length );
            const auto& metric = constraints.build_metric();
            remeshed = quarn::detail::simplex_remesh(
              std::move( sharp.model ),
              metric,
              { false, true, false, true, true, false } );
        }
        detail::check_remeshed_model( remeshed.model );
        auto mapping = quarn::detail::merge_mappings( merged.component_mapping,
                                                      remeshed.mapping );
        return { std::move( remeshed.model ), std::move( mapping ) };
    }
} // namespace quarn_orvane
