#pragma once

#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/meshes.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/model/brep.h>
#include <kernova/model/mapping.h>
#include <string>
#include <vector>

namespace quarn::detail
{
    /// The sum of the triangle's edge lengths.
    [[nodiscard]] double triangle_perimeter( const Triangle< 3 >& triangle );

    /// Distance within which the model check takes points to be one.
    inline constexpr double EXPLICIT_MODEL_CHECK_DISTANCE{ 1e-6 };

    /// Distance within which a model vertex lies on its input polygon, edge
    /// or point: a vertex merged within 1e-6 with one merged in turn within
    /// 1e-6 of a third lies up to twice that far from the first one's input.
    inline constexpr double EXPLICIT_MODEL_PLACEMENT_DISTANCE{
        2 * EXPLICIT_MODEL_CHECK_DISTANCE
    };

    /// What the check of a built model found: the problems, worded for
    /// messages, and the model elements involved, per component.
    struct ExplicitModelCheck
    {
        [[nodiscard]] bool sound() const { return problems.empty(); }

        std::vector< std::string > problems;
        BRepExplicitModelerRemainingException::ElementLists surface_polygons;
        BRepExplicitModelerRemainingException::ElementLists line_edges;
        BRepExplicitModelerRemainingException::ElementLists corner_vertices;
    };

    /// Checks a model built from the inputs: mesh invariants of its line and
    /// surface meshes; no surfaces crossing, no non-manifold edge, no line
    /// crossing a surface, no corner within 1e-6 of a polygon it is not a
    /// vertex of, the copies of each unique vertex at one point; every
    /// input polygon kept by the 1e-6 merge whose smallest
    /// height exceeds 1e-6 maps to model polygons that lie on it (within
    /// 2e-6) and cover its area (within 1e-6 times its perimeter), every
    /// input edge longer than 1e-6 to model edges that lie on it and cover
    /// its length (within 2e-6 at each end), every point-set vertex to
    /// corner vertices within 2e-6 of it.
    /// When problems are found, at least one element is listed (those
    /// involved, else those near the input element that went astray, else
    /// every surface polygon).
    [[nodiscard]] ExplicitModelCheck check_explicit_model(
      const BRep& model, const ModelMappings& mappings, const Meshes& inputs );
} // namespace quarn::detail
