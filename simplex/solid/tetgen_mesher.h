#pragma once

#include <absl/types/span.h>
#include <array>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class Point;
    template< index_t dimension >
    class TetrahedralSolidBuilder;
} // namespace quarn

namespace quarn::internal
{
    /// The extra point index -> solid vertex mapping, and the unique vertex
    /// of every solid vertex (NO_ID for extra points and added points).
    using TetgenMesherResult =
      std::pair< BijectiveMapping< index_t, index_t >, std::vector< index_t > >;

    /// Tetrahedralizes one piecewise linear complex (points carrying unique
    /// vertices, triangles, segments) plus optional extra points into an
    /// empty tetrahedral solid. Without extra points the mesh is refined for
    /// quality (radius-edge ratio 1.0), adding at most 50 times the number
    /// of input points plus 100,000 points and then stopping quietly; the
    /// input triangles and segments are kept. One run of the underlying mesher at a time in the process;
    /// filling and reading several wrappers may run at once.
    ///
    /// Calling order: constructor, create_input_vertices, set_input_point
    /// for every index, create_input_triangles, set_input_triangle for every
    /// index, create_input_edges and set_input_edge for every index (only
    /// when there are segments), do_tetrahedralize, assign_result.
    class TetgenMesher
    {
    public:
        /// The solid behind `builder` must be empty. The extra points must
        /// stay alive until do_tetrahedralize has returned.
        TetgenMesher( std::unique_ptr< TetrahedralSolidBuilder< 3 > > builder,
                      absl::Span< const Point< 3 > > extra_points );
        TetgenMesher( const TetgenMesher& ) = delete;
        TetgenMesher& operator=( const TetgenMesher& ) = delete;
        ~TetgenMesher();

        /// n complex points, followed by the extra points. Raises
        /// std::bad_array_new_length when 3 * (n + extra points) does not fit
        /// in a signed 32-bit count, KernovaException for a non-finite extra
        /// point.
        void create_input_vertices( index_t nb_vertices );

        /// Point `index` < n stands for `unique_vertex`. Raises
        /// KernovaException for an index out of range, a non-finite point or
        /// a unique vertex of 2^31 - 1 or more.
        void set_input_point( index_t index,
                              const Point< 3 >& point,
                              index_t unique_vertex );

        /// Raises std::bad_array_new_length when 3 * nb_triangles does not
        /// fit in a signed 32-bit count.
        void create_input_triangles( index_t nb_triangles );

        /// The point indices in the given order. Raises KernovaException for
        /// an index out of range or a repeated point.
        void set_input_triangle( index_t index,
                                 const std::array< index_t, 3 >& vertices );

        /// Raises std::bad_array_new_length when 2 * nb_edges does not fit
        /// in a signed 32-bit count.
        void create_input_edges( index_t nb_edges );

        /// Raises KernovaException for an index out of range or a repeated
        /// point.
        void set_input_edge( index_t index, index_t first, index_t second );

        /// The mesher runs on an exactly scaled (and, far from the origin,
        /// shifted) copy of the points within [-1, 1.5]^3; the input points
        /// come back bit for bit. Raises KernovaException "[TetgenMesher]
        /// ..." for a failure of the mesher, and before running it when the
        /// input holds no point, when a point, triangle or segment was never
        /// set, when the points' extent along an axis overflows, when all
        /// points lie within 1e-7 of their bounding box diagonal of one
        /// plane, and when a triangle or segment joins two points that close
        /// (the mesher merges points within 1e-8 of it, and crashes or loses
        /// points on such inputs).
        void do_tetrahedralize();

        /// Writes the vertices used by the kept tetrahedra (output order)
        /// and those tetrahedra into the solid: tetrahedra of a region with
        /// no facet on the mesh boundary are dropped, and a facet facing a
        /// dropped tetrahedron gets no adjacency. The solid is untouched
        /// when this raises.
        TetgenMesherResult assign_result();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    /// The message raised for a failure code of the mesher.
    [[nodiscard]] std::string tetgen_failure_message( int code );

    /// The mesher's output as read by assign_result: 3 coordinates per
    /// point, one marker per point (unique vertex + 1, ~j for extra point j,
    /// 0 for added points), 4 point indices per tetrahedron, one region
    /// attribute per tetrahedron (empty: one region) and 4 neighbours per
    /// tetrahedron (-1 on the mesh boundary). The input points and markers
    /// tell which output points really are input points.
    struct TetgenOutputView
    {
        absl::Span< const double > input_points;
        absl::Span< const int > input_markers;
        absl::Span< const double > points;
        absl::Span< const int > markers;
        absl::Span< const int > tetrahedra;
        absl::Span< const double > attributes;
        absl::Span< const int > neighbours;
    };

    /// assign_result on a given output, into the empty solid of `builder`.
    /// Raises "[TetgenMesher::assign_result] Generated mesh is empty" without
    /// tetrahedra and "[TetgenMesher::assign_tetrahedra_adjacencies] Wrong
    /// adjacent value" for a neighbour outside the output, before writing.
    TetgenMesherResult assign_tetgen_output(
      TetrahedralSolidBuilder< 3 >& builder, const TetgenOutputView& output );
} // namespace quarn::internal
