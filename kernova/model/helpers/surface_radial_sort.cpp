/*
 * Orders the surface polygons around a line by angle and lets a caller walk from one surface side
 * to the next. The sort gathers the polygons on the line's edge 0 through the unique vertices at
 * its ends, measures the angle of each about that edge, then writes two opposite sides per
 * polygon. The position arithmetic in next relies on that pairing: a caller looks up a sided
 * surface with find, then crosses the sector in front of it.
 */
#include <algorithm>
#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/model/helpers/surface_radial_sort.h>
#include <numbers>
#include <tuple>

namespace quarn
{
    namespace
    {
        // One polygon ready for sorting: the angle is in radians, while position and the polygon
        // index settle equal angles.
        struct RadialEntry
        {
            double angle;
            index_t position;
            SidedSurface increasing;
        };
    } // namespace

    // Scans all positions and ignores the polygon. Take a flat surface holding the line inside,
    // its polygons at angles 0 and pi, with normals towards increasing angles at the first: side
    // false sits at positions 1 and 2, and both are returned. An unknown surface gives an empty
    // result.
    absl::InlinedVector< index_t, 2 > SortedSurfaces::find(
      const SidedSurface& surface ) const
    {
        absl::InlinedVector< index_t, 2 > result;
        for ( index_t i = 0; i < surfaces.size(); i++ )
        {
            if ( surfaces[i] == surface )
            {
                result.push_back( i );
            }
        }
        return result;
    }

    index_t SortedSurfaces::next( index_t position ) const
    {
        const auto nb = static_cast< index_t >( surfaces.size() / 2 );
        // This also covers an empty list, where every position is rejected before a modulo by nb =
        // 0 could run.
        if ( position >= surfaces.size() )
        {
            throw KernovaException( "[SortedSurfaces::next] Position ",
                                    position,
                                    " out of ",
                                    surfaces.size() );
        }
        const auto k = position / 2;
        // An odd position faces increasing angles, so it meets the decreasing side of the
        // following surface, wrapping at the end: with three surfaces, next(5) = 2 * (3 % 3) = 0.
        if ( position % 2 == 1 )
        {
            return 2 * ( ( k + 1 ) % nb );
        }
        // Adding nb - 1 rather than subtracting 1 avoids going below zero at k = 0: with three
        // surfaces, next(0) = 2 * (2 % 3) + 1 = 5.
        return 2 * ( ( k + nb - 1 ) % nb ) + 1;
    }

    SurfacePositions surface_positions( const BRep& model )
    {
        SurfacePositions positions;
        positions.reserve( model.nb_surfaces() );
        index_t position{ 0 };
        for ( const auto& surface : model.surfaces() )
        {
            positions.emplace( surface.id(), position++ );
        }
        return positions;
    }

    SortedSurfaces surface_radial_sort( const BRep& model,
                                        const Line< 3 >& line )
    {
        return surface_radial_sort( model, line, surface_positions( model ) );
    }

    SortedSurfaces surface_radial_sort( const BRep& model,
                                        const Line< 3 >& line,
                                        const SurfacePositions& positions )
    {
        const auto& curve = line.mesh();
        if ( curve.nb_edges() == 0 )
        {
            throw KernovaException( "[surface_radial_sort] ",
                                    line.component_id().string(),
                                    " has no edge" );
        }
        // The order a to b fixes the turning direction; swapping them would reverse the angular
        // order.
        const auto& a = curve.point( curve.edge_vertex( { 0, 0 } ) );
        const auto& b = curve.point( curve.edge_vertex( { 0, 1 } ) );
        const auto axis = Vector< 3 >{ a, b }.normalize();
        // Keeps the radial vector, because no angle can be measured until the reference polygon is
        // chosen among all entries.
        struct Found
        {
            index_t position;
            SidedSurface increasing;
            Vector< 3 > radial;
        };
        std::vector< Found > found;
        const auto add = [&]( const uuid& id, const PolygonEdge& edge )
        {
            const auto& mesh = model.surface( id ).mesh();
            const auto nb = mesh.nb_polygon_vertices( edge.polygon_id );
            // Edge e joins vertices e and e + 1, so e + 2 is the first vertex off the edge; the
            // modulo wraps it, as for edge 2 of a triangle: (2 + 2) % 3 = 1.
            const auto third = mesh.polygon_vertex(
              { edge.polygon_id,
                static_cast< local_index_t >( ( edge.edge_id + 2 ) % nb ) } );
            const Vector< 3 > to_third{ a, mesh.point( third ) };
            // Removing the part along the axis keeps a slant of the third vertex along the line
            // from affecting the angle.
            const auto radial = to_third - axis * axis.dot( to_third );
            const auto normal = mesh.polygon_normal( edge.polygon_id );
            // The cross product points towards increasing angles: with axis z and radial x it is
            // y, so a normal along +y puts side false there. A polygon without a normal gets side
            // true on its increasing side.
            const auto towards_increasing =
              normal && normal->dot( axis.cross( radial ) ) > 0;
            const auto position = positions.find( id );
            if ( position == positions.end() )
            {
                throw KernovaException( "[surface_radial_sort] Surface ",
                                        id.string(),
                                        " has no position given" );
            }
            found.push_back( { position->second,
                               { id, !towards_increasing, edge.polygon_id },
                               radial } );
        };
        // Every polygon along the edge, both sides of an internal line
        // included, also where its ends were not split apart.
        const auto ends = edge_unique_vertices( model, line, 0 );
        const auto& type = Surface< 3 >::component_type_static();
        // If either end has no unique vertex, both lists stay empty and so does the sorted result.
        const auto tied = ends[0] != NO_ID && ends[1] != NO_ID;
        const auto starts = tied
                              ? model.component_mesh_vertices( ends[0], type )
                              : std::vector< ComponentMeshVertex >{};
        const auto stops = tied ? model.component_mesh_vertices( ends[1], type )
                                : std::vector< ComponentMeshVertex >{};
        for ( const auto& start : starts )
        {
            const auto& mesh = model.surface( start.component_id.id() ).mesh();
            // A surface can hold several mesh vertices for one end, so each start is tried with
            // each stop of the same surface.
            for ( const auto& stop : stops )
            {
                if ( stop.component_id != start.component_id )
                {
                    continue;
                }
                for ( const auto& edge : mesh.polygons_from_edge_vertices(
                        { start.vertex, stop.vertex } ) )
                {
                    add( start.component_id.id(), edge );
                }
            }
        }
        // Angles from the first (surface position, polygon) leaving the
        // line; a degenerate polygon whose third vertex lies on the line is
        // at 0.
        const auto leaves = []( const Found& entry )
        { return entry.radial.length() > DIVISION_EPSILON; };
        auto first = found.end();
        for ( auto entry = found.begin(); entry != found.end(); ++entry )
        {
            if ( leaves( *entry ) &&
                 ( first == found.end() ||
                   std::tie( entry->position, entry->increasing.polygon ) <
                     std::tie( first->position, first->increasing.polygon ) ) )
            {
                first = entry;
            }
        }
        std::vector< RadialEntry > entries;
        // Without a polygon leaving the line there is no reference direction, and the result stays
        // empty.
        if ( first != found.end() )
        {
            const auto reference = first->radial.normalize();
            // Completes a right-handed frame with the axis, so the dot products below act as the
            // sine and cosine parts of the angle.
            const auto ortho = axis.cross( reference );
            for ( const auto& entry : found )
            {
                auto angle = std::atan2( entry.radial.dot( ortho ),
                                         entry.radial.dot( reference ) );
                if ( angle < 0 )
                {
                    // atan2 gives negative angles for the second half turn; -pi/2 becomes 3pi/2,
                    // which sorts after pi.
                    angle += 2 * std::numbers::pi;
                }
                entries.push_back(
                  { angle, entry.position, entry.increasing } );
            }
        }
        // Ties in the model's surface order.
        std::sort( entries.begin(),
                   entries.end(),
                   []( const RadialEntry& lhs, const RadialEntry& rhs )
                   {
                       if ( lhs.angle != rhs.angle )
                       {
                           return lhs.angle < rhs.angle;
                       }
                       if ( lhs.position != rhs.position )
                       {
                           return lhs.position < rhs.position;
                       }
                       // std::sort is not stable, so two polygons of one surface at the same angle
                       // need this last key for a repeatable order.
                       return lhs.increasing.polygon < rhs.increasing.polygon;
                   } );
        SortedSurfaces result;
        result.surfaces.reserve( 2 * entries.size() );
        for ( const auto& entry : entries )
        {
            // Both sides share the polygon and differ only in the flag. The decreasing side must
            // be pushed first, since next reads even positions as decreasing.
            auto decreasing = entry.increasing;
            decreasing.side = !decreasing.side;
            result.surfaces.push_back( decreasing );
            result.surfaces.push_back( entry.increasing );
        }
        return result;
    }
} // namespace quarn
