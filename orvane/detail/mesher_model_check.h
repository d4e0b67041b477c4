#pragma once

#include <absl/types/span.h>
#include <array>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/point.h>
#include <kernova/model/mapping.h>
#include <memory>
#include <string>
#include <vector>

namespace quarn
{
    class BRep;
    template< index_t dimension >
    class TriangulatedSurface;
} // namespace quarn

namespace quarn_orvane::detail
{
    /// What check_remeshed_model refuses, in the order it lists it, and the
    /// points of the vertices, edges and polygons those problems name.
    struct RemeshedModelProblems
    {
        std::vector< std::string > problems;
        std::vector< quarn::Point< 3 > > places;
        /// Whether two surface polygons meet off the vertices they share.
        bool has_crossings{ false };
        /// The points of the input triangles of a lost part and its rim
        /// (lost_input_problems).
        std::vector< std::array< quarn::Point< 3 >, 3 > > lost_triangles;
    };

    /// The problems of the remeshed model check_remeshed_model judges (none
    /// for a sound model).
    [[nodiscard]] RemeshedModelProblems remeshed_model_problems( const quarn::BRep& model );

    /// Times the target within which every vertex of an input inside the
    /// box has a vertex of the remeshed model.
    inline constexpr double LOST_INPUT_REACH{ 3 };

    /// The parts of the inputs the remeshing lost: per input, its vertices
    /// in a triangle and inside the box farther than LOST_INPUT_REACH x the target from every
    /// vertex of the model's surfaces (a part thinner than the target that
    /// the remeshing collapsed into far fewer triangles than it needs), one
    /// problem naming the first and their count; the places are those
    /// vertices' points, the lost triangles the input triangles with a
    /// vertex lost or within the reach of a lost one (the part and its
    /// rim). None for a model that keeps every input.
    [[nodiscard]] RemeshedModelProblems lost_input_problems(
      const quarn::BRep& model,
      absl::Span< const std::unique_ptr< quarn::TriangulatedSurface< 3 > > > inputs,
      const quarn::BoundingBox< 3 >& box,
      double target );

    /// Raises check_remeshed_model's exception when there is a problem.
    void raise_remeshed_model_problems( const RemeshedModelProblems& problems );

    /// The last check of a remeshed model before the Mesher returns it: no
    /// two surface polygons meet off the vertices they share (the model's
    /// intersection inspector), no edge of a surface bounds more than two of
    /// its polygons (by unique vertices), every surface border edge is an
    /// edge of a line, the copies of each unique vertex are at one point, and no
    /// triangle faces against its surface (exactly, against the plane of a
    /// surface flat within 1e-6 of the model's size; elsewhere, a triangle
    /// facing away from each of its neighbours). Raises KernovaException
    /// "[Mesher] The remeshed model is not sound (<n> problems): ..." naming
    /// the first five problems and their surfaces.
    void check_remeshed_model( const quarn::BRep& model );

    /// The check of the built model before it is remeshed, which keeps the
    /// surfaces' topology: no edge of a surface bounds more than two of its
    /// polygons (by unique vertices), as where inputs within the tolerance
    /// of one another are laid in one surface as two layers joined along a
    /// line. Raises KernovaException "[Mesher] The model built from the
    /// inputs is not sound (<n> problems): ..." naming the first five
    /// problems and their surfaces.
    void check_built_model( const quarn::BRep& model );

    /// Raises KernovaException "[Mesher] Input surface <i> (<n> triangles)
    /// has no surface in the model built from the inputs ..." for the first
    /// input (by its order in `inputs`) that the built model's component
    /// mapping takes to no surface: all of it was left out of the build (a
    /// surface thinner than the tolerance everywhere), which no remeshing
    /// brings back.
    void check_built_inputs(
      const quarn::ModelGenericMapping& mapping,
      absl::Span< const std::unique_ptr< quarn::TriangulatedSurface< 3 > > > inputs );
} // namespace quarn_orvane::detail
