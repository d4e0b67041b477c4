/*
 * Decides whether the elements a collapse would produce are too small or turned over, from
 * simulated triangles and tetrahedra grouped by component. Both overloads share one area test; the
 * BRep one then compares each triangle with the polygon it replaces and measures the tetrahedra.
 * The first failure ends the search with true, so false means every element passed.
 */
#include <kernova/basic/exception.h>
#include <kernova/geometry/mensuration.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>
#include <simplex/core/has_degenerated_elements.h>

namespace
{
    constexpr double DEGENERATED_MEASURE = 1e-6;

    // Written so that a measure that is not a number fails.
    bool is_too_small( double measure )
    {
        // Any comparison with NaN is false, and the negation turns that into true. A measure equal
        // to the threshold passes.
        return !( measure >= DEGENERATED_MEASURE );
    }

    // A template because the two records hold triangles of different dimensions.
    template< typename Triangles >
    bool has_small_triangle( const Triangles& triangles )
    {
        for ( const auto& [surface, simulated] : triangles )
        {
            for ( const auto& element : simulated )
            {
                if ( is_too_small( quarn::triangle_area( element.triangle ) ) )
                {
                    return true;
                }
            }
        }
        return false;
    }
} // namespace

namespace quarn::internal
{
    bool has_degenerated_elements(
      const BRep& model,
      const BRepElementsAfterCollapseEdge& elements )
    {
        // This pass covers all surfaces first, so a record with a small triangle returns true even
        // if it also holds a polygon index that would throw below.
        if ( has_small_triangle( elements.triangles ) )
        {
            return true;
        }
        for ( const auto& [surface_id, simulated] : elements.triangles )
        {
            // A reference cast: a surface mesh of another type raises std::bad_cast here instead
            // of giving null.
            const auto& mesh = dynamic_cast< const TriangulatedSurface< 3 >& >(
              model.surface( surface_id ).get_mesh() );
            for ( const auto& element : simulated )
            {
                // Must precede polygon_normal, which is given this index.
                if ( element.triangle_id >= mesh.nb_polygons() )
                {
                    throw KernovaException( "[has_degenerated_elements] ",
                                            "Polygon ",
                                            element.triangle_id,
                                            " does not exist in Surface ",
                                            surface_id.string() );
                }
                const auto normal = element.triangle.normal();
                if ( !normal )
                {
                    return true;
                }
                const auto current = mesh.polygon_normal( element.triangle_id );
                // Only the sign matters: a triangle tilted by up to 90 degrees from the current
                // polygon is accepted. Without a current normal there is nothing to compare with,
                // and the answer is true.
                if ( !current || normal->dot( *current ) < 0 )
                {
                    return true;
                }
            }
        }
        for ( const auto& [block_id, simulated] : elements.tetrahedra )
        {
            for ( const auto& element : simulated )
            {
                if ( is_too_small( tetrahedron_volume( element.tetrahedron ) ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    bool has_degenerated_elements(
      const Section& /*section*/,
      const SectionElementsAfterCollapseEdge& elements )
    {
        return has_small_triangle( elements.triangles );
    }
} // namespace quarn::internal
