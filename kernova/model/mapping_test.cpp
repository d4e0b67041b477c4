/*
 * Checks both merge_mappings overloads on small hand-made mappings, covering one-to-many and
 * many-to-one chains, dropped pairs and types missing from the second mapping. The identifiers are
 * default-constructed, and the expectations hold only if each one is distinct.
 */
#include <gtest/gtest.h>
#include <kernova/model/mapping.h>

namespace quarn
{
    namespace
    {
        const ComponentType CORNER{ "Corner" };
        const ComponentType LINE{ "Line" };

        // Expected chains: a1 reaches c1 and c2 through b1, a2 reaches c3 through b2, and a3 is
        // lost because b3 has no output.
        TEST( ModelMapping, MergesGenericMappings )
        {
            const uuid a1, a2, a3, b1, b2, b3, c1, c2, c3;
            ModelMappings a_to_b;
            auto& corners_ab =
              a_to_b.component_mapping.modifiable_mapping( CORNER );
            corners_ab.map( a1, b1 );
            corners_ab.map( a2, b2 );
            corners_ab.map( a3, b3 );
            // Present only in a_to_b, to exercise the branch that keeps an empty type. This
            // insertion may rehash the flat_hash_map and invalidate corners_ab, so that reference
            // must not be used afterwards.
            a_to_b.component_mapping.set_mapping( LINE, {} );
            a_to_b.mesh_elements_mapping.surfaces.map( { a1, 4 }, { b1, 7 } );
            a_to_b.mesh_vertices_mapping.lines.map( { a2, 1 }, { b2, 2 } );

            ModelMappings b_to_c;
            auto& corners_bc =
              b_to_c.component_mapping.modifiable_mapping( CORNER );
            corners_bc.map( b1, c1 );
            corners_bc.map( b1, c2 );
            corners_bc.map( b2, c3 );
            b_to_c.mesh_elements_mapping.surfaces.map( { b1, 7 }, { c1, 9 } );
            // Same component as the b2 output above but vertex 3 instead of 2, so the pair must
            // not chain: the whole MeshVertex is compared, not just its identifier.
            b_to_c.mesh_vertices_mapping.lines.map( { b2, 3 }, { c3, 0 } );

            const auto merged = detail::merge_mappings( a_to_b, b_to_c );
            const auto& corners = merged.component_mapping.mapping( CORNER );
            EXPECT_EQ( corners.in2out( a1 ).size(), 2u );
            EXPECT_TRUE( corners.has_mapping_output( c2 ) );
            EXPECT_EQ( corners.in2out( a2 ).front(), c3 );
            EXPECT_FALSE( corners.has_mapping_input( a3 ) );
            EXPECT_EQ( merged.component_mapping.mapping( LINE ).size_in(), 0u );
            EXPECT_EQ( merged.component_mapping.size(), 2u );
            EXPECT_EQ(
              merged.mesh_elements_mapping.surfaces.in2out( { a1, 4 } ).front(),
              ( MeshElement{ c1, 9 } ) );
            EXPECT_EQ( merged.mesh_vertices_mapping.lines.size_in(), 0u );
            // Block is in neither input. The cast to void discards the nodiscard result.
            EXPECT_THROW( static_cast< void >( merged.component_mapping.mapping(
                            ComponentType{ "Block" } ) ),
                          std::out_of_range );
            // A dropped input behaves as one that was never mapped.
            EXPECT_THROW( static_cast< void >( corners.in2out( a3 ) ),
                          std::out_of_range );
        }

        // a1 and a2 both reach c1 through b1, so the result is many-to-one although b_to_c is
        // bijective. The second output of a2, b2, has no entry in b_to_c and is dropped, which
        // leaves a2 one output.
        TEST( ModelMapping, MergesWithACopyMapping )
        {
            const uuid a1, a2, b1, b2, c1;
            ModelGenericMapping a_to_b;
            a_to_b.modifiable_mapping( LINE ).map( a1, b1 );
            a_to_b.modifiable_mapping( LINE ).map( a2, b1 );
            a_to_b.modifiable_mapping( LINE ).map( a2, b2 );
            ModelCopyMapping b_to_c;
            b_to_c.modifiable_mapping( LINE ).map( b1, c1 );
            const auto merged = detail::merge_mappings( a_to_b, b_to_c );
            const auto& lines = merged.mapping( LINE );
            EXPECT_EQ( lines.in2out( a1 ).front(), c1 );
            EXPECT_EQ( lines.out2in( c1 ).size(), 2u );
            EXPECT_EQ( lines.in2out( a2 ).size(), 1u );
            EXPECT_FALSE( merged.has_mapping_type( CORNER ) );
        }
    } // namespace
} // namespace quarn
