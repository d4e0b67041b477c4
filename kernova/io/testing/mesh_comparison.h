/*
 * Compares two meshes through their public accessors and reports differences as test failures. The
 * expect_same_mesh overloads first hand the vertices, points and vertex attributes to
 * expect_same_vertices, then check their own elements, adjacencies and attributes. Counts and
 * optional parts are checked with ASSERT, which leaves the current function, because the loops
 * after them index the loaded mesh with the counts of the saved one. Values are checked with
 * EXPECT, so one run can list several differences.
 */
#pragma once

#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_edges.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <string>
#include <tuple>

/// Element-by-element comparison of a saved mesh and its loaded copy, shared
/// by the input/output tests.
namespace quarn::testing_files
{
    /// Same attribute names, value types, properties, defaults and values on
    /// the first nb elements.
    inline void expect_same_attributes( const AttributeManager& saved,
                                        const AttributeManager& loaded,
                                        index_t nb )
    {
        // Equal counts, together with finding each saved name in the loaded manager below, rule
        // out extra attributes in the loaded one.
        EXPECT_EQ( loaded.attribute_names().size(),
                   saved.attribute_names().size() );
        for ( const auto name : saved.attribute_names() )
        {
            SCOPED_TRACE( std::string{ name } );
            const auto from = saved.find_attribute_base( name );
            const auto to = loaded.find_attribute_base( name );
            // The pointer is used right after this, so a missing attribute ends the comparison
            // here and the remaining names are not visited.
            ASSERT_NE( to, nullptr );
            EXPECT_EQ( to->properties().assignable,
                       from->properties().assignable );
            EXPECT_EQ( to->properties().interpolable,
                       from->properties().interpolable );
            // Set once the value type of the attribute is recognised among the types of the tuple.
            bool compared{ false };
            std::apply(
              [&]( auto... types )
              {
                  // Tries one candidate type. The argument is a default value that serves only to
                  // carry the type, and the fold below calls this for each type of the tuple in
                  // turn.
                  const auto compare = [&]( auto type )
                  {
                      using T = decltype( type );
                      const auto* typed =
                        dynamic_cast< const ReadOnlyAttribute< T >* >(
                          from.get() );
                      // The attribute holds another type, so this candidate is skipped without a
                      // failure.
                      if ( typed == nullptr )
                      {
                          return;
                      }
                      compared = true;
                      const auto* other =
                        dynamic_cast< const ReadOnlyAttribute< T >* >(
                          to.get() );
                      // The saved attribute has type T, so a failed cast here means the loaded one
                      // changed type. The ASSERT leaves just this lambda; the fold goes on with
                      // the next type.
                      ASSERT_NE( other, nullptr );
                      EXPECT_EQ( other->default_value(),
                                 typed->default_value() );
                      // With nb at 0 no value is read, but the type, properties and default have
                      // still been compared. Equality is exact: a rounded float or double fails,
                      // and so does a NaN, even when both sides hold one.
                      for ( index_t e = 0; e < nb; e++ )
                      {
                          EXPECT_EQ( other->value( e ), typed->value( e ) );
                      }
                  };
                  ( compare( types ), ... );
              },
              std::tuple< bool, int, unsigned int, float, double, uuid,
                          Point< 2 >, Point< 3 > >{} );
            // Fails for an attribute whose type is not in the tuple, which would otherwise pass
            // without its values being looked at. A new value type has to be added to the tuple.
            EXPECT_TRUE( compared );
        }
    }

    /// With `same_ids` false, meshes built apart (whose identifiers and
    /// names differ) are compared.
    template< typename Mesh >
    void expect_same_vertices( const Mesh& saved,
                               const Mesh& loaded,
                               bool same_ids = true )
    {
        if ( same_ids )
        {
            EXPECT_EQ( loaded.id(), saved.id() );
            EXPECT_EQ( loaded.name(), saved.name() );
        }
        // Checked even when same_ids is false: meshes built apart must still share the same
        // implementation.
        EXPECT_EQ( loaded.impl_name(), saved.impl_name() );
        // Stops before the loop below reads a vertex that the loaded mesh may not have.
        ASSERT_EQ( loaded.nb_vertices(), saved.nb_vertices() );
        // Decided at compile time: a mesh type without a point method skips this block instead of
        // failing to compile.
        if constexpr ( requires { saved.point( 0 ); } )
        {
            for ( index_t v = 0; v < saved.nb_vertices(); v++ )
            {
                EXPECT_EQ( loaded.point( v ), saved.point( v ) );
            }
        }
        expect_same_attributes( saved.vertex_attribute_manager(),
                                loaded.vertex_attribute_manager(),
                                saved.nb_vertices() );
    }

    template< index_t dimension >
    void expect_same_mesh( const PointSet< dimension >& saved,
                           const PointSet< dimension >& loaded,
                           bool same_ids = true )
    {
        expect_same_vertices( saved, loaded, same_ids );
    }

    template< index_t dimension >
    void expect_same_mesh( const EdgedCurve< dimension >& saved,
                           const EdgedCurve< dimension >& loaded,
                           bool same_ids = true )
    {
        expect_same_vertices( saved, loaded, same_ids );
        // Edge numbers must match as well as their count, since edges are compared index by index
        // and not as a set.
        ASSERT_EQ( loaded.nb_edges(), saved.nb_edges() );
        for ( index_t e = 0; e < saved.nb_edges(); e++ )
        {
            EXPECT_EQ( loaded.edge_vertices( e ), saved.edge_vertices( e ) );
        }
        // The edges around a vertex are stored data and not derived from the edge list at each
        // call, so they are compared on their own. Their order counts too: the same edge ends
        // listed in another order are a difference.
        for ( index_t v = 0; v < saved.nb_vertices(); v++ )
        {
            EXPECT_EQ( loaded.edges_around_vertex( v ),
                       saved.edges_around_vertex( v ) );
        }
        expect_same_attributes( saved.edge_attribute_manager(),
                                loaded.edge_attribute_manager(),
                                saved.nb_edges() );
    }

    template< index_t dimension >
    void expect_same_mesh( const SurfaceMesh< dimension >& saved,
                           const SurfaceMesh< dimension >& loaded,
                           bool same_ids = true )
    {
        expect_same_vertices( saved, loaded, same_ids );
        ASSERT_EQ( loaded.nb_polygons(), saved.nb_polygons() );
        for ( index_t p = 0; p < saved.nb_polygons(); p++ )
        {
            EXPECT_EQ( loaded.polygon_vertices( p ),
                       saved.polygon_vertices( p ) );
            // The loop is bounded by the edges of the saved polygon. Adjacency is compared edge by
            // edge, so the same neighbours on other edges do not pass.
            for ( local_index_t e = 0; e < saved.nb_polygon_edges( p ); e++ )
            {
                EXPECT_EQ( loaded.polygon_adjacent( { p, e } ),
                           saved.polygon_adjacent( { p, e } ) );
            }
        }
        // The polygon recorded for a vertex must be the same one, even where several polygons
        // share that vertex.
        for ( index_t v = 0; v < saved.nb_vertices(); v++ )
        {
            EXPECT_EQ( loaded.polygon_around_vertex( v ),
                       saved.polygon_around_vertex( v ) );
        }
        // Both flags must agree before edges() is called, because the block below uses the edges
        // of both meshes on the strength of the saved flag alone.
        ASSERT_EQ( loaded.are_edges_enabled(), saved.are_edges_enabled() );
        if ( saved.are_edges_enabled() )
        {
            ASSERT_EQ( loaded.edges().nb_edges(), saved.edges().nb_edges() );
            for ( index_t e = 0; e < saved.edges().nb_edges(); e++ )
            {
                EXPECT_EQ( loaded.edges().edge_vertices( e ),
                           saved.edges().edge_vertices( e ) );
            }
            expect_same_attributes( saved.edges().edge_attribute_manager(),
                                    loaded.edges().edge_attribute_manager(),
                                    saved.edges().nb_edges() );
        }
        expect_same_attributes( saved.polygon_attribute_manager(),
                                loaded.polygon_attribute_manager(),
                                saved.nb_polygons() );
    }

    // The dimension is fixed, so this is no template and needs inline to be defined in a header
    // that several tests include.
    inline void expect_same_mesh( const SolidMesh< 3 >& saved,
                                  const SolidMesh< 3 >& loaded,
                                  bool same_ids = true )
    {
        expect_same_vertices( saved, loaded, same_ids );
        ASSERT_EQ( loaded.nb_polyhedra(), saved.nb_polyhedra() );
        for ( index_t p = 0; p < saved.nb_polyhedra(); p++ )
        {
            EXPECT_EQ( loaded.polyhedron_vertices( p ),
                       saved.polyhedron_vertices( p ) );
            // Equal vertices do not settle how they are grouped into facets, so the vertex list of
            // the facets is compared as well.
            EXPECT_EQ( loaded.polyhedron_facets_vertices( p ),
                       saved.polyhedron_facets_vertices( p ) );
            // A facet is named by its polyhedron and its local index, so equal results also
            // require the same local numbering.
            for ( local_index_t f = 0; f < saved.nb_polyhedron_facets( p );
                  f++ )
            {
                EXPECT_EQ( loaded.polyhedron_adjacent( { p, f } ),
                           saved.polyhedron_adjacent( { p, f } ) );
            }
        }
        for ( index_t v = 0; v < saved.nb_vertices(); v++ )
        {
            EXPECT_EQ( loaded.polyhedron_around_vertex( v ),
                       saved.polyhedron_around_vertex( v ) );
        }
        ASSERT_EQ( loaded.are_edges_enabled(), saved.are_edges_enabled() );
        // Needed before the facets of the loaded mesh are used below.
        ASSERT_EQ( loaded.are_facets_enabled(), saved.are_facets_enabled() );
        if ( saved.are_facets_enabled() )
        {
            ASSERT_EQ( loaded.facets().nb_facets(),
                       saved.facets().nb_facets() );
            // Facets are matched by index, so a loader that numbers them differently fails even if
            // it finds the same facets. Their attributes rely on this numbering too.
            for ( index_t f = 0; f < saved.facets().nb_facets(); f++ )
            {
                EXPECT_EQ( loaded.facets().facet_vertices( f ),
                           saved.facets().facet_vertices( f ) );
            }
            expect_same_attributes( saved.facets().facet_attribute_manager(),
                                    loaded.facets().facet_attribute_manager(),
                                    saved.facets().nb_facets() );
        }
        expect_same_attributes( saved.polyhedron_attribute_manager(),
                                loaded.polyhedron_attribute_manager(),
                                saved.nb_polyhedra() );
    }
} // namespace quarn::testing_files
