#include <kernova/basic/basic_library.h>
#include <kernova/mesh/builder/kernova_graph_builder.h>
#include <kernova/mesh/builder/kernova_vertex_set_builder.h>
#include <kernova/mesh/core/kernova_graph.h>
#include <kernova/mesh/core/kernova_vertex_set.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/mesh_library.h>

namespace quarn
{
    void KernovaMeshLibrary::do_initialize()
    {
        KernovaBasicLibrary::initialize();
        using detail::register_mesh_implementation;
        register_mesh_implementation< KernovaVertexSet,
                                      KernovaVertexSetBuilder >();
        register_mesh_implementation< KernovaGraph, KernovaGraphBuilder >();
        // Solid meshes register after the surfaces.
    }
} // namespace quarn
