#pragma once

namespace quarn
{
    /// An access key that only T can make: a function taking PassKey<T> can
    /// only be called from T.
    template< typename T >
    class PassKey
    {
        friend T;
        PassKey() = default;
    };
} // namespace quarn
