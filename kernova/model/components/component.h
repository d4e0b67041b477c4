#pragma once

#include <absl/types/span.h>
#include <iterator>
#include <kernova/basic/common.h>
#include <kernova/basic/identifier.h>
#include <kernova/basic/named_type.h>
#include <kernova/model/components/component_type.h>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class PointSet;
    template< index_t dimension >
    class PointSetBuilder;
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class EdgedCurveBuilder;
    template< index_t dimension >
    class SurfaceMesh;
    template< index_t dimension >
    class SurfaceMeshBuilder;
    template< index_t dimension >
    class SolidMesh;
    template< index_t dimension >
    class SolidMeshBuilder;

    namespace internal
    {
        class ComponentAccess;

        /// A component that owns one mesh. The mesh's implementation name
        /// is kept beside it, so it is known without reading the mesh.
        /// Derived gives component_type_static().
        template< typename Derived, typename MeshT >
        class MeshComponent : public Identifier
        {
            friend class ComponentAccess;

        public:
            using Mesh = MeshT;

            ~MeshComponent() override;

            [[nodiscard]] ComponentID component_id() const
            {
                return { Derived::component_type_static(), this->id() };
            }

            [[nodiscard]] const Mesh& mesh() const { return *mesh_; }

            [[nodiscard]] const Mesh& get_mesh() const { return *mesh_; }

            /// Write access, reachable from a component given by the model's
            /// modifiable_* look-ups.
            [[nodiscard]] Mesh& get_modifiable_mesh() { return *mesh_; }

            /// The implementation name of the mesh.
            [[nodiscard]] const MeshImpl& mesh_type() const
            {
                return mesh_impl_;
            }

        protected:
            explicit MeshComponent( std::unique_ptr< Mesh > mesh );

        private:
            /// Replaces the mesh (null raises) and returns the old one.
            std::unique_ptr< Mesh > set_mesh( std::unique_ptr< Mesh > mesh );

        private:
            std::unique_ptr< Mesh > mesh_;
            MeshImpl mesh_impl_;
        };

        /// Iterates over pointer-like items and yields const C&.
        template< typename C, typename Storage >
        class ComponentRangeBase
        {
        public:
            class Iterator
            {
            public:
                using iterator_category = std::forward_iterator_tag;
                using value_type = C;
                using difference_type = std::ptrdiff_t;
                using pointer = const C*;
                using reference = const C&;
                using Base =
                  decltype( std::declval< const Storage& >().begin() );

                Iterator() = default;
                explicit Iterator( Base base )
                  : base_( base )
                {
                }

                const C& operator*() const { return **base_; }
                const C* operator->() const { return &**base_; }
                Iterator& operator++()
                {
                    ++base_;
                    return *this;
                }
                Iterator operator++( int )
                {
                    auto copy = *this;
                    ++base_;
                    return copy;
                }
                friend bool operator==( const Iterator&,
                                        const Iterator& ) = default;

            private:
                Base base_{};
            };

            ComponentRangeBase() = default;
            explicit ComponentRangeBase( Storage items )
              : items_( std::move( items ) )
            {
            }

            [[nodiscard]] Iterator begin() const
            {
                return Iterator{ items_.begin() };
            }
            [[nodiscard]] Iterator end() const
            {
                return Iterator{ items_.end() };
            }
            [[nodiscard]] index_t size() const
            {
                return static_cast< index_t >( items_.size() );
            }
            [[nodiscard]] bool empty() const { return items_.empty(); }

        private:
            Storage items_{};
        };
    } // namespace internal

    /// The components of one kind, in creation order (a view: valid until
    /// a component of that kind is added or removed).
    template< typename C >
    using ComponentRange =
      internal::ComponentRangeBase< C,
                                    absl::Span< const std::unique_ptr< C > > >;

    /// Components related to one component, in the order the relations were
    /// added (owns its list).
    template< typename C >
    using RelatedComponentRange =
      internal::ComponentRangeBase< C, std::vector< const C* > >;
} // namespace quarn
