/*
 * Tests the explicit modeler's intake of geometry, its library initialisation and the exception
 * that reports remaining invalid elements. The helpers at the top build one small model from a
 * shared square, deliberately giving its surface wrong adjacencies. The tests pass that model, or
 * meshes built by the same helpers, to the modeler's add methods and then read the stored copies
 * through impl(). Accepted input must come back repaired, under its own mesh identifier and with
 * element origins, while the input stays as it was. Refused input must throw and leave no copy of
 * the offending mesh. Each modeler test initialises the library before it builds any model.
 */
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/scratch_directory.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/kernova_polygonal_surface.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;

    // Corners in counterclockwise order in the plane z = 0. The helpers below address them by
    // position, so triangles {0, 1, 2} and {0, 2, 3} share the diagonal 0-2; reordering the array
    // would change every expected adjacency.
    constexpr std::array< std::array< double, 3 >, 4 > STORE_TEST_SQUARE{
        { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } }
    };

    quarn::Point< 3 > store_test_point( const std::array< double, 3 >& xyz )
    {
        return quarn::Point< 3 >{ xyz };
    }

    /// The square as two triangles whose adjacencies are unset, then set
    /// wrong (each polygon's edge 0 adjacent to the other's edge 1).
    void fill_store_test_square( quarn::SurfaceMeshBuilder< 3 >& builder )
    {
        for ( const auto& xyz : STORE_TEST_SQUARE )
        {
            builder.create_point( store_test_point( xyz ) );
        }
        builder.create_polygon( std::vector< index_t >{ 0, 1, 2 } );
        builder.create_polygon( std::vector< index_t >{ 0, 2, 3 } );
        // The shared diagonal 0-2 is edge 2 of triangle 0 and edge 0 of triangle 1. These two
        // calls link the border edges 0-1 and 2-3 instead, so a copy that merely kept the input's
        // adjacencies can be told from one that computed them again.
        builder.set_polygon_adjacent( { 0, 0 }, 1 );
        builder.set_polygon_adjacent( { 1, 1 }, 0 );
    }

    // An open polyline with edges 0-1 and 1-2. Vertex 2 is a free end, which the coordinate range
    // test later moves without touching edge 0.
    void fill_store_test_curve( quarn::EdgedCurveBuilder< 3 >& builder )
    {
        builder.create_point( store_test_point( STORE_TEST_SQUARE[0] ) );
        builder.create_point( store_test_point( STORE_TEST_SQUARE[1] ) );
        builder.create_point( store_test_point( STORE_TEST_SQUARE[2] ) );
        builder.create_edge( 0, 1 );
        builder.create_edge( 1, 2 );
    }

    // Two isolated points taken from square corners 0 and 2. Their own indices are 0 and 1, which
    // is what the origins of a stored copy are compared with.
    void fill_store_test_points( quarn::PointSetBuilder< 3 >& builder )
    {
        builder.create_point( store_test_point( STORE_TEST_SQUARE[0] ) );
        builder.create_point( store_test_point( STORE_TEST_SQUARE[2] ) );
    }

    /// A model holding one corner, one line and one surface of each kind
    /// above, and optionally a polygonal surface and a block after them.
    struct StoreTestModel
    {
        quarn::BRep model;
        // These are component identifiers, for looking the components up in the model. The stored
        // copies are compared with the identifiers of the meshes inside those components, not with
        // these.
        quarn::uuid corner;
        quarn::uuid line;
        // Names the triangulated surface even when the model also holds a polygonal one, so a test
        // can tell the two apart.
        quarn::uuid surface;
    };

    // Builds the components in place through one builder on result.model. The flag adds a surface
    // that the modeler must refuse, placed ahead of the one it can store.
    StoreTestModel store_test_model( bool with_polygonal_surface )
    {
        StoreTestModel result;
        quarn::BRepBuilder builder{ result.model };
        result.corner = builder.add_corner();
        fill_store_test_points( *builder.corner_mesh_builder( result.corner ) );
        result.line = builder.add_line();
        fill_store_test_curve( *builder.line_mesh_builder( result.line ) );
        if ( with_polygonal_surface )
        {
            // Passing the implementation name selects a polygonal mesh in place of the default.
            // Its single polygon has four vertices, so it cannot pass as a triangulated surface.
            const auto id = builder.add_surface(
              quarn::KernovaPolygonalSurface< 3 >::impl_name_static() );
            auto mesh = builder.surface_mesh_builder( id );
            for ( const auto& xyz : STORE_TEST_SQUARE )
            {
                mesh->create_point( store_test_point( xyz ) );
            }
            mesh->create_polygon( std::vector< index_t >{ 0, 1, 2, 3 } );
        }
        // The default mesh implementation has to be a triangulated surface: one case below casts
        // it by reference, and that cast would throw std::bad_cast for another type.
        result.surface = builder.add_surface();
        fill_store_test_square( *builder.surface_mesh_builder( result.surface ) );
        // One tetrahedron on square corners 0, 1 and 2 with its apex at (0, 0, 1). It gives
        // add_brep a component that must not show up in the surface, curve or point set counts.
        const auto block = builder.add_block();
        auto solid = builder.block_mesh_builder( block );
        for ( index_t v = 0; v < 3; v++ )
        {
            solid->create_point( store_test_point( STORE_TEST_SQUARE[v] ) );
        }
        solid->create_point( quarn::Point< 3 >{ { 0, 0, 1 } } );
        dynamic_cast< quarn::TetrahedralSolidBuilder< 3 >& >( *solid )
          .create_tetrahedron( { 0, 1, 2, 3 } );
        return result;
    }

    // Joins the origin lists of elements 0 to nb - 1 into one vector. With one origin per element,
    // a result of {0, 1} says that copied elements 0 and 1 come from input elements 0 and 1. A
    // wrong list size is reported without stopping, so the caller still gets a vector to compare.
    std::vector< index_t > store_test_origins(
      const quarn::AttributeManager& manager, index_t nb )
    {
        const auto attribute =
          manager.find_attribute< quarn::MeshElementOrigins >(
            quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE );
        EXPECT_FALSE( attribute->properties().assignable );
        EXPECT_FALSE( attribute->properties().interpolable );
        std::vector< index_t > flat;
        for ( index_t e = 0; e < nb; e++ )
        {
            const auto& origins = attribute->value( e );
            EXPECT_EQ( origins.size(), 1 );
            flat.insert( flat.end(), origins.begin(), origins.end() );
        }
        return flat;
    }

    void expect_stored_square( const quarn::TriangulatedSurface< 3 >& copy,
                               const quarn::uuid& id )
    {
        EXPECT_EQ( copy.id(), id );
        // A failed ASSERT leaves this helper but not the calling test. It has to come before the
        // checks below, which index polygon 1.
        ASSERT_EQ( copy.nb_polygons(), 2 );
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( copy ) );
        // Edge 2 of triangle 0 runs 2-0 and edge 0 of triangle 1 runs 0-2, so they are the true
        // neighbours. The two links set by hand on the border edges must be gone.
        EXPECT_EQ( copy.polygon_adjacent( { 0, 2 } ), 1 );
        EXPECT_EQ( copy.polygon_adjacent_edge( { 0, 2 } ),
                   ( quarn::PolygonEdge{ 1, 0 } ) );
        EXPECT_FALSE( copy.polygon_adjacent( { 0, 0 } ) );
        EXPECT_FALSE( copy.polygon_adjacent( { 1, 1 } ) );
        EXPECT_EQ( store_test_origins( copy.polygon_attribute_manager(), 2 ),
                   ( std::vector< index_t >{ 0, 1 } ) );
    }

    // One add call and the number of meshes of each kind that the modeler must hold afterwards,
    // starting from an empty modeler.
    struct StoreTestCase
    {
        std::string name;
        std::function< void( quarn::BRepExplicitModeler&,
                             const StoreTestModel& ) >
          add;
        index_t nb_surfaces;
        index_t nb_curves;
        index_t nb_point_sets;
    };
} // namespace

// Runs the same checks over seven ways to add geometry: by component, by bare mesh and by whole
// model. Each case gets a fresh model and a fresh modeler, so the counts never carry over from one
// case to the next.
TEST( BRepExplicitModeler, stores_copies_under_the_callers_identifiers )
{
    quarn::ExplicitBRepLibrary::initialize();
    quarn::explicit_testing::ScratchDirectory scratch;
    const std::vector< StoreTestCase > cases{
        { "add_surface",
          []( quarn::BRepExplicitModeler& modeler, const StoreTestModel& m ) {
              modeler.add_surface( m.model.surface( m.surface ) );
          },
          1, 0, 0 },
        { "add_triangulated_surface",
          []( quarn::BRepExplicitModeler& modeler, const StoreTestModel& m ) {
              modeler.add_triangulated_surface(
                dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
                  m.model.surface( m.surface ).mesh() ) );
          },
          1, 0, 0 },
        { "add_line",
          []( quarn::BRepExplicitModeler& modeler, const StoreTestModel& m ) {
              modeler.add_line( m.model.line( m.line ) );
          },
          0, 1, 0 },
        { "add_curve",
          []( quarn::BRepExplicitModeler& modeler, const StoreTestModel& m ) {
              modeler.add_curve( m.model.line( m.line ).mesh() );
          },
          0, 1, 0 },
        { "add_corner",
          []( quarn::BRepExplicitModeler& modeler, const StoreTestModel& m ) {
              modeler.add_corner( m.model.corner( m.corner ) );
          },
          0, 0, 1 },
        { "add_point_set",
          []( quarn::BRepExplicitModeler& modeler, const StoreTestModel& m ) {
              modeler.add_point_set( m.model.corner( m.corner ).mesh() );
          },
          0, 0, 1 },
        { "add_brep",
          []( quarn::BRepExplicitModeler& modeler, const StoreTestModel& m ) {
              // The model has a block too, yet the expected counts stay at one surface, one curve
              // and one point set.
              modeler.add_brep( m.model );
          },
          1, 1, 1 },
    };
    for ( const auto& test : cases )
    {
        SCOPED_TRACE( test.name );
        const auto model = store_test_model( false );
        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
        test.add( modeler, model );
        const auto& impl = modeler.impl();
        ASSERT_EQ( impl.surfaces.size(), test.nb_surfaces );
        ASSERT_EQ( impl.curves.size(), test.nb_curves );
        ASSERT_EQ( impl.point_sets.size(), test.nb_point_sets );
        // The mesh identifier is the reference for adding by component and by mesh alike, so
        // add_surface and add_triangulated_surface must give the same stored result.
        const auto& input_surface = model.model.surface( model.surface ).mesh();
        if ( test.nb_surfaces == 1 )
        {
            expect_stored_square( *impl.surfaces[0], input_surface.id() );
        }
        // The input must keep its wrong link on edge 0, its unset diagonal and its lack of an
        // origin attribute. This shows that repair and origin tagging happen on the copy.
        EXPECT_EQ( input_surface.polygon_adjacent( { 0, 0 } ), 1 );
        EXPECT_FALSE( input_surface.polygon_adjacent( { 0, 2 } ) );
        EXPECT_FALSE( input_surface.polygon_attribute_manager().attribute_exists(
          quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE ) );
        if ( test.nb_curves == 1 )
        {
            const auto& copy = *impl.curves[0];
            EXPECT_EQ( copy.id(), model.model.line( model.line ).mesh().id() );
            EXPECT_TRUE( quarn::detail::check_mesh_invariants( copy ) );
            EXPECT_EQ( store_test_origins( copy.edge_attribute_manager(), 2 ),
                       ( std::vector< index_t >{ 0, 1 } ) );
        }
        if ( test.nb_point_sets == 1 )
        {
            const auto& copy = *impl.point_sets[0];
            EXPECT_EQ(
              copy.id(), model.model.corner( model.corner ).mesh().id() );
            EXPECT_EQ( store_test_origins( copy.vertex_attribute_manager(), 2 ),
                       ( std::vector< index_t >{ 0, 1 } ) );
        }
        // The collected view has to agree with the separate lists checked above.
        const auto meshes = impl.meshes();
        EXPECT_EQ( meshes.surfaces.size(), test.nb_surfaces );
        EXPECT_EQ( meshes.curves.size(), test.nb_curves );
        EXPECT_EQ( meshes.point_sets.size(), test.nb_point_sets );
    }
    EXPECT_TRUE( scratch.is_empty() );
}

// Covers three refusals: a surface that is not triangulated, a vertex with an extreme coordinate
// and a bounding box extended by a value that is not a number. After a refused add, the test also
// checks what the modeler holds.
TEST( BRepExplicitModeler, refuses_what_it_cannot_store_before_storing_it )
{
    quarn::ExplicitBRepLibrary::initialize();
    quarn::explicit_testing::ScratchDirectory scratch;
    const auto with_polygonal = store_test_model( true );
    {
        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
        try
        {
            modeler.add_brep( with_polygonal.model );
            FAIL() << "a polygonal surface was stored";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_STREQ( error.what(),
                          "[is_triangulated_surface] Surface should be "
                          "triangulated" );
        }
        // Refusal works per mesh, not per model: the corner and the line are already stored when
        // the surface stops add_brep, and they stay. The surface list is empty even though the
        // model also holds a triangulated surface.
        EXPECT_EQ( modeler.impl().point_sets.size(), 1 );
        EXPECT_EQ( modeler.impl().curves.size(), 1 );
        EXPECT_TRUE( modeler.impl().surfaces.empty() );
    }
    for ( const auto& surface : with_polygonal.model.surfaces() )
    {
        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
        if ( surface.id() == with_polygonal.surface )
        {
            continue;
        }
        EXPECT_THROW( modeler.add_surface( surface ), quarn::KernovaException );
        EXPECT_TRUE( modeler.impl().surfaces.empty() );
    }

    // Coordinates whose products overflow: two crossing squares at 1e155
    // were built into an empty model, their triangles' heights not numbers.
    for ( const double far : { 2e100, -1e155, 1e300 } )
    {
        // The square of -1e155 is 1e310, above the largest double of about 1.8e308. The square of
        // 2e100 is 4e200 and still fits, yet that value must be refused as well. The negative
        // value checks that the magnitude counts, not the sign.
        SCOPED_TRACE( far );
        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
        auto surface = quarn::TriangulatedSurface< 3 >::create();
        auto surface_builder =
          quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
        fill_store_test_square( *surface_builder );
        // Only one coordinate of vertex 2 is extreme, x here and y for the curve below, so the
        // message must single out that vertex and a check limited to one axis would fail.
        surface_builder->set_point( 2, quarn::Point< 3 >{ { far, 1, 0 } } );
        auto curve = quarn::EdgedCurve< 3 >::create();
        auto curve_builder = quarn::EdgedCurveBuilder< 3 >::create( *curve );
        fill_store_test_curve( *curve_builder );
        curve_builder->set_point( 2, quarn::Point< 3 >{ { 0, far, 0 } } );
        // Generic over the mesh type so that surface and curve share the expected message, which
        // names the add method, the vertex, the mesh and the point. ADD_FAILURE records a missing
        // exception and lets the remaining checks run.
        const auto refusal = [&]( const auto& add, const auto& mesh,
                                  const std::string& function ) {
            try
            {
                add();
                ADD_FAILURE() << function << " stored it";
            }
            catch ( const quarn::KernovaException& error )
            {
                // Searching backwards from position 0 can match only at the start, so a result of
                // 0 means the message begins with this text. Whatever follows it is left open.
                EXPECT_EQ( std::string{ error.what() }.rfind(
                             "[BRepExplicitModeler::" + function
                               + "] Vertex 2 of mesh " + mesh.id().string()
                               + " at " + mesh.point( 2 ).string()
                               + " is out of the supported range",
                             0 ),
                           0 )
                  << error.what();
            }
        };
        refusal( [&] { modeler.add_triangulated_surface( *surface ); },
                 *surface, "add_triangulated_surface" );
        refusal( [&] { modeler.add_curve( *curve ); }, *curve, "add_curve" );
        EXPECT_TRUE( modeler.impl().surfaces.empty() );
        EXPECT_TRUE( modeler.impl().curves.empty() );
    }

    const double nan = std::numeric_limits< double >::quiet_NaN();
    quarn::BoundingBox< 3 > bad_box;
    // A valid point goes in first, so the box is not empty and the extension is what spoils it.
    // Ordered comparisons with a quiet NaN are false, so a plain "greater than the limit" test
    // would not catch it.
    bad_box.add_point( quarn::Point< 3 >{ { 0, 0, 0 } } );
    bad_box.extends( nan );
    EXPECT_THROW( quarn::BRepExplicitModeler{ bad_box },
                  quarn::KernovaException );
    EXPECT_TRUE( scratch.is_empty() );
}

// The second call shows that initialising again is accepted. The loop then asks for each module by
// name, so a module dropped from the initialisation is reported by its own name.
TEST( ExplicitBRepLibrary, initialises_each_module_once )
{
    quarn::ExplicitBRepLibrary::initialize();
    quarn::ExplicitBRepLibrary::initialize();
    for ( const auto* name : { "ExplicitBRep", "CommonModifierModel",
                               "BackgroundSolid", "ConversionModel",
                               "ExplicitCommon" } )
    {
        EXPECT_TRUE( quarn::Library::is_initialized( name ) ) << name;
    }
}

// A thrown object must be copyable, so the checks run on a copy. The third constructor argument
// becomes surface_polygons and the fourth, empty here, becomes curve_edges.
TEST( BRepExplicitModelerRemainingException, carries_the_model_and_elements )
{
    quarn::BRepExplicitModelerRemainingException::ElementLists polygons;
    const quarn::uuid mesh;
    polygons[mesh] = { 3, 4 };
    const quarn::BRepExplicitModelerRemainingException error{
        quarn::BRep{}, quarn::ModelMappings{}, polygons, {}, {}
    };
    const auto copy = error;
    EXPECT_STREQ( copy.what(),
                  "[BRepExplicitModeler::build] There are remaining elements "
                  "(polygons and/or edges) that are still invalid "
                  "(intersecting other elements)." );
    EXPECT_EQ( copy.surface_polygons.at( mesh ),
               ( std::vector< index_t >{ 3, 4 } ) );
    EXPECT_TRUE( copy.curve_edges.empty() );
}

TEST( BRepExplicitModelerRemainingException, keeps_its_elements_behind_a_longer_message )
{
    quarn::BRepExplicitModelerRemainingException::ElementLists edges;
    const quarn::uuid mesh;
    edges[mesh] = { 7 };
    quarn::BRepExplicitModelerRemainingException error{
        quarn::BRep{}, quarn::ModelMappings{}, {}, edges, {}
    };
    // Taken as a string before the move, because the pointer returned by what() belongs to the
    // error that is about to be moved from.
    const std::string said{ error.what() };
    // This constructor takes over an existing error and appends text to its message. The element
    // lists must come along, here edge 7 in curve_edges.
    const quarn::BRepExplicitModelerRemainingException longer{ std::move( error ),
                                                               " Involved: here" };
    EXPECT_EQ( std::string{ longer.what() }, said + " Involved: here" );
    EXPECT_EQ( longer.curve_edges.at( mesh ), ( std::vector< index_t >{ 7 } ) );
}
