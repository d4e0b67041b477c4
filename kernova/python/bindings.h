#pragma once

#include <cstdint>
#include <kernova/basic/common.h>
#include <pybind11/pybind11.h>
#include <string_view>

/// Parts of the kernova_py module, one per folder of the library, run in
/// this order by the module's entry point (a class is registered before the
/// classes and functions that name it).
namespace quarn::python
{
    void bind_basic( pybind11::module_& module );
    void bind_geometry( pybind11::module_& module );
    void bind_mesh( pybind11::module_& module );
    void bind_model( pybind11::module_& module );
    void bind_io( pybind11::module_& module );

    /// The index as index_t; raises std::out_of_range (IndexError in Python)
    /// "<what> <index> out of range [0, <count>)" unless 0 <= index < count.
    /// Indices from Python are checked here: the library's reads do not
    /// check them.
    index_t checked_index( std::int64_t index,
                           index_t count,
                           std::string_view what );
} // namespace quarn::python
