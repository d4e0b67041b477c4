/*
 * Turns a path of solid vertices, edges and facets into the points where a segment or a plane
 * meets them. Each determine_cuts checks the path, builds a short-lived object for its kind of cut
 * and asks it for the records. The base class walks the path in order, gets crossing points from
 * the derived class, moves them onto a nearby vertex or edge, then drops repeats and loops. The
 * order matters: a facet parallel to the segment is resolved from the point of the record stored
 * just before it.
 */
#include <absl/container/inlined_vector.h>
#include <cmath>
#include <common/cutter/detail/path_loops.h>
#include <common/cutter/solid_cut_points.h>
#include <common/modifier/snapping_detection.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/helpers/detail/vertex_cycle.h>

namespace
{
    using quarn::GeometricSolidPath;
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::Point;
    using quarn::SolidPath;

    /// Segments up to this length are degenerate.
    constexpr double DEGENERATE_CUT_LENGTH = 1e-6;
    /// Distance to the facet at which the bisection stops.
    constexpr double BISECTION_DISTANCE = 1e-6;
    // Each midpoint halves the interval: a length of 1 falls below 1e-6 after 20 halvings, so 100
    // leaves a wide margin before the search gives up with an exception.
    constexpr int MAX_BISECTION_MIDPOINTS = 100;
    /// Distance within which a crossing point lies on an element of the
    /// crossed facet, as for its vertices.
    constexpr double SNAPPING_DISTANCE = 1e-6;

    using CutRecordKey =
      quarn::detail::VertexCycle< absl::InlinedVector< index_t, 3 > >;

    /// The records of one determine_cuts call; the derived forms say where
    /// the cut meets a crossed edge or facet.
    class SolidDetermineCutsImpl
    {
    public:
        // The solid and the path are only referred to, so both must outlive the call to determine.
        SolidDetermineCutsImpl( const quarn::TetrahedralSolid< 3 >& solid,
                                absl::Span< const SolidPath > path )
          : solid_( solid )
          , path_( path )
        {
        }

        virtual ~SolidDetermineCutsImpl() = default;

        // Meant for a single call per object, since the records are moved out at the end while the
        // keys stay behind.
        std::vector< GeometricSolidPath > determine()
        {
            records_.reserve( path_.size() );
            keys_.reserve( path_.size() );
            for ( const auto& element : path_ )
            {
                // The previous record must already be stored here, because a facet crossing may
                // read it through last_point().
                auto record = build_record( element );
                auto key = record_key( record );
                // Keys are compared after snapping, so vertex 4 followed by a facet whose crossing
                // snaps to vertex 4 gives one record, the first. Only the last kept key is looked
                // at; later returns to an element are left to remove_loops.
                if ( !keys_.empty() && keys_.back() == key )
                {
                    continue;
                }
                // Both vectors grow together, so that keys_[k] describes records_[k] when loops
                // are searched.
                records_.push_back( std::move( record ) );
                keys_.push_back( std::move( key ) );
            }
            remove_loops();
            // A member is not moved implicitly on return; without std::move the vector would be
            // copied.
            return std::move( records_ );
        }

    protected:
        const quarn::TetrahedralSolid< 3 >& solid() const { return solid_; }

        /// The point of the last record built; there is one, the path
        /// beginning with a vertex.
        const Point< 3 >& last_point() const { return records_.back().point; }

    private:
        // Receives the two end points in the order of the edge's vertices in the solid.
        virtual Point< 3 > edge_intersection(
          const quarn::Segment< 3 >& edge ) const = 0;

        // Called before the record of this facet is stored, so last_point() still gives the
        // preceding one.
        virtual Point< 3 > facet_intersection(
          const quarn::Triangle< 3 >& facet ) const = 0;

        // The record may name a smaller element than the path did: a facet can become one of its
        // edges or vertices, and an edge one of its vertices. Later steps must use the record's
        // element, not the path's.
        GeometricSolidPath build_record( const SolidPath& element ) const
        {
            if ( element.is_vertex() )
            {
                return { element, solid_.point( element.vertex ) };
            }
            if ( element.is_facet() )
            {
                const auto point =
                  facet_intersection( solid_.triangle( element.facet ) );
                // Vertices are tried before edges, because a point close to a vertex is also close
                // to the two facet edges that meet there.
                if ( const auto snapped = quarn::detail::snapping_detection(
                       solid_, element.facet, point ) )
                {
                    return vertex_record( solid_.polyhedron_facet_vertex(
                      { element.facet, snapped.value() } ) );
                }
                if ( const auto edge = nearest_edge( element.facet, point ) )
                {
                    // The facet's crossing point is dropped and computed again for the edge, which
                    // may in turn snap to one of the edge's vertices.
                    return edge_record( SolidPath{
                      solid_,
                      element.facet,
                      SolidPath::get_edge_position( edge.value() ) } );
                }
                return { element, point };
            }
            if ( element.is_edge() )
            {
                return edge_record( element );
            }
            return { element, Point< 3 >{} };
        }

        // Serves both the edges of the path and the facets whose crossing was moved onto an edge,
        // so the two get their point and their snapping in the same way.
        GeometricSolidPath edge_record( const SolidPath& element ) const
        {
            const quarn::PolyhedronFacetEdge edge{ element.facet,
                                                   element.get_edge_index() };
            // This pair gives the segment's end points and is also indexed by the snapping result
            // below, so its order must be the same for both uses.
            const auto vertices = solid_.polyhedron_facet_edge_vertices( edge );
            const auto point = edge_intersection( quarn::Segment< 3 >{
              solid_.point( vertices[0] ), solid_.point( vertices[1] ) } );
            if ( const auto snapped =
                   quarn::detail::snapping_detection( solid_, edge, point ) )
            {
                return vertex_record( vertices[snapped.value()] );
            }
            return { element, point };
        }

        /// The local edge of the facet nearest to a crossing point within
        /// the snapping distance. A segment that runs through an edge whose
        /// vertices were rounded off it (a chain vertex of an earlier cut)
        /// meets a facet next to the edge: splitting that facet there would
        /// leave a flat tetrahedron, the edge is split instead.
        std::optional< local_index_t > nearest_edge(
          const quarn::PolyhedronFacet& facet,
          const Point< 3 >& point ) const
        {
            const auto vertices = solid_.polyhedron_facet_vertices( facet );
            std::optional< local_index_t > nearest;
            // Starting at the tolerance lets one comparison both reject far edges and keep the
            // closest. With distances 4e-7, 9e-7 and 2e-7, edge 0 is taken, edge 1 refused and
            // edge 2 taken last. On a tie the later edge wins.
            auto nearest_distance = SNAPPING_DISTANCE;
            for ( const local_index_t e : { 0, 1, 2 } )
            {
                // Local edge e runs from vertex e to the next one, so edge 2 joins vertices 2 and
                // 0. The caller turns this number into an edge position, so the two numberings
                // must agree.
                const auto distance = quarn::point_segment_distance(
                  point,
                  quarn::Segment< 3 >{
                    solid_.point( vertices[e] ),
                    solid_.point( vertices[( e + 1 ) % 3] ) } );
                if ( distance <= nearest_distance )
                {
                    nearest = e;
                    nearest_distance = distance;
                }
            }
            return nearest;
        }

        GeometricSolidPath vertex_record( index_t vertex ) const
        {
            return { SolidPath{ vertex }, solid_.point( vertex ) };
        }

        // Built from solid vertex ids because the same edge can be named through several facets,
        // with a different facet and local index each time. One to three ids fit the inline
        // storage, so a key needs no heap allocation.
        CutRecordKey record_key( const SolidPath& record ) const
        {
            if ( record.is_vertex() )
            {
                return CutRecordKey{ { record.vertex } };
            }
            if ( record.is_edge() )
            {
                const auto vertices = solid_.polyhedron_facet_edge_vertices(
                  { record.facet, record.get_edge_index() } );
                return CutRecordKey{ { vertices[0], vertices[1] } };
            }
            return CutRecordKey{ solid_.polyhedron_facet_vertices(
              record.facet ) };
        }

        // Works on the keys through pointers, which avoids copying them. Only records_ is
        // shortened, so keys_ no longer matches it by index afterwards and must not be used again.
        void remove_loops()
        {
            const auto flags = quarn::detail::flag_path_loops< CutRecordKey >(
              records_.size(),
              [this]( std::size_t k ) { return &keys_[k]; },
              []( std::size_t, std::size_t ) {},
              { .keep_closed_path = true } );
            quarn::detail::erase_flagged( records_, flags );
        }

    private:
        const quarn::TetrahedralSolid< 3 >& solid_;
        absl::Span< const SolidPath > path_;
        std::vector< GeometricSolidPath > records_;
        std::vector< CutRecordKey > keys_;
    };

    /// Cuts along the segment from the path's first vertex to its last one.
    class SolidDetermineCutsSegmentImpl : public SolidDetermineCutsImpl
    {
    public:
        // The path must have been checked before: its first and last elements are read here as
        // vertices.
        SolidDetermineCutsSegmentImpl(
          const quarn::TetrahedralSolid< 3 >& solid,
          absl::Span< const SolidPath > path )
          : SolidDetermineCutsImpl( solid, path )
          , segment_( solid.point( path.front().vertex ),
                      solid.point( path.back().vertex ) )
          , degenerate_( segment_.length() <= DEGENERATE_CUT_LENGTH )
        {
        }

    private:
        const Point< 3 >& start() const { return segment_.vertices()[0]; }

        // A distance query gives a point even when rounding makes the segment and the edge miss
        // each other slightly, where an intersection test could find nothing.
        Point< 3 > edge_intersection(
          const quarn::Segment< 3 >& edge ) const override
        {
            // With both ends within 1e-6 of each other the direction of the segment means nothing,
            // so each crossing is placed at its start.
            if ( degenerate_ )
            {
                return start();
            }
            return std::get< 2 >(
              quarn::segment_segment_distance( edge, segment_ ) );
        }

        // Tries the strictest answer first: the segment against the triangle, then the segment's
        // whole line against the facet's plane, then the parallel case. The second step may give a
        // point slightly outside the triangle or past the segment's ends, which is accepted
        // because the path already says that this facet is crossed.
        Point< 3 > facet_intersection(
          const quarn::Triangle< 3 >& facet ) const override
        {
            if ( degenerate_ )
            {
                return start();
            }
            const auto crossing =
              quarn::segment_triangle_intersection( segment_, facet );
            if ( crossing.type == quarn::INTERSECTION_TYPE::intersect )
            {
                return crossing.result.value();
            }
            const auto plane = facet.plane();
            if ( !plane )
            {
                infinite_facet_intersection();
            }
            const auto line_crossing = quarn::line_plane_intersection(
              quarn::InfiniteLine< 3 >{ segment_ }, plane.value() );
            // The type is tested first so that the point is read only when the line is not
            // parallel to the plane.
            if ( line_crossing.type != quarn::INTERSECTION_TYPE::parallel &&
                 is_finite( line_crossing.result.value() ) )
            {
                return line_crossing.result.value();
            }
            // A line so nearly parallel to the plane that the crossing
            // overflows is cut as a parallel one.
            return parallel_facet_intersection( facet );
        }

        // Rejects infinities as well as NaN, both of which a division by a nearly zero slope can
        // produce.
        static bool is_finite( const Point< 3 >& point )
        {
            return std::isfinite( point.value( 0 ) ) &&
                   std::isfinite( point.value( 1 ) ) &&
                   std::isfinite( point.value( 2 ) );
        }

        [[noreturn]] static void infinite_facet_intersection()
        {
            throw quarn::KernovaException(
              "[SolidDetermineCutsSegmentImpl::infinite_facet_intersection] "
              "Given solid facet has no plane" );
        }

        /// The last record's point when it lies on the facet and on the
        /// segment, else a bisection from it to the segment's end on the
        /// signed distance to the facet.
        Point< 3 > parallel_facet_intersection(
          const quarn::Triangle< 3 >& facet ) const
        {
            // The reference holds during the search because nothing is added to records_ until
            // this call returns.
            const auto& last = last_point();
            if ( quarn::point_triangle_distance( last, facet ) <
                   BISECTION_DISTANCE &&
                 quarn::point_segment_distance( last, segment_ ) <
                   BISECTION_DISTANCE )
            {
                return last;
            }
            // Copies, since the loop overwrites both ends.
            auto a = last;
            auto b = segment_.vertices()[1].get();
            // Computed once: b is only replaced by midpoints with the same sign, so the sign stays
            // right for the whole search.
            const auto b_distance =
              quarn::point_triangle_signed_distance( b, facet );
            for ( int step = 0; step < MAX_BISECTION_MIDPOINTS; ++step )
            {
                const auto middle = ( a + b ) * 0.5;
                const auto distance =
                  quarn::point_triangle_signed_distance( middle, facet );
                if ( std::fabs( distance ) <= BISECTION_DISTANCE )
                {
                    return middle;
                }
                // Keeps the half where the sign changes. If the distance varies evenly from -3 at
                // a to 1 at b, the first midpoint is at -1 and replaces a; the next is at 0 and is
                // returned. When the end itself is at distance 0 the product is 0 too, so a keeps
                // moving towards b.
                if ( distance * b_distance > 0 )
                {
                    b = middle;
                }
                else
                {
                    a = middle;
                }
            }
            // Reached when no midpoint came within the tolerance, for instance when both ends lie
            // well off the facet on the same side.
            throw quarn::KernovaException(
              "[SolidDetermineCutsSegmentImpl::parallel_facet_intersection] "
              "Too much steps before finding result in dichotomic algorithm" );
        }

    private:
        // Must stay declared before degenerate_, which is initialised from its length.
        quarn::Segment< 3 > segment_;
        bool degenerate_;
    };

    /// Cuts with a plane: edges only.
    class SolidDetermineCutsPlaneImpl : public SolidDetermineCutsImpl
    {
    public:
        // The plane is kept by reference and must outlive this object.
        SolidDetermineCutsPlaneImpl( const quarn::TetrahedralSolid< 3 >& solid,
                                     const quarn::Plane& plane,
                                     absl::Span< const SolidPath > path )
          : SolidDetermineCutsImpl( solid, path )
          , plane_( plane )
        {
        }

    private:
        // There is no fallback as in the segment form: the point is read directly, which relies on
        // the plane crossing the edge.
        Point< 3 > edge_intersection(
          const quarn::Segment< 3 >& edge ) const override
        {
            return quarn::segment_plane_intersection( edge, plane_ )
              .result.value();
        }

        // A plane meets a facet along a line, not at one point, so a facet in the path ends the
        // whole call with an exception and no records are returned.
        Point< 3 > facet_intersection(
          const quarn::Triangle< 3 >& /*facet*/ ) const override
        {
            throw quarn::KernovaException(
              "[SolidDetermineCutsPlaneImpl::facet_intersection] Should not "
              "try to get an intersection between a Solid facet and the "
              "Plane" );
        }

    private:
        const quarn::Plane& plane_;
    };

    // Has to run before either implementation is constructed, since they count on a non-empty path
    // that starts with a vertex.
    void check_cut_path( const quarn::TetrahedralSolid< 3 >& solid,
                         absl::Span< const SolidPath > path )
    {
        if ( path.empty() )
        {
            throw quarn::KernovaException(
              "[determine_cuts] The path should not be empty" );
        }
        // Comes after the empty test because front() and back() need at least one element. A path
        // of a single vertex passes; its segment has length zero and is treated as degenerate.
        if ( !path.front().is_vertex() || !path.back().is_vertex() )
        {
            throw quarn::KernovaException(
              "[determine_cuts] The path should begin and end with vertices" );
        }
        // Covers the whole path up front, so an element out of range is refused before any
        // crossing is computed.
        for ( const auto& element : path )
        {
            quarn::detail::check_solid_path_element_range(
              solid, element, "[determine_cuts]" );
        }
    }
} // namespace

namespace quarn
{
    std::vector< GeometricSolidPath > determine_cuts(
      const TetrahedralSolid< 3 >& solid,
      absl::Span< const SolidPath > path )
    {
        check_cut_path( solid, path );
        // The temporary lives until the end of this statement and the records are returned by
        // value, so nothing refers to it afterwards.
        return SolidDetermineCutsSegmentImpl{ solid, path }.determine();
    }

    std::vector< GeometricSolidPath > determine_cuts(
      const TetrahedralSolid< 3 >& solid,
      const Plane& plane,
      absl::Span< const SolidPath > path )
    {
        // The plane form needs vertices at both ends as well, although it builds no segment from
        // them.
        check_cut_path( solid, path );
        return SolidDetermineCutsPlaneImpl{ solid, plane, path }.determine();
    }
} // namespace quarn
