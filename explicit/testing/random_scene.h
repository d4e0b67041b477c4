/*
 * Draws random triangulated surfaces, curves and point sets from a 64-bit seed, as input for the
 * modeller. Sheets are first described by a centre and two in-plane axes, then meshed, and the
 * descriptions are kept so that later steps can place edges, vertices, curves and points on them.
 * One maker holds the generator, the scene being filled and these descriptions; each draw advances
 * the generator, so adding, removing or reordering a draw changes what a seed gives from there on.
 * A make function moves the scene out when it ends, so a maker serves for a single call.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <explicit/meshes.h>
#include <explicit/testing/explicit_meshes.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

/// Random scenes of crossing sheets, curves and points for the explicit
/// modeller: a few small surfaces crossing near the centre of a box of side
/// 100, with some of the hard configurations (triple points, coincident and
/// near-parallel sheets, edges and vertices on other surfaces, curves and
/// points on surfaces). The same seed gives the same scene everywhere.
namespace quarn::explicit_testing
{
    using Xyz = std::array< double, 3 >;

    // Returns a + scale * b, with a left unscaled; a scale of -1 gives the vector from b to a.
    inline Xyz scene_add( const Xyz& a, const Xyz& b, double scale = 1 )
    {
        return { a[0] + scale * b[0], a[1] + scale * b[1], a[2] + scale * b[2] };
    }

    inline Xyz scene_cross( const Xyz& a, const Xyz& b )
    {
        return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                 a[0] * b[1] - a[1] * b[0] };
    }

    inline Xyz scene_normalized( const Xyz& a )
    {
        const auto length = std::sqrt( a[0] * a[0] + a[1] * a[1] + a[2] * a[2] );
        return { a[0] / length, a[1] / length, a[2] / length };
    }

    /// A square sheet: centre, orthonormal in-plane axes, half side, cells
    /// per side (0: one triangle only).
    struct SceneSheet
    {
        Xyz centre;
        // u and v must stay orthonormal: normal() and at() rely on it for a unit normal and true
        // distances.
        Xyz u;
        Xyz v;
        double half{ 5 };
        index_t cells{ 1 };
        /// Position of its surface in the scene.
        index_t surface{ NO_ID };

        [[nodiscard]] Xyz normal() const { return scene_cross( u, v ); }

        /// The point at (a, b) in [-1, 1]² of the sheet.
        [[nodiscard]] Xyz at( double a, double b ) const
        {
            return scene_add( scene_add( centre, u, a * half ), v, b * half );
        }
    };

    /// The sheet's surface: one triangle, or cells x cells squares of two
    /// triangles.
    inline std::unique_ptr< TriangulatedSurface< 3 > > make_sheet_surface(
      const SceneSheet& sheet )
    {
        Coordinates points;
        std::vector< std::array< index_t, 3 > > triangles;
        if ( sheet.cells == 0 )
        {
            // Corner (1, 1) is left out: the triangle covers the part of the square where a + b <=
            // 0, which point_on relies on.
            points = { sheet.at( -1, -1 ), sheet.at( 1, -1 ), sheet.at( -1, 1 ) };
            triangles = { { 0, 1, 2 } };
            return make_surface( points, triangles );
        }
        const auto n = sheet.cells;
        for ( index_t j = 0; j <= n; j++ )
        {
            for ( index_t i = 0; i <= n; i++ )
            {
                // Vertices go row by row, u fastest. With n = 2 the parameters are -1, 0 and 1;
                // dividing last makes the last one exactly 1, so the grid keeps the sheet's full
                // size.
                points.push_back( sheet.at( -1. + 2. * i / n, -1. + 2. * j / n ) );
            }
        }
        for ( index_t j = 0; j < n; j++ )
        {
            for ( index_t i = 0; i < n; i++ )
            {
                // Rows hold n + 1 vertices, so a + n + 1 is the vertex above a. With n = 2, j = 1,
                // i = 0: a = 3 and the triangles are (3, 4, 7) and (3, 7, 6), which share the
                // diagonal 3-7 and turn the same way round.
                const auto a = j * ( n + 1 ) + i;
                triangles.push_back( { a, a + 1, a + n + 2 } );
                triangles.push_back( { a, a + n + 2, a + n + 1 } );
            }
        }
        return make_surface( points, triangles );
    }

    struct RandomScene
    {
        std::uint64_t seed{ 0 };
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
        std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
        std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
        /// The configurations drawn, for messages.
        std::string features;

        [[nodiscard]] Meshes meshes() const
        {
            return meshes_of( surfaces, curves, point_sets );
        }
    };

    /// Configurations that may be left out of a scene (drawn all the same,
    /// so that a seed keeps its other draws).
    struct RandomSceneOptions
    {
        /// Copies of a sheet shifted or rotated in its plane.
        bool moved_coincident_sheets{ true };
        /// Sheets crossing another at 1e-3 to 1e-6 rad.
        bool near_parallel_sheets{ true };
        /// Points 5e-7 above a sheet.
        bool points_near_sheets{ true };
    };

    // Each sheet goes through add_sheet, which records its description as well as its mesh; loose
    // triangles go straight to scene_.surfaces and can't be picked by some_sheet.
    class RandomSceneMaker
    {
    public:
        explicit RandomSceneMaker( std::uint64_t seed,
                                   RandomSceneOptions options = {} )
          : random_( seed ), options_( options )
        {
            scene_.seed = seed;
        }

        // Adds two or three sheets first, because the optional steps pick from sheets_, which must
        // not be empty. Each step has its own chance, so a scene may combine several, and a later
        // step may pick a sheet added by an earlier one.
        RandomScene make()
        {
            const auto nb_sheets = 2 + below( 2 );
            for ( index_t s = 0; s < nb_sheets; s++ )
            {
                add_sheet( random_sheet( scene_add( CENTRE, random_offset( 2 ) ) ) );
            }
            if ( chance( 0.25 ) )
            {
                triple_point();
            }
            if ( chance( 0.25 ) )
            {
                coincident_sheet();
            }
            // chance stands on the left of && so that its draw is consumed even when the option is
            // off.
            if ( chance( 0.25 ) && options_.near_parallel_sheets )
            {
                near_parallel_sheet();
            }
            if ( chance( 0.2 ) )
            {
                edge_on_sheet();
            }
            if ( chance( 0.2 ) )
            {
                vertex_near_sheet();
            }
            if ( chance( 0.4 ) )
            {
                curves();
            }
            if ( chance( 0.4 ) )
            {
                points();
            }
            return std::move( scene_ );
        }

        /// Two or three sheets, one of them crossed by a copy of itself turned
        /// by 1e-5 to 1e-7 rad about an in-plane axis through a point near its
        /// centre.
        RandomScene make_near_parallel()
        {
            note( "near-parallel kind" );
            const auto nb_sheets = 1 + below( 2 );
            for ( index_t s = 0; s < nb_sheets; s++ )
            {
                add_sheet( random_sheet( scene_add( CENTRE, random_offset( 2 ) ) ) );
            }
            // A copy, not a reference: the changes below must leave the original sheet alone, and
            // add_sheet may reallocate sheets_.
            auto sheet = some_sheet();
            // The exponent is uniform, so each decade is equally likely: a draw at the middle
            // gives 1e-6 rad, which lifts the border of a sheet of half side 5 by 5e-6.
            const double angle = std::pow( 10., uniform( -7, -5 ) );
            // Taken before v turns, so that both turns below are measured against the original
            // plane.
            const auto n = sheet.normal();
            sheet.v = turned_towards( sheet.v, n, angle );
            sheet.centre = scene_add( sheet.centre, sheet.u, uniform( -1, 1 ) );
            sheet.cells = below( 3 );
            add_sheet( sheet );
            // The sheet already stands at +angle, so turning by -2 * angle puts it at about
            // -angle: for 1e-6, the copies lie at +1e-6 and -1e-6 from the original and 2e-6 from
            // each other.
            if ( chance( 0.3 ) )
            {
                // A third copy, turned the other way.
                sheet.v = turned_towards( sheet.v, n, -2 * angle );
                add_sheet( sheet );
            }
            return std::move( scene_ );
        }

        /// A few triangles near the centre whose features are near the
        /// tolerance 1e-6: vertices of distinct triangles 3e-7 to 3e-6
        /// apart, slivers 1e-7 to 5e-6 high, vertices that far from another
        /// triangle, points and curve ends that far from a triangle.
        RandomScene make_tolerance_scale()
        {
            note( "tolerance-scale kind" );
            add_sheet( random_sheet( scene_add( CENTRE, random_offset( 1 ) ) ) );
            std::vector< std::array< Xyz, 3 > > triangles;
            // Spans about 3.2e-7 to 5.0e-6, evenly in the exponent, so that both sides of the
            // tolerance 1e-6 are drawn.
            const auto tiny = [this] { return std::pow( 10., uniform( -6.5, -5.3 ) ); };
            const auto nb_triangles = 3 + below( 8 );
            for ( index_t t = 0; t < nb_triangles; t++ )
            {
                std::array< Xyz, 3 > triangle;
                // The first triangle has no other to lean on, so it gets kind 0 without a draw.
                const auto kind = triangles.empty() ? 0 : below( 4 );
                if ( kind == 1 )
                {
                    // Shares a vertex, moved by a tiny distance.
                    const auto& other = triangles[below( triangles.size() )];
                    triangle[0] = scene_add( other[below( 3 )], random_direction(), tiny() );
                }
                else if ( kind == 2 )
                {
                    // A vertex a tiny distance off another triangle.
                    const auto& other = triangles[below( triangles.size() )];
                    // Weights of the second and third corners; the first gets 1 - a - b, which
                    // stays at about 0.05 or more. With a = 0.8, b lies in [0.05, 0.15), so the
                    // point is inside the triangle.
                    const auto a = uniform( 0.1, 0.8 );
                    const auto b = uniform( 0.05, 0.95 - a );
                    Xyz inside = scene_add( scene_add( other[0], scene_add( other[1], other[0], -1 ), a ),
                                            scene_add( other[2], other[0], -1 ), b );
                    const auto normal = scene_normalized( scene_cross(
                      scene_add( other[1], other[0], -1 ), scene_add( other[2], other[0], -1 ) ) );
                    // The offset follows the unit normal, so tiny() is the distance to the plane
                    // itself; the sign picks the side.
                    triangle[0] = scene_add( inside, normal, chance( 0.5 ) ? tiny() : -tiny() );
                }
                else
                {
                    triangle[0] = scene_add( CENTRE, random_offset( 1 ) );
                }
                triangle[1] = scene_add( triangle[0], random_direction(), uniform( 0.5, 5 ) );
                if ( kind == 3 )
                {
                    // A sliver: its third vertex a tiny height off its base.
                    const auto base = scene_add( triangle[1], triangle[0], -1 );
                    // Orthogonal to the base, so tiny() is the height of the sliver. The foot lies
                    // at 0.2 to 0.8 of the base, which keeps the third vertex away from both ends.
                    const auto side = scene_normalized( scene_cross( base, random_direction() ) );
                    triangle[2] = scene_add( scene_add( triangle[0], base, uniform( 0.2, 0.8 ) ), side,
                                             tiny() );
                }
                else
                {
                    triangle[2] = scene_add( triangle[0], random_direction(), uniform( 0.5, 5 ) );
                }
                triangles.push_back( triangle );
                scene_.surfaces.push_back(
                  make_surface( { triangle[0], triangle[1], triangle[2] }, { { 0, 1, 2 } } ) );
            }
            if ( chance( 0.3 ) )
            {
                note( "point near a triangle" );
                const auto& triangle = triangles[below( triangles.size() )];
                scene_.point_sets.push_back( make_point_set(
                  { scene_add( triangle[below( 3 )], random_direction(), tiny() ) } ) );
            }
            if ( chance( 0.3 ) )
            {
                note( "curve end near a triangle" );
                const auto& triangle = triangles[below( triangles.size() )];
                const auto end = scene_add( triangle[below( 3 )], random_direction(), tiny() );
                scene_.curves.push_back( make_curve(
                  { end, scene_add( end, random_direction(), uniform( 1, 4 ) ) }, { { 0, 1 } } ) );
            }
            return std::move( scene_ );
        }

        /// 50 to 80 sheets of one or two triangles crossing near the centre.
        RandomScene make_many_sheets()
        {
            note( "many-sheet kind" );
            const auto nb_sheets = 50 + below( 31 );
            for ( index_t s = 0; s < nb_sheets; s++ )
            {
                auto sheet = random_sheet( scene_add( CENTRE, random_offset( 4 ) ) );
                // Replaces the 0 to 3 cells drawn by random_sheet with 0 or 1; that earlier draw
                // is consumed all the same.
                sheet.cells = below( 2 );
                add_sheet( sheet );
            }
            return std::move( scene_ );
        }

    private:
        static constexpr Xyz CENTRE{ 50, 50, 50 };

        /// The unit vector v turned by the angle towards the unit vector n
        /// (orthogonal to it).
        static Xyz turned_towards( const Xyz& v, const Xyz& n, double angle )
        {
            // Computes cos(angle) v + sin(angle) n; the zero vector is there because scene_add
            // scales its second operand only. Normalizing matters when v isn't quite orthogonal to
            // n, as in the second turn of make_near_parallel.
            return scene_normalized( scene_add(
              scene_add( Xyz{ 0, 0, 0 }, v, std::cos( angle ) ), n, std::sin( angle ) ) );
        }

        /// In [0, 1), from the top 53 bits: the same on every platform.
        double uniform() { return static_cast< double >( random_() >> 11 ) * 0x1.0p-53; }

        // Written out because the standard leaves the algorithm of std::uniform_real_distribution
        // to each library, so its values could differ between platforms. A draw of 0.25 in [-7,
        // -5) gives -6.5.
        double uniform( double low, double high )
        {
            return low + ( high - low ) * uniform();
        }

        // Truncation gives 0 to count - 1: a draw of 0.6 with count 4 gives 2. A count of 0 gives
        // 0 too, which isn't a valid index, so the lists indexed this way must not be empty.
        index_t below( index_t count )
        {
            return static_cast< index_t >( uniform() * count );
        }

        bool chance( double probability ) { return uniform() < probability; }

        Xyz random_offset( double size )
        {
            return { uniform( -size, size ), uniform( -size, size ),
                     uniform( -size, size ) };
        }

        // Draws points in the cube until one falls in the ball, so that directions towards the
        // corners of the cube are not favoured. About half of the tries pass, so the number of
        // draws varies from call to call.
        Xyz random_direction()
        {
            while ( true )
            {
                const auto d = random_offset( 1 );
                const auto length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                if ( length2 > 0.01 && length2 <= 1 )
                {
                    return scene_normalized( d );
                }
            }
        }

        SceneSheet sheet_with_normal( const Xyz& centre, const Xyz& normal )
        {
            auto other = random_direction();
            // Directions within about 26 degrees of the normal's line are drawn again: their cross
            // product with the normal would be short and u poorly defined. At 0.9 its length is
            // still sqrt(1 - 0.81), about 0.44.
            while ( std::fabs( normal[0] * other[0] + normal[1] * other[1] +
                               normal[2] * other[2] ) > 0.9 )
            {
                other = random_direction();
            }
            const auto u = scene_normalized( scene_cross( normal, other ) );
            // In this order u cross v gives the normal back, so SceneSheet::normal() has the side
            // asked for.
            const auto v = scene_cross( normal, u );
            const auto half = uniform( 3, 8 );
            return SceneSheet{ centre, u, v, half, below( 4 ) };
        }

        SceneSheet random_sheet( const Xyz& centre )
        {
            return sheet_with_normal( centre, random_direction() );
        }

        // Takes a copy because the surface index is set on it: a sheet copied from another still
        // holds the other's index. The index is the size before the push, so it must be read
        // first.
        void add_sheet( SceneSheet sheet )
        {
            sheet.surface = static_cast< index_t >( scene_.surfaces.size() );
            sheets_.push_back( sheet );
            scene_.surfaces.push_back( make_sheet_surface( sheet ) );
        }

        // The reference points into sheets_ and lasts until the next add_sheet; callers that add a
        // sheet copy it first.
        const SceneSheet& some_sheet() { return sheets_[below( sheets_.size() )]; }

        /// A point of the sheet inside its first triangle.
        Xyz point_on( const SceneSheet& sheet )
        {
            // The bounds keep a + b below -0.1, hence off the long side a + b = 0 of a
            // one-triangle sheet. With a = 0.2, b lies in [-0.8, -0.3). On a finer sheet the point
            // may fall in another triangle than the first.
            const auto a = uniform( -0.8, 0.2 );
            const auto b = uniform( -0.8, -0.1 - a );
            return sheet.at( a, b );
        }

        void note( const char* feature )
        {
            scene_.features += scene_.features.empty() ? "" : ", ";
            scene_.features += feature;
        }

        // The three sheets share p as centre and have mutually orthogonal normals, so p lies in
        // all three planes. For a one-triangle sheet the centre is the middle of its long side.
        void triple_point()
        {
            note( "triple point" );
            const auto p = scene_add( CENTRE, random_offset( 1 ) );
            const auto a = random_direction();
            const auto b = scene_normalized( scene_cross( a, random_direction() ) );
            const auto c = scene_cross( a, b );
            for ( const auto& normal : { a, b, c } )
            {
                add_sheet( sheet_with_normal( p, normal ) );
            }
        }

        void coincident_sheet()
        {
            auto sheet = some_sheet();
            const auto kind = options_.moved_coincident_sheets ? below( 3 ) : 0;
            if ( kind == 1 )
            {
                note( "coincident shifted sheet" );
                sheet.centre = scene_add(
                  scene_add( sheet.centre, sheet.u, uniform( -1, 1 ) ), sheet.v,
                  uniform( -1, 1 ) );
            }
            else if ( kind == 2 )
            {
                note( "coincident rotated sheet" );
                // Stays short of a quarter turn, about 1.571, which would map the square onto
                // itself.
                const auto angle = uniform( 0.1, 1.5 );
                const auto u = scene_add( Xyz{ 0, 0, 0 }, sheet.u, std::cos( angle ) );
                const auto u2 = scene_add( u, sheet.v, std::sin( angle ) );
                // Set before u, as normal() still needs both old axes; with u2 already in place
                // the product would be shorter than 1 and v no longer a unit vector.
                sheet.v = scene_cross( sheet.normal(), u2 );
                sheet.u = u2;
            }
            else
            {
                note( "identical sheet" );
            }
            add_sheet( sheet );
        }

        void near_parallel_sheet()
        {
            note( "near-parallel sheet" );
            auto sheet = some_sheet();
            const double angle = std::pow( 10., -3. - static_cast< double >( below( 4 ) ) );
            // Rotate v towards the normal around u.
            sheet.v = turned_towards( sheet.v, sheet.normal(), angle );
            sheet.centre = scene_add( sheet.centre, sheet.u, uniform( -1, 1 ) );
            sheet.cells = below( 2 );
            add_sheet( sheet );
        }

        void edge_on_sheet()
        {
            note( "triangle edge on a sheet" );
            // Two points of the sheet make an edge lying in it, up to rounding; the third vertex
            // starts from a and leaves in a free direction. The reference stays valid, since the
            // triangle isn't added to sheets_.
            const auto& sheet = some_sheet();
            const auto a = point_on( sheet );
            const auto b = point_on( sheet );
            const auto c = scene_add( a, random_direction(), uniform( 2, 5 ) );
            scene_.surfaces.push_back(
              make_surface( { a, b, c }, { { 0, 1, 2 } } ) );
        }

        void vertex_near_sheet()
        {
            note( "vertex 1e-7 from a sheet" );
            const auto& sheet = some_sheet();
            const auto a = scene_add( point_on( sheet ), sheet.normal(),
                                      chance( 0.5 ) ? 1e-7 : -1e-7 );
            const auto b = scene_add( a, random_direction(), uniform( 2, 5 ) );
            const auto c = scene_add( a, random_direction(), uniform( 2, 5 ) );
            scene_.surfaces.push_back(
              make_surface( { a, b, c }, { { 0, 1, 2 } } ) );
        }

        void curves()
        {
            const auto& sheet = some_sheet();
            const auto kind = below( 3 );
            if ( kind == 0 )
            {
                note( "curve piercing a sheet" );
                const auto through = point_on( sheet );
                const auto direction = random_direction();
                // The middle vertex slides within 0.5 of the piercing point, so the sheet is met
                // by the first edge or the second, near their common vertex.
                scene_.curves.push_back( make_curve(
                  { scene_add( through, direction, -3 ),
                    scene_add( through, direction, uniform( -0.5, 0.5 ) ),
                    scene_add( through, direction, 3 ) },
                  { { 0, 1 }, { 1, 2 } } ) );
            }
            else if ( kind == 1 )
            {
                note( "curve along a sheet edge" );
                const auto& mesh = *scene_.surfaces[sheet.surface];
                // Read back from the mesh, so that the curve's ends hold the same values as the
                // vertices rather than recomputed ones.
                const auto& p0 = mesh.point( mesh.polygon_vertex( { 0, 0 } ) );
                const auto& p1 = mesh.point( mesh.polygon_vertex( { 0, 1 } ) );
                scene_.curves.push_back( make_curve(
                  { { p0.value( 0 ), p0.value( 1 ), p0.value( 2 ) },
                    { p1.value( 0 ), p1.value( 1 ), p1.value( 2 ) } },
                  { { 0, 1 } } ) );
            }
            else
            {
                note( "crossing curves" );
                const auto cross = scene_add( CENTRE, random_offset( 2 ) );
                for ( index_t c = 0; c < 2; c++ )
                {
                    const auto direction = random_direction();
                    scene_.curves.push_back(
                      make_curve( { scene_add( cross, direction, -4 ),
                                    scene_add( cross, direction, 4 ) },
                                  { { 0, 1 } } ) );
                }
            }
        }

        void points()
        {
            const auto& sheet = some_sheet();
            const auto& mesh = *scene_.surfaces[sheet.surface];
            Coordinates points;
            const auto kind = below( options_.points_near_sheets ? 4 : 3 );
            if ( kind == 0 )
            {
                note( "point inside a triangle" );
                points.push_back( point_on( sheet ) );
            }
            else if ( kind == 1 )
            {
                note( "point on a shared edge" );
                // (0, -1) is the middle of the single triangle's first side. Otherwise (0, 0) lies
                // on a diagonal for 1 or 3 cells, and is the middle vertex of the grid for 2.
                points.push_back( sheet.cells == 0 ? sheet.at( 0, -1 ) : sheet.at( 0, 0 ) );
            }
            else if ( kind == 2 )
            {
                note( "point on a vertex" );
                const auto& p = mesh.point( 0 );
                points.push_back( { p.value( 0 ), p.value( 1 ), p.value( 2 ) } );
            }
            else
            {
                note( "point 5e-7 above a sheet" );
                points.push_back( scene_add( point_on( sheet ), sheet.normal(), 5e-7 ) );
            }
            scene_.point_sets.push_back( make_point_set( points ) );
        }

        std::mt19937_64 random_;
        RandomSceneOptions options_;
        RandomScene scene_;
        // Can be shorter than scene_.surfaces, so reach a sheet's mesh through its surface index,
        // not through its position here.
        std::vector< SceneSheet > sheets_;
    };

    /// The scene of a seed.
    inline RandomScene make_random_scene( std::uint64_t seed,
                                          RandomSceneOptions options = {} )
    {
        return RandomSceneMaker{ seed, options }.make();
    }

    /// The scene of a seed for the stress tool, of a kind chosen by the seed
    /// modulo 5: the random scene above (0, 1), two or three near-parallel
    /// sheets (2), features near the tolerance (3), many sheets (4).
    inline RandomScene make_stress_scene( std::uint64_t seed )
    {
        RandomSceneMaker maker{ seed };
        // Consecutive seeds cycle through the kinds: seed 7 gives 2, a near-parallel scene. Seeds
        // 5 and 6 give the scenes make_random_scene returns for them with default options.
        switch ( seed % 5 )
        {
        case 2:
            return maker.make_near_parallel();
        case 3:
            return maker.make_tolerance_scale();
        case 4:
            return maker.make_many_sheets();
        default:
            return maker.make();
        }
    }
} // namespace quarn::explicit_testing
