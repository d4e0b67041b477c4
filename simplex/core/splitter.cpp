/*
 * Refines the surface triangles of a BRep or a Section by halving edges longer than twice the
 * metric at their midpoint. The constructor numbers the surfaces, measures the requested ones in
 * parallel tasks and merges the results into one heap. split() drains that heap, and the triangles
 * created by each split can enter it in turn, until it is empty. Records name triangles by surface
 * ordinal and index, so nothing may renumber them before the heap is drained. Records of triangles
 * that have since been split stay queued and are dropped when popped.
 */
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <cmath>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>
#include <simplex/core/splitter.h>

namespace
{
    /// The metric constraints' floor: a target length must exceed it.
    constexpr double METRIC_FLOOR = 1e-6;

    // Gives the constructor without a surface list its default: every surface of the model.
    template< typename M >
    std::vector< quarn::uuid > all_surfaces( const M& model )
    {
        std::vector< quarn::uuid > surfaces;
        surfaces.reserve( model.nb_surfaces() );
        for ( const auto& surface : model.surfaces() )
        {
            surfaces.push_back( surface.id() );
        }
        return surfaces;
    }

    /// The split records of each surface in the model's surface order (by
    /// ordinal), so that the splits do not follow the hash map's order.
    template< typename Records >
    absl::InlinedVector< std::pair< quarn::index_t,
                                    const typename Records::mapped_type* >,
                         4 >
      ordered_split_records(
        const Records& records,
        const absl::flat_hash_map< quarn::uuid, quarn::index_t >& ordinals )
    {
        absl::InlinedVector<
          std::pair< quarn::index_t, const typename Records::mapped_type* >,
          4 >
          ordered;
        // The result points into the given records, which must therefore outlive it unchanged.
        // Ordinals are unique, so the sort has no ties and the order is fully determined.
        for ( const auto& [id, list] : records )
        {
            ordered.emplace_back( ordinals.at( id ), &list );
        }
        std::sort( ordered.begin(), ordered.end(),
                   []( const auto& a, const auto& b )
                   { return a.first < b.first; } );
        return ordered;
    }
} // namespace

namespace quarn::internal
{
    // Finds the longest edge of one triangle and its midpoint. When no length exceeds the initial
    // one, edge stays NO_LID and the midpoint is not computed; callers must test edge first.
    template< typename M >
    Splitter< M >::TriangleToSplit::TriangleToSplit(
      const uuid& surface_id,
      const TriangulatedSurface< dimension >& mesh,
      index_t triangle_id )
      : surface( surface_id )
    {
        std::array< const Point< dimension >*, 3 > points;
        for ( local_index_t v = 0; v < 3; v++ )
        {
            points[v] =
              &mesh.point( mesh.polygon_vertex( { triangle_id, v } ) );
        }
        // Edge e joins vertices e and e + 1, and edge 2 closes the triangle from vertex 2 to
        // vertex 0.
        for ( local_index_t e = 0; e < 3; e++ )
        {
            const auto edge_length =
              point_point_distance( *points[e], *points[e == 2 ? 0 : e + 1] );
            // The strict comparison keeps the first of equal edges: lengths 3, 5, 5 select edge 1.
            // A NaN length is never selected.
            if ( edge_length > length )
            {
                triangle = triangle_id;
                edge = e;
                length = edge_length;
            }
        }
        if ( edge != NO_LID )
        {
            midpoint =
              ( *points[edge] + *points[edge == 2 ? 0 : edge + 1] ) / 2.;
        }
    }

    template< typename M >
    Splitter< M >::Splitter( M& model,
                             Modifier& modifier,
                             const Metric< dimension >& metric,
                             absl::Span< const uuid > surfaces )
      : model_( model )
      , modifier_( modifier )
      , metric_( metric )
      , progress_( "Model split", 0 )
    {
        // Ordinals follow the model's iteration order, and surfaces_ is the inverse of
        // surface_ordinals_: surfaces_[n] is the id whose ordinal is n.
        index_t ordinal = 0;
        for ( const auto& surface : model_.surfaces() )
        {
            surface_ordinals_.emplace( surface.id(), ordinal++ );
            surfaces_.push_back( surface.id() );
        }
        // queued() packs the ordinal with two bits for the edge into 32 bits. With 2^30 surfaces
        // the last ordinal is 2^30 - 1, which just fits; one more surface would overflow.
        if ( ordinal > ( std::uint32_t{ 1 } << 30 ) )
        {
            throw KernovaException( "[Splitter] Too many surfaces: ", ordinal );
        }
        // Sized once, before any use, so that references returned by split_surface_of() stay valid
        // while other entries are filled.
        split_surfaces_.resize( ordinal );
        initialize_queue( surfaces );
    }

    // The temporary id list lives until the delegated constructor returns, which is long enough
    // because the span is used only to fill the queue.
    template< typename M >
    Splitter< M >::Splitter( M& model,
                             Modifier& modifier,
                             const Metric< dimension >& metric )
      : Splitter( model, modifier, metric, all_surfaces( model ) )
    {
    }

    template< typename M >
    double Splitter< M >::checked_metric(
      const Point< dimension >& point ) const
    {
        const auto value = metric_.metric( point );
        // Written as a negation so that NaN is refused too, since it fails every comparison. A
        // value of exactly 1e-6 is also refused.
        if ( !( value > METRIC_FLOOR ) )
        {
            throw KernovaException(
              "[Splitter::add_to_queue] Invalid metric value: ", value );
        }
        return value;
    }

    template< typename M >
    auto Splitter< M >::queued( const TriangleToSplit& triangle,
                                index_t surface_ordinal ) const -> QueuedEdge
    {
        // Packs surface and edge into one number: ordinal 5 with edge 2 gives 5 * 4 + 2 = 22, and
        // 22 >> 2 and 22 & 3 give them back. The midpoint is not kept; split_surface() recomputes
        // it.
        return { triangle.length, triangle.triangle,
                 ( surface_ordinal << 2 ) | triangle.edge };
    }

    template< typename M >
    void Splitter< M >::add_to_queue( TriangleToSplit triangle )
    {
        // Looks the ordinal up by id; a caller that already knows it uses the other overload and
        // saves the lookup.
        add_to_queue( triangle, surface_ordinals_.at( triangle.surface ) );
    }

    template< typename M >
    void Splitter< M >::add_to_queue( const TriangleToSplit& triangle,
                                      index_t surface_ordinal )
    {
        if ( triangle.edge == NO_LID )
        {
            return;
        }
        // With a metric of 0.5 the limit is 1: an edge of 1.2 is queued and an edge of exactly 1
        // is not. The metric is evaluated at the midpoint, where the new vertex would go.
        if ( triangle.length > 2. * checked_metric( triangle.midpoint ) )
        {
            queue_.push_back( queued( triangle, surface_ordinal ) );
            std::push_heap( queue_.begin(), queue_.end() );
            progress_.increment_nb_steps();
        }
    }

    // Applies the same test as add_to_queue(), but in one task per surface. The tasks only read
    // the meshes and fill their own lists; the shared queue is written solely by the continuation
    // that merges them.
    template< typename M >
    void Splitter< M >::initialize_queue( absl::Span< const uuid > surfaces )
    {
        using Records = std::vector< TriangleToSplit >;
        // Declared outside the group's function, which assigns it, so that it can still be read
        // once run_group() has returned.
        async::Task< void > merged;
        async::run_group(
          [&]( async::TaskGroup& group )
          {
              std::vector< async::Task< Records > > tasks;
              tasks.reserve( surfaces.size() );
              for ( const auto& id : surfaces )
              {
                  tasks.push_back( group.spawn(
                    [this, id]
                    {
                        const auto& mesh = dynamic_cast<
                          const TriangulatedSurface< dimension >& >(
                          model_.surface( id ).get_mesh() );
                        Records records;
                        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
                        {
                            TriangleToSplit triangle{ id, mesh, t };
                            if ( triangle.edge != NO_LID &&
                                 triangle.length >
                                   2. * checked_metric( triangle.midpoint ) )
                            {
                                records.push_back( std::move( triangle ) );
                            }
                        }
                        return records;
                    } ) );
              }
              const auto all = group.when_all( tasks );
              // The task list is captured by copy, because the local vector is gone when the
              // enclosing function returns. Merging walks the tasks in the order of the given
              // surfaces, so the queue does not depend on which task finished first.
              merged =
                group.then( all,
                            [this, tasks]( const async::Task< void >& )
                            {
                                async::get_in_order( tasks );
                                std::size_t nb_records = 0;
                                for ( const auto& task : tasks )
                                {
                                    nb_records += task.get().size();
                                }
                                // One heap construction over every list: linear
                                // time.
                                queue_.reserve( queue_.size() + nb_records );
                                for ( const auto& task : tasks )
                                {
                                    for ( const auto& record : task.get() )
                                    {
                                        queue_.push_back( queued( record,
                                          surface_ordinals_.at(
                                            record.surface ) ) );
                                    }
                                }
                                std::make_heap( queue_.begin(), queue_.end() );
                                progress_.increment_nb_steps(
                                  static_cast< index_t >( nb_records ) );
                            } );
          } );
        merged.get();
    }

    // Fills the entry of a surface on first use and returns the cached pointers afterwards; a null
    // editor marks an entry not yet filled. The ordinal must be below the number of surfaces.
    template< typename M >
    auto Splitter< M >::split_surface_of( index_t ordinal )
      -> const SplitSurface&
    {
        auto& split = split_surfaces_[ordinal];
        if ( split.editor == nullptr )
        {
            const auto& surface = model_.surface( surfaces_[ordinal] );
            split.editor = &modifier_.surface_modifier( surface );
            split.mesh =
              &dynamic_cast< const TriangulatedSurface< dimension >& >(
                surface.get_mesh() );
            split.surface = &surface;
        }
        return split;
    }

    template< typename M >
    void Splitter< M >::split_surface()
    {
        while ( !queue_.empty() )
        {
            std::pop_heap( queue_.begin(), queue_.end() );
            // A copy is needed, since pop_back() destroys the element and new records are pushed
            // further down.
            const auto record = queue_.back();
            queue_.pop_back();
            // Counts dropped records too: each push added one step, so each pop must complete one.
            progress_.increment();
            const auto& popped = split_surface_of( record.surface_edge >> 2 );
            // An earlier split, possibly started from a neighbouring triangle, may have replaced
            // this triangle. Its replacements were examined at that time, so the old record can be
            // skipped.
            if ( !popped.editor->is_triangle_active( record.triangle ) )
            {
                continue;
            }
            const auto edge =
              static_cast< local_index_t >( record.surface_edge & 3u );
            const auto& split_mesh = *popped.mesh;
            const auto& from = split_mesh.point(
              split_mesh.polygon_vertex( { record.triangle, edge } ) );
            const auto& to = split_mesh.point( split_mesh.polygon_vertex(
              { record.triangle,
                static_cast< local_index_t >( edge == 2 ? 0 : edge + 1 ) } ) );
            const auto info = modifier_.split_edge(
              *popped.surface, { record.triangle, edge }, ( from + to ) / 2. );
            // One edge can be shared by several surfaces, so a split may create triangles outside
            // the popped surface; all of them are examined here.
            for ( const auto& [ordinal, splits] :
                  ordered_split_records( info.surfaces, surface_ordinals_ ) )
            {
                const auto& neighbour = split_surface_of( ordinal );
                const auto& id = surfaces_[ordinal];
                for ( const auto& split : *splits )
                {
                    for ( const auto* side :
                          { &split.start_side, &split.end_side } )
                    {
                        for ( const auto& pair : side->polygons )
                        {
                            // A pair that maps an element to itself brings no new triangle to
                            // measure.
                            if ( pair.new_element != pair.old_element )
                            {
                                add_to_queue( TriangleToSplit{ id,
                                                *neighbour.mesh,
                                                pair.new_element },
                                  ordinal );
                            }
                        }
                    }
                }
            }
        }
    }

    template< typename M >
    void Splitter< M >::split()
    {
        split_surface();
        // Cleaning waits until the queue is empty, because it can renumber triangles while the
        // records refer to them by index. The returned mappings are discarded.
        static_cast< void >( modifier_.clean_edges_lines() );
        static_cast< void >( modifier_.clean_triangles_surfaces() );
    }

    // The member templates are defined in this source file, so other sources can link only against
    // the two models instantiated here.
    template class Splitter< BRep >;
    template class Splitter< Section >;
} // namespace quarn::internal
