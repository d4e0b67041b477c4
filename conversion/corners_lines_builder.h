#pragma once

#include <array>
#include <conversion/detail/model_kind.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <memory>
#include <optional>

namespace quarn
{
    template< index_t dimension >
    class EdgedCurve;
} // namespace quarn

namespace quarn::detail
{
    /// Names no corner and no line in the wireframe attributes of the model
    /// builders; made once when the library is loaded.
    extern const uuid no_component_uuid;

    /// Base of the builders that turn meshes into a model (BRep or Section).
    ///
    /// A derived builder fills a wireframe: an edged curve whose vertices
    /// stand for the model's unique vertices on corners and lines (the
    /// "caller ids" given to it are unique vertex indices of the model) and
    /// whose edges are pieces of lines. This class then builds one corner
    /// per vertex the derived builder names (is_corner), one line per chain
    /// of wireframe edges between corners and one closed line per loop of
    /// edges meeting no corner, ties their mesh vertices to the unique
    /// vertices and relates each line to its end corners.
    ///
    /// Corners made while filling the wireframe come first in the model, then
    /// the others in wireframe vertex order. Lines starting at a corner come
    /// in corner order, then in the order of the corner's edges; loops
    /// without corner follow, each starting at its lowest edge.
    ///
    /// The model must outlive the builder; one thread at a time.
    template< typename Model >
    class CornersLinesBuilder
    {
    public:
        static constexpr index_t dimension = model_dimension< Model >;

        CornersLinesBuilder( const CornersLinesBuilder& ) = delete;
        CornersLinesBuilder& operator=( const CornersLinesBuilder& ) = delete;
        virtual ~CornersLinesBuilder();

        /// Fills the wireframe, only through find_or_create_edge,
        /// find_or_create_corner and add_corner.
        virtual void build_wireframe_step() = 0;

        /// Whether the wireframe vertex must become a corner. It must hold
        /// for every vertex without exactly two incident edges; the line
        /// walk raises KernovaException otherwise.
        [[nodiscard]] virtual bool is_corner( index_t vertex ) const = 0;

        /// The wireframe step, then the corner step, then the line step.
        void build();

        /// Builds a corner on every wireframe vertex without one for which
        /// is_corner holds, in vertex order.
        void build_corners_step();

        /// Builds the lines and their relations to their end corners.
        /// Raises KernovaException when a vertex without corner that a line
        /// reaches has no free edge left (is_corner broke its rule).
        void build_lines_step();

        [[nodiscard]] const EdgedCurve< dimension >& wireframe() const;

        /// The wireframe edge of the unordered pair of caller ids, if any.
        [[nodiscard]] std::optional< index_t > wireframe_edge_id(
          const std::array< index_t, 2 >& ids ) const;

        /// The caller id of the wireframe vertex.
        [[nodiscard]] index_t vertex_id( index_t vertex ) const;

        /// The line of the wireframe edge; no_component_uuid before the line
        /// step.
        [[nodiscard]] const uuid& line_uuid( index_t edge ) const;

        /// The corner built on the wireframe vertex, if any.
        [[nodiscard]] std::optional< uuid > corner_uuid( index_t vertex ) const;

        /// The index of the wireframe edge in its line's mesh; NO_ID before
        /// the line step.
        [[nodiscard]] index_t line_edge_id( index_t edge ) const;

        /// The vertex of the line's mesh standing for the wireframe vertex.
        /// Raises std::out_of_range when the line does not go through it.
        [[nodiscard]] index_t line_vertex_id( index_t vertex,
                                              const uuid& line ) const;

    protected:
        explicit CornersLinesBuilder( Model& model );

        /// The wireframe edge of the unordered pair of caller ids, created
        /// when missing from ids[0] to ids[1], with the given points for the
        /// vertices it creates (an existing edge and existing vertices stay
        /// as they are). Raises KernovaException for two equal ids.
        index_t find_or_create_edge(
          const std::array< index_t, 2 >& ids,
          const std::array< Point< dimension >, 2 >& points );

        /// The wireframe vertex of the caller id, created at the point when
        /// missing, with a corner built on it unless it has one already.
        index_t find_or_create_corner( index_t id,
                                       const Point< dimension >& point );

        /// Builds a corner on the wireframe vertex.
        void add_corner( index_t vertex );

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn::detail
