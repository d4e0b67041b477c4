/*
 * Finds stored points, curve edges and polygons that cross or come within 1e-6 of each other, and
 * the polygons lost when surfaces are merged. A search context first merges the surfaces into one
 * triangulated surface and the curves into one curve. The passes look for contacts mostly on those
 * merged meshes, then turn merged indices back into stored elements through the origins kept by
 * the mergers. They only read the shared context and fill maps of their own, so they can run at
 * once when the context is complete. Their results are joined afterwards in a fixed order.
 */
#include <absl/container/inlined_vector.h>
#include <array>
#include <cmath>
#include <explicit/intersection_search.h>
#include <kernova/async/parallel_for.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/geometry/vector.h>
#include <kernova/inspector/surface_intersections.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/detail/edged_curve_merger.h>
#include <kernova/mesh/helpers/detail/surface_mesh_merger.h>
#include <kernova/spatial/aabb.h>
#include <limits>
#include <utility>
#include <vector>

namespace
{
    // The same tolerance serves the merge, the widening of the query boxes and the final distance
    // tests. If the boxes were widened by less than the tested distance, the trees would miss
    // pairs that the distance tests accept.
    constexpr double CONTACT_DISTANCE{ 1e-6 };

    using ElementPair = std::pair< quarn::index_t, quarn::index_t >;

    // The element index must be that of the stored mesh with this id, not a merged index. The type
    // text is copied into a string, so the view only has to stay valid during the call.
    quarn::ComponentMeshElement search_element( std::string_view type,
                                                const quarn::uuid& id,
                                                quarn::index_t element )
    {
        return { quarn::ComponentID{
                   quarn::ComponentType{ std::string{ type } }, id },
                 element };
    }

    /// Records the contact of two merged polygons (or two merged curve
    /// edges) between every two distinct stored elements they come from.
    template< typename Origins, typename MeshIds >
    void pair_through_origins( quarn::MeshElementsMap& map,
                               std::string_view type,
                               const MeshIds& mesh_id,
                               const Origins& origins0,
                               const Origins& origins1 )
    {
        // Every origin of one side meets every origin of the other. If one merged polygon comes
        // from (mesh 0, element 4) and (1, 7), and the other from (0, 5), the pairs are (0, 4)-(0,
        // 5) and (1, 7)-(0, 5). Origins of the same side are not paired with each other here.
        for ( const auto& [mesh0, element0] : origins0 )
        {
            for ( const auto& [mesh1, element1] : origins1 )
            {
                // Both the mesh and the element must match to skip: element 4 of mesh 0 and
                // element 4 of mesh 1 are different elements.
                if ( mesh0 == mesh1 && element0 == element1 )
                {
                    continue;
                }
                map.add_pair(
                  search_element( type, mesh_id( mesh0 ), element0 ),
                  search_element( type, mesh_id( mesh1 ), element1 ) );
            }
        }
    }

    // Turns contacts between merged elements into pairs of stored ones. It keeps a reference to
    // the context and copies nothing, so the context must outlive it.
    class SearchPairing
    {
    public:
        explicit SearchPairing( const quarn::detail::SearchContext& context )
          : context_( context )
        {
        }

        const quarn::uuid& surface_id( quarn::index_t surface ) const
        {
            return context_.meshes.surfaces[surface].get().id();
        }

        const quarn::uuid& curve_id( quarn::index_t curve ) const
        {
            return context_.meshes.curves[curve].get().id();
        }

        /// Mesh position -> uuid, for surfaces and for curves.
        auto surface_ids() const
        {
            // The lambda holds the address of this object and must not outlive it. The return type
            // is spelled out because a deduced one would copy the uuid at each call.
            return [this]( quarn::index_t surface ) -> const quarn::uuid& {
                return surface_id( surface );
            };
        }

        auto curve_ids() const
        {
            return [this]( quarn::index_t curve ) -> const quarn::uuid& {
                return curve_id( curve );
            };
        }

        void pair_polygons( quarn::MeshElementsMap& map,
                            quarn::index_t polygon0,
                            quarn::index_t polygon1 ) const
        {
            const auto& merger = *context_.surface_merger;
            pair_through_origins( map, "Surface", surface_ids(),
                                  merger.polygon_origins( polygon0 ),
                                  merger.polygon_origins( polygon1 ) );
        }

        void pair_edges( quarn::MeshElementsMap& map,
                         quarn::index_t edge0,
                         quarn::index_t edge1 ) const
        {
            const auto& merger = *context_.curve_merger;
            pair_through_origins( map, "Line", curve_ids(),
                                  merger.edge_origins( edge0 ),
                                  merger.edge_origins( edge1 ) );
        }

        /// Pairs every stored polygon of the merged polygon with the element.
        void pair_polygon_with( quarn::MeshElementsMap& map,
                                quarn::index_t polygon,
                                const quarn::ComponentMeshElement& other ) const
        {
            pair_origins_with( map, "Surface",
                               context_.surface_merger->polygon_origins( polygon ),
                               surface_ids(), other );
        }

        void pair_edge_with( quarn::MeshElementsMap& map,
                             quarn::index_t edge,
                             const quarn::ComponentMeshElement& other ) const
        {
            pair_origins_with( map, "Line",
                               context_.curve_merger->edge_origins( edge ),
                               curve_ids(), other );
        }

    private:
        template< typename Origins, typename MeshIds >
        static void pair_origins_with( quarn::MeshElementsMap& map,
                                       std::string_view type,
                                       const Origins& origins,
                                       const MeshIds& mesh_id,
                                       const quarn::ComponentMeshElement& other )
        {
            // The other element is already a stored one, so only the merged side is expanded: a
            // merged polygon with two origins gives two pairs with the same other element.
            for ( const auto& [mesh, element] : origins )
            {
                map.add_pair( search_element( type, mesh_id( mesh ), element ),
                              other );
            }
        }

        const quarn::detail::SearchContext& context_;
    };

    /// The vertices of `first` that are not vertices of `second`.
    template< std::size_t size >
    absl::InlinedVector< quarn::index_t, size > own_vertices(
      const std::array< quarn::index_t, size >& first,
      const std::array< quarn::index_t, size >& second )
    {
        // The inline capacity equals the input size, so this never allocates, which matters as it
        // runs for each candidate pair of the trees.
        absl::InlinedVector< quarn::index_t, size > own;
        for ( const auto vertex : first )
        {
            // Vertices are compared by merged index, not by position. With {3, 5, 8} against {5,
            // 8, 9} the result is {3}, which tells the callers that two vertices are shared.
            if ( std::find( second.begin(), second.end(), vertex ) ==
                 second.end() )
            {
                own.push_back( vertex );
            }
        }
        return own;
    }

    // Reads exactly three vertices, so the polygon must be a triangle.
    std::array< quarn::index_t, 3 > triangle_vertices(
      const quarn::TriangulatedSurface< 3 >& surface, quarn::index_t polygon )
    {
        return { surface.polygon_vertex( { polygon, 0 } ),
                 surface.polygon_vertex( { polygon, 1 } ),
                 surface.polygon_vertex( { polygon, 2 } ) };
    }

    /// Half-spaces holding a triangle, to tell cheaply that a segment lies
    /// farther than the contact distance from it: both sides of its plane,
    /// and the outer side of the plane through each edge square to it.
    class SearchTriangleBounds
    {
    public:
        explicit SearchTriangleBounds( const quarn::Triangle< 3 >& triangle )
        {
            const auto& corners = triangle.vertices();
            const quarn::Vector< 3 > edge0{ corners[0].get(),
                                            corners[1].get() };
            const quarn::Vector< 3 > edge1{ corners[0].get(),
                                            corners[2].get() };
            const auto normal = edge0.cross( edge1 );
            // This length is twice the area of the triangle, so it is zero for a flat one.
            const auto length = normal.length();
            // Written as a negation so that a NaN length is caught too. Returning here leaves no
            // axis in use, so separates() answers false and the caller falls back on the exact
            // distance.
            if ( !( length > 0. ) || !std::isfinite( length ) )
            {
                return;
            }
            const auto unit = normal * ( 1. / length );
            // Rounding of the edges, normals and offsets: a few units in the
            // last place of the offset's length times the ratio of the
            // edges' product to the normal's length.
            error_ratio_ = 64. * std::numeric_limits< double >::epsilon() *
                           edge0.length() * edge1.length() / length;
            // The axes keep the addresses of the corner points, so those points must outlive this
            // object.
            axes_[0] = { &corners[0].get(), unit };
            for ( quarn::local_index_t e = 0; e < 3; e++ )
            {
                const auto& from = corners[e].get();
                const quarn::Vector< 3 > edge{
                    from, corners[( e + 1 ) % 3].get()
                };
                const auto edge_length = edge.length();
                if ( !( edge_length > 0. ) )
                {
                    return;
                }
                // The cross product points out of the triangle because the normal follows the same
                // corner order. For (0,0,0), (1,0,0), (0,1,0) the unit normal is (0,0,1), and the
                // first edge gives (1,0,0) x (0,0,1) = (0,-1,0), away from the third corner.
                // Reversing the operands would reject segments that touch the triangle.
                axes_[e + 1] = { &from,
                                 edge.cross( unit ) * ( 1. / edge_length ) };
            }
            // Set last, so that leaving early on a bad normal or a zero edge keeps the count at
            // zero and a half-filled set of axes is never used.
            nb_axes_ = 4;
        }

        /// True when both ends lie farther than `distance`, rounding
        /// included, beyond one side of the plane or beyond one edge: the
        /// segment is then farther than `distance` from the triangle.
        bool separates( const quarn::Point< 3 >& from,
                        const quarn::Point< 3 >& to,
                        double distance ) const
        {
            // One separating axis is enough. With no axis the loop does not run and nothing is
            // rejected.
            for ( std::size_t a = 0; a < nb_axes_; a++ )
            {
                const auto& [origin, direction] = axes_[a];
                const auto side = [&]( const quarn::Point< 3 >& point ) {
                    const quarn::Vector< 3 > relative{ *origin, point };
                    const auto value = relative.dot( direction );
                    // The rounding allowance grows with the distance to the axis origin. With a
                    // right angle at the first corner the ratio is about 64 * 2.2e-16 = 1.4e-14,
                    // so a point 1000 away adds about 1.4e-11 to the distance. Thin triangles have
                    // a larger ratio and are rejected less readily.
                    const auto margin =
                      distance + error_ratio_ * relative.length();
                    return value > margin ? 1 : ( value < -margin ? -1 : 0 );
                };
                // A half-space is convex, so when both ends lie in it the whole segment does. Ends
                // on different sides prove nothing, since the segment may pass through the
                // triangle.
                const auto first = side( from );
                // Beyond an edge only outwards; beyond the plane on either
                // side.
                if ( ( first == 1 || ( a == 0 && first == -1 ) ) &&
                     side( to ) == first )
                {
                    return true;
                }
            }
            // False only means that no axis proved the separation; the segment may still be far
            // away, so the caller has to measure it.
            return false;
        }

    private:
        struct Axis
        {
            const quarn::Point< 3 >* origin{ nullptr };
            quarn::Vector< 3 > direction;
        };

        // Index 0 is the plane of the triangle, tested on both sides; 1 to 3 are the edges, tested
        // outwards only. Only the first nb_axes_ entries may be read.
        std::array< Axis, 4 > axes_;
        std::size_t nb_axes_{ 0 };
        double error_ratio_{ 0. };
    };

    /// Whether a segment joining two of the vertices lies within 1e-6 of the
    /// triangle.
    bool own_segments_touch( const quarn::TriangulatedSurface< 3 >& surface,
                             absl::Span< const quarn::index_t > vertices,
                             const quarn::Triangle< 3 >& triangle )
    {
        const SearchTriangleBounds bounds{ triangle };
        // Three vertices give three segments and two give one. With fewer there is no segment, and
        // the result is false.
        for ( std::size_t i = 0; i < vertices.size(); i++ )
        {
            for ( std::size_t j = i + 1; j < vertices.size(); j++ )
            {
                const auto& from = surface.point( vertices[i] );
                const auto& to = surface.point( vertices[j] );
                // This only skips the costlier exact computation. The decision to report a contact
                // is left to the measured distance below.
                if ( bounds.separates( from, to, CONTACT_DISTANCE ) )
                {
                    continue;
                }
                if ( std::get< 0 >( quarn::segment_triangle_distance(
                       quarn::Segment< 3 >{ from, to }, triangle ) ) <=
                     CONTACT_DISTANCE )
                {
                    return true;
                }
            }
        }
        return false;
    }

    // Tests only the parts that the triangles do not share, since a shared vertex or edge is at
    // distance zero and would make all neighbours touch. Vertices are shared when their merged
    // indices are equal.
    bool polygons_touch( const quarn::TriangulatedSurface< 3 >& surface,
                         quarn::index_t polygon0,
                         quarn::index_t polygon1 )
    {
        const auto vertices0 = triangle_vertices( surface, polygon0 );
        const auto vertices1 = triangle_vertices( surface, polygon1 );
        const auto own0 = own_vertices( vertices0, vertices1 );
        const auto own1 = own_vertices( vertices1, vertices0 );
        const auto triangle0 = surface.triangle( polygon0 );
        const auto triangle1 = surface.triangle( polygon1 );
        // One own vertex means that the triangles share an edge, so they touch elsewhere only if
        // one folds onto the other. With the shared edge (0,0,0)-(1,0,0) and own vertices (0,1,0)
        // and (0.2,0.5,0), the second lies inside the first triangle and counts as a contact; with
        // (0,-1,0) instead, both distances are 1 and nothing is reported.
        if ( own0.size() == 1 )
        {
            return quarn::point_triangle_distance(
                     surface.point( own0[0] ), triangle1 ) <= CONTACT_DISTANCE ||
                   ( !own1.empty() &&
                     quarn::point_triangle_distance( surface.point( own1[0] ),
                                                     triangle0 ) <=
                       CONTACT_DISTANCE );
        }
        // Both directions are needed, because an edge of one triangle may pierce the other while
        // none of the other's edges comes near the first. Triangles {0, 1, 2} and {0, 3, 4} test
        // segment 1-2 against the second and 3-4 against the first; the segments through vertex 0
        // are left out as they touch by construction.
        return own_segments_touch( surface, own0, triangle1 ) ||
               own_segments_touch( surface, own1, triangle0 );
    }

    bool edges_touch( const quarn::EdgedCurve< 3 >& curve,
                      quarn::index_t edge0,
                      quarn::index_t edge1 )
    {
        const auto& vertices0 = curve.edge_vertices( edge0 );
        const auto& vertices1 = curve.edge_vertices( edge1 );
        const auto own0 = own_vertices( vertices0, vertices1 );
        const auto own1 = own_vertices( vertices1, vertices0 );
        // With one shared end, the full segment distance would be zero for every pair of
        // consecutive edges. Measuring the free ends instead reports only edges that fold back
        // over each other.
        if ( own0.size() == 1 )
        {
            return quarn::point_segment_distance( curve.point( own0[0] ),
                                                  curve.segment( edge1 ) ) <=
                     CONTACT_DISTANCE ||
                   ( !own1.empty() &&
                     quarn::point_segment_distance( curve.point( own1[0] ),
                                                    curve.segment( edge0 ) ) <=
                       CONTACT_DISTANCE );
        }
        // Edges with no common end have nothing to exclude, so the plain distance between the
        // segments decides.
        return std::get< 0 >( quarn::segment_segment_distance(
                 curve.segment( edge0 ), curve.segment( edge1 ) ) ) <=
               CONTACT_DISTANCE;
    }

    quarn::BoundingBox< 3 > point_query_box( const quarn::Point< 3 >& point )
    {
        quarn::BoundingBox< 3 > box;
        box.add_point( point );
        // A single point gives a box of no extent; widening makes it a cube of side 2e-6 that also
        // meets element boxes the point lies just outside of.
        box.extends( CONTACT_DISTANCE );
        return box;
    }

    // Lets a caller ignore a point that coincides with a corner of the triangle. Positions are
    // compared with the tolerance of inexact_equal, since the point comes from a stored point set
    // and has no index in the merged surface.
    bool is_a_vertex_of( const quarn::Point< 3 >& point,
                         const quarn::TriangulatedSurface< 3 >& surface,
                         quarn::index_t polygon )
    {
        for ( const auto vertex : triangle_vertices( surface, polygon ) )
        {
            if ( point.inexact_equal( surface.point( vertex ) ) )
            {
                return true;
            }
        }
        return false;
    }

    /// The pairs (i, j), i < j, of elements whose boxes, widened by the
    /// contact distance, meet and which touch, ordered by i then by the tree's order of j. Elements are
    /// taken by chunks on the task pool, each collecting its own pairs,
    /// delivered in chunk order: the same list on any number of threads.
    template< typename BoxOf, typename Touch >
    std::vector< ElementPair > self_contacts( const quarn::AABBTree< 3 >& tree,
                                              const BoxOf& box_of,
                                              const Touch& touch )
    {
        constexpr quarn::index_t CHUNK{ 4096 };
        const auto nb_elements = tree.nb_bboxes();
        // Rounds up: 10000 elements make 3 chunks, the last one holding 1808, and an empty tree
        // makes none.
        const auto nb_chunks = ( nb_elements + CHUNK - 1 ) / CHUNK;
        // Sized before the tasks start and not resized later. Each task writes only to the entry
        // of its own chunk, so no lock is needed.
        std::vector< std::vector< ElementPair > > chunks( nb_chunks );
        quarn::async::parallel_for(
          0, nb_chunks, 1, [&]( quarn::index_t chunk ) {
              auto& contacts = chunks[chunk];
              const auto end = std::min( nb_elements, ( chunk + 1 ) * CHUNK );
              for ( quarn::index_t element = chunk * CHUNK; element < end;
                    element++ )
              {
                  // Tree boxes and mesh elements are matched by index, so the tree must be built
                  // from the same mesh that the box function reads.
                  auto box = box_of( element );
                  box.extends( CONTACT_DISTANCE );
                  tree.compute_bbox_element_bbox_intersections(
                    box, [&]( quarn::index_t other ) {
                        // The index test comes first: it drops the element's own box and keeps
                        // each pair once, before any distance is computed. As this runs in several
                        // tasks, the touch function must only read shared data.
                        if ( other > element && touch( element, other ) )
                        {
                            contacts.emplace_back( element, other );
                        }
                        return false;
                    } );
              }
          } );
        std::vector< ElementPair > contacts;
        for ( auto& chunk : chunks )
        {
            contacts.insert( contacts.end(), chunk.begin(), chunk.end() );
        }
        return contacts;
    }

    std::vector< ElementPair > polygon_contacts(
      const quarn::TriangulatedSurface< 3 >& surface,
      const quarn::AABBTree< 3 >& tree )
    {
        return self_contacts(
          tree,
          [&surface]( quarn::index_t polygon ) {
              return surface.triangle( polygon ).bounding_box();
          },
          [&surface]( quarn::index_t polygon0, quarn::index_t polygon1 ) {
              return polygons_touch( surface, polygon0, polygon1 );
          } );
    }

    std::vector< ElementPair > edge_contacts(
      const quarn::EdgedCurve< 3 >& curve, const quarn::AABBTree< 3 >& tree )
    {
        return self_contacts(
          tree,
          [&curve]( quarn::index_t edge ) {
              return curve.segment( edge ).bounding_box();
          },
          [&curve]( quarn::index_t edge0, quarn::index_t edge1 ) {
              return edges_touch( curve, edge0, edge1 );
          } );
    }
    /// Isolated nodes for the dropped stored polygons.
    quarn::MeshElementsMap merge_loss_map(
      const quarn::detail::SearchContext& context,
      const std::vector< std::vector< quarn::index_t > >& losses )
    {
        // A dropped polygon has no counterpart in the merged surface, so no contact can be found
        // for it there. An isolated node still makes the map hold an element.
        quarn::MeshElementsMap map{ context.meshes };
        for ( quarn::index_t s = 0; s < losses.size(); s++ )
        {
            const auto& surface = context.meshes.surfaces[s].get();
            for ( const auto p : losses[s] )
            {
                // Position s in the list is also the position of the surface in the meshes, so the
                // list must have been built from the same context.
                map.add_isolated_graph_node( search_element( "Surface", surface.id(), p ) );
            }
        }
        return map;
    }
} // namespace

namespace quarn::detail
{
    SearchContext::SearchContext( Meshes meshes_in )
      : meshes( std::move( meshes_in ) )
    {
        // The mergers are given lists of references built from the context's own meshes. The
        // surfaces are listed through their base type, as the merger takes general surface meshes.
        std::vector< std::reference_wrapper< const SurfaceMesh< 3 > > >
          surfaces( meshes.surfaces.begin(), meshes.surfaces.end() );
        std::vector< std::reference_wrapper< const EdgedCurve< 3 > > > curves(
          meshes.curves.begin(), meshes.curves.end() );
        surface_merger = std::make_unique< SurfaceMeshMerger< 3 > >(
          surfaces, CONTACT_DISTANCE );
        curve_merger =
          std::make_unique< EdgedCurveMerger< 3 > >( curves, CONTACT_DISTANCE );
        // Ownership stays in the private member, while merged_surface is only a typed view of the
        // same object. Replacing the owner without resetting the view would leave it dangling.
        merged_surface_mesh_ = surface_merger->merge();
        // The passes need triangles, and the merger returns a general surface mesh, so the type is
        // checked once here and the passes can dereference the pointer freely.
        merged_surface = dynamic_cast< const TriangulatedSurface< 3 >* >(
          merged_surface_mesh_.get() );
        if ( merged_surface == nullptr )
        {
            throw KernovaException( "[SearchContext] The merged surface is not "
                                    "a triangulated surface" );
        }
        merged_curve = curve_merger->merge();
    }

    // Defined here because the header only declares the merger types, and destroying the unique
    // pointers needs their full definitions.
    SearchContext::~SearchContext() = default;

    MeshElementsMap inspector_pass( const SearchContext& context )
    {
        MeshElementsMap map{ context.meshes };
        const SearchPairing pairing{ context };
        for ( const auto& [polygon0, polygon1] :
              TriangulatedSurfaceIntersections< 3 >{ *context.merged_surface }
                .intersecting_elements() )
        {
            pairing.pair_polygons( map, polygon0, polygon1 );
        }
        // Each stored curve is tested on its own and not through the merged curve, so the edge
        // index found is already a stored one and only the polygon needs its origins.
        for ( index_t c = 0; c < context.meshes.curves.size(); c++ )
        {
            const auto& curve = context.meshes.curves[c].get();
            for ( const auto& [polygon, edge] :
                  SurfaceCurveIntersections< 3 >{ *context.merged_surface,
                                                  curve }
                    .intersecting_elements() )
            {
                pairing.pair_polygon_with(
                  map, polygon, search_element( "Line", curve.id(), edge ) );
            }
        }
        return map;
    }

    MeshElementsMap tree_pass( const SearchContext& context )
    {
        MeshElementsMap map{ context.meshes };
        const SearchPairing pairing{ context };
        const auto& surface = *context.merged_surface;
        const auto& merged_curve = *context.merged_curve;
        // The trees are built from the merged meshes, so the indices they report are merged ones
        // and go through the origins before they reach the map.
        const auto surface_tree = create_aabb_tree( surface );
        const auto curve_tree = create_aabb_tree( merged_curve );

        for ( const auto& [polygon0, polygon1] :
              polygon_contacts( surface, surface_tree ) )
        {
            pairing.pair_polygons( map, polygon0, polygon1 );
        }

        // Points are taken from the stored sets and need no translation. A point on a corner of
        // the polygon is skipped, while one inside it or in the middle of an edge is recorded: for
        // the corner (0,0,0) and the edge to (1,0,0), the point (0,0,0) is ignored and (0.5,0,0)
        // is paired.
        for ( const auto& point_set_reference : context.meshes.point_sets )
        {
            const auto& point_set = point_set_reference.get();
            for ( index_t v = 0; v < point_set.nb_vertices(); v++ )
            {
                const auto& point = point_set.point( v );
                const auto box = point_query_box( point );
                const auto corner = search_element( "Corner", point_set.id(), v );
                surface_tree.compute_bbox_element_bbox_intersections(
                  box, [&]( index_t polygon ) {
                      if ( point_triangle_distance(
                             point, surface.triangle( polygon ) ) <=
                             CONTACT_DISTANCE &&
                           !is_a_vertex_of( point, surface, polygon ) )
                      {
                          pairing.pair_polygon_with( map, polygon, corner );
                      }
                      return false;
                  } );
            }
        }

        // A second walk over the same points, which puts every point-polygon pair in the map
        // before the first point-edge pair. Fusing the two loops would change the order of the
        // pairs.
        for ( const auto& point_set_reference : context.meshes.point_sets )
        {
            const auto& point_set = point_set_reference.get();
            for ( index_t v = 0; v < point_set.nb_vertices(); v++ )
            {
                const auto& point = point_set.point( v );
                const auto box = point_query_box( point );
                const auto corner = search_element( "Corner", point_set.id(), v );
                curve_tree.compute_bbox_element_bbox_intersections(
                  box, [&]( index_t edge ) {
                      // The ends are excluded for the same reason as the polygon corners: a point
                      // at the end of an edge already matches a vertex of the curve.
                      const auto& ends = merged_curve.edge_vertices( edge );
                      if ( point_segment_distance(
                             point, merged_curve.segment( edge ) ) <=
                             CONTACT_DISTANCE &&
                           !point.inexact_equal( merged_curve.point( ends[0] ) ) &&
                           !point.inexact_equal( merged_curve.point( ends[1] ) ) )
                      {
                          pairing.pair_edge_with( map, edge, corner );
                      }
                      return false;
                  } );
            }
        }

        for ( const auto& curve_reference : context.meshes.curves )
        {
            const auto& curve = curve_reference.get();
            for ( index_t e = 0; e < curve.nb_edges(); e++ )
            {
                // The segment comes from the stored curve but is tested against merged triangles,
                // so the edge keeps its stored index and only the polygon is expanded to its
                // origins.
                const auto segment = curve.segment( e );
                auto box = segment.bounding_box();
                box.extends( CONTACT_DISTANCE );
                const auto line = search_element( "Line", curve.id(), e );
                surface_tree.compute_bbox_element_bbox_intersections(
                  box, [&]( index_t polygon ) {
                      if ( std::get< 0 >( segment_triangle_distance(
                             segment, surface.triangle( polygon ) ) ) <=
                           CONTACT_DISTANCE )
                      {
                          pairing.pair_polygon_with( map, polygon, line );
                      }
                      return false;
                  } );
            }
        }

        // Here both sides are merged edges, so both are expanded through the curve merger.
        for ( const auto& [edge0, edge1] :
              edge_contacts( merged_curve, curve_tree ) )
        {
            pairing.pair_edges( map, edge0, edge1 );
        }
        return map;
    }

    std::vector< std::vector< index_t > > merge_losses( const SearchContext& context )
    {
        // One list per stored surface, empty when nothing was dropped, so that a list's position
        // identifies its surface.
        std::vector< std::vector< index_t > > losses( context.meshes.surfaces.size() );
        for ( index_t s = 0; s < context.meshes.surfaces.size(); s++ )
        {
            const auto& surface = context.meshes.surfaces[s].get();
            for ( index_t p = 0; p < surface.nb_polygons(); p++ )
            {
                // A polygon without a merged index counts as dropped. If polygons 2 and 4 of a
                // surface have none, its list is {2, 4}; the upward loop keeps the list sorted.
                if ( context.surface_merger->polygon_in_merged( s, p ) == NO_ID )
                {
                    losses[s].push_back( p );
                }
            }
        }
        return losses;
    }

    MeshElementsMap merge_loss_pass( const SearchContext& context )
    {
        return merge_loss_map( context, merge_losses( context ) );
    }

    bool join_search_passes(
      absl::Span< const async::Task< MeshElementsMap > > passes,
      MeshElementsMap& main_map )
    {
        bool found{ false };
        for ( const auto& pass : passes )
        {
            const auto& map = pass.get();
            // The test is on elements and not on pairs, so a map with only isolated nodes still
            // goes on and sets the flag, although it has no pair to copy.
            if ( !map.contains_elements() )
            {
                continue;
            }
            for ( index_t p = 0; p < map.nb_pairs(); p++ )
            {
                const auto [element0, element1] = map.pair( p );
                // Only pairs are copied. Isolated nodes stay in the map of their pass, so the main
                // map alone does not show the dropped polygons.
                main_map.add_pair( element0, element1 );
            }
            found = true;
        }
        return found;
    }

    SearchResult search_crossing_elements( const Meshes& meshes )
    {
        // Built completely before any task starts and declared outside the group, since all three
        // tasks hold a reference to it.
        const SearchContext context{ meshes };
        SearchResult result{ MeshElementsMap{ meshes }, false, 0, {} };
        async::run_group( [&context, &result]( async::TaskGroup& group ) {
            // The order of this list matters twice: it fixes the order in which pairs enter the
            // main map, and the merge losses are read back by position below.
            const std::vector< async::Task< MeshElementsMap > > passes{
                group.spawn( [&context] { return inspector_pass( context ); } ),
                group.spawn( [&context] { return tree_pass( context ); } ),
                group.spawn( [&context, &result] {
                    // Only this task writes to the result while the others run. Another task
                    // touching the same field would need synchronisation.
                    result.merge_losses = merge_losses( context );
                    return merge_loss_map( context, result.merge_losses );
                } )
            };
            // Everything below reads what the tasks produced, including the merge losses written
            // into the result, so it must stay after this wait.
            group.wait();
            result.found = join_search_passes( passes, result.map );
            // Index 2 is the merge loss pass, whose graph holds nothing but the isolated nodes of
            // dropped polygons, so its number of vertices serves as their count.
            result.nb_merge_losses = passes[2].get().graph().nb_vertices();
        } );
        return result;
    }
} // namespace quarn::detail
