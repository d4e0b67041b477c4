/*
 * Registers the default mesh classes, each paired with its builder, so that the mesh factories can
 * create them. The geometry library is initialised first, then one registration call is made per
 * concrete type, and the template arguments carry all the information.
 */
#include <kernova/geometry/geometry_library.h>
#include <kernova/mesh/builder/kernova_edged_curve_builder.h>
#include <kernova/mesh/builder/kernova_graph_builder.h>
#include <kernova/mesh/builder/kernova_point_set_builder.h>
#include <kernova/mesh/builder/kernova_polygonal_surface_builder.h>
#include <kernova/mesh/builder/kernova_polyhedral_solid_builder.h>
#include <kernova/mesh/builder/kernova_tetrahedral_solid_builder.h>
#include <kernova/mesh/builder/kernova_triangulated_surface_builder.h>
#include <kernova/mesh/builder/kernova_vertex_set_builder.h>
#include <kernova/mesh/core/kernova_edged_curve.h>
#include <kernova/mesh/core/kernova_graph.h>
#include <kernova/mesh/core/kernova_point_set.h>
#include <kernova/mesh/core/kernova_polygonal_surface.h>
#include <kernova/mesh/core/kernova_polyhedral_solid.h>
#include <kernova/mesh/core/kernova_tetrahedral_solid.h>
#include <kernova/mesh/core/kernova_triangulated_surface.h>
#include <kernova/mesh/core/kernova_vertex_set.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/mesh_library.h>

namespace quarn
{
    // Reached through the public initialize() of the class. A new default implementation needs its
    // own call here, with a separate call for each dimension it supports.
    void KernovaMeshLibrary::do_initialize()
    {
        // Runs before the registrations so that the geometry module the meshes rely on is set up
        // when their types are registered.
        KernovaGeometryLibrary::initialize();
        using detail::register_mesh_implementation;
        // The mesh type comes first and its builder second; the calls have no arguments, so
        // neither can be deduced. Vertex sets and graphs have no dimension and need one call each.
        register_mesh_implementation< KernovaVertexSet,
                                      KernovaVertexSetBuilder >();
        register_mesh_implementation< KernovaGraph, KernovaGraphBuilder >();
        // The 2D and 3D instantiations are unrelated types to the compiler, so registering one
        // does not cover the other.
        register_mesh_implementation< KernovaPointSet< 2 >,
                                      KernovaPointSetBuilder< 2 > >();
        register_mesh_implementation< KernovaPointSet< 3 >,
                                      KernovaPointSetBuilder< 3 > >();
        register_mesh_implementation< KernovaEdgedCurve< 2 >,
                                      KernovaEdgedCurveBuilder< 2 > >();
        register_mesh_implementation< KernovaEdgedCurve< 3 >,
                                      KernovaEdgedCurveBuilder< 3 > >();
        register_mesh_implementation< KernovaPolygonalSurface< 2 >,
                                      KernovaPolygonalSurfaceBuilder< 2 > >();
        register_mesh_implementation< KernovaPolygonalSurface< 3 >,
                                      KernovaPolygonalSurfaceBuilder< 3 > >();
        register_mesh_implementation<
          KernovaTriangulatedSurface< 2 >,
          KernovaTriangulatedSurfaceBuilder< 2 > >();
        register_mesh_implementation<
          KernovaTriangulatedSurface< 3 >,
          KernovaTriangulatedSurfaceBuilder< 3 > >();
        // Solids are registered in 3D only, unlike the point sets, curves and surfaces above.
        register_mesh_implementation< KernovaPolyhedralSolid< 3 >,
                                      KernovaPolyhedralSolidBuilder< 3 > >();
        register_mesh_implementation< KernovaTetrahedralSolid< 3 >,
                                      KernovaTetrahedralSolidBuilder< 3 > >();
    }
} // namespace quarn
