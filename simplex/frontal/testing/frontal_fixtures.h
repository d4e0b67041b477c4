/*
 * Builds small frontal remeshers for tests and checks the state of their front. FrontalFixture
 * owns a background surface with everything the remesher refers to; its lay and paint helpers
 * write macro edges and painted triangles straight into the remesher's implementation, so a test
 * can start from a chosen front without running the algorithm. check_front_invariants then reads
 * that implementation back, compares it with the background and output surfaces, and gathers every
 * breach it finds into one assertion message.
 */
#pragma once

#include <common/metric/constant_metric.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <gtest/gtest.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <memory>
#include <simplex/frontal/detail/frontal_remesher_impl.h>
#include <simplex/frontal/frontal_remesher.h>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

/// A frontal remesher over a small surface, and the checks of its front,
/// shared by the tests of the frontal remesher.
namespace quarn::frontal_testing
{
    // FrontalFixture instantiates these concrete classes, whereas the invariant check takes the
    // common FrontalRemesher base, so one check serves both dimensions.
    template< index_t dimension >
    using Remesher = std::conditional_t< dimension == 3,
                                         internal::FrontalRemesher3D,
                                         internal::FrontalRemesher2D >;
    template< index_t dimension >
    using RemesherImpl = typename internal::FrontalRemesher< dimension >::Impl;
    template< index_t dimension >
    using MacroEdge = typename internal::FrontalRemesher< dimension >::MacroEdge;
    template< index_t dimension >
    using BORDER_TYPE = typename MacroEdge< dimension >::BORDER_TYPE;

    /// The message of what the call raises, empty when it raises nothing.
    template< typename Call >
    std::string error_message( const Call& call )
    {
        try
        {
            call();
        }
        catch ( const std::exception& error )
        {
            // Returning the text lets a test compare it directly. An exception that does not
            // derive from std::exception passes through.
            return error.what();
        }
        return "";
    }

    /// A background surface with its modifier, a metric and a remesher
    /// whose attributes are initialised.
    template< index_t dimension >
    struct FrontalFixture
    {
        // The surface and its builder are taken over from the mesh argument, which is left without
        // them. With initialize set to false the attributes are not initialised here, so a test
        // can do it itself or look at the state before it.
        explicit FrontalFixture( modifier_testing::SurfaceFixture< dimension >&& mesh,
                                 double target = 1,
                                 std::vector< index_t > locked_vertices = {},
                                 bool initialize = true )
          : surface( std::move( mesh.surface ) )
          , builder( std::move( mesh.builder ) )
          , modifier( std::make_unique<
                      TriangulatedSurfaceEpsilonModifier< dimension > >(
              *surface, *builder ) )
          , metric( std::make_unique< ConstantMetric< dimension > >( target ) )
          , locked( std::move( locked_vertices ) )
          , remesher( std::make_unique< Remesher< dimension > >(
              *surface, *builder, *modifier, *metric, locked ) )
        {
            if ( initialize )
            {
                impl().initialize_attributes();
            }
        }

        RemesherImpl< dimension >& impl() { return remesher->impl(); }

        /// Queues a macro edge along the chain of vertices and lays it on
        /// the polygon edges running along the chain (those running back
        /// where there are none); returns its index.
        index_t lay( const std::vector< index_t >& chain,
                     index_t triangle = NO_ID,
                     bool queue = true )
        {
            // A macro edge laid without a triangle counts as border; naming a triangle makes it
            // internal.
            const auto type = triangle == NO_ID
                                ? BORDER_TYPE< dimension >::border
                                : BORDER_TYPE< dimension >::internal;
            // Without queueing, the id is the current count of macro edges and no element is
            // added. With 2 macro edges the chain is laid under id 2, an index that the front
            // check reports as long as the table still has 2 entries. The chain must not be empty,
            // since its front and back are read when queueing.
            const auto id = queue ? impl().add_queue_element(
                                      chain.front(), chain.back(), triangle, type )
                                  : impl().nb_macro_edges();
            impl().update_macro_edge( chain_edges( chain ), id );
            return id;
        }

        std::vector< PolygonEdge > chain_edges(
          const std::vector< index_t >& chain ) const
        {
            std::vector< PolygonEdge > result;
            // Each pair of neighbours gives one edge, so {4, 7, 9} gives 4-7 then 7-9, and a chain
            // of one vertex gives no edge.
            for ( std::size_t v = 1; v < chain.size(); ++v )
            {
                auto edge =
                  surface->polygon_edge_from_vertices( chain[v - 1], chain[v] );
                // A border edge belongs to one triangle only and so exists in a single direction;
                // the reversed lookup finds it when the chain runs the other way.
                if ( !edge )
                {
                    edge = surface->polygon_edge_from_vertices(
                      chain[v], chain[v - 1] );
                }
                // value() raises when the two vertices share no edge in either direction, so a
                // mistyped chain fails here rather than laying a gap.
                result.push_back( edge.value() );
            }
            return result;
        }

        /// Marks the background triangles as inside output triangle
        /// `output`.
        void paint( const std::vector< index_t >& triangles, index_t output )
        {
            impl().update_macro_triangle_info( triangles, output );
        }

        // The order of these members matters. The modifier is built from the surface and builder,
        // and the remesher from all the others, so each must exist before its user; destruction
        // then runs in reverse and removes the remesher first. The remesher is given the locked
        // member, because the constructor argument has already been moved from.
        std::unique_ptr< TriangulatedSurface< dimension > > surface;
        std::unique_ptr< TriangulatedSurfaceBuilder< dimension > > builder;
        std::unique_ptr< TriangulatedSurfaceEpsilonModifier< dimension > >
          modifier;
        std::unique_ptr< ConstantMetric< dimension > > metric;
        std::vector< index_t > locked;
        std::unique_ptr< Remesher< dimension > > remesher;
    };

    /// The invariants of the front and of both surfaces. `taken` allows
    /// the value NO_ID - 1 that handing the result out writes.
    template< index_t dimension >
    ::testing::AssertionResult check_front_invariants(
      const internal::FrontalRemesher< dimension >& remesher,
      bool taken = false )
    {
        // Problems are collected instead of returning at the first one, so a failing test shows
        // the whole damage at once.
        std::ostringstream problems;
        const auto& impl = remesher.impl();
        const auto& background = impl.background;
        // The ends and the triangles of macro edges are parallel arrays indexed by macro edge, so
        // their lengths must agree.
        const auto nb_macro_edges = impl.macro_edge_ends.size();
        if ( impl.macro_edge_triangles.size() != nb_macro_edges )
        {
            problems << "table arrays of lengths " << nb_macro_edges << " and "
                     << impl.macro_edge_triangles.size() << "\n";
        }
        // An info value is either NO_ID for nothing recorded or an index below the count: with 5
        // output vertices, 4 passes and 5 is reported.
        const auto allowed = [taken]( index_t value, index_t nb )
        {
            return value == NO_ID || value < nb ||
                   ( taken && value == NO_ID - 1 );
        };
        // Once the result is taken the output surface can no longer be read, so the counts become
        // NO_ID - 1. An output index recorded earlier then still passes, and the checks that need
        // the output are skipped.
        const bool has_output = !taken;
        const auto nb_output_vertices =
          has_output ? remesher.remeshed().nb_vertices() : NO_ID - 1;
        const auto nb_output_polygons =
          has_output ? remesher.remeshed().nb_polygons() : NO_ID - 1;
        for ( index_t v = 0; v < background.nb_vertices(); ++v )
        {
            const auto value = impl.vertex_info->value( v );
            if ( !allowed( value, nb_output_vertices ) )
            {
                problems << "vertex " << v << " has vertex info " << value
                         << "\n";
            }
        }
        const auto& mapping = remesher.mapping();
        for ( index_t o = 0; o < mapping.size(); ++o )
        {
            // The modifier may have replaced a background vertex since it was mapped, so the entry
            // is followed to its current vertex first.
            const auto vertex =
              impl.modifier.updated_vertex( mapping[o].vertex );
            // The vertex info must lead back to the same entry. It holds one value, so if entries
            // 3 and 5 lead to the same vertex, at least one of them is reported.
            if ( impl.vertex_info->value( vertex ) != o )
            {
                problems << "mapping entry " << o << " names vertex " << vertex
                         << " whose vertex info is "
                         << impl.vertex_info->value( vertex ) << "\n";
            }
        }
        // This attribute and edge_info may be absent, in which case their checks are skipped;
        // vertex_info has to exist.
        if ( impl.triangle_info )
        {
            for ( index_t t = 0; t < background.nb_polygons(); ++t )
            {
                const auto value = impl.triangle_info->value( t );
                if ( !allowed( value, nb_output_polygons ) )
                {
                    problems << "triangle " << t << " has triangle info "
                             << value << "\n";
                }
            }
        }
        if ( impl.edge_info )
        {
            for ( index_t t = 0; t < background.nb_polygons(); ++t )
            {
                for ( const local_index_t e : { 0, 1, 2 } )
                {
                    // One side of a triangle can carry several macro edges, and every listed id
                    // must be in the table.
                    for ( const auto id : impl.macro_edges( { t, e } ) )
                    {
                        if ( id >= nb_macro_edges )
                        {
                            problems << "triangle " << t << " lists macro edge "
                                     << id << "\n";
                        }
                    }
                }
            }
            for ( index_t m = 0; m < nb_macro_edges; ++m )
            {
                const auto ends = impl.macro_edge_vertices( m );
                try
                {
                    // Walks the macro edge from its first end to its second through the sides that
                    // list it. This catches a gap in the laid edges, which the id check above
                    // cannot see.
                    const auto path =
                      impl.macro_edge_path( ends.first, ends.second, m );
                    if ( path.back().head( background ) != ends.second )
                    {
                        problems << "macro edge " << m << " misses its end\n";
                    }
                }
                catch ( const std::exception& error )
                {
                    // A walk that raises becomes a problem of its own, and the remaining macro
                    // edges are still checked.
                    problems << "macro edge " << m
                             << " does not walk: " << error.what() << "\n";
                }
            }
        }
        for ( index_t m = 0; has_output && m < nb_macro_edges; ++m )
        {
            const auto [first, second] = impl.macro_edge_triangles[m];
            // The second triangle is filled when the macro edge is closed; until then there is no
            // pair to compare.
            if ( second == NO_ID )
            {
                continue;
            }
            // The range test comes before the adjacency test, which would otherwise index the
            // output with a missing triangle.
            if ( second >= nb_output_polygons ||
                 ( first != NO_ID && first >= nb_output_polygons ) )
            {
                problems << "closed macro edge " << m
                         << " names a missing triangle\n";
                continue;
            }
            // A macro edge can be closed with no triangle on its first side, and then there is no
            // adjacency to verify.
            if ( first == NO_ID )
            {
                continue;
            }
            const auto& output = remesher.remeshed();
            const auto adjacent = [&output]( index_t from, index_t to )
            {
                for ( const local_index_t e : { 0, 1, 2 } )
                {
                    if ( output.polygon_adjacent( { from, e } ) == to )
                    {
                        return true;
                    }
                }
                return false;
            };
            // Adjacency is looked up from each triangle separately, so both directions are tested
            // to catch a link set on one side only.
            if ( !adjacent( first, second ) || !adjacent( second, first ) )
            {
                problems << "closed macro edge " << m << " joins triangles "
                         << first << " and " << second
                         << " that are not adjacent\n";
            }
        }
        std::vector< std::string > mesh_problems;
        // Triangles the modifier no longer holds active remain in the background mesh, so the
        // filter keeps them out of the check. The output is checked without a filter.
        detail::check_mesh_invariants(
          background,
          [&impl]( index_t t ) { return impl.modifier.is_triangle_active( t ); },
          &mesh_problems );
        if ( has_output )
        {
            detail::check_mesh_invariants(
              remesher.remeshed(), {}, &mesh_problems );
        }
        for ( const auto& problem : mesh_problems )
        {
            problems << problem << "\n";
        }
        if ( problems.str().empty() )
        {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << problems.str();
    }
} // namespace quarn::frontal_testing
