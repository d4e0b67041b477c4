/*
 * Stacks a constrained editor on a plain editor on a background solid, and measures the result
 * between edits, before the solid is cleaned. Tetrahedra that an edit has replaced are then still
 * stored, so the checks ask the editor which ones are active and leave out the rest. Tests edit
 * through the members and call the checks afterwards.
 */
#pragma once

// A background solid with its editor and a constrained editor, and the checks
// the optimiser tests run after each run.

#include <algorithm>
#include <background/common/internal_distance.h>
#include <background/solid/background_solid_constraint_modifier.h>
#include <background/solid/background_solid_modifier.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/helpers/solid_mesh_invariants.h>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quarn::test
{
    struct ConstrainedFixture
    {
        using Constraints =
          internal::BackgroundSolidConstraintModifier::Constraints;

        // Each member is built from the ones before it, so the initialisation follows the order in
        // which they are declared at the end of the struct.
        explicit ConstrainedFixture( SolidFixture fixture,
                                     Constraints constraints = {} )
          : background{ make_background( std::move( fixture ) ) }
          , modifier{ *background.solid, *background.builder }
          , constrained{ { *background.solid, modifier },
                         *background.builder,
                         std::move( constraints ) }
        {
        }

        const internal::BackgroundSolid& solid() const
        {
            return *background.solid;
        }

        /// Mesh invariants over the active tetrahedra (positive volumes
        /// included) and the macro-information check.
        std::vector< std::string > problems() const
        {
            // Gathers the messages of both checks in one list; an empty list means that neither
            // found a problem. Both are given the editor's view of which tetrahedra are active.
            std::vector< std::string > found;
            quarn::detail::check_mesh_invariants(
              solid(),
              [this]( index_t t ) { return modifier.is_tetrahedron_active( t ); },
              &found,
              true );
            for ( auto& problem : macro_info_problems( solid(), &modifier ) )
            {
                found.push_back( std::move( problem ) );
            }
            return found;
        }

        // Indices are those of the uncleaned solid, in increasing order, and may have gaps where
        // tetrahedra are inactive.
        std::vector< index_t > active_tetrahedra() const
        {
            std::vector< index_t > active;
            for ( index_t t = 0; t < solid().nb_polyhedra(); t++ )
            {
                if ( modifier.is_tetrahedron_active( t ) )
                {
                    active.push_back( t );
                }
            }
            return active;
        }

        // Volumes are signed, so an inverted tetrahedron lowers the total instead of adding to it.
        double volume() const
        {
            double total{ 0 };
            for ( const auto t : active_tetrahedra() )
            {
                total += tetrahedron_signed_volume( solid().tetrahedron( t ) );
            }
            return total;
        }

        /// The smallest internal distance over the active tetrahedra.
        double smallest_internal_distance() const
        {
            // Start value for the minimum, and also the result when no tetrahedron is active.
            auto smallest = std::numeric_limits< double >::max();
            for ( const auto t : active_tetrahedra() )
            {
                smallest = std::min(
                  smallest, internal::minimal_tetrahedron_internal_distance(
                              solid().tetrahedron( t ) )
                              .distance );
            }
            return smallest;
        }

        /// Whether an active tetrahedron holds the edge or facet (through
        /// the editor's vertex replacements).
        bool has_forbidden_element() const
        {
            // Forbidden elements are given by vertices, and an edit may have replaced some of
            // these. The editor is therefore passed along with each edge and facet, so that they
            // are compared through its replacements.
            const auto& constraints = constrained.constraints();
            for ( const auto t : active_tetrahedra() )
            {
                for ( const auto& edge : solid().polyhedron_edges_vertices( t ) )
                {
                    if ( constraints.forbidden_edges.is_forbidden(
                           edge, modifier ) )
                    {
                        return true;
                    }
                }
                for ( const auto& facet :
                      solid().polyhedron_facets_vertices( t ) )
                {
                    if ( constraints.forbidden_facets.is_forbidden(
                           facet, modifier ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        // Keep these three in this order: the editors are built from the members above them, and
        // destruction runs the other way, so the solid outlives both.
        BackgroundFixture background;
        internal::BackgroundSolidModifier modifier;
        internal::BackgroundSolidConstraintModifier constrained;
    };
} // namespace quarn::test
