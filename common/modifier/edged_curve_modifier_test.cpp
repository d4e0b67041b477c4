/*
 * Exercises splits, collapses, moves, clean-up and the validity queries of the curve editor on a
 * short chain of edges, once in 2D and once in 3D. The fixture gives the vertices an attribute
 * equal to their x coordinate, so interpolation can be read off directly: a new vertex on the
 * chain must carry its own x. The tests build their editor over the fixture's curve and builder,
 * edit through it and read the result from the curve itself. Where an edit leaves inactive edges
 * behind, the invariant check is told which edges still count.
 */
#include <common/modifier/edged_curve_modifier.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/mesh/mesh_library.h>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;

    template< index_t D >
    quarn::Point< D > on_x( double x )
    {
        // Value-initialisation zeroes the remaining coordinates, so one helper serves both
        // dimensions: on_x< 3 >( 1.5 ) is (1.5, 0, 0).
        std::array< double, D > values{};
        values[0] = x;
        return quarn::Point< D >{ values };
    }

    // Wraps the dimension in a type because ::testing::Types takes types, not integers.
    template< index_t D >
    struct CurveDimension
    {
        static constexpr index_t value = D;
    };

    /// The curve x - a - b - y along the x axis: vertices 0 to 3 at x = 0
    /// to 3, edges (0, 1), (1, 2), (2, 3); vertex attribute "x" holds x.
    template< typename T >
    class CurveModifier : public ::testing::Test
    {
    protected:
        static constexpr index_t D = T::value;

        static void SetUpTestSuite()
        {
            quarn::KernovaMeshLibrary::initialize();
        }

        // Members are initialised in declaration order, so curve_ must stay declared before
        // builder_, whose creation dereferences it.
        CurveModifier()
          : curve_( quarn::EdgedCurve< D >::create() )
          , builder_( quarn::EdgedCurveBuilder< D >::create( *curve_ ) )
        {
            for ( index_t v = 0; v < 4; ++v )
            {
                builder_->create_point( on_x< D >( v ) );
            }
            for ( index_t v = 0; v < 3; ++v )
            {
                builder_->create_edge( v, v + 1 );
            }
            x_ = curve_->vertex_attribute_manager()
                   .template find_or_create_attribute< quarn::VariableAttribute,
                                                       double >(
                     "x", 0., { false, true } );
            // The attribute is now linear in x: halfway between vertices 1 and 2, interpolation
            // gives 0.5 * 1 + 0.5 * 2 = 1.5.
            for ( index_t v = 0; v < 4; ++v )
            {
                x_->set_value( v, v );
            }
        }

        bool is_consistent( const quarn::EdgedCurveModifier< D >& modifier )
        {
            return quarn::detail::check_mesh_invariants(
              *curve_,
              [&modifier]( index_t edge )
              { return modifier.is_edge_active( edge ); } );
        }

        // Keeps the order in which the curve lists the edges. Callers compare the vector as it is,
        // so a changed order fails them even when the edges are the same.
        std::vector< index_t > edges_of( index_t vertex ) const
        {
            std::vector< index_t > edges;
            for ( const auto& end : curve_->edges_around_vertex( vertex ) )
            {
                edges.push_back( end.edge_id );
            }
            return edges;
        }

        std::unique_ptr< quarn::EdgedCurve< D > > curve_;
        std::unique_ptr< quarn::EdgedCurveBuilder< D > > builder_;
        std::shared_ptr< quarn::VariableAttribute< double > > x_;
    };

    using CurveDimensions = ::testing::Types< CurveDimension< 2 >, CurveDimension< 3 > >;
    TYPED_TEST_SUITE( CurveModifier, CurveDimensions );

    TYPED_TEST( CurveModifier, split_edge )
    {
        constexpr auto D = TypeParam::value;
        quarn::EdgedCurveModifier< D > modifier{ *this->curve_,
                                                 *this->builder_ };
        const auto n = modifier.split_edge( 1, on_x< D >( 1.5 ) );
        EXPECT_EQ( n, 4 );
        EXPECT_FALSE( modifier.is_edge_active( 1 ) );
        EXPECT_EQ( this->curve_->edge_vertices( 3 ),
                   ( std::array< index_t, 2 >{ 1, 4 } ) );
        EXPECT_EQ( this->curve_->edge_vertices( 4 ),
                   ( std::array< index_t, 2 >{ 4, 2 } ) );
        // Both ends exchange edge 1 for the half that touches them: vertex 1 gets edge 3 and
        // vertex 2 gets edge 4.
        EXPECT_EQ( this->edges_of( 1 ), ( std::vector< index_t >{ 0, 3 } ) );
        EXPECT_EQ( this->edges_of( 2 ), ( std::vector< index_t >{ 2, 4 } ) );
        EXPECT_DOUBLE_EQ( this->x_->value( n ), 1.5 );
        EXPECT_TRUE( this->is_consistent( modifier ) );
    }

    TYPED_TEST( CurveModifier, collapse_edge_and_clean )
    {
        constexpr auto D = TypeParam::value;
        quarn::EdgedCurveModifier< D > modifier{ *this->curve_,
                                                 *this->builder_ };
        // Neither end is reused: both give way to a new vertex 4, while the outer edges 0 and 2
        // keep their indices and are reattached to it.
        const auto info = modifier.collapse_edge( 1, on_x< D >( 1.25 ) );
        EXPECT_EQ( info.vertices.new_element, 4 );
        EXPECT_EQ( info.vertices.old_elements,
                   ( absl::InlinedVector< index_t, 4 >{ 1, 2 } ) );
        EXPECT_EQ( info.edge, 1 );
        EXPECT_EQ( this->curve_->edge_vertices( 0 ),
                   ( std::array< index_t, 2 >{ 0, 4 } ) );
        EXPECT_EQ( this->curve_->edge_vertices( 2 ),
                   ( std::array< index_t, 2 >{ 4, 3 } ) );
        EXPECT_TRUE( this->curve_->is_vertex_isolated( 1 ) );
        EXPECT_TRUE( this->curve_->is_vertex_isolated( 2 ) );
        EXPECT_EQ( modifier.updated_vertex( 1 ), 4 );
        EXPECT_EQ( modifier.updated_vertex( 2 ), 4 );
        EXPECT_DOUBLE_EQ( this->x_->value( 4 ), 1.25 );
        EXPECT_TRUE( this->is_consistent( modifier ) );

        const auto mappings = modifier.clean();
        // The position in a mapping is the old index and the value the new one, NO_ID meaning
        // removed. With vertices 1 and 2 gone, 3 becomes 1 and 4 becomes 2.
        EXPECT_EQ( mappings.edges, ( std::vector< index_t >{ 0, NO_ID, 1 } ) );
        EXPECT_EQ( mappings.vertices,
                   ( std::vector< index_t >{ 0, NO_ID, NO_ID, 1, 2 } ) );
        // Index 1 now names the former vertex 3, so the forwarding from 1 to 4 checked above must
        // not survive the clean-up.
        EXPECT_EQ( modifier.updated_vertex( 1 ), 1 );
        EXPECT_EQ( this->curve_->edge_vertices( 0 ),
                   ( std::array< index_t, 2 >{ 0, 2 } ) );
        // No activity predicate is passed here, since the clean-up has removed the inactive edge.
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( *this->curve_ ) );
    }

    TYPED_TEST( CurveModifier, move_point )
    {
        constexpr auto D = TypeParam::value;
        quarn::EdgedCurveModifier< D > modifier{ *this->curve_,
                                                 *this->builder_ };
        modifier.move_point( 1, on_x< D >( 2 ) );
        EXPECT_DOUBLE_EQ( this->x_->value( 1 ), 2 );
        EXPECT_EQ( this->curve_->point( 1 ), on_x< D >( 2 ) );
        // Vertex 1 now sits at x = 2 with value 2, so 0.5 is a quarter of the way along edge (0,
        // 1): 0.25 * 2 = 0.5.
        modifier.move_point( 1, on_x< D >( 0.5 ) );
        EXPECT_DOUBLE_EQ( this->x_->value( 1 ), 0.5 );

        const auto isolated = this->builder_->create_point( on_x< D >( 7 ) );
        // The value differs from x on purpose: with no edge to interpolate along, the move must
        // change the point and leave 42 alone.
        this->x_->set_value( isolated, 42 );
        modifier.move_point( isolated, on_x< D >( 8 ) );
        EXPECT_DOUBLE_EQ( this->x_->value( isolated ), 42 );
        EXPECT_EQ( this->curve_->point( isolated ), on_x< D >( 8 ) );
    }

    TYPED_TEST( CurveModifier, validity_and_attribute_lifetime )
    {
        constexpr auto D = TypeParam::value;
        auto& manager = this->curve_->edge_attribute_manager();
        {
            // The inner block ends the editor's life before the last check, which expects its
            // activity attribute to be gone from the curve.
            quarn::EdgedCurveModifier< D > modifier{ *this->curve_,
                                                     *this->builder_ };
            EXPECT_TRUE( manager.attribute_exists( "quarn_active" ) );
            EXPECT_TRUE(
              quarn::is_split_edge_valid( *this->curve_, 0, on_x< D >( 9 ) ) );
            EXPECT_TRUE(
              quarn::split_edge_validity( *this->curve_, 0, on_x< D >( 9 ) )
                .is_valid );
            EXPECT_TRUE(
              quarn::is_move_point_valid( *this->curve_, 0, on_x< D >( 9 ) ) );
            EXPECT_TRUE(
              quarn::move_point_validity( *this->curve_, 0, on_x< D >( 9 ) )
                .is_valid );
        }
        EXPECT_FALSE( manager.attribute_exists( "quarn_active" ) );
    }
} // namespace
