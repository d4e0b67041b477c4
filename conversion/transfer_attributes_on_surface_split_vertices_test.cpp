/*
 * Checks that attributes set on an input BRep reach an output BRep in which one surface triangle
 * and one line edge have been split. The field is affine in the coordinates, so interpolation
 * along an edge or by barycentric coordinates reproduces it up to rounding, and an expected value
 * follows from the point alone. The test clones the input, sets the attributes, fills the mappings
 * by hand, adds the pieces of each split to them, runs the transfer and compares.
 */
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_mesh_elements.h>
#include <conversion/testing/one_mesh_fixtures.h>
#include <conversion/transfer_attributes_on_surface_split_vertices.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep_builder.h>

namespace quarn
{
    namespace
    {
        class TransferAttributes : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                ConversionModelLibrary::initialize();
            }
        };

        // The three coefficients differ, so swapped coordinates change the result, and the
        // constant keeps the origin away from the attribute default of 0. At (1, 0, 1) it gives 1
        // + 1 + 0 + 3 = 5.
        double split_field( const Point< 3 >& point )
        {
            return 1 + point.value( 0 ) + 2 * point.value( 1 ) +
                   3 * point.value( 2 );
        }

        template< typename Mesh >
        void set_field( const Mesh& mesh )
        {
            auto attribute =
              mesh.vertex_attribute_manager()
                .template find_or_create_attribute< VariableAttribute, double >(
                  "f", 0, { true, true } );
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                attribute->set_value( v, split_field( mesh.point( v ) ) );
            }
        }

        // Taking a VertexSet lets the same helper read both surface and line meshes.
        double value( const VertexSet& mesh, index_t vertex )
        {
            return mesh.vertex_attribute_manager()
              .find_attribute< double >( "f" )
              ->value( vertex );
        }
    } // namespace

    TEST_F( TransferAttributes, ImportsAndInterpolatesSplitVertices )
    {
        // A cube cut by its middle plane: one rim line, three surfaces.
        auto solid = test::make_cube( 2 ).solid;
        const auto plane = one_mesh_fixtures::facets_at_height( *solid, 1 );
        auto input = std::move(
          convert_solid_elements_into_brep( *solid, {}, {}, plane ).brep );
        // The output starts as a copy without attributes; then one input
        // triangle and one input line edge are split in it.
        auto output = input.clone();
        // The attributes are set after the clone, so what the output holds at the end was put
        // there by the transfer.
        for ( const auto& surface : input.surfaces() )
        {
            set_field( surface.mesh() );
        }
        for ( const auto& line : input.lines() )
        {
            set_field( line.mesh() );
            // Only edge 0 gets 7, the others keep the default 0, so a 7 read in the output comes
            // from this edge.
            line.mesh().edge_attribute_manager()
              .find_or_create_attribute< VariableAttribute, double >( "e", 0 )
              ->set_value( 0, 7 );
        }
        ASSERT_EQ( input.nb_lines(), 1u );
        const auto& line = *input.lines().begin();
        const auto& surface = *input.surfaces().begin();

        BRepMeshesElementMapping elements;
        BRepMeshesVertexMapping vertices;
        for ( const auto& input_surface : input.surfaces() )
        {
            const auto& mesh = input_surface.mesh();
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                // Polygon 0 of the chosen surface is left out because it is about to be split; its
                // new polygons are mapped to it afterwards.
                if ( input_surface.id() != surface.id() || p != 0 )
                {
                    elements.surfaces.map( { input_surface.id(), p },
                                           { input_surface.id(), p } );
                }
            }
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                // The identity is right because the output is a clone. Vertices created by the
                // splits get no entry, which makes them vertices without source.
                vertices.surfaces.map( { input_surface.id(), v },
                                       { input_surface.id(), v } );
            }
        }
        // Starts at 1: edge 0 is split below and mapped to its two pieces there.
        for ( index_t e = 1; e < line.mesh().nb_edges(); e++ )
        {
            elements.lines.map( { line.id(), e }, { line.id(), e } );
        }
        for ( index_t v = 0; v < line.mesh().nb_vertices(); v++ )
        {
            vertices.lines.map( { line.id(), v }, { line.id(), v } );
        }

        BRepBuilder builder{ output };
        Point< 3 > surface_point;
        Point< 3 > line_point;
        index_t surface_vertex{ NO_ID };
        index_t line_vertex{ NO_ID };
        {
            // The modifier lives only in this block, so it is destroyed before the transfer reads
            // the output.
            BRepGeometricModifier modifier{ output, builder };
            const auto& out_surface = output.surface( surface.id() );
            const auto& mesh = out_surface.mesh();
            const auto triangle = mesh.polygon_vertices( 0 );
            // The weights are positive and sum to 1, so the point is strictly inside the triangle.
            // Being unequal, they also expose a mix-up of its vertices.
            surface_point = ( mesh.point( triangle[0] ) * 0.2 +
                              mesh.point( triangle[1] ) * 0.3 +
                              mesh.point( triangle[2] ) * 0.5 );
            const auto split =
              modifier.split_triangle( out_surface, 0, surface_point );
            for ( const auto& record : split.surfaces.at( surface.id() ) )
            {
                for ( const auto& pair : record.polygons )
                {
                    // One input polygon gets several images here, one per new polygon of the
                    // split.
                    elements.surfaces.map( { surface.id(), 0 },
                                           { surface.id(), pair.new_element } );
                }
                surface_vertex = record.new_vertex;
            }
            const auto& out_line = output.line( line.id() );
            const auto& ends = out_line.mesh().edge_vertices( 0 );
            // Computed before the split, while edge 0 still joins both ends. The point is a
            // quarter of the way from ends[0], so its expected value is 0.75 f0 + 0.25 f1.
            line_point = out_line.mesh().point( ends[0] ) * 0.75 +
                         out_line.mesh().point( ends[1] ) * 0.25;
            const auto line_split = modifier.split_edge( out_line, 0, line_point );
            line_vertex = line_split.lines.at( line.id() ).front();
            // The pieces of the edge are found as the edges around the new vertex, so the test
            // does not depend on how they are numbered.
            for ( const auto& around :
                  out_line.mesh().edges_around_vertex( line_vertex ) )
            {
                elements.lines.map(
                  { line.id(), 0 }, { line.id(), around.edge_id } );
            }
        }
        ASSERT_NE( surface_vertex, NO_ID );
        // The line split also split polygons of the surfaces: their new
        // vertex is a surface vertex without source.

        detail::transfer_attributes_on_surface_split_vertices(
          input, output, elements, vertices );

        const auto& out_mesh = output.surface( surface.id() ).mesh();
        for ( index_t v = 0; v < surface.mesh().nb_vertices(); v++ )
        {
            EXPECT_DOUBLE_EQ( value( out_mesh, v ), value( surface.mesh(), v ) );
        }
        // Copied values are compared as doubles above, while interpolated ones need a tolerance
        // for the rounding of the weights.
        EXPECT_NEAR( value( out_mesh, surface_vertex ), split_field( surface_point ), 1e-9 );
        const auto& out_line = output.line( line.id() ).mesh();
        EXPECT_NEAR( value( out_line, line_vertex ), split_field( line_point ), 1e-9 );
        for ( const auto& around : out_line.edges_around_vertex( line_vertex ) )
        {
            EXPECT_EQ( out_line.edge_attribute_manager()
                         .find_attribute< double >( "e" )
                         ->value( around.edge_id ),
                       7 );
        }
    }
} // namespace quarn
