#include <array>
#include <cmath>
#include <common/metric/metric_constraints.h>
#include <common/modifier/testing/model_conformity.h>
#include <conversion/add_sharp_features.h>
#include <explicit/brep_explicit_modeler.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/vector.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <limits>
#include <oneapi/tbb/global_control.h>
#include <optional>
#include <orvane/mesher.h>
#include <orvane/orvane_library.h>
#include <orvane/testing/mesher_scenes.h>
#include <orvane/testing/mesher_soundness.h>
#include <simplex/brep_simplex_remesh.h>
#include <simplex/testing/child_process.h>
#include <simplex/testing/remeshed_block_checks.h>
#include <simplex/testing/remeshed_model_comparison.h>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    void add_scene_surfaces( quarn_orvane::Mesher& mesher,
                             const quarn::mesher_testing::MesherScene& scene )
    {
        for ( const auto& surface : scene.surfaces )
        {
            mesher.add_surface( *surface );
        }
    }

    /// The scene meshed at the target, judged by the soundness checker.
    quarn::mesher_testing::MesherSoundness mesher_test_soundness(
      const quarn::mesher_testing::MesherScene& scene,
      double target )
    {
        quarn_orvane::Mesher mesher{ scene.box };
        add_scene_surfaces( mesher, scene );
        const auto [model, mapping] =
          mesher.build_and_mesh( quarn_orvane::MesherOptions{ target } );
        return quarn::mesher_testing::check_mesher_soundness(
          model, mapping, scene.surfaces );
    }

    /// A torus about the z axis through (0.5, 0.5, 0.5), of radius 0.485
    /// and the given tube radius, 40 x 8 quads cut in two, in its box
    /// widened by a tenth of its diagonal.
    quarn::mesher_testing::MesherScene mesher_test_torus( double tube )
    {
        constexpr quarn::index_t NB_AROUND{ 40 };
        constexpr quarn::index_t NB_ACROSS{ 8 };
        constexpr double RADIUS{ 0.485 };
        std::vector< quarn::Point< 3 > > points;
        std::vector< std::array< quarn::index_t, 3 > > triangles;
        for ( quarn::index_t i = 0; i < NB_AROUND; i++ )
        {
            const auto around = 2 * M_PI * i / NB_AROUND;
            for ( quarn::index_t j = 0; j < NB_ACROSS; j++ )
            {
                const auto across = 2 * M_PI * j / NB_ACROSS;
                const auto distance = RADIUS + tube * std::cos( across );
                points.push_back( quarn::Point< 3 >{ { 0.5 + distance * std::cos( around ),
                                                       0.5 + distance * std::sin( around ),
                                                       0.5 + tube * std::sin( across ) } } );
                const auto next_i = ( i + 1 ) % NB_AROUND * NB_ACROSS;
                const auto next_j = ( j + 1 ) % NB_ACROSS;
                triangles.push_back( { i * NB_ACROSS + j, next_i + j, next_i + next_j } );
                triangles.push_back( { i * NB_ACROSS + j, next_i + next_j, i * NB_ACROSS + next_j } );
            }
        }
        quarn::mesher_testing::MesherScene scene{ {}, {} };
        scene.surfaces.push_back( quarn::mesher_testing::scene_surface( points, triangles ) );
        for ( const auto& point : points )
        {
            scene.box.add_point( point );
        }
        scene.box.extends( 0.1 * scene.box.diagonal().length() );
        return scene;
    }

    template< typename Call >
    std::string mesher_refusal( Call&& call )
    {
        try
        {
            call();
        }
        catch ( const quarn::KernovaException& error )
        {
            return error.what();
        }
        return "nothing raised";
    }

    /// The scene's model and mapping built on one thread; each of `runs`
    /// builds on all threads gives the same ones.
    std::tuple< quarn::BRep, quarn::ModelGenericMapping > mesher_test_same_on_all_threads(
      const quarn::mesher_testing::MesherScene& scene,
      const quarn_orvane::MesherOptions& options,
      int runs )
    {
        namespace compare = quarn::remeshed_model_comparison;
        const auto build = [&scene, &options]
        {
            quarn_orvane::Mesher mesher{ scene.box };
            add_scene_surfaces( mesher, scene );
            return mesher.build_and_mesh( options );
        };
        std::optional< std::tuple< quarn::BRep, quarn::ModelGenericMapping > > one;
        {
            const tbb::global_control limit{ tbb::global_control::max_allowed_parallelism, 1 };
            one.emplace( build() );
        }
        const auto& [one_model, one_mapping] = *one;
        for ( int run = 0; run < runs; run++ )
        {
            SCOPED_TRACE( run );
            const auto [model, mapping] = build();
            compare::expect_same_models( one_model, model );
            EXPECT_EQ( compare::positioned_mapping( mapping, model ),
                       compare::positioned_mapping( one_mapping, one_model ) );
        }
        return std::move( *one );
    }
} // namespace

TEST( Mesher, refuses_a_box_without_volume_or_with_a_non_finite_coordinate )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto nan = std::numeric_limits< double >::quiet_NaN();
    const auto inf = std::numeric_limits< double >::infinity();
    struct Case
    {
        std::string name;
        std::vector< quarn::Point< 3 > > points;
        std::string said;
    };
    const std::string refused{ "[Mesher] The bounding box should be finite "
                               "and not empty" };
    for ( const auto& test : std::vector< Case >{
            { "empty", {}, refused },
            { "flat",
              { quarn::Point< 3 >{ { 0., 0., 0. } },
                quarn::Point< 3 >{ { 1., 1., 0. } } },
              refused },
            { "not a number",
              { quarn::Point< 3 >{ { 0., 0., 0. } },
                quarn::Point< 3 >{ { 1., nan, 1. } } },
              refused + ": its y coordinate is not a number" },
            { "not a number first",
              { quarn::Point< 3 >{ { nan, 0., 0. } },
                quarn::Point< 3 >{ { 1., 1., 1. } } },
              refused + ": its x coordinate is not a number" },
            { "infinite",
              { quarn::Point< 3 >{ { 0., 0., 0. } },
                quarn::Point< 3 >{ { 1., 1., inf } } },
              refused } } )
    {
        quarn::BoundingBox< 3 > box;
        for ( const auto& point : test.points )
        {
            box.add_point( point );
        }
        EXPECT_EQ( mesher_refusal( [&] { quarn_orvane::Mesher{ box }; } )
                     .rfind( test.said, 0 ),
                   0 )
          << test.name;
    }
}

TEST( Mesher, refuses_a_surface_piece_without_area_or_a_point_out_of_range_and_meshes_on )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    using Points = std::vector< quarn::Point< 3 > >;
    const Points square{ quarn::Point< 3 >{ { 0., 0., 0.5 } },
                         quarn::Point< 3 >{ { 1., 0., 0.5 } },
                         quarn::Point< 3 >{ { 1., 1., 0.5 } },
                         quarn::Point< 3 >{ { 0., 1., 0.5 } } };
    const auto with_square = [&square]( const Points& points ) {
        auto all = square;
        all.insert( all.end(), points.begin(), points.end() );
        return all;
    };
    struct Case
    {
        std::string name;
        Points points;
        std::vector< std::array< quarn::index_t, 3 > > triangles;
        /// The refused element ("" when the surface is taken) and what the
        /// refusal says of it after the surface's name.
        std::string element;
        std::string said;
    };
    const std::string no_area{ " has no area" };
    const auto out_of_range = []( const quarn::Point< 3 >& point ) {
        return " at " + point.string() + " is out of the supported range";
    };
    const quarn::Point< 3 > far{ { 0.5, 0.5, -2e9 } };
    const quarn::Point< 3 > overflowing{ { 1e200, 0., 0. } };
    const Points collinear{ quarn::Point< 3 >{ { 0., 0., 0.5 } },
                            quarn::Point< 3 >{ { 0.5, 0.5, 0.5 } },
                            quarn::Point< 3 >{ { 1., 1., 0.5 } } };
    for ( const auto& test : std::vector< Case >{
            { "collinear alone", collinear, { { 0, 1, 2 } }, "Triangle 0", no_area },
            { "repeated points",
              { quarn::Point< 3 >{ { 0.2, 0.2, 0.2 } },
                quarn::Point< 3 >{ { 0.2, 0.2, 0.2 } },
                quarn::Point< 3 >{ { 0.8, 0.3, 0.6 } } },
              { { 0, 1, 2 } },
              "Triangle 0", no_area },
            { "collinear apart from a square",
              with_square( { quarn::Point< 3 >{ { 0.2, 0.5, 0.8 } },
                             quarn::Point< 3 >{ { 0.5, 0.5, 0.8 } },
                             quarn::Point< 3 >{ { 0.8, 0.5, 0.8 } } } ),
              { { 0, 1, 2 }, { 0, 2, 3 }, { 4, 5, 6 } },
              "Triangle 2", no_area },
            { "collinear on a square's points",
              with_square( collinear ),
              { { 0, 1, 2 }, { 0, 2, 3 }, { 4, 5, 6 } },
              "",
              "" },
            { "points without triangles",
              collinear,
              {},
              "Surface",
              " has no triangle" },
            // Past the box's bound; squared, 1e200 is not finite.
            { "a point beyond 1e9",
              with_square( { far } ),
              { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 1, 4 } },
              "Vertex 4",
              out_of_range( far ) },
            { "a point at 1e200",
              { quarn::Point< 3 >{ { 0., 0., 0. } },
                overflowing,
                quarn::Point< 3 >{ { 0., 1e200, 0. } } },
              { { 0, 1, 2 } },
              "Vertex 1",
              out_of_range( overflowing ) } } )
    {
        quarn_orvane::Mesher mesher{ quarn::mesher_testing::scene_box() };
        const auto surface =
          quarn::mesher_testing::scene_surface( test.points, test.triangles );
        const auto message =
          mesher_refusal( [&] { mesher.add_surface( *surface ); } );
        if ( test.element.empty() )
        {
            EXPECT_EQ( message, "nothing raised" ) << test.name;
            continue;
        }
        const auto of_surface = test.element == "Surface"
                                  ? " "
                                  : " of surface ";
        EXPECT_EQ( message.rfind( "[Mesher::add_surface] " + test.element
                                    + of_surface + surface->id().string()
                                    + test.said,
                                  0 ),
                   0 )
          << test.name << ": " << message;
        // Nothing of it was kept: the mesher meshes what is added next.
        mesher.add_surface( *quarn::mesher_testing::axis_square( 2, 0.5 ) );
        for ( const auto target : { 0.2, 0.1 } )
        {
            const auto message_at_target = mesher_refusal( [&] {
                const auto [model, mapping] =
                  mesher.build_and_mesh( quarn_orvane::MesherOptions{ target } );
                EXPECT_EQ( model.nb_surfaces(), 1u );
            } );
            EXPECT_EQ( message_at_target, "nothing raised" )
              << test.name << " at " << target;
        }
    }
}

TEST( Mesher, refuses_to_mesh_before_a_surface_is_added )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    quarn_orvane::Mesher mesher{ quarn::mesher_testing::scene_box() };
    EXPECT_EQ( mesher_refusal( [&] {
                   (void)mesher.build_and_mesh(
                     quarn_orvane::MesherOptions{ 0.2 } );
               } ),
               "[Mesher::build_and_mesh] No surface was added: nothing to "
               "mesh" );
}

// A strip 1e-7 high standing across a square: the build leaves all of it
// out (thinner than the tolerance), and the model without it was returned.
TEST( Mesher, refuses_an_input_surface_the_build_leaves_out_whole )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    quarn_orvane::Mesher mesher{ quarn::mesher_testing::scene_box() };
    mesher.add_surface( *quarn::mesher_testing::axis_square( 2, 0.5 ) );
    mesher.add_surface( *quarn::mesher_testing::scene_surface(
      { quarn::Point< 3 >{ { 0.5, 0., 0.5 - 5e-8 } },
        quarn::Point< 3 >{ { 0.5, 1., 0.5 - 5e-8 } },
        quarn::Point< 3 >{ { 0.5, 1., 0.5 + 5e-8 } },
        quarn::Point< 3 >{ { 0.5, 0., 0.5 + 5e-8 } } },
      { { 0, 1, 2 }, { 0, 2, 3 } } ) );
    const auto message = mesher_refusal( [&] {
        (void)mesher.build_and_mesh( quarn_orvane::MesherOptions{ 0.1 } );
    } );
    EXPECT_EQ( message.rfind( "[Mesher] Input surface 1 (2 triangles) has no surface in "
                              "the model built from the inputs",
                              0 ),
               0 )
      << message;
}

// Targets under ten times the 1e-6 tolerance ended in the remesher's own
// errors ("second adjacency not set" for two crossing squares in a box of
// 1e-3 at 5e-6) or, after minutes of retries, in the soundness refusal.
TEST( Mesher, refuses_a_target_below_its_floor_before_the_build )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = quarn::mesher_testing::box_scene();
    quarn_orvane::Mesher mesher{ scene.box };
    add_scene_surfaces( mesher, scene );
    for ( const auto& [target, provided] :
          std::vector< std::pair< double, std::string > >{
            { 9.99e-6, "9.99e-06" },
            { 1e-6, "1e-06" },
            { -1., "-1" },
            { std::numeric_limits< double >::quiet_NaN(), "nan" },
            { std::numeric_limits< double >::infinity(), "inf" } } )
    {
        const auto message = mesher_refusal(
          [&] {
              (void)mesher.build_and_mesh(
                quarn_orvane::MesherOptions{ target } );
          } );
        EXPECT_EQ( message.rfind( "[Mesher::build_and_mesh] The target edge length should "
                                  "be finite and at least 1e-05",
                                  0 ),
                   0 )
          << message;
        EXPECT_EQ( message.substr( message.rfind( ' ' ) + 1 ), provided ) << message;
    }
}

// Refused before the build: the cosine would fold 400 or -10 degrees back
// into the range, and not a number would make no crease sharp. The mesher
// meshes on.
TEST( Mesher, refuses_a_sharp_feature_angle_outside_0_to_180_degrees )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = quarn::mesher_testing::fold_scene();
    quarn_orvane::Mesher mesher{ scene.box };
    add_scene_surfaces( mesher, scene );
    for ( const auto angle : { -10., 180.5, 400., std::numeric_limits< double >::quiet_NaN(),
                               std::numeric_limits< double >::infinity() } )
    {
        quarn_orvane::MesherOptions options{ 0.25 };
        options.sharp_feature_angle = angle;
        const auto message = mesher_refusal( [&] { (void)mesher.build_and_mesh( options ); } );
        EXPECT_EQ( message.rfind( "[add_sharp_features] The sharp-feature angle should be "
                                  "between 0 and 180 degrees, provided ",
                                  0 ),
                   0 )
          << angle << ": " << message;
    }
    const auto meshed = mesher.build_and_mesh( quarn_orvane::MesherOptions{ 0.25 } );
    EXPECT_EQ( std::get< 0 >( meshed ).nb_surfaces(), 2 );
}

// The unit box's faces and middle squares (area 9) at a target of 1e-4 would
// give some 2e9 triangles: refused at once after the build (the child is
// stopped after a minute), and the same mesher meshes at a coarse target
// afterwards.
TEST( Mesher, refuses_at_once_an_output_above_its_bound )
{
    quarn::child_process_testing::expect_sound_in_child(
      []
      {
          quarn_orvane::QuarnOrvaneLibrary::initialize();
          const auto scene = quarn::mesher_testing::box_scene();
          quarn_orvane::Mesher mesher{ scene.box };
          add_scene_surfaces( mesher, scene );
          const auto message = mesher_refusal(
            [&] {
                (void)mesher.build_and_mesh(
                  quarn_orvane::MesherOptions{ 1e-4 } );
            } );
          EXPECT_EQ( message.rfind(
                       "[RemeshingData] The output would hold about 2.07", 0 ),
                     0 )
            << message;
          const auto meshed =
            mesher.build_and_mesh( quarn_orvane::MesherOptions{ 0.5 } );
          EXPECT_GT( std::get< 0 >( meshed ).nb_surfaces(), 6 );
      } );
}

// Two inputs within the tolerance of each other over a band are one surface
// there, bounded by the borders of each, never two layers of one surface.
TEST( Mesher, meshes_sheets_within_the_tolerance_over_a_band )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto soundness = mesher_test_soundness(
      quarn::mesher_testing::layered_sheets_scene(), 0.05 );
    EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
}

TEST( MesherOptions, built_from_the_target_alone_has_an_angle_of_120 )
{
    const quarn_orvane::MesherOptions options{ 2.5 };
    EXPECT_EQ( options.sharp_feature_angle, 120.0 );
    EXPECT_EQ( options.target_element_edge_length, 2.5 );
}

namespace
{
    /// With `exact_copies` false, the copies of a unique vertex may differ
    /// by 1e-12.
    void expect_sound_mesher_model( const quarn::BRep& model,
                                    bool exact_copies )
    {
        quarn::remeshed_block_checks::expect_sound_model_meshes( model );
        if ( exact_copies )
        {
            quarn::model_checks::expect_copies_at_one_point( model );
            return;
        }
        for ( quarn::index_t u = 0; u < model.nb_unique_vertices(); u++ )
        {
            const auto& copies = model.component_mesh_vertices( u );
            const auto first =
              quarn::model_checks::component_point( model, copies.front() );
            for ( const auto& copy : copies )
            {
                EXPECT_LE(
                  quarn::point_point_distance(
                    quarn::model_checks::component_point( model, copy ),
                    first ),
                  1e-12 )
                  << "unique vertex " << u << " in "
                  << copy.component_id.string();
            }
        }
    }

    struct MesherTopology
    {
        quarn::index_t corners;
        quarn::index_t lines;
        quarn::index_t surfaces;
        quarn::index_t blocks;

        friend bool operator==( const MesherTopology&,
                                const MesherTopology& ) = default;
    };

    /// The counts of the model, only the surfaces unless every count is
    /// expected.
    MesherTopology mesher_topology( const quarn::BRep& model,
                                    const MesherTopology& expected )
    {
        if ( expected.corners == 0 )
        {
            return { 0, 0, model.nb_surfaces(), 0 };
        }
        return { model.nb_corners(),
                 model.nb_lines(),
                 model.nb_surfaces(),
                 model.nb_blocks() };
    }

    /// A working folder of its own, empty, for the time of a test.
    class MesherWorkingFolder
    {
    public:
        MesherWorkingFolder()
          : previous_( std::filesystem::current_path() )
          , folder_( std::filesystem::temp_directory_path() /
                     ( "mesher_test_" + quarn::uuid{}.string() ) )
        {
            std::filesystem::create_directory( folder_ );
            std::filesystem::current_path( folder_ );
        }
        ~MesherWorkingFolder()
        {
            std::filesystem::current_path( previous_ );
            std::filesystem::remove_all( folder_ );
        }
        MesherWorkingFolder( const MesherWorkingFolder& ) = delete;
        MesherWorkingFolder& operator=( const MesherWorkingFolder& ) = delete;

        bool is_empty() const { return std::filesystem::is_empty( folder_ ); }

    private:
        std::filesystem::path previous_;
        std::filesystem::path folder_;
    };
} // namespace

namespace
{
    /// Corners, lines, surfaces, line edges and triangles of the square of
    /// the given side at half height in a box 10% larger, remeshed at a
    /// fifth of its side by the Mesher's stages.
    std::vector< quarn::index_t > mesher_scaled_square_counts( double side )
    {
        quarn::BoundingBox< 3 > box;
        box.add_point(
          quarn::Point< 3 >{ { -0.1 * side, -0.1 * side, -0.1 * side } } );
        box.add_point(
          quarn::Point< 3 >{ { 1.1 * side, 1.1 * side, 1.1 * side } } );
        quarn::BRepExplicitModeler modeler{ box };
        const auto half = side / 2;
        modeler.add_triangulated_surface( *quarn::mesher_testing::scene_surface(
          { quarn::Point< 3 >{ { 0, 0, half } },
            quarn::Point< 3 >{ { side, 0, half } },
            quarn::Point< 3 >{ { side, side, half } },
            quarn::Point< 3 >{ { 0, side, half } } },
          { { 0, 1, 2 }, { 0, 2, 3 } } ) );
        auto built = modeler.build();
        auto sharp = quarn::add_sharp_features( built.model, 120. );
        quarn::BRepMetricConstraints constraints{ sharp.model };
        constraints.set_default_metric( side / 5 );
        const auto remeshed = quarn::detail::simplex_remesh(
          std::move( sharp.model ),
          constraints.build_metric(),
          { false, true, false, true, true, false } );
        const auto& model = remeshed.model;
        std::vector< quarn::index_t > counts{
            model.nb_corners(), model.nb_lines(), model.nb_surfaces(), 0, 0
        };
        for ( const auto& line : model.lines() )
        {
            counts[3] += line.mesh().nb_edges();
        }
        for ( const auto& surface : model.surfaces() )
        {
            counts[4] += surface.mesh().nb_polygons();
        }
        return counts;
    }
} // namespace

// Scaled exactly (by 2^29), a scene meshes as at scale 1. At coordinates of
// 1e12 and 1e15, where line remeshing took the rounding of coordinates for a
// missed crossing, the stages mesh the square into the same components and
// line edges; the Mesher refuses such a box as out of its range.
TEST( Mesher, meshes_a_scaled_scene_as_at_scale_1_within_its_range )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto unit = mesher_scaled_square_counts( 1 );
    EXPECT_EQ( mesher_scaled_square_counts( std::ldexp( 1., 29 ) ), unit );
    for ( const double side : { 1e12, 1e15 } )
    {
        auto scaled = mesher_scaled_square_counts( side );
        EXPECT_GT( scaled[4], 0 ) << side;
        scaled[4] = unit[4];
        EXPECT_EQ( scaled, unit ) << side;
        quarn::BoundingBox< 3 > box;
        box.add_point( quarn::Point< 3 >{ { 0, 0, 0 } } );
        box.add_point( quarn::Point< 3 >{ { side, side, side } } );
        EXPECT_EQ( mesher_refusal( [&] { quarn_orvane::Mesher{ box }; } )
                     .rfind( "[Mesher] The bounding box's coordinates are out "
                             "of the supported range",
                             0 ),
                   0 );
    }
}

TEST( Mesher, meshes_crossing_squares_into_a_conformal_model )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    MesherWorkingFolder folder;
    struct Case
    {
        std::string name;
        quarn::mesher_testing::MesherScene scene;
        double angle;
        MesherTopology topology;
        bool exact_copies;
    };
    std::vector< Case > cases;
    // The fold becomes a line at 120 degrees; the topology of its border
    // is not checked.
    cases.push_back( { "box",
                       quarn::mesher_testing::box_scene(),
                       120.,
                       { 27, 54, 36, 8 },
                       true } );
    cases.push_back( { "fold at 120 degrees",
                       quarn::mesher_testing::fold_scene(),
                       120.,
                       { 0, 0, 2, 0 },
                       true } );
    // Below the fold's angle the sheet stays one surface, bent along x.
    cases.push_back( { "fold at 45 degrees",
                       quarn::mesher_testing::fold_scene(),
                       45.,
                       { 0, 0, 1, 0 },
                       true } );
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        quarn_orvane::MesherOptions options{ 0.25 };
        options.sharp_feature_angle = test.angle;
        std::optional< quarn_orvane::Mesher > mesher{ std::in_place,
                                                      test.scene.box };
        add_scene_surfaces( *mesher, test.scene );
        auto [model, mapping] = mesher->build_and_mesh( options );
        EXPECT_EQ( mesher_topology( model, test.topology ), test.topology );
        expect_sound_mesher_model( model, test.exact_copies );
        const auto& surfaces =
          mapping.mapping( quarn::Surface< 3 >::component_type_static() );
        if ( test.name == "box" )
        {
            double area{ 0 };
            for ( const auto& surface : model.surfaces() )
            {
                area += quarn::surface_area( surface );
            }
            EXPECT_NEAR( area, 9., 1e-9 );
            double length{ 0 };
            for ( const auto& line : model.lines() )
            {
                length +=
                  quarn::remeshed_block_checks::line_length( line.get_mesh() );
            }
            EXPECT_NEAR( length, 27., 1e-9 );
            for ( const auto& input : test.scene.surfaces )
            {
                const auto& outputs = surfaces.in2out( input->id() );
                EXPECT_EQ( outputs.size(), 4u );
                double input_area{ 0 };
                for ( const auto& output : outputs )
                {
                    input_area +=
                      quarn::surface_area( model.surface( output ) );
                }
                EXPECT_NEAR( input_area, 1., 1e-9 );
            }
        }
        // A second call builds the same; the first result outlives the
        // mesher.
        auto [again, again_mapping] = mesher->build_and_mesh( options );
        EXPECT_EQ( mesher_topology( again, test.topology ), test.topology );
        mesher.reset();
        EXPECT_EQ( mesher_topology( model, test.topology ), test.topology );
        expect_sound_mesher_model( model, test.exact_copies );
        EXPECT_EQ( surfaces.in2out( test.scene.surfaces.front()->id() ).size(),
                   test.name == "box" ? 4u : test.topology.surfaces );
    }
    EXPECT_TRUE( folder.is_empty() );
}

TEST( Mesher, builds_the_same_on_one_thread_and_on_all )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    struct Case
    {
        std::string name;
        quarn::mesher_testing::MesherScene scene;
        double target;
        int runs;
    };
    // The faces of the box at 0.125 have inner vertices away from their
    // lines, which the surfaces' relaxations handle side by side; the
    // pieces of the tilted planes at 0.1 have some away from the corners
    // they share with pieces they share no line with, which are relaxed
    // apart from those pieces.
    std::vector< Case > cases;
    cases.push_back( { "box", quarn::mesher_testing::box_scene(), 0.25, 2 } );
    cases.push_back(
      { "box faces", quarn::mesher_testing::box_faces_scene(), 0.125, 1 } );
    cases.push_back(
      { "tilted", quarn::mesher_testing::tilted_scene(), 0.1, 1 } );
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        mesher_test_same_on_all_threads(
          test.scene, quarn_orvane::MesherOptions{ test.target }, test.runs );
    }
}

TEST( Mesher, keeps_surfaces_on_both_sides_of_their_internal_lines )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    struct Case
    {
        std::string name;
        quarn::mesher_testing::MesherScene scene;
        double target;
    };
    std::vector< Case > cases;
    // The unit box, a triangle whose corner pokes 0.0103 through the face
    // z = 0 (a short internal line of that face) and a sheet across the
    // triangle.
    cases.push_back( { "corner poking through a face",
                       quarn::mesher_testing::poking_triangle_scene(), 0.2 } );
    // Two triangles crossing at 2.2e-5 rad: each holds their crossing as
    // an internal line.
    cases.push_back( { "triangles crossing at a tiny angle",
                       quarn::mesher_testing::near_parallel_triangles_scene(), 0.05 } );
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        quarn_orvane::Mesher mesher{ test.scene.box };
        add_scene_surfaces( mesher, test.scene );
        const auto [model, mapping] = mesher.build_and_mesh(
          quarn_orvane::MesherOptions{ test.target } );
        const auto soundness = quarn::mesher_testing::check_mesher_soundness(
          model, mapping, test.scene.surfaces );
        EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
    }
}

// Two sheets crossing at 1.5e-5 rad fill, beside the pieces the build merged,
// the same wedges between lines within 1e-6 of each other: each surface
// keeps a triangle of its own there.
TEST( Mesher, keeps_apart_surfaces_filling_one_wedge_within_the_tolerance )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = quarn::mesher_testing::wedge_sheets_scene();
    quarn_orvane::Mesher mesher{ scene.box };
    add_scene_surfaces( mesher, scene );
    const auto [model, mapping] =
      mesher.build_and_mesh( quarn_orvane::MesherOptions{ 0.05 } );
    const auto soundness =
      quarn::mesher_testing::check_mesher_soundness( model, mapping, scene.surfaces );
    EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
}

TEST( Mesher, keeps_the_bends_of_a_surface_border )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    // The bend of the sliver is cut by the line remeshing itself, that of
    // the obtuse triangle by the line relaxation; a bend below rounding has
    // no plane to keep it in.
    for ( const auto& scene :
          { quarn::mesher_testing::obtuse_triangle_scene(),
            quarn::mesher_testing::flat_sliver_scene(),
            quarn::mesher_testing::border_bent_below_rounding_scene() } )
    {
        for ( const auto target : { 0.2, 0.05 } )
        {
            SCOPED_TRACE( target );
            quarn_orvane::Mesher mesher{ scene.box };
            add_scene_surfaces( mesher, scene );
            const auto [model, mapping] =
              mesher.build_and_mesh( quarn_orvane::MesherOptions{ target } );
            const auto soundness = quarn::mesher_testing::check_mesher_soundness(
              model, mapping, scene.surfaces );
            EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
        }
    }
}

namespace
{
    quarn::Vector< 3 > flat_sheet_normal( const quarn::SurfaceMesh< 3 >& mesh,
                                          quarn::index_t polygon )
    {
        const auto vertices = mesh.polygon_vertices( polygon );
        const auto& origin = mesh.point( vertices[0] );
        return quarn::Vector< 3 >{ origin, mesh.point( vertices[1] ) }.cross(
          quarn::Vector< 3 >{ origin, mesh.point( vertices[2] ) } );
    }
} // namespace

TEST( Mesher, turns_no_triangle_of_a_flat_surface_over )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = quarn::mesher_testing::four_sheets_through_a_point_scene();
    quarn_orvane::Mesher mesher{ scene.box };
    add_scene_surfaces( mesher, scene );
    const auto [model, mapping] =
      mesher.build_and_mesh( quarn_orvane::MesherOptions{ 0.2 } );
    double input_area{ 0 };
    for ( const auto& surface : scene.surfaces )
    {
        for ( quarn::index_t t = 0; t < surface->nb_polygons(); t++ )
        {
            input_area += flat_sheet_normal( *surface, t ).length() / 2;
        }
    }
    double output_area{ 0 };
    for ( const auto& surface : model.surfaces() )
    {
        const auto& mesh = surface.get_mesh();
        quarn::Vector< 3 > sum;
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            sum += flat_sheet_normal( mesh, t );
            output_area += flat_sheet_normal( mesh, t ).length() / 2;
        }
        quarn::local_index_t axis{ 0 };
        for ( const quarn::local_index_t c : { 1, 2 } )
        {
            if ( std::fabs( sum.value( c ) ) > std::fabs( sum.value( axis ) ) )
            {
                axis = c;
            }
        }
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            const auto vertices = mesh.polygon_vertices( t );
            EXPECT_EQ( quarn::detail::orient2d( mesh.point( vertices[0] ),
                         mesh.point( vertices[1] ), mesh.point( vertices[2] ),
                         axis ),
              sum.value( axis ) > 0 ? 1 : -1 )
              << "triangle " << t << " of " << surface.id().string();
        }
    }
    EXPECT_NEAR( output_area, input_area, 1e-9 );
}

// Two of the tilted planes meet in the third at 18.19 degrees at the centre,
// the narrowest corner of the input. Lines split into equal edges, longer at
// that corner, keep every output angle at least as wide.
TEST( Mesher, keeps_every_angle_as_wide_as_the_narrowest_input_corner )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto sound =
      mesher_test_soundness( quarn::mesher_testing::tilted_scene(), 0.07 );
    EXPECT_TRUE( sound.is_sound() ) << sound.summary();
    EXPECT_GT( sound.min_angle, 18.18 );
}

// A closed surface whose triangles do not all turn one way is stored turned
// one way: its creases are found and it meshes as its oriented twin.
TEST( Mesher, meshes_a_closed_surface_whose_triangles_turn_different_ways )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    quarn::mesher_testing::MesherScene scene{ quarn::mesher_testing::scene_box(), {} };
    scene.surfaces.push_back( quarn::mesher_testing::scene_surface(
      { quarn::Point< 3 >{ { 0.1, 0.1, 0.1 } }, quarn::Point< 3 >{ { 0.1, 0.9, 0.1 } },
        quarn::Point< 3 >{ { 0.9, 0.9, 0.1 } }, quarn::Point< 3 >{ { 0.1, 0.1, 0.9 } } },
      { { 0, 1, 2 }, { 0, 1, 3 }, { 0, 2, 3 }, { 1, 2, 3 } } ) );
    const auto soundness = mesher_test_soundness( scene, 0.1 );
    EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
}

// A triangle 1e-9 to 1e-6 high lying along the border of its surface, its
// apex at x = 0.3 or 0.5. The remesher's preparation merged each locked
// border vertex with the vertex of the sliver beside it, the front then
// replaced that merged vertex, and the output vertex named it rather than
// the locked one: std::out_of_range. With the apex at 0.5 and 1e-8 high, it
// merged the apex with the border vertex below it, whose neighbour within
// the sliver had three triangles: two of them became one triangle twice,
// and the front lost the side it had just cut ("[find_first_edge] Should
// find one edge, found 0").
TEST( Mesher, meshes_a_surface_with_a_sliver_along_its_border )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    for ( const double apex : { 0.3, 0.5 } )
    {
        for ( const double height : { 1e-9, 1e-8, 1e-7, 1e-6 } )
        {
            SCOPED_TRACE( std::to_string( apex ) + " " + std::to_string( height ) );
            quarn::mesher_testing::MesherScene scene{ quarn::mesher_testing::scene_box(), {} };
            scene.surfaces.push_back( quarn::mesher_testing::scene_surface(
              { quarn::Point< 3 >{ { 0.1, 0.1, 0.5 } }, quarn::Point< 3 >{ { 0.9, 0.1, 0.5 } },
                quarn::Point< 3 >{ { apex, 0.1 + height, 0.5 } },
                quarn::Point< 3 >{ { 0.5, 0.9, 0.5 } } },
              { { 0, 1, 2 }, { 0, 2, 3 }, { 2, 1, 3 } } ) );
            const auto soundness = mesher_test_soundness( scene, 0.05 );
            EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
        }
    }
}

// A torus whose tube is thinner than the target: its first remeshing turns
// triangles over across the tube, so the Mesher remeshes it again, finer
// about the faults, and returns that sound model, the same on one thread
// and on all.
TEST( Mesher, remeshes_again_finer_about_the_faults_of_a_part_thinner_than_the_target )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = mesher_test_torus( 0.0146 );
    const auto [model, mapping] = mesher_test_same_on_all_threads(
      scene, quarn_orvane::MesherOptions{ 0.02 * scene.box.diagonal().length() }, 1 );
    const auto soundness =
      quarn::mesher_testing::check_mesher_soundness( model, mapping, scene.surfaces );
    EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
}

// A torus whose tube is under half the target across: its remeshing
// collapses it into four triangles, far from most of its input, sound by
// every other check. Remeshing again finer about the lost input vertices
// alone, 0.076 apart around the tube, kept losing it through every retry:
// the retry lowers the metric over the input triangles of the lost part and
// its rim, and returns a sound model at its first retry.
TEST( Mesher, remeshes_again_finer_over_a_part_thinner_than_the_target_it_lost )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    const auto scene = mesher_test_torus( 0.008 );
    const auto soundness = mesher_test_soundness( scene, 0.02 * scene.box.diagonal().length() );
    EXPECT_TRUE( soundness.is_sound() ) << soundness.summary();
}

// Closed inputs thinner than the tolerance, or about as thin, alone or
// crossed by the plane x = 0.3: a needle tetrahedron from x = 0.1 to 0.9
// whose apexes stand `thickness` off its axis, and a slab and a flat
// tetrahedron (a cap) that thick. The remeshing straightens the needle's
// bent edges within the tolerance, the modeller makes the slab and the cap
// one sheet, or the cap's part beyond the plane, and drops the needle's tip
// thinner than it beyond the plane: each a model with every property an
// input of that width allows. The cap's base had no corners (a crease loop
// meeting no other line): the repair of its layers remeshed across each
// other let the line relaxation cut them off. Near the tip of a needle 5e-6
// or 1e-5 thick, a cut of the front between two of its line vertices under
// 1e-6 apart merged them through its crossing, and the tip lost its
// triangles ("[SurfaceSegmentFinder] The end vertex 0 is in no triangle",
// or "[find_first_edge] Should find one edge, found 0").
TEST( Mesher, meshes_closed_inputs_as_thin_as_the_tolerance_soundly )
{
    quarn_orvane::QuarnOrvaneLibrary::initialize();
    using quarn::Point;
    struct Case
    {
        std::string shape;
        double thickness;
        bool crossed;
        double target;
    };
    const std::vector< Case > cases{ { "needle", 1e-6, false, 0.02 },
                                     { "needle", 1e-6, true, 0.1 },
                                     { "needle", 2e-6, true, 0.1 },
                                     { "needle", 5e-6, true, 0.05 },
                                     { "needle", 1e-5, true, 0.1 },
                                     { "slab", 5e-7, false, 0.1 },
                                     { "slab", 2e-6, true, 0.02 },
                                     { "cap", 5e-7, true, 0.1 },
                                     { "cap", 1e-6, false, 0.1 },
                                     { "cap", 2e-6, true, 0.1 } };
    for ( const auto& test : cases )
    {
        const auto t = test.thickness;
        quarn::mesher_testing::MesherScene scene;
        scene.box = quarn::mesher_testing::scene_box();
        if ( test.shape == "needle" )
        {
            scene.surfaces.push_back( quarn::mesher_testing::scene_surface(
              { Point< 3 >{ { 0.1, 0.5, 0.5 } }, Point< 3 >{ { 0.9, 0.5, 0.5 } },
                Point< 3 >{ { 0.5, 0.5 + t, 0.5 } }, Point< 3 >{ { 0.5, 0.5, 0.5 + t } } },
              { { 0, 2, 1 }, { 0, 1, 3 }, { 0, 3, 2 }, { 1, 2, 3 } } ) );
        }
        else if ( test.shape == "slab" )
        {
            std::vector< Point< 3 > > corners;
            for ( int c = 0; c < 8; c++ )
            {
                corners.push_back( Point< 3 >{
                  { c & 4 ? 0.8 : 0.2, c & 1 ? 0.8 : 0.2, c & 2 ? 0.5 + t : 0.5 } } );
            }
            scene.surfaces.push_back( quarn::mesher_testing::scene_surface(
              corners, quarn::mesher_testing::closed_box_triangles() ) );
        }
        else
        {
            scene.surfaces.push_back( quarn::mesher_testing::scene_surface(
              { Point< 3 >{ { 0.2, 0.2, 0.5 } }, Point< 3 >{ { 0.8, 0.3, 0.5 } },
                Point< 3 >{ { 0.4, 0.8, 0.5 } }, Point< 3 >{ { 0.45, 0.45, 0.5 + t } } },
              { { 0, 2, 1 }, { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } } ) );
        }
        if ( test.crossed )
        {
            scene.surfaces.push_back( quarn::mesher_testing::axis_square( 0, 0.3 ) );
        }
        const auto soundness = mesher_test_soundness( scene, test.target );
        EXPECT_TRUE( soundness.is_sound() )
          << test.shape << " " << t << ( test.crossed ? " crossed" : "" ) << " at "
          << test.target << ": " << soundness.summary();
    }
}
