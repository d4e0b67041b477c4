/*
 * Runs the two-dimensional surface remeshing on a small square of known area and checks what must
 * be conserved rather than one expected triangulation. One test locks the whole border, then
 * compares areas, locked flags and positions with the input. The other counts the metric queries
 * of a normal run, repeats the run with a metric that raises at chosen queries, and looks for
 * attributes left behind. A fresh square is built for each run, because remeshing edits the
 * surface in place.
 */
#include <absl/container/flat_hash_set.h>
#include <array>
#include <atomic>
#include <common/metric/constant_metric.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <common/modifier/triangulated_surface_epsilon_modifier.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <simplex/surface/remesh_surface_2d.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;

    /// The square [0, 4]^2: its border split into 16 unit edges (vertices 0
    /// to 15, counter-clockwise from the origin) and vertex 16 at its centre
    /// joined to every border edge.
    quarn::modifier_testing::SurfaceFixture< 2 > remesh_2d_square()
    {
        // Each side's loop stops one unit before its end corner, which the next loop adds as its
        // first point: (4, 0) is vertex 4, from the second loop. No corner is stored twice, and
        // the corners are vertices 0, 4, 8 and 12.
        std::vector< std::array< double, 2 > > points;
        for ( int k = 0; k < 4; ++k )
        {
            points.push_back( { static_cast< double >( k ), 0. } );
        }
        for ( int k = 0; k < 4; ++k )
        {
            points.push_back( { 4., static_cast< double >( k ) } );
        }
        for ( int k = 0; k < 4; ++k )
        {
            points.push_back( { 4. - k, 4. } );
        }
        for ( int k = 0; k < 4; ++k )
        {
            points.push_back( { 0., 4. - k } );
        }
        // Must be pushed after the 16 border points, since the triangles refer to the centre as
        // vertex 16.
        points.push_back( { 2., 2. } );
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t k = 0; k < 16; ++k )
        {
            // The modulo closes the fan: k = 15 gives { 16, 15, 0 }. Following the
            // counter-clockwise border keeps the signed areas positive; each triangle has base 1
            // and height 2, so area 1, which makes 16 in total.
            triangles.push_back( { 16, k, ( k + 1 ) % 16 } );
        }
        return quarn::modifier_testing::make_surface< 2 >( points, triangles );
    }

    double remesh_2d_area( const quarn::TriangulatedSurface< 2 >& surface )
    {
        double area = 0;
        for ( index_t t = 0; t < surface.nb_polygons(); ++t )
        {
            // With signed areas, a flipped triangle lowers the sum instead of passing as covered
            // ground.
            area += quarn::triangle_signed_area( surface.triangle( t ) );
        }
        return area;
    }

    /// The front's attributes still on the surface.
    std::vector< std::string > remesh_2d_leftover_attributes(
      const quarn::TriangulatedSurface< 2 >& surface )
    {
        std::vector< std::string > left;
        if ( surface.vertex_attribute_manager().attribute_exists( "vertex info" ) )
        {
            left.emplace_back( "vertex info" );
        }
        // These two are looked up among the polygon attributes, unlike "vertex info". The names
        // must match those the front creates, or the list would stay empty whatever is left on the
        // surface.
        for ( const auto* name : { "edge info", "triangle info" } )
        {
            if ( surface.polygon_attribute_manager().attribute_exists( name ) )
            {
                left.emplace_back( name );
            }
        }
        return left;
    }

    /// A constant metric of 1 that counts its queries and raises on the
    /// given one (counted from 1).
    class RemeshSurface2dFailingMetric : public quarn::Metric< 2 >
    {
    public:
        explicit RemeshSurface2dFailingMetric( index_t failing_query )
          : failing_query_( failing_query )
        {
        }

        double metric( const quarn::Point< 2 >& ) const override
        {
            return query();
        }

        double minimal_metric( const quarn::Segment< 2 >& ) const override
        {
            return query();
        }

        double minimal_metric( const quarn::Triangle< 2 >& ) const override
        {
            return query();
        }

        double average_metric() const override { return query(); }

        double median_metric() const override { return query(); }

        index_t nb_queries() const { return nb_queries_; }

    private:
        double do_minimal_metric( const quarn::Tetrahedron& ) const override
        {
            return query();
        }

        double query() const
        {
            // The pre-increment numbers the first query 1. Being atomic, it gives concurrent
            // callers distinct numbers, so a single query meets failing_query_; the counter is
            // mutable because the metric's interface is const.
            const index_t count = ++nb_queries_;
            if ( count == failing_query_ )
            {
                throw quarn::KernovaException( "metric query ", count,
                                               " refused" );
            }
            return 1;
        }

        index_t failing_query_;
        mutable std::atomic< index_t > nb_queries_{ 0 };
    };

    TEST( RemeshSurface2d, square_with_locked_border )
    {
        auto square = remesh_2d_square();
        const auto& surface = *square.surface;
        quarn::TriangulatedSurfaceEpsilonModifier< 2 > modifier{ surface,
                                                                 *square.builder };
        const quarn::ConstantMetric< 2 > metric{ 1 };
        std::vector< index_t > locked( 16 );
        for ( index_t v = 0; v < 16; ++v )
        {
            locked[v] = v;
        }
        const auto result = quarn::internal::remesh_surface(
          surface, *square.builder, modifier, metric, locked );

        ASSERT_TRUE( result.remeshed );
        const auto& remeshed = *result.remeshed;
        // The loops below use a remeshed vertex index to read the mapping, so both sizes have to
        // agree before going on.
        ASSERT_EQ( result.mapping.size(), remeshed.nb_vertices() );
        EXPECT_GT( remeshed.nb_polygons(), 0u );
        const auto area = remesh_2d_area( remeshed );
        EXPECT_LE( area, 16 + 1e-9 );
        // The front may stop with open regions. Their area is added to that of the remeshed
        // triangles, and the two must give the square's 16; with no region left, the triangles
        // alone must reach it.
        double left = 0;
        for ( const auto& region : result.remaining )
        {
            ASSERT_TRUE( region.surface );
            left += remesh_2d_area( *region.surface );
        }
        if ( result.remaining.empty() )
        {
            EXPECT_NEAR( area, 16, 1e-9 );
        }
        EXPECT_NEAR( area + left, 16, 1e-9 );

        absl::flat_hash_set< index_t > flagged;
        for ( const auto& origin : result.mapping )
        {
            if ( origin.locked )
            {
                EXPECT_TRUE( flagged.insert( origin.vertex ).second )
                  << "vertex " << origin.vertex << " flagged twice";
            }
        }
        // Equality of the sets works both ways: each border vertex has to come back flagged as
        // locked, and the unlocked centre, vertex 16, must not be among them.
        EXPECT_EQ( flagged,
                   absl::flat_hash_set< index_t >( locked.begin(), locked.end() ) );
        for ( index_t v = 0; v < remeshed.nb_vertices(); ++v )
        {
            if ( result.mapping[v].locked )
            {
                EXPECT_EQ( remeshed.point( v ),
                           surface.point( result.mapping[v].vertex ) );
            }
        }
        EXPECT_TRUE( remesh_2d_leftover_attributes( surface ).empty() );
    }

    TEST( RemeshSurface2d, failing_metric_leaves_no_attribute )
    {
        index_t nb_queries = 0;
        {
            auto square = remesh_2d_square();
            quarn::TriangulatedSurfaceEpsilonModifier< 2 > modifier{
                *square.surface, *square.builder
            };
            // NO_ID serves as a query number that the count does not reach, so this run completes
            // and only counts.
            const RemeshSurface2dFailingMetric counting{ quarn::NO_ID };
            const std::vector< index_t > locked{ 0, 4, 8, 12 };
            quarn::internal::remesh_surface(
              *square.surface, *square.builder, modifier, counting, locked );
            nb_queries = counting.nb_queries();
        }
        ASSERT_GT( nb_queries, 2u );
        // Fails at the first, a middle and the last query: 100 queries give 1, 50 and 100. The
        // last one is met only if the repeated run asks as many queries as the counting run, so
        // the square and the locked vertices must be the same in both.
        for ( const auto failing : { index_t{ 1 }, nb_queries / 2, nb_queries } )
        {
            SCOPED_TRACE( failing );
            auto square = remesh_2d_square();
            quarn::TriangulatedSurfaceEpsilonModifier< 2 > modifier{
                *square.surface, *square.builder
            };
            const RemeshSurface2dFailingMetric metric{ failing };
            const std::vector< index_t > locked{ 0, 4, 8, 12 };
            EXPECT_THROW( quarn::internal::remesh_surface( *square.surface,
                                                           *square.builder,
                                                           modifier, metric,
                                                           locked ),
                          quarn::KernovaException );
            // The square outlives the exception, so its attribute managers can still be inspected
            // here.
            EXPECT_TRUE(
              remesh_2d_leftover_attributes( *square.surface ).empty() );
        }
    }
} // namespace
