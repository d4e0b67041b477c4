/*
 * Applies a component's record of unique vertices to a model through its builder. Both public
 * overloads forward to one template, so BRep and section models follow identical steps and a
 * change to the loop affects both.
 */
#include <simplex/surface/component_unique_vertices.h>

#include <kernova/model/brep_builder.h>
#include <kernova/model/section_builder.h>

namespace
{
    template< typename Builder >
    void register_unique_vertices(
      Builder& builder, const quarn::ComponentUniqueVertices& record )
    {
        const auto& unique_vertices = record.unique_vertices;
        for ( quarn::index_t v = 0; v < unique_vertices.size(); v++ )
        {
            auto unique_vertex = unique_vertices[v];
            if ( unique_vertex == quarn::NO_ID )
            {
                // Creation happens inside the loop, so new unique vertices are made in vertex
                // order: { NO_ID, 1, NO_ID, 0 } creates one for vertex 0, then one for vertex 2.
                unique_vertex = builder.create_unique_vertex();
            }
            builder.set_unique_vertex( { record.component_id, v },
                                       unique_vertex );
        }
    }
} // namespace

namespace quarn
{
    void register_component_unique_vertices(
      BRepBuilder& builder, const ComponentUniqueVertices& unique_vertices )
    {
        register_unique_vertices( builder, unique_vertices );
    }

    void register_component_unique_vertices(
      SectionBuilder& builder, const ComponentUniqueVertices& unique_vertices )
    {
        register_unique_vertices( builder, unique_vertices );
    }
} // namespace quarn
