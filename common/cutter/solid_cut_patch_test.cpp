/*
 * These tests exercise cutting a solid along a triangular patch bounded by a closed front of solid
 * edges. The first checks the front bookkeeping of the patcher on its own; the others build a
 * small solid, turn a loop of vertices into front edges, cut, and check the returned or thrown
 * record. Shared helpers take a snapshot before the cut, then compare origins, patch area and
 * soundness against it. The order matters: edges and facets are enabled, the snapshot is taken,
 * and only then is the solid cut.
 */
#include <absl/container/flat_hash_set.h>
#include <cmath>
#include <common/cutter/solid_cut_patch.h>
#include <common/cutter/testing/cut_checks.h>
#include <common/cutter/testing/cut_solids.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <limits>
#include <random>

namespace
{
    using quarn::CutPatchException;
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PatchFrontEdge;
    using quarn::Point;
    using quarn::POSITION;
    using quarn::SolidCutInfo;
    using quarn::SolidPatch;
    using quarn::SolidPatcher;
    using quarn::Triangle;
    using quarn::cutter_testing::CutSolid;

    // The lookup is by vertex pair, so the order of the two vertices does not matter to the
    // callers: (3, 2) and (2, 3) name one edge. A pair that is no edge throws from value() and
    // fails the test there.
    index_t edge_of( const CutSolid& cut, index_t v0, index_t v1 )
    {
        return cut.solid.edges().edge_from_vertices( { v0, v1 } ).value();
    }

    /// The front edges running along the loop of vertices.
    std::vector< PatchFrontEdge > loop_front(
      const CutSolid& cut,
      const std::vector< index_t >& loop )
    {
        // The first vertex is repeated at the end so that the closing side is part of the chain:
        // 1, 2, 3 becomes 1, 2, 3, 1, which has three edges rather than two. The loop must hold at
        // least one vertex, because front() is read without a check.
        auto closed = loop;
        closed.push_back( loop.front() );
        return quarn::cutter_testing::front_of_chains( cut, { closed } );
    }

    // Follows the patcher through one hand-made advance, so a failure here points at the front
    // bookkeeping rather than at the choice of the next vertex or at the splits.
    TEST( SolidPatcher, operations )
    {
        CutSolid cut{ quarn::test::make_two_tetrahedra() };
        const auto& solid = cut.solid;
        solid.enable_edges();
        const auto e12 = edge_of( cut, 1, 2 );
        const auto& e12_vertices = solid.edges().edge_vertices( e12 );

        const SolidPatch vertex{ 3 };
        EXPECT_TRUE( vertex.is_vertex() );
        EXPECT_FALSE( vertex.is_edge() || vertex.is_edge_vertex() );
        // A patch position built from a bare vertex refers to no edge, so it has no index among an
        // edge's two ends and reports NO_ID. The same vertex reached through an edge reports 0 or
        // 1, as the next check shows.
        EXPECT_EQ( vertex.get_vertex_index(), NO_ID );
        const SolidPatch second{ solid, e12, POSITION::vertex1 };
        EXPECT_EQ( second.vertex, e12_vertices[1] );
        EXPECT_EQ( second.get_vertex_index(), 1 );
        const SolidPatch inside{ solid, e12, POSITION::inside };
        EXPECT_FALSE( inside.is_vertex() );
        EXPECT_TRUE( inside.is_edge() );
        // The inside of an edge is a different place from either of its ends, even though both
        // positions refer to the same edge. Two positions inside one edge do count as the same.
        EXPECT_FALSE( inside.are_same_paths( SolidPatch{ e12_vertices[1] } ) );
        EXPECT_TRUE( inside.are_same_paths(
          SolidPatch{ solid, e12, POSITION::inside } ) );
        // Vertex 2 is described once through edge (2, 3) and once through edge (1, 2). Which end
        // it is depends on the order in which the edge stores its vertices, so that is looked up
        // rather than assumed. The two descriptions must compare equal, as they name one vertex.
        const auto e23 = edge_of( cut, 2, 3 );
        const SolidPatch on_e23{
            solid, e23,
            solid.edges().edge_vertices( e23 )[0] == 2 ? POSITION::vertex0
                                                       : POSITION::vertex1
        };
        const SolidPatch on_e12{
            solid, e12,
            e12_vertices[0] == 2 ? POSITION::vertex0 : POSITION::vertex1
        };
        EXPECT_TRUE( on_e12.are_same_paths( on_e23 ) );
        // An edge has ends 0 and 1, so index 2 is the first one out of range.
        EXPECT_THROW( SolidPatch::get_vertex_position( 2 ), std::out_of_range );

        SolidPatcher patcher;
        EXPECT_TRUE( patcher.patch().vertex_attribute_manager().attribute_exists(
          "patch" ) );
        // A front edge given in both orientations: the first is closed, the
        // second not registered.
        const auto ab = patcher.initialize_front_edge( { e12, true },
                                                       e12_vertices );
        const auto ba = patcher.initialize_front_edge( { e12, false },
                                                       e12_vertices );
        // Both calls yield the same two patch vertices, in swapped order. The patch therefore
        // holds one vertex per solid vertex, whatever the orientation of the front edge that
        // introduced it.
        EXPECT_EQ( ab[0], ba[1] );
        EXPECT_EQ( ab[1], ba[0] );
        EXPECT_TRUE( patcher.skip( ab ) );
        EXPECT_FALSE( patcher.front_edge( ba ) );
        // Asking whether an unregistered edge is to be skipped throws instead of answering false,
        // so code that is unsure of an edge has to ask front_edge first.
        EXPECT_THROW( (void) patcher.skip( ba ), std::bad_optional_access );

        // Two front edges sharing a vertex share its patch vertex.
        SolidPatcher front;
        const auto e31 = edge_of( cut, 3, 1 );
        const auto& e31_vertices = solid.edges().edge_vertices( e31 );
        // The flag is true when the edge already stores 1 first, so this front edge runs from 1 to
        // 2 under either storage order. The next one is turned the same way to run from 3 to 1,
        // which makes its end meet the start of this one.
        const auto first = front.initialize_front_edge(
          { e12, e12_vertices[0] == 1 }, e12_vertices );
        const auto next = front.initialize_front_edge(
          { e31, e31_vertices[0] == 3 }, e31_vertices );
        EXPECT_EQ( first[0], next[1] );
        // Edges (1, 2) and (3, 1) name four ends but three distinct vertices, as vertex 1 is
        // shared.
        EXPECT_EQ( front.patch().nb_vertices(), 3 );
        EXPECT_EQ( front.solid_patch( first[0] ).vertex, 1 );
        EXPECT_EQ( front.patch_vertex_id( 1 ), first[0] );
        EXPECT_TRUE( front.is_vertex_in_patch( 2 ) );
        EXPECT_FALSE( front.is_vertex_in_patch( 0 ) );

        // Advancing (1, 2) to the patch vertex of 3.
        const auto d = front.find_or_create_patch_vertex_from_vertex( 3 );
        // Vertex 3 already entered the patch as the start of the second front edge, so it is found
        // and not created. Looking it up as a vertex or as a patch position gives the same id.
        EXPECT_EQ( d, next[0] );
        EXPECT_EQ( front.find_or_create_patch_vertex( solid, SolidPatch{ 3 } ),
                   d );
        // The advance replaces the front edge (1, 2) by the two other sides of the triangle 1, 3,
        // 2, closes the old edge and adds one polygon to the patch.
        front.move_front_forward( first[0], first[1], 3, d, solid );
        EXPECT_TRUE( front.skip( first ) );
        // The side from 1 to 3 runs against the front edge from 3 to 1 that is already there. The
        // two may cancel, so the test accepts either a registered side or a closed opposite edge.
        ASSERT_TRUE( front.front_edge( std::array{ first[0], d } ) ||
                     front.skip( next ) );
        const auto d_b = front.front_edge( std::array{ d, first[1] } );
        ASSERT_TRUE( d_b );
        // The side from 3 to 2 meets no other front edge, so it stays open and has to carry the
        // solid edge it lies on for the next advance.
        EXPECT_EQ( d_b->edge, edge_of( cut, 3, 2 ) );
        EXPECT_FALSE( front.skip( std::array{ d, first[1] } ) );
        ASSERT_EQ( front.patch().nb_polygons(), 1 );
        EXPECT_EQ( front.patch().polygon_vertex( { 0, 0 } ), first[0] );
        EXPECT_EQ( front.patch().polygon_vertex( { 0, 1 } ), d );
        EXPECT_EQ( front.patch().polygon_vertex( { 0, 2 } ), first[1] );
        // The facet is found under either orientation, so the lookup does not depend on the order
        // of the three patch vertices.
        EXPECT_TRUE( front.is_facet_in_patch( { first[0], first[1], d } ) );
        EXPECT_TRUE( front.is_facet_in_patch( { first[1], first[0], d } ) );
        // A position inside edge (2, 3) gets a patch vertex of its own, distinct from those of 2
        // and 3, so a facet using it has not been made yet.
        const auto inside_vertex =
          front.find_or_create_patch_vertex_from_edge( solid, e23 );
        EXPECT_TRUE( front.solid_patch( inside_vertex ).is_edge() );
        EXPECT_FALSE(
          front.is_facet_in_patch( { first[0], first[1], inside_vertex } ) );
    }

    /// A triangle of the plane z around the octahedron's equator.
    std::array< Point< 3 >, 3 > around_equator( double z )
    {
        // Seen along z this is a right triangle with its long side on x + y = 2. The equator
        // square |x| + |y| <= 1 fits inside it, touching the sides x = -1 and y = -1 at one corner
        // each.
        return { Point< 3 >{ { 3, -1, z } }, Point< 3 >{ { -1, 3, z } },
                 Point< 3 >{ { -1, -1, z } } };
    }

    // Holds the sizes and the volume of a solid at the moment of construction. It has to be built
    // after edges and facets are enabled, since it counts them, and before the cut it is compared
    // with.
    struct Before
    {
        explicit Before( const CutSolid& cut )
          : nb_tetrahedra( cut.solid.nb_polyhedra() ),
            nb_facets( cut.solid.facets().nb_facets() ),
            nb_edges( cut.solid.edges().nb_edges() ),
            volume( quarn::test::active_volume( *cut.modifier ) )
        {
        }

        // Each count is also the first index that did not exist yet: with 13 edges before the cut,
        // an old edge is one of 0 to 12.
        index_t nb_tetrahedra;
        index_t nb_facets;
        index_t nb_edges;
        double volume;
    };

    using quarn::cutter_testing::check_sound;

    /// Old elements of the mappings existed before the cut.
    void check_origins( const SolidCutInfo& info, const Before& before )
    {
        // NO_ID is accepted as an origin because an element made inside a former facet or
        // tetrahedron has no old element of its own kind.
        const auto check = []( const auto& mappings, index_t nb )
        {
            for ( const auto& mapping : mappings )
            {
                for ( const auto old : mapping.old_elements )
                {
                    EXPECT_TRUE( old == NO_ID || old < nb ) << old;
                }
            }
        };
        check( info.facets, before.nb_facets );
        check( info.patch_facets, before.nb_facets );
        check( info.edges, before.nb_edges );
        // Tetrahedra get no such exception: each new one fills part of an existing one, so its
        // origin must be a real index from before the cut.
        for ( const auto& mapping : info.tetrahedra )
        {
            EXPECT_LT( mapping.old_element, before.nb_tetrahedra );
        }
    }

    /// The patch facets are active, lie on the triangle's plane and cover
    /// `area`.
    void check_patch( const CutSolid& cut,
                      const SolidCutInfo& info,
                      const Triangle< 3 >& triangle,
                      double area )
    {
        // The triangle must have a normal here, otherwise value() throws before anything is
        // compared.
        const auto plane = triangle.plane().value();
        // Summing the facet areas tests the covering as a whole: a hole makes the total too small
        // and an overlap makes it too large. It complements the plane distance below, which looks
        // at each vertex alone.
        double total{ 0 };
        for ( const auto& mapping : info.patch_facets )
        {
            const auto facet = mapping.new_element;
            EXPECT_TRUE( cut.modifier->is_facet_active( facet ) );
            const auto& vertices = cut.solid.facets().facet_vertices( facet );
            for ( const auto vertex : vertices )
            {
                // Split points are computed in floating point, so the vertices may miss the plane
                // slightly; up to 1e-6 is accepted.
                EXPECT_LE( std::get< 0 >( quarn::point_plane_distance(
                             cut.solid.point( vertex ), plane ) ),
                           1e-6 );
            }
            total += quarn::triangle_area( Triangle< 3 >{
              cut.solid.point( vertices[0] ), cut.solid.point( vertices[1] ),
              cut.solid.point( vertices[2] ) } );
        }
        EXPECT_NEAR( total, area, 1e-5 );
    }

    // The front is exactly the border of the existing facet 1, 2, 3, so one advance closes all
    // three front edges. A limit of 1 must therefore be enough, and a limit of 100 must not change
    // the result.
    TEST( CutAlongPatch, existing_facet_within_the_step_limit )
    {
        for ( const index_t steps : { 1, 100 } )
        {
            CutSolid cut{ quarn::test::make_two_tetrahedra() };
            cut.solid.enable_edges();
            cut.solid.enable_facets();
            const Before before{ cut };
            const auto front = loop_front( cut, { 1, 2, 3 } );
            const Triangle< 3 > triangle{ cut.solid.point( 1 ),
                                          cut.solid.point( 2 ),
                                          cut.solid.point( 3 ) };
            const auto info = quarn::detail::cut_along_patch_with_step_limit(
              cut.solid, *cut.modifier, front, triangle, steps );
            const auto facet =
              cut.solid.facets().facet_from_vertices( { 1, 2, 3 } ).value();
            ASSERT_EQ( info.patch_facets.size(), 1 );
            // The facet maps to itself, as it was there before the cut. With no split made, the
            // tetrahedron and facet mappings stay empty and the solid keeps its five vertices.
            EXPECT_EQ( info.patch_facets.front(),
                       ( quarn::MultiMapping< index_t >{ facet, { facet } } ) );
            EXPECT_TRUE( info.tetrahedra.empty() );
            EXPECT_TRUE( info.facets.empty() );
            EXPECT_EQ( cut.solid.nb_vertices(), 5 );
            EXPECT_EQ( info.vertices.size(), 3 );
            check_origins( info, before );
        }
        // A limit of 0 forbids even that single advance, so the call has to raise. A fresh solid
        // is used, because those of the loop above were already cut.
        CutSolid cut{ quarn::test::make_two_tetrahedra() };
        const auto front = loop_front( cut, { 1, 2, 3 } );
        const Triangle< 3 > triangle{ cut.solid.point( 1 ),
                                      cut.solid.point( 2 ),
                                      cut.solid.point( 3 ) };
        const auto message = quarn::cutter_testing::failure_message(
          [&]
          {
              quarn::detail::cut_along_patch_with_step_limit(
                cut.solid, *cut.modifier, front, triangle, 0 );
          } );
        // Only the start of the message is compared; what follows the opening parenthesis is left
        // free.
        EXPECT_TRUE( message.starts_with(
          "[FindAndCutAlongPatchImpl::process] Too many steps while cutting "
          "along patch. (" ) )
          << message;
    }

    /// Cuts the solid along a triangle of the plane z = 0 around the loop
    /// (by default the octahedron's equator loop 2, 3, 4, 5, the square of
    /// area 2); checks the origins, the patch and, when `sound`, the solid.
    SolidCutInfo cut_patch_at_equator(
      CutSolid& cut,
      const std::vector< index_t >& loop = { 2, 3, 4, 5 },
      double area = 2,
      bool sound = true )
    {
        // Enabled before the snapshot, which counts edges and facets, and before the front is
        // built from edges.
        cut.solid.enable_edges();
        cut.solid.enable_facets();
        const Before before{ cut };
        const auto corners = around_equator( 0 );
        const Triangle< 3 > triangle{ corners[0], corners[1], corners[2] };
        const auto front = loop_front( cut, loop );
        auto info =
          quarn::cut_along_patch( cut.solid, *cut.modifier, front, triangle );
        if ( sound )
        {
            check_sound( cut, before.volume );
        }
        // The origins are compared with the snapshot from just before this cut. A caller may have
        // split the solid earlier, and those elements then count as old.
        check_origins( info, before );
        check_patch( cut, info, triangle, area );
        return info;
    }

    /// The equator loop of the octahedron and a triangle of its plane
    /// around it: the axis edge is split at the centre.
    TEST( CutAlongPatch, octahedron_equator )
    {
        CutSolid cut{ quarn::test::make_octahedron() };
        cut.solid.enable_edges();
        cut.solid.enable_facets();
        const auto info = cut_patch_at_equator( cut );
        // The centre joins each of the 4 equator edges into one patch facet. It is the only new
        // vertex, 6 + 1 = 7, and each of the 4 tetrahedra around the axis is halved, giving 8.
        EXPECT_EQ( info.patch_facets.size(), 4 );
        EXPECT_EQ( cut.solid.nb_vertices(), 7 );
        EXPECT_EQ( info.tetrahedra.size(), 8 );
        EXPECT_TRUE( info.degenerate_edges.empty() );
    }

    /// The equator loop of the octahedron (four front edges) around a patch
    /// crossing hundreds of edges, made by points added off the plane: the
    /// front advance takes far more than a hundred steps per front edge.
    TEST( CutAlongPatch, short_front_around_many_crossings )
    {
        CutSolid cut{ quarn::test::make_octahedron() };
        cut.solid.enable_edges();
        cut.solid.enable_facets();
        // The fixed seed repeats the same series of splits on each run, so a failure can be
        // reproduced.
        std::mt19937 random{ 8 };
        // The lower bound of 0.2 keeps the new point off the tetrahedron's facets: the smallest
        // share a corner can get is 0.2 / (0.2 + 3) = 0.0625, so no flat tetrahedron arises from a
        // single split.
        std::uniform_real_distribution< double > weight{ 0.2, 1 };
        // The counter moves only when a point was really added, so rejected draws do not lower the
        // number of splits.
        for ( index_t added = 0; added < 1000; )
        {
            std::uniform_int_distribution< index_t > pick{
                0, cut.solid.nb_polyhedra() - 1
            };
            const auto tetrahedron = pick( random );
            // A split leaves the replaced tetrahedron in the solid as inactive, and the draw runs
            // over all indices, so inactive ones have to be drawn again.
            if ( !cut.modifier->is_tetrahedron_active( tetrahedron ) )
            {
                continue;
            }
            std::array< double, 4 > weights;
            double sum{ 0 };
            for ( auto& w : weights )
            {
                w = weight( random );
                sum += w;
            }
            std::array< double, 3 > xyz{ 0, 0, 0 };
            for ( const quarn::local_index_t v : { 0, 1, 2, 3 } )
            {
                const auto& corner = cut.solid.point(
                  cut.solid.polyhedron_vertex( { tetrahedron, v } ) );
                for ( const quarn::local_index_t c : { 0, 1, 2 } )
                {
                    // The weights are divided by their sum, so they add up to 1 and the point lies
                    // inside the tetrahedron.
                    xyz[c] += corner.value( c ) * weights[v] / sum;
                }
            }
            // A point almost on z = 0 would give the patch an existing vertex to pass through.
            // Rejecting it keeps the added vertices clear of the plane, so the patch has to cross
            // edges instead.
            if ( std::fabs( xyz[2] ) < 0.01 )
            {
                continue;
            }
            cut.modifier->split_tetrahedron( tetrahedron, Point< 3 >{ xyz } );
            added++;
        }
        // More than 400 facets from 4 front edges is over a hundred per front edge, which shows
        // that the amount of work is not bounded by the length of the front.
        EXPECT_GT( cut_patch_at_equator( cut ).patch_facets.size(), 400 );
    }

    // Runs the refusals one after the other on a single solid. Each must be raised before any
    // split, or the counts at the end would differ and later cases would start from a changed
    // solid.
    TEST( CutAlongPatch, refused_input )
    {
        CutSolid cut{ quarn::test::make_octahedron() };
        cut.solid.enable_edges();
        const auto corners = around_equator( 0 );
        const Triangle< 3 > triangle{ corners[0], corners[1], corners[2] };
        // Returns the text of the exception, so each case below can compare the exact message and
        // thereby tell which check refused the input.
        const auto message =
          [&cut]( const std::vector< PatchFrontEdge >& front,
                  const Triangle< 3 >& macro )
        {
            return quarn::cutter_testing::failure_message(
              [&]
              {
                  quarn::cut_along_patch(
                    cut.solid, *cut.modifier, front, macro );
              } );
        };
        const auto equator = loop_front( cut, { 2, 3, 4, 5 } );
        EXPECT_EQ( message( {}, triangle ),
                   "[cut_along_patch] The front should not be empty" );
        // The octahedron has 13 edges: 4 around the equator, 8 to the two apexes and the axis.
        // Index 999 is far beyond them.
        EXPECT_EQ( message( { { 999, true } }, triangle ),
                   "[cut_along_patch] Front edge 999 is not an edge of the "
                   "solid" );
        // Two equal corners leave a segment, which has no normal and so defines no cutting plane.
        const Triangle< 3 > flat{ corners[0], corners[0], corners[1] };
        EXPECT_EQ( message( equator, flat ),
                   "[CutAlongPatch::process_prepare] MacroTriangle has no "
                   "normal" );
        const Point< 3 > infinite{
            { std::numeric_limits< double >::infinity(), 0, 0 }
        };
        EXPECT_EQ( message( equator,
                            Triangle< 3 >{ corners[0], corners[1], infinite } ),
                   "[cut_along_patch] MacroTriangle has a non-finite "
                   "coordinate" );
        // Two of the four equator edges form an open chain, which encloses no area.
        EXPECT_EQ( message( { equator[0], equator[1] }, triangle ),
                   "[FindAndCutAlongPatchImpl] Given boundary edges do not "
                   "define a patch with an inside" );
        // The corner 4 = (-1, 0, 0) between 0 and 1, all three on the
        // projection axis's line y = 0.
        EXPECT_EQ( message( loop_front( cut, { 2, 0, 4, 1 } ), triangle ),
                   "[FindAndCutAlongPatch::get_forward_sign] Smallest X-Y "
                   "point is (exactly) aligned with previous and next "
                   "vertices (flat angle). Not managed and probably a bug." );
        // The 6 vertices and 4 tetrahedra of the start are still there, so none of the refused
        // calls has touched the solid.
        EXPECT_EQ( cut.solid.nb_vertices(), 6 );
        EXPECT_EQ( cut.solid.nb_polyhedra(), 4 );
    }

    /// Fronts whose corner at their smallest point does not turn, in the
    /// 2x2x2 cube: the orientation is that of the area the front encloses,
    /// which is cut. A front folding back there, as along a sliver whose
    /// two long sides run on one chain: the unit square (1, 1)-(2, 2) of
    /// the plane z = 1 with a spike from (1, 1) out to (0, 1) and back. A
    /// front in the plane x = 1 (projected along x) whose mid-side vertex
    /// (1, 1, 0) is moved 1e-13 down x: the smallest point is taken across
    /// the projection, the corner (1, 0, 0), not by x first.
    TEST( CutAlongPatch, fronts_not_turning_at_their_smallest_point )
    {
        using Xyz = std::array< index_t, 3 >;
        // One front to cut: the loop in grid coordinates of the cube, the corners of the triangle
        // that contains it, the area the patch must cover, and whether the vertex (1, 1, 0) is
        // displaced before the cut.
        struct Case
        {
            std::string name;
            std::vector< Xyz > loop;
            std::array< Point< 3 >, 3 > corners;
            double area;
            bool moved;
        };
        // The spike goes out and back along one edge and encloses nothing, so its expected area is
        // just the unit square, 1. The second loop borders the whole 2 by 2 section x = 1, hence
        // 4; its corner (2, 2) in y and z lies on the triangle's long side y + z = 4.
        const std::vector< Case > cases{
            { "spike",
              { { 1, 1, 1 }, { 2, 1, 1 }, { 2, 2, 1 }, { 1, 2, 1 }, { 1, 1, 1 },
                { 0, 1, 1 } },
              { Point< 3 >{ { -1, 0.5, 1 } }, Point< 3 >{ { 5, 0.5, 1 } },
                Point< 3 >{ { -1, 6.5, 1 } } },
              1,
              false },
            { "flat smallest along x",
              { { 1, 0, 0 }, { 1, 1, 0 }, { 1, 2, 0 }, { 1, 2, 1 }, { 1, 2, 2 },
                { 1, 1, 2 }, { 1, 0, 2 }, { 1, 0, 1 } },
              { Point< 3 >{ { 1, -1, -1 } }, Point< 3 >{ { 1, 5, -1 } },
                Point< 3 >{ { 1, -1, 5 } } },
              4,
              true },
        };
        constexpr index_t n{ 2 };
        for ( const auto& test : cases )
        {
            // Each loop is run in both directions. The patch must come out the same, since the
            // inside follows from the enclosed area and not from the order in which the front was
            // given.
            for ( const bool reversed : { false, true } )
            {
                SCOPED_TRACE( test.name + ( reversed ? ", reversed" : "" ) );
                auto fixture = quarn::test::make_cube( n );
                // The displacement goes through the fixture's builder, so it has to happen before
                // the fixture is moved into the CutSolid below. At 1e-13 it is far under the 1e-6
                // that check_patch accepts, yet enough to make this vertex the smallest in x.
                if ( test.moved )
                {
                    fixture.builder->set_point(
                      quarn::test::cube_vertex( n, 1, 1, 0 ),
                      Point< 3 >{ { 1 - 1e-13, 1, 0 } } );
                }
                CutSolid cut{ std::move( fixture ) };
                cut.solid.enable_edges();
                cut.solid.enable_facets();
                const Before before{ cut };
                std::vector< index_t > loop;
                for ( const auto& [x, y, z] : test.loop )
                {
                    loop.push_back( quarn::test::cube_vertex( n, x, y, z ) );
                }
                if ( reversed )
                {
                    std::reverse( loop.begin(), loop.end() );
                }
                const Triangle< 3 > triangle{ test.corners[0], test.corners[1],
                                              test.corners[2] };
                const auto info = quarn::cut_along_patch(
                  cut.solid, *cut.modifier, loop_front( cut, loop ), triangle );
                // The volume was taken after the displacement, so it is that of the solid which is
                // really cut.
                check_sound( cut, before.volume );
                check_patch( cut, info, triangle, test.area );
            }
        }
    }

    // The triangle lies in the plane z = 5 while the front runs in z = 0, so the front edges have
    // nothing to advance to.
    TEST( CutAlongPatch, blocked_front )
    {
        CutSolid cut{ quarn::test::make_octahedron() };
        cut.solid.enable_edges();
        cut.solid.enable_facets();
        const auto corners = around_equator( 5 );
        const Triangle< 3 > triangle{ corners[0], corners[1], corners[2] };
        const auto front = loop_front( cut, { 2, 3, 4, 5 } );
        try
        {
            quarn::cut_along_patch( cut.solid, *cut.modifier, front, triangle );
            // Reached only when the cut returns normally, which is a failure here. Without this
            // line the test would pass without checking anything.
            ADD_FAILURE() << "no exception";
        }
        catch ( const CutPatchException& exception )
        {
            // Tells a front that cannot advance from a split that was refused: no cut has failed,
            // so that list is empty. The record still carries the four vertices of the front.
            EXPECT_TRUE( exception.front_blocked );
            EXPECT_TRUE( exception.failed_cuts.empty() );
            EXPECT_EQ( exception.info.vertices.size(), 4 );
        }
    }

    /// Quadrangles 0, 1, 2, 3 of the plane z = 0 between two apexes, the
    /// diagonal from corner 1 to corner 3 (the only side the first front
    /// edge can close a triangle with) passing within 1e-6 of corner 2: near
    /// its end (corner 2 5e-7 from corner 1) or near its middle (the
    /// quadrangle bent by 3.5e-7 there). The cut goes through.
    TEST( CutAlongPatch, front_vertex_within_the_tolerance_of_a_new_side )
    {
        // Both corners lie just beyond the diagonal x + y = 1. Their coordinates sum to 1 + 5e-7,
        // so each is 5e-7 / sqrt(2), about 3.5e-7, away from it.
        for ( const auto& corner : { Point< 3 >{ { 1, 5e-7, 0 } },
                                     Point< 3 >{ { 0.5 + 2.5e-7, 0.5 + 2.5e-7,
                                                   0 } } } )
        {
            const std::vector< Point< 3 > > points{
                Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } }, corner,
                Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 0.4, 0.4, 1 } },
                Point< 3 >{ { 0.4, 0.4, -1 } }
            };
            std::vector< std::array< index_t, 4 > > tetrahedra{
                { 0, 1, 3, 4 }, { 0, 1, 3, 5 }, { 1, 2, 3, 4 }, { 1, 2, 3, 5 }
            };
            // The tetrahedra are listed without regard to orientation; the apexes 4 and 5 lie on
            // opposite sides of the plane, so one base order cannot suit both. Swapping two
            // vertices flips the sign, which gives each of them a positive volume.
            for ( auto& tetrahedron : tetrahedra )
            {
                if ( quarn::tetrahedron_volume_sign( quarn::Tetrahedron{
                       points[tetrahedron[0]], points[tetrahedron[1]],
                       points[tetrahedron[2]], points[tetrahedron[3]] } ) !=
                     quarn::SIGN::positive )
                {
                    std::swap( tetrahedron[2], tetrahedron[3] );
                }
            }
            CutSolid cut{ quarn::test::make_solid( points, tetrahedra ) };
            // The area is that of triangle 0, 1, 3, which is 0.5, plus the sliver 1, 2, 3 of base
            // sqrt(2) and height 3.5e-7, which is 2.5e-7.
            cut_patch_at_equator( cut, { 0, 1, 2, 3 }, 0.5 + 2.5e-7 );
        }
    }

    /// The octahedron with its tetrahedra around the axis flattened on one
    /// side: the split of the axis edge is refused; the refused edge comes
    /// back once and the cut fails.
    TEST( CutAlongPatch, refused_split )
    {
        // Vertices 0 to 4 all have y = 0, so the first two tetrahedra are flat. The axis edge (0,
        // 1) belongs to all four, so splitting it would also split these two.
        CutSolid cut{ quarn::test::make_solid(
          { Point< 3 >{ { 0, 0, -1 } }, Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { 1, 0, 0 } }, Point< 3 >{ { -0.5, 0, 0.5 } },
            Point< 3 >{ { -1, 0, 0 } }, Point< 3 >{ { 0, -1, 0 } } },
          { { 0, 1, 2, 3 }, { 0, 1, 3, 4 }, { 0, 1, 4, 5 }, { 0, 1, 5, 2 } } ) };
        cut.solid.enable_edges();
        cut.solid.enable_facets();
        const auto corners = around_equator( 0 );
        const Triangle< 3 > triangle{ corners[0], corners[1], corners[2] };
        const auto front = loop_front( cut, { 2, 3, 4, 5 } );
        try
        {
            quarn::cut_along_patch( cut.solid, *cut.modifier, front, triangle );
            ADD_FAILURE() << "no exception";
        }
        catch ( const CutPatchException& exception )
        {
            // The front is not stuck: it found where to go, but the split needed there was
            // refused. The flag must therefore stay false, with the refusal listed instead.
            EXPECT_FALSE( exception.front_blocked );
            ASSERT_EQ( exception.failed_cuts.size(), 1 );
            const auto& refused = exception.failed_cuts.front();
            // The axis runs from z = -1 to z = 1 and meets the plane z = 0 at the origin, which is
            // the point the refused split has to report.
            EXPECT_LE( quarn::point_point_distance(
                         refused.point, Point< 3 >{ { 0, 0, 0 } } ),
                       1e-12 );
            const auto vertices =
              cut.solid.polyhedron_facet_edge_vertices( refused.edge );
            // The ends of the edge may come in either order, so the smaller and the larger are
            // compared.
            EXPECT_EQ( std::min( vertices[0], vertices[1] ), 0 );
            EXPECT_EQ( std::max( vertices[0], vertices[1] ), 1 );
            // A refused split creates nothing: no vertex is reported, and the solid still has its
            // six.
            EXPECT_TRUE( exception.created_vertices.empty() );
        }
        EXPECT_EQ( cut.solid.nb_vertices(), 6 );
    }

    /// Random triangles of solid vertices, their sides cut first: each
    /// patch cut leaves a sound solid whose patch facets tile the triangle,
    /// or raises with its record.
    TEST( CutAlongPatch, random_triangles_of_a_jittered_cube )
    {
        // All triangles are cut into the same solid, one after the other, so later ones meet the
        // splits left by earlier ones.
        constexpr index_t SIZE = 4;
        auto cut = quarn::cutter_testing::make_cut_cube( SIZE );
        cut.solid.enable_edges();
        cut.solid.enable_facets();
        const auto volume = quarn::test::active_volume( *cut.modifier );
        std::mt19937 random{ 11 };
        int nb_recovered{ 0 };
        int nb_tried{ 0 };
        while ( nb_tried < 12 )
        {
            const auto [a, b] =
              quarn::cutter_testing::random_cube_pair( cut, SIZE, 3, random );
            const auto [c, d] =
              quarn::cutter_testing::random_cube_pair( cut, SIZE, 3, random );
            // Only c is taken from the second pair. If it equals a or b, the three vertices span
            // no triangle, and the draw is repeated without counting as a try.
            if ( c == a || c == b )
            {
                continue;
            }
            // The points are copied, so the triangle stays valid while the solid gains vertices
            // from the cuts of its sides and of the patch.
            const auto pa = cut.solid.point( a );
            const auto pb = cut.solid.point( b );
            const auto pc = cut.solid.point( c );
            const Triangle< 3 > triangle{ pa, pb, pc };
            const auto area = quarn::triangle_area( triangle );
            // Drops slivers and aligned vertices, which have no usable plane. It comes before the
            // counter, so the loop ends after 12 triangles of fair size.
            if ( area < 0.5 )
            {
                continue;
            }
            SCOPED_TRACE( std::to_string( a ) + " " + std::to_string( b ) +
                          " " + std::to_string( c ) );
            ++nb_tried;
            const auto front =
              quarn::cutter_testing::cut_triangle_sides( cut, { a, b, c } );
            // An empty front leaves no patch to cut. The triangle was already counted as tried, so
            // it lowers the recovery rate.
            if ( front.empty() )
            {
                continue;
            }
            // Taken after the sides are cut, since that step adds elements too, and these are old
            // from the point of view of the patch cut.
            const Before before{ cut };
            try
            {
                const auto info = quarn::cut_along_patch(
                  cut.solid, *cut.modifier, front, triangle );
                check_origins( info, before );
                check_patch( cut, info, triangle, area );
                ++nb_recovered;
            }
            catch ( const CutPatchException& exception )
            {
                // A failed cut still hands over what it did, and those mappings must obey the same
                // rule on origins.
                check_origins( exception.info, before );
            }
            // Compared with the volume of the cube before the first cut, after successes and
            // failures alike, so a loss in any round would show up.
            check_sound( cut, volume );
        }
        // With 12 tries, 12 * 2 / 3 = 8 patches have to succeed.
        EXPECT_GE( nb_recovered, nb_tried * 2 / 3 );
        // The cuts must leave no file whose name starts with "cycles_" in the working directory.
        for ( const auto& entry :
              std::filesystem::directory_iterator( "." ) )
        {
            EXPECT_FALSE(
              entry.path().filename().string().starts_with( "cycles_" ) );
        }
    }
    TEST( CutAlongPatch, concurrent_solids_cut_as_one_after_the_other )
    {
        constexpr index_t SIZE = 4;
        // The random engine is local and seeded by the argument, so the series of triangles does
        // not depend on other threads. Any difference between the two ways of running then comes
        // from the cutting itself.
        const auto run = []( CutSolid& cut, unsigned seed )
        {
            std::mt19937 random{ seed };
            for ( int t = 0; t < 3; ++t )
            {
                const auto [a, b] =
                  quarn::cutter_testing::random_cube_pair( cut, SIZE, 3, random );
                const auto [c, d] =
                  quarn::cutter_testing::random_cube_pair( cut, SIZE, 3, random );
                if ( c == a || c == b )
                {
                    continue;
                }
                // A triangle that cannot be recovered is an acceptable outcome here. The run goes
                // on with the solid as the failed attempt left it, and both ways of running must
                // reach the same state.
                try
                {
                    quarn::cutter_testing::recover_triangle( cut, { a, b, c } );
                }
                catch ( const quarn::KernovaException& )
                {
                }
            }
        };
        const auto [sequential, concurrent] =
          quarn::cutter_testing::sequential_and_concurrent_runs( SIZE, 3, run );
        EXPECT_EQ( sequential, concurrent );
    }

    /// Triangles through existing vertices and along existing facets, flat
    /// and nearly flat: the cut ends, with a result or an exception, and
    /// leaves a sound solid. The triangle refers to points of the solid,
    /// which move as the cut adds vertices.
    TEST( CutAlongPatch, near_degenerate_triangles_end )
    {
        // Without jitter the grid points are exactly aligned; with 1e-7 they are off by less than
        // the 1e-6 used as tolerance elsewhere in these tests. Each value starts from a new cube.
        for ( const double jitter : { 0., 1e-7 } )
        {
            CutSolid cut{ quarn::test::make_cube( 3, jitter ) };
            const auto volume = quarn::test::active_volume( *cut.modifier );
            const auto v = [&]( index_t x, index_t y, index_t z )
            { return quarn::test::cube_vertex( 3, x, y, z ); };
            // The first triangle lies in the grid plane z = 1, the second is slanted, and the
            // third lies in y = z with one side on the cube's long diagonal, passing through the
            // grid vertices (1, 1, 1) and (2, 2, 2).
            for ( const auto& corners :
                  { std::array< index_t, 3 >{ v( 0, 0, 1 ), v( 3, 0, 1 ),
                                              v( 0, 3, 1 ) },
                    std::array< index_t, 3 >{ v( 1, 1, 0 ), v( 2, 2, 3 ),
                                              v( 0, 3, 3 ) },
                    std::array< index_t, 3 >{ v( 0, 0, 0 ), v( 3, 3, 3 ),
                                              v( 3, 0, 0 ) } } )
            {
                const auto front =
                  quarn::cutter_testing::cut_triangle_sides( cut, corners );
                // Built after the sides are cut, because that step may add vertices and so move
                // the points the triangle refers to.
                const Triangle< 3 > triangle{ cut.solid.point( corners[0] ),
                                              cut.solid.point( corners[1] ),
                                              cut.solid.point( corners[2] ) };
                try
                {
                    // Without a front the sides could not be cut, so the patch is left out, but
                    // the solid is still checked.
                    if ( !front.empty() )
                    {
                        quarn::cut_along_patch(
                          cut.solid, *cut.modifier, front, triangle );
                    }
                }
                catch ( const quarn::KernovaException& )
                {
                }
                // Stands outside the try block so that it also runs after an exception: a cut that
                // gives up must not leave a broken solid.
                check_sound( cut, volume );
            }
        }
    }
} // namespace
