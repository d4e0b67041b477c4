/*
 * Checks that sharp creases and bends of a model become lines and corners, at two levels. Some
 * tests turn small meshes into a model, call add_sharp_features and compare component counts and
 * mappings with values worked out by hand. Others call detail::cut_sharp_creases on clones of a
 * mesh and read the cut off the edges that have become borders, taking the expected answer from
 * the unit normals of the uncut mesh. The suite initializes the conversion library once, before
 * its first test. A further test runs the same conversion with and without a one-thread limit, and
 * replaces component uuids by ranks so that the two results can be compared.
 */
#include <conversion/add_sharp_features.h>
#include <conversion/conversion_model_library.h>
#include <conversion/testing/conversion_checks.h>
#include <conversion/testing/mesh_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/testing/fixtures.h>
#include <kernova/model/brep_builder.h>
#include <array>
#include <cmath>
#include <map>
#include <oneapi/tbb/global_control.h>
#include <random>
#include <tuple>

namespace quarn
{
    namespace
    {
        namespace fx = conversion_fixtures;

        // Shared ground of the tests: the one-time library set-up, and model_of, which turns owned
        // meshes into the model under test. The fixture holds no data of its own, so the tests
        // share no mesh or model.
        class SharpFeatures : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                // Being in SetUpTestSuite, this runs once ahead of the first test rather than
                // before each one; a test added to this fixture can build meshes and models
                // straight away.
                ConversionModelLibrary::initialize();
            }

            /// A model from the meshes, through the loose conversion.
            template< index_t dimension >
            static auto model_of(
              const std::vector< std::unique_ptr< EdgedCurve< dimension > > >&
                curves,
              const std::vector<
                std::unique_ptr< TriangulatedSurface< dimension > > >&
                surfaces )
            {
                // The conversion takes references, while the unique_ptr vectors of the caller keep
                // ownership, so those vectors must outlive the call.
                const auto curve_refs =
                  fx::references< EdgedCurve< dimension > >( curves );
                // The surfaces are passed on as their base type SurfaceMesh, whereas the curves
                // keep their own type.
                const auto surface_refs =
                  fx::references< SurfaceMesh< dimension > >( surfaces );
                // The two conversions give different model types, so the branch has to be
                // discarded at compile time: with a plain if, the auto return type would be
                // deduced twice, differently.
                if constexpr ( dimension == 3 )
                {
                    // Just the model is kept and the mappings of this first conversion are
                    // dropped: the tests look at the mappings that add_sharp_features makes from
                    // this model.
                    return convert_meshes_into_brep(
                             {}, curve_refs, surface_refs )
                      .model;
                }
                else
                {
                    return convert_meshes_into_section(
                             {}, curve_refs, surface_refs )
                      .model;
                }
            }
        };

        /// A polyline with a right-angle bend at (1, 0).
        template< index_t dimension >
        std::unique_ptr< EdgedCurve< dimension > > bent_line()
        {
            // The braces set each coordinate to zero, so only the non-zero ones are assigned
            // below. In 3D the line stays in the plane z = 0: (0, 0, 0), (1, 0, 0), (1, 1, 0).
            std::array< double, dimension > a{}, b{}, c{};
            b[0] = 1;
            c[0] = 1;
            c[1] = 1;
            return fx::polyline< dimension >( { a, b, c } );
        }

        /// Numbers of surfaces, corners, lines and blocks of the model.
        std::array< index_t, 4 > component_counts( const BRep& model )
        {
            // The order here is the order of the expected arrays in the tests; swapping two
            // entries would silently change what those numbers mean.
            return { model.nb_surfaces(), model.nb_corners(), model.nb_lines(),
                     model.nb_blocks() };
        }

        // Takes one model to both sides of the threshold: a line with one right-angle bend and a
        // box whose faces meet at right angles. The mappings are then checked on the sharp result,
        // where components have really been split.
        TEST_F( SharpFeatures, CreasesAndBendsAtAndPastTheThreshold )
        {
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            curves.push_back( bent_line< 3 >() );
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( fx::box( 2, 3 ) );
            const auto model = model_of< 3 >( curves, surfaces );
            ASSERT_EQ( model.nb_surfaces(), 1u );
            // Both corners are ends of the line. The box is closed and still a single surface, so
            // it brings no line or corner yet.
            ASSERT_EQ( model.nb_corners(), 2u );
            // Right angles: at 90 degrees they are sharp, just below not.
            const auto sharp = add_sharp_features( model, 90 );
            // The box gives 6 faces, 8 corners and 12 edges; the bent line gives 3 corners (two
            // ends and the bend) and 2 lines. Together that is 6 surfaces, 11 corners, 14 lines,
            // and the inside of the box as one block.
            EXPECT_EQ( component_counts( sharp.model ),
                       ( std::array< index_t, 4 >{ 6, 11, 14, 1 } ) );
            conversion_checks::check_blocks( sharp.model, 1 );
            const auto flat = add_sharp_features( model, 89.99 );
            // An interior angle of 89.99 degrees means unit normals 90.01 degrees apart, a dot
            // product of about -0.00017. Faces at right angles have a dot product of 0, which is
            // above it, so nothing is split and the counts are those of the given model.
            EXPECT_EQ( component_counts( flat.model ),
                       ( std::array< index_t, 4 >{ 1, 2, 1, 1 } ) );

            // The given components map to the new ones, the sharp bend to
            // the sharp-corner point set.
            const auto& components = sharp.mappings.component_mapping;
            const auto& surfaces_mapping =
              components.mapping( ComponentType{ "Surface" } );
            // One surface goes in and six come out: the component mapping is one-to-many, so code
            // reading it must not expect a single result.
            EXPECT_EQ(
              surfaces_mapping.in2out( model.surfaces().begin()->id() ).size(),
              6u );
            const auto& corners_mapping =
              components.mapping( ComponentType{ "Corner" } );
            // Adds up the new corners reached from the given ones. The total is 2 although the
            // line now has 3 corners, because the corner at the bend comes from no given corner.
            index_t from_given{ 0 };
            for ( const auto& corner : model.corners() )
            {
                from_given += corners_mapping.in2out( corner.id() ).size();
            }
            EXPECT_EQ( from_given, 2u );
            // The third input beside the two given corners is the point set made for the sharp
            // bends.
            EXPECT_EQ( corners_mapping.size_in(), 3u );
            const auto& lines_mapping =
              components.mapping( ComponentType{ "Line" } );
            // The corner at the bend cuts the single given line into its two straight halves.
            EXPECT_EQ(
              lines_mapping.in2out( model.lines().begin()->id() ).size(), 2u );
            // Elements of the given meshes map to elements at the same
            // points.
            const auto& elements = sharp.mappings.mesh_elements_mapping;
            // The copies carry the given components' uuids.
            const auto& given = *model.surfaces().begin();
            // The polygons are looked up by the given surface's uuid and their index in its mesh,
            // which works only as long as the copies keep both.
            const auto& box = given.mesh();
            for ( index_t p = 0; p < box.nb_polygons(); p++ )
            {
                const auto& target =
                  elements.surfaces.in2out( { given.id(), p } );
                // An ASSERT rather than an EXPECT, since target[0] is read just below and must
                // exist.
                ASSERT_EQ( target.size(), 1u );
                // Points are compared, not vertex indices: the polygons now lie in six separate
                // meshes with their own numbering, and target[0].mesh_id tells which of them to
                // read.
                conversion_checks::expect_same_points(
                  conversion_checks::polygon_points( box, p ),
                  conversion_checks::polygon_points(
                    sharp.model.surface( target[0].mesh_id ).mesh(),
                    target[0].element_id ) );
            }
        }

        // A closed flat tetrahedron: its base's border is one crease loop,
        // which meets no other line; its sharp bends become corners as
        // those of a given line do, so that the remeshing keeps them.
        TEST_F( SharpFeatures, BendsOfACreaseLoopBecomeCorners )
        {
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            // The apex is only 0.1 above the base, so the sides meet the base at about 26 to 32
            // degrees but each other at about 127 to 134. An angle of 120 falls between the two
            // groups: the base comes off, while the three sides stay one surface.
            surfaces.push_back( fx::surface< 3 >(
              { { 0.2, 0.2, 0.5 }, { 0.8, 0.3, 0.5 }, { 0.4, 0.8, 0.5 }, { 0.45, 0.45, 0.6 } },
              { { 0, 2, 1 }, { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } } ) );
            const auto model = model_of< 3 >( {}, surfaces );
            // With no line at the start, the lines counted below can only come from the crease.
            ASSERT_EQ( model.nb_lines(), 0u );
            const auto sharp = add_sharp_features( model, 120 );
            // The two surfaces are the base and the joined sides. The angles of the base triangle,
            // about 57 to 62 degrees, are below 120 too, so its three vertices become corners and
            // split the loop into three lines.
            EXPECT_EQ( component_counts( sharp.model ),
                       ( std::array< index_t, 4 >{ 2, 3, 3, 1 } ) );
        }

        // In 2D there is no crease to cut, so the surface count must stay at 1 while bends are
        // handled both on a free line and on the border of a surface.
        TEST_F( SharpFeatures, SectionBendsOnly )
        {
            std::vector< std::unique_ptr< EdgedCurve< 2 > > > curves;
            curves.push_back( bent_line< 2 >() );
            std::vector< std::unique_ptr< TriangulatedSurface< 2 > > > surfaces;
            surfaces.push_back( fx::surface< 2 >(
              { { 2, 0 }, { 3, 0 }, { 2.5, 1 } }, { { 0, 1, 2 } } ) );
            const auto model = model_of< 2 >( curves, surfaces );
            ASSERT_EQ( model.nb_corners(), 2u );
            // One is the bent line, the other the whole border of the triangle as a closed loop
            // without a corner, which is why the two corners above are just the ends of the bent
            // line.
            ASSERT_EQ( model.nb_lines(), 2u );
            // The bend, and the three vertices of the triangle's border.
            const auto sharp = add_sharp_features( model, 90 );
            EXPECT_EQ( sharp.model.nb_surfaces(), 1u );
            // Three corners on the bent line and three on the triangle, whose angles are about 63,
            // 63 and 53 degrees. The lines follow from this: 2 halves plus 3 sides make 5.
            EXPECT_EQ( sharp.model.nb_corners(), 6u );
            EXPECT_EQ( sharp.model.nb_lines(), 5u );
        }

        TEST_F( SharpFeatures, DegeneratePolygonTakesItsNeighbourNormal )
        {
            // A fold along x = 0, y in [0, 2]: A flat (z = 0, x <= 0), B
            // upright (x = 0, z >= 0), and between them a flat sliver D on
            // the fold, adjacent to B by its first edges.
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            // Polygon 0 is the sliver D, polygon 1 is A, polygons 2 and 3 are B. D has three
            // collinear vertices, so it has no normal of its own. The normals of A and B are (0,
            // 0, 1) and (-1, 0, 0), with a dot product of 0, which is sharp at 90 degrees.
            surfaces.push_back( fx::surface< 3 >(
              { { 0, 0, 0 },
                { 0, 1, 0 },
                { 0, 2, 0 },
                { -1, 1, 0 },
                { 0, 0.5, 1 },
                { 0, 1.5, 1 } },
              { { 0, 1, 2 }, { 0, 2, 3 }, { 1, 0, 4 }, { 2, 1, 5 } } ) );
            const auto model = model_of< 3 >(
              std::vector< std::unique_ptr< EdgedCurve< 3 > > >{}, surfaces );
            ASSERT_EQ( model.nb_surfaces(), 1u );
            const auto sharp = add_sharp_features( model, 90 );
            // The two triangles of B share a vertex but no edge, so D is what holds them together.
            // Cutting D from either of them would leave more than two surfaces.
            ASSERT_EQ( sharp.model.nb_surfaces(), 2u );
            // The sliver went with B: cut from A only.
            const auto& elements = sharp.mappings.mesh_elements_mapping;
            const auto& given = *model.surfaces().begin();
            // Finds the new surface that holds a given polygon. New uuids are unknown in advance,
            // so the checks below compare these ids with each other instead of with fixed values.
            const auto surface_of = [&]( index_t polygon ) {
                return elements.surfaces.in2out( { given.id(), polygon } )[0]
                  .mesh_id;
            };
            EXPECT_EQ( surface_of( 0 ), surface_of( 2 ) );
            EXPECT_EQ( surface_of( 0 ), surface_of( 3 ) );
            EXPECT_NE( surface_of( 0 ), surface_of( 1 ) );
        }

        TEST_F( SharpFeatures, ZeroLengthLineEdgeIsRefused )
        {
            // The line is built by hand, so that the repeated point reaches add_sharp_features
            // exactly as written here.
            BRep model;
            {
                BRepBuilder builder{ model };
                const auto& line = model.line( builder.add_line() );
                auto mesh = builder.line_mesh_builder( line.id() );
                // The second and third points coincide, so edge (1, 2) has length zero, and vertex
                // 1, where a bend would be measured, touches it.
                for ( const double x : { 0., 1., 1. } )
                {
                    mesh->create_point( Point< 3 >{ { x, 0, 0 } } );
                }
                mesh->create_edge( 0, 1 );
                mesh->create_edge( 1, 2 );
            }
            try
            {
                // The cast drops the [[nodiscard]] result on purpose. The angle of 120 is within
                // the accepted range, so the refusal must come from the edge and not from the
                // angle check.
                static_cast< void >( add_sharp_features( model, 120 ) );
                // FAIL returns from the test instead of throwing, so the catch below cannot
                // swallow it.
                FAIL() << "a zero-length edge must be refused";
            }
            catch ( const KernovaException& error )
            {
                EXPECT_STREQ( error.what(),
                              "[Point::operator/] Cannot divide Point by "
                              "something close to zero" );
            }
        }

        /// Component uuids replaced by their type and rank in model order.
        std::map< std::tuple< std::string, index_t, index_t >,
                  std::vector< std::tuple< std::string, index_t, index_t > > >
        canonical_elements( const BRep& given,
                            const BRep& model,
                            const ModelMappings& mappings )
        {
            // Two runs give different uuids to the components they make, so each is replaced by
            // its type and its position in the model. The count restarts for each type. Two
            // results therefore compare equal only if they also list their components in the same
            // order.
            absl::flat_hash_map< uuid, std::pair< std::string, index_t > > rank;
            index_t i{ 0 };
            for ( const auto& surface : model.surfaces() )
            {
                rank[surface.id()] = { "Surface", i++ };
            }
            i = 0;
            for ( const auto& line : model.lines() )
            {
                rank[line.id()] = { "Line", i++ };
            }
            i = 0;
            for ( const auto& corner : model.corners() )
            {
                rank[corner.id()] = { "Corner", i++ };
            }
            std::map<
              std::tuple< std::string, index_t, index_t >,
              std::vector< std::tuple< std::string, index_t, index_t > > >
              result;
            const auto& elements = mappings.mesh_elements_mapping;
            // Blocks are left out, as they are mapped from nothing.
            for ( const auto* mapping :
                  { &elements.corners, &elements.lines, &elements.surfaces } )
            {
                for ( const auto& [out, ins] : mapping->out2in_map() )
                {
                    // at() throws when a mapping names a component that the new model does not
                    // have, so a dangling entry fails the test instead of being skipped.
                    const auto& [type, position] = rank.at( out.mesh_id );
                    auto& sources = result[{ type, position, out.element_id }];
                    for ( const auto& in : ins )
                    {
                        // The sharp-corner point set is new on every run.
                        const auto known = given.has_corner( in.mesh_id ) ||
                                           given.has_line( in.mesh_id ) ||
                                           given.has_surface( in.mesh_id );
                        // Uuids of given components can stay as they are, because both runs start
                        // from the same model. The trailing 0 only fills the tuple, so that keys
                        // and sources share one type.
                        sources.emplace_back( known ? in.mesh_id.string()
                                                    : "sharp corners",
                                              in.element_id,
                                              0 );
                    }
                    // The order in which sources were recorded carries no meaning here; without
                    // the sort it could make equal mappings look different.
                    std::sort( sources.begin(), sources.end() );
                }
            }
            return result;
        }

        TEST_F( SharpFeatures, SameResultOnOneAndAllThreads )
        {
            // Enough polygons for many chunks.
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            surfaces.push_back( fx::box( 0, 1 ) );
            surfaces.push_back( fx::sheet< 3 >( 0.25, 0.75, 24, 0.5 ) );
            const auto model = model_of< 3 >(
              std::vector< std::unique_ptr< EdgedCurve< 3 > > >{}, surfaces );
            const auto all = add_sharp_features( model, 90 );
            // The lambda is called on the spot so that the limit lives only during this second
            // run: the control object is destroyed on return and TBB gets its threads back. The
            // first run, above, was made without the limit.
            const auto one = [&]
            {
                tbb::global_control control{
                    tbb::global_control::max_allowed_parallelism, 1
                };
                return add_sharp_features( model, 90 );
            }();
            EXPECT_EQ( all.model.nb_surfaces(), one.model.nb_surfaces() );
            EXPECT_EQ( all.model.nb_lines(), one.model.nb_lines() );
            EXPECT_EQ( all.model.nb_corners(), one.model.nb_corners() );
            EXPECT_EQ( all.model.nb_blocks(), one.model.nb_blocks() );
            // Equal counts could still hide polygons attributed to other components, so the
            // element mappings are compared entry by entry as well.
            EXPECT_EQ( canonical_elements( model, all.model, all.mappings ),
                       canonical_elements( model, one.model, one.mappings ) );
        }

        TEST_F( SharpFeatures, BorrowedNormalCutExactlyAtTheThreshold )
        {
            // The fold of DegeneratePolygonTakesItsNeighbourNormal with A
            // tilted at random: the sliver (polygon 0) takes B's normal
            // (polygon 2), so its edge with A (polygon 1) is cut exactly when
            // the threshold reaches the dot product of A's and B's unit
            // normals.
            std::mt19937 random{ 5 };
            // With A's free vertex at height h, the dot product is -h / sqrt(1 + h * h): 0 for h =
            // 0, about -0.71 for h = 1. Heights within 3 of zero keep it between about -0.95 and
            // 0.95.
            std::uniform_real_distribution< double > height{ -3, 3 };
            for ( index_t trial = 0; trial < 50; trial++ )
            {
                const auto mesh = fx::surface< 3 >(
                  { { 0, 0, 0 },
                    { 0, 1, 0 },
                    { 0, 2, 0 },
                    { -1, 1, height( random ) },
                    { 0, 0.5, 1 },
                    { 0, 1.5, 1 } },
                  { { 0, 1, 2 }, { 0, 2, 3 }, { 1, 0, 4 }, { 2, 1, 5 } } );
                // The test is about a borrowed normal, so the sliver must really have none.
                ASSERT_FALSE( mesh->polygon_normal( 0 ) );
                const auto dot =
                  mesh->polygon_normal( 1 )->dot( *mesh->polygon_normal( 2 ) );
                // The exact value, the next double below it and the next above. The targets -2 and
                // 2 lie outside the range of a dot product and merely give the direction of the
                // step. The first and third thresholds must cut, the second must not.
                for ( const auto threshold :
                      { dot, std::nextafter( dot, -2. ),
                        std::nextafter( dot, 2. ) } )
                {
                    // The cut changes the mesh in place, so each threshold gets a fresh clone.
                    auto copy = mesh->clone();
                    detail::cut_sharp_creases( *copy, threshold );
                    const auto cut = threshold >= dot;
                    // Edge 2 of the sliver and edge 0 of A are the two sides of one crease; both
                    // adjacencies have to be unset, or the mesh would be connected in one
                    // direction only.
                    EXPECT_EQ( copy->is_edge_on_border( { 0, 2 } ), cut )
                      << trial << " " << threshold - dot;
                    EXPECT_EQ( copy->is_edge_on_border( { 1, 0 } ), cut )
                      << trial << " " << threshold - dot;
                    // Towards B the sliver compares B's normal with itself, a dot product of about
                    // 1, far above these thresholds, so this edge must hold in each case.
                    EXPECT_FALSE( copy->is_edge_on_border( { 0, 0 } ) );
                }
            }
        }

        TEST_F( SharpFeatures, CreaseCutsFollowTheUnitNormals )
        {
            // A jittered sphere of several scan chunks, cut at round angles
            // and at the dot products of some of its own edges: an edge is
            // cut exactly when the dot product of the mesh's unit normals on
            // its sides is at most the threshold.
            auto sphere = fixtures::uv_sphere( { 1, 2, 3 }, 10, 150, 80 );
            std::mt19937 random{ 7 };
            {
                // Moving each coordinate by up to 0.02 makes the facets irregular, so that the dot
                // products across edges vary.
                std::uniform_real_distribution< double > jitter{ -0.02, 0.02 };
                auto builder = SurfaceMeshBuilder< 3 >::create( *sphere );
                for ( index_t v = 0; v < sphere->nb_vertices(); v++ )
                {
                    // The new point is complete before set_point runs, so reading the old one
                    // through a reference is fine here.
                    const auto& point = sphere->point( v );
                    builder->set_point(
                      v, Point< 3 >{ { point.value( 0 ) + jitter( random ),
                                       point.value( 1 ) + jitter( random ),
                                       point.value( 2 ) + jitter( random ) } } );
                }
            }
            // Dot products across each polygon edge.
            const auto nb = sphere->nb_polygons();
            // Worked out on the uncut sphere, since a cut copy no longer knows the neighbour
            // across a crease.
            std::vector< std::array< double, 3 > > dots( nb );
            for ( index_t p = 0; p < nb; p++ )
            {
                const auto normal = sphere->polygon_normal( p ).value();
                for ( const local_index_t e : { 0, 1, 2 } )
                {
                    // Dereferenced without a check: the sphere is closed, so each edge has a
                    // neighbour. The same goes for the borders counted later, which can only come
                    // from cuts.
                    const auto other = *sphere->polygon_adjacent( { p, e } );
                    dots[p][e] =
                      normal.dot( sphere->polygon_normal( other ).value() );
                }
            }
            // The angles are in radians between normals, not interior angles in degrees: cos(0.1)
            // is about 0.995, so facets whose normals differ by 0.1 or more are cut. Neighbouring
            // facets are nearly parallel, hence values close to 1.
            std::vector< double > thresholds{ std::cos( 0.1 ), std::cos( 0.05 ),
                                              0.999 };
            std::uniform_int_distribution< index_t > any_polygon{ 0, nb - 1 };
            for ( index_t k = 0; k < 4; k++ )
            {
                // Thresholds taken from the mesh itself guarantee cases of exact equality, which
                // must cut. The edge index k % 3 runs through 0, 1, 2, 0.
                thresholds.push_back( dots[any_polygon( random )][k % 3] );
            }
            for ( const auto threshold : thresholds )
            {
                auto copy = sphere->clone();
                detail::cut_sharp_creases( *copy, threshold );
                for ( index_t p = 0; p < nb; p++ )
                {
                    for ( const local_index_t e : { 0, 1, 2 } )
                    {
                        // Each crease is met twice, once from either polygon, so both of its sides
                        // are checked.
                        ASSERT_EQ( copy->is_edge_on_border( { p, e } ),
                                   threshold >= dots[p][e] )
                          << p << " " << e << " " << threshold;
                    }
                }
            }
        }

        /// Two polygons hinged on the edge from vertex 0 to vertex 1: a
        /// triangle (0, 1, 2) and, behind the edge, the triangle (1, 0, 3) or
        /// the quadrangle (1, 0, 3, 4).
        std::unique_ptr< SurfaceMesh< 3 > > hinge(
          const std::vector< Point< 3 > >& points )
        {
            std::unique_ptr< SurfaceMesh< 3 > > mesh;
            // Four points make two triangles; the other branch uses vertex 4 and so needs five
            // points. The quadrangle calls for a polygonal mesh, as a triangulated one holds
            // triangles only.
            if ( points.size() == 4 )
            {
                mesh = TriangulatedSurface< 3 >::create();
            }
            else
            {
                mesh = PolygonalSurface< 3 >::create();
            }
            auto builder = SurfaceMeshBuilder< 3 >::create( *mesh );
            for ( const auto& point : points )
            {
                builder->create_point( point );
            }
            // The hinge is edge 0 in both polygons, walked from 0 to 1 here and from 1 to 0 in the
            // second, which gives them matching orientations. The tests rely on this when they
            // query edges (0, 0) and (1, 0).
            builder->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
            if ( points.size() == 4 )
            {
                builder->create_polygon( std::vector< index_t >{ 1, 0, 3 } );
            }
            else
            {
                builder->create_polygon( std::vector< index_t >{ 1, 0, 3, 4 } );
            }
            // Without adjacencies the hinge would count as a border from the start, and a cut
            // could not be told from no cut.
            builder->compute_polygon_adjacencies();
            return mesh;
        }

        TEST_F( SharpFeatures, CreaseCutExactlyAtTheThreshold )
        {
            // Hinges at random angles, cut at thresholds equal to the dot
            // product of their unit normals and one rounding step around it:
            // the cut follows that dot product to the last bit.
            std::mt19937 random{ 3 };
            std::uniform_real_distribution< double > coordinate{ -1, 1 };
            // The values are drawn inside braces, which are evaluated from left to right, so the
            // sequence of points for the seed does not depend on the compiler's argument order.
            const auto any_point = [&] {
                return Point< 3 >{ { coordinate( random ), coordinate( random ),
                                     coordinate( random ) } };
            };
            for ( index_t trial = 0; trial < 200; trial++ )
            {
                std::vector< Point< 3 > > points{ any_point(), any_point(),
                                                  any_point(), any_point() };
                // One trial in four, 50 of the 200, uses the quadrangle, so that normals of larger
                // polygons are compared to the last bit too.
                if ( trial % 4 == 0 )
                {
                    // A planar quadrangle behind the edge.
                    const Vector< 3 > side{ points[0], points[1] };
                    // Shifting point 3 by the hinge edge closes a parallelogram, flat up to
                    // rounding: with points 0, 1 and 3 at (0, 0, 0), (1, 0, 0) and (0, -1, 0),
                    // point 4 is (1, -1, 0).
                    points.push_back( Point< 3 >{ { points[3].value( 0 ) + side.value( 0 ),
                                                    points[3].value( 1 ) + side.value( 1 ),
                                                    points[3].value( 2 ) + side.value( 2 ) } } );
                }
                const auto mesh = hinge( points );
                const auto first = mesh->polygon_normal( 0 );
                const auto second = mesh->polygon_normal( 1 );
                // Both normals are dereferenced next, so a degenerate random triangle has to stop
                // the test here.
                ASSERT_TRUE( first && second );
                const auto dot = first->dot( *second );
                for ( const auto threshold :
                      { dot, std::nextafter( dot, -2. ), std::nextafter( dot, 2. ),
                        dot - 1e-9, dot + 1e-9 } )
                {
                    auto copy = mesh->clone();
                    detail::cut_sharp_creases( *copy, threshold );
                    const auto cut = threshold >= dot;
                    EXPECT_EQ( copy->is_edge_on_border( { 0, 0 } ), cut )
                      << trial << " " << threshold - dot;
                    EXPECT_EQ( copy->is_edge_on_border( { 1, 0 } ), cut )
                      << trial << " " << threshold - dot;
                }
            }
            // Right angles whose dot product is exactly zero, at the 90-degree
            // threshold (a cosine of about 6e-17): cut.
            const auto right = hinge( { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 0, 1, 0 } },
                                        Point< 3 >{ { 1, 0.5, 0 } }, Point< 3 >{ { 0, 0.5, 1 } } } );
            // The normals are (0, 0, -1) and (-1, 0, 0). The rounded pi leaves the cosine just
            // above zero, so 0 is at most the threshold and the edge is cut. No clone is needed,
            // as this mesh is used once.
            detail::cut_sharp_creases( *right,
                                       std::cos( 90 * 3.141592653589793 / 180 ) );
            EXPECT_TRUE( right->is_edge_on_border( { 0, 0 } ) );
        }
    } // namespace
} // namespace quarn
