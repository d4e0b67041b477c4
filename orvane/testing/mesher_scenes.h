#pragma once

// Scenes of the mesher's end-to-end tests and benchmarks: squares of two
// triangles each, crossing one another inside a box.

#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/point.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <utility>
#include <vector>

namespace quarn::mesher_testing
{
    struct MesherScene
    {
        BoundingBox< 3 > box;
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
    };

    /// A triangulated surface of the points and triangles.
    inline std::unique_ptr< TriangulatedSurface< 3 > > scene_surface(
      const std::vector< Point< 3 > >& points,
      const std::vector< std::array< index_t, 3 > >& triangles )
    {
        auto surface = TriangulatedSurface< 3 >::create();
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
        for ( const auto& point : points )
        {
            builder->create_point( point );
        }
        for ( const auto& triangle : triangles )
        {
            builder->create_triangle( triangle );
        }
        return surface;
    }

    /// The square whose coordinate `axis` is `level` and the two others run
    /// over [0, 1], as two triangles.
    inline std::unique_ptr< TriangulatedSurface< 3 > > axis_square(
      local_index_t axis,
      double level )
    {
        std::vector< Point< 3 > > points;
        for ( const auto& uv : std::array< std::array< double, 2 >, 4 >{
                { { 0., 0. }, { 1., 0. }, { 1., 1. }, { 0., 1. } } } )
        {
            std::array< double, 3 > xyz{};
            xyz[axis] = level;
            xyz[( axis + 1 ) % 3] = uv[0];
            xyz[( axis + 2 ) % 3] = uv[1];
            points.emplace_back( xyz );
        }
        return scene_surface( points, { { 0, 1, 2 }, { 0, 2, 3 } } );
    }

    /// A box slightly larger than the unit box.
    inline BoundingBox< 3 > scene_box()
    {
        BoundingBox< 3 > box;
        box.add_point( Point< 3 >{ { -0.1, -0.1, -0.1 } } );
        box.add_point( Point< 3 >{ { 1.1, 1.1, 1.1 } } );
        return box;
    }

    /// The six faces of the unit box.
    inline MesherScene box_faces_scene()
    {
        MesherScene scene{ scene_box(), {} };
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            scene.surfaces.push_back( axis_square( axis, 0. ) );
            scene.surfaces.push_back( axis_square( axis, 1. ) );
        }
        return scene;
    }

    /// The six faces of the unit box, then its three middle planes at x, y
    /// and z = 0.5, each spanning the box exactly: 27 corners, 54 lines, 36
    /// surfaces and 8 blocks once conformal, each input square in 4 output
    /// surfaces.
    inline MesherScene box_scene()
    {
        auto scene = box_faces_scene();
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            scene.surfaces.push_back( axis_square( axis, 0.5 ) );
        }
        return scene;
    }

    /// The plane through (0.5, 0.5, 0.5) whose normal is that of z = 0
    /// turned by `about_x` rad about x, then by `about_z` rad about z,
    /// clipped to the unit box: a convex polygon fanned from its first
    /// vertex (the first counterclockwise about the normal from the turned
    /// x axis).
    inline std::unique_ptr< TriangulatedSurface< 3 > > tilted_square(
      double about_x,
      double about_z )
    {
        const Vector< 3 > normal{ { std::sin( about_x ) * std::sin( about_z ),
                                    -std::sin( about_x ) * std::cos( about_z ),
                                    std::cos( about_x ) } };
        const Vector< 3 > u_axis{ { std::cos( about_z ), std::sin( about_z ),
                                    0. } };
        const auto v_axis = normal.cross( u_axis );
        const Point< 3 > centre{ { 0.5, 0.5, 0.5 } };
        // Crossings of the plane with the twelve box edges.
        std::vector< std::pair< double, Point< 3 > > > crossings;
        for ( local_index_t axis = 0; axis < 3; axis++ )
        {
            for ( const auto a : { 0., 1. } )
            {
                for ( const auto b : { 0., 1. } )
                {
                    std::array< double, 3 > start{};
                    start[( axis + 1 ) % 3] = a;
                    start[( axis + 2 ) % 3] = b;
                    // normal . (start + t e_axis - centre) = 0
                    const auto along = normal.value( axis );
                    if ( std::fabs( along ) < 1e-12 )
                    {
                        continue;
                    }
                    const Vector< 3 > offset{ centre, Point< 3 >{ start } };
                    const auto t = -normal.dot( offset ) / along;
                    if ( t < 0. || t > 1. )
                    {
                        continue;
                    }
                    start[axis] = t;
                    const Point< 3 > point{ start };
                    const Vector< 3 > radius{ centre, point };
                    crossings.emplace_back(
                      std::atan2( radius.dot( v_axis ), radius.dot( u_axis ) ),
                      point );
                }
            }
        }
        std::sort( crossings.begin(), crossings.end(),
                   []( const auto& lhs, const auto& rhs ) {
                       return lhs.first < rhs.first;
                   } );
        std::vector< Point< 3 > > points;
        for ( const auto& crossing : crossings )
        {
            // A plane through a box corner crosses three edges there.
            if ( points.empty() ||
                 point_point_distance( points.back(), crossing.second ) >
                   1e-9 )
            {
                points.push_back( crossing.second );
            }
        }
        if ( points.size() > 3 &&
             point_point_distance( points.front(), points.back() ) < 1e-9 )
        {
            points.pop_back();
        }
        std::vector< std::array< index_t, 3 > > triangles;
        for ( index_t v = 1; v + 1 < points.size(); v++ )
        {
            triangles.push_back( { 0, v, v + 1 } );
        }
        return scene_surface( points, triangles );
    }

    /// The six faces of the unit box, then three planes through its centre:
    /// plane i (0, 1, 2) has the normal of z = 0 turned by 0.3 + 0.7 i rad
    /// about x, then by 0.5 i rad about z.
    inline MesherScene tilted_scene()
    {
        auto scene = box_faces_scene();
        for ( local_index_t plane = 0; plane < 3; plane++ )
        {
            scene.surfaces.push_back(
              tilted_square( 0.3 + 0.7 * plane, 0.5 * plane ) );
        }
        return scene;
    }

    /// One open sheet folded at a right angle along x, alone in the box:
    /// the half at z = 0.3 and the half at y = 0.7.
    inline MesherScene fold_scene()
    {
        MesherScene scene{ scene_box(), {} };
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.2, 0.2, 0.3 } },
            Point< 3 >{ { 0.8, 0.2, 0.3 } },
            Point< 3 >{ { 0.8, 0.7, 0.3 } },
            Point< 3 >{ { 0.2, 0.7, 0.3 } },
            Point< 3 >{ { 0.8, 0.7, 0.8 } },
            Point< 3 >{ { 0.2, 0.7, 0.8 } } },
          { { 0, 1, 2 }, { 0, 2, 3 }, { 3, 2, 4 }, { 3, 4, 5 } } ) );
        return scene;
    }

    /// The twelve triangles of a closed box, facing out, over its corners
    /// numbered 4 x + 2 z + y (x, y, z: 0 at the low end, 1 at the high one).
    inline std::vector< std::array< index_t, 3 > > closed_box_triangles()
    {
        return { { 0, 3, 1 }, { 0, 2, 3 }, { 4, 5, 7 }, { 4, 7, 6 }, { 0, 6, 2 }, { 0, 4, 6 },
                 { 1, 3, 7 }, { 1, 7, 5 }, { 0, 5, 4 }, { 0, 1, 5 }, { 2, 6, 7 }, { 2, 7, 3 } };
    }

    /// The closed unit box as one surface of twelve triangles.
    inline std::unique_ptr< TriangulatedSurface< 3 > > closed_unit_box()
    {
        std::vector< Point< 3 > > points;
        for ( const auto x : { 0., 1. } )
        {
            for ( const auto z : { 0., 1. } )
            {
                for ( const auto y : { 0., 1. } )
                {
                    points.push_back( Point< 3 >{ { x, y, z } } );
                }
            }
        }
        return scene_surface( points, closed_box_triangles() );
    }

    /// The closed unit box, a triangle in the plane x = 0.5993 whose corner
    /// pokes 0.0103 below the face z = 0, and a sheet of two triangles
    /// crossing both: at 0.2 and 0.05 the line where the triangle meets the
    /// face z = 0 was remeshed with a middle vertex that one side used and
    /// the other did not (a T-junction).
    inline MesherScene poking_triangle_scene()
    {
        MesherScene scene{ scene_box(), {} };
        scene.surfaces.push_back( closed_unit_box() );
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.59932365768943963, 0.27432049796863361, -0.01026020779515005 } },
            Point< 3 >{ { 0.59932365768943963, 0.052171113098971211, 0.43720734032559394 } },
            Point< 3 >{ { 0.59932365768943963, 0.72178804608937774, 0.21188917707451241 } } },
          { { 0, 1, 2 } } ) );
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.20954811297001819, 0.87656847087552936, 0.65582644671597123 } },
            Point< 3 >{ { 0.088052967075132771, 0.42477454287132771, 0.39274185257868083 } },
            Point< 3 >{ { 0.72891199144218044, 0.80323368093316316, 0.54191640390880635 } },
            Point< 3 >{ { 0.60741684554729503, 0.35143975292896162, 0.27883180977151606 } } },
          { { 0, 1, 3 }, { 0, 3, 2 } } ) );
        return scene;
    }

    /// One flat triangle with an angle of 143 degrees, wider than the sharp
    /// feature angle: its border bends there without a corner, and line
    /// relaxation slid the bend off, cutting the triangle's area by 12%.
    inline MesherScene obtuse_triangle_scene()
    {
        MesherScene scene{ scene_box(), {} };
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.2, 0.5, 0.5 } }, Point< 3 >{ { 0.8, 0.5, 0.5 } },
            Point< 3 >{ { 0.5, 0.4, 0.5 } } },
          { { 0, 2, 1 } } ) );
        return scene;
    }

    /// One flat triangle with an angle of 166 degrees: the bend of its
    /// border there leaves the chord between the line points placed around
    /// it by less than 5% of the target, and the line remeshing cut it, the
    /// triangle 2.3% short at 0.05.
    inline MesherScene flat_sliver_scene()
    {
        MesherScene scene{ scene_box(), {} };
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.388581077411076, 0.460535172280512, 0.525379006570359 } },
            Point< 3 >{ { 0.316899796943902, 0.396301702726628, 0.567430113768531 } },
            Point< 3 >{ { 0.464327586809945, 0.499363022913633, 0.484498383963528 } } },
          { { 0, 1, 2 } } ) );
        return scene;
    }

    /// A flat surface of two triangles whose border bends by 1e-31 at the
    /// vertex they share on it: the line remeshing took the bend's normal,
    /// not longer than the division's epsilon, for one to normalise.
    inline MesherScene border_bent_below_rounding_scene()
    {
        MesherScene scene{ scene_box(), {} };
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.1, 0, 0.5 } }, Point< 3 >{ { 0.5, 0, 0.5 } },
            Point< 3 >{ { 0.9, 1e-31, 0.5 } }, Point< 3 >{ { 0.5, 0.5, 0.5 } } },
          { { 0, 1, 3 }, { 1, 2, 3 } } ) );
        return scene;
    }

    /// Two triangles crossing at 2.2e-5 rad: at 0.05 the remeshing made a
    /// long triangle lying across the others.
    inline MesherScene near_parallel_triangles_scene()
    {
        MesherScene scene{ scene_box(), {} };
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.12477700872966893, 0.64442757669936845, 0.21129880168088477 } },
            Point< 3 >{ { 0.81517742029726992, 0.56820059396082356, 0.12448452399648174 } },
            Point< 3 >{ { 0.18482257970273006, 0.43179940603917644, 0.8755154760035182 } } },
          { { 0, 1, 2 } } ) );
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.14520326679255524, 0.62746453234935828, 0.25671571727570669 } },
            Point< 3 >{ { 0.73697504813621317, 0.56212711857346276, 0.18230347926050405 } },
            Point< 3 >{ { 0.1966690238970874, 0.44519922725566691, 0.82604043516942416 } } },
          { { 0, 1, 2 } } ) );
        return scene;
    }

    /// A square and a triangle within 1.3e-6 of each other, crossing at
    /// 4.7e-6 rad, the triangle going on past the square's border: where
    /// they are one sheet, the borders of each bound the surface they make
    /// (without them, one surface of two layers joined along a line).
    inline MesherScene layered_sheets_scene()
    {
        MesherScene scene{ scene_box(), {} };
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.056447023646718275, 0.7006008124107771, 0.37209691682884727 } },
            Point< 3 >{ { 0.19261484236210885, 0.29900297531121367, 0.31320607126905009 } },
            Point< 3 >{ { 0.67349527141120047, 0.88115021273896377, 0.56760888765170503 } },
            Point< 3 >{ { 0.8096630901265911, 0.47955237563940034, 0.50871804209190785 } } },
          { { 0, 1, 3 }, { 0, 3, 2 } } ) );
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.074701338519839178, 0.83336183360385174, 0.40733155016146627 } },
            Point< 3 >{ { 0.20250600695578858, 0.45642931827596311, 0.35205766047381515 } },
            Point< 3 >{ { 0.576632692372125, 0.9802274420592636, 0.5663713263761545 } } },
          { { 0, 1, 2 } } ) );
        return scene;
    }

    /// A sheet of 3 x 3 squares and a square crossing it at 1.5e-5 rad:
    /// beside the pieces the build merged, their surfaces fill the same
    /// wedges between lines within 1e-6 of each other, and the remeshing
    /// gave both the triangle of the lines' vertices there.
    inline MesherScene wedge_sheets_scene()
    {
        MesherScene scene{ scene_box(), {} };
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.58245680038020953, 0.82190997069643512, 0.64233099727655407 } },
            Point< 3 >{ { 0.44189957884368392, 0.76895839196084759, 0.67938802140874555 } },
            Point< 3 >{ { 0.30134235730715841, 0.71600681322525994, 0.71644504554093702 } },
            Point< 3 >{ { 0.16078513577063291, 0.6630552344896723, 0.75350206967312827 } },
            Point< 3 >{ { 0.59694944239558356, 0.68691642463557689, 0.50440637951985634 } },
            Point< 3 >{ { 0.45639222085905795, 0.63396484589998936, 0.54146340365204781 } },
            Point< 3 >{ { 0.31583499932253245, 0.58101326716440171, 0.57852042778423918 } },
            Point< 3 >{ { 0.17527777778600692, 0.52806168842881407, 0.61557745191643054 } },
            Point< 3 >{ { 0.61144208441095749, 0.55192287857471867, 0.36648176176315861 } },
            Point< 3 >{ { 0.47088486287443199, 0.49897129983913113, 0.40353878589535003 } },
            Point< 3 >{ { 0.33032764133790649, 0.44601972110354349, 0.44059581002754145 } },
            Point< 3 >{ { 0.18977041980138096, 0.39306814236795595, 0.47765283415973281 } },
            Point< 3 >{ { 0.62593472642633152, 0.41692933251386044, 0.22855714400646082 } },
            Point< 3 >{ { 0.48537750488980602, 0.36397775377827291, 0.26561416813865224 } },
            Point< 3 >{ { 0.34482028335328052, 0.31102617504268526, 0.30267119227084366 } },
            Point< 3 >{ { 0.20426306181675496, 0.25807459630709773, 0.33972821640303502 } } },
          { { 0, 1, 5 }, { 0, 5, 4 }, { 1, 2, 6 }, { 1, 6, 5 }, { 2, 3, 7 }, { 2, 7, 6 },
            { 4, 5, 9 }, { 4, 9, 8 }, { 5, 6, 10 }, { 5, 10, 9 }, { 6, 7, 11 }, { 6, 11, 10 },
            { 8, 9, 13 }, { 8, 13, 12 }, { 9, 10, 14 }, { 9, 14, 13 }, { 10, 11, 15 }, { 10, 15, 14 } } ) );
        scene.surfaces.push_back( scene_surface(
          { Point< 3 >{ { 0.71118903561515479, 0.90390093951024053, 0.64036371504884015 } },
            Point< 3 >{ { 0.19142667924526102, 0.70809287617311067, 0.77739577908973789 } },
            Point< 3 >{ { 0.76158254059392505, 0.43453723773171882, 0.16082229521820321 } },
            Point< 3 >{ { 0.24182018422403129, 0.23872917439458904, 0.29785435925910098 } } },
          { { 0, 1, 3 }, { 0, 3, 2 } } ) );
        return scene;
    }

    /// Four sheets of 2 x 2 squares through the point (0.46, 0.458, 0.557):
    /// at 0.2 line relaxation turned a triangle of a flat surface over.
    inline MesherScene four_sheets_through_a_point_scene()
    {
        MesherScene scene{ scene_box(), {} };
        for ( const auto& points : std::vector< std::vector< Point< 3 > > >{
                { Point< 3 >{ { 0.025378405213186406, 0.76677430918445721, 0.68911124486019393 } },
                  Point< 3 >{ { 0.38199452132124234, 0.71800159875875291, 0.83508237179746647 } },
                  Point< 3 >{ { 0.73861063742929822, 0.66922888833304861, 0.98105349873473902 } },
                  Point< 3 >{ { 0.1036207747681625, 0.50699754113811701, 0.41116239373930541 } },
                  Point< 3 >{ { 0.46023689087621844, 0.45822483071241271, 0.55713352067657795 } },
                  Point< 3 >{ { 0.81685300698427432, 0.40945212028670841, 0.7031046476138505 } },
                  Point< 3 >{ { 0.1818631443231386, 0.24722077309177676, 0.13321354261841684 } },
                  Point< 3 >{ { 0.53847926043119454, 0.19844806266607246, 0.27918466955568938 } },
                  Point< 3 >{ { 0.89509537653925042, 0.14967535224036815, 0.42515579649296192 } } },
                { Point< 3 >{ { 0.12607968370249811, 0.72356239197702465, 0.91427944568463304 } },
                  Point< 3 >{ { 0.30039013542529225, 0.81734276575568043, 0.57423497204764407 } },
                  Point< 3 >{ { 0.47470058714808638, 0.91112313953433632, 0.23419049841065515 } },
                  Point< 3 >{ { 0.28592643915342431, 0.36444445693375688, 0.89717799431356693 } },
                  Point< 3 >{ { 0.46023689087621844, 0.45822483071241271, 0.55713352067657795 } },
                  Point< 3 >{ { 0.63454734259901258, 0.5520052044910686, 0.21708904703958898 } },
                  Point< 3 >{ { 0.4457731946043505, 0.0053265218904891554, 0.88007654294250082 } },
                  Point< 3 >{ { 0.62008364632714463, 0.09910689566914499, 0.54003206930551184 } },
                  Point< 3 >{ { 0.79439409804993877, 0.19288726944780088, 0.19998759566852281 } } },
                { Point< 3 >{ { 0.24058349081675623, 0.80135922829039785, 0.50368565410200605 } },
                  Point< 3 >{ { 0.34425441100788023, 0.65754592119233435, 0.733887360673384 } },
                  Point< 3 >{ { 0.44792533119900424, 0.51373261409427085, 0.96408906724476173 } },
                  Point< 3 >{ { 0.35656597068509444, 0.60203813781047621, 0.32693181410520011 } },
                  Point< 3 >{ { 0.46023689087621844, 0.45822483071241271, 0.55713352067657795 } },
                  Point< 3 >{ { 0.56390781106734245, 0.31441152361434921, 0.78733522724795579 } },
                  Point< 3 >{ { 0.47254845055343264, 0.40271704733055458, 0.15017797410839412 } },
                  Point< 3 >{ { 0.57621937074455665, 0.25890374023249108, 0.38037968067977196 } },
                  Point< 3 >{ { 0.67989029093568065, 0.11509043313442757, 0.61058138725114985 } } },
                { Point< 3 >{ { 0.40310477162122327, 0.88237194299990662, 0.49642938732331315 } },
                  Point< 3 >{ { 0.39665270327681135, 0.63546729784393774, 0.31636998358731544 } },
                  Point< 3 >{ { 0.39020063493239932, 0.38856265268796863, 0.13631057985131767 } },
                  Point< 3 >{ { 0.46668895922063042, 0.70512947586838171, 0.73719292441257567 } },
                  Point< 3 >{ { 0.46023689087621844, 0.45822483071241271, 0.55713352067657795 } },
                  Point< 3 >{ { 0.45378482253180646, 0.21132018555644369, 0.37707411694058018 } },
                  Point< 3 >{ { 0.53027314682003757, 0.52788700873685679, 0.97795646150183813 } },
                  Point< 3 >{ { 0.52382107847562553, 0.28098236358088774, 0.79789705776584041 } },
                  Point< 3 >{ { 0.51736901013121361, 0.034077718424918718, 0.6178376540298427 } } } } )
        {
            scene.surfaces.push_back( scene_surface(
              points, { { 0, 1, 4 }, { 0, 4, 3 }, { 1, 2, 5 }, { 1, 5, 4 },
                        { 3, 4, 7 }, { 3, 7, 6 }, { 4, 5, 8 }, { 4, 8, 7 } } ) );
        }
        return scene;
    }
} // namespace quarn::mesher_testing
