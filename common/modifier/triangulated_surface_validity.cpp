/*
 * Predicts the triangles a split, collapse, swap or point move would produce on a triangulated
 * surface, without changing it, and judges them. One family of functions returns the simulated
 * triangles, a second reduces them to a yes or no, and a third records what failed. In 2D a
 * triangle must have positive area; in 3D that test passes everything, and a separate flip test
 * compares normals with those of the replaced polygons. Collapses and swaps are also checked for
 * the connectivity they would leave behind.
 */
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <common/modifier/detail/kept_vertex.h>
#include <common/modifier/detail/surface_collapse_topology.h>
#include <common/modifier/triangulated_surface_validity.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/sign.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <string_view>
#include <type_traits>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::PolygonEdge;
    using quarn::PolygonVertex;
    using quarn::SurfaceMesh;
    using quarn::TriangulatedSurface;

    // In 2D the sign must be strictly positive, so a flat triangle fails like a clockwise one:
    // (0,0), (1,0), (2,0) and (0,0), (0,1), (1,0) are both rejected. In 3D a lone triangle has no
    // reference side to compare with, so it passes even when degenerate.
    template< index_t dimension >
    bool is_triangle_valid( const quarn::Triangle< dimension >& triangle )
    {
        if constexpr ( dimension == 2 )
        {
            return quarn::triangle_area_sign( triangle ) ==
                   quarn::SIGN::positive;
        }
        else
        {
            return true;
        }
    }

    template< index_t dimension >
    bool are_triangles_valid(
      const quarn::TrianglesAfter< dimension >& triangles )
    {
        // Stops at the first invalid triangle. An empty simulation passes, for instance when a
        // collapse leaves no triangle to check.
        return std::all_of(
          triangles.begin(),
          triangles.end(),
          []( const quarn::ModifiedTriangle< dimension >& modified )
          { return is_triangle_valid( modified.triangle ); } );
    }

    /// Adds the triangle to the record when it fails; true if it does.
    template< index_t dimension >
    bool add_if_invalid(
      quarn::detail::SurfaceTrianglesValidity< dimension >& validity,
      const quarn::Triangle< dimension >& triangle )
    {
        if ( is_triangle_valid( triangle ) )
        {
            return false;
        }
        // The flag and the list change together, so a false flag means at least one recorded
        // triangle. swap_edge_validity reads the flag after its loop for that reason.
        validity.are_triangles_valid = false;
        validity.invalid_triangles.push_back( triangle );
        return true;
    }

    // Keeps invalid_triangles and replaced_triangles parallel: entry i of the first is the failed
    // triangle, entry i of the second is the polygon it would replace. A polygon may therefore be
    // listed several times.
    template< index_t dimension >
    void check_triangle(
      quarn::detail::SurfaceTrianglesValidity< dimension >& validity,
      const quarn::Triangle< dimension >& triangle,
      index_t replaced )
    {
        if ( add_if_invalid( validity, triangle ) )
        {
            validity.replaced_triangles.push_back( replaced );
        }
    }

    template< index_t dimension >
    void check_triangles(
      quarn::detail::SurfaceTrianglesValidity< dimension >& validity,
      const quarn::TrianglesAfter< dimension >& triangles )
    {
        // Reserves for the worst case, in which each simulated triangle fails.
        validity.invalid_triangles.reserve( triangles.size() );
        validity.replaced_triangles.reserve( triangles.size() );
        for ( const auto& modified : triangles )
        {
            check_triangle( validity, modified.triangle, modified.triangle_id );
        }
    }

    /// Verdict and record of a simulation. Only 2D triangles have a
    /// geometric rule, so the simulation runs in 2D only.
    template< index_t dimension, typename Simulate >
    bool verdict_in_2d( const Simulate& simulate )
    {
        // The callable is invoked inside the constexpr branch, so in 3D the simulation costs
        // nothing and cannot throw; the answer is simply true.
        if constexpr ( dimension == 2 )
        {
            return are_triangles_valid( simulate() );
        }
        return true;
    }

    // Callers name Validity and dimension explicitly, because neither can be deduced from the
    // callable. In 3D the record comes back as it was default-constructed.
    template< typename Validity, index_t dimension, typename Simulate >
    Validity record_in_2d( const Simulate& simulate )
    {
        Validity validity;
        if constexpr ( dimension == 2 )
        {
            check_triangles( validity, simulate() );
        }
        return validity;
    }

    /// The vertex of the triangle that precedes the edge's start.
    template< index_t dimension >
    index_t opposite_vertex( const TriangulatedSurface< dimension >& surface,
                             const PolygonEdge& edge )
    {
        // PolygonVertex{ edge } is the corner where the edge starts. In the triangle (a, b, c)
        // with the edge from a to b, the corner before a is c, the one facing the edge. With more
        // than three corners this would no longer be the single opposite vertex.
        return surface.polygon_vertex(
          surface.previous_polygon_vertex( PolygonVertex{ edge } ) );
    }

    /// The triangle of a polygon; simulations need triangles.
    template< index_t dimension >
    quarn::Triangle< dimension > polygon_triangle(
      const SurfaceMesh< dimension >& mesh,
      index_t polygon )
    {
        // A SurfaceMesh may hold polygons with more than three corners. Reading corners 0 to 2 of
        // a quad would silently drop one, so it throws instead.
        if ( mesh.nb_polygon_vertices( polygon ) != 3 )
        {
            throw quarn::KernovaException(
              "[collapse_edge] Collapses are simulated on triangles, polygon ",
              polygon,
              " has ",
              static_cast< int >( mesh.nb_polygon_vertices( polygon ) ),
              " vertices" );
        }
        return { mesh.point( mesh.polygon_vertex( { polygon, 0 } ) ),
                 mesh.point( mesh.polygon_vertex( { polygon, 1 } ) ),
                 mesh.point( mesh.polygon_vertex( { polygon, 2 } ) ) };
    }

    // The point takes the same local position as the corner it replaces. This keeps the corner
    // order, so the area sign of the result can be compared with that of the old triangle.
    template< index_t dimension >
    quarn::Triangle< dimension > replaced_corner(
      const SurfaceMesh< dimension >& surface,
      const PolygonVertex& corner,
      const quarn::Point< dimension >& point )
    {
        auto triangle = polygon_triangle( surface, corner.polygon_id );
        triangle.set_point( corner.vertex_id, point );
        return triangle;
    }

    template< index_t dimension, typename Corners >
    quarn::TrianglesAfter< dimension > corners_replaced_by(
      const SurfaceMesh< dimension >& surface,
      const Corners& corners,
      const quarn::Point< dimension >& point )
    {
        // Result i belongs to corner i and carries the id of the polygon it replaces. Two corners
        // of the same polygon would give two triangles with one moved corner each, so a polygon
        // should be passed at most once.
        quarn::TrianglesAfter< dimension > result( corners.size() );
        for ( std::size_t i = 0; i < corners.size(); ++i )
        {
            result[i] = { replaced_corner( surface, corners[i], point ),
                          corners[i].polygon_id };
        }
        return result;
    }

    // These overloads reduce a polygon edge, an edge index or a vertex pair to two vertices, so
    // collapse_verdict and collapse_record need a single body. The order in the array matters,
    // because a kept vertex is an index into it.
    template< index_t dimension >
    std::array< index_t, 2 > edge_vertices(
      const SurfaceMesh< dimension >& surface,
      const PolygonEdge& edge )
    {
        return surface.polygon_edge_vertices( edge );
    }

    template< index_t dimension >
    std::array< index_t, 2 > edge_vertices(
      const SurfaceMesh< dimension >& surface,
      index_t edge )
    {
        return surface.edges().edge_vertices( edge );
    }

    /// A vertex pair, joined by a polygon edge or not.
    template< index_t dimension >
    std::array< index_t, 2 > edge_vertices(
      const SurfaceMesh< dimension >& /*surface*/,
      const std::array< index_t, 2 >& vertices )
    {
        return vertices;
    }

    // A linear scan over the corners around one vertex. simulate_collapse calls it once per
    // corner, so its cost grows with the product of the number of triangles around each end.
    bool contains( const quarn::PolygonsAroundVertex& corners, index_t polygon )
    {
        return std::any_of( corners.begin(),
                            corners.end(),
                            [polygon]( const PolygonVertex& corner )
                            { return corner.polygon_id == polygon; } );
    }

    /// The triangles around a without b, then those around b without a,
    /// each with its corner at a or b replaced by the point.
    template< index_t dimension >
    quarn::TrianglesAfter< dimension > simulate_collapse(
      const SurfaceMesh< dimension >& surface,
      const std::array< index_t, 2 >& vertices,
      const quarn::Point< dimension >& point )
    {
        // Triangles that hold both vertices lose a side in the collapse and disappear, so both
        // passes leave them out. With triangles 1, 2, 3 around a and 2, 3, 4, 5 around b, the
        // result covers 1, then 4 and 5. No remaining triangle has two corners to move.
        const auto around0 = surface.polygons_around_vertex( vertices[0] );
        const auto around1 = surface.polygons_around_vertex( vertices[1] );
        quarn::PolygonsAroundVertex corners;
        for ( const auto& corner : around0 )
        {
            if ( !contains( around1, corner.polygon_id ) )
            {
                corners.push_back( corner );
            }
        }
        for ( const auto& corner : around1 )
        {
            if ( !contains( around0, corner.polygon_id ) )
            {
                corners.push_back( corner );
            }
        }
        return corners_replaced_by( surface, corners, point );
    }

    /// The triangles around the removed vertex that do not hold the kept
    /// one, with the removed corner moved onto the kept vertex.
    template< index_t dimension >
    quarn::TrianglesAfter< dimension > simulate_collapse(
      const SurfaceMesh< dimension >& surface,
      const std::array< index_t, 2 >& vertices,
      local_index_t kept_vertex )
    {
        // The check comes first because kept_vertex indexes a two-element array. The value 0 keeps
        // vertices[0] and removes vertices[1]; the value 1 does the reverse.
        quarn::detail::check_kept_vertex( kept_vertex, "collapse_edge" );
        const auto kept = vertices[kept_vertex];
        const auto removed = vertices[1 - kept_vertex];
        quarn::PolygonsAroundVertex corners;
        // The kept vertex does not move, so the triangles that touch it alone keep their shape and
        // need no simulation.
        for ( const auto& corner : surface.polygons_around_vertex( removed ) )
        {
            const auto triangle = surface.polygon_vertices( corner.polygon_id );
            if ( std::find( triangle.begin(), triangle.end(), kept ) ==
                 triangle.end() )
            {
                corners.push_back( corner );
            }
        }
        return corners_replaced_by( surface, corners, surface.point( kept ) );
    }

    /// The polygon edge from the first vertex to the second, else the one
    /// from the second to the first.
    template< index_t dimension >
    std::optional< PolygonEdge > find_polygon_edge(
      const SurfaceMesh< dimension >& surface,
      const std::array< index_t, 2 >& vertices )
    {
        // Two consistently oriented neighbours run along their shared edge in opposite directions,
        // while a border edge exists in one direction. Trying both orders covers either case; an
        // empty result means no polygon has this pair as an edge.
        if ( auto edge =
               surface.polygon_edge_from_vertices( vertices[0], vertices[1] ) )
        {
            return edge;
        }
        return surface.polygon_edge_from_vertices( vertices[1], vertices[0] );
    }

    /// A kept vertex is checked even where no simulation reads it.
    template< typename Target >
    void check_target( const Target& target )
    {
        // The simulation checks a kept vertex itself, but collapse_verdict and collapse_record run
        // it in 2D only. This call makes a bad value fail in 3D as well. A Point target has
        // nothing to check.
        if constexpr ( std::is_same_v< Target, local_index_t > )
        {
            quarn::detail::check_kept_vertex( target, "collapse_edge" );
        }
    }

    template< index_t dimension, typename Edge, typename Target >
    bool collapse_verdict( const SurfaceMesh< dimension >& surface,
                           const Edge& edge,
                           const Target& target )
    {
        check_target( target );
        const auto vertices = edge_vertices( surface, edge );
        if constexpr ( dimension == 2 )
        {
            // The type of the target selects the simulation: a Point moves both vertices there, a
            // local_index_t moves one vertex onto the other.
            if ( !are_triangles_valid(
                   simulate_collapse( surface, vertices, target ) ) )
            {
                return false;
            }
        }
        const auto polygon_edge = find_polygon_edge( surface, vertices );
        if ( !polygon_edge )
        {
            // The link and border tests start from a polygon edge. A pair that no polygon joins
            // skips them, so the geometry alone decides in 2D and the verdict is true in 3D.
            return true;
        }
        if ( quarn::detail::is_collapse_link_blocking( surface,
                                                       polygon_edge.value() ) )
        {
            return false;
        }
        return !quarn::detail::is_collapse_border_pinched(
          surface, polygon_edge.value() );
    }

    // Unlike collapse_verdict, this does not stop at the first failure: failed triangles, link
    // conflict and border conflict are gathered in one record.
    template< index_t dimension, typename Edge, typename Target >
    quarn::SurfaceCollapseEdgeValidity< dimension > collapse_record(
      const TriangulatedSurface< dimension >& surface,
      const Edge& edge,
      const Target& target )
    {
        check_target( target );
        quarn::SurfaceCollapseEdgeValidity< dimension > validity;
        const auto vertices = edge_vertices( surface, edge );
        if constexpr ( dimension == 2 )
        {
            check_triangles( validity,
                             simulate_collapse( surface, vertices, target ) );
        }
        const auto found = find_polygon_edge( surface, vertices );
        if ( !found )
        {
            // The record describes the connectivity around an actual edge, so a pair without one
            // is an error here, where collapse_verdict lets it pass.
            throw quarn::KernovaException( "[collapse_edge_validity] No polygon "
                                           "has the edge of vertices ",
              vertices[0], " and ", vertices[1] );
        }
        const auto& polygon_edge = found.value();
        // Computed once, then used both for the count given to the link test and for the list of
        // conflicting vertices.
        const auto common =
          quarn::detail::collapse_common_vertices( surface, polygon_edge );
        if ( quarn::detail::is_collapse_link_blocking(
               surface, polygon_edge, common.size() ) )
        {
            validity.is_topology_valid = false;
            // The whole set of common vertices is stored, without singling out which of them cause
            // the conflict.
            validity.conflicting_vertices.assign( common.begin(),
                                                  common.end() );
        }
        if ( quarn::detail::is_collapse_border_pinched( surface,
                                                        polygon_edge ) )
        {
            // A pinched border also clears is_topology_valid, so that flag alone tells whether
            // connectivity allows the collapse, and is_border_preserved gives the reason. No
            // conflicting vertices are added for this case.
            validity.is_topology_valid = false;
            validity.is_border_preserved = false;
        }
        return validity;
    }

    /// The two opposite vertices of an inner edge.
    template< index_t dimension >
    std::array< index_t, 2 > swapped_diagonal(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge )
    {
        // The edge must have a neighbour, since value() throws on an empty optional. Both swap
        // checks return early on border edges, before they call this.
        return { opposite_vertex( surface, edge ),
                 opposite_vertex(
                   surface, surface.polygon_adjacent_edge( edge ).value() ) };
    }
} // namespace

namespace quarn
{
    // For the triangle (a, b, c) and the point p, the results are (p, b, c), (a, p, c) and (a, b,
    // p), one per replaced corner. When p lies inside, they tile the old triangle and keep its
    // orientation.
    template< index_t dimension >
    std::array< Triangle< dimension >, 3 > triangles_after_split_triangle(
      const TriangulatedSurface< dimension >& surface,
      index_t triangle,
      const Point< dimension >& point )
    {
        std::array< Triangle< dimension >, 3 > result;
        for ( local_index_t v = 0; v < 3; ++v )
        {
            result[v] = replaced_corner( surface, { triangle, v }, point );
        }
        return result;
    }

    // The triangles are built in 3D too, where each one passes. In 2D, on (0,0), (4,0), (0,4), the
    // point (2,-1) makes the third result (0,0), (4,0), (2,-1), whose area is negative, so a point
    // outside is refused. The point (2,0) on a side gives a zero area and is refused as well.
    template< index_t dimension >
    bool is_split_triangle_valid(
      const TriangulatedSurface< dimension >& surface,
      index_t triangle,
      const Point< dimension >& point )
    {
        const auto triangles =
          triangles_after_split_triangle( surface, triangle, point );
        return std::all_of(
          triangles.begin(), triangles.end(), is_triangle_valid< dimension > );
    }

    template< index_t dimension >
    SurfaceSplitTriangleValidity< dimension > split_triangle_validity(
      const TriangulatedSurface< dimension >& surface,
      index_t triangle,
      const Point< dimension >& point )
    {
        SurfaceSplitTriangleValidity< dimension > validity;
        for ( const auto& simulated :
              triangles_after_split_triangle( surface, triangle, point ) )
        {
            // The three results replace the same polygon, so its id is repeated for each one that
            // fails.
            check_triangle( validity, simulated, triangle );
        }
        return validity;
    }

    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_split_edge(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        const auto adjacent = surface.polygon_adjacent_edge( edge );
        // A border edge has a triangle on one side, hence 2 results instead of 4. The first two
        // replace the polygon of the edge, the last two its neighbour.
        TrianglesAfter< dimension > result( adjacent ? 4 : 2 );
        const auto vertices = surface.polygon_edge_vertices( edge );
        const auto& a = surface.point( vertices[0] );
        const auto& b = surface.point( vertices[1] );
        const auto& c = surface.point( opposite_vertex( surface, edge ) );
        // The edge runs from a to b and c faces it. With a = (0,0), b = (2,0) and c = (1,1), the
        // point (1,0) gives two triangles of area 0.5. The point (1,2) lies beyond c and makes the
        // area of (a, point, c) negative.
        result[0] = { Triangle< dimension >{ a, point, c }, edge.polygon_id };
        result[1] = { Triangle< dimension >{ point, b, c }, edge.polygon_id };
        if ( adjacent )
        {
            const auto& d =
              surface.point( opposite_vertex( surface, adjacent.value() ) );
            // The neighbour runs along the edge from b to a, so b comes first. Starting from a, as
            // above, would reverse both triangles.
            result[2] = { Triangle< dimension >{ b, point, d },
                          adjacent->polygon_id };
            result[3] = { Triangle< dimension >{ point, a, d },
                          adjacent->polygon_id };
        }
        return result;
    }

    template< index_t dimension >
    bool is_split_edge_valid( const TriangulatedSurface< dimension >& surface,
                              const PolygonEdge& edge,
                              const Point< dimension >& point )
    {
        return verdict_in_2d< dimension >(
          [&] { return triangles_after_split_edge( surface, edge, point ); } );
    }

    template< index_t dimension >
    SurfaceSplitEdgeValidity< dimension > split_edge_validity(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        return record_in_2d< SurfaceSplitEdgeValidity< dimension >, dimension >(
          [&] { return triangles_after_split_edge( surface, edge, point ); } );
    }

    // Runs the simulation in 3D as well, whereas the verdict and the record use it in 2D only. The
    // triangles that vanish with the edge are absent from the result.
    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_collapse_edge(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        return simulate_collapse(
          surface, edge_vertices( surface, edge ), point );
    }

    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_collapse_edge(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      const Point< dimension >& point )
    {
        return simulate_collapse(
          surface, edge_vertices( surface, edge ), point );
    }

    // kept_vertex is relative to the edge as passed: 0 is the vertex where the polygon edge
    // starts. Seen from the neighbouring triangle the ends are exchanged, so the same value would
    // keep the other vertex.
    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_collapse_edge(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      local_index_t kept_vertex )
    {
        return simulate_collapse(
          surface, edge_vertices( surface, edge ), kept_vertex );
    }

    // Here kept_vertex follows the vertex order given by edges().edge_vertices(), not the
    // direction of a polygon edge.
    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_collapse_edge(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      local_index_t kept_vertex )
    {
        return simulate_collapse(
          surface, edge_vertices( surface, edge ), kept_vertex );
    }

    // In 3D a true result speaks for connectivity alone. Whether triangles turn over is a separate
    // question, answered by is_modified_triangle_flipped on the simulated triangles.
    template< index_t dimension >
    bool is_collapse_edge_valid(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        return collapse_verdict( surface, edge, point );
    }

    template< index_t dimension >
    bool is_collapse_edge_valid(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      const Point< dimension >& point )
    {
        return collapse_verdict( surface, edge, point );
    }

    template< index_t dimension >
    bool is_collapse_edge_valid(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      local_index_t kept_vertex )
    {
        return collapse_verdict( surface, edge, kept_vertex );
    }

    template< index_t dimension >
    bool is_collapse_edge_valid(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      local_index_t kept_vertex )
    {
        return collapse_verdict( surface, edge, kept_vertex );
    }

    /// The verdict of collapsing a vertex pair onto the target, refusing
    /// vertices out of range.
    template< index_t dimension, typename Target >
    bool vertex_pair_verdict( std::string_view operation,
                              const SurfaceMesh< dimension >& mesh,
                              const std::array< index_t, 2 >& vertices,
                              const Target& target )
    {
        // Runs before collapse_verdict because the vertices go straight into mesh lookups there.
        // In a mesh of 10 vertices, 9 is the last index accepted.
        for ( const auto vertex : vertices )
        {
            if ( vertex >= mesh.nb_vertices() )
            {
                throw KernovaException( "[", operation, "] Vertex ", vertex,
                                        " is out of range (",
                                        mesh.nb_vertices(), " vertices)" );
            }
        }
        return collapse_verdict( mesh, vertices, target );
    }

    // Takes a SurfaceMesh, so larger polygons may be present. The simulation throws if one of them
    // is among the polygons it has to change.
    bool is_vertex_pair_collapse_to_vertex_valid_2d(
      const SurfaceMesh< 2 >& mesh,
      const std::array< index_t, 2 >& vertices,
      local_index_t kept_vertex )
    {
        return vertex_pair_verdict( "is_vertex_pair_collapse_to_vertex_valid_2d",
                                    mesh, vertices, kept_vertex );
    }

    bool is_vertex_pair_collapse_valid_2d(
      const TriangulatedSurface< 2 >& surface,
      const std::array< index_t, 2 >& vertices,
      const Point< 2 >& point )
    {
        return vertex_pair_verdict(
          "is_vertex_pair_collapse_valid_2d", surface, vertices, point );
    }

    // No triangle is simulated in 3D, so the position of the point has no influence on the result:
    // it depends on the two vertices and their connectivity.
    bool is_vertex_pair_collapse_valid_3d(
      const TriangulatedSurface< 3 >& surface,
      const std::array< index_t, 2 >& vertices,
      const Point< 3 >& point )
    {
        return vertex_pair_verdict(
          "is_vertex_pair_collapse_valid_3d", surface, vertices, point );
    }

    template< index_t dimension >
    SurfaceCollapseEdgeValidity< dimension > collapse_edge_validity(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge,
      const Point< dimension >& point )
    {
        return collapse_record( surface, edge, point );
    }

    template< index_t dimension >
    SurfaceCollapseEdgeValidity< dimension > collapse_edge_validity(
      const TriangulatedSurface< dimension >& surface,
      index_t edge,
      const Point< dimension >& point )
    {
        return collapse_record( surface, edge, point );
    }

    // The triangle part of this record keeps its defaults, since triangles are simulated in 2D
    // only. What it reports is the link conflict and the state of the border.
    SurfaceCollapseEdgeValidity< 3 > collapse_edge_validity(
      const TriangulatedSurface< 3 >& surface,
      const PolygonEdge& edge,
      local_index_t kept_vertex )
    {
        return collapse_record( surface, edge, kept_vertex );
    }

    SurfaceCollapseEdgeValidity< 3 > collapse_edge_validity(
      const TriangulatedSurface< 3 >& surface,
      index_t edge,
      local_index_t kept_vertex )
    {
        return collapse_record( surface, edge, kept_vertex );
    }

    // Each triangle around the vertex changes, so no filtering is needed as it is for a collapse.
    // If there are none, the result is empty and is_move_point_valid returns true.
    template< index_t dimension >
    TrianglesAfter< dimension > triangles_after_move_point(
      const TriangulatedSurface< dimension >& surface,
      index_t vertex,
      const Point< dimension >& point )
    {
        return corners_replaced_by(
          surface, surface.polygons_around_vertex( vertex ), point );
    }

    template< index_t dimension >
    bool is_move_point_valid( const TriangulatedSurface< dimension >& surface,
                              index_t vertex,
                              const Point< dimension >& point )
    {
        return verdict_in_2d< dimension >(
          [&]
          { return triangles_after_move_point( surface, vertex, point ); } );
    }

    template< index_t dimension >
    SurfaceMovePointValidity< dimension > move_point_validity(
      const TriangulatedSurface< dimension >& surface,
      index_t vertex,
      const Point< dimension >& point )
    {
        return record_in_2d< SurfaceMovePointValidity< dimension >, dimension >(
          [&]
          { return triangles_after_move_point( surface, vertex, point ); } );
    }

    template< index_t dimension >
    SwapTrianglesAfter< dimension > triangles_after_swap_edge(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge )
    {
        const auto adjacent = surface.polygon_adjacent_edge( edge );
        // Without a neighbour there is no quadrilateral and no other diagonal. is_swap_edge_valid
        // and swap_edge_validity test for the border beforehand, so they report such an edge
        // instead of throwing.
        if ( !adjacent )
        {
            throw KernovaException( "[triangles_after_swap_edge] Swap edge can "
                                    "only be simulated on edge with an "
                                    "adjacent" );
        }
        const auto vertices = surface.polygon_edge_vertices( edge );
        const auto& a = surface.point( vertices[0] );
        const auto& b = surface.point( vertices[1] );
        const auto& c = surface.point( opposite_vertex( surface, edge ) );
        const auto& d =
          surface.point( opposite_vertex( surface, adjacent.value() ) );
        SwapTrianglesAfter< dimension > result;
        // The old triangles are (a, b, c) and (b, a, d). With a = (0,0), b = (2,0), c = (1,1) and
        // d = (1,-1), both new ones have area 1. With c = (3,1), the line from c to d passes
        // through b, so (b, c, d) has zero area and the 2D test refuses the swap.
        result.triangles = { Triangle< dimension >{ a, d, c },
                             Triangle< dimension >{ b, c, d } };
        // Each new triangle covers part of both old ones, so these ids belong to the swap as a
        // whole and do not match the triangles by position.
        result.triangle_ids = { edge.polygon_id, adjacent->polygon_id };
        return result;
    }

    template< index_t dimension >
    bool is_swap_edge_valid( const TriangulatedSurface< dimension >& surface,
                             const PolygonEdge& edge )
    {
        if ( surface.is_edge_on_border( edge ) )
        {
            return false;
        }
        const auto swapped = triangles_after_swap_edge( surface, edge );
        if ( !std::all_of( swapped.triangles.begin(),
                           swapped.triangles.end(),
                           is_triangle_valid< dimension > ) )
        {
            return false;
        }
        // The swap would create an edge between the two opposite vertices. If a polygon already
        // has that edge, too many polygons would share it. On a closed tetrahedron any two
        // vertices are already joined, so a 3D swap is refused here.
        return surface
          .polygons_from_edge_vertices( swapped_diagonal( surface, edge ) )
          .empty();
    }

    template< index_t dimension >
    SurfaceSwapEdgeValidity< dimension > swap_edge_validity(
      const TriangulatedSurface< dimension >& surface,
      const PolygonEdge& edge )
    {
        SurfaceSwapEdgeValidity< dimension > validity;
        if ( surface.is_edge_on_border( edge ) )
        {
            validity.is_on_border = true;
            return validity;
        }
        const auto swapped = triangles_after_swap_edge( surface, edge );
        for ( const auto& triangle : swapped.triangles )
        {
            add_if_invalid( validity, triangle );
        }
        // Both ids are stored once, even if a single new triangle fails, so replaced_triangles is
        // not parallel to invalid_triangles here. This is why the loop uses add_if_invalid and not
        // check_triangle.
        if ( !validity.are_triangles_valid )
        {
            validity.replaced_triangles.assign( swapped.triangle_ids.begin(),
                                                swapped.triangle_ids.end() );
        }
        const auto diagonal = swapped_diagonal( surface, edge );
        if ( !surface.polygons_from_edge_vertices( diagonal ).empty() )
        {
            validity.is_topology_valid = false;
            validity.conflicting_vertices.assign( diagonal.begin(),
                                                  diagonal.end() );
        }
        return validity;
    }

    namespace detail
    {
        // The surface and the replaced polygon are ignored, since validity depends on the triangle
        // alone. The parameters match those of is_modified_triangle_flipped in both its forms, so
        // the two tests can be called alike.
        template< index_t dimension >
        bool is_modified_triangle_valid(
          const TriangulatedSurface< dimension >&,
          const Triangle< dimension >& triangle,
          index_t )
        {
            return is_triangle_valid( triangle );
        }

        template< index_t dimension >
        bool is_modified_triangle_valid(
          const TriangulatedSurface< dimension >&,
          const Triangle< dimension >& triangle,
          const PolygonEdge& )
        {
            return is_triangle_valid( triangle );
        }
    } // namespace detail
} // namespace quarn

namespace
{
    quarn::Vector< 3 > polygon_normal( const TriangulatedSurface< 3 >& surface,
                                       index_t polygon )
    {
        // A polygon without a normal falls back to a default vector, so callers need not handle an
        // empty optional.
        return surface.polygon_normal( polygon ).value_or(
          quarn::Vector< 3 >{} );
    }

    bool is_flipped( const quarn::Triangle< 3 >& triangle,
                     const quarn::Vector< 3 >& reference )
    {
        // A reference this short gives no direction to compare with, so the triangle is not called
        // flipped. Two opposite normals that cancel out in the edge overload below end up here.
        if ( reference.length() < quarn::GLOBAL_EPSILON )
        {
            return false;
        }
        if ( const auto normal = triangle.normal() )
        {
            // A right angle counts as flipped. With the reference (0,0,1), the normal (1,0,0)
            // gives 0 and is flipped, while (0.8,0,0.6) gives 0.6 and is not.
            return normal->dot( reference ) <= 0;
        }
        // The triangle has no usable normal, so its orientation is judged in a projection along
        // the largest component of the reference. For (0.1, -0.7, 0.3) that is axis 1. Ties go to
        // the lower axis, so (1, 1, 1) gives axis 0.
        const auto x = std::abs( reference.value( 0 ) );
        const auto y = std::abs( reference.value( 1 ) );
        const auto z = std::abs( reference.value( 2 ) );
        const local_index_t axis = z > x && z > y ? 2 : ( y > x ? 1 : 0 );
        const auto sign = quarn::triangle_area_sign( triangle, axis );
        const auto component = reference.value( axis );
        // Flipped when the projected sign and the component disagree. A zero sign matches neither
        // case, so a triangle that is flat in the projection is not reported.
        return ( sign == quarn::SIGN::negative && component > 0 ) ||
               ( sign == quarn::SIGN::positive && component <= 0 );
    }
} // namespace

namespace quarn
{
    namespace detail
    {
        // The reference is the normal of a single polygon, which fits a split, a collapse or a
        // move, where each new triangle replaces one known polygon.
        bool is_modified_triangle_flipped(
          const TriangulatedSurface< 3 >& surface,
          const Triangle< 3 >& triangle,
          index_t replaced_triangle )
        {
            return is_flipped( triangle,
                               polygon_normal( surface, replaced_triangle ) );
        }

        bool is_modified_triangle_flipped(
          const TriangulatedSurface< 3 >& surface,
          const Triangle< 3 >& triangle,
          const PolygonEdge& replaced_edge )
        {
            // The normals on both sides are added, since a new triangle may cover part of each.
            // With (0,0,1) and (1,0,0) the sum is (1,0,1); a triangle facing (0,0,1) gives a dot
            // product of 1 and is not flipped. On a border edge the single normal is used.
            auto reference =
              polygon_normal( surface, replaced_edge.polygon_id );
            if ( const auto adjacent =
                   surface.polygon_adjacent( replaced_edge ) )
            {
                reference =
                  reference + polygon_normal( surface, adjacent.value() );
            }
            return is_flipped( triangle, reference );
        }
    } // namespace detail

// A template defined above needs an entry here for each of its overloads, or callers in other
// translation units fail to link. Functions written for one fixed dimension are ordinary functions
// and need none.
#define QUARN_INSTANTIATE_SURFACE_VALIDITY( D )                                \
    template std::array< Triangle< D >, 3 > triangles_after_split_triangle(    \
      const TriangulatedSurface< D >&, index_t, const Point< D >& );           \
    template bool is_split_triangle_valid(                                     \
      const TriangulatedSurface< D >&, index_t, const Point< D >& );           \
    template SurfaceSplitTriangleValidity< D > split_triangle_validity(        \
      const TriangulatedSurface< D >&, index_t, const Point< D >& );           \
    template TrianglesAfter< D > triangles_after_split_edge(                   \
      const TriangulatedSurface< D >&,                                         \
      const PolygonEdge&,                                                      \
      const Point< D >& );                                                     \
    template bool is_split_edge_valid( const TriangulatedSurface< D >&,        \
                                       const PolygonEdge&,                     \
                                       const Point< D >& );                    \
    template SurfaceSplitEdgeValidity< D > split_edge_validity(                \
      const TriangulatedSurface< D >&,                                         \
      const PolygonEdge&,                                                      \
      const Point< D >& );                                                     \
    template TrianglesAfter< D > triangles_after_collapse_edge(                \
      const TriangulatedSurface< D >&,                                         \
      const PolygonEdge&,                                                      \
      const Point< D >& );                                                     \
    template TrianglesAfter< D > triangles_after_collapse_edge(                \
      const TriangulatedSurface< D >&, index_t, const Point< D >& );           \
    template TrianglesAfter< D > triangles_after_collapse_edge(                \
      const TriangulatedSurface< D >&, const PolygonEdge&, local_index_t );    \
    template TrianglesAfter< D > triangles_after_collapse_edge(                \
      const TriangulatedSurface< D >&, index_t, local_index_t );               \
    template bool is_collapse_edge_valid( const TriangulatedSurface< D >&,     \
                                          const PolygonEdge&,                  \
                                          const Point< D >& );                 \
    template bool is_collapse_edge_valid(                                      \
      const TriangulatedSurface< D >&, index_t, const Point< D >& );           \
    template bool is_collapse_edge_valid(                                      \
      const TriangulatedSurface< D >&, const PolygonEdge&, local_index_t );    \
    template bool is_collapse_edge_valid(                                      \
      const TriangulatedSurface< D >&, index_t, local_index_t );               \
    template SurfaceCollapseEdgeValidity< D > collapse_edge_validity(          \
      const TriangulatedSurface< D >&,                                         \
      const PolygonEdge&,                                                      \
      const Point< D >& );                                                     \
    template SurfaceCollapseEdgeValidity< D > collapse_edge_validity(          \
      const TriangulatedSurface< D >&, index_t, const Point< D >& );           \
    template TrianglesAfter< D > triangles_after_move_point(                   \
      const TriangulatedSurface< D >&, index_t, const Point< D >& );           \
    template bool is_move_point_valid(                                         \
      const TriangulatedSurface< D >&, index_t, const Point< D >& );           \
    template SurfaceMovePointValidity< D > move_point_validity(                \
      const TriangulatedSurface< D >&, index_t, const Point< D >& );           \
    template SwapTrianglesAfter< D > triangles_after_swap_edge(                \
      const TriangulatedSurface< D >&, const PolygonEdge& );                   \
    template bool is_swap_edge_valid( const TriangulatedSurface< D >&,         \
                                      const PolygonEdge& );                    \
    template SurfaceSwapEdgeValidity< D > swap_edge_validity(                  \
      const TriangulatedSurface< D >&, const PolygonEdge& );                   \
    template bool detail::is_modified_triangle_valid(                          \
      const TriangulatedSurface< D >&, const Triangle< D >&, index_t );        \
    template bool detail::is_modified_triangle_valid(                          \
      const TriangulatedSurface< D >&,                                         \
      const Triangle< D >&,                                                    \
      const PolygonEdge& )

    QUARN_INSTANTIATE_SURFACE_VALIDITY( 2 );
    QUARN_INSTANTIATE_SURFACE_VALIDITY( 3 );
} // namespace quarn
