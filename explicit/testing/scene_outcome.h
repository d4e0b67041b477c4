/*
 * Builds random scenes with the explicit modeller and turns each result into something a test can
 * compare or print. build_scene runs one build, checks the model or the content of the
 * remaining-elements exception, and returns an outcome with messages, statistics and time;
 * scene_signature runs its own build and returns text in which components are named by position.
 * Both feed a new modeller through the same helper, so the inputs arrive in one order. The
 * remaining-elements exception carries a model and is examined like a result, while other standard
 * exceptions are only reported by message.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <explicit/brep_explicit_modeler.h>
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/testing/model_properties.h>
#include <explicit/testing/model_signature.h>
#include <explicit/testing/random_scene.h>
#include <sstream>
#include <string>

namespace quarn::explicit_testing
{
    // The first two values mean that the checks found nothing. model_failing_a_property also
    // covers a remaining-elements exception whose content fails its checks.
    enum struct SceneOutcome
    {
        conformal_model,
        remaining_elements,
        model_failing_a_property,
        other_exception
    };

    inline const char* scene_outcome_name( SceneOutcome outcome )
    {
        switch ( outcome )
        {
        case SceneOutcome::conformal_model:
            return "conformal model";
        case SceneOutcome::remaining_elements:
            return "remaining-elements exception";
        case SceneOutcome::model_failing_a_property:
            return "model failing a property";
        case SceneOutcome::other_exception:
            return "other exception";
        }
        // Reached only by a value outside the enumerators.
        return "";
    }

    // build_scene fills the first four members by position, so their order matters.
    struct SceneReport
    {
        SceneOutcome outcome;
        /// The problems or the exception's message.
        std::string message;
        /// The build's stage times and counts, and its seconds.
        ExplicitBuildStatistics statistics{};
        double seconds{ 0 };
        /// FNV-1a of the model's text (model_text) when asked, in hex.
        std::string model_digest{};
    };

    inline std::string model_text_digest( const BRep& model )
    {
        std::uint64_t hash{ 14695981039346656037ULL };
        for ( const auto character : model_text( model ) )
        {
            // The cast stops a negative char from being sign-extended over the upper bits of the
            // hash: a char of -1 enters as 255. The product wraps modulo 2^64, as the hash needs.
            hash = ( hash ^ static_cast< unsigned char >( character ) ) * 1099511628211ULL;
        }
        std::ostringstream text;
        // No zero padding, so a digest can have fewer than 16 digits.
        text << std::hex << hash;
        return text.str();
    }

    inline std::string join_problems( const std::vector< std::string >& problems )
    {
        std::string joined;
        for ( const auto& problem : problems )
        {
            joined += joined.empty() ? "" : "; ";
            joined += problem;
        }
        return joined;
    }

    /// The box [0, 100]³ the scenes are built in.
    inline BoundingBox< 3 > stress_scene_box()
    {
        BoundingBox< 3 > box;
        box.add_point( Point< 3 >{ { 0, 0, 0 } } );
        box.add_point( Point< 3 >{ { 100, 100, 100 } } );
        return box;
    }

    inline void add_scene_inputs( BRepExplicitModeler& modeler, const RandomScene& scene )
    {
        for ( const auto& surface : scene.surfaces )
        {
            modeler.add_triangulated_surface( *surface );
        }
        for ( const auto& curve : scene.curves )
        {
            modeler.add_curve( *curve );
        }
        for ( const auto& point_set : scene.point_sets )
        {
            modeler.add_point_set( *point_set );
        }
    }

    /// Builds the scene in a modeller over the box [0, 100]³ and checks what
    /// comes out: a model with every property, or the remaining-elements
    /// exception with a valid model and lists naming its elements; with
    /// `digest`, the report holds the digest of the model built.
    inline SceneReport build_scene( const RandomScene& scene, bool digest = false )
    {
        // Declared outside the try block so that the handlers can still read its statistics and
        // check its stored state.
        BRepExplicitModeler modeler{ stress_scene_box() };
        add_scene_inputs( modeler, scene );
        // Started after the inputs are added, so adding them isn't timed. finish reads the clock
        // when called, after the checks, so seconds covers the build and the checks but not the
        // digest.
        const auto start = std::chrono::steady_clock::now();
        const auto finish = [&]( SceneOutcome outcome, std::string message ) {
            return SceneReport{ outcome, std::move( message ), modeler.impl().statistics,
                                std::chrono::duration< double >(
                                  std::chrono::steady_clock::now() - start )
                                  .count() };
        };
        try
        {
            const auto result = modeler.build();
            auto problems = model_problems( result.model, result.mappings, scene.meshes() );
            // The modeller's own stored state is checked along with the model, so a model without
            // problems of its own can still fail.
            for ( auto& problem : stored_invariant_problems( modeler.impl() ) )
            {
                problems.push_back( std::move( problem ) );
            }
            if ( problems.empty() )
            {
                auto report = finish( SceneOutcome::conformal_model, {} );
                if ( digest )
                {
                    // Only a model that passed the checks gets a digest; in the other reports it
                    // stays empty.
                    report.model_digest = model_text_digest( result.model );
                }
                return report;
            }
            return finish( SceneOutcome::model_failing_a_property, join_problems( problems ) );
        }
        catch ( const BRepExplicitModelerRemainingException& error )
        {
            // This exception isn't a failure by itself: the outcome is remaining_elements when
            // both its content and the modeller's state pass.
            auto problems = remaining_exception_problems( error );
            for ( auto& problem : stored_invariant_problems( modeler.impl() ) )
            {
                problems.push_back( std::move( problem ) );
            }
            if ( problems.empty() )
            {
                return finish( SceneOutcome::remaining_elements, {} );
            }
            return finish( SceneOutcome::model_failing_a_property, join_problems( problems ) );
        }
        catch ( const std::exception& error )
        {
            // Also reached when a check inside the try block throws. A throw from the handler
            // above isn't caught here and leaves the function.
            return finish( SceneOutcome::other_exception, error.what() );
        }
    }
    /// The scene's inputs by position ("input surface 0", ...), then the
    /// model's components.
    inline ComponentPositions scene_positions( const RandomScene& scene, const BRep& model )
    {
        ComponentPositions positions;
        const auto add = [&positions]( const auto& meshes, const char* kind ) {
            for ( std::size_t m = 0; m < meshes.size(); m++ )
            {
                // Positions count from 0 within each kind, so the second curve is "input curve 1";
                // reordering the scene's meshes changes the names.
                positions.emplace( meshes[m]->id(), kind + std::to_string( m ) );
            }
        };
        add( scene.surfaces, "input surface " );
        add( scene.curves, "input curve " );
        add( scene.point_sets, "input points " );
        add_component_positions( model, positions );
        return positions;
    }

    /// The text of what a build of the scene gives, free of identifiers:
    /// the outcome, the model and its mappings (or the remaining elements),
    /// to compare builds of one scene.
    inline std::string scene_signature( const RandomScene& scene )
    {
        BRepExplicitModeler modeler{ stress_scene_box() };
        add_scene_inputs( modeler, scene );
        const auto text = []( const BRep& model, const ModelMappings& mappings,
                              const ComponentPositions& positions ) {
            auto joined = model_text( model );
            for ( const auto& lines : mappings_text( mappings.component_mapping,
                                                     mappings.mesh_elements_mapping,
                                                     mappings.mesh_vertices_mapping, positions ) )
            {
                for ( const auto& line : lines )
                {
                    joined += line + "\n";
                }
            }
            return joined;
        };
        try
        {
            const auto result = modeler.build();
            // The first line states the outcome, so a returned model and a remaining-elements
            // exception can't give equal texts.
            return "model\n" +
                   text( result.model, result.mappings, scene_positions( scene, result.model ) );
        }
        catch ( const BRepExplicitModelerRemainingException& error )
        {
            // The names come from the model held by the exception, as build returned none.
            const auto positions = scene_positions( scene, error.model );
            auto joined = "remaining elements\n" + text( error.model, error.mappings, positions );
            for ( const auto* lists :
                  { &error.surface_polygons, &error.curve_edges, &error.point_set_points } )
            {
                std::vector< std::string > listed;
                for ( const auto& [id, elements] : *lists )
                {
                    for ( const auto element : elements )
                    {
                        listed.push_back( handle_text( positions, MeshElement{ id, element } ) );
                    }
                }
                // Sorted by text, so the order in which a list yields its identifiers can't reach
                // the signature. Each list is sorted apart: surfaces, then curves, then points.
                std::sort( listed.begin(), listed.end() );
                for ( const auto& line : listed )
                {
                    joined += line + "\n";
                }
            }
            return joined;
        }
        catch ( const std::exception& error )
        {
            return std::string{ "exception: " } + error.what();
        }
    }
} // namespace quarn::explicit_testing
