#pragma once

#include <kernova/model/model_forward.h>
#include <type_traits>

namespace quarn::detail
{
    /// The builder of a model kind (BRep or Section).
    template< typename Model >
    using ModelBuilderOf = std::conditional_t< std::is_same_v< Model, BRep >,
                                               BRepBuilder,
                                               SectionBuilder >;

    /// The dimension of a model kind: 3 for BRep, 2 for Section.
    template< typename Model >
    inline constexpr index_t model_dimension =
      std::is_same_v< Model, BRep > ? 3 : 2;
} // namespace quarn::detail
