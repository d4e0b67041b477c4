/*
 * Builds small models for tests and the text of one expected warning. Both model functions take a
 * fixture model, attach a builder to it, convert its surface meshes in place and return the result
 * by value, so each call yields an independent model.
 */
#pragma once

#include <array>
#include <kernova/basic/logger_capture.h>
#include <limits>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/model/helpers/convert_model_meshes.h>
#include <kernova/model/testing/model_fixtures.h>
#include <string>

/// Models for the metric tests: the unit cube and square of the model
/// fixtures with triangulated surfaces, and a cube stretched along x.
namespace quarn::fixtures
{
    /// The largest double: the value of a metric no constraint reaches.
    constexpr double MAX = std::numeric_limits< double >::max();

    inline Point< 3 > p3( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    // Only the surfaces change mesh type; the block mesh keeps the type that cube_brep gave it.
    // The stretch comes after the conversion, so it moves the vertices of the final surface
    // meshes.
    inline CubeBRep triangulated_cube( double x_scale = 1. )
    {
        auto cube = cube_brep();
        BRepBuilder builder{ cube.model };
        convert_surface_meshes_into_triangulated_surfaces( cube.model,
                                                           builder );
        if ( x_scale == 1. )
        {
            return cube;
        }
        const auto stretch = [x_scale]( Point< 3 > point )
        {
            point.set_value( 0, point.value( 0 ) * x_scale );
            return point;
        };
        // Corners, lines, surfaces and the block each store their own points, so this has to run
        // on all of them or their meshes would no longer coincide. With x_scale 3, the point (1,
        // 0.5, 1) becomes (3, 0.5, 1) in every mesh that holds it.
        const auto stretch_mesh = [&]( const auto& mesh, auto&& mesh_builder )
        {
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                mesh_builder->set_point( v, stretch( mesh.point( v ) ) );
            }
        };
        for ( const auto& id : cube.corners )
        {
            stretch_mesh( cube.model.corner( id ).mesh(),
                          builder.corner_mesh_builder( id ) );
        }
        for ( const auto& id : cube.lines )
        {
            stretch_mesh( cube.model.line( id ).mesh(),
                          builder.line_mesh_builder( id ) );
        }
        for ( const auto& id : cube.surfaces )
        {
            stretch_mesh( cube.model.surface( id ).mesh(),
                          builder.surface_mesh_builder( id ) );
        }
        stretch_mesh( cube.model.block( cube.block ).mesh(),
                      builder.block_mesh_builder( cube.block ) );
        return cube;
    }

    inline SquareSection triangulated_square()
    {
        auto square = square_section();
        SectionBuilder builder{ square.model };
        convert_surface_meshes_into_triangulated_surfaces( square.model,
                                                           builder );
        return square;
    }

    /// The text of the warning about a component value not larger than the
    /// cell size.
    inline std::string cell_size_warning( std::string_view kind,
                                          const uuid& id,
                                          std::string_view value,
                                          std::string_view cell_size )
    {
        // Both numbers arrive as text, so the caller fixes how they are printed, for instance 0.5
        // rather than 0.500000.
        return detail::concatenate(
          "The value of the metric for ",
          kind,
          ": ",
          id,
          " is: ",
          value,
          " so less than the size of a cell: ",
          cell_size,
          ". This metric value will therefore be replaced locally by the "
          "cell size." );
    }
} // namespace quarn::fixtures
