#pragma once

#include <common/metric/constant_metric.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/model_library.h>
#include <kernova/model/section.h>
#include <kernova/model/section_builder.h>
#include <memory>
#include <random>
#include <simplex/testing/simplex_core_fixtures.h>
#include <vector>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/line/simplex_line3d_library.h>
#include <utility>

/// Remeshing states whose corners and lines are remeshed, ready for the
/// remeshing of their surfaces.
namespace quarn::surface_remeshing_testing
{
    template< typename Model >
    struct LinesRemeshed
    {
        LinesRemeshed( Model&& input, double target )
          : metric( target )
        {
            SimplexLine3dLibrary::initialize();
            data = std::make_unique< RemeshingData< Model > >(
              std::move( input ), output, metric );
            remesh_corners( *data );
            internal::remesh_lines_impl( *data );
        }

        ConstantMetric< Model::dim > metric;
        Model output;
        std::unique_ptr< RemeshingData< Model > > data;
    };

    /// Adds to the model the square [x0, x0 + 1] x [0, 1] (in the plane
    /// z = 0 for a BRep) cut into n x n cells, each in two triangles:
    /// corners at its 4 corners counter-clockwise from (x0, 0); line i from
    /// corner i to corner i+1 mod 4 with n edges; one surface bounded by
    /// the 4 lines, its border vertices tied to the line and corner unique
    /// vertices. Every inner vertex moves by up to `jitter` times the
    /// spacing along each axis, drawn from the engine.
    template< typename Model >
    void add_grid_square( Model& model,
                          double x0,
                          index_t n,
                          double jitter,
                          std::mt19937& engine )
    {
        simplex_core_testing::BuilderOf< Model > builder{ model };
        std::uniform_real_distribution< double > shift{ -jitter, jitter };
        const auto spacing = 1. / n;
        const auto grid = [n]( index_t i, index_t j ) { return i + j * ( n + 1 ); };
        std::vector< Point< Model::dim > > points;
        for ( index_t j = 0; j <= n; j++ )
        {
            for ( index_t i = 0; i <= n; i++ )
            {
                const bool inner = i > 0 && i < n && j > 0 && j < n;
                const auto dx = inner && jitter > 0 ? shift( engine ) : 0.;
                const auto dy = inner && jitter > 0 ? shift( engine ) : 0.;
                points.push_back( simplex_core_testing::planar_point< Model >(
                  x0 + ( i + dx ) * spacing, ( j + dy ) * spacing ) );
            }
        }
        const std::array< index_t, 4 > corner_vertices{ grid( 0, 0 ),
            grid( n, 0 ), grid( n, n ), grid( 0, n ) };
        // Unique vertex of each grid vertex.
        std::vector< index_t > unique( points.size(), NO_ID );
        std::vector< uuid > corners;
        for ( index_t c = 0; c < 4; c++ )
        {
            const auto id = builder.add_corner();
            corners.push_back( id );
            builder.corner_mesh_builder( id )->create_point(
              points[corner_vertices[c]] );
            unique[corner_vertices[c]] = builder.create_unique_vertex();
            builder.set_unique_vertex(
              { model.corner( id ).component_id(), 0 },
              unique[corner_vertices[c]] );
        }
        const auto surface_id = builder.add_surface();
        const auto& surface = model.surface( surface_id );
        for ( index_t l = 0; l < 4; l++ )
        {
            const auto id = builder.add_line();
            const auto& line = model.line( id );
            auto mesh = builder.line_mesh_builder( id );
            for ( index_t k = 0; k <= n; k++ )
            {
                // Walks from corner l to corner l+1.
                const std::array< index_t, 4 > along{ grid( k, 0 ),
                    grid( n, k ), grid( n - k, n ), grid( 0, n - k ) };
                const auto v = along[l];
                mesh->create_point( points[v] );
                if ( unique[v] == NO_ID )
                {
                    unique[v] = builder.create_unique_vertex();
                }
                builder.set_unique_vertex( { line.component_id(), k }, unique[v] );
                if ( k > 0 )
                {
                    mesh->create_edge( k - 1, k );
                }
            }
            builder.add_corner_line_boundary_relationship(
              model.corner( corners[l] ), line );
            builder.add_corner_line_boundary_relationship(
              model.corner( corners[( l + 1 ) % 4] ), line );
            builder.add_line_surface_boundary_relationship( line, surface );
        }
        {
            auto mesh = builder.surface_mesh_builder( surface_id );
            for ( const auto& point : points )
            {
                mesh->create_point( point );
            }
            for ( index_t j = 0; j < n; j++ )
            {
                for ( index_t i = 0; i < n; i++ )
                {
                    mesh->create_polygon( std::vector< index_t >{
                      grid( i, j ), grid( i + 1, j ), grid( i + 1, j + 1 ) } );
                    mesh->create_polygon( std::vector< index_t >{
                      grid( i, j ), grid( i + 1, j + 1 ), grid( i, j + 1 ) } );
                }
            }
            mesh->compute_polygon_adjacencies();
        }
        for ( index_t v = 0; v < points.size(); v++ )
        {
            if ( unique[v] == NO_ID )
            {
                unique[v] = builder.create_unique_vertex();
            }
            builder.set_unique_vertex( { surface.component_id(), v }, unique[v] );
        }
    }

    /// `nb_squares` grid squares side by side, square k at x0 = 2k (see
    /// add_grid_square), jittered from the seed.
    template< typename Model >
    Model grid_squares( index_t n,
                        double jitter = 0,
                        unsigned seed = 0,
                        index_t nb_squares = 1 )
    {
        KernovaModelLibrary::initialize();
        Model model;
        std::mt19937 engine{ seed };
        for ( index_t k = 0; k < nb_squares; k++ )
        {
            add_grid_square( model, 2. * k, n, jitter, engine );
        }
        return model;
    }
} // namespace quarn::surface_remeshing_testing
