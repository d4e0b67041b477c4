#pragma once

#include <conversion/detail/model_kind.h>

namespace quarn::detail
{
    /// Relates to the surface, as internal corners, the corners on the
    /// unique vertices of its mesh vertices that are not on the mesh's
    /// border.
    template< typename Model >
    void add_internal_corners(
      const Model& model,
      ModelBuilderOf< Model >& builder,
      const Surface< model_dimension< Model > >& surface );
} // namespace quarn::detail
