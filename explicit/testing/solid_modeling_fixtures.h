/*
 * Builds ready-made inputs for explicit modelling tests: a cube wrapped in a modeller, a closed
 * octahedral surface that fits inside a cube, and a unit cube model carrying a sampled scalar
 * field. Both cube functions initialize ExplicitBRepLibrary before making anything, then work on
 * the solid and builder pair returned by make_cube and hand the finished object to the caller.
 */
#pragma once

#include <array>
#include <background/brep/testing/background_brep_models.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <explicit/brep_solid_modeler.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/explicit_meshes.h>
#include <functional>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/model/brep.h>
#include <memory>
#include <utility>

/// Inputs of the solid modeller and volumic inserter tests.
namespace quarn::explicit_testing
{
    /// A modeller over make_cube( n, jitter ).
    inline BRepSolidModeler cube_solid_modeler( index_t n, double jitter = 0 )
    {
        ExplicitBRepLibrary::initialize();
        auto cube = test::make_cube( n, jitter );
        // The builder is released while the solid is still in place, so that no builder outlives
        // the move out of *cube.solid.
        cube.builder.reset();
        return BRepSolidModeler{ std::move( *cube.solid ) };
    }

    inline constexpr double OCTAHEDRON_RADIUS{ 1.3 };

    /// The octahedron of radius OCTAHEDRON_RADIUS around (2.1, 1.9, 2.05),
    /// facing out: inside make_cube( 4 ), its vertices off the grid.
    inline std::unique_ptr< TriangulatedSurface< 3 > > octahedron_surface()
    {
        const double r{ OCTAHEDRON_RADIUS };
        const std::array< double, 3 > c{ 2.1, 1.9, 2.05 };
        // Vertices 0 to 5 are the +x, -x, +y, -y, +z and -z tips, so x spans 0.8 to 3.4. The first
        // four triangles meet at tip 4, the last four at tip 5; swapping two indices of a triangle
        // would turn it inward.
        return make_surface( { { c[0] + r, c[1], c[2] },
                               { c[0] - r, c[1], c[2] },
                               { c[0], c[1] + r, c[2] },
                               { c[0], c[1] - r, c[2] },
                               { c[0], c[1], c[2] + r },
                               { c[0], c[1], c[2] - r } },
                             { { 0, 2, 4 },
                               { 2, 1, 4 },
                               { 1, 3, 4 },
                               { 3, 0, 4 },
                               { 2, 0, 5 },
                               { 1, 2, 5 },
                               { 3, 1, 5 },
                               { 0, 3, 5 } } );
    }

    /// make_cube( n, jitter ) scaled into [0, 1]^3 as one block, with the
    /// interpolable double vertex attribute "f" set to field( point ).
    inline BRep unit_cube_model(
      index_t n,
      const std::function< double( const Point< 3 >& ) >& field,
      double jitter = 0 )
    {
        ExplicitBRepLibrary::initialize();
        auto cube = test::make_cube( n, jitter );
        auto& solid = *cube.solid;
        auto values =
          solid.vertex_attribute_manager()
            .find_or_create_attribute< VariableAttribute, double >(
              "f", 0., { false, true } );
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            const auto& point = solid.point( v );
            // Computed as a separate point before set_point, because point may refer into the
            // solid. With n = 4, a coordinate of 2 becomes 0.5; n must not be 0.
            const Point< 3 > scaled{ { point.value( 0 ) / n,
                                       point.value( 1 ) / n,
                                       point.value( 2 ) / n } };
            cube.builder->set_point( v, scaled );
            values->set_value( v, field( scaled ) );
        }
        return test::solid_brep( std::move( cube ) );
    }
} // namespace quarn::explicit_testing
