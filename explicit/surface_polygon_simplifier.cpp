/*
 * Coarsens and reshapes surface pieces extracted from a background solid by collapsing and
 * swapping edges, while keeping what their vertices, edges and facets carry from the input.
 * improve_surface_pieces puts the pieces in a fixed order, locks the facets shared by pieces that
 * differ, then runs one simplifier per piece, if asked against the triangles of nearby pieces. A
 * simplifier repeats collapses, unlocking swaps and degenerate swaps, then makes a last swap pass
 * and cleans the mesh. What edges carry is kept in a table keyed by vertex pairs, which must
 * follow every edit of the mesh. Pieces are edited in place one after another, so later ones see
 * earlier ones already simplified.
 */
#include <absl/container/flat_hash_set.h>
#include <absl/functional/function_ref.h>
#include <algorithm>
#include <background/solid/background_solid.h>
#include <common/modifier/collapse_topology.h>
#include <common/modifier/forbidden_elements.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <common/modifier/triangulated_surface_validity.h>
#include <deque>
#include <explicit/detail/background_edge_components.h>
#include <explicit/extracted_surface_piece.h>
#include <explicit/surface_polygon_simplifier.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <optional>

namespace
{
    // A triangle whose smallest height is at most this value counts as flat: a collapse may leave
    // one behind, while is_swap_shape_accepted refuses to make one. It is also the distance within
    // which a vertex of another piece counts as met.
    constexpr double SIMPLIFIER_EPSILON{ 1e-6 };
    // Reaching this count makes apply() throw, even if the last iteration would have ended the
    // loop by itself.
    constexpr quarn::index_t MAXIMUM_NB_ITERATIONS{ 100 };
    /// Swaps a swap or degenerate pass may make per triangle it began with:
    /// the acceptance rules exclude cycles in exact arithmetic, this bound
    /// guards rounding.
    constexpr quarn::index_t MAXIMUM_SWAPS_PER_TRIANGLE{ 10 };

    template< typename T >
    bool simplifier_contains( const std::vector< T >& values, const T& value )
    {
        return std::find( values.begin(), values.end(), value ) != values.end();
    }

    // Holds for an empty `contained`, and ignores order and repeats. With equal sizes and no
    // repeated values it tells whether both lists hold the same values.
    template< typename T >
    bool simplifier_includes_all( const std::vector< T >& container,
                                  const std::vector< T >& contained )
    {
        return std::all_of( contained.begin(),
                            contained.end(),
                            [&container]( const T& value ) {
                                return simplifier_contains( container, value );
                            } );
    }

    // Works on its own copy and orders it by mesh, then element, so that lists carried in
    // different orders compare equal and can serve as keys of a table.
    std::vector< quarn::MeshPolygon > simplifier_sorted_polygons(
      std::vector< quarn::MeshPolygon > polygons )
    {
        std::sort( polygons.begin(), polygons.end(),
                   []( const quarn::MeshPolygon& lhs, const quarn::MeshPolygon& rhs ) {
                       return lhs.mesh_id < rhs.mesh_id ||
                              ( lhs.mesh_id == rhs.mesh_id &&
                                lhs.element_id < rhs.element_id );
                   } );
        return polygons;
    }

    /// Whether the pieces all carry the given polygons on every triangle
    /// and have the same triangles, vertex origin for vertex origin: the
    /// simplifier then edits each of them alike.
    bool are_identical_shared_pieces(
      const std::vector< const quarn::internal::ExtractedSurfacePiece* >& pieces,
      const std::vector< quarn::MeshPolygon >& components )
    {
        // Every piece is compared with the first one. `components` must already be sorted, since
        // it is compared with sorted lists. Triangles are matched index by index and corner by
        // corner: the same triangles stored in another order count as different, and
        // shared_facet_locks then locks their shared facets.
        const auto& first = *pieces.front();
        for ( const auto* piece : pieces )
        {
            const auto& mesh = *piece->mesh;
            // The counts come first because the loops below read the first piece at the indexes of
            // this one.
            if ( mesh.nb_polygons() != first.mesh->nb_polygons() ||
                 mesh.nb_vertices() != first.mesh->nb_vertices() )
            {
                return false;
            }
            for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                if ( piece->polygon_origin->value( t ) !=
                       first.polygon_origin->value( t ) ||
                     simplifier_sorted_polygons( piece->component_facets->value( t ) ) !=
                       components )
                {
                    return false;
                }
                const auto vertices = mesh.polygon_vertices( t );
                const auto first_vertices = first.mesh->polygon_vertices( t );
                for ( quarn::local_index_t v = 0; v < 3; v++ )
                {
                    if ( piece->vertex_origin->value( vertices[v] ) !=
                         first.vertex_origin->value( first_vertices[v] ) )
                    {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    /// The triangles of the other pieces whose box meets the box of piece
    /// p, but those lying on its polygon and the degenerate ones, which the
    /// group check leaves out.
    quarn::internal::NearbyPieceTriangles simplifier_nearby_triangles(
      const std::vector< std::pair< quarn::MeshPolygon,
                                    quarn::internal::ExtractedSurfacePiece* > >& pieces,
      const quarn::AABBTree< 3 >& tree,
      std::size_t p )
    {
        const auto& own = pieces[p];
        quarn::BoundingBox< 3 > box;
        for ( quarn::index_t v = 0; v < own.second->mesh->nb_vertices(); v++ )
        {
            box.add_point( own.second->mesh->point( v ) );
        }
        std::vector< std::array< quarn::Point< 3 >, 3 > > triangles;
        std::vector< quarn::index_t > met;
        // The callback returns false so that the search goes on and every piece met is gathered.
        tree.compute_bbox_element_bbox_intersections( box, [&]( quarn::index_t other ) {
            if ( other != p )
            {
                met.push_back( other );
            }
            return false;
        } );
        // Puts the pieces back in list order, so that the order of the triangles does not hang on
        // how the tree is walked.
        std::sort( met.begin(), met.end() );
        for ( const auto other : met )
        {
            const auto& piece = *pieces[other].second;
            const auto& mesh = *piece.mesh;
            for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                // The comparison is negated so that a height that is not a number leaves the
                // triangle out as well.
                if ( !( mesh.triangle( t ).minimum_height() > SIMPLIFIER_EPSILON ) ||
                     simplifier_contains( piece.component_facets->value( t ), own.first ) )
                {
                    continue;
                }
                const auto corners = mesh.polygon_vertices( t );
                triangles.push_back(
                  { mesh.point( corners[0] ), mesh.point( corners[1] ), mesh.point( corners[2] ) } );
            }
        }
        return quarn::internal::NearbyPieceTriangles{ std::move( triangles ) };
    }

    /// The input polygons that every triangle of the piece carries when
    /// they are the same several ones on each (sorted), else none.
    std::vector< quarn::MeshPolygon > simplifier_uniform_components(
      const quarn::internal::ExtractedSurfacePiece& piece )
    {
        const auto& mesh = *piece.mesh;
        if ( mesh.nb_polygons() == 0 )
        {
            return {};
        }
        auto first = simplifier_sorted_polygons( piece.component_facets->value( 0 ) );
        // A first list with fewer than two polygons ends the loop at once: the answer is then
        // empty whatever the other triangles carry.
        for ( quarn::index_t t = 1; t < mesh.nb_polygons() && first.size() >= 2; t++ )
        {
            if ( simplifier_sorted_polygons( piece.component_facets->value( t ) ) != first )
            {
                return {};
            }
        }
        return first.size() >= 2 ? first : std::vector< quarn::MeshPolygon >{};
    }

    /// The pieces in the order of the list, but the pieces made of the same
    /// facets as another (identical sheets, simplified alike) right after
    /// it, in the order of the list: they meet the other pieces as the same
    /// triangles.
    std::vector< std::size_t > simplifier_piece_order(
      const std::vector< std::pair< quarn::MeshPolygon,
                                    quarn::internal::ExtractedSurfacePiece* > >& pieces )
    {
        absl::flat_hash_map< quarn::MeshPolygon, std::size_t > index;
        for ( std::size_t p = 0; p < pieces.size(); p++ )
        {
            index.emplace( pieces[p].first, p );
        }
        // For pieces A, B, C and D where every triangle of A and of C carries A and C, the loop
        // places 0, finds 2 as its twin, then goes on with 1 and 3: the order is 0, 2, 1, 3.
        std::vector< std::size_t > order;
        std::vector< bool > placed( pieces.size(), false );
        for ( std::size_t p = 0; p < pieces.size(); p++ )
        {
            if ( placed[p] )
            {
                continue;
            }
            placed[p] = true;
            order.push_back( p );
            const auto components = simplifier_uniform_components( *pieces[p].second );
            std::vector< std::size_t > twins;
            for ( const auto& polygon : components )
            {
                // A carried polygon is passed over when it has no piece in the list, when its
                // piece is already placed, as piece p itself is by now, or when that piece does
                // not carry the same polygons throughout.
                const auto other = index.find( polygon );
                if ( other == index.end() || placed[other->second] ||
                     simplifier_uniform_components( *pieces[other->second].second ) !=
                       components )
                {
                    continue;
                }
                placed[other->second] = true;
                twins.push_back( other->second );
            }
            std::sort( twins.begin(), twins.end() );
            order.insert( order.end(), twins.begin(), twins.end() );
        }
        return order;
    }

    /// Sine of the angle below which the triangles of two pieces are
    /// near-parallel: their vertices' offsets within 1e-6 may decide which
    /// lies above the other.
    constexpr double NEAR_PARALLEL_SINE{ 1e-3 };

    // The vector is not normalised: its length is twice the area of the triangle, and zero for a
    // flat one. Callers have to scale their thresholds by it.
    quarn::Vector< 3 > simplifier_triangle_normal(
      const std::array< quarn::Point< 3 >, 3 >& triangle )
    {
        return quarn::Vector< 3 >{ triangle[0], triangle[1] }.cross(
          quarn::Vector< 3 >{ triangle[0], triangle[2] } );
    }

    // An edge waiting to be collapsed, with the stamp it had when queued. Once stamps_ holds a
    // higher number for the edge, the entry is out of date and is skipped when it comes up, which
    // saves searching the queue to remove it.
    struct CollapseEntry
    {
        quarn::PolygonEdge edge;
        quarn::index_t stamp;
    };
} // namespace

namespace quarn::internal
{
    // Edits one piece in place. The solid, the piece, the given locks and the nearby triangles
    // belong to the caller and must outlive this object. The passes need modifier_, which is set
    // while apply() runs, whereas is_constrained_edge() and end_locks() read the mesh and the
    // tables only and can be asked beforehand.
    class SurfacePolygonSimplifier::Impl
    {
    public:
        Impl( const BackgroundSolid& solid,
              ExtractedSurfacePiece& piece,
              const SharedFacetLocks* locks,
              const NearbyPieceTriangles* nearby )
          : solid_( solid ),
            piece_( piece ),
            mesh_( *piece.mesh ),
            locks_( locks ),
            nearby_( nearby )
        {
            // Without given locks the piece locks its own shared facets. locks_ then points into
            // this very object, so the object must stay where it was built, as it does behind the
            // unique pointer of SurfacePolygonSimplifier.
            if ( locks_ == nullptr )
            {
                lock_shared_facets( piece_, own_locks_ );
                locks_ = &own_locks_;
            }
            // The edge attributes are copied into a table keyed by vertices, and the edits work on
            // that table alone. The attributes are out of date from the first edit until
            // write_edge_attributes() fills them again.
            const auto& edges = mesh_.edges();
            for ( index_t e = 0; e < edges.nb_edges(); e++ )
            {
                const auto& vertices = edges.edge_vertices( e );
                edge_info_.emplace(
                  edge_key( vertices[0], vertices[1] ),
                  quarn::detail::BackgroundEdgeComponents{
                    piece_.edge_components->value( e ),
                    piece_.edge_incident_components->value( e ) } );
            }
        }

        index_t origin( index_t vertex ) const
        {
            return piece_.vertex_origin->value( vertex );
        }

        std::array< index_t, 2 > edge_vertices( const PolygonEdge& edge ) const
        {
            return mesh_.polygon_edge_vertices( edge );
        }

        // Edge e joins corners e and e + 1, so the remaining corner is e + 2 modulo 3: for edge 1,
        // joining corners 1 and 2, it is ( 1 + 2 ) % 3 = 0.
        index_t opposite_vertex( const PolygonEdge& edge ) const
        {
            return mesh_.polygon_vertex(
              { edge.polygon_id,
                static_cast< local_index_t >( ( edge.edge_id + 2 ) % 3 ) } );
        }

        // Puts the smaller index first, so that both directions of an edge share one entry: ( 7, 3
        // ) and ( 3, 7 ) both give { 3, 7 }.
        static std::array< index_t, 2 > edge_key( index_t vertex0,
                                                  index_t vertex1 )
        {
            return { std::min( vertex0, vertex1 ), std::max( vertex0, vertex1 ) };
        }

        /// What the piece edge carries: the extracted edge attributes, then
        /// carried through the edits (empty for an edge made by a swap).
        const quarn::detail::BackgroundEdgeComponents& edge_components(
          const PolygonEdge& edge ) const
        {
            // The function returns a reference, so the empty answer has to outlive the call.
            static const quarn::detail::BackgroundEdgeComponents none;
            const auto vertices = edge_vertices( edge );
            const auto found =
              edge_info_.find( edge_key( vertices[0], vertices[1] ) );
            return found == edge_info_.end() ? none : found->second;
        }

        // The polygons are looked up in the solid through the facet the triangle comes from. A
        // triangle made by a swap therefore needs a polygon_origin before it is asked about, which
        // copy_triangle_origins() gives it.
        const std::vector< MeshPolygon >& triangle_components(
          index_t triangle ) const
        {
            return solid_.component_facets(
              piece_.polygon_origin->value( triangle ) );
        }

        // Tells whether a swap must leave the edge alone; collapses ask end_locks() instead. A
        // border edge counts as constrained, so a caller that got false may take the adjacent
        // triangle without testing that it exists.
        bool is_constrained_edge( const PolygonEdge& edge ) const
        {
            const auto adjacent = mesh_.polygon_adjacent( edge );
            if ( !adjacent )
            {
                return true;
            }
            const auto& mine = triangle_components( edge.polygon_id );
            const auto& theirs = triangle_components( *adjacent );
            // Equal sizes and inclusion together mean the same polygons in any order: { A, B } and
            // { B, A } pass, while { A } beside { A, B } makes the edge constrained.
            if ( mine.size() != theirs.size() ||
                 !simplifier_includes_all( theirs, mine ) )
            {
                return true;
            }
            if ( mine.size() >= 2 &&
                 locks_->facets.contains(
                   piece_.polygon_origin->value( edge.polygon_id ) ) )
            {
                return true;
            }
            const auto& components = edge_components( edge );
            if ( !components.edges.empty() )
            {
                return true;
            }
            // Each list stands for one facet around the edge, and one or two facets make an
            // ordinary edge. From three on, the number of different polygons decides: { A }, { A
            // }, { B } gives two and constrains the edge, { A }, { A }, { A } gives one and leaves
            // it free.
            if ( components.incident_facets.size() < 3 )
            {
                return false;
            }
            std::vector< MeshPolygon > polygons;
            for ( const auto& list : components.incident_facets )
            {
                for ( const auto& polygon : list )
                {
                    if ( !simplifier_contains( polygons, polygon ) )
                    {
                        polygons.push_back( polygon );
                    }
                }
            }
            return polygons.size() >= 2;
        }

        // Entry i tells whether vertex i is barred from being the kept one, because merging the
        // other end into it would lose something. { false, true } thus means that the edge can
        // collapse onto vertex 0 but not onto vertex 1.
        std::array< bool, 2 > end_locks( const PolygonEdge& edge ) const
        {
            const auto vertices = edge_vertices( edge );
            const bool edge_on_border = mesh_.is_edge_on_border( edge );
            const auto& components = edge_components( edge );
            // Whether each end lies on the border, walked once when asked.
            std::array< std::optional< bool >, 2 > ends_on_border;
            const auto on_border = [&]( local_index_t i ) {
                if ( !ends_on_border[i] )
                {
                    ends_on_border[i] = mesh_.is_vertex_on_border( vertices[i] );
                }
                return *ends_on_border[i];
            };
            std::array< bool, 2 > locks{ false, false };
            for ( local_index_t i = 0; i < 2; i++ )
            {
                const auto merged = static_cast< local_index_t >( 1 - i );
                locks[i] = is_merge_locked(
                  vertices[i], vertices[merged], edge_on_border, components,
                  [&] {
                      // The border is asked for through a call because walking around a vertex
                      // costs more than the first test of is_merge_locked(), which often need not
                      // go further. The answers are read there as kept first, merged second.
                      return std::array< bool, 2 >{ on_border( i ),
                                                    on_border( merged ) };
                  } );
            }
            return locks;
        }

        /// Whether `merged` carries something that merging it into `kept`
        /// along the edge would lose.
        bool is_merge_locked(
          index_t kept,
          index_t merged,
          bool edge_on_border,
          const quarn::detail::BackgroundEdgeComponents& components,
          absl::FunctionRef< std::array< bool, 2 >() > ends_on_border ) const
        {
            const auto kept_origin = origin( kept );
            const auto merged_origin = origin( merged );
            // A vertex that carries an input vertex, or that belongs to a locked shared facet, has
            // to stay where it is, whatever edge it would be merged along.
            if ( !solid_.component_vertices( merged_origin ).empty() ||
                 locks_->vertices.contains( merged_origin ) )
            {
                return true;
            }
            const auto [kept_on_border, merged_on_border] = ends_on_border();
            // A border vertex may only move along the border. Merged into an inner vertex it would
            // pull the border inwards, and merged through an inner edge that joins two border
            // vertices it would pinch the surface.
            if ( ( merged_on_border && !kept_on_border ) ||
                 ( merged_on_border && kept_on_border && !edge_on_border ) )
            {
                return true;
            }
            const auto& kept_edges =
              solid_.incident_component_edges( kept_origin );
            const auto& merged_edges =
              solid_.incident_component_edges( merged_origin );
            // The kept vertex must already lie on every input edge of the merged one, and below on
            // every input polygon: the new vertex takes over the origin of the kept one, and
            // anything more would be lost.
            if ( !simplifier_includes_all( kept_edges, merged_edges ) )
            {
                return true;
            }
            const auto& kept_facets =
              solid_.incident_component_facets( kept_origin );
            const auto& merged_facets =
              solid_.incident_component_facets( merged_origin );
            if ( !simplifier_includes_all( kept_facets, merged_facets ) )
            {
                return true;
            }
            // Two ends on the same input edge are not enough: the mesh edge itself has to run
            // along it. Otherwise the collapse would cut across the input edge instead of
            // shortening its path.
            for ( const auto& input_edge : merged_edges )
            {
                if ( simplifier_contains( kept_edges, input_edge ) &&
                     !simplifier_contains( components.edges, input_edge ) )
                {
                    return true;
                }
            }
            for ( const auto& polygon : merged_facets )
            {
                if ( !simplifier_contains( kept_facets, polygon ) )
                {
                    continue;
                }
                // The same rule for polygons: at least one facet around the mesh edge must carry
                // each polygon that both ends lie on, so that the collapse stays within that
                // polygon.
                if ( std::none_of( components.incident_facets.begin(),
                                   components.incident_facets.end(),
                                   [&polygon]( const auto& list ) {
                                       return simplifier_contains( list,
                                                                   polygon );
                                   } ) )
                {
                    return true;
                }
            }
            return false;
        }

        /// The vertex kept by a collapse of the edge, if any.
        std::optional< index_t > target( const PolygonEdge& edge ) const
        {
            // When neither end is locked, the first vertex of the edge is kept. collapse_pass()
            // and unlock_pass() both choose through this function, so the swaps prepare the same
            // collapse that is tried later.
            const auto locks = end_locks( edge );
            const auto vertices = edge_vertices( edge );
            if ( !locks[0] )
            {
                return vertices[0];
            }
            if ( !locks[1] )
            {
                return vertices[1];
            }
            return std::nullopt;
        }

        // Each iteration collapses what it can, then looks for swaps that free the refused
        // collapses, then swaps degenerate triangles away. retry_ carries the answer to whether
        // another iteration may get further: it is set by a collapse that waits for a degenerate
        // triangle, or by the unlocking pass.
        void apply()
        {
            TriangulatedSurfaceModifier< 3 > modifier{ mesh_, *piece_.builder };
            modifier_ = &modifier;
            index_t nb_iterations{ 0 };
            while ( true )
            {
                const auto nb_edits_before = nb_edits_;
                collapse_pass();
                // An empty queue means that no collapse is waiting, so there is nothing to unlock.
                // If retry_ is already set, a collapse is held up by a degenerate triangle:
                // unlocking is left out and degenerate_pass() gets its turn first.
                if ( queue_.empty() )
                {
                    retry_ = false;
                }
                else if ( !retry_ )
                {
                    unlock_pass();
                }
                degenerate_pass();
                nb_iterations++;
                // An iteration that edits nothing leaves the piece as it
                // found it: the next one would refuse the same collapses.
                if ( nb_iterations == MAXIMUM_NB_ITERATIONS || !retry_ ||
                     nb_edits_ == nb_edits_before )
                {
                    break;
                }
                // collapse_pass() does not queue an edge that already has a stamp, so the stamps
                // have to go before the next iteration can look at every edge again.
                stamps_.clear();
            }
            swap_pass();
            // The exception leaves before clean() and before the edge attributes are written, so
            // whoever catches it holds a piece in the middle of its edits. The test of random
            // scenes does not check such a piece any further.
            if ( nb_iterations == MAXIMUM_NB_ITERATIONS )
            {
                modifier_ = nullptr;
                throw KernovaException(
                  "[SurfacePolygonSimplifier::apply] Max safety count reached" );
            }
            // Cleaning renumbers the vertices, so both tables that hold vertex indexes,
            // piece_.vertices and edge_info_, are translated with the mappings it returns. NO_ID
            // marks a vertex that is gone.
            const auto mappings = modifier.clean();
            modifier_ = nullptr;
            // The predicate does two things: it writes the new index into the entry, then tells
            // whether to drop it. A vertex renumbered from 9 to 4 keeps its entry with the value
            // 4, and a removed one loses it.
            absl::erase_if( piece_.vertices, [&mappings]( auto& entry ) {
                entry.second = mappings.vertices[entry.second];
                return entry.second == NO_ID;
            } );
            absl::flat_hash_map< std::array< index_t, 2 >,
                                 quarn::detail::BackgroundEdgeComponents >
              remapped;
            for ( auto& [key, info] : edge_info_ )
            {
                const auto vertex0 = mappings.vertices[key[0]];
                const auto vertex1 = mappings.vertices[key[1]];
                if ( vertex0 != NO_ID && vertex1 != NO_ID )
                {
                    // The key is built anew because renumbering may change which of the two
                    // vertices has the smaller index.
                    remapped.emplace( edge_key( vertex0, vertex1 ), std::move( info ) );
                }
            }
            edge_info_ = std::move( remapped );
            write_edge_attributes();
        }

    private:
        // Raises the stamp of the edge, which puts its older entries out of date. An edge queued
        // with stamp 0 at the start of the pass and again after a collapse beside it gets stamp 1,
        // and the entry with 0 is skipped when popped. An edge not seen before starts at 1.
        void queue_collapse( const PolygonEdge& edge )
        {
            const auto [entry, inserted] = stamps_.try_emplace( edge, 1 );
            if ( !inserted )
            {
                entry->second++;
            }
            queue_.push_back( { edge, entry->second } );
        }

        // Simulates the collapse and judges the resulting triangles without touching the mesh. The
        // topology is not looked at here: collapse_pass() tests it beforehand.
        bool is_collapse_accepted( const PolygonEdge& edge,
                                   const Point< 3 >& point )
        {
            for ( const auto& simulated :
                  triangles_after_collapse_edge( mesh_, edge, point ) )
            {
                // A triangle that becomes flat is let through without further tests, so that a
                // collapse is not held back by it: degenerate_pass() deals with flat triangles
                // afterwards.
                if ( simulated.triangle.minimum_height() <= SIMPLIFIER_EPSILON )
                {
                    continue;
                }
                // A triangle that is degenerate at present has no dependable direction to compare
                // the new one with. The collapse is refused for now, and retry_ asks for another
                // iteration, once degenerate_pass() has tried to swap the triangle away.
                if ( mesh_.is_polygon_degenerated( simulated.triangle_id ) )
                {
                    retry_ = true;
                    return false;
                }
                if ( quarn::detail::is_modified_triangle_flipped(
                       mesh_, simulated.triangle, simulated.triangle_id ) ||
                     meets_nearby( simulated.triangle ) )
                {
                    return false;
                }
            }
            return true;
        }

        /// Whether the triangle, unless the group check leaves it out as
        /// degenerate, meets a triangle of another piece.
        bool meets_nearby( const Triangle< 3 >& triangle ) const
        {
            if ( nearby_ == nullptr ||
                 !( triangle.minimum_height() > SIMPLIFIER_EPSILON ) )
            {
                return false;
            }
            const auto& points = triangle.vertices();
            return nearby_->meets( { points[0].get(), points[1].get(), points[2].get() } );
        }

        // All that the new vertex must inherit is read before the edit, since the collapse
        // replaces both ends by one vertex: the position, origin and components of the kept end,
        // and the infos of the edges around both ends. The new vertex takes the position of the
        // kept one exactly, so a collapse does not create new positions.
        void collapse( const PolygonEdge& edge, index_t kept )
        {
            const auto point = mesh_.point( kept );
            const auto kept_origin = origin( kept );
            auto kept_components = piece_.component_vertices->value( kept );
            const auto ends = edge_vertices( edge );
            auto carried = take_edge_infos( ends );
            const auto info = modifier_->collapse_edge( edge, point );
            const auto vertex = info.vertex_mapping.new_element;
            // A vertex joined to both ends comes twice in the list, once for each of its old
            // edges. Both lead to the same new edge, so the second is merged into the first.
            for ( auto& [other, components] : carried )
            {
                merge_edge_info( edge_key( vertex, other ), std::move( components ) );
            }
            piece_.vertex_origin->set_value( vertex, kept_origin );
            piece_.component_vertices->set_value(
              vertex, std::move( kept_components ) );
            // The entry of the kept origin must exist, or at() throws. The entry of the merged
            // origin is left as it is until apply() translates the table after cleaning.
            piece_.vertices.at( kept_origin ) = vertex;
            // The triangles around the new vertex have changed shape, so a collapse refused
            // earlier on one of their edges may be possible now: they are queued again under a new
            // stamp.
            for ( const auto& around : mesh_.polygons_around_vertex( vertex ) )
            {
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    queue_collapse( { around.polygon_id, e } );
                }
            }
        }

        void collapse_pass()
        {
            queue_.clear();
            for ( index_t t = 0; t < mesh_.nb_polygons(); t++ )
            {
                if ( !modifier_->is_triangle_active( t ) )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    const PolygonEdge edge{ t, e };
                    const auto adjacent = mesh_.polygon_adjacent( edge );
                    // An edge between two triangles is queued from the one with the smaller index:
                    // between triangles 3 and 8 it is taken at 3 and skipped at 8. A border edge
                    // has no adjacent triangle and is always taken.
                    if ( adjacent && *adjacent < t )
                    {
                        continue;
                    }
                    const auto locks = end_locks( edge );
                    if ( ( locks[0] && locks[1] ) || stamps_.contains( edge ) )
                    {
                        continue;
                    }
                    stamps_.emplace( edge, 0 );
                    queue_.push_back( { edge, 0 } );
                }
            }
            // Reset here, so that after the loop it speaks of the refusals of this pass only.
            retry_ = false;
            index_t nb_refusals{ 0 };
            // Refused entries go to the back, and any collapse sets the count to zero. The loop
            // ends once every entry left has been refused since the last collapse: with three
            // entries refused in a row the count is 3 and the queue still holds 3. Those entries
            // stay in queue_ for unlock_pass(). Out-of-date entries leave without being counted.
            while ( nb_refusals < queue_.size() )
            {
                const auto entry = queue_.front();
                queue_.pop_front();
                if ( stamps_.at( entry.edge ) != entry.stamp ||
                     !modifier_->is_triangle_active( entry.edge.polygon_id ) )
                {
                    continue;
                }
                // The kept end is worked out again at each try, since collapses made since the
                // edge was queued may have changed its ends and what they carry.
                const auto kept = target( entry.edge );
                // A pinched end (its triangles in several fans, as where
                // pieces of two sheets touch at a vertex) is refused by the
                // editor: the edge waits like a blocked one.
                if ( !kept ||
                     is_polygon_edge_collapse_blocked_3d( mesh_, entry.edge ) ||
                     modifier_->is_collapse_edge_end_pinched( entry.edge ) ||
                     !is_collapse_accepted( entry.edge, mesh_.point( *kept ) ) )
                {
                    queue_.push_back( entry );
                    nb_refusals++;
                    continue;
                }
                collapse( entry.edge, *kept );
                nb_edits_++;
                nb_refusals = 0;
            }
        }

        /// Removes the infos of the edges around both ends, but the edge
        /// joining them, and returns them with their other vertex.
        std::vector< std::pair< index_t, quarn::detail::BackgroundEdgeComponents > >
          take_edge_infos( const std::array< index_t, 2 >& ends )
        {
            // Has to run before the collapse, while the vertices around both ends can still be
            // walked. Taking the entries out of the table leaves nothing filed under vertices that
            // the collapse is about to replace.
            std::vector< std::pair< index_t, quarn::detail::BackgroundEdgeComponents > >
              carried;
            for ( const auto end : ends )
            {
                for ( const auto other : mesh_.vertices_around_vertex( end ) )
                {
                    if ( other == ends[0] || other == ends[1] )
                    {
                        continue;
                    }
                    const auto found = edge_info_.find( edge_key( end, other ) );
                    if ( found != edge_info_.end() )
                    {
                        carried.emplace_back( other, std::move( found->second ) );
                        edge_info_.erase( found );
                    }
                }
            }
            // The collapsed edge vanishes, so what it carried is dropped. No input edge is lost
            // with it, because is_merge_locked() has made sure that the kept vertex lies on the
            // same input edges and polygons.
            edge_info_.erase( edge_key( ends[0], ends[1] ) );
            return carried;
        }

        /// An edge moved by a collapse keeps what it carried; two edges
        /// merged by it carry what both carried.
        void merge_edge_info( const std::array< index_t, 2 >& key,
                              quarn::detail::BackgroundEdgeComponents components )
        {
            // When the key is already there, try_emplace leaves its argument untouched, so
            // `components` is still whole for the merge below.
            const auto [entry, inserted] =
              edge_info_.try_emplace( key, std::move( components ) );
            if ( inserted )
            {
                return;
            }
            auto& merged = entry->second;
            for ( const auto& input_edge : components.edges )
            {
                if ( !simplifier_contains( merged.edges, input_edge ) )
                {
                    merged.edges.push_back( input_edge );
                }
            }
            // Each list stands for a facet: keep as many copies of a list
            // as the edge carrying more of them.
            const auto nb_copies = []( const auto& lists, const auto& list ) {
                return std::count( lists.begin(), lists.end(), list );
            };
            for ( const auto& list : components.incident_facets )
            {
                // If merged holds { A }, { A } and components holds { A }, { B }, then A is not
                // added, as 2 < 1 is false, and B is, as 0 < 1: the result is { A }, { A }, { B }.
                // Adding every list instead would make an ordinary edge look like one where three
                // or more facets meet.
                if ( nb_copies( merged.incident_facets, list ) <
                     nb_copies( components.incident_facets, list ) )
                {
                    merged.incident_facets.push_back( list );
                }
            }
        }

        /// A swap replaces the diagonal by one lying inside the two new
        /// triangles, which carry the same input polygons.
        void swap_edge_info(
          const TriangulatedSurfaceModifier< 3 >::SwapEdgeInfo& swap )
        {
            // The old diagonal is read through the triangles the swap has replaced: they are
            // inactive but keep their vertices until the mesh is cleaned.
            const auto old_diagonal = edge_vertices( swap.old_diagonal[0] );
            edge_info_.erase( edge_key( old_diagonal[0], old_diagonal[1] ) );
            const auto new_diagonal = edge_vertices( swap.new_diagonal[0] );
            auto& info = edge_info_[edge_key( new_diagonal[0], new_diagonal[1] )];
            info.edges.clear();
            // The new diagonal gets two facet lists and no input edge, which is_constrained_edge()
            // reads as an ordinary inner edge, so it can be swapped again.
            info.incident_facets = {
                piece_.component_facets->value( swap.new_polygons[0] ),
                piece_.component_facets->value( swap.new_polygons[1] )
            };
        }

        /// Writes the carried infos into the piece's edge attributes.
        void write_edge_attributes()
        {
            // Must come after cleaning and after the table has been translated, since the mesh
            // edges now name the new vertices. An edge without an entry is written as empty, so
            // that no value from before the edits stays behind.
            const auto& edges = mesh_.edges();
            for ( index_t e = 0; e < edges.nb_edges(); e++ )
            {
                const auto& vertices = edges.edge_vertices( e );
                const auto found =
                  edge_info_.find( edge_key( vertices[0], vertices[1] ) );
                if ( found == edge_info_.end() )
                {
                    piece_.edge_components->set_value( e, {} );
                    piece_.edge_incident_components->set_value( e, {} );
                    continue;
                }
                piece_.edge_components->set_value( e, found->second.edges );
                piece_.edge_incident_components->set_value(
                  e, found->second.incident_facets );
            }
        }

        // Completes the bookkeeping of a swap and must follow every swap_edge(). One old triangle
        // speaks for both new ones, because swaps are made only on unconstrained edges, whose two
        // triangles carry the same polygons. Afterwards the origin of a triangle names a facet
        // with the right polygons, not necessarily the facet it covers.
        void copy_triangle_origins(
          const TriangulatedSurfaceModifier< 3 >::SwapEdgeInfo& swap )
        {
            const auto first = swap.old_polygons[0];
            const auto facet = piece_.polygon_origin->value( first );
            const auto components = piece_.component_facets->value( first );
            for ( const auto triangle : swap.new_polygons )
            {
                piece_.polygon_origin->set_value( triangle, facet );
                piece_.component_facets->set_value( triangle, components );
            }
            // Comes after the loop above, since the info of the new diagonal is made from the
            // components just given to the new triangles.
            swap_edge_info( swap );
            nb_edits_++;
        }

        /// The two triangles a swap of the edge would make, as vertex
        /// triples.
        std::array< std::array< index_t, 3 >, 2 > swapped_triangles(
          const PolygonEdge& edge, const PolygonEdge& adjacent_edge ) const
        {
            // For an edge from 1 to 2 with opposite vertices 3 and 4 this gives { 3, 4, 1 } and {
            // 3, 4, 2 }. The triples name the triangles for the forbidden lists; their corner
            // order says nothing about the orientation in the mesh.
            const auto ends = edge_vertices( edge );
            const auto mine = opposite_vertex( edge );
            const auto theirs = opposite_vertex( adjacent_edge );
            return { { { mine, theirs, ends[0] }, { mine, theirs, ends[1] } } };
        }

        bool are_swapped_triangles_forbidden(
          const std::array< std::array< index_t, 3 >, 2 >& triangles,
          const ForbiddenTriangles& forbidden ) const
        {
            return forbidden.is_forbidden( triangles[0], *modifier_ ) ||
                   forbidden.is_forbidden( triangles[1], *modifier_ );
        }

        bool is_swap_valid( const PolygonEdge& edge ) const
        {
            const auto validity = swap_edge_validity( mesh_, edge );
            return validity.is_topology_valid && validity.are_triangles_valid &&
                   !validity.is_on_border;
        }

        /// Whether the simulated swap keeps every triangle upright and thick.
        bool is_swap_shape_accepted( const PolygonEdge& edge ) const
        {
            // Stricter than the test for a collapse, which lets flat results through: here a
            // single flat triangle refuses the swap. Otherwise degenerate_pass() could replace one
            // flat triangle by another.
            const auto after = triangles_after_swap_edge( mesh_, edge );
            for ( const auto& triangle : after.triangles )
            {
                if ( triangle.minimum_height() <= SIMPLIFIER_EPSILON ||
                     quarn::detail::is_modified_triangle_flipped( mesh_, triangle, edge ) ||
                     meets_nearby( triangle ) )
                {
                    return false;
                }
            }
            return true;
        }

        std::optional< TriangulatedSurfaceModifier< 3 >::SwapEdgeInfo >
          try_unlocking_swap( const PolygonEdge& edge,
                              ForbiddenTriangles& forbidden )
        {
            const auto adjacent = mesh_.polygon_adjacent( edge );
            // The order matters: the area is read from the adjacent triangle, so its existence is
            // tested first, and the simulation of the swap comes last, on an edge already known to
            // be free and valid.
            if ( !adjacent || mesh_.polygon_area( *adjacent ) <= SIMPLIFIER_EPSILON ||
                 is_constrained_edge( edge ) ||
                 !is_swap_edge_valid( mesh_, edge ) ||
                 !is_swap_shape_accepted( edge ) )
            {
                return std::nullopt;
            }
            // The triples are worked out before the swap, since the edge belongs to a triangle
            // that the swap replaces. They are recorded once the swap is made, so a refused swap
            // forbids nothing.
            const auto triangles = swapped_triangles(
              edge, mesh_.polygon_adjacent_edge( edge ).value() );
            if ( are_swapped_triangles_forbidden( triangles, forbidden ) )
            {
                return std::nullopt;
            }
            auto swap = modifier_->swap_edge( edge );
            copy_triangle_origins( swap );
            forbidden.add( triangles[0] );
            forbidden.add( triangles[1] );
            return swap;
        }

        // Accepts a swap that makes the smaller triangle of the pair larger, which evens out
        // areas. It does not change any state, so the caller makes the swap and its bookkeeping.
        bool swap_pass_edge_accepted( const PolygonEdge& edge ) const
        {
            if ( is_constrained_edge( edge ) )
            {
                return false;
            }
            const auto adjacent = mesh_.polygon_adjacent( edge ).value();
            const auto smallest =
              std::min( mesh_.polygon_area( edge.polygon_id ),
                        mesh_.polygon_area( adjacent ) );
            const auto after = triangles_after_swap_edge( mesh_, edge );
            for ( const auto& triangle : after.triangles )
            {
                // Both new triangles must exceed the smaller old area by more than 1 %. From areas
                // 1 and 4, a swap giving 2.5 and 2.5 passes, while one giving 1.005 is refused.
                // The smaller area thus grows with each swap, so the reverse swap is refused and
                // the pass does not go back and forth.
                if ( quarn::detail::is_modified_triangle_flipped( mesh_, triangle, edge ) ||
                     triangle_area( triangle ) <= 1.01 * smallest ||
                     meets_nearby( triangle ) )
                {
                    return false;
                }
            }
            return is_swap_valid( edge );
        }

    public:
        // Needs modifier_, so it can run within apply() only. It serves twice: as the last pass
        // before cleaning, and from degenerate_pass() when no degenerate triangle can be swapped
        // directly.
        void swap_pass()
        {
            std::deque< index_t > queue;
            for ( index_t t = 0; t < mesh_.nb_polygons(); t++ )
            {
                if ( modifier_->is_triangle_active( t ) )
                {
                    queue.push_back( t );
                }
            }
            // The bound follows the number of triangles active at the start: 12 of them allow 120
            // swaps. The pass simply ends there, without an error.
            const auto maximum_nb_swaps =
              MAXIMUM_SWAPS_PER_TRIANGLE * static_cast< index_t >( queue.size() );
            index_t nb_swaps{ 0 };
            while ( !queue.empty() && nb_swaps < maximum_nb_swaps )
            {
                const auto triangle = queue.front();
                queue.pop_front();
                if ( !modifier_->is_triangle_active( triangle ) )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    const PolygonEdge edge{ triangle, e };
                    if ( !swap_pass_edge_accepted( edge ) )
                    {
                        continue;
                    }
                    const auto swap = modifier_->swap_edge( edge );
                    copy_triangle_origins( swap );
                    queue.push_back( swap.new_polygons[0] );
                    queue.push_back( swap.new_polygons[1] );
                    nb_swaps++;
                    // The triangle has just been replaced, so its remaining edges no longer count.
                    // They are looked at again on the two new triangles queued above.
                    break;
                }
            }
        }

    private:
        /// The edges of the triangle that are tried to unlock a flip, all but
        /// the one opposite the removed vertex, first success only.
        bool unlock_flipped_triangle( index_t triangle,
                                      index_t removed,
                                      ForbiddenTriangles& forbidden,
                                      std::vector< index_t >& handled )
        {
            for ( local_index_t e = 0; e < 3; e++ )
            {
                const PolygonEdge edge{ triangle, e };
                if ( opposite_vertex( edge ) == removed )
                {
                    continue;
                }
                // The first swap that works ends the search, because the triangle it was made on
                // is gone afterwards.
                if ( const auto swap = try_unlocking_swap( edge, forbidden ) )
                {
                    for ( const auto& swapped :
                          { swap->old_polygons, swap->new_polygons } )
                    {
                        // The old triangles and the new ones are all marked, so that
                        // unlock_geometry(), which listed the flipped triangles before this swap,
                        // does not work on any of them again during the same call.
                        handled.insert( handled.end(), swapped.begin(),
                                        swapped.end() );
                    }
                    return true;
                }
            }
            return false;
        }

        // Simulates the refused collapse again, lists the triangles it would turn over and tries
        // one swap for each. True means that at least one swap was made; the collapse itself is
        // left to the next iteration. A collapse refused only because of a nearby piece turns
        // nothing over, so the list is empty and the answer is false.
        bool unlock_geometry( const PolygonEdge& edge,
                              index_t kept,
                              ForbiddenTriangles& forbidden )
        {
            const auto vertices = edge_vertices( edge );
            const auto removed = vertices[0] == kept ? vertices[1] : vertices[0];
            std::vector< index_t > flipped;
            for ( const auto& simulated : triangles_after_collapse_edge(
                    mesh_, edge, mesh_.point( kept ) ) )
            {
                if ( simulated.triangle.minimum_height() > SIMPLIFIER_EPSILON &&
                     quarn::detail::is_modified_triangle_flipped(
                       mesh_, simulated.triangle, simulated.triangle_id ) )
                {
                    flipped.push_back( simulated.triangle_id );
                }
            }
            bool unlocked{ false };
            std::vector< index_t > handled;
            for ( const auto triangle : flipped )
            {
                if ( !modifier_->is_triangle_active( triangle ) ||
                     simplifier_contains( handled, triangle ) )
                {
                    continue;
                }
                // The call stands before `unlocked` so that it is made for every triangle: the
                // other way round, the first success would skip all the calls that follow.
                unlocked =
                  unlock_flipped_triangle( triangle, removed, forbidden, handled ) ||
                  unlocked;
            }
            return unlocked;
        }

        bool unlock_topology( const PolygonEdge& edge,
                              const SurfaceCollapseEdgeValidity< 3 >& validity,
                              ForbiddenTriangles& forbidden )
        {
            // A collapse that breaks both the border and the topology is not dealt with by swaps:
            // the exception leaves apply() and ends the work on this piece.
            if ( validity.is_border_preserved == false &&
                 validity.is_topology_valid == false )
            {
                throw KernovaException( "[SurfaceSimplifier::unlock_topological_"
                                        "invalidity] Non manifold vertex result "
                                        "not managed" );
            }
            const auto ends = edge_vertices( edge );
            const auto& linked = validity.conflicting_vertices;
            // Looks for an edge that joins a conflicting vertex to one of the two ends and swaps
            // it, so that this end and the vertex are no longer joined by it. One swap is enough
            // to return: the collapse is judged again in the next iteration.
            for ( const auto neighbour : linked )
            {
                for ( const auto end : ends )
                {
                    absl::InlinedVector< PolygonEdge, 2 > shared;
                    for ( const auto& candidate :
                          mesh_.polygons_from_edge_vertices( { end, neighbour } ) )
                    {
                        if ( modifier_->is_triangle_active( candidate.polygon_id ) )
                        {
                            shared.push_back( candidate );
                        }
                    }
                    // A swap needs exactly two triangles around the edge. One means a border and
                    // three or more a junction, and neither can be swapped.
                    if ( shared.size() != 2 )
                    {
                        continue;
                    }
                    for ( const auto& candidate : shared )
                    {
                        // The swap would join the vertices opposite the edge. A triangle whose
                        // opposite vertex is an end of the collapse or another conflicting vertex
                        // is passed over, as the new edge would start from that very vertex.
                        const auto opposite = opposite_vertex( candidate );
                        if ( opposite == ends[0] || opposite == ends[1] ||
                             simplifier_contains( linked, opposite ) )
                        {
                            continue;
                        }
                        if ( try_unlocking_swap( candidate, forbidden ) )
                        {
                            return true;
                        }
                    }
                }
            }
            return false;
        }

        // Tries to free each collapse that collapse_pass() left in queue_, working on a copy of
        // the queue. It makes swaps only, and sets retry_ so that the next iteration tries the
        // collapses.
        void unlock_pass()
        {
            std::deque< CollapseEntry > entries{ queue_.begin(), queue_.end() };
            auto& forbidden = unlock_forbidden_;
            index_t nb_failures{ 0 };
            // The entries waiting are those not tried yet plus those that failed, so the two
            // counts become equal exactly when every entry has been tried once. With four entries
            // of which two fail, two are left with a count of 2, and the loop ends.
            while ( !entries.empty() && nb_failures < entries.size() )
            {
                const auto entry = entries.front();
                entries.pop_front();
                if ( !modifier_->is_triangle_active( entry.edge.polygon_id ) )
                {
                    continue;
                }
                const auto kept = target( entry.edge );
                // With both ends locked, no swap can help: the entry is dropped and does not count
                // as a failure.
                if ( !kept )
                {
                    continue;
                }
                // A triangle joined to the rest by its vertices alone (the
                // pieces of near-parallel sheets) hides its edge from the
                // walks around their vertices, which the validity needs:
                // such a collapse is not unlocked.
                const auto ends = edge_vertices( entry.edge );
                if ( !mesh_.polygon_edge_from_vertices( ends[0], ends[1] ) &&
                     !mesh_.polygon_edge_from_vertices( ends[1], ends[0] ) )
                {
                    continue;
                }
                const auto validity =
                  collapse_edge_validity( mesh_, entry.edge, mesh_.point( *kept ) );
                // The topology goes first: what the collapse would turn over is worth unlocking
                // only when the collapse is otherwise possible.
                const bool unlocked =
                  validity.is_topology_valid
                    ? unlock_geometry( entry.edge, *kept, forbidden )
                    : unlock_topology( entry.edge, validity, forbidden );
                if ( unlocked )
                {
                    retry_ = true;
                    continue;
                }
                entries.push_back( entry );
                nb_failures++;
            }
            // Collapses still blocked ask for another iteration too. This cannot go on for
            // nothing, since apply() stops after an iteration that made no edit.
            if ( !entries.empty() )
            {
                retry_ = true;
            }
        }

        // More than a test: a positive answer also records the two future triangles as forbidden,
        // so the caller must make the swap. Since forbidden_ is not cleared between iterations, a
        // triangle made by such a swap is not made a second time by another one.
        bool degenerate_swap_accepted( const PolygonEdge& edge )
        {
            if ( is_constrained_edge( edge ) )
            {
                return false;
            }
            const auto triangles = swapped_triangles(
              edge, mesh_.polygon_adjacent_edge( edge ).value() );
            if ( are_swapped_triangles_forbidden( triangles, forbidden_ ) ||
                 !is_swap_shape_accepted( edge ) || !is_swap_valid( edge ) )
            {
                return false;
            }
            forbidden_.add( triangles[0] );
            forbidden_.add( triangles[1] );
            return true;
        }

        // Queues the triangles that are degenerate now and swaps one edge of each, the first that
        // is accepted. A triangle that cannot be swapped goes back to the end of the queue,
        // because a swap next to it may free one of its edges.
        void degenerate_pass()
        {
            std::deque< index_t > queue;
            for ( index_t t = 0; t < mesh_.nb_polygons(); t++ )
            {
                if ( modifier_->is_triangle_active( t ) &&
                     mesh_.is_polygon_degenerated( t ) )
                {
                    queue.push_back( t );
                }
            }
            // Here the bound counts the degenerate triangles only: 3 of them allow 30 swaps.
            const auto maximum_nb_swaps =
              MAXIMUM_SWAPS_PER_TRIANGLE * static_cast< index_t >( queue.size() );
            index_t nb_swaps{ 0 };
            index_t nb_failures{ 0 };
            while ( !queue.empty() && nb_swaps < maximum_nb_swaps )
            {
                const auto triangle = queue.front();
                queue.pop_front();
                if ( !modifier_->is_triangle_active( triangle ) )
                {
                    continue;
                }
                bool swapped{ false };
                for ( local_index_t e = 0; e < 3 && !swapped; e++ )
                {
                    const PolygonEdge edge{ triangle, e };
                    if ( !degenerate_swap_accepted( edge ) )
                    {
                        continue;
                    }
                    const auto swap = modifier_->swap_edge( edge );
                    copy_triangle_origins( swap );
                    // A new triangle comes back into the queue only if it is degenerate itself;
                    // the others are left to swap_pass().
                    for ( const auto created : swap.new_polygons )
                    {
                        if ( mesh_.is_polygon_degenerated( created ) )
                        {
                            queue.push_back( created );
                        }
                    }
                    nb_swaps++;
                    nb_failures = 0;
                    swapped = true;
                }
                if ( swapped )
                {
                    continue;
                }
                queue.push_back( triangle );
                nb_failures++;
                // Every triangle queued failed since the last swap: the
                // triangles a swap made inactive leave the queue without a
                // failure, so the count may pass the queue's size.
                if ( nb_failures >= queue.size() )
                {
                    // No degenerate triangle can be swapped as things stand. The general pass
                    // follows other rules, areas instead of heights and no forbidden triangles,
                    // and may change the surroundings. Its swaps count as edits, so they can keep
                    // apply() going.
                    swap_pass();
                    return;
                }
            }
        }

        const BackgroundSolid& solid_;
        ExtractedSurfacePiece& piece_;
        const TriangulatedSurface< 3 >& mesh_;
        // Points to the locks of the caller or to own_locks_, and is not null once the constructor
        // is done.
        const SharedFacetLocks* locks_;
        SharedFacetLocks own_locks_;
        const NearbyPieceTriangles* nearby_;
        TriangulatedSurfaceModifier< 3 >* modifier_{ nullptr };
        std::deque< CollapseEntry > queue_;
        // The latest stamp of each edge queued in this iteration: an entry of queue_ is valid only
        // while its stamp equals this one.
        absl::flat_hash_map< PolygonEdge, index_t > stamps_;
        ForbiddenTriangles forbidden_;
        /// Triangles made by the unlocking swaps of every iteration: a swap
        /// whose collapse stays refused is not undone by the next
        /// iteration's unlocking, which would then redo it.
        ForbiddenTriangles unlock_forbidden_;
        // What each edge carries, under the present vertex indexes with the smaller one first.
        // Each collapse, each swap and the final cleaning must update it, or is_constrained_edge()
        // and end_locks() would judge edges by out-of-date data.
        absl::flat_hash_map< std::array< index_t, 2 >,
                             quarn::detail::BackgroundEdgeComponents >
          edge_info_;
        bool retry_{ false };
        /// Collapses and swaps made.
        index_t nb_edits_{ 0 };
    };

    NearbyPieceTriangles::NearbyPieceTriangles(
      std::vector< std::array< Point< 3 >, 3 > > triangles )
      : triangles_( std::move( triangles ) )
    {
        // Box t belongs to triangle t, so an index handed back by the tree is also an index in
        // triangles_.
        std::vector< BoundingBox< 3 > > boxes( triangles_.size() );
        for ( std::size_t t = 0; t < triangles_.size(); t++ )
        {
            for ( const auto& point : triangles_[t] )
            {
                boxes[t].add_point( point );
            }
        }
        tree_ = AABBTree< 3 >{ boxes };
    }

    // The tree first narrows the search to triangles whose boxes meet. Each of those is then
    // judged in turn: the same facet is passed over, a vertex too near counts as met, a wide angle
    // is passed over, and a near-parallel triangle counts as met if the two intersect.
    bool NearbyPieceTriangles::meets( const std::array< Point< 3 >, 3 >& triangle ) const
    {
        BoundingBox< 3 > box;
        for ( const auto& point : triangle )
        {
            box.add_point( point );
        }
        // Without this margin, a triangle within the tolerance but whose box does not touch this
        // one would not be found.
        box.extends( SIMPLIFIER_EPSILON );
        // A point outside it lies farther than twice the tolerance from the
        // triangle: its distance is not computed.
        auto reach = box;
        reach.extends( SIMPLIFIER_EPSILON );
        const auto normal = simplifier_triangle_normal( triangle );
        const Triangle< 3 > geometry{ triangle[0], triangle[1], triangle[2] };
        const auto is_corner = [&triangle]( const Point< 3 >& point ) {
            return std::find( triangle.begin(), triangle.end(), point ) != triangle.end();
        };
        bool met{ false };
        tree_.compute_bbox_element_bbox_intersections( box, [&]( index_t t ) {
            const auto& other = triangles_[t];
            // The same facet in another piece: the group joins them.
            if ( std::all_of( other.begin(), other.end(), is_corner ) )
            {
                return false;
            }
            // A vertex of the other within 1e-6 of the triangle would be
            // snapped into it afterwards, whatever their angle: a long thin
            // triangle passing that near a vertex splits into slivers there.
            met = std::any_of( other.begin(), other.end(), [&]( const Point< 3 >& point ) {
                return !is_corner( point ) && reach.contains( point ) &&
                       point_triangle_distance( point, geometry ) <= SIMPLIFIER_EPSILON;
            } );
            // `met` is shared by all the calls of this lambda, so the search has to stop here: a
            // further call would overwrite the answer.
            if ( met )
            {
                return true;
            }
            // Pieces crossing at a wider angle meet along the chain of
            // their crossing, which both simplify alike.
            const auto other_normal = simplifier_triangle_normal( other );
            // The length of the cross product is the product of both lengths and the sine of the
            // angle, so the normals need not be unit vectors. At 0.1 degree the sine is about
            // 0.0017 and the pair is passed over; at 0.05 degree it is about 0.0009 and the pair
            // is tested. Triangles facing opposite ways count as near-parallel too.
            if ( normal.cross( other_normal ).length() >
                 NEAR_PARALLEL_SINE * normal.length() * other_normal.length() )
            {
                return false;
            }
            met = quarn::detail::triangles_intersect( triangle, other );
            return met;
        } );
        return met;
    }

    // Only the addresses of the locks and of the nearby triangles are kept, so both must live
    // until apply() has returned.
    SurfacePolygonSimplifier::SurfacePolygonSimplifier(
      const BackgroundSolid& solid,
      ExtractedSurfacePiece& piece,
      const SharedFacetLocks& locks,
      const NearbyPieceTriangles* nearby )
      : impl_( std::make_unique< Impl >( solid, piece, &locks, nearby ) )
    {
    }

    // For a piece simplified on its own: the locks are then worked out from this piece alone, and
    // no other piece is looked at.
    SurfacePolygonSimplifier::SurfacePolygonSimplifier(
      const BackgroundSolid& solid, ExtractedSurfacePiece& piece )
      : impl_( std::make_unique< Impl >( solid, piece, nullptr, nullptr ) )
    {
    }

    // Defined here because the unique pointer needs the complete type of Impl to delete it.
    SurfacePolygonSimplifier::~SurfacePolygonSimplifier() = default;

    void SurfacePolygonSimplifier::apply()
    {
        impl_->apply();
    }

    bool SurfacePolygonSimplifier::is_constrained_edge(
      const PolygonEdge& edge ) const
    {
        return impl_->is_constrained_edge( edge );
    }

    std::array< bool, 2 > SurfacePolygonSimplifier::end_locks(
      const PolygonEdge& edge ) const
    {
        return impl_->end_locks( edge );
    }

    // Adds to the locks already there, so it can be called for one piece after another. With a
    // null `components`, every facet carrying two or more polygons is locked; otherwise only those
    // carrying exactly the given polygons, which must be sorted.
    void lock_shared_facets( const ExtractedSurfacePiece& piece,
                             SharedFacetLocks& locks,
                             const std::vector< MeshPolygon >* components )
    {
        const auto& mesh = *piece.mesh;
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            const auto& carried = piece.component_facets->value( t );
            if ( carried.size() < 2 ||
                 ( components != nullptr &&
                   simplifier_sorted_polygons( carried ) != *components ) )
            {
                continue;
            }
            locks.facets.insert( piece.polygon_origin->value( t ) );
            // Vertices are locked by their index in the solid, not in the piece, so the lock holds
            // in every piece that uses the same vertex.
            for ( const auto vertex : mesh.polygon_vertices( t ) )
            {
                locks.vertices.insert( piece.vertex_origin->value( vertex ) );
            }
        }
    }

    SharedFacetLocks shared_facet_locks(
      const absl::flat_hash_map<
        uuid,
        absl::flat_hash_map< index_t, ExtractedSurfacePiece > >& surfaces )
    {
        // The pieces holding facets of each set of input polygons.
        absl::flat_hash_map< std::vector< MeshPolygon >,
                             std::vector< const ExtractedSurfacePiece* > >
          holders;
        for ( const auto& [id, pieces] : surfaces )
        {
            for ( const auto& [polygon, piece] : pieces )
            {
                absl::flat_hash_set< std::vector< MeshPolygon > > met;
                for ( index_t t = 0; t < piece.mesh->nb_polygons(); t++ )
                {
                    const auto& carried = piece.component_facets->value( t );
                    if ( carried.size() < 2 )
                    {
                        continue;
                    }
                    auto key = simplifier_sorted_polygons( carried );
                    // A piece often has many triangles with the same polygons: `met` lets it enter
                    // the list of its holders once only.
                    if ( met.insert( key ).second )
                    {
                        holders[std::move( key )].push_back( &piece );
                    }
                }
            }
        }
        // The locks are sets, and whether a list's pieces are all identical
        // does not hang on its order: the order of the tables does not
        // reach them.
        SharedFacetLocks locks;
        for ( const auto& [components, pieces] : holders )
        {
            // Identical pieces are edited alike, so their shared facets stay equal without locks.
            // A piece that is the only holder is compared with itself and passes if all its
            // triangles carry these polygons. If only one of its three triangles does, that
            // triangle is locked.
            if ( are_identical_shared_pieces( pieces, components ) )
            {
                continue;
            }
            for ( const auto* piece : pieces )
            {
                lock_shared_facets( *piece, locks, &components );
            }
        }
        return locks;
    }

    void improve_surface_pieces(
      const BackgroundSolid& solid,
      absl::flat_hash_map< uuid,
                           absl::flat_hash_map< index_t, ExtractedSurfacePiece > >&
        surfaces,
      absl::Span< const uuid > surface_order,
      bool against_nearby_pieces )
    {
        // The order of the tables hangs on identifier values and addresses:
        // the pieces go surface by surface in the given order, each
        // surface's by input polygon.
        std::vector< std::pair< MeshPolygon, ExtractedSurfacePiece* > > all;
        absl::flat_hash_set< uuid > ordered;
        for ( const auto& id : surface_order )
        {
            // A surface listed twice would have its pieces simplified twice, so it is refused
            // before any piece is edited.
            if ( !ordered.insert( id ).second )
            {
                throw KernovaException( "[improve_surface_pieces] The order of the "
                                        "surfaces lists surface ",
                  id.string(), " twice" );
            }
            const auto pieces = surfaces.find( id );
            // A surface of the order that has no entry in the table is simply passed over.
            if ( pieces == surfaces.end() )
            {
                continue;
            }
            for ( const auto polygon : sorted_piece_polygons( pieces->second ) )
            {
                // Pointers into the tables are kept, so nothing may be added to the tables or
                // removed from them until the end of this function. The simplifiers change the
                // pieces in place only.
                all.emplace_back( MeshPolygon{ id, polygon }, &pieces->second.at( polygon ) );
            }
        }
        std::size_t nb_pieces{ 0 };
        for ( const auto& entry : surfaces )
        {
            nb_pieces += entry.second.size();
        }
        // The other half of the check on the order: with surfaces of 5 and 3 pieces, an order
        // missing the second one gathers 5 of 8. Without it, those pieces would silently stay as
        // they were.
        if ( all.size() != nb_pieces )
        {
            throw KernovaException( "[improve_surface_pieces] The order of the surfaces "
                                    "misses a surface with pieces" );
        }
        // Computed once, before the first edit: pieces that are identical now would compare as
        // different while one is simplified and its twin is not.
        const auto locks = shared_facet_locks( surfaces );
        if ( !against_nearby_pieces )
        {
            for ( auto& entry : all )
            {
                SurfacePolygonSimplifier{ solid, *entry.second, locks }.apply();
            }
            return;
        }
        std::vector< BoundingBox< 3 > > boxes( all.size() );
        for ( std::size_t p = 0; p < all.size(); p++ )
        {
            const auto& mesh = *all[p].second->mesh;
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                boxes[p].add_point( mesh.point( v ) );
            }
        }
        // The tree can serve for the whole loop although the pieces change: collapses keep the
        // position of one end and swaps move nothing, so each piece stays within the box it had at
        // the start.
        const AABBTree< 3 > tree{ boxes };
        // The order is worked out once, from the pieces as they are before the first edit.
        for ( const auto p : simplifier_piece_order( all ) )
        {
            auto& piece = *all[p].second;
            // Gathered at the turn of each piece, so that it is compared with the pieces before it
            // in their simplified form and with the later ones as extracted.
            const auto nearby = simplifier_nearby_triangles( all, tree, p );
            SurfacePolygonSimplifier{ solid, piece, locks, &nearby }.apply();
        }
    }
} // namespace quarn::internal
