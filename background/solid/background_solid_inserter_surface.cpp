/*
 * Inserts the triangles of a surface into a tetrahedral solid, so that each one ends up recorded
 * as a set of solid facets. Checked triangles go through a queue to insert_element, which inserts
 * the three edges first, then has insert_facet build a closed front from them and cut the solid
 * along it. The parts of a triangle's outline that were not inserted are replaced by paths along
 * the border of the solid. A refused cut leaves the solid changed, so the builder is updated and
 * the solid repaired before the front is built again, for a bounded number of attempts. Several
 * surfaces can share one batch, undone as a whole if it turns out unsound.
 */
#include <absl/algorithm/container.h>
#include <absl/strings/str_cat.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <background/solid/background_solid_epsilon_optimizer.h>
#include <background/solid/background_solid_optimizer.h>
#include <background/solid/detail/background_solid_inserter_impl.h>
#include <common/cutter/front_cycle.h>
#include <common/cutter/solid_cut_patch.h>
#include <common/cutter/solid_cut_path.h>
#include <common/cutter/solid_cut_points.h>
#include <common/cutter/solid_path.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/intersection.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/surface_edges.h>
#include <optional>

namespace
{
    using namespace quarn;
    using namespace quarn::internal;

    // Text for the debug log in the order polyhedron, facet, edge: edge 1 of facet 3 of polyhedron
    // 12 reads (12, 3, 1).
    std::string facet_edge_text( const PolyhedronFacetEdge& edge )
    {
        return absl::StrCat( "(", edge.polyhedron_facet.polyhedron_id, ", ",
                             edge.polyhedron_facet.facet_id, ", ",
                             edge.edge_id, ")" );
    }

    // Gives a point for the plain intersect type alone. Any other type comes back as nullopt, so
    // the callers treat it as no crossing and go on to the next edge.
    std::optional< Point< 3 > > single_crossing( const Point< 3 >& from,
                                                 const Point< 3 >& to,
                                                 const Triangle< 3 >& triangle )
    {
        const auto crossing =
          segment_triangle_intersection( Segment< 3 >{ from, to }, triangle );
        if ( crossing.type == INTERSECTION_TYPE::intersect )
        {
            return crossing.result;
        }
        return std::nullopt;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        BackgroundSolidInserter::Impl::PolygonOrchestrator::PolygonOrchestrator(
          ProgressLogger& logger,
          BackgroundSolidInserter::Impl& inserter,
          const TriangulatedSurface< 3 >& surface )
          : InserterOrchestrator( logger, inserter ), surface_( surface )
        {
        }

        // The order of the steps matters: the edges must be in before the facet, since the front
        // is built from their slots, and the builder must know the replaced elements before the
        // triangle is recorded on the patch facets. Collapse and optimisation come last and work
        // on a solid that already carries the record.
        void BackgroundSolidInserter::Impl::PolygonOrchestrator::insert_element(
          index_t triangle )
        {
            auto& impl = inserter();
            EdgeSlots slots;
            for ( local_index_t e = 0; e < 3; e++ )
            {
                // Slot e runs from vertices[0] to vertices[1]. The three slots must follow one
                // another around the triangle, because build_patch_front walks them as a ring and
                // takes the start of the next piece as the end of a bridged run.
                const auto vertices =
                  surface_.polygon_edge_vertices( { triangle, e } );
                // The value() relies on the edges of the surface having been enabled, which
                // insert_checked_triangles does before the queue starts. An edge shared by two
                // triangles arrives here once for each of them, with the same edge index.
                const auto edge =
                  surface_.edges().edge_from_vertices( vertices ).value();
                slots[e] = impl.insert_component_segment(
                  surface_.id(), edge, vertices,
                  { surface_.point( vertices[0] ),
                    surface_.point( vertices[1] ) } );
            }
            // Read after the edges are in and before the facet is cut, so that the optimisations
            // at the end start from what the facet insertion adds.
            const auto first_new = impl.solid.nb_polyhedra();
            const auto first_vertex = impl.solid.nb_vertices();
            // The corners are the first points of the slots, that is, the points as the segment
            // insertion reports them, not read again from the surface. The cutting plane thus goes
            // through the same points as the inserted edges.
            const Triangle< 3 > geometry{ slots[0].segment_points[0].point,
                                          slots[1].segment_points[0].point,
                                          slots[2].segment_points[0].point };
            // One modifier serves the whole insertion: the constraints start empty, insert_facet
            // and its repairs fill them, and the collapse and optimisations below still obey them.
            BackgroundSolidConstraintModifier constrained{
                { impl.solid, impl.modifier }, impl.builder, {}
            };
            const auto info = impl.insert_facet( slots, geometry, constrained );
            impl.builder.update_vertices( info.vertices );
            impl.builder.update_edges( info.edges );
            impl.builder.update_facets( info.facets );
            impl.builder.update_facets( info.patch_facets );
            std::vector< index_t > facets;
            facets.reserve( info.patch_facets.size() );
            for ( const auto& facet : info.patch_facets )
            {
                facets.push_back( facet.new_element );
            }
            // When insert_facet finds nothing to cut it returns empty info, and the triangle is
            // recorded here with an empty facet list.
            impl.builder.add_macro_facet_info( surface_.id(), triangle, facets );
            // Collapsed once the patch records the triangle: the collapse
            // carries the records of the facets it replaces, and facets
            // recorded after it would be gone.
            if ( !info.degenerate_edges.empty() )
            {
                impl.collapse_degenerate_inserted_edges( info.degenerate_edges,
                                                         constrained );
            }
            epsilon_optimize_background_solid_elements( constrained, first_new,
                                                        &impl.epsilon_work );
            impl.optimize_step( constrained, first_new, first_vertex );
        }

        // The whole span is checked before the first insertion, so a bad triangle late in the list
        // is met while the solid is still untouched.
        void BackgroundSolidInserter::Impl::insert_surface_triangles_body(
          const TriangulatedSurface< 3 >& surface,
          absl::Span< const index_t > triangles )
        {
            check_inserted_triangles( surface, triangles );
            insert_checked_triangles( surface, triangles );
        }

        // Returns one entry per surface, in the order given; an entry stays at its default when
        // the surface raised no insertion exception. The triangles of all surfaces are checked
        // before the batch opens, so a bad one in the last surface comes up before the first
        // surface goes in.
        std::vector< BackgroundSolidInserter::SurfaceRemaining >
        BackgroundSolidInserter::Impl::insert_surfaces_triangles_body(
          absl::Span< const BackgroundSolidInserter::SurfaceTriangles > surfaces )
        {
            for ( const auto& entry : surfaces )
            {
                check_inserted_triangles( entry.surface, entry.triangles );
            }
            std::vector< BackgroundSolidInserter::SurfaceRemaining > remaining(
              surfaces.size() );
            const auto insert_all = [&]
            {
                for ( std::size_t s = 0; s < surfaces.size(); s++ )
                {
                    // Caught inside the loop, so that a surface with refused triangles does not
                    // keep the following ones from being inserted. Other exceptions, UnsoundBatch
                    // among them, leave the loop and are handled by insert_batch.
                    try
                    {
                        insert_checked_triangles(
                          surfaces[s].surface, surfaces[s].triangles );
                    }
                    catch ( const BackgroundInsertionException& error )
                    {
                        remaining[s] = { error.remaining_elements,
                                         error.reason };
                    }
                }
            };
            if ( !insert_batch( insert_all ) )
            {
                Logger::debug( "[BackgroundSolidInserter] A failure left the "
                               "solid unsound: surfaces inserted again one "
                               "at a time" );
                // The batch has been rolled back, so what the first run reported no longer holds.
                // The second run writes an entry just for a surface that fails; without this
                // reset, a surface refused the first time and accepted now would still be listed
                // as failing.
                remaining.assign( surfaces.size(), {} );
                // Called directly this time, with batch_ already lowered by insert_batch.
                insert_all();
            }
            return remaining;
        }

        // Runs the insertion with batch_ raised and tells whether it was kept. False means that
        // the solid is back to its state at the start and the caller has to insert again by other
        // means; any other exception is passed on after a cleaning.
        bool BackgroundSolidInserter::Impl::insert_batch(
          const std::function< void() >& insert )
        {
            // Taken before anything changes, as both failure branches below need it. The rollback
            // moves it away, while the fault branch lends it by pointer.
            auto start = call_start();
            batch_ = true;
            batch_cleaned_size_ = solid.nb_polyhedra();
            try
            {
                insert();
            }
            catch ( const UnsoundBatch& )
            {
                // The flag goes down on each way out, and before the solid is restored or cleaned:
                // left up, it would make later single calls behave as part of a batch.
                batch_ = false;
                restore( std::move( start ) );
                return false;
            }
            catch ( ... )
            {
                // A fault: a caller going on gets a sound solid.
                batch_ = false;
                clean_after_fault( &start );
                throw;
            }
            batch_ = false;
            clean_solid();
            return true;
        }

        void BackgroundSolidInserter::Impl::check_inserted_triangles(
          const TriangulatedSurface< 3 >& surface,
          absl::Span< const index_t > triangles )
        {
            constexpr std::string_view operation{ "insert_surface" };
            for ( const auto triangle : triangles )
            {
                // The index is checked before polygon_vertices uses it; swapping the two would
                // read the surface with an unchecked index. A vertex shared by several listed
                // triangles is checked once for each.
                check_inserted_element( operation, "Surface", surface,
                                        "triangle", triangle,
                                        surface.nb_polygons() );
                for ( const auto vertex : surface.polygon_vertices( triangle ) )
                {
                    check_inserted_point( operation, "Surface", surface,
                                          vertex, surface.point( vertex ) );
                }
            }
        }

        // Expects triangles that check_inserted_triangles has already gone through and does not
        // check them again.
        void BackgroundSolidInserter::Impl::insert_checked_triangles(
          const TriangulatedSurface< 3 >& surface,
          absl::Span< const index_t > triangles )
        {
            ProgressLogger logger{ insertion_title( "surface", surface ),
                                   static_cast< index_t >( triangles.size() ) };
            // Must precede the queue: insert_element looks up each triangle side in the edges of
            // the surface.
            surface.enable_edges();
            PolygonOrchestrator orchestrator{ logger, *this, surface };
            process_insertion_queue(
              orchestrator, triangles, "insert_surface", "polygons" );
        }

        // Tells whether the path runs along one inserted component edge from end to end. It must
        // hold at least one element, since front() and back() are read; append_border_path tests
        // for an empty path first.
        bool BackgroundSolidInserter::Impl::is_carried_by_component_edge(
          absl::Span< const SolidPath > path ) const
        {
            for ( const auto& element : path )
            {
                if ( !element.is_vertex() )
                {
                    return false;
                }
            }
            // The edge is picked from the two ends, then looked for at each vertex between them. A
            // path 4, 7, 9 whose ends share an edge that does not pass through 7 is not carried by
            // it.
            const auto edge = common_component_edge(
              { path.front().vertex, path.back().vertex } );
            if ( !edge )
            {
                return false;
            }
            for ( const auto& element : path )
            {
                if ( !absl::c_linear_search(
                       solid.incident_component_edges( element.vertex ),
                       *edge ) )
                {
                    return false;
                }
            }
            return true;
        }

        // Replaces a piece of outline that was not inserted by a cut along the border from one
        // vertex to the other. The first usable path is cut and ends the search; if none is
        // usable, the front is left as it was. Both ends may be the same vertex, which asks for a
        // loop.
        void BackgroundSolidInserter::Impl::append_border_path(
          index_t from,
          index_t to,
          const Triangle< 3 >& triangle,
          std::vector< PatchFrontEdge >& front )
        {
            const auto paths =
              SolidBorderPathFinder{ solid, from, to, triangle }.find_paths();
            for ( const auto& path : paths )
            {
                // The empty test has to come first. A path carried by a component edge is passed
                // over, as it follows an edge already in the solid.
                if ( path.empty() || is_carried_by_component_edge( path ) )
                {
                    continue;
                }
                const auto cuts =
                  determine_cuts( solid, triangle.plane().value(), path );
                const auto info = cut_along_path( solid, modifier, cuts );
                // Consecutive vertices of the cut path give the front edges, with a flag telling
                // whether the walk goes from the smaller to the larger index. Vertices 8, 3, 11
                // give edge 3-8 with false, then edge 3-11 with true. Starting at 1 makes a path
                // of one vertex, or none, add nothing.
                for ( index_t i = 1; i < info.vertices.size(); i++ )
                {
                    const auto x = info.vertices[i - 1].new_element;
                    const auto y = info.vertices[i].new_element;
                    front.push_back(
                      { solid.edges().edge_from_vertices( { x, y } ).value(),
                        x < y } );
                }
                return;
            }
        }

        // Walks the pieces of the three sides as one ring. A piece of status 0 contributes the
        // chain of solid edges that carries it; a run of pieces of other statuses is bridged by
        // one path along the border. This may cut the solid, so the front is not a mere reading of
        // it.
        std::vector< PatchFrontEdge >
        BackgroundSolidInserter::Impl::build_patch_front(
          const EdgeSlots& slots, const Triangle< 3 >& triangle )
        {
            // Pieces in walk order: (slot, piece).
            std::vector< std::pair< local_index_t, index_t > > pieces;
            for ( local_index_t k = 0; k < 3; k++ )
            {
                for ( index_t j = 0; j < slots[k].subsegment_status.size(); j++ )
                {
                    pieces.emplace_back( k, j );
                }
            }
            const auto status = [&]( index_t piece )
            {
                const auto [k, j] = pieces[piece];
                return slots[k].subsegment_status[j];
            };
            const auto first_vertex = [&]( index_t piece )
            {
                const auto [k, j] = pieces[piece];
                return slots[k].segment_points[j].background_vertex.value();
            };
            const auto last_vertex = [&]( index_t piece )
            {
                const auto [k, j] = pieces[piece];
                // A slot holds one more point than it has pieces: piece j goes from point j to
                // point j + 1. The value() calls require a background vertex on the points read
                // this way, that is, both ends of a status 0 piece and the starts of the pieces
                // around a bridged run.
                return slots[k].segment_points[j + 1].background_vertex.value();
            };
            std::vector< PatchFrontEdge > front;
            const auto nb = static_cast< index_t >( pieces.size() );
            // The walk starts on a status 0 piece so that no run is split where the ring closes.
            // With statuses 1, 0, 1 it starts at piece 1, and pieces 2 and 0 form a single run
            // that ends back at piece 1.
            index_t start{ NO_ID };
            for ( index_t piece = 0; piece < nb; piece++ )
            {
                if ( status( piece ) == 0 )
                {
                    start = piece;
                    break;
                }
            }
            // No side has an inserted piece, yet the triangle may still cut through the border
            // with its interior.
            if ( start == NO_ID )
            {
                return front_from_border_crossing( triangle );
            }
            for ( index_t walked = 0; walked < nb; )
            {
                const auto piece = ( start + walked ) % nb;
                if ( status( piece ) == 0 )
                {
                    const auto p = first_vertex( piece );
                    const auto q = last_vertex( piece );
                    // A piece whose ends share one background vertex has no length left and adds
                    // no edge.
                    if ( p != q )
                    {
                        const auto edge = common_component_edge( { p, q } );
                        std::array< index_t, 2 > ends{ p, q };
                        const auto path =
                          edge ? track_inserted_edge( ends, *edge )
                               : std::nullopt;
                        if ( !path )
                        {
                            throw KernovaException(
                              "[BackgroundSolid::insert_facet] No inserted "
                              "edge chain between vertices ",
                              p, " and ", q, " of MacroFacet (",
                              triangle.barycenter().string(), ")" );
                        }
                        front.insert(
                          front.end(), path->begin(), path->end() );
                    }
                    walked++;
                    continue;
                }
                // The slots keep the vertices as they were at segment insertion; later changes,
                // including the border cuts made earlier in this walk, may have replaced them, so
                // the current index is asked for.
                const auto from = modifier.updated_vertex( first_vertex( piece ) );
                walked++;
                while ( walked < nb && status( ( start + walked ) % nb ) != 0 )
                {
                    walked++;
                }
                // The modulo brings a run at the end of the ring back to the starting piece. With
                // 4 pieces, start 1 and walked 4, the run ends at the first vertex of piece 1.
                const auto to = modifier.updated_vertex(
                  first_vertex( ( start + walked ) % nb ) );
                append_border_path( from, to, triangle, front );
            }
            return front;
        }

        // Needs one point where the triangle meets the border: the crossed edge is split there,
        // and the border path is sought from the new vertex back to itself, giving a closed front.
        // Without a crossing the front stays empty.
        std::vector< PatchFrontEdge >
        BackgroundSolidInserter::Impl::front_from_border_crossing(
          const Triangle< 3 >& triangle )
        {
            std::vector< PatchFrontEdge > front;
            const auto crossing = get_one_crossing_background_skin_edge( triangle );
            if ( !crossing )
            {
                return front;
            }
            const auto split =
              modifier.split_edge( crossing->first, crossing->second );
            append_border_path(
              split.new_vertex, split.new_vertex, triangle, front );
            return front;
        }

        // Works in two stages. The tree of recorded border triangles finds an edge that the
        // triangle crosses; the path between the current ends of that edge then tells which solid
        // edge is crossed now, as the recorded edge may have been cut into several.
        std::optional< std::pair< PolyhedronFacetEdge, Point< 3 > > >
        BackgroundSolidInserter::Impl::get_one_crossing_background_skin_edge(
          const Triangle< 3 >& triangle ) const
        {
            std::optional< std::pair< index_t, local_index_t > > border_edge;
            if ( border_tree.nb_bboxes() > 0 )
            {
                border_tree.compute_triangle_element_bbox_intersections(
                  triangle,
                  [&]( index_t border )
                  {
                      for ( local_index_t k = 0; k < 3; k++ )
                      {
                          // Edge k joins vertices k and (k + 1) % 3, so k = 2 closes the triangle
                          // from 2 to 0. The same numbering is used below to read
                          // border_facet_vertices, and the two must stay in step.
                          const auto from = border_surface->point(
                            border_surface->polygon_vertex( { border, k } ) );
                          const auto to = border_surface->point(
                            border_surface->polygon_vertex(
                              { border, static_cast< local_index_t >(
                                          ( k + 1 ) % 3 ) } ) );
                          if ( single_crossing( from, to, triangle ) )
                          {
                              border_edge.emplace( border, k );
                              return true;
                          }
                      }
                      return false;
                  } );
            }
            if ( !border_edge )
            {
                return std::nullopt;
            }
            const auto& vertices = border_facet_vertices.at( border_edge->first );
            const auto p = modifier.updated_vertex(
              vertices.at( border_edge->second ) );
            const auto q = modifier.updated_vertex(
              vertices.at( ( border_edge->second + 1 ) % 3 ) );
            const auto found = SolidPathFinder{ solid, p, q }.find_path();
            if ( !found )
            {
                // The border bent since its triangle was recorded.
                throw KernovaException(
                  "[BackgroundSolidInserter::get_one_crossing_background_"
                  "skin_edge] No path through the solid between the ends ",
                  p, " and ", q, " of a border edge" );
            }
            const auto& path = *found;
            // Starts at 1 because a step is judged with the element before it: a path through
            // vertices 5, 9, 6 tests the edges 5-9 and 9-6.
            for ( index_t j = 1; j < path.size(); j++ )
            {
                const auto& element = path[j];
                // Here the path passes over a facet edge instead of following one, so it is that
                // facet edge, from its vertex e to the next, that is tested against the triangle.
                if ( element.is_edge() )
                {
                    const auto e = element.get_edge_index();
                    const auto facet_vertices =
                      solid.polyhedron_facet_vertices( element.facet );
                    if ( const auto point = single_crossing(
                           solid.point( facet_vertices[e] ),
                           solid.point( facet_vertices[( e + 1 ) % 3] ),
                           triangle ) )
                    {
                        return std::make_pair(
                          PolyhedronFacetEdge{ element.facet, e }, *point );
                    }
                    continue;
                }
                if ( !element.is_vertex() || !path[j - 1].is_vertex() )
                {
                    throw KernovaException(
                      "[BackgroundSolidInserter::get_one_crossing_background_"
                      "skin_edge] Case with an overlaping triangle and an "
                      "unmanaged initial skin edge path configuration" );
                }
                if ( const auto point =
                       single_crossing( solid.point( element.vertex ),
                                        solid.point( path[j - 1].vertex ),
                                        triangle ) )
                {
                    // The edge is looked up by its two vertices because the path gives no facet
                    // for a step between vertices; split_edge needs the facet form.
                    return std::make_pair(
                      solid
                        .polyhedron_facet_edge_from_vertices(
                          { element.vertex, path[j - 1].vertex } )
                        .value(),
                      *point );
                }
            }
            // The recorded border edge met the triangle but no current solid edge along it does.
            // The caller treats this like a missing crossing and builds no front.
            return std::nullopt;
        }

        // Tries to cut the solid along the triangle until a cut goes through. A CutPatchException
        // is handled in two ways: a blocked front gets its surroundings optimised, failed cuts get
        // their edges split by repair_failed_cuts. It throws when the cuts stop making progress,
        // when nothing can be repaired or when the attempts run out.
        SolidCutInfo BackgroundSolidInserter::Impl::insert_facet(
          const EdgeSlots& slots,
          const Triangle< 3 >& triangle,
          BackgroundSolidConstraintModifier& constrained )
        {
            auto& constraints = constrained.constraints();
            // The vertices that the last cut refused for a blocked front,
            // and the last refused cut, made.
            std::optional< std::size_t > nb_blocked_created;
            std::optional< std::size_t > nb_refused_created;
            // Each cut splits what crosses the patch, the vertices of earlier
            // cuts included: a cut refused again after making as many
            // vertices as the last one will not go through, and its retries
            // make ever more (the solid grew geometrically). Failed cuts are
            // compared with the last refused cut whatever its reason, a
            // blocked front with the last blocked front.
            const auto check_growth = [&triangle, &nb_refused_created](
                                        std::size_t nb_created,
                                        std::optional< std::size_t >& last,
                                        std::string_view refusal )
            {
                // Equal counts are refused too: failed cuts making 12, then 9, then 9 vertices
                // stop at the third. A blocked front is compared with blocked fronts alone: after
                // a blocked 10 and a failed 8, a blocked 9 may go on.
                if ( last && nb_created >= *last )
                {
                    throw KernovaException(
                      "[BackgroundSolid::insert_facet] MacroFacet (",
                      triangle.barycenter().string(), ") is refused again (",
                      refusal, ") after a cut that made ", nb_created,
                      " vertices (", *last, " the time before)" );
                }
                last = nb_created;
                // A blocked front has to move both records. For failed cuts, last already refers
                // to this same record and the second assignment changes nothing.
                nb_refused_created = nb_created;
            };
            for ( index_t attempt = 0; attempt < MAX_FACET_INSERTION_ATTEMPTS;
                  attempt++ )
            {
                // Built again on each attempt: the previous one changed the solid, so its edge
                // indices may no longer hold.
                const auto front = build_patch_front( slots, triangle );
                FrontCycle cycle;
                for ( const auto& edge : front )
                {
                    const auto& vertices = solid.edges().edge_vertices( edge.edge );
                    // Each edge gives the vertex it starts from in walk direction, so the list
                    // follows the outline without repeating the joints. Edge 3-8 walked backwards
                    // gives 8.
                    cycle.vertices.push_back(
                      edge.along_edge ? vertices[0] : vertices[1] );
                }
                // Without a simple cycle the front encloses no patch. The triangle then counts as
                // treated, with no facet, instead of as refused.
                if ( cycle.generate_simple_cycles().empty() )
                {
                    return {};
                }
                // Both counts mark the state before the cut. They show whether a blocked attempt
                // changed anything and where the optimisation after a repair has to start.
                const auto nb_tetrahedra = solid.nb_polyhedra();
                const auto nb_vertices = solid.nb_vertices();
                try
                {
                    return cut_along_patch( solid, modifier, front, triangle );
                }
                catch ( const CutPatchException& exception )
                {
                    const auto& info = exception.info;
                    // The refused cut has already split elements, so the builder needs the same
                    // updates as after a successful one; skipping them would leave its records on
                    // replaced elements.
                    builder.update_vertices( info.vertices );
                    builder.update_edges( info.edges );
                    builder.update_facets( info.facets );
                    builder.update_facets( info.patch_facets );
                    std::vector< index_t > around;
                    const auto collect = [&]( index_t vertex )
                    {
                        for ( const auto& tetrahedron :
                              solid.polyhedra_around_vertex( vertex ) )
                        {
                            around.push_back( tetrahedron.polyhedron_id );
                        }
                    };
                    for ( const auto& vertex : info.vertices )
                    {
                        collect( vertex.new_element );
                    }
                    for ( const auto vertex : exception.created_vertices )
                    {
                        collect( vertex );
                    }
                    // Held vertices are those of the latest attempt alone, hence the clearing.
                    // Forbidden edges, in contrast, are not cleared and add up over the attempts
                    // of this triangle.
                    constraints.immuable_vertices.clear();
                    for ( const auto vertex : exception.created_vertices )
                    {
                        constraints.immuable_vertices.push_back(
                          modifier.updated_vertex( vertex ) );
                    }
                    if ( exception.front_blocked )
                    {
                        // With no new tetrahedron the next attempt would meet the same blocked
                        // front, so going round again is pointless.
                        if ( solid.nb_polyhedra() == nb_tetrahedra )
                        {
                            throw KernovaException(
                              "[BackgroundSolid::insert_facet] Infinite loop "
                              "during invalid insertion of MacroFacet (",
                              triangle.barycenter().string(), ")" );
                        }
                        // The gathered tetrahedra are optimised to change what blocks the front
                        // before the next attempt. The list may hold a tetrahedron several times,
                        // once for each collected vertex it touches.
                        epsilon_optimize_background_solid_elements(
                          constrained, around, &epsilon_work );
                        check_growth( exception.created_vertices.size(), nb_blocked_created,
                                      "blocked front" );
                        continue;
                    }
                    // Checked before the repair, whose optimisation of
                    // everything the attempt made is the costly part.
                    check_growth( exception.created_vertices.size(), nb_refused_created,
                                  "failed cuts" );
                    if ( !repair_failed_cuts( exception, constrained,
                                              nb_tetrahedra, nb_vertices ) )
                    {
                        // Leaves the loop for the final exception, whose message therefore also
                        // covers a repair that found no edge to split.
                        break;
                    }
                }
            }
            throw KernovaException( "[BackgroundSolid::insert_facet] Too many "
                                    "invalid insertions of MacroFacet (",
                                    triangle.barycenter().string(), ")" );
        }

        // Splits the edges that the cut could not handle at the points where it wanted them cut,
        // then optimises around them. The end vertices of a split edge are forbidden as an edge,
        // and the new vertices are held, so that the optimisation does not undo the split. Returns
        // false, with the solid unchanged, when no listed edge could be split.
        bool BackgroundSolidInserter::Impl::repair_failed_cuts(
          const CutPatchException& exception,
          BackgroundSolidConstraintModifier& constrained,
          index_t first_new,
          index_t first_vertex )
        {
            ForbiddenEdges forbidden;
            std::vector< index_t > new_vertices;
            std::vector< index_t > created;
            for ( const auto& cut : exception.failed_cuts )
            {
                auto edge = cut.edge;
                const auto active = [&]( const PolyhedronFacetEdge& e )
                {
                    return modifier.is_tetrahedron_active(
                      e.polyhedron_facet.polyhedron_id );
                };
                Logger::debug( "pfe = ", facet_edge_text( edge ) );
                Logger::debug( "pfe active = ", active( edge ) ? 1 : 0 );
                // A split earlier in this loop may have replaced the tetrahedron that names the
                // edge. The edge is then looked up again by its two vertices. If it is gone, for
                // instance because the same edge was listed twice and is already split, the cut is
                // skipped.
                if ( !active( edge ) )
                {
                    const auto found = solid.polyhedron_facet_edge_from_vertices(
                      solid.polyhedron_facet_edge_vertices( edge ) );
                    if ( !found )
                    {
                        Logger::debug( "new pfe not found" );
                        continue;
                    }
                    edge = *found;
                }
                Logger::debug( "updated pfe = ", facet_edge_text( edge ) );
                Logger::debug( "updated pfe active = ", active( edge ) ? 1 : 0 );
                // Read before the split, which takes this edge out of the active solid; the pair
                // is what gets forbidden below.
                const auto vertices = solid.polyhedron_facet_edge_vertices( edge );
                const auto split = modifier.split_edge( edge, cut.point );
                forbidden.add( vertices );
                new_vertices.push_back( split.new_vertex );
                // The split leaves new tetrahedra on both sides of the cut edge, and the
                // optimisation has to start from the two groups.
                for ( const auto* side : { &split.start_side, &split.end_side } )
                {
                    for ( const auto& tetrahedron : side->tetrahedra )
                    {
                        created.push_back( tetrahedron.new_element );
                    }
                }
                Logger::debug( "done = ", facet_edge_text( edge ) );
            }
            if ( new_vertices.empty() )
            {
                return false;
            }
            auto& constraints = constrained.constraints();
            constraints.forbidden_edges.add( forbidden );
            for ( const auto vertex : new_vertices )
            {
                // Added to the vertices that insert_facet has just put there for this attempt, not
                // in place of them. The index is updated because a later split in the loop may
                // have replaced the vertex.
                constraints.immuable_vertices.push_back(
                  modifier.updated_vertex( vertex ) );
            }
            // The constraints must be filled before this call, as it already works under them. It
            // starts from the split tetrahedra, while the step after it goes back to the counts
            // taken before the cut and so takes in what the refused attempt made.
            epsilon_optimize_background_solid_elements( constrained, created, &epsilon_work );
            optimize_step( constrained, first_new, first_vertex );
            return true;
        }
    } // namespace internal
} // namespace quarn
