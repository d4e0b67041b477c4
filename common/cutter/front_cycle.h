#pragma once

#include <kernova/basic/common.h>
#include <list>
#include <optional>
#include <vector>

namespace quarn
{
    /// A closed loop of vertices with a current front edge, from the vertex
    /// at `current_position` to the one after it around the loop. A vertex
    /// may occur several times (a pinched loop). Every edit of the loop
    /// brings the current position back to 0. Positions count from the
    /// head of the list; operations taking a position modulo the size
    /// refuse an empty cycle.
    struct FrontCycle
    {
        /// Position of the first occurrence of the vertex.
        std::optional< index_t > position_in_cycle( index_t vertex ) const;

        index_t current() const { return current_position; }

        /// NO_ID at or past the size.
        index_t vertex_at_position( index_t position ) const;

        index_t vertex0() const;
        index_t vertex1() const;
        /// The vertex before vertex0.
        index_t previous() const;
        /// The vertex after vertex1.
        index_t next() const;

        bool is_in_cycle( index_t vertex ) const;

        /// Before the first occurrence of `vertex`, or last when absent.
        void insert_before( index_t vertex, index_t new_vertex );

        /// After the first occurrence of `vertex`, or at the head when
        /// absent.
        void insert_after( index_t vertex, index_t new_vertex );

        /// The vertices at positions [begin, end); refuses a range past the
        /// size or with end before begin.
        FrontCycle extract_range( index_t begin, index_t end ) const;

        /// Removes the vertices at positions [begin, end); refuses the same
        /// ranges as extract_range.
        void erase_range( index_t begin, index_t end );

        /// Cuts off and returns the sub-loop from the first occurrence of
        /// `vertex` up to its second one, which this cycle keeps. Refuses a
        /// vertex occurring fewer than twice.
        FrontCycle split_cycle( index_t vertex );

        /// The first vertex met a second time from the head.
        std::optional< index_t > tie_vertex() const;

        /// Removes every occurrence.
        void remove_vertex( index_t vertex );

        /// The simple loops of three vertices or more, split at repeated
        /// vertices; a loop left whole keeps its current position.
        std::vector< FrontCycle > generate_simple_cycles() const;

        /// Moves the current edge one step on; raises KernovaException when
        /// it comes back to position 0.
        void increment();

        std::list< index_t > vertices;
        index_t current_position{ 0 };
    };
} // namespace quarn
