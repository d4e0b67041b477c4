/*
 * Cuts a painted background solid down to the wanted volumes, drops the elements that this leaves
 * unused, and lists the vertices, edges and facets that carry input objects. The deletions go
 * through a builder and change the solid in place, while the listing reads the macro records left
 * on it. Since deletions renumber elements, the lists describe the solid as it stands when they
 * are made: delete tetrahedra first, then unused elements, and list last.
 */
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <explicit/detail/macro_records.h>
#include <explicit/detail/solid_elements_listing.h>
#include <kernova/mesh/builder/solid_edges_builder.h>
#include <kernova/mesh/builder/solid_facets_builder.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <vector>

namespace
{
    /// The elements, in increasing order, carrying a record of one of the
    /// objects.
    template < typename RecordsOf >
    std::vector< quarn::index_t > elements_carrying(
      quarn::index_t nb_elements,
      const RecordsOf& records_of,
      absl::Span< const quarn::uuid > objects )
    {
        std::vector< quarn::index_t > elements;
        // With no objects to look for nothing can match, so the walk over all the elements is
        // skipped.
        if ( objects.empty() )
        {
            return elements;
        }
        for ( quarn::index_t e = 0; e < nb_elements; e++ )
        {
            for ( const auto& record : records_of( e ) )
            {
                // Only the object named by the record counts here, not which of its elements the
                // record refers to.
                if ( quarn::detail::holds_identifier(
                       objects, quarn::detail::macro_record_object( record ) ) )
                {
                    elements.push_back( e );
                    // Stopping at the first match keeps the list free of duplicates: an element
                    // with records of two listed objects is still pushed once.
                    break;
                }
            }
        }
        return elements;
    }
} // namespace

namespace quarn::detail
{
    void delete_unpainted_tetrahedra( internal::BackgroundSolid& solid,
                                      absl::Span< const uuid > volumes )
    {
        const auto nb_tetrahedra = solid.nb_polyhedra();
        // Tetrahedra start out condemned and are spared by the first of their blocks found among
        // the volumes. One without blocks is therefore deleted, and an empty list of volumes
        // condemns them all.
        std::vector< bool > to_delete( nb_tetrahedra, true );
        bool any{ false };
        for ( index_t t = 0; t < nb_tetrahedra; t++ )
        {
            for ( const auto& block : solid.component_blocks( t ) )
            {
                if ( holds_identifier( volumes, block ) )
                {
                    to_delete[t] = false;
                    break;
                }
            }
            any = any || to_delete[t];
        }
        if ( !any )
        {
            return;
        }
        internal::BackgroundSolidBuilder builder{ solid };
        builder.delete_polyhedra( to_delete );
        // The search tree was built over the tetrahedra before the deletion, so it has to be
        // rebuilt once they are gone.
        builder.reinitialize_elements_tree( solid );
    }

    void delete_unused_solid_elements( internal::BackgroundSolid& solid )
    {
        // The deletions rebuild what they touch: run only those needed.
        const auto any = []( index_t nb, const auto& is_isolated )
        {
            for ( index_t e = 0; e < nb; e++ )
            {
                if ( is_isolated( e ) )
                {
                    return true;
                }
            }
            return false;
        };
        const auto& edges = solid.edges();
        const auto& facets = solid.facets();
        // All three answers are taken before the first deletion, so a solid with nothing isolated
        // returns without a builder being made.
        const auto vertices_isolated = any(
          solid.nb_vertices(),
          [&solid]( index_t v ) { return solid.is_vertex_isolated( v ); } );
        const auto edges_isolated =
          any( edges.nb_edges(),
               [&edges]( index_t e ) { return edges.is_edge_isolated( e ); } );
        const auto facets_isolated = any(
          facets.nb_facets(),
          [&facets]( index_t f ) { return facets.is_facet_isolated( f ); } );
        if ( !vertices_isolated && !edges_isolated && !facets_isolated )
        {
            return;
        }
        // Edges and facets first: renumbering the vertices then rebuilds
        // the look-ups of those left only.
        internal::BackgroundSolidBuilder builder{ solid };
        if ( edges_isolated )
        {
            builder.edges_builder().delete_isolated_edges();
        }
        if ( facets_isolated )
        {
            builder.facets_builder().delete_isolated_facets();
        }
        if ( vertices_isolated )
        {
            builder.delete_isolated_vertices();
        }
    }

    SolidElementsIndices carrying_solid_elements(
      const internal::BackgroundSolid& solid,
      absl::Span< const uuid > point_sets,
      absl::Span< const uuid > curves,
      absl::Span< const uuid > surfaces )
    {
        // The lists fill the result by position: vertices, edges, then facets. The lambdas spell
        // out a reference return type because plain auto would copy the records of each element
        // visited.
        return { elements_carrying(
                   solid.nb_vertices(),
                   [&solid]( index_t v ) -> const auto& {
                       return solid.component_vertices( v );
                   },
                   point_sets ),
                 elements_carrying(
                   solid.edges().nb_edges(),
                   [&solid]( index_t e ) -> const auto& {
                       return solid.component_edges( e );
                   },
                   curves ),
                 elements_carrying(
                   solid.facets().nb_facets(),
                   [&solid]( index_t f ) -> const auto& {
                       return solid.component_facets( f );
                   },
                   surfaces ) };
    }
} // namespace quarn::detail
