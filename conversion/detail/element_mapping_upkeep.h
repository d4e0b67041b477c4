#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/mapping.h>
#include <vector>

namespace quarn::detail
{
    /// Renumbers the component elements of the mapping after a clean of the
    /// components: for each component of `old2new` and each old element
    /// whose index changed, every input mapped to {component, old} is mapped
    /// to {component, new} instead, or loses that image when new is NO_ID.
    /// The moves of one component are applied together, so an element moved
    /// onto another's old index is not moved twice.
    void update_element_mapping_after_clean(
      GenericMapping< index_t, MeshElement >& mapping,
      const absl::flat_hash_map< uuid, std::vector< index_t > >& old2new );

    /// Upkeep of the mappings of a one-mesh builder after a model edge
    /// split (BRep or Section split record): the first input polygon of
    /// each replaced surface polygon is mapped to its replacements too, and
    /// `input_edge`, when it has line images, to the edges around each line
    /// vertex the split created. Old images stay until the model's clean.
    template< typename Model, typename SplitInfo >
    void record_model_edge_split( const Model& model,
                                  IndexToModelMeshElementsMapping& mappings,
                                  const SplitInfo& info,
                                  index_t input_edge );
} // namespace quarn::detail
