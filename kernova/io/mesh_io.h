#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <memory>
#include <string_view>

namespace quarn
{
    class VertexSet;
    class Graph;
    template< index_t dimension >
    class PointSet;
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class PolygonalSurface;
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class PolyhedralSolid;
    template< index_t dimension >
    class TetrahedralSolid;

    /// Native save and load of meshes (format in kernova/io/FORMAT.md). A
    /// save writes exactly the given file name and raises KernovaException
    /// "[save_...] Cannot open file: <name>" when it cannot open or write
    /// it. A load raises KernovaException naming the file when the file is
    /// missing, truncated, corrupted, of another kind or of a newer format
    /// version; no partly loaded mesh is ever returned.
    void save_vertex_set( const VertexSet& mesh, std::string_view filename );
    [[nodiscard]] std::unique_ptr< VertexSet > load_vertex_set(
      std::string_view filename );

    void save_graph( const Graph& mesh, std::string_view filename );
    [[nodiscard]] std::unique_ptr< Graph > load_graph(
      std::string_view filename );

    template< index_t dimension >
    void save_point_set( const PointSet< dimension >& mesh,
                         std::string_view filename );
    template< index_t dimension >
    [[nodiscard]] std::unique_ptr< PointSet< dimension > > load_point_set(
      std::string_view filename );

    template< index_t dimension >
    void save_edged_curve( const EdgedCurve< dimension >& mesh,
                           std::string_view filename );
    template< index_t dimension >
    [[nodiscard]] std::unique_ptr< EdgedCurve< dimension > > load_edged_curve(
      std::string_view filename );

    template< index_t dimension >
    void save_polygonal_surface( const PolygonalSurface< dimension >& mesh,
                                 std::string_view filename );
    template< index_t dimension >
    [[nodiscard]] std::unique_ptr< PolygonalSurface< dimension > >
    load_polygonal_surface( std::string_view filename );

    template< index_t dimension >
    void save_triangulated_surface(
      const TriangulatedSurface< dimension >& mesh,
      std::string_view filename );
    template< index_t dimension >
    [[nodiscard]] std::unique_ptr< TriangulatedSurface< dimension > >
    load_triangulated_surface( std::string_view filename );

    template< index_t dimension = 3 >
    void save_polyhedral_solid( const PolyhedralSolid< dimension >& mesh,
                                std::string_view filename );
    template< index_t dimension = 3 >
    [[nodiscard]] std::unique_ptr< PolyhedralSolid< dimension > >
    load_polyhedral_solid( std::string_view filename );

    template< index_t dimension = 3 >
    void save_tetrahedral_solid( const TetrahedralSolid< dimension >& mesh,
                                 std::string_view filename );
    template< index_t dimension = 3 >
    [[nodiscard]] std::unique_ptr< TetrahedralSolid< dimension > >
    load_tetrahedral_solid( std::string_view filename );

    namespace detail
    {
        /// Saves a tetrahedral solid holding only the listed tetrahedra and
        /// their vertices (in order of first use) to name + ".kn_tso3d"
        /// ("tetrahedra.kn_tso3d" for an empty name).
        void save_tetrahedra( const TetrahedralSolid< 3 >& solid,
                              absl::Span< const index_t > tetrahedra,
                              std::string_view name );
    } // namespace detail
} // namespace quarn
