/*
 * Answers topological and geometric questions about a mesh of tetrahedra from two reads of the
 * base mesh: the corners of a cell and the cell across a facet. Edge, facet and triangle queries
 * pick among the four corners through the local tables, where facet f is opposite vertex f. The
 * same rule lets the neighbour look-up and the walk around an edge name a facet by the one corner
 * it lacks. The walks list what they meet in order, so their results depend on the starting
 * tetrahedron and on adjacencies set beforehand.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/detail/mesh_names.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/tetrahedral_solid.h>

namespace quarn
{
    namespace
    {
        // How one direction of the walk around an edge stopped: closed when it is back at the
        // first tetrahedron, border when the facet to cross has no neighbour, broken when the
        // neighbour was already listed or lacks a vertex it should share.
        enum struct WALK_END
        {
            closed,
            border,
            broken
        };

        template< typename Container >
        bool contains( const Container& container, index_t value )
        {
            return std::find( container.begin(), container.end(), value ) !=
                   container.end();
        }

        // Position of a mesh vertex among the four corners, which is also the number of the facet
        // opposite it. In { 1, 2, 3, 4 }, vertex 4 gives 3 and vertex 0 gives nothing; a repeated
        // vertex gives its first place.
        std::optional< local_index_t > local_index(
          const std::array< index_t, 4 >& vertices,
          index_t vertex )
        {
            for ( local_index_t v = 0; v < 4; v++ )
            {
                if ( vertices[v] == vertex )
                {
                    return v;
                }
            }
            return std::nullopt;
        }
    } // namespace

    template< index_t dimension >
    TetrahedralSolid< dimension >::TetrahedralSolid()
    {
        this->mark_tetrahedral();
    }

    template< index_t dimension >
    TetrahedralSolid< dimension >::TetrahedralSolid(
      TetrahedralSolid&& other ) noexcept
      : SolidMesh< dimension >( std::move( other ) )
    {
        this->mark_tetrahedral();
    }

    template< index_t dimension >
    TetrahedralSolid< dimension >& TetrahedralSolid< dimension >::operator=(
      TetrahedralSolid&& other ) noexcept
    {
        SolidMesh< dimension >::operator=( std::move( other ) );
        return *this;
    }

    template< index_t dimension >
    TetrahedralSolid< dimension >::~TetrahedralSolid() = default;

    template< index_t dimension >
    MeshType TetrahedralSolid< dimension >::type_name_static()
    {
        return detail::dimensioned_mesh_type( "TetrahedralSolid", dimension );
    }

    template< index_t dimension >
    std::unique_ptr< TetrahedralSolid< dimension > >
    TetrahedralSolid< dimension >::create()
    {
        return detail::create_default_mesh_as< TetrahedralSolid >();
    }

    template< index_t dimension >
    std::unique_ptr< TetrahedralSolid< dimension > >
    TetrahedralSolid< dimension >::create( const MeshImpl& impl )
    {
        return detail::create_mesh_as< TetrahedralSolid >( impl );
    }

    template< index_t dimension >
    std::unique_ptr< TetrahedralSolid< dimension > >
    TetrahedralSolid< dimension >::clone() const
    {
        return detail::clone_mesh< TetrahedralSolid,
                                   TetrahedralSolidBuilder< dimension > >(
          *this );
    }

    template< index_t dimension >
    std::array< index_t, 4 >
    TetrahedralSolid< dimension >::tetrahedron_vertices(
      index_t tetrahedron ) const
    {
        return { this->polyhedron_vertex( { tetrahedron, 0 } ),
                 this->polyhedron_vertex( { tetrahedron, 1 } ),
                 this->polyhedron_vertex( { tetrahedron, 2 } ),
                 this->polyhedron_vertex( { tetrahedron, 3 } ) };
    }

    template< index_t dimension >
    Tetrahedron TetrahedralSolid< dimension >::tetrahedron(
      index_t tetrahedron ) const
    {
        const auto vertices = tetrahedron_vertices( tetrahedron );
        return { this->point( vertices[0] ),
                 this->point( vertices[1] ),
                 this->point( vertices[2] ),
                 this->point( vertices[3] ) };
    }

    template< index_t dimension >
    Triangle< dimension > TetrahedralSolid< dimension >::triangle(
      const PolyhedronFacet& facet ) const
    {
        // facet_id indexes the table with no check, so it must be 0 to 3. Facet 1 picks local
        // vertices 0, 2 and 3, in that order.
        const auto& locals = detail::TETRAHEDRON_FACET_VERTICES[facet.facet_id];
        const auto tetrahedron = facet.polyhedron_id;
        return { this->point(
                   this->polyhedron_vertex( { tetrahedron, locals[0] } ) ),
                 this->point(
                   this->polyhedron_vertex( { tetrahedron, locals[1] } ) ),
                 this->point(
                   this->polyhedron_vertex( { tetrahedron, locals[2] } ) ) };
    }

    template< index_t dimension >
    absl::InlinedVector< std::array< index_t, 2 >, 6 >
    TetrahedralSolid< dimension >::polyhedron_edges_vertices(
      index_t polyhedron ) const
    {
        const auto vertices = tetrahedron_vertices( polyhedron );
        absl::InlinedVector< std::array< index_t, 2 >, 6 > edges( 6 );
        for ( local_index_t e = 0; e < 6; e++ )
        {
            // For corners { 1, 2, 3, 4 }, edge 4 has local vertices 1 and 3 and becomes { 2, 4 }.
            const auto& locals = detail::TETRAHEDRON_EDGE_VERTICES[e];
            edges[e] = { vertices[locals[0]], vertices[locals[1]] };
        }
        return edges;
    }

    template< index_t dimension >
    absl::InlinedVector< PolyhedronFacetVertices, 4 >
    TetrahedralSolid< dimension >::polyhedron_facets_vertices(
      index_t polyhedron ) const
    {
        const auto vertices = tetrahedron_vertices( polyhedron );
        absl::InlinedVector< PolyhedronFacetVertices, 4 > facets( 4 );
        for ( local_index_t f = 0; f < 4; f++ )
        {
            const auto& locals = detail::TETRAHEDRON_FACET_VERTICES[f];
            facets[f] = { vertices[locals[0]],
                          vertices[locals[1]],
                          vertices[locals[2]] };
        }
        return facets;
    }

    template< index_t dimension >
    PolyhedronFacets TetrahedralSolid< dimension >::polyhedron_vertex_facets(
      const PolyhedronVertex& polyhedron_vertex ) const
    {
        PolyhedronFacets facets;
        for ( local_index_t f = 0; f < 4; f++ )
        {
            // A vertex touches the three facets other than the one opposite it, which bears its
            // own number: vertex 2 gives facets 0, 1 and 3.
            if ( f != polyhedron_vertex.vertex_id )
            {
                facets.push_back( { polyhedron_vertex.polyhedron_id, f } );
            }
        }
        return facets;
    }

    // Finds the neighbour's facet by its vertices, not by an adjacency that points back, so a link
    // set in one direction is enough. The facet wanted is opposite the neighbour's one corner that
    // is off the shared facet. With { 0, 1, 2, 3 } and its facet 0 next to { 1, 2, 3, 4 }, only
    // vertex 4 is off the facet, at local vertex 3, so the answer is facet 3.
    template< index_t dimension >
    std::optional< PolyhedronFacet >
    TetrahedralSolid< dimension >::polyhedron_adjacent_facet(
      const PolyhedronFacet& facet ) const
    {
        const auto adjacent = this->polyhedron_adjacent( facet );
        if ( !adjacent )
        {
            return std::nullopt;
        }
        const auto vertices = tetrahedron_vertices( facet.polyhedron_id );
        const auto adjacent_vertices = tetrahedron_vertices( adjacent.value() );
        std::optional< PolyhedronFacet > result;
        for ( local_index_t v = 0; v < 4; v++ )
        {
            const auto vertex = adjacent_vertices[v];
            bool on_facet{ false };
            for ( local_index_t w = 0; w < 4; w++ )
            {
                on_facet =
                  on_facet || ( w != facet.facet_id && vertices[w] == vertex );
            }
            if ( !on_facet )
            {
                // A second corner off the facet means that the two tetrahedra do not share three
                // vertices, so no facet of the neighbour matches.
                if ( result )
                {
                    return std::nullopt;
                }
                result = PolyhedronFacet{ adjacent.value(), v };
            }
        }
        return result;
    }

    template< index_t dimension >
    VerticesAroundVertex TetrahedralSolid< dimension >::vertices_around_vertex(
      index_t vertex ) const
    {
        // A short list is scanned; a long one is also kept in a set.
        constexpr std::size_t MAX_SCANNED{ 32 };
        VerticesAroundVertex result;
        // Empty while the result is short enough to scan; once filled it holds the same vertices
        // as the result. The order comes from the result alone.
        absl::flat_hash_set< index_t > listed;
        const auto is_new = [&result, &listed]( index_t other )
        {
            if ( !listed.empty() )
            {
                return listed.insert( other ).second;
            }
            if ( contains( result, other ) )
            {
                return false;
            }
            // Reached with 32 vertices listed and a 33rd to add. The new one enters the set at
            // once because later calls no longer look in the result.
            if ( result.size() == MAX_SCANNED )
            {
                listed.insert( result.begin(), result.end() );
                listed.insert( other );
            }
            return true;
        };
        for ( const auto& polyhedron_vertex :
              this->polyhedra_around_vertex( vertex ) )
        {
            for ( const auto other :
                  tetrahedron_vertices( polyhedron_vertex.polyhedron_id ) )
            {
                if ( other != vertex && is_new( other ) )
                {
                    result.push_back( other );
                }
            }
        }
        return result;
    }

    // Turns around the edge from first_polyhedron by crossing facets that hold the edge. A full
    // turn lists the ring; if a border stops it, a second walk leaves the start by its other
    // facet. Neighbours in the list then need not share a facet: a row 0, 1, 2 started from 1 may
    // give 1, 2, 0.
    template< index_t dimension >
    PolyhedraAroundEdge TetrahedralSolid< dimension >::polyhedra_around_edge(
      const std::array< index_t, 2 >& edge_vertices,
      index_t first_polyhedron ) const
    {
        const auto vertices = tetrahedron_vertices( first_polyhedron );
        const auto first_local = local_index( vertices, edge_vertices[0] );
        const auto second_local = local_index( vertices, edge_vertices[1] );
        // Equal ends must be refused before going on: three corners would then pass the test in
        // the loop below and overrun the two places of others.
        if ( !first_local || !second_local ||
             edge_vertices[0] == edge_vertices[1] )
        {
            throw KernovaException(
              "[TetrahedralSolid::polyhedra_around_edge] Edge ",
              edge_vertices[0],
              " ",
              edge_vertices[1],
              " is not in tetrahedron ",
              first_polyhedron );
        }
        std::array< local_index_t, 2 > others{};
        local_index_t nb_others{ 0 };
        for ( local_index_t v = 0; v < 4; v++ )
        {
            if ( v != first_local.value() && v != second_local.value() )
            {
                others[nb_others++] = v;
            }
        }
        PolyhedraAroundEdge result{ first_polyhedron };
        // Crossing a facet that holds the edge and the pivot vertex; in the
        // next tetrahedron the way on is the facet opposite the pivot.
        const auto walk = [&]( local_index_t exit, index_t pivot )
        {
            // Around edge 0 1, from { 0, 1, 2, 3 } to { 0, 1, 3, 4 }: the first step exits by
            // facet 2 with pivot 3. In the next tetrahedron 3 is local vertex 2, so the walk
            // leaves by facet 2 again, and 4 becomes the pivot.
            auto current = first_polyhedron;
            while ( true )
            {
                const auto next =
                  this->polyhedron_adjacent( { current, exit } );
                if ( !next )
                {
                    return WALK_END::border;
                }
                // Tested before the duplicate check, which would also match, as the start is in
                // the result, and would report a full turn as broken.
                if ( next.value() == first_polyhedron )
                {
                    return WALK_END::closed;
                }
                // Stops a walk caught in a loop that does not pass through the start; without it
                // such a walk would never end.
                if ( contains( result, next.value() ) )
                {
                    return WALK_END::broken;
                }
                const auto next_vertices = tetrahedron_vertices( next.value() );
                const auto pivot_local = local_index( next_vertices, pivot );
                // The facet just crossed holds the edge and the pivot, so the neighbour must have
                // these three vertices; otherwise the way on cannot be told.
                if ( !pivot_local ||
                     !contains( next_vertices, edge_vertices[0] ) ||
                     !contains( next_vertices, edge_vertices[1] ) )
                {
                    return WALK_END::broken;
                }
                result.push_back( next.value() );
                index_t next_pivot{ NO_ID };
                for ( const auto vertex : next_vertices )
                {
                    if ( vertex != pivot && vertex != edge_vertices[0] &&
                         vertex != edge_vertices[1] )
                    {
                        next_pivot = vertex;
                    }
                }
                current = next.value();
                exit = pivot_local.value();
                pivot = next_pivot;
            }
        };
        // Only a border calls for the second walk: a full turn has already listed the ring, and a
        // broken walk keeps what it found. The two corners off the edge swap roles to leave by the
        // other facet.
        if ( walk( others[0], vertices[others[1]] ) == WALK_END::border )
        {
            walk( others[1], vertices[others[0]] );
        }
        return result;
    }

    // The member definitions are in a source file, not in the header, so a dimension can be linked
    // only if it is instantiated here.
    template class TetrahedralSolid< 3 >;
} // namespace quarn
