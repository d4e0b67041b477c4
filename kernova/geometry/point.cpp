#include <cstdio>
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
            char buffer[32];
            const auto size =
              std::snprintf( buffer, sizeof( buffer ), "%.15g", values_[i] );
            result.append( buffer, static_cast< std::size_t >( size ) );
        }
        return result;
    }

    template class Point< 2 >;
    template class Point< 3 >;
} // namespace quarn
