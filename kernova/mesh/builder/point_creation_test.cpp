/*
 * Runs the same template test on four mesh types: it copies the mesh's own points back into it,
 * then checks that infinite and NaN coordinates are refused and change nothing. The single TEST
 * calls the template once per mesh and builder pair, each time on a fresh mesh.
 */
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/mesh_library.h>
#include <limits>

namespace quarn
{
    namespace
    {
        // A point of the mesh itself is copied before the point array
        // grows (enough creations to reallocate it several times), and no
        // non-finite coordinate gets in, neither through create_point nor
        // through set_point.
        template< typename Mesh, typename Builder >
        void check_point_creation()
        {
            KernovaMeshLibrary::initialize();
            auto mesh = Mesh::create();
            auto builder = Builder::create( *mesh );
            const Point< 3 > first{ { 1.5, -2, 3 } };
            builder->create_point( first );
            // Step i copies point i, the last one created so far, so the source lies in the array
            // that is about to grow and the new vertex has index i + 1.
            for ( index_t i = 0; i < 100; ++i )
            {
                const auto vertex = builder->create_point( mesh->point( i ) );
                ASSERT_EQ( mesh->point( vertex ), first );
            }
            constexpr auto infinity = std::numeric_limits< double >::infinity();
            for ( const auto bad :
                  { infinity,
                    -infinity,
                    std::numeric_limits< double >::quiet_NaN() } )
            {
                // Only the middle coordinate is bad, so a check of the first coordinate alone
                // would not pass.
                const Point< 3 > point{ { 0, bad, 0 } };
                EXPECT_THROW( builder->create_point( point ), KernovaException );
                EXPECT_THROW( builder->set_point( 0, point ), KernovaException );
            }
            // 1 first point + 100 copies = 101, so a refused create_point leaves no vertex behind.
            EXPECT_EQ( mesh->nb_vertices(), 101 );
            // The refused set_point calls aimed at vertex 0, which still has its old coordinates.
            EXPECT_EQ( mesh->point( 0 ), first );
        }
    } // namespace

    TEST( PointCreation, SelfPointAndNonFiniteCoordinates )
    {
        check_point_creation< PointSet< 3 >, PointSetBuilder< 3 > >();
        check_point_creation< EdgedCurve< 3 >, EdgedCurveBuilder< 3 > >();
        check_point_creation< TriangulatedSurface< 3 >,
                              TriangulatedSurfaceBuilder< 3 > >();
        check_point_creation< TetrahedralSolid< 3 >,
                              TetrahedralSolidBuilder< 3 > >();
    }
} // namespace quarn
