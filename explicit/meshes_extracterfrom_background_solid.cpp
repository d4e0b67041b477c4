/*
 * Copies the parts of a background solid that carry input mesh elements into separate point sets,
 * curves and surface pieces. The constructor prepares the records by input uuid; each extraction
 * then walks the solid's vertices, edges or facets and adds a copy to the record of each matching
 * component. Attributes on the extracted meshes keep the background index and the full component
 * list of each copied element. Surface pieces are then oriented like their input and given edge
 * attributes, in the same call. Cleaning the curves is a separate step that works on what the
 * curve extraction has filled in, so it has to come after it.
 */
#include <algorithm>
#include <background/solid/background_solid.h>
#include <common/modifier/edged_curve_modifier.h>
#include <deque>
#include <explicit/meshes_extracterfrom_background_solid.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>

namespace
{
    template< typename T >
    std::shared_ptr< quarn::VariableAttribute< T > > extraction_attribute(
      quarn::AttributeManager& manager, std::string_view name, T default_value )
    {
        return manager
          .find_or_create_attribute< quarn::VariableAttribute, T >(
            name, std::move( default_value ) );
    }

    // Works on any record with a `mesh` and the two attribute members, so it has to run once the
    // mesh exists. A vertex without a value reads NO_ID as its origin and an empty component list.
    template< typename Record >
    void create_vertex_attributes( Record& record )
    {
        auto& manager = record.mesh->vertex_attribute_manager();
        record.vertex_origin = extraction_attribute< quarn::index_t >(
          manager, "extracted_vertex_origin", quarn::NO_ID );
        record.component_vertices =
          extraction_attribute< std::vector< quarn::MeshVertex > >(
            manager, "extracted_component_vertices", {} );
    }

    /// The extracted vertex of a background vertex, created on first use.
    template< typename Record >
    quarn::index_t find_or_create_vertex(
      const quarn::internal::BackgroundSolid& solid,
      Record& record,
      quarn::index_t background_vertex )
    {
        // One lookup serves both cases: an inserted entry holds NO_ID only until the point is
        // created just below, and an existing entry is returned as it is. This is what lets
        // neighbouring edges or triangles share a vertex.
        const auto [entry, inserted] =
          record.vertices.try_emplace( background_vertex, quarn::NO_ID );
        if ( inserted )
        {
            entry->second =
              record.builder->create_point( solid.point( background_vertex ) );
            record.vertex_origin->set_value( entry->second, background_vertex );
            record.component_vertices->set_value(
              entry->second, solid.component_vertices( background_vertex ) );
        }
        return entry->second;
    }

    // Tests whether `contained` is a subset of `container`, ignoring order and repeats. An empty
    // `contained` gives true. The argument order matters: { 1, 2 } includes { 2 }, but not the
    // other way round.
    template< typename T >
    bool includes_all( const std::vector< T >& container,
                       const std::vector< T >& contained )
    {
        return std::all_of( contained.begin(), contained.end(),
                            [&container]( const T& value ) {
                                return std::find( container.begin(),
                                                  container.end(), value ) !=
                                       container.end();
                            } );
    }
} // namespace

namespace quarn::internal
{
    ExtractedPointSet::ExtractedPointSet()
      : mesh( PointSet< 3 >::create() ),
        builder( PointSetBuilder< 3 >::create( *mesh ) )
    {
        create_vertex_attributes( *this );
    }

    ExtractedCurve::ExtractedCurve()
      : mesh( EdgedCurve< 3 >::create() ),
        builder( EdgedCurveBuilder< 3 >::create( *mesh ) )
    {
        create_vertex_attributes( *this );
        auto& manager = mesh->edge_attribute_manager();
        edge_origin = extraction_attribute< index_t >(
          manager, "extracted_edge_origin", NO_ID );
        component_edges = extraction_attribute< std::vector< MeshEdge > >(
          manager, "extracted_component_edges", {} );
    }

    // A hash map has no dependable iteration order, so callers that need a repeatable order of
    // pieces go through this sorted list of their keys.
    std::vector< index_t > sorted_piece_polygons(
      const absl::flat_hash_map< index_t, ExtractedSurfacePiece >& pieces )
    {
        std::vector< index_t > polygons;
        polygons.reserve( pieces.size() );
        for ( const auto& entry : pieces )
        {
            polygons.push_back( entry.first );
        }
        std::sort( polygons.begin(), polygons.end() );
        return polygons;
    }

    // A piece gathers the triangles that come from one input polygon. Its edge attributes are not
    // set up here, because they need the mesh edges, which are enabled only after the triangles
    // are in place.
    ExtractedSurfacePiece::ExtractedSurfacePiece( index_t input_polygon )
      : polygon( input_polygon ),
        mesh( TriangulatedSurface< 3 >::create() ),
        builder( TriangulatedSurfaceBuilder< 3 >::create( *mesh ) )
    {
        create_vertex_attributes( *this );
        auto& manager = mesh->polygon_attribute_manager();
        polygon_origin = extraction_attribute< index_t >(
          manager, "extracted_polygon_origin", NO_ID );
        component_facets = extraction_attribute< std::vector< MeshPolygon > >(
          manager, "extracted_component_facets", {} );
    }

    // The edge attributes belong to the edges object, so enabling the edges has to come first.
    // post_process_piece calls this once the triangles have their final orientation.
    void ExtractedSurfacePiece::create_edge_attributes()
    {
        mesh->enable_edges();
        auto& manager = mesh->edges().edge_attribute_manager();
        edge_components = extraction_attribute< std::vector< MeshEdge > >(
          manager, "extracted_edge_components", {} );
        edge_incident_components =
          extraction_attribute< std::vector< std::vector< MeshPolygon > > >(
            manager, "extracted_edge_incident_components", {} );
    }

    // Each input gets a record here, so a mesh with no element in the solid still ends up with an
    // empty one. The input surfaces are kept by address and must outlive the extraction, which
    // reads their normals. If a surface uuid comes twice, the first surface is used.
    MeshesExtracterfromBackgroundSolid::MeshesExtracterfromBackgroundSolid(
      const BackgroundSolid& solid, const Meshes& inputs )
      : solid_( solid )
    {
        for ( const auto& point_set : inputs.point_sets )
        {
            point_sets_.try_emplace( point_set.get().id() );
        }
        for ( const auto& curve : inputs.curves )
        {
            curves_.try_emplace( curve.get().id() );
        }
        for ( const auto& surface : inputs.surfaces )
        {
            if ( surfaces_.try_emplace( surface.get().id() ).second )
            {
                input_surfaces_.emplace( surface.get().id(), &surface.get() );
            }
        }
    }

    // Points are created directly, without the table of shared vertices, so each matching
    // component adds its own point and a second call would add them all again.
    void MeshesExtracterfromBackgroundSolid::extract_point_sets()
    {
        for ( index_t v = 0; v < solid_.nb_vertices(); v++ )
        {
            const auto& components = solid_.component_vertices( v );
            for ( const auto& component : components )
            {
                // A vertex can carry components of meshes that are not among the input point sets;
                // those are skipped.
                const auto found = point_sets_.find( component.component_id );
                if ( found == point_sets_.end() )
                {
                    continue;
                }
                auto& record = found->second;
                const auto vertex =
                  record.builder->create_point( solid_.point( v ) );
                record.vertex_origin->set_value( vertex, v );
                // The full list is stored, not just the matching component, so the point also
                // tells which other components meet there.
                record.component_vertices->set_value( vertex, components );
            }
        }
    }

    void MeshesExtracterfromBackgroundSolid::extract_curves()
    {
        const auto& edges = solid_.edges();
        for ( index_t e = 0; e < edges.nb_edges(); e++ )
        {
            const auto& components = solid_.component_edges( e );
            for ( const auto& component : components )
            {
                const auto found = curves_.find( component.mesh_id );
                if ( found == curves_.end() )
                {
                    continue;
                }
                auto& record = found->second;
                const auto& ends = edges.edge_vertices( e );
                // Ends are shared through the record's table: background edges 3-5 and 5-8 of one
                // curve give three extracted vertices, not four. Two components of the same curve
                // on one background edge give two extracted edges between the same vertices.
                const auto start = find_or_create_vertex( solid_, record, ends[0] );
                const auto end = find_or_create_vertex( solid_, record, ends[1] );
                const auto edge = record.builder->create_edge( start, end );
                record.edge_origin->set_value( edge, e );
                record.component_edges->set_value( edge, components );
            }
        }
    }

    // Works in two passes. The first fills the pieces and collects the edge-facet entries; the
    // second, which needs the pieces complete and the entries sorted, finishes each piece.
    void MeshesExtracterfromBackgroundSolid::extract_surfaces()
    {
        const auto& facets = solid_.facets();
        // Each edge of a facet in use carrying input polygons, with that
        // facet: sorted, the facets carrying polygons around each edge.
        std::vector< EdgeFacet > edge_facets;
        for ( index_t f = 0; f < facets.nb_facets(); f++ )
        {
            const auto& components = solid_.component_facets( f );
            if ( !components.empty() && !facets.is_facet_isolated( f ) )
            {
                const auto& vertices = facets.facet_vertices( f );
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    const auto first = vertices[v];
                    const auto second = vertices[( v + 1 ) % 3];
                    // The smaller vertex goes first, so the facets around an edge share one key
                    // whatever their orientation. Facet 4 with vertices 7, 2, 5 adds the keys 2-7,
                    // 2-5 and 5-7, each paired with 4.
                    edge_facets.push_back(
                      { { std::min( first, second ), std::max( first, second ) }, f } );
                }
            }
            for ( const auto& component : components )
            {
                // Unlike the point set and curve extractions, this one does not skip unknown
                // meshes: the component must belong to an input surface, or at() fails.
                auto& pieces = surfaces_.at( component.mesh_id );
                // The element index is passed twice, as the key of the piece and as the argument
                // of its constructor. A facet carrying polygon 2 of one surface and polygon 6 of
                // another adds a triangle to piece 2 of the first and to piece 6 of the second.
                auto& piece =
                  pieces.try_emplace( component.element_id, component.element_id )
                    .first->second;
                const auto& vertices = facets.facet_vertices( f );
                std::array< index_t, 3 > corners;
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    corners[v] = find_or_create_vertex( solid_, piece, vertices[v] );
                }
                const auto triangle = piece.builder->create_triangle( corners );
                piece.polygon_origin->set_value( triangle, f );
                piece.component_facets->set_value( triangle, components );
            }
        }
        // Each piece is processed from its own triangles and the solid alone
        // (built above in facet order): the order of the tables does not
        // reach the pieces.
        std::sort( edge_facets.begin(), edge_facets.end() );
        for ( auto& [id, pieces] : surfaces_ )
        {
            const auto& input = *input_surfaces_.at( id );
            for ( auto& entry : pieces )
            {
                post_process_piece( input, entry.second, edge_facets );
            }
        }
    }

    // Orients the piece like its input polygon, then records for each of its edges what the solid
    // carries on and around it. The shared entries must already be sorted, since they are searched
    // by bisection.
    void MeshesExtracterfromBackgroundSolid::post_process_piece(
      const TriangulatedSurface< 3 >& input,
      ExtractedSurfacePiece& piece,
      absl::Span< const EdgeFacet > edge_facets ) const
    {
        auto& mesh = *piece.mesh;
        auto& builder = *piece.builder;
        // The orientation repair compares neighbouring triangles, so the adjacencies have to be
        // computed before it. Once the triangles agree with each other, a single one is enough to
        // decide whether the whole piece must be reversed.
        builder.compute_polygon_adjacencies();
        builder.repair_polygon_orientations();
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            const auto normal = mesh.triangle( t ).normal();
            // A degenerate triangle has no normal to compare, so the next one is tried. If none
            // has a normal, the piece keeps the orientation it has.
            if ( !normal )
            {
                continue;
            }
            const auto& components = solid_.component_facets(
              piece.polygon_origin->value( t ) );
            // The facet may carry polygons of several surfaces, so the one to compare with is
            // looked up by the uuid of this input.
            const auto origin = std::find_if(
              components.begin(), components.end(),
              [&input]( const MeshPolygon& component ) {
                  return component.mesh_id == input.id();
              } );
            if ( origin == components.end() )
            {
                throw KernovaException(
                  "[MeshesExtracterfromBackgroundSolid::original_triangle_"
                  "normal] Wrong mapping between output and input polygons "
                  "(origins)" );
            }
            // value() requires the input triangle to have a normal; a degenerate one throws here.
            const auto input_normal =
              input.triangle( origin->element_id ).normal().value();
            // A negative dot product means that the two normals point to opposite sides.
            if ( normal->dot( input_normal ) < 0 )
            {
                // Without adjacencies, the vertex changes walk no fan that
                // the reversal has half changed.
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    for ( local_index_t e = 0; e < 3; e++ )
                    {
                        builder.unset_polygon_adjacent( { p, e } );
                    }
                }
                for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    // Both vertices are read before either is written. Exchanging the last two
                    // reverses the triangle: 4, 7, 9 becomes 4, 9, 7, with the opposite normal.
                    const auto second = mesh.polygon_vertex( { p, 1 } );
                    const auto third = mesh.polygon_vertex( { p, 2 } );
                    builder.set_polygon_vertex( { p, 1 }, third );
                    builder.set_polygon_vertex( { p, 2 }, second );
                }
                // All adjacencies were unset above, so they have to be rebuilt for the reversed
                // triangles.
                builder.compute_polygon_adjacencies();
            }
            // The first triangle with a normal settles the question for the piece, so the loop
            // ends here whether or not it was reversed.
            break;
        }
        piece.create_edge_attributes();
        const auto& edges = mesh.edges();
        for ( index_t e = 0; e < edges.nb_edges(); e++ )
        {
            const auto& ends = edges.edge_vertices( e );
            // Piece vertices are numbered on their own, so the ends are translated to background
            // vertices before the solid is searched. Each triangle copies a background facet,
            // which is why the edge is expected to exist there and value() is used.
            const std::array< index_t, 2 > origins{
                piece.vertex_origin->value( ends[0] ),
                piece.vertex_origin->value( ends[1] )
            };
            // The facets around the edge that carry input polygons, in
            // facet order, as background_edge_components lists them.
            const auto edge = solid_.edges().edge_from_vertices( origins ).value();
            // The facet 0 only completes the type, as the comparison below looks at the vertices
            // alone.
            const EdgeFacet key{ { std::min( origins[0], origins[1] ),
                                   std::max( origins[0], origins[1] ) },
                                 0 };
            // Sorting by edge first and facet second puts the entries of one edge side by side.
            // With 2-5/4, 2-5/9 and 2-7/4, the key 2-5 selects facets 4 and 9, in that order.
            const auto range = std::equal_range(
              edge_facets.begin(), edge_facets.end(), key,
              []( const EdgeFacet& a, const EdgeFacet& b ) { return a.first < b.first; } );
            std::vector< std::vector< MeshPolygon > > incident;
            incident.reserve( static_cast< std::size_t >( range.second - range.first ) );
            for ( auto entry = range.first; entry != range.second; ++entry )
            {
                incident.push_back( solid_.component_facets( entry->second ) );
            }
            piece.edge_components->set_value( e, solid_.component_edges( edge ) );
            piece.edge_incident_components->set_value( e, std::move( incident ) );
        }
    }

    // `kept` holds background vertex indices, not vertices of the extracted curves, so one set
    // serves all the curves.
    void MeshesExtracterfromBackgroundSolid::clean_curves(
      const absl::flat_hash_set< index_t >& kept )
    {
        for ( auto& entry : curves_ )
        {
            clean_curve( entry.second, kept );
        }
    }

    // Shortens the curve by collapsing edges that have an end which can go without losing
    // information. The vertex that stays keeps its position, its background origin and its
    // components, and the record's table is renumbered at the end to match the cleaned mesh.
    void MeshesExtracterfromBackgroundSolid::clean_curve(
      ExtractedCurve& record, const absl::flat_hash_set< index_t >& kept ) const
    {
        const auto& curve = *record.mesh;
        const auto origin = [&record]( index_t vertex ) {
            return record.vertex_origin->value( vertex );
        };
        // Whether the end opposite `vertex` carries something `vertex` lacks.
        const auto is_locked = [&]( index_t vertex, index_t other ) {
            const auto other_origin = origin( other );
            const auto vertex_origin = origin( vertex );
            // True means that `other` must not be merged into `vertex`. That holds when it carries
            // component vertices, is in `kept`, ends the curve with a single edge, or touches a
            // component edge or facet that `vertex` does not touch.
            return !solid_.component_vertices( other_origin ).empty() ||
                   kept.contains( other_origin ) ||
                   curve.edges_around_vertex( other ).size() == 1 ||
                   !includes_all( solid_.incident_component_edges( vertex_origin ),
                                  solid_.incident_component_edges( other_origin ) ) ||
                   !includes_all(
                     solid_.incident_component_facets( vertex_origin ),
                     solid_.incident_component_facets( other_origin ) );
        };
        const auto flags = [&]( index_t edge ) {
            const auto& ends = curve.edge_vertices( edge );
            // The first flag forbids keeping end 0 alone, the second forbids keeping end 1 alone.
            // If end 0 carries a component vertex and end 1 is a plain point between the same
            // components, the flags are { false, true }.
            return std::array< bool, 2 >{ is_locked( ends[0], ends[1] ),
                                          is_locked( ends[1], ends[0] ) };
        };
        EdgedCurveModifier< 3 > modifier{ curve, *record.builder };
        std::deque< index_t > queue;
        for ( index_t e = 0; e < curve.nb_edges(); e++ )
        {
            const auto locks = flags( e );
            // With both flags set neither end may go, so the edge is left as it is.
            if ( modifier.is_edge_active( e ) && !( locks[0] && locks[1] ) )
            {
                queue.push_back( e );
            }
        }
        while ( !queue.empty() )
        {
            const auto edge = queue.front();
            queue.pop_front();
            if ( !modifier.is_edge_active( edge ) )
            {
                continue;
            }
            // The flags are computed again because a collapse since the edge was queued may have
            // changed its ends or the number of edges around them.
            const auto locks = flags( edge );
            if ( locks[0] && locks[1] )
            {
                continue;
            }
            const auto& ends = curve.edge_vertices( edge );
            // Inside the loop this name is a curve vertex and hides the set of the same name,
            // which is_locked still reads. Since both flags are not set together here, a set first
            // flag means end 1 can stay; otherwise end 0 stays, also when both could go.
            const auto kept = locks[0] ? ends[1] : ends[0];
            const auto kept_origin = origin( kept );
            // Origin, components and point are copied before the collapse, because the result is a
            // new vertex that has to receive them.
            auto kept_components = record.component_vertices->value( kept );
            const auto point = curve.point( kept );
            const auto collapse = modifier.collapse_edge( edge, point );
            const auto vertex = collapse.vertices.new_element;
            record.vertex_origin->set_value( vertex, kept_origin );
            record.component_vertices->set_value(
              vertex, std::move( kept_components ) );
            // The surviving background vertex now leads to the new vertex. The entry of the end
            // that went still names its old vertex and is dropped by the final renumbering.
            record.vertices.at( kept_origin ) = vertex;
        }
        // The edges are cleaned before the vertices, because a vertex is deleted only once no edge
        // uses it.
        modifier.clean_edges();
        const auto old2new = record.builder->delete_isolated_vertices();
        modifier.clean_vertices_modifier();
        // The predicate renumbers and filters in one go. With old2new = { 0, NO_ID, 1 }, an entry
        // at vertex 2 moves to 1 and an entry at vertex 1 is erased.
        absl::erase_if( record.vertices, [&old2new]( auto& entry ) {
            entry.second = old2new[entry.second];
            return entry.second == NO_ID;
        } );
    }
} // namespace quarn::internal
