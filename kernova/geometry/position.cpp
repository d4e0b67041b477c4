/*
 * Classifies a point against a segment, triangle or tetrahedron by trying its parts from the
 * smallest dimension up. A box test discards far points first; then come the vertices, the edges,
 * the facets of a tetrahedron and last the element itself. At each stage of parts the distances go
 * into an array, nearest_in_reach picks an index, and shifted turns that index into a POSITION.
 * The first stage with a hit ends the search, and this order is essential: a point at a vertex is
 * also at distance zero from the edges that meet there. No state is kept between calls.
 */
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/position.h>

namespace
{
    using quarn::GLOBAL_EPSILON;
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::NO_LID;
    using quarn::Point;
    using quarn::POSITION;

    /// Index of the smallest distance within GLOBAL_EPSILON (the first on
    /// ties), NO_LID when none is.
    template< std::size_t size >
    local_index_t nearest_in_reach(
      const std::array< double, size >& distances )
    {
        // NO_LID doubles as "nothing found yet", so it has to be tested before distances[nearest]
        // is read.
        local_index_t nearest{ NO_LID };
        for ( local_index_t i = 0; i < size; i++ )
        {
            // A NaN distance fails the first comparison and is skipped. The strict < keeps the
            // earlier index on ties: equal distances at 0 and 1 give 0.
            if ( distances[i] <= GLOBAL_EPSILON &&
                 ( nearest == NO_LID || distances[i] < distances[nearest] ) )
            {
                nearest = i;
            }
        }
        return nearest;
    }

    // Relies on the enumerators of a group having consecutive values in the same order as the
    // local indices. For example edge01 is 9, so offset 4 gives 13, which is edge13. The offset is
    // not checked against the size of the group.
    POSITION shifted( POSITION first, local_index_t offset )
    {
        return static_cast< POSITION >( static_cast< std::uint32_t >( first ) +
                                        offset );
    }

    /// Whether the point is within GLOBAL_EPSILON of the element's box (false
    /// for NaN): a quick rejection of far points.
    template< index_t dimension, typename Element >
    bool near_box( const Point< dimension >& point, const Element& element )
    {
        // The box is taken by value because it is enlarged on the next line.
        auto box = element.bounding_box();
        box.extends( GLOBAL_EPSILON );
        // True only means that the point may be close: one that is off a corner by the full
        // tolerance along two axes passes, although its distance is about 1.41 times the
        // tolerance. The callers therefore still measure distances.
        return box.contains( point );
    }

    // nb_vertices appears only in the return type, so it cannot be deduced and callers have to
    // write it out. It must match the number of vertices of the element, since it bounds the loop.
    template< index_t dimension, std::size_t nb_vertices, typename Element >
    std::array< double, nb_vertices > vertex_distances(
      const Point< dimension >& point,
      const Element& element )
    {
        std::array< double, nb_vertices > distances;
        for ( local_index_t v = 0; v < nb_vertices; v++ )
        {
            distances[v] =
              quarn::point_point_distance( point, element.vertices()[v].get() );
        }
        return distances;
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    POSITION point_segment_position( const Point< dimension >& point,
                                     const Segment< dimension >& segment )
    {
        if ( !near_box( point, segment ) )
        {
            return POSITION::outside;
        }
        // The ends come before the segment itself, because they too are at distance zero from it
        // and would otherwise be reported as inside.
        const auto vertex = nearest_in_reach(
          vertex_distances< dimension, 2 >( point, segment ) );
        if ( vertex != NO_LID )
        {
            return shifted( POSITION::vertex0, vertex );
        }
        // Inside includes points slightly off the line: (0.5, -9e-7) is inside the segment from
        // (0, 0) to (1, 0).
        return point_segment_distance( point, segment ) <= GLOBAL_EPSILON
                 ? POSITION::inside
                 : POSITION::outside;
    }

    template< index_t dimension >
    POSITION point_triangle_position( const Point< dimension >& point,
                                      const Triangle< dimension >& triangle )
    {
        if ( !near_box( point, triangle ) )
        {
            return POSITION::outside;
        }
        const auto vertex = nearest_in_reach(
          vertex_distances< dimension, 3 >( point, triangle ) );
        if ( vertex != NO_LID )
        {
            return shifted( POSITION::vertex0, vertex );
        }
        const auto& vertices = triangle.vertices();
        std::array< double, 3 > edge_distances;
        // Fixes the edge numbering that callers see: edge e leaves vertex e, and the modulo closes
        // the loop, so edge 2 joins vertices 2 and 0.
        for ( local_index_t e = 0; e < 3; e++ )
        {
            edge_distances[e] = point_segment_distance(
              point,
              Segment< dimension >{ vertices[e].get(),
                                    vertices[( e + 1 ) % 3].get() } );
        }
        const auto edge = nearest_in_reach( edge_distances );
        if ( edge != NO_LID )
        {
            return shifted( POSITION::edge0, edge );
        }
        // In 3D this also accepts points just off the plane. When the triangle is flattened to a
        // line, its edges cover it entirely, so points in reach have already been given a vertex
        // or an edge.
        return point_triangle_distance( point, triangle ) <= GLOBAL_EPSILON
                 ? POSITION::inside
                 : POSITION::outside;
    }

    POSITION point_tetrahedron_position( const Point< 3 >& point,
                                         const Tetrahedron& tetrahedron )
    {
        // The rows must stay in the order of edge01 to edge23 in POSITION, since the row number is
        // added to edge01.
        static constexpr std::array< std::array< local_index_t, 2 >, 6 > EDGES{
            { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } }
        };
        // Row f holds the three vertices other than f, so row 1 is made of 0, 2 and 3. The row
        // number is added to facet0.
        static constexpr std::array< std::array< local_index_t, 3 >, 4 > FACETS{
            { { 1, 3, 2 }, { 0, 2, 3 }, { 3, 1, 0 }, { 0, 1, 2 } }
        };
        if ( !near_box( point, tetrahedron ) )
        {
            return POSITION::outside;
        }
        const auto vertex =
          nearest_in_reach( vertex_distances< 3, 4 >( point, tetrahedron ) );
        if ( vertex != NO_LID )
        {
            return shifted( POSITION::vertex0, vertex );
        }
        const auto& vertices = tetrahedron.vertices();
        std::array< double, 6 > edge_distances;
        for ( local_index_t e = 0; e < 6; e++ )
        {
            edge_distances[e] = point_segment_distance(
              point,
              Segment< 3 >{ vertices[EDGES[e][0]].get(),
                            vertices[EDGES[e][1]].get() } );
        }
        const auto edge = nearest_in_reach( edge_distances );
        if ( edge != NO_LID )
        {
            return shifted( POSITION::edge01, edge );
        }
        // The facets have to be tested before the solid, since a point on a facet is at distance
        // zero from both.
        std::array< double, 4 > facet_distances;
        for ( local_index_t f = 0; f < 4; f++ )
        {
            facet_distances[f] = point_triangle_distance(
              point,
              Triangle< 3 >{ vertices[FACETS[f][0]].get(),
                             vertices[FACETS[f][1]].get(),
                             vertices[FACETS[f][2]].get() } );
        }
        const auto facet = nearest_in_reach( facet_distances );
        if ( facet != NO_LID )
        {
            return shifted( POSITION::facet0, facet );
        }
        // A point outside the solid but within the tolerance of it is also within the tolerance of
        // a facet, so it has normally been reported above. What remains is the true interior and
        // points too far away.
        return point_tetrahedron_distance( point, tetrahedron ) <=
                   GLOBAL_EPSILON
                 ? POSITION::inside
                 : POSITION::outside;
    }

    namespace detail
    {
        local_index_t position_to_index( POSITION position )
        {
            const auto code = static_cast< std::uint32_t >( position );
            const auto vertex0 =
              static_cast< std::uint32_t >( POSITION::vertex0 );
            const auto edge0 = static_cast< std::uint32_t >( POSITION::edge0 );
            // Accepts the codes 2 to 4 only. Code 5, vertex3, exists on a tetrahedron but not on a
            // triangle, so it falls through to the exception.
            if ( code >= vertex0 && code < vertex0 + 3 )
            {
                return static_cast< local_index_t >( code - vertex0 );
            }
            // Accepts 6 to 8; the tetrahedron edges start right after, at 9.
            if ( code >= edge0 && code < edge0 + 3 )
            {
                return static_cast< local_index_t >( code - edge0 );
            }
            throw KernovaException( "[position_to_index] Position ",
                                    code,
                                    " is not a triangle vertex or edge" );
        }
    } // namespace detail

    // The template bodies are in this source file, so other sources can link only to the
    // dimensions instantiated here. Another dimension needs its own line.
    template POSITION point_segment_position( const Point< 2 >&,
                                              const Segment< 2 >& );
    template POSITION point_segment_position( const Point< 3 >&,
                                              const Segment< 3 >& );
    template POSITION point_triangle_position( const Point< 2 >&,
                                               const Triangle< 2 >& );
    template POSITION point_triangle_position( const Point< 3 >&,
                                               const Triangle< 3 >& );
} // namespace quarn
