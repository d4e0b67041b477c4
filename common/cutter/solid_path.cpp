/*
 * Traces paths through a tetrahedral solid as lists of vertices, edges and facets met on the way.
 * SolidPathFinder follows the straight segment between two vertices from tetrahedron to
 * tetrahedron, while SolidBorderPathFinder follows the cut of a triangle through the border
 * facets. Both grow a vector of SolidPath from the begin vertex: the last element tells where to
 * go on from, and the one before it keeps the walk from turning back. The segment finder gives one
 * path or none; the border finder walks from every start around the begin vertex and keeps the
 * walks that arrive. Constructors check the vertices, so the walks can use them as indices
 * directly.
 */
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <common/cutter/solid_path.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <string_view>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::NO_ID;
    using quarn::PolyhedronFacet;
    using quarn::POSITION;
    using quarn::SolidPath;

    // Throws KernovaException for an index at or past the vertex count; with 8 vertices, 7 passes
    // and 8 throws. `finder` and `role` serve the message alone.
    void check_solid_path_vertex( const quarn::TetrahedralSolid< 3 >& solid,
                                  index_t vertex,
                                  std::string_view finder,
                                  std::string_view role )
    {
        if ( vertex >= solid.nb_vertices() )
        {
            throw quarn::KernovaException( "[",
                                           finder,
                                           "] Given ",
                                           role,
                                           " vertex ",
                                           vertex,
                                           " is out of range (",
                                           solid.nb_vertices(),
                                           " vertices)" );
        }
    }

    // True when the path crosses the inside of a facet with no tetrahedron behind it, so a segment
    // going through it leaves the solid. Border elements that are vertices or edges give false,
    // since a segment can touch those and go on inside.
    bool is_border_facet_interior( const quarn::TetrahedralSolid< 3 >& solid,
                                   const SolidPath& path )
    {
        return path.is_facet() &&
               solid.is_polyhedron_facet_on_border( path.facet );
    }

    /// A straight segment meets each vertex, edge and facet at most once.
    std::size_t max_straight_path_size(
      const quarn::TetrahedralSolid< 3 >& solid )
    {
        // The 10 stands for the 6 edges and 4 facets of a tetrahedron. Shared ones are counted
        // once per tetrahedron, so the bound is generous: a single tetrahedron gives 4 + 10 + 2 =
        // 16. The casts come before the multiplication so that it is done in std::size_t.
        return static_cast< std::size_t >( solid.nb_vertices() ) +
               10 * static_cast< std::size_t >( solid.nb_polyhedra() ) + 2;
    }

    /// What a border walk has passed: a vertex {v, NO_ID}, an edge by its
    /// sorted vertices.
    using BorderPathKey = std::array< index_t, 2 >;

    // Takes vertex and edge elements, the two kinds a border walk produces; an element inside a
    // facet has no key here. The second entry NO_ID keeps a vertex key apart from an edge key.
    BorderPathKey border_path_key( const quarn::TetrahedralSolid< 3 >& solid,
                                   const SolidPath& path )
    {
        if ( path.is_vertex() )
        {
            return { path.vertex, NO_ID };
        }
        auto vertices = solid.polyhedron_facet_edge_vertices(
          { path.facet, path.get_edge_index() } );
        // Two facets may list their shared edge in opposite directions. Sorting makes {7, 3} and
        // {3, 7} the same key, so a walk that comes back to the edge from another facet is
        // noticed.
        std::sort( vertices.begin(), vertices.end() );
        return vertices;
    }
} // namespace

namespace quarn
{
    SolidPath::SolidPath( const SolidMesh< 3 >& solid,
                          const PolyhedronFacet& path_facet,
                          POSITION facet_position )
      : position( facet_position )
      , facet( path_facet )
    {
        // The solid's vertex is looked up just for a position at a facet corner. For an edge or
        // the inside of the facet, `vertex` keeps its default and the element is known by facet
        // and position.
        if ( is_facet_vertex() )
        {
            vertex =
              solid.polyhedron_facet_vertex( { facet, get_vertex_index() } );
        }
    }

    bool SolidPath::is_facet_vertex() const
    {
        return position == POSITION::vertex0 || position == POSITION::vertex1 ||
               position == POSITION::vertex2;
    }

    bool SolidPath::is_edge() const
    {
        return position == POSITION::edge0 || position == POSITION::edge1 ||
               position == POSITION::edge2;
    }

    // Shares its conversion with get_edge_index, so the number alone does not tell a vertex from
    // an edge: test is_facet_vertex() before this one and is_edge() before the other.
    local_index_t SolidPath::get_vertex_index() const
    {
        return detail::position_to_index( position );
    }

    local_index_t SolidPath::get_edge_index() const
    {
        return detail::position_to_index( position );
    }

    // Edge e of a facet runs from local vertex e to local vertex e + 1, wrapping at 3. For edge 2,
    // end 0 gives (0 + 2) % 3 = 2 and end 1 gives (1 + 2) % 3 = 0.
    local_index_t SolidPath::get_edge_vertex_id( local_index_t end ) const
    {
        return static_cast< local_index_t >( ( end + get_edge_index() ) % 3 );
    }

    // Compares the geometry the elements stand for, not their handles, as one edge or facet can be
    // reached from several tetrahedra. Elements of different kinds are not the same, even when a
    // vertex is an end of the edge.
    bool SolidPath::are_same_paths( const SolidMesh< 3 >& solid,
                                    const SolidPath& other ) const
    {
        if ( is_facet() && other.is_facet() )
        {
            if ( facet == other.facet )
            {
                return true;
            }
            // A facet between two tetrahedra has one handle on each side, so differing handles
            // still match when one is the neighbour of the other.
            return solid.polyhedron_adjacent_facet( other.facet ).value() ==
                   facet;
        }
        if ( is_edge() && other.is_edge() )
        {
            const auto vertices = solid.polyhedron_facet_edge_vertices(
              { facet, get_edge_index() } );
            const auto others = solid.polyhedron_facet_edge_vertices(
              { other.facet, other.get_edge_index() } );
            // Both orders are tried because the facets that share an edge may run along it in
            // opposite directions.
            return ( vertices[0] == others[0] && vertices[1] == others[1] ) ||
                   ( vertices[0] == others[1] && vertices[1] == others[0] );
        }
        return is_vertex() && other.is_vertex() && vertex == other.vertex;
    }

    namespace detail
    {
        void check_solid_path_element_range( const SolidMesh< 3 >& solid,
                                             const SolidPath& element,
                                             std::string_view where )
        {
            // A plain vertex carries no facet, so its vertex index alone is tested. Other elements
            // need a tetrahedron of the solid and a local facet from 0 to 3, and a facet corner
            // needs a valid vertex index as well. That the corner really is that vertex is not
            // tested.
            const auto in_range =
              element.is_vertex() && !element.is_facet_vertex()
                ? element.vertex < solid.nb_vertices()
                : element.facet.polyhedron_id < solid.nb_polyhedra() &&
                    element.facet.facet_id < 4 &&
                    ( !element.is_vertex() ||
                      element.vertex < solid.nb_vertices() );
            if ( !in_range )
            {
                throw KernovaException(
                  where,
                  " A path element names vertex ",
                  element.vertex,
                  ", polyhedron ",
                  element.facet.polyhedron_id,
                  " local facet ",
                  static_cast< int >( element.facet.facet_id ),
                  ": an element of the solid is needed" );
            }
        }
    } // namespace detail

    SolidPathFinder::SolidPathFinder( const TetrahedralSolid< 3 >& solid,
                                      index_t begin,
                                      index_t end )
      : solid_( solid )
      , begin_( begin )
      , end_( end )
    {
        // Both indices are checked before the segment is built, because building it reads their
        // points from the solid.
        check_solid_path_vertex( solid, begin, "SolidPathFinder", "begin" );
        check_solid_path_vertex( solid, end, "SolidPathFinder", "end" );
        segment_ = Segment< 3 >{ solid.point( begin ), solid.point( end ) };
    }

    // Returns the elements from begin to end inclusive, or std::nullopt when the segment cannot be
    // followed to the end inside the solid. Equal begin and end give a path of one element, which
    // also spares the walk a segment of zero length.
    std::optional< std::vector< SolidPath > > SolidPathFinder::find_path() const
    {
        std::vector< SolidPath > path{ SolidPath{ begin_ } };
        if ( begin_ == end_ )
        {
            return path;
        }
        // Two vertices of one tetrahedron are joined by an edge, so the path is just {begin, end}.
        // Finding this from the vertex indices avoids intersection tests on a segment that lies
        // along facets.
        for ( const auto& around : solid_.polyhedra_around_vertex( begin_ ) )
        {
            for ( const local_index_t v : { 0, 1, 2, 3 } )
            {
                if ( v != around.vertex_id &&
                     solid_.polyhedron_vertex( { around.polyhedron_id, v } ) ==
                       end_ )
                {
                    path.emplace_back( end_ );
                    return path;
                }
            }
        }
        auto first = find_first_path();
        if ( !first )
        {
            return std::nullopt;
        }
        // The path must hold two elements before find_next_paths runs, since each of its steps
        // reads the last element and the one before it.
        path.push_back( std::move( first.value() ) );
        if ( !find_next_paths( path ) )
        {
            return std::nullopt;
        }
        return path;
    }

    std::optional< SolidPath > SolidPathFinder::find_first_path() const
    {
        return find_next_path( begin_ );
    }

    // A segment that starts at a vertex and enters a tetrahedron around it leaves through the
    // facet opposite that vertex, so one facet per tetrahedron is tested. The first hit is
    // returned with no check against an earlier element, which suits the begin vertex, as nothing
    // lies behind it.
    std::optional< SolidPath > SolidPathFinder::find_next_path(
      index_t vertex ) const
    {
        for ( const auto& around : solid_.polyhedra_around_vertex( vertex ) )
        {
            if ( auto path = find_path_intersection_with_facet(
                   opposite_facet( around ) ) )
            {
                return path;
            }
        }
        return std::nullopt;
    }

    // `facet` is the side by which the segment entered its tetrahedron; leaving it out keeps the
    // walk from finding the same crossing again. When the segment leaves through an edge or a
    // vertex, several facets can report it, and the lowest local facet names it.
    std::optional< SolidPath > SolidPathFinder::find_next_facet(
      const PolyhedronFacet& facet ) const
    {
        for ( const local_index_t f : { 0, 1, 2, 3 } )
        {
            if ( f == facet.facet_id )
            {
                continue;
            }
            if ( auto path = find_path_intersection_with_facet(
                   { facet.polyhedron_id, f } ) )
            {
                return path;
            }
        }
        return std::nullopt;
    }

    std::optional< SolidPath >
    SolidPathFinder::find_path_intersection_with_facet(
      const PolyhedronFacet& facet ) const
    {
        // The second value of the result is the position on the triangle. It becomes the position
        // of the path element, so a hit at a corner or on a side is recorded as a vertex or an
        // edge rather than as a facet crossing.
        const auto on_triangle = segment_triangle_intersection_detection(
                                   segment_, facet_triangle( facet ) )
                                   .second;
        // A facet parallel to the segment gives no single crossing point, so it counts as no hit
        // and the element has to come from another facet.
        if ( on_triangle == POSITION::outside ||
             on_triangle == POSITION::parallel )
        {
            return std::nullopt;
        }
        return SolidPath{ solid_, facet, on_triangle };
    }

    Triangle< 3 > SolidPathFinder::facet_triangle(
      const PolyhedronFacet& facet ) const
    {
        return solid_.triangle( facet );
    }

    // Picks the facets to test from the kind of the current element. The previous element matters
    // at a vertex or an edge, where the tetrahedra on all sides are searched; at a facet, moving
    // to the neighbour already fixes the direction.
    std::optional< SolidPath > SolidPathFinder::next_intersection(
      const PreviousPaths& paths ) const
    {
        const auto& previous = *paths.previous;
        const auto& current = *paths.current;
        if ( current.is_facet() )
        {
            const auto beyond =
              solid_.polyhedron_adjacent_facet( current.facet );
            if ( !beyond )
            {
                return std::nullopt;
            }
            // The search goes on from the neighbour's own handle of the facet, so the tetrahedron
            // tested is the one ahead and not the one just crossed.
            return find_next_facet( beyond.value() );
        }
        if ( current.is_vertex() )
        {
            for ( const auto& around :
                  solid_.polyhedra_around_vertex( current.vertex ) )
            {
                auto path =
                  find_path_intersection_with_facet( opposite_facet( around ) );
                // The segment also hits the facets on the side it came from. Without this test the
                // walk could step back to the previous element and swing between the two.
                if ( path && !previous.are_same_paths( solid_, path.value() ) )
                {
                    return path;
                }
            }
            return std::nullopt;
        }
        if ( current.is_edge() )
        {
            const auto vertices = solid_.polyhedron_facet_edge_vertices(
              { current.facet, current.get_edge_index() } );
            // The facet of the current element belongs to a tetrahedron that holds the edge, which
            // is passed along with the edge's vertices to go round it.
            for ( const auto tetrahedron : solid_.polyhedra_around_edge(
                    vertices, current.facet.polyhedron_id ) )
            {
                for ( const auto& facet : solid_.opposite_edge_incident_facets(
                        tetrahedron, vertices ) )
                {
                    auto path = find_path_intersection_with_facet( facet );
                    if ( path &&
                         !previous.are_same_paths( solid_, path.value() ) )
                    {
                        return path;
                    }
                }
            }
        }
        return std::nullopt;
    }

    // Extends a path of at least two elements until it reaches the end vertex. On false the path
    // keeps the elements added so far, so the caller has to drop it, as find_path does.
    bool SolidPathFinder::find_next_paths(
      std::vector< SolidPath >& path ) const
    {
        // This test has to come before stop_propagation, which reads the tetrahedron behind a
        // facet and would throw std::bad_optional_access at the border. The test after each
        // push_back does the same for later elements.
        if ( is_border_facet_interior( solid_, path.back() ) )
        {
            return false;
        }
        const auto max_size = max_straight_path_size( solid_ );
        while ( true )
        {
            const auto& last = path.back();
            if ( stop_propagation( last ) )
            {
                // A walk can stop one element early, at a facet whose neighbour has the end vertex
                // as its far corner; the end is then added here. A path {begin, facet} becomes
                // {begin, facet, end}, while one already at the end vertex stays as it is.
                if ( !( last.is_vertex() && last.vertex == end_ ) )
                {
                    path.emplace_back( end_ );
                }
                return true;
            }
            // A straight segment cannot meet this many elements, so a path that reaches the limit
            // is going round in circles. Giving up here bounds the loop, which compares a new
            // element with just one earlier one.
            if ( path.size() >= max_size )
            {
                return false;
            }
            // `last` refers into the vector and may dangle once push_back reallocates it. The next
            // element is therefore computed in full first, and the reference is taken again at the
            // top of the loop.
            auto next =
              next_intersection( PreviousPaths{ path[path.size() - 2], last } );
            if ( !next )
            {
                return false;
            }
            path.push_back( std::move( next.value() ) );
            if ( is_border_facet_interior( solid_, path.back() ) )
            {
                return false;
            }
        }
    }

    bool SolidPathFinder::stop_propagation( const SolidPath& path ) const
    {
        if ( path.is_vertex() )
        {
            return path.vertex == end_;
        }
        if ( path.is_facet() )
        {
            // When the corner beyond the facet is the end vertex, the rest of the segment lies
            // inside that one tetrahedron and no other facet needs testing. The facet must have a
            // neighbour.
            return solid_.polyhedron_vertex(
                     adjacent_opposite_vertex( path.facet ) ) == end_;
        }
        // From an edge the walk takes a normal step, which reports the end vertex when a tested
        // facet is hit at that corner.
        return false;
    }

    // In a tetrahedron, local facet i is the one without local vertex i, so the index carries over
    // unchanged: vertex 2 faces facet 2. opposite_vertex uses the same rule the other way.
    PolyhedronFacet SolidPathFinder::opposite_facet(
      const PolyhedronVertex& polyhedron_vertex )
    {
        return { polyhedron_vertex.polyhedron_id, polyhedron_vertex.vertex_id };
    }

    PolyhedronVertex SolidPathFinder::opposite_vertex(
      const PolyhedronFacet& facet )
    {
        return { facet.polyhedron_id, facet.facet_id };
    }

    PolyhedronVertex SolidPathFinder::adjacent_opposite_vertex(
      const PolyhedronFacet& facet ) const
    {
        return opposite_vertex(
          solid_.polyhedron_adjacent_facet( facet ).value() );
    }

    // Walks over border facets, going from vertex or crossed edge to the next vertex or crossed
    // edge. start_elements gives the second element of each walk, extend repeats vertex_step or
    // edge_step, and candidate decides for a single facet where the triangle's cut goes on.
    class SolidBorderPathFinder::Impl
    {
        using Path = std::vector< SolidPath >;
        using LocalIndices = absl::InlinedVector< local_index_t, 3 >;

    public:
        Impl( const TetrahedralSolid< 3 >& solid,
              index_t begin,
              index_t end,
              const Triangle< 3 >& triangle )
          : solid_( solid )
          , begin_( begin )
          , end_( end )
          , triangle_( triangle )
        {
            static constexpr std::string_view FINDER{
                "SolidBorderPathFinder::SolidBorderPathFinder"
            };
            // The range checks come first because the border checks below use the indices on the
            // solid. Begin and end may be equal, in which case the paths are loops.
            check_solid_path_vertex( solid, begin, FINDER, "begin" );
            check_solid_path_vertex( solid, end, FINDER, "end" );
            if ( !solid.is_vertex_on_border( begin ) )
            {
                throw KernovaException( "[SolidBorderPathFinder::"
                                        "SolidBorderPathFinder] Given begin "
                                        "vertex is not on border" );
            }
            if ( !solid.is_vertex_on_border( end ) )
            {
                throw KernovaException( "[SolidBorderPathFinder::"
                                        "SolidBorderPathFinder] Given end "
                                        "vertex is not on border" );
            }
            // A triangle whose corners are on one line has no normal and so no plane to cut the
            // border with.
            if ( !triangle.normal() )
            {
                throw KernovaException( "[SolidBorderPathFinder::"
                                        "SolidBorderPathFinder] Given "
                                        "triangle has no normal" );
            }
        }

        // Gives one path for each start from which the end vertex is reached, and an empty vector
        // when none is. Equal starts are not merged: a vertex shared by two border facets can be
        // listed for both and is then walked from twice.
        std::vector< Path > find_paths() const
        {
            std::vector< Path > paths;
            for ( const auto& start : start_elements() )
            {
                Path path{ SolidPath{ begin_ }, start };
                if ( extend( path ) )
                {
                    paths.push_back( std::move( path ) );
                }
            }
            return paths;
        }

    private:
        /// The first candidate of the facet: one of the listed facet
        /// vertices when it is the end vertex or lies in the triangle, else
        /// one of the listed facet edges that the triangle crosses strictly
        /// between its ends.
        std::optional< SolidPath > candidate( const PolyhedronFacet& facet,
                                              const LocalIndices& vertices,
                                              const LocalIndices& edges ) const
        {
            const auto facet_vertices =
              solid_.polyhedron_facet_vertices( facet );
            // Vertices are tried before edges, so a cut through a corner is recorded as that
            // vertex. The end vertex is accepted without a position test, which lets a walk arrive
            // even if that point is computed as just outside the triangle.
            for ( const auto v : vertices )
            {
                const auto vertex = facet_vertices[v];
                if ( vertex == end_ ||
                     point_triangle_position( solid_.point( vertex ),
                                              triangle_ ) != POSITION::outside )
                {
                    return SolidPath{ vertex };
                }
            }
            for ( const auto e : edges )
            {
                const Segment< 3 > segment{ solid_.point( facet_vertices[e] ),
                                            solid_.point(
                                              facet_vertices[( e + 1 ) % 3] ) };
                // The first value is the position on the edge, and `inside` rules out its two
                // ends. A cut at an end belongs to a vertex and is left to the loop above.
                if ( segment_triangle_intersection_detection( segment,
                                                              triangle_ )
                       .first == POSITION::inside )
                {
                    return SolidPath{ solid_,
                                      facet,
                                      SolidPath::get_edge_position( e ) };
                }
            }
            return std::nullopt;
        }

        /// The candidate of a border facet around `vertex`: the other facet
        /// vertices but the excluded one, and the edge opposite `vertex`.
        std::optional< SolidPath > vertex_facet_candidate(
          const PolyhedronFacet& facet,
          index_t vertex,
          index_t excluded ) const
        {
            const auto facet_vertices =
              solid_.polyhedron_facet_vertices( facet );
            LocalIndices vertices;
            LocalIndices edges;
            for ( const local_index_t v : { 0, 1, 2 } )
            {
                if ( facet_vertices[v] == vertex )
                {
                    // The edge opposite local vertex v starts at the next vertex. For v = 2 this
                    // is (2 + 1) % 3 = 0, and edge 0 runs from vertex 0 to vertex 1. The two edges
                    // that touch `vertex` are left out, as the walk is already on them.
                    edges.push_back(
                      static_cast< local_index_t >( ( v + 1 ) % 3 ) );
                }
                else if ( facet_vertices[v] != excluded )
                {
                    vertices.push_back( v );
                }
            }
            return candidate( facet, vertices, edges );
        }

        /// Calls `on_facet` with each border facet containing the vertex,
        /// tetrahedra around it in order, local facets 0 to 3; stops when
        /// it returns true.
        template< typename OnFacet >
        void for_each_border_facet( index_t vertex,
                                    const OnFacet& on_facet ) const
        {
            for ( const auto& around :
                  solid_.polyhedra_around_vertex( vertex ) )
            {
                for ( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    const PolyhedronFacet facet{ around.polyhedron_id, f };
                    // The local facet with the number of the vertex lies opposite it and does not
                    // contain it, so it is passed over even when it is on the border.
                    if ( f != around.vertex_id &&
                         solid_.is_polyhedron_facet_on_border( facet ) &&
                         on_facet( facet ) )
                    {
                        return;
                    }
                }
            }
        }

        std::vector< SolidPath > start_elements() const
        {
            std::vector< SolidPath > starts;
            for_each_border_facet( begin_,
                                   [&]( const PolyhedronFacet& facet )
                                   {
                                       // Passing begin_ as the excluded vertex excludes nothing
                                       // more, since it is already the vertex being left.
                                       // Returning false makes the visit cover all border facets,
                                       // with at most one start from each.
                                       if ( auto start = vertex_facet_candidate(
                                              facet, begin_, begin_ ) )
                                       {
                                           starts.push_back( start.value() );
                                       }
                                       return false;
                                   } );
            return starts;
        }

        /// Walks on from the last element until the end vertex; false when
        /// the walk finds no way on or comes back to another element it
        /// passed.
        bool extend( Path& path ) const
        {
            // Begin and start are entered as passed before the first step. As every later step
            // needs a new key and the solid has a finite number of vertices and edges, the walk
            // must end.
            std::vector< BorderPathKey > passed;
            for ( const auto& element : path )
            {
                passed.push_back( border_path_key( solid_, element ) );
            }
            while ( true )
            {
                const auto& last = path.back();
                if ( last.is_vertex() && last.vertex == end_ )
                {
                    return true;
                }
                const auto& before = path[path.size() - 2];
                const auto next = last.is_vertex() ? vertex_step( last, before )
                                                   : edge_step( last, before );
                if ( !next )
                {
                    return false;
                }
                if ( next->is_vertex() && next->vertex == end_ )
                {
                    // Arrival first: a loop's end is its begin vertex.
                    path.push_back( next.value() );
                    return true;
                }
                const auto key = border_path_key( solid_, next.value() );
                if ( std::find( passed.begin(), passed.end(), key ) !=
                     passed.end() )
                {
                    return false;
                }
                passed.push_back( key );
                path.push_back( next.value() );
            }
        }

        std::optional< SolidPath > vertex_step( const SolidPath& last,
                                                const SolidPath& before ) const
        {
            // If the walk came from a vertex, that vertex is kept out of the candidates, so a
            // facet holding it can still offer another way on. If it came from an edge, NO_ID
            // excludes no vertex.
            const auto excluded = before.is_vertex() ? before.vertex : NO_ID;
            std::optional< SolidPath > next;
            for_each_border_facet( last.vertex,
                                   [&]( const PolyhedronFacet& facet )
                                   {
                                       next = vertex_facet_candidate(
                                         facet, last.vertex, excluded );
                                       return next.has_value();
                                   } );
            if ( next && before.are_same_paths( solid_, next.value() ) )
            {
                return std::nullopt;
            }
            return next;
        }

        // Leaves a crossed edge by another border facet that contains it. That facet can belong to
        // a different tetrahedron, so those around the edge are searched, starting from the one
        // the edge was found in.
        std::optional< SolidPath > edge_step( const SolidPath& last,
                                              const SolidPath& before ) const
        {
            const auto edge_vertices = solid_.polyhedron_facet_edge_vertices(
              { last.facet, last.get_edge_index() } );
            for ( const auto tetrahedron : solid_.polyhedra_around_edge(
                    edge_vertices, last.facet.polyhedron_id ) )
            {
                const auto local = solid_.edge_vertices_in_polyhedron(
                  tetrahedron, edge_vertices );
                if ( !local )
                {
                    continue;
                }
                for ( const local_index_t f : { 0, 1, 2, 3 } )
                {
                    const PolyhedronFacet facet{ tetrahedron, f };
                    // Facets numbered like one of the edge's local vertices lack that vertex and
                    // so do not contain the edge. With local vertices 0 and 2, facets 1 and 3
                    // remain; the facet the walk came over and facets inside the solid are dropped
                    // as well.
                    if ( facet == last.facet || f == local->at( 0 ) ||
                         f == local->at( 1 ) ||
                         !solid_.is_polyhedron_facet_on_border( facet ) )
                    {
                        continue;
                    }
                    const auto facet_vertices =
                      solid_.polyhedron_facet_vertices( facet );
                    local_index_t third{ 0 };
                    // Finds the corner that is not on the edge. Two of the facet's three corners
                    // are the edge's ends, so the loop stops at index 2 at the latest.
                    while ( facet_vertices[third] == edge_vertices[0] ||
                            facet_vertices[third] == edge_vertices[1] )
                    {
                        ++third;
                    }
                    const auto before_third =
                      static_cast< local_index_t >( ( third + 2 ) % 3 );
                    // These are the two edges that meet at the third corner; the remaining one is
                    // the edge being left. For third = 1 they are 1 and (1 + 2) % 3 = 0, sorted to
                    // {0, 1} so that the lower edge is tried first.
                    LocalIndices edges{ third, before_third };
                    std::sort( edges.begin(), edges.end() );
                    auto next = candidate( facet, { third }, edges );
                    // A candidate equal to the element before the edge would turn the walk back,
                    // so it is passed over and the search goes on with the next facet.
                    if ( next &&
                         !before.are_same_paths( solid_, next.value() ) )
                    {
                        return next;
                    }
                }
            }
            return std::nullopt;
        }

    private:
        // The solid and the triangle are held by reference, so both must outlive the finder and
        // find_paths reads their state at the time of the call.
        const TetrahedralSolid< 3 >& solid_;
        index_t begin_;
        index_t end_;
        const Triangle< 3 >& triangle_;
    };

    SolidBorderPathFinder::SolidBorderPathFinder(
      const TetrahedralSolid< 3 >& solid,
      index_t begin,
      index_t end,
      const Triangle< 3 >& triangle )
      : impl_{ std::make_unique< Impl >( solid, begin, end, triangle ) }
    {
    }

    // The moves and the destructor are defaulted below the definition of Impl because destroying
    // it needs the complete type. A finder that has been moved from holds no Impl, so find_paths
    // must not be called on it.
    SolidBorderPathFinder::SolidBorderPathFinder(
      SolidBorderPathFinder&& other ) noexcept = default;
    SolidBorderPathFinder& SolidBorderPathFinder::operator=(
      SolidBorderPathFinder&& other ) noexcept = default;
    SolidBorderPathFinder::~SolidBorderPathFinder() = default;

    std::vector< std::vector< SolidPath > > SolidBorderPathFinder::find_paths()
      const
    {
        return impl_->find_paths();
    }
} // namespace quarn
