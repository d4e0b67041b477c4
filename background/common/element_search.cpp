#include <background/common/element_search.h>
#include <array>
#include <cmath>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/aabb.h>
#include <type_traits>
#include <vector>

namespace
{
    constexpr double CONTAINMENT_TOLERANCE{ 1e-6 };

    /// How the search reads and copies the elements of each mesh kind.
    template< typename Mesh >
    struct SearchedElements;

    template<>
    struct SearchedElements< quarn::TetrahedralSolid< 3 > >
    {
        using Distance = quarn::DistanceToTetrahedron< 3 >;
        using Builder = quarn::TetrahedralSolidBuilder< 3 >;

        static quarn::index_t count( const quarn::TetrahedralSolid< 3 >& mesh )
        {
            return mesh.nb_polyhedra();
        }

        static std::array< quarn::index_t, 4 > vertices(
          const quarn::TetrahedralSolid< 3 >& mesh, quarn::index_t t )
        {
            const auto v = mesh.polyhedron_vertices( t );
            return { v[0], v[1], v[2], v[3] };
        }

        static void create(
          Builder& builder, const std::array< quarn::index_t, 4 >& v )
        {
            builder.create_tetrahedron( v );
        }
    };

    template<>
    struct SearchedElements< quarn::TriangulatedSurface< 2 > >
    {
        using Distance = quarn::DistanceToTriangle< 2 >;
        using Builder = quarn::TriangulatedSurfaceBuilder< 2 >;

        static quarn::index_t count( const quarn::TriangulatedSurface< 2 >& mesh )
        {
            return mesh.nb_polygons();
        }

        static std::array< quarn::index_t, 3 > vertices(
          const quarn::TriangulatedSurface< 2 >& mesh, quarn::index_t t )
        {
            return { mesh.polygon_vertex( { t, 0 } ),
                     mesh.polygon_vertex( { t, 1 } ),
                     mesh.polygon_vertex( { t, 2 } ) };
        }

        static void create(
          Builder& builder, const std::array< quarn::index_t, 3 >& v )
        {
            builder.create_triangle( v );
        }
    };

    /// The snapshot is only read for points and elements: a default mesh
    /// holding them, without adjacencies, indexes or attributes.
    template< typename Mesh >
    std::unique_ptr< Mesh > make_snapshot( const Mesh& mesh )
    {
        using Elements = SearchedElements< Mesh >;
        auto copy = Mesh::create();
        auto builder = Elements::Builder::create( *copy );
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            builder->create_point( mesh.point( v ) );
        }
        if constexpr ( requires { builder->reserve_triangles( 0 ); } )
        {
            builder->reserve_triangles( Elements::count( mesh ) );
        }
        for ( quarn::index_t e = 0; e < Elements::count( mesh ); e++ )
        {
            Elements::create( *builder, Elements::vertices( mesh, e ) );
        }
        return copy;
    }

    /// Whether the snapshot holds the mesh's points and elements as they
    /// are: its tree can stay.
    template< typename Mesh >
    bool is_search_snapshot_of( const Mesh& copy, const Mesh& mesh )
    {
        using Elements = SearchedElements< Mesh >;
        if ( copy.nb_vertices() != mesh.nb_vertices() ||
             Elements::count( copy ) != Elements::count( mesh ) )
        {
            return false;
        }
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            if ( copy.point( v ) != mesh.point( v ) )
            {
                return false;
            }
        }
        for ( quarn::index_t e = 0; e < Elements::count( mesh ); e++ )
        {
            if ( Elements::vertices( copy, e ) != Elements::vertices( mesh, e ) )
            {
                return false;
            }
        }
        return true;
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        template< typename Mesh >
        class ElementSearch< Mesh >::Impl
        {
            struct ElementsTree
            {
                explicit ElementsTree( const Mesh& copy )
                  : tree( create_aabb_tree( copy ) )
                  , distance( copy )
                {
                }

                AABBTree< dimension > tree;
                typename SearchedElements< Mesh >::Distance distance;
            };

        public:
            Impl() = default;

            explicit Impl( const Mesh& mesh ) { reinitialize( mesh ); }

            ~Impl()
            {
                tree_.reset();
                copy_.reset();
            }

            void reinitialize( const Mesh& mesh )
            {
                if ( copy_ && tree_ && is_search_snapshot_of( *copy_, mesh ) )
                {
                    return;
                }
                tree_.reset();
                copy_.reset();
                auto copy = make_snapshot( mesh );
                auto tree = std::make_unique< ElementsTree >( *copy );
                copy_ = std::move( copy );
                tree_ = std::move( tree );
            }

            std::optional< index_t > closest_element(
              const Point< dimension >& point ) const
            {
                if ( !tree_ || tree_->tree.nb_bboxes() == 0 )
                {
                    return std::nullopt;
                }
                const auto [element, nearest, distance] =
                  tree_->tree.closest_element_box( point, tree_->distance );
                if ( distance > CONTAINMENT_TOLERANCE )
                {
                    return std::nullopt;
                }
                return element;
            }

            index_t border_element() const
            {
                if ( !tree_ || tree_->tree.nb_bboxes() == 0 )
                {
                    return NO_ID;
                }
                // The mesh point nearest to a point outside the box lies on
                // the mesh border, so does the element holding it.
                const auto& box = tree_->tree.bounding_box();
                Point< dimension > far = box.max() + box.diagonal();
                for ( local_index_t c = 0; c < dimension; c++ )
                {
                    if ( !std::isfinite( far.value( c ) ) )
                    {
                        far = box.max();
                        break;
                    }
                }
                return std::get< 0 >(
                  tree_->tree.closest_element_box( far, tree_->distance ) );
            }

        private:
            std::unique_ptr< Mesh > copy_;
            std::unique_ptr< ElementsTree > tree_;
        };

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

        template< typename Mesh >
        ElementSearch< Mesh >::ElementSearch( ElementSearch&& ) noexcept =
          default;

        template< typename Mesh >
        ElementSearch< Mesh >& ElementSearch< Mesh >::operator=(
          ElementSearch&& ) noexcept = default;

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

        template< typename Mesh >
        void ElementSearch< Mesh >::reinitialize_elements_tree(
          const Mesh& mesh,
          PassKey< ElementSearchBuilder< Mesh > > )
        {
            impl_->reinitialize( mesh );
        }

        template class ElementSearch< TetrahedralSolid< 3 > >;
        template class ElementSearch< TriangulatedSurface< 2 > >;
    } // namespace internal
} // namespace quarn
