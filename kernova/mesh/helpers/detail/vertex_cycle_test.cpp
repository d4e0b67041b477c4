/*
 * Checks that cycles compare and hash alike whatever their starting vertex or direction, and that
 * different cycles stay different.
 */
#include <absl/container/inlined_vector.h>
#include <absl/hash/hash.h>
#include <array>
#include <gtest/gtest.h>
#include <kernova/mesh/helpers/detail/vertex_cycle.h>

namespace quarn::detail
{
    TEST( VertexCycle, SameCycleInEitherDirection )
    {
        using Small = absl::InlinedVector< index_t, 3 >;
        using Cycle = VertexCycle< Small >;
        const std::vector< std::pair< Small, Small > > equal{
            { { 1, 2, 3 }, { 2, 3, 1 } },
            { { 1, 2, 3 }, { 3, 2, 1 } },
            { { 7, 4 }, { 4, 7 } },
            { { 5 }, { 5 } }
        };
        for ( const auto& [lhs, rhs] : equal )
        {
            EXPECT_EQ( Cycle{ lhs }, Cycle{ rhs } );
            // Equal keys must hash equally, or a hash container would miss a cycle entered from
            // another vertex.
            EXPECT_EQ( absl::Hash< Cycle >{}( Cycle{ lhs } ),
                       absl::Hash< Cycle >{}( Cycle{ rhs } ) );
        }
        EXPECT_NE( Cycle( { 1, 2 } ), Cycle( { 1, 2, 3 } ) );
        EXPECT_NE( Cycle( { 1 } ), Cycle( { 1, 1 } ) );
        EXPECT_EQ( Cycle( { 3, 1, 2 } ).vertices(), ( Small{ 1, 2, 3 } ) );

        using Quad = VertexCycle< absl::InlinedVector< index_t, 4 > >;
        EXPECT_EQ( Quad( { 4, 3, 2, 1 } ).vertices(),
                   ( absl::InlinedVector< index_t, 4 >{ 1, 2, 3, 4 } ) );
        // Four vertices are needed here, as any ordering of three distinct ones is the same cycle.
        // Vertex 1 has neighbours 2 and 4 on the left but 3 and 4 on the right, so no rotation or
        // reversal matches.
        EXPECT_NE( Quad( { 1, 2, 3, 4 } ), Quad( { 1, 3, 2, 4 } ) );

        using Pair = VertexCycle< std::array< index_t, 2 > >;
        EXPECT_EQ( Pair( { 9, 2 } ), Pair( { 2, 9 } ) );
        EXPECT_EQ( Pair( { 9, 2 } ).vertices(),
                   ( std::array< index_t, 2 >{ 2, 9 } ) );
    }
} // namespace quarn::detail
