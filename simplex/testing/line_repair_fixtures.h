#pragma once

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <simplex/line/line_part_repair.h>
#include <simplex/line/repair_model_lines.h>
#include <simplex/testing/line_remeshing_fixtures.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <vector>

/// States and checks shared by the line repair tests.
namespace quarn::line_repair_testing
{
    namespace lt = line_remeshing_testing;

    template< index_t dimension >
    Point< dimension > planar( double x, double y )
    {
        Point< dimension > point;
        point.set_value( 0, x );
        point.set_value( 1, y );
        return point;
    }

    /// Quarter circles around the origin, one per radius, from (r, 0) to
    /// (0, r) in `nb_edges` edges, each between two corners of its own; the
    /// pairs are shifted apart along x by 10 per pair.
    template< typename Model >
    lt::BasicWireframe< Model > quarter_circles(
      const std::vector< double >& radii,
      index_t nb_edges,
      index_t nb_pairs = 1 )
    {
        constexpr auto dimension = Model::dim;
        std::vector< Point< dimension > > corners;
        std::vector< lt::BasicWireLine< dimension > > lines;
        for ( index_t pair = 0; pair < nb_pairs; pair++ )
        {
            for ( const auto radius : radii )
            {
                lt::BasicWireLine< dimension > wire;
                for ( index_t i = 0; i <= nb_edges; i++ )
                {
                    const auto angle =
                      0.5 * std::numbers::pi * i / static_cast< double >( nb_edges );
                    wire.points.push_back( planar< dimension >(
                      10. * pair + radius * std::cos( angle ),
                      radius * std::sin( angle ) ) );
                }
                wire.first_corner = static_cast< index_t >( corners.size() );
                wire.last_corner = wire.first_corner.value() + 1;
                corners.push_back( wire.points.front() );
                corners.push_back( wire.points.back() );
                lines.push_back( std::move( wire ) );
            }
        }
        return lt::basic_wireframe< Model >( corners, lines );
    }

    /// The state with its lines remeshed.
    template< typename Model >
    std::unique_ptr< lt::RemeshingState< Model > > remeshed_state(
      lt::BasicWireframe< Model >&& frame, double size )
    {
        auto state = std::make_unique< lt::RemeshingState< Model > >(
          std::move( frame ), size );
        internal::remesh_lines_impl( *state->data );
        return state;
    }

    /// The ties, the mesh invariants of every line under its editor and the
    /// conformity of both models.
    template< typename Model >
    void expect_sound_state( lt::RemeshingState< Model >& state )
    {
        auto& data = *state.data;
        lt::expect_line_ties( data );
        simplex_core_testing::expect_sound_model(
          data.background(), data.background_modifier() );
        simplex_core_testing::expect_sound_model(
          data.output(), data.output_modifier() );
    }

    /// Collecting again on every pair of candidate lines finds no edge that
    /// the line part search would split.
    template< typename Model >
    void expect_nothing_to_repair( lt::RemeshingState< Model >& state )
    {
        internal::RepairModelLines< RemeshingData< Model > > repair{
            *state.data
        };
        const auto& background = state.data->background();
        const auto& output = state.data->output();
        const auto output_line = [&]( const uuid& id ) -> const auto& {
            return output.line(
              state.data->output_id( background.line( id ).component_id() ) );
        };
        for ( const auto& [id, candidates] : repair.line_candidates )
        {
            for ( const auto& candidate : candidates )
            {
                const auto records = repair.edges_to_repair(
                  background.line( id ), output_line( id ),
                  output_line( candidate ) );
                for ( const auto& record : records.line )
                {
                    EXPECT_FALSE( internal::Repair::line_part(
                      repair, output_line( id ), record ) )
                      << "edge " << record.edge;
                }
                for ( const auto& record : records.other )
                {
                    EXPECT_FALSE( internal::Repair::line_part(
                      repair, output_line( candidate ), record ) )
                      << "edge " << record.edge;
                }
            }
        }
    }
} // namespace quarn::line_repair_testing
