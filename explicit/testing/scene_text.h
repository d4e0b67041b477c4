/*
 * Parses a scene line by line, gathering one mesh at a time and handing it to the matching make
 * function when the next header or the end of the text comes. Indices count from 0 within each
 * mesh. Blank lines and lines with another first word are skipped.
 */
#pragma once

#include <explicit/testing/explicit_meshes.h>
#include <explicit/testing/random_scene.h>
#include <sstream>
#include <string>
#include <string_view>

/// Scenes written as text: "surface", "curve" or "points" starts a mesh,
/// "v x y z" adds a vertex to it, "t a b c" a triangle, "e a b" an edge.
namespace quarn::explicit_testing
{
    inline RandomScene read_scene_text( std::string_view text )
    {
        struct Pending
        {
            // 0 until the first header; whatever was read before it is dropped by the flush.
            char kind{ 0 };
            Coordinates points;
            std::vector< std::array< index_t, 3 > > triangles;
            std::vector< std::array< index_t, 2 > > edges;
        };
        RandomScene scene;
        Pending pending;
        const auto flush = [&] {
            // The kind decides which lists are used: triangles in a curve or edges in a surface
            // are read but ignored.
            if ( pending.kind == 's' )
            {
                scene.surfaces.push_back( make_surface( pending.points, pending.triangles ) );
            }
            else if ( pending.kind == 'c' )
            {
                scene.curves.push_back( make_curve( pending.points, pending.edges ) );
            }
            else if ( pending.kind == 'p' )
            {
                scene.point_sets.push_back( make_point_set( pending.points ) );
            }
            // Emptied so that the next mesh starts its vertices from index 0 again.
            pending = {};
        };
        std::istringstream lines{ std::string{ text } };
        std::string line;
        while ( std::getline( lines, line ) )
        {
            std::istringstream words{ line };
            std::string key;
            words >> key;
            if ( key == "surface" || key == "curve" || key == "points" )
            {
                flush();
                pending.kind = key == "surface" ? 's' : key == "curve" ? 'c' : 'p';
            }
            else if ( key == "v" )
            {
                std::array< double, 3 > xyz{};
                // Missing numbers stay 0: "v 1 2" gives (1, 2, 0).
                words >> xyz[0] >> xyz[1] >> xyz[2];
                pending.points.push_back( xyz );
            }
            else if ( key == "t" )
            {
                std::array< index_t, 3 > triangle{};
                words >> triangle[0] >> triangle[1] >> triangle[2];
                pending.triangles.push_back( triangle );
            }
            else if ( key == "e" )
            {
                std::array< index_t, 2 > edge{};
                words >> edge[0] >> edge[1];
                pending.edges.push_back( edge );
            }
        }
        // The last mesh has no header after it to trigger its flush.
        flush();
        return scene;
    }
} // namespace quarn::explicit_testing
