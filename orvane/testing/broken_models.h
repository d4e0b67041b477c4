#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/mapping.h>
#include <orvane/mesher.h>
#include <orvane/testing/mesher_scenes.h>
#include <string>
#include <tuple>
#include <vector>

/// Faults made by hand in a model of the box scene (orvane/testing/
/// mesher_scenes.h), for the tests of the checks of a remeshed model.
namespace quarn::mesher_testing
{
    /// The scene through a Mesher at the target.
    inline std::tuple< BRep, ModelGenericMapping > mesh_scene( const MesherScene& scene,
                                                               double target )
    {
        quarn_orvane::Mesher mesher{ scene.box };
        for ( const auto& surface : scene.surfaces )
        {
            mesher.add_surface( *surface );
        }
        return mesher.build_and_mesh( quarn_orvane::MesherOptions{ target } );
    }

    struct ModelFault
    {
        std::string name;
        std::function< void( BRep& ) > make;
    };

    /// The faults, edits of a copy of `model`: "a border vertex moved" (the
    /// copies of a unique vertex apart), "an inner vertex moved across its
    /// neighbours" (triangles of a flat surface turned over),
    /// "an inner vertex moved through the face x = 1" (surfaces crossing),
    /// "a triangle removed" (border edges on no line), "a triangle doubled"
    /// (its edges bound three polygons). They edit a surface of
    /// the middle plane x = 0.5, its vertex inside it farthest from its
    /// middle, and a vertex on its border. Empty when the model has no such
    /// surface.
    inline std::vector< ModelFault > box_model_faults( const BRep& model )
    {
        const Surface< 3 >* middle{ nullptr };
        for ( const auto& surface : model.surfaces() )
        {
            bool in_plane{ true };
            for ( index_t v = 0; v < surface.mesh().nb_vertices(); v++ )
            {
                in_plane = in_plane && surface.mesh().point( v ).value( 0 ) == 0.5;
            }
            if ( in_plane )
            {
                middle = &surface;
                break;
            }
        }
        if ( middle == nullptr )
        {
            return {};
        }
        const auto& mesh = middle->mesh();
        std::array< double, 3 > centre{ 0, 0, 0 };
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            for ( local_index_t c = 0; c < 3; c++ )
            {
                centre[c] += mesh.point( v ).value( c ) / mesh.nb_vertices();
            }
        }
        index_t inner{ NO_ID };
        index_t border{ NO_ID };
        double farthest{ 0 };
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto unique = model.unique_vertex( { middle->component_id(), v } );
            if ( model.component_mesh_vertices( unique ).size() > 1 )
            {
                border = v;
                continue;
            }
            const auto& point = mesh.point( v );
            const auto distance =
              std::hypot( point.value( 1 ) - centre[1], point.value( 2 ) - centre[2] );
            if ( distance > farthest )
            {
                farthest = distance;
                inner = v;
            }
        }
        if ( inner == NO_ID || border == NO_ID )
        {
            return {};
        }
        const auto id = middle->id();
        const auto move = [id]( index_t vertex, const Point< 3 >& point ) {
            return [id, vertex, point]( BRep& copy ) {
                BRepBuilder{ copy }.surface_mesh_builder( id )->set_point( vertex, point );
            };
        };
        const auto& inner_point = mesh.point( inner );
        const auto& border_point = mesh.point( border );
        return {
            { "a border vertex moved",
              move( border, Point< 3 >{ { 0.5, border_point.value( 1 ) + 1e-9,
                                          border_point.value( 2 ) + 1e-9 } } ) },
            { "an inner vertex moved across its neighbours",
              move( inner, Point< 3 >{ { 0.5, 2 * centre[1] - inner_point.value( 1 ),
                                         2 * centre[2] - inner_point.value( 2 ) } } ) },
            { "an inner vertex moved through the face x = 1",
              move( inner,
                    Point< 3 >{ { 1.5, inner_point.value( 1 ), inner_point.value( 2 ) } } ) },
            { "a triangle removed",
              [id]( BRep& copy ) {
                  std::vector< bool > removed( copy.surface( id ).mesh().nb_polygons(), false );
                  removed[0] = true;
                  (void)BRepBuilder{ copy }.surface_mesh_builder( id )->delete_polygons( removed );
              } },
            { "a triangle doubled",
              [id]( BRep& copy ) {
                  const auto vertices = copy.surface( id ).mesh().polygon_vertices( 0 );
                  BRepBuilder{ copy }.surface_mesh_builder( id )->create_polygon(
                    { vertices[0], vertices[1], vertices[2] } );
              } },
        };
    }
} // namespace quarn::mesher_testing
