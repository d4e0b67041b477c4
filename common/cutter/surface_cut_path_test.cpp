/*
 * Cuts triangulated surfaces along paths between two vertices and compares what cut_along_path
 * reports with the mesh it leaves. The full route runs from a segment finder, which gives a path,
 * through determine_cuts, which places the crossings, to cut_along_path, which edits the surface
 * in place; a shorter overload takes just the two ends. Cutting holds a surface together with an
 * editor that counts its edits, and since the edits stay, a later cut on the same object meets the
 * vertices and replaced triangles of the earlier ones. The random tests pass their results to
 * check_cut, while the others use small meshes whose vertex and triangle numbers can be worked out
 * by hand.
 */
#include <common/cutter/cutter_surface_library.h>
#include <common/cutter/surface_cut_path.h>
#include <common/cutter/testing/cut_surfaces.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/sign.h>
#include <map>
#include <random>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    using quarn::POSITION;
    using quarn::SurfacePath;
    using EdgeMappings = std::vector< quarn::MultiMapping< PolygonEdge > >;

    /// A surface editor that counts the edits a cut asks of it.
    template< index_t D >
    class CountingModifier : public quarn::TriangulatedSurfaceModifier< D >
    {
        using Base = quarn::TriangulatedSurfaceModifier< D >;

    public:
        using Base::Base;

        // Counts the request before passing it on, so a split that throws in the base is counted
        // as well. The count moves only if the cut calls the virtual method, which is what
        // close_crossings_collapse relies on.
        typename Base::SplitPolygonEdgeInfo split_edge(
          const PolygonEdge& edge,
          const quarn::Point< D >& point ) override
        {
            ++nb_splits;
            return Base::split_edge( edge, point );
        }

        // Works like split_edge. A test that expects two ends to stay apart reads this count to
        // prove that no merge was asked for, which the final mesh alone would show less directly.
        typename Base::CollapsePolygonEdgeInfo collapse_edge(
          const PolygonEdge& edge,
          const quarn::Point< D >& point ) override
        {
            ++nb_collapses;
            return Base::collapse_edge( edge, point );
        }

        int nb_splits{ 0 };
        int nb_collapses{ 0 };
    };

    // A surface with the editor that cuts it. Members are initialised in the order they are
    // declared, so fixture has to stay first: surface and modifier both refer to objects that it
    // points to. Tests read through the const surface and leave every change to modifier.
    template< index_t D >
    struct Cutting
    {
        explicit Cutting( quarn::cutter_testing::CutSurface< D > cut_surface )
          : fixture( std::move( cut_surface ) )
          , surface( *fixture.surface )
          , modifier( surface, *fixture.builder )
        {
            // Runs before a test can start a cut, because each test needs a Cutting object to have
            // something to cut.
            quarn::CommonCutterSurfaceLibrary::initialize();
        }

        quarn::cutter_testing::CutSurface< D > fixture;
        const quarn::TriangulatedSurface< D >& surface;
        CountingModifier< D > modifier;
    };

    // Builds a Cutting from plain coordinates and triangles, numbered in the order given. The
    // points have two coordinates even when D is 3, which lets one mesh description serve both
    // dimensions. The returned temporary is constructed directly in the caller's variable, so the
    // surface reference and the editor are not rebound.
    template< index_t D >
    Cutting< D > cutting(
      const std::vector< std::array< double, 2 > >& points,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        auto fixture = quarn::modifier_testing::make_surface< D >( points, triangles );
        return Cutting< D >{ { std::move( fixture.surface ),
                               std::move( fixture.builder ) } };
    }

    // Counts the mappings whose new edge runs from one vertex to the other in that direction; the
    // opposite direction does not count. The vertices are looked up in the surface as it is now,
    // so call this after the cut and before another one replaces the triangles that the mappings
    // name.
    template< index_t D >
    std::size_t count_edges( const quarn::TriangulatedSurface< D >& surface,
                             const EdgeMappings& edges,
                             index_t from,
                             index_t to )
    {
        std::size_t count{ 0 };
        for ( const auto& entry : edges )
        {
            const auto vertices =
              surface.polygon_edge_vertices( entry.new_element );
            count += vertices[0] == from && vertices[1] == to ? 1 : 0;
        }
        return count;
    }

    /// The properties every cut has: a consistent surface; a chain of
    /// mesh edges from begin to end close to the cut; each chain edge once
    /// among the forward edges and its twin once among the backward ones;
    /// new triangles mapped to input triangles that they cover.
    template< index_t D >
    void check_cut( const Cutting< D >& cut,
                    index_t begin,
                    index_t end,
                    index_t nb_input_triangles,
                    const quarn::SurfaceCutPathInfo< D >& info,
                    const std::function< double( const quarn::Point< D >& ) >&
                      distance_to_cut )
    {
        // Call this right after the cut it describes, with nb_input_triangles read just before
        // that cut. Earlier cuts on the same surface add triangles too, so the number of triangles
        // in the first mesh would not do.
        const auto& surface = cut.surface;
        EXPECT_TRUE( quarn::modifier_testing::is_consistent( cut.modifier ) );
        const auto& vertices = info.vertices;
        // A failed ASSERT leaves only this function, and the calling test goes on. It has to come
        // before front() and back(), which need a vertex to be there.
        ASSERT_GE( vertices.size(), 2 );
        EXPECT_EQ( vertices.front().new_element, begin );
        EXPECT_EQ( vertices.back().new_element, end );
        std::size_t nb_forward{ 0 };
        std::size_t nb_backward{ 0 };
        for ( std::size_t v = 0; v < vertices.size(); ++v )
        {
            SCOPED_TRACE( v );
            const auto vertex = vertices[v].new_element;
            // NO_ID marks a crossing whose split was refused, as refused_split_2d shows. Stopping
            // here keeps it from being used as an index for a point.
            ASSERT_NE( vertex, NO_ID );
            // A collapse may shift a vertex by up to 1e-6, and the further 1e-9 leaves room for
            // rounding.
            EXPECT_LE( distance_to_cut( surface.point( vertex ) ),
                       1e-6 + 1e-9 );
            if ( v == 0 )
            {
                continue;
            }
            // From the second vertex on, each one is checked together with its predecessor, so a
            // chain of n vertices gives n - 1 pairs.
            const auto previous = vertices[v - 1].new_element;
            // An edge belongs to one triangle and has the direction of that triangle. Inside the
            // surface both lookups succeed; along a border just one of them does, so one is enough
            // for the chain to be connected, and the two sides are counted separately.
            const auto forward =
              surface.polygon_edge_from_vertices( previous, vertex );
            const auto backward =
              surface.polygon_edge_from_vertices( vertex, previous );
            EXPECT_TRUE( forward || backward );
            if ( forward )
            {
                EXPECT_EQ(
                  count_edges(
                    surface, info.forward_path_edges, previous, vertex ),
                  1 );
                ++nb_forward;
            }
            if ( backward )
            {
                EXPECT_EQ(
                  count_edges(
                    surface, info.backward_path_edges, vertex, previous ),
                  1 );
                ++nb_backward;
            }
        }
        // Each pair was found exactly once above, so equal sizes mean that the lists hold no
        // further edges, such as one left over from before a collapse.
        EXPECT_EQ( info.forward_path_edges.size(), nb_forward );
        EXPECT_EQ( info.backward_path_edges.size(), nb_backward );
        // Total area of the new triangles per input triangle. An input triangle that the cut left
        // alone has no entry and is not compared below.
        std::map< index_t, double > covered;
        for ( const auto& mapping : info.polygons )
        {
            // New triangles are appended after the existing ones, so the two ranges of numbers do
            // not overlap: with 288 triangles before the cut, old ones are below 288 and new ones
            // start at 288.
            EXPECT_LT( mapping.old_element, nb_input_triangles );
            EXPECT_GE( mapping.new_element, nb_input_triangles );
            EXPECT_TRUE(
              cut.modifier.is_triangle_active( mapping.new_element ) );
            covered[mapping.old_element] +=
              surface.polygon_area( mapping.new_element );
        }
        // A replaced triangle keeps its number and its corners, so its area can still be read
        // after the cut. If the pieces left a gap or overlapped, their sum would differ from it.
        for ( const auto& [triangle, area] : covered )
        {
            // Clean-up collapses move vertices by up to 1e-6.
            EXPECT_NEAR( area, surface.polygon_area( triangle ), 1e-6 );
        }
        // In the plane a triangle turned over by an edit has a negative area sign, and a flat one
        // has none. A triangle in 3D has no such sign by itself, so the check is limited to 2D. It
        // covers the whole surface, skipping the replaced triangles that are no longer active.
        if constexpr ( D == 2 )
        {
            for ( index_t t = 0; t < surface.nb_polygons(); ++t )
            {
                if ( cut.modifier.is_triangle_active( t ) )
                {
                    EXPECT_EQ(
                      quarn::triangle_area_sign( surface.triangle( t ) ),
                      quarn::SIGN::positive );
                }
            }
        }
    }

    /// The same path with every crossing recorded from the triangle it
    /// enters.
    template< index_t D >
    std::vector< SurfacePath > entering(
      std::vector< SurfacePath > path,
      const quarn::SurfaceMesh< D >& surface )
    {
        // Works on its own copy of the path, so the caller's stays as the finder gave it. Vertex
        // steps have no side and are left alone.
        for ( auto& step : path )
        {
            if ( !step.is_vertex() )
            {
                // A crossing leads from one triangle into the next, so the edge has a neighbour
                // across it. On a border edge value() would throw. The flag has to change along
                // with the edge, since together they say from which side the crossing is seen.
                step.edge = surface.polygon_adjacent_edge( step.edge ).value();
                step.outgoing = false;
            }
        }
        return path;
    }

    /// Random vertices of the input grid that are still in use.
    template< index_t D >
    std::array< index_t, 2 > random_cut( const Cutting< D >& cut,
                                         index_t nb_grid_vertices,
                                         std::mt19937& random )
    {
        // Both bounds of this distribution are included, hence the - 1. Vertices added by earlier
        // cuts have higher numbers and are not drawn.
        std::uniform_int_distribution< index_t > pick{ 0,
                                                       nb_grid_vertices - 1 };
        // Draws both ends again whenever a pair is rejected. A grid vertex can become isolated
        // when an earlier cut collapses it, and the finder refuses such an end. The loop needs at
        // least two grid vertices still in use, or it would not finish.
        while ( true )
        {
            const auto begin = pick( random );
            const auto end = pick( random );
            if ( begin != end && !cut.surface.is_vertex_isolated( begin ) &&
                 !cut.surface.is_vertex_isolated( end ) )
            {
                return { begin, end };
            }
        }
    }

    // Makes six cuts in a row on each of four grids, so later cuts run across, along or into the
    // results of earlier ones. The seed fixes both the grid and the ends, and the trace prints
    // them, so a failing cut can be repeated.
    TEST( CutAlongPath, random_cuts_2d )
    {
        constexpr index_t SIZE = 12;
        for ( unsigned seed = 0; seed < 4; ++seed )
        {
            SCOPED_TRACE( seed );
            Cutting< 2 > cut{ quarn::cutter_testing::make_cut_grid< 2 >(
              SIZE, SIZE, 0.15, seed ) };
            std::mt19937 random{ seed };
            for ( int c = 0; c < 6; ++c )
            {
                // A grid of 12 by 12 cells has 13 * 13 = 169 vertices, numbered 0 to 168.
                const auto [begin, end] =
                  random_cut( cut, ( SIZE + 1 ) * ( SIZE + 1 ), random );
                SCOPED_TRACE( testing::Message() << begin << " -> " << end );
                const auto nb_triangles = cut.surface.nb_polygons();
                quarn::SurfaceCutPathInfo< 2 > info;
                // Even cuts use the overload that finds the path itself. Odd cuts go through the
                // separate steps with each crossing seen from the triangle it enters, so both ways
                // of recording a crossing are covered.
                if ( c % 2 == 0 )
                {
                    info = quarn::cut_along_path(
                      cut.surface, cut.modifier, begin, end );
                }
                else
                {
                    const auto path = entering< 2 >(
                      quarn::SurfaceSegmentFinder2D{ cut.surface, begin, end }
                        .find_path(),
                      cut.surface );
                    const auto cuts =
                      quarn::determine_cuts( cut.surface, begin, end, path );
                    info = quarn::cut_along_path< 2 >(
                      cut.surface, cut.modifier, begin, end, cuts );
                }
                const quarn::OwnerSegment< 2 > segment{
                    cut.surface.point( begin ), cut.surface.point( end )
                };
                // The distance is taken to the segment and not to its whole line, so a chain that
                // ran past one of the ends would fail too.
                check_cut< 2 >( cut,
                                begin,
                                end,
                                nb_triangles,
                                info,
                                [&segment]( const quarn::Point< 2 >& point )
                                {
                                    return quarn::point_segment_distance(
                                      point, quarn::Segment< 2 >{ segment } );
                                } );
            }
        }
    }

    // Applies the same cuts to three equal grids: with a fresh result each time, with a reused
    // workspace, and with a workspace that filters the edges off the cut. Path and cuts are
    // computed on the first grid alone, so their numbers fit the others only while all three
    // receive the same edits in the same order.
    TEST( CutAlongPath, random_cuts_3d )
    {
        constexpr index_t SIZE = 12;
        for ( unsigned seed = 0; seed < 4; ++seed )
        {
            SCOPED_TRACE( seed );
            Cutting< 3 > cut{ quarn::cutter_testing::make_cut_grid< 3 >(
              SIZE, SIZE, 0.15, seed, 1 ) };
            // The same cuts through one workspace on a copy of the grid, and
            // through one listing the edges off the cut with an even origin
            // polygon only on another copy.
            Cutting< 3 > twin{ quarn::cutter_testing::make_cut_grid< 3 >(
              SIZE, SIZE, 0.15, seed, 1 ) };
            // Lives through all six cuts of a seed, so anything that one cut left behind in it
            // would show up as a difference in the next comparison.
            quarn::SurfaceCutWorkspace< 3 > workspace;
            Cutting< 3 > filtered{ quarn::cutter_testing::make_cut_grid< 3 >(
              SIZE, SIZE, 0.15, seed, 1 ) };
            quarn::SurfaceCutWorkspace< 3 > filtering;
            // Has no captures, so it can be converted to a plain function pointer, and needs no
            // context, so nullptr goes with it. Only the origin decides: an edge from polygon 4 is
            // accepted, one from polygon 5 is not.
            const auto accepts = []( const void* /*context*/,
                                     const PolygonEdge& /*edge*/,
                                     const PolygonEdge& origin )
            { return origin.polygon_id % 2 == 0; };
            filtering.set_off_cut_filter( accepts, nullptr );
            std::size_t nb_left_out{ 0 };
            std::mt19937 random{ seed + 100 };
            for ( int c = 0; c < 6; ++c )
            {
                const auto [begin, end] =
                  random_cut( cut, ( SIZE + 1 ) * ( SIZE + 1 ), random );
                SCOPED_TRACE( testing::Message() << begin << " -> " << end );
                const auto nb_triangles = cut.surface.nb_polygons();
                // Path and crossings have to come from the surface before it is edited, because
                // the edges they name belong to triangles that the cut replaces.
                const auto plane = quarn::cutter_testing::cutting_plane(
                  cut.surface.point( begin ), cut.surface.point( end ) );
                auto path = quarn::SurfaceSegmentFinder3D{ cut.surface,
                                                           begin,
                                                           end,
                                                           plane }
                              .find_path();
                if ( c % 2 == 1 )
                {
                    path = entering< 3 >( std::move( path ), cut.surface );
                }
                const auto cuts =
                  quarn::determine_cuts( cut.surface, begin, end, plane, path );
                const auto info = quarn::cut_along_path< 3 >(
                  cut.surface, cut.modifier, begin, end, cuts );
                const auto& reused = quarn::cut_along_path< 3 >(
                  twin.surface, twin.modifier, begin, end, cuts, workspace );
                // Exact equality, numbers and order included, is expected since both copies went
                // through the same edits.
                EXPECT_EQ( reused.vertices, info.vertices );
                EXPECT_EQ( reused.polygons, info.polygons );
                EXPECT_EQ( reused.edges, info.edges );
                EXPECT_EQ( reused.forward_path_edges, info.forward_path_edges );
                EXPECT_EQ( reused.backward_path_edges, info.backward_path_edges );
                const auto& few = quarn::cut_along_path< 3 >(
                  filtered.surface, filtered.modifier, begin, end, cuts,
                  filtering );
                // Builds the expected filtered list from the full one. A mapping is kept whole if
                // at least one of its origins is accepted: origins in polygons 3 and 4 keep it
                // because of 4. The break stops a mapping with two accepted origins from being
                // added twice, and the order of the full list is kept for the comparison.
                EdgeMappings accepted;
                for ( const auto& mapping : info.edges )
                {
                    for ( const auto& origin : mapping.old_elements )
                    {
                        // A default edge stands for no origin, as in the edges that the cut itself
                        // creates, so it is not shown to the filter. A mapping with no other
                        // origin is left out.
                        if ( origin != PolygonEdge{} &&
                             accepts( nullptr, mapping.new_element, origin ) )
                        {
                            accepted.push_back( mapping );
                            break;
                        }
                    }
                }
                // The accepted mappings are a subset of the full list, so this unsigned difference
                // cannot wrap.
                nb_left_out += info.edges.size() - accepted.size();
                EXPECT_EQ( few.edges, accepted );
                // The filter may shorten the list of edges off the cut and nothing else; the
                // chain, the triangles and the path edges have to be the same as without it.
                EXPECT_EQ( few.vertices, info.vertices );
                EXPECT_EQ( few.polygons, info.polygons );
                EXPECT_EQ( few.forward_path_edges, info.forward_path_edges );
                EXPECT_EQ( few.backward_path_edges, info.backward_path_edges );
                // In 3D the cut follows the surface within the plane and may leave the straight
                // segment between its ends, so closeness is measured to the plane.
                check_cut< 3 >(
                  cut,
                  begin,
                  end,
                  nb_triangles,
                  info,
                  [&plane]( const quarn::Point< 3 >& point ) {
                      return std::get< 0 >(
                        quarn::point_plane_distance( point, plane ) );
                  } );
            }
            // Without this the comparison could pass with a filter that rejected nothing in all
            // six cuts.
            EXPECT_GT( nb_left_out, 0u );
        }
    }

    TEST( CutAlongPath, short_cuts )
    {
        // Unit square of triangles (0, 1, 3) and (0, 3, 2).
        const PolygonEdge none{};
        {
            // A path of a single record has no edge to make, so the result is empty and both
            // triangles stay.
            auto cut = cutting< 2 >( { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } },
                                     { { 0, 1, 3 }, { 0, 3, 2 } } );
            const std::vector< quarn::GeometricSurfacePath< 2 > > one{
                { SurfacePath{ 0 }, cut.surface.point( 0 ) }
            };
            const auto info = quarn::cut_along_path< 2 >(
              cut.surface, cut.modifier, 0, 0, one );
            EXPECT_TRUE( info.vertices.empty() );
            EXPECT_TRUE( info.forward_path_edges.empty() );
            EXPECT_EQ( cut.surface.nb_polygons(), 2 );
        }
        {
            // Along the diagonal: nothing is split.
            auto cut = cutting< 2 >( { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } },
                                     { { 0, 1, 3 }, { 0, 3, 2 } } );
            const auto info =
              quarn::cut_along_path( cut.surface, cut.modifier, 0, 3 );
            // The vertices exist already, so each one maps to itself.
            EXPECT_EQ( info.vertices,
                       ( std::vector< quarn::MultiMapping< index_t > >{
                         { 0, { 0 } }, { 3, { 3 } } } ) );
            // Local edge e of a triangle starts at its corner e. Triangle 1 is (0, 3, 2), so its
            // edge 0 runs 0 -> 3, along the cut; triangle 0 is (0, 1, 3), so its edge 2 runs 3 ->
            // 0, against it.
            EXPECT_EQ( info.forward_path_edges,
                       ( EdgeMappings{ { { 1, 0 }, { { 1, 0 } } } } ) );
            EXPECT_EQ( info.backward_path_edges,
                       ( EdgeMappings{ { { 0, 2 }, { { 0, 2 } } } } ) );
            EXPECT_TRUE( info.edges.empty() );
            EXPECT_TRUE( info.polygons.empty() );
            EXPECT_EQ( cut.surface.nb_polygons(), 2 );
        }
        {
            // Across the diagonal: one split.
            auto cut = cutting< 2 >( { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } },
                                     { { 0, 1, 3 }, { 0, 3, 2 } } );
            const auto info =
              quarn::cut_along_path( cut.surface, cut.modifier, 1, 2 );
            ASSERT_EQ( info.vertices.size(), 3 );
            // The square has vertices 0 to 3, so the one made by the split gets number 4. Its
            // single old element is NO_ID, because no input vertex lies there.
            const auto middle = info.vertices[1].new_element;
            EXPECT_EQ( middle, 4 );
            EXPECT_EQ( info.vertices[1].old_elements.size(), 1 );
            EXPECT_EQ( info.vertices[1].old_elements[0], NO_ID );
            EXPECT_EQ( cut.surface.point( middle ),
                       quarn::modifier_testing::planar< 2 >( 0.5, 0.5 ) );
            // The chain 1 -> 4 -> 2 crosses the inside of both triangles, where there was no edge
            // before, so its edges have the default edge as origin on both sides.
            for ( const auto* path_edges :
                  { &info.forward_path_edges, &info.backward_path_edges } )
            {
                ASSERT_EQ( path_edges->size(), 2 );
                for ( const auto& entry : *path_edges )
                {
                    EXPECT_EQ( entry.old_elements.size(), 1 );
                    EXPECT_EQ( entry.old_elements[0], none );
                }
            }
            EXPECT_EQ(
              count_edges( cut.surface, info.forward_path_edges, 1, middle ),
              1 );
            EXPECT_EQ(
              count_edges( cut.surface, info.forward_path_edges, middle, 2 ),
              1 );
            // The diagonal becomes the halves 0-4 and 4-3, each seen from two triangles, which
            // gives four entries. Each has to lead back to the diagonal as seen from one of its
            // two sides. The cut's own edges also touch the middle and would fail here if this
            // list contained them.
            std::size_t nb_halves{ 0 };
            for ( const auto& entry : info.edges )
            {
                const auto vertices =
                  cut.surface.polygon_edge_vertices( entry.new_element );
                if ( vertices[0] != middle && vertices[1] != middle )
                {
                    // Sides of the square that moved to new triangles may be listed too, but do
                    // not touch the new vertex.
                    continue;
                }
                ++nb_halves;
                ASSERT_EQ( entry.old_elements.size(), 1 );
                EXPECT_TRUE( entry.old_elements[0] == ( PolygonEdge{ 0, 2 } ) ||
                             entry.old_elements[0] == ( PolygonEdge{ 1, 0 } ) );
            }
            EXPECT_EQ( nb_halves, 4 );
            ASSERT_EQ( info.polygons.size(), 4 );
            std::map< index_t, int > per_input;
            for ( const auto& mapping : info.polygons )
            {
                ++per_input[mapping.old_element];
            }
            // Splitting the diagonal halves both triangles next to it, so each input triangle has
            // two pieces.
            EXPECT_EQ( per_input,
                       ( std::map< index_t, int >{ { 0, 2 }, { 1, 2 } } ) );
        }
    }

    TEST( CutAlongPath, close_crossings_collapse )
    {
        // Triangles (S, A, V), (V, A, B), (V, B, T) with B 1.5e-6 above A:
        // the cut from S to T crosses A-V and B-V 0.75e-6 apart.
        auto cut = cutting< 2 >(
          { { 0.5, -1 }, { 1, 0 }, { 0, 0 }, { 1, 1.5e-6 }, { 0.5, 1 } },
          { { 0, 1, 2 }, { 2, 1, 3 }, { 2, 3, 4 } } );
        // The cut is the line x = 0.5. It meets A-V at height 0 and B-V halfway between 0 and
        // 1.5e-6, at 0.75e-6. Both are far from the ends of their edges, so both are split, and
        // the two new vertices are then closer than 1e-6 and get merged.
        const auto info =
          quarn::cut_along_path( cut.surface, cut.modifier, 0, 4 );
        // Every edit goes through the editor's virtual operations.
        EXPECT_EQ( cut.modifier.nb_splits, 2 );
        EXPECT_EQ( cut.modifier.nb_collapses, 1 );
        ASSERT_EQ( info.vertices.size(), 3 );
        const auto merged = info.vertices[1].new_element;
        // The splits make vertices 5 and 6 after the five input ones, and the collapse makes
        // vertex 7 to replace both, so the merged vertex is the last.
        EXPECT_EQ( merged, cut.surface.nb_vertices() - 1 );
        // Both merged vertices came from nothing, yet NO_ID is listed once and not twice.
        EXPECT_EQ( info.vertices[1].old_elements,
                   ( absl::InlinedVector< index_t, 4 >{ NO_ID } ) );
        EXPECT_NEAR( cut.surface.point( merged ).value( 0 ), 0.5, 1e-12 );
        // The merged vertices keep their numbers but no triangle uses them, so the chain must not
        // name them any more.
        EXPECT_TRUE( cut.surface.is_vertex_isolated( 5 ) );
        EXPECT_TRUE( cut.surface.is_vertex_isolated( 6 ) );
        check_cut< 2 >( cut,
                        0,
                        4,
                        3,
                        info,
                        []( const quarn::Point< 2 >& point )
                        { return std::abs( point.value( 0 ) - 0.5 ); } );
    }

    /// A vertex an earlier cut's collapse removed is isolated until the
    /// surface is cleaned, its point still inside: a cut to or from it is
    /// refused up front, naming it, before any edit (the walk used to fail
    /// with "From a vertex, next path should be found on an opposite edge").
    TEST( CutAlongPath, refuses_an_end_removed_by_a_collapse )
    {
        // An empty message means that the cut is expected to succeed.
        struct Case
        {
            index_t begin;
            index_t end;
            std::string message;
        };
        // Spells out the whole text, because the test compares it exactly; a change of wording in
        // the finder has to be repeated here.
        const auto message = []( const char* role, index_t vertex )
        {
            return "[SurfaceSegmentFinder] The " + std::string{ role } +
                   " vertex " + std::to_string( vertex ) +
                   " is in no triangle (a vertex removed by an edit stays "
                   "isolated until the surface is cleaned)";
        };
        // The cut of close_crossings_collapse merges its two crossings 5
        // and 6 into vertex 7.
        const std::vector< Case > cases{
            { 5, 1, message( "begin", 5 ) },
            { 0, 6, message( "end", 6 ) },
            { 6, 5, message( "begin", 6 ) },
            { 7, 1, "" },
        };
        // Vertices 5 and 6 are both isolated, so the case 6 -> 5 shows that the begin is reported
        // before the end. The case from 7 shows that the vertex which replaced them can still be
        // cut from. Each case builds its own surface, since an accepted cut changes it.
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( testing::Message()
                          << test.begin << " -> " << test.end );
            auto cut = cutting< 2 >(
              { { 0.5, -1 }, { 1, 0 }, { 0, 0 }, { 1, 1.5e-6 }, { 0.5, 1 } },
              { { 0, 1, 2 }, { 2, 1, 3 }, { 2, 3, 4 } } );
            static_cast< void >(
              quarn::cut_along_path( cut.surface, cut.modifier, 0, 4 ) );
            // Five input vertices, two crossings and the merged one. The numbers in the cases
            // depend on this, so there is no point in going on without it.
            ASSERT_EQ( cut.surface.nb_vertices(), 8 );
            // Read after the preparing cut, whose two splits are already counted, so that only
            // edits of the tested cut could change it.
            const auto nb_splits = cut.modifier.nb_splits;
            const auto nb_triangles = cut.surface.nb_polygons();
            std::string error;
            try
            {
                static_cast< void >( quarn::cut_along_path(
                  cut.surface, cut.modifier, test.begin, test.end ) );
            }
            catch ( const quarn::SurfacePathFinderException& exception )
            {
                error = exception.what();
            }
            // The text stays empty if nothing was thrown. An exception of another type is not
            // caught here and fails the test by itself.
            EXPECT_EQ( error, test.message );
            if ( !test.message.empty() )
            {
                EXPECT_EQ( cut.modifier.nb_splits, nb_splits );
                EXPECT_EQ( cut.surface.nb_polygons(), nb_triangles );
            }
            // The finder following a plane refuses it alike.
            auto lifted = cutting< 3 >(
              { { 0.5, -1 }, { 1, 0 }, { 0, 0 }, { 1, 1.5e-6 }, { 0.5, 1 } },
              { { 0, 1, 2 }, { 2, 1, 3 }, { 2, 3, 4 } } );
            const auto plane = quarn::cutter_testing::cutting_plane(
              lifted.surface.point( 0 ), lifted.surface.point( 4 ) );
            // The same preparing cut in 3D, done step by step. Below only the finder is run, as it
            // is the finder that has to refuse the end.
            const auto path = quarn::SurfaceSegmentFinder3D{
                lifted.surface, 0, 4, plane
            }.find_path();
            const auto cuts =
              quarn::determine_cuts( lifted.surface, 0, 4, plane, path );
            static_cast< void >( quarn::cut_along_path< 3 >(
              lifted.surface, lifted.modifier, 0, 4, cuts ) );
            // Otherwise the text from the 2D attempt would remain and hide a finder that did not
            // throw.
            error.clear();
            try
            {
                static_cast< void >( quarn::SurfaceSegmentFinder3D{
                  lifted.surface, test.begin, test.end, plane }
                                       .find_path() );
            }
            catch ( const quarn::SurfacePathFinderException& exception )
            {
                error = exception.what();
            }
            EXPECT_EQ( error, test.message );
        }
    }

    TEST( CutAlongPath, refused_split_2d )
    {
        Cutting< 2 > cut{ quarn::cutter_testing::make_cut_grid< 2 >( 4, 4, 0, 0 ) };
        const auto path =
          quarn::SurfaceSegmentFinder2D{ cut.surface, 0, 23 }.find_path();
        // Seven records: the begin, five crossings and the end. The positions used below depend on
        // that number.
        auto cuts = quarn::determine_cuts( cut.surface, 0, 23, path );
        ASSERT_EQ( cuts.size(), 7 );
        // The fourth crossing moved past the end of its edge.
        const auto refused = 4;
        ASSERT_FALSE( cuts[refused].is_vertex() );
        const auto ends =
          cut.surface.polygon_edge_vertices( cuts[refused].edge );
        // Mirrors the start of the edge across its end: for an edge from (0, 0) to (1, 0) this
        // gives (2, 0), one whole edge length too far, so splitting there would turn triangles
        // over.
        cuts[refused].point =
          cut.surface.point( ends[1] ) * 2. - cut.surface.point( ends[0] );
        try
        {
            static_cast< void >( quarn::cut_along_path< 2 >(
              cut.surface, cut.modifier, 0, 23, cuts ) );
            // Reached only if the cut accepted the moved point.
            ADD_FAILURE() << "a refused split";
        }
        catch ( const quarn::SurfaceCutPathException< 2 >& error )
        {
            EXPECT_STREQ( error.what(),
                          "Invalid operation in cut_along_path on surface" );
            // The exception names the refused split by the edge and point that the caller passed
            // in, so the caller can find the record it belongs to.
            ASSERT_EQ( error.invalid_splits.size(), 1 );
            EXPECT_EQ( error.invalid_splits[0].edge, cuts[refused].edge );
            EXPECT_EQ( error.invalid_splits[0].point, cuts[refused].point );
            EXPECT_TRUE( error.invalid_collapses.empty() );
            const auto& vertices = error.info.vertices;
            ASSERT_EQ( vertices.size(), cuts.size() );
            // A refused split does not stop the others or undo them: the crossings before and
            // after it have their vertices, and only its own entry has none.
            for ( std::size_t v = 0; v < vertices.size(); ++v )
            {
                EXPECT_EQ( vertices[v].new_element == NO_ID, v == refused );
            }
            EXPECT_TRUE( vertices[refused].old_elements.empty() );
            // Four splits, three of them in a row: each of the two later
            // ones in the row split a half made by the one after it.
            EXPECT_EQ( error.info.polygons.size(), 4 * 4 - 2 );
            // Seven vertices would make a chain of six edges. The two that touch the missing
            // vertex cannot exist, which leaves four.
            EXPECT_EQ( error.info.forward_path_edges.size(), cuts.size() - 3 );
            EXPECT_TRUE( quarn::modifier_testing::is_consistent( cut.modifier ) );
        }
    }

    /// The cut records from `begin` across the middle of `crossed`, leaving
    /// its triangle, to `end`, as a remesher records them.
    std::vector< quarn::GeometricSurfacePath< 3 > > one_crossing_cuts(
      const quarn::TriangulatedSurface< 3 >& surface,
      index_t begin,
      const PolygonEdge& crossed,
      index_t end )
    {
        // The point is the middle of the edge and does not pass through determine_cuts, so it is
        // not snapped to an end, however short the edges around it are.
        const auto ends = surface.polygon_edge_vertices( crossed );
        return { { SurfacePath{ begin }, surface.point( begin ) },
                 { { crossed, POSITION::inside, NO_ID, true },
                   ( surface.point( ends[0] ) + surface.point( ends[1] ) ) * 0.5 },
                 { SurfacePath{ end }, surface.point( end ) } };
    }

    TEST( CutAlongPath, keeps_apart_the_ends_of_a_short_edge_it_did_not_make_3d )
    {
        // A strip pinched between vertices 1 and 5, 1e-7 apart (two line
        // vertices of a remeshed surface, say): the cut's new triangle
        // (8, 1, 5) holds their edge, which the cut did not make; merging
        // them would pinch the border and lose a vertex of the caller's.
        auto cut = cutting< 3 >( { { 0, 0 },
                                   { 1, 0.5 - 5e-8 },
                                   { 2, 0 },
                                   { 3, 0 },
                                   { 0, 1 },
                                   { 1, 0.5 + 5e-8 },
                                   { 2, 1 },
                                   { 3, 1 } },
                                 { { 0, 1, 5 },
                                   { 0, 5, 4 },
                                   { 1, 2, 6 },
                                   { 1, 6, 5 },
                                   { 2, 3, 7 },
                                   { 2, 7, 6 } } );
        // From 4 across the middle of 0 -> 5 to 1, as a remesher records it.
        const auto cuts = one_crossing_cuts( cut.surface, 4, { 1, 0 }, 1 );
        // Edge 0 of triangle 1, (0, 5, 4), runs from 0 to 5. The cut goes over it into triangle 0,
        // (0, 1, 5), and ends at vertex 1 there, so one split is enough.
        const auto info =
          quarn::cut_along_path< 3 >( cut.surface, cut.modifier, 4, 1, cuts );
        // Vertices 1 and 5 are 1e-7 apart, well within the 1e-6 at which crossings are merged, so
        // closeness alone must not lead to a collapse.
        EXPECT_EQ( cut.modifier.nb_collapses, 0 );
        ASSERT_EQ( info.vertices.size(), 3 );
        EXPECT_EQ( info.vertices[1].new_element, 8 );
        EXPECT_TRUE( cut.surface.polygon_edge_from_vertices( 1, 5 ) ||
                     cut.surface.polygon_edge_from_vertices( 5, 1 ) );
        // The records were written by hand and there is no plane to measure from, so a distance of
        // zero makes that one check pass and leaves the others in force.
        check_cut< 3 >( cut, 4, 1, 6, info,
                        []( const quarn::Point< 3 >& ) { return 0.; } );
    }

    TEST( CutAlongPath, keeps_apart_two_ends_its_crossing_lies_between_3d )
    {
        // From A (0) to B (2), 8e-7 apart (two line vertices near the tip of
        // a needle, say), across C-D halfway: the crossing is 4e-7 from
        // each. Its collapse onto one end makes a new vertex standing for
        // that end, and the edge from there to the other end stays: merging
        // them as well would lose a vertex of the caller's.
        auto cut = cutting< 3 >(
          { { 0, 0 }, { 4e-7, -1 }, { 8e-7, 0 }, { 4e-7, 1 } },
          { { 0, 1, 3 }, { 1, 2, 3 } } );
        // Edge 1 of triangle 0, (0, 1, 3), runs from C to D; its middle is (4e-7, 0).
        const auto cuts = one_crossing_cuts( cut.surface, 0, { 0, 1 }, 2 );
        const auto info =
          quarn::cut_along_path< 3 >( cut.surface, cut.modifier, 0, 2, cuts );
        EXPECT_EQ( cut.modifier.nb_collapses, 1 );
        EXPECT_TRUE( quarn::modifier_testing::is_consistent( cut.modifier ) );
        // The crossing has merged with one end, so two vertices are left. One of them has a new
        // number, which is why check_cut, expecting both ends to keep theirs, is not used here.
        ASSERT_EQ( info.vertices.size(), 2 );
        const auto first = info.vertices.front().new_element;
        const auto last = info.vertices.back().new_element;
        ASSERT_NE( first, last );
        // The ends start 8e-7 apart with the crossing in the middle. Even if the merged vertex
        // sits at the crossing, 4e-7 remains to the other end; the 1e-12 is for rounding.
        EXPECT_GE( quarn::point_point_distance( cut.surface.point( first ),
                                                cut.surface.point( last ) ),
                   4e-7 - 1e-12 );
        EXPECT_TRUE( cut.surface.polygon_edge_from_vertices( first, last ) ||
                     cut.surface.polygon_edge_from_vertices( last, first ) );
    }

    TEST( CutAlongPath, refuses_bad_input )
    {
        auto cut = cutting< 2 >( { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } },
                                 { { 0, 1, 3 }, { 0, 3, 2 } } );
        auto other =
          cutting< 2 >( { { 0, 0 }, { 1, 0 }, { 0, 1 } }, { { 0, 1, 2 } } );
        // Both ends are valid, but the crossing names polygon 7 on a surface that has just two
        // triangles.
        const std::vector< quarn::GeometricSurfacePath< 2 > > cuts{
            { SurfacePath{ 1 }, cut.surface.point( 1 ) },
            { { { 7, 0 }, POSITION::inside, NO_ID, true },
              cut.surface.point( 0 ) },
            { SurfacePath{ 2 }, cut.surface.point( 2 ) }
        };
        EXPECT_THROW( static_cast< void >( quarn::cut_along_path< 2 >(
                        cut.surface, cut.modifier, 1, 2, cuts ) ),
                      quarn::KernovaException );
        // Here the surface is not the one that the editor works on.
        EXPECT_THROW( static_cast< void >( quarn::cut_along_path< 2 >(
                        other.surface, cut.modifier, 1, 2, {} ) ),
                      quarn::KernovaException );
        // Both calls have to be refused before any edit, so the square still has its two
        // triangles.
        EXPECT_EQ( cut.surface.nb_polygons(), 2 );
    }
} // namespace
