/*
 * Writes a mesh into one string that tests can compare before and after a call. Each snapshot
 * overload writes the points, then the connectivity, then the activity flags, using the helpers of
 * snapshot_detail. Surfaces and solids list element vertices with their neighbours and the element
 * stored for each vertex, while curves list edge ends and the edges around each vertex. Items are
 * written in mesh order, so a mere renumbering also counts as a change.
 */
#pragma once

// Everything an edit can change in a mesh, as text, to check that a refused
// edit changed nothing.

#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <sstream>
#include <string>

namespace quarn::modifier_testing
{
    namespace snapshot_detail
    {
        // Without the attribute only the word is written, so an attribute that appears between two
        // snapshots of a non-empty mesh makes them differ.
        inline void write_activity( std::ostringstream& out,
                                    const AttributeManager& manager,
                                    index_t nb_elements )
        {
            // The result is null when the attribute is absent or does not hold bool values. The
            // loop condition tests it before each read.
            const auto active = std::dynamic_pointer_cast<
              const ReadOnlyAttribute< bool > >(
              manager.find_attribute_base( "quarn_active" ) );
            out << "active";
            for ( index_t e = 0; active && e < nb_elements; e++ )
            {
                out << ' ' << active->value( e );
            }
            out << '\n';
        }

        // The dimension cannot be deduced from the arguments, so callers give it explicitly, and
        // the mesh type is deduced.
        template< index_t dimension, typename Mesh >
        void write_points( std::ostringstream& out, const Mesh& mesh )
        {
            out << "vertices " << mesh.nb_vertices() << '\n';
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                for ( local_index_t d = 0; d < dimension; d++ )
                {
                    out << mesh.point( v ).value( d ) << ' ';
                }
            }
            out << '\n';
        }

        // Declared ahead of the write_value template that calls them. Argument-dependent lookup
        // searches the namespace of the corner types and not this one, so definitions placed later
        // would not be found.
        inline index_t element_of( const PolygonVertex& corner );
        inline index_t element_of( const PolyhedronVertex& corner );

        inline void write_value( std::ostringstream& out, index_t value )
        {
            out << value;
        }

        // The return type drops this overload for types without a vertex_id, which leaves plain
        // indices to the overload above. Corner 2 of polygon 7 is written as 7.2.
        template< typename Corner >
        auto write_value( std::ostringstream& out, const Corner& corner )
          -> decltype( corner.vertex_id, void() )
        {
            // The cast makes the local index print as a number even if its type is a character
            // type.
            out << element_of( corner ) << '.'
                << static_cast< int >( corner.vertex_id );
        }

        inline index_t element_of( const PolygonVertex& corner )
        {
            return corner.polygon_id;
        }

        inline index_t element_of( const PolyhedronVertex& corner )
        {
            return corner.polyhedron_id;
        }

        // An absent link still writes a dash. Otherwise a link lost at one place and gained at the
        // next could give the same text.
        template< typename Link >
        void write_link( std::ostringstream& out, const Link& link )
        {
            if ( link )
            {
                write_value( out, *link );
                out << ' ';
            }
            else
            {
                out << "- ";
            }
        }
    } // namespace snapshot_detail

    template< index_t dimension >
    std::string snapshot( const TriangulatedSurface< dimension >& mesh )
    {
        std::ostringstream out;
        snapshot_detail::write_points< dimension >( out, mesh );
        for ( index_t t = 0; t < mesh.nb_polygons(); t++ )
        {
            // One index serves both the vertex and the edge that starts there. A row "0/- 1/4 3/-
            // " is a triangle on vertices 0, 1 and 3 whose only neighbour, 4, is across edge 1.
            for ( local_index_t e = 0; e < 3; e++ )
            {
                out << mesh.polygon_vertex( { t, e } ) << '/';
                snapshot_detail::write_link(
                  out, mesh.polygon_adjacent( { t, e } ) );
            }
            out << '\n';
        }
        // This link is stored apart from the triangles, so a wrongly updated one would not show in
        // the rows above.
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            snapshot_detail::write_link( out, mesh.polygon_around_vertex( v ) );
        }
        snapshot_detail::write_activity(
          out, mesh.polygon_attribute_manager(), mesh.nb_polygons() );
        return out.str();
    }

    // Not a template, so it needs inline to be defined in a header that several sources include.
    inline std::string snapshot( const TetrahedralSolid< 3 >& mesh )
    {
        std::ostringstream out;
        snapshot_detail::write_points< 3 >( out, mesh );
        for ( index_t t = 0; t < mesh.nb_polyhedra(); t++ )
        {
            // A tetrahedron has as many facets as vertices, so one loop covers both, but the
            // neighbour written is the one across facet f.
            for ( local_index_t f = 0; f < 4; f++ )
            {
                out << mesh.polyhedron_vertex( { t, f } ) << '/';
                snapshot_detail::write_link(
                  out, mesh.polyhedron_adjacent( { t, f } ) );
            }
            out << '\n';
        }
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            snapshot_detail::write_link(
              out, mesh.polyhedron_around_vertex( v ) );
        }
        snapshot_detail::write_activity(
          out, mesh.polyhedron_attribute_manager(), mesh.nb_polyhedra() );
        return out.str();
    }

    template< index_t dimension >
    std::string snapshot( const EdgedCurve< dimension >& mesh )
    {
        std::ostringstream out;
        snapshot_detail::write_points< dimension >( out, mesh );
        for ( index_t e = 0; e < mesh.nb_edges(); e++ )
        {
            out << mesh.edge_vertices( e )[0] << '-'
                << mesh.edge_vertices( e )[1] << ' ';
        }
        out << '\n';
        // The bar closes the list of each vertex, so an edge end moving from one vertex to the
        // next changes the text even when the sequence of ends stays the same.
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            for ( const auto& end : mesh.edges_around_vertex( v ) )
            {
                out << end.edge_id << ':' << static_cast< int >( end.vertex_id )
                    << ' ';
            }
            out << "| ";
        }
        snapshot_detail::write_activity(
          out, mesh.edge_attribute_manager(), mesh.nb_edges() );
        return out.str();
    }
} // namespace quarn::modifier_testing
