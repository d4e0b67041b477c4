/*
 * Measures the cost of each edit of a triangulated surface, and of cleaning, on a flat grid of
 * about a million triangles. The grid fixture builds the surface, its adjacencies and then the
 * editor, and numbers triangles so that a square's diagonal can be found by arithmetic. Edits
 * leave inactive triangles behind, so each benchmark has its own way to keep picking active ones:
 * scanning forward, rebuilding the grid or following the returned record.
 */
#include <benchmark/benchmark.h>
#include <chrono>
#include <common/modifier/triangulated_surface_modifier.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <memory>

namespace
{
    using quarn::index_t;
    using quarn::Point;

    // 708 * 708 squares: about one million triangles.
    constexpr index_t SIDE = 708;

    struct Grid
    {
        Grid()
          : surface( create_surface() )
          , builder(
              quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface ) )
        {
            // Bounds are inclusive because 708 squares need 709 points per side, 502681 in all.
            for ( index_t j = 0; j <= SIDE; ++j )
            {
                for ( index_t i = 0; i <= SIDE; ++i )
                {
                    builder->create_point(
                      Point< 3 >{ { static_cast< double >( i ),
                                    static_cast< double >( j ),
                                    0. } } );
                }
            }
            builder->reserve_triangles( 2 * SIDE * SIDE );
            for ( index_t j = 0; j < SIDE; ++j )
            {
                for ( index_t i = 0; i < SIDE; ++i )
                {
                    // Points are numbered row by row, 709 to a row. For i = 2 and j = 1, v00 is
                    // 711 and v01 is 1420, giving triangles (711, 712, 1421) and (711, 1421,
                    // 1420), both counterclockwise.
                    const auto v00 = i + j * ( SIDE + 1 );
                    const auto v01 = v00 + SIDE + 1;
                    builder->create_triangle( { v00, v00 + 1, v01 + 1 } );
                    // Creating the two triangles in succession gives square s the indices 2s and
                    // 2s + 1, on which diagonal() depends.
                    builder->create_triangle( { v00, v01 + 1, v01 } );
                }
            }
            // Has to follow the creation of all triangles and precede the edits, which need to
            // know the neighbours.
            builder->compute_polygon_adjacencies();
            modifier =
              std::make_unique< quarn::TriangulatedSurfaceModifier< 3 > >(
                *surface, *builder );
        }

        static std::unique_ptr< quarn::TriangulatedSurface< 3 > >
        create_surface()
        {
            // The mesh library must be initialised before a surface can be created.
            quarn::KernovaMeshLibrary::initialize();
            return quarn::TriangulatedSurface< 3 >::create();
        }

        /// The diagonal of square s, seen from its first triangle.
        static quarn::PolygonEdge diagonal( index_t square )
        {
            // Local edge 2 runs from the third corner back to the first, which is the diagonal.
            // Square 5 gives triangle 10, edge 2.
            return { 2 * square, 2 };
        }

        Point< 3 > midpoint( const quarn::PolygonEdge& edge ) const
        {
            const auto vertices = surface->polygon_edge_vertices( edge );
            return ( surface->point( vertices[0] ) +
                     surface->point( vertices[1] ) ) *
                   0.5;
        }

        // Members are destroyed in reverse order, so the modifier goes first, while the surface
        // that its destructor accesses still exists.
        std::unique_ptr< quarn::TriangulatedSurface< 3 > > surface;
        std::unique_ptr< quarn::TriangulatedSurfaceBuilder< 3 > > builder;
        std::unique_ptr< quarn::TriangulatedSurfaceModifier< 3 > > modifier;
    };

    void split_edge( benchmark::State& state )
    {
        Grid grid;
        index_t triangle{ 0 };
        for ( auto _ : state )
        {
            // A split deactivates its triangle and perhaps a later one across the edge, so the
            // scan moves on to the next active index. It ends because splits add active triangles.
            while ( !grid.modifier->is_triangle_active( triangle ) )
            {
                ++triangle;
            }
            const quarn::PolygonEdge edge{ triangle, 0 };
            benchmark::DoNotOptimize(
              grid.modifier->split_edge( edge, grid.midpoint( edge ) ) );
        }
        state.SetItemsProcessed( state.iterations() );
    }
    BENCHMARK( split_edge )->Unit( benchmark::kMicrosecond );

    void collapse_edge( benchmark::State& state )
    {
        auto grid = std::make_unique< Grid >();
        index_t square{ 0 };
        for ( auto _ : state )
        {
            // Diagonals of every third square of every third row: the
            // collapses do not touch each other.
            if ( square >= SIDE * SIDE )
            {
                // Rebuilding the grid is kept out of the measured time.
                state.PauseTiming();
                grid = std::make_unique< Grid >();
                square = 0;
                state.ResumeTiming();
            }
            const auto edge = Grid::diagonal( square );
            benchmark::DoNotOptimize(
              grid->modifier->collapse_edge( edge, grid->midpoint( edge ) ) );
            square += 3;
            // True once the row is finished; the step then skips two rows. From square 705, adding
            // 3 gives 708, and adding 1416 gives 2124, the start of row 3. After 236 rows of 236
            // collapses the index reaches SIDE * SIDE and the grid is rebuilt.
            if ( square % SIDE < 3 )
            {
                square += 2 * SIDE - square % SIDE;
            }
        }
        state.SetItemsProcessed( state.iterations() );
    }
    BENCHMARK( collapse_edge )->Unit( benchmark::kMicrosecond );

    void swap_edge( benchmark::State& state )
    {
        Grid grid;
        // Swaps every diagonal, then the new diagonals, and so on.
        std::vector< quarn::PolygonEdge > edges;
        for ( index_t square = 0; square < SIDE * SIDE; ++square )
        {
            edges.push_back( Grid::diagonal( square ) );
        }
        std::size_t next{ 0 };
        for ( auto _ : state )
        {
            const auto info = grid.modifier->swap_edge( edges[next] );
            // The swap deactivates both triangles of the square, so the old edge can't be used
            // again. Storing the new diagonal keeps the entry valid for the next round, and other
            // squares' entries are unaffected because their triangles are not replaced.
            edges[next] = info.new_diagonal[0];
            next = ( next + 1 ) % edges.size();
        }
        state.SetItemsProcessed( state.iterations() );
    }
    BENCHMARK( swap_edge )->Unit( benchmark::kMicrosecond );

    void move_point( benchmark::State& state )
    {
        Grid grid;
        auto x =
          grid.surface->vertex_attribute_manager()
            .find_or_create_attribute< quarn::VariableAttribute, double >(
              "x", 0., { false, true } );
        const auto nb_vertices = grid.surface->nb_vertices();
        index_t vertex{ 0 };
        double shift{ 0.1 };
        for ( auto _ : state )
        {
            const auto& point = grid.surface->point( vertex );
            grid.modifier->move_point(
              vertex,
              Point< 3 >{
                { point.value( 0 ) + shift, point.value( 1 ), 0. } } );
            if ( ++vertex == nb_vertices )
            {
                vertex = 0;
                // Reversing the shift after each full pass brings the points back: x = 3 becomes
                // 3.1, then 3 again. The grid thus stays free of folded triangles however long the
                // run.
                shift = -shift;
            }
        }
        state.SetItemsProcessed( state.iterations() );
    }
    BENCHMARK( move_point )->Unit( benchmark::kMicrosecond );

    void clean( benchmark::State& state )
    {
        for ( auto _ : state )
        {
            // Each iteration needs a fresh grid, since cleaning removes the inactive triangles
            // being measured.
            Grid grid;
            // Splitting the diagonal of every tenth square replaces 10% of
            // the triangles.
            for ( index_t square = 0; square < SIDE * SIDE; square += 10 )
            {
                // Splitting a diagonal replaces the two triangles of its own square alone, so the
                // diagonals computed for later squares are still active.
                const auto edge = Grid::diagonal( square );
                grid.modifier->split_edge( edge, grid.midpoint( edge ) );
            }
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize( grid.modifier->clean() );
            const auto end = std::chrono::steady_clock::now();
            // Reports the cleaning alone, leaving out building and splitting; this goes with
            // UseManualTime() in the registration.
            state.SetIterationTime(
              std::chrono::duration< double >( end - start ).count() );
        }
        // Counts the grid's 1002528 initial triangles per iteration, not the number deleted.
        state.SetItemsProcessed( state.iterations() * 2 * SIDE * SIDE );
    }
    BENCHMARK( clean )->UseManualTime()->Unit( benchmark::kMillisecond );
} // namespace
