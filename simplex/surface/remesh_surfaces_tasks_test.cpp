/*
 * Tests how remesh_surfaces_with schedules its tasks, using a driver that copies each background
 * surface instead of remeshing it, so that what is written and bound can be foretold exactly. A
 * test builds a Cube, passes a list of surface identifiers through run(), then inspects the output
 * meshes and their unique vertices. The drivers are made inside the call, so tests reach them
 * through two globals: a set of surfaces that must fail and a count of drivers built. Building a
 * Cube resets both, hence the failure set has to be filled after the Cube is made.
 */
#include <simplex/surface/detail/remesh_surfaces_tasks.h>

#include <absl/container/flat_hash_set.h>
#include <atomic>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/testing/model_fixtures.h>
#include <simplex/surface/surface_remesher.h>
#include <simplex/surface/testing/surface_remeshing_fixtures.h>
#include <string>
#include <vector>

namespace remesh_surfaces_tasks_test
{
    using quarn::index_t;
    using Data = quarn::RemeshingData< quarn::BRep >;

    /// Surfaces whose driver fails, read by the tasks, written only
    /// between calls.
    absl::flat_hash_set< quarn::uuid > copy_driver_failing;
    // Atomic since several tasks may build a driver at once. It counts constructions, so a driver
    // that throws later is counted too.
    std::atomic< index_t > copy_driver_count{ 0 };

    /// Copies the background surface: its registered vertices keep their
    /// output vertex, the others become new points. Fails, after copying,
    /// on the surfaces listed in copy_driver_failing.
    class CopyDriver : public quarn::internal::SurfaceRemesher< Data >
    {
    public:
        CopyDriver( Data& data, const quarn::Surface< 3 >& surface )
          : SurfaceRemesher( data, surface )
        {
            copy_driver_count++;
        }

    private:
        void do_remesh() override
        {
            const auto& background = background_mesh();
            quarn::internal::RemeshedSurface< 3 > copy;
            copy.remeshed = background.clone();
            for ( index_t v = 0; v < background.nb_vertices(); v++ )
            {
                // The clone numbers its vertices as the background does, so entry v of the mapping
                // speaks of background vertex v.
                copy.mapping.push_back( { v, is_locked( v ) } );
            }
            transfer_remeshed( copy );
            if ( copy_driver_failing.contains( background_surface().id() ) )
            {
                // The identifier in the message lets a test tell which of several failures was
                // raised.
                throw quarn::KernovaException(
                  "[CopyDriver] ", background_surface().id().string() );
            }
        }
    };

    // A cube with its lines remeshed and its output surfaces still without vertices. Building a
    // second one also resets the globals that the first one used.
    struct Cube
    {
        Cube()
          : lines( [] {
                auto cube = quarn::fixtures::cube_brep();
                // The move has to be written out: a member of a local variable is not moved
                // implicitly on return.
                return std::move( cube.model );
            }(),
                   10 )
        {
            copy_driver_failing.clear();
            copy_driver_count = 0;
        }

        Data& data() { return *lines.data; }

        const quarn::SurfaceMesh< 3 >& output_mesh( const quarn::uuid& id )
        {
            // The background identifier is not used in the output model directly: output_id leads
            // from the background component to its output one.
            return data().output().surface(
              data().output_id( data().background().surface( id ).component_id() ) )
              .get_mesh();
        }

        /// Whether every vertex of the output surface is bound (or none).
        std::optional< bool > bound( const quarn::uuid& id )
        {
            const auto& output = data().output();
            const auto& surface = output.surface(
              data().output_id( data().background().surface( id ).component_id() ) );
            index_t nb_bound{ 0 };
            const auto nb = surface.get_mesh().nb_vertices();
            // Without this case an empty surface would pass for bound, as zero bound vertices out
            // of zero are equal.
            if ( nb == 0 )
            {
                return false;
            }
            for ( index_t v = 0; v < nb; v++ )
            {
                nb_bound += output.unique_vertex( { surface.component_id(), v } )
                                != quarn::NO_ID
                              ? 1
                              : 0;
            }
            if ( nb_bound == nb )
            {
                return true;
            }
            if ( nb_bound == 0 )
            {
                return false;
            }
            // Some vertices are bound and some are not. The empty optional equals neither true nor
            // false, so a half-bound surface fails both kinds of expectation.
            return std::nullopt;
        }

        quarn::surface_remeshing_testing::LinesRemeshed< quarn::BRep > lines;
    };

    void run( Data& data, const std::vector< quarn::uuid >& surfaces )
    {
        quarn::internal::remesh_surfaces_with< CopyDriver >( data, surfaces );
    }
} // namespace remesh_surfaces_tasks_test

TEST( RemeshSurfacesTasks, BindsEverySurfaceOnItsLines )
{
    namespace t = remesh_surfaces_tasks_test;
    t::Cube cube;
    const auto before = cube.data().output().nb_unique_vertices();
    const auto surfaces = quarn::internal::background_surfaces( cube.data() );
    t::run( cube.data(), { surfaces.begin(), surfaces.end() } );
    EXPECT_EQ( t::copy_driver_count, 6 );
    // Every surface vertex stands on a corner or line point: no new one.
    EXPECT_EQ( cube.data().output().nb_unique_vertices(), before );
    for ( const auto& id : surfaces )
    {
        EXPECT_EQ( cube.output_mesh( id ).nb_vertices(), 8 );
        EXPECT_EQ( cube.bound( id ), true );
    }
    // The new Cube sets the counter back to 0, so the next check speaks of the empty list alone:
    // it is accepted and builds no driver.
    t::Cube empty;
    t::run( empty.data(), {} );
    EXPECT_EQ( t::copy_driver_count, 0 );
    // Both cubes have their lines remeshed alike, so the count taken from the first one holds for
    // the second.
    EXPECT_EQ( empty.data().output().nb_unique_vertices(), before );
}

TEST( RemeshSurfacesTasks, RefusesBadListsBeforeAnyTask )
{
    namespace t = remesh_surfaces_tasks_test;
    struct Case
    {
        std::string name;
        // Indices into the cube's surfaces; 6 is an unknown identifier.
        std::vector< quarn::index_t > list;
        std::string message;
    };
    const std::vector< Case > cases{
        { "unknown", { 0, 6 }, " in the background model" },
        { "repeated", { 0, 1, 0 }, " listed twice" },
    };
    for ( const auto& item : cases )
    {
        SCOPED_TRACE( item.name );
        t::Cube cube;
        auto surfaces = quarn::internal::background_surfaces( cube.data() );
        std::vector< quarn::uuid > list;
        const quarn::uuid unknown;
        for ( const auto s : item.list )
        {
            list.push_back( s == 6 ? unknown : surfaces[s] );
        }
        const auto before = cube.data().output().nb_unique_vertices();
        try
        {
            t::run( cube.data(), list );
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            const std::string message = error.what();
            // Searching backwards from position 0 can match only at the start, so the result is 0
            // just when the message begins with this prefix.
            EXPECT_EQ( message.rfind( "[remesh_surfaces] ", 0 ), 0 ) << message;
            EXPECT_NE( message.find( item.message ), std::string::npos )
              << message;
        }
        // Both lists start with a valid surface, yet no driver was built: the whole list is
        // checked before the first task starts.
        EXPECT_EQ( t::copy_driver_count, 0 );
        EXPECT_EQ( cube.data().output().nb_unique_vertices(), before );
        for ( const auto& id : surfaces )
        {
            EXPECT_EQ( cube.output_mesh( id ).nb_vertices(), 0 );
        }
    }
}

TEST( RemeshSurfacesTasks, FirstFailureInListOrderDecides )
{
    namespace t = remesh_surfaces_tasks_test;
    t::Cube cube;
    const auto surfaces = quarn::internal::background_surfaces( cube.data() );
    // Spawned in the order 4, 1, 2, 0; surfaces 1 and 0 fail.
    const std::vector< quarn::uuid > list{ surfaces[4], surfaces[1],
                                           surfaces[2], surfaces[0] };
    t::copy_driver_failing = { surfaces[1], surfaces[0] };
    try
    {
        t::run( cube.data(), list );
        ADD_FAILURE() << "no exception";
    }
    catch ( const quarn::KernovaException& error )
    {
        // Surface 1 precedes surface 0 in the list, so its failure is the one raised although 0
        // has the lower index.
        EXPECT_EQ( std::string{ error.what() },
                   "[CopyDriver] " + surfaces[1].string() );
    }
    EXPECT_EQ( t::copy_driver_count, 4 );
    EXPECT_EQ( cube.bound( surfaces[4] ), true );
    // Binding ends at the first failure in list order: 1 failed, 2 and 0 stand after it, and 3 was
    // not listed. Surface 2 stays unbound although its own driver succeeded.
    for ( const auto s : { 1, 2, 0, 3 } )
    {
        EXPECT_EQ( cube.bound( surfaces[s] ), false ) << "surface " << s;
    }
    // Every task ran: the failing and later surfaces keep what they wrote.
    for ( const auto s : { 4, 1, 2, 0 } )
    {
        EXPECT_EQ( cube.output_mesh( surfaces[s] ).nb_polygons(),
                   cube.data().background().surface( surfaces[s] )
                     .get_mesh().nb_polygons() );
    }
    t::copy_driver_failing.clear();
}
