/*
 * Registers the identifier and component type classes in the Python module, with equality and a
 * matching hash so that both can be used as dictionary keys and set items.
 */
#include <absl/hash/hash.h>
#include <kernova/basic/named_type.h>
#include <kernova/basic/uuid.h>
#include <kernova/python/bindings.h>
#include <pybind11/operators.h>

namespace py = pybind11;

namespace quarn::python
{
    namespace
    {
        // Equal values hash equally, as Python requires beside __eq__. The cast may turn a large
        // hash negative, which Python accepts. absl::Hash may give other results in another
        // process, so the number must not be stored.
        template< typename T >
        py::ssize_t python_hash( const T& value )
        {
            return static_cast< py::ssize_t >( absl::Hash< T >{}( value ) );
        }
    } // namespace

    void bind_basic( py::module_& module )
    {
        // __hash__ is defined after __eq__, which would otherwise unset it.
        py::class_< uuid >( module, "uuid" )
          .def( py::init<>(), "A fresh random identifier" )
          .def( py::init< std::string_view >(),
                "Parses the 36-character text form" )
          .def( "string", &uuid::string )
          .def( "__str__", &uuid::string )
          .def( py::self == py::self )
          .def( "__hash__", &python_hash< uuid > );

        py::class_< ComponentType >( module, "ComponentType" )
          .def( py::init< std::string >() )
          .def( "get", &ComponentType::get )
          .def( py::self == py::self )
          .def( "__hash__", &python_hash< ComponentType > );
        // A component type can be given by its name.
        py::implicitly_convertible< py::str, ComponentType >();
    }
} // namespace quarn::python
