#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/local_result_check.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/distance.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/spatial/aabb.h>
#include <memory>
#include <vector>

namespace
{
    constexpr double LOCAL_CHECK_SIZE{ 1e-6 };

    using LocalCheckPieces =
      absl::flat_hash_map< quarn::index_t, quarn::internal::ExtractedSurfacePiece >;

    /// Every piece vertex lies within 1e-6 of the piece's input polygon.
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
                if ( distance > LOCAL_CHECK_SIZE )
                {
                    throw quarn::KernovaException(
                      "[BRepExplicitModeler::build] A vertex of the piece of polygon ",
                      polygon, " of surface ", input.id().string(), " lies ",
                      distance, " away from it" );
                }
            }
        }
    }

    /// The meshes a group hands back, joined: the pieces of every surface
    /// through their background vertices, each background facet once, and
    /// the edges of every curve; degenerate triangles and edges, which the
    /// rebuild deletes, are left out.
    struct LocalCheckMeshes
    {
        explicit LocalCheckMeshes( const quarn::LocalStrategyResult& result )
          : surface( quarn::TriangulatedSurface< 3 >::create() ),
            curve( quarn::EdgedCurve< 3 >::create() )
        {
            join_pieces( result );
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

        void join_pieces( const quarn::LocalStrategyResult& result )
        {
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
            absl::flat_hash_map< quarn::index_t, quarn::index_t > vertices;
            absl::flat_hash_set< std::array< quarn::index_t, 3 > > facets;
            for ( const auto& pieces : result.surfaces )
            {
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
                                known->second =
                                  builder->create_point( mesh.point( corners[v] ) );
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

    /// Vertices of the joined triangles, curve vertices and points lying on
    /// a triangle without being one of its vertices. A vertex of a triangle
    /// that the rebuild deletes as degenerate counts too: it stays there.
    void check_points_off_triangles( const LocalCheckMeshes& joined )
    {
        const auto& surface = *joined.surface;
        if ( surface.nb_polygons() == 0 )
        {
            return;
        }
        const auto tree = quarn::create_aabb_tree( surface );
        const auto check = [&]( const quarn::Point< 3 >& point, const char* what ) {
            if ( lies_on_a_triangle( surface, tree, point ) )
            {
                throw quarn::KernovaException(
                  "[BRepExplicitModeler::build] A ", what,
                  " of the remodelled meshes lies within 1e-6 of a triangle "
                  "without being one of its vertices" );
            }
        };
        for ( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            check( surface.point( v ), "surface vertex" );
        }
        for ( quarn::index_t v = 0; v < joined.curve->nb_vertices(); v++ )
        {
            check( joined.curve->point( v ), "curve vertex" );
        }
        for ( const auto& point : joined.points )
        {
            check( point, "point" );
        }
    }
} // namespace

namespace quarn::detail
{
    void check_local_result( const BRepExplicitModeler::Impl& modeler,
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
        const LocalCheckMeshes joined{ result };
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
        check_points_off_triangles( joined );
    }
} // namespace quarn::detail
