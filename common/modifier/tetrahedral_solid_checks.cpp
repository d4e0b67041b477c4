/*
 * Checks the arguments of tetrahedral solid edits, each check taking the name of the operation it
 * runs for. The simple checks pass an index, an element count and, where liveness matters, a
 * predicate to shared helpers. Facet and facet edge checks first check the tetrahedron that holds
 * them. The two adjacency checks build on these, then inspect the neighbours and throw when the
 * tetrahedra are not glued in the required pattern.
 */
#include <algorithm>
#include <common/modifier/detail/edit_checks.h>
#include <common/modifier/detail/tetrahedral_solid_modifier_impl.h>
#include <kernova/basic/exception.h>

namespace
{
    using namespace quarn;

    // Sorting makes the result independent of local numbering, so tetrahedra stored as {0, 1, 2,
    // 3} and {1, 0, 2, 3} compare equal.
    std::array< index_t, 4 > sorted_vertices( const TetrahedralSolid< 3 >& solid,
                                              index_t tetrahedron )
    {
        std::array< index_t, 4 > vertices;
        for ( const local_index_t v : { 0, 1, 2, 3 } )
        {
            vertices[v] = solid.polyhedron_vertex( { tetrahedron, v } );
        }
        std::sort( vertices.begin(), vertices.end() );
        return vertices;
    }

    /// True when facet f of t0 is adjacent to the active tetrahedron t1 and
    /// t1's matching facet to t0.
    template< typename IsActive >
    bool shares_facet( const TetrahedralSolid< 3 >& solid,
                       const PolyhedronFacet& facet,
                       index_t t1,
                       const IsActive& is_active )
    {
        // A border facet has no neighbour, so that test must come before the dereferences. The
        // link is then followed back from the neighbour's own facet, because adjacency is stored
        // on each side and one side alone does not prove the facet is shared. A missing back link
        // compares unequal to the tetrahedron.
        const auto adjacent = solid.polyhedron_adjacent_facet( facet );
        return adjacent && adjacent->polyhedron_id == t1 && is_active( t1 ) &&
               solid.polyhedron_adjacent( *adjacent ) == facet.polyhedron_id;
    }
} // namespace

namespace quarn
{
    void TetrahedralSolidModifier::Impl::check_tetrahedron(
      std::string_view operation,
      index_t tetrahedron ) const
    {
        // An index below the count is not enough, since inactive tetrahedra still occupy indices
        // in the solid; the activity predicate is passed for that reason.
        detail::check_edited_element( operation,
                                      "Tetrahedron",
                                      "tetrahedra",
                                      tetrahedron,
                                      solid_.nb_polyhedra(),
                                      [this]( index_t t )
                                      { return is_tetrahedron_active( t ); } );
    }

    void TetrahedralSolidModifier::Impl::check_facet(
      std::string_view operation,
      const PolyhedronFacet& facet ) const
    {
        // A local facet index means something only within a valid tetrahedron, so the tetrahedron
        // is checked first.
        check_tetrahedron( operation, facet.polyhedron_id );
        detail::check_tetrahedron_facet( operation, facet );
    }

    void TetrahedralSolidModifier::Impl::check_facet_edge(
      std::string_view operation,
      const PolyhedronFacetEdge& edge ) const
    {
        check_tetrahedron( operation, edge.polyhedron_facet.polyhedron_id );
        detail::check_tetrahedron_facet_edge( operation, edge );
    }

    void TetrahedralSolidModifier::Impl::check_facet_index(
      std::string_view operation,
      index_t facet ) const
    {
        // The predicate below dereferences facet_active_, so this call has to come before it.
        ensure_facet_active_attribute();
        detail::check_edited_element( operation,
                                      "Facet",
                                      "facets",
                                      facet,
                                      solid_.facets().nb_facets(),
                                      [this]( index_t f )
                                      { return facet_active_->value( f ); } );
    }

    void TetrahedralSolidModifier::Impl::check_edge_index(
      std::string_view operation,
      index_t edge ) const
    {
        const auto& edges = solid_.edges();
        detail::check_edited_element(
          operation,
          "Edge",
          "edges",
          edge,
          edges.nb_edges(),
          [this, &edges]( index_t e )
          {
              // Edges have no activity flag here: one counts as live when a polyhedron is found
              // around its two vertices.
              return solid_.polyhedron_around_edge( edges.edge_vertices( e ) )
                .has_value();
          } );
    }

    void TetrahedralSolidModifier::Impl::check_vertex(
      std::string_view operation,
      index_t vertex ) const
    {
        // No activity predicate is passed for vertices, unlike for the other elements.
        detail::check_element(
          vertex, solid_.nb_vertices(), "Vertex", "vertices", "", operation );
    }

    // Requires the two facets of t0 that contain the edge to lead to one and the same other active
    // tetrahedron, built on the same four vertices.
    void TetrahedralSolidModifier::Impl::check_double_adjacency(
      std::string_view operation,
      const PolyhedronFacetEdge& edge ) const
    {
        check_facet_edge( operation, edge );
        const auto t0 = edge.polyhedron_facet.polyhedron_id;
        // Local indices of the edge's ends in t0. Taking the value directly relies on the edge
        // check above, which has to come first.
        const auto local = solid_
                             .edge_vertices_in_polyhedron(
                               t0, solid_.polyhedron_facet_edge_vertices( edge ) )
                             .value();
        const auto is_active = [this]( index_t t )
        { return is_tetrahedron_active( t ); };
        std::optional< index_t > t1;
        bool valid{ true };
        for ( const local_index_t v : { 0, 1, 2, 3 } )
        {
            // Facet v lies opposite local vertex v, so the facets containing the edge are those
            // opposite the two vertices off the edge. For an edge on local vertices 0 and 1,
            // facets 2 and 3 are examined and facets 0 and 1 skipped.
            if ( v == local[0] || v == local[1] )
            {
                continue;
            }
            const auto adjacent = solid_.polyhedron_adjacent( { t0, v } );
            // t1 is empty at the first facet, which therefore accepts any neighbour; the second
            // facet must give the same one.
            if ( !adjacent || ( t1 && *t1 != *adjacent ) ||
                 !shares_facet( solid_, { t0, v }, *adjacent, is_active ) )
            {
                valid = false;
                break;
            }
            t1 = adjacent;
        }
        // The order matters: t1 may be empty when valid is false, and the short circuit then
        // avoids reading it. When valid is true, both facets have been visited and t1 is set. A
        // tetrahedron glued to itself is rejected too.
        if ( !valid || *t1 == t0 ||
             sorted_vertices( solid_, t0 ) != sorted_vertices( solid_, *t1 ) )
        {
            throw KernovaException( "[",
                                    operation,
                                    "] Tetrahedron ",
                                    t0,
                                    " does not share the two facets "
                                    "containing the edge with one other "
                                    "tetrahedron on the same four vertices" );
        }
    }

    // Requires the vertex to be held by exactly two tetrahedra on the same four vertices, glued
    // along the three facets that contain it.
    void TetrahedralSolidModifier::Impl::check_triple_adjacency(
      std::string_view operation,
      const PolyhedronVertex& vertex ) const
    {
        check_tetrahedron( operation, vertex.polyhedron_id );
        detail::check_local_index( operation,
                                   "Local vertex",
                                   vertex.vertex_id,
                                   4,
                                   "tetrahedron",
                                   vertex.polyhedron_id );
        // The walk around the vertex starts from this tetrahedron and local index, so both are
        // checked beforehand.
        const auto around = solid_.polyhedra_around_vertex( vertex );
        const auto is_active = [this]( index_t t )
        { return is_tetrahedron_active( t ); };
        // The size is tested first because the entries 0 and 1 are read right after it.
        bool valid = around.size() == 2 &&
                     around[0].polyhedron_id != around[1].polyhedron_id;
        if ( valid )
        {
            const auto t0 = around[0].polyhedron_id;
            const auto t1 = around[1].polyhedron_id;
            valid = sorted_vertices( solid_, t0 ) == sorted_vertices( solid_, t1 );
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                // The facet opposite the vertex does not contain it and may lead elsewhere, so it
                // is skipped: with the vertex at local index 3, facets 0, 1 and 2 are tested.
                // Testing valid first keeps a later facet from overwriting an earlier failure.
                if ( valid && f != around[0].vertex_id )
                {
                    valid = shares_facet( solid_, { t0, f }, t1, is_active );
                }
            }
        }
        if ( !valid )
        {
            // The message gives the vertex's index in the solid, not its local index in the
            // tetrahedron.
            throw KernovaException(
              "[",
              operation,
              "] Vertex ",
              solid_.polyhedron_vertex( vertex ),
              " is not inside exactly two tetrahedra sharing its three "
              "facets on the same four vertices" );
        }
    }
} // namespace quarn
