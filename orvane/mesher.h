#pragma once

#include <kernova/geometry/bounding_box.h>
#include <kernova/model/brep.h>
#include <kernova/model/mapping.h>
#include <memory>
#include <optional>
#include <orvane/mesher_options.h>
#include <tuple>
#include <vector>

namespace quarn
{
    class BRepExplicitModeler;
    template< typename Model >
    struct ModelFromMeshes;
    template< index_t dimension >
    class PointSet;
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn_orvane
{
    namespace detail
    {
        struct RemeshedModelProblems;
    } // namespace detail

    /// Turns triangulated surfaces that may cross one another inside a box
    /// into one conformal model remeshed to a target edge length. Needs
    /// QuarnOrvaneLibrary initialised. Not copyable; holds a copy of each
    /// added surface and its explicit modeller, which keeps copies too.
    class Mesher
    {
    public:
        /// Refuses, with KernovaException naming the box, a box with a
        /// coordinate that is not finite (naming the axis whose coordinate
        /// is not a number) or not longer than 0 along an axis, and one with
        /// a coordinate beyond 1e9 in magnitude (the
        /// remeshing's tolerances are absolute: beyond, a scene does not
        /// mesh as its copy at scale 1); refuses, naming
        /// QuarnOrvaneLibrary::initialize(), a library not initialised.
        explicit Mesher( quarn::BoundingBox< 3 > box );

        /// The smallest target edge length build_and_mesh takes: ten times
        /// the 1e-6 tolerance of the build and the remeshing.
        static constexpr double MINIMAL_TARGET{ 1e-5 };
        ~Mesher();

        Mesher( const Mesher& ) = delete;
        Mesher& operator=( const Mesher& ) = delete;

        /// Hands a copy of the surface to the modeller, which refuses bad
        /// indices; the caller's surface is not kept. Refuses, storing
        /// nothing, with KernovaException naming the surface, a surface
        /// without any triangle; naming the vertex and its point, a
        /// surface with a vertex coordinate beyond 1e9 in magnitude (the
        /// box's bound), and, naming the triangle and its points,
        /// a surface with a piece without area: triangles joined through
        /// points at one place whose points all are exactly collinear or
        /// repeated (such a triangle joined to triangles with an area is
        /// left to the modeller, which drops it, or, where it lies along
        /// another element, may end the build in its remaining-elements
        /// refusal). The box does not clip: a surface, or its part, outside
        /// the box is modelled and meshed all the same, but build_and_mesh's
        /// check for lost input parts looks only inside the box.
        void add_surface( const quarn::TriangulatedSurface< 3 >& surface );

        /// Builds the conformal model of what was added, turns its sharp
        /// creases and bends into lines and corners, then remeshes corners,
        /// lines and surfaces to the target and relaxes lines and surfaces
        /// (blocks are not meshed). Returns the model and the mapping from
        /// the modeller's inputs to its components; every call builds anew
        /// from the surfaces as they were added, so that a call, failed or
        /// not, leaves the next one as a new mesher would run it.
        ///
        /// Before the remeshing, which keeps the surfaces' topology, the
        /// built model is checked: a surface edge bounding more than two of
        /// its polygons (inputs within the tolerance of one another laid in
        /// one surface as two layers) is refused at once with
        /// KernovaException "[Mesher] The model built from the inputs is not
        /// sound (<n> problems): ...". Where two remeshed surfaces hold a
        /// triangle of the same three vertices (inputs within the tolerance
        /// of one another filling one wedge between lines), the later copy
        /// is split at the nearest point of its own inputs when that keeps
        /// the two apart (detail::split_doubled_triangles). Before
        /// returning, the remeshed model is checked: no two surface
        /// polygons meet off the vertices they share (the model's
        /// intersection inspector), every surface border edge is an edge of a
        /// line, the copies of each unique vertex are at one point, and no
        /// triangle faces against its surface (exactly, against the plane of
        /// a surface flat within 1e-6 of the model's size; elsewhere, a
        /// triangle facing away from each of its neighbours), and every
        /// vertex of an input triangle inside the box has a vertex of the model
        /// within three times the target (a part thinner than the target
        /// may be collapsed by the remeshing into far fewer triangles than
        /// it needs, lost; detail::lost_input_problems). A model failing
        /// it is built and remeshed again, up to three more times, with the
        /// metric lowered about the points of the faulty elements, and over
        /// the input triangles of a lost part and its rim, to half the
        /// target, then a quarter, then an eighth (parts narrower than the
        /// target get finer triangles there). Once a model had surfaces
        /// crossing one another (near-parallel inputs remeshed apart), each
        /// such try first runs with the remeshing's repair of crossing
        /// surfaces, returned when it passes the check; when that repair
        /// fails or its model does not pass, the try runs without it, as
        /// above. A model failing the check is never
        /// returned: after the last try, KernovaException "[Mesher] The
        /// remeshed model is not sound (<n> problems): ..." names the first
        /// five problems and their surfaces. The same refusal, naming the
        /// problems of the try before, ends the retries when the lowered
        /// metric would be 1e-6 or less or when a retry fails (its size
        /// bound, the remeshing). Before that refusal, the model is built
        /// once more, every group try of the explicit build repairing its
        /// background around each edit
        /// (BRepExplicitModeler::repair_every_try_around_each_edit: another
        /// model of the same inputs), and remeshed in the same way; the
        /// refusal names the problems of its last try (of the first model's
        /// when that second build or its first remeshing raises).
        ///
        /// The explicit build's remaining-elements refusal
        /// (BRepExplicitModelerRemainingException, its model and elements)
        /// passes through, its message followed by " Involved: " and the
        /// input surfaces (by their order of addition), triangles and
        /// places it involves.
        ///
        /// An added surface of which the build keeps no surface (all of it
        /// thinner than the 1e-6 tolerance, left out) is refused after the
        /// build with KernovaException "[Mesher] Input surface <i> (<n>
        /// triangles) has no surface in the model built from the inputs
        /// ...", <i> its order of addition.
        ///
        /// With no surface added, KernovaException "[Mesher::build_and_mesh]
        /// No surface was added: nothing to mesh" is raised at once.
        ///
        /// A sharp-feature angle outside [0, 180] degrees or not a number
        /// is refused before anything is built, with KernovaException
        /// "[add_sharp_features] The sharp-feature angle should be between 0
        /// and 180 degrees, provided <angle>".
        ///
        /// A target below MINIMAL_TARGET, not a number or infinite is
        /// refused before anything is built, with KernovaException
        /// "[Mesher::build_and_mesh] The target edge length should be finite
        /// and at least 1e-05 ..., provided <value>": nearer the 1e-6
        /// tolerance, the remeshing fails on its own rounding or returns
        /// nothing sound. Nothing is caught: a target at which the built
        /// model is expected to give more than max_remeshed_triangles()
        /// triangles or line edges (simplex/core/remeshed_size.h) is refused
        /// before the remeshing builds anything, naming the estimate and the
        /// bound. On a failure nothing is returned.
        [[nodiscard]] std::tuple< quarn::BRep, quarn::ModelGenericMapping >
        build_and_mesh( const MesherOptions& options );

    private:
        /// Refuses a target below MINIMAL_TARGET or not finite.
        static void check_target( double target );

        /// Where a retry lowers the metric: the points of the faulty
        /// elements, and the input triangles of a lost part and its rim
        /// (its whole area: its vertices can lie farther apart than the
        /// target).
        struct RefinedPlaces;

        [[nodiscard]] static RefinedPlaces refined_places(
          const detail::RemeshedModelProblems& problems );

        /// The modeller's build, from the surfaces as they were added
        /// (BRepExplicitModeler::repair_every_try_around_each_edit with
        /// `around_each_edit`); its remaining-elements refusal names the
        /// input surfaces, triangles and places it involves.
        [[nodiscard]] quarn::ModelFromMeshes< quarn::BRep > build_model(
          bool around_each_edit );

        /// The remeshings of the built model (see build_and_mesh) until one
        /// is sound; none when the last is refused as not sound, its
        /// problems then in `refused`.
        [[nodiscard]] std::optional< std::tuple< quarn::BRep, quarn::ModelGenericMapping > >
        remesh_until_sound( const quarn::ModelFromMeshes< quarn::BRep >& built_model,
                            const MesherOptions& options,
                            detail::RemeshedModelProblems& refused ) const;

        /// The problems of a remeshed model: those of its last check, then
        /// the parts of the inputs it lost.
        [[nodiscard]] detail::RemeshedModelProblems remeshed_problems(
          const std::tuple< quarn::BRep, quarn::ModelGenericMapping >& built,
          const MesherOptions& options ) const;

        /// One remeshing of the built model (left unchanged), the metric
        /// lowered to half the target about the first point set, a quarter
        /// about the second, and so on; with `repair_crossings`, the
        /// remeshing then splits the edges of remeshed surfaces that cross
        /// one another onto their inputs.
        [[nodiscard]] std::tuple< quarn::BRep, quarn::ModelGenericMapping > remesh(
          const quarn::ModelFromMeshes< quarn::BRep >& built,
          const MesherOptions& options,
          const std::vector< RefinedPlaces >& refined,
          bool repair_crossings ) const;

        quarn::BoundingBox< 3 > box_;
        std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >
          surfaces_;
        std::unique_ptr< quarn::BRepExplicitModeler > modeler_;
        /// Whether a build ran on the modeller's copies.
        bool modeler_used_{ false };
    };
} // namespace quarn_orvane
