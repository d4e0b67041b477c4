#pragma once

#include <common/cutter/detail/cut_edge_records.h>
#include <common/cutter/detail/cut_table.h>
#include <common/cutter/surface_cut_path.h>
#include <cstdint>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class TriangulatedSurfaceModifier;
} // namespace quarn

namespace quarn::detail
{
    /// A recorded edge of a cut with the list of the information it goes
    /// to (0: off the cut, 1: forward, 2: backward).
    struct CutEdgeDestination
    {
        PolygonEdge edge;
        std::uint8_t list;
        CutEdgeRecords::Record record;
    };

    /// The tables and lists of a surface cut, whose room the next cut
    /// given them reuses.
    template< index_t dimension >
    struct SurfaceCutBuffers
    {
        /// Empties everything for a cut of a surface whose new polygons
        /// start at `first_new_polygon`, keeping the room and the filter.
        void reset( index_t first_new_polygon )
        {
            info.vertices.clear();
            info.polygons.clear();
            info.edges.clear();
            info.forward_path_edges.clear();
            info.backward_path_edges.clear();
            edges.reset( first_new_polygon );
            sides.reset( first_new_polygon );
            destinations.clear();
        }

        SurfaceCutPathInfo< dimension > info;
        CutEdgeRecords edges{ 0 };
        /// The side of each triangle holding an edge of the cut.
        CutTable< std::uint8_t > sides{ 0 };
        /// Chains of the polygon mappings, resolved when the cut ends.
        CutTable< index_t > polygon_chains{ 0 };
        std::vector< CutEdgeDestination > destinations;
        /// SurfaceCutWorkspace::set_off_cut_filter's filter and context,
        /// null for none.
        typename SurfaceCutWorkspace< dimension >::OffCutFilter off_cut_filter{
            nullptr
        };
        const void* off_cut_context{ nullptr };
    };

    /// The working state of one surface cut, shared by its splits and its
    /// finishing steps.
    template< index_t dimension >
    struct SurfaceCutState
    {
        /// Side of a triangle: the cut's edges run forward in it (1) or
        /// backward (0).
        static constexpr std::uint8_t BACKWARD = 0;
        static constexpr std::uint8_t FORWARD = 1;

        /// `cut_buffers` are emptied.
        SurfaceCutState(
          const TriangulatedSurface< dimension >& cut_surface,
          TriangulatedSurfaceModifier< dimension >& cut_modifier,
          SurfaceCutBuffers< dimension >& cut_buffers )
          : surface( cut_surface )
          , modifier( cut_modifier )
          , first_new_polygon( cut_surface.nb_polygons() )
          , first_new_vertex( cut_surface.nb_vertices() )
          , buffers( cut_buffers )
          , info( cut_buffers.info )
          , edges( cut_buffers.edges )
          , sides( cut_buffers.sides )
        {
            buffers.reset( first_new_polygon );
        }

        /// Puts the polygon edges joining a and b (either way) on the cut.
        void record_cut_edge( index_t a, index_t b );

        /// Puts the polygon edge on the cut, in a triangle of that side.
        void put_on_path( const PolygonEdge& edge, std::uint8_t side );

        /// Raises the cut exception when some split or collapse was refused.
        void throw_if_refused();

        const TriangulatedSurface< dimension >& surface;
        TriangulatedSurfaceModifier< dimension >& modifier;
        /// The polygons from this one on are made by the cut.
        index_t first_new_polygon;
        /// The vertices from this one on are made by the cut.
        index_t first_new_vertex;
        SurfaceCutBuffers< dimension >& buffers;
        SurfaceCutPathInfo< dimension >& info;
        std::vector<
          typename SurfaceCutPathException< dimension >::InvalidSplit >
          invalid_splits;
        std::vector< PolygonEdge > invalid_collapses;
        CutEdgeRecords& edges;
        CutTable< std::uint8_t >& sides;
    };

    /// Resolves the origins of the edge records, collapses the short edges
    /// of the new triangles, removes the loops of the cut's vertices and
    /// assembles the information lists.
    template< index_t dimension >
    void finish_surface_cut( SurfaceCutState< dimension >& state );
} // namespace quarn::detail
