#pragma once

#include <array>
#include <background/common/background_orchestrator.h>
#include <background/common/internal_distance.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <optional>
#include <vector>

namespace quarn
{
    namespace internal
    {
        class BackgroundSolid;
        namespace detail
        {
            struct InternalDistanceDispatch;
        } // namespace detail
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// A work queue over the tetrahedra of a background solid, edited
        /// through a constrained modifier (which must outlive the queue).
        /// Inactive tetrahedra are skipped. Edits made during the retry pass
        /// forbid the edge or facet they remove, so that no later edit
        /// brings it back.
        class BackgroundSolidOrchestrator
          : public BackgroundOrchestrator< BackgroundSolid, index_t >
        {
        public:
            ~BackgroundSolidOrchestrator() override;

            const BackgroundSolidConstraintModifier& constraint_modifier()
              const;

            BackgroundSolidConstraintModifier& constraint_modifier();

        protected:
            explicit BackgroundSolidOrchestrator(
              BackgroundSolidConstraintModifier& modifier );

            // The constrained edits; each returns the tetrahedra that the
            // edit reports (the new ones of a swap).

            /// `from` vanishes onto the position of `to`.
            std::vector< index_t > collapse_edge(
              const PolyhedronFacetEdge& edge,
              const BackgroundSolidConstraintModifier::OrientedEdgeVertices&
                vertices );

            std::vector< index_t > swap_edge( const PolyhedronFacetEdge& edge,
                                              index_t apex );

            std::vector< index_t > swap_facet( const PolyhedronFacet& facet );

            std::vector< index_t > split_collapse_edge(
              const PolyhedronFacetEdge& edge, index_t vertex );

            std::vector< index_t > split_collapse_facet(
              const PolyhedronFacet& facet, index_t vertex );

            std::vector< index_t > split_split_collapse(
              const PolyhedronFacetEdge& first,
              const PolyhedronFacetEdge& second,
              const Point< 3 >& point );

            std::vector< index_t > remove_triple_adjacency(
              const PolyhedronVertex& vertex );

            std::vector< index_t > remove_double_adjacency(
              const PolyhedronFacetEdge& edge );

        private:
            friend struct detail::InternalDistanceDispatch;

            bool skip_element( const ElementStamp& element ) final;

            bool is_element_active( index_t tetrahedron ) const;

            /// Asked for active tetrahedra only.
            virtual bool custom_skip_element( const ElementStamp& element ) = 0;

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };

        /// Repairs tetrahedra by the kind of their short internal distances:
        /// the skip test of a subclass lists them (through
        /// compute_tetrahedron_internal_distances) and the processing tries
        /// the operation of their kind on each in turn. A successful edit
        /// queues again every tetrahedron around the vertices of the active
        /// tetrahedra it reports, but those unchanged since their last
        /// visit (their distances are the same) and those left unvisited
        /// (leave_unvisited_below).
        class BackgroundSolidInternalDistanceOptimizer
          : public BackgroundSolidOrchestrator
        {
        public:
            ~BackgroundSolidInternalDistanceOptimizer() override;

        protected:
            explicit BackgroundSolidInternalDistanceOptimizer(
              BackgroundSolidConstraintModifier& modifier );

            /// Stores the internal distances of the tetrahedron for its
            /// processing; true when there is none. They are measured again
            /// only when the tetrahedron's vertices, their points or its
            /// adjacent tetrahedra changed since the last call for it.
            bool compute_tetrahedron_internal_distances(
              index_t tetrahedron,
              const InternalDistance::Options& options ) const;

            /// The same without adjacencies, the threshold `ratio` times the
            /// tetrahedron's longest edge.
            bool compute_relative_tetrahedron_internal_distances(
              index_t tetrahedron, double ratio ) const;

            /// A failure that queues the tetrahedron again under its stamp.
            static ProcessInfo requeue_failure( index_t tetrahedron );

            /// Tetrahedra below `first` that hold no vertex from
            /// `first_vertex` on are taken as they were before the work
            /// queued: after a successful edit, one of them around the edit
            /// that this queue never visited and the edit does not report
            /// is not queued. Without a call, every tetrahedron around the
            /// edit may be queued.
            void leave_unvisited_below( index_t first, index_t first_vertex );

        private:
            friend struct detail::InternalDistanceDispatch;

            /// Works on the list stored by the skip test of the same entry.
            ProcessInfo process_element( const ElementStamp& element ) final;

            // Each answers the result of the edit made, or no value when
            // this distance is not repaired.
            virtual std::optional< ProcessInfo >
            process_vertex_vertex_configuration(
              index_t tetrahedron, const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_triple_adjacency_configuration(
              index_t tetrahedron, const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_double_adjacency_configuration(
              index_t tetrahedron, const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_edge_vertex_configuration(
              index_t tetrahedron, const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_facet_vertex_configuration(
              index_t tetrahedron, const InternalDistance& distance ) = 0;
            virtual std::optional< ProcessInfo >
            process_edge_edge_configuration(
              index_t tetrahedron, const InternalDistance& distance ) = 0;

            /// The result when nothing was done: requeue_failure.
            virtual ProcessInfo default_failed_result( index_t tetrahedron );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
