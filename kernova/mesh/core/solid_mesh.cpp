/*
 * Answers connectivity and geometry questions on a mesh of polyhedra: what lies around a vertex,
 * an edge or a facet, what is on the border, and lengths, barycenters and normals. Searches by
 * vertex start from the one polyhedron linked to it and spread across facets, with a faster path
 * when the cells are tetrahedra. Walks around an edge turn from facet to facet instead. The edge
 * and facet indexes are optional: they are built on request, must be enabled before edges() or
 * facets() is called, and are pointed at the new mesh after a move.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/core/detail/index_check.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <limits>
#include <vector>

namespace
{
    /// Polyhedra already listed by a walk: an open-addressing table of
    /// 256 slots in place (a vertex of a refined solid can have over 64
    /// tetrahedra around it), moved to a larger one on the heap (doubled
    /// whenever half full) when the walk is long.
    class VisitedPolyhedra
    {
    public:
        // NO_ID marks a free slot, so the array has to be filled before the first insert. NO_ID
        // itself can't be stored: insert would stop at a free slot and report it as already there,
        // so the walks drop border facets before calling it.
        VisitedPolyhedra() { slots_.fill( quarn::NO_ID ); }
        // table_ points into slots_ of the same object until the first growth; a copy would go on
        // using the slots of its source.
        VisitedPolyhedra( const VisitedPolyhedra& ) = delete;
        VisitedPolyhedra& operator=( const VisitedPolyhedra& ) = delete;

        /// Adds the polyhedron; false when it was there already.
        [[gnu::always_inline]] bool insert( quarn::index_t polyhedron )
        {
            // Linear probing from the home slot, wrapping round with the mask. With 256 slots,
            // polyhedron 1 starts at slot 158; if another id is there, 159 is tried, and after 255
            // comes 0. The loop has no bound of its own: it ends because the table is at most half
            // full between calls, so a free slot is met.
            for ( auto slot = home( polyhedron );; slot = ( slot + 1 ) & mask_ )
            {
                const auto stored = table_[slot];
                if ( stored == polyhedron )
                {
                    return false;
                }
                if ( stored == quarn::NO_ID )
                {
                    table_[slot] = polyhedron;
                    // Tested once the id is stored: the 128th gives 256 > 256, which is false, and
                    // the 129th gives 258 > 256, so the table grows to 512 slots, then to 1024 on
                    // the 257th.
                    if ( 2 * ++nb_inserted_ > mask_ + 1 )
                    {
                        grow();
                    }
                    return true;
                }
            }
        }

    private:
        static constexpr std::size_t NB_SLOTS{ 256 };
        static constexpr unsigned NB_SLOT_BITS{ 8 };

        /// The top bits of a multiplicative hash, one bit per doubling.
        std::size_t home( quarn::index_t polyhedron ) const
        {
            // The product wraps to 32 bits and its top bits pick the slot. Id 1 gives 2654435769,
            // which shifted by 24 is 158; after one doubling the shift is 23 and the same id goes
            // to 316. shift_ and mask_ must therefore change together, or a slot could fall
            // outside the table.
            return static_cast< std::uint32_t >( polyhedron * 2654435769U ) >>
                   shift_;
        }

        [[gnu::noinline]] void grow()
        {
            // Holds the ids of the table being left, for re-insertion. The first growth copies
            // them from slots_; later ones take over the heap buffer itself, as assign below would
            // overwrite it.
            std::vector< quarn::index_t > old;
            if ( large_.empty() )
            {
                old.assign( slots_.begin(), slots_.end() );
            }
            else
            {
                old.swap( large_ );
            }
            large_.assign( 2 * old.size(), quarn::NO_ID );
            // The storage is new, so the pointer, mask and shift are all renewed before any id is
            // placed: home() reads shift_, and the probing reads table_ and mask_.
            table_ = large_.data();
            mask_ = large_.size() - 1;
            shift_--;
            for ( const auto polyhedron : old )
            {
                if ( polyhedron == quarn::NO_ID )
                {
                    continue;
                }
                // The ids are already distinct, so a free slot is all that is sought; nb_inserted_
                // stays as it is, since no id is added.
                auto slot = home( polyhedron );
                while ( table_[slot] != quarn::NO_ID )
                {
                    slot = ( slot + 1 ) & mask_;
                }
                table_[slot] = polyhedron;
            }
        }

        std::array< quarn::index_t, NB_SLOTS > slots_;
        std::vector< quarn::index_t > large_;
        /// slots_ or large_.
        quarn::index_t* table_{ slots_.data() };
        // Number of slots less one. The number of slots stays a power of two, which lets a bitwise
        // and wrap a slot index.
        std::size_t mask_{ NB_SLOTS - 1 };
        // 32 less the number of bits of a slot index: 24 for 256 slots, 23 for 512.
        unsigned shift_{ 32U - NB_SLOT_BITS };
        std::size_t nb_inserted_{ 0 };
    };

    /// The rows of a solid's tetrahedron arrays, read ahead by the walks
    /// (null where the solid keeps none).
    struct TetrahedronRows
    {
        void fetch_vertices( quarn::index_t tetrahedron ) const
        {
            if ( vertices != nullptr )
            {
                // A hint to load the row before it is read; it changes no result.
                __builtin_prefetch( vertices + tetrahedron );
            }
        }

        void fetch_adjacents( quarn::index_t tetrahedron ) const
        {
            if ( adjacents != nullptr )
            {
                __builtin_prefetch( adjacents + tetrahedron );
            }
        }

        /// Index-checked as the solid's own reads are.
        void check( [[maybe_unused]] quarn::index_t tetrahedron ) const
        {
            QUARN_CHECK_INDEX( tetrahedron, count, "Tetrahedron", "tetrahedra",
                               "TetrahedralSolid" );
        }

        const std::array< quarn::index_t, 4 >* vertices{ nullptr };
        const std::array< quarn::index_t, 4 >* adjacents{ nullptr };
        quarn::index_t count{ 0 };
    };

    // Gives rows for both arrays or for neither, so a walk that finds vertices set can read
    // adjacents as well. The count is that of the vertex array, and adjacents must have as many
    // rows. The pointers go stale if either array reallocates, so the queries below build the rows
    // anew for each call rather than keep them.
    TetrahedronRows tetrahedron_rows(
      const quarn::detail::TetrahedronArray* vertices,
      const quarn::detail::TetrahedronArray* adjacents )
    {
        if ( vertices == nullptr || adjacents == nullptr )
        {
            return {};
        }
        return { vertices->data(), adjacents->data(),
                 static_cast< quarn::index_t >( vertices->size() ) };
    }

    /// The facets of a tetrahedron holding its local vertex v: the three
    /// others, in local order.
    constexpr std::array< std::array< quarn::local_index_t, 3 >, 4 >
      FACETS_AROUND_CORNER{ { { 1, 2, 3 }, { 0, 2, 3 }, { 0, 1, 3 },
                              { 0, 1, 2 } } };

    /// The queue of walk_around_vertex on tetrahedra from result[start]
    /// (already visited), rows read by `adjacents( t )` and
    /// `vertices( t )`. The neighbours across the three facets holding the
    /// vertex are marked first and their corners fetched together, then
    /// listed in facet order; a listed one's neighbours are fetched for its
    /// turn in the queue.
    template < typename List,
               typename Stop,
               typename Adjacents,
               typename Vertices >
    void walk_tetrahedra_around_vertex( quarn::index_t vertex,
                                        std::size_t start,
                                        VisitedPolyhedra& visited,
                                        List& result,
                                        const Stop& stop,
                                        const Adjacents& adjacents,
                                        const Vertices& vertices,
                                        const TetrahedronRows& rows )
    {
        // result.size() is read again at each turn, since the loop appends to the list it goes
        // through. Example around vertex 7: from { 10, 2 } the facets 0, 1 and 3 are crossed; with
        // adjacents { 11, NO_ID, 4, 12 }, 11 and 12 are reached, and if the corners of 11 are { 3,
        // 7, 5, 9 } it is listed as { 11, 1 }.
        for ( auto i = start; i < result.size(); i++ )
        {
            // Copied, not referenced: push_back below can move the list's storage.
            const auto current = result[i];
            const auto& around = adjacents( current.polyhedron_id );
            std::array< quarn::index_t, 3 > reached;
            std::size_t nb_reached{ 0 };
            for ( const auto f : FACETS_AROUND_CORNER[current.vertex_id] )
            {
                const auto adjacent = around[f];
                if ( adjacent != quarn::NO_ID && visited.insert( adjacent ) )
                {
                    reached[nb_reached++] = adjacent;
                    rows.fetch_vertices( adjacent );
                }
            }
            for ( std::size_t r = 0; r < nb_reached; r++ )
            {
                const auto polyhedron = reached[r];
                const auto& corners = vertices( polyhedron );
                for ( quarn::local_index_t v = 0; v < 4; v++ )
                {
                    if ( corners[v] == vertex )
                    {
                        result.push_back( { polyhedron, v } );
                        rows.fetch_adjacents( polyhedron );
                        if ( stop( result.back() ) )
                        {
                            // Neighbours still in reached are marked but not listed; this has no
                            // effect later, as the visited set ends with the walk.
                            return;
                        }
                        break;
                    }
                }
            }
        }
    }

    /// Appends to `result` the polyhedra around the vertex of `first`,
    /// across facets holding it, each passed to `stop` as it is listed;
    /// stops early when `stop` returns true. The list is also the walk's
    /// queue. A polyhedron is marked visited when first reached, whether it
    /// holds the vertex or not (then it is never listed).
    template< quarn::index_t dimension, typename List, typename Stop >
    void walk_around_vertex( const quarn::SolidMesh< dimension >& mesh,
                             bool tetrahedral,
                             const TetrahedronRows& rows,
                             const quarn::PolyhedronVertex& first,
                             List& result,
                             const Stop& stop )
    {
        // first must hold the vertex at its local index, and each entry listed later does
        // likewise. The walk goes through facets alone, so a polyhedron that touches the others by
        // the vertex or an edge only, with no chain of facets through the vertex leading to it, is
        // not listed.
        const auto vertex = mesh.polyhedron_vertex( first );
        // The caller's list may hold entries already; the queue starts after them.
        const auto start = result.size();
        result.push_back( first );
        if ( stop( first ) )
        {
            return;
        }
        // Built after the first test, so that a search answered by its first polyhedron does not
        // pay for filling the 256 slots.
        VisitedPolyhedra visited;
        // Without this, a neighbour would list the first polyhedron a second time.
        visited.insert( first.polyhedron_id );
        // A tetrahedron's facets around its vertex v are the three others,
        // in local order, and it has four vertices. The neighbours across
        // them are marked first and their corners fetched together, then
        // listed in that order; a listed one's neighbours are fetched for
        // its turn in the queue.
        if ( tetrahedral && rows.vertices != nullptr )
        {
            // Both readers return references to the stored rows, so no row is copied; the index is
            // checked on each read.
            walk_tetrahedra_around_vertex(
              vertex, start, visited, result, stop,
              [&rows]( quarn::index_t t ) -> const auto&
              {
                  rows.check( t );
                  return rows.adjacents[t];
              },
              [&rows]( quarn::index_t t ) -> const auto&
              {
                  rows.check( t );
                  return rows.vertices[t];
              },
              rows );
            return;
        }
        if ( tetrahedral )
        {
            // Same walk with no arrays to read: each row is put together from the mesh's own
            // accessors. A border facet becomes NO_ID, the mark the walk tests for in a stored row
            // too. The arrays are returned by value, and the const references in the walk keep
            // them alive while they are used.
            walk_tetrahedra_around_vertex(
              vertex, start, visited, result, stop,
              [&mesh]( quarn::index_t t )
              {
                  std::array< quarn::index_t, 4 > adjacents;
                  for ( quarn::local_index_t f = 0; f < 4; f++ )
                  {
                      adjacents[f] = mesh.polyhedron_adjacent( { t, f } )
                                       .value_or( quarn::NO_ID );
                  }
                  return adjacents;
              },
              [&mesh]( quarn::index_t t )
              {
                  std::array< quarn::index_t, 4 > vertices;
                  for ( quarn::local_index_t v = 0; v < 4; v++ )
                  {
                      vertices[v] = mesh.polyhedron_vertex( { t, v } );
                  }
                  return vertices;
              },
              rows );
            return;
        }
        for ( auto i = start; i < result.size(); i++ )
        {
            const auto current = result[i];
            for ( const auto& facet : mesh.polyhedron_vertex_facets( current ) )
            {
                const auto adjacent = mesh.polyhedron_adjacent( facet );
                if ( !adjacent || !visited.insert( adjacent.value() ) )
                {
                    // insert is reached for actual neighbours only, and its mark stays even when
                    // the lookup below fails, which spares a second lookup of the same polyhedron.
                    continue;
                }
                if ( const auto local =
                       mesh.vertex_in_polyhedron( adjacent.value(), vertex ) )
                {
                    result.push_back( { adjacent.value(), local.value() } );
                    if ( stop( result.back() ) )
                    {
                        return;
                    }
                }
            }
        }
    }

    /// The first value `find` gives over the polyhedra around the vertex,
    /// in walk order; the walk stops there.
    template< typename Result, quarn::index_t dimension, typename Find >
    std::optional< Result > find_around_vertex(
      const quarn::SolidMesh< dimension >& mesh,
      bool tetrahedral,
      const TetrahedronRows& rows,
      quarn::index_t vertex,
      const Find& find )
    {
        // A vertex with no linked polyhedron gives no value, the same as a search that finds
        // nothing.
        const auto link = mesh.polyhedron_around_vertex( vertex );
        if ( !link )
        {
            return std::nullopt;
        }
        std::optional< Result > found;
        quarn::PolyhedraAroundVertex walked;
        walk_around_vertex(
          mesh,
          tetrahedral,
          rows,
          link.value(),
          walked,
          [&find, &found]( const quarn::PolyhedronVertex& polyhedron )
          {
              // found holds the last answer; since the walk stops on the first one with a value, a
              // later empty answer can't replace it. walked serves only as the walk's queue.
              found = find( polyhedron );
              return found.has_value();
          } );
        return found;
    }

    // Compares as sets, so both directions are needed when vertices repeat: { 1, 2, 3 } against {
    // 1, 1, 2 } passes the first loop and fails the second on 3. { 1, 1, 2 } and { 1, 2, 2 } count
    // as equal. The cost is quadratic, which suits the few vertices of a facet.
    template< typename Container >
    bool same_vertex_set( const Container& lhs,
                          absl::Span< const quarn::index_t > rhs )
    {
        if ( lhs.size() != rhs.size() )
        {
            return false;
        }
        for ( const auto vertex : rhs )
        {
            if ( std::find( lhs.begin(), lhs.end(), vertex ) == lhs.end() )
            {
                return false;
            }
        }
        for ( const auto vertex : lhs )
        {
            if ( std::find( rhs.begin(), rhs.end(), vertex ) == rhs.end() )
            {
                return false;
            }
        }
        return true;
    }

    /// The enabled index; raises when it is not.
    template< typename Index >
    const Index& enabled_index( const std::unique_ptr< Index >& index,
                                std::string_view accessor,
                                std::string_view elements )
    {
        // The index is null until it is enabled and again once it is disabled. The reference
        // returned is tied to the index, so it ends when the index is disabled.
        if ( !index )
        {
            throw quarn::KernovaException( "[SolidMesh::",
                                           accessor,
                                           "] ",
                                           elements,
                                           " should be enabled before "
                                           "accessing them" );
        }
        return *index;
    }

    /// The facets with the three vertices (as a set) of the tetrahedra
    /// around the first (`link` is its link), in walk order, stopping once
    /// `nb_users` are listed.
    template< quarn::index_t dimension >
    absl::InlinedVector< quarn::PolyhedronFacet, 2 >
    tetrahedra_from_facet_vertices( const quarn::SolidMesh< dimension >& mesh,
                                    const TetrahedronRows& rows,
                                    const quarn::PolyhedronVertex& link,
                                    absl::Span< const quarn::index_t > vertices,
                                    std::size_t nb_users )
    {
        absl::InlinedVector< quarn::PolyhedronFacet, 2 > result;
        // With no user to find there is nothing to walk for; the test at the end of the callback
        // comes only after a tetrahedron has been read.
        if ( nb_users == 0 )
        {
            return result;
        }
        quarn::PolyhedraAroundVertex walked;
        walk_around_vertex(
          mesh,
          true,
          rows,
          link,
          walked,
          [&]( const quarn::PolyhedronVertex& polyhedron_vertex )
          {
              const auto t = polyhedron_vertex.polyhedron_id;
              const std::array< quarn::index_t, 4 > corners{
                  mesh.polyhedron_vertex( { t, 0 } ),
                  mesh.polyhedron_vertex( { t, 1 } ),
                  mesh.polyhedron_vertex( { t, 2 } ),
                  mesh.polyhedron_vertex( { t, 3 } )
              };
              // Every facet's vertices are corners: without the other two
              // vertices, no facet has the set.
              const auto is_corner = [&corners]( quarn::index_t vertex ) {
                  return std::find( corners.begin(), corners.end(), vertex ) !=
                         corners.end();
              };
              // vertices[0] needs no test: link belongs to that vertex, so the walk lists only
              // tetrahedra holding it. With corners { 4, 7, 9, 2 } and vertices { 7, 9, 3 }, the 3
              // is missing and the facets are skipped.
              if ( !is_corner( vertices[1] ) || !is_corner( vertices[2] ) )
              {
                  return false;
              }
              for ( quarn::local_index_t f = 0; f < 4; f++ )
              {
                  // Facet f is opposite corner f, so this one does not hold the walked vertex.
                  if ( f == polyhedron_vertex.vertex_id )
                  {
                      continue;
                  }
                  std::array< quarn::index_t, 3 > facet_vertices{};
                  for ( quarn::local_index_t v = 0; v < 3; v++ )
                  {
                      facet_vertices[v] =
                        corners[quarn::detail::tetrahedron_facet_vertex_id(
                          { { t, f }, v } )];
                  }
                  if ( same_vertex_set( facet_vertices, vertices ) )
                  {
                      result.push_back( { t, f } );
                  }
              }
              // Three distinct vertices match at most one facet of a tetrahedron with distinct
              // corners, so the size goes up by one at a time and can't step over nb_users. When
              // the caller has no count, nb_users is the largest std::size_t and the walk runs to
              // its end.
              return result.size() == nb_users;
          } );
        return result;
    }

    // How a walk around an edge ended: back at the first polyhedron, at a facet with no neighbour,
    // or where the adjacencies do not fit together (no matching facet in the neighbour, a
    // polyhedron met twice, or a neighbour without the edge).
    enum struct WALK_END
    {
        closed,
        border,
        broken
    };
} // namespace

namespace quarn
{
    template< index_t dimension >
    SolidMesh< dimension >::SolidMesh() = default;

    template< index_t dimension >
    SolidMesh< dimension >::~SolidMesh() = default;

    // The base takes only its own part of other, so the members moved after it are still whole.
    // edges_ and facets_ change owner as pointers: references to the indexes stay good, but the
    // indexes refer to other until rebind_indexes runs at the end.
    template< index_t dimension >
    SolidMesh< dimension >::SolidMesh( SolidMesh&& other ) noexcept
      : VertexSet( std::move( other ) )
      , points_( std::move( other.points_ ) )
      , polyhedron_around_vertex_(
          std::move( other.polyhedron_around_vertex_ ) )
      , polyhedron_attributes_( std::move( other.polyhedron_attributes_ ) )
      , edges_( std::move( other.edges_ ) )
      , facets_( std::move( other.facets_ ) )
    {
        // Moved-from members are put into a known empty state, so that other keeps no points,
        // links or polyhedron attributes.
        other.points_ = detail::VertexPoints< dimension >{};
        other.polyhedron_around_vertex_.clear();
        other.polyhedron_attributes_ = AttributeManager{};
        rebind_indexes();
    }

    template< index_t dimension >
    SolidMesh< dimension >& SolidMesh< dimension >::operator=(
      SolidMesh&& other ) noexcept
    {
        // Without this test, a mesh moved onto itself would be emptied by the resets below.
        if ( this == &other )
        {
            return *this;
        }
        VertexSet::operator=( std::move( other ) );
        points_ = std::move( other.points_ );
        polyhedron_around_vertex_ =
          std::move( other.polyhedron_around_vertex_ );
        polyhedron_attributes_ = std::move( other.polyhedron_attributes_ );
        edges_ = std::move( other.edges_ );
        facets_ = std::move( other.facets_ );
        other.points_ = detail::VertexPoints< dimension >{};
        other.polyhedron_around_vertex_.clear();
        other.polyhedron_attributes_ = AttributeManager{};
        rebind_indexes();
        return *this;
    }

    // Turns a position within a facet into the local index in the polyhedron. On a tetrahedral
    // mesh the fixed tetrahedron numbering answers directly; it must agree with
    // get_polyhedron_facet_vertex_id, since callers compare the result with local vertex indices
    // either way.
    template< index_t dimension >
    local_index_t SolidMesh< dimension >::facet_vertex_id_of(
      const PolyhedronFacetVertex& facet_vertex ) const
    {
        if ( tetrahedral_ )
        {
            return detail::tetrahedron_facet_vertex_id( facet_vertex );
        }
        return get_polyhedron_facet_vertex_id( facet_vertex );
    }

    // Must run whenever this object takes over indexes from another mesh: each index keeps hold of
    // the mesh it reads, and would go on using the old one. A disabled index is a null pointer and
    // is passed over.
    template< index_t dimension >
    void SolidMesh< dimension >::rebind_indexes()
    {
        if ( edges_ )
        {
            edges_->set_mesh( *this );
        }
        if ( facets_ )
        {
            facets_->set_mesh( *this );
        }
    }

    template< index_t dimension >
    std::unique_ptr< SolidMesh< dimension > > SolidMesh< dimension >::create(
      const MeshImpl& impl )
    {
        return detail::create_mesh_as< SolidMesh >( impl );
    }

    template< index_t dimension >
    std::unique_ptr< SolidMesh< dimension > > SolidMesh< dimension >::clone()
      const
    {
        return detail::clone_mesh< SolidMesh, SolidMeshBuilder< dimension > >(
          *this );
    }

    template< index_t dimension >
    PolyhedronVertices SolidMesh< dimension >::polyhedron_vertices(
      index_t polyhedron ) const
    {
        // The whole row is read at once, after the index checks; the other way asks for each
        // corner in turn. Both put local vertex v at position v.
        if ( tetrahedron_vertices_ != nullptr )
        {
            check_polyhedron( polyhedron );
            check_stored_corner( polyhedron, 0 );
            const auto& corners = ( *tetrahedron_vertices_ )[polyhedron];
            return { corners.begin(), corners.end() };
        }
        const auto nb_vertices = nb_polyhedron_vertices( polyhedron );
        PolyhedronVertices vertices( nb_vertices );
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            vertices[v] = vertex_of( { polyhedron, v } );
        }
        return vertices;
    }

    // Works in two steps: facet position to local index in the polyhedron, then local index to
    // mesh vertex.
    template< index_t dimension >
    index_t SolidMesh< dimension >::polyhedron_facet_vertex(
      const PolyhedronFacetVertex& facet_vertex ) const
    {
        return vertex_of(
          { facet_vertex.polyhedron_facet.polyhedron_id,
            facet_vertex_id_of( facet_vertex ) } );
    }

    template< index_t dimension >
    PolyhedronFacetVertices SolidMesh< dimension >::polyhedron_facet_vertices(
      const PolyhedronFacet& facet ) const
    {
        const auto nb_vertices = nb_polyhedron_facet_vertices( facet );
        PolyhedronFacetVertices vertices( nb_vertices );
        // The order of the facet is kept; polyhedron_facet_normal takes its direction from it.
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            vertices[v] = polyhedron_facet_vertex( { facet, v } );
        }
        return vertices;
    }

    template< index_t dimension >
    absl::InlinedVector< PolyhedronFacetVertices, 4 >
    SolidMesh< dimension >::polyhedron_facets_vertices(
      index_t polyhedron ) const
    {
        const auto nb_facets = nb_polyhedron_facets( polyhedron );
        absl::InlinedVector< PolyhedronFacetVertices, 4 > facets( nb_facets );
        for ( local_index_t f = 0; f < nb_facets; f++ )
        {
            facets[f] = polyhedron_facet_vertices( { polyhedron, f } );
        }
        return facets;
    }

    template< index_t dimension >
    std::array< index_t, 2 >
    SolidMesh< dimension >::polyhedron_facet_edge_vertices(
      const PolyhedronFacetEdge& facet_edge ) const
    {
        const auto& facet = facet_edge.polyhedron_facet;
        const auto nb_vertices = nb_polyhedron_facet_vertices( facet );
        // Edge e joins positions e and e + 1, the last one closing the loop: in a triangle, edge 2
        // joins 2 and 0.
        const auto next = static_cast< local_index_t >(
          ( facet_edge.edge_id + 1 ) % nb_vertices );
        return { polyhedron_facet_vertex( { facet, facet_edge.edge_id } ),
                 polyhedron_facet_vertex( { facet, next } ) };
    }

    template< index_t dimension >
    absl::InlinedVector< std::array< index_t, 2 >, 6 >
    SolidMesh< dimension >::polyhedron_edges_vertices(
      index_t polyhedron ) const
    {
        // Edges are gathered as pairs of local indices and turned into mesh vertices at the end.
        // An edge of a closed polyhedron comes up in two facets, often in opposite directions;
        // sorting the pair makes both alike. In a tetrahedron the four triangles give 12 pairs, of
        // which 6 stay.
        absl::InlinedVector< std::array< local_index_t, 2 >, 12 > local_edges;
        for ( local_index_t f = 0; f < nb_polyhedron_facets( polyhedron ); f++ )
        {
            const PolyhedronFacet facet{ polyhedron, f };
            const auto nb_vertices = nb_polyhedron_facet_vertices( facet );
            for ( local_index_t e = 0; e < nb_vertices; e++ )
            {
                const auto next =
                  static_cast< local_index_t >( ( e + 1 ) % nb_vertices );
                std::array< local_index_t, 2 > edge{
                    facet_vertex_id_of( { facet, e } ),
                    facet_vertex_id_of( { facet, next } )
                };
                if ( edge[1] < edge[0] )
                {
                    std::swap( edge[0], edge[1] );
                }
                if ( std::find( local_edges.begin(),
                                local_edges.end(),
                                edge ) == local_edges.end() )
                {
                    local_edges.push_back( edge );
                }
            }
        }
        absl::InlinedVector< std::array< index_t, 2 >, 6 > edges;
        edges.reserve( local_edges.size() );
        for ( const auto& edge : local_edges )
        {
            // The pair follows local order, not mesh order, so a caller looking for a given edge,
            // such as vertices_around_vertex, has to test both directions.
            edges.push_back(
              { vertex_of( { polyhedron, edge[0] } ),
                vertex_of( { polyhedron, edge[1] } ) } );
        }
        return edges;
    }

    template< index_t dimension >
    PolyhedronFacets SolidMesh< dimension >::polyhedron_vertex_facets(
      const PolyhedronVertex& polyhedron_vertex ) const
    {
        PolyhedronFacets facets;
        const auto polyhedron = polyhedron_vertex.polyhedron_id;
        for ( local_index_t f = 0; f < nb_polyhedron_facets( polyhedron ); f++ )
        {
            const PolyhedronFacet facet{ polyhedron, f };
            for ( local_index_t v = 0;
                  v < nb_polyhedron_facet_vertices( facet );
                  v++ )
            {
                if ( facet_vertex_id_of( { facet, v } ) ==
                     polyhedron_vertex.vertex_id )
                {
                    // The facet is added once, at its first match, and facets come out in local
                    // order.
                    facets.push_back( facet );
                    break;
                }
            }
        }
        return facets;
    }

    template< index_t dimension >
    std::optional< PolyhedronFacet >
    SolidMesh< dimension >::polyhedron_adjacent_facet(
      const PolyhedronFacet& facet ) const
    {
        // The adjacency names the neighbour polyhedron but not its facet, so the facet is found by
        // comparing vertices as sets: the neighbour may list them in another order. No value has
        // two causes, a border facet or a neighbour without a matching facet; walk_around_edge
        // tells them apart with polyhedron_adjacent.
        const auto adjacent = adjacent_of( facet );
        if ( adjacent == NO_ID )
        {
            return std::nullopt;
        }
        const auto vertices = polyhedron_facet_vertices( facet );
        for ( local_index_t f = 0; f < nb_polyhedron_facets( adjacent ); f++ )
        {
            const PolyhedronFacet candidate{ adjacent, f };
            if ( same_vertex_set( polyhedron_facet_vertices( candidate ),
                                  vertices ) )
            {
                return candidate;
            }
        }
        return std::nullopt;
    }

    template< index_t dimension >
    bool SolidMesh< dimension >::is_vertex_on_border( index_t vertex ) const
    {
        // The walk stops at the first polyhedron with a border facet
        // through the vertex (a tetrahedron's are the three facets not
        // opposite it).
        const auto tetrahedral = is_tetrahedral();
        // The callback gives true or nothing, never false: a false would count as a value, stop
        // the walk too early and be reported as a border by has_value(). A vertex with no
        // polyhedron is not on the border.
        return find_around_vertex< bool >(
                 *this,
                 tetrahedral,
                 tetrahedron_rows( tetrahedron_vertices_,
                                   tetrahedron_adjacents_ ),
                 vertex,
                 [this, tetrahedral](
                   const PolyhedronVertex& corner ) -> std::optional< bool >
                 {
                     if ( tetrahedral )
                     {
                         for ( local_index_t f = 0; f < 4; f++ )
                         {
                             if ( f != corner.vertex_id &&
                                  is_polyhedron_facet_on_border(
                                    { corner.polyhedron_id, f } ) )
                             {
                                 return true;
                             }
                         }
                         return std::nullopt;
                     }
                     for ( const auto& facet :
                           polyhedron_vertex_facets( corner ) )
                     {
                         if ( is_polyhedron_facet_on_border( facet ) )
                         {
                             return true;
                         }
                     }
                     return std::nullopt;
                 } )
          .has_value();
    }

    template< index_t dimension >
    std::optional< PolyhedronVertex >
    SolidMesh< dimension >::get_polyhedron_around_vertex( index_t vertex ) const
    {
        // There are two ways to have no link: the vertex is past the end of the table, or its
        // entry holds NO_ID.
        if ( vertex >= polyhedron_around_vertex_.size() )
        {
            return std::nullopt;
        }
        const auto& link = polyhedron_around_vertex_[vertex];
        if ( link.polyhedron_id == NO_ID )
        {
            return std::nullopt;
        }
        return link;
    }

    template< index_t dimension >
    PolyhedraAroundVertex SolidMesh< dimension >::polyhedra_around_vertex(
      index_t vertex ) const
    {
        const auto link = polyhedron_around_vertex( vertex );
        if ( !link )
        {
            return {};
        }
        return polyhedra_around_vertex( link.value() );
    }

    template< index_t dimension >
    PolyhedraAroundVertex SolidMesh< dimension >::polyhedra_around_vertex(
      const PolyhedronVertex& first_polyhedron ) const
    {
        PolyhedraAroundVertex result;
        // The callback never stops the walk, so the list is complete for the polyhedra the walk
        // can reach, with first_polyhedron at the front.
        walk_around_vertex( *this,
                            is_tetrahedral(),
                            tetrahedron_rows( tetrahedron_vertices_,
                                              tetrahedron_adjacents_ ),
                            first_polyhedron,
                            result,
                            []( const PolyhedronVertex& ) { return false; } );
        return result;
    }

    template< index_t dimension >
    std::optional< index_t > SolidMesh< dimension >::polyhedron_around_edge(
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        // Polyhedra holding the edge also hold its first vertex, so a walk around that vertex is
        // enough. The test asks for both vertices in one polyhedron; in a cell other than a
        // tetrahedron this is also true of two corners that no edge joins, so the pair given
        // should be an edge.
        return find_around_vertex< index_t >(
          *this,
          is_tetrahedral(),
          tetrahedron_rows( tetrahedron_vertices_, tetrahedron_adjacents_ ),
          edge_vertices[0],
          [this, &edge_vertices]( const PolyhedronVertex& polyhedron_vertex )
            -> std::optional< index_t >
          {
              if ( vertex_in_polyhedron( polyhedron_vertex.polyhedron_id,
                                         edge_vertices[1] ) )
              {
                  return polyhedron_vertex.polyhedron_id;
              }
              return std::nullopt;
          } );
    }

    namespace
    {
        /// Walks around an edge from a polyhedron: one way until closed or
        /// at the border, then, from the border, the other way.
        template< index_t dimension >
        std::pair< PolyhedraAroundEdge, bool > walk_around_edge(
          const SolidMesh< dimension >& mesh,
          const std::array< index_t, 2 >& edge_vertices,
          index_t first_polyhedron )
        {
            // Each polyhedron around the edge has two facets holding it: the walk comes in by one
            // and goes out by the other. Example with a chain 3, 1, 2 between two borders,
            // starting at 1: if exits[0] leads to 2, the first walk adds 2 and ends at the border,
            // then exits[1] leads to 3, giving { 1, 2, 3 }. Polyhedra next to each other in the
            // list are thus not always adjacent in the mesh.
            const auto exits =
              mesh.edge_incident_facets( first_polyhedron, edge_vertices );
            std::pair< PolyhedraAroundEdge, bool > result{ { first_polyhedron },
                                                           false };
            auto& polyhedra = result.first;
            const auto walk = [&]( PolyhedronFacet exit )
            {
                while ( true )
                {
                    const auto entry = mesh.polyhedron_adjacent_facet( exit );
                    if ( !entry )
                    {
                        // A neighbour without a matching facet is a break; no neighbour at all is
                        // the border.
                        return mesh.polyhedron_adjacent( exit )
                                 ? WALK_END::broken
                                 : WALK_END::border;
                    }
                    const auto next = entry->polyhedron_id;
                    if ( next == first_polyhedron )
                    {
                        return WALK_END::closed;
                    }
                    // Only a return to the first polyhedron closes the loop. Going on from another
                    // one already listed, the walk could circle without end.
                    if ( std::find( polyhedra.begin(),
                                    polyhedra.end(),
                                    next ) != polyhedra.end() )
                    {
                        return WALK_END::broken;
                    }
                    const auto local =
                      mesh.edge_vertices_in_polyhedron( next, edge_vertices );
                    if ( !local )
                    {
                        return WALK_END::broken;
                    }
                    polyhedra.push_back( next );
                    const auto incident =
                      mesh.edge_incident_facets( next, edge_vertices );
                    // Both facets belong to next, so comparing the local index is enough to pick
                    // the one the walk did not come in by.
                    exit = incident[0].facet_id == entry->facet_id
                             ? incident[1]
                             : incident[0];
                }
            };
            const auto end = walk( exits[0] );
            if ( end == WALK_END::closed )
            {
                result.second = true;
            }
            else if ( end == WALK_END::border )
            {
                // After a closed loop the other way would list the same polyhedra again, and after
                // a break the list is left as it stands. How this second walk ends is not used:
                // the flag stays false.
                walk( exits[1] );
            }
            return result;
        }
    } // namespace

    template< index_t dimension >
    PolyhedraAroundEdge SolidMesh< dimension >::polyhedra_around_edge(
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        const auto first = polyhedron_around_edge( edge_vertices );
        if ( !first )
        {
            return {};
        }
        return polyhedra_around_edge( edge_vertices, first.value() );
    }

    template< index_t dimension >
    PolyhedraAroundEdge SolidMesh< dimension >::polyhedra_around_edge(
      const std::array< index_t, 2 >& edge_vertices,
      index_t first_polyhedron ) const
    {
        return walk_around_edge( *this, edge_vertices, first_polyhedron ).first;
    }

    template< index_t dimension >
    PolyhedraAroundEdge SolidMesh< dimension >::polyhedra_around_edge(
      const PolyhedronFacetEdge& facet_edge ) const
    {
        return polyhedra_around_edge(
          polyhedron_facet_edge_vertices( facet_edge ),
          facet_edge.polyhedron_facet.polyhedron_id );
    }

    template< index_t dimension >
    bool SolidMesh< dimension >::is_edge_on_border(
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        const auto first = polyhedron_around_edge( edge_vertices );
        // An edge found in no polyhedron counts as not on the border.
        if ( !first )
        {
            return false;
        }
        return is_edge_on_border( edge_vertices, first.value() );
    }

    template< index_t dimension >
    bool SolidMesh< dimension >::is_edge_on_border(
      const std::array< index_t, 2 >& edge_vertices,
      index_t first_polyhedron ) const
    {
        const auto around =
          polyhedra_around_edge( edge_vertices, first_polyhedron );
        // The facets of a tetrahedron holding two distinct local vertices
        // are the two opposite the others.
        if ( is_tetrahedral() && edge_vertices[0] != edge_vertices[1] )
        {
            for ( const auto polyhedron : around )
            {
                std::array< local_index_t, 2 > local{ NO_LID, NO_LID };
                for ( local_index_t v = 0; v < 4; v++ )
                {
                    const auto vertex = vertex_of( { polyhedron, v } );
                    for ( const auto i : { 0, 1 } )
                    {
                        if ( vertex == edge_vertices[i] && local[i] == NO_LID )
                        {
                            local[i] = v;
                        }
                    }
                }
                if ( local[0] == NO_LID || local[1] == NO_LID )
                {
                    // Raises as for any polyhedron without the edge.
                    (void) edge_incident_facets( polyhedron, edge_vertices );
                }
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    // With the edge at local indices 0 and 2, facets 1 and 3 are tested: each is
                    // opposite a corner off the edge, so it holds the edge.
                    if ( f != local[0] && f != local[1] &&
                         is_polyhedron_facet_on_border( { polyhedron, f } ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }
        for ( const auto polyhedron : around )
        {
            for ( const auto& facet :
                  edge_incident_facets( polyhedron, edge_vertices ) )
            {
                if ( is_polyhedron_facet_on_border( facet ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    template< index_t dimension >
    VerticesAroundVertex SolidMesh< dimension >::vertices_around_vertex(
      index_t vertex ) const
    {
        VerticesAroundVertex result;
        for ( const auto& polyhedron_vertex :
              polyhedra_around_vertex( vertex ) )
        {
            const auto polyhedron = polyhedron_vertex.polyhedron_id;
            const auto edges = polyhedron_edges_vertices( polyhedron );
            for ( const auto other : polyhedron_vertices( polyhedron ) )
            {
                // A vertex already listed is skipped before the edge test. One that shares this
                // polyhedron but no edge with the vertex is not marked in any way, as another
                // polyhedron can still join the two by an edge.
                if ( other == vertex ||
                     std::find( result.begin(), result.end(), other ) !=
                       result.end() )
                {
                    continue;
                }
                const auto connected =
                  std::any_of( edges.begin(),
                               edges.end(),
                               [vertex, other]( const auto& e )
                               {
                                   return ( e[0] == vertex && e[1] == other ) ||
                                          ( e[0] == other && e[1] == vertex );
                               } );
                if ( connected )
                {
                    result.push_back( other );
                }
            }
        }
        return result;
    }

    template< index_t dimension >
    std::optional< local_index_t > SolidMesh< dimension >::vertex_in_polyhedron(
      index_t polyhedron,
      index_t vertex ) const
    {
        if ( tetrahedron_vertices_ != nullptr )
        {
            // The row read once rather than through vertex_of per corner.
            check_polyhedron( polyhedron );
            check_stored_corner( polyhedron, 0 );
            const auto& corners = ( *tetrahedron_vertices_ )[polyhedron];
            for ( local_index_t v = 0; v < 4; v++ )
            {
                if ( corners[v] == vertex )
                {
                    return v;
                }
            }
            return std::nullopt;
        }
        const auto nb_vertices = nb_polyhedron_vertices( polyhedron );
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            if ( vertex_of( { polyhedron, v } ) == vertex )
            {
                return v;
            }
        }
        return std::nullopt;
    }

    template< index_t dimension >
    std::optional< std::array< local_index_t, 2 > >
    SolidMesh< dimension >::edge_vertices_in_polyhedron(
      index_t polyhedron,
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        std::array< local_index_t, 2 > result{ NO_LID, NO_LID };
        const auto nb_vertices = nb_polyhedron_vertices( polyhedron );
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            const auto vertex = vertex_of( { polyhedron, v } );
            for ( const auto i : { 0, 1 } )
            {
                // The result follows the order of edge_vertices, not the local one: with corners {
                // 8, 3, 5, 6 } and edge { 5, 8 } it is { 2, 0 }. The NO_LID test keeps the first
                // match. If the two vertices given are equal, both places get the same index.
                if ( vertex == edge_vertices[i] && result[i] == NO_LID )
                {
                    result[i] = v;
                }
            }
        }
        if ( result[0] == NO_LID || result[1] == NO_LID )
        {
            return std::nullopt;
        }
        return result;
    }

    template< index_t dimension >
    std::array< PolyhedronFacet, 2 >
    SolidMesh< dimension >::edge_incident_facets(
      index_t polyhedron,
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        const auto local =
          edge_vertices_in_polyhedron( polyhedron, edge_vertices );
        if ( !local )
        {
            throw KernovaException( "[SolidMesh::edge_incident_facets] Edge ",
                                    edge_vertices[0],
                                    " ",
                                    edge_vertices[1],
                                    " is not in polyhedron ",
                                    polyhedron );
        }
        std::array< PolyhedronFacet, 2 > result;
        index_t nb_found{ 0 };
        const auto nb_facets = nb_polyhedron_facets( polyhedron );
        // The scan stops at the second facet found, and the two come out in increasing local
        // order.
        for ( local_index_t f = 0; f < nb_facets && nb_found < 2; f++ )
        {
            const PolyhedronFacet facet{ polyhedron, f };
            bool has_first{ false };
            bool has_second{ false };
            const auto nb_vertices = nb_polyhedron_facet_vertices( facet );
            for ( local_index_t v = 0; v < nb_vertices; v++ )
            {
                const auto id = facet_vertex_id_of( { facet, v } );
                has_first = has_first || id == local->at( 0 );
                has_second = has_second || id == local->at( 1 );
            }
            if ( has_first && has_second )
            {
                result[nb_found++] = facet;
            }
        }
        // walk_around_edge goes in by one facet and out by the other, so a single facet is of no
        // use to it. In a hexahedron, the two ends of a facet's diagonal lie together in that
        // facet only, and such a pair raises here.
        if ( nb_found != 2 )
        {
            throw KernovaException(
              "[SolidMesh::edge_incident_facets] Edge ",
              edge_vertices[0],
              " ",
              edge_vertices[1],
              " is not shared by two facets of polyhedron ",
              polyhedron );
        }
        return result;
    }

    namespace
    {
        template< index_t dimension >
        std::array< local_index_t, 2 > tetrahedron_edge_locals(
          const SolidMesh< dimension >& mesh,
          index_t polyhedron,
          const std::array< index_t, 2 >& edge_vertices,
          std::string_view function )
        {
            // Tested first, since the callers rely on the numbering of a tetrahedron: four
            // corners, with facet f opposite corner f. The function argument is the public method
            // named in the message.
            if ( mesh.nb_polyhedron_vertices( polyhedron ) != 4 )
            {
                throw KernovaException( "[SolidMesh::",
                                        function,
                                        "] Polyhedron ",
                                        polyhedron,
                                        " is not a tetrahedron" );
            }
            const auto local =
              mesh.edge_vertices_in_polyhedron( polyhedron, edge_vertices );
            if ( !local )
            {
                throw KernovaException( "[SolidMesh::",
                                        function,
                                        "] Edge ",
                                        edge_vertices[0],
                                        " ",
                                        edge_vertices[1],
                                        " is not in polyhedron ",
                                        polyhedron );
            }
            return local.value();
        }

        /// The two local indices of a tetrahedron off the given two, in
        /// increasing order.
        std::array< local_index_t, 2 > other_tetrahedron_locals(
          const std::array< local_index_t, 2 >& edge )
        {
            // The two indices given must differ, so that two are left for the two places: { 3, 1 }
            // gives { 0, 2 }.
            std::array< local_index_t, 2 > result{};
            local_index_t nb_found{ 0 };
            for ( local_index_t v = 0; v < 4; v++ )
            {
                if ( v != edge[0] && v != edge[1] )
                {
                    result[nb_found++] = v;
                }
            }
            return result;
        }
    } // namespace

    template< index_t dimension >
    std::array< PolyhedronFacet, 2 >
    SolidMesh< dimension >::opposite_edge_incident_facets(
      index_t polyhedron,
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        const auto local = tetrahedron_edge_locals(
          *this, polyhedron, edge_vertices, "opposite_edge_incident_facets" );
        // The facets holding the opposite edge are those opposite the given edge's own corners, so
        // the local vertex indices serve as facet indices. For an edge at local indices 3 and 1,
        // the opposite edge joins 0 and 2, and facets 1 (corners 0, 2, 3) and 3 (corners 0, 1, 2)
        // both hold it.
        return { PolyhedronFacet{ polyhedron, std::min( local[0], local[1] ) },
                 PolyhedronFacet{ polyhedron,
                                  std::max( local[0], local[1] ) } };
    }

    template< index_t dimension >
    std::array< index_t, 2 > SolidMesh< dimension >::opposite_edge_vertices(
      index_t polyhedron,
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        const auto local = tetrahedron_edge_locals(
          *this, polyhedron, edge_vertices, "opposite_edge_vertices" );
        const auto others = other_tetrahedron_locals( local );
        return { vertex_of( { polyhedron, others[0] } ),
                 vertex_of( { polyhedron, others[1] } ) };
    }

    template< index_t dimension >
    std::optional< PolyhedronFacet >
    SolidMesh< dimension >::polyhedron_facet_from_vertices(
      absl::Span< const index_t > vertices ) const
    {
        // vertices[0] is read below, so an empty list has to leave here.
        if ( vertices.empty() )
        {
            return std::nullopt;
        }
        return find_around_vertex< PolyhedronFacet >(
          *this,
          is_tetrahedral(),
          tetrahedron_rows( tetrahedron_vertices_, tetrahedron_adjacents_ ),
          vertices[0],
          [this, &vertices]( const PolyhedronVertex& polyhedron_vertex )
            -> std::optional< PolyhedronFacet >
          {
              // A facet with all the vertices holds vertices[0], so only facets through the walked
              // vertex are compared. An interior facet has a polyhedron on each side; the one met
              // first in the walk is returned.
              for ( const auto& facet :
                    polyhedron_vertex_facets( polyhedron_vertex ) )
              {
                  if ( same_vertex_set( polyhedron_facet_vertices( facet ),
                                        vertices ) )
                  {
                      return facet;
                  }
              }
              return std::nullopt;
          } );
    }

    template< index_t dimension >
    absl::InlinedVector< PolyhedronFacet, 2 >
    SolidMesh< dimension >::polyhedra_from_facet_vertices(
      absl::Span< const index_t > vertices ) const
    {
        absl::InlinedVector< PolyhedronFacet, 2 > result;
        if ( vertices.empty() )
        {
            return result;
        }
        if ( tetrahedral_ && vertices.size() == 3 )
        {
            const auto link = polyhedron_around_vertex( vertices[0] );
            if ( !link )
            {
                return result;
            }
            // Once as many facets as the facet index counts users of three
            // distinct vertices are listed, the rest of the walk lists none.
            auto nb_users = std::numeric_limits< std::size_t >::max();
            // Relies on the use counters being in step with the mesh. An interior triangle counts
            // 2, so the walk ends at the second match; a border one counts 1. A triangle the index
            // does not have gives 0, and no walk is made. Without the index, or with repeated
            // vertices, the walk runs to its end.
            if ( facets_ && vertices[0] != vertices[1] &&
                 vertices[0] != vertices[2] && vertices[1] != vertices[2] )
            {
                const auto facet = facets_->facet_from_vertices( vertices );
                nb_users = facet ? facets_->nb_facet_uses( *facet ) : 0;
            }
            return tetrahedra_from_facet_vertices(
              *this,
              tetrahedron_rows( tetrahedron_vertices_, tetrahedron_adjacents_ ),
              link.value(), vertices, nb_users );
        }
        for ( const auto& polyhedron_vertex :
              polyhedra_around_vertex( vertices[0] ) )
        {
            for ( const auto& facet :
                  polyhedron_vertex_facets( polyhedron_vertex ) )
            {
                if ( same_vertex_set( polyhedron_facet_vertices( facet ),
                                      vertices ) )
                {
                    result.push_back( facet );
                }
            }
        }
        return result;
    }

    template< index_t dimension >
    std::optional< PolyhedronFacetEdge >
    SolidMesh< dimension >::polyhedron_facet_edge_from_vertices(
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        return find_around_vertex< PolyhedronFacetEdge >(
          *this,
          is_tetrahedral(),
          tetrahedron_rows( tetrahedron_vertices_, tetrahedron_adjacents_ ),
          edge_vertices[0],
          [this, &edge_vertices]( const PolyhedronVertex& polyhedron_vertex )
            -> std::optional< PolyhedronFacetEdge >
          {
              const auto t = polyhedron_vertex.polyhedron_id;
              // A tetrahedron without the second vertex holds no such edge.
              if ( tetrahedral_ && vertex_of( { t, 0 } ) != edge_vertices[1] &&
                   vertex_of( { t, 1 } ) != edge_vertices[1] &&
                   vertex_of( { t, 2 } ) != edge_vertices[1] &&
                   vertex_of( { t, 3 } ) != edge_vertices[1] )
              {
                  return std::nullopt;
              }
              // This can still give nothing for a polyhedron holding both vertices, when none of
              // its facets runs in the wanted direction; the search then goes on to the next
              // polyhedron.
              return polyhedron_facet_edge_from_vertices( edge_vertices, t );
          } );
    }

    template< index_t dimension >
    std::optional< PolyhedronFacetEdge >
    SolidMesh< dimension >::polyhedron_facet_edge_from_vertices(
      const std::array< index_t, 2 >& edge_vertices,
      index_t polyhedron ) const
    {
        const auto local =
          edge_vertices_in_polyhedron( polyhedron, edge_vertices );
        if ( !local )
        {
            return std::nullopt;
        }
        const auto nb_facets = nb_polyhedron_facets( polyhedron );
        for ( local_index_t f = 0; f < nb_facets; f++ )
        {
            const PolyhedronFacet facet{ polyhedron, f };
            const auto nb_vertices = nb_polyhedron_facet_vertices( facet );
            for ( local_index_t e = 0; e < nb_vertices; e++ )
            {
                const auto next =
                  static_cast< local_index_t >( ( e + 1 ) % nb_vertices );
                // The direction counts: position e has to be the first vertex and the next
                // position the second. A facet that goes from 8 to 5 does not answer for { 5, 8 },
                // but the other facet on that edge does if it runs the opposite way.
                if ( facet_vertex_id_of( { facet, e } ) ==
                       local->at( 0 ) &&
                     facet_vertex_id_of( { facet, next } ) ==
                       local->at( 1 ) )
                {
                    return PolyhedronFacetEdge{ facet, e };
                }
            }
        }
        return std::nullopt;
    }

    template< index_t dimension >
    double SolidMesh< dimension >::edge_length(
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        // Only the two points are read; nothing checks that an edge joins them.
        return Vector< dimension >{ point( edge_vertices[0] ),
                                    point( edge_vertices[1] ) }
          .length();
    }

    template< index_t dimension >
    Point< dimension > SolidMesh< dimension >::edge_barycenter(
      const std::array< index_t, 2 >& edge_vertices ) const
    {
        return ( point( edge_vertices[0] ) + point( edge_vertices[1] ) ) / 2.;
    }

    template< index_t dimension >
    Point< dimension > SolidMesh< dimension >::polyhedron_barycenter(
      index_t polyhedron ) const
    {
        // Mean of the corners, not of the volume; the sum needs a default-constructed Point to be
        // the origin.
        Point< dimension > barycenter;
        const auto nb_vertices = nb_polyhedron_vertices( polyhedron );
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            barycenter += point( vertex_of( { polyhedron, v } ) );
        }
        return barycenter / static_cast< double >( nb_vertices );
    }

    template< index_t dimension >
    Point< dimension > SolidMesh< dimension >::polyhedron_facet_barycenter(
      const PolyhedronFacet& facet ) const
    {
        Point< dimension > barycenter;
        const auto vertices = polyhedron_facet_vertices( facet );
        for ( const auto vertex : vertices )
        {
            barycenter += point( vertex );
        }
        return barycenter / static_cast< double >( vertices.size() );
    }

    template< index_t dimension >
    std::optional< Vector< dimension > >
    SolidMesh< dimension >::polyhedron_facet_normal(
      const PolyhedronFacet& facet ) const
    {
        const auto vertices = polyhedron_facet_vertices( facet );
        if ( vertices.size() == 3 )
        {
            return Triangle< dimension >{ point( vertices[0] ),
                                          point( vertices[1] ),
                                          point( vertices[2] ) }
              .normal();
        }
        // Sums the cross products of consecutive position vectors, which for a closed flat polygon
        // gives twice its area along the normal, wherever the origin is. For the unit square
        // (0,0,0), (1,0,0), (1,1,0), (0,1,0) the products are 0, (0,0,1), (0,0,1) and 0, so the
        // sum is (0,0,2) and the result (0,0,1). Reversing the vertices reverses the normal.
        Vector< dimension > normal;
        for ( std::size_t v = 0; v < vertices.size(); v++ )
        {
            const auto& current = point( vertices[v] );
            const auto& next = point( vertices[( v + 1 ) % vertices.size()] );
            normal += Vector< dimension >{ current }.cross(
              Vector< dimension >{ next } );
        }
        // A facet with next to no area has no direction to give; normalizing would divide by about
        // zero.
        if ( normal.length() <= DIVISION_EPSILON )
        {
            return std::nullopt;
        }
        return normal.normalize();
    }

    template< index_t dimension >
    BoundingBox< dimension > SolidMesh< dimension >::bounding_box() const
    {
        return points_.bounding_box();
    }

    template< index_t dimension >
    template< typename Index >
    void SolidMesh< dimension >::enable_index(
      std::unique_ptr< Index >& index ) const
    {
        // An index already enabled is kept as it is; building it anew would drop what was stored
        // with it.
        if ( index )
        {
            return;
        }
        // new is called directly because the constructor of SolidFacets is private and open to the
        // mesh as a friend, which std::make_unique is not. The index is filled before it is
        // stored, so if filling throws, the member stays null and the mesh does not appear
        // enabled.
        std::unique_ptr< Index > created{ new Index{ *this } };
        created->index_polyhedra();
        index = std::move( created );
    }

    template< index_t dimension >
    void SolidMesh< dimension >::enable_edges() const
    {
        enable_index( edges_ );
    }

    template< index_t dimension >
    void SolidMesh< dimension >::disable_edges() const
    {
        // References obtained from edges() end here; a later enable_edges() builds a new index
        // from the polyhedra.
        edges_.reset();
    }

    template< index_t dimension >
    const SolidEdges< dimension >& SolidMesh< dimension >::edges() const
    {
        return enabled_index( edges_, "edges", "Edges" );
    }

    template< index_t dimension >
    void SolidMesh< dimension >::enable_facets() const
    {
        enable_index( facets_ );
    }

    template< index_t dimension >
    void SolidMesh< dimension >::disable_facets() const
    {
        // Facets kept without users go too: enabling again indexes just the facets of the
        // polyhedra then present. polyhedra_from_facet_vertices still works without the index,
        // with full walks.
        facets_.reset();
    }

    template< index_t dimension >
    const SolidFacets< dimension >& SolidMesh< dimension >::facets() const
    {
        return enabled_index( facets_, "facets", "Facets" );
    }

    // Other files link to this instantiation, since the members are defined here; dimension 3 is
    // the one provided.
    template class SolidMesh< 3 >;
} // namespace quarn
