/*
 * Checks that edits of a background solid keep its blocks, surface, curve and corners attached,
 * that the element search changes only on cleaning, that a collapse which would leave an end in
 * use is refused without a change, and that separate solids can be edited on concurrent tasks. The
 * edit cases share one small cube whose middle layer separates two blocks. Each is checked before
 * cleaning, with the editor telling which elements are inactive, and again after cleaning, on the
 * solid alone.
 */
#include <background/common/detail/record_lists.h>
#include <background/solid/background_solid_modifier.h>
#include <background/solid/testing/background_fixtures.h>
#include <background/solid/testing/macro_info_check.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/distance.h>
#include <string>

namespace
{
    using quarn::index_t;
    using quarn::MeshEdge;
    using quarn::MeshPolygon;
    using quarn::MeshVertex;
    using quarn::Point;
    using quarn::PolyhedronFacet;
    using quarn::uuid;
    using quarn::internal::BackgroundSolid;
    using quarn::internal::BackgroundSolidModifier;
    using quarn::test::cube_vertex;

    /// The cube [0, 2]^3 (centre moved) with block A below the grid layer
    /// z = 1 and block B above, the surface on that layer (one component
    /// facet per background facet), the curve y = z = 1 along two edges and
    /// corners at its ends.
    struct Carrying
    {
        Carrying()
          : background{ quarn::test::make_background(
              quarn::test::make_cube( 2, 0.15 ) ) }
          , modifier{ *background.solid, *background.builder }
        {
            auto& builder = *background.builder;
            const auto& mesh = solid();
            for ( index_t t = 0; t < mesh.nb_polyhedra(); t++ )
            {
                // The barycenter decides the block: a tetrahedron below the middle layer has a
                // mean height under 1 and one above it has more, even next to the moved centre.
                builder.add_block_to_background_tetrahedron(
                  mesh.polyhedron_barycenter( t ).value( 2 ) < 1 ? block_a
                                                                 : block_b,
                  t );
            }
            // Advances only on surface facets, so the component facets are numbered 0, 1, 2 and so
            // on, whatever the indices of the background facets.
            index_t component_facet{ 0 };
            for ( index_t f = 0; f < mesh.facets().nb_facets(); f++ )
            {
                if ( is_on_surface( f ) )
                {
                    builder.add_macro_facet_info(
                      surface, component_facet++, { f } );
                }
            }
            // Component edge x of the curve joins vertex( x ) and vertex( x + 1 );
            // expect_split_curve_edge relies on this numbering to build the record it looks for.
            builder.add_macro_edge_info(
              curve,
              0,
              { quarn::test::edge_index( mesh, vertex( 0 ), vertex( 1 ) ) } );
            builder.add_macro_edge_info(
              curve,
              1,
              { quarn::test::edge_index( mesh, vertex( 1 ), vertex( 2 ) ) } );
            // The middle vertex of the curve gets no corner. Collapsing it onto either end must
            // therefore leave exactly the corner of that end.
            builder.add_macro_vertex_info( corner, 0, vertex( 0 ) );
            builder.add_macro_vertex_info( corner, 1, vertex( 2 ) );
        }

        const BackgroundSolid& solid() const { return *background.solid; }

        /// Vertex x of the curve.
        static index_t vertex( index_t x ) { return cube_vertex( 2, x, 1, 1 ); }

        /// Whether the facet lies on the grid layer z = 1 (the centre of the
        /// grid is moved off it).
        bool is_on_surface( index_t facet ) const
        {
            for ( const auto v : solid().facets().facet_vertices( facet ) )
            {
                // A layer of this grid has 3 x 3 = 9 vertices, so indices 9 to 17 are the middle
                // one. The test works on indices because the moved centre, which belongs to the
                // layer, fails a test on its height. Vertices added by edits start at 27 and are
                // never counted: 27 / 9 is 3.
                if ( v / 9 != 1 )
                {
                    return false;
                }
            }
            return true;
        }

        /// The blocks of the tetrahedra, in order, each once.
        std::vector< uuid > blocks_of(
          const std::vector< index_t >& tetrahedra ) const
        {
            std::vector< uuid > blocks;
            for ( const auto t : tetrahedra )
            {
                for ( const auto& block : solid().component_blocks( t ) )
                {
                    // Skips a block already listed, so the size of the result tells how many
                    // different blocks the tetrahedra touch. The order is that of first
                    // appearance, which matters to the callers comparing whole lists.
                    quarn::internal::detail::add_record( blocks, block );
                }
            }
            return blocks;
        }

        /// A surface facet shared by a tetrahedron of each block.
        PolyhedronFacet surface_facet(
          const std::function< bool( const PolyhedronFacet& ) >& accept ) const
        {
            // Scans by increasing tetrahedron, then by local facet, and stops at the first
            // accepted one, so a case picks the same facet on every run.
            for ( index_t t = 0; t < solid().nb_polyhedra(); t++ )
            {
                for ( const quarn::local_index_t f : { 0, 1, 2, 3 } )
                {
                    const PolyhedronFacet facet{ t, f };
                    // The surface is defined on facet indices while the edits take a tetrahedron
                    // and a local facet; the vertices link the two.
                    const auto index =
                      solid()
                        .facets()
                        .facet_from_vertices(
                          solid().polyhedron_facet_vertices( facet ) )
                        .value();
                    if ( is_on_surface( index ) && accept( facet ) )
                    {
                        return facet;
                    }
                }
            }
            // A default facet means that none was accepted. The swap case tests its tetrahedron
            // against NO_ID before using it.
            return {};
        }

        std::vector< std::string > problems() const
        {
            // Both checks receive the modifier because, before cleaning, the solid still holds the
            // replaced tetrahedra, which overlap their replacements.
            auto problems = quarn::test::solid_problems( modifier );
            for ( auto& problem :
                  quarn::test::macro_info_problems( solid(), &modifier ) )
            {
                problems.push_back( std::move( problem ) );
            }
            return problems;
        }

        // Declared before the modifier, which refers to the solid and the builder: it is built
        // first and destroyed last. The editor's destruction may still write flags on the solid.
        quarn::test::BackgroundFixture background;
        BackgroundSolidModifier modifier;
        uuid block_a;
        uuid block_b;
        uuid surface;
        uuid curve;
        uuid corner;
    };

    template< typename Mappings >
    std::vector< index_t > new_elements( const Mappings& mappings )
    {
        std::vector< index_t > elements;
        for ( const auto& mapping : mappings )
        {
            elements.push_back( mapping.new_element );
        }
        return elements;
    }

    /// The curve edge {x, x + 1} is split in two halves that carry it.
    void expect_split_curve_edge(
      const Carrying& carrying,
      index_t x,
      const quarn::TetrahedralSolidModifier::SolidSplitEdgeInfo& info )
    {
        const auto& solid = carrying.solid();
        const std::vector< MeshEdge > record{ { carrying.curve, x } };
        for ( const auto end :
              { Carrying::vertex( x ), Carrying::vertex( x + 1 ) } )
        {
            // Each half, from an old end to the new vertex, must carry the record of the whole
            // edge.
            EXPECT_EQ( solid.component_edges( quarn::test::edge_index(
                         solid, end, info.new_vertex ) ),
                       record );
        }
        // The two halves meet at the new vertex but share one record, which must be listed once.
        // The curve edge lies inside the surface between two facets; splitting it cuts them into
        // four background facets, which still give only two records.
        EXPECT_EQ( solid.incident_component_edges( info.new_vertex ), record );
        EXPECT_EQ( solid.incident_component_facets( info.new_vertex ).size(),
                   2 );
        for ( const auto& side : { info.start_side, info.end_side } )
        {
            for ( const auto& mapping : side.tetrahedra )
            {
                // The replaced tetrahedra can still be read here, since nothing has been cleaned
                // yet.
                EXPECT_EQ( solid.component_blocks( mapping.new_element ),
                           solid.component_blocks( mapping.old_element ) );
            }
        }
    }

    TEST( BackgroundSolidModifier, EditsCarryTheMacroInformation )
    {
        struct Case
        {
            const char* name;
            std::function< void( Carrying& ) > edit;
        };
        // An edit receives a fresh cube, so a case can rely on the initial vertex numbering and
        // does not depend on the cases before it.
        const std::vector< Case > cases{
            { "split tetrahedron",
              []( Carrying& carrying )
              {
                  const auto facet = carrying.surface_facet(
                    []( const PolyhedronFacet& ) { return true; } );
                  const auto t = facet.polyhedron_id;
                  // Copied before the edit, to compare the new tetrahedra with what their origin
                  // carried at the start.
                  const auto blocks = carrying.solid().component_blocks( t );
                  const auto info = carrying.modifier.split_tetrahedron(
                    t, carrying.solid().polyhedron_barycenter( t ) );
                  // A point inside a tetrahedron makes one new tetrahedron with each of its four
                  // facets.
                  EXPECT_EQ( info.tetrahedra.size(), 4 );
                  for ( const auto created : new_elements( info.tetrahedra ) )
                  {
                      EXPECT_EQ( carrying.solid().component_blocks( created ),
                                 blocks );
                  }
              } },
            { "split facet",
              []( Carrying& carrying )
              {
                  const auto& solid = carrying.solid();
                  const auto facet = carrying.surface_facet(
                    [&solid]( const PolyhedronFacet& f ) {
                        return solid.polyhedron_adjacent_facet( f ).has_value();
                    } );
                  // Vertices and records are read before the split, which replaces the facet. The
                  // three vertices stay in the solid and serve to find its parts afterwards.
                  const auto vertices =
                    solid.polyhedron_facet_vertices( facet );
                  const auto records = solid.component_facets(
                    solid.facets().facet_from_vertices( vertices ).value() );
                  ASSERT_EQ( records.size(), 1 );
                  const auto info = carrying.modifier.split_facet(
                    facet, solid.polyhedron_facet_barycenter( facet ) );
                  // The parts are the new vertex with each side of the old triangle; the modulo
                  // closes the loop, pairing vertex 2 with vertex 0 when i is 2.
                  for ( const auto i : { 0, 1, 2 } )
                  {
                      EXPECT_EQ(
                        solid.component_facets(
                          quarn::test::facet_index( solid,
                                                    vertices[i],
                                                    vertices[( i + 1 ) % 3],
                                                    info.new_vertex ) ),
                        records );
                  }
                  // The new vertex lies inside a single surface facet, so that facet's record is
                  // the only one around it.
                  EXPECT_EQ( solid.incident_component_facets( info.new_vertex ),
                             records );
                  // The split facet separates the blocks, so the tetrahedra made on its two sides
                  // must show both, block A being met first.
                  EXPECT_EQ(
                    carrying.blocks_of( new_elements( info.tetrahedra ) ),
                    ( std::vector< uuid >{ carrying.block_a,
                                           carrying.block_b } ) );
              } },
            { "split edge by index",
              []( Carrying& carrying )
              {
                  const auto& solid = carrying.solid();
                  // The end vertex( 1 ) is the moved centre, so this point is near the edge rather
                  // than on it. The checks that follow bear on records and on the validity of the
                  // solid.
                  const auto info = carrying.modifier.split_edge(
                    quarn::test::edge_index(
                      solid, Carrying::vertex( 0 ), Carrying::vertex( 1 ) ),
                    Point< 3 >{ { 0.5, 1, 1 } } );
                  expect_split_curve_edge( carrying, 0, info );
              } },
            { "split edge by facet edge",
              []( Carrying& carrying )
              {
                  // The same check on the other curve edge, through the overload taking an edge of
                  // a tetrahedron's facet.
                  const auto info = carrying.modifier.split_edge(
                    quarn::test::facet_edge( carrying.solid(),
                                             Carrying::vertex( 1 ),
                                             Carrying::vertex( 2 ) ),
                    Point< 3 >{ { 1.5, 1, 1 } } );
                  expect_split_curve_edge( carrying, 1, info );
              } },
            { "collapse edge by facet edge",
              []( Carrying& carrying )
              {
                  const auto& solid = carrying.solid();
                  const auto from = Carrying::vertex( 0 );
                  const auto to = Carrying::vertex( 1 );
                  const auto edge = quarn::test::facet_edge( solid, from, to );
                  const auto point = solid.point( from );
                  ASSERT_TRUE(
                    quarn::is_collapse_edge_valid( solid, edge, point ) );
                  // Taken before the collapse, because the vertex they belong to is replaced by
                  // the merged one.
                  const auto records = solid.incident_component_facets( to );
                  const auto info =
                    carrying.modifier.collapse_edge( edge, point );
                  const auto vertex = info.vertex_mapping.new_element;
                  // Only the end at vertex( 0 ) had a corner, so the merged vertex carries that
                  // one and nothing else.
                  EXPECT_EQ(
                    solid.component_vertices( vertex ),
                    ( std::vector< MeshVertex >{ { carrying.corner, 0 } } ) );
                  // The edge updates run before the vertex update.
                  EXPECT_EQ(
                    solid.incident_component_edges( vertex ),
                    ( std::vector< MeshEdge >{ { carrying.curve, 1 },
                                               { carrying.curve, 0 } } ) );
                  // The merged vertex may touch more surface facets than the vanished one did, so
                  // the old records are looked for among the new ones instead of being compared
                  // for equality.
                  EXPECT_TRUE( quarn::internal::detail::is_contained(
                    records, solid.incident_component_facets( vertex ) ) );
                  // The remaining curve edge now starts at the merged vertex and must have kept
                  // its record.
                  EXPECT_EQ(
                    solid.component_edges( quarn::test::edge_index(
                      solid, vertex, Carrying::vertex( 2 ) ) ),
                    ( std::vector< MeshEdge >{ { carrying.curve, 1 } } ) );
              } },
            { "collapse edge by index",
              []( Carrying& carrying )
              {
                  const auto& solid = carrying.solid();
                  const auto edge = quarn::test::edge_index(
                    solid, Carrying::vertex( 1 ), Carrying::vertex( 2 ) );
                  // Mirrors the previous case: the middle vertex goes to the other end, so corner
                  // 1 and component edge 0 are the ones that remain. The index form also checks
                  // that both old ends are isolated.
                  const auto point = solid.point( Carrying::vertex( 2 ) );
                  ASSERT_TRUE(
                    quarn::is_collapse_edge_valid( solid, edge, point ) );
                  const auto info =
                    carrying.modifier.collapse_edge( edge, point );
                  const auto vertex = info.vertex_mapping.new_element;
                  EXPECT_EQ(
                    solid.component_vertices( vertex ),
                    ( std::vector< MeshVertex >{ { carrying.corner, 1 } } ) );
                  EXPECT_EQ(
                    solid.component_edges( quarn::test::edge_index(
                      solid, Carrying::vertex( 0 ), vertex ) ),
                    ( std::vector< MeshEdge >{ { carrying.curve, 0 } } ) );
              } },
            { "swap facet",
              []( Carrying& carrying )
              {
                  const auto& solid = carrying.solid();
                  // Not every surface facet can be swapped without producing invalid tetrahedra,
                  // hence the search for one that can.
                  const auto facet = carrying.surface_facet(
                    [&solid]( const PolyhedronFacet& f )
                    { return quarn::is_swap_facet_valid( solid, f ); } );
                  ASSERT_NE( facet.polyhedron_id, quarn::NO_ID );
                  const auto info = carrying.modifier.swap_facet( facet );
                  // Read after the swap, which is possible because the removed tetrahedra keep
                  // their blocks until cleaning.
                  const auto expected =
                    carrying.blocks_of( { info.removed_tetrahedra[0],
                                          info.removed_tetrahedra[1] } );
                  // The facet had one block on each side. Without two different blocks, merging
                  // the lists would look the same as copying one of them.
                  EXPECT_EQ( expected.size(), 2 );
                  for ( const auto created : info.new_tetrahedra )
                  {
                      EXPECT_EQ( solid.component_blocks( created ), expected );
                  }
              } },
            { "swap edge",
              []( Carrying& carrying )
              {
                  const auto& solid = carrying.solid();
                  // An edge through the centre with tetrahedra of both blocks.
                  const auto centre = cube_vertex( 2, 1, 1, 1 );
                  std::optional<
                    std::pair< quarn::PolyhedronFacetEdge, index_t > >
                    swap;
                  // Tries the edges from the centre with each neighbour as apex. Nothing is edited
                  // during the search, so the neighbours and the tetrahedra around an edge stay
                  // valid throughout.
                  for ( const auto other :
                        solid.vertices_around_vertex( centre ) )
                  {
                      const auto edge =
                        quarn::test::facet_edge( solid, centre, other );
                      for ( const auto apex :
                            solid.vertices_around_vertex( centre ) )
                      {
                          const auto around = solid.polyhedra_around_edge(
                            std::array< index_t, 2 >{ centre, other } );
                          // The first match is kept. Tetrahedra of both blocks around the edge are
                          // required for the same reason as in the facet swap: the result must
                          // show that the lists are merged.
                          if ( !swap && apex != other &&
                               quarn::is_swap_edge_valid( solid, edge, apex ) &&
                               carrying
                                   .blocks_of( std::vector< index_t >(
                                     around.begin(), around.end() ) )
                                   .size() == 2 )
                          {
                              swap.emplace( edge, apex );
                          }
                      }
                  }
                  ASSERT_TRUE( swap.has_value() );
                  const auto info =
                    carrying.modifier.swap_edge( swap->first, swap->second );
                  const auto expected =
                    carrying.blocks_of( info.removed_tetrahedra );
                  EXPECT_EQ( expected.size(), 2 );
                  // Each new tetrahedron must have the blocks of all the removed ones, in the same
                  // order, whichever of them it overlaps.
                  for ( const auto created : info.new_tetrahedra )
                  {
                      EXPECT_EQ( solid.component_blocks( created ), expected );
                  }
              } },
        };
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            Carrying carrying;
            // A failed ASSERT in a case returns from its function only, so the checks below still
            // run on the cube.
            test.edit( carrying );
            // Comparing with an empty list, instead of testing for emptiness, prints the problems
            // found when the check fails.
            EXPECT_EQ( carrying.problems(), std::vector< std::string >{} );
            carrying.modifier.clean();
            // No modifier is passed this time: after cleaning, the records must hold for the solid
            // on its own.
            EXPECT_EQ( quarn::test::macro_info_problems( carrying.solid() ),
                       std::vector< std::string >{} );
            // The element search describes the cleaned solid.
            const Point< 3 > point{ { 0.6, 1.3, 1.1 } };
            const auto found =
              carrying.solid().initial_containing_element( point );
            ASSERT_TRUE( found.has_value() );
            // A search tree kept from before the cleaning could answer with an index that no
            // longer exists.
            ASSERT_LT( *found, carrying.solid().nb_polyhedra() );
            // A distance of 0 means that the point is in the tetrahedron or on its boundary.
            EXPECT_EQ( quarn::point_tetrahedron_distance(
                         point, carrying.solid().tetrahedron( *found ) ),
                       0 );
        }
    }

    TEST( BackgroundSolidModifier, SearchAnswersFromTheSnapshotUntilCleaned )
    {
        Carrying carrying;
        const Point< 3 > point{ { 0.3, 0.2, 0.1 } };
        const auto before =
          carrying.solid().initial_containing_element( point );
        ASSERT_TRUE( before.has_value() );
        carrying.modifier.split_tetrahedron( *before, point );
        // The search still gives the tetrahedron that was just split, although it is now inactive.
        // Code that searches between an edit and a cleaning must expect such answers and check the
        // activity.
        EXPECT_EQ( carrying.solid().initial_containing_element( point ),
                   before );
        EXPECT_FALSE( carrying.modifier.is_tetrahedron_active( *before ) );
        carrying.modifier.clean();
        const auto after = carrying.solid().initial_containing_element( point );
        ASSERT_TRUE( after.has_value() );
        const auto& solid = carrying.solid();
        const auto vertices = solid.polyhedron_vertices( *after );
        // The split point is now a vertex, so the tetrahedron found must have it as a corner. It
        // is recognized by its coordinates because cleaning may renumber vertices.
        EXPECT_TRUE( std::any_of( vertices.begin(),
                                  vertices.end(),
                                  [&]( index_t v )
                                  { return solid.point( v ) == point; } ) );
    }

    /// Tetrahedra {0, 1, 2, 3} and {0, 1, 4, 5} sharing only the edge
    /// {0, 1}; vertex 1 linked to the second: the walk around either end
    /// reaches one tetrahedron of the two.
    quarn::test::SolidFixture make_edge_fans()
    {
        // The first tetrahedron in the list, index 0, is { 0, 1, 4, 5 }. The two have no facet in
        // common, so a walk going from one tetrahedron to the next through facets cannot pass
        // between them.
        auto fixture =
          quarn::test::make_solid( { Point< 3 >{ { 0, 0, 0 } },
                                     Point< 3 >{ { 1, 0, 0 } },
                                     Point< 3 >{ { 0, 1, 0 } },
                                     Point< 3 >{ { 0, 0, 1 } },
                                     Point< 3 >{ { 0, -1, 0 } },
                                     Point< 3 >{ { 0, 0, -1 } } },
                                   { { 0, 1, 4, 5 }, { 0, 1, 2, 3 } } );
        // Makes local vertex 1 of tetrahedron 0 the starting place for walks around vertex 1,
        // which then miss tetrahedron 1.
        fixture.builder->associate_polyhedron_vertex_to_vertex( { 0, 1 }, 1 );
        return fixture;
    }

    // A collapse that would leave a tetrahedron on an end is refused by the
    // base editor before anything changes, by edge index and by facet edge.
    TEST( BackgroundSolidModifier, CollapseLeavingAnEndUsedIsRefused )
    {
        for ( const bool by_index : { true, false } )
        {
            auto background = quarn::test::make_background( make_edge_fans() );
            const auto& solid = *background.solid;
            const uuid corner;
            // Both ends carry a corner, so the solid has macro information at stake when the
            // collapse is tried.
            background.builder->add_macro_vertex_info( corner, 0, 0 );
            background.builder->add_macro_vertex_info( corner, 1, 1 );
            BackgroundSolidModifier modifier{ solid, *background.builder };
            const auto point = solid.point( 0 );
            const auto nb_vertices = solid.nb_vertices();
            try
            {
                if ( by_index )
                {
                    modifier.collapse_edge(
                      quarn::test::edge_index( solid, 0, 1 ), point );
                }
                else
                {
                    modifier.collapse_edge(
                      quarn::test::facet_edge( solid, 0, 1 ), point );
                }
                // Reached only if the collapse returns, since a refusal jumps to the handler.
                ADD_FAILURE() << "The collapse should have been refused";
            }
            catch ( const quarn::KernovaException& error )
            {
                // The wording tells the base editor's refusal from the "validity issue" error of
                // checked_collapse, which is raised once the collapse is already made and would
                // not fit the checks below.
                EXPECT_NE( std::string{ error.what() }.find( "is pinched" ),
                           std::string::npos )
                  << error.what();
            }
            // No vertex was added, vertex 1 still maps to itself and both tetrahedra are active:
            // the refusal came before any change.
            EXPECT_EQ( solid.nb_vertices(), nb_vertices );
            EXPECT_EQ( modifier.updated_vertex( 1 ), 1 );
            EXPECT_TRUE( modifier.is_tetrahedron_active( 0 ) );
            EXPECT_TRUE( modifier.is_tetrahedron_active( 1 ) );
        }
    }
    TEST( BackgroundSolidModifier, SolidsAreEditedOnConcurrentTasks )
    {
        // Done before any task is spawned, so the registrations in the factories are in place when
        // the tasks start.
        quarn::BackgroundSolidLibrary::initialize();
        // Sized once, before the tasks start, and never resized while they run. Each task writes
        // only to its own entry, so no lock is needed.
        std::vector< std::vector< std::string > > problems( 6 );
        quarn::async::TaskGroup group;
        std::vector< quarn::async::Task< void > > tasks;
        for ( std::size_t s = 0; s < problems.size(); s++ )
        {
            tasks.push_back( group.spawn(
              [&problems, s]
              {
                  // Each task builds and edits its own solid, so anything shared between them
                  // comes from the libraries underneath.
                  Carrying carrying;
                  auto& modifier = carrying.modifier;
                  const auto& solid = carrying.solid();
                  // A tetrahedron of the top corner cell, away from the edge.
                  const auto corner_cell =
                    solid.nb_polyhedra() - 1 - static_cast< index_t >( s );
                  modifier.split_tetrahedron(
                    corner_cell, solid.polyhedron_barycenter( corner_cell ) );
                  // The edge is looked up after the first split, from its end vertices, so the
                  // index passed is current.
                  modifier.split_edge(
                    quarn::test::edge_index(
                      solid, Carrying::vertex( 0 ), Carrying::vertex( 1 ) ),
                    Point< 3 >{ { 0.5, 1, 1 } } );
                  // Assigned before the cleaning, while the replaced tetrahedra are still there;
                  // the search check below can only add to this list.
                  problems[s] = carrying.problems();
                  modifier.clean();
                  // Searching in a clone checks that the copy can locate elements too, here at the
                  // vertex added by the edge split.
                  const auto clone = solid.clone();
                  if ( !clone->initial_containing_element(
                         Point< 3 >{ { 0.5, 1, 1 } } ) )
                  {
                      problems[s].push_back( "Split vertex not located" );
                  }
              } ) );
        }
        group.wait();
        quarn::async::get_in_order( tasks );
        // The results are compared here, once the tasks have ended, so a failure is reported from
        // the test's own thread.
        for ( const auto& found : problems )
        {
            EXPECT_EQ( found, std::vector< std::string >{} );
        }
    }
} // namespace
