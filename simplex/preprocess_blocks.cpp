/*
 * Splits the interior edges of embedded surfaces that join two vertices of free border lines. For
 * each surface inside a block, the border vertices are flagged first, the edges between flagged
 * vertices are then collected as vertex pairs, and only after that does splitting begin. The flags
 * and the list therefore describe the surface as it was before its first split, while each pair is
 * looked up in the current mesh when its turn comes.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <optional>
#include <simplex/preprocess_blocks.h>
#include <utility>
#include <vector>

namespace quarn::detail
{
    namespace
    {
        using PreprocessVertexPair = std::array< index_t, 2 >;

        /// Flags the surface vertices tied to a vertex of a line bounding
        /// that surface alone; false when there is no such line.
        bool flag_free_border_vertices( const BRep& model,
                                        const Surface< 3 >& surface,
                                        std::vector< bool >& flags )
        {
            bool has_free_line{ false };
            for ( const auto& line : model.boundaries( surface ) )
            {
                // A line with a second incidence, for example one that also bounds another
                // surface, is not free.
                if ( model.nb_incidences( line.id() ) != 1 )
                {
                    continue;
                }
                has_free_line = true;
                const auto& line_mesh = line.get_mesh();
                for ( index_t v = 0; v < line_mesh.nb_vertices(); v++ )
                {
                    const auto unique =
                      model.unique_vertex( { line.component_id(), v } );
                    if ( unique == NO_ID )
                    {
                        continue;
                    }
                    // One unique vertex may correspond to several vertices of the surface mesh,
                    // and each of them is flagged.
                    for ( const auto vertex : model.component_mesh_vertices(
                            unique, surface.id() ) )
                    {
                        // `flags` must hold one entry per surface vertex; at() throws on an index
                        // beyond it.
                        flags.at( vertex ) = true;
                    }
                }
            }
            return has_free_line;
        }

        /// The interior edges joining two flagged vertices, each once, in
        /// the order of their first flagged vertex.
        std::vector< PreprocessVertexPair > collect_preprocess_edges(
          const BRepGeometricModifier& modifier,
          const Surface< 3 >& surface,
          const std::vector< bool >& flags )
        {
            const auto& mesh = surface.get_mesh();
            std::vector< PreprocessVertexPair > edges;
            absl::flat_hash_set< PreprocessVertexPair > seen;
            const auto keep = [&]( const PolygonEdge& edge )
            {
                // Edges that run along the border itself also join two flagged vertices, but they
                // are to stay whole.
                if ( mesh.is_edge_on_border( edge ) )
                {
                    return;
                }
                const auto vertices = mesh.polygon_edge_vertices( edge );
                // The key is sorted, so an edge met as 0-2 in one triangle and as 2-0 in its
                // neighbour is kept once. The stored pair keeps the orientation met first.
                if ( seen
                       .insert( { std::min( vertices[0], vertices[1] ),
                                  std::max( vertices[0], vertices[1] ) } )
                       .second )
                {
                    edges.push_back( vertices );
                }
            };
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if ( !flags[v] )
                {
                    continue;
                }
                for ( const auto& corner : mesh.polygons_around_vertex( v ) )
                {
                    if ( !modifier.is_triangle_active( surface,
                                                       corner.polygon_id ) )
                    {
                        continue;
                    }
                    // A triangle has two edges at this vertex: one arriving from the previous
                    // vertex and one leaving for the next. An edge is named by the corner it
                    // starts from, hence `previous` for the first and `corner` for the second. The
                    // third edge is reached from its own ends.
                    const auto previous =
                      mesh.previous_polygon_vertex( corner );
                    if ( flags[mesh.polygon_vertex( previous )] )
                    {
                        keep( PolygonEdge{ previous } );
                    }
                    if ( flags[mesh.polygon_vertex(
                           mesh.next_polygon_vertex( corner ) )] )
                    {
                        keep( PolygonEdge{ corner } );
                    }
                }
            }
            return edges;
        }

        /// The edge joining the two vertices in an active triangle, if any.
        std::optional< PolygonEdge > find_active_edge(
          const BRepGeometricModifier& modifier,
          const Surface< 3 >& surface,
          const PreprocessVertexPair& vertices )
        {
            // The mesh still holds triangles deactivated by earlier splits, so the first match may
            // be stale and has to be passed over.
            for ( const auto& edge :
                  surface.get_mesh().polygons_from_edge_vertices( vertices ) )
            {
                if ( modifier.is_triangle_active( surface, edge.polygon_id ) )
                {
                    return edge;
                }
            }
            return std::nullopt;
        }

        void preprocess_embedded_surface( const BRep& model,
                                          BRepGeometricModifier& modifier,
                                          const Surface< 3 >& surface )
        {
            const auto& mesh = surface.get_mesh();
            std::vector< bool > flags( mesh.nb_vertices(), false );
            // Without a free border line nothing is flagged, so the search for edges is skipped.
            if ( !flag_free_border_vertices( model, surface, flags ) ||
                 mesh.nb_vertices() == 0 )
            {
                return;
            }
            for ( const auto& vertices :
                  collect_preprocess_edges( modifier, surface, flags ) )
            {
                // When one triangle holds both 0-2 and 0-3, splitting 0-2 replaces it, and 0-3
                // then belongs to one of the new triangles. A triangle remembered from the
                // collection would be out of date.
                const auto edge =
                  find_active_edge( modifier, surface, vertices );
                if ( !edge )
                {
                    continue;
                }
                // The new vertex lies midway between the ends: (0, 0) and (1, 1) give (0.5, 0.5).
                // It is not flagged, so edges that end at it are not split in turn.
                modifier.split_edge(
                  surface, edge.value(), mesh.edge_barycenter( edge.value() ) );
            }
        }
    } // namespace

    void preprocess_blocks( const BRep& model, BRepGeometricModifier& modifier )
    {
        ProgressLogger logger{ "Pre-process Blocks", model.nb_blocks() };
        for ( const auto& block : model.blocks() )
        {
            // Surfaces bounding the block are not in this range, which is what leaves them
            // untouched.
            for ( const auto& surface : model.internal_surfaces( block ) )
            {
                preprocess_embedded_surface( model, modifier, surface );
            }
            // Counts blocks without embedded surfaces too, so the progress reaches its total.
            logger.increment();
        }
    }
} // namespace quarn::detail
