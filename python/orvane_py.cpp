#include <kernova/geometry/bounding_box.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <orvane/mesher.h>
#include <orvane/mesher_options.h>
#include <orvane/orvane_library.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

// The box, surface, model and mapping types are those kernova_py registers:
// import it first. Exceptions cross through pybind11's default translation
// (KernovaException becomes RuntimeError). Every call holds the interpreter
// lock; the library's worker threads never call into Python.
PYBIND11_MODULE( orvane_py, module )
{
    namespace py = pybind11;
    module.doc() = "Quarn-ORVANE Python binding";

    py::class_<
      quarn_orvane::QuarnOrvaneLibrary,
      std::unique_ptr< quarn_orvane::QuarnOrvaneLibrary, py::nodelete > >(
      module, "QuarnOrvaneLibrary" )
      .def_static( "initialize",
                   &quarn_orvane::QuarnOrvaneLibrary::initialize,
                   "Initialises every module the mesher needs; repeatable" );

    py::class_< quarn_orvane::MesherOptions >( module, "MesherOptions" )
      .def( py::init< double >(),
            "Options for a target edge length, with a sharp-feature angle of "
            "120 degrees" )
      .def_readwrite( "sharp_feature_angle",
                      &quarn_orvane::MesherOptions::sharp_feature_angle )
      .def_readwrite(
        "target_element_edge_length",
        &quarn_orvane::MesherOptions::target_element_edge_length );

    py::class_< quarn_orvane::Mesher >( module, "Mesher" )
      .def( py::init< quarn::BoundingBox< 3 > >() )
      .def( "add_surface", &quarn_orvane::Mesher::add_surface )
      .def( "build_and_mesh",
            &quarn_orvane::Mesher::build_and_mesh,
            "The remeshed model and the mapping from the inputs to its "
            "components" );
}
