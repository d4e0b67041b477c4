#include <background/brep/background_brep_edit_rules.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <background/solid/background_solid_builder.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace
{
    using quarn::index_t;
    using quarn::Point;
    using quarn::uuid;
    using quarn::internal::BackgroundBRepConstraintModifier;
    using quarn::test::cube_vertex;
    using ConstraintsMap = BackgroundBRepConstraintModifier::ConstraintsMap;

    /// The cube of side 2 cut by the plane x = 1 into two blocks.
    struct TwoBlocks : quarn::test::BackgroundBRepFixture
    {
        TwoBlocks()
          : BackgroundBRepFixture{ quarn::test::cube_blocks_brep( 2, 2 ) }
        {
        }

        quarn::ModifiableObject< quarn::internal::BackgroundBRep > object()
        {
            return { brep, *modifier };
        }

        index_t vertex( index_t b, index_t x, index_t y, index_t z ) const
        {
            return quarn::test::block_vertex(
              brep, block( b ), cube_vertex( 2, x, y, z ) );
        }

        quarn::PolyhedronFacetEdge edge( index_t b,
                                         index_t v0,
                                         index_t v1 ) const
        {
            return brep.background_solid( block( b ) )
              .polyhedron_facet_edge_from_vertices( { v0, v1 } )
              .value();
        }
    };

    TEST( BackgroundBRepEditRules, SharedElementsAreJudgedInEveryBlock )
    {
        TwoBlocks cube;
        const auto object = cube.object();
        const ConstraintsMap none;
        const auto& upper = cube.block( 1 );
        // (1, 1, 1) onto (1, 1, 2), both on the cut plane.
        const auto from = cube.vertex( 1, 1, 1, 1 );
        const auto to = cube.vertex( 1, 1, 1, 2 );
        EXPECT_TRUE( quarn::internal::is_collapse_vertex_vertex_allowed(
          object, upper, { from, to }, none ) );
        const auto plane_edge = cube.edge( 1, from, to );

        // A corner carried in the lower block only: its refusal is enough.
        cube.builder.background_solid_builder( cube.block( 0 ).id() )
          ->add_macro_vertex_info( uuid{}, 0, cube.vertex( 0, 1, 1, 1 ) );
        EXPECT_FALSE( quarn::internal::is_collapse_vertex_vertex_allowed(
          object, upper, { from, to }, none ) );
        EXPECT_FALSE( quarn::internal::is_collapse_vertex_vertex_allowed(
          object, cube.block( 0 ),
          { cube.vertex( 0, 1, 1, 1 ), cube.vertex( 0, 1, 1, 2 ) }, none ) );

        // A vertex of the upper block only, against an edge of both.
        const auto inner = cube.vertex( 1, 2, 1, 1 );
        EXPECT_FALSE( quarn::internal::is_collapse_edge_vertex_allowed(
          object, upper, plane_edge, inner, none ) );
        EXPECT_FALSE( quarn::internal::is_swap_edge_allowed(
          object, upper, plane_edge, inner, none ) );
        // The same edge with an edge of the upper block only.
        const auto upper_edge = cube.edge( 1, from, inner );
        EXPECT_FALSE( quarn::internal::is_collapse_edge_edge_allowed(
          object, upper, plane_edge, upper_edge ) );

        // A facet of the cut plane is on the border of each block.
        const auto facet = upper_edge.polyhedron_facet;
        const auto& solid = cube.brep.background_solid( upper );
        for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
        {
            const quarn::PolyhedronFacet each{ facet.polyhedron_id, f };
            if ( solid.is_polyhedron_facet_on_border( each ) )
            {
                EXPECT_FALSE( quarn::internal::is_swap_facet_allowed(
                  object, upper, each, none ) );
            }
        }
    }

    TEST( BackgroundBRepEditRules, MovesNeedEveryConstraintsEntry )
    {
        TwoBlocks cube;
        const auto object = cube.object();
        const Point< 3 > target{ { 1, 1, 1.5 } };
        const auto shared = cube_vertex( 2, 1, 1, 1 );
        ConstraintsMap constraints;
        EXPECT_THROW( (void) quarn::internal::is_move_point_allowed(
                        object, shared, target, constraints ),
                      std::out_of_range );
        constraints[cube.block( 0 ).id()];
        constraints[cube.block( 1 ).id()];
        EXPECT_TRUE( quarn::internal::is_move_point_allowed(
          object, shared, target, constraints ) );
        constraints[cube.block( 0 ).id()].forbidden_positions.push_back(
          Point< 3 >{ { 1, 1, 1.5 + 1e-7 } } );
        EXPECT_FALSE( quarn::internal::is_move_point_allowed(
          object, shared, target, constraints ) );
        EXPECT_TRUE( quarn::internal::is_move_point_allowed(
          object, shared, Point< 3 >{ { 1, 1, 1.6 } }, constraints ) );
        const auto loose = cube.builder.create_unique_vertex();
        EXPECT_TRUE( quarn::internal::is_move_point_allowed(
          object, loose, target, ConstraintsMap{} ) );
    }
} // namespace
