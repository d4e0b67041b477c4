#pragma once

#include <cmath>
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/meshes.h>
#include <kernova/basic/text.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/helpers/detail/surface_mesh_merger.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/mapping.h>
#include <kernova/spatial/aabb.h>
#include <string>
#include <vector>

/// The properties every model the explicit modeller returns must have.
namespace quarn::explicit_testing
{
    inline constexpr double PROPERTY_DISTANCE{ 1e-6 };

    /// Mesh invariants of the model's line and surface meshes.
    inline std::vector< std::string > model_invariant_problems( const BRep& model )
    {
        std::vector< std::string > problems;
        for ( const auto& line : model.lines() )
        {
            quarn::detail::check_mesh_invariants( line.mesh(), {}, &problems );
        }
        for ( const auto& surface : model.surfaces() )
        {
            quarn::detail::check_mesh_invariants( surface.mesh(), {}, &problems );
        }
        return problems;
    }

    /// Mesh invariants of the modeller's stored curves and surfaces.
    inline std::vector< std::string > stored_invariant_problems(
      const BRepExplicitModeler::Impl& modeler )
    {
        std::vector< std::string > problems;
        for ( const auto& curve : modeler.curves )
        {
            quarn::detail::check_mesh_invariants( *curve, {}, &problems );
        }
        for ( const auto& surface : modeler.surfaces )
        {
            quarn::detail::check_mesh_invariants( *surface, {}, &problems );
        }
        return problems;
    }

    inline const TriangulatedSurface< 3 >& model_triangles(
      const Surface< 3 >& surface )
    {
        return dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() );
    }

    /// Crossings, non-manifold edges, surface-line intersections and corners
    /// lying on a polygon without being one of its vertices.
    inline std::vector< std::string > conformity_problems( const BRep& model )
    {
        std::vector< std::string > problems;
        if ( ModelMeshesIntersections< BRep >{ model }
               .model_has_intersecting_surfaces() )
        {
            problems.emplace_back( "surfaces intersect" );
        }
        const auto manifold =
          BRepComponentMeshesManifold{ model }.inspect_brep_manifold();
        for ( const auto& entry : manifold.meshes_non_manifold_edges )
        {
            if ( entry.second.nb_issues() > 0 )
            {
                problems.emplace_back( "non-manifold surface edge" );
            }
        }
        if ( manifold.brep_non_manifold_edges.nb_issues() > 0 )
        {
            problems.emplace_back( "non-manifold model edge" );
        }
        for ( const auto& surface : model.surfaces() )
        {
            const auto& triangles = model_triangles( surface );
            for ( const auto& line : model.lines() )
            {
                if ( !SurfaceCurveIntersections< 3 >{ triangles, line.mesh() }
                        .intersecting_elements()
                        .empty() )
                {
                    problems.emplace_back( "a line crosses a surface" );
                }
            }
            if ( triangles.nb_polygons() == 0 )
            {
                continue;
            }
            const auto tree = create_aabb_tree( triangles );
            for ( const auto& corner : model.corners() )
            {
                const auto& point = corner.mesh().point( 0 );
                BoundingBox< 3 > box;
                box.add_point( point );
                box.extends( PROPERTY_DISTANCE );
                tree.compute_bbox_element_bbox_intersections(
                  box, [&]( index_t polygon ) {
                      if ( point_triangle_distance(
                             point, triangles.triangle( polygon ) ) >
                           PROPERTY_DISTANCE )
                      {
                          return false;
                      }
                      for ( const auto vertex : triangles.polygon_vertices( polygon ) )
                      {
                          if ( triangles.point( vertex ).inexact_equal( point ) )
                          {
                              return false;
                          }
                      }
                      problems.emplace_back( "a corner lies inside a polygon" );
                      return false;
                  } );
            }
        }
        return problems;
    }

    /// The model triangle of a mapped element.
    inline const Surface< 3 >* find_model_surface( const BRep& model,
                                                   const uuid& id )
    {
        return model.has_surface( id ) ? &model.surface( id ) : nullptr;
    }

    /// Every input polygon kept by the merge and not degenerate, every input
    /// edge longer than 1e-6 and every point-set vertex reaches the model;
    /// the model polygons of an input polygon lie on it and cover its area.
    inline std::vector< std::string > mapping_problems( const BRep& model,
                                                        const ModelMappings& mappings,
                                                        const Meshes& inputs )
    {
        std::vector< std::string > problems;
        std::vector< std::reference_wrapper< const SurfaceMesh< 3 > > > surfaces(
          inputs.surfaces.begin(), inputs.surfaces.end() );
        quarn::detail::SurfaceMeshMerger< 3 > merger{ surfaces, PROPERTY_DISTANCE };
        const auto merged = merger.merge();
        const auto& polygons = mappings.mesh_elements_mapping.surfaces;
        for ( index_t s = 0; s < inputs.surfaces.size(); s++ )
        {
            const auto& input = inputs.surfaces[s].get();
            for ( index_t p = 0; p < input.nb_polygons(); p++ )
            {
                const auto triangle = input.triangle( p );
                if ( merger.polygon_in_merged( s, p ) == NO_ID ||
                     !( triangle.minimum_height() > PROPERTY_DISTANCE ) )
                {
                    continue;
                }
                const MeshElement key{ input.id(), p };
                if ( !polygons.has_mapping_input( key ) )
                {
                    problems.push_back(
                      quarn::detail::concatenate( "input polygon ", p, " of surface ", s,
                                                  " reaches no model polygon" ) );
                    continue;
                }
                double area{ 0 };
                for ( const auto& output : polygons.in2out( key ) )
                {
                    const auto* surface = find_model_surface( model, output.mesh_id );
                    if ( surface == nullptr )
                    {
                        problems.emplace_back( "a mapping names no model surface" );
                        continue;
                    }
                    const auto& triangles = model_triangles( *surface );
                    for ( const auto vertex :
                          triangles.polygon_vertices( output.element_id ) )
                    {
                        if ( point_triangle_distance( triangles.point( vertex ),
                                                      triangle ) > PROPERTY_DISTANCE )
                        {
                            problems.push_back( quarn::detail::concatenate(
                              "a model polygon of input polygon ", p, " of surface ",
                              s, " lies off it" ) );
                        }
                    }
                    area += triangle_area( triangles.triangle( output.element_id ) );
                }
                double perimeter{ 0 };
                for ( local_index_t v = 0; v < 3; v++ )
                {
                    const Point< 3 >& from = triangle.vertices()[v];
                    const Point< 3 >& to = triangle.vertices()[( v + 1 ) % 3];
                    perimeter += point_point_distance( from, to );
                }
                if ( std::fabs( area - triangle_area( triangle ) ) >
                     PROPERTY_DISTANCE * perimeter )
                {
                    problems.push_back( quarn::detail::concatenate(
                      "the model polygons of input polygon ", p, " of surface ", s,
                      " cover ", area, " instead of ", triangle_area( triangle ) ) );
                }
            }
        }
        const auto& edges = mappings.mesh_elements_mapping.lines;
        for ( const auto& curve : inputs.curves )
        {
            for ( index_t e = 0; e < curve.get().nb_edges(); e++ )
            {
                if ( curve.get().edge_length( e ) > PROPERTY_DISTANCE &&
                     !edges.has_mapping_input( { curve.get().id(), e } ) )
                {
                    problems.push_back( quarn::detail::concatenate(
                      "input edge ", e, " reaches no model edge" ) );
                }
            }
        }
        const auto& vertices = mappings.mesh_vertices_mapping.corners;
        for ( const auto& point_set : inputs.point_sets )
        {
            for ( index_t v = 0; v < point_set.get().nb_vertices(); v++ )
            {
                if ( !vertices.has_mapping_input( { point_set.get().id(), v } ) )
                {
                    problems.push_back( quarn::detail::concatenate(
                      "point ", v, " reaches no corner vertex" ) );
                }
            }
        }
        return problems;
    }

    /// Every property of a model returned for the inputs.
    inline std::vector< std::string > model_problems( const BRep& model,
                                                      const ModelMappings& mappings,
                                                      const Meshes& inputs )
    {
        auto problems = model_invariant_problems( model );
        for ( auto& problem : conformity_problems( model ) )
        {
            problems.push_back( std::move( problem ) );
        }
        for ( auto& problem : mapping_problems( model, mappings, inputs ) )
        {
            problems.push_back( std::move( problem ) );
        }
        return problems;
    }

    /// The remaining-elements exception carries a valid model and lists,
    /// not all empty, naming elements of that model.
    inline std::vector< std::string > remaining_exception_problems(
      const BRepExplicitModelerRemainingException& error )
    {
        auto problems = model_invariant_problems( error.model );
        const auto& model = error.model;
        index_t nb_listed{ 0 };
        const auto check = [&]( const BRepExplicitModelerRemainingException::ElementLists& lists,
                                const auto& has_component, const auto& nb_elements ) {
            for ( const auto& [id, elements] : lists )
            {
                nb_listed += static_cast< index_t >( elements.size() );
                if ( !has_component( id ) )
                {
                    problems.emplace_back( "a listed element names no model component" );
                    continue;
                }
                for ( const auto element : elements )
                {
                    if ( element >= nb_elements( id ) )
                    {
                        problems.emplace_back( "a listed element is out of range" );
                    }
                }
            }
        };
        check(
          error.surface_polygons, [&]( const uuid& id ) { return model.has_surface( id ); },
          [&]( const uuid& id ) { return model.surface( id ).mesh().nb_polygons(); } );
        check(
          error.curve_edges, [&]( const uuid& id ) { return model.has_line( id ); },
          [&]( const uuid& id ) { return model.line( id ).mesh().nb_edges(); } );
        check(
          error.point_set_points, [&]( const uuid& id ) { return model.has_corner( id ); },
          [&]( const uuid& id ) { return model.corner( id ).mesh().nb_vertices(); } );
        if ( nb_listed == 0 )
        {
            problems.emplace_back( "no remaining element is listed" );
        }
        return problems;
    }
} // namespace quarn::explicit_testing
