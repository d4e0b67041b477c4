/*
 * Checks the factory lookups in both directions, from a mesh type to its default implementation
 * and from an implementation back to its type, then the meshes created from them. The second half
 * expects exceptions for keys that have no entry, and compares the exact messages for two of them.
 */
#include <gtest/gtest.h>
#include <kernova/mesh/builder/graph_builder.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/kernova_vertex_set.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/mesh_library.h>

namespace quarn
{
    TEST( MeshFactory, DefaultsTypesAndNames )
    {
        // The lookups below read the factory's entries, so the library is initialized before the
        // first of them.
        KernovaMeshLibrary::initialize();
        EXPECT_EQ( MeshFactory::default_impl( MeshType{ "Graph" } ).get(),
                   "KernovaGraph" );
        EXPECT_EQ( MeshFactory::type( MeshImpl{ "KernovaVertexSet" } ).get(),
                   "VertexSet" );
        const auto mesh =
          MeshFactory::create_default_mesh( MeshType{ "VertexSet" } );
        EXPECT_EQ( mesh->impl_name().get(), "KernovaVertexSet" );
        EXPECT_EQ( mesh->native_extension(), "kn_vts" );
        const auto graph = Graph::create();
        EXPECT_EQ( graph->native_extension(), "kn_grp" );
        EXPECT_EQ( graph->type_name().get(), "Graph" );

        try
        {
            MeshFactory::create_mesh( MeshImpl{ "Unknown" } );
            // Reached only when no exception was thrown, so a silent success fails the test.
            FAIL();
        }
        catch ( const KernovaException& error )
        {
            EXPECT_STREQ(
              error.what(),
              "[Factory::create] Factory does not contain the requested key" );
        }
        EXPECT_THROW( MeshFactory::type( MeshImpl{ "Unknown" } ),
                      KernovaException );

        KernovaVertexSet vertex_set;
        try
        {
            // Must succeed: if it threw, the catch block would compare the wrong message.
            GraphBuilder::create( *graph );
            detail::create_mesh_builder_as< GraphBuilder >( vertex_set );
            FAIL();
        }
        catch ( const KernovaException& error )
        {
            EXPECT_STREQ(
              error.what(),
              "Cannot create mesh builder with key: KernovaVertexSet" );
        }
    }
} // namespace quarn
