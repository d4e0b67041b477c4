/*
 * Stores one typed value per element behind a type-erased base, so that a manager can resize,
 * compact, permute, copy or interpolate attributes without knowing their value types. Between the
 * base and the two storages, a dense array and a hash map of the values that were set, a read
 * layer keeps a storage tag and casts to the matching class. Public writes belong to the storages,
 * which check the index first: past the size, an attached attribute throws and a detached one
 * grows. Structural changes arrive through private virtuals open to the befriended manager, which
 * must give all its attributes the same element count and index maps.
 */
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <kernova/basic/common.h>
#include <kernova/basic/storage_growth.h>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace quarn
{
    class AttributeManager;

    // The storages below carry these flags along but never test them: assigning or interpolating
    // works whatever they say, so a caller that wants them respected must read them first.
    struct AttributeProperties
    {
        bool assignable{ false };
        bool interpolable{ false };
    };

    /// Weighted sum of the values of `indices` (same attribute manager).
    struct AttributeLinearInterpolation
    {
        // Parallel arrays: indices[s] is weighted by lambdas[s], so lambdas needs at least as many
        // entries. Nothing divides by the total weight: values 10 and 20 with lambdas 1 and 1 give
        // 30, not 15. Up to four sources need no heap allocation.
        absl::InlinedVector< index_t, 4 > indices;
        absl::InlinedVector< double, 4 > lambdas;
    };

    namespace detail
    {
        /// Relocatable values (bool included: one byte each) grow in place.
        template< typename T >
        using AttributeValues = std::conditional_t< is_relocatable_v< T >,
                                                    FlatArray< T >,
                                                    std::vector< T > >;

        template< typename T >
        inline constexpr bool is_std_array_v = false;
        template< typename T, std::size_t N >
        inline constexpr bool is_std_array_v< std::array< T, N > > = true;

        template< typename T >
        concept ArithmeticAttributeType = std::is_arithmetic_v< T >;

        // The left operand is tested first, so value_type is looked up on a std::array only.
        template< typename T >
        concept ArithmeticArrayAttributeType =
          is_std_array_v< T > && std::is_arithmetic_v< typename T::value_type >;

        /// Types with a vector-space structure (points, vectors).
        template< typename T >
        concept LinearAttributeType = requires( const T& a,
                                                const T& b,
                                                double lambda )
        {
            {
                a + b
                } -> std::convertible_to< T >;
            {
                a* lambda
                } -> std::convertible_to< T >;
        };

        template< typename T >
        concept InterpolableAttributeType = ArithmeticAttributeType< T > ||
          ArithmeticArrayAttributeType< T > || LinearAttributeType< T >;

        /// Converts a weighted sum back to an arithmetic type: integers are
        /// rounded to the nearest value and clamped to their range.
        template< typename T >
        T arithmetic_from_double( double x )
        {
            if constexpr ( std::is_floating_point_v< T > )
            {
                return static_cast< T >( x );
            }
            else if constexpr ( std::is_same_v< T, bool > )
            {
                // A weighted bool is a vote with its threshold at one half: true and false
                // weighted 0.5 each sum to 0.5 and give true. A NaN sum fails the comparison and
                // gives false.
                return x >= 0.5;
            }
            else
            {
                // Converting NaN to an integer is undefined behaviour, and NaN would also pass
                // both range tests below, so it is turned into zero first.
                if ( std::isnan( x ) )
                {
                    return T{};
                }
                // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
                const auto rounded = std::round( x );
                // The clamps come before the cast because casting an out-of-range double to an
                // integer is undefined. For an 8-bit unsigned type, 300.2 rounds to 300 and
                // returns 255.
                if ( rounded <= static_cast< double >(
                                  std::numeric_limits< T >::lowest() ) )
                {
                    return std::numeric_limits< T >::lowest();
                }
                // The test must be >= and not >: the largest 64-bit signed integer, 2^63 - 1,
                // becomes 2^63 as a double, and a value equal to that would otherwise reach the
                // cast and overflow.
                if ( rounded >=
                     static_cast< double >( std::numeric_limits< T >::max() ) )
                {
                    return std::numeric_limits< T >::max();
                }
                return static_cast< T >( rounded );
            }
        }

        /// Weighted sum of `read(index)` over the interpolation's sources.
        /// The interpolation holds at least one source (checked by the
        /// attribute manager).
        template< InterpolableAttributeType T, typename Read >
        T interpolate( const AttributeLinearInterpolation& interpolation,
                       const Read& read )
        {
            const auto nb_sources = interpolation.indices.size();
            // Arithmetic types are tested first because they satisfy the linear concept too, and
            // that branch would truncate at each step. For the ints 1 and 2 weighted 0.5 each, the
            // double sum is 1.5 and rounds to 2; the linear branch would store 0, then 0 + 1 = 1.
            if constexpr ( ArithmeticAttributeType< T > )
            {
                double sum{ 0 };
                for ( std::size_t s = 0; s < nb_sources; s++ )
                {
                    sum +=
                      interpolation.lambdas[s] *
                      static_cast< double >( read( interpolation.indices[s] ) );
                }
                return arithmetic_from_double< T >( sum );
            }
            else if constexpr ( ArithmeticArrayAttributeType< T > )
            {
                using Component = typename T::value_type;
                // Components are summed in double and converted once at the end, so integer arrays
                // round only once per component.
                std::array< double, std::tuple_size_v< T > > sums{};
                for ( std::size_t s = 0; s < nb_sources; s++ )
                {
                    const auto& source = read( interpolation.indices[s] );
                    for ( std::size_t c = 0; c < sums.size(); c++ )
                    {
                        sums[c] += interpolation.lambdas[s] *
                                   static_cast< double >( source[c] );
                    }
                }
                // Left without initial values, as the loop writes each component before the
                // return.
                T result;
                for ( std::size_t c = 0; c < sums.size(); c++ )
                {
                    result[c] = arithmetic_from_double< Component >( sums[c] );
                }
                return result;
            }
            else
            {
                // The sum starts from the first product, since a linear type is not required to
                // offer a zero value. This is why an empty interpolation must not reach this
                // function: indices[0] would not exist.
                T result =
                  read( interpolation.indices[0] ) * interpolation.lambdas[0];
                for ( std::size_t s = 1; s < nb_sources; s++ )
                {
                    result = result + read( interpolation.indices[s] ) *
                                        interpolation.lambdas[s];
                }
                return result;
            }
        }

        /// Writes the interpolated value on `to`; leaves attributes whose
        /// value type cannot be interpolated untouched. Sources may include
        /// `to`: the sum is computed before the write.
        template< typename Attribute >
        void interpolate_attribute(
          Attribute& attribute,
          const AttributeLinearInterpolation& interpolation,
          index_t to )
        {
            using T = typename Attribute::value_type;
            if constexpr ( InterpolableAttributeType< T > )
            {
                // The lambda returns decltype( auto ) to hand on the reference that value() gives,
                // so arrays and points are not copied at each read. The result is a separate
                // object, so it stays valid if the write below makes the storage grow.
                T result = interpolate< T >(
                  interpolation,
                  [&attribute]( index_t element ) -> decltype( auto )
                  { return attribute.value( element ); } );
                attribute.set_value( to, std::move( result ) );
            }
        }

        /// Swaps that apply a permutation in place (computed once by the
        /// attribute manager, applied to every attribute).
        using PermutationSwaps = std::vector< std::pair< index_t, index_t > >;

        [[noreturn]] void throw_attribute_write_out_of_range(
          std::string_view name,
          index_t element,
          index_t nb_elements );
    } // namespace detail

    /// Type-erased attribute: one value per element of an attribute manager.
    /// The element bookkeeping below is called by the manager, once per
    /// attribute and never per element.
    class AttributeBase
    {
        // Friendship gives the manager the private virtuals and the private fields, attached_
        // among them, which has no setter.
        friend class AttributeManager;

    public:
        // Assignment is deleted because, through a base reference, it would change the base fields
        // and leave the typed values behind. Whole copies go through clone().
        AttributeBase& operator=( const AttributeBase& ) = delete;
        AttributeBase& operator=( AttributeBase&& ) = delete;
        virtual ~AttributeBase();

        std::string_view name() const { return name_; }

        const AttributeProperties& properties() const { return properties_; }

        void set_properties( AttributeProperties properties )
        {
            properties_ = properties;
        }

        /// Single-precision reading of arithmetic values (bool gives 0/1),
        /// NaN for other types.
        virtual float generic_value( index_t element ) const = 0;

        virtual bool is_genericable() const = 0;

        /// Implementation-defined name of the value type.
        virtual std::string_view type() const = 0;

    protected:
        explicit AttributeBase( AttributeProperties properties )
          : properties_( properties )
        {
        }
        // attached_ is not copied and takes its initial false: a clone of an attached attribute
        // starts detached, and grows on writes until a manager attaches it.
        AttributeBase( const AttributeBase& other )
          : name_( other.name_ )
          , properties_( other.properties_ )
        {
        }

        /// False once the attribute left its manager (deleted, cleared,
        /// manager destroyed) or before it joined one: the attribute then
        /// keeps its values and grows on writes past its size (NO_ID
        /// excepted).
        bool is_attached() const { return attached_; }

    private:
        virtual void resize( index_t nb_elements ) = 0;
        virtual void reserve( index_t capacity ) = 0;
        /// `old2new` is monotone; removed elements map to NO_ID.
        virtual void compact( absl::Span< const index_t > old2new,
                              index_t nb_elements ) = 0;
        // Both arguments must describe the same permutation. The dense storage applies only the
        // swaps, the sparse one only old2new, so a mismatch would put their values on different
        // elements.
        virtual void permute( absl::Span< const index_t > old2new,
                              const detail::PermutationSwaps& swaps ) = 0;
        /// Deep copy (name, properties, default, values), detached.
        virtual std::shared_ptr< AttributeBase > clone() const = 0;
        /// Same storage, type, default and properties, no value set.
        virtual std::shared_ptr< AttributeBase > clone_empty(
          index_t nb_elements ) const = 0;
        // Must have returned true before copy_values is called with the same attribute, since that
        // method casts its source without a test.
        virtual bool has_same_storage_and_type(
          const AttributeBase& other ) const = 0;
        virtual void assign_value( index_t from, index_t to ) = 0;
        /// No-op for value types that cannot be interpolated.
        virtual void interpolate_value(
          const AttributeLinearInterpolation& interpolation,
          index_t to ) = 0;
        /// `source` has the same storage and type (has_same_storage_and_type).
        virtual void copy_values(
          const AttributeBase& source,
          absl::Span< const std::pair< index_t, index_t > > from_to ) = 0;

    private:
        // Empty after construction from properties; a copy takes over the name of its source.
        std::string name_;
        AttributeProperties properties_;
        bool attached_{ false };
    };

    template< typename T >
    class VariableAttribute;
    template< typename T >
    class SparseAttribute;

    /// Read access shared by every storage. value() dispatches on the
    /// storage without a virtual call.
    template< typename T >
    class ReadOnlyAttribute : public AttributeBase
    {
        // The constructors are private, so these two friends are the classes that can derive from
        // this one, each passing its own tag. The static_casts in value() and visit() rely on tag
        // and class agreeing.
        friend class VariableAttribute< T >;
        friend class SparseAttribute< T >;

    public:
        using value_type = T;
        using const_reference =
          std::conditional_t< std::is_same_v< T, bool >, bool, const T& >;

        /// The default value for elements past the stored size (detached
        /// attribute).
        const_reference value( index_t element ) const;

        const T& default_value() const { return default_value_; }

        float generic_value( index_t element ) const override
        {
            if constexpr ( std::is_arithmetic_v< T > )
            {
                // A float holds integers exactly up to 2^24 only: the int 16777217 reads as
                // 16777216. Use value() where exact numbers matter.
                return static_cast< float >( value( element ) );
            }
            else
            {
                return std::numeric_limits< float >::quiet_NaN();
            }
        }

        bool is_genericable() const override
        {
            return std::is_arithmetic_v< T >;
        }

        std::string_view type() const override { return typeid( T ).name(); }

    private:
        enum struct STORAGE : std::uint8_t
        {
            variable,
            sparse
        };

        ReadOnlyAttribute( T default_value,
                           AttributeProperties properties,
                           STORAGE storage )
          : AttributeBase( properties )
          , default_value_( std::move( default_value ) )
          , storage_( storage )
        {
        }
        ReadOnlyAttribute( const ReadOnlyAttribute& ) = default;

        /// Calls `visitor` with the attribute as its concrete storage.
        template< typename Visitor >
        decltype( auto ) visit( Visitor&& visitor ) const;
        // The visitor is compiled for both storages, and its two calls must return the same type,
        // because decltype( auto ) deduces a single one.
        template< typename Visitor >
        decltype( auto ) visit( Visitor&& visitor );

        std::shared_ptr< AttributeBase > clone() const final
        {
            // visit recovers the concrete class, whose copy constructor brings the values along
            // with the default and the tag.
            return visit(
              []( const auto& self )
              {
                  using Storage = std::remove_cvref_t< decltype( self ) >;
                  // Uses new and not std::make_shared because the storages' copy constructors are
                  // private: this class is their friend, the standard library is not. The return
                  // type is spelled out so that both storages give visit the same one.
                  return std::shared_ptr< AttributeBase >(
                    new Storage( self ) );
              } );
        }

        bool has_same_storage_and_type( const AttributeBase& other ) const final
        {
            // The cast fails when the value types differ, and the tag then tells the storages
            // apart: a dense int attribute matches neither a dense float one nor a sparse int one.
            const auto* typed =
              dynamic_cast< const ReadOnlyAttribute* >( &other );
            return typed != nullptr && typed->storage_ == storage_;
        }

        void interpolate_value(
          const AttributeLinearInterpolation& interpolation,
          index_t to ) final
        {
            visit(
              [&interpolation, to]( auto& self )
              { detail::interpolate_attribute( self, interpolation, to ); } );
        }

    private:
        T default_value_;
        // Set by the constructor and not written afterwards; it must name the class of the object
        // for as long as it lives.
        STORAGE storage_;
    };

    /// One value per element in contiguous storage (bool: one byte each).
    /// Distinct elements may be written from distinct threads.
    template< typename T >
    class VariableAttribute : public ReadOnlyAttribute< T >
    {
        using Base = ReadOnlyAttribute< T >;
        friend Base;

    public:
        using typename Base::const_reference;

        // Starts detached and with no stored element, so each read gives the default until a
        // resize or a write adds elements.
        explicit VariableAttribute( T default_value,
                                    AttributeProperties properties = {} )
          : Base( std::move( default_value ),
                  properties,
                  Base::STORAGE::variable )
        {
        }

        // The reference points into the array or at the default, so it must not be kept across a
        // call that can move the values, such as a growth. For bool a copy is returned.
        const_reference value( index_t element ) const
        {
            if ( element < values_.size() ) [[likely]]
            {
                return values_[element];
            }
            return this->default_value();
        }

        // The value is taken by copy, so a caller may pass a reference to another element of this
        // attribute: the copy exists before any growth moves the array.
        void set_value( index_t element, T value )
        {
            values_[checked_index( element )] = std::move( value );
        }

        /// Calls `modifier(T&)` on the stored value of `element`.
        template< typename Modifier >
        void modify_value( index_t element, Modifier&& modifier )
        {
            // The reference given to the modifier is meant for the call only. On a detached
            // attribute, a modifier that writes past the size of this same attribute would move
            // the array under it.
            std::forward< Modifier >( modifier )(
              values_[checked_index( element )] );
        }

        // Gives direct access without index checks. The span keeps the pointer and size of this
        // moment, so take a new one after the element count changes.
        absl::Span< T > mutable_values()
        {
            return absl::Span< T >( values_.data(), values_.size() );
        }

        absl::Span< const T > values() const
        {
            return absl::Span< const T >( values_.data(), values_.size() );
        }

    private:
        VariableAttribute( const VariableAttribute& ) = default;

        // Returns its argument so that it can sit inside the subscript: any growth is over before
        // the element is looked up.
        index_t checked_index( index_t element )
        {
            if ( element >= values_.size() ) [[unlikely]]
            {
                grow_for_write( element );
            }
            return element;
        }

        // Writing element 7 of a detached attribute of 3 values makes the size 8, and elements 3
        // to 6 get the default. Such a write can move the whole array, so writes from several
        // threads need their elements to exist beforehand.
        void grow_for_write( index_t element )
        {
            if ( this->is_attached() || element == NO_ID )
            {
                detail::throw_attribute_write_out_of_range(
                  this->name(),
                  element,
                  static_cast< index_t >( values_.size() ) );
            }
            // The sum is made in std::size_t, so it cannot wrap in a narrower index_t.
            detail::grow_storage( values_,
                                  static_cast< std::size_t >( element ) + 1 );
            values_.resize( static_cast< std::size_t >( element ) + 1,
                            this->default_value() );
        }

        void resize( index_t nb_elements ) final
        {
            // One more element within the capacity: the common growth of a
            // mesh creating its elements one at a time.
            if ( nb_elements == values_.size() + 1 &&
                 values_.size() < values_.capacity() ) [[likely]]
            {
                values_.push_back( this->default_value() );
                return;
            }
            // Takes larger steps, a full array and also a smaller count, where the last elements
            // are dropped.
            detail::grow_storage( values_, nb_elements );
            values_.resize( nb_elements, this->default_value() );
        }

        void reserve( index_t capacity ) final
        {
            detail::reserve_storage( values_, capacity );
        }

        void compact( absl::Span< const index_t > old2new,
                      index_t nb_elements ) final
        {
            const auto nb_old = std::min( old2new.size(), values_.size() );
            // The map is monotone, so a kept element moves to an index no higher than its own, and
            // going upwards never overwrites a value still to be read. With old2new { 0, NO_ID, 1,
            // 2 }, values a b c d become a c d d, and the resize to 3 leaves a c d.
            for ( std::size_t old = 0; old < nb_old; old++ )
            {
                const auto now = old2new[old];
                // Elements that keep their index are skipped, as moving a value onto itself may
                // leave some types, such as std::vector, without their content.
                if ( now != NO_ID && now != old )
                {
                    values_[now] = std::move( values_[old] );
                }
            }
            values_.resize( nb_elements, this->default_value() );
        }

        void permute( absl::Span< const index_t >,
                      const detail::PermutationSwaps& swaps ) final
        {
            using std::swap;
            // The order of the swaps matters: (0,1) then (1,2) turns a b c into b a c, then b c a.
            // Indices are not checked here and must lie within the stored size.
            for ( const auto& [a, b] : swaps )
            {
                swap( values_[a], values_[b] );
            }
        }

        std::shared_ptr< AttributeBase > clone_empty(
          index_t nb_elements ) const final
        {
            // The name is not passed on and the result is detached, unlike a clone, which keeps
            // the name.
            auto result = std::make_shared< VariableAttribute >(
              this->default_value(), this->properties() );
            result->values_.resize( nb_elements, this->default_value() );
            return result;
        }

        void assign_value( index_t from, index_t to ) final
        {
            if ( from != to )
            {
                // A source past the stored size reads as the default, which is then written to the
                // target like any value.
                T copied = value( from );
                set_value( to, std::move( copied ) );
            }
        }

        void copy_values(
          const AttributeBase& source,
          absl::Span< const std::pair< index_t, index_t > > from_to ) final
        {
            // Valid only for a source of the same storage and value type, as the cast itself tests
            // nothing.
            const auto& typed =
              static_cast< const VariableAttribute& >( source );
            // Pairs are applied in order, so for a repeated target the last one wins. If the
            // source is this same attribute, a later pair sees earlier writes: (0,1) then (1,2)
            // gives element 2 the value of element 0.
            for ( const auto& [from, to] : from_to )
            {
                set_value( to, typed.value( from ) );
            }
        }

    private:
        detail::AttributeValues< T > values_;
    };

    /// Values stored only where set; other elements read the default.
    /// Writes must not run concurrently.
    template< typename T >
    class SparseAttribute : public ReadOnlyAttribute< T >
    {
        using Base = ReadOnlyAttribute< T >;
        friend Base;

    public:
        using typename Base::const_reference;

        explicit SparseAttribute( T default_value,
                                  AttributeProperties properties = {} )
          : Base( std::move( default_value ),
                  properties,
                  Base::STORAGE::sparse )
        {
        }

        // Unset and out-of-range elements both read the default without an error. A reference to a
        // stored value ends with the next insertion that rehashes, since a flat_hash_map moves its
        // entries.
        const_reference value( index_t element ) const
        {
            const auto it = values_.find( element );
            if ( it == values_.end() )
            {
                return this->default_value();
            }
            return it->second;
        }

        void set_value( index_t element, T value )
        {
            // Checked before the insertion, so a refused write leaves the map as it was. A value
            // equal to the default is stored like any other.
            check_index( element );
            values_.insert_or_assign( element, std::move( value ) );
        }

        /// Calls `modifier(T&)` on the value of `element` (the default if
        /// unset).
        template< typename Modifier >
        void modify_value( index_t element, Modifier&& modifier )
        {
            check_index( element );
            // The default is copied in only when the element has no entry, and the entry stays
            // even if the modifier changes nothing. The modifier must not set other elements here:
            // a rehash would move the value it holds.
            auto it =
              values_.try_emplace( element, this->default_value() ).first;
            std::forward< Modifier >( modifier )( it->second );
        }

    private:
        SparseAttribute( const SparseAttribute& ) = default;

        // Growing a detached attribute only raises the bound: writing element 9 with a bound of 0
        // sets it to 10 and adds no entries for elements 0 to 8.
        void check_index( index_t element )
        {
            if ( element >= nb_elements_ ) [[unlikely]]
            {
                if ( this->is_attached() || element == NO_ID )
                {
                    detail::throw_attribute_write_out_of_range(
                      this->name(), element, nb_elements_ );
                }
                nb_elements_ = element + 1;
            }
        }

        void resize( index_t nb_elements ) final
        {
            if ( nb_elements < nb_elements_ )
            {
                // Entries past the new end are erased, or they would come back later: with a value
                // on element 4, resizing from 5 to 3 and back to 5 must read the default there.
                absl::erase_if( values_,
                                [nb_elements]( const auto& entry )
                                { return entry.first >= nb_elements; } );
            }
            nb_elements_ = nb_elements;
        }

        // Memory follows the number of values set, not the element count, so a capacity in
        // elements says nothing useful here.
        void reserve( index_t ) final {}

        void compact( absl::Span< const index_t > old2new,
                      index_t nb_elements ) final
        {
            remap( old2new );
            nb_elements_ = nb_elements;
        }

        void permute( absl::Span< const index_t > old2new,
                      const detail::PermutationSwaps& ) final
        {
            remap( old2new );
        }

        void remap( absl::Span< const index_t > old2new )
        {
            // A second map is filled because old and new indices overlap: swapping elements 0 and
            // 1 in place would overwrite one value before it was moved. Kept elements need
            // distinct new indices, as emplace ignores a key already present.
            absl::flat_hash_map< index_t, T > remapped;
            remapped.reserve( values_.size() );
            for ( auto& [old, stored] : values_ )
            {
                // Entries of removed elements, and those past the end of the table, are left
                // behind and vanish with the old map.
                if ( old < old2new.size() && old2new[old] != NO_ID )
                {
                    remapped.emplace( old2new[old], std::move( stored ) );
                }
            }
            values_ = std::move( remapped );
        }

        std::shared_ptr< AttributeBase > clone_empty(
          index_t nb_elements ) const final
        {
            auto result = std::make_shared< SparseAttribute >(
              this->default_value(), this->properties() );
            result->nb_elements_ = nb_elements;
            return result;
        }

        void assign_value( index_t from, index_t to ) final
        {
            if ( from == to )
            {
                return;
            }
            const auto it = values_.find( from );
            if ( it == values_.end() )
            {
                // An unset source makes the target unset, so it reads the default again. The index
                // is still checked, so a bad target fails the same way whether or not the source
                // has a value.
                check_index( to );
                values_.erase( to );
                return;
            }
            // Copied out of the map before the write, because inserting the target can rehash and
            // invalidate the iterator.
            T copied = it->second;
            set_value( to, std::move( copied ) );
        }

        void copy_values(
          const AttributeBase& source,
          absl::Span< const std::pair< index_t, index_t > > from_to ) final
        {
            const auto& typed = static_cast< const SparseAttribute& >( source );
            for ( const auto& [from, to] : from_to )
            {
                const auto it = typed.values_.find( from );
                if ( it == typed.values_.end() )
                {
                    // Unset stays unset: the old value of the target is removed, and the element
                    // then reads the default of this attribute.
                    values_.erase( to );
                }
                else
                {
                    set_value( to, it->second );
                }
            }
        }

    private:
        absl::flat_hash_map< index_t, T > values_;
        // Bound for writes, kept apart from the map because the number of entries does not tell
        // the element count.
        index_t nb_elements_{ 0 };
    };

    // Defined after both storages because the casts need their complete types. Each storage must
    // keep its own value(), which hides this one; without it the call would come back here and
    // recurse without end.
    template< typename T >
    inline auto ReadOnlyAttribute< T >::value( index_t element ) const
      -> const_reference
    {
        if ( storage_ == STORAGE::variable ) [[likely]]
        {
            return static_cast< const VariableAttribute< T >& >( *this ).value(
              element );
        }
        return static_cast< const SparseAttribute< T >& >( *this ).value(
          element );
    }

    template< typename T >
    template< typename Visitor >
    decltype( auto ) ReadOnlyAttribute< T >::visit( Visitor&& visitor ) const
    {
        if ( storage_ == STORAGE::variable )
        {
            return visitor(
              static_cast< const VariableAttribute< T >& >( *this ) );
        }
        return visitor( static_cast< const SparseAttribute< T >& >( *this ) );
    }

    template< typename T >
    template< typename Visitor >
    decltype( auto ) ReadOnlyAttribute< T >::visit( Visitor&& visitor )
    {
        if ( storage_ == STORAGE::variable )
        {
            return visitor( static_cast< VariableAttribute< T >& >( *this ) );
        }
        return visitor( static_cast< SparseAttribute< T >& >( *this ) );
    }

// Stops each including file from instantiating these classes for the listed types. Attributes of
// other types, such as points, are instantiated where they are used.
#define QUARN_ATTRIBUTE_EXTERN_TEMPLATES( T )                                  \
    extern template class ReadOnlyAttribute< T >;                              \
    extern template class VariableAttribute< T >;                              \
    extern template class SparseAttribute< T >
    QUARN_ATTRIBUTE_EXTERN_TEMPLATES( bool );
    QUARN_ATTRIBUTE_EXTERN_TEMPLATES( int );
    QUARN_ATTRIBUTE_EXTERN_TEMPLATES( unsigned int );
    QUARN_ATTRIBUTE_EXTERN_TEMPLATES( float );
    QUARN_ATTRIBUTE_EXTERN_TEMPLATES( double );
#undef QUARN_ATTRIBUTE_EXTERN_TEMPLATES
} // namespace quarn
