/*
 * Builds small scenes of surfaces, curves and point sets and checks which stored elements
 * search_crossing_elements reports as touching. A scene names its expected contacts by mesh
 * position; once the meshes exist, these names become keys of component type, mesh id and element
 * index, the same keys that are read from the resulting map, so both sides compare as sets. The
 * first test runs every scene and also checks the losses of the merge. The second searches one
 * random input twice, with the default parallelism and then on a single thread, and there the
 * order of the pairs must match too.
 */
#include <explicit/explicit_brep_library.h>
#include <explicit/intersection_search.h>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/scratch_directory.h>
#include <gtest/gtest.h>
#include <kernova/mesh/core/graph.h>
#include <oneapi/tbb/global_control.h>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    using SearchTestElement = std::tuple< std::string, std::string, quarn::index_t >;
    using SearchTestPair = std::set< SearchTestElement >;

    /// The meshes of one scene; elements are named by kind and position:
    /// ("S", 1, 0) is polygon 0 of the second surface.
    struct SearchTestScene
    {
        std::string name;
        std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >
          surfaces;
        std::vector< std::unique_ptr< quarn::EdgedCurve< 3 > > > curves;
        std::vector< std::unique_ptr< quarn::PointSet< 3 > > > point_sets;
        /// Expected pairs, as elements ("S"/"L"/"P", mesh position, index).
        std::vector< std::array< std::tuple< char, quarn::index_t, quarn::index_t >, 2 > >
          pairs;
        // Becomes true for any scene with expected pairs at the end of search_test_scenes. A scene
        // sets it by hand when a merge loss alone must make the search report something.
        bool found{ false };
        /// Polygons the merge drops, as (surface position, polygon).
        std::vector< std::pair< quarn::index_t, quarn::index_t > > lost;

        quarn::Meshes meshes() const
        {
            return quarn::explicit_testing::meshes_of( surfaces, curves, point_sets );
        }

        // Goes from a position in the scene to the id of the mesh stored there, so the meshes must
        // already be in their vectors. The type names must be spelled as the component types of
        // the map's elements, or no key would match.
        SearchTestElement element(
          const std::tuple< char, quarn::index_t, quarn::index_t >& named ) const
        {
            const auto [kind, mesh, index] = named;
            if ( kind == 'S' )
            {
                return { "Surface", surfaces[mesh]->id().string(), index };
            }
            if ( kind == 'L' )
            {
                return { "Line", curves[mesh]->id().string(), index };
            }
            // Any kind other than 'S' and 'L' ends here and is looked up among the point sets.
            return { "Corner", point_sets[mesh]->id().string(), index };
        }
    };

    SearchTestElement search_test_element( const quarn::ComponentMeshElement& element )
    {
        return { element.component_id.type().get(),
                 element.component_id.id().string(), element.element_id };
    }

    // Each pair is itself a set, so (a, b) and (b, a) are equal and the order in which the search
    // stores them does not matter. A pair stored twice would collapse into one here, which is why
    // the test also compares nb_pairs.
    std::set< SearchTestPair > search_test_pairs( const quarn::MeshElementsMap& map )
    {
        std::set< SearchTestPair > pairs;
        for ( quarn::index_t p = 0; p < map.nb_pairs(); p++ )
        {
            const auto [element0, element1] = map.pair( p );
            pairs.insert( { search_test_element( element0 ),
                            search_test_element( element1 ) } );
        }
        return pairs;
    }

    std::vector< SearchTestScene > search_test_scenes()
    {
        using quarn::explicit_testing::make_curve;
        using quarn::explicit_testing::make_point_set;
        using quarn::explicit_testing::make_surface;
        std::vector< SearchTestScene > scenes;
        // The returned reference points into the vector and may dangle after the next add, since
        // emplace_back can reallocate. Each scene is therefore filled in its own block before
        // another is added.
        auto add = [&scenes]( std::string name ) -> SearchTestScene& {
            scenes.emplace_back();
            scenes.back().name = std::move( name );
            return scenes.back();
        };
        {
            auto& scene = add( "two crossing triangles" );
            scene.surfaces.push_back( quarn::explicit_testing::crossing_surface_s1() );
            scene.surfaces.push_back( quarn::explicit_testing::crossing_surface_s2() );
            // The braces open, from outside in, the vector, one std::array, its inner array and
            // the first named element. This reads as polygon 0 of surface 0 against polygon 0 of
            // surface 1.
            scene.pairs = { { { { 'S', 0, 0 }, { 'S', 1, 0 } } } };
        }
        {
            auto& scene = add( "neighbours at 90 degrees" );
            // The triangles share edge 0-1 and lie in the planes z = 0 and y = 0. They meet
            // nowhere else, and contact along a shared edge is not a pair.
            scene.surfaces.push_back( make_surface(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } },
              { { 0, 1, 2 }, { 1, 0, 3 } } ) );
        }
        {
            auto& scene = add( "coplanar neighbours" );
            // Both triangles lie in z = 0, on opposite sides of their shared edge 1-2, so being
            // coplanar must not be enough to pair them.
            scene.surfaces.push_back( make_surface(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } },
              { { 0, 1, 2 }, { 1, 3, 2 } } ) );
        }
        {
            auto& scene = add( "folded neighbours" );
            // Vertex 3 hangs 5e-7 above the inside of the first triangle, so the second is folded
            // almost flat onto it. Sharing edge 0-1 does not excuse this overlap.
            scene.surfaces.push_back( make_surface(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0.2, 0.2, 5e-7 } },
              { { 0, 1, 2 }, { 1, 0, 3 } } ) );
            scene.pairs = { { { { 'S', 0, 0 }, { 'S', 0, 1 } } } };
        }
        // Triangles sharing a vertex: the other's far edge passes 9e-7 or
        // 1.1e-6 beside an edge in their plane, or above the triangle.
        for ( const auto& [gap, distance] :
              { std::pair{ 9e-7, "9e-7" }, std::pair{ 1.1e-6, "1.1e-6" } } )
        {
            // The second point lies at distance gap from the edge y = 0 of the first triangle, on
            // its outer side, and is the closest the far edge comes to it.
            const quarn::explicit_testing::Coordinates beside{
                { 0.3, -0.3, 0 }, { 0.6, -gap, 0 }
            };
            // Both points project inside the first triangle, at height gap, so the whole far edge
            // runs above it at that height.
            const quarn::explicit_testing::Coordinates above{
                { 0.5, 0.1, gap }, { 0.1, 0.5, gap }
            };
            for ( const auto& [where, far] :
                  { std::pair{ " beside an edge", beside },
                    std::pair{ " above", above } } )
            {
                // The gap is a number for the coordinates and distance its text for the name,
                // giving for instance "far edge 9e-7 above". The two loops make four scenes.
                auto& scene =
                  add( std::string{ "far edge " } + distance + where );
                scene.surfaces.push_back( make_surface(
                  { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, far[0], far[1] },
                  { { 0, 1, 2 }, { 0, 3, 4 } } ) );
                // The contact tolerance is 1e-6: 9e-7 is within it and gives a pair, 1.1e-6 is
                // past it and leaves the scene without one, although both are near contacts.
                if ( gap < 1e-6 )
                {
                    scene.pairs = { { { { 'S', 0, 0 }, { 'S', 0, 1 } } } };
                }
            }
        }
        {
            auto& scene = add( "coplanar triangle inside another at a vertex" );
            // The triangles share vertex 0 only, but the second covers part of the first in the
            // same plane, which is more than contact at the shared vertex.
            scene.surfaces.push_back( make_surface(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0.5, 0.1, 0 },
                { 0.1, 0.5, 0 } },
              { { 0, 1, 2 }, { 0, 3, 4 } } ) );
            scene.pairs = { { { { 'S', 0, 0 }, { 'S', 0, 1 } } } };
        }
        {
            auto& scene = add( "parallel triangles 5e-7 apart" );
            scene.surfaces.push_back( quarn::explicit_testing::crossing_surface_s1() );
            scene.surfaces.push_back( make_surface(
              { { 0.2, 0.2, 5e-7 }, { 1, 0.2, 5e-7 }, { 0.2, 1, 5e-7 } },
              { { 0, 1, 2 } } ) );
            scene.pairs = { { { { 'S', 0, 0 }, { 'S', 1, 0 } } } };
        }
        {
            auto& scene = add( "point inside a triangle" );
            scene.surfaces.push_back( quarn::explicit_testing::crossing_surface_s1() );
            scene.point_sets.push_back( make_point_set( { { 0.25, 0.25, 0 } } ) );
            scene.pairs = { { { { 'S', 0, 0 }, { 'P', 0, 0 } } } };
        }
        {
            // No pair is set: a point that coincides with a vertex of the triangle is not a
            // contact to report.
            auto& scene = add( "point on a triangle vertex" );
            scene.surfaces.push_back( quarn::explicit_testing::crossing_surface_s1() );
            scene.point_sets.push_back( make_point_set( { { 0, 0, 0 } } ) );
        }
        {
            auto& scene = add( "point on a shared edge" );
            // The point (1, 1, 0) is the middle of the shared edge from (2, 0, 0) to (0, 2, 0). It
            // is inside neither triangle, yet it must be paired with both.
            scene.surfaces.push_back( make_surface(
              { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 }, { 2, 2, 0 } },
              { { 0, 1, 2 }, { 1, 3, 2 } } ) );
            scene.point_sets.push_back( make_point_set( { { 1, 1, 0 } } ) );
            scene.pairs = { { { { 'S', 0, 0 }, { 'P', 0, 0 } } },
                            { { { 'S', 0, 1 }, { 'P', 0, 0 } } } };
        }
        {
            auto& scene = add( "point on a curve edge" );
            scene.curves.push_back(
              make_curve( { { 0, 0, 0 }, { 1, 0, 0 } }, { { 0, 1 } } ) );
            // Point 0 is inside the edge and is paired; point 1 sits on the end vertex of the edge
            // and must not be.
            scene.point_sets.push_back(
              make_point_set( { { 0.5, 0, 0 }, { 1, 0, 0 } } ) );
            scene.pairs = { { { { 'L', 0, 0 }, { 'P', 0, 0 } } } };
        }
        {
            auto& scene = add( "crossing curves" );
            scene.curves.push_back(
              make_curve( { { 0, 0, 0 }, { 1, 0, 0 } }, { { 0, 1 } } ) );
            scene.curves.push_back( make_curve(
              { { 0.5, -0.5, 0 }, { 0.5, 0.5, 0 } }, { { 0, 1 } } ) );
            scene.pairs = { { { { 'L', 0, 0 }, { 'L', 1, 0 } } } };
        }
        {
            auto& scene = add( "curve folding back" );
            // The edges share vertex 1, but the second runs back over the first from x = 1 to x =
            // 0.5, so they are paired despite being neighbours.
            scene.curves.push_back( make_curve(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 0.5, 0, 0 } }, { { 0, 1 }, { 1, 2 } } ) );
            scene.pairs = { { { { 'L', 0, 0 }, { 'L', 0, 1 } } } };
        }
        {
            auto& scene = add( "curve edge along a shared edge" );
            scene.surfaces.push_back( make_surface(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } },
              { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            // The curve edge lies on the diagonal from (0, 0, 0) to (1, 1, 0), strictly between
            // its ends, so it touches both triangles along its whole length.
            scene.curves.push_back( make_curve(
              { { 0.25, 0.25, 0 }, { 0.75, 0.75, 0 } }, { { 0, 1 } } ) );
            scene.pairs = { { { { 'S', 0, 0 }, { 'L', 0, 0 } } },
                            { { { 'S', 0, 1 }, { 'L', 0, 0 } } } };
        }
        {
            auto& scene = add( "curve crossing a triangle" );
            scene.surfaces.push_back( quarn::explicit_testing::crossing_surface_s1() );
            scene.curves.push_back( make_curve(
              { { 0.5, 0.5, -1 }, { 0.5, 0.5, 1 } }, { { 0, 1 } } ) );
            scene.pairs = { { { { 'S', 0, 0 }, { 'L', 0, 0 } } } };
        }
        {
            auto& scene = add( "a triangle lost in the merge" );
            scene.surfaces.push_back( make_surface(
              { { 0, 0, 5 }, { 1, 0, 5 }, { 0, 1, 5 } }, { { 0, 1, 2 } } ) );
            // Vertex 2 is 5e-7 from vertex 0, so merging them leaves polygon 1 with two distinct
            // corners and it is dropped. Polygon 0 keeps its shape. The other surface, at z = 5,
            // touches nothing and shows that losses are filed under the right surface.
            scene.surfaces.push_back( make_surface(
              { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 5e-7, 0 }, { 0, 1, 0 } },
              { { 0, 1, 3 }, { 0, 1, 2 } } ) );
            // No pair is expected here, so found has to be set by hand: a lost polygon alone
            // counts as something found.
            scene.found = true;
            scene.lost = { { 1, 1 } };
        }
        for ( auto& scene : scenes )
        {
            scene.found = scene.found || !scene.pairs.empty();
        }
        return scenes;
    }
} // namespace

TEST( IntersectionSearch, pairs_the_stored_elements_in_contact )
{
    quarn::ExplicitBRepLibrary::initialize();
    quarn::explicit_testing::ScratchDirectory scratch;
    for ( const auto& scene : search_test_scenes() )
    {
        // Adds the scene's name to any failure message, since all the scenes share the same
        // expectations.
        SCOPED_TRACE( scene.name );
        const auto result = quarn::detail::search_crossing_elements( scene.meshes() );
        EXPECT_EQ( result.found, scene.found );
        std::set< SearchTestPair > expected;
        // Elements taking part in several pairs are counted once. For the point on a shared edge,
        // two pairs give three nodes: two polygons and one point.
        std::set< SearchTestElement > nodes;
        for ( const auto& pair : scene.pairs )
        {
            expected.insert( { scene.element( pair[0] ), scene.element( pair[1] ) } );
            nodes.insert( scene.element( pair[0] ) );
            nodes.insert( scene.element( pair[1] ) );
        }
        EXPECT_EQ( search_test_pairs( result.map ), expected );
        // Catches a pair stored twice, which the comparison of sets above cannot see.
        EXPECT_EQ( result.map.nb_pairs(), expected.size() );
        // The graph must have one vertex per element in contact, and none for the elements that
        // touch nothing.
        EXPECT_EQ( result.map.graph().nb_vertices(), nodes.size() );
        // One list per surface, empty where nothing is lost: the merge scene expects an empty
        // list, then a list holding polygon 1.
        std::vector< std::vector< quarn::index_t > > lost( scene.surfaces.size() );
        for ( const auto& [surface, polygon] : scene.lost )
        {
            lost[surface].push_back( polygon );
        }
        EXPECT_EQ( result.merge_losses, lost );
        EXPECT_EQ( result.nb_merge_losses, scene.lost.size() );
    }
    // Checked after the last scene, so a file left in the scratch directory by any of the searches
    // fails the test.
    EXPECT_TRUE( scratch.is_empty() );
}

TEST( IntersectionSearch, gives_the_same_map_on_one_thread_and_on_all )
{
    quarn::ExplicitBRepLibrary::initialize();
    // The seed is fixed so that a failure can be run again on the same meshes.
    std::mt19937 random{ 31 };
    std::uniform_real_distribution< double > coordinate{ 0, 1 };
    auto random_point = [&] {
        // Values in a braced list are evaluated from left to right, so the three draws go to x, y
        // and z in a fixed order.
        return std::array< double, 3 >{ coordinate( random ), coordinate( random ),
                                        coordinate( random ) };
    };
    std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > > surfaces;
    std::vector< std::unique_ptr< quarn::EdgedCurve< 3 > > > curves;
    quarn::Meshes meshes;
    for ( int s = 0; s < 3; s++ )
    {
        quarn::explicit_testing::Coordinates points;
        std::vector< std::array< quarn::index_t, 3 > > triangles;
        for ( quarn::index_t t = 0; t < 40; t++ )
        {
            for ( int v = 0; v < 3; v++ )
            {
                points.push_back( random_point() );
            }
            // Triangles share no vertices: triangle 2, for instance, uses points 6, 7 and 8. No
            // contact can then be dismissed as one between neighbours.
            triangles.push_back( { 3 * t, 3 * t + 1, 3 * t + 2 } );
        }
        surfaces.push_back( quarn::explicit_testing::make_surface( points, triangles ) );
        meshes.surfaces.emplace_back( *surfaces.back() );
        quarn::explicit_testing::Coordinates curve_points;
        std::vector< std::array< quarn::index_t, 2 > > edges;
        for ( quarn::index_t e = 0; e < 20; e++ )
        {
            curve_points.push_back( random_point() );
            curve_points.push_back( random_point() );
            edges.push_back( { 2 * e, 2 * e + 1 } );
        }
        curves.push_back( quarn::explicit_testing::make_curve( curve_points, edges ) );
        meshes.curves.emplace_back( *curves.back() );
    }
    // Unlike search_test_pairs, this keeps the numbering of the pairs and which element comes
    // first, so a result that depends on thread timing shows up as a difference.
    auto ordered_pairs = []( const quarn::MeshElementsMap& map ) {
        std::vector< std::pair< SearchTestElement, SearchTestElement > > pairs;
        for ( quarn::index_t p = 0; p < map.nb_pairs(); p++ )
        {
            const auto [element0, element1] = map.pair( p );
            pairs.emplace_back(
              search_test_element( element0 ), search_test_element( element1 ) );
        }
        return pairs;
    };
    // Must run before one_thread is created, since that limit holds from its construction to the
    // end of the test.
    const auto all_threads = quarn::detail::search_crossing_elements( meshes );
    // Two empty maps would compare equal, so the input must give enough pairs for the comparison
    // to mean something.
    EXPECT_GT( all_threads.map.nb_pairs(), 20 );
    // The limit lasts as long as this object, so it needs a name: an unnamed temporary would be
    // gone before the second search.
    const tbb::global_control one_thread{
        tbb::global_control::max_allowed_parallelism, 1
    };
    const auto alone = quarn::detail::search_crossing_elements( meshes );
    EXPECT_EQ( ordered_pairs( alone.map ), ordered_pairs( all_threads.map ) );
    // The maps of polygons and edges must agree as well as the pairs. The input has no point sets,
    // so these two kinds are the ones in play.
    EXPECT_EQ( alone.map.element_maps().polygons,
               all_threads.map.element_maps().polygons );
    EXPECT_EQ( alone.map.element_maps().edges, all_threads.map.element_maps().edges );
}
