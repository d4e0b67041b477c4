#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>
#include <array>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <simplex/line/line_constraint.h>
#include <simplex/line/line_remesher_output.h>

namespace quarn
{
    class BRep;
    class Section;
    template< typename Model >
    class RemeshingData;
    template< index_t dimension >
    class Line;
} // namespace quarn

namespace quarn
{
    /// Name of the background line vertex attribute (unsigned, default
    /// NO_ID) holding the output unique vertex of the output line vertex
    /// that sits at that background vertex.
    inline constexpr const char* REMESHED_LINE_ATTRIBUTE =
      "remeshed_line_attribute";

    /// Remeshes every background line into its output line to the metric,
    /// one task per line, then, in one continuation, inserts the new points
    /// into the background lines (splitting their edges through the
    /// background editor, so that surfaces and blocks follow), binds every
    /// output line vertex to an output unique vertex (the corner's one at a
    /// background vertex holding a corner, a new one otherwise), records it
    /// in "remeshed_line_attribute" of the background line, and cleans the
    /// background model's elements. Progress: "Remeshing Lines".
    ///
    /// Preconditions: remesh_corners ran, the output line meshes are empty,
    /// every line is bounded by two corners, by one corner it passes twice
    /// or through, or by none. A failing line (refusals of line_extremities
    /// and LocalLineRemesher) stops the insertion there: the lines before it
    /// stay inserted, the later ones untouched, the cleaning not run.
    void remesh_lines( RemeshingData< BRep >& data );

    /// The same on the listed background lines (each distinct line once,
    /// at its first place in the list), then binds
    /// "remeshed_line_attribute" on every other line from its output copy,
    /// whose vertices must carry the background's unique vertex indices.
    void remesh_lines( RemeshingData< BRep >& data,
                       absl::Span< const uuid > lines );
} // namespace quarn

namespace quarn::internal
{
    template< typename Model >
    void remesh_lines_impl( RemeshingData< Model >& data );
    template< typename Model >
    void remesh_lines_impl( RemeshingData< Model >& data,
                            absl::Span< const uuid > lines );

    /// Starts and ends the output line (a closed line on one vertex ends
    /// where it starts), places its points and adds its two ends to the
    /// insertion record.
    template< typename Model >
    LineRemesherOutput< Model::dim > remesh_line_step(
      RemeshingData< Model >& data, const uuid& line_id );

    /// Places the points between the two constraints, appends them to the
    /// output line mesh and chains its edges from start to end.
    template< typename Model >
    LineRemesherOutput< Model::dim > remesh_line_step(
      RemeshingData< Model >& data,
      const uuid& line_id,
      const LineConstraint& start,
      const LineConstraint& end,
      index_t min_nb_vertices );

    /// Inserts the record's points into the background line and binds
    /// them; returns output line vertex -> background line vertex.
    template< typename Model >
    absl::flat_hash_map< index_t, index_t > insert_line_step(
      RemeshingData< Model >& data,
      const LineRemesherOutput< Model::dim >& output );

    /// Start and end of the line: from its boundary corners when it has
    /// some, else from its vertices with one edge, else (closed without
    /// corner) the first and last edge vertices around vertex 0. Raises
    /// KernovaException "[line_extremities] ..." ("Only one or two edges
    /// should be on the corner", "Only one edge should be on the corner",
    /// "Only one vertex should be on the corner", "Only one extremity
    /// found"), and "Undefined extremities for Line <uuid>" for a mesh
    /// without edges, more than two boundary corners, or one corner that
    /// gives only one end.
    template< typename Model >
    std::array< EdgeVertex, 2 > line_extremities(
      const Model& model, const Line< Model::dim >& line );
} // namespace quarn::internal
