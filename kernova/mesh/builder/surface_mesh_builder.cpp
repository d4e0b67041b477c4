/*
 * Builds and edits a polygon mesh stored as flat arrays: corners_ lists the polygons' vertices one
 * after another, adjacents_ holds at the same slot the polygon across the edge starting there, and
 * offsets_ marks polygon bounds when fixed_size_ is 0. links_ keeps one corner per vertex. New
 * polygons are checked, appended, then linked, in that order. The do_ hooks run the
 * VertexSetBuilder step for a vertex change and then bring these arrays along. When edges_ is set,
 * code that adds, replaces or removes corners also reports the edges gained and lost.
 */
#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <deque>
#include <kernova/mesh/builder/detail/distinct_vertices.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/storage_growth.h>
#include <kernova/mesh/builder/detail/point_creation.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/detail/mesh_storage.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace quarn
{
    namespace
    {
        // Gives an edge the same key in both directions by putting the smaller vertex in the high
        // 32 bits: (7, 3) and (3, 7) both yield 3 * 2^32 + 7. Distinct pairs get distinct keys as
        // long as an index fits in 32 bits.
        std::uint64_t pair_key( index_t v0, index_t v1 )
        {
            // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
            return v0 < v1 ? ( std::uint64_t{ v0 } << 32 ) | v1
                           : ( std::uint64_t{ v1 } << 32 ) | v0;
        }
    } // namespace

    // The builder keeps a reference, so the mesh must outlive it.
    template< index_t dimension >
    SurfaceMeshBuilder< dimension >::SurfaceMeshBuilder(
      SurfaceMesh< dimension >& mesh )
      : VertexSetBuilder( mesh )
      , mesh_( mesh )
    {
    }

    template< index_t dimension >
    SurfaceMeshBuilder< dimension >::~SurfaceMeshBuilder() = default;

    template< index_t dimension >
    std::unique_ptr< SurfaceMeshBuilder< dimension > >
    SurfaceMeshBuilder< dimension >::create( SurfaceMesh< dimension >& mesh )
    {
        return detail::create_mesh_builder_as<
          SurfaceMeshBuilder< dimension > >( mesh );
    }

    // The where argument is a method name for the error text, so that an error points to the
    // operation the user called.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::check_polygon(
      index_t polygon,
      std::string_view where ) const
    {
        detail::check_element( polygon,
                               mesh_.nb_polygons(),
                               "Polygon",
                               "polygons",
                               "SurfaceMeshBuilder::",
                               where );
    }

    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::check_vertex(
      index_t vertex,
      std::string_view where ) const
    {
        detail::check_element( vertex,
                               mesh_.nb_vertices(),
                               "Vertex",
                               "vertices",
                               "SurfaceMeshBuilder::",
                               where );
    }

    template< index_t dimension >
    index_t SurfaceMeshBuilder< dimension >::create_point(
      const Point< dimension >& point )
    {
        return detail::create_point(
          *this, mesh_.points_, point, "SurfaceMeshBuilder::create_point" );
    }

    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::set_point(
      index_t vertex,
      const Point< dimension >& point )
    {
        mesh_.points_.set_point(
          vertex, point, "SurfaceMeshBuilder::set_point" );
    }

    // Runs the checks on a new polygon before anything is stored, so create_polygon and
    // create_triangles can throw from here with the mesh unchanged. The size is tested first, then
    // the vertex range, then repeated vertices.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::check_new_polygon(
      absl::Span< const index_t > vertices,
      std::string_view where ) const
    {
        const auto nb = vertices.size();
        // A fixed_size_ of 0 means polygons may differ in size. Otherwise slots and polygons are
        // converted by arithmetic alone, which a single polygon of another size would upset for
        // those after it.
        if ( mesh_.fixed_size_ != 0 && nb != mesh_.fixed_size_ )
        {
            throw KernovaException( "[SurfaceMeshBuilder::", where,
                                    "] Expected ",
                                    mesh_.fixed_size_,
                                    " vertices, got ",
                                    nb );
        }
        // Corner positions are local_index_t values and must not collide with NO_LID, hence the
        // upper bound.
        if ( nb < 3 || nb >= NO_LID )
        {
            throw KernovaException( "[SurfaceMeshBuilder::", where,
                                    "] A polygon has 3 to 254 vertices, got ",
                                    nb );
        }
        for ( const auto vertex : vertices )
        {
            check_vertex( vertex, where );
        }
        // Triangles, the common case, compare their three vertices here; the
        // general check raises the refusal.
        if ( nb != 3 || vertices[0] == vertices[1] ||
             vertices[1] == vertices[2] || vertices[0] == vertices[2] )
        {
            // Here the full method name is passed, unlike the bare one in where. Any name other
            // than create_polygon is reported as create_triangles, so a third caller would need
            // its own case.
            detail::check_distinct_vertices(
              vertices, where == "create_polygon"
                          ? "SurfaceMeshBuilder::create_polygon"
                          : "SurfaceMeshBuilder::create_triangles" );
        }
    }

    // Adds the polygon at the end of the arrays without any check; callers validate first.
    // Attributes, links and edges are not updated here.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::append_polygon(
      absl::Span< const index_t > vertices,
      absl::Span< const index_t > adjacents )
    {
        const auto nb = vertices.size();
        // Local references: stores through mesh_ would reload the mesh after
        // each push_back.
        auto& corners = mesh_.corners_;
        auto& mesh_adjacents = mesh_.adjacents_;
        // Both arrays must stay the same length, since a slot stands for the same polygon edge in
        // each.
        const auto nb_corners = corners.size() + nb;
        detail::grow_storage( corners, nb_corners );
        detail::grow_storage( mesh_adjacents, nb_corners );
        for ( std::size_t v = 0; v < nb; ++v )
        {
            corners.push_back( vertices[v] );
            // An empty adjacents span means the neighbours are not known yet, so the edges start
            // with NO_ID.
            mesh_adjacents.push_back( adjacents.empty() ? NO_ID
                                                        : adjacents[v] );
        }
        if ( mesh_.fixed_size_ == 0 )
        {
            auto& offsets = mesh_.offsets_;
            detail::grow_storage( offsets, offsets.size() + 1 );
            // The corner count is the end of this polygon and the start of the next, so offsets_
            // has one entry more than there are polygons. A triangle appended after 8 corners
            // pushes 11.
            offsets.push_back( static_cast< index_t >( nb_corners ) );
        }
    }

    // Makes the new polygon the link of its vertices, replacing earlier links. It must follow
    // append_polygon, because update_edge_users reads the vertices back from corners_.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::link_polygon(
      index_t polygon,
      absl::Span< const index_t > vertices )
    {
        auto* links = mesh_.links_.data();
        for ( std::size_t v = 0; v < vertices.size(); ++v )
        {
            links[vertices[v]] = { polygon, static_cast< local_index_t >( v ) };
        }
        if ( mesh_.edges_ )
        {
            update_edge_users( polygon, true );
        }
    }

    template< index_t dimension >
    index_t SurfaceMeshBuilder< dimension >::create_polygon(
      absl::Span< const index_t > vertices )
    {
        check_new_polygon( vertices, "create_polygon" );
        // Read before the append, while the count is still the index the new polygon will get.
        const auto polygon = mesh_.nb_polygons();
        append_polygon( vertices, {} );
        mesh_.polygon_attributes_.resize( polygon + 1 );
        link_polygon( polygon, vertices );
        return polygon;
    }

    // Works in passes: check all, append all, link all. A failed check leaves the mesh untouched,
    // and adjacents may name triangles of the same batch, even later ones. With 10 polygons and 4
    // new triangles, indices up to 13 are accepted. adjacents[t][e] is the polygon across the edge
    // from vertex e to the next one of triangle t; the values are stored as given.
    template< index_t dimension >
    index_t SurfaceMeshBuilder< dimension >::create_triangles(
      absl::Span< const std::array< index_t, 3 > > vertices,
      absl::Span< const std::array< index_t, 3 > > adjacents )
    {
        if ( adjacents.size() != vertices.size() )
        {
            throw KernovaException( "[SurfaceMeshBuilder::create_triangles] ",
                                    vertices.size(), " triangles, ",
                                    adjacents.size(), " adjacent triples" );
        }
        const auto first = mesh_.nb_polygons();
        const auto nb_polygons =
          first + static_cast< index_t >( vertices.size() );
        for ( std::size_t t = 0; t < vertices.size(); ++t )
        {
            check_new_polygon( vertices[t], "create_triangles" );
            for ( const auto adjacent : adjacents[t] )
            {
                if ( adjacent != NO_ID )
                {
                    detail::check_element( adjacent, nb_polygons, "Polygon",
                                           "polygons", "SurfaceMeshBuilder::",
                                           "create_triangles" );
                }
            }
        }
        for ( std::size_t t = 0; t < vertices.size(); ++t )
        {
            append_polygon( vertices[t], adjacents[t] );
        }
        mesh_.polygon_attributes_.resize( nb_polygons );
        for ( std::size_t t = 0; t < vertices.size(); ++t )
        {
            link_polygon( first + static_cast< index_t >( t ), vertices[t] );
        }
        return first;
    }

    // Reports the polygon's edges to edges_ as used or no longer used. Edge e runs from corner e
    // to the following one, and the last edge closes the loop: in a quad, e = 3 ends at corner (3
    // + 1) % 4 = 0. The corners are read from the mesh, so a removal must come while the polygon
    // still has its old index and vertices. Callers test edges_ first.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::update_edge_users( index_t polygon,
                                                             bool add )
    {
        const auto first = mesh_.first_corner( polygon );
        const auto nb = mesh_.nb_polygon_vertices( polygon );
        for ( local_index_t e = 0; e < nb; ++e )
        {
            const auto from = mesh_.corners_[first + e];
            const auto to = mesh_.corners_[first + ( e + 1 ) % nb];
            if ( add )
            {
                mesh_.edges_->add_user( from, to );
            }
            else
            {
                mesh_.edges_->remove_user( from, to );
            }
        }
    }

    // Puts another vertex in one corner and keeps links_ and edges_ in step. The old vertex is
    // dealt with before corners_ is written, while the corner still holds it. Entries of
    // adjacents_ are left alone.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::set_polygon_vertex(
      const PolygonVertex& polygon_vertex,
      index_t vertex )
    {
        check_polygon( polygon_vertex.polygon_id, "set_polygon_vertex" );
        check_vertex( vertex, "set_polygon_vertex" );
        const auto nb = mesh_.nb_polygon_vertices( polygon_vertex.polygon_id );
        if ( polygon_vertex.vertex_id >= nb )
        {
            throw KernovaException(
              "[SurfaceMeshBuilder::set_polygon_vertex] "
              "Polygon ",
              polygon_vertex.polygon_id,
              " has no vertex ",
              static_cast< index_t >( polygon_vertex.vertex_id ) );
        }
        const auto old_vertex = mesh_.polygon_vertex( polygon_vertex );
        // The old vertex is about to lose the corner it is linked to, so another corner around it
        // takes over. If there is none, relink keeps its default value and the vertex is left
        // without a polygon.
        if ( old_vertex != vertex &&
             mesh_.links_[old_vertex] == polygon_vertex )
        {
            PolygonVertex relink;
            for ( const auto& corner :
                  mesh_.polygons_around_vertex( old_vertex ) )
            {
                if ( corner != polygon_vertex )
                {
                    relink = corner;
                    break;
                }
            }
            mesh_.links_[old_vertex] = relink;
        }
        const auto first = mesh_.first_corner( polygon_vertex.polygon_id );
        const auto next =
          mesh_.corners_[first + ( polygon_vertex.vertex_id + 1 ) % nb];
        // Adding nb keeps the index from going below zero: for corner 0 of a quad, previous is (0
        // + 4 - 1) % 4 = 3 and next is 1.
        const auto previous =
          mesh_.corners_[first + ( polygon_vertex.vertex_id + nb - 1 ) % nb];
        if ( mesh_.edges_ && old_vertex != vertex )
        {
            // Only the two edges that meet at this corner change; the polygon's other edges keep
            // their uses.
            mesh_.edges_->remove_user( previous, old_vertex );
            mesh_.edges_->remove_user( old_vertex, next );
            // Entries are appended in local edge order.
            if ( polygon_vertex.vertex_id == 0 )
            {
                mesh_.edges_->add_user( vertex, next );
                mesh_.edges_->add_user( previous, vertex );
            }
            else
            {
                mesh_.edges_->add_user( previous, vertex );
                mesh_.edges_->add_user( vertex, next );
            }
        }
        mesh_.corners_[first + polygon_vertex.vertex_id] = vertex;
        // Done even when the vertex is unchanged, in which case the call just makes this corner
        // the vertex's link.
        mesh_.links_[vertex] = polygon_vertex;
    }

    // Writes one side only: the neighbour's own entry is not touched, so a symmetric link takes
    // two calls, as at the end of compute_polygon_adjacencies. NO_ID is accepted and marks an edge
    // without a neighbour.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::set_polygon_adjacent(
      const PolygonEdge& polygon_edge,
      index_t adjacent )
    {
        check_polygon( polygon_edge.polygon_id, "set_polygon_adjacent" );
        if ( polygon_edge.edge_id >=
             mesh_.nb_polygon_edges( polygon_edge.polygon_id ) )
        {
            throw KernovaException(
              "[SurfaceMeshBuilder::set_polygon_"
              "adjacent] Polygon ",
              polygon_edge.polygon_id,
              " has no edge ",
              static_cast< index_t >( polygon_edge.edge_id ) );
        }
        if ( adjacent != NO_ID )
        {
            check_polygon( adjacent, "set_polygon_adjacent" );
        }
        mesh_.adjacents_[mesh_.first_corner( polygon_edge.polygon_id ) +
                         polygon_edge.edge_id] = adjacent;
    }

    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::unset_polygon_adjacent(
      const PolygonEdge& polygon_edge )
    {
        set_polygon_adjacent( polygon_edge, NO_ID );
    }

    // Rebuilds the adjacency of the whole mesh from the corners, whatever was stored before. An
    // edge used once is a border, and one used three times or more has no single neighbour, so
    // both get NO_ID.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::compute_polygon_adjacencies()
    {
        // Polygon edges are bucketed by their smaller vertex (counting sort);
        // inside a bucket, the edges towards the same other vertex pair up
        // when there are exactly two of them.
        const auto nb_polygons = mesh_.nb_polygons();
        const auto& corners = mesh_.corners_;
        const auto fixed_size = mesh_.fixed_size_;
        // Maps a corner slot back to its polygon. With a fixed size a division does it (slot 7 of
        // a triangle mesh is in polygon 7 / 3 = 2), so the table is filled only for mixed sizes.
        std::vector< index_t > slot_polygons;
        if ( fixed_size == 0 )
        {
            slot_polygons.resize( corners.size() );
            for ( index_t p = 0; p < nb_polygons; ++p )
            {
                std::fill( slot_polygons.begin() + mesh_.offsets_[p],
                           slot_polygons.begin() + mesh_.offsets_[p + 1],
                           p );
            }
        }
        const auto slot_polygon = [&]( std::size_t slot )
        {
            return fixed_size != 0 ? static_cast< index_t >( slot / fixed_size )
                                   : slot_polygons[slot];
        };
        // The two vertices of the polygon edge starting at a corner slot.
        const auto slot_edge = [&]( std::size_t slot )
        {
            const auto polygon = slot_polygon( slot );
            const auto first = mesh_.first_corner( polygon );
            const auto nb = mesh_.nb_polygon_vertices( polygon );
            const auto next = first + ( slot - first + 1 ) % nb;
            // std::minmax returns references. These point into corners and so outlive the lambda;
            // passing local copies instead would leave them dangling.
            return std::minmax( corners[slot], corners[next] );
        };

        // Counts go two places up so that start can serve first as write positions, then as bucket
        // bounds. For triangles (0, 1, 2) and (2, 1, 3), vertices 0, 1 and 2 own 2, 3 and 1 edges,
        // which gives 0, 0, 2, 3, 1, 0.
        std::vector< index_t > start( mesh_.nb_vertices() + 2, 0 );
        for ( std::size_t slot = 0; slot < corners.size(); ++slot )
        {
            start[slot_edge( slot ).first + 2]++;
        }
        // After the running sum, start[v + 1] is where bucket v begins; the example becomes 0, 0,
        // 2, 5, 6, 6.
        for ( std::size_t v = 2; v < start.size(); ++v )
        {
            start[v] += start[v - 1];
        }
        // Left uninitialised, since the loop below writes each entry exactly once.
        auto slots =
          std::make_unique_for_overwrite< index_t[] >( corners.size() );
        for ( std::size_t slot = 0; slot < corners.size(); ++slot )
        {
            // Filling bucket v moves start[v + 1] from the bucket's beginning to its end, where
            // bucket v + 1 begins. The example ends as 0, 2, 5, 6, 6, 6, so bucket v now runs from
            // start[v] up to start[v + 1].
            slots[start[slot_edge( slot ).first + 1]++] =
              static_cast< index_t >( slot );
        }

        absl::InlinedVector< std::pair< index_t, index_t >, 16 > bucket;
        for ( std::size_t v = 0; v + 1 < start.size(); ++v )
        {
            bucket.clear();
            for ( auto i = start[v]; i < start[v + 1]; ++i )
            {
                bucket.emplace_back( slot_edge( slots[i] ).second, slots[i] );
            }
            // Sorting by the other vertex brings equal edges together. Bucket 1 of the example
            // holds (2, 1), (2, 3) and (3, 4): slots 1 and 3 are both edge 1-2, while slot 4 is
            // edge 1-3 on its own.
            std::sort( bucket.begin(), bucket.end() );
            for ( auto group = bucket.begin(); group != bucket.end(); )
            {
                auto group_end = group + 1;
                while ( group_end != bucket.end() &&
                        group_end->first == group->first )
                {
                    ++group_end;
                }
                if ( group_end - group == 2 )
                {
                    // Each side receives the other's polygon: in the example, slot 1 gets polygon
                    // 1 and slot 3 gets polygon 0.
                    mesh_.adjacents_[group[0].second] =
                      slot_polygon( group[1].second );
                    mesh_.adjacents_[group[1].second] =
                      slot_polygon( group[0].second );
                }
                else
                {
                    for ( auto it = group; it != group_end; ++it )
                    {
                        // Written explicitly, because the slot may still hold a neighbour from an
                        // earlier state.
                        mesh_.adjacents_[it->second] = NO_ID;
                    }
                }
                group = group_end;
            }
        }
    }

    // Recomputes the neighbours of the listed polygons only. Candidates for an edge come from the
    // listed polygons themselves and from polygons_from_edge_vertices. Decisions are gathered
    // before any write, so these queries see the mesh as it was on entry, and a bad polygon index
    // raises before anything changes.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::compute_polygon_adjacencies(
      absl::Span< const index_t > polygons )
    {
        absl::flat_hash_map< std::uint64_t,
                             absl::InlinedVector< PolygonEdge, 2 > >
          listed_edges;
        std::vector< index_t > listed;
        for ( const auto polygon : polygons )
        {
            check_polygon( polygon, "compute_polygon_adjacencies" );
            // A polygon entered twice would show its neighbour two candidates instead of one and
            // so break the pair. The search is linear, so its cost grows with the square of the
            // list length.
            if ( std::find( listed.begin(), listed.end(), polygon ) !=
                 listed.end() )
            {
                continue;
            }
            listed.push_back( polygon );
            for ( local_index_t e = 0; e < mesh_.nb_polygon_edges( polygon );
                  ++e )
            {
                const auto vertices =
                  mesh_.polygon_edge_vertices( { polygon, e } );
                listed_edges[pair_key( vertices[0], vertices[1] )].emplace_back(
                  polygon, e );
            }
        }
        std::vector< std::pair< PolygonEdge, PolygonEdge > > pairs;
        std::vector< PolygonEdge > unset;
        for ( const auto polygon : listed )
        {
            for ( local_index_t e = 0; e < mesh_.nb_polygon_edges( polygon );
                  ++e )
            {
                const PolygonEdge edge{ polygon, e };
                const auto vertices = mesh_.polygon_edge_vertices( edge );
                // A copy, because the additions and the removal below must not reach the map
                // entry, which other listed polygons with the same edge still read.
                auto candidates =
                  listed_edges.at( pair_key( vertices[0], vertices[1] ) );
                for ( const auto& other :
                      mesh_.polygons_from_edge_vertices( vertices ) )
                {
                    // Both sources can find the same polygon edge; counting it twice would make a
                    // proper pair look ambiguous.
                    if ( std::find( candidates.begin(),
                                    candidates.end(),
                                    other ) == candidates.end() )
                    {
                        candidates.push_back( other );
                    }
                }
                candidates.erase(
                  std::remove( candidates.begin(), candidates.end(), edge ),
                  candidates.end() );
                // One candidate besides the edge itself means exactly two users, hence a pair.
                // With none the edge is a border, and with several no single neighbour can be
                // chosen.
                if ( candidates.size() == 1 )
                {
                    pairs.emplace_back( edge, candidates.front() );
                }
                else
                {
                    unset.push_back( edge );
                }
            }
        }
        // Unsets go first, so a pair found from one side wins if the other side was put in unset.
        // When two listed polygons find each other, the pair occurs twice and the second write
        // repeats the same values.
        for ( const auto& edge : unset )
        {
            unset_polygon_adjacent( edge );
        }
        for ( const auto& [edge, other] : pairs )
        {
            set_polygon_adjacent( edge, other.polygon_id );
            set_polygon_adjacent( other, edge.polygon_id );
        }
    }

    // Chooses which corner links_ keeps for the vertex. That corner must already hold the vertex,
    // because only the link is written, not corners_.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::associate_polygon_vertex_to_vertex(
      const PolygonVertex& polygon_vertex,
      index_t vertex )
    {
        check_vertex( vertex, "associate_polygon_vertex_to_vertex" );
        check_polygon( polygon_vertex.polygon_id,
                       "associate_polygon_vertex_to_vertex" );
        // The position is tested first, so that polygon_vertex is not asked for a corner beyond
        // the polygon's end.
        if ( polygon_vertex.vertex_id >=
               mesh_.nb_polygon_vertices( polygon_vertex.polygon_id ) ||
             mesh_.polygon_vertex( polygon_vertex ) != vertex )
        {
            throw KernovaException(
              "[SurfaceMeshBuilder::associate_polygon_"
              "vertex_to_vertex] Corner ",
              static_cast< index_t >( polygon_vertex.vertex_id ),
              " of polygon ",
              polygon_vertex.polygon_id,
              " does not hold vertex ",
              vertex );
        }
        mesh_.links_[vertex] = polygon_vertex;
    }

    // Clears only the link; corners that hold the vertex keep it.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::disassociate_polygon_vertex_to_vertex(
      index_t vertex )
    {
        check_vertex( vertex, "disassociate_polygon_vertex_to_vertex" );
        mesh_.links_[vertex] = PolygonVertex{};
    }

    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::reset_polygons_around_vertex(
      index_t vertex )
    {
        check_vertex( vertex, "reset_polygons_around_vertex" );
    }

    // Moves the corners that polygons_around_vertex finds for old_vertex over to new_vertex;
    // corners it does not return keep the old one. adjacents_ is not touched, and both vertices
    // stay in the mesh. Equal vertices or an empty fan change nothing.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::replace_vertex( index_t old_vertex,
                                                          index_t new_vertex )
    {
        check_vertex( old_vertex, "replace_vertex" );
        check_vertex( new_vertex, "replace_vertex" );
        if ( old_vertex == new_vertex )
        {
            return;
        }
        // Gathered before any corner is written, so the search sees old_vertex still in place.
        const auto fan = mesh_.polygons_around_vertex( old_vertex );
        if ( fan.empty() )
        {
            return;
        }
        for ( const auto& corner : fan )
        {
            const auto nb = mesh_.nb_polygon_vertices( corner.polygon_id );
            const auto first = mesh_.first_corner( corner.polygon_id );
            const auto slot = first + corner.vertex_id;
            // A corner met a second time already holds new_vertex; skipping it keeps its edge uses
            // from being moved twice.
            if ( mesh_.corners_[slot] != old_vertex )
            {
                continue;
            }
            const auto next =
              mesh_.corners_[first + ( corner.vertex_id + 1 ) % nb];
            const auto previous =
              mesh_.corners_[first + ( corner.vertex_id + nb - 1 ) % nb];
            if ( mesh_.edges_ )
            {
                mesh_.edges_->remove_user( previous, old_vertex );
                mesh_.edges_->remove_user( old_vertex, next );
            }
            mesh_.corners_[slot] = new_vertex;
            if ( mesh_.edges_ )
            {
                const auto new_next =
                  mesh_.corners_[first + ( corner.vertex_id + 1 ) % nb];
                const auto new_previous =
                  mesh_.corners_[first + ( corner.vertex_id + nb - 1 ) % nb];
                mesh_.edges_->add_user( new_previous, new_vertex );
                mesh_.edges_->add_user( new_vertex, new_next );
            }
        }
        // new_vertex is linked to a corner it has just received, whatever its link was before, and
        // old_vertex is left without a polygon.
        mesh_.links_[new_vertex] = fan.front();
        mesh_.links_[old_vertex] = PolygonVertex{};
    }

    // Rearranges the corner arrays so that new polygon i is the former new2old[i], and renumbers
    // the stored neighbours through old2new. Links, attributes and edge uses are left to the
    // callers.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::reorder_polygons(
      absl::Span< const index_t > new2old,
      absl::Span< const index_t > old2new )
    {
        // In increasing order no polygon moves up, which allows work in place. Deleting polygon 1
        // of three triangles gives {0, 2}: the corners in slots 6 to 8 go to slots 3 to 5, and 6
        // slots remain. An identity permutation also comes here and rewrites the same values.
        if ( std::is_sorted( new2old.begin(), new2old.end() ) )
        {
            // A deletion: each polygon moves down or stays, in the storage
            // it is in (its room kept). Its corners are read before any
            // later polygon's are written over them, and so are the offsets
            // (the one written last, at i + 1, is never past p + 1, and
            // equals it when i = p).
            std::size_t written{ 0 };
            for ( std::size_t i = 0; i < new2old.size(); ++i )
            {
                const auto p = new2old[i];
                const auto begin = mesh_.first_corner( p );
                const auto end = begin + mesh_.nb_polygon_vertices( p );
                for ( auto c = begin; c < end; ++c )
                {
                    mesh_.corners_[written] = mesh_.corners_[c];
                    mesh_.adjacents_[written] =
                      detail::renumber( mesh_.adjacents_[c], old2new );
                    ++written;
                }
                if ( mesh_.fixed_size_ == 0 )
                {
                    mesh_.offsets_[i + 1] = static_cast< index_t >( written );
                }
            }
            mesh_.corners_.resize( written );
            mesh_.adjacents_.resize( written );
            if ( mesh_.fixed_size_ == 0 )
            {
                mesh_.offsets_.resize( new2old.size() + 1 );
            }
            return;
        }
        // In any other order a write could destroy corners still to be read, so new arrays are
        // built aside and swapped in. With a fixed size the new offsets stay empty.
        std::vector< index_t > corners;
        std::vector< index_t > adjacents;
        std::vector< index_t > offsets;
        corners.reserve( mesh_.corners_.size() );
        adjacents.reserve( mesh_.corners_.size() );
        if ( mesh_.fixed_size_ == 0 )
        {
            offsets.reserve( new2old.size() + 1 );
            offsets.push_back( 0 );
        }
        for ( const auto p : new2old )
        {
            const auto begin = mesh_.first_corner( p );
            const auto end = begin + mesh_.nb_polygon_vertices( p );
            corners.insert( corners.end(),
                            mesh_.corners_.begin() + begin,
                            mesh_.corners_.begin() + end );
            for ( auto c = begin; c < end; ++c )
            {
                adjacents.push_back(
                  detail::renumber( mesh_.adjacents_[c], old2new ) );
            }
            if ( mesh_.fixed_size_ == 0 )
            {
                offsets.push_back( static_cast< index_t >( corners.size() ) );
            }
        }
        mesh_.corners_.swap( corners );
        mesh_.adjacents_.swap( adjacents );
        mesh_.offsets_.swap( offsets );
    }

    // The order of steps matters: edge uses are dropped while the old corners are in place, then
    // the arrays are compacted, and last the links are renumbered and repaired. Vertices stay in
    // the mesh even when their last polygon goes.
    template< index_t dimension >
    std::vector< index_t > SurfaceMeshBuilder< dimension >::delete_polygons(
      const std::vector< bool >& to_delete )
    {
        detail::check_deletion_flags( to_delete,
                                      mesh_.nb_polygons(),
                                      "SurfaceMeshBuilder::delete_polygons" );
        auto old2new = detail::old2new_from_deletion( to_delete );
        if ( !detail::has_flag( to_delete ) )
        {
            return old2new;
        }
        if ( mesh_.edges_ )
        {
            for ( index_t p = 0; p < mesh_.nb_polygons(); ++p )
            {
                if ( to_delete[p] )
                {
                    update_edge_users( p, false );
                }
            }
        }
        // Increasing by construction, which selects the in-place path of reorder_polygons.
        std::vector< index_t > kept;
        kept.reserve( mesh_.nb_polygons() );
        for ( index_t p = 0; p < mesh_.nb_polygons(); ++p )
        {
            if ( !to_delete[p] )
            {
                kept.push_back( p );
            }
        }
        reorder_polygons( kept, old2new );
        mesh_.polygon_attributes_.delete_elements( to_delete );

        // Sized only once a link is lost, so an empty vector means the scan of the remaining
        // corners can be skipped.
        std::vector< bool > relink;
        for ( index_t v = 0; v < mesh_.links_.size(); ++v )
        {
            auto& link = mesh_.links_[v];
            if ( link.polygon_id == NO_ID )
            {
                continue;
            }
            // Only the polygon index needs renumbering: a kept polygon keeps the order of its
            // corners, so the position in the link stays right.
            link.polygon_id = old2new[link.polygon_id];
            if ( link.polygon_id == NO_ID )
            {
                link = PolygonVertex{};
                relink.resize( mesh_.links_.size(), false );
                relink[v] = true;
            }
        }
        if ( !relink.empty() )
        {
            // Links a flagged vertex to the first remaining corner that holds it, then clears the
            // flag so that later corners do not replace it. With triangles (0, 1, 2) and (2, 1,
            // 3), deleting the second links vertices 1 and 2 to corners 1 and 2 of polygon 0,
            // while vertex 3 is found nowhere and stays unlinked.
            for ( index_t p = 0; p < mesh_.nb_polygons(); ++p )
            {
                const auto first = mesh_.first_corner( p );
                const auto nb = mesh_.nb_polygon_vertices( p );
                for ( local_index_t v = 0; v < nb; ++v )
                {
                    const auto vertex = mesh_.corners_[first + v];
                    if ( relink[vertex] )
                    {
                        mesh_.links_[vertex] = { p, v };
                        relink[vertex] = false;
                    }
                }
            }
        }
        return old2new;
    }

    // old2new[p] is the new index of polygon p, and reorder_polygons also needs the inverse: {2,
    // 0, 1} gives {1, 2, 0}, so the former polygon 1 comes first. edges_ needs no update, since
    // uses are reported to it by vertices and not by polygon.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::permute_polygons(
      absl::Span< const index_t > old2new )
    {
        detail::check_permutation( old2new,
                                   mesh_.nb_polygons(),
                                   "SurfaceMeshBuilder::permute_polygons" );
        std::vector< index_t > new2old( old2new.size() );
        for ( index_t p = 0; p < old2new.size(); ++p )
        {
            new2old[old2new[p]] = p;
        }
        reorder_polygons( new2old, old2new );
        for ( auto& link : mesh_.links_ )
        {
            link.polygon_id = detail::renumber( link.polygon_id, old2new );
        }
        mesh_.polygon_attributes_.permute_elements( old2new );
    }

    // The flags refer to current indices, so they are completed before delete_vertices renumbers
    // anything.
    template< index_t dimension >
    std::vector< index_t >
    SurfaceMeshBuilder< dimension >::delete_isolated_vertices()
    {
        std::vector< bool > to_delete( mesh_.nb_vertices() );
        for ( index_t v = 0; v < mesh_.nb_vertices(); ++v )
        {
            to_delete[v] = mesh_.is_vertex_isolated( v );
        }
        return delete_vertices( to_delete );
    }

    // The returned builder refers to the mesh's current edges object, so it must not be used once
    // copy has replaced that object.
    template< index_t dimension >
    SurfaceEdgesBuilder< dimension >
    SurfaceMeshBuilder< dimension >::edges_builder()
    {
        if ( !mesh_.edges_ )
        {
            throw KernovaException(
              "[SurfaceMeshBuilder::edges_builder] Edges should be enabled" );
        }
        return SurfaceEdgesBuilder< dimension >{ *mesh_.edges_ };
    }

    // Reverses the polygon but keeps its first vertex first, which is why corners are reversed
    // from the second slot and neighbours from the first. A quad 10, 11, 12, 13 becomes 10, 13,
    // 12, 11, and the neighbour across 10-11 goes from edge 0 to edge 3. The index is not checked.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::flip_polygon( index_t polygon )
    {
        const auto first = mesh_.first_corner( polygon );
        const auto nb = mesh_.nb_polygon_vertices( polygon );
        // Vertex k moves to (n - k) mod n; edge e becomes edge n - 1 - e.
        std::reverse( mesh_.corners_.begin() + first + 1,
                      mesh_.corners_.begin() + first + nb );
        std::reverse( mesh_.adjacents_.begin() + first,
                      mesh_.adjacents_.begin() + first + nb );
        // Links into this polygon follow their corner: position 1 of a quad becomes 3, and the
        // modulo keeps 0 at 0 instead of 4. Links to other polygons stay as they are.
        for ( local_index_t v = 0; v < nb; ++v )
        {
            auto& link = mesh_.links_[mesh_.corners_[first + v]];
            if ( link.polygon_id == polygon )
            {
                link.vertex_id =
                  static_cast< local_index_t >( ( nb - link.vertex_id ) % nb );
            }
        }
    }

    // Walks breadth first across shared edges and marks the polygons that must turn to agree with
    // the seed of their connected part. The seed, its lowest polygon index, keeps its orientation.
    // Flipping waits until the walk is over, because the comparisons assume the stored corner
    // order has not changed.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::repair_polygon_orientations()
    {
        const auto nb = mesh_.nb_polygons();
        std::vector< bool > visited( nb, false );
        std::vector< bool > flip( nb, false );
        std::deque< index_t > queue;
        for ( index_t seed = 0; seed < nb; ++seed )
        {
            if ( visited[seed] )
            {
                continue;
            }
            visited[seed] = true;
            queue.push_back( seed );
            while ( !queue.empty() )
            {
                const auto polygon = queue.front();
                queue.pop_front();
                for ( local_index_t e = 0;
                      e < mesh_.nb_polygon_edges( polygon );
                      ++e )
                {
                    const PolygonEdge edge{ polygon, e };
                    const auto adjacent_edge =
                      mesh_.polygon_adjacent_edge( edge );
                    // Borders lead nowhere, and a visited polygon keeps its first decision. The
                    // walk therefore ends even on a surface that cannot be oriented consistently,
                    // where some neighbours still disagree.
                    if ( !adjacent_edge || visited[adjacent_edge->polygon_id] )
                    {
                        continue;
                    }
                    const auto adjacent = adjacent_edge->polygon_id;
                    // Polygons that agree run along their shared edge in opposite directions. (0,
                    // 1, 2) and (1, 2, 3) both go from 1 to 2, so one has to turn: (1, 3, 2) goes
                    // from 2 to 1.
                    const bool same_direction =
                      mesh_.polygon_edge_vertex( edge, 0 ) ==
                      mesh_.polygon_edge_vertex( *adjacent_edge, 0 );
                    // The directions compared are the stored ones, so the pending flip of the
                    // current polygon counts too: if it will turn and both run the same way, the
                    // neighbour must stay.
                    flip[adjacent] = flip[polygon] != same_direction;
                    visited[adjacent] = true;
                    queue.push_back( adjacent );
                }
            }
        }
        for ( index_t p = 0; p < nb; ++p )
        {
            if ( flip[p] )
            {
                flip_polygon( p );
            }
        }
    }

    // Fills an empty mesh from another one, which may store its polygons differently: either side
    // can have a fixed size or offsets. The refusals come before the first write.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::copy(
      const SurfaceMesh< dimension >& from )
    {
        if ( mesh_.nb_vertices() != 0 || mesh_.nb_polygons() != 0 )
        {
            throw KernovaException(
              "[SurfaceMeshBuilder::copy] Mesh should be empty" );
        }
        // A mesh with a fixed size can take polygons from one with mixed sizes, provided each has
        // exactly that many vertices.
        if ( mesh_.fixed_size_ != 0 )
        {
            for ( index_t p = 0; p < from.nb_polygons(); ++p )
            {
                if ( from.nb_polygon_vertices( p ) != mesh_.fixed_size_ )
                {
                    throw KernovaException(
                      "[SurfaceMeshBuilder::copy] "
                      "Polygon ",
                      p,
                      " has ",
                      static_cast< index_t >( from.nb_polygon_vertices( p ) ),
                      " vertices, the mesh takes ",
                      static_cast< index_t >( mesh_.fixed_size_ ) );
                }
            }
        }
        copy_vertices( from );
        mesh_.points_.copy( from.points_ );
        // Corner slots are laid out alike in both storage forms, so these arrays copy over
        // directly; only offsets_ needs separate cases.
        mesh_.links_ = from.links_;
        mesh_.corners_ = from.corners_;
        mesh_.adjacents_ = from.adjacents_;
        if ( mesh_.fixed_size_ != 0 )
        {
            mesh_.offsets_.clear();
        }
        else if ( from.fixed_size_ == 0 )
        {
            mesh_.offsets_ = from.offsets_;
        }
        else
        {
            // The source has no offsets to copy, so they are computed: 4 triangles give 0, 3, 6,
            // 9, 12. The loop includes the last index to write the final end.
            mesh_.offsets_.resize( from.nb_polygons() + 1 );
            for ( index_t p = 0; p <= from.nb_polygons(); ++p )
            {
                mesh_.offsets_[p] = p * from.fixed_size_;
            }
        }
        mesh_.polygon_attributes_.copy( from.polygon_attributes_ );
        if ( from.edges_ )
        {
            // Built for this mesh rather than shared with the source, and filled before it
            // replaces edges_.
            auto edges = std::make_unique< SurfaceEdges< dimension > >( mesh_ );
            edges->copy( *from.edges_ );
            mesh_.edges_ = std::move( edges );
        }
    }

    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::reserve_polygons( index_t nb_polygons,
                                                            index_t nb_corners )
    {
        detail::reserve_storage( mesh_.corners_, nb_corners );
        detail::reserve_storage( mesh_.adjacents_, nb_corners );
        if ( mesh_.fixed_size_ == 0 )
        {
            // One more than the polygons, for the end of the last one.
            detail::reserve_storage( mesh_.offsets_, nb_polygons + 1 );
        }
        mesh_.polygon_attributes_.reserve( nb_polygons );
    }

    // Adds points and links for the new vertices. The new links have their default value, meaning
    // no polygon, until link_polygon or another edit sets them.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::do_create_vertices( index_t first,
                                                              index_t nb )
    {
        VertexSetBuilder::do_create_vertices( first, nb );
        mesh_.points_.create_vertices( nb );
        detail::grow_storage( mesh_.links_, mesh_.links_.size() + nb );
        mesh_.links_.resize( mesh_.links_.size() + nb );
    }

    // Refuses to delete a vertex that a polygon still uses. The scan covers the corners before
    // anything is changed, so the exception leaves the mesh as it was.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::do_delete_vertices(
      const std::vector< bool >& to_delete,
      absl::Span< const index_t > old2new )
    {
        for ( index_t p = 0; p < mesh_.nb_polygons(); ++p )
        {
            const auto first = mesh_.first_corner( p );
            const auto nb = mesh_.nb_polygon_vertices( p );
            for ( local_index_t v = 0; v < nb; ++v )
            {
                const auto vertex = mesh_.corners_[first + v];
                if ( to_delete[vertex] )
                {
                    throw KernovaException( "[SurfaceMeshBuilder::delete_"
                                            "vertices] Vertex ",
                                            vertex,
                                            " is still used by polygon ",
                                            p );
                }
            }
        }
        VertexSetBuilder::do_delete_vertices( to_delete, old2new );
        // After the scan no corner holds a deleted vertex, so each lookup gives a real new index.
        for ( auto& vertex : mesh_.corners_ )
        {
            vertex = old2new[vertex];
        }
        mesh_.points_.delete_vertices( to_delete );
        // Links move to their vertex's new place with their content unchanged, since polygon
        // indices do not change here.
        detail::compact( mesh_.links_, to_delete );
        if ( mesh_.edges_ )
        {
            mesh_.edges_->update_vertices( old2new );
        }
    }

    // old2new gives each vertex its new index: with {2, 0, 1}, a corner holding vertex 0 now holds
    // 2. Links change place along with their vertices but still name the same corners, so polygons
    // and neighbours need no update.
    template< index_t dimension >
    void SurfaceMeshBuilder< dimension >::do_permute_vertices(
      absl::Span< const index_t > old2new )
    {
        VertexSetBuilder::do_permute_vertices( old2new );
        for ( auto& vertex : mesh_.corners_ )
        {
            vertex = old2new[vertex];
        }
        mesh_.points_.permute_vertices( old2new );
        detail::permute( mesh_.links_, old2new );
        if ( mesh_.edges_ )
        {
            mesh_.edges_->update_vertices( old2new );
        }
    }

    // The member bodies are in this source file, so other dimensions would not link.
    template class SurfaceMeshBuilder< 2 >;
    template class SurfaceMeshBuilder< 3 >;
} // namespace quarn
