/*
 * Throws as soon as a NaN or infinite coordinate turns up in a model's meshes, naming the caller
 * and the vertex. The model-level function hands each component to the component-level one, which
 * reads the mesh vertices in index order. Nothing is collected or changed: the first bad vertex
 * ends the walk, and a normal return means every vertex visited was finite.
 */
#pragma once

#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <string_view>

namespace quarn::internal
{
    /// Raises KernovaException "[<owner>] <component> vertex <index> has a
    /// non-finite coordinate" at the first such vertex of the component's
    /// mesh.
    template< index_t dimension, typename Component >
    void check_component_finite_coordinates( const Component& component,
                                             std::string_view owner )
    {
        const auto& mesh = component.get_mesh();
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto& point = mesh.point( v );
            for ( local_index_t c = 0; c < dimension; c++ )
            {
                // False for NaN and for both infinities, so one test covers all three.
                if ( !std::isfinite( point.value( c ) ) )
                {
                    throw KernovaException( "[",
                                            owner,
                                            "] ",
                                            component.component_id().string(),
                                            " vertex ",
                                            v,
                                            " has a non-finite coordinate" );
                }
            }
        }
    }

    /// The same check over every component mesh (corners, lines, surfaces,
    /// then blocks, each in the model's order).
    template< typename Model >
    void check_finite_coordinates( const Model& model, std::string_view owner )
    {
        // The dimension cannot be deduced from the component, so it is given here once; the
        // generic parameter lets one body serve every component type.
        const auto check = [owner]( const auto& component ) {
            check_component_finite_coordinates< Model::dim >( component,
                                                              owner );
        };
        // Order decides the message: a bad point held by both a corner and a line is reported
        // under the corner.
        for ( const auto& corner : model.corners() )
        {
            check( corner );
        }
        for ( const auto& line : model.lines() )
        {
            check( line );
        }
        for ( const auto& surface : model.surfaces() )
        {
            check( surface );
        }
        // The branch is discarded at compile time in other dimensions, so a 2D model type needs no
        // blocks().
        if constexpr ( Model::dim == 3 )
        {
            for ( const auto& block : model.blocks() )
            {
                check( block );
            }
        }
    }
} // namespace quarn::internal
