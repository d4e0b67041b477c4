/*
 * Runs block building mostly through the whole mesh conversion: convert() passes fixture meshes to
 * convert_meshes_into_brep, and build_blocks is called directly just for a model that already has
 * its block. The cases cover the warning for such a model, the exception for a region that offers
 * no ray, and the classification of free points on and inside a box. The suite set-up initializes
 * the conversion library before the first test.
 */
#include <conversion/build_blocks.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_meshes.h>
#include <conversion/testing/mesh_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/model/brep_builder.h>

namespace quarn
{
    namespace
    {
        namespace fx = conversion_fixtures;

        class BuildBlocks : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                ConversionModelLibrary::initialize();
            }
        };

        ModelFromMeshes< BRep > convert(
          const std::vector< std::unique_ptr< PointSet< 3 > > >& points,
          const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >&
            surfaces )
        {
            return convert_meshes_into_brep(
              fx::references< PointSet< 3 > >( points ),
              {},
              fx::references< SurfaceMesh< 3 > >( surfaces ) );
        }

        TEST_F( BuildBlocks, ModelWithBlocksIsLeftAsItIs )
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( fx::box( 0, 1 ) );
            auto result = convert( {}, surfaces );
            // The conversion has already made the block; without it, the call below would not take
            // the warning path.
            ASSERT_EQ( result.model.nb_blocks(), 1u );
            // The capture has to exist before the call, or the warning would not be recorded.
            detail::LoggerCapture capture{ Logger::LEVEL::warn };
            build_blocks( result.model );
            EXPECT_EQ( capture.count( "[build_blocks] Cannot build BRep blocks "
                                      "without surface or with existing "
                                      "blocks" ),
                       1u );
            EXPECT_EQ( result.model.nb_blocks(), 1u );
        }

        TEST_F( BuildBlocks, RegionWithoutNormalHasNoRay )
        {
            // A sheet of flat triangles beside a box: its region must be
            // nested, and no polygon gives a ray.
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( fx::box( 0, 1 ) );
            // All four points lie on the x axis, so the edges of each triangle are parallel, such
            // as (1, 0, 0) and (2, 0, 0) for the first, and their cross product is zero.
            surfaces.push_back( fx::surface< 3 >(
              { { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 }, { 5, 0, 0 } },
              { { 0, 1, 2 }, { 1, 3, 2 } } ) );
            try
            {
                // The conversion builds the blocks itself, so the exception is expected from here
                // and the result is discarded.
                static_cast< void >( convert( {}, surfaces ) );
                FAIL() << "the region without ray must be reported";
            }
            catch ( const KernovaException& error )
            {
                EXPECT_STREQ( error.what(),
                              "[BRepBlocksBuilder::get_ray] Unable to find a "
                              "non degenerated ray" );
            }
        }

        TEST_F( BuildBlocks, PointAlongTheBoundaryOnEveryAxisIsOutside )
        {
            // On an edge of the box: every axis line runs in a face.
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( fx::box( 0, 4 ) );
            std::vector< std::unique_ptr< PointSet< 3 > > > points;
            // Vertex 0 lies on the edge y = z = 0; vertex 1 is strictly inside.
            points.push_back(
              fx::point_set< 3 >( { { 2, 0, 0 }, { 2, 2, 0.5 } } ) );
            const auto result = convert( points, surfaces );
            const auto& model = result.model;
            ASSERT_EQ( model.nb_blocks(), 1u );
            const auto& block = *model.blocks().begin();
            const auto& corners = result.mappings.mesh_elements_mapping.corners;
            // Finds the corner made from a source vertex; the vertex must have been mapped, since
            // the first entry is read unconditionally.
            const auto corner = [&]( index_t vertex ) -> const Corner< 3 >&
            {
                return model.corner(
                  corners.in2out( { points[0]->id(), vertex } )[0].mesh_id );
            };
            EXPECT_FALSE( model.is_internal( corner( 0 ).id(), block.id() ) );
            // This positive case shows that the negative one above does not come from points being
            // left unclassified.
            EXPECT_TRUE( model.is_internal( corner( 1 ).id(), block.id() ) );
        }
    } // namespace
} // namespace quarn
