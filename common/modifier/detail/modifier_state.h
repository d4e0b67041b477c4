#pragma once

// Construction and move assignment of the private state of mesh editors.

#include <memory>

namespace quarn
{
    class VertexSet;
    class VertexSetBuilder;
} // namespace quarn

namespace quarn::detail
{
    /// The state of an editor of a mesh given by its base types; the builder
    /// is cast first, either cast failing with std::bad_cast.
    template< typename Impl, typename Mesh, typename Builder >
    std::unique_ptr< Impl > make_modifier_state( const VertexSet& mesh,
                                                 VertexSetBuilder& builder )
    {
        auto& mesh_builder = dynamic_cast< Builder& >( builder );
        const auto& typed_mesh = dynamic_cast< const Mesh& >( mesh );
        return std::make_unique< Impl >( typed_mesh, mesh_builder );
    }

    /// Takes the other state over. The dropped state deletes its activity
    /// attributes, but for those it shares with the state taken over.
    template< typename Impl >
    void take_modifier_state( std::unique_ptr< Impl >& state,
                              std::unique_ptr< Impl >& other )
    {
        auto dropped = std::move( state );
        state = std::move( other );
        if ( dropped && state )
        {
            dropped->release_shared_attributes( *state );
        }
    }
} // namespace quarn::detail
