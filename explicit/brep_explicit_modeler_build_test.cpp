/*
 * Builds boundary models from small triangle and curve scenes and checks both the results and the
 * way each build ran. A scene object keeps the caller's meshes alive next to the modeller that
 * stores its own copies, so a finished model can be compared with the inputs and the stored copies
 * with their invariants. Tests steer a build through the modeller's internals: hooks that throw at
 * a chosen step, and bounds on iterations or tetrahedra. These must be set after the meshes are
 * added and before the build starts. Outcomes are then read from captured log messages, from the
 * statistics counters, and from the exception that carries the model when elements remain.
 */
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/model_properties.h>
#include <explicit/testing/random_scene.h>
#include <explicit/testing/scene_text.h>
#include <explicit/testing/scratch_directory.h>
#include <background/solid/background_solid_inserter.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <explicit/meshes_extracterfrom_background_solid.h>
#include <memory>
#include <gtest/gtest.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/testing/fixtures.h>
#include <oneapi/tbb/global_control.h>
#include <set>
#include <string_view>
#include <tuple>

namespace
{
    using quarn::index_t;
    namespace qet = quarn::explicit_testing;

    // Tests count this message exactly: it is expected 0 times when the first search finds nothing
    // to resolve, and once when a single iteration resolves a crossing.
    const std::string BUILD_TEST_ALL_FOUND{
        "[BRepExplicitModeler::build] All problematic mesh elements have been found."
    };
    // Expected once per successful build and 0 times when the build ends in an exception, so its
    // count tells the two endings apart.
    const std::string BUILD_TEST_DONE{
        "[BRepExplicitModeler::build] Generation of a conformal BRep from input "
        "meshes done"
    };

    /// The caller's meshes of one build, stored in a modeller.
    struct BuildTestScene
    {
        // Initialising here spares the tests that use a scene from doing so; the last test creates
        // its modeller directly and therefore makes this call itself.
        BuildTestScene() { quarn::ExplicitBRepLibrary::initialize(); }

        // Takes ownership of the mesh and appends it, so the position in `surfaces` follows the
        // order of the calls. Tests use the same position in the modeller's own list, as with
        // `scene.surfaces[1]` and `impl().surfaces[1]`, so a mesh must not be given to the
        // modeller by another route.
        void add( std::unique_ptr< quarn::TriangulatedSurface< 3 > > surface )
        {
            // Must come before the move: afterwards `surface` is null and could not be
            // dereferenced.
            modeler.add_triangulated_surface( *surface );
            surfaces.push_back( std::move( surface ) );
        }

        // The curve counterpart of the overload above, with the same order of storing first and
        // moving second.
        void add( std::unique_ptr< quarn::EdgedCurve< 3 > > curve )
        {
            modeler.add_curve( *curve );
            curves.push_back( std::move( curve ) );
        }

        // Gathers the meshes as the caller made them, not the modeller's copies, which a build may
        // change. The result draws on meshes owned by this scene.
        quarn::Meshes inputs() const
        {
            return qet::meshes_of( surfaces, curves, {} );
        }

        /// Builds, checking the model's properties and the stored copies.
        quarn::ModelFromMeshes< quarn::BRep > build()
        {
            // An exception leaves this method before the checks run, so tests that expect a
            // refusal call `modeler.build()` directly and check the stored copies themselves.
            auto result = modeler.build();
            // The helper returns one text per problem; comparing with an empty list makes a
            // failure print the problems instead of a bare false.
            EXPECT_EQ( qet::model_problems( result.model, result.mappings, inputs() ),
                       std::vector< std::string >{} );
            EXPECT_EQ( qet::stored_invariant_problems( modeler.impl() ),
                       std::vector< std::string >{} );
            return result;
        }

        /// Makes every insertion of the surface refuse all its polygons.
        void refuse( index_t surface )
        {
            // The hook compares identifiers, captured by value, so the surface must already have
            // been added when this is called. Assigning replaces a hook set earlier: two calls
            // would leave just the second surface refused.
            modeler.impl().hooks.before_surface_insertion =
              [id = surfaces[surface]->id()]( const quarn::TriangulatedSurface< 3 >& mesh,
                                              absl::Span< const index_t > polygons ) {
                  if ( mesh.id() == id )
                  {
                      // Naming all the polygons it was handed makes the whole insertion count as
                      // refused, not a part of it.
                      throw quarn::internal::BackgroundInsertionException(
                        "insert_surface", "polygons",
                        { polygons.begin(), polygons.end() } );
                  }
              };
        }

        // Kept for the comparison after the build and for their identifiers, which are the keys
        // into the mappings.
        std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > > surfaces;
        std::vector< std::unique_ptr< quarn::EdgedCurve< 3 > > > curves;
        // Starts from a default box; the last test passes an explicit one from 0 to 100 instead.
        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
    };

    std::unique_ptr< quarn::TriangulatedSurface< 3 > > build_test_triangle(
      const std::array< double, 3 >& a, const std::array< double, 3 >& b, const std::array< double, 3 >& c )
    {
        // The single polygon has index 0, which is the element index tests use when they look it
        // up in a mapping.
        return qet::make_surface( { a, b, c }, { { 0, 1, 2 } } );
    }

    // Adds S1 then S2, both translated by `shift` along x, so the pair takes two consecutive
    // positions in the scene. Shifts of 0, 10, 20 and so on give pairs that are resolved
    // independently.
    void add_build_test_crossing_pair( BuildTestScene& scene, double shift )
    {
        std::array< std::unique_ptr< quarn::TriangulatedSurface< 3 > >, 2 > pair{
            qet::crossing_surface_s1(), qet::crossing_surface_s2()
        };
        for ( auto& surface : pair )
        {
            // The points are edited through a builder before the surface is added, because the
            // modeller stores its copy at that moment.
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
            for ( index_t v = 0; v < surface->nb_vertices(); v++ )
            {
                // A copy of the point, changed in x and then written back through the builder;
                // changing the copy alone would leave the mesh as it was.
                auto point = surface->point( v );
                point.set_value( 0, point.value( 0 ) + shift );
                builder->set_point( v, point );
            }
            scene.add( std::move( surface ) );
        }
    }

    /// A square of side 10 in the plane through (50, 50, 50) spanned by
    /// the orthonormal u and v, turned by `angle` in that plane and moved by
    /// (du, dv) along u and v, cut into cells x cells squares of two
    /// triangles (0: one triangle).
    std::unique_ptr< quarn::TriangulatedSurface< 3 > > build_test_sheet(
      double angle, double du, double dv, index_t cells = 3 )
    {
        // Both have length 1 (0.36 + 0.64, and 0.2304 + 0.1296 + 0.64) and their product is -0.288
        // + 0.288 = 0. Their normal is (0.64, -0.48, 0.6), so the sheet is tilted against all
        // three axes and its coordinates are subject to rounding.
        const qet::Xyz u{ 0.6, 0.8, 0 };
        const qet::Xyz v{ -0.48, 0.36, 0.8 };
        const auto c = std::cos( angle );
        const auto s = std::sin( angle );
        qet::SceneSheet sheet;
        // Moving along u and v keeps the centre in the plane. With du = 1.3 and dv = 0.7 it
        // becomes (50.444, 51.292, 50.56).
        sheet.centre = qet::scene_add( qet::scene_add( { 50, 50, 50 }, u, du ), v, dv );
        // The new axes are (c, s) and (-s, c) in terms of u and v: a rotation, which leaves them
        // orthonormal with the same normal. Sheets made with different angles therefore remain
        // coplanar, up to rounding, and can overlap.
        sheet.u = qet::scene_add( qet::scene_add( { 0, 0, 0 }, u, c ), v, s );
        sheet.v = qet::scene_add( qet::scene_add( { 0, 0, 0 }, u, -s ), v, c );
        // Half the side of 10; with the default 3 cells, one cell measures 10/3.
        sheet.half = 5;
        sheet.cells = cells;
        return qet::make_sheet_surface( sheet );
    }

    /// The total area of the model polygons of an input polygon.
    double build_test_mapped_area( const quarn::ModelFromMeshes< quarn::BRep >& result,
                                   const quarn::MeshElement& input )
    {
        // Cutting can turn one input polygon into several model polygons, so the mapping is
        // followed to each of them and their areas are added. A sum equal to the input's area
        // indicates that nothing was lost or counted twice.
        double area{ 0 };
        for ( const auto& output :
              result.mappings.mesh_elements_mapping.surfaces.in2out( input ) )
        {
            // `mesh_id` selects the model surface and `element_id` the triangle inside it, since
            // the pieces of one polygon may lie in different surfaces.
            area += quarn::triangle_area(
              qet::model_triangles( result.model.surface( output.mesh_id ) )
                .triangle( output.element_id ) );
        }
        return area;
    }

    /// A model and its mappings with component identifiers replaced by
    /// positions, mappings as sets.
    struct BuildTestSnapshot
    {
        using Entry = std::tuple< int, std::string, index_t, index_t, index_t >;

        // Component identifiers are made anew by each build, so they are replaced by numbers given
        // in order of traversal: corners, then lines, then surfaces. The numbering runs on across
        // the three kinds, so with 2 corners the first line gets 2. As points and elements are
        // appended in this order, two snapshots are equal only if their components also come in
        // the same order.
        explicit BuildTestSnapshot( const quarn::ModelFromMeshes< quarn::BRep >& result )
        {
            const auto& model = result.model;
            absl::flat_hash_map< quarn::uuid, index_t > positions;
            for ( const auto& corner : model.corners() )
            {
                // The size is read before the insertion takes place, so the first component gets 0
                // and the numbers have no gaps.
                positions.emplace( corner.id(), positions.size() );
                add_points( corner.mesh() );
            }
            for ( const auto& line : model.lines() )
            {
                positions.emplace( line.id(), positions.size() );
                add_points( line.mesh() );
                for ( index_t e = 0; e < line.mesh().nb_edges(); e++ )
                {
                    const auto& ends = line.mesh().edge_vertices( e );
                    // Edges and polygons share one list. The vertex order is kept, so the same
                    // edge stored in the opposite direction counts as a difference.
                    elements.push_back( { ends[0], ends[1] } );
                }
            }
            for ( const auto& surface : model.surfaces() )
            {
                positions.emplace( surface.id(), positions.size() );
                add_points( surface.mesh() );
                for ( index_t p = 0; p < surface.mesh().nb_polygons(); p++ )
                {
                    const auto vertices = surface.mesh().polygon_vertices( p );
                    // Vertex indices are local to their surface; they have a meaning in the
                    // comparison because the points were appended in the same order of components.
                    elements.emplace_back( vertices.begin(), vertices.end() );
                }
            }
            const auto& element_mappings = result.mappings.mesh_elements_mapping;
            // Tells the six mappings apart inside one set: 0 to 2 for elements of corners, lines
            // and surfaces, 3 to 5 for their vertices. It must not be reset between the two loops,
            // or an element entry and a vertex entry with equal indices would merge.
            int kind{ 0 };
            for ( const auto* mapping : { &element_mappings.corners, &element_mappings.lines,
                                          &element_mappings.surfaces } )
            {
                for ( const auto& entry : mapping->in2out_map() )
                {
                    for ( const auto& output : entry.second )
                    {
                        // The input side keeps its real identifier as text, so two runs can be
                        // equal only if their inputs carry the same identifiers. The output side
                        // uses `at`, which throws if a mapping names a component that the model
                        // does not have.
                        mappings.insert( { kind, entry.first.mesh_id.string(),
                                           entry.first.element_id,
                                           positions.at( output.mesh_id ),
                                           output.element_id } );
                    }
                }
                kind++;
            }
            const auto& vertex_mappings = result.mappings.mesh_vertices_mapping;
            for ( const auto* mapping : { &vertex_mappings.corners, &vertex_mappings.lines,
                                          &vertex_mappings.surfaces } )
            {
                for ( const auto& entry : mapping->in2out_map() )
                {
                    for ( const auto& output : entry.second )
                    {
                        mappings.insert( { kind, entry.first.component_id.string(),
                                           entry.first.vertex,
                                           positions.at( output.component_id ),
                                           output.vertex } );
                    }
                }
                kind++;
            }
        }

        // Coordinates are stored without rounding, so the later comparison accepts no tolerance: a
        // difference in the last digit makes two snapshots unequal.
        template< typename Mesh >
        void add_points( const Mesh& mesh )
        {
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto& point = mesh.point( v );
                points.push_back( { point.value( 0 ), point.value( 1 ), point.value( 2 ) } );
            }
        }

        // Compares the three members below, in their order of declaration.
        bool operator==( const BuildTestSnapshot& ) const = default;

        // One flat list over all components, in the order described at the constructor.
        std::vector< std::array< double, 3 > > points;
        std::vector< std::vector< index_t > > elements;
        // A set, because the order in which a mapping is walked carries no meaning and may differ
        // between two equal models.
        std::set< Entry > mappings;
    };
} // namespace

// Two parallel triangles at z = 0 and z = 1 do not touch, so there is nothing to remodel and each
// becomes a surface of its own.
TEST( BRepExplicitModelerBuild, DisjointTrianglesAreConvertedAfterOneSearch )
{
    const qet::ScratchDirectory scratch;
    BuildTestScene scene;
    scene.add( build_test_triangle( { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } ) );
    scene.add( build_test_triangle( { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 } ) );
    // Opened after the scene is filled and before the build, so that what is counted comes from
    // the build.
    const quarn::detail::LoggerCapture log;
    const auto result = scene.build();
    EXPECT_EQ( log.count( BUILD_TEST_ALL_FOUND ), 0 );
    EXPECT_EQ( log.count( BUILD_TEST_DONE ), 1 );
    EXPECT_EQ( log.count( "[ExplicitModeler3D::build with local strategy]" ), 1 );
    EXPECT_EQ( result.model.nb_surfaces(), 2 );
    // The directory was created before the build, which must leave no file behind in it.
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( BRepExplicitModelerBuild, CrossingTrianglesAreResolvedInOneIteration )
{
    const qet::ScratchDirectory scratch;
    BuildTestScene scene;
    add_build_test_crossing_pair( scene, 0 );
    const quarn::detail::LoggerCapture log;
    const auto result = scene.build();
    EXPECT_EQ( log.count( BUILD_TEST_ALL_FOUND ), 1 );
    EXPECT_EQ( log.count( BUILD_TEST_DONE ), 1 );
    // S1 is a triangle of area 2. After the cut its pieces must still add up to 2, which would
    // fail if a piece were missing or mapped twice.
    EXPECT_NEAR( build_test_mapped_area( result, { scene.surfaces[0]->id(), 0 } ), 2,
                 1e-9 );
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( BRepExplicitModelerBuild, SpheresMeetingAtTheirVerticesAreResolvedInOneIteration )
{
    // Built about centres 1 apart, the spheres share vertices on their
    // crossing up to a rounding: the remodelled pieces meet the untouched
    // triangles of the other sphere there.
    BuildTestScene scene;
    scene.add( quarn::fixtures::uv_sphere( { 0, 0, 0 }, 1, 8, 8 ) );
    scene.add( quarn::fixtures::uv_sphere( { 1, 0, 0 }, 1, 8, 8 ) );
    const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
    (void) scene.build();
    // One iteration is enough only if the nearly equal vertices are treated as the same points;
    // otherwise the new pieces would cross their neighbours again and need another round.
    EXPECT_EQ( scene.modeler.impl().statistics.iterations, 1 );
    EXPECT_FALSE( log.contains( "left unresolved" ) );
}

TEST( BRepExplicitModelerBuild, MergeLossesAreRemovedOrLeftOut )
{
    {
        SCOPED_TRACE( "a degenerate triangle is removed" );
        BuildTestScene scene;
        // The first edge is 5e-7 long, so the triangle is degenerate by itself, whatever lies
        // around it.
        scene.add( build_test_triangle( { 0, 0, 0 }, { 5e-7, 0, 0 }, { 0, 1, 0 } ) );
        scene.add( build_test_triangle( { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 } ) );
        const quarn::detail::LoggerCapture log;
        const auto result = scene.build();
        EXPECT_EQ( log.count( BUILD_TEST_ALL_FOUND ), 0 );
        // The polygon is removed from the modeller's copy; the caller's surface in
        // `scene.surfaces` keeps it.
        EXPECT_EQ( scene.modeler.impl().surfaces[0]->nb_polygons(), 0 );
        EXPECT_EQ( result.model.nb_surfaces(), 1 );
    }
    {
        SCOPED_TRACE( "a sliver whose vertices merge stays out of the model" );
        BuildTestScene scene;
        scene.add( build_test_triangle( { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } ) );
        // The short edge is 1.8e-6 long, but each of its ends is 0.9e-6 from the origin, a vertex
        // of the other triangle. The ends merge through that vertex, so the sliver collapses only
        // in the presence of its neighbour.
        scene.add( build_test_triangle( { 0, 0, -0.9e-6 }, { 0, 0, 0.9e-6 },
                                        { 0, -1, 0 } ) );
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        const auto result = scene.build();
        EXPECT_TRUE( log.contains( "1 polygons whose vertices merge stay out" ) );
        // Unlike the degenerate triangle above, the sliver stays in the stored copy and is left
        // out just when the model is made.
        EXPECT_EQ( scene.modeler.impl().surfaces[1]->nb_polygons(), 1 );
        EXPECT_EQ( result.model.nb_surfaces(), 1 );
    }
}

// There is no expectation in the body: the checks are those of `BuildTestScene::build`, run once
// for each placement of the second sheet.
TEST( BRepExplicitModelerBuild, MovedCoincidentSheetsShareOneTriangulation )
{
    // Each polygon's piece is simplified on its own: where two sheets of one
    // plane overlap, the pieces must still keep the same triangles.
    struct Case
    {
        const char* name;
        double angle;
        double du;
        double dv;
    };
    // A shift of 10/3 is one cell, so grid lines of both sheets coincide along two of the three
    // columns; the other cases make the grid lines cross. The division is written `10. / 3`
    // because integers would give 3.
    for ( const auto& [name, angle, du, dv] :
          { Case{ "shifted", 0, 1.3, 0.7 }, Case{ "shifted by a cell", 0, 10. / 3, 0 },
            Case{ "rotated", 0.4, 0, 0 }, Case{ "rotated and shifted", 1.1, -0.9, 2.2 } } )
    {
        SCOPED_TRACE( name );
        BuildTestScene scene;
        scene.add( build_test_sheet( 0, 0, 0 ) );
        scene.add( build_test_sheet( angle, du, dv ) );
        (void) scene.build();
    }
}

TEST( BRepExplicitModelerBuild, CurveAlongAnEdgeOfAnOverlappedSheetKeepsItsVertices )
{
    // The curve runs along the border of the first sheet, through the
    // second: the facets the sheets share stay as they are, so every vertex
    // they keep on the curve must stay a vertex of the curve.
    struct Case
    {
        const char* name;
        double angle;
        double du;
        double dv;
        index_t cells;
    };
    // With 0 cells each sheet is a single triangle, with 3 cells a grid, so the curve lies along
    // one sheet edge or along several in a row.
    for ( const auto& [name, angle, du, dv, cells] :
          { Case{ "triangles shifted", 0, -0.6, 0.5, 0 },
            Case{ "triangles rotated", 0.3, 0, 0, 0 },
            Case{ "squares shifted", 0, 1.3, -0.7, 3 } } )
    {
        SCOPED_TRACE( name );
        BuildTestScene scene;
        scene.add( build_test_sheet( 0, 0, 0, cells ) );
        scene.add( build_test_sheet( angle, du, dv, cells ) );
        const auto& sheet = *scene.surfaces.front();
        qet::Coordinates ends;
        // Picks the two ends of the first border. With 3 cells a row has 4 vertices, so these are
        // 0 and 3; with 0 cells `std::max` gives 1, and the ends are vertices 0 and 1 of the
        // triangle.
        for ( const index_t vertex : { index_t{ 0 }, std::max( cells, index_t{ 1 } ) } )
        {
            const auto& point = sheet.point( vertex );
            ends.push_back( { point.value( 0 ), point.value( 1 ), point.value( 2 ) } );
        }
        // A single edge joins the two ends, even where the border has 3 edges, so the vertices in
        // between must be added to the curve by the build.
        scene.add( qet::make_curve( ends, { { 0, 1 } } ) );
        (void) scene.build();
    }
}

TEST( BRepExplicitModelerBuild, UnresolvedGroupsRaiseTheRemainingElements )
{
    // With the bound at 32, the hook below refuses both surfaces, so no surface of the pair can be
    // inserted at all.
    for ( const index_t max_iterations : { 32, 1 } )
    {
        // With the bound at 1, only S2 is refused: the iteration is partial.
        SCOPED_TRACE( max_iterations );
        BuildTestScene scene;
        add_build_test_crossing_pair( scene, 0 );
        scene.modeler.impl().max_iterations = max_iterations;
        if ( max_iterations == 1 )
        {
            scene.refuse( 1 );
        }
        else
        {
            scene.modeler.impl().hooks.before_surface_insertion =
              []( const quarn::TriangulatedSurface< 3 >&,
                  absl::Span< const index_t > polygons ) {
                  throw quarn::internal::BackgroundInsertionException(
                    "insert_surface", "polygons", { polygons.begin(), polygons.end() } );
              };
        }
        const quarn::detail::LoggerCapture log;
        // A plain try block instead of `EXPECT_THROW`, because the model, mappings and polygon
        // lists inside the exception are examined.
        try
        {
            (void) scene.modeler.build();
            ADD_FAILURE() << "no exception";
        }
        catch ( const quarn::BRepExplicitModelerRemainingException& error )
        {
            EXPECT_EQ( qet::remaining_exception_problems( error ),
                       std::vector< std::string >{} );
            EXPECT_EQ( log.count( BUILD_TEST_DONE ), 0 );
            EXPECT_EQ( qet::stored_invariant_problems( scene.modeler.impl() ),
                       std::vector< std::string >{} );
            // The model is the one of the stored copies, and S2's polygon is
            // listed through the model polygons it became.
            std::vector< std::reference_wrapper< const quarn::SurfaceMesh< 3 > > > stored;
            for ( const auto& surface : scene.modeler.impl().surfaces )
            {
                stored.emplace_back( *surface );
            }
            // Converting the stored copies again gives the number of surfaces to expect, whatever
            // the partial iteration did to S1.
            const auto converted = quarn::convert_meshes_into_brep( {}, {}, stored );
            EXPECT_EQ( error.model.nb_surfaces(), converted.model.nb_surfaces() );
            // Mappings are keyed by the caller's identifiers, so the original S2 and its polygon 0
            // are the starting point even when the stored copy has changed.
            const quarn::MeshElement s2{ scene.surfaces[1]->id(), 0 };
            for ( const auto& output :
                  error.mappings.mesh_elements_mapping.surfaces.in2out( s2 ) )
            {
                // Stops the test here if the surface is absent, because `at` on the next statement
                // would throw.
                ASSERT_TRUE( error.surface_polygons.contains( output.mesh_id ) );
                const auto& listed = error.surface_polygons.at( output.mesh_id );
                EXPECT_NE( std::find( listed.begin(), listed.end(), output.element_id ),
                           listed.end() );
            }
        }
    }
}

TEST( BRepExplicitModelerBuild, ElementsFailingTwiceInARowEndTheLoop )
{
    // S2 is refused every time while S1's pieces around it are remodelled
    // again at each iteration: the second failure of S2 ends the loop.
    BuildTestScene scene;
    add_build_test_crossing_pair( scene, 0 );
    // S1 can still be inserted, so iterations go on producing new pieces; without a rule on
    // repeated failures, that progress could keep the loop running.
    scene.refuse( 1 );
    const quarn::detail::LoggerCapture log;
    EXPECT_THROW( (void) scene.modeler.build(),
                  quarn::BRepExplicitModelerRemainingException );
    // The first failure of S2 happens in iteration 1 and the second in iteration 2, well before an
    // iteration bound such as 32 could matter.
    EXPECT_EQ( scene.modeler.impl().statistics.iterations, 2 );
    EXPECT_EQ( qet::stored_invariant_problems( scene.modeler.impl() ),
               std::vector< std::string >{} );
}

// The same modeller is built twice: first with no input, which gives a model without surfaces,
// then with meshes added afterwards, which the second build must take into account.
TEST( BRepExplicitModelerBuild, EmptyInputsGiveAModelOfTheOthers )
{
    BuildTestScene scene;
    EXPECT_EQ( scene.build().model.nb_surfaces(), 0 );
    scene.add( qet::make_surface( {}, {} ) );
    scene.add( qet::make_curve( {}, {} ) );
    scene.add( build_test_triangle( { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } ) );
    // The surface and curve without vertices pass through the build and its checks but add no
    // surface, so the triangle's is the one counted.
    EXPECT_EQ( scene.build().model.nb_surfaces(), 1 );
}

TEST( BRepExplicitModelerBuild, OneThreadAndAllThreadsBuildTheSameModel )
{
    std::vector< BuildTestSnapshot > snapshots;
    // 0 stands for no limit: the second run uses whatever parallelism is available by default.
    for ( const std::size_t threads : { std::size_t{ 1 }, std::size_t{ 0 } } )
    {
        BuildTestScene scene;
        // Four pairs placed 10 apart give separate groups, so there is work that several threads
        // can share.
        for ( index_t pair = 0; pair < 4; pair++ )
        {
            add_build_test_crossing_pair( scene, 10. * pair );
        }
        // The same caller identifiers in both runs.
        for ( index_t s = 0; s < scene.surfaces.size(); s++ )
        {
            // The last block has ten zeros and takes two more digits, so surface 3 ends in 03 and
            // surface 12 would end in 12. The padding keeps the text a valid identifier for up to
            // 100 surfaces.
            const quarn::uuid id{ quarn::detail::concatenate(
              "00000000-0000-0000-0000-0000000000", s < 10 ? "0" : "", s ) };
            auto& impl = scene.modeler.impl();
            // Both lists inside the modeller must receive the same identifier, as they describe
            // the same caller surface. The meshes in `scene.surfaces` keep their former
            // identifiers.
            quarn::TriangulatedSurfaceBuilder< 3 >::create( *impl.surfaces[s] )->set_id( id );
            quarn::TriangulatedSurfaceBuilder< 3 >::create( *impl.input_surfaces[s] )
              ->set_id( id );
        }
        // The limit holds for as long as this object lives. It is declared outside the condition
        // to last through the build, and destroyed at the end of the pass so that it does not
        // restrict the next run.
        std::unique_ptr< tbb::global_control > limit;
        if ( threads != 0 )
        {
            limit = std::make_unique< tbb::global_control >(
              tbb::global_control::max_allowed_parallelism, threads );
        }
        // Calls the modeller directly, since the scene's own check would compare the mappings with
        // caller meshes whose identifiers no longer match. The snapshot copies what it needs, so
        // the result can be a temporary.
        snapshots.emplace_back( scene.modeler.build() );
    }
    // Guards the comparison below, which two empty snapshots would also pass.
    EXPECT_FALSE( snapshots[0].points.empty() );
    EXPECT_TRUE( snapshots[0] == snapshots[1] );
}

TEST( BRepExplicitModelerBuild, AFailedGroupIsRetriedInTurnWhileItFails )
{
    // The remodelling of the group of the pair at x = 0 raises on its first
    // `failures` tries; the pair at x = 10 is resolved at once. A failed
    // group is tried again with its steps repaired at a tenth, then retried
    // in each of the seven retry variants in turn (finer background, other
    // order, coarser background, and on) while it fails within the budget,
    // and never again in a later iteration: failing always, it is tried in
    // iteration 1, again, retried seven times, and tried once in iteration
    // 2, whose failures end the build. Without tetrahedra
    // beyond the first iteration's, or none left to the later iterations (to
    // build or to create), the build is refused before iteration 2.
    const struct
    {
        const char* name;
        // The number of first tries that the hook makes fail. 100 is more than the 10 tries that
        // any row expects, so it acts as failing without end.
        index_t failures;
        index_t budget;
        // Extractions of the group at x = 0, the successful one included. Failing always gives 1 +
        // 1 + 7 = 9 in iteration 1 and one more in iteration 2, hence 10; without a later budget
        // it stops at 9.
        index_t tries;
        // The repeat with repaired steps counts as a retry, so failing always gives 1 + 7 = 8. The
        // try in iteration 2 is not counted, which is why 10 tries go with 8 retries.
        index_t retries;
        index_t iterations;
        bool refused;
        // Limits what iterations after the first may build; 0 ends the build before iteration 2
        // even though retries in iteration 1 were affordable.
        index_t later_budget;
        std::uint64_t later_created;
    } cases[] = { { "fails once", 1, 1000000, 2, 1, 1, false, 50000, 500000 },
                  { "fails twice", 2, 1000000, 3, 2, 1, false, 50000, 500000 },
                  { "fails always", 100, 1000000, 10, 8, 2, true, 50000, 500000 },
                  { "fails always, no budget", 100, 0, 1, 0, 1, true, 50000, 500000 },
                  { "fails always, no later budget", 100, 1000000, 9, 8, 1, true, 0, 500000 },
                  { "fails always, nothing later may create", 100, 1000000, 9, 8, 1, true,
                    50000, 0 } };
    for ( const auto& row : cases )
    {
        SCOPED_TRACE( row.name );
        BuildTestScene scene;
        add_build_test_crossing_pair( scene, 0 );
        add_build_test_crossing_pair( scene, 10 );
        auto& impl = scene.modeler.impl();
        impl.maximum_extra_tetrahedra = row.budget;
        impl.maximum_later_tetrahedra = row.later_budget;
        impl.maximum_later_created_tetrahedra = row.later_created;
        // Shared between the test and the hook stored in the modeller, and atomic so that calls
        // from concurrent groups are counted correctly.
        auto tries = std::make_shared< std::atomic< index_t > >( 0 );
        // Runs after the pieces of a group have been extracted. The identifier of the first stored
        // surface, captured by value, singles out the pair at x = 0.
        impl.hooks.after_extraction =
          [tries, failures = row.failures, id = impl.surfaces[0]->id()](
            quarn::internal::MeshesExtracterfromBackgroundSolid& extracter ) {
              // A group that holds no piece of that surface returns before the counter, so the
              // pair at x = 10 neither fails nor changes the number of tries.
              const auto pieces = extracter.surfaces().find( id );
              if ( pieces == extracter.surfaces().end() || pieces->second.empty() )
              {
                  return;
              }
              // The old value is compared: with 2 failures the tries numbered 0 and 1 throw and
              // number 2 passes, which makes 3 tries in total.
              if ( ( *tries )++ < failures )
              {
                  throw quarn::KernovaException( "improvement failed" );
              }
          };
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        if ( !row.refused )
        {
            (void) scene.build();
        }
        else
        {
            EXPECT_THROW( (void) scene.modeler.build(),
                          quarn::BRepExplicitModelerRemainingException );
            EXPECT_EQ( qet::stored_invariant_problems( impl ), std::vector< std::string >{} );
        }
        EXPECT_EQ( tries->load(), row.tries );
        EXPECT_EQ( impl.statistics.retries, row.retries );
        EXPECT_EQ( impl.statistics.iterations, row.iterations );
    }
}

TEST( BRepExplicitModelerBuild, AGroupTryPastItsWorkBoundIsNotTriedAgain )
{
    // A bound of 0, per element or in all: the first triangle of each try
    // goes in, the others are refused; a bound of 0 on the background:
    // nothing goes in. The group is neither retried nor grown; the
    // elements still crossing are refused. The default bounds leave the
    // pair resolved.
    const struct
    {
        std::uint64_t per_element;
        std::uint64_t in_all;
        std::uint64_t background;
        // Text expected in the warnings, or null for the row in which the build must succeed; null
        // also selects the branch below.
        const char* reason;
    } cases[] = { { 0, 2000000, 1000000, "work bound of 0 tetrahedra created is spent" },
                  { 100000, 0, 1000000, "work bound of 0 tetrahedra created is spent" },
                  { 100000, 2000000, 0, "tetrahedra, past the bound of 0" },
                  { 100000, 2000000, 1000000, nullptr } };
    for ( const auto& row : cases )
    {
        SCOPED_TRACE( testing::Message() << row.per_element << " per element, " << row.in_all
                                         << " in all, " << row.background << " background" );
        BuildTestScene scene;
        add_build_test_crossing_pair( scene, 0 );
        auto& impl = scene.modeler.impl();
        // Each refusing row sets one of the three bounds to 0 and leaves the others at their high
        // values, so the bound under test is the one that stops the try.
        impl.maximum_try_tetrahedra_per_element = row.per_element;
        impl.maximum_try_tetrahedra = row.in_all;
        impl.maximum_try_background_tetrahedra = row.background;
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        if ( row.reason != nullptr )
        {
            EXPECT_THROW( (void) scene.modeler.build(),
                          quarn::BRepExplicitModelerRemainingException );
            EXPECT_TRUE( log.contains( row.reason ) );
            EXPECT_EQ( qet::stored_invariant_problems( impl ), std::vector< std::string >{} );
        }
        else
        {
            (void) scene.build();
        }
        // Holds for each row: a try stopped by its bound is not repeated, and the last row
        // succeeds at its first try.
        EXPECT_EQ( impl.statistics.retries, 0 );
        // With a work bound of 0 the first triangle still goes in, so some tetrahedra are created;
        // with a background bound of 0 nothing goes in and the counter stays at 0.
        EXPECT_EQ( impl.statistics.created_tetrahedra > 0, row.background > 0 );
    }
}

TEST( BRepExplicitModelerBuild, AGroupTryStopsOnceItsFutileRepairsPassTheirBoundInAll )
{
    // An octahedron and its copy moved by 1e-6: the repairs after a placed
    // point undo one another until their limit, a few thousand tetrahedra
    // in all. Bounded at 0 in all, whatever the part per element, the try
    // stops there, its group is not tried again, nor in a later iteration:
    // the build ends after the first (in which a crossing pair away from it
    // is resolved), refusing the elements still crossing. The default
    // bound leaves both resolved.
    for ( const std::uint64_t in_all : { std::uint64_t{ 0 }, std::uint64_t{ 150000 } } )
    {
        SCOPED_TRACE( in_all );
        BuildTestScene scene;
        add_build_test_crossing_pair( scene, 10 );
        // The length of the direction (0.8, 0.5, 0.33), about 0.99945. Dividing by it makes the
        // displacement 1e-6 long, in a direction parallel to no axis.
        const double norm = std::sqrt( 0.8 * 0.8 + 0.5 * 0.5 + 0.33 * 0.33 );
        // A shift of 0 gives the octahedron itself, 1e-6 its displaced copy.
        for ( const double shift : { 0., 1e-6 } )
        {
            const std::array< double, 3 > d{ shift * 0.8 / norm, shift * 0.5 / norm,
                                             shift * 0.33 / norm };
            const auto at = [&d]( double x, double y, double z ) {
                return std::array< double, 3 >{ x + d[0], y + d[1], z + d[2] };
            };
            // Vertex 0 is the top, 5 the bottom and 1 to 4 the ring at z = 0.5, around the centre
            // (0.5, 0.5, 0.5). The eight triangles are listed with the same orientation, facing
            // outwards, four for each tip.
            scene.add( qet::make_surface( { at( 0.5, 0.5, 1 ), at( 1, 0.5, 0.5 ),
                                            at( 0.5, 1, 0.5 ), at( 0, 0.5, 0.5 ),
                                            at( 0.5, 0, 0.5 ), at( 0.5, 0.5, 0 ) },
                                          { { 1, 0, 4 }, { 4, 0, 3 }, { 3, 0, 2 }, { 2, 0, 1 },
                                            { 1, 5, 2 }, { 2, 5, 3 }, { 3, 5, 4 }, { 4, 5, 1 } } ) );
        }
        auto& impl = scene.modeler.impl();
        // Set very high so that the bound per element cannot be what stops the try; the bound in
        // all decides alone.
        impl.maximum_try_limited_repair_tetrahedra_per_element = 1000000;
        impl.maximum_try_limited_repair_tetrahedra_in_all = in_all;
        const quarn::detail::LoggerCapture log{ quarn::Logger::LEVEL::warn };
        if ( in_all == 0 )
        {
            EXPECT_THROW( (void) scene.modeler.build(),
                          quarn::BRepExplicitModelerRemainingException );
            EXPECT_TRUE( log.contains( "work bound of 0 tetrahedra created by repairs ending "
                                       "at their limit is spent" ) );
            EXPECT_EQ( impl.statistics.retries, 0 );
            // The crossing pair is resolved in the same iteration, yet the build must not start
            // another one for the group that was stopped.
            EXPECT_EQ( impl.statistics.iterations, 1 );
            EXPECT_EQ( qet::stored_invariant_problems( impl ), std::vector< std::string >{} );
        }
        else
        {
            (void) scene.build();
        }
    }
}

namespace
{
    /// Triangles of a scanned mesh (the piece of a quad folded by 4e-6 rad
    /// along its diagonal, with neighbours) crossed by another mesh: the
    /// background edge chain of a border edge of one triangle needs a forced
    /// split, whose vertex the optimisation used to collapse onto the
    /// triangle's opposite corner, the chain passing there.
    constexpr std::string_view BUILD_TEST_FORCED_SPLIT_SCENE{ R"(
surface
v 61.125834232531268 42.046590968265363 47.115222992405904
v 60.674043443966383 43.321195783710394 46.838461474287641
v 61.11019377802198 43.749887562203043 46.997352067403206
v 61.655304098614913 42.635976705186586 47.824214139504036
v 61.332874246446828 44.020627240182101 47.342047780200453
v 61.452356304170024 44.171593878617848 47.811384106702718
v 60.324596218922231 41.524520584715901 46.97921524815623
v 59.821747270708748 42.857339777897806 47.034660260023109
v 60.274632060638673 43.032317622600033 46.761293784475562
v 59.283841695248135 41.967074509531464 47.809581218252021
v 59.334945237054399 41.851323496561363 47.504057173096399
v 59.296721902289242 41.35993006551756 47.551854647555153
v 59.106173963154681 40.737717821133913 48.108785499743263
v 59.274232342826899 40.808040260753842 47.985824517906742
v 59.293488116957732 40.695512812604996 48.162861627764961
v 59.236765147055856 41.004019923704917 47.481166850071361
v 59.195123792839077 40.850711905283951 47.628831240535291
v 59.255079301787589 41.206622892704708 47.699516222466542
v 59.273689074648992 41.108409064130079 49.114214241208437
v 59.281345835571052 40.972516366047351 48.796578442498927
v 59.900263059189726 41.170903648861007 48.488798754272331
v 60.067897129282855 41.32315139287951 47.055772273361605
v 59.565048463397382 42.655971609084951 47.111219278096094
v 59.504165641427797 41.823625425218673 47.264348678520257
v 59.381809549872614 42.788014516780621 47.223291336461479
v 59.46594230666264 41.332231994174869 47.312146152979011
v 59.31382380260856 40.772186214168521 47.851570335321185
v 59.21548812433393 41.242477962313572 47.833772397919716
v 59.50926204161528 41.421388161838188 49.549071207736425
v 59.375133877898328 41.291560797367431 49.411344414116869
v 59.892608320366982 41.306797094905093 48.806433882552298
v 59.285831356035672 40.83140551068773 48.480497426474479
v 59.907919537783776 41.035009927754729 48.171160962695204
v 60.355395990393596 42.026930845246511 49.487940606521803
v 59.832134611448616 41.753914295454301 49.480931891751069
v 60.026736766411943 41.436625482399393 48.944162669039471
v 60.007302045552997 42.706564063372539 49.242833160596412
v 59.951171567633587 42.294591785510391 49.333742510620105
v 60.411527432269878 42.438901254476995 49.397032079183049
v 60.05666007383843 43.401804332279632 49.117298629646918
v 59.780409778678788 43.449664790964093 48.860484987518099
v 60.72439965098723 42.62010741805436 49.323686157121116
v 60.369533256512661 43.583008627225347 49.043953530269917
v 61.683613118258066 42.820637002148338 48.210477933659007
v 61.402772164900135 44.218342801121899 48.206439404275578
v 61.432621608090734 42.365236279246176 47.479519097136333
v 60.798110373667392 45.769221289363927 48.000724458434924
v 60.589427441572916 45.598461036346876 48.514029115902801
t 0 1 2
t 3 4 5
t 6 7 8
t 9 10 11
t 12 13 14
t 15 16 17
t 18 19 20
t 21 22 7
t 7 6 21
t 23 24 22
t 25 11 10
t 17 26 13
t 13 27 17
t 28 29 30
t 31 14 32
t 33 34 35
t 36 37 33
t 33 38 36
t 36 39 40
t 41 42 39
t 43 5 44
t 45 2 4
t 44 46 47
surface
v 63.972338478770197 45.095566310454885 48.47187895955863
v 64.975666866890535 44.366293180851741 47.379079181736806
v 60.576761208624333 43.664442174995841 47.80108817595405
v 60.786582640797626 45.762534149411792 50.005070705526173
v 58.952374421847935 40.961515098100257 45.146982530884131
v 61.66611830254557 41.763757444266375 45.279999530651935
v 60.099757693691657 43.382220060426469 50.069020258728969
v 60.247418905285592 44.060013453013198 49.135933449970189
v 59.944462854628277 42.688548382128452 48.232306030357293
v 59.120619872821287 41.331747261985242 47.219900586433674
v 59.697308660769743 42.242574993602652 46.842601436771211
v 59.767754613242637 41.931137961813775 48.367854066792191
v 59.151805406412223 40.44391557526734 47.984535310274822
v 60.042565216471431 41.401043644562534 49.119353649180837
v 60.241771276013559 42.348796787627364 49.824975498444985
t 0 1 2
t 3 0 2
t 4 2 5
t 2 1 5
t 6 7 8
t 9 8 10
t 8 2 10
t 10 2 4
t 11 8 9
t 11 12 13
t 11 9 12
t 6 8 14
t 14 8 11
t 13 14 11
)" };
} // namespace

TEST( BRepExplicitModelerBuild, EveryPolygonIsCoveredByItsPieceOnTheFirstTry )
{
    // Needed because no `BuildTestScene` is created here; the modeller is made directly so that it
    // can receive an explicit box.
    quarn::ExplicitBRepLibrary::initialize();
    // The box from 0 to 100 in each direction encloses the scene, whose coordinates lie roughly
    // between 40 and 66, and fixes the extent independently of the meshes.
    quarn::BoundingBox< 3 > box;
    box.add_point( quarn::Point< 3 >{ { 0, 0, 0 } } );
    box.add_point( quarn::Point< 3 >{ { 100, 100, 100 } } );
    quarn::BRepExplicitModeler modeler{ box };
    // Must outlive the build: its surfaces are compared with the model at the end.
    const auto scene = qet::read_scene_text( BUILD_TEST_FORCED_SPLIT_SCENE );
    for ( const auto& surface : scene.surfaces )
    {
        modeler.add_triangulated_surface( *surface );
    }
    auto& impl = modeler.impl();
    // Counts in the hook rather than failing there, so the build runs to its end and the total is
    // checked once.
    auto uncovered = std::make_shared< std::atomic< index_t > >( 0 );
    // Compares each stored polygon with its extracted piece while the build is running. `impl` is
    // captured by reference, which holds because the hook belongs to that same object.
    impl.hooks.after_extraction =
      [uncovered, &impl]( quarn::internal::MeshesExtracterfromBackgroundSolid& extracter ) {
          for ( const auto& input : impl.surfaces )
          {
              // `at` throws if an extraction lacks one of the surfaces, so the hook relies on both
              // meshes being remodelled together.
              for ( const auto& [polygon, piece] : extracter.surfaces().at( input->id() ) )
              {
                  // A piece may consist of many triangles; their areas are added up before being
                  // compared with the one polygon they replace.
                  double area{ 0 };
                  for ( index_t t = 0; t < piece.mesh->nb_polygons(); t++ )
                  {
                      area += quarn::triangle_area( piece.mesh->triangle( t ) );
                  }
                  const auto expected = quarn::triangle_area( input->triangle( polygon ) );
                  // The tolerance is relative, a thousandth of the polygon's area, because the
                  // triangles of the scene differ widely in size: an area of 2 allows 0.002, one
                  // of 0.05 allows 0.00005.
                  if ( std::fabs( area - expected ) > 1e-3 * expected )
                  {
                      ( *uncovered )++;
                  }
              }
          }
      };
    const auto result = modeler.build();
    EXPECT_EQ( uncovered->load(), 0 );
    // Together with the count above, this shows that the first try itself covered the polygons,
    // not a later variant after a failed one.
    EXPECT_EQ( impl.statistics.retries, 0 );
    EXPECT_EQ( qet::model_problems( result.model, result.mappings, scene.meshes() ),
               std::vector< std::string >{} );
}
