/*
 * Builds one small model from a triangle, a two-edge curve and a lone point, puts the mappings,
 * the geometry or the inputs at odds with each other, and expects check_explicit_model to report
 * the matching problem. A test takes the model and mappings from its scene, changes one of the
 * three, and hands all of them to the check. Expectations look for fragments of the problem text,
 * so rewording the check's messages breaks them. The library is initialized before a scene is
 * made, because the scene's constructor already runs the modeler.
 */
#include <explicit/brep_explicit_modeler.h>
#include <explicit/detail/explicit_model_check.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/explicit_meshes.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/model/components/corner.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/mapping.h>
#include <string>
#include <vector>

namespace
{
    namespace qet = quarn::explicit_testing;

    /// A triangle in z = 0, a curve whose first edge crosses it and whose
    /// second edge runs above it, and a point away from both, built once.
    struct ModelCheckTestScene
    {
        // The member initializers below run before this body, so the three meshes exist when the
        // modeler takes them.
        ModelCheckTestScene()
        {
            quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
            modeler.add_triangulated_surface( *surface );
            modeler.add_curve( *curve );
            modeler.add_point_set( *points );
            result = modeler.build();
        }

        // Lists the meshes anew on each call, so a test can append one to its own list, as the
        // sliver test does, without changing the scene's.
        quarn::Meshes inputs() const
        {
            quarn::Meshes meshes;
            meshes.surfaces.emplace_back( *surface );
            meshes.curves.emplace_back( *curve );
            meshes.point_sets.emplace_back( *points );
            return meshes;
        }

        std::unique_ptr< quarn::TriangulatedSurface< 3 > > surface{ qet::make_surface(
          { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 } }, { { 0, 1, 2 } } ) };
        // Edge 0 climbs from z = -1 to z = 1 and meets the triangle at (0.5, 0.5, 0), strictly
        // inside it since 0.5 + 0.5 < 2. Edge 1 stays at z = 1.
        std::unique_ptr< quarn::EdgedCurve< 3 > > curve{ qet::make_curve(
          { { 0.5, 0.5, -1 }, { 0.5, 0.5, 1 }, { 1.5, 0.5, 1 } }, { { 0, 1 }, { 1, 2 } } ) };
        std::unique_ptr< quarn::PointSet< 3 > > points{ qet::make_point_set(
          { { 3, 3, 3 } } ) };
        quarn::ModelFromMeshes< quarn::BRep > result;
    };

    // Joins the problems into one string, so that a test can search for a fragment whatever their
    // number or order, and print them all when an expectation fails.
    std::string model_check_test_problems( const quarn::detail::ExplicitModelCheck& check )
    {
        std::string text;
        for ( const auto& problem : check.problems )
        {
            text += problem + "; ";
        }
        return text;
    }
} // namespace

// Corrupts the mappings in one way per case and leaves the model alone, so that a reported problem
// can come only from the mapping.
TEST( ExplicitModelCheck, EdgesAndPointsMapToModelElementsOnThem )
{
    quarn::ExplicitBRepLibrary::initialize();
    // Needs a name: an unnamed temporary would end with this statement instead of with the test.
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    const ModelCheckTestScene scene;
    const auto& model = scene.result.model;
    const quarn::MeshElement crossing{ scene.curve->id(), 0 };
    const quarn::MeshElement above{ scene.curve->id(), 1 };
    const quarn::MeshVertex point{ scene.points->id(), 0 };
    const auto& sound = scene.result.mappings;
    // The triangle cuts edge 0 in two, z from -1 to 0 and from 0 to 1. The case that unmaps one
    // half needs the other to remain.
    ASSERT_EQ( sound.mesh_elements_mapping.lines.in2out( crossing ).size(), 2u );
    // Either half suits the cases: edge 1 runs along x at z = 1, so neither of these vertical
    // halves lies along it.
    const quarn::MeshElement lower = sound.mesh_elements_mapping.lines.in2out( crossing )[0];
    const quarn::MeshVertex corner = sound.mesh_vertices_mapping.corners.in2out( point )[0];
    quarn::MeshVertex other_corner{ corner };
    // Any corner but the point's own will do, and the last one found is kept: the rest of the
    // scene has no coordinate above 2, so none of them lies at (3, 3, 3).
    for ( const auto& component : model.corners() )
    {
        if ( component.id() != corner.component_id )
        {
            other_corner = { component.id(), 0 };
        }
    }
    struct Case
    {
        const char* name;
        std::function< void( quarn::ModelMappings& ) > corrupt;
        /// Empty: the model is sound.
        std::string problem;
        // Whether the check must list an edge, or a corner below, as being at fault. Read only for
        // cases with a problem, since a sound case leaves the loop first.
        bool lists_edge;
        bool lists_corner;
    };
    const std::vector< Case > cases{
        { "as built", []( quarn::ModelMappings& ) {}, "", false, false },
        { "a piece of the crossing edge lost",
          [&]( quarn::ModelMappings& mappings ) {
              // Leaves the input edge, of length 2, with a single model edge of length 1.
              mappings.mesh_elements_mapping.lines.unmap( crossing, lower );
          },
          "cover", true, false },
        { "the edge above mapped to a piece of the crossing edge too",
          [&]( quarn::ModelMappings& mappings ) {
              // Adds to what the edge already maps to: its own model edge still covers it, and
              // only the extra one is wrong.
              mappings.mesh_elements_mapping.lines.map( above, lower );
          },
          "lies off", true, false },
        { "the point mapped to a corner of the curve",
          [&]( quarn::ModelMappings& mappings ) {
              // Erased first, so that the point is left with the wrong corner alone and not with
              // both.
              mappings.mesh_vertices_mapping.corners.erase_in( point );
              mappings.mesh_vertices_mapping.corners.map( point, other_corner );
          },
          "lies off", false, true },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        // A copy for each case, so that one corruption does not carry over into the next.
        auto mappings = sound;
        test.corrupt( mappings );
        const auto check = quarn::detail::check_explicit_model( model, mappings, scene.inputs() );
        const auto problems = model_check_test_problems( check );
        if ( test.problem.empty() )
        {
            EXPECT_TRUE( check.sound() ) << problems;
            continue;
        }
        EXPECT_NE( problems.find( test.problem ), std::string::npos ) << problems;
        EXPECT_EQ( !check.line_edges.empty(), test.lists_edge );
        EXPECT_EQ( !check.corner_vertices.empty(), test.lists_corner );
        EXPECT_FALSE( check.surface_polygons.empty() && check.line_edges.empty() &&
                      check.corner_vertices.empty() );
    }
}

// Moves a single copy of a shared vertex. The shift of 1e-9 is far below the 1e-6 merge distance,
// so copies must agree much more closely than a model vertex must agree with its input.
TEST( ExplicitModelCheck, CopiesOfAUniqueVertexLieAtOnePoint )
{
    quarn::ExplicitBRepLibrary::initialize();
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    ModelCheckTestScene scene;
    auto& model = scene.result.model;
    // The corner where the curve crosses the triangle, shared with both.
    const quarn::Corner< 3 >* crossing{ nullptr };
    for ( const auto& corner : model.corners() )
    {
        if ( corner.mesh().nb_vertices() == 1 && corner.mesh().point( 0 ).value( 2 ) == 0 )
        {
            crossing = &corner;
        }
    }
    ASSERT_NE( crossing, nullptr );
    const auto id = crossing->id();
    auto point = crossing->mesh().point( 0 );
    point.set_value( 0, point.value( 0 ) + 1e-9 );
    quarn::BRepBuilder builder{ model };
    // Only the corner's copy moves: the line and surface vertices sharing its unique vertex stay
    // 1e-9 away along x.
    builder.corner_mesh_builder( id )->set_point( 0, point );
    const auto check =
      quarn::detail::check_explicit_model( model, scene.result.mappings, scene.inputs() );
    const auto problems = model_check_test_problems( check );
    EXPECT_NE( problems.find( "copies of unique vertex" ), std::string::npos ) << problems;
    ASSERT_TRUE( check.corner_vertices.contains( id ) );
    // The copies that did not move are listed too, through the edges and polygons using them, not
    // just the corner that did.
    EXPECT_FALSE( check.line_edges.empty() );
    EXPECT_FALSE( check.surface_polygons.empty() );
}

// Tries 1.5e-6 and 3e-6, on either side of the 2e-6 limit, on a curve's end and on a lone point.
// All copies of the vertex move together, so the comparison between copies finds nothing and only
// the distance to the input counts.
TEST( ExplicitModelCheck, VerticesMayLieTwiceTheMergeDistanceOffTheirInputs )
{
    // Merged within 1e-6 with a vertex merged in turn within 1e-6 of a
    // third: every copy of the unique vertex moved, its line or corner
    // then 1.5e-6 off the caller's edge or point.
    quarn::ExplicitBRepLibrary::initialize();
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    struct Case
    {
        const char* name;
        // Where the corner to move stands, found by exact equality, so it has to be an input
        // vertex that the build leaves in place.
        quarn::Point< 3 > at;
        // Added to z. Edge 1 runs along x at z = 1, so for the curve's end the shift is also its
        // distance from the input edge.
        double shift;
        /// Empty: the model is sound.
        std::string problem;
    };
    const std::vector< Case > cases{
        { "curve end 1.5e-6 off", quarn::Point< 3 >{ { 1.5, 0.5, 1 } }, 1.5e-6, "" },
        { "curve end 3e-6 off", quarn::Point< 3 >{ { 1.5, 0.5, 1 } }, 3e-6, "a model edge of input edge 1" },
        { "point 1.5e-6 off", quarn::Point< 3 >{ { 3, 3, 3 } }, 1.5e-6, "" },
        { "point 3e-6 off", quarn::Point< 3 >{ { 3, 3, 3 } }, 3e-6, "the corner of point 0 lies off" },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        // A new scene per case, since the case moves vertices of its model.
        ModelCheckTestScene scene;
        auto& model = scene.result.model;
        const quarn::Corner< 3 >* moved{ nullptr };
        for ( const auto& corner : model.corners() )
        {
            if ( corner.mesh().nb_vertices() == 1 && corner.mesh().point( 0 ) == test.at )
            {
                moved = &corner;
            }
        }
        ASSERT_NE( moved, nullptr );
        auto point = test.at;
        point.set_value( 2, point.value( 2 ) + test.shift );
        quarn::BRepBuilder builder{ model };
        // Neither place lies on the triangle, so no surface vertex is among the copies and those
        // that are not corners can be taken for line vertices.
        for ( const auto& copy :
              model.component_mesh_vertices( model.unique_vertex( { moved->component_id(), 0 } ) ) )
        {
            if ( copy.component_id.type() == quarn::Corner< 3 >::component_type_static() )
            {
                builder.corner_mesh_builder( copy.component_id.id() )->set_point( copy.vertex, point );
            }
            else
            {
                builder.line_mesh_builder( copy.component_id.id() )->set_point( copy.vertex, point );
            }
        }
        const auto check =
          quarn::detail::check_explicit_model( model, scene.result.mappings, scene.inputs() );
        const auto problems = model_check_test_problems( check );
        if ( test.problem.empty() )
        {
            EXPECT_TRUE( check.sound() ) << problems;
            continue;
        }
        EXPECT_NE( problems.find( test.problem ), std::string::npos ) << problems;
    }
}

// The sliver is added to the inputs alone: the model and its mappings hold nothing for it at
// either height, and only its height decides whether the check objects.
TEST( ExplicitModelCheck, LetsASliverUpToTwiceTheMergeDistanceGoUnmapped )
{
    // Its apex merges onto its base within the placement distance: an input
    // sliver that high may reach no model polygon, a thicker one may not.
    quarn::ExplicitBRepLibrary::initialize();
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    ModelCheckTestScene scene;
    for ( const auto& [height, sound] :
          std::vector< std::pair< double, bool > >{ { 1.5e-6, true }, { 3e-6, false } } )
    {
        SCOPED_TRACE( height );
        // The apex stands over the middle of the longest side, so the triangle's minimum height is
        // the given one: 1.5e-6 is below the 2e-6 limit, 3e-6 above it.
        const auto sliver = qet::make_surface(
          { { 5, 5, 5 }, { 7, 5, 5 }, { 6, 5 + height, 5 } }, { { 0, 1, 2 } } );
        auto inputs = scene.inputs();
        inputs.surfaces.emplace_back( *sliver );
        const auto check =
          quarn::detail::check_explicit_model( scene.result.model, scene.result.mappings, inputs );
        const auto problems = model_check_test_problems( check );
        if ( sound )
        {
            EXPECT_TRUE( check.sound() ) << problems;
            continue;
        }
        EXPECT_NE( problems.find( "reaches no model polygon" ), std::string::npos ) << problems;
    }
}

TEST( ExplicitModelCheck, RefusesASurfaceLaidInTwoLayers )
{
    // A second layer of a triangle, on copies of its vertices: its mesh
    // stays manifold, its edges bound three polygons by unique vertices.
    quarn::ExplicitBRepLibrary::initialize();
    const quarn::detail::LoggerCapture quiet{ quarn::Logger::LEVEL::warn };
    ModelCheckTestScene scene;
    auto& model = scene.result.model;
    // Shows that the model is sound beforehand, so that the problem found afterwards comes from
    // the second layer.
    ASSERT_TRUE( quarn::detail::check_explicit_model( model, scene.result.mappings,
                                                      scene.inputs() )
                   .sound() );
    // A reference into the model, not a copy: its mesh shows the vertices and the polygon added
    // through the builder below.
    const auto& surface = *model.surfaces().begin();
    const auto id = surface.id();
    quarn::BRepBuilder builder{ model };
    auto mesh = builder.surface_mesh_builder( id );
    const auto vertices = surface.mesh().polygon_vertices( 0 );
    std::vector< quarn::index_t > copies;
    for ( const auto vertex : vertices )
    {
        const auto copy = mesh->create_point( surface.mesh().point( vertex ) );
        // Ties the copy to the original's unique vertex. Without this the new polygon would share
        // no edge with the first layer when counted by unique vertices.
        builder.set_unique_vertex( { surface.component_id(), copy },
                                   model.unique_vertex( { surface.component_id(), vertex } ) );
        copies.push_back( copy );
    }
    // The triangle is split around the curve's crossing, so polygon 0 has an edge already shared
    // by two polygons, and this layer brings it to three.
    mesh->create_polygon( copies );
    const auto check =
      quarn::detail::check_explicit_model( model, scene.result.mappings, scene.inputs() );
    const auto problems = model_check_test_problems( check );
    EXPECT_NE( problems.find( "surface edge bounding more than two polygons" ), std::string::npos )
      << problems;
    ASSERT_TRUE( check.surface_polygons.contains( id ) );
    // The new polygon was created last and has the highest index; finding it at the back relies on
    // the list being in ascending order.
    EXPECT_EQ( check.surface_polygons.at( id ).back(), surface.mesh().nb_polygons() - 1 );
}
