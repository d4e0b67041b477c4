#include <absl/strings/str_cat.h>
#include <kernova/model/model_library.h>
#include <kernova/python/bindings.h>
#include <stdexcept>

namespace quarn::python
{
    index_t checked_index( std::int64_t index,
                           index_t count,
                           std::string_view what )
    {
        if ( index < 0 || index >= static_cast< std::int64_t >( count ) )
        {
            throw std::out_of_range( absl::StrCat( absl::string_view{ what.data(), what.size() },
              " ", index, " out of range [0, ", count, ")" ) );
        }
        return static_cast< index_t >( index );
    }
} // namespace quarn::python

// Exceptions cross through pybind11's default translation: KernovaException
// (a std::runtime_error) becomes RuntimeError with its message,
// std::out_of_range IndexError, std::bad_alloc MemoryError.
PYBIND11_MODULE( kernova_py, module )
{
    module.doc() = "Kernova base library Python binding";
    // Every base module, so that meshes can be built from Python.
    quarn::KernovaModelLibrary::initialize();
    quarn::python::bind_basic( module );
    quarn::python::bind_geometry( module );
    quarn::python::bind_mesh( module );
    quarn::python::bind_model( module );
    quarn::python::bind_io( module );
}
