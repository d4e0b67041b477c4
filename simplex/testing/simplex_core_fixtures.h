/*
 * Builds a small square model, as a BRep or a Section, and checks the soundness of a model while
 * it is being modified. The construction relies on one numbering: index c denotes the same place
 * among the corners, the surface vertices and the unique vertices. The soundness check takes each
 * line and surface mesh with the activity given by the modifier, then looks at the agreement
 * between components. Dimension-dependent choices are made at compile time, so the same test can
 * run in 2D and 3D.
 */
#pragma once

#include <array>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <common/modifier/testing/model_conformity.h>
#include <gtest/gtest.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/model/testing/model_fixtures.h>
#include <type_traits>
#include <vector>

/// Models and checks shared by the tests of the remeshing state.
namespace quarn::simplex_core_testing
{
    template< typename Model >
    using BuilderOf =
      std::conditional_t< Model::dim == 3, BRepBuilder, SectionBuilder >;

    // Model appears only in the return type and cannot be deduced, so callers must name it.
    template< typename Model >
    Point< Model::dim > planar_point( double x, double y )
    {
        // Must be resolved at compile time: the two branches return different point types, and
        // only one converts to the return type.
        if constexpr ( Model::dim == 3 )
        {
            return Point< 3 >{ { x, y, 0 } };
        }
        else
        {
            return Point< 2 >{ { x, y } };
        }
    }

    /// The square [0,side]^2 (in the plane z = 0 for a BRep): corners i at
    /// (0,0), (side,0), (side,side), (0,side), unique vertex i; lines i
    /// from corner i to corner i+1 mod 4, one edge each; one surface with
    /// the 4 corners and triangles (0,1,2), (0,2,3).
    template< typename Model >
    struct SquareModel
    {
        Model model;
        std::vector< uuid > corners;
        std::vector< uuid > lines;
        uuid surface;
    };

    // The builder refers to the model inside the returned struct and lives only during this call.
    // A test that edits the square needs a builder of its own, made on the model it received.
    template< typename Model >
    SquareModel< Model > square_model( double side )
    {
        KernovaModelLibrary::initialize();
        SquareModel< Model > square;
        BuilderOf< Model > builder{ square.model };
        builder.create_unique_vertices( 4 );
        // Gives the position of corner c, which must be 0 to 3: with side 2, corner 2 lies at (2,
        // 2). Corners, lines and surface all take their points from here, so their copies coincide
        // exactly.
        const auto point_of = [side]( index_t c )
        {
            const std::array< std::array< double, 2 >, 4 > unit{
                { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }
            };
            return planar_point< Model >( side * unit[c][0],
                                          side * unit[c][1] );
        };
        square.corners =
          fixtures::add_corners( square.model, builder, 4, point_of );
        std::vector< std::array< index_t, 2 > > ends;
        for ( index_t l = 0; l < 4; l++ )
        {
            // The modulo closes the loop: the last line, l = 3, goes from corner 3 back to corner
            // 0.
            ends.push_back( { l, ( l + 1 ) % 4 } );
        }
        square.lines = fixtures::add_lines(
          square.model, builder, square.corners, ends, point_of );
        square.surface = builder.add_surface();
        {
            auto mesh = builder.surface_mesh_builder( square.surface );
            for ( index_t c = 0; c < 4; c++ )
            {
                mesh->create_point( point_of( c ) );
            }
            // Both triangles turn counter-clockwise and run along the diagonal in opposite
            // directions, 2 to 0 here and 0 to 2 in the next one, as neighbours with consistent
            // orientation do.
            mesh->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
            mesh->create_polygon( std::vector< index_t >{ 0, 2, 3 } );
            // Comes after both polygons exist, so that they are linked across edge 0-2 and the
            // four sides remain borders.
            mesh->compute_polygon_adjacencies();
        }
        const auto& surface = square.model.surface( square.surface );
        for ( index_t c = 0; c < 4; c++ )
        {
            // The surface points were created in corner order, so c is both the surface vertex and
            // its unique vertex.
            builder.set_unique_vertex( { surface.component_id(), c }, c );
        }
        for ( const auto& id : square.lines )
        {
            builder.add_line_surface_boundary_relationship(
              square.model.line( id ), surface );
        }
        return square;
    }

    /// Mesh invariants of every line and surface mesh under the editor's
    /// activity, then conformity across components.
    template< typename Model, typename Modifier >
    void expect_sound_model( const Model& model, Modifier& modifier )
    {
        for ( const auto& line : model.lines() )
        {
            std::vector< std::string > problems;
            // The message is evaluated only on failure, after the check has had the chance to fill
            // the problems. The empty test guards front(), which is undefined on an empty vector.
            EXPECT_TRUE( detail::check_mesh_invariants(
              line.get_mesh(),
              [&]( index_t e ) { return modifier.is_edge_active( line, e ); },
              &problems ) )
              << line.component_id().string() << ": "
              << ( problems.empty() ? "" : problems.front() );
        }
        for ( const auto& surface : model.surfaces() )
        {
            std::vector< std::string > problems;
            EXPECT_TRUE( detail::check_mesh_invariants(
              surface.get_mesh(),
              [&]( index_t t )
              { return modifier.is_triangle_active( surface, t ); },
              &problems ) )
              << surface.component_id().string() << ": "
              << ( problems.empty() ? "" : problems.front() );
        }
        // Runs even if a mesh failed above, since those expectations are not fatal.
        model_checks::expect_conformal( model, modifier );
    }
} // namespace quarn::simplex_core_testing
