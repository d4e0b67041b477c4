#pragma once

#include <kernova/basic/common.h>
#include <string_view>

namespace quarn
{
    class BRep;
    class Section;
    template< index_t dimension >
    class Metric;
} // namespace quarn

namespace quarn
{
    /// Peak bytes per output triangle of the Mesher (1.9 to 2.5 KB measured
    /// from 5e4 to 8e5 triangles, Release build), with some margin.
    inline constexpr double BYTES_PER_REMESHED_TRIANGLE = 2500;

    /// The most triangles (or line edges) a remeshing may be expected to
    /// make: half the machine's physical memory over
    /// BYTES_PER_REMESHED_TRIANGLE (about 4.9e6 for 24 GB), or 4e6 when
    /// the physical memory cannot be read.
    [[nodiscard]] double max_remeshed_triangles();

    /// Expected sizes of a remeshing's output.
    struct RemeshedSizeEstimate
    {
        /// Surface area over the area of an equilateral triangle of the
        /// target side.
        double triangles{ 0 };
        /// Line length over the target.
        double line_edges{ 0 };
    };

    /// The sizes remeshing `model` (BRep or Section) to `metric` should
    /// give: each surface polygon's area over sqrt(3) / 4 m^2 and each line
    /// edge's length over m, with 1 / m^2 and 1 / m averaged over the
    /// element's vertices and barycentre.
    template< typename Model >
    [[nodiscard]] RemeshedSizeEstimate estimate_remeshed_size(
      const Model& model,
      const Metric< Model::dim >& metric );

    /// Raises KernovaException "[<owner>] ..." naming the estimate and the
    /// bound when the estimated triangles or line edges exceed
    /// max_remeshed_triangles() (or are not a number).
    void check_remeshed_size( const RemeshedSizeEstimate& estimate,
                              std::string_view owner );
} // namespace quarn
