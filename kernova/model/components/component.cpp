/*
 * Checks and stores the mesh owned by a corner, line, surface or block, and names the mesh type
 * used by default for each kind. The four component constructors pass their mesh to the
 * MeshComponent base, whose set_mesh is the one place where the mesh and its stored implementation
 * name change together. The template bodies live outside the headers, so the explicit
 * instantiations here supply them for the supported dimensions.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>

namespace quarn
{
    namespace internal
    {
        template< typename Derived, typename MeshT >
        MeshComponent< Derived, MeshT >::MeshComponent(
          std::unique_ptr< Mesh > mesh )
        {
            // mesh_ is still null at this point, so the old mesh that set_mesh returns is null and
            // can be dropped.
            set_mesh( std::move( mesh ) );
        }

        // Defaulted here because component.h only forward-declares the mesh classes, and
        // unique_ptr needs the complete type to delete one.
        template< typename Derived, typename MeshT >
        MeshComponent< Derived, MeshT >::~MeshComponent() = default;

        template< typename Derived, typename MeshT >
        auto MeshComponent< Derived, MeshT >::set_mesh(
          std::unique_ptr< Mesh > mesh ) -> std::unique_ptr< Mesh >
        {
            // Tested before a member changes, so a refused replacement leaves the current mesh and
            // its name in place.
            if ( !mesh )
            {
                throw KernovaException( "[",
                                        Derived::component_type_static(),
                                        "] A component mesh cannot be null" );
            }
            // The name must be read before the swap: afterwards mesh holds the old mesh, which is
            // null during construction.
            mesh_impl_ = mesh->impl_name();
            std::swap( mesh_, mesh );
            return mesh;
        }

        // Blocks are instantiated in 3D only; another kind or dimension needs a line here and one
        // in the list at the end.
        template class MeshComponent< Corner< 2 >, PointSet< 2 > >;
        template class MeshComponent< Corner< 3 >, PointSet< 3 > >;
        template class MeshComponent< Line< 2 >, EdgedCurve< 2 > >;
        template class MeshComponent< Line< 3 >, EdgedCurve< 3 > >;
        template class MeshComponent< Surface< 2 >, SurfaceMesh< 2 > >;
        template class MeshComponent< Surface< 3 >, SurfaceMesh< 3 > >;
        template class MeshComponent< Block< 3 >, SolidMesh< 3 > >;
    } // namespace internal

    template< index_t dimension >
    Corner< dimension >::Corner( std::unique_ptr< PointSet< dimension > > mesh )
      : internal::MeshComponent< Corner< dimension >, PointSet< dimension > >(
          std::move( mesh ) )
    {
    }

    template< index_t dimension >
    MeshType Corner< dimension >::default_mesh_type()
    {
        return PointSet< dimension >::type_name_static();
    }

    template< index_t dimension >
    Line< dimension >::Line( std::unique_ptr< EdgedCurve< dimension > > mesh )
      : internal::MeshComponent< Line< dimension >, EdgedCurve< dimension > >(
          std::move( mesh ) )
    {
    }

    template< index_t dimension >
    MeshType Line< dimension >::default_mesh_type()
    {
        return EdgedCurve< dimension >::type_name_static();
    }

    template< index_t dimension >
    Surface< dimension >::Surface(
      std::unique_ptr< SurfaceMesh< dimension > > mesh )
      : internal::MeshComponent< Surface< dimension >,
                                 SurfaceMesh< dimension > >( std::move( mesh ) )
    {
    }

    template< index_t dimension >
    MeshType Surface< dimension >::default_mesh_type()
    {
        // The default is the triangulated type, although the component holds its mesh as a
        // SurfaceMesh.
        return TriangulatedSurface< dimension >::type_name_static();
    }

    template< index_t dimension >
    Block< dimension >::Block( std::unique_ptr< SolidMesh< dimension > > mesh )
      : internal::MeshComponent< Block< dimension >, SolidMesh< dimension > >(
          std::move( mesh ) )
    {
    }

    template< index_t dimension >
    MeshType Block< dimension >::default_mesh_type()
    {
        return TetrahedralSolid< dimension >::type_name_static();
    }

    template class Corner< 2 >;
    template class Corner< 3 >;
    template class Line< 2 >;
    template class Line< 3 >;
    template class Surface< 2 >;
    template class Surface< 3 >;
    template class Block< 3 >;
} // namespace quarn
