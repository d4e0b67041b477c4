/*
 * Registers points, the 3D vector and the 3D bounding box in the Python module. Coordinates come
 * in as Python sequences, which the pybind11/stl.h casters convert to fixed-size arrays, so a
 * sequence of another length is refused before a constructor runs.
 */
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/vector.h>
#include <kernova/python/bindings.h>
#include <pybind11/operators.h>
#include <pybind11/stl.h>
#include <string>

namespace py = pybind11;

namespace quarn::python
{
    namespace
    {
        // Registers one dimension of point under the given Python name. An axis is taken as a
        // signed integer and checked before it is narrowed, so value(-1) raises IndexError and
        // does not count from the end as a Python list would.
        template< index_t dimension >
        void bind_point( py::module_& module, const char* name )
        {
            py::class_< Point< dimension > >( module, name )
              .def( py::init< const std::array< double, dimension >& >(),
                    "From its coordinates" )
              .def(
                "value",
                []( const Point< dimension >& point, std::int64_t axis )
                {
                    return point.value( static_cast< local_index_t >(
                      checked_index( axis, dimension, "Coordinate" ) ) );
                } )
              .def( "string", &Point< dimension >::string )
              .def( py::self == py::self );
        }
    } // namespace

    void bind_geometry( py::module_& module )
    {
        bind_point< 2 >( module, "Point2D" );
        bind_point< 3 >( module, "Point3D" );

        // Point3D has to be registered first, since pybind11 refuses a class whose base it does
        // not know. Through that base a vector inherits value() and string() in Python.
        py::class_< Vector< 3 >, Point< 3 > >( module, "Vector3D" )
          .def( py::init< const std::array< double, 3 >& >(),
                "From its coordinates" )
          .def( "length", &Vector< 3 >::length )
          .def( "dot", &Vector< 3 >::dot )
          .def( "cross", []( const Vector< 3 >& vector,
                             const Vector< 3 >& other )
                { return vector.cross( other ); } );

        py::class_< BoundingBox< 3 > >( module, "BoundingBox3D" )
          .def( py::init<>(), "An empty box" )
          .def( "add_point", &BoundingBox< 3 >::add_point )
          .def( "add_box", &BoundingBox< 3 >::add_box )
          .def( "min", &BoundingBox< 3 >::min )
          .def( "max", &BoundingBox< 3 >::max )
          .def( "contains", &BoundingBox< 3 >::contains,
                "Inclusive: points on the border are contained" );
    }
} // namespace quarn::python
