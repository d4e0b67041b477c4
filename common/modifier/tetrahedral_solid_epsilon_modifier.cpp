/*
 * Inserts a point into a tetrahedron, facet or edge by first looking for an existing vertex of
 * that element close enough to stand for it, and splitting only when there is none. The index is
 * checked first, because the proximity search already reads the element's corners. A snap changes
 * nothing in the solid and returns info naming the existing vertex; otherwise the inherited split
 * methods do the work. Edges given through a tetrahedron facet are turned into an edge index and
 * follow the same path as edges given by index.
 */
#include <cmath>
#include <common/modifier/detail/edit_checks.h>
#include <common/modifier/snapping_detection.h>
#include <common/modifier/tetrahedral_solid_epsilon_modifier.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/tetrahedral_solid.h>

namespace
{
    using namespace quarn;

    using Modifier = TetrahedralSolidModifier;

    /// Refuses, before any snapping, what the split would refuse.
    void check_tetrahedron( const Modifier& modifier,
                            std::string_view operation,
                            index_t tetrahedron )
    {
        // The activity test is passed as a callback because evaluating it here would read the
        // attribute even for an index past nb_polyhedra().
        detail::check_edited_element(
          operation,
          "Tetrahedron",
          "tetrahedra",
          tetrahedron,
          modifier.solid().nb_polyhedra(),
          [&modifier]( index_t t )
          { return modifier.is_tetrahedron_active( t ); } );
    }

    Modifier::SolidSplitInfo snapped( index_t vertex )
    {
        Modifier::SolidSplitInfo info;
        info.new_vertex = vertex;
        return info;
    }

    // The edge's ends are filled in even for a snap, so a caller can read edge_vertices without
    // knowing whether a split took place.
    Modifier::SolidSplitEdgeInfo snapped_on_edge(
      index_t vertex,
      const std::array< index_t, 2 >& edge_vertices )
    {
        Modifier::SolidSplitEdgeInfo info;
        info.new_vertex = vertex;
        info.edge_vertices = edge_vertices;
        return info;
    }

    double distance( const Point< 3 >& lhs, const Point< 3 >& rhs )
    {
        double sum{ 0 };
        for ( const local_index_t c : { 0, 1, 2 } )
        {
            const auto diff = lhs.value( c ) - rhs.value( c );
            sum += diff * diff;
        }
        return std::sqrt( sum );
    }
} // namespace

namespace quarn
{
    TetrahedralSolidEpsilonModifier::TetrahedralSolidEpsilonModifier(
      const TetrahedralSolid< 3 >& solid,
      TetrahedralSolidBuilder< 3 >& builder )
      : TetrahedralSolidModifier( solid, builder )
    {
    }

    TetrahedralSolidEpsilonModifier::~TetrahedralSolidEpsilonModifier() =
      default;

    auto TetrahedralSolidEpsilonModifier::insert_point_in_tetrahedron(
      index_t tetrahedron,
      const Point< 3 >& point ) -> SolidSplitInfo
    {
        check_tetrahedron( *this,
                           "TetrahedralSolidEpsilonModifier::insert_point_in_"
                           "tetrahedron",
                           tetrahedron );
        if ( const auto local =
               detail::snapping_detection( solid(), tetrahedron, point ) )
        {
            // The detection answers with a corner's local position in the tetrahedron, which has
            // to be mapped to a vertex index of the solid.
            return snapped(
              solid().polyhedron_vertex( { tetrahedron, local.value() } ) );
        }
        return split_tetrahedron( tetrahedron, point );
    }

    auto TetrahedralSolidEpsilonModifier::insert_point_on_facet(
      const PolyhedronFacet& facet,
      const Point< 3 >& point ) -> SolidSplitInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidEpsilonModifier::insert_point_on_facet";
        check_tetrahedron( *this, OPERATION, facet.polyhedron_id );
        detail::check_tetrahedron_facet( OPERATION, facet );
        if ( const auto local =
               detail::snapping_detection( solid(), facet, point ) )
        {
            // Here the local position counts within the facet, not the tetrahedron: for a facet
            // {1, 3, 2}, position 2 is vertex 2. Looking it up through the tetrahedron could name
            // another corner.
            return snapped(
              solid().polyhedron_facet_vertex( { facet, local.value() } ) );
        }
        return SolidSplitInfo{ split_facet( facet, point ) };
    }

    auto TetrahedralSolidEpsilonModifier::insert_point_on_edge(
      index_t edge,
      const Point< 3 >& point ) -> SolidSplitEdgeInfo
    {
        detail::check_element(
          edge,
          solid().edges().nb_edges(),
          "Edge",
          "edges",
          "",
          "TetrahedralSolidEpsilonModifier::insert_point_on_edge" );
        const auto vertices = solid().edges().edge_vertices( edge );
        // The first end found within the tolerance wins, not the nearest. On an edge 1.5e-6 long,
        // the midpoint is 0.75e-6 from both ends and snaps to the first one listed.
        for ( const auto v : vertices )
        {
            if ( distance( solid().point( v ), point ) < 1e-6 )
            {
                return snapped_on_edge( v, vertices );
            }
        }
        return split_edge( edge, point );
    }

    auto TetrahedralSolidEpsilonModifier::insert_point_on_edge(
      const PolyhedronFacetEdge& edge,
      const Point< 3 >& point ) -> SolidSplitEdgeInfo
    {
        static constexpr auto OPERATION =
          "TetrahedralSolidEpsilonModifier::insert_point_on_edge";
        check_tetrahedron(
          *this, OPERATION, edge.polyhedron_facet.polyhedron_id );
        detail::check_tetrahedron_facet_edge( OPERATION, edge );
        // The lookup goes through the vertex pair, and value() relies on the edge being registered
        // in the solid's edges, so these must be enabled before this overload is called.
        const auto edge_index =
          solid()
            .edges()
            .edge_from_vertices(
              solid().polyhedron_facet_edge_vertices( edge ) )
            .value();
        return insert_point_on_edge( edge_index, point );
    }
} // namespace quarn
