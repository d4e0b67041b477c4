#pragma once

#include <kernova/basic/common.h>
#include <kernova/model/components/component_type.h>
#include <kernova/model/model_forward.h>
#include <vector>

namespace quarn
{
    /// The result of a per-component remeshing task: for every vertex of the
    /// mesh of the output component `component_id`, the output model's
    /// unique vertex it must be bound to, or NO_ID where a new unique vertex
    /// must be created for it.
    struct ComponentUniqueVertices
    {
        ComponentID component_id;
        std::vector< index_t > unique_vertices;
    };

    /// Binds vertex i of the record's component mesh to unique_vertices[i],
    /// i increasing, after creating a new unique vertex for each NO_ID
    /// entry. The component must be registered in the model and every other
    /// entry must name an existing unique vertex; an entry refused by the
    /// builder raises and leaves the earlier bindings made.
    void register_component_unique_vertices(
      BRepBuilder& builder, const ComponentUniqueVertices& unique_vertices );

    void register_component_unique_vertices(
      SectionBuilder& builder, const ComponentUniqueVertices& unique_vertices );
} // namespace quarn
