#pragma once

// Number of active elements using each vertex, kept by a mesh editor so that
// an edge collapse can tell a pinched end vertex (its elements form several
// fans that meet only at it, and the around-vertex walk reaches one) from a
// vertex whose whole star the walk reaches.

#include <array>
#include <kernova/basic/common.h>
#include <kernova/basic/exception.h>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn::detail
{
    /// Empty until the first query, then followed incrementally: elements
    /// created since the last query, by any builder, are counted at the next
    /// one; the editor reports the deactivations and corner replacements it
    /// makes, and a mesh with fewer elements than counted is counted again.
    /// The editor resets the counts when it deletes or renumbers elements or
    /// vertices. `Access` gives nb_vertices(), nb_elements(),
    /// nb_element_vertices( e ), element_vertex( e, l ) and is_active( e ).
    class VertexUseCounts
    {
    public:
        template< typename Access >
        [[nodiscard]] index_t count( const Access& access, index_t vertex )
        {
            sync( access );
            return vertex < counts_.size() ? counts_[vertex] : 0;
        }

        /// The first end of the edge (0 or 1) that more active elements use
        /// than the walk around it reached (`around`, per end); none when
        /// neither is pinched.
        template< typename Access, typename Around >
        [[nodiscard]] std::optional< local_index_t > pinched_end(
          const Access& access,
          const std::array< index_t, 2 >& ends,
          const std::array< Around, 2 >& around )
        {
            for ( const local_index_t e : { 0, 1 } )
            {
                if ( count( access, ends[e] ) > around[e].size() )
                {
                    return e;
                }
            }
            return std::nullopt;
        }

        /// Refuses, with KernovaException "[<operation>] Vertex <v> is
        /// pinched: ...", the end that pinched_end finds.
        template< typename Access, typename Around >
        void check_collapse_ends( const Access& access,
                                  std::string_view operation,
                                  std::string_view elements,
                                  const std::array< index_t, 2 >& ends,
                                  const std::array< Around, 2 >& around )
        {
            if ( const auto e = pinched_end( access, ends, around ) )
            {
                throw KernovaException( "[", operation, "] Vertex ",
                  ends[e.value()], " is pinched: ",
                  count( access, ends[e.value()] ), " active ", elements,
                  " use it but only ", around[e.value()].size(),
                  " are reached around it; the collapse would leave the "
                  "others on it" );
            }
        }

        /// To call before the element is flagged inactive.
        template< typename Access >
        void deactivate( const Access& access, index_t element )
        {
            if ( !followed_ )
            {
                return;
            }
            sync( access );
            if ( !access.is_active( element ) )
            {
                return;
            }
            const auto nb = access.nb_element_vertices( element );
            for ( local_index_t l = 0; l < nb; l++ )
            {
                counts_[access.element_vertex( element, l )]--;
            }
        }

        /// `nb` corners of active elements go from `from` to `to`.
        template< typename Access >
        void replace( const Access& access,
                      index_t from,
                      index_t to,
                      index_t nb = 1 )
        {
            if ( !followed_ )
            {
                return;
            }
            sync( access );
            counts_[from] -= nb;
            counts_[to] += nb;
        }

        void reset()
        {
            followed_ = false;
            counts_.clear();
            nb_counted_ = 0;
        }

    private:
        template< typename Access >
        void sync( const Access& access )
        {
            const auto nb_elements = access.nb_elements();
            const auto nb_vertices = access.nb_vertices();
            if ( !followed_ || nb_elements < nb_counted_ ||
                 nb_vertices < counts_.size() )
            {
                counts_.assign( nb_vertices, 0 );
                nb_counted_ = 0;
                followed_ = true;
            }
            else if ( counts_.size() < nb_vertices )
            {
                counts_.resize( nb_vertices, 0 );
            }
            for ( auto e = nb_counted_; e < nb_elements; e++ )
            {
                if ( !access.is_active( e ) )
                {
                    continue;
                }
                const auto nb = access.nb_element_vertices( e );
                for ( local_index_t l = 0; l < nb; l++ )
                {
                    counts_[access.element_vertex( e, l )]++;
                }
            }
            nb_counted_ = nb_elements;
        }

        std::vector< index_t > counts_;
        index_t nb_counted_{ 0 };
        bool followed_{ false };
    };
} // namespace quarn::detail
