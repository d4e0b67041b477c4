/*
 * Checks that registering a record rebinds a component's vertices as listed and creates one unique
 * vertex per NO_ID entry. A shared template runs the same table of cases, then a refused entry,
 * and each test supplies the builder, the fixture maker, the component to bind and its initial
 * bindings. The three tests cover a BRep surface, a BRep block and a section surface, so both
 * overloads are exercised.
 */
#include <simplex/surface/component_unique_vertices.h>

#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/section_builder.h>
#include <kernova/model/testing/model_fixtures.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;

    // Must stay above every literal unique vertex index in the expected lists, since the check
    // tells new vertices from existing ones by comparing with it.
    constexpr index_t COMPONENT_UNIQUE_VERTICES_NEW = 1000;

    struct ComponentUniqueVerticesCase
    {
        std::string name;
        std::vector< index_t > record;
        // Expected unique vertex per vertex; NEW + k is the k-th new one.
        std::vector< index_t > expected;
        index_t nb_created;
    };

    /// Runs every case on a fresh copy of the model made by `make`, on the
    /// component `component_of( model )` whose 4 first vertices are bound
    /// to `initial`.
    template< typename Builder, typename Make, typename ComponentOf >
    void component_unique_vertices_run( Make&& make,
                                        ComponentOf&& component_of,
                                        const std::vector< index_t >& initial )
    {
        const std::vector< ComponentUniqueVerticesCase > cases{
            { "empty record binds nothing", {}, initial, 0 },
            { "given entries as given", { 3, 2, 1, 0 }, { 3, 2, 1, 0 }, 0 },
            { "absent entries in index order",
              { NO_ID, 1, NO_ID, 0 },
              { COMPONENT_UNIQUE_VERTICES_NEW,
                1,
                COMPONENT_UNIQUE_VERTICES_NEW + 1,
                0 },
              2 },
        };
        for ( const auto& item : cases )
        {
            SCOPED_TRACE( item.name );
            // A new fixture per case keeps the bindings and vertices made by one case out of the
            // next.
            auto fixture = make();
            auto& model = fixture.model;
            Builder builder{ model };
            const auto component = component_of( fixture );
            // Read before registering, because it serves both as the base of the count check and
            // as the index expected for the first new vertex.
            const auto before = model.nb_unique_vertices();
            quarn::register_component_unique_vertices(
              builder, quarn::ComponentUniqueVertices{ component, item.record } );
            // A wrong count returns from the helper at once, skipping the later cases and the
            // refusal check, as the indices expected below would mean little.
            ASSERT_EQ( model.nb_unique_vertices(), before + item.nb_created );
            // Looping over the expected list rather than the record lets the empty record still
            // verify that four initial bindings are unchanged.
            for ( index_t v = 0; v < item.expected.size(); v++ )
            {
                auto expected = item.expected[v];
                if ( expected >= COMPONENT_UNIQUE_VERTICES_NEW )
                {
                    // With 8 unique vertices before, NEW + 1 becomes 8 + 1 = 9, the second one
                    // created.
                    expected = before + ( expected -
                                          COMPONENT_UNIQUE_VERTICES_NEW );
                }
                EXPECT_EQ( model.unique_vertex( { component, v } ), expected )
                  << "vertex " << v;
            }
        }
        auto fixture = make();
        Builder builder{ fixture.model };
        // Indices run from 0, so the current count is the first one not in use, and binding vertex
        // 0 to it must raise.
        EXPECT_THROW( quarn::register_component_unique_vertices(
                        builder,
                        quarn::ComponentUniqueVertices{
                          component_of( fixture ),
                          { fixture.model.nb_unique_vertices() } } ),
                      quarn::KernovaException );
    }

    TEST( ComponentUniqueVertices, BindsBRepSurface )
    {
        // The initial bindings are not in index order here, so the empty record case would notice
        // vertices being bound to their own index.
        component_unique_vertices_run< quarn::BRepBuilder >(
          &quarn::fixtures::cube_brep,
          []( const quarn::fixtures::CubeBRep& cube )
          { return cube.model.surface( cube.surfaces.front() ).component_id(); },
          { 0, 2, 3, 1 } );
    }

    TEST( ComponentUniqueVertices, BindsBRepBlock )
    {
        component_unique_vertices_run< quarn::BRepBuilder >(
          &quarn::fixtures::cube_brep,
          []( const quarn::fixtures::CubeBRep& cube )
          { return cube.model.block( cube.block ).component_id(); },
          { 0, 1, 2, 3 } );
    }

    TEST( ComponentUniqueVertices, BindsSectionSurface )
    {
        component_unique_vertices_run< quarn::SectionBuilder >(
          &quarn::fixtures::square_section,
          []( const quarn::fixtures::SquareSection& square )
          { return square.model.surface( square.surface ).component_id(); },
          { 0, 1, 2, 3 } );
    }
} // namespace
