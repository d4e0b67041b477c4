/*
 * Edits the tetrahedra of a background model while keeping component information and forbidden
 * elements in step with the mesh. The public methods forward to Impl. Its swaps and its splits at
 * a target vertex share one pattern: read vertices and points, let the model modifier edit, then
 * go through the returned records block by block. Where a vertex lay on the edited edge or facet,
 * the component information goes to the smaller elements through that vertex, and the replaced
 * element becomes forbidden. Results list new or modified tetrahedra by block.
 */
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_constraint_modifier.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_modifier.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/model/components/block.h>
#include <optional>

namespace
{
    using quarn::index_t;

    // Largest distance at which a vertex counts as lying on an edge or a facet. It is an absolute
    // length, compared inclusively and not scaled by the size of the elements: 5e-7 is flat and
    // 2e-6 is not, however long the edge.
    constexpr double BREP_FLAT_TOLERANCE{ 1e-6 };

    // Appends without looking for duplicates. Nothing is taken out of a list when a later step of
    // the same operation edits the mesh again, so an index may come twice or name a tetrahedron
    // that has since been replaced.
    template< typename Mappings >
    void brep_append_new_tetrahedra( std::vector< index_t >& tetrahedra,
                                const Mappings& mappings )
    {
        for ( const auto& mapping : mappings )
        {
            tetrahedra.push_back( mapping.new_element );
        }
    }

    /// A vertex found lying on the edited element, with the tetrahedron it
    /// was found in.
    struct BRepFlatVertex
    {
        // Index in the block's mesh, not a unique vertex.
        index_t vertex;
        index_t tetrahedron;
        // Position in the tetrahedron, 0 to 3. It is also the index of the facet opposite the
        // vertex, which swap_facet uses to leave that facet out.
        quarn::local_index_t local;
    };
} // namespace

namespace quarn
{
    namespace internal
    {
        // Owns the constraints but holds the builder by reference, so the builder must outlive it.
        // Operations take a block with handles local to that block; the modifier carries the edit
        // over to other blocks, which is why the records are walked by block id.
        class BackgroundBRepConstraintModifier::Impl
        {
        public:
            Impl( ModifiableObject< BackgroundBRep > brep,
                  BackgroundBRepBuilder& builder,
                  ConstraintsMap constraints )
              : brep_( brep )
              , builder_( builder )
              , constraints_( std::move( constraints ) )
            {
            }

            ModifiableObject< BackgroundBRep >& brep() { return brep_; }

            BackgroundBRepBuilder& builder() { return builder_; }

            ConstraintsMap& constraints() { return constraints_; }

            Constraints& constraints( const Block< 3 >& block )
            {
                // Creates an empty entry for a block met for the first time, so callers need not
                // register blocks.
                return constraints_[block.id()];
            }

            BlockTetrahedra collapse_edge( const Block< 3 >& block,
                                           const PolyhedronFacetEdge& edge,
                                           const OrientedEdgeVertices& vertices )
            {
                // Must come before the collapse, while the vertex about to disappear still has its
                // ties: they are how the forbidden elements on it are found in the blocks around.
                filter_around( unique_vertex( block, vertices.from ) );
                // A copy of the position, not a reference into the mesh being edited. The edge is
                // drawn onto the end named "to", which therefore does not move.
                const auto target = mesh( block ).point( vertices.to );
                const auto info = modifier().collapse_edge( block, edge, target );
                builder_.update_information( info );
                return modified_tetrahedra( info );
            }

            // Replaces the tetrahedra around the edge by others built on the apex. If a vertex of
            // the removed tetrahedra lay on the edge, the edge has been replaced in space by its
            // two halves through that vertex, and the component information has to follow.
            BlockTetrahedra swap_edge( const Block< 3 >& block,
                                       const PolyhedronFacetEdge& edge,
                                       index_t apex )
            {
                // Read before the swap, since the edge handle names a tetrahedron that the swap
                // removes. Unique vertices are used because the other blocks have their own vertex
                // indices.
                const auto ends = unique_ends( block, edge );
                const auto segment = segment_of( block, edge );
                const auto apex_unique = unique_vertex( block, apex );
                const auto info = modifier().swap_edge( block, edge, apex );
                BlockTetrahedra result;
                for ( const auto& [id, records] : info.blocks )
                {
                    auto& tetrahedra = result[id];
                    const auto& other = model().block( id );
                    auto& constraints = this->constraints( other );
                    std::unique_ptr< BackgroundSolidBuilder > builder;
                    for ( const auto& record : records )
                    {
                        tetrahedra.insert( tetrahedra.end(),
                                           record.new_tetrahedra.begin(),
                                           record.new_tetrahedra.end() );
                        // Without a vertex on the edge there are no two halves to receive the
                        // information, so the record only contributes its new tetrahedra.
                        const auto flat = vertex_on_segment(
                          other, record.removed_tetrahedra, ends, segment );
                        if ( !flat )
                        {
                            continue;
                        }
                        const auto& edge_vertices = record.edge_vertices;
                        // The edge is forbidden from now on, its component edges being handed to
                        // its two halves just below.
                        constraints.forbidden_edges.add( edge_vertices );
                        lazy_builder( builder, other );
                        hand_edge_over( other, *builder, edge_vertices,
                                        flat->vertex );
                        // The facets joining an end, the flat vertex and a vertex around the edge
                        // are sure to exist when the new tetrahedra are built on that flat vertex,
                        // that is when it is the apex. For another vertex the lookup in copy_facet
                        // could fail.
                        if ( unique_vertex( other, flat->vertex ) != apex_unique )
                        {
                            continue;
                        }
                        for ( const auto& facet : record.removed_facets )
                        {
                            // The facet belongs to a removed tetrahedron, whose vertices can still
                            // be read after the swap.
                            const auto x = vertex_off_edge(
                              mesh( other ).polyhedron_facet_vertices( facet ),
                              edge_vertices );
                            // This facet is the edge plus the flat vertex itself; halving it would
                            // ask for a facet naming the same vertex twice.
                            if ( x == flat->vertex )
                            {
                                continue;
                            }
                            // The facet is cut in two along the line from x to the flat vertex.
                            // With edge {4, 7}, flat vertex 9 and x = 12, the information of {4,
                            // 7, 12} goes to {4, 9, 12} and {7, 9, 12}.
                            for ( const auto end : edge_vertices )
                            {
                                copy_facet( other, *builder,
                                            { edge_vertices[0],
                                              edge_vertices[1], x },
                                            { end, flat->vertex, x } );
                            }
                        }
                    }
                }
                return result;
            }

            // Removes the facet shared by two tetrahedra. If the vertex opposite the facet lay on
            // it in one of them, that tetrahedron was flat and its three other facets cover the
            // same triangle, so they take over the component facets.
            BlockTetrahedra swap_facet( const Block< 3 >& block,
                                        const PolyhedronFacet& facet )
            {
                const auto& solid = mesh( block );
                const auto vertices = solid.polyhedron_facet_vertices( facet );
                // Unique vertices and copied points, taken before the swap: the first identify the
                // facet in the neighbouring block, the second are compared with its vertices after
                // the edit.
                std::array< index_t, 3 > uniques;
                std::array< Point< 3 >, 3 > points;
                for ( const local_index_t v : { 0, 1, 2 } )
                {
                    uniques[v] = unique_vertex( block, vertices[v] );
                    points[v] = solid.point( vertices[v] );
                }
                const auto records = modifier().swap_facet( block, facet );
                BlockTetrahedra result;
                for ( const auto& [id, block_records] : records )
                {
                    auto& tetrahedra = result[id];
                    const auto& other = model().block( id );
                    auto& constraints = this->constraints( other );
                    for ( const auto& record : block_records )
                    {
                        tetrahedra.insert( tetrahedra.end(),
                                           record.new_tetrahedra.begin(),
                                           record.new_tetrahedra.end() );
                        const auto flat = vertex_on_triangle(
                          other, record.removed_tetrahedra, uniques, points );
                        if ( !flat )
                        {
                            continue;
                        }
                        const std::array< index_t, 3 > swapped{
                            record.facet_vertices[0], record.facet_vertices[1],
                            record.facet_vertices[2]
                        };
                        constraints.forbidden_facets.add( record.facet_vertices );
                        const auto builder =
                          builder_.background_solid_builder( id );
                        for ( const local_index_t f : { 0, 1, 2, 3 } )
                        {
                            // The facet opposite the flat vertex is the swapped facet itself. With
                            // a flat vertex at local index 2, facets 0, 1 and 3 receive the
                            // information.
                            if ( f == flat->local )
                            {
                                continue;
                            }
                            const auto around =
                              mesh( other ).polyhedron_facet_vertices(
                                { flat->tetrahedron, f } );
                            copy_facet( other, *builder, swapped,
                                        { around[0], around[1], around[2] } );
                        }
                    }
                }
                return result;
            }

            // Splits the edge at the position of the target, then collapses the new vertex onto
            // the target, so that the edge ends up passing through the target. The target is a
            // vertex index of the given block.
            BlockTetrahedra split_collapse_edge( const Block< 3 >& block,
                                                 const PolyhedronFacetEdge& edge,
                                                 index_t target )
            {
                const auto ends = unique_ends( block, edge );
                const auto segment = segment_of( block, edge );
                // Copied because the split may change the mesh's storage; the same position serves
                // for the split and for the collapse, so the target does not move.
                const auto point = mesh( block ).point( target );
                const auto info = modifier().split_edge( block, edge, point );
                BlockTetrahedra result;
                for ( const auto& [id, records] : info.blocks )
                {
                    auto& tetrahedra = result[id];
                    const auto& other = model().block( id );
                    auto& constraints = this->constraints( other );
                    for ( const auto& record : records )
                    {
                        brep_append_new_tetrahedra(
                          tetrahedra, record.start_side.tetrahedra );
                        brep_append_new_tetrahedra(
                          tetrahedra, record.end_side.tetrahedra );
                        // The search needs the tetrahedra as they were before the split, so the
                        // old elements of both sides are collected. One that appears on both sides
                        // is merely looked at twice, as the search stops at its first hit.
                        std::vector< index_t > around;
                        for ( const auto* side :
                              { &record.start_side, &record.end_side } )
                        {
                            for ( const auto& mapping : side->tetrahedra )
                            {
                                around.push_back( mapping.old_element );
                            }
                        }
                        const auto flat =
                          vertex_on_segment( other, around, ends, segment );
                        if ( !flat )
                        {
                            continue;
                        }
                        const auto& split = record.edge_vertices;
                        constraints.forbidden_edges.add( split );
                        const auto builder =
                          builder_.background_solid_builder( id );
                        hand_edge_over( other, *builder, split, flat->vertex );
                        for ( const auto x : mesh( other ).polyhedron_vertices(
                                flat->tetrahedron ) )
                        {
                            // Of the tetrahedron's four vertices, the two ends and the flat one
                            // are skipped, which leaves one x. Its facet {end, end, x} is shared
                            // out between the two facets through the flat vertex.
                            if ( x == split[0] || x == split[1] ||
                                 x == flat->vertex )
                            {
                                continue;
                            }
                            for ( const auto end : split )
                            {
                                copy_facet( other, *builder,
                                            { split[0], split[1], x },
                                            { end, flat->vertex, x } );
                            }
                        }
                    }
                }
                // Done last, once the information is handed over in the blocks around: it edits
                // the mesh again, while the records describe it as the split left it. The records
                // of the given block suffice, the target being a vertex of that block.
                collapse_new_vertices( block, info.blocks.at( block.id() ),
                                       target, point, result );
                return result;
            }

            // The counterpart of split_collapse_edge for a facet: it is split in three at the
            // target's position and the new vertex is collapsed onto the target.
            BlockTetrahedra split_collapse_facet( const Block< 3 >& block,
                                                  const PolyhedronFacet& facet,
                                                  index_t target )
            {
                const auto& solid = mesh( block );
                const auto vertices = solid.polyhedron_facet_vertices( facet );
                // Taken before the split, as in swap_facet, to recognise the facet in both blocks
                // it may touch and to measure distances to it afterwards.
                std::array< index_t, 3 > uniques;
                std::array< Point< 3 >, 3 > points;
                for ( const local_index_t v : { 0, 1, 2 } )
                {
                    uniques[v] = unique_vertex( block, vertices[v] );
                    points[v] = solid.point( vertices[v] );
                }
                const auto point = solid.point( target );
                const auto info = modifier().split_facet( block, facet, point );
                BlockTetrahedra result;
                for ( const auto& [id, records] : info.blocks )
                {
                    auto& tetrahedra = result[id];
                    const auto& other = model().block( id );
                    auto& constraints = this->constraints( other );
                    for ( const auto& record : records )
                    {
                        brep_append_new_tetrahedra( tetrahedra, record.tetrahedra );
                        std::vector< index_t > around;
                        for ( const auto& mapping : record.tetrahedra )
                        {
                            around.push_back( mapping.old_element );
                        }
                        const auto flat =
                          vertex_on_triangle( other, around, uniques, points );
                        if ( !flat )
                        {
                            continue;
                        }
                        const auto& f = record.facet_vertices;
                        const std::array< index_t, 3 > split{ f[0], f[1], f[2] };
                        constraints.forbidden_facets.add( f );
                        const auto builder =
                          builder_.background_solid_builder( id );
                        for ( const local_index_t i : { 0, 1, 2 } )
                        {
                            // The three triangles joining a side of the facet to the flat vertex
                            // cover the facet. For i = 2 the modulo closes the loop, giving the
                            // side from split[2] back to split[0].
                            copy_facet( other, *builder, split,
                                        { split[i], split[( i + 1 ) % 3],
                                          flat->vertex } );
                        }
                    }
                }
                collapse_new_vertices( block, info.blocks.at( block.id() ),
                                       target, point, result );
                return result;
            }

            // Makes two edges meet at one point: both are split there, then the edges joining the
            // two new vertices are collapsed. The edges must differ, otherwise the second lookup
            // finds nothing and raises.
            BlockTetrahedra split_split_collapse(
              const Block< 3 >& block,
              const PolyhedronFacetEdge& first,
              const PolyhedronFacetEdge& second,
              const Point< 3 >& point )
            {
                BlockTetrahedra result;
                const auto first_info =
                  modifier().split_edge( block, first, point );
                append_split_tetrahedra( first_info, result );
                const auto& solid = mesh( block );
                // The first split may have replaced the tetrahedron the second handle names. Its
                // vertices can still be read, and looking the edge up by them gives a handle on a
                // current tetrahedron.
                const auto second_edge =
                  solid
                    .polyhedron_facet_edge_from_vertices(
                      solid.polyhedron_facet_edge_vertices( second ) )
                    .value();
                const auto second_info =
                  modifier().split_edge( block, second_edge, point );
                append_split_tetrahedra( second_info, result );
                // An edge may have several records in one block, each with its own new vertex, so
                // the pairs are tried in turn. Those not joined by an edge are skipped.
                for ( const auto& r1 : first_info.blocks.at( block.id() ) )
                {
                    for ( const auto& r2 : second_info.blocks.at( block.id() ) )
                    {
                        const auto edge =
                          mesh( block ).polyhedron_facet_edge_from_vertices(
                            { r1.new_vertex, r2.new_vertex } );
                        if ( !edge )
                        {
                            continue;
                        }
                        // Both ends already lie at this point, so the collapse merges them without
                        // moving the surrounding mesh.
                        append_modified(
                          modifier().collapse_edge( block, *edge, point ),
                          result );
                    }
                }
                return result;
            }

            // Removes the tetrahedron named by the edge handle, which takes the edge away and
            // leaves the opposite edge uv. The information on the removed edge and its facets is
            // kept when the tetrahedron is flat in one of two ways: u or v lies on the edge, or an
            // end of the edge lies on uv.
            BlockTetrahedra remove_double_adjacency(
              const Block< 3 >& block, const PolyhedronFacetEdge& edge )
            {
                // Read before the removal, which deactivates the edge's
                // tetrahedron.
                const auto& solid = mesh( block );
                const auto ends = solid.polyhedron_facet_edge_vertices( edge );
                const auto& facet = edge.polyhedron_facet;
                const auto tetrahedron = facet.polyhedron_id;
                // The vertex opposite the handle's facet; together with v below, it gives the two
                // vertices of the tetrahedron that are not on the edge.
                const auto u = solid.polyhedron_vertex(
                  { tetrahedron, facet.facet_id } );
                // Edge e of a facet joins its vertices e and e + 1 modulo 3, so the third one is e
                // + 2: for edge 2, joining vertices 2 and 0, this gives vertex 1.
                const auto v = solid.polyhedron_facet_vertex(
                  { facet, static_cast< local_index_t >(
                               ( edge.edge_id + 2 ) % 3 ) } );
                // Whether the removal would lose something: component edges on the edge itself, or
                // a component facet of this tetrahedron around it.
                const auto carried =
                  !solid.component_edges(
                          solid.edges().edge_from_vertices( ends ).value() )
                     .empty() ||
                  solid.edge_has_incident_component_facet( tetrahedron, ends );
                // Copies in the order end 0, end 1, u, v. The loops below index this array, so the
                // order matters.
                const std::array< Point< 3 >, 4 > points{
                    solid.point( ends[0] ), solid.point( ends[1] ),
                    solid.point( u ), solid.point( v )
                };
                modifier().remove_double_adjacency( block, edge );
                constraints( block ).forbidden_edges.add( ends );
                // The edge is forbidden in either case, but with nothing carried there is nothing
                // to hand over and no new tetrahedron to report.
                if ( !carried )
                {
                    return {};
                }
                const OwnerSegment< 3 > ab{ points[0], points[1] };
                const OwnerSegment< 3 > uv{ points[2], points[3] };
                const auto builder = builder_.background_solid_builder( block.id() );
                // Tries u and then v as the vertex w on the edge, z being the other one. The first
                // that lies on it settles the case.
                for ( const auto& [w, z, w_point] :
                      { std::tuple{ u, v, points[2] },
                        std::tuple{ v, u, points[3] } } )
                {
                    if ( point_segment_distance( w_point, Segment< 3 >{ ab } ) <=
                         BREP_FLAT_TOLERANCE )
                    {
                        hand_edge_over( block, *builder, ends, w );
                        // With w on the edge, the triangle of both ends and z is covered by the
                        // two facets joining w, z and one end. These are the facets {u, v, end}.
                        for ( const auto end : ends )
                        {
                            copy_facet( block, *builder,
                                        { ends[0], ends[1], z }, { u, v, end } );
                        }
                        return {};
                    }
                }
                // The other flat case: an end of the edge lies on uv, which has no vertex there
                // yet, so uv is split at that position to create one.
                for ( const local_index_t e : { 0, 1 } )
                {
                    if ( point_segment_distance( points[e], Segment< 3 >{ uv } ) >
                         BREP_FLAT_TOLERANCE )
                    {
                        continue;
                    }
                    // The end that is not on uv: for e = 0 it is ends[1].
                    const auto q = ends[1 - e];
                    // Looked up afresh, since the tetrahedron the original handle named is gone.
                    // Another tetrahedron of the block must still hold uv, or the lookup raises.
                    const auto opposite =
                      mesh( block )
                        .polyhedron_facet_edge_from_vertices( { u, v } )
                        .value();
                    const auto info =
                      modifier().split_edge( block, opposite, points[e] );
                    BlockTetrahedra result;
                    append_split_tetrahedra( info, result );
                    for ( const auto& record : info.blocks.at( block.id() ) )
                    {
                        const auto n = record.new_vertex;
                        // The new vertex sits at the same place as the end found on uv, so the
                        // edge from it to q is the removed edge in space, and {n, y, q} is the
                        // same triangle as the removed edge with y.
                        hand_edge_over( block, *builder, ends, n );
                        for ( const auto y : { u, v } )
                        {
                            copy_facet( block, *builder, { ends[0], ends[1], y },
                                        { n, y, q } );
                        }
                    }
                    return result;
                }
                return {};
            }

            // Removes a tetrahedron together with the vertex that hangs on the mesh by it. If that
            // vertex matters, the facet left bare is split at the vertex's former position, and
            // the new vertex takes over its place, its ties and its component information.
            BlockTetrahedra remove_triple_adjacency(
              const Block< 3 >& block, const PolyhedronVertex& vertex )
            {
                const auto& solid = mesh( block );
                const auto d = solid.polyhedron_vertex( vertex );
                const auto e = unique_vertex( block, d );
                // The facet opposite a vertex has that vertex's local index, so this is the facet
                // the removed tetrahedron leaves behind.
                const auto opposite = solid.polyhedron_facet_vertices(
                  { vertex.polyhedron_id, vertex.vertex_id } );
                const std::array< index_t, 3 > f{ opposite[0], opposite[1],
                                                  opposite[2] };
                const auto position = solid.point( d );
                modifier().remove_triple_adjacency( block, vertex );
                // The vertex can go for good when it carries no component vertex, edge or facet
                // and the constraints do not hold it. These lists are read after the removal,
                // which leaves the information on the vertex in place.
                if ( solid.component_vertices( d ).empty() &&
                     solid.incident_component_edges( d ).empty() &&
                     solid.incident_component_facets( d ).empty() &&
                     !constraints( block ).is_immuable(
                       d, brep_.modifier.solid_modifier( block ) ) )
                {
                    // No element is left on the vertex, so the forbidden ones that name it are
                    // dropped in the blocks holding it.
                    filter_around( e );
                    return {};
                }
                // Forbidden because the split below does away with this facet.
                constraints( block ).forbidden_facets.add(
                  { f[0], f[1], f[2] } );
                // The handle has to come from the tetrahedron on the other side, as the one first
                // given is removed. If no tetrahedron holds the facet any more, the lookup raises.
                const auto facet =
                  mesh( block ).polyhedron_facet_from_vertices( f ).value();
                const auto info = modifier().split_facet( block, facet, position );
                // The new unique vertex stands for the old one. The modifier is told so first,
                // then the builder adds the component vertices of the old vertex to the new one,
                // reading them through the ties of the old vertex.
                const MultiMapping< index_t > replacement{
                    info.new_unique_vertex, { e }
                };
                modifier().set_updated_vertex( replacement );
                builder_.update_vertex( replacement );
                BlockTetrahedra result;
                for ( const auto& [id, records] : info.blocks )
                {
                    auto& tetrahedra = result[id];
                    for ( const auto& record : records )
                    {
                        brep_append_new_tetrahedra( tetrahedra, record.tetrahedra );
                    }
                }
                const auto builder = builder_.background_solid_builder( block.id() );
                for ( const auto& record : info.blocks.at( block.id() ) )
                {
                    const auto n = record.new_vertex;
                    // Each edge and facet that met at d has its twin at n. With f = {3, 5, 8}, d =
                    // 11 and n = 20, the information of edge {3, 11} goes to {3, 20}, and that of
                    // facet {3, 5, 11} to {3, 5, 20}.
                    for ( const auto corner : f )
                    {
                        copy_edge( block, *builder, { corner, d }, { corner, n } );
                    }
                    for ( const local_index_t i : { 0, 1, 2 } )
                    {
                        const auto f0 = f[i];
                        const auto f1 = f[( i + 1 ) % 3];
                        copy_facet(
                          block, *builder, { f0, f1, d }, { f0, f1, n } );
                    }
                }
                return result;
            }

        private:
            BackgroundBRepModifier& modifier() { return brep_.modifier; }

            const BackgroundBRep& model() const { return brep_.object; }

            const BackgroundSolid& mesh( const Block< 3 >& block ) const
            {
                return model().background_solid( block );
            }

            index_t unique_vertex( const Block< 3 >& block, index_t vertex ) const
            {
                return model().unique_vertex( { block.component_id(), vertex } );
            }

            // The ends in the numbering shared by the blocks, so that they can be recognised in a
            // neighbouring block whose own indices differ.
            std::array< index_t, 2 > unique_ends(
              const Block< 3 >& block, const PolyhedronFacetEdge& edge ) const
            {
                const auto ends = mesh( block ).polyhedron_facet_edge_vertices( edge );
                return { unique_vertex( block, ends[0] ),
                         unique_vertex( block, ends[1] ) };
            }

            // Returned in the owning form because callers take it before an edit and measure
            // distances to it afterwards.
            OwnerSegment< 3 > segment_of( const Block< 3 >& block,
                                          const PolyhedronFacetEdge& edge ) const
            {
                const auto& solid = mesh( block );
                const auto ends = solid.polyhedron_facet_edge_vertices( edge );
                return { solid.point( ends[0] ), solid.point( ends[1] ) };
            }

            // Makes the builder at the first record that needs it and keeps it for the block's
            // later ones; a block without a flat vertex costs none.
            void lazy_builder( std::unique_ptr< BackgroundSolidBuilder >& builder,
                               const Block< 3 >& block )
            {
                if ( !builder )
                {
                    builder = builder_.background_solid_builder( block.id() );
                }
            }

            /// Drops, in every block holding the unique vertex, the forbidden
            /// elements on its block vertex.
            void filter_around( index_t unique )
            {
                for ( const auto& copy : model().component_mesh_vertices( unique ) )
                {
                    if ( !is_block_vertex( copy ) )
                    {
                        continue;
                    }
                    const auto& block = model().block( copy.component_id.id() );
                    auto& constraints = this->constraints( block );
                    const auto& vertices = brep_.modifier.solid_modifier( block );
                    // Forbidden elements are stored by block vertex, hence the tied index of this
                    // block and not the unique one. Edges and facets are filtered apart, as they
                    // are kept in separate sets.
                    constraints.forbidden_edges.filter( copy.vertex, vertices );
                    constraints.forbidden_facets.filter( copy.vertex, vertices );
                }
            }

            /// The first vertex of the tetrahedra, in order, lying on the
            /// segment and not one of its ends.
            std::optional< BRepFlatVertex > vertex_on_segment(
              const Block< 3 >& block,
              absl::Span< const index_t > tetrahedra,
              const std::array< index_t, 2 >& ends,
              const OwnerSegment< 3 >& segment ) const
            {
                const auto& solid = mesh( block );
                for ( const auto t : tetrahedra )
                {
                    for ( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        // The ends are excluded by unique vertex: they lie at distance 0 and would
                        // otherwise be found first, and in another block, or at a duplicated
                        // vertex, their local index differs.
                        const auto vertex = solid.polyhedron_vertex( { t, v } );
                        const auto unique = unique_vertex( block, vertex );
                        if ( unique == ends[0] || unique == ends[1] )
                        {
                            continue;
                        }
                        if ( point_segment_distance( solid.point( vertex ),
                                                     Segment< 3 >{ segment } ) <=
                             BREP_FLAT_TOLERANCE )
                        {
                            return BRepFlatVertex{ vertex, t, v };
                        }
                    }
                }
                return std::nullopt;
            }

            /// In each tetrahedron in turn, its first vertex off the facet's
            /// unique vertices, when it lies on the triangle.
            std::optional< BRepFlatVertex > vertex_on_triangle(
              const Block< 3 >& block,
              absl::Span< const index_t > tetrahedra,
              const std::array< index_t, 3 >& uniques,
              const std::array< Point< 3 >, 3 >& points ) const
            {
                const auto& solid = mesh( block );
                const Triangle< 3 > triangle{ points[0], points[1], points[2] };
                for ( const auto t : tetrahedra )
                {
                    for ( const local_index_t v : { 0, 1, 2, 3 } )
                    {
                        const auto vertex = solid.polyhedron_vertex( { t, v } );
                        const auto unique = unique_vertex( block, vertex );
                        if ( unique == uniques[0] || unique == uniques[1] ||
                             unique == uniques[2] )
                        {
                            continue;
                        }
                        if ( point_triangle_distance( solid.point( vertex ),
                                                      triangle ) <=
                             BREP_FLAT_TOLERANCE )
                        {
                            return BRepFlatVertex{ vertex, t, v };
                        }
                        // A tetrahedron on the facet has one vertex off it, so once that one is
                        // tested the rest can be skipped. For facet {4, 7, 9} and a tetrahedron on
                        // 7, 2, 9, 4, vertex 2 is the one tested.
                        break;
                    }
                }
                return std::nullopt;
            }

            static index_t vertex_off_edge( const PolyhedronFacetVertices& facet,
                                            const std::array< index_t, 2 >& edge )
            {
                for ( const auto vertex : facet )
                {
                    if ( vertex != edge[0] && vertex != edge[1] )
                    {
                        return vertex;
                    }
                }
                // Reached when the facet has no vertex besides the two of the edge, which a proper
                // triangle holding the edge does not give.
                return NO_ID;
            }

            // Adds the component edges of the old edge to the new one. Both must be known to the
            // solid's edges, or the lookup raises; callers use this after an edit, so the old edge
            // must still be found there although its tetrahedra are gone.
            void copy_edge( const Block< 3 >& block,
                            BackgroundSolidBuilder& builder,
                            const std::array< index_t, 2 >& old_edge,
                            const std::array< index_t, 2 >& new_edge ) const
            {
                const auto& edges = mesh( block ).edges();
                // The new edge comes first and the old one second; swapping them would send the
                // information the wrong way.
                builder.update_edge(
                  { edges.edge_from_vertices( new_edge ).value(),
                    edges.edge_from_vertices( old_edge ).value() } );
            }

            void copy_facet( const Block< 3 >& block,
                             BackgroundSolidBuilder& builder,
                             const std::array< index_t, 3 >& old_facet,
                             const std::array< index_t, 3 >& new_facet ) const
            {
                const auto& facets = mesh( block ).facets();
                // Same order as for edges: the receiving facet, then the one it is copied from.
                builder.update_facet(
                  { facets.facet_from_vertices( new_facet ).value(),
                    facets.facet_from_vertices( old_facet ).value() } );
            }

            /// The component edges of the edge go to both halves through w.
            void hand_edge_over( const Block< 3 >& block,
                                 BackgroundSolidBuilder& builder,
                                 const std::array< index_t, 2 >& edge,
                                 index_t w ) const
            {
                // Edge {4, 7} with w = 9 gives its component edges to {4, 9} and {7, 9}. Both
                // halves must exist in the mesh.
                for ( const auto end : edge )
                {
                    copy_edge( block, builder, edge, { end, w } );
                }
            }

            // For splits of an edge, where a cut tetrahedron leaves a part on either side: both
            // sides are appended, for the blocks around the edge.
            template< typename Info >
            static void append_split_tetrahedra( const Info& info,
                                                 BlockTetrahedra& result )
            {
                for ( const auto& [id, records] : info.blocks )
                {
                    auto& tetrahedra = result[id];
                    for ( const auto& record : records )
                    {
                        brep_append_new_tetrahedra(
                          tetrahedra, record.start_side.tetrahedra );
                        brep_append_new_tetrahedra(
                          tetrahedra, record.end_side.tetrahedra );
                    }
                }
            }

            // Appends to what the caller has gathered, so one result can span a split and the
            // collapses after it.
            static void append_modified(
              const BRepGeometricModifier::BRepCollapsePolygonEdgeInfo& info,
              BlockTetrahedra& result )
            {
                for ( const auto& [id, records] : info.blocks )
                {
                    auto& tetrahedra = result[id];
                    for ( const auto& record : records )
                    {
                        tetrahedra.insert( tetrahedra.end(),
                                           record.modified_tetrahedra.begin(),
                                           record.modified_tetrahedra.end() );
                    }
                }
            }

            static BlockTetrahedra modified_tetrahedra(
              const BRepGeometricModifier::BRepCollapsePolygonEdgeInfo& info )
            {
                BlockTetrahedra result;
                append_modified( info, result );
                return result;
            }

            /// Collapses each split's new vertex onto the target at the point.
            template< typename Records >
            void collapse_new_vertices( const Block< 3 >& block,
                                        const Records& records,
                                        index_t target,
                                        const Point< 3 >& point,
                                        BlockTetrahedra& result )
            {
                for ( const auto& record : records )
                {
                    // The edge is looked up again for each record, as the previous collapse may
                    // have changed the tetrahedra. With new vertices 30 and 31 and a target joined
                    // to 30 alone, 31 is skipped.
                    const auto edge =
                      mesh( block ).polyhedron_facet_edge_from_vertices(
                        { record.new_vertex, target } );
                    if ( !edge )
                    {
                        continue;
                    }
                    // The point is the target's own position, so the target stays where it is and
                    // the new vertex is drawn to it.
                    append_modified(
                      modifier().collapse_edge( block, *edge, point ), result );
                }
            }

        private:
            ModifiableObject< BackgroundBRep > brep_;
            BackgroundBRepBuilder& builder_;
            ConstraintsMap constraints_;
        };

        BackgroundBRepConstraintModifier::BackgroundBRepConstraintModifier(
          ModifiableObject< BackgroundBRep > brep,
          BackgroundBRepBuilder& builder,
          ConstraintsMap constraints )
          : impl_{ std::make_unique< Impl >(
              brep, builder, std::move( constraints ) ) }
        {
        }

        // Defaulted here, where Impl is a complete type, so that the pointer can destroy it.
        BackgroundBRepConstraintModifier::~BackgroundBRepConstraintModifier() =
          default;

        const ModifiableObject< BackgroundBRep >&
        BackgroundBRepConstraintModifier::brep() const
        {
            return impl_->brep();
        }

        ModifiableObject< BackgroundBRep >& BackgroundBRepConstraintModifier::brep()
        {
            return impl_->brep();
        }

        BackgroundBRepBuilder& BackgroundBRepConstraintModifier::builder()
        {
            return impl_->builder();
        }

        auto BackgroundBRepConstraintModifier::constraints() const
          -> const ConstraintsMap&
        {
            return impl_->constraints();
        }

        // Goes through the same lookup as the modifying overload, so asking about a block not met
        // before adds an empty entry to the map.
        auto BackgroundBRepConstraintModifier::constraints(
          const Block< 3 >& block ) const -> const Constraints&
        {
            return impl_->constraints( block );
        }

        auto BackgroundBRepConstraintModifier::constraints(
          const Block< 3 >& block ) -> Constraints&
        {
            return impl_->constraints( block );
        }

        auto BackgroundBRepConstraintModifier::collapse_edge(
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          const OrientedEdgeVertices& vertices ) -> BlockTetrahedra
        {
            return impl_->collapse_edge( block, edge, vertices );
        }

        // The apex is a vertex index of the given block; it is turned into a unique vertex before
        // the swap to be recognised in the other blocks.
        auto BackgroundBRepConstraintModifier::swap_edge(
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          index_t apex ) -> BlockTetrahedra
        {
            return impl_->swap_edge( block, edge, apex );
        }

        auto BackgroundBRepConstraintModifier::swap_facet(
          const Block< 3 >& block, const PolyhedronFacet& facet )
          -> BlockTetrahedra
        {
            return impl_->swap_facet( block, facet );
        }

        auto BackgroundBRepConstraintModifier::split_collapse_edge(
          const Block< 3 >& block,
          const PolyhedronFacetEdge& edge,
          index_t target ) -> BlockTetrahedra
        {
            return impl_->split_collapse_edge( block, edge, target );
        }

        auto BackgroundBRepConstraintModifier::split_collapse_facet(
          const Block< 3 >& block,
          const PolyhedronFacet& facet,
          index_t target ) -> BlockTetrahedra
        {
            return impl_->split_collapse_facet( block, facet, target );
        }

        // The second handle may be made before the call: it is brought up to date after the first
        // split.
        auto BackgroundBRepConstraintModifier::split_split_collapse(
          const Block< 3 >& block,
          const PolyhedronFacetEdge& first,
          const PolyhedronFacetEdge& second,
          const Point< 3 >& point ) -> BlockTetrahedra
        {
            return impl_->split_split_collapse( block, first, second, point );
        }

        // An empty result does not mean that nothing was done: the tetrahedron is removed in each
        // case, and the result is filled only when the opposite edge had to be split.
        auto BackgroundBRepConstraintModifier::remove_double_adjacency(
          const Block< 3 >& block, const PolyhedronFacetEdge& edge )
          -> BlockTetrahedra
        {
            return impl_->remove_double_adjacency( block, edge );
        }

        // The result is empty when the vertex was dropped for good; otherwise it holds the
        // tetrahedra made by splitting the remaining facet.
        auto BackgroundBRepConstraintModifier::remove_triple_adjacency(
          const Block< 3 >& block, const PolyhedronVertex& vertex )
          -> BlockTetrahedra
        {
            return impl_->remove_triple_adjacency( block, vertex );
        }
    } // namespace internal
} // namespace quarn
