#pragma once

namespace quarn_orvane
{
    /// Options of Mesher::build_and_mesh. Nothing is checked here.
    struct MesherOptions
    {
        /// Sets the sharp-feature angle to 120 degrees.
        explicit MesherOptions( double target_element_edge_length )
          : target_element_edge_length( target_element_edge_length )
        {
        }

        /// Degrees, in [0, 180] (Mesher::build_and_mesh refuses another
        /// value): a surface crease or a line bend whose interior angle is
        /// at most this becomes a line or a corner.
        double sharp_feature_angle{ 120.0 };
        /// The edge length aimed at everywhere.
        double target_element_edge_length;
    };
} // namespace quarn_orvane
