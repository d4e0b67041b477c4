/*
 * Checks a model through its unique vertices, because each component mesh numbers its own vertices
 * and the numbers cannot be compared directly. Elements are turned into sorted tuples of unique
 * vertices, gathered in a set for the larger component, then looked up from the smaller one.
 * expect_conformal runs the position check and then the element check, which goes from lines to
 * surfaces and, in 3D, from surfaces to blocks. The modifier tells which elements are active, and
 * failures do not stop the run, so one call can report several mismatches.
 */
#pragma once

#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>
#include <vector>

/// Checks shared by the model editor tests: after an edit every copy of a
/// unique vertex is at one point and every shared element is present, and
/// active, in every component that shares it.
namespace quarn::model_checks
{
    // Finds the mesh from the component's type name and reads the vertex there. A type that
    // matches none of the names is taken to be a corner, so a new kind of component would need its
    // own branch.
    template< typename Model >
    auto component_point( const Model& model, const ComponentMeshVertex& cmv )
    {
        const auto& type = cmv.component_id.type().get();
        const auto& id = cmv.component_id.id();
        // Discarded at compile time for a 2D model, which therefore needs no block() method.
        if constexpr ( Model::dim == 3 )
        {
            if ( type == "Block" )
            {
                return model.block( id ).get_mesh().point( cmv.vertex );
            }
        }
        if ( type == "Surface" )
        {
            return model.surface( id ).get_mesh().point( cmv.vertex );
        }
        if ( type == "Line" )
        {
            return model.line( id ).get_mesh().point( cmv.vertex );
        }
        return model.corner( id ).get_mesh().point( cmv.vertex );
    }

    template< typename Model >
    void expect_copies_at_one_point( const Model& model )
    {
        // A unique vertex without copies passes, because the inner loop does not run and
        // copies.front() is not reached.
        for ( index_t u = 0; u < model.nb_unique_vertices(); u++ )
        {
            const auto& copies = model.component_mesh_vertices( u );
            for ( const auto& copy : copies )
            {
                // Comparing with the first copy is enough to cover all pairs. The message names
                // the component whose copy differs.
                EXPECT_EQ( component_point( model, copy ),
                           component_point( model, copies.front() ) )
                  << "unique vertex " << u << " in "
                  << copy.component_id.string();
            }
        }
    }

    // Makes an edge independent of its direction: 7-3 and 3-7 both become {3, 7}. Two triangles
    // sharing an edge, or a line along it, may list its ends in opposite orders.
    inline std::array< index_t, 2 > sorted( index_t a, index_t b )
    {
        return { std::min( a, b ), std::max( a, b ) };
    }

    // Collects the edges of the active triangles as pairs of unique vertices. The set keeps an
    // edge shared by two triangles once. Polygons are read as triangles, with three vertices each.
    template< typename Model, typename Modifier >
    absl::flat_hash_set< std::array< index_t, 2 > > active_surface_edges(
      const Model& model,
      Modifier& modifier,
      const Surface< Model::dim >& surface )
    {
        absl::flat_hash_set< std::array< index_t, 2 > > edges;
        const auto& mesh = surface.get_mesh();
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            // Replaced triangles stay in the mesh until it is cleaned. Counting their edges would
            // hide a line edge that the surface no longer has.
            if ( !modifier.is_triangle_active( surface, t ) )
            {
                continue;
            }
            std::array< index_t, 3 > u;
            for ( local_index_t k = 0; k < 3; k++ )
            {
                u[k] = model.unique_vertex(
                  { surface.component_id(), mesh.polygon_vertex( { t, k } ) } );
            }
            for ( local_index_t k = 0; k < 3; k++ )
            {
                // The modulo closes the triangle: for unique vertices 4, 1 and 0 the pairs are {1,
                // 4}, {0, 1} and {0, 4}.
                edges.insert( sorted( u[k], u[( k + 1 ) % 3] ) );
            }
        }
        return edges;
    }

    /// Every active line edge is an edge of an active triangle of every
    /// surface the line bounds or lies in.
    template< typename Model, typename Modifier >
    void expect_line_edges_in_surfaces( const Model& model, Modifier& modifier )
    {
        // The check goes one way: a surface edge with no matching line edge is not reported, and a
        // line without surfaces passes.
        for ( const auto& line : model.lines() )
        {
            // Gathers bounded and embedding surfaces in one list so that both get the same test.
            // The pointers refer to surfaces owned by the model.
            std::vector< const Surface< Model::dim >* > surfaces;
            for ( const auto& surface : model.incidences( line ) )
            {
                surfaces.push_back( &surface );
            }
            for ( const auto& surface : model.embedding_surfaces( line ) )
            {
                surfaces.push_back( &surface );
            }
            const auto& mesh = line.get_mesh();
            for ( const auto* surface : surfaces )
            {
                const auto edges =
                  active_surface_edges( model, modifier, *surface );
                for ( index_t e = 0; e < mesh.nb_edges(); e++ )
                {
                    // An edge that was split or collapsed no longer has to be in the surface. Its
                    // active replacements are tested in their turn.
                    if ( !modifier.is_edge_active( line, e ) )
                    {
                        continue;
                    }
                    const auto& vertices = mesh.edge_vertices( e );
                    const auto ends =
                      sorted( model.unique_vertex(
                                { line.component_id(), vertices[0] } ),
                              model.unique_vertex(
                                { line.component_id(), vertices[1] } ) );
                    EXPECT_TRUE( edges.contains( ends ) )
                      << "line edge " << ends[0] << "-" << ends[1]
                      << " missing in a surface";
                }
            }
        }
    }

    /// Every active line edge is an edge of an active triangle of every
    /// surface the line bounds or lies in; in a BRep every active triangle is
    /// a facet of an active tetrahedron of every block it bounds or lies in.
    template< typename Model, typename Modifier >
    void expect_shared_elements( const Model& model, Modifier& modifier )
    {
        expect_line_edges_in_surfaces( model, modifier );
        // Only a 3D model has blocks, and the code inside also needs is_tetrahedron_active from
        // the modifier.
        if constexpr ( Model::dim == 3 )
        {
            for ( const auto& surface : model.surfaces() )
            {
                const auto& mesh = surface.get_mesh();
                for ( const auto& block : model.incidences( surface ) )
                {
                    // Rebuilt for each pair of surface and block, so a triangle must be found in
                    // that very block and not merely in some other one.
                    absl::flat_hash_set< std::array< index_t, 3 > > facets;
                    const auto& solid = block.get_mesh();
                    for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
                    {
                        if ( !modifier.is_tetrahedron_active( block, t ) )
                        {
                            continue;
                        }
                        // All four facets are added, inner ones included, so the surface may have
                        // tetrahedra on either side.
                        for ( local_index_t f = 0; f < 4; f++ )
                        {
                            std::array< index_t, 3 > u;
                            // Counts positions in u, which has room for the three vertices of a
                            // tetrahedron facet.
                            local_index_t k = 0;
                            for ( const auto v :
                                  solid.polyhedron_facet_vertices( { t, f } ) )
                            {
                                u[k++] = model.unique_vertex(
                                  { block.component_id(), v } );
                            }
                            // Both sides are sorted because a facet and the triangle on it may
                            // start at different vertices or turn in opposite directions: 5-2-9
                            // and 9-5-2 both become 2-5-9.
                            std::sort( u.begin(), u.end() );
                            facets.insert( u );
                        }
                    }
                    for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
                    {
                        // A triangle already replaced by an edit has no counterpart to look for
                        // among the active tetrahedra.
                        if ( !modifier.is_triangle_active( surface, t ) )
                        {
                            continue;
                        }
                        std::array< index_t, 3 > u;
                        for ( local_index_t k = 0; k < 3; k++ )
                        {
                            u[k] = model.unique_vertex(
                              { surface.component_id(),
                                mesh.polygon_vertex( { t, k } ) } );
                        }
                        std::sort( u.begin(), u.end() );
                        EXPECT_TRUE( facets.contains( u ) )
                          << "surface triangle " << u[0] << "-" << u[1] << "-"
                          << u[2] << " missing in a block";
                    }
                }
            }
        }
    }

    // Can be called straight after an edit as well as after cleaning, since inactive elements are
    // skipped. The second check runs even when the first one fails.
    template< typename Model, typename Modifier >
    void expect_conformal( const Model& model, Modifier& modifier )
    {
        expect_copies_at_one_point( model );
        expect_shared_elements( model, modifier );
    }
} // namespace quarn::model_checks
