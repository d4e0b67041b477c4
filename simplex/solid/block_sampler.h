#pragma once

#include <absl/container/inlined_vector.h>
#include <kernova/model/model_forward.h>
#include <simplex/solid/sampler.h>

namespace quarn::internal
{
    /// Block side of the point sampler: new triangles towards pairs of
    /// close neighbours, a grid over the block's boundary surfaces, and the
    /// apex candidates above a front triangle. Subclasses give the existing
    /// points, the initial front and the candidates.
    class BlockSampler : public Sampler< Triangle >
    {
    public:
        struct ApexCandidates
        {
            double h{ 0 };
            /// d, the distance of the points to the triangle's plane.
            double distance{ 0 };
            absl::InlinedVector< Point< 3 >, 2 > points;
        };

        /// Raises KernovaException naming the block when the metric's
        /// average is not positive and finite.
        BlockSampler( const BRep& model,
                      const Block< 3 >& block,
                      const Metric< 3 >& metric );
        ~BlockSampler() override;

        /// The triangles (point, q_k, q_l), k < l, for the neighbour pairs
        /// strictly between 1e-6 and Triangle::NEIGHBORHOOD * h apart.
        [[nodiscard]] std::vector< Triangle > compute_new_elements(
          absl::Span< const Point< 3 > > points,
          double h,
          const Point< 3 >& point ) const override;

        /// The union of the boxes of the block's boundary surface meshes.
        [[nodiscard]] BoundingBox< 3 > compute_bbox() const override;

        /// h = metric at the barycentre b and the points b + d * n, then
        /// b - d * n, n the unit normal and d = sqrt(|h^2 - r^2|), r the mean
        /// corner distance to b. A triangle without normal gives h = 0 and
        /// no point. Raises KernovaException naming b and the block when the metric there
        /// is not positive and finite.
        [[nodiscard]] ApexCandidates compute_apex_candidates(
          const Triangle& triangle ) const;

    protected:
        [[nodiscard]] const BRep& model() const { return model_; }

        [[nodiscard]] const Block< 3 >& block() const { return block_; }

    private:
        const BRep& model_;
        const Block< 3 >& block_;
        const Metric< 3 >& metric_;
    };
} // namespace quarn::internal
