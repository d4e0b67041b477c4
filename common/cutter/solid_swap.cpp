/*
 * Changes the connectivity of a tetrahedral solid by local swaps until a segment follows solid
 * edges, or a triangle is covered by solid facets. Both algorithms work in passes: look at the
 * solid as it stands, swap what crosses the target, then look again, because a swap replaces the
 * tetrahedra that the previous look referred to. The shared base picks the apex of an edge swap,
 * performs it through the modifier and logs the mappings into the derived class's result. Swapped
 * elements are remembered across passes, so that later swaps do not recreate them and the passes
 * do not undo each other.
 */
#include <algorithm>
#include <common/cutter/solid_swap.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/mesh/core/tetrahedral_solid.h>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolyhedronFacet;

    // Only the tetrahedron id is tested; the local facet id plays no part in being null.
    bool is_null( const PolyhedronFacet& facet )
    {
        return facet.polyhedron_id == NO_ID;
    }

    // Gives a facet one key whatever order its vertices are met in: (7, 2, 5) and (5, 7, 2) both
    // become {2, 5, 7}. The patch's duplicate test depends on it. Orientation is lost, so
    // prepare_output has to recover the side from normals.
    std::array< index_t, 3 > sorted_triple( index_t a, index_t b, index_t c )
    {
        std::array< index_t, 3 > triple{ a, b, c };
        std::sort( triple.begin(), triple.end() );
        return triple;
    }

    // Same idea for an edge: (9, 4) becomes {4, 9}.
    std::array< index_t, 2 > sorted_pair( index_t a, index_t b )
    {
        return { std::min( a, b ), std::max( a, b ) };
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        SolidSwapBase::SolidSwapBase(
          const TetrahedralSolid< 3 >& solid,
          TetrahedralSolidModifier& modifier,
          std::vector< MultiMapping< PolyhedronFacet > >& facet_mappings,
          std::vector< MultiMapping< index_t > >& tetrahedron_mappings )
          : solid_( solid ),
            modifier_( modifier ),
            facet_mappings_( facet_mappings ),
            tetrahedron_mappings_( tetrahedron_mappings )
        {
            // Compares addresses, not contents, so an equal copy is refused too. Every query here
            // reads solid_ while every swap goes through modifier_; with two distinct objects the
            // queries would not see the swaps.
            if ( &solid != &modifier.solid() )
            {
                throw KernovaException(
                  "[SolidSwap] The solid must be the modifier's solid" );
            }
            // Done after the check, so a refused solid is left unchanged. Nothing in these classes
            // disables the edges and facets again afterwards.
            solid.enable_edges();
            solid.enable_facets();
        }

        SolidSwapBase::~SolidSwapBase() = default;

        // Takes the first acceptable vertex in ring order rather than comparing candidates, so the
        // ring order decides the resulting tetrahedra. The forbidden test is virtual: paths test
        // edges and facets, patches test edges only. Returns nullopt when every candidate fails or
        // the ring has no vertices.
        std::optional< index_t > SolidSwapBase::find_swap_edge_apex(
          const PolyhedronFacetEdge& edge ) const
        {
            const auto vertices = solid_.polyhedron_facet_edge_vertices( edge );
            const auto ring = one_ring_vertices(
              solid_, vertices, solid_.polyhedra_around_edge( edge ) );
            for ( const auto apex : ring.vertices )
            {
                if ( !is_apex_forbidden( vertices, apex, ring ) &&
                     is_swap_edge_valid( solid_, edge, apex ) )
                {
                    return apex;
                }
            }
            return std::nullopt;
        }

        bool SolidSwapBase::swap_edge_if_possible(
          const PolyhedronFacetEdge& edge )
        {
            // An earlier swap of the same pass may already have removed this tetrahedron, so the
            // handle is checked before the edge is looked up through it.
            if ( !modifier_.is_tetrahedron_active(
                   edge.polyhedron_facet.polyhedron_id ) )
            {
                return false;
            }
            const auto apex = find_swap_edge_apex( edge );
            // The derived class is consulted last, with an apex that passed the other tests. A
            // refusal leaves the solid, the forbidden edges and the mappings unchanged.
            if ( !apex || !accept_edge_swap( edge, apex.value() ) )
            {
                return false;
            }
            // The vertices are read through the edge's tetrahedron, so this must come before the
            // swap that replaces it.
            forbidden_edges_.add( solid_.polyhedron_facet_edge_vertices( edge ) );
            record_swap( modifier_.swap_edge( edge, apex.value() ) );
            return true;
        }

        // Works for the results of both swap_edge and swap_facet, which need only offer the four
        // lists read below. The definition is in this source file, so it can be instantiated only
        // from here.
        template< typename SwapInfo >
        void SolidSwapBase::record_swap( const SwapInfo& info )
        {
            // Facets with no predecessor get an explicit null old facet instead of an empty list.
            // Null entries in the swap's list are skipped.
            for ( const auto& facet : info.new_facets )
            {
                if ( !is_null( facet ) )
                {
                    facet_mappings_.push_back( { facet, { PolyhedronFacet{} } } );
                }
            }
            for ( const auto& mapping : info.facet_mappings )
            {
                if ( !is_null( mapping.new_element ) )
                {
                    facet_mappings_.push_back(
                      { mapping.new_element, { mapping.old_element } } );
                }
            }
            // Each created tetrahedron is mapped to the whole removed set, with no attempt to tell
            // which old one it overlaps. If 4 and 9 are replaced by 20, 21 and 22, the entries are
            // 20 from {4, 9}, 21 from {4, 9} and 22 from {4, 9}.
            MultiMapping< index_t > tetrahedra{ NO_ID, {} };
            for ( const auto removed : info.removed_tetrahedra )
            {
                tetrahedra.old_elements.push_back( removed );
            }
            for ( const auto created : info.new_tetrahedra )
            {
                tetrahedra.new_element = created;
                tetrahedron_mappings_.push_back( tetrahedra );
            }
        }

        bool SolidSwapBase::is_edge_forbidden( index_t v0, index_t v1 ) const
        {
            return forbidden_edges_.is_forbidden( { v0, v1 }, modifier_ );
        }

        // Swapping along a path.

        SolidSwapAlongPath::SolidSwapAlongPath(
          const TetrahedralSolid< 3 >& solid,
          TetrahedralSolidModifier& modifier,
          index_t begin,
          index_t end )
          : SolidSwapBase( solid,
                           modifier,
                           result_.facet_mappings,
                           result_.tetrahedron_mappings ),
            begin_( begin ),
            end_( end )
        {
        }

        SolidSwapAlongPath::~SolidSwapAlongPath() = default;

        // Veto hook, accepting by default. try_swap_facet calls it after all its other tests, so
        // returning true means the swap is carried out next.
        bool SolidSwapAlongPath::accept_swap_facet( const PolyhedronFacet& )
        {
            return true;
        }

        bool SolidSwapAlongPath::accept_swap_edge( const PolyhedronFacetEdge&,
                                                   index_t )
        {
            return true;
        }

        // The path is traced afresh from begin_ on each pass, since swaps invalidate the elements
        // found before. Only the branch where the path holds nothing but vertices fills
        // path_edges; the other exits leave it unset while keeping the mappings recorded so far.
        SolidSwapAlongPathInfo SolidSwapAlongPath::swap()
        {
            while ( true )
            {
                const auto path =
                  SolidPathFinder{ solid_, begin_, end_ }.find_path();
                if ( !path )
                {
                    break;
                }
                if ( all_paths_are_vertices( path.value() ) )
                {
                    result_.path_edges = compute_path_edges( path.value() );
                    break;
                }
                bool swapped{ false };
                bool on_border{ false };
                // Walks from the end vertex back to the begin vertex. Setting on_border stops the
                // walk at the next loop test, so elements nearer to begin are not tried.
                for ( auto element = path->rbegin();
                      element != path->rend() && !on_border; ++element )
                {
                    // The segment already passes through a vertex here, so there is nothing to
                    // swap.
                    if ( element->is_vertex() )
                    {
                        continue;
                    }
                    if ( element->is_facet() )
                    {
                        // Must precede try_swap_facet: a border facet has no adjacent facet, and
                        // is_swap_facet_forbidden unwraps that optional.
                        if ( solid_.is_polyhedron_facet_on_border(
                               element->facet ) )
                        {
                            on_border = true;
                            continue;
                        }
                        // The call stands on the left of the || so that it always runs; with the
                        // operands reversed, one success would skip all later swaps of the pass.
                        swapped = try_swap_facet( element->facet ) || swapped;
                        continue;
                    }
                    // Neither a vertex nor a facet, so the path crosses an edge, named by a facet
                    // and the edge's index in it.
                    const PolyhedronFacetEdge edge{ element->facet,
                                                    element->get_edge_index() };
                    if ( solid_.is_edge_on_border(
                           solid_.polyhedron_facet_edge_vertices( edge ),
                           edge.polyhedron_facet.polyhedron_id ) )
                    {
                        on_border = true;
                        continue;
                    }
                    swapped = try_swap_edge( edge ) || swapped;
                }
                // A pass without a swap leaves the solid unchanged, so the next trace would find
                // the same path and the loop would not end. Reaching the border ends the work even
                // if this pass did swap something.
                if ( on_border || !swapped )
                {
                    break;
                }
            }
            return result_;
        }

        std::vector< PolyhedronFacetEdge >
        SolidSwapAlongPath::compute_path_edges(
          absl::Span< const SolidPath > path ) const
        {
            std::vector< PolyhedronFacetEdge > edges;
            // Starts at 1 to pair each vertex with its predecessor: vertices 3, 8, 5 give the
            // edges 3-8 and 8-5. Fewer than two elements give an empty list.
            for ( std::size_t i = 1; i < path.size(); ++i )
            {
                const auto a = path[i - 1].vertex;
                const auto b = path[i].vertex;
                // Both vertex orders are tried, so the returned edge may list its vertices against
                // the direction of the path.
                auto edge = solid_.polyhedron_facet_edge_from_vertices( { a, b } );
                if ( !edge )
                {
                    edge = solid_.polyhedron_facet_edge_from_vertices( { b, a } );
                }
                edges.push_back( edge.value() );
            }
            return edges;
        }

        // Also true for an empty span.
        bool SolidSwapAlongPath::all_paths_are_vertices(
          absl::Span< const SolidPath > path )
        {
            return std::all_of( path.begin(), path.end(),
                                []( const SolidPath& element )
                                { return element.is_vertex(); } );
        }

        bool SolidSwapAlongPath::is_facet_forbidden(
          absl::InlinedVector< index_t, 3 > facet ) const
        {
            return forbidden_facets_.is_forbidden( std::move( facet ),
                                                   modifier_ );
        }

        // Swapping a facet joins the two vertices facing it across its two tetrahedra. For facet
        // {1, 2, 3} between vertices 4 and 5, the new elements are edge 4-5 and facets {4, 5, 1},
        // {4, 5, 2} and {4, 5, 3}; one forbidden element among them rules out the swap.
        bool SolidSwapAlongPath::is_swap_facet_forbidden(
          const PolyhedronFacet& facet ) const
        {
            const auto b = solid_.polyhedron_vertex(
              { facet.polyhedron_id, facet.facet_id } );
            const auto adjacent =
              solid_.polyhedron_adjacent_facet( facet ).value();
            const auto c = solid_.polyhedron_vertex(
              { adjacent.polyhedron_id, adjacent.facet_id } );
            if ( is_edge_forbidden( b, c ) )
            {
                return true;
            }
            for ( const auto v : solid_.polyhedron_facet_vertices( facet ) )
            {
                if ( is_facet_forbidden( { b, c, v } ) )
                {
                    return true;
                }
            }
            return false;
        }

        bool SolidSwapAlongPath::is_swap_edge_forbidden(
          const PolyhedronFacetEdge& edge,
          index_t apex,
          absl::Span< const index_t > ring,
          bool closed ) const
        {
            return is_swap_forbidden(
              solid_.polyhedron_facet_edge_vertices( edge ), apex, ring,
              closed );
        }

        // Enumerates what joining the apex to the rest of the ring would create. For edge {1, 2},
        // closed ring {10, 11, 12, 13} and apex 11, it tests edges 11-10, 11-12 and 11-13, facets
        // such as {1, 10, 11} and {2, 10, 11}, then {12, 13, 11} and, for the closing pair, {13,
        // 10, 11}.
        bool SolidSwapAlongPath::is_swap_forbidden(
          const std::array< index_t, 2 >& edge_vertices,
          index_t apex,
          absl::Span< const index_t > ring,
          bool closed ) const
        {
            for ( const auto r : ring )
            {
                if ( r == apex )
                {
                    continue;
                }
                if ( is_edge_forbidden( apex, r ) ||
                     is_facet_forbidden( { edge_vertices[0], r, apex } ) ||
                     is_facet_forbidden( { edge_vertices[1], r, apex } ) )
                {
                    return true;
                }
            }
            // Pairs containing the apex are skipped because they would give a facet with a
            // repeated vertex. Writing the bound as i + 1 < size keeps an empty ring from wrapping
            // the unsigned size around.
            for ( std::size_t i = 0; i + 1 < ring.size(); ++i )
            {
                if ( ring[i] != apex && ring[i + 1] != apex &&
                     is_facet_forbidden( { ring[i], ring[i + 1], apex } ) )
                {
                    return true;
                }
            }
            // With two ring vertices the closing pair is the one the loop has just tested. The
            // size test also comes before back() and front(), which need a ring that is not empty.
            return closed && ring.size() > 2 && ring.back() != apex &&
                   ring.front() != apex &&
                   is_facet_forbidden( { ring.back(), ring.front(), apex } );
        }

        bool SolidSwapAlongPath::is_apex_forbidden(
          const std::array< index_t, 2 >& edge_vertices,
          index_t apex,
          const OneRingVertices& ring ) const
        {
            return is_swap_forbidden(
              edge_vertices, apex,
              { ring.vertices.data(), ring.vertices.size() }, ring.closed );
        }

        bool SolidSwapAlongPath::accept_edge_swap(
          const PolyhedronFacetEdge& edge,
          index_t apex )
        {
            return accept_swap_edge( edge, apex );
        }

        // Query only: it gives the apex try_swap_edge would choose now, without calling the veto
        // hook or changing anything.
        std::optional< index_t > SolidSwapAlongPath::swap_edge_apex(
          const PolyhedronFacetEdge& edge ) const
        {
            return find_swap_edge_apex( edge );
        }

        // Expects a facet that is not on the border. The activity test comes first because the
        // following tests read the solid through this tetrahedron, which an earlier swap may have
        // removed.
        bool SolidSwapAlongPath::try_swap_facet( const PolyhedronFacet& facet )
        {
            if ( !modifier_.is_tetrahedron_active( facet.polyhedron_id ) ||
                 is_swap_facet_forbidden( facet ) ||
                 !is_swap_facet_valid( solid_, facet ) ||
                 !accept_swap_facet( facet ) )
            {
                return false;
            }
            const auto vertices = solid_.polyhedron_facet_vertices( facet );
            // Recorded while the facet still exists, and only once the swap is certain to be
            // attempted, so refused facets stay available to later swaps.
            forbidden_facets_.add( { vertices.begin(), vertices.end() } );
            record_swap( modifier_.swap_facet( facet ) );
            return true;
        }

        bool SolidSwapAlongPath::try_swap_edge( const PolyhedronFacetEdge& edge )
        {
            return swap_edge_if_possible( edge );
        }

        // Swapping along a patch.

        SolidSwapAlongPatch::SolidSwapAlongPatch(
          const TetrahedralSolid< 3 >& solid,
          TetrahedralSolidModifier& modifier,
          absl::Span< const index_t > contour,
          const Triangle< 3 >& triangle )
          : SolidSwapBase( solid,
                           modifier,
                           result_.facet_mappings,
                           result_.tetrahedron_mappings ),
            contour_( contour ),
            triangle_( triangle )
        {
        }

        SolidSwapAlongPatch::~SolidSwapAlongPatch() = default;

        bool SolidSwapAlongPatch::accept_swap_edge( const PolyhedronFacetEdge&,
                                                    index_t )
        {
            return true;
        }

        // The modulo closes the loop: contour {5, 2, 8} queues {2, 5}, {2, 8} and {5, 8}.
        void SolidSwapAlongPatch::initialize_edges()
        {
            const auto nb = contour_.size();
            for ( std::size_t i = 0; i < nb; ++i )
            {
                edges_queue_.push_back(
                  sorted_pair( contour_[i], contour_[( i + 1 ) % nb] ) );
            }
        }

        bool SolidSwapAlongPatch::check_opposite_edge(
          const std::array< index_t, 2 >& vertices ) const
        {
            return segment_triangle_intersection_detection(
                     { solid_.point( vertices[0] ),
                       solid_.point( vertices[1] ) },
                     triangle_ )
                     .first == POSITION::inside;
        }

        // Stops at the first opposite vertex on the triangle, even when its triple is already
        // known; the second vertex is then not examined. For pair {2, 5} and opposite {8, 11} with
        // 8 on the triangle, it stores {2, 5, 8} and queues {2, 8} and {5, 8}, from which the
        // growth continues.
        std::pair< bool, bool > SolidSwapAlongPatch::check_opposite_vertices(
          const std::array< index_t, 2 >& pair,
          const std::array< index_t, 2 >& opposite )
        {
            constexpr double ON_PATCH_DISTANCE = 1e-6;
            for ( const auto a : opposite )
            {
                // The distance is to the triangle itself, not to its plane, so a coplanar vertex
                // outside the contour is rejected. The tolerance is absolute, in the units of the
                // coordinates, and does not scale with the model.
                if ( point_triangle_distance( solid_.point( a ), triangle_ ) >
                     ON_PATCH_DISTANCE )
                {
                    continue;
                }
                const auto triple = sorted_triple( pair[0], pair[1], a );
                // The set detects duplicates while the vector keeps the order of discovery; both
                // must be filled together. Without this test, neighbouring triangles would keep
                // queueing each other's edges.
                if ( !patch_triangle_set_.insert( triple ).second )
                {
                    return { true, false };
                }
                patch_triangles_.push_back( triple );
                edges_queue_.push_back( sorted_pair( pair[0], a ) );
                edges_queue_.push_back( sorted_pair( pair[1], a ) );
                return { true, true };
            }
            return { false, false };
        }

        // Tests edges only: patches swap no facets, so there are no forbidden facets to respect.
        bool SolidSwapAlongPatch::is_swap_edge_forbidden(
          index_t apex,
          absl::Span< const index_t > ring ) const
        {
            return std::any_of( ring.begin(), ring.end(),
                                [this, apex]( index_t r ) {
                                    return r != apex &&
                                           is_edge_forbidden( apex, r );
                                } );
        }

        bool SolidSwapAlongPatch::is_apex_forbidden(
          const std::array< index_t, 2 >&,
          index_t apex,
          const OneRingVertices& ring ) const
        {
            return is_swap_edge_forbidden(
              apex, { ring.vertices.data(), ring.vertices.size() } );
        }

        bool SolidSwapAlongPatch::accept_edge_swap(
          const PolyhedronFacetEdge& edge,
          index_t apex )
        {
            return accept_swap_edge( edge, apex );
        }

        std::optional< index_t > SolidSwapAlongPatch::swap_edge_apex(
          const PolyhedronFacetEdge& edge ) const
        {
            return find_swap_edge_apex( edge );
        }

        bool SolidSwapAlongPatch::try_swap_edge(
          const PolyhedronFacetEdge& edge )
        {
            return swap_edge_if_possible( edge );
        }

        // Looks around one edge of the growing patch for the next facet. Each tetrahedron either
        // supplies a new patch triangle, already touches the triangle with an opposite vertex, or
        // has an opposite edge that may pierce the triangle and is then a candidate for swapping.
        void SolidSwapAlongPatch::process_edge(
          const std::array< index_t, 2 >& pair )
        {
            for ( const auto tetrahedron : solid_.polyhedra_around_edge( pair ) )
            {
                const auto opposite =
                  solid_.opposite_edge_vertices( tetrahedron, pair );
                const auto [on_patch, new_triangle] =
                  check_opposite_vertices( pair, opposite );
                // One new triangle per call is enough: the edge is a contour edge, or it was
                // queued by a triangle already on its other side. The remaining tetrahedra are
                // left alone, so no swap is tried for them.
                if ( new_triangle )
                {
                    return;
                }
                // The piercing test runs only when neither opposite vertex lies on the triangle.
                if ( on_patch || !check_opposite_edge( opposite ) )
                {
                    continue;
                }
                // The search is limited to this tetrahedron, and both vertices belong to it, so
                // the edge is expected to be found.
                const auto edge =
                  solid_
                    .polyhedron_facet_edge_from_vertices( opposite, tetrahedron )
                    .value();
                // A failed swap does not ask for another pass, since repeating it on an unchanged
                // solid would fail again.
                if ( try_swap_edge( edge ) )
                {
                    another_pass_ = true;
                }
            }
        }

        void SolidSwapAlongPatch::prepare_output()
        {
            // Makes the optional present even when no facet is found, so callers see an empty list
            // rather than nullopt.
            result_.patch_facets.emplace();
            const auto normal = triangle_.normal().value();
            for ( const auto& triple : patch_triangles_ )
            {
                // The sorted triple names a facet without a side, so each matching facet is
                // compared with the triangle's normal and the first one pointing the same way is
                // kept. A triple with no such facet adds nothing, so the output may be shorter
                // than patch_triangles_.
                for ( const auto& facet :
                      solid_.polyhedra_from_facet_vertices( triple ) )
                {
                    const auto facet_normal =
                      solid_.polyhedron_facet_normal( facet );
                    // A facet without a normal is skipped before the dot product can unwrap an
                    // empty optional.
                    if ( facet_normal && facet_normal->dot( normal ) > 0 )
                    {
                        result_.patch_facets->push_back( facet );
                        break;
                    }
                }
            }
        }

        SolidSwapAlongPatchInfo SolidSwapAlongPatch::swap()
        {
            // The flag starts true so that a first pass runs. After swap has returned, another
            // call would skip this loop and only rebuild the facet list.
            while ( another_pass_ )
            {
                // Everything collected by the previous pass is dropped, because its swaps may have
                // changed the facets around the patch. The forbidden edges are deliberately not
                // reset.
                edges_queue_.clear();
                queue_front_ = 0;
                initialize_edges();
                patch_triangles_.clear();
                patch_triangle_set_.clear();
                // Cleared before the edges are processed, so that only a swap made in this pass
                // requests the next one.
                another_pass_ = false;
                while ( queue_front_ < edges_queue_.size() )
                {
                    // The pair must be a copy: process_edge can append to edges_queue_, and a
                    // reallocation would leave a reference dangling. Advancing an index instead of
                    // an iterator survives the growth for the same reason.
                    const auto pair = edges_queue_[queue_front_++];
                    process_edge( pair );
                }
            }
            // The last pass made no swap, so the triples it gathered still describe the current
            // solid.
            prepare_output();
            return result_;
        }
    } // namespace internal

    SolidSwapAlongPathInfo swap_along_path( const TetrahedralSolid< 3 >& solid,
                                            TetrahedralSolidModifier& modifier,
                                            index_t begin,
                                            index_t end )
    {
        // Checked before the worker object is built, so bad input changes nothing in the solid.
        if ( begin == end )
        {
            throw KernovaException( "[swap_along_path] Begin and end vertex "
                                    "indices should be different" );
        }
        return internal::SolidSwapAlongPath{ solid, modifier, begin, end }
          .swap();
    }

    SolidSwapAlongPatchInfo swap_along_patch(
      const TetrahedralSolid< 3 >& solid,
      TetrahedralSolidModifier& modifier,
      absl::Span< const index_t > contour,
      const Triangle< 3 >& triangle )
    {
        // An empty contour would queue no edge, and the result would look like a patch for which
        // no facets were found.
        if ( contour.empty() )
        {
            throw KernovaException(
              "[swap_along_patch] The contour should not be empty" );
        }
        return internal::SolidSwapAlongPatch{ solid, modifier, contour,
                                              triangle }
          .swap();
    }
} // namespace quarn
