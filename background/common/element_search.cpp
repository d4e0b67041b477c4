#include <background/common/element_search.h>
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

    /// The snapshot is only read for points and elements: a default solid
    /// holding them, without adjacencies, indexes or attributes.
    std::unique_ptr< quarn::TetrahedralSolid< 3 > > make_snapshot(
      const quarn::TetrahedralSolid< 3 >& mesh )
    {
        auto copy = quarn::TetrahedralSolid< 3 >::create();
        auto builder = quarn::TetrahedralSolidBuilder< 3 >::create( *copy );
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            builder->create_point( mesh.point( v ) );
        }
        for ( quarn::index_t t = 0; t < mesh.nb_polyhedra(); t++ )
        {
            const auto vertices = mesh.polyhedron_vertices( t );
            builder->create_tetrahedron(
              { vertices[0], vertices[1], vertices[2], vertices[3] } );
        }
        return copy;
    }

    std::unique_ptr< quarn::TriangulatedSurface< 2 > > make_snapshot(
      const quarn::TriangulatedSurface< 2 >& mesh )
    {
        auto copy = quarn::TriangulatedSurface< 2 >::create();
        auto builder = quarn::TriangulatedSurfaceBuilder< 2 >::create( *copy );
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            builder->create_point( mesh.point( v ) );
        }
        builder->reserve_triangles( mesh.nb_polygons() );
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            builder->create_triangle( { mesh.polygon_vertex( { t, 0 } ),
                                        mesh.polygon_vertex( { t, 1 } ),
                                        mesh.polygon_vertex( { t, 2 } ) } );
        }
        return copy;
    }

    template< typename Mesh >
    bool search_same_points( const Mesh& copy, const Mesh& mesh )
    {
        if ( copy.nb_vertices() != mesh.nb_vertices() )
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
        return true;
    }

    /// Whether the snapshot holds the mesh's points and elements as they
    /// are: its tree can stay.
    bool is_search_snapshot_of( const quarn::TetrahedralSolid< 3 >& copy,
                         const quarn::TetrahedralSolid< 3 >& mesh )
    {
        if ( copy.nb_polyhedra() != mesh.nb_polyhedra() ||
             !search_same_points( copy, mesh ) )
        {
            return false;
        }
        for ( quarn::index_t t = 0; t < mesh.nb_polyhedra(); t++ )
        {
            if ( copy.polyhedron_vertices( t ) != mesh.polyhedron_vertices( t ) )
            {
                return false;
            }
        }
        return true;
    }

    bool is_search_snapshot_of( const quarn::TriangulatedSurface< 2 >& copy,
                         const quarn::TriangulatedSurface< 2 >& mesh )
    {
        if ( copy.nb_polygons() != mesh.nb_polygons() ||
             !search_same_points( copy, mesh ) )
        {
            return false;
        }
        for ( quarn::index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            for ( const quarn::local_index_t v : { 0, 1, 2 } )
            {
                if ( copy.polygon_vertex( { t, v } ) !=
                     mesh.polygon_vertex( { t, v } ) )
                {
                    return false;
                }
            }
        }
        return true;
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
