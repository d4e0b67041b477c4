/*
 * Merges several surfaces or several curves into one new mesh, fusing vertices within a tolerance
 * and dropping elements that collapse or repeat. Both merge() methods work in the same order:
 * merge_vertices() clusters the points and fills the vertex table, the merged points are created,
 * then the input elements are translated through that table and recorded in a table of their own.
 * MergedElements answers lookups both ways and has to be driven as reset(), map(), finish() before
 * origins() can be used. Surfaces need a further stage, which takes adjacencies over from the
 * inputs, then removes the one-sided and the non-manifold ones.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <optional>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/polygonal_surface.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/detail/colocation.h>
#include <kernova/mesh/helpers/detail/edged_curve_merger.h>
#include <kernova/mesh/helpers/detail/mesh_merger.h>
#include <kernova/mesh/helpers/detail/surface_mesh_merger.h>

namespace
{
    /// Unsets the adjacencies along the edges of more than two merged
    /// polygons, where inputs meet inside their own polygons (crossings made
    /// conformal): such edges are borders of the merged surface. Only edges
    /// between merged vertices of several origins can be such edges.
    template< quarn::index_t dimension >
    void unset_non_manifold_adjacencies_of(
      const quarn::SurfaceMesh< dimension >& merged,
      quarn::SurfaceMeshBuilder< dimension >& builder,
      const quarn::detail::MeshVertexMerger& vertices )
    {
        std::vector< bool > shared( merged.nb_vertices(), false );
        for ( quarn::index_t v = 0; v < merged.nb_vertices(); ++v )
        {
            // Counts origins, not inputs: two vertices of one input that fused also make the
            // vertex shared.
            shared[v] = vertices.vertex_origins( v ).size() > 1;
        }
        using Key = std::pair< quarn::index_t, quarn::index_t >;
        // Undirected key of an edge, lowest vertex first, so both polygons on an edge give the
        // same one. An edge with an unshared end gets no key and is left out of the count and of
        // the removal.
        const auto key_of = [&]( const quarn::PolygonEdge& edge ) {
            const auto ends = merged.polygon_edge_vertices( edge );
            return shared[ends[0]] && shared[ends[1]]
                     ? std::optional< Key >{ std::minmax( ends[0], ends[1] ) }
                     : std::nullopt;
        };
        absl::flat_hash_map< Key, quarn::index_t > users;
        for ( quarn::index_t p = 0; p < merged.nb_polygons(); ++p )
        {
            for ( quarn::local_index_t e = 0; e < merged.nb_polygon_edges( p ); ++e )
            {
                if ( const auto key = key_of( { p, e } ) )
                {
                    users[*key]++;
                }
            }
        }
        // The counts must be complete before this second pass. Each polygon clears its own side:
        // with four triangles on edge (0, 1) the count is 4 and all four sides lose their
        // adjacency.
        for ( quarn::index_t p = 0; p < merged.nb_polygons(); ++p )
        {
            for ( quarn::local_index_t e = 0; e < merged.nb_polygon_edges( p ); ++e )
            {
                const auto key = key_of( { p, e } );
                if ( key && users.at( *key ) > 2 &&
                     merged.polygon_adjacent( { p, e } ) )
                {
                    builder.unset_polygon_adjacent( { p, e } );
                }
            }
        }
    }
} // namespace

namespace quarn::detail
{
    // Keeps all inputs in one flat table, input i starting at offsets_[i]: counts {4, 7} give
    // offsets {0, 4, 11}. The last offset is the total size and also bounds the last input.
    void MergedElements::reset( const std::vector< index_t >& nb_elements )
    {
        offsets_.assign( 1, 0 );
        for ( const auto nb : nb_elements )
        {
            offsets_.push_back( offsets_.back() + nb );
        }
        in_merged_.assign( offsets_.back(), NO_ID );
        nb_merged_ = 0;
        // With no origin offsets, origins() throws until finish() has run again, instead of
        // answering from a previous merge.
        origin_offsets_.clear();
        origins_.clear();
    }

    void MergedElements::map( index_t input, index_t element, index_t merged )
    {
        in_merged_[offsets_[input] + element] = merged;
        if ( merged != NO_ID )
        {
            nb_merged_ = std::max( nb_merged_, merged + 1 );
        }
    }

    // For in_merged_ {0, 1, 0, NO_ID, 1} over inputs of 2 and 3 elements, the counts 2 and 2
    // become offsets {0, 2, 4}, and the origins are (0, 0), (1, 0), (0, 1), (1, 2).
    void MergedElements::finish()
    {
        // Counting sort of the input elements by merged element, input order
        // kept within each.
        origin_offsets_.assign( nb_merged_ + 1, 0 );
        for ( const auto merged : in_merged_ )
        {
            if ( merged != NO_ID )
            {
                // Counted one slot further on, so that the running sum below leaves the start of m
                // at index m and its end at m + 1.
                origin_offsets_[merged + 1]++;
            }
        }
        for ( index_t m = 0; m < nb_merged_; ++m )
        {
            origin_offsets_[m + 1] += origin_offsets_[m];
        }
        origins_.resize( origin_offsets_.back() );
        // A copy serves as the write cursors, because origin_offsets_ has to keep the starts for
        // origins().
        auto next = origin_offsets_;
        for ( index_t input = 0; input + 1 < offsets_.size(); ++input )
        {
            for ( index_t i = offsets_[input]; i < offsets_[input + 1]; ++i )
            {
                const auto merged = in_merged_[i];
                if ( merged != NO_ID )
                {
                    origins_[next[merged]++] = { input, i - offsets_[input] };
                }
            }
        }
    }

    index_t MergedElements::in_merged( index_t input, index_t element ) const
    {
        if ( input + 1 >= offsets_.size() ||
             element >= offsets_[input + 1] - offsets_[input] )
        {
            throw KernovaException( "[MeshMerger] No element ",
                                    element,
                                    " in input ",
                                    input,
                                    " (run merge() first)" );
        }
        return in_merged_[offsets_[input] + element];
    }

    // The span looks into origins_, so it is valid until the next reset() or finish(), which a new
    // merge() triggers.
    auto MergedElements::origins( index_t merged ) const
      -> absl::Span< const Origin >
    {
        // Emptiness is tested first because size() - 1 would wrap around on an empty table. The
        // offsets hold one entry more than there are merged elements, hence the - 1.
        if ( origin_offsets_.empty() || merged >= origin_offsets_.size() - 1 )
        {
            throw KernovaException( "[MeshMerger] No merged element ",
                                    merged,
                                    " (run merge() first)" );
        }
        return absl::MakeConstSpan( origins_ )
          .subspan( origin_offsets_[merged],
                    origin_offsets_[merged + 1] - origin_offsets_[merged] );
    }

    namespace
    {
        /// Clusters the vertices of the meshes and returns the merged points.
        template< index_t dimension, typename Mesh >
        std::vector< Point< dimension > > merge_vertices(
          const std::vector< std::reference_wrapper< const Mesh > >& meshes,
          double epsilon,
          MergedElements& vertices )
        {
            // Points of all inputs are laid end to end, so that vertices of one mesh can be
            // clustered with each other as well as with those of other meshes.
            std::vector< index_t > nb_vertices;
            std::vector< Point< dimension > > points;
            for ( const auto& mesh : meshes )
            {
                nb_vertices.push_back( mesh.get().nb_vertices() );
                for ( index_t v = 0; v < mesh.get().nb_vertices(); ++v )
                {
                    points.push_back( mesh.get().point( v ) );
                }
            }
            const auto colocation =
              colocate_points< dimension >( points, epsilon );
            vertices.reset( nb_vertices );
            index_t concatenated{ 0 };
            for ( index_t m = 0; m < meshes.size(); ++m )
            {
                for ( index_t v = 0; v < nb_vertices[m]; ++v )
                {
                    vertices.map( m, v, colocation.clusters[concatenated++] );
                }
            }
            vertices.finish();
            std::vector< Point< dimension > > merged;
            merged.reserve( colocation.leaders.size() );
            // Merged vertex k takes the point of the k-th leader unchanged, without averaging, so
            // the order of the leaders has to match the cluster numbers.
            for ( const auto leader : colocation.leaders )
            {
                merged.push_back( points[leader] );
            }
            return merged;
        }

        template< typename Builder, typename Points >
        void create_merged_points( Builder& builder, const Points& points )
        {
            builder.create_vertices( static_cast< index_t >( points.size() ) );
            for ( index_t v = 0; v < points.size(); ++v )
            {
                builder.set_point( v, points[v] );
            }
        }
    } // namespace

    // Keeps references to the surfaces, not copies, so they must outlive the call to merge().
    template< index_t dimension >
    SurfaceMeshMerger< dimension >::SurfaceMeshMerger(
      absl::Span< const std::reference_wrapper<
        const SurfaceMesh< dimension > > > surfaces,
      double epsilon )
      : surfaces_( surfaces.begin(), surfaces.end() )
      , epsilon_( epsilon )
    {
    }

    template< index_t dimension >
    SurfaceMeshMerger< dimension >::~SurfaceMeshMerger() = default;

    template< index_t dimension >
    std::unique_ptr< SurfaceMesh< dimension > >
    SurfaceMeshMerger< dimension >::merge()
    {
        const auto points =
          merge_vertices< dimension >( surfaces_, epsilon_, vertices_ );
        // One input that is not triangulated is enough to make the result polygonal, as it may
        // hold larger polygons. With no input at all, all_of() is true and the triangulated type
        // is chosen.
        const bool triangulated = std::all_of(
          surfaces_.begin(),
          surfaces_.end(),
          []( const auto& surface )
          {
              return dynamic_cast< const TriangulatedSurface< dimension >* >(
                       &surface.get() ) != nullptr;
          } );
        std::unique_ptr< SurfaceMesh< dimension > > merged;
        if ( triangulated )
        {
            merged = TriangulatedSurface< dimension >::create();
        }
        else
        {
            merged = PolygonalSurface< dimension >::create();
        }
        auto builder = SurfaceMeshBuilder< dimension >::create( *merged );
        create_merged_points( *builder, points );

        std::vector< index_t > nb_polygons;
        for ( const auto& surface : surfaces_ )
        {
            nb_polygons.push_back( surface.get().nb_polygons() );
        }
        // Every polygon starts as NO_ID, which is what a collapsed one keeps because the loop
        // below does not map it.
        polygons_.reset( nb_polygons );
        // Merged polygons chained by their lowest vertex, with their sorted
        // vertices, to find a polygon given again.
        std::vector< index_t > first_by_lowest( points.size(), NO_ID );
        std::vector< index_t > next_by_lowest;
        std::vector< index_t > key_offsets{ 0 };
        std::vector< index_t > keys;
        const auto find_polygon = [&]( absl::Span< const index_t > key )
        {
            for ( auto polygon = first_by_lowest[key.front()]; polygon != NO_ID;
                  polygon = next_by_lowest[polygon] )
            {
                const auto begin = keys.begin() + key_offsets[polygon];
                const auto end = keys.begin() + key_offsets[polygon + 1];
                // Comparing both ranges to their ends also compares their lengths: a triangle {0,
                // 1, 2} does not match a quad {0, 1, 2, 3}.
                if ( std::equal( begin, end, key.begin(), key.end() ) )
                {
                    return polygon;
                }
            }
            return NO_ID;
        };
        for ( index_t s = 0; s < surfaces_.size(); ++s )
        {
            const auto& surface = surfaces_[s].get();
            for ( index_t p = 0; p < surface.nb_polygons(); ++p )
            {
                absl::InlinedVector< index_t, 4 > vertices;
                for ( const auto vertex : surface.polygon_vertices( p ) )
                {
                    vertices.push_back( vertices_.in_merged( s, vertex ) );
                }
                // The sorted copy serves for comparison only; the polygon is created from the
                // unsorted vertices, which hold its orientation. A repeat that starts at another
                // vertex or turns the other way therefore finds the first polygon and takes its
                // index.
                auto key = vertices;
                std::sort( key.begin(), key.end() );
                // Two equal neighbours mean that two corners have fused. Example: vertices 0, 4, 1
                // that merge into 0, 0, 2 are dropped.
                if ( std::adjacent_find( key.begin(), key.end() ) != key.end() )
                {
                    continue;
                }
                auto polygon = find_polygon( key );
                if ( polygon == NO_ID )
                {
                    polygon = builder->create_polygon( vertices );
                    // The new polygon becomes the head of its chain, so the former head has to be
                    // saved as its successor before being overwritten.
                    next_by_lowest.push_back( first_by_lowest[key.front()] );
                    first_by_lowest[key.front()] = polygon;
                    keys.insert( keys.end(), key.begin(), key.end() );
                    key_offsets.push_back(
                      static_cast< index_t >( keys.size() ) );
                }
                polygons_.map( s, p, polygon );
            }
        }
        // The adjacency pass relies on the complete table, as a neighbour can have a higher index
        // than the polygon itself.
        polygons_.finish();

        // Adjacencies of the inputs, first origin first.
        for ( index_t s = 0; s < surfaces_.size(); ++s )
        {
            const auto& surface = surfaces_[s].get();
            for ( index_t p = 0; p < surface.nb_polygons(); ++p )
            {
                const auto polygon = polygons_.in_merged( s, p );
                if ( polygon == NO_ID )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < surface.nb_polygon_edges( p );
                      ++e )
                {
                    const auto adjacent = surface.polygon_adjacent( { p, e } );
                    if ( !adjacent )
                    {
                        continue;
                    }
                    const auto other = polygons_.in_merged( s, *adjacent );
                    if ( other == NO_ID )
                    {
                        continue;
                    }
                    const auto edge_vertices =
                      surface.polygon_edge_vertices( { p, e } );
                    const auto from =
                      vertices_.in_merged( s, edge_vertices[0] );
                    const auto to = vertices_.in_merged( s, edge_vertices[1] );
                    // The edge is searched by its merged end points because a repeated polygon may
                    // start at another vertex, which shifts its local edge indices.
                    for ( local_index_t f = 0;
                          f < merged->nb_polygon_edges( polygon );
                          ++f )
                    {
                        const PolygonEdge edge{ polygon, f };
                        const auto vertices =
                          merged->polygon_edge_vertices( edge );
                        // Only an edge still on the border is set, so the first input to give a
                        // neighbour wins and later origins just fill the gaps.
                        if ( std::minmax( vertices[0], vertices[1] ) ==
                               std::minmax( from, to ) &&
                             merged->is_edge_on_border( edge ) )
                        {
                            builder->set_polygon_adjacent( edge, other );
                        }
                    }
                }
            }
        }
        // Keep only the adjacencies seen from both sides.
        std::vector< PolygonEdge > one_sided;
        // One-sided links arise when origins disagree: if input 0 joins P to Q and input 1 joins
        // the same P to R over one edge, P keeps Q while R still points to P. A neighbour whose
        // own edge is a border gives an empty optional, which also differs from p.
        for ( index_t p = 0; p < merged->nb_polygons(); ++p )
        {
            for ( local_index_t e = 0; e < merged->nb_polygon_edges( p ); ++e )
            {
                const auto adjacent_edge =
                  merged->polygon_adjacent_edge( { p, e } );
                if ( merged->polygon_adjacent( { p, e } ) &&
                     ( !adjacent_edge ||
                       merged->polygon_adjacent( *adjacent_edge ) != p ) )
                {
                    one_sided.emplace_back( p, e );
                }
            }
        }
        for ( const auto& edge : one_sided )
        {
            builder->unset_polygon_adjacent( edge );
        }
        // Comes last, since it reads and clears the adjacencies set above; an edge with three or
        // more polygons can pass the two-sided check for one pair of them.
        unset_non_manifold_adjacencies_of( *merged, *builder, *this );
        return merged;
    }

    template< index_t dimension >
    index_t SurfaceMeshMerger< dimension >::polygon_in_merged(
      index_t surface,
      index_t polygon ) const
    {
        return polygons_.in_merged( surface, polygon );
    }

    template< index_t dimension >
    absl::Span< const MergedElements::Origin >
    SurfaceMeshMerger< dimension >::polygon_origins(
      index_t merged_polygon ) const
    {
        return polygons_.origins( merged_polygon );
    }

    template< index_t dimension >
    EdgedCurveMerger< dimension >::EdgedCurveMerger(
      absl::Span<
        const std::reference_wrapper< const EdgedCurve< dimension > > > curves,
      double epsilon )
      : curves_( curves.begin(), curves.end() )
      , epsilon_( epsilon )
    {
    }

    template< index_t dimension >
    EdgedCurveMerger< dimension >::~EdgedCurveMerger() = default;

    // Repeats are found with a hash map here, since an edge has exactly two ends and fits a
    // fixed-size key.
    template< index_t dimension >
    std::unique_ptr< EdgedCurve< dimension > >
    EdgedCurveMerger< dimension >::merge()
    {
        const auto points =
          merge_vertices< dimension >( curves_, epsilon_, vertices_ );
        auto merged = EdgedCurve< dimension >::create();
        auto builder = EdgedCurveBuilder< dimension >::create( *merged );
        create_merged_points( *builder, points );

        std::vector< index_t > nb_edges;
        for ( const auto& curve : curves_ )
        {
            nb_edges.push_back( curve.get().nb_edges() );
        }
        edges_.reset( nb_edges );
        absl::flat_hash_map< std::pair< index_t, index_t >, index_t >
          edge_by_vertices;
        for ( index_t c = 0; c < curves_.size(); ++c )
        {
            const auto& curve = curves_[c].get();
            for ( index_t e = 0; e < curve.nb_edges(); ++e )
            {
                const auto& ends = curve.edge_vertices( e );
                // An end without a vertex must be skipped before the lookup, which accepts only
                // existing vertices.
                if ( ends[0] == NO_ID || ends[1] == NO_ID )
                {
                    continue;
                }
                const auto from = vertices_.in_merged( c, ends[0] );
                const auto to = vertices_.in_merged( c, ends[1] );
                if ( from == to )
                {
                    continue;
                }
                // The ordered key makes (1, 0) find the edge already made from (0, 1), which keeps
                // the direction of its first origin. NO_ID is only a placeholder until
                // create_edge() returns the index.
                const auto [found, inserted] = edge_by_vertices.try_emplace(
                  std::minmax( from, to ), NO_ID );
                if ( inserted )
                {
                    found->second = builder->create_edge( from, to );
                }
                edges_.map( c, e, found->second );
            }
        }
        edges_.finish();
        return merged;
    }

    template< index_t dimension >
    index_t EdgedCurveMerger< dimension >::edge_in_merged( index_t curve,
                                                           index_t edge ) const
    {
        return edges_.in_merged( curve, edge );
    }

    template< index_t dimension >
    absl::Span< const MergedElements::Origin >
    EdgedCurveMerger< dimension >::edge_origins( index_t merged_edge ) const
    {
        return edges_.origins( merged_edge );
    }

    // The member templates are defined in this source file, so other files can link only against
    // the dimensions instantiated here.
    template class SurfaceMeshMerger< 2 >;
    template class SurfaceMeshMerger< 3 >;
    template class EdgedCurveMerger< 2 >;
    template class EdgedCurveMerger< 3 >;
} // namespace quarn::detail
