#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    namespace internal
    {
        template< index_t dimension >
        class ModelBuilderBase;
    } // namespace internal

    /// Access key for write access to the components of a model; only the
    /// model builders make one (their key()).
    template< index_t dimension >
    class ModelBuilderKey
    {
        friend class internal::ModelBuilderBase< dimension >;

        ModelBuilderKey() = default;
    };

    using BRepBuilderKey = ModelBuilderKey< 3 >;
    using SectionBuilderKey = ModelBuilderKey< 2 >;
} // namespace quarn
