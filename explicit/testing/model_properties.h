/*
 * Turns the properties expected of the explicit modeller's results into lists of problem texts,
 * where an empty list means that nothing was found. Separate functions look at a returned model,
 * at the curves and surfaces the modeller stores, and at the exception that carries a model with
 * its remaining elements. The exception check starts from the model's own mesh problems and then
 * tests the listed elements against that same model.
 */
#pragma once

#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/explicit_model_check.h>
#include <explicit/meshes.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/mapping.h>
#include <string>
#include <vector>

/// The properties every model the explicit modeller returns must have.
namespace quarn::explicit_testing
{
    /// Mesh invariants of the model's line and surface meshes.
    inline std::vector< std::string > model_invariant_problems( const BRep& model )
    {
        std::vector< std::string > problems;
        for ( const auto& line : model.lines() )
        {
            quarn::detail::check_mesh_invariants( line.mesh(), {}, &problems );
        }
        for ( const auto& surface : model.surfaces() )
        {
            quarn::detail::check_mesh_invariants( surface.mesh(), {}, &problems );
        }
        return problems;
    }

    /// Mesh invariants of the modeller's stored curves and surfaces.
    inline std::vector< std::string > stored_invariant_problems(
      const BRepExplicitModeler::Impl& modeler )
    {
        // The stored meshes are held through pointers that are dereferenced without a test, so no
        // entry of curves or surfaces may be null here.
        std::vector< std::string > problems;
        for ( const auto& curve : modeler.curves )
        {
            quarn::detail::check_mesh_invariants( *curve, {}, &problems );
        }
        for ( const auto& surface : modeler.surfaces )
        {
            quarn::detail::check_mesh_invariants( *surface, {}, &problems );
        }
        return problems;
    }

    // Gives the surface's own mesh as triangles, without a copy, so the reference must not outlive
    // that mesh. The cast is to a reference: a mesh of another type raises std::bad_cast instead
    // of giving null.
    inline const TriangulatedSurface< 3 >& model_triangles(
      const Surface< 3 >& surface )
    {
        return dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() );
    }

    /// Every property of a model returned for the inputs: those the
    /// modeller checks before returning.
    inline std::vector< std::string > model_problems( const BRep& model,
                                                      const ModelMappings& mappings,
                                                      const Meshes& inputs )
    {
        return quarn::detail::check_explicit_model( model, mappings, inputs ).problems;
    }

    /// The remaining-elements exception carries a valid model and lists,
    /// not all empty, naming elements of that model.
    inline std::vector< std::string > remaining_exception_problems(
      const BRepExplicitModelerRemainingException& error )
    {
        auto problems = model_invariant_problems( error.model );
        const auto& model = error.model;
        index_t nb_listed{ 0 };
        // One check serves the three kinds of list; the two callables tell it how to find a
        // component and how to count its elements.
        const auto check = [&]( const BRepExplicitModelerRemainingException::ElementLists& lists,
                                const auto& has_component, const auto& nb_elements ) {
            for ( const auto& [id, elements] : lists )
            {
                // Counted before the identifier is looked up, so elements listed under an unknown
                // identifier still count as listed and do not also cause the "no remaining
                // element" problem.
                nb_listed += static_cast< index_t >( elements.size() );
                if ( !has_component( id ) )
                {
                    problems.emplace_back( "a listed element names no model component" );
                    // The count below fetches the component by its identifier, so it is asked for
                    // only once the component is known to exist.
                    continue;
                }
                for ( const auto element : elements )
                {
                    // Indices start at 0: with 4 polygons, 3 is accepted and 4 is reported. Each
                    // bad element adds its own entry.
                    if ( element >= nb_elements( id ) )
                    {
                        problems.emplace_back( "a listed element is out of range" );
                    }
                }
            }
        };
        check(
          error.surface_polygons, [&]( const uuid& id ) { return model.has_surface( id ); },
          [&]( const uuid& id ) { return model.surface( id ).mesh().nb_polygons(); } );
        check(
          error.curve_edges, [&]( const uuid& id ) { return model.has_line( id ); },
          [&]( const uuid& id ) { return model.line( id ).mesh().nb_edges(); } );
        check(
          error.point_set_points, [&]( const uuid& id ) { return model.has_corner( id ); },
          [&]( const uuid& id ) { return model.corner( id ).mesh().nb_vertices(); } );
        // The count runs over all three lists, so some may be empty: 0 polygons, 2 edges and 0
        // points give 2, which passes.
        if ( nb_listed == 0 )
        {
            problems.emplace_back( "no remaining element is listed" );
        }
        return problems;
    }
} // namespace quarn::explicit_testing
