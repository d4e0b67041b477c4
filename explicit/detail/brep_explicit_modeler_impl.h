#pragma once

#include <absl/container/inlined_vector.h>
#include <cstdint>
#include <explicit/brep_explicit_modeler.h>
#include <explicit/detail/local_strategy_task.h>
#include <explicit/meshes.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <vector>

namespace quarn
{
    /// The value of "mesh_element_origin": the caller's elements that a
    /// stored element stands for.
    using MeshElementOrigins = absl::InlinedVector< index_t, 1 >;

    /// What the last build did, for benchmarks: iterations, elements
    /// remodelled, and seconds per stage (group stages summed over groups).
    struct ExplicitBuildStatistics
    {
        index_t iterations{ 0 };
        index_t remodelled_elements{ 0 };
        double searches{ 0 };
        double solids{ 0 };
        double insertion{ 0 };
        double extraction_and_improvement{ 0 };
        double groups{ 0 };
        double rebuild{ 0 };
        double conversion{ 0 };
        double check{ 0 };
        /// Failed groups tried again on a finer background.
        index_t retries{ 0 };
        /// Tetrahedra the insertions of every group try created.
        std::uint64_t created_tetrahedra{ 0 };
    };

    class BRepExplicitModeler::Impl
    {
    public:
        explicit Impl( BoundingBox< 3 > box_in ) : box( std::move( box_in ) )
        {
        }

        /// The stored meshes, in storage order.
        [[nodiscard]] Meshes meshes() const;

        /// The meshes as the caller added them (point sets are stored
        /// unedited), in storage order: what the built model is checked
        /// against.
        [[nodiscard]] Meshes inputs() const;

        BoundingBox< 3 > box;
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
        std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
        std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
        /// Copies of the caller's surfaces and curves, never edited.
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > input_surfaces;
        std::vector< std::unique_ptr< EdgedCurve< 3 > > > input_curves;
        /// Bound of the build iterations.
        index_t max_iterations{ 32 };
        /// Bound of the background tetrahedra that one build may build
        /// beyond the first tries of its first iteration: the retries of
        /// failed groups, each counted as eight times its group's first
        /// background (half its edge lengths), and the first tries of the
        /// later iterations, each counted as the tetrahedra it built. A
        /// group whose retry would pass what is left is given up; once
        /// nothing is left, elements still crossing are refused.
        index_t maximum_extra_tetrahedra{ 1000000 };
        /// Share of maximum_extra_tetrahedra the iterations after the first
        /// may use: a scene resolved there has little left to remodel.
        index_t maximum_later_tetrahedra{ 50000 };
        /// Bound of the tetrahedra the insertions of the tries of the
        /// iterations after the first may create over a build (kept or not:
        /// the work their time follows, about 40,000 per second): once
        /// spent, elements still crossing are refused. A later iteration
        /// that remodels what the last one could not can take as long as
        /// the first.
        std::uint64_t maximum_later_created_tetrahedra{ 500000 };
        /// Bound of the tetrahedra the insertions of one group try may
        /// create (kept or not: the work of the try, which its time
        /// follows, 40,000 to 100,000 per second), per element the try
        /// lists and in all. A try past it leaves its group unresolved, and
        /// the group is not tried again. The sample mesh pairs and triples
        /// use up to about 30,000 a try, the many-sheet stress scenes that
        /// build more than two million (six of the forty reference ones
        /// were refused at two million); a closed mesh crossing a copy of itself
        /// turned by 1e-3 rad, millions on a background as fine as the
        /// copies' vertices are near.
        std::uint64_t maximum_try_tetrahedra_per_element{ 100000 };
        std::uint64_t maximum_try_tetrahedra{ 6000000 };
        /// Bound of the tetrahedra the degeneracy repairs of one group try
        /// may create in runs ending at their limit, repairs undoing one
        /// another (BackgroundSolidInserter::limited_repair_tetrahedra):
        /// this much, plus the part per listed element, and at most the
        /// bound in all. Near sheets a little over 1e-6 apart over a band
        /// spend it at about 25,000 per second; the stress scenes that build
        /// use up to 11,000 a try. A try past it is spent as past the bound
        /// above.
        std::uint64_t maximum_try_limited_repair_tetrahedra{ 50000 };
        std::uint64_t maximum_try_limited_repair_tetrahedra_per_element{ 500 };
        std::uint64_t maximum_try_limited_repair_tetrahedra_in_all{ 150000 };
        /// Bound of the background tetrahedra of one group try: a try whose
        /// background has more is spent as past the bounds above, without
        /// inserting anything. A closed mesh and its copy turned by 1e-3 rad
        /// make a background as fine as their vertices lie near (1.9 million
        /// tetrahedra for a sphere of 320 triangles).
        std::uint64_t maximum_try_background_tetrahedra{ 1000000 };
        /// Whether the first tries of the first iteration repair the
        /// background after each insertion step on what the step made or
        /// changed alone (internal::StepRepair::alone).
        bool first_tries_steps_alone{ true };
        /// Test seams of the group remodelling.
        detail::LocalStrategyHooks hooks;
        ExplicitBuildStatistics statistics;
    };
} // namespace quarn
