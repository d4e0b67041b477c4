/*
 * Exercises the meshing of BRep blocks, either to a metric or constrained by their surfaces, on
 * cubes, pyramids, nested boxes and sheared boxes. A case builds a model whose surfaces already
 * hold triangles, meshes its blocks, then compares the result with facts known beforehand, such as
 * the volume, the border facets and the unique vertices of the surfaces. Refused input is judged
 * by mesh sizes taken before and after the call, and threading by comparing full snapshots. Each
 * test initializes the library before its first meshing call.
 */
#include <simplex/solid/mesh_blocks.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <optional>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/testing/model_conformity.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <random>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/model/components/corner.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/testing/model_fixtures.h>
#include <simplex/solid/simplex_solid_library.h>
#include <simplex/testing/block_relaxation_models.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::Point;
    using MeshBlocksKey = std::array< index_t, 3 >;

    // Sorting gives a triangle the same key whatever its first vertex or orientation: { 7, 2, 5 }
    // and { 5, 7, 2 } both become { 2, 5, 7 }. This lets a tetrahedron facet be compared with a
    // surface triangle.
    MeshBlocksKey mesh_blocks_key( MeshBlocksKey key )
    {
        std::sort( key.begin(), key.end() );
        return key;
    }

    /// Checks one new block mesh: positive tetrahedra, the volume, and its
    /// border facets equal (by unique vertex) to its boundary triangles.
    void mesh_blocks_check_block( const quarn::BRep& model,
                                  const quarn::Block< 3 >& block,
                                  double volume )
    {
        SCOPED_TRACE( block.id().string() );
        // A cast to a reference throws std::bad_cast if the block mesh isn't tetrahedral, which
        // fails the test here.
        const auto& solid =
          dynamic_cast< const quarn::TetrahedralSolid< 3 >& >( block.get_mesh() );
        // A fatal assertion leaves this helper only; the calling test goes on with its next
        // statement.
        ASSERT_GT( solid.nb_polyhedra(), 0 );
        const auto unique = [&]( index_t v )
        { return model.unique_vertex( { block.component_id(), v } ); };
        double total{ 0 };
        absl::flat_hash_set< MeshBlocksKey > border;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            std::array< Point< 3 >, 4 > points;
            for ( quarn::local_index_t v = 0; v < 4; v++ )
            {
                const auto vertex = solid.polyhedron_vertex( { t, v } );
                // A vertex without a unique vertex would put NO_ID in the facet keys below, and
                // different facets could then share a key.
                EXPECT_NE( unique( vertex ), quarn::NO_ID );
                points[v] = solid.point( vertex );
            }
            // Six times the volume, positive when the vertices are in the expected orientation.
            // The tetrahedron on the three unit axes has 1 here and adds 1 / 6 to the total. An
            // inverted one would be subtracted, so the sign is tested for each tetrahedron and not
            // only through the sum.
            const auto six = quarn::fixtures::six_signed_volume( points );
            EXPECT_GT( six, 0 ) << "tetrahedron " << t;
            total += six / 6;
            for ( quarn::local_index_t f = 0; f < 4; f++ )
            {
                if ( solid.is_polyhedron_facet_on_border( { t, f } ) )
                {
                    const auto v = solid.polyhedron_facet_vertices( { t, f } );
                    border.insert( mesh_blocks_key(
                      { unique( v[0] ), unique( v[1] ), unique( v[2] ) } ) );
                }
            }
        }
        // The tolerance is relative: a volume of 64 may be off by 6.4e-8.
        EXPECT_NEAR( total, volume, 1e-9 * volume );
        // Only boundary surfaces are read, not internal ones. Equality of the two sets works both
        // ways: a surface triangle with no matching border facet fails, and so does a border facet
        // that lies on no surface, such as a hole inside the block.
        absl::flat_hash_set< MeshBlocksKey > boundary;
        for ( const auto& surface : model.boundaries( block ) )
        {
            const auto& mesh = surface.get_mesh();
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                MeshBlocksKey key{};
                // Reads three vertices per polygon, so the surfaces must be made of triangles.
                for ( quarn::local_index_t k = 0; k < 3; k++ )
                {
                    key[k] = model.unique_vertex(
                      { surface.component_id(),
                        mesh.polygon_vertex( { p, k } ) } );
                }
                boundary.insert( mesh_blocks_key( key ) );
            }
        }
        EXPECT_EQ( border, boundary );
    }

    /// The unique vertex of every surface vertex, per surface.
    std::vector< std::vector< index_t > > mesh_blocks_surface_unique_vertices(
      const quarn::BRep& model )
    {
        // Indexed by surface order, then by mesh vertex. Comparing the result from before and
        // after meshing shows both a surface vertex added or removed and one tied to another
        // unique vertex.
        std::vector< std::vector< index_t > > all;
        for ( const auto& surface : model.surfaces() )
        {
            auto& vertices = all.emplace_back();
            for ( index_t v = 0; v < surface.get_mesh().nb_vertices(); v++ )
            {
                vertices.push_back(
                  model.unique_vertex( { surface.component_id(), v } ) );
            }
        }
        return all;
    }

    /// Block mesh sizes and the number of unique vertices.
    std::vector< index_t > mesh_blocks_state( const quarn::BRep& model )
    {
        // A model with 8 unique vertices and one block not meshed yet gives { 8, 0, 0 }. These are
        // sizes only, so a point moved in place would not show.
        std::vector< index_t > state{ model.nb_unique_vertices() };
        for ( const auto& block : model.blocks() )
        {
            state.push_back( block.get_mesh().nb_vertices() );
            state.push_back( block.get_mesh().nb_polyhedra() );
        }
        return state;
    }

    // Runs one of the two functions on the cube [0, 4]^3, whose volume is the 64 used below, and
    // applies the same checks to both results.
    void mesh_blocks_check_cube( bool constrained )
    {
        auto model = quarn::block_relaxation_testing::cube_brep( 4, 0 );
        quarn::SimplexSolidLibrary::initialize();
        quarn::BRepBuilder builder{ model };
        const auto surfaces = mesh_blocks_surface_unique_vertices( model );
        const auto nb_before = model.nb_unique_vertices();
        {
            // The capture lives in its own scope so that it ends before the mesh checks. It needs
            // the debug level to see the message counted below.
            quarn::detail::LoggerCapture capture{ quarn::Logger::LEVEL::debug };
            if ( constrained )
            {
                quarn::constrained_mesh_blocks( model, builder );
            }
            else
            {
                quarn::mesh_blocks(
                  model, builder, quarn::ConstantMetric< 3 >{ 1 } );
            }
            const auto& block = *model.blocks().begin();
            // The message naming the block is expected once from the constrained path and not at
            // all from the sampled one, which shows that the intended path was taken.
            EXPECT_EQ( capture.count( "block.component_id() = Block " +
                                      block.id().string() ),
                       constrained ? 1 : 0 );
        }
        const auto& block = *model.blocks().begin();
        mesh_blocks_check_block( model, block, 64 );
        // Meshing a block must respect its surfaces as they are: the same vertices, tied to the
        // same unique vertices.
        EXPECT_EQ( mesh_blocks_surface_unique_vertices( model ), surfaces );
        // Sampled (or refinement) points inside got new unique vertices.
        EXPECT_GT( model.nb_unique_vertices(), nb_before );
        quarn::BRepGeometricModifier modifier{ model, builder };
        quarn::model_checks::expect_conformal( model, modifier );
    }

    // Metric 1 equals the side of the squares on the faces, so the interior is sampled at about
    // the spacing of the border.
    TEST( MeshBlocks, MeshesCubeToMetric )
    {
        mesh_blocks_check_cube( false );
    }

    // No metric is passed here, so the surfaces alone drive the size of the tetrahedra.
    TEST( MeshBlocks, MeshesCubeConstrained )
    {
        mesh_blocks_check_cube( true );
    }

    // Two separate cases: two blocks that have a surface in common, then one block crossed by an
    // internal line.
    TEST( MeshBlocks, SharesSurfaceBetweenBlocksAndKeepsInternalLine )
    {
        auto pyramids = quarn::fixtures::two_pyramids_brep();
        // A reference into the fixture, so the builder and pyramids.block() below work on the same
        // model.
        auto& model = pyramids.model;
        quarn::SimplexSolidLibrary::initialize();
        quarn::BRepBuilder builder{ model };
        quarn::mesh_blocks( model, builder, quarn::ConstantMetric< 3 >{ 0.4 } );
        for ( index_t b = 0; b < 2; b++ )
        {
            const auto& block = pyramids.block( b );
            // 1 / 3 is the volume of a pyramid with base area 1 and height 1.
            mesh_blocks_check_block( model, block, 1. / 3. );
            for ( index_t u = 0; u < 4; u++ )
            {
                // Each block has its own mesh, so a shared corner is stored once per block and
                // linked by its unique vertex. One mesh vertex per block means that it was neither
                // lost nor duplicated.
                EXPECT_EQ(
                  model.component_mesh_vertices( u, block.id() ).size(), 1 )
                  << "block " << b << " unique vertex " << u;
            }
        }

        // An internal line from a bottom face vertex to the centre.
        auto cube = quarn::block_relaxation_testing::cube_brep( 2, 0 );
        quarn::BRepBuilder cube_builder{ cube };
        const auto& cube_block = *cube.blocks().begin();
        // In the cube [0, 2]^3 these are the unique vertices at ( 1, 1, 0 ), the middle of the
        // bottom face, and ( 1, 1, 1 ), the centre.
        const std::array< index_t, 2 > ends{
            quarn::test::cube_vertex( 2, 1, 1, 0 ),
            quarn::test::cube_vertex( 2, 1, 1, 1 )
        };
        const auto& line = cube.line( cube_builder.add_line() );
        {
            auto mesh = cube_builder.line_mesh_builder( line.id() );
            mesh->create_point( Point< 3 >{ { 1, 1, 0 } } );
            mesh->create_point( Point< 3 >{ { 1, 1, 1 } } );
            mesh->create_edge( 0, 1 );
        }
        for ( index_t v = 0; v < 2; v++ )
        {
            // Ties the line to the vertices of the cube. The lookup by unique vertex after meshing
            // depends on it, since nothing else links the end points of the line to vertices of
            // the block mesh.
            cube_builder.set_unique_vertex( { line.component_id(), v },
                                            ends[v] );
        }
        // Internal and not boundary: the line lies inside the block and doesn't limit its volume,
        // but its edge must appear in the mesh.
        cube_builder.add_line_block_internal_relationship( line, cube_block );
        // The line edge has length 1, twice the metric. It is still expected as one edge, not cut
        // to the requested size.
        quarn::mesh_blocks(
          cube, cube_builder, quarn::ConstantMetric< 3 >{ 0.5 } );
        mesh_blocks_check_block( cube, cube_block, 8 );
        const auto& solid = cube_block.get_mesh();
        // Translates each end from a unique vertex to its index in the block mesh. The size checks
        // must come before a[0] and b[0] are read, as an empty result has no first element.
        const auto a = cube.component_mesh_vertices( ends[0], cube_block.id() );
        const auto b = cube.component_mesh_vertices( ends[1], cube_block.id() );
        ASSERT_EQ( a.size(), 1 );
        ASSERT_EQ( b.size(), 1 );
        bool found{ false };
        // Any two vertices of a tetrahedron are joined by an edge, so a single tetrahedron holding
        // both ends proves that the line is an edge of the mesh.
        for ( index_t t = 0; t < solid.nb_polyhedra() && !found; t++ )
        {
            const auto vertices = solid.polyhedron_vertices( t );
            found =
              std::find( vertices.begin(), vertices.end(), a[0] ) !=
                vertices.end() &&
              std::find( vertices.begin(), vertices.end(), b[0] ) != vertices.end();
        }
        EXPECT_TRUE( found );
    }

    /// Adds the 6 faces of the box [lo, hi]^3 as surfaces of two triangles
    /// on 8 new unique vertices; returns their uuids.
    std::vector< quarn::uuid > mesh_blocks_add_box_surfaces(
      quarn::BRep& model, quarn::BRepBuilder& builder, double lo, double hi )
    {
        // Each call takes new unique vertices, so two boxes are never connected to each other,
        // even where they touch.
        const auto first = builder.create_unique_vertices( 8 );
        // The bits of k choose lo or hi for x, y and z in turn. Corner 5 is binary 101 and gives (
        // hi, lo, hi ).
        const auto point = [lo, hi]( index_t k )
        {
            return Point< 3 >{ { ( k & 1 ) ? hi : lo, ( k & 2 ) ? hi : lo,
                                 ( k & 4 ) ? hi : lo } };
        };
        std::vector< quarn::uuid > surfaces;
        for ( const auto& face : quarn::fixtures::CubeBRep::SURFACE_CORNERS )
        {
            const auto& id = builder.add_surface();
            surfaces.push_back( id );
            auto mesh = builder.surface_mesh_builder( id );
            for ( const auto corner : face )
            {
                mesh->create_point( point( corner ) );
            }
            // Splits the face along the diagonal from local vertex 0 to 2. Both triangles list
            // their vertices in the same turning direction.
            mesh->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
            mesh->create_polygon( std::vector< index_t >{ 0, 2, 3 } );
            // Must follow the creation of both triangles: the adjacency across the diagonal can
            // only be found once they exist.
            mesh->compute_polygon_adjacencies();
            for ( index_t v = 0; v < 4; v++ )
            {
                // Local vertex v of the face lies at corner face[v] of the box. The 6 faces have
                // 24 mesh vertices but map to 8 unique ones, and this closes the box along its
                // edges and corners.
                builder.set_unique_vertex(
                  { model.surface( id ).component_id(), v }, first + face[v] );
            }
        }
        return surfaces;
    }

    // Adds a block bounded by the given surfaces and leaves its mesh for mesh_blocks to fill. The
    // reference points into the model, which must outlive it.
    const quarn::Block< 3 >& mesh_blocks_add_block(
      quarn::BRep& model,
      quarn::BRepBuilder& builder,
      const std::vector< quarn::uuid >& surfaces )
    {
        const auto& block = model.block( builder.add_block() );
        for ( const auto& id : surfaces )
        {
            builder.add_surface_block_boundary_relationship(
              model.surface( id ), block );
        }
        return block;
    }

    // The inner box bounds both blocks, as the hole of one and the outside of the other. The
    // meshes must meet on it without overlap or gap.
    TEST( MeshBlocks, MeshesBlockAroundAnotherBlock )
    {
        quarn::SimplexSolidLibrary::initialize();
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        auto outer = mesh_blocks_add_box_surfaces( model, builder, 0, 1 );
        const auto inner = mesh_blocks_add_box_surfaces( model, builder, 0.3, 0.7 );
        // The shell gets 12 boundary surfaces, the core only the last 6. The inner list must stay
        // unchanged, as it is used again for the core.
        outer.insert( outer.end(), inner.begin(), inner.end() );
        const auto& shell = mesh_blocks_add_block( model, builder, outer );
        const auto& core = mesh_blocks_add_block( model, builder, inner );
        quarn::mesh_blocks( model, builder, quarn::ConstantMetric< 3 >{ 0.25 } );
        // The inner box has side 0.7 - 0.3 = 0.4 and volume 0.4^3 = 0.064, so 0.936 is left for
        // the shell.
        mesh_blocks_check_block( model, shell, 1 - 0.064 );
        mesh_blocks_check_block( model, core, 0.064 );
    }

    // The same two boxes as in the previous test, but the inner one is internal to a single block
    // and cuts off a region of it. This must raise an error that names the block and must leave
    // the model as it was.
    TEST( MeshBlocks, RefusesRegionEnclosedByInternalSurfaces )
    {
        quarn::SimplexSolidLibrary::initialize();
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        const auto outer = mesh_blocks_add_box_surfaces( model, builder, 0, 1 );
        const auto inner = mesh_blocks_add_box_surfaces( model, builder, 0.3, 0.7 );
        const auto& block = mesh_blocks_add_block( model, builder, outer );
        for ( const auto& id : inner )
        {
            builder.add_surface_block_internal_relationship(
              model.surface( id ), block );
        }
        const auto before = mesh_blocks_state( model );
        try
        {
            quarn::constrained_mesh_blocks( model, builder );
            // Reached only if nothing was thrown, which is itself a failure.
            ADD_FAILURE();
        }
        catch ( const quarn::KernovaException& error )
        {
            // Looks for part of the message only, up to the block id, so the rest of the wording
            // is free to change.
            EXPECT_NE( std::string{ error.what() }.find(
                         "[mesh_blocks] The new mesh of Block " +
                         block.id().string() ),
                       std::string::npos )
              << error.what();
        }
        // The error is about a mesh already generated, so this checks that it was rejected before
        // anything was written to the model.
        EXPECT_EQ( mesh_blocks_state( model ), before );
    }

    // Three boxes apart from each other, at 0, 2 and 4 along each axis, of which only the middle
    // one can't be meshed. The valid blocks on both sides must not keep a new mesh when the call
    // fails.
    TEST( MeshBlocks, LeavesModelUnchangedOnFailure )
    {
        quarn::SimplexSolidLibrary::initialize();
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        for ( const double lo : { 0., 2., 4. } )
        {
            auto surfaces = mesh_blocks_add_box_surfaces( model, builder, lo,
                                                          lo + 1 );
            if ( lo == 2. )
            {
                // Drops one face from the boundary of the middle block, so its surfaces no longer
                // enclose a volume. The surface itself stays in the model.
                surfaces.pop_back();
            }
            mesh_blocks_add_block( model, builder, surfaces );
        }
        const auto before = mesh_blocks_state( model );
        try
        {
            quarn::mesh_blocks(
              model, builder, quarn::ConstantMetric< 3 >{ 0.5 } );
            ADD_FAILURE();
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_STREQ( error.what(), "[TetgenMesher::assign_result] "
                                        "Generated mesh is empty" );
        }
        EXPECT_EQ( mesh_blocks_state( model ), before );

        // An id that matches no block of the model must be refused.
        std::vector< quarn::uuid > unknown{ quarn::uuid{} };
        EXPECT_THROW( quarn::mesh_blocks( model, builder,
                                          quarn::ConstantMetric< 3 >{ 0.5 },
                                          unknown ),
                      quarn::KernovaException );
        const auto first = model.blocks().begin()->id();
        // Naming the same block twice is an error and not a request to mesh it once.
        const std::vector< quarn::uuid > twice{ first, first };
        EXPECT_THROW( quarn::mesh_blocks( model, builder,
                                          quarn::ConstantMetric< 3 >{ 0.5 },
                                          twice ),
                      quarn::KernovaException );
        // An empty list selects no block, while leaving the argument out, as in the failing call
        // above, selects them all.
        quarn::mesh_blocks(
          model, builder, quarn::ConstantMetric< 3 >{ 0.5 }, {} );
        EXPECT_EQ( mesh_blocks_state( model ), before );
        // The open middle box is no obstacle when it isn't in the list. This also shows that the
        // model and its builder still work after the failed calls.
        quarn::mesh_blocks( model, builder, quarn::ConstantMetric< 3 >{ 0.5 },
                            std::vector< quarn::uuid >{ first } );
        mesh_blocks_check_block( model, model.block( first ), 1 );
    }

    /// Every block mesh: points and tetrahedra, bit for bit.
    std::vector< double > mesh_blocks_snapshot( const quarn::BRep& model )
    {
        // A block with 4 vertices and 1 tetrahedron adds 4 * 4 + 4 = 20 values: three coordinates
        // and a unique vertex for each point, then the vertex indices. Order counts, so two equal
        // meshes with another numbering give different snapshots.
        std::vector< double > values;
        for ( const auto& block : model.blocks() )
        {
            const auto& solid = block.get_mesh();
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                for ( quarn::local_index_t c = 0; c < 3; c++ )
                {
                    values.push_back( solid.point( v ).value( c ) );
                }
                values.push_back( model.unique_vertex(
                  { block.component_id(), v } ) );
            }
            for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                for ( const auto v : solid.polyhedron_vertices( t ) )
                {
                    values.push_back( v );
                }
            }
        }
        return values;
    }

    // The numbering of points, tetrahedra and unique vertices must not depend on which block
    // finishes first.
    TEST( MeshBlocks, GivesSameModelOnOneThreadAndAll )
    {
        quarn::SimplexSolidLibrary::initialize();
        const auto run = []( bool one_thread )
        {
            auto pyramids = quarn::fixtures::two_pyramids_brep();
            quarn::BRepBuilder builder{ pyramids.model };
            // Destroyed when the lambda returns, so the limit of the first run doesn't reach the
            // second.
            std::optional< tbb::global_control > limit;
            if ( one_thread )
            {
                limit.emplace( tbb::global_control::max_allowed_parallelism, 1 );
            }
            quarn::mesh_blocks(
              pyramids.model, builder, quarn::ConstantMetric< 3 >{ 0.2 } );
            return mesh_blocks_snapshot( pyramids.model );
        };
        const auto one = run( true );
        // Two empty snapshots would be equal and would prove nothing.
        EXPECT_FALSE( one.empty() );
        EXPECT_EQ( one, run( false ) );
    }

    // Four threads each mesh their own model at the same time. Any state they shared inside the
    // mesher could make a result differ from the one computed alone.
    TEST( MeshBlocks, MeshesModelsFromSeveralThreadsAtOnce )
    {
        quarn::SimplexSolidLibrary::initialize();
        const auto mesh = []
        {
            auto pyramids = quarn::fixtures::two_pyramids_brep();
            quarn::BRepBuilder builder{ pyramids.model };
            quarn::mesh_blocks(
              pyramids.model, builder, quarn::ConstantMetric< 3 >{ 0.15 } );
            return mesh_blocks_snapshot( pyramids.model );
        };
        // Computed before the other threads start and before the limit is set, as the reference
        // for all of them.
        const auto expected = mesh();
        // Holds for the whole process until the end of the test, so it also applies to the threads
        // started below.
        const tbb::global_control one_thread{
            tbb::global_control::max_allowed_parallelism, 1
        };
        // Sized before the threads start: each one writes to its own element by reference, and
        // growing the vector later would break these references.
        std::vector< std::vector< double > > results( 4 );
        std::vector< std::thread > threads;
        for ( auto& result : results )
        {
            threads.emplace_back( [&result, &mesh] { result = mesh(); } );
        }
        for ( auto& thread : threads )
        {
            // The results may be read only after all threads have been joined.
            thread.join();
        }
        for ( const auto& result : results )
        {
            EXPECT_EQ( result, expected );
        }
    }

    /// Moves every component mesh point of the model through p -> A p + b.
    void mesh_blocks_transform( quarn::BRep& model,
                                quarn::BRepBuilder& builder,
                                const std::array< std::array< double, 3 >, 3 >& a,
                                const std::array< double, 3 >& b )
    {
        const auto map = [&]( const Point< 3 >& p )
        {
            Point< 3 > q;
            for ( quarn::local_index_t r = 0; r < 3; r++ )
            {
                // Row r of A times p, plus b[r]. With the row ( 2, 0, 1 ), b[r] = 1 and p = ( 3,
                // 5, 4 ), the value is 1 + 6 + 0 + 4 = 11.
                q.set_value( r, b[r] + a[r][0] * p.value( 0 ) +
                                  a[r][1] * p.value( 1 ) +
                                  a[r][2] * p.value( 2 ) );
            }
            return q;
        };
        // Generic over the mesh type, as corners, lines, surfaces and blocks have different mesh
        // and builder classes. Only positions change; unique vertices and connectivity stay.
        const auto move = [&]( const auto& mesh, auto mesh_builder )
        {
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                mesh_builder->set_point( v, map( mesh.point( v ) ) );
            }
        };
        // Each component stores its own copy of its points. All four kinds must go through the
        // same map, or vertices with one unique vertex would end up at different places.
        for ( const auto& corner : model.corners() )
        {
            move( corner.get_mesh(), builder.corner_mesh_builder( corner.id() ) );
        }
        for ( const auto& line : model.lines() )
        {
            move( line.get_mesh(), builder.line_mesh_builder( line.id() ) );
        }
        for ( const auto& surface : model.surfaces() )
        {
            move( surface.get_mesh(),
                  builder.surface_mesh_builder( surface.id() ) );
        }
        for ( const auto& block : model.blocks() )
        {
            move( block.get_mesh(), builder.block_mesh_builder( block.id() ) );
        }
    }

    // Meshes four random parallelepipeds, with random grid, shape and metric, and applies the
    // checks of the plain cube.
    TEST( MeshBlocks, MeshesRandomBoxes )
    {
        quarn::SimplexSolidLibrary::initialize();
        // The fixed seed repeats the same engine sequence on every run, so a failing iteration can
        // be reproduced.
        std::mt19937 random{ 20261215 };
        std::uniform_int_distribution< index_t > subdivisions{ 1, 3 };
        // With a diagonal of at least 0.6 and two other entries per row of at most 0.3 in size,
        // the diagonal is never smaller than their sum. The determinant then can't be negative, so
        // the map doesn't turn the box inside out.
        std::uniform_real_distribution< double > scale{ 0.6, 1.6 };
        std::uniform_real_distribution< double > shear{ -0.3, 0.3 };
        std::uniform_real_distribution< double > metric_value{ 0.15, 0.5 };
        for ( index_t iteration = 0; iteration < 4; iteration++ )
        {
            const auto n = subdivisions( random );
            std::array< std::array< double, 3 >, 3 > a{};
            for ( quarn::local_index_t r = 0; r < 3; r++ )
            {
                for ( quarn::local_index_t c = 0; c < 3; c++ )
                {
                    // The cube has side n, so dividing by n makes the size of the box independent
                    // of the grid. For n = 3 and a scale of 1.2 the entry is 0.4, and the side of
                    // 3 becomes 1.2 long on that axis.
                    a[r][c] = ( r == c ? scale( random ) : shear( random ) ) / n;
                }
            }
            const auto determinant =
              a[0][0] * ( a[1][1] * a[2][2] - a[1][2] * a[2][1] ) -
              a[0][1] * ( a[1][0] * a[2][2] - a[1][2] * a[2][0] ) +
              a[0][2] * ( a[1][0] * a[2][1] - a[1][1] * a[2][0] );
            const auto h = metric_value( random );
            SCOPED_TRACE( "iteration " + std::to_string( iteration ) + ", n " +
                          std::to_string( n ) + ", h " + std::to_string( h ) );
            auto model = quarn::block_relaxation_testing::cube_brep( n, 0 );
            quarn::BRepBuilder builder{ model };
            // The two shears in the braces are drawn from left to right, as brace initialization
            // guarantees, so the translation is the same for a given state of the engine.
            mesh_blocks_transform( model, builder, a,
                                   { shear( random ), shear( random ), 1 } );
            const auto surfaces = mesh_blocks_surface_unique_vertices( model );
            quarn::mesh_blocks( model, builder, quarn::ConstantMetric< 3 >{ h } );
            // A linear map multiplies volumes by its determinant. With n = 2 and 0.5 on the
            // diagonal alone, 0.125 * 8 = 1.
            mesh_blocks_check_block( model, *model.blocks().begin(),
                                     std::abs( determinant ) * n * n * n );
            EXPECT_EQ( mesh_blocks_surface_unique_vertices( model ), surfaces );
            quarn::BRepGeometricModifier modifier{ model, builder };
            quarn::model_checks::expect_conformal( model, modifier );
        }
    }
} // namespace
