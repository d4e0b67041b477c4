#pragma once

#include <absl/types/span.h>
#include <kernova/basic/mapping.h>
#include <vector>

/// Mapping helpers shared by the surface and solid cutters.
namespace quarn
{
    /// Successive element mappings {new, old} become, in place, direct
    /// mappings from each element to the one its chain started from (the
    /// first pair of a new element wins); elements reached inside chains are
    /// dropped as keys. A chain that comes back to an element it met stops
    /// there. The result is sorted by new element.
    void resolve_mapping_chains( std::vector< Mapping< index_t > >& mappings );

    /// The same, for mappings whose new elements from `first_new_element`
    /// on are numbered in a row (the elements one edit creates): the result
    /// lists the new elements below it first, then the others by element.
    void resolve_mapping_chains( std::vector< Mapping< index_t > >& mappings,
                                 index_t first_new_element );

    namespace detail
    {
        template< typename T >
        class CutTable;

        /// resolve_mapping_chains( mappings, first_new_element ) through
        /// `table`, reset first: its room serves the next call.
        void resolve_mapping_chains(
          std::vector< Mapping< index_t > >& mappings,
          index_t first_new_element,
          CutTable< index_t >& table );
    } // namespace detail

    /// Element-by-element copy; on an allocation failure nothing is kept
    /// and the failure passes on.
    std::vector< MultiMapping< index_t > > copy_indexed_inlined_vectors(
      const std::vector< MultiMapping< index_t > >& mappings );

    /// Successive element mappings {new, old elements} become, in place,
    /// mappings from each remaining element to the elements it started
    /// from: an old element that is itself the new element of an entry
    /// (the first entry of a new element wins) is replaced by that entry's
    /// old elements, and such intermediate elements are dropped as keys.
    /// NO_ID old elements are dropped ({NO_ID} when nothing is left). A
    /// chain that comes back to an element already expanded stops there.
    /// The result is sorted by new element.
    void compose_multi_mappings(
      std::vector< MultiMapping< index_t > >& mappings );

    /// Appends each mapping's old element to the first entry of its new
    /// element, or a new entry {new, {old}}.
    void add_to_multi_mappings(
      std::vector< MultiMapping< index_t > >& mappings,
      absl::Span< const Mapping< index_t > > additions );
} // namespace quarn
