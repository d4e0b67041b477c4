/*
 * Converts small solids of known geometry into models and checks component counts, relations
 * between components, mappings and logged messages. Helpers turn integer grid coordinates into
 * vertex, edge and facet indices of a cube. The tests pass these index lists to the conversion,
 * then compare solid and model by position through the mappings it returns. One test drives the
 * builder directly, to reach the route that leaves the blocks without meshes. Index lists have to
 * be made before the conversion, and for edges and facets this enables them on the solid first.
 */
#include <cmath>
#include <conversion/brep_from_solid_elements_builder.h>
#include <conversion/conversion_model_library.h>
#include <conversion/convert_mesh_elements.h>
#include <conversion/testing/one_mesh_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/builder/polyhedral_solid_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/polyhedral_solid.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <common/modifier/testing/solid_fixtures.h>
#include <kernova/model/brep.h>
#include <limits>
#include <string>

namespace quarn
{
    namespace
    {
        // Has to follow the text the conversion logs. With another wording the cases expecting one
        // message would count none, while those expecting zero would still pass and show nothing.
        constexpr std::string_view info_message{
            "Found some edges which would lead to topology problems, they "
            "will be split in the result to output a valid model."
        };
        // Expected once for the polyhedral solid and not at all for the tetrahedral ones, so it
        // tells which of the two routes ran.
        constexpr std::string_view warning_message{
            "[build_brep_with_block_mesh], we can only assure the validity of "
            "the result if the solid is a tetrahedral solid"
        };

        using Coordinates = std::array< index_t, 3 >;

        // Holds no state between tests: each one builds its own solid, so changes made to a solid
        // by one conversion cannot reach another test.
        class BRepFromSolidElementsTest : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                // Runs once, before the first test of the suite, rather than before each test.
                ConversionModelLibrary::initialize();
            }
        };

        using conversion_checks::close;
        using one_mesh_fixtures::unique_vertex_point;

        /// The sorted points of the element's vertices.
        template< typename Mesh, typename Vertices >
        std::vector< Point< 3 > > sorted_points( const Mesh& mesh,
                                                 const Vertices& vertices )
        {
            std::vector< Point< 3 > > points;
            for ( const auto v : vertices )
            {
                points.push_back( mesh.point( v ) );
            }
            // Sorting removes the starting vertex and the orientation: a facet (a, b, c) and a
            // polygon (c, a, b) or (c, b, a) give the same list.
            std::sort( points.begin(), points.end() );
            return points;
        }

        // Reads the first four vertices whatever the polyhedron, so it holds for tetrahedra only.
        // For a prism it would measure just the tetrahedron of vertices 0 to 3, which is why
        // check_solid_mappings skips it when told the solid is not tetrahedral.
        double polyhedron_volume( const SolidMesh< 3 >& mesh, index_t p )
        {
            const auto vertices = mesh.polyhedron_vertices( p );
            return tetrahedron_volume( Tetrahedron{ mesh.point( vertices[0] ),
                                                    mesh.point( vertices[1] ),
                                                    mesh.point( vertices[2] ),
                                                    mesh.point( vertices[3] ) } );
        }

        /// Points lying on the segment or triangle of the input element: the
        /// images of a split element lie inside it.
        bool on_segment( const Point< 3 >& p,
                         const Point< 3 >& a,
                         const Point< 3 >& b )
        {
            // Projects p on the line through a and b; a and b must differ, or the division below
            // is by zero. With a = (0, 0, 0), b = (2, 0, 0) and p = (1, 0, 0), t = 2 / 4 = 0.5 and
            // a + ab * t is p. For p = (1, 1, 0), t is 0.5 too, but the projected point is one
            // unit away and the test fails.
            const Vector< 3 > ab{ a, b };
            const Vector< 3 > ap{ a, p };
            const auto t = ap.dot( ab ) / ab.dot( ab );
            // The margin on t accepts the end points themselves when rounding puts them slightly
            // outside [0, 1].
            return t >= -1e-9 && t <= 1 + 1e-9 &&
                   close( p, a + ab * t );
        }

        /// Bookkeeping that breaks when the numbering of the model and of
        /// the solid slips.
        void check_solid_mappings( const SolidMesh< 3 >& solid,
                             index_t nb_input_vertices,
                             const BRep& model,
                             const GenericMapping< index_t >& vertices,
                             const IndexToModelMeshElementsMapping& elements,
                             const GenericMapping< index_t, MeshElement >* blocks,
                             bool tetrahedral )
        {
            // Stops at the number of input vertices: unique vertices from that number on were
            // created by splits and have no vertex in the solid to compare with.
            for ( index_t v = 0; v < nb_input_vertices; v++ )
            {
                // A failed ASSERT leaves this helper only; the calling test carries on with its
                // next statement.
                ASSERT_TRUE( vertices.has_mapping_input( v ) ) << v;
                // Exactly one image is required before in2out( v )[0] is read below.
                ASSERT_EQ( vertices.in2out( v ).size(), 1u );
                EXPECT_TRUE( close(
                  unique_vertex_point( model, vertices.in2out( v )[0] ),
                  solid.point( v ) ) )
                  << v;
            }
            // Goes through the mapped corners only, so the tests have to check the expected number
            // of corners themselves.
            for ( const auto& [v, corners] : elements.corners.in2out_map() )
            {
                for ( const auto& corner : corners )
                {
                    // The mapping gives {corner, 0}: the point of a corner is vertex 0 of its
                    // mesh.
                    EXPECT_TRUE(
                      close( model.corner( corner.mesh_id ).mesh().point( 0 ),
                             solid.point( v ) ) );
                }
            }
            for ( const auto& [e, edges] : elements.lines.in2out_map() )
            {
                const auto& ends = solid.edges().edge_vertices( e );
                for ( const auto& edge : edges )
                {
                    const auto& mesh = model.line( edge.mesh_id ).mesh();
                    // Checks that each end lies on the input edge, not that it equals one of its
                    // ends, because a split edge has several images that meet at a new point
                    // between the ends.
                    for ( const auto v : mesh.edge_vertices( edge.element_id ) )
                    {
                        EXPECT_TRUE( on_segment( mesh.point( v ),
                                                 solid.point( ends[0] ),
                                                 solid.point( ends[1] ) ) );
                    }
                }
            }
            for ( const auto& [f, polygons] : elements.surfaces.in2out_map() )
            {
                const auto& facet = solid.facets().facet_vertices( f );
                for ( const auto& polygon : polygons )
                {
                    const auto& mesh = model.surface( polygon.mesh_id ).mesh();
                    // A single image means the facet was not split, so its polygon must have the
                    // same three or more points. The images of a split facet use a new point that
                    // the facet lacks, so for them only the polygon index is checked.
                    if ( polygons.size() == 1 )
                    {
                        EXPECT_EQ(
                          sorted_points(
                            mesh, mesh.polygon_vertices( polygon.element_id ) ),
                          sorted_points( solid, facet ) );
                    }
                    EXPECT_LT( polygon.element_id, mesh.nb_polygons() );
                }
            }
            for ( const auto& block : model.blocks() )
            {
                // Does nothing for blocks without meshes, as they have no vertices; the same
                // helper can then serve both kinds of result.
                for ( index_t v = 0; v < block.mesh().nb_vertices(); v++ )
                {
                    const auto unique =
                      model.unique_vertex( { block.component_id(), v } );
                    // A block vertex without a unique vertex would be cut off from the surfaces
                    // around it, and the lookups below need a valid index.
                    ASSERT_NE( unique, NO_ID );
                    // Unique vertex i is solid vertex i for the input vertices, so the index can
                    // be used in the solid directly.
                    if ( unique < nb_input_vertices )
                    {
                        EXPECT_TRUE( close( block.mesh().point( v ),
                                            solid.point( unique ) ) );
                    }
                    // Visits the mesh vertices sharing this unique vertex. It also covers vertices
                    // created by splits, which the comparison with the solid leaves out: block and
                    // surface must place the new point at the same position.
                    for ( const auto& other :
                          model.component_mesh_vertices( unique ) )
                    {
                        if ( other.component_id.type().get() == "Surface" )
                        {
                            EXPECT_TRUE( close(
                              block.mesh().point( v ),
                              model.surface( other.component_id.id() )
                                .mesh()
                                .point( other.vertex ) ) );
                        }
                    }
                }
            }
            // A null pointer stands for a result without block meshes, which has no mapping of
            // polyhedra.
            if ( !blocks )
            {
                return;
            }
            for ( index_t p = 0; p < solid.nb_polyhedra(); p++ )
            {
                ASSERT_TRUE( blocks->has_mapping_input( p ) ) << p;
                // Moves on to the next polyhedron instead of leaving the loop, so that even in a
                // general solid each polyhedron is checked to have an image.
                if ( !tetrahedral )
                {
                    continue;
                }
                // The parts of a split tetrahedron must fill it exactly. One of volume 1/6 cut
                // into equal halves gives 1/12 + 1/12; if the mapping lost a half, the sum would
                // be 1/12 and the check would fail.
                double volume = 0;
                for ( const auto& element : blocks->in2out( p ) )
                {
                    volume += polyhedron_volume(
                      model.block( element.mesh_id ).mesh(),
                      element.element_id );
                }
                EXPECT_NEAR( volume, polyhedron_volume( solid, p ), 1e-9 ) << p;
            }
        }

        void check_result( const SolidMesh< 3 >& solid,
                           const BRepFromSolidElements& result,
                           bool tetrahedral = true )
        {
            // The vertex count is read after the conversion and is still the input count, since a
            // tetrahedral solid is copied before it is split and another solid gets no splits.
            check_solid_mappings( solid,
                            solid.nb_vertices(),
                            result.brep,
                            result.vertices,
                            result.mesh_elements,
                            &result.blocks,
                            tetrahedral );
        }

        // A cube of n cells has n + 1 vertices along each axis, numbered along the first axis,
        // then the second, then the third. For n = 2, {1, 1, 2} gives 1 + 3 * (1 + 3 * 2) = 22.
        // Each coordinate must lie in 0..n: a first coordinate of n + 1 would silently name the
        // first vertex of the next row.
        index_t vertex_index( index_t n, const Coordinates& c )
        {
            return c[0] + ( n + 1 ) * ( c[1] + ( n + 1 ) * c[2] );
        }

        std::vector< index_t > solid_edges_of( const SolidMesh< 3 >& solid,
                                         index_t n,
                                         const std::vector< std::array< Coordinates, 2 > >& edges )
        {
            // Edges have indices only once they are enabled.
            solid.enable_edges();
            std::vector< index_t > result;
            for ( const auto& edge : edges )
            {
                // The two points must be joined by an edge of the cube's tetrahedra, which not
                // every pair of grid points is; otherwise value() throws and the test fails here.
                result.push_back(
                  solid.edges()
                    .edge_from_vertices( { vertex_index( n, edge[0] ),
                                           vertex_index( n, edge[1] ) } )
                    .value() );
            }
            return result;
        }

        std::vector< index_t > facets_of(
          const SolidMesh< 3 >& solid,
          index_t n,
          const std::vector< std::array< Coordinates, 3 > >& facets )
        {
            // Facets, like edges, have to be enabled before they can be looked up.
            solid.enable_facets();
            std::vector< index_t > result;
            for ( const auto& facet : facets )
            {
                const std::array< index_t, 3 > vertices{
                    vertex_index( n, facet[0] ),
                    vertex_index( n, facet[1] ),
                    vertex_index( n, facet[2] )
                };
                // Throws when the three points are not a facet of the mesh. The result keeps the
                // order of the input, so a test can take facets[0] as the first facet it asked
                // for.
                result.push_back(
                  solid.facets().facet_from_vertices( vertices ).value() );
            }
            return result;
        }

        std::vector< index_t > plane_facets( const SolidMesh< 3 >& solid,
                                             index_t height )
        {
            // Grid vertices sit at whole coordinates, so an integer height names a plane of mesh
            // facets.
            return one_mesh_fixtures::facets_at_height(
              solid, static_cast< double >( height ) );
        }

        // One input for the tetrahedral route, with the effects expected from its splits.
        // Coordinates refer to a cube of 4 cells per axis.
        struct SplitCase
        {
            std::string name;
            std::vector< std::array< Coordinates, 2 > > line_edges;
            std::vector< std::array< Coordinates, 3 > > surface_facets;
            /// New unique vertices the splits create.
            index_t nb_splits;
            // Whether the conversion should log info_message. Only interior surface edges joining
            // lines of that surface cause it; splitting a one-edge line or a single facet does
            // not.
            bool problem_edges;
        };
    } // namespace

    TEST_F( BRepFromSolidElementsTest, BorderOnlyGivesOneClosedSurfaceAndBlock )
    {
        auto solid = test::make_cube( 1 ).solid;
        auto result = convert_solid_elements_into_brep( *solid, {}, {}, {} );
        // Each border edge is shared by exactly two border facets, so none becomes a line, and
        // without lines or listed vertices there is no corner.
        EXPECT_EQ( result.brep.nb_corners(), 0u );
        EXPECT_EQ( result.brep.nb_lines(), 0u );
        EXPECT_EQ( result.brep.nb_surfaces(), 1u );
        ASSERT_EQ( result.brep.nb_blocks(), 1u );
        // Six faces of the cube, two triangles each.
        EXPECT_EQ( result.brep.surfaces().begin()->mesh().nb_polygons(), 12u );
        EXPECT_EQ( result.mesh_elements.surfaces.size_in(), 12u );
        EXPECT_EQ( result.brep.model_boundaries().begin() !=
                     result.brep.model_boundaries().end(),
                   true );
        check_result( *solid, result );
    }

    TEST_F( BRepFromSolidElementsTest, MiddlePlaneCutsTwoBlocksAlongARimLine )
    {
        auto solid = test::make_cube( 2 ).solid;
        const auto facets = plane_facets( *solid, 1 );
        // The plane has 2 * 2 squares of two triangles.
        ASSERT_EQ( facets.size(), 8u );
        auto result = convert_solid_elements_into_brep( *solid, {}, {}, facets );
        const auto& model = result.brep;
        // Each rim edge is shared by three facets, one of the plane and two of the border, so it
        // becomes a line edge. Each rim vertex has two such edges with the same facet count, so no
        // corner cuts the loop and it stays one closed line. It separates the border into an upper
        // and a lower surface, which with the plane makes three.
        EXPECT_EQ( model.nb_corners(), 0u );
        EXPECT_EQ( model.nb_lines(), 1u );
        EXPECT_EQ( model.nb_surfaces(), 3u );
        ASSERT_EQ( model.nb_blocks(), 2u );
        for ( const auto facet : facets )
        {
            ASSERT_TRUE( result.mesh_elements.surfaces.has_mapping_input( facet ) );
            const auto& surface = model.surface(
              result.mesh_elements.surfaces.in2out( facet )[0].mesh_id );
            // The plane bounds both blocks.
            EXPECT_EQ( model.nb_incidences( surface.id() ), 2u );
        }
        check_result( *solid, result );
    }

    TEST_F( BRepFromSolidElementsTest, FreeLineAndCornerBecomeInternalToTheBlock )
    {
        auto solid = test::make_cube( 2 ).solid;
        // Runs from a corner of the cube to its centre, so the line leaves the border at once and
        // divides nothing.
        const auto lines =
          solid_edges_of( *solid, 2, { { Coordinates{ 0, 0, 0 }, Coordinates{ 1, 1, 1 } } } );
        // Both points are centres of cube faces: {1, 1, 2} at z = 2 and {1, 0, 1} at y = 0.
        const std::vector< index_t > corners{ vertex_index( 2, { 1, 1, 2 } ),
                                              vertex_index( 2, { 1, 0, 1 } ) };
        auto result =
          convert_solid_elements_into_brep( *solid, corners, lines, {} );
        const auto& model = result.brep;
        // The line's two corners and the listed ones (one on the border
        // surface, whose vertex is inside it).
        EXPECT_EQ( model.nb_corners(), 4u );
        ASSERT_EQ( model.nb_lines(), 1u );
        ASSERT_EQ( model.nb_blocks(), 1u );
        const auto& block = *model.blocks().begin();
        const auto& line = *model.lines().begin();
        EXPECT_TRUE( model.is_internal( line.id(), block.id() ) );
        // Solid vertex indices are the keys of the corner mapping, so the listed vertex finds its
        // corner whatever order the corners were created in.
        const auto& corner = model.corner(
          result.mesh_elements.corners.in2out( vertex_index( 2, { 1, 1, 2 } ) )[0]
            .mesh_id );
        // No line ends at this corner, so the border surface is its only embedding.
        EXPECT_EQ( model.nb_embeddings( corner.id() ), 1u );
        EXPECT_TRUE(
          model.is_internal( corner.id(), model.surfaces().begin()->id() ) );
        check_result( *solid, result );
    }

    TEST_F( BRepFromSolidElementsTest, SurfaceInsideOneBlockIsInternal )
    {
        auto solid = test::make_cube( 3 ).solid;
        // In a cube of 3 cells, vertices with coordinates 1 or 2 are off the border, so this facet
        // touches no other surface and cannot close off a second block.
        const auto facets = facets_of(
          *solid, 3, { { Coordinates{ 1, 1, 1 }, { 2, 1, 1 }, { 2, 2, 2 } } } );
        auto result = convert_solid_elements_into_brep( *solid, {}, {}, facets );
        const auto& model = result.brep;
        ASSERT_EQ( model.nb_blocks(), 1u );
        const auto& inner = model.surface(
          result.mesh_elements.surfaces.in2out( facets[0] )[0].mesh_id );
        EXPECT_TRUE( model.is_internal( inner.id(), model.blocks().begin()->id() ) );
        // Split at the barycentre: three triangles.
        EXPECT_EQ( result.mesh_elements.surfaces.in2out( facets[0] ).size(), 3u );
        // The three triangles are the whole surface, so nothing remains of the unsplit facet.
        EXPECT_EQ( inner.mesh().nb_polygons(), 3u );
        check_result( *solid, result );
    }

    TEST_F( BRepFromSolidElementsTest, SurfacesTouchingAtOneVertexGetACorner )
    {
        // A flat patch of z = 2 around (2, 2, 2), and a cone of apex
        // (2, 2, 2) over the square (2..3)^2 at z = 3.
        auto solid = test::make_cube( 4 ).solid;
        std::vector< index_t > facets;
        for ( const auto facet : one_mesh_fixtures::facets_at_height( *solid, 2 ) )
        {
            bool inside = true;
            for ( const auto v : solid->facets().facet_vertices( facet ) )
            {
                // Only x and y are tested, as the facets were already chosen by z = 2.
                for ( const index_t axis : { 0u, 1u } )
                {
                    const auto c = solid->point( v ).value( axis );
                    inside = inside && c >= 1 && c <= 3;
                }
            }
            if ( inside )
            {
                facets.push_back( facet );
            }
        }
        // The square from 1 to 3 in x and y holds 2 * 2 cells of two triangles.
        ASSERT_EQ( facets.size(), 8u );
        // The four triangles close a fan around the apex. Their other vertices are at z = 3, so
        // cone and patch share one vertex and no edge, which keeps them separate surfaces.
        for ( const auto facet : facets_of(
                *solid,
                4,
                { { Coordinates{ 2, 2, 2 }, { 2, 2, 3 }, { 3, 2, 3 } },
                  { Coordinates{ 2, 2, 2 }, { 3, 2, 3 }, { 3, 3, 3 } },
                  { Coordinates{ 2, 2, 2 }, { 3, 3, 3 }, { 2, 3, 3 } },
                  { Coordinates{ 2, 2, 2 }, { 2, 3, 3 }, { 2, 2, 3 } } } ) )
        {
            facets.push_back( facet );
        }
        auto result = convert_solid_elements_into_brep( *solid, {}, {}, facets );
        const auto& model = result.brep;
        // The rims of patch and cone are closed lines without corners, so the single corner must
        // come from the shared apex, which was not listed and lies on no line.
        ASSERT_EQ( model.nb_corners(), 1u );
        const auto& corner = *model.corners().begin();
        EXPECT_TRUE( close( corner.mesh().point( 0 ),
                            solid->point( vertex_index( 4, { 2, 2, 2 } ) ) ) );
        // One embedding in the patch and one in the cone.
        EXPECT_EQ( model.nb_embeddings( corner.id() ), 2u );
        for ( const auto& embedding : model.embedding_surfaces( corner ) )
        {
            EXPECT_TRUE( model.is_internal( corner.id(), embedding.id() ) );
        }
        check_result( *solid, result );
    }

    TEST_F( BRepFromSolidElementsTest, TetrahedralRouteSplits )
    {
        // The last case joins the inputs of the first three. They share no vertex, so their splits
        // do not affect each other and the counts add up: 1 + 1 + 1 = 3. Inner facets use
        // coordinates 1 to 3, away from the border of the 4-cell cube.
        const std::vector< SplitCase > cases{
            { "one-edge line inside the border surface",
              { { Coordinates{ 1, 1, 0 }, { 2, 1, 0 } } },
              {},
              1,
              false },
            { "single-facet surface",
              {},
              { { Coordinates{ 1, 1, 1 }, { 2, 1, 1 }, { 2, 2, 2 } } },
              1,
              false },
            { "edge joining lines that bound only its surface",
              {},
              { { Coordinates{ 1, 1, 2 }, { 2, 1, 2 }, { 2, 2, 3 } },
                { Coordinates{ 1, 1, 2 }, { 1, 2, 2 }, { 2, 2, 3 } } },
              1,
              true },
            { "all together",
              { { Coordinates{ 1, 1, 0 }, { 2, 1, 0 } } },
              { { Coordinates{ 1, 1, 1 }, { 2, 1, 1 }, { 2, 2, 2 } },
                { Coordinates{ 1, 1, 2 }, { 2, 1, 2 }, { 2, 2, 3 } },
                { Coordinates{ 1, 1, 2 }, { 1, 2, 2 }, { 2, 2, 3 } } },
              3,
              true },
        };
        for ( const auto& split_case : cases )
        {
            SCOPED_TRACE( split_case.name );
            auto solid = test::make_cube( 4 ).solid;
            const auto lines = solid_edges_of( *solid, 4, split_case.line_edges );
            const auto facets = facets_of( *solid, 4, split_case.surface_facets );
            // Created anew in each pass and before the conversion, so the counts cover this case's
            // messages only.
            detail::LoggerCapture capture{ Logger::LEVEL::info };
            auto result =
              convert_solid_elements_into_brep( *solid, {}, lines, facets );
            // The message is expected once per conversion, whatever else is split in the same
            // model.
            EXPECT_EQ( capture.count( info_message ),
                       split_case.problem_edges ? 1u : 0u );
            EXPECT_EQ( capture.count( warning_message ), 0u );
            // For the last case this is 5 * 5 * 5 = 125 input vertices plus 3 new ones, 128.
            // Counting unique vertices also shows that a point created by a split is shared by the
            // meshes that use it, not counted once for each.
            EXPECT_EQ( result.brep.nb_unique_vertices(),
                       solid->nb_vertices() + split_case.nb_splits );
            for ( const auto line : lines )
            {
                // A listed line edge is split once and so maps to two edges.
                EXPECT_EQ( result.mesh_elements.lines.in2out( line ).size(), 2u );
            }
            check_result( *solid, result );
        }
    }

    TEST_F( BRepFromSolidElementsTest, GeneralRouteWarnsAndSplitsNothing )
    {
        KernovaMeshLibrary::initialize();
        auto solid = PolyhedralSolid< 3 >::create();
        auto builder = PolyhedralSolidBuilder< 3 >::create( *solid );
        // Points 0 to 5 form a prism; point 6 lies above it and is the tip of a tetrahedron
        // standing on the prism's top.
        for ( const auto& point : std::vector< std::array< double, 3 > >{
                { 0, 0, 0 },
                { 1, 0, 0 },
                { 0, 1, 0 },
                { 0, 0, 1 },
                { 1, 0, 1 },
                { 0, 1, 1 },
                { 0.3, 0.3, 2 } } )
        {
            builder->create_point( Point< 3 >{ point } );
        }
        // Facets are given as positions in the vertex list passed first. Here these equal the
        // solid's indices, but not for the second polyhedron, where position 0 is vertex 3.
        builder->create_polyhedron(
          std::vector< index_t >{ 0, 1, 2, 3, 4, 5 },
          std::vector< std::vector< local_index_t > >{
            { 0, 1, 2 }, { 3, 5, 4 }, { 0, 3, 4, 1 }, { 1, 4, 5, 2 }, { 2, 5, 3, 0 } } );
        // Facet { 0, 1, 2 } is vertices 3, 4, 5, the same triangle as the prism's facet 1, { 3, 5,
        // 4 }, in opposite order.
        builder->create_polyhedron(
          std::vector< index_t >{ 3, 4, 5, 6 },
          std::vector< std::vector< local_index_t > >{
            { 0, 1, 2 }, { 0, 3, 1 }, { 1, 3, 2 }, { 2, 3, 0 } } );
        // Has to follow the creation of both polyhedra, for it links them across their common
        // triangle. Without that link the final check that the adjacency is cut would pass without
        // proving anything.
        builder->compute_polyhedron_adjacencies();
        solid->enable_facets();
        const std::array< index_t, 3 > top{ 3, 4, 5 };
        const std::vector< index_t > facets{
            solid->facets().facet_from_vertices( top ).value()
        };
        detail::LoggerCapture capture{ Logger::LEVEL::info };
        auto result = convert_solid_elements_into_brep( *solid, {}, {}, facets );
        EXPECT_EQ( capture.count( warning_message ), 1u );
        EXPECT_EQ( capture.count( info_message ), 0u );
        const auto& model = result.brep;
        EXPECT_EQ( model.nb_blocks(), 2u );
        // The seven points of the solid and no more: the middle surface is a single facet, which
        // the tetrahedral route would have split.
        EXPECT_EQ( model.nb_unique_vertices(), 7u );
        const auto& middle = model.surface(
          result.mesh_elements.surfaces.in2out( facets[0] )[0].mesh_id );
        EXPECT_EQ( model.nb_incidences( middle.id() ), 2u );
        for ( index_t p = 0; p < 2; p++ )
        {
            EXPECT_EQ( result.blocks.in2out( p ).size(), 1u );
        }
        // The caller's solid is cut along the surface.
        EXPECT_FALSE( solid->polyhedron_adjacent( { 0, 1 } ).has_value() );
        // The prism has six vertices, so the comparison of tetrahedron volumes is turned off.
        check_result( *solid, result, false );
    }

    TEST_F( BRepFromSolidElementsTest, WithoutBlockMeshFindsBlocksByRayCasting )
    {
        auto solid = test::make_cube( 2 ).solid;
        const auto facets = plane_facets( *solid, 1 );
        const auto border = [&]
        {
            // Border facets must be listed here, because this route makes surfaces from the listed
            // facets only. A border facet belongs to one polyhedron and the plane lies inside the
            // cube, so no facet is listed twice: 8 + 6 * 8 = 56. The list is made before the
            // build, which cuts the adjacencies along the plane and would make its facets look
            // like border ones.
            std::vector< index_t > result{ facets };
            for ( index_t p = 0; p < solid->nb_polyhedra(); p++ )
            {
                for ( local_index_t f = 0; f < 4; f++ )
                {
                    if ( solid->is_polyhedron_facet_on_border( { p, f } ) )
                    {
                        result.push_back(
                          solid->facets()
                            .facet_from_vertices(
                              solid->polyhedron_facet_vertices( { p, f } ) )
                            .value() );
                    }
                }
            }
            return result;
        }();
        BRep model;
        detail::BRepFromSolidElementsBuilder builder{ model, *solid, {}, {}, border };
        const auto result = builder.build_brep_without_block_mesh();
        EXPECT_EQ( model.nb_surfaces(), 3u );
        EXPECT_EQ( model.nb_blocks(), 2u );
        EXPECT_EQ( model.nb_lines(), 1u );
        for ( const auto& block : model.blocks() )
        {
            // Two blocks were found although no polyhedra were put in them.
            EXPECT_EQ( block.mesh().nb_vertices(), 0u );
        }
        check_solid_mappings( *solid,
                        solid->nb_vertices(),
                        model,
                        result.vertices,
                        result.mesh_elements,
                        nullptr,
                        true );
    }

    TEST_F( BRepFromSolidElementsTest, RefusesIndicesOutOfRange )
    {
        auto solid = test::make_cube( 1 ).solid;
        // Enabled up front, so that the line and facet indices are refused for being too large and
        // not for want of edges or facets.
        solid->enable_edges();
        solid->enable_facets();
        const std::vector< index_t > too_far{ 1000 };
        const auto expect_refused = [&]( absl::Span< const index_t > corners,
                                         absl::Span< const index_t > lines,
                                         absl::Span< const index_t > facets,
                                         const std::string& expected )
        {
            try
            {
                const auto result =
                  convert_solid_elements_into_brep( *solid, corners, lines, facets );
                // Reached only if the conversion returns. An exception of another type is not
                // caught here and fails the test by itself.
                ADD_FAILURE() << "no exception";
            }
            catch ( const KernovaException& error )
            {
                // Searches for a part of the message, so text before or after it does not matter.
                EXPECT_NE( std::string{ error.what() }.find( expected ),
                           std::string::npos )
                  << error.what();
            }
        };
        expect_refused( too_far, {}, {}, "Corner vertex index 1000" );
        expect_refused( {}, too_far, {}, "Line edge index 1000" );
        expect_refused( {}, {}, too_far, "Surface facet index 1000" );
        // The smallest index refused: a one-cell cube has vertices 0 to 7, so 8 tells a correct
        // bound from one that is off by one, which 1000 cannot do.
        const std::vector< index_t > first_past{ solid->nb_vertices() };
        expect_refused( first_past, {}, {}, "Corner vertex index 8" );
    }

    TEST_F( BRepFromSolidElementsTest, SurfaceFacetsFromAttribute )
    {
        auto solid = test::make_cube( 1 ).solid;
        // Each polyhedron starts with the default value 1.
        auto attribute =
          solid->polyhedron_attribute_manager()
            .find_or_create_attribute< VariableAttribute, double >( "region", 1 );
        // Equal values everywhere mean that no facet separates two different ones.
        EXPECT_TRUE( surface_facets_from_attribute( *solid, "region" ).empty() );
        // Nothing in this test enabled the facets before, so the call above did; the returned
        // indices would mean nothing otherwise.
        ASSERT_TRUE( solid->are_facets_enabled() );

        attribute->set_value( 2, 5 );
        auto facets = surface_facets_from_attribute( *solid, "region" );
        std::vector< index_t > expected;
        for ( local_index_t f = 0; f < 4; f++ )
        {
            // Border facets have no polyhedron on the other side to differ from and are left out.
            if ( const auto adjacent = solid->polyhedron_adjacent( { 2, f } ) )
            {
                expected.push_back(
                  solid->facets()
                    .facet_from_vertices(
                      solid->polyhedron_facet_vertices( { 2, f } ) )
                    .value() );
            }
        }
        // Both lists are sorted because the order of the returned facets is not part of what is
        // tested.
        std::sort( expected.begin(), expected.end() );
        auto sorted = facets;
        std::sort( sorted.begin(), sorted.end() );
        EXPECT_EQ( sorted, expected );
        // Each inner facet can be reached from both of its polyhedra but must be listed once.
        EXPECT_EQ( std::adjacent_find( sorted.begin(), sorted.end() ), sorted.end() );

        // NaN differs from everything, itself included.
        attribute->set_value( 2, 1 );
        attribute->set_value( 0, std::numeric_limits< double >::quiet_NaN() );
        attribute->set_value( 1, std::numeric_limits< double >::quiet_NaN() );
        facets = surface_facets_from_attribute( *solid, "region" );
        // Counts the inner facets of polyhedra 0 and 1; if the two are neighbours, their common
        // facet is counted from both sides.
        index_t inner_of_nan = 0;
        for ( const index_t p : { 0u, 1u } )
        {
            for ( local_index_t f = 0; f < 4; f++ )
            {
                inner_of_nan += solid->polyhedron_adjacent( { p, f } ).has_value();
            }
        }
        const bool zero_one_adjacent = [&]
        {
            for ( local_index_t f = 0; f < 4; f++ )
            {
                // An empty optional compares unequal to 1, so border facets need no test of their
                // own.
                if ( solid->polyhedron_adjacent( { 0, f } ) == 1u )
                {
                    return true;
                }
            }
            return false;
        }();
        // The common facet is taken off once but still expected in the result, since NaN differs
        // from NaN. With two inner facets each and one in common, 2 + 2 - 1 = 3 facets are
        // expected.
        EXPECT_EQ( facets.size(), inner_of_nan - ( zero_one_adjacent ? 1u : 0u ) );

        try
        {
            const auto unused = surface_facets_from_attribute( *solid, "missing" );
            ADD_FAILURE() << "no exception";
        }
        catch ( const KernovaException& error )
        {
            // Compares the whole message, unlike the search for a part of it in the out-of-range
            // test.
            EXPECT_STREQ( error.what(),
                          "[surface_facets_from_attribute] Attribute not found" );
        }
    }
} // namespace quarn
