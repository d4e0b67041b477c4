/*
 * Fills blocks with tetrahedra in two phases: pool tasks each build a detached solid for one
 * block, and once all have succeeded the launcher installs the solids, binds their unique vertices
 * and splits the component meshes. Within a task, an optional sampling step yields interior
 * points, then the block's components are handed to the mesher as points, triangles and segments,
 * in that order. Unique vertices are the common key: they merge points shared by several component
 * meshes, translate polygons and edges to mesher indices, and let the new border be compared with
 * the boundary surfaces. The model is read by the tasks and written after they have ended.
 */
#include <simplex/solid/mesh_blocks.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <common/metric/metric.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/helpers/split_along_borders.h>
#include <memory>
#include <optional>
#include <simplex/solid/block_sampler.h>
#include <simplex/solid/tetgen_mesher.h>
#include <simplex/surface/component_unique_vertices.h>
#include <vector>

namespace
{
    using quarn::index_t;

    using InputVertexMap = absl::flat_hash_map< index_t, index_t >;

    /// The unique vertex of a component mesh vertex, refused when missing.
    template< typename Component >
    index_t block_component_unique_vertex( const quarn::BRep& model,
                                           const quarn::Block< 3 >& block,
                                           const Component& component,
                                           index_t vertex )
    {
        const auto unique_vertex =
          model.unique_vertex( { component.component_id(), vertex } );
        // The identifier serves as a hash key in the callers, so letting NO_ID through would merge
        // unrelated unbound vertices into one point.
        if ( unique_vertex == quarn::NO_ID )
        {
            throw quarn::KernovaException(
              "[mesh_blocks] Vertex ", vertex, " of ", component.component_id(),
              " in Block ", block.id(), " has no unique vertex" );
        }
        return unique_vertex;
    }

    /// Calls visitor(unique vertex, point) once per unique vertex of the
    /// block's boundary surfaces, internal surfaces, internal lines and
    /// internal corners (in that order, vertices in index order), at its
    /// first occurrence.
    template< typename Visitor >
    void for_each_block_unique_point( const quarn::BRep& model,
                                      const quarn::Block< 3 >& block,
                                      Visitor&& visitor )
    {
        // Surfaces meeting along a line each hold their own copy of its vertices. The insertion
        // succeeds for the first copy and fails for the others, so the visitor gets the
        // coordinates of the first copy. The set is never iterated, which keeps the visiting order
        // independent of hashing.
        absl::flat_hash_set< index_t > visited;
        // Generic because surfaces, lines and corners have different mesh types; it needs just
        // nb_vertices() and point() from them.
        const auto visit = [&]( const auto& component )
        {
            const auto& mesh = component.get_mesh();
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto unique_vertex =
                  block_component_unique_vertex( model, block, component, v );
                if ( visited.insert( unique_vertex ).second )
                {
                    visitor( unique_vertex, mesh.point( v ) );
                }
            }
        };
        // Boundary surfaces come first, so a vertex shared with an internal component takes its
        // position from the boundary.
        for ( const auto& surface : model.boundaries( block ) )
        {
            visit( surface );
        }
        for ( const auto& surface : model.internal_surfaces( block ) )
        {
            visit( surface );
        }
        for ( const auto& line : model.internal_lines( block ) )
        {
            visit( line );
        }
        for ( const auto& corner : model.internal_corners( block ) )
        {
            visit( corner );
        }
    }

    /// Calls visitor(surface, polygon) for every polygon of the boundary
    /// surfaces, then of the internal surfaces, of the block.
    template< typename Visitor >
    void for_each_block_polygon( const quarn::BRep& model,
                                 const quarn::Block< 3 >& block,
                                 bool with_internal_surfaces,
                                 Visitor&& visitor )
    {
        const auto visit = [&]( const quarn::Surface< 3 >& surface )
        {
            const auto& mesh = surface.get_mesh();
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                visitor( surface, p );
            }
        };
        for ( const auto& surface : model.boundaries( block ) )
        {
            visit( surface );
        }
        // Callers interested in the outer skin (the sampling front and the border check) pass
        // false; the mesher input passes true, since internal surfaces are constraints too.
        if ( with_internal_surfaces )
        {
            for ( const auto& surface : model.internal_surfaces( block ) )
            {
                visit( surface );
            }
        }
    }

    /// The unique vertices of the first three vertices of a polygon.
    std::array< index_t, 3 > polygon_unique_vertices(
      const quarn::BRep& model,
      const quarn::Block< 3 >& block,
      const quarn::Surface< 3 >& surface,
      index_t polygon )
    {
        const auto& mesh = surface.get_mesh();
        // The polygon's own vertex order is kept, so callers that compare triangles regardless of
        // orientation must sort the result.
        std::array< index_t, 3 > vertices{};
        for ( quarn::local_index_t v = 0; v < 3; v++ )
        {
            vertices[v] = block_component_unique_vertex(
              model, block, surface, mesh.polygon_vertex( { polygon, v } ) );
        }
        return vertices;
    }

    /// The sampler of a block to mesh: every candidate belongs to no
    /// element, so the accepted points are all under NO_ID.
    class BlockMesher : public quarn::internal::BlockSampler
    {
    public:
        // The model and block are kept by reference and must outlive the sampler.
        BlockMesher( const quarn::BRep& model,
                     const quarn::Block< 3 >& block,
                     const quarn::Metric< 3 >& metric )
          : quarn::internal::BlockSampler( model, block, metric ),
            model_( model ),
            block_( block )
        {
        }

        // Gives the sampler the points of internal surfaces, lines and corners as well as those of
        // the boundary, a point shared by several components being added once.
        void insert_existing_points() override
        {
            for_each_block_unique_point(
              model_, block_,
              [this]( index_t /*unique_vertex*/,
                      const quarn::Point< 3 >& point )
              { add_cell_point( point ); } );
        }

        // The front starts from the boundary surfaces alone: internal surfaces contribute points
        // through insert_existing_points() but no front triangle.
        std::vector< quarn::internal::Triangle > initial_queue_elements()
          override
        {
            std::vector< quarn::internal::Triangle > triangles;
            for_each_block_polygon(
              model_, block_, false,
              [&triangles]( const quarn::Surface< 3 >& surface, index_t p )
              {
                  const auto& mesh = surface.get_mesh();
                  triangles.emplace_back(
                    mesh.point( mesh.polygon_vertex( { p, 0 } ) ),
                    mesh.point( mesh.polygon_vertex( { p, 1 } ) ),
                    mesh.point( mesh.polygon_vertex( { p, 2 } ) ) );
              } );
            // compute_potential_points() compares its call counter with this count, so it has to
            // be set before the first of those calls; left at zero, no triangle would be treated
            // as a boundary one.
            nb_initial_ = triangles.size();
            return triangles;
        }

        /// The queue is first in, first out: the first calls are those of
        /// the initial front, whose candidates at most 1e-6 away from their
        /// boundary triangle are dropped (they would lie on the boundary).
        quarn::internal::PotentialPoints compute_potential_points(
          const quarn::internal::Triangle& triangle ) const override
        {
            // The test reads the counter before it is incremented. With 4 initial triangles, calls
            // 0 to 3 are on the boundary and the fifth call compares 4 < 4, which is false.
            const auto on_boundary = nb_processed_ < nb_initial_;
            // Counted before the early return below, so that a triangle whose candidates are
            // dropped still uses up its place in the initial front.
            nb_processed_++;
            auto candidates = compute_apex_candidates( triangle );
            quarn::internal::PotentialPoints potential;
            // Set before the early return, so a result without points still carries the size
            // computed for the triangle.
            potential.h = candidates.h;
            // A distance of exactly 1e-6 is dropped too. Triangles met after the initial front
            // skip this test, however close their candidates are.
            if ( on_boundary && candidates.distance <= 1e-6 )
            {
                return potential;
            }
            for ( const auto& point : candidates.points )
            {
                // NO_ID is the key under which mesh_block_task() later looks up the accepted
                // points.
                potential.points.push_back( { quarn::NO_ID, point } );
            }
            return potential;
        }

    private:
        // Duplicates of what the base constructor receives, kept for the walks over the block's
        // components.
        const quarn::BRep& model_;
        const quarn::Block< 3 >& block_;
        std::size_t nb_initial_{ 0 };
        // Mutable because it advances inside a const override. It is not synchronized, so a
        // sampler must stay within one task; mesh_block_task() creates its own.
        mutable std::size_t nb_processed_{ 0 };
    };

    // Returns the map from unique vertex to mesher input index, which the triangle and edge steps
    // need; this step therefore comes first.
    InputVertexMap add_block_input_vertices( quarn::internal::TetgenMesher& mesher,
                                             const quarn::BRep& model,
                                             const quarn::Block< 3 >& block )
    {
        InputVertexMap input;
        std::vector< quarn::Point< 3 > > points;
        // A capacity hint, not a count: vertices shared by several boundary surfaces are counted
        // more than once and internal components not at all.
        index_t nb_reserved{ 0 };
        for ( const auto& surface : model.boundaries( block ) )
        {
            nb_reserved += surface.get_mesh().nb_vertices();
        }
        input.reserve( nb_reserved );
        points.reserve( nb_reserved );
        for_each_block_unique_point(
          model, block,
          [&]( index_t unique_vertex, const quarn::Point< 3 >& point )
          {
              // The index is the size before the point is appended, so map and vector stay
              // aligned: the third distinct vertex finds two points stored, gets index 2 and lands
              // at points[2].
              input.emplace( unique_vertex,
                             static_cast< index_t >( points.size() ) );
              points.push_back( point );
          } );
        // The mesher wants the total up front, which is known only after duplicates have been
        // removed; hence the points are gathered before any is passed on.
        mesher.create_input_vertices( static_cast< index_t >( points.size() ) );
        // Hash map order is arbitrary but harmless, as each entry carries its own index. The
        // unique vertex is handed over along with the point.
        for ( const auto& [unique_vertex, index] : input )
        {
            mesher.set_input_point( index, points[index], unique_vertex );
        }
        return input;
    }

    // Walks the polygons twice, first to count and then to fill. Both walks must use the same
    // flag, otherwise the numbering would not match the size created.
    void add_block_input_triangles( quarn::internal::TetgenMesher& mesher,
                                    const quarn::BRep& model,
                                    const quarn::Block< 3 >& block,
                                    const InputVertexMap& input )
    {
        index_t nb_triangles{ 0 };
        for_each_block_polygon( model, block, true,
                                [&nb_triangles]( const auto&, index_t )
                                { nb_triangles++; } );
        mesher.create_input_triangles( nb_triangles );
        index_t triangle{ 0 };
        for_each_block_polygon(
          model, block, true,
          [&]( const quarn::Surface< 3 >& surface, index_t polygon )
          {
              auto vertices =
                polygon_unique_vertices( model, block, surface, polygon );
              for ( auto& vertex : vertices )
              {
                  // Replaces the unique vertex in place by its input index: with 40 mapped to 0,
                  // 12 to 1 and 31 to 2, the triangle {12, 40, 31} becomes {1, 0, 2}. The lookup
                  // finds an entry because the same surfaces were walked to build the map.
                  vertex = input.at( vertex );
              }
              // Numbers run on from one surface to the next, boundary triangles first, then
              // internal ones.
              mesher.set_input_triangle( triangle++, vertices );
          } );
    }

    // Passes internal lines as segments. Internal corners need no such step, since they enter the
    // input as points only.
    void add_block_input_edges( quarn::internal::TetgenMesher& mesher,
                                const quarn::BRep& model,
                                const quarn::Block< 3 >& block,
                                const InputVertexMap& input )
    {
        index_t nb_edges{ 0 };
        for ( const auto& line : model.internal_lines( block ) )
        {
            nb_edges += line.get_mesh().nb_edges();
        }
        // Without internal line edges the mesher is never asked to create an edge array.
        if ( nb_edges == 0 )
        {
            return;
        }
        mesher.create_input_edges( nb_edges );
        // Declared outside the loop over lines so that numbering continues: after a line of 3
        // edges, the next line starts at 3.
        index_t edge{ 0 };
        for ( const auto& line : model.internal_lines( block ) )
        {
            const auto& mesh = line.get_mesh();
            for ( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                const auto& ends = mesh.edge_vertices( e );
                mesher.set_input_edge(
                  edge++,
                  input.at(
                    block_component_unique_vertex( model, block, line, ends[0] ) ),
                  input.at( block_component_unique_vertex(
                    model, block, line, ends[1] ) ) );
            }
        }
    }

    /// Refuses a new block mesh whose border facets are not exactly the
    /// triangles of the block's boundary surfaces: a region enclosed by
    /// internal components only must not vanish silently.
    void check_block_mesh_border( const quarn::BRep& model,
                                  const quarn::Block< 3 >& block,
                                  const quarn::TetrahedralSolid< 3 >& solid,
                                  const std::vector< index_t >& unique_vertices )
    {
        using Key = std::array< index_t, 3 >;
        // Holds sorted triples, so that a triangle and a facet match whatever their orientation or
        // starting vertex.
        absl::flat_hash_set< Key > boundary;
        index_t nb_boundary{ 0 };
        for_each_block_polygon(
          model, block, false,
          [&]( const quarn::Surface< 3 >& surface, index_t polygon )
          {
              auto key = polygon_unique_vertices( model, block, surface, polygon );
              // For example, {7, 2, 5} and {5, 7, 2} both become {2, 5, 7}.
              std::sort( key.begin(), key.end() );
              boundary.insert( key );
              // Counts triangles even when their key is already present, so two triangles on the
              // same three vertices make this count exceed the size of the set.
              nb_boundary++;
          } );
        absl::flat_hash_set< Key > border;
        for ( index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            for ( quarn::local_index_t f = 0; f < 4; f++ )
            {
                // A facet with a tetrahedron on both sides is inside the block and has no boundary
                // triangle to match.
                if ( !solid.is_polyhedron_facet_on_border( { t, f } ) )
                {
                    continue;
                }
                const auto vertices = solid.polyhedron_facet_vertices( { t, f } );
                Key key{};
                for ( quarn::local_index_t v = 0; v < 3; v++ )
                {
                    // The vector is indexed by vertex of the new solid, which translates the facet
                    // into the same identifiers as the surface triangles.
                    key[v] = unique_vertices[vertices[v]];
                }
                std::sort( key.begin(), key.end() );
                // Checking the last entry of the sorted key detects a NO_ID in any position, which
                // relies on NO_ID being the largest index value. If a region enclosed by internal
                // surfaces were emptied, those surfaces' facets would become border facets absent
                // from the boundary set and be refused here; a facet met twice is refused as well.
                if ( key[2] == quarn::NO_ID || !boundary.contains( key ) ||
                     !border.insert( key ).second )
                {
                    throw quarn::KernovaException(
                      "[mesh_blocks] The new mesh of Block ", block.id(),
                      " has a border facet that is no triangle of its boundary "
                      "surfaces" );
                }
            }
        }
        // Border keys are by now distinct and all found in the boundary set, so equal counts mean
        // that the two sets are the same. With 12 boundary triangles of which two share their
        // vertices, at most 11 border facets can match, and the mesh is refused.
        if ( border.size() != nb_boundary || boundary.size() != nb_boundary )
        {
            throw quarn::KernovaException(
              "[mesh_blocks] The new mesh of Block ", block.id(), " has ",
              border.size(), " border facets for ", nb_boundary,
              " boundary surface triangles" );
        }
    }

    // What a task hands back to the launcher: the solid, still outside the model, and the unique
    // vertices to bind once it is installed.
    struct BlockMeshResult
    {
        std::unique_ptr< quarn::TetrahedralSolid< 3 > > solid;
        quarn::ComponentUniqueVertices unique_vertices;
    };

    /// A new solid for the block, filled aside from the model.
    BlockMeshResult tetrahedralize_block(
      const quarn::BRep& model,
      const quarn::Block< 3 >& block,
      absl::Span< const quarn::Point< 3 > > extra_points )
    {
        BlockMeshResult result;
        result.solid = quarn::TetrahedralSolid< 3 >::create();
        {
            // The mesher writes through a builder of the detached solid, so a failure leaves the
            // model as it was. It takes the extra points as a span, whose storage the caller keeps
            // alive during this call. The enclosing scope destroys the mesher before the border
            // check.
            quarn::internal::TetgenMesher mesher{
                quarn::TetrahedralSolidBuilder< 3 >::create( *result.solid ),
                extra_points
            };
            {
                // The map is needed just to translate triangles and edges; its scope releases it
                // before the tetrahedralization starts.
                const auto input = add_block_input_vertices( mesher, model, block );
                add_block_input_triangles( mesher, model, block, input );
                add_block_input_edges( mesher, model, block, input );
            }
            mesher.do_tetrahedralize();
            // The result can be assigned only after the tetrahedralization; the second member of
            // the returned pair gives the unique vertex of each new vertex.
            result.unique_vertices = { block.component_id(),
                                       mesher.assign_result().second };
        }
        // Runs inside the task, so that a bad border counts as a failure of this block before
        // anything is installed.
        check_block_mesh_border(
          model, block, *result.solid, result.unique_vertices.unique_vertices );
        return result;
    }

    BlockMeshResult mesh_block_task( const quarn::BRep& model,
                                     const quarn::Block< 3 >& block,
                                     const quarn::Metric< 3 >& metric,
                                     quarn::ProgressLogger& progress )
    {
        // Declared outside the sampler's scope: the points survive while the sampler's own data is
        // released before the tetrahedralization.
        std::vector< quarn::Point< 3 > > points;
        {
            BlockMesher sampler{ model, block, metric };
            auto accepted = sampler.sample();
            // There is no entry when no point was accepted; the vector then stays empty and the
            // block is meshed from its components alone.
            if ( const auto found = accepted.find( quarn::NO_ID );
                 found != accepted.end() )
            {
                points = std::move( found->second );
            }
        }
        auto result = tetrahedralize_block( model, block, points );
        // Reached on success only, since an exception leaves the function earlier. The logger is
        // shared by the tasks of all blocks.
        progress.increment();
        return result;
    }

    BlockMeshResult constrained_mesh_block_task( const quarn::BRep& model,
                                                 const quarn::Block< 3 >& block,
                                                 quarn::ProgressLogger& progress )
    {
        // The empty span stands for no sampled point; from here on the path is the same as for a
        // block meshed to a metric.
        auto result = tetrahedralize_block( model, block, {} );
        progress.increment();
        return result;
    }

    std::vector< quarn::uuid > all_block_ids( const quarn::BRep& model )
    {
        std::vector< quarn::uuid > ids;
        for ( const auto& block : model.blocks() )
        {
            ids.push_back( block.id() );
        }
        return ids;
    }

    // Checks the whole list before any task exists. The returned pointers refer to blocks owned by
    // the model, which must remain there until the launcher is done.
    std::vector< const quarn::Block< 3 >* > listed_blocks(
      const quarn::BRep& model, absl::Span< const quarn::uuid > ids )
    {
        std::vector< const quarn::Block< 3 >* > blocks;
        absl::flat_hash_set< quarn::uuid > seen;
        for ( const auto& id : ids )
        {
            if ( !model.has_block( id ) )
            {
                throw quarn::KernovaException(
                  "[mesh_blocks] No Block ", id, " in the model" );
            }
            // A repeated block would be meshed by two tasks, and its second mesh would then
            // replace the first.
            if ( !seen.insert( id ).second )
            {
                throw quarn::KernovaException(
                  "[mesh_blocks] Block ", id, " is listed twice" );
            }
            blocks.push_back( &model.block( id ) );
        }
        return blocks;
    }

    /// Runs task(block) for every block on the pool, then, when all
    /// succeeded, installs and binds the new meshes in block order and
    /// splits the component meshes along the block mesh borders. The first
    /// failure in block order is raised with the model unchanged.
    template< typename Task, typename BeforeTask >
    void mesh_blocks_launcher( const quarn::BRep& model,
                               quarn::BRepBuilder& builder,
                               const std::vector< const quarn::Block< 3 >* >& blocks,
                               Task&& task,
                               BeforeTask&& before_task )
    {
        quarn::ProgressLogger progress{ "Meshing Blocks",
                                        static_cast< index_t >( blocks.size() ) };
        // Sized before the tasks start, so each writes to its own slot without a lock and no
        // reallocation can move a slot being written. A slot remains empty if its task throws.
        std::vector< std::optional< BlockMeshResult > > results( blocks.size() );
        std::vector< quarn::async::Task< void > > tasks;
        tasks.reserve( blocks.size() );
        quarn::async::run_group(
          [&]( quarn::async::TaskGroup& group )
          {
              for ( std::size_t b = 0; b < blocks.size(); b++ )
              {
                  // Runs in the spawning loop rather than in the task, so its effects follow block
                  // order whatever the pool's scheduling.
                  before_task( *blocks[b] );
                  // The index is captured by value because the loop variable changes while tasks
                  // run; the other captures are references to objects that outlive the group.
                  tasks.push_back( group.spawn(
                    [&, b]
                    { results[b].emplace( task( *blocks[b], progress ) ); } ) );
              }
          } );
        // Must stay ahead of the installation loop, which reads the results without testing them.
        // If block 3 fails before block 1 does, the failure raised is still that of block 1.
        quarn::async::get_in_order( tasks );
        for ( std::size_t b = 0; b < blocks.size(); b++ )
        {
            // The mesh is installed before its unique vertices are registered, because these refer
            // to the vertices of the new mesh. The loop is sequential as it modifies the shared
            // model.
            builder.update_block_mesh( *blocks[b], std::move( results[b]->solid ) );
            quarn::register_component_unique_vertices(
              builder, results[b]->unique_vertices );
        }
        // The builder writes this same model.
        quarn::detail::SplitAlongBlockMeshBorders{
            const_cast< quarn::BRep& >( model ), builder
        }
          .split_all_blocks();
    }
} // namespace

namespace quarn
{
    void mesh_blocks( const BRep& model,
                      BRepBuilder& builder,
                      const Metric< 3 >& metric )
    {
        // The temporary vector of identifiers lives until the end of this statement, which covers
        // the whole call using the span.
        mesh_blocks( model, builder, metric, all_block_ids( model ) );
    }

    void mesh_blocks( const BRep& model,
                      BRepBuilder& builder,
                      const Metric< 3 >& metric,
                      absl::Span< const uuid > blocks )
    {
        // The list is checked while the arguments are evaluated, so a bad identifier raises before
        // the progress logger or a task is created.
        mesh_blocks_launcher(
          model, builder, listed_blocks( model, blocks ),
          [&model, &metric]( const Block< 3 >& block, ProgressLogger& progress )
          { return mesh_block_task( model, block, metric, progress ); },
          []( const Block< 3 >& ) {} );
    }

    void constrained_mesh_blocks( const BRep& model, BRepBuilder& builder )
    {
        // The identifiers come from the model itself, so listed_blocks() serves here to turn them
        // into pointers in model order.
        mesh_blocks_launcher(
          model, builder, listed_blocks( model, all_block_ids( model ) ),
          [&model]( const Block< 3 >& block, ProgressLogger& progress )
          { return constrained_mesh_block_task( model, block, progress ); },
          []( const Block< 3 >& block )
          { QUARN_DEBUG( block.component_id() ); } );
    }
} // namespace quarn
