/*
 * Checks the local remesh on three kinds of model: two pyramids sharing a base, a cube with a
 * square sheet inside its block, and a box cut into eight blocks. Helpers build or cache the
 * inputs, clone them for each run and compare the outcome with the untouched original. The tests
 * rely on clones keeping their identifiers: a selection or a mapping computed for one is used with
 * the other. Together they cover the order of the selection, the refusals, what is remeshed, what
 * must stay as it was, and equal results whatever the number of threads.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <common/metric/constant_metric.h>
#include <common/modifier/testing/model_conformity.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/io/testing/mesh_comparison.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <kernova/model/testing/model_fixtures.h>
#include <map>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <orvane/testing/mesher_scenes.h>
#include <random>
#include <set>
#include <simplex/brep_local_simplex_remesh.h>
#include <simplex/remeshable.h>
#include <simplex/simplex_brep_library.h>
#include <simplex/testing/remeshed_block_checks.h>
#include <simplex/testing/remeshed_model_comparison.h>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
    using LocalRemeshBlocks =
      std::vector< std::reference_wrapper< const quarn::Block< 3 > > >;

    const quarn::ComponentType& local_remesh_type( const char* name )
    {
        // Static, so the returned reference outlives the call.
        static const std::array< quarn::ComponentType, 4 > types{
            quarn::ComponentType{ std::string{ "Corner" } },
            quarn::ComponentType{ std::string{ "Line" } },
            quarn::ComponentType{ std::string{ "Surface" } },
            quarn::ComponentType{ std::string{ "Block" } }
        };
        for ( const auto& type : types )
        {
            if ( type.get() == name )
            {
                return type;
            }
        }
        // A misspelt name stops the test here rather than passing as an absent type.
        throw quarn::KernovaException( "[local remesh test] No type ", name );
    }

    /// The filter, listed for comparison.
    std::array< std::vector< quarn::uuid >, 3 > local_remesh_lists(
      const quarn::RemeshingData< quarn::BRep >::ComponentFilter& filter )
    {
        // The count guards against extra entries, which the three lookups below would not notice.
        // The result is ordered blocks, surfaces, lines, and the tests index it that way.
        EXPECT_EQ( filter.size(), 3u );
        return { filter.at( local_remesh_type( "Block" ) ),
                 filter.at( local_remesh_type( "Surface" ) ),
                 filter.at( local_remesh_type( "Line" ) ) };
    }

    // Two separate demands: the model could be remeshed again, and the copies of a unique vertex
    // held by different components lie at one point.
    void local_remesh_expect_sound( const quarn::BRep& model )
    {
        EXPECT_TRUE( quarn::is_brep_remeshable( model ) );
        quarn::model_checks::expect_copies_at_one_point( model );
    }

    /// Every component outside the filter (every corner among them) has
    /// in the output the mesh it had in the input, point for point, and
    /// its vertices share unique vertices as they did.
    void local_remesh_expect_kept(
      const quarn::BRep& input,
      const quarn::BRepRemeshResult& result,
      const quarn::RemeshingData< quarn::BRep >::ComponentFilter& filter )
    {
        using Copies = std::set< std::pair< quarn::uuid, quarn::index_t > >;
        // Keyed by unique vertex, the first in the input's numbering and the second in the
        // output's. Both store the output component's identifier with the vertex index, which
        // makes their sets comparable.
        std::map< quarn::index_t, Copies > before_shared;
        std::map< quarn::index_t, Copies > after_shared;
        // A generic lambda, because the four collections yield different component types.
        const auto check = [&]( const auto& range, const char* type_name )
        {
            const auto& type = local_remesh_type( type_name );
            const auto& mapping = result.mapping.mapping( type );
            // Corners have no entry in the filter, so the search ends at end() and all of them are
            // checked.
            const auto listed = filter.find( type );
            for ( const auto& component : range )
            {
                if ( listed != filter.end() &&
                     std::find( listed->second.begin(),
                                listed->second.end(),
                                component.id() ) != listed->second.end() )
                {
                    continue;
                }
                SCOPED_TRACE( component.component_id().string() );
                const auto& output_id = mapping.in2out( component.id() );
                using C = std::decay_t< decltype( component ) >;
                // The decayed type of the input component picks the collection to search in the
                // output, so a line is looked up among lines.
                const auto& output =
                  result.model.template collection< C >().at( output_id );
                const auto& mesh = component.get_mesh();
                quarn::testing_files::expect_same_mesh(
                  mesh, output.get_mesh(), false );
                // One index v serves both models, so a kept mesh must also keep its vertex
                // numbering.
                for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    before_shared[input.unique_vertex(
                                    { component.component_id(), v } )]
                      .emplace( output_id, v );
                    after_shared[result.model.unique_vertex(
                                   { output.component_id(), v } )]
                      .emplace( output_id, v );
                }
            }
        };
        check( input.corners(), "Corner" );
        check( input.lines(), "Line" );
        check( input.surfaces(), "Surface" );
        check( input.blocks(), "Block" );
        // Drops the unique vertex indices and keeps the groups, since the two models may number
        // them differently: { 3: {A0, B1} } and { 7: {A0, B1} } both become { {A0, B1} }.
        const auto groups =
          []( const std::map< quarn::index_t, Copies >& shared )
        {
            std::set< Copies > all;
            for ( const auto& entry : shared )
            {
                all.insert( entry.second );
            }
            return all;
        };
        // Just kept components entered the maps, so a vertex shared with a remeshed component is
        // compared by its kept copies alone. A group that was split or merged shows up as a
        // difference.
        EXPECT_EQ( groups( after_shared ), groups( before_shared ) );
    }

    /// The unit cube of the fixtures with the square [0.25, 0.75]^2 at z =
    /// 0.5 inside its block: four corners, four one-edge border lines, each
    /// bounding the square and inside the block too, and the square of two
    /// triangles inside the block.
    struct LocalRemeshSheetCube
    {
        quarn::fixtures::CubeBRep cube;
        quarn::uuid sheet;
        // Entry c runs from corner c to corner ( c + 1 ) % 4.
        std::vector< quarn::uuid > sheet_lines;
    };

    LocalRemeshSheetCube local_remesh_sheet_cube()
    {
        LocalRemeshSheetCube result{ quarn::fixtures::cube_brep(), {}, {} };
        auto& model = result.cube.model;
        quarn::BRepBuilder builder{ model };
        // Read before the four are created: they take first to first + 3, after those of the cube.
        const auto first = model.nb_unique_vertices();
        builder.create_unique_vertices( 4 );
        const std::array< quarn::Point< 3 >, 4 > points{
            quarn::Point< 3 >{ { 0.25, 0.25, 0.5 } },
            quarn::Point< 3 >{ { 0.75, 0.25, 0.5 } },
            quarn::Point< 3 >{ { 0.75, 0.75, 0.5 } },
            quarn::Point< 3 >{ { 0.25, 0.75, 0.5 } }
        };
        const auto& block = model.block( result.cube.block );
        std::vector< quarn::uuid > corners;
        for ( quarn::index_t c = 0; c < 4; c++ )
        {
            const auto id = builder.add_corner();
            corners.push_back( id );
            // The corner, the sheet's vertex and the line ends at points[c] are all given unique
            // vertex first + c; that shared index, not the equal coordinates, is what joins them.
            builder.corner_mesh_builder( id )->create_point( points[c] );
            builder.set_unique_vertex( { model.corner( id ).component_id(), 0 },
                                       first + c );
        }
        result.sheet = builder.add_surface();
        const auto& sheet = model.surface( result.sheet );
        {
            auto mesh = builder.surface_mesh_builder( result.sheet );
            for ( quarn::index_t c = 0; c < 4; c++ )
            {
                mesh->create_point( points[c] );
                builder.set_unique_vertex( { sheet.component_id(), c },
                                           first + c );
            }
            // The two triangles share the diagonal from 0 to 2 and wind the same way.
            mesh->create_polygon( std::vector< quarn::index_t >{ 0, 1, 2 } );
            mesh->create_polygon( std::vector< quarn::index_t >{ 0, 2, 3 } );
            // The remesh expects surface meshes with their adjacencies computed, and the triangles
            // were created one by one.
            mesh->compute_polygon_adjacencies();
        }
        for ( quarn::index_t c = 0; c < 4; c++ )
        {
            const auto id = builder.add_line();
            result.sheet_lines.push_back( id );
            const auto& line = model.line( id );
            auto mesh = builder.line_mesh_builder( id );
            // For c = 3 the ends are 3 and 0, which closes the square.
            for ( const auto end : { c, ( c + 1 ) % 4 } )
            {
                const auto v = mesh->create_point( points[end] );
                builder.set_unique_vertex( { line.component_id(), v },
                                           first + end );
                // Both ends are linked to corners, so each of the four corners ends up bounding
                // two lines.
                builder.add_corner_line_boundary_relationship(
                  model.corner( corners[end] ), line );
            }
            // The points were created start first, so edge 0-1 runs from corner c to the next.
            mesh->create_edge( 0, 1 );
            // The line gets both relations, which makes it reachable by both routes of the
            // selection: as internal to the block, and as bounding a selected surface.
            builder.add_line_surface_boundary_relationship( line, sheet );
            builder.add_line_block_internal_relationship( line, block );
        }
        builder.add_surface_block_internal_relationship( sheet, block );
        return result;
    }

    /// The unit box cut by its three middle planes, built by the mesher at
    /// 0.5, its eight blocks meshed at 0.5.
    const quarn::BRep& local_remesh_box()
    {
        // Built at first use and shared by the tests that need it; it is const, and they work on
        // clones.
        static const auto model = []
        {
            quarn_orvane::QuarnOrvaneLibrary::initialize();
            const auto scene = quarn::mesher_testing::box_scene();
            quarn_orvane::Mesher mesher{ scene.box };
            for ( const auto& surface : scene.surfaces )
            {
                mesher.add_surface( *surface );
            }
            auto [built, mapping] =
              mesher.build_and_mesh( quarn_orvane::MesherOptions{ 0.5 } );
            quarn::brep_simplex_mesh( built,
                                      quarn::ConstantMetric< 3 >{ 0.5 } );
            // A structured binding is not moved implicitly on return, so the move is written out.
            return std::move( built );
        }();
        return model;
    }

    /// A clone of the model (same identifiers) and its blocks of these
    /// identifiers, in order.
    struct LocalRemeshInput
    {
        quarn::BRep model;
        // These refer into model. The struct is moved on its way to local_remesh_run, so this
        // relies on a moved BRep keeping its blocks at their addresses; otherwise the remesh would
        // refuse them.
        LocalRemeshBlocks blocks;
    };

    LocalRemeshInput local_remesh_input(
      const quarn::BRep& model,
      const std::vector< quarn::uuid >& blocks )
    {
        LocalRemeshInput input{ model.clone(), {} };
        for ( const auto& id : blocks )
        {
            // Looked up in the clone, as a block of the original would be refused. Repeated
            // identifiers give repeated references, which the duplicate tests need.
            input.blocks.emplace_back( input.model.block( id ) );
        }
        return input;
    }

    // Takes the input by value, so the remesh consumes this copy and the fixture it was cloned
    // from stays usable.
    quarn::BRepRemeshResult local_remesh_run( LocalRemeshInput input,
                                              double target )
    {
        // std::move is just a cast here: the model is still in place when the blocks are checked
        // against it.
        return quarn::brep_local_simplex_remesh(
          std::move( input.model ),
          quarn::ConstantMetric< 3 >{ target },
          input.blocks );
    }
} // namespace

// Compares whole lists rather than sets, so the order of the identifiers is tested along with
// their presence and uniqueness.
TEST( LocalRemeshSelection, lists_the_region_of_the_given_blocks_once )
{
    const auto pyramids = quarn::fixtures::two_pyramids_brep();
    const auto& upper = pyramids.block( 0 );
    const auto& lower = pyramids.block( 1 );
    const auto& s = pyramids.surfaces;
    const auto& l = pyramids.lines;
    // Line 3i is the base edge from base corner i, 3i + 1 joins it to the
    // upper apex, 3i + 2 to the lower one.
    const auto lines_every = [&]( quarn::index_t start, quarn::index_t step )
    {
        std::vector< quarn::uuid > ids;
        for ( auto i = start; i < l.size(); i += step )
        {
            ids.push_back( l[i] );
        }
        return ids;
    };
    struct Case
    {
        std::string name;
        LocalRemeshBlocks blocks;
        std::array< std::vector< quarn::uuid >, 3 > expected;
    };
    const std::vector< Case > cases{
        { "upper",
          { upper },
          { { { upper.id() },
              { s[1], s[2], s[3], s[4] },
              lines_every( 1, 3 ) } } },
        { "lower",
          { lower },
          { { { lower.id() },
              { s[5], s[6], s[7], s[8] },
              lines_every( 2, 3 ) } } },
        { "upper twice",
          { upper, upper },
          { { { upper.id() },
              { s[1], s[2], s[3], s[4] },
              lines_every( 1, 3 ) } } },
        { "both", { lower, upper }, { { { lower.id(), upper.id() }, s, l } } },
        { "none", {}, {} },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        EXPECT_EQ( local_remesh_lists( quarn::detail::local_remesh_selection(
                     pyramids.model, test.blocks ) ),
                   test.expected );
    }

    // The square's border lines are internal lines of the block and bound
    // only the square: listed once, in the internal lines' place.
    const auto sheet = local_remesh_sheet_cube();
    const auto& cube = sheet.cube;
    // The sheet goes first: internal surfaces are listed before the boundary pass adds the cube's
    // faces.
    std::vector< quarn::uuid > surfaces{ sheet.sheet };
    surfaces.insert(
      surfaces.end(), cube.surfaces.begin(), cube.surfaces.end() );
    auto lines = sheet.sheet_lines;
    lines.insert( lines.end(), cube.lines.begin(), cube.lines.end() );
    const auto& block = cube.model.block( cube.block );
    // The block is passed twice, so its internal components are visited twice as well and must
    // still be listed once.
    EXPECT_EQ( local_remesh_lists( quarn::detail::local_remesh_selection(
                 cube.model, { block, block } ) ),
               ( std::array< std::vector< quarn::uuid >, 3 >{
                 { { cube.block }, surfaces, lines } } ) );
}

// A refusal must leave the caller's model untouched, which is checked after each case against a
// clone taken beforehand.
TEST( LocalRemesh, refuses_before_consuming_the_model )
{
    quarn::SimplexBRepLibrary::initialize();
    const quarn::ConstantMetric< 3 > metric{ 0.25 };
    auto pyramids = quarn::fixtures::two_pyramids_brep();
    const auto other = quarn::fixtures::two_pyramids_brep();
    // Serves twice: as the reference for the comparison, and as the source of a block with a known
    // identifier at a foreign address.
    const auto clone = pyramids.model.clone();
    const auto& upper = pyramids.block( 0 );
    const auto block_refusal = [&]( const quarn::Block< 3 >& block )
    {
        return "[brep_local_simplex_remesh] " + block.component_id().string() +
               " is not a block of this model";
    };
    struct Case
    {
        std::string name;
        LocalRemeshBlocks blocks;
        std::string message;
    };
    // In the first case a valid block precedes the foreign one, so the refusal comes part way
    // through the list. In the second the identifier is known and the address alone gives the
    // block away; the message is therefore the one for upper.
    const std::vector< Case > cases{
        { "a block of another model",
          { upper, other.block( 1 ) },
          block_refusal( other.block( 1 ) ) },
        { "the same block of a clone",
          { clone.block( upper.id() ) },
          block_refusal( upper ) },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        try
        {
            (void)quarn::brep_local_simplex_remesh(
              std::move( pyramids.model ), metric, test.blocks );
            // Reached when no exception was raised; the model has then been consumed.
            ADD_FAILURE() << "nothing raised";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_EQ( error.what(), test.message );
        }
        // The loop passes the same model again in the next case, so it has to survive each
        // refusal.
        quarn::remeshed_model_comparison::expect_same_models( clone,
                                                              pyramids.model );
    }
}

// One pyramid is remeshed while its neighbour and the base between them stay as they are, so the
// new mesh has to fit a boundary that was not refined.
TEST( LocalRemesh, remeshes_the_upper_pyramid_alone )
{
    quarn::SimplexBRepLibrary::initialize();
    const auto pyramids = quarn::fixtures::two_pyramids_brep();
    const auto& input = pyramids.model;
    // Computed on the fixture, though the run uses a clone: the identifiers agree.
    const auto filter =
      quarn::detail::local_remesh_selection( input, { pyramids.block( 0 ) } );
    // The base line, 4 targets long, keeps its one edge; the front leaving
    // it closes long strips at some targets (0.22, 0.23, 0.25 among them),
    // whichever way the lines' edges are spaced.
    const auto result = local_remesh_run(
      local_remesh_input( input, { pyramids.blocks[0] } ), 0.24 );
    local_remesh_expect_kept( input, result, filter );
    local_remesh_expect_sound( result.model );
    const auto& model = result.model;
    const auto& surfaces =
      result.mapping.mapping( local_remesh_type( "Surface" ) );
    // Surfaces 1 to 4 are the upper pyramid's sides, the ones selected; the base, surface 0, is
    // covered by the check of kept meshes.
    for ( quarn::index_t s = 1; s < 5; s++ )
    {
        SCOPED_TRACE( s );
        const auto& output =
          model.surface( surfaces.in2out( pyramids.surfaces[s] ) );
        // However a flat face is cut into triangles, its area stays the same unless they overlap,
        // leave a gap or leave the plane.
        EXPECT_NEAR(
          quarn::surface_area( output ),
          quarn::surface_area( input.surface( pyramids.surfaces[s] ) ),
          1e-9 );
        const auto& after = output.get_mesh();
        // Away from the base, whose line keeps its one edge, the edges
        // follow the metric.
        for ( quarn::index_t p = 0; p < after.nb_polygons(); p++ )
        {
            for ( quarn::local_index_t e = 0; e < 3; e++ )
            {
                const quarn::PolygonEdge edge{ p, e };
                const auto vertices = after.polygon_edge_vertices( edge );
                // One end on the base is enough to skip an edge, since the long base edge forces
                // long triangles beside it.
                if ( after.point( vertices[0] ).value( 2 ) == 0. ||
                     after.point( vertices[1] ).value( 2 ) == 0. )
                {
                    continue;
                }
                const auto length = after.edge_length( edge );
                // The bounds are half and twice the target of 0.24.
                EXPECT_GT( length, 0.12 );
                EXPECT_LT( length, 0.48 );
            }
        }
    }
    const auto& blocks_mapping =
      result.mapping.mapping( local_remesh_type( "Block" ) );
    const auto& upper =
      model.block( blocks_mapping.in2out( pyramids.blocks[0] ) );
    // The volume check below would also pass for a block left with two tetrahedra; this one would
    // not.
    EXPECT_GT( upper.get_mesh().nb_polyhedra(), 2u );
    EXPECT_NEAR(
      quarn::remeshed_block_checks::checked_block_volume( model, upper ),
      1. / 3.,
      1e-9 );
}

// Three inputs at the borders of the contract: no block, a block listed twice, and a block with a
// surface inside it.
TEST( LocalRemesh, edge_cases )
{
    namespace compare = quarn::remeshed_model_comparison;
    quarn::SimplexBRepLibrary::initialize();
    const auto pyramids = quarn::fixtures::two_pyramids_brep();
    const auto& upper = pyramids.blocks[0];

    {
        SCOPED_TRACE( "no block" );
        const auto result =
          local_remesh_run( local_remesh_input( pyramids.model, {} ), 0.25 );
        compare::expect_same_models( pyramids.model, result.model );
        // The model comparison does not look at the mapping, so it is checked apart: an input
        // component and the output it maps to must have the same position in their models.
        const auto before = compare::component_positions( pyramids.model );
        const auto after = compare::component_positions( result.model );
        for ( const auto* type : { "Corner", "Line", "Surface", "Block" } )
        {
            const auto& mapping =
              result.mapping.mapping( local_remesh_type( type ) );
            for ( const auto& [input, output] : mapping.in2out_map() )
            {
                EXPECT_EQ( after.at( output ), before.at( input ) );
            }
        }
    }
    {
        // Listed twice, it would be remeshed by two tasks at once.
        SCOPED_TRACE( "a block given twice" );
        const auto once = local_remesh_run(
          local_remesh_input( pyramids.model, { upper } ), 0.25 );
        const auto twice = local_remesh_run(
          local_remesh_input( pyramids.model, { upper, upper } ), 0.25 );
        // Both runs start from fresh clones of one fixture, so the repeated entry is the sole
        // difference between them.
        compare::expect_same_models( once.model, twice.model );
    }
    {
        // The square's border lines are selected as internal lines of the
        // block and as lines bounding selected surfaces only.
        SCOPED_TRACE( "a square inside the block" );
        const auto sheet = local_remesh_sheet_cube();
        const auto& input = sheet.cube.model;
        const auto result = local_remesh_run(
          local_remesh_input( input, { sheet.cube.block } ), 0.25 );
        const auto& model = result.model;
        local_remesh_expect_sound( model );
        const auto& lines =
          result.mapping.mapping( local_remesh_type( "Line" ) );
        for ( const auto& id : sheet.sheet_lines )
        {
            const auto& mesh = model.line( lines.in2out( id ) ).get_mesh();
            // An open chain of n edges has n + 1 vertices; a closed or broken line would fail
            // this.
            EXPECT_EQ( mesh.nb_edges() + 1, mesh.nb_vertices() );
            // The side runs from 0.25 to 0.75, so its length stays 0.5 however it is subdivided.
            EXPECT_NEAR(
              quarn::remeshed_block_checks::line_length( mesh ), 0.5, 1e-9 );
        }
        const auto& block =
          model.block( result.mapping.mapping( local_remesh_type( "Block" ) )
                         .in2out( sheet.cube.block ) );
        // The sheet has no thickness, so the cube still holds its full volume of 1.
        EXPECT_NEAR(
          quarn::remeshed_block_checks::checked_block_volume( model, block ),
          1.,
          1e-9 );
    }
}

namespace
{
    /// Remeshes the blocks of the cut box, checks that every other mesh is
    /// kept, that the model is sound and that every block still holds 1/8.
    quarn::BRepRemeshResult local_remesh_box_blocks(
      const std::vector< quarn::uuid >& blocks,
      double target )
    {
        const auto& box = local_remesh_box();
        auto input = local_remesh_input( box, blocks );
        // Must come before the next line, which moves input away. The result can be applied to
        // box, whose identifiers the clone shares.
        const auto filter =
          quarn::detail::local_remesh_selection( input.model, input.blocks );
        auto result = local_remesh_run( std::move( input ), target );
        local_remesh_expect_kept( box, result, filter );
        local_remesh_expect_sound( result.model );
        EXPECT_EQ( result.model.nb_blocks(), 8u );
        // Kept blocks are measured too: a remeshed neighbour that no longer fits would harm them
        // as well.
        for ( const auto& block : result.model.blocks() )
        {
            // Each of the 2 x 2 x 2 blocks has sides of 0.5, and 0.5 cubed is 0.125.
            EXPECT_NEAR( quarn::remeshed_block_checks::checked_block_volume(
                           result.model, block ),
                         0.125,
                         1e-9 );
        }
        return result;
    }
} // namespace

// Checks the selection of one corner block, then compares a run at the default parallelism with
// one held to a single thread.
TEST( LocalRemesh, remeshes_a_corner_block_of_the_cut_box_alike_on_any_threads )
{
    namespace compare = quarn::remeshed_model_comparison;
    quarn::SimplexBRepLibrary::initialize();
    const auto& box = local_remesh_box();
    const auto& corner = *box.blocks().begin();
    // Its three outer faces bound it alone, the three lines between them
    // bound two of those faces each.
    const auto lists = local_remesh_lists(
      quarn::detail::local_remesh_selection( box, { corner } ) );
    EXPECT_EQ( lists[0], std::vector< quarn::uuid >{ corner.id() } );
    // Of the block's six faces three lie on the box's outside; the other three are shared with
    // neighbours that are not given.
    EXPECT_EQ( lists[1].size(), 3u );
    for ( const auto& id : lists[1] )
    {
        EXPECT_EQ( box.nb_incidences( id ), 1u );
    }
    // Of its twelve edges, the other nine touch at least one face that is not selected, so they
    // keep their meshes.
    EXPECT_EQ( lists[2].size(), 3u );
    for ( const auto& id : lists[2] )
    {
        EXPECT_EQ( box.nb_incidences( id ), 2u );
    }

    const auto all = local_remesh_box_blocks( { corner.id() }, 0.25 );
    // Declared outside the scope below so that the result outlives the thread limit.
    std::optional< quarn::BRepRemeshResult > one;
    {
        // The limit holds for as long as this object lives, which confines it to the one run.
        const tbb::global_control limit{
            tbb::global_control::max_allowed_parallelism, 1
        };
        one.emplace( local_remesh_run(
          local_remesh_input( box, { corner.id() } ), 0.25 ) );
    }
    compare::expect_same_models( one->model, all.model );
    // Mappings are compared by the components' positions in their models, not by raw identifiers.
    EXPECT_EQ( compare::positioned_mapping( all.mapping, all.model ),
               compare::positioned_mapping( one->mapping, one->model ) );
}

TEST( LocalRemesh, random_blocks_of_the_cut_box )
{
    quarn::SimplexBRepLibrary::initialize();
    const auto& box = local_remesh_box();
    std::vector< quarn::uuid > all;
    for ( const auto& block : box.blocks() )
    {
        all.push_back( block.id() );
    }
    // The fixed seed makes a failing draw repeatable.
    std::mt19937 random{ 47 };
    // Read as bits over eight blocks, 1 to 255 covers the non-empty subsets; 255 means all of
    // them.
    std::uniform_int_distribution< unsigned > subsets{ 1, 255 };
    for ( int round = 0; round < 2; round++ )
    {
        const auto subset = subsets( random );
        // Names the subset in a failure message, enough to rebuild the list of blocks by hand.
        SCOPED_TRACE( subset );
        std::vector< quarn::uuid > blocks;
        for ( unsigned b = 0; b < all.size(); b++ )
        {
            // Bit b stands for the block at place b in the model: 5, or 101 in binary, picks
            // blocks 0 and 2.
            if ( ( subset >> b ) & 1U )
            {
                blocks.push_back( all[b] );
            }
        }
        (void)local_remesh_box_blocks( blocks, 0.3 );
    }
}
