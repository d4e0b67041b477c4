/*
 * Turns an editor test solid into a background solid with a builder attached, and finds edges and
 * facets by their vertices so that tests need not rely on element numbering.
 */
#pragma once

// Background solids built from the editor test solids.

#include <array>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_builder.h>
#include <background/solid/background_solid_library.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <memory>
#include <utility>

namespace quarn::test
{
    /// A background solid and its builder.
    struct BackgroundFixture
    {
        // Held by pointer so that its address stays the same when the fixture is moved, as the
        // builder is made on a reference to it. Declared first, so it is destroyed after the
        // builder.
        std::unique_ptr< internal::BackgroundSolid > solid;
        std::unique_ptr< internal::BackgroundSolidBuilder > builder;
    };

    /// The background solid of the fixture's solid (storage taken over).
    inline BackgroundFixture make_background( SolidFixture fixture )
    {
        // Must come before the background solid is created.
        BackgroundSolidLibrary::initialize();
        BackgroundFixture background;
        background.solid = std::make_unique< internal::BackgroundSolid >(
          std::move( *fixture.solid ) );
        background.builder =
          std::make_unique< internal::BackgroundSolidBuilder >(
            *background.solid );
        return background;
    }

    inline index_t edge_index( const TetrahedralSolid< 3 >& solid,
                               index_t v0,
                               index_t v1 )
    {
        // The edge must exist: value() fails on an empty result, so a wrong vertex pair stops the
        // test here.
        return solid.edges().edge_from_vertices( { v0, v1 } ).value();
    }

    inline index_t facet_index( const TetrahedralSolid< 3 >& solid,
                                index_t v0,
                                index_t v1,
                                index_t v2 )
    {
        const std::array< index_t, 3 > vertices{ v0, v1, v2 };
        return solid.facets().facet_from_vertices( vertices ).value();
    }
} // namespace quarn::test
