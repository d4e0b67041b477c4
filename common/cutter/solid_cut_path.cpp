/*
 * Cuts a tetrahedral solid along a path given as a row of records, each on a vertex, an edge or a
 * facet, so that the path becomes a chain of solid edges. Facets are split first, then edges;
 * existing vertices are then filled in, successive vertices are joined by their edges, and
 * coincident vertices are collapsed. A table of touched edges and a record of vertices, facets and
 * tetrahedra are filled along the way and turned into the result at the end. Refused splits do not
 * stop the work: they are gathered and raised together once it is finished.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <common/cutter/detail/path_loops.h>
#include <common/cutter/mapping_chains.h>
#include <common/cutter/solid_cut_path.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <common/modifier/vertices_modifier.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/tetrahedral_solid.h>

namespace
{
    using quarn::CutPathException;
    using quarn::GeometricSolidPath;
    using quarn::index_t;
    using quarn::Mapping;
    using quarn::MultiMapping;
    using quarn::NO_ID;
    using quarn::Point;
    using quarn::PolyhedronFacet;
    using quarn::PolyhedronFacetEdge;
    using quarn::SolidCutPathInfo;
    using quarn::TetrahedralSolidModifier;

    /// Vertices at most this squared distance apart coincide.
    constexpr double PATH_COINCIDENT_SQUARED_DISTANCE = 1e-12;

    /// An edge the cut touched: the edges it comes from, whether it is on
    /// the cut chain, and whether its first vertex is the earlier chain
    /// vertex.
    struct PathCutEdgeEntry
    {
        // The order of the two values matters: merge_edge lets the smaller state win, so being on
        // the chain prevails over being off it.
        static constexpr std::uint32_t ON_CHAIN = 0;
        static constexpr std::uint32_t OFF_CHAIN = 1;

        // Holds NO_ID when the edge has no origin among the edges, as for one made inside a facet.
        // It grows when a collapse merges several edges into one.
        absl::InlinedVector< index_t, 2 > old_edges;
        // An edge starts off the chain and is promoted by chain_edges. The aligned flag has a
        // meaning only for edges on the chain.
        std::uint32_t state{ OFF_CHAIN };
        bool aligned{ false };
    };

    // A linear search is enough for such short lists, and it keeps the origins in the order in
    // which they were added.
    template< typename Container >
    void append_unique_edge( Container& container, index_t edge )
    {
        if ( std::find( container.begin(), container.end(), edge ) ==
             container.end() )
        {
            container.push_back( edge );
        }
    }

    /// Whether `old` and `edge` (each sorted) run in opposite directions
    /// once the vertex they do not share is matched up.
    bool run_opposite( const std::array< index_t, 2 >& old,
                       const std::array< index_t, 2 >& edge )
    {
        // Example: the old edge (3, 7) whose vertex 7 is replaced by 1 becomes (1, 3). The kept
        // vertex 3 moves from first to second place, so the direction flips and the result is
        // true. If 7 is replaced by 5, the edge is (3, 5), 3 stays first and the result is false.
        return old[0] != edge[0] && old[1] != edge[1] &&
               ( old[0] == edge[1] || old[1] == edge[0] );
    }

    // Serves for a single cut: cut() moves its results out of the members. It keeps references and
    // a span, so the solid, the modifier and the records have to outlive it.
    class CutAlongPath3D
    {
    public:
        CutAlongPath3D( const quarn::TetrahedralSolid< 3 >& solid,
                        TetrahedralSolidModifier& modifier,
                        absl::Span< const GeometricSolidPath > cuts )
          : solid_( solid )
          , modifier_( modifier )
          , cuts_( cuts )
        {
        }

        SolidCutPathInfo cut()
        {
            // Runs before anything is enabled or split, so a refusal from this check leaves the
            // solid as it was.
            check_input();
            solid_.enable_edges();
            solid_.enable_facets();
            auto& info = refusals_.info;
            // A path of one record has no edge, so nothing is split and its vertex is mapped to
            // itself.
            if ( cuts_.size() == 1 )
            {
                const auto vertex = cuts_.front().vertex;
                info.vertices.push_back( { vertex, { vertex } } );
                // The name refers to a member, so a plain return would copy the record; the move
                // hands it over.
                return std::move( info );
            }
            // Two records are taken as the ends of an existing edge, and value() throws if the
            // solid has no such edge. The edge goes straight into the table, but finish() still
            // runs, since its ends may coincide.
            if ( cuts_.size() == 2 )
            {
                const auto a = cuts_.front().vertex;
                const auto b = cuts_.back().vertex;
                const auto edge =
                  edges().edge_from_vertices( { a, b } ).value();
                info.vertices.push_back( { a, { a } } );
                info.vertices.push_back( { b, { b } } );
                // An edge stores its vertices in rising order, so the path from a to b follows it
                // exactly when a is the smaller one: 4 to 9 is aligned, 9 to 4 is not.
                edge_table_[edge] = { { edge },
                                      PathCutEdgeEntry::ON_CHAIN,
                                      a < b };
                finish();
                return std::move( info );
            }
            // Each record gets its slot up front, so slot i belongs to record i although the
            // splits come in another order. A refused split leaves NO_ID there, which chain_edges
            // treats as a gap.
            info.vertices.assign( cuts_.size(), { NO_ID, { NO_ID } } );
            // Facets have to come before edges. Splitting a facet leaves its three edges whole,
            // whereas splitting an edge also divides the facets around it, and active_facet could
            // then no longer find such a facet by its vertices.
            split_facets();
            split_edges();
            perform_vertex_path_splits();
            chain_edges();
            finish();
            // Checked after finish(), so the exception carries the same cleaned record a success
            // would return. The splits that did succeed stay in the solid.
            if ( !refusals_.invalid_edge_splits.empty() ||
                 !refusals_.invalid_facet_splits.empty() ||
                 !refusals_.missing_edges.empty() )
            {
                CutPathException error;
                error.invalid_facet_splits =
                  std::move( refusals_.invalid_facet_splits );
                error.invalid_edge_splits =
                  std::move( refusals_.invalid_edge_splits );
                error.missing_edges = std::move( refusals_.missing_edges );
                error.info = std::move( refusals_.info );
                throw error;
            }
            return std::move( info );
        }

    private:
        const quarn::SolidEdges< 3 >& edges() const { return solid_.edges(); }

        SolidCutPathInfo& info() { return refusals_.info; }

        void check_input() const
        {
            // The addresses are compared, not the contents: the element indices read from the
            // solid are handed to the modifier, which must mean the same elements by them.
            if ( &solid_ != &modifier_.solid() )
            {
                throw quarn::KernovaException(
                  "[cut_along_path] The solid must be the modifier's solid" );
            }
            // Later steps read the first and last records without a check, so an empty path has to
            // be turned away here.
            if ( cuts_.empty() )
            {
                throw quarn::KernovaException(
                  "[cut_along_path] The cut records should not be empty" );
            }
            // The element range is checked before the kind, so the indices of a record are known
            // to exist when the splits use them.
            for ( const auto& cut : cuts_ )
            {
                quarn::detail::check_solid_path_element_range(
                  solid_, cut, "[cut_along_path]" );
                if ( !cut.is_vertex() && !cut.is_edge() && !cut.is_facet() )
                {
                    throw quarn::KernovaException(
                      "[cut_along_path] A cut record at position ",
                      cut.position,
                      " is no vertex, facet edge or facet" );
                }
            }
        }

        /// The facet, or the same facet of an active tetrahedron when an
        /// earlier split replaced its tetrahedron.
        PolyhedronFacet active_facet( const PolyhedronFacet& facet ) const
        {
            // The usual case: no earlier split has touched this tetrahedron, and the facet can be
            // used as it stands.
            if ( modifier_.is_tetrahedron_active( facet.polyhedron_id ) )
            {
                return facet;
            }
            // An inactive tetrahedron keeps its vertices, so they can still be read to look the
            // facet up again. The call to value() relies on the facet not having been divided
            // meanwhile.
            return solid_
              .polyhedron_facet_from_vertices(
                solid_.polyhedron_facet_vertices( facet ) )
              .value();
        }

        /// The cut point, or on a border facet its closest point of the
        /// facet: a split off the border's plane would move the border.
        Point< 3 > facet_split_point( const PolyhedronFacet& facet,
                                      const Point< 3 >& point ) const
        {
            // Inside the solid the cut point may be off the facet, as the tetrahedra on both sides
            // take up the difference. On the border there is nothing on the other side.
            if ( !solid_.is_polyhedron_facet_on_border( facet ) )
            {
                return point;
            }
            return quarn::detail::point_triangle_closest(
                     point, solid_.triangle( facet ) )
              .point;
        }

        /// The cut point, or on a border edge its closest point of the
        /// edge.
        Point< 3 > edge_split_point( const PolyhedronFacetEdge& edge,
                                     const Point< 3 >& point ) const
        {
            const auto ends = solid_.polyhedron_facet_edge_vertices( edge );
            // Same rule as for facets, one dimension lower: an inner edge may bend to the cut
            // point, while a border edge must keep its line so that the border keeps its shape.
            if ( !solid_.is_edge_on_border( ends ) )
            {
                return point;
            }
            return quarn::detail::point_segment_closest(
                     point, quarn::Segment< 3 >{ solid_.point( ends[0] ),
                                                 solid_.point( ends[1] ) } )
              .point;
        }

        void split_facets()
        {
            // Goes from the last record to the first with an unsigned index. The test reads i
            // before lowering it, so three records are visited as 2, 1, 0 and the loop ends
            // without running on below zero.
            for ( auto i = static_cast< index_t >( cuts_.size() ); i-- > 0; )
            {
                const auto& cut = cuts_[i];
                if ( !cut.is_facet() )
                {
                    continue;
                }
                // Looked up anew for each record, because a split made earlier in this loop may
                // have replaced the tetrahedron the record names.
                const auto facet = active_facet( cut.facet );
                const auto point = facet_split_point( facet, cut.point );
                if ( !quarn::is_split_facet_valid( solid_, facet, point ) )
                {
                    // Keeps the position along with the original cut point, not the one moved to
                    // the border. The slot in the vertex list stays NO_ID.
                    refusals_.invalid_facet_splits.push_back(
                      { i, cut.point, facet } );
                    continue;
                }
                const auto split = modifier_.split_facet( facet, point );
                // The origin is NO_ID, since this vertex did not exist before the cut.
                info().vertices[i] = { split.new_vertex, { NO_ID } };
                record_split( split );
            }
        }

        // Works like split_facets on the records inside an edge, after all facet splits are made.
        void split_edges()
        {
            for ( auto i = static_cast< index_t >( cuts_.size() ); i-- > 0; )
            {
                const auto& cut = cuts_[i];
                // When neighbouring records lie on the same edge, only the first of them splits
                // it. If records 4 and 5 share an edge, 5 is passed over and 4 makes the split; a
                // second split would look for an edge that is no longer whole.
                if ( !cut.is_edge() ||
                     ( i > 0 && cut.are_same_paths( solid_, cuts_[i - 1] ) ) )
                {
                    continue;
                }
                PolyhedronFacetEdge edge{ cut.facet, cut.get_edge_index() };
                // A facet split or an earlier edge split may have replaced the tetrahedron. The
                // edge itself is still whole, so it can be found again by its two end vertices in
                // another tetrahedron.
                if ( !modifier_.is_tetrahedron_active(
                       cut.facet.polyhedron_id ) )
                {
                    edge = solid_
                             .polyhedron_facet_edge_from_vertices(
                               solid_.polyhedron_facet_edge_vertices( edge ) )
                             .value();
                }
                const auto point = edge_split_point( edge, cut.point );
                if ( !quarn::is_split_edge_valid( solid_, edge, point ) )
                {
                    refusals_.invalid_edge_splits.push_back(
                      { i, cut.point, edge } );
                    continue;
                }
                auto split = modifier_.split_edge( edge, point );
                // Read before the split is moved into the general split record on the next lines.
                info().vertices[i] = { split.new_vertex, { NO_ID } };
                record_split( TetrahedralSolidModifier::SolidSplitInfo{
                  std::move( split ) } );
            }
        }

        // Adds one split to the result. A mapping whose new element is NO_ID describes an element
        // that went away without a successor, so there is nothing to report for it.
        void record_split(
          const TetrahedralSolidModifier::SolidSplitInfo& split )
        {
            auto& record = info();
            for ( const auto& mapping : split.tetrahedra )
            {
                if ( mapping.new_element != NO_ID )
                {
                    record.tetrahedra.push_back( mapping );
                }
            }
            for ( const auto& mapping : split.facets )
            {
                if ( mapping.new_element != NO_ID )
                {
                    record.facets.push_back(
                      { mapping.new_element, { mapping.old_element } } );
                }
            }
            for ( const auto& mapping : split.edges )
            {
                if ( mapping.new_element != NO_ID )
                {
                    // An edge enters the table off the chain, with the edge it was cut from as its
                    // origin. An existing entry is kept; chain_edges later promotes those that lie
                    // on the path.
                    edge_table_.try_emplace(
                      mapping.new_element,
                      PathCutEdgeEntry{ { mapping.old_element },
                                        PathCutEdgeEntry::OFF_CHAIN,
                                        false } );
                }
            }
        }

        // Splits nothing: it checks that the path starts and ends on vertices, then fills the
        // slots of the records that lie on existing vertices. It has to run before chain_edges,
        // which would otherwise take these slots for gaps.
        void perform_vertex_path_splits()
        {
            if ( !cuts_.front().is_vertex() )
            {
                throw quarn::KernovaException(
                  "[CutAlongPath3D::perform_vertex_path_splits] First path "
                  "split should be a vertex (should be begin)" );
            }
            if ( !cuts_.back().is_vertex() )
            {
                throw quarn::KernovaException(
                  "[CutAlongPath3D::perform_vertex_path_splits] Last path "
                  "split should be a vertex (should be end)" );
            }
            for ( std::size_t i = 0; i < cuts_.size(); ++i )
            {
                if ( cuts_[i].is_vertex() )
                {
                    const auto vertex = cuts_[i].vertex;
                    // A vertex that was there before is its own origin, which tells it from a
                    // split vertex, whose origin is NO_ID.
                    info().vertices[i] = { vertex, { vertex } };
                }
            }
        }

        // Joins each pair of successive path vertices by the solid edge between them and marks it
        // as part of the chain. It needs all slots filled by the three steps before it.
        void chain_edges()
        {
            const auto& vertices = info().vertices;
            for ( std::size_t i = 1; i < vertices.size(); ++i )
            {
                const auto p = vertices[i - 1].new_element;
                const auto q = vertices[i].new_element;
                // A refused split leaves a gap on both of its sides; the refusal is already
                // recorded, so no missing edge is reported as well.
                if ( p == NO_ID || q == NO_ID )
                {
                    continue;
                }
                const auto edge = edges().edge_from_vertices( { p, q } );
                if ( !edge )
                {
                    // Both vertices exist but no edge joins them. The pair is noted and the rest
                    // of the chain is still built.
                    refusals_.missing_edges.push_back( { p, q } );
                    continue;
                }
                // An edge between two existing vertices was there before the cut and is its own
                // origin. With a split vertex at either end, an edge that is not in the table yet
                // has no origin, hence NO_ID.
                const auto both_vertices =
                  cuts_[i - 1].is_vertex() && cuts_[i].is_vertex();
                auto [entry, inserted] = edge_table_.try_emplace(
                  edge.value(),
                  PathCutEdgeEntry{ { both_vertices ? edge.value() : NO_ID },
                                    PathCutEdgeEntry::ON_CHAIN,
                                    false } );
                // Set outside the insertion because the edge may already be in the table as a
                // piece of a split edge. That entry keeps its origins and only gains the chain
                // state and the direction.
                entry->second.state = PathCutEdgeEntry::ON_CHAIN;
                entry->second.aligned =
                  edges().edge_vertices( edge.value() )[0] == p;
            }
        }

        bool is_edge_active( const std::array< index_t, 2 >& vertices ) const
        {
            // An edge without any tetrahedron around it counts as inactive too.
            const auto tetrahedron = solid_.polyhedron_around_edge( vertices );
            return tetrahedron &&
                   modifier_.is_tetrahedron_active( tetrahedron.value() );
        }

        bool are_coincident( const std::array< index_t, 2 >& vertices ) const
        {
            // Compares squared lengths to avoid a root: the limit 1e-12 corresponds to a distance
            // of 1e-6.
            return quarn::point_point_squared_distance(
                     solid_.point( vertices[0] ),
                     solid_.point( vertices[1] ) ) <=
                   PATH_COINCIDENT_SQUARED_DISTANCE;
        }

        /// Active table edges of coincident vertices sharing no vertex, by
        /// edge index.
        std::vector< index_t > select_collapses() const
        {
            std::vector< index_t > candidates;
            for ( const auto& [edge, entry] : edge_table_ )
            {
                if ( are_coincident( edges().edge_vertices( edge ) ) )
                {
                    candidates.push_back( edge );
                }
            }
            // The table is walked in hash order, which can differ between runs. Sorting makes the
            // choice below, and with it the resulting solid, repeatable.
            std::sort( candidates.begin(), candidates.end() );
            std::vector< index_t > selected;
            // Two selected edges never share a vertex, so one collapse does not take away an end
            // of another. With coincident edges 10 = (4, 5) and 12 = (5, 6), edge 10 is taken and
            // 12 is left to a later pass.
            absl::flat_hash_set< index_t > taken;
            for ( const auto edge : candidates )
            {
                const auto& vertices = edges().edge_vertices( edge );
                if ( taken.contains( vertices[0] ) ||
                     taken.contains( vertices[1] ) ||
                     !is_edge_active( vertices ) )
                {
                    continue;
                }
                taken.insert( vertices[0] );
                taken.insert( vertices[1] );
                selected.push_back( edge );
            }
            return selected;
        }

        /// Collapses in passes; returns {a collapse was made, one failed}.
        std::pair< bool, bool > collapse_coincident_edges()
        {
            bool collapsed{ false };
            // Each pass but the last collapses an edge, which removes a
            // vertex of the solid.
            const auto max_passes =
              static_cast< std::size_t >( solid_.nb_vertices() ) + 1;
            // The loop has no end condition of its own: it leaves when nothing is left to
            // collapse, when a collapse was refused, or by the exception that guards against
            // running forever.
            for ( std::size_t pass = 0;; ++pass )
            {
                if ( pass > max_passes )
                {
                    throw quarn::KernovaException(
                      "[CutAlongPath3D::collapse_coincident_edges] Too many "
                      "collapse passes" );
                }
                // Chosen anew in each pass, since a collapse changes the table and may make
                // further edges eligible.
                const auto selected = select_collapses();
                if ( selected.empty() )
                {
                    return { collapsed, false };
                }
                bool failed{ false };
                for ( const auto edge : selected )
                {
                    // An earlier collapse of the same pass may have merged this edge into another,
                    // erased its entry or made it inactive, so the selection is checked again
                    // before use.
                    if ( !edge_table_.contains( edge ) )
                    {
                        continue;
                    }
                    const auto vertices = edges().edge_vertices( edge );
                    if ( !is_edge_active( vertices ) )
                    {
                        continue;
                    }
                    // Tries to keep the first vertex in place, then the second. The point stays
                    // empty when neither position gives a valid solid.
                    std::optional< Point< 3 > > point;
                    if ( quarn::is_collapse_edge_valid( solid_, edge, 0 ) )
                    {
                        point = solid_.point( vertices[0] );
                    }
                    else if ( quarn::is_collapse_edge_valid( solid_, edge, 1 ) )
                    {
                        point = solid_.point( vertices[1] );
                    }
                    if ( !point )
                    {
                        // One refusal does not end the pass; the other selected edges are still
                        // collapsed.
                        failed = true;
                        continue;
                    }
                    collapse( edge, point.value() );
                    collapsed = true;
                }
                // Stops here because the refused edge is still coincident and could be selected
                // again in the next pass. The flag makes finish() list the edges that remain
                // degenerate.
                if ( failed )
                {
                    return { collapsed, true };
                }
            }
        }

        void collapse( index_t edge, const Point< 3 >& point )
        {
            const auto collapsed = modifier_.collapse_edge( edge, point );
            // Path vertices that have been merged now show the same new vertex in several slots;
            // remove_vertex_loops takes the repeats out afterwards.
            quarn::update_vertex_mappings( info().vertices,
                                           collapsed.vertex_mapping );
            quarn::add_to_multi_mappings( info().facets, collapsed.facets );
            for ( const auto& mapping : collapsed.edges )
            {
                merge_edge( mapping.new_element, mapping.old_element );
            }
            // Erasing waits until all merges are done, because an old edge may be read by more
            // than one mapping. An edge that maps to itself keeps its entry.
            for ( const auto& mapping : collapsed.edges )
            {
                if ( mapping.old_element != mapping.new_element )
                {
                    edge_table_.erase( mapping.old_element );
                }
            }
            // The collapsed edge has shrunk to a point and must not be reported.
            edge_table_.erase( edge );
        }

        /// The edge takes over the entry of `old`: a copy when it has none,
        /// else the old edges and, when `old` is on the chain and the edge
        /// is not, the chain flags. The aligned flag follows the direction
        /// of the edge it is taken for.
        void merge_edge( index_t edge, index_t old )
        {
            const auto found = edge_table_.find( old );
            if ( found == edge_table_.end() )
            {
                // An old edge the cut had not touched counts as its own origin and is off the
                // chain.
                auto [entry, inserted] = edge_table_.try_emplace(
                  edge,
                  PathCutEdgeEntry{
                    { old }, PathCutEdgeEntry::OFF_CHAIN, false } );
                if ( !inserted )
                {
                    entry->second.old_edges.push_back( old );
                }
                return;
            }
            // Copied on purpose: the insertion below may make the hash map move its entries, and a
            // reference into it would then dangle.
            const auto old_entry = found->second;
            const auto aligned = run_opposite( edges().edge_vertices( old ),
                                               edges().edge_vertices( edge ) )
                                   ? !old_entry.aligned
                                   : old_entry.aligned;
            auto [entry, inserted] = edge_table_.try_emplace( edge, old_entry );
            if ( inserted )
            {
                entry->second.aligned = aligned;
                return;
            }
            for ( const auto origin : old_entry.old_edges )
            {
                append_unique_edge( entry->second.old_edges, origin );
            }
            // True only when the old edge is on the chain and the existing entry is not. If both
            // are, the entry keeps its own direction. Merging an edge with itself changes nothing.
            if ( old_entry.state < entry->second.state )
            {
                entry->second.state = old_entry.state;
                entry->second.aligned = aligned;
            }
        }

        // After collapses the path may visit a vertex twice. The vertices flagged for removal are
        // dropped, the edges of the loops leave the chain, and the refused splits are renumbered
        // to match the shorter list.
        void remove_vertex_loops()
        {
            auto& vertices = info().vertices;
            const auto flags = quarn::detail::flag_vertex_loops(
              vertices,
              [this]( index_t a, index_t b ) { take_off_chain( a, b ); } );
            // Maps old positions to new ones, with NO_ID for those removed: if the second of four
            // vertices is flagged, the result is 0, NO_ID, 1, 2. It is sized before the erasure,
            // while the old positions still hold.
            std::vector< index_t > renumbering( vertices.size(), NO_ID );
            index_t kept{ 0 };
            for ( std::size_t k = 0; k < vertices.size(); ++k )
            {
                if ( !flags[k] )
                {
                    renumbering[k] = kept++;
                }
            }
            quarn::detail::erase_flagged( vertices, flags );
            renumber_refused_splits( refusals_.invalid_facet_splits,
                                     renumbering );
            renumber_refused_splits( refusals_.invalid_edge_splits,
                                     renumbering );
        }

        template< typename Splits >
        static void renumber_refused_splits(
          Splits& splits,
          const std::vector< index_t >& renumbering )
        {
            // Splits whose position is gone are dropped first, while path_index still holds the
            // old position. The loop after it can then store the new one without meeting NO_ID.
            std::erase_if( splits,
                           [&renumbering]( const auto& split )
                           { return renumbering[split.path_index] == NO_ID; } );
            for ( auto& split : splits )
            {
                split.path_index = renumbering[split.path_index];
            }
        }

        void take_off_chain( index_t a, index_t b )
        {
            // A gap in the path has no edge to take off.
            if ( a == NO_ID || b == NO_ID )
            {
                return;
            }
            if ( const auto edge = edges().edge_from_vertices( { a, b } ) )
            {
                if ( const auto found = edge_table_.find( edge.value() );
                     found != edge_table_.end() )
                {
                    // The entry stays in the table, so the edge is still reported, but among the
                    // ordinary edges and not as part of the path.
                    found->second.state = PathCutEdgeEntry::OFF_CHAIN;
                }
            }
        }

        void finish()
        {
            const auto [collapsed, failed] = collapse_coincident_edges();
            auto& record = info();
            // Without a collapse no path vertex was merged, so the loop removal and the filtering
            // of inactive elements are left out.
            if ( collapsed )
            {
                remove_vertex_loops();
                // Chains of mappings are joined before the filter below. An element that was made
                // and then replaced is a link between its origin and its successor; dropping it
                // first would cut that link.
                quarn::compose_multi_mappings( record.facets );
                std::erase_if(
                  record.facets,
                  [this]( const MultiMapping< index_t >& mapping ) {
                      return !modifier_.is_facet_active( mapping.new_element );
                  } );
                quarn::resolve_mapping_chains( record.tetrahedra );
                std::erase_if( record.tetrahedra,
                               [this]( const Mapping< index_t >& mapping ) {
                                   return !modifier_.is_tetrahedron_active(
                                     mapping.new_element );
                               } );
            }
            // The table is final from here on. Each entry goes to one of two lists, depending on
            // whether its edge lies on the path.
            for ( const auto& [edge, entry] : edge_table_ )
            {
                if ( entry.state == PathCutEdgeEntry::ON_CHAIN )
                {
                    record.path_edges.push_back(
                      { edge, entry.old_edges, entry.aligned } );
                }
                else
                {
                    record.edges.push_back(
                      { edge,
                        { entry.old_edges.begin(), entry.old_edges.end() } } );
                }
            }
            // By edge: the table's order follows the hash seed, which
            // differs between processes.
            std::sort( record.path_edges.begin(), record.path_edges.end(),
                       []( const quarn::CutPathEdge& a, const quarn::CutPathEdge& b )
                       { return a.edge < b.edge; } );
            quarn::compose_multi_mappings( record.edges );
            if ( !failed )
            {
                return;
            }
            // Needed only after a refused collapse, since otherwise the passes went on until no
            // active coincident edge was left to select. Path edges are listed after the others.
            for ( const auto& mapping : record.edges )
            {
                add_if_degenerated( mapping.new_element );
            }
            for ( const auto& path_edge : record.path_edges )
            {
                add_if_degenerated( path_edge.edge );
            }
        }

        void add_if_degenerated( index_t edge )
        {
            if ( are_coincident( edges().edge_vertices( edge ) ) )
            {
                info().degenerated_edges.push_back( edge );
            }
        }

    private:
        const quarn::TetrahedralSolid< 3 >& solid_;
        TetrahedralSolidModifier& modifier_;
        absl::Span< const GeometricSolidPath > cuts_;
        // Keyed by edge index. The splits and chain_edges fill it, collapses merge and erase
        // entries, and finish() turns it into the two edge lists.
        absl::flat_hash_map< index_t, PathCutEdgeEntry > edge_table_;
        /// What CutPathException reports, gathered as the cut goes: the
        /// exception itself (its stack trace) is made only when raised.
        struct Refusals
        {
            // The positions kept in both lists of refused splits refer to the vertex list of the
            // record, so they have to be renumbered whenever that list is shortened.
            std::vector< CutPathException::InvalidFacetSplit > invalid_facet_splits;
            std::vector< CutPathException::InvalidEdgeSplit > invalid_edge_splits;
            std::vector< std::array< index_t, 2 > > missing_edges;
            // Also the result of a successful cut, not only part of the failure report.
            SolidCutPathInfo info;
        } refusals_;
    };
} // namespace

namespace quarn
{
    CutPathException::CutPathException()
      : KernovaException( "Invalid cut to do in cut_along_path" )
    {
    }

    SolidCutPathInfo cut_along_path(
      const TetrahedralSolid< 3 >& solid,
      TetrahedralSolidModifier& modifier,
      absl::Span< const GeometricSolidPath > cuts )
    {
        return CutAlongPath3D{ solid, modifier, cuts }.cut();
    }

    SolidCutPathInfo cut_along_path( const TetrahedralSolid< 3 >& solid,
                                     TetrahedralSolidModifier& modifier,
                                     index_t begin,
                                     index_t end )
    {
        // The path is searched on the solid as it is before the cut. If none is found, value()
        // throws and nothing has been split.
        const auto path = SolidPathFinder{ solid, begin, end }.find_path();
        // Kept in a local variable because the call below sees the records only through a span,
        // which does not own them.
        const auto cuts = determine_cuts( solid, path.value() );
        return cut_along_path( solid, modifier, cuts );
    }
} // namespace quarn
