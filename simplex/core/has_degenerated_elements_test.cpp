/*
 * Checks the degeneracy tests on hand-made collapse records, without running a collapse. Tables of
 * named cases pair simulated elements with the expected answer, for a cube BRep and for a square
 * section; each row fills a new record and compares the result. The values sit just below and
 * exactly on the threshold, and cover orientation, NaN points and empty records. A separate test
 * expects an exception for a polygon index past the mesh.
 */
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/model/testing/model_fixtures.h>
#include <limits>
#include <optional>
#include <simplex/core/has_degenerated_elements.h>
#include <string>
#include <vector>

namespace degenerated_elements_test
{
    using P3 = quarn::Point< 3 >;
    using P2 = quarn::Point< 2 >;

    P3 p3( double x, double y, double z )
    {
        return P3{ { x, y, z } };
    }

    /// Surface 1 of the unit cube is its top face: polygon 0 faces +z.
    constexpr quarn::index_t TOP = 1;

    // One record to build and its expected answer. Elements are given as bare points; the test
    // attaches the triangles to the top face and the tetrahedra to the cube's block.
    struct BRepCase
    {
        std::string name;
        std::vector< std::array< P3, 3 > > triangles;
        std::vector< std::array< P3, 4 > > tetrahedra;
        // Flattens the mesh polygon being replaced, not the simulated triangle, to reach the case
        // where the current normal is missing.
        bool flatten_polygon;
        bool degenerated;
    };

    std::vector< BRepCase > brep_cases()
    {
        const double nan = std::numeric_limits< double >::quiet_NaN();
        // Right triangles with legs 1 and h have area h / 2: 1.8e-6 gives 9e-7, and 2e-6 gives
        // 1e-6, which passes. The flat tetrahedron has volume 5.4e-6 / 6 = 9e-7. The reversed
        // triangle has cross product (0, 0, -2), so its area of 1 passes and only its direction
        // fails. The perpendicular one has cross product (0, -1, 0), whose dot product with +z is
        // 0. The inverted tetrahedron has determinant -6, a volume of 1 once the sign is dropped.
        return {
            { "empty record", {}, {}, false, false },
            { "area 9e-7",
              { { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1.8e-6, 0 ) } },
              {},
              false,
              true },
            { "area exactly 1e-6",
              { { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 2e-6, 0 ) } },
              {},
              false,
              false },
            { "reversed triangle of area 1",
              { { p3( 0, 0, 1 ), p3( 0, 2, 1 ), p3( 1, 0, 1 ) } },
              {},
              false,
              true },
            { "perpendicular to its polygon",
              { { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 0, 1 ) } },
              {},
              false,
              false },
            { "replaced polygon without normal",
              { { p3( 0, 0, 1 ), p3( 1, 0, 1 ), p3( 0, 1, 1 ) } },
              {},
              true,
              true },
            { "tetrahedron of volume 9e-7",
              {},
              { { p3( 0, 0, 0 ),
                  p3( 1, 0, 0 ),
                  p3( 0, 1, 0 ),
                  p3( 0, 0, 5.4e-6 ) } },
              false,
              true },
            { "inverted tetrahedron of volume 1",
              {},
              { { p3( 0, 0, 0 ),
                  p3( 0, 6, 0 ),
                  p3( 1, 0, 0 ),
                  p3( 0, 0, 1 ) } },
              false,
              false },
            { "triangle with a NaN point",
              { { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( nan, 1, 0 ) } },
              {},
              false,
              true },
            { "tetrahedron with a NaN point",
              {},
              { { p3( 0, 0, 0 ),
                  p3( 1, 0, 0 ),
                  p3( 0, 1, 0 ),
                  p3( 0, 0, nan ) } },
              false,
              true },
            { "sound triangle and tetrahedron",
              { { p3( 0, 0, 1 ), p3( 1, 0, 1 ), p3( 0, 1, 1 ) } },
              { { p3( 0, 0, 0 ),
                  p3( 1, 0, 0 ),
                  p3( 0, 1, 0 ),
                  p3( 0, 0, 1 ) } },
              false,
              false },
        };
    }
} // namespace degenerated_elements_test

TEST( HasDegeneratedElements, BRepTable )
{
    namespace t = degenerated_elements_test;
    for ( const auto& row : t::brep_cases() )
    {
        // Built anew for each row, because flattening moves a mesh vertex and would otherwise
        // affect the rows that follow.
        auto cube = quarn::fixtures::cube_brep();
        const auto& top = cube.surfaces[t::TOP];
        if ( row.flatten_polygon )
        {
            // Vertex 2 of polygon 0 onto the middle of its edge 0-1.
            quarn::BRepBuilder builder{ cube.model };
            // The three vertices become collinear, so the polygon has zero area and no normal. The
            // simulated triangle of that row has area 0.5 and faces +z, so only the missing normal
            // can make the answer true.
            builder.surface_mesh_builder( top )->set_point(
              2, t::p3( 0.5, 0, 1 ) );
        }
        quarn::BRepElementsAfterCollapseEdge record;
        for ( const auto& points : row.triangles )
        {
            // Every simulated triangle claims to replace polygon 0, the one whose orientation the
            // expected answers rely on.
            record.triangles[top].emplace_back(
              quarn::Triangle< 3 >{ points[0], points[1], points[2] }, 0 );
        }
        for ( const auto& points : row.tetrahedra )
        {
            record.tetrahedra[cube.block].emplace_back(
              quarn::Tetrahedron{ points[0], points[1], points[2], points[3] },
              0 );
        }
        // The row name is printed on failure, since all rows share this one expectation.
        EXPECT_EQ(
          quarn::internal::has_degenerated_elements( cube.model, record ),
          row.degenerated )
          << row.name;
    }
}

// The triangle has area 0.5, so it passes the area test and the call gets as far as the index
// check.
TEST( HasDegeneratedElements, BRepPolygonPastTheMeshIsRefused )
{
    auto cube = quarn::fixtures::cube_brep();
    const auto points = std::array< quarn::Point< 3 >, 3 >{
        degenerated_elements_test::p3( 0, 0, 1 ),
        degenerated_elements_test::p3( 1, 0, 1 ),
        degenerated_elements_test::p3( 0, 1, 1 )
    };
    quarn::BRepElementsAfterCollapseEdge record;
    // The last argument is the replaced polygon's index, here past the end of the top face's mesh.
    record.triangles[cube.surfaces[degenerated_elements_test::TOP]]
      .emplace_back( quarn::Triangle< 3 >{ points[0], points[1], points[2] },
                     2 );
    // The cast to void discards the result explicitly, as the function is declared nodiscard.
    EXPECT_THROW(
      static_cast< void >(
        quarn::internal::has_degenerated_elements( cube.model, record ) ),
      quarn::KernovaException );
}

TEST( HasDegeneratedElements, SectionTable )
{
    using P2 = degenerated_elements_test::P2;
    struct Row
    {
        std::string name;
        std::array< P2, 3 > points;
        bool degenerated;
    };
    // The same threshold areas as in the BRep table. The reversed triangle is accepted here,
    // unlike there: its signed area is -1, but sections get the area test alone, with no
    // comparison to the replaced polygon.
    const std::vector< Row > rows{
        { "area 9e-7",
          { P2{ { 0, 0 } }, P2{ { 1, 0 } }, P2{ { 0, 1.8e-6 } } },
          true },
        { "area exactly 1e-6",
          { P2{ { 0, 0 } }, P2{ { 1, 0 } }, P2{ { 0, 2e-6 } } },
          false },
        { "reversed triangle of area 1",
          { P2{ { 0, 0 } }, P2{ { 0, 2 } }, P2{ { 1, 0 } } },
          false },
        { "NaN point",
          { P2{ { 0, 0 } },
            P2{ { 1, 0 } },
            P2{ { std::numeric_limits< double >::quiet_NaN(), 1 } } },
          true },
    };
    // One section serves all rows, since the test only reads it.
    const auto square = quarn::fixtures::square_section();
    // An empty record has no element to fail, so the answer is false.
    EXPECT_FALSE( quarn::internal::has_degenerated_elements(
      square.model, quarn::SectionElementsAfterCollapseEdge{} ) );
    for ( const auto& row : rows )
    {
        quarn::SectionElementsAfterCollapseEdge record;
        // The replaced index 0 has no effect on the answer, as the section overload does not read
        // it.
        record.triangles[square.surface].emplace_back(
          quarn::Triangle< 2 >{ row.points[0], row.points[1], row.points[2] },
          0 );
        EXPECT_EQ(
          quarn::internal::has_degenerated_elements( square.model, record ),
          row.degenerated )
          << row.name;
    }
}
