/*
 * Checks the painter on cube grids in which axis-aligned boxes play the part of inserted surfaces.
 * box_facets finds the solid's facets on a box boundary; mark_box records them under a bare
 * identifier, while oriented_box also builds a real surface whose normals point out. After
 * painting, expect_painted compares the block on every tetrahedron with a region given as a
 * predicate on its barycenter. The surfaces must be recorded before paint_volume is called, since
 * the walk reads them from the solid.
 */
#include <array>
#include <background/solid/background_solid_painter.h>
#include <background/solid/testing/background_fixtures.h>
#include <gtest/gtest.h>
#include <kernova/basic/uuid.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <vector>

namespace
{
    using namespace quarn;
    using OrientedSurface =
      internal::BackgroundSolidPainter::OrientedSurface;

    /// The box [lo, hi]^3 of a cube grid.
    struct Box
    {
        bool contains( const Point< 3 >& point ) const
        {
            for ( local_index_t c = 0; c < 3; c++ )
            {
                // Both bounds belong to the box, so points on its faces count as contained;
                // face_axis depends on this.
                if ( point.value( c ) < lo || point.value( c ) > hi )
                {
                    return false;
                }
            }
            return true;
        }

        /// The axis of the box face holding the three points, or 3.
        local_index_t face_axis( const std::array< Point< 3 >, 3 >& points ) const
        {
            for ( local_index_t c = 0; c < 3; c++ )
            {
                for ( const auto side : { lo, hi } )
                {
                    bool on_face{ true };
                    for ( const auto& point : points )
                    {
                        // Lying in the plane of a face is not enough, as the plane extends past
                        // the box: hence contains. For the box from 1 to 3, the points (1,1,1),
                        // (1,2,1), (1,2,2) share x = 1 and give axis 0. The comparison is exact,
                        // so the bounds must match grid coordinates.
                        on_face = on_face && contains( point ) &&
                                  point.value( c ) == side;
                    }
                    if ( on_face )
                    {
                        return c;
                    }
                }
            }
            return 3;
        }

        double lo;
        double hi;
    };

    /// The facets of the solid on the box's boundary, each once, as vertex
    /// triples turned so that their right-hand normal points out of the box.
    std::vector< std::pair< index_t, std::array< index_t, 3 > > > box_facets(
      const internal::BackgroundSolid& solid, const Box& box )
    {
        std::vector< std::pair< index_t, std::array< index_t, 3 > > > result;
        // Indexed by facet: a facet between two tetrahedra turns up once from each of them, and
        // the second time is skipped.
        std::vector< bool > seen( solid.facets().nb_facets(), false );
        const Point< 3 > centre{ { ( box.lo + box.hi ) / 2, ( box.lo + box.hi ) / 2,
                                   ( box.lo + box.hi ) / 2 } };
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            for ( const auto& vertices : solid.polyhedron_facets_vertices( t ) )
            {
                std::array< index_t, 3 > triangle{ vertices[0], vertices[1],
                                                   vertices[2] };
                const std::array< Point< 3 >, 3 > points{
                    solid.point( triangle[0] ), solid.point( triangle[1] ),
                    solid.point( triangle[2] )
                };
                if ( box.face_axis( points ) == 3 )
                {
                    continue;
                }
                const auto facet =
                  solid.facets().facet_from_vertices( vertices ).value();
                if ( seen[facet] )
                {
                    continue;
                }
                seen[facet] = true;
                const auto normal = Vector< 3 >{ points[0], points[1] }.cross(
                  Vector< 3 >{ points[0], points[2] } );
                // The normal runs along the face's axis, so the sign of the product tells whether
                // it points away from the centre. For the box from 1 to 3, (3,1,1), (3,1,2),
                // (3,2,1) give the normal (-1,0,0) and the centre-to-point vector (1,-1,-1): the
                // product is -1, and swapping two vertices turns the triangle outwards.
                if ( normal.dot( Vector< 3 >{ centre, points[0] } ) < 0 )
                {
                    std::swap( triangle[1], triangle[2] );
                }
                result.emplace_back( facet, triangle );
            }
        }
        return result;
    }

    /// Records the box's boundary as the component surface's triangles.
    void mark_box( test::BackgroundFixture& fixture, const uuid& surface, const Box& box )
    {
        // These numbers refer to no mesh. That is enough for a bounding surface, which the painter
        // matches by identifier alone.
        index_t triangle{ 0 };
        for ( const auto& [facet, vertices] : box_facets( *fixture.solid, box ) )
        {
            fixture.builder->add_macro_facet_info(
              surface, triangle++, std::vector< index_t >{ facet } );
        }
    }

    /// A surface of the box's boundary triangles facing out, recorded on the
    /// solid under the surface's identifier.
    std::unique_ptr< TriangulatedSurface< 3 > > oriented_box(
      test::BackgroundFixture& fixture, const Box& box )
    {
        auto surface = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        const auto& solid = *fixture.solid;
        for ( const auto& [facet, vertices] : box_facets( solid, box ) )
        {
            std::array< index_t, 3 > corners;
            for ( local_index_t v = 0; v < 3; v++ )
            {
                // Every triangle gets its own three points, so neighbours share none. The
                // painter's side test takes one triangle at a time and needs no connected surface.
                corners[v] = builder->create_point( solid.point( vertices[v] ) );
            }
            const auto triangle = builder->create_triangle( corners );
            // The recorded number must be the one create_triangle returned, because the painter
            // uses it to fetch the triangle from this surface.
            fixture.builder->add_macro_facet_info(
              surface->id(), triangle, std::vector< index_t >{ facet } );
        }
        return surface;
    }

    /// The tetrahedra carrying the block, and whether each lies in the
    /// region.
    template< typename Region >
    void expect_painted( const internal::BackgroundSolid& solid,
                         const uuid& block,
                         const Region& region )
    {
        index_t nb_painted{ 0 };
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            const auto painted = solid.is_tetrahedron_part_of_block( t, block );
            nb_painted += painted ? 1 : 0;
            // Checks both ways: a missing block inside the region fails, and so does an extra one
            // outside. A barycenter lies strictly within its tetrahedron, so when the box faces
            // follow the grid facets it never falls on a boundary.
            EXPECT_EQ( painted, region( solid.polyhedron_barycenter( t ) ) ) << t;
        }
        // Guards against a region that matches no tetrahedron, where the loop would pass with
        // nothing painted.
        EXPECT_GT( nb_painted, 0 );
    }
} // namespace

TEST( BackgroundSolidPainter, PaintsWhatBoundingSurfacesEnclose )
{
    const Box box{ 1, 3 };
    auto fixture = test::make_background( test::make_cube( 4 ) );
    const uuid surface;
    mark_box( fixture, surface, box );
    const uuid block;
    internal::BackgroundSolidPainter painter{ *fixture.solid };
    painter.paint_volume( block, std::vector< uuid >{ surface }, {} );
    expect_painted( *fixture.solid, block,
                    [&box]( const Point< 3 >& p ) { return box.contains( p ); } );

    // No surface at all: everything is outside.
    const uuid other;
    // The same painter is used again with the box still recorded on the solid: surfaces that are
    // not passed in do not count.
    painter.paint_volume( other, {}, {} );
    for ( index_t t = 0; t < fixture.solid->nb_polyhedra(); t++ )
    {
        EXPECT_FALSE( fixture.solid->is_tetrahedron_part_of_block( t, other ) );
    }
}

TEST( BackgroundSolidPainter, PaintsTheShellBetweenNestedBoxes )
{
    const Box outer{ 1, 5 };
    const Box inner{ 2, 4 };
    auto fixture = test::make_background( test::make_cube( 6 ) );
    const uuid outer_surface;
    const uuid inner_surface;
    mark_box( fixture, outer_surface, outer );
    mark_box( fixture, inner_surface, inner );
    const uuid block;
    internal::BackgroundSolidPainter painter{ *fixture.solid };
    // The walk crosses the outer box and turns inside, then crosses the inner box and turns
    // outside again, so the block stays off the core.
    painter.paint_volume(
      block, std::vector< uuid >{ outer_surface, inner_surface }, {} );
    expect_painted( *fixture.solid, block,
                    [&]( const Point< 3 >& p )
                    { return outer.contains( p ) && !inner.contains( p ); } );
}

TEST( BackgroundSolidPainter, OrientedWallsKeepTheirFarSide )
{
    const Box outer{ 1, 5 };
    const Box inner{ 2, 4 };
    // The wall's normals point out of the inner box, so a walk coming from the shell has its
    // opposite vertex on the positive side. With true the wall stops it and the core stays
    // unpainted. With false it passes without toggling, as the wall is not a bounding surface, and
    // the core is painted too.
    for ( const auto walls_outside : { true, false } )
    {
        SCOPED_TRACE( walls_outside );
        auto fixture = test::make_background( test::make_cube( 6 ) );
        const uuid outer_surface;
        mark_box( fixture, outer_surface, outer );
        // oriented holds a reference to this surface, so it must stay alive through the
        // paint_volume call.
        const auto wall = oriented_box( fixture, inner );
        const std::vector< OrientedSurface > oriented{ { *wall, walls_outside } };
        const uuid block;
        internal::BackgroundSolidPainter painter{ *fixture.solid };
        painter.paint_volume(
          block, std::vector< uuid >{ outer_surface }, oriented );
        expect_painted( *fixture.solid, block,
                        [&]( const Point< 3 >& p ) {
                            return outer.contains( p ) &&
                                   !( walls_outside && inner.contains( p ) );
                        } );
    }
}

TEST( BackgroundSolidPainter, SolidWithoutTetrahedraPaintsNothing )
{
    // With no tetrahedron there is no border facet to start from, and paint_volume returns before
    // it builds a walk.
    auto fixture = test::make_background( test::make_solid( {}, {} ) );
    internal::BackgroundSolidPainter painter{ *fixture.solid };
    EXPECT_NO_THROW( painter.paint_volume( uuid{}, {}, {} ) );
}
