#pragma once

#include <array>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/model_library.h>
#include <optional>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/remesh_lines.h>
#include <string>
#include <vector>

/// Wireframe models and the check of the tie between output and background
/// lines, shared by the line remeshing and line repair tests.
namespace quarn::line_remeshing_testing
{
    /// One line of a wireframe: its points in order, and the corners (by
    /// index) at its first and last points; a line without corner whose
    /// `closed` flag is set gets an edge from its last point back to the
    /// first.
    struct WireLine
    {
        std::vector< Point< 3 > > points;
        std::optional< index_t > first_corner{};
        std::optional< index_t > last_corner{};
        bool closed{ false };
        /// With the same corner at both ends: two line vertices on it
        /// instead of one vertex closing the line.
        bool corner_twice{ false };
    };

    struct Wireframe
    {
        BRep model;
        std::vector< uuid > corners;
        std::vector< uuid > lines;
    };

    /// Corner i is unique vertex i. Each line vertex at a corner takes the
    /// corner's unique vertex, the others a new one each. A line whose two
    /// ends are the same corner is closed through it (its last point, equal
    /// to the first, is not created).
    inline Wireframe wireframe( const std::vector< Point< 3 > >& corner_points,
                                const std::vector< WireLine >& lines )
    {
        KernovaModelLibrary::initialize();
        Wireframe result;
        BRepBuilder builder{ result.model };
        builder.create_unique_vertices(
          static_cast< index_t >( corner_points.size() ) );
        for ( index_t c = 0; c < corner_points.size(); c++ )
        {
            const auto id = builder.add_corner();
            result.corners.push_back( id );
            builder.corner_mesh_builder( id )->create_point( corner_points[c] );
            builder.set_unique_vertex(
              { result.model.corner( id ).component_id(), 0 }, c );
        }
        for ( const auto& wire : lines )
        {
            const auto id = builder.add_line();
            result.lines.push_back( id );
            const auto nb = static_cast< index_t >( wire.points.size() );
            const bool through_corner = wire.first_corner.has_value()
                                        && wire.first_corner == wire.last_corner
                                        && !wire.corner_twice;
            const auto nb_vertices = through_corner ? nb - 1 : nb;
            {
                auto mesh = builder.line_mesh_builder( id );
                for ( index_t v = 0; v < nb_vertices; v++ )
                {
                    mesh->create_point( wire.points[v] );
                }
                for ( index_t v = 0; v + 1 < nb; v++ )
                {
                    mesh->create_edge( v, ( v + 1 ) % nb_vertices );
                }
                if ( wire.closed )
                {
                    mesh->create_edge( nb - 1, 0 );
                }
            }
            const auto& line = result.model.line( id );
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                std::optional< index_t > corner;
                if ( v == 0 )
                {
                    corner = wire.first_corner;
                }
                else if ( v == nb - 1 )
                {
                    corner = wire.last_corner;
                }
                builder.set_unique_vertex( { line.component_id(), v },
                  corner ? *corner : builder.create_unique_vertex() );
            }
            if ( wire.first_corner )
            {
                builder.add_corner_line_boundary_relationship(
                  result.model.corner( result.corners[*wire.first_corner] ),
                  line );
            }
            if ( wire.last_corner && wire.last_corner != wire.first_corner )
            {
                builder.add_corner_line_boundary_relationship(
                  result.model.corner( result.corners[*wire.last_corner] ),
                  line );
            }
        }
        return result;
    }

    inline Point< 3 > point_on_x( double x )
    {
        return Point< 3 >{ { x, 0, 0 } };
    }

    /// Every output line vertex lies on a vertex of its background line
    /// whose "remeshed_line_attribute" is that output vertex's unique vertex;
    /// every background line vertex holding another value than NO_ID has an
    /// output vertex of that unique vertex at its position; each output line
    /// chains its start to its end through all its edges.
    template< typename Model >
    void expect_line_ties( RemeshingData< Model >& data )
    {
        const auto& background = data.background();
        const auto& output = data.output();
        for ( const auto& line : background.lines() )
        {
            SCOPED_TRACE( "Line " + line.id().string() );
            const auto& mesh = line.get_mesh();
            const auto attribute =
              mesh.vertex_attribute_manager().template find_attribute< index_t >(
                REMESHED_LINE_ATTRIBUTE );
            const auto& output_line =
              output.line( data.output_id( line.component_id() ) );
            const auto& output_mesh = output_line.get_mesh();
            const auto at = [&]( index_t unique_vertex, const auto& point ) {
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    if ( attribute->value( v ) == unique_vertex
                         && point_point_distance( mesh.point( v ), point )
                              <= GLOBAL_EPSILON )
                    {
                        return true;
                    }
                }
                return false;
            };
            for ( index_t o = 0; o < output_mesh.nb_vertices(); o++ )
            {
                const auto unique_vertex =
                  output.unique_vertex( { output_line.component_id(), o } );
                EXPECT_NE( unique_vertex, NO_ID ) << "output vertex " << o;
                EXPECT_TRUE( at( unique_vertex, output_mesh.point( o ) ) )
                  << "output vertex " << o;
            }
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto value = attribute->value( v );
                if ( value == NO_ID )
                {
                    continue;
                }
                bool found{ false };
                for ( index_t o = 0; o < output_mesh.nb_vertices(); o++ )
                {
                    found = found
                            || ( output.unique_vertex(
                                   { output_line.component_id(), o } )
                                   == value
                                 && point_point_distance( output_mesh.point( o ),
                                      mesh.point( v ) )
                                      <= GLOBAL_EPSILON );
                }
                EXPECT_TRUE( found ) << "background vertex " << v;
            }
            // The output edges form one chain through every vertex.
            index_t start{ 0 };
            index_t nb_ends{ 0 };
            for ( index_t o = 0; o < output_mesh.nb_vertices(); o++ )
            {
                const auto degree = output_mesh.edges_around_vertex( o ).size();
                EXPECT_TRUE( degree == 1 || degree == 2 ) << "output vertex " << o;
                if ( degree == 1 && nb_ends++ == 0 )
                {
                    start = o;
                }
            }
            EXPECT_TRUE( nb_ends == 0 || nb_ends == 2 );
            if ( output_mesh.nb_vertices() == 0 )
            {
                continue;
            }
            index_t nb_walked{ 0 };
            EdgeVertex current{ NO_ID, NO_LID };
            auto vertex = start;
            while ( nb_walked < output_mesh.nb_edges() )
            {
                const auto& around = output_mesh.edges_around_vertex( vertex );
                const auto next = around.front().edge_id != current.edge_id
                                    ? around.front()
                                    : around.back();
                if ( next.edge_id == current.edge_id )
                {
                    break;
                }
                current = next;
                vertex = output_mesh.edge_vertex(
                  { next.edge_id,
                    static_cast< local_index_t >( 1 - next.vertex_id ) } );
                nb_walked++;
            }
            EXPECT_EQ( nb_walked, output_mesh.nb_edges() );
        }
    }
} // namespace quarn::line_remeshing_testing
