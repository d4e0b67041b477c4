#pragma once

// The relaxer of one surface, shared by models and sections: queues of
// (index, stamp) entries, the swap pass and the vertex pass; the model and
// the section differ by three hooks only.

#include <absl/types/span.h>
#include <array>
#include <cstdint>
#include <deque>
#include <kernova/basic/attribute.h>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <optional>
#include <simplex/core/moved_triangles_orientation.h>
#include <simplex/surface/surface_relaxer.h>
#include <type_traits>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class Surface;
    template< index_t dimension >
    class TriangulatedSurfaceModifier;
} // namespace quarn

namespace quarn::internal
{
    template< typename Model >
    struct SurfaceRelaxerTraits;

    template<>
    struct SurfaceRelaxerTraits< BRep >
    {
        static constexpr index_t dimension = 3;
        using Modifier = BRepGeometricModifier;
    };

    template<>
    struct SurfaceRelaxerTraits< Section >
    {
        static constexpr index_t dimension = 2;
        using Modifier = SectionGeometricModifier;
    };

    template< typename Model >
    class SurfaceRelaxer
    {
    public:
        static constexpr index_t dimension =
          SurfaceRelaxerTraits< Model >::dimension;
        using Modifier = typename SurfaceRelaxerTraits< Model >::Modifier;
        using Options = SurfaceRelaxerOptions< dimension >;

        /// One side of a swap: a polygon edge, its start vertex with its
        /// point, and the polygon across it.
        struct SwapEdge
        {
            PolygonEdge edge;
            index_t vertex{ NO_ID };
            Point< dimension > point;
            std::optional< index_t > adjacent;
        };

        /// For t2 then t1 (the popped triangle): previous edge, next edge,
        /// shared edge; then the qualities of the two new triangles.
        struct EdgeSwapCandidate
        {
            std::array< SwapEdge, 3 > t2;
            std::array< SwapEdge, 3 > t1;
            double quality_cad{ 0 };
            double quality_dbc{ 0 };
        };

        /// The mesh must hold none of the relaxer's attributes (checked by
        /// the callers before any edit).
        SurfaceRelaxer( const Model& model,
                        Modifier& modifier,
                        const Surface< dimension >& surface,
                        const Options& options );
        virtual ~SurfaceRelaxer();

        SurfaceRelaxer( const SurfaceRelaxer& ) = delete;
        SurfaceRelaxer& operator=( const SurfaceRelaxer& ) = delete;

        /// Relaxes the surface until both passes are idle or `max_pops`
        /// entries were popped from the queues (then stops quietly).
        void relax( std::optional< std::uint64_t > max_pops = std::nullopt );

        /// Refuses the collapses of edges that another component holds too
        /// (a line, a block, another surface): surfaces relaxed side by side
        /// take reserved unique vertices, and such a collapse would need a
        /// new one.
        void keep_collapses_in_surface()
        {
            collapses_in_surface_only_ = true;
        }

        /// Leaves as they are the vertices within two edges of `vertices`
        /// (as the mesh stands now) and every triangle around the first
        /// ring of them, and reads nothing of the surfaces `apart` (see
        /// NearbySurfaceTriangles): surfaces that share only those vertices
        /// with this one may be edited meanwhile. BRep only.
        void hold_around( absl::Span< const index_t > vertices,
                          absl::Span< const uuid > apart );

        /// Relaxes as relax() does, starting from the vertices within three
        /// edges of `vertices` and the triangles around them instead of the
        /// whole mesh.
        void relax_around( absl::Span< const index_t > vertices );

    protected:
        virtual bool prepare_vertex_frame(
          index_t vertex, const PolygonsAroundVertex& polygons ) = 0;
        [[nodiscard]] virtual const Point< 2 >& vertex_frame_point(
          index_t vertex ) const = 0;
        [[nodiscard]] virtual bool is_swap_neighbourhood_valid(
          const EdgeSwapCandidate& candidate ) const = 0;

        [[nodiscard]] const TriangulatedSurface< dimension >& mesh() const
        {
            return mesh_;
        }

        [[nodiscard]] const Surface< dimension >& surface() const
        {
            return surface_;
        }

        /// The unit normal of the triangle as its last push measured it
        /// (every triangle is pushed when made or changed), nothing for a
        /// flat one.
        [[nodiscard]] const std::optional< Vector< 3 > >& triangle_normal(
          index_t triangle ) const requires( dimension == 3 )
        {
            return normals_[triangle];
        }

    private:
        void relax_from( const std::vector< bool >* seeds,
                         std::optional< std::uint64_t > max_pops );
        [[nodiscard]] bool is_held( index_t vertex ) const
        {
            return vertex < held_.size() && held_[vertex];
        }
        void push_vertex( index_t vertex );
        double push_triangle( index_t triangle );
        /// The same with the triangle's quality measured already on its
        /// points as they stand.
        double push_triangle( index_t triangle, double quality );
        [[nodiscard]] bool is_collapse_acceptable(
          const PolygonEdge& edge, const Point< dimension >& point ) const;
        [[nodiscard]] bool is_collapse_onto_border_acceptable(
          const PolygonEdge& edge ) const;
        [[nodiscard]] bool is_inner_vertex( index_t vertex ) const;
        /// Whether the editor of a surface holding the edge would refuse its
        /// collapse for a pinched end (several fans meeting at it).
        [[nodiscard]] bool has_pinched_end( const PolygonEdge& edge ) const;
        void collapse_towards( const PolygonEdge& edge, index_t other );

        void swap_entry( std::uint64_t entry );
        bool try_swap( index_t triangle, local_index_t edge );
        void vertex_entry( std::uint64_t entry );
        bool try_collapses( index_t vertex,
                            const PolygonsAroundVertex& polygons );
        void try_move( index_t vertex, const PolygonsAroundVertex& polygons );
        bool try_move_in( index_t vertex,
                          const PolygonsAroundVertex& polygons,
                          const PolygonVertex& polygon,
                          const Point< 2 >& target,
                          double quality_before );
        void delete_attributes();

    private:
        const Model& model_;
        Modifier& modifier_;
        const Surface< dimension >& surface_;
        /// The model editor's editor of the surface, looked up once: the
        /// swaps ask it whether each queued triangle is still active.
        const TriangulatedSurfaceModifier< dimension >& surface_editor_;
        const TriangulatedSurface< dimension >& mesh_;
        const Options& options_;
        std::shared_ptr< VariableAttribute< unsigned int > > vertex_stamp_;
        std::deque< std::uint64_t > vertex_queue_;
        std::shared_ptr< VariableAttribute< unsigned int > > polygon_stamp_;
        std::deque< std::uint64_t > triangle_queue_;
        std::shared_ptr< VariableAttribute< double > > quality_;
        std::shared_ptr< VariableAttribute< bool > > fixed_;
        /// Per triangle, read where the frames and the swaps need the
        /// normals around a vertex: measured once per change.
        std::vector< std::optional< Vector< 3 > > > normals_;
        /// BRep only: the triangles of the neighbouring surfaces.
        std::unique_ptr< NearbySurfaceTriangles > nearby_;
        bool collapses_in_surface_only_{ false };
        std::vector< bool > held_;
    };

    class BRepSurfaceRelaxer : public SurfaceRelaxer< BRep >
    {
    public:
        BRepSurfaceRelaxer( const BRep& model,
                            BRepGeometricModifier& modifier,
                            const Surface< 3 >& surface,
                            const SurfaceRelaxerOptions< 3 >& options );
        ~BRepSurfaceRelaxer() override;

    protected:
        bool prepare_vertex_frame(
          index_t vertex, const PolygonsAroundVertex& polygons ) override;
        [[nodiscard]] const Point< 2 >& vertex_frame_point(
          index_t vertex ) const override;
        [[nodiscard]] bool is_swap_neighbourhood_valid(
          const EdgeSwapCandidate& candidate ) const override;

    private:
        std::shared_ptr< VariableAttribute< Point< 2 > > > frame_;
    };

    /// The relaxer of a section surface: its own coordinates are the
    /// working plane and no swap is refused for orientation.
    [[nodiscard]] std::unique_ptr< SurfaceRelaxer< Section > >
    make_section_surface_relaxer( const Section& model,
                                  SectionGeometricModifier& modifier,
                                  const Surface< 2 >& surface,
                                  const SurfaceRelaxerOptions< 2 >& options );

    extern template class SurfaceRelaxer< BRep >;
    extern template class SurfaceRelaxer< Section >;
} // namespace quarn::internal
