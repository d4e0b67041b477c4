/*
 * Builds the output of a finished front: the mesh made so far, plus copies of the background
 * regions that the front left uncovered. Macro edges with a free side are joined into closed
 * cycles, and a flood fill started beyond each cycle copies the unpainted triangles it reaches
 * into a separate surface. Two maps from background ids to copied ids, local to one region, keep
 * shared corners and triangles from being copied twice. Coverage is read from triangle_info, where
 * the fill also writes its own mark, so the order of the cycles matters and the result can be
 * taken once.
 */
#include <absl/container/flat_hash_set.h>
#include <kernova/basic/exception.h>
#include <simplex/frontal/detail/frontal_remesher_impl.h>
#include <stack>

namespace
{
    /// A chain of open macro edges holds fewer.
    constexpr quarn::index_t MAX_CHAIN_MACRO_EDGES = 1000;
    /// "triangle info" of a background triangle copied into a region.
    constexpr quarn::index_t REMAINING_MARK = quarn::NO_ID - 1;
} // namespace

namespace quarn::internal
{
    template< index_t dimension >
    RemeshedSurface< dimension > FrontalRemesher< dimension >::Impl::get_result()
    {
        if ( result_taken )
        {
            throw KernovaException(
              "[Frontal::get_result] The result was taken already" );
        }
        triangles();
        const auto cycles = macro_edges_cycles();
        // Set after triangles() and macro_edges_cycles(), so an exception from either leaves the
        // result still to be taken.
        result_taken = true;
        auto result = remesher.common_output();
        for ( const auto& cycle : cycles )
        {
            if ( auto region = compute_remaining( cycle ) )
            {
                result.remaining.push_back( std::move( region.value() ) );
            }
        }
        return result;
    }

    // Walks the open macro edges end to start into chains, then cuts a chain wherever it returns
    // to a vertex it has passed, so that no returned cycle starts two macro edges at the same
    // vertex. Some open macro edge must start at the end of each one walked, or starts.at throws.
    template< index_t dimension >
    auto FrontalRemesher< dimension >::Impl::macro_edges_cycles() const
      -> MacroEdgeCycles
    {
        std::vector< index_t > open;
        absl::flat_hash_map< index_t, std::vector< index_t > > starts;
        for ( index_t m = 0; m < nb_macro_edges(); ++m )
        {
            if ( macro_edge_triangles.at( m ).second == NO_ID )
            {
                open.push_back( m );
                // Where the front touches itself, several open macro edges leave the same vertex,
                // hence a list.
                starts[macro_edge_vertices( m ).first].push_back( m );
            }
        }
        MacroEdgeCycles cycles;
        std::vector< bool > visited( macro_edge_ends.size(), false );
        for ( const auto start : open )
        {
            if ( visited[start] )
            {
                continue;
            }
            std::vector< index_t > chain;
            for ( auto current = start;; )
            {
                visited[current] = true;
                chain.push_back( current );
                if ( chain.size() >= MAX_CHAIN_MACRO_EDGES )
                {
                    throw KernovaException(
                      "[Frontal::macro_edges_cycles] Safety count exceeded" );
                }
                const auto& next_ones =
                  starts.at( macro_edge_vertices( current ).second );
                // With several candidates the lowest unvisited id is followed. The choice may run
                // through a touching point in an unhelpful order, which the split below sorts out.
                const auto next = std::find_if(
                  next_ones.begin(), next_ones.end(),
                  [&visited]( index_t m ) { return !visited[m]; } );
                // Reaching the first vertex again does not end the chain while an unvisited macro
                // edge still leaves it.
                if ( next == next_ones.end() )
                {
                    break;
                }
                current = *next;
            }
            // Split the chain into simple cycles where it meets itself.
            absl::flat_hash_map< index_t, std::size_t > positions;
            std::vector< bool > taken( chain.size(), false );
            // With macro edges starting at A, B, C, B, D, position 3 meets B again: positions 1
            // and 2 become the cycle B-C, B moves to position 3, and positions 0, 3 and 4 are left
            // for the cycle A-B-D.
            for ( std::size_t k = 0; k < chain.size(); ++k )
            {
                const auto vertex = macro_edge_vertices( chain[k] ).first;
                const auto found = positions.find( vertex );
                if ( found == positions.end() )
                {
                    positions.emplace( vertex, k );
                    continue;
                }
                std::vector< index_t > cycle;
                for ( auto j = found->second; j < k; ++j )
                {
                    if ( taken[j] )
                    {
                        continue;
                    }
                    taken[j] = true;
                    cycle.push_back( chain[j] );
                    // Vertices of a cycle cut off are forgotten, or a later visit would cut at a
                    // position already taken. This also erases the entry behind found, which must
                    // not be read after this loop.
                    positions.erase( macro_edge_vertices( chain[j] ).first );
                }
                cycles.push_back( std::move( cycle ) );
                positions[vertex] = k;
            }
            std::vector< index_t > last;
            for ( std::size_t k = 0; k < chain.size(); ++k )
            {
                if ( !taken[k] )
                {
                    last.push_back( chain[k] );
                }
            }
            // Holds at least the last macro edge of the chain, which is not taken above because j
            // stays below k.
            cycles.push_back( std::move( last ) );
        }
        return cycles;
    }

    // Returns the copy's index of a background vertex, creating its point on the first request.
    // The index is the map's size before insertion, so every point of the copy must be created
    // here, or the map and the builder's numbering drift apart.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::create_remaining_vertex(
      TriangulatedSurfaceBuilder< dimension >& leftover_builder,
      LeftoverMap& vertex_map,
      index_t vertex ) const
    {
        const auto [found, inserted] = vertex_map.try_emplace(
          vertex, static_cast< index_t >( vertex_map.size() ) );
        if ( inserted )
        {
            leftover_builder.create_point( background.point( vertex ) );
        }
        return found->second;
    }

    // Returns the existing copy if there is one. Corners keep their background order, so local
    // edge e means the same edge in both surfaces; compute_remaining relies on this when it links
    // neighbours.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::create_remaining_triangle(
      TriangulatedSurfaceBuilder< dimension >& leftover_builder,
      LeftoverMap& triangle_map,
      LeftoverMap& vertex_map,
      index_t triangle ) const
    {
        const auto found = triangle_map.find( triangle );
        if ( found != triangle_map.end() )
        {
            return found->second;
        }
        const auto vertices = background.polygon_vertices( triangle );
        std::array< index_t, 3 > copied{};
        for ( const local_index_t v : { 0, 1, 2 } )
        {
            copied[v] =
              create_remaining_vertex( leftover_builder, vertex_map, vertices[v] );
        }
        const auto index = leftover_builder.create_triangle( copied );
        triangle_map.emplace( triangle, index );
        return index;
    }

    // Copies the uncovered region beyond a cycle, or returns nullopt if the fill finds no
    // triangle. Marks written to triangle_info outlast the call, while the maps do not.
    template< index_t dimension >
    std::optional< RemainingSurface< dimension > >
      FrontalRemesher< dimension >::Impl::compute_remaining(
        absl::Span< const index_t > cycle )
    {
        RemainingSurface< dimension > region;
        region.surface = TriangulatedSurface< dimension >::create();
        auto leftover_builder =
          TriangulatedSurfaceBuilder< dimension >::create( *region.surface );
        LeftoverMap vertex_map;
        LeftoverMap triangle_map;
        // Vertices of macro edge polygon edges whose far side is painted,
        // in the order met.
        std::vector< index_t > painted_side;
        absl::flat_hash_set< index_t > painted_side_set;
        std::stack< index_t > stack;
        for ( const auto macro_edge : cycle )
        {
            const auto [a, b] = macro_edge_vertices( macro_edge );
            // Walked from b to a, against the macro edge, so the vertices stored for the cycle
            // begin at b and number one more than the path's polygon edges.
            const auto path = macro_edge_path( b, a, macro_edge );
            std::vector< index_t > along{ create_remaining_vertex(
              *leftover_builder, vertex_map, b ) };
            for ( const auto& oriented : path )
            {
                const auto vertices =
                  background.polygon_edge_vertices( oriented.edge );
                for ( const auto vertex : vertices )
                {
                    create_remaining_vertex( *leftover_builder, vertex_map, vertex );
                }
                along.push_back( vertex_map.at( oriented.head( background ) ) );
                // A polygon edge on the border has nothing beyond it, so its own triangle is
                // tested instead.
                const auto beyond = background.polygon_adjacent( oriented.edge )
                                      .value_or( oriented.edge.polygon_id );
                if ( !is_macro_triangle( beyond ) )
                {
                    stack.push( beyond );
                    continue;
                }
                for ( const auto vertex : vertices )
                {
                    if ( painted_side_set.insert( vertex ).second )
                    {
                        painted_side.push_back( vertex );
                    }
                }
            }
            region.cycle_vertices.push_back( std::move( along ) );
        }
        while ( !stack.empty() )
        {
            const auto triangle = stack.top();
            stack.pop();
            if ( is_macro_triangle( triangle ) )
            {
                continue;
            }
            // The mark is set on popping, not on pushing, so a triangle may wait on the stack
            // several times.
            triangle_info->set_value( triangle, REMAINING_MARK );
            const auto copy = create_remaining_triangle(
              *leftover_builder, triangle_map, vertex_map, triangle );
            for ( const local_index_t e : { 0, 1, 2 } )
            {
                const PolygonEdge edge{ triangle, e };
                // Polygon edges carrying a macro edge are walls: the fill neither crosses them nor
                // links the copies on their two sides.
                if ( last_macro_edge_id( edge ) != NO_ID )
                {
                    continue;
                }
                const auto adjacent = background.polygon_adjacent_edge( edge );
                if ( !adjacent )
                {
                    continue;
                }
                const auto mark = triangle_info->value( adjacent->polygon_id );
                if ( mark == REMAINING_MARK )
                {
                    // A marked neighbour must have been copied in this same call; at() throws for
                    // one that is not in this region's map.
                    const auto other = triangle_map.at( adjacent->polygon_id );
                    leftover_builder->set_polygon_adjacent( { copy, e }, other );
                    leftover_builder->set_polygon_adjacent(
                      { other, adjacent->edge_id }, copy );
                }
                else if ( mark == NO_ID )
                {
                    stack.push( adjacent->polygon_id );
                }
            }
        }
        if ( region.surface->nb_polygons() == 0 )
        {
            return std::nullopt;
        }
        // Adds the triangles around the vertices on the painted side that the fill did not reach,
        // listing their copied indices apart. One touching two such vertices is added once, since
        // its first copy enters triangle_map.
        for ( const auto vertex : painted_side )
        {
            for ( const auto& corner : background.polygons_around_vertex( vertex ) )
            {
                if ( triangle_map.contains( corner.polygon_id ) )
                {
                    continue;
                }
                region.added_triangles.push_back(
                  create_remaining_triangle( *leftover_builder, triangle_map,
                                             vertex_map, corner.polygon_id ) );
            }
        }
        // Counted after the added triangles, which may have brought new vertices.
        const auto nb_leftover = region.surface->nb_vertices();
        region.remeshed_vertices.assign( nb_leftover, NO_ID );
        region.background_vertices.assign( nb_leftover, NO_ID );
        for ( const auto& [vertex, leftover] : vertex_map )
        {
            region.background_vertices[leftover] = vertex;
            region.remeshed_vertices[leftover] = vertex_info->value( vertex );
        }
        leftover_builder->compute_polygon_adjacencies();
        return region;
    }

    // The members are defined in a source file, so the dimensions in use are instantiated here.
    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace quarn::internal
