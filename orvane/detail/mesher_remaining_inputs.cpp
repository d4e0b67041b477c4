/*
 * Turns the exception of a model build that left elements over into one line of text a user can
 * relate to the inputs. Leftover surface polygons are traced back through the exception's mapping
 * to input triangles and grouped by input. Polygons with no such origin, and leftover line edges
 * and corners, are gathered as places in the model instead. The text lists the inputs first and
 * those places last, each list cut to its first few entries.
 */
#include <absl/container/btree_map.h>
#include <algorithm>
#include <explicit/brep_explicit_modeler_remaining_exception.h>
#include <kernova/basic/text.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <orvane/detail/mesher_remaining_inputs.h>
#include <utility>
#include <vector>

namespace
{
    /// Elements named in full; the others are counted.
    constexpr std::size_t NB_NAMED{ 5 };

    quarn::Point< 3 > input_barycentre( const quarn::TriangulatedSurface< 3 >& surface,
                                        quarn::index_t triangle )
    {
        quarn::Point< 3 > sum;
        for ( const auto vertex : surface.polygon_vertices( triangle ) )
        {
            sum = sum + surface.point( vertex );
        }
        return sum / 3.;
    }

    /// "a, b, c and <n> more" of the sorted elements.
    std::string named_elements( const std::vector< quarn::index_t >& elements )
    {
        // Expects the elements already sorted, since it names the first ones as they stand. Seven
        // elements 1 to 7 give "1, 2, 3, 4, 5 and 2 more"; an empty list gives an empty text.
        std::string text;
        for ( std::size_t e = 0; e < std::min( elements.size(), NB_NAMED ); e++ )
        {
            text += quarn::detail::concatenate( e == 0 ? "" : ", ", elements[e] );
        }
        if ( elements.size() > NB_NAMED )
        {
            text += quarn::detail::concatenate( " and ", elements.size() - NB_NAMED, " more" );
        }
        return text;
    }

    /// The points of the model elements that come from no input, named in
    /// the order of their points.
    class UnmappedPlaces
    {
    public:
        // Keeps the pointer to the kind and not a copy of its characters, so the string must
        // outlive this object; the callers below pass literals.
        void add( const char* kind, const quarn::Point< 3 >& point )
        {
            places_.emplace_back( point, kind );
        }

        // Sorts the stored places themselves, which is why it is not const. Returns an empty text
        // exactly when nothing was added, and the caller relies on that to drop the whole section.
        [[nodiscard]] std::string text()
        {
            std::sort( places_.begin(), places_.end(),
                       []( const auto& a, const auto& b ) { return a.first < b.first; } );
            std::string text;
            for ( std::size_t p = 0; p < std::min( places_.size(), NB_NAMED ); p++ )
            {
                text += quarn::detail::concatenate(
                  p == 0 ? "" : ", ", places_[p].second, " at ", places_[p].first.string() );
            }
            if ( places_.size() > NB_NAMED )
            {
                text += quarn::detail::concatenate( " and ", places_.size() - NB_NAMED, " more" );
            }
            return text;
        }

    private:
        std::vector< std::pair< quarn::Point< 3 >, const char* > > places_;
    };
} // namespace

namespace quarn_orvane::detail
{
    // Inputs are named by their place in the span, counted from 0, together with their id. The
    // result is empty when no leftover element could be traced or placed.
    std::string remaining_inputs_text(
      const quarn::BRepExplicitModelerRemainingException& error,
      absl::Span< const std::unique_ptr< quarn::TriangulatedSurface< 3 > > > inputs )
    {
        const auto& model = error.model;
        // Read from output to input below: the key is a model polygon, the values are the mesh
        // elements it came from.
        const auto& origins = error.mappings.mesh_elements_mapping.surfaces;
        // Input surface place -> its triangles, sorted and each once.
        absl::btree_map< std::size_t, std::vector< quarn::index_t > > triangles;
        // An entry appears in the map only when a triangle is pushed into it, so no list is empty
        // when its front is read at the end. The ordered map also makes the text follow the order
        // of the inputs.
        UnmappedPlaces unmapped;
        for ( const auto& [id, polygons] : error.surface_polygons )
        {
            for ( const auto polygon : polygons )
            {
                // A polygon index is unique only within its surface, so the key needs the
                // surface's id as well.
                const quarn::MeshElement element{ id, polygon };
                // Stays false also when the mapping knows the polygon but none of its origins
                // belongs to a surface in the inputs; such a polygon is then reported by its
                // place.
                bool found{ false };
                if ( origins.has_mapping_output( element ) )
                {
                    for ( const auto& origin : origins.out2in( element ) )
                    {
                        // The scan yields the place in the span, which the text needs, and not
                        // just a match of ids. One polygon may have several origins and so add
                        // triangles to more than one input.
                        for ( std::size_t i = 0; i < inputs.size(); i++ )
                        {
                            if ( inputs[i]->id() == origin.mesh_id )
                            {
                                triangles[i].push_back( origin.element_id );
                                found = true;
                            }
                        }
                    }
                }
                if ( !found && model.has_surface( id ) )
                {
                    const auto& mesh = model.surface( id ).mesh();
                    // The polygon is located by its first vertex, not by its centre.
                    unmapped.add( "polygon", mesh.point( mesh.polygon_vertex( { polygon, 0 } ) ) );
                }
            }
        }
        // Edges and corners are not looked up in the mapping; they are reported by position alone,
        // an edge by its first end. Those whose component the model does not have are skipped.
        for ( const auto& [id, edges] : error.curve_edges )
        {
            for ( const auto edge : edges )
            {
                if ( model.has_line( id ) )
                {
                    const auto& mesh = model.line( id ).mesh();
                    unmapped.add( "line edge", mesh.point( mesh.edge_vertices( edge )[0] ) );
                }
            }
        }
        for ( const auto& [id, vertices] : error.point_set_points )
        {
            for ( const auto vertex : vertices )
            {
                if ( model.has_corner( id ) )
                {
                    unmapped.add( "corner", model.corner( id ).mesh().point( vertex ) );
                }
            }
        }
        std::string text;
        for ( auto& [input, list] : triangles )
        {
            // Several model polygons can come from one input triangle, so the list may hold
            // repeats. Sorting has to come first because unique drops only neighbouring equals: 7,
            // 3, 7 becomes 3, 7, 7 and then 3, 7. It also makes the front the lowest index, whose
            // barycentre is given below.
            std::sort( list.begin(), list.end() );
            list.erase( std::unique( list.begin(), list.end() ), list.end() );
            text += quarn::detail::concatenate(
              text.empty() ? "" : "; ", "input surface ", input, " (",
              inputs[input]->id().string(), "): triangles ", named_elements( list ),
              ", the first about ",
              input_barycentre( *inputs[input], list.front() ).string() );
        }
        // Taken once all places are in, and kept because the text is needed twice: for the test
        // and for the output.
        const auto places = unmapped.text();
        if ( !places.empty() )
        {
            text += quarn::detail::concatenate(
              text.empty() ? "" : "; ", "model elements of no input: ", places );
        }
        return text;
    }
} // namespace quarn_orvane::detail
