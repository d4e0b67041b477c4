/*
 * Exercises the life of a SamplingData on a small cube model and on a model without blocks:
 * construction marks the elements, edits and tags follow, and release_model() gives the model
 * back. Edits go through modifier() and their result through the builder's update_information()
 * before soundness is checked. The tests also cover a refused model, which must stay usable by its
 * caller, and tagging from two threads, where only the tag counter is shared.
 */
#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_modifier.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <background/solid/background_solid.h>
#include <background/solid/testing/macro_info_check.h>
#include <common/metric/constant_metric.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/helpers/component_mesh_polygons.h>
#include <kernova/model/testing/model_fixtures.h>
#include <limits>
#include <simplex/core/sampling_data.h>
#include <simplex/core/simplex_core_library.h>
#include <simplex/testing/sampling_fixtures.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sampling_data_test
{
    // Spelled out here as well as in the library, so a changed attribute name makes these tests
    // fail.
    constexpr const char* ATTRIBUTE = "SamplingData attribute";

    unsigned int attribute_value( const quarn::AttributeManager& manager,
                                  quarn::index_t element )
    {
        return manager.find_attribute< unsigned int >( ATTRIBUTE )
          ->value( element );
    }

} // namespace sampling_data_test

// Holds what the tests share. The metric is a fixture member, so it outlives the sampling data
// that each test creates as a local.
class SamplingDataTest : public ::testing::Test
{
protected:
    // Runs before each test, so initialize() is called once per test within the same process.
    void SetUp() override { quarn::SimplexCoreLibrary::initialize(); }

    const quarn::ConstantMetric< 3 > metric_{ 0.5 };
};

// Checks the marks just after construction. Nothing has been split yet, so each element must still
// carry its own index.
TEST_F( SamplingDataTest, MarksElementsAndSurfaceFacets )
{
    namespace t = sampling_data_test;
    auto cube = quarn::fixtures::cube_brep();
    quarn::SamplingData< quarn::BRep > data{ cube.model, metric_ };
    const auto& model =
      static_cast< const quarn::internal::BackgroundBRep& >( data.model() );
    for ( const auto& surface : model.surfaces() )
    {
        const auto& mesh = surface.get_mesh();
        for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            EXPECT_EQ(
              t::attribute_value( mesh.polygon_attribute_manager(), p ), p );
        }
    }
    const auto& block = model.block( cube.block );
    const auto& solid = model.background_solid( block );
    for ( quarn::index_t p = 0; p < solid.nb_polyhedra(); p++ )
    {
        EXPECT_EQ(
          t::attribute_value( solid.polyhedron_attribute_manager(), p ), p );
    }
    // Every border facet carries {tag, its surface's ordinal}, and so do its
    // vertices; the tag is no component of the model.
    std::optional< quarn::uuid > tag;
    // k serves both as position in cube.surfaces and as the expected ordinal, so the fixture must
    // list its surfaces in model order.
    for ( quarn::index_t k = 0; k < cube.surfaces.size(); k++ )
    {
        const auto& surface = model.surface( cube.surfaces[k] );
        for ( quarn::index_t p = 0; p < surface.get_mesh().nb_polygons(); p++ )
        {
            const auto facets =
              quarn::component_mesh_polygons( model, surface, p )
                .block_facets.at( cube.block );
            // A face of the cube has the block on one side only, hence one facet per triangle. The
            // assertion also guards the facets[0] accesses below.
            ASSERT_EQ( facets.size(), 1 );
            const auto vertices = solid.polyhedron_facet_vertices( facets[0] );
            const auto facet =
              solid.facets().facet_from_vertices( vertices ).value();
            const auto& entries = solid.component_facets( facet );
            ASSERT_EQ( entries.size(), 1 );
            // The first facet fixes the tag and later ones are compared with it, so a second tag
            // anywhere on the border fails the test. The two model lookups are needed only once
            // for that reason.
            if ( !tag )
            {
                tag = entries[0].mesh_id;
                EXPECT_FALSE( model.has_surface( *tag ) );
                EXPECT_FALSE( model.has_block( *tag ) );
            }
            const quarn::MeshPolygon expected{ *tag, k };
            EXPECT_EQ( entries[0], expected );
            for ( const auto v : vertices )
            {
                // A vertex on an edge or corner of the cube touches several surfaces, so the
                // expected entry is searched for among its incident ones instead of being compared
                // with a single entry.
                const auto& incident = solid.incident_component_facets( v );
                EXPECT_NE(
                  std::find( incident.begin(), incident.end(), expected ),
                  incident.end() );
            }
        }
    }
    quarn::sampling_testing::expect_sound_sampling( data );
}

// Follows one sampling through its whole life: split an edge, split a tetrahedron, tag, clean,
// release. The order matters, since each stage works on the model left by the previous one.
TEST_F( SamplingDataTest, FindsDescendantsAndTagsVertices )
{
    namespace t = sampling_data_test;
    auto cube = quarn::fixtures::cube_brep();
    quarn::SamplingData< quarn::BRep > data{ cube.model, metric_ };
    const auto& model = data.model();
    const auto& bottom = model.surface( cube.surfaces[0] );
    const auto& top = model.surface( cube.surfaces[1] );
    const auto& block = model.block( cube.block );
    {
        // The diagonal of the bottom face: edge 2 of triangle 0, which
        // triangle 1 shares.
        const auto& mesh = bottom.get_mesh();
        // Edge 2 of a triangle joins its vertices 2 and 0; the mean of these two ends is the split
        // point.
        const auto ends = mesh.polygon_edge_vertices( { 0, 2 } );
        const auto info = data.modifier().split_edge(
          bottom,
          { 0, 2 },
          ( mesh.point( ends[0] ) + mesh.point( ends[1] ) ) / 2. );
        // The modifier changes the meshes, and the builder then receives the split information;
        // the soundness check comes only after both steps.
        data.builder().update_information( info );
    }
    quarn::sampling_testing::expect_sound_sampling( data );
    const auto children = data.updated_triangles( bottom, 0 );
    // Halving an edge cuts triangle 0 in two. Both halves must be active and inherit the value 0,
    // although their own indices differ from it.
    ASSERT_EQ( children.size(), 2 );
    for ( const auto child : children )
    {
        EXPECT_TRUE( data.modifier().is_triangle_active( bottom, child ) );
        EXPECT_EQ( t::attribute_value(
                     bottom.get_mesh().polygon_attribute_manager(), child ),
                   0 );
    }
    EXPECT_EQ( data.updated_triangles( bottom, 1 ).size(), 2 );
    // The top face does not touch the split diagonal, so its triangle 0 is still active and is its
    // own only descendant.
    EXPECT_EQ( data.updated_triangles( top, 0 ),
               std::vector< quarn::index_t >{ 0 } );

    quarn::index_t tetrahedron = 0;
    // The edge split may have deactivated the first tetrahedra, so index 0 cannot be assumed
    // active; the loop stops at the first active one.
    while ( !data.modifier().is_tetrahedron_active( block, tetrahedron ) )
    {
        tetrahedron++;
    }
    const auto& solid = block.get_mesh();
    // Sums the four corners; dividing by 4 below gives the barycentre, which lies strictly inside
    // a tetrahedron of non-zero volume.
    quarn::Point< 3 > centre{ { 0, 0, 0 } };
    for ( quarn::local_index_t v = 0; v < 4; v++ )
    {
        centre += solid.point( solid.polyhedron_vertex( { tetrahedron, v } ) );
    }
    const auto split =
      data.modifier().split_tetrahedron( block, tetrahedron, centre / 4. );
    data.builder().update_information( split );
    quarn::sampling_testing::expect_sound_sampling( data );
    const auto pieces = data.updated_tetrahedra( block, tetrahedron );
    // Joining an interior point to each of the four facets gives four tetrahedra.
    EXPECT_EQ( pieces.size(), 4 );
    for ( const auto piece : pieces )
    {
        EXPECT_TRUE( data.modifier().is_tetrahedron_active( block, piece ) );
    }

    // One unique vertex tagged twice: two entries, two counter values.
    const auto vertex = quarn::test::block_vertex( model, block, 0 );
    ASSERT_NE( vertex, quarn::NO_ID );
    const std::vector< quarn::index_t > unique{ 0 };
    data.tag_unique_vertices( unique );
    data.tag_unique_vertices( unique );
    const auto tags = quarn::sampling_testing::vertex_tags( data, block, vertex );
    ASSERT_EQ( tags.size(), 2 );
    EXPECT_NE( tags[0], tags[1] );
    // The valid index 1 comes before the missing one on purpose: if indices were checked one at a
    // time while tagging, vertex 1 would already have a tag when the exception is raised. The
    // count itself is the first index past the end.
    const std::vector< quarn::index_t > missing{ 1,
                                                 model.nb_unique_vertices() };
    try
    {
        data.tag_unique_vertices( missing );
        ADD_FAILURE() << "missing unique vertex tagged";
    }
    catch ( const quarn::KernovaException& error )
    {
        EXPECT_EQ( std::string{ error.what() },
                   "[SamplingData::tag_unique_vertices] Unique vertex " +
                     std::to_string( model.nb_unique_vertices() ) +
                     " does not exist" );
    }
    // Shows that the refused call tagged nothing, not even the valid vertex that preceded the
    // missing one.
    EXPECT_TRUE( quarn::sampling_testing::vertex_tags(
                   data, block, quarn::test::block_vertex( model, block, 1 ) )
                   .empty() );
    data.release_tagged_vertices();
    EXPECT_TRUE( quarn::sampling_testing::vertex_tags( data, block, vertex ).empty() );
    quarn::sampling_testing::expect_sound_sampling( data );

    // The splits above left inactive elements, and release_model() requires a clean model, so
    // cleaning must come first. The mappings are not needed here.
    static_cast< void >( data.clean_model() );
    // The references taken earlier from data.model() are not used after this call; the checks
    // below read the released model only.
    auto released = data.release_model();
    for ( const auto& surface : released.surfaces() )
    {
        EXPECT_FALSE(
          surface.get_mesh().polygon_attribute_manager().attribute_exists(
            t::ATTRIBUTE ) );
    }
    for ( const auto& each : released.blocks() )
    {
        // Compares with a freshly created default solid, which shows that the background mesh was
        // replaced by a plain tetrahedral one.
        EXPECT_EQ( each.get_mesh().impl_name(),
                   quarn::TetrahedralSolid< 3 >::create()->impl_name() );
        EXPECT_FALSE(
          each.get_mesh().polyhedron_attribute_manager().attribute_exists(
            t::ATTRIBUTE ) );
    }
    quarn::model_checks::expect_copies_at_one_point( released );
    // Each call must fail with the same message. A call that returns normally reaches ADD_FAILURE,
    // and an exception of another type escapes the handler and fails the test.
    for ( const auto& call :
          std::vector< std::function< void() > >{
            [&] { static_cast< void >( data.release_model() ); },
            [&] { static_cast< void >( data.builder() ); },
            [&] { static_cast< void >( data.modifier() ); } } )
    {
        try
        {
            call();
            ADD_FAILURE() << "released model reached";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_EQ( std::string{ error.what() },
                       "[SamplingData] Model already released" );
        }
    }
}

// Covers the case with surfaces only: marking and removing the attribute must not depend on a
// block being present.
TEST_F( SamplingDataTest, ModelWithoutBlocks )
{
    auto square = quarn::simplex_core_testing::square_model< quarn::BRep >( 2 );
    quarn::SamplingData< quarn::BRep > data{ square.model, metric_ };
    const auto& mesh = data.model().surface( square.surface ).get_mesh();
    // Reads polygon 1 instead of polygon 0, because a zero-filled attribute would also pass a
    // check for 0.
    EXPECT_EQ( sampling_data_test::attribute_value(
                 mesh.polygon_attribute_manager(), 1 ),
               1 );
    // No element was edited, so the model can be released without a clean_model() call.
    auto released = data.release_model();
    EXPECT_FALSE( released.surface( square.surface )
                    .get_mesh()
                    .polygon_attribute_manager()
                    .attribute_exists( sampling_data_test::ATTRIBUTE ) );
    EXPECT_EQ( released.nb_surfaces(), 1 );
}

// A refusal must come before the caller's model is moved from, so each case inspects the same cube
// after the failed construction.
TEST_F( SamplingDataTest, RefusalsLeaveTheModel )
{
    // One way of making a cube unacceptable. The message is a function of the spoiled cube, so
    // that a row can build text from the cube's contents; it is called only after the refusal.
    struct Row
    {
        std::string name;
        std::function< void( quarn::fixtures::CubeBRep& ) > spoil;
        std::function< std::string( const quarn::fixtures::CubeBRep& ) >
          message;
    };
    const std::vector< Row > rows{
        { "block not meshed",
          []( quarn::fixtures::CubeBRep& cube )
          {
              quarn::BRepBuilder builder{ cube.model };
              // The new block has no polyhedron, which is enough for the refusal even though the
              // cube's first block is fully meshed.
              builder.add_block();
          },
          []( const quarn::fixtures::CubeBRep& )
          {
              return std::string{
                  "[BackgroundBRep] At least one Block is not meshed"
              };
          } },
    };
    for ( const auto& row : rows )
    {
        // Each row starts from a new cube, so that one spoiled model cannot affect the next row.
        auto cube = quarn::fixtures::cube_brep();
        row.spoil( cube );
        try
        {
            quarn::SamplingData< quarn::BRep > data{ cube.model, metric_ };
            ADD_FAILURE() << row.name << " accepted";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_EQ( std::string{ error.what() }, row.message( cube ) )
              << row.name;
        }
        // The original content must be intact: 6 faces, the 6 tetrahedra of the first block and
        // the 8 corners. A model already moved from would not keep these counts.
        EXPECT_EQ( cube.model.nb_surfaces(), 6 ) << row.name;
        EXPECT_EQ( cube.model.block( cube.block ).get_mesh().nb_polyhedra(), 6 )
          << row.name;
        EXPECT_EQ( cube.model.nb_unique_vertices(), 8 ) << row.name;
    }
}

// Each sampling data has its own mutex, so the two threads do not exclude each other. Distinct
// values therefore depend on the process-wide counter alone.
TEST_F( SamplingDataTest, TagsFromTwoThreadsNeverShareValues )
{
    auto first_cube = quarn::fixtures::cube_brep();
    auto second_cube = quarn::fixtures::cube_brep();
    quarn::SamplingData< quarn::BRep > first{ first_cube.model, metric_ };
    quarn::SamplingData< quarn::BRep > second{ second_cube.model, metric_ };
    constexpr quarn::index_t NB_TAGS = 500;
    const auto tag = []( quarn::SamplingData< quarn::BRep >& data )
    {
        const std::vector< quarn::index_t > unique{ 0 };
        for ( quarn::index_t i = 0; i < NB_TAGS; i++ )
        {
            // Callers must hold the mutex while tagging, as tag_unique_vertices() takes no lock
            // itself.
            const std::lock_guard< std::mutex > lock{ data.mutex() };
            data.tag_unique_vertices( unique );
        }
    };
    // std::thread copies its arguments and SamplingData cannot be copied, hence std::ref. Both
    // objects outlive the joins below.
    std::thread one{ tag, std::ref( first ) };
    std::thread two{ tag, std::ref( second ) };
    one.join();
    two.join();
    // Both threads have been joined, so the tags can be read without locking. With 500 tags from
    // each model, 1000 values are gathered.
    std::vector< quarn::index_t > values;
    for ( const auto& [data, block_id] :
          { std::pair{ &first, first_cube.block },
            std::pair{ &second, second_cube.block } } )
    {
        const auto& block = data->model().block( block_id );
        const auto tags = quarn::sampling_testing::vertex_tags(
          *data, block, quarn::test::block_vertex( data->model(), block, 0 ) );
        EXPECT_EQ( tags.size(), NB_TAGS );
        values.insert( values.end(), tags.begin(), tags.end() );
    }
    // Sorting brings equal values next to each other, so adjacent_find reaches the end only when
    // all values differ.
    std::sort( values.begin(), values.end() );
    EXPECT_EQ( std::adjacent_find( values.begin(), values.end() ),
               values.end() );
}
