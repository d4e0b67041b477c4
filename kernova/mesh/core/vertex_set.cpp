/*
 * Defines the special members of the mesh root out of line and its type name, which carries no
 * dimension.
 */
#include <kernova/mesh/core/vertex_set.h>

namespace quarn
{
    VertexSet::VertexSet() = default;
    VertexSet::VertexSet( VertexSet&& ) noexcept = default;
    VertexSet& VertexSet::operator=( VertexSet&& ) noexcept = default;
    VertexSet::~VertexSet() = default;

    MeshType VertexSet::type_name_static()
    {
        return MeshType{ "VertexSet" };
    }
} // namespace quarn
