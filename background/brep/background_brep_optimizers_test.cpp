/*
 * Tests the epsilon optimizer, the generic optimizer and the decimator on small models made of
 * cubes or a bipyramid. Most tests follow one path: build an Optimized model, measure it, run one
 * editor, then measure again and compare. The measures are the tetrahedron counts, the volume, the
 * worst shape and the marked vertices, and the marks must be set before they are recorded. Some
 * tests also run in an empty working directory to see that no file is left there.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <background/brep/background_brep_decimator.h>
#include <background/brep/background_brep_epsilon_optimizer.h>
#include <background/brep/background_brep_generic_optimizer.h>
#include <background/brep/testing/background_brep_fixtures.h>
#include <background/common/internal_distance.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;
    using quarn::internal::BackgroundBRepConstraintModifier;
    using quarn::internal::BlockTetrahedron;
    using quarn::test::BackgroundBRepFixture;
    using quarn::test::cube_blocks_brep;

    /// Runs the scope in a new empty working directory, and tells whether it
    /// is still empty.
    class EmptyWorkingDirectory
    {
    public:
        // The former directory is stored before the change, so that the destructor can go back to
        // it.
        EmptyWorkingDirectory()
          : previous_{ std::filesystem::current_path() }
        {
            std::string pattern = ( std::filesystem::temp_directory_path() /
                                    "background_brep_XXXXXX" )
                                    .string();
            // mkdtemp replaces the six X characters in place with a unique suffix, hence the
            // writable string.
            directory_ = mkdtemp( pattern.data() );
            std::filesystem::current_path( directory_ );
        }

        ~EmptyWorkingDirectory()
        {
            // Leaves the directory before deleting it, so the process is not left in a working
            // directory that no longer exists.
            std::filesystem::current_path( previous_ );
            std::filesystem::remove_all( directory_ );
        }

        // Any entry counts, so a single file or folder left by the tested code makes it false.
        [[nodiscard]] bool is_empty() const
        {
            return std::filesystem::is_empty( directory_ );
        }

    private:
        std::filesystem::path previous_;
        std::filesystem::path directory_;
    };

    // A model with its constraint modifier and two measures, volume and worst_shape, taken before
    // and after an edit.
    struct Optimized : BackgroundBRepFixture
    {
        explicit Optimized( quarn::BRep model )
          : BackgroundBRepFixture{ std::move( model ) }
          , constrained{ { brep, *modifier }, builder, {} }
        {
        }

        std::vector< quarn::internal::BlockTetrahedron > every_tetrahedron()
          const
        {
            return quarn::test::every_block_tetrahedron( brep );
        }

        /// Volume of the active tetrahedra of every block.
        double volume()
        {
            double total{ 0 };
            for ( const auto& t : every_tetrahedron() )
            {
                // Replaced tetrahedra stay in the mesh as inactive ones; counting them would add
                // the same space twice.
                if ( modifier->is_tetrahedron_active( t.block(), t.element ) )
                {
                    // The volume is signed, so an inverted tetrahedron lowers the total instead of
                    // passing unnoticed.
                    total += quarn::tetrahedron_signed_volume(
                      brep.background_solid( t.block() )
                        .tetrahedron( t.element ) );
                }
            }
            return total;
        }

        /// The active tetrahedron of smallest internal distance over its
        /// longest edge.
        double worst_shape()
        {
            // The starting value 1 is an upper bound, as no internal distance exceeds the longest
            // edge. It is also the result when nothing is active.
            double worst{ 1 };
            for ( const auto& t : every_tetrahedron() )
            {
                if ( !modifier->is_tetrahedron_active( t.block(), t.element ) )
                {
                    continue;
                }
                const auto tetrahedron =
                  brep.background_solid( t.block() ).tetrahedron( t.element );
                double longest{ 0 };
                const auto& v = tetrahedron.vertices();
                // Goes through all 16 ordered pairs; a vertex paired with itself gives 0 and
                // leaves the maximum unchanged.
                for ( const auto a : { 0, 1, 2, 3 } )
                {
                    for ( const auto b : { 0, 1, 2, 3 } )
                    {
                        longest = std::max( longest,
                                            quarn::point_point_distance(
                                              v[a].get(), v[b].get() ) );
                    }
                }
                // Dividing by the longest edge makes the measure independent of size: a smallest
                // distance of 0.01 with a longest edge of 2 gives 0.005. Lower is flatter.
                worst = std::min(
                  worst,
                  quarn::internal::minimal_tetrahedron_internal_distance(
                    tetrahedron )
                      .distance /
                    longest );
            }
            return worst;
        }

        BackgroundBRepConstraintModifier constrained;
    };

    /// Tetrahedra from each block's former count on, for the counts.
    absl::flat_hash_set< BlockTetrahedron > created_since(
      const quarn::internal::BackgroundBRep& brep,
      const std::vector< index_t >& counts )
    {
        absl::flat_hash_set< BlockTetrahedron > created;
        // Follows the order of brep.blocks(), so counts must come from tetrahedron_counts on the
        // same model.
        index_t b{ 0 };
        for ( const auto& block : brep.blocks() )
        {
            // Edits append tetrahedra and keep the replaced ones, so the indices from the former
            // count on are the new ones: a count going from 6 to 9 gives 6, 7 and 8. Those created
            // and later replaced are included.
            for ( auto t = counts[b]; t < block.get_mesh().nb_polyhedra(); t++ )
            {
                created.emplace( block, t );
            }
            b++;
        }
        return created;
    }

    // One count per block, in block order, inactive tetrahedra included. An edit that appends a
    // tetrahedron therefore changes it, even if the number of active ones stays the same.
    std::vector< index_t > tetrahedron_counts(
      const quarn::internal::BackgroundBRep& brep )
    {
        std::vector< index_t > counts;
        for ( const auto& block : brep.blocks() )
        {
            counts.push_back( block.get_mesh().nb_polyhedra() );
        }
        return counts;
    }

    // Well-shaped cubes need no repair: nothing is created and the counts stay the same, while the
    // start and end messages are still logged once each.
    TEST( BackgroundBRepOptimizers, EpsilonOptimizerPassesOverSoundTetrahedra )
    {
        Optimized model{ cube_blocks_brep( 2, 2 ) };
        const auto counts = tetrahedron_counts( model.brep );
        quarn::detail::LoggerCapture capture;
        EXPECT_TRUE( quarn::internal::epsilon_optimize_background_brep_elements(
                       model.constrained, model.every_tetrahedron() )
                       .empty() );
        EXPECT_EQ( capture.count( "EPSILON OPTIMIZE BEGINING " ), 1 );
        EXPECT_EQ( capture.count( "EPSILON OPTIMIZE ENDED " ), 1 );
        EXPECT_EQ( tetrahedron_counts( model.brep ), counts );
        // The generic optimizer accepts an empty list and creates nothing.
        EXPECT_TRUE( quarn::internal::optimize_background_brep_elements(
                       model.constrained, {} )
                       .empty() );
    }

    // Checks that the solid is still a proper manifold after a repair where the obvious edits
    // would duplicate an edge, whether the repair finishes or gives up with an exception.
    TEST( BackgroundBRepOptimizers, EpsilonOptimizerMakesNoEdgeTwice )
    {
        // The ring vertex 2 lies 1e-8 from the axis {0, 1}: swapping the
        // axis towards 2, or moving 2 onto it, would make again the edge
        // {2, 4} that a far tetrahedron holds.
        Optimized model{ quarn::test::solid_brep(
          quarn::test::make_bipyramid_with_diagonal(
            quarn::Point< 3 >{ { 1e-8, 0, 0 } } ) ) };
        try
        {
            static_cast< void >(
              quarn::internal::epsilon_optimize_background_brep_elements(
                model.constrained, model.every_tetrahedron() ) );
        }
        catch ( const quarn::KernovaException& )
        {
            // Leaving the degeneracy is allowed; corrupting the solid is not.
        }
        for ( const auto& block : model.brep.blocks() )
        {
            // Comparing with an empty list, rather than testing for emptiness, prints the problems
            // found when the check fails.
            EXPECT_EQ( quarn::test::manifold_problems(
                         model.modifier->block_modifier( block ) ),
                       std::vector< std::string >{} );
        }
    }

    // Checks both the message raised when the budget runs out and that the solid is as it was.
    TEST( BackgroundBRepOptimizers, EpsilonOptimizerGivesUpPastItsBudget )
    {
        // A budget of no repair gives up at the first degenerate
        // tetrahedron, before any edit.
        Optimized model{ quarn::test::solid_brep(
          quarn::test::make_bipyramid_with_diagonal(
            quarn::Point< 3 >{ { 1e-8, 0, 0 } } ) ) };
        const auto& block = model.block( 0 );
        const auto nb_tetrahedra =
          model.brep.background_solid( block ).nb_polyhedra();
        try
        {
            // The last argument is the budget, here 0 repairs. The cast discards the returned
            // tetrahedra.
            static_cast< void >(
              quarn::internal::epsilon_optimize_background_brep_elements(
                model.constrained, model.every_tetrahedron(), 0 ) );
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_STREQ( error.what(),
                          "[BackgroundBRepEpsilonOptimizer] Too many repairs" );
        }
        // Tetrahedra are appended by edits and not erased, so an equal count shows that none was
        // made.
        EXPECT_EQ( model.brep.background_solid( block ).nb_polyhedra(),
                   nb_tetrahedra );
    }

    TEST( BackgroundBRepOptimizers, RefuseTetrahedraOutsideTheirBlocks )
    {
        Optimized model{ cube_blocks_brep( 1, 1 ) };
        // Index 6 lies past the last tetrahedron of the single block.
        const std::vector< BlockTetrahedron > outside{ { model.block( 0 ),
                                                         6 } };
        EXPECT_THROW(
          static_cast< void >(
            quarn::internal::epsilon_optimize_background_brep_elements(
              model.constrained, outside ) ),
          quarn::KernovaException );
        EXPECT_THROW( static_cast< void >(
                        quarn::internal::optimize_background_brep_elements(
                          model.constrained, outside ) ),
                      quarn::KernovaException );
    }

    // Strongly jittered cubes give the optimizer flat tetrahedra to improve. No vertex is marked
    // here, so none is held in place by a mark.
    TEST( BackgroundBRepOptimizers,
          GenericOptimizerImprovesFlatTetrahedraWithoutWritingFiles )
    {
        EmptyWorkingDirectory directory;
        Optimized model{ cube_blocks_brep( 4, 2, 0.45 ) };
        const auto volume = model.volume();
        const auto worst = model.worst_shape();
        const auto counts = tetrahedron_counts( model.brep );
        const auto created = quarn::internal::optimize_background_brep_elements(
          model.constrained, model.every_tetrahedron() );
        // The returned tetrahedra must be exactly those appended during the run. Activity is not
        // filtered, so those replaced again before the end belong to the comparison too.
        EXPECT_EQ( absl::flat_hash_set< BlockTetrahedron >( created.begin(),
                                                            created.end() ),
                   created_since( model.brep, counts ) );
        // Without this, two empty sets would satisfy the comparison above.
        EXPECT_FALSE( created.empty() );
        EXPECT_GT( model.worst_shape(), worst );
        EXPECT_NEAR( model.volume(), volume, 1e-9 );
        quarn::test::expect_sound( model.brep, *model.modifier );
        EXPECT_TRUE( directory.is_empty() );
    }

    /// Marks as vertices of a component every vertex of the border of the
    /// cube [0, n]^3 and of the plane x = n / 2 between its blocks (where a
    /// model's surfaces would be).
    void mark_border_vertices( BackgroundBRepFixture& model, index_t n )
    {
        // One component for all the marks; the vertex number u tells them apart.
        const auto component = quarn::uuid{};
        for ( index_t u = 0; u < model.brep.nb_unique_vertices(); u++ )
        {
            // Recovers the grid position from the number, with x varying fastest, then y, then z.
            // For n = 4, u = 37 gives x = 37 % 5 = 2, y = 7 % 5 = 2 and z = 37 / 25 = 1. This
            // holds only while the unique vertices keep their initial numbering, so call it before
            // any edit.
            const auto x = u % ( n + 1 );
            const auto y = ( u / ( n + 1 ) ) % ( n + 1 );
            const auto z = u / ( ( n + 1 ) * ( n + 1 ) );
            // Comparing 2 * x with n avoids rounding: for n = 1 no vertex is on the middle plane,
            // whereas n / 2 would give 0. For n = 4, 107 of the 125 vertices are marked, leaving
            // the 18 with x at 1 or 3 and y and z from 1 to 3.
            if ( x == 0 || y == 0 || z == 0 || x == n || y == n || z == n ||
                 2 * x == n )
            {
                model.builder.add_macro_vertex_info( component, u, u );
            }
        }
    }

    /// Per block, the component vertices carried by vertices in use, with
    /// the position of the vertex carrying them.
    std::vector< absl::flat_hash_map< quarn::MeshVertex, quarn::Point< 3 > > >
    used_marks( const BackgroundBRepFixture& model )
    {
        std::vector<
          absl::flat_hash_map< quarn::MeshVertex, quarn::Point< 3 > > >
          marks;
        for ( const auto& block : model.brep.blocks() )
        {
            const auto& solid = model.brep.background_solid( block );
            // This reference stays valid through the loop below, because marks only grows at the
            // next block.
            auto& block_marks = marks.emplace_back();
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                // Vertices no longer used by a tetrahedron are passed over, so a mark left only on
                // such a vertex counts as lost.
                if ( !solid.is_vertex_isolated( v ) )
                {
                    for ( const auto& mark :
                          model.brep.component_vertices( block, v ) )
                    {
                        // If several vertices in use of a block carry the same mark, the first
                        // position is kept.
                        block_marks.emplace( mark, solid.point( v ) );
                    }
                }
            }
        }
        return marks;
    }

    // Runs the generic optimizer on a jittered model whose border and middle plane are marked, and
    // checks that the marks do not move.
    TEST( BackgroundBRepOptimizers, GenericOptimizerKeepsMarkedVerticesInPlace )
    {
        const index_t n = 4;
        Optimized model{ cube_blocks_brep( n, 2, 0.45 ) };
        mark_border_vertices( model, n );
        const auto marks = used_marks( model );
        const auto volume = model.volume();
        const auto worst = model.worst_shape();
        static_cast< void >( quarn::internal::optimize_background_brep_elements(
          model.constrained, model.every_tetrahedron() ) );
        // The positions are compared exactly, so even a tiny move of a marked vertex fails the
        // test.
        EXPECT_EQ( used_marks( model ), marks );
        // Not strictly greater: the worst tetrahedron may be held by marked vertices, but no worse
        // one may appear.
        EXPECT_GE( model.worst_shape(), worst );
        EXPECT_NEAR( model.volume(), volume, 1e-9 );
        quarn::test::expect_sound( model.brep, *model.modifier );
    }

    // Starts from a regular grid, where only the 18 unmarked inner vertices may go.
    TEST( BackgroundBRepOptimizers, DecimatorRemovesTheUnmarkedVertices )
    {
        EmptyWorkingDirectory directory;
        const index_t n = 4;
        Optimized model{ cube_blocks_brep( n, 2 ) };
        mark_border_vertices( model, n );
        const auto marks = used_marks( model );
        const auto volume = model.volume();
        quarn::detail::LoggerCapture capture;
        // The decimator takes the plain modifier and the builder, not the constraint modifier used
        // by the optimizers.
        quarn::internal::decimate_background_brep(
          { model.brep, *model.modifier }, model.builder );
        EXPECT_EQ( capture.count( "decimation done" ), 1 );
        // Some collapses were forced (each repairs around the moved vertex).
        EXPECT_GT( capture.count( "EPSILON OPTIMIZE BEGINING " ), 0 );
        EXPECT_NEAR( model.volume(), volume, 1e-9 );
        quarn::test::expect_sound( model.brep, *model.modifier );
        EXPECT_TRUE( directory.is_empty() );
        // Every mark stays on a vertex in use; nearly every unmarked
        // vertex is gone.
        EXPECT_EQ( used_marks( model ), marks );
        index_t nb_unmarked{ 0 };
        for ( const auto& block : model.brep.blocks() )
        {
            const auto& solid = model.brep.background_solid( block );
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                // Adds 1 for a vertex in use without a mark. The unmarked vertices lie off the
                // middle plane, each within a single block, so none is counted twice.
                nb_unmarked +=
                  !solid.is_vertex_isolated( v ) &&
                  model.brep.component_vertices( block, v ).empty();
            }
        }
        // At most 2 of the 18 initial unmarked vertices may remain.
        EXPECT_LE( nb_unmarked, 2 );
    }

    TEST( BackgroundBRepOptimizers, DecimatorForcingLeavesNoFlatTetrahedron )
    {
        // Jittered vertices make first-pass collapses invalid: the second
        // pass optimises around them first, which may remove the edge to
        // collapse, and may abandon the forcing; the model stays sound.
        for ( const auto jitter : { 0.3, 0.45 } )
        {
            // The model is rebuilt for each jitter, so the second run does not start from a
            // decimated one.
            const index_t n = 4;
            Optimized model{ cube_blocks_brep( n, 2, jitter ) };
            // Marks go by vertex number and not by position, so jitter does not change which
            // vertices are marked.
            mark_border_vertices( model, n );
            const auto marks = used_marks( model );
            const auto volume = model.volume();
            quarn::internal::decimate_background_brep(
              { model.brep, *model.modifier }, model.builder );
            EXPECT_EQ( used_marks( model ), marks );
            EXPECT_NEAR( model.volume(), volume, 1e-9 );
            quarn::test::expect_sound( model.brep, *model.modifier );
        }
    }

    // With n = 1, all eight vertices are corners of the cube and get a mark, so there is none to
    // remove and the counts must not change.
    TEST( BackgroundBRepOptimizers,
          DecimatorKeepsAModelWhoseVerticesAreAllMarked )
    {
        EmptyWorkingDirectory directory;
        Optimized model{ cube_blocks_brep( 1, 1 ) };
        mark_border_vertices( model, 1 );
        const auto counts = tetrahedron_counts( model.brep );
        quarn::internal::decimate_background_brep(
          { model.brep, *model.modifier }, model.builder );
        EXPECT_EQ( tetrahedron_counts( model.brep ), counts );
        EXPECT_TRUE( directory.is_empty() );
    }
} // namespace
