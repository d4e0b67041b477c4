/*
 * Rewrites a tetrahedral solid locally: it replaces the tetrahedra around an edge, replaces the
 * two on either side of a facet by three, and removes two tetrahedra that share two or three
 * facets. Both swaps read the old tetrahedra and their outer neighbours, create new tetrahedra,
 * link them, then tag the old ones inactive. The removals create nothing; they move vertex links
 * off the removed pair and glue its outer neighbours. Old tetrahedra stay in the solid under their
 * ids, so the returned infos can pair new facets with old ones. The checks made here concern
 * connectivity, not shape.
 */
#include <absl/container/fixed_array.h>
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <common/modifier/detail/tetrahedral_solid_modifier_impl.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <kernova/basic/exception.h>
#include <optional>
#include <utility>

namespace
{
    using namespace quarn;

    /// One tetrahedron around a swapped edge (e0, e1).
    struct SwapEdgeTetrahedron
    {
        index_t tetrahedron{ NO_ID };
        // Local indices, 0 to 3, of the edge's ends. Facet f of a tetrahedron is the one opposite
        // vertex f, so these also number the two facets that do not contain the whole edge.
        local_index_t e1{ NO_LID };
        local_index_t e0{ NO_LID };
        /// Across the facet opposite e1, then across the one opposite e0.
        std::optional< PolyhedronFacet > adjacent_e1;
        std::optional< PolyhedronFacet > adjacent_e0;
        /// The two other vertices in local order, and their local indices.
        index_t p{ NO_ID };
        index_t q{ NO_ID };
        // Facet local_p holds e0, e1 and q, and facet local_q holds e0, e1 and p: the two facets
        // that vanish with the edge.
        local_index_t local_p{ NO_LID };
        local_index_t local_q{ NO_LID };
    };

    // Role of ring index i, which stands for the pair made of ring[i] and the next vertex,
    // wrapping at the end. A ring of m vertices has one apex, one before_apex and m - 2 fan
    // positions.
    enum struct RingPosition
    {
        // Neither vertex of the pair is the apex, so the pair gets two new tetrahedra.
        fan,
        // The pair starts at the apex, or ends at it for before_apex. A triangle from the apex
        // would use that vertex twice, so nothing is created for these two.
        apex,
        before_apex
    };

    /// Fan tetrahedra of one ring position: the one holding e1, then the
    /// one holding e0.
    using FanTetrahedra = std::array< index_t, 2 >;
} // namespace

namespace quarn
{
    // Fans the ring around the edge from apex: each pair of ring vertices without the apex gives
    // one tetrahedron with e1 and one with e0. A ring of m vertices gives 2 * (m - 2) tetrahedra,
    // so on a closed ring 3 become 2 and 5 become 6. An open ring has one vertex more than it has
    // tetrahedra, and its closing pair has no old tetrahedron behind it. Both exceptions are
    // thrown before the solid changes.
    auto TetrahedralSolidModifier::Impl::swap_edge(
      const PolyhedronFacetEdge& edge,
      index_t apex ) -> SolidSwapEdgeInfo
    {
        const auto edge_vertices =
          solid_.polyhedron_facet_edge_vertices( edge );
        const auto e0 = edge_vertices[0];
        const auto e1 = edge_vertices[1];
        const auto around = solid_.polyhedra_around_edge( edge );
        const auto ring =
          internal::one_ring_vertices( solid_, edge_vertices, around ).vertices;
        const auto m = ring.size();
        // With two ring vertices there would be no fan position, and the apex case further down
        // would use entries of fans that still hold NO_ID.
        if ( m < 3 )
        {
            throw KernovaException(
              "[DoSwapEdge] The number of vertices in the "
              "one ring should be at least 3." );
        }
        if ( std::find( ring.begin(), ring.end(), apex ) == ring.end() )
        {
            throw KernovaException(
              "[DoSwapEdge] Given apex is not in the one ring vertices" );
        }

        // The outer neighbours are read here, before the first builder call, because the linking
        // below overwrites the neighbours' side of these adjacencies.
        absl::FixedArray< SwapEdgeTetrahedron, 10 > records( around.size() );
        absl::flat_hash_map< std::pair< index_t, index_t >, std::size_t > pairs;
        pairs.reserve( 2 * around.size() );
        for ( std::size_t position = 0; position < around.size(); position++ )
        {
            const auto t = around[position];
            auto& record = records[position];
            record.tetrahedron = t;
            const auto vertices = solid_.polyhedron_vertices( t );
            // The first vertex found off the edge becomes p and the second q. With e0 = 0, e1 = 1
            // and vertices {0, 1, 3, 4}, p is 3 at local index 2 and q is 4 at local index 3.
            bool first{ true };
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                if ( vertices[v] == e0 )
                {
                    record.e0 = v;
                }
                else if ( vertices[v] == e1 )
                {
                    record.e1 = v;
                }
                else if ( first )
                {
                    record.p = vertices[v];
                    record.local_p = v;
                    first = false;
                }
                else
                {
                    record.q = vertices[v];
                    record.local_q = v;
                }
            }
            record.adjacent_e1 =
              solid_.polyhedron_adjacent_facet( { t, record.e1 } );
            record.adjacent_e0 =
              solid_.polyhedron_adjacent_facet( { t, record.e0 } );
            // Both orders are stored because the ring may run through p and q either way.
            pairs.try_emplace( std::make_pair( record.p, record.q ), position );
            pairs.try_emplace( std::make_pair( record.q, record.p ), position );
        }
        // Returns null for the pair that closes an open ring, since no tetrahedron around the edge
        // holds both of its vertices.
        const auto find_record = [&]( index_t v0,
                                      index_t v1 ) -> const SwapEdgeTetrahedron*
        {
            const auto it = pairs.find( std::make_pair( v0, v1 ) );
            return it == pairs.end() ? nullptr : &records[it->second];
        };

        SolidSwapEdgeInfo info;
        absl::FixedArray< RingPosition, 64 > kinds( m );
        // Entries at the apex and before_apex positions keep NO_ID, so the second loop must read
        // fans only where kinds says fan.
        absl::FixedArray< FanTetrahedra, 64 > fans( m, { NO_ID, NO_ID } );
        // The fans get a pass of their own, since position 0 may have to be linked to position m -
        // 1. For a closed ring (a, b, c, d) with apex a, the kinds are apex, fan, fan,
        // before_apex, which creates tetrahedra for (b, c) and (c, d).
        for ( std::size_t i = 0; i < m; i++ )
        {
            const auto n = ( i + 1 ) % m;
            if ( ring[i] == apex )
            {
                kinds[i] = RingPosition::apex;
                continue;
            }
            if ( ring[n] == apex )
            {
                kinds[i] = RingPosition::before_apex;
                continue;
            }
            kinds[i] = RingPosition::fan;
            // The vertex order fixes the facet numbers used from here on: in t1, facet 0 is
            // opposite the apex and facet 3 opposite e1; in t2, facet 0 is opposite e0 and facet 1
            // opposite the apex. Changing either order means renumbering the links, the mappings
            // and the new facets.
            const auto t1 =
              builder_.create_tetrahedron( { apex, ring[i], ring[n], e1 } );
            const auto t2 =
              builder_.create_tetrahedron( { e0, apex, ring[i], ring[n] } );
            fans[i] = { t1, t2 };
            builder_.set_polyhedron_adjacent( { t1, 3 }, t2 );
            builder_.set_polyhedron_adjacent( { t2, 0 }, t1 );
            if ( const auto* record = find_record( ring[i], ring[n] ) )
            {
                // The facet of t1 opposite the apex is (ring[i], ring[n], e1), which the old
                // tetrahedron had opposite e0, hence adjacent_e0. The link is set from both sides;
                // without a neighbour the new facet gets none either.
                if ( record->adjacent_e0 )
                {
                    builder_.set_polyhedron_adjacent(
                      { t1, 0 }, record->adjacent_e0->polyhedron_id );
                    builder_.set_polyhedron_adjacent( *record->adjacent_e0,
                                                      t1 );
                }
                if ( record->adjacent_e1 )
                {
                    builder_.set_polyhedron_adjacent(
                      { t2, 1 }, record->adjacent_e1->polyhedron_id );
                    builder_.set_polyhedron_adjacent( *record->adjacent_e1,
                                                      t2 );
                }
                info.facet_mappings.push_back(
                  { { t1, 0 }, { record->tetrahedron, record->e0 } } );
                info.facet_mappings.push_back(
                  { { t2, 1 }, { record->tetrahedron, record->e1 } } );
            }
            info.new_tetrahedra.push_back( t1 );
            info.new_tetrahedra.push_back( t2 );
            // The triangle (apex, ring[i], ring[n]) is reported twice, once from each half.
            info.new_facets.push_back( { t1, 3 } );
            info.new_facets.push_back( { t2, 0 } );
        }

        // Hands the two outer facets of an old tetrahedron that touches the apex over to fan
        // tetrahedra. The e1 side goes with adjacent_e0, because the facet opposite e0 is the one
        // that holds e1. The mappings are recorded even without a neighbour, as the facets
        // themselves survive.
        const auto join_outer = [&]( const SwapEdgeTetrahedron& record,
                                     const PolyhedronFacet& facet_e1_side,
                                     const PolyhedronFacet& facet_e0_side )
        {
            if ( record.adjacent_e0 )
            {
                join( *record.adjacent_e0, facet_e1_side );
            }
            if ( record.adjacent_e1 )
            {
                join( *record.adjacent_e1, facet_e0_side );
            }
            info.facet_mappings.push_back(
              { facet_e1_side, { record.tetrahedron, record.e0 } } );
            info.facet_mappings.push_back(
              { facet_e0_side, { record.tetrahedron, record.e1 } } );
        };
        for ( std::size_t i = 0; i < m; i++ )
        {
            // m is added first because i is unsigned and i - 1 would wrap around at 0.
            const auto p = ( i + m - 1 ) % m;
            const auto n = ( i + 1 ) % m;
            switch ( kinds[i] )
            {
                case RingPosition::fan:
                    if ( kinds[p] == RingPosition::fan )
                    {
                        // Consecutive fans share the triangles (apex, ring[i], e1) and (apex,
                        // ring[i], e0). The first is facet 1 of {apex, ring[p], ring[i], e1},
                        // which leaves out ring[p], and facet 2 of {apex, ring[i], ring[n], e1},
                        // which leaves out ring[n]. On the e0 side the numbers are one higher, 2
                        // and 3, as e0 comes first there.
                        const PolyhedronFacet facets[4]{ { fans[p][0], 1 },
                                                         { fans[i][0], 2 },
                                                         { fans[p][1], 2 },
                                                         { fans[i][1], 3 } };
                        builder_.set_polyhedron_adjacent( facets[0],
                                                          fans[i][0] );
                        builder_.set_polyhedron_adjacent( facets[1],
                                                          fans[p][0] );
                        builder_.set_polyhedron_adjacent( facets[2],
                                                          fans[i][1] );
                        builder_.set_polyhedron_adjacent( facets[3],
                                                          fans[p][1] );
                        info.new_facets.insert(
                          info.new_facets.end(), facets, facets + 4 );
                    }
                    break;
                case RingPosition::apex:
                    // With at least three ring vertices the position after the apex is a fan, so
                    // fans[n] is filled. The facets wanted are those opposite the second vertex of
                    // that fan's pair. An open ring may have no record here, and then there is no
                    // old facet to hand over.
                    if ( const auto* record = find_record( apex, ring[n] ) )
                    {
                        join_outer(
                          *record, { fans[n][0], 2 }, { fans[n][1], 3 } );
                    }
                    break;
                case RingPosition::before_apex:
                    // The previous position is a fan whose pair ends at ring[i], so the facets
                    // opposite its first vertex hold the apex and ring[i].
                    if ( const auto* record = find_record( apex, ring[i] ) )
                    {
                        join_outer(
                          *record, { fans[p][0], 1 }, { fans[p][1], 2 } );
                    }
                    break;
            }
        }

        for ( const auto& record : records )
        {
            tag_tetrahedron_inactive( record.tetrahedron );
        }
        if ( are_facets_enabled() )
        {
            // No new tetrahedron holds both e0 and e1, so the facets tagged inactive afterwards
            // are not among those tagged active here.
            for ( const auto t : info.new_tetrahedra )
            {
                for ( const auto& vertices :
                      solid_.polyhedron_facets_vertices( t ) )
                {
                    tag_facet_active( facet_index( vertices ) );
                }
            }
            for ( const auto r : ring )
            {
                tag_facet_inactive(
                  facet_index( std::array< index_t, 3 >{ e0, e1, r } ) );
            }
        }
        info.removed_tetrahedra.reserve( records.size() );
        // Two facets per tetrahedron contain the edge. One lying between two old tetrahedra is
        // listed from both sides.
        info.removed_facets.reserve( 2 * records.size() );
        for ( const auto& record : records )
        {
            info.removed_tetrahedra.push_back( record.tetrahedron );
            info.removed_facets.push_back(
              { record.tetrahedron, record.local_q } );
            info.removed_facets.push_back(
              { record.tetrahedron, record.local_p } );
        }
        info.edge_vertices = edge_vertices;
        return info;
    }

    // Replaces the two tetrahedra on either side of a facet by three around a new edge joining
    // their opposite vertices, apex0 and apex1. New tetrahedron k drops facet vertex c[k], so it
    // takes over the outer facets that t0 and t1 had opposite c[k]. A facet without a neighbour
    // throws before the solid changes.
    auto TetrahedralSolidModifier::Impl::swap_facet(
      const PolyhedronFacet& facet ) -> SolidSwapFacetInfo
    {
        const auto adjacent = solid_.polyhedron_adjacent_facet( facet );
        if ( !adjacent )
        {
            throw KernovaException(
              "[SwapFacet] Facet should have an adjacent tetrahedron" );
        }
        const auto t0 = facet.polyhedron_id;
        const auto t1 = adjacent->polyhedron_id;
        const auto c = solid_.polyhedron_facet_vertices( facet );
        const auto apex0 = solid_.polyhedron_vertex( { t0, facet.facet_id } );
        const auto apex1 =
          solid_.polyhedron_vertex( { t1, adjacent->facet_id } );
        std::array< local_index_t, 3 > local0;
        std::array< local_index_t, 3 > local1;
        std::array< std::optional< PolyhedronFacet >, 3 > out0;
        std::array< std::optional< PolyhedronFacet >, 3 > out1;
        for ( const local_index_t k : { 0, 1, 2 } )
        {
            // Both lookups follow the order of c, so entry k means the same vertex in all four
            // arrays, even where t0 and t1 number it differently.
            local0[k] = solid_.vertex_in_polyhedron( t0, c[k] ).value();
            local1[k] = solid_.vertex_in_polyhedron( t1, c[k] ).value();
            out0[k] = solid_.polyhedron_adjacent_facet( { t0, local0[k] } );
            out1[k] = solid_.polyhedron_adjacent_facet( { t1, local1[k] } );
        }
        SolidSwapFacetInfo info;
        // The last two vertices run cyclically through c, which gives the three tetrahedra the
        // same orientation when the new edge passes through the facet. Facet 0, opposite apex1,
        // lies on the side of t0, and facet 1, opposite apex0, on the side of t1.
        info.new_tetrahedra = {
            builder_.create_tetrahedron( { apex1, apex0, c[1], c[2] } ),
            builder_.create_tetrahedron( { apex1, apex0, c[2], c[0] } ),
            builder_.create_tetrahedron( { apex1, apex0, c[0], c[1] } )
        };
        const auto& news = info.new_tetrahedra;
        for ( const local_index_t k : { 0, 1, 2 } )
        {
            // If t0 and t1 share a further facet, the neighbour found here is itself about to be
            // removed and must not be linked to a new tetrahedron.
            if ( out0[k] && out0[k]->polyhedron_id != t1 )
            {
                join( { news[k], 0 }, *out0[k] );
            }
            if ( out1[k] && out1[k]->polyhedron_id != t0 )
            {
                join( { news[k], 1 }, *out1[k] );
            }
        }
        // Facet 2 of one new tetrahedron is facet 3 of the next in the cycle. For k = 0, facet 2
        // leaves out c[1] and is (apex1, apex0, c[2]); facet 3 of news[1] leaves out c[0] and is
        // the same triangle.
        link_cycle( news, 2, 3 );
        tag_tetrahedron_inactive( t0 );
        tag_tetrahedron_inactive( t1 );
        if ( are_facets_enabled() )
        {
            // Of the seven facets of the old pair only this one disappears; the six outer ones
            // pass to the new tetrahedra.
            tag_facet_inactive( facet_index( c ) );
            // The facets through the new edge may be index entries of
            // tetrahedra replaced earlier, left inactive.
            for ( const local_index_t k : { 0, 1, 2 } )
            {
                tag_facet_active( facet_index(
                  std::array< index_t, 3 >{ apex0, apex1, c[k] } ) );
            }
        }
        info.removed_tetrahedra = { t0, t1 };
        for ( const local_index_t k : { 0, 1, 2 } )
        {
            info.facet_mappings[2 * k] = { { news[k], 0 }, { t0, local0[k] } };
            info.facet_mappings[2 * k + 1] = { { news[k], 1 },
                                               { t1, local1[k] } };
            // The three triangles through the new edge fill six entries, one from each side.
            info.new_facets[2 * k] = { news[k], 2 };
            info.new_facets[2 * k + 1] = { news[k], 3 };
        }
        info.removed_facets = { facet, *adjacent };
        info.apexes = { apex0, apex1 };
        info.facet_vertices.assign( c.begin(), c.end() );
        return info;
    }

    // Removes t0 and its neighbour t1 across the two facets of t0 that contain the edge, then
    // glues what lay outside them. Both facets must lead to the same tetrahedron, on the same four
    // vertices; t1 is taken from the second one. The outer facets that t0 and t1 have opposite a
    // given end of the edge then share their three vertices, so their neighbours fit together.
    auto TetrahedralSolidModifier::Impl::remove_double_adjacency(
      const PolyhedronFacetEdge& edge ) -> SolidRemoveMultipleAdjacencyInfo
    {
        const auto edge_vertices =
          solid_.polyhedron_facet_edge_vertices( edge );
        const auto t0 = edge.polyhedron_facet.polyhedron_id;
        const auto local0 =
          solid_.edge_vertices_in_polyhedron( t0, edge_vertices ).value();
        // A facet opposite a vertex that is off the edge is one that contains the edge.
        std::array< local_index_t, 2 > others{ NO_LID, NO_LID };
        std::size_t nb_others{ 0 };
        for ( const local_index_t v : { 0, 1, 2, 3 } )
        {
            if ( v != local0[0] && v != local0[1] )
            {
                others[nb_others++] = v;
            }
        }
        const auto adjacent_a =
          solid_.polyhedron_adjacent_facet( { t0, others[0] } );
        const auto adjacent_b =
          solid_.polyhedron_adjacent_facet( { t0, others[1] } );
        if ( !adjacent_a || !adjacent_b )
        {
            throw KernovaException(
              "[RemoveDoubleAdjacency] Both facets of tetrahedron ",
              t0,
              " containing the edge should have an adjacent tetrahedron" );
        }
        const auto t1 = adjacent_b->polyhedron_id;
        const auto local1 =
          solid_.edge_vertices_in_polyhedron( t1, edge_vertices ).value();
        std::array< std::optional< PolyhedronFacet >, 2 > out0;
        std::array< std::optional< PolyhedronFacet >, 2 > out1;
        // Index e means opposite edge_vertices[e] in both arrays, so local0 and local1 must list
        // the two ends in the same order. Otherwise glue would pair facets with different
        // vertices.
        for ( const local_index_t e : { 0, 1 } )
        {
            out0[e] = solid_.polyhedron_adjacent_facet( { t0, local0[e] } );
            out1[e] = solid_.polyhedron_adjacent_facet( { t1, local1[e] } );
        }
        tag_tetrahedron_inactive( t0 );
        tag_tetrahedron_inactive( t1 );
        if ( are_facets_enabled() )
        {
            for ( const local_index_t x : others )
            {
                tag_facet_inactive( facet_index( std::array< index_t, 3 >{
                  edge_vertices[0],
                  edge_vertices[1],
                  solid_.polyhedron_vertex( { t0, x } ) } ) );
            }
        }
        // Vertices must not stay linked to a removed tetrahedron. Outer facet e leaves out
        // edge_vertices[e], so the two facets together reach all four vertices.
        for ( const auto& out : out0 )
        {
            if ( out )
            {
                relink_facet_vertices( *out, t0, t1 );
            }
        }
        for ( const local_index_t e : { 0, 1 } )
        {
            glue( out0[e], out1[e] );
        }
        return { { t0, t1 } };
    }

    // Removes the two tetrahedra that enclose a vertex, after which that vertex is isolated. They
    // must be the only ones around it and sit on the same four vertices. Their facets opposite the
    // vertex then coincide, so the outer neighbours can be glued there.
    auto TetrahedralSolidModifier::Impl::remove_triple_adjacency(
      const PolyhedronVertex& vertex ) -> SolidRemoveMultipleAdjacencyInfo
    {
        const auto around = solid_.polyhedra_around_vertex( vertex );
        if ( around.size() < 2 )
        {
            throw KernovaException(
              "[RemoveTripleAdjacency] Two tetrahedra should be around vertex ",
              solid_.polyhedron_vertex( vertex ),
              ", found ",
              around.size() );
        }
        const auto t0 = around[0].polyhedron_id;
        const auto t1 = around[1].polyhedron_id;
        const auto adjacent_a =
          solid_.polyhedron_adjacent_facet( { t0, around[0].vertex_id } );
        const auto adjacent_b =
          solid_.polyhedron_adjacent_facet( { t1, around[1].vertex_id } );
        tag_tetrahedron_inactive( t0 );
        tag_tetrahedron_inactive( t1 );
        if ( are_facets_enabled() )
        {
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                // The facet numbered vertex_id is opposite the vertex and does not hold it; it
                // remains as the one where the outer neighbours meet.
                if ( f != vertex.vertex_id )
                {
                    tag_facet_inactive(
                      facet_index( { vertex.polyhedron_id, f } ) );
                }
            }
        }
        builder_.disassociate_polyhedron_vertex_to_vertex(
          solid_.polyhedron_vertex( vertex ) );
        // One neighbour is enough for relinking, because both outer facets have the same three
        // vertices.
        if ( adjacent_a )
        {
            relink_facet_vertices( *adjacent_a, t0, t1 );
        }
        else if ( adjacent_b )
        {
            relink_facet_vertices( *adjacent_b, t0, t1 );
        }
        else
        {
            for ( const auto v :
                  solid_.polyhedron_vertices( vertex.polyhedron_id ) )
            {
                builder_.disassociate_polyhedron_vertex_to_vertex( v );
            }
        }
        glue( adjacent_a, adjacent_b );
        return { { t0, t1 } };
    }

    // Moves the links of the facet's vertices to the facet's own tetrahedron, which must be one
    // that remains. Links that lead to neither removed tetrahedron are left alone, and so are
    // vertices without a link.
    void TetrahedralSolidModifier::Impl::relink_facet_vertices(
      const PolyhedronFacet& facet,
      index_t removed0,
      index_t removed1 )
    {
        const auto t = facet.polyhedron_id;
        for ( const auto u : solid_.polyhedron_facet_vertices( facet ) )
        {
            const auto link = solid_.polyhedron_around_vertex( u );
            if ( link && ( link->polyhedron_id == removed0 ||
                           link->polyhedron_id == removed1 ) )
            {
                builder_.associate_polyhedron_vertex_to_vertex(
                  { t, solid_.vertex_in_polyhedron( t, u ).value() }, u );
            }
        }
    }

    // Closes the gap between two outer facets. Two facets are joined, and a single one becomes
    // border; without that unset it would still point at an inactive tetrahedron. With neither
    // there is nothing to link.
    void TetrahedralSolidModifier::Impl::glue(
      const std::optional< PolyhedronFacet >& first,
      const std::optional< PolyhedronFacet >& second )
    {
        if ( first && second )
        {
            join( *first, *second );
        }
        else if ( first )
        {
            builder_.unset_polyhedron_adjacent( *first );
        }
        else if ( second )
        {
            builder_.unset_polyhedron_adjacent( *second );
        }
    }
} // namespace quarn
