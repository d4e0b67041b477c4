#pragma once

#include <absl/types/span.h>
#include <cstdint>
#include <kernova/basic/common.h>
#include <kernova/basic/exception.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
        class BackgroundSolid;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// How the quality repair after each insertion step of a
        /// BackgroundSolidInserter works.
        enum struct StepRepair : std::uint8_t
        {
            /// Each edit may reach any tetrahedron around it, and
            /// tetrahedra are repaired when an internal distance is at most
            /// a tenth of their longest edge.
            around_each_edit,
            /// On the tetrahedra the step made or changed and on those its
            /// own edits change, leaving the older solid around its edits
            /// as it was, at three tenths of the longest edge (fewer slivers
            /// left for the next steps to cut): less work, and another
            /// solid.
            alone,
            /// The same at a tenth: another solid again, for a try whose
            /// repairs at three tenths moved the solid where it must stay.
            alone_at_a_tenth
        };
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Raised when a point, curve or surface insertion gives up: the
        /// solid has been cleaned and keeps every edit made before, unless
        /// the failure left it unsound (invariants broken or a tetrahedron
        /// that is not positive): it is then put back as it was before the
        /// call, and every element of the call is listed.
        class BackgroundInsertionException : public KernovaException
        {
        public:
            /// "[BackgroundSolidInserter::<operation>] Not all <elements>
            /// have been inserted in BackgroundSolid".
            BackgroundInsertionException(
              std::string_view operation,
              std::string_view elements,
              std::vector< index_t > remaining,
              std::string reason = {} );

            /// The edges or triangles not inserted, each once: the one
            /// being inserted when the insertion gave up first, then those
            /// still waiting, in queue order.
            std::vector< index_t > remaining_elements;
            /// Why the insertion gave up: the message of the error that
            /// stopped it, then that of the last refused element.
            std::string reason;
        };

        /// Puts the meshes of model components into a background solid:
        /// points become vertices, curve edges chains of edges, surface
        /// triangles sets of facets, isovalues sets of vertices, each
        /// recorded in the solid's macro information under the uuid of its
        /// mesh.
        ///
        /// While the inserter lives, the solid's border facets carry a
        /// temporary border component (a random uuid), through which curves
        /// and surfaces leaving the solid are clipped to it; destruction
        /// removes it. Every insertion call ends by cleaning the solid, so
        /// its indices change between calls.
        ///
        /// The solid must be complete (built from a tetrahedral solid,
        /// edges and facets enabled), have active tetrahedra of positive
        /// volume only (cleaned) and outlive the inserter; nothing else may
        /// edit it while the inserter lives. One thread at a time;
        /// inserters on distinct solids share nothing.
        class BackgroundSolidInserter
        {
        public:
            /// The state and shared operations, defined in
            /// detail/background_solid_inserter_impl.h.
            class Impl;

            /// Records the border facets as the border component. Raises
            /// std::bad_optional_access when a border facet is missing from
            /// the facet index.
            explicit BackgroundSolidInserter( BackgroundSolid& solid );
            BackgroundSolidInserter( const BackgroundSolidInserter& ) = delete;
            BackgroundSolidInserter& operator=(
              const BackgroundSolidInserter& ) = delete;
            /// Removes the border component from the current border facets
            /// and their vertices; raises nothing.
            ~BackgroundSolidInserter();

            /// Every point of the set, see insert_point_set_points.
            void insert_point_set( const PointSet< 3 >& point_set );

            /// Each listed point within 1e-6 of the solid becomes, or snaps
            /// onto (within 1e-6), a vertex recording {point set, index};
            /// points outside are counted in an info log line. Refuses
            /// indices out of range and non-finite coordinates (before any
            /// edit). When a placement fails (a KernovaException), the solid
            /// is cleaned and BackgroundInsertionException lists the points
            /// from that one on (every listed point when the solid was put
            /// back). Any other error is a fault: it is raised as it is, once
            /// the solid is cleaned (put back when unsound).
            void insert_point_set_points( const PointSet< 3 >& point_set,
                                          absl::Span< const index_t > points );

            /// Every edge of the curve, see insert_curve_edges.
            void insert_curve( const EdgedCurve< 3 >& curve );

            /// Each listed edge, clipped to the solid, becomes a chain of
            /// edges recording {curve, edge}; its vertices inside the solid
            /// stand on vertices recording {curve, vertex}, the crossings of
            /// the border on new border vertices. An edge along an inserted
            /// component edge is recorded on its chain without edits.
            /// Refuses indices out of range and non-finite coordinates
            /// (before any edit). A KernovaException while inserting an edge
            /// makes it be tried again later; when the queue gives up, the
            /// solid is cleaned and BackgroundInsertionException lists the
            /// edges not inserted. Any other error is a fault: it is raised
            /// as it is, once the solid is cleaned.
            void insert_curve_edges( const EdgedCurve< 3 >& curve,
                                     absl::Span< const index_t > edges );

            /// Every triangle of the surface, see insert_surface_triangles.
            void insert_surface( const TriangulatedSurface< 3 >& surface );

            /// Each listed triangle, clipped to the solid, becomes a set of
            /// facets recording {surface, triangle}; its edges are inserted
            /// as curve edges recording the surface's edges (its edges are
            /// enabled). A triangle whose boundary closes no front records
            /// its edges only. Refuses indices out of range and non-finite
            /// coordinates (before any edit). Failures are handled as in
            /// insert_curve_edges.
            void insert_surface_triangles( const TriangulatedSurface< 3 >& surface,
                                           absl::Span< const index_t > triangles );

            /// One surface's listed triangles, for insert_surfaces_triangles.
            struct SurfaceTriangles
            {
                const TriangulatedSurface< 3 >& surface;
                absl::Span< const index_t > triangles;
            };

            /// What insert_surfaces_triangles left of one surface.
            struct SurfaceRemaining
            {
                /// The triangles not inserted; empty when all were.
                std::vector< index_t > triangles;
                /// The insertion's reason to give up (see
                /// BackgroundInsertionException::reason); empty when it
                /// did not.
                std::string reason;
            };

            /// Inserts the listed triangles of each surface in turn, as
            /// insert_surface_triangles does, but the solid is copied once
            /// for the whole call and cleaned only after a failed surface,
            /// once it has doubled since its last clean, and at the end (its
            /// indices may hold from one surface to the next): the cost of
            /// the copies and cleans is linear in the solid's growth, not in
            /// the number of surfaces times its size. A surface that fails
            /// does not raise: entry s of the result lists the triangles of
            /// surface s not inserted and the reason. When a failure
            /// leaves the solid unsound, the solid is put back as it was at
            /// the start of the call and the surfaces are inserted again one
            /// insert_surface_triangles each. Refuses indices out of range
            /// and non-finite coordinates of every surface before any edit.
            /// Any other error than a KernovaException is a fault: it is
            /// raised as it is, the solid cleaned (put back as it was at the
            /// start of the call when unsound).
            std::vector< SurfaceRemaining > insert_surfaces_triangles(
              absl::Span< const SurfaceTriangles > surfaces );

            /// Inserts each isovalue of the named vertex attribute (double)
            /// of the solid: every edge whose end values strictly bracket it
            /// is split at the interpolated point (or that point snaps onto
            /// an end within 1e-6), and each vertex on the isovalue records
            /// {new uuid, NO_ID} and takes the isovalue exactly. One new
            /// component per isovalue. Refuses a missing attribute, a
            /// non-finite isovalue and a non-finite value on a vertex of an
            /// active tetrahedron (before any edit). Errors of the edits
            /// propagate, the solid then not cleaned.
            void insert_scalar_function_isovalues(
              std::string_view attribute_name,
              absl::Span< const double > isovalues );

            /// Tetrahedra the curve and surface insertions of this inserter
            /// have created so far, kept or not (the cuts and the repairs
            /// after them): their work, the same on every run.
            [[nodiscard]] std::uint64_t created_tetrahedra() const;

            /// Bounds the work of the curve and surface insertions: once
            /// they have created more than `limit` tetrahedra, each further
            /// edge or triangle is refused without an edit, the insertion
            /// call raising BackgroundInsertionException as when its queue
            /// gives up (reason "[BackgroundSolidInserter] The work bound
            /// of ... tetrahedra created is spent"). No bound by default.
            void limit_created_tetrahedra( std::uint64_t limit );

            /// Tetrahedra the degeneracy repairs of this inserter created in
            /// the runs that ended at a limit, kept or not: repairs that
            /// undid one another (sheets a little over 1e-6 apart), the same
            /// on every run.
            [[nodiscard]] std::uint64_t limited_repair_tetrahedra() const;

            /// Bounds that futile work as limit_created_tetrahedra bounds
            /// all of it: once over `limit`, each further edge or triangle
            /// is refused without an edit (reason "[BackgroundSolidInserter]
            /// The work bound of ... tetrahedra created by repairs ending at
            /// their limit is spent"). No bound by default.
            void limit_limited_repair_tetrahedra( std::uint64_t limit );

            /// The quality repair after each insertion step (StepRepair);
            /// around each edit by default.
            void repair_steps( StepRepair repair );

        private:
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn
