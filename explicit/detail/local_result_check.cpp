#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/explicit_model_check.h>
#include <explicit/detail/local_result_check.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/distance.h>
#include <explicit/mesh_elements_map.h>
#include <kernova/inspector/detail/box_pairs.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/spatial/aabb.h>
#include <kernova/spatial/nn_search.h>
#include <memory>
#include <vector>

namespace
{
    constexpr double LOCAL_CHECK_SIZE{ 1e-6 };

    using LocalCheckPieces =
      absl::flat_hash_map< quarn::index_t, quarn::internal::ExtractedSurfacePiece >;

    /// Every piece vertex lies within 2e-6 of the piece's input polygon.
    void check_pieces_on_polygons( const quarn::TriangulatedSurface< 3 >& input,
                                   const LocalCheckPieces& pieces )
    {
        for ( const auto& [polygon, piece] : pieces )
        {
            const auto triangle = input.triangle( polygon );
            const auto& mesh = *piece.mesh;
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto distance =
                  quarn::point_triangle_distance( mesh.point( v ), triangle );
                if ( distance > quarn::detail::EXPLICIT_MODEL_PLACEMENT_DISTANCE )
                {
                    throw quarn::KernovaException(
                      "[BRepExplicitModeler::build] A vertex of the piece of polygon ",
                      polygon, " of surface ", input.id().string(), " lies ",
                      distance, " away from it" );
                }
            }
        }
    }

    /// Where the rebuild puts a piece vertex: at the stored vertex of the
    /// piece's surface it stands for (the last entry naming that surface),
    /// else where it is.
    quarn::Point< 3 > rebuilt_point( const quarn::TriangulatedSurface< 3 >* stored,
                                     const quarn::internal::ExtractedSurfacePiece& piece,
                                     quarn::index_t vertex )
    {
        auto found = quarn::NO_ID;
        if ( stored != nullptr && piece.component_vertices != nullptr )
        {
            for ( const auto& component : piece.component_vertices->value( vertex ) )
            {
                if ( component.component_id == stored->id() &&
                     component.vertex < stored->nb_vertices() )
                {
                    found = component.vertex;
                }
            }
        }
        return found == quarn::NO_ID ? piece.mesh->point( vertex )
                                     : stored->point( found );
    }

    /// The meshes a group hands back, joined: the pieces of every surface
    /// through their background vertices, each background facet once, and
    /// the edges of every curve; degenerate triangles and edges, which the
    /// rebuild deletes, are left out.
    struct LocalCheckMeshes
    {
        LocalCheckMeshes()
          : surface( quarn::TriangulatedSurface< 3 >::create() ),
            curve( quarn::EdgedCurve< 3 >::create() )
        {
        }

        LocalCheckMeshes( const quarn::BRepExplicitModeler::Impl& modeler,
                          const quarn::LocalStrategyResult& result )
          : LocalCheckMeshes()
        {
            join_pieces( modeler, result );
            join_curves( result );
            for ( const auto& entry : result.point_sets )
            {
                const auto& mesh = entry.second.mesh;
                for ( quarn::index_t v = 0; mesh != nullptr && v < mesh->nb_vertices(); v++ )
                {
                    points.push_back( mesh->point( v ) );
                }
            }
        }

        void join_pieces( const quarn::BRepExplicitModeler::Impl& modeler,
                          const quarn::LocalStrategyResult& result )
        {
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
            absl::flat_hash_map< quarn::index_t, quarn::index_t > vertices;
            absl::flat_hash_set< std::array< quarn::index_t, 3 > > facets;
            for ( const auto& pieces : result.surfaces )
            {
                const quarn::TriangulatedSurface< 3 >* piece_surface{ nullptr };
                for ( const auto& stored : modeler.surfaces )
                {
                    if ( stored->id() == pieces.first )
                    {
                        piece_surface = stored.get();
                    }
                }
                for ( const auto& entry : pieces.second )
                {
                    const auto& piece = entry.second;
                    const auto& mesh = *piece.mesh;
                    for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
                    {
                        const auto corners = mesh.polygon_vertices( t );
                        if ( !( mesh.triangle( t ).minimum_height() > LOCAL_CHECK_SIZE ) )
                        {
                            continue;
                        }
                        std::array< quarn::index_t, 3 > origins;
                        std::array< quarn::index_t, 3 > joined;
                        for ( quarn::local_index_t v = 0; v < 3; v++ )
                        {
                            origins[v] = piece.vertex_origin->value( corners[v] );
                            const auto [known, inserted] =
                              vertices.try_emplace( origins[v], quarn::NO_ID );
                            if ( inserted )
                            {
                                known->second = builder->create_point(
                                  rebuilt_point( piece_surface, piece, corners[v] ) );
                            }
                            joined[v] = known->second;
                        }
                        std::sort( origins.begin(), origins.end() );
                        if ( facets.insert( origins ).second )
                        {
                            builder->create_triangle( joined );
                        }
                    }
                }
            }
        }

        void join_curves( const quarn::LocalStrategyResult& result )
        {
            auto builder = quarn::EdgedCurveBuilder< 3 >::create( *curve );
            for ( const auto& entry : result.curves )
            {
                const auto& mesh = entry.second.mesh;
                if ( mesh == nullptr )
                {
                    continue;
                }
                std::vector< quarn::index_t > vertices( mesh->nb_vertices(), quarn::NO_ID );
                for ( quarn::index_t e = 0; e < mesh->nb_edges(); e++ )
                {
                    if ( !( mesh->edge_length( e ) > LOCAL_CHECK_SIZE ) )
                    {
                        continue;
                    }
                    std::array< quarn::index_t, 2 > ends;
                    for ( quarn::local_index_t v = 0; v < 2; v++ )
                    {
                        const auto vertex = mesh->edge_vertices( e )[v];
                        if ( vertices[vertex] == quarn::NO_ID )
                        {
                            vertices[vertex] = builder->create_point( mesh->point( vertex ) );
                        }
                        ends[v] = vertices[vertex];
                    }
                    builder->create_edge( ends[0], ends[1] );
                }
            }
        }

        std::unique_ptr< quarn::TriangulatedSurface< 3 > > surface;
        std::unique_ptr< quarn::EdgedCurve< 3 > > curve;
        std::vector< quarn::Point< 3 > > points;
    };

    /// Whether the point lies within 1e-6 of a triangle without being one
    /// of its vertices.
    bool lies_on_a_triangle( const quarn::TriangulatedSurface< 3 >& surface,
                             const quarn::AABBTree< 3 >& tree,
                             const quarn::Point< 3 >& point )
    {
        quarn::BoundingBox< 3 > box;
        box.add_point( point );
        box.extends( LOCAL_CHECK_SIZE );
        bool found{ false };
        tree.compute_bbox_element_bbox_intersections( box, [&]( quarn::index_t polygon ) {
            if ( quarn::point_triangle_distance( point, surface.triangle( polygon ) ) >
                 LOCAL_CHECK_SIZE )
            {
                return false;
            }
            for ( const auto vertex : surface.polygon_vertices( polygon ) )
            {
                if ( surface.point( vertex ).inexact_equal( point ) )
                {
                    return false;
                }
            }
            found = true;
            return true;
        } );
        return found;
    }

    /// Vertices of the triangles of `meshes`, its curve vertices and points
    /// lying on a triangle of `surface` without being one of its vertices.
    /// A vertex of a triangle that the rebuild deletes as degenerate counts
    /// too: it stays there.
    void check_points_off_triangles( const quarn::TriangulatedSurface< 3 >& surface,
                                     const LocalCheckMeshes& meshes,
                                     const char* whose,
                                     const char* which_triangle )
    {
        if ( surface.nb_polygons() == 0 )
        {
            return;
        }
        const auto tree = quarn::create_aabb_tree( surface );
        const auto check = [&]( const quarn::Point< 3 >& point, const char* what ) {
            if ( lies_on_a_triangle( surface, tree, point ) )
            {
                throw quarn::KernovaException(
                  "[BRepExplicitModeler::build] A ", what, " of the ", whose,
                  " lies within 1e-6 of a ", which_triangle,
                  " without being one of its vertices" );
            }
        };
        for ( quarn::index_t v = 0; v < meshes.surface->nb_vertices(); v++ )
        {
            check( meshes.surface->point( v ), "surface vertex" );
        }
        for ( quarn::index_t v = 0; v < meshes.curve->nb_vertices(); v++ )
        {
            check( meshes.curve->point( v ), "curve vertex" );
        }
        for ( const auto& point : meshes.points )
        {
            check( point, "point" );
        }
    }

    const std::vector< quarn::index_t >* listed_elements(
      const quarn::MeshElementLists::Lists& nodes, const quarn::uuid& id )
    {
        const auto table = nodes.find( id );
        return table == nodes.end() ? nullptr : &table->second;
    }

    /// Whether the element has a node in the table, i.e. belongs to a group
    /// of this iteration (replaced by its remodelling, or failed).
    bool in_a_group( const std::vector< quarn::index_t >* table, quarn::index_t element )
    {
        return table != nullptr && element < table->size() &&
               ( *table )[element] != quarn::NO_ID;
    }

    /// The stored elements in no group of this iteration that come near the
    /// box of a group's meshes: triangles and edges above the degenerate
    /// sizes (the rebuild deletes the others), and point-set points. They
    /// stay as they are, so the group's meshes must be conformal with them.
    LocalCheckMeshes stored_outside_groups( const quarn::BRepExplicitModeler::Impl& modeler,
                                            const quarn::MeshElementsMap& map,
                                            const quarn::BoundingBox< 3 >& box )
    {
        LocalCheckMeshes outside;
        auto surface_builder =
          quarn::TriangulatedSurfaceBuilder< 3 >::create( *outside.surface );
        for ( const auto& stored : modeler.surfaces )
        {
            const auto* table = listed_elements( map.surface_polygons(), stored->id() );
            for ( quarn::index_t p = 0; p < stored->nb_polygons(); p++ )
            {
                if ( in_a_group( table, p ) )
                {
                    continue;
                }
                const auto triangle = stored->triangle( p );
                quarn::BoundingBox< 3 > bounds;
                for ( const auto& point : triangle.vertices() )
                {
                    bounds.add_point( point );
                }
                if ( !bounds.intersects( box ) ||
                     !( triangle.minimum_height() > LOCAL_CHECK_SIZE ) )
                {
                    continue;
                }
                std::array< quarn::index_t, 3 > vertices;
                for ( quarn::local_index_t v = 0; v < 3; v++ )
                {
                    vertices[v] = surface_builder->create_point( triangle.vertices()[v] );
                }
                surface_builder->create_triangle( vertices );
            }
        }
        auto curve_builder = quarn::EdgedCurveBuilder< 3 >::create( *outside.curve );
        for ( const auto& stored : modeler.curves )
        {
            const auto* table = listed_elements( map.curve_edges(), stored->id() );
            for ( quarn::index_t e = 0; e < stored->nb_edges(); e++ )
            {
                if ( in_a_group( table, e ) ||
                     !( stored->edge_length( e ) > LOCAL_CHECK_SIZE ) )
                {
                    continue;
                }
                const auto ends = stored->edge_vertices( e );
                quarn::BoundingBox< 3 > bounds;
                bounds.add_point( stored->point( ends[0] ) );
                bounds.add_point( stored->point( ends[1] ) );
                if ( bounds.intersects( box ) )
                {
                    curve_builder->create_edge(
                      curve_builder->create_point( stored->point( ends[0] ) ),
                      curve_builder->create_point( stored->point( ends[1] ) ) );
                }
            }
        }
        for ( const auto& stored : modeler.point_sets )
        {
            const auto* table = listed_elements( map.point_set_points(), stored->id() );
            for ( quarn::index_t v = 0; v < stored->nb_vertices(); v++ )
            {
                if ( !in_a_group( table, v ) && box.contains( stored->point( v ) ) )
                {
                    outside.points.push_back( stored->point( v ) );
                }
            }
        }
        return outside;
    }

    /// Moves each vertex of the stored meshes outside the groups that lies
    /// within 1e-6 of a vertex of the group's meshes onto the closest one: the
    /// search and the conversion merge such vertices, so that their meshes
    /// meet there at a shared vertex (inputs built apart, such as two spheres
    /// meeting at a vertex of each, differ there by a rounding).
    void snap_stored_onto_group( LocalCheckMeshes& outside, const LocalCheckMeshes& joined )
    {
        std::vector< quarn::Point< 3 > > group_points;
        for ( quarn::index_t v = 0; v < joined.surface->nb_vertices(); v++ )
        {
            group_points.push_back( joined.surface->point( v ) );
        }
        for ( quarn::index_t v = 0; v < joined.curve->nb_vertices(); v++ )
        {
            group_points.push_back( joined.curve->point( v ) );
        }
        if ( group_points.empty() )
        {
            return;
        }
        const quarn::NNSearch< 3 > search{ std::move( group_points ) };
        const auto snapped = [&search]( const quarn::Point< 3 >& point ) {
            const auto closest = search.point( search.closest_neighbor( point ) );
            return quarn::point_point_distance( point, closest ) <= LOCAL_CHECK_SIZE
                     ? closest
                     : point;
        };
        auto surface_builder =
          quarn::TriangulatedSurfaceBuilder< 3 >::create( *outside.surface );
        for ( quarn::index_t v = 0; v < outside.surface->nb_vertices(); v++ )
        {
            surface_builder->set_point( v, snapped( outside.surface->point( v ) ) );
        }
        auto curve_builder = quarn::EdgedCurveBuilder< 3 >::create( *outside.curve );
        for ( quarn::index_t v = 0; v < outside.curve->nb_vertices(); v++ )
        {
            curve_builder->set_point( v, snapped( outside.curve->point( v ) ) );
        }
    }

    quarn::BoundingBox< 3 > local_check_box( const LocalCheckMeshes& meshes )
    {
        quarn::BoundingBox< 3 > box;
        for ( quarn::index_t v = 0; v < meshes.surface->nb_vertices(); v++ )
        {
            box.add_point( meshes.surface->point( v ) );
        }
        for ( quarn::index_t v = 0; v < meshes.curve->nb_vertices(); v++ )
        {
            box.add_point( meshes.curve->point( v ) );
        }
        for ( const auto& point : meshes.points )
        {
            box.add_point( point );
        }
        box.extends( LOCAL_CHECK_SIZE );
        return box;
    }

    quarn::detail::TrianglePoints< 3 > local_check_triangle(
      const quarn::TriangulatedSurface< 3 >& surface, quarn::index_t polygon )
    {
        const auto vertices = surface.polygon_vertices( polygon );
        return { surface.point( vertices[0] ), surface.point( vertices[1] ),
                 surface.point( vertices[2] ) };
    }

    std::vector< quarn::BoundingBox< 3 > > local_check_triangle_boxes(
      const quarn::TriangulatedSurface< 3 >& surface )
    {
        std::vector< quarn::BoundingBox< 3 > > boxes( surface.nb_polygons() );
        for ( quarn::index_t t = 0; t < surface.nb_polygons(); t++ )
        {
            for ( const auto& point : local_check_triangle( surface, t ) )
            {
                boxes[t].add_point( point );
            }
        }
        return boxes;
    }

    /// The group's meshes against the stored elements outside every group:
    /// no triangles crossing or overlapping, no curve edge crossing a
    /// triangle, no vertex or point within 1e-6 of a triangle it is not a
    /// vertex of.
    void check_against_stored( const LocalCheckMeshes& joined,
                               const LocalCheckMeshes& outside )
    {
        const auto& own = *joined.surface;
        const auto& other = *outside.surface;
        const auto own_boxes = local_check_triangle_boxes( own );
        const auto other_boxes = local_check_triangle_boxes( other );
        const auto crossing = quarn::detail::box_pairs< 3 >(
          own_boxes, other_boxes, [&]( quarn::index_t t0, quarn::index_t t1 ) {
              const auto first = local_check_triangle( own, t0 );
              const auto second = local_check_triangle( other, t1 );
              return !quarn::detail::is_triangle_flat( first ) &&
                     !quarn::detail::is_triangle_flat( second ) &&
                     quarn::detail::triangles_intersect( first, second );
          } );
        if ( !crossing.empty() )
        {
            throw quarn::KernovaException(
              "[BRepExplicitModeler::build] The remodelled surfaces of the group "
              "cross a stored surface outside it" );
        }
        if ( !quarn::SurfaceCurveIntersections< 3 >{ own, *outside.curve }
                .intersecting_elements()
                .empty() ||
             !quarn::SurfaceCurveIntersections< 3 >{ other, *joined.curve }
                .intersecting_elements()
                .empty() )
        {
            throw quarn::KernovaException(
              "[BRepExplicitModeler::build] A curve crosses a surface between the "
              "remodelled meshes of the group and the stored ones outside it" );
        }
        check_points_off_triangles( own, outside, "stored meshes outside the group",
                                    "remodelled triangle" );
        check_points_off_triangles( other, joined, "remodelled meshes",
                                    "stored triangle outside the group" );
    }
} // namespace

namespace quarn::detail
{
    void check_local_result( const BRepExplicitModeler::Impl& modeler,
                             const MeshElementsMap& map,
                             const LocalStrategyResult& result )
    {
        for ( const auto& input : modeler.surfaces )
        {
            const auto pieces = result.surfaces.find( input->id() );
            if ( pieces != result.surfaces.end() )
            {
                check_pieces_on_polygons( *input, pieces->second );
            }
        }
        const LocalCheckMeshes joined{ modeler, result };
        if ( TriangulatedSurfaceIntersections< 3 >{ *joined.surface }
               .mesh_has_self_intersections() )
        {
            throw KernovaException( "[BRepExplicitModeler::build] The remodelled "
                                    "surfaces of the group cross" );
        }
        if ( !SurfaceCurveIntersections< 3 >{ *joined.surface, *joined.curve }
                .intersecting_elements()
                .empty() )
        {
            throw KernovaException( "[BRepExplicitModeler::build] A remodelled "
                                    "curve of the group crosses a surface" );
        }
        check_points_off_triangles( *joined.surface, joined, "remodelled meshes",
                                    "triangle" );
        auto outside = stored_outside_groups( modeler, map, local_check_box( joined ) );
        snap_stored_onto_group( outside, joined );
        check_against_stored( joined, outside );
    }
} // namespace quarn::detail
