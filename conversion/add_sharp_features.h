#pragma once

#include <conversion/convert_meshes.h>

namespace quarn
{
    /// A new model in which every sharp crease of a surface (3D only) has
    /// become a line and every sharp bend of a line a corner, rebuilt with
    /// convert_meshes_into_brep (or _section) from copies of the model's
    /// meshes that carry the components' uuids. A crease or bend is sharp
    /// when its interior angle, in degrees, is at most `angle` (180 is flat).
    /// The mappings relate the given components to the new ones, and the
    /// corners made at sharp bends to a new point set; blocks are built anew
    /// and mapped from nothing. The given model is not changed.
    ///
    /// Preconditions: those of convert_meshes_into_brep on the model's
    /// meshes. A line vertex with a zero-length edge raises KernovaException
    /// "[Point::operator/] Cannot divide Point by something close to zero".
    /// An angle outside [0, 180] or not a number is refused first, as
    /// detail::check_sharp_feature_angle words it.
    [[nodiscard]] ModelFromMeshes< BRep > add_sharp_features( const BRep& model,
                                                              double angle );
    [[nodiscard]] ModelFromMeshes< Section > add_sharp_features(
      const Section& model,
      double angle );

    namespace detail
    {
        /// Refuses, with KernovaException "[add_sharp_features] The
        /// sharp-feature angle should be between 0 and 180 degrees, provided
        /// <angle>", an angle outside [0, 180] or not a number (its cosine
        /// would fold it back into the range, or compare with nothing).
        void check_sharp_feature_angle( double angle );

        /// Unsets the polygon adjacencies across the creases of the surface
        /// whose normals' dot product is at most `threshold` (a polygon
        /// without normal takes a neighbour's): the normals and the scan run
        /// in parallel, the cuts in one task afterwards, in polygon order.
        void cut_sharp_creases( SurfaceMesh< 3 >& mesh, double threshold );
    } // namespace detail
} // namespace quarn
