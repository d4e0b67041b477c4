/*
 * Prepares a background surface and drives an advancing front over it until no macro edge is
 * waiting. Locked vertices shared by several fans are split, tiny edges are collapsed, and the
 * border is cut into macro edges that start the front; if there are none, one triangle serves as
 * seed. The loop then pops macro edges, skips those closed meanwhile and processes the others,
 * while deactivated triangles are purged at thresholds derived from the expected output size. The
 * steps depend on each other through flags and attributes, so they must run in the order that
 * remesh() gives.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <cmath>
#include <optional>
#include <common/metric/metric.h>
#include <common/modifier/detail/surface_collapse_topology.h>
#include <kernova/basic/exception.h>
#include <simplex/frontal/detail/frontal_remesher_impl.h>

namespace
{
    /// Border polygon edges longer than this between two macro vertices are
    /// refused.
    constexpr quarn::index_t MAX_BORDER_MACRO_EDGE = 10000;

    /// Working triangles the cuts create per output triangle (about twenty
    /// on the box and its planes, about one in two later deactivated), and
    /// those the working surface reserves per output triangle: as many as
    /// it holds at most between compact_working_surface's passes.
    constexpr double FRONTAL_CREATED_TRIANGLES_PER_OUTPUT = 20.;
    constexpr double FRONTAL_WORKING_TRIANGLES_PER_OUTPUT = 14.;
    // Upper limit of the reservation, 8388608 triangles; it also keeps the conversion from double
    // to an index in range when the metric asks for a huge mesh.
    constexpr double FRONTAL_MAX_RESERVED_TRIANGLES = 1 << 23;

    /// The shares of the expected working triangles created (deactivated
    /// ones included) at which compact_working_surface removes the
    /// deactivated ones, then the step between the later passes. With about
    /// one in two created triangles deactivated, the surface holds at most
    /// about 0.6 of them at a time instead of all, in two passes.
    constexpr double FRONTAL_FIRST_COMPACTION = 0.59;
    // With 100000 expected triangles the passes come at 59000 and 87000 created, then after each
    // further 30000.
    constexpr double FRONTAL_SECOND_COMPACTION = 0.87;
    constexpr double FRONTAL_COMPACTION_STEP = 0.3;
    /// Expected created triangles under which a surface is never compacted:
    /// its passes would free under half a megabyte, for about 4% of its
    /// remeshing's work.
    constexpr double FRONTAL_MIN_COMPACTED_TRIANGLES = 1 << 14;

    /// The border polygon edges of one border macro edge.
    struct FrontalBorderStretch
    {
        // First and last macro vertex of the stretch. They differ once the stretch is accepted, as
        // initialize_queue refuses a loop back to the same vertex.
        quarn::index_t from{ quarn::NO_ID };
        quarn::index_t to{ quarn::NO_ID };
        // In walking order: the first one starts at from, and the last one ends at to.
        std::vector< quarn::PolygonEdge > edges;
    };

    /// Whether both other edges of the edge's triangle lie on the border.
    template< quarn::index_t dimension >
    bool frontal_is_border_ear( const quarn::SurfaceMesh< dimension >& surface,
                                const quarn::PolygonEdge& edge )
    {
        // The other two edges follow cyclically: for edge 2 they are 0 and 1.
        for ( const quarn::local_index_t shift : { 1, 2 } )
        {
            if ( !surface.is_edge_on_border( { edge.polygon_id,
                   static_cast< quarn::local_index_t >( ( edge.edge_id + shift ) % 3 ) } ) )
            {
                return false;
            }
        }
        return true;
    }

    /// Whether collapsing the edge would spoil the surface: fold two
    /// triangles onto each other (the ends share a neighbour besides the
    /// corners opposite the edge, as a vertex of three triangles within a
    /// sliver along the border), fold a triangle other than the edge's own
    /// onto a repeated vertex (one holding both ends, as where a flattened
    /// thin part brings its two sides together), join two border vertices
    /// into one where two fans touch (an inner edge, unless one of its
    /// triangles is an ear, whose other two edges are on the border: the
    /// collapse drops it and the border goes on through the merged vertex),
    /// or drop the ear's third vertex while its line keeps it (locked).
    template< quarn::index_t dimension, typename Locked >
    bool frontal_collapse_spoils( const quarn::SurfaceMesh< dimension >& surface,
                                  const quarn::PolygonEdge& edge,
                                  const Locked& is_locked )
    {
        if ( quarn::detail::is_collapse_link_blocking( surface, edge ) )
        {
            return true;
        }
        const auto [from, to] = surface.polygon_edge_vertices( edge );
        // Empty for a border edge, in which case it equals no polygon id and the loop skips the
        // edge's own triangle alone.
        const auto across = surface.polygon_adjacent( edge );
        // Looking around one end is enough, since a triangle holding both ends is also around this
        // one.
        for ( const auto& corner : surface.polygons_around_vertex( from ) )
        {
            const auto polygon = corner.polygon_id;
            if ( polygon == edge.polygon_id || polygon == across )
            {
                continue;
            }
            const auto vertices = surface.polygon_vertices( polygon );
            if ( std::find( vertices.begin(), vertices.end(), to ) !=
                 vertices.end() )
            {
                return true;
            }
        }
        // Two border fans can be joined only if both ends are on the border, so an edge with an
        // inner end passes here.
        if ( !surface.is_vertex_on_border( from ) ||
             !surface.is_vertex_on_border( to ) )
        {
            return false;
        }
        const auto adjacent = surface.polygon_adjacent_edge( edge );
        bool ear{ false };
        for ( const auto& side : { std::optional{ edge }, adjacent } )
        {
            if ( !side || !frontal_is_border_ear( surface, side.value() ) )
            {
                continue;
            }
            // The ends of edge e are corners e and e + 1, so corner e + 2 is the one opposite.
            const auto apex = surface.polygon_vertex( { side->polygon_id,
              static_cast< quarn::local_index_t >( ( side->edge_id + 2 ) % 3 ) } );
            if ( is_locked( apex ) )
            {
                return true;
            }
            ear = true;
        }
        // A border edge has no adjacent triangle and is accepted here, as merging its ends merely
        // shortens the border.
        return adjacent && !ear;
    }
} // namespace

namespace quarn::internal
{
    // Gives each fan around a locked vertex a vertex of its own. The triangles listed by a scan of
    // the whole surface are compared with those reached by turning around the vertex; a shortfall
    // means more fans. The map returned holds the vertices that were split, with their copies.
    template< index_t dimension >
    absl::flat_hash_map< index_t, std::vector< index_t > >
      FrontalRemesher< dimension >::Impl::repair_non_manifold_vertices()
    {
        static constexpr auto WRONG_SIZE =
          "[ModelFromMeshBuilder::cut_surface_by_lines] Wrong size comparison";
        const auto locked = remesher.lock_vertices();
        absl::flat_hash_map< index_t, std::vector< index_t > > result;
        result.reserve( locked.size() );
        if ( locked.empty() )
        {
            return result;
        }
        // The corners referring to each locked vertex, in triangle order.
        absl::flat_hash_map< index_t, std::vector< PolygonVertex > > corners;
        corners.reserve( locked.size() );
        for ( const auto vertex : locked )
        {
            // Entries are made up front, so the scan below can tell locked vertices by a lookup,
            // and a locked vertex without any triangle still has an empty list.
            corners.try_emplace( vertex );
        }
        for ( index_t t = 0; t < background.nb_polygons(); ++t )
        {
            if ( !modifier.is_triangle_active( t ) )
            {
                continue;
            }
            for ( const local_index_t v : { 0, 1, 2 } )
            {
                const auto found =
                  corners.find( background.polygon_vertex( { t, v } ) );
                if ( found != corners.end() )
                {
                    found->second.emplace_back( t, v );
                }
            }
        }
        for ( const auto vertex : locked )
        {
            // A vertex listed twice among the locked ones must not be split again: its corner list
            // still counts the fans that were handed to copies.
            if ( result.contains( vertex ) )
            {
                continue;
            }
            const auto& listed = corners.at( vertex );
            const auto nb_listed = listed.size();
            auto fan = background.polygons_around_vertex( vertex );
            auto nb_reached = fan.size();
            // Turning around a vertex cannot reach more triangles than refer to it, so a larger
            // count means the adjacency and the corners disagree.
            if ( nb_reached > nb_listed )
            {
                throw KernovaException( WRONG_SIZE );
            }
            if ( nb_reached == nb_listed )
            {
                continue;
            }
            absl::flat_hash_set< PolygonVertex > handled;
            std::vector< index_t > created;
            // With 7 corners in fans of 3 and 4, the first fan goes to a copy, the vertex is
            // attached to the second, and the count rises from 3 to 7, which ends the loop. The
            // original vertex stays with the last fan, so n fans give n - 1 copies.
            while ( nb_reached != nb_listed )
            {
                handled.insert( fan.begin(), fan.end() );
                const auto copy =
                  builder.create_point( background.point( vertex ) );
                builder.replace_vertex( vertex, copy );
                created.push_back( copy );
                const auto next = std::find_if(
                  listed.begin(), listed.end(),
                  [&handled]( const PolygonVertex& corner )
                  { return !handled.contains( corner ); } );
                if ( next == listed.end() )
                {
                    throw KernovaException( WRONG_SIZE );
                }
                // Points the vertex at a corner not seen yet; without this, polygons_around_vertex
                // could not find the next fan.
                builder.associate_polygon_vertex_to_vertex( *next, vertex );
                fan = background.polygons_around_vertex( vertex );
                nb_reached += fan.size();
                if ( nb_reached > nb_listed )
                {
                    throw KernovaException( WRONG_SIZE );
                }
            }
            result.emplace( vertex, std::move( created ) );
        }
        return result;
    }

    // Splits the locked vertices, collapses edges no longer than GLOBAL_EPSILON, then creates the
    // output points of the locked vertices. The points come last because collapses may merge a
    // locked vertex into another one.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::prepare_background_surface()
    {
        const auto split = repair_non_manifold_vertices();
        // Two locked vertices stand for two output vertices: an edge between
        // them stays, however short, or one of them would leave the surface
        // while its line keeps it.
        absl::flat_hash_set< index_t > locked{ remesher.lock_vertices().begin(),
                                               remesher.lock_vertices().end() };
        for ( const auto& [vertex, copies] : split )
        {
            // The copies stand for locked vertices too, so they are held in the same way during
            // the collapses.
            locked.insert( copies.begin(), copies.end() );
        }
        // A collapse can make a neighbouring edge short or free one that was blocked, so passes
        // repeat until one changes nothing.
        for ( bool collapsed = true; collapsed; )
        {
            collapsed = false;
            // Fixed for the pass: triangles appended by a collapse wait for the next one, which is
            // sure to come because collapsed is then set.
            const auto nb_polygons = background.nb_polygons();
            for ( index_t t = 0; t < nb_polygons; ++t )
            {
                if ( !modifier.is_triangle_active( t ) )
                {
                    continue;
                }
                for ( const local_index_t e : { 0, 1, 2 } )
                {
                    const PolygonEdge edge{ t, e };
                    const auto [from, to] = background.polygon_edge_vertices( edge );
                    const auto from_locked = locked.contains( from );
                    const auto to_locked = locked.contains( to );
                    // Too long, locked at both ends or spoiling: the triangle's next edge is
                    // tried. An edge that gets past these tests ends the triangle's turn,
                    // collapsed or not.
                    if ( background.edge_length( edge ) > GLOBAL_EPSILON ||
                         ( from_locked && to_locked ) )
                    {
                        continue;
                    }
                    if ( frontal_collapse_spoils( background, edge,
                           [&locked]( index_t vertex )
                           { return locked.contains( vertex ); } ) )
                    {
                        continue;
                    }
                    if ( !modifier.is_collapse_edge_end_pinched( edge ) )
                    {
                        // A locked vertex keeps its point: its line holds it.
                        modifier.collapse_edge(
                          edge, background.point( to_locked ? to : from ) );
                        if ( from_locked || to_locked )
                        {
                            // The merged vertex may have a new id, and it must inherit the lock,
                            // or a later collapse could move it or join it to another locked
                            // vertex.
                            locked.insert( modifier.updated_vertex(
                              from_locked ? from : to ) );
                        }
                        collapsed = true;
                    }
                    // After a collapse the triangle t may be gone, so its other edges must not be
                    // read.
                    break;
                }
            }
        }
        for ( const auto vertex : remesher.lock_vertices() )
        {
            // The origin names the locked vertex itself: the vertex it was
            // merged into may be replaced by the front's later edits.
            const auto output = add_remeshed_point(
              modifier.updated_vertex( vertex ), true, vertex );
            // The copies get the same output vertex as the original, so fans separated in the
            // background meet again in the output.
            const auto copies = split.find( vertex );
            if ( copies == split.end() )
            {
                continue;
            }
            for ( const auto copy : copies->second )
            {
                vertex_info->set_value( modifier.updated_vertex( copy ), output );
            }
        }
        prepared = true;
    }

    // Reserves room for the working surface from the expected number of output triangles. The test
    // for compaction uses the same sum as compaction_created_estimate in initialize_queue and must
    // stay in step with it, or too little is reserved for a surface that is not compacted. With
    // 1000 background triangles and 700 expected, the sum 15000 is under 16384 and is reserved in
    // full; with 1000 expected it is 21000, so 1000 + 14 * 1000 = 15000 are reserved.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::reserve_working_triangles(
      double expected )
    {
        const auto compacted =
          static_cast< double >( background.nb_polygons() ) +
            FRONTAL_CREATED_TRIANGLES_PER_OUTPUT * expected >=
          FRONTAL_MIN_COMPACTED_TRIANGLES;
        const auto wanted =
          static_cast< double >( background.nb_polygons() ) +
          ( compacted ? FRONTAL_WORKING_TRIANGLES_PER_OUTPUT
                      : FRONTAL_CREATED_TRIANGLES_PER_OUTPUT ) *
            expected;
        builder.reserve_triangles( static_cast< index_t >(
          std::min( wanted, FRONTAL_MAX_RESERVED_TRIANGLES ) ) );
    }

    // Estimates the output size, turns the border into the first macro edges and sets the limits
    // for process_queue. It may run once, after prepare_background_surface and
    // initialize_attributes. A border loop without a macro vertex yields no macro edge.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::initialize_queue()
    {
        if ( !prepared )
        {
            throw KernovaException( "[Frontal::initialize_queue] "
                                    "prepare_background_surface must run "
                                    "first" );
        }
        if ( !edge_info )
        {
            throw KernovaException( "[Frontal::initialize_queue] "
                                    "initialize_attributes must run first" );
        }
        if ( queue_initialized )
        {
            throw KernovaException(
              "[Frontal::initialize_queue] The queue is initialised already" );
        }
        // The number of output triangles the metric asks for.
        static constexpr double EQUILATERAL_AREA = 0.4330127018922193;
        double expected = 0;
        for ( index_t t = 0; t < background.nb_polygons(); ++t )
        {
            if ( !modifier.is_triangle_active( t ) )
            {
                continue;
            }
            const auto size =
              remesher.metric().metric( background.polygon_barycenter( t ) );
            // Zero, negative, infinite and NaN sizes are refused, as they would make the estimate
            // meaningless, and the limits derived from it as well.
            if ( !std::isfinite( size ) || !( size > 0 ) )
            {
                throw KernovaException(
                  "[Frontal::initialize_queue] Invalid metric value ", size,
                  " in triangle ", t );
            }
            expected +=
              background.polygon_area( t ) / ( EQUILATERAL_AREA * size * size );
        }
        std::vector< FrontalBorderStretch > stretches;
        for ( index_t t = 0; t < background.nb_polygons(); ++t )
        {
            if ( !modifier.is_triangle_active( t ) )
            {
                continue;
            }
            for ( const local_index_t j : { 0, 1, 2 } )
            {
                const PolygonEdge first{ t, j };
                const auto from = background.polygon_edge_vertex( first, 0 );
                // Starting at macro vertices alone gives one stretch for each border edge leaving
                // one, so no stretch is collected twice.
                if ( !background.is_edge_on_border( first ) ||
                     !is_macro_vertex( from ) )
                {
                    continue;
                }
                FrontalBorderStretch stretch{ from, NO_ID, { first } };
                // Follows the border to the next macro vertex. For a border A, x, y, B with macro
                // vertices A and B, the stretch from A to B holds the three edges A-x, x-y and
                // y-B.
                for ( auto current = first;; )
                {
                    current = background.next_on_border( current );
                    const auto vertex =
                      background.polygon_edge_vertex( current, 0 );
                    if ( is_macro_vertex( vertex ) )
                    {
                        stretch.to = vertex;
                        break;
                    }
                    if ( stretch.edges.size() == MAX_BORDER_MACRO_EDGE )
                    {
                        throw KernovaException(
                          "[Frontal::initialize_queue] macro edge too long" );
                    }
                    stretch.edges.push_back( current );
                }
                // Happens when the loop comes back to its start without meeting another macro
                // vertex.
                if ( stretch.to == stretch.from )
                {
                    throw KernovaException(
                      "[Frontal::initialize_queue] The border loop through "
                      "vertex ",
                      from,
                      " holds no other macro vertex: a macro edge from a "
                      "vertex to itself cannot be walked" );
                }
                stretches.push_back( std::move( stretch ) );
            }
        }
        for ( const auto& stretch : stretches )
        {
            // The id passed is the count before add_queue_element adds the macro edge, so these
            // two calls must keep their order. The stretches were all collected beforehand, so the
            // border walk is finished when the first macro edge is recorded.
            update_macro_edge( stretch.edges, nb_macro_edges() );
            add_queue_element(
              stretch.from, stretch.to, NO_ID, BORDER_TYPE::border );
        }
        nb_initial_macro_edges = stretches.size();
        expected_triangles = expected;
        reserve_working_triangles( expected );
        compaction_created_estimate =
          static_cast< double >( background.nb_polygons() ) +
          FRONTAL_CREATED_TRIANGLES_PER_OUTPUT * expected;
        // An infinite threshold switches compaction off, since the created count stays below it.
        next_compaction =
          compaction_created_estimate < FRONTAL_MIN_COMPACTED_TRIANGLES
            ? std::numeric_limits< double >::infinity()
            : FRONTAL_FIRST_COMPACTION * compaction_created_estimate;
        // Both counts start from the present number of triangles; compact_working_surface measures
        // growth from here.
        created_at_compaction = background.nb_polygons();
        slots_at_compaction = background.nb_polygons();
        // Guards against a front that does not finish. With 50 border macro edges and 200 expected
        // triangles the bound is 1000 + 200 + 20000 = 21200 pops.
        max_queue_steps = 1000. +
                          4. * static_cast< double >( nb_initial_macro_edges ) +
                          100. * expected;
        queue_initialized = true;
        if ( !queue.empty() )
        {
            return;
        }
        // Without any border macro edge the front needs a seed: the first active triangle becomes
        // an output triangle as it is, and its three edges form the front.
        for ( index_t t = 0; t < background.nb_polygons(); ++t )
        {
            if ( !modifier.is_triangle_active( t ) )
            {
                continue;
            }
            const auto vertices = background.polygon_vertices( t );
            std::array< index_t, 3 > outputs{};
            for ( const local_index_t v : { 0, 1, 2 } )
            {
                outputs[v] = add_remeshed_point( vertices[v], false );
            }
            const auto seed = remesher.remeshed_builder().create_triangle( outputs );
            update_macro_triangle_info( { t }, seed );
            for ( const local_index_t v : { 0, 1, 2 } )
            {
                // The ends are given in reverse order, so the macro edge runs against the seed's
                // own edge, as a triangle on its other side would see it.
                const auto id = add_queue_element( vertices[( v + 1 ) % 3],
                                                   vertices[v], seed,
                                                   BORDER_TYPE::internal );
                add_macro_edge_info( { t, v }, id );
            }
            // One seed is enough; without this return every active triangle would become an output
            // triangle.
            return;
        }
    }

    // A macro edge with a second triangle is closed. It may still be queued, because closing it
    // does not take it out of the queue.
    template< index_t dimension >
    bool FrontalRemesher< dimension >::Impl::skip_queue_element(
      const MacroEdge& edge ) const
    {
        return macro_edge_triangles.at( edge.id ).second != NO_ID;
    }

    // Advances the front until the queue is empty. Skipped macro edges count towards the bound
    // too, so the loop ends even if nothing but closed ones come up.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::process_queue()
    {
        if ( !queue_initialized )
        {
            throw KernovaException(
              "[Frontal::process_queue] initialize_queue must run first" );
        }
        std::size_t nb_pops = 0;
        while ( !queue.empty() )
        {
            if ( static_cast< double >( ++nb_pops ) > max_queue_steps )
            {
                throw KernovaException(
                  "[Frontal::process_queue] Too many steps while advancing "
                  "the front of surface ",
                  background.id().string(), ": ", nb_pops,
                  " macro edges popped, bound ", max_queue_steps, " from ",
                  nb_initial_macro_edges, " border macro edges and ",
                  expected_triangles, " metric-sized triangles" );
            }
            // Done between two macro edges, because it renumbers triangles and would invalidate
            // ids held during the processing of one.
            compact_working_surface();
            // Copied and popped before processing, which may add new elements to the queue.
            auto edge = queue.top();
            queue.pop();
            if ( skip_queue_element( edge ) )
            {
                continue;
            }
            // Edits made since the macro edge was queued may have replaced its vertices, so it is
            // brought up to date just before use.
            edge.update( modifier );
            process_queue_element( edge );
        }
    }

    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::compact_working_surface()
    {
        // Triangles created in total, those already removed included: the total at the last pass
        // plus the growth since. If a pass at 59000 leaves 30000 triangles, a surface grown to
        // 58000 stands for 59000 + 28000 = 87000 created.
        const auto created = created_at_compaction +
                             static_cast< double >( background.nb_polygons() ) -
                             static_cast< double >( slots_at_compaction );
        if ( created < next_compaction )
        {
            return;
        }
        // Maps old triangle ids to new ones, with NO_ID for those removed. Stored triangle ids
        // must be translated with it, as is done for walked_paths below.
        const auto old2new = modifier.clean_triangles();
        for ( auto& walked : walked_paths )
        {
            if ( !walked )
            {
                continue;
            }
            // The whole path is tested before any id is changed, so a path is either translated
            // completely or dropped.
            const auto kept =
              std::all_of( walked->path.begin(),
                           walked->path.end(),
                           [&old2new]( const OrientedPolygonEdge& edge )
                           { return old2new[edge.edge.polygon_id] != NO_ID; } );
            if ( !kept )
            {
                walked.reset();
                continue;
            }
            for ( auto& oriented : walked->path )
            {
                oriented.edge.polygon_id = old2new[oriented.edge.polygon_id];
            }
        }
        created_at_compaction = created;
        slots_at_compaction = background.nb_polygons();
        const auto second =
          FRONTAL_SECOND_COMPACTION * compaction_created_estimate;
        // If growth has already gone past the second threshold, the next pass is set a step ahead
        // of the present count, so that it does not trigger again at once.
        next_compaction =
          created < second
            ? second
            : created + FRONTAL_COMPACTION_STEP * compaction_created_estimate;
    }

    // Runs the whole remeshing in the order that the checks in initialize_queue and process_queue
    // demand. Since it ends in get_result, which refuses a second call, an object remeshes once.
    template< index_t dimension >
    RemeshedSurface< dimension > FrontalRemesher< dimension >::Impl::remesh()
    {
        prepare_background_surface();
        initialize_attributes();
        initialize_queue();
        process_queue();
        return get_result();
    }

    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace quarn::internal
