/*
 * Tests RemeshingData and the Splitter on BRep and Section through typed tests that share one set
 * of assertions. The square-based tests build a small model of two triangles, move it into a
 * RemeshingData together with an output model and a constant metric, then inspect the split
 * background, the output and the id mappings between them. Another test drives the Splitter
 * directly on hand-made triangles, and the last one covers the refusals. The expected numbers
 * follow from cutting triangles across their longest edge until no edge is longer than twice the
 * metric.
 */
#include <algorithm>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <limits>
#include <simplex/core/remeshing_data.h>
#include <simplex/core/simplex_core_library.h>
#include <simplex/core/splitter.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace remeshing_data_test
{
    namespace testing = quarn::simplex_core_testing;

    // The cast is to a reference, so a surface whose mesh is not a TriangulatedSurface throws
    // std::bad_cast instead of giving null. The result refers into the model, which must outlive
    // it.
    template< typename Model >
    const quarn::TriangulatedSurface< Model::dim >& triangles_of(
      const Model& model,
      const quarn::uuid& surface )
    {
        return dynamic_cast< const quarn::TriangulatedSurface< Model::dim >& >(
          model.surface( surface ).get_mesh() );
    }

    template< quarn::index_t D >
    double longest_edge( const quarn::TriangulatedSurface< D >& mesh,
                         quarn::index_t t )
    {
        double longest = 0;
        for ( quarn::local_index_t e = 0; e < 3; e++ )
        {
            // Edges are taken as 0-1, 1-2 and 2-0: for e = 2 the modulo turns vertex 3 back into
            // 0. The cast is there because the arithmetic may be done in int, which the braces
            // would refuse to narrow.
            longest = std::max( longest,
                                quarn::point_point_distance(
                                  mesh.point( mesh.polygon_vertex( { t, e } ) ),
                                  mesh.point( mesh.polygon_vertex(
                                    { t,
                                      static_cast< quarn::local_index_t >(
                                        ( e + 1 ) % 3 ) } ) ) ) );
        }
        return longest;
    }

    // Cutting a triangle at an edge midpoint leaves this sum unchanged, so comparing it with the
    // initial area reveals lost or overlapping triangles.
    template< typename Model >
    double surface_area( const Model& model, const quarn::uuid& surface )
    {
        const auto& mesh = triangles_of( model, surface );
        double area = 0;
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            area += quarn::triangle_area( mesh.triangle( t ) );
        }
        return area;
    }

    /// Every mesh of every component of the output is empty.
    template< typename Model >
    void expect_empty_meshes( const Model& output )
    {
        for ( const auto& corner : output.corners() )
        {
            EXPECT_EQ( corner.get_mesh().nb_vertices(), 0 );
        }
        for ( const auto& line : output.lines() )
        {
            EXPECT_EQ( line.get_mesh().nb_vertices(), 0 );
        }
        for ( const auto& surface : output.surfaces() )
        {
            EXPECT_EQ( surface.get_mesh().nb_vertices(), 0 );
        }
        // The branch is discarded at compile time for a 2D model, so blocks() is required of the
        // 3D kind alone.
        if constexpr ( Model::dim == 3 )
        {
            for ( const auto& block : output.blocks() )
            {
                EXPECT_EQ( block.get_mesh().nb_vertices(), 0 );
            }
        }
    }

    /// output_id then from_output_id gives back every background component.
    template< typename Model >
    void expect_round_trips( const quarn::RemeshingData< Model >& data )
    {
        // Counts the checked components, so that the final comparison proves the three loops
        // covered the background: 4 corners, 4 lines and 1 surface make 9 for the square. Blocks
        // are not visited.
        quarn::index_t nb = 0;
        const auto check = [&]( const auto& component )
        {
            const auto& id = component.component_id();
            const auto& out = data.output_id( id );
            // output_id gives a bare uuid, while from_output_id expects a typed id, so the
            // component type is put back before asking for the reverse.
            EXPECT_EQ(
              data.from_output_id( quarn::ComponentID{ id.type(), out } ),
              id.id() );
            nb++;
        };
        const auto& background = data.background();
        for ( const auto& c : background.corners() )
        {
            check( c );
        }
        for ( const auto& c : background.lines() )
        {
            check( c );
        }
        for ( const auto& c : background.surfaces() )
        {
            check( c );
        }
        EXPECT_EQ( nb,
                   background.nb_corners() + background.nb_lines() +
                     background.nb_surfaces() );
    }

} // namespace remeshing_data_test

template< typename Model >
class RemeshingDataTyped : public ::testing::Test
{
protected:
    // googletest calls this before every test, so initialize runs repeatedly in one process and
    // has to allow that.
    void SetUp() override { quarn::SimplexCoreLibrary::initialize(); }
};

using RemeshingDataModelKinds = ::testing::Types< quarn::BRep, quarn::Section >;
TYPED_TEST_SUITE( RemeshingDataTyped, RemeshingDataModelKinds );

// With metric 0.25 the limit is 0.5. The longest edges go through 2.83, 2, 1.41, 1, 0.71 and 0.5,
// which is five halvings, so the 2 initial triangles become 2 x 32 = 64, each of area 4 / 64 =
// 1/16.
TYPED_TEST( RemeshingDataTyped, WholeModelSplitsTheSquare )
{
    namespace t = remeshing_data_test;
    using Model = TypeParam;
    constexpr auto D = Model::dim;
    // The surface and line ids stored beside the model stay usable after the model has been moved,
    // which is how the background is addressed below.
    auto square = t::testing::square_model< Model >( 2 );
    const quarn::ConstantMetric< D > metric{ 0.25 };
    Model output;
    quarn::RemeshingData< Model > data{ std::move( square.model ),
                                        output,
                                        metric };
    const auto& background = data.background();
    const auto& mesh = t::triangles_of( background, square.surface );
    // The 41 vertices are a 5 by 5 grid at spacing 0.5, 25 points, plus the centres of its 16
    // cells. Each cell holds 4 triangles, again 64.
    EXPECT_EQ( mesh.nb_polygons(), 64 );
    EXPECT_EQ( mesh.nb_vertices(), 41 );
    double longest = 0;
    for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
    {
        EXPECT_DOUBLE_EQ( quarn::triangle_area( mesh.triangle( p ) ), 1. / 16 );
        longest = std::max( longest, t::longest_edge( mesh, p ) );
    }
    // An exact comparison works because halving coordinates such as 2, 1 and 0.5 loses nothing in
    // binary. The value is exactly twice the metric, a length that must stay uncut.
    EXPECT_EQ( longest, 0.5 );
    // Lines follow the cuts made in the surface along them: a side of 2 ends as 4 edges of 0.5, so
    // line and surface vertices still coincide.
    for ( const auto& id : square.lines )
    {
        const auto& line = background.line( id ).get_mesh();
        ASSERT_EQ( line.nb_edges(), 4 );
        for ( quarn::index_t e = 0; e < 4; e++ )
        {
            const auto& v = line.edge_vertices( e );
            EXPECT_EQ( quarn::point_point_distance( line.point( v[0] ),
                                                    line.point( v[1] ) ),
                       0.5 );
        }
    }
    t::testing::expect_sound_model( background, data.background_modifier() );
    // Without a filter the output receives the components and their relations but no geometry: the
    // counts match the input while the meshes are empty.
    EXPECT_EQ( output.nb_corners(), 4 );
    EXPECT_EQ( output.nb_lines(), 4 );
    EXPECT_EQ( output.nb_surfaces(), 1 );
    // Compares addresses: the data must work on the caller's object, not on a copy of it.
    EXPECT_EQ( &data.output(), &output );
    t::expect_empty_meshes( output );
    t::expect_round_trips( data );
    for ( const auto& line : output.lines() )
    {
        // Counting guards against an empty incidence range, for which the loop would check
        // nothing. Each side of the square borders the single surface.
        quarn::index_t nb_incidences = 0;
        for ( const auto& surface : output.incidences( line ) )
        {
            EXPECT_EQ( data.from_output_id( surface.component_id() ),
                       square.surface );
            nb_incidences++;
        }
        EXPECT_EQ( nb_incidences, 1 );
    }
    // An id outside the mapping must throw rather than give some default id. The cast to void
    // discards the result, so a nodiscard return type raises no warning.
    EXPECT_THROW( static_cast< void >( data.output_id( quarn::ComponentID{
                    quarn::ComponentType{ "Surface" }, quarn::uuid{} } ) ),
                  std::out_of_range );
    // Released, the background is refused; the output and the mappings stay.
    const auto surface_id = output.surfaces().begin()->component_id();
    data.release_background();
    EXPECT_THROW( static_cast< void >( data.background() ),
                  quarn::KernovaException );
    EXPECT_THROW( static_cast< void >( data.background_builder() ),
                  quarn::KernovaException );
    EXPECT_THROW( static_cast< void >( data.background_modifier() ),
                  quarn::KernovaException );
    EXPECT_EQ( data.from_output_id( surface_id ), square.surface );
    EXPECT_EQ( output.nb_surfaces(), 1 );
}

TYPED_TEST( RemeshingDataTyped, SplitCases )
{
    namespace t = remeshing_data_test;
    using Model = TypeParam;
    constexpr auto D = Model::dim;
    struct Row
    {
        std::string name;
        double side;
        // An edge is cut only when it is longer than twice this value.
        double metric;
        quarn::index_t nb_triangles;
    };
    // Legs of 2 and a diagonal of 2.83: metric 1 splits the diagonal, which
    // both triangles queued (the second record is stale); metric 1.5 leaves
    // the square as it is; metric 1.415 takes the diagonal as exactly twice.
    const std::vector< Row > rows{
        { "diagonal queued twice", 2, 1, 4 },
        { "already fine", 2, 1.5, 2 },
        { "longest edge exactly twice the metric", 1, std::sqrt( 2. ) / 2, 2 },
    };
    // In the last row the side is 1, so the diagonal is sqrt( 2 ) and twice the metric is that
    // same number. The comparison is strict, hence the 2 triangles stay.
    for ( const auto& row : rows )
    {
        auto square = t::testing::square_model< Model >( row.side );
        // Read before the move below, after which square.model is no longer the holder of the
        // mesh.
        const auto before =
          t::triangles_of( square.model, square.surface ).nb_vertices();
        const quarn::ConstantMetric< D > metric{ row.metric };
        Model output;
        quarn::RemeshingData< Model > data{ std::move( square.model ),
                                            output,
                                            metric };
        const auto& mesh = t::triangles_of( data.background(), square.surface );
        EXPECT_EQ( mesh.nb_polygons(), row.nb_triangles ) << row.name;
        // Cutting the diagonal turns 2 triangles into 4 but adds a single midpoint, shared by both
        // sides. Two new vertices would mean that each side had been cut on its own.
        EXPECT_EQ( mesh.nb_vertices(),
                   before + ( row.nb_triangles == 4 ? 1 : 0 ) )
          << row.name;
        t::testing::expect_sound_model( data.background(),
                                        data.background_modifier() );
    }
}

// Works on the Splitter without RemeshingData, so the model, builder and modifier are set up by
// hand. The model has one surface made of two separate triangles, with no line or corner.
TYPED_TEST( RemeshingDataTyped, MeasuresTrianglesAndSplitsThe345Triangle )
{
    namespace t = remeshing_data_test;
    using Model = TypeParam;
    constexpr auto D = Model::dim;
    using Splitter = quarn::internal::Splitter< Model >;
    // The 3-4-5 triangle: edge 0 of length 4, edge 1 of length 5.
    Model model;
    t::testing::BuilderOf< Model > builder{ model };
    builder.create_unique_vertices( 6 );
    const auto surface_id = builder.add_surface();
    {
        auto mesh = builder.surface_mesh_builder( surface_id );
        mesh->create_point( t::testing::planar_point< Model >( 0, 0 ) );
        mesh->create_point( t::testing::planar_point< Model >( 4, 0 ) );
        mesh->create_point( t::testing::planar_point< Model >( 0, 3 ) );
        mesh->create_polygon( std::vector< quarn::index_t >{ 0, 1, 2 } );
        // An equilateral triangle takes edge 0.
        mesh->create_point( t::testing::planar_point< Model >( 10, 0 ) );
        mesh->create_point( t::testing::planar_point< Model >( 12, 0 ) );
        mesh->create_point(
          t::testing::planar_point< Model >( 11, std::sqrt( 3. ) ) );
        mesh->create_polygon( std::vector< quarn::index_t >{ 3, 4, 5 } );
        // The triangles have no edge in common, so each ends up without neighbours and is cut
        // independently of the other.
        mesh->compute_polygon_adjacencies();
    }
    // Each mesh vertex gets a unique vertex of its own with the same number, so nothing ties the
    // two triangles together.
    for ( quarn::index_t v = 0; v < 6; v++ )
    {
        builder.set_unique_vertex(
          { model.surface( surface_id ).component_id(), v }, v );
    }
    const quarn::ConstantMetric< D > metric{ 1 };
    typename Splitter::Modifier modifier{ model, builder };
    const auto& mesh = t::triangles_of( model, surface_id );
    // Edge e starts at vertex e, so edge 1 runs from (4, 0) to (0, 3): its length is sqrt( 16 + 9
    // ) = 5 and its midpoint (2, 1.5).
    const typename Splitter::TriangleToSplit long_one{ surface_id, mesh, 0 };
    EXPECT_EQ( long_one.triangle, 0 );
    EXPECT_EQ( long_one.edge, 1 );
    EXPECT_EQ( long_one.length, 5 );
    EXPECT_EQ( long_one.midpoint, t::testing::planar_point< Model >( 2, 1.5 ) );
    const typename Splitter::TriangleToSplit equilateral{ surface_id, mesh, 1 };
    EXPECT_EQ( equilateral.edge, 0 );
    // Records compare by length, here 2 against 5, so a queue that serves the greatest record
    // first would start with the longest edge.
    EXPECT_TRUE( equilateral < long_one );
    {
        // With metric 1 the limit is 2: the 3-4-5 triangle has to be cut, while the equilateral
        // one, with sides of 2, sits at the limit.
        Splitter splitter{ model, modifier, metric };
        splitter.split();
    }
    // Looked up again after the split, so that the checks read the mesh the model holds now.
    const auto& split = t::triangles_of( model, surface_id );
    EXPECT_GT( split.nb_polygons(), 2 );
    for ( quarn::index_t p = 0; p < split.nb_polygons(); p++ )
    {
        EXPECT_LE( t::longest_edge( split, p ), 2. );
    }
    // The initial areas are 4 x 3 / 2 = 6 and, for the side of 2, sqrt( 3 ). The tolerance absorbs
    // the rounding of the square root and of the summed pieces.
    EXPECT_NEAR(
      t::surface_area( model, surface_id ), 6. + std::sqrt( 3. ), 1e-12 );
    t::testing::expect_sound_model( model, modifier );
}

// Lines are cut only along with the surface triangles beside them. Once the surface is removed, a
// side of 2 keeps its single edge, although the metric of 0.01 is far smaller.
TYPED_TEST( RemeshingDataTyped, ModelWithoutSurfaces )
{
    using Model = TypeParam;
    constexpr auto D = Model::dim;
    auto square = remeshing_data_test::testing::square_model< Model >( 2 );
    {
        // The builder works on square.model, so its scope ends before the model is moved away.
        remeshing_data_test::testing::BuilderOf< Model > builder{
            square.model
        };
        builder.remove_surface( square.model.surface( square.surface ) );
    }
    const quarn::ConstantMetric< D > metric{ 0.01 };
    Model output;
    quarn::RemeshingData< Model > data{ std::move( square.model ),
                                        output,
                                        metric };
    EXPECT_EQ( data.background().line( square.lines[0] ).get_mesh().nb_edges(),
               1 );
    EXPECT_EQ( output.nb_corners(), 4 );
    EXPECT_EQ( output.nb_lines(), 4 );
    EXPECT_EQ( output.nb_surfaces(), 0 );
    remeshing_data_test::expect_empty_meshes( output );
    remeshing_data_test::expect_round_trips( data );
}

// The filter lists, per component type, the components to remesh. A listed one gets an empty mesh
// in the output; the others are copied with the mesh they had before the split.
TYPED_TEST( RemeshingDataTyped, FilteredConstructor )
{
    namespace t = remeshing_data_test;
    using Model = TypeParam;
    constexpr auto D = Model::dim;
    using Filter = typename quarn::RemeshingData< Model >::ComponentFilter;
    const quarn::ConstantMetric< D > metric{ 0.25 };
    const auto make_filter = []( std::vector< quarn::uuid > surfaces,
                                 std::vector< quarn::uuid > lines )
    {
        Filter filter;
        filter[quarn::ComponentType{ "Surface" }] = std::move( surfaces );
        filter[quarn::ComponentType{ "Line" }] = std::move( lines );
        if constexpr ( Model::dim == 3 )
        {
            // In 3D this key is needed even with nothing to list: the last case below shows that
            // its absence throws.
            filter[quarn::ComponentType{ "Block" }] = {};
        }
        return filter;
    };
    {
        // Empty lists: a full copy, the background unchanged.
        auto square = t::testing::square_model< Model >( 2 );
        Model output;
        quarn::RemeshingData< Model > data{
            std::move( square.model ), output, metric, make_filter( {}, {} )
        };
        EXPECT_EQ(
          t::triangles_of( data.background(), square.surface ).nb_polygons(),
          2 );
        const auto& copied = t::triangles_of(
          output,
          data.output_id(
            data.background().surface( square.surface ).component_id() ) );
        EXPECT_EQ( copied.nb_polygons(), 2 );
        // The copy keeps the vertex numbering as well as the coordinates: vertex 2 is still the
        // corner at (2, 2).
        EXPECT_EQ( copied.point( 2 ),
                   t::testing::planar_point< Model >( 2, 2 ) );
        EXPECT_EQ( output.nb_unique_vertices(), 4 );
        t::expect_round_trips( data );
        t::testing::expect_sound_model( output, data.output_modifier() );
    }
    {
        // The surface and line 0 listed.
        auto square = t::testing::square_model< Model >( 2 );
        Model output;
        quarn::RemeshingData< Model > data{
            std::move( square.model ),
            output,
            metric,
            make_filter( { square.surface }, { square.lines[0] } )
        };
        const auto& background = data.background();
        EXPECT_EQ( t::triangles_of( background, square.surface ).nb_polygons(),
                   64 );
        t::testing::expect_sound_model( background,
                                        data.background_modifier() );
        // Goes from a position in square.lines to the output mesh, through the background id and
        // the mapping. The declared return type keeps the result a reference.
        const auto output_line = [&]( quarn::index_t l ) -> const auto&
        {
            return output
              .line( data.output_id(
                background.line( square.lines[l] ).component_id() ) )
              .get_mesh();
        };
        EXPECT_EQ( output
                     .surface( data.output_id(
                       background.surface( square.surface ).component_id() ) )
                     .get_mesh()
                     .nb_vertices(),
                   0 );
        EXPECT_EQ( output_line( 0 ).nb_vertices(), 0 );
        for ( quarn::index_t l = 1; l < 4; l++ )
        {
            EXPECT_EQ( background.line( square.lines[l] ).get_mesh().nb_edges(),
                       4 );
            EXPECT_EQ( output_line( l ).nb_edges(), 1 );
        }
        // The filter has no "Corner" key, and this is accepted: corners count as not listed and
        // are copied with their vertex.
        for ( const auto& corner : output.corners() )
        {
            EXPECT_EQ( corner.get_mesh().nb_vertices(), 1 );
        }
    }
    if constexpr ( Model::dim == 3 )
    {
        // No "Block" key: refused after the split.
        auto square = t::testing::square_model< Model >( 2 );
        auto filter = make_filter( { square.surface }, {} );
        filter.erase( quarn::ComponentType{ "Block" } );
        Model output;
        EXPECT_THROW( quarn::RemeshingData< Model >(
                        std::move( square.model ), output, metric, filter ),
                      std::out_of_range );
    }
}

TYPED_TEST( RemeshingDataTyped, Refusals )
{
    namespace t = remeshing_data_test;
    using Model = TypeParam;
    constexpr auto D = Model::dim;
    struct Row
    {
        double metric;
        std::string ending;
    };
    // The value 1e-7 is positive but refused as well, so the lower limit lies above zero. NaN
    // needs a row of its own because it fails every ordered comparison.
    const std::vector< Row > rows{
        { 0, "0" },
        { std::numeric_limits< double >::quiet_NaN(), "nan" },
        { 1e-7, "1e-07" },
    };
    const std::string prefix{
        "[Splitter::add_to_queue] Invalid metric value: "
    };
    for ( const auto& row : rows )
    {
        auto square = t::testing::square_model< Model >( 2 );
        const quarn::ConstantMetric< D > metric{ row.metric };
        Model output;
        // A try block, unlike EXPECT_THROW, gives access to the message, which must end with the
        // refused value. ADD_FAILURE reports a construction that went through.
        try
        {
            quarn::RemeshingData< Model > data{ std::move( square.model ),
                                                output,
                                                metric };
            ADD_FAILURE() << "metric " << row.metric << " accepted";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_EQ( std::string{ error.what() }, prefix + row.ending );
        }
    }
    const quarn::ConstantMetric< D > metric{ 0.25 };
    {
        auto square = t::testing::square_model< Model >( 2 );
        Model output;
        // One unique vertex, without a single component, is enough for the output to count as not
        // empty.
        t::testing::BuilderOf< Model >{ output }.create_unique_vertices( 1 );
        try
        {
            // The filter has no keys, and in 3D looking one up would throw std::out_of_range,
            // which the handler below does not catch. The check on the output therefore has to
            // come first.
            quarn::RemeshingData< Model > data{
                std::move( square.model ),
                output,
                metric,
                typename quarn::RemeshingData< Model >::ComponentFilter{}
            };
            ADD_FAILURE() << "output with a unique vertex accepted";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_EQ( std::string{ error.what() },
                       "[RemeshingData] The output model must be empty" );
        }
        // std::move is only a cast, so the caller still has its model when the constructor refuses
        // before taking it. The 2 triangles show that no split began.
        EXPECT_EQ( square.model.nb_surfaces(), 1 );
        EXPECT_EQ(
          square.model.surface( square.surface ).get_mesh().nb_polygons(), 2 );
    }
}
