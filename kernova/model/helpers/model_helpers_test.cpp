/*
 * Checks the model helpers on models small enough to work out the expected values by hand. The
 * cube and square fixtures serve mensuration, boundaries, conversions and line intersections,
 * while the splitting tests and some radial sort tests build their own meshes and unique vertices.
 * Several tests change a model through its builder and then read it again through references taken
 * earlier, so the order of the steps inside a test matters.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/polygonal_surface_builder.h>
#include <kernova/mesh/builder/polyhedral_solid_builder.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/polyhedral_solid.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/helpers/boundary_intersections.h>
#include <kernova/model/helpers/convert_brep_into_solid.h>
#include <kernova/model/helpers/convert_model_meshes.h>
#include <kernova/model/helpers/model_boundaries.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <kernova/model/helpers/split_along_borders.h>
#include <kernova/model/helpers/surface_radial_sort.h>
#include <kernova/model/testing/model_fixtures.h>
#include <kernova/spatial/aabb.h>

namespace quarn
{
    namespace
    {
        TEST( ModelHelpers, CubeAreasAndVolume )
        {
            auto cube = fixtures::cube_brep();
            auto& model = cube.model;
            for ( const auto& surface : model.surfaces() )
            {
                // Each face is a unit square, so its triangles add up to 1.
                EXPECT_DOUBLE_EQ( surface_area( surface ), 1 );
            }
            const auto& block = model.block( cube.block );
            EXPECT_DOUBLE_EQ( block_volume( model, block ), 1 );

            // Without a block mesh, the volume comes from the boundary.
            BRepBuilder builder{ model };
            // The new mesh holds no tetrahedron, so the volume of 1 expected next can only come
            // from the six faces.
            builder.update_block_mesh( block, TetrahedralSolid< 3 >::create() );
            EXPECT_DOUBLE_EQ( block_volume( model, block ), 1 );

            // A boundary surface without unique vertices is refused.
            const auto& surface = model.surface( cube.surfaces[3] );
            // The clone has the same points and triangles, so the geometry would still give 1.
            // What is lost is the link to the unique vertices, which update_surface_mesh does not
            // carry over to the new mesh.
            builder.update_surface_mesh( surface, surface.mesh().clone() );
            // The cast to void discards the result of the call, as only the exception matters
            // here.
            EXPECT_THROW( static_cast< void >( block_volume( model, block ) ),
                          KernovaException );
        }

        TEST( ModelHelpers, SquareArea )
        {
            const auto square = fixtures::square_section();
            EXPECT_DOUBLE_EQ(
              surface_area( square.model.surface( square.surface ) ), 1 );
        }

        TEST( ModelHelpers, BuildModelBoundaries )
        {
            // The faces of the cube are connected through its lines, so the six of them must end
            // up in a single group.
            auto cube = fixtures::cube_brep();
            BRepBuilder builder{ cube.model };
            // A surface bounding no block is not an item.
            const auto& extra = cube.model.surface( builder.add_surface() );
            detail::build_model_boundaries( cube.model, builder );
            ASSERT_EQ( cube.model.nb_model_boundaries(), 1u );
            const auto& boundary = *cube.model.model_boundaries().begin();
            // The fixture already has a boundary. A different identifier shows that it was removed
            // and built anew, not completed.
            EXPECT_NE( boundary.id(), cube.boundary );
            EXPECT_EQ( cube.model.model_boundary_items( boundary ).size(), 6u );
            // The extra surface has zero incidences, while an item needs exactly one.
            EXPECT_FALSE(
              cube.model.is_model_boundary_item( extra.id(), boundary.id() ) );

            auto square = fixtures::square_section();
            SectionBuilder section_builder{ square.model };
            // In a section the items are lines joined through corners: the four sides of the
            // square form one closed chain and so one boundary.
            detail::build_model_boundaries( square.model, section_builder );
            ASSERT_EQ( square.model.nb_model_boundaries(), 1u );
            EXPECT_EQ( square.model
                         .model_boundary_items(
                           *square.model.model_boundaries().begin() )
                         .size(),
                       4u );
        }

        TEST( ModelHelpers, ConvertSurfaceAndBlockMeshes )
        {
            auto square = fixtures::square_section();
            auto& model = square.model;
            SectionBuilder builder{ model };
            const auto& surface = model.surface( square.surface );
            // The identifier is saved now because the mesh object it comes from is about to be
            // replaced.
            const auto mesh_id = surface.mesh().id();
            convert_surface_mesh( model,
                                  builder,
                                  surface,
                                  PolygonalSurface< 2 >::type_name_static() );
            EXPECT_EQ( surface.mesh().type_name(),
                       PolygonalSurface< 2 >::type_name_static() );
            // Going to a polygonal surface is a plain copy, so the four triangles stay four
            // polygons.
            EXPECT_EQ( surface.mesh().nb_polygons(), 4u );
            EXPECT_EQ( surface.mesh().id(), mesh_id );
            // The mesh is now polygonal, so this call really converts; on the original
            // triangulated mesh it would have skipped the surface.
            convert_surface_meshes_into_triangulated_surfaces( model, builder );
            EXPECT_NE( dynamic_cast< const TriangulatedSurface< 2 >* >(
                         &surface.mesh() ),
                       nullptr );
            EXPECT_EQ( surface.mesh().id(), mesh_id );
            // Vertex 4 still leads to unique vertex 4 after two replacements, which holds only if
            // neither conversion renumbered the vertices.
            EXPECT_EQ( model.unique_vertex( { surface.component_id(), 4 } ),
                       4u );

            auto cube = fixtures::cube_brep();
            BRepBuilder cube_builder{ cube.model };
            const auto& block = cube.model.block( cube.block );
            // The block makes the same round trip: a copy into a polyhedral solid, then the
            // checked conversion back to tetrahedra.
            convert_block_mesh( cube.model,
                                cube_builder,
                                block,
                                PolyhedralSolid< 3 >::type_name_static() );
            EXPECT_EQ( block.mesh().type_name(),
                       PolyhedralSolid< 3 >::type_name_static() );
            convert_block_meshes_into_tetrahedral_solids( cube.model,
                                                          cube_builder );
            EXPECT_NE(
              dynamic_cast< const TetrahedralSolid< 3 >* >( &block.mesh() ),
              nullptr );
            // Six tetrahedra went in and six come out, and vertex 5 keeps its unique vertex.
            EXPECT_EQ( block.mesh().nb_polyhedra(), 6u );
            EXPECT_EQ( cube.model.unique_vertex( { block.component_id(), 5 } ),
                       5u );
        }
        TEST( ModelHelpers, ConvertBRepIntoSolid )
        {
            const auto cube = fixtures::cube_brep();
            const auto& model = cube.model;
            const auto [solid, mappings] = convert_brep_into_solid( model );
            // The single block mesh is tetrahedral, so the solid must be a TetrahedralSolid and
            // not a general polyhedral one.
            ASSERT_NE(
              dynamic_cast< const TetrahedralSolid< 3 >* >( solid.get() ),
              nullptr );
            EXPECT_EQ( solid->nb_vertices(), 8u );
            EXPECT_EQ( solid->nb_polyhedra(), 6u );
            EXPECT_TRUE( solid->are_edges_enabled() );
            EXPECT_TRUE( solid->are_facets_enabled() );
            // The cube has 8 corners, 12 lines of one edge each and 6 faces of two triangles,
            // hence 8, 12 and 6 x 2 = 12 mapped elements.
            EXPECT_EQ( mappings.corner_vertex_mapping.size_in(), 8u );
            EXPECT_EQ( mappings.line_edge_mapping.size_in(), 12u );
            EXPECT_EQ( mappings.surface_polygon_mapping.size_in(), 12u );
            // The only block starts at offset 0, so its polyhedron 4 becomes 0 + 4 = 4 in the
            // solid.
            EXPECT_EQ( mappings.block_polyhedron_mapping.solid_polyhedron(
                         { cube.block, 4 } ),
                       4u );
            // The block has polyhedra 0 to 5, so 6 is the first value past its count and must
            // raise instead of giving an index outside the block's range.
            EXPECT_THROW(
              static_cast< void >(
                mappings.block_polyhedron_mapping.solid_polyhedron(
                  { cube.block, 6 } ) ),
              std::out_of_range );
            // Solid vertices are numbered by first use and may differ from the unique vertices.
            // The test therefore goes through the map, then checks that the reverse table leads
            // back to u and that the point is the right corner.
            for ( index_t u = 0; u < 8; u++ )
            {
                const auto vertex = mappings.unique_vertex_to_solid.at( u );
                EXPECT_EQ( mappings.solid_vertex_to_unique_vertex[vertex], u );
                EXPECT_EQ( solid->point( vertex ),
                           fixtures::CubeBRep::corner_point( u ) );
            }
            const auto edge =
              mappings.line_edge_mapping.in2out( { cube.lines[11], 0 } )[0];
            EXPECT_EQ( solid->edges().edge_vertices( edge ),
                       ( std::array< index_t, 2 >{
                         mappings.unique_vertex_to_solid.at( 3 ),
                         mappings.unique_vertex_to_solid.at( 7 ) } ) );
            // With one block the polyhedron indices are the same on both sides, so the adjacencies
            // can be compared directly, facet by facet, for the 6 tetrahedra.
            for ( index_t p = 0; p < 6; p++ )
            {
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    EXPECT_EQ( solid->polyhedron_adjacent( { p, f } ),
                               model.block( cube.block )
                                 .mesh()
                                 .polyhedron_adjacent( { p, f } ) );
                }
            }
        }
        TEST( ModelHelpers, SplitAlongBorders )
        {
            // The models of this test are built by hand, so the library is initialized before the
            // first one.
            KernovaModelLibrary::initialize();
            // Two triangles touching at vertex 2 only.
            Section section;
            SectionBuilder builder{ section };
            const auto& surface = section.surface( builder.add_surface() );
            {
                auto mesh = builder.surface_mesh_builder( surface.id() );
                for ( const auto& xy : std::vector< std::array< double, 2 > >{
                        { 0, 0 }, { 1, 0 }, { 1, 1 }, { 2, 1 }, { 2, 2 } } )
                {
                    mesh->create_point( Point< 2 >{ xy } );
                }
                // The triangles have vertex 2 in common but no edge, so the adjacencies computed
                // below do not link them and vertex 2 lies on the border of both.
                mesh->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
                mesh->create_polygon( std::vector< index_t >{ 2, 3, 4 } );
                mesh->compute_polygon_adjacencies();
            }
            builder.create_unique_vertices( 5 );
            for ( index_t v = 0; v < 5; v++ )
            {
                // Each mesh vertex gets the unique vertex of the same number, which makes the
                // effect of the split easy to read afterwards.
                builder.set_unique_vertex( { surface.component_id(), v }, v );
            }
            const auto split =
              detail::SplitAlongSurfaceMeshBorders< Section >{ section,
                                                               builder }
                .split_all_surfaces();
            // Each returned pair holds the vertex that was split and the one created for it. The
            // mesh had vertices 0 to 4, so the new one is 5.
            ASSERT_EQ( split.size(), 1u );
            EXPECT_EQ( split[0].first.vertex, 2u );
            const auto created = split[0].second.vertex;
            EXPECT_EQ( created, 5u );
            const auto& mesh = surface.mesh();
            // The new vertex has the same point and the same unique vertex as the old one: the
            // mesh comes apart there but the model still sees one place, now with two mesh
            // vertices.
            EXPECT_EQ( mesh.point( created ), mesh.point( 2 ) );
            EXPECT_EQ( section.unique_vertex( split[0].second ), 2u );
            EXPECT_EQ( section.component_mesh_vertices( 2 ).size(), 2u );
            const auto first = mesh.polygon_vertices( 0 );
            const auto second = mesh.polygon_vertices( 1 );
            // Two booleans that differ mean that exactly one triangle still uses vertex 2. Which
            // of the two keeps it is left open.
            EXPECT_NE(
              std::find( first.begin(), first.end(), 2u ) == first.end(),
              std::find( second.begin(), second.end(), 2u ) == second.end() );
            // A second pass must find nothing more to split, since each of the two vertices now
            // belongs to a single triangle.
            EXPECT_TRUE(
              detail::SplitAlongSurfaceMeshBorders< Section >{ section }
                .split_all_surfaces()
                .empty() );

            // Two tetrahedra touching at vertex 0 only.
            BRep brep;
            BRepBuilder brep_builder{ brep };
            const auto& block = brep.block( brep_builder.add_block() );
            {
                auto mesh = brep_builder.block_mesh_builder( block.id() );
                for ( const auto& p :
                      std::vector< std::array< double, 3 > >{ { 0, 0, 0 },
                                                              { 1, 0, 0 },
                                                              { 0, 1, 0 },
                                                              { 0, 0, 1 },
                                                              { -1, 0, 0 },
                                                              { 0, -1, 0 },
                                                              { 0, 0, -1 } } )
                {
                    mesh->create_point( Point< 3 >{ p } );
                }
                // The block builder is handed out as a general solid builder, and
                // create_tetrahedron needs the tetrahedral one. The reference cast throws if the
                // block mesh has another type.
                auto& tetrahedra =
                  dynamic_cast< TetrahedralSolidBuilder< 3 >& >( *mesh );
                tetrahedra.create_tetrahedron( { 0, 1, 2, 3 } );
                // The last three points mirror the first tetrahedron through the origin, which
                // flips its orientation. Listing 5 before 4 flips it back, so both tetrahedra have
                // a positive volume.
                tetrahedra.create_tetrahedron( { 0, 5, 4, 6 } );
                mesh->compute_polyhedron_adjacencies();
            }
            brep_builder.create_unique_vertices( 7 );
            for ( index_t v = 0; v < 7; v++ )
            {
                brep_builder.set_unique_vertex( { block.component_id(), v },
                                                v );
            }
            const auto split_blocks =
              detail::SplitAlongBlockMeshBorders{ brep, brep_builder }
                .split_all_blocks();
            // Only vertex 0 is shared, so one vertex is added and the count goes from 7 to 8, with
            // the copy still on unique vertex 0.
            ASSERT_EQ( split_blocks.size(), 1u );
            EXPECT_EQ( split_blocks[0].first.vertex, 0u );
            EXPECT_EQ( brep.unique_vertex( split_blocks[0].second ), 0u );
            EXPECT_EQ( block.mesh().nb_vertices(), 8u );
        }
        TEST( ModelHelpers, SurfaceRadialSort )
        {
            auto cube = fixtures::cube_brep();
            auto& model = cube.model;
            // Along line 0 (corner 0 -> 1): face 0 (z = 0) and face 2 (y = 0)
            // with outward normals; the block is behind both (side true).
            const auto& line = model.line( cube.lines[0] );
            const auto sorted = surface_radial_sort( model, line );
            // Two surfaces meet along the line and each counts once per side, which makes 2 x 2 =
            // 4 entries.
            ASSERT_EQ( sorted.surfaces.size(), 4u );
            const SidedSurface inside0{ cube.surfaces[0], true };
            const SidedSurface inside2{ cube.surfaces[2], true };
            const SidedSurface outside0{ cube.surfaces[0], false };
            const SidedSurface outside2{ cube.surfaces[2], false };
            const auto from_inside = sorted.find( inside0 );
            ASSERT_EQ( from_inside.size(), 1u );
            // next leads from one side to the side met across the region it faces. Starting inside
            // the cube on face 0, that is the inner side of face 2.
            EXPECT_EQ( sorted.surfaces[sorted.next( from_inside[0] )],
                       inside2 );
            // The outer sides are paired in the same way, through the region outside the cube.
            EXPECT_EQ(
              sorted.surfaces[sorted.next( sorted.find( outside2 )[0] )],
              outside0 );
            // Taking next twice comes back to the start, because the two sides facing one region
            // point at each other.
            EXPECT_EQ( sorted.next( sorted.next( from_inside[0] ) ),
                       from_inside[0] );

            // A lone sheet: each side leads to the other.
            BRepBuilder builder{ model };
            builder.remove_surface( model.surface( cube.surfaces[2] ) );
            const auto lone = surface_radial_sort( model, line );
            ASSERT_EQ( lone.surfaces.size(), 2u );
            EXPECT_EQ( lone.surfaces[lone.next( lone.find( outside0 )[0] )],
                       inside0 );
        }

        /// Gives the line one edge a -> b, its ends on the unique vertices.
        void set_one_edge_line( BRepBuilder& builder,
                                const Line< 3 >& line,
                                const std::array< double, 3 >& a,
                                const std::array< double, 3 >& b,
                                const std::array< index_t, 2 >& unique )
        {
            // The points come before the edge, which refers to them as 0 and 1. The unique
            // vertices must already exist, so the tests below create them before calling this
            // helper.
            auto curve = builder.line_mesh_builder( line.id() );
            curve->create_point( Point< 3 >{ a } );
            curve->create_point( Point< 3 >{ b } );
            curve->create_edge( 0, 1 );
            builder.set_unique_vertex( { line.component_id(), 0 }, unique[0] );
            builder.set_unique_vertex( { line.component_id(), 1 }, unique[1] );
        }

        // A one-edge line on the diagonal of a two-triangle square, inside
        // the surface and with its ends shared by both triangles.
        TEST( ModelHelpers, SurfaceRadialSortOneEdgeInternalLine )
        {
            KernovaModelLibrary::initialize();
            BRep model;
            BRepBuilder builder{ model };
            const auto& surface = model.surface( builder.add_surface() );
            const auto& line = model.line( builder.add_line() );
            builder.create_unique_vertices( 4 );
            {
                auto mesh = builder.surface_mesh_builder( surface.id() );
                for ( const auto& p : std::vector< std::array< double, 3 > >{
                        { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } } )
                {
                    // The points are created in order, so v runs from 0 to 3 and matches one of
                    // the four unique vertices created above.
                    const auto v = mesh->create_point( Point< 3 >{ p } );
                    builder.set_unique_vertex( { surface.component_id(), v },
                                               v );
                }
                // Both triangles contain the edge between 0 and 2, so once the adjacencies are
                // computed the diagonal is an inner edge and not a border.
                mesh->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
                mesh->create_polygon( std::vector< index_t >{ 0, 2, 3 } );
                mesh->compute_polygon_adjacencies();
                set_one_edge_line(
                  builder, line, { { 0, 0, 0 } }, { { 1, 1, 0 } }, { 0, 2 } );
            }
            const auto sorted = surface_radial_sort( model, line );
            // A single surface meets the line twice, once per triangle, and each triangle counts
            // for its two sides: again 4 entries.
            ASSERT_EQ( sorted.surfaces.size(), 4u );
            // Each side only leads to itself across the line.
            for ( const bool side : { false, true } )
            {
                const SidedSurface sided{ surface.id(), side };
                const auto positions = sorted.find( sided );
                // find gives two positions because the same side of the same surface appears once
                // for each triangle.
                ASSERT_EQ( positions.size(), 2u );
                for ( const auto position : positions )
                {
                    // The square is flat, so crossing the diagonal from above one triangle arrives
                    // above the other: another position but the same side.
                    EXPECT_EQ( sorted.surfaces[sorted.next( position )],
                               sided );
                }
            }
            // Positions that miss the surface along the line are refused.
            EXPECT_THROW( (void) surface_radial_sort( model, line, {} ),
                          KernovaException );
        }

        // Two coincident triangles and a third at a right angle along a
        // one-edge line: the coincident pair meets at one angle and follows
        // the model's surface order, whatever the identifiers drawn.
        TEST( ModelHelpers, SurfaceRadialSortTiesFollowModelOrder )
        {
            KernovaModelLibrary::initialize();
            // One build could give the right order by luck. If ties were broken by random
            // identifiers, 16 builds would all pass about once in 65536 runs.
            for ( int build = 0; build < 16; build++ )
            {
                BRep model;
                BRepBuilder builder{ model };
                const auto& line = model.line( builder.add_line() );
                builder.create_unique_vertices( 2 );
                set_one_edge_line(
                  builder, line, { { 0, 0, 0 } }, { { 1, 0, 0 } }, { 0, 1 } );
                std::vector< uuid > surfaces;
                // The first two triangles lie in the plane z = 0 with the same points, and the
                // third stands in the plane y = 0, at 90 degrees from them.
                for ( const auto& third :
                      std::vector< std::array< double, 3 > >{
                        { 0, 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } )
                {
                    surfaces.push_back( builder.add_surface() );
                    const auto& surface = model.surface( surfaces.back() );
                    auto mesh = builder.surface_mesh_builder( surface.id() );
                    mesh->create_point( Point< 3 >{ { 0, 0, 0 } } );
                    mesh->create_point( Point< 3 >{ { 1, 0, 0 } } );
                    mesh->create_point( Point< 3 >{ third } );
                    mesh->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
                    mesh->compute_polygon_adjacencies();
                    // Only the two vertices on the line are tied to unique vertices, which is how
                    // the surface meets the line; the third vertex has none.
                    builder.set_unique_vertex( { surface.component_id(), 0 },
                                               0 );
                    builder.set_unique_vertex( { surface.component_id(), 1 },
                                               1 );
                }
                const auto positions = surface_positions( model );
                // The sort is checked both with positions worked out by the call and with those
                // computed once for the whole model, as both forms must give the same order.
                for ( const auto& sorted :
                      { surface_radial_sort( model, line ),
                        surface_radial_sort( model, line, positions ) } )
                {
                    ASSERT_EQ( sorted.surfaces.size(), 6u );
                    const auto first = sorted.find( { surfaces[0], false } );
                    const auto second = sorted.find( { surfaces[1], false } );
                    ASSERT_EQ( first.size(), 1u );
                    ASSERT_EQ( second.size(), 1u );
                    // Three surfaces with two sides give 6 entries. The two sides of a surface
                    // follow one another, so the same side of the next surface comes 2 places
                    // later.
                    EXPECT_EQ( second[0], first[0] + 2 ) << "build " << build;
                }
            }
        }

        TEST( ModelHelpers, LineBoundaryIntersections )
        {
            const auto cube = fixtures::cube_brep();
            const auto& model = cube.model;
            const auto& block = model.block( cube.block );
            // The direction has length 2 on purpose: the distance of 0.5 expected below is a true
            // length, while a multiple of this vector would be 0.25.
            const InfiniteLine< 3 > along_x{ Vector< 3 >{ { 2, 0, 0 } },
                                             Point< 3 >{ { 0.5, 0.5, 0.5 } } };
            const auto crossings =
              find_intersections_with_boundaries( along_x, model, block );
            // The line runs through the centre of the cube along x, so it meets only the faces x =
            // 0 and x = 1.
            ASSERT_EQ( crossings.size(), 2u );
            // Both faces are crossed on a diagonal: two triangles each, with
            // the same point.
            for ( const auto& [id, list] : crossings )
            {
                ASSERT_EQ( list.size(), 2u );
                EXPECT_EQ( list[0].point, list[1].point );
                // The two triangles may number their common diagonal differently, so the test
                // accepts a range of positions instead of naming one edge.
                EXPECT_GE( list[0].position, POSITION::edge0 );
                // The starting point is midway between the two faces, so the distances have the
                // same size but may differ in sign.
                EXPECT_DOUBLE_EQ( std::abs( list[0].distance ), 0.5 );
                EXPECT_TRUE( id == cube.surfaces[4] || id == cube.surfaces[5] );
            }
            // This line lies in the plane z = 0 of face 0, so there is no single crossing point to
            // report and the position has to be parallel.
            const InfiniteLine< 3 > in_bottom{ Vector< 3 >{ { 1, 0.2, 0 } },
                                               Point< 3 >{ { 0.5, 0.3, 0 } } };
            const auto bottom =
              find_intersections_with_boundaries( in_bottom, model, block );
            const auto& on_face = bottom.at( cube.surfaces[0] );
            EXPECT_TRUE( std::all_of(
              on_face.begin(),
              on_face.end(),
              []( const LineBoundaryIntersection& crossing )
              { return crossing.position == POSITION::parallel; } ) );

            // Through trees over the surfaces: the same crossings.
            absl::flat_hash_map< uuid, AABBTree< 3 > > trees;
            // One tree is built per surface and kept in the map, which must outlive the lambda
            // below because the lambda hands out references into it.
            for ( const auto& surface : model.surfaces() )
            {
                trees.emplace( surface.id(),
                               create_aabb_tree( surface.mesh() ) );
            }
            // The return type is written out because a lambda would otherwise return the tree by
            // value, copying it at each call.
            const auto tree_of =
              [&trees]( const Surface< 3 >& surface ) -> const AABBTree< 3 >&
            { return trees.at( surface.id() ); };
            // Both queries are repeated so that the trees are tested on real crossings as well as
            // on the parallel case.
            for ( const auto* query : { &along_x, &in_bottom } )
            {
                const auto plain =
                  find_intersections_with_boundaries( *query, model, block );
                const auto through_trees = find_intersections_with_boundaries(
                  *query, model, block, tree_of );
                ASSERT_EQ( through_trees.size(), plain.size() );
                for ( const auto& [id, list] : plain )
                {
                    const auto& other = through_trees.at( id );
                    // The sizes are asserted before the lists are read by index. Comparing entry
                    // by entry also requires the trees to keep the order of the plain search.
                    ASSERT_EQ( other.size(), list.size() );
                    for ( std::size_t i = 0; i < list.size(); i++ )
                    {
                        EXPECT_EQ( other[i].polygon, list[i].polygon );
                        EXPECT_EQ( other[i].position, list[i].position );
                        EXPECT_EQ( other[i].point, list[i].point );
                    }
                }
            }
        }
    } // namespace
} // namespace quarn
