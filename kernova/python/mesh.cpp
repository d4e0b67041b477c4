/*
 * Gives Python read access to the meshes and lets it build triangulated surfaces, either step by
 * step through a builder or in one call from nested lists. Base classes are registered before the
 * classes derived from them, as pybind11 requires. Indices given to the read methods pass through
 * checked_index() before they reach the mesh. The one-call path reads the lists through Python's C
 * sequence functions and checks row widths and vertex ranges before it creates a surface.
 */
#include <Python.h>

#include <absl/strings/str_cat.h>
#include <array>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/python/bindings.h>
#include <optional>
#include <pybind11/stl.h>
#include <stdexcept>
#include <vector>

namespace py = pybind11;

namespace quarn::python
{
    namespace
    {
        /// The items of a list or tuple (any sequence), kept alive by the
        /// returned object.
        struct FastSequence
        {
            // PySequence_Fast returns a new reference, which is why it is stolen and not borrowed:
            // the object then releases it exactly once. A list or tuple comes back as itself,
            // while another iterable is first copied into a list.
            FastSequence( py::handle sequence, const char* message )
              : object( py::reinterpret_steal< py::object >(
                  PySequence_Fast( sequence.ptr(), message ) ) )
            {
                // A null result means that Python has already set an exception, a TypeError with
                // the given message if the argument is not iterable; error_already_set carries it
                // on to the caller.
                if ( !object )
                {
                    throw py::error_already_set();
                }
            }

            py::ssize_t size() const
            {
                return PySequence_Fast_GET_SIZE( object.ptr() );
            }

            // Returns a borrowed reference without a bounds check: the index must be in [0,
            // size()), and the item must not be released by the caller or used after this object
            // is gone.
            PyObject* operator[]( py::ssize_t index ) const
            {
                return PySequence_Fast_ITEMS( object.ptr() )[index];
            }

            py::object object;
        };

        // PyFloat_AsDouble reports failure by returning -1, which is also a valid coordinate, so
        // the error state decides between them. A real -1. leaves no error set and is returned as
        // it is.
        double to_double( PyObject* item )
        {
            const auto value = PyFloat_AsDouble( item );
            if ( value == -1. && PyErr_Occurred() )
            {
                throw py::error_already_set();
            }
            return value;
        }

        // Same convention as to_double(). An integer that does not fit in 64 bits also sets an
        // error, so it is raised as OverflowError and not cut down.
        std::int64_t to_integer( PyObject* item )
        {
            const auto value = PyLong_AsLongLong( item );
            if ( value == -1 && PyErr_Occurred() )
            {
                throw py::error_already_set();
            }
            return value;
        }

        /// Rows of `width` values: raises TypeError for an item that is not a
        /// sequence or a number, ValueError for a row of another width.
        template< typename Value, std::size_t width, typename Convert >
        std::vector< std::array< Value, width > > read_rows(
          py::handle rows, const char* what, Convert convert )
        {
            const FastSequence outer{ rows, "expected a list of lists" };
            std::vector< std::array< Value, width > > result(
              static_cast< std::size_t >( outer.size() ) );
            for ( py::ssize_t r = 0; r < outer.size(); r++ )
            {
                // Holds the row for the length of one pass, so its items stay alive while they are
                // converted.
                const FastSequence row{ outer[r], "expected a list of lists" };
                if ( row.size() != static_cast< py::ssize_t >( width ) )
                {
                    // Checked before any item is read, because operator[] would otherwise run past
                    // a short row. Point row 4 with two values gives "Point 4 has 2 values,
                    // expected 3".
                    throw py::value_error( absl::StrCat( what, " ", r, " has ",
                      row.size(), " values, expected ", width ) );
                }
                for ( std::size_t c = 0; c < width; c++ )
                {
                    result[r][c] =
                      convert( row[static_cast< py::ssize_t >( c )] );
                }
            }
            return result;
        }

        // Builds the whole surface from Python lists. Both lists are read and checked before the
        // surface is created, so an exception from bad input has nothing to undo.
        std::unique_ptr< TriangulatedSurface< 3 > > triangulated_surface3d(
          py::handle points, py::handle triangles )
        {
            const auto coordinates =
              read_rows< double, 3 >( points, "Point", &to_double );
            // Read as signed 64-bit values so that a negative index or one too large for index_t
            // reaches the range check below unchanged; narrowing first could turn it into a
            // valid-looking vertex.
            const auto corners =
              read_rows< std::int64_t, 3 >( triangles, "Triangle", &to_integer );
            const auto nb_points = static_cast< index_t >( coordinates.size() );
            for ( std::size_t t = 0; t < corners.size(); t++ )
            {
                for ( const auto vertex : corners[t] )
                {
                    // With 4 points, the triangle (0, 1, 4) at position 0 gives "Triangle 0:
                    // vertex 4 out of range [0, 4)". With no points, any vertex fails. pybind11
                    // turns std::out_of_range into IndexError.
                    if ( vertex < 0 || vertex >= nb_points )
                    {
                        throw std::out_of_range( absl::StrCat( "Triangle ", t,
                          ": vertex ", vertex, " out of range [0, ", nb_points,
                          ")" ) );
                    }
                }
            }
            auto surface = TriangulatedSurface< 3 >::create();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
            // An empty list of points is accepted and skips this call; it yields an empty surface,
            // provided the list of triangles is empty too.
            if ( nb_points > 0 )
            {
                builder->create_vertices( nb_points );
            }
            for ( index_t v = 0; v < nb_points; v++ )
            {
                // Vertex v takes the v-th point of the list, which is what makes the triangle
                // indices refer to positions in that list.
                builder->set_point( v, Point< 3 >{ coordinates[v] } );
            }
            builder->reserve_triangles(
              static_cast< index_t >( corners.size() ) );
            for ( const auto& triangle : corners )
            {
                // The casts lose nothing, since each index was found to lie in [0, nb_points)
                // above.
                builder->create_triangle( { static_cast< index_t >( triangle[0] ),
                  static_cast< index_t >( triangle[1] ),
                  static_cast< index_t >( triangle[2] ) } );
            }
            // Runs after the last triangle, as adjacency is found between triangles that already
            // exist.
            builder->compute_polygon_adjacencies();
            return surface;
        }

        // Adds a bounds-checked point() to a mesh class. Mesh is given explicitly while Class is
        // deduced from the pybind11 object. The lambda returns by value, so Python receives a copy
        // of the point and changing it cannot alter the mesh.
        template< typename Mesh, typename Class >
        void bind_points( Class& mesh_class )
        {
            mesh_class.def( "point",
              []( const Mesh& mesh, std::int64_t vertex )
              {
                  return mesh.point(
                    checked_index( vertex, mesh.nb_vertices(), "Vertex" ) );
              } );
        }
    } // namespace

    void bind_mesh( py::module_& module )
    {
        // The common base comes first: every mesh class below names it, directly or through
        // SurfaceMesh3D, and inherits its name and identifier methods in Python.
        py::class_< VertexSet >( module, "VertexSet" )
          .def( "nb_vertices", &VertexSet::nb_vertices )
          .def( "id", &VertexSet::id )
          .def( "name", []( const VertexSet& mesh )
                { return std::string{ mesh.name() }; } )
          .def( "impl_name", []( const VertexSet& mesh )
                { return mesh.impl_name().get(); } );

        py::class_< SurfaceMesh< 3 >, VertexSet > surface( module, "SurfaceMesh3D" );
        bind_points< SurfaceMesh< 3 > >( surface );
        surface.def( "nb_polygons", &SurfaceMesh< 3 >::nb_polygons )
          .def( "polygon_vertices",
                []( const SurfaceMesh< 3 >& mesh, std::int64_t polygon )
                {
                    // The vertices are copied into a std::vector, which the pybind11/stl.h casters
                    // return as a Python list independent of the mesh.
                    const auto vertices = mesh.polygon_vertices( checked_index(
                      polygon, mesh.nb_polygons(), "Polygon" ) );
                    return std::vector< index_t >(
                      vertices.begin(), vertices.end() );
                } )
          .def(
            "polygon_adjacent",
            []( const SurfaceMesh< 3 >& mesh, std::int64_t polygon,
                std::int64_t edge )
            {
                // The polygon is checked before the edge because the number of edges is read from
                // that polygon. On a triangle, edge 3 raises IndexError with "Polygon edge 3 out
                // of range [0, 3)".
                const auto p =
                  checked_index( polygon, mesh.nb_polygons(), "Polygon" );
                const auto e = checked_index(
                  edge, mesh.nb_polygon_edges( p ), "Polygon edge" );
                return mesh.polygon_adjacent(
                  { p, static_cast< local_index_t >( e ) } );
            },
            "The polygon across the edge, None on the border" );

        py::class_< TriangulatedSurface< 3 >, SurfaceMesh< 3 > >(
          module, "TriangulatedSurface3D" )
          .def_static( "create",
                       []() { return TriangulatedSurface< 3 >::create(); },
                       "A new empty surface of the default implementation" );

        using Builder = TriangulatedSurfaceBuilder< 3 >;
        // The builder refuses bad indices itself (RuntimeError).
        py::class_< Builder >( module, "TriangulatedSurfaceBuilder3D" )
          .def_static( "create",
                       []( TriangulatedSurface< 3 >& mesh )
                       { return Builder::create( mesh ); },
                       py::keep_alive< 0, 1 >(),
                       "A builder of the surface (which it keeps alive)" )
          .def( "create_point", &Builder::create_point )
          .def( "create_triangle",
                []( Builder& builder, const std::array< index_t, 3 >& vertices )
                { return builder.create_triangle( vertices ); } )
          .def( "compute_polygon_adjacencies",
                []( Builder& builder )
                { builder.compute_polygon_adjacencies(); } )
          .def(
            "set_polygon_adjacent",
            []( Builder& builder, index_t polygon, local_index_t edge,
                std::optional< index_t > adjacent )
            {
                // None arrives as an empty optional and is passed on as NO_ID, the library's
                // marker for no neighbour. Only this side of the edge is named in the call, so the
                // polygon across it needs a call of its own.
                builder.set_polygon_adjacent(
                  { polygon, edge }, adjacent.value_or( NO_ID ) );
            },
            "Sets the polygon across an edge of a polygon (None unsets it)" )
          .def( "set_name", []( Builder& builder, std::string_view name )
                { builder.set_name( name ); } )
          .def( "set_id", &Builder::set_id );

        module.def( "triangulated_surface3d", &triangulated_surface3d,
          py::arg( "points" ), py::arg( "triangles" ),
          "A new surface from a list of points (three floats each) and a list "
          "of triangles (three vertex indices each), with its adjacencies. "
          "Raises IndexError for a vertex index out of range, ValueError for "
          "a row of another length, TypeError for a value that is not a "
          "number." );

        py::class_< PointSet< 3 >, VertexSet > point_set( module, "PointSet3D" );
        bind_points< PointSet< 3 > >( point_set );

        py::class_< EdgedCurve< 3 >, VertexSet > curve( module, "EdgedCurve3D" );
        bind_points< EdgedCurve< 3 > >( curve );
        curve.def( "nb_edges", &EdgedCurve< 3 >::nb_edges )
          .def( "edge_vertices",
                []( const EdgedCurve< 3 >& mesh, std::int64_t edge )
                {
                    return mesh.edge_vertices(
                      checked_index( edge, mesh.nb_edges(), "Edge" ) );
                } );

        py::class_< SolidMesh< 3 >, VertexSet > solid( module, "SolidMesh3D" );
        bind_points< SolidMesh< 3 > >( solid );
        solid.def( "nb_polyhedra", &SolidMesh< 3 >::nb_polyhedra )
          .def( "polyhedron_vertices",
                []( const SolidMesh< 3 >& mesh, std::int64_t polyhedron )
                {
                    // As for polygons, the index is checked against the current count and the
                    // vertices are handed out as a copied list.
                    const auto vertices =
                      mesh.polyhedron_vertices( checked_index(
                        polyhedron, mesh.nb_polyhedra(), "Polyhedron" ) );
                    return std::vector< index_t >(
                      vertices.begin(), vertices.end() );
                } );
    }
} // namespace quarn::python
