#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/basic/uuid.h>
#include <kernova/spatial/aabb.h>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn
{
    class BRep;
    class Section;
    template< typename Model >
    class RemeshingData;
    template< index_t dimension >
    class Line;
    template< index_t dimension >
    class Metric;
    template< typename T >
    class VariableAttribute;
} // namespace quarn

namespace quarn
{
    /// Refines the output lines where two of them come closer than the
    /// metric (or share one single edge): the output edge is split at the
    /// point of its input line part farthest from it, that point is added to
    /// the background line (or its vertex reused) and recorded in
    /// "remeshed_line_attribute" with the new output unique vertex. Passes
    /// over the flagged lines on the calling thread until one changes
    /// nothing, then `clean` of both editors. Progress: "Repairing line
    /// intersections".
    ///
    /// Preconditions: remesh_corners and remesh_lines ran (every output line
    /// vertex sits on a background line vertex whose
    /// "remeshed_line_attribute" holds its unique vertex), the output line
    /// meshes hold no deactivated edge, every background line has an output
    /// counterpart, and the metric is above 1e-6 on and around the lines.
    ///
    /// Raises KernovaException: "[RepairModelLines] Invalid metric value:
    /// <value> on Line <uuid>" (NaN or at most 1e-6), "[RepairModelLines::
    /// repair] Too many line repair occurs" (an eleventh pass changes
    /// something), "[RepairModelLines::repair_line] Too many line repair
    /// occurs" (the 100th iteration of one pair of lines splits something)
    /// and the refusals of the line part search (line_part_repair.h). A
    /// missing output counterpart raises std::out_of_range. On failure both
    /// models keep the edits made so far, uncleaned; every output vertex
    /// still sits on a background vertex recorded with its unique vertex.
    void repair_lines( RemeshingData< BRep >& data );
} // namespace quarn

namespace quarn::internal
{
    /// An output line edge to refine and the smallest distance at which it
    /// came close to the other line. Hashing reads the edge alone, equality
    /// both fields: a set may hold one edge with two distances.
    struct EdgeToRepair
    {
        index_t edge{ NO_ID };
        double distance{ 0 };

        friend bool operator==( const EdgeToRepair&,
                                const EdgeToRepair& ) = default;

        template< typename H >
        friend H AbslHashValue( H hash, const EdgeToRepair& record )
        {
            return H::combine( std::move( hash ), record.edge );
        }
    };

    using EdgesToRepair = absl::flat_hash_set< EdgeToRepair >;

    /// The edges of one line of a pair to refine, in edge order, and those
    /// of the other line.
    struct PairEdgesToRepair
    {
        std::vector< EdgeToRepair > line;
        EdgesToRepair other;
    };

    template< typename Data >
    using RepairModel = std::remove_cvref_t<
      decltype( std::declval< const Data& >().background() ) >;

    /// The line repair over one remeshing state. The constructor runs the
    /// start: the candidate search on the default pool while the calling
    /// thread builds the output line trees; a failure of the search is
    /// raised after the trees.
    template< typename Data >
    class RepairModelLines
    {
    public:
        using Model = RepairModel< Data >;
        static constexpr index_t dimension = Data::dimension;
        static constexpr index_t DEFAULT_MAX_CHANGING_PASSES = 10;
        static constexpr index_t DEFAULT_MAX_CHANGING_ITERATIONS = 99;

        /// The limits count the passes over the model, and the iterations
        /// on one pair of lines, that may change something; one more that
        /// changes something raises.
        explicit RepairModelLines(
          Data& remeshing_data,
          index_t max_changing_passes = DEFAULT_MAX_CHANGING_PASSES,
          index_t max_changing_iterations = DEFAULT_MAX_CHANGING_ITERATIONS );

        /// Separates the duplicated single-edge lines, then runs the passes
        /// until one changes nothing and cleans both models.
        void repair();

        /// Iterations on the output lines of two background lines; true
        /// when something was split.
        bool repair_line( const Line< dimension >& line,
                          const Line< dimension >& candidate );

        /// The collection of one iteration: the edges of `output_line` close
        /// to `other_output_line` that are to be refined, and the edges of
        /// the other line to refine with them. `line` (a background line)
        /// names the line in metric errors.
        PairEdgesToRepair edges_to_repair(
          const Line< dimension >& line,
          const Line< dimension >& output_line,
          const Line< dimension >& other_output_line );

        /// Background lines, in model order, whose output line is one edge
        /// with the same two end unique vertices as another such line.
        [[nodiscard]] std::vector< uuid > duplicated_single_edge_lines() const;

        /// Splits the single output edge of each listed background line at
        /// the input vertex farthest from it.
        void split_duplicated_lines( absl::Span< const uuid > lines );

        /// Splits the record's edge of the output line at the point
        /// Repair::line_part gives, and the background line there unless a
        /// vertex stands there already; false when the edge is inactive or
        /// no point is found. Output line edges are not cleaned.
        bool split_line_part( const Line< dimension >& output_line,
                              const EdgeToRepair& record );

        /// Records the output unique vertex on that vertex of the background
        /// line. Raises KernovaException "[RepairModelLines::
        /// set_remeshed_point] Uniquer vertex does not exist" and
        /// "[RepairModelLines::set_remeshed_point] Vertex <index> does not
        /// exist in Line <uuid>".
        void set_remeshed_point( const Line< dimension >& line,
                                 index_t vertex,
                                 index_t unique_vertex );

    public:
        Data& data;
        const Model& background;
        const Model& output;
        ProgressLogger progress;
        /// Keyed by output line: the edge tree of its background line.
        absl::flat_hash_map< uuid, std::optional< AABBTree< dimension > > >
          background_line_trees;
        absl::flat_hash_map< uuid, std::optional< AABBTree< dimension > > >
          output_line_trees;
        /// Keyed by background line.
        absl::flat_hash_map< uuid,
          std::shared_ptr< VariableAttribute< unsigned int > > >
          remeshed_line_attributes;
        absl::flat_hash_map< uuid, std::vector< uuid > > line_candidates;
        absl::flat_hash_map< uuid, bool > lines_to_check;
        /// Keyed by background line, filled on first use: the vertex
        /// recorded with each output unique vertex.
        absl::flat_hash_map< uuid, absl::flat_hash_map< index_t, index_t > >
          remeshed_vertices;

    private:
        /// Flags the line, and the lines among its candidates: a pair seen
        /// from either line changes when one of them is split.
        void flag_with_candidates( const uuid& line );

    private:
        index_t max_changing_passes_;
        index_t max_changing_iterations_;
    };

    /// The candidate search: flags every background line to be checked and
    /// lists, for each line, the lines whose boxes (the line's vertices
    /// grown by the metric there) meet its box. One task per line box; the
    /// failure of the first line in model order is raised.
    template< typename Model >
    void compute_line_candidates(
      const Model& background,
      const Metric< Model::dim >& metric,
      absl::flat_hash_map< uuid, std::vector< uuid > >& line_candidates,
      absl::flat_hash_map< uuid, bool >& lines_to_check );

    /// Raises "[RepairModelLines] Invalid metric value: <value> on Line
    /// <uuid>" for NaN or a value at most 1e-6.
    void check_repair_metric( double value, const uuid& line );

    template< typename Data >
    void repair_lines( Data& data );
} // namespace quarn::internal
