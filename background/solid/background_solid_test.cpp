/*
 * Checks how a background solid is built from other solids, cloned, released and created through
 * the factories, and what becomes of its macro attributes on the way. The conversions differ in
 * what they keep: clone keeps the identifier and component records, while clone_solid and
 * release_solid give a solid without macro attributes or the tetrahedra replaced by a split. The
 * tests use small solids of one or two tetrahedra, so the expected counts can be worked out by
 * hand; one also uses a cube grid to look for a border facet.
 */
#include <background/solid/background_solid_modifier.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <common/modifier/mesh_modifier_factory.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/basic/uuid.h>
#include <typeinfo>

namespace
{
    using quarn::index_t;
    using quarn::MeshVertex;
    using quarn::NO_ID;
    using quarn::NO_LID;
    using quarn::Point;
    using quarn::PolyhedronFacet;
    using quarn::uuid;
    using quarn::internal::BackgroundSolid;
    using quarn::internal::BackgroundSolidBuilder;
    using quarn::internal::BackgroundSolidModifier;

    constexpr std::array< const char*, 4 > MACRO_NAMES{
        "init_vertex_id",
        "init_edge_id",
        "init_facet_id",
        "quarn_macro_block_id"
    };

    /// Whether any attribute manager of the solid holds a macro attribute.
    bool has_solid_macro_attribute( const quarn::TetrahedralSolid< 3 >& solid )
    {
        for ( const auto* name : MACRO_NAMES )
        {
            // Edges and facets are optional parts of a solid, so each is asked for only after the
            // test that it is enabled.
            if ( solid.vertex_attribute_manager().attribute_exists( name ) ||
                 solid.polyhedron_attribute_manager().attribute_exists(
                   name ) ||
                 ( solid.are_edges_enabled() &&
                   solid.edges().edge_attribute_manager().attribute_exists(
                     name ) ) ||
                 ( solid.are_facets_enabled() &&
                   solid.facets().facet_attribute_manager().attribute_exists(
                     name ) ) )
            {
                return true;
            }
        }
        return false;
    }

    TEST( BackgroundSolid, TakesDefaultSolidsOverAndCopiesOthers )
    {
        // This test constructs the solid and its builder directly instead of through
        // make_background, so it initializes the library itself.
        quarn::BackgroundSolidLibrary::initialize();
        auto fixture = quarn::test::make_two_tetrahedra();
        // Read before the move, to be compared with the identifier of the solid that takes over.
        const auto id = fixture.solid->id();
        quarn::test::BackgroundFixture background;
        background.solid =
          std::make_unique< BackgroundSolid >( std::move( *fixture.solid ) );
        background.builder =
          std::make_unique< BackgroundSolidBuilder >( *background.solid );
        const auto& solid = *background.solid;
        // The default solid was moved from, not copied: its vertices and tetrahedra are gone, and
        // the new solid has them under the same identifier.
        EXPECT_EQ( fixture.solid->nb_vertices(), 0 );
        EXPECT_EQ( fixture.solid->nb_polyhedra(), 0 );
        EXPECT_EQ( solid.nb_vertices(), 5 );
        EXPECT_EQ( solid.nb_polyhedra(), 2 );
        EXPECT_EQ( solid.id(), id );
        EXPECT_TRUE( solid.are_edges_enabled() );
        EXPECT_TRUE( solid.are_facets_enabled() );
        EXPECT_EQ( solid.impl_name().get(), "BackgroundSolid" );
        EXPECT_EQ( solid.native_extension(), "kn_tso3d" );
        EXPECT_EQ( solid.type_name(),
                   quarn::TetrahedralSolid< 3 >::type_name_static() );

        // Recorded before the copy is made, so that the copy can be checked for component records
        // as well as for the mesh.
        const uuid corner;
        background.builder->add_macro_vertex_info( corner, 3, 1 );
        // The cast selects the constructor taking a generic solid, although the object is already
        // a background solid. Such an input is copied even when passed as an rvalue, so the source
        // keeps its 5 vertices and 2 tetrahedra.
        const BackgroundSolid copy{
            static_cast< quarn::TetrahedralSolid< 3 >&& >( *background.solid )
        };
        EXPECT_EQ( solid.nb_vertices(), 5 );
        EXPECT_EQ( solid.nb_polyhedra(), 2 );
        EXPECT_EQ( copy.nb_polyhedra(), 2 );
        EXPECT_EQ( solid.component_vertices( 1 ),
                   ( std::vector< MeshVertex >{ { corner, 3 } } ) );
        EXPECT_EQ( copy.component_vertices( 1 ),
                   solid.component_vertices( 1 ) );
        // Queries the copy itself, to show that it can locate a point without its source.
        EXPECT_EQ(
          copy.initial_containing_element( Point< 3 >{ { 0.9, 0.9, 0.9 } } ),
          1 );
    }

    TEST( BackgroundSolid, KeepsMacroAttributesOfItsInput )
    {
        auto fixture = quarn::test::make_two_tetrahedra();
        const uuid corner;
        const uuid block;
        // Writes the attributes by name on a plain solid before it is converted. The names and
        // value types must be those the background solid uses, or the records would not be found
        // again.
        fixture.solid->vertex_attribute_manager()
          .find_or_create_attribute< quarn::VariableAttribute >(
            "init_vertex_id", std::vector< MeshVertex >{} )
          ->set_value( 4, { { corner, 7 } } );
        fixture.solid->polyhedron_attribute_manager()
          .find_or_create_attribute< quarn::VariableAttribute >(
            "quarn_macro_block_id",
            std::vector< uuid >{},
            quarn::AttributeProperties{ true, false } )
          ->set_value( 1, { block } );
        const auto background =
          quarn::test::make_background( std::move( fixture ) );
        EXPECT_EQ( background.solid->component_vertices( 4 ),
                   ( std::vector< MeshVertex >{ { corner, 7 } } ) );
        EXPECT_EQ( background.solid->component_blocks( 1 ),
                   std::vector< uuid >{ block } );
        // Tetrahedron 0 was given no block, so it reads as the empty default rather than sharing
        // the value of tetrahedron 1.
        EXPECT_TRUE( background.solid->component_blocks( 0 ).empty() );
    }

    TEST( BackgroundSolid, ClonesAndReleases )
    {
        auto background =
          quarn::test::make_background( quarn::test::make_two_tetrahedra() );
        auto& solid = *background.solid;
        const uuid corner;
        background.builder->add_macro_vertex_info( corner, 0, 2 );

        // A clone keeps the identifier, unlike clone_solid below, whose result gets one of its
        // own.
        const auto clone = solid.clone();
        EXPECT_EQ( clone->id(), solid.id() );
        EXPECT_EQ( clone->nb_polyhedra(), 2 );
        EXPECT_EQ( clone->component_vertices( 2 ),
                   solid.component_vertices( 2 ) );
        EXPECT_EQ( clone->one_border_polyhedron_facet(),
                   solid.one_border_polyhedron_facet() );

        BackgroundSolidModifier modifier{ solid, *background.builder };
        // Splitting at an interior point replaces one tetrahedron by four. The solid keeps the old
        // one in its numbering, so it counts 2 + 4 = 6, while solids exported from it leave that
        // one out and count 5.
        modifier.split_tetrahedron( 0, Point< 3 >{ { 0.2, 0.2, 0.2 } } );
        const auto plain = solid.clone_solid();
        EXPECT_EQ( plain->impl_name(),
                   quarn::KernovaTetrahedralSolid< 3 >::impl_name_static() );
        EXPECT_NE( plain->id(), solid.id() );
        EXPECT_EQ( plain->nb_polyhedra(), 5 );
        EXPECT_FALSE( has_solid_macro_attribute( *plain ) );
        // The exported solid has no replaced tetrahedra left to tell apart, so this attribute is
        // gone as well as the macro ones.
        EXPECT_FALSE( plain->polyhedron_attribute_manager().attribute_exists(
          "quarn_active" ) );
        // clone_solid works on a copy: the background solid still has its attributes and its 6
        // tetrahedra.
        EXPECT_TRUE( has_solid_macro_attribute( solid ) );
        EXPECT_EQ( solid.nb_polyhedra(), 6 );

        // Taken before the release, which hands this identifier on to the resulting solid.
        const auto id = solid.id();
        const auto released = solid.release_solid();
        EXPECT_EQ( released.id(), id );
        EXPECT_EQ( released.nb_polyhedra(), 5 );
        // The 5 original vertices and the one added by the split.
        EXPECT_EQ( released.nb_vertices(), 6 );
        EXPECT_FALSE( has_solid_macro_attribute( released ) );
    }

    TEST( BackgroundSolid, FindsABorderFacet )
    {
        const auto single = quarn::test::make_background(
          quarn::test::make_solid( { Point< 3 >{ { 0, 0, 0 } },
                                     Point< 3 >{ { 1, 0, 0 } },
                                     Point< 3 >{ { 0, 1, 0 } },
                                     Point< 3 >{ { 0, 0, 1 } } },
                                   { { 0, 1, 2, 3 } } ) );
        // All four facets of a lone tetrahedron are on the border, so this fixes which one is
        // chosen: facet 1, opposite vertex 1.
        EXPECT_EQ( single.solid->one_border_polyhedron_facet(),
                   ( PolyhedronFacet{ 0, 1 } ) );

        // The tetrahedron nearest to the far point may only touch the border
        // by a vertex: the facet is found around it.
        const index_t n{ 4 };
        const auto cube =
          quarn::test::make_background( quarn::test::make_cube( n, 0.2 ) );
        const auto facet = cube.solid->one_border_polyhedron_facet();
        // Fatal on failure, since the next check would otherwise use NO_ID as a tetrahedron index.
        ASSERT_NE( facet.polyhedron_id, NO_ID );
        EXPECT_TRUE( cube.solid->is_polyhedron_facet_on_border( facet ) );

        const auto empty =
          quarn::test::make_background( quarn::test::make_solid( {}, {} ) );
        // Having no border facet is reported by this pair and not by an exception; the painter
        // tests polyhedron_id against NO_ID to detect it.
        EXPECT_EQ( empty.solid->one_border_polyhedron_facet(),
                   ( PolyhedronFacet{ NO_ID, NO_LID } ) );
        EXPECT_FALSE( empty.solid->initial_containing_element(
          Point< 3 >{ { 0, 0, 0 } } ) );
    }

    TEST( BackgroundSolid, FactoriesGiveTheBackgroundClasses )
    {
        auto background =
          quarn::test::make_background( quarn::test::make_two_tetrahedra() );
        // Seen through the base class, so that clone has to find the background class from the
        // object and not from the static type.
        const quarn::TetrahedralSolid< 3 >& generic = *background.solid;
        const auto clone = generic.clone();
        EXPECT_NE( dynamic_cast< const BackgroundSolid* >( clone.get() ),
                   nullptr );
        EXPECT_EQ( clone->nb_polyhedra(), 2 );

        // Created from the solid alone: its kind decides which builder class comes back.
        auto builder =
          quarn::TetrahedralSolidBuilder< 3 >::create( *background.solid );
        EXPECT_NE( dynamic_cast< BackgroundSolidBuilder* >( builder.get() ),
                   nullptr );
        const auto modifier =
          quarn::MeshModifierFactory::create( background.solid->impl_name(),
                                              *background.solid,
                                              *builder,
                                              quarn::MeshModifierFactoryKey{} );
        EXPECT_NE(
          dynamic_cast< const BackgroundSolidModifier* >( modifier.get() ),
          nullptr );

        // Editors and builders of another solid kind are refused.
        auto plain = quarn::test::make_two_tetrahedra();
        // A plain solid cannot be treated as a background one. The constructors accept the generic
        // type, so the mismatch shows at run time, as std::bad_cast.
        EXPECT_THROW( ( BackgroundSolidBuilder{
                        *plain.solid, quarn::MeshBuilderFactoryKey{} } ),
                      std::bad_cast );
        EXPECT_THROW(
          ( BackgroundSolidModifier{
            *plain.solid, *plain.builder, quarn::MeshModifierFactoryKey{} } ),
          std::bad_cast );
        EXPECT_THROW(
          ( BackgroundSolidModifier{
            quarn::TetrahedralSolidModifier{ *plain.solid, *plain.builder } } ),
          std::bad_cast );
        // The conversion succeeds when the wrapped solid and builder are background ones. The
        // address check below shows that the modifier still edits the same solid and not a copy.
        BackgroundSolidModifier converted{ quarn::TetrahedralSolidModifier{
          *background.solid, *background.builder } };
        EXPECT_EQ( &converted.solid(), background.solid.get() );
    }

    // Gives the test a way to call do_initialize directly, and so to register the creators again
    // after initialize has run.
    class RegisteringAgain : public quarn::BackgroundSolidLibrary
    {
    public:
        void run() { do_initialize(); }
    };

    TEST( BackgroundSolid, RegisteringTwiceKeepsTheFirstCreators )
    {
        quarn::BackgroundSolidLibrary::initialize();
        // Must exist before the second registration, so that its warnings are captured.
        const quarn::detail::LoggerCapture capture{
            quarn::Logger::LEVEL::warn
        };
        RegisteringAgain{}.run();
        // One warning for each of the three registrations refused because their key is already
        // taken.
        EXPECT_EQ(
          capture.count( "Factory: Trying to register twice the same key" ),
          3 );
        // A refused registration leaves the key in place: the factory can still create the
        // background class.
        EXPECT_TRUE( quarn::VertexSetFactory::has_creator(
          BackgroundSolid::impl_name_static() ) );
    }
} // namespace
