/*
 * Fills a vertex attribute of small cube meshes from a function of position and compares the
 * facets selected with the number and place expected for that function. Duplicates are looked for
 * within each insertion's share of the result, since two insertions may rightly select the same
 * facet. The helper that turns facets into indices needs the solid's facets enabled first. A
 * second test covers attributes that cannot be read as doubles.
 */
#include <algorithm>
#include <common/modifier/testing/solid_fixtures.h>
#include <explicit/detail/isovalue_block_facets.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/solid_facets.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;

    struct IsovalueFacetsTestCase
    {
        std::string name;
        // Isovalues are compared by exact equality, so a field has to give exactly the listed
        // values at the mesh points.
        std::function< double( const quarn::Point< 3 >& ) > field;
        std::vector< quarn::detail::IsovalueInsertion > insertions;
        /// Per insertion, the facets expected, as the points they lie on.
        std::function< bool( const quarn::Point< 3 >& ) > on_facet;
        // Counted over all insertions together: two that select the same 8 facets expect 16.
        index_t nb_expected;
    };

    /// The facet index of each selected facet, every one on the solid's
    /// facets whose three points satisfy the case's predicate.
    std::vector< index_t > isovalue_facets_test_indices(
      const quarn::TetrahedralSolid< 3 >& solid,
      const std::vector< quarn::PolyhedronFacet >& selected,
      const IsovalueFacetsTestCase& test_case )
    {
        // Kept in the order of the selection, which the caller relies on to cut the list by
        // insertion.
        std::vector< index_t > indices;
        for ( const auto& facet : selected )
        {
            const auto vertices = solid.polyhedron_facet_vertices( facet );
            for ( const auto vertex : vertices )
            {
                EXPECT_TRUE( test_case.on_facet( solid.point( vertex ) ) )
                  << test_case.name;
            }
            indices.push_back(
              solid.facets().facet_from_vertices( vertices ).value() );
        }
        return indices;
    }
} // namespace

TEST( IsovalueBlockFacets, selects_facets_on_an_isovalue_once_per_insertion )
{
    const auto x = []( const quarn::Point< 3 >& p ) { return p.value( 0 ); };
    // The predicate holds its own copy of the value, since the parameter is gone by the time it
    // runs.
    const auto on = []( double value )
    {
        return [value]( const quarn::Point< 3 >& p )
        { return p.value( 0 ) == value; };
    };
    const auto anywhere = []( const quarn::Point< 3 >& ) { return true; };
    // The count of 8 is a plane of 2 x 2 cell faces with two triangles each. In the case summing
    // the coordinates, merely asking that each vertex equal some isovalue would select every facet
    // instead of none.
    const std::vector< IsovalueFacetsTestCase > cases{
        // Border facets have no adjacent tetrahedron.
        { "border facets on an isovalue", x, { { "f", { 2 } } }, on( 2 ), 8 },
        { "inner facets, each seen once", x, { { "f", { 1 } } }, on( 1 ), 8 },
        { "isovalues 0 and 2", x, { { "f", { 0, 2 } } },
          []( const quarn::Point< 3 >& p )
          { return p.value( 0 ) == 0 || p.value( 0 ) == 2; },
          16 },
        { "two insertions list a facet twice", x,
          { { "f", { 2 } }, { "f", { 2, 5 } } }, on( 2 ), 16 },
        // Every vertex carries an isovalue, no facet a single one.
        { "two isovalues of one insertion on a facet",
          []( const quarn::Point< 3 >& p )
          { return p.value( 0 ) + p.value( 1 ) + p.value( 2 ); },
          { { "f", { 0, 1, 2, 3, 4, 5, 6 } } }, anywhere, 0 },
        { "no isovalue", x, { { "f", {} } }, anywhere, 0 },
    };
    for ( const auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        auto cube = quarn::test::make_cube( 2 );
        auto& solid = *cube.solid;
        // Needed by the helper's lookup from vertices to facet index; the selection itself does
        // not use it.
        solid.enable_facets();
        auto values = solid.vertex_attribute_manager()
                        .find_or_create_attribute< quarn::VariableAttribute,
                                                   double >( "f", 0. );
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            values->set_value( v, test_case.field( solid.point( v ) ) );
        }
        const auto selected =
          quarn::detail::isovalue_block_facets( solid, test_case.insertions );
        EXPECT_EQ( selected.size(), test_case.nb_expected );
        // Each insertion selects every facet it lies on exactly once.
        auto indices =
          isovalue_facets_test_indices( solid, selected, test_case );
        const auto nb_insertions = test_case.insertions.size();
        // Also keeps the division below from dividing by zero.
        if ( nb_insertions == 0 || indices.empty() )
        {
            continue;
        }
        // Holds only while all insertions of a case select equally many facets: 16 / 2 = 8 for the
        // two on x = 2, where the extra isovalue 5 matches no vertex. Uneven shares would be cut
        // in the wrong place.
        const auto per_insertion = indices.size() / nb_insertions;
        for ( std::size_t i = 0; i < nb_insertions; i++ )
        {
            std::vector< index_t > part(
              indices.begin() + i * per_insertion,
              indices.begin() + ( i + 1 ) * per_insertion );
            // Brings equal indices together, as adjacent_find compares neighbours only.
            std::sort( part.begin(), part.end() );
            EXPECT_EQ( std::adjacent_find( part.begin(), part.end() ),
                       part.end() );
        }
    }
}

// One name belongs to no attribute, the other to one holding floats. The latter is 0 at every
// vertex and 0 is the isovalue asked for, so its type alone is what gets it refused.
TEST( IsovalueBlockFacets, refuses_a_missing_or_non_double_attribute )
{
    auto cube = quarn::test::make_cube( 1 );
    cube.solid->vertex_attribute_manager()
      .find_or_create_attribute< quarn::VariableAttribute, float >( "g", 0.f );
    for ( const auto* name : { "missing", "g" } )
    {
        const std::vector< quarn::detail::IsovalueInsertion > insertions{
            { name, { 0 } }
        };
        // The cast discards a result marked nodiscard, which would otherwise draw a warning.
        EXPECT_THROW(
          (void) quarn::detail::isovalue_block_facets( *cube.solid, insertions ),
          quarn::KernovaException )
          << name;
    }
}
