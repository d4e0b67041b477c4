/*
 * Checks how the front is turned into a result when part of the background surface has not been
 * remeshed. Macro edges whose second triangle is NO_ID are open; they are chained into cycles, and
 * the unpainted background triangles inside become remaining regions. The fixtures are set up by
 * preparation, attributes and queue, in that order, but the front is never run. Instead the tests
 * paint triangles and close or add macro edges by hand to reach a chosen state. The last test
 * feeds the cycle search bare table entries, including ones it must refuse.
 */
#include <gtest/gtest.h>
#include <simplex/frontal/testing/frontal_fixtures.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    namespace frontal = quarn::frontal_testing;

    // As no step of the front is run, the output has the four locked corners and no triangle, and
    // both background triangles end up in a single region bounded by four macro edges.
    template< index_t D >
    void check_square_left_open()
    {
        // The unit square, corners locked, set up but not run.
        frontal::FrontalFixture< D > fixture{
            quarn::modifier_testing::make_grid< D >( 1, 1 ), 1, { 0, 1, 2, 3 }, false
        };
        auto& impl = fixture.impl();
        impl.prepare_background_surface();
        impl.initialize_attributes();
        impl.initialize_queue();
        auto result = impl.get_result();
        EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher, true ) );
        EXPECT_EQ( result.remeshed->nb_vertices(), 4 );
        EXPECT_EQ( result.remeshed->nb_polygons(), 0 );
        EXPECT_EQ( result.mapping.size(), 4 );
        ASSERT_EQ( result.remaining.size(), 1 );
        const auto& region = result.remaining.front();
        EXPECT_EQ( region.surface->nb_polygons(), 2 );
        EXPECT_EQ( region.surface->nb_vertices(), 4 );
        EXPECT_TRUE( region.added_triangles.empty() );
        // Sorted on a copy so that the check does not depend on the order of the region's
        // vertices. The original order still matters below, where it is matched entry by entry
        // with background_vertices.
        std::vector< index_t > remeshed = region.remeshed_vertices;
        std::sort( remeshed.begin(), remeshed.end() );
        EXPECT_EQ( remeshed, ( std::vector< index_t >{ 0, 1, 2, 3 } ) );
        ASSERT_EQ( region.cycle_vertices.size(), 4 );
        for ( const auto& along : region.cycle_vertices )
        {
            // Each side of the square is one surface edge, so the stretch along a macro edge holds
            // just its two ends.
            EXPECT_EQ( along.size(), 2 );
        }
        for ( index_t v = 0; v < 4; ++v )
        {
            // The two vertex lists of a region run in parallel: entry v names the same point in
            // the output and in the background, linked through the mapping.
            EXPECT_EQ( result.mapping[region.remeshed_vertices[v]].vertex,
                       region.background_vertices[v] );
        }
        // NO_ID - 1 marks a background triangle taken into a remaining region. It differs from
        // NO_ID and from the output triangle index held by painted ones.
        EXPECT_EQ( impl.triangle_info->value( 0 ), NO_ID - 1 );
        // The first call gave its contents away, so a second one is refused rather than returning
        // an empty result.
        EXPECT_EQ( frontal::error_message( [&] { impl.get_result(); } ),
                   "[Frontal::get_result] The result was taken already" );
    }

    TEST( FrontalResult, an_unrun_square_is_one_region )
    {
        check_square_left_open< 2 >();
        check_square_left_open< 3 >();
    }

    /// A 2 x 1 grid (vertices 0, 1, 2 at the bottom, 3, 4, 5 at the top;
    /// triangles 0 and 1 in the left square), every vertex locked, with
    /// its six border macro edges.
    frontal::FrontalFixture< 3 > result_test_strip()
    {
        frontal::FrontalFixture< 3 > fixture{
            quarn::modifier_testing::make_grid< 3 >( 2, 1 ), 1,
            { 0, 1, 2, 3, 4, 5 }, false
        };
        auto& impl = fixture.impl();
        impl.prepare_background_surface();
        impl.initialize_attributes();
        impl.initialize_queue();
        return fixture;
    }

    /// Closes the border macro edges leaving the given vertices.
    void result_test_close( frontal::FrontalFixture< 3 >& fixture,
                            const std::vector< index_t >& starts,
                            index_t output )
    {
        auto& impl = fixture.impl();
        for ( index_t m = 0; m < impl.nb_macro_edges(); ++m )
        {
            if ( std::find( starts.begin(), starts.end(),
                            impl.macro_edge_ends[m].first ) != starts.end() )
            {
                // Setting the second triangle is all it takes to close a macro edge. A border
                // macro edge is identified by its start, since one leaves each of the strip's six
                // border vertices.
                impl.macro_edge_triangles[m].second = output;
            }
        }
    }

    TEST( FrontalResult, regions_beside_painted_and_closed_sides )
    {
        {
            // Every macro edge closed: no region.
            auto fixture = result_test_strip();
            // No output triangle 0 exists here; the value closes the edges simply by not being
            // NO_ID.
            result_test_close( fixture, { 0, 1, 2, 3, 4, 5 }, 0 );
            EXPECT_TRUE( fixture.impl().macro_edges_cycles().empty() );
            EXPECT_TRUE( fixture.impl().get_result().remaining.empty() );
        }
        {
            // The open cycle around everything, all of it painted.
            auto fixture = result_test_strip();
            fixture.paint( { 0, 1, 2, 3 }, 0 );
            // The cycle search reads the macro edges alone, so the open outline is still found.
            // The region is dropped later, because painting left no triangle to put in it.
            EXPECT_EQ( fixture.impl().macro_edges_cycles().size(), 1 );
            EXPECT_TRUE( fixture.impl().get_result().remaining.empty() );
        }
        {
            // The left square painted, the middle edge laid on the right
            // square's side: the left square is copied around 1 and 4.
            auto fixture = result_test_strip();
            auto& impl = fixture.impl();
            const auto output = fixture.remesher->remeshed_builder().create_triangle(
              { impl.vertex_info->value( 0 ), impl.vertex_info->value( 1 ),
                impl.vertex_info->value( 4 ) } );
            fixture.paint( { 0, 1 }, output );
            // The edges leaving 0, 4 and 3 are 0 to 1, 4 to 3 and 3 to 0, the three outer sides of
            // the left square. Those leaving 1, 2 and 5 stay open around the right one.
            result_test_close( fixture, { 0, 4, 3 }, output );
            // Running from 4 to 1 follows the direction of the right square's own side and
            // completes the open chain 1, 2, 5, 4, 1. From 1 to 4 it would not link up.
            const auto middle = impl.add_queue_element(
              4, 1, output, quarn::frontal_testing::BORDER_TYPE< 3 >::internal );
            impl.add_macro_edge_info(
              fixture.surface->polygon_edge_from_vertices( 4, 1 ).value(),
              middle );
            const auto cycles = impl.macro_edges_cycles();
            ASSERT_EQ( cycles.size(), 1 );
            EXPECT_EQ( cycles.front().size(), 4 );
            auto result = impl.get_result();
            EXPECT_TRUE( frontal::check_front_invariants( *fixture.remesher, true ) );
            ASSERT_EQ( result.remaining.size(), 1 );
            const auto& region = result.remaining.front();
            // Two triangles come from the right square and two are copies of the painted left
            // ones. The copies take the region's indices 2 and 3, after its own triangles, and are
            // listed in added_triangles.
            EXPECT_EQ( region.surface->nb_polygons(), 4 );
            ASSERT_EQ( region.added_triangles.size(), 2 );
            EXPECT_EQ( region.added_triangles, ( std::vector< index_t >{ 2, 3 } ) );
            // Copying a painted triangle into the region does not change its mark in the
            // background; only the unpainted triangle 2 receives the region mark.
            EXPECT_EQ( impl.triangle_info->value( 0 ), output );
            EXPECT_EQ( impl.triangle_info->value( 2 ), NO_ID - 1 );
        }
    }

    /// A chain of open macro edges given by their ends, straight in the
    /// table.
    void result_test_chain( frontal::FrontalFixture< 2 >& fixture,
                            const std::vector< std::pair< index_t, index_t > >& ends )
    {
        auto& impl = fixture.impl();
        for ( const auto& end : ends )
        {
            // The two tables are indexed together, so both must grow for each entry. No background
            // edge or queue element is created, which is enough for a search that reads only these
            // tables.
            impl.macro_edge_ends.push_back( end );
            impl.macro_edge_triangles.emplace_back( NO_ID, NO_ID );
        }
    }

    TEST( FrontalResult, cycles_of_open_macro_edges )
    {
        {
            // A figure eight through vertex 1: the inner loop comes first.
            frontal::FrontalFixture< 2 > fixture{
                quarn::modifier_testing::make_grid< 2 >( 2, 2 )
            };
            // Macro edges 1 and 4 both start at vertex 1. The walk from 0 comes back to 1 after 2
            // and 3, which cuts off macro edges 1, 2, 3 as a loop of their own before 0 and 4
            // close the outer one. The cycles hold macro edge indices, not vertices.
            result_test_chain(
              fixture, { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 1 }, { 1, 0 } } );
            const auto cycles = fixture.impl().macro_edges_cycles();
            ASSERT_EQ( cycles.size(), 2 );
            EXPECT_EQ( cycles[0], ( std::vector< index_t >{ 1, 2, 3 } ) );
            EXPECT_EQ( cycles[1], ( std::vector< index_t >{ 0, 4 } ) );
        }
        // Brackets the guard on the length of a walk: a loop of 999 macro edges is accepted and
        // one of 1000 is refused. The 40 x 30 grid has 41 x 31 = 1271 vertices, enough for either.
        for ( const index_t length : { 999, 1000 } )
        {
            frontal::FrontalFixture< 2 > fixture{
                quarn::modifier_testing::make_grid< 2 >( 40, 30 )
            };
            std::vector< std::pair< index_t, index_t > > loop;
            for ( index_t v = 0; v < length; ++v )
            {
                // The remainder sends the last vertex back to 0 and closes the loop. Successive
                // indices need not be neighbours in the grid.
                loop.emplace_back( v, ( v + 1 ) % length );
            }
            result_test_chain( fixture, loop );
            const auto error = frontal::error_message(
              [&]
              {
                  const auto cycles = fixture.impl().macro_edges_cycles();
                  EXPECT_EQ( cycles.size(), 1 );
              } );
            EXPECT_EQ( error, length == 999 ? ""
                                            : "[Frontal::macro_edges_cycles] "
                                              "Safety count exceeded" );
        }
        {
            // An open macro edge ending where none starts.
            frontal::FrontalFixture< 2 > fixture{
                quarn::modifier_testing::make_grid< 2 >( 2, 2 )
            };
            // Nothing starts at vertex 2, so the lookup of the next macro edge fails there.
            result_test_chain( fixture, { { 0, 1 }, { 1, 2 } } );
            EXPECT_THROW(
              {
                  try
                  {
                      fixture.impl().macro_edges_cycles();
                  }
                  catch ( const std::out_of_range& error )
                  {
                      // The text is that of Abseil's hash map, so this check ties the test to the
                      // container used for the lookup. The rethrow lets the outer macro see the
                      // exception type as well.
                      EXPECT_EQ( std::string{ error.what() },
                                 "absl::container_internal::raw_hash_map<>::at" );
                      throw;
                  }
              },
              std::out_of_range );
        }
    }
} // namespace
