/*
 * Builds a tetrahedral solid over a box and refines it until its tetrahedra suit a metric. A
 * coarse grid is converted to tetrahedra, those too large for the metric are queued, and the
 * longest edge of the queue's top candidate is split at its midpoint, the new tetrahedra being
 * tested in turn. For a grid metric with positive cells, the scaled cell values are gathered once,
 * with minima per block of cells, so that many tetrahedra can be dismissed before the exact
 * search; other metrics are queried for each tetrahedron. Queue entries may be outdated and are
 * checked when they are popped.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <common/metric/grid_metric.h>
#include <common/metric/metric.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <explicit/build_solid.h>
#include <explicit/tetrahedron_split_candidate.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/spatial/grid.h>
#include <kernova/spatial/grid_to_solid.h>
#include <kernova/spatial/rasterize.h>
#include <limits>
#include <queue>
#include <vector>

namespace
{
    constexpr quarn::index_t MAXIMUM_NB_GRID_CELLS{ 100000 };
    constexpr quarn::index_t MAXIMUM_NB_TETRAHEDRA{ 16000000 };
    /// 2√3, as the split test has always written it.
    constexpr double SPLIT_FACTOR{ 3.4641016151377544 };

    using SplitQueue =
      std::priority_queue< quarn::internal::TetrahedronSplitCandidate >;

    /// The grid and cell values of a grid metric whose every cell is
    /// positive (not NaN): on those, a tetrahedron is split when a cell it
    /// meets is small enough, which a search stopping at the first such
    /// cell answers as the smallest value over all of them would.
    struct BuildSolidCells
    {
        /// Cells per side of a block.
        static constexpr quarn::index_t BLOCK{ 4 };

        // Not owned: it points into the metric, which must outlive this object. Null sends every
        // size test to the metric's own minimal_metric query.
        const quarn::Grid< 3 >* grid{ nullptr };
        std::vector< double > values;
        /// The smallest value: a tetrahedron whose shortest edge is at
        /// most 2√3 times it meets no cell small enough.
        double smallest{ 0 };
        /// The smallest value of each block of BLOCK³ cells (fewer at the
        /// grid's far sides), blocks numbered as cells are.
        std::array< quarn::index_t, 3 > nb_blocks{ 0, 0, 0 };
        // Lets a search pass up to 64 cells with one comparison.
        std::vector< double > block_smallest;
    };

    /// The smallest value of each block of the cells.
    void build_solid_blocks( BuildSolidCells& cells )
    {
        // Needs the grid and the values to be set already.
        const auto& grid = *cells.grid;
        std::array< quarn::index_t, 3 > nb;
        for ( const quarn::local_index_t axis : { 0, 1, 2 } )
        {
            nb[axis] = grid.nb_cells_in_direction( axis );
            // Rounded up so that a partial block at the far side is counted: 10 cells give (10 +
            // 3) / 4 = 3 blocks, the last one holding 2 cells.
            cells.nb_blocks[axis] =
              ( nb[axis] + BuildSolidCells::BLOCK - 1 ) / BuildSolidCells::BLOCK;
        }
        // Infinity is the neutral start for a minimum. The product is computed in size_t so that
        // it does not overflow index_t.
        cells.block_smallest.assign(
          static_cast< std::size_t >( cells.nb_blocks[0] ) * cells.nb_blocks[1] *
            cells.nb_blocks[2],
          std::numeric_limits< double >::infinity() );
        std::size_t cell{ 0 };
        for ( quarn::index_t k = 0; k < nb[2]; k++ )
        {
            for ( quarn::index_t j = 0; j < nb[1]; j++ )
            {
                // Index of the first block in the row holding cells (j, k). With 3 x 3 x 3 blocks,
                // j = 5 and k = 9 give 3 * (1 + 3 * 2) = 21, and i = 7 then falls in block 22.
                const auto row =
                  static_cast< std::size_t >( cells.nb_blocks[0] ) *
                  ( j / BuildSolidCells::BLOCK +
                    static_cast< std::size_t >( cells.nb_blocks[1] ) *
                      ( k / BuildSolidCells::BLOCK ) );
                // The running cell index relies on i varying fastest, then j, then k, the same
                // numbering build_solid_may_split uses to read the values.
                for ( quarn::index_t i = 0; i < nb[0]; i++, cell++ )
                {
                    auto& block =
                      cells.block_smallest[row + i / BuildSolidCells::BLOCK];
                    block = std::min( block, cells.values[cell] );
                }
            }
        }
    }

    /// Whether a cell near the tetrahedron may be small enough for its
    /// shortest edge: false when no cell of its bounding box widened by two
    /// cells on each side (within the grid) is, and then no cell it meets
    /// is either. Blocks whose smallest value is too large are passed whole.
    bool build_solid_may_split( const BuildSolidCells& cells,
                                const quarn::Tetrahedron& tetrahedron,
                                double shortest )
    {
        // True when the edge is too long for a cell of this value. For an edge of 1, a value of
        // 0.28 gives 0.97 and asks for a split, while 0.29 gives 1.005 and does not.
        const auto too_large = [shortest]( double value )
        { return shortest > SPLIT_FACTOR * value; };
        // If the smallest cell of the grid does not ask for a split, no other cell can.
        if ( !too_large( cells.smallest ) )
        {
            return false;
        }
        const auto& grid = *cells.grid;
        std::array< quarn::index_t, 3 > first;
        std::array< quarn::index_t, 3 > last;
        for ( const quarn::local_index_t axis : { 0, 1, 2 } )
        {
            auto low = std::numeric_limits< double >::infinity();
            auto high = -low;
            for ( const auto& vertex : tetrahedron.vertices() )
            {
                low = std::min( low, vertex.get().value( axis ) );
                high = std::max( high, vertex.get().value( axis ) );
            }
            const auto nb = grid.nb_cells_in_direction( axis );
            const auto origin = grid.origin().value( axis );
            const auto length = grid.cell_length_in_direction( axis );
            // With origin 0, cells of 0.5 and 5 cells on the axis, a tetrahedron from 1.2 to 1.7
            // lies in cells 2 to 3. Widening gives 0 to 5, which the clamping below cuts to 0 to
            // 4. The margin absorbs rounding at cell borders.
            const auto lowest = std::floor( ( low - origin ) / length ) - 2;
            const auto highest = std::floor( ( high - origin ) / length ) + 2;
            // Written as a negation so that a NaN bound, which fails both comparisons, also takes
            // this branch.
            if ( !( lowest <= static_cast< double >( nb - 1 ) &&
                    highest >= 0 ) )
            {
                // Outside the grid, or not finite: the exact search decides.
                return true;
            }
            // Clamped while still a double, so the conversion to index_t gets a value between 0
            // and nb - 1.
            first[axis] = static_cast< quarn::index_t >( std::max( lowest, 0. ) );
            last[axis] = static_cast< quarn::index_t >(
              std::min( highest, static_cast< double >( nb - 1 ) ) );
        }
        constexpr auto BLOCK = BuildSolidCells::BLOCK;
        const auto nx = grid.nb_cells_in_direction( 0 );
        const auto ny = grid.nb_cells_in_direction( 1 );
        for ( auto bk = first[2] / BLOCK; bk <= last[2] / BLOCK; bk++ )
        {
            for ( auto bj = first[1] / BLOCK; bj <= last[1] / BLOCK; bj++ )
            {
                for ( auto bi = first[0] / BLOCK; bi <= last[0] / BLOCK; bi++ )
                {
                    const auto block =
                      bi + static_cast< std::size_t >( cells.nb_blocks[0] ) *
                             ( bj + static_cast< std::size_t >(
                                      cells.nb_blocks[1] ) *
                                      bk );
                    // The block's minimum is not small enough, so none of its cells is.
                    if ( !too_large( cells.block_smallest[block] ) )
                    {
                        continue;
                    }
                    // Only the part of the block inside the cell range is visited: block 1 covers
                    // cells 4 to 7, and a range of 2 to 5 leaves 4 to 5.
                    for ( auto k = std::max( first[2], bk * BLOCK );
                          k <= std::min( last[2], bk * BLOCK + BLOCK - 1 ); k++ )
                    {
                        for ( auto j = std::max( first[1], bj * BLOCK );
                              j <= std::min( last[1], bj * BLOCK + BLOCK - 1 );
                              j++ )
                        {
                            for ( auto i = std::max( first[0], bi * BLOCK );
                                  i <= std::min( last[0], bi * BLOCK + BLOCK - 1 );
                                  i++ )
                            {
                                if ( too_large( cells.values
                                                  [i + static_cast< std::size_t >( nx ) *
                                                         ( j + static_cast< std::size_t >( ny ) * k )] ) )
                                {
                                    // One cell is enough here. It may lie in the bounding box
                                    // without meeting the tetrahedron, which is why the caller
                                    // still runs the exact search.
                                    return true;
                                }
                            }
                        }
                    }
                }
            }
        }
        return false;
    }

    /// The cells of the metric times the scale, no grid for another metric
    /// or a cell that is not positive.
    BuildSolidCells build_solid_cells( const quarn::Metric< 3 >& metric,
                                       double scale )
    {
        // Gives null for any other kind of metric, and the default object returned then has no
        // grid.
        const auto* grid_metric =
          dynamic_cast< const quarn::GridMetric< 3 >* >( &metric );
        if ( grid_metric == nullptr )
        {
            return {};
        }
        BuildSolidCells cells;
        const auto nb_cells = grid_metric->grid().nb_cells();
        cells.values.reserve( nb_cells );
        for ( quarn::index_t cell = 0; cell < nb_cells; cell++ )
        {
            const auto value = grid_metric->metric( cell );
            // The negated test also catches NaN. A single such cell drops the values gathered so
            // far and leaves the whole metric to the general query, because the cell search is
            // equivalent to it only when every cell is positive.
            if ( !( value > 0 ) )
            {
                return {};
            }
            // The scale is applied here, so the comparisons on cells must not apply it again.
            cells.values.push_back( scale * value );
        }
        cells.grid = &grid_metric->grid();
        // min_element returns the end iterator for an empty range, which must not be dereferenced.
        if ( !cells.values.empty() )
        {
            cells.smallest =
              *std::min_element( cells.values.begin(), cells.values.end() );
            build_solid_blocks( cells );
        }
        return cells;
    }

    /// Whether the shortest edge exceeds 2√3 times the smallest metric
    /// (times the scale) over the tetrahedron; a meaningless smallest
    /// metric says no.
    bool build_solid_is_too_large( const quarn::Tetrahedron& tetrahedron,
                                   double shortest,
                                   const quarn::Metric< 3 >& metric,
                                   double scale,
                                   const BuildSolidCells& cells )
    {
        if ( cells.grid != nullptr )
        {
            // Cheap filter ahead of the exact search. It may say yes too often but never misses a
            // cell the tetrahedron meets, so a no is final.
            if ( !build_solid_may_split( cells, tetrahedron, shortest ) )
            {
                return false;
            }
            return quarn::tetrahedron_meets_cell_where(
              *cells.grid,
              tetrahedron,
              [&cells, shortest]( quarn::index_t cell )
              { return shortest > SPLIT_FACTOR * cells.values[cell]; } );
        }
        const auto minimal = scale * metric.minimal_metric( tetrahedron );
        // Without the positivity test, a zero or negative metric would make every tetrahedron with
        // a positive shortest edge qualify, and splitting would go on until the tetrahedra limit.
        return std::isfinite( minimal ) && minimal > 0 &&
               shortest > SPLIT_FACTOR * minimal;
    }

    /// Queues the tetrahedron's candidate when its shortest edge exceeds
    /// 2√3 times its minimal metric (times the scale). A failed or
    /// meaningless query keeps it out.
    void queue_if_too_large( const quarn::TetrahedralSolid< 3 >& solid,
                             const quarn::Metric< 3 >& metric,
                             double scale,
                             const BuildSolidCells& cells,
                             quarn::index_t tetrahedron,
                             SplitQueue& queue,
                             quarn::ProgressLogger& logger )
    {
        // Covers the candidate's construction as well as the metric query: whichever raises, the
        // tetrahedron stays as it is and the construction goes on.
        try
        {
            auto candidate =
              quarn::internal::TetrahedronSplitCandidate::of_tetrahedron(
                solid, tetrahedron );
            if ( build_solid_is_too_large( solid.tetrahedron( tetrahedron ),
                                           candidate.shortest,
                                           metric,
                                           scale,
                                           cells ) )
            {
                queue.push( std::move( candidate ) );
                // Adds one expected step for each queued candidate. build_solid counts one done
                // step for each popped candidate, so both totals agree once the queue is empty.
                logger.increment_nb_steps();
            }
        }
        catch ( const quarn::KernovaException& )
        {
        }
    }
} // namespace

namespace quarn::internal
{
    // Walks the three edges of each of the four facets. A tetrahedron's six edges are thus each
    // seen twice, which does not change the shortest or the longest length.
    TetrahedronSplitCandidate TetrahedronSplitCandidate::of_tetrahedron(
      const TetrahedralSolid< 3 >& solid,
      index_t tetrahedron )
    {
        TetrahedronSplitCandidate candidate;
        for ( local_index_t f = 0; f < 4; f++ )
        {
            const PolyhedronFacet facet{ tetrahedron, f };
            const auto vertices = solid.polyhedron_facet_vertices( facet );
            for ( local_index_t e = 0; e < 3; e++ )
            {
                const auto& start = solid.point( vertices[e] );
                const auto& end = solid.point( vertices[( e + 1 ) % 3] );
                const auto length = point_point_distance( start, end );
                candidate.shortest = std::min( candidate.shortest, length );
                // Strict, so among edges of equal length the first one met is kept. The choice
                // then depends on the facet and vertex order alone, which makes it repeatable.
                if ( length > candidate.longest )
                {
                    candidate.longest = length;
                    // Edge e of a facet joins its vertices e and ( e + 1 ) % 3, so edge 2 joins
                    // vertices 2 and 0. The midpoint is stored with it so that the split needs no
                    // new computation.
                    candidate.edge = PolyhedronFacetEdge{ facet, e };
                    candidate.midpoint = ( start + end ) * 0.5;
                }
            }
        }
        return candidate;
    }

    std::unique_ptr< TetrahedralSolid< 3 > > build_solid(
      const BoundingBox< 3 >& box,
      const Metric< 3 >& metric,
      double scale )
    {
        // The negated comparison rejects NaN along with zero and negative scales; isfinite rejects
        // infinity.
        if ( !( scale > 0 ) || !std::isfinite( scale ) )
        {
            throw KernovaException(
              "[build_solid] The metric's scale should be positive and "
              "finite, provided ",
              scale );
        }
        // The grid is only needed for the conversion and is released when the lambda returns.
        auto solid = [&]
        {
            const auto grid =
              build_grid_from_bbox_target_length_and_maximum_cell_number(
                box, scale * metric.median_metric(), MAXIMUM_NB_GRID_CELLS );
            return convert_grid_into_tetrahedral_solid( grid );
        }();
        // Computed once for the whole construction; it keeps a pointer into the metric, which is
        // valid for the duration of this call.
        const auto cells = build_solid_cells( metric, scale );
        auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
        {
            TetrahedralSolidModifier modifier{ *solid, *builder };
            ProgressLogger logger{ "Solid split", 0 };
            SplitQueue queue;
            // Counts the active tetrahedra. It is kept by hand because split tetrahedra stay in
            // the solid, deactivated, until the final cleaning.
            index_t nb_tetrahedra = solid->nb_polyhedra();
            for ( index_t t = 0; t < nb_tetrahedra; t++ )
            {
                queue_if_too_large(
                  *solid, metric, scale, cells, t, queue, logger );
            }
            while ( !queue.empty() )
            {
                // Copied, because the reference given by top() is no longer valid after pop().
                const auto candidate = queue.top();
                queue.pop();
                logger.increment();
                // Splitting an edge replaces every tetrahedron around it, including some that
                // still wait in the queue. Their entries are dropped here rather than searched for
                // at each split.
                if ( !modifier.is_tetrahedron_active(
                       candidate.edge.polyhedron_facet.polyhedron_id ) )
                {
                    continue;
                }
                const auto split =
                  modifier.split_edge( candidate.edge, candidate.midpoint );
                // Each tetrahedron around the edge becomes two, one per side, so the net gain is
                // the size of one side: 6 tetrahedra around an edge become 12, which adds 6.
                nb_tetrahedra +=
                  static_cast< index_t >( split.start_side.tetrahedra.size() );
                if ( nb_tetrahedra > MAXIMUM_NB_TETRAHEDRA )
                {
                    throw KernovaException(
                      "[build_solid] Too many tetrahedra for the metric" );
                }
                // Halves can still be too large, so both sides go through the same test as the
                // initial tetrahedra.
                for ( const auto* side :
                      { &split.start_side, &split.end_side } )
                {
                    for ( const auto& tetrahedron : side->tetrahedra )
                    {
                        queue_if_too_large( *solid,
                                            metric,
                                            scale,
                                            cells,
                                            tetrahedron.new_element,
                                            queue,
                                            logger );
                    }
                }
            }
            // Must wait until the queue is empty, since candidates refer to tetrahedra by index
            // and removing the deactivated ones changes the numbering.
            modifier.clean();
        }
        return solid;
    }
} // namespace quarn::internal
