#pragma once

#include <background/brep/background_brep.h>
#include <background/brep/background_brep_modifier.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <algorithm>
#include <common/metric/constant_metric.h>
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/testing/model_fixtures.h>
#include <simplex/core/sampling_data.h>
#include <simplex/line/line_sampling.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/simplex_line3d_library.h>
#include <simplex/solid/simplex_solid_library.h>
#include <string>
#include <vector>

/// Reading the state of a sampling data in tests.
namespace quarn::sampling_testing
{
    inline Point< 3 > point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    /// The libraries of corner, line, surface and block sampling.
    inline void initialize_sampling()
    {
        SimplexLine3dLibrary::initialize();
        SimplexSolidLibrary::initialize();
    }

    /// The unit cube taken over by a sampling data at a constant metric.
    struct CubeSampling
    {
        explicit CubeSampling( double h ) : metric{ h }, data{ cube.model, metric }
        {
        }

        bool initialized{ ( initialize_sampling(), true ) };
        fixtures::CubeBRep cube{ fixtures::cube_brep() };
        ConstantMetric< 3 > metric;
        SamplingData< BRep > data;
    };

    /// Corners and lines sampled, as volumic remeshing does first.
    inline void sample_corners_and_lines( SamplingData< BRep >& data )
    {
        sample_corners( data );
        for ( const auto& line : data.model().lines() )
        {
            line_sampling_task( data, line.id() );
        }
    }

    inline bool has_debug_line( const detail::LoggerCapture& capture,
                                const std::string& line )
    {
        const auto messages = capture.messages( Logger::LEVEL::debug );
        return std::find( messages.begin(), messages.end(), line ) !=
               messages.end();
    }

    /// The values of the vertex tags on the block vertex.
    inline std::vector< index_t > vertex_tags( const SamplingData< BRep >& data,
                                               const Block< 3 >& block,
                                               index_t vertex )
    {
        const auto& model =
          static_cast< const internal::BackgroundBRep& >( data.model() );
        std::vector< index_t > tags;
        for ( const auto& entry : model.component_vertices( block, vertex ) )
        {
            if ( entry.component_id == model.id() )
            {
                tags.push_back( entry.vertex );
            }
        }
        return tags;
    }

    /// Whether the unique vertex carries a tag.
    inline bool is_tagged( const SamplingData< BRep >& data,
                           index_t unique_vertex )
    {
        const auto& model =
          static_cast< const internal::BackgroundBRep& >( data.model() );
        return model.is_vertex_part_of_component_vertices( unique_vertex,
                                                           model.id() );
    }

    /// The volume of the active tetrahedra of every block, then the area of
    /// the active triangles of every surface, in model order.
    inline std::vector< double > measures( SamplingData< BRep >& data )
    {
        const auto& model = data.model();
        auto& modifier = data.modifier();
        std::vector< double > result;
        double volume{ 0 };
        for ( const auto& block : model.blocks() )
        {
            const auto& mesh =
              dynamic_cast< const TetrahedralSolid< 3 >& >( block.get_mesh() );
            for ( index_t t = 0; t < mesh.nb_polyhedra(); t++ )
            {
                if ( modifier.is_tetrahedron_active( block, t ) )
                {
                    volume += tetrahedron_volume( mesh.tetrahedron( t ) );
                }
            }
        }
        result.push_back( volume );
        for ( const auto& surface : model.surfaces() )
        {
            const auto& mesh = dynamic_cast< const TriangulatedSurface< 3 >& >(
              surface.get_mesh() );
            double area{ 0 };
            for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                if ( modifier.is_triangle_active( surface, t ) )
                {
                    area += triangle_area( mesh.triangle( t ) );
                }
            }
            result.push_back( area );
        }
        return result;
    }

    /// The background model is sound and every block's macro information
    /// agrees with its solid.
    inline void expect_sound_sampling( SamplingData< BRep >& data )
    {
        const auto& model =
          static_cast< const internal::BackgroundBRep& >( data.model() );
        test::expect_sound( model, data.modifier() );
        for ( const auto& block : model.blocks() )
        {
            const auto problems = test::macro_info_problems(
              model.background_solid( block ),
              &data.modifier().block_modifier( block ) );
            EXPECT_TRUE( problems.empty() ) << problems.front();
        }
    }

    /// The model is sound and its measures are those given.
    inline void expect_sound_and_measures( SamplingData< BRep >& data,
                                           const std::vector< double >& before )
    {
        expect_sound_sampling( data );
        const auto after = measures( data );
        ASSERT_EQ( after.size(), before.size() );
        for ( std::size_t m = 0; m < after.size(); m++ )
        {
            EXPECT_NEAR( after[m], before[m], 1e-9 ) << "measure " << m;
        }
    }
} // namespace quarn::sampling_testing
