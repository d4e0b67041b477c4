/*
 * Opens a solid along given facets: it cuts the adjacencies across them, then duplicates each
 * vertex whose surrounding polyhedra are no longer connected around it. The order matters, as
 * cut() must run before split_vertex() can see which corners have come apart, and the vertices
 * must all be split before map_copies() can combine their copies. Changes go through the builder
 * and are read back through the solid, so both must refer to the same mesh. The result maps the
 * split vertices, and the enabled edges and facets touching one, to their images; elements left
 * alone do not appear in it.
 */
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/helpers/detail/connected_groups.h>
#include <kernova/mesh/helpers/detail/split_along_solid_facets.h>
#include <numeric>

namespace quarn::detail
{
    class SplitAlongSolidFacets::Impl
    {
    public:
        Impl( const SolidMesh< 3 >& solid, SolidMeshBuilder< 3 >& builder )
          : solid_( solid )
          , builder_( builder )
        {
        }

        SolidMeshesElementsMapping split(
          absl::Span< const PolyhedronFacet > facets )
        {
            SolidMeshesElementsMapping mapping;
            // Counted before any change, so that map_copies() visits just the elements that
            // existed and takes an index at or above the count for a new one.
            const auto nb_edges =
              solid_.are_edges_enabled() ? solid_.edges().nb_edges() : 0;
            const auto nb_facets =
              solid_.are_facets_enabled() ? solid_.facets().nb_facets() : 0;
            const auto vertices = cut( facets );
            std::vector< bool > duplicated( solid_.nb_vertices(), false );
            // The corners of all vertices are collected before the first split. They name a
            // polyhedron and a local vertex, so they stay valid while corners are moved onto
            // copies.
            for ( const auto& [vertex, corners] : incident_corners( vertices ) )
            {
                duplicated[vertex] =
                  split_vertex( vertex, corners, mapping.vertices );
            }
            if ( solid_.are_edges_enabled() )
            {
                map_copies(
                  nb_edges,
                  duplicated,
                  mapping.vertices,
                  mapping.edges,
                  [this]( index_t edge ) -> const std::array< index_t, 2 >& {
                      return solid_.edges().edge_vertices( edge );
                  },
                  [this]( absl::Span< const index_t > vertices ) {
                      return solid_.edges().edge_from_vertices(
                        { vertices[0], vertices[1] } );
                  },
                  [this]( index_t edge )
                  { return solid_.edges().is_edge_isolated( edge ); },
                  solid_.edges().edge_attribute_manager() );
            }
            if ( solid_.are_facets_enabled() )
            {
                map_copies(
                  nb_facets,
                  duplicated,
                  mapping.vertices,
                  mapping.facets,
                  [this]( index_t facet ) -> const PolyhedronFacetVertices& {
                      return solid_.facets().facet_vertices( facet );
                  },
                  [this]( absl::Span< const index_t > vertices )
                  { return solid_.facets().facet_from_vertices( vertices ); },
                  [this]( index_t facet )
                  { return solid_.facets().is_facet_isolated( facet ); },
                  solid_.facets().facet_attribute_manager() );
            }
            return mapping;
        }

    private:
        /// Unsets the adjacencies across the facets; returns their vertices,
        /// sorted.
        std::vector< index_t > cut( absl::Span< const PolyhedronFacet > facets )
        {
            std::vector< index_t > vertices;
            for ( const auto& facet : facets )
            {
                // The opposite facet has to be read first: once this side is unset, the link to it
                // is gone.
                const auto adjacent = solid_.polyhedron_adjacent_facet( facet );
                builder_.unset_polyhedron_adjacent( facet );
                if ( adjacent )
                {
                    builder_.unset_polyhedron_adjacent( adjacent.value() );
                }
                for ( const auto vertex :
                      solid_.polyhedron_facet_vertices( facet ) )
                {
                    vertices.push_back( vertex );
                }
            }
            // Facets that share an edge give its vertices more than once, and each vertex must be
            // split a single time.
            std::sort( vertices.begin(), vertices.end() );
            vertices.erase( std::unique( vertices.begin(), vertices.end() ),
                            vertices.end() );
            return vertices;
        }

        /// Every corner of the given vertices, by increasing polyhedron.
        std::vector< std::pair< index_t, std::vector< PolyhedronVertex > > >
        incident_corners( const std::vector< index_t >& vertices ) const
        {
            std::vector< std::pair< index_t, std::vector< PolyhedronVertex > > >
              result;
            // Maps a vertex to its place in result, NO_ID for the others, so that one sweep over
            // the polyhedra serves all vertices.
            std::vector< index_t > positions( solid_.nb_vertices(), NO_ID );
            result.reserve( vertices.size() );
            for ( const auto vertex : vertices )
            {
                positions[vertex] = static_cast< index_t >( result.size() );
                result.emplace_back( vertex,
                                     std::vector< PolyhedronVertex >{} );
            }
            for ( index_t p = 0; p < solid_.nb_polyhedra(); p++ )
            {
                const auto nb_vertices = solid_.nb_polyhedron_vertices( p );
                for ( local_index_t v = 0; v < nb_vertices; v++ )
                {
                    const auto position =
                      positions[solid_.polyhedron_vertex( { p, v } )];
                    if ( position != NO_ID )
                    {
                        result[position].second.push_back( { p, v } );
                    }
                }
            }
            return result;
        }

        /// Groups the corners connected through facets containing the
        /// vertex; every group after the first gets a new vertex. Tells
        /// whether the vertex was duplicated.
        bool split_vertex( index_t vertex,
                           const std::vector< PolyhedronVertex >& corners,
                           GenericMapping< index_t >& vertex_mapping )
        {
            // Corners on either side of a cut facet are joined only if other facets around the
            // vertex still link them. Where the cut ends inside the solid they can, so one group
            // remains and the vertex is not duplicated.
            ConnectedGroups groups{ static_cast< index_t >( corners.size() ) };
            for ( index_t c = 0; c < corners.size(); c++ )
            {
                for ( const auto& facet :
                      solid_.polyhedron_vertex_facets( corners[c] ) )
                {
                    const auto adjacent = solid_.polyhedron_adjacent( facet );
                    if ( !adjacent )
                    {
                        continue;
                    }
                    // Looks for the corner of the neighbouring polyhedron at the same vertex,
                    // since groups are made of positions in corners, not of polyhedra.
                    const auto other = std::find_if(
                      corners.begin(),
                      corners.end(),
                      [&adjacent]( const auto& corner )
                      { return corner.polyhedron_id == adjacent.value(); } );
                    if ( other != corners.end() )
                    {
                        groups.join(
                          c,
                          static_cast< index_t >( other - corners.begin() ) );
                    }
                }
            }
            // Corners follow the polyhedron order: the group of the first
            // corner keeps the vertex, the others get copies in group order.
            std::vector< index_t > group_of_corner;
            const auto nb_groups = groups.number_groups( group_of_corner );
            // Example with vertex 9 and corners in polyhedra 2, 5 and 7, where 2 and 7 are joined:
            // the corners get groups 0, 1, 0, polyhedra 2 and 7 keep vertex 9, and 5 gets a copy.
            std::vector< index_t > group_vertices( nb_groups, vertex );
            std::vector< PolyhedronVertex > group_corners( nb_groups );
            // The vertex is its own first image, which lets map_copies() also try the original
            // among the copies. An unsplit vertex is left out of the mapping.
            if ( nb_groups > 1 )
            {
                vertex_mapping.map( vertex, vertex );
            }
            for ( index_t c = 0; c < corners.size(); c++ )
            {
                const auto group = group_of_corner[c];
                // A default corner has no polyhedron, which marks a group not met yet; its first
                // corner creates the copy and later corners reuse it.
                if ( group_corners[group].polyhedron_id == NO_ID )
                {
                    group_corners[group] = corners[c];
                    if ( group != 0 )
                    {
                        group_vertices[group] =
                          builder_.create_point( solid_.point( vertex ) );
                        solid_.vertex_attribute_manager()
                          .assign_attribute_value( vertex,
                                                   group_vertices[group] );
                        vertex_mapping.map( vertex, group_vertices[group] );
                    }
                }
                // Group 0 is skipped since its corners already refer to the original vertex.
                if ( group != 0 )
                {
                    builder_.set_polyhedron_vertex( corners[c],
                                                    group_vertices[group] );
                }
            }
            for ( index_t g = 0; g < nb_groups; g++ )
            {
                // Done for the original vertex too, because the corner recorded for it may belong
                // to a group that has just moved to a copy.
                builder_.associate_polyhedron_vertex_to_vertex(
                  group_corners[g], group_vertices[g] );
            }
            return nb_groups > 1;
        }

        /// Maps each old element on a duplicated vertex to the current
        /// elements on copies of its vertices that polyhedra use (itself when
        /// none).
        template< typename Vertices, typename Find, typename IsIsolated >
        void map_copies( index_t nb_elements,
                         const std::vector< bool >& duplicated_vertices,
                         const GenericMapping< index_t >& vertex_mapping,
                         GenericMapping< index_t >& mapping,
                         const Vertices& element_vertices,
                         const Find& find,
                         const IsIsolated& is_isolated,
                         AttributeManager& attributes )
        {
            for ( index_t e = 0; e < nb_elements; e++ )
            {
                const auto& vertices = element_vertices( e );
                const auto duplicated = std::any_of(
                  vertices.begin(),
                  vertices.end(),
                  [&]( index_t vertex ) {
                      // NO_ID must be ruled out before the vertex is used as an index.
                      return vertex != NO_ID && duplicated_vertices[vertex];
                  } );
                const auto removed =
                  std::find( vertices.begin(), vertices.end(), NO_ID ) !=
                  vertices.end();
                // Elements with a missing vertex, and those with no duplicated vertex, get no
                // entry in the mapping.
                if ( !duplicated || removed )
                {
                    continue;
                }
                bool mapped{ false };
                absl::InlinedVector< index_t, 4 > images( vertices.size() );
                // Tries every combination of images, one vertex per level of recursion; the lambda
                // receives itself as it cannot name itself. For an edge (a, b) where a has images
                // a and c, and b has b and d, it tests (a, b), (a, d), (c, b) and (c, d). All
                // levels share images, each writing its own position.
                const auto visit = [&]( auto&& self, std::size_t position )
                {
                    if ( position == vertices.size() )
                    {
                        const auto image = find( images );
                        // A combination may match no element, and an element found may be one that
                        // no polyhedron uses any more; neither counts as an image.
                        if ( image && !is_isolated( image.value() ) )
                        {
                            // An image below the count existed before and has its own attribute
                            // values; only a new one inherits those of e.
                            if ( image.value() >= nb_elements )
                            {
                                attributes.assign_attribute_value(
                                  e, image.value() );
                            }
                            mapping.map( e, image.value() );
                            mapped = true;
                        }
                        return;
                    }
                    const auto vertex = vertices[position];
                    if ( !duplicated_vertices[vertex] )
                    {
                        images[position] = vertex;
                        self( self, position + 1 );
                        return;
                    }
                    for ( const auto image : vertex_mapping.in2out( vertex ) )
                    {
                        images[position] = image;
                        self( self, position + 1 );
                    }
                };
                visit( visit, 0 );
                if ( !mapped )
                {
                    mapping.map( e, e );
                }
            }
        }

    private:
        // The solid and its builder must outlive this object; reads through solid_ are expected to
        // show the changes just made through builder_.
        const SolidMesh< 3 >& solid_;
        SolidMeshBuilder< 3 >& builder_;
    };

    SplitAlongSolidFacets::SplitAlongSolidFacets(
      const SolidMesh< 3 >& solid,
      SolidMeshBuilder< 3 >& builder )
      : impl_( std::make_unique< Impl >( solid, builder ) )
    {
    }

    SplitAlongSolidFacets::~SplitAlongSolidFacets() = default;

    SolidMeshesElementsMapping SplitAlongSolidFacets::split_solid_along_facets(
      absl::Span< const PolyhedronFacet > facets )
    {
        return impl_->split( facets );
    }
} // namespace quarn::detail
