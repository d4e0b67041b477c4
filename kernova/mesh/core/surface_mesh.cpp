/*
 * Answers topological and geometric queries on a polygon mesh stored as flat arrays. Corner
 * vertices and edge adjacencies are parallel: local edge e of a polygon starts at its corner e,
 * and both sit at first_corner() + e. Each vertex links to one corner, from which cross_edge()
 * steps from polygon to polygon through the adjacencies; neighbourhood, border and edge searches
 * are built on that step, so they see only polygons connected to the link in this way. Areas and
 * normals come from a fan of cross products. The index of distinct edges is optional and built
 * from the corners when enabled.
 */
#include <algorithm>
#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/surface_mesh.h>

namespace
{
    /// The local index after `local` in a polygon of `nb` corners.
    quarn::local_index_t surface_mesh_next_local( quarn::local_index_t local,
                                                  quarn::local_index_t nb )
    {
        return static_cast< quarn::local_index_t >(
          local + 1 == nb ? 0 : local + 1 );
    }

    /// Out of line: the walks around a vertex inline the step across an
    /// edge.
    [[noreturn, gnu::cold, gnu::noinline]] void throw_not_adjacent(
      quarn::index_t adjacent,
      quarn::index_t polygon,
      quarn::index_t vertex,
      quarn::index_t other )
    {
        throw quarn::KernovaException( "[SurfaceMesh] Polygon ",
                                       adjacent,
                                       " is set adjacent to polygon ",
                                       polygon,
                                       " but has no edge joining vertices ",
                                       vertex,
                                       " and ",
                                       other );
    }
} // namespace

namespace quarn
{
    namespace
    {
        double cross( const Vector< 2 >& a, const Vector< 2 >& b )
        {
            return a.value( 0 ) * b.value( 1 ) - a.value( 1 ) * b.value( 0 );
        }

        Vector< 3 > cross( const Vector< 3 >& a, const Vector< 3 >& b )
        {
            return a.cross( b );
        }

        /// Twice the signed area vector of the polygon (sum of the fan
        /// triangles' cross products): a scalar in 2D, a vector in 3D.
        template< index_t dimension >
        auto area_vector( const SurfaceMesh< dimension >& mesh,
                          index_t polygon )
        {
            const auto nb = mesh.nb_polygon_vertices( polygon );
            // The fan is rooted at corner 0. For the unit square (0,0), (1,0), (1,1), (0,1), the
            // two triangles give 1 + 1 = 2, twice its area. Triangles that turn the other way
            // count negatively, which is what makes concave polygons come out right.
            const auto& p0 =
              mesh.point( mesh.polygon_vertex( { polygon, 0 } ) );
            decltype( cross( Vector< dimension >{},
                             Vector< dimension >{} ) ) sum{};
            for ( local_index_t v = 1; v + 1 < nb; ++v )
            {
                const auto next = static_cast< local_index_t >( v + 1 );
                sum += cross(
                  Vector< dimension >{
                    p0, mesh.point( mesh.polygon_vertex( { polygon, v } ) ) },
                  Vector< dimension >{
                    p0,
                    mesh.point( mesh.polygon_vertex( { polygon, next } ) ) } );
            }
            return sum;
        }
    } // namespace

    // One step of a turn around a vertex: the corner that holds the vertex in the polygon just
    // entered, and the other edge of that polygon touching the vertex, through which the turn goes
    // on.
    template< index_t dimension >
    struct SurfaceMesh< dimension >::FanStep
    {
        PolygonVertex corner;
        PolygonEdge exit;
    };

    template< index_t dimension >
    SurfaceMesh< dimension >::SurfaceMesh( local_index_t polygon_size )
      : fixed_size_( polygon_size )
    {
        // Only a mesh built with polygon size 0 uses the offsets table, which holds a single 0
        // before any polygon is added. The move operations put a moved-from mesh back to this
        // state.
        if ( fixed_size_ == 0 )
        {
            offsets_.push_back( 0 );
        }
    }

    template< index_t dimension >
    SurfaceMesh< dimension >::SurfaceMesh( SurfaceMesh&& other ) noexcept
      : VertexSet( std::move( other ) )
      , fixed_size_( other.fixed_size_ )
      , points_( std::move( other.points_ ) )
      , links_( std::move( other.links_ ) )
      , corners_( std::move( other.corners_ ) )
      , adjacents_( std::move( other.adjacents_ ) )
      , offsets_( std::move( other.offsets_ ) )
      , polygon_attributes_( std::move( other.polygon_attributes_ ) )
      , edges_( std::move( other.edges_ ) )
    {
        // The edge index holds a raw pointer to its mesh, so it must follow the move; otherwise
        // edge lengths would be read from the emptied source.
        if ( edges_ )
        {
            edges_->mesh_ = this;
        }
        other.offsets_.assign( other.fixed_size_ == 0 ? 1 : 0, 0 );
    }

    template< index_t dimension >
    SurfaceMesh< dimension >& SurfaceMesh< dimension >::operator=(
      SurfaceMesh&& other ) noexcept
    {
        // Without this exit, a self-move would reach the reset of other.offsets_ below and wipe
        // the table of the mesh being kept.
        if ( this == &other )
        {
            return *this;
        }
        VertexSet::operator=( std::move( other ) );
        fixed_size_ = other.fixed_size_;
        points_ = std::move( other.points_ );
        links_ = std::move( other.links_ );
        corners_ = std::move( other.corners_ );
        adjacents_ = std::move( other.adjacents_ );
        offsets_ = std::move( other.offsets_ );
        polygon_attributes_ = std::move( other.polygon_attributes_ );
        edges_ = std::move( other.edges_ );
        if ( edges_ )
        {
            edges_->mesh_ = this;
        }
        other.offsets_.assign( other.fixed_size_ == 0 ? 1 : 0, 0 );
        return *this;
    }

    template< index_t dimension >
    SurfaceMesh< dimension >::~SurfaceMesh() = default;

    template< index_t dimension >
    std::unique_ptr< SurfaceMesh< dimension > >
    SurfaceMesh< dimension >::create( const MeshImpl& impl )
    {
        return detail::create_mesh_as< SurfaceMesh< dimension > >( impl );
    }

    template< index_t dimension >
    std::unique_ptr< SurfaceMesh< dimension > >
    SurfaceMesh< dimension >::clone() const
    {
        return detail::clone_mesh< SurfaceMesh< dimension >,
                                   SurfaceMeshBuilder< dimension > >( *this );
    }

    template< index_t dimension >
    PolygonVertices SurfaceMesh< dimension >::polygon_vertices(
      index_t polygon ) const
    {
        const auto first = first_corner( polygon );
        const auto nb = nb_polygon_vertices( polygon );
        return PolygonVertices( corners_.begin() + first,
                                corners_.begin() + first + nb );
    }

    template< index_t dimension >
    index_t SurfaceMesh< dimension >::polygon_edge_vertex(
      const PolygonEdge& polygon_edge,
      local_index_t vertex ) const
    {
        check_corner( polygon_edge.polygon_id, polygon_edge.edge_id );
        const auto nb = nb_polygon_vertices( polygon_edge.polygon_id );
        // Vertex 0 is the start of the edge and 1 its end; the modulo wraps past the last corner.
        // For edge 2 of a triangle, vertex 1 is corner (2 + 1) % 3 = 0.
        return corners_[first_corner( polygon_edge.polygon_id ) +
                        ( polygon_edge.edge_id + vertex ) % nb];
    }

    template< index_t dimension >
    std::array< index_t, 2 > SurfaceMesh< dimension >::polygon_edge_vertices(
      const PolygonEdge& polygon_edge ) const
    {
        check_corner( polygon_edge.polygon_id, polygon_edge.edge_id );
        const auto first = first_corner( polygon_edge.polygon_id );
        const auto nb = nb_polygon_vertices( polygon_edge.polygon_id );
        return { corners_[first + polygon_edge.edge_id],
                 corners_[first + surface_mesh_next_local( polygon_edge.edge_id,
                                                           nb )] };
    }

    template< index_t dimension >
    PolygonVertex SurfaceMesh< dimension >::next_polygon_vertex(
      const PolygonVertex& polygon_vertex ) const
    {
        check_corner( polygon_vertex.polygon_id, polygon_vertex.vertex_id );
        const auto nb = nb_polygon_vertices( polygon_vertex.polygon_id );
        return { polygon_vertex.polygon_id,
                 surface_mesh_next_local( polygon_vertex.vertex_id, nb ) };
    }

    template< index_t dimension >
    PolygonVertex SurfaceMesh< dimension >::previous_polygon_vertex(
      const PolygonVertex& polygon_vertex ) const
    {
        check_corner( polygon_vertex.polygon_id, polygon_vertex.vertex_id );
        const auto nb = nb_polygon_vertices( polygon_vertex.polygon_id );
        // Corner 0 is handled apart, so that stepping back wraps to the last corner instead of
        // computing 0 - 1.
        return { polygon_vertex.polygon_id,
                 static_cast< local_index_t >( polygon_vertex.vertex_id == 0
                                                 ? nb - 1
                                                 : polygon_vertex.vertex_id -
                                                     1 ) };
    }

    template< index_t dimension >
    PolygonEdge SurfaceMesh< dimension >::next_polygon_edge(
      const PolygonEdge& polygon_edge ) const
    {
        // An edge has the local index of the corner it starts from, so stepping along corners also
        // steps along edges.
        return PolygonEdge{ next_polygon_vertex(
          PolygonVertex{ polygon_edge } ) };
    }

    template< index_t dimension >
    PolygonEdge SurfaceMesh< dimension >::previous_polygon_edge(
      const PolygonEdge& polygon_edge ) const
    {
        return PolygonEdge{ previous_polygon_vertex(
          PolygonVertex{ polygon_edge } ) };
    }

    // The adjacency stores only the neighbouring polygon, so the matching edge is searched among
    // its corners. The result is empty on a border, and also when the neighbour has no edge
    // joining the two vertices, a case where cross_edge() throws instead.
    template< index_t dimension >
    std::optional< PolygonEdge >
    SurfaceMesh< dimension >::polygon_adjacent_edge(
      const PolygonEdge& polygon_edge ) const
    {
        const auto adjacent = adjacent_slot( polygon_edge );
        if ( adjacent == NO_ID )
        {
            return std::nullopt;
        }
        const auto vertices = polygon_edge_vertices( polygon_edge );
        const auto first = first_corner( adjacent );
        const auto nb = nb_polygon_vertices( adjacent );
        // Neighbours with the same orientation run along the shared edge in opposite directions,
        // so a reversed match wins at once. An edge in the same direction, as in a flipped
        // neighbour, is only remembered and returned if no reversed one turns up.
        std::optional< PolygonEdge > same_direction;
        for ( local_index_t e = 0; e < nb; ++e )
        {
            const auto start = corners_[first + e];
            const auto end = corners_[first + surface_mesh_next_local( e, nb )];
            if ( start == vertices[1] && end == vertices[0] )
            {
                return PolygonEdge{ adjacent, e };
            }
            if ( !same_direction && start == vertices[0] && end == vertices[1] )
            {
                same_direction.emplace( adjacent, e );
            }
        }
        return same_direction;
    }

    template< index_t dimension >
    bool SurfaceMesh< dimension >::is_polygon_on_border( index_t polygon ) const
    {
        const auto first = first_corner( polygon );
        const auto nb = nb_polygon_vertices( polygon );
        for ( local_index_t e = 0; e < nb; ++e )
        {
            // A border edge is one whose adjacency slot holds NO_ID.
            if ( adjacents_[first + e] == NO_ID )
            {
                return true;
            }
        }
        return false;
    }

    template< index_t dimension >
    absl::InlinedVector< PolygonEdge, 3 >
    SurfaceMesh< dimension >::polygon_edges_on_border( index_t polygon ) const
    {
        absl::InlinedVector< PolygonEdge, 3 > result;
        const auto first = first_corner( polygon );
        const auto nb = nb_polygon_vertices( polygon );
        for ( local_index_t e = 0; e < nb; ++e )
        {
            if ( adjacents_[first + e] == NO_ID )
            {
                result.emplace_back( polygon, e );
            }
        }
        return result;
    }

    // Inlined: the walks around a vertex take one step per polygon.
    template< index_t dimension >
    [[gnu::always_inline]] inline auto SurfaceMesh< dimension >::cross_edge(
      const PolygonEdge& exit,
      index_t vertex ) const -> std::optional< FanStep >
    {
        check_corner( exit.polygon_id, exit.edge_id );
        const auto exit_first = first_corner( exit.polygon_id );
        const auto adjacent = adjacents_[exit_first + exit.edge_id];
        if ( adjacent == NO_ID )
        {
            return std::nullopt;
        }
        const auto start = corners_[exit_first + exit.edge_id];
        // The vertex must be one of the two ends of the exit edge. Only the start is compared: if
        // it is not the vertex, the vertex is taken to be the end, and the start is the far side.
        const auto other =
          start == vertex
            ? corners_[exit_first +
                       surface_mesh_next_local(
                         exit.edge_id, nb_polygon_vertices( exit.polygon_id ) )]
            : start;
        const auto* corners = corners_.data() + first_corner( adjacent );
        // The edge from `other` to `vertex` first, then the one from
        // `vertex` to `other`; a triangle's three corners are unrolled.
        const auto step = [adjacent, corners, vertex, other](
                            local_index_t nb ) -> std::optional< FanStep > {
            // This pass serves turns that leave through the edge starting at the vertex. With
            // triangles A (0, 1, 2) and B (0, 2, 3), leaving B around vertex 0 through 0-2 finds
            // edge 2-0 of A. The vertex is at its corner 0, and the exit is edge 0, which again
            // starts at the vertex, so the turn keeps its direction.
            for ( local_index_t e = 0; e < nb; ++e )
            {
                const auto next = surface_mesh_next_local( e, nb );
                if ( corners[e] == other && corners[next] == vertex )
                {
                    return FanStep{ { adjacent, next }, { adjacent, next } };
                }
            }
            // This pass serves the other direction. Leaving A around vertex 0 through 2-0 finds
            // edge 0-2 of B at e = 0, so the exit is the edge before it, edge 2 (3-0), which ends
            // at the vertex. A neighbour with flipped orientation is matched by the pass meant for
            // the other direction and still yields the edge on its far side.
            for ( local_index_t e = 0; e < nb; ++e )
            {
                const auto next = surface_mesh_next_local( e, nb );
                if ( corners[e] == vertex && corners[next] == other )
                {
                    return FanStep{ { adjacent, e },
                                    { adjacent,
                                      static_cast< local_index_t >(
                                        e == 0 ? nb - 1 : e - 1 ) } };
                }
            }
            return std::nullopt;
        };
        const auto nb = nb_polygon_vertices( adjacent );
        // Passing the constant 3 lets the compiler unroll the loops for triangles; the result is
        // the same as with nb.
        if ( const auto found = nb == 3 ? step( 3 ) : step( nb ) )
        {
            return found;
        }
        // A neighbour was recorded but does not share the edge, so the adjacencies contradict the
        // corners. This throws rather than passing for a border.
        throw_not_adjacent( adjacent, exit.polygon_id, vertex, other );
    }

    // Turns around the vertex from the given exit edge and hands each corner it enters to the
    // visitor. Returns true when it comes back to stop_polygon, which is not visited, and false
    // when it meets a border. Callers start in stop_polygon itself, so true means that the fan is
    // closed.
    template< index_t dimension >
    template< typename Visitor >
    bool SurfaceMesh< dimension >::walk_around( index_t vertex,
                                                const PolygonEdge& exit,
                                                index_t stop_polygon,
                                                Visitor&& visitor ) const
    {
        auto current = exit;
        // Each step enters one polygon, so a sound turn cannot take more steps than there are
        // corners. The bound turns adjacencies that loop without meeting stop_polygon into an
        // exception instead of an endless loop.
        for ( std::size_t step = 0; step <= corners_.size(); ++step )
        {
            const auto next = cross_edge( current, vertex );
            if ( !next )
            {
                return false;
            }
            if ( next->corner.polygon_id == stop_polygon )
            {
                return true;
            }
            visitor( next->corner );
            current = next->exit;
        }
        throw KernovaException(
          "[SurfaceMesh] Adjacencies around vertex ", vertex, " do not close" );
    }

    // Lists the corners holding the vertex, starting with its linked one. A closed fan is listed
    // in turning order. In an open fan, the corners on one side of the link come first, then those
    // on the other side, so neighbours in the list need not share an edge. A vertex without a link
    // gives an empty list.
    template< index_t dimension >
    PolygonsAroundVertex SurfaceMesh< dimension >::polygons_around_vertex(
      index_t vertex ) const
    {
        PolygonsAroundVertex result;
        check_link( vertex );
        const auto& link = links_[vertex];
        if ( link.polygon_id == NO_ID )
        {
            return result;
        }
        // A stale link would start the turn from an edge that may not touch the vertex, so it is
        // rejected before any step is taken.
        if ( polygon_vertex( link ) != vertex )
        {
            throw KernovaException( "[SurfaceMesh::polygons_around_vertex] "
                                    "Vertex ",
                                    vertex,
                                    " is linked to a corner of polygon ",
                                    link.polygon_id,
                                    " that holds vertex ",
                                    polygon_vertex( link ) );
        }
        result.push_back( link );
        const auto append = [&result]( const PolygonVertex& corner )
        { result.push_back( corner ); };
        // If the first turn closes, it has met the whole fan, and a second one would list the same
        // corners again. Only when it stops at a border is the other side of the link walked,
        // leaving through the edge that ends at the vertex.
        if ( !walk_around(
               vertex, PolygonEdge{ link }, link.polygon_id, append ) )
        {
            walk_around( vertex,
                         previous_polygon_edge( PolygonEdge{ link } ),
                         link.polygon_id,
                         append );
        }
        return result;
    }

    template< index_t dimension >
    VerticesAroundVertex SurfaceMesh< dimension >::vertices_around_vertex(
      index_t vertex ) const
    {
        VerticesAroundVertex result;
        const auto add = [&result]( index_t other )
        {
            // An inner edge is seen from the two polygons that share it. A closed fan of 4
            // triangles offers 8 candidates and keeps 4. The linear search relies on fans being
            // short.
            if ( std::find( result.begin(), result.end(), other ) ==
                 result.end() )
            {
                result.push_back( other );
            }
        };
        for ( const auto& corner : polygons_around_vertex( vertex ) )
        {
            // Both neighbours are needed: at the end of an open fan, the outer vertex belongs to a
            // single polygon and would be missed by looking one way only. Vertices across a
            // polygon, such as the far corner of a quad, are not included.
            add( polygon_vertex( next_polygon_vertex( corner ) ) );
            add( polygon_vertex( previous_polygon_vertex( corner ) ) );
        }
        return result;
    }

    template< index_t dimension >
    bool SurfaceMesh< dimension >::is_vertex_on_border( index_t vertex ) const
    {
        check_link( vertex );
        const auto& link = links_[vertex];
        if ( link.polygon_id == NO_ID )
        {
            return false;
        }
        // One direction is enough: a turn in an open fan ends at a border whichever way it goes,
        // and only a closed fan returns to its first polygon. A vertex without a link was answered
        // false above.
        return !walk_around( vertex,
                             PolygonEdge{ link },
                             link.polygon_id,
                             []( const PolygonVertex& ) {} );
    }

    // Turns around the vertex from the given edge until it meets an edge without a neighbour. The
    // given edge is tested first and may itself be the answer.
    template< index_t dimension >
    PolygonEdge SurfaceMesh< dimension >::turn_to_border(
      index_t vertex,
      const PolygonEdge& exit,
      std::string_view where ) const
    {
        auto current = exit;
        for ( std::size_t step = 0; step <= corners_.size(); ++step )
        {
            if ( adjacent_slot( current ) == NO_ID )
            {
                return current;
            }
            // The result can be dereferenced because the slot was just seen to hold a neighbour;
            // from there cross_edge() either finds the shared edge or throws.
            current = cross_edge( current, vertex )->exit;
            // Back at the first edge, the fan is closed and has no border, so the search stops and
            // throws below.
            if ( current == exit )
            {
                break;
            }
        }
        throw KernovaException(
          "[SurfaceMesh::", where, "] No border edge around vertex ", vertex );
    }

    template< index_t dimension >
    PolygonEdge SurfaceMesh< dimension >::next_on_border(
      const PolygonEdge& polygon_edge ) const
    {
        // Turns around the end of the edge, starting from the polygon edge that leaves it. With
        // triangles (0, 1, 2) and (0, 2, 3), the border edge 1-2 tries 2-0 first, crosses it into
        // the second triangle and returns 2-3.
        return turn_to_border( polygon_edge_vertex( polygon_edge, 1 ),
                               next_polygon_edge( polygon_edge ),
                               "next_on_border" );
    }

    template< index_t dimension >
    PolygonEdge SurfaceMesh< dimension >::previous_on_border(
      const PolygonEdge& polygon_edge ) const
    {
        // Mirror of next_on_border(): turns around the start of the edge, beginning with the
        // polygon edge that arrives there.
        return turn_to_border( polygon_edge_vertex( polygon_edge, 0 ),
                               previous_polygon_edge( polygon_edge ),
                               "previous_on_border" );
    }

    // The direction matters: only a polygon edge running from `from` to `to` matches. If polygons
    // use the pair only in the reverse order, the result is empty; polygons_from_edge_vertices()
    // accepts both.
    template< index_t dimension >
    std::optional< PolygonEdge >
    SurfaceMesh< dimension >::polygon_edge_from_vertices( index_t from,
                                                          index_t to ) const
    {
        for ( const auto& corner : polygons_around_vertex( from ) )
        {
            if ( polygon_vertex( next_polygon_vertex( corner ) ) == to )
            {
                return PolygonEdge{ corner };
            }
        }
        // The first search sees only the polygons reached from the link of `from`. Where several
        // separate fans meet at that vertex, the edge may lie in another one, so the fan of `to`
        // is tried as well.
        for ( const auto& corner : polygons_around_vertex( to ) )
        {
            const auto previous = previous_polygon_vertex( corner );
            if ( polygon_vertex( previous ) == from )
            {
                return PolygonEdge{ previous };
            }
        }
        return std::nullopt;
    }

    template< index_t dimension >
    absl::InlinedVector< PolygonEdge, 2 >
    SurfaceMesh< dimension >::polygons_from_edge_vertices(
      const std::array< index_t, 2 >& vertices ) const
    {
        absl::InlinedVector< PolygonEdge, 2 > result;
        // A polygon edge is usually met twice, once from each end, and must be listed once.
        const auto add = [&result]( const PolygonEdge& edge )
        {
            if ( std::find( result.begin(), result.end(), edge ) ==
                 result.end() )
            {
                result.push_back( edge );
            }
        };
        // Both ends are searched for the same reason as in polygon_edge_from_vertices(), and each
        // corner is checked both ways, so the edge is found whatever the orientation of its
        // polygon.
        for ( const auto v : { 0, 1 } )
        {
            const auto other = vertices[1 - v];
            for ( const auto& corner : polygons_around_vertex( vertices[v] ) )
            {
                if ( polygon_vertex( next_polygon_vertex( corner ) ) == other )
                {
                    add( PolygonEdge{ corner } );
                }
                const auto previous = previous_polygon_vertex( corner );
                if ( polygon_vertex( previous ) == other )
                {
                    add( PolygonEdge{ previous } );
                }
            }
        }
        return result;
    }

    template< index_t dimension >
    double SurfaceMesh< dimension >::edge_length(
      const PolygonEdge& polygon_edge ) const
    {
        return edge_length( polygon_edge_vertices( polygon_edge ) );
    }

    template< index_t dimension >
    double SurfaceMesh< dimension >::edge_length(
      const std::array< index_t, 2 >& vertices ) const
    {
        return Vector< dimension >{ point( vertices[0] ), point( vertices[1] ) }
          .length();
    }

    template< index_t dimension >
    Point< dimension > SurfaceMesh< dimension >::edge_barycenter(
      const PolygonEdge& polygon_edge ) const
    {
        const auto vertices = polygon_edge_vertices( polygon_edge );
        return ( point( vertices[0] ) + point( vertices[1] ) ) * 0.5;
    }

    template< index_t dimension >
    Point< dimension > SurfaceMesh< dimension >::polygon_barycenter(
      index_t polygon ) const
    {
        Point< dimension > sum;
        const auto first = first_corner( polygon );
        const auto nb = nb_polygon_vertices( polygon );
        for ( local_index_t v = 0; v < nb; ++v )
        {
            sum += point( corners_[first + v] );
        }
        // This is the mean of the corners, not the centre of area: extra vertices along one side
        // pull it towards that side.
        return sum * ( 1. / nb );
    }

    // Half the length of the summed area vector. In 3D, a polygon that is not flat therefore gets
    // the area of its projection along that vector, which can be less than the area of its fan
    // triangles.
    template< index_t dimension >
    double SurfaceMesh< dimension >::polygon_area( index_t polygon ) const
    {
        if constexpr ( dimension == 2 )
        {
            return std::abs( area_vector( *this, polygon ) ) * 0.5;
        }
        else
        {
            return area_vector( *this, polygon ).length() * 0.5;
        }
    }

    template< index_t dimension >
    bool SurfaceMesh< dimension >::is_polygon_degenerated(
      index_t polygon ) const
    {
        double longest{ 0 };
        const auto nb = nb_polygon_edges( polygon );
        for ( local_index_t e = 0; e < nb; ++e )
        {
            const auto length = edge_length( PolygonEdge{ polygon, e } );
            // Leaving on a tiny edge also keeps `longest` above zero for the division below.
            if ( length <= GLOBAL_EPSILON )
            {
                return true;
            }
            longest = std::max( longest, length );
        }
        // For a triangle this is the height over its longest edge: with a base of 2 and a height
        // of 1, the area is 1 and the value is 2 * 1 / 2 = 1. It catches slivers whose edges are
        // all long but whose corners are nearly aligned.
        return 2. * polygon_area( polygon ) / longest <= GLOBAL_EPSILON;
    }

    template< index_t dimension >
    std::optional< Vector< 3 > > SurfaceMesh< dimension >::polygon_normal(
      index_t polygon ) const requires( dimension == 3 )
    {
        if ( nb_polygon_vertices( polygon ) == 3 )
        {
            const auto first = first_corner( polygon );
            return Triangle< 3 >{ point( corners_[first] ),
                                  point( corners_[first + 1] ),
                                  point( corners_[first + 2] ) }
              .normal();
        }
        // Larger polygons use the summed fan, which gives a mean direction even when the corners
        // are not quite coplanar. Its sign follows the order of the corners.
        const auto normal = area_vector( *this, polygon );
        const auto length = normal.length();
        if ( length <= DIVISION_EPSILON )
        {
            return std::nullopt;
        }
        return normal / length;
    }

    template< index_t dimension >
    std::optional< Vector< 3 > >
    SurfaceMesh< dimension >::polygon_vertex_normal( index_t vertex ) const
      requires( dimension == 3 )
    {
        return polygon_vertex_normal( polygons_around_vertex( vertex ) );
    }

    template< index_t dimension >
    std::optional< Vector< 3 > > SurfaceMesh< dimension >::polygon_vertex_normal(
      const PolygonsAroundVertex& polygons ) const requires( dimension == 3 )
    {
        Vector< 3 > sum;
        bool found{ false };
        for ( const auto& corner : polygons )
        {
            // Polygons without a normal are skipped, so one flat sliver does not cost the vertex
            // its normal. The others count equally, whatever their area or angle at the vertex.
            if ( const auto normal = polygon_normal( corner.polygon_id ) )
            {
                sum = sum + *normal;
                found = true;
            }
        }
        const auto length = sum.length();
        // Opposite normals can cancel out, as around a sharp fold, which leaves no direction to
        // normalize.
        if ( !found || length <= DIVISION_EPSILON )
        {
            return std::nullopt;
        }
        return sum / length;
    }

    // Builds the index of distinct edges; when it already exists, the call changes nothing and
    // keeps its numbering and attributes.
    template< index_t dimension >
    void SurfaceMesh< dimension >::enable_edges() const
    {
        if ( edges_ )
        {
            return;
        }
        // Filled as a local and stored only once complete, so an exception on the way leaves the
        // edges disabled.
        auto edges = std::make_unique< SurfaceEdges< dimension > >( *this );
        // Closed surfaces have half as many edges as corners; leave some room
        // for borders.
        edges->reserve( corners_.size() / 2 + corners_.size() / 32 + 16 );
        for ( index_t p = 0; p < nb_polygons(); ++p )
        {
            const auto first = first_corner( p );
            const auto nb = nb_polygon_vertices( p );
            for ( local_index_t e = 0; e < nb; ++e )
            {
                // Edges are numbered in the order they are first met. Triangles (0, 1, 2) and (2,
                // 1, 3) give 0-1, 1-2 and 0-2 as edges 0 to 2; then 2-1 adds a second user to edge
                // 1, and 1-3 and 2-3 become edges 3 and 4.
                edges->add_user( corners_[first + e],
                                 corners_[first + ( e + 1 ) % nb] );
            }
        }
        edges_ = std::move( edges );
    }

    template< index_t dimension >
    void SurfaceMesh< dimension >::disable_edges() const
    {
        // The edge attributes live in the index and are lost with it, and references obtained from
        // edges() are left dangling.
        edges_.reset();
    }

    template< index_t dimension >
    const SurfaceEdges< dimension >& SurfaceMesh< dimension >::edges() const
    {
        if ( !edges_ )
        {
            throw KernovaException(
              "[SurfaceMesh::edges] Edges should be enabled" );
        }
        return *edges_;
    }

    template class SurfaceMesh< 2 >;
    template class SurfaceMesh< 3 >;
} // namespace quarn
