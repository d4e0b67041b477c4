#pragma once

#include <memory>
#include <simplex/solid/block_sampler.h>
#include <vector>

namespace quarn
{
    template< typename Model >
    class SamplingData;
    template< index_t dimension >
    class TetrahedralSolid;
} // namespace quarn

namespace quarn::internal
{
    /// Block sampler over a block of a sampling data's background model that
    /// is already meshed with tetrahedra: the front starts from fans of
    /// triangles between close tagged vertices of the block, and each
    /// candidate is kept with the first active tetrahedron holding it
    /// (found through the tetrahedron tree), or dropped when none does.
    /// Reads the model only; the editor's block editors must exist before
    /// several samplers run at once.
    class MeshedBlockSampler : public BlockSampler
    {
    public:
        /// Raises std::bad_cast when the block mesh is not a tetrahedral
        /// solid and KernovaException naming the block when the metric's
        /// average is not positive and finite.
        MeshedBlockSampler( SamplingData< BRep >& data,
                            const Block< 3 >& block );
        ~MeshedBlockSampler() override;

        /// For each tagged vertex point P, in vertex order, with r = 1.2 x
        /// the metric at P: the triangles (P, A, B) for the pairs of other
        /// tagged points within r of P, closest first, that are at most r
        /// apart. Raises KernovaException naming the block and P when the
        /// metric there is not positive and finite.
        [[nodiscard]] std::vector< Triangle > initial_queue_elements()
          override;

        /// The apex candidates of the triangle, each with the first active
        /// tetrahedron of the tree that holds it; the others are dropped.
        [[nodiscard]] PotentialPoints compute_potential_points(
          const Triangle& triangle ) const override;

    protected:
        [[nodiscard]] const TetrahedralSolid< 3 >& mesh() const;
        /// Whether the block vertex carries a tag.
        [[nodiscard]] bool is_tagged( index_t vertex ) const;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    namespace detail
    {
        /// The sampler that sample_block_for_remesh runs: the tagged block
        /// vertices are the existing points.
        class BlockSampler : public MeshedBlockSampler
        {
        public:
            using MeshedBlockSampler::MeshedBlockSampler;

            void insert_existing_points() override;
        };
    } // namespace detail

    /// The points sampling would add to the block, by tetrahedron: runs the
    /// sampler, reads only. Raises what the sampler raises.
    [[nodiscard]] Sampler< Triangle >::AcceptedPoints compute_block_samples(
      SamplingData< BRep >& data, const Block< 3 >& block );

    /// Inserts the points into the block of the sampling data's model, in
    /// ascending tetrahedron order, and tags their unique vertices; logs
    /// "Remeshed Block <uuid>" at debug level. Each point goes through the
    /// entry's candidate tetrahedra (first the entry's own, then the
    /// pieces of the latest split): on a vertex of a candidate it only tags
    /// that vertex, else the first candidate whose split is valid is split
    /// at it; candidates whose split is not valid are not tried again. A
    /// split result without the block's entry raises std::out_of_range. The caller holds the sampling data's
    /// mutex; edits made before a failure stay.
    void insert_block_samples(
      SamplingData< BRep >& data,
      const Block< 3 >& block,
      const Sampler< Triangle >::AcceptedPoints& points );

    /// compute_block_samples without the lock, then, under the sampling
    /// data's mutex, insert_block_samples. Nothing may edit the model while
    /// the points are computed.
    void sample_block_for_remesh( SamplingData< BRep >& data,
                                  const Block< 3 >& block );
} // namespace quarn::internal
