#include <cstring>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>

namespace quarn
{
    namespace detail
    {
        BoolValues::BoolValues( const BoolValues& other )
        {
            *this = other;
        }

        BoolValues::BoolValues( BoolValues&& other ) noexcept
          : data_( std::exchange( other.data_, nullptr ) )
          , size_( std::exchange( other.size_, 0 ) )
          , capacity_( std::exchange( other.capacity_, 0 ) )
        {
        }

        BoolValues& BoolValues::operator=( const BoolValues& other )
        {
            if ( this != &other )
            {
                size_ = 0;
                reserve( other.size_ );
                if ( other.size_ != 0 )
                {
                    std::memcpy( data_, other.data_, other.size_ );
                }
                size_ = other.size_;
            }
            return *this;
        }

        BoolValues& BoolValues::operator=( BoolValues&& other ) noexcept
        {
            if ( this != &other )
            {
                delete[] data_;
                data_ = std::exchange( other.data_, nullptr );
                size_ = std::exchange( other.size_, 0 );
                capacity_ = std::exchange( other.capacity_, 0 );
            }
            return *this;
        }

        BoolValues::~BoolValues()
        {
            delete[] data_;
        }

        void BoolValues::reserve( std::size_t capacity )
        {
            if ( capacity <= capacity_ )
            {
                return;
            }
            auto* grown = new bool[capacity];
            advise_large_storage( grown, capacity );
            if ( size_ != 0 )
            {
                std::memcpy( grown, data_, size_ );
            }
            delete[] data_;
            data_ = grown;
            capacity_ = capacity;
        }

        void BoolValues::resize( std::size_t size, bool value )
        {
            if ( size > capacity_ )
            {
                reserve( std::max( size, 2 * capacity_ ) );
            }
            for ( auto i = size_; i < size; i++ )
            {
                data_[i] = value;
            }
            size_ = size;
        }

        void throw_attribute_write_out_of_range( std::string_view name,
                                                 index_t element,
                                                 index_t nb_elements )
        {
            throw KernovaException( "[Attribute::set_value] Element ",
                                    element,
                                    " is out of range of attribute \"",
                                    name,
                                    "\" (",
                                    nb_elements,
                                    " elements)" );
        }
    } // namespace detail

    AttributeBase::~AttributeBase() = default;

#define QUARN_ATTRIBUTE_TEMPLATES( T )                                         \
    template class ReadOnlyAttribute< T >;                                     \
    template class VariableAttribute< T >;                                     \
    template class SparseAttribute< T >
    QUARN_ATTRIBUTE_TEMPLATES( bool );
    QUARN_ATTRIBUTE_TEMPLATES( int );
    QUARN_ATTRIBUTE_TEMPLATES( unsigned int );
    QUARN_ATTRIBUTE_TEMPLATES( float );
    QUARN_ATTRIBUTE_TEMPLATES( double );
#undef QUARN_ATTRIBUTE_TEMPLATES
} // namespace quarn
