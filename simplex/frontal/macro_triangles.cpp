/*
 * Builds one output triangle on a front macro edge by laying its two other sides, filling the
 * background triangles they enclose and checking the result before anything is added to the
 * output. process_macro_triangle drives this and re-enters itself through retry_macro_triangle
 * with another apex when a side proposes a vertex or the filled region has internal corners. Until
 * create_macro_triangle runs, newly created sides are provisional and are removed when the attempt
 * fails. A side search can change the background mesh even when it fails, so the vertices held by
 * the edge and its sides are refreshed after each search.
 */
#include <algorithm>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <simplex/frontal/detail/frontal_remesher_impl.h>
#include <vector>

namespace
{
    /// Retries of a macro triangle with another corner, per front macro
    /// edge.
    constexpr quarn::index_t MAX_MACRO_TRIANGLE_RETRIES = 32;

    /// Smallest cosine between an output triangle's normal and the summed
    /// normal of the background triangles it covers (about 75 degrees).
    constexpr double MIN_MACRO_TRIANGLE_FACING = 0.25;
} // namespace

namespace quarn::internal
{
    // Counts the attempt before recursing, so that nested retries and the loop over inner corners
    // share one budget. The counter is not reset here: once it stands at 32, each further call
    // returns false at once.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::retry_macro_triangle(
      MacroEdge& edge,
      double min_distance,
      ImproveCheck& check )
    {
        if ( nb_macro_triangle_retries >= MAX_MACRO_TRIANGLE_RETRIES )
        {
            return false;
        }
        ++nb_macro_triangle_retries;
        return process_macro_triangle( edge, min_distance, check );
    }

    // Returns true once the output triangle exists. On false, the sides created by the attempt
    // have been removed, but edge.apex_vertex may name another corner than the one passed in, and
    // the background mesh may have been cut.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::process_macro_triangle(
      MacroEdge& edge,
      double min_distance,
      ImproveCheck& check )
    {
        // The current count is the id the next queued macro edge will get. A new side is queued
        // only in create_macro_triangle, so laying it does not move the count.
        auto side1 = find_or_create_macro_edge( edge.vertex0, edge.apex_vertex,
                                                nb_macro_edges(), min_distance,
                                                check, edge );
        // Comes before the failure test because a failed search may also have changed the mesh.
        edge.update( modifier );
        if ( !side1 )
        {
            return false;
        }
        if ( side1->is_vertex )
        {
            // The whole triangle starts again from the proposed vertex, now with a minimum
            // distance of 5% of the target, 0.5 for a target of 10.
            edge.apex_vertex = side1->vertex;
            return retry_macro_triangle( edge, 0.05 * edge.target, check );
        }
        // A reused side also bounds a triangle laid earlier, so it must survive a failed attempt.
        const auto remove_created = [this]( const MacroEdgesInfo& side )
        {
            if ( side.created )
            {
                remove_macro_edge( side );
            }
        };
        // A new side1 holds the next id without being counted yet, so side2 takes the one after
        // it: with 40 macro edges they get 40 and 41. If side1 was reused, side2 takes 40.
        auto side2 = find_or_create_macro_edge(
          edge.apex_vertex, edge.vertex1,
          nb_macro_edges() + ( side1->created ? 1 : 0 ), min_distance, check,
          edge );
        edge.update( modifier );
        // The second search may have replaced the vertices side1 holds, and both painting and
        // removal use side1 after this point.
        side1->update( modifier );
        if ( !side2 )
        {
            remove_created( side1.value() );
            return false;
        }
        if ( side2->is_vertex )
        {
            remove_created( side1.value() );
            edge.apex_vertex = side2->vertex;
            return retry_macro_triangle( edge, 0.05 * edge.target, check );
        }
        const auto region = paint_macro_triangle( side1.value(), side2.value(), edge );
        if ( !is_macro_triangle_on_macro_edge( region, edge.id ) )
        {
            remove_created( side1.value() );
            remove_created( side2.value() );
            return false;
        }
        const auto inner = macro_triangle_internal_corners( region, edge );
        if ( inner.empty() )
        {
            if ( !is_macro_triangle_upright( edge, region ) )
            {
                remove_created( side1.value() );
                remove_created( side2.value() );
                return false;
            }
            create_macro_triangle( edge, side1.value(), side2.value(), region );
            return true;
        }
        // The sides go before the retries, since each retry lays its own and numbers them from the
        // same count.
        remove_created( side1.value() );
        remove_created( side2.value() );
        std::vector< index_t > corners( inner.begin(), inner.end() );
        // Sorting keeps the order of the attempts, and so the resulting mesh, independent of the
        // order in which the corners were gathered.
        std::sort( corners.begin(), corners.end() );
        for ( const auto listed : corners )
        {
            // An earlier retry in this loop may have cut the mesh, so the listed vertex is mapped
            // to its present one.
            const auto corner = modifier.updated_vertex( listed );
            // A corner this far lies outside the triangle wanted: its sides
            // enclose no small disc, as where two of them leave a vertex
            // the surface border passes twice, and the paint ran on over
            // the free part of the surface. The apex is refused.
            if ( point_point_distance( background.point( edge.apex_vertex ),
                                       background.point( corner ) ) >=
                 2 * edge.target )
            {
                return false;
            }
            edge.apex_vertex = corner;
            if ( retry_macro_triangle( edge, min_distance, check ) )
            {
                return true;
            }
        }
        return false;
    }

    // Returns the background triangles enclosed by the three sides. These are given head to tail,
    // vertex0 to apex, apex to vertex1 and vertex1 to vertex0, so their keys form one closed loop.
    template< index_t dimension >
    std::vector< index_t >
    FrontalRemesher< dimension >::Impl::paint_macro_triangle(
      const MacroEdgesInfo& side1,
      const MacroEdgesInfo& side2,
      const MacroEdge& edge )
    {
        MacroPolygonEdges keys;
        add_macro_edges( side1.from, side1.to, side1.macro_edge, keys );
        add_macro_edges( side2.from, side2.to, side2.macro_edge, keys );
        add_macro_edges( edge.vertex1, edge.vertex0, edge.id, keys );
        const auto boundary = boundary_keys( keys );
        // Marks cover the triangles of the region and also those just outside it, so a marked
        // triangle is not necessarily part of the result.
        triangle_marks.start( background.nb_polygons() );
        std::vector< index_t > region;
        region.reserve( boundary.size() );
        auto& stack = search_stack;
        stack.clear();
        // All keys are handled before the fill starts, so that the triangles across the boundary
        // are marked before the fill could reach them.
        for ( const auto& key : boundary )
        {
            init_stack( region, stack, key );
        }
        while ( !stack.empty() )
        {
            const auto triangle = stack.back();
            stack.pop_back();
            for ( const local_index_t e : { 0, 1, 2 } )
            {
                const PolygonEdge polygon_edge{ triangle, e };
                // The macro edge lookup, the dearest test, comes last: an
                // inner edge is met from both sides.
                const auto next = background.polygon_adjacent( polygon_edge );
                if ( !next || is_macro_triangle( next.value() ) ||
                     triangle_marks.is_marked( next.value() ) ||
                     last_macro_edge_id( polygon_edge ) != NO_ID )
                {
                    continue;
                }
                // Marking at the push, not at the pop, keeps a triangle reached from two
                // neighbours from being listed twice.
                triangle_marks.mark( next.value() );
                stack.push_back( next.value() );
                region.push_back( next.value() );
            }
        }
        return region;
    }

    // Seeds the fill from one boundary edge. The triangle holding the edge is the inner one, and
    // its neighbour across the edge is marked as outside. For a border key the triangle itself is
    // marked without being seeded, which shuts the fill out of it.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::init_stack(
      std::vector< index_t >& region,
      std::vector< index_t >& stack,
      const MacroPolygonEdge& key ) const
    {
        const auto triangle = key.edge.polygon_id;
        if ( !modifier.is_triangle_active( triangle ) )
        {
            throw KernovaException(
              "[Frontal::init_stack] Polygon should be active" );
        }
        if ( key.border )
        {
            triangle_marks.mark( triangle );
            return;
        }
        if ( const auto outside = background.polygon_adjacent( key.edge ) )
        {
            triangle_marks.mark( outside.value() );
        }
        // A triangle at a corner of the macro triangle can hold two boundary edges; it is seeded
        // for the first and skipped for the second.
        if ( triangle_marks.mark( triangle ) )
        {
            region.push_back( triangle );
            stack.push_back( triangle );
        }
    }

    // The apex must get its output vertex first, since vertex_info is read for it when the
    // triangle is created. The two ends of the front macro edge must already have theirs.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::add_remeshed_triangle(
      const MacroEdge& edge )
    {
        add_remeshed_point( edge.apex_vertex, false );
        const auto triangle = remesher.remeshed_builder().create_triangle(
          { vertex_info->value( edge.vertex0 ), vertex_info->value( edge.vertex1 ),
            vertex_info->value( edge.apex_vertex ) } );
        // Filling the second place closes the front macro edge: find_or_create_macro_edge refuses
        // it as a side from now on.
        macro_edge_triangles.at( edge.id ).second = triangle;
        set_macro_edge_adjacency( edge.vertex1, edge.vertex0, triangle, edge.id );
        return triangle;
    }

    // Compares the normal of the flat output triangle with the summed area vectors of the region,
    // in which triangles facing opposite ways cancel out. With both lengths 2, the dot product
    // must reach 0.25 * 4 = 1: at 60 degrees it is 2 and passes, at 90 degrees it is 0 and fails.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::is_macro_triangle_upright(
      const MacroEdge& edge,
      absl::Span< const index_t > region ) const
    {
        // Flat points stand in the plane z = 0, their area vectors on z.
        const auto point3d = [this]( index_t vertex )
        {
            const auto& point = background.point( vertex );
            Point< 3 > result;
            for ( local_index_t c = 0; c < dimension; ++c )
            {
                result.set_value( c, point.value( c ) );
            }
            return result;
        };
        const auto area_vector = [&point3d]( index_t a, index_t b, index_t c )
        {
            const auto origin = point3d( a );
            return Vector< 3 >{ origin, point3d( b ) }.cross(
              Vector< 3 >{ origin, point3d( c ) } );
        };
        const auto normal =
          area_vector( edge.vertex0, edge.vertex1, edge.apex_vertex );
        // The sum relies on a default vector being zero.
        Vector< 3 > covered;
        for ( const auto triangle : region )
        {
            covered = covered + area_vector(
                                  background.polygon_vertex( { triangle, 0 } ),
                                  background.polygon_vertex( { triangle, 1 } ),
                                  background.polygon_vertex( { triangle, 2 } ) );
        }
        // The cosine test is kept as a product, so nothing is divided by a length that may be
        // zero.
        const auto lengths = normal.length() * covered.length();
        // Degenerate triangles are left to the other checks.
        return !( lengths > 0 ) ||
               normal.dot( covered ) >= MIN_MACRO_TRIANGLE_FACING * lengths;
    }

    // Must run only after the checks have passed, as nothing here is undone. side1 is registered
    // before side2 because the ids given to created sides assume that order.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::create_macro_triangle(
      const MacroEdge& edge,
      const MacroEdgesInfo& side1,
      const MacroEdgesInfo& side2,
      absl::Span< const index_t > region )
    {
        const auto triangle = add_remeshed_triangle( edge );
        update_macro_triangle_info( region, triangle );
        update_macro_edge_info( side1, triangle, edge.vertex0, edge.apex_vertex );
        update_macro_edge_info( side2, triangle, edge.apex_vertex, edge.vertex1 );
        drop_closed_walk( edge.id );
        // A reused side has just got its second triangle and is closed, like the front macro edge.
        // A created side has only this triangle so far, so its walk is kept.
        for ( const auto* side : { &side1, &side2 } )
        {
            if ( !side->created )
            {
                drop_closed_walk( side->macro_edge );
            }
        }
        return triangle;
    }

    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::update_macro_edge_info(
      const MacroEdgesInfo& side,
      index_t triangle,
      index_t from,
      index_t to )
    {
        // A created side enters the queue only now. Its background edges were recorded under the
        // id chosen at the cut, so any other id from the queue would leave them pointing to the
        // wrong macro edge.
        if ( side.created )
        {
            if ( add_queue_element( from, to, triangle, BORDER_TYPE::internal ) !=
                 side.macro_edge )
            {
                throw KernovaException(
                  "[Frontal::update_macro_edge_info] Wrong macro edge id" );
            }
            return;
        }
        // A reused side must still have its second place free; overwriting it would detach the
        // triangle already there.
        auto& second = macro_edge_triangles.at( side.macro_edge ).second;
        if ( second != NO_ID )
        {
            throw KernovaException(
              "[update_macro_edge_info] adjacency second already set" );
        }
        second = triangle;
        set_macro_edge_adjacency( from, to, triangle, side.macro_edge );
    }

    // Spares a reused side, which still bounds the triangle laid with it earlier.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::remove_macro_triangle(
      const MacroEdgesInfo& side1,
      const MacroEdgesInfo& side2 )
    {
        for ( const auto* side : { &side1, &side2 } )
        {
            if ( side->created )
            {
                remove_macro_edge( *side );
            }
        }
    }

    // These lines must stay below the definitions above, as only members defined by this point are
    // instantiated.
    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace quarn::internal
