/*
 * Edits a solid mesh while keeping what depends on its polyhedra in step: points, attributes, one
 * linked corner per vertex, and the optional facet and edge indexes, which count uses. Public
 * methods check their arguments, then leave the storage of connectivity to do_* methods. Order
 * matters around those calls, because the uses to remove are found from the vertices the mesh
 * still holds, and the uses to add from the new ones. When the enabled indexes follow the
 * tetrahedron tables, faster paths handle four vertices at once; otherwise facets and edges are
 * handled one by one.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <kernova/mesh/builder/detail/distinct_vertices.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/storage_growth.h>
#include <kernova/mesh/builder/detail/point_creation.h>
#include <kernova/mesh/builder/solid_edges_builder.h>
#include <kernova/mesh/builder/solid_facets_builder.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/core/detail/mesh_storage.h>
#include <kernova/mesh/core/detail/solid_element_groups.h>
#include <kernova/mesh/core/detail/solid_index_impls.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <numeric>
#include <string_view>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::NO_ID;
    using quarn::PolyhedronFacet;

    using SortedFacet = absl::InlinedVector< index_t, 4 >;

    // Gives a key that does not depend on the starting vertex or the orientation: {7, 2, 5} and
    // {5, 7, 2} both become {2, 5, 7}. Up to four vertices fit without a heap allocation.
    template< typename Container >
    SortedFacet sorted_facet( const Container& vertices )
    {
        SortedFacet sorted( vertices.begin(), vertices.end() );
        std::sort( sorted.begin(), sorted.end() );
        return sorted;
    }

    /// Applies `update` to each enabled index when all of them follow the
    /// tetrahedron tables; false (nothing done) otherwise.
    template< typename FacetIndex, typename EdgeIndex, typename Update >
    bool update_tetrahedron_indexes_of_builder( FacetIndex* facets,
                                                EdgeIndex* edges,
                                                const Update& update )
    {
        // Both indexes are tested before either is updated. Otherwise one could be changed here
        // and then a second time by the caller's fallback. A null index is a disabled one and does
        // not block the fast path; with both null the result is true and nothing is done.
        if ( ( facets && !facets->is_tetrahedral() ) ||
             ( edges && !edges->is_tetrahedral() ) )
        {
            return false;
        }
        if ( facets )
        {
            update( *facets );
        }
        if ( edges )
        {
            update( *edges );
        }
        return true;
    }

    /// The first four vertices of a polyhedron (every polyhedron has them).
    template< quarn::index_t dimension >
    std::array< index_t, 4 > polyhedron_first_four_vertices(
      const quarn::SolidMesh< dimension >& mesh,
      index_t tetrahedron )
    {
        // For a polyhedron with more vertices this is only a part of it, so callers may read it
        // early but must use it only once they know they have a tetrahedron.
        return { mesh.polyhedron_vertex( { tetrahedron, 0 } ),
                 mesh.polyhedron_vertex( { tetrahedron, 1 } ),
                 mesh.polyhedron_vertex( { tetrahedron, 2 } ),
                 mesh.polyhedron_vertex( { tetrahedron, 3 } ) };
    }

    /// Raises unless the corner's polyhedron has four vertices.
    template< quarn::index_t dimension >
    void check_tetrahedron_corner( const quarn::SolidMesh< dimension >& mesh,
                                   const quarn::PolyhedronVertex& corner,
                                   std::string_view function )
    {
        // The polyhedron index is not checked here, so callers run check_corner first.
        const auto nb = mesh.nb_polyhedron_vertices( corner.polyhedron_id );
        if ( nb != 4 )
        {
            throw quarn::KernovaException( "[SolidMeshBuilder::", function,
                                           "] Polyhedron ",
                                           corner.polyhedron_id, " has ", nb,
                                           " vertices, not 4" );
        }
    }

    /// The facets of a corner's elements (those opposite local + 1,
    /// local + 2, local + 3) from the facet uses replaced there, keyed by
    /// increasing opposite vertex.
    template< typename Elements, typename Uses >
    void store_corner_facets( quarn::local_index_t local,
                              const Uses& uses,
                              Elements& elements )
    {
        // The facet opposite the corner itself does not contain it, so three facets remain and
        // their keys skip `local`. With local = 1, the opposites 2, 3, 0 have keys 1, 2, 0.
        for ( const quarn::local_index_t j : { 1, 2, 3 } )
        {
            const auto opposite = ( local + j ) % 4;
            const auto key = opposite < local ? opposite : opposite - 1;
            elements.old_facets[j - 1] = uses.old_entries[key];
            elements.new_facets[j - 1] = uses.new_entries[key];
        }
    }

    /// The same for the edges through the corner, keyed in table order.
    template< typename Elements, typename Uses >
    void store_corner_edges( quarn::local_index_t local,
                             const Uses& uses,
                             Elements& elements )
    {
        // `key` counts only the edges that touch the corner, so it moves on at the end of the loop
        // body and not for skipped edges. It matches the order of the entries in `uses`.
        std::size_t key{ 0 };
        for ( const auto& locals : quarn::detail::TETRAHEDRON_EDGE_VERTICES )
        {
            if ( locals[0] != local && locals[1] != local )
            {
                continue;
            }
            const auto other = locals[0] == local ? locals[1] : locals[0];
            // Adding 4 keeps the difference from going below zero. With local = 2 and other = 0, j
            // is 2 and the edge goes to slot 1, the same slot as the facet opposite vertex 0.
            const auto j = ( other + 4 - local ) % 4;
            elements.old_edges[j - 1] = uses.old_entries[key];
            elements.new_edges[j - 1] = uses.new_entries[key];
            key++;
        }
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    SolidMeshBuilder< dimension >::SolidMeshBuilder(
      SolidMesh< dimension >& mesh )
      : VertexSetBuilder( mesh )
      , solid_mesh_( mesh )
    {
    }

    template< index_t dimension >
    SolidMeshBuilder< dimension >::~SolidMeshBuilder() = default;

    template< index_t dimension >
    std::unique_ptr< SolidMeshBuilder< dimension > >
    SolidMeshBuilder< dimension >::create( SolidMesh< dimension >& mesh )
    {
        return detail::create_mesh_builder_as< SolidMeshBuilder >( mesh );
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::check_vertex(
      index_t vertex,
      std::string_view function ) const
    {
        detail::check_element( vertex,
                               solid_mesh_.nb_vertices(),
                               "Vertex",
                               "vertices",
                               "SolidMeshBuilder::",
                               function );
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::check_polyhedron(
      index_t polyhedron,
      std::string_view function ) const
    {
        detail::check_element( polyhedron,
                               solid_mesh_.nb_polyhedra(),
                               "Polyhedron",
                               "polyhedra",
                               "SolidMeshBuilder::",
                               function );
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::check_facet(
      const PolyhedronFacet& facet,
      std::string_view function ) const
    {
        // Comes first because the facet count can only be asked of a polyhedron that exists.
        check_polyhedron( facet.polyhedron_id, function );
        if ( facet.facet_id >=
             solid_mesh_.nb_polyhedron_facets( facet.polyhedron_id ) )
        {
            throw KernovaException( "[SolidMeshBuilder::",
                                    function,
                                    "] Polyhedron ",
                                    facet.polyhedron_id,
                                    " has no facet ",
                                    static_cast< index_t >( facet.facet_id ) );
        }
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::check_corner(
      const PolyhedronVertex& polyhedron_vertex,
      std::string_view function ) const
    {
        // Comes first because the vertex count below is read from this polyhedron.
        check_polyhedron( polyhedron_vertex.polyhedron_id, function );
        if ( polyhedron_vertex.vertex_id >=
             solid_mesh_.nb_polyhedron_vertices(
               polyhedron_vertex.polyhedron_id ) )
        {
            throw KernovaException(
              "[SolidMeshBuilder::",
              function,
              "] Polyhedron ",
              polyhedron_vertex.polyhedron_id,
              " has no local vertex ",
              static_cast< index_t >( polyhedron_vertex.vertex_id ) );
        }
    }

    template< index_t dimension >
    index_t SolidMeshBuilder< dimension >::create_point(
      const Point< dimension >& point )
    {
        // The builder is passed along with the storage because the new point needs a vertex, whose
        // creation also extends the links in do_create_vertices.
        return detail::create_point(
          *this, solid_mesh_.points_, point, "SolidMeshBuilder::create_point" );
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::set_point(
      index_t vertex,
      const Point< dimension >& point )
    {
        solid_mesh_.points_.set_point(
          vertex, point, "SolidMeshBuilder::set_point" );
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::do_create_vertices( index_t first,
                                                            index_t nb )
    {
        VertexSetBuilder::do_create_vertices( first, nb );
        solid_mesh_.points_.create_vertices( nb );
        detail::grow_storage( solid_mesh_.polyhedron_around_vertex_,
                              first + nb );
        // New vertices get a default corner, the value used throughout for a vertex linked to no
        // polyhedron.
        solid_mesh_.polyhedron_around_vertex_.resize( first + nb );
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::do_delete_vertices(
      const std::vector< bool >& to_delete,
      absl::Span< const index_t > old2new )
    {
        VertexSetBuilder::do_delete_vertices( to_delete, old2new );
        // Walks over the corners instead of reading polyhedron_around_vertex_, since a link can be
        // cleared by disassociate_polyhedron_vertex_to_vertex while polyhedra still use the
        // vertex.
        for ( index_t p = 0; p < solid_mesh_.nb_polyhedra(); p++ )
        {
            const auto nb_vertices = solid_mesh_.nb_polyhedron_vertices( p );
            for ( local_index_t v = 0; v < nb_vertices; v++ )
            {
                const auto vertex = solid_mesh_.polyhedron_vertex( { p, v } );
                // NO_ID is tested first, as it is not a valid position in to_delete.
                if ( vertex != NO_ID && to_delete[vertex] )
                {
                    throw KernovaException(
                      "[SolidMeshBuilder::delete_vertices] Vertex ",
                      vertex,
                      " is used by polyhedron ",
                      p );
                }
            }
        }
        solid_mesh_.points_.delete_vertices( to_delete );
        // The links move with their vertices, but their values stay: deleting vertices does not
        // renumber polyhedra.
        detail::compact( solid_mesh_.polyhedron_around_vertex_, to_delete );
        do_delete_solid_vertices( to_delete, old2new );
        // The indexes store vertex numbers, which change for the vertices behind a deleted one.
        // Deleting vertex 1 of 3 gives old2new {0, NO_ID, 1}, so an edge {0, 2} becomes {0, 1}.
        if ( solid_mesh_.edges_ )
        {
            solid_mesh_.edges_->update_vertices( old2new );
        }
        if ( solid_mesh_.facets_ )
        {
            solid_mesh_.facets_->update_vertices( old2new );
        }
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::do_permute_vertices(
      absl::Span< const index_t > old2new )
    {
        VertexSetBuilder::do_permute_vertices( old2new );
        solid_mesh_.points_.permute_vertices( old2new );
        // Entries change place and keep their content, because the corners they name have the same
        // polyhedron and local index as before.
        detail::permute( solid_mesh_.polyhedron_around_vertex_, old2new );
        do_permute_solid_vertices( old2new );
        // Edges and facets keep their own indices; only the vertex numbers inside them are
        // replaced.
        if ( solid_mesh_.edges_ )
        {
            solid_mesh_.edges_->update_vertices( old2new );
        }
        if ( solid_mesh_.facets_ )
        {
            solid_mesh_.facets_->update_vertices( old2new );
        }
    }

    template< index_t dimension >
    index_t SolidMeshBuilder< dimension >::create_polyhedron(
      absl::Span< const index_t > vertices,
      absl::Span< const std::vector< local_index_t > > facets )
    {
        // Sizes stay below NO_LID so that a count, and not just a local index, fits in
        // local_index_t without meeting the marker.
        if ( vertices.size() < 4 || facets.size() < 4 ||
             vertices.size() >= NO_LID || facets.size() >= NO_LID )
        {
            throw KernovaException( "[SolidMeshBuilder::create_polyhedron] A "
                                    "polyhedron needs from 4 to 254 vertices "
                                    "and facets (given ",
                                    vertices.size(),
                                    " vertices and ",
                                    facets.size(),
                                    " facets)" );
        }
        // These checks and those below come before the first change, so a refused polyhedron
        // leaves the mesh as it was.
        for ( const auto vertex : vertices )
        {
            check_vertex( vertex, "create_polyhedron" );
        }
        detail::check_distinct_vertices(
          vertices, "SolidMeshBuilder::create_polyhedron" );
        for ( const auto& facet : facets )
        {
            if ( facet.size() < 3 )
            {
                throw KernovaException( "[SolidMeshBuilder::create_polyhedron] "
                                        "A facet needs at least 3 vertices" );
            }
            for ( const auto local : facet )
            {
                // get_polyhedron_facet_vertices can then index `vertices` without a check of its
                // own.
                if ( local >= vertices.size() )
                {
                    throw KernovaException(
                      "[SolidMeshBuilder::create_polyhedron] Local vertex ",
                      local,
                      " of a facet does not exist" );
                }
            }
        }
        // Read before the creation: with 5 polyhedra, numbered 0 to 4, the new one gets index 5.
        const auto polyhedron = solid_mesh_.nb_polyhedra();
        const auto facet_vertices =
          get_polyhedron_facet_vertices( vertices, facets );
        do_create_polyhedron( vertices, facets );
        // Registration reads the corners back from the mesh, so the polyhedron must already be
        // stored.
        register_polyhedron( polyhedron, facet_vertices );
        return polyhedron;
    }

    // Adds a stored polyhedron to the attributes, links and enabled indexes. It must be the last
    // polyhedron, because the attributes are resized to end at it.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::register_polyhedron(
      index_t polyhedron,
      absl::Span< const std::vector< index_t > > facet_vertices )
    {
        solid_mesh_.polyhedron_attributes_.resize( polyhedron + 1 );
        const auto nb_vertices =
          solid_mesh_.nb_polyhedron_vertices( polyhedron );
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            const auto vertex =
              solid_mesh_.polyhedron_vertex( { polyhedron, v } );
            // Replaces an earlier link, so a vertex points to the polyhedron registered last among
            // those that use it.
            solid_mesh_.polyhedron_around_vertex_[vertex] = { polyhedron, v };
        }
        if ( solid_mesh_.facets_ )
        {
            for ( const auto& facet : facet_vertices )
            {
                solid_mesh_.facets_->add_facet_use( facet );
            }
        }
        if ( solid_mesh_.edges_ )
        {
            // Facets come from the argument, but edges are read from the mesh, which already holds
            // the new polyhedron.
            for ( const auto& edge :
                  solid_mesh_.polyhedron_edges_vertices( polyhedron ) )
            {
                solid_mesh_.edges_->add_edge_use( edge );
            }
        }
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::register_tetrahedron(
      index_t tetrahedron,
      const std::array< index_t, 4 >& vertices )
    {
        // A batch of one, viewing the caller's array for the length of the call; the empty last
        // argument means that no element indices are wanted.
        register_tetrahedra( tetrahedron, { &vertices, 1 }, {} );
    }

    // Registers tetrahedra numbered from `first` on, which must be the last ones of the mesh.
    // `elements` is either empty, when the caller does not want the facet and edge indices, or
    // holds one entry per tetrahedron.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::register_tetrahedra(
      index_t first,
      absl::Span< const std::array< index_t, 4 > > tetrahedra,
      absl::Span< TetrahedronElements > elements )
    {
        const auto nb = static_cast< index_t >( tetrahedra.size() );
        // One resize for the whole batch: with first = 10 and 3 tetrahedra the attributes end at
        // 13 elements.
        solid_mesh_.polyhedron_attributes_.resize( first + nb );
        auto& links = solid_mesh_.polyhedron_around_vertex_;
        for ( index_t t = 0; t < nb; t++ )
        {
            for ( local_index_t v = 0; v < 4; v++ )
            {
                // Later tetrahedra win: a vertex shared by several ends up linked to the last of
                // them.
                links[tetrahedra[t][v]] = { first + t, v };
            }
        }
        // Each index gains its entries in creation order, facets (edges) of
        // one tetrahedron after those of the previous one.
        const auto add_uses = [&tetrahedra, elements]( auto* index, auto field )
        {
            // A disabled index has nothing to report, so the caller's entries are set to NO_ID and
            // hold no leftover values.
            if ( !index )
            {
                for ( auto& entry : elements )
                {
                    ( entry.*field ).fill( NO_ID );
                }
                return;
            }
            index->add_tetrahedra_uses(
              tetrahedra,
              [elements, field]( std::size_t t, const auto& ids )
              {
                  if ( !elements.empty() )
                  {
                      elements[t].*field = ids;
                  }
              } );
        };
        // The impl_ pointer is null when the index is disabled. The two calls pass different index
        // types and different members, which is why add_uses is generic.
        add_uses(
          solid_mesh_.facets_ ? solid_mesh_.facets_->impl_.get() : nullptr,
          &TetrahedronElements::facets );
        add_uses(
          solid_mesh_.edges_ ? solid_mesh_.edges_->impl_.get() : nullptr,
          &TetrahedronElements::edges );
    }

    // Takes away the uses of one polyhedron while the mesh still holds it, since its facets and
    // edges are worked out from its current vertices. The entries themselves are removed
    // separately, by delete_isolated_edges and delete_isolated_facets.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::remove_polyhedron_from_indexes(
      index_t polyhedron )
    {
        if ( !solid_mesh_.facets_ && !solid_mesh_.edges_ )
        {
            return;
        }
        const auto vertices =
          polyhedron_first_four_vertices( solid_mesh_, polyhedron );
        // The four vertices were read without knowing the kind of polyhedron; they are used only
        // if the enabled indexes are tetrahedral.
        if ( update_tetrahedron_indexes_of_builder(
               solid_mesh_.facets_ ? solid_mesh_.facets_->impl_.get() : nullptr,
               solid_mesh_.edges_ ? solid_mesh_.edges_->impl_.get() : nullptr,
               [&vertices]( auto& index )
               { index.remove_tetrahedron_uses( vertices ); } ) )
        {
            return;
        }
        // Reached with nothing removed yet, so each facet and edge use is taken away exactly once.
        if ( solid_mesh_.facets_ )
        {
            for ( const auto& facet :
                  solid_mesh_.polyhedron_facets_vertices( polyhedron ) )
            {
                solid_mesh_.facets_->remove_facet_use( facet );
            }
        }
        if ( solid_mesh_.edges_ )
        {
            for ( const auto& edge :
                  solid_mesh_.polyhedron_edges_vertices( polyhedron ) )
            {
                solid_mesh_.edges_->remove_edge_use( edge );
            }
        }
    }

    // Replaces one vertex of a polyhedron. The links and indexes follow, but adjacencies are not
    // recomputed here. Facets and edges that do not touch the corner keep their uses unchanged.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::set_polyhedron_vertex(
      const PolyhedronVertex& polyhedron_vertex,
      index_t vertex )
    {
        check_corner( polyhedron_vertex, "set_polyhedron_vertex" );
        check_vertex( vertex, "set_polyhedron_vertex" );
        auto& links = solid_mesh_.polyhedron_around_vertex_;
        const auto old_vertex =
          solid_mesh_.polyhedron_vertex( polyhedron_vertex );
        // No use changes, yet the vertex is still linked to this corner, as it is after a real
        // replacement.
        if ( old_vertex == vertex )
        {
            links[vertex] = polyhedron_vertex;
            return;
        }
        // Done before the mesh changes, because the search for another polyhedron starts from this
        // corner while it still holds the old vertex.
        unlink_corner( polyhedron_vertex, old_vertex );
        const auto polyhedron = polyhedron_vertex.polyhedron_id;
        const auto vertices =
          polyhedron_first_four_vertices( solid_mesh_, polyhedron );
        // The index derives both old and new elements from the copied vertices, the local position
        // and the new vertex, so the mesh can be written afterwards. With both indexes disabled
        // this branch is taken too, and just the corner and the link change.
        if ( update_tetrahedron_indexes_of_builder(
               solid_mesh_.facets_ ? solid_mesh_.facets_->impl_.get() : nullptr,
               solid_mesh_.edges_ ? solid_mesh_.edges_->impl_.get() : nullptr,
               [&]( auto& index )
               {
                   index.replace_tetrahedron_vertex_uses(
                     vertices, polyhedron_vertex.vertex_id, vertex );
               } ) )
        {
            do_set_polyhedron_vertex( polyhedron_vertex, vertex );
            links[vertex] = polyhedron_vertex;
            return;
        }
        // The facets are named by local position, so the same list serves before and after the
        // replacement.
        const auto vertex_facets =
          solid_mesh_.polyhedron_vertex_facets( polyhedron_vertex );
        // Reads the mesh as it stands at each call, so one lambda can remove the old uses and add
        // the new ones, depending on which side of the write it is called.
        const auto update_indexes = [&]( bool add )
        {
            if ( solid_mesh_.facets_ )
            {
                for ( const auto& facet : vertex_facets )
                {
                    const auto facet_vertices =
                      solid_mesh_.polyhedron_facet_vertices( facet );
                    if ( add )
                    {
                        solid_mesh_.facets_->add_facet_use( facet_vertices );
                    }
                    else
                    {
                        solid_mesh_.facets_->remove_facet_use( facet_vertices );
                    }
                }
            }
            if ( solid_mesh_.edges_ )
            {
                // This is the old vertex in the first call and the new one in the second. When 4
                // becomes 12 in a polyhedron with edges {4, 9}, {4, 7} and {7, 9}, the first call
                // removes {4, 9} and {4, 7}, the second adds {12, 9} and {12, 7}, and {7, 9} is
                // skipped both times.
                const auto current =
                  solid_mesh_.polyhedron_vertex( polyhedron_vertex );
                for ( const auto& edge :
                      solid_mesh_.polyhedron_edges_vertices( polyhedron ) )
                {
                    if ( edge[0] != current && edge[1] != current )
                    {
                        continue;
                    }
                    if ( add )
                    {
                        solid_mesh_.edges_->add_edge_use( edge );
                    }
                    else
                    {
                        solid_mesh_.edges_->remove_edge_use( edge );
                    }
                }
            }
        };
        // The three steps must stay in this order: after the write the old facets and edges can no
        // longer be read from the mesh.
        update_indexes( false );
        do_set_polyhedron_vertex( polyhedron_vertex, vertex );
        update_indexes( true );
        links[vertex] = polyhedron_vertex;
    }

    // Prepares a corner for losing its vertex: if the vertex is linked to this very corner,
    // another polyhedron around it takes over. Must be called before the corner is changed.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::unlink_corner(
      const PolyhedronVertex& polyhedron_vertex,
      index_t old_vertex )
    {
        auto& links = solid_mesh_.polyhedron_around_vertex_;
        // A link to some other corner is not affected by the change and is kept.
        if ( links[old_vertex] != polyhedron_vertex )
        {
            return;
        }
        // Stays a default corner when no other polyhedron is found, which leaves the vertex
        // without a link.
        PolyhedronVertex replacement;
        for ( const auto& around :
              solid_mesh_.polyhedra_around_vertex( polyhedron_vertex ) )
        {
            // The corner's own polyhedron is about to lose the vertex, so it cannot be the
            // replacement.
            if ( around.polyhedron_id != polyhedron_vertex.polyhedron_id )
            {
                replacement = around;
                break;
            }
        }
        links[old_vertex] = replacement;
    }

    // Does the work of set_polyhedron_vertex for a tetrahedron and also returns the facets and
    // edges at the corner before and after. Slot j - 1 of each array belongs to the local vertex
    // (local + j) % 4: its opposite facet, and its edge to the corner.
    template< index_t dimension >
    auto SolidMeshBuilder< dimension >::set_tetrahedron_vertex(
      const PolyhedronVertex& polyhedron_vertex,
      index_t vertex ) -> TetrahedronCornerElements
    {
        check_corner( polyhedron_vertex, "set_tetrahedron_vertex" );
        check_vertex( vertex, "set_tetrahedron_vertex" );
        // Needs the corner check above, since it reads the vertex count of the polyhedron.
        check_tetrahedron_corner(
          solid_mesh_, polyhedron_vertex, "set_tetrahedron_vertex" );
        const auto polyhedron = polyhedron_vertex.polyhedron_id;
        const auto local = polyhedron_vertex.vertex_id;
        TetrahedronCornerElements elements;
        auto* facets =
          solid_mesh_.facets_ ? solid_mesh_.facets_->impl_.get() : nullptr;
        auto* edges =
          solid_mesh_.edges_ ? solid_mesh_.edges_->impl_.get() : nullptr;
        const auto old_vertex =
          solid_mesh_.polyhedron_vertex( polyhedron_vertex );
        // Two cases cannot use the direct replacement: the corner already has this vertex, or an
        // enabled index does not follow the tetrahedron tables. Both find the elements by
        // searching for their vertices.
        if ( old_vertex == vertex || ( facets && !facets->is_tetrahedral() ) ||
             ( edges && !edges->is_tetrahedral() ) )
        {
            // Looked up around the plain replacement.
            const auto look_up = [&]( std::array< index_t, 3 >& facet_ids,
                                      std::array< index_t, 3 >& edge_ids )
            {
                // Read anew at each call, so the second look-up sees the replaced vertex.
                const auto vertices =
                  polyhedron_first_four_vertices( solid_mesh_, polyhedron );
                for ( const local_index_t j : { 1, 2, 3 } )
                {
                    const auto opposite = ( local + j ) % 4;
                    if ( facets )
                    {
                        // The facet is made of the three vertices other than `opposite`. With
                        // local = 0 and j = 2, it takes vertices 0, 1 and 3, and the edge joins 0
                        // and 2.
                        std::array< index_t, 3 > facet;
                        std::size_t nb{ 0 };
                        for ( const local_index_t v : { 0, 1, 2, 3 } )
                        {
                            if ( v != opposite )
                            {
                                facet[nb++] = vertices[v];
                            }
                        }
                        // An element absent from the index gives NO_ID instead of an error.
                        facet_ids[j - 1] = facets->find( facet ).value_or( NO_ID );
                    }
                    if ( edges )
                    {
                        const std::array< index_t, 2 > edge{ vertices[local],
                                                             vertices[opposite] };
                        edge_ids[j - 1] = edges->find( edge ).value_or( NO_ID );
                    }
                }
            };
            // The old elements must be found before the replacement, while the mesh still gives
            // their vertices.
            look_up( elements.old_facets, elements.old_edges );
            set_polyhedron_vertex( polyhedron_vertex, vertex );
            look_up( elements.new_facets, elements.new_edges );
            return elements;
        }
        unlink_corner( polyhedron_vertex, old_vertex );
        // A copy taken before the write: both indexes need the old vertices, and neither reads
        // them from the mesh after it changes.
        const auto vertices =
          polyhedron_first_four_vertices( solid_mesh_, polyhedron );
        if ( facets )
        {
            store_corner_facets(
              local,
              facets->replace_tetrahedron_vertex_uses( vertices, local, vertex ),
              elements );
        }
        if ( edges )
        {
            store_corner_edges(
              local,
              edges->replace_tetrahedron_vertex_uses( vertices, local, vertex ),
              elements );
        }
        // The corner is written once both indexes have been updated, then the new vertex is linked
        // to it.
        do_set_polyhedron_vertex( polyhedron_vertex, vertex );
        solid_mesh_.polyhedron_around_vertex_[vertex] = polyhedron_vertex;
        return elements;
    }

    // Puts one vertex at many tetrahedron corners and fills one result per corner, in the same
    // order. When no tetrahedron is listed twice and none already has the vertex, each index
    // handles all corners in one call; otherwise the corners go one by one through
    // set_tetrahedron_vertex.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::set_tetrahedra_vertex(
      absl::Span< const PolyhedronVertex > corners,
      index_t vertex,
      absl::Span< TetrahedronCornerElements > elements )
    {
        static constexpr std::string_view FUNCTION{ "set_tetrahedra_vertex" };
        check_vertex( vertex, FUNCTION );
        if ( elements.size() != corners.size() )
        {
            throw KernovaException( "[SolidMeshBuilder::", FUNCTION, "] ",
                                    elements.size(), " results for ",
                                    corners.size(), " corners" );
        }
        // Old vertices are copied for all corners before anything changes. Up to 64 corners need
        // no heap allocation.
        absl::InlinedVector< std::array< index_t, 4 >, 64 > vertices;
        absl::InlinedVector< local_index_t, 64 > locals;
        absl::InlinedVector< index_t, 64 > tetrahedra;
        bool together{ true };
        // All corners are checked in this loop, ahead of the first change, so an invalid one late
        // in the list does not leave the earlier ones replaced.
        for ( const auto& corner : corners )
        {
            check_corner( corner, FUNCTION );
            check_tetrahedron_corner( solid_mesh_, corner, FUNCTION );
            vertices.push_back( polyhedron_first_four_vertices(
              solid_mesh_, corner.polyhedron_id ) );
            locals.push_back( corner.vertex_id );
            tetrahedra.push_back( corner.polyhedron_id );
            const auto& corner_vertices = vertices.back();
            // Turns false when a tetrahedron already has the new vertex, be it at the given corner
            // or at another one.
            together = together &&
                       std::find( corner_vertices.begin(),
                                  corner_vertices.end(),
                                  vertex ) == corner_vertices.end();
        }
        auto* facets =
          solid_mesh_.facets_ ? solid_mesh_.facets_->impl_.get() : nullptr;
        auto* edges =
          solid_mesh_.edges_ ? solid_mesh_.edges_->impl_.get() : nullptr;
        // Sorting brings repeated tetrahedra side by side: 5, 8, 5 becomes 5, 5, 8. Only this list
        // is sorted; `vertices` and `locals` must stay in the order of the corners.
        std::sort( tetrahedra.begin(), tetrahedra.end() );
        if ( !together || ( facets && !facets->is_tetrahedral() ) ||
             ( edges && !edges->is_tetrahedral() ) ||
             std::adjacent_find( tetrahedra.begin(), tetrahedra.end() ) !=
               tetrahedra.end() )
        {
            // Two corners of one tetrahedron depend on each other: after the first replacement,
            // the vertices copied for the second are out of date. Here each call reads them from
            // the mesh again.
            for ( std::size_t c = 0; c < corners.size(); c++ )
            {
                elements[c] = set_tetrahedron_vertex( corners[c], vertex );
            }
            return;
        }
        // Clears values left by the caller, as the fields of a disabled index are not written
        // below.
        std::fill( elements.begin(), elements.end(),
                   TetrahedronCornerElements{} );
        if ( facets )
        {
            // The callback receives the position of the corner in the list, which selects both its
            // local vertex and its result.
            facets->replace_tetrahedra_vertex_uses(
              vertices, locals, vertex,
              [&]( std::size_t c, const auto& uses )
              { store_corner_facets( locals[c], uses, elements[c] ); } );
        }
        if ( edges )
        {
            edges->replace_tetrahedra_vertex_uses(
              vertices, locals, vertex,
              [&]( std::size_t c, const auto& uses )
              { store_corner_edges( locals[c], uses, elements[c] ); } );
        }
        auto& links = solid_mesh_.polyhedron_around_vertex_;
        for ( std::size_t c = 0; c < corners.size(); c++ )
        {
            // The old vertex comes from the copy made at the start. Each corner is unlinked before
            // its own write, and the new vertex ends up linked to the last corner of the list.
            unlink_corner( corners[c], vertices[c][locals[c]] );
            do_set_polyhedron_vertex( corners[c], vertex );
            links[vertex] = corners[c];
        }
    }

    // Sets the adjacency of the given facet. The neighbour's facet needs a call of its own, as
    // compute_polyhedron_adjacencies does for the two sides of a pair.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::set_polyhedron_adjacent(
      const PolyhedronFacet& facet,
      index_t adjacent )
    {
        // NO_ID means no neighbour and is handled first, because check_polyhedron expects a real
        // polyhedron.
        if ( adjacent == NO_ID )
        {
            unset_polyhedron_adjacent( facet );
            return;
        }
        check_facet( facet, "set_polyhedron_adjacent" );
        check_polyhedron( adjacent, "set_polyhedron_adjacent" );
        do_set_polyhedron_adjacent( facet, adjacent );
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::unset_polyhedron_adjacent(
      const PolyhedronFacet& facet )
    {
        check_facet( facet, "unset_polyhedron_adjacent" );
        do_unset_polyhedron_adjacent( facet );
    }

    // Rebuilds all adjacencies from the vertices alone, ignoring the present ones. Each facet is
    // either paired or unset, so no former neighbour survives by accident.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::compute_polyhedron_adjacencies()
    {
        // Facets are paired when exactly two polyhedra share the vertex set.
        const detail::SolidElementOccurrences occurrences{
            solid_mesh_, detail::SolidElementOccurrences::KIND::facets
        };
        // Turns the number of an occurrence into its polyhedron and local facet.
        const auto facet = [&occurrences]( index_t occurrence )
        {
            const auto [polyhedron, f] = occurrences.element( occurrence );
            return PolyhedronFacet{ polyhedron, f };
        };
        occurrences.group(
          []( index_t /*unused*/ ) {},
          [this, &facet]( absl::Span< const index_t > occurrences )
          {
              // The parameter hides the outer object of the same name, but `facet` captured that
              // object and still uses it. A group of two facets in different polyhedra is linked
              // both ways.
              if ( occurrences.size() == 2 )
              {
                  const auto first = facet( occurrences[0] );
                  const auto second = facet( occurrences[1] );
                  if ( first.polyhedron_id != second.polyhedron_id )
                  {
                      do_set_polyhedron_adjacent( first, second.polyhedron_id );
                      do_set_polyhedron_adjacent( second, first.polyhedron_id );
                      return;
                  }
              }
              // Handles the other groups: a single facet on the border, three or more facets with
              // the same vertices, or two facets of the same polyhedron.
              for ( const auto occurrence : occurrences )
              {
                  do_unset_polyhedron_adjacent( facet( occurrence ) );
              }
          } );
    }

    // Updates the adjacencies of the listed polyhedra and of the facets paired with them, without
    // going through the whole mesh. Partners come from two sources: a table of the listed
    // polyhedra's facets, and walks around the facet's vertices for the others.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::compute_polyhedron_adjacencies(
      absl::Span< const index_t > polyhedra )
    {
        // The whole list is checked before any work, so a bad index changes no adjacency.
        for ( const auto polyhedron : polyhedra )
        {
            check_polyhedron( polyhedron, "compute_polyhedron_adjacencies" );
        }
        absl::flat_hash_set< index_t > listed;
        // Keeps the order of the list, which iterating over the hash map would not give; the
        // pairings are later applied in this order.
        std::vector< PolyhedronFacet > listed_facet_order;
        absl::flat_hash_map< SortedFacet,
                             absl::InlinedVector< PolyhedronFacet, 2 > >
          listed_facets;
        for ( const auto polyhedron : polyhedra )
        {
            // A repeated polyhedron would enter its facets twice, and a neighbour would then see
            // two candidates where there is one.
            if ( !listed.insert( polyhedron ).second )
            {
                continue;
            }
            const auto facets =
              solid_mesh_.polyhedron_facets_vertices( polyhedron );
            for ( local_index_t f = 0; f < facets.size(); f++ )
            {
                listed_facets[sorted_facet( facets[f] )].push_back(
                  { polyhedron, f } );
                listed_facet_order.push_back( { polyhedron, f } );
            }
        }
        // Neighbouring facets share vertices, so each walk is done once and kept. A later
        // insertion can move the stored values, so a returned reference is used only until the
        // next call of `around`.
        absl::flat_hash_map< index_t, PolyhedraAroundVertex > around_cache;
        const auto around =
          [&]( index_t vertex ) -> const PolyhedraAroundVertex&
        {
            auto found = around_cache.find( vertex );
            if ( found == around_cache.end() )
            {
                found =
                  around_cache
                    .emplace( vertex,
                              solid_mesh_.polyhedra_around_vertex( vertex ) )
                    .first;
            }
            return found->second;
        };
        // A polyhedron lacking a vertex of the key has no facet of it.
        const auto holds_key = [this]( index_t polyhedron,
                                       const SortedFacet& key )
        {
            return std::all_of( key.begin(),
                                key.end(),
                                [&]( index_t vertex ) {
                                    return solid_mesh_
                                      .vertex_in_polyhedron( polyhedron, vertex )
                                      .has_value();
                                } );
        };
        // Candidates are gathered for every facet before any adjacency
        // changes, so the walks all see the same mesh.
        std::vector< std::pair< PolyhedronFacet,
                                absl::InlinedVector< PolyhedronFacet, 2 > > >
          pairings;
        for ( const auto& facet : listed_facet_order )
        {
            const auto key =
              sorted_facet( solid_mesh_.polyhedron_facet_vertices( facet ) );
            const auto& facets = listed_facets.at( key );
            absl::InlinedVector< PolyhedronFacet, 2 > candidates;
            // Facets of the same polyhedron are left out, so a polyhedron is never paired with
            // itself.
            for ( const auto& other : facets )
            {
                if ( other.polyhedron_id != facet.polyhedron_id )
                {
                    candidates.push_back( other );
                }
            }
            for ( const auto vertex : key )
            {
                for ( const auto& polyhedron_vertex : around( vertex ) )
                {
                    const auto other = polyhedron_vertex.polyhedron_id;
                    // Listed polyhedra are already covered by the table. The vertex test then
                    // drops most others before their facets are fetched and sorted.
                    if ( listed.contains( other ) ||
                         !holds_key( other, key ) )
                    {
                        continue;
                    }
                    for ( const auto& other_facet :
                          solid_mesh_.polyhedron_vertex_facets(
                            polyhedron_vertex ) )
                    {
                        // A facet can be reached from each of its vertices, for example three
                        // times for a triangle, but must count once, since the number of
                        // candidates decides the pairing. The search also comes before the
                        // costlier sort.
                        if ( std::find( candidates.begin(),
                                        candidates.end(),
                                        other_facet ) == candidates.end() &&
                             sorted_facet(
                               solid_mesh_.polyhedron_facet_vertices(
                                 other_facet ) ) == key )
                        {
                            candidates.push_back( other_facet );
                        }
                    }
                }
            }
            // `candidates` is moved and not read again; the next facet starts with a new one.
            pairings.emplace_back( facet, std::move( candidates ) );
        }
        for ( const auto& [facet, candidates] : pairings )
        {
            // One candidate is taken as it is. With several, the facet keeps its present neighbour
            // if that is among them: for candidates in polyhedra 4 and 9 and present neighbour 9,
            // it stays 9. If the neighbour is neither, or there is no candidate, the facet is
            // unset.
            std::optional< PolyhedronFacet > partner;
            if ( candidates.size() == 1 )
            {
                partner = candidates.front();
            }
            else if ( candidates.size() > 1 )
            {
                // Read at this point, so it reflects the pairings already applied by earlier turns
                // of this loop.
                const auto current =
                  solid_mesh_.get_polyhedron_adjacent( facet );
                for ( const auto& candidate : candidates )
                {
                    if ( candidate.polyhedron_id == current )
                    {
                        partner = candidate;
                    }
                }
            }
            if ( partner )
            {
                // Both sides are written, which also updates a partner outside the list.
                do_set_polyhedron_adjacent( facet, partner->polyhedron_id );
                do_set_polyhedron_adjacent( partner.value(),
                                            facet.polyhedron_id );
            }
            else
            {
                do_unset_polyhedron_adjacent( facet );
            }
        }
    }

    // Chooses the corner a vertex is linked to. Only the ranges are checked, so the caller must
    // pass a corner that holds the vertex.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::associate_polyhedron_vertex_to_vertex(
      const PolyhedronVertex& polyhedron_vertex,
      index_t vertex )
    {
        check_vertex( vertex, "associate_polyhedron_vertex_to_vertex" );
        check_corner( polyhedron_vertex,
                      "associate_polyhedron_vertex_to_vertex" );
        solid_mesh_.polyhedron_around_vertex_[vertex] = polyhedron_vertex;
    }

    template< index_t dimension >
    void
    SolidMeshBuilder< dimension >::disassociate_polyhedron_vertex_to_vertex(
      index_t vertex )
    {
        check_vertex( vertex, "disassociate_polyhedron_vertex_to_vertex" );
        // Only the link goes; polyhedra that use the vertex still do. Code that needs to know
        // whether a vertex is used must therefore look at the corners, as delete_isolated_vertices
        // does.
        solid_mesh_.polyhedron_around_vertex_[vertex] = PolyhedronVertex{};
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::reset_polyhedra_around_vertex(
      index_t /*unused*/ )
    {
    }

    // Deletes the flagged polyhedra and returns their old-to-new indices. Index uses are either
    // removed one polyhedron at a time before the deletion or counted again after it. Links to
    // deleted polyhedra are then replaced where another polyhedron uses the vertex.
    template< index_t dimension >
    std::vector< index_t > SolidMeshBuilder< dimension >::delete_polyhedra(
      const std::vector< bool >& to_delete )
    {
        const auto nb_polyhedra = solid_mesh_.nb_polyhedra();
        detail::check_deletion_flags(
          to_delete, nb_polyhedra, "SolidMeshBuilder::delete_polyhedra" );
        // Flags {false, true, false} give {0, NO_ID, 1}.
        auto old2new = detail::old2new_from_deletion( to_delete );
        // With no flag set, the mapping changes no index and the mesh is left untouched.
        if ( !detail::has_flag( to_delete ) )
        {
            return old2new;
        }
        // Counting the remaining polyhedra's elements again looks up fewer
        // elements than removing the deleted ones' when most go.
        const auto nb_deleted = static_cast< index_t >(
          std::count( to_delete.begin(), to_delete.end(), true ) );
        // True when more than half go: 6 of 10 gives 12 > 10 and a recount, 5 of 10 does not. The
        // product is computed in std::size_t so that doubling a large count does not wrap.
        const auto recount = 2 * static_cast< std::size_t >( nb_deleted ) >
                             nb_polyhedra;
        if ( !recount )
        {
            // Tetrahedra following the tables are removed several at a
            // time, their slots fetched together.
            auto* facets =
              solid_mesh_.facets_ ? solid_mesh_.facets_->impl_.get() : nullptr;
            auto* edges =
              solid_mesh_.edges_ ? solid_mesh_.edges_->impl_.get() : nullptr;
            // Needs at least one enabled index, and every enabled one must follow the tetrahedron
            // tables.
            const auto batched = ( facets || edges ) &&
                                 ( !facets || facets->is_tetrahedral() ) &&
                                 ( !edges || edges->is_tetrahedral() );
            std::array< std::array< index_t, 4 >, 16 > batch;
            std::size_t nb{ 0 };
            // Removes the first `nb` tetrahedra of the buffer from the enabled indexes, then marks
            // the buffer as empty for reuse.
            const auto flush = [&]
            {
                const absl::Span< const std::array< index_t, 4 > > tetrahedra{
                    batch.data(), nb
                };
                if ( facets )
                {
                    facets->remove_tetrahedra_uses( tetrahedra );
                }
                if ( edges )
                {
                    edges->remove_tetrahedra_uses( tetrahedra );
                }
                nb = 0;
            };
            // Must run before do_delete_polyhedra, since it reads vertices by old polyhedron
            // index.
            for ( index_t p = 0; p < nb_polyhedra; p++ )
            {
                if ( !to_delete[p] )
                {
                    continue;
                }
                if ( !batched )
                {
                    remove_polyhedron_from_indexes( p );
                    continue;
                }
                batch[nb++] = polyhedron_first_four_vertices( solid_mesh_, p );
                if ( nb == batch.size() )
                {
                    flush();
                }
            }
            if ( batched )
            {
                // Handles the last, partly filled batch: 20 deleted tetrahedra go as 16 and then
                // 4. It may also be empty.
                flush();
            }
        }
        do_delete_polyhedra( to_delete, old2new );
        solid_mesh_.polyhedron_attributes_.delete_elements( to_delete );
        // Comes after the deletion so that only the remaining polyhedra are counted. It must not
        // be combined with the removal above, hence the same `recount` flag on both paths.
        if ( recount && solid_mesh_.facets_ )
        {
            solid_mesh_.facets_->recount_uses();
        }
        if ( recount && solid_mesh_.edges_ )
        {
            solid_mesh_.edges_->recount_uses();
        }
        auto& links = solid_mesh_.polyhedron_around_vertex_;
        std::vector< bool > to_relink( links.size(), false );
        index_t nb_to_relink{ 0 };
        for ( index_t v = 0; v < links.size(); v++ )
        {
            auto& link = links[v];
            // Vertices without a link are left alone, and NO_ID is not a valid position in
            // old2new.
            if ( link.polyhedron_id == NO_ID )
            {
                continue;
            }
            link.polyhedron_id = old2new[link.polyhedron_id];
            // The linked polyhedron is gone, but others may use the vertex, so it is noted for the
            // search below.
            if ( link.polyhedron_id == NO_ID )
            {
                link = PolyhedronVertex{};
                to_relink[v] = true;
                nb_to_relink++;
            }
        }
        const auto nb_remaining = solid_mesh_.nb_polyhedra();
        // Stops as soon as each noted vertex has a new link. A vertex that no remaining polyhedron
        // uses keeps its default corner, and the loop then runs to the end.
        for ( index_t p = 0; p < nb_remaining && nb_to_relink > 0; p++ )
        {
            const auto nb_vertices = solid_mesh_.nb_polyhedron_vertices( p );
            for ( local_index_t v = 0; v < nb_vertices; v++ )
            {
                const auto vertex = solid_mesh_.polyhedron_vertex( { p, v } );
                if ( to_relink[vertex] )
                {
                    links[vertex] = { p, v };
                    // Clearing the flag keeps the first corner found and makes sure the vertex is
                    // counted down once.
                    to_relink[vertex] = false;
                    nb_to_relink--;
                }
            }
        }
        return old2new;
    }

    // Renumbers polyhedra, with old2new[p] as the new index of p. Facet and edge uses are recorded
    // by vertices, which stay the same, so the indexes need no update.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::permute_polyhedra(
      absl::Span< const index_t > old2new )
    {
        detail::check_permutation( old2new,
                                   solid_mesh_.nb_polyhedra(),
                                   "SolidMeshBuilder::permute_polyhedra" );
        do_permute_polyhedra( old2new );
        solid_mesh_.polyhedron_attributes_.permute_elements( old2new );
        for ( auto& link : solid_mesh_.polyhedron_around_vertex_ )
        {
            if ( link.polyhedron_id != NO_ID )
            {
                // Only the polyhedron number changes, not the local vertex: with old2new {2, 0,
                // 1}, a link to polyhedron 0 becomes a link to 2.
                link.polyhedron_id = old2new[link.polyhedron_id];
            }
        }
    }

    template< index_t dimension >
    std::vector< index_t >
    SolidMeshBuilder< dimension >::delete_isolated_vertices()
    {
        auto& links = solid_mesh_.polyhedron_around_vertex_;
        std::vector< bool > to_delete( solid_mesh_.nb_vertices(), false );
        for ( index_t v = 0; v < to_delete.size(); v++ )
        {
            // A first guess from the links alone; it can flag a vertex whose link was cleared
            // while polyhedra still use it.
            to_delete[v] = links[v].polyhedron_id == NO_ID;
        }
        // A vertex still used by a polyhedron is kept and linked to it.
        for ( index_t p = 0; p < solid_mesh_.nb_polyhedra(); p++ )
        {
            const auto nb_vertices = solid_mesh_.nb_polyhedron_vertices( p );
            for ( local_index_t v = 0; v < nb_vertices; v++ )
            {
                const auto vertex = solid_mesh_.polyhedron_vertex( { p, v } );
                if ( to_delete[vertex] )
                {
                    to_delete[vertex] = false;
                    links[vertex] = { p, v };
                }
            }
        }
        // This path also updates points, links, indexes and polyhedra, and returns the old-to-new
        // vertex indices.
        return delete_vertices( to_delete );
    }

    template< index_t dimension >
    SolidEdgesBuilder< dimension >
    SolidMeshBuilder< dimension >::edges_builder()
    {
        if ( !solid_mesh_.edges_ )
        {
            throw KernovaException( "[SolidMeshBuilder::edges_builder] Edges "
                                    "should be enabled before building them" );
        }
        // The result refers to the present edge index, so it must not be used once edges are
        // disabled or replaced, as copy_solid does.
        return SolidEdgesBuilder< dimension >{ *solid_mesh_.edges_ };
    }

    template< index_t dimension >
    SolidFacetsBuilder< dimension >
    SolidMeshBuilder< dimension >::facets_builder()
    {
        if ( !solid_mesh_.facets_ )
        {
            throw KernovaException( "[SolidMeshBuilder::facets_builder] Facets "
                                    "should be enabled before building them" );
        }
        // Refers to the present facet index and is bound by the same lifetime.
        return SolidFacetsBuilder< dimension >{ *solid_mesh_.facets_ };
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::copy(
      const SolidMesh< dimension >& solid_mesh )
    {
        copy_solid( solid_mesh,
                    "[SolidMeshBuilder::copy] Mesh should be empty" );
    }

    // Copies vertices and coordinates and sizes the links to match. The links get their values in
    // copy_solid, once the polyhedra are there.
    template< index_t dimension >
    void SolidMeshBuilder< dimension >::do_copy_points(
      const SolidMesh< dimension >& solid_mesh )
    {
        copy_vertices( solid_mesh );
        solid_mesh_.points_.copy( solid_mesh.points_ );
        solid_mesh_.polyhedron_around_vertex_.resize(
          solid_mesh.nb_vertices() );
    }

    template< index_t dimension >
    void SolidMeshBuilder< dimension >::copy_solid(
      const SolidMesh< dimension >& solid_mesh,
      std::string_view empty_message )
    {
        // Copying a mesh onto itself does nothing. This is tested first, since a mesh with content
        // would otherwise be refused as not empty.
        if ( &solid_mesh == &solid_mesh_ )
        {
            return;
        }
        if ( solid_mesh_.nb_vertices() != 0 || solid_mesh_.nb_polyhedra() != 0 )
        {
            throw KernovaException( empty_message );
        }
        // Remembered because both indexes are dropped next, and a target that had one must have it
        // again at the end.
        const auto had_edges = solid_mesh_.are_edges_enabled();
        const auto had_facets = solid_mesh_.are_facets_enabled();
        // Without indexes during the copy, no use is counted for polyhedra as they arrive; each
        // index is then filled once, from the source or from the finished mesh.
        solid_mesh_.disable_edges();
        solid_mesh_.disable_facets();
        do_copy_points( solid_mesh );
        do_copy_polyhedra( solid_mesh );
        solid_mesh_.polyhedron_attributes_.copy(
          solid_mesh.polyhedron_attributes_ );
        // The links can be taken as they are, since vertices and polyhedra keep the source's
        // numbering.
        solid_mesh_.polyhedron_around_vertex_ =
          solid_mesh.polyhedron_around_vertex_;
        // There are three outcomes: the source's edges are copied if it has them, edges are
        // enabled on the new content if only the target had them, and otherwise they stay
        // disabled.
        if ( solid_mesh.are_edges_enabled() )
        {
            solid_mesh_.edges_.reset(
              new SolidEdges< dimension >{ solid_mesh_ } );
            solid_mesh_.edges_->copy( *solid_mesh.edges_ );
        }
        else if ( had_edges )
        {
            solid_mesh_.enable_edges();
        }
        // Facets follow the same rule, independently of edges, so a mesh may end up with just one
        // of the two indexes.
        if ( solid_mesh.are_facets_enabled() )
        {
            solid_mesh_.facets_.reset(
              new SolidFacets< dimension >{ solid_mesh_ } );
            solid_mesh_.facets_->copy( *solid_mesh.facets_ );
        }
        else if ( had_facets )
        {
            solid_mesh_.enable_facets();
        }
    }

    // The definitions are in this source file, so solids of other dimensions cannot be linked.
    template class SolidMeshBuilder< 3 >;
} // namespace quarn
