#include <simplex/surface/surface_remesher_3d.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <limits>
#include <set>
#include <common/modifier/testing/model_conformity.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/testing/model_fixtures.h>
#include <simplex/surface/component_unique_vertices.h>
#include <simplex/surface/detail/fill_swap.h>
#include <simplex/surface/detail/flat_remaining_surface.h>
#include <simplex/surface/testing/surface_remeshing_fixtures.h>
#include <kernova/model/brep_builder.h>
#include <kernova/spatial/aabb.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/line/simplex_line3d_library.h>
#include <string>
#include <tuple>
#include <vector>

namespace surface_remesher_3d_test
{
    using quarn::index_t;
    using quarn::NO_ID;
    using Triangles = std::vector< std::array< index_t, 3 > >;

    constexpr index_t PATCH_CELLS = 10;

    /// 10 x 10 cells of side 0.1 over [0, 1]^2 lifted onto the paraboloid
    /// z = (x^2 + y^2) / 2 (200 triangles); vertex (i, j) is i + 11 j.
    quarn::modifier_testing::SurfaceFixture< 3 > paraboloid_patch()
    {
        auto patch =
          quarn::modifier_testing::make_grid< 3 >( PATCH_CELLS, PATCH_CELLS );
        for ( index_t v = 0; v < patch.surface->nb_vertices(); ++v )
        {
            const auto x = patch.surface->point( v ).value( 0 ) / PATCH_CELLS;
            const auto y = patch.surface->point( v ).value( 1 ) / PATCH_CELLS;
            patch.builder->set_point(
              v, quarn::Point< 3 >{ { x, y, 0.5 * ( x * x + y * y ) } } );
        }
        return patch;
    }

    std::vector< index_t > patch_border()
    {
        std::vector< index_t > border;
        for ( index_t j = 0; j <= PATCH_CELLS; ++j )
        {
            for ( index_t i = 0; i <= PATCH_CELLS; ++i )
            {
                if ( i == 0 || j == 0 || i == PATCH_CELLS || j == PATCH_CELLS )
                {
                    border.push_back( i + j * ( PATCH_CELLS + 1 ) );
                }
            }
        }
        return border;
    }

    template< index_t D >
    Triangles triangles_of( const quarn::TriangulatedSurface< D >& surface )
    {
        Triangles triangles;
        for ( index_t t = 0; t < surface.nb_polygons(); ++t )
        {
            triangles.push_back( { surface.polygon_vertex( { t, 0 } ),
                                   surface.polygon_vertex( { t, 1 } ),
                                   surface.polygon_vertex( { t, 2 } ) } );
        }
        return triangles;
    }

    /// Distance from a point to the nearest triangle of a surface, found
    /// through a box tree of its triangles.
    class DistanceToPatch
    {
    public:
        explicit DistanceToPatch( const quarn::TriangulatedSurface< 3 >& surface )
          : tree_( quarn::create_aabb_tree( surface ) ), distance_( surface )
        {
        }

        double operator()( const quarn::Point< 3 >& point ) const
        {
            return std::get< 2 >( tree_.closest_element_box( point, distance_ ) );
        }

    private:
        quarn::AABBTree< 3 > tree_;
        quarn::DistanceToTriangle< 3 > distance_;
    };

    /// A planar region whose lower border c0 = 0, c1 = 1, c2 = 2 bulges out
    /// below its chord (0, 0) - (2, 0), with vertex 3 above it.
    quarn::modifier_testing::SurfaceFixture< 3 > bulging_region()
    {
        return quarn::modifier_testing::make_surface< 3 >(
          { { 0, 0 }, { 1, -0.2 }, { 2, 0 }, { 1, 1 } },
          { { 0, 1, 3 }, { 1, 2, 3 } } );
    }

    /// Each triangle rotated to start at its smallest vertex, sorted.
    Triangles rotated_triangles( Triangles triangles )
    {
        for ( auto& triangle : triangles )
        {
            std::rotate( triangle.begin(),
                         std::min_element( triangle.begin(), triangle.end() ),
                         triangle.end() );
        }
        std::sort( triangles.begin(), triangles.end() );
        return triangles;
    }

    TEST( SwapFillTrianglesUpright, swaps_onto_a_diagonal_facing_the_surface )
    {
        struct Case
        {
            std::string name;
            Triangles filled;
            /// Triangles of the reference, on the same points.
            Triangles reference;
            Triangles expected;
        };
        // A(0, 0), B(4, 0), C(2, 1) (reflex), D(0, 4) in the plane z = 0:
        // the diagonal BD turns (B, C, D) clockwise, AC is sound. E(3, 3)
        // makes (B, E, C) and (C, E, D) sound around C.
        const Triangles sound{ { 0, 1, 2 }, { 0, 2, 3 } };
        const std::vector< Case > cases{
            { "turned over beside a sound diagonal", { { 0, 1, 3 }, { 1, 2, 3 } },
              sound, sound },
            { "already facing the surface", sound, sound, sound },
            { "no reference triangle", { { 0, 1, 3 }, { 1, 2, 3 } }, {},
              { { 0, 1, 3 }, { 1, 2, 3 } } },
            // E inside none of the fan's triangles around it: (B, D, E) is
            // turned over, and the other diagonal across each of its inner
            // edges is an edge of the fan already.
            { "other diagonals already edges", { { 0, 1, 4 }, { 1, 3, 4 }, { 3, 0, 4 } },
              sound, { { 0, 1, 4 }, { 1, 3, 4 }, { 3, 0, 4 } } },
        };
        const std::vector< std::array< double, 2 > > points{
            { 0, 0 }, { 4, 0 }, { 2, 1 }, { 0, 4 }, { 3, 3 }
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            auto filled = quarn::modifier_testing::make_surface< 3 >(
              points, test.filled );
            const auto reference = quarn::modifier_testing::make_surface< 3 >(
              points, test.reference );
            quarn::internal::swap_fill_triangles_upright(
              *filled.surface, *reference.surface );
            EXPECT_EQ( rotated_triangles( triangles_of( *filled.surface ) ),
                       rotated_triangles( test.expected ) );
            EXPECT_TRUE(
              quarn::detail::check_mesh_invariants( *filled.surface ) );
        }
    }

    TEST( SwapFillTrianglesUpright, retriangulates_a_disc_no_swap_turns_upright )
    {
        // A thin comb along the chord p8 - p0 (x = 0), its teeth p1, p4 and
        // p7 close to the chord, filled by a fan around p2 as the fill's
        // collapses leave it: (p2, p0, p1), (p8, p2, p7) and (p5, p2, p4)
        // turn clockwise; the swaps leave (p5, p2, p4) turned.
        const std::vector< std::array< double, 2 > > points{
            { 0, 0 }, { 0.2, 1 }, { 3, 1.25 }, { 1.7, 1.7 }, { 0.4, 2 },
            { 3, 2.2 }, { 1.5, 2.6 }, { 0.1, 2.9 }, { 0, 4 }
        };
        const Triangles fan{ { 2, 0, 1 }, { 0, 2, 8 }, { 8, 2, 7 }, { 7, 2, 6 },
                             { 6, 2, 5 }, { 5, 2, 4 }, { 2, 3, 4 } };
        auto filled = quarn::modifier_testing::make_surface< 3 >( points, fan );
        const auto reference = quarn::modifier_testing::make_surface< 3 >(
          { { -1, -1 }, { 4, -1 }, { 4, 5 }, { -1, 5 } },
          { { 0, 1, 2 }, { 0, 2, 3 } } );
        quarn::internal::swap_fill_triangles_upright(
          *filled.surface, *reference.surface );
        const auto triangles = triangles_of( *filled.surface );
        ASSERT_EQ( triangles.size(), fan.size() );
        std::set< std::pair< index_t, index_t > > border;
        for ( const auto& triangle : triangles )
        {
            const auto& [a, b, c] = triangle;
            const auto& pa = points[a];
            const auto& pb = points[b];
            const auto& pc = points[c];
            EXPECT_GT( ( pb[0] - pa[0] ) * ( pc[1] - pa[1] ) -
                         ( pb[1] - pa[1] ) * ( pc[0] - pa[0] ),
                       0 );
            for ( const quarn::local_index_t k : { 0, 1, 2 } )
            {
                const auto [u, v] =
                  std::pair{ triangle[k], triangle[( k + 1 ) % 3] };
                if ( !border.erase( { v, u } ) )
                {
                    border.emplace( u, v );
                }
            }
        }
        // The loop p0, p1, ..., p8 keeps its edges.
        std::set< std::pair< index_t, index_t > > loop{ { 8, 0 } };
        for ( index_t v = 0; v < 8; ++v )
        {
            loop.emplace( v, v + 1 );
        }
        EXPECT_EQ( border, loop );
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( *filled.surface ) );
    }

    TEST( FlattenRemainingSurface, deletes_added_triangles_and_closes_chains )
    {
        struct Case
        {
            std::string name;
            /// The planar region bulging out, else the paraboloid patch.
            bool bulging;
            /// The fan vertex leaves the chord's midpoint in the plane.
            bool moved;
            std::vector< index_t > added;
            /// Run as the front's cycles run them: the region on their right.
            std::vector< std::vector< index_t > > chains;
            /// The fans' triangles, NO_ID standing for the new vertex.
            Triangles fans;
        };
        const std::vector< Case > cases{
            // Flattened, the patch's border bulges out of this chord.
            { "chain of 4 vertices", false, true, {}, { { 3, 2, 1, 0 } },
              { { NO_ID, 3, 2 }, { NO_ID, 2, 1 }, { NO_ID, 1, 0 } } },
            { "chains of 1 and 2 vertices", false, false, {}, { { 5 }, { 7, 6 } }, {} },
            { "added triangles", false, false, { 0, 7 }, { { 9, 8 } }, {} },
            { "added triangles and a chain of 3", false, false, { 199 },
              { { 32, 21, 10 } }, { { NO_ID, 32, 21 }, { NO_ID, 21, 10 } } },
            // The chord's midpoint lies inside the region: a fan on it would
            // fold over the region's triangles.
            { "chain bulging out of its chord", true, true, {}, { { 2, 1, 0 } },
              { { NO_ID, 2, 1 }, { NO_ID, 1, 0 } } },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            const auto patch = test.bulging ? bulging_region() : paraboloid_patch();
            const auto& region = *patch.surface;
            const auto flat = quarn::internal::flatten_remaining_surface(
              region, test.added, test.chains );
            const auto& copy = *flat.surface;
            const auto lscm = region.vertex_attribute_manager()
                                .find_attribute< quarn::Point< 2 > >( "lscm" );
            const auto nb_vertices = region.nb_vertices();
            const bool fan = !test.fans.empty();
            ASSERT_EQ( copy.nb_vertices(), nb_vertices + ( fan ? 1 : 0 ) );
            for ( index_t v = 0; v < nb_vertices; ++v )
            {
                EXPECT_EQ( copy.point( v ), lscm->value( v ) );
                EXPECT_EQ( flat.position->value( v ), region.point( v ) );
            }
            Triangles expected;
            const auto all = triangles_of( region );
            for ( index_t t = 0; t < all.size(); ++t )
            {
                if ( std::find( test.added.begin(), test.added.end(), t ) ==
                     test.added.end() )
                {
                    expected.push_back( all[t] );
                }
            }
            for ( auto triangle : test.fans )
            {
                triangle[0] = nb_vertices;
                expected.push_back( triangle );
            }
            EXPECT_EQ( triangles_of( copy ), expected );
            if ( fan )
            {
                const auto& chain = test.chains.back();
                EXPECT_EQ( flat.position->value( nb_vertices ),
                           ( region.point( chain.back() ) +
                             region.point( chain.front() ) ) *
                             0.5 );
                const auto middle =
                  ( copy.point( chain.back() ) + copy.point( chain.front() ) ) *
                  0.5;
                EXPECT_EQ( copy.point( nb_vertices ) != middle, test.moved );
            }
            // The flat copy does not fold: every triangle, the fans' too,
            // turns counter-clockwise.
            for ( index_t t = 0; t < copy.nb_polygons(); ++t )
            {
                EXPECT_GT( quarn::triangle_signed_area( copy.triangle( t ) ), 0 )
                  << "triangle " << t;
            }
            EXPECT_TRUE( quarn::detail::check_mesh_invariants( copy ) );
        }
    }

    TEST( RemeshSurfaceUsingParameterization, lifts_onto_a_curved_region )
    {
        const auto patch = paraboloid_patch();
        const auto& region = *patch.surface;
        const auto locked = patch_border();
        const quarn::ConstantMetric< 3 > metric{ 0.1 };
        const auto result =
          quarn::internal::remesh_surface_using_parameterization(
            region, metric, locked, {}, {} );

        EXPECT_EQ( region.nb_vertices(), ( PATCH_CELLS + 1 ) * ( PATCH_CELLS + 1 ) );
        EXPECT_EQ( region.nb_polygons(), 2 * PATCH_CELLS * PATCH_CELLS );
        EXPECT_TRUE(
          region.vertex_attribute_manager().attribute_exists( "lscm" ) );
        ASSERT_TRUE( result.remeshed );
        const auto& lifted = *result.remeshed;
        EXPECT_GT( lifted.nb_polygons(), 100u );
        ASSERT_EQ( result.mapping.size(), lifted.nb_vertices() );
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( lifted ) );
        absl::flat_hash_set< index_t > flagged;
        const DistanceToPatch distance_to_region{ region };
        for ( index_t v = 0; v < lifted.nb_vertices(); ++v )
        {
            EXPECT_LE( distance_to_region( lifted.point( v ) ), 1e-9 )
              << "remeshed vertex " << v;
            const auto& origin = result.mapping[v];
            if ( origin.locked )
            {
                EXPECT_TRUE( flagged.insert( origin.vertex ).second );
                EXPECT_EQ( lifted.point( v ), region.point( origin.vertex ) );
            }
        }
        EXPECT_EQ( flagged,
                   absl::flat_hash_set< index_t >( locked.begin(), locked.end() ) );
        for ( const auto& left : result.remaining )
        {
            ASSERT_TRUE( left.surface );
            ASSERT_EQ( left.remeshed_vertices.size(), left.surface->nb_vertices() );
            for ( index_t v = 0; v < left.surface->nb_vertices(); ++v )
            {
                EXPECT_LE( distance_to_region( left.surface->point( v ) ), 1e-9 )
                  << "region vertex " << v;
                const auto mapped = left.remeshed_vertices[v];
                if ( mapped != NO_ID )
                {
                    ASSERT_LT( mapped, lifted.nb_vertices() );
                    EXPECT_EQ( left.surface->point( v ), lifted.point( mapped ) );
                }
            }
        }
    }

    TEST( SurfaceRemesher3DStages, keep_locked_origins_on_merged_vertices )
    {
        // Vertex 4 lies 1e-7 above the locked corner 0: the front's
        // preparation merges the ends of their edge into a new vertex.
        const std::vector< index_t > locked{ 0, 1, 2, 3 };
        const quarn::ConstantMetric< 3 > metric{ 0.25 };
        for ( const bool flat : { false, true } )
        {
            SCOPED_TRACE( flat ? "through the plane" : "along planes" );
            auto square = quarn::modifier_testing::make_surface< 3 >(
              { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 1e-7 } },
              { { 4, 0, 1 }, { 4, 1, 2 }, { 4, 2, 3 } } );
            const auto& surface = *square.surface;
            std::vector< quarn::Point< 3 > > corners;
            for ( index_t v = 0; v < surface.nb_vertices(); ++v )
            {
                corners.push_back( surface.point( v ) );
            }
            quarn::TriangulatedSurfaceEpsilonModifier< 3 > modifier{
                surface, *square.builder
            };
            const auto result =
              flat ? quarn::internal::remesh_surface_using_parameterization(
                       surface, metric, locked, {}, {} )
                   : quarn::internal::remesh_surface_using_plane(
                       surface, *square.builder, modifier, metric, locked );
            ASSERT_TRUE( result.remeshed );
            ASSERT_EQ( result.mapping.size(), result.remeshed->nb_vertices() );
            absl::flat_hash_set< index_t > flagged;
            for ( index_t v = 0; v < result.mapping.size(); ++v )
            {
                const auto& origin = result.mapping[v];
                if ( origin.locked )
                {
                    // The driver maps it through its locked vertices.
                    ASSERT_LT( origin.vertex, corners.size() );
                    flagged.insert( origin.vertex );
                    EXPECT_LE( quarn::point_point_distance(
                                 corners[origin.vertex],
                                 result.remeshed->point( v ) ),
                               1e-6 );
                }
            }
            EXPECT_EQ( flagged, absl::flat_hash_set< index_t >(
                                  locked.begin(), locked.end() ) );
        }
    }

    /// Remeshes a surface cut from a model with the plane-guided front at a
    /// constant target: every locked point is kept, by an output vertex or
    /// by a region left to the later stages.
    void expect_locked_points_kept(
      absl::Span< const std::array< double, 3 > > points,
      const Triangles& triangles,
      const std::vector< index_t >& locked,
      double target )
    {
        quarn::KernovaMeshLibrary::initialize();
        auto surface = quarn::TriangulatedSurface< 3 >::create();
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
        for ( const auto& point : points )
        {
            builder->create_point( quarn::Point< 3 >{ point } );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        builder->compute_polygon_adjacencies();
        const quarn::ConstantMetric< 3 > metric{ target };
        quarn::TriangulatedSurfaceEpsilonModifier< 3 > modifier{ *surface,
                                                                *builder };
        const auto result = quarn::internal::remesh_surface_using_plane(
          *surface, *builder, modifier, metric, locked );
        ASSERT_TRUE( result.remeshed );
        for ( const auto vertex : locked )
        {
            SCOPED_TRACE( vertex );
            const quarn::Point< 3 > wanted{ points[vertex] };
            bool kept{ false };
            for ( index_t v = 0; v < result.remeshed->nb_vertices(); ++v )
            {
                kept = kept || quarn::point_point_distance(
                                 result.remeshed->point( v ), wanted ) <= 1e-6;
            }
            for ( const auto& region : result.remaining )
            {
                for ( index_t v = 0; v < region.surface->nb_vertices(); ++v )
                {
                    kept = kept || quarn::point_point_distance(
                                     region.surface->point( v ), wanted ) <= 1e-6;
                }
            }
            EXPECT_TRUE( kept );
        }
    }

    TEST( RemeshSurfaceUsingPlane, leaves_front_edges_under_2e6_open )
    {
        // Cut from a model surface: the border runs 0 - 15 - 1 along a line
        // of 3.3e-6 (edges of 1.65e-6 between locked vertices) beside
        // needles 1e-7 wide. A triangle on such an edge had its apex merged
        // into an end by the cuts' collapses, and the front then lost its
        // own sides ("[find_first_edge] Should find one edge, found 0").
        const std::vector< std::array< double, 3 > > points{
              {{ 0.49557894114337075, 0.50036312103727809, 0.61127279889893837 }},
              {{ 0.49557931216289974, 0.50036340513787814, 0.61126953583446542 }},
              {{ 0.50617849106160684, 0.54120690280803296, 0.61134236866447733 }},
              {{ 0.5040186626618548, 0.53518586677650415, 0.61292888050429606 }},
              {{ 0.50064449224450558, 0.54269460039013118, 0.62717545660377927 }},
              {{ 0.50172440644438154, 0.54570511840589564, 0.62638220068386996 }},
              {{ 0.49538106693170803, 0.50686057675897211, 0.61632214207662472 }},
              {{ 0.49538109012042864, 0.50686059451525955, 0.61632193813509517 }},
              {{ 0.49430531918594167, 0.50119536566858791, 0.61525765260030219 }},
              {{ 0.49548036346270813, 0.50361212412058132, 0.61379430939407342 }},
              {{ 0.49548000403753939, 0.50361184889812516, 0.61379747048778155 }},
              {{ 0.4954800156318997, 0.50361185777626882, 0.61379736851701683 }},
              {{ 0.49563108661523614, 0.50351363149213491, 0.61332274530199249 }},
              {{ 0.49593253292029227, 0.50331664623524186, 0.61237961711783107 }},
              {{ 0.49653542553040447, 0.50292267572145599, 0.61049336074950777 }},
              {{ 0.49557912665313525, 0.50036326308757806, 0.61127116736670195 }},
              {{ 0.50570989109401521, 0.54335545140303276, 0.61409019837596956 }},
              {{ 0.50728600283390113, 0.53612891939600238, 0.60484801534777066 }},
              {{ 0.49370478543865925, 0.5015877827309515, 0.61713657680673051 }}
        };
        expect_locked_points_kept(
          points, Triangles{ { 3, 4, 2 }, { 5, 2, 4 }, { 10, 6, 7 }, { 6, 10, 8 }, { 7, 11, 10 }, { 11, 0, 10 }, { 12, 1, 9 }, { 13, 1, 12 }, { 14, 1, 13 }, { 1, 15, 9 }, { 15, 0, 9 }, { 16, 2, 5 }, { 2, 17, 3 }, { 8, 18, 6 } },
          { 0, 18, 16, 17, 1, 15 }, 0.05 );
    }

    TEST( RemeshSurfaceUsingPlane, passes_over_a_close_point_a_failed_try_merged_away )
    {
        // Cut from a model surface: vertices 2, 3, 4 and 8, 11 lie within
        // 3e-5 of one another. The first close point tried as the apex of a
        // front macro edge fails after its cuts merged the next one away:
        // the front then searched a path to a vertex in no triangle
        // ("[SurfaceSegmentFinder] The end vertex ... is in no triangle").
        const std::vector< std::array< double, 3 > > points{
              {{ 0.92310361215456849, 0.90501786272768792, 0.29301534122992118 }},
              {{ 0.90751605371215827, 0.90935828915865979, 0.28157317010440686 }},
              {{ 0.92317103470006678, 0.90495601407878756, 0.29307148844445263 }},
              {{ 0.92317008013708179, 0.9049698995092571, 0.29306024339468123 }},
              {{ 0.92320072723802249, 0.90495991475816506, 0.2930825485642452 }},
              {{ 0.9389653504258697, 0.90276241160030102, 0.30494415425040078 }},
              {{ 0.91534354420611252, 0.90715715161872368, 0.28732232927442974 }},
              {{ 0.91530983293336332, 0.90718807594317386, 0.28729425566716404 }},
              {{ 0.92338766681080853, 0.90493385639339274, 0.29322320549420189 }},
              {{ 0.93051017621873333, 0.90394101712731389, 0.29858231855932521 }},
              {{ 0.91633392348037757, 0.90690291327999017, 0.28804599747010584 }},
              {{ 0.92338111818104263, 0.90492683651563399, 0.29322940924357288 }},
              {{ 0.93050636029573464, 0.90393724323195213, 0.29858548923354061 }},
              {{ 0.91632802619577236, 0.90688030934513608, 0.2880454146186977 }}
        };
        expect_locked_points_kept( points,
                                   Triangles{ { 0, 2, 3 }, { 3, 2, 4 }, { 7, 1, 6 }, { 8, 4, 2 }, { 9, 8, 2 }, { 0, 10, 6 }, { 10, 7, 6 }, { 2, 11, 9 }, { 11, 12, 9 }, { 12, 5, 9 }, { 6, 13, 0 }, { 13, 2, 0 } },
                                   { 1, 5, 8, 9, 10, 11, 12, 13 }, 0.0098 );
    }

    TEST( RemeshSurfaceUsingParameterization, refuses_an_invalid_metric_first )
    {
        for ( const auto value : { 0., -1., std::numeric_limits< double >::quiet_NaN(),
                                   std::numeric_limits< double >::infinity() } )
        {
            SCOPED_TRACE( value );
            const auto patch = paraboloid_patch();
            const quarn::ConstantMetric< 3 > metric{ value };
            try
            {
                quarn::internal::remesh_surface_using_parameterization(
                  *patch.surface, metric, patch_border(), {}, {} );
                ADD_FAILURE() << "no exception";
            }
            catch ( const quarn::KernovaException& error )
            {
                EXPECT_NE( std::string{ error.what() }.find( "at point (0, 0, 0)" ),
                           std::string::npos )
                  << error.what();
            }
            EXPECT_FALSE(
              patch.surface->vertex_attribute_manager().attribute_exists( "lscm" ) );
        }
    }

    /// Every element counts as active.
    struct AllActive
    {
        template< typename Component >
        bool is_triangle_active( const Component&, index_t ) const
        {
            return true;
        }

        template< typename Component >
        bool is_edge_active( const Component&, index_t ) const
        {
            return true;
        }
    };

    /// The cube's output model after its surfaces were remeshed at 0.25:
    /// each face of area 1 with 16 border vertices, valid, facing as its
    /// input face, line and corner vertices shared, inner ones its own.
    void check_remeshed_cube( const quarn::RemeshingData< quarn::BRep >& data,
                              const std::vector< quarn::Vector< 3 > >& normals )
    {
        const auto& output = data.output();
        const auto& background = data.background();
        index_t s = 0;
        for ( const auto& surface : background.surfaces() )
        {
            SCOPED_TRACE( s );
            const auto& normal = normals[s++];
            const auto& mesh =
              output.surface( data.output_id( surface.component_id() ) )
                .get_mesh();
            double area = 0;
            absl::flat_hash_set< index_t > border;
            for ( index_t t = 0; t < mesh.nb_polygons(); ++t )
            {
                area += mesh.polygon_area( t );
                const auto face = mesh.polygon_normal( t );
                ASSERT_TRUE( face );
                EXPECT_GT( face->dot( normal ), 0 ) << "triangle " << t;
                for ( const quarn::local_index_t e : { 0, 1, 2 } )
                {
                    if ( !mesh.polygon_adjacent( { t, e } ) )
                    {
                        border.insert( mesh.polygon_vertex( { t, e } ) );
                        border.insert(
                          mesh.polygon_vertex( { t, static_cast< quarn::local_index_t >(
                                                      ( e + 1 ) % 3 ) } ) );
                    }
                }
            }
            EXPECT_NEAR( area, 1, 1e-9 );
            EXPECT_EQ( border.size(), 16u );
            std::vector< std::string > problems;
            EXPECT_TRUE(
              quarn::detail::check_mesh_invariants( mesh, {}, &problems ) )
              << ( problems.empty() ? "" : problems.front() );
        }
        index_t nb_corners = 0;
        index_t nb_on_lines = 0;
        index_t nb_inner = 0;
        for ( index_t u = 0; u < output.nb_unique_vertices(); ++u )
        {
            absl::flat_hash_map< std::string, index_t > per_type;
            for ( const auto& copy : output.component_mesh_vertices( u ) )
            {
                per_type[copy.component_id.type().get()]++;
            }
            if ( per_type.contains( "Corner" ) )
            {
                nb_corners++;
                EXPECT_EQ( per_type["Surface"], 3u ) << "corner " << u;
            }
            else if ( per_type.contains( "Line" ) )
            {
                nb_on_lines++;
                EXPECT_EQ( per_type["Surface"], 2u ) << "line vertex " << u;
            }
            else
            {
                nb_inner++;
                EXPECT_EQ( per_type["Surface"], 1u ) << "inner vertex " << u;
            }
        }
        EXPECT_EQ( nb_corners, 8u );
        EXPECT_EQ( nb_on_lines, 36u );
        EXPECT_GT( nb_inner, 0u );
        AllActive active;
        quarn::model_checks::expect_copies_at_one_point( output );
        quarn::model_checks::expect_line_edges_in_surfaces( output, active );
    }

    /// The outward normal of each cube face, in surface order.
    std::vector< quarn::Vector< 3 > > cube_face_normals( const quarn::BRep& cube )
    {
        std::vector< quarn::Vector< 3 > > normals;
        for ( const auto& surface : cube.surfaces() )
        {
            normals.push_back( surface.get_mesh().polygon_normal( 0 ).value() );
        }
        return normals;
    }

    TEST( SurfaceRemesher3D, remeshes_the_cube_faces_conformally )
    {
        auto cube = quarn::fixtures::cube_brep();
        const auto normals = cube_face_normals( cube.model );
        quarn::surface_remeshing_testing::LinesRemeshed< quarn::BRep > lines{
            std::move( cube.model ), 0.25
        };
        auto& data = *lines.data;
        std::vector< quarn::ComponentUniqueVertices > records;
        for ( const auto& surface : data.background().surfaces() )
        {
            quarn::internal::SurfaceRemesher3D driver{ data, surface };
            records.push_back( driver.remesh() );
        }
        for ( const auto& record : records )
        {
            quarn::register_component_unique_vertices(
              data.output_builder(), record );
        }
        check_remeshed_cube( data, normals );
    }

    /// A target length that the test changes between the stages.
    class SwitchedMetric : public quarn::Metric< 3 >
    {
    public:
        explicit SwitchedMetric( double target ) : target_( target ) {}

        void set( double target ) { target_ = target; }

        double metric( const quarn::Point< 3 >& ) const override
        {
            return target_;
        }

        double minimal_metric( const quarn::Segment< 3 >& ) const override
        {
            return target_;
        }

        double minimal_metric( const quarn::Triangle< 3 >& ) const override
        {
            return target_;
        }

        double average_metric() const override { return target_; }

        double median_metric() const override { return target_; }

    private:
        double do_minimal_metric( const quarn::Tetrahedron& ) const override
        {
            return target_;
        }

        double target_;
    };

    /// A one-surface model on the paraboloid z = bump (x^2 + y^2) over
    /// [0, 1]^2: the 10 x 10 grid of the patch, its 4 corners and its 4
    /// border lines of 10 edges each, every border vertex bound to one
    /// unique vertex.
    quarn::modifier_testing::SurfaceFixture< 3 > curved_patch( double bump )
    {
        auto patch = paraboloid_patch();
        for ( index_t v = 0; v < patch.surface->nb_vertices(); ++v )
        {
            auto point = patch.surface->point( v );
            point.set_value( 2, 2 * bump * point.value( 2 ) );
            patch.builder->set_point( v, point );
        }
        return patch;
    }

    quarn::BRep curved_patch_model( double bump )
    {
        quarn::KernovaModelLibrary::initialize();
        const auto patch = curved_patch( bump );
        const auto& grid = *patch.surface;
        const auto n = PATCH_CELLS;
        const auto vertex = [n]( index_t i, index_t j )
        { return i + j * ( n + 1 ); };
        // The border walked counter-clockwise from the origin, side by side.
        std::array< std::vector< index_t >, 4 > sides;
        for ( index_t k = 0; k <= n; ++k )
        {
            sides[0].push_back( vertex( k, 0 ) );
            sides[1].push_back( vertex( n, k ) );
            sides[2].push_back( vertex( n - k, n ) );
            sides[3].push_back( vertex( 0, n - k ) );
        }
        quarn::BRep model;
        quarn::BRepBuilder builder{ model };
        absl::flat_hash_map< index_t, index_t > unique;
        for ( const auto& side : sides )
        {
            for ( const auto v : side )
            {
                if ( !unique.contains( v ) )
                {
                    unique.emplace( v, builder.create_unique_vertex() );
                }
            }
        }
        std::array< quarn::uuid, 4 > corners;
        for ( index_t c = 0; c < 4; ++c )
        {
            corners[c] = builder.add_corner();
            builder.corner_mesh_builder( corners[c] )
              ->create_point( grid.point( sides[c].front() ) );
            builder.set_unique_vertex(
              { model.corner( corners[c] ).component_id(), 0 },
              unique.at( sides[c].front() ) );
        }
        const auto surface_id = builder.add_surface();
        {
            auto mesh = builder.surface_mesh_builder( surface_id );
            for ( index_t v = 0; v < grid.nb_vertices(); ++v )
            {
                mesh->create_point( grid.point( v ) );
            }
            for ( index_t t = 0; t < grid.nb_polygons(); ++t )
            {
                mesh->create_polygon( std::vector< index_t >{
                  grid.polygon_vertex( { t, 0 } ), grid.polygon_vertex( { t, 1 } ),
                  grid.polygon_vertex( { t, 2 } ) } );
            }
            mesh->compute_polygon_adjacencies();
        }
        const auto& surface = model.surface( surface_id );
        for ( const auto& [v, u] : unique )
        {
            builder.set_unique_vertex( { surface.component_id(), v }, u );
        }
        for ( index_t s = 0; s < 4; ++s )
        {
            const auto line_id = builder.add_line();
            auto mesh = builder.line_mesh_builder( line_id );
            const auto& side = sides[s];
            for ( const auto v : side )
            {
                mesh->create_point( grid.point( v ) );
            }
            for ( index_t e = 0; e + 1 < side.size(); ++e )
            {
                mesh->create_edge( e, e + 1 );
            }
            const auto& line = model.line( line_id );
            for ( index_t k = 0; k < side.size(); ++k )
            {
                builder.set_unique_vertex( { line.component_id(), k },
                                           unique.at( side[k] ) );
            }
            builder.add_corner_line_boundary_relationship(
              model.corner( corners[s] ), line );
            builder.add_corner_line_boundary_relationship(
              model.corner( corners[( s + 1 ) % 4] ), line );
            builder.add_line_surface_boundary_relationship( line, surface );
        }
        return model;
    }

    TEST( SurfaceRemesher3D, remeshes_a_curved_surface_through_every_stage )
    {
        struct Case
        {
            double bump;
            double line_target;
            double surface_target;
            /// The plane-guided front leaves a region, remeshed flat.
            bool flattened;
            /// The flat stage leaves a region, closed by the fill.
            bool filled{ false };
            /// Smallest cosine between a triangle's normal and the surface's.
            double facing{ 0.25 };
        };
        // Lines much coarser than the surface make the plane-guided front
        // leave regions; the flat stage then remeshes them through the
        // driver. Without a region nothing of the later stages runs. Along
        // the strongly curved border lines of the last model the front
        // built slivers standing across the surface, some turned over. In
        // the last one the flat stage meets thin strips along the curved
        // border, whose triangles may stand across the surface, though not
        // turned over; there the fans closing chains that bulge out of their
        // chords once folded over the flattened region, and the flat stage
        // left a region to the fill. In the last two, strips between the
        // border and corners of the stage before a little off it led the
        // flat front to close output triangles turning clockwise in the
        // plane (their sides bent along the border), turned over once
        // lifted; such a triangle is now refused and its strip filled. In
        // the last one the fill's collapses left, between a corner, a line
        // vertex and corners of the stage before a little off the border, a
        // triangle turned over (facing -0.98) beside a sound diagonal; it is
        // now swapped onto that diagonal. In the two after it the flat front
        // inserted a point inside the fan closing a chain by the corner
        // (0, 0, 0): lifted between the chord and the border curve, it
        // stood a triangle in the plane x = 0 (facing 0) or turned the
        // fill's region over (facing -0.99); such a point is now refused,
        // and the fill's thin strip left along the chord, which no swap
        // turned upright, is triangulated anew. The cases (0.5, 0.3, 0.05)
        // and (1, 0.45, 0.04) left regions to the fill while the front
        // closed on vertices behind an edge's end; they no longer do, and
        // (0.5, 0.45, 0.04) and (1, 0.45, 0.05) still reach the fill.
        for ( const auto& test : { Case{ 1.5, 0.3, 0.1, false },
                                   Case{ 1.8, 0.2, 0.06, false },
                                   Case{ 0.5, 0.1, 0.1, false },
                                   Case{ 0.4, 0.5, 0.05, true },
                                   Case{ 0.2, 0.5, 0.07, true },
                                   Case{ 0.9, 0.25, 0.09, true },
                                   Case{ 1, 0.2, 0.05, true, false, 0 },
                                   Case{ 0.9, 0.5, 0.05, true, true, 0 },
                                   Case{ 0.5, 0.3, 0.05, true, false, 0 },
                                   Case{ 0.5, 0.45, 0.04, true, true, 0 },
                                   Case{ 1.2, 0.5, 0.06, true, true, 0 },
                                   Case{ 1, 0.45, 0.04, true, false, 0 },
                                   Case{ 1, 0.45, 0.05, true, true, 0 },
                                   Case{ 1, 0.35, 0.04, true, true, 0 } } )
        {
            SCOPED_TRACE( test.bump );
            SCOPED_TRACE( test.line_target );
            SCOPED_TRACE( test.surface_target );
            quarn::SimplexLine3dLibrary::initialize();
            const auto reference = curved_patch( test.bump );
            SwitchedMetric metric{ test.line_target };
            quarn::BRep output;
            quarn::RemeshingData< quarn::BRep > data{
                curved_patch_model( test.bump ), output, metric
            };
            quarn::remesh_corners( data );
            quarn::internal::remesh_lines_impl( data );
            metric.set( test.surface_target );
            const auto& surface = *data.background().surfaces().begin();
            {
                const quarn::detail::LoggerCapture stages{
                    quarn::Logger::LEVEL::debug
                };
                quarn::internal::SurfaceRemesher3D driver{ data, surface };
                quarn::register_component_unique_vertices(
                  data.output_builder(), driver.remesh() );
                EXPECT_EQ( stages.count( "\"2D\" = 2D" ) > 0, test.flattened );
                EXPECT_EQ( stages.count( "\"FILL\" = FILL" ) > 0, test.filled );
            }
            const auto& mesh =
              output.surface( data.output_id( surface.component_id() ) )
                .get_mesh();
            std::vector< std::string > problems;
            EXPECT_TRUE(
              quarn::detail::check_mesh_invariants( mesh, {}, &problems ) )
              << ( problems.empty() ? "" : problems.front() );
            // A disc whose border projects onto the unit square's: its
            // projected signed areas add up to 1.
            double projected = 0;
            for ( index_t t = 0; t < mesh.nb_polygons(); ++t )
            {
                std::array< quarn::Point< 3 >, 3 > corners;
                for ( const quarn::local_index_t k : { 0, 1, 2 } )
                {
                    corners[k] = mesh.point( mesh.polygon_vertex( { t, k } ) );
                }
                const auto& [a, b, c] = corners;
                projected += 0.5 * ( ( b.value( 0 ) - a.value( 0 ) ) *
                                       ( c.value( 1 ) - a.value( 1 ) ) -
                                     ( b.value( 1 ) - a.value( 1 ) ) *
                                       ( c.value( 0 ) - a.value( 0 ) ) );
                const auto centre = ( a + b + c ) / 3.;
                const quarn::Vector< 3 > up{ { -2 * test.bump * centre.value( 0 ),
                                               -2 * test.bump * centre.value( 1 ),
                                               1 } };
                const auto normal = mesh.polygon_normal( t );
                ASSERT_TRUE( normal ) << "triangle " << t;
                // Facing as the surface, not standing across it.
                EXPECT_GT( normal->dot( up.normalize() ), test.facing )
                  << "triangle " << t;
            }
            EXPECT_NEAR( projected, 1, 1e-9 );
            // Without a flattened region every vertex lies on the surface; a
            // fan closing a region's chain lies between a chord (an edge of a
            // line or of the stage before) and the surface under it.
            double sag = 0;
            const DistanceToPatch distance_to_reference{ *reference.surface };
            const auto chord_sag =
              [&sag, &distance_to_reference]( const quarn::Point< 3 >& a,
                                              const quarn::Point< 3 >& b )
            { sag = std::max( sag, distance_to_reference( ( a + b ) * 0.5 ) ); };
            for ( const auto& line : output.lines() )
            {
                const auto& curve = line.get_mesh();
                for ( index_t e = 0; e < curve.nb_edges(); ++e )
                {
                    const auto chord = curve.segment( e );
                    chord_sag( chord.vertices()[0], chord.vertices()[1] );
                }
            }
            for ( index_t t = 0; t < mesh.nb_polygons(); ++t )
            {
                for ( const quarn::local_index_t e : { 0, 1, 2 } )
                {
                    chord_sag( mesh.point( mesh.polygon_vertex( { t, e } ) ),
                               mesh.point( mesh.polygon_vertex(
                                 { t,
                                   static_cast< quarn::local_index_t >(
                                     ( e + 1 ) % 3 ) } ) ) );
                }
            }
            for ( index_t v = 0; v < mesh.nb_vertices(); ++v )
            {
                EXPECT_LE( distance_to_reference( mesh.point( v ) ),
                           ( test.flattened ? sag : 0. ) + 1e-9 )
                  << "output vertex " << v;
            }
            for ( index_t u = 0; u < output.nb_unique_vertices(); ++u )
            {
                index_t nb_surface_copies = 0;
                for ( const auto& copy : output.component_mesh_vertices( u ) )
                {
                    nb_surface_copies +=
                      copy.component_id.type().get() == "Surface" ? 1 : 0;
                }
                EXPECT_EQ( nb_surface_copies, 1u ) << "unique vertex " << u;
            }
            AllActive active;
            quarn::model_checks::expect_copies_at_one_point( output );
            quarn::model_checks::expect_line_edges_in_surfaces( output, active );
        }
    }
} // namespace surface_remesher_3d_test
