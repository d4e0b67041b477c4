#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/types/span.h>
#include <array>
#include <explicit/extracted_curve.h>
#include <explicit/extracted_point_set.h>
#include <explicit/extracted_surface_piece.h>
#include <explicit/meshes.h>
#include <kernova/basic/uuid.h>
#include <utility>

namespace quarn::internal
{
    class BackgroundSolid;

    /// Turns the macro information of a background solid back into meshes:
    /// per input point set the points found on its vertices, per input curve
    /// the chain of its edges, and per input polygon of every input surface
    /// a piece made of the facets lying on it, each element recording its
    /// background origin and the input elements it stands for. Reads the
    /// solid (edges and facets enabled) and the inputs only; an input whose
    /// uuid is already a key is skipped. Calls go in the order of the
    /// declarations below.
    class MeshesExtracterfromBackgroundSolid
    {
    public:
        using Pieces = absl::flat_hash_map< index_t, ExtractedSurfacePiece >;

        MeshesExtracterfromBackgroundSolid( const BackgroundSolid& solid,
                                            const Meshes& inputs );

        /// For each background vertex and each input point-set vertex it
        /// carries, one extracted vertex.
        void extract_point_sets();

        /// For each background edge and each input curve edge it carries,
        /// one extracted edge.
        void extract_curves();

        /// For each background facet and each input polygon it carries, one
        /// triangle of that polygon's piece; then each piece gets its
        /// adjacencies, a consistent orientation agreeing with its input
        /// polygon's normal (decided by its first triangle with a normal),
        /// and its edge attributes. Raises std::out_of_range for a facet
        /// carrying a polygon of a surface that is not an input.
        void extract_surfaces();

        /// Collapses the extracted curve edges one of whose ends carries
        /// nothing the other does not. An end at one of the `kept` background
        /// vertices (those the improved surface pieces keep) is never merged
        /// away: a surface vertex on a curve must stay a curve vertex.
        void clean_curves( const absl::flat_hash_set< index_t >& kept = {} );

        absl::flat_hash_map< uuid, ExtractedPointSet >& point_sets()
        {
            return point_sets_;
        }
        absl::flat_hash_map< uuid, ExtractedCurve >& curves()
        {
            return curves_;
        }
        absl::flat_hash_map< uuid, Pieces >& surfaces() { return surfaces_; }

    private:
        /// A background edge (ends in increasing order) and a facet on it.
        using EdgeFacet = std::pair< std::array< index_t, 2 >, index_t >;

        void post_process_piece( const TriangulatedSurface< 3 >& input,
                                 ExtractedSurfacePiece& piece,
                                 absl::Span< const EdgeFacet > edge_facets ) const;

        void clean_curve( ExtractedCurve& curve,
                          const absl::flat_hash_set< index_t >& kept ) const;

        const BackgroundSolid& solid_;
        absl::flat_hash_map< uuid, const TriangulatedSurface< 3 >* >
          input_surfaces_;
        absl::flat_hash_map< uuid, ExtractedPointSet > point_sets_;
        absl::flat_hash_map< uuid, ExtractedCurve > curves_;
        absl::flat_hash_map< uuid, Pieces > surfaces_;
    };
} // namespace quarn::internal
