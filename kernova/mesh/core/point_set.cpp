/*
 * Provides creation, cloning and naming for the abstract point set and for its Kernova
 * implementation. Both create() overloads and clone() pass the concrete class to shared helpers
 * and return a mesh owned by the caller. Type and implementation names are built from a common
 * stem and the dimension. The template bodies are in this source file, so the instantiations at
 * the end decide which dimensions can be linked.
 */
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/core/detail/mesh_names.h>
#include <kernova/mesh/core/kernova_point_set.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/point_set.h>

namespace quarn
{
    template< index_t dimension >
    PointSet< dimension >::PointSet() = default;

    // Moves the vertex set base and the coordinates together. Declaring the moves also removes the
    // implicit copies, so duplicating a mesh goes through clone().
    template< index_t dimension >
    PointSet< dimension >::PointSet( PointSet&& ) noexcept = default;

    template< index_t dimension >
    PointSet< dimension >& PointSet< dimension >::operator=(
      PointSet&& ) noexcept = default;

    template< index_t dimension >
    PointSet< dimension >::~PointSet() = default;

    template< index_t dimension >
    std::unique_ptr< PointSet< dimension > > PointSet< dimension >::create()
    {
        // Inside the class, PointSet stands for the instantiation of the current dimension, so the
        // helper receives the dimension too.
        return detail::create_default_mesh_as< PointSet >();
    }

    template< index_t dimension >
    std::unique_ptr< PointSet< dimension > > PointSet< dimension >::create(
      const MeshImpl& impl )
    {
        return detail::create_mesh_as< PointSet >( impl );
    }

    template< index_t dimension >
    std::unique_ptr< PointSet< dimension > > PointSet< dimension >::clone()
      const
    {
        return detail::clone_mesh< PointSet, PointSetBuilder< dimension > >(
          *this );
    }

    template< index_t dimension >
    MeshType PointSet< dimension >::type_name_static()
    {
        // The dimension becomes part of the name, so the 2D and 3D sets are separate types.
        return detail::dimensioned_mesh_type( "PointSet", dimension );
    }

    template< index_t dimension >
    MeshType PointSet< dimension >::type_name() const
    {
        // Forwards to the static name, so an object and its class cannot report different types.
        return type_name_static();
    }

    template< index_t dimension >
    KernovaPointSet< dimension >::KernovaPointSet() = default;

    template< index_t dimension >
    KernovaPointSet< dimension >::KernovaPointSet(
      KernovaPointSet&& ) noexcept = default;

    template< index_t dimension >
    KernovaPointSet< dimension >& KernovaPointSet< dimension >::operator=(
      KernovaPointSet&& ) noexcept = default;

    template< index_t dimension >
    KernovaPointSet< dimension >::~KernovaPointSet() = default;

    template< index_t dimension >
    MeshImpl KernovaPointSet< dimension >::impl_name_static()
    {
        return detail::kernova_mesh_impl( "PointSet", dimension );
    }

    template< index_t dimension >
    MeshImpl KernovaPointSet< dimension >::impl_name() const
    {
        return impl_name_static();
    }

    template< index_t dimension >
    std::string_view KernovaPointSet< dimension >::native_extension() const
    {
        // Static because the method returns a view, which would dangle if the string died with the
        // call. Each dimension has its own instance: 2 gives "kn_pts2d" and 3 gives "kn_pts3d".
        static const std::string extension =
          detail::concatenate( "kn_pts", dimension, "d" );
        return extension;
    }

    // A new dimension needs a line here for both the abstract class and the implementation.
    template class PointSet< 2 >;
    template class PointSet< 3 >;
    template class KernovaPointSet< 2 >;
    template class KernovaPointSet< 3 >;
} // namespace quarn
