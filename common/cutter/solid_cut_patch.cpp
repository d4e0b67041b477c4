/*
 * Cuts a tetrahedral solid along a triangle bounded by a closed front of solid edges, so that the
 * triangle becomes a set of solid facets. The front is first turned into loops of patch vertices,
 * and its orientation tells which side of a front edge points inward. A search from the front then
 * collects the solid edges crossing the triangle, and splitting them puts vertices on it. After
 * that the loops are closed one patch triangle at a time with vertices the solid already has. A
 * clean-up, run on success and before a CutPatchException, collapses tiny edges and completes the
 * report.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <cmath>
#include <common/cutter/front_cycle.h>
#include <common/cutter/mapping_chains.h>
#include <common/cutter/solid_cut_patch.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <common/modifier/vertices_modifier.h>
#include <deque>
#include <kernova/basic/logger.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <limits>
#include <optional>
#include <sstream>

namespace
{
    using quarn::CutPatchException;
    using quarn::FrontCycle;
    using quarn::index_t;
    using quarn::local_index_t;
    using quarn::Mapping;
    using quarn::MultiMapping;
    using quarn::NO_ID;
    using quarn::PatchFrontEdge;
    using quarn::Point;
    using quarn::PolyhedronFacet;
    using quarn::PolyhedronFacetEdge;
    using quarn::POSITION;
    using quarn::SIDE;
    using quarn::SolidCutInfo;
    using quarn::SolidPatch;
    using quarn::TetrahedralSolidModifier;

    /// Distance within which a point lies on the macro triangle, and
    /// below which an edge is too short.
    constexpr double PATCH_EPSILON = 1e-6;
    /// Points at most this squared distance apart coincide.
    constexpr double COINCIDENT_SQUARED_DISTANCE = 1e-12;
    /// Front advance steps allowed per vertex the patch starts with (front
    /// vertices, splits of crossing edges, solid vertices on the triangle):
    /// each step makes one patch triangle, about two per vertex.
    constexpr index_t STEPS_PER_PATCH_VERTEX = 100;
    /// Distance within which a loop vertex stands for the end of a new
    /// front side, when no other choice closes a patch triangle.
    constexpr double LOOP_END_MARGIN = 2 * PATCH_EPSILON;
    /// A margin every distance lies within: no loop vertex counts as near.
    constexpr double ANY_LOOP_END_MARGIN = std::numeric_limits< double >::max();
    /// Below this fraction of the sum of its terms' sizes, a front's
    /// projected area is rounding.
    constexpr double FOLDED_AREA_RATIO = 1e-12;

    // One object serves one call of cut(): the patcher, the loops and the report are filled as the
    // steps run and are not reset. The solid is read through solid_ and changed through modifier_,
    // so a change made by one step is seen by the next.
    class FindAndCutAlongPatchImpl
    {
    public:
        // The corners are copied first and triangle_ is built from the copies. This relies on
        // corners_ being declared before triangle_, since members are initialised in declaration
        // order.
        FindAndCutAlongPatchImpl( const quarn::TetrahedralSolid< 3 >& solid,
                                  TetrahedralSolidModifier& modifier,
                                  absl::Span< const PatchFrontEdge > front,
                                  const quarn::Triangle< 3 >& triangle )
          : solid_( solid ),
            corners_{ triangle.vertices()[0].get(),
                      triangle.vertices()[1].get(),
                      triangle.vertices()[2].get() },
            triangle_( corners_[0], corners_[1], corners_[2] ),
            front_( front ),
            modifier_( modifier )
        {
        }

        /// Without `max_steps`, STEPS_PER_PATCH_VERTEX per vertex the patch
        /// starts with.
        SolidCutInfo cut( std::optional< index_t > max_steps )
        {
            check_input();
            solid_.enable_edges();
            solid_.enable_facets();
            // Steps that read front_ come before the first split, because it names edges by their
            // index in the uncut solid. The loops come first among them, as they also register the
            // front's vertices in patcher_, which the crossing search uses to skip edges touching
            // the front.
            initialize_front_loops();
            compute_forward_sign();
            auto crossing_edges = find_crossing_edges();
            cut_crossing_edges( crossing_edges );
            const auto nb_patch_vertices = entered_vertices_.size() +
                                           nb_vertices_on_triangle_ +
                                           refusals_.created_vertices.size();
            // Three front vertices, 2 solid vertices on the triangle and 10 splits allow 1500
            // steps. The product is computed as std::size_t and capped, so that converting it to
            // index_t cannot wrap round to a small limit.
            process( max_steps.value_or( static_cast< index_t >(
              std::min< std::size_t >( STEPS_PER_PATCH_VERTEX * nb_patch_vertices,
                                       std::numeric_limits< index_t >::max() ) ) ) );
            clean_up();
            return info_;
        }

    private:
        // The reference points into the solid, whose points move when vertices are added, so it
        // must not be kept across a split or a collapse.
        const Point< 3 >& point( index_t vertex ) const
        {
            return solid_.point( vertex );
        }

        const quarn::SolidEdges< 3 >& edges() const { return solid_.edges(); }

        // Runs before anything is split, so a rejected call leaves the tetrahedra as they were.
        // The later steps rely on these checks and do not repeat them.
        void check_input() const
        {
            // Points and edges are read from solid_ after modifier_ has changed the mesh; with two
            // different objects the reads would miss those changes.
            if ( &solid_ != &modifier_.solid() )
            {
                throw quarn::KernovaException(
                  "[cut_along_patch] The solid must be the modifier's solid" );
            }
            if ( front_.empty() )
            {
                throw quarn::KernovaException(
                  "[cut_along_patch] The front should not be empty" );
            }
            solid_.enable_edges();
            for ( const auto& front_edge : front_ )
            {
                if ( front_edge.edge >= edges().nb_edges() )
                {
                    throw quarn::KernovaException(
                      "[cut_along_patch] Front edge ", front_edge.edge,
                      " is not an edge of the solid" );
                }
            }
            for ( const auto& vertex : triangle_.vertices() )
            {
                const Point< 3 >& corner = vertex;
                for ( const local_index_t c : { 0, 1, 2 } )
                {
                    // Ordered comparisons with NaN are false, so the distance and sign tests that
                    // follow would take branches without meaning.
                    if ( !std::isfinite( corner.value( c ) ) )
                    {
                        throw quarn::KernovaException(
                          "[cut_along_patch] MacroTriangle has a non-finite "
                          "coordinate" );
                    }
                }
            }
            // The normal is optional and is later unwrapped without a test, both when the
            // projection axis is chosen and when a crossing is computed against the plane. A
            // triangle without one has to stop here.
            if ( !triangle_.normal() )
            {
                throw quarn::KernovaException(
                  "[CutAlongPatch::process_prepare] MacroTriangle has no "
                  "normal" );
            }
        }

        // Ends the cut with a CutPatchException. Splits already made are not undone: the clean-up
        // runs first so that the report in the exception describes the solid as it now stands. The
        // contents of refusals_ are moved out, so the object must not be used for another cut
        // afterwards.
        [[noreturn]] void fail()
        {
            clean_up();
            CutPatchException error;
            error.front_blocked = refusals_.front_blocked;
            error.failed_cuts = std::move( refusals_.failed_cuts );
            error.created_vertices = std::move( refusals_.created_vertices );
            error.info = info_;
            throw error;
        }

        // Front loops.

        void initialize_front_loops()
        {
            // Patch vertices of the loop being read. Edges returning (0,1), (1,2), (2,0) build 0,
            // 1, 2; the last end equals the loop's first vertex, which closes the loop without
            // storing that vertex twice. Edges of one loop have to follow each other in the front.
            std::list< index_t > loop;
            for ( const auto& front_edge : front_ )
            {
                const auto vertices = edges().edge_vertices( front_edge.edge );
                info_.vertices.push_back( { vertices[0], { vertices[0] } } );
                info_.vertices.push_back( { vertices[1], { vertices[1] } } );
                // Marked as entered so that perform_one_cut does not add a second mapping when the
                // advance meets these vertices again.
                entered_vertices_.insert( vertices[0] );
                entered_vertices_.insert( vertices[1] );
                const auto [start, end] =
                  patcher_.initialize_front_edge( front_edge, vertices );
                if ( loop.empty() || loop.back() != start )
                {
                    loop.push_back( start );
                }
                if ( end == loop.front() )
                {
                    FrontCycle cycle;
                    cycle.vertices = std::move( loop );
                    // One closed loop may yield several cycles, and each goes on the stack
                    // separately.
                    for ( auto& simple : cycle.generate_simple_cycles() )
                    {
                        cycles_.push_back( std::move( simple ) );
                    }
                    // A moved-from list has unspecified content, so it is cleared before the next
                    // loop is collected.
                    loop.clear();
                }
                else
                {
                    loop.push_back( end );
                }
            }
            // Reached when no run of edges came back to its start, or when the closed runs gave no
            // cycle. Without a loop, process() would end at once and an empty patch would be
            // returned as a success.
            if ( cycles_.empty() )
            {
                throw quarn::KernovaException(
                  "[FindAndCutAlongPatchImpl] Given boundary edges do not "
                  "define a patch with an inside" );
            }
        }

        // Projection axis and forward sign.

        std::array< index_t, 2 > oriented_vertices(
          const PatchFrontEdge& front_edge ) const
        {
            const auto& vertices = edges().edge_vertices( front_edge.edge );
            return front_edge.along_edge
                     ? vertices
                     : std::array< index_t, 2 >{ vertices[1], vertices[0] };
        }

        /// Compares the two coordinates across the projection axis first,
        /// then that axis's: the smallest point of a planar front is then a
        /// corner of its projection's hull.
        bool lexicographic_less_or_equal( const Point< 3 >& point,
                                          const Point< 3 >& other ) const
        {
            // For axis 2 the order is 0, 1, 2; for axis 0 it is 1, 2, 0. The axis coordinate comes
            // last and matters only when two points project onto the same place.
            const std::array< local_index_t, 3 > order{
                static_cast< local_index_t >( ( axis_ + 1 ) % 3 ),
                static_cast< local_index_t >( ( axis_ + 2 ) % 3 ), axis_
            };
            for ( const auto c : order )
            {
                if ( point.value( c ) < other.value( c ) )
                {
                    return true;
                }
                if ( !( point.value( c ) == other.value( c ) ) )
                {
                    return false;
                }
            }
            return true;
        }

        // Finds the sign that a projected triangle has when it lies behind a front edge. At the
        // smallest point of a loop, the turn from the previous to the next vertex has the
        // orientation of the whole loop: in the square (0,0), (1,0), (1,1), (0,1) that point is
        // (0,0), between (0,1) and (1,0). The opposite sign is stored, so later tests reject
        // vertices behind the front and still accept a zero sign.
        void compute_forward_sign()
        {
            const auto normal = triangle_.normal().value();
            axis_ = 0;
            // The axis with the largest normal component is projected away, as this shrinks the
            // triangle least: a normal (0.6, 0, -0.8) gives axis 2. The comparison is strict, so a
            // tie keeps the lower axis.
            for ( const local_index_t c : { 1, 2 } )
            {
                if ( std::fabs( normal.value( c ) ) >
                     std::fabs( normal.value( axis_ ) ) )
                {
                    axis_ = c;
                }
            }
            auto corner = edges().edge_vertices( front_.front().edge )[0];
            auto previous = NO_ID;
            auto next = NO_ID;
            const auto nb = front_.size();
            for ( std::size_t j = 0; j < nb; ++j )
            {
                const auto [start, end] = oriented_vertices( front_[j] );
                // Equality is accepted so that the starting guess can select itself. With a strict
                // comparison, a front whose first vertex is already the smallest would leave
                // previous and next unset.
                if ( lexicographic_less_or_equal(
                       point( start ), point( corner ) ) )
                {
                    corner = start;
                    // Adding nb before subtracting 1 keeps the unsigned index from going below
                    // zero: for j = 0 and nb = 4 the previous edge is 3. This needs the edges
                    // listed in loop order.
                    previous =
                      oriented_vertices( front_[( j + nb - 1 ) % nb] )[0];
                    next = end;
                }
            }
            if ( previous == NO_ID )
            {
                throw quarn::KernovaException(
                  "[FindAndCutAlongPatch::get_forward_sign] Have not find the "
                  "smallest X-Y point. This is a bug." );
            }
            auto sign = quarn::triangle_area_sign(
              { point( previous ), point( corner ), point( next ) }, axis_ );
            if ( sign == SIDE::zero )
            {
                // The front folds back at its smallest point (a sliver
                // whose sides run along one chain): the orientation of
                // what it encloses.
                sign = projected_front_area_sign( corner );
            }
            if ( sign == SIDE::zero )
            {
                throw quarn::KernovaException(
                  "[FindAndCutAlongPatch::get_forward_sign] Smallest X-Y "
                  "point is (exactly) aligned with previous and next "
                  "vertices (flat angle). Not managed and probably a bug." );
            }
            backward_sign_ = sign == SIDE::positive ? SIDE::negative
                                                    : SIDE::positive;
        }

        /// Sign of the front's area projected along the axis (parts run
        /// both ways cancel), measured from `origin`; zero when the area is
        /// within rounding of nothing.
        SIDE projected_front_area_sign( index_t origin ) const
        {
            // Sums the cross product of the two ends of each edge, both measured from origin,
            // which gives twice the enclosed area. From (0,0), the edge from (1,0) to (0,1) adds 1
            // * 1 - 0 * 0 = 1, and the same edge run backwards adds -1.
            const auto u = static_cast< local_index_t >( ( axis_ + 1 ) % 3 );
            const auto v = static_cast< local_index_t >( ( axis_ + 2 ) % 3 );
            const auto& o = point( origin );
            double twice_area{ 0 };
            double magnitude{ 0 };
            for ( const auto& front_edge : front_ )
            {
                const auto [start, end] = oriented_vertices( front_edge );
                const auto& a = point( start );
                const auto& b = point( end );
                const auto left = ( a.value( u ) - o.value( u ) ) *
                                  ( b.value( v ) - o.value( v ) );
                const auto right = ( b.value( u ) - o.value( u ) ) *
                                   ( a.value( v ) - o.value( v ) );
                twice_area += left - right;
                magnitude += std::fabs( left ) + std::fabs( right );
            }
            // The bound is relative to the size of the terms, so it does not depend on the scale
            // of the solid. With <=, a front whose terms are all 0 also gives zero.
            if ( std::fabs( twice_area ) <= FOLDED_AREA_RATIO * magnitude )
            {
                return SIDE::zero;
            }
            // The same orientation as triangle_area_sign's along the axis.
            const auto& p = point( origin );
            // The triangle made of p, p moved by 1 along u and p moved by 1 along v has a positive
            // area in the (u, v) plane. Its sign shows how triangle_area_sign counts along this
            // axis, so a positive twice_area takes that sign and a negative one the opposite.
            Point< 3 > du{ p };
            Point< 3 > dv{ p };
            du.set_value( u, p.value( u ) + 1 );
            dv.set_value( v, p.value( v ) + 1 );
            const auto reference =
              quarn::triangle_area_sign( { p, du, dv }, axis_ );
            if ( twice_area > 0 )
            {
                return reference;
            }
            return reference == SIDE::positive ? SIDE::negative
                                               : SIDE::positive;
        }

        // Crossing edges.

        bool has_patch_vertex( index_t vertex ) const
        {
            return patcher_.patch_vertex_id( vertex ).has_value();
        }

        /// The solid edges crossing the triangle's inside, from the front on;
        /// counts the solid vertices met on the triangle.
        std::deque< PolyhedronFacetEdge > find_crossing_edges()
        {
            // The same solid edge can enter several times through different tetrahedra;
            // cut_crossing_edges drops the repeats.
            std::deque< PolyhedronFacetEdge > queue;
            std::vector< index_t > stack;
            absl::flat_hash_set< index_t > visited;
            // Returns true on the first visit only. A vertex is pushed at that moment, so it is
            // expanded once and the search ends.
            const auto visit = [&stack, &visited]( index_t vertex )
            {
                if ( visited.insert( vertex ).second )
                {
                    stack.push_back( vertex );
                    return true;
                }
                return false;
            };
            // The front's vertices are the seeds. The search spreads from them through crossing
            // edges and vertices on the triangle, so it does not have to scan the whole solid.
            for ( const auto& front_edge : front_ )
            {
                const auto& vertices = edges().edge_vertices( front_edge.edge );
                visit( vertices[0] );
                visit( vertices[1] );
            }
            // The side of each vertex met against the triangle's plane, as
            // the crossing test measures it: an edge whose ends lie on one
            // side, or both on the plane, crosses nothing, and the edges met
            // share their vertices many times over.
            absl::flat_hash_map< index_t, int > sides;
            const auto side = [this, &sides]( index_t vertex )
            {
                const auto [found, inserted] = sides.try_emplace( vertex, 0 );
                if ( inserted )
                {
                    const auto& corners = triangle_.vertices();
                    found->second = quarn::detail::orient3d( corners[0].get(),
                      corners[1].get(), corners[2].get(), point( vertex ) );
                }
                return found->second;
            };
            while ( !stack.empty() )
            {
                const auto a = stack.back();
                stack.pop_back();
                for ( const auto& around : solid_.polyhedra_around_vertex( a ) )
                {
                    // The facet taken is the one whose local index is that of the vertex in the
                    // tetrahedron. Its edge i runs from vertex i to vertex (i + 1) % 3, and the
                    // facet and i together are what the queue stores.
                    const PolyhedronFacet facet{ around.polyhedron_id,
                                                 around.vertex_id };
                    const auto vertices =
                      solid_.polyhedron_facet_vertices( facet );
                    for ( const local_index_t i : { 0, 1, 2 } )
                    {
                        const auto c = vertices[i];
                        const auto d = vertices[( i + 1 ) % 3];
                        if ( has_patch_vertex( c ) || has_patch_vertex( d ) )
                        {
                            continue;
                        }
                        if ( side( c ) == side( d ) )
                        {
                            continue;
                        }
                        const auto [on_segment, on_triangle] =
                          quarn::segment_triangle_intersection_detection(
                            { point( c ), point( d ) }, triangle_ );
                        if ( on_triangle == POSITION::outside ||
                             on_triangle == POSITION::parallel )
                        {
                            continue;
                        }
                        // A crossing at an end of the segment needs no split, as that vertex is
                        // already on the triangle. It is visited so that the search goes on from
                        // it, and counted once because visit refuses repeats.
                        if ( on_segment == POSITION::vertex0 ||
                             on_segment == POSITION::vertex1 )
                        {
                            if ( visit( on_segment == POSITION::vertex0 ? c
                                                                        : d ) )
                            {
                                nb_vertices_on_triangle_++;
                            }
                        }
                        else if ( on_segment == POSITION::inside )
                        {
                            queue.push_back( { facet, i } );
                            visit( c );
                            visit( d );
                        }
                    }
                }
            }
            return queue;
        }

        // Cutting the crossing edges.

        bool is_on_triangle( const Point< 3 >& point ) const
        {
            return quarn::point_triangle_distance( point, triangle_ ) <=
                   PATCH_EPSILON;
        }

        // Catches a computed point that rounding has moved away from the edge or the triangle.
        // Both distances may be up to 1e-6; beyond that an exception stops the cut before the edge
        // is split at a wrong place.
        void check_cut_point( const Point< 3 >& cut_point,
                              const quarn::Segment< 3 >& segment,
                              std::string_view message ) const
        {
            if ( quarn::point_segment_distance( cut_point, segment ) >
                   PATCH_EPSILON ||
                 !is_on_triangle( cut_point ) )
            {
                throw quarn::KernovaException(
                  message, cut_point.string(), ")" );
            }
        }

        /// Where the plane of the triangle cuts the edge, for an edge the
        /// exact test finds crossing but the computed intersection misses.
        std::optional< Point< 3 > > plane_cut_point(
          const quarn::Segment< 3 >& segment ) const
        {
            const auto& vertices = triangle_.vertices();
            const quarn::Plane plane{ triangle_.normal().value(),
                                      vertices[0].get() };
            // The plane is tried without the triangle's bounds, then the bounds are applied again
            // with the 1e-6 tolerance, so a crossing just past a side is kept.
            const auto crossing =
              quarn::segment_plane_intersection( segment, plane );
            if ( crossing.type == quarn::INTERSECTION_TYPE::intersect )
            {
                const auto cut_point = crossing.result.value();
                if ( !is_on_triangle( cut_point ) )
                {
                    throw quarn::KernovaException(
                      "[CutAlongPatch::process_prepare] Segment-Plane "
                      "intersection point is too far from MacroTriangle" );
                }
                return cut_point;
            }
            if ( crossing.type != quarn::INTERSECTION_TYPE::parallel )
            {
                return std::nullopt;
            }
            const auto& ends = segment.vertices();
            // One end already lying on the triangle is enough to leave the edge unsplit.
            if ( is_on_triangle( ends[1] ) || is_on_triangle( ends[0] ) )
            {
                return std::nullopt;
            }
            // A parallel segment has no single crossing with the plane. The split point is built
            // instead as the midpoint of the first points reported by the distance queries to the
            // two closest sides.
            std::array< std::tuple< double, Point< 3 >, Point< 3 > >, 3 >
              sides;
            for ( const local_index_t s : { 0, 1, 2 } )
            {
                sides[s] = quarn::segment_segment_distance(
                  segment,
                  quarn::Segment< 3 >{ vertices[s].get(),
                                       vertices[( s + 1 ) % 3].get() } );
            }
            const auto d0 = std::get< 0 >( sides[0] );
            const auto d1 = std::get< 0 >( sides[1] );
            const auto d2 = std::get< 0 >( sides[2] );
            std::array< local_index_t, 2 > closest{ 0, 1 };
            // Leaves out the farthest side. Distances 3, 1, 2 give sides 1 and 2; 1, 3, 2 give
            // sides 0 and 2; 1, 2, 3 keep the initial 0 and 1.
            if ( d1 <= d0 && d2 <= d0 )
            {
                closest = { 1, 2 };
            }
            else if ( d2 <= d1 )
            {
                closest = { 0, 2 };
            }
            return Point< 3 >{ ( std::get< 1 >( sides[closest[0]] ) +
                                 std::get< 1 >( sides[closest[1]] ) ) /
                               2. };
        }

        /// The split point of a crossing edge; empty to skip the edge.
        std::optional< Point< 3 > > cut_point( const PolyhedronFacetEdge& edge,
                                               index_t b0,
                                               index_t b1 )
        {
            const quarn::Segment< 3 > segment{ point( b0 ), point( b1 ) };
            const auto crossing =
              quarn::segment_triangle_intersection( segment, triangle_ );
            switch ( crossing.type )
            {
            case quarn::INTERSECTION_TYPE::none:
                return plane_cut_point( segment );
            case quarn::INTERSECTION_TYPE::intersect:
            {
                const auto cut = crossing.correctness.second.second;
                check_cut_point( cut, segment,
                                 "[CutAlongFacet::prepare] Incorrect "
                                 "computation of point (" );
                return cut;
            }
            // An edge with both ends on the triangle needs no split. Otherwise the cut is refused:
            // the log comes first because fail() throws, which is also why control does not run on
            // into the next case.
            case quarn::INTERSECTION_TYPE::parallel:
                if ( is_on_triangle( point( b0 ) ) &&
                     is_on_triangle( point( b1 ) ) )
                {
                    return std::nullopt;
                }
                log_parallel_crossing( edge );
                fail();
            case quarn::INTERSECTION_TYPE::incorrect:
            {
                // The cut is refused if the first of the two correctness flags is false; otherwise
                // the second point is used, provided it passes the distance check.
                if ( !crossing.correctness.first.first )
                {
                    fail();
                }
                const auto cut = crossing.correctness.second.second;
                check_cut_point( cut, segment,
                                 "[CutAlongFacet::prepare] Incorrect "
                                 "computation of point(" );
                return cut;
            }
            }
            return std::nullopt;
        }

        void log_parallel_crossing( const PolyhedronFacetEdge& edge ) const
        {
            // The loops hold patch vertices, so they are translated to solid vertices for the
            // message.
            std::ostringstream cycles;
            for ( const auto& cycle : cycles_ )
            {
                cycles << " [";
                for ( const auto vertex : cycle.vertices )
                {
                    cycles << ' ' << patcher_.solid_patch( vertex ).vertex;
                }
                cycles << " ]";
            }
            quarn::Logger::debug( "[cut_along_patch] Crossing edge parallel "
                                  "to the macro triangle in tetrahedron ",
                                  edge.polyhedron_facet.polyhedron_id,
                                  "; front cycles:", cycles.str() );
        }

        // Splits the queued edges one after the other. A refused edge goes to the back of the
        // queue and stays counted, and since its key is already in processed it is not tried
        // again. The queue thus holds the untried edges followed by the refused ones, and when
        // both numbers are equal no untried edge is left: the cut fails with the full list of
        // refusals. If A is refused among A, B and C, B and C are still handled before the
        // failure.
        void cut_crossing_edges( std::deque< PolyhedronFacetEdge >& queue )
        {
            std::size_t nb_refused{ 0 };
            absl::flat_hash_set< std::array< index_t, 2 > > processed;
            while ( !queue.empty() )
            {
                if ( nb_refused == queue.size() )
                {
                    fail();
                }
                auto edge = queue.front();
                queue.pop_front();
                // The pair of vertices names the edge even after a split has replaced its
                // tetrahedron, and sorting the pair gives one key for both directions.
                const auto [b0, b1] =
                  solid_.polyhedron_facet_edge_vertices( edge );
                const std::array< index_t, 2 > key{ std::min( b0, b1 ),
                                                    std::max( b0, b1 ) };
                // Seen from several tetrahedra: tested once, before the
                // walk that finds a replaced edge again.
                if ( processed.contains( key ) )
                {
                    continue;
                }
                if ( !modifier_.is_tetrahedron_active(
                       edge.polyhedron_facet.polyhedron_id ) )
                {
                    const auto found =
                      solid_.polyhedron_facet_edge_from_vertices( { b0, b1 } );
                    if ( !found )
                    {
                        continue;
                    }
                    edge = found.value();
                }
                processed.insert( key );
                if ( has_patch_vertex( b0 ) || has_patch_vertex( b1 ) )
                {
                    continue;
                }
                const auto split_point = cut_point( edge, b0, b1 );
                // The limit is squared, so 1e-12 stands for a distance of 1e-6. A split that close
                // to an end would create an edge of the length the clean-up tries to collapse.
                if ( !split_point ||
                     quarn::point_point_squared_distance(
                       split_point.value(), point( b0 ) ) <=
                       COINCIDENT_SQUARED_DISTANCE ||
                     quarn::point_point_squared_distance(
                       split_point.value(), point( b1 ) ) <=
                       COINCIDENT_SQUARED_DISTANCE )
                {
                    continue;
                }
                if ( !quarn::is_split_edge_valid(
                       solid_, edge, split_point.value() ) )
                {
                    queue.push_back( edge );
                    refusals_.failed_cuts.push_back(
                      { split_point.value(), edge } );
                    ++nb_refused;
                    continue;
                }
                auto split = modifier_.split_edge( edge, split_point.value() );
                // The new vertex is read here because the next statement moves split away.
                refusals_.created_vertices.push_back( split.new_vertex );
                record_split( TetrahedralSolidModifier::SolidSplitInfo{
                  std::move( split ) } );
            }
        }

        // Adds the new elements of a split to the report, leaving out entries whose new element is
        // NO_ID. The new vertex is not recorded here: it enters info_.vertices when
        // perform_one_cut first takes it for the patch.
        void record_split(
          const TetrahedralSolidModifier::SolidSplitInfo& split )
        {
            for ( const auto& mapping : split.tetrahedra )
            {
                if ( mapping.new_element != NO_ID )
                {
                    info_.tetrahedra.push_back( mapping );
                }
            }
            for ( const auto& mapping : split.facets )
            {
                if ( mapping.new_element != NO_ID )
                {
                    info_.facets.push_back(
                      { mapping.new_element, { mapping.old_element } } );
                }
            }
            for ( const auto& mapping : split.edges )
            {
                if ( mapping.new_element != NO_ID )
                {
                    info_.edges.push_back(
                      { mapping.new_element, { mapping.old_element } } );
                }
            }
        }

        // Advancing the front.

        void process( index_t max_steps )
        {
            // The last loop is worked on until it closes, and loops split off from it go on top.
            // Dropping a loop of two vertices or fewer also uses up a step. The limit is tested
            // before the work, so a limit of 0 throws as soon as there is a loop, and a loop of
            // three vertices closed by one triangle needs a limit of 1.
            for ( index_t step = 0; !cycles_.empty(); ++step )
            {
                if ( step == max_steps )
                {
                    const auto& vertices = triangle_.vertices();
                    const Point< 3 > barycenter{
                        ( vertices[0].get() + vertices[1].get() +
                          vertices[2].get() ) /
                        3.
                    };
                    throw quarn::KernovaException(
                      "[FindAndCutAlongPatchImpl::process] Too many steps "
                      "while cutting along patch. (",
                      barycenter.string(), ")" );
                }
                auto& cycle = cycles_.back();
                if ( cycle.vertices.size() <= 2 )
                {
                    cycles_.pop_back();
                    continue;
                }
                const auto f0 = cycle.vertex_at_position( 0 );
                const auto f1 = cycle.vertex_at_position( 1 );
                const std::array< index_t, 2 > front_edge{ f0, f1 };
                // An edge off the registered front (the reverse of a closed
                // edge) cannot be cut from: the patch is refused.
                if ( !patcher_.front_edge( front_edge )
                     || patcher_.skip( front_edge ) )
                {
                    fail();
                }
                const auto next = next_patch_vertex( cycle, f0, f1 );
                // front_blocked lets the caller tell a lack of usable vertices from a refused
                // split or an unregistered front edge.
                if ( !next )
                {
                    refusals_.front_blocked = true;
                    fail();
                }
                perform_one_cut( f0, f1, next.value() );
            }
        }

        /// The candidate vertices, in order, for the front edge over the
        /// solid edge (a0, a1): the two other vertices of each tetrahedron
        /// around it, the smaller index first, each once.
        std::vector< index_t > candidates( index_t a0, index_t a1 ) const
        {
            // Opposite vertices (7, 3) and (7, 9) give 3, 7, 9. The order matters because the
            // searches in next_patch_vertex take the first match, and sorting the pair makes it
            // independent of the order in which the tetrahedron returns it.
            std::vector< index_t > result;
            for ( const auto tetrahedron :
                  solid_.polyhedra_around_edge(
                    std::array< index_t, 2 >{ a0, a1 } ) )
            {
                auto opposite =
                  solid_.opposite_edge_vertices( tetrahedron, { a0, a1 } );
                if ( opposite[1] < opposite[0] )
                {
                    std::swap( opposite[0], opposite[1] );
                }
                for ( const auto vertex : opposite )
                {
                    if ( std::find( result.begin(), result.end(), vertex ) ==
                         result.end() )
                    {
                        result.push_back( vertex );
                    }
                }
            }
            return result;
        }

        // Zero means that the three points are aligned in the projection. The callers compare with
        // backward_sign_, so zero counts as not backward.
        SIDE side( index_t a0, index_t a1, index_t m ) const
        {
            return quarn::triangle_area_sign(
              { point( a0 ), point( a1 ), point( m ) }, axis_ );
        }

        bool is_flat( index_t a0, index_t a1, index_t m ) const
        {
            const quarn::Triangle< 3 > triangle{ point( a0 ), point( a1 ),
                                                 point( m ) };
            const auto longest =
              std::max( { quarn::point_point_distance( point( a0 ), point( a1 ) ),
                          quarn::point_point_distance( point( a1 ), point( m ) ),
                          quarn::point_point_distance( point( m ), point( a0 ) ) } );
            // Twice the area divided by the longest side is the height on that side, so this tests
            // height <= 1e-6 without a division by a length that may be 0. With a longest side of
            // 2 and an area of 5e-7, 1e-6 <= 2e-6 holds: the height is 5e-7.
            return 2. * quarn::triangle_area( triangle ) <=
                   PATCH_EPSILON * longest;
        }

        /// Whether a vertex of the loop at the positions [first, last) lies
        /// within 1e-6 of the segment, farther than `end_margin` from both
        /// of its ends when given.
        bool is_loop_vertex_near( const std::vector< index_t >& loop,
                                  std::size_t first,
                                  std::size_t last,
                                  const quarn::Segment< 3 >& segment,
                                  std::optional< double > end_margin ) const
        {
            const auto& ends = segment.vertices();
            // The bounds are loop positions, and an empty range gives false, as when the new side
            // joins two neighbours on the loop.
            for ( auto k = first; k < last; ++k )
            {
                const auto& vertex =
                  point( patcher_.solid_patch( loop[k] ).vertex );
                if ( quarn::point_segment_distance( vertex, segment ) >
                     PATCH_EPSILON )
                {
                    continue;
                }
                // Being close to one end is enough to ignore the vertex. A vertex 5e-7 from the
                // segment and 1.5e-6 from its end counts as near without a margin, but not with a
                // margin of 2e-6.
                if ( end_margin &&
                     ( quarn::point_point_distance( vertex, ends[0].get() ) <=
                         *end_margin ||
                       quarn::point_point_distance( vertex, ends[1].get() ) <=
                         *end_margin ) )
                {
                    continue;
                }
                return true;
            }
            return false;
        }

        /// The loop vertex closing the largest triangle on the front edge
        /// (a0, a1) on its forward side, whose new sides pass within 1e-6 of
        /// no other loop vertex (of none farther than `end_margin` from
        /// their ends, when given).
        std::optional< index_t > best_loop_vertex(
          const std::vector< index_t >& loop,
          absl::Span< const index_t > vertices,
          index_t f0,
          index_t f1,
          std::optional< double > end_margin ) const
        {
            const auto a0 = patcher_.solid_patch( f0 ).vertex;
            const auto a1 = patcher_.solid_patch( f1 ).vertex;
            std::optional< index_t > best;
            // Starts below zero so that a triangle of area 0 can still win when nothing larger is
            // found. The comparison below is strict, so of two equal areas the earlier candidate
            // stays.
            double best_area{ -1 };
            for ( const auto m : vertices )
            {
                const auto k = position_on_loop( loop, f0, f1, m );
                if ( !k || side( a0, a1, m ) == backward_sign_ )
                {
                    continue;
                }
                const auto& loop1 =
                  point( patcher_.solid_patch( loop[1] ).vertex );
                const auto& loop0 =
                  point( patcher_.solid_patch( loop[0] ).vertex );
                // The candidate cuts the loop in two parts, and each new side is tested against
                // its own part. With 6 vertices and the candidate at position 4, positions 2 and 3
                // are tested against the side from loop[1], and position 5 against the side to
                // loop[0]. A vertex this close to a new side would end up practically on a patch
                // edge.
                if ( is_loop_vertex_near(
                       loop, 2, *k, { loop1, point( m ) }, end_margin ) ||
                     is_loop_vertex_near( loop, *k + 1, loop.size(),
                                          { point( m ), loop0 }, end_margin ) )
                {
                    continue;
                }
                const auto area = quarn::triangle_area( quarn::Triangle< 3 >{
                  point( m ), point( a0 ), point( a1 ) } );
                if ( area > best_area )
                {
                    best_area = area;
                    best = m;
                }
            }
            return best;
        }

        /// The patch vertex of a candidate lying on the loop, when the
        /// patch has no triangle with it on the front edge.
        std::optional< std::size_t > position_on_loop(
          const std::vector< index_t >& loop,
          index_t f0,
          index_t f1,
          index_t m ) const
        {
            // A triangle already in the patch is refused, which keeps the front from folding back:
            // after the triangle (f0, f1, d), the front edge (f0, d) has f1 as a candidate and
            // would make the same triangle again.
            const auto patch_vertex = patcher_.patch_vertex_id( m );
            if ( !patch_vertex ||
                 patcher_.is_facet_in_patch( { f0, f1, *patch_vertex } ) )
            {
                return std::nullopt;
            }
            const auto found =
              std::find( loop.begin(), loop.end(), *patch_vertex );
            if ( found == loop.end() )
            {
                return std::nullopt;
            }
            return static_cast< std::size_t >( found - loop.begin() );
        }

        // Chooses the third vertex of the patch triangle on the front edge, from ever more
        // tolerant choices, returning at the first that succeeds. Loop vertices come first, since
        // they shorten or split the loop while new vertices lengthen it; flat triangles and
        // relaxed margins serve where the front would otherwise block. Nothing is modified here:
        // perform_one_cut applies the choice.
        std::optional< SolidPatch > next_patch_vertex( const FrontCycle& cycle,
                                                       index_t f0,
                                                       index_t f1 ) const
        {
            const auto a0 = patcher_.solid_patch( f0 ).vertex;
            const auto a1 = patcher_.solid_patch( f1 ).vertex;
            // The distance tests work on positions along the loop, which a vector gives directly
            // and the cycle's list does not.
            const std::vector< index_t > loop{ cycle.vertices.begin(),
                                               cycle.vertices.end() };
            const auto vertices = candidates( a0, a1 );
            // Vertices already on the loop, largest triangle first.
            if ( const auto best =
                   best_loop_vertex( loop, vertices, f0, f1, std::nullopt ) )
            {
                return SolidPatch{ best.value() };
            }
            // New vertices on the triangle.
            for ( const auto m : vertices )
            {
                if ( !patcher_.is_vertex_in_patch( m ) &&
                     is_on_triangle( point( m ) ) &&
                     side( a0, a1, m ) != backward_sign_ )
                {
                    return SolidPatch{ m };
                }
            }
            // Loop vertices closing a flat triangle.
            for ( const auto m : vertices )
            {
                if ( position_on_loop( loop, f0, f1, m ) &&
                     is_on_triangle( point( m ) ) && is_flat( a0, a1, m ) )
                {
                    return SolidPatch{ m };
                }
            }
            // New vertices closing a flat triangle.
            for ( const auto m : vertices )
            {
                if ( !patcher_.is_vertex_in_patch( m ) &&
                     is_on_triangle( point( m ) ) && is_flat( a0, a1, m ) )
                {
                    return SolidPatch{ m };
                }
            }
            // Loop vertices again, a loop vertex within LOOP_END_MARGIN of
            // an end of a new side standing for that end: near-parallel
            // crossings leave front vertices closer than that, and a side
            // from one of them passes within 1e-6 of the other.
            if ( const auto best = best_loop_vertex(
                   loop, vertices, f0, f1, LOOP_END_MARGIN ) )
            {
                return SolidPatch{ best.value() };
            }
            // Loop vertices whatever their new sides pass near: a front
            // vertex within 1e-6 of a side leaves a flat triangle, which
            // the later steps close, where the front would block.
            if ( const auto best = best_loop_vertex( loop, vertices, f0, f1,
                                                     ANY_LOOP_END_MARGIN ) )
            {
                return SolidPatch{ best.value() };
            }
            return std::nullopt;
        }

        // Fills the triangle on the front edge and updates the loop on top of the stack, which
        // must be the one the edge came from. The patcher is advanced first, then the loop changes
        // according to where the new vertex d lies on it.
        void perform_one_cut( index_t f0, index_t f1, const SolidPatch& next )
        {
            if ( !next.is_vertex() )
            {
                throw quarn::KernovaException(
                  "[perform_one_cut] Should not perform edge cut at process "
                  "step" );
            }
            const auto c = next.vertex;
            if ( entered_vertices_.insert( c ).second )
            {
                info_.vertices.push_back( { c, { c } } );
            }
            const auto d = patcher_.find_or_create_patch_vertex_from_vertex( c );
            patcher_.move_front_forward( f0, f1, c, d, solid_ );
            auto& cycle = cycles_.back();
            // A loop of three vertices is closed by this triangle. This case is tested first
            // because d is then also a neighbour of the front edge, and the branches below would
            // leave a loop of two vertices on the stack.
            if ( cycle.vertices.size() == 3 && cycle.is_in_cycle( d ) )
            {
                cycles_.pop_back();
            }
            else if ( d == cycle.previous() )
            {
                // The triangle uses both front edges at f0, the one from d and the one to f1, so
                // f0 leaves the front: the loop d, f0, f1, x becomes d, f1, x. The next branch
                // does the same for f1.
                cycle.remove_vertex( f0 );
            }
            else if ( d == cycle.next() )
            {
                cycle.remove_vertex( f1 );
            }
            else if ( cycle.is_in_cycle( d ) )
            {
                // The triangle pinches the loop where d already lies. Here d is inserted a second
                // time after f0 and the loop is split at it into two, which are closed separately.
                // The split is finished before push_back, because growing cycles_ can leave the
                // reference cycle dangling.
                cycle.insert_after( f0, d );
                auto split = cycle.split_cycle( d );
                cycles_.push_back( std::move( split ) );
            }
            else
            {
                // The front edge from f0 to f1 is replaced by two, from f0 to d and from d to f1.
                cycle.insert_after( f0, d );
            }
        }

        // Clean-up.

        bool is_edge_active( const std::array< index_t, 2 >& vertices ) const
        {
            const auto tetrahedron = solid_.polyhedron_around_edge( vertices );
            return tetrahedron &&
                   modifier_.is_tetrahedron_active( tetrahedron.value() );
        }

        // Looks at the active facets recorded in info_.facets, not at the whole solid. An edge
        // shared by two of them is queued twice; once it has collapsed, the second entry has equal
        // updated ends and is dropped.
        std::deque< std::array< index_t, 2 > > short_edges() const
        {
            std::deque< std::array< index_t, 2 > > queue;
            for ( const auto& mapping : info_.facets )
            {
                if ( !modifier_.is_facet_active( mapping.new_element ) )
                {
                    continue;
                }
                const auto& vertices =
                  solid_.facets().facet_vertices( mapping.new_element );
                for ( const local_index_t i : { 0, 1, 2 } )
                {
                    const auto a = vertices[i];
                    const auto b = vertices[( i + 1 ) % 3];
                    if ( quarn::point_point_distance( point( a ), point( b ) ) <
                         PATCH_EPSILON )
                    {
                        queue.push_back( { a, b } );
                    }
                }
            }
            return queue;
        }

        // Collapses what it can and leaves the rest in queue for the caller. A refused edge goes
        // to the back, and a success sets the failure count to 0, since the changed neighbourhood
        // may make an earlier refusal valid. The loop stops when the failures reach the queue's
        // size: three refusals in a row with three edges queued end it.
        void collapse_short_edges( std::deque< std::array< index_t, 2 > >& queue )
        {
            std::size_t nb_failures{ 0 };
            while ( !queue.empty() && nb_failures < queue.size() )
            {
                // Earlier collapses may have merged these vertices, so the ends are brought up to
                // date first; equal ends mean the edge has already vanished.
                const std::array< index_t, 2 > vertices{
                    modifier_.updated_vertex( queue.front()[0] ),
                    modifier_.updated_vertex( queue.front()[1] )
                };
                queue.pop_front();
                if ( vertices[0] == vertices[1] || !is_edge_active( vertices ) )
                {
                    continue;
                }
                const auto edge = edges().edge_from_vertices( vertices ).value();
                const auto& ends = edges().edge_vertices( edge );
                std::optional< Point< 3 > > target;
                // End 0 is tried first, then end 1. The target holds its own copy of the point, as
                // the collapse changes the solid the point comes from.
                if ( quarn::is_collapse_edge_valid( solid_, edge, 0 ) )
                {
                    target = point( ends[0] );
                }
                else if ( quarn::is_collapse_edge_valid( solid_, edge, 1 ) )
                {
                    target = point( ends[1] );
                }
                if ( !target )
                {
                    queue.push_back( vertices );
                    ++nb_failures;
                    continue;
                }
                const auto collapse = modifier_.collapse_edge( edge, *target );
                // The collapsed edge is gone from the solid, so its own entry leaves the report
                // before the mappings of the collapse are added.
                std::erase_if( info_.edges,
                               [edge]( const MultiMapping< index_t >& mapping )
                               { return mapping.new_element == edge; } );
                quarn::update_vertex_mappings(
                  info_.vertices, collapse.vertex_mapping );
                quarn::add_to_multi_mappings( info_.facets, collapse.facets );
                quarn::add_to_multi_mappings( info_.edges, collapse.edges );
                nb_failures = 0;
            }
        }

        void collect_patch_facets()
        {
            // Solid facets matching the patch triangles. A triangle flattened by the collapses has
            // two equal vertices and is skipped, as is one with no facet on its vertices.
            std::vector< index_t > patch_facets;
            const auto& patch = patcher_.patch();
            for ( index_t t = 0; t < patch.nb_polygons(); ++t )
            {
                std::array< index_t, 3 > vertices;
                for ( const local_index_t v : { 0, 1, 2 } )
                {
                    // The clean-up's collapses may have merged it away.
                    vertices[v] = modifier_.updated_vertex(
                      patcher_.solid_patch( patch.polygon_vertex( { t, v } ) )
                        .vertex );
                }
                if ( vertices[0] == vertices[1] || vertices[1] == vertices[2] ||
                     vertices[2] == vertices[0] )
                {
                    continue;
                }
                if ( const auto facet =
                       solid_.facets().facet_from_vertices( vertices ) )
                {
                    patch_facets.push_back( facet.value() );
                }
            }
            // The entries of info_.facets are sorted out with this map: those of patch facets go
            // to patch_facets, other active ones stay, and inactive ones are dropped. The flag
            // records which patch facets had an entry.
            absl::flat_hash_map< index_t, bool > matched;
            for ( const auto facet : patch_facets )
            {
                matched.try_emplace( facet, false );
            }
            std::vector< MultiMapping< index_t > > others;
            for ( auto& mapping : info_.facets )
            {
                if ( !modifier_.is_facet_active( mapping.new_element ) )
                {
                    continue;
                }
                const auto found = matched.find( mapping.new_element );
                if ( found == matched.end() )
                {
                    others.push_back( std::move( mapping ) );
                    continue;
                }
                info_.patch_facets.push_back( mapping );
                found->second = true;
            }
            info_.facets = std::move( others );
            for ( const auto facet : patch_facets )
            {
                // A patch facet without an entry has no recorded ancestor, so it maps to itself.
                // Setting the flag keeps a facet listed twice from being added twice.
                auto& done = matched.at( facet );
                if ( !done )
                {
                    info_.patch_facets.push_back( { facet, { facet } } );
                    done = true;
                }
            }
        }

        // The order matters. Short edges are collapsed first because that adds mappings, which the
        // composition has to include. Inactive tetrahedra are removed after their chains are
        // resolved, as they may be links in them. The patch facets come last because they need the
        // collapsed vertices and the composed facet mappings.
        void clean_up()
        {
            info_.patch_facets.clear();
            info_.degenerate_edges.clear();
            auto queue = short_edges();
            collapse_short_edges( queue );
            quarn::compose_multi_mappings( info_.vertices );
            quarn::compose_multi_mappings( info_.edges );
            quarn::compose_multi_mappings( info_.facets );
            quarn::resolve_mapping_chains( info_.tetrahedra );
            std::erase_if( info_.tetrahedra,
                           [this]( const Mapping< index_t >& mapping ) {
                               return !modifier_.is_tetrahedron_active(
                                 mapping.new_element );
                           } );
            // What is left in the queue could not be collapsed, so these edges stay in the solid
            // and are reported to the caller.
            for ( const auto& pair : queue )
            {
                const std::array< index_t, 2 > vertices{
                    modifier_.updated_vertex( pair[0] ),
                    modifier_.updated_vertex( pair[1] )
                };
                if ( vertices[0] == vertices[1] )
                {
                    continue;
                }
                if ( const auto edge =
                       edges().edge_from_vertices( vertices ) )
                {
                    info_.degenerate_edges.push_back( edge.value() );
                }
            }
            collect_patch_facets();
        }

    private:
        const quarn::TetrahedralSolid< 3 >& solid_;
        /// Copies: the triangle may refer to points of the solid, which
        /// move when the cut adds vertices.
        std::array< Point< 3 >, 3 > corners_;
        quarn::Triangle< 3 > triangle_;
        // A view of the caller's edges, which have to outlive the object; the indices hold for the
        // uncut solid.
        absl::Span< const PatchFrontEdge > front_;
        TetrahedralSolidModifier& modifier_;
        // Coordinate left out by the projected sign tests; compute_forward_sign sets it before the
        // front advances.
        local_index_t axis_{ 0 };
        SIDE backward_sign_{ SIDE::negative };
        quarn::SolidPatcher patcher_;
        // Open loops of the front, used as a stack; the patch is complete when it is empty.
        std::vector< FrontCycle > cycles_;
        SolidCutInfo info_;
        /// The new elements of `info_.vertices` before the clean-up.
        absl::flat_hash_set< index_t > entered_vertices_;
        /// Solid vertices found on the triangle by the crossing search.
        std::size_t nb_vertices_on_triangle_{ 0 };
        /// What CutPatchException reports, gathered as the cut goes: the
        /// exception itself (its stack trace) is made only when raised.
        struct Refusals
        {
            bool front_blocked{ false };
            std::vector< quarn::PatchEdgeCut > failed_cuts;
            std::vector< index_t > created_vertices;
        } refusals_;
    };
} // namespace

namespace quarn
{
    // The message is fixed; the details are in the fields that fail() fills in.
    CutPatchException::CutPatchException()
      : KernovaException( "Invalid cut to do in cut_along_patch" )
    {
    }

    // The solid must be the one the modifier works on. After a CutPatchException the solid keeps
    // the splits made so far, and the exception's fields describe them; a rejected input throws a
    // KernovaException before the first split. CutPatchException derives from KernovaException, so
    // a caller telling them apart has to catch it first.
    SolidCutInfo cut_along_patch( const TetrahedralSolid< 3 >& solid,
                                  TetrahedralSolidModifier& modifier,
                                  absl::Span< const PatchFrontEdge > front,
                                  const Triangle< 3 >& triangle )
    {
        return FindAndCutAlongPatchImpl{ solid, modifier, front, triangle }.cut(
          std::nullopt );
    }

    namespace detail
    {
        // max_steps replaces the limit derived from the patch vertices; if it runs out with a loop
        // still open, a KernovaException is thrown.
        SolidCutInfo cut_along_patch_with_step_limit(
          const TetrahedralSolid< 3 >& solid,
          TetrahedralSolidModifier& modifier,
          absl::Span< const PatchFrontEdge > front,
          const Triangle< 3 >& triangle,
          index_t max_steps )
        {
            return FindAndCutAlongPatchImpl{ solid, modifier, front, triangle }
              .cut( max_steps );
        }
    } // namespace detail
} // namespace quarn
