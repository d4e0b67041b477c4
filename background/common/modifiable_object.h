#pragma once

namespace quarn
{
    /// The editor type of an object kind: specialised beside each kind that
    /// a ModifiableObject pairs.
    template< typename T >
    struct ModifiableObjectTraits;

    /// A read-only object paired with the editor that edits it. Both are
    /// referenced: they must outlive the pair.
    template< typename T >
    struct ModifiableObject
    {
        using Modifier = typename ModifiableObjectTraits< T >::Modifier;

        const T& object;
        Modifier& modifier;
    };
} // namespace quarn
