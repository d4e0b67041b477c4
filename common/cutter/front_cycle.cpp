/*
 * Walks, edits and splits a loop of vertices held in a linked list, with an index marking the
 * current front edge. Reads around the loop turn an offset from that index into a position modulo
 * the size, then step through the list from its head, so their cost grows with the position.
 * Insertions and removals shift positions, so they set the index back to 0 and a caller has to
 * start its walk again. Splitting into simple loops chains the other operations: find a repeated
 * vertex, cut off the stretch between its first two occurrences, and go on with both halves.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <common/cutter/front_cycle.h>
#include <iterator>
#include <kernova/basic/exception.h>

namespace
{
    using quarn::index_t;

    /// The size of a non-empty cycle.
    index_t checked_size( const quarn::FrontCycle& cycle, const char* function )
    {
        // A size of 0 would make the `%` in the callers undefined, so it is refused before they
        // divide.
        if ( cycle.vertices.empty() )
        {
            throw quarn::KernovaException(
              "[FrontCycle::", function, "] The cycle is empty" );
        }
        return static_cast< index_t >( cycle.vertices.size() );
    }

    void check_range( const quarn::FrontCycle& cycle,
                      index_t begin,
                      index_t end,
                      const char* function )
    {
        // Past this test begin <= end <= size holds, so iterators built from the two positions
        // stay in the list or at its end. An empty range, begin == end, passes.
        if ( begin > end || end > cycle.vertices.size() )
        {
            throw quarn::KernovaException( "[FrontCycle::",
                                           function,
                                           "] Range [",
                                           begin,
                                           ", ",
                                           end,
                                           ") is not within a cycle of ",
                                           cycle.vertices.size(),
                                           " vertices" );
        }
    }

    // Steps node by node from the head. `position` may equal the size, which gives end(), but must
    // not exceed it.
    template< typename List >
    auto at( List& list, index_t position )
    {
        return std::next( list.begin(), position );
    }
} // namespace

namespace quarn
{
    std::optional< index_t > FrontCycle::position_in_cycle(
      index_t vertex ) const
    {
        const auto found =
          std::find( vertices.begin(), vertices.end(), vertex );
        if ( found == vertices.end() )
        {
            return std::nullopt;
        }
        return static_cast< index_t >(
          std::distance( vertices.begin(), found ) );
    }

    index_t FrontCycle::vertex_at_position( index_t position ) const
    {
        if ( position >= vertices.size() )
        {
            return NO_ID;
        }
        return *at( vertices, position );
    }

    index_t FrontCycle::vertex0() const
    {
        // There is no size check here: in an empty cycle any position is past the size, so the
        // result is NO_ID, whereas vertex1, previous and next throw.
        return vertex_at_position( current_position );
    }

    index_t FrontCycle::vertex1() const
    {
        const auto size = checked_size( *this, "vertex1" );
        // With a single vertex, ( 0 + 1 ) % 1 is 0 and the edge runs from the vertex to itself.
        return vertex_at_position( ( current_position + 1 ) % size );
    }

    index_t FrontCycle::previous() const
    {
        const auto size = checked_size( *this, "previous" );
        // Adding the size first keeps the unsigned subtraction from going below 0: at position 0
        // of 3 vertices, ( 3 + 0 - 1 ) % 3 is 2, the last one.
        return vertex_at_position( ( size + current_position - 1 ) % size );
    }

    index_t FrontCycle::next() const
    {
        const auto size = checked_size( *this, "next" );
        return vertex_at_position( ( current_position + 2 ) % size );
    }

    bool FrontCycle::is_in_cycle( index_t vertex ) const
    {
        return position_in_cycle( vertex ).has_value();
    }

    void FrontCycle::insert_before( index_t vertex, index_t new_vertex )
    {
        // An absent vertex needs no branch: the search gives end(), and inserting before end()
        // appends.
        vertices.insert( std::find( vertices.begin(), vertices.end(), vertex ),
                         new_vertex );
        current_position = 0;
    }

    void FrontCycle::insert_after( index_t vertex, index_t new_vertex )
    {
        auto found = std::find( vertices.begin(), vertices.end(), vertex );
        // Stepping past end() is undefined, so an absent vertex needs its own branch here.
        vertices.insert( found == vertices.end() ? vertices.begin()
                                                 : std::next( found ),
                         new_vertex );
        current_position = 0;
    }

    FrontCycle FrontCycle::extract_range( index_t begin, index_t end ) const
    {
        check_range( *this, begin, end, "extract_range" );
        FrontCycle result;
        result.vertices.assign( at( vertices, begin ), at( vertices, end ) );
        return result;
    }

    void FrontCycle::erase_range( index_t begin, index_t end )
    {
        check_range( *this, begin, end, "erase_range" );
        const auto first = at( vertices, begin );
        // The end is reached from `first`, which saves a second walk from the head.
        vertices.erase( first, std::next( first, end - begin ) );
        current_position = 0;
    }

    FrontCycle FrontCycle::split_cycle( index_t vertex )
    {
        std::vector< index_t > positions;
        index_t position{ 0 };
        for ( const auto value : vertices )
        {
            if ( value == vertex )
            {
                positions.push_back( position );
            }
            ++position;
        }
        if ( positions.size() < 2 )
        {
            throw KernovaException( "[FrontCycle::split_cycle] Vertex ",
                                    vertex,
                                    " occurs ",
                                    positions.size(),
                                    " times in the cycle, at least 2 are "
                                    "needed" );
        }
        // The copy comes before the erasure because both positions refer to the untouched list.
        // Splitting 1 2 3 4 2 5 at 2 uses positions 1 and 4: 2 3 4 is returned and 1 2 5 stays.
        // Occurrences after the second remain in this cycle.
        auto result = extract_range( positions[0], positions[1] );
        erase_range( positions[0], positions[1] );
        return result;
    }

    std::optional< index_t > FrontCycle::tie_vertex() const
    {
        absl::flat_hash_set< index_t > met;
        for ( const auto vertex : vertices )
        {
            // The insertion reports false when the vertex is already in the set. In 1 2 2 1 that
            // happens first for 2, not for 1.
            if ( !met.insert( vertex ).second )
            {
                return vertex;
            }
        }
        return std::nullopt;
    }

    void FrontCycle::remove_vertex( index_t vertex )
    {
        vertices.remove( vertex );
        current_position = 0;
    }

    std::vector< FrontCycle > FrontCycle::generate_simple_cycles() const
    {
        std::vector< FrontCycle > result;
        std::vector< FrontCycle > pending{ *this };
        // This ends because both halves of a split are shorter than the cycle they came from and
        // neither is empty.
        while ( !pending.empty() )
        {
            auto cycle = std::move( pending.back() );
            pending.pop_back();
            if ( const auto tie = cycle.tie_vertex() )
            {
                auto part = cycle.split_cycle( tie.value() );
                pending.push_back( std::move( part ) );
                // Pushed last, the remainder is popped first, so its loops come out before the
                // part cut off from it.
                pending.push_back( std::move( cycle ) );
            }
            else if ( cycle.vertices.size() > 2 )
            {
                result.push_back( std::move( cycle ) );
            }
        }
        return result;
    }

    void FrontCycle::increment()
    {
        const auto size = checked_size( *this, "increment" );
        // The new position is stored before the test, so the cycle stands at 0 when the exception
        // leaves.
        current_position = ( current_position + 1 ) % size;
        if ( current_position == 0 )
        {
            throw KernovaException(
              "[FrontCycle::next] Complete rotation impossible" );
        }
    }
} // namespace quarn
