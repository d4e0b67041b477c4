/*
 * Writes a model and its mappings as plain text in which components are named by type and
 * position, so that two builds with different identifiers can be compared as strings. The
 * positions map has to be filled from the model first, as the mapping texts look identifiers up in
 * it. Model text needs no such map, since it holds only component types and point coordinates.
 * Mapping pairs are sorted, whereas the model text keeps the order of components, elements and
 * vertices, so a change in that order shows up as a difference.
 */
#pragma once

#include <absl/container/flat_hash_map.h>
#include <algorithm>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/mapping.h>
#include <string>
#include <vector>

/// Texts of a model and of its mappings that do not depend on the random
/// component identifiers, to compare two builds of one model.
namespace quarn::explicit_testing
{
    /// Component identifier to its type and position in the model.
    using ComponentPositions = absl::flat_hash_map< uuid, std::string >;

    // Adds to the map without clearing it. An identifier that is already there keeps its first
    // text, because emplace does not overwrite.
    inline void add_component_positions( const BRep& model,
                                         ComponentPositions& positions )
    {
        const auto add = [&positions]( const auto& range, const char* type )
        {
            index_t position{ 0 };
            for ( const auto& component : range )
            {
                positions.emplace( component.id(),
                                   type + std::to_string( position++ ) );
            }
        };
        add( model.corners(), "corner " );
        add( model.lines(), "line " );
        add( model.surfaces(), "surface " );
        add( model.blocks(), "block " );
    }

    /// The position of a component, the identifier of anything else.
    inline std::string position_text( const ComponentPositions& positions,
                                      const uuid& id )
    {
        const auto found = positions.find( id );
        return found == positions.end() ? id.string() : found->second;
    }

    /// Components in order, each mesh element by element as its points.
    inline std::string model_text( const BRep& model )
    {
        std::string text;
        // Writes one element per line as the coordinates of its vertices. Vertex indices are left
        // out, so renumbering the vertices alone does not change the text.
        const auto add_points = [&text]( const auto& mesh, const auto& vertices )
        {
            for ( const auto vertex : vertices )
            {
                text += mesh.point( vertex ).string() + " ";
            }
            text += "\n";
        };
        for ( const auto& corner : model.corners() )
        {
            text += "corner\n";
            for ( index_t v = 0; v < corner.mesh().nb_vertices(); v++ )
            {
                // A corner vertex is wrapped in a list of one so that it goes through the same
                // writer as the larger elements.
                add_points( corner.mesh(), std::vector< index_t >{ v } );
            }
        }
        for ( const auto& line : model.lines() )
        {
            text += "line\n";
            const auto& mesh = line.mesh();
            for ( index_t e = 0; e < mesh.nb_edges(); e++ )
            {
                // The two ends are written in stored order, so an edge from A to B and one from B
                // to A give different texts.
                add_points( mesh,
                            std::vector< index_t >{ mesh.edge_vertex( { e, 0 } ),
                                                    mesh.edge_vertex( { e, 1 } ) } );
            }
        }
        for ( const auto& surface : model.surfaces() )
        {
            text += "surface\n";
            const auto& mesh = surface.mesh();
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                add_points( mesh, mesh.polygon_vertices( p ) );
            }
        }
        for ( const auto& block : model.blocks() )
        {
            text += "block\n";
            const auto& mesh = block.mesh();
            for ( index_t p = 0; p < mesh.nb_polyhedra(); p++ )
            {
                add_points( mesh, mesh.polyhedron_vertices( p ) );
            }
        }
        return text;
    }

    // Gives, for example, "surface 2/5" for element 5 of the third surface. A mesh that is not in
    // the map shows its identifier before the slash.
    inline std::string handle_text( const ComponentPositions& positions,
                                    const MeshElement& element )
    {
        return position_text( positions, element.mesh_id ) + "/" +
               std::to_string( element.element_id );
    }

    inline std::string handle_text( const ComponentPositions& positions,
                                    const MeshVertex& vertex )
    {
        return position_text( positions, vertex.component_id ) + "/" +
               std::to_string( vertex.vertex );
    }

    // Lets mapping_text treat whole components like elements and vertices. These overloads must
    // stay above that template, where ordinary name lookup finds only what is declared before it.
    inline std::string handle_text( const ComponentPositions& positions,
                                    const uuid& id )
    {
        return position_text( positions, id );
    }

    /// The pairs of the mapping, sorted.
    template < typename Mapping >
    std::vector< std::string > mapping_text(
      const Mapping& mapping, const ComponentPositions& positions )
    {
        std::vector< std::string > pairs;
        for ( const auto& [input, outputs] : mapping.in2out_map() )
        {
            for ( const auto& output : outputs )
            {
                // An input with several outputs gives one entry for each: two outputs make two
                // "input -> output" texts. An input without outputs leaves no trace.
                pairs.push_back( handle_text( positions, input ) + " -> " +
                                 handle_text( positions, output ) );
            }
        }
        // Sorting makes the result independent of the order in which the map is walked.
        std::sort( pairs.begin(), pairs.end() );
        return pairs;
    }

    /// The pairs of every type, sorted.
    inline std::vector< std::string > mapping_text(
      const ModelGenericMapping& mapping, const ComponentPositions& positions )
    {
        std::vector< std::string > pairs;
        for ( const auto& [type, pairs_of_type] : mapping )
        {
            // The inner call picks the template above for the pairs of one type, while a
            // ModelGenericMapping argument picks this overload.
            for ( auto& pair : mapping_text( pairs_of_type, positions ) )
            {
                pairs.push_back( type.get() + ": " + pair );
            }
        }
        // The pairs of one type arrive sorted, but the types come in the order of the map, so the
        // whole list is sorted again.
        std::sort( pairs.begin(), pairs.end() );
        return pairs;
    }

    /// The texts of the component mapping, then of the element mappings,
    /// then of the vertex mappings, corners first (blocks last when the
    /// mappings have them).
    template < typename ElementMappings, typename VertexMappings >
    std::vector< std::vector< std::string > > mappings_text(
      const ModelGenericMapping& components,
      const ElementMappings& elements,
      const VertexMappings& vertices,
      const ComponentPositions& positions )
    {
        // The component texts are entry 0. Without blocks, elements take entries 1 to 3 and
        // vertices 4 to 6; with blocks in both, they take 1 to 4 and 5 to 8.
        std::vector< std::vector< std::string > > texts{ mapping_text(
          components, positions ) };
        const auto add = [&texts, &positions]( const auto& mappings )
        {
            texts.push_back( mapping_text( mappings.corners, positions ) );
            texts.push_back( mapping_text( mappings.lines, positions ) );
            texts.push_back( mapping_text( mappings.surfaces, positions ) );
            // Decided at compile time for each mapping type. The test works because the lambda is
            // generic: a type without a blocks member just skips this branch.
            if constexpr ( requires { mappings.blocks; } )
            {
                texts.push_back( mapping_text( mappings.blocks, positions ) );
            }
        };
        add( elements );
        add( vertices );
        return texts;
    }
} // namespace quarn::explicit_testing
