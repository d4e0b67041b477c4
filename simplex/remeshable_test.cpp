/*
 * Checks the answers of the two remeshability functions on small hand-made inputs. Surfaces are
 * built from lists of points and triangles, while models start from a cube fixture that each case
 * edits in its own way. Both tests are tables of named cases run by one loop, and the name is
 * printed when an expectation fails. Apart from the accepted inputs, a case is meant to break one
 * rule, so that a wrong answer points to the check concerned.
 */
#include <functional>
#include <gtest/gtest.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/testing/model_fixtures.h>
#include <memory>
#include <simplex/remeshable.h>
#include <string>
#include <vector>

namespace
{
    quarn::Point< 3 > remeshable_point( double x, double y, double z )
    {
        return quarn::Point< 3 >{ { x, y, z } };
    }

    // Vertices get the indices of their position in `points`, which is what `triangles` refers to.
    // With `adjacencies` false the polygon adjacencies stay uncomputed, to test the precondition
    // of the vertex check.
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > remeshable_surface(
      const std::vector< quarn::Point< 3 > >& points,
      const std::vector< std::array< quarn::index_t, 3 > >& triangles,
      bool adjacencies )
    {
        quarn::KernovaMeshLibrary::initialize();
        auto mesh = quarn::TriangulatedSurface< 3 >::create();
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        for ( const auto& point : points )
        {
            builder->create_point( point );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        if ( adjacencies )
        {
            builder->compute_polygon_adjacencies();
        }
        return mesh;
    }

    TEST( Remeshable, TriangulatedSurfaces )
    {
        const auto o = remeshable_point( 0, 0, 0 );
        const auto x = remeshable_point( 1, 0, 0 );
        const auto y = remeshable_point( 0, 1, 0 );
        const auto z = remeshable_point( 0, 0, 1 );
        const auto xy = remeshable_point( 1, 1, 0 );
        // The four faces are oriented consistently: each edge is run once in each direction, for
        // instance 1 to 0 in the first triangle and 0 to 1 in the second.
        const std::vector< std::array< quarn::index_t, 3 > > tetrahedron{
            { { 0, 2, 1 }, { 0, 1, 3 }, { 0, 3, 2 }, { 1, 2, 3 } }
        };
        struct Case
        {
            std::string name;
            std::vector< quarn::Point< 3 > > points;
            std::vector< std::array< quarn::index_t, 3 > > triangles;
            bool adjacencies;
            bool remeshable;
        };
        // The rejected cases follow the rules one by one. Edge 0-1 is used by three triangles;
        // vertex 0 is the only contact between two triangles; points 1 and 2 are the same place,
        // so the triangle has no area. In the crossing case the second triangle goes from z = -1
        // to z = 1 and cuts the plane z = 0 between (0.25, 0.2) and (0.2, 0.25), inside the first,
        // without sharing a vertex. The last case repeats the accepted tetrahedron and differs
        // only in its missing adjacencies.
        const std::vector< Case > cases{
            { "closed tetrahedron", { o, x, y, z }, tetrahedron, true, true },
            { "open square",
              { o, x, xy, y },
              { { 0, 1, 2 }, { 0, 2, 3 } },
              true,
              true },
            { "three triangles on one edge",
              { o, x, y, z, remeshable_point( 0.5, -1, -1 ) },
              { { 0, 1, 2 }, { 1, 0, 3 }, { 0, 1, 4 } },
              true,
              false },
            { "two fans at one vertex",
              { o,
                x,
                y,
                remeshable_point( -1, 0, 0 ),
                remeshable_point( 0, -1, 0 ) },
              { { 0, 1, 2 }, { 0, 3, 4 } },
              true,
              false },
            { "triangle with a repeated point",
              { o, x, x },
              { { 0, 1, 2 } },
              true,
              false },
            { "two crossing triangles",
              { o,
                x,
                y,
                remeshable_point( 0.2, 0.2, -1 ),
                remeshable_point( 0.3, 0.2, 1 ),
                remeshable_point( 0.2, 0.3, 1 ) },
              { { 0, 1, 2 }, { 3, 4, 5 } },
              true,
              false },
            { "closed tetrahedron without adjacencies",
              { o, x, y, z },
              tetrahedron,
              false,
              false },
        };
        for ( const auto& test : cases )
        {
            const auto mesh = remeshable_surface(
              test.points, test.triangles, test.adjacencies );
            EXPECT_EQ( quarn::is_triangulated_surface_remeshable( *mesh ),
                       test.remeshable )
              << test.name;
        }
    }

    // Appends to the surface a triangle on two of its vertices and a new
    // point.
    void remeshable_add_triangle( quarn::BRepBuilder& builder,
                                  const quarn::uuid& surface,
                                  quarn::index_t v0,
                                  quarn::index_t v1,
                                  const quarn::Point< 3 >& apex )
    {
        auto mesh = builder.surface_mesh_builder( surface );
        // The index of the new point is needed to name the third corner of the triangle.
        const auto v2 = mesh->create_point( apex );
        mesh->create_polygon( std::vector< quarn::index_t >{ v0, v1, v2 } );
        mesh->compute_polygon_adjacencies();
    }

    // A case is an edit applied to a fresh cube and the answer expected afterwards. The untouched
    // cube is accepted, which shows that a rejection comes from the edit and not from the fixture.
    TEST( Remeshable, Models )
    {
        using Edit = std::function< void( quarn::fixtures::CubeBRep& ) >;
        struct Case
        {
            std::string name;
            Edit edit;
            bool remeshable;
        };
        // Wherever an edit adds polygons it recomputes the adjacencies of that mesh. Left out,
        // they could make the answer false on their own, and the case would no longer test the
        // rule it is named after.
        const std::vector< Case > cases{
            { "cube", []( quarn::fixtures::CubeBRep& ) {}, true },
            { "flat surface triangle",
              []( quarn::fixtures::CubeBRep& cube )
              {
                  // Vertex 1 of the bottom face onto the middle of its
                  // diagonal: triangle (0, 1, 2) is flat.
                  quarn::BRepBuilder builder{ cube.model };
                  builder.surface_mesh_builder( cube.surfaces[0] )
                    ->set_point( 1, remeshable_point( 0.5, 0.5, 0 ) );
              },
              false },
            { "surface vertex with two fans",
              []( quarn::fixtures::CubeBRep& cube )
              {
                  // A second fan at corner 0 of the bottom face, outside it.
                  quarn::BRepBuilder builder{ cube.model };
                  auto mesh = builder.surface_mesh_builder( cube.surfaces[0] );
                  const auto a =
                    mesh->create_point( remeshable_point( -1, 0, 0 ) );
                  const auto b =
                    mesh->create_point( remeshable_point( 0, -1, 0 ) );
                  // The new triangle shares vertex 0 with the face but no edge, so no walk over
                  // adjacent triangles leads from one fan to the other.
                  mesh->create_polygon(
                    std::vector< quarn::index_t >{ 0, b, a } );
                  mesh->compute_polygon_adjacencies();
              },
              false },
            { "surface edge of three triangles",
              []( quarn::fixtures::CubeBRep& cube )
              {
                  quarn::BRepBuilder builder{ cube.model };
                  // Edge 0-2 is the diagonal that the two triangles of the bottom face already
                  // share, so the added one is the third on it.
                  remeshable_add_triangle( builder,
                                           cube.surfaces[0],
                                           0,
                                           2,
                                           remeshable_point( 0.5, 0.5, -1 ) );
              },
              false },
            { "block facet of three tetrahedra",
              []( quarn::fixtures::CubeBRep& cube )
              {
                  // Facet {0, 1, 7} lies between two tetrahedra around the
                  // diagonal; a third one is hung on it outside the cube.
                  quarn::BRepBuilder builder{ cube.model };
                  auto mesh = builder.block_mesh_builder( cube.block );
                  // The general block mesh builder is narrowed to the tetrahedral one to reach
                  // create_tetrahedron. A cast on a reference throws if the block mesh is of
                  // another kind.
                  auto& tetrahedra =
                    dynamic_cast< quarn::TetrahedralSolidBuilder< 3 >& >(
                      *mesh );
                  const auto apex =
                    mesh->create_point( remeshable_point( 0.5, -2, 0.5 ) );
                  tetrahedra.create_tetrahedron( { 0, 1, 7, apex } );
              },
              false },
            { "surfaces joined along an edge without line",
              []( quarn::fixtures::CubeBRep& cube )
              {
                  // A new surface on the bottom face's diagonal (unique
                  // vertices 0 and 3), hanging below the cube.
                  quarn::BRepBuilder builder{ cube.model };
                  const auto id = builder.add_surface();
                  {
                      // The braces end the life of the mesh builder before the surface is read and
                      // its unique vertices are set.
                      auto mesh = builder.surface_mesh_builder( id );
                      mesh->create_point( remeshable_point( 0, 0, 0 ) );
                      mesh->create_point( remeshable_point( 1, 1, 0 ) );
                      mesh->create_point( remeshable_point( 0.5, 0.5, -1 ) );
                      mesh->create_polygon(
                        std::vector< quarn::index_t >{ 0, 1, 2 } );
                      mesh->compute_polygon_adjacencies();
                  }
                  const auto& surface = cube.model.surface( id );
                  // Equal coordinates alone do not join two surfaces. Giving mesh vertices 0 and 1
                  // the unique vertices 0 and 3 makes this edge the same model edge as the
                  // diagonal. The new mesh is a single sound triangle, so the fault lies in the
                  // model and not in a component mesh.
                  builder.set_unique_vertex( { surface.component_id(), 0 }, 0 );
                  builder.set_unique_vertex( { surface.component_id(), 1 }, 3 );
              },
              false },
            { "crossing surfaces",
              []( quarn::fixtures::CubeBRep& cube )
              {
                  // A clean square through the middle of the bottom face.
                  quarn::BRepBuilder builder{ cube.model };
                  const auto id = builder.add_surface();
                  auto mesh = builder.surface_mesh_builder( id );
                  // The square stands in the plane y = 0.5 and spans z from -0.5 to 0.5, so it
                  // cuts the bottom face along x = 0.2 to 0.8. It gets no unique vertices, hence
                  // the contact is a true crossing and not a shared border.
                  mesh->create_point( remeshable_point( 0.2, 0.5, -0.5 ) );
                  mesh->create_point( remeshable_point( 0.8, 0.5, -0.5 ) );
                  mesh->create_point( remeshable_point( 0.8, 0.5, 0.5 ) );
                  mesh->create_point( remeshable_point( 0.2, 0.5, 0.5 ) );
                  mesh->create_polygon(
                    std::vector< quarn::index_t >{ 0, 1, 2 } );
                  mesh->create_polygon(
                    std::vector< quarn::index_t >{ 0, 2, 3 } );
                  mesh->compute_polygon_adjacencies();
              },
              false },
        };
        for ( const auto& test : cases )
        {
            // Edits change the model in place, so each case needs a cube of its own.
            auto cube = quarn::fixtures::cube_brep();
            test.edit( cube );
            EXPECT_EQ( quarn::is_brep_remeshable( cube.model ),
                       test.remeshable )
              << test.name;
        }
        quarn::KernovaModelLibrary::initialize();
        // With no component there is no issue to report, and the empty model is accepted.
        EXPECT_TRUE( quarn::is_brep_remeshable( quarn::BRep{} ) );
    }
} // namespace
