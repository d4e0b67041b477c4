/*
 * Splits a tetrahedron, a facet or an edge of a tetrahedral solid at a new point. Each operation
 * reads the old neighbourhood first, creates the replacement tetrahedra in one batch, and then
 * rewrites the adjacencies from what it recorded. The replaced tetrahedra are tagged inactive, and
 * the returned info maps each new element to the old one it comes from, or to NO_ID when it lies
 * inside an old element. These mappings then drive the transfer of attributes. The public facet
 * and edge overloads only gather vertices and ids before handing over to do_split_facet and
 * do_split_edge.
 */
#include <absl/container/fixed_array.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <common/modifier/detail/tetrahedral_solid_modifier_impl.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/barycentric.h>
#include <kernova/geometry/basic_objects.h>
#include <optional>
#include <utility>

namespace
{
    using namespace quarn;

    using OptionalFacets = std::array< std::optional< PolyhedronFacet >, 4 >;

    // An entry stays empty when nothing is adjacent across that local facet. Callers take this
    // copy before they edit adjacencies, so later steps still see the old neighbours.
    OptionalFacets adjacent_facets( const TetrahedralSolid< 3 >& solid,
                                    index_t tetrahedron )
    {
        OptionalFacets adjacents;
        for ( const local_index_t f : { 0, 1, 2, 3 } )
        {
            adjacents[f] =
              solid.polyhedron_adjacent_facet( { tetrahedron, f } );
        }
        return adjacents;
    }

    // Gives NO_LID when the vertex is not in the tetrahedron; that value must not be used as an
    // index.
    local_index_t local_vertex( const PolyhedronVertices& vertices,
                                index_t vertex )
    {
        for ( const local_index_t v : { 0, 1, 2, 3 } )
        {
            if ( vertices[v] == vertex )
            {
                return v;
            }
        }
        return NO_LID;
    }

    // Neighbouring tetrahedra report the elements they share twice. Sorting by new and then old
    // element puts equal mappings side by side, which std::unique needs to remove them.
    void sort_and_unique(
      absl::InlinedVector< Mapping< index_t >, 2 >& mappings )
    {
        std::sort(
          mappings.begin(),
          mappings.end(),
          []( const Mapping< index_t >& lhs, const Mapping< index_t >& rhs )
          {
              return std::tie( lhs.new_element, lhs.old_element ) <
                     std::tie( rhs.new_element, rhs.old_element );
          } );
        mappings.erase( std::unique( mappings.begin(), mappings.end() ),
                        mappings.end() );
    }

    /// One tetrahedron of a split facet.
    struct SplitFacetSide
    {
        // NO_ID marks a side that does not exist, as for the second side of a border facet.
        index_t tetrahedron{ NO_ID };
        PolyhedronVertices vertices;
        /// Also the local index of the apex.
        local_index_t facet{ NO_LID };
        // Local indices, in the tetrahedron, of the facet's three vertices in the order of the
        // facet.
        std::array< local_index_t, 3 > positions{};
        /// `positions` rotated to start at the reference vertex.
        std::array< local_index_t, 3 > rotated{};
        OptionalFacets adjacents;
        // Entry i is built on the facet side that goes from rotated vertex i to rotated vertex i +
        // 1.
        std::array< index_t, 3 > new_tetrahedra{ NO_ID, NO_ID, NO_ID };

        bool exists() const { return tetrahedron != NO_ID; }

        // The modulo lets callers ask for i + 1 without wrapping it themselves: index 3 is the
        // reference vertex again.
        index_t rotated_vertex( local_index_t i ) const
        {
            return vertices[rotated[i % 3]];
        }

        index_t apex() const { return vertices[facet]; }

        /// The new tetrahedron holding the side (v0, v1) of the facet.
        index_t new_tetrahedron_on( index_t v0, index_t v1 ) const
        {
            for ( const local_index_t i : { 0, 1, 2 } )
            {
                const auto a = rotated_vertex( i );
                const auto b = rotated_vertex( i + 1 );
                // Both directions are accepted, since the two tetrahedra of a facet usually run
                // along its sides in opposite ways.
                if ( ( a == v0 && b == v1 ) || ( a == v1 && b == v0 ) )
                {
                    return new_tetrahedra[i];
                }
            }
            return NO_ID;
        }

        /// The other side's new tetrahedron sharing the side of the facet
        /// of this side's new tetrahedron i: the one at 2 - i when the two
        /// tetrahedra list the facet in opposite orders, found by vertices
        /// so that an orientation mismatch between them links them right.
        index_t across( const SplitFacetSide& other, local_index_t i ) const
        {
            return other.new_tetrahedron_on(
              rotated_vertex( i ), rotated_vertex( i + 1 ) );
        }
    };

    SplitFacetSide build_split_facet_side( const TetrahedralSolid< 3 >& solid,
                                           const PolyhedronFacet& facet,
                                           index_t reference )
    {
        SplitFacetSide side;
        side.tetrahedron = facet.polyhedron_id;
        side.vertices = solid.polyhedron_vertices( side.tetrahedron );
        side.facet = facet.facet_id;
        const auto facet_vertices = solid.polyhedron_facet_vertices( facet );
        // Remains 0, hence no rotation, if the reference vertex is not in the facet.
        local_index_t start{ 0 };
        for ( const local_index_t i : { 0, 1, 2 } )
        {
            side.positions[i] =
              local_vertex( side.vertices, facet_vertices[i] );
            if ( facet_vertices[i] == reference )
            {
                start = i;
            }
        }
        for ( const local_index_t i : { 0, 1, 2 } )
        {
            // Positions {1, 3, 2} with the reference at index 1 become {3, 2, 1}. Both sides start
            // at the same vertex r: if one reads r, x, y and the other r, y, x, their tetrahedra
            // on side (r, x) are 0 and 2.
            side.rotated[i] = side.positions[( start + i ) % 3];
        }
        side.adjacents = adjacent_facets( solid, side.tetrahedron );
        return side;
    }

    /// One tetrahedron around a split edge (a, b).
    struct SplitEdgeTetrahedron
    {
        index_t tetrahedron{ NO_ID };
        PolyhedronVertices vertices;
        // Local indices in `vertices`, not vertex ids.
        local_index_t a{ NO_LID };
        local_index_t b{ NO_LID };
        /// (a, b, c, d) is an odd permutation of (0, 1, 2, 3).
        local_index_t c{ NO_LID };
        local_index_t d{ NO_LID };
        /// Across the local facets 0 to 3, NO_ID on the border.
        std::array< index_t, 4 > adjacents{ NO_ID, NO_ID, NO_ID, NO_ID };
        /// Holds a, then b.
        std::array< index_t, 2 > new_tetrahedra{ NO_ID, NO_ID };
        /// Across the facets opposite b, then a, when outside the split.
        std::array< PolyhedronFacet, 2 > outer_facets;
    };
} // namespace

namespace quarn
{
    auto TetrahedralSolidModifier::Impl::split_tetrahedron(
      index_t tetrahedron,
      const Point< 3 >& point ) -> SolidSplitInfo
    {
        const auto vertex = builder_.create_point( point );
        // Has to be read before the new tetrahedra are linked, as linking overwrites what the
        // neighbours point to.
        const auto adjacents = adjacent_facets( solid_, tetrahedron );
        SolidSplitInfo info;
        info.new_vertex = vertex;
        const auto facets_vertices =
          solid_.polyhedron_facets_vertices( tetrahedron );
        // Created together, in the order of one creation at a time.
        std::array< std::array< index_t, 4 >, 4 > created;
        for ( const local_index_t f : { 0, 1, 2, 3 } )
        {
            const auto& facet = facets_vertices[f];
            // The new vertex comes last, so local facet 3, opposite to it, is the old facet f, and
            // facets 0 to 2 are the inner ones.
            created[f] = { facet[0], facet[1], facet[2], vertex };
        }
        const auto first = builder_.create_tetrahedra( created );
        std::array< index_t, 4 > news;
        for ( const local_index_t f : { 0, 1, 2, 3 } )
        {
            // The batch gets consecutive ids from `first`, in the order of `created`, so news[f]
            // is the one built on old facet f.
            news[f] = first + f;
            info.tetrahedra.push_back( { news[f], tetrahedron } );
        }
        const auto vertices = solid_.polyhedron_vertices( tetrahedron );
        if ( are_facets_enabled() )
        {
            // Each edge of the old tetrahedron forms one inner facet with the new vertex: six in
            // all, with no old facet to map to.
            for ( const auto& edge : detail::TETRAHEDRON_EDGE_VERTICES )
            {
                info.facets.push_back(
                  { facet_index( std::array< index_t, 3 >{
                      vertices[edge[0]], vertices[edge[1]], vertex } ),
                    NO_ID } );
            }
        }
        if ( are_edges_enabled() )
        {
            // The four new edges join the new vertex to the old corners.
            for ( const auto v : vertices )
            {
                info.edges.push_back( { edge_index( v, vertex ), NO_ID } );
            }
        }
        for ( const local_index_t f : { 0, 1, 2, 3 } )
        {
            if ( adjacents[f] )
            {
                // Both directions are set, since the neighbour still points to the old
                // tetrahedron. On the border there is no neighbour and nothing to link.
                builder_.set_polyhedron_adjacent( *adjacents[f], news[f] );
                builder_.set_polyhedron_adjacent( { news[f], 3 },
                                                  adjacents[f]->polyhedron_id );
            }
        }
        // Entry [t][f] is the new tetrahedron across inner facet f of new tetrahedron t. That
        // facet leaves out the f-th vertex of old facet t, so the neighbour is the one built
        // opposite that vertex: for t = 0 and f = 0 the vertex is 1 and the neighbour news[1]. The
        // table must therefore follow the vertex order of polyhedron_facets_vertices.
        static constexpr std::array< std::array< local_index_t, 3 >, 4 >
          INNER_LINKS{ { { 1, 3, 2 }, { 0, 2, 3 }, { 3, 1, 0 }, { 0, 1, 2 } } };
        for ( const local_index_t t : { 0, 1, 2, 3 } )
        {
            for ( const local_index_t f : { 0, 1, 2 } )
            {
                // One direction per call is enough, because the loops also reach the pair from its
                // other side.
                builder_.set_polyhedron_adjacent( { news[t], f },
                                                  news[INNER_LINKS[t][f]] );
            }
        }
        tag_tetrahedron_inactive( tetrahedron );
        // The old tetrahedron is only tagged, and its id is still used here and in the mappings as
        // the source of values.
        if ( solid_.vertex_attribute_manager().has_interpolable_attributes() )
        {
            interpolate_vertex_attribute_from_tetrahedron(
              tetrahedron, solid_.point( vertex ), vertex );
        }
        assign_tetrahedron_attributes( info.tetrahedra );
        return info;
    }

    auto TetrahedralSolidModifier::Impl::split_facet( index_t facet,
                                                      const Point< 3 >& point )
      -> SolidSplitFacetInfo
    {
        const auto vertex = builder_.create_point( point );
        // Kept as a local copy that is then moved into do_split_facet; its first vertex becomes
        // the reference of both sides.
        absl::InlinedVector< index_t, 3 > reference =
          solid_.facets().facet_vertices( facet );
        const auto polyhedron_facet =
          solid_.polyhedron_facet_from_vertices( reference );
        if ( !polyhedron_facet )
        {
            throw KernovaException(
              "[SplitFacet] Facet should correspond to one or two tetrahedra, "
              "but corresponds to no tetrahedra" );
        }
        return do_split_facet(
          *polyhedron_facet, vertex, facet, std::move( reference ) );
    }

    auto TetrahedralSolidModifier::Impl::split_facet(
      const PolyhedronFacet& facet,
      const Point< 3 >& point ) -> SolidSplitFacetInfo
    {
        const auto vertex = builder_.create_point( point );
        absl::InlinedVector< index_t, 3 > reference =
          solid_.polyhedron_facet_vertices( facet );
        // NO_ID tells do_split_facet that there is no facet to retire.
        const auto replaced =
          are_facets_enabled() ? facet_index( reference ) : NO_ID;
        return do_split_facet(
          facet, vertex, replaced, std::move( reference ) );
    }

    auto TetrahedralSolidModifier::Impl::do_split_facet(
      const PolyhedronFacet& facet,
      index_t new_vertex,
      index_t replaced_facet,
      absl::InlinedVector< index_t, 3 > reference_vertices )
      -> SolidSplitFacetInfo
    {
        // Counts taken before anything is created: ids from these values upwards are the new edges
        // and facets. NO_ID means that the solid does not store them, and the matching part of the
        // info is skipped.
        const auto nb_edges =
          are_edges_enabled() ? solid_.edges().nb_edges() : NO_ID;
        const auto nb_facets =
          are_facets_enabled() ? solid_.facets().nb_facets() : NO_ID;
        const auto reference = reference_vertices[0];
        // The second side stays default-built, with exists() false, when the facet is on the
        // border.
        std::array< SplitFacetSide, 2 > sides{ build_split_facet_side(
          solid_, facet, reference ) };
        if ( const auto adjacent = solid_.polyhedron_adjacent_facet( facet ) )
        {
            // The same reference vertex is passed to both sides so that their rotated lists start
            // together.
            sides[1] = build_split_facet_side( solid_, *adjacent, reference );
        }

        // Created together, in the order of one creation at a time: the
        // three of the first side, then those of the other.
        absl::InlinedVector< std::array< index_t, 4 >, 6 > created;
        for ( const auto& side : sides )
        {
            if ( !side.exists() )
            {
                continue;
            }
            for ( const local_index_t i : { 0, 1, 2 } )
            {
                // In this vertex order local facet 0 is the old outer facet, facets 1 and 2 lie
                // between the three new tetrahedra of the side, and facet 3, opposite the apex, is
                // a third of the split facet.
                created.push_back( { new_vertex,
                                     side.rotated_vertex( i ),
                                     side.rotated_vertex( i + 1 ),
                                     side.apex() } );
            }
        }
        auto next = builder_.create_tetrahedra( created );
        for ( auto& side : sides )
        {
            if ( !side.exists() )
            {
                continue;
            }
            // Hands out the ids in the order used to fill `created`. The two loops must skip
            // missing sides alike, or ids and vertices would no longer match.
            for ( auto& tetrahedron : side.new_tetrahedra )
            {
                tetrahedron = next++;
            }
        }
        // Sets the links of one side. It works from the recorded sides, so it does not matter that
        // the first call has already changed the solid when the second one runs.
        const auto update_adjacencies =
          [this]( const SplitFacetSide& side, const SplitFacetSide& other )
        {
            const auto& news = side.new_tetrahedra;
            for ( const local_index_t i : { 0, 1, 2 } )
            {
                // The outer facet of new tetrahedron i holds rotated vertices i and i + 1, so it
                // is opposite the third one: rotated[2] for i = 0.
                const auto& adjacent =
                  side.adjacents[side.rotated[( i + 2 ) % 3]];
                if ( !adjacent )
                {
                    continue;
                }
                // The two old tetrahedra may share a second facet. Its link has to go from new to
                // new, because the old neighbour is being replaced as well.
                if ( other.exists() &&
                     adjacent->polyhedron_id == other.tetrahedron )
                {
                    const auto across = side.across( other, i );
                    builder_.set_polyhedron_adjacent( { news[i], 0 }, across );
                    builder_.set_polyhedron_adjacent( { across, 0 }, news[i] );
                }
                else
                {
                    // A neighbour that is not split stays in place: the new tetrahedron points to
                    // it, and its own facet is redirected to the new tetrahedron.
                    builder_.set_polyhedron_adjacent( { news[i], 0 },
                                                      adjacent->polyhedron_id );
                    builder_.set_polyhedron_adjacent( *adjacent, news[i] );
                }
            }
            // Facet 1 of each new tetrahedron faces the next one on this side and facet 2 the
            // previous one.
            link_cycle( news, 1, 2 );
            if ( other.exists() )
            {
                for ( const local_index_t i : { 0, 1, 2 } )
                {
                    // Only this side's facet 3 is set, which is why the function is called a
                    // second time with the sides exchanged.
                    builder_.set_polyhedron_adjacent(
                      { news[i], 3 }, side.across( other, i ) );
                }
            }
        };
        update_adjacencies( sides[0], sides[1] );
        tag_tetrahedron_inactive( sides[0].tetrahedron );
        if ( sides[1].exists() )
        {
            update_adjacencies( sides[1], sides[0] );
            tag_tetrahedron_inactive( sides[1].tetrahedron );
        }
        if ( replaced_facet != NO_ID )
        {
            tag_facet_inactive( replaced_facet );
        }

        SolidSplitFacetInfo info;
        info.new_vertex = new_vertex;
        for ( const auto& side : sides )
        {
            if ( side.exists() )
            {
                for ( const auto t : side.new_tetrahedra )
                {
                    info.tetrahedra.push_back( { t, side.tetrahedron } );
                }
            }
        }
        info.facet_vertices = reference_vertices;
        // The new edges are appended after the old ones, so the id range alone identifies them.
        // They go from the new vertex to the facet's corners and to each apex.
        if ( nb_edges != NO_ID )
        {
            for ( auto e = nb_edges; e < solid_.edges().nb_edges(); e++ )
            {
                info.edges.push_back( { e, NO_ID } );
            }
        }
        if ( nb_facets != NO_ID )
        {
            // Still readable at this point, since the facet was tagged inactive and not erased.
            const absl::InlinedVector< index_t, 3 > replaced =
              solid_.facets().facet_vertices( replaced_facet );
            for ( const local_index_t j : { 0, 1, 2 } )
            {
                // The three parts of the split facet come first and keep it as their origin.
                info.facets.push_back(
                  { facet_index( std::array< index_t, 3 >{
                      new_vertex, replaced[j], replaced[( j + 1 ) % 3] } ),
                    replaced_facet } );
            }
            // The remaining new facets lie inside the old tetrahedra, three on each side, and have
            // no origin. The search leaves out the three parts listed above, so with two distinct
            // apexes an inner facet yields 3 + 6 = 9 mappings.
            for ( auto f = nb_facets; f < solid_.facets().nb_facets(); f++ )
            {
                if ( std::none_of( info.facets.begin(),
                                   info.facets.end(),
                                   [f]( const Mapping< index_t >& mapping )
                                   { return mapping.new_element == f; } ) )
                {
                    info.facets.push_back( { f, NO_ID } );
                }
            }
        }
        interpolate_vertex_attribute_from_triangle( { reference_vertices[0],
                                                      reference_vertices[1],
                                                      reference_vertices[2] },
                                                    new_vertex );
        assign_tetrahedron_attributes( info.tetrahedra );
        assign_facet_attributes( info.facets );
        return info;
    }

    auto TetrahedralSolidModifier::Impl::split_edge( index_t edge,
                                                     const Point< 3 >& point )
      -> SolidSplitEdgeInfo
    {
        const auto edge_vertices = solid_.edges().edge_vertices( edge );
        const auto vertex = create_edge_vertex( edge_vertices, point );
        return do_split_edge( vertex,
                              edge_vertices,
                              edge,
                              solid_.polyhedra_around_edge( edge_vertices ) );
    }

    auto TetrahedralSolidModifier::Impl::split_edge(
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point ) -> SolidSplitEdgeInfo
    {
        const auto edge_vertices =
          solid_.polyhedron_facet_edge_vertices( edge );
        const auto vertex = create_edge_vertex( edge_vertices, point );
        // The edge id is only looked up when edges are stored; otherwise the mappings of the split
        // edge carry NO_ID.
        const auto split = are_edges_enabled()
                             ? edge_index( edge_vertices[0], edge_vertices[1] )
                             : NO_ID;
        // The tetrahedron that holds the given edge is already known and is passed on with the
        // edge's vertices.
        return do_split_edge(
          vertex,
          edge_vertices,
          split,
          solid_.polyhedra_around_edge( edge_vertices,
                                        edge.polyhedron_facet.polyhedron_id ) );
    }

    auto TetrahedralSolidModifier::Impl::do_split_edge(
      index_t new_vertex,
      const std::array< index_t, 2 >& edge,
      index_t split_edge,
      const PolyhedraAroundEdge& around ) -> SolidSplitEdgeInfo
    {
        if ( around.empty() )
        {
            throw KernovaException(
              "[SplitEdge] Given edge corresponds to no tetrahedron" );
        }
        // Everything needed from the old tetrahedra is recorded before the links change. The
        // records keep the order of `around`, and the info uses the same order.
        absl::FixedArray< SplitEdgeTetrahedron, 10 > records( around.size() );
        for ( index_t i = 0; i < around.size(); i++ )
        {
            const auto t = around[i];
            auto& record = records[i];
            record.tetrahedron = t;
            record.vertices = solid_.polyhedron_vertices( t );
            record.a = local_vertex( record.vertices, edge[0] );
            record.b = local_vertex( record.vertices, edge[1] );
            // The two local vertices off the edge. Their order matters: as (a, b, c, d) is odd,
            // the new tetrahedra (v, c, d, a) and (v, d, c, b) both keep the orientation of the
            // old one.
            const auto opposite = opposite_edge( record.a, record.b );
            record.c = opposite[0];
            record.d = opposite[1];
            for ( const local_index_t f : { 0, 1, 2, 3 } )
            {
                record.adjacents[f] =
                  solid_.polyhedron_adjacent( { t, f } ).value_or( NO_ID );
            }
        }

        // Tells whether a tetrahedron is itself being split. The pointer stays valid because
        // `records` has a fixed size; nullptr means that the tetrahedron is outside the split.
        const auto find_record =
          [&records]( index_t tetrahedron ) -> const SplitEdgeTetrahedron*
        {
            for ( const auto& record : records )
            {
                if ( record.tetrahedron == tetrahedron )
                {
                    return &record;
                }
            }
            return nullptr;
        };
        // Refused before any change: a tetrahedron across a facet that
        // does not hold the facet (adjacency broken by an earlier edit).
        for ( auto& record : records )
        {
            // The facet opposite b holds a and goes to the first new tetrahedron, the one opposite
            // a to the second. Index k therefore names both the facet and the new tetrahedron.
            const std::array< local_index_t, 2 > outer{ record.b, record.a };
            for ( const local_index_t k : { 0, 1 } )
            {
                const auto adjacent = record.adjacents[outer[k]];
                // Border facets need no link back, and neighbours inside the split are linked
                // record to record, so neither needs its facet looked up.
                if ( adjacent == NO_ID || find_record( adjacent ) )
                {
                    continue;
                }
                const auto facet = solid_.polyhedron_adjacent_facet(
                  { record.tetrahedron, outer[k] } );
                if ( !facet )
                {
                    throw KernovaException(
                      "[SplitEdge] Tetrahedron ", adjacent,
                      " is adjacent to tetrahedron ", record.tetrahedron,
                      " around the edge between vertices ", edge[0], " and ",
                      edge[1], " but does not hold their common facet" );
                }
                // Kept for the linking loop, which uses it to redirect the outside neighbour to
                // the new tetrahedron.
                record.outer_facets[k] = *facet;
            }
        }
        // Created together, in the order of one creation at a time: new0
        // and new1 of each record in turn.
        absl::FixedArray< std::array< index_t, 4 >, 20 > created(
          2 * records.size() );
        // Filled during creation with the edge and facet ids of each new tetrahedron, which avoids
        // looking them up by vertices afterwards.
        absl::FixedArray< TetrahedralSolidBuilder3D::TetrahedronElements, 20 >
          elements( created.size() );
        for ( index_t i = 0; i < records.size(); i++ )
        {
            const auto& record = records[i];
            const auto vc = record.vertices[record.c];
            const auto vd = record.vertices[record.d];
            // The new vertex is local vertex 0, so facet 0 is the old outer facet, and the kept
            // edge end is local vertex 3, so facet 3 separates the two halves.
            created[2 * i] = { new_vertex, vc, vd, edge[0] };
            created[2 * i + 1] = { new_vertex, vd, vc, edge[1] };
        }
        const auto first = builder_.create_tetrahedra(
          created, absl::MakeSpan( elements ) );
        // All the ids have to be in place before the next loop, since a record there also links to
        // the new tetrahedra of records that come after it.
        for ( index_t i = 0; i < records.size(); i++ )
        {
            auto& record = records[i];
            record.new_tetrahedra[0] = first + 2 * i;
            record.new_tetrahedra[1] = first + 2 * i + 1;
            tag_tetrahedron_inactive( record.tetrahedron );
        }
        for ( const auto& record : records )
        {
            const auto& news = record.new_tetrahedra;
            const std::array< local_index_t, 2 > outer{ record.b, record.a };
            for ( const local_index_t k : { 0, 1 } )
            {
                const auto adjacent = record.adjacents[outer[k]];
                if ( adjacent == NO_ID )
                {
                    continue;
                }
                if ( const auto* other = find_record( adjacent ) )
                {
                    // Only this record's direction is set; the neighbour sets the other when its
                    // own turn comes.
                    builder_.set_polyhedron_adjacent(
                      { news[k], 0 }, other->new_tetrahedra[k] );
                }
                else
                {
                    // Links both ways, since an outside neighbour has no record of its own and
                    // would go on pointing to the old tetrahedron.
                    builder_.set_polyhedron_adjacent( { news[k], 0 },
                                                      adjacent );
                    builder_.set_polyhedron_adjacent( record.outer_facets[k],
                                                      news[k] );
                }
            }
            // Links the two halves of a facet that holds the split edge. Halves on the same end of
            // the edge face each other, so the first new tetrahedron meets the neighbour's first
            // and the second its second. A neighbour that is not among the records gives NO_ID.
            const auto link_across = [&]( local_index_t old_facet,
                                          local_index_t facet0,
                                          local_index_t facet1 )
            {
                const auto adjacent = record.adjacents[old_facet];
                if ( adjacent == NO_ID )
                {
                    return;
                }
                const auto* other = find_record( adjacent );
                builder_.set_polyhedron_adjacent(
                  { news[0], facet0 },
                  other ? other->new_tetrahedra[0] : NO_ID );
                builder_.set_polyhedron_adjacent(
                  { news[1], facet1 },
                  other ? other->new_tetrahedra[1] : NO_ID );
            };
            // The old facet opposite c becomes facet 1 of (v, c, d, a) and facet 2 of (v, d, c,
            // b), as c is local vertex 1 in one and 2 in the other. For d the two are exchanged.
            link_across( record.c, 1, 2 );
            link_across( record.d, 2, 1 );
            builder_.set_polyhedron_adjacent( { news[0], 3 }, news[1] );
            builder_.set_polyhedron_adjacent( { news[1], 3 }, news[0] );
        }

        const auto nb_records = static_cast< index_t >( records.size() );
        // The lists written by index below need their full size from here: one entry per record
        // for the tetrahedra of a side and for new_facets, two for new_edges and for the facets of
        // a side.
        SolidSplitEdgeInfo info{ nb_records,
                                 are_edges_enabled(),
                                 are_facets_enabled() };
        info.new_vertex = new_vertex;
        info.edge_vertices = edge;
        for ( index_t i = 0; i < nb_records; i++ )
        {
            const auto& record = records[i];
            info.start_side.tetrahedra[i] = { record.new_tetrahedra[0],
                                              record.tetrahedron };
            info.end_side.tetrahedra[i] = { record.new_tetrahedra[1],
                                            record.tetrahedron };
        }
        // The new tetrahedra's elements, from their creation: new0 is
        // (v, c, d, a) and new1 (v, d, c, b), whose local edges 0, 1 and 2
        // join v to their local vertices 1, 2 and 3.
        if ( are_edges_enabled() )
        {
            for ( index_t i = 0; i < nb_records; i++ )
            {
                const auto& edges = elements[2 * i].edges;
                // Two neighbouring tetrahedra share the edge from the new vertex to their common
                // ring vertex. A closed ring of four writes eight entries here, and four remain
                // after sort_and_unique.
                info.new_edges[2 * i] = { edges[0], NO_ID };
                info.new_edges[2 * i + 1] = { edges[1], NO_ID };
            }
            // Each first new tetrahedron holds the same half edge from the new vertex to edge[0],
            // so one record is enough. The second half comes from elements[1] in the same way.
            info.start_side.edges.push_back(
              { elements[0].edges[2], split_edge } );
            info.end_side.edges.push_back(
              { elements[1].edges[2], split_edge } );
            sort_and_unique( info.new_edges );
        }
        if ( are_facets_enabled() )
        {
            // The old facets through the edge, each looked up once: two
            // neighbouring tetrahedra share one.
            absl::FixedArray< std::pair< index_t, index_t >, 20 > old_facets(
              created.size() );
            std::size_t nb_old_facets{ 0 };
            const auto old_facet = [&]( index_t apex )
            {
                for ( std::size_t f = 0; f < nb_old_facets; f++ )
                {
                    if ( old_facets[f].first == apex )
                    {
                        return old_facets[f].second;
                    }
                }
                const auto id = facet_index(
                  std::array< index_t, 3 >{ apex, edge[0], edge[1] } );
                old_facets[nb_old_facets++] = { apex, id };
                return id;
            };
            for ( index_t i = 0; i < nb_records; i++ )
            {
                const auto& record = records[i];
                const auto& facets0 = elements[2 * i].facets;
                const auto& facets1 = elements[2 * i + 1].facets;
                const auto fc = old_facet( record.vertices[record.c] );
                const auto fd = old_facet( record.vertices[record.d] );
                // Facet 3 lies inside the old tetrahedron, between its two halves. It belongs to
                // that record alone, so new_facets needs no sorting.
                info.new_facets[i] = { facets0[3], NO_ID };
                // Facet 1 of (v, c, d, a) leaves out c and is thus half of the old facet through
                // d, while facet 2 is half of the one through c. In (v, d, c, b) the places of c
                // and d are exchanged, hence fc before fd below.
                info.start_side.facets[2 * i] = { facets0[1], fd };
                info.start_side.facets[2 * i + 1] = { facets0[2], fc };
                info.end_side.facets[2 * i] = { facets1[1], fc };
                info.end_side.facets[2 * i + 1] = { facets1[2], fd };
            }
            for ( auto* side : { &info.start_side, &info.end_side } )
            {
                sort_and_unique( side->facets );
                for ( const auto& mapping : side->facets )
                {
                    // The two sides name the same old facets, so each of these is tagged once for
                    // either side.
                    tag_facet_inactive( mapping.old_element );
                }
            }
        }
        // Done last, once the mappings are complete: both halves of a split element take their
        // values from the same old one.
        assign_tetrahedron_attributes( info.start_side.tetrahedra );
        assign_tetrahedron_attributes( info.end_side.tetrahedra );
        assign_facet_attributes( info.start_side.facets );
        assign_facet_attributes( info.end_side.facets );
        assign_edge_attributes( info.start_side.edges );
        assign_edge_attributes( info.end_side.edges );
        return info;
    }
} // namespace quarn
