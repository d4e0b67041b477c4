/*
 * Checks the rebuilder on small cubes cut into tetrahedra. A solid is converted into a boundary
 * model, block facets or surfaces are recorded on a rebuilder, and the rebuilt model is compared
 * with the input through the returned mappings. Helpers above the tests build the input, pick
 * facets, and turn a refusal into either an exact message check or a boolean. Random rebuilds
 * share one generator, so a case depends on the draws made before it. The model library is
 * initialised before the first test, and a rebuilder is asked to rebuild at most once.
 */
#include <common/modifier/testing/solid_fixtures.h>
#include <conversion/brep_topology_rebuilder.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_mesh_elements.h>
#include <conversion/testing/one_mesh_fixtures.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <iterator>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/convert_model_meshes.h>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace quarn
{
    namespace
    {
        class BRepTopologyRebuilderTest : public ::testing::Test
        {
        protected:
            // GoogleTest calls this once, before the first test of the suite, so the library is
            // ready by the time a test converts a solid.
            static void SetUpTestSuite()
            {
                ConversionModelLibrary::initialize();
            }
        };

        // Linear in the coordinates, so a value can be recomputed from a point alone: (1, 2, 0)
        // gives 1 + 4 + 0 = 5. Different points can share a value, (1, 1, 0) and (0, 0, 1) both
        // giving 3, which is why the tests compare positions as well as values.
        double rebuilt_field( const Point< 3 >& point )
        {
            return point.value( 0 ) + 2 * point.value( 1 ) + 3 * point.value( 2 );
        }

        using conversion_checks::close;

        /// A cube of side 2 in one meshed block, with the vertex attribute
        /// "f" (linear) on its block and surface meshes.
        BRep cube_model()
        {
            // The three empty lists request no corner, line or surface inside the cube, so its
            // border becomes one surface around one block. Tests that call this helper rely on
            // those counts.
            auto solid = test::make_cube( 2 ).solid;
            auto result = convert_solid_elements_into_brep( *solid, {}, {}, {} );
            for ( const auto& surface : result.brep.surfaces() )
            {
                const auto& mesh = surface.mesh();
                // The attribute manager is reached through a const mesh, so values can be written
                // without a mesh builder. The second argument, 0, is the default value; the loop
                // below then replaces it at each vertex of this mesh.
                auto attribute =
                  mesh.vertex_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, double >( "f", 0 );
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    attribute->set_value( v, rebuilt_field( mesh.point( v ) ) );
                }
            }
            for ( const auto& block : result.brep.blocks() )
            {
                const auto& mesh = block.mesh();
                auto attribute =
                  mesh.vertex_attribute_manager()
                    .find_or_create_attribute< VariableAttribute, double >( "f", 0 );
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    attribute->set_value( v, rebuilt_field( mesh.point( v ) ) );
                }
            }
            // The model is a member of a local variable, and a plain return of a member would copy
            // it instead of moving it. The explicit move hands over the meshes and their
            // attributes.
            return std::move( result.brep );
        }

        // Lists the inner facets lying in the horizontal plane at the given height, one entry per
        // facet. The meshes must be tetrahedral, since four facets are tried per polyhedron, and
        // the height is compared exactly, so it has to be a coordinate that the vertices hold
        // without rounding.
        std::vector< PolyhedronFacet > facets_at_height( const SolidMesh< 3 >& mesh,
                                                         double height )
        {
            std::vector< PolyhedronFacet > facets;
            for ( index_t p = 0; p < mesh.nb_polyhedra(); p++ )
            {
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    bool in_plane = true;
                    for ( const auto v : mesh.polyhedron_facet_vertices( { p, f } ) )
                    {
                        in_plane = in_plane && mesh.point( v ).value( 2 ) == height;
                    }
                    // An inner facet is met twice, once from each polyhedron, and is kept from the
                    // lower index. If tetrahedra 3 and 7 share it, it is recorded at 3 because 7 >
                    // 3 and skipped at 7. A border facet has no adjacent polyhedron and is
                    // dropped.
                    const auto adjacent = mesh.polyhedron_adjacent( { p, f } );
                    if ( in_plane && adjacent && *adjacent > p )
                    {
                        facets.push_back( { p, f } );
                    }
                }
            }
            return facets;
        }

        template< typename Mesh >
        double vertex_value( const Mesh& mesh, index_t vertex )
        {
            // The call depends on the template parameter, so the template keyword is needed for
            // the compiler to parse it. The result is dereferenced at once: the mesh must already
            // carry the attribute "f" with double values.
            return mesh.vertex_attribute_manager()
              .template find_attribute< double >( "f" )
              ->value( vertex );
        }

        /// The block vertex at the point.
        index_t block_vertex_at( const SolidMesh< 3 >& mesh,
                                 const Point< 3 >& point )
        {
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if ( mesh.point( v ) == point )
                {
                    return v;
                }
            }
            // A non-fatal failure is used because GoogleTest's fatal ones can't appear in a
            // function returning a value. The caller therefore goes on with NO_ID.
            ADD_FAILURE() << "no block vertex at " << point.string();
            return NO_ID;
        }

        /// Ties vertex v of the component's mesh to the unique vertex of the
        /// block vertex at the v-th point.
        void tie_to_block( BRep& model,
                           BRepBuilder& builder,
                           const ComponentID& component,
                           const std::vector< Point< 3 > >& points )
        {
            // The first block is taken as the one to tie to, which suits models holding a single
            // meshed block. The order of the points must be the order in which the component's
            // mesh vertices were created, since the index v serves for both.
            const auto& block = *model.blocks().begin();
            for ( index_t v = 0; v < points.size(); v++ )
            {
                // Sharing a unique vertex is what makes a component vertex and a block vertex the
                // same vertex of the model; equal coordinates alone don't do it. The component
                // must already be in the model with its mesh points created.
                builder.set_unique_vertex(
                  { component, v },
                  model.unique_vertex(
                    { block.component_id(),
                      block_vertex_at( block.mesh(), points[v] ) } ) );
            }
        }
        /// Rebuilding the model raises exactly `expected`.
        void expect_rebuild_refused( const BRep& model,
                                     const std::string& expected )
        {
            // The rebuilder is built outside the try block, so the expected exception has to come
            // from rebuild(). One raised by the constructor would escape this helper and fail the
            // test.
            BRepTopologyRebuilder rebuilder{ model };
            try
            {
                const auto result = rebuilder.rebuild();
                ADD_FAILURE() << "no exception for " << expected;
            }
            catch ( const KernovaException& error )
            {
                // The whole message is compared, not just the exception type, so a refusal for
                // another reason than the expected one also fails.
                EXPECT_EQ( std::string{ error.what() }, expected );
            }
        }
        /// The signed volume of the model's tetrahedral blocks.
        double blocks_volume( const BRep& model )
        {
            double volume = 0;
            for ( const auto& block : model.blocks() )
            {
                const auto& mesh = block.mesh();
                for ( index_t p = 0; p < mesh.nb_polyhedra(); p++ )
                {
                    // The sum is signed, so a tetrahedron whose vertices were reordered into the
                    // opposite orientation lowers the total instead of hiding behind an absolute
                    // value. The four vertices are read in mesh order, and blocks with other
                    // polyhedra are not supported.
                    volume += tetrahedron_signed_volume(
                      { mesh.point( mesh.polyhedron_vertex( { p, 0 } ) ),
                        mesh.point( mesh.polyhedron_vertex( { p, 1 } ) ),
                        mesh.point( mesh.polyhedron_vertex( { p, 2 } ) ),
                        mesh.point( mesh.polyhedron_vertex( { p, 3 } ) ) } );
                }
            }
            return volume;
        }

        /// Rebuilds the converted model with the block facets recorded on
        /// `block` and the surfaces holding the `unconform` solid facets
        /// without conformity: true when refused with KernovaException; a
        /// model of another volume or any other exception is a failure.
        bool rebuild_refused( const BRepFromSolidElements& converted,
                              const Block< 3 >& block,
                              const std::vector< PolyhedronFacet >& records,
                              const std::vector< index_t >& unconform,
                              double volume,
                              std::string description )
        {
            // The text is built up before anything can be raised, so a failure reported below
            // carries the block size, the records and the facets needed to replay the case.
            const auto& model = converted.brep;
            description += " records on " + std::to_string( block.mesh().nb_polyhedra() )
                           + "-polyhedron block:";
            for ( const auto& record : records )
            {
                description += " {" + std::to_string( record.polyhedron_id ) + ","
                               + std::to_string( record.facet_id ) + "}";
            }
            description += " without conformity: facets";
            for ( const auto facet : unconform )
            {
                description += " " + std::to_string( facet );
            }
            try
            {
                BRepTopologyRebuilder rebuilder{ model };
                rebuilder.add_block_facets_to_topology( block, records );
                for ( const auto facet : unconform )
                {
                    // Surfaces are named indirectly, by a solid facet they hold, because their
                    // identifiers are created by the conversion. A facet given here must therefore
                    // have been among those converted. Two facets of one surface simply record it
                    // twice, which counts once.
                    rebuilder.remove_conformity_on_model_surface( model.surface(
                      converted.mesh_elements.surfaces.in2out( facet )
                        .front()
                        .mesh_id ) );
                }
                const auto result = rebuilder.rebuild();
                // Cutting separates blocks without moving points, so the total volume must
                // survive. A lost, doubled or inverted tetrahedron shows up here even when the
                // counts of components look plausible.
                EXPECT_NEAR( blocks_volume( result.brep ), volume, 1e-9 )
                  << description;
                return false;
            }
            catch ( const KernovaException& )
            {
                return true;
            }
            catch ( const std::exception& error )
            {
                // Such an exception is reported as a failure here and false is returned, so false
                // alone means "not refused", not "rebuilt correctly". The type name is printed
                // because the message of a standard exception often says little.
                ADD_FAILURE() << description << ": " << typeid( error ).name()
                              << ": " << error.what();
                return false;
            }
        }

        /// Rebuilds `count` random small cube models from `seed`: corner
        /// vertices, line edges and surface facets of an n x n x n cube
        /// solid, block facets recorded on one block and two or three
        /// surfaces without conformity. Each rebuild either returns a model
        /// of the same volume or raises KernovaException; anything else
        /// is reported with the case. Returns the number of refusals.
        index_t random_rebuilds( std::uint32_t seed, index_t count )
        {
            std::mt19937 random{ seed };
            // Draws from 0 to size - 1, both included, so size must be at least 1. The generator
            // is captured by reference: a copy would restart the same sequence instead of
            // advancing the shared one.
            const auto below = [&random]( index_t size ) {
                return std::uniform_int_distribution< index_t >{ 0, size - 1 }(
                  random );
            };
            index_t refused = 0;
            for ( index_t c = 0; c < count; c++ )
            {
                // Integer division makes the small cube more frequent: draws 0, 1 and 2 give 0 and
                // n = 1, while draw 3 gives 1 and n = 2. About three cases in four thus use a
                // single cell.
                const index_t n = 1 + below( 4 ) / 3;
                auto solid = test::make_cube( n ).solid;
                // Edges and facets are enabled before the draws below, which need their counts and
                // use their indices.
                solid->enable_edges();
                solid->enable_facets();
                std::vector< index_t > corners, edges, facets;
                // The count is drawn once, when the loop starts, giving 0 to 5 corners. Repeated
                // vertices are left in the list on purpose of coverage: the conversion has to cope
                // with duplicates, as do the edge and facet lists below.
                for ( auto k = below( 6 ); k > 0; k-- )
                {
                    corners.push_back( below( solid->nb_vertices() ) );
                }
                for ( auto k = below( 3 ); k > 0; k-- )
                {
                    edges.push_back( below( solid->edges().nb_edges() ) );
                }
                // Two facets at least are drawn, 26 at most. The list must not be empty, since the
                // surfaces losing their conformity are later picked from it.
                for ( auto k = 2 + below( 25 ); k > 0; k-- )
                {
                    facets.push_back( below( solid->facets().nb_facets() ) );
                }
                std::ostringstream description;
                const auto list = [&description]( const char* name,
                                                  const std::vector< index_t >& items ) {
                    description << " " << name << "=";
                    for ( const auto item : items )
                    {
                        description << item << ",";
                    }
                };
                description << "case " << c << ": n=" << n;
                list( "c", corners );
                list( "e", edges );
                list( "f", facets );
                // The result is held in an optional so that it can be built inside the try block
                // and still be used after it. The model refers to nothing that ends with that
                // block.
                std::optional< BRepFromSolidElements > converted;
                try
                {
                    converted.emplace( convert_solid_elements_into_brep(
                      *solid, corners, edges, facets ) );
                }
                catch ( const KernovaException& )
                {
                    // A set of elements that the conversion itself refuses says nothing about the
                    // rebuilder, so the case is dropped and not counted as a refusal. The number
                    // of rebuilds can thus be lower than the count asked for.
                    continue;
                }
                const auto& model = converted->brep;
                auto block = model.blocks().begin();
                std::advance( block, below( model.nb_blocks() ) );
                std::vector< PolyhedronFacet > records;
                for ( auto k = below( 6 ); k > 0; k-- )
                {
                    // Values in a braced list are evaluated from left to right, so the polyhedron
                    // is drawn before its facet and a seed gives the same record. Polyhedron
                    // indices are those of the chosen block's mesh, not of the whole solid, and
                    // facets run from 0 to 3.
                    records.push_back(
                      { below( block->mesh().nb_polyhedra() ),
                        static_cast< local_index_t >( below( 4 ) ) } );
                }
                std::vector< index_t > unconform;
                for ( auto k = 2 + below( 2 ); k > 0; k-- )
                {
                    // Facets are picked from the converted ones, so each pick has a surface to
                    // look up. Two or three picks may fall on the same facet or the same surface,
                    // leaving fewer distinct surfaces to cut.
                    unconform.push_back( facets[below( facets.size() )] );
                }
                // The expected volume is that of the cube, n cells of side 1 along each axis: 1
                // for n = 1 and 8 for n = 2.
                if ( rebuild_refused( *converted, *block, records, unconform,
                                      n * n * n, description.str() ) )
                {
                    refused++;
                }
            }
            return refused;
        }
    } // namespace

    TEST_F( BRepTopologyRebuilderTest, RecordedBlockFacetsBecomeSurfaces )
    {
        auto model = cube_model();
        ASSERT_EQ( model.nb_blocks(), 1u );
        ASSERT_EQ( model.nb_surfaces(), 1u );
        const auto& block = *model.blocks().begin();
        const auto& surface = *model.surfaces().begin();
        // The input surface is polygonal: the new ones get its mesh type.
        {
            BRepBuilder builder{ model };
            convert_surface_mesh( model,
                                  builder,
                                  surface,
                                  PolygonalSurface< 3 >::type_name_static() );
        }
        // The counts are taken before the rebuild, so that comparing them afterwards shows whether
        // the input was modified. They are read after the mesh type conversion above, which
        // belongs to the preparation.
        const auto nb_polygons = surface.mesh().nb_polygons();
        const auto nb_tetrahedra = block.mesh().nb_polyhedra();
        const auto nb_unique_vertices = model.nb_unique_vertices();

        BRepTopologyRebuilder rebuilder{ model };
        const auto plane = facets_at_height( block.mesh(), 1 );
        // The middle plane crosses four cells, each giving two triangles: 4 x 2 = 8. Recording
        // fewer would leave a hole through which the two halves stay one block.
        ASSERT_EQ( plane.size(), 8u );
        rebuilder.add_block_facets_to_topology( block, plane );
        const auto result = rebuilder.rebuild();
        const auto& brep = result.brep;

        // The input model is left as it was.
        EXPECT_EQ( model.nb_blocks(), 1u );
        EXPECT_EQ( model.nb_surfaces(), 1u );
        EXPECT_EQ( surface.mesh().nb_polygons(), nb_polygons );
        EXPECT_EQ( block.mesh().nb_polyhedra(), nb_tetrahedra );
        EXPECT_EQ( model.nb_unique_vertices(), nb_unique_vertices );

        // The plane at height 1 splits the cube into a lower and an upper block. The border splits
        // with it into two surfaces, the plane adds the third, and the three meet along one closed
        // line, the rim of the plane.
        EXPECT_EQ( brep.nb_blocks(), 2u );
        EXPECT_EQ( brep.nb_surfaces(), 3u );
        EXPECT_EQ( brep.nb_lines(), 1u );
        const auto& blocks = result.component_mapping.mapping(
          Block< 3 >::component_type_static() );
        EXPECT_EQ( blocks.in2out( block.id() ).size(), 2u );
        const auto& surfaces = result.component_mapping.mapping(
          Surface< 3 >::component_type_static() );
        // Two of the three new surfaces come from the input border. The third comes from recorded
        // block facets, so it is not an image of the input surface.
        ASSERT_EQ( surfaces.in2out( surface.id() ).size(), 2u );
        for ( const auto& id : surfaces.in2out( surface.id() ) )
        {
            EXPECT_EQ( brep.surface( id ).mesh().type_name(),
                       PolygonalSurface< 3 >::type_name_static() );
        }
        for ( const auto& id : blocks.in2out( block.id() ) )
        {
            EXPECT_EQ( brep.block( id ).mesh().type_name(),
                       TetrahedralSolid< 3 >::type_name_static() );
        }

        // Elements and vertices land at the same points, with the same
        // attribute values.
        for ( index_t p = 0; p < nb_polygons; p++ )
        {
            const auto& images = result.element_mapping.surfaces.in2out(
              { surface.id(), p } );
            // A border polygon lies on one side of the plane and keeps a single image. The size is
            // asserted first because the element at index 0 is read next.
            ASSERT_EQ( images.size(), 1u );
            const auto& mesh = brep.surface( images[0].mesh_id ).mesh();
            EXPECT_NEAR( mesh.polygon_area( images[0].element_id ),
                         surface.mesh().polygon_area( p ),
                         1e-12 );
        }
        for ( index_t p = 0; p < nb_tetrahedra; p++ )
        {
            EXPECT_EQ( result.element_mapping.blocks.in2out( { block.id(), p } )
                         .size(),
                       1u );
        }
        for ( index_t v = 0; v < surface.mesh().nb_vertices(); v++ )
        {
            // A vertex on the rim belongs to both halves of the border and can have an image in
            // each, so the check runs over a list instead of expecting one image.
            const auto& images =
              result.vertex_mapping.surfaces.in2out( { surface.id(), v } );
            ASSERT_FALSE( images.empty() );
            for ( const auto& image : images )
            {
                const auto& mesh = brep.surface( image.component_id ).mesh();
                EXPECT_TRUE(
                  close( mesh.point( image.vertex ), surface.mesh().point( v ) ) );
                EXPECT_DOUBLE_EQ( vertex_value( mesh, image.vertex ),
                                  vertex_value( surface.mesh(), v ) );
            }
        }
        // Vertices are summed block by block, so one held by both new blocks counts twice. The
        // nine points of the plane, three by three, are the surplus expected at the end.
        index_t nb_block_vertices = 0;
        for ( const auto& new_block : brep.blocks() )
        {
            const auto& mesh = new_block.mesh();
            nb_block_vertices += mesh.nb_vertices();
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                // Read backwards, the mapping gives one source per new vertex: duplicating a
                // vertex gives it several images, but no image has several sources.
                const auto& sources =
                  result.vertex_mapping.blocks.out2in( { new_block.id(), v } );
                ASSERT_EQ( sources.size(), 1u );
                EXPECT_TRUE( close( mesh.point( v ),
                                    block.mesh().point( sources[0].vertex ) ) );
                EXPECT_DOUBLE_EQ( vertex_value( mesh, v ),
                                  rebuilt_field( mesh.point( v ) ) );
            }
        }
        // The plane's vertices are in both new blocks.
        EXPECT_EQ( nb_block_vertices, block.mesh().nb_vertices() + 9 );
    }

    TEST_F( BRepTopologyRebuilderTest, SurfacesWithoutConformityAreRecordedOnce )
    {
        const auto model = cube_model();
        // Built by the same steps as the first model, so its surface has the same shape and can't
        // be told apart by geometry. The refusal has to rest on which model the surface belongs
        // to.
        const auto other = cube_model();
        const auto& surface = *model.surfaces().begin();
        BRepTopologyRebuilder rebuilder{ model };
        rebuilder.remove_conformity_on_model_surface( surface );
        rebuilder.remove_conformity_on_model_surface( surface );
        try
        {
            rebuilder.remove_conformity_on_model_surface(
              *other.surfaces().begin() );
            ADD_FAILURE() << "no exception";
        }
        catch ( const KernovaException& error )
        {
            EXPECT_STREQ( error.what(),
                          "[BRepTopologyRebuilder::remove_conformity_on_model_"
                          "surface] Cannot remove conformity: Surface is not "
                          "part of initial BRep." );
        }
        // The border surface cuts nothing: the same topology again.
        const auto result = rebuilder.rebuild();
        EXPECT_EQ( result.brep.nb_blocks(), 1u );
        EXPECT_EQ( result.brep.nb_surfaces(), 1u );
        EXPECT_EQ( result.brep.nb_unique_vertices(), model.nb_unique_vertices() );
    }

    TEST_F( BRepTopologyRebuilderTest, CutAlongASurfaceKeepsEveryBoundaryCorner )
    {
        // Two blocks under and over the middle plane; three corners on its
        // rim split the rim into three lines.
        auto solid = test::make_cube( 2 ).solid;
        const auto plane = one_mesh_fixtures::facets_at_height( *solid, 1 );
        // The corners are at (0, 0, 1), (2, 0, 1) and (1, 2, 1), three points of the rim. Without
        // them the rim would be one closed line without a corner to follow through the cut.
        const std::vector< index_t > corners{ test::cube_vertex( 2, 0, 0, 1 ),
                                              test::cube_vertex( 2, 2, 0, 1 ),
                                              test::cube_vertex( 2, 1, 2, 1 ) };
        auto converted =
          convert_solid_elements_into_brep( *solid, corners, {}, plane );
        const auto& model = converted.brep;
        ASSERT_EQ( model.nb_corners(), 3u );
        ASSERT_EQ( model.nb_lines(), 3u );
        ASSERT_EQ( model.nb_blocks(), 2u );
        // The three lines run along the rim and none crosses the plane, so its facets stay in one
        // surface and the first facet is enough to find it.
        const auto& middle = model.surface(
          converted.mesh_elements.surfaces.in2out( plane[0] )[0].mesh_id );

        BRepTopologyRebuilder rebuilder{ model };
        rebuilder.remove_conformity_on_model_surface( middle );
        const auto result = rebuilder.rebuild();
        // The cut duplicates the rim: every input corner is found again, on
        // both sides, at its own point.
        for ( const auto& corner : model.corners() )
        {
            // A corner mesh has one point, hence the element index 0. Each of the three corners
            // ends up once per block, which gives the six corners counted below.
            const auto& images =
              result.element_mapping.corners.in2out( { corner.id(), 0 } );
            EXPECT_EQ( images.size(), 2u );
            for ( const auto& image : images )
            {
                EXPECT_TRUE( close(
                  result.brep.corner( image.mesh_id ).mesh().point( 0 ),
                  corner.mesh().point( 0 ) ) );
            }
        }
        EXPECT_EQ( result.brep.nb_corners(), 6u );
        EXPECT_EQ( result.brep.nb_blocks(), 2u );
    }
    TEST_F( BRepTopologyRebuilderTest, RefusesElementsMissingFromTheSolid )
    {
        // In the first cell, (1, 0, 0)-(0, 1, 0) crosses the bottom face's
        // diagonal edge: no block edge, and no block facet on the triangle
        // with (0, 0, 0); the triangle (0, 0, 0), (1, 0, 0), (1, 1, 0) is
        // a block facet on the border, with one side only.
        const Point< 3 > origin{ { 0, 0, 0 } };
        const Point< 3 > x{ { 1, 0, 0 } };
        const Point< 3 > y{ { 0, 1, 0 } };
        const Point< 3 > xy{ { 1, 1, 0 } };
        for ( const auto& [points, nb_sides] :
              { std::make_tuple( std::vector< Point< 3 > >{ x, y }, 0 ),
                std::make_tuple( std::vector< Point< 3 > >{ origin, x, y }, 0 ),
                std::make_tuple( std::vector< Point< 3 > >{ origin, x, xy },
                                 1 ) } )
        {
            // A new cube is made for each case, so that a component added by one case can't change
            // which element the next case is refused for.
            auto model = cube_model();
            BRepBuilder builder{ model };
            std::string expected;
            if ( points.size() == 2 )
            {
                const auto& id = builder.add_line();
                auto mesh = builder.line_mesh_builder( id );
                mesh->create_point( points[0] );
                mesh->create_point( points[1] );
                mesh->create_edge( 0, 1 );
                // Tying comes before the rebuild because a vertex without unique vertex is refused
                // with another message, and the search for an edge in the solid would not be what
                // is tested.
                tie_to_block( model, builder, model.line( id ).component_id(),
                              points );
                expected = "[BRepTopologyRebuilder::Impl::line_edges] Should "
                           "have found an edge in the solid corresponding to "
                           "the line edge.";
            }
            else
            {
                const auto& id = builder.add_surface();
                auto mesh = builder.surface_mesh_builder( id );
                for ( const auto& point : points )
                {
                    mesh->create_point( point );
                }
                mesh->create_polygon( { 0, 1, 2 } );
                const auto& surface = model.surface( id );
                tie_to_block( model, builder, surface.component_id(), points );
                // The relationship makes the surface internal to the block, and polygons of
                // internal surfaces need a block facet on both sides. The number of sides found, 0
                // or 1, is part of the expected message.
                builder.add_surface_block_internal_relationship(
                  surface, *model.blocks().begin() );
                expected =
                  "[BRepTopologyRebuilder::Impl::inner_surface_facets] "
                  + surface.component_id().string() + " polygon 0 has "
                  + std::to_string( nb_sides )
                  + " block facet(s) instead of one on each side";
            }
            expect_rebuild_refused( model, expected );
        }
    }
    TEST_F( BRepTopologyRebuilderTest, RefusesComponentVerticesWithoutUniqueVertex )
    {
        auto model = cube_model();
        BRepBuilder builder{ model };
        // The line's points coincide with vertices of the cube, yet they are not tied to unique
        // vertices. The refusal shows that positions are not used to make up for it, and names the
        // first such vertex, 0.
        const auto& id = builder.add_line();
        auto mesh = builder.line_mesh_builder( id );
        mesh->create_point( Point< 3 >{ { 0, 0, 0 } } );
        mesh->create_point( Point< 3 >{ { 1, 0, 0 } } );
        mesh->create_edge( 0, 1 );
        const auto expected = "[BRepTopologyRebuilder] Vertex 0 of "
                              + model.line( id ).component_id().string()
                              + " has no unique vertex";
        expect_rebuild_refused( model, expected );
    }
    TEST_F( BRepTopologyRebuilderTest, RefusesForeignBlocksAndFacetsPastTheMesh )
    {
        const auto model = cube_model();
        const auto other = cube_model();
        const auto& block = *model.blocks().begin();
        const auto nb_polyhedra = block.mesh().nb_polyhedra();
        const std::string where{
            "[BRepTopologyRebuilder::add_block_facets_to_topology] "
        };
        const auto name = block.component_id().string();
        BRepTopologyRebuilder rebuilder{ model };
        // The tuples must share one type for the braced list to be deduced. That is why blocks are
        // given as pointers and the messages all start from a std::string.
        for ( const auto& [refused, facets, expected] :
              { std::make_tuple(
                  &*other.blocks().begin(),
                  std::vector< PolyhedronFacet >{ { 0, 0 } },
                  where
                    + "Cannot add block facets: Block is not part of initial "
                      "BRep." ),
                std::make_tuple(
                  &block,
                  std::vector< PolyhedronFacet >{ { 0, 0 },
                                                  { nb_polyhedra, 0 } },
                  where + name + " has no polyhedron facet ["
                    + std::to_string( nb_polyhedra ) + ", 0]" ),
                std::make_tuple( &block,
                                 std::vector< PolyhedronFacet >{ { 1, 4 } },
                                 where + name
                                   + " has no polyhedron facet [1, 4]" ) } )
        {
            try
            {
                rebuilder.add_block_facets_to_topology( *refused, facets );
                ADD_FAILURE() << "no exception for " << expected;
            }
            catch ( const KernovaException& error )
            {
                EXPECT_EQ( std::string{ error.what() }, expected );
            }
        }
        // Nothing was recorded: the same topology again.
        const auto result = rebuilder.rebuild();
        EXPECT_EQ( result.brep.nb_blocks(), 1u );
        EXPECT_EQ( result.brep.nb_surfaces(), 1u );
    }
    TEST_F( BRepTopologyRebuilderTest, RefusesSurfacesThatDoNotCutTheirBlockApart )
    {
        // Cubes converted with surfaces on the given solid facets; the
        // surface holding `unconform` is made non-conforming: a crack that
        // ends inside its block.
        struct CrackCase
        {
            index_t n;
            double jitter;
            std::vector< index_t > corners;
            std::vector< index_t > edges;
            std::vector< index_t > facets;
            std::vector< PolyhedronFacet > records;
            index_t unconform;
        };
        // The numbers are indices in the cube's own numbering of vertices, edges and facets, and
        // in the block mesh for the records. Changing how the cube fixture numbers its elements
        // changes what these cases cover, or makes them invalid.
        const std::vector< CrackCase > cases{
            // One inner facet of the middle.
            { 3, 0, {}, {}, { 39 }, {}, 39 },
            // Facets here and there, some on the border, with recorded
            // block facets beside them.
            { 2,
              0.15,
              { 21, 12, 20 },
              { 95, 43, 4, 38, 53, 43 },
              { 0, 4, 34, 38, 64, 94, 97 },
              { { 15, 2 }, { 47, 2 }, { 0, 1 }, { 42, 0 } },
              64 },
        };
        for ( const auto& crack : cases )
        {
            auto solid = test::make_cube( crack.n, crack.jitter ).solid;
            solid->enable_edges();
            solid->enable_facets();
            auto converted = convert_solid_elements_into_brep(
              *solid, crack.corners, crack.edges, crack.facets );
            const auto& model = converted.brep;
            BRepTopologyRebuilder rebuilder{ model };
            if ( !crack.records.empty() )
            {
                rebuilder.add_block_facets_to_topology(
                  *model.blocks().begin(), crack.records );
            }
            const auto& surface = model.surface(
              converted.mesh_elements.surfaces.in2out( crack.unconform )
                .front()
                .mesh_id );
            rebuilder.remove_conformity_on_model_surface( surface );
            try
            {
                static_cast< void >( rebuilder.rebuild() );
                ADD_FAILURE() << "no exception for facet " << crack.unconform;
            }
            catch ( const KernovaException& error )
            {
                const std::string message{ error.what() };
                // The text is searched for instead of compared in full, so the message may go on
                // with details of the edge. The surface's own identifier is part of the search,
                // which ties the refusal to the recorded surface.
                EXPECT_NE( message.find( "[BRepTopologyRebuilder::rebuild] "
                                         + surface.component_id().string()
                                         + " does not cut its block apart" ),
                           std::string::npos )
                  << message;
            }
        }
    }

    TEST_F( BRepTopologyRebuilderTest, RefusesABlockWithoutMesh )
    {
        auto model = cube_model();
        BRepBuilder builder{ model };
        // The added block has no polyhedron, while the cube's block is meshed. The message must
        // therefore name the new block and not merely the first one of the model.
        const auto& id = builder.add_block();
        const auto expected = "[BRepTopologyRebuilder] "
                              + model.block( id ).component_id().string()
                              + " has no mesh";
        try
        {
            // Construction is inside the try block here, since it is the constructor that checks
            // the blocks for a mesh.
            BRepTopologyRebuilder rebuilder{ model };
            static_cast< void >( rebuilder.rebuild() );
            ADD_FAILURE() << "no exception";
        }
        catch ( const KernovaException& error )
        {
            EXPECT_EQ( std::string{ error.what() }, expected );
        }
    }

    TEST_F( BRepTopologyRebuilderTest, RandomRebuildsRebuildOrRefuse )
    {
        {
            // Lines inside surfaces that lose their conformity: the cut
            // doubles their edges, which stay line edges on both sides.
            auto solid = test::make_cube( 1 ).solid;
            solid->enable_edges();
            solid->enable_facets();
            const auto converted = convert_solid_elements_into_brep(
              *solid, { 7, 5, 1, 0, 2 }, { 0, 18 },
              { 12, 15, 5, 15, 1, 15, 12, 12, 0, 4, 0, 6, 0, 3, 9, 2, 13, 8, 15,
                10, 12, 7, 4, 4, 0 } );
            const auto& blocks = converted.brep.blocks();
            // The records below use polyhedra 0 to 3, so they fit the block with four polyhedra.
            // It is looked up by size because the order of the blocks isn't fixed by this test,
            // and its presence is asserted before it is dereferenced.
            const auto block = std::find_if(
              blocks.begin(), blocks.end(), []( const Block< 3 >& candidate ) {
                  return candidate.mesh().nb_polyhedra() == 4;
              } );
            ASSERT_NE( block, blocks.end() );
            EXPECT_FALSE( rebuild_refused(
              converted, *block, { { 3, 0 }, { 0, 1 }, { 2, 1 }, { 1, 0 }, { 1, 3 } },
              { 1, 9, 10 }, 1, "" ) );
        }
        // The number of refusals is dropped, as both outcomes are allowed; other outcomes are
        // reported inside the call. The seed is fixed, so runs repeat with one standard library,
        // but the integer distribution may draw differently with another.
        static_cast< void >( random_rebuilds( 64, 40 ) );
    }

    // Thousands of cases, run by hand:
    // --gtest_also_run_disabled_tests --gtest_filter=*ManyRandomRebuilds*
    TEST_F( BRepTopologyRebuilderTest, DISABLED_ManyRandomRebuilds )
    {
        const index_t count = 5000;
        const auto refused = random_rebuilds( 6400, count );
        std::printf( "%u random rebuilds, %u refused\n", count, refused );
    }
} // namespace quarn
