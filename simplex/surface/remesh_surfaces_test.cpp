/*
 * Tests remesh_surfaces from end to end, on sections and on BReps whose lines the LinesRemeshed
 * fixture has already remeshed. Results are judged in two ways: expect_remeshed_surface checks one
 * output surface against its background, while snapshot copies a whole model into plain lists, so
 * that two runs can be compared across thread counts, emptied backgrounds or drivers started by
 * hand. Each test initializes the library of its dimension before it makes a model. The snapshots
 * include unique vertex indices, so the order in which surfaces register their vertices is under
 * test as well.
 */
#include <simplex/surface/remesh_surfaces.h>

#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section_builder.h>
#include <kernova/model/testing/model_fixtures.h>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <random>
#include <simplex/surface/simplex_surface2d_library.h>
#include <simplex/surface/simplex_surface3d_library.h>
#include <simplex/surface/surface_remesher_3d.h>
#include <thread>
#include <vector>
#include <simplex/surface/testing/surface_remeshing_checks.h>
#include <simplex/surface/testing/surface_remeshing_fixtures.h>

namespace remesh_surfaces_test
{
    namespace srt = quarn::surface_remeshing_testing;

    /// Remeshes every surface of squares in the plane z = 0 (for a BRep)
    /// and checks them.
    template< typename Model >
    void remesh_whole_square( Model&& model, double target )
    {
        // Model&& is a forwarding reference, while LinesRemeshed needs a plain model type: callers
        // have to pass a temporary, which is consumed here.
        srt::LinesRemeshed< Model > remeshed{ std::move( model ), target };
        auto& data = *remeshed.data;
        quarn::remesh_surfaces( data );
        for ( const auto& surface : data.background().surfaces() )
        {
            srt::expect_remeshed_surface(
              data, surface, 1, quarn::Vector< 3 >{ { 0, 0, 1 } } );
        }
    }

    /// Squares jittered by 30% of their spacing remeshed at metrics drawn
    /// in [0.1, 0.3].
    template< typename Model >
    void remesh_jittered_squares( unsigned engine_seed )
    {
        // One engine draws the three metrics in turn, so a given engine_seed leads to the same
        // cases on each run; `seed` only jitters the grid.
        std::mt19937 engine{ engine_seed };
        std::uniform_real_distribution< double > target{ 0.1, 0.3 };
        for ( unsigned seed = 0; seed < 3; seed++ )
        {
            const auto metric = target( engine );
            // Puts the drawn metric into the failure message, since it appears nowhere in the
            // source.
            SCOPED_TRACE( "seed " + std::to_string( seed ) + ", metric "
                          + std::to_string( metric ) );
            remesh_whole_square(
              srt::grid_squares< Model >( 6, 0.3, seed ), metric );
        }
    }

    /// Per output surface in range order: its points, its polygons'
    /// vertices and its vertices' unique vertices.
    template< typename Model >
    struct RemeshedOutput
    {
        std::vector< std::vector< quarn::Point< Model::dim > > > points;
        // The polygons follow one another without separators, so two surfaces agree only when
        // polygon order and the first vertex of each polygon agree too.
        std::vector< std::vector< quarn::index_t > > polygons;
        std::vector< std::vector< quarn::index_t > > unique_vertices;
    };

    // Must stand before remesh_on_threads: its call depends on a template parameter, and the
    // lookup by argument type done at instantiation searches the namespace of the model, not this
    // one.
    template< typename Model >
    RemeshedOutput< Model > snapshot( const Model& output );

    template< typename Model >
    RemeshedOutput< Model > remesh_on_threads( Model&& model,
                                               double target,
                                               bool one_thread )
    {
        // The limit lasts as long as the object, so the optional spans the whole function and
        // covers the lines, the surfaces and the snapshot. Left empty, it sets no limit.
        std::optional< tbb::global_control > limit;
        if ( one_thread )
        {
            limit.emplace( tbb::global_control::max_allowed_parallelism, 1 );
        }
        srt::LinesRemeshed< Model > remeshed{ std::move( model ), target };
        quarn::remesh_surfaces( *remeshed.data );
        return snapshot( remeshed.data->output() );
    }

    template< typename Model >
    RemeshedOutput< Model > snapshot( const Model& output )
    {
        RemeshedOutput< Model > result;
        for ( const auto& surface : output.surfaces() )
        {
            const auto& mesh = surface.get_mesh();
            auto& points = result.points.emplace_back();
            auto& unique_vertices = result.unique_vertices.emplace_back();
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                points.push_back( mesh.point( v ) );
                unique_vertices.push_back(
                  output.unique_vertex( { surface.component_id(), v } ) );
            }
            auto& polygons = result.polygons.emplace_back();
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for ( const auto v : mesh.polygon_vertices( p ) )
                {
                    polygons.push_back( v );
                }
            }
        }
        return result;
    }

    template< typename Model >
    void expect_same_output( const RemeshedOutput< Model >& one,
                             const RemeshedOutput< Model >& all )
    {
        // An assertion, since the loop reads both outputs with the same index and must not start
        // on differing surface counts.
        ASSERT_EQ( one.points.size(), all.points.size() );
        for ( std::size_t s = 0; s < one.points.size(); s++ )
        {
            EXPECT_EQ( one.points[s], all.points[s] ) << "surface " << s;
            EXPECT_EQ( one.polygons[s], all.polygons[s] ) << "surface " << s;
            EXPECT_EQ( one.unique_vertices[s], all.unique_vertices[s] )
              << "surface " << s;
        }
    }

    /// The same output, bit for bit, on one pool thread and on all.
    template< typename Model, typename Make >
    void expect_same_on_any_threads( const Make& make, double target )
    {
        // The model is made anew for each run because remeshing consumes it.
        expect_same_output(
          remesh_on_threads< Model >( make(), target, true ),
          remesh_on_threads< Model >( make(), target, false ) );
    }

    /// The 6 x 6 grid square of grid_squares, with a path of two lines
    /// from above the square down to its inner grid vertex at (0.5, 0.5)
    /// and up again, bounding no surface: the path meets the square there
    /// only, through the unique vertex of that grid vertex. With
    /// `corner_there`, the two lines meet at a corner on that vertex; else
    /// one line passes through it.
    quarn::BRep square_touched_by_lines( bool corner_there )
    {
        auto model = srt::grid_squares< quarn::BRep >( 6 );
        quarn::BRepBuilder builder{ model };
        const auto& surface = *model.surfaces().begin();
        // Column 3 of row 3, on rows of 7 vertices: 3 + 21 = 24, which lies at (3/6, 3/6).
        const quarn::index_t touched{ 3 + 3 * 7 };
        const auto touched_unique =
          model.unique_vertex( { surface.component_id(), touched } );
        // The middle point is read from the mesh instead of written as (0.5, 0.5, 0), so that the
        // lines and the surface hold exactly the same coordinates.
        const std::vector< quarn::Point< 3 > > path{
            quarn::Point< 3 >{ { 0.5, 0.2, 0.3 } },
            surface.get_mesh().point( touched ),
            quarn::Point< 3 >{ { 0.8, 0.5, 0.3 } }
        };
        // Entry k belongs to path[k]. Only the middle one is shared with the square; the two ends
        // get unique vertices of their own.
        std::vector< quarn::index_t > unique{ builder.create_unique_vertex(),
            touched_unique, builder.create_unique_vertex() };
        std::vector< quarn::uuid > corners;
        for ( const quarn::index_t k : { 0, 1, 2 } )
        {
            // Without the middle corner, `corners` holds two entries, the far end being
            // corners[1], as the single add_line call below expects.
            if ( k == 1 && !corner_there )
            {
                continue;
            }
            const auto id = builder.add_corner();
            corners.push_back( id );
            builder.corner_mesh_builder( id )->create_point( path[k] );
            builder.set_unique_vertex(
              { model.corner( id ).component_id(), 0 }, unique[k] );
        }
        // Makes one line over path[from] to path[to], both included, bounded by the two corners.
        // The vertices of a line count from 0, hence k - from: the line from 1 to 2 has vertices 0
        // and 1, yet takes unique[1] and unique[2].
        const auto add_line = [&]( quarn::index_t from, quarn::index_t to,
                                   const quarn::uuid& first,
                                   const quarn::uuid& last ) {
            const auto id = builder.add_line();
            const auto& line = model.line( id );
            auto mesh = builder.line_mesh_builder( id );
            for ( auto k = from; k <= to; k++ )
            {
                mesh->create_point( path[k] );
                builder.set_unique_vertex(
                  { line.component_id(), k - from }, unique[k] );
                // An edge needs both its vertices in the mesh, so the first one is made with the
                // second point.
                if ( k > from )
                {
                    mesh->create_edge( k - from - 1, k - from );
                }
            }
            builder.add_corner_line_boundary_relationship(
              model.corner( first ), line );
            builder.add_corner_line_boundary_relationship(
              model.corner( last ), line );
        };
        if ( corner_there )
        {
            add_line( 0, 1, corners[0], corners[1] );
            add_line( 1, 2, corners[1], corners[2] );
        }
        else
        {
            add_line( 0, 2, corners[0], corners[1] );
        }
        return model;
    }
} // namespace remesh_surfaces_test

TEST( RemeshSurfaces, RemeshesASectionSquare )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface2dLibrary::initialize();
    t::srt::LinesRemeshed< quarn::Section > remeshed{
        quarn::fixtures::square_section().model, 0.25
    };
    auto& data = *remeshed.data;
    quarn::remesh_surfaces( data );
    const auto& background = *data.background().surfaces().begin();
    t::srt::expect_remeshed_surface( data, background, 1 );
    const auto& output =
      data.output().surface( data.output_id( background.component_id() ) );
    // Four edges of 0.25 on each line: 16 border vertices, registered first.
    EXPECT_EQ( t::srt::line_unique_vertex(
                 data.output(), output.get_mesh().point( 15 ) ) != quarn::NO_ID,
               true );
    // Vertex 16 is the first inner one, so no line has a vertex at its point.
    EXPECT_EQ( t::srt::line_unique_vertex(
                 data.output(), output.get_mesh().point( 16 ) ),
               quarn::NO_ID );
}

// An inner vertex 1e-7 from a line vertex: the front's preparation merges
// the two into a new vertex, and the output vertex of the locked one must
// still name it (the section's surfaces ended in std::out_of_range).
TEST( RemeshSurfaces, RemeshesASectionWithAnInnerVertexBesideALineVertex )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface2dLibrary::initialize();
    auto model = t::srt::grid_squares< quarn::Section >( 4 );
    {
        // Grid vertex (1, 1), joined to the line vertex at (0.25, 0).
        quarn::SectionBuilder builder{ model };
        // Vertex 6 is 1 + 1 * 5, as a row of this grid has 5 vertices. The block ends the builder,
        // which refers to the model, before the model is moved away.
        builder.surface_mesh_builder( model.surfaces().begin()->id() )
          ->set_point( 6, quarn::Point< 2 >{ { 0.25, 1e-7 } } );
    }
    t::srt::LinesRemeshed< quarn::Section > remeshed{ std::move( model ), 0.25 };
    auto& data = *remeshed.data;
    quarn::remesh_surfaces( data );
    t::srt::expect_remeshed_surface( data, *data.background().surfaces().begin(), 1 );
}

TEST( RemeshSurfaces, RemeshesJitteredSquares )
{
    quarn::SimplexSurface2dLibrary::initialize();
    remesh_surfaces_test::remesh_jittered_squares< quarn::Section >( 38 );
}

TEST( RemeshSurfaces, SameSectionOutputOnOneThreadAndOnAll )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface2dLibrary::initialize();
    // The jitter seed is fixed at 7, so both runs start from equal models and a difference can
    // come only from the threads.
    t::expect_same_on_any_threads< quarn::Section >(
      [] { return t::srt::grid_squares< quarn::Section >( 6, 0.3, 7, 4 ); },
      0.15 );
}

TEST( RemeshSurfaces, RemeshesTheCubeSurfaces )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface3dLibrary::initialize();
    t::srt::LinesRemeshed< quarn::BRep > remeshed{
        quarn::fixtures::cube_brep().model, 0.25
    };
    auto& data = *remeshed.data;
    // 8 corners and 3 inner points on each of the 12 lines.
    ASSERT_EQ( data.output().nb_unique_vertices(), 44 );
    // One normal per face, from its first background triangle and in surface order; the loop after
    // the remesh reads them in that same order through s.
    std::vector< quarn::Vector< 3 > > normals;
    for ( const auto& surface : data.background().surfaces() )
    {
        const auto& mesh = surface.get_mesh();
        const auto vertices = mesh.polygon_vertices( 0 );
        normals.push_back( *quarn::Triangle< 3 >{ mesh.point( vertices[0] ),
          mesh.point( vertices[1] ), mesh.point( vertices[2] ) }.normal() );
    }
    const auto background = t::snapshot( data.background() );
    quarn::remesh_surfaces( data );
    // The remesh cuts copies: the background meshes stay as they were.
    t::expect_same_output( background, t::snapshot( data.background() ) );
    quarn::index_t nb_inner{ 0 };
    quarn::index_t s{ 0 };
    for ( const auto& surface : data.background().surfaces() )
    {
        t::srt::expect_remeshed_surface( data, surface, 1, normals[s++] );
        const auto& mesh =
          data.output().surface( data.output_id( surface.component_id() ) )
            .get_mesh();
        // An assertion, since mesh.point( 16 ) needs a seventeenth vertex.
        ASSERT_GT( mesh.nb_vertices(), 16 );
        // 16 border vertices, registered first.
        EXPECT_NE( t::srt::line_unique_vertex( data.output(), mesh.point( 15 ) ),
                   quarn::NO_ID );
        EXPECT_EQ( t::srt::line_unique_vertex( data.output(), mesh.point( 16 ) ),
                   quarn::NO_ID );
        nb_inner += mesh.nb_vertices() - 16;
    }
    // The 16 border vertices of a face reuse the unique vertices of its lines and corners, so the
    // total grows by the inner vertices alone.
    EXPECT_EQ( data.output().nb_unique_vertices(), 44 + nb_inner );
}

TEST( RemeshSurfaces, RemeshesJitteredModelSquares )
{
    quarn::SimplexSurface3dLibrary::initialize();
    remesh_surfaces_test::remesh_jittered_squares< quarn::BRep >( 83 );
}

TEST( RemeshSurfaces, SameModelOutputOnOneThreadAndOnAll )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface3dLibrary::initialize();
    t::expect_same_on_any_threads< quarn::BRep >(
      [] { return quarn::fixtures::cube_brep().model; }, 0.25 );
}

// Each background surface emptied once its remesher has its copy: the
// output stays as it was.
TEST( RemeshSurfaces, FreesTheBackgroundSurfacesOnceCopied )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface3dLibrary::initialize();
    const auto cube = [] { return quarn::fixtures::cube_brep().model; };
    // The reference comes from a run that leaves its background in place.
    const auto kept = t::remesh_on_threads< quarn::BRep >( cube(), 0.25, false );
    t::srt::LinesRemeshed< quarn::BRep > remeshed{ cube(), 0.25 };
    auto& data = *remeshed.data;
    // Before free_surfaces_once_copied() is called, freeing a surface has to be refused, even on a
    // valid identifier.
    EXPECT_THROW(
      data.free_copied_surface( data.background().surfaces().begin()->id() ),
      quarn::KernovaException );
    data.free_surfaces_once_copied();
    quarn::remesh_surfaces( data );
    // The surfaces stay in the background model and only their meshes are emptied, so this loop
    // still visits each of them.
    for ( const auto& surface : data.background().surfaces() )
    {
        EXPECT_EQ( surface.get_mesh().nb_polygons(), 0 );
        EXPECT_EQ( surface.get_mesh().nb_vertices(), 0 );
    }
    t::expect_same_output( kept, t::snapshot( data.output() ) );
}

// Also the data race check: the pool stays at one thread, the drivers run
// from plain threads.
TEST( RemeshSurfaces, DriversOnPlainThreadsGiveThePooledOutput )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface3dLibrary::initialize();
    const auto cube = [] { return quarn::fixtures::cube_brep().model; };
    const auto pooled = t::remesh_on_threads< quarn::BRep >( cube(), 0.25, true );
    tbb::global_control one_thread{
        tbb::global_control::max_allowed_parallelism, 1
    };
    t::srt::LinesRemeshed< quarn::BRep > remeshed{ cube(), 0.25 };
    auto& data = *remeshed.data;
    std::vector< const quarn::Surface< 3 >* > surfaces;
    for ( const auto& surface : data.background().surfaces() )
    {
        surfaces.push_back( &surface );
    }
    // Given its full size before the threads start: each thread writes only its own element, so no
    // lock is needed and no growth can move the elements.
    std::vector< quarn::ComponentUniqueVertices > records( surfaces.size() );
    {
        std::vector< std::thread > threads;
        for ( std::size_t s = 0; s < surfaces.size(); s++ )
        {
            threads.emplace_back( [&data, &surfaces, &records, s] {
                quarn::internal::SurfaceRemesher3D driver{ data, *surfaces[s] };
                // remesh() hands back its vertex record instead of registering it, which leaves
                // the numbering of unique vertices to the loop after the join.
                records[s] = driver.remesh();
            } );
        }
        // Joined before the records are read, and before the vector goes away: destroying a thread
        // that is still joinable ends the program.
        for ( auto& thread : threads )
        {
            thread.join();
        }
    }
    // Registered by one thread in surface order. Registering inside the threads would number the
    // unique vertices by timing, and the comparison with the pooled output would fail.
    for ( const auto& record : records )
    {
        quarn::register_component_unique_vertices(
          data.output_builder(), record );
    }
    t::expect_same_output( pooled, t::snapshot( data.output() ) );
}

// A line or corner touching a surface inside, without bounding it or lying
// in it, shares its unique vertex: the remeshed surface keeps that vertex,
// else it would pass by the point on one side and could cross what touches
// it there.
TEST( RemeshSurfaces, KeepsTheVertexWhereALineOrCornerTouchesTheSurface )
{
    namespace t = remesh_surfaces_test;
    quarn::SimplexSurface3dLibrary::initialize();
    for ( const bool corner_there : { false, true } )
    {
        SCOPED_TRACE( corner_there ? "corner" : "line" );
        t::srt::LinesRemeshed< quarn::BRep > remeshed{
            t::square_touched_by_lines( corner_there ), 0.3
        };
        auto& data = *remeshed.data;
        quarn::remesh_surfaces( data );
        const quarn::Point< 3 > touched{ { 0.5, 0.5, 0 } };
        // Found in both cases: when a corner stands on the point, the two lines still have an end
        // vertex there.
        const auto touched_unique =
          t::srt::line_unique_vertex( data.output(), touched );
        ASSERT_NE( touched_unique, quarn::NO_ID );
        const auto& output = *data.output().surfaces().begin();
        const auto& mesh = output.get_mesh();
        quarn::index_t nb_at_touched{ 0 };
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            if ( data.output().unique_vertex( { output.component_id(), v } )
                 == touched_unique )
            {
                EXPECT_EQ( mesh.point( v ), touched );
                nb_at_touched++;
            }
        }
        // Exactly one: none means the vertex was lost, two would mean the surface holds the point
        // twice.
        EXPECT_EQ( nb_at_touched, 1 );
        // The unit square must still be covered once; a gap or an overlap would move the area away
        // from 1.
        EXPECT_NEAR( t::srt::surface_mesh_area< quarn::BRep >( mesh ), 1, 1e-9 );
    }
}
