/*
 * Checks the region filling on small surfaces in 2D and 3D: counts and mapping after a fill, edges
 * the validity test must refuse, regions refused at construction, and a border whose collapse
 * would fold. fill_test_region turns a fixture into a region whose locked vertices map to 100 plus
 * their index, so an expected mapping can be read straight from the old numbering. Several checks
 * go through impl() to look at one step before fill() runs the whole sequence.
 */
#include <common/modifier/testing/surface_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <simplex/frontal/detail/fill_remaining_impl.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;

    /// A region over the surface whose listed vertices stand for remeshed
    /// vertex 100 + their index.
    template< index_t D >
    quarn::internal::RemainingSurface< D > fill_test_region(
      quarn::modifier_testing::SurfaceFixture< D >&& fixture,
      const std::vector< index_t >& locked )
    {
        quarn::internal::RemainingSurface< D > region;
        region.surface = std::move( fixture.surface );
        // Sized from the moved surface, so the region passes the constructor's size check;
        // vertices not listed stay free.
        region.remeshed_vertices.assign( region.surface->nb_vertices(), NO_ID );
        for ( const auto vertex : locked )
        {
            region.remeshed_vertices[vertex] = 100 + vertex;
        }
        return region;
    }

    /// No inactive triangle, isolated vertex or isolated edge is left.
    template< index_t D >
    void fill_test_clean( quarn::internal::FillRemaining< D >& filler )
    {
        // Must be called after fill(), while the filler is alive: it reads the surface and the
        // activity through the filler's own modifier.
        const auto& surface = filler.impl().surface;
        for ( index_t t = 0; t < surface.nb_polygons(); ++t )
        {
            EXPECT_TRUE( filler.impl().modifier.is_triangle_active( t ) );
        }
        for ( index_t v = 0; v < surface.nb_vertices(); ++v )
        {
            EXPECT_FALSE( surface.is_vertex_isolated( v ) ) << "vertex " << v;
        }
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( surface ) );
    }

    template< index_t D >
    bool fill_test_region_keeps_attributes()
    {
        // Returns true if either working attribute outlives the filler, so callers expect false.
        // fill() is not called: the destructor alone has to tidy up.
        auto region = fill_test_region< D >(
          quarn::modifier_testing::make_hexagon< D >(), { 1 } );
        {
            // The inner scope destroys the filler before the attributes are looked up again.
            quarn::internal::FillRemaining< D > filler{ region };
            EXPECT_TRUE(
              region.surface->vertex_attribute_manager().attribute_exists( "locks" ) );
        }
        return region.surface->vertex_attribute_manager().attribute_exists(
                 "locks" ) ||
               region.surface->polygon_attribute_manager().attribute_exists(
                 "quarn_active" );
    }

    template< index_t D >
    void check_fill_hexagon()
    {
        {
            // The rim locked, the centre free.
            auto region = fill_test_region< D >(
              quarn::modifier_testing::make_hexagon< D >(), { 1, 2, 3, 4, 5, 6 } );
            // Enabled before the filler is built, so the edge count below also tells whether the
            // collapse and the cleaning kept the edges in step.
            region.surface->enable_edges();
            quarn::internal::FillRemaining< D > filler{ region };
            const auto mapping = filler.fill();
            fill_test_clean( filler );
            // Collapsing one spoke removes its two triangles, the centre, the spoke itself and one
            // edge of each triangle: 6 - 2 = 4 triangles, 7 - 1 = 6 vertices and 12 - 3 = 9 edges.
            EXPECT_EQ( region.surface->nb_polygons(), 4 );
            EXPECT_EQ( region.surface->nb_vertices(), 6 );
            EXPECT_EQ( region.surface->edges().nb_edges(), 9 );
            ASSERT_EQ( mapping.size(), 6 );
            // Sorted because the numbering after cleaning is not part of what is checked, only
            // that each rim vertex is found once.
            std::vector< index_t > sorted( mapping.begin(), mapping.end() );
            std::sort( sorted.begin(), sorted.end() );
            EXPECT_EQ( sorted,
                       ( std::vector< index_t >{ 101, 102, 103, 104, 105, 106 } ) );
        }
        {
            // Every vertex locked: everything stays.
            auto region = fill_test_region< D >(
              quarn::modifier_testing::make_hexagon< D >(),
              { 0, 1, 2, 3, 4, 5, 6 } );
            quarn::internal::FillRemaining< D > filler{ region };
            const auto mapping = filler.fill();
            EXPECT_EQ( region.surface->nb_polygons(), 6 );
            for ( index_t v = 0; v < 7; ++v )
            {
                // With both ends of every edge locked, no pass collapses anything, so the old
                // numbering holds and vertex v still maps to 100 + v.
                EXPECT_EQ( mapping[v], 100 + v );
            }
        }
        EXPECT_FALSE( fill_test_region_keeps_attributes< D >() );
    }

    TEST( FillRemaining, collapses_onto_the_locked_vertices )
    {
        check_fill_hexagon< 2 >();
        check_fill_hexagon< 3 >();
    }

    template< index_t D >
    void check_fill_refusals()
    {
        {
            // One triangle, vertices 0 and 1 locked: every collapse inside
            // would strand a locked vertex; the conformity pass collapses
            // the free border vertex all the same.
            auto region = fill_test_region< D >(
              quarn::modifier_testing::make_surface< D >(
                { { 0, 0 }, { 1, 0 }, { 0, 1 } }, { { 0, 1, 2 } } ),
              { 0, 1 } );
            quarn::internal::FillRemaining< D > filler{ region };
            auto& impl = filler.impl();
            const auto& surface = impl.surface;
            // Edge 1 runs from vertex 1 to 2 and faces vertex 0, which is locked and has this
            // triangle only.
            EXPECT_TRUE( impl.does_collapse_edge_remove_lock_vertex( { 0, 1 } ) );
            EXPECT_FALSE( impl.is_collapse_edge_valid( { 0, 1 }, surface.point( 1 ) ) );
            // Edge 2 runs from vertex 2 to 0 and faces vertex 1, locked as well, so it is refused
            // for the same reason.
            EXPECT_FALSE( impl.is_collapse_edge_valid( { 0, 2 }, surface.point( 0 ) ) );
            // Run on its own first, to show that the validated passes leave the triangle alone;
            // fill() then repeats them without effect before the border pass.
            impl.collapse_surface();
            EXPECT_TRUE( impl.modifier.is_triangle_active( 0 ) );
            const auto mapping = filler.fill();
            // Edge 0 has two locked ends and is skipped; edge 1 is on the border and collapses.
            // The only triangle goes, and the cleaning removes the vertices left isolated, locked
            // ones included, so the mapping is empty.
            EXPECT_EQ( region.surface->nb_polygons(), 0 );
            EXPECT_EQ( mapping.size(), 0 );
        }
        {
            // The fan whose vertex 1 lies behind edge (2, 3): moving the
            // free centre onto it folds a triangle in 2D only.
            auto region = fill_test_region< D >(
              quarn::modifier_testing::make_surface< D >(
                { { 0, 0 }, { 2, 0 }, { 0.5, 0.1 }, { -1, 0.5 }, { 0, -1 } },
                { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 1 } } ),
              { 1, 2, 3, 4 } );
            quarn::internal::FillRemaining< D > filler{ region };
            auto& impl = filler.impl();
            // With the centre moved to (2, 0), triangle (0, 2, 3) gets the corners (2, 0), (0.5,
            // 0.1) and (-1, 0.5). The cross product of its sides goes from 0.35 to -0.45: it turns
            // over, which the 2D test refuses and the 3D test accepts here.
            EXPECT_EQ( impl.is_collapse_edge_valid( { 0, 0 }, impl.surface.point( 1 ) ),
                       D == 3 );
        }
        quarn::internal::RemainingSurface< D > wrong;
        wrong.surface = std::move(
          quarn::modifier_testing::make_hexagon< D >().surface );
        // The hexagon has seven vertices, its centre and six on the rim, so six entries are one
        // short and the constructor must throw.
        wrong.remeshed_vertices.assign( 6, NO_ID );
        EXPECT_THROW( quarn::internal::FillRemaining< D >{ wrong },
                      quarn::KernovaException );
    }

    TEST( FillRemaining, refusals_and_forced_border_collapses )
    {
        check_fill_refusals< 2 >();
        check_fill_refusals< 3 >();
    }

    TEST( FillRemaining, conformity_pass_keeps_a_border_vertex_whose_collapse_would_fold )
    {
        // A region a flat front left on a thin torus, its points rounded:
        // its first pass leaves free border vertices whose border edge ends
        // share a neighbour besides the opposite corner. Collapsed, two
        // triangles folded onto each other and the output took a triangle
        // repeating a vertex ("[SurfaceMeshBuilder::create_polygon] Vertex
        // 6 is repeated").
        auto region = fill_test_region< 3 >(
          quarn::modifier_testing::make_surface< 3 >(
            { { 9, 26 }, { -9, 100 }, { -3, 102 }, { 15, 27 }, { 11, 3 },
              { 12, 10 }, { 11, 1 }, { 10, 3 }, { 10, 3 }, { 9, 3 }, { 9, 0 },
              { 9, 2 }, { 8, -2 }, { 6, -8 }, { 6, -8 }, { 6, -8 }, { 6, -8 },
              { 3, 25 } },
            { { 0, 1, 2 }, { 0, 2, 3 }, { 4, 0, 3 }, { 3, 5, 4 }, { 5, 6, 4 },
              { 7, 4, 6 }, { 8, 7, 6 }, { 9, 8, 6 }, { 10, 9, 6 },
              { 9, 10, 11 }, { 0, 9, 11 }, { 0, 11, 12 }, { 0, 12, 13 },
              { 13, 14, 0 }, { 14, 15, 0 }, { 15, 16, 0 }, { 16, 17, 0 },
              { 17, 1, 0 } } ),
          {} );
        quarn::internal::FillRemaining< 3 > filler{ region };
        // No vertex is locked, so the mapping could hold nothing but NO_ID and is dropped; what
        // matters is the surface left behind.
        static_cast< void >( filler.fill() );
        const auto& surface = *region.surface;
        for ( index_t t = 0; t < surface.nb_polygons(); ++t )
        {
            const auto v = surface.polygon_vertices( t );
            // A folded pair of triangles would show up as a corner listed twice, so the three
            // corners are compared pairwise.
            EXPECT_TRUE( v[0] != v[1] && v[1] != v[2] && v[2] != v[0] )
              << "triangle " << t << ": " << v[0] << " " << v[1] << " " << v[2];
        }
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( surface ) );
    }
} // namespace
