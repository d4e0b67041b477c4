#pragma once

namespace quarn
{
    class BRep;
} // namespace quarn

namespace quarn::internal
{
    /// The refusals of the BackgroundBRep constructor, on a model that is
    /// not moved: every block must be meshed with a tetrahedral solid
    /// (KernovaException "[BackgroundBRep] At least one Block is not
    /// meshed", then "[BackgroundBRep] At least one Block mesh is not a
    /// TetrahedralSolid3D", blocks tested in order).
    void check_blocks_convertible( const BRep& model );
} // namespace quarn::internal
