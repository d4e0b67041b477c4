/*
 * Runs the editing operations of a triangulated surface modifier on small meshes in 2D and 3D and
 * checks what they report and leave behind. A typical test builds a fixture mesh, attaches
 * attributes with known values, constructs a modifier over the surface and its builder, applies an
 * edit, then compares the returned mappings with the mesh and the activity flags. Replaced
 * triangles stay stored and are flagged inactive, so old indices remain readable until clean()
 * renumbers the mesh. Lookups by edge index need enable_edges() on the surface first. The untyped
 * tests at the end cover the flags, their lifetime and creation through the factory.
 */
#include <absl/container/flat_hash_set.h>
#include <common/modifier/mesh_modifier_factory.h>
#include <common/modifier/modifier_library.h>
#include <common/modifier/testing/surface_fixtures.h>
#include <common/modifier/triangulated_surface_modifier.h>
#include <gtest/gtest.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/logger_capture.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_edges.h>
#include <optional>
#include <typeinfo>

namespace
{
    using quarn::index_t;
    using quarn::NO_ID;
    using quarn::PolygonEdge;
    using quarn::PolygonVertex;
    using quarn::modifier_testing::is_consistent;
    using quarn::modifier_testing::planar;

    // Carries a dimension as a type, because the list of typed tests is made of types and cannot
    // hold plain numbers.
    template< index_t D >
    struct SurfaceDimension
    {
        static constexpr index_t value = D;
    };

    // Shared helpers for the typed tests. They are static and keep no state between calls, but the
    // ones that work on edges need edges to be enabled already. The base class depends on the type
    // parameter, so tests reach the helpers through this->.
    template< typename T >
    class SurfaceModifier : public ::testing::Test
    {
    protected:
        static constexpr index_t D = T::value;
        using Modifier = quarn::TriangulatedSurfaceModifier< D >;

        /// Vertex attribute "x" (interpolable) holding each vertex's first
        /// coordinate.
        static std::shared_ptr< quarn::VariableAttribute< double > > add_x(
          const quarn::TriangulatedSurface< D >& surface )
        {
            // The flag pair reads assignable first, interpolable second: these values may be
            // blended for a new vertex but not copied over as they are.
            auto x =
              surface.vertex_attribute_manager()
                .template find_or_create_attribute< quarn::VariableAttribute,
                                                    double >(
                  "x", 0., { false, true } );
            // x is linear in position, so an interpolated value can be checked against the new
            // point itself: a vertex placed at (0.5, 0.25) must get 0.5.
            for ( index_t v = 0; v < surface.nb_vertices(); ++v )
            {
                x->set_value( v, surface.point( v ).value( 0 ) );
            }
            return x;
        }

        /// Polygon attribute "tag" (assignable) holding each triangle's
        /// index plus one.
        static std::shared_ptr< quarn::VariableAttribute< int > > add_tag(
          const quarn::TriangulatedSurface< D >& surface )
        {
            auto tag =
              surface.polygon_attribute_manager()
                .template find_or_create_attribute< quarn::VariableAttribute,
                                                    int >(
                  "tag", 0, { true, false } );
            for ( index_t t = 0; t < surface.nb_polygons(); ++t )
            {
                // Adding one keeps triangle 0 apart from the default value 0. A created triangle
                // with tag 1 has inherited from triangle 0, while tag 0 means that nothing was
                // copied.
                tag->set_value( t, static_cast< int >( t ) + 1 );
            }
            return tag;
        }

        /// Edge attribute "weight" (assignable) equal to 5 on every edge.
        static std::shared_ptr< quarn::VariableAttribute< int > > add_weight(
          const quarn::TriangulatedSurface< D >& surface )
        {
            // The default 0 differs from the 5 written below, so an edge added by a later edit
            // shows whether it inherited its value.
            auto weight =
              surface.edges()
                .edge_attribute_manager()
                .template find_or_create_attribute< quarn::VariableAttribute,
                                                    int >(
                  "weight", 0, { true, false } );
            for ( index_t e = 0; e < surface.edges().nb_edges(); ++e )
            {
                weight->set_value( e, 5 );
            }
            return weight;
        }

        // Looks up the index of the edge joining two vertices. If there is no such edge, value()
        // throws std::bad_optional_access and the test fails.
        static index_t edge( const quarn::TriangulatedSurface< D >& surface,
                             index_t v0,
                             index_t v1 )
        {
            return surface.edges().edge_from_vertices( { v0, v1 } ).value();
        }

        // Counts the sides of active triangles that have no neighbour. A border side belongs to a
        // single triangle, so it is counted once: a closed surface gives 0, and a 3 by 3 grid
        // gives 4 * 3 = 12.
        static index_t nb_border_edges( const Modifier& modifier )
        {
            const auto& surface = modifier.surface();
            index_t count{ 0 };
            for ( index_t t = 0; t < surface.nb_polygons(); ++t )
            {
                for ( quarn::local_index_t e = 0; e < 3; ++e )
                {
                    // The activity check comes first and short-circuits, so replaced triangles
                    // that are still stored add nothing. The boolean result adds 0 or 1.
                    count += modifier.is_triangle_active( t ) &&
                             surface.is_edge_on_border( { t, e } );
                }
            }
            return count;
        }
    };

    using SurfaceDimensions = ::testing::Types< SurfaceDimension< 2 >, SurfaceDimension< 3 > >;
    // Compiles and runs each typed test twice, once with dimension 2 and once with dimension 3.
    TYPED_TEST_SUITE( SurfaceModifier, SurfaceDimensions );

    // Splitting triangle 0 must give three triangles around the new vertex, where triangle i of
    // the result takes over side i of the old one.
    TYPED_TEST( SurfaceModifier, split_triangle )
    {
        constexpr auto D = TypeParam::value;
        auto fixture = quarn::modifier_testing::make_hexagon< D >();
        const auto& surface = *fixture.surface;
        // Enabled before the split, so the edge indexing has to follow the edit: edge 0-7, looked
        // up at the end, does not exist yet.
        surface.enable_edges();
        const auto x = this->add_x( surface );
        const auto tag = this->add_tag( surface );
        typename TestFixture::Modifier modifier{ surface, *fixture.builder };
        const auto point = planar< D >( 0.5, 0.25 );

        const auto info = modifier.split_triangle( 0, point );

        // The hexagon has vertices 0 to 6, so the first one added is 7.
        EXPECT_EQ( info.new_vertex, 7 );
        EXPECT_NEAR( x->value( 7 ), 0.5, 1e-12 );
        // The loop below indexes both lists up to 2, so a wrong size must stop the test here.
        ASSERT_EQ( info.polygons.size(), 3 );
        ASSERT_EQ( info.outer_polygon_edges.size(), 3 );
        // Three inner edges, each seen from the two triangles beside it, make 3 * 2 = 6 polygon
        // edges. No existing edge is cut, so the list of split edges is empty.
        EXPECT_EQ( info.new_polygon_edges.size(), 6 );
        EXPECT_TRUE( info.split_polygon_edges.empty() );
        for ( quarn::local_index_t i = 0; i < 3; ++i )
        {
            const auto created = info.polygons[i].new_element;
            EXPECT_EQ( info.polygons[i].old_element, 0 );
            EXPECT_EQ( info.outer_polygon_edges[i].new_element,
                       PolygonEdge( created, 0 ) );
            EXPECT_EQ( info.outer_polygon_edges[i].old_element,
                       PolygonEdge( 0, i ) );
            // Inner edges are stored in pairs, edge 1 then edge 2 of the same triangle, so entry 2
            // * i is edge 1 of triangle i.
            EXPECT_EQ( info.new_polygon_edges[2 * i],
                       PolygonEdge( created, 1 ) );
            EXPECT_TRUE( modifier.is_triangle_active( created ) );
            EXPECT_EQ( tag->value( created ), 1 );
        }
        EXPECT_FALSE( modifier.is_triangle_active( 0 ) );
        // The polygon edge of the replaced triangle is inactive, yet the mesh edge 0-1 stays
        // active because active triangles still use it. Activity of an edge index follows the
        // triangles around it, not one particular triangle.
        EXPECT_FALSE( modifier.is_edge_active( PolygonEdge{ 0, 0 } ) );
        EXPECT_TRUE( modifier.is_edge_active( this->edge( surface, 0, 1 ) ) );
        EXPECT_TRUE( modifier.is_edge_active( this->edge( surface, 0, 7 ) ) );
        EXPECT_TRUE( is_consistent( modifier ) );
    }

    // Splits an inner edge, which replaces two triangles by four, and then a border edge of the
    // same mesh, which replaces one triangle by two.
    TYPED_TEST( SurfaceModifier, split_edge )
    {
        constexpr auto D = TypeParam::value;
        // Triangles 0 = (0, 1, 4) and 1 = (0, 4, 3) share the diagonal 4-0.
        auto fixture = quarn::modifier_testing::make_grid< D >( 2, 1 );
        const auto& surface = *fixture.surface;
        surface.enable_edges();
        const auto weight = this->add_weight( surface );
        const auto tag = this->add_tag( surface );
        typename TestFixture::Modifier modifier{ surface, *fixture.builder };
        // Taken before the split, to check afterwards that this same index has become inactive.
        const auto diagonal = this->edge( surface, 0, 4 );

        const auto inner =
          modifier.split_edge( { 0, 2 }, planar< D >( 0.5, 0.5 ) );

        const auto v = inner.new_vertex;
        EXPECT_EQ( v, 6 );
        // On both sides, entry 0 comes from the triangle the edge was given in and entry 1 from
        // its neighbour, where the same edge is number 0 and runs 0 -> 4.
        for ( const auto* side : { &inner.start_side, &inner.end_side } )
        {
            ASSERT_EQ( side->polygons.size(), 2 );
            EXPECT_EQ( side->polygons[0].old_element, 0 );
            EXPECT_EQ( side->polygons[1].old_element, 1 );
            EXPECT_EQ( side->split_polygon_edges[0].old_element,
                       PolygonEdge( 0, 2 ) );
            EXPECT_EQ( side->split_polygon_edges[1].old_element,
                       PolygonEdge( 1, 0 ) );
            for ( const auto& mapping : side->polygons )
            {
                EXPECT_TRUE(
                  modifier.is_triangle_active( mapping.new_element ) );
                // Halves of triangle 0 inherit tag 1 and halves of triangle 1 inherit tag 2.
                EXPECT_EQ( tag->value( mapping.new_element ),
                           static_cast< int >( mapping.old_element ) + 1 );
            }
        }
        // The start side touches vertex 4, where the polygon edge starts.
        const auto start_triangle = inner.start_side.polygons[0].new_element;
        const auto start_vertices = surface.polygon_vertices( start_triangle );
        EXPECT_NE( std::find( start_vertices.begin(), start_vertices.end(), 4 ),
                   start_vertices.end() );
        EXPECT_FALSE( modifier.is_triangle_active( 0 ) );
        EXPECT_FALSE( modifier.is_triangle_active( 1 ) );
        EXPECT_FALSE( modifier.is_edge_active( diagonal ) );
        EXPECT_TRUE( modifier.is_edge_active( this->edge( surface, 0, v ) ) );
        // The two parts of the diagonal inherit its weight 5. The edges towards the opposite
        // vertices 1 and 3 are new, replace nothing, and so keep the default 0.
        EXPECT_EQ( weight->value( this->edge( surface, 0, v ) ), 5 );
        EXPECT_EQ( weight->value( this->edge( surface, 4, v ) ), 5 );
        EXPECT_EQ( weight->value( this->edge( surface, 1, v ) ), 0 );
        EXPECT_EQ( weight->value( this->edge( surface, 3, v ) ), 0 );
        EXPECT_TRUE( is_consistent( modifier ) );

        // Edge 1 -> 2 of triangle 2 = (1, 2, 5) is on the border.
        const auto border =
          modifier.split_edge( { 2, 0 }, planar< D >( 1.5, 0 ) );
        // With no neighbour across the border, each side of the split holds one triangle instead
        // of two.
        EXPECT_EQ( border.start_side.polygons.size(), 1 );
        EXPECT_EQ( border.end_side.polygons.size(), 1 );
        EXPECT_EQ( border.end_side.outer_polygon_edges[0].old_element,
                   PolygonEdge( 2, 1 ) );
        // The 2 by 1 grid has 2 * (2 + 1) = 6 border sides. The inner split adds none, and cutting
        // one border side in two makes 7.
        EXPECT_EQ( this->nb_border_edges( modifier ), 7 );
        EXPECT_TRUE( is_consistent( modifier ) );
    }

    // Two triangles of opposite orientation glued along all three edges form a closed surface.
    // Once the first is split, the second has new halves as neighbours across its other two edges,
    // so the outer adjacencies must join halves to halves.
    TYPED_TEST( SurfaceModifier, split_edge_of_triangles_sharing_every_edge )
    {
        constexpr auto D = TypeParam::value;
        auto fixture = quarn::modifier_testing::make_surface< D >(
          { { 0, 0 }, { 1, 0 }, { 0, 1 } }, { { 0, 1, 2 }, { 1, 0, 2 } } );
        typename TestFixture::Modifier modifier{ *fixture.surface,
                                                 *fixture.builder };
        modifier.split_edge( { 0, 0 }, planar< D >( 0.5, 0 ) );
        EXPECT_TRUE( is_consistent( modifier ) );
        // A closed surface has no border side, and a link missed during the split would show up
        // here as one.
        EXPECT_EQ( this->nb_border_edges( modifier ), 0 );
    }

    // Collapses an inner edge given as a polygon edge, checks every list of the result, then
    // collapses a border edge close to the merged vertex.
    TYPED_TEST( SurfaceModifier, collapse_polygon_edge )
    {
        constexpr auto D = TypeParam::value;
        // Diagonal 5-10 of the middle square: triangles 8 = (5, 6, 10) and
        // 9 = (5, 10, 9).
        auto fixture = quarn::modifier_testing::make_grid< D >( 3, 3 );
        const auto& surface = *fixture.surface;
        const auto x = this->add_x( surface );
        typename TestFixture::Modifier modifier{ surface, *fixture.builder };
        // Counted before the edit, because collapsing an inner edge between two inner vertices
        // must leave the border alone.
        const auto border_edges = this->nb_border_edges( modifier );

        const auto info =
          modifier.collapse_edge( { 9, 0 }, planar< D >( 1.5, 1.5 ) );

        const auto v = info.vertex_mapping.new_element;
        // A 3 by 3 grid has 4 * 4 = 16 vertices, so the merged vertex gets index 16. The old
        // vertices are listed from the start of the edge, and the removed triangles begin with the
        // one the edge was given in.
        EXPECT_EQ( v, 16 );
        EXPECT_EQ( info.vertex_mapping.old_elements,
                   ( absl::InlinedVector< index_t, 4 >{ 5, 10 } ) );
        EXPECT_EQ( info.removed_polygons,
                   ( absl::InlinedVector< index_t, 2 >{ 9, 8 } ) );
        // Sides 5-6 and 6-10 of triangle 8 merge into one edge, and so do 10-9 and 9-5 of triangle
        // 9. Each merged edge is seen from two surviving triangles, which makes 2 * 2 = 4 polygon
        // edges.
        EXPECT_EQ( info.polygon_edges.size(), 4 );
        for ( const auto& mapping : info.polygon_edges )
        {
            EXPECT_EQ( mapping.old_elements.size(), 2 );
            // Surviving triangles are kept and get a new corner, so their polygon edge keeps its
            // own index and comes first among the old ones. The second old element is the edge it
            // was merged with.
            EXPECT_EQ( mapping.old_elements[0], mapping.new_element );
            EXPECT_TRUE(
              modifier.is_triangle_active( mapping.new_element.polygon_id ) );
        }
        // Vertices 5 and 10 touch six triangles each. Leaving out the two removed triangles gives
        // 4 + 4 = 8 corners to move.
        EXPECT_EQ( info.moved_polygon_vertices.size(), 8 );
        for ( const auto& corner : info.moved_polygon_vertices )
        {
            EXPECT_NE( corner.polygon_id, 8 );
            EXPECT_NE( corner.polygon_id, 9 );
            EXPECT_EQ( surface.polygon_vertex( corner ), v );
        }
        // The removed triangles are not rewritten: triangle 9 still starts at vertex 5 and
        // triangle 8 still ends at vertex 10, so the state before the collapse can be read back.
        EXPECT_EQ( surface.polygon_vertex( { 9, 0 } ), 5 );
        EXPECT_EQ( surface.polygon_vertex( { 8, 2 } ), 10 );
        EXPECT_FALSE( modifier.is_triangle_active( 8 ) );
        EXPECT_FALSE( modifier.is_triangle_active( 9 ) );
        EXPECT_EQ( modifier.updated_vertex( 5 ), v );
        EXPECT_EQ( modifier.updated_vertex( 10 ), v );
        // Halfway between x = 1 at vertex 5 and x = 2 at vertex 10.
        EXPECT_NEAR( x->value( v ), 1.5, 1e-12 );
        EXPECT_EQ( this->nb_border_edges( modifier ), border_edges );
        EXPECT_EQ( surface.polygons_around_vertex( v ).size(), 8 );
        EXPECT_TRUE( is_consistent( modifier ) );

        // Edge 0 -> 1 of triangle 0 is on the border.
        const auto border =
          modifier.collapse_edge( { 0, 0 }, planar< D >( 0.5, 0 ) );
        // A border edge has one triangle to remove. The other two sides of that triangle merge
        // into one edge, which at most two triangles can see.
        EXPECT_EQ( border.removed_polygons.size(), 1 );
        EXPECT_LE( border.polygon_edges.size(), 2 );
        EXPECT_TRUE( is_consistent( modifier ) );
    }

    // Collapses the same diagonal through its edge index, where the result describes mesh edges
    // instead of polygon edges.
    TYPED_TEST( SurfaceModifier, collapse_edge_by_index )
    {
        constexpr auto D = TypeParam::value;
        auto fixture = quarn::modifier_testing::make_grid< D >( 3, 3 );
        const auto& surface = *fixture.surface;
        surface.enable_edges();
        const auto weight = this->add_weight( surface );
        typename TestFixture::Modifier modifier{ surface, *fixture.builder };
        const auto collapsed = this->edge( surface, 5, 10 );
        // Edge 6-10 merges with 5-6 although it is not collapsed itself, so it must turn up among
        // the replaced edges.
        const auto shared = this->edge( surface, 6, 10 );
        const auto nb_vertices = surface.nb_vertices();

        const auto info =
          modifier.collapse_edge( collapsed, planar< D >( 1.5, 1.5 ) );

        const auto v = info.vertex_mapping.new_element;
        EXPECT_EQ( info.removed_polygons.size(), 2 );
        // The first set gathers the far end of each new edge around the merged vertex. The second
        // one collects replaced edges, and a failed insertion reveals an edge that was reported
        // twice.
        absl::flat_hash_set< index_t > ring;
        absl::flat_hash_set< index_t > old_edges;
        for ( const auto& mapping : info.edges )
        {
            const auto& vertices =
              surface.edges().edge_vertices( mapping.new_element );
            ring.insert( vertices[0] == v ? vertices[1] : vertices[0] );
            EXPECT_TRUE( modifier.is_edge_active( mapping.new_element ) );
            // A merged edge takes the value of an old edge; it must neither add up two weights nor
            // fall back to the default 0.
            EXPECT_EQ( weight->value( mapping.new_element ), 5 );
            for ( const auto old : mapping.old_elements )
            {
                EXPECT_TRUE( old_edges.insert( old ).second );
                EXPECT_FALSE( modifier.is_edge_active( old ) );
            }
        }
        EXPECT_EQ(
          ring,
          ( absl::flat_hash_set< index_t >{ 0, 1, 4, 6, 9, 11, 14, 15 } ) );
        // Vertices 5 and 10 have five edges each besides the collapsed one, 10 in all. They become
        // 8 because 5-6 joins 6-10 and 5-9 joins 9-10.
        EXPECT_EQ( old_edges.size(), 10 );
        EXPECT_TRUE( old_edges.contains( shared ) );
        EXPECT_FALSE( modifier.is_edge_active( collapsed ) );
        EXPECT_TRUE( is_consistent( modifier ) );

        // The collapsed edge is inactive: a second collapse is refused
        // before it creates anything.
        EXPECT_THROW( modifier.collapse_edge( collapsed, planar< D >( 0, 0 ) ),
                      quarn::KernovaException );
        // The one extra vertex belongs to the first collapse. A refusal after the point was
        // created would give two.
        EXPECT_EQ( surface.nb_vertices(), nb_vertices + 1 );
        modifier.clean();
        // Cleaning drops vertices 5 and 10 and keeps the merged one: 1 - 2 = -1 compared with the
        // start.
        EXPECT_EQ( surface.nb_vertices(), nb_vertices - 1 );
        EXPECT_TRUE( is_consistent( modifier ) );
    }

    TYPED_TEST( SurfaceModifier,
                collapse_edge_whose_triangles_have_two_border_sides )
    {
        constexpr auto D = TypeParam::value;
        // Triangles 0 = (0, 1, 3) and 1 = (0, 3, 2): every side is a border.
        auto fixture = quarn::modifier_testing::make_grid< D >( 1, 1 );
        const auto& surface = *fixture.surface;
        surface.enable_edges();
        this->add_weight( surface );
        typename TestFixture::Modifier modifier{ surface, *fixture.builder };
        const auto info = modifier.collapse_edge( this->edge( surface, 0, 3 ),
                                                  planar< D >( 0.5, 0.5 ) );
        // Both triangles are removed, so no active triangle is left to carry a merged edge.
        EXPECT_TRUE( info.edges.empty() );
        EXPECT_TRUE( is_consistent( modifier ) );
        const auto mappings = modifier.clean();
        EXPECT_EQ( surface.nb_polygons(), 0 );
        EXPECT_EQ( surface.nb_vertices(), 0 );
        // The mapping covers the vertices as they were before cleaning: 4 from the grid and 1 from
        // the collapse. The merged vertex goes too, as no triangle uses it.
        EXPECT_EQ( mappings.vertices.size(), 5 );
        EXPECT_EQ( surface.edges().nb_edges(), 0 );
    }

    TYPED_TEST( SurfaceModifier,
                collapse_of_a_lone_triangle_keeps_its_pinched_corner_linked )
    {
        constexpr auto D = TypeParam::value;
        // Triangle 0 = (0, 1, 2) meets the fan 1 = (2, 3, 4), 2 = (2, 4, 5)
        // at vertex 2 alone; both other sides of triangle 0 are borders.
        // Which fan vertex 2 is linked to depends on the build: the collapse
        // of (0, 1) must leave it linked to the fan either way.
        for ( const bool lone_first : { true, false } )
        {
            // Adds the current build order to failure messages, since both orders run the same
            // checks.
            SCOPED_TRACE( lone_first );
            const std::vector< std::array< index_t, 3 > > lone{ { 0, 1, 2 } };
            const std::vector< std::array< index_t, 3 > > fan{ { 2, 3, 4 },
                                                               { 2, 4, 5 } };
            // Copied rather than referenced, because the other list is appended to it.
            auto triangles = lone_first ? lone : fan;
            const auto& rest = lone_first ? fan : lone;
            triangles.insert( triangles.end(), rest.begin(), rest.end() );
            auto fixture = quarn::modifier_testing::make_surface< D >(
              { { -1, -1 }, { 0, -1 }, { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } },
              triangles );
            const auto& surface = *fixture.surface;
            typename TestFixture::Modifier modifier{ surface,
                                                     *fixture.builder };
            // The fan takes indices 0 and 1 when it comes first, which leaves 2 for the lone
            // triangle.
            const index_t lone_triangle = lone_first ? 0 : 2;
            const auto info = modifier.collapse_edge(
              { lone_triangle, 0 }, planar< D >( -0.5, -1 ) );
            EXPECT_EQ( info.removed_polygons.size(), 1 );
            // Walking around a vertex starts from its linked triangle. If the link stayed on the
            // removed triangle, the two fan triangles could not be reached from vertex 2.
            const auto link = surface.polygon_around_vertex( 2 );
            ASSERT_TRUE( link.has_value() );
            EXPECT_TRUE( modifier.is_triangle_active( link->polygon_id ) );
            EXPECT_EQ( surface.polygons_around_vertex( 2 ).size(), 2 );
            EXPECT_TRUE( is_consistent( modifier ) );
        }
    }

    // Swaps the diagonal of a single square, where all outer sides are borders, and then swaps it
    // back.
    TYPED_TEST( SurfaceModifier, swap_edge )
    {
        constexpr auto D = TypeParam::value;
        // Triangles 0 = (0, 1, 3) and 1 = (0, 3, 2) share 3 -> 0.
        auto fixture = quarn::modifier_testing::make_grid< D >( 1, 1 );
        const auto& surface = *fixture.surface;
        const auto tag = this->add_tag( surface );
        typename TestFixture::Modifier modifier{ surface, *fixture.builder };

        // Side 0 -> 1 is on the border and has no neighbour to swap with. The exception must come
        // before any triangle is created, as the unchanged count confirms.
        EXPECT_THROW( modifier.swap_edge( { 0, 0 } ),
                      std::bad_optional_access );
        EXPECT_EQ( surface.nb_polygons(), 2 );

        const auto info = modifier.swap_edge( { 0, 2 } );
        EXPECT_EQ( info.old_polygons, ( std::array< index_t, 2 >{ 0, 1 } ) );
        // The old triangles are 0 and 1, so the replacements are appended as 2 and 3. They share
        // 1-2 where the old ones shared 0-3.
        EXPECT_EQ( info.new_polygons, ( std::array< index_t, 2 >{ 2, 3 } ) );
        EXPECT_EQ( surface.polygon_vertices( 2 ),
                   ( quarn::PolygonVertices{ 3, 2, 1 } ) );
        EXPECT_EQ( surface.polygon_vertices( 3 ),
                   ( quarn::PolygonVertices{ 1, 2, 0 } ) );
        for ( const auto& mapping : info.outer_polygon_edges )
        {
            // No outer side has a neighbour in this mesh, so the mapping reports a default
            // PolygonEdge instead of an old edge.
            EXPECT_EQ( mapping.old_element, PolygonEdge{} );
        }
        EXPECT_EQ( info.new_diagonal[0], PolygonEdge( 2, 1 ) );
        EXPECT_EQ( info.new_diagonal[1], PolygonEdge( 3, 0 ) );
        EXPECT_EQ( info.old_diagonal[1], PolygonEdge( 1, 0 ) );
        // Each new triangle covers parts of both old ones, so there is no single source to copy
        // from and the default 0 remains.
        EXPECT_EQ( tag->value( 2 ), 0 );
        EXPECT_EQ( tag->value( 3 ), 0 );
        EXPECT_TRUE( is_consistent( modifier ) );

        modifier.swap_edge( info.new_diagonal[0] );
        // The second swap must bring back diagonal 0-3. The expected lists hold vertices in
        // ascending order, so (0, 3, 2) is written as 0, 2, 3.
        EXPECT_EQ( quarn::modifier_testing::active_triangles( modifier ),
                   ( std::vector< std::array< index_t, 3 > >{ { 0, 1, 3 },
                                                              { 0, 2, 3 } } ) );
        EXPECT_TRUE( is_consistent( modifier ) );
    }

    // Swaps a diagonal in the middle of a larger grid, where all four outer sides have a neighbour
    // to hand over.
    TYPED_TEST( SurfaceModifier, swap_edge_takes_over_outer_neighbours )
    {
        constexpr auto D = TypeParam::value;
        auto fixture = quarn::modifier_testing::make_grid< D >( 3, 3 );
        typename TestFixture::Modifier modifier{ *fixture.surface,
                                                 *fixture.builder };
        const auto border_edges = this->nb_border_edges( modifier );
        const auto info = modifier.swap_edge( { 9, 0 } );
        for ( const auto& mapping : info.outer_polygon_edges )
        {
            EXPECT_NE( mapping.old_element, PolygonEdge{} );
            // The replaced triangle still holds its former adjacency, so the neighbour across the
            // new side can be compared with the one recorded across the old side.
            EXPECT_EQ(
              fixture.surface->polygon_adjacent_edge( mapping.new_element )
                ->polygon_id,
              fixture.surface->polygon_adjacent( mapping.old_element ) );
        }
        EXPECT_EQ( this->nb_border_edges( modifier ), border_edges );
        EXPECT_TRUE( is_consistent( modifier ) );
    }

    // Moving a vertex must also update its interpolable attributes to suit the new position.
    TYPED_TEST( SurfaceModifier, move_point )
    {
        constexpr auto D = TypeParam::value;
        auto fixture = quarn::modifier_testing::make_hexagon< D >();
        const auto& surface = *fixture.surface;
        const auto x = this->add_x( surface );
        typename TestFixture::Modifier modifier{ surface, *fixture.builder };

        // At the origin the first coordinate is 0. The next move lies off the axis and checks that
        // the attribute follows the point.
        modifier.move_point( 0, planar< D >( 0, 0 ) );
        EXPECT_EQ( x->value( 0 ), 0 );
        modifier.move_point( 0, planar< D >( 0.5, 0.25 ) );
        EXPECT_NEAR( x->value( 0 ), 0.5, 1e-12 );
        EXPECT_EQ( surface.point( 0 ), ( planar< D >( 0.5, 0.25 ) ) );

        // A vertex that no triangle uses offers nothing to interpolate from. Its value 42 must
        // survive although the point itself moves.
        const auto isolated =
          fixture.builder->create_point( planar< D >( 9, 9 ) );
        x->set_value( isolated, 42 );
        modifier.move_point( isolated, planar< D >( 0.5, 0.25 ) );
        EXPECT_EQ( x->value( isolated ), 42 );
        EXPECT_EQ( surface.point( isolated ), ( planar< D >( 0.5, 0.25 ) ) );
        EXPECT_TRUE( is_consistent( modifier ) );
    }

    // Applies one edit of each topological kind and checks that clean() renumbers the mesh without
    // changing any active triangle.
    TYPED_TEST( SurfaceModifier, clean_after_edits )
    {
        constexpr auto D = TypeParam::value;
        auto fixture = quarn::modifier_testing::make_grid< D >( 3, 3 );
        const auto& surface = *fixture.surface;
        surface.enable_edges();
        typename TestFixture::Modifier modifier{ surface, *fixture.builder };

        // With nothing inactive, cleaning must map each element to itself, and the modifier must
        // stay usable for the edits that follow.
        const auto identity = modifier.clean();
        for ( index_t t = 0; t < identity.triangles.size(); ++t )
        {
            EXPECT_EQ( identity.triangles[t], t );
        }
        EXPECT_EQ( identity.vertices.size(), 16 );
        EXPECT_EQ( identity.edges.size(), surface.edges().nb_edges() );

        // The edits take the grid from 18 to 27 triangles: 3 from this split, 4 from the edge
        // split and 2 from the swap. Seven become inactive (1 + 2 + 2 + 2), which leaves 20 for
        // clean() to keep.
        modifier.split_triangle( 0, planar< D >( 0.7, 0.2 ) );
        modifier.split_edge( { 12, 0 }, planar< D >( 0.5, 2 ) );
        const auto collapse =
          modifier.collapse_edge( { 9, 0 }, planar< D >( 1.5, 1.5 ) );
        // Triangle 16 starts at vertex 10, which the collapse has just replaced, so this swap
        // works on a corner that was moved.
        modifier.swap_edge( { 16, 2 } );

        // Vertex lists of the active triangles, to compare after cleaning.
        std::vector< std::pair< index_t, quarn::PolygonVertices > > before;
        for ( index_t t = 0; t < surface.nb_polygons(); ++t )
        {
            if ( modifier.is_triangle_active( t ) )
            {
                before.emplace_back( t, surface.polygon_vertices( t ) );
            }
        }
        // Taken before cleaning, because the mappings are indexed by old numbers and must have one
        // entry per old element, removed ones included.
        const auto nb_triangles = surface.nb_polygons();
        const auto nb_vertices = surface.nb_vertices();
        const auto nb_edges = surface.edges().nb_edges();

        const auto mappings = modifier.clean();

        ASSERT_EQ( mappings.triangles.size(), nb_triangles );
        ASSERT_EQ( mappings.vertices.size(), nb_vertices );
        ASSERT_EQ( mappings.edges.size(), nb_edges );
        EXPECT_EQ( surface.nb_polygons(), before.size() );
        for ( const auto& [old_triangle, old_vertices] : before )
        {
            const auto triangle = mappings.triangles[old_triangle];
            ASSERT_NE( triangle, NO_ID );
            for ( quarn::local_index_t v = 0; v < 3; ++v )
            {
                // Corners are compared position by position, so the order of vertices inside a
                // triangle must survive as well as the set of vertices.
                EXPECT_EQ( surface.polygon_vertex( { triangle, v } ),
                           mappings.vertices[old_vertices[v]] );
            }
        }
        for ( const auto old : collapse.vertex_mapping.old_elements )
        {
            // Both ends of the collapsed edge were merged into a new vertex, so they have no new
            // index.
            EXPECT_EQ( mappings.vertices[old], NO_ID );
        }
        EXPECT_EQ( mappings.triangles[0], NO_ID );
        // Before cleaning, vertex 5 was forwarded to the merged vertex. Index 5 now belongs to
        // another vertex, so the old forwarding must be forgotten.
        EXPECT_EQ( modifier.updated_vertex( 5 ), 5 );
        // An isolated edge would be a leftover of a deleted triangle.
        for ( index_t e = 0; e < surface.edges().nb_edges(); ++e )
        {
            EXPECT_FALSE( surface.edges().is_edge_isolated( e ) );
        }
        EXPECT_TRUE( quarn::detail::check_mesh_invariants( surface ) );
    }

    // Checks edge activity when edges are not enabled at first, and again when they are enabled
    // only after an edit.
    TEST( SurfaceModifierActivity, edge_flags )
    {
        auto fixture = quarn::modifier_testing::make_grid< 3 >( 1, 1 );
        const auto& surface = *fixture.surface;
        quarn::TriangulatedSurfaceModifier< 3 > modifier{ surface,
                                                          *fixture.builder };
        try
        {
            modifier.is_edge_active( 0u );
            ADD_FAILURE() << "edge flags without edges";
        }
        catch ( const quarn::KernovaException& error )
        {
            EXPECT_STREQ(
              error.what(),
              "[TriangulatedSurfaceModifier::is_edge_active] Edges should "
              "be enabled to use edge indexing" );
        }
        // Without edges there is nothing to renumber, so the mapping is empty and no exception is
        // thrown.
        EXPECT_TRUE( modifier.clean_edges().empty() );

        // Edges enabled after an edit: the flags follow the triangles.
        modifier.split_edge( { 0, 0 }, planar< 3 >( 0.5, 0 ) );
        surface.enable_edges();
        // Triangle 0 is inactive but still stored, so edge 0-1 still gets an index when edges are
        // built. No active triangle uses it. Edge 0-3 remains in use by triangle 1.
        EXPECT_FALSE( modifier.is_edge_active(
          surface.edges().edge_from_vertices( { 0, 1 } ).value() ) );
        EXPECT_TRUE( modifier.is_edge_active(
          surface.edges().edge_from_vertices( { 0, 3 } ).value() ) );
        // The five edges of the square plus 0-4, 4-1 and 4-3 from the split make 8 old edges. Edge
        // 0-1 is counted although it is removed.
        EXPECT_EQ( modifier.clean().edges.size(), 8 );
    }

    // The activity flags live in an attribute of the surface, shared by the modifiers on it. It
    // must last as long as one of them and disappear with the last.
    TEST( SurfaceModifierActivity, attribute_lifetime )
    {
        auto fixture = quarn::modifier_testing::make_grid< 2 >( 1, 1 );
        const auto& surface = *fixture.surface;
        auto& manager = surface.polygon_attribute_manager();
        {
            quarn::TriangulatedSurfaceModifier< 2 > first{ surface,
                                                           *fixture.builder };
            EXPECT_TRUE( manager.attribute_exists( "quarn_active" ) );
            quarn::TriangulatedSurfaceModifier< 2 > second{ surface,
                                                            *fixture.builder };
            first.split_triangle( 0, planar< 2 >( 0.7, 0.2 ) );
            // The split went through the first modifier, and the second sees its effect because
            // both read the same attribute.
            EXPECT_FALSE( second.is_triangle_active( 0 ) );
            // The dropped state shares the attribute: it stays.
            first = std::move( second );
            EXPECT_TRUE( manager.attribute_exists( "quarn_active" ) );
            EXPECT_FALSE( first.is_triangle_active( 0 ) );
            // Destroying a moved-from modifier removes nothing.
            std::optional< quarn::TriangulatedSurfaceModifier< 2 > > moved;
            moved.emplace( std::move( first ) );
            quarn::TriangulatedSurfaceModifier< 2 > kept{ std::move( *moved ) };
            // Its state was moved into the last modifier, which still needs the attribute.
            moved.reset();
            EXPECT_TRUE( manager.attribute_exists( "quarn_active" ) );
        }
        // The scope has ended and no modifier is left, so the surface no longer carries the
        // attribute.
        EXPECT_FALSE( manager.attribute_exists( "quarn_active" ) );
    }

    // Checks that the factory builds a modifier from a mesh type key, and that a mismatched mesh
    // or builder is rejected.
    TEST( SurfaceModifierFactory, creates_registered_editors )
    {
        quarn::CommonModifierSurfaceLibrary::initialize();
        {
            // Captures the log while both libraries are initialized again, to show that repeated
            // calls do not register a key twice.
            quarn::detail::LoggerCapture capture;
            quarn::CommonModifierEdgedCurveLibrary::initialize();
            quarn::CommonModifierSurfaceLibrary::initialize();
            quarn::CommonModifierEdgedCurveLibrary::initialize();
            EXPECT_EQ(
              capture.count( "Factory: Trying to register twice the same key" ),
              0 );
        }
        auto fixture = quarn::modifier_testing::make_grid< 3 >( 1, 1 );
        // Held through the base class, because the factory picks the concrete modifier from the
        // key and not from the static type of the mesh.
        const quarn::VertexSet& mesh = *fixture.surface;
        auto modifier = quarn::MeshModifierFactory::create(
          quarn::MeshImpl{ "KernovaTriangulatedSurface3D" },
          mesh,
          *fixture.builder,
          {} );
        auto* surface_modifier =
          dynamic_cast< quarn::TriangulatedSurfaceModifier< 3 >* >(
            modifier.get() );
        ASSERT_NE( surface_modifier, nullptr );
        // Compares addresses: the modifier must work on the given surface itself and not on a
        // copy.
        EXPECT_EQ( &surface_modifier->surface(), fixture.surface.get() );
        for ( const auto* key : { "KernovaEdgedCurve2D",
                                  "KernovaEdgedCurve3D",
                                  "KernovaTriangulatedSurface2D" } )
        {
            EXPECT_TRUE( quarn::MeshModifierFactory::has_creator(
              quarn::MeshImpl{ key } ) );
        }

        auto curve = quarn::EdgedCurve< 3 >::create();
        auto curve_builder = quarn::EdgedCurveBuilder< 3 >::create( *curve );
        // The key asks for a surface modifier, so a curve builder fails the cast to the surface
        // builder. The next check does the same with a curve as the mesh.
        EXPECT_THROW( quarn::MeshModifierFactory::create(
                        quarn::MeshImpl{ "KernovaTriangulatedSurface3D" },
                        mesh,
                        *curve_builder,
                        {} ),
                      std::bad_cast );
        EXPECT_THROW( quarn::MeshModifierFactory::create(
                        quarn::MeshImpl{ "KernovaTriangulatedSurface3D" },
                        *curve,
                        *fixture.builder,
                        {} ),
                      std::bad_cast );
    }
} // namespace
