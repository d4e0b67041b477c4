/*
 * Walks the facets or edges of a solid as a numbered sequence of occurrences, in which an element
 * shared by several polyhedra appears once for each, and groups the occurrences that have the same
 * vertex set. for_each produces the vertex lists in sequence, element turns a number back into a
 * polyhedron and a local index, and group hands the lists and a key per occurrence to
 * group_vertex_sets. All three depend on the same order, so a change to the walk must be matched
 * in the numbering.
 */
#pragma once

#include <array>
#include <cstdint>
#include <kernova/mesh/core/detail/vertex_set_groups.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>

namespace quarn::detail
{
    /// Facet or edge occurrences of a solid's polyhedra, numbered polyhedron
    /// by polyhedron (facets in local order, edges in
    /// polyhedron_edges_vertices order), with a fast path for tetrahedra.
    class SolidElementOccurrences
    {
    public:
        enum struct KIND
        {
            facets,
            edges
        };

        SolidElementOccurrences( const SolidMesh< 3 >& mesh, KIND kind )
          : mesh_( mesh )
          , kind_( kind )
          , tetrahedral_(
              dynamic_cast< const TetrahedralSolid< 3 >* >( &mesh ) != nullptr )
          , numbering_( numbering( mesh, kind, tetrahedral_ ) )
        {
        }

        /// {polyhedron, local facet or edge}.
        std::pair< index_t, local_index_t > element( index_t occurrence ) const
        {
            return numbering_.element( occurrence );
        }

        /// Calls visit( absl::Span< const index_t > ) per occurrence, in
        /// order.
        template< typename Visit >
        void for_each( const Visit& visit ) const
        {
            for ( index_t p = 0; p < mesh_.nb_polyhedra(); p++ )
            {
                if ( tetrahedral_ )
                {
                    // The four vertices are read once here and reused for all facets or edges of
                    // the tetrahedron.
                    const auto vertices = tetrahedron( p );
                    if ( kind_ == KIND::facets )
                    {
                        for ( const auto& locals : TETRAHEDRON_FACET_VERTICES )
                        {
                            // The span passed to visit points into this local array, so a visitor
                            // that needs the vertices later has to copy them.
                            const std::array< index_t, 3 > facet{
                                vertices[locals[0]],
                                vertices[locals[1]],
                                vertices[locals[2]]
                            };
                            visit( absl::MakeConstSpan( facet ) );
                        }
                        continue;
                    }
                    for ( const auto& locals : TETRAHEDRON_EDGE_VERTICES )
                    {
                        const std::array< index_t, 2 > edge{
                            vertices[locals[0]], vertices[locals[1]]
                        };
                        visit( absl::MakeConstSpan( edge ) );
                    }
                    continue;
                }
                if ( kind_ == KIND::facets )
                {
                    // The position in this list is the local index that element returns, so the
                    // list must be as long as the count given to the numbering.
                    for ( const auto& facet :
                          mesh_.polyhedron_facets_vertices( p ) )
                    {
                        visit( absl::MakeConstSpan( facet ) );
                    }
                    continue;
                }
                for ( const auto& edge : mesh_.polyhedron_edges_vertices( p ) )
                {
                    visit( absl::MakeConstSpan( edge ) );
                }
            }
        }

        /// Groups the occurrences by vertex set (see group_vertex_sets).
        template< typename OnStart, typename OnGroup >
        void group( const OnStart& on_start, const OnGroup& on_group ) const
        {
            const auto for_each_occurrence = [this]( const auto& visit )
            { for_each( visit ); };
            // Tetrahedra get an integer key, while other solids need a sorted vertex list because
            // their facets may have more than three vertices.
            if ( tetrahedral_ )
            {
                // The key packs the vertices after the smallest one.
                group_vertex_sets(
                  mesh_.nb_vertices(),
                  for_each_occurrence,
                  [this]( index_t occurrence )
                  { return packed_key( occurrence ); },
                  on_start,
                  on_group );
                return;
            }
            group_vertex_sets(
              mesh_.nb_vertices(),
              for_each_occurrence,
              [this]( index_t occurrence )
              {
                  auto vertices = general_vertices( occurrence );
                  // Polyhedra sharing a facet may list its vertices in different orders, and
                  // sorting gives them equal keys.
                  std::sort( vertices.begin(), vertices.end() );
                  return vertices;
              },
              on_start,
              on_group );
        }

    private:
        // Static because it runs in the constructor's initializer list, so it takes the
        // tetrahedral flag as an argument. With two tetrahedra, facet occurrences 0 to 3 belong to
        // the first and 4 to 7 to the second, so occurrence 5 is {1, 1}.
        static PolyhedronElementNumbering numbering( const SolidMesh< 3 >& mesh,
                                                     KIND kind,
                                                     bool tetrahedral )
        {
            return {
                mesh.nb_polyhedra(),
                [&]( index_t p ) -> index_t
                {
                    if ( tetrahedral )
                    {
                        return kind == KIND::facets ? 4 : 6;
                    }
                    // The edge count is the size of the same list that for_each walks, which keeps
                    // numbers and visits in step.
                    return kind == KIND::facets
                             ? mesh.nb_polyhedron_facets( p )
                             : static_cast< index_t >(
                                 mesh.polyhedron_edges_vertices( p ).size() );
                }
            };
        }

        std::array< index_t, 4 > tetrahedron( index_t p ) const
        {
            return { mesh_.polyhedron_vertex( { p, 0 } ),
                     mesh_.polyhedron_vertex( { p, 1 } ),
                     mesh_.polyhedron_vertex( { p, 2 } ),
                     mesh_.polyhedron_vertex( { p, 3 } ) };
        }

        // The smallest vertex is left out, so the key tells sets apart only among occurrences that
        // share it: facets {1, 5, 7} and {2, 5, 7} have the same key.
        std::uint64_t packed_key( index_t occurrence ) const
        {
            const auto [p, local] = element( occurrence );
            if ( kind_ == KIND::edges )
            {
                const auto& locals = TETRAHEDRON_EDGE_VERTICES[local];
                const auto first = mesh_.polyhedron_vertex( { p, locals[0] } );
                const auto second = mesh_.polyhedron_vertex( { p, locals[1] } );
                // Once the smaller end is known, the larger one identifies the edge.
                return std::max( first, second );
            }
            const auto& locals = TETRAHEDRON_FACET_VERTICES[local];
            std::array< index_t, 3 > facet{
                mesh_.polyhedron_vertex( { p, locals[0] } ),
                mesh_.polyhedron_vertex( { p, locals[1] } ),
                mesh_.polyhedron_vertex( { p, locals[2] } )
            };
            if ( facet[0] > facet[1] )
            {
                std::swap( facet[0], facet[1] );
            }
            if ( facet[1] > facet[2] )
            {
                std::swap( facet[1], facet[2] );
            }
            // The second swap can bring the smallest vertex to the middle, so the first pair is
            // compared again: {7, 5, 2} becomes {5, 7, 2}, then {5, 2, 7}, then {2, 5, 7}.
            if ( facet[0] > facet[1] )
            {
                std::swap( facet[0], facet[1] );
            }
            // The middle vertex is widened before the shift so that it lands in the upper 32 bits,
            // with the largest below it. Sorted facet {2, 5, 7} gives 5 in the upper half and 7 in
            // the lower.
            return ( std::uint64_t{ facet[1] } << 32 ) | facet[2];
        }

        // Returns the vertices in the polyhedron's own order, which group sorts afterwards. Up to
        // four vertices fit without a heap allocation.
        absl::InlinedVector< index_t, 4 > general_vertices(
          index_t occurrence ) const
        {
            const auto [p, local] = element( occurrence );
            if ( kind_ == KIND::edges )
            {
                const auto edge = mesh_.polyhedron_edges_vertices( p )[local];
                return { edge[0], edge[1] };
            }
            const auto facet = mesh_.polyhedron_facet_vertices( { p, local } );
            return { facet.begin(), facet.end() };
        }

    private:
        // Held by reference, so the mesh must outlive this object.
        const SolidMesh< 3 >& mesh_;
        KIND kind_;
        bool tetrahedral_;
        // Declared after tetrahedral_ because members are initialized in declaration order and
        // this one reads that flag. It is computed once, while for_each reads the mesh as it
        // stands, so polyhedra must not be added or removed between construction and use.
        PolyhedronElementNumbering numbering_;
    };
} // namespace quarn::detail
