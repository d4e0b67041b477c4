/*
 * Holds the parts of Point kept out of the header: the raising of the division error and the
 * conversion to text.
 */
#include <charconv>
#include <kernova/basic/exception.h>
#include <kernova/geometry/point.h>

namespace quarn
{
    namespace detail
    {
        void throw_point_division_error()
        {
            throw KernovaException( "[Point::operator/] Cannot divide Point by "
                                    "something close to zero" );
        }
    } // namespace detail

    template< index_t dimension >
    std::string Point< dimension >::string() const
    {
        std::string result;
        for ( index_t i = 0; i < dimension; i++ )
        {
            if ( i != 0 )
            {
                result.push_back( ' ' );
            }
            // As printf's "%.15g" writes it, without parsing a format.
            char buffer[32];
            // to_chars writes no terminating zero, so written.ptr marks the end of the text. A
            // long value such as -1.23456789012345e-308 takes 22 characters and fits the 32.
            const auto written =
              std::to_chars( buffer, buffer + sizeof( buffer ), values_[i],
                             std::chars_format::general, 15 );
            result.append( buffer, written.ptr );
        }
        return result;
    }

    template class Point< 2 >;
    template class Point< 3 >;
} // namespace quarn
