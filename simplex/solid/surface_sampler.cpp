/*
 * Samples a surface and writes the points back into its triangulation. The front starts as chords
 * between tagged border vertices, so with none tagged on the border it is empty. For an edge of
 * the front, a circle around its middle is crossed with the surface through a box tree, and edges
 * from a new point to its neighbours extend the front. That half only reads and gives points keyed
 * by triangle index. The second half edits: it traces each index to the triangles now standing in
 * its place, then snaps to a vertex, splits an edge or splits a triangle.
 */
#include <simplex/solid/surface_sampler.h>

#include <algorithm>
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_modifier.h>
#include <cmath>
#include <common/metric/metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/model_validity.h>
#include <common/modifier/snapping_detection.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/intersection.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/surface.h>
#include <kernova/spatial/aabb.h>
#include <mutex>
#include <simplex/core/sampling_data.h>

namespace quarn::internal
{
    // Apart from the tree this holds references, so the sampling data and the surface must outlive
    // the sampler.
    class SurfaceSampler3D::Impl
    {
    public:
        // The cast of the model is unchecked and relies on the data holding a BackgroundBRep; the
        // cast of the mesh is checked at run time.
        Impl( SamplingData< BRep >& data, const Surface< 3 >& sampled )
          : model( static_cast< const BackgroundBRep& >( data.model() ) )
          , modifier( data.modifier() )
          , metric( data.metric() )
          , surface( sampled )
          , mesh( dynamic_cast< const TriangulatedSurface< 3 >& >(
              sampled.get_mesh() ) )
          , tree( create_aabb_tree( mesh ) )
        {
        }

        const BackgroundBRep& model;
        BRepGeometricModifier& modifier;
        const Metric< 3 >& metric;
        const Surface< 3 >& surface;
        const TriangulatedSurface< 3 >& mesh;
        // Must stay declared after `mesh`, since members are initialised in declaration order and
        // the tree is built from it. It knows the triangles present at construction, so after a
        // split a new sampler is needed to find the pieces.
        AABBTree< 3 > tree;
    };

    SurfaceSampler3D::SurfaceSampler3D( SamplingData< BRep >& data,
                                        const Surface< 3 >& surface )
      : Sampler< Edge >( data.metric() )
      , impl_( std::make_unique< Impl >( data, surface ) )
    {
        const auto average = data.metric().average_metric();
        // Both tests are needed: NaN <= 0 is false, and an infinite average is positive.
        if ( !std::isfinite( average ) || average <= 0 )
        {
            throw KernovaException( "[SurfaceSampler3D] Average metric ",
                                    average, " of Surface ",
                                    surface.id().string(),
                                    " is not positive and finite" );
        }
    }

    // Defined here, where Impl is complete, because the unique_ptr needs the full type to delete
    // it.
    SurfaceSampler3D::~SurfaceSampler3D() = default;

    // The circle lies in the plane normal to the edge at its middle, so a candidate is equally far
    // from both ends. On a flat face z = 0 with h = 0.5, the edge (0.3, 0.3, 0) to (0.7, 0.7, 0)
    // has its middle at (0.5, 0.5, 0) and the crossings near (0.146, 0.854, 0) and (0.854, 0.146,
    // 0).
    PotentialPoints SurfaceSampler3D::compute_potential_points(
      const Edge& edge ) const
    {
        PotentialPoints potential;
        // Coinciding ends give the plane no normal. Such an edge does arise: border_chords returns
        // one for a loop with a single tagged vertex.
        if ( point_point_squared_distance( edge.first, edge.second ) <=
             GLOBAL_EPSILON2 )
        {
            return potential;
        }
        const auto middle = ( edge.first + edge.second ) / 2.;
        const auto h = impl_->metric.metric( middle );
        // The constructor checked the average only; the value at this place can still be unusable.
        if ( !std::isfinite( h ) || h <= 0 )
        {
            throw KernovaException( "[SurfaceSampler3D] Metric ", h, " at ",
                                    middle.string(), " on Surface ",
                                    impl_->surface.id().string(),
                                    " is not positive and finite" );
        }
        potential.h = h;
        const Circle circle{
            Plane{ Vector< 3 >{ edge.first, edge.second }, middle }, h
        };
        const auto& mesh = impl_->mesh;
        // The tree compares boxes, so a triangle it reports may still miss the circle; the
        // intersection below decides.
        impl_->tree.compute_bbox_element_bbox_intersections(
          circle.bounding_box(),
          [&]( index_t triangle )
          {
              // A replaced triangle stays in the mesh and covers the same area as its pieces, so
              // without this test one crossing could be offered twice.
              if ( !is_triangle_active( triangle ) )
              {
                  return false;
              }
              const auto crossing = triangle_circle_intersection(
                mesh.triangle( triangle ), circle );
              if ( crossing.type == INTERSECTION_TYPE::intersect )
              {
                  for ( const auto& point : *crossing.result )
                  {
                      // The triangle goes with the point because insertion later starts from that
                      // index.
                      potential.points.push_back( { triangle, point } );
                  }
              }
              // False keeps the search going; the crossings of one circle can lie in different
              // triangles.
              return false;
          } );
        return potential;
    }

    std::vector< Edge > SurfaceSampler3D::compute_new_elements(
      absl::Span< const Point< 3 > > points,
      double /*h*/,
      const Point< 3 >& point ) const
    {
        std::vector< Edge > edges;
        edges.reserve( points.size() );
        for ( const auto& other : points )
        {
            // A neighbour at the new point would give an edge without direction, from which no
            // candidate could come.
            if ( point_point_squared_distance( point, other ) > GLOBAL_EPSILON2 )
            {
                edges.push_back( { point, other } );
            }
        }
        return edges;
    }

    BoundingBox< 3 > SurfaceSampler3D::compute_bbox() const
    {
        return impl_->mesh.bounding_box();
    }

    const BackgroundBRep& SurfaceSampler3D::model() const
    {
        return impl_->model;
    }

    const Surface< 3 >& SurfaceSampler3D::surface() const
    {
        return impl_->surface;
    }

    const TriangulatedSurface< 3 >& SurfaceSampler3D::mesh() const
    {
        return impl_->mesh;
    }

    bool SurfaceSampler3D::is_triangle_active( index_t triangle ) const
    {
        return impl_->modifier.is_triangle_active( impl_->surface, triangle );
    }

    // The index is local to the surface while the tag sits on the model's unique vertex, so a
    // vertex tagged through a line or another surface counts here too.
    bool SurfaceSampler3D::is_tagged( index_t vertex ) const
    {
        const auto& model = impl_->model;
        return model.is_vertex_part_of_component_vertices(
          model.unique_vertex( { impl_->surface.component_id(), vertex } ),
          model.id() );
    }

    namespace detail
    {
        void SurfaceSampler::insert_existing_points()
        {
            const auto& surface_mesh = mesh();
            // Goes over the whole mesh, not just the border, so tagged points inside the surface
            // count as existing too.
            for ( index_t v = 0; v < surface_mesh.nb_vertices(); v++ )
            {
                if ( is_tagged( v ) )
                {
                    add_cell_point( surface_mesh.point( v ) );
                }
            }
        }

        std::vector< Edge > SurfaceSampler::initial_queue_elements()
        {
            return border_chords(
              mesh(), [this]( index_t t ) { return is_triangle_active( t ); },
              [this]( index_t v ) { return is_tagged( v ); } );
        }

        // The first pass collects the starting edges and counts border edges; the second walks
        // from each start and adds one chord or throws, so chords come in the order of `starts`.
        // On a ring of vertices 1 to 4 with 1 and 2 tagged, the walk from 1 meets 2 after one
        // step, and the walk from 2 meets 1 after three, giving the chords 1 to 2 and 2 to 1.
        std::vector< Edge > border_chords(
          const SurfaceMesh< 3 >& mesh,
          const std::function< bool( index_t ) >& is_triangle_active,
          const std::function< bool( index_t ) >& is_tagged )
        {
            std::vector< PolygonEdge > starts;
            std::size_t nb_border_edges{ 0 };
            for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
            {
                if ( !is_triangle_active( t ) )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    const PolygonEdge edge{ t, e };
                    if ( !mesh.is_edge_on_border( edge ) )
                    {
                        continue;
                    }
                    // Counted before the tag test, because edges with an untagged start are also
                    // steps of a walk and this total limits its length.
                    nb_border_edges++;
                    if ( is_tagged( mesh.polygon_edge_vertex( edge, 0 ) ) )
                    {
                        starts.push_back( edge );
                    }
                }
            }
            std::vector< Edge > chords;
            chords.reserve( starts.size() );
            for ( const auto& start : starts )
            {
                const auto first = mesh.polygon_edge_vertex( start, 0 );
                auto edge = start;
                std::size_t count{ 0 };
                while ( true )
                {
                    // Steps before it looks, so the starting vertex can end the walk only after a
                    // whole loop.
                    edge = mesh.next_on_border( edge );
                    count++;
                    const auto vertex = mesh.polygon_edge_vertex( edge, 0 );
                    // Must come before the limit check. With one tagged vertex on a loop of six
                    // edges, the walk is back at it when count is 6, which equals the limit, and
                    // has to give the chord from that vertex to itself.
                    if ( is_tagged( vertex ) )
                    {
                        chords.push_back( Edge{ mesh.point( first ),
                                                mesh.point( vertex ) } );
                        break;
                    }
                    // A walk that long has gone round its border.
                    if ( count >= nb_border_edges )
                    {
                        throw KernovaException(
                          "[SurfaceSampler::initial_queue_elements] Safety "
                          "count exceeded" );
                    }
                }
            }
            return chords;
        }
    } // namespace detail

    Sampler< Edge >::AcceptedPoints compute_surface_samples(
      SamplingData< BRep >& data, const Surface< 3 >& surface )
    {
        detail::SurfaceSampler sampler{ data, surface };
        return sampler.sample();
    }
} // namespace quarn::internal

namespace
{
    /// Inserts the points of one triangle's entry at a time and gathers the
    /// unique vertices to tag.
    class SurfaceSamplesInserter
    {
    public:
        SurfaceSamplesInserter( quarn::SamplingData< quarn::BRep >& data,
                                const quarn::Surface< 3 >& surface )
          : data_( data )
          , model_( data.model() )
          , modifier_( data.modifier() )
          , surface_( surface )
          , mesh_( dynamic_cast< const quarn::TriangulatedSurface< 3 >& >(
              surface.get_mesh() ) )
          , origins_( surface.get_mesh()
                        .polygon_attribute_manager()
                        .find_attribute< unsigned int >(
                          "SamplingData attribute" ) )
        {
        }

        // The candidate list is rebuilt after each point, because a split retires the triangle
        // that the next point was sampled in. Refused candidates stay, the one that takes the
        // point gives way to its pieces, and the untried ones follow. After a triangle is split in
        // three, the second point thus has three candidates. An edge split also brings in the
        // pieces across the edge.
        void insert( quarn::index_t triangle,
                     const std::vector< quarn::Point< 3 > >& points )
        {
            auto candidates = current_triangles( triangle );
            std::vector< quarn::index_t > next;
            for ( const auto& point : points )
            {
                bool inserted{ false };
                next.clear();
                for ( std::size_t c = 0; c < candidates.size(); c++ )
                {
                    // An edge split also replaces the triangle across the
                    // edge, which may be a later candidate.
                    if ( !modifier_.is_triangle_active( surface_, candidates[c] ) )
                    {
                        continue;
                    }
                    if ( try_insert( candidates[c], point, next ) )
                    {
                        // One of these may have been replaced by this very split; the activity
                        // test drops it when the next point reaches it.
                        next.insert( next.end(),
                                     candidates.begin() +
                                       static_cast< std::ptrdiff_t >( c + 1 ),
                                     candidates.end() );
                        inserted = true;
                        break;
                    }
                    // The refusal holds for this point only; a later one may fit here.
                    next.push_back( candidates[c] );
                }
                if ( !inserted )
                {
                    return;
                }
                candidates.swap( next );
            }
        }

        [[nodiscard]] const std::vector< quarn::index_t >& unique_vertices()
          const
        {
            return unique_vertices_;
        }

    private:
        /// The triangle, or its active descendants once replaced.
        std::vector< quarn::index_t > current_triangles(
          quarn::index_t triangle ) const
        {
            if ( modifier_.is_triangle_active( surface_, triangle ) )
            {
                return { triangle };
            }
            // Without the attribute a replaced triangle cannot be traced, and the empty list makes
            // insert drop the whole entry.
            if ( !origins_ )
            {
                return {};
            }
            // The lookup goes by the value stored on the triangle, not by the triangle's own
            // index.
            auto descendants =
              data_.updated_triangles( surface_, origins_->value( triangle ) );
            // Only active triangles may become candidates, so those that were replaced in their
            // turn are removed.
            std::erase_if( descendants,
                           [this]( quarn::index_t t )
                           { return !modifier_.is_triangle_active( surface_, t ); } );
            return descendants;
        }

        /// Snaps, splits an edge or splits the triangle; on success the new
        /// triangles of the surface go to `next`.
        bool try_insert( quarn::index_t triangle,
                         const quarn::Point< 3 >& point,
                         std::vector< quarn::index_t >& next )
        {
            // Comes first because a point at a vertex is also within tolerance of the edges that
            // meet there, and splitting one would create an edge of almost no length.
            if ( const auto vertex =
                   quarn::detail::snapping_detection( mesh_, triangle, point ) )
            {
                // No vertex is created, but the existing one still has to be tagged. The same
                // vertex can enter the list more than once.
                unique_vertices_.push_back( model_.unique_vertex(
                  { surface_.component_id(),
                    mesh_.polygon_vertex( { triangle, *vertex } ) } ) );
                // The triangle is unchanged and can take the next point as well.
                next.push_back( triangle );
                return true;
            }
            // The first edge that is near enough and can be split wins. A near edge whose split is
            // refused does not end the attempt: the other edges and then the triangle split are
            // still tried.
            for ( quarn::local_index_t e = 0; e < 3; e++ )
            {
                const quarn::PolygonEdge edge{ triangle, e };
                const auto& start =
                  mesh_.point( mesh_.polygon_edge_vertex( edge, 0 ) );
                const auto& end =
                  mesh_.point( mesh_.polygon_edge_vertex( edge, 1 ) );
                if ( quarn::point_segment_distance(
                       point, quarn::Segment< 3 >( start, end ) ) >
                       quarn::GLOBAL_EPSILON ||
                     !quarn::is_split_edge_valid( model_, surface_, edge, point ) )
                {
                    continue;
                }
                const auto info = modifier_.split_edge( surface_, edge, point );
                unique_vertices_.push_back( info.new_unique_vertex );
                // The edit may touch several surfaces, but only pieces on this one can hold later
                // points. Both sides of the edge are kept, since a later point may fall on either.
                for ( const auto& record : info.surfaces.at( surface_.id() ) )
                {
                    for ( const auto* side :
                          { &record.start_side, &record.end_side } )
                    {
                        for ( const auto& polygon : side->polygons )
                        {
                            next.push_back( polygon.new_element );
                        }
                    }
                }
                return true;
            }
            // There is no separate inside test, so this check also settles which of several pieces
            // takes the point; false sends insert on to the next candidate.
            if ( !quarn::is_split_triangle_valid( model_, surface_, triangle,
                                                  point ) )
            {
                return false;
            }
            const auto info = modifier_.split_triangle( surface_, triangle, point );
            unique_vertices_.push_back( info.new_unique_vertex );
            for ( const auto& record : info.surfaces.at( surface_.id() ) )
            {
                for ( const auto& polygon : record.polygons )
                {
                    next.push_back( polygon.new_element );
                }
            }
            return true;
        }

    private:
        quarn::SamplingData< quarn::BRep >& data_;
        const quarn::BRep& model_;
        quarn::BRepGeometricModifier& modifier_;
        const quarn::Surface< 3 >& surface_;
        const quarn::TriangulatedSurface< 3 >& mesh_;
        // Null when the mesh has no such attribute, a case that current_triangles handles.
        std::shared_ptr< const quarn::ReadOnlyAttribute< unsigned int > >
          origins_;
        std::vector< quarn::index_t > unique_vertices_;
    };
} // namespace

namespace quarn::internal
{
    void insert_surface_samples( SamplingData< BRep >& data,
                                 const Surface< 3 >& surface,
                                 const Sampler< Edge >::AcceptedPoints& points )
    {
        std::vector< index_t > triangles;
        triangles.reserve( points.size() );
        for ( const auto& entry : points )
        {
            triangles.push_back( entry.first );
        }
        // Sorting keeps the order of the edits, and so the numbering of new vertices and
        // triangles, independent of how the container iterates.
        std::sort( triangles.begin(), triangles.end() );
        SurfaceSamplesInserter inserter{ data, surface };
        for ( const auto triangle : triangles )
        {
            inserter.insert( triangle, points.at( triangle ) );
        }
        // Covers created and snapped vertices alike, once all the splits are done.
        data.tag_unique_vertices( inserter.unique_vertices() );
        Logger::debug( "Remeshed Surface ", surface.id().string() );
    }

    void sample_surface_for_remesh( SamplingData< BRep >& data,
                                    const Surface< 3 >& surface )
    {
        const auto points = compute_surface_samples( data, surface );
        // Taken once the sampler is gone and held to the end of the scope, so it is released even
        // if an insertion throws.
        std::scoped_lock lock{ data.mutex() };
        insert_surface_samples( data, surface, points );
    }
} // namespace quarn::internal
