/*
 * Removes intersections between the surfaces of a remeshed output model, working on pairs of
 * surfaces whose background versions lie close to each other. The set-up fills caches of bounding
 * box trees, the neighbour lists and one repair flag per background surface. Blocks bounded by too
 * few triangles are treated next, and then passes run over the flagged surfaces until one of them
 * repairs nothing. A repair drops the trees of the surfaces it changed and raises their flags
 * again, which is how changes reach later detections. Flags and neighbours go by background id,
 * the tree caches by output id.
 */
#include <absl/container/flat_hash_set.h>
#include <cmath>
#include <common/metric/metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/async/parallel_for.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/intersection_detection.h>
#include <kernova/geometry/projection.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/spatial/ray_tracing.h>
#include <simplex/core/finite_coordinates.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/repair_brep_surfaces.h>
#include <simplex/repair_intersection.h>
#include <stdexcept>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;

    constexpr auto STAGE = "RepairBRepSurfaces";

    // The cast on a reference throws std::bad_cast when the surface mesh is not made of triangles.
    const quarn::TriangulatedSurface< 3 >& triangles(
      const quarn::Surface< 3 >& surface )
    {
        return dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
          surface.get_mesh() );
    }

    /// Where the line from `origin` along `direction` first meets the
    /// background surface, if it does.
    std::optional< quarn::Point< 3 > > traced_point(
      const quarn::AABBTree< 3 >& tree,
      const quarn::TriangulatedSurface< 3 >& background,
      const quarn::Point< 3 >& origin,
      const quarn::Vector< 3 >& direction )
    {
        const quarn::Ray< 3 > ray{ direction, origin };
        quarn::RayTracing3D tracer{ background, ray };
        tree.compute_ray_element_bbox_intersections( ray, tracer );
        const auto hit = tracer.closest_polygon();
        if ( !hit )
        {
            return std::nullopt;
        }
        // The tracer only names the polygon it hit. The point is then computed on the line that
        // carries the ray, and a result other than a plain intersection, such as a line lying in
        // the triangle's plane, counts as no hit.
        const auto crossing = quarn::line_triangle_intersection(
          quarn::InfiniteLine< 3 >{ direction, origin },
          background.triangle( hit->polygon ) );
        if ( crossing.type != quarn::INTERSECTION_TYPE::intersect )
        {
            return std::nullopt;
        }
        return crossing.result;
    }

    // Finds the point of the background surface that the only triangle of an output surface should
    // reach. It shoots from the barycenter along the normal in both directions and takes the
    // nearer hit: with hits at distances 2 forward and 0.5 backward, the backward one wins, as it
    // also does on a tie. Polygon 0 is read without a test, so the mesh must not be empty.
    quarn::Point< 3 > degenerate_surface_target(
      const quarn::AABBTree< 3 >& tree,
      const quarn::TriangulatedSurface< 3 >& background,
      const quarn::TriangulatedSurface< 3 >& mesh )
    {
        const auto center = mesh.polygon_barycenter( 0 );
        if ( const auto normal = mesh.polygon_normal( 0 ) )
        {
            const auto forward =
              traced_point( tree, background, center, *normal );
            const auto backward =
              traced_point( tree, background, center, -*normal );
            if ( forward && backward )
            {
                return quarn::point_point_distance( *forward, center ) <
                           quarn::point_point_distance( *backward, center )
                         ? *forward
                         : *backward;
            }
            if ( forward || backward )
            {
                return forward ? *forward : *backward;
            }
        }
        // Used when the triangle has no normal or when neither direction gave a hit. The nearest
        // background triangle then supplies the target by projection.
        const auto closest = std::get< 0 >( tree.closest_element_box(
          center, quarn::DistanceToTriangle< 3 >{ background } ) );
        if ( closest == quarn::NO_ID )
        {
            throw quarn::KernovaException{
                "[RepairBRepSurfaces::repair_degenerate_blocks] Background "
                "surface ",
                background.id().string(),
                " has no triangle"
            };
        }
        return quarn::point_triangle_projection(
          center, background.triangle( closest ) );
    }

    /// The cached tree of the component, built when missing or emptied.
    template< typename Build >
    const quarn::AABBTree< 3 >& cached_tree(
      quarn::detail::RepairBRepSurfaces::TreeCache& cache,
      const quarn::uuid& id,
      const Build& build )
    {
        // The lookup creates an empty slot for an unknown id, and an empty slot leads to a build.
        // The returned reference holds until the slot is reset, so callers must fetch the tree
        // again after a modification.
        auto& tree = cache[id];
        if ( !tree )
        {
            tree = build();
        }
        return *tree;
    }

    // A vertex without unique vertex carries NO_ID, and two such vertices have nothing to do with
    // each other. Keys {5, NO_ID} and {5, NO_ID} are therefore not the same edge.
    bool same_key( const std::array< index_t, 2 >& a,
                   const std::array< index_t, 2 >& b )
    {
        return a == b && a[0] != quarn::NO_ID && a[1] != quarn::NO_ID;
    }
} // namespace

namespace quarn::detail
{
    // Looks up the background counterpart of the output surface, and passes its mesh together with
    // its cached tree, so that the triangle indices found in the tree fit the mesh.
    Point< 3 > one_triangle_surface_target( RepairBRepSurfaces& stage,
                                            const Surface< 3 >& output_surface )
    {
        auto& data = stage.data();
        return degenerate_surface_target(
          stage.background_surface_tree( output_surface ),
          triangles( data.background().surface(
            data.from_output_id( output_surface.component_id() ) ) ),
          triangles( output_surface ) );
    }

    // Names an edge by the unique vertices of its ends, smaller first. An edge from 7 to 3 and one
    // from 3 to 7 both give {3, 7}, so two surfaces that run along it in opposite directions still
    // match.
    std::array< index_t, 2 > edge_unique_vertices_key(
      const BRep& model,
      const Surface< 3 >& surface,
      const PolygonEdge& edge )
    {
        const auto ends = surface.get_mesh().polygon_edge_vertices( edge );
        std::array< index_t, 2 > key{
            model.unique_vertex( { surface.component_id(), ends[0] } ),
            model.unique_vertex( { surface.component_id(), ends[1] } )
        };
        if ( key[1] < key[0] )
        {
            std::swap( key[0], key[1] );
        }
        return key;
    }

    // Tests the edges of `first` against the triangles of `second`, and not the other way round.
    // An edge of `second` piercing `first` is found when the two are passed in swapped order,
    // which the symmetric neighbour lists provide for. The result only holds indices, which lose
    // their meaning once the meshes are cleaned.
    SurfaceIntersections find_surface_intersections(
      const BRep& model,
      const BRepGeometricModifier& modifier,
      const Surface< 3 >& first,
      const AABBTree< 3 >& first_tree,
      const Surface< 3 >& second,
      const AABBTree< 3 >& second_tree )
    {
        const auto& first_mesh = triangles( first );
        const auto& second_mesh = triangles( second );
        SurfaceIntersections result;
        first_tree.compute_other_element_bbox_intersections(
          second_tree,
          [&]( index_t first_triangle, index_t second_triangle )
          {
              // Triangles that the modifier no longer counts as active may still be in the mesh
              // and its tree, and must not be recorded.
              if ( !modifier.is_triangle_active( first, first_triangle ) ||
                   !modifier.is_triangle_active( second, second_triangle ) )
              {
                  return false;
              }
              const auto triangle = second_mesh.triangle( second_triangle );
              for ( const local_index_t e : { 0, 1, 2 } )
              {
                  const PolygonEdge edge{ first_triangle, e };
                  const auto neighbour = first_mesh.polygon_adjacent( edge );
                  // An edge inside the surface belongs to two triangles but is tested from the one
                  // with the higher index only: between triangles 4 and 9 it is handled from 9.
                  // Nothing is lost, since a box touching the edge touches the boxes of both
                  // triangles. Border edges have no neighbour and are not skipped here.
                  if ( neighbour && first_triangle < *neighbour )
                  {
                      continue;
                  }
                  const auto ends = first_mesh.polygon_edge_vertices( edge );
                  const auto [on_segment, on_triangle] =
                    segment_triangle_intersection_detection(
                      { first_mesh.point( ends[0] ),
                        first_mesh.point( ends[1] ) },
                      triangle );
                  // One of the two contacts has to be interior. An edge that merely ends on a
                  // corner of the triangle, as surfaces meeting at a common vertex do, is not a
                  // crossing.
                  if ( on_segment == POSITION::inside ||
                       on_triangle == POSITION::inside )
                  {
                      result.crossings.push_back( { edge, second_triangle } );
                      continue;
                  }
                  // Edges can only coincide if the edge runs parallel to the triangle; other
                  // contacts left at this point are harmless touches.
                  if ( on_segment != POSITION::parallel )
                  {
                      continue;
                  }
                  const auto key =
                    edge_unique_vertices_key( model, first, edge );
                  for ( const local_index_t f : { 0, 1, 2 } )
                  {
                      const PolygonEdge other{ second_triangle, f };
                      // Two surfaces joined along their borders share such edges quite normally.
                      // The pair is recorded only if the edge is interior to at least one of the
                      // surfaces: neighbour set means interior to `first`, not on border means
                      // interior to `second`.
                      if ( same_key( key,
                                     edge_unique_vertices_key(
                                       model, second, other ) ) &&
                           ( neighbour ||
                             !second_mesh.is_edge_on_border( other ) ) )
                      {
                          result.coincidences.push_back( { edge, other } );
                      }
                  }
              }
              return false;
          } );
        return result;
    }

    // Encloses a cube around each vertex with the local metric value as half side. A vertex at (1,
    // 2, 3) with metric 0.5 adds the corners (0.5, 1.5, 2.5) and (1.5, 2.5, 3.5). Surfaces that
    // come near each other without touching thus get overlapping boxes.
    BoundingBox< 3 > metric_widened_surface_box( const Surface< 3 >& surface,
                                                 const Metric< 3 >& metric )
    {
        internal::check_component_finite_coordinates< 3 >( surface, STAGE );
        const auto& mesh = surface.get_mesh();
        BoundingBox< 3 > box;
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto& point = mesh.point( v );
            const auto value = metric.metric( point );
            // Zero, negative, infinite and NaN values are all refused, because the box would
            // otherwise be meaningless and neighbours would go missing without notice.
            if ( !std::isfinite( value ) || !( value > 0 ) )
            {
                throw KernovaException{
                    "[",        STAGE,  "] Metric value ",
                    value,      " at ", surface.component_id().string(),
                    " vertex ", v,      " is not positive and finite"
                };
            }
            const Point< 3 > offset{ { value, value, value } };
            box.add_point( point - offset );
            box.add_point( point + offset );
        }
        return box;
    }

    // The progress starts with one step per block, for the degenerate block treatment, and one per
    // surface, for the first pass. Later passes add their own steps.
    RepairBRepSurfaces::RepairBRepSurfaces( RemeshingData< BRep >& data,
                                            const SurfaceRepairLimits& limits )
      : data_( data )
      , progress_( std::make_unique< ProgressLogger >(
          "Repairing surface intersections",
          data.output().nb_surfaces() + data.output().nb_blocks() ) )
      , limits_( limits )
    {
    }

    RepairBRepSurfaces::~RepairBRepSurfaces() = default;

    // Must run before repair(): the flags are raised here, and without them repair() would skip
    // every surface and return at once. The spawned task and the calling thread work at the same
    // time but write to different members, the calling thread only to line_trees_.
    void RepairBRepSurfaces::set_up()
    {
        async::TaskGroup group;
        auto trees = group.spawn( [this] { build_surface_trees(); } );
        const auto& output = data_.output();
        line_trees_.reserve( data_.background().nb_lines() );
        for ( const auto& line : output.lines() )
        {
            // Slots are entered empty and filled at the first request, so a later lookup does not
            // have to insert.
            line_trees_.try_emplace( line.id() );
        }
        group.wait();
        // Passes on an exception thrown in the task.
        trees.get();
    }

    // Builds the output trees in parallel while another task finds the neighbours. That task
    // writes only neighbours_ and repair_flags_, which are not touched here.
    void RepairBRepSurfaces::build_surface_trees()
    {
        async::TaskGroup group;
        auto neighbours = group.spawn( [this] { find_neighbour_surfaces(); } );
        const auto& output = data_.output();
        background_trees_.reserve( data_.background().nb_surfaces() );
        output_trees_.reserve( data_.background().nb_surfaces() );
        std::vector< const Surface< 3 >* > surfaces;
        for ( const auto& surface : output.surfaces() )
        {
            surfaces.push_back( &surface );
        }
        // One slot per surface lets the parallel loop write without a lock; the shared caches are
        // filled afterwards by a single thread.
        std::vector< std::optional< AABBTree< 3 > > > built( surfaces.size() );
        std::exception_ptr error;
        try
        {
            async::parallel_for(
              0,
              static_cast< index_t >( surfaces.size() ),
              [&]( index_t s )
              {
                  internal::check_component_finite_coordinates< 3 >(
                    *surfaces[s], STAGE );
                  built[s] = create_aabb_tree( surfaces[s]->get_mesh() );
              } );
        }
        catch ( ... )
        {
            // The exception is kept back so that the neighbour task, which uses this object, is
            // waited for first. If both fail, the one from the neighbour task is thrown.
            error = std::current_exception();
        }
        group.wait();
        neighbours.get();
        if ( error )
        {
            std::rethrow_exception( error );
        }
        for ( index_t s = 0; s < surfaces.size(); s++ )
        {
            // Background trees start empty and are built on demand, whereas the output trees are
            // needed by the first detection and are moved in ready made.
            background_trees_.try_emplace( surfaces[s]->id() );
            output_trees_.try_emplace( surfaces[s]->id(),
                                       std::move( built[s] ) );
        }
    }

    // Two background surfaces are neighbours when their metric-widened boxes overlap. The lists
    // are made once and not updated when the output changes.
    void RepairBRepSurfaces::find_neighbour_surfaces()
    {
        const auto& background = data_.background();
        std::vector< const Surface< 3 >* > surfaces;
        for ( const auto& surface : background.surfaces() )
        {
            // All flags start raised, so the first pass visits every surface.
            repair_flags_.try_emplace( surface.id(), true );
            surfaces.push_back( &surface );
        }
        std::vector< BoundingBox< 3 > > boxes( surfaces.size() );
        async::parallel_for( 0,
                             static_cast< index_t >( surfaces.size() ),
                             [&]( index_t s ) {
                                 boxes[s] = metric_widened_surface_box(
                                   *surfaces[s], data_.metric() );
                             } );
        // Box s belongs to surfaces[s], which lets the callback turn box indices back into
        // surfaces.
        const AABBTree< 3 > tree{ boxes };
        neighbours_.reserve( surfaces.size() );
        tree.compute_self_element_bbox_intersections(
          [&]( index_t i, index_t j )
          {
              // Each reported pair is entered in both lists, so either surface will have its edges
              // tested against the other.
              neighbours_[surfaces[i]->id()].push_back( surfaces[j]->id() );
              neighbours_[surfaces[j]->id()].push_back( surfaces[i]->id() );
              return false;
          } );
    }

    const Surface< 3 >& RepairBRepSurfaces::output_surface(
      const Surface< 3 >& background )
    {
        return data_.output().surface(
          data_.output_id( background.component_id() ) );
    }

    // The key is the output id although the tree holds the background mesh, so the caller needs no
    // conversion. Repairs change only the output, hence forget_output_tree() leaves this cache
    // alone.
    const AABBTree< 3 >& RepairBRepSurfaces::background_surface_tree(
      const Surface< 3 >& output_surface )
    {
        return cached_tree( background_trees_,
                            output_surface.id(),
                            [&]
                            {
                                return create_aabb_tree(
                                  data_.background()
                                    .surface( data_.from_output_id(
                                      output_surface.component_id() ) )
                                    .get_mesh() );
                            } );
    }

    // Describes the output mesh as it was when the tree was built. Whoever changes the mesh must
    // call forget_output_tree(), or detection goes on with old boxes.
    const AABBTree< 3 >& RepairBRepSurfaces::output_surface_tree(
      const Surface< 3 >& output_surface )
    {
        return cached_tree(
          output_trees_,
          output_surface.id(),
          [&] { return create_aabb_tree( output_surface.get_mesh() ); } );
    }

    const AABBTree< 3 >& RepairBRepSurfaces::background_line_tree(
      const Line< 3 >& output_line )
    {
        return cached_tree(
          line_trees_,
          output_line.id(),
          [&]
          {
              return create_aabb_tree(
                data_.background()
                  .line( data_.from_output_id( output_line.component_id() ) )
                  .get_mesh() );
          } );
    }

    void RepairBRepSurfaces::forget_output_tree( const uuid& output_surface )
    {
        const auto tree = output_trees_.find( output_surface );
        if ( tree != output_trees_.end() )
        {
            // Only the content is dropped. The slot stays, and the next output_surface_tree()
            // rebuilds the tree from the changed mesh.
            tree->second.reset();
        }
    }

    // Takes output ids, drops their trees and raises the flags of the matching background
    // surfaces. A surface that still has its turn in the current pass is looked at then, one
    // already visited waits for the next pass.
    void RepairBRepSurfaces::mark_modified_surfaces(
      const absl::flat_hash_set< uuid >& ids )
    {
        const auto& output = data_.output();
        for ( const auto& id : ids )
        {
            forget_output_tree( id );
            repair_flags_[data_.from_output_id(
              output.surface( id ).component_id() )] = true;
        }
    }

    const std::vector< uuid >& RepairBRepSurfaces::neighbours(
      const uuid& background_surface ) const
    {
        // Static, so that the reference returned for a surface without neighbours does not dangle.
        static const std::vector< uuid > none;
        const auto found = neighbours_.find( background_surface );
        return found == neighbours_.end() ? none : found->second;
    }

    bool RepairBRepSurfaces::repair_flag( const uuid& background_surface ) const
    {
        const auto found = repair_flags_.find( background_surface );
        return found != repair_flags_.end() && found->second;
    }

    index_t RepairBRepSurfaces::nb_progress_steps() const
    {
        // Adding zero steps is a way of reading the total from the value returned.
        return progress_->increment_nb_steps( 0 );
    }

    // A closed volume needs at least four triangles, as a tetrahedron has, so a block bounded by
    // three or fewer is flat. Its surfaces made of one triangle each receive a point taken from
    // the background. With surfaces of one and two triangles, only the first is treated.
    void RepairBRepSurfaces::repair_degenerate_blocks()
    {
        const auto& output = data_.output();
        std::vector< uuid > collected;
        absl::flat_hash_set< uuid > seen;
        for ( const auto& block : output.blocks() )
        {
            index_t total{ 0 };
            for ( const auto& surface : output.boundaries( block ) )
            {
                total += surface.get_mesh().nb_polygons();
                // Only the question of more than three matters, so large boundaries are not
                // counted to the end.
                if ( total > 3 )
                {
                    break;
                }
            }
            if ( total <= 3 )
            {
                for ( const auto& surface : output.boundaries( block ) )
                {
                    // A surface between two flat blocks is met twice but must be split once;
                    // insert() tells whether it is new.
                    if ( surface.get_mesh().nb_polygons() == 1 &&
                         seen.insert( surface.id() ).second )
                    {
                        collected.push_back( surface.id() );
                    }
                }
            }
            progress_->increment();
        }
        if ( collected.empty() )
        {
            return;
        }
        for ( const auto& surface : output.surfaces() )
        {
            if ( !seen.contains( surface.id() ) )
            {
                continue;
            }
            insert_point_in_single_triangle(
              *this, surface, one_triangle_surface_target( *this, surface ) );
        }
        // Cleaning comes once, after the loop over the surfaces has ended, and is skipped when
        // nothing was collected.
        data_.output_modifier().clean_triangles_surfaces();
    }

    // Brings the output version of the surface into agreement with each neighbour in turn, by
    // detecting, repairing and cleaning until a detection finds nothing. Returns true if at least
    // one round of repairs took place, which tells repair() that another pass is needed.
    bool RepairBRepSurfaces::repair_surface(
      const Surface< 3 >& background_surface )
    {
        const auto& list = neighbours( background_surface.id() );
        if ( list.empty() )
        {
            return false;
        }
        const auto& output = data_.output();
        auto& modifier = data_.output_modifier();
        const auto& first = output_surface( background_surface );
        bool result{ false };
        for ( const auto& neighbour : list )
        {
            const auto& second =
              output_surface( data_.background().surface( neighbour ) );
            for ( index_t attempt = 1;; attempt++ )
            {
                // The results are dropped; the calls only make sure that both meshes are
                // triangulated, and throw otherwise even if a tree is empty.
                static_cast< void >( triangles( first ) );
                static_cast< void >( triangles( second ) );
                // Fetched anew for each detection, because the repairs of the previous round reset
                // the trees of the surfaces they changed.
                const auto& first_tree = output_surface_tree( first );
                const auto& second_tree = output_surface_tree( second );
                SurfaceIntersections found;
                if ( first_tree.nb_bboxes() > 0 && second_tree.nb_bboxes() > 0 )
                {
                    found = find_surface_intersections( output,
                                                        modifier,
                                                        first,
                                                        first_tree,
                                                        second,
                                                        second_tree );
                }
                // Coinciding edges go first. Crossings found in the same detection are left aside,
                // since these repairs change the triangles they refer to, and the next detection
                // reports those that remain.
                if ( !found.coincidences.empty() )
                {
                    for ( const auto& record : found.coincidences )
                    {
                        // An earlier repair from the same list may have replaced one of the
                        // triangles. Such a record is out of date and is passed over; a remaining
                        // problem shows up in the next detection.
                        if ( !modifier.is_triangle_active(
                               first, record.edge.polygon_id ) ||
                             !modifier.is_triangle_active(
                               second, record.other_edge.polygon_id ) )
                        {
                            continue;
                        }
                        DoRepairIntersection repair{
                            *this,
                            make_repair_side( *this, first, { record.edge } ),
                            make_repair_side(
                              *this, second, { record.other_edge } )
                        };
                        mark_modified_surfaces(
                          repair_coinciding_edges( repair ) );
                    }
                }
                else if ( !found.crossings.empty() )
                {
                    for ( const auto& record : found.crossings )
                    {
                        if ( !modifier.is_triangle_active(
                               first, record.edge.polygon_id ) ||
                             !modifier.is_triangle_active( second,
                                                           record.triangle ) )
                        {
                            continue;
                        }
                        // The edge of `first` is set against the whole triangle of `second`, hence
                        // the three edges on the other side.
                        DoRepairIntersection repair{
                            *this,
                            make_repair_side( *this, first, { record.edge } ),
                            make_repair_side( *this,
                                              second,
                                              { { record.triangle, 0 },
                                                { record.triangle, 1 },
                                                { record.triangle, 2 } } )
                        };
                        repair.apply();
                        mark_modified_surfaces( repair.modified() );
                    }
                }
                else
                {
                    break;
                }
                // The records hold triangle indices, so cleaning waits until the list has been
                // worked through.
                modifier.clean_triangles_surfaces();
                result = true;
                // The limit counts detections that led to repairs. With a limit of 3, two rounds
                // may repair, and the third detection has to come back empty or the exception
                // follows.
                if ( attempt >= limits_.detections )
                {
                    throw KernovaException{ "[RepairBRepSurfaces::repair_"
                                            "surface] Too many surface repair "
                                            "occurs" };
                }
            }
        }
        return result;
    }

    // Runs passes over the flagged background surfaces and ends with the first pass that repairs
    // nothing. A repair can create an intersection with a surface already visited, which is why a
    // single pass is not enough.
    void RepairBRepSurfaces::repair()
    {
        const auto& background = data_.background();
        for ( index_t pass = 0;; pass++ )
        {
            nb_passes_ = pass + 1;
            bool repaired{ false };
            for ( const auto& surface : background.surfaces() )
            {
                auto& flag = repair_flags_[surface.id()];
                if ( !flag )
                {
                    continue;
                }
                // Lowered before the repair, not after: repair_surface() may raise the flag of
                // this very surface again, and that request has to survive for the next pass.
                flag = false;
                if ( repair_surface( surface ) )
                {
                    repaired = true;
                }
                progress_->increment();
            }
            if ( !repaired )
            {
                return;
            }
            index_t nb_flagged{ 0 };
            for ( const auto& [id, flag] : repair_flags_ )
            {
                nb_flagged += flag ? 1 : 0;
            }
            // Extends the progress by the surfaces flagged at this moment, which the next pass
            // will visit.
            progress_->increment_nb_steps( nb_flagged );
            // Passes count from 0, so with a limit of 10 up to eleven passes run, and the eleventh
            // must find nothing to repair.
            if ( pass >= limits_.passes )
            {
                throw KernovaException{ "[RepairBRepSurfaces::repair] Too many "
                                        "surface repair occurs" };
            }
        }
    }

    // The order matters: the set-up provides the caches and flags used by the two steps after it,
    // and flat blocks get their extra points before intersections are searched. The final clean
    // comes when no triangle index or tree is needed any more.
    void repair_surfaces( RemeshingData< BRep >& data,
                          const SurfaceRepairLimits& limits )
    {
        RepairBRepSurfaces stage{ data, limits };
        stage.set_up();
        stage.repair_degenerate_blocks();
        stage.repair();
        data.output_modifier().clean();
    }
} // namespace quarn::detail
