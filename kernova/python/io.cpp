#include <kernova/io/mesh_io.h>
#include <kernova/io/model_io.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/python/bindings.h>
#include <string_view>

namespace py = pybind11;

namespace quarn::python
{
    void bind_io( py::module_& module )
    {
        module.def( "save_brep", &save_brep, "Writes the model to the file" );
        module.def( "load_brep", &load_brep,
          "Reads a model; a missing or corrupt file raises RuntimeError" );
        module.def( "save_triangulated_surface3d",
          &save_triangulated_surface< 3 >, "Writes the surface to the file" );
        module.def( "load_triangulated_surface3d",
          &load_triangulated_surface< 3 >,
          "Reads a surface; a missing or corrupt file raises RuntimeError" );
    }
} // namespace quarn::python
