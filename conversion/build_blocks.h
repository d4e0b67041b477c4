#pragma once

#include <kernova/model/model_forward.h>

namespace quarn
{
    /// Gives blocks to a model that has surfaces, lines and corners (with
    /// their relations) but no block. Every region that the surfaces close
    /// off becomes a block, the unbounded region none: the sides of the
    /// surfaces are grouped by a flood fill across the radial order of the
    /// surfaces around each line, groups closing nothing or their outside are
    /// dropped by the sign of their volume, and separate groups are nested by
    /// casting a ray from each dropped region. Surfaces bound the blocks on
    /// their sides, or are internal to the block on both; lines and corners
    /// touching no surface become internal to the first block containing
    /// them.
    ///
    /// Preconditions: polygon normals agree across each closed group of
    /// surfaces; every line has an edge. A model without surface or with
    /// blocks is left as it is, with a warning. Raises KernovaException when
    /// no polygon of a dropped region has a normal.
    void build_blocks( BRep& model );
} // namespace quarn
