/*
 * Collects surfaces, curves and point sets as private copies for a later build. An input goes
 * through the same path: its coordinates are checked, it is cloned under the caller's identifier,
 * its elements are numbered as their own origins, and the copy is stored. Surfaces also get fresh
 * adjacencies and a consistent orientation. Surfaces and curves are kept twice, once as working
 * meshes and once as unedited inputs, while point sets have a single list. Model components are
 * reduced to their meshes and take the same path.
 */
#include <cmath>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <string_view>

namespace
{
    /// Creates "mesh_element_origin" on the given manager, element i set
    /// to [i].
    void set_identity_origins( quarn::AttributeManager& manager,
                               quarn::index_t nb_elements )
    {
        // The clone may already carry an attribute of this name from its source. It is then reused
        // and each value overwritten, so origins refer to the mesh just given and not to an
        // earlier one.
        auto origins = manager.find_or_create_attribute< quarn::VariableAttribute,
                                                         quarn::MeshElementOrigins >(
          quarn::MESH_ELEMENT_ORIGIN_ATTRIBUTE, quarn::MeshElementOrigins{} );
        for ( quarn::index_t e = 0; e < nb_elements; e++ )
        {
            origins->set_value( e, quarn::MeshElementOrigins{ e } );
        }
    }

    /// Beyond, a product of three coordinate differences (the orientation
    /// of four points) is no longer finite.
    constexpr double MODELER_MAX_COORDINATE = 1e100;

    // Throws at the first vertex out of range and does nothing for an empty mesh. The function
    // name only serves the message.
    template < typename Mesh >
    void check_modeler_coordinates( const Mesh& mesh, std::string_view function )
    {
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto& point = mesh.point( v );
            for ( quarn::local_index_t c = 0; c < 3; c++ )
            {
                // The bound itself is accepted. Two coordinates then differ by at most 2e100, and
                // a product of three such differences is at most 8e300, still below the largest
                // double of about 1.8e308. A NaN would compare false, so the test relies on meshes
                // holding none.
                if ( std::fabs( point.value( c ) ) > MODELER_MAX_COORDINATE )
                {
                    throw quarn::KernovaException( "[BRepExplicitModeler::",
                      function, "] Vertex ", v, " of mesh ", mesh.id().string(),
                      " at ", point.string(),
                      " is out of the supported range (magnitude up to ",
                      MODELER_MAX_COORDINATE, ")" );
                }
            }
        }
    }
} // namespace

namespace quarn
{
    // The working meshes, as opposed to inputs().
    Meshes BRepExplicitModeler::Impl::meshes() const
    {
        return meshes_of( surfaces, curves, point_sets );
    }

    // The meshes as they were added. Point sets have no second list, so the same ones appear in
    // both views.
    Meshes BRepExplicitModeler::Impl::inputs() const
    {
        return meshes_of( input_surfaces, input_curves, point_sets );
    }

    BRepExplicitModeler::BRepExplicitModeler( BoundingBox< 3 > box )
    {
        for ( local_index_t c = 0; c < 3; c++ )
        {
            // Needs an explicit test because comparisons with a NaN are false, so it would go
            // unnoticed in later range checks.
            if ( std::isnan( box.min().value( c ) ) ||
                 std::isnan( box.max().value( c ) ) )
            {
                throw KernovaException(
                  "[BRepExplicitModeler] The box has a coordinate that is "
                  "not a number: ",
                  box.min().string(), " - ", box.max().string() );
            }
        }
        impl_ = std::make_unique< Impl >( std::move( box ) );
    }

    // Defined here, where Impl is a complete type: the header only declares it, and unique_ptr
    // needs the full type to delete it.
    BRepExplicitModeler::~BRepExplicitModeler() = default;

    void BRepExplicitModeler::add_triangulated_surface(
      const TriangulatedSurface< 3 >& surface )
    {
        // Comes before the clone, so a refused surface leaves the stored lists untouched.
        check_modeler_coordinates( surface, "add_triangulated_surface" );
        auto copy = surface.clone();
        {
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *copy );
            // The stored mesh must answer to the caller's identifier.
            builder->set_id( surface.id() );
            for ( index_t p = 0; p < copy->nb_polygons(); p++ )
            {
                for ( local_index_t e = 0; e < 3; e++ )
                {
                    // Every edge of every triangle is cleared first, so that no link from the
                    // input, right or wrong, survives into the computation below.
                    builder->unset_polygon_adjacent( { p, e } );
                }
            }
            builder->compute_polygon_adjacencies();
            // The model's surfaces are walked around their vertices and
            // split along their creases by the sense of their triangles.
            builder->repair_polygon_orientations();
        }
        // Outside the builder's scope and before the second clone, so both stored copies carry the
        // origins.
        set_identity_origins(
          copy->polygon_attribute_manager(), copy->nb_polygons() );
        // The input list gets a clone and the working list the copy itself, so the clone has to be
        // taken before the move. The input version is already reoriented and may differ from the
        // caller's mesh in the sense of its triangles.
        impl_->input_surfaces.push_back( copy->clone() );
        impl_->surfaces.push_back( std::move( copy ) );
    }

    void BRepExplicitModeler::add_curve( const EdgedCurve< 3 >& curve )
    {
        check_modeler_coordinates( curve, "add_curve" );
        auto copy = curve.clone();
        EdgedCurveBuilder< 3 >::create( *copy )->set_id( curve.id() );
        // The elements of a curve are its edges, so origins go on the edge attributes.
        set_identity_origins( copy->edge_attribute_manager(), copy->nb_edges() );
        impl_->input_curves.push_back( copy->clone() );
        impl_->curves.push_back( std::move( copy ) );
    }

    void BRepExplicitModeler::add_point_set( const PointSet< 3 >& point_set )
    {
        check_modeler_coordinates( point_set, "add_point_set" );
        auto copy = point_set.clone();
        PointSetBuilder< 3 >::create( *copy )->set_id( point_set.id() );
        // The elements of a point set are its vertices, so origins go on the vertex attributes.
        set_identity_origins(
          copy->vertex_attribute_manager(), copy->nb_vertices() );
        impl_->point_sets.push_back( std::move( copy ) );
    }

    void BRepExplicitModeler::add_corner( const Corner< 3 >& corner )
    {
        // The identifier kept is that of the corner's mesh, as add_point_set reads it from the
        // mesh it receives.
        add_point_set( corner.mesh() );
    }

    void BRepExplicitModeler::add_line( const Line< 3 >& line )
    {
        add_curve( line.mesh() );
    }

    void BRepExplicitModeler::add_surface( const Surface< 3 >& surface )
    {
        // The factory turns the name of the mesh implementation into its general type, so any
        // implementation of a triangulated surface passes. This check also guarantees that the
        // cast below succeeds.
        if ( MeshFactory::type( surface.mesh_type() ) !=
             TriangulatedSurface< 3 >::type_name_static() )
        {
            throw KernovaException(
              "[is_triangulated_surface] Surface should be triangulated" );
        }
        add_triangulated_surface(
          dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() ) );
    }

    // Each component is checked only when its turn comes. If the third surface is refused, the
    // corners, the lines and the first two surfaces are already stored.
    void BRepExplicitModeler::add_brep( const BRep& model )
    {
        for ( const auto& corner : model.corners() )
        {
            add_corner( corner );
        }
        for ( const auto& line : model.lines() )
        {
            add_line( line );
        }
        for ( const auto& surface : model.surfaces() )
        {
            add_surface( surface );
        }
    }

    void BRepExplicitModeler::repair_every_try_around_each_edit( bool around_each )
    {
        // The flag is stored inverted: true here means that first tries repair only what a step
        // made or changed, so around_each = true clears it.
        impl_->first_tries_steps_alone = !around_each;
    }
} // namespace quarn
