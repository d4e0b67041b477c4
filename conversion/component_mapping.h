#pragma once

#include <kernova/model/mapping.h>
#include <kernova/model/model_forward.h>

namespace quarn
{
    /// Reduces an element mapping (source mesh elements to elements of the
    /// model's component meshes) to a mapping from source mesh uuids to
    /// component uuids, with one entry per component type ("Corner", "Line",
    /// "Surface"), empty ones included. Corner vertices, line edges and
    /// surface polygons are looked up in their mapping; a component none of
    /// whose elements is mapped is absent. Pairs come in model order of the
    /// components, then element order, then source order.
    [[nodiscard]] ModelGenericMapping build_model_component_mapping(
      const BRep& model,
      const ModelMeshesElementMapping& elements );
    [[nodiscard]] ModelGenericMapping build_model_component_mapping(
      const Section& model,
      const ModelMeshesElementMapping& elements );

    /// The same with a "Block" entry, in which each block is mapped from the
    /// sources of its polyhedron 0 only.
    [[nodiscard]] ModelGenericMapping build_brep_component_mapping(
      const BRep& model,
      const BRepMeshesElementMapping& elements );
} // namespace quarn
