/*
 * Carries attribute values from an input BRep to an output BRep whose elements may be pieces of
 * the input's. The output-to-input side of each mapping is regrouped into one index table per
 * input component, and each table drives one import between two attribute managers. Output
 * vertices of lines and surfaces that have no input vertex get interpolated values instead. That
 * step reads values already stored on the output mesh, so the vertex import has to run before it.
 * Both models are passed as const; the results are written through the attribute managers of the
 * output meshes.
 */
#include <absl/container/flat_hash_set.h>
#include <array>
#include <conversion/transfer_attributes_on_surface_split_vertices.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/barycentric.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>

namespace quarn::detail
{
    namespace
    {
        using IndexTables = absl::flat_hash_map< uuid, GenericMapping< index_t > >;

        /// Per input component, input element to new element, from the
        /// reverse side of an element mapping.
        IndexTables element_tables( index_t nb_elements,
                                    const uuid& component,
                                    const GenericMapping< MeshElement >& mapping )
        {
            // Grouped by input component because an import reads from one source manager at a
            // time. An input element cut into pieces keeps all of them: if output elements 7, 8
            // and 9 come from input element 4, the table of that component maps 4 to 7, 8 and 9.
            IndexTables tables;
            for ( index_t e = 0; e < nb_elements; e++ )
            {
                const MeshElement element{ component, e };
                // An element without an origin enters no table, so no import writes to it.
                if ( !mapping.has_mapping_output( element ) )
                {
                    continue;
                }
                for ( const auto& input : mapping.out2in( element ) )
                {
                    // The table of a component is created at its first element, so a component is
                    // present only if it contributes something. An output element with several
                    // origins is entered once for each.
                    tables[input.mesh_id].map( input.element_id, e );
                }
            }
            return tables;
        }

        /// The first image of the vertex on the component, if any.
        index_t image_on( const GenericMapping< MeshVertex >& mapping,
                          const MeshVertex& vertex,
                          const uuid& component )
        {
            // A vertex can have images on several components, but the caller needs an index into
            // the mesh of this one. NO_ID means there is none, and callers must test for it before
            // using the result as an index.
            for ( const auto& image : mapping.in2out( vertex ) )
            {
                if ( image.component_id == component )
                {
                    return image.vertex;
                }
            }
            return NO_ID;
        }

        void transfer_corners( const BRep& input,
                               const BRep& output,
                               const BRepMeshesVertexMapping& vertex_mapping )
        {
            // A corner's mesh is used through its vertex 0 alone, so one constant table serves for
            // all of them: vertex 0 goes to vertex 0.
            static constexpr std::array< index_t, 1 > first{ 0 };
            for ( const auto& corner : output.corners() )
            {
                const MeshVertex vertex{ corner.id(), 0 };
                if ( !vertex_mapping.corners.has_mapping_output( vertex ) )
                {
                    continue;
                }
                // A corner may have several origins; their attributes are imported one after the
                // other.
                for ( const auto& source :
                      vertex_mapping.corners.out2in( vertex ) )
                {
                    corner.mesh().vertex_attribute_manager().import(
                      input.corner( source.component_id )
                        .mesh()
                        .vertex_attribute_manager(),
                      first );
                }
            }
        }

        // Gives values to the vertices that appeared inside an input edge, weighting the two ends
        // of that edge by distance. The line's own vertex attributes must already be imported, as
        // the values are read from this line and not from the input.
        void interpolate_line_vertices(
          const BRep& input,
          const Line< 3 >& line,
          const BRepMeshesElementMapping& element_mapping,
          const BRepMeshesVertexMapping& vertex_mapping )
        {
            const auto& mesh = line.mesh();
            auto& attributes = mesh.vertex_attribute_manager();
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                // A vertex with an origin got its value from the import, and interpolating would
                // overwrite it.
                if ( vertex_mapping.lines.has_mapping_output( { line.id(), v } ) )
                {
                    continue;
                }
                const auto& around = mesh.edges_around_vertex( v );
                // Without an edge there is no way to find the input edge the vertex lies on.
                if ( around.empty() )
                {
                    continue;
                }
                // The edges beside a vertex added inside an input edge are pieces of that edge, so
                // the first one is enough to find it. The mapping is read directly, so each such
                // edge must have an origin.
                const auto& source = element_mapping.lines.out2in(
                  { line.id(), around.front().edge_id } )[0];
                const auto& source_mesh = input.line( source.mesh_id ).mesh();
                const auto& ends = source_mesh.edge_vertices( source.element_id );
                // The ends are translated to vertices of the output line, because the
                // interpolation indices refer to the mesh that owns the attributes.
                const std::array< index_t, 2 > images{
                    image_on( vertex_mapping.lines,
                              { source.mesh_id, ends[0] },
                              line.id() ),
                    image_on( vertex_mapping.lines,
                              { source.mesh_id, ends[1] },
                              line.id() )
                };
                // An end without an image on this line has no value to read here, so the vertex is
                // left as it is. The surface code treats the same case as an error.
                if ( images[0] == NO_ID || images[1] == NO_ID )
                {
                    continue;
                }
                const auto to_a = point_point_distance(
                  mesh.point( v ), source_mesh.point( ends[0] ) );
                const auto to_b = point_point_distance(
                  mesh.point( v ), source_mesh.point( ends[1] ) );
                // The sum of the two distances is used rather than the edge length, so the weights
                // add up to 1 even if rounding puts the vertex slightly off the edge.
                const auto total = to_a + to_b;
                AttributeLinearInterpolation interpolation;
                interpolation.indices = { images[0], images[1] };
                if ( total > 0 )
                {
                    // Each end is weighted by the distance to the other one, so the nearer end
                    // counts more: at distance 1 from the first and 3 from the second, the weights
                    // are 0.75 and 0.25.
                    interpolation.lambdas = { to_b / total, to_a / total };
                }
                else
                {
                    // The sum is zero only when both ends coincide with the vertex. Dividing would
                    // give NaN, so the ends count equally.
                    interpolation.lambdas = { 0.5, 0.5 };
                }
                attributes.interpolate_attribute_value( interpolation, v );
            }
        }

        // Works surface by surface in three steps: import vertex values, import polygon values,
        // then interpolate at the vertices that splitting added. The last step depends on the
        // first.
        void transfer_surfaces( const BRep& input,
                                const BRep& output,
                                const BRepMeshesElementMapping& element_mapping,
                                const BRepMeshesVertexMapping& vertex_mapping )
        {
            for ( const auto& surface : output.surfaces() )
            {
                const auto& mesh = surface.mesh();
                for ( const auto& [source, table] : mesh_vertex_mapping(
                        mesh, surface.id(), vertex_mapping.surfaces ) )
                {
                    mesh.vertex_attribute_manager().import(
                      input.surface( source ).mesh().vertex_attribute_manager(),
                      table );
                }
                // Kept in a variable because it serves twice: as import tables, and below to find
                // the polygons that were split.
                const auto polygons = element_tables(
                  mesh.nb_polygons(), surface.id(), element_mapping.surfaces );
                for ( const auto& [source, table] : polygons )
                {
                    mesh.polygon_attribute_manager().import(
                      input.surface( source ).mesh().polygon_attribute_manager(),
                      table );
                }
                // Vertex indices are local to a mesh, so the set starts afresh for each surface. A
                // new vertex is usually shared by several pieces and can be met from two input
                // polygons; the first one met sets its value.
                absl::flat_hash_set< index_t > visited;
                for ( const auto& [source, table] : polygons )
                {
                    const auto& source_mesh = input.surface( source ).mesh();
                    for ( const auto& [polygon, images] : table.in2out_map() )
                    {
                        // A polygon with a single image on this surface is taken as not split, so
                        // it adds no vertex to interpolate.
                        if ( images.size() < 2 )
                        {
                            continue;
                        }
                        AttributeLinearInterpolation interpolation;
                        interpolation.indices.resize( 3 );
                        std::array< Point< 3 >, 3 > points;
                        // Reads the first three vertices, so the input polygons are expected to be
                        // triangles. Slot k of the indices and of the points must describe the
                        // same vertex, as the weights are matched by position.
                        for ( const local_index_t k : { 0, 1, 2 } )
                        {
                            const auto vertex =
                              source_mesh.polygon_vertex( { polygon, k } );
                            const auto image =
                              image_on( vertex_mapping.surfaces,
                                        { source, vertex },
                                        surface.id() );
                            // All three values are needed for the weights to make sense, so a
                            // missing image stops the transfer. The imports already made stay in
                            // the output.
                            if ( image == NO_ID )
                            {
                                throw KernovaException(
                                  "[transfer_attributes_on_surface_split_"
                                  "vertices] Could not find output vertex in "
                                  "mapping." );
                            }
                            interpolation.indices[k] = image;
                            points[k] = source_mesh.point( vertex );
                        }
                        const Triangle< 3 > triangle{ points[0],
                                                      points[1],
                                                      points[2] };
                        for ( const auto image : images )
                        {
                            for ( const auto vertex :
                                  mesh.polygon_vertices( image ) )
                            {
                                // The order of the two tests matters: a vertex with an origin is
                                // skipped before it can enter the set, and insert() then both
                                // records a new vertex and tells whether it was seen before.
                                if ( vertex_mapping.surfaces.has_mapping_output(
                                       { surface.id(), vertex } ) ||
                                     !visited.insert( vertex ).second )
                                {
                                    continue;
                                }
                                // The weights are taken in the input triangle, not in the piece: a
                                // vertex halfway between points 0 and 1 gets 0.5, 0.5 and 0.
                                const auto lambdas =
                                  safe_triangle_barycentric_coordinates(
                                    mesh.point( vertex ), triangle );
                                interpolation.lambdas = { lambdas[0],
                                                          lambdas[1],
                                                          lambdas[2] };
                                mesh.vertex_attribute_manager()
                                  .interpolate_attribute_value(
                                    interpolation, vertex );
                            }
                        }
                    }
                }
            }
        }

        // Blocks are handled by import alone: a vertex of a block mesh without an origin gets no
        // interpolated value here.
        void transfer_blocks( const BRep& input,
                              const BRep& output,
                              const BRepMeshesElementMapping& element_mapping,
                              const BRepMeshesVertexMapping& vertex_mapping )
        {
            for ( const auto& block : output.blocks() )
            {
                const auto& mesh = block.mesh();
                for ( const auto& [source, table] :
                      mesh_vertex_mapping( mesh, block.id(), vertex_mapping.blocks ) )
                {
                    mesh.vertex_attribute_manager().import(
                      input.block( source ).mesh().vertex_attribute_manager(),
                      table );
                }
                // Each piece of a split polyhedron receives the value of the whole one; nothing is
                // shared out by volume.
                for ( const auto& [source, table] : element_tables(
                        mesh.nb_polyhedra(), block.id(), element_mapping.blocks ) )
                {
                    mesh.polyhedron_attribute_manager().import(
                      input.block( source ).mesh().polyhedron_attribute_manager(),
                      table );
                }
            }
        }
    } // namespace

    // The vertex counterpart of element_tables. It takes the base VertexSet, so the line, surface
    // and block code can all use it. An input vertex duplicated in the output keeps each of its
    // copies: if vertices 10 and 11 come from vertex 3, both are listed under 3. Vertices without
    // an origin are absent, which is how the callers know that they need interpolation or stay
    // unset.
    IndexTables mesh_vertex_mapping( const VertexSet& mesh,
                                     const uuid& component,
                                     const GenericMapping< MeshVertex >& mapping )
    {
        IndexTables tables;
        for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const MeshVertex vertex{ component, v };
            if ( !mapping.has_mapping_output( vertex ) )
            {
                continue;
            }
            for ( const auto& source : mapping.out2in( vertex ) )
            {
                tables[source.component_id].map( source.vertex, v );
            }
        }
        return tables;
    }

    // Can be called by itself when only lines are to be handled; it touches no corner, surface or
    // block.
    void transfer_attributes_on_line_split_vertices(
      const BRep& input,
      const BRep& output,
      const BRepMeshesElementMapping& element_mapping,
      const BRepMeshesVertexMapping& vertex_mapping )
    {
        for ( const auto& line : output.lines() )
        {
            const auto& mesh = line.mesh();
            const auto vertices =
              mesh_vertex_mapping( mesh, line.id(), vertex_mapping.lines );
            // With no vertex from the input there is nothing to interpolate between, and the line
            // is left out entirely, its edges included.
            if ( vertices.empty() )
            {
                continue;
            }
            for ( const auto& [source, table] : vertices )
            {
                mesh.vertex_attribute_manager().import(
                  input.line( source ).mesh().vertex_attribute_manager(), table );
            }
            // Must follow the loop above, which fills the end values that this call reads.
            interpolate_line_vertices(
              input, line, element_mapping, vertex_mapping );
            // An input edge cut in two gives its full value to both parts, with no scaling by
            // length.
            for ( const auto& [source, table] : element_tables(
                    mesh.nb_edges(), line.id(), element_mapping.lines ) )
            {
                mesh.edge_attribute_manager().import(
                  input.line( source ).mesh().edge_attribute_manager(), table );
            }
        }
    }

    // Each stage reads the input and writes to its own kind of output component, so no stage uses
    // the result of another. If the surface stage throws, corners and lines are already done and
    // the blocks are not yet touched.
    void transfer_attributes_on_surface_split_vertices(
      const BRep& input,
      const BRep& output,
      const BRepMeshesElementMapping& element_mapping,
      const BRepMeshesVertexMapping& vertex_mapping )
    {
        transfer_corners( input, output, vertex_mapping );
        transfer_attributes_on_line_split_vertices(
          input, output, element_mapping, vertex_mapping );
        transfer_surfaces( input, output, element_mapping, vertex_mapping );
        transfer_blocks( input, output, element_mapping, vertex_mapping );
    }
} // namespace quarn::detail
