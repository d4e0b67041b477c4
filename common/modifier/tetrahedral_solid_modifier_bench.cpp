/*
 * Times edge splits, edge collapses, edge swaps and clean() on a cube solid, with throughput in
 * edits per second for the first three. Edits change the solid for good, so an iteration starts by
 * building a new solid and editor with the timer stopped; otherwise later iterations would measure
 * a different mesh. Collapses and swaps share one driver that visits a fixed list of well
 * separated inner edges, while splits walk the tetrahedra and skip those already replaced.
 */
#include <benchmark/benchmark.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <optional>

namespace
{
    using namespace quarn;

    /// About one million tetrahedra.
    constexpr index_t CUBE_SIZE = 55;

    /// A cube solid and its editor, rebuilt outside the timed part.
    struct Editing
    {
        Editing()
          : fixture{ test::make_cube( CUBE_SIZE ) }
          , modifier{ *fixture.solid, *fixture.builder }
        {
        }

        // Declared before the editor: it is built first, so the references handed to the editor
        // are valid, and destroyed last, so the editor's destructor can still remove its
        // attributes from the solid.
        test::SolidFixture fixture;
        TetrahedralSolidModifier modifier;
    };

    /// One inner axis edge per cell, cells `step` apart so that the edits
    /// do not overlap.
    std::vector< std::array< index_t, 2 > > spaced_edges( index_t step )
    {
        std::vector< std::array< index_t, 2 > > edges;
        // The bounds keep both ends of an edge off the cube's surface: x is at most 52, so x + 1
        // is at most 53. Step 3 gives 18 values on each axis, 5832 edges; step 2 gives 27 * 27 *
        // 26 = 18954.
        for ( index_t z = 1; z + 1 < CUBE_SIZE; z += step )
        {
            for ( index_t y = 1; y + 1 < CUBE_SIZE; y += step )
            {
                for ( index_t x = 1; x + 2 < CUBE_SIZE; x += step )
                {
                    edges.push_back(
                      { test::cube_vertex( CUBE_SIZE, x, y, z ),
                        test::cube_vertex( CUBE_SIZE, x + 1, y, z ) } );
                }
            }
        }
        return edges;
    }

    /// Rebuilds the solid and its editor outside the timed part.
    Editing& rebuild( benchmark::State& state,
                      std::optional< Editing >& editing )
    {
        state.PauseTiming();
        // Frees the previous solid before the next is built, so two of this size are never held at
        // once; references from the previous call dangle from here on.
        editing.reset();
        editing.emplace();
        state.ResumeTiming();
        return *editing;
    }

    /// Times `edit` on each spaced edge of a fresh solid.
    template< typename Edit >
    void edit_spaced_edges( benchmark::State& state, index_t step, Edit&& edit )
    {
        const auto edges = spaced_edges( step );
        std::optional< Editing > editing;
        for ( auto _ : state )
        {
            auto& current = rebuild( state, editing );
            const auto& solid = *current.fixture.solid;
            for ( const auto& edge : edges )
            {
                // The lookup by vertices is part of the timed work. It still finds the edge
                // because the spacing kept earlier edits away from the tetrahedra around it.
                edit( current.modifier,
                      solid.polyhedron_facet_edge_from_vertices( edge ).value(),
                      edge );
            }
        }
        state.SetItemsProcessed( state.iterations() *
                                 static_cast< std::int64_t >( edges.size() ) );
    }

    void BM_SolidSplitEdges( benchmark::State& state )
    {
        std::optional< Editing > editing;
        std::int64_t nb_splits{ 0 };
        for ( auto _ : state )
        {
            auto& current = rebuild( state, editing );
            const auto& solid = *current.fixture.solid;
            auto& modifier = current.modifier;
            // Fixed before the loop, since splits append tetrahedra and a live count would keep
            // growing.
            const auto nb_tetrahedra = solid.nb_polyhedra();
            // An edge of every fifth original tetrahedron still in place.
            for ( index_t t = 0; t < nb_tetrahedra; t += 5 )
            {
                // Splitting an edge replaces the tetrahedra around it, possibly one visited later,
                // and split_edge refuses an inactive tetrahedron. The skips make the number of
                // splits unknown beforehand, hence the counter.
                if ( !modifier.is_tetrahedron_active( t ) )
                {
                    continue;
                }
                const PolyhedronFacetEdge edge{ { t, 3 }, 0 };
                const auto vertices =
                  solid.polyhedron_facet_edge_vertices( edge );
                benchmark::DoNotOptimize( modifier.split_edge(
                  edge, solid.edge_barycenter( vertices ) ) );
                nb_splits++;
            }
        }
        state.SetItemsProcessed( nb_splits );
    }
    BENCHMARK( BM_SolidSplitEdges )->Unit( benchmark::kMillisecond );

    void BM_SolidCollapseEdges( benchmark::State& state )
    {
        // Step 3, because a collapse changes the tetrahedra around both ends: along x, edges 1-2
        // and 4-5 share none, whereas 1-2 and 3-4 would meet in the cells between 2 and 3.
        edit_spaced_edges(
          state,
          3,
          []( TetrahedralSolidModifier& modifier,
              const PolyhedronFacetEdge& edge,
              const std::array< index_t, 2 >& vertices )
          {
              benchmark::DoNotOptimize( modifier.collapse_edge(
                edge, modifier.solid().edge_barycenter( vertices ) ) );
          } );
    }
    BENCHMARK( BM_SolidCollapseEdges )->Unit( benchmark::kMillisecond );

    void BM_SolidSwapEdges( benchmark::State& state )
    {
        // Step 2 is enough here: a swap replaces just the tetrahedra around the edge, and those of
        // neighbouring listed edges lie in different cells.
        edit_spaced_edges(
          state,
          2,
          []( TetrahedralSolidModifier& modifier,
              const PolyhedronFacetEdge& edge,
              const std::array< index_t, 2 >& /*vertices*/ )
          {
              // The third vertex of the edge's facet is in its ring.
              const auto apex = modifier.solid().polyhedron_facet_edge_vertices(
                { edge.polyhedron_facet,
                  static_cast< local_index_t >( ( edge.edge_id + 1 ) %
                                                3 ) } )[1];
              // The next edge round the facet starts where this one ends, so its second vertex is
              // the remaining one; the modulo takes edge 2 back to edge 0.
              benchmark::DoNotOptimize( modifier.swap_edge( edge, apex ) );
          } );
    }
    BENCHMARK( BM_SolidSwapEdges )->Unit( benchmark::kMillisecond );

    void BM_SolidCleanAfterReplacingTenPercent( benchmark::State& state )
    {
        std::optional< Editing > editing;
        for ( auto _ : state )
        {
            auto& current = rebuild( state, editing );
            // rebuild() has restarted the timer, so it is stopped again while the edits are
            // prepared.
            state.PauseTiming();
            const auto& solid = *current.fixture.solid;
            auto& modifier = current.modifier;
            if ( state.range( 0 ) != 0 )
            {
                solid.enable_edges();
                solid.enable_facets();
            }
            const auto nb_tetrahedra = solid.nb_polyhedra();
            // No activity check is needed: splitting t deactivates t alone, and the loop stays
            // within the original tetrahedra.
            for ( index_t t = 0; t < nb_tetrahedra; t += 10 )
            {
                modifier.split_tetrahedron( t,
                                            solid.polyhedron_barycenter( t ) );
            }
            state.ResumeTiming();
            benchmark::DoNotOptimize( modifier.clean() );
        }
    }
    // Argument: with the edge and facet indexes.
    BENCHMARK( BM_SolidCleanAfterReplacingTenPercent )
      ->Arg( 0 )
      ->Arg( 1 )
      ->Unit( benchmark::kMillisecond );
} // namespace
