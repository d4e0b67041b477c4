/*
 * Text read by parse_script, or random draws made by RandomScripts, become a Script: a cube
 * description and a list of calls. A caller builds an InserterFixture for that cube and gives the
 * calls in order to replay_call, which turns each one into a fresh mesh and inserts it into the
 * fixture's solid. The solid is the state shared between calls, so the result of a call depends on
 * those replayed before it. script_text turns a Script, generated ones included, back into text
 * that parse_script accepts.
 */
#pragma once

// Scripts of insertion calls into a cube background solid, their replay with
// a check of the solid after every call, and a seeded generator of
// near-degenerate scripts (points, curves and triangles on, just off and
// slightly off grid planes, close pairs of points, nearly coplanar
// triangles).

#include <background/solid/testing/inserter_fixture.h>
#include <array>
#include <chrono>
#include <exception>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace quarn::test::insertion
{
    // Selects the mesh type and the inserter function in replay_call, and how many entries of an
    // element count: two for a curve, three for a surface. replay_call does not look at the
    // elements of a points call.
    enum struct CallKind
    {
        points,
        curve,
        surface
    };

    /// One insertion call of a new point set, curve or surface; elements
    /// index the call's points (curve edges use the first two entries).
    struct Call
    {
        CallKind kind{ CallKind::points };
        std::vector< Point< 3 > > points;
        // Indexes start at 0 in each call, so calls share no points by index. For a curve the
        // third entry stays 0.
        std::vector< std::array< index_t, 3 > > elements;
    };

    /// Calls into make_cube( n, jitter ) made a background solid.
    struct Script
    {
        index_t n{ 2 };
        // Generated scripts leave this at 0, since RandomScripts sets only n and the calls.
        double jitter{ 0 };
        std::vector< Call > calls;
    };

    /// Reads "cube <n> <jitter>", then per call "points|curve|surface <nb
    /// points> <nb elements>", the points (x y z) and the elements.
    inline Script parse_script( const std::string& text )
    {
        std::istringstream in{ text };
        Script script;
        // Also takes the leading "cube", which is read over without being compared.
        std::string word;
        in >> word >> script.n >> script.jitter;
        // Stops when no further word can be read, so a text with only the cube part gives a script
        // without calls.
        while ( in >> word )
        {
            Call call;
            call.kind = word == "points"  ? CallKind::points
                        : word == "curve" ? CallKind::curve
                                          : CallKind::surface;
            index_t nb_points{ 0 };
            index_t nb_elements{ 0 };
            in >> nb_points >> nb_elements;
            for ( index_t p = 0; p < nb_points; p++ )
            {
                double x, y, z;
                in >> x >> y >> z;
                call.points.push_back( Point< 3 >{ { x, y, z } } );
            }
            // The same rule as in script_text; both must change together. For example "curve 2 1",
            // two points and then "0 1" give one element { 0, 1, 0 }, while a triangle reads three
            // numbers.
            const index_t size = call.kind == CallKind::curve ? 2 : 3;
            for ( index_t e = 0; e < nb_elements; e++ )
            {
                std::array< index_t, 3 > element{ 0, 0, 0 };
                for ( index_t k = 0; k < size; k++ )
                {
                    in >> element[k];
                }
                call.elements.push_back( element );
            }
            script.calls.push_back( std::move( call ) );
        }
        return script;
    }

    /// The script in the form parse_script reads, points to 17 digits.
    inline std::string script_text( const Script& script )
    {
        std::ostringstream out;
        // Seventeen significant digits bring a double back to the same value when read again. With
        // the default six, a coordinate of 1 + 1e-13 would be written as 1 and the near-degenerate
        // case would be lost.
        out.precision( 17 );
        out << "cube " << script.n << " " << script.jitter;
        for ( const auto& call : script.calls )
        {
            out << "\n"
                << ( call.kind == CallKind::points  ? "points"
                     : call.kind == CallKind::curve ? "curve"
                                                    : "surface" )
                << " " << call.points.size() << " " << call.elements.size();
            for ( const auto& point : call.points )
            {
                out << "\n"
                    << point.value( 0 ) << " " << point.value( 1 ) << " "
                    << point.value( 2 );
            }
            const index_t size = call.kind == CallKind::curve ? 2 : 3;
            for ( const auto& element : call.elements )
            {
                out << "\n" << element[0];
                // Starts at 1 because the first index is already written, which puts spaces only
                // between the numbers.
                for ( index_t k = 1; k < size; k++ )
                {
                    out << " " << element[k];
                }
            }
        }
        return out.str();
    }

    // The soundness check comes last in replay_call and overrides a refusal, so "refused" also
    // says that the solid stayed sound. After another exception there is no check, and nothing is
    // known about the solid.
    enum struct Outcome
    {
        /// The call returned and the solid is sound.
        inserted,
        /// BackgroundInsertionException, and the solid is sound.
        refused,
        /// The solid is not sound after the call.
        unsound,
        /// Another exception escaped.
        other_exception
    };

    struct CallResult
    {
        Outcome outcome{ Outcome::inserted };
        // Empty for a sound insertion, the exception's text for a refusal. When the solid is
        // unsound, " / " and the first problem follow whatever text is already there.
        std::string detail;
        // Covers building the mesh and inserting it, also when an exception ends the call, but not
        // the soundness check.
        double seconds{ 0 };
    };

    /// Makes the call's mesh, inserts it, then checks the solid.
    inline CallResult replay_call( InserterFixture& fixture, const Call& call )
    {
        CallResult result;
        const auto start = std::chrono::steady_clock::now();
        try
        {
            if ( call.kind == CallKind::points )
            {
                auto mesh = PointSet< 3 >::create();
                auto builder = PointSetBuilder< 3 >::create( *mesh );
                for ( const auto& point : call.points )
                {
                    builder->create_point( point );
                }
                fixture.inserter->insert_point_set( *mesh );
            }
            else if ( call.kind == CallKind::curve )
            {
                auto mesh = EdgedCurve< 3 >::create();
                auto builder = EdgedCurveBuilder< 3 >::create( *mesh );
                for ( const auto& point : call.points )
                {
                    builder->create_point( point );
                }
                for ( const auto& edge : call.elements )
                {
                    // The third entry of a curve element is padding and is not passed on.
                    builder->create_edge( edge[0], edge[1] );
                }
                fixture.inserter->insert_curve( *mesh );
            }
            else
            {
                auto mesh = TriangulatedSurface< 3 >::create();
                auto builder = TriangulatedSurfaceBuilder< 3 >::create( *mesh );
                for ( const auto& point : call.points )
                {
                    builder->create_point( point );
                }
                for ( const auto& triangle : call.elements )
                {
                    builder->create_triangle( triangle );
                }
                // Comes after the last triangle because adjacency depends on the whole set:
                // triangles that share an edge are linked here, before the inserter sees the
                // surface.
                builder->compute_polygon_adjacencies();
                fixture.inserter->insert_surface( *mesh );
            }
        }
        catch ( const internal::BackgroundInsertionException& error )
        {
            // Handlers are tried in order, so this one stands before the general one to keep a
            // refusal apart from other failures.
            result.outcome = Outcome::refused;
            result.detail = error.what();
        }
        catch ( const std::exception& error )
        {
            result.outcome = Outcome::other_exception;
            // The reference makes typeid give the type that was really thrown, not std::exception;
            // the spelling of the name depends on the compiler.
            result.detail = std::string{ typeid( error ).name() } + ": " +
                            error.what();
        }
        // Read before the check below, so that the cost of checking does not count as insertion
        // time.
        result.seconds = std::chrono::duration< double >(
                           std::chrono::steady_clock::now() - start )
                           .count();
        if ( result.outcome == Outcome::other_exception )
        {
            return result;
        }
        // Runs after a refusal too: a refused call has to leave a sound solid behind.
        const auto problems = fixture.problems();
        if ( !problems.empty() )
        {
            result.outcome = Outcome::unsound;
            // Appends, so that a refusal which also damaged the solid keeps its message: "message
            // / first problem".
            result.detail += " / " + problems.front();
        }
        return result;
    }

    /// Generator of near-degenerate scripts on 2x2x2 and 3x3x3 cubes.
    class RandomScripts
    {
    public:
        // One seed gives the same sequence of scripts with the same standard library; the standard
        // fixes the engine's numbers but not how the distributions use them.
        explicit RandomScripts( unsigned seed ) : random_{ seed } {}

        // Each call continues the random sequence, so successive scripts differ although the seed
        // is given once.
        Script next()
        {
            Script script;
            script.n = uniform_index( 2, 3 );
            const auto nb_calls = uniform_index( 1, 3 );
            for ( index_t c = 0; c < nb_calls; c++ )
            {
                script.calls.push_back( call( script.n ) );
            }
            return script;
        }

    private:
        // Both bounds can be drawn: uniform_index( 0, 2 ) gives 0, 1 or 2, so a test against 0
        // holds one time in three.
        index_t uniform_index( index_t low, index_t high )
        {
            return std::uniform_int_distribution< index_t >{ low,
                                                             high }( random_ );
        }

        double uniform( double low, double high )
        {
            return std::uniform_real_distribution< double >{ low,
                                                             high }( random_ );
        }

        /// A grid value, or a value in [0, n], moved on, 1e-13 off or 5e-7
        /// off (either side).
        double coordinate( index_t n )
        {
            const double offsets[] = { 0, 1e-13, -1e-13, 5e-7, -5e-7 };
            // One draw in three is a free value, the others are grid values from 0 to n. The
            // offset can carry the result just outside the cube: base 0 with the last offset gives
            // -5e-7.
            const auto base = uniform_index( 0, 2 ) == 0
                                ? uniform( 0, static_cast< double >( n ) )
                                : static_cast< double >( uniform_index( 0, n ) );
            return base + offsets[uniform_index( 0, 4 )];
        }

        Point< 3 > point( index_t n )
        {
            // Braces evaluate their entries from left to right, so x, y and z take their draws in
            // a fixed order; function arguments would not promise that.
            return Point< 3 >{ { coordinate( n ), coordinate( n ),
                                 coordinate( n ) } };
        }

        /// A point 1e-6 to 3e-6 away from the given one.
        Point< 3 > close_point( const Point< 3 >& from )
        {
            // Only one coordinate changes, and it always grows, so the distance is the drawn shift
            // up to rounding.
            const auto axis = uniform_index( 0, 2 );
            auto moved = from;
            moved.set_value( axis, from.value( axis ) + uniform( 1e-6, 3e-6 ) );
            return moved;
        }

        /// A point of the plane axis = level, in [0, n] on the other axes,
        /// 1e-14 or 1e-13 off it at random.
        Point< 3 > plane_point( index_t n, index_t axis, double level )
        {
            // Draws a whole point first, then replaces the coordinate on the axis; the other two
            // keep their own near-grid offsets. Near level 3 doubles lie about 4.4e-16 apart, so
            // an offset of 1e-14 is not rounded away.
            auto p = point( n );
            const double offsets[] = { 0, 1e-14, -1e-14, 1e-13 };
            p.set_value( axis, level + offsets[uniform_index( 0, 3 )] );
            return p;
        }

        Call call( index_t n )
        {
            Call call;
            // 0 gives a close pair of points, 1 a single point, 2 a curve, 3 a strip near a grid
            // plane. Both 4 and 5 fall through to free triangles, which makes these twice as
            // likely.
            const auto kind = uniform_index( 0, 5 );
            if ( kind == 0 )
            {
                call.kind = CallKind::points;
                call.points.push_back( point( n ) );
                // close_point returns a new point before push_back can move the vector's storage,
                // so the reference from back() is no longer in use by then.
                call.points.push_back( close_point( call.points.back() ) );
                return call;
            }
            if ( kind == 1 )
            {
                call.kind = CallKind::points;
                call.points.push_back( point( n ) );
                return call;
            }
            if ( kind == 2 )
            {
                call.kind = CallKind::curve;
                const auto nb_edges = uniform_index( 1, 3 );
                for ( index_t e = 0; e < nb_edges; e++ )
                {
                    call.points.push_back( point( n ) );
                    call.points.push_back( uniform_index( 0, 2 ) == 0
                                             ? close_point( call.points.back() )
                                             : point( n ) );
                    // Each edge has two points of its own, so the edges of a curve are not joined
                    // by index: the third edge, e = 2, is { 4, 5, 0 }.
                    call.elements.push_back( { 2 * e, 2 * e + 1, 0 } );
                }
                return call;
            }
            call.kind = CallKind::surface;
            if ( kind == 3 )
            {
                // Triangles nearly in a grid plane, sharing edges.
                const auto axis = uniform_index( 0, 2 );
                const auto level = static_cast< double >( uniform_index( 0, n ) );
                const auto nb_points = uniform_index( 3, 6 );
                for ( index_t p = 0; p < nb_points; p++ )
                {
                    call.points.push_back( plane_point( n, axis, level ) );
                }
                // Each triangle shares two points with the one before: 5 points give { 0, 1, 2 },
                // { 1, 2, 3 } and { 2, 3, 4 }. With at least 3 points there is at least one
                // triangle.
                for ( index_t t = 0; t + 2 < nb_points; t++ )
                {
                    call.elements.push_back( { t, t + 1, t + 2 } );
                }
                return call;
            }
            const auto nb_triangles = uniform_index( 1, 2 );
            for ( index_t t = 0; t < nb_triangles; t++ )
            {
                // Taken before the three points are added, so it is the index of the first of
                // them. The second triangle gets { 3, 4, 5 } and shares no index with the first.
                const auto first = static_cast< index_t >( call.points.size() );
                call.points.push_back( point( n ) );
                call.points.push_back( point( n ) );
                // One time in three the third point lies within about 3e-6 of the second, which
                // gives a needle-like triangle.
                call.points.push_back( uniform_index( 0, 2 ) == 0
                                         ? close_point( call.points.back() )
                                         : point( n ) );
                call.elements.push_back( { first, first + 1, first + 2 } );
            }
            return call;
        }

        // Every draw advances this engine, so adding, removing or moving a draw changes what a
        // given seed produces from there on.
        std::mt19937 random_;
    };
} // namespace quarn::test::insertion
