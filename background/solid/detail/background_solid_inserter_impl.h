#pragma once

// The state and shared operations of BackgroundSolidInserter, for the
// inserter's sources and tests.

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <background/common/orchestrator.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_inserter.h>
#include <background/solid/background_solid_modifier.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/aabb.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn
{
    class ProgressLogger;
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        class BackgroundSolidInserter::Impl
        {
        public:
            /// A work queue of the elements of one insertion call: each
            /// element is inserted by insert_element; a KernovaException
            /// makes the visit a failure and queues the element again under
            /// a new stamp. Both limits raise.
            class InserterOrchestrator : public Orchestrator< index_t >
            {
            public:
                ~InserterOrchestrator() override;

                /// The element of the visit that stopped the queue (when
                /// there was one), then the queued elements, each once.
                std::vector< index_t > remaining_elements() const;

            protected:
                /// The logger and inserter must outlive the queue.
                InserterOrchestrator( ProgressLogger& logger,
                                      BackgroundSolidInserter::Impl& inserter );

                BackgroundSolidInserter::Impl& inserter() const
                {
                    return inserter_;
                }

            private:
                bool skip_element( const ElementStamp& element ) final;

                ProcessInfo process_element(
                  const ElementStamp& element ) final;

                bool stop_quietly_on_limit() const final;

                bool double_skip_limit() const final;

                virtual void insert_element( index_t element ) = 0;

            private:
                ProgressLogger& logger_;
                BackgroundSolidInserter::Impl& inserter_;
                /// The entry of the last successful insertion.
                std::optional< ElementStamp > last_inserted_;
            };

            /// Builds the border component (see the class comment).
            explicit Impl( BackgroundSolid& background_solid );
            Impl( const Impl& ) = delete;
            Impl& operator=( const Impl& ) = delete;
            /// Removes the border component; raises nothing.
            ~Impl();

            /// A tetrahedron of the current solid within 1e-6 of the point,
            /// found by a best-first walk from the tetrahedron that the
            /// solid's element search names; empty when the search names
            /// none (the point is farther than 1e-6 from the solid as it was
            /// at its last clean) or the walk reaches none.
            std::optional< index_t > locate_point_in_solid(
              const Point< 3 >& point ) const;

            /// The vertex standing at the point once placed in the located
            /// tetrahedron: a vertex of it within 1e-6, else a new vertex
            /// splitting it, protected while the split's tetrahedra are
            /// repaired and optimised.
            index_t place_located_point( const Point< 3 >& point,
                                         index_t tetrahedron );

            void insert_point_set_points_body( const PointSet< 3 >& point_set,
                                               absl::Span< const index_t >
                                                 points );

            void insert_scalar_function_isovalues_body(
              std::string_view attribute_name,
              absl::Span< const double > isovalues );

            /// Runs the queue over the elements, then cleans the solid. When
            /// the queue raises, cleans the solid and raises
            /// BackgroundInsertionException for the operation
            /// ("insert_curve" ...) and the kind of elements ("edges" ...)
            /// with the queue's remaining elements.
            void process_insertion_queue( InserterOrchestrator& orchestrator,
                                          absl::Span< const index_t > elements,
                                          std::string_view operation,
                                          std::string_view element_kind );

            /// Cleans the solid through the editor; the border facet
            /// vertices follow the vertices they stood for.
            void clean_solid();

        public:
            BackgroundSolid& solid;
            BackgroundSolidBuilder builder;
            BackgroundSolidModifier modifier;
            /// One triangle per border facet of the solid at construction.
            std::unique_ptr< TriangulatedSurface< 3 > > border_surface;
            /// Entry t: the solid vertices of the facet of triangle t, in
            /// the solid's order (followed through every clean since).
            std::vector< absl::InlinedVector< index_t, 3 > >
              border_facet_vertices;
            AABBTree< 3 > border_tree;
            uuid border_component_id;
        };
    } // namespace internal
} // namespace quarn
