/*
 * Writes the meshes extracted and remeshed by groups back into the stored surfaces and curves of
 * an explicit modeler. Group by group, new triangles and edges are appended, the origins of the
 * elements they replace are copied to them, the replaced elements are put on removal lists and
 * stored vertices are moved. Deletion waits until the last group is done, because the groups name
 * stored elements by their index before any deletion. Two parallel passes then delete the listed
 * elements and, after them, the degenerate ones. Each pass keeps its old-to-new index table, and
 * the rebuild record chains both tables to tell what a former element has become.
 */
#include <algorithm>
#include <explicit/component_meshes_rebuild.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/explicit_model_check.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>

namespace
{
    // Limit for the second deletion pass: triangles whose smallest height, and edges whose length,
    // do not exceed it are deleted.
    constexpr double DEGENERATE_SIZE{ quarn::detail::EXPLICIT_MODEL_CHECK_DISTANCE };

    using RemovalLists =
      absl::flat_hash_map< quarn::uuid, std::vector< quarn::index_t > >;

    // The default value is an empty list, so a freshly appended element starts without origins and
    // gets them solely from the elements it replaces.
    std::shared_ptr< quarn::VariableAttribute< quarn::MeshElementOrigins > >
      element_origins( quarn::AttributeManager& manager )
    {
        return manager.find_or_create_attribute< quarn::VariableAttribute,
                                                 quarn::MeshElementOrigins >(
          quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE, quarn::MeshElementOrigins{} );
    }

    /// The stored vertex an extracted vertex stands for (the last entry
    /// naming the mesh), or NO_ID.
    template< typename Record >
    quarn::index_t stored_vertex( const Record& record,
                                  quarn::index_t vertex,
                                  const quarn::uuid& id )
    {
        return quarn::detail::stored_vertex_of( record.component_vertices->value( vertex ),
                                                id );
    }

    /// Adds the stored vertices of `stored` that the vertices of `mesh`
    /// stand for and that lie elsewhere, at their extracted vertex.
    template< typename Stored, typename Mesh, typename Record >
    void add_moved_vertices( quarn::detail::StoredVertexPlaces& moved,
                             const Stored& stored,
                             const Mesh& mesh,
                             const Record& record )
    {
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto vertex = stored_vertex( record, v, stored.id() );
            if ( vertex < stored.nb_vertices() && stored.point( vertex ) != mesh.point( v ) )
            {
                // When two extracted vertices stand for the same stored vertex, the later one
                // overwrites the earlier, so the order in which callers visit meshes decides the
                // final place.
                moved.insert_or_assign( quarn::MeshVertex{ stored.id(), vertex }, mesh.point( v ) );
            }
        }
    }

    // Compares each pair once. Distinct extracted vertices can stand for one stored vertex, so a
    // triangle may arrive here as {4, 7, 4}: the pair i = 0, j = 2 matches and the triangle is not
    // created.
    template< std::size_t size >
    bool are_distinct( const std::array< quarn::index_t, size >& vertices )
    {
        for ( std::size_t i = 0; i < size; i++ )
        {
            for ( std::size_t j = i + 1; j < size; j++ )
            {
                if ( vertices[i] == vertices[j] )
                {
                    return false;
                }
            }
        }
        return true;
    }

    /// Carries the origins of each replaced element (entries naming the
    /// stored mesh) to the new element and lists it for removal.
    template< typename Components >
    void carry_origins( quarn::VariableAttribute< quarn::MeshElementOrigins >& origins,
                        const Components& replaced,
                        const quarn::uuid& id,
                        quarn::index_t created,
                        RemovalLists& removals,
                        quarn::detail::StoredElementsRebuild& record )
    {
        for ( const auto& component : replaced )
        {
            if ( component.mesh_id != id )
            {
                continue;
            }
            // Held as a separate list, since the next statement modifies the same attribute.
            const auto from = origins.value( component.element_id );
            // Origins accumulate: if a new triangle replaces elements 3 and 5 with origins {a} and
            // {b}, it ends with {a, b}. Nothing is merged, so an origin present in both lists
            // appears twice.
            origins.modify_value( created, [&from]( quarn::MeshElementOrigins& to ) {
                to.insert( to.end(), from.begin(), from.end() );
            } );
            // An element replaced by several new ones is listed several times; removal_flags
            // reduces the repeats to a single flag.
            removals[id].push_back( component.element_id );
            // Inverse link, from the replaced element to its new ones, in indices that precede any
            // deletion. StoredElementsRebuild::carry reads it.
            record.replacements[component.element_id].push_back( created );
        }
    }

    // Appends the pieces extracted from one surface. A corner becomes the stored vertex it stands
    // for if there is one, otherwise a new point shared between pieces through its vertex origin,
    // so that neighbouring pieces are joined along common vertices instead of each getting its own
    // copy.
    void append_pieces(
      quarn::TriangulatedSurface< 3 >& surface,
      const absl::flat_hash_map< quarn::index_t,
                                 quarn::internal::ExtractedSurfacePiece >& pieces,
      RemovalLists& removals,
      quarn::detail::ComponentMeshesRebuild& rebuild )
    {
        // Sorting makes the indices of new points and triangles independent of the iteration order
        // of the hash map.
        const auto order = quarn::internal::sorted_piece_polygons( pieces );
        const auto& id = surface.id();
        // From vertex origin to the point created for it. It must outlive the loop over pieces,
        // whereas the table further down is local to one piece.
        absl::flat_hash_map< quarn::index_t, quarn::index_t > shared;
        // The reference can be kept through the loop because nothing in it adds another entry to
        // rebuild.meshes.
        auto& record = rebuild.meshes[id];
        for ( const auto input_polygon : order )
        {
            const auto& piece = pieces.at( input_polygon );
            const auto& mesh = *piece.mesh;
            // New triangle of each piece polygon; it stays NO_ID for a polygon that is not
            // created, which the second loop then skips.
            std::vector< quarn::index_t > created( mesh.nb_polygons(), quarn::NO_ID );
            {
                auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( surface );
                // Caches the surface vertex of each piece vertex, so that the lookup or creation
                // is done once however many polygons share it.
                std::vector< quarn::index_t > table( mesh.nb_vertices(), quarn::NO_ID );
                for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    std::array< quarn::index_t, 3 > vertices;
                    for ( quarn::local_index_t v = 0; v < 3; v++ )
                    {
                        const auto vertex = mesh.polygon_vertex( { p, v } );
                        if ( table[vertex] == quarn::NO_ID )
                        {
                            table[vertex] = stored_vertex( piece, vertex, id );
                        }
                        if ( table[vertex] == quarn::NO_ID )
                        {
                            // The placeholder is inserted first and replaced just below if the
                            // origin is new. If another piece has already created the point, its
                            // index is reused and the position held by this piece is ignored.
                            const auto [entry, inserted] = shared.try_emplace(
                              piece.vertex_origin->value( vertex ), quarn::NO_ID );
                            if ( inserted )
                            {
                                entry->second =
                                  builder->create_point( mesh.point( vertex ) );
                            }
                            table[vertex] = entry->second;
                        }
                        vertices[v] = table[vertex];
                    }
                    if ( are_distinct( vertices ) )
                    {
                        created[p] = builder->create_triangle( vertices );
                        rebuild.nb_appended++;
                    }
                }
            }
            auto origins = element_origins( surface.polygon_attribute_manager() );
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                if ( created[p] != quarn::NO_ID )
                {
                    carry_origins( *origins, piece.component_facets->value( p ), id,
                                   created[p], removals, record );
                }
            }
        }
    }

    // Same scheme as append_pieces for a curve. There is a single extracted mesh per curve, so the
    // local vertex table alone ensures that edges meeting at a vertex share it, and no map across
    // pieces is needed.
    void append_curve( quarn::EdgedCurve< 3 >& curve,
                       const quarn::internal::ExtractedCurve& extracted,
                       RemovalLists& removals,
                       quarn::detail::ComponentMeshesRebuild& rebuild )
    {
        const auto& mesh = *extracted.mesh;
        const auto& id = curve.id();
        std::vector< quarn::index_t > created( mesh.nb_edges(), quarn::NO_ID );
        {
            auto builder = quarn::EdgedCurveBuilder< 3 >::create( curve );
            std::vector< quarn::index_t > table( mesh.nb_vertices(), quarn::NO_ID );
            for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                std::array< quarn::index_t, 2 > vertices;
                for ( quarn::local_index_t v = 0; v < 2; v++ )
                {
                    const auto vertex = mesh.edge_vertices( e )[v];
                    if ( table[vertex] == quarn::NO_ID )
                    {
                        table[vertex] = stored_vertex( extracted, vertex, id );
                    }
                    if ( table[vertex] == quarn::NO_ID )
                    {
                        table[vertex] = builder->create_point( mesh.point( vertex ) );
                    }
                    vertices[v] = table[vertex];
                }
                // An edge whose two ends stand for the same stored vertex is not created and keeps
                // NO_ID.
                if ( are_distinct( vertices ) )
                {
                    created[e] = builder->create_edge( vertices[0], vertices[1] );
                    rebuild.nb_appended++;
                }
            }
        }
        auto origins = element_origins( curve.edge_attribute_manager() );
        auto& record = rebuild.meshes[id];
        for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
        {
            if ( created[e] != quarn::NO_ID )
            {
                carry_origins( *origins, extracted.component_edges->value( e ), id,
                               created[e], removals, record );
            }
        }
    }

    // Turns a list that may hold repeats into one flag per element. The listed indices must be
    // below nb_elements, as the access is not checked.
    std::vector< bool > removal_flags( quarn::index_t nb_elements,
                                       const std::vector< quarn::index_t >& listed )
    {
        std::vector< bool > flags( nb_elements, false );
        for ( const auto element : listed )
        {
            flags[element] = true;
        }
        return flags;
    }

    // Counting flags rather than list entries counts an element once even if it was listed by
    // several replacements: the list {2, 5, 2} gives 2.
    quarn::index_t nb_flagged( const std::vector< bool >& flags )
    {
        return static_cast< quarn::index_t >(
          std::count( flags.begin(), flags.end(), true ) );
    }

    /// The removals of one stored mesh: what its tasks report back.
    struct MeshRemoval
    {
        // Empty when nothing was deleted; follow reads an empty table as "indices unchanged".
        std::vector< quarn::index_t > old2new;
        quarn::index_t nb_removed{ 0 };
    };

    // Deletes the listed triangles of one surface, appended ones included if a later group
    // replaced them. It runs in parallel with the other meshes, so the removal lists must only be
    // read here: find is used because operator[] could insert an entry.
    MeshRemoval remove_replaced_polygons( quarn::TriangulatedSurface< 3 >& surface,
                                          const RemovalLists& removals )
    {
        const auto listed = removals.find( surface.id() );
        if ( listed == removals.end() )
        {
            return {};
        }
        quarn::Logger::debug( "triangles_to_remove.size()", " = ",
                              listed->second.size() );
        const auto flags = removal_flags( surface.nb_polygons(), listed->second );
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( surface );
        MeshRemoval removal{ builder->delete_polygons( flags ), nb_flagged( flags ) };
        // Computed after the deletion so that the links are worked out among the triangles that
        // remain, including those appended by the groups.
        builder->compute_polygon_adjacencies();
        return removal;
    }

    MeshRemoval remove_replaced_edges( quarn::EdgedCurve< 3 >& curve,
                                       const RemovalLists& removals )
    {
        const auto listed = removals.find( curve.id() );
        if ( listed == removals.end() )
        {
            return {};
        }
        quarn::Logger::debug( "edges_to_remove.size()", " = ",
                              listed->second.size() );
        const auto flags = removal_flags( curve.nb_edges(), listed->second );
        return { quarn::EdgedCurveBuilder< 3 >::create( curve )->delete_edges( flags ),
                 nb_flagged( flags ) };
    }

    MeshRemoval remove_degenerate_polygons( quarn::TriangulatedSurface< 3 >& surface )
    {
        std::vector< bool > flags( surface.nb_polygons(), false );
        for ( quarn::index_t p = 0; p < surface.nb_polygons(); p++ )
        {
            // Written as a negated comparison so that a height equal to the limit is flagged, and
            // so is a height that is not a number, for which every ordering comparison is false.
            flags[p] = !( surface.triangle( p ).minimum_height() > DEGENERATE_SIZE );
        }
        const auto nb_removed = nb_flagged( flags );
        // Leaving early keeps the index table empty and spares an untouched surface the deletion
        // and the adjacency computation.
        if ( nb_removed == 0 )
        {
            return {};
        }
        auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( surface );
        MeshRemoval removal{ builder->delete_polygons( flags ), nb_removed };
        builder->compute_polygon_adjacencies();
        return removal;
    }

    MeshRemoval remove_degenerate_edges( quarn::EdgedCurve< 3 >& curve )
    {
        std::vector< bool > flags( curve.nb_edges(), false );
        for ( quarn::index_t e = 0; e < curve.nb_edges(); e++ )
        {
            // Same negated form as for triangles: a length equal to the limit, or not a number,
            // flags the edge.
            flags[e] = !( curve.edge_length( e ) > DEGENERATE_SIZE );
        }
        const auto nb_removed = nb_flagged( flags );
        if ( nb_removed == 0 )
        {
            return {};
        }
        return { quarn::EdgedCurveBuilder< 3 >::create( curve )->delete_edges( flags ),
                 nb_removed };
    }

    /// Runs `remove(mesh)` for every stored surface and curve, one task per
    /// mesh, and records the results by mesh.
    template< typename RemoveSurface, typename RemoveCurve >
    void remove_in_parallel( quarn::BRepExplicitModeler::Impl& modeler,
                             const RemoveSurface& remove_surface,
                             const RemoveCurve& remove_curve,
                             std::vector< quarn::index_t >
                               quarn::detail::StoredElementsRebuild::*field,
                             quarn::detail::ComponentMeshesRebuild& rebuild )
    {
        const auto nb_surfaces = modeler.surfaces.size();
        // One slot per mesh, surfaces first: with 3 surfaces and 2 curves, the second curve writes
        // slot 4. The vector has its full size before the first task starts, so each task writes
        // its own slot and no reallocation can happen under it.
        std::vector< MeshRemoval > removals( nb_surfaces + modeler.curves.size() );
        quarn::async::run_group( [&]( quarn::async::TaskGroup& group ) {
            std::vector< quarn::async::Task< void > > tasks;
            for ( std::size_t s = 0; s < nb_surfaces; s++ )
            {
                // The index is captured by value because the loop moves on while the task may
                // still be waiting to run; the rest is captured by reference and must live until
                // the group has been waited for.
                tasks.push_back( group.spawn( [&, s] {
                    removals[s] = remove_surface( *modeler.surfaces[s] );
                } ) );
            }
            for ( std::size_t c = 0; c < modeler.curves.size(); c++ )
            {
                tasks.push_back( group.spawn( [&, c] {
                    removals[nb_surfaces + c] = remove_curve( *modeler.curves[c] );
                } ) );
            }
            group.wait();
            quarn::async::get_in_order( tasks );
        } );
        // Merging is done serially after the tasks, so the map of meshes and the counter are not
        // written concurrently.
        for ( std::size_t m = 0; m < removals.size(); m++ )
        {
            // The table of such a mesh stays empty, which later reads as the identity.
            if ( removals[m].nb_removed == 0 )
            {
                continue;
            }
            const auto& id = m < nb_surfaces ? modeler.surfaces[m]->id()
                                             : modeler.curves[m - nb_surfaces]->id();
            // The member pointer chooses which pass is recorded: the table for replaced elements
            // or the one for degenerate elements.
            rebuild.meshes[id].*field = std::move( removals[m].old2new );
            rebuild.nb_removed += removals[m].nb_removed;
        }
    }

    /// Moves the stored vertices where the group's extracted vertices
    /// have them.
    void move_stored_vertices( quarn::BRepExplicitModeler::Impl& modeler,
                               const quarn::detail::StoredVertexPlaces& moved )
    {
        if ( moved.empty() )
        {
            return;
        }
        // Each vertex is set once: the order of the tables does not matter.
        absl::flat_hash_map< quarn::uuid,
                             std::vector< std::pair< quarn::index_t, quarn::Point< 3 > > > >
          by_mesh;
        // Grouping by mesh lets each mesh be handled with a single builder.
        for ( const auto& [vertex, place] : moved )
        {
            by_mesh[vertex.component_id].emplace_back( vertex.vertex, place );
        }
        // Shared by surfaces and curves, which differ in their builder type; the builder is
        // created only for a mesh that has vertices to move.
        const auto move = [&by_mesh]( auto& mesh, const auto& create_builder ) {
            const auto found = by_mesh.find( mesh.id() );
            if ( found == by_mesh.end() )
            {
                return;
            }
            const auto builder = create_builder( mesh );
            for ( const auto& [vertex, place] : found->second )
            {
                builder->set_point( vertex, place );
            }
        };
        for ( auto& surface : modeler.surfaces )
        {
            move( *surface, []( quarn::TriangulatedSurface< 3 >& mesh ) {
                return quarn::TriangulatedSurfaceBuilder< 3 >::create( mesh );
            } );
        }
        for ( auto& curve : modeler.curves )
        {
            move( *curve, []( quarn::EdgedCurve< 3 >& mesh ) {
                return quarn::EdgedCurveBuilder< 3 >::create( mesh );
            } );
        }
    }

    // Reads one index through a deletion table. NO_ID passes through unchanged, so calls can be
    // chained after an element has vanished; other indices must lie within the table when it is
    // not empty.
    quarn::index_t follow( const std::vector< quarn::index_t >& old2new,
                           quarn::index_t element )
    {
        if ( old2new.empty() || element == quarn::NO_ID )
        {
            return element;
        }
        return old2new[element];
    }
} // namespace

namespace quarn::detail
{
    // Scans to the end without stopping at the first match: with entries (A, 2), (B, 5), (A, 7),
    // asking for A gives 7. An empty list, or one that does not name the mesh, gives NO_ID.
    index_t stored_vertex_of( absl::Span< const MeshVertex > components, const uuid& id )
    {
        auto found = NO_ID;
        for ( const auto& component : components )
        {
            if ( component.component_id == id )
            {
                found = component.vertex;
            }
        }
        return found;
    }

    // Collects, without changing the modeler, the stored vertices whose extracted counterpart lies
    // elsewhere. Places are compared with the current stored points, so in a rebuild the result
    // reflects the moves already made for earlier groups.
    StoredVertexPlaces moved_stored_vertices( const BRepExplicitModeler::Impl& modeler,
                                              const LocalStrategyResult& result )
    {
        // Read in the modeller's order and the pieces by input polygon: a
        // stored vertex that two extracted vertices stand for takes the
        // last one's place whatever the order of the tables.
        StoredVertexPlaces moved;
        for ( const auto& surface : modeler.surfaces )
        {
            const auto pieces = result.surfaces.find( surface->id() );
            if ( pieces == result.surfaces.end() )
            {
                continue;
            }
            for ( const auto polygon : internal::sorted_piece_polygons( pieces->second ) )
            {
                const auto& piece = pieces->second.at( polygon );
                add_moved_vertices( moved, *surface, *piece.mesh, piece );
            }
        }
        for ( const auto& curve : modeler.curves )
        {
            const auto extracted = result.curves.find( curve->id() );
            // Curves without an entry or without a mesh are passed over here, unlike in
            // rebuild_component_meshes, which needs both.
            if ( extracted != result.curves.end() && extracted->second.mesh != nullptr )
            {
                add_moved_vertices( moved, *curve, *extracted->second.mesh, extracted->second );
            }
        }
        return moved;
    }

    // The first group sets the status, later groups keep it while they agree, and the first
    // different value turns it into 1. From then on it stays 1, since a later value either equals
    // 1 or differs and gives 1 again.
    std::int32_t combine_iteration_status( std::int32_t status,
                                           LocalStrategyStatus group )
    {
        const auto value = static_cast< std::int32_t >( group );
        if ( status == ITERATION_STATUS_UNSET )
        {
            return value;
        }
        return status == value ? status : 1;
    }

    // Finds the present indices of a former element by passing both deletions in order. Suppose 4
    // was replaced by 10 and 11, the first table sends 4 to NO_ID, 10 to 8 and 11 to 9, and the
    // second sends 8 to 7 and 9 to NO_ID: the result is {7}. It is empty when nothing is left of
    // the element.
    absl::InlinedVector< index_t, 2 > StoredElementsRebuild::carry(
      index_t element ) const
    {
        absl::InlinedVector< index_t, 2 > now;
        const auto kept = follow( replaced_old2new, element );
        // An element that survived the first deletion stands for itself; its replacements are
        // looked up only if it was deleted.
        if ( kept != NO_ID )
        {
            now.push_back( kept );
        }
        else if ( const auto found = replacements.find( element );
                  found != replacements.end() )
        {
            for ( const auto created : found->second )
            {
                // Replacements were recorded before any deletion, so they go through the first
                // table just like the original element. This may yield NO_ID, which the next loop
                // filters out.
                now.push_back( follow( replaced_old2new, created ) );
            }
        }
        absl::InlinedVector< index_t, 2 > result;
        for ( const auto index : now )
        {
            // The second table is indexed by the numbering that the first deletion left, hence the
            // fixed order of the two steps. Repeated indices are dropped and the order of first
            // appearance is kept.
            const auto final_index = follow( degenerate_old2new, index );
            if ( final_index != NO_ID &&
                 std::find( result.begin(), result.end(), final_index ) ==
                   result.end() )
            {
                result.push_back( final_index );
            }
        }
        return result;
    }

    // Applies the groups one after the other in index order, then deletes. Each result must have
    // an entry for every stored surface and curve, because at() fails on a missing id: an
    // untouched surface has an empty set of pieces, an untouched curve a mesh without edges. The
    // reference given by result_of must stay valid while its group is processed.
    ComponentMeshesRebuild rebuild_component_meshes(
      BRepExplicitModeler::Impl& modeler,
      index_t nb_groups,
      absl::FunctionRef< const LocalStrategyResult&( index_t ) > result_of )
    {
        ComponentMeshesRebuild rebuild;
        RemovalLists removals;
        for ( index_t g = 0; g < nb_groups; g++ )
        {
            const auto& result = result_of( g );
            for ( auto& surface : modeler.surfaces )
            {
                const auto& pieces = result.surfaces.at( surface->id() );
                if ( !pieces.empty() )
                {
                    append_pieces( *surface, pieces, removals, rebuild );
                }
            }
            // These polygons are deleted without being given a replacement here, so carry returns
            // nothing for one that no new triangle replaces.
            for ( const auto& [id, polygons] : result.left_out_polygons )
            {
                auto& listed = removals[id];
                listed.insert( listed.end(), polygons.begin(), polygons.end() );
            }
            for ( auto& curve : modeler.curves )
            {
                const auto& extracted = result.curves.at( curve->id() );
                if ( extracted.mesh->nb_edges() > 0 )
                {
                    append_curve( *curve, extracted, removals, rebuild );
                }
            }
            rebuild.status = combine_iteration_status( rebuild.status, result.status );
            // Moves are applied before the next group is read, so when two groups place the same
            // stored vertex differently, the later group prevails.
            move_stored_vertices( modeler, moved_stored_vertices( modeler, result ) );
        }
        // Deleting any earlier would renumber elements that the removal lists and the following
        // groups still name by their former index.
        remove_in_parallel(
          modeler,
          [&removals]( TriangulatedSurface< 3 >& surface ) {
              return remove_replaced_polygons( surface, removals );
          },
          [&removals]( EdgedCurve< 3 >& curve ) {
              return remove_replaced_edges( curve, removals );
          },
          &StoredElementsRebuild::replaced_old2new, rebuild );
        // Runs on the final vertex positions and on what the first pass left, since moving a
        // vertex can flatten a triangle or shorten an edge that was previously large enough.
        remove_in_parallel(
          modeler,
          []( TriangulatedSurface< 3 >& surface ) {
              return remove_degenerate_polygons( surface );
          },
          []( EdgedCurve< 3 >& curve ) { return remove_degenerate_edges( curve ); },
          &StoredElementsRebuild::degenerate_old2new, rebuild );
        return rebuild;
    }

    ComponentMeshesRebuild rebuild_component_meshes(
      BRepExplicitModeler::Impl& modeler,
      absl::Span< const async::Task< LocalStrategyResult > > groups )
    {
        // The explicit return type makes the lambda hand out a reference to the result held by the
        // task; a deduced type would be a copy, gone before the caller could read it.
        return rebuild_component_meshes(
          modeler, static_cast< index_t >( groups.size() ),
          [groups]( index_t g ) -> const LocalStrategyResult& {
              return groups[g].get();
          } );
    }
} // namespace quarn::detail
