/*
 * Runs the solid modeller from insertion to finished model on small cubes and hand-made solids,
 * and compares the result with geometry known in advance. The helpers check the records on the
 * background solid after an insertion and the soundness of a built model. The tests then follow
 * the mappings from an inserted object to model components and compare positions, lengths, areas
 * or volumes. Others cover refused paintings, failed insertions, bad solids and moved-from
 * modellers. Where a test builds twice, the order counts, because the first build has already
 * changed the solid.
 */
#include <absl/container/flat_hash_set.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_inserter.h>
#include <background/solid/testing/macro_info_check.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <explicit/brep_solid_modeler.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/model_invariants.h>
#include <explicit/testing/scratch_directory.h>
#include <explicit/testing/solid_modeling_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/vector.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/helpers/model_mensuration.h>
#include <string>
#include <vector>

namespace
{
    using quarn::index_t;

    // Called right after an insertion, so a failure points at the step that broke the records.
    // Comparing with an empty list makes the failure message show the problems themselves.
    void expect_solid_modeler_test_macro_info(
      const quarn::BRepSolidModeler& modeler )
    {
        EXPECT_EQ( quarn::test::macro_info_problems( modeler.background_solid() ),
                   std::vector< std::string >{} );
    }

    void expect_solid_modeler_test_sound( const quarn::BRep& model )
    {
        EXPECT_EQ( quarn::explicit_testing::model_mesh_problems( model ),
                   std::vector< std::string >{} );
    }

    // Adds up the blocks, so a model without blocks gives 0.
    double solid_modeler_test_volume( const quarn::BRep& model )
    {
        double volume{ 0 };
        for ( const auto& block : model.blocks() )
        {
            volume += quarn::block_volume( model, block );
        }
        return volume;
    }

    // Searches the mappings of every component type, so a false result means the object reached no
    // component of any kind.
    bool solid_modeler_test_maps_object( const quarn::ModelMappings& mappings,
                                         const quarn::uuid& object )
    {
        for ( const auto& [type, mapping] : mappings.component_mapping )
        {
            if ( mapping.has_mapping_input( object ) )
            {
                return true;
            }
        }
        return false;
    }
} // namespace

TEST( BRepSolidModeler, point_on_an_inner_vertex_becomes_a_corner )
{
    const quarn::explicit_testing::ScratchDirectory directory;
    auto modeler = quarn::explicit_testing::cube_solid_modeler( 4 );
    const auto points = quarn::explicit_testing::make_point_set( { { 2, 2, 2 } } );
    modeler.add_point_set( *points );
    expect_solid_modeler_test_macro_info( modeler );
    const auto [mappings, model] = modeler.build();
    expect_solid_modeler_test_sound( model );
    // Element 0 of the point set is its only point, here (2, 2, 2).
    const auto& corners =
      mappings.mesh_elements_mapping.corners.in2out( { points->id(), 0 } );
    // Has to stop the test on failure, because corners[0] is read next.
    ASSERT_EQ( corners.size(), 1u );
    EXPECT_EQ( corners[0].element_id, 0u );
    const auto& corner = model.corner( corners[0].mesh_id );
    // Compared exactly, so a corner shifted even slightly from the point would fail.
    EXPECT_EQ( corner.mesh().point( 0 ), ( quarn::Point< 3 >{ { 2, 2, 2 } } ) );
    // The component and vertex mappings must lead to the same corner as the element mapping did
    // above.
    EXPECT_EQ( mappings.component_mapping
                 .mapping( quarn::Corner< 3 >::component_type_static() )
                 .in2out( points->id() ),
               ( absl::InlinedVector< quarn::uuid, 1 >{ corner.id() } ) );
    EXPECT_EQ(
      mappings.mesh_vertices_mapping.corners.in2out( { points->id(), 0 } ),
      ( absl::InlinedVector< quarn::MeshVertex, 1 >{ { corner.id(), 0 } } ) );
    // A single point separates nothing, so the cube stays one block with its full volume of 4 * 4
    // * 4 = 64.
    EXPECT_EQ( model.nb_blocks(), 1u );
    EXPECT_NEAR( solid_modeler_test_volume( model ), 64, 1e-9 );
    EXPECT_TRUE( directory.is_empty() );
}

TEST( BRepSolidModeler, curve_becomes_lines_of_its_length )
{
    auto modeler = quarn::explicit_testing::cube_solid_modeler( 4 );
    // Two edges meeting at vertex 1, with coordinates chosen off the whole numbers. Their lengths
    // are about 1.407 and 1.435.
    const auto curve = quarn::explicit_testing::make_curve(
      { { 1.3, 1.7, 2.1 }, { 2.6, 2.2, 1.9 }, { 3.1, 1.2, 2.8 } },
      { { 0, 1 }, { 1, 2 } } );
    modeler.add_curve( *curve );
    expect_solid_modeler_test_macro_info( modeler );
    const auto [mappings, model] = modeler.build();
    expect_solid_modeler_test_sound( model );
    const auto& lines =
      mappings.component_mapping.mapping( quarn::Line< 3 >::component_type_static() )
        .in2out( curve->id() );
    // The curve may become several lines; the set holds them all for the lookups below.
    const absl::flat_hash_set< quarn::uuid > line_ids{ lines.begin(),
                                                       lines.end() };
    // Inserting an edge can cut it into several line edges, so the pieces are added up and
    // compared with the original. Edge 0 spans (1.3, 0.5, -0.2), so its pieces must total the
    // square root of 1.98, about 1.407.
    for ( index_t e = 0; e < curve->nb_edges(); e++ )
    {
        SCOPED_TRACE( e );
        double length{ 0 };
        for ( const auto& target :
              mappings.mesh_elements_mapping.lines.in2out( { curve->id(), e } ) )
        {
            // The element mapping may only name lines that the component mapping also gives for
            // this curve.
            EXPECT_TRUE( line_ids.contains( target.mesh_id ) );
            const auto& mesh = model.line( target.mesh_id ).mesh();
            length += quarn::Vector< 3 >{
                mesh.point( mesh.edge_vertex( { target.element_id, 0 } ) ),
                mesh.point( mesh.edge_vertex( { target.element_id, 1 } ) )
            }.length();
        }
        const quarn::Vector< 3 > edge{
            curve->point( curve->edge_vertex( { e, 0 } ) ),
            curve->point( curve->edge_vertex( { e, 1 } ) )
        };
        EXPECT_NEAR( length, edge.length(), 1e-9 );
    }
    for ( index_t v = 0; v < curve->nb_vertices(); v++ )
    {
        const auto& targets =
          mappings.mesh_vertices_mapping.lines.in2out( { curve->id(), v } );
        // Without this check a vertex with no target would pass, as the loop below would not run.
        EXPECT_FALSE( targets.empty() );
        // A vertex can have several targets, for instance where lines meet, and each must lie
        // exactly on the original point.
        for ( const auto& target : targets )
        {
            EXPECT_EQ(
              model.line( target.component_id ).mesh().point( target.vertex ),
              curve->point( v ) );
        }
    }
}

TEST( BRepSolidModeler, painted_closed_surface_bounds_the_only_block )
{
    const quarn::explicit_testing::ScratchDirectory directory;
    auto modeler = quarn::explicit_testing::cube_solid_modeler( 4 );
    const auto surface = quarn::explicit_testing::octahedron_surface();
    // Inside: a point. Outside the painted volume: a point and a curve.
    const auto points = quarn::explicit_testing::make_point_set(
      { { 2.1, 1.9, 2.05 }, { 0.5, 0.5, 0.5 } } );
    const auto outside = quarn::explicit_testing::make_curve(
      { { 0.4, 3.5, 0.6 }, { 3.5, 3.6, 0.5 } }, { { 0, 1 } } );
    modeler.add_triangulated_surface( *surface );
    expect_solid_modeler_test_macro_info( modeler );
    modeler.add_point_set( *points );
    expect_solid_modeler_test_macro_info( modeler );
    modeler.add_curve( *outside );
    expect_solid_modeler_test_macro_info( modeler );
    const quarn::uuid volume;
    // The octahedron alone bounds the volume. It has been added above, as paint_volume requires.
    const std::vector< quarn::uuid > bounds{ surface->id() };
    modeler.paint_volume( volume, bounds );
    const double r{ quarn::explicit_testing::OCTAHEDRON_RADIUS };
    // An octahedron is two pyramids on a square of area 2r², each of height r, which gives 2 *
    // (1/3) * 2r² * r = 4/3 r³. A radius of 1.5, for example, would give 4.5.
    const auto enclosed = 4. / 3. * r * r * r;
    // The painted build must come first: it deletes the unpainted tetrahedra for good, so the
    // plain build after it finds the same single block. In the opposite order the plain build
    // would still see the rest of the cube.
    for ( const auto* build : { "build_painted_volumes", "build" } )
    {
        SCOPED_TRACE( build );
        // Only the chosen build runs in each pass. Wrapping the name in std::string compares the
        // text rather than the pointers.
        const auto [mappings, model] = std::string{ build } == "build"
                                         ? modeler.build()
                                         : modeler.build_painted_volumes();
        expect_solid_modeler_test_sound( model );
        EXPECT_EQ( model.nb_blocks(), 1u );
        EXPECT_NEAR( solid_modeler_test_volume( model ), enclosed, 1e-9 );
        // Every triangle reaches polygons covering it.
        const auto& surfaces = mappings.component_mapping.mapping(
          quarn::Surface< 3 >::component_type_static() );
        // Sums the area reached from all input triangles, for comparison with the area of the
        // whole model.
        double total{ 0 };
        for ( index_t t = 0; t < surface->nb_polygons(); t++ )
        {
            double area{ 0 };
            for ( const auto& target :
                  mappings.mesh_elements_mapping.surfaces.in2out(
                    { surface->id(), t } ) )
            {
                // The surface holding the polygon must also be listed as a component coming from
                // the inserted surface.
                const auto& ids = surfaces.in2out( surface->id() );
                EXPECT_NE( std::find( ids.begin(), ids.end(), target.mesh_id ),
                           ids.end() );
                area += model.surface( target.mesh_id )
                          .mesh()
                          .polygon_area( target.element_id );
            }
            // A triangle may have been cut into many polygons; their areas together must equal its
            // own, so a gap or a polygon counted twice shows up here.
            EXPECT_NEAR( area, quarn::triangle_area( surface->triangle( t ) ),
                         1e-9 )
              << "triangle " << t;
            total += area;
        }
        double model_area{ 0 };
        for ( const auto& model_surface : model.surfaces() )
        {
            model_area += quarn::surface_area( model_surface );
        }
        // Equality means the model has no surface besides the octahedron: a leftover cube face
        // would make model_area larger than total.
        EXPECT_NEAR( total, model_area, 1e-9 );
        // The point inside is a corner, what lies outside is in no component.
        EXPECT_TRUE( mappings.mesh_elements_mapping.corners.has_mapping_input(
          { points->id(), 0 } ) );
        // Index 1 is the point (0.5, 0.5, 0.5), whose surrounding tetrahedra were deleted.
        EXPECT_FALSE( mappings.mesh_elements_mapping.corners.has_mapping_input(
          { points->id(), 1 } ) );
        EXPECT_FALSE( solid_modeler_test_maps_object( mappings, outside->id() ) );
        // The outside curve is the only one added, so the line mapping must have no input at all.
        EXPECT_EQ( mappings.mesh_elements_mapping.lines.size_in(), 0u );
        // Looks at positions as well, since a corner left at the outside point without a mapping
        // would escape the checks above.
        for ( const auto& corner : model.corners() )
        {
            EXPECT_NE( corner.mesh().point( 0 ), points->point( 1 ) );
        }
    }
    EXPECT_TRUE( directory.is_empty() );
}

TEST( BRepSolidModeler, refused_painting_paints_nothing )
{
    auto modeler = quarn::explicit_testing::cube_solid_modeler( 2 );
    // A single open triangle inside the cube, added so that the list below starts with a valid
    // surface.
    const auto surface = quarn::explicit_testing::make_surface(
      { { 0.5, 0.5, 0.7 }, { 1.5, 0.6, 0.8 }, { 0.7, 1.5, 0.9 } },
      { { 0, 1, 2 } } );
    modeler.add_triangulated_surface( *surface );
    const quarn::uuid unknown;
    // The unknown surface comes second, so the refusal must look beyond a valid first entry before
    // anything is painted.
    const std::vector< quarn::uuid > bounds{ surface->id(), unknown };
    // Catches by hand instead of using EXPECT_THROW because the message must name the unknown
    // surface, not the valid one.
    try
    {
        modeler.paint_volume( quarn::uuid{}, bounds );
        ADD_FAILURE() << "painted with a surface never added";
    }
    catch ( const quarn::KernovaException& error )
    {
        EXPECT_EQ( std::string{ error.what() },
                   "[BRepSolidModeler::paint_volume] Given bounding surface "
                   "(uuid: " +
                     unknown.string() + ") has not previously been added" );
    }
    // Nothing painted: the painted model is the one of an empty solid.
    const auto [mappings, model] = modeler.build_painted_volumes();
    expect_solid_modeler_test_sound( model );
    // With no volume recorded, the painted-only build deletes every tetrahedron, which also
    // removes the facets that carried the triangle.
    EXPECT_EQ( model.nb_blocks(), 0u );
    EXPECT_EQ( mappings.mesh_elements_mapping.surfaces.size_in(), 0u );
    // The deletion reached the modeller's own solid, not just the clone that is converted.
    EXPECT_EQ( modeler.background_solid().nb_polyhedra(), 0u );
    // A later build sees the reduced solid.
    const auto whole = modeler.build();
    EXPECT_EQ( whole.model.nb_blocks(), 0u );
}

TEST( BRepSolidModeler, failed_insertion_is_left_out )
{
    // Triangle 1 is flat and crosses the border: the insertion gives up on
    // it after inserting triangle 0.
    auto modeler = quarn::explicit_testing::cube_solid_modeler( 3, 0.1 );
    // Vertices 3, 4 and 5 share y = 1.5 and z = 1.5, so triangle 1 has no area, and x runs from 2
    // to 5, past the cube's side at 3. Triangle 0 lies wholly inside.
    const auto surface = quarn::explicit_testing::make_surface(
      { { 0.5, 0.6, 0.7 }, { 2.3, 0.9, 1.1 }, { 1.2, 2.4, 1.9 },
        { 2, 1.5, 1.5 }, { 4, 1.5, 1.5 }, { 5, 1.5, 1.5 } },
      { { 0, 1, 2 }, { 3, 4, 5 } } );
    EXPECT_THROW( modeler.add_triangulated_surface( *surface ),
                  quarn::internal::BackgroundInsertionException );
    // An insertion abandoned halfway must still leave consistent records on the solid.
    expect_solid_modeler_test_macro_info( modeler );
    const auto points =
      quarn::explicit_testing::make_point_set( { { 1.5, 1.5, 1.5 } } );
    // The modeller has to remain usable after the failure, so a valid point set goes in next.
    modeler.add_point_set( *points );
    expect_solid_modeler_test_macro_info( modeler );
    const auto [mappings, model] = modeler.build();
    expect_solid_modeler_test_sound( model );
    // The solid keeps the edits made for triangle 0, but the surface's identifier was never
    // listed, so neither the component mapping nor the element and vertex mappings may know it.
    EXPECT_FALSE( solid_modeler_test_maps_object( mappings, surface->id() ) );
    EXPECT_EQ( mappings.mesh_elements_mapping.surfaces.size_in(), 0u );
    EXPECT_EQ( mappings.mesh_vertices_mapping.surfaces.size_in(), 0u );
    EXPECT_TRUE( mappings.mesh_elements_mapping.corners.has_mapping_input(
      { points->id(), 0 } ) );
}

TEST( BRepSolidModeler, refuses_bad_solids_and_moved_from_calls )
{
    // The modeller needs this module initialised, and here the solids are made directly rather
    // than through cube_solid_modeler.
    quarn::ExplicitBRepLibrary::initialize();
    // Points 0 to 3 form a valid tetrahedron of volume 1/6. Listing them as 0, 2, 1, 3 turns that
    // into -1/6, while 0, 1, 4, 2 all lie in the plane z = 0 and give 0.
    const std::vector< quarn::Point< 3 > > points{
        quarn::Point< 3 >{ { 0, 0, 0 } }, quarn::Point< 3 >{ { 1, 0, 0 } },
        quarn::Point< 3 >{ { 0, 1, 0 } }, quarn::Point< 3 >{ { 0, 0, 1 } },
        quarn::Point< 3 >{ { 1, 1, 0 } }
    };
    // The second tetrahedron is inverted, then flat.
    for ( const auto& tetrahedra :
          { std::vector< std::array< index_t, 4 > >{ { 0, 1, 2, 3 },
                                                     { 0, 2, 1, 3 } },
            std::vector< std::array< index_t, 4 > >{ { 0, 1, 2, 3 },
                                                     { 0, 1, 4, 2 } } } )
    {
        auto fixture = quarn::test::make_solid( points, tetrahedra );
        // Released before the solid changes owner, so that no builder is left attached to it.
        fixture.builder.reset();
        const auto nb_tetrahedra = fixture.solid->nb_polyhedra();
        try
        {
            // Throws before anything is taken over, which is why fixture.solid may still be read
            // after the std::move.
            quarn::BRepSolidModeler modeler{ std::move( *fixture.solid ) };
            ADD_FAILURE() << "solid accepted";
        }
        catch ( const quarn::KernovaException& error )
        {
            // The index is 1 because tetrahedron 0 is valid in both lists and the check names the
            // first bad one.
            EXPECT_EQ( std::string{ error.what() },
                       "[BRepSolidModeler] Tetrahedron 1 has a non-positive "
                       "volume" );
        }
        EXPECT_EQ( fixture.solid->nb_polyhedra(), nb_tetrahedra );
    }
    // A solid without tetrahedra builds the empty model.
    auto empty = quarn::test::make_solid( points, {} );
    empty.builder.reset();
    // Accepted because the volume loop has nothing to visit and the unused points have finite
    // coordinates.
    quarn::BRepSolidModeler modeler{ std::move( *empty.solid ) };
    const auto built = modeler.build();
    EXPECT_EQ( built.model.nb_blocks(), 0u );
    // Moves the Impl away, leaving modeler with the null pointer that each call below must refuse.
    const quarn::BRepSolidModeler moved{ std::move( modeler ) };
    // The inputs are empty, so the exceptions expected below come from the moved-from state and
    // not from their content.
    const auto point_set = quarn::explicit_testing::make_point_set( {} );
    const auto curve = quarn::explicit_testing::make_curve( {}, {} );
    const auto surface = quarn::explicit_testing::make_surface( {}, {} );
    EXPECT_THROW( modeler.add_point_set( *point_set ), quarn::KernovaException );
    EXPECT_THROW( modeler.add_curve( *curve ), quarn::KernovaException );
    EXPECT_THROW( modeler.add_triangulated_surface( *surface ),
                  quarn::KernovaException );
    EXPECT_THROW( modeler.paint_volume( quarn::uuid{}, {} ),
                  quarn::KernovaException );
    // The cast to void discards a result declared [[nodiscard]], here and in the two calls that
    // follow.
    EXPECT_THROW( (void) modeler.build(), quarn::KernovaException );
    EXPECT_THROW( (void) modeler.build_painted_volumes(),
                  quarn::KernovaException );
    // Goes through the const overload of checked(), so read-only access is refused as well.
    EXPECT_THROW( (void) modeler.background_solid(), quarn::KernovaException );
}
