#include <absl/cleanup/cleanup.h>
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <absl/strings/str_cat.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_inserter.h>
#include <common/metric/grid_metric.h>
#include <common/metric/metric.h>
#include <common/metric/modeler_metric.h>
#include <explicit/build_solid.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/explicit_model_check.h>
#include <explicit/detail/local_result_check.h>
#include <explicit/detail/local_strategy_task.h>
#include <explicit/mesh_elements_map.h>
#include <explicit/meshes_extracterfrom_background_solid.h>
#include <explicit/surface_polygon_simplifier.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/spatial/grid.h>

namespace
{
    using ElementLists = quarn::MeshElementLists::Lists;

    /// The points of the listed elements, each vertex once per mesh.
    template< typename Mesh, typename VerticesOf >
    void add_metric_points(
      quarn::internal::ModelerMetric< 3 >& metric,
      const std::vector< std::unique_ptr< Mesh > >& meshes,
      const ElementLists& lists,
      const VerticesOf& vertices_of )
    {
        for ( const auto& mesh : meshes )
        {
            const auto listed = lists.find( mesh->id() );
            if ( listed == lists.end() )
            {
                continue;
            }
            absl::flat_hash_set< quarn::index_t > met;
            for ( const auto element : listed->second )
            {
                for ( const auto vertex : vertices_of( *mesh, element ) )
                {
                    if ( met.insert( vertex ).second )
                    {
                        metric.add_point( mesh->point( vertex ) );
                    }
                }
            }
        }
    }

    using Indices = absl::InlinedVector< quarn::index_t, 64 >;

    /// Why elements of the group failed: the first reason an insertion
    /// gave up for, else the first polygon left without a piece.
    struct LocalFailureReason
    {
        void record( std::string_view reason )
        {
            if ( first.empty() )
            {
                first = reason;
            }
        }

        std::string first;
    };

    /// Inserts the listed elements of each mesh, in storage order; the
    /// elements an insertion reports as not inserted go to `failed`.
    template< typename Mesh, typename Insert >
    void insert_listed( const std::vector< std::unique_ptr< Mesh > >& meshes,
                        const ElementLists& lists,
                        ElementLists& failed,
                        LocalFailureReason& failure,
                        const Insert& insert )
    {
        for ( const auto& mesh : meshes )
        {
            const auto listed = lists.find( mesh->id() );
            if ( listed == lists.end() || listed->second.empty() )
            {
                continue;
            }
            const Indices indices( listed->second.begin(), listed->second.end() );
            try
            {
                insert( *mesh, absl::MakeConstSpan( indices ) );
            }
            catch ( const quarn::internal::BackgroundInsertionException& error )
            {
                failed[mesh->id()] = error.remaining_elements;
                failure.record( error.reason );
            }
        }
    }

    /// Groups listing polygons of at least this many surfaces insert them
    /// by decreasing area.
    constexpr std::size_t MIN_SURFACES_BY_AREA{ 16 };

    /// The surfaces in storage order or, when at least MIN_SURFACES_BY_AREA
    /// of them have listed polygons, by decreasing area of those polygons
    /// (storage order on a tie). A cut splits every background edge crossing
    /// its triangle, and each surface inserted refines the background around
    /// it: across many crossing surfaces, the largest go first, over the
    /// coarsest background. A few surfaces refine it little.
    std::vector< const quarn::TriangulatedSurface< 3 >* > surfaces_by_listed_area(
      const quarn::BRepExplicitModeler::Impl& modeler, const ElementLists& lists )
    {
        std::vector< std::pair< double, const quarn::TriangulatedSurface< 3 >* > > areas;
        std::size_t nb_listed{ 0 };
        for ( const auto& surface : modeler.surfaces )
        {
            double area{ 0 };
            const auto listed = lists.find( surface->id() );
            if ( listed != lists.end() && !listed->second.empty() )
            {
                nb_listed++;
                for ( const auto polygon : listed->second )
                {
                    area += quarn::triangle_area( surface->triangle( polygon ) );
                }
            }
            areas.emplace_back( area, surface.get() );
        }
        if ( nb_listed < MIN_SURFACES_BY_AREA )
        {
            for ( auto& entry : areas )
            {
                entry.first = 0;
            }
        }
        std::stable_sort( areas.begin(), areas.end(),
                          []( const auto& left, const auto& right ) {
                              return left.first > right.first;
                          } );
        std::vector< const quarn::TriangulatedSurface< 3 >* > order;
        order.reserve( areas.size() );
        for ( const auto& entry : areas )
        {
            order.push_back( entry.second );
        }
        return order;
    }

    /// Inserts the listed polygons of every surface, in the order of
    /// surfaces_by_listed_area (last first when `reversed`, each surface's
    /// polygons too), all in one call of the inserter; the polygons not
    /// inserted go to `failed`.
    void insert_listed_surfaces( const quarn::BRepExplicitModeler::Impl& modeler,
                                 const ElementLists& lists,
                                 ElementLists& failed,
                                 LocalFailureReason& failure,
                                 quarn::internal::BackgroundSolidInserter& inserter,
                                 bool reversed )
    {
        std::vector< Indices > indices;
        std::vector< const quarn::TriangulatedSurface< 3 >* > listed_surfaces;
        auto order = surfaces_by_listed_area( modeler, lists );
        if ( reversed )
        {
            std::reverse( order.begin(), order.end() );
        }
        for ( const auto* surface : order )
        {
            const auto listed = lists.find( surface->id() );
            if ( listed == lists.end() || listed->second.empty() )
            {
                continue;
            }
            Indices polygons( listed->second.begin(), listed->second.end() );
            try
            {
                if ( modeler.hooks.before_surface_insertion )
                {
                    modeler.hooks.before_surface_insertion(
                      *surface, absl::MakeConstSpan( polygons ) );
                }
            }
            catch ( const quarn::internal::BackgroundInsertionException& error )
            {
                failed[surface->id()] = error.remaining_elements;
                failure.record( error.reason );
                continue;
            }
            if ( reversed )
            {
                std::reverse( polygons.begin(), polygons.end() );
            }
            indices.push_back( std::move( polygons ) );
            listed_surfaces.push_back( surface );
        }
        std::vector< quarn::internal::BackgroundSolidInserter::SurfaceTriangles > batch;
        batch.reserve( indices.size() );
        for ( std::size_t s = 0; s < indices.size(); s++ )
        {
            batch.push_back( { *listed_surfaces[s], absl::MakeConstSpan( indices[s] ) } );
        }
        auto remaining = inserter.insert_surfaces_triangles( batch );
        for ( std::size_t s = 0; s < remaining.size(); s++ )
        {
            if ( !remaining[s].triangles.empty() )
            {
                failed[listed_surfaces[s]->id()] = std::move( remaining[s].triangles );
                failure.record( remaining[s].reason );
            }
        }
    }

    /// Adds to `failed` every listed element of each mesh that `has_result`
    /// refuses, unless it is there already.
    template< typename HasResult >
    void add_missing( const ElementLists& lists,
                      ElementLists& failed,
                      const HasResult& has_result )
    {
        for ( const auto& [id, elements] : lists )
        {
            std::vector< quarn::index_t > missing;
            for ( const auto element : elements )
            {
                if ( !has_result( id, element ) )
                {
                    missing.push_back( element );
                }
            }
            if ( missing.empty() )
            {
                continue;
            }
            auto& listed = failed[id];
            const absl::flat_hash_set< quarn::index_t > known( listed.begin(),
                                                              listed.end() );
            for ( const auto element : missing )
            {
                if ( !known.contains( element ) )
                {
                    listed.push_back( element );
                }
            }
        }
    }

    std::uint32_t count_elements( const ElementLists& lists )
    {
        std::uint32_t count{ 0 };
        for ( const auto& entry : lists )
        {
            count += static_cast< std::uint32_t >( entry.second.size() );
        }
        return count;
    }

    quarn::LocalStrategyStatus local_status( std::uint32_t nb_failed,
                                             std::uint32_t nb_elements )
    {
        if ( nb_failed == 0 )
        {
            return quarn::LocalStrategyStatus::resolved;
        }
        return nb_failed == nb_elements ? quarn::LocalStrategyStatus::unresolved
                                        : quarn::LocalStrategyStatus::partial;
    }

    /// Triangles of this minimum height at most are below the tolerance:
    /// the rebuild deletes them.
    constexpr double PIECE_DEGENERATE_HEIGHT{ quarn::detail::EXPLICIT_MODEL_CHECK_DISTANCE };

    /// A stored polygon that may end without a model polygon: it and the
    /// caller's polygons it stands for are at most the sliver height that
    /// the model check lets go unmapped (its apex merges onto its base
    /// within the placement distance).
    bool is_sliver( const quarn::BRepExplicitModeler::Impl& modeler,
                    std::size_t s,
                    quarn::index_t polygon )
    {
        constexpr double SLIVER{ quarn::detail::EXPLICIT_MODEL_SLIVER_HEIGHT };
        const auto& surface = *modeler.surfaces[s];
        // A height that is not a number is no sliver.
        if ( !( surface.triangle( polygon ).minimum_height() <= SLIVER ) )
        {
            return false;
        }
        const auto origins =
          surface.polygon_attribute_manager().find_attribute< quarn::MeshElementOrigins >(
            quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE );
        const auto& input = *modeler.input_surfaces[s];
        const auto& listed = origins->value( polygon );
        return !listed.empty() &&
               std::all_of( listed.begin(), listed.end(), [&input]( quarn::index_t origin ) {
                   return input.triangle( origin ).minimum_height() <= SLIVER;
               } );
    }

    void warn_sliver_left_out( const quarn::TriangulatedSurface< 3 >& surface, quarn::index_t polygon )
    {
        quarn::Logger::warn( "[BRepExplicitModeler::build] Polygon ", polygon, " of surface ",
                             surface.id().string(), " (smallest height ",
                             surface.triangle( polygon ).minimum_height(),
                             ") is thinner than the tolerance: left out" );
    }

    /// Listed polygons without a piece with a triangle, and listed edges
    /// that no extracted edge of their curve names, are failures too: they
    /// would stay in place, still crossing. A polygon below the tolerance,
    /// standing for caller's polygons below it, may have no piece (its
    /// facets collapsed within the tolerance): it is listed left out, for
    /// the rebuild to delete, with a warning.
    void add_elements_without_result(
      const quarn::BRepExplicitModeler::Impl& modeler,
      const quarn::MeshElementLists& lists,
      quarn::LocalStrategyResult& result,
      LocalFailureReason& failure )
    {
        absl::flat_hash_map< quarn::uuid, std::size_t > surfaces;
        for ( std::size_t s = 0; s < modeler.surfaces.size(); s++ )
        {
            surfaces.emplace( modeler.surfaces[s]->id(), s );
        }
        bool reported{ false };
        add_missing(
          lists.polygons, result.failed_polygons,
          [&]( const quarn::uuid& id, quarn::index_t polygon ) {
              const auto pieces = result.surfaces.find( id );
              if ( pieces != result.surfaces.end() )
              {
                  const auto piece = pieces->second.find( polygon );
                  if ( piece != pieces->second.end() && piece->second.mesh->nb_polygons() > 0 )
                  {
                      return true;
                  }
              }
              const auto s = surfaces.at( id );
              const auto height = modeler.surfaces[s]->triangle( polygon ).minimum_height();
              if ( is_sliver( modeler, s, polygon ) )
              {
                  warn_sliver_left_out( *modeler.surfaces[s], polygon );
                  result.left_out_polygons[id].push_back( polygon );
                  return true;
              }
              if ( !reported )
              {
                  reported = true;
                  failure.record( absl::StrCat( "polygon ", polygon, " of surface ",
                                                id.string(), " (smallest height ", height,
                                                ") has no piece" ) );
              }
              return false;
          } );
        absl::flat_hash_set< quarn::MeshEdge > named;
        for ( const auto& [id, curve] : result.curves )
        {
            for ( quarn::index_t e = 0; e < curve.mesh->nb_edges(); e++ )
            {
                for ( const auto& edge : curve.component_edges->value( e ) )
                {
                    if ( edge.mesh_id == id )
                    {
                        named.insert( edge );
                    }
                }
            }
        }
        add_missing( lists.edges, result.failed_edges,
                     [&named]( const quarn::uuid& id, quarn::index_t edge ) {
                         return named.contains( quarn::MeshEdge{ id, edge } );
                     } );
    }

    /// Pieces may cover their polygon up to this factor of its perimeter.
    constexpr double PIECE_AREA_TOLERANCE{ 1e-6 };

    /// A polygon reported inserted whose piece does not cover it (facets
    /// the inserter did not record, area the improvement lost) would leave a
    /// hole in its surface, and so would a piece of a polygon above the
    /// degenerate height whose triangles are all within it (cut along a
    /// crossing, a sliver leaves slivers thinner still): raises, naming it.
    /// A sliver (`is_sliver`) whose piece is all within the degenerate
    /// height is left out with a warning instead.
    void check_piece_areas( const quarn::BRepExplicitModeler::Impl& modeler,
                            const quarn::MeshElementLists& lists,
                            const quarn::LocalStrategyResult& result )
    {
        for ( std::size_t s = 0; s < modeler.surfaces.size(); s++ )
        {
            const auto& surface = modeler.surfaces[s];
            const auto listed = lists.polygons.find( surface->id() );
            const auto pieces = result.surfaces.find( surface->id() );
            if ( listed == lists.polygons.end() || pieces == result.surfaces.end() )
            {
                continue;
            }
            const auto failed = result.failed_polygons.find( surface->id() );
            for ( const auto polygon : listed->second )
            {
                const auto piece = pieces->second.find( polygon );
                if ( piece == pieces->second.end() ||
                     ( failed != result.failed_polygons.end() &&
                       std::find( failed->second.begin(), failed->second.end(),
                                  polygon ) != failed->second.end() ) )
                {
                    continue;
                }
                const auto& mesh = *piece->second.mesh;
                double area{ 0 };
                bool kept{ false };
                for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
                {
                    const auto piece_triangle = mesh.triangle( t );
                    area += quarn::triangle_area( piece_triangle );
                    kept = kept || piece_triangle.minimum_height() > PIECE_DEGENERATE_HEIGHT;
                }
                const auto triangle = surface->triangle( polygon );
                if ( !kept && is_sliver( modeler, s, polygon ) )
                {
                    warn_sliver_left_out( *surface, polygon );
                }
                else if ( !kept && triangle.minimum_height() > PIECE_DEGENERATE_HEIGHT )
                {
                    throw quarn::KernovaException(
                      "[BRepExplicitModeler::build] The piece of polygon ", polygon,
                      " of surface ", surface->id().string(),
                      " has no triangle above 1e-6 of height: the rebuild would delete it "
                      "whole" );
                }
                const auto expected = quarn::triangle_area( triangle );
                const auto allowed =
                  PIECE_AREA_TOLERANCE * quarn::detail::triangle_perimeter( triangle );
                if ( std::fabs( area - expected ) > allowed )
                {
                    throw quarn::KernovaException(
                      "[BRepExplicitModeler::build] The piece of polygon ", polygon,
                      " of surface ", surface->id().string(), " covers ", area,
                      " instead of ", expected, " (", area - expected, " off, ", allowed,
                      " allowed)" );
                }
            }
        }
    }

    /// Adds the seconds since the last call to the given counter.
    class LocalStrategyClock
    {
    public:
        void lap( double& seconds )
        {
            const auto now = std::chrono::steady_clock::now();
            seconds += std::chrono::duration< double >( now - last_ ).count();
            last_ = now;
        }

    private:
        std::chrono::steady_clock::time_point last_{ std::chrono::steady_clock::now() };
    };

    /// The background vertices of the surface pieces.
    absl::flat_hash_set< quarn::index_t > local_strategy_piece_vertices(
      const absl::flat_hash_map<
        quarn::uuid,
        quarn::internal::MeshesExtracterfromBackgroundSolid::Pieces >& surfaces )
    {
        absl::flat_hash_set< quarn::index_t > vertices;
        for ( const auto& entry : surfaces )
        {
            for ( const auto& [polygon, piece] : entry.second )
            {
                for ( quarn::index_t v = 0; v < piece.mesh->nb_vertices(); v++ )
                {
                    vertices.insert( piece.vertex_origin->value( v ) );
                }
            }
        }
        return vertices;
    }

    /// The elements of a group whose insertion into its background failed,
    /// and why.
    struct GroupInsertionFailures
    {
        ElementLists points;
        ElementLists polygons;
        ElementLists edges;
        LocalFailureReason reason;
        /// See LocalStrategyResult::created_tetrahedra and work_spent.
        std::uint64_t created_tetrahedra{ 0 };
        bool work_spent{ false };
    };

    /// Builds the group's background into `background`, its edge lengths
    /// the group's spacing times `spacing_factor`, and inserts the listed
    /// points, polygons (surfaces last first when `reversed_order`) and
    /// edges into it, each step repaired as `step_repair` says; the
    /// elements not inserted go to `failures`.
    void insert_group( const quarn::BRepExplicitModeler::Impl& modeler,
                       const quarn::MeshElementLists& lists,
                       std::optional< quarn::internal::BackgroundSolid >& background,
                       GroupInsertionFailures& failures,
                       quarn::detail::LocalStrategyTimes& times,
                       double spacing_factor,
                       bool reversed_order,
                       quarn::internal::StepRepair step_repair )
    {
        LocalStrategyClock clock;
        quarn::internal::ModelerMetric< 3 > metric_builder;
        add_metric_points(
          metric_builder, modeler.surfaces, lists.polygons,
          []( const quarn::TriangulatedSurface< 3 >& surface,
              quarn::index_t polygon ) {
              return surface.polygon_vertices( polygon );
          } );
        add_metric_points(
          metric_builder, modeler.curves, lists.edges,
          []( const quarn::EdgedCurve< 3 >& curve, quarn::index_t edge ) {
              return curve.edge_vertices( edge );
          } );
        const auto& metric = metric_builder.build();
        auto solid = quarn::internal::build_solid(
          metric_builder.grid().grid_bounding_box(), metric, spacing_factor );
        background.emplace( std::move( *solid ) );
        solid.reset();
        if ( background->nb_polyhedra() > modeler.maximum_try_background_tetrahedra )
        {
            // As fine as near copies of the same vertices: its insertions
            // would spend the work bound, and take long to reach it.
            failures.work_spent = true;
            throw quarn::KernovaException(
              "[BRepExplicitModeler::build] The group's background has ",
              background->nb_polyhedra(), " tetrahedra, past the bound of ",
              modeler.maximum_try_background_tetrahedra );
        }
        clock.lap( times.solid );
        {
            quarn::internal::BackgroundSolidInserter inserter{ *background };
            const auto work_bound =
              std::min( modeler.maximum_try_tetrahedra_per_element * lists.nb_elements(),
                        modeler.maximum_try_tetrahedra );
            inserter.limit_created_tetrahedra( work_bound );
            const auto repair_bound =
              std::min( modeler.maximum_try_limited_repair_tetrahedra +
                          modeler.maximum_try_limited_repair_tetrahedra_per_element *
                            lists.nb_elements(),
                        modeler.maximum_try_limited_repair_tetrahedra_in_all );
            inserter.limit_limited_repair_tetrahedra( repair_bound );
            inserter.repair_steps( step_repair );
            // Read at every exit.
            const absl::Cleanup count_work = [&failures, &inserter, work_bound,
                                              repair_bound] {
                failures.created_tetrahedra = inserter.created_tetrahedra();
                failures.work_spent =
                  failures.created_tetrahedra > work_bound ||
                  inserter.limited_repair_tetrahedra() > repair_bound;
            };
            // Points first: the cuts of the polygons and edges then pass
            // through their vertices.
            insert_listed(
              modeler.point_sets, lists.points, failures.points, failures.reason,
              [&inserter]( const quarn::PointSet< 3 >& point_set,
                           absl::Span< const quarn::index_t > points ) {
                  inserter.insert_point_set_points( point_set, points );
              } );
            insert_listed_surfaces( modeler, lists.polygons, failures.polygons,
                                    failures.reason, inserter, reversed_order );
            insert_listed(
              modeler.curves, lists.edges, failures.edges, failures.reason,
              [&inserter]( const quarn::EdgedCurve< 3 >& curve,
                           absl::Span< const quarn::index_t > edges ) {
                  inserter.insert_curve_edges( curve, edges );
              } );
        }
        clock.lap( times.insertion );
    }

    /// Fills `result` (empty) with the meshes extracted from the group's
    /// background and improved, the insertion's failures and the size of
    /// the background.
    void extract_group( const quarn::BRepExplicitModeler::Impl& modeler,
                        const quarn::internal::BackgroundSolid& background,
                        const GroupInsertionFailures& failures,
                        quarn::LocalStrategyResult& result,
                        quarn::detail::LocalStrategyTimes& times,
                        bool against_nearby_pieces )
    {
        LocalStrategyClock clock;
        result.failed_points = failures.points;
        result.failed_polygons = failures.polygons;
        result.failed_edges = failures.edges;
        result.background_tetrahedra = background.nb_polyhedra();
        const auto meshes = modeler.meshes();
        quarn::internal::MeshesExtracterfromBackgroundSolid extracter{ background,
                                                                       meshes };
        extracter.extract_point_sets();
        extracter.extract_curves();
        extracter.extract_surfaces();
        if ( modeler.hooks.after_extraction )
        {
            modeler.hooks.after_extraction( extracter );
        }
        std::vector< quarn::uuid > surface_order;
        for ( const auto& surface : modeler.surfaces )
        {
            surface_order.push_back( surface->id() );
        }
        quarn::internal::improve_surface_pieces( background, extracter.surfaces(),
                                                 surface_order, against_nearby_pieces );
        // Cleaned after the improvement, which may keep vertices on a curve
        // that the curve alone would merge away (facets shared by coincident
        // sheets are left as they are, refused collapses).
        extracter.clean_curves( local_strategy_piece_vertices( extracter.surfaces() ) );
        result.point_sets = std::move( extracter.point_sets() );
        result.curves = std::move( extracter.curves() );
        result.surfaces = std::move( extracter.surfaces() );
        clock.lap( times.extraction_and_improvement );
    }

    /// Every input without extracted mesh, every listed element failed.
    void make_unresolved( const quarn::BRepExplicitModeler::Impl& modeler,
                          const quarn::MeshElementLists& lists,
                          quarn::LocalStrategyResult& result )
    {
        result = quarn::LocalStrategyResult{};
        result.status = quarn::LocalStrategyStatus::unresolved;
        for ( const auto& point_set : modeler.point_sets )
        {
            result.point_sets.try_emplace( point_set->id() );
        }
        for ( const auto& curve : modeler.curves )
        {
            result.curves.try_emplace( curve->id() );
        }
        for ( const auto& surface : modeler.surfaces )
        {
            result.surfaces.try_emplace( surface->id() );
        }
        result.failed_polygons = lists.polygons;
        result.failed_edges = lists.edges;
    }
} // namespace

namespace quarn::detail
{
    LocalStrategyResult run_local_strategy(
      const BRepExplicitModeler::Impl& modeler,
      absl::Span< const std::vector< index_t > > groups,
      index_t group,
      const MeshElementsMap& map,
      LocalStrategyTimes* times,
      double spacing_factor,
      const MeshElementLists* taken_in,
      bool reversed_order,
      internal::StepRepair step_repair )
    {
        LocalStrategyTimes own_times;
        auto lists = map.get_connected_component_elements( groups[group] );
        if ( taken_in != nullptr )
        {
            lists.add_missing( *taken_in );
        }
        LocalStrategyResult result;
        MeshElementLists collided;
        auto& stage_times = times != nullptr ? *times : own_times;
        // Inserted once: a second simplification of the pieces extracts
        // them again from the same background.
        std::optional< internal::BackgroundSolid > background;
        GroupInsertionFailures insertion_failures;
        LocalFailureReason insertion;
        const auto remodel = [&]( bool against_nearby_pieces ) {
            if ( !background )
            {
                insert_group( modeler, lists, background, insertion_failures, stage_times,
                              spacing_factor, reversed_order, step_repair );
            }
            result = LocalStrategyResult{};
            insertion = insertion_failures.reason;
            extract_group( modeler, *background, insertion_failures, result, stage_times,
                           against_nearby_pieces );
            add_elements_without_result( modeler, lists, result, insertion );
            place_extracted_vertices( modeler, result );
            // Simplified alone, a piece may pass within 1e-6 of a vertex
            // of another far from its corners: simplified again against the
            // others rather than merged that far.
            snap_vertices_into_triangles( modeler, result, !against_nearby_pieces );
            check_piece_areas( modeler, lists, result );
            try
            {
                check_local_result( modeler, map, result, taken_in );
            }
            catch ( LocalStoredCollision& collision )
            {
                collided = std::move( collision.elements );
                throw;
            }
        };
        // A retry on another background may take in what a grown try of
        // the group took in: it is named by its background. The try again
        // of a failed first try, on the same background, is named apart.
        const auto* which =
          spacing_factor != 1 || reversed_order ? " on its retry"
          : taken_in != nullptr                 ? " on its grown retry"
          : step_repair == internal::StepRepair::alone_at_a_tenth ? " on its try again at a tenth"
                                                                  : "";
        const auto leave_unresolved = [&]( std::string_view reason ) {
            Logger::warn( "[BRepExplicitModeler::build] Group ", group, " left unresolved",
                          which, ": ", reason );
            const auto nb_tetrahedra = result.background_tetrahedra;
            make_unresolved( modeler, lists, result );
            result.background_tetrahedra = nb_tetrahedra;
            result.built_tetrahedra = background ? background->nb_polyhedra() : 0;
            result.created_tetrahedra = insertion_failures.created_tetrahedra;
            result.work_spent = insertion_failures.work_spent;
            result.collided = std::move( collided );
        };
        try
        {
            try
            {
                remodel( false );
            }
            catch ( const GroupPiecesMeetException& )
            {
                // Pieces, each simplified alone, cross where they are
                // near-parallel (over the band where the sheets lie within
                // 1e-6 of each other) or pass within 1e-6 of another's
                // vertex: simplified again, each against the others.
                remodel( true );
            }
        }
        catch ( const KernovaException& error )
        {
            leave_unresolved( error.what() );
            return result;
        }
        catch ( const std::bad_optional_access& )
        {
            // A lookup in the group's own background solid found nothing
            // (its cutters read adjacencies they expect): the background is
            // dropped with the try, and the stored meshes were only read.
            leave_unresolved( "a lookup in the background solid found nothing "
                              "(bad optional access)" );
            return result;
        }
        const auto nb_failed = count_elements( result.failed_polygons ) +
                               count_elements( result.failed_edges ) +
                               count_elements( result.failed_points );
        result.built_tetrahedra = background->nb_polyhedra();
        result.created_tetrahedra = insertion_failures.created_tetrahedra;
        result.work_spent = insertion_failures.work_spent;
        result.status = local_status( nb_failed, lists.nb_elements() );
        if ( nb_failed != 0 )
        {
            Logger::warn( "[BRepExplicitModeler::build] Group ", group, " left unresolved",
                          which, ": ",
                          insertion.first.empty() ? "edges without an extracted edge"
                                                  : insertion.first,
                          " (", nb_failed, " of ", lists.nb_elements(),
                          " elements failed)" );
        }
        return result;
    }
} // namespace quarn::detail
