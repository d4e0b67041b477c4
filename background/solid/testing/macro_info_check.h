/*
 * Gathers the edges and facets of the chosen tetrahedra, then compares the records on each with
 * the lists kept at its vertices and describes every mismatch in a message. The comparison runs
 * one way: a record at a vertex that no edge or facet carries is not reported. The solid and the
 * modifier are only read, so the check can be run between two edits.
 */
#pragma once

// Consistency of a background solid's macro information, for the tests of
// every stage that edits one.

#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <background/solid/background_solid.h>
#include <common/modifier/tetrahedral_solid_modifier.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <string>
#include <vector>

namespace quarn::test
{
    namespace detail
    {
        // Compares each record with those after it, so the records need only equality, neither a
        // hash nor an order. The cost grows with the square of the list's length; an empty list
        // has no duplicates.
        template< typename Record >
        bool has_duplicates( const std::vector< Record >& records )
        {
            for ( std::size_t i = 0; i < records.size(); i++ )
            {
                // For the last record the range is empty, as begin + i + 1 is then the end.
                if ( std::find( records.begin() + i + 1,
                                records.end(),
                                records[i] ) != records.end() )
                {
                    return true;
                }
            }
            return false;
        }

        template< typename Record >
        bool holds( const std::vector< Record >& records, const Record& record )
        {
            return std::find( records.begin(), records.end(), record ) !=
                   records.end();
        }
    } // namespace detail

    /// What is wrong in the macro information over the tetrahedra that the
    /// editor holds active (every tetrahedron without editor): a component
    /// facet of a facet missing from a vertex of that facet, a component
    /// edge of an edge missing from an end of that edge, a list holding a
    /// record twice. Empty when sound.
    inline std::vector< std::string > macro_info_problems(
      const internal::BackgroundSolid& solid,
      const TetrahedralSolidModifier* modifier = nullptr )
    {
        std::vector< std::string > problems;
        // Sets, because neighbouring tetrahedra share edges and facets: each is checked once and
        // its problems are not repeated. Their iteration order is not fixed, so the order of the
        // messages can change between runs.
        absl::flat_hash_set< index_t > edges;
        absl::flat_hash_set< index_t > facets;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            // Skips the tetrahedron's edges and facets too, unless an active tetrahedron also has
            // them. Their records may be out of date without being reported.
            if ( modifier != nullptr && !modifier->is_tetrahedron_active( t ) )
            {
                continue;
            }
            if ( detail::has_duplicates( solid.component_blocks( t ) ) )
            {
                problems.push_back( "Tetrahedron " + std::to_string( t ) +
                                    " repeats a block" );
            }
            for ( const auto& vertices : solid.polyhedron_edges_vertices( t ) )
            {
                // Needs every edge of a visited tetrahedron to be in the edge index; value() has
                // no message to fall back on for a missing one. The facets below follow the same
                // rule.
                edges.insert(
                  solid.edges().edge_from_vertices( vertices ).value() );
            }
            for ( const auto& vertices : solid.polyhedron_facets_vertices( t ) )
            {
                facets.insert(
                  solid.facets().facet_from_vertices( vertices ).value() );
            }
        }
        for ( const auto facet : facets )
        {
            const auto& records = solid.component_facets( facet );
            if ( detail::has_duplicates( records ) )
            {
                problems.push_back( "Facet " + std::to_string( facet ) +
                                    " repeats a record" );
            }
            for ( const auto vertex : solid.facets().facet_vertices( facet ) )
            {
                // Gives one message for each pair of vertex and missing record: a triangle with
                // one record that none of its vertices holds gives three messages.
                for ( const auto& record : records )
                {
                    if ( !detail::holds(
                           solid.incident_component_facets( vertex ), record ) )
                    {
                        problems.push_back( "Facet " + std::to_string( facet ) +
                                            " carries a component facet "
                                            "missing from its vertex " +
                                            std::to_string( vertex ) );
                    }
                }
            }
        }
        for ( const auto edge : edges )
        {
            const auto& records = solid.component_edges( edge );
            if ( detail::has_duplicates( records ) )
            {
                problems.push_back( "Edge " + std::to_string( edge ) +
                                    " repeats a record" );
            }
            for ( const auto vertex : solid.edges().edge_vertices( edge ) )
            {
                // The same test with the two ends of the edge, so one record can give up to two
                // messages here.
                for ( const auto& record : records )
                {
                    if ( !detail::holds(
                           solid.incident_component_edges( vertex ), record ) )
                    {
                        problems.push_back( "Edge " + std::to_string( edge ) +
                                            " carries a component edge "
                                            "missing from its vertex " +
                                            std::to_string( vertex ) );
                    }
                }
            }
        }
        // Covers all vertices without asking the modifier, so a vertex used only by inactive
        // tetrahedra is checked for repeated records as well.
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            // The three lists share one message, so a vertex is reported once even if several of
            // its lists repeat a record.
            if ( detail::has_duplicates( solid.component_vertices( v ) ) ||
                 detail::has_duplicates(
                   solid.incident_component_edges( v ) ) ||
                 detail::has_duplicates(
                   solid.incident_component_facets( v ) ) )
            {
                problems.push_back( "Vertex " + std::to_string( v ) +
                                    " repeats a record" );
            }
        }
        return problems;
    }
} // namespace quarn::test
