#pragma once

#include <algorithm>
#include <kernova/basic/common.h>
#include <utility>

namespace quarn::detail
{
    /// A cycle of vertex indices, equal to any rotation and to the reversal
    /// of the same cycle (for two vertices: an unordered pair). The vertices
    /// are stored in a canonical form: the lexicographically smallest of
    /// every rotation in both directions, so the smallest vertex comes first
    /// followed by its smaller neighbour.
    template< typename Container >
    class VertexCycle
    {
    public:
        explicit VertexCycle( Container vertices )
          : vertices_( canonical( std::move( vertices ) ) )
        {
        }

        const Container& vertices() const { return vertices_; }

        friend bool operator==( const VertexCycle& lhs, const VertexCycle& rhs )
        {
            return lhs.vertices_.size() == rhs.vertices_.size() &&
                   std::equal( lhs.vertices_.begin(),
                               lhs.vertices_.end(),
                               rhs.vertices_.begin() );
        }

        friend bool operator!=( const VertexCycle& lhs, const VertexCycle& rhs )
        {
            return !( lhs == rhs );
        }

        template< typename H >
        friend H AbslHashValue( H h, const VertexCycle& cycle )
        {
            for ( const auto vertex : cycle.vertices_ )
            {
                h = H::combine( std::move( h ), vertex );
            }
            return H::combine( std::move( h ), cycle.vertices_.size() );
        }

    private:
        static Container canonical( Container vertices )
        {
            const auto nb = vertices.size();
            if ( nb < 2 )
            {
                return vertices;
            }
            if ( nb == 2 )
            {
                if ( vertices[1] < vertices[0] )
                {
                    std::swap( vertices[0], vertices[1] );
                }
                return vertices;
            }
            auto best = vertices;
            auto candidate = vertices;
            for ( std::size_t start = 0; start < nb; ++start )
            {
                for ( const bool forward : { true, false } )
                {
                    for ( std::size_t i = 0; i < nb; ++i )
                    {
                        const auto from = forward ? start + i : start + nb - i;
                        candidate[i] = vertices[from % nb];
                    }
                    if ( std::lexicographical_compare( candidate.begin(),
                                                       candidate.end(),
                                                       best.begin(),
                                                       best.end() ) )
                    {
                        best = candidate;
                    }
                }
            }
            return best;
        }

    private:
        Container vertices_;
    };
} // namespace quarn::detail
