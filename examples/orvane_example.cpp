#include <array>
#include <cstdlib>
#include <iostream>

#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <orvane/orvane_library.h>

namespace
{
    // The boundary of the unit cube: 8 points, 12 triangles.
    void build_cube_surface( quarn::TriangulatedSurface< 3 >& surface )
    {
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( surface );
        for( const auto& p : std::array< std::array< double, 3 >, 8 >{ { { 0, 0, 0 },
                 { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 1 },
                 { 1, 1, 1 }, { 0, 1, 1 } } } )
        {
            builder->create_point( quarn::Point< 3 >{ p } );
        }
        for( const auto& t : std::array< std::array< quarn::index_t, 3 >, 12 >{ {
                 { 0, 2, 1 }, { 0, 3, 2 }, { 4, 5, 6 }, { 4, 6, 7 }, { 0, 1, 5 },
                 { 0, 5, 4 }, { 1, 2, 6 }, { 1, 6, 5 }, { 2, 3, 7 }, { 2, 7, 6 },
                 { 3, 0, 4 }, { 3, 4, 7 } } } )
        {
            builder->create_triangle( t );
        }
        builder->compute_polygon_adjacencies();
    }

    // The unit cube cut into 5 positive tetrahedra.
    void build_cube_solid( quarn::TetrahedralSolid< 3 >& solid )
    {
        auto builder = quarn::TetrahedralSolidBuilder< 3 >::create( solid );
        for( const auto& p : std::array< std::array< double, 3 >, 8 >{ { { 0, 0, 0 },
                 { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 1 },
                 { 1, 1, 1 }, { 0, 1, 1 } } } )
        {
            builder->create_point( quarn::Point< 3 >{ p } );
        }
        for( const auto& t : std::array< std::array< quarn::index_t, 4 >, 5 >{ {
                 { 0, 1, 3, 4 }, { 1, 2, 3, 6 }, { 1, 5, 6, 4 }, { 3, 6, 7, 4 },
                 { 1, 3, 4, 6 } } } )
        {
            builder->create_tetrahedron( t );
        }
        builder->compute_polyhedron_adjacencies();
    }
} // namespace

int main()
{
    try
    {
        quarn_orvane::QuarnOrvaneLibrary::initialize();

        auto surface = quarn::TriangulatedSurface< 3 >::create();
        build_cube_surface( *surface );
        std::cout << "Triangulated surface: " << surface->nb_vertices()
                  << " vertices, " << surface->nb_polygons() << " triangles"
                  << std::endl;

        auto solid = quarn::TetrahedralSolid< 3 >::create();
        build_cube_solid( *solid );
        std::cout << "Tetrahedral solid: " << solid->nb_vertices()
                  << " vertices, " << solid->nb_polyhedra() << " tetrahedra"
                  << std::endl;
        return EXIT_SUCCESS;
    }
    catch( const std::exception& e )
    {
        std::cerr << "Error: " << e.what() << std::endl;
        return EXIT_FAILURE;
    }
}
