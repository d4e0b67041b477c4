#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <chrono>
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/component_meshes_rebuild.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/explicit_model_check.h>
#include <explicit/intersection_search.h>
#include <functional>
#include <kernova/basic/attribute.h>
#include <kernova/basic/logger.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/helpers/detail/graph_identifier.h>

namespace
{
    using ElementLists = quarn::BRepExplicitModelerRemainingException::ElementLists;

    /// Enables the edges of every stored surface while group tasks read
    /// them at once (the index is built lazily, without a lock), and drops
    /// them afterwards: the rebuild would otherwise keep it up to date for
    /// nothing, and its deletions leave entries behind.
    class StoredSurfaceEdges
    {
    public:
        explicit StoredSurfaceEdges( const quarn::BRepExplicitModeler::Impl& modeler )
          : modeler_( modeler )
        {
            for ( const auto& surface : modeler_.surfaces )
            {
                surface->enable_edges();
            }
        }
        StoredSurfaceEdges( const StoredSurfaceEdges& ) = delete;
        StoredSurfaceEdges& operator=( const StoredSurfaceEdges& ) = delete;
        ~StoredSurfaceEdges() { release(); }

        void release()
        {
            for ( const auto& surface : modeler_.surfaces )
            {
                surface->disable_edges();
            }
        }

    private:
        const quarn::BRepExplicitModeler::Impl& modeler_;
    };

    /// Seconds since the last lap.
    class BuildClock
    {
    public:
        double lap()
        {
            const auto now = std::chrono::steady_clock::now();
            const auto seconds = std::chrono::duration< double >( now - last_ ).count();
            last_ = now;
            return seconds;
        }

    private:
        std::chrono::steady_clock::time_point last_{ std::chrono::steady_clock::now() };
    };

    /// The caller's elements that stored elements stand for.
    using CallerElements = absl::flat_hash_set< quarn::MeshElement >;

    template< typename Mesh, typename ManagerOf >
    void add_failed_origins( CallerElements& origins,
                             const std::vector< std::unique_ptr< Mesh > >& meshes,
                             const quarn::LocalStrategyResult::ElementLists& failed,
                             const ManagerOf& manager_of )
    {
        for ( const auto& mesh : meshes )
        {
            const auto listed = failed.find( mesh->id() );
            if ( listed == failed.end() || listed->second.empty() )
            {
                continue;
            }
            const auto attribute =
              manager_of( *mesh ).template find_attribute< quarn::MeshElementOrigins >(
                quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE );
            for ( const auto element : listed->second )
            {
                for ( const auto origin : attribute->value( element ) )
                {
                    origins.insert( { mesh->id(), origin } );
                }
            }
        }
    }

    /// The caller's elements of the failed polygons, edges and points of the
    /// groups, read before the rebuild edits the stored meshes.
    CallerElements failed_origins(
      const quarn::BRepExplicitModeler::Impl& modeler,
      absl::Span< const quarn::async::Task< quarn::LocalStrategyResult > > tasks )
    {
        CallerElements origins;
        for ( const auto& task : tasks )
        {
            const auto& result = task.get();
            add_failed_origins(
              origins, modeler.surfaces, result.failed_polygons,
              []( const quarn::TriangulatedSurface< 3 >& surface )
                -> quarn::AttributeManager& {
                  return surface.polygon_attribute_manager();
              } );
            add_failed_origins(
              origins, modeler.curves, result.failed_edges,
              []( const quarn::EdgedCurve< 3 >& curve ) -> quarn::AttributeManager& {
                  return curve.edge_attribute_manager();
              } );
            // Point sets are stored unedited.
            for ( const auto& [id, points] : result.failed_points )
            {
                for ( const auto point : points )
                {
                    origins.insert( { id, point } );
                }
            }
        }
        return origins;
    }

    /// One task per group, then the rebuild of the stored meshes; `failed`
    /// receives the caller's elements of the groups' failed elements.
    quarn::detail::ComponentMeshesRebuild remodel_groups(
      quarn::BRepExplicitModeler::Impl& modeler,
      const quarn::MeshElementsMap& map,
      const std::vector< std::vector< quarn::index_t > >& groups,
      CallerElements& failed )
    {
        auto& statistics = modeler.statistics;
        statistics.iterations++;
        statistics.remodelled_elements += map.graph().nb_vertices();
        BuildClock clock;
        std::vector< quarn::detail::LocalStrategyTimes > times( groups.size() );
        quarn::detail::ComponentMeshesRebuild rebuild;
        StoredSurfaceEdges edges{ modeler };
        quarn::async::run_group( [&]( quarn::async::TaskGroup& group ) {
            std::vector< quarn::async::Task< quarn::LocalStrategyResult > > tasks;
            tasks.reserve( groups.size() );
            const quarn::BRepExplicitModeler::Impl& reader = modeler;
            for ( quarn::index_t g = 0; g < groups.size(); g++ )
            {
                tasks.push_back( group.spawn( [&reader, &groups, &map, &times, g] {
                    return quarn::detail::run_local_strategy( reader, groups, g,
                                                              map, &times[g] );
                } ) );
            }
            group.wait();
            edges.release();
            statistics.groups += clock.lap();
            // A failed group leaves the stored meshes as the last rebuild
            // left them.
            quarn::async::get_in_order( tasks );
            failed = failed_origins( modeler, tasks );
            rebuild = quarn::detail::rebuild_component_meshes( modeler, tasks );
            statistics.rebuild += clock.lap();
        } );
        for ( const auto& group : times )
        {
            statistics.solids += group.solid;
            statistics.insertion += group.insertion;
            statistics.extraction_and_improvement += group.extraction_and_improvement;
        }
        return rebuild;
    }

    /// Replaces the stored element of each mapping entry by the caller's
    /// elements it stands for ("mesh_element_origin").
    template< typename Mesh, typename ManagerOf >
    quarn::GenericMapping< quarn::MeshElement > rewrite_through_origins(
      const quarn::GenericMapping< quarn::MeshElement >& mapping,
      const std::vector< std::unique_ptr< Mesh > >& meshes,
      const ManagerOf& manager_of )
    {
        absl::flat_hash_map< quarn::uuid,
                             std::shared_ptr< const quarn::ReadOnlyAttribute<
                               quarn::MeshElementOrigins > > >
          origins;
        for ( const auto& mesh : meshes )
        {
            origins.emplace( mesh->id(),
                             manager_of( *mesh )
                               .template find_attribute< quarn::MeshElementOrigins >(
                                 quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE ) );
        }
        quarn::GenericMapping< quarn::MeshElement > rewritten;
        for ( const auto& entry : mapping.in2out_map() )
        {
            const auto& stored = entry.first;
            const auto& attribute = *origins.at( stored.mesh_id );
            for ( const auto origin : attribute.value( stored.element_id ) )
            {
                for ( const auto& output : entry.second )
                {
                    rewritten.map( { stored.mesh_id, origin }, output );
                }
            }
        }
        return rewritten;
    }

    /// The model of the stored meshes, with the curve-edge and
    /// surface-polygon mappings rewritten from the caller's elements;
    /// `before_rewrite` sees the conversion's own mappings.
    quarn::ModelFromMeshes< quarn::BRep > convert_stored_meshes(
      const quarn::BRepExplicitModeler::Impl& modeler,
      const std::function< void( const quarn::ModelMappings& ) >& before_rewrite )
    {
        std::vector< std::reference_wrapper< const quarn::PointSet< 3 > > > points;
        for ( const auto& point_set : modeler.point_sets )
        {
            points.emplace_back( *point_set );
        }
        std::vector< std::reference_wrapper< const quarn::EdgedCurve< 3 > > > curves;
        for ( const auto& curve : modeler.curves )
        {
            curves.emplace_back( *curve );
        }
        std::vector< std::reference_wrapper< const quarn::SurfaceMesh< 3 > > >
          surfaces;
        for ( const auto& surface : modeler.surfaces )
        {
            surfaces.emplace_back( *surface );
        }
        auto converted = quarn::convert_meshes_into_brep( points, curves, surfaces );
        if ( before_rewrite )
        {
            before_rewrite( converted.mappings );
        }
        auto& elements = converted.mappings.mesh_elements_mapping;
        elements.lines = rewrite_through_origins(
          elements.lines, modeler.curves,
          []( const quarn::EdgedCurve< 3 >& curve ) -> quarn::AttributeManager& {
              return curve.edge_attribute_manager();
          } );
        elements.surfaces = rewrite_through_origins(
          elements.surfaces, modeler.surfaces,
          []( const quarn::TriangulatedSurface< 3 >& surface )
            -> quarn::AttributeManager& {
              return surface.polygon_attribute_manager();
          } );
        return converted;
    }

    /// The model elements that the elements with a node in the table became:
    /// carried through the iteration's rebuild, then the conversion.
    ElementLists carry_remaining(
      const quarn::MeshElementLists::Lists& nodes,
      const quarn::detail::ComponentMeshesRebuild& rebuild,
      const quarn::GenericMapping< quarn::MeshElement >& mapping )
    {
        ElementLists lists;
        for ( const auto& [id, table] : nodes )
        {
            const auto record = rebuild.meshes.find( id );
            for ( quarn::index_t e = 0; e < table.size(); e++ )
            {
                if ( table[e] == quarn::NO_ID )
                {
                    continue;
                }
                const auto now = record == rebuild.meshes.end()
                                   ? absl::InlinedVector< quarn::index_t, 2 >{ e }
                                   : record->second.carry( e );
                for ( const auto element : now )
                {
                    const quarn::MeshElement stored{ id, element };
                    if ( !mapping.has_mapping_input( stored ) )
                    {
                        continue;
                    }
                    for ( const auto& output : mapping.in2out( stored ) )
                    {
                        lists[output.mesh_id].push_back( output.element_id );
                    }
                }
            }
        }
        for ( auto& entry : lists )
        {
            auto& list = entry.second;
            std::sort( list.begin(), list.end() );
            list.erase( std::unique( list.begin(), list.end() ), list.end() );
        }
        return lists;
    }

    [[noreturn]] void raise_remaining(
      const quarn::BRepExplicitModeler::Impl& modeler,
      const quarn::MeshElementsMap& map,
      const quarn::detail::ComponentMeshesRebuild& rebuild )
    {
        ElementLists polygons;
        ElementLists edges;
        ElementLists points;
        auto converted = convert_stored_meshes(
          modeler, [&]( const quarn::ModelMappings& mappings ) {
              const auto& elements = mappings.mesh_elements_mapping;
              polygons = carry_remaining( map.surface_polygons(), rebuild,
                                          elements.surfaces );
              edges = carry_remaining( map.curve_edges(), rebuild, elements.lines );
              points = carry_remaining( map.point_set_points(), rebuild,
                                        elements.corners );
          } );
        throw quarn::BRepExplicitModelerRemainingException(
          std::move( converted.model ), std::move( converted.mappings ),
          std::move( polygons ), std::move( edges ), std::move( points ) );
    }
    /// A model failing a check of its own is no result: the elements
    /// involved are raised as the remaining ones.
    void raise_unless_sound( const quarn::BRepExplicitModeler::Impl& modeler,
                             quarn::ModelFromMeshes< quarn::BRep >& result )
    {
        auto check =
          quarn::detail::check_explicit_model( result.model, result.mappings, modeler.inputs() );
        if ( check.sound() )
        {
            return;
        }
        std::string problems;
        for ( const auto& problem : check.problems )
        {
            problems += problems.empty() ? "" : "; ";
            problems += problem;
        }
        quarn::Logger::warn( "[BRepExplicitModeler::build] The model fails its checks: ",
                             problems );
        throw quarn::BRepExplicitModelerRemainingException(
          std::move( result.model ), std::move( result.mappings ),
          std::move( check.surface_polygons ), std::move( check.line_edges ),
          std::move( check.corner_vertices ) );
    }
} // namespace

namespace quarn
{
    ModelFromMeshes< BRep > BRepExplicitModeler::build()
    {
        Logger::trace( "[ExplicitModeler3D::build with local strategy]" );
        auto& modeler = *impl_;
        modeler.statistics = {};
        BuildClock clock;
        const auto meshes = modeler.meshes();
        auto search = detail::search_crossing_elements( meshes );
        modeler.statistics.searches += clock.lap();
        CallerElements previous_failures;
        for ( index_t iteration = 1; search.found; iteration++ )
        {
            detail::GraphIdentifier identifier{ search.map.graph() };
            identifier.identify_vertices();
            CallerElements failures;
            const auto rebuild = remodel_groups(
              modeler, search.map, identifier.identified_connected_vertices(),
              failures );
            if ( rebuild.status == 2 )
            {
                Logger::info( "[BRepExplicitModeler::build] All problematic "
                              "mesh elements have been found." );
                break;
            }
            if ( rebuild.status == 0 )
            {
                raise_remaining( modeler, search.map, rebuild );
            }
            // The next search would find the same elements after an
            // iteration that changed nothing; the elements failing again
            // after an iteration whose failures were the same ones would
            // fail once more, while the elements remodelled around them
            // are cut finer each time.
            const auto failed_again =
              !failures.empty() && failures == previous_failures;
            if ( iteration >= modeler.max_iterations ||
                 rebuild.nb_appended + rebuild.nb_removed == 0 || failed_again )
            {
                if ( search.map.nb_pairs() > 0 )
                {
                    raise_remaining( modeler, search.map, rebuild );
                }
                Logger::warn( "[BRepExplicitModeler::build] ",
                              search.nb_merge_losses,
                              " polygons whose vertices merge stay out of the "
                              "model" );
                break;
            }
            previous_failures = std::move( failures );
            clock.lap();
            search = detail::search_crossing_elements( meshes );
            modeler.statistics.searches += clock.lap();
        }
        clock.lap();
        auto result = convert_stored_meshes( modeler, {} );
        modeler.statistics.conversion += clock.lap();
        raise_unless_sound( modeler, result );
        modeler.statistics.check += clock.lap();
        Logger::info( "[BRepExplicitModeler::build] Generation of a conformal "
                      "BRep from input meshes done" );
        return result;
    }
} // namespace quarn
