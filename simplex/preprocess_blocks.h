#pragma once

namespace quarn
{
    class BRep;
    class BRepGeometricModifier;
} // namespace quarn

namespace quarn::detail
{
    /// Before the blocks of a model are tetrahedralised: splits at its
    /// middle every interior edge of a surface embedded in a block whose two
    /// ends lie on free border lines of that surface (lines bounding it and
    /// nothing else), so that no block element needs both ends of such an
    /// edge. Boundary surfaces of blocks and embedded surfaces without free
    /// border line are not touched. The edges are found by their two end
    /// vertices, once each, and looked up again among the active triangles
    /// just before their split (an earlier split may have replaced the
    /// triangles that held them). The split triangles stay deactivated:
    /// cleaning is the caller's business.
    ///
    /// `modifier` must be the editor of `model`; surface meshes are
    /// triangulated surfaces. Line vertices without unique vertex flag
    /// nothing. Errors of the editor pass through, the splits made so far
    /// staying. Progress: "Pre-process Blocks", one step per block.
    void preprocess_blocks( const BRep& model,
                            BRepGeometricModifier& modifier );
} // namespace quarn::detail
