#pragma once

#include <kernova/basic/mapping.h>
#include <vector>

/// Mapping helpers shared by the surface and solid cutters.
namespace quarn
{
    /// Successive element mappings {new, old} become, in place, direct
    /// mappings from each element to the one its chain started from (the
    /// first pair of a new element wins); elements reached inside chains are
    /// dropped as keys. A chain that comes back to an element it met stops
    /// there. The order of the result is not specified.
    void resolve_mapping_chains( std::vector< Mapping< index_t > >& mappings );

    /// Element-by-element copy; on an allocation failure nothing is kept
    /// and the failure passes on.
    std::vector< MultiMapping< index_t > > copy_indexed_inlined_vectors(
      const std::vector< MultiMapping< index_t > >& mappings );
} // namespace quarn
