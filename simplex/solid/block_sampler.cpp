/*
 * Supplies the geometry for filling a block with points: the box to search, the triangles that a
 * new point forms with its neighbours, and two candidate apexes for a given triangle. The metric
 * gives the wanted length h and is checked both on average at construction and at each barycentre
 * used. The class holds no state that changes, so its const methods work from their arguments and
 * the references given to the constructor.
 */
#include <simplex/solid/block_sampler.h>

#include <cmath>
#include <common/metric/metric.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/surface.h>

namespace quarn::internal
{
    // Model, block and metric are kept as references and must outlive the sampler.
    BlockSampler::BlockSampler( const BRep& model,
                                const Block< 3 >& block,
                                const Metric< 3 >& metric )
      : Sampler< Triangle >( metric ),
        model_( model ),
        block_( block ),
        metric_( metric )
    {
        const auto average = metric.average_metric();
        // A NaN is not caught by the comparison with zero, hence the separate test for a finite
        // value.
        if ( !std::isfinite( average ) || average <= 0 )
        {
            throw KernovaException( "[BlockSampler] Average metric ", average,
                                    " of Block ", block.id().string(),
                                    " is not positive and finite" );
        }
    }

    BlockSampler::~BlockSampler() = default;

    std::vector< Triangle > BlockSampler::compute_new_elements(
      absl::Span< const Point< 3 > > points,
      double h,
      const Point< 3 >& point ) const
    {
        std::vector< Triangle > triangles;
        const auto max_distance = Triangle::NEIGHBORHOOD * h;
        // Written as k + 1 < size because size - 1 would wrap around for an empty span.
        for ( std::size_t k = 0; k + 1 < points.size(); k++ )
        {
            for ( auto l = k + 1; l < points.size(); l++ )
            {
                const auto d = point_point_distance( points[k], points[l] );
                // Drops pairs that almost coincide, which would give a triangle without area, and
                // pairs too far apart to be neighbours.
                if ( d > 1e-6 && d < max_distance )
                {
                    triangles.emplace_back( point, points[k], points[l] );
                }
            }
        }
        return triangles;
    }

    BoundingBox< 3 > BlockSampler::compute_bbox() const
    {
        BoundingBox< 3 > box;
        for ( const auto& surface : model_.boundaries( block_ ) )
        {
            box.add_box( surface.get_mesh().bounding_box() );
        }
        return box;
    }

    BlockSampler::ApexCandidates BlockSampler::compute_apex_candidates(
      const Triangle& triangle ) const
    {
        ApexCandidates candidates;
        // Tested before the metric is read, so a flat triangle gives an empty result and not an
        // exception.
        const auto normal = triangle.normal();
        if ( !normal )
        {
            return candidates;
        }
        const auto barycenter = triangle.barycenter();
        const auto h = metric_.metric( barycenter );
        if ( !std::isfinite( h ) || h <= 0 )
        {
            throw KernovaException( "[BlockSampler::compute_apex_candidates] "
                                    "Metric ",
                                    h, " at ", barycenter.string(),
                                    " in Block ", block_.id().string(),
                                    " is not positive and finite" );
        }
        double r{ 0 };
        for ( const auto& corner : triangle.vertices() )
        {
            r += point_point_distance( corner, barycenter );
        }
        r /= 3.;
        // The absolute value keeps the root real when the triangle is large for the metric: h = 1
        // and r = 2 give sqrt(3), not NaN. For an equilateral triangle of side h = 1, r * r is 1/3
        // and d about 0.816, the height of a regular tetrahedron.
        const auto d = std::sqrt( std::abs( h * h - r * r ) );
        candidates.h = h;
        candidates.distance = d;
        candidates.points.push_back( barycenter + *normal * d );
        candidates.points.push_back( barycenter - *normal * d );
        return candidates;
    }
} // namespace quarn::internal
