/*
 * Supplies the defaulted special members and the fixed names of the plain vertex set. The virtual
 * impl_name and type_name forward to static functions, which need no object.
 */
#include <kernova/mesh/core/kernova_vertex_set.h>

namespace quarn
{
    KernovaVertexSet::KernovaVertexSet() = default;
    KernovaVertexSet::KernovaVertexSet( KernovaVertexSet&& ) noexcept = default;
    KernovaVertexSet& KernovaVertexSet::operator=(
      KernovaVertexSet&& ) noexcept = default;
    KernovaVertexSet::~KernovaVertexSet() = default;

    MeshImpl KernovaVertexSet::impl_name_static()
    {
        return MeshImpl{ "KernovaVertexSet" };
    }

    MeshImpl KernovaVertexSet::impl_name() const
    {
        return impl_name_static();
    }

    MeshType KernovaVertexSet::type_name() const
    {
        return type_name_static();
    }

    std::string_view KernovaVertexSet::native_extension() const
    {
        // A string literal lives for the whole program, so the view stays valid.
        return "kn_vts";
    }
} // namespace quarn
