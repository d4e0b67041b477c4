/*
 * Builds, extends, copies and moves the exception that hands a partly resolved model to whoever
 * catches it. Fresh construction and extension take ownership of the model, mappings and element
 * lists by moving, while copying duplicates them all, so a copy costs as much as the model is
 * large.
 */
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <string>

namespace quarn
{
    // The message is fixed; the details lie in the element lists. Arguments are taken by value, so
    // a caller passing lvalues keeps its own.
    BRepExplicitModelerRemainingException::
      BRepExplicitModelerRemainingException( BRep model_in,
                                             ModelMappings mappings_in,
                                             ElementLists surface_polygons_in,
                                             ElementLists curve_edges_in,
                                             ElementLists point_set_points_in )
      : KernovaException( "[BRepExplicitModeler::build] There are remaining "
                          "elements (polygons and/or edges) that are still "
                          "invalid (intersecting other elements)." ),
        model( std::move( model_in ) ),
        mappings( std::move( mappings_in ) ),
        surface_polygons( std::move( surface_polygons_in ) ),
        curve_edges( std::move( curve_edges_in ) ),
        point_set_points( std::move( point_set_points_in ) )
    {
    }

    // No separator is added: "invalid." with detail "Mesh 2" gives "invalid.Mesh 2", so `detail`
    // must bring its own space. `other` keeps its message but loses its data.
    BRepExplicitModelerRemainingException::
      BRepExplicitModelerRemainingException(
        BRepExplicitModelerRemainingException&& other, std::string_view detail )
      : KernovaException( MessageTag{}, std::string{ other.what() }.append( detail ) ),
        model( std::move( other.model ) ),
        mappings( std::move( other.mappings ) ),
        surface_polygons( std::move( other.surface_polygons ) ),
        curve_edges( std::move( other.curve_edges ) ),
        point_set_points( std::move( other.point_set_points ) )
    {
    }

    // The model goes through clone(), the other members through plain copies.
    BRepExplicitModelerRemainingException::
      BRepExplicitModelerRemainingException(
        const BRepExplicitModelerRemainingException& other )
      : KernovaException( static_cast< const KernovaException& >( other ) ),
        model( other.model.clone() ),
        mappings( other.mappings ),
        surface_polygons( other.surface_polygons ),
        curve_edges( other.curve_edges ),
        point_set_points( other.point_set_points )
    {
    }

    // Must be declared explicitly, since the user-written copy constructor suppresses the implicit
    // move.
    BRepExplicitModelerRemainingException::
      BRepExplicitModelerRemainingException(
        BRepExplicitModelerRemainingException&& ) noexcept = default;

    // Declaring moves leaves copy assignment deleted, so only rvalues can be assigned.
    BRepExplicitModelerRemainingException&
      BRepExplicitModelerRemainingException::operator=(
        BRepExplicitModelerRemainingException&& ) noexcept = default;

    BRepExplicitModelerRemainingException::
      ~BRepExplicitModelerRemainingException() = default;
} // namespace quarn
