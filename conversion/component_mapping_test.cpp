/*
 * Checks the reduction of element mappings to component mappings with a table of cases on one
 * small hand-built model. Each case fills a single element mapping, runs the reduction and
 * compares both directions of the result with a mapping built from the expected pairs. The other
 * component types must be present and empty. Cases without blocks are also run through the
 * function that leaves blocks out, and both results must agree.
 */
#include <conversion/component_mapping.h>
#include <gtest/gtest.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/model_library.h>
#include <string>
#include <vector>

namespace quarn
{
    namespace
    {
        /// Two corners of one vertex, a line of two edges, surfaces of two
        /// and one polygons, two blocks with empty meshes.
        struct SmallModel
        {
            SmallModel()
            {
                // Must come before the builder creates components and meshes.
                KernovaModelLibrary::initialize();
                BRepBuilder builder{ model };
                for ( index_t c = 0; c < 2; c++ )
                {
                    corners.push_back( builder.add_corner() );
                    // One vertex per corner, so element 0 is the only one looked up.
                    builder.corner_mesh_builder( corners.back() )
                      ->create_point( Point< 3 >{} );
                }
                lines.push_back( builder.add_line() );
                auto curve = builder.line_mesh_builder( lines.back() );
                for ( const double x : { 0., 1., 2. } )
                {
                    curve->create_point( Point< 3 >{ { x, 0, 0 } } );
                }
                curve->create_edge( 0, 1 );
                curve->create_edge( 1, 2 );
                // Surface 0 gets two polygons and surface 1 gets one, which makes index 1 valid on
                // the first and past the end on the second.
                for ( const index_t nb : { 2, 1 } )
                {
                    surfaces.push_back( builder.add_surface() );
                    auto mesh = builder.surface_mesh_builder( surfaces.back() );
                    for ( const auto& p :
                          std::vector< std::array< double, 3 > >{
                            { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } } )
                    {
                        mesh->create_point( Point< 3 >{ p } );
                    }
                    for ( index_t p = 0; p < nb; p++ )
                    {
                        // The same triangle is repeated, as the reduction depends on the number of
                        // polygons and not on their shape.
                        mesh->create_polygon(
                          std::vector< index_t >{ 0, 1, 2 } );
                    }
                }
                for ( index_t b = 0; b < 2; b++ )
                {
                    // The block meshes stay empty, which shows that the lookup of polyhedron 0
                    // does not depend on their content.
                    blocks.push_back( builder.add_block() );
                }
            }

            BRep model;
            std::vector< uuid > corners;
            std::vector< uuid > lines;
            std::vector< uuid > surfaces;
            std::vector< uuid > blocks;
        };

        /// Source mesh (index in `sources`), component, element index.
        struct Entry
        {
            index_t source;
            uuid component;
            index_t element;
        };

        struct Pair
        {
            index_t source;
            uuid component;
        };

        TEST( ComponentMapping, ElementMappingsToComponents )
        {
            const SmallModel small;
            // Sources are represented by ids alone, because the reduction reads no source mesh;
            // the cases need the four ids to be distinct.
            const std::vector< uuid > sources( 4 );
            const auto& s = small.surfaces;
            const auto& b = small.blocks;
            struct Case
            {
                std::string name;
                std::string type;
                std::vector< Entry > entries;
                /// Per component, its sources in order.
                std::vector< Pair > expected;
            };
            // Entries are often listed out of element order, to show that the result follows the
            // model instead. In the line case, edge 1 from source 3 is mapped first, yet edge 0 is
            // looked up first, so source 2 leads the expected pairs. In the split case, surface 0
            // gives source 1 from polygon 0 and source 0 from polygon 1, then surface 1 gives
            // source 0 again. In the block case, the second block has an entry for element 1 alone
            // and therefore gets no pair.
            const std::vector< Case > cases{
                { "nothing mapped", "Surface", {}, {} },
                { "one source for many polygons",
                  "Surface",
                  { { 0, s[0], 1 }, { 0, s[0], 0 } },
                  { { 0, s[0] } } },
                { "a source split over two surfaces, a surface from two "
                  "sources",
                  "Surface",
                  { { 1, s[0], 0 }, { 0, s[0], 1 }, { 0, s[1], 0 } },
                  { { 1, s[0] }, { 0, s[0] }, { 0, s[1] } } },
                { "elements past the mesh are not read",
                  "Surface",
                  { { 2, s[1], 1 } },
                  {} },
                { "a line from two curves",
                  "Line",
                  { { 3, small.lines[0], 1 }, { 2, small.lines[0], 0 } },
                  { { 2, small.lines[0] }, { 3, small.lines[0] } } },
                { "a point on two corners",
                  "Corner",
                  { { 0, small.corners[1], 0 }, { 0, small.corners[0], 0 } },
                  { { 0, small.corners[0] }, { 0, small.corners[1] } } },
                { "blocks from their polyhedron 0 only",
                  "Block",
                  { { 0, b[0], 1 }, { 1, b[0], 0 }, { 2, b[1], 1 } },
                  { { 1, b[0] } } },
            };
            for ( const auto& test : cases )
            {
                SCOPED_TRACE( test.name );
                BRepMeshesElementMapping elements;
                for ( const auto& entry : test.entries )
                {
                    // Any type name other than the first three selects the blocks.
                    auto& mapping = test.type == "Surface"  ? elements.surfaces
                                    : test.type == "Line"   ? elements.lines
                                    : test.type == "Corner" ? elements.corners
                                                            : elements.blocks;
                    // Two source elements per entry, of one source mesh.
                    for ( const index_t i : { 0, 1 } )
                    {
                        // Elements 0 and 1 of the source both lead to the same target element, so
                        // its source list names one mesh twice; the expected pair still appears
                        // once.
                        mapping.map( { sources[entry.source], i },
                                     { entry.component, entry.element } );
                    }
                }
                const auto result =
                  build_brep_component_mapping( small.model, elements );
                // Four types are expected even when nothing is mapped.
                EXPECT_EQ( result.size(), 4u );
                for ( const auto* type :
                      { "Corner", "Line", "Surface", "Block" } )
                {
                    const auto& mapping =
                      result.mapping( ComponentType{ type } );
                    // The type of the case is a std::string, so this compares characters and not
                    // pointers.
                    if ( type != test.type )
                    {
                        EXPECT_EQ( mapping.size_in(), 0u ) << type;
                        continue;
                    }
                    // Built by the same calls in the expected order, so that both directions can
                    // be compared at once.
                    GenericMapping< uuid > expected;
                    for ( const auto& pair : test.expected )
                    {
                        expected.map( sources[pair.source], pair.component );
                    }
                    EXPECT_EQ( mapping.in2out_map(), expected.in2out_map() );
                    EXPECT_EQ( mapping.out2in_map(), expected.out2in_map() );
                }
                // The model-only result has no block entry to compare with.
                if ( test.type != "Block" )
                {
                    const auto model_only = build_model_component_mapping(
                      small.model,
                      ModelMeshesElementMapping{
                        elements.corners, elements.lines, elements.surfaces } );
                    // Corners, lines and surfaces, without the block entry.
                    EXPECT_EQ( model_only.size(), 3u );
                    EXPECT_EQ( model_only.mapping( ComponentType{ test.type } )
                                 .out2in_map(),
                               result.mapping( ComponentType{ test.type } )
                                 .out2in_map() );
                }
            }
        }
    } // namespace
} // namespace quarn
