#pragma once

#include <array>
#include <kernova/basic/common.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/position.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class TetrahedralSolid;
} // namespace quarn

namespace quarn
{
    /// An element of a tetrahedral solid met by a straight path: a bare
    /// vertex (position outside, no facet), a vertex of a facet (vertex0 to
    /// vertex2), an edge of a facet (edge0 to edge2, no vertex) or the
    /// interior of a facet (inside, no vertex). Facet edge e joins the
    /// facet's vertices e and (e + 1) mod 3.
    struct SolidPath
    {
        static constexpr std::array< POSITION, 3 > VERTEX_POSITION{
            POSITION::vertex0,
            POSITION::vertex1,
            POSITION::vertex2
        };
        static constexpr std::array< POSITION, 3 > EDGE_POSITION{
            POSITION::edge0,
            POSITION::edge1,
            POSITION::edge2
        };

        SolidPath() = default;

        /// A bare vertex.
        explicit SolidPath( index_t path_vertex )
          : vertex( path_vertex )
        {
        }

        /// The element of the facet at the position; the vertex is set for
        /// the vertex positions.
        SolidPath( const SolidMesh< 3 >& solid,
                   const PolyhedronFacet& path_facet,
                   POSITION facet_position );

        /// A bare vertex or a facet vertex.
        bool is_vertex() const { return vertex != NO_ID; }

        bool is_facet_vertex() const;

        bool is_edge() const;

        bool is_facet() const { return position == POSITION::inside; }

        /// Raises std::out_of_range for an index above 2.
        static POSITION get_vertex_position( local_index_t index )
        {
            return VERTEX_POSITION.at( index );
        }

        /// Raises std::out_of_range for an index above 2.
        static POSITION get_edge_position( local_index_t index )
        {
            return EDGE_POSITION.at( index );
        }

        /// The local facet vertex of the position; raises KernovaException
        /// for a position that is not a facet vertex.
        local_index_t get_vertex_index() const;

        /// The local facet edge of the position; raises KernovaException
        /// for a position that is not a facet edge.
        local_index_t get_edge_index() const;

        /// The local facet vertex at end `end` (0 or 1) of the edge.
        local_index_t get_edge_vertex_id( local_index_t end ) const;

        /// Whether both denote the same element of the solid: the same facet
        /// seen from either side (the other's facet must have a neighbour
        /// when the facets differ, else std::bad_optional_access), the same
        /// edge vertices in any order, or the same vertex.
        bool are_same_paths( const SolidMesh< 3 >& solid,
                             const SolidPath& other ) const;

        POSITION position{ POSITION::outside };
        PolyhedronFacet facet{};
        index_t vertex{ NO_ID };
    };

    namespace detail
    {
        /// Raises KernovaException, its message beginning with `where`,
        /// when the element names a vertex or a polyhedron facet that the
        /// solid does not have.
        void check_solid_path_element_range( const SolidMesh< 3 >& solid,
                                             const SolidPath& element,
                                             std::string_view where );
    } // namespace detail

    /// The last two elements of a path under construction.
    struct PreviousPaths
    {
        PreviousPaths( const SolidPath& previous_path,
                       const SolidPath& current_path )
          : previous( std::make_unique< SolidPath >( previous_path ) )
          , current( std::make_unique< SolidPath >( current_path ) )
        {
        }

        std::unique_ptr< SolidPath > previous;
        std::unique_ptr< SolidPath > current;
    };

    /// The elements that the straight segment between two vertices of a
    /// tetrahedral solid meets, in order. The solid must outlive the finder
    /// and stay unedited while it is used (the segment refers to its
    /// points). Refuses vertices out of range. Read-only: finders may run
    /// at once on one solid.
    class SolidPathFinder
    {
    public:
        SolidPathFinder( const TetrahedralSolid< 3 >& solid,
                         index_t begin,
                         index_t end );

        index_t begin() const { return begin_; }

        index_t end() const { return end_; }

        const Segment< 3 >& segment() const { return segment_; }

        /// From the bare begin vertex to the end vertex; [begin] when they
        /// are equal, [begin, end] when they share a tetrahedron. Empty when
        /// the segment leaves the solid through a facet interior, finds no
        /// way on, or meets more elements than the solid has (a straight
        /// segment meets each vertex, edge and facet once).
        std::optional< std::vector< SolidPath > > find_path() const;

        std::optional< SolidPath > find_first_path() const;

        /// The first facet opposite the vertex, around it, that the segment
        /// meets.
        std::optional< SolidPath > find_next_path( index_t vertex ) const;

        /// The first other facet of the facet's tetrahedron that the segment
        /// meets.
        std::optional< SolidPath > find_next_facet(
          const PolyhedronFacet& facet ) const;

        /// Where the segment meets the facet; empty when it misses it or
        /// lies in its plane.
        std::optional< SolidPath > find_path_intersection_with_facet(
          const PolyhedronFacet& facet ) const;

        Triangle< 3 > facet_triangle( const PolyhedronFacet& facet ) const;

        std::optional< SolidPath > next_intersection(
          const PreviousPaths& paths ) const;

        /// Extends a path of at least two elements up to the end vertex;
        /// false when it cannot.
        bool find_next_paths( std::vector< SolidPath >& path ) const;

        /// At the end vertex, or at a facet whose tetrahedron beyond has the
        /// end vertex opposite it.
        bool stop_propagation( const SolidPath& path ) const;

        static PolyhedronFacet opposite_facet(
          const PolyhedronVertex& polyhedron_vertex );

        static PolyhedronVertex opposite_vertex( const PolyhedronFacet& facet );

        /// The vertex opposite the facet in the tetrahedron beyond it
        /// (std::bad_optional_access on the border).
        PolyhedronVertex adjacent_opposite_vertex(
          const PolyhedronFacet& facet ) const;

    private:
        const TetrahedralSolid< 3 >& solid_;
        index_t begin_;
        index_t end_;
        Segment< 3 > segment_;
    };

    /// Paths from a border vertex to another one along border facets,
    /// through the vertices and edges that lie in a triangle. The solid and
    /// the triangle must outlive the finder. Raises KernovaException when a
    /// vertex is out of range or not on the border, or when the triangle has
    /// no normal.
    class SolidBorderPathFinder
    {
    public:
        SolidBorderPathFinder( const TetrahedralSolid< 3 >& solid,
                               index_t begin,
                               index_t end,
                               const Triangle< 3 >& triangle );
        SolidBorderPathFinder( SolidBorderPathFinder&& other ) noexcept;
        SolidBorderPathFinder& operator=(
          SolidBorderPathFinder&& other ) noexcept;
        ~SolidBorderPathFinder();

        /// One path per way out of the begin vertex that reaches the end
        /// vertex, in the order of the ways out (possibly repeated). A walk
        /// that comes back to an element it passed gives no path.
        std::vector< std::vector< SolidPath > > find_paths() const;

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
