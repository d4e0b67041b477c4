#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <explicit/component_meshes_rebuild.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/explicit_model_check.h>
#include <explicit/detail/local_result_check.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/bounding_box.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <explicit/mesh_elements_map.h>
#include <kernova/inspector/detail/box_pairs.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/spatial/aabb.h>
#include <kernova/spatial/nn_search.h>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace
{
    constexpr double LOCAL_CHECK_SIZE{ 1e-6 };
    /// Rounds of snapping: a vertex inserted into a triangle may lie near
    /// another triangle in turn.
    constexpr quarn::index_t MAX_SNAP_ROUNDS{ 8 };
    /// How far a snap may move a vertex when merging it: as far as the
    /// check lets a piece vertex lie off its polygon.
    constexpr double FAR_MERGE_DISTANCE{ 2 * LOCAL_CHECK_SIZE };

    using LocalCheckPieces =
      absl::flat_hash_map< quarn::index_t, quarn::internal::ExtractedSurfacePiece >;

    /// Every piece vertex lies within 2e-6 of the piece's stored polygon and
    /// of each caller's polygon that it stands for: the model is checked
    /// against the latter, from which the stored polygon may lie up to the
    /// near-parallel snap's move.
    void check_pieces_on_polygons( const quarn::TriangulatedSurface< 3 >& stored,
                                   const quarn::TriangulatedSurface< 3 >& input,
                                   const LocalCheckPieces& pieces )
    {
        const auto origins =
          stored.polygon_attribute_manager().find_attribute< quarn::MeshElementOrigins >(
            quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE );
        for ( const auto& [polygon, piece] : pieces )
        {
            const auto check = [&piece, polygon, &stored]( const quarn::Triangle< 3 >& triangle,
                                                           std::string_view whose ) {
                const auto& mesh = *piece.mesh;
                for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    const auto distance =
                      quarn::point_triangle_distance( mesh.point( v ), triangle );
                    if ( distance > quarn::detail::EXPLICIT_MODEL_PLACEMENT_DISTANCE )
                    {
                        throw quarn::KernovaException(
                          "[BRepExplicitModeler::build] A vertex of the piece of polygon ",
                          polygon, " of surface ", stored.id().string(), " lies ", distance,
                          " away from ", whose );
                    }
                }
            };
            check( stored.triangle( polygon ), "it" );
            if ( origins == nullptr )
            {
                continue;
            }
            for ( const auto origin : origins->value( polygon ) )
            {
                if ( origin < input.nb_polygons() )
                {
                    check( input.triangle( origin ), "the caller's polygon it stands for" );
                }
            }
        }
    }

    /// Per background vertex of the group's meshes, the place of the first
    /// stored vertex one of its extracted vertices stands for.
    using LocalStoredPlaces = absl::flat_hash_map< quarn::index_t, quarn::Point< 3 > >;

    /// Takes the place of the stored vertex of `stored` that each vertex of
    /// the extracted mesh stands for, for background vertices without one.
    template< typename Stored, typename Extracted >
    void add_local_stored_places( LocalStoredPlaces& places,
                                  const Stored& stored,
                                  const Extracted& extracted )
    {
        for ( quarn::index_t v = 0; v < extracted.mesh->nb_vertices(); v++ )
        {
            const auto origin = extracted.vertex_origin->value( v );
            if ( places.contains( origin ) )
            {
                continue;
            }
            const auto vertex = quarn::detail::stored_vertex_of(
              extracted.component_vertices->value( v ), stored.id() );
            if ( vertex < stored.nb_vertices() )
            {
                places.emplace( origin, stored.point( vertex ) );
            }
        }
    }

    /// Sets each vertex of the extracted mesh with a place to that place.
    template< typename Extracted >
    void set_local_stored_places( const LocalStoredPlaces& places, Extracted& extracted )
    {
        for ( quarn::index_t v = 0; v < extracted.mesh->nb_vertices(); v++ )
        {
            const auto place = places.find( extracted.vertex_origin->value( v ) );
            if ( place != places.end() && place->second != extracted.mesh->point( v ) )
            {
                extracted.builder->set_point( v, place->second );
            }
        }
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

        /// The meshes are joined in the modeller's order, pieces by input
        /// polygon: a vertex takes its place from the first piece holding
        /// it, and the order of the tables hangs on identifiers and addresses.
        LocalCheckMeshes( const quarn::BRepExplicitModeler::Impl& modeler,
                          const quarn::LocalStrategyResult& result )
          : LocalCheckMeshes()
        {
            join_pieces( modeler, result );
            join_curves( modeler, result );
            for ( const auto& point_set : modeler.point_sets )
            {
                const auto extracted = result.point_sets.find( point_set->id() );
                if ( extracted == result.point_sets.end() )
                {
                    continue;
                }
                const auto& mesh = extracted->second.mesh;
                for ( quarn::index_t v = 0; mesh != nullptr && v < mesh->nb_vertices(); v++ )
                {
                    points.push_back( mesh->point( v ) );
                    point_origins.push_back( extracted->second.vertex_origin->value( v ) );
                }
            }
        }

        void join_pieces( const quarn::BRepExplicitModeler::Impl& modeler,
                          const quarn::LocalStrategyResult& result )
        {
            auto builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *surface );
            absl::flat_hash_map< quarn::index_t, quarn::index_t > vertices;
            absl::flat_hash_set< std::array< quarn::index_t, 3 > > facets;
            for ( const auto& stored : modeler.surfaces )
            {
                const auto pieces = result.surfaces.find( stored->id() );
                if ( pieces == result.surfaces.end() )
                {
                    continue;
                }
                for ( const auto polygon :
                      quarn::internal::sorted_piece_polygons( pieces->second ) )
                {
                    const auto& piece = pieces->second.at( polygon );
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
                                vertex_origins.push_back( origins[v] );
                            }
                            joined[v] = known->second;
                        }
                        std::sort( origins.begin(), origins.end() );
                        if ( facets.insert( origins ).second )
                        {
                            builder->create_triangle( joined );
                            stored_polygons.push_back( { stored->id(), polygon } );
                        }
                    }
                }
            }
        }

        void join_curves( const quarn::BRepExplicitModeler::Impl& modeler,
                          const quarn::LocalStrategyResult& result )
        {
            auto builder = quarn::EdgedCurveBuilder< 3 >::create( *curve );
            for ( const auto& stored : modeler.curves )
            {
                const auto extracted = result.curves.find( stored->id() );
                if ( extracted == result.curves.end() )
                {
                    continue;
                }
                const auto& mesh = extracted->second.mesh;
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
                            curve_vertex_origins.push_back(
                              extracted->second.vertex_origin->value( vertex ) );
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
        /// The background vertex of each vertex of `surface` joined from
        /// the pieces.
        std::vector< quarn::index_t > vertex_origins;
        /// The background vertex of each vertex of `curve` joined from the
        /// extracted curves.
        std::vector< quarn::index_t > curve_vertex_origins;
        /// The background vertex of each of `points` joined from the
        /// extracted point sets.
        std::vector< quarn::index_t > point_origins;
        /// The stored polygon of each triangle (for the pieces joined, the
        /// polygon of the first piece holding it); built from the stored
        /// meshes, of each edge and point too.
        std::vector< quarn::MeshElement > stored_polygons;
        std::vector< quarn::MeshElement > stored_edges;
        std::vector< quarn::MeshElement > stored_points;
        /// Built from the stored meshes: whether the rebuild moves a vertex
        /// of each triangle and edge.
        std::vector< bool > moved_polygons;
        std::vector< bool > moved_edges;
    };

    /// Calls `on_triangle(polygon)` for each triangle the point lies within
    /// 1e-6 of without being one of its vertices, until it returns true.
    template< typename OnTriangle >
    void local_triangles_near( const quarn::TriangulatedSurface< 3 >& surface,
                               const quarn::AABBTree< 3 >& tree,
                               const quarn::Point< 3 >& point,
                               const OnTriangle& on_triangle )
    {
        quarn::BoundingBox< 3 > box;
        box.add_point( point );
        box.extends( LOCAL_CHECK_SIZE );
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
            return on_triangle( polygon );
        } );
    }

    /// Kinds of the points of a LocalCheckMeshes, as the messages name them.
    enum struct LocalPointKind
    {
        surface_vertex,
        curve_vertex,
        point
    };

    const char* local_point_kind_name( LocalPointKind kind )
    {
        switch ( kind )
        {
        case LocalPointKind::surface_vertex:
            return "surface vertex";
        case LocalPointKind::curve_vertex:
            return "curve vertex";
        default:
            return "point";
        }
    }

    /// Calls `on_hit(kind, index, polygon)` for each vertex of the
    /// triangles of `meshes`, curve vertex and point (by kind and index)
    /// lying on triangle `polygon` of `surface` without being one of its
    /// vertices, until it returns true. A vertex of a triangle that the
    /// rebuild deletes as degenerate counts too: it stays there.
    template< typename OnHit >
    void local_points_on_triangles( const quarn::TriangulatedSurface< 3 >& surface,
                                    const LocalCheckMeshes& meshes,
                                    const OnHit& on_hit )
    {
        if ( surface.nb_polygons() == 0 )
        {
            return;
        }
        const auto tree = quarn::create_aabb_tree( surface );
        bool stop{ false };
        const auto visit = [&]( const quarn::Point< 3 >& point, LocalPointKind kind,
                                quarn::index_t index ) {
            local_triangles_near( surface, tree, point, [&]( quarn::index_t polygon ) {
                stop = on_hit( kind, index, polygon );
                return stop;
            } );
            return stop;
        };
        for ( quarn::index_t v = 0; v < meshes.surface->nb_vertices(); v++ )
        {
            if ( visit( meshes.surface->point( v ), LocalPointKind::surface_vertex, v ) )
            {
                return;
            }
        }
        for ( quarn::index_t v = 0; v < meshes.curve->nb_vertices(); v++ )
        {
            if ( visit( meshes.curve->point( v ), LocalPointKind::curve_vertex, v ) )
            {
                return;
            }
        }
        for ( quarn::index_t p = 0; p < meshes.points.size(); p++ )
        {
            if ( visit( meshes.points[p], LocalPointKind::point, p ) )
            {
                return;
            }
        }
    }

    /// Raises when a vertex, curve vertex or point of `meshes` lies on a
    /// triangle of `surface` without being one of its vertices.
    void check_points_off_triangles( const quarn::TriangulatedSurface< 3 >& surface,
                                     const LocalCheckMeshes& meshes,
                                     const char* whose,
                                     const char* which_triangle )
    {
        local_points_on_triangles(
          surface, meshes, [&]( LocalPointKind kind, quarn::index_t, quarn::index_t ) -> bool {
              throw quarn::KernovaException(
                "[BRepExplicitModeler::build] A ", local_point_kind_name( kind ), " of the ",
                whose, " lies within 1e-6 of a ", which_triangle,
                " without being one of its vertices" );
          } );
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

    /// The stored elements a grown group took in, by kind.
    struct LocalTakenIn
    {
        explicit LocalTakenIn( const quarn::MeshElementLists* lists )
        {
            if ( lists == nullptr )
            {
                return;
            }
            const auto add = []( absl::flat_hash_set< quarn::MeshElement >& set,
                                 const quarn::MeshElementLists::Lists& listed ) {
                for ( const auto& [id, elements] : listed )
                {
                    for ( const auto element : elements )
                    {
                        set.insert( { id, element } );
                    }
                }
            };
            add( polygons, lists->polygons );
            add( edges, lists->edges );
            add( points, lists->points );
        }

        absl::flat_hash_set< quarn::MeshElement > polygons;
        absl::flat_hash_set< quarn::MeshElement > edges;
        absl::flat_hash_set< quarn::MeshElement > points;
    };

    /// Where the rebuild puts a stored vertex: moved, or where it is.
    template< typename Stored >
    quarn::Point< 3 > local_rebuilt_place( const quarn::detail::StoredVertexPlaces& moved,
                                           const Stored& stored,
                                           quarn::index_t vertex )
    {
        const auto place = moved.find( quarn::MeshVertex{ stored.id(), vertex } );
        return place == moved.end() ? stored.point( vertex ) : place->second;
    }

    /// The stored elements in no group of this iteration that come near the
    /// box of a group's meshes: triangles and edges above the degenerate
    /// sizes (the rebuild deletes the others), and point-set points. They
    /// stay as they are but for the stored vertices the rebuild moves
    /// (`moved`), so the group's meshes must be conformal with them.
    LocalCheckMeshes stored_outside_groups( const quarn::BRepExplicitModeler::Impl& modeler,
                                            const quarn::MeshElementsMap& map,
                                            const LocalTakenIn& taken_in,
                                            const quarn::detail::StoredVertexPlaces& moved,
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
                if ( in_a_group( table, p ) || taken_in.polygons.contains( { stored->id(), p } ) )
                {
                    continue;
                }
                const auto corners = stored->polygon_vertices( p );
                const quarn::OwnerTriangle< 3 > triangle{
                    local_rebuilt_place( moved, *stored, corners[0] ),
                    local_rebuilt_place( moved, *stored, corners[1] ),
                    local_rebuilt_place( moved, *stored, corners[2] )
                };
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
                bool moves{ false };
                for ( quarn::local_index_t v = 0; v < 3; v++ )
                {
                    vertices[v] = surface_builder->create_point( triangle.vertices()[v] );
                    moves = moves || moved.contains( quarn::MeshVertex{ stored->id(), corners[v] } );
                }
                surface_builder->create_triangle( vertices );
                outside.stored_polygons.push_back( { stored->id(), p } );
                outside.moved_polygons.push_back( moves );
            }
        }
        auto curve_builder = quarn::EdgedCurveBuilder< 3 >::create( *outside.curve );
        for ( const auto& stored : modeler.curves )
        {
            const auto* table = listed_elements( map.curve_edges(), stored->id() );
            for ( quarn::index_t e = 0; e < stored->nb_edges(); e++ )
            {
                if ( in_a_group( table, e ) || taken_in.edges.contains( { stored->id(), e } ) ||
                     !( stored->edge_length( e ) > LOCAL_CHECK_SIZE ) )
                {
                    continue;
                }
                const auto ends = stored->edge_vertices( e );
                const std::array< quarn::Point< 3 >, 2 > places{
                    local_rebuilt_place( moved, *stored, ends[0] ),
                    local_rebuilt_place( moved, *stored, ends[1] )
                };
                quarn::BoundingBox< 3 > bounds;
                bounds.add_point( places[0] );
                bounds.add_point( places[1] );
                if ( bounds.intersects( box ) )
                {
                    curve_builder->create_edge( curve_builder->create_point( places[0] ),
                                                curve_builder->create_point( places[1] ) );
                    outside.stored_edges.push_back( { stored->id(), e } );
                    outside.moved_edges.push_back(
                      moved.contains( quarn::MeshVertex{ stored->id(), ends[0] } ) ||
                      moved.contains( quarn::MeshVertex{ stored->id(), ends[1] } ) );
                }
            }
        }
        for ( const auto& stored : modeler.point_sets )
        {
            const auto* table = listed_elements( map.point_set_points(), stored->id() );
            for ( quarn::index_t v = 0; v < stored->nb_vertices(); v++ )
            {
                if ( !in_a_group( table, v ) && !taken_in.points.contains( { stored->id(), v } ) &&
                     box.contains( stored->point( v ) ) )
                {
                    outside.points.push_back( stored->point( v ) );
                    outside.stored_points.push_back( { stored->id(), v } );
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
        // The closest point, searched within twice the snapping distance
        // only (far beyond the rounding of either distance): most stored
        // vertices are far from the group, where a search of the closest
        // point walked the tree wide.
        const auto snapped = [&search]( const quarn::Point< 3 >& point ) {
            const auto near = search.radius_neighbors( point, 2 * LOCAL_CHECK_SIZE );
            if ( near.empty() )
            {
                return point;
            }
            const auto closest = search.point( near.front() );
            return quarn::point_point_distance( point, closest ) <= LOCAL_CHECK_SIZE
                     ? closest
                     : point;
        };
        auto surface_builder =
          quarn::TriangulatedSurfaceBuilder< 3 >::create( *outside.surface );
        for ( quarn::index_t v = 0; v < outside.surface->nb_vertices(); v++ )
        {
            const auto place = snapped( outside.surface->point( v ) );
            if ( place != outside.surface->point( v ) )
            {
                outside.moved_polygons[v / 3] = true;
                surface_builder->set_point( v, place );
            }
        }
        auto curve_builder = quarn::EdgedCurveBuilder< 3 >::create( *outside.curve );
        for ( quarn::index_t v = 0; v < outside.curve->nb_vertices(); v++ )
        {
            const auto place = snapped( outside.curve->point( v ) );
            if ( place != outside.curve->point( v ) )
            {
                outside.moved_edges[v / 2] = true;
                curve_builder->set_point( v, place );
            }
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

    /// The stored elements outside the group that its meshes collide with,
    /// and the first fault's message.
    class LocalCollisions
    {
    public:
        explicit LocalCollisions( const LocalCheckMeshes& outside ) : outside_( outside ) {}

        void add_polygon( quarn::index_t triangle, const std::string& fault )
        {
            add( lists_.polygons, outside_.stored_polygons[triangle], fault );
        }

        /// The stored element of a point of the outside meshes: triangles and
        /// edges have points of their own, in order.
        void add_point( LocalPointKind kind, quarn::index_t index, const std::string& fault )
        {
            if ( kind == LocalPointKind::surface_vertex )
            {
                add( lists_.polygons, outside_.stored_polygons[index / 3], fault );
            }
            else if ( kind == LocalPointKind::curve_vertex )
            {
                add( lists_.edges, outside_.stored_edges[index / 2], fault );
            }
            else
            {
                add( lists_.points, outside_.stored_points[index], fault );
            }
        }

        void add_edge( quarn::index_t edge, const std::string& fault )
        {
            add( lists_.edges, outside_.stored_edges[edge], fault );
        }

        void raise_if_any()
        {
            if ( fault_.empty() )
            {
                return;
            }
            for ( auto* lists : { &lists_.polygons, &lists_.edges, &lists_.points } )
            {
                for ( auto& entry : *lists )
                {
                    auto& elements = entry.second;
                    std::sort( elements.begin(), elements.end() );
                    elements.erase( std::unique( elements.begin(), elements.end() ),
                                    elements.end() );
                }
            }
            throw quarn::detail::LocalStoredCollision( fault_, std::move( lists_ ) );
        }

    private:
        void add( quarn::MeshElementLists::Lists& lists,
                  const quarn::MeshElement& element,
                  const std::string& fault )
        {
            lists[element.mesh_id].push_back( element.element_id );
            if ( fault_.empty() )
            {
                fault_ = fault;
            }
        }

        const LocalCheckMeshes& outside_;
        quarn::MeshElementLists lists_;
        std::string fault_;
    };

    /// The stored elements outside every group that the rebuild moves (a
    /// copy of a vertex the group merged, or a vertex snapped onto the
    /// group's) against the others outside: a moved triangle can pass
    /// within 1e-6 of a stored vertex or point that no group holds, and a
    /// moved vertex come within 1e-6 of a stored triangle. Both elements go
    /// to `collisions`, for a grown group to take in.
    void check_moved_outside( const LocalCheckMeshes& outside, LocalCollisions& collisions )
    {
        LocalCheckMeshes moved;
        std::vector< quarn::index_t > moved_polygon_of;
        std::vector< quarn::index_t > moved_edge_of;
        auto surface_builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( *moved.surface );
        for ( quarn::index_t t = 0; t < outside.surface->nb_polygons(); t++ )
        {
            if ( !outside.moved_polygons[t] )
            {
                continue;
            }
            std::array< quarn::index_t, 3 > vertices;
            for ( quarn::local_index_t v = 0; v < 3; v++ )
            {
                vertices[v] = surface_builder->create_point(
                  outside.surface->point( outside.surface->polygon_vertex( { t, v } ) ) );
            }
            surface_builder->create_triangle( vertices );
            moved_polygon_of.push_back( t );
        }
        auto curve_builder = quarn::EdgedCurveBuilder< 3 >::create( *moved.curve );
        for ( quarn::index_t e = 0; e < outside.curve->nb_edges(); e++ )
        {
            if ( outside.moved_edges[e] )
            {
                const auto ends = outside.curve->edge_vertices( e );
                curve_builder->create_edge(
                  curve_builder->create_point( outside.curve->point( ends[0] ) ),
                  curve_builder->create_point( outside.curve->point( ends[1] ) ) );
                moved_edge_of.push_back( e );
            }
        }
        if ( moved_polygon_of.empty() && moved_edge_of.empty() )
        {
            return;
        }
        const std::string fault{ "[BRepExplicitModeler::build] A stored vertex outside the "
                                 "group that the rebuild moves lies within 1e-6 of a stored "
                                 "triangle outside it without being one of its vertices" };
        local_points_on_triangles(
          *moved.surface, outside,
          [&]( LocalPointKind kind, quarn::index_t index, quarn::index_t polygon ) {
              collisions.add_point( kind, index, fault );
              collisions.add_polygon( moved_polygon_of[polygon], fault );
              return false;
          } );
        local_points_on_triangles(
          *outside.surface, moved,
          [&]( LocalPointKind kind, quarn::index_t index, quarn::index_t polygon ) {
              collisions.add_polygon( polygon, fault );
              if ( kind == LocalPointKind::surface_vertex )
              {
                  collisions.add_polygon( moved_polygon_of[index / 3], fault );
              }
              else
              {
                  collisions.add_edge( moved_edge_of[index / 2], fault );
              }
              return false;
          } );
    }

    /// The group's meshes against the stored elements outside every group:
    /// no triangles crossing or overlapping, no curve edge crossing a
    /// triangle, no vertex or point within 1e-6 of a triangle it is not a
    /// vertex of. Raises a LocalStoredCollision listing every stored
    /// element at fault, with the first fault's message.
    void check_against_stored( const LocalCheckMeshes& joined,
                               const LocalCheckMeshes& outside )
    {
        const auto& own = *joined.surface;
        const auto& other = *outside.surface;
        const auto own_boxes = local_check_triangle_boxes( own );
        const auto other_boxes = local_check_triangle_boxes( other );
        LocalCollisions collisions{ outside };
        const auto crossing = quarn::detail::box_pairs< 3 >(
          own_boxes, other_boxes, [&]( quarn::index_t t0, quarn::index_t t1 ) {
              const auto first = local_check_triangle( own, t0 );
              const auto second = local_check_triangle( other, t1 );
              return !quarn::detail::is_triangle_flat( first ) &&
                     !quarn::detail::is_triangle_flat( second ) &&
                     quarn::detail::triangles_intersect( first, second );
          } );
        for ( const auto& pair : crossing )
        {
            collisions.add_polygon( pair.second, "[BRepExplicitModeler::build] The remodelled "
                                                 "surfaces of the group cross a stored "
                                                 "surface outside it" );
        }
        const std::string curve_fault{
            "[BRepExplicitModeler::build] A curve crosses a surface between the remodelled "
            "meshes of the group and the stored ones outside it"
        };
        for ( const auto& pair :
              quarn::SurfaceCurveIntersections< 3 >{ own, *outside.curve }.intersecting_elements() )
        {
            collisions.add_edge( pair.second, curve_fault );
        }
        for ( const auto& pair :
              quarn::SurfaceCurveIntersections< 3 >{ other, *joined.curve }.intersecting_elements() )
        {
            collisions.add_polygon( pair.first, curve_fault );
        }
        local_points_on_triangles(
          own, outside, [&]( LocalPointKind kind, quarn::index_t index, quarn::index_t ) {
              collisions.add_point(
                kind, index,
                quarn::detail::concatenate(
                  "[BRepExplicitModeler::build] A ", local_point_kind_name( kind ),
                  " of the stored meshes outside the group lies within 1e-6 of a "
                  "remodelled triangle without being one of its vertices" ) );
              return false;
          } );
        local_points_on_triangles(
          other, joined, [&]( LocalPointKind kind, quarn::index_t, quarn::index_t polygon ) {
              collisions.add_polygon(
                polygon, quarn::detail::concatenate(
                           "[BRepExplicitModeler::build] A ", local_point_kind_name( kind ),
                           " of the remodelled meshes lies within 1e-6 of a stored triangle "
                           "outside the group without being one of its vertices" ) );
              return false;
          } );
        check_moved_outside( outside, collisions );
        collisions.raise_if_any();
    }

    /// A background vertex of the pieces to insert into a triangle of the
    /// joined pieces it lies within 1e-6 of: on the triangle's edge
    /// `edge` when it lies within 1e-6 of one, else inside.
    struct LocalSnap
    {
        quarn::index_t origin{ quarn::NO_ID };
        quarn::Point< 3 > point;
        /// Background vertices of the triangle, sorted.
        std::array< quarn::index_t, 3 > triangle{};
        std::array< quarn::index_t, 2 > edge{ quarn::NO_ID, quarn::NO_ID };
        /// The triangle's vertex the snapped one merges with instead, both
        /// moved half way, when a split would leave a triangle of minimum
        /// height within 1e-6 (which the check leaves out, the vertex then
        /// near another one).
        quarn::index_t onto{ quarn::NO_ID };
        quarn::Point< 3 > onto_point;
    };

    /// Whether a triangle that splitting the corners at the point would
    /// create has a minimum height within 1e-6.
    bool local_split_is_degenerate( const std::array< quarn::Point< 3 >, 3 >& corners,
                                    const quarn::Point< 3 >& point,
                                    quarn::local_index_t edge )
    {
        const auto flat = []( const quarn::Point< 3 >& a, const quarn::Point< 3 >& b,
                              const quarn::Point< 3 >& c ) {
            return !( quarn::Triangle< 3 >{ a, b, c }.minimum_height() > LOCAL_CHECK_SIZE );
        };
        if ( edge == quarn::NO_LID )
        {
            return flat( corners[0], corners[1], point ) ||
                   flat( corners[1], corners[2], point ) ||
                   flat( corners[2], corners[0], point );
        }
        const auto& a = corners[edge];
        const auto& b = corners[( edge + 1 ) % 3];
        const auto& c = corners[( edge + 2 ) % 3];
        return flat( a, point, c ) || flat( point, b, c );
    }

    template< typename Corners >
    std::array< quarn::index_t, 3 > local_snap_origins(
      const std::vector< quarn::index_t >& origins, const Corners& corners )
    {
        return { origins[corners[0]], origins[corners[1]], origins[corners[2]] };
    }

    /// The snap of a joined vertex onto the closest triangle it lies within
    /// 1e-6 of without being one of its vertices (ties go to the smallest
    /// background vertices, so that the choice does not hang on the joining
    /// order), if any.
    std::optional< LocalSnap > local_snap_of( const LocalCheckMeshes& joined,
                                              const quarn::AABBTree< 3 >& tree,
                                              const quarn::Point< 3 >& point,
                                              quarn::index_t origin,
                                              quarn::index_t vertex )
    {
        const auto& surface = *joined.surface;
        quarn::BoundingBox< 3 > box;
        box.add_point( point );
        box.extends( LOCAL_CHECK_SIZE );
        std::optional< LocalSnap > best;
        double best_distance{ 0 };
        tree.compute_bbox_element_bbox_intersections( box, [&]( quarn::index_t polygon ) {
            const auto corners = surface.polygon_vertices( polygon );
            const auto distance =
              quarn::point_triangle_distance( point, surface.triangle( polygon ) );
            if ( distance > LOCAL_CHECK_SIZE )
            {
                return false;
            }
            for ( const auto corner : corners )
            {
                if ( corner == vertex || surface.point( corner ).inexact_equal( point ) )
                {
                    return false;
                }
            }
            auto triangle = local_snap_origins( joined.vertex_origins, corners );
            std::sort( triangle.begin(), triangle.end() );
            if ( best && ( distance > best_distance ||
                           ( distance == best_distance && triangle >= best->triangle ) ) )
            {
                return false;
            }
            LocalSnap snap{ origin, point, triangle, {}, quarn::NO_ID, point };
            snap.edge = { quarn::NO_ID, quarn::NO_ID };
            const std::array< quarn::Point< 3 >, 3 > places{ surface.point( corners[0] ),
                                                             surface.point( corners[1] ),
                                                             surface.point( corners[2] ) };
            double closest{ LOCAL_CHECK_SIZE };
            auto split_edge = quarn::NO_LID;
            for ( quarn::local_index_t e = 0; e < 3; e++ )
            {
                const quarn::Segment< 3 > side{ places[e], places[( e + 1 ) % 3] };
                const auto to_side = quarn::point_segment_distance( point, side );
                if ( to_side <= closest )
                {
                    closest = to_side;
                    split_edge = e;
                    snap.edge = { joined.vertex_origins[corners[e]],
                                  joined.vertex_origins[corners[( e + 1 ) % 3]] };
                }
            }
            if ( local_split_is_degenerate( places, point, split_edge ) )
            {
                quarn::local_index_t nearest{ 0 };
                for ( quarn::local_index_t v = 1; v < 3; v++ )
                {
                    if ( quarn::point_point_distance( point, places[v] ) <
                         quarn::point_point_distance( point, places[nearest] ) )
                    {
                        nearest = v;
                    }
                }
                snap.onto = joined.vertex_origins[corners[nearest]];
                snap.onto_point = quarn::Point< 3 >{ ( point + places[nearest] ) / 2. };
            }
            best = snap;
            best_distance = distance;
            return false;
        } );
        return best;
    }

    /// The snaps of one round, by background vertex, one per triangle.
    std::vector< LocalSnap > local_snaps( const LocalCheckMeshes& joined )
    {
        std::vector< LocalSnap > snaps;
        const auto& surface = *joined.surface;
        if ( surface.nb_polygons() == 0 )
        {
            return snaps;
        }
        const auto tree = quarn::create_aabb_tree( surface );
        for ( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
        {
            if ( auto snap = local_snap_of( joined, tree, surface.point( v ),
                                            joined.vertex_origins[v], v ) )
            {
                snaps.push_back( *snap );
            }
        }
        // Curve vertices and points of no piece, such as a curve's end or a
        // point near a triangle, each background vertex once.
        absl::flat_hash_set< quarn::index_t > seen( joined.vertex_origins.begin(),
                                                    joined.vertex_origins.end() );
        const auto snap_alone = [&]( const quarn::Point< 3 >& point, quarn::index_t origin ) {
            if ( !seen.insert( origin ).second )
            {
                return;
            }
            if ( auto snap = local_snap_of( joined, tree, point, origin, quarn::NO_ID ) )
            {
                snaps.push_back( *snap );
            }
        };
        for ( quarn::index_t v = 0; v < joined.curve->nb_vertices(); v++ )
        {
            snap_alone( joined.curve->point( v ), joined.curve_vertex_origins[v] );
        }
        for ( quarn::index_t p = 0; p < joined.points.size(); p++ )
        {
            snap_alone( joined.points[p], joined.point_origins[p] );
        }
        std::sort( snaps.begin(), snaps.end(), []( const LocalSnap& a, const LocalSnap& b ) {
            return a.origin < b.origin;
        } );
        absl::flat_hash_set< std::array< quarn::index_t, 3 > > taken;
        std::vector< LocalSnap > kept;
        for ( const auto& snap : snaps )
        {
            if ( taken.insert( snap.triangle ).second )
            {
                kept.push_back( snap );
            }
        }
        return kept;
    }

    /// Per background vertex of the pieces, where the rebuild puts it and
    /// the input vertices it stands for, read from the surfaces in the
    /// modeller's order and their pieces by input polygon, so that neither
    /// hangs on the order of the tables; then per background vertex of the
    /// curves alone, where it is and what it stands for, from the curves in
    /// the modeller's order.
    struct LocalSnapVertex
    {
        quarn::Point< 3 > place;
        std::vector< quarn::MeshVertex > components;
        /// A point-set point stands there: stored unedited, it stays.
        bool fixed{ false };
    };
    using LocalSnapComponents = absl::flat_hash_map< quarn::index_t, LocalSnapVertex >;

    /// Adds the vertices of the extracted curves or point sets, in the
    /// modeller's order, for background vertices not known yet; `fixed`
    /// for point sets.
    template< typename Stored, typename Extracted >
    void add_local_snap_vertices( LocalSnapComponents& components,
                                  const std::vector< std::unique_ptr< Stored > >& stored_meshes,
                                  const absl::flat_hash_map< quarn::uuid, Extracted >& results,
                                  bool fixed )
    {
        for ( const auto& stored : stored_meshes )
        {
            const auto extracted = results.find( stored->id() );
            if ( extracted == results.end() || extracted->second.mesh == nullptr )
            {
                continue;
            }
            const auto& mesh = extracted->second;
            for ( quarn::index_t v = 0; v < mesh.mesh->nb_vertices(); v++ )
            {
                const auto [known, inserted] =
                  components.try_emplace( mesh.vertex_origin->value( v ) );
                if ( inserted )
                {
                    known->second.place = mesh.mesh->point( v );
                    known->second.components = mesh.component_vertices->value( v );
                }
                known->second.fixed = known->second.fixed || fixed;
            }
        }
    }

    LocalSnapComponents local_snap_components( const quarn::BRepExplicitModeler::Impl& modeler,
                                               const quarn::LocalStrategyResult& result )
    {
        LocalSnapComponents components;
        for ( const auto& stored : modeler.surfaces )
        {
            const auto pieces = result.surfaces.find( stored->id() );
            if ( pieces == result.surfaces.end() )
            {
                continue;
            }
            for ( const auto polygon : quarn::internal::sorted_piece_polygons( pieces->second ) )
            {
                const auto& piece = pieces->second.at( polygon );
                for ( quarn::index_t v = 0; v < piece.mesh->nb_vertices(); v++ )
                {
                    const auto [known, inserted] =
                      components.try_emplace( piece.vertex_origin->value( v ) );
                    if ( inserted )
                    {
                        known->second.place = piece.mesh->point( v );
                    }
                    auto& listed = known->second.components;
                    for ( const auto& component : piece.component_vertices->value( v ) )
                    {
                        if ( std::find( listed.begin(), listed.end(), component ) ==
                             listed.end() )
                        {
                            listed.push_back( component );
                        }
                    }
                }
            }
        }
        add_local_snap_vertices( components, modeler.curves, result.curves, false );
        add_local_snap_vertices( components, modeler.point_sets, result.point_sets, true );
        return components;
    }

    /// Unsets every adjacency of the piece, computed again after its
    /// triangles are edited.
    void unset_local_piece_adjacencies( quarn::internal::ExtractedSurfacePiece& piece )
    {
        for ( quarn::index_t t = 0; t < piece.mesh->nb_polygons(); t++ )
        {
            for ( quarn::local_index_t e = 0; e < 3; e++ )
            {
                piece.builder->unset_polygon_adjacent( { t, e } );
            }
        }
    }

    quarn::index_t local_piece_vertex_of( const quarn::internal::ExtractedSurfacePiece& piece,
                                          quarn::index_t origin )
    {
        for ( quarn::index_t v = 0; v < piece.mesh->nb_vertices(); v++ )
        {
            if ( piece.vertex_origin->value( v ) == origin )
            {
                return v;
            }
        }
        return quarn::NO_ID;
    }

    /// The piece vertex of the snapped background vertex, created where the
    /// joined pieces have it when the piece has none.
    quarn::index_t local_snap_vertex( quarn::internal::ExtractedSurfacePiece& piece,
                                      const LocalSnap& snap,
                                      const LocalSnapComponents& components )
    {
        const auto known = local_piece_vertex_of( piece, snap.origin );
        if ( known != quarn::NO_ID )
        {
            return known;
        }
        const auto vertex = piece.builder->create_point( snap.point );
        piece.vertex_origin->set_value( vertex, snap.origin );
        const auto listed = components.find( snap.origin );
        if ( listed != components.end() )
        {
            piece.component_vertices->set_value( vertex, listed->second.components );
        }
        piece.vertices[snap.origin] = vertex;
        return vertex;
    }

    /// Splits the piece triangle at the vertex: on the snap's edge, or into
    /// three around it; the new triangles carry what the triangle carries.
    void split_at_snap( quarn::internal::ExtractedSurfacePiece& piece,
                        quarn::index_t triangle,
                        quarn::index_t vertex,
                        const LocalSnap& snap )
    {
        const auto listed = piece.mesh->polygon_vertices( triangle );
        const std::array< quarn::index_t, 3 > corners{ listed[0], listed[1], listed[2] };
        std::vector< std::array< quarn::index_t, 3 > > created;
        if ( snap.edge[0] == quarn::NO_ID )
        {
            piece.builder->set_polygon_vertex( { triangle, 2 }, vertex );
            created.push_back( { corners[1], corners[2], vertex } );
            created.push_back( { corners[2], corners[0], vertex } );
        }
        else
        {
            for ( quarn::local_index_t e = 0; e < 3; e++ )
            {
                const auto next = static_cast< quarn::local_index_t >( ( e + 1 ) % 3 );
                const std::array< quarn::index_t, 2 > ends{
                    piece.vertex_origin->value( corners[e] ),
                    piece.vertex_origin->value( corners[next] )
                };
                if ( ( ends[0] == snap.edge[0] && ends[1] == snap.edge[1] ) ||
                     ( ends[0] == snap.edge[1] && ends[1] == snap.edge[0] ) )
                {
                    piece.builder->set_polygon_vertex( { triangle, next }, vertex );
                    auto other = corners;
                    other[e] = vertex;
                    created.push_back( other );
                    break;
                }
            }
        }
        const auto facet = piece.polygon_origin->value( triangle );
        const auto facets = piece.component_facets->value( triangle );
        for ( const auto& corners_of_new : created )
        {
            const auto added = piece.builder->create_triangle( corners_of_new );
            piece.polygon_origin->set_value( added, facet );
            piece.component_facets->set_value( added, facets );
        }
    }

    /// The background vertices of a piece triangle, in its order.
    std::array< quarn::index_t, 3 > local_piece_triangle_origins(
      const quarn::internal::ExtractedSurfacePiece& piece, quarn::index_t triangle )
    {
        std::array< quarn::index_t, 3 > origins;
        for ( quarn::local_index_t v = 0; v < 3; v++ )
        {
            origins[v] =
              piece.vertex_origin->value( piece.mesh->polygon_vertex( { triangle, v } ) );
        }
        return origins;
    }

    /// Whether two triangles on the same vertices turn the same way.
    bool local_same_turn( const std::array< quarn::index_t, 3 >& first,
                          const std::array< quarn::index_t, 3 >& second )
    {
        for ( quarn::local_index_t shift = 0; shift < 3; shift++ )
        {
            if ( first[0] == second[shift] && first[1] == second[( shift + 1 ) % 3] &&
                 first[2] == second[( shift + 2 ) % 3] )
            {
                return true;
            }
        }
        return false;
    }

    /// Removes each pair of piece triangles on the same background vertices
    /// turning opposite ways, flat within 1e-6 (minimum height), with the
    /// vertices then in no triangle: merging the two far corners of two
    /// slivers sharing an edge (the merged vertices within the snapping
    /// distance of each other, on either side of the edge) lays them onto
    /// each other, and the piece goes round the merged vertex without them.
    /// Raises when two triangles on the same vertices turn the same way or
    /// are not flat, or more than two share them: the piece would fold.
    void remove_local_pillows( quarn::internal::ExtractedSurfacePiece& piece )
    {
        absl::flat_hash_map< std::array< quarn::index_t, 3 >, quarn::index_t > seen;
        std::vector< bool > removed( piece.mesh->nb_polygons(), false );
        bool any{ false };
        for ( quarn::index_t t = 0; t < piece.mesh->nb_polygons(); t++ )
        {
            const auto origins = local_piece_triangle_origins( piece, t );
            auto sorted = origins;
            std::sort( sorted.begin(), sorted.end() );
            const auto [known, inserted] = seen.try_emplace( sorted, t );
            if ( inserted )
            {
                continue;
            }
            if ( known->second == quarn::NO_ID ||
                 piece.mesh->triangle( t ).minimum_height() > LOCAL_CHECK_SIZE ||
                 local_same_turn( origins,
                                  local_piece_triangle_origins( piece, known->second ) ) )
            {
                throw quarn::KernovaException(
                  "[BRepExplicitModeler::build] Merging a vertex lying near a "
                  "triangle of the group would fold a surface piece" );
            }
            removed[known->second] = true;
            removed[t] = true;
            known->second = quarn::NO_ID;
            any = true;
        }
        if ( !any )
        {
            return;
        }
        piece.builder->delete_polygons( removed );
        std::vector< bool > isolated( piece.mesh->nb_vertices(), true );
        for ( quarn::index_t t = 0; t < piece.mesh->nb_polygons(); t++ )
        {
            for ( const auto vertex : piece.mesh->polygon_vertices( t ) )
            {
                isolated[vertex] = false;
            }
        }
        const auto old2new = piece.builder->delete_vertices( isolated );
        for ( auto entry = piece.vertices.begin(); entry != piece.vertices.end(); )
        {
            const auto now = old2new[entry->second];
            if ( now == quarn::NO_ID )
            {
                piece.vertices.erase( entry++ );
                continue;
            }
            entry->second = now;
            ++entry;
        }
    }

    /// The vertices of an extracted curve or point set standing for either
    /// background vertex of the snap's merge, the one kept first: on `onto`
    /// when there is one.
    template< typename Extracted >
    std::vector< quarn::index_t > local_merged_vertices( const Extracted& extracted,
                                                         const LocalSnap& snap )
    {
        std::vector< quarn::index_t > listed;
        for ( quarn::index_t v = 0; v < extracted.mesh->nb_vertices(); v++ )
        {
            const auto origin = extracted.vertex_origin->value( v );
            if ( origin == snap.onto )
            {
                listed.insert( listed.begin(), v );
            }
            else if ( origin == snap.origin )
            {
                listed.push_back( v );
            }
        }
        return listed;
    }

    /// Gives the curve edges ending at a removed vertex the kept one instead;
    /// edges then flat are deleted, and an edge then twice is kept once,
    /// with the input edges of both.
    void merge_local_curve_edges( quarn::internal::ExtractedCurve& curve,
                                  const std::vector< bool >& removed,
                                  quarn::index_t kept )
    {
        const auto& mesh = *curve.mesh;
        std::vector< bool > deleted( mesh.nb_edges(), false );
        absl::flat_hash_map< std::array< quarn::index_t, 2 >, quarn::index_t > at_kept;
        for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
        {
            for ( quarn::local_index_t v = 0; v < 2; v++ )
            {
                if ( removed[mesh.edge_vertex( { e, v } )] )
                {
                    curve.builder->set_edge_vertex( { e, v }, kept );
                }
            }
            auto ends = mesh.edge_vertices( e );
            if ( ends[0] == ends[1] )
            {
                deleted[e] = true;
                continue;
            }
            if ( ends[0] != kept && ends[1] != kept )
            {
                continue;
            }
            std::sort( ends.begin(), ends.end() );
            const auto [first, inserted] = at_kept.try_emplace( ends, e );
            if ( inserted )
            {
                continue;
            }
            deleted[e] = true;
            auto components = curve.component_edges->value( first->second );
            for ( const auto& component : curve.component_edges->value( e ) )
            {
                if ( std::find( components.begin(), components.end(), component ) ==
                     components.end() )
                {
                    components.push_back( component );
                }
            }
            curve.component_edges->set_value( first->second, components );
        }
        if ( std::find( deleted.begin(), deleted.end(), true ) != deleted.end() )
        {
            curve.builder->delete_edges( deleted );
        }
    }

    /// Merges the extracted curve or point-set vertices of the merged
    /// background vertices into one, moved where they merge, standing for
    /// what each stood for: two copies of one vertex would be left, and a
    /// curve edge joining them of no length.
    template< typename Extracted >
    void merge_extracted_vertices( Extracted& extracted, const LocalSnap& snap )
    {
        if ( extracted.mesh == nullptr )
        {
            return;
        }
        const auto listed = local_merged_vertices( extracted, snap );
        if ( listed.empty() )
        {
            return;
        }
        const auto kept = listed.front();
        extracted.builder->set_point( kept, snap.onto_point );
        extracted.vertex_origin->set_value( kept, snap.onto );
        auto components = extracted.component_vertices->value( kept );
        std::vector< bool > removed( extracted.mesh->nb_vertices(), false );
        for ( std::size_t i = 1; i < listed.size(); i++ )
        {
            removed[listed[i]] = true;
            for ( const auto& component : extracted.component_vertices->value( listed[i] ) )
            {
                if ( std::find( components.begin(), components.end(), component ) ==
                     components.end() )
                {
                    components.push_back( component );
                }
            }
        }
        extracted.component_vertices->set_value( kept, components );
        auto old2new = std::vector< quarn::index_t >{};
        if ( listed.size() > 1 )
        {
            if constexpr ( std::is_same_v< Extracted, quarn::internal::ExtractedCurve > )
            {
                merge_local_curve_edges( extracted, removed, kept );
            }
            old2new = extracted.builder->delete_vertices( removed );
        }
        if constexpr ( std::is_same_v< Extracted, quarn::internal::ExtractedCurve > )
        {
            extracted.vertices.erase( snap.origin );
            for ( auto& entry : extracted.vertices )
            {
                entry.second = old2new.empty() ? entry.second : old2new[entry.second];
            }
            extracted.vertices[snap.onto] = old2new.empty() ? kept : old2new[kept];
        }
    }

    /// Merges the snapped background vertex into the snap's `onto` in every
    /// piece: its triangles take that vertex, those then flat are removed
    /// with the merged vertex; a piece without that vertex has the snapped
    /// one moved there. Curves and point sets keep one vertex of the two. Raises
    /// when a piece would hold one triangle twice.
    void merge_local_snap( quarn::LocalStrategyResult& result,
                           const LocalSnap& snap,
                           const LocalSnapComponents& components )
    {
        // Each piece, curve and point set is edited from its own records,
        // the snap and the components alone, and the raise names none of
        // them: the order of the tables does not reach the result.
        for ( auto& entry : result.surfaces )
        {
            for ( auto& [polygon, piece] : entry.second )
            {
                const auto from = local_piece_vertex_of( piece, snap.origin );
                if ( from == quarn::NO_ID )
                {
                    const auto kept = local_piece_vertex_of( piece, snap.onto );
                    if ( kept != quarn::NO_ID )
                    {
                        piece.builder->set_point( kept, snap.onto_point );
                    }
                    continue;
                }
                auto merged = piece.component_vertices->value( from );
                const auto listed = components.find( snap.onto );
                if ( listed != components.end() )
                {
                    for ( const auto& component : listed->second.components )
                    {
                        if ( std::find( merged.begin(), merged.end(), component ) ==
                             merged.end() )
                        {
                            merged.push_back( component );
                        }
                    }
                }
                piece.vertices.erase( snap.origin );
                const auto onto = local_piece_vertex_of( piece, snap.onto );
                if ( onto == quarn::NO_ID )
                {
                    piece.builder->set_point( from, snap.onto_point );
                    piece.vertex_origin->set_value( from, snap.onto );
                    piece.component_vertices->set_value( from, merged );
                    piece.vertices[snap.onto] = from;
                    continue;
                }
                piece.component_vertices->set_value( onto, merged );
                piece.builder->set_point( onto, snap.onto_point );
                const auto nb_triangles = piece.mesh->nb_polygons();
                unset_local_piece_adjacencies( piece );
                std::vector< bool > flat( nb_triangles, false );
                for ( quarn::index_t t = 0; t < nb_triangles; t++ )
                {
                    const auto corners = piece.mesh->polygon_vertices( t );
                    for ( quarn::local_index_t v = 0; v < 3; v++ )
                    {
                        if ( corners[v] != from )
                        {
                            continue;
                        }
                        if ( std::find( corners.begin(), corners.end(), onto ) !=
                             corners.end() )
                        {
                            flat[t] = true;
                        }
                        else
                        {
                            piece.builder->set_polygon_vertex( { t, v }, onto );
                        }
                    }
                }
                piece.builder->delete_polygons( flat );
                // Every triangle of the merged vertex now has the kept one.
                std::vector< bool > isolated( piece.mesh->nb_vertices(), false );
                isolated[from] = true;
                const auto old2new = piece.builder->delete_vertices( isolated );
                for ( auto& entry : piece.vertices )
                {
                    entry.second = old2new[entry.second];
                }
                remove_local_pillows( piece );
                piece.builder->compute_polygon_adjacencies();
            }
        }
        for ( auto& entry : result.curves )
        {
            merge_extracted_vertices( entry.second, snap );
        }
        for ( auto& entry : result.point_sets )
        {
            merge_extracted_vertices( entry.second, snap );
        }
    }

    /// Applies the snap to every piece triangle it concerns: those on the
    /// triangle's background vertices, or with the edge's, unless the
    /// snapped vertex is one of theirs.
    void apply_local_snap( quarn::LocalStrategyResult& result,
                           const LocalSnap& snap,
                           const LocalSnapComponents& components )
    {
        // Each piece is edited from its own records, the snap and the
        // components alone: the order of the tables does not reach it.
        for ( auto& entry : result.surfaces )
        {
            for ( auto& [polygon, piece] : entry.second )
            {
                const auto nb_triangles = piece.mesh->nb_polygons();
                std::vector< quarn::index_t > concerned;
                for ( quarn::index_t t = 0; t < nb_triangles; t++ )
                {
                    auto origins = local_piece_triangle_origins( piece, t );
                    const auto holds = [&origins]( quarn::index_t origin ) {
                        return std::find( origins.begin(), origins.end(), origin ) !=
                               origins.end();
                    };
                    if ( holds( snap.origin ) )
                    {
                        continue;
                    }
                    std::sort( origins.begin(), origins.end() );
                    if ( snap.edge[0] == quarn::NO_ID
                           ? origins == snap.triangle
                           : holds( snap.edge[0] ) && holds( snap.edge[1] ) )
                    {
                        concerned.push_back( t );
                    }
                }
                if ( concerned.empty() )
                {
                    continue;
                }
                unset_local_piece_adjacencies( piece );
                const auto vertex = local_snap_vertex( piece, snap, components );
                for ( const auto t : concerned )
                {
                    split_at_snap( piece, t, vertex, snap );
                }
                piece.builder->compute_polygon_adjacencies();
            }
        }
    }
} // namespace

namespace quarn::detail
{
    void place_extracted_vertices( const BRepExplicitModeler::Impl& modeler,
                                   LocalStrategyResult& result )
    {
        // Point sets first: they are stored unedited.
        LocalStoredPlaces places;
        for ( const auto& point_set : modeler.point_sets )
        {
            const auto extracted = result.point_sets.find( point_set->id() );
            if ( extracted != result.point_sets.end() && extracted->second.mesh != nullptr )
            {
                add_local_stored_places( places, *point_set, extracted->second );
            }
        }
        for ( const auto& surface : modeler.surfaces )
        {
            const auto pieces = result.surfaces.find( surface->id() );
            if ( pieces == result.surfaces.end() )
            {
                continue;
            }
            for ( const auto polygon : internal::sorted_piece_polygons( pieces->second ) )
            {
                add_local_stored_places( places, *surface, pieces->second.at( polygon ) );
            }
        }
        for ( const auto& curve : modeler.curves )
        {
            const auto extracted = result.curves.find( curve->id() );
            if ( extracted != result.curves.end() && extracted->second.mesh != nullptr )
            {
                add_local_stored_places( places, *curve, extracted->second );
            }
        }
        for ( auto& entry : result.surfaces )
        {
            for ( auto& piece : entry.second )
            {
                set_local_stored_places( places, piece.second );
            }
        }
        for ( auto& entry : result.curves )
        {
            if ( entry.second.mesh != nullptr )
            {
                set_local_stored_places( places, entry.second );
            }
        }
        for ( auto& entry : result.point_sets )
        {
            if ( entry.second.mesh != nullptr )
            {
                set_local_stored_places( places, entry.second );
            }
        }
    }

    void snap_vertices_into_triangles( const BRepExplicitModeler::Impl& modeler,
                                       LocalStrategyResult& result,
                                       bool refuse_far_merges )
    {
        for ( index_t round = 0; round < MAX_SNAP_ROUNDS; round++ )
        {
            const auto snaps = local_snaps( LocalCheckMeshes{ modeler, result } );
            if ( snaps.empty() )
            {
                return;
            }
            const auto components = local_snap_components( modeler, result );
            // A vertex merged this round is looked at again in the next.
            absl::flat_hash_set< index_t > merged;
            for ( auto snap : snaps )
            {
                const auto& snapped = components.at( snap.origin );
                snap.point = snapped.place;
                if ( snap.onto != NO_ID )
                {
                    // Half way, unless a point stands at either: points stay.
                    const auto& onto = components.at( snap.onto );
                    snap.onto_point = snapped.fixed ? snapped.place
                                      : onto.fixed  ? onto.place
                                                    : Point< 3 >{ ( snapped.place + onto.place ) / 2. };
                    if ( refuse_far_merges &&
                         std::max( point_point_distance( snapped.place, snap.onto_point ),
                                   point_point_distance( onto.place, snap.onto_point ) ) >
                           FAR_MERGE_DISTANCE )
                    {
                        throw GroupFarMergeException(
                          "[BRepExplicitModeler::build] Merging a vertex lying near a "
                          "triangle of the group with its nearest corner would move it ",
                          point_point_distance( snapped.place, snap.onto_point ), " away" );
                    }
                }
                if ( snap.onto == NO_ID )
                {
                    apply_local_snap( result, snap, components );
                }
                else if ( !merged.contains( snap.origin ) && !merged.contains( snap.onto ) )
                {
                    merge_local_snap( result, snap, components );
                    merged.insert( snap.origin );
                    merged.insert( snap.onto );
                }
            }
        }
    }

    LocalStoredCollision::LocalStoredCollision( const std::string& message,
                                                MeshElementLists stored )
      : KernovaException( message ), elements( std::move( stored ) )
    {
    }

    void check_local_result( const BRepExplicitModeler::Impl& modeler,
                             const MeshElementsMap& map,
                             const LocalStrategyResult& result,
                             const MeshElementLists* taken_in )
    {
        for ( std::size_t s = 0; s < modeler.surfaces.size(); s++ )
        {
            const auto& stored = *modeler.surfaces[s];
            const auto pieces = result.surfaces.find( stored.id() );
            if ( pieces != result.surfaces.end() )
            {
                check_pieces_on_polygons( stored, *modeler.input_surfaces[s], pieces->second );
            }
        }
        const LocalCheckMeshes joined{ modeler, result };
        const TriangulatedSurfaceIntersections< 3 > own_crossings{ *joined.surface };
        if ( own_crossings.mesh_has_self_intersections() )
        {
            const auto pair = own_crossings.intersecting_elements().front();
            const auto& first = joined.stored_polygons[pair.first];
            const auto& second = joined.stored_polygons[pair.second];
            throw GroupSurfacesCrossException(
              "[BRepExplicitModeler::build] The remodelled surfaces of the group cross: "
              "pieces of polygon ",
              first.element_id, " of surface ", first.mesh_id.string(), " and of polygon ",
              second.element_id, " of surface ", second.mesh_id.string() );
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
        auto outside = stored_outside_groups( modeler, map, LocalTakenIn{ taken_in },
                                              moved_stored_vertices( modeler, result ),
                                              local_check_box( joined ) );
        snap_stored_onto_group( outside, joined );
        check_against_stored( joined, outside );
    }
} // namespace quarn::detail
