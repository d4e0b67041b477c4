/*
 * Holds the non-template parts of the attribute code, together with the explicit instantiations of
 * the three attribute classes for five arithmetic types. The header declares these instantiations
 * extern, so other translation units link to the copies made here.
 */
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>

namespace quarn
{
    namespace detail
    {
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

// Keep this list equal to the extern list at the end of the header: a type declared extern there
// but absent here leaves unresolved symbols at link time.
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
