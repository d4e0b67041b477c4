#pragma once

#include <absl/types/span.h>
#include <common/metric/metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/basic/common.h>
#include <memory>
#include <mutex>
#include <vector>

namespace quarn
{
    class BRep;
    template< index_t dimension >
    class Surface;
    template< index_t dimension >
    class Block;
    template< index_t dimension >
    class TriangulatedSurface;
    namespace internal
    {
        class BackgroundBRepBuilder;
        class BackgroundBRepModifier;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    template< typename Model >
    class SamplingData;

    /// The state of a volumic remeshing: the caller's model, taken over as a
    /// background model (every block a background solid) with its builder
    /// and editor, the metric and the lock of the sampling tasks. Every
    /// surface polygon and block polyhedron carries "SamplingData attribute"
    /// (the index, at construction, of the element it descends from); every
    /// block facet lying on a surface polygon records {tag, the surface's
    /// ordinal}; tagged unique vertices record {model id, counter value}.
    ///
    /// The constructor refuses, before the caller's model is moved from and
    /// with KernovaException: a non-finite coordinate ("[SamplingData]
    /// <component> vertex <index> has a non-finite coordinate"), a block
    /// without polyhedron and a block mesh that is not a tetrahedral solid
    /// (the refusals of BackgroundBRep). The model comes back through
    /// release_model(); destroying the sampling data without it discards
    /// the model. Spawns nothing and takes no lock: callers hold mutex()
    /// while they edit or tag.
    template<>
    class SamplingData< BRep >
    {
    public:
        static constexpr index_t dimension = 3;

        SamplingData( BRep& model, const Metric< 3 >& metric );
        ~SamplingData();

        SamplingData( const SamplingData& ) = delete;
        SamplingData& operator=( const SamplingData& ) = delete;

        [[nodiscard]] const BRep& model() const;
        /// Raise "[SamplingData] Model already released" after
        /// release_model().
        [[nodiscard]] internal::BackgroundBRepBuilder& builder();
        [[nodiscard]] internal::BackgroundBRepModifier& modifier();
        [[nodiscard]] const Metric< 3 >& metric() const;
        [[nodiscard]] std::mutex& mutex();

        /// Tags each unique vertex with the next value of one process-wide
        /// counter. An index at or past the unique vertices is refused
        /// before anything is tagged ("[SamplingData::tag_unique_vertices]
        /// Unique vertex <index> does not exist").
        void tag_unique_vertices( absl::Span< const index_t > unique_vertices );

        /// Removes every vertex tag.
        void release_tagged_vertices();

        /// The current triangles descending from the triangle that had this
        /// index at construction (numbering at construction until the first
        /// clean); the triangle alone while it is active. An inactive
        /// triangle of a surface created after construction raises
        /// std::out_of_range.
        [[nodiscard]] std::vector< index_t > updated_triangles(
          const Surface< 3 >& surface,
          index_t triangle ) const;
        /// The same for the tetrahedra of a block.
        [[nodiscard]] std::vector< index_t > updated_tetrahedra(
          const Block< 3 >& block,
          index_t tetrahedron ) const;

        BRepGeometricModifier::BRepCleanMappings clean_model();

        /// Removes the attribute and the surface constraints on block
        /// borders and hands the model back with plain tetrahedral blocks.
        /// The model must be clean. Call once: a second call raises
        /// "[SamplingData] Model already released".
        [[nodiscard]] BRep release_model();

    public:
        class Impl;

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
