#pragma once

#include <absl/types/span.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/detail/box_simplex_intersection.h>
#include <limits>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn
{
    namespace detail
    {
        /// A node of the tree and its range [begin, end) of sorted leaves.
        /// The two children of a node are stored side by side, and the
        /// children of a left child right after them, so that a descent
        /// reads both children at once and mostly contiguous memory: with
        /// m = begin + (end - begin) / 2, the children of a node are at
        /// `children` and `children` + 1, the left one's children at
        /// `children` + 2, the right one's at `children` + 2 (m - begin).
        struct AABBNode
        {
            static AABBNode root( index_t nb_leaves )
            {
                return { 0, 0, nb_leaves, 1 };
            }

            bool is_leaf() const { return end - begin == 1; }

            index_t middle() const { return begin + ( end - begin ) / 2; }

            AABBNode left() const
            {
                return { children, begin, middle(), children + 2 };
            }

            AABBNode right() const
            {
                return { children + 1,
                         middle(),
                         end,
                         children + 2 * ( middle() - begin ) };
            }

            index_t index;
            index_t begin;
            index_t end;
            index_t children;
        };

        /// Storage of large read-mostly arrays: aligned and advised to use
        /// huge pages when large (fewer page faults and TLB misses).
        void* allocate_tree_storage( std::size_t bytes );

        void deallocate_tree_storage( void* pointer, std::size_t bytes );

        /// Tree storage whose elements are left unconstructed on resize: the
        /// build constructs each of them once, in the thread computing it.
        template< typename T >
        struct TreeAllocator
        {
            using value_type = T;

            TreeAllocator() = default;

            template< typename U >
            TreeAllocator( const TreeAllocator< U >& )
            {
            }

            T* allocate( std::size_t size )
            {
                return static_cast< T* >(
                  allocate_tree_storage( size * sizeof( T ) ) );
            }

            void deallocate( T* pointer, std::size_t size )
            {
                deallocate_tree_storage( pointer, size * sizeof( T ) );
            }

            template< typename U >
            void construct( U* )
            {
            }

            template< typename U, typename... Args >
            void construct( U* pointer, Args&&... args )
            {
                ::new ( static_cast< void* >( pointer ) )
                  U( std::forward< Args >( args )... );
            }

            template< typename U >
            bool operator==( const TreeAllocator< U >& ) const
            {
                return true;
            }
        };

        /// Euclidean distance from the point to the box, 0 inside. Finite
        /// inputs never overflow below the largest double; NaN gives 0.
        template< index_t dimension >
        inline double box_point_distance( const BoundingBox< dimension >& box,
                                          const Point< dimension >& point )
        {
            std::array< double, dimension > gaps;
            double largest{ 0 };
            for ( local_index_t i = 0; i < dimension; i++ )
            {
                const auto value = point.value( i );
                const auto below = box.min().value( i ) - value;
                const auto above = value - box.max().value( i );
                gaps[i] = below > 0 ? below : ( above > 0 ? above : 0 );
                largest = std::max( largest, gaps[i] );
            }
            if ( largest == 0 )
            {
                return 0;
            }
            double sum{ 0 };
            if ( largest < 1e150 )
            {
                for ( const auto gap : gaps )
                {
                    sum += gap * gap;
                }
                return std::sqrt( sum );
            }
            for ( const auto gap : gaps )
            {
                const auto ratio = gap / largest;
                sum += ratio * ratio;
            }
            return largest * std::sqrt( sum );
        }
    } // namespace detail

    /// Bounding-box tree over a fixed list of boxes (box i = element i).
    ///
    /// Built once by median splits along the axis of largest spread of the
    /// box centres, read-only afterwards: every query is const, allocates
    /// nothing beyond its result and may run concurrently with others.
    /// Traversals are depth-first, left child before right child. Actions
    /// return true to stop the whole traversal.
    template< index_t dimension >
    class AABBTree
    {
    public:
        AABBTree();

        explicit AABBTree( absl::Span< const BoundingBox< dimension > > boxes );

        AABBTree( const AABBTree& );
        AABBTree( AABBTree&& ) noexcept;
        AABBTree& operator=( const AABBTree& );
        AABBTree& operator=( AABBTree&& ) noexcept;
        ~AABBTree();

        index_t nb_bboxes() const
        {
            return static_cast< index_t >( elements_.size() );
        }

        /// Box of all boxes; empty for an empty tree.
        const BoundingBox< dimension >& bounding_box() const;

        /// The element minimising eval(query, element) -> (distance, nearest
        /// point), with that point and distance. Ties keep the first element
        /// met (children are visited nearer box first, left on equal
        /// distances). An empty tree gives {NO_ID, origin, 0}.
        template< typename EvalDistance >
        std::tuple< index_t, Point< dimension >, double > closest_element_box(
          const Point< dimension >& query,
          const EvalDistance& eval ) const;

        /// Every element whose box contains the point, in traversal order.
        std::vector< index_t > containing_boxes(
          const Point< dimension >& point ) const;

        /// action(element) for every element whose box meets the box.
        template< typename Action >
        void compute_bbox_element_bbox_intersections(
          const BoundingBox< dimension >& box,
          Action&& action ) const
        {
            traverse( [&box]( const BoundingBox< dimension >& node_box )
                      { return node_box.intersects( box ); },
                      action );
        }

        /// action(i, j), i < j, once for every unordered pair of distinct
        /// elements whose boxes meet.
        template< typename Action >
        void compute_self_element_bbox_intersections( Action&& action ) const
        {
            if ( nb_bboxes() > 1 )
            {
                self_intersections( root(), action );
            }
        }

        /// action(mine, theirs) for every pair of an element of this tree and
        /// one of `other` whose boxes meet.
        template< typename Action >
        void compute_other_element_bbox_intersections( const AABBTree& other,
                                                       Action&& action ) const
        {
            if ( nb_bboxes() > 0 && other.nb_bboxes() > 0 )
            {
                cross_intersections(
                  *this, root(), other, other.root(), action );
            }
        }

        /// The segment, triangle, ray and line traversals visit every element
        /// whose box meets the object (exact tests, which raise
        /// KernovaException on non-finite coordinates).
        template< typename Action >
        void compute_segment_element_bbox_intersections(
          const Segment< dimension >& segment,
          Action&& action ) const
        {
            traverse_simplex< 2 >( segment, action );
        }

        template< typename Action >
        void compute_triangle_element_bbox_intersections(
          const Triangle< dimension >& triangle,
          Action&& action ) const
        {
            traverse_simplex< 3 >( triangle, action );
        }

        template< typename Action >
        void compute_ray_element_bbox_intersections(
          const Ray< dimension >& ray,
          Action&& action ) const
        {
            traverse( [&ray]( const BoundingBox< dimension >& box )
                      { return box.intersects( ray ); },
                      action );
        }

        template< typename Action >
        void compute_line_element_bbox_intersections(
          const InfiniteLine< dimension >& line,
          Action&& action ) const
        {
            traverse( [&line]( const BoundingBox< dimension >& box )
                      { return box.intersects( line ); },
                      action );
        }

    private:
        using Node = detail::AABBNode;

        /// Enough for any balanced tree of up to 2^32 leaves.
        static constexpr index_t STACK_SIZE = 64;

        Node root() const { return Node::root( nb_bboxes() ); }

        const BoundingBox< dimension >& box( const Node& node ) const
        {
            return node_boxes_[node.index];
        }

        /// Depth-first traversal of the nodes whose box passes the test; true
        /// when an action stopped it.
        template< typename NodeTest, typename Action >
        bool traverse( const NodeTest& test, Action& action ) const
        {
            if ( elements_.empty() )
            {
                return false;
            }
            std::array< Node, STACK_SIZE > stack;
            index_t size{ 0 };
            stack[size++] = root();
            while ( size > 0 )
            {
                const auto node = stack[--size];
                if ( !test( box( node ) ) )
                {
                    continue;
                }
                if ( node.is_leaf() )
                {
                    if ( action( elements_[node.begin] ) )
                    {
                        return true;
                    }
                    continue;
                }
                stack[size++] = node.right();
                stack[size++] = node.left();
            }
            return false;
        }

        template< index_t nb_vertices, typename Simplex, typename Action >
        void traverse_simplex( const Simplex& simplex, Action& action ) const
        {
            std::array< Point< dimension >, nb_vertices > vertices;
            for ( local_index_t v = 0; v < nb_vertices; v++ )
            {
                vertices[v] = simplex.vertices()[v].get();
            }
            const detail::BoxSimplexIntersection< dimension, nb_vertices > test{
                vertices
            };
            traverse( [&test]( const BoundingBox< dimension >& box )
                      { return test.intersects( box.min(), box.max() ); },
                      action );
        }

        template< typename Action >
        bool self_intersections( const Node& node, Action& action ) const
        {
            if ( node.is_leaf() )
            {
                return false;
            }
            auto ordered = [&action]( index_t i, index_t j )
            { return i < j ? action( i, j ) : action( j, i ); };
            return self_intersections( node.left(), action ) ||
                   self_intersections( node.right(), action ) ||
                   cross_intersections(
                     *this, node.left(), *this, node.right(), ordered );
        }

        /// Pairs of leaves below `first` (in `tree1`) and `second` (in
        /// `tree2`) whose boxes meet; the larger node is split first.
        template< typename Action >
        static bool cross_intersections( const AABBTree& tree1,
                                         const Node& first,
                                         const AABBTree& tree2,
                                         const Node& second,
                                         Action& action )
        {
            if ( !tree1.box( first ).intersects( tree2.box( second ) ) )
            {
                return false;
            }
            const auto first_size = first.end - first.begin;
            const auto second_size = second.end - second.begin;
            if ( first_size == 1 && second_size == 1 )
            {
                return action( tree1.elements_[first.begin],
                               tree2.elements_[second.begin] );
            }
            if ( first_size >= second_size )
            {
                return cross_intersections(
                         tree1, first.left(), tree2, second, action ) ||
                       cross_intersections(
                         tree1, first.right(), tree2, second, action );
            }
            return cross_intersections(
                     tree1, first, tree2, second.left(), action ) ||
                   cross_intersections(
                     tree1, first, tree2, second.right(), action );
        }

        /// Node boxes in depth-first order.
        std::vector< BoundingBox< dimension >,
                     detail::TreeAllocator< BoundingBox< dimension > > >
          node_boxes_;
        /// Element of each sorted leaf.
        std::vector< index_t > elements_;
    };

    template< index_t dimension >
    template< typename EvalDistance >
    std::tuple< index_t, Point< dimension >, double >
    AABBTree< dimension >::closest_element_box( const Point< dimension >& query,
                                                const EvalDistance& eval ) const
    {
        std::tuple< index_t, Point< dimension >, double > best{
            NO_ID, Point< dimension >{}, 0.
        };
        auto& [best_element, best_point, best_distance] = best;
        if ( elements_.empty() )
        {
            return best;
        }
        struct Item
        {
            Node node;
            double distance;
        };
        std::array< Item, STACK_SIZE > stack;
        index_t size{ 0 };
        stack[size++] = { root(),
                          detail::box_point_distance( box( root() ), query ) };
        while ( size > 0 )
        {
            const auto item = stack[--size];
            // Elements of the box are at least that far: none can be
            // strictly closer than the best one.
            if ( best_element != NO_ID && !( item.distance < best_distance ) )
            {
                continue;
            }
            const auto& node = item.node;
            if ( node.is_leaf() )
            {
                const auto element = elements_[node.begin];
                auto [distance, point] = eval( query, element );
                if ( best_element == NO_ID || distance < best_distance )
                {
                    best_element = element;
                    best_point = point;
                    best_distance = distance;
                }
                continue;
            }
            const Item left{ node.left(),
                             detail::box_point_distance( box( node.left() ),
                                                         query ) };
            const Item right{ node.right(),
                              detail::box_point_distance( box( node.right() ),
                                                          query ) };
            if ( right.distance < left.distance )
            {
                stack[size++] = left;
                stack[size++] = right;
            }
            else
            {
                stack[size++] = right;
                stack[size++] = left;
            }
        }
        return best;
    }

    template< index_t dimension >
    class PointSet;
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class SurfaceMesh;
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class TetrahedralSolid;

    /// Trees whose element i is vertex, edge, polygon or polyhedron i of the
    /// mesh (every element, whatever attributes say of it).
    template< index_t dimension >
    AABBTree< dimension > create_aabb_tree( const PointSet< dimension >& mesh );

    template< index_t dimension >
    AABBTree< dimension > create_aabb_tree(
      const EdgedCurve< dimension >& mesh );

    template< index_t dimension >
    AABBTree< dimension > create_aabb_tree(
      const SurfaceMesh< dimension >& mesh );

    AABBTree< 3 > create_aabb_tree( const SolidMesh< 3 >& mesh );

    /// Distance functors for closest_element_box: (distance from the query
    /// to element i, nearest point of the element). The mesh must outlive
    /// them.
    template< index_t dimension >
    class DistanceToTriangle
    {
    public:
        explicit DistanceToTriangle(
          const TriangulatedSurface< dimension >& mesh )
          : mesh_( mesh )
        {
        }

        std::tuple< double, Point< dimension > > operator()(
          const Point< dimension >& query,
          index_t triangle ) const;

    private:
        const TriangulatedSurface< dimension >& mesh_;
    };

    /// 0 inside the tetrahedron.
    template< index_t dimension >
    class DistanceToTetrahedron
    {
    public:
        explicit DistanceToTetrahedron(
          const TetrahedralSolid< dimension >& mesh )
          : mesh_( mesh )
        {
        }

        std::tuple< double, Point< dimension > > operator()(
          const Point< dimension >& query,
          index_t tetrahedron ) const;

    private:
        const TetrahedralSolid< dimension >& mesh_;
    };

    template< index_t dimension >
    class DistanceToEdge
    {
    public:
        explicit DistanceToEdge( const EdgedCurve< dimension >& mesh )
          : mesh_( mesh )
        {
        }

        std::tuple< double, Point< dimension > > operator()(
          const Point< dimension >& query,
          index_t edge ) const;

    private:
        const EdgedCurve< dimension >& mesh_;
    };

    extern template class AABBTree< 2 >;
    extern template class AABBTree< 3 >;
} // namespace quarn
