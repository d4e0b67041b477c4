/*
 * Inspects a built model against the meshes it came from and gathers problem texts along with the
 * model elements they concern. The constructor collects the triangulated surfaces and the lines
 * and puts their widened boxes into trees that later checks query. The check then looks at the
 * model alone (invariants, crossings, manifoldness, corners, vertex copies) before following the
 * mappings from input elements to model elements, which must lie on their input and cover it.
 * These steps add to one shared result, whose element lists are sorted and freed of repeats at the
 * end. When there are problems but no listed element, the whole model is listed instead.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <cmath>
#include <explicit/detail/explicit_model_check.h>
#include <kernova/basic/text.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/inspector/detail/simplex_intersections.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/detail/surface_mesh_merger.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/spatial/aabb.h>

namespace
{
    // Serves as box margin, as the distance at which a corner counts as on a polygon, as the merge
    // distance of the inputs and as the size up to which input polygons and edges need not reach
    // the model. Changing it shifts all of these together.
    constexpr double MODEL_CHECK_DISTANCE{ quarn::detail::EXPLICIT_MODEL_CHECK_DISTANCE };

    // The margin gives even a flat or straight mesh a box with some thickness, so a query also
    // finds meshes that lie within the check distance without touching.
    template< typename Mesh >
    quarn::BoundingBox< 3 > model_check_widened_box( const Mesh& mesh )
    {
        auto box = mesh.bounding_box();
        box.extends( MODEL_CHECK_DISTANCE );
        return box;
    }

    quarn::BoundingBox< 3 > model_check_triangle_box( const quarn::Triangle< 3 >& triangle )
    {
        quarn::BoundingBox< 3 > box;
        for ( const auto& point : triangle.vertices() )
        {
            box.add_point( point );
        }
        box.extends( MODEL_CHECK_DISTANCE );
        return box;
    }

    // Keeps references to the model, the mappings and the inputs, and pointers into the model's
    // meshes, so these must outlive the checker and stay unchanged while it is in use. One
    // instance serves one call of check().
    class ExplicitModelChecker
    {
    public:
        ExplicitModelChecker( const quarn::BRep& model,
                              const quarn::ModelMappings& mappings,
                              const quarn::Meshes& inputs,
                              const std::vector< std::vector< quarn::index_t > >* merge_losses )
          : model_( model ), mappings_( mappings ), inputs_( inputs ), merge_losses_( merge_losses )
        {
            for ( const auto& surface : model_.surfaces() )
            {
                const auto* triangles =
                  dynamic_cast< const quarn::TriangulatedSurface< 3 >* >( &surface.mesh() );
                // A surface with another kind of mesh is reported here and left out of surfaces_,
                // so the steps that go through surfaces_ skip it.
                if ( triangles == nullptr )
                {
                    problem( "a surface is not triangulated" );
                    continue;
                }
                surfaces_.push_back( { surface.id(), triangles, {} } );
                // An empty surface keeps a default-constructed tree but still takes its place in
                // surfaces_, so positions there keep matching the boxes of surface_tree_.
                if ( triangles->nb_polygons() > 0 )
                {
                    surfaces_.back().tree = quarn::create_aabb_tree( *triangles );
                }
            }
            // Positions are stored instead of pointers, since growing the vector could move its
            // entries.
            for ( quarn::index_t s = 0; s < surfaces_.size(); s++ )
            {
                surface_index_.emplace( surfaces_[s].id, s );
            }
            // Box i belongs to surfaces_[i]. The tree callbacks use the element index directly as
            // a position in that vector, so both must be filled in the same order.
            std::vector< quarn::BoundingBox< 3 > > boxes;
            boxes.reserve( surfaces_.size() );
            for ( const auto& surface : surfaces_ )
            {
                boxes.push_back( model_check_widened_box( *surface.mesh ) );
            }
            surface_tree_ = quarn::AABBTree< 3 >{ boxes };
            for ( const auto& line : model_.lines() )
            {
                lines_.push_back( &line );
            }
            boxes.clear();
            // The same pairing holds for lines: box l in line_tree_ belongs to lines_[l].
            for ( const auto* line : lines_ )
            {
                boxes.push_back( model_check_widened_box( line->mesh() ) );
            }
            line_tree_ = quarn::AABBTree< 3 >{ boxes };
        }

        // Runs the steps one after the other on the shared result. The step that lists the whole
        // model has to follow the others, because it looks at whether any of them listed an
        // element.
        quarn::detail::ExplicitModelCheck check()
        {
            check_invariants();
            check_crossings();
            check_manifold();
            check_layered_surfaces();
            check_lines_across_surfaces();
            check_corners_on_polygons();
            check_copies_at_one_point();
            check_polygon_mappings();
            check_edge_and_point_mappings();
            list_everything_when_nothing_is_listed();
            // Several steps, or several findings of one step, can list the same element, so a list
            // such as 7, 3, 7 becomes 3, 7. std::unique drops neighbouring repeats alone, hence
            // the sort before it.
            for ( auto* lists : { &result_.surface_polygons, &result_.line_edges,
                                  &result_.corner_vertices } )
            {
                for ( auto& entry : *lists )
                {
                    auto& list = entry.second;
                    std::sort( list.begin(), list.end() );
                    list.erase( std::unique( list.begin(), list.end() ), list.end() );
                }
            }
            // The result is moved out and the member is left in a moved-from state, so a second
            // call would not start from an empty result.
            return std::move( result_ );
        }

    private:
        // The mesh pointer refers to the model's own mesh. The tree holds polygon boxes and stays
        // default-constructed when the surface has no polygons.
        struct CheckedSurface
        {
            quarn::uuid id;
            const quarn::TriangulatedSurface< 3 >* mesh;
            quarn::AABBTree< 3 > tree;
        };

        // Records the text alone. The caller lists the elements concerned separately, and a
        // problem without any falls back on the final step that lists the model.
        template< typename... Parts >
        void problem( const Parts&... parts )
        {
            result_.problems.push_back( quarn::detail::concatenate( parts... ) );
        }

        // The subscript creates the list on first use and an element is added at once, so a key in
        // the map means at least one listed element. The emptiness tests of the final step rely on
        // this.
        void list_polygon( const quarn::uuid& surface, quarn::index_t polygon )
        {
            result_.surface_polygons[surface].push_back( polygon );
        }

        void list_edge( const quarn::uuid& line, quarn::index_t edge )
        {
            result_.line_edges[line].push_back( edge );
        }

        // The invariant check returns texts, which are not traced back to single elements here. A
        // mesh with any finding is therefore listed whole, lines by edge and surfaces by polygon.
        void check_invariants()
        {
            for ( const auto* line : lines_ )
            {
                std::vector< std::string > found;
                quarn::detail::check_mesh_invariants( line->mesh(), {}, &found );
                if ( !found.empty() )
                {
                    for ( quarn::index_t e = 0; e < line->mesh().nb_edges(); e++ )
                    {
                        list_edge( line->id(), e );
                    }
                }
                move_problems( found );
            }
            for ( const auto& surface : surfaces_ )
            {
                std::vector< std::string > found;
                quarn::detail::check_mesh_invariants( *surface.mesh, {}, &found );
                if ( !found.empty() )
                {
                    for ( quarn::index_t p = 0; p < surface.mesh->nb_polygons(); p++ )
                    {
                        list_polygon( surface.id, p );
                    }
                }
                move_problems( found );
            }
        }

        // Leaves the strings of the argument moved-from; the callers drop the vector right
        // afterwards.
        void move_problems( std::vector< std::string >& found )
        {
            for ( auto& entry : found )
            {
                result_.problems.push_back( std::move( entry ) );
            }
        }

        void check_crossings()
        {
            const auto crossings =
              quarn::ModelMeshesIntersections< quarn::BRep >{ model_ }
                .intersecting_surfaces_elements();
            if ( crossings.nb_issues() == 0 )
            {
                return;
            }
            // One text stands for all crossings, however many there are, while both elements of
            // each crossing pair are listed.
            problem( "surfaces intersect" );
            for ( const auto& [first, second] : crossings.issues )
            {
                list_polygon( first.component_id.id(), first.element_id );
                list_polygon( second.component_id.id(), second.element_id );
            }
        }

        /// The polygons of the surface holding both vertices.
        void list_polygons_of_edge( const CheckedSurface& surface,
                                    const std::array< quarn::index_t, 2 >& edge )
        {
            // Scans the whole surface for each edge, a cost paid only once an issue was found.
            // Holding both vertices is enough to own the edge, since any two distinct corners of a
            // triangle are joined by one of its sides.
            const auto& mesh = *surface.mesh;
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                const auto vertices = mesh.polygon_vertices( p );
                if ( std::find( vertices.begin(), vertices.end(), edge[0] ) != vertices.end() &&
                     std::find( vertices.begin(), vertices.end(), edge[1] ) != vertices.end() )
                {
                    list_polygon( surface.id, p );
                }
            }
        }

        // Returns null for an id that is not in surfaces_, for instance that of a line or of a
        // surface whose mesh is not triangulated. Callers have to test for it.
        const CheckedSurface* checked_surface( const quarn::uuid& id ) const
        {
            const auto found = surface_index_.find( id );
            return found == surface_index_.end() ? nullptr : &surfaces_[found->second];
        }

        // Works at two levels. Issues inside one surface mesh name edges by the vertices of that
        // mesh and can be looked up directly. Issues of the whole model name edges by unique
        // vertices, which must first be turned back into the vertices of each surface.
        void check_manifold()
        {
            const auto manifold =
              quarn::BRepComponentMeshesManifold{ model_ }.inspect_brep_manifold();
            for ( const auto& [id, issues] : manifold.meshes_non_manifold_edges )
            {
                if ( issues.nb_issues() == 0 )
                {
                    continue;
                }
                // Recorded once per surface mesh with issues, not once per edge.
                problem( "non-manifold surface edge" );
                if ( const auto* surface = checked_surface( id ) )
                {
                    for ( const auto& edge : issues.issues )
                    {
                        list_polygons_of_edge( *surface, edge );
                    }
                }
            }
            if ( manifold.brep_non_manifold_edges.nb_issues() == 0 )
            {
                return;
            }
            problem( "non-manifold model edge" );
            for ( const auto& edge : manifold.brep_non_manifold_edges.issues )
            {
                // A unique vertex can have several copies in one surface, so each pair of copies
                // of the two ends within the same surface is tried. A pair that no polygon holds
                // together lists nothing.
                for ( const auto& first : model_.component_mesh_vertices( edge[0] ) )
                {
                    const auto* surface = checked_surface( first.component_id.id() );
                    if ( surface == nullptr )
                    {
                        continue;
                    }
                    for ( const auto& second : model_.component_mesh_vertices( edge[1] ) )
                    {
                        if ( second.component_id == first.component_id )
                        {
                            list_polygons_of_edge( *surface, { first.vertex, second.vertex } );
                        }
                    }
                }
            }
        }

        /// Inputs laid in one surface as layers joined along a line: the
        /// mesh is manifold, the surface is not.
        void check_layered_surfaces()
        {
            // Remembers that some surface had such an edge, so the text is recorded once for the
            // whole model while the polygons are listed surface by surface.
            bool found{ false };
            for ( const auto& surface : model_.surfaces() )
            {
                const auto edges =
                  quarn::detail::surface_edges_bounding_more_than_two_polygons(
                    model_, surface );
                if ( edges.empty() )
                {
                    continue;
                }
                found = true;
                // The set holds pairs of unique vertices with the smaller first, the same form
                // that unique_edge returns. Polygons using different mesh copies of the same edge
                // therefore all match.
                const absl::flat_hash_set< std::array< quarn::index_t, 2 > > listed(
                  edges.begin(), edges.end() );
                const auto& mesh = surface.mesh();
                for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    for ( quarn::local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                    {
                        if ( listed.contains( unique_edge( surface, { p, e } ) ) )
                        {
                            list_polygon( surface.id(), p );
                        }
                    }
                }
            }
            if ( found )
            {
                problem( "surface edge bounding more than two polygons of its surface" );
            }
        }

        std::array< quarn::index_t, 2 > unique_edge( const quarn::Surface< 3 >& surface,
                                                     const quarn::PolygonEdge& edge ) const
        {
            return quarn::detail::surface_edge_unique_vertices( model_, surface, edge );
        }

        /// The {triangle, edge} pairs of the surface and the line that
        /// cross (the exact test of SurfaceCurveIntersections, flat
        /// triangles and edges of zero length left out), through the
        /// surface's tree: each surface and line met paid a tree and the
        /// flatness of every triangle of the surface otherwise.
        std::vector< std::pair< quarn::index_t, quarn::index_t > > line_surface_crossings(
          const CheckedSurface& surface,
          std::vector< char >& flatness,
          const quarn::EdgedCurve< 3 >& line ) const
        {
            const auto& mesh = *surface.mesh;
            // Reads exactly three vertices per polygon, which holds because surfaces_ contains
            // triangulated surfaces alone.
            const auto points = [&mesh]( quarn::index_t triangle ) {
                return quarn::detail::TrianglePoints< 3 >{
                    mesh.point( mesh.polygon_vertex( { triangle, 0 } ) ),
                    mesh.point( mesh.polygon_vertex( { triangle, 1 } ) ),
                    mesh.point( mesh.polygon_vertex( { triangle, 2 } ) )
                };
            };
            std::vector< std::pair< quarn::index_t, quarn::index_t > > pairs;
            for ( quarn::index_t e = 0; e < line.nb_edges(); e++ )
            {
                const auto& vertices = line.edge_vertices( e );
                const quarn::detail::SegmentPoints< 3 > segment{ line.point( vertices[0] ),
                                                                line.point( vertices[1] ) };
                // The comparison is exact: an edge is skipped just when its two points coincide,
                // and a very short one is still tested.
                if ( segment[0] == segment[1] )
                {
                    continue;
                }
                // This box gets no margin, unlike the others. The search is for true crossings,
                // and a triangle that meets the segment has a box that meets the segment's box.
                quarn::BoundingBox< 3 > box;
                box.add_point( segment[0] );
                box.add_point( segment[1] );
                surface.tree.compute_bbox_element_bbox_intersections(
                  box, [&]( quarn::index_t triangle ) {
                      const auto triangle_points = points( triangle );
                      // 0: not known yet, 1: flat, 2: not flat.
                      auto& flat = flatness[triangle];
                      // The flatness vector belongs to the caller and is kept across the lines
                      // tested against this surface, so each triangle is classified at most once
                      // per surface, and only if some edge comes near it.
                      if ( flat == 0 )
                      {
                          flat = quarn::detail::is_triangle_flat( triangle_points ) ? 1 : 2;
                      }
                      if ( flat == 2 &&
                           quarn::detail::segment_triangle_intersect( segment, triangle_points ) )
                      {
                          pairs.emplace_back( triangle, e );
                      }
                      return false;
                  } );
            }
            // Orders the pairs by triangle and then by edge, so the outcome does not depend on how
            // the tree was walked.
            std::sort( pairs.begin(), pairs.end() );
            return pairs;
        }

        void check_lines_across_surfaces()
        {
            for ( const auto& surface : surfaces_ )
            {
                // Without polygons there is nothing to cross, and the surface's tree was never
                // built from a mesh.
                if ( surface.mesh->nb_polygons() == 0 )
                {
                    continue;
                }
                // One entry per triangle, starting at 0 for not known yet. It is declared outside
                // the line query so that what one line learns serves the next.
                std::vector< char > flatness( surface.mesh->nb_polygons(), 0 );
                line_tree_.compute_bbox_element_bbox_intersections(
                  model_check_widened_box( *surface.mesh ), [&]( quarn::index_t l ) {
                      const auto& line = *lines_[l];
                      const auto pairs = line_surface_crossings( surface, flatness, line.mesh() );
                      // One text is recorded per pair of surface and line, whereas each crossing
                      // adds its polygon and its edge to the lists.
                      if ( !pairs.empty() )
                      {
                          problem( "a line crosses a surface" );
                      }
                      for ( const auto& [polygon, edge] : pairs )
                      {
                          list_polygon( surface.id, polygon );
                          list_edge( line.id(), edge );
                      }
                      return false;
                  } );
            }
        }

        // A corner may sit at a vertex of a nearby polygon, which is how surfaces normally meet
        // it. It is a problem when it lies within the check distance of a polygon but at none of
        // its vertices, which includes a corner resting on a polygon's side. With a distance of
        // 1e-6, a corner 5e-7 above the middle of a large triangle is reported and one at 2e-6 is
        // not.
        void check_corners_on_polygons()
        {
            for ( const auto& corner : model_.corners() )
            {
                if ( corner.mesh().nb_vertices() == 0 )
                {
                    continue;
                }
                const auto& point = corner.mesh().point( 0 );
                quarn::BoundingBox< 3 > box;
                box.add_point( point );
                box.extends( MODEL_CHECK_DISTANCE );
                // The same widened box is used at both levels, first to pick surfaces and then to
                // pick polygons within them. Boxes can meet without the shapes being close, so the
                // exact distance is measured afterwards.
                surface_tree_.compute_bbox_element_bbox_intersections(
                  box, [&]( quarn::index_t s ) {
                      const auto& surface = surfaces_[s];
                      const auto& mesh = *surface.mesh;
                      surface.tree.compute_bbox_element_bbox_intersections(
                        box, [&]( quarn::index_t polygon ) {
                            if ( quarn::point_triangle_distance(
                                   point, mesh.triangle( polygon ) ) > MODEL_CHECK_DISTANCE )
                            {
                                return false;
                            }
                            // Matching any one corner of the polygon within the tolerance of
                            // inexact_equal clears that polygon, but other polygons near the point
                            // are still tested.
                            for ( const auto vertex : mesh.polygon_vertices( polygon ) )
                            {
                                if ( mesh.point( vertex ).inexact_equal( point ) )
                                {
                                    return false;
                                }
                            }
                            problem( "a corner lies inside a polygon" );
                            list_polygon( surface.id, polygon );
                            // Vertex 0 is the one whose point was tested above.
                            result_.corner_vertices[corner.id()].push_back( 0 );
                            return false;
                        } );
                      return false;
                  } );
            }
        }

        /// The copies of a unique vertex are at one point: merged vertices
        /// were moved together, not left within the merge distance.
        void check_copies_at_one_point()
        {
            for ( quarn::index_t u = 0; u < model_.nb_unique_vertices(); u++ )
            {
                const auto apart = quarn::unique_vertex_copies_apart( model_, u );
                // Yields two differing points when the copies disagree and nothing when they are
                // together, so the usual case ends here.
                if ( !apart )
                {
                    continue;
                }
                problem( "the copies of unique vertex ", u, " lie apart: at ",
                         apart->first_point.string(), " and at ",
                         apart->other_point.string() );
                // Spans both reported places plus the margin, so elements near either of them, and
                // those lying between them, are listed.
                quarn::BoundingBox< 3 > box;
                box.add_point( apart->first_point );
                box.add_point( apart->other_point );
                box.extends( MODEL_CHECK_DISTANCE );
                list_near( box );
                // The nearby listing covers surface polygons and line edges but no corners, so
                // corner copies of the vertex are added here from the model's own table.
                for ( const auto& copy : model_.component_mesh_vertices( u ) )
                {
                    if ( copy.component_id.type() ==
                         quarn::Corner< 3 >::component_type_static() )
                    {
                        result_.corner_vertices[copy.component_id.id()].push_back(
                          copy.vertex );
                    }
                }
            }
        }

        /// Lists the model polygons and line edges whose boxes meet the box.
        void list_near( const quarn::BoundingBox< 3 >& box )
        {
            // Surfaces have a tree of polygon boxes, so the query goes down two levels and
            // compares boxes alone. An element can thus be listed for being near without touching
            // the box.
            surface_tree_.compute_bbox_element_bbox_intersections(
              box, [&]( quarn::index_t s ) {
                  surfaces_[s].tree.compute_bbox_element_bbox_intersections(
                    box, [&]( quarn::index_t polygon ) {
                        list_polygon( surfaces_[s].id, polygon );
                        return false;
                    } );
                  return false;
              } );
            // Lines have no tree of their edges, so within each line found the edge boxes are
            // tested one by one. They get no margin, as the callers have already widened the box
            // they pass.
            line_tree_.compute_bbox_element_bbox_intersections(
              box, [&]( quarn::index_t l ) {
                  const auto& mesh = lines_[l]->mesh();
                  for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
                  {
                      const auto segment = mesh.segment( e );
                      quarn::BoundingBox< 3 > edge_box;
                      edge_box.add_point( segment.vertices()[0] );
                      edge_box.add_point( segment.vertices()[1] );
                      if ( edge_box.intersects( box ) )
                      {
                          list_edge( lines_[l]->id(), e );
                      }
                  }
                  return false;
              } );
        }

        void check_polygon_mappings()
        {
            // Losses handed in by the caller save running the merge again. They must hold one list
            // per input surface, in the order of the inputs and with increasing polygon indices,
            // as the loop below walks them in step.
            const auto losses = merge_losses_ != nullptr ? *merge_losses_ : input_merge_losses();
            const auto& polygons = mappings_.mesh_elements_mapping.surfaces;
            for ( quarn::index_t s = 0; s < inputs_.surfaces.size(); s++ )
            {
                const auto& input = inputs_.surfaces[s].get();
                // With losses 2 and 5, the cursor waits at 2 until p reaches 2, skips that polygon
                // and moves on to 5. In an unsorted list it would wait for an index already
                // passed, and later losses would be checked as if they had to survive.
                auto next_loss = losses[s].begin();
                for ( quarn::index_t p = 0; p < input.nb_polygons(); p++ )
                {
                    const auto triangle = input.triangle( p );
                    if ( next_loss != losses[s].end() && *next_loss == p )
                    {
                        ++next_loss;
                        continue;
                    }
                    // Written as a negated comparison so that a height that is not a number skips
                    // the polygon too.
                    if ( !( triangle.minimum_height() > MODEL_CHECK_DISTANCE ) )
                    {
                        continue;
                    }
                    check_polygon_mapping( polygons, { input.id(), p }, triangle, s );
                }
            }
        }

        /// The input polygons the 1e-6 merge of the input surfaces drops,
        /// per surface in increasing order.
        std::vector< std::vector< quarn::index_t > > input_merge_losses() const
        {
            // Keeps the order of the inputs, so index s means the same surface for the merger and
            // for the returned lists.
            std::vector< std::reference_wrapper< const quarn::SurfaceMesh< 3 > > > surfaces(
              inputs_.surfaces.begin(), inputs_.surfaces.end() );
            quarn::detail::SurfaceMeshMerger< 3 > merger{ surfaces, MODEL_CHECK_DISTANCE };
            // The merge has to run before the merger is asked where each polygon went.
            const auto merged = merger.merge();
            std::vector< std::vector< quarn::index_t > > losses( inputs_.surfaces.size() );
            for ( quarn::index_t s = 0; s < inputs_.surfaces.size(); s++ )
            {
                for ( quarn::index_t p = 0; p < inputs_.surfaces[s].get().nb_polygons(); p++ )
                {
                    // A polygon without an image in the merged mesh collapsed during the merge and
                    // cannot be expected in the model. Going through p upwards gives the
                    // increasing order the caller needs.
                    if ( merger.polygon_in_merged( s, p ) == quarn::NO_ID )
                    {
                        losses[s].push_back( p );
                    }
                }
            }
            return losses;
        }

        // Applies three tests in turn: the input polygon reaches some model polygon, each of these
        // lies on it, and their areas add up to its own. The last one finds gaps and overlaps that
        // the placement test cannot see.
        void check_polygon_mapping(
          const quarn::GenericMapping< quarn::MeshElement >& polygons,
          const quarn::MeshElement& key,
          const quarn::Triangle< 3 >& triangle,
          quarn::index_t s )
        {
            const auto p = key.element_id;
            if ( !polygons.has_mapping_input( key ) )
            {
                // A triangle no higher than the sliver height may vanish without a problem. If it
                // is mapped after all, it still goes through the placement and area tests below.
                if ( triangle.minimum_height() <= quarn::detail::EXPLICIT_MODEL_SLIVER_HEIGHT )
                {
                    return;
                }
                problem( "input polygon ", p, " of surface ", s, " reaches no model polygon" );
                // There are no model polygons to name for a lost one, so those around the place
                // where it should be are listed.
                list_near( model_check_triangle_box( triangle ) );
                return;
            }
            double area{ 0 };
            for ( const auto& output : polygons.in2out( key ) )
            {
                const auto* surface = checked_surface( output.mesh_id );
                if ( surface == nullptr )
                {
                    // An output without a checked surface adds no area, so the same input polygon
                    // may also fail the area test.
                    problem( "a mapping names no model surface" );
                    continue;
                }
                const auto& triangles = *surface->mesh;
                // Measuring the vertices is enough: the input triangle is convex, so a model
                // triangle whose three corners are within the distance is within it everywhere.
                // The text is recorded for each vertex that lies off, up to three times per model
                // polygon.
                for ( const auto vertex : triangles.polygon_vertices( output.element_id ) )
                {
                    if ( quarn::point_triangle_distance( triangles.point( vertex ), triangle ) >
                         quarn::detail::EXPLICIT_MODEL_PLACEMENT_DISTANCE )
                    {
                        problem( "a model polygon of input polygon ", p, " of surface ", s,
                                 " lies off it" );
                        list_polygon( surface->id, output.element_id );
                    }
                }
                area += quarn::triangle_area( triangles.triangle( output.element_id ) );
            }
            const auto expected = quarn::triangle_area( triangle );
            // The tolerance grows with the outline, since shifting the border of a triangle by a
            // small distance changes its area by about that distance times its perimeter. A right
            // triangle with sides 3, 4 and 5 has area 6 and perimeter 12, so at 1e-6 an error of
            // 1.2e-5 is accepted.
            if ( std::fabs( area - expected ) >
                 MODEL_CHECK_DISTANCE * quarn::detail::triangle_perimeter( triangle ) )
            {
                problem( "the model polygons of input polygon ", p, " of surface ", s,
                         " cover ", area, " instead of ", expected );
                for ( const auto& output : polygons.in2out( key ) )
                {
                    // Leaves out ids that name no checked surface, which were already reported, so
                    // that the result has no key for them.
                    if ( checked_surface( output.mesh_id ) != nullptr )
                    {
                        list_polygon( output.mesh_id, output.element_id );
                    }
                }
            }
        }

        void check_edge_and_point_mappings()
        {
            const auto& edges = mappings_.mesh_elements_mapping.lines;
            for ( quarn::index_t c = 0; c < inputs_.curves.size(); c++ )
            {
                const auto& mesh = inputs_.curves[c].get();
                for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
                {
                    // Edges no longer than the check distance may disappear, so they are not
                    // required to reach the model. The points below have no such exemption: each
                    // one needs a corner.
                    if ( mesh.edge_length( e ) > MODEL_CHECK_DISTANCE )
                    {
                        check_edge_mapping( edges, { mesh.id(), e }, mesh.segment( e ), c );
                    }
                }
            }
            const auto& vertices = mappings_.mesh_vertices_mapping.corners;
            for ( const auto& point_set : inputs_.point_sets )
            {
                const auto& mesh = point_set.get();
                for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    check_point_mapping( vertices, { mesh.id(), v }, mesh.point( v ) );
                }
            }
        }

        /// The model edges of an input edge lie on it and cover its length
        /// (within the placement distance at each end).
        void check_edge_mapping( const quarn::GenericMapping< quarn::MeshElement >& edges,
                                 const quarn::MeshElement& key,
                                 const quarn::Segment< 3 >& segment,
                                 quarn::index_t c )
        {
            const auto e = key.element_id;
            // Prepared first because two outcomes need it: an edge that reaches nothing, and one
            // with an output that names no existing model edge.
            quarn::BoundingBox< 3 > box;
            box.add_point( segment.vertices()[0] );
            box.add_point( segment.vertices()[1] );
            box.extends( MODEL_CHECK_DISTANCE );
            if ( !edges.has_mapping_input( key ) )
            {
                problem( "input edge ", e, " of curve ", c, " reaches no model edge" );
                list_near( box );
                return;
            }
            double length{ 0 };
            bool astray{ false };
            for ( const auto& output : edges.in2out( key ) )
            {
                // The order of the two conditions matters, as line() is called just when the model
                // has a line of that id.
                if ( !model_.has_line( output.mesh_id ) ||
                     output.element_id >= model_.line( output.mesh_id ).mesh().nb_edges() )
                {
                    problem( "a mapping names no model line edge" );
                    // Such an output has no element that could be listed, so the flag asks for the
                    // surroundings of the input edge to be listed at the end.
                    astray = true;
                    continue;
                }
                const auto& line = model_.line( output.mesh_id ).mesh();
                const auto piece = line.segment( output.element_id );
                for ( const auto& point : piece.vertices() )
                {
                    if ( quarn::point_segment_distance( point.get(), segment ) >
                         quarn::detail::EXPLICIT_MODEL_PLACEMENT_DISTANCE )
                    {
                        problem( "a model edge of input edge ", e, " of curve ", c,
                                 " lies off it" );
                        list_edge( output.mesh_id, output.element_id );
                        // One end lying off is enough, so a model edge is reported at most once.
                        // Its length is still added to the total below.
                        break;
                    }
                }
                length += piece.length();
            }
            const auto expected = segment.length();
            // Each end may be displaced by the placement distance, hence the factor of two. An
            // input edge of length 1 covered by pieces of 0.4 and 0.6 gives a difference of 0,
            // while a missing piece makes the sum too short and a piece mapped twice makes it too
            // long.
            if ( std::fabs( length - expected ) >
                 2 * quarn::detail::EXPLICIT_MODEL_PLACEMENT_DISTANCE )
            {
                problem( "the model edges of input edge ", e, " of curve ", c, " cover ",
                         length, " instead of ", expected );
                for ( const auto& output : edges.in2out( key ) )
                {
                    if ( model_.has_line( output.mesh_id ) )
                    {
                        list_edge( output.mesh_id, output.element_id );
                    }
                }
            }
            if ( astray )
            {
                // Runs once after the loop, however many outputs named nothing.
                list_near( box );
            }
        }

        /// Every model vertex of an input point is a corner at that point.
        void check_point_mapping( const quarn::GenericMapping< quarn::MeshVertex >& vertices,
                                  const quarn::MeshVertex& key,
                                  const quarn::Point< 3 >& point )
        {
            const auto v = key.vertex;
            // Starts true when the point has no mapping at all and may become true later for an
            // output naming no corner vertex. Both cases end in the same listing of the
            // surroundings.
            bool astray{ !vertices.has_mapping_input( key ) };
            if ( astray )
            {
                problem( "point ", v, " reaches no corner vertex" );
            }
            else
            {
                for ( const auto& output : vertices.in2out( key ) )
                {
                    // The corner is looked up just after its existence is confirmed, and the
                    // vertex index is then held against the size of its mesh.
                    if ( !model_.has_corner( output.component_id ) ||
                         output.vertex >=
                           model_.corner( output.component_id ).mesh().nb_vertices() )
                    {
                        problem( "a mapping names no model corner vertex" );
                        astray = true;
                        continue;
                    }
                    const auto& corner = model_.corner( output.component_id );
                    if ( quarn::point_point_distance( corner.mesh().point( output.vertex ),
                                                      point ) >
                         quarn::detail::EXPLICIT_MODEL_PLACEMENT_DISTANCE )
                    {
                        problem( "the corner of point ", v, " lies off it" );
                        // Here the misplaced corner itself is known and listed, so the flag stays
                        // as it was and this output does not ask for the neighbourhood.
                        result_.corner_vertices[corner.id()].push_back( output.vertex );
                    }
                }
            }
            if ( astray )
            {
                // A box around a single point has no extent, so the margin alone decides which
                // elements are listed.
                quarn::BoundingBox< 3 > box;
                box.add_point( point );
                box.extends( MODEL_CHECK_DISTANCE );
                list_near( box );
            }
        }

        /// A problem with no element of its own (a lost element far from
        /// the others, a mapping to nowhere) lists the whole model.
        void list_everything_when_nothing_is_listed()
        {
            // Does nothing for a sound result, nor when some element is already listed. One listed
            // element of any kind is enough to prevent the full listing, even if other problems
            // have none.
            if ( result_.sound() || !result_.surface_polygons.empty() ||
                 !result_.line_edges.empty() || !result_.corner_vertices.empty() )
            {
                return;
            }
            for ( const auto& surface : surfaces_ )
            {
                for ( quarn::index_t p = 0; p < surface.mesh->nb_polygons(); p++ )
                {
                    list_polygon( surface.id, p );
                }
            }
            for ( const auto* line : lines_ )
            {
                for ( quarn::index_t e = 0; e < line->mesh().nb_edges(); e++ )
                {
                    list_edge( line->id(), e );
                }
            }
            for ( const auto& corner : model_.corners() )
            {
                // A corner without a vertex has nothing that could be listed.
                if ( corner.mesh().nb_vertices() > 0 )
                {
                    result_.corner_vertices[corner.id()].push_back( 0 );
                }
            }
        }

        const quarn::BRep& model_;
        const quarn::ModelMappings& mappings_;
        const quarn::Meshes& inputs_;
        // Null when the caller has no losses at hand; they are then computed from the inputs when
        // the polygon mappings are checked.
        const std::vector< std::vector< quarn::index_t > >* merge_losses_;
        std::vector< CheckedSurface > surfaces_;
        /// Index in surfaces_ of each surface id.
        absl::flat_hash_map< quarn::uuid, quarn::index_t > surface_index_;
        // Pointers into the model, in the order of the boxes in line_tree_.
        std::vector< const quarn::Line< 3 >* > lines_;
        quarn::AABBTree< 3 > surface_tree_;
        quarn::AABBTree< 3 > line_tree_;
        // Filled by each step in turn and moved out at the end of check().
        quarn::detail::ExplicitModelCheck result_;
    };
} // namespace

namespace quarn::detail
{
    double triangle_perimeter( const Triangle< 3 >& triangle )
    {
        double perimeter{ 0 };
        for ( local_index_t v = 0; v < 3; v++ )
        {
            const Point< 3 >& from = triangle.vertices()[v];
            // The remainder wraps the last corner back to the first, giving the sides 0-1, 1-2 and
            // 2-0.
            const Point< 3 >& to = triangle.vertices()[( v + 1 ) % 3];
            perimeter += point_point_distance( from, to );
        }
        return perimeter;
    }

    std::array< index_t, 2 > surface_edge_unique_vertices( const BRep& model,
                                                          const Surface< 3 >& surface,
                                                          const PolygonEdge& edge )
    {
        const auto ends = surface.mesh().polygon_edge_vertices( edge );
        const auto a = model.unique_vertex( { surface.component_id(), ends[0] } );
        const auto b = model.unique_vertex( { surface.component_id(), ends[1] } );
        // Putting the smaller vertex first gives neighbouring polygons the same key though they
        // may run along the edge in opposite directions: 7 to 3 and 3 to 7 both become {3, 7}.
        return { std::min( a, b ), std::max( a, b ) };
    }

    // Counts the polygons around each edge by unique vertices instead of mesh vertices. Layers
    // that have their own copies of a shared line look separate in the mesh, but their edges fall
    // on the same key here and are counted together.
    std::vector< std::array< index_t, 2 > > surface_edges_bounding_more_than_two_polygons(
      const BRep& model, const Surface< 3 >& surface )
    {
        const auto& mesh = surface.mesh();
        // The unique vertex of each vertex, looked up once.
        std::vector< index_t > unique( mesh.nb_vertices() );
        // Reused for each vertex so that the component id is copied once and just the vertex index
        // changes.
        ComponentMeshVertex copy{ surface.component_id(), 0 };
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            copy.vertex = v;
            unique[v] = model.unique_vertex( copy );
        }
        absl::flat_hash_map< std::array< index_t, 2 >, index_t > uses;
        // A closed triangle mesh has three edges for every two polygons, so two per polygon leaves
        // room for some borders before the table has to grow.
        uses.reserve( 2 * mesh.nb_polygons() );
        std::vector< std::array< index_t, 2 > > edges;
        for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            for ( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
            {
                const auto ends = mesh.polygon_edge_vertices( { p, e } );
                const auto a = unique[ends[0]];
                const auto b = unique[ends[1]];
                const std::array< index_t, 2 > edge{ std::min( a, b ), std::max( a, b ) };
                // The count starts at zero when the key is first met. Comparing with exactly 3
                // records the edge when its third polygon turns up and not again for a fourth or
                // fifth, so the returned list has no repeats.
                if ( ++uses[edge] == 3 )
                {
                    edges.push_back( edge );
                }
            }
        }
        return edges;
    }

    ExplicitModelCheck check_explicit_model( const BRep& model,
                                             const ModelMappings& mappings,
                                             const Meshes& inputs,
                                             const std::vector< std::vector< index_t > >* input_merge_losses )
    {
        // A checker is made for each call and dropped afterwards, which suits it because check()
        // gives its result away.
        return ExplicitModelChecker{ model, mappings, inputs, input_merge_losses }.check();
    }
} // namespace quarn::detail
