/*
 * Drives the shared parts of the surface remesher with small hand-made triangulations in place of
 * a real meshing step. Each test builds a unit square whose corners and lines are already
 * remeshed, then wraps a lambda in a driver. Calling remesh() on it reaches that lambda through
 * do_remesh(), with the line vertices already locked. Inside the lambda the tests call the
 * locking, transfer, merge and fill operations directly, and the triangles transferred there
 * become the output surface. What remesh() does afterwards, such as dropping repeated triangles
 * and returning the record of unique vertices, is checked on the output model once it returns.
 */
#include <simplex/surface/surface_remesher.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/surface/testing/surface_remeshing_checks.h>
#include <simplex/surface/testing/surface_remeshing_fixtures.h>
#include <simplex/testing/simplex_core_fixtures.h>
#include <stdexcept>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace surface_remesher_test
{
    using quarn::index_t;
    using quarn::NO_ID;
    using Data = quarn::RemeshingData< quarn::BRep >;
    using Driver = quarn::internal::SurfaceRemesher< Data >;
    using Triangles = std::vector< std::array< index_t, 3 > >;

    /// A driver whose dimension-specific step is the test's.
    class StepDriver : public Driver
    {
    public:
        // The step usually captures test locals by reference, so those locals are declared before
        // the driver and must stay alive until remesh() has returned.
        StepDriver( Data& data,
                    const quarn::Surface< 3 >& surface,
                    std::function< void( StepDriver& ) > step )
          : Driver( data, surface ), step_( std::move( step ) )
        {
        }

    private:
        // Passes the driver itself to the step, so a lambda can call the remesher's operations at
        // the point where a real algorithm would run.
        void do_remesh() override { step_( *this ); }

        std::function< void( StepDriver& ) > step_;
    };

    /// The unit square with its corners and lines remeshed at 10: two edges
    /// per line (the fewest), so the background surface has 8 vertices, all
    /// on lines.
    struct UnitSquare
    {
        // The target of 10 is far longer than the unit sides, so the lines get their minimum of
        // two edges: 4 corners plus 4 midpoints make the 8 vertices that the tests count on.
        UnitSquare()
          : lines( quarn::simplex_core_testing::square_model< quarn::BRep >( 1 )
                     .model,
                   10 )
        {
        }

        const quarn::Surface< 3 >& surface() const
        {
            // The reference points into the background model held by `lines`, so it must not
            // outlive this object.
            return *lines.data->background().surfaces().begin();
        }

        quarn::surface_remeshing_testing::LinesRemeshed< quarn::BRep > lines;
    };

    /// A remeshed surface on the given points: vertex i stands on
    /// background vertex origins[i], locked when flagged.
    quarn::internal::RemeshedSurface< 3 > remeshed_surface(
      const std::vector< quarn::Point< 3 > >& points,
      const std::vector< quarn::internal::VertexOrigin >& origins,
      const Triangles& triangles )
    {
        // Triangles index into `points`, and `origins` runs parallel to it, so both lists need the
        // same length and order. An empty triangle list is accepted and gives a mesh of bare
        // vertices, which is enough to test the vertex mapping alone.
        quarn::internal::RemeshedSurface< 3 > result;
        result.remeshed = quarn::TriangulatedSurface< 3 >::create();
        auto builder =
          quarn::TriangulatedSurfaceBuilder< 3 >::create( *result.remeshed );
        for ( const auto& point : points )
        {
            builder->create_point( point );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        // Adjacencies can be computed once all triangles exist, since they link triangles that
        // share an edge.
        builder->compute_polygon_adjacencies();
        // The origins are stored as given, without a check, which lets a test name a background
        // vertex that does not exist.
        result.mapping = origins;
        return result;
    }

    /// Every background vertex, locked, then the extra unlocked points.
    quarn::internal::RemeshedSurface< 3 > on_background(
      const Driver& driver,
      const Triangles& triangles,
      const std::vector< quarn::Point< 3 > >& extra = {} )
    {
        // Background vertices keep their own index here, so triangles written in background
        // numbering can be used unchanged. Extra points follow: with 8 background vertices, the
        // first extra point is vertex 8.
        std::vector< quarn::Point< 3 > > points;
        std::vector< quarn::internal::VertexOrigin > origins;
        const auto& background = driver.background_mesh();
        for ( index_t v = 0; v < background.nb_vertices(); v++ )
        {
            points.push_back( background.point( v ) );
            origins.push_back( { v, true } );
        }
        for ( const auto& point : extra )
        {
            points.push_back( point );
            // NO_ID with a false flag marks a point tied to no background vertex, so the transfer
            // has to create a new output vertex for it.
            origins.push_back( { NO_ID, false } );
        }
        return remeshed_surface( points, origins, triangles );
    }

    Triangles background_triangles( const Driver& driver )
    {
        // Copies the triangles in background numbering, which matches the vertex numbering of
        // on_background(). The 8 vertices all lie on the border, so the square has 8 - 2 = 6
        // triangles.
        const auto& background = driver.background_mesh();
        Triangles triangles;
        for ( index_t t = 0; t < background.nb_polygons(); t++ )
        {
            triangles.push_back( { background.polygon_vertex( { t, 0 } ),
                                   background.polygon_vertex( { t, 1 } ),
                                   background.polygon_vertex( { t, 2 } ) } );
        }
        return triangles;
    }

    index_t line_unique_vertex( const Data& data,
                                const quarn::Point< 3 >& point )
    {
        // The lookup compares coordinates exactly and gives NO_ID for a point that is on no output
        // line, which is how the tests tell border vertices from inner ones.
        return quarn::surface_remeshing_testing::line_unique_vertex(
          data.output(), point );
    }

    // Lies on no line of the square, and its coordinates are exact in binary, so comparing points
    // with == is reliable.
    const quarn::Point< 3 > SURFACE_REMESHER_CENTRE{ { 0.5, 0.5, 0 } };

    /// The background vertices sorted by angle around the centre, from
    /// (0,0,0): the corners sit at 0, 2, 4 and 6, the line midpoints
    /// between them.
    std::vector< index_t > border_order( const Driver& driver )
    {
        const auto& background = driver.background_mesh();
        std::vector< std::pair< double, index_t > > angles;
        for ( index_t v = 0; v < background.nb_vertices(); v++ )
        {
            const auto& point = background.point( v );
            // atan2 gives angles from -pi to pi. The corner (0,0,0) has -3pi/4, the smallest of
            // the eight, so it comes first; the midpoint (0,0.5,0) has exactly +pi, so it comes
            // last. Position 2 is therefore the corner (1,0,0).
            angles.emplace_back( std::atan2( point.value( 1 ) - 0.5,
                                             point.value( 0 ) - 0.5 ),
                                 v );
        }
        std::sort( angles.begin(), angles.end() );
        std::vector< index_t > order;
        for ( const auto& [angle, vertex] : angles )
        {
            order.push_back( vertex );
        }
        return order;
    }
} // namespace surface_remesher_test

TEST( SurfaceRemesher, LocksLineVerticesAndTransfersTriangles )
{
    namespace t = surface_remesher_test;
    t::UnitSquare square;
    auto& data = *square.lines.data;
    std::vector< quarn::index_t > locked;
    quarn::index_t nb_output_vertices{ 0 };
    t::StepDriver driver{ data, square.surface(),
      [&]( t::StepDriver& self )
      {
          // The locks are copied out because they are checked after remesh() has returned.
          const auto locks = self.lock_vertices();
          locked.assign( locks.begin(), locks.end() );
          // Read before any transfer, so the count shows that the line vertices are already in the
          // output surface when the step starts.
          nb_output_vertices = self.remeshed().nb_vertices();
          const auto mapping = self.transfer_remeshed(
            t::on_background( self, t::background_triangles( self ) ) );
          for ( quarn::index_t v = 0; v < mapping.size(); v++ )
          {
              // Asking again for a locked vertex must give back the output vertex it already has,
              // the same one the transfer used, and not a second copy.
              EXPECT_EQ( mapping[v], self.add_remeshed_point( v ) );
          }
      } };
    // Nothing is locked before remesh() runs, while the step sees all 8 line vertices; the locking
    // is thus part of remesh(), ahead of do_remesh().
    EXPECT_TRUE( driver.lock_vertices().empty() );
    const auto nb_triangles = driver.background_mesh().nb_polygons();
    const auto record = driver.remesh();
    // Sorting makes the comparison independent of the order in which the locks are listed.
    std::sort( locked.begin(), locked.end() );
    EXPECT_EQ( locked,
               ( std::vector< quarn::index_t >{ 0, 1, 2, 3, 4, 5, 6, 7 } ) );
    EXPECT_EQ( nb_output_vertices, 8 );
    // The output surface has its own id, so it must be looked up from the id of the background
    // surface.
    const auto& output_id = data.output_id( square.surface().component_id() );
    const auto& output = data.output().surface( output_id ).get_mesh();
    EXPECT_EQ( output.nb_polygons(), nb_triangles );
    EXPECT_EQ( record.component_id,
               ( quarn::ComponentID{
                 quarn::Surface< 3 >::component_type_static(), output_id } ) );
    // An assertion that stops the test, because the loop below indexes the record up to 7.
    ASSERT_EQ( record.unique_vertices.size(), 8 );
    for ( quarn::index_t o = 0; o < 8; o++ )
    {
        EXPECT_NE( record.unique_vertices[o], quarn::NO_ID );
        // The record is indexed by output vertex. Finding the expected unique vertex by position
        // shows that the surface is joined to the lines at the right places, whatever the
        // numbering.
        EXPECT_EQ( record.unique_vertices[o],
                   t::line_unique_vertex( data, output.point( o ) ) );
    }
}

TEST( SurfaceRemesher, DeletesEveryCopyOfARepeatedTriangle )
{
    namespace t = surface_remesher_test;
    // Fan of the 8 border vertices (by angle, see border_order) around the
    // centre, vertex 8, plus repeated copies of some fan triangles.
    struct Case
    {
        std::string name;
        // Vertices are given as positions in border_order(), with 8 for the centre, so the cases
        // do not depend on how the background numbers its vertices.
        t::Triangles repeats;
        // Position of the vertex that must vanish because no remaining triangle uses it; nullopt
        // when all 9 vertices stay.
        std::optional< quarn::Point< 3 > > lost;
        quarn::index_t nb_polygons;
    };
    // A repeated triangle loses all its copies, not just the surplus. In the first case fan
    // triangles 1 and 2 both go, leaving 8 - 2 = 6, and position 2 belonged to no other triangle.
    // In the second case three copies of fan triangle 0 go, leaving 7, but positions 0 and 1 are
    // still used by the neighbouring triangles, so no vertex is lost.
    const std::vector< Case > cases{
        { "a corner losing its triangles is renumbered away",
          { { 1, 2, 8 }, { 2, 3, 8 } },
          quarn::Point< 3 >{ { 1, 0, 0 } },
          6 },
        { "any order or orientation, three copies",
          { { 1, 8, 0 }, { 1, 0, 8 } },
          std::nullopt,
          7 },
        { "nothing repeated", {}, std::nullopt, 8 },
    };
    for ( const auto& item : cases )
    {
        SCOPED_TRACE( item.name );
        t::UnitSquare square;
        auto& data = *square.lines.data;
        quarn::index_t lost_vertex{ quarn::NO_ID };
        t::StepDriver driver{ data, square.surface(),
          [&]( t::StepDriver& self )
          {
              const auto order = t::border_order( self );
              t::Triangles triangles;
              for ( quarn::index_t k = 0; k < 8; k++ )
              {
                  // The modulo closes the fan: for k = 7 the triangle joins positions 7 and 0 to
                  // the centre.
                  triangles.push_back( { order[k], order[( k + 1 ) % 8], 8 } );
              }
              for ( const auto& repeat : item.repeats )
              {
                  // `order` holds the 8 border vertices alone, so the centre's index 8 has to
                  // bypass it.
                  triangles.push_back( { repeat[0] == 8 ? 8 : order[repeat[0]],
                                         repeat[1] == 8 ? 8 : order[repeat[1]],
                                         repeat[2] == 8 ? 8 : order[repeat[2]] } );
              }
              const auto mapping = self.transfer_remeshed( t::on_background(
                self, triangles, { t::SURFACE_REMESHER_CENTRE } ) );
              if ( item.lost )
              {
                  // The index is noted while the vertex still exists, since remesh() removes it
                  // after the step. Position 2 is the corner (1,0,0), so a new case that loses
                  // another vertex needs this position changed too.
                  lost_vertex = mapping[order[2]];
                  EXPECT_EQ( self.remeshed().point( lost_vertex ), *item.lost );
              }
          } };
        const auto record = driver.remesh();
        const auto& output =
          data.output()
            .surface( data.output_id( square.surface().component_id() ) )
            .get_mesh();
        EXPECT_EQ( output.nb_polygons(), item.nb_polygons );
        // The fan starts with 9 vertices, 8 on the border and the centre; losing one leaves 8.
        const quarn::index_t nb_vertices = item.lost ? 8 : 9;
        ASSERT_EQ( output.nb_vertices(), nb_vertices );
        // The deleted vertex is followed by others, which are renumbered.
        EXPECT_TRUE( !item.lost || lost_vertex + 1 < nb_vertices );
        ASSERT_EQ( record.unique_vertices.size(), nb_vertices );
        for ( quarn::index_t v = 0; v < nb_vertices; v++ )
        {
            const auto& point = output.point( v );
            // With nothing lost the right side is nullopt, which never equals an optional holding
            // a point, so the check then passes for each vertex.
            EXPECT_NE( std::optional< quarn::Point< 3 > >{ point }, item.lost );
            // The centre is on no line, so the record must hold NO_ID for it; border vertices must
            // still match their line after the renumbering.
            const auto expected = point == t::SURFACE_REMESHER_CENTRE
                                    ? quarn::NO_ID
                                    : t::line_unique_vertex( data, point );
            EXPECT_EQ( record.unique_vertices[v], expected ) << "vertex " << v;
        }
    }
}

TEST( SurfaceRemesher, RefusesAnEmptyResultAndAMissingLineAttribute )
{
    namespace t = surface_remesher_test;
    {
        t::UnitSquare square;
        t::StepDriver driver{ *square.lines.data, square.surface(),
          []( t::StepDriver& self )
          {
              // Transferring the same 6 triangles twice makes each one a duplicate. All 12 are
              // dropped and nothing is left, which is the count quoted in the expected message.
              for ( quarn::index_t copy = 0; copy < 2; copy++ )
              {
                  self.transfer_remeshed(
                    t::on_background( self, t::background_triangles( self ) ) );
              }
          } };
        try
        {
            driver.remesh();
            // Reached when remesh() returns normally, so a missing exception fails the test
            // instead of passing silently.
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_EQ( std::string{ error.what() },
                       "[SurfaceRemesher::remesh] Remeshed surface "
                         + square.surface().id().string()
                         + " empty (12 triangles built, dropped as doubled on "
                           "the same three vertices)" );
        }
    }
    {
        t::UnitSquare square;
        const auto& line = *square.lines.data->background().lines().begin();
        // Removing the attribute from one line is enough to make remesh() fail.
        line.get_mesh().vertex_attribute_manager().delete_attribute(
          quarn::REMESHED_LINE_ATTRIBUTE );
        // The step does nothing, and the driver is built outside the try block: the exception has
        // to come from remesh(), not from the constructor or the step.
        t::StepDriver driver{ *square.lines.data, square.surface(),
                              []( t::StepDriver& ) {} };
        try
        {
            driver.remesh();
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            // Matching the text tells this failure apart from the empty-surface exception, which
            // has the same type.
            EXPECT_NE( std::string{ error.what() }.find(
                         "[AttributeManager::find_attribute] You have to "
                         "create an attribute before using it." ),
                       std::string::npos )
              << error.what();
        }
    }
}

TEST( SurfaceRemesher, FollowsMergedVertices )
{
    namespace t = surface_remesher_test;
    // Above the background vertices 0 to 7, so neither this index nor the next one is locked at
    // the start.
    constexpr quarn::index_t fresh{ 20 };
    struct Case
    {
        std::string name;
        quarn::MultiMapping< quarn::index_t > mapping;
        quarn::index_t vertex;
        // The background vertex whose output vertex `vertex` has afterwards
        // (NO_ID: none).
        quarn::index_t source;
    };
    // Each mapping lists the new vertex first, then the old vertices merged into it. In the third
    // case NO_ID is passed over and 2 is used, so vertex 20 takes over the output vertex of 2. In
    // the fourth, vertex 1 already has an output vertex and does not take that of 0.
    const std::vector< Case > cases{
        { "takes the old vertex's output vertex", { fresh, { 0 } }, fresh, 0 },
        { "an old vertex equal to the new one is ignored",
          { fresh, { fresh } }, fresh, quarn::NO_ID },
        { "the absent index is skipped",
          { fresh, { quarn::NO_ID, 2 } }, fresh, 2 },
        { "a mapped new vertex keeps its output vertex", { 1, { 0 } }, 1, 1 },
        { "an unlocked old vertex gives nothing",
          { fresh, { fresh + 1 } }, fresh, quarn::NO_ID },
    };
    for ( const auto& item : cases )
    {
        SCOPED_TRACE( item.name );
        t::UnitSquare square;
        t::StepDriver driver{ *square.lines.data, square.surface(),
          [&]( t::StepDriver& self )
          {
              // Read before the update, so that the expected value cannot be influenced by the
              // merge under test.
              const auto expected = item.source == quarn::NO_ID
                                      ? quarn::NO_ID
                                      : self.add_remeshed_point( item.source );
              self.update_vertices( { item.mapping } );
              // The list of locked vertices still has 8 entries after the update, even in the
              // cases where is_locked() becomes true for vertex 20.
              EXPECT_EQ( self.lock_vertices().size(), 8 );
              EXPECT_EQ( self.is_locked( item.vertex ),
                         expected != quarn::NO_ID );
              if ( expected != quarn::NO_ID )
              {
                  EXPECT_EQ( self.add_remeshed_point( item.vertex ), expected );
              }
              // Gives the surface some triangles, as remesh() throws on an empty result.
              self.transfer_remeshed(
                t::on_background( self, t::background_triangles( self ) ) );
          } };
        driver.remesh();
    }
}

TEST( SurfaceRemesher, TransferFailuresKeepWhatWasWritten )
{
    namespace t = surface_remesher_test;
    t::UnitSquare square;
    t::StepDriver driver{ *square.lines.data, square.surface(),
      []( t::StepDriver& self )
      {
          const auto before = self.remeshed().nb_vertices();
          // A locked origin that was never registered, after a new point.
          EXPECT_THROW(
            self.transfer_remeshed( t::remeshed_surface(
              { t::SURFACE_REMESHER_CENTRE, t::SURFACE_REMESHER_CENTRE },
              { { quarn::NO_ID, false }, { 21, true } }, {} ) ),
            std::out_of_range );
          // Points are written in order: the free centre is added, then the unknown origin 21
          // throws. The vertex already added stays, as nothing is rolled back.
          EXPECT_EQ( self.remeshed().nb_vertices(), before + 1 );
          // A polygon vertex outside the mapping, at the second polygon.
          const auto surface =
            t::on_background( self, { { 0, 1, 2 }, { 0, 2, 3 } } );
          // Covers vertices 0 to 2. The first polygon fits, while the second uses vertex 3 and
          // throws after the first has been written.
          const std::vector< quarn::index_t > mapping{ 0, 1, 2 };
          EXPECT_THROW(
            self.transfer_remeshed_polygons( *surface.remeshed, mapping ),
            std::out_of_range );
          EXPECT_EQ( self.remeshed().nb_polygons(), 1 );
      } };
    // The one polygon left by the failed transfer is enough for remesh() to finish without an
    // empty-surface exception.
    driver.remesh();
}

TEST( SurfaceRemesher, FillsAndMapsARegion )
{
    namespace t = surface_remesher_test;
    t::UnitSquare square;
    t::StepDriver driver{ *square.lines.data, square.surface(),
      []( t::StepDriver& self )
      {
          // The unit square's 4 corners (remeshed vertices 3, 2, 1 and 0)
          // around a free centre.
          quarn::internal::RemainingSurface< 3 > region;
          const std::vector< quarn::Point< 3 > > points{
              quarn::Point< 3 >{ { 0, 0, 0 } }, quarn::Point< 3 >{ { 1, 0, 0 } },
              quarn::Point< 3 >{ { 1, 1, 0 } }, quarn::Point< 3 >{ { 0, 1, 0 } },
              t::SURFACE_REMESHER_CENTRE
          };
          std::vector< quarn::internal::VertexOrigin > origins;
          for ( quarn::index_t v = 0; v < 5; v++ )
          {
              // Vertex 1 alone is locked, which separates the two paths of the transfer: reuse of
              // an existing output vertex and creation of a new one.
              origins.push_back( { v, v == 1 } );
          }
          auto fan = t::remeshed_surface( points, origins,
            { { 0, 1, 4 }, { 1, 2, 4 }, { 2, 3, 4 }, { 3, 0, 4 } } );
          // The region takes over the mesh, and fill_remaining() later changes it in place.
          region.surface = std::move( fan.remeshed );
          region.remeshed_vertices = { 3, 2, 1, 0, quarn::NO_ID };
          region.background_vertices = { 0, 1, 2, 3, 4 };
          // Two lookups lead from a region vertex to an output vertex: region vertex v goes to
          // remeshed_vertices[v], which indexes `parent`. Region vertex 1 gives 2, and parent[2]
          // is 5.
          const std::vector< quarn::index_t > parent{ 7, 6, 5, 4 };
          const auto before = self.remeshed().nb_vertices();

          // A surface remeshed on the region: vertex 1 is locked on region
          // vertex 1, the others are new points.
          const auto on_region = t::remeshed_surface( points, origins, {} );
          const auto mapping =
            self.transfer_remeshed( region, on_region, parent );
          EXPECT_EQ( mapping[1], 5 );
          for ( const quarn::index_t v : { 0, 2, 3, 4 } )
          {
              // New points are numbered in order, skipping the locked vertex 1: vertex 0 becomes
              // `before`, and vertices 2, 3 and 4 become `before` + 1, + 2 and + 3.
              EXPECT_EQ( mapping[v], before + ( v == 0 ? 0 : v - 1 ) );
          }
          ASSERT_EQ( self.remeshed().nb_vertices(), before + 4 );

          // The earlier transfer left the region untouched, so the fill starts from the full fan
          // of 5 vertices and 4 triangles.
          const auto filled = self.fill_remaining( region, parent );
          const auto& mesh = *region.surface;
          // The "locks" attribute must not remain on the region's mesh once the fill is done.
          EXPECT_FALSE(
            mesh.vertex_attribute_manager().attribute_exists( "locks" ) );
          // The centre collapses onto a corner; no point is added.
          EXPECT_EQ( mesh.nb_vertices(), 4 );
          // Four corners with no inner vertex make a square of two triangles.
          EXPECT_EQ( mesh.nb_polygons(), 2 );
          EXPECT_EQ( self.remeshed().nb_vertices(), before + 4 );
          for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
          {
              // Corner c maps to parent[3 - c] = 4 + c.
              const auto& point = mesh.point( v );
              // The corner is found from its coordinates, because removing the centre may renumber
              // the vertices. For example (1,1,0) is corner 2 and must map to 6.
              const quarn::index_t corner =
                point.value( 1 ) == 0 ? ( point.value( 0 ) == 0 ? 0 : 1 )
                                      : ( point.value( 0 ) == 0 ? 3 : 2 );
              EXPECT_EQ( filled[v], 4 + corner );
          }
          self.transfer_remeshed_polygons( mesh, filled );
          // The surface transferred before had vertices but no triangles, so these two are the
          // first polygons of the output and keep remesh() from failing as empty.
          EXPECT_EQ( self.remeshed().nb_polygons(), 2 );
      } };
    driver.remesh();
}
