/*
 * Saves and loads meshes as native files through two shared templates, and copies chosen
 * tetrahedra of a solid into a file of their own. The save and load functions only pick types and
 * pass their own name for messages: one type is the level whose payload is coded, the other the
 * mesh the caller handles. Saving fills a writer, then sends it to the file; loading reads the
 * payload at its level, then narrows the result to the requested type or fails. The dimension
 * templates are defined in this source file, so the explicit instantiations at its end decide
 * which dimensions other code can link.
 */
#include <absl/container/flat_hash_map.h>
#include <kernova/basic/exception.h>
#include <kernova/io/detail/mesh_codec.h>
#include <kernova/io/mesh_io.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/polyhedral_solid.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <string>

namespace quarn
{
    namespace
    {
        /// Base is the level whose payload is written (VertexSet, Graph,
        /// PointSet, EdgedCurve, SurfaceMesh or SolidMesh).
        template< typename Base, typename Mesh >
        void save( const Mesh& mesh,
                   std::string_view function,
                   std::string_view filename )
        {
            // The name comes from the compile-time type Mesh, not from the implementation behind
            // the reference. load gives its reader the name of the same type, so a save function
            // and its load counterpart agree on it.
            detail::NativeWriter writer{ Mesh::type_name_static().get() };
            detail::write_mesh< Base >( writer, mesh );
            // The file name is first used here, once write_mesh has given the writer the whole
            // payload.
            writer.save( function, filename );
        }

        // Base must be the level that the matching save function wrote, and Mesh is Base itself or
        // a type derived from it. The result is never null: a mesh of another type ends in
        // reader.fail.
        template< typename Base, typename Mesh >
        std::unique_ptr< Mesh > load( std::string_view function,
                                      std::string_view filename )
        {
            detail::NativeReader reader{ function,
                                         filename,
                                         Mesh::type_name_static().get() };
            auto mesh = detail::read_mesh< Base >( reader );
            // Has to follow read_mesh, which consumes the payload. The mesh is still owned by its
            // unique_ptr here, so it is freed if this throws.
            reader.expect_end();
            // read_mesh only promises a Base. For example, load_triangulated_surface reads a
            // SurfaceMesh, and the cast gives null when the implementation rebuilt from the file
            // is not a TriangulatedSurface.
            auto* typed = dynamic_cast< Mesh* >( mesh.get() );
            if ( typed == nullptr )
            {
                // The lines below rely on this call not returning, since they hand typed over as a
                // valid mesh.
                reader.fail( detail::concatenate( "it does not hold a ",
                                                  Mesh::type_name_static() ) );
            }
            // Ownership moves only after the cast has succeeded, so the failure path still frees
            // the mesh. Both pointers designate one object: without the release it would be
            // deleted twice. Nothing between the release and the new owner can throw.
            mesh.release();
            return std::unique_ptr< Mesh >{ typed };
        }
    } // namespace

    void save_vertex_set( const VertexSet& mesh, std::string_view filename )
    {
        save< VertexSet >( mesh, "save_vertex_set", filename );
    }

    std::unique_ptr< VertexSet > load_vertex_set( std::string_view filename )
    {
        // Base and Mesh are the same type here, so the cast in load has nothing to narrow.
        return load< VertexSet, VertexSet >( "load_vertex_set", filename );
    }

    void save_graph( const Graph& mesh, std::string_view filename )
    {
        save< Graph >( mesh, "save_graph", filename );
    }

    std::unique_ptr< Graph > load_graph( std::string_view filename )
    {
        return load< Graph, Graph >( "load_graph", filename );
    }

    // A dimension can be linked from other source files only if it is instantiated at the end of
    // this one; adding one means adding a line there for both the save and the load function.
    template< index_t dimension >
    void save_point_set( const PointSet< dimension >& mesh,
                         std::string_view filename )
    {
        save< PointSet< dimension > >( mesh, "save_point_set", filename );
    }

    template< index_t dimension >
    std::unique_ptr< PointSet< dimension > > load_point_set(
      std::string_view filename )
    {
        return load< PointSet< dimension >, PointSet< dimension > >(
          "load_point_set", filename );
    }

    template< index_t dimension >
    void save_edged_curve( const EdgedCurve< dimension >& mesh,
                           std::string_view filename )
    {
        save< EdgedCurve< dimension > >( mesh, "save_edged_curve", filename );
    }

    template< index_t dimension >
    std::unique_ptr< EdgedCurve< dimension > > load_edged_curve(
      std::string_view filename )
    {
        return load< EdgedCurve< dimension >, EdgedCurve< dimension > >(
          "load_edged_curve", filename );
    }

    template< index_t dimension >
    void save_polygonal_surface( const PolygonalSurface< dimension >& mesh,
                                 std::string_view filename )
    {
        // The payload is written at the SurfaceMesh level, as for triangulated surfaces; the type
        // name given to the writer is what differs between the two.
        save< SurfaceMesh< dimension > >(
          mesh, "save_polygonal_surface", filename );
    }

    template< index_t dimension >
    std::unique_ptr< PolygonalSurface< dimension > > load_polygonal_surface(
      std::string_view filename )
    {
        return load< SurfaceMesh< dimension >, PolygonalSurface< dimension > >(
          "load_polygonal_surface", filename );
    }

    template< index_t dimension >
    void save_triangulated_surface(
      const TriangulatedSurface< dimension >& mesh,
      std::string_view filename )
    {
        save< SurfaceMesh< dimension > >(
          mesh, "save_triangulated_surface", filename );
    }

    template< index_t dimension >
    std::unique_ptr< TriangulatedSurface< dimension > >
    load_triangulated_surface( std::string_view filename )
    {
        // SurfaceMesh has to match the level used by save_triangulated_surface, because the
        // payload is read back in the form write_mesh gave it.
        return load< SurfaceMesh< dimension >,
                     TriangulatedSurface< dimension > >(
          "load_triangulated_surface", filename );
    }

    template< index_t dimension >
    void save_polyhedral_solid( const PolyhedralSolid< dimension >& mesh,
                                std::string_view filename )
    {
        // write_mesh handles solids as SolidMesh<3> only, which is why the solid functions are
        // instantiated for dimension 3 alone.
        save< SolidMesh< dimension > >(
          mesh, "save_polyhedral_solid", filename );
    }

    template< index_t dimension >
    std::unique_ptr< PolyhedralSolid< dimension > > load_polyhedral_solid(
      std::string_view filename )
    {
        return load< SolidMesh< dimension >, PolyhedralSolid< dimension > >(
          "load_polyhedral_solid", filename );
    }

    template< index_t dimension >
    void save_tetrahedral_solid( const TetrahedralSolid< dimension >& mesh,
                                 std::string_view filename )
    {
        save< SolidMesh< dimension > >(
          mesh, "save_tetrahedral_solid", filename );
    }

    template< index_t dimension >
    std::unique_ptr< TetrahedralSolid< dimension > > load_tetrahedral_solid(
      std::string_view filename )
    {
        // Reads at the level shared with polyhedral solids, then keeps the result only if it
        // really is a TetrahedralSolid.
        return load< SolidMesh< dimension >, TetrahedralSolid< dimension > >(
          "load_tetrahedral_solid", filename );
    }

    namespace detail
    {
        // Builds a separate solid from the listed tetrahedra, in list order, and saves it. Only
        // points and tetrahedra are carried over, not the attributes of solid. An empty list still
        // writes a file, with an empty mesh, and a tetrahedron listed twice is created twice on
        // the same four points.
        void save_tetrahedra( const TetrahedralSolid< 3 >& solid,
                              absl::Span< const index_t > tetrahedra,
                              std::string_view name )
        {
            auto output = TetrahedralSolid< 3 >::create();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *output );
            // Maps a vertex of solid to its copy in output, so that tetrahedra with common
            // vertices still share them. With vertices (10, 11, 12, 13) then (11, 12, 13, 20), and
            // points numbered from 0, the corners become (0, 1, 2, 3) and (1, 2, 3, 4): five
            // points, not eight.
            absl::flat_hash_map< index_t, index_t > vertices;
            for ( const auto tetrahedron : tetrahedra )
            {
                // Checked before the vertices are read. Since the file is written last, a bad
                // index leaves no partial file behind.
                if ( tetrahedron >= solid.nb_polyhedra() )
                {
                    throw KernovaException( "[save_tetrahedra] Tetrahedron ",
                                            tetrahedron,
                                            " does not exist (",
                                            solid.nb_polyhedra(),
                                            " tetrahedra)" );
                }
                std::array< index_t, 4 > corners{};
                for ( local_index_t v = 0; v < 4; v++ )
                {
                    const auto vertex =
                      solid.polyhedron_vertex( { tetrahedron, v } );
                    // One lookup both finds a known vertex and reserves the entry of a new one.
                    // NO_ID is only a placeholder, replaced just below before it can be read as a
                    // corner.
                    const auto [found, inserted] =
                      vertices.try_emplace( vertex, NO_ID );
                    if ( inserted )
                    {
                        found->second =
                          builder->create_point( solid.point( vertex ) );
                    }
                    // Keeps the local vertex order of solid, and with it the orientation of the
                    // tetrahedron.
                    corners[v] = found->second;
                }
                builder->create_tetrahedron( corners );
            }
            // Neighbours in solid may be absent from the list, so adjacencies are computed on the
            // new mesh, once its last tetrahedron exists.
            builder->compute_polyhedron_adjacencies();
            const std::string filename =
              name.empty() ? std::string{ "tetrahedra" } : std::string{ name };
            // The extension is always appended, even to a name that already has it: "part" gives
            // "part.kn_tso3d", and an empty name gives "tetrahedra.kn_tso3d". A name without a
            // directory is relative to the current one, and repeated calls with the same name
            // target the same file.
            save_tetrahedral_solid( *output, filename + ".kn_tso3d" );
        }
    } // namespace detail

    // The template bodies are visible only in this file, so callers link against these
    // instantiations. Point sets, curves and surfaces exist in 2D and 3D, solids in 3D only.
    template void save_point_set( const PointSet< 2 >&, std::string_view );
    template void save_point_set( const PointSet< 3 >&, std::string_view );
    template std::unique_ptr< PointSet< 2 > > load_point_set(
      std::string_view );
    template std::unique_ptr< PointSet< 3 > > load_point_set(
      std::string_view );
    template void save_edged_curve( const EdgedCurve< 2 >&, std::string_view );
    template void save_edged_curve( const EdgedCurve< 3 >&, std::string_view );
    template std::unique_ptr< EdgedCurve< 2 > > load_edged_curve(
      std::string_view );
    template std::unique_ptr< EdgedCurve< 3 > > load_edged_curve(
      std::string_view );
    template void save_polygonal_surface( const PolygonalSurface< 2 >&,
                                          std::string_view );
    template void save_polygonal_surface( const PolygonalSurface< 3 >&,
                                          std::string_view );
    template std::unique_ptr< PolygonalSurface< 2 > > load_polygonal_surface(
      std::string_view );
    template std::unique_ptr< PolygonalSurface< 3 > > load_polygonal_surface(
      std::string_view );
    template void save_triangulated_surface( const TriangulatedSurface< 2 >&,
                                             std::string_view );
    template void save_triangulated_surface( const TriangulatedSurface< 3 >&,
                                             std::string_view );
    template std::unique_ptr< TriangulatedSurface< 2 > >
      load_triangulated_surface( std::string_view );
    template std::unique_ptr< TriangulatedSurface< 3 > >
      load_triangulated_surface( std::string_view );
    template void save_polyhedral_solid( const PolyhedralSolid< 3 >&,
                                         std::string_view );
    template std::unique_ptr< PolyhedralSolid< 3 > > load_polyhedral_solid(
      std::string_view );
    template void save_tetrahedral_solid( const TetrahedralSolid< 3 >&,
                                          std::string_view );
    template std::unique_ptr< TetrahedralSolid< 3 > > load_tetrahedral_solid(
      std::string_view );
} // namespace quarn
