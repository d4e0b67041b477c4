#pragma once

namespace quarn::detail
{
    /// Raise the constraint setters' messages for a size of 1e-6 or less
    /// (or NaN) and a gradation of 1 or less (or NaN).
    void check_metric_value( double metric );
    void check_gradation( double gradation );
} // namespace quarn::detail
