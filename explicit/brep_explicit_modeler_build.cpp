#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <explicit/component_meshes_rebuild.h>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/explicit_model_check.h>
#include <explicit/detail/near_parallel_sheets.h>
#include <explicit/intersection_search.h>
#include <deque>
#include <functional>
#include <optional>
#include <kernova/basic/attribute.h>
#include <kernova/basic/logger.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/helpers/detail/graph_identifier.h>
#include <kernova/spatial/nn_search.h>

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
    void add_caller_origins( CallerElements& origins,
                             const std::vector< std::unique_ptr< Mesh > >& meshes,
                             const quarn::LocalStrategyResult::ElementLists& elements,
                             const ManagerOf& manager_of )
    {
        for ( const auto& mesh : meshes )
        {
            const auto listed = elements.find( mesh->id() );
            if ( listed == elements.end() || listed->second.empty() )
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

    /// Adds the caller's elements of the listed polygons, edges and points,
    /// read before the rebuild edits the stored meshes.
    void add_caller_origins( CallerElements& origins,
                             const quarn::BRepExplicitModeler::Impl& modeler,
                             const quarn::LocalStrategyResult::ElementLists& polygons,
                             const quarn::LocalStrategyResult::ElementLists& edges,
                             const quarn::LocalStrategyResult::ElementLists& points )
    {
        add_caller_origins( origins, modeler.surfaces, polygons,
                            []( const quarn::TriangulatedSurface< 3 >& surface )
                              -> quarn::AttributeManager& {
                                return surface.polygon_attribute_manager();
                            } );
        add_caller_origins( origins, modeler.curves, edges,
                            []( const quarn::EdgedCurve< 3 >& curve )
                              -> quarn::AttributeManager& {
                                return curve.edge_attribute_manager();
                            } );
        // Point sets are stored unedited.
        for ( const auto& [id, listed] : points )
        {
            for ( const auto point : listed )
            {
                origins.insert( { id, point } );
            }
        }
    }

    std::uint32_t nb_failed_elements( const quarn::LocalStrategyResult& result )
    {
        std::size_t count{ 0 };
        for ( const auto* lists :
              { &result.failed_polygons, &result.failed_edges, &result.failed_points } )
        {
            for ( const auto& entry : *lists )
            {
                count += entry.second.size();
            }
        }
        return static_cast< std::uint32_t >( count );
    }

    /// What the retries of failed groups and the first tries of the
    /// iterations after the first may still use over a build: the caller's
    /// elements of the groups already retried (never retried again, in
    /// whatever group they come back), the tetrahedra left, and the
    /// tetrahedra the tries of the later iterations may still create.
    struct GroupWorkBudget
    {
        CallerElements retried;
        double tetrahedra{ 0 };
        double later_created{ 0 };
        /// Whether a group of the last iteration was left unresolved after a
        /// try of it spent its work bound: a later iteration would try its
        /// elements again and spend it again.
        bool spent_unresolved{ false };
    };

    /// How a retry of a failed group differs from its first try: the edge
    /// lengths of its background, as a factor of the group's spacing, and
    /// whether its surfaces, and the polygons of each, are inserted last
    /// first.
    struct GroupRetryVariant
    {
        double spacing_factor;
        bool reversed_order;
    };

    /// The retries of a failed group, each tried while the group still
    /// fails and the budget lasts: a finer background, then the first one
    /// with the surfaces met in the other order, then a coarser one; then
    /// the finer one in the other order, and backgrounds whose vertices fall
    /// between those of the earlier ones (spacings 0.7 and 1.4), and the
    /// coarser one in the other order. Where sheets cross at a small angle,
    /// whether a facet's cut goes through, and whether the pieces keep clear
    /// of the stored triangles within the tolerance, depends on the
    /// background vertices near the crossing and on which sheet was cut
    /// first.
    constexpr std::array< GroupRetryVariant, 7 > GROUP_RETRY_VARIANTS{
        { { 0.5, false }, { 1, true }, { 2, false }, { 0.5, true }, { 0.7, false },
          { 1.4, true }, { 2, true } }
    };
    /// The growth of the background's size any retry is counted for.
    constexpr double GROUP_RETRY_GROWTH{ 8 };
    /// The grown tries of a group at most, each taking in what the last one
    /// collided with.
    constexpr quarn::index_t MAX_GROWN_TRIES{ 3 };

    /// One try of a group: its first, a retry of GROUP_RETRY_VARIANTS, or
    /// grown to take in stored elements outside every group.
    struct GroupTry
    {
        quarn::index_t group{ quarn::NO_ID };
        double spacing_factor{ 1 };
        std::optional< quarn::MeshElementLists > taken_in;
        bool reversed_order{ false };
        /// The retry variant, NO_ID for a first or grown try.
        quarn::index_t variant{ quarn::NO_ID };
        /// What each retry of the group takes from the budget.
        double cost{ 0 };
        /// The quality repair after each insertion step: alone for the
        /// first tries of the first iteration, the cheaper way (at a tenth
        /// for the try again of a first try that failed); around every edit
        /// for the retries and later iterations, that fall back on a try
        /// that failed.
        quarn::internal::StepRepair step_repair{ quarn::internal::StepRepair::around_each_edit };
    };

    /// The retry of a group of the given variant.
    GroupTry variant_try( quarn::index_t group, quarn::index_t variant, double cost )
    {
        const auto& retry = GROUP_RETRY_VARIANTS[variant];
        GroupTry result;
        result.group = group;
        result.spacing_factor = retry.spacing_factor;
        result.reversed_order = retry.reversed_order;
        result.variant = variant;
        result.cost = cost;
        return result;
    }

    /// The failed groups tried again with the first retry variant, in group
    /// order: those holding no caller's element of a group retried before,
    /// while their retries fit in the budget, which they take from; not
    /// those whose try spent its work bound, which a retry on a background
    /// as fine or finer would spend again.
    std::vector< GroupTry > groups_to_retry(
      const quarn::BRepExplicitModeler::Impl& modeler,
      const quarn::MeshElementsMap& map,
      const std::vector< std::vector< quarn::index_t > >& groups,
      absl::Span< const quarn::LocalStrategyResult* const > results,
      GroupWorkBudget& budget )
    {
        std::vector< GroupTry > retried;
        for ( quarn::index_t g = 0; g < groups.size(); g++ )
        {
            const auto& result = *results[g];
            const auto cost = GROUP_RETRY_GROWTH * result.background_tetrahedra;
            if ( result.status == quarn::LocalStrategyStatus::resolved ||
                 result.background_tetrahedra == 0 || cost > budget.tetrahedra ||
                 result.work_spent )
            {
                continue;
            }
            const auto lists = map.get_connected_component_elements( groups[g] );
            CallerElements origins;
            add_caller_origins( origins, modeler, lists.polygons, lists.edges,
                                lists.points );
            if ( std::any_of( origins.begin(), origins.end(),
                              [&budget]( const quarn::MeshElement& element ) {
                                  return budget.retried.contains( element );
                              } ) )
            {
                continue;
            }
            budget.retried.insert( origins.begin(), origins.end() );
            budget.tetrahedra -= cost;
            retried.push_back( variant_try( g, 0, cost ) );
        }
        return retried;
    }

    /// The group that took in each stored element outside every group over
    /// the grown tries of one iteration.
    using TakenElements = absl::flat_hash_map< quarn::MeshElement, quarn::index_t >;

    /// The grown try after a try of the group that collided with stored
    /// elements outside every group: it takes them in too (with those the
    /// try took in), while it fits in the budget, unless another group's
    /// grown try took one of them or nothing new would be taken in. Claims
    /// the elements it takes in.
    std::optional< GroupTry > grown_try( quarn::index_t group,
                                         const std::optional< quarn::MeshElementLists >& before,
                                         const quarn::LocalStrategyResult& result,
                                         TakenElements& taken,
                                         GroupWorkBudget& budget )
    {
        const auto& collided = result.collided;
        const auto cost = GROUP_RETRY_GROWTH * result.background_tetrahedra;
        // A try that spent its work bound would spend it again, grown.
        if ( collided.nb_elements() == 0 || cost > budget.tetrahedra || result.work_spent )
        {
            return std::nullopt;
        }
        for ( const auto* from : { &collided.polygons, &collided.edges, &collided.points } )
        {
            for ( const auto& [id, elements] : *from )
            {
                for ( const auto element : elements )
                {
                    const auto owner = taken.find( { id, element } );
                    if ( owner != taken.end() && owner->second != group )
                    {
                        return std::nullopt;
                    }
                }
            }
        }
        GroupTry grown;
        grown.group = group;
        grown.taken_in = before.value_or( quarn::MeshElementLists{} );
        auto& lists = *grown.taken_in;
        const auto nb_before = lists.nb_elements();
        lists.add_missing( collided );
        if ( lists.nb_elements() == nb_before )
        {
            return std::nullopt;
        }
        for ( const auto* from : { &lists.polygons, &lists.edges, &lists.points } )
        {
            for ( const auto& [id, elements] : *from )
            {
                for ( const auto element : elements )
                {
                    taken.emplace( quarn::MeshElement{ id, element }, group );
                }
            }
        }
        budget.tetrahedra -= cost;
        return grown;
    }

    /// Tries again, their steps repaired alone at a tenth, the groups whose
    /// first try (at three tenths) failed, unless it spent its work bound or
    /// built no background, while the budget lasts (each takes the size of
    /// its first try's background from it): a repair at three tenths may move or collapse what
    /// lies within a few tolerances of the group's stored neighbours or
    /// remove all of a part thinner than the tolerance (a needle 1e-6 thick
    /// crossed by a plane lost every triangle). The try again stands for the
    /// first unless it fails more elements.
    template < typename Spawn >
    void try_again_at_a_tenth( const Spawn& spawn,
                               const std::deque< std::vector< GroupTry > >& rounds,
                               std::vector< const quarn::LocalStrategyResult* >& results,
                               GroupWorkBudget& budget,
                               quarn::ExplicitBuildStatistics& statistics )
    {
        std::vector< GroupTry > again;
        for ( quarn::index_t g = 0; g < results.size(); g++ )
        {
            const auto& result = *results[g];
            const auto cost = static_cast< double >( result.background_tetrahedra );
            if ( result.status == quarn::LocalStrategyStatus::resolved || result.work_spent ||
                 result.background_tetrahedra == 0 || cost > budget.tetrahedra )
            {
                continue;
            }
            budget.tetrahedra -= cost;
            auto& one = again.emplace_back();
            one.group = g;
            one.step_repair = quarn::internal::StepRepair::alone_at_a_tenth;
        }
        if ( again.empty() )
        {
            return;
        }
        statistics.retries += static_cast< quarn::index_t >( again.size() );
        const auto& tries = spawn( std::move( again ) );
        const auto& spawned = rounds.back();
        for ( quarn::index_t t = 0; t < tries.size(); t++ )
        {
            auto& kept = results[spawned[t].group];
            if ( nb_failed_elements( tries[t].get() ) <= nb_failed_elements( *kept ) )
            {
                kept = &tries[t].get();
            }
        }
    }

    /// One task per group (for the first iteration's first tries that fail,
    /// try_again_at_a_tenth), then, for each failed group within the budget,
    /// the retry variants in turn while it fails and, when its meshes
    /// collided with stored elements outside every group, tries grown to
    /// take those in (each after a grown try that collided again), then the
    /// rebuild of the
    /// stored meshes from the best try of each group (fewest failed
    /// elements, the earliest on a tie); `failed` receives the caller's
    /// elements of the groups' failed elements.
    quarn::detail::ComponentMeshesRebuild remodel_groups(
      quarn::BRepExplicitModeler::Impl& modeler,
      const quarn::MeshElementsMap& map,
      const std::vector< std::vector< quarn::index_t > >& groups,
      GroupWorkBudget& budget,
      CallerElements& failed )
    {
        const auto later_iteration = modeler.statistics.iterations > 0;
        auto& statistics = modeler.statistics;
        statistics.iterations++;
        statistics.remodelled_elements += map.graph().nb_vertices();
        BuildClock clock;
        // Per try, first tries then retries.
        std::deque< quarn::detail::LocalStrategyTimes > times;
        quarn::detail::ComponentMeshesRebuild rebuild;
        StoredSurfaceEdges edges{ modeler };
        quarn::async::run_group( [&]( quarn::async::TaskGroup& group ) {
            using Tasks = std::vector< quarn::async::Task< quarn::LocalStrategyResult > >;
            const quarn::BRepExplicitModeler::Impl& reader = modeler;
            // Every round's tries and tasks, kept until the rebuild.
            std::deque< std::vector< GroupTry > > rounds;
            std::deque< Tasks > round_tasks;
            const auto spawn = [&]( std::vector< GroupTry > tries ) -> const Tasks& {
                const auto& kept = rounds.emplace_back( std::move( tries ) );
                auto& tasks = round_tasks.emplace_back();
                tasks.reserve( kept.size() );
                for ( const auto& one : kept )
                {
                    tasks.push_back( group.spawn(
                      [&reader, &groups, &map, times = &times.emplace_back(), &one] {
                          return quarn::detail::run_local_strategy(
                            reader, groups, one.group, map, times, one.spacing_factor,
                            one.taken_in ? &*one.taken_in : nullptr, one.reversed_order,
                            one.step_repair );
                      } ) );
                }
                group.wait();
                quarn::async::get_in_order( tasks );
                return tasks;
            };
            const auto alone = !later_iteration && modeler.first_tries_steps_alone;
            std::vector< GroupTry > firsts( groups.size() );
            for ( quarn::index_t g = 0; g < groups.size(); g++ )
            {
                firsts[g].group = g;
                if ( alone )
                {
                    firsts[g].step_repair = quarn::internal::StepRepair::alone;
                }
            }
            const auto& tasks = spawn( std::move( firsts ) );
            std::vector< const quarn::LocalStrategyResult* > results;
            for ( const auto& task : tasks )
            {
                results.push_back( &task.get() );
                if ( later_iteration )
                {
                    budget.tetrahedra -= task.get().built_tetrahedra;
                }
            }
            if ( alone )
            {
                try_again_at_a_tenth( spawn, rounds, results, budget, statistics );
            }
            auto tries = groups_to_retry( modeler, map, groups, results, budget );
            TakenElements taken;
            // What the last grown try of each group took in: the group's
            // later retry variants take it in too, as they would otherwise
            // collide with it again.
            absl::flat_hash_map< quarn::index_t, quarn::MeshElementLists > grown_in;
            for ( quarn::index_t g = 0; g < groups.size(); g++ )
            {
                if ( results[g]->status == quarn::LocalStrategyStatus::resolved )
                {
                    continue;
                }
                if ( auto grown = grown_try( g, std::nullopt, *results[g], taken, budget ) )
                {
                    grown_in.insert_or_assign( g, *grown->taken_in );
                    tries.push_back( std::move( *grown ) );
                }
            }
            for ( quarn::index_t round = 0; !tries.empty(); round++ )
            {
                statistics.retries += static_cast< quarn::index_t >( tries.size() );
                const auto& retries = spawn( std::move( tries ) );
                const auto& spawned = rounds.back();
                tries.clear();
                for ( quarn::index_t r = 0; r < retries.size(); r++ )
                {
                    const auto& retry = retries[r].get();
                    auto& kept = results[spawned[r].group];
                    if ( nb_failed_elements( retry ) < nb_failed_elements( *kept ) )
                    {
                        kept = &retry;
                    }
                }
                for ( quarn::index_t r = 0; r < retries.size(); r++ )
                {
                    const auto& retry = retries[r].get();
                    const auto& one = spawned[r];
                    const auto next_variant = one.variant + 1;
                    if ( one.variant != quarn::NO_ID &&
                         next_variant < GROUP_RETRY_VARIANTS.size() &&
                         !retry.work_spent &&
                         results[one.group]->status != quarn::LocalStrategyStatus::resolved &&
                         one.cost <= budget.tetrahedra )
                    {
                        budget.tetrahedra -= one.cost;
                        auto next = variant_try( one.group, next_variant, one.cost );
                        const auto in = grown_in.find( one.group );
                        if ( in != grown_in.end() )
                        {
                            next.taken_in = in->second;
                        }
                        tries.push_back( std::move( next ) );
                    }
                    if ( one.variant != quarn::NO_ID || !one.taken_in ||
                         round + 1 >= MAX_GROWN_TRIES ||
                         retry.status == quarn::LocalStrategyStatus::resolved )
                    {
                        continue;
                    }
                    if ( auto grown = grown_try( spawned[r].group, spawned[r].taken_in, retry,
                                                 taken, budget ) )
                    {
                        grown_in.insert_or_assign( one.group, *grown->taken_in );
                        tries.push_back( std::move( *grown ) );
                    }
                }
            }
            edges.release();
            budget.spent_unresolved = false;
            for ( quarn::index_t r = 0; r < round_tasks.size(); r++ )
            {
                for ( quarn::index_t t = 0; t < round_tasks[r].size(); t++ )
                {
                    const auto& one = round_tasks[r][t].get();
                    if ( one.work_spent &&
                         results[rounds[r][t].group]->status !=
                           quarn::LocalStrategyStatus::resolved )
                    {
                        budget.spent_unresolved = true;
                    }
                }
            }
            for ( const auto& round : round_tasks )
            {
                for ( const auto& task : round )
                {
                    const auto created = task.get().created_tetrahedra;
                    statistics.created_tetrahedra += created;
                    if ( later_iteration )
                    {
                        budget.later_created -= static_cast< double >( created );
                    }
                }
            }
            statistics.groups += clock.lap();
            // A failed group leaves the stored meshes as the last rebuild
            // left them.
            failed.clear();
            for ( const auto* result : results )
            {
                add_caller_origins( failed, modeler, result->failed_polygons,
                                    result->failed_edges, result->failed_points );
            }
            rebuild = quarn::detail::rebuild_component_meshes(
              modeler, static_cast< quarn::index_t >( results.size() ),
              [&results]( quarn::index_t g ) -> const quarn::LocalStrategyResult& {
                  return *results[g];
              } );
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
    /// Moves the stored surface and curve vertices lying within 1e-6 of one
    /// another, which the conversion merges, to the first one met (surfaces,
    /// point sets, then curves, in the modeller's order; point-set points
    /// stay): copies of one vertex kept apart by different groups otherwise
    /// move at the conversion only, where no search sees a triangle they
    /// bring within 1e-6 of another vertex. Whether any moved.
    bool merge_stored_copies( quarn::BRepExplicitModeler::Impl& modeler )
    {
        std::vector< quarn::Point< 3 > > points;
        for ( const auto& surface : modeler.surfaces )
        {
            for ( quarn::index_t v = 0; v < surface->nb_vertices(); v++ )
            {
                points.push_back( surface->point( v ) );
            }
        }
        for ( const auto& point_set : modeler.point_sets )
        {
            for ( quarn::index_t v = 0; v < point_set->nb_vertices(); v++ )
            {
                points.push_back( point_set->point( v ) );
            }
        }
        for ( const auto& curve : modeler.curves )
        {
            for ( quarn::index_t v = 0; v < curve->nb_vertices(); v++ )
            {
                points.push_back( curve->point( v ) );
            }
        }
        if ( points.empty() )
        {
            return false;
        }
        const auto colocation =
          quarn::NNSearch< 3 >{ points }.colocated_index_mapping( 1e-6 );
        bool moved{ false };
        quarn::index_t index{ 0 };
        const auto place = [&]( quarn::index_t v ) -> const quarn::Point< 3 >& {
            return colocation.unique_points[colocation.colocated_mapping[v]];
        };
        const auto move = [&]( auto& mesh, const auto& create_builder ) {
            decltype( create_builder( mesh ) ) builder;
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++, index++ )
            {
                if ( place( index ) != points[index] )
                {
                    if ( !builder )
                    {
                        builder = create_builder( mesh );
                    }
                    builder->set_point( v, place( index ) );
                    moved = true;
                }
            }
        };
        for ( const auto& surface : modeler.surfaces )
        {
            move( *surface, []( quarn::TriangulatedSurface< 3 >& mesh ) {
                return quarn::TriangulatedSurfaceBuilder< 3 >::create( mesh );
            } );
        }
        for ( const auto& point_set : modeler.point_sets )
        {
            index += point_set->nb_vertices();
        }
        for ( const auto& curve : modeler.curves )
        {
            move( *curve, []( quarn::EdgedCurve< 3 >& mesh ) {
                return quarn::EdgedCurveBuilder< 3 >::create( mesh );
            } );
        }
        return moved;
    }

    /// A model failing a check of its own is no result: the elements
    /// involved are raised as the remaining ones.
    /// The stored meshes converted to a model, and its check.
    struct CheckedModel
    {
        quarn::ModelFromMeshes< quarn::BRep > result;
        quarn::detail::ExplicitModelCheck check;
    };

    /// Whether the stored surfaces are still the caller's: same points and
    /// triangles, surface by surface.
    bool stored_surfaces_are_inputs( const quarn::BRepExplicitModeler::Impl& modeler )
    {
        for ( quarn::index_t s = 0; s < modeler.surfaces.size(); s++ )
        {
            const auto& stored = *modeler.surfaces[s];
            const auto& input = *modeler.input_surfaces[s];
            if ( stored.nb_vertices() != input.nb_vertices() ||
                 stored.nb_polygons() != input.nb_polygons() )
            {
                return false;
            }
            for ( quarn::index_t v = 0; v < stored.nb_vertices(); v++ )
            {
                if ( stored.point( v ) != input.point( v ) )
                {
                    return false;
                }
            }
            for ( quarn::index_t p = 0; p < stored.nb_polygons(); p++ )
            {
                if ( stored.polygon_vertices( p ) != input.polygon_vertices( p ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    /// `input_merge_losses`: see check_explicit_model.
    CheckedModel convert_and_check(
      quarn::BRepExplicitModeler::Impl& modeler,
      BuildClock& clock,
      const std::vector< std::vector< quarn::index_t > >* input_merge_losses )
    {
        clock.lap();
        auto result = convert_stored_meshes( modeler, {} );
        modeler.statistics.conversion += clock.lap();
        auto check = quarn::detail::check_explicit_model(
          result.model, result.mappings, modeler.inputs(), input_merge_losses );
        modeler.statistics.check += clock.lap();
        return { std::move( result ), std::move( check ) };
    }

    void raise_unless_sound( CheckedModel& checked )
    {
        auto& [result, check] = checked;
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
        detail::snap_near_parallel_sheets( modeler );
        const auto meshes = modeler.meshes();
        auto search = detail::search_crossing_elements( meshes );
        // The check drops the input polygons the same merge of the inputs
        // drops: while no snap moved the stored surfaces, this search's.
        std::optional< std::vector< std::vector< index_t > > > input_merge_losses;
        if ( stored_surfaces_are_inputs( modeler ) )
        {
            input_merge_losses = search.merge_losses;
        }
        const auto* input_losses = input_merge_losses ? &*input_merge_losses : nullptr;
        modeler.statistics.searches += clock.lap();
        CallerElements previous_failures;
        bool copies_merged{ false };
        GroupWorkBudget work_budget;
        work_budget.tetrahedra = static_cast< double >( modeler.maximum_extra_tetrahedra );
        work_budget.later_created =
          static_cast< double >( modeler.maximum_later_created_tetrahedra );
        for ( index_t iteration = 1; search.found; iteration++ )
        {
            if ( iteration == 2 )
            {
                work_budget.tetrahedra =
                  std::min( work_budget.tetrahedra,
                            static_cast< double >( modeler.maximum_later_tetrahedra ) );
            }
            if ( iteration > 1 &&
                 ( work_budget.tetrahedra <= 0 || work_budget.later_created <= 0 ) )
            {
                Logger::warn( "[BRepExplicitModeler::build] Elements still cross after the ",
                              work_budget.tetrahedra <= 0
                                ? "background tetrahedra of the build"
                                : "tetrahedra the later iterations may create",
                              " are spent" );
                raise_remaining( modeler, search.map, {} );
            }
            detail::GraphIdentifier identifier{ search.map.graph() };
            identifier.identify_vertices();
            CallerElements failures;
            const auto rebuild = remodel_groups(
              modeler, search.map, identifier.identified_connected_vertices(),
              work_budget, failures );
            if ( rebuild.status == 2 )
            {
                // Copies of a vertex kept by different groups meet at the
                // conversion only: where the model fails its checks, they
                // are merged in the stored meshes and searched again, once.
                if ( !copies_merged && iteration < modeler.max_iterations )
                {
                    auto checked = convert_and_check( modeler, clock, input_losses );
                    copies_merged = true;
                    if ( checked.check.sound() || !merge_stored_copies( modeler ) )
                    {
                        // Sound, or refused as it stands: nothing was merged.
                        raise_unless_sound( checked );
                        Logger::info( "[BRepExplicitModeler::build] All problematic "
                                      "mesh elements have been found." );
                        Logger::info( "[BRepExplicitModeler::build] Generation of a conformal "
                                      "BRep from input meshes done" );
                        return std::move( checked.result );
                    }
                    clock.lap();
                    search = detail::search_crossing_elements( meshes );
                    modeler.statistics.searches += clock.lap();
                    if ( search.found )
                    {
                        continue;
                    }
                }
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
                 rebuild.nb_appended + rebuild.nb_removed == 0 || failed_again ||
                 work_budget.spent_unresolved )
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
        auto checked = convert_and_check( modeler, clock, input_losses );
        raise_unless_sound( checked );
        Logger::info( "[BRepExplicitModeler::build] Generation of a conformal "
                      "BRep from input meshes done" );
        return std::move( checked.result );
    }
} // namespace quarn
