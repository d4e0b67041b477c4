/*
 * Converts small meshes whose models can be worked out by hand and compares the outcome with those
 * numbers. Most tests fill an Inputs, call its convert, which picks the BRep or Section conversion
 * by dimension and runs the shared bookkeeping checks, then look at counts, relations and
 * mappings. The attribute test calls its conversion directly, because it also examines what
 * happens to the surface passed in. The fixture initialises the conversion library once, before
 * the first test runs.
 */
#include <conversion/conversion_model_library.h>
#include <conversion/convert_meshes.h>
#include <conversion/testing/conversion_checks.h>
#include <conversion/testing/mesh_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep_builder.h>
#include <string>

namespace quarn
{
    namespace
    {
        namespace fx = conversion_fixtures;

        // Owns the meshes of one test. The tests keep it alive after the conversion because the
        // mappings are keyed by the ids of these meshes together with an element index, and the
        // ids are read back from here.
        template< index_t dimension >
        struct Inputs
        {
            std::vector< std::unique_ptr< PointSet< dimension > > > points;
            std::vector< std::unique_ptr< EdgedCurve< dimension > > > curves;
            std::vector< std::unique_ptr< TriangulatedSurface< dimension > > >
              surfaces;

            // Gives non-owning pointers in the order of the container, valid only as long as the
            // Inputs lives. Mesh is named by the caller, so triangulated surfaces can be handed
            // over as pointers to their base SurfaceMesh.
            template< typename Mesh >
            static std::vector< const Mesh* > raw( const auto& meshes )
            {
                std::vector< const Mesh* > result;
                for ( const auto& mesh : meshes )
                {
                    result.push_back( mesh.get() );
                }
                return result;
            }

            /// Converts and checks the bookkeeping.
            auto convert() const
            {
                // The lists are named variables so that they last through the conversion. Surfaces
                // are stored as triangulated ones but passed as SurfaceMesh, the type the
                // conversion takes.
                const auto point_refs =
                  fx::references< PointSet< dimension > >( points );
                const auto curve_refs =
                  fx::references< EdgedCurve< dimension > >( curves );
                const auto surface_refs =
                  fx::references< SurfaceMesh< dimension > >( surfaces );
                // The two conversions return different types, so the result comes from a lambda
                // called on the spot: only the branch for this dimension is compiled, and it alone
                // fixes the return type.
                auto result = [&]
                {
                    if constexpr ( dimension == 3 )
                    {
                        return convert_meshes_into_brep(
                          point_refs, curve_refs, surface_refs );
                    }
                    else
                    {
                        return convert_meshes_into_section(
                          point_refs, curve_refs, surface_refs );
                    }
                }();
                // Runs on every conversion made through this struct, so a test that only compares
                // counts still has its mappings checked against the input meshes.
                conversion_checks::check_bookkeeping(
                  result.model,
                  result.mappings,
                  raw< PointSet< dimension > >( points ),
                  raw< EdgedCurve< dimension > >( curves ),
                  raw< SurfaceMesh< dimension > >( surfaces ) );
                return result;
            }
        };

        // The suite-level setup runs once for the whole suite, so the libraries are ready before
        // any test creates a mesh or a model.
        class ConvertMeshes : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                ConversionModelLibrary::initialize();
            }
        };

        // Expected component numbers, written in braces in the order of the fields: { 2, 3, 2, 0 }
        // reads two corners, three lines, two surfaces and no block. A new field in the middle
        // would shift the meaning of these lists.
        struct Counts
        {
            index_t corners;
            index_t lines;
            index_t surfaces;
            index_t blocks;
        };

        void expect_counts( const BRep& model, const Counts& counts )
        {
            EXPECT_EQ( model.nb_corners(), counts.corners );
            EXPECT_EQ( model.nb_lines(), counts.lines );
            EXPECT_EQ( model.nb_surfaces(), counts.surfaces );
            EXPECT_EQ( model.nb_blocks(), counts.blocks );
        }

        /// The model surfaces from that input surface.
        std::vector< uuid > surfaces_from( const ModelMappings& mappings,
                                           const uuid& input )
        {
            const auto& mapping =
              mappings.component_mapping.mapping( ComponentType{ "Surface" } );
            // An input that produced no surface gives an empty list. Tests that take element [0]
            // straight away therefore rely on the input having at least one surface in the model.
            if ( !mapping.has_mapping_input( input ) )
            {
                return {};
            }
            const auto& found = mapping.in2out( input );
            return { found.begin(), found.end() };
        }

        /// Two unit squares of two triangles side by side along x = 1.
        Inputs< 3 > sheets_sharing_a_border()
        {
            // The sheets share no vertex index, only positions: (1, 0, 0) is vertex 1 of the first
            // and vertex 0 of the second, (1, 1, 0) is vertex 2 and vertex 3. The conversion has
            // to find the common border from the coordinates.
            Inputs< 3 > inputs;
            inputs.surfaces.push_back( fx::surface< 3 >(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
              { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            inputs.surfaces.push_back( fx::surface< 3 >(
              { { 1, 0, 0 }, { 2, 0, 0 }, { 2, 1, 0 }, { 1, 1, 0 } },
              { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            return inputs;
        }

        TEST_F( ConvertMeshes, SurfacesSharingABorder )
        {
            const auto inputs = sheets_sharing_a_border();
            // Has to exist before the conversion, which logs the message counted further down.
            detail::LoggerCapture capture{ Logger::LEVEL::info };
            const auto result = inputs.convert();
            const auto& model = result.model;
            // Two corners where the shared border meets the others, the
            // shared line and one line around each sheet; sheets close no
            // block.
            expect_counts( model, { 2, 3, 2, 0 } );
            EXPECT_EQ( capture.count( "[BRepBlocksBuilder::build_blocks] No "
                                      "Block were built" ),
                       1u );
            index_t shared{ 0 };
            for ( const auto& line : model.lines() )
            {
                // Each of the three lines is open and runs between the two corners, (1, 0, 0) and
                // (1, 1, 0), so each has both as boundaries. The outer line of a sheet takes its
                // three remaining edges.
                EXPECT_EQ( model.nb_boundaries( line.id() ), 2u );
                if ( model.nb_incidences( line.id() ) == 2 )
                {
                    // Two incident surfaces single out the line between the sheets; its one edge
                    // is the side from (1, 0, 0) to (1, 1, 0).
                    shared++;
                    EXPECT_EQ( line.mesh().nb_edges(), 1u );
                }
            }
            EXPECT_EQ( shared, 1u );
            // The input vertices on the shared line map to both surfaces.
            EXPECT_EQ( result.mappings.mesh_vertices_mapping.surfaces
                         .in2out( { inputs.surfaces[0]->id(), 1 } )
                         .size(),
                       2u );
            for ( const auto& input : inputs.surfaces )
            {
                EXPECT_EQ( surfaces_from( result.mappings, input->id() ).size(),
                           1u );
                // Named after its input surface.
                EXPECT_EQ(
                  model
                    .surface( surfaces_from( result.mappings, input->id() )[0] )
                    .name(),
                  input->name() );
            }
        }

        TEST_F( ConvertMeshes, CopiesOfAUniqueVertexMeetAtItsSurfacePoint )
        {
            // A point and a curve end within 1e-6 of the inner vertex of a
            // fan: one unique vertex, whose corner and line copies lie at
            // the surface's point, not at their own.
            Inputs< 3 > inputs;
            // Vertex 0 is the centre (1, 1, 0) of a square of side 2, and the four triangles
            // around it leave it inside the surface.
            inputs.surfaces.push_back( fx::surface< 3 >(
              { { 1, 1, 0 }, { 0, 0, 0 }, { 2, 0, 0 }, { 2, 2, 0 }, { 0, 2, 0 } },
              { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 1 } } ) );
            // The point is 5e-7 from the centre and the curve's first end 6e-7, in perpendicular
            // directions, so the two are about 7.8e-7 from each other. Every pair is thus closer
            // than 1e-6, and which one is merged first does not matter.
            inputs.points.push_back( fx::point_set< 3 >( { { 1, 1, 5e-7 } } ) );
            inputs.curves.push_back(
              fx::polyline< 3 >( { { 1 + 6e-7, 1, 0 }, { 1, 1, 3 } } ) );
            const auto result = inputs.convert();
            const auto& model = result.model;
            const auto& corners = result.mappings.mesh_elements_mapping.corners;
            const auto& corner = model.corner(
              corners.in2out( { inputs.points[0]->id(), 0 } )[0].mesh_id );
            const auto unique = model.unique_vertex( { corner.component_id(), 0 } );
            // The three copies are the corner, the end of the line and the centre of the fan. The
            // curve only touches the surface there, so the surface vertex is not split into more
            // copies.
            EXPECT_EQ( model.component_mesh_vertices( unique ).size(), 3u );
            EXPECT_EQ( corner.mesh().point( 0 ), ( Point< 3 >{ { 1, 1, 0 } } ) );
        }

        TEST_F( ConvertMeshes, CoincidentInputsMeetAtNoCornerInsideTheirBand )
        {
            // Copies of one fan: their inner vertices meet inside the band
            // where the copies coincide, which holds no corner; the copies
            // give the model of one fan.
            const auto fan = []
            {
                return fx::surface< 3 >(
                  { { 1, 1, 0 }, { 0, 0, 0 }, { 2, 0, 0 }, { 2, 2, 0 }, { 0, 2, 0 } },
                  { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 1 } } );
            };
            // The single fan is converted first to serve as the reference for the corner and line
            // numbers of the stacked copies.
            Inputs< 3 > one;
            one.surfaces.push_back( fan() );
            const auto alone = one.convert();
            // Two copies make each polygon coincide with one other; three check that merging does
            // not depend on polygons coming in pairs.
            for ( const index_t copies : { 2, 3 } )
            {
                SCOPED_TRACE( copies );
                Inputs< 3 > inputs;
                for ( index_t c = 0; c < copies; c++ )
                {
                    inputs.surfaces.push_back( fan() );
                }
                const auto result = inputs.convert();
                // Corners and lines are compared with the single fan, while the one surface and
                // the absence of blocks are fixed here: stacked copies must neither stay apart as
                // several surfaces nor close a volume between them.
                expect_counts( result.model,
                               { alone.model.nb_corners(), alone.model.nb_lines(), 1, 0 } );
                // A corner embedded in a surface would be the fans' common centre, wrongly taken
                // for a place where separate surfaces meet.
                for ( const auto& corner : result.model.corners() )
                {
                    EXPECT_EQ( result.model.nb_embedding_surfaces( corner ), 0u );
                }
            }
        }

        TEST_F( ConvertMeshes, EmptyPointSetsAndCurvesChangeNothing )
        {
            const auto plain_inputs = sheets_sharing_a_border();
            auto padded_inputs = sheets_sharing_a_border();
            // Both added meshes hold no vertices, so they can contribute neither corners nor
            // lines; the conversion has to accept them and carry on.
            padded_inputs.points.push_back( PointSet< 3 >::create() );
            padded_inputs.curves.push_back( EdgedCurve< 3 >::create() );
            const auto plain = plain_inputs.convert();
            const auto padded = padded_inputs.convert();
            expect_counts( padded.model, { 2, 3, 2, 0 } );
            // Fatal on a mismatch, because the loop below uses the same index in both models and
            // could run past the end of the shorter one.
            ASSERT_EQ( padded.model.nb_unique_vertices(),
                       plain.model.nb_unique_vertices() );
            // Compares vertex u with vertex u, so the empty inputs may not change the numbering of
            // the unique vertices either, beyond leaving the same points. The first copy stands
            // for the vertex.
            for ( index_t u = 0; u < plain.model.nb_unique_vertices(); u++ )
            {
                EXPECT_TRUE( conversion_checks::close(
                  conversion_checks::vertex_point(
                    padded.model,
                    padded.model.component_mesh_vertices( u ).front() ),
                  conversion_checks::vertex_point(
                    plain.model,
                    plain.model.component_mesh_vertices( u ).front() ) ) );
            }
            // The two sets of inputs are separate meshes with their own ids, so each side looks up
            // its own mapping. Two sheets of four vertices give eight comparisons of the number of
            // copies.
            for ( index_t s = 0; s < 2; s++ )
            {
                for ( index_t v = 0; v < 4; v++ )
                {
                    EXPECT_EQ(
                      padded.mappings.mesh_vertices_mapping.surfaces
                        .in2out( { padded_inputs.surfaces[s]->id(), v } )
                        .size(),
                      plain.mappings.mesh_vertices_mapping.surfaces
                        .in2out( { plain_inputs.surfaces[s]->id(), v } )
                        .size() );
                }
            }
        }

        TEST_F( ConvertMeshes, CoincidentPolygonsOfTwoSurfacesAreBothMapped )
        {
            // B's first triangle is A's second one: the merged polygon maps
            // from both.
            Inputs< 3 > inputs;
            // The second triangle here is (0, 0, 0), (1, 1, 0), (0, 1, 0), the same three points
            // in the same order as the first triangle of the next surface. The second triangle of
            // that surface rises to (0, 1, 1) and overlaps nothing.
            inputs.surfaces.push_back( fx::surface< 3 >(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
              { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            inputs.surfaces.push_back( fx::surface< 3 >(
              { { 0, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 0, 1, 1 } },
              { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            const auto result = inputs.convert();
            const auto& polygons = result.mappings.mesh_elements_mapping.surfaces;
            for ( const auto& input : inputs.surfaces )
            {
                for ( index_t p = 0; p < 2; p++ )
                {
                    // Merging two polygons must not lose the entry of either input: four input
                    // polygons stay mapped although the model holds only three different ones.
                    EXPECT_TRUE( polygons.has_mapping_input( { input->id(), p } ) );
                }
            }
            // Equal target lists mean that both entries lead to the same polygon of the same model
            // surface, not to two polygons lying on each other.
            EXPECT_EQ( polygons.in2out( { inputs.surfaces[1]->id(), 0 } ),
                       polygons.in2out( { inputs.surfaces[0]->id(), 1 } ) );
        }

        TEST_F( ConvertMeshes, BordersOfCoincidingSurfacesAreLines )
        {
            // B's first triangle is A's second one, its second goes on past
            // A's border x = 0: the triangle of both is a surface of its
            // own, bounded by A's border and by B's along A's diagonal.
            Inputs< 3 > inputs;
            inputs.surfaces.push_back( fx::surface< 3 >(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
              { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            inputs.surfaces.push_back( fx::surface< 3 >(
              { { 0, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { -1, 0.5, 0 } },
              { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            const auto result = inputs.convert();
            // The corners are (0, 0, 0), (1, 1, 0) and (0, 1, 0), where three or more lines meet.
            // The lines are the diagonal, the top edge, A's border on x = 0, the path through (1,
            // 0, 0) and the path through (-1, 0.5, 0). The three surfaces are A's own triangle,
            // the shared one and B's own.
            expect_counts( result.model, { 3, 5, 3, 0 } );
            for ( const auto& input : inputs.surfaces )
            {
                // The shared triangle counts for both inputs: A gives its own triangle and the
                // shared one, and so does B.
                EXPECT_EQ( surfaces_from( result.mappings, input->id() ).size(), 2u );
            }
        }

        TEST_F( ConvertMeshes, CurveInsideAndAcrossASurface )
        {
            {
                // Along y = 2 from x = 1 to x = 3, inside the sheet.
                Inputs< 3 > inputs;
                // Four cells a side give a grid of 5 x 5 vertices on [0, 4], numbered row by row:
                // the point (x, y) is vertex 5y + x. The curve therefore runs through vertices 11,
                // 12 and 13.
                inputs.surfaces.push_back( fx::sheet< 3 >( 0, 4, 4, 0 ) );
                inputs.curves.push_back( fx::polyline< 3 >(
                  { { 1, 2, 0 }, { 2, 2, 0 }, { 3, 2, 0 } } ) );
                const auto result = inputs.convert();
                const auto& model = result.model;
                // The two curve ends, one line inside, the border loop.
                expect_counts( model, { 2, 2, 1, 0 } );
                const auto& surface = *model.surfaces().begin();
                // The curve's ends are on the surface mesh's border (the cut
                // along the line): only the line is internal.
                EXPECT_EQ( model.nb_internals( surface.id() ), 1u );
                // The line is found through the component mapping of the curve rather than by
                // position in the model, since the model also holds the border loop.
                const auto& line =
                  model.line( result.mappings.component_mapping
                                .mapping( ComponentType{ "Line" } )
                                .in2out( inputs.curves[0]->id() )[0] );
                EXPECT_TRUE( model.is_internal( line.id(), surface.id() ) );
                // The middle vertex is split: one copy on each side.
                const auto& middle =
                  result.mappings.mesh_vertices_mapping.surfaces.in2out(
                    { inputs.surfaces[0]->id(), 12 } );
                // Vertex 12 is (2, 2, 0), the middle of the curve. With the adjacencies cut on
                // both its edges, the polygons above and below no longer connect around it, so
                // each side gets its own copy. Around an end such as vertex 11 the polygons still
                // connect past the tip.
                EXPECT_EQ( middle.size(), 2u );
                // The ends are not.
                EXPECT_EQ( result.mappings.mesh_vertices_mapping.surfaces
                             .in2out( { inputs.surfaces[0]->id(), 11 } )
                             .size(),
                           1u );
                // No adjacency across the line.
                const auto& mesh = surface.mesh();
                // Goes through the edges of each polygon, so an edge of the line is seen from
                // above and from below and must be a border from both sides.
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    for ( local_index_t e = 0; e < 3; e++ )
                    {
                        const auto ends =
                          mesh.polygon_edge_vertices( { p, e } );
                        // Keeps only edges lying on y = 2 with both ends between x = 1 and x = 3.
                        // The edge from (0, 2) to (1, 2) is left out: it is in line with the curve
                        // but not part of it.
                        if ( mesh.point( ends[0] ).value( 1 ) == 2 &&
                             mesh.point( ends[1] ).value( 1 ) == 2 &&
                             mesh.point( ends[0] ).value( 0 ) >= 1 &&
                             mesh.point( ends[1] ).value( 0 ) >= 1 &&
                             mesh.point( ends[0] ).value( 0 ) <= 3 &&
                             mesh.point( ends[1] ).value( 0 ) <= 3 )
                        {
                            EXPECT_TRUE( mesh.is_edge_on_border( { p, e } ) );
                        }
                    }
                }
            }
            {
                // Along y = 2 from border to border: two surfaces.
                Inputs< 3 > inputs;
                inputs.surfaces.push_back( fx::sheet< 3 >( 0, 4, 4, 0 ) );
                // The curve has a point on every grid vertex it crosses, so its edges coincide
                // with mesh edges all the way from x = 0 to x = 4.
                inputs.curves.push_back( fx::polyline< 3 >( { { 0, 2, 0 },
                                                              { 1, 2, 0 },
                                                              { 2, 2, 0 },
                                                              { 3, 2, 0 },
                                                              { 4, 2, 0 } } ) );
                const auto result = inputs.convert();
                const auto& model = result.model;
                // The corners are the curve's ends (0, 2, 0) and (4, 2, 0). They split the border
                // loop into a lower and an upper line, which makes three lines with the cut, and
                // the cut separates the sheet into two surfaces.
                expect_counts( model, { 2, 3, 2, 0 } );
                EXPECT_EQ(
                  surfaces_from( result.mappings, inputs.surfaces[0]->id() )
                    .size(),
                  2u );
                const auto& cut =
                  model.line( result.mappings.component_mapping
                                .mapping( ComponentType{ "Line" } )
                                .in2out( inputs.curves[0]->id() )[0] );
                // Here the line bounds both surfaces, unlike the shorter curve above, which leaves
                // the sheet connected around its ends and is internal to it.
                EXPECT_EQ( model.nb_incidences( cut.id() ), 2u );
                for ( const auto& surface : model.surfaces() )
                {
                    EXPECT_TRUE( model.is_boundary( cut.id(), surface.id() ) );
                }
            }
        }

        TEST_F( ConvertMeshes, PointsOnVerticesAndInteriorTouches )
        {
            // Two pyramids touching at their apex c = (1, 1, 0), inside
            // both; a point on c and one on a border vertex of the first.
            const auto pyramid = []( double z )
            {
                return fx::surface< 3 >(
                  { { 1, 1, 0 },
                    { 0, 0, z },
                    { 2, 0, z },
                    { 2, 2, z },
                    { 0, 2, z } },
                  { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 1 } } );
            };
            Inputs< 3 > inputs;
            inputs.surfaces.push_back( pyramid( -1 ) );
            inputs.surfaces.push_back( pyramid( 1 ) );
            // The first point is 1e-7 from the common apex and merges with it. The other two are
            // equal and lie on vertex 1 of the lower pyramid, so they test a duplicate as well as
            // a corner on a border.
            inputs.points.push_back( fx::point_set< 3 >(
              { { 1, 1, 1e-7 }, { 0, 0, -1 }, { 0, 0, -1 } } ) );
            const auto result = inputs.convert();
            const auto& model = result.model;
            // One corner at the apex (asked three times), one on the first
            // border: the border of the second stays a closed line.
            expect_counts( model, { 2, 2, 2, 0 } );
            const auto& corners = result.mappings.mesh_elements_mapping.corners;
            const auto& apex = model.corner(
              corners.in2out( { inputs.points[0]->id(), 0 } )[0].mesh_id );
            // The copies are the corner and the central vertex of each pyramid. No line reaches
            // the apex, so neither surface is split there.
            EXPECT_EQ( model
                         .component_mesh_vertices(
                           model.unique_vertex( { apex.component_id(), 0 } ) )
                         .size(),
                       3u );
            EXPECT_EQ( model.nb_embedding_surfaces( apex ), 2u );
            // Duplicate points are both mapped, and to the same corner: the second is not dropped
            // and does not create another one.
            EXPECT_EQ( corners.in2out( { inputs.points[0]->id(), 1 } ),
                       corners.in2out( { inputs.points[0]->id(), 2 } ) );
            const auto& border = model.corner(
              corners.in2out( { inputs.points[0]->id(), 1 } )[0].mesh_id );
            // The border loop of the lower pyramid starts and ends at this corner, yet it is one
            // line and so one incidence.
            EXPECT_EQ( model.nb_incidences( border.id() ), 1u );
        }

        TEST_F( ConvertMeshes, ClosedShellsNestedAndDisjoint )
        {
            {
                Inputs< 3 > inputs;
                inputs.surfaces.push_back( fx::box( 0, 4 ) );
                inputs.surfaces.push_back( fx::box( 1, 2 ) );
                const auto result = inputs.convert();
                const auto& model = result.model;
                // A closed box has no border, hence no line and no corner. The inner box separates
                // the volume into two blocks: the inner cube and the space between the boxes.
                expect_counts( model, { 0, 0, 2, 2 } );
                // The volume is 4 x 4 x 4 = 64, made of 1 for the inner cube and 63 for the space
                // around it. Counting the inner cube twice would give 65.
                conversion_checks::check_blocks( model, 64 );
                const auto& inner = model.surface( surfaces_from(
                  result.mappings, inputs.surfaces[1]->id() )[0] );
                const auto& outer = model.surface( surfaces_from(
                  result.mappings, inputs.surfaces[0]->id() )[0] );
                // The inner box bounds a block on each side, the outer box only the one within it;
                // that is why the model boundary consists of the outer box alone.
                EXPECT_EQ( model.nb_incidences( inner.id() ), 2u );
                EXPECT_EQ( model.nb_incidences( outer.id() ), 1u );
                EXPECT_EQ( model.nb_model_boundaries(), 1u );
            }
            {
                Inputs< 3 > inputs;
                inputs.surfaces.push_back( fx::box( 0, 1 ) );
                inputs.surfaces.push_back( fx::box( 2, 3 ) );
                const auto result = inputs.convert();
                expect_counts( result.model, { 0, 0, 2, 2 } );
                // Two separate unit cubes, so 1 + 1 = 2. The gap between them belongs to the
                // outside and must not become a block.
                conversion_checks::check_blocks( result.model, 2 );
                for ( const auto& block : result.model.blocks() )
                {
                    // Each cube is closed by its own surface alone; a block joining both cubes
                    // would have two boundaries.
                    EXPECT_EQ( result.model.nb_boundaries( block.id() ), 1u );
                }
            }
        }

        TEST_F( ConvertMeshes, OpenSheetsInsideAShellAndAlone )
        {
            Inputs< 3 > inputs;
            inputs.surfaces.push_back( fx::box( 0, 4 ) );
            // A sheet at z = 2 over [1, 3] x [1, 3], clear of the walls of the box. Its border
            // loop is the single line expected below.
            inputs.surfaces.push_back( fx::sheet< 3 >( 1, 3, 2, 2 ) );
            const auto result = inputs.convert();
            const auto& model = result.model;
            expect_counts( model, { 0, 1, 2, 1 } );
            // The sheet closes nothing, so the box stays one block with its full volume of 64, and
            // the sheet is embedded in that block instead of bounding it.
            conversion_checks::check_blocks( model, 64 );
            const auto& sheet = model.surface(
              surfaces_from( result.mappings, inputs.surfaces[1]->id() )[0] );
            EXPECT_EQ( model.nb_embedding_blocks( sheet ), 1u );
        }

        TEST_F( ConvertMeshes, FreeCurvesAndPointsInsideABlock )
        {
            Inputs< 3 > inputs;
            inputs.surfaces.push_back( fx::box( 0, 4 ) );
            inputs.curves.push_back(
              fx::polyline< 3 >( { { 1, 1, 1 }, { 2, 2, 2 }, { 2, 3, 2 } } ) );
            // One point inside the box of side 4 and one beyond it, both in the same point set:
            // position, not the input mesh, decides what the corner belongs to.
            inputs.points.push_back(
              fx::point_set< 3 >( { { 3, 3, 3 }, { 5, 5, 5 } } ) );
            const auto result = inputs.convert();
            const auto& model = result.model;
            // Two of the corners are the ends of the curve and two come from the points. The
            // middle vertex of the curve makes no corner, so its two edges stay one line.
            expect_counts( model, { 4, 1, 1, 1 } );
            const auto& block = *model.blocks().begin();
            // The two internals are the line and the corner at (3, 3, 3). The ends of the curve
            // are not counted, as they already bound the line.
            EXPECT_EQ( model.nb_internals( block.id() ), 2u );
            const auto& corners = result.mappings.mesh_elements_mapping.corners;
            const auto& inside = model.corner(
              corners.in2out( { inputs.points[0]->id(), 0 } )[0].mesh_id );
            const auto& outside = model.corner(
              corners.in2out( { inputs.points[0]->id(), 1 } )[0].mesh_id );
            EXPECT_TRUE( model.is_internal( inside.id(), block.id() ) );
            // The corner at (5, 5, 5) is kept in the model although no block contains it.
            EXPECT_EQ( model.nb_embeddings( outside.id() ), 0u );
            const auto& line = *model.lines().begin();
            EXPECT_TRUE( model.is_internal( line.id(), block.id() ) );
        }

        // A one-edge curve on a face diagonal lies inside the closed surface
        // with both ends unsplit: the surface still closes its block.
        TEST_F( ConvertMeshes, ClosedSurfaceWithAOneEdgeInternalLine )
        {
            Inputs< 3 > inputs;
            inputs.surfaces.push_back( fx::box( 0, 1 ) );
            inputs.curves.push_back(
              fx::polyline< 3 >( { { 0, 0, 0 }, { 1, 1, 0 } } ) );
            const auto result = inputs.convert();
            const auto& model = result.model;
            // The corners are the two ends of the curve. A single edge within a surface does not
            // separate it, so there is still one surface, and it closes one block.
            expect_counts( model, { 2, 1, 1, 1 } );
            conversion_checks::check_blocks( model, 1 );
            const auto& line = *model.lines().begin();
            // The line is embedded in the box's surface rather than being one of its boundaries.
            EXPECT_EQ( model.nb_embedding_surfaces( line ), 1u );
        }

        // A curve edge whose ends are within 1e-6 gives no line edge.
        TEST_F( ConvertMeshes, CurveEdgeOfZeroLength )
        {
            Inputs< 3 > inputs;
            // The points give three edges. The middle one is 1e-7 long, so vertices 1 and 2 merge
            // and edge 1 collapses; edges 0 and 2 then meet at that merged vertex.
            inputs.curves.push_back( fx::polyline< 3 >(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 0, 1e-7 }, { 2, 0, 0 } } ) );
            detail::LoggerCapture capture{ Logger::LEVEL::warn };
            const auto result = inputs.convert();
            const auto& model = result.model;
            // There is no surface at all here, so building blocks logs a warning and the
            // conversion goes on to return the line.
            EXPECT_EQ( capture.count( "[build_blocks] Cannot build BRep blocks "
                                      "without surface or with existing "
                                      "blocks" ),
                       1u );
            expect_counts( model, { 2, 1, 0, 0 } );
            const auto& line = *model.lines().begin();
            EXPECT_EQ( line.mesh().nb_edges(), 2u );
            for ( index_t e = 0; e < line.mesh().nb_edges(); e++ )
            {
                // Two different ends on each edge show that the collapsed edge was removed and not
                // kept with the same vertex twice.
                const auto& ends = line.mesh().edge_vertices( e );
                EXPECT_NE( ends[0], ends[1] );
            }
            const auto& lines = result.mappings.mesh_elements_mapping.lines;
            EXPECT_FALSE(
              lines.has_mapping_input( { inputs.curves[0]->id(), 1 } ) );
            // The edge after the collapsed one must keep its entry: input edge 2 is still mapped
            // even though the line has only two edges.
            EXPECT_TRUE(
              lines.has_mapping_input( { inputs.curves[0]->id(), 2 } ) );
        }

        // A polygon whose vertices merge together is dropped and mapped to
        // nothing.
        TEST_F( ConvertMeshes, PolygonCollapsedByTheMerge )
        {
            Inputs< 3 > inputs;
            // Vertex 4 lies 1e-7 above vertex 1 and merges with it, so the triangle { 1, 4, 2 } is
            // left with two distinct points. The other two triangles form a plain unit square.
            inputs.surfaces.push_back( fx::surface< 3 >(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 },
                { 1, 0, 1e-7 } },
              { { 0, 1, 2 }, { 0, 2, 3 }, { 1, 4, 2 } } ) );
            const auto result = inputs.convert();
            const auto& model = result.model;
            // The collapsed triangle adds no edge to the border of the square, which remains one
            // closed line without a corner.
            expect_counts( model, { 0, 1, 1, 0 } );
            EXPECT_EQ( model.surfaces().begin()->mesh().nb_polygons(), 2u );
            const auto& surfaces =
              result.mappings.mesh_elements_mapping.surfaces;
            const auto& id = inputs.surfaces[0]->id();
            EXPECT_TRUE( surfaces.has_mapping_input( { id, 0 } ) );
            EXPECT_TRUE( surfaces.has_mapping_input( { id, 1 } ) );
            // The dropped triangle has no entry at all, so code that reads the mapping has to ask
            // for the input before looking it up.
            EXPECT_FALSE( surfaces.has_mapping_input( { id, 2 } ) );
        }

        TEST_F( ConvertMeshes, AttributesNamesAndMappings )
        {
            Inputs< 3 > inputs;
            inputs.surfaces.push_back( fx::sheet< 3 >( 0, 2, 2, 0 ) );
            auto& input = *inputs.surfaces[0];
            auto values =
              input.polygon_attribute_manager()
                .find_or_create_attribute< VariableAttribute, double >(
                  "values", 0 );
            auto heights =
              input.vertex_attribute_manager()
                .find_or_create_attribute< VariableAttribute, double >(
                  "heights", 0 );
            for ( index_t p = 0; p < input.nb_polygons(); p++ )
            {
                // Every polygon stores its own index, so a value found in the model tells which
                // input polygon it came from. The vertices do the same below.
                values->set_value( p, p );
            }
            for ( index_t v = 0; v < input.nb_vertices(); v++ )
            {
                heights->set_value( v, v );
            }
            const auto result = inputs.convert();
            const auto& surface = *result.model.surfaces().begin();
            const auto copied = surface.mesh()
                                  .polygon_attribute_manager()
                                  .find_attribute< double >( "values" );
            // Looks up each target through the mapping and does not assume that the model keeps
            // the input's numbering. This checks the mapping and the copied attribute against each
            // other.
            for ( index_t p = 0; p < input.nb_polygons(); p++ )
            {
                const auto& target =
                  result.mappings.mesh_elements_mapping.surfaces.in2out(
                    { input.id(), p } );
                // Fatal if it fails, because the next line reads the first target.
                ASSERT_EQ( target.size(), 1u );
                EXPECT_EQ( copied->value( target[0].element_id ), p );
            }
            const auto copied_heights =
              surface.mesh()
                .vertex_attribute_manager()
                .find_attribute< double >( "heights" );
            for ( index_t v = 0; v < input.nb_vertices(); v++ )
            {
                const auto& target =
                  result.mappings.mesh_vertices_mapping.surfaces.in2out(
                    { input.id(), v } );
                // One copy per vertex is expected because the sheet has only its border loop as a
                // line, and nothing inside splits a vertex.
                ASSERT_EQ( target.size(), 1u );
                EXPECT_EQ( copied_heights->value( target[0].vertex ), v );
            }
        }

        TEST_F( ConvertMeshes, SectionForm )
        {
            Inputs< 2 > inputs;
            inputs.surfaces.push_back(
              fx::surface< 2 >( { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } },
                                { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            inputs.surfaces.push_back(
              fx::surface< 2 >( { { 1, 0 }, { 2, 0 }, { 2, 1 }, { 1, 1 } },
                                { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            // The curve starts at (2, 0), a border vertex of the second square, and leaves it
            // outwards, so it lies on no surface and only its near end is shared.
            inputs.curves.push_back(
              fx::polyline< 2 >( { { 2, 0 }, { 3, 0 } } ) );
            inputs.points.push_back( fx::point_set< 2 >( { { 0, 1 } } ) );
            const auto result = inputs.convert();
            const auto& model = result.model;
            // Corners at both ends of the shared line, at both ends of the
            // curve (three edges meet at the near one) and at the point.
            EXPECT_EQ( model.nb_surfaces(), 2u );
            EXPECT_EQ( model.nb_corners(), 5u );
            // One line is shared by the squares. The corner at (0, 1) splits the rest of the left
            // border in two, the corner at (2, 0) does the same on the right, and the curve is the
            // sixth.
            EXPECT_EQ( model.nb_lines(), 6u );
            // The model boundary holds the lines bounding one surface only.
            EXPECT_EQ( model.nb_model_boundaries(), 1u );
        }
        TEST_F( ConvertMeshes, SectionFromAttribute )
        {
            // [0, 2]^2 in 2 x 2 cells; the region is 1 right of x = 1.
            const auto make = []
            {
                auto surface = fx::sheet< 2 >( 0, 2, 2 );
                auto regions =
                  surface->polygon_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, int >(
                      "region", 0 );
                for ( index_t p = 0; p < surface->nb_polygons(); p++ )
                {
                    // The comparison gives 0 or 1. No triangle has its barycentre on x = 1, so of
                    // the eight triangles four fall on each side.
                    regions->set_value(
                      p, surface->polygon_barycenter( p ).value( 0 ) > 1 );
                }
                return surface;
            };
            {
                auto surface = make();
                // The message counted below is logged at trace level, so the capture is opened at
                // that level, before the conversion runs.
                detail::LoggerCapture capture{ Logger::LEVEL::trace };
                const auto result = convert_surface_into_section_from_attribute(
                  *surface, "region" );
                EXPECT_EQ( capture.count(
                             "Converting Surface into Section from attribute" ),
                           1u );
                const auto& section = result.section;
                // The cut runs from (1, 0) to (1, 2), and its ends are the two corners. With the
                // rest of the border on the left and on the right, that makes three lines.
                EXPECT_EQ( section.nb_surfaces(), 2u );
                EXPECT_EQ( section.nb_corners(), 2u );
                EXPECT_EQ( section.nb_lines(), 3u );
                index_t along_cut{ 0 };
                for ( const auto& line : section.lines() )
                {
                    // Only the line between the two regions has two incident surfaces; its
                    // vertices must all lie on x = 1.
                    if ( section.nb_incidences( line.id() ) == 2 )
                    {
                        along_cut++;
                        for ( index_t v = 0; v < line.mesh().nb_vertices();
                              v++ )
                        {
                            EXPECT_EQ( line.mesh().point( v ).value( 0 ), 1 );
                        }
                    }
                }
                EXPECT_EQ( along_cut, 1u );
                // The caller's surface stays cut along x = 1 only.
                for ( index_t p = 0; p < surface->nb_polygons(); p++ )
                {
                    for ( local_index_t e = 0; e < 3; e++ )
                    {
                        const auto ends =
                          surface->polygon_edge_vertices( { p, e } );
                        // Both ends are needed: an edge with just one end on x = 1 starts at the
                        // cut and runs away from it.
                        const auto on_cut =
                          surface->point( ends[0] ).value( 0 ) == 1 &&
                          surface->point( ends[1] ).value( 0 ) == 1;
                        // Counts the polygons that hold both vertices, without using adjacencies.
                        // An edge on the cut therefore still has two polygons here, and only the
                        // outer border has one.
                        const auto inner =
                          surface->polygons_from_edge_vertices( ends ).size() ==
                          2;
                        // The exact set is checked: an edge is a border when it is on the cut or
                        // on the outside, and the remaining edges must still have their neighbour.
                        EXPECT_EQ( surface->is_edge_on_border( { p, e } ),
                                   on_cut || !inner );
                    }
                }
                // The sheet has eight triangles and nine vertices. Sizes equal to the surface's
                // mean that none of them was left without a target in the section.
                EXPECT_EQ( result.mesh_elements_mapping.surfaces.size_in(),
                           surface->nb_polygons() );
                EXPECT_EQ( result.mesh_vertices_mapping.surfaces.size_in(),
                           surface->nb_vertices() );
            }
            {
                // A constant attribute cuts nothing.
                auto surface = fx::sheet< 2 >( 0, 2, 2 );
                // The default value 1 is never overwritten, so neighbouring polygons compare equal
                // and no adjacency is unset.
                surface->polygon_attribute_manager()
                  .find_or_create_attribute< VariableAttribute, double >(
                    "constant", 1 );
                const auto result = convert_surface_into_section_from_attribute(
                  *surface, "constant" );
                EXPECT_EQ( result.section.nb_surfaces(), 1u );
                EXPECT_EQ( result.section.nb_lines(), 1u );
            }
            {
                auto surface = make();
                try
                {
                    // The result is marked nodiscard, so the cast says that it is dropped on
                    // purpose; the call is made only for its exception.
                    static_cast< void >(
                      convert_surface_into_section_from_attribute( *surface,
                                                                   "absent" ) );
                    FAIL() << "a missing attribute must be refused";
                }
                catch ( const KernovaException& error )
                {
                    // The whole text is compared, since the header promises this message to
                    // callers.
                    EXPECT_STREQ( error.what(),
                                  "[convert_surface_into_section_from_"
                                  "attribute] Attribute not found." );
                }
                // Nothing was cut.
                for ( index_t p = 0; p < surface->nb_polygons(); p++ )
                {
                    // Each triangle is half of a cell and has the cell's diagonal as one side, so
                    // in an uncut sheet at most two of its edges are on the border.
                    EXPECT_FALSE( surface->is_edge_on_border( { p, 0 } ) &&
                                  surface->is_edge_on_border( { p, 1 } ) &&
                                  surface->is_edge_on_border( { p, 2 } ) );
                }
            }
        }
    } // namespace
} // namespace quarn
