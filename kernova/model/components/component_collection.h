/*
 * Owns the components of one kind in a vector, which fixes their order, and indexes them by uuid
 * in a hash map of raw pointers. Both containers must always describe the same components, so
 * insert and erase update them together under the mutex. Look-ups go through the map alone, while
 * range() walks the vector. Names and meshes are changed through ComponentAccess.
 */
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>
#include <algorithm>
#include <kernova/basic/common.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/components/component.h>
#include <kernova/model/components/component_access.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::internal
{
    /// The components of one kind of a model, in creation order, with a
    /// look-up by uuid. Reads are lock-free; mutations serialise on an
    /// internal mutex (reads must not overlap them).
    template< typename C >
    class ComponentCollection
    {
    public:
        ComponentCollection() = default;
        // The pointers in the index stay valid because moving a unique_ptr does not move the
        // component. The exchange leaves the source empty, and the mutex is not moved: each
        // collection keeps its own.
        ComponentCollection( ComponentCollection&& other ) noexcept
          : items_( std::exchange( other.items_, {} ) )
          , index_( std::exchange( other.index_, {} ) )
        {
        }
        ComponentCollection& operator=( ComponentCollection&& other ) noexcept
        {
            items_ = std::exchange( other.items_, {} );
            index_ = std::exchange( other.index_, {} );
            return *this;
        }

        [[nodiscard]] index_t size() const
        {
            return static_cast< index_t >( items_.size() );
        }

        [[nodiscard]] bool contains( const uuid& id ) const
        {
            return index_.contains( id );
        }

        /// Raises std::out_of_range for an unknown uuid.
        [[nodiscard]] const C& at( const uuid& id ) const
        {
            return *index_.at( id );
        }

        // Takes no lock, since set_name and set_mesh call it while holding the non-recursive
        // mutex.
        [[nodiscard]] C& modifiable( const uuid& id )
        {
            return *index_.at( id );
        }

        [[nodiscard]] ComponentRange< C > range() const
        {
            return ComponentRange< C >{ absl::MakeConstSpan( items_ ) };
        }

        /// Appends the component; a uuid already present raises.
        C& insert( std::unique_ptr< C > component )
        {
            std::lock_guard< std::mutex > lock{ mutex_ };
            // Reserving first means the push_back below cannot fail on allocation once the index
            // already holds the raw pointer.
            items_.reserve( items_.size() + 1 );
            const auto [position, inserted] =
              index_.try_emplace( component->id(), component.get() );
            // The component has not been moved yet, so the message can still read its uuid; it is
            // destroyed as the exception leaves.
            if ( !inserted )
            {
                throw KernovaException( "[ComponentCollection] A ",
                                        C::component_type_static(),
                                        " with uuid ",
                                        component->id().string(),
                                        " already exists" );
            }
            items_.push_back( std::move( component ) );
            return *items_.back();
        }

        /// Removes and returns the component (null when absent); the others
        /// keep their order.
        std::unique_ptr< C > erase( const uuid& id )
        {
            std::lock_guard< std::mutex > lock{ mutex_ };
            if ( index_.erase( id ) == 0 )
            {
                return nullptr;
            }
            // The map gives no position in the vector, so this search is linear. It must succeed,
            // as the uuid was just found in the index.
            const auto position = std::find_if( items_.begin(),
                                                items_.end(),
                                                [&id]( const auto& item )
                                                { return item->id() == id; } );
            auto removed = std::move( *position );
            items_.erase( position );
            return removed;
        }

        void set_name( const uuid& id, std::string_view name )
        {
            std::lock_guard< std::mutex > lock{ mutex_ };
            ComponentAccess::set_name( modifiable( id ), name );
        }

        /// Replaces the mesh; the old one is destroyed. A null mesh raises.
        template< typename Mesh >
        void set_mesh( const uuid& id, std::unique_ptr< Mesh > mesh )
        {
            // Declared outside the locked scope so that the old mesh is destroyed after the mutex
            // is released. C::Mesh is looked up only when this template is used, so a collection
            // of ModelBoundary, which has no mesh, still compiles.
            std::unique_ptr< typename C::Mesh > old;
            {
                std::lock_guard< std::mutex > lock{ mutex_ };
                old = ComponentAccess::set_mesh( modifiable( id ),
                                                 std::move( mesh ) );
            }
        }

    private:
        std::vector< std::unique_ptr< C > > items_;
        absl::flat_hash_map< uuid, C* > index_;
        mutable std::mutex mutex_;
    };
} // namespace quarn::internal
