/*
 * Checks the predicates that decide whether a collapse, swap or removal may be applied to a
 * tetrahedral solid whose elements can carry corner, curve and surface records. A maker function
 * builds a small solid, a table of named cases queries a predicate on it, and a shared runner
 * compares each answer with the expected verdict. The edits themselves are not carried out; the
 * cases only ask. Records, forbidden elements, immutable vertices and moved points must be set on
 * the fixture before the query, because they are what the verdict is drawn from.
 */
#include <background/solid/constrained_edit_rules.h>
#include <background/solid/testing/background_fixtures.h>
#include <common/modifier/tetrahedral_solid_one_ring.h>
#include <functional>
#include <gtest/gtest.h>
#include <kernova/basic/uuid.h>

namespace
{
    using quarn::index_t;
    using quarn::Point;
    using quarn::PolyhedronFacet;
    using quarn::uuid;
    using quarn::internal::BackgroundSolid;
    using quarn::internal::BackgroundSolidBuilder;
    using quarn::internal::BackgroundSolidModifier;
    using quarn::test::cube_vertex;
    using ConstraintModifier =
      quarn::internal::BackgroundSolidConstraintModifier;
    using Constraints = ConstraintModifier::Constraints;

    /// A background solid with its editor, records and constraints.
    struct Ruled
    {
        // The modifier's initialiser dereferences the pointers held by background, so background
        // has to be declared, and thereby initialised, before modifier.
        explicit Ruled( quarn::test::SolidFixture fixture )
          : background{ quarn::test::make_background( std::move( fixture ) ) }
          , modifier{ *background.solid, *background.builder }
        {
        }

        // Pairs the solid with its modifier, the form in which the predicates take a mesh. Vertex
        // replacements noted in the modifier thus reach the rules together with the solid.
        quarn::ModifiableObject< BackgroundSolid > object() const
        {
            return { *background.solid, modifier };
        }

        const BackgroundSolid& solid() const { return *background.solid; }

        BackgroundSolidBuilder& builder() { return *background.builder; }

        quarn::PolyhedronFacetEdge edge( index_t v0, index_t v1 ) const
        {
            return quarn::test::facet_edge( solid(), v0, v1 );
        }

        // The three vertices must form a facet of the solid, because the lookup result is
        // unwrapped with no fallback. An inner facet belongs to two tetrahedra and the caller does
        // not choose which one is returned, so cases that depend on the opposite vertex read it
        // from the result.
        PolyhedronFacet facet( index_t v0, index_t v1, index_t v2 ) const
        {
            return solid()
              .polyhedron_facet_from_vertices(
                std::array< index_t, 3 >{ v0, v1, v2 } )
              .value();
        }

        quarn::test::BackgroundFixture background;
        // Mutable because object() is const yet hands out the modifier for editing.
        mutable BackgroundSolidModifier modifier;
        // Starts with nothing in it; a case adds immutable vertices, forbidden edges or forbidden
        // facets before it asks for a verdict.
        Constraints constraints;
        // The three ids name components for the builder. Holding an id here attaches nothing: a
        // vertex, edge or facet carries a component only once a case or a maker registers it with
        // an add_macro call.
        uuid corner;
        uuid curve;
        uuid surface;
    };

    /// The cube [0, 2]^3 whose plane z = 1 is one component facet.
    Ruled make_plane_cube()
    {
        Ruled ruled{ quarn::test::make_cube( 2 ) };
        const auto& solid = ruled.solid();
        std::vector< index_t > plane;
        for ( index_t f = 0; f < solid.facets().nb_facets(); f++ )
        {
            const auto& vertices = solid.facets().facet_vertices( f );
            // A facet belongs to the plane only if all its vertices have z = 1; one with a single
            // vertex at z = 0 or z = 2 is left out. Exact comparison works because the grid
            // coordinates of this cube are the whole numbers 0, 1 and 2.
            if ( std::all_of( vertices.begin(),
                              vertices.end(),
                              [&solid]( index_t v )
                              { return solid.point( v ).value( 2 ) == 1; } ) )
            {
                plane.push_back( f );
            }
        }
        // The whole plane goes in as component facet 0, so its mesh facets count as pieces of one
        // flat facet and vertices may slide between them.
        ruled.builder().add_macro_facet_info( ruled.surface, 0, plane );
        return ruled;
    }

    /// The plane cube with a curve along y = z = 1 and another along
    /// x = y = 1, z <= 1.
    Ruled make_ruled_cube()
    {
        auto ruled = make_plane_cube();
        const auto& solid = ruled.solid();
        const auto curve_edge =
          [&]( index_t component_edge, index_t v0, index_t v1 )
        {
            // Each call ties one mesh edge to its own component edge, so component_edge must
            // differ between calls. The pair v0, v1 must be an existing mesh edge.
            ruled.builder().add_macro_edge_info(
              ruled.curve,
              component_edge,
              { quarn::test::edge_index( solid, v0, v1 ) } );
        };
        // Edges 0 and 1 lie in the plane z = 1 and meet at the centre (1, 1, 1), while edge 2
        // drops from the centre to (1, 1, 0). The centre is therefore on both curves and on the
        // surface, and (1, 1, 0) is on a curve but off the surface.
        curve_edge( 0, cube_vertex( 2, 0, 1, 1 ), cube_vertex( 2, 1, 1, 1 ) );
        curve_edge( 1, cube_vertex( 2, 1, 1, 1 ), cube_vertex( 2, 2, 1, 1 ) );
        curve_edge( 2, cube_vertex( 2, 1, 1, 0 ), cube_vertex( 2, 1, 1, 1 ) );
        return ruled;
    }

    // One row of a table: the rule receives a fresh solid, may alter it, and returns the verdict
    // that is compared with allowed.
    struct EditRuleCase
    {
        const char* name;
        std::function< bool( Ruled& ) > rule;
        bool allowed;
    };

    // Calls make once per case, so records, constraints or points changed by one case cannot
    // affect the next. A mismatch is reported under the case's name and the remaining cases still
    // run.
    void run_edit_rules( const std::vector< EditRuleCase >& cases,
              const std::function< Ruled() >& make )
    {
        for ( const auto& test : cases )
        {
            SCOPED_TRACE( test.name );
            auto ruled = make();
            EXPECT_EQ( test.rule( ruled ), test.allowed );
        }
    }

    // Grid vertex of the cube cut in two along each axis, so x, y and z range over 0, 1 and 2. The
    // cases rely on (1, 1, 1) being the only interior vertex; the other 26 lie on the border.
    index_t c( index_t x, index_t y, index_t z )
    {
        return cube_vertex( 2, x, y, z );
    }

    // The order of the arguments matters: from is the vertex that vanishes and to is the one that
    // stays. Swapping them can change the verdict, as the border cases show: (1, 0, 1) may go onto
    // (0, 0, 1) but not the other way round.
    bool collapse( Ruled& ruled, index_t from, index_t to )
    {
        return quarn::internal::is_collapse_vertex_vertex_allowed(
          ruled.object(), { from, to }, ruled.constraints );
    }

    TEST( ConstrainedEditRules, CollapseVertexOntoVertex )
    {
        // A tetrahedron around the centre that does not hold (1, 1, 0): its
        // facet opposite the centre would be joined to (1, 1, 0).
        const auto opposite_facet = []( const Ruled& ruled )
        {
            // A tetrahedron around the centre that also holds (1, 1, 0) would lose its volume in
            // the collapse and disappear. One without it survives with the centre replaced, which
            // is what creates new edges and facets for the constraints to judge.
            for ( const auto& around :
                  ruled.solid().polyhedra_around_vertex( c( 1, 1, 1 ) ) )
            {
                // Facet i of a tetrahedron is the one facing its vertex i, so the local index of
                // the centre also selects the facet opposite the centre.
                const auto vertices = ruled.solid().polyhedron_facet_vertices(
                  { around.polyhedron_id, around.vertex_id } );
                if ( std::find( vertices.begin(),
                                vertices.end(),
                                c( 1, 1, 0 ) ) == vertices.end() )
                {
                    return vertices;
                }
            }
            // Reached only if each tetrahedron around the centre holds (1, 1, 0). The cases index
            // the result up to s[2], so they count on the loop finding a match.
            return quarn::PolyhedronFacetVertices{};
        };
        run_edit_rules(
          { { "a corner does not vanish",
              []( Ruled& r )
              {
                  r.builder().add_macro_vertex_info(
                    r.corner, 0, c( 0, 0, 0 ) );
                  return collapse( r, c( 0, 0, 0 ), c( 1, 0, 0 ) );
              },
              false },
            { "a free vertex collapses onto a corner",
              []( Ruled& r )
              {
                  r.builder().add_macro_vertex_info(
                    r.corner, 0, c( 0, 0, 0 ) );
                  // The vanishing vertex (1, 0, 0) lies on the faces y = 0 and z = 0, and (0, 0,
                  // 0) lies on both, so the border does not object. The corner sits on the vertex
                  // that stays, which is no obstacle.
                  return collapse( r, c( 1, 0, 0 ), c( 0, 0, 0 ) );
              },
              true },
            { "interior onto border",
              []( Ruled& r )
              { return collapse( r, c( 1, 1, 1 ), c( 1, 1, 0 ) ); },
              true },
            { "border onto interior",
              []( Ruled& r )
              { return collapse( r, c( 1, 1, 0 ), c( 1, 1, 1 ) ); },
              false },
            { "border vertex within its face's plane",
              []( Ruled& r )
              { return collapse( r, c( 1, 0, 1 ), c( 0, 0, 1 ) ); },
              true },
            { "border vertex of two faces off one of their planes",
              []( Ruled& r )
              { return collapse( r, c( 0, 0, 1 ), c( 1, 0, 1 ) ); },
              false },
            { "no edge",
              []( Ruled& r )
              { return collapse( r, c( 0, 0, 0 ), c( 2, 2, 2 ) ); },
              false },
            { "immutable",
              []( Ruled& r )
              {
                  // The same collapse is allowed in the interior onto border case, so the refusal
                  // comes from the immutable entry for the vanishing vertex alone.
                  r.constraints.immuable_vertices.push_back( c( 1, 1, 1 ) );
                  return collapse( r, c( 1, 1, 1 ), c( 1, 1, 0 ) );
              },
              false },
            { "forbidden edge of another vertex",
              [&]( Ruled& r )
              {
                  const auto s = opposite_facet( r );
                  // The collapse would create the edge from s[0] to (1, 1, 0). The forbidden pair
                  // shares s[0] but names (2, 2, 2) at its other end, so it does not apply here.
                  r.constraints.forbidden_edges.add( { c( 2, 2, 2 ), s[0] } );
                  return collapse( r, c( 1, 1, 1 ), c( 1, 1, 0 ) );
              },
              true },
            { "forbidden edge through a replaced vertex",
              [&]( Ruled& r )
              {
                  const auto s = opposite_facet( r );
                  r.constraints.forbidden_edges.add( { c( 2, 2, 2 ), s[0] } );
                  // This record linking (1, 1, 0) with (2, 2, 2) is the only difference from the
                  // previous case. The forbidden pair now reaches the edge from s[0] to (1, 1, 0),
                  // which shows that constraints are matched through the modifier's replacements
                  // and not just by current vertex index.
                  r.modifier.set_updated_vertex(
                    { c( 1, 1, 0 ), { c( 2, 2, 2 ) } } );
                  return collapse( r, c( 1, 1, 1 ), c( 1, 1, 0 ) );
              },
              false },
            { "forbidden facet",
              [&]( Ruled& r )
              {
                  const auto s = opposite_facet( r );
                  // The surviving tetrahedron would gain the facet made of s[1], s[2] and the
                  // target (1, 1, 0). Forbidding that facet is enough to refuse the collapse, even
                  // though no edge is forbidden.
                  r.constraints.forbidden_facets.add(
                    { s[2], c( 1, 1, 0 ), s[1] } );
                  return collapse( r, c( 1, 1, 1 ), c( 1, 1, 0 ) );
              },
              false } },
          [] { return Ruled{ quarn::test::make_cube( 2 ) }; } );

        // On the ruled cube a vanishing vertex must stay on what it carries as well as on its
        // border faces. From (1, 0, 1), moving to (0, 0, 1) keeps both y = 0 and z = 1. Moving to
        // (1, 0, 0) keeps y = 0 but leaves the surface, and moving to (2, 1, 1) or (1, 1, 1) keeps
        // z = 1 but leaves the face y = 0.
        run_edit_rules( { { "along the surface",
                 []( Ruled& r )
                 { return collapse( r, c( 1, 0, 1 ), c( 0, 0, 1 ) ); },
                 true },
               { "off the surface",
                 []( Ruled& r )
                 { return collapse( r, c( 1, 0, 1 ), c( 1, 0, 0 ) ); },
                 false },
               { "a curve vertex off its curve",
                 []( Ruled& r )
                 { return collapse( r, c( 1, 1, 1 ), c( 1, 0, 1 ) ); },
                 false },
               { "a border surface vertex onto a curve end off its face",
                 []( Ruled& r )
                 { return collapse( r, c( 1, 0, 1 ), c( 2, 1, 1 ) ); },
                 false },
               { "a border surface vertex onto an inner curve vertex",
                 []( Ruled& r )
                 { return collapse( r, c( 1, 0, 1 ), c( 1, 1, 1 ) ); },
                 false } },
             make_ruled_cube );

        // The centre of the plane onto a neighbour in the plane: with that
        // neighbour moved beyond the far side of the centre's star, the
        // facets of that side would turn over, folding the surface.
        run_edit_rules( { { "within the star",
                            []( Ruled& r )
                            { return collapse( r, c( 1, 1, 1 ), c( 1, 0, 1 ) ); },
                            true },
                          { "beyond the star",
                            []( Ruled& r )
                            {
                                // The star of the centre ends at y = 2 within the plane. A facet
                                // whose far side lies on y = 2 has the centre below that side at y
                                // = 1, but would have the target above it at y = 2.5, which
                                // reverses its orientation. The point still has z = 1, so the move
                                // stays in the plane and only the folding can refuse it. This
                                // table uses the cube without curves, since there the centre is
                                // not held by a curve.
                                r.builder().set_point(
                                  c( 1, 0, 1 ), Point< 3 >{ { 1, 2.5, 1 } } );
                                return collapse( r, c( 1, 1, 1 ), c( 1, 0, 1 ) );
                            },
                            false } },
                        make_plane_cube );
    }

    TEST( ConstrainedEditRules, CollapseVertexOntoEdgeOrFacet )
    {
        const auto edge_vertex =
          []( Ruled& r, index_t e0, index_t e1, index_t v )
        {
            // The edge and v together are meant to name a facet of the mesh; with v = (2, 2, 2)
            // there is none and the answer is expected to be false, not an error.
            return quarn::internal::is_collapse_edge_vertex_allowed(
              r.object(), r.edge( e0, e1 ), v, r.constraints );
        };
        run_edit_rules( { { "onto a surface edge",
                 [&]( Ruled& r ) {
                     return edge_vertex(
                       r, c( 0, 0, 1 ), c( 1, 1, 1 ), c( 1, 0, 1 ) );
                 },
                 true },
               { "a corner",
                 [&]( Ruled& r )
                 {
                     r.builder().add_macro_vertex_info(
                       r.corner, 0, c( 1, 0, 1 ) );
                     return edge_vertex(
                       r, c( 0, 0, 1 ), c( 1, 1, 1 ), c( 1, 0, 1 ) );
                 },
                 false },
               { "immutable",
                 [&]( Ruled& r )
                 {
                     r.constraints.immuable_vertices.push_back( c( 1, 0, 1 ) );
                     return edge_vertex(
                       r, c( 0, 0, 1 ), c( 1, 1, 1 ), c( 1, 0, 1 ) );
                 },
                 false },
               { "no facet with the edge",
                 [&]( Ruled& r ) {
                     return edge_vertex(
                       r, c( 0, 0, 1 ), c( 1, 1, 1 ), c( 2, 2, 2 ) );
                 },
                 false },
               { "a curve vertex onto a curve edge",
                 [&]( Ruled& r ) {
                     // The vertex (1, 1, 0) carries the vertical curve, and the edge from (0, 1,
                     // 1) to (1, 1, 1) belongs to the other one. Both sides carry a curve, so
                     // neither can give way to the other.
                     return edge_vertex(
                       r, c( 0, 1, 1 ), c( 1, 1, 1 ), c( 1, 1, 0 ) );
                 },
                 false },
               { "a surface vertex onto an edge off the surface",
                 [&]( Ruled& r ) {
                     // The vertex has z = 1 and carries the surface, while the edge runs from z =
                     // 0 to z = 1 and touches the plane only at its end.
                     return edge_vertex(
                       r, c( 0, 0, 0 ), c( 1, 1, 1 ), c( 1, 0, 1 ) );
                 },
                 false } },
             make_ruled_cube );

        const auto facet_vertex =
          []( Ruled& r, index_t v0, index_t v1, index_t v2 )
        {
            // Only the facet is passed: the vertex in question is the one opposite it in the
            // tetrahedron that the facet names.
            return quarn::internal::is_collapse_facet_vertex_allowed(
              r.object(), r.facet( v0, v1, v2 ), r.constraints );
        };
        // The facet of the returned tetrahedron lies in the plane z = 1; its
        // opposite vertex is below or above it.
        const auto apex = []( Ruled& r, const PolyhedronFacet& facet )
        {
            // Uses the numbering by which facet i faces vertex i, so the facet's local index is
            // also the local index of its apex.
            return r.solid().polyhedron_vertex(
              { facet.polyhedron_id, facet.facet_id } );
        };
        run_edit_rules(
          { { "free apex onto a surface facet",
              [&]( Ruled& r ) {
                  return facet_vertex(
                    r, c( 0, 0, 1 ), c( 1, 0, 1 ), c( 1, 1, 1 ) );
              },
              true },
            { "immutable apex onto a surface facet",
              [&]( Ruled& r )
              {
                  // The lookup here and the one inside facet_vertex must return the same
                  // tetrahedron. Otherwise the vertex made immutable would be the apex on the
                  // other side of the plane and the query would not concern it.
                  r.constraints.immuable_vertices.push_back( apex(
                    r, r.facet( c( 0, 0, 1 ), c( 1, 0, 1 ), c( 1, 1, 1 ) ) ) );
                  return facet_vertex(
                    r, c( 0, 0, 1 ), c( 1, 0, 1 ), c( 1, 1, 1 ) );
              },
              false },
            { "carrying apex onto a surface facet",
              [&]( Ruled& r )
              {
                  r.builder().add_macro_vertex_info(
                    r.corner,
                    0,
                    apex(
                      r,
                      r.facet( c( 0, 0, 1 ), c( 1, 0, 1 ), c( 1, 1, 1 ) ) ) );
                  return facet_vertex(
                    r, c( 0, 0, 1 ), c( 1, 0, 1 ), c( 1, 1, 1 ) );
              },
              false },
            { "immutable apex onto a free facet",
              [&]( Ruled& r )
              {
                  const auto facet =
                    r.facet( c( 0, 0, 0 ), c( 1, 0, 0 ), c( 1, 1, 1 ) );
                  // Here the facet is not on the surface, and an immutable apex does not prevent
                  // the collapse. Compared with the immutable case above, the facet's own record
                  // is what turns the verdict.
                  r.constraints.immuable_vertices.push_back( apex( r, facet ) );
                  return quarn::internal::is_collapse_facet_vertex_allowed(
                    r.object(), facet, r.constraints );
              },
              true } },
          make_ruled_cube );
    }

    TEST( ConstrainedEditRules, CollapseEdgeOntoEdge )
    {
        const auto edges =
          []( Ruled& r, std::array< index_t, 2 > a, std::array< index_t, 2 > b )
        {
            // This rule takes no constraints. The two edges need not share a tetrahedron: the
            // pairs below include edges from different cells of the cube, so the verdicts rest on
            // what each edge carries.
            return quarn::internal::is_collapse_edge_edge_allowed(
              r.object(), r.edge( a[0], a[1] ), r.edge( b[0], b[1] ) );
        };
        run_edit_rules( { { "two surface edges",
                 [&]( Ruled& r )
                 {
                     return edges( r,
                                   { c( 0, 0, 1 ), c( 1, 0, 1 ) },
                                   { c( 1, 1, 1 ), c( 2, 1, 1 ) } );
                 },
                 false },
               { "a surface edge and a free edge",
                 [&]( Ruled& r )
                 {
                     // Only one edge of the pair carries something. The edge from (1, 1, 1) to (2,
                     // 1, 1) is on both the surface and a curve, yet a free partner is enough for
                     // the collapse to be allowed.
                     return edges( r,
                                   { c( 1, 1, 1 ), c( 2, 1, 1 ) },
                                   { c( 0, 0, 0 ), c( 1, 0, 0 ) } );
                 },
                 true },
               { "two curve edges off the surface",
                 [&]( Ruled& r )
                 {
                     // Component edges 0 to 2 are taken by make_ruled_cube, so this one is
                     // registered as 3. Both edges of the query have an end at z = 0 and are off
                     // the surface, which leaves the curve records as the reason for the refusal.
                     r.builder().add_macro_edge_info(
                       r.curve,
                       3,
                       { quarn::test::edge_index(
                         r.solid(), c( 1, 1, 0 ), c( 2, 1, 0 ) ) } );
                     return edges( r,
                                   { c( 1, 1, 0 ), c( 1, 1, 1 ) },
                                   { c( 1, 1, 0 ), c( 2, 1, 0 ) } );
                 },
                 false },
               { "a curve edge and a free edge off the surface",
                 [&]( Ruled& r )
                 {
                     return edges( r,
                                   { c( 1, 1, 0 ), c( 1, 1, 1 ) },
                                   { c( 0, 0, 0 ), c( 1, 0, 0 ) } );
                 },
                 true } },
             make_ruled_cube );
    }

    /// The octahedron of the editor tests with ring vertex 2 on the axis
    /// edge {0, 1} when flat.
    Ruled make_ruled_octahedron( bool flat )
    {
        // All four tetrahedra share the edge {0, 1}, and vertices 2, 3, 4 and 5 form a closed ring
        // around it. When flat, vertex 2 moves to the origin, the midpoint of that edge, and the
        // two tetrahedra holding it have zero volume.
        Ruled ruled{ quarn::test::make_solid(
          { Point< 3 >{ { 0, 0, -1 } },
            Point< 3 >{ { 0, 0, 1 } },
            Point< 3 >{ { flat ? 0. : 1., 0, 0 } },
            Point< 3 >{ { 0, 1, 0 } },
            Point< 3 >{ { -1, 0, 0 } },
            Point< 3 >{ { 0, -1, 0 } } },
          { { 0, 1, 2, 3 },
            { 0, 1, 3, 4 },
            { 0, 1, 4, 5 },
            { 0, 1, 5, 2 } } ) };
        return ruled;
    }

    TEST( ConstrainedEditRules, SwapEdge )
    {
        // Asks the same question through both overloads, so each case that calls it also checks
        // that they agree. Records and constraints must be set before the call, because the reads
        // are built here and reused over several queries.
        const auto swap = []( Ruled& r, index_t e0, index_t e1, index_t apex )
        {
            const auto edge = r.edge( e0, e1 );
            const auto verdict = quarn::internal::is_swap_edge_allowed(
              r.object(), edge, apex, r.constraints );
            // The edge's parts read while asking every other vertex first
            // give the same verdict.
            quarn::internal::SwapEdgeReads reads{ edge };
            for ( index_t v = 0; v < r.solid().nb_vertices(); v++ )
            {
                if ( v != apex )
                {
                    static_cast< void >( quarn::internal::is_swap_edge_allowed(
                      r.object(), v, r.constraints, reads ) );
                }
            }
            EXPECT_EQ( quarn::internal::is_swap_edge_allowed(
                         r.object(), apex, r.constraints, reads ),
                       verdict );
            return verdict;
        };
        const auto with_curve = []( Ruled& r )
        {
            r.builder().add_macro_edge_info(
              r.curve, 0, { quarn::test::edge_index( r.solid(), 0, 1 ) } );
        };
        const auto with_surface = []( Ruled& r )
        {
            // The two facets lie in the plane x = 0 on either side of the edge, so the surface
            // passes through it. Vertex 2 is off this plane at x = 1, or in it when flat.
            r.builder().add_macro_facet_info(
              r.surface,
              0,
              { quarn::test::facet_index( r.solid(), 0, 1, 3 ),
                quarn::test::facet_index( r.solid(), 0, 1, 5 ) } );
        };
        run_edit_rules( { { "free edge",
                 [&]( Ruled& r ) { return swap( r, 0, 1, 2 ); },
                 true },
               { "apex off the ring",
                 [&]( Ruled& r ) { return swap( r, 0, 1, 1 ); },
                 false },
               { "ring of two vertices",
                 [&]( Ruled& r ) { return swap( r, 2, 3, 0 ); },
                 false },
               { "curve edge",
                 [&]( Ruled& r )
                 {
                     with_curve( r );
                     return swap( r, 0, 1, 2 );
                 },
                 false },
               { "surface through the edge",
                 [&]( Ruled& r )
                 {
                     with_surface( r );
                     return swap( r, 0, 1, 2 );
                 },
                 false },
               { "forbidden fan edge",
                 [&]( Ruled& r )
                 {
                     // A fan from apex 2 over the ring 2, 3, 4, 5 needs one new edge, from 2 to 4,
                     // across the ring. That is the forbidden pair.
                     r.constraints.forbidden_edges.add( { 4, 2 } );
                     return swap( r, 0, 1, 2 );
                 },
                 false },
               { "forbidden fan facet",
                 [&]( Ruled& r )
                 {
                     // The fan tetrahedron {0, 2, 3, 4} has this facet. It is already in the mesh
                     // as a facet of {0, 1, 2, 3}, but the swap is still refused.
                     r.constraints.forbidden_facets.add( { 0, 3, 2 } );
                     return swap( r, 0, 1, 2 );
                 },
                 false },
               { "forbidden facet elsewhere",
                 [&]( Ruled& r )
                 {
                     // Each tetrahedron of the fan holds only one of vertices 0 and 1, so a facet
                     // with both goes away with the edge and is not created by the swap.
                     r.constraints.forbidden_facets.add( { 0, 1, 3 } );
                     return swap( r, 0, 1, 2 );
                 },
                 true } },
             [] { return make_ruled_octahedron( false ); } );

        run_edit_rules( { { "curve edge, apex on it",
                 [&]( Ruled& r )
                 {
                     with_curve( r );
                     with_surface( r );
                     // The apex is the midpoint of the edge, so the curve can run 0, 2, 1 along
                     // the same line and the surface stays in x = 0. With vertex 2 at x = 1 the
                     // same records forbid the swap.
                     return swap( r, 0, 1, 2 );
                 },
                 true },
               { "curve edge, ring vertex on it",
                 [&]( Ruled& r )
                 {
                     with_curve( r );
                     // The apex 3 is off the curve, but ring vertex 2 still lies on it and can
                     // carry it after the swap. The next case adds only the surface, which changes
                     // the verdict to refused.
                     return swap( r, 0, 1, 3 );
                 },
                 true },
               { "surface through the edge, ring vertex on it",
                 [&]( Ruled& r )
                 {
                     with_curve( r );
                     with_surface( r );
                     return swap( r, 0, 1, 3 );
                 },
                 false } },
             [] { return make_ruled_octahedron( true ); } );

        run_edit_rules( { { "border edge, interior apex",
                 [&]( Ruled& r ) {
                     return swap( r, c( 0, 0, 0 ), c( 1, 0, 0 ), c( 1, 1, 1 ) );
                 },
                 false },
               { "edge of two faces, any border apex",
                 [&]( Ruled& r )
                 {
                     // Every apex lies off one of the two faces' planes.
                     const auto& solid = r.solid();
                     const std::array< index_t, 2 > ends{ c( 0, 0, 0 ),
                                                          c( 1, 0, 0 ) };
                     // The ring supplies the candidates for the apex: the vertices, other than the
                     // two ends, of the tetrahedra around the edge.
                     const auto ring = quarn::internal::one_ring_vertices(
                       solid, ends, solid.polyhedra_around_edge( ends ) );
                     bool allowed{ false };
                     index_t nb_tried{ 0 };
                     for ( const auto apex : ring.vertices )
                     {
                         if ( solid.is_vertex_on_border( apex ) )
                         {
                             nb_tried++;
                             allowed = allowed ||
                                       swap( r, ends[0], ends[1], apex );
                         }
                     }
                     // With no border vertex in the ring the loop would leave allowed at false and
                     // the case would pass without testing anything.
                     EXPECT_GT( nb_tried, 0 );
                     return allowed;
                 },
                 false } },
             [] { return Ruled{ quarn::test::make_cube( 2 ) }; } );
    }

    TEST( ConstrainedEditRules, SwapFacetAndRemoveEdge )
    {
        const auto swap = []( Ruled& r, const PolyhedronFacet& facet )
        {
            return quarn::internal::is_swap_facet_allowed(
              r.object(), facet, r.constraints );
        };
        const auto with_surface = []( Ruled& r )
        {
            r.builder().add_macro_facet_info(
              r.surface,
              0,
              { quarn::test::facet_index( r.solid(), 1, 2, 3 ) } );
        };
        const auto two = []( bool flat )
        {
            // The tetrahedra share the facet {1, 2, 3}, which lies in the plane x + y + z = 1. It
            // is facet 0 of the first, facing vertex 0, and facet 3 of the second, facing vertex
            // 4. When flat, vertex 0 has the sum 0.25 + 0.25 + 0.5 = 1 and lies inside that facet.
            return Ruled{ quarn::test::make_solid(
              { flat ? Point< 3 >{ { 0.25, 0.25, 0.5 } }
                     : Point< 3 >{ { 0, 0, 0 } },
                Point< 3 >{ { 1, 0, 0 } },
                Point< 3 >{ { 0, 1, 0 } },
                Point< 3 >{ { 0, 0, 1 } },
                Point< 3 >{ { 1, 1, 1 } } },
              { { 0, 1, 2, 3 }, { 1, 2, 3, 4 } } ) };
        };
        run_edit_rules( { { "free inner facet",
                 [&]( Ruled& r ) {
                     return swap( r, { 0, 0 } );
                 },
                 true },
               { "border facet",
                 [&]( Ruled& r ) {
                     // Facet 1 of the first tetrahedron is {0, 2, 3}. No second tetrahedron lies
                     // behind it, so there is no opposite apex to join.
                     return swap( r, { 0, 1 } );
                 },
                 false },
               { "surface facet",
                 [&]( Ruled& r )
                 {
                     with_surface( r );
                     return swap( r, { 0, 0 } );
                 },
                 false },
               { "forbidden joining edge",
                 [&]( Ruled& r )
                 {
                     // Swapping the inner facet joins the two apexes 0 and 4 by an edge. The new
                     // facets each hold that edge and one vertex of the old facet, such as {0, 4,
                     // 2} in the next case.
                     r.constraints.forbidden_edges.add( { 4, 0 } );
                     return swap( r, { 0, 0 } );
                 },
                 false },
               { "forbidden joining facet",
                 [&]( Ruled& r )
                 {
                     r.constraints.forbidden_facets.add( { 2, 4, 0 } );
                     return swap( r, { 0, 0 } );
                 },
                 false } },
             [&] { return two( false ); } );
        run_edit_rules( { { "surface facet under its own apex",
                 [&]( Ruled& r )
                 {
                     with_surface( r );
                     // Apex 0 lies in the plane of the surface facet, so the surface can be
                     // carried by the facets around that apex.
                     return swap( r, { 0, 0 } );
                 },
                 true },
               { "surface facet seen from the other apex",
                 [&]( Ruled& r )
                 {
                     with_surface( r );
                     // This is the same mesh facet named from the second tetrahedron. Its apex is
                     // vertex 4 at (1, 1, 1), off the plane, so the verdict depends on which side
                     // the facet is named from.
                     return swap( r, { 1, 3 } );
                 },
                 false } },
             [&] { return two( true ); } );

        const auto removal = []( Ruled& r, index_t e0, index_t e1 )
        {
            // Like the edge collapse rule, this one takes no constraints: it is asked only about
            // the border and the records on or around the edge.
            return quarn::internal::is_edge_removal_allowed( r.object(),
                                                             r.edge( e0, e1 ) );
        };
        run_edit_rules( { { "free inner edge",
                 [&]( Ruled& r ) { return removal( r, 0, 1 ); },
                 true },
               { "border edge",
                 [&]( Ruled& r ) { return removal( r, 2, 3 ); },
                 false },
               { "curve edge",
                 [&]( Ruled& r )
                 {
                     r.builder().add_macro_edge_info(
                       r.curve,
                       0,
                       { quarn::test::edge_index( r.solid(), 0, 1 ) } );
                     // Edge {0, 1} has its full ring of four tetrahedra and is removable when
                     // free, as the first case shows, so the curve record alone makes the
                     // difference.
                     return removal( r, 0, 1 );
                 },
                 false },
               { "surface through the edge",
                 [&]( Ruled& r )
                 {
                     r.builder().add_macro_facet_info(
                       r.surface,
                       0,
                       { quarn::test::facet_index( r.solid(), 0, 1, 3 ),
                         quarn::test::facet_index( r.solid(), 0, 1, 5 ) } );
                     return removal( r, 0, 1 );
                 },
                 false } },
             [] { return make_ruled_octahedron( false ); } );
    }
} // namespace
