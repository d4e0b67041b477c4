/*
 * Compares two models, or the mappings of two remeshings, without relying on the identifiers of
 * their components. Each uuid is first turned into a type and a rank in the model's iteration
 * order, and topology and mappings are then written as text using those names. The texts are
 * sorted wherever iteration order carries no meaning, so plain vector equality decides. Meshes are
 * compared directly, pairing components by rank, which needs equal component counts beforehand.
 */
#pragma once

#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <kernova/io/testing/mesh_comparison.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <string>
#include <tuple>
#include <vector>

/// Comparison of models built apart (their identifiers differ): components
/// are matched by type and position in the model's order.
namespace quarn::remeshed_model_comparison
{
    /// A component as "<type> <position>".
    using ComponentPositions = absl::flat_hash_map< uuid, std::string >;

    // Ranks restart at 0 for each type because the counter lives inside the lambda, which runs
    // once per range: the third line is named by its type followed by 2. Two models get matching
    // names only if they list their components in the same order.
    inline ComponentPositions component_positions( const BRep& model )
    {
        ComponentPositions positions;
        const auto add = [&positions]( const auto& range )
        {
            index_t position{ 0 };
            for ( const auto& component : range )
            {
                positions.emplace( component.id(),
                                   component.component_id().type().get() + " " +
                                     std::to_string( position++ ) );
            }
        };
        // Only components of these five ranges get a name. The functions below look names up with
        // at(), which fails on an absent key, so a relation or mapping output must not refer to
        // anything else.
        add( model.corners() );
        add( model.lines() );
        add( model.surfaces() );
        add( model.blocks() );
        add( model.model_boundaries() );
        return positions;
    }

    template< typename Range >
    void expect_same_component_meshes( const Range& expected,
                                       const Range& actual )
    {
        // The walk is driven by the expected range, so surplus components in the actual one go
        // unnoticed here; the caller compares the counts first.
        auto other = actual.begin();
        for ( const auto& component : expected )
        {
            // Fatal, since the iterator is dereferenced below. It leaves this function only, not
            // the caller.
            ASSERT_NE( other, actual.end() );
            SCOPED_TRACE( component.component_id().string() );
            testing_files::expect_same_mesh(
              component.get_mesh(), other->get_mesh(), false );
            ++other;
        }
    }

    /// Per unique vertex, its component vertices as sorted
    /// "<type> <position> <vertex>"; the relations as sorted
    /// "<first> <second> <type>".
    inline std::tuple< std::vector< std::vector< std::string > >,
                       std::vector< std::string > >
    positioned_topology( const BRep& model )
    {
        const auto positions = component_positions( model );
        std::vector< std::vector< std::string > > unique_vertices(
          model.nb_unique_vertices() );
        // The outer vector keeps the order of the unique vertices, so both models must number them
        // alike to compare equal; only the component vertices inside each entry are free to come
        // in another order.
        for ( index_t u = 0; u < model.nb_unique_vertices(); u++ )
        {
            for ( const auto& copy : model.component_mesh_vertices( u ) )
            {
                unique_vertices[u].push_back(
                  positions.at( copy.component_id.id() ) + " " +
                  std::to_string( copy.vertex ) );
            }
            // The order is that of text, with "10" before "2". This does no harm, as both models
            // are sorted by the same rule.
            std::sort( unique_vertices[u].begin(), unique_vertices[u].end() );
        }
        std::vector< std::string > relations;
        model.for_each_relation(
          [&]( const Relation& relation )
          {
              // First and second keep their roles, so a relation stored the other way round gives
              // a different text. Repeated relations stay repeated in the vector and count in the
              // comparison.
              relations.push_back(
                positions.at( relation.first.id() ) + " " +
                positions.at( relation.second.id() ) + " " +
                std::to_string( static_cast< int >( relation.type ) ) );
          } );
        std::sort( relations.begin(), relations.end() );
        return { std::move( unique_vertices ), std::move( relations ) };
    }

    /// Component by component in model order: points bit for bit,
    /// elements, adjacencies and attributes, then the unique vertices with
    /// their component vertices and the relations.
    inline void expect_same_models( const BRep& expected, const BRep& actual )
    {
        // A count mismatch ends the comparison here, because the mesh comparison below pairs
        // components by rank and would not see extra ones. Model boundaries are compared only
        // through their count and their relations.
        ASSERT_EQ( actual.nb_corners(), expected.nb_corners() );
        ASSERT_EQ( actual.nb_lines(), expected.nb_lines() );
        ASSERT_EQ( actual.nb_surfaces(), expected.nb_surfaces() );
        ASSERT_EQ( actual.nb_blocks(), expected.nb_blocks() );
        ASSERT_EQ(
          actual.nb_model_boundaries(), expected.nb_model_boundaries() );
        expect_same_component_meshes( expected.corners(), actual.corners() );
        expect_same_component_meshes( expected.lines(), actual.lines() );
        expect_same_component_meshes( expected.surfaces(), actual.surfaces() );
        expect_same_component_meshes( expected.blocks(), actual.blocks() );
        EXPECT_EQ( positioned_topology( actual ),
                   positioned_topology( expected ) );
    }

    /// Per component type, each input with its outputs as sorted positions
    /// in the model.
    template< typename Mapping >
    std::vector< std::string > positioned_mapping( const Mapping& mapping,
                                                   const BRep& model )
    {
        // The model must be the one holding the mapping's outputs, since these are looked up by
        // position. Inputs are written as raw uuids, so two results are comparable only when both
        // mappings start from the same input components.
        const auto positions = component_positions( model );
        std::vector< std::string > entries;
        for ( const auto& [type, typed] : mapping )
        {
            for ( const auto& [input, outputs] : typed.in2out_map() )
            {
                std::vector< std::string > names;
                // Accepts mappings whose entry is a collection of outputs as well as those with a
                // single output; the branch that does not fit the type is not compiled.
                if constexpr ( requires { outputs.begin(); } )
                {
                    for ( const auto& output : outputs )
                    {
                        names.push_back( positions.at( output ) );
                    }
                }
                else
                {
                    names.push_back( positions.at( outputs ) );
                }
                std::sort( names.begin(), names.end() );
                // An input with outputs at ranks 3 and 1 gives its type and uuid, a colon, then
                // the output names with rank 1 before rank 3. An input with an empty collection
                // keeps an entry that ends at the colon.
                std::string entry{ type.get() + " " + input.string() + ":" };
                for ( const auto& name : names )
                {
                    entry += " " + name;
                }
                entries.push_back( std::move( entry ) );
            }
        }
        // Makes the result independent of the order in which the mapping's containers are
        // traversed.
        std::sort( entries.begin(), entries.end() );
        return entries;
    }
} // namespace quarn::remeshed_model_comparison
