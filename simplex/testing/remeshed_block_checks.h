/*
 * Judges a remeshed model with gtest expectations, from whole-model mesh inspections down to one
 * tetrahedral block. The block check gathers two sets of triangles, one from the bounding surfaces
 * and one from the tetrahedron facets without a neighbour, and expects them to be equal. Both sets
 * use the model's unique vertices, the numbering that surface and block meshes have in common.
 * Failures are non-fatal, so lengths and volumes are still returned for the caller to compare.
 */
#pragma once

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/testing/model_fixtures.h>
#include <set>

/// Checks of remeshed models: their meshes, lines and tetrahedralised blocks.
namespace quarn::remeshed_block_checks
{
    /// Expects no manifold issue, no degenerate element and no crossing
    /// surfaces in the model's meshes.
    inline void expect_sound_model_meshes( const BRep& model )
    {
        EXPECT_EQ( BRepComponentMeshesManifold{ model }
                     .inspect_brep_manifold()
                     .nb_issues(),
                   0 );
        EXPECT_EQ( BRepComponentMeshesDegeneration{ model }
                     .inspect_elements_degeneration()
                     .nb_issues(),
                   0 );
        EXPECT_FALSE( ModelMeshesIntersections< BRep >{ model }
                        .model_has_intersecting_surfaces() );
    }

    inline double line_length( const EdgedCurve< 3 >& mesh )
    {
        double length{ 0 };
        for ( index_t e = 0; e < mesh.nb_edges(); e++ )
        {
            length += mesh.edge_length( e );
        }
        return length;
    }

    using UniqueTriangle = std::array< index_t, 3 >;

    /// Expects every tetrahedron of the block positive and its border
    /// facets to be the triangles of the block's boundary surfaces, as
    /// sorted unique vertices; returns the block's volume.
    inline double checked_block_volume( const BRep& model,
                                        const Block< 3 >& block )
    {
        SCOPED_TRACE( block.component_id().string() );
        // Sorting drops the starting vertex and the orientation: (7, 2, 5) and (5, 2, 7) both
        // become (2, 5, 7), so a facet matches its surface triangle whichever way either one
        // turns.
        const auto sorted = []( UniqueTriangle triple )
        {
            std::sort( triple.begin(), triple.end() );
            return triple;
        };
        std::set< UniqueTriangle > triangles;
        for ( const auto& surface : model.boundaries( block ) )
        {
            const auto& mesh = surface.get_mesh();
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                UniqueTriangle triple;
                // Exactly three vertices are read per polygon, so the surfaces must be
                // triangulated.
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    triple[v] = model.unique_vertex(
                      { surface.component_id(),
                        mesh.polygon_vertex( { p, v } ) } );
                }
                triangles.insert( sorted( triple ) );
            }
        }
        std::set< UniqueTriangle > facets;
        double volume{ 0 };
        const auto& mesh = block.get_mesh();
        for ( index_t t = 0; t < mesh.nb_polyhedra(); t++ )
        {
            std::array< Point< 3 >, 4 > points;
            for ( local_index_t v = 0; v < 4; v++ )
            {
                points[v] = mesh.point( mesh.polyhedron_vertex( { t, v } ) );
            }
            // The sign depends on the order of the four vertices, so an inverted tetrahedron fails
            // here as well as a flat one. A value of 1 adds 1/6 to the volume; a negative value is
            // still added and lowers the sum.
            const auto six_volume = fixtures::six_signed_volume( points );
            EXPECT_GT( six_volume, 0. ) << "tetrahedron " << t;
            volume += six_volume / 6.;
            const auto facet_vertices = mesh.polyhedron_facets_vertices( t );
            for ( local_index_t f = 0; f < 4; f++ )
            {
                // A facet with an adjacent tetrahedron is interior to the block; only the others
                // can lie on a boundary surface.
                if ( mesh.polyhedron_adjacent( { t, f } ) )
                {
                    continue;
                }
                UniqueTriangle triple;
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    triple[v] = model.unique_vertex(
                      { block.component_id(), facet_vertices[f][v] } );
                }
                facets.insert( sorted( triple ) );
            }
        }
        // Equality works both ways: it fails on a border facet that no surface holds and on a
        // surface triangle that no tetrahedron borders.
        EXPECT_EQ( facets, triangles );
        return volume;
    }
} // namespace quarn::remeshed_block_checks
