#pragma once

#include <array>
#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/model_library.h>
#include <kernova/model/section.h>
#include <kernova/model/section_builder.h>
#include <optional>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <string>
#include <type_traits>
#include <vector>

/// Wireframe models and the check of the tie between output and background
/// lines, shared by the line remeshing and line repair tests.
namespace quarn::line_remeshing_testing
{
    /// One line of a wireframe: its points in order, and the corners (by
    /// index) at its first and last points; a line without corner whose
    /// `closed` flag is set gets an edge from its last point back to the
    /// first.
    template< index_t dimension >
    struct BasicWireLine
    {
        std::vector< Point< dimension > > points;
        std::optional< index_t > first_corner{};
        std::optional< index_t > last_corner{};
        bool closed{ false };
        /// With the same corner at both ends: two line vertices on it
        /// instead of one vertex closing the line.
        bool corner_twice{ false };
    };
    using WireLine = BasicWireLine< 3 >;

    template< typename Model >
    struct BasicWireframe
    {
        Model model;
        std::vector< uuid > corners;
        std::vector< uuid > lines;
    };
    using Wireframe = BasicWireframe< BRep >;

    /// Corner i is unique vertex i. Each line vertex at a corner takes the
    /// corner's unique vertex, the others a new one each. A line whose two
    /// ends are the same corner is closed through it (its last point, equal
    /// to the first, is not created).
    template< typename Model >
    BasicWireframe< Model > basic_wireframe(
      const std::vector< Point< Model::dim > >& corner_points,
      const std::vector< BasicWireLine< Model::dim > >& lines )
    {
        using Builder =
          std::conditional_t< Model::dim == 3, BRepBuilder, SectionBuilder >;
        KernovaModelLibrary::initialize();
        BasicWireframe< Model > result;
        Builder builder{ result.model };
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

    inline Wireframe wireframe( const std::vector< Point< 3 > >& corner_points,
                                const std::vector< WireLine >& lines )
    {
        return basic_wireframe< BRep >( corner_points, lines );
    }

    /// A remeshing state over a wireframe, its corners remeshed: the output
    /// model and the metric live beside the remeshing data.
    template< typename Model >
    struct RemeshingState
    {
        RemeshingState( BasicWireframe< Model >&& frame, double size )
          : metric( size ), corners( frame.corners ), lines( frame.lines )
        {
            data.emplace( std::move( frame.model ), output, metric );
            remesh_corners( *data );
        }

        const Line< Model::dim >& background_line( index_t l ) const
        {
            return data->background().line( lines[l] );
        }

        const Line< Model::dim >& output_line( index_t l ) const
        {
            return data->output().line(
              data->output_id( background_line( l ).component_id() ) );
        }

        Model output;
        ConstantMetric< Model::dim > metric;
        std::vector< uuid > corners;
        std::vector< uuid > lines;
        std::optional< RemeshingData< Model > > data;
    };

    /// Builds the output line of background line `l` by hand: one output
    /// vertex on each listed background vertex, chained in list order (a
    /// list ending on its first vertex closes the chain). A vertex on a
    /// corner takes the output corner's unique vertex, any other a new one;
    /// each listed background vertex records it in
    /// "remeshed_line_attribute".
    template< typename Model >
    void remesh_by_hand( RemeshingState< Model >& state,
                         index_t l,
                         const std::vector< index_t >& vertices )
    {
        constexpr auto dimension = Model::dim;
        auto& data = *state.data;
        const auto& line = state.background_line( l );
        const auto& mesh = line.get_mesh();
        const auto& output_line = state.output_line( l );
        const auto closed = vertices.size() > 1
                            && vertices.front() == vertices.back();
        const auto nb = static_cast< index_t >( vertices.size() )
                        - ( closed ? 1 : 0 );
        {
            auto builder =
              data.output_builder().line_mesh_builder( output_line.id() );
            for ( index_t v = 0; v < nb; v++ )
            {
                builder->create_point( mesh.point( vertices[v] ) );
            }
            for ( index_t v = 0; v + 1 < vertices.size(); v++ )
            {
                builder->create_edge( v, ( v + 1 ) % nb );
            }
        }
        const auto attribute =
          mesh.vertex_attribute_manager()
            .template find_or_create_attribute< VariableAttribute, index_t >(
              REMESHED_LINE_ATTRIBUTE, NO_ID );
        const auto corner_type = Corner< dimension >::component_type_static();
        for ( index_t v = 0; v < nb; v++ )
        {
            const auto background_unique = data.background().unique_vertex(
              { line.component_id(), vertices[v] } );
            index_t unique_vertex{ NO_ID };
            if ( background_unique != NO_ID )
            {
                const auto corners = data.background().component_mesh_vertices(
                  background_unique, corner_type );
                if ( !corners.empty() )
                {
                    unique_vertex = data.output().unique_vertex(
                      { ComponentID{ corner_type,
                          data.output_id( corners.front().component_id ) },
                        0 } );
                }
            }
            if ( unique_vertex == NO_ID )
            {
                unique_vertex = data.output_builder().create_unique_vertex();
            }
            data.output_builder().set_unique_vertex(
              { output_line.component_id(), v }, unique_vertex );
            attribute->set_value( vertices[v], unique_vertex );
        }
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
