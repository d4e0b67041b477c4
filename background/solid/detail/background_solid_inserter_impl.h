#pragma once

// The state and shared operations of BackgroundSolidInserter, for the
// inserter's sources and tests.

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <background/common/orchestrator.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_epsilon_optimizer.h>
#include <background/solid/background_solid_inserter.h>
#include <background/solid/background_solid_modifier.h>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <common/cutter/solid_cut_patch.h>
#include <common/cutter/solid_patcher.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/aabb.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn
{
    class Identifier;
    class ProgressLogger;
    class CutPathException;
    class CutPatchException;
    struct SolidPath;
    struct SolidCutPathInfo;
    namespace internal
    {
        class BackgroundSolidConstraintModifier;
    } // namespace internal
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

                /// Why the queue gave up: the message of the error that
                /// stopped it (`stop`), then that of the last refused
                /// element when there was one (which may be the same
                /// limit, reached by a queue of that element's repairs).
                std::string refusal_reason( std::string_view stop ) const;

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
                /// The message of the last refused element.
                std::string last_refusal_;
            };

            /// One point of an inserted segment.
            struct SegmentPoint
            {
                Point< 3 > point;
                /// The vertex placed at the point; empty outside the solid.
                std::optional< index_t > background_vertex;
                /// Set for the two ends: the vertex of the component mesh.
                std::optional< index_t > component_vertex;
                /// Set for a crossing of the border: the border_surface
                /// triangle crossed.
                std::optional< index_t > border_triangle;
            };

            struct SegmentInsertion
            {
                /// From the segment's first end to its second.
                std::vector< SegmentPoint > segment_points;
                /// Per pair of consecutive points: 0 when the piece between
                /// them was inserted, 1 when not (outside, or an end
                /// without vertex).
                std::vector< index_t > subsegment_status;
            };

            /// Inserts the edges of a curve.
            class EdgeOrchestrator : public InserterOrchestrator
            {
            public:
                EdgeOrchestrator( ProgressLogger& logger,
                                  BackgroundSolidInserter::Impl& inserter,
                                  const EdgedCurve< 3 >& curve );

            private:
                void insert_element( index_t edge ) override;

            private:
                const EdgedCurve< 3 >& curve_;
            };

            /// Inserts the triangles of a surface.
            class PolygonOrchestrator : public InserterOrchestrator
            {
            public:
                PolygonOrchestrator( ProgressLogger& logger,
                                     BackgroundSolidInserter::Impl& inserter,
                                     const TriangulatedSurface< 3 >& surface );

            private:
                void insert_element( index_t triangle ) override;

            private:
                const TriangulatedSurface< 3 >& surface_;
            };

            /// The segment insertions of a triangle's three edges.
            using EdgeSlots = std::array< SegmentInsertion, 3 >;

            /// Cut attempts of one triangle's patch.
            static constexpr index_t MAX_FACET_INSERTION_ATTEMPTS = 32;

            /// Bounds of one edge chain construction: the depth of the
            /// repairs of refused cuts, and the calls in total.
            static constexpr index_t MAX_EDGE_CHAIN_DEPTH = 8;
            static constexpr index_t MAX_EDGE_CHAIN_CALLS = 64;

            struct EdgeChainBudget
            {
                index_t nb_calls{ 0 };
            };

            /// Builds the border component (see the class comment).
            explicit Impl( BackgroundSolid& background_solid );
            Impl( const Impl& ) = delete;
            Impl& operator=( const Impl& ) = delete;
            /// Removes the border component; raises nothing.
            ~Impl();

            /// A tetrahedron of the current solid within 1e-6 of the point,
            /// found by a best-first walk from the tetrahedron that the
            /// solid's element search names (`near_vertex`, when given, is a
            /// vertex placed near the point in this call: a walk from it,
            /// when it ends in the only tetrahedron near the point, gives
            /// the same answer sooner); empty when the search
            /// names none (the point is farther than 1e-6 from the solid as
            /// it was at its last clean) or the walk reaches none. With
            /// `any_holder`, any positive tetrahedron holding the point that
            /// the walk from `near_vertex` reaches is returned: a tetrahedron
            /// is found exactly when the search walk finds one, but it may be
            /// another one.
            std::optional< index_t > locate_point_in_solid(
              const Point< 3 >& point,
              std::optional< index_t > near_vertex = std::nullopt,
              bool any_holder = false ) const;

            /// The tetrahedron that the walk from the search alone would
            /// return, reached from one around the current vertex of
            /// `near_vertex` by crossing, at each step, the first facet the
            /// point lies beyond: a positive one holding the point farther
            /// than 1e-6 from its facets. Empty when the walk meets the
            /// border, ends elsewhere (on or near a facet, in a tetrahedron
            /// that is not positive) or goes on too long. With `any_holder`,
            /// any positive tetrahedron holding the point ends the walk.
            std::optional< index_t > walk_towards_point( const Point< 3 >& point,
                                                         index_t near_vertex,
                                                         bool any_holder ) const;

            /// Whether the tetrahedron is positive and holds the point
            /// farther than 1e-6 from each of its facets, so that no other
            /// tetrahedron lies within 1e-6 of the point. The point must lie
            /// on no negative side of the tetrahedron.
            bool is_only_tetrahedron_near(
              index_t tetrahedron, const Point< 3 >& point ) const;

            /// Whether the walk of locate_point_in_solid from the search's
            /// tetrahedron returns that tetrahedron at its first step: it is
            /// active, within 1e-6 of the point, and no seed vertex stands
            /// at the point.
            bool is_located_at_start( const Point< 3 >& point,
                                      index_t start ) const;

            /// The vertex standing at the point once placed in the located
            /// tetrahedron: a vertex of it within 1e-6, else a new vertex
            /// splitting the element that holds the point in exact terms
            /// (a tetrahedron, facet or edge, walking from the located one;
            /// a point just outside the solid goes onto the border facet it
            /// faces, or one of its edges, when that split is valid), else
            /// splitting the located tetrahedron; the new vertex is
            /// protected while the split's tetrahedra are repaired and
            /// optimised.
            index_t place_located_point( const Point< 3 >& point,
                                         index_t tetrahedron );

            /// Protects the vertex of a split while the tetrahedra it
            /// created, then every tetrahedron from first_new on, are
            /// repaired and optimised; the vertex it has become.
            /// The edge of the tetrahedron shared by its two facets.
            PolyhedronFacetEdge edge_between_facets(
              index_t tetrahedron,
              absl::Span< const local_index_t > facets ) const;

            /// Splits the border facet, or one of its edges within 1e-6,
            /// at the point's projection when that split is valid; the new
            /// vertex, or nothing when no such split is.
            std::optional< index_t > place_on_border_facet(
              const PolyhedronFacet& facet,
              const Point< 3 >& point,
              index_t first_new );

            /// What an insertion step may have made: the tetrahedra from
            /// first_tetrahedron on, and the vertices from first_vertex on,
            /// which collapses give to older tetrahedra in place.
            struct StepStart
            {
                index_t first_tetrahedron;
                index_t first_vertex;
            };

            StepStart step_start() const
            {
                return { solid.nb_polyhedra(), solid.nb_vertices() };
            }

            /// The active tetrahedra that are not positive among those the
            /// step made or changed, in increasing order.
            std::vector< index_t > non_positive_tetrahedra(
              const StepStart& start ) const;

            /// Runs the epsilon optimiser on the active tetrahedra that the
            /// step made or changed and that are not positive; raises
            /// KernovaException when one is left.
            void repair_non_positive_tetrahedra( const StepStart& start );

            index_t repair_around_new_vertex(
              const TetrahedralSolidModifier::SolidSplitInfo& split,
              index_t first_new );

            void insert_point_set_points_body( const PointSet< 3 >& point_set,
                                               absl::Span< const index_t >
                                                 points );

            void insert_scalar_function_isovalues_body(
              std::string_view attribute_name,
              absl::Span< const double > isovalues );

            /// Raise KernovaException, naming the mesh, for an element
            /// index out of range or a point with a non-finite coordinate.
            static void check_inserted_element( std::string_view operation,
                                                std::string_view mesh_kind,
                                                const Identifier& mesh,
                                                std::string_view element_kind,
                                                index_t element,
                                                index_t nb_elements );

            static void check_inserted_point( std::string_view operation,
                                              std::string_view mesh_kind,
                                              const Identifier& mesh,
                                              index_t vertex,
                                              const Point< 3 >& point );

            /// "Insertion of <kind> <name> (<uuid>): ".
            static std::string insertion_title( std::string_view mesh_kind,
                                                const Identifier& mesh );

            void insert_curve_edges_body( const EdgedCurve< 3 >& curve,
                                          absl::Span< const index_t > edges );

            /// Inserts the segment between two vertices of a component
            /// edge: its ends in the solid are placed and record their
            /// component vertex, its border crossings are placed on the
            /// border, every placed vertex records the component edge as
            /// incident, and each piece between two placed points whose
            /// middle lies in the solid becomes a chain of edges recording
            /// it. Vertices are followed to their current replacements.
            SegmentInsertion insert_component_segment(
              const uuid& component,
              index_t component_edge,
              const std::array< index_t, 2 >& ends,
              const std::array< Point< 3 >, 2 >& points );

            /// Places the point on a current border facet, among those
            /// carrying the point's border triangle, lying within 1e-6 of
            /// it: the first such facet whose split at the point is valid,
            /// else the first placement at its projection (facet or edge),
            /// else the first of their vertices within 1e-6; nothing when
            /// none of these exists.
            std::optional< index_t > insert_point_on_solid_facet(
              const SegmentPoint& segment_point );

            /// Records the edges of a chain joining the vertices as carrying
            /// the component edge: the chain of a component edge incident on
            /// both when there is one, else a chain cut into the solid.
            /// Raises KernovaException when two successive vertices of the
            /// cut chain share no edge.
            void insert_component_edge( const uuid& component,
                                        index_t component_edge,
                                        std::array< index_t, 2 > vertices );

            /// The first component edge incident on the first vertex that
            /// is also incident on the second.
            std::optional< MeshEdge > common_component_edge(
              const std::array< index_t, 2 >& vertices ) const;

            /// The steps from the first vertex to the second along edges
            /// carrying the component edge (the vertices are replaced by
            /// their current vertices first); empty when no walk gets
            /// there. Raises KernovaException after 1000 steps of one walk
            /// without arriving.
            std::optional< std::vector< PatchFrontEdge > > track_inserted_edge(
              std::array< index_t, 2 >& vertices,
              const MeshEdge& component_edge ) const;

            /// The vertices of a chain of edges from the first vertex to the
            /// second, cut along their segment; refused splits are forced,
            /// with what they touch protected in the constraint modifier,
            /// and the links still missing are built the same way (within
            /// the bounds above). Empty when no chain could be built.
            /// Raises KernovaException when a link is still missing (past
            /// the bounds) or when the segment leaves the solid.
            std::vector< index_t > build_edge_chain(
              std::array< index_t, 2 > vertices,
              BackgroundSolidConstraintModifier& constrained );

            std::vector< index_t > build_edge_chain(
              std::array< index_t, 2 > vertices,
              BackgroundSolidConstraintModifier& constrained,
              EdgeChainBudget& budget,
              index_t depth );

            /// The chain after a cut that raised: see build_edge_chain.
            std::vector< index_t > repair_edge_chain(
              const CutPathException& exception,
              BackgroundSolidConstraintModifier& constrained,
              EdgeChainBudget& budget,
              index_t depth );

            /// Collapses each listed edge whose ends are still distinct onto
            /// its first end, then repairs the tetrahedra it modified.
            /// Raises KernovaException when distinct ends share no edge any
            /// more.
            void collapse_degenerate_inserted_edges(
              absl::Span< const index_t > edges,
              BackgroundSolidConstraintModifier& constrained );

            /// Cuts the loops out of a vertex list ([a, b, c, b, d] becomes
            /// [a, b, d]) and drops isolated vertices first met.
            void simplify_vertex_list( std::vector< index_t >& vertices ) const;

            void follow_vertices( std::vector< index_t >& vertices ) const;

            /// The neighbours of the vertex, each once in discovery order,
            /// whose edge with it carries the component edge, with that
            /// edge.
            std::vector< std::pair< index_t, index_t > > edges_carrying(
              index_t vertex, const MeshEdge& component_edge ) const;

            void insert_surface_triangles_body(
              const TriangulatedSurface< 3 >& surface,
              absl::Span< const index_t > triangles );

            /// Refuses triangles out of range and non-finite coordinates.
            static void check_inserted_triangles(
              const TriangulatedSurface< 3 >& surface,
              absl::Span< const index_t > triangles );

            /// The queue of the checked triangles of one surface.
            void insert_checked_triangles( const TriangulatedSurface< 3 >& surface,
                                           absl::Span< const index_t > triangles );

            /// Cuts the patch of the triangle bounded by its inserted edges
            /// (and the border where it leaves the solid); empty when the
            /// boundary closes no front. The cut's degenerate edges are left
            /// to the caller, to collapse once the patch facets carry the
            /// triangle. Refused cuts are repaired and the
            /// cut tried again, at most MAX_FACET_INSERTION_ATTEMPTS times;
            /// raises KernovaException when a blocked front created nothing,
            /// when a cut refused for a blocked front, or for failed cuts,
            /// made no fewer vertices than the previous one refused for the
            /// same reason, when a repair could edit nothing, or past that
            /// bound.
            SolidCutInfo insert_facet(
              const EdgeSlots& slots,
              const Triangle< 3 >& triangle,
              BackgroundSolidConstraintModifier& constrained );

            /// The front edges around the triangle's part in the solid.
            std::vector< PatchFrontEdge > build_patch_front(
              const EdgeSlots& slots, const Triangle< 3 >& triangle );

            /// The front of a triangle whose boundary lies outside the
            /// solid, from the first border edge crossing it.
            std::vector< PatchFrontEdge > front_from_border_crossing(
              const Triangle< 3 >& triangle );

            /// A border edge of the solid crossing the triangle, with the
            /// crossing point. Raises KernovaException when no path through
            /// the solid joins the current ends of the recorded border edge
            /// crossing it.
            std::optional< std::pair< PolyhedronFacetEdge, Point< 3 > > >
              get_one_crossing_background_skin_edge(
                const Triangle< 3 >& triangle ) const;

            /// Appends the front edges of the first border path between the
            /// vertices, in the triangle's plane, that no component edge
            /// carries, cut into the solid.
            void append_border_path( index_t from,
                                     index_t to,
                                     const Triangle< 3 >& triangle,
                                     std::vector< PatchFrontEdge >& front );

            bool is_carried_by_component_edge(
              absl::Span< const SolidPath > path ) const;

            /// Forces the refused splits of a patch cut, then optimises what
            /// the cut made from the first new tetrahedron and vertex on;
            /// false when none could be made.
            bool repair_failed_cuts( const CutPatchException& exception,
                                     BackgroundSolidConstraintModifier& constrained,
                                     index_t first_new,
                                     index_t first_vertex );

            /// Carries the macro information over a cut's records.
            void update_macro_info( const SolidCutPathInfo& info );

            /// Runs the queue over the elements, then cleans the solid. When
            /// the queue raises a KernovaException, cleans the solid and
            /// raises BackgroundInsertionException for the operation
            /// ("insert_curve" ...) and the kind of elements ("edges" ...)
            /// with the queue's remaining elements and its reason; any
            /// other error (a fault) is raised as it is, the solid cleaned.
            void process_insertion_queue( InserterOrchestrator& orchestrator,
                                          absl::Span< const index_t > elements,
                                          std::string_view operation,
                                          std::string_view element_kind );

            /// Cleans the solid through the editor; the border facet
            /// vertices follow the vertices they stood for.
            void clean_solid();

            /// The solid and border facet vertices at the start of a call.
            struct CallStart
            {
                std::unique_ptr< BackgroundSolid > solid;
                std::vector< absl::InlinedVector< index_t, 3 > >
                  border_facet_vertices;
            };

            /// clean_solid after a fault, then restore_if_unsound from the
            /// call's start when given, raising nothing: the fault is what
            /// the caller reports, not a refusal of the clean or restore.
            void clean_after_fault( CallStart* start );

            /// The (clean) state to go back to when the call fails unsoundly.
            CallStart call_start() const;

            /// After a failed call and the clean: when the solid breaks its
            /// invariants or holds a tetrahedron that is not positive, puts
            /// the call's start back (the editor and builder made anew) and
            /// returns true.
            bool restore_if_unsound( CallStart& start );

            /// Whether the (clean) solid breaks its invariants or holds a
            /// tetrahedron that is not positive.
            bool is_unsound() const;

            /// Puts the start back, the editor and builder made anew.
            void restore( CallStart&& start );

            /// The surfaces of insert_surfaces_triangles, checked before.
            std::vector< BackgroundSolidInserter::SurfaceRemaining >
            insert_surfaces_triangles_body(
              absl::Span< const BackgroundSolidInserter::SurfaceTriangles > surfaces );

            /// Runs insert, calls of process_insertion_queue, as one batch:
            /// the solid is copied once, and cleaned after a failed call,
            /// once it doubled and at the end. Returns false when a failure
            /// left the solid unsound: the start is then put back, nothing
            /// of insert kept. A fault is raised as it is, the solid cleaned
            /// and put back when unsound.
            bool insert_batch( const std::function< void() >& insert );

            /// Raised by a batched insertion call whose failure left the
            /// solid unsound: the batch is put back and inserted call by
            /// call.
            struct UnsoundBatch
            {
            };

        private:
            /// Set during insert_batch: the calls do not copy
            /// the solid, and clean it after a failure or once it doubled.
            bool batch_{ false };
            /// Tetrahedra of the solid at its last clean.
            index_t batch_cleaned_size_{ 0 };
            std::optional< BackgroundSolidBuilder > builder_storage_;
            std::optional< BackgroundSolidModifier > modifier_storage_;

        public:
            BackgroundSolid& solid;
            /// Both live in the storage above, which a restore refills.
            BackgroundSolidBuilder& builder;
            BackgroundSolidModifier& modifier;
            /// One triangle per border facet of the solid at construction.
            std::unique_ptr< TriangulatedSurface< 3 > > border_surface;
            /// Entry t: the solid vertices of the facet of triangle t, in
            /// the solid's order (followed through every clean since).
            std::vector< absl::InlinedVector< index_t, 3 > >
              border_facet_vertices;
            AABBTree< 3 > border_tree;
            uuid border_component_id;
            /// See BackgroundSolidInserter::created_tetrahedra.
            std::uint64_t created_tetrahedra{ 0 };
            /// See BackgroundSolidInserter::limit_created_tetrahedra.
            std::uint64_t created_tetrahedra_limit{
                std::numeric_limits< std::uint64_t >::max()
            };

            /// See BackgroundSolidInserter::limited_repair_tetrahedra.
            EpsilonRepairWork epsilon_work;
            /// See BackgroundSolidInserter::limit_limited_repair_tetrahedra.
            std::uint64_t limited_repair_tetrahedra_limit{
                std::numeric_limits< std::uint64_t >::max()
            };

            /// See BackgroundSolidInserter::repair_steps.
            StepRepair step_repair{ StepRepair::around_each_edit };

            /// The quality repair after an insertion step that made the
            /// tetrahedra from `first_new` and the vertices from
            /// `first_vertex` on.
            void optimize_step( BackgroundSolidConstraintModifier& constrained,
                                index_t first_new,
                                index_t first_vertex );

            bool is_work_spent() const
            {
                return created_tetrahedra > created_tetrahedra_limit ||
                       epsilon_work.limited_tetrahedra >
                         limited_repair_tetrahedra_limit;
            }

            /// The reason of the refusals once the work is spent.
            std::string work_spent_reason() const;

            /// Walks of locate_point_in_solid and the tetrahedra they
            /// tested, for the benchmarks.
            mutable std::uint64_t nb_location_walks{ 0 };
            mutable std::uint64_t nb_location_steps{ 0 };
        };
    } // namespace internal
} // namespace quarn
