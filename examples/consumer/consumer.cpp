// Initialises the meshing library and builds a tetrahedron's boundary with
// the base library, both from an installed tree.
#include <exception>
#include <iostream>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <orvane/orvane_library.h>

int main()
{
    try
    {
        // Comes before any mesh is created, since creating a mesh relies on what the libraries
        // register at initialisation.
        quarn_orvane::QuarnOrvaneLibrary::initialize();
        auto surface = quarn::TriangulatedSurface< 3 >::create();
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
        builder->create_point( quarn::Point< 3 >{ { 0, 0, 0 } } );
        builder->create_point( quarn::Point< 3 >{ { 1, 0, 0 } } );
        builder->create_point( quarn::Point< 3 >{ { 0, 1, 0 } } );
        builder->create_point( quarn::Point< 3 >{ { 0, 0, 1 } } );
        // The four triangles turn outward, so each shared edge runs opposite ways in its two
        // triangles: edge 0-1 goes from 1 to 0 here and from 0 to 1 in the next one.
        builder->create_triangle( { 0, 2, 1 } );
        builder->create_triangle( { 0, 1, 3 } );
        builder->create_triangle( { 1, 2, 3 } );
        builder->create_triangle( { 0, 3, 2 } );
        // Links triangles through their common edges, so it has to follow the last
        // create_triangle.
        builder->compute_polygon_adjacencies();
        std::cout << "closed surface: " << surface->nb_vertices()
                  << " vertices, " << surface->nb_polygons() << " triangles\n";
    }
    catch ( const std::exception& error )
    {
        std::cerr << error.what() << "\n";
        // A nonzero exit status lets a calling script detect the failure.
        return 1;
    }
    return 0;
}
