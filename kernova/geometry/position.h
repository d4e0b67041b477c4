#pragma once

#include <cstdint>
#include <kernova/geometry/basic_objects.h>

namespace quarn
{
    /// Where a point lies on a simplex. On a segment vertex0/vertex1 are its
    /// ends; on a triangle edge i runs from vertex i to vertex i + 1; on a
    /// tetrahedron edge ij joins vertices i and j and facet f is opposite
    /// vertex f.
    enum struct POSITION : std::uint32_t
    {
        outside = 0,
        inside = 1,
        vertex0 = 2,
        vertex1 = 3,
        vertex2 = 4,
        vertex3 = 5,
        edge0 = 6,
        edge1 = 7,
        edge2 = 8,
        edge01 = 9,
        edge02 = 10,
        edge03 = 11,
        edge12 = 12,
        edge13 = 13,
        edge23 = 14,
        facet0 = 15,
        facet1 = 16,
        facet2 = 17,
        facet3 = 18,
        parallel = 19
    };

    /// Tolerance-based positions: a point within GLOBAL_EPSILON of a vertex
    /// gives that vertex, else within GLOBAL_EPSILON of an edge that edge,
    /// else of a facet that facet, else within GLOBAL_EPSILON of the element
    /// `inside`, else `outside`. Among several vertices (edges, facets) in
    /// reach, the nearest wins, the lower index on ties. NaN coordinates give
    /// `outside`.
    template< index_t dimension >
    POSITION point_segment_position( const Point< dimension >& point,
                                     const Segment< dimension >& segment );

    template< index_t dimension >
    POSITION point_triangle_position( const Point< dimension >& point,
                                      const Triangle< dimension >& triangle );

    POSITION point_tetrahedron_position( const Point< 3 >& point,
                                         const Tetrahedron& tetrahedron );

    namespace detail
    {
        /// Local index of a triangle vertex (2, 3, 4 -> 0, 1, 2) or edge
        /// (6, 7, 8 -> 0, 1, 2); other positions raise KernovaException.
        local_index_t position_to_index( POSITION position );
    } // namespace detail
} // namespace quarn
