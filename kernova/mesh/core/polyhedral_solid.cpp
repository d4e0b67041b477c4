/*
 * Provides creation, cloning, moving and the type name for solids of general polyhedra. New meshes
 * come from the shared factory helpers, and clone() also names the matching builder. The only
 * dimension instantiated is 3.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/polyhedral_solid_builder.h>
#include <kernova/mesh/core/detail/mesh_names.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/polyhedral_solid.h>

namespace quarn
{
    template< index_t dimension >
    PolyhedralSolid< dimension >::PolyhedralSolid() = default;

    // Only the base is moved, which is enough while this class has no data of its own. A member
    // added later would have to be moved here and in the assignment by hand.
    template< index_t dimension >
    PolyhedralSolid< dimension >::PolyhedralSolid(
      PolyhedralSolid&& other ) noexcept
      : SolidMesh< dimension >( std::move( other ) )
    {
    }

    template< index_t dimension >
    PolyhedralSolid< dimension >& PolyhedralSolid< dimension >::operator=(
      PolyhedralSolid&& other ) noexcept
    {
        // The qualified name calls the base operator; without it this operator would call itself.
        SolidMesh< dimension >::operator=( std::move( other ) );
        return *this;
    }

    template< index_t dimension >
    PolyhedralSolid< dimension >::~PolyhedralSolid() = default;

    template< index_t dimension >
    MeshType PolyhedralSolid< dimension >::type_name_static()
    {
        return detail::dimensioned_mesh_type( "PolyhedralSolid", dimension );
    }

    template< index_t dimension >
    std::unique_ptr< PolyhedralSolid< dimension > >
    PolyhedralSolid< dimension >::create()
    {
        return detail::create_default_mesh_as< PolyhedralSolid >();
    }

    template< index_t dimension >
    std::unique_ptr< PolyhedralSolid< dimension > >
    PolyhedralSolid< dimension >::create( const MeshImpl& impl )
    {
        return detail::create_mesh_as< PolyhedralSolid >( impl );
    }

    template< index_t dimension >
    std::unique_ptr< PolyhedralSolid< dimension > >
    PolyhedralSolid< dimension >::clone() const
    {
        // The solid itself is only read; the copy is a separate object owned by the caller.
        return detail::clone_mesh< PolyhedralSolid,
                                   PolyhedralSolidBuilder< dimension > >(
          *this );
    }

    template class PolyhedralSolid< 3 >;
} // namespace quarn
