/*
 * Defines the out-of-line members of the curve classes: creation and cloning through the mesh
 * helpers, type and implementation names, and edge measures. The measures first read an edge's two
 * vertices, then look up their points, so they follow any change to either. Each name comes from a
 * static function that the member version calls, which keeps the answer the same with or without
 * an object.
 */
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/detail/mesh_names.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/kernova_edged_curve.h>
#include <kernova/mesh/core/mesh_factory.h>

namespace quarn
{
    template< index_t dimension >
    EdgedCurve< dimension >::EdgedCurve() = default;

    // Declaring the moves suppresses the implicit copies, so duplicating a curve goes through
    // clone().
    template< index_t dimension >
    EdgedCurve< dimension >::EdgedCurve( EdgedCurve&& ) noexcept = default;

    template< index_t dimension >
    EdgedCurve< dimension >& EdgedCurve< dimension >::operator=(
      EdgedCurve&& ) noexcept = default;

    template< index_t dimension >
    EdgedCurve< dimension >::~EdgedCurve() = default;

    template< index_t dimension >
    std::unique_ptr< EdgedCurve< dimension > > EdgedCurve< dimension >::create()
    {
        // Inside the class scope, EdgedCurve without arguments means the class of the current
        // dimension, so the 2D version asks for a 2D mesh.
        return detail::create_default_mesh_as< EdgedCurve >();
    }

    template< index_t dimension >
    std::unique_ptr< EdgedCurve< dimension > > EdgedCurve< dimension >::create(
      const MeshImpl& impl )
    {
        return detail::create_mesh_as< EdgedCurve >( impl );
    }

    template< index_t dimension >
    std::unique_ptr< EdgedCurve< dimension > > EdgedCurve< dimension >::clone()
      const
    {
        // The builder type has the same dimension as the curve; it is a friend of this class and
        // so can reach the private points.
        return detail::clone_mesh< EdgedCurve, EdgedCurveBuilder< dimension > >(
          *this );
    }

    template< index_t dimension >
    MeshType EdgedCurve< dimension >::type_name_static()
    {
        return detail::dimensioned_mesh_type( "EdgedCurve", dimension );
    }

    template< index_t dimension >
    MeshType EdgedCurve< dimension >::type_name() const
    {
        return type_name_static();
    }

    template< index_t dimension >
    double EdgedCurve< dimension >::edge_length( index_t edge ) const
    {
        const auto& vertices = edge_vertices( edge );
        // The length of the vector between the two ends: (0, 0) and (3, 4) give 5, and an edge
        // whose ends coincide gives 0.
        return Vector< dimension >{ point( vertices[0] ), point( vertices[1] ) }
          .length();
    }

    template< index_t dimension >
    Point< dimension > EdgedCurve< dimension >::edge_barycenter(
      index_t edge ) const
    {
        const auto& vertices = edge_vertices( edge );
        // The midpoint of the ends: (0, 0) and (4, 2) give (2, 1).
        return ( point( vertices[0] ) + point( vertices[1] ) ) * 0.5;
    }

    template< index_t dimension >
    KernovaEdgedCurve< dimension >::KernovaEdgedCurve() = default;

    template< index_t dimension >
    KernovaEdgedCurve< dimension >::KernovaEdgedCurve(
      KernovaEdgedCurve&& ) noexcept = default;

    template< index_t dimension >
    KernovaEdgedCurve< dimension >& KernovaEdgedCurve< dimension >::operator=(
      KernovaEdgedCurve&& ) noexcept = default;

    template< index_t dimension >
    KernovaEdgedCurve< dimension >::~KernovaEdgedCurve() = default;

    template< index_t dimension >
    MeshImpl KernovaEdgedCurve< dimension >::impl_name_static()
    {
        return detail::kernova_mesh_impl( "EdgedCurve", dimension );
    }

    template< index_t dimension >
    MeshImpl KernovaEdgedCurve< dimension >::impl_name() const
    {
        return impl_name_static();
    }

    template< index_t dimension >
    std::string_view KernovaEdgedCurve< dimension >::native_extension() const
    {
        // The returned view needs a string that outlives the call, hence the static. Each
        // dimension has its own, built on the first call, such as "kn_edc3d" for 3.
        static const std::string extension =
          detail::concatenate( "kn_edc", dimension, "d" );
        return extension;
    }

    // The template members are defined in this source file, so other sources can link only to the
    // dimensions instantiated here.
    template class EdgedCurve< 2 >;
    template class EdgedCurve< 3 >;
    template class KernovaEdgedCurve< 2 >;
    template class KernovaEdgedCurve< 3 >;
} // namespace quarn
