#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/types/span.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <memory>
#include <string_view>
#include <vector>

namespace quarn
{
    /// Named attributes over a set of elements (the vertices, edges, polygons,
    /// ... of one mesh). Attributes follow the elements through resize,
    /// deletion and permutation. Distinct managers may be used concurrently;
    /// one manager is not synchronised.
    class AttributeManager
    {
    public:
        AttributeManager();
        /// Deep copies (see copy()).
        AttributeManager( const AttributeManager& other );
        AttributeManager& operator=( const AttributeManager& other );
        AttributeManager( AttributeManager&& other ) noexcept;
        AttributeManager& operator=( AttributeManager&& other ) noexcept;
        /// Attributes still held elsewhere become detached.
        ~AttributeManager();

        /// Returns the attribute of that name when its storage and type
        /// match (its default, properties and values kept), or creates it
        /// sized to nb_elements() with `default_value`. Throws
        /// KernovaException when the name holds another storage or type.
        template< template< typename > class Storage, typename T >
        std::shared_ptr< Storage< T > > find_or_create_attribute(
          std::string_view name,
          T default_value,
          AttributeProperties properties = {} )
        {
            if ( auto existing = find_attribute_base( name ) )
            {
                if ( auto typed =
                       std::dynamic_pointer_cast< Storage< T > >( existing ) )
                {
                    return typed;
                }
                throw_find_or_create_error();
            }
            auto created = std::make_shared< Storage< T > >(
              std::move( default_value ), properties );
            register_attribute( created, name );
            return created;
        }

        /// Throws KernovaException when the attribute is missing or holds
        /// another value type.
        template< typename T >
        std::shared_ptr< const ReadOnlyAttribute< T > > find_attribute(
          std::string_view name ) const
        {
            auto typed =
              std::dynamic_pointer_cast< const ReadOnlyAttribute< T > >(
                find_attribute_base( name ) );
            if ( !typed )
            {
                throw_find_error();
            }
            return typed;
        }

        /// nullptr when absent.
        std::shared_ptr< AttributeBase > find_attribute_base(
          std::string_view name ) const;

        bool attribute_exists( std::string_view name ) const;

        /// Names in creation order.
        std::vector< std::string_view > attribute_names() const;

        /// Adds a detached attribute under `name`, resized to nb_elements()
        /// (new elements take its default). Throws KernovaException when the
        /// name is taken or the attribute belongs to a manager.
        void register_attribute( std::shared_ptr< AttributeBase > attribute,
                                 std::string_view name );

        /// No-op when absent. Handles held elsewhere stay valid, detached.
        void delete_attribute( std::string_view name );

        /// Copies the value of `from` onto `to` for assignable attributes.
        void assign_attribute_value( index_t from, index_t to );

        /// Writes the weighted sum of the sources on `to` for interpolable
        /// attributes whose value type can be interpolated. Sources may
        /// include `to`.
        void interpolate_attribute_value(
          const AttributeLinearInterpolation& interpolation,
          index_t to );

        bool has_assignable_attributes() const;

        bool has_interpolable_attributes() const;

        /// Creates the source's attributes missing here (same name, storage,
        /// type, default, properties), then copies each source element's
        /// values onto `old2new[element]`, skipping NO_ID. Elements past the
        /// list's end are not copied.
        void import( const AttributeManager& source,
                     absl::Span< const index_t > old2new );

        /// Same as above along a list with one entry per element here: the
        /// source element it takes its values from (NO_ID: none). Costs time
        /// in proportion to the list, not to the source.
        void import_by_target( const AttributeManager& source,
                               absl::Span< const index_t > new2old );

        /// Same as above along a mapping from source elements to elements
        /// here. A target fed by several sources keeps the value of the
        /// largest source index.
        void import( const AttributeManager& source,
                     const GenericMapping< index_t >& source_to_target );

        index_t nb_elements() const { return nb_elements_; }

        /// New elements take each attribute's default value.
        void resize( index_t nb_elements );

        void reserve( index_t capacity );

        /// Removes the flagged elements, keeping the order of the others.
        void delete_elements( const std::vector< bool >& to_delete );

        /// Moves each element `e` to `old2new[e]` (a permutation).
        void permute_elements( absl::Span< const index_t > old2new );

        /// Replaces every attribute and the element count by deep copies of
        /// `from`'s.
        void copy( const AttributeManager& from );

        /// Removes every attribute (detached) and every element.
        void clear();

    private:
        [[noreturn]] static void throw_find_or_create_error();
        [[noreturn]] static void throw_find_error();

        void import_pairs(
          const AttributeManager& source,
          absl::Span< const std::pair< index_t, index_t > > from_to );

        void detach_all();

    private:
        absl::flat_hash_map< std::string_view,
                             std::shared_ptr< AttributeBase > >
          attributes_by_name_;
        std::vector< AttributeBase* > attributes_;
        index_t nb_elements_{ 0 };
    };
} // namespace quarn
