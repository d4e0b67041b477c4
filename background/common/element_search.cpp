/*
 * Finds the mesh element that holds a point, or one at the mesh border, through a bounding-box
 * tree over copied points and element vertex indices. SearchedElements adapts the two mesh kinds,
 * SearchSnapshot copies the mesh and builds the tree, and Impl keeps the two together. A point
 * query first looks for an element at distance exactly 0 among the boxes holding the point, and
 * falls back to the nearest element within a tolerance. The tree returns positions in the
 * snapshot's element list, so both must come from the same build, which has to finish before a
 * query starts.
 */
#include <background/common/element_search.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/async/parallel_for.h>
#include <kernova/geometry/detail/element_frame.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/aabb.h>
#include <tuple>
#include <vector>

namespace
{
    // An absolute distance in the mesh's own units, with the limit itself accepted: a point 5e-7
    // outside still gets its nearest element, one 2e-6 outside gets none.
    constexpr double CONTAINMENT_TOLERANCE{ 1e-6 };

    /// Whether an element holds a point, from a cheap test before the
    /// distance is computed.
    enum struct SearchContainment
    {
        inside,
        outside,
        // Neither answer is certain, so the caller has to compute the distance.
        unsure
    };

    /// How the search reads the elements of each mesh kind and measures
    /// them.
    template< typename Mesh >
    struct SearchedElements;

    template<>
    struct SearchedElements< quarn::TetrahedralSolid< 3 > >
    {
        static constexpr quarn::index_t nb_vertices = 4;
        using Points = std::array< const quarn::Point< 3 >*, nb_vertices >;

        static quarn::index_t count( const quarn::TetrahedralSolid< 3 >& mesh )
        {
            return mesh.nb_polyhedra();
        }

        static std::array< quarn::index_t, 4 > vertices(
          const quarn::TetrahedralSolid< 3 >& mesh,
          quarn::index_t t )
        {
            // The mesh's vertex order is kept: the sign of the determinant in containment depends
            // on it, and is_snapshot_of compares it position by position.
            const auto v = mesh.polyhedron_vertices( t );
            return { v[0], v[1], v[2], v[3] };
        }

        /// The distance and nearest point of DistanceToTetrahedron.
        static std::tuple< double, quarn::Point< 3 > > distance(
          const quarn::Point< 3 >& query,
          const Points& v )
        {
            const auto closest = quarn::detail::point_tetrahedron_closest(
              query, quarn::Tetrahedron{ *v[0], *v[1], *v[2], *v[3] } );
            return { closest.distance, closest.point };
        }

        /// inside: the distance above is exactly 0 (the same signed volumes
        /// it starts from); outside: the point lies beyond a facet's plane
        /// by far more than rounding, so that distance is positive.
        static SearchContainment containment( const quarn::Point< 3 >& query,
                                              const Points& v )
        {
            const quarn::detail::TetrahedronFrame frame{ v };
            // The signs of the volumes cannot be relied on for a degenerate frame, so the distance
            // decides.
            if ( frame.is_degenerate() )
            {
                return SearchContainment::unsure;
            }
            auto volumes = frame.weights( query );
            // A negative determinant means the vertices are ordered the other way round, which
            // flips every sign. Weights of -1, -2, -1 and -2 become 1, 2, 1 and 2, so that below a
            // negative volume means beyond a facet for either order.
            if ( frame.determinant < 0 )
            {
                for ( auto& volume : volumes )
                {
                    volume = -volume;
                }
            }
            // Zero counts as inside, so points on a facet, an edge or a vertex are accepted. A NaN
            // volume fails the comparison and cannot give inside.
            if ( volumes[0] >= 0 && volumes[1] >= 0 && volumes[2] >= 0 &&
                 volumes[3] >= 0 )
            {
                return SearchContainment::inside;
            }
            // Every length in the volumes is at most `size`; their rounding
            // is about 1e-15 size^3, and a volume of -1e-10 size^3 puts the
            // point at least 1e-10 size beyond the facet's plane.
            const auto size = std::sqrt( std::max( { frame.e1.length2(),
                                                     frame.e2.length2(),
                                                     frame.e3.length2() } ) ) +
                              quarn::Vector< 3 >{ *v[0], query }.length();
            // Scales with the cube of the size, as volumes do. With a size of 2 the margin is
            // -8e-10: a volume of -1e-9 is outside, one of -1e-10 remains unsure.
            const auto margin = -1e-10 * size * size * size;
            for ( const auto volume : volumes )
            {
                if ( volume < margin )
                {
                    return SearchContainment::outside;
                }
            }
            // Some volume is negative but too close to zero for its sign to be trusted.
            return SearchContainment::unsure;
        }
    };

    template<>
    struct SearchedElements< quarn::TriangulatedSurface< 2 > >
    {
        static constexpr quarn::index_t nb_vertices = 3;
        using Points = std::array< const quarn::Point< 2 >*, nb_vertices >;

        static quarn::index_t count(
          const quarn::TriangulatedSurface< 2 >& mesh )
        {
            return mesh.nb_polygons();
        }

        static std::array< quarn::index_t, 3 > vertices(
          const quarn::TriangulatedSurface< 2 >& mesh,
          quarn::index_t t )
        {
            return { mesh.polygon_vertex( { t, 0 } ),
                     mesh.polygon_vertex( { t, 1 } ),
                     mesh.polygon_vertex( { t, 2 } ) };
        }

        /// The distance and nearest point of DistanceToTriangle.
        static std::tuple< double, quarn::Point< 2 > > distance(
          const quarn::Point< 2 >& query,
          const Points& v )
        {
            const auto closest = quarn::detail::point_triangle_closest(
              query, quarn::Triangle< 2 >{ *v[0], *v[1], *v[2] } );
            return { closest.distance, closest.point };
        }

        // There is no cheap test for triangles: each candidate whose box holds the point goes
        // through distance, which gives the same answer at a higher cost.
        static SearchContainment containment( const quarn::Point< 2 >&,
                                              const Points& )
        {
            return SearchContainment::unsure;
        }
    };

    /// The mesh's points and elements as they were: all the search reads.
    template< typename Mesh >
    struct SearchSnapshot
    {
        using Elements = SearchedElements< Mesh >;
        static constexpr auto dimension =
          quarn::internal::detail::MeshDimension< Mesh >::value;
        using Vertices = std::array< quarn::index_t, Elements::nb_vertices >;

        explicit SearchSnapshot( const Mesh& mesh )
        {
            points.reserve( mesh.nb_vertices() );
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                points.push_back( mesh.point( v ) );
            }
            // Sized from the mesh before the loop, which takes its bound from this vector.
            elements.resize( Elements::count( mesh ) );
            for ( quarn::index_t e = 0; e < elements.size(); e++ )
            {
                elements[e] = Elements::vertices( mesh, e );
            }
        }

        /// Whether it holds the mesh's points and elements as they are.
        bool is_snapshot_of( const Mesh& mesh ) const
        {
            // Comparing the counts first also keeps the loops below from reading past the end of
            // either vector.
            if ( points.size() != mesh.nb_vertices() ||
                 elements.size() != Elements::count( mesh ) )
            {
                return false;
            }
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                // A moved vertex alone makes the snapshot stale, since the boxes and distances
                // depend on it.
                if ( points[v] != mesh.point( v ) )
                {
                    return false;
                }
            }
            for ( quarn::index_t e = 0; e < elements.size(); e++ )
            {
                // The arrays are compared in order: the same vertices listed differently count as
                // a change.
                if ( elements[e] != Elements::vertices( mesh, e ) )
                {
                    return false;
                }
            }
            return true;
        }

        // The result points into `points`, so it is valid only while this snapshot lives and that
        // vector is not changed.
        typename Elements::Points element_points( quarn::index_t e ) const
        {
            typename Elements::Points result;
            for ( quarn::index_t v = 0; v < Elements::nb_vertices; v++ )
            {
                result[v] = &points[elements[e][v]];
            }
            return result;
        }

        /// Box of each element from its vertices in order, as the mesh's
        /// tree has them.
        quarn::AABBTree< dimension > tree() const
        {
            // Box i belongs to element i, which lets a position returned by the tree be used
            // directly as an element index.
            std::vector< quarn::BoundingBox< dimension > > boxes(
              elements.size() );
            // Each task writes only the boxes of its own range and reads shared data that does not
            // change, so no lock is needed.
            quarn::async::parallel_for(
              0,
              static_cast< quarn::index_t >( elements.size() ),
              [&]( quarn::index_t first, quarn::index_t last )
              {
                  for ( auto e = first; e < last; e++ )
                  {
                      for ( const auto v : elements[e] )
                      {
                          boxes[e].add_point( points[v] );
                      }
                  }
              } );
            return quarn::AABBTree< dimension >{ boxes };
        }

        std::vector< quarn::Point< dimension > > points;
        std::vector< Vertices > elements;
    };
} // namespace

namespace quarn
{
    namespace internal
    {
        // Either snapshot_ is null and queries find nothing, or tree_ was built from that
        // snapshot. reinitialize keeps this rule even when it throws.
        template< typename Mesh >
        class ElementSearch< Mesh >::Impl
        {
            using Snapshot = SearchSnapshot< Mesh >;
            using Elements = SearchedElements< Mesh >;

        public:
            Impl() = default;

            explicit Impl( const Mesh& mesh ) { reinitialize( mesh ); }

            void reinitialize( const Mesh& mesh )
            {
                // An unchanged mesh costs one linear comparison instead of a new copy and tree.
                if ( snapshot_ && snapshot_->is_snapshot_of( mesh ) )
                {
                    return;
                }
                // The old state is dropped before the new one is built. If building throws, the
                // search is left empty rather than answering for the former mesh, and the two
                // copies never take memory together.
                tree_ = AABBTree< dimension >{};
                snapshot_.reset();
                auto snapshot = std::make_unique< Snapshot >( mesh );
                tree_ = snapshot->tree();
                // Stored last, once the tree is complete: an exception from tree() leaves
                // snapshot_ null.
                snapshot_ = std::move( snapshot );
            }

            std::optional< index_t > closest_element(
              const Point< dimension >& point ) const
            {
                // Both tests are needed: a default-made search has no snapshot, while a mesh
                // without elements gives a snapshot whose tree has no boxes.
                if ( !snapshot_ || tree_.nb_bboxes() == 0 )
                {
                    return std::nullopt;
                }
                // A point inside an element is answered here without the nearest-element search,
                // and with the same element that search would give.
                if ( const auto element = containing_element( point ) )
                {
                    return element;
                }
                const auto [element, nearest, distance] =
                  tree_.closest_element_box( point, distance_to() );
                if ( distance > CONTAINMENT_TOLERANCE )
                {
                    return std::nullopt;
                }
                return element;
            }

            index_t border_element() const
            {
                if ( !snapshot_ || tree_.nb_bboxes() == 0 )
                {
                    return NO_ID;
                }
                // The mesh point nearest to a point outside the box lies on
                // the mesh border, so does the element holding it.
                const auto& box = tree_.bounding_box();
                // A box from (0,0,0) to (3,3,3), whose diagonal is (3,3,3), gives the point
                // (6,6,6).
                Point< dimension > far = box.max() + box.diagonal();
                for ( local_index_t c = 0; c < dimension; c++ )
                {
                    // Adding the diagonal can overflow for huge coordinates. The box's own maximum
                    // corner then stands in for the whole point, so the remaining coordinates need
                    // no check.
                    if ( !std::isfinite( far.value( c ) ) )
                    {
                        far = box.max();
                        break;
                    }
                }
                // No tolerance applies here: the nearest element is the answer at whatever
                // distance.
                return std::get< 0 >(
                  tree_.closest_element_box( far, distance_to() ) );
            }

        private:
            // The returned function captures `this` and reads snapshot_ when called, so it needs a
            // snapshot and must not outlive this object.
            auto distance_to() const
            {
                return [this]( const Point< dimension >& query, index_t e ) {
                    return Elements::distance( query,
                                               snapshot_->element_points( e ) );
                };
            }

            /// The element the closest-element query gives when the point
            /// lies in one (distance 0): the first element at distance 0
            /// among those whose box holds the point, in the tree's order,
            /// which is the order that query meets them in. Empty when none
            /// holds the point or a coordinate is not finite.
            std::optional< index_t > containing_element(
              const Point< dimension >& point ) const
            {
                BoundingBox< dimension > box;
                for ( local_index_t c = 0; c < dimension; c++ )
                {
                    // The result is empty, and closest_element goes on to the nearest-element
                    // query.
                    if ( !std::isfinite( point.value( c ) ) )
                    {
                        return std::nullopt;
                    }
                }
                // A box reduced to the point itself, so the boxes it intersects are those holding
                // the point.
                box.add_point( point );
                std::optional< index_t > found;
                tree_.compute_bbox_element_bbox_intersections(
                  box,
                  [&]( index_t e )
                  {
                      const auto points = snapshot_->element_points( e );
                      const auto containment =
                        Elements::containment( point, points );
                      // An unsure element is kept only at distance exactly 0. A point 5e-7 outside
                      // is refused here and left to the tolerance in closest_element.
                      if ( containment == SearchContainment::outside ||
                           ( containment == SearchContainment::unsure &&
                             std::get< 0 >(
                               Elements::distance( point, points ) ) != 0 ) )
                      {
                          return false;
                      }
                      found = e;
                      // Ends the traversal, which keeps the first match in the tree's order.
                      return true;
                  } );
                return found;
            }

            std::unique_ptr< Snapshot > snapshot_;
            AABBTree< dimension > tree_;
        };

        // An Impl is made even without a mesh, because the queries use impl_ without testing it.
        template< typename Mesh >
        ElementSearch< Mesh >::ElementSearch()
          : impl_{ std::make_unique< Impl >() }
        {
        }

        template< typename Mesh >
        ElementSearch< Mesh >::ElementSearch( const Mesh& mesh )
          : impl_{ std::make_unique< Impl >( mesh ) }
        {
        }

        // The source is left with a null impl_: it may then be destroyed or assigned to, but not
        // queried or rebuilt.
        template< typename Mesh >
        ElementSearch< Mesh >::ElementSearch( ElementSearch&& ) noexcept =
          default;

        template< typename Mesh >
        ElementSearch< Mesh >& ElementSearch< Mesh >::operator=(
          ElementSearch&& ) noexcept = default;

        // Defaulted here, where Impl is complete, as the unique_ptr needs to delete it.
        template< typename Mesh >
        ElementSearch< Mesh >::~ElementSearch() = default;

        template< typename Mesh >
        std::optional< index_t >
        ElementSearch< Mesh >::initial_containing_element(
          const Point< dimension >& point ) const
        {
            return impl_->closest_element( point );
        }

        template< typename Mesh >
        index_t ElementSearch< Mesh >::initial_border_element() const
        {
            return impl_->border_element();
        }

        // The unnamed key carries no data: requiring it restricts who can call this.
        template< typename Mesh >
        void ElementSearch< Mesh >::reinitialize_elements_tree(
          const Mesh& mesh,
          PassKey< ElementSearchBuilder< Mesh > > )
        {
            impl_->reinitialize( mesh );
        }

        // The members are defined in this source file, so other code can link only to the meshes
        // instantiated here. Another kind needs its own SearchedElements specialization and a line
        // here.
        template class ElementSearch< TetrahedralSolid< 3 > >;
        template class ElementSearch< TriangulatedSurface< 2 > >;
    } // namespace internal
} // namespace quarn
