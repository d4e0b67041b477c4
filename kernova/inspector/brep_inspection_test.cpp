/*
 * Checks the inspectors of a boundary model for degenerate elements, non-manifold edges and
 * intersecting surfaces. The first three tests start from a cube fixture: left as it is, it must
 * give no issue, then triangles and a short line edge are added so that the expected issues can be
 * worked out by hand. In the third test the additions pile up in one model, so its checks depend
 * on their order. The last test fills several surfaces with random polygons and compares the
 * inspector, under two thread limits, with a list obtained by testing all pairs.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/mesh/core/kernova_polygonal_surface.h>
#include <kernova/model/model_library.h>
#include <kernova/model/testing/model_fixtures.h>
#include <oneapi/tbb/global_control.h>
#include <random>

namespace
{
    using namespace quarn;

    Point< 3 > brep_point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    /// A surface of one triangle; `unique[v]` ties vertex v when not NO_ID.
    ComponentID add_triangle_surface( BRep& model,
                                      const std::array< Point< 3 >, 3 >& points,
                                      const std::array< index_t, 3 >& unique )
    {
        BRepBuilder builder{ model };
        const auto id = builder.add_surface();
        auto mesh = builder.surface_mesh_builder( id );
        for ( const auto& point : points )
        {
            mesh->create_point( point );
        }
        // The indices 0, 1, 2 are those of the points just created in the new mesh, so
        // `points[v]`, `unique[v]` and mesh vertex v stay in step.
        mesh->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
        const auto component = model.surface( id ).component_id();
        for ( local_index_t v = 0; v < 3; v++ )
        {
            // A vertex left untied shares nothing with the rest of the model, even if its point
            // coincides with another one.
            if ( unique[v] != NO_ID )
            {
                builder.set_unique_vertex( { component, v }, unique[v] );
            }
        }
        return component;
    }

    // The faces of the cube touch along their common edges, so this also checks that contact
    // through shared vertices is not taken for an intersection.
    TEST( BRepInspection, ValidCubeHasNoIssue )
    {
        const auto cube = fixtures::cube_brep();
        EXPECT_EQ( BRepComponentMeshesDegeneration{ cube.model }
                     .inspect_elements_degeneration()
                     .nb_issues(),
                   0u );
        EXPECT_EQ(
          BRepComponentMeshesManifold{ cube.model }.inspect_brep_manifold().nb_issues(),
          0u );
        EXPECT_FALSE( ModelMeshesIntersections< BRep >{ cube.model }
                        .model_has_intersecting_surfaces() );
    }

    TEST( BRepInspection, CrossingSurfaceIsReported )
    {
        auto cube = fixtures::cube_brep();
        // Through the bottom and top faces, away from their diagonals.
        const auto crossing = add_triangle_surface(
          cube.model,
          { brep_point( 0.7, 0.2, -1 ), brep_point( 0.8, 0.2, 2 ),
            brep_point( 0.75, 0.3, 2 ) },
          { NO_ID, NO_ID, NO_ID } );
        const auto issues = ModelMeshesIntersections< BRep >{ cube.model }
                              .intersecting_surfaces_elements();
        // One pair per crossed face: at z = 0 the triangle spans only from about (0.733, 0.2) to
        // (0.717, 0.233), which stays inside one of the triangles of the bottom face.
        ASSERT_EQ( issues.nb_issues(), 2u );
        // The position of a component in a pair depends on the order of the surfaces in the model,
        // so the new surface is accepted on either side.
        for ( const auto& [first, second] : issues.issues )
        {
            EXPECT_TRUE( first.component_id == crossing
                         || second.component_id == crossing );
        }
        EXPECT_EQ( issues.messages.size(), 2u );
    }

    TEST( BRepInspection, SurfacesMeetingOffLinesAndDegenerateElements )
    {
        auto cube = fixtures::cube_brep();
        // Along the diagonal of the bottom face (corners 0 and 3), below it:
        // shared through unique vertices only, so no intersection.
        add_triangle_surface( cube.model,
                              { brep_point( 0, 0, 0 ), brep_point( 1, 1, 0 ),
                                brep_point( 0.5, 0.5, -1 ) },
                              { 0, 3, NO_ID } );
        EXPECT_FALSE( ModelMeshesIntersections< BRep >{ cube.model }
                        .model_has_intersecting_surfaces() );
        const auto manifold =
          BRepComponentMeshesManifold{ cube.model }.inspect_brep_manifold();
        // Edge {0, 3} already joins the two triangles of the bottom face; the added one is a third
        // polygon on it, with no line there to justify the junction.
        EXPECT_EQ( manifold.brep_non_manifold_edges.issues,
                   ( std::vector< std::array< index_t, 2 > >{ { 0, 3 } } ) );
        EXPECT_EQ( manifold.nb_issues(), 1u );

        // A line edge of length 1e-7 and a flat triangle.
        BRepBuilder builder{ cube.model };
        const auto line = builder.add_line();
        auto curve = builder.line_mesh_builder( line );
        curve->create_point( brep_point( 2, 0, 0 ) );
        curve->create_point( brep_point( 2, 0, 1e-7 ) );
        curve->create_edge( 0, 1 );
        // The corners are collinear but 1 or 2 apart, so the area vanishes while no side is short:
        // this must count as a polygon issue and leave the edge issues to the line.
        const auto flat = add_triangle_surface(
          cube.model,
          { brep_point( 3, 0, 0 ), brep_point( 4, 0, 0 ), brep_point( 5, 0, 0 ) },
          { NO_ID, NO_ID, NO_ID } );
        const auto degeneration = BRepComponentMeshesDegeneration{ cube.model }
                                    .inspect_elements_degeneration();
        // The results are keyed by component, so the size counts components with issues, and `at(
        // line )` lists the element indices within that line.
        EXPECT_EQ( degeneration.degenerated_edges.size(), 1u );
        EXPECT_EQ( degeneration.degenerated_edges.at( line ).issues,
                   ( std::vector< index_t >{ 0 } ) );
        EXPECT_EQ( degeneration.degenerated_polygons.size(), 1u );
        EXPECT_TRUE( degeneration.degenerated_polygons.contains( flat.id() ) );
        EXPECT_TRUE( degeneration.degenerated_polyhedra.empty() );
    }

    TEST( BRepInspection, IntersectionsMatchBruteForce )
    {
        KernovaModelLibrary::initialize();
        // Surfaces of random polygons, crossing within and between surfaces:
        // polygons of `sizes[s][p % n]` vertices, tested as fans of
        // triangles; an empty surface among them.
        const std::vector< std::vector< index_t > > sizes{ { 3 }, {}, { 3 },
            { 3, 4, 5 } };
        BRep model;
        BRepBuilder builder{ model };
        // The fixed seed makes runs repeatable with a given standard library, but distributions
        // may yield other values elsewhere. The expected pairs are therefore computed from the
        // generated points, not hard-coded.
        std::mt19937 random{ 3 };
        std::uniform_real_distribution< double > unit{ 0, 1 };
        // Each polygon lies within 0.05 of its corner along each axis, small against the unit
        // cube, so that most pairs stay apart and some still cross.
        std::uniform_real_distribution< double > offset{ -0.05, 0.05 };
        // Per surface, per polygon, its fan triangles.
        std::vector< std::vector< std::vector< detail::TrianglePoints< 3 > > > >
          fans( sizes.size() );
        std::vector< ComponentID > components;
        for ( std::size_t s = 0; s < sizes.size(); s++ )
        {
            // Only the last surface mixes vertex counts, and it needs an implementation that
            // accepts polygons of more than three vertices.
            const auto id =
              sizes[s].size() > 1
                ? builder.add_surface(
                    KernovaPolygonalSurface< 3 >::impl_name_static() )
                : builder.add_surface();
            components.push_back( model.surface( id ).component_id() );
            auto mesh = builder.surface_mesh_builder( id );
            // The emptiness test also protects `p % sizes[s].size()` below from a division by
            // zero.
            for ( index_t p = 0; !sizes[s].empty() && p < 500; p++ )
            {
                const auto corner =
                  brep_point( unit( random ), unit( random ), unit( random ) );
                std::vector< Point< 3 > > points( sizes[s][p % sizes[s].size()],
                                                  corner );
                std::vector< index_t > vertices;
                for ( auto& point : points )
                {
                    for ( local_index_t i = 0; i < 3; i++ )
                    {
                        // Vertices move independently, so quads and pentagons are generally not
                        // planar, and the way they are cut into triangles affects which pairs
                        // intersect.
                        point.set_value( i, point.value( i ) + offset( random ) );
                    }
                    // Each polygon gets its own vertices, so no pair has a shared vertex or edge
                    // that would excuse a contact.
                    vertices.push_back( mesh->create_point( point ) );
                }
                mesh->create_polygon( vertices );
                auto& polygon_fans = fans[s].emplace_back();
                // A polygon of n vertices gives n - 2 triangles around vertex 0: five vertices
                // give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
                for ( std::size_t v = 1; v + 1 < points.size(); v++ )
                {
                    polygon_fans.push_back(
                      { points[0], points[v], points[v + 1] } );
                }
            }
        }
        const auto polygons_intersect =
          []( const std::vector< detail::TrianglePoints< 3 > >& first,
              const std::vector< detail::TrianglePoints< 3 > >& second ) {
              for ( const auto& a : first )
              {
                  for ( const auto& b : second )
                  {
                      if ( detail::triangles_intersect( a, b ) )
                      {
                          return true;
                      }
                  }
              }
              return false;
          };
        // Pairs ascend in the model's order of surfaces, then of polygons.
        std::vector< index_t > order;
        // `order[k]` is the creation index of the k-th surface met in the model, which need not
        // follow the order of creation. The search always succeeds, since `components` holds every
        // surface added.
        for ( const auto& surface : model.surfaces() )
        {
            order.push_back( static_cast< index_t >(
              std::find( components.begin(), components.end(),
                         surface.component_id() )
              - components.begin() ) );
        }
        InspectionIssues< std::pair< ComponentMeshElement, ComponentMeshElement > >
          expected;
        for ( index_t s = 0; s < order.size(); s++ )
        {
            const auto& first = fans[order[s]];
            for ( index_t p = 0; p < first.size(); p++ )
            {
                for ( index_t s2 = s; s2 < order.size(); s2++ )
                {
                    const auto& second = fans[order[s2]];
                    // Within one surface, starting at p + 1 skips a polygon against itself and
                    // visits each pair once; against a later surface all polygons count. The 1500
                    // polygons thus give 1500 * 1499 / 2 = 1124250 pairs.
                    for ( index_t p2 = s2 == s ? p + 1 : 0; p2 < second.size();
                          p2++ )
                    {
                        if ( polygons_intersect( first[p], second[p2] ) )
                        {
                            expected.issues.push_back(
                              { { components[order[s]], p },
                                { components[order[s2]], p2 } } );
                        }
                    }
                }
            }
        }
        // Keeps the comparison below from passing on an empty or nearly empty list.
        ASSERT_GT( expected.nb_issues(), 10u );
        for ( const std::size_t threads : { 1, 8 } )
        {
            // The limit holds while `control` lives, so it ends with each iteration. It is a cap:
            // fewer than 8 threads may really run.
            tbb::global_control control{
                tbb::global_control::max_allowed_parallelism, threads
            };
            const ModelMeshesIntersections< BRep > inspector{ model };
            EXPECT_TRUE( inspector.model_has_intersecting_surfaces() );
            // Compared without sorting, so the order of the pairs must also be the same for both
            // limits.
            EXPECT_EQ( inspector.intersecting_surfaces_elements().issues,
                       expected.issues );
        }
    }
} // namespace
