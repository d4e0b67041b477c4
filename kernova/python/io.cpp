/*
 * Exposes saving and loading of boundary representations and triangulated surfaces to Python. Each
 * function checks the path, then hands over to the library's own reader or writer. The model and
 * mesh classes that the signatures name are registered by other parts of the module, which run
 * earlier.
 */
#include <kernova/io/mesh_io.h>
#include <kernova/io/model_io.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/python/bindings.h>
#include <string>

namespace py = pybind11;

namespace
{
    /// The path as the library receives it; one holding a NUL byte would be
    /// cut short there, so it is refused as Python's own open does.
    const std::string& checked_path( const std::string& filename )
    {
        // The search covers the whole length of the string, so it also finds a NUL byte in the
        // middle: "a\0b" has length 3 and is refused.
        if ( filename.find( '\0' ) != std::string::npos )
        {
            throw py::value_error( "embedded null byte" );
        }
        // Returns the reference it was given, so the result is valid only as long as the caller's
        // string, here the argument of the binding.
        return filename;
    }
} // namespace

namespace quarn::python
{
    void bind_io( py::module_& module )
    {
        module.def(
          "save_brep",
          []( const BRep& model, const std::string& filename ) {
              save_brep( model, checked_path( filename ) );
          },
          "Writes the model to the file; a path holding a NUL byte raises "
          "ValueError" );
        module.def(
          "load_brep",
          []( const std::string& filename ) {
              return load_brep( checked_path( filename ) );
          },
          "Reads a model; a missing or corrupt file raises RuntimeError, a "
          "path holding a NUL byte ValueError" );
        module.def(
          "save_triangulated_surface3d",
          []( const TriangulatedSurface< 3 >& surface,
              const std::string& filename ) {
              save_triangulated_surface< 3 >(
                surface, checked_path( filename ) );
          },
          "Writes the surface to the file; a path holding a NUL byte raises "
          "ValueError" );
        module.def(
          "load_triangulated_surface3d",
          []( const std::string& filename ) {
              return load_triangulated_surface< 3 >( checked_path( filename ) );
          },
          "Reads a surface; a missing or corrupt file raises RuntimeError, a "
          "path holding a NUL byte ValueError" );
    }
} // namespace quarn::python
