/*
 * Turns the steps of a path over a triangulated surface into cut records that carry a point each.
 * Every step is placed on its vertex or where its edge meets the cut, and a crossing too close to
 * an edge end is moved onto that vertex. Each record gets a key for the vertex or edge it lies on,
 * which serves to drop repeats and to find loops in the path. Steps have to be handled in order,
 * because placing one may look at the record kept before it. The 2D and 3D variants differ in how
 * an edge is intersected: with the segment between the ends of the cut, or with a plane.
 */
#include <absl/container/inlined_vector.h>
#include <common/cutter/detail/path_loops.h>
#include <common/cutter/surface_cut_points.h>
#include <cstdint>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <utility>

namespace
{
    using quarn::index_t;
    using quarn::PolygonEdge;
    using quarn::POSITION;

    /// Squared distance under which a crossing is an edge end.
    constexpr double SNAP_SQUARED_DISTANCE = 1e-12;

    /// A vertex alone, or the two vertices of an edge in either order,
    /// packed in one integer: the smaller vertex in the high half, the
    /// other (NO_ID for a vertex alone) in the low half.
    using CutKey = std::uint64_t;

    // Sorting makes the key the same from both sides of an edge: (5, 3) and (3, 5) both give 3 in
    // the high half and 5 in the low half. The value is widened before the shift so that its bits
    // are not lost. A vertex key cannot equal an edge key, since no edge ends at NO_ID.
    CutKey cut_points_key( index_t first, index_t second )
    {
        if ( second < first )
        {
            std::swap( first, second );
        }
        return ( CutKey{ first } << 32 ) | CutKey{ second };
    }

    /// The cut points of one path; only the crossing of an edge with the
    /// cut differs between dimensions.
    template< index_t dimension >
    class DetermineCutsImpl
    {
    public:
        // Checks both ends before reading their points, which is why the segment is assigned in
        // the body and not in the initialiser list.
        DetermineCutsImpl(
          const quarn::TriangulatedSurface< dimension >& surface,
          index_t begin,
          index_t end )
          : surface_( surface )
        {
            check_vertex( begin );
            check_vertex( end );
            segment_ = { surface.point( begin ), surface.point( end ) };
        }

        virtual ~DetermineCutsImpl() = default;

        // Meant to be called once per object, as it fills the members and then moves the records
        // out.
        std::vector< quarn::GeometricSurfacePath< dimension > > determine(
          absl::Span< const quarn::SurfacePath > path )
        {
            records_.reserve( path.size() );
            keys_.reserve( path.size() );
            for ( const auto& step : path )
            {
                // Each record is stored before the next step is placed, because a parallel
                // crossing looks at the last stored one.
                add( cut_point( step ) );
            }
            // Records are compared by key alone, so two of them on the same vertex or edge match
            // even if they were seen from different triangles or have slightly different points.
            const auto flags = quarn::detail::flag_path_loops< CutKey >(
              records_.size(),
              [this]( std::size_t k ) { return &keys_[k]; },
              []( std::size_t, std::size_t ) {} );
            // Only the records are thinned out. From here on keys_ no longer matches them by
            // position.
            quarn::detail::erase_flagged( records_, flags );
            // A member is not moved implicitly on return, so without std::move the whole vector
            // would be copied.
            return std::move( records_ );
        }

    protected:
        const quarn::Segment< dimension >& segment() const { return segment_; }

    private:
        /// The crossing of the edge's segment with the cut.
        virtual quarn::IntersectionResult< quarn::Point< dimension > >
        edge_crossing( const quarn::Segment< dimension >& edge ) const = 0;

        void check_vertex( index_t vertex ) const
        {
            if ( vertex >= surface_.nb_vertices() )
            {
                throw quarn::KernovaException( "[determine_cuts] Vertex ",
                                               vertex,
                                               " is out of range (",
                                               surface_.nb_vertices(),
                                               " vertices)" );
            }
        }

        void check_edge( const PolygonEdge& edge ) const
        {
            // Also catches a step with neither vertex nor edge, whose polygon is NO_ID and so
            // beyond the last polygon.
            if ( edge.polygon_id >= surface_.nb_polygons() ||
                 edge.edge_id >= 3 )
            {
                throw quarn::KernovaException(
                  "[determine_cuts] A path step without a vertex needs an "
                  "edge of the surface, not polygon ",
                  edge.polygon_id,
                  " local edge ",
                  static_cast< int >( edge.edge_id ) );
            }
        }

        // Checks the step before any lookup with its numbers. A vertex step takes the point of its
        // vertex, a step at an edge end becomes that vertex, and only a crossing inside an edge
        // has to be computed.
        quarn::GeometricSurfacePath< dimension > cut_point(
          const quarn::SurfacePath& step ) const
        {
            quarn::GeometricSurfacePath< dimension > record{ step, {} };
            if ( step.is_vertex() )
            {
                check_vertex( step.vertex );
                record.point = surface_.point( step.vertex );
                return record;
            }
            check_edge( step.edge );
            if ( step.position == POSITION::inside )
            {
                place_crossing( record );
            }
            else if ( step.position == POSITION::vertex0 ||
                      step.position == POSITION::vertex1 )
            {
                snap(
                  record,
                  surface_.polygon_edge_vertex(
                    step.edge, step.position == POSITION::vertex0 ? 0 : 1 ) );
            }
            return record;
        }

        // Changes the vertex and the point but keeps the edge, so that a parallel crossing that
        // follows can still find out which edge was crossed here.
        void snap( quarn::GeometricSurfacePath< dimension >& record,
                   index_t vertex ) const
        {
            record.vertex = vertex;
            record.point = surface_.point( vertex );
        }

        // Tries three ways in turn: the computed intersection, the vertex shared with the previous
        // edge if this one is parallel to the cut, and the edge end nearest to the cut. The last
        // one always gives a vertex, so a step is not lost when rounding makes the intersection
        // fail.
        void place_crossing(
          quarn::GeometricSurfacePath< dimension >& record ) const
        {
            const auto vertices = surface_.polygon_edge_vertices( record.edge );
            const auto& a = surface_.point( vertices[0] );
            const auto& b = surface_.point( vertices[1] );
            const auto crossing = edge_crossing( { a, b } );
            if ( crossing.type == quarn::INTERSECTION_TYPE::intersect &&
                 crossing.result )
            {
                const auto& point = crossing.result.value();
                // Squared distances are compared, so the limit of 1e-12 means 1e-6. A crossing
                // 5e-7 from a gives 2.5e-13 and snaps; one 2e-6 away gives 4e-12 and does not. If
                // both ends are within reach, a wins because it is tested first.
                if ( quarn::point_point_squared_distance( point, a ) <=
                     SNAP_SQUARED_DISTANCE )
                {
                    snap( record, vertices[0] );
                }
                else if ( quarn::point_point_squared_distance( point, b ) <=
                          SNAP_SQUARED_DISTANCE )
                {
                    snap( record, vertices[1] );
                }
                else
                {
                    record.point = point;
                }
                return;
            }
            if ( crossing.type == quarn::INTERSECTION_TYPE::parallel &&
                 snap_to_previous_edge( record, vertices ) )
            {
                return;
            }
            // Measures to the segment between the ends of the cut, in 3D as well. Equal distances
            // choose the second vertex, as db has to be strictly larger for the first.
            const auto da = quarn::point_segment_distance( a, segment_ );
            const auto db = quarn::point_segment_distance( b, segment_ );
            snap( record, db > da ? vertices[0] : vertices[1] );
        }

        /// A parallel crossing right after a crossing of a neighbouring
        /// edge goes to the vertex the two edges share.
        bool snap_to_previous_edge(
          quarn::GeometricSurfacePath< dimension >& record,
          const std::array< index_t, 2 >& vertices ) const
        {
            // A record that came from a vertex step has no edge to share a vertex with, so the
            // caller falls back to the nearest end.
            if ( records_.empty() ||
                 records_.back().edge.polygon_id == quarn::NO_ID )
            {
                return false;
            }
            // If the previous crossing was on edge 4-9 and this one is on 9-12, the record goes to
            // vertex 9.
            for ( const auto previous :
                  surface_.polygon_edge_vertices( records_.back().edge ) )
            {
                if ( previous == vertices[0] || previous == vertices[1] )
                {
                    snap( record, previous );
                    return true;
                }
            }
            return false;
        }

        CutKey key(
          const quarn::GeometricSurfacePath< dimension >& record ) const
        {
            if ( record.is_vertex() )
            {
                return cut_points_key( record.vertex, quarn::NO_ID );
            }
            const auto vertices = surface_.polygon_edge_vertices( record.edge );
            return cut_points_key( vertices[0], vertices[1] );
        }

        /// Appends the record unless it is on the element of the last one.
        void add( quarn::GeometricSurfacePath< dimension > record )
        {
            // The key has to be taken before the record is moved from. Only the last key is
            // compared: when several crossings around one vertex all snap to it, the first is
            // kept, while a return to it later is left to the loop search.
            const auto record_key = key( record );
            if ( !keys_.empty() && keys_.back() == record_key )
            {
                return;
            }
            // Both lists grow together, so that keys_[k] belongs to records_[k] when loops are
            // searched.
            records_.push_back( std::move( record ) );
            keys_.push_back( record_key );
        }

    private:
        const quarn::TriangulatedSurface< dimension >& surface_;
        quarn::Segment< dimension > segment_;
        std::vector< quarn::GeometricSurfacePath< dimension > > records_;
        /// Inline: a cut crosses a few edges.
        absl::InlinedVector< CutKey, 16 > keys_;
    };

    class DetermineCutsImpl2D : public DetermineCutsImpl< 2 >
    {
    public:
        using DetermineCutsImpl< 2 >::DetermineCutsImpl;

    private:
        // The cut is bounded here, so an edge that passes just beyond one of its ends gives no
        // intersection and is snapped to a vertex.
        quarn::IntersectionResult< quarn::Point< 2 > > edge_crossing(
          const quarn::Segment< 2 >& edge ) const override
        {
            return quarn::segment_segment_intersection( edge, segment() );
        }
    };

    class DetermineCutsImpl3D : public DetermineCutsImpl< 3 >
    {
    public:
        // Keeps a reference to the plane, which has to live until determine returns.
        DetermineCutsImpl3D( const quarn::TriangulatedSurface< 3 >& surface,
                             index_t begin,
                             index_t end,
                             const quarn::Plane& plane )
          : DetermineCutsImpl< 3 >( surface, begin, end )
          , plane_( plane )
        {
        }

    private:
        // The plane has no ends, so a crossing counts even where the surface leads the path away
        // from the straight segment.
        quarn::IntersectionResult< quarn::Point< 3 > > edge_crossing(
          const quarn::Segment< 3 >& edge ) const override
        {
            return quarn::segment_plane_intersection( edge, plane_ );
        }

    private:
        const quarn::Plane& plane_;
    };
} // namespace

namespace quarn
{
    std::vector< GeometricSurfacePath< 2 > > determine_cuts(
      const TriangulatedSurface< 2 >& surface,
      index_t begin,
      index_t end,
      absl::Span< const SurfacePath > path )
    {
        return DetermineCutsImpl2D{ surface, begin, end }.determine( path );
    }

    std::vector< GeometricSurfacePath< 3 > > determine_cuts(
      const TriangulatedSurface< 3 >& surface,
      index_t begin,
      index_t end,
      const Plane& plane,
      absl::Span< const SurfacePath > path )
    {
        return DetermineCutsImpl3D{ surface, begin, end, plane }.determine(
          path );
    }
} // namespace quarn
