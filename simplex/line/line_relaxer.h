#pragma once

#include <deque>
#include <kernova/basic/attribute.h>
#include <kernova/basic/common.h>
#include <memory>
#include <utility>

namespace quarn
{
    class BRep;
    class BRepGeometricModifier;
    template< index_t dimension >
    class Metric;
    template< index_t dimension >
    class Line;
    template< index_t dimension >
    class EdgedCurve;
} // namespace quarn

namespace quarn::internal
{
    /// Relaxes one line of a model in place: collapses line edges shorter
    /// than half the metric and slides free vertices so that their two edges
    /// get equally long, every edit judged on the whole model and made
    /// through its editor. Vertices whose unique vertex holds a corner never
    /// move. The line mesh carries the vertex attributes "metric stamp",
    /// "smooth stamp" and "fixed" while the relaxer lives.
    ///
    /// Every non-isolated line vertex must have a unique vertex. Smoothing
    /// stops quietly after `max_moves_per_vertex` times the number of line
    /// vertices moves, with a debug line.
    class LineRelaxer
    {
    public:
        static constexpr index_t DEFAULT_MAX_MOVES_PER_VERTEX = 100;

        LineRelaxer( const BRep& model,
                     BRepGeometricModifier& modifier,
                     const Metric< 3 >& metric,
                     const Line< 3 >& line,
                     index_t max_moves_per_vertex =
                       DEFAULT_MAX_MOVES_PER_VERTEX );
        ~LineRelaxer();

        LineRelaxer( const LineRelaxer& ) = delete;
        LineRelaxer& operator=( const LineRelaxer& ) = delete;

        void relax();

    private:
        using QueueEntry = std::pair< index_t, index_t >;

        void collapse( index_t vertex );
        void smooth();
        void enqueue( index_t vertex );
        void fix( index_t vertex );
        [[nodiscard]] bool is_current( const QueueEntry& entry,
                                       const VariableAttribute< index_t >&
                                         stamps ) const;
        [[nodiscard]] bool is_surface_vertex_lonely( index_t vertex ) const;

    private:
        const BRep& model_;
        BRepGeometricModifier& modifier_;
        const Metric< 3 >& metric_;
        const Line< 3 >& line_;
        const EdgedCurve< 3 >& mesh_;
        index_t nb_edges_;
        std::shared_ptr< VariableAttribute< index_t > > metric_stamp_;
        std::shared_ptr< VariableAttribute< index_t > > smooth_stamp_;
        std::shared_ptr< VariableAttribute< bool > > fixed_;
        std::deque< QueueEntry > collapse_queue_;
        std::deque< QueueEntry > smooth_queue_;
        index_t moves_left_;
        /// Whether the line ends some surface on one side (it bounds an odd
        /// number of surfaces) or bounds none: its bends then stay, since
        /// moving a vertex off a bend changes the area of a surface.
        bool keeps_shape_;
        bool stopped_{ false };
    };
} // namespace quarn::internal
