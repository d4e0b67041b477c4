#pragma once

#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/meshes.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/brep.h>
#include <kernova/model/mapping.h>
#include <array>
#include <string>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class Surface;
} // namespace quarn

namespace quarn::detail
{
    /// The unique vertices of the ends of the surface's polygon edge, the
    /// smaller first.
    [[nodiscard]] std::array< index_t, 2 > surface_edge_unique_vertices(
      const BRep& model, const Surface< 3 >& surface, const PolygonEdge& edge );

    /// The edges of the surface, named by the unique vertices of their ends
    /// (the smaller first), that bound more than two of its polygons: the
    /// two sides of an internal line count once each, while two layers of
    /// one surface joined along a line count three or four times there.
    /// Each edge once, in the order of the polygons.
    [[nodiscard]] std::vector< std::array< index_t, 2 > >
      surface_edges_bounding_more_than_two_polygons(
        const BRep& model, const Surface< 3 >& surface );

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

    /// An input polygon at most this high may have no model polygon: its
    /// apex may merge onto its base within the placement distance (it is
    /// left out with a warning, as one within 1e-6 is).
    inline constexpr double EXPLICIT_MODEL_SLIVER_HEIGHT{ EXPLICIT_MODEL_PLACEMENT_DISTANCE };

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
    /// surface meshes; no surfaces crossing, no non-manifold edge (nor any
    /// surface edge bounding more than two polygons of its surface, counted
    /// by unique vertices), no line
    /// crossing a surface, no corner within 1e-6 of a polygon it is not a
    /// vertex of, the copies of each unique vertex at one point; every
    /// input polygon kept by the 1e-6 merge whose smallest
    /// height exceeds 1e-6 maps to model polygons that lie on it (within
    /// 2e-6) and cover its area (within 1e-6 times its perimeter), unless
    /// its smallest height is at most 2e-6 and it maps to none, every
    /// input edge longer than 1e-6 to model edges that lie on it and cover
    /// its length (within 2e-6 at each end), every point-set vertex to
    /// corner vertices within 2e-6 of it.
    /// When problems are found, at least one element is listed (those
    /// involved, else those near the input element that went astray, else
    /// every surface polygon).
    /// `input_merge_losses`, when given, are the input polygons the 1e-6
    /// merge of the input surfaces drops, per input surface in increasing
    /// order (as the contact search of those surfaces finds them); else
    /// the check merges the input surfaces itself.
    [[nodiscard]] ExplicitModelCheck check_explicit_model(
      const BRep& model,
      const ModelMappings& mappings,
      const Meshes& inputs,
      const std::vector< std::vector< index_t > >* input_merge_losses = nullptr );
} // namespace quarn::detail
