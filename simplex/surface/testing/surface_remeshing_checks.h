#pragma once

#include <absl/container/flat_hash_set.h>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <string>
#include <vector>

/// Checks of remeshed surfaces shared by the surface remeshing tests.
namespace quarn::surface_remeshing_testing
{
    /// The output unique vertex of the output line or corner vertex at the
    /// point, NO_ID when none stands there.
    template< typename Model >
    index_t line_unique_vertex( const Model& output,
                                const Point< Model::dim >& point )
    {
        for ( const auto& line : output.lines() )
        {
            const auto& mesh = line.get_mesh();
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if ( mesh.point( v ) == point )
                {
                    return output.unique_vertex( { line.component_id(), v } );
                }
            }
        }
        return NO_ID;
    }

    template< typename Model >
    double surface_mesh_area( const SurfaceMesh< Model::dim >& mesh )
    {
        double area{ 0 };
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            const auto vertices = mesh.polygon_vertices( t );
            area += triangle_area( Triangle< Model::dim >{
              mesh.point( vertices[0] ), mesh.point( vertices[1] ),
              mesh.point( vertices[2] ) } );
        }
        return area;
    }

    /// A remeshed output surface of area `area`: its vertices on lines
    /// come first (registered before the remeshing), as many as the
    /// distinct line vertices around it, each bound to its line's unique
    /// vertex; every other vertex has a unique vertex of its own. Every
    /// triangle turns like the face normal (BRep) or counter-clockwise
    /// (Section). The output surface mesh is sound, and conformal with the
    /// output lines and corners.
    template< typename Model >
    void expect_remeshed_surface( RemeshingData< Model >& data,
                                  const Surface< Model::dim >& background,
                                  double area,
                                  const Vector< 3 >& normal = {} )
    {
        constexpr auto dimension = Model::dim;
        const auto& output = data.output();
        const auto& surface =
          output.surface( data.output_id( background.component_id() ) );
        const auto& mesh = surface.get_mesh();
        EXPECT_NEAR( surface_mesh_area< Model >( mesh ), area, 1e-9 );
        absl::flat_hash_set< index_t > line_vertices;
        for ( const auto& line : output.boundaries( surface ) )
        {
            for ( index_t v = 0; v < line.get_mesh().nb_vertices(); v++ )
            {
                line_vertices.insert(
                  output.unique_vertex( { line.component_id(), v } ) );
            }
        }
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto unique_vertex =
              output.unique_vertex( { surface.component_id(), v } );
            ASSERT_NE( unique_vertex, NO_ID ) << "vertex " << v;
            const auto on_line =
              line_unique_vertex( output, mesh.point( v ) );
            if ( v < line_vertices.size() )
            {
                EXPECT_EQ( unique_vertex, on_line ) << "vertex " << v;
            }
            else
            {
                EXPECT_EQ( on_line, NO_ID ) << "vertex " << v;
                EXPECT_EQ( output.component_mesh_vertices( unique_vertex ).size(),
                           1 )
                  << "vertex " << v;
            }
        }
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            const auto vertices = mesh.polygon_vertices( t );
            const Triangle< dimension > triangle{ mesh.point( vertices[0] ),
                mesh.point( vertices[1] ), mesh.point( vertices[2] ) };
            if constexpr ( dimension == 2 )
            {
                EXPECT_GT( triangle_signed_area( triangle ), 0 )
                  << "triangle " << t;
            }
            else
            {
                const auto triangle_normal = triangle.normal();
                ASSERT_TRUE( triangle_normal.has_value() ) << "triangle " << t;
                EXPECT_GT( triangle_normal->dot( normal ), 0 )
                  << "triangle " << t;
            }
        }
        std::vector< std::string > problems;
        EXPECT_TRUE( detail::check_mesh_invariants( mesh, {}, &problems ) )
          << ( problems.empty() ? "" : problems.front() );
        // The blocks are meshed later: conformity of lines and surfaces.
        model_checks::expect_copies_at_one_point( output );
        model_checks::expect_line_edges_in_surfaces( output,
                                                     data.output_modifier() );
    }
} // namespace quarn::surface_remeshing_testing
