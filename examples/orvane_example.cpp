/*
 * Builds the same unit cube three times from shared tables: as a triangulated surface, as a
 * tetrahedral solid and as a BRep whose surface and block are tied through unique vertices. It
 * then splits one boundary triangle of the BRep and prints the resulting counts. The add_cube
 * helpers fill whichever builder they are given, so the standalone meshes and the BRep components
 * get identical vertex numbering. The BRep relies on this when it pairs their vertices by index.
 */
#include <array>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/model_modifier_library.h>
#include <cstdlib>
#include <iostream>
#include <kernova/basic/exception.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <orvane/orvane_library.h>

namespace
{
    // Vertices 0 to 3 go round the bottom face and 4 to 7 lie above them in the same order. The
    // triangle and tetrahedron tables index this array, so reordering it would break both.
    constexpr std::array< std::array< double, 3 >, 8 > CUBE_POINTS{
        { { 0, 0, 0 },
          { 1, 0, 0 },
          { 1, 1, 0 },
          { 0, 1, 0 },
          { 0, 0, 1 },
          { 1, 0, 1 },
          { 1, 1, 1 },
          { 0, 1, 1 } }
    };

    // The boundary of the unit cube, outward, conformal to the tetrahedra
    // below.
    constexpr std::array< std::array< quarn::index_t, 3 >, 12 > CUBE_TRIANGLES{
        { { 0, 3, 1 },
          { 1, 3, 2 },
          { 4, 5, 6 },
          { 4, 6, 7 },
          { 0, 1, 4 },
          { 1, 5, 4 },
          { 1, 2, 6 },
          { 1, 6, 5 },
          { 2, 3, 6 },
          { 3, 7, 6 },
          { 0, 4, 3 },
          { 3, 4, 7 } }
    };

    // The unit cube cut into 5 positive tetrahedra.
    constexpr std::array< std::array< quarn::index_t, 4 >, 5 > CUBE_TETRAHEDRA{
        { { 0, 1, 3, 4 },
          { 1, 2, 3, 6 },
          { 1, 5, 6, 4 },
          { 3, 6, 7, 4 },
          { 1, 3, 4, 6 } }
    };

    // A template because surface and solid builders are both filled through create_point. The mesh
    // must be empty on entry: the tables count vertices from 0.
    template< typename Builder >
    void add_cube_points( Builder& builder )
    {
        for ( const auto& p : CUBE_POINTS )
        {
            builder.create_point( quarn::Point< 3 >{ p } );
        }
    }

    // Takes the general surface builder, which is what a BRep hands out, so triangles go in
    // through create_polygon as vertex lists.
    void add_cube_triangles( quarn::SurfaceMeshBuilder< 3 >& builder )
    {
        add_cube_points( builder );
        for ( const auto& t : CUBE_TRIANGLES )
        {
            builder.create_polygon(
              std::vector< quarn::index_t >( t.begin(), t.end() ) );
        }
        builder.compute_polygon_adjacencies();
    }

    // Four of the tetrahedra each cut off one cube corner and carry three boundary triangles,
    // which makes the 12 of the surface. The last one, {1, 3, 4, 6}, lies in the middle and
    // touches the boundary only along edges.
    void add_cube_tetrahedra( quarn::TetrahedralSolidBuilder< 3 >& builder )
    {
        add_cube_points( builder );
        for ( const auto& t : CUBE_TETRAHEDRA )
        {
            builder.create_tetrahedron( t );
        }
        // Needs all five tetrahedra in place, as neighbours are found through common facets.
        builder.compute_polyhedron_adjacencies();
    }

    // A BRep of the cube: one surface and one block sharing the 8 corners.
    void build_cube_brep( quarn::BRep& brep )
    {
        quarn::BRepBuilder builder{ brep };
        // One unique vertex per cube corner; they must exist before the mesh vertices are attached
        // to them below.
        builder.create_unique_vertices( 8 );
        const auto surface_id = builder.add_surface();
        add_cube_triangles( *builder.surface_mesh_builder( surface_id ) );
        const auto block_id = builder.add_block();
        // The BRep gives a general solid builder, while the helper needs the tetrahedral one.
        // Casting a reference throws std::bad_cast if the block had another mesh type, and main
        // would report it.
        add_cube_tetrahedra(
          dynamic_cast< quarn::TetrahedralSolidBuilder< 3 >& >(
            *builder.block_mesh_builder( block_id ) ) );
        const auto& surface = brep.surface( surface_id );
        const auto& block = brep.block( block_id );
        for ( quarn::index_t v = 0; v < 8; v++ )
        {
            // Vertex v has the same position in both meshes, so both copies go to unique vertex v.
            // This is what makes the surface and the block meet at their vertices.
            builder.set_unique_vertex( { surface.component_id(), v }, v );
            builder.set_unique_vertex( { block.component_id(), v }, v );
        }
        // Shared vertices alone do not declare the topology: this records that the surface bounds
        // the block.
        builder.add_surface_block_boundary_relationship( surface, block );
    }
} // namespace

int main()
{
    try
    {
        quarn_orvane::QuarnOrvaneLibrary::initialize();

        auto surface = quarn::TriangulatedSurface< 3 >::create();
        // The temporary builder lives until the end of the full statement, so it outlasts the call
        // that uses it.
        add_cube_triangles(
          *quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface ) );
        std::cout << "Triangulated surface: " << surface->nb_vertices()
                  << " vertices, " << surface->nb_polygons() << " triangles"
                  << std::endl;

        auto solid = quarn::TetrahedralSolid< 3 >::create();
        add_cube_tetrahedra(
          *quarn::TetrahedralSolidBuilder< 3 >::create( *solid ) );
        std::cout << "Tetrahedral solid: " << solid->nb_vertices()
                  << " vertices, " << solid->nb_polyhedra() << " tetrahedra"
                  << std::endl;

        // Split a boundary triangle at its centre: the surface and the block
        // change together and share the new vertex.
        quarn::CommonModifierModelLibrary::initialize();
        // The modifier library is initialised just above, before the model that will be modified
        // is built.
        quarn::BRep brep;
        build_cube_brep( brep );
        quarn::BRepBuilder brep_builder{ brep };
        quarn::BRepGeometricModifier modifier{ brep, brep_builder };
        const auto& brep_surface = *brep.surfaces().begin();
        const auto& brep_block = *brep.blocks().begin();
        // Triangle 0 is {0, 3, 1}, with corners (0, 0, 0), (0, 1, 0) and (1, 0, 0), so its centre
        // is (1/3, 1/3, 0). It is also a facet of the first tetrahedron, {0, 1, 3, 4}, which
        // therefore has to be split with it.
        const auto split = modifier.split_triangle(
          brep_surface, 0, quarn::Point< 3 >{ { 1. / 3, 1. / 3, 0 } } );
        // Called after the last modification and before the element counts are read.
        modifier.clean();
        std::cout
          << "BRep after a split: " << brep.nb_unique_vertices()
          << " unique vertices ("
          << brep.component_mesh_vertices( split.new_unique_vertex ).size()
          << " copies of the new one), "
          << brep_surface.get_mesh().nb_polygons() << " surface triangles, "
          << brep_block.get_mesh().nb_polyhedra() << " block tetrahedra"
          << std::endl;
        return EXIT_SUCCESS;
    }
    catch ( const std::exception& e )
    {
        std::cerr << "Error: " << e.what() << std::endl;
        return EXIT_FAILURE;
    }
}
