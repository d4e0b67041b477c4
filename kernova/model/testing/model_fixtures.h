/*
 * Builds three small models with known geometry and topology: a cube cut into tetrahedra, two
 * pyramids sharing a base, and a square section. Each building function initialises the model
 * library, creates the unique vertices, then adds components from the lowest dimension upwards,
 * because a boundary relation needs both of its ends to exist. One index names both a unique
 * vertex and its point, so meshes and relations are derived from small index tables. The returned
 * structs hold the model and the identifiers of its components in creation order, which the
 * lookups rely on.
 */
#pragma once

#include <array>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/model_library.h>
#include <kernova/model/section_builder.h>
#include <utility>
#include <vector>

/// Small models shared by the model tests, built through the model builders.
namespace quarn::fixtures
{
    /// The unit cube [0,1]^3. Corner i is at (i & 1, (i >> 1) & 1, i >> 2)
    /// and is unique vertex i. Every line has one edge from its lower to its
    /// higher corner; every surface has 4 vertices (its face cycle, seen from
    /// outside counter-clockwise) and triangles (0,1,2), (0,2,3); the block
    /// mesh has the 8 corners (vertex i = corner i) and 6 positive
    /// tetrahedra around the diagonal 0-7. Each unique vertex lists its
    /// corner, then its lines, surfaces and block copies in model order.
    /// Relations: corner-line (lower corner first), line-surface (face cycle
    /// order), surface-block; one model boundary holding the 6 surfaces.
    struct CubeBRep
    {
        // Grouped by axis: entries 0 to 3 join corners differing in bit 0 (x), 4 to 7 in bit 1
        // (y), 8 to 11 in bit 2 (z). Reordering them reorders the model's lines, since line l is
        // created from entry l and line() finds it by the same position.
        static constexpr std::array< std::array< index_t, 2 >, 12 >
          LINE_CORNERS{ { { 0, 1 },
                          { 2, 3 },
                          { 4, 5 },
                          { 6, 7 },
                          { 0, 2 },
                          { 1, 3 },
                          { 4, 6 },
                          { 5, 7 },
                          { 0, 4 },
                          { 1, 5 },
                          { 2, 6 },
                          { 3, 7 } } };
        // Faces z=0, z=1, y=0, y=1, x=0, x=1. Each cycle starts at its lowest corner, so the
        // diagonal from vertex 0 to vertex 2 joins the lowest and highest corners of the face: 0-3
        // for the first, 1-7 for the last. The tetrahedra cut the faces along the same diagonals;
        // rotating a cycle by one would make surface and block triangles disagree.
        static constexpr std::array< std::array< index_t, 4 >, 6 >
          SURFACE_CORNERS{ { { 0, 2, 3, 1 },
                             { 4, 5, 7, 6 },
                             { 0, 1, 5, 4 },
                             { 2, 6, 7, 3 },
                             { 0, 4, 6, 2 },
                             { 1, 3, 7, 5 } } };

        BRep model;
        // Identifiers and not references, so they stay usable when the struct is returned by
        // value. Entry i belongs to corner i, LINE_CORNERS[i] or SURFACE_CORNERS[i].
        std::vector< uuid > corners;
        std::vector< uuid > lines;
        std::vector< uuid > surfaces;
        uuid block;
        uuid boundary;

        static Point< 3 > corner_point( index_t corner )
        {
            // Corner 6 is binary 110: bit 0 gives x = 0, bit 1 gives y = 1 and the shift by two
            // gives z = 1. That last shift is not masked, so the index must stay below 8.
            return Point< 3 >{ { static_cast< double >( corner & 1 ),
                                 static_cast< double >( ( corner >> 1 ) & 1 ),
                                 static_cast< double >( corner >> 2 ) } };
        }

        /// The line joining the two corners (in either order).
        [[nodiscard]] const Line< 3 >& line( index_t a, index_t b ) const
        {
            // Both orders are tried because a face cycle runs along some lines backwards: the
            // first face goes from 3 to 1, while the line is stored as {1, 3}. Corners that share
            // no edge, such as 0 and 3, reach the exception.
            for ( index_t l = 0; l < LINE_CORNERS.size(); l++ )
            {
                const auto& ends = LINE_CORNERS[l];
                if ( ( ends[0] == a && ends[1] == b ) ||
                     ( ends[0] == b && ends[1] == a ) )
                {
                    return model.line( lines[l] );
                }
            }
            throw KernovaException(
              "[CubeBRep] No line joins ", a, " and ", b );
        }
    };

    // Determinant of the three edge vectors leaving p[0]; its sign tells the orientation. Cube
    // corners 0, 1, 3, 7 give the rows (1,0,0), (1,1,0), (1,1,1) and the value 1; four coplanar
    // points give 0.
    inline double six_signed_volume( const std::array< Point< 3 >, 4 >& p )
    {
        std::array< std::array< double, 3 >, 3 > m{};
        for ( local_index_t r = 0; r < 3; r++ )
        {
            for ( local_index_t c = 0; c < 3; c++ )
            {
                m[r][c] = p[r + 1].value( c ) - p[0].value( c );
            }
        }
        return m[0][0] * ( m[1][1] * m[2][2] - m[1][2] * m[2][1] ) -
               m[0][1] * ( m[1][0] * m[2][2] - m[1][2] * m[2][0] ) +
               m[0][2] * ( m[1][0] * m[2][1] - m[1][1] * m[2][0] );
    }

    /// Adds one corner per point, corner i tied to unique vertex i.
    template< typename Model, typename Builder, typename PointOf >
    std::vector< uuid > add_corners( Model& model,
                                     Builder& builder,
                                     index_t nb,
                                     PointOf&& point_of )
    {
        // The builder must write to this same model, since the identifiers it returns are looked
        // up there, and the unique vertices 0 to nb - 1 must have been created before.
        std::vector< uuid > corners;
        for ( index_t c = 0; c < nb; c++ )
        {
            const auto id = builder.add_corner();
            corners.push_back( id );
            builder.corner_mesh_builder( id )->create_point( point_of( c ) );
            // The corner's mesh holds a single point, hence local vertex 0.
            builder.set_unique_vertex( { model.corner( id ).component_id(), 0 },
                                       c );
        }
        return corners;
    }

    /// Adds one-edge lines between the given corners (their unique vertices
    /// are the corner indices), bounded by them.
    template< typename Model,
              typename Builder,
              typename Ends,
              typename PointOf >
    std::vector< uuid > add_lines( Model& model,
                                   Builder& builder,
                                   const std::vector< uuid >& corners,
                                   const Ends& all_ends,
                                   PointOf&& point_of )
    {
        // Line k comes from entry k of all_ends, which lets the callers find a line by searching
        // their own table of ends.
        std::vector< uuid > lines;
        for ( const auto& ends : all_ends )
        {
            const auto id = builder.add_line();
            lines.push_back( id );
            auto mesh = builder.line_mesh_builder( id );
            for ( const auto corner : ends )
            {
                // Points are created in the order of the ends, so mesh vertex v is ends[v], and
                // the unique vertices and relations below depend on it. For ends {3, 0}, vertex 0
                // lies at corner 3.
                mesh->create_point( point_of( corner ) );
            }
            mesh->create_edge( 0, 1 );
            const auto& line = model.line( id );
            for ( local_index_t v = 0; v < 2; v++ )
            {
                builder.set_unique_vertex( { line.component_id(), v },
                                           ends[v] );
                builder.add_corner_line_boundary_relationship(
                  model.corner( corners[ends[v]] ), line );
            }
        }
        return lines;
    }

    inline CubeBRep cube_brep()
    {
        // Runs before any mesh is created, because it also initialises the mesh library.
        KernovaModelLibrary::initialize();
        CubeBRep cube;
        BRepBuilder builder{ cube.model };
        builder.create_unique_vertices( 8 );
        cube.corners =
          add_corners( cube.model, builder, 8, &CubeBRep::corner_point );
        cube.lines = add_lines( cube.model,
                                builder,
                                cube.corners,
                                CubeBRep::LINE_CORNERS,
                                &CubeBRep::corner_point );
        // The lines must be stored in cube.lines by now, since cube.line() looks up the boundary
        // of each face there.
        for ( const auto& face : CubeBRep::SURFACE_CORNERS )
        {
            const auto id = builder.add_surface();
            cube.surfaces.push_back( id );
            auto mesh = builder.surface_mesh_builder( id );
            for ( const auto corner : face )
            {
                mesh->create_point( CubeBRep::corner_point( corner ) );
            }
            // Positions within the face, not cube corners: for the face {4, 5, 7, 6} the two
            // triangles are corners (4, 5, 7) and (4, 7, 6).
            mesh->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
            mesh->create_polygon( std::vector< index_t >{ 0, 2, 3 } );
            // Computed once both triangles exist, so that they become neighbours across their
            // shared edge 0-2.
            mesh->compute_polygon_adjacencies();
            const auto& surface = cube.model.surface( id );
            for ( local_index_t v = 0; v < 4; v++ )
            {
                builder.set_unique_vertex( { surface.component_id(), v },
                                           face[v] );
                // The modulo closes the cycle: for v = 3 the line joins the last vertex back to
                // the first, which is corners 1 and 0 on the first face.
                builder.add_line_surface_boundary_relationship(
                  cube.line( face[v], face[( v + 1 ) % 4] ), surface );
            }
        }
        cube.block = builder.add_block();
        {
            auto mesh = builder.block_mesh_builder( cube.block );
            // Creating tetrahedra needs the specialised builder. The cast is to a reference, so a
            // block mesh of another kind throws std::bad_cast here.
            auto& tetrahedra =
              dynamic_cast< TetrahedralSolidBuilder< 3 >& >( *mesh );
            for ( index_t c = 0; c < 8; c++ )
            {
                mesh->create_point( CubeBRep::corner_point( c ) );
            }
            // The six orders in which the bits 1, 2 and 4 can be added to walk along cube edges
            // from corner 0 to corner 7. Each walk spans one tetrahedron of volume 1/6, and
            // together they fill the cube.
            const std::array< std::array< index_t, 3 >, 6 > axes{
                { { 1, 2, 4 },
                  { 1, 4, 2 },
                  { 2, 1, 4 },
                  { 2, 4, 1 },
                  { 4, 1, 2 },
                  { 4, 2, 1 } }
            };
            for ( const auto& steps : axes )
            {
                // The order {2, 4, 1} visits corners 0, 2, 6, 7. The third step is not read, as
                // the three add up to 7.
                std::array< index_t, 4 > tetrahedron{
                    0, steps[0], steps[0] + steps[1], 7
                };
                std::array< Point< 3 >, 4 > points;
                for ( local_index_t v = 0; v < 4; v++ )
                {
                    points[v] = CubeBRep::corner_point( tetrahedron[v] );
                }
                // Half of the orders come out inverted: {1, 4, 2} gives 0, 1, 5, 7 with the value
                // -1. Swapping two vertices flips the sign, so 0, 5, 1, 7 is stored.
                if ( six_signed_volume( points ) < 0 )
                {
                    std::swap( tetrahedron[1], tetrahedron[2] );
                }
                tetrahedra.create_tetrahedron( tetrahedron );
            }
            mesh->compute_polyhedron_adjacencies();
        }
        const auto& block = cube.model.block( cube.block );
        for ( index_t c = 0; c < 8; c++ )
        {
            builder.set_unique_vertex( { block.component_id(), c }, c );
        }
        cube.boundary = builder.add_model_boundary();
        for ( const auto& id : cube.surfaces )
        {
            // Each surface is linked twice, as a side of the block and as an item of the model
            // boundary; neither call stands in for the other.
            builder.add_surface_block_boundary_relationship(
              cube.model.surface( id ), block );
            builder.add_surface_in_model_boundary(
              cube.model.surface( id ),
              cube.model.model_boundary( cube.boundary ) );
        }
        return cube;
    }

    /// Two square pyramids glued by their base, the surface between two
    /// blocks. Unique vertices: 0 (0,0,0), 1 (1,0,0), 2 (1,1,0), 3 (0,1,0),
    /// apex 4 (0.5,0.5,1) and apex 5 (0.5,0.5,-1), each with its corner.
    /// Lines join the base cycle and each base corner to both apexes, one
    /// edge from the first listed end. Surface 0 is the base, vertices 0..3
    /// with triangles (0,1,2), (0,2,3); surfaces 1..4 are (i, i+1, 4) and
    /// 5..8 are (i+1, i, 5), local vertex = position in that list. Block 0
    /// (upper) has vertices 0..4, block 1 (lower) vertices 0..3 then 5, both
    /// with the tetrahedra on (0,1,2) and (0,2,3). The base bounds both
    /// blocks.
    struct TwoPyramidsBRep
    {
        BRep model;
        std::vector< uuid > corners;
        std::vector< uuid > lines;
        std::vector< uuid > surfaces;
        std::array< uuid, 2 > blocks;

        static Point< 3 > point( index_t vertex )
        {
            static constexpr std::array< std::array< double, 3 >, 6 > points{
                { { 0, 0, 0 },
                  { 1, 0, 0 },
                  { 1, 1, 0 },
                  { 0, 1, 0 },
                  { 0.5, 0.5, 1 },
                  { 0.5, 0.5, -1 } }
            };
            return Point< 3 >{ points[vertex] };
        }

        [[nodiscard]] const Surface< 3 >& base() const
        {
            // Relies on the base being the first face built. two_pyramids_brep() already calls
            // this while adding the blocks, so the surfaces must be complete by then.
            return model.surface( surfaces.front() );
        }

        [[nodiscard]] const Block< 3 >& block( index_t b ) const
        {
            return model.block( blocks[b] );
        }
    };

    inline TwoPyramidsBRep two_pyramids_brep()
    {
        KernovaModelLibrary::initialize();
        TwoPyramidsBRep pyramids;
        auto& model = pyramids.model;
        BRepBuilder builder{ model };
        builder.create_unique_vertices( 6 );
        pyramids.corners =
          add_corners( model, builder, 6, &TwoPyramidsBRep::point );
        std::vector< std::array< index_t, 2 > > ends;
        for ( index_t i = 0; i < 4; i++ )
        {
            ends.push_back( { i, ( i + 1 ) % 4 } );
            ends.push_back( { i, 4 } );
            ends.push_back( { i, 5 } );
        }
        pyramids.lines = add_lines(
          model, builder, pyramids.corners, ends, &TwoPyramidsBRep::point );
        // Searches the table of ends, relying on line l having been built from ends[l]. Without
        // the explicit return type the lambda would return the line by value and not a reference
        // into the model.
        const auto line_between = [&]( index_t a, index_t b ) -> const auto&
        {
            for ( index_t l = 0; l < ends.size(); l++ )
            {
                if ( ( ends[l][0] == a && ends[l][1] == b ) ||
                     ( ends[l][0] == b && ends[l][1] == a ) )
                {
                    return model.line( pyramids.lines[l] );
                }
            }
            throw KernovaException( "[TwoPyramidsBRep] No line" );
        };
        // The base turns counter-clockwise seen from above, so its normal points into the upper
        // block and out of the lower one; a shared surface cannot face outwards from both.
        std::vector< std::vector< index_t > > faces{ { 0, 1, 2, 3 } };
        for ( index_t i = 0; i < 4; i++ )
        {
            faces.push_back( { i, ( i + 1 ) % 4, 4 } );
        }
        // The base edge is reversed because the apex is below: (1, 0, 5) faces outwards, where (0,
        // 1, 5) would face inwards.
        for ( index_t i = 0; i < 4; i++ )
        {
            faces.push_back( { ( i + 1 ) % 4, i, 5 } );
        }
        for ( const auto& face : faces )
        {
            const auto id = builder.add_surface();
            pyramids.surfaces.push_back( id );
            auto mesh = builder.surface_mesh_builder( id );
            for ( const auto vertex : face )
            {
                mesh->create_point( TwoPyramidsBRep::point( vertex ) );
            }
            mesh->create_polygon( std::vector< index_t >{ 0, 1, 2 } );
            if ( face.size() == 4 )
            {
                mesh->create_polygon( std::vector< index_t >{ 0, 2, 3 } );
            }
            mesh->compute_polygon_adjacencies();
            const auto& surface = model.surface( id );
            for ( local_index_t v = 0; v < face.size(); v++ )
            {
                builder.set_unique_vertex( { surface.component_id(), v },
                                           face[v] );
                builder.add_line_surface_boundary_relationship(
                  line_between( face[v], face[( v + 1 ) % face.size()] ),
                  surface );
            }
        }
        for ( index_t b = 0; b < 2; b++ )
        {
            const index_t apex = 4 + b;
            pyramids.blocks[b] = builder.add_block();
            auto mesh = builder.block_mesh_builder( pyramids.blocks[b] );
            auto& tetrahedra =
              dynamic_cast< TetrahedralSolidBuilder< 3 >& >( *mesh );
            for ( index_t v = 0; v < 4; v++ )
            {
                mesh->create_point( TwoPyramidsBRep::point( v ) );
            }
            // The apex becomes local vertex 4 in both blocks, so the tetrahedra below can end in 4
            // whichever block is being built. Only the unique vertex differs: 4 in block 0 and 5
            // in block 1.
            mesh->create_point( TwoPyramidsBRep::point( apex ) );
            for ( const auto& base : { std::array< index_t, 3 >{ 0, 1, 2 },
                                       std::array< index_t, 3 >{ 0, 2, 3 } } )
            {
                std::array< index_t, 4 > tetrahedron{
                    base[0], base[1], base[2], 4
                };
                // With the apex under the base, the order (0, 1, 2, apex) has a negative volume:
                // six times it is 1 in the upper block and -1 in the lower one. The swap makes
                // both positive.
                if ( b == 1 )
                {
                    std::swap( tetrahedron[1], tetrahedron[2] );
                }
                tetrahedra.create_tetrahedron( tetrahedron );
            }
            mesh->compute_polyhedron_adjacencies();
            const auto& block = model.block( pyramids.blocks[b] );
            for ( index_t v = 0; v < 5; v++ )
            {
                builder.set_unique_vertex( { block.component_id(), v },
                                           v < 4 ? v : apex );
            }
            builder.add_surface_block_boundary_relationship( pyramids.base(),
                                                             block );
            // Block 0 takes surfaces 1 to 4 and block 1 takes 5 to 8, following the order in which
            // the faces were listed.
            for ( index_t s = 1 + 4 * b; s < 5 + 4 * b; s++ )
            {
                builder.add_surface_block_boundary_relationship(
                  model.surface( pyramids.surfaces[s] ), block );
            }
        }
        return pyramids;
    }

    /// The unit square [0,1]^2: corners 0 (0,0), 1 (1,0), 2 (1,1), 3 (0,1)
    /// (unique vertices 0..3), lines i from corner i to corner (i+1) mod 4,
    /// one surface whose vertices are the 4 corners and the centre 4
    /// (unique vertex 4, held by the surface only) with triangles (i, i+1,
    /// 4). Relations: corner-line, line-surface; one model boundary holding
    /// the 4 lines.
    struct SquareSection
    {
        Section model;
        std::vector< uuid > corners;
        std::vector< uuid > lines;
        uuid surface;
        uuid boundary;

        static Point< 2 > point( index_t vertex )
        {
            static constexpr std::array< std::array< double, 2 >, 5 > points{
                { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0.5, 0.5 } }
            };
            return Point< 2 >{ points[vertex] };
        }
    };

    inline SquareSection square_section()
    {
        KernovaModelLibrary::initialize();
        SquareSection square;
        SectionBuilder builder{ square.model };
        builder.create_unique_vertices( 5 );
        square.corners =
          add_corners( square.model, builder, 4, &SquareSection::point );
        std::vector< std::array< index_t, 2 > > ends;
        for ( index_t l = 0; l < 4; l++ )
        {
            // The last entry is {3, 0}, so the first end is not always the lower corner, unlike in
            // the cube.
            ends.push_back( { l, ( l + 1 ) % 4 } );
        }
        square.lines = add_lines(
          square.model, builder, square.corners, ends, &SquareSection::point );
        square.surface = builder.add_surface();
        {
            auto mesh = builder.surface_mesh_builder( square.surface );
            for ( index_t v = 0; v < 5; v++ )
            {
                mesh->create_point( SquareSection::point( v ) );
            }
            for ( index_t i = 0; i < 4; i++ )
            {
                // A fan around the centre: triangle i rests on line i and turns counter-clockwise.
                // For i = 3 it is (3, 0, 4).
                mesh->create_polygon(
                  std::vector< index_t >{ i, ( i + 1 ) % 4, 4 } );
            }
            mesh->compute_polygon_adjacencies();
        }
        const auto& surface = square.model.surface( square.surface );
        for ( index_t v = 0; v < 5; v++ )
        {
            builder.set_unique_vertex( { surface.component_id(), v }, v );
        }
        square.boundary = builder.add_model_boundary();
        for ( const auto& id : square.lines )
        {
            // The lines already follow the outline of the square, so the relations come out in
            // cycle order without a search by ends.
            builder.add_line_surface_boundary_relationship(
              square.model.line( id ), surface );
            builder.add_line_in_model_boundary(
              square.model.line( id ),
              square.model.model_boundary( square.boundary ) );
        }
        return square;
    }
} // namespace quarn::fixtures
