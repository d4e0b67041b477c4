/*
 * Builds small groups of crossing triangles by hand, runs `check_local_result` on them and
 * compares the refusal with the expected one, then does the same around
 * `snap_vertices_into_triangles`. A scene holds the modeller with its stored meshes, a table of
 * background vertex places and the result under test. A test changes places or stored meshes, adds
 * pieces, and asks `failure()`, which makes the element map and runs the check. Order matters:
 * pieces copy their coordinates from the table when added, so places are changed first, and a
 * stored mesh must be in the modeller before the map can list it.
 */
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/local_result_check.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/mesh_elements_map.h>
#include <explicit/testing/explicit_meshes.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <string>

namespace
{
    using quarn::index_t;
    namespace qet = quarn::explicit_testing;

    // Names one element of a stored mesh for the map. The type string decides what the index
    // counts: a polygon for "Surface", an edge for "Line", a point for "Corner".
    quarn::ComponentMeshElement local_check_element( const char* type,
                                                     const quarn::uuid& id,
                                                     index_t element )
    {
        return { quarn::ComponentID{ quarn::ComponentType{ std::string{ type } },
                                     id },
                 element };
    }

    /// S1 = (0,0,0), (2,0,0), (0,2,0) crossed by S2 = (0.5,-0.5,-1),
    /// (0.5,-0.5,1), (0.5,1.5,0) along (0.5,0,0)-(0.5,1.5,0), the second end
    /// lying on S1's border; background vertices numbered as below. S1's
    /// second polygon, beside the first, is in no group; the meshes added
    /// with `add_stored` are in none either unless listed in the map.
    struct LocalCheckTestScene
    {
        LocalCheckTestScene()
        {
            quarn::ExplicitBRepLibrary::initialize();
            // S1 takes index 0 and S2 index 1 in the modeller's surfaces, which `surface()`,
            // `add_pieces` and `make_map` rely on; a sheet added by a test comes after them, from
            // index 2.
            modeler.add_triangulated_surface(
              *qet::make_surface( { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 }, { -1, 1, 0 } },
                                  { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            modeler.add_triangulated_surface( *qet::make_surface(
              { { 0.5, -0.5, -1 }, { 0.5, -0.5, 1 }, { 0.5, 1.5, 0 } },
              { { 0, 1, 2 } } ) );
        }

        /// The map of this iteration: S1's and S2's first polygons paired,
        /// and the first element of each listed stored mesh in a group of
        /// its own.
        quarn::MeshElementsMap make_map( const std::vector< std::string >& listed ) const
        {
            // The map is made from the meshes the modeller holds at this moment, so it is built
            // anew for each check instead of being kept in the scene.
            quarn::MeshElementsMap map{ modeler.impl().meshes() };
            // The pair makes these two polygons one group. Polygon 1 of S1 is left out on purpose:
            // it is a stored element that stays as it is beside the remodelled one.
            map.add_pair( local_check_element( "Surface", surface( 0 ), 0 ),
                          local_check_element( "Surface", surface( 1 ), 0 ) );
            const auto& impl = modeler.impl();
            for ( const auto& kind : listed )
            {
                // `back()` takes the last mesh added of that kind, so the mesh to list must be
                // added before this call. Without one, "surface" would name S2 again, and the
                // other two kinds would read the end of an empty list. A word other than "surface"
                // and "curve" is taken as a point set.
                if ( kind == "surface" )
                {
                    map.add_isolated_graph_node(
                      local_check_element( "Surface", impl.surfaces.back()->id(), 0 ) );
                }
                else if ( kind == "curve" )
                {
                    map.add_isolated_graph_node(
                      local_check_element( "Line", impl.curves.back()->id(), 0 ) );
                }
                else
                {
                    map.add_isolated_graph_node(
                      local_check_element( "Corner", impl.point_sets.back()->id(), 0 ) );
                }
            }
            return map;
        }

        const quarn::uuid& surface( index_t s ) const
        {
            return modeler.impl().surfaces[s]->id();
        }

        /// A piece of polygon 0 of surface s, with the background vertices
        /// `origins` of the listed points.
        void add_piece( index_t s,
                        const std::vector< index_t >& origins,
                        const std::vector< std::array< index_t, 3 > >& triangles )
        {
            // Key 0 is the polygon the piece comes from. `try_emplace` gives back an existing
            // piece, so a second call for the same surface would add to it while `triangles` still
            // counted from its first point; the tests call this once per surface.
            auto& piece =
              result.surfaces[surface( s )].try_emplace( 0, 0 ).first->second;
            for ( const auto origin : origins )
            {
                const auto vertex =
                  piece.builder->create_point( quarn::Point< 3 >{ points[origin] } );
                // The origin is what joins pieces: two vertices of different pieces with the same
                // origin are one vertex to the check. Origins 3 and 4, given to both S1 and S2,
                // make the crossing a shared edge.
                piece.vertex_origin->set_value( vertex, origin );
            }
            for ( const auto& triangle : triangles )
            {
                // Triangles use the piece's own numbering, the position in `origins`, not the
                // background number. For S2's origins 5, 6, 4, 3, the triangle 0, 1, 3 joins
                // background vertices 5, 6 and 3.
                piece.builder->create_triangle( triangle );
            }
        }

        /// S1 cut along the crossing; S2 cut there too, or left whole.
        void add_pieces( bool cut_second )
        {
            // The cut runs along the edge 3-4. Point 3 splits S1's side 0-1 and point 4 its side
            // 1-2, which gives three triangles, two of them on the cut.
            add_piece( 0, { 0, 1, 2, 3, 4 }, { { 0, 3, 4 }, { 0, 4, 2 }, { 3, 1, 4 } } );
            if ( cut_second )
            {
                // Point 3 lies inside S2 and point 4 is its third corner, so S2 is cut as a fan of
                // three triangles around point 3. The edge 4-3 of the fan is the one S1's pieces
                // share.
                add_piece( 1, { 5, 6, 4, 3 }, { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } } );
            }
            else
            {
                add_piece( 1, { 5, 6, 4 }, { { 0, 1, 2 } } );
            }
        }

        // Runs the check on the current result and gives the refusal's message, or an empty string
        // when it passes. The group exceptions and the stored collision derive from
        // KernovaException, so they are reported here too; an exception of another kind goes
        // through and fails the test.
        std::string failure( const std::vector< std::string >& listed = {} ) const
        {
            try
            {
                quarn::detail::check_local_result( modeler.impl(), make_map( listed ),
                                                   result );
            }
            catch ( const quarn::KernovaException& error )
            {
                return error.what();
            }
            return {};
        }

        // The index is the background vertex number: 0 to 2 are S1's corners, 3 and 4 the ends of
        // the crossing, 5 and 6 S2's remaining corners. Tests append the corners of further sheets
        // from 7 on.
        std::vector< std::array< double, 3 > > points{
            { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 }, { 0.5, 0, 0 },
            { 0.5, 1.5, 0 }, { 0.5, -0.5, -1 }, { 0.5, -0.5, 1 }
        };
        quarn::BRepExplicitModeler modeler{ quarn::BoundingBox< 3 >{} };
        quarn::LocalStrategyResult result;
    };
} // namespace

TEST( LocalResultCheck, RefusesMeshesThatWouldNotBeConformal )
{
    struct Case
    {
        const char* name;
        /// Part of the message, or empty when the meshes pass.
        const char* failure;
    };
    // The first two lifts stand on either side of the 2e-6 limit: 1e-5 is refused and 1.5e-6
    // passes. In the third, the piece is 1.5e-6 from the moved stored corner but 3e-6 from where
    // the caller put it, and the refusal shows that the caller's polygon is what counts.
    const std::vector< Case > cases{
        { "conformal pieces", "" },
        { "vertex lifted off its polygon", "lies 1e-05 away from it" },
        // Vertices merged within 1e-6 in turn.
        { "vertex 1.5e-6 off its polygon", "" },
        // The stored corner snapped 1.5e-6 up, as onto a near-parallel sheet.
        { "vertex 1.5e-6 off its snapped polygon, 3e-6 off the caller's",
          "lies 3e-06 away from the caller's polygon it stands for" },
        { "crossing not cut into the second piece", "surfaces of the group cross" },
        { "curve piercing a piece", "curve of the group crosses a surface" },
        { "point 5e-7 above a piece", "point of the remodelled meshes lies within 1e-6" },
        { "curve along the crossing", "" },
    };
    for ( const auto& test : cases )
    {
        // The name chooses the set-up in the branches below, so a case renamed in the table alone
        // would run on the plain scene.
        const std::string name{ test.name };
        SCOPED_TRACE( name );
        LocalCheckTestScene scene;
        if ( name == "vertex lifted off its polygon" )
        {
            scene.points[2] = { 0, 2, 1e-5 };
        }
        if ( name == "vertex 1.5e-6 off its polygon" )
        {
            scene.points[2] = { 0, 2, 1.5e-6 };
        }
        if ( name == "vertex 1.5e-6 off its snapped polygon, 3e-6 off the caller's" )
        {
            // Moves the corner of the stored surface itself after it was added, while the piece's
            // corner gets its own place from the table.
            quarn::TriangulatedSurfaceBuilder< 3 >::create( *scene.modeler.impl().surfaces[0] )
              ->set_point( 2, quarn::Point< 3 >{ { 0, 2, 1.5e-6 } } );
            scene.points[2] = { 0, 2, 3e-6 };
        }
        scene.add_pieces( name != "crossing not cut into the second piece" );
        if ( name == "curve piercing a piece" || name == "curve along the crossing" )
        {
            // The piercing edge passes through (1, 0.2, 0), inside the triangle 3-1-4, since 0.5
            // <= 1 and 1 + 0.2 < 2. The other curve runs from point 3 to point 4, along an edge of
            // the pieces, with its ends on their vertices, so it crosses nothing.
            const auto piercing = name == "curve piercing a piece";
            // A stored curve far away: the group's curve is joined as one
            // of the modeller's.
            const auto stored = qet::make_curve( { { 50, 50, 50 }, { 51, 50, 50 } }, { { 0, 1 } } );
            scene.modeler.add_curve( *stored );
            auto& curve = scene.result.curves[stored->id()];
            curve.builder->create_point( quarn::Point< 3 >{
              piercing ? std::array< double, 3 >{ 1, 0.2, -1 } : scene.points[3] } );
            curve.builder->create_point( quarn::Point< 3 >{
              piercing ? std::array< double, 3 >{ 1, 0.2, 1 } : scene.points[4] } );
            curve.builder->create_edge( 0, 1 );
        }
        if ( name == "point 5e-7 above a piece" )
        {
            const auto stored = qet::make_point_set( { { 50, 50, 50 } } );
            scene.modeler.add_point_set( *stored );
            auto& points = scene.result.point_sets[stored->id()];
            // The point stands over the inside of a triangle, at least 0.2 from its sides, so it
            // is near the triangle without being near one of its vertices.
            points.builder->create_point( quarn::Point< 3 >{ { 1, 0.2, 5e-7 } } );
        }
        const auto failure = scene.failure();
        if ( std::string{ test.failure }.empty() )
        {
            EXPECT_EQ( failure, "" );
        }
        else
        {
            EXPECT_NE( failure.find( test.failure ), std::string::npos ) << failure;
        }
        if ( name == "crossing not cut into the second piece" )
        {
            // Both surfaces named, with the polygons of the crossing pieces.
            for ( const auto& stored : scene.modeler.impl().surfaces )
            {
                EXPECT_NE( failure.find( "of polygon 0 of surface " + stored->id().string() ),
                           std::string::npos )
                  << failure;
            }
        }
    }
}

TEST( LocalResultCheck, RefusesMeshesNotConformalWithStoredElementsOutsideTheGroups )
{
    struct Case
    {
        const char* name;
        /// Kinds of the stored mesh added ("surface", "curve" or "points").
        const char* stored;
        qet::Coordinates points;
        /// Whether the stored mesh's first element is in another group.
        bool in_a_group;
        /// Part of the message, or empty when the meshes pass.
        const char* failure;
    };
    // The pairs with "in another group" use the same coordinates as a refused case, so the group
    // alone makes the difference. For the sheet under a corner, (2, 0) falls inside its outline
    // while its own corners fall outside the piece, so the fault can be found from the piece's
    // vertex only. `std::nextafter( 2., 0. )` is about 2.2e-16 below 2, far within the 1e-6 that
    // counts as the same vertex.
    const std::vector< Case > cases{
        { "sheet pierced by the remodelled piece",
          "surface",
          { { 1, 0.2, -1 }, { 1, 0.2, 1 }, { 1, 0.8, 0 } },
          false,
          "cross a stored surface outside it" },
        { "the same sheet in another group", "surface",
          { { 1, 0.2, -1 }, { 1, 0.2, 1 }, { 1, 0.8, 0 } }, true, "" },
        { "sheet above the piece, its corner 5e-7 over it",
          "surface",
          { { 1, 0.2, 5e-7 }, { 1, 0.2, 1 }, { 1, 0.8, 1 } },
          false,
          "surface vertex of the stored meshes outside the group lies within "
          "1e-6 of a remodelled triangle" },
        { "sheet 5e-7 under a corner of the piece",
          "surface",
          { { 1.9, -0.1, -5e-7 }, { 2.1, -0.1, -5e-7 }, { 2, 0.1, -5e-7 } },
          false,
          "surface vertex of the remodelled meshes lies within 1e-6 of a stored "
          "triangle outside the group" },
        { "sheet touching the piece at its corner", "surface",
          { { 2, 0, 0 }, { 3, 0, 1 }, { 3, 1, 1 } }, false, "" },
        // The corner a rounding inside the piece's border: merged with it.
        { "sheet touching the piece at its corner to a rounding", "surface",
          { { std::nextafter( 2., 0. ), 0, 0 }, { 3, 0, 1 }, { 3, 1, 1 } }, false, "" },
        { "curve piercing the piece",
          "curve",
          { { 1, 0.2, -1 }, { 1, 0.2, 1 } },
          false,
          "curve crosses a surface between the remodelled meshes of the group and "
          "the stored ones" },
        { "the same curve in another group", "curve",
          { { 1, 0.2, -1 }, { 1, 0.2, 1 } }, true, "" },
        { "curve ending at a corner of the piece to a rounding", "curve",
          { { std::nextafter( 2., 0. ), 0, 0 }, { 3, 0, 1 } }, false, "" },
        { "point 5e-7 above the piece",
          "points",
          { { 1, 0.2, 5e-7 } },
          false,
          "point of the stored meshes outside the group lies within 1e-6" },
        { "point on a corner of the piece", "points", { { 2, 0, 0 } }, false, "" },
    };
    for ( const auto& test : cases )
    {
        const std::string name{ test.name };
        const std::string stored{ test.stored };
        SCOPED_TRACE( name );
        LocalCheckTestScene scene;
        // The pieces are the conformal ones, so a refusal below comes from the stored mesh added
        // next.
        scene.add_pieces( true );
        if ( stored == "surface" )
        {
            scene.modeler.add_triangulated_surface(
              *qet::make_surface( test.points, { { 0, 1, 2 } } ) );
        }
        else if ( stored == "curve" )
        {
            scene.modeler.add_curve( *qet::make_curve( test.points, { { 0, 1 } } ) );
        }
        else
        {
            scene.modeler.add_point_set( *qet::make_point_set( test.points ) );
        }
        // The kind of the mesh is also the word `make_map` expects, and the mesh just added is the
        // last of its kind.
        const auto failure = scene.failure(
          test.in_a_group ? std::vector< std::string >{ stored }
                          : std::vector< std::string >{} );
        if ( std::string{ test.failure }.empty() )
        {
            EXPECT_EQ( failure, "" );
        }
        else
        {
            EXPECT_NE( failure.find( test.failure ), std::string::npos ) << failure;
        }
    }
}

// Covers a fault between two stored elements, neither of them in the group, that appears because
// the group moves a vertex they depend on.
TEST( LocalResultCheck, RefusesAStoredTriangleMovedNearAStoredCurveEnd )
{
    // S1's corner (0,2,0) is lifted in the group's piece; the rebuild moves
    // it there, tilting S1's second polygon, in no group, to within 1e-6 of
    // the end of a stored curve in no group, 1.3e-6 above it before.
    for ( const double lift : { 0., 1.9e-6 } )
    {
        SCOPED_TRACE( lift );
        LocalCheckTestScene scene;
        scene.add_pieces( true );
        auto& piece = scene.result.surfaces[scene.surface( 0 )].at( 0 );
        piece.builder->set_point( 2, quarn::Point< 3 >{ { 0, 2, lift } } );
        // Says that the piece's vertex 2 stands for stored vertex 2 of S1. This link carries the
        // lift over to the stored surface, and so to its second polygon.
        piece.component_vertices->set_value( 2, { { scene.surface( 0 ), 2 } } );
        scene.modeler.add_curve(
          *qet::make_curve( { { -0.2, 1.5, 1.3e-6 }, { 0.3, 1.5, 1 } }, { { 0, 1 } } ) );
        const auto& curve = scene.modeler.impl().curves.back()->id();
        std::optional< quarn::MeshElementLists > listed;
        // Calls the check directly because `failure()` keeps the message alone, and the listed
        // elements are needed here. A refusal of another type is not caught and fails the test.
        try
        {
            quarn::detail::check_local_result( scene.modeler.impl(), scene.make_map( {} ),
                                               scene.result );
        }
        catch ( const quarn::detail::LocalStoredCollision& collision )
        {
            listed = collision.elements;
        }
        if ( lift == 0 )
        {
            EXPECT_FALSE( listed );
            continue;
        }
        ASSERT_TRUE( listed );
        // Both sides of the fault are listed, the tilted polygon and the curve's edge, so that a
        // group grown by this list takes in the two of them.
        EXPECT_EQ( listed->polygons.at( scene.surface( 0 ) ), std::vector< index_t >{ 1 } );
        EXPECT_EQ( listed->edges.at( curve ), std::vector< index_t >{ 0 } );
    }
}

TEST( LocalResultCheck, SnapsAVertexLyingNearATriangleIntoIt )
{
    struct Case
    {
        const char* name;
        /// A third sheet, in the group, whose first corner lies near the
        /// first piece; none when empty.
        qet::Coordinates third;
    };
    // The last corner is about 1.58e-6 from (2,0,0), too far to count as that vertex, yet inside
    // the piece: its x + y is 2 - 1e-6. Merging moves each of the two by about 0.8e-6, so the
    // result still passes the 2e-6 limit on the distance to the input polygons.
    const std::vector< Case > cases{
        // The crossing's ends on its border edges: split there in turn.
        { "first piece left whole at the crossing", {} },
        { "corner 5e-7 above the first piece", { { 1, 0.2, 5e-7 }, { 1, 0.2, 1 }, { 1, 0.8, 1 } } },
        { "corner 5e-7 beside a border edge of the first piece",
          { { 1, -5e-7, 0 }, { 1, -0.5, 1 }, { 1.2, -0.5, 1 } } },
        // Split there, the piece would keep a sliver: both meet half way.
        { "corner 1.5e-6 from a corner of the first piece",
          { { 2 - 1.5e-6, 5e-7, 0 }, { 2.5, 0, 1 }, { 2.5, 0.5, 1 } } },
    };
    for ( const auto& test : cases )
    {
        const std::string name{ test.name };
        SCOPED_TRACE( name );
        LocalCheckTestScene scene;
        std::vector< std::string > listed;
        if ( test.third.empty() )
        {
            // S2 keeps its cut while S1 stays whole, so points 3 and 4 are S2 vertices lying on
            // S1's sides 0-1 and 1-2 without being vertices of S1's piece.
            scene.add_piece( 0, { 0, 1, 2 }, { { 0, 1, 2 } } );
            scene.add_piece( 1, { 5, 6, 4, 3 }, { { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } } );
        }
        else
        {
            scene.add_pieces( true );
            scene.modeler.add_triangulated_surface(
              *qet::make_surface( test.third, { { 0, 1, 2 } } ) );
            const auto first = static_cast< index_t >( scene.points.size() );
            scene.points.insert( scene.points.end(), test.third.begin(), test.third.end() );
            scene.add_piece( 2, { first, first + 1, first + 2 }, { { 0, 1, 2 } } );
            // Puts the stored third sheet in a group; otherwise the check would also hold its
            // stored triangle against the pieces as an element outside.
            listed.emplace_back( "surface" );
        }
        // The refusal beforehand proves that the case needs the snap, which then changes
        // `scene.result` in place.
        EXPECT_NE( scene.failure( listed ), "" );
        quarn::detail::snap_vertices_into_triangles( scene.modeler.impl(), scene.result );
        EXPECT_EQ( scene.failure( listed ), "" );
    }
}

TEST( LocalResultCheck, MergesAVertexNearACornerIntoItInEveryMesh )
{
    // A third sheet, standing on the first piece's corner (2,0,0), has its
    // corner P 1.6e-6 from it, over the first piece: P and the corner meet
    // half way in the third piece, in a curve along the sheet's border
    // P-(2,0,0)-R and in a point set on both.
    LocalCheckTestScene scene;
    scene.add_pieces( true );
    // P, (2,0,0) and R lie on one line, as the steps (1.5e-6, -5e-7) and (0.9, -0.3) have the same
    // direction. The corner therefore falls on the sheet's lower side, which the piece splits
    // there into a tiny triangle P-(2,0,0)-top and a large one.
    const double px{ 2 - 1.5e-6 };
    const double py{ 5e-7 };
    const qet::Coordinates third{ { px, py, 0 },
                                  { px + 0.9, py - 0.3, 0 },
                                  { px + 0.45, py - 0.15, 1 } };
    scene.modeler.add_triangulated_surface( *qet::make_surface( third, { { 0, 1, 2 } } ) );
    const auto first = static_cast< index_t >( scene.points.size() );
    scene.points.insert( scene.points.end(), third.begin(), third.end() );
    scene.add_piece( 2, { first, 1, first + 1, first + 2 }, { { 0, 1, 3 }, { 1, 2, 3 } } );
    auto& curve = scene.result.curves[quarn::uuid{}];
    auto& points = scene.result.point_sets[quarn::uuid{}];
    // The curve takes the three vertices in order along the side, and the point set the first two,
    // the ones to be merged. The shared origins tie them to the pieces.
    for ( const auto origin : { first, index_t{ 1 }, first + 1 } )
    {
        const quarn::Point< 3 > place{ scene.points[origin] };
        curve.vertex_origin->set_value( curve.builder->create_point( place ), origin );
        if ( origin != first + 1 )
        {
            points.vertex_origin->set_value( points.builder->create_point( place ), origin );
        }
    }
    curve.builder->create_edge( 0, 1 );
    curve.builder->create_edge( 1, 2 );
    const std::vector< std::string > listed{ "surface" };
    EXPECT_NE( scene.failure( listed ), "" );
    quarn::detail::snap_vertices_into_triangles( scene.modeler.impl(), scene.result );
    EXPECT_EQ( scene.failure( listed ), "" );
    for ( const auto& pieces : scene.result.surfaces )
    {
        for ( const auto& [polygon, piece] : pieces.second )
        {
            // The triangle holding both merged vertices vanishes, and a vertex left without a
            // triangle must go with it. Removal can renumber the rest, so the lookup from origin
            // to vertex is compared with the origins stored on the vertices.
            std::vector< bool > used( piece.mesh->nb_vertices(), false );
            for ( index_t t = 0; t < piece.mesh->nb_polygons(); t++ )
            {
                for ( const auto vertex : piece.mesh->polygon_vertices( t ) )
                {
                    used[vertex] = true;
                }
            }
            EXPECT_EQ( std::count( used.begin(), used.end(), false ), 0 );
            for ( const auto& [origin, vertex] : piece.vertices )
            {
                EXPECT_EQ( piece.vertex_origin->value( vertex ), origin );
            }
        }
    }
    // The edge between the merged vertices, 1.58e-6 long, is gone, and the one left is the long
    // edge to R, about 0.95. The merged vertex keeps origin 1, that of the first piece's corner,
    // rather than P's.
    ASSERT_EQ( curve.mesh->nb_vertices(), 2 );
    ASSERT_EQ( curve.mesh->nb_edges(), 1 );
    EXPECT_GT( curve.mesh->edge_length( 0 ), 0.3 );
    EXPECT_EQ( curve.vertex_origin->value( 0 ), 1 );
    EXPECT_EQ( points.mesh->nb_vertices(), 1 );
    EXPECT_EQ( points.mesh->point( 0 ), curve.mesh->point( 0 ) );
}

TEST( LocalResultCheck, RefusesOnRequestAMergeFarFromTheNearestCorner )
{
    // A thin triangle (10,0,0) (14,0,0) (11,1.4e-5,0) and an upright sheet
    // whose corner P lies 1e-7 from its long edge, 0.011 from its corner
    // (10,0,0): a split at P would leave a sliver, and merging P with that
    // corner moves both 5.5e-3. Asked to, the snap refuses the merge;
    // otherwise it makes it.
    for ( const bool refuse : { true, false } )
    {
        LocalCheckTestScene scene;
        const auto first = static_cast< index_t >( scene.points.size() );
        // At x = 10.011 the thin triangle is about 1.5e-7 wide, so P at y = 1e-7 is inside it and
        // within 1e-6 of both long sides. Its height of 1.4e-5 is above the 1e-6 under which
        // triangles are left out.
        const qet::Coordinates thin{ { 10, 0, 0 }, { 14, 0, 0 }, { 11, 1.4e-5, 0 } };
        const qet::Coordinates upright{ { 10.011, 1e-7, 0 },
                                        { 10.011, -1, 1 },
                                        { 10.011, -1, -1 } };
        for ( const auto* sheet : { &thin, &upright } )
        {
            scene.modeler.add_triangulated_surface( *qet::make_surface( *sheet, { { 0, 1, 2 } } ) );
            scene.points.insert( scene.points.end(), sheet->begin(), sheet->end() );
        }
        // S1 and S2 get no pieces here, so the merge can concern these two sheets only. They are
        // surfaces 2 and 3, in the order of the loop above.
        scene.add_piece( 2, { first, first + 1, first + 2 }, { { 0, 1, 2 } } );
        scene.add_piece( 3, { first + 3, first + 4, first + 5 }, { { 0, 1, 2 } } );
        if ( refuse )
        {
            EXPECT_THROW( quarn::detail::snap_vertices_into_triangles( scene.modeler.impl(),
                                                                       scene.result, true ),
                          quarn::detail::GroupFarMergeException );
            // After the exception the pieces may be partly snapped and are meant for dropping, so
            // nothing more is read from them.
            continue;
        }
        quarn::detail::snap_vertices_into_triangles( scene.modeler.impl(), scene.result );
        const auto& upright_piece = scene.result.surfaces.at( scene.surface( 3 ) ).at( 0 );
        // P and the corner meet at the middle of 10.011 and 10, that is 10.0055. P is vertex 0 of
        // the upright piece.
        EXPECT_NEAR( upright_piece.mesh->point( 0 ).value( 0 ), 10.0055, 1e-6 );
    }
}
