/*
 * Fills the tetrahedral mesh a block already has with points spaced by a metric, in two phases.
 * Sampling starts from triangles of nearby tagged vertices, proposes apex points and ties a point
 * to an active tetrahedron that holds it. Insertion then takes these tetrahedra in index order,
 * splits them at their points and tags the unique vertices concerned. Tetrahedron indices link the
 * phases, so the mesh of this block must not change between them.
 */
#include <simplex/solid/meshed_block_sampler.h>

#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_modifier.h>
#include <cmath>
#include <common/metric/metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/snapping_detection.h>
#include <common/modifier/tetrahedral_solid_validity.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/position.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <kernova/spatial/aabb.h>
#include <kernova/spatial/nn_search.h>
#include <mutex>
#include <simplex/core/sampling_data.h>

namespace quarn::internal
{
    // Holds references to the data, the block and its mesh, so all of them must outlive the
    // sampler.
    class MeshedBlockSampler::Impl
    {
    public:
        // The static_cast isn't checked at run time: the model in data must really be a
        // BackgroundBRep. The mesh cast is checked and throws std::bad_cast if the block isn't
        // tetrahedral.
        Impl( SamplingData< BRep >& data, const Block< 3 >& sampled )
          : model( static_cast< const BackgroundBRep& >( data.model() ) )
          , modifier( data.modifier() )
          , block( sampled )
          , metric( data.metric() )
          , mesh( dynamic_cast< const TetrahedralSolid< 3 >& >(
              sampled.get_mesh() ) )
          , tree( create_aabb_tree( mesh ) )
        {
        }

        const BackgroundBRep& model;
        BRepGeometricModifier& modifier;
        const Block< 3 >& block;
        const Metric< 3 >& metric;
        const TetrahedralSolid< 3 >& mesh;
        // Must stay declared after mesh, since members are initialized in declaration order and
        // the tree is built from it. The boxes are those of the mesh at construction; tetrahedra
        // created later are not in the tree.
        AABBTree< 3 > tree;
    };

    MeshedBlockSampler::MeshedBlockSampler( SamplingData< BRep >& data,
                                            const Block< 3 >& block )
      : BlockSampler( data.model(), block, data.metric() )
      , impl_( std::make_unique< Impl >( data, block ) )
    {
    }

    // Defined here, where Impl is a complete type, as deleting it requires.
    MeshedBlockSampler::~MeshedBlockSampler() = default;

    // Joins each tagged point with every pair of its neighbours that are also near each other.
    // Each point takes its turn as the first vertex, so with a constant metric three points close
    // together give three triangles, one per starting point.
    std::vector< Triangle > MeshedBlockSampler::initial_queue_elements()
    {
        const auto& solid = impl_->mesh;
        std::vector< Point< 3 > > points;
        for ( index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            if ( is_tagged( v ) )
            {
                points.push_back( solid.point( v ) );
            }
        }
        std::vector< Triangle > triangles;
        if ( points.empty() )
        {
            return triangles;
        }
        const NNSearch< 3 > search{ points };
        std::vector< index_t > around;
        for ( index_t i = 0; i < search.nb_points(); i++ )
        {
            const auto& point = search.point( i );
            const auto h = impl_->metric.metric( point );
            // isfinite rejects NaN and infinity, the second test zero and negative values. Neither
            // may reach the search radius computed next.
            if ( !std::isfinite( h ) || h <= 0 )
            {
                throw KernovaException(
                  "[MeshedBlockSampler::initial_queue_elements] Metric ", h,
                  " at ", point.string(), " in Block ",
                  impl_->block.id().string(), " is not positive and finite" );
            }
            const auto radius = Triangle::NEIGHBORHOOD * h;
            around = search.radius_neighbors( point, radius );
            // The search also returns the point itself, at distance 0. Left in, it would give
            // triangles with the same vertex twice.
            std::erase( around, i );
            // Takes each pair once: three neighbours give ( 0, 1 ), ( 0, 2 ) and ( 1, 2 ). Writing
            // a + 1 < size avoids size - 1, which would wrap around to a huge unsigned value for
            // an empty list.
            for ( std::size_t a = 0; a + 1 < around.size(); a++ )
            {
                for ( auto b = a + 1; b < around.size(); b++ )
                {
                    const auto& first = search.point( around[a] );
                    const auto& second = search.point( around[b] );
                    // Two neighbours on opposite sides of the point can be up to twice the radius
                    // apart, so their own distance needs a test.
                    if ( point_point_distance( first, second ) <= radius )
                    {
                        triangles.emplace_back( point, first, second );
                    }
                }
            }
        }
        return triangles;
    }

    // Keeps the apex candidates that lie in an active tetrahedron of the block, each with the
    // index of that tetrahedron. Candidates outside all of them are dropped.
    PotentialPoints MeshedBlockSampler::compute_potential_points(
      const Triangle& triangle ) const
    {
        const auto candidates = compute_apex_candidates( triangle );
        PotentialPoints potential;
        potential.h = candidates.h;
        const auto& solid = impl_->mesh;
        for ( const auto& point : candidates.points )
        {
            for ( const auto t : impl_->tree.containing_boxes( point ) )
            {
                // A box is larger than its tetrahedron, so a hit in the tree needs the exact
                // position test. Points on a facet, edge or vertex count as inside.
                if ( impl_->modifier.is_tetrahedron_active( impl_->block, t ) &&
                     point_tetrahedron_position( point, solid.tetrahedron( t ) ) !=
                       POSITION::outside )
                {
                    potential.points.push_back( { t, point } );
                    // A point on a shared facet belongs to two tetrahedra; stopping at the first
                    // match keeps it from being listed twice.
                    break;
                }
            }
        }
        return potential;
    }

    const TetrahedralSolid< 3 >& MeshedBlockSampler::mesh() const
    {
        return impl_->mesh;
    }

    // Used for both the starting triangles and the existing points, so the two always cover the
    // same vertices.
    bool MeshedBlockSampler::is_tagged( index_t vertex ) const
    {
        return impl_->model.is_vertex_part_of_component_vertices(
          impl_->block, vertex, impl_->model.id() );
    }

    namespace detail
    {
        void BlockSampler::insert_existing_points()
        {
            const auto& solid = mesh();
            for ( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                if ( is_tagged( v ) )
                {
                    add_cell_point( solid.point( v ) );
                }
            }
        }
    } // namespace detail

    // Only collects the points, grouped by tetrahedron index; insert_block_samples puts them into
    // the mesh.
    Sampler< Triangle >::AcceptedPoints compute_block_samples(
      SamplingData< BRep >& data, const Block< 3 >& block )
    {
        detail::BlockSampler sampler{ data, block };
        return sampler.sample();
    }

    void insert_block_samples(
      SamplingData< BRep >& data,
      const Block< 3 >& block,
      const Sampler< Triangle >::AcceptedPoints& points )
    {
        const auto& model = data.model();
        auto& modifier = data.modifier();
        // Refers to the mesh being modified, not to a copy, because the pieces made by a split are
        // tested through it for the next points.
        const auto& solid =
          dynamic_cast< const TetrahedralSolid< 3 >& >( block.get_mesh() );
        std::vector< index_t > tetrahedra;
        tetrahedra.reserve( points.size() );
        for ( const auto& entry : points )
        {
            tetrahedra.push_back( entry.first );
        }
        // The order of the map isn't relied on: sorting fixes the order of the splits, and with it
        // the numbering of new vertices and tetrahedra.
        std::sort( tetrahedra.begin(), tetrahedra.end() );
        std::vector< index_t > unique_vertices;
        std::vector< index_t > candidates;
        std::vector< index_t > next;
        for ( const auto tetrahedron : tetrahedra )
        {
            // A split replaces the sampled tetrahedron by its pieces, so the later points of the
            // same entry are looked for among the pieces and not in the original.
            candidates.assign( 1, tetrahedron );
            for ( const auto& point : points.at( tetrahedron ) )
            {
                bool inserted{ false };
                next.clear();
                for ( const auto candidate : candidates )
                {
                    if ( inserted )
                    {
                        next.push_back( candidate );
                    }
                    else if ( const auto vertex =
                                quarn::detail::snapping_detection(
                                  solid, candidate, point ) )
                    {
                        // No vertex is created so close to an existing one, as this would make
                        // very flat or tiny tetrahedra. The unique vertex already there is
                        // recorded for tagging in place of a new one.
                        unique_vertices.push_back( model.unique_vertex(
                          { block.component_id(),
                            solid.polyhedron_vertex( { candidate, *vertex } ) } ) );
                        next.push_back( candidate );
                    }
                    else if ( is_split_tetrahedron_valid( solid, candidate,
                                                          point ) )
                    {
                        // Reached only if the split is known to give valid tetrahedra. The
                        // returned info gives the new unique vertex and, for each block, the
                        // tetrahedra created.
                        const auto info =
                          modifier.split_tetrahedron( block, candidate, point );
                        unique_vertices.push_back( info.new_unique_vertex );
                        for ( const auto& record : info.blocks.at( block.id() ) )
                        {
                            for ( const auto& piece : record.tetrahedra )
                            {
                                next.push_back( piece.new_element );
                            }
                        }
                        inserted = true;
                    }
                }
                candidates.swap( next );
            }
        }
        // May list a unique vertex more than once, when several points snap to the same vertex.
        data.tag_unique_vertices( unique_vertices );
        Logger::debug( "Remeshed Block ", block.id().string() );
    }

    // Sampling, the search phase, runs before the lock is taken, so blocks handled by different
    // threads need not wait for each other there. Insertion changes the model and the tags shared
    // by all blocks, and holds the mutex until the function returns.
    void sample_block_for_remesh( SamplingData< BRep >& data,
                                  const Block< 3 >& block )
    {
        const auto points = compute_block_samples( data, block );
        std::scoped_lock lock{ data.mutex() };
        insert_block_samples( data, block, points );
    }
} // namespace quarn::internal
