/*
 * Turns a seed into triangulated surfaces for the mesher, with a text that says what was drawn.
 * One maker object seeds a single generator, picks a scene routine from the seed, and lets that
 * routine append surfaces and a note to one shared result, which is then moved out. Apart from the
 * explicit modeller's scenes, the routines draw their parameters from that shared generator, so
 * adding, removing or reordering a draw changes the rest of the scene for the same seed. Flat
 * sheets are shrunk until they fit their bounds, while closed boxes, the curved grid and the
 * explicit surfaces are added as computed.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/random_scene.h>
#include <numbers>
#include <orvane/testing/mesher_scenes.h>
#include <random>
#include <string>
#include <vector>

/// Random scenes of the Mesher in the unit box, meshed in the box
/// [-0.1, 1.1]³: crossing sheets, the closed unit box with sheets, sheets
/// through one point, near-parallel sheets, closed boxes, a curved sheet and
/// a plane, and the explicit modeller's random scenes (their surfaces, scaled
/// into the unit box). The seed chooses the kind (seed mod 7) and draws the
/// rest; the same seed gives the same scene everywhere.
namespace quarn::mesher_testing
{
    // Must agree with the switch in make(): remainders 0 to 5 have a case of their own and 6 falls
    // to the default, so a larger value sends the new remainders to the explicit scenes until
    // cases are added.
    inline constexpr std::uint64_t MESHER_SCENE_KINDS{ 7 };

    struct MesherRandomScene
    {
        MesherScene scene;
        /// The kind and what was drawn, for messages.
        std::string description;
    };

    // Serves one scene: the draws advance random_ and the routines append to result_, so a maker
    // is built, asked once through make(), and dropped.
    class MesherSceneMaker
    {
    public:
        using Xyz = explicit_testing::Xyz;

        explicit MesherSceneMaker( std::uint64_t seed )
          : seed_( seed ), random_( seed )
        {
            result_.scene.box = scene_box();
        }

        MesherRandomScene make()
        {
            switch ( seed_ % MESHER_SCENE_KINDS )
            {
            case 0:
                crossing_sheets();
                break;
            case 1:
                box_with_sheets();
                break;
            case 2:
                sheets_through_a_point();
                break;
            case 3:
                near_parallel_sheets();
                break;
            case 4:
                closed_boxes();
                break;
            case 5:
                curved_sheet_and_plane();
                break;
            default:
                explicit_scene();
            }
            // result_ is a member, so without the move it would be copied. Afterwards it is left
            // moved-from, which is why make() is called once per maker.
            return std::move( result_ );
        }

    private:
        /// In [0, 1), from the top 53 bits: the same on every platform.
        double uniform()
        {
            // The shift leaves an integer of at most 2^53 - 1, which a double holds exactly, so
            // the product cannot round up to 1.
            return static_cast< double >( random_() >> 11 ) * 0x1.0p-53;
        }

        double uniform( double low, double high )
        {
            return low + ( high - low ) * uniform();
        }

        // A whole number from 0 to count - 1: with count 4, a draw of 0.9 gives 3.6, cut to 3. A
        // count of 0 gives 0.
        index_t below( index_t count )
        {
            return static_cast< index_t >( uniform() * count );
        }

        Xyz direction()
        {
            while ( true )
            {
                const Xyz d{ uniform( -1, 1 ), uniform( -1, 1 ), uniform( -1, 1 ) };
                const auto length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                // Keeping only points of the unit ball makes the directions even; points of the
                // whole cube would favour its corners. The lower limit, a length of 0.1, keeps the
                // normalisation away from tiny vectors. A rejected point costs three more draws,
                // so the number of draws varies.
                if ( length2 > 0.01 && length2 <= 1 )
                {
                    return explicit_testing::scene_normalized( d );
                }
            }
        }

        /// Unit in-plane axes of a plane of that normal.
        std::array< Xyz, 2 > plane_axes( const Xyz& normal )
        {
            auto other = direction();
            // A direction nearly along the normal would give a cross product close to zero. With
            // the cosine at most 0.9, its length is at least sqrt( 1 - 0.81 ), about 0.44. This
            // relies on the normal being of unit length.
            while ( std::fabs( normal[0] * other[0] + normal[1] * other[1] +
                               normal[2] * other[2] ) > 0.9 )
            {
                other = direction();
            }
            const auto u =
              explicit_testing::scene_normalized( explicit_testing::scene_cross( normal, other ) );
            // The second axis needs no normalising, as it is the cross product of two
            // perpendicular unit vectors.
            return { u, explicit_testing::scene_cross( normal, u ) };
        }

        void note( const std::string& text )
        {
            result_.description += result_.description.empty() ? "" : ", ";
            result_.description += text;
        }

        /// A rectangle of cells x cells squares of two triangles (one
        /// triangle when cells is 0) with half sides `half_u`, `half_v`,
        /// shrunk about its centre until its corners lie in [low, high]³.
        /// A centre outside that box (no shrinking would end) is first
        /// brought 5% of the side inside.
        void add_sheet( const Xyz& wanted_centre,
                        const std::array< Xyz, 2 >& axes,
                        double half_u,
                        double half_v,
                        index_t cells,
                        double low = 0,
                        double high = 1 )
        {
            auto centre = wanted_centre;
            const auto margin = 0.05 * ( high - low );
            for ( auto& value : centre )
            {
                // A value on the bound is moved too, since the shrinking needs room on both sides.
                // In [0, 1] a value of 1.02 becomes 0.95, while 0.02 is already inside and stays.
                if ( !( value > low && value < high ) )
                {
                    value = std::clamp( value, low + margin, high - margin );
                }
            }
            // Maps a and b in [-1, 1] to the rectangle, with (0, 0) at its centre. The half sides
            // are captured by reference, so the loop below sees them shrink; captured by value, it
            // would test the same corners for ever.
            const auto at = [&]( double a, double b ) {
                return explicit_testing::scene_add(
                  explicit_testing::scene_add( centre, axes[0], a * half_u ), axes[1],
                  b * half_v );
            };
            const auto inside = [&]( const Xyz& p ) {
                return p[0] >= low && p[0] <= high && p[1] >= low && p[1] <= high &&
                       p[2] >= low && p[2] <= high;
            };
            // The box is convex, so four corners inside put the whole rectangle inside. Both half
            // sides shrink by the same factor, which keeps the plane and the proportions. With an
            // axis along x, a centre at x = 0.7 and a half side of 0.4, three passes give 0.2916
            // and a far edge at 0.9916.
            while ( !( inside( at( -1, -1 ) ) && inside( at( 1, -1 ) ) &&
                       inside( at( -1, 1 ) ) && inside( at( 1, 1 ) ) ) )
            {
                half_u *= 0.9;
                half_v *= 0.9;
            }
            // Has to return before the grid, whose points are found by dividing by cells.
            if ( cells == 0 )
            {
                result_.scene.surfaces.push_back( explicit_testing::make_surface(
                  { at( -1, -1 ), at( 1, -1 ), at( -1, 1 ) }, { { 0, 1, 2 } } ) );
                return;
            }
            add_grid( cells, [&]( index_t i, index_t j ) {
                // The floating-point constants keep the unsigned indices out of integer
                // arithmetic. With 2 cells, i = 0, 1, 2 gives -1, 0, 1.
                return at( -1. + 2. * i / cells, -1. + 2. * j / cells );
            } );
        }

        /// A grid of cells x cells squares of two triangles, its point (i, j)
        /// given by `point_at`.
        template< typename PointAt >
        void add_grid( index_t cells, const PointAt& point_at )
        {
            explicit_testing::Coordinates points;
            std::vector< std::array< index_t, 3 > > triangles;
            for ( index_t j = 0; j <= cells; j++ )
            {
                for ( index_t i = 0; i <= cells; i++ )
                {
                    // The index i runs fastest, so point (i, j) gets the index j * ( cells + 1 ) +
                    // i, on which the triangles below rely.
                    points.push_back( point_at( i, j ) );
                }
            }
            for ( index_t j = 0; j < cells; j++ )
            {
                for ( index_t i = 0; i < cells; i++ )
                {
                    // The lower corner of the square. With 3 cells, i = 1 and j = 2 give a = 9 and
                    // the triangles 9, 10, 14 and 9, 14, 13. They run along the shared diagonal in
                    // opposite directions, so both are oriented alike.
                    const auto a = j * ( cells + 1 ) + i;
                    triangles.push_back( { a, a + 1, a + cells + 2 } );
                    triangles.push_back( { a, a + cells + 2, a + cells + 1 } );
                }
            }
            result_.scene.surfaces.push_back(
              explicit_testing::make_surface( points, triangles ) );
        }

        // Each coordinate lies between margin and 1 - margin, so the margin must stay below 0.5.
        Xyz inner_point( double margin )
        {
            return { uniform( margin, 1 - margin ), uniform( margin, 1 - margin ),
                     uniform( margin, 1 - margin ) };
        }

        // The bounds only limit the shrinking; the centre is drawn in the middle half of the unit
        // box whatever they are. The cell count is 0 to 3, where 0 gives a lone triangle.
        void random_sheet( double low = 0, double high = 1 )
        {
            const auto centre = inner_point( 0.25 );
            add_sheet( centre, plane_axes( direction() ), uniform( 0.15, 0.45 ),
                       uniform( 0.15, 0.45 ), below( 4 ), low, high );
        }

        void crossing_sheets()
        {
            // Two to five sheets, drawn independently, so where they cross is left to the draws.
            const auto nb = 2 + below( 4 );
            note( detail::concatenate( "crossing sheets: ", nb ) );
            for ( index_t s = 0; s < nb; s++ )
            {
                random_sheet();
            }
        }

        /// The closed box [low, high] turned by `angle` about the axis
        /// through its centre, as one surface of twelve triangles.
        void add_closed_box( const Xyz& low, const Xyz& high, const Xyz& axis, double angle )
        {
            const Xyz centre{ ( low[0] + high[0] ) / 2, ( low[1] + high[1] ) / 2,
                              ( low[2] + high[2] ) / 2 };
            explicit_testing::Coordinates points;
            // The loop order gives corner (x, y, z) the index 4x + 2z + y, the numbering that
            // closed_box_triangles() has to use: index 5 is high in x, high in y and low in z.
            for ( index_t x = 0; x < 2; x++ )
            {
                for ( index_t z = 0; z < 2; z++ )
                {
                    for ( index_t y = 0; y < 2; y++ )
                    {
                        const Xyz corner{ x == 0 ? low[0] : high[0], y == 0 ? low[1] : high[1],
                                          z == 0 ? low[2] : high[2] };
                        // Without an angle the corners keep their exact coordinates; going through
                        // the centre and back could round them.
                        points.push_back( angle == 0 ? corner
                                                     : rotated( corner, centre, axis, angle ) );
                    }
                }
            }
            result_.scene.surfaces.push_back(
              explicit_testing::make_surface( points, closed_box_triangles() ) );
        }

        /// Rodrigues' rotation of the point about the unit axis through
        /// `centre`.
        static Xyz rotated( const Xyz& point, const Xyz& centre, const Xyz& axis, double angle )
        {
            const Xyz d{ point[0] - centre[0], point[1] - centre[1], point[2] - centre[2] };
            const auto cross = explicit_testing::scene_cross( axis, d );
            const auto dot = axis[0] * d[0] + axis[1] * d[1] + axis[2] * d[2];
            const auto c = std::cos( angle );
            const auto s = std::sin( angle );
            Xyz result{};
            for ( local_index_t i = 0; i < 3; i++ )
            {
                // The last term restores what the cosine takes from the part along the axis, so a
                // point on the axis stays put. For the z axis, a quarter turn takes the offset (1,
                // 0, 0) to (0, 1, 0), up to rounding. An axis that is not of unit length would
                // distort the box.
                result[i] = centre[i] + d[i] * c + cross[i] * s + axis[i] * dot * ( 1 - c );
            }
            return result;
        }

        void box_with_sheets()
        {
            const auto nb = 1 + below( 3 );
            note( detail::concatenate( "closed unit box and sheets: ", nb ) );
            add_closed_box( { 0, 0, 0 }, { 1, 1, 1 }, { 0, 0, 1 }, 0 );
            for ( index_t s = 0; s < nb; s++ )
            {
                // The wider bounds let a sheet pass through the faces of the closed box by up to
                // 0.05 and still end within the meshed box.
                random_sheet( -0.05, 1.05 );
            }
        }

        void sheets_through_a_point()
        {
            const auto nb = 3 + below( 2 );
            note( detail::concatenate( "sheets through one point: ", nb ) );
            const auto point = inner_point( 0.35 );
            for ( index_t s = 0; s < nb; s++ )
            {
                const auto axes = plane_axes( direction() );
                const auto half_u = uniform( 0.2, 0.35 );
                const auto half_v = uniform( 0.2, 0.35 );
                // The centre is shifted within the sheet's own plane, so the plane still holds the
                // common point. The shift is at most half of each half side, 0.15 for a half side
                // of 0.3, so the rectangle as drawn contains the point off its centre.
                const auto centre = explicit_testing::scene_add(
                  explicit_testing::scene_add( point, axes[0], uniform( -0.5, 0.5 ) * half_u ),
                  axes[1], uniform( -0.5, 0.5 ) * half_v );
                add_sheet( centre, axes, half_u, half_v, below( 4 ) );
            }
        }

        void near_parallel_sheets()
        {
            // Drawing the exponent spreads the angles evenly over the decades from 1e-3 down to
            // 1e-8; a draw of 5 gives 1e-5 rad.
            const auto angle = std::pow( 10., -uniform( 3, 8 ) );
            note( detail::concatenate( "two sheets at ", angle, " rad" ) );
            const auto centre = inner_point( 0.35 );
            const auto normal = direction();
            const auto axes = plane_axes( normal );
            const auto half_u = uniform( 0.2, 0.35 );
            const auto half_v = uniform( 0.2, 0.35 );
            add_sheet( centre, axes, half_u, half_v, below( 4 ) );
            // The second turns about an in-plane line through a point of the
            // first, so that they cross there.
            const auto pivot = explicit_testing::scene_add(
              centre, axes[0], uniform( -0.5, 0.5 ) * half_u );
            // The first axis is kept and the second is tilted towards the normal by the angle, so
            // the two planes share the line through the pivot along axes[0].
            const std::array< Xyz, 2 > turned{
                axes[0], explicit_testing::scene_normalized( explicit_testing::scene_add(
                           explicit_testing::scene_add( Xyz{ 0, 0, 0 }, axes[1], std::cos( angle ) ),
                           normal, std::sin( angle ) ) )
            };
            // Sliding along axes[0] keeps the wanted centre on that shared line. It can leave the
            // unit box, up to 0.65 + 0.175 + 0.3 = 1.125, and add_sheet then brings it back in.
            add_sheet( explicit_testing::scene_add( pivot, axes[0], uniform( -0.3, 0.3 ) ),
                       turned, uniform( 0.2, 0.35 ), uniform( 0.2, 0.35 ), below( 4 ) );
        }

        void closed_boxes()
        {
            const auto nb = 1 + below( 3 );
            note( detail::concatenate( "closed boxes: ", nb ) );
            for ( index_t b = 0; b < nb; b++ )
            {
                const auto centre = inner_point( 0.35 );
                const Xyz half{ uniform( 0.1, 0.3 ), uniform( 0.1, 0.3 ), uniform( 0.1, 0.3 ) };
                // About half of the boxes stay aligned with the axes, with an angle of exactly 0
                // that add_closed_box tests for; the others turn by at least 0.05 rad.
                const auto angle = below( 2 ) == 0 ? 0. : uniform( 0.05, 1.5 );
                // The axis is drawn even for a box that does not turn, so the generator moves on
                // in both cases.
                add_closed_box(
                  { centre[0] - half[0], centre[1] - half[1], centre[2] - half[2] },
                  { centre[0] + half[0], centre[1] + half[1], centre[2] + half[2] },
                  direction(), angle );
            }
        }

        void curved_sheet_and_plane()
        {
            const auto cells = 6 + below( 6 );
            const auto bend = uniform( 0.2, 0.5 );
            // The sign sets the shape: positive bends both ways alike, negative makes a saddle.
            const auto ratio = uniform( -1, 1 );
            const auto axis = below( 3 );
            note( detail::concatenate( "curved sheet of ", cells, " cells, bend ", bend,
                                       ", and a plane" ) );
            add_grid( cells, [&]( index_t i, index_t j ) {
                const double s = static_cast< double >( i ) / cells;
                const double t = static_cast< double >( j ) / cells;
                Xyz point{};
                // The remainder picks the two coordinates other than the height: with axis 2, s
                // goes to coordinate 0 and t to coordinate 1.
                point[( axis + 1 ) % 3] = 0.1 + 0.8 * s;
                point[( axis + 2 ) % 3] = 0.1 + 0.8 * t;
                // Each square is at most 0.25, so with a bend of up to 0.5 the height stays
                // between 0.175 and 0.55 and the sheet needs no shrinking.
                point[axis] =
                  0.3 + bend * ( ( s - 0.5 ) * ( s - 0.5 ) + ratio * ( t - 0.5 ) * ( t - 0.5 ) );
                return point;
            } );
            random_sheet();
        }

        void explicit_scene()
        {
            // Takes the seed itself and leaves random_ unused; the seeds that arrive here are 6,
            // 13, 20 and so on.
            const auto scene = explicit_testing::make_random_scene( seed_ );
            note( "explicit modeller scene: " + scene.features );
            for ( const auto& surface : scene.surfaces )
            {
                explicit_testing::Coordinates points;
                for ( index_t v = 0; v < surface->nb_vertices(); v++ )
                {
                    const auto& point = surface->point( v );
                    // One scale for the three axes keeps the shapes: 30 maps to 0, 50 to 0.5 and
                    // 70 to 1. Points are copied in index order, so the polygons' vertex indices
                    // remain valid below.
                    points.push_back( { 0.5 + ( point.value( 0 ) - 50 ) / 40,
                                        0.5 + ( point.value( 1 ) - 50 ) / 40,
                                        0.5 + ( point.value( 2 ) - 50 ) / 40 } );
                }
                std::vector< std::array< index_t, 3 > > triangles;
                for ( index_t p = 0; p < surface->nb_polygons(); p++ )
                {
                    const auto vertices = surface->polygon_vertices( p );
                    // Reads three vertices per polygon, so the surfaces have to be triangulated.
                    triangles.push_back( { vertices[0], vertices[1], vertices[2] } );
                }
                result_.scene.surfaces.push_back(
                  explicit_testing::make_surface( points, triangles ) );
            }
        }

        // Kept beside the generator because the choice of kind and the explicit scenes need the
        // seed itself.
        std::uint64_t seed_;
        std::mt19937_64 random_;
        MesherRandomScene result_;
    };

    /// The scene of a seed.
    inline MesherRandomScene make_mesher_random_scene( std::uint64_t seed )
    {
        // A fresh maker for each call, so scenes do not depend on the calls made before.
        return MesherSceneMaker{ seed }.make();
    }
} // namespace quarn::mesher_testing
