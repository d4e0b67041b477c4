#include <background/common/element_search.h>
#include <cmath>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/spatial/aabb.h>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
    constexpr double CONTAINMENT_TOLERANCE{ 1e-6 };

    void delete_attributes( quarn::AttributeManager& manager )
    {
        std::vector< std::string > names;
        for ( const auto name : manager.attribute_names() )
        {
            names.emplace_back( name );
        }
        for ( const auto& name : names )
        {
            manager.delete_attribute( name );
        }
    }

    /// The snapshot is only read for points and elements: drop the rest.
    void strip( quarn::TetrahedralSolid< 3 >& copy )
    {
        copy.disable_edges();
        copy.disable_facets();
        delete_attributes( copy.vertex_attribute_manager() );
        delete_attributes( copy.polyhedron_attribute_manager() );
    }

    void strip( quarn::TriangulatedSurface< 2 >& copy )
    {
        copy.disable_edges();
        delete_attributes( copy.vertex_attribute_manager() );
        delete_attributes( copy.polygon_attribute_manager() );
    }

    template< typename Mesh >
    struct DistanceTo;

    template<>
    struct DistanceTo< quarn::TetrahedralSolid< 3 > >
    {
        using type = quarn::DistanceToTetrahedron< 3 >;
    };

    template<>
    struct DistanceTo< quarn::TriangulatedSurface< 2 > >
    {
        using type = quarn::DistanceToTriangle< 2 >;
    };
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
                typename DistanceTo< Mesh >::type distance;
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
                tree_.reset();
                copy_.reset();
                auto copy = mesh.clone();
                strip( *copy );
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
