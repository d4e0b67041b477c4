/*
 * Tests that a class derived from a stock surface works through the factories and can take over
 * the storage of an existing surface. TestSurface changes only the implementation name, and
 * TestSurfaceBuilder only adapts the constructor to the factory's arguments. Both tests start with
 * register_test_surface, because the factories can make a TestSurface or its builder only once
 * that name is registered.
 */
#include <gtest/gtest.h>
#include <kernova/mesh/builder/kernova_triangulated_surface_builder.h>
#include <kernova/mesh/core/kernova_triangulated_surface.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/testing/fixtures.h>

namespace quarn
{
    namespace
    {
        class TestSurface : public KernovaTriangulatedSurface< 3 >
        {
        public:
            static MeshImpl impl_name_static()
            {
                return MeshImpl{ "TestSurface" };
            }

            // Cloning and builder creation look up the factories by impl_name(), so without this
            // override they would pick the stock surface and its builder.
            MeshImpl impl_name() const override { return impl_name_static(); }
        };

        class TestSurfaceBuilder : public KernovaTriangulatedSurfaceBuilder< 3 >
        {
        public:
            // The signature matches the arguments of MeshBuilderFactory. A mesh of another class
            // makes the reference cast throw std::bad_cast.
            TestSurfaceBuilder( VertexSet& mesh, MeshBuilderFactoryKey )
              : KernovaTriangulatedSurfaceBuilder< 3 >(
                  dynamic_cast< TestSurface& >( mesh ) )
            {
            }
        };

        void register_test_surface()
        {
            // The static initialiser runs the lambda once, however many tests call this function.
            static const bool registered = []
            {
                KernovaMeshLibrary::initialize();
                const auto impl = TestSurface::impl_name_static();
                // Recorded as an implementation of the type but not as its default, so the stock
                // surface remains the default.
                MeshFactory::register_type(
                  TriangulatedSurface< 3 >::type_name_static(), impl );
                VertexSetFactory::register_creator< TestSurface >( impl );
                MeshBuilderFactory::register_creator< TestSurfaceBuilder >(
                  impl );
                return true;
            }();
            EXPECT_TRUE( registered );
        }
    } // namespace

    TEST( MeshDerivation, DerivedImplementationThroughFactories )
    {
        register_test_surface();
        const auto impl = TestSurface::impl_name_static();
        EXPECT_EQ( MeshFactory::type( impl ),
                   TriangulatedSurface< 3 >::type_name_static() );
        EXPECT_EQ( MeshFactory::default_impl(
                     TriangulatedSurface< 3 >::type_name_static() )
                     .get(),
                   "KernovaTriangulatedSurface3D" );

        auto mesh = TriangulatedSurface< 3 >::create( impl );
        ASSERT_NE( dynamic_cast< TestSurface* >( mesh.get() ), nullptr );
        // Inherited from the stock surface, since TestSurface does not override it.
        EXPECT_EQ( mesh->native_extension(), "kn_tsf3d" );
        EXPECT_EQ( mesh->type_name().get(), "TriangulatedSurface3D" );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
        EXPECT_NE( dynamic_cast< TestSurfaceBuilder* >( builder.get() ),
                   nullptr );
        builder->create_vertices( 3 );
        builder->create_triangle( { 0, 1, 2 } );
        builder->set_name( "derived" );
        // Enabled so that the clone can be checked for edges: one triangle gives three.
        mesh->enable_edges();
        auto marks =
          mesh->vertex_attribute_manager()
            .find_or_create_attribute< VariableAttribute, double >( "m", 0 );
        marks->set_value( 2, 5 );

        // A clone keeps the implementation, content, attributes and identity.
        const auto clone = mesh->clone();
        EXPECT_NE( dynamic_cast< const TestSurface* >( clone.get() ), nullptr );
        EXPECT_EQ( clone->id(), mesh->id() );
        EXPECT_EQ( clone->name(), "derived" );
        EXPECT_EQ( clone->polygon_vertices( 0 ),
                   ( PolygonVertices{ 0, 1, 2 } ) );
        EXPECT_EQ( clone->edges().nb_edges(), 3 );
        EXPECT_EQ( clone->vertex_attribute_manager()
                     .find_attribute< double >( "m" )
                     ->value( 2 ),
                   5 );
        // A builder copy keeps the content, not the identity.
        auto copy = TriangulatedSurface< 3 >::create();
        // Source and target have different implementations here, TestSurface and the default one;
        // they share only the surface type.
        TriangulatedSurfaceBuilder< 3 >::create( *copy )->copy( *mesh );
        EXPECT_NE( copy->id(), mesh->id() );
        EXPECT_EQ( copy->nb_polygons(), 1 );
        // The target already holds a triangle, and a second copy into it is expected to raise.
        EXPECT_THROW(
          TriangulatedSurfaceBuilder< 3 >::create( *copy )->copy( *mesh ),
          KernovaException );

        // A polygonal surface is not a triangulated one, so asking for it through this type must
        // raise.
        EXPECT_THROW( TriangulatedSurface< 3 >::create(
                        MeshImpl{ "KernovaPolygonalSurface3D" } ),
                      KernovaException );
        auto quads = fixtures::two_quads< 3 >();
        EXPECT_THROW(
          TriangulatedSurfaceBuilder< 3 >::create( *copy )->copy( *quads.mesh ),
          KernovaException );
    }

    TEST( MeshDerivation, StorageMovesIntoDerivedMesh )
    {
        register_test_surface();
        auto square = fixtures::square< 3 >();
        auto& source =
          dynamic_cast< KernovaTriangulatedSurface< 3 >& >( *square.mesh );
        source.enable_edges();
        auto tag =
          source.polygon_attribute_manager()
            .find_or_create_attribute< VariableAttribute, int >( "tag", 0 );
        tag->set_value( 1, 3 );
        const auto id = source.id();

        TestSurface derived;
        // The cast selects the stock surface's move assignment, which accepts a source that is not
        // a TestSurface. TestSurface adds no members, so nothing is left unset.
        static_cast< KernovaTriangulatedSurface< 3 >& >( derived ) =
          std::move( source );
        EXPECT_EQ( derived.id(), id );
        EXPECT_EQ( derived.nb_polygons(), 2 );
        EXPECT_EQ( derived.polygons_around_vertex( 2 ).size(), 2 );
        // Edge 0-2 is the diagonal of the unit square, hence the square root of 2.
        EXPECT_DOUBLE_EQ( derived.edges().edge_length(
                            *derived.edges().edge_from_vertices( { 0, 2 } ) ),
                          std::sqrt( 2. ) );
        // The handle was obtained before the move. A value written through it must show in the new
        // owner, which proves that the attribute was handed over and not duplicated.
        tag->set_value( 0, 4 );
        EXPECT_EQ( derived.polygon_attribute_manager()
                     .find_attribute< int >( "tag" )
                     ->value( 0 ),
                   4 );

        // The moved-from mesh is empty and usable.
        EXPECT_EQ( source.nb_vertices(), 0 );
        EXPECT_EQ( source.nb_polygons(), 0 );
        EXPECT_FALSE( source.are_edges_enabled() );
        KernovaTriangulatedSurfaceBuilder< 3 > builder{ source };
        builder.create_vertices( 3 );
        // Index 0 shows that numbering starts afresh in the emptied mesh.
        EXPECT_EQ( builder.create_triangle( { 0, 1, 2 } ), 0 );
        // Moves the other way, from the derived object into a plain stock surface.
        KernovaTriangulatedSurface< 3 > moved{ std::move( derived ) };
        EXPECT_EQ( moved.nb_polygons(), 2 );
    }
} // namespace quarn
